// The vector classes' list operations, without Python: index and slice
// arithmetic (at the extremes of the index type too), the operations that
// read, write and resize, and the export rule.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "list_ops.hpp"

namespace {

namespace list = vantor::list;
using Storage = list::Storage<std::int32_t>;
constexpr std::ptrdiff_t max = std::numeric_limits<std::ptrdiff_t>::max();
constexpr std::ptrdiff_t min = std::numeric_limits<std::ptrdiff_t>::min();

std::vector<std::int32_t> items(const Storage &s) { return {s.items.begin(), s.items.end()}; }

Storage storage_of(std::vector<std::int32_t> values) {
    Storage s;
    s.items.assign(values.begin(), values.end());
    return s;
}

std::vector<std::size_t> positions(const list::Selection &selection) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < selection.count; ++i) {
        at.push_back(selection.at(i));
    }
    return at;
}

// What Python's range(*slice(start, stop, step).indices(size)) holds,
// walked in 128-bit integers so that no step can overflow.
std::vector<std::size_t> python_slice(std::ptrdiff_t start, std::ptrdiff_t stop, std::ptrdiff_t step,
                                      std::size_t size) {
    const __int128 length = static_cast<__int128>(size);
    const auto adjust = [&](__int128 bound) -> __int128 {
        if (bound < 0) {
            bound += length;
            return bound < 0 ? (step < 0 ? -1 : 0) : bound;
        }
        return bound >= length ? (step < 0 ? length - 1 : length) : bound;
    };
    std::vector<std::size_t> at;
    for (__int128 i = adjust(start); step > 0 ? i < adjust(stop) : i > adjust(stop); i += step) {
        at.push_back(static_cast<std::size_t>(i));
    }
    return at;
}

TEST(Select, AgreesWithPythonOverSmallBoundsAndSizes) {
    for (std::size_t size = 0; size <= 6; ++size) {
        for (std::ptrdiff_t start = -9; start <= 9; ++start) {
            for (std::ptrdiff_t stop = -9; stop <= 9; ++stop) {
                for (std::ptrdiff_t step = -8; step <= 8; ++step) {
                    if (step == 0) {
                        continue;
                    }
                    EXPECT_EQ(positions(list::select(start, stop, step, size)), python_slice(start, stop, step, size))
                        << "slice(" << start << ", " << stop << ", " << step << ") of " << size;
                }
            }
        }
    }
}

TEST(Select, IsDefinedAtTheExtremesOfTheIndexType) {
    const std::ptrdiff_t bounds[] = {min, min + 1, -max, -1, 0, 1, 3, max - 1, max};
    const std::ptrdiff_t steps[] = {min, min + 1, -max, -2, -1, 1, 2, max - 1, max};
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{10}}) {
        for (const std::ptrdiff_t start : bounds) {
            for (const std::ptrdiff_t stop : bounds) {
                for (const std::ptrdiff_t step : steps) {
                    // Python clamps the step to -PY_SSIZE_T_MAX before the walk.
                    const std::ptrdiff_t python_step = step == min ? -max : step;
                    EXPECT_EQ(positions(list::select(start, stop, step, size)),
                              python_slice(start, stop, python_step, size))
                        << "slice(" << start << ", " << stop << ", " << step << ") of " << size;
                }
            }
        }
    }
}

TEST(Select, StepZeroIsRefused) {
    EXPECT_THROW(list::select(0, 1, 0, 3), std::invalid_argument);
}

TEST(ResolveIndex, CountsNegativeIndicesFromTheEnd) {
    EXPECT_EQ(list::resolve_index(-1, 3, "m"), 2u);
    EXPECT_EQ(list::resolve_index(0, 3, "m"), 0u);
    for (const std::ptrdiff_t index : {std::ptrdiff_t{3}, std::ptrdiff_t{-4}, max, min}) {
        try {
            list::resolve_index(index, 3, "the message");
            ADD_FAILURE() << index;
        } catch (const std::out_of_range &error) {
            EXPECT_STREQ(error.what(), "the message");
        }
    }
}

TEST(Slices, ReadWriteAndEraseWithAnyStep) {
    const struct {
        std::ptrdiff_t start, stop, step;
        std::vector<std::int32_t> selected, after_erase;
    } cases[] = {
        {0, max, 1, {0, 1, 2, 3, 4, 5}, {}},
        {1, max, 2, {1, 3, 5}, {0, 2, 4}},
        {max, min, -1, {5, 4, 3, 2, 1, 0}, {}},
        {4, min, -3, {4, 1}, {0, 2, 3, 5}},
        {4, max, max, {4}, {0, 1, 2, 3, 5}},          // one more step would pass the end of the index type
        {-1, min, min, {5}, {0, 1, 2, 3, 4}},
        {2, 2, 1, {}, {0, 1, 2, 3, 4, 5}},
    };
    for (const auto &c : cases) {
        const list::Selection selection = list::select(c.start, c.stop, c.step, 6);
        Storage s = storage_of({0, 1, 2, 3, 4, 5});
        const auto copy = list::copy_slice(s, selection);
        EXPECT_EQ(std::vector<std::int32_t>(copy.begin(), copy.end()), c.selected) << c.start << ":" << c.step;

        vantor::Vector<std::int32_t> negated;
        for (const std::int32_t x : c.selected) {
            negated.push_back(-x - 10);
        }
        list::assign_slice(s, selection, negated);
        for (std::size_t i = 0; i < selection.count; ++i) {
            EXPECT_EQ(s.items[selection.at(i)], negated[i]);
        }

        Storage erased = storage_of({0, 1, 2, 3, 4, 5});
        list::erase_slice(erased, selection);
        EXPECT_EQ(items(erased), c.after_erase) << c.start << ":" << c.step;
    }
}

TEST(Slices, AssignmentFromTheVectorItselfReadsBeforeWriting) {
    Storage s = storage_of({1, 2, 3, 4});
    list::assign_slice(s, list::select(max, min, -1, 4), s.items);
    EXPECT_EQ(items(s), (std::vector<std::int32_t>{4, 3, 2, 1}));
    EXPECT_THROW(list::assign_slice(s, list::select(0, 2, 1, 4), s.items), list::SizeMismatch);
    EXPECT_EQ(items(s), (std::vector<std::int32_t>{4, 3, 2, 1}));
}

TEST(Search, IndexClampsItsBoundsAsAListDoes) {
    const Storage s = storage_of({5, 6, 5, 7});
    const struct {
        std::ptrdiff_t start, stop;
        std::int32_t value;
        std::ptrdiff_t found;  // -1: none
    } cases[] = {
        {0, max, 5, 0}, {1, max, 5, 2}, {-2, max, 5, 2}, {min, max, 7, 3}, {0, -1, 7, -1},
        {3, 1, 5, -1},  {0, 0, 5, -1},  {-1, min, 7, -1}, {2, 3, 5, 2},   {0, max, 9, -1},
    };
    for (const auto &c : cases) {
        if (c.found < 0) {
            EXPECT_THROW(list::index(s, c.value, c.start, c.stop), std::invalid_argument) << c.start << ":" << c.stop;
        } else {
            EXPECT_EQ(list::index(s, c.value, c.start, c.stop), static_cast<std::size_t>(c.found));
        }
    }
    EXPECT_EQ(list::count(s, 5), 2u);
    EXPECT_TRUE(list::contains(s, 7));
}

TEST(Extend, ByItselfDoublesTheItems) {
    Storage s = storage_of({1, 2, 3});
    list::extend(s, s.items);
    EXPECT_EQ(items(s), (std::vector<std::int32_t>{1, 2, 3, 1, 2, 3}));
}

TEST(Items, InsertPopAndEraseFollowListIndices) {
    Storage s = storage_of({1, 2, 3});
    list::insert(s, -1, 9);
    list::insert(s, 4, 8);
    EXPECT_EQ(items(s), (std::vector<std::int32_t>{1, 2, 9, 3, 8}));
    EXPECT_EQ(list::pop(s, 0), 1);
    EXPECT_EQ(list::pop(s, -1), 8);
    list::erase_item(s, 1);
    list::remove(s, 2);
    EXPECT_EQ(items(s), (std::vector<std::int32_t>{3}));
    EXPECT_EQ(list::item(s, -1), 3);

    const struct {
        const char *message;
        std::function<void(Storage &)> call;
    } refused[] = {
        {"vector insert index out of range", [](Storage &v) { list::insert(v, 2, 0); }},
        {"vector insert index out of range", [](Storage &v) { list::insert(v, min, 0); }},
        {"pop index out of range", [](Storage &v) { list::pop(v, 1); }},
        {"vector assignment index out of range", [](Storage &v) { list::erase_item(v, -2); }},
        {"vector assignment index out of range", [](Storage &v) { list::assign_item(v, max, 0); }},
        {"vector index out of range", [](Storage &v) { list::item(v, 1); }},
    };
    for (const auto &c : refused) {
        try {
            c.call(s);
            ADD_FAILURE() << c.message;
        } catch (const std::out_of_range &error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        EXPECT_EQ(items(s), (std::vector<std::int32_t>{3}));
    }
    Storage empty;
    EXPECT_THROW(list::pop(empty, -1), std::out_of_range);
    EXPECT_THROW(list::remove(empty, 1), std::invalid_argument);
}

// While an export lives, every change of length is refused and changes
// nothing; changes that keep the length go ahead.
TEST(Exports, FixTheLengthButNotTheItems) {
    const struct {
        const char *label;
        std::function<void(Storage &)> call;
    } resizes[] = {
        {"append", [](Storage &s) { list::append(s, 9); }},
        {"extend", [](Storage &s) { list::extend(s, vantor::Vector<std::int32_t>{9}); }},
        {"insert", [](Storage &s) { list::insert(s, 0, 9); }},
        {"pop", [](Storage &s) { list::pop(s, -1); }},
        {"erase_item", [](Storage &s) { list::erase_item(s, 0); }},
        {"erase_slice", [](Storage &s) { list::erase_slice(s, list::select(0, 1, 1, 3)); }},
        {"remove", [](Storage &s) { list::remove(s, 2); }},
        {"clear", [](Storage &s) { list::clear(s); }},
        {"assign_all, another length", [](Storage &s) { list::assign_all(s, vantor::Vector<std::int32_t>{9}); }},
    };
    for (const auto &c : resizes) {
        Storage s = storage_of({1, 2, 3});
        s.exports = 1;
        EXPECT_THROW(c.call(s), list::ResizeRefused) << c.label;
        EXPECT_EQ(items(s), (std::vector<std::int32_t>{1, 2, 3})) << c.label;
        s.exports = 0;
        c.call(s);
        EXPECT_NE(items(s), (std::vector<std::int32_t>{1, 2, 3})) << c.label;
    }

    Storage s = storage_of({1, 2, 3});
    s.exports = 2;
    list::reverse(s);
    EXPECT_EQ(items(s), (std::vector<std::int32_t>{3, 2, 1}));
    list::assign_item(s, 0, 7);
    list::assign_slice(s, list::select(1, 3, 1, 3), vantor::Vector<std::int32_t>{8, 9});
    list::assign_all(s, vantor::Vector<std::int32_t>{4, 5, 6});
    list::extend(s, vantor::Vector<std::int32_t>{});
    list::erase_slice(s, list::select(2, 2, 1, 3));
    EXPECT_EQ(items(s), (std::vector<std::int32_t>{4, 5, 6}));
}

}  // namespace
