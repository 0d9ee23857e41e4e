// The vector classes' list operations, without Python: index and slice
// arithmetic (at the extremes of the index type too), the operations that
// read, write and resize, and the export rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <iterator>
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
// As slice bounds, `max` and `min` also play the part of a bound left out: clamping brings them to
// one end of the items or the other, whatever the size.
constexpr std::ptrdiff_t max = std::numeric_limits<std::ptrdiff_t>::max();
constexpr std::ptrdiff_t min = std::numeric_limits<std::ptrdiff_t>::min();

// Copies into a `std::vector`, so that the tests can compare with plain literals instead of the
// storage's own vector type.
std::vector<std::int32_t> items(const Storage &s) { return {s.items.begin(), s.items.end()}; }

Storage storage_of(std::vector<std::int32_t> values) {
    Storage s;
    s.items.assign(values.begin(), values.end());
    return s;
}

// Lists the selected positions in the order of the walk, so a negative step gives them descending,
// and a wrong order fails a comparison as a wrong set does.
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
    // The length is made signed before it meets a bound. Added to a `std::size_t`, a negative
    // bound would turn into a huge unsigned number and the test for below zero could not work.
    const __int128 length = static_cast<__int128>(size);
    // Counts a negative bound from the end, then clamps it to 0..length for a positive step and to
    // -1..length-1 for a negative one. With length 6 and step -1, `max` becomes 5 and `min`
    // becomes -1, so the walk covers 5 down to 0 and stops before -1.
    const auto adjust = [&](__int128 bound) -> __int128 {
        if (bound < 0) {
            bound += length;
            return bound < 0 ? (step < 0 ? -1 : 0) : bound;
        }
        return bound >= length ? (step < 0 ? length - 1 : length) : bound;
    };
    std::vector<std::size_t> at;
    // The step must not be zero, since the walk would then never move; the callers leave it out.
    // For start 4, stop `min`, step -3 and size 6 it visits 4 and 1, then reaches -2, which is not
    // above the clamped stop of -1.
    for (__int128 i = adjust(start); step > 0 ? i < adjust(stop) : i > adjust(stop); i += step) {
        at.push_back(static_cast<std::size_t>(i));
    }
    return at;
}

// Bounds reach three places past the largest size on both sides, and steps go beyond it too, so
// clamped, negative, empty and single-item selections all come up among the combinations.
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
    // `min` is here because its negation does not fit in the index type, so code that negates a
    // step to count the items has to treat it apart.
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
    // For size 3 the valid indices run from -3 to 2, so 3 and -4 are the first refused on either
    // side. The extremes check that the arithmetic holds far from the range too.
    for (const std::ptrdiff_t index : {std::ptrdiff_t{3}, std::ptrdiff_t{-4}, max, min}) {
        try {
            list::resolve_index(index, 3, "the message");
            // Reached when nothing was thrown; without it, an index wrongly accepted would pass
            // unnoticed.
            ADD_FAILURE() << index;
        } catch (const std::out_of_range &error) {
            EXPECT_STREQ(error.what(), "the message");
        }
    }
}

TEST(Slices, ReadWriteAndEraseWithAnyStep) {
    // Each row is applied to the items 0 to 5, where value and position coincide, so `selected`
    // lists positions as well as values. A row such as {4, min, -3} takes 4 and then 1, and
    // erasing those leaves {0, 2, 3, 5}.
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

        // The new values lie between -10 and -15, outside the 0 to 5 already stored, so an item
        // that was not written cannot pass for one that was.
        vantor::Vector<std::int32_t> negated;
        for (const std::int32_t x : c.selected) {
            negated.push_back(-x - 10);
        }
        // The source has as many items as the bounds select, so the length stays the same even
        // with step 1, and the positions in `selection` remain valid for the check below.
        list::assign_slice(s, c.start, c.stop, c.step, negated);
        for (std::size_t i = 0; i < selection.count; ++i) {
            EXPECT_EQ(s.items[selection.at(i)], negated[i]);
        }

        // Starts from new items, as the assignment above has overwritten those in `s`.
        Storage erased = storage_of({0, 1, 2, 3, 4, 5});
        list::erase_slice(erased, selection);
        EXPECT_EQ(items(erased), c.after_erase) << c.start << ":" << c.step;
    }
}

TEST(Slices, AssignmentFromTheVectorItselfReadsBeforeWriting) {
    Storage s = storage_of({1, 2, 3, 4});
    // Source and target are the same vector. Written item by item without a copy, the reversal
    // would read places already overwritten and give {1, 2, 2, 1}.
    list::assign_slice(s, max, min, -1, s.items);
    EXPECT_EQ(items(s), (std::vector<std::int32_t>{4, 3, 2, 1}));
    // The item at position 1 gives way to all four, so the storage grows from 4 to 7 items while
    // it is also the source, and growth may move the items being read.
    list::assign_slice(s, 1, 2, 1, s.items);
    EXPECT_EQ(items(s), (std::vector<std::int32_t>{4, 4, 3, 2, 1, 2, 1}));
    list::assign_slice(s, 0, max, 1, s.items);
    EXPECT_EQ(items(s), (std::vector<std::int32_t>{4, 4, 3, 2, 1, 2, 1}));
}

// As a list: with step 1 the selected items give way to however many the
// source holds (inserted at the start when none is selected, even when the
// stop comes before the start); with any other step the lengths must match.
TEST(Slices, AssignmentWithStepOneResizesAsAListDoes) {
    using Items = std::vector<std::int32_t>;
    // Negative bounds count from the end of {0, 1, 2, 3} before they are compared. For {-1, -3}
    // they become 3 and 1, nothing is selected, and 5 goes in at position 3. A start of `max`
    // clamps to 4, so its item lands at the end.
    const struct {
        std::ptrdiff_t start, stop;
        Items source, after;
    } cases[] = {
        {1, 2, {7, 8, 9}, {0, 7, 8, 9, 2, 3}},
        {2, 2, {5}, {0, 1, 5, 2, 3}},
        {1, 3, {}, {0, 3}},
        {3, 1, {5, 6}, {0, 1, 2, 5, 6, 3}},
        {-1, -3, {5}, {0, 1, 2, 5, 3}},
        {min, 1, {}, {1, 2, 3}},
        {min, min, {9}, {9, 0, 1, 2, 3}},
        {max, min, {9}, {0, 1, 2, 3, 9}},
        {-2, max, {7, 8, 9}, {0, 1, 7, 8, 9}},
        {0, max, {}, {}},
        {0, 4, {4, 5, 6, 7}, {4, 5, 6, 7}},
    };
    for (const auto &c : cases) {
        Storage s = storage_of({0, 1, 2, 3});
        list::assign_slice(s, c.start, c.stop, 1, vantor::Vector<std::int32_t>(c.source.begin(), c.source.end()));
        EXPECT_EQ(items(s), c.after) << c.start << ":" << c.stop;
    }

    // The size in the message is the number of items selected: {0, max, 2} takes positions 0 and 2
    // of four. The last row selects nothing and is refused all the same, where step 1 would
    // insert.
    const struct {
        std::ptrdiff_t start, stop, step;
        std::size_t given;
        const char *message;
    } refused[] = {
        {0, max, 2, 1, "attempt to assign sequence of size 1 to extended slice of size 2"},
        {max, min, -1, 0, "attempt to assign sequence of size 0 to extended slice of size 4"},
        {0, 0, 2, 3, "attempt to assign sequence of size 3 to extended slice of size 0"},
    };
    for (const auto &c : refused) {
        Storage s = storage_of({0, 1, 2, 3});
        try {
            // The parentheses matter: they ask for `given` copies of 9, while braces would make a
            // vector of the two values.
            list::assign_slice(s, c.start, c.stop, c.step, vantor::Vector<std::int32_t>(c.given, 9));
            ADD_FAILURE() << c.message;
        } catch (const std::invalid_argument &error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        // The lengths have to be compared before the first write, so that a refusal leaves the
        // items as they were.
        EXPECT_EQ(items(s), (Items{0, 1, 2, 3}));
    }
}

TEST(NewVectors, ConcatenateAndRepeatAsAListDoes) {
    using Items = std::vector<std::int32_t>;
    const auto as_items = [](const vantor::Vector<std::int32_t> &v) { return Items(v.begin(), v.end()); };
    const vantor::Vector<std::int32_t> a{1, 2}, b{3}, none;
    EXPECT_EQ(as_items(list::concatenate(a, b)), (Items{1, 2, 3}));
    EXPECT_EQ(as_items(list::concatenate(a, a)), (Items{1, 2, 1, 2}));
    EXPECT_EQ(as_items(list::concatenate(none, none)), Items{});
    // A count of zero or less gives no items. `expected` is built by a loop that then does not
    // run, and both forms of repeating are held to the same result.
    for (std::ptrdiff_t times = -2; times <= 5; ++times) {
        Items expected;
        for (std::ptrdiff_t k = 0; k < times; ++k) {
            expected.insert(expected.end(), {1, 2});
        }
        EXPECT_EQ(as_items(list::repeat(a, times)), expected) << times;
        Storage s = storage_of({1, 2});
        list::repeat_in_place(s, times);
        EXPECT_EQ(items(s), expected) << times;
    }
    // No items repeated any number of times are still none, so the largest count must not be
    // refused here.
    EXPECT_EQ(as_items(list::repeat(none, max)), Items{});
    EXPECT_EQ(as_items(list::repeat(a, min)), Items{});
    // More items than a vector can hold: refused before anything is allocated.
    for (const std::ptrdiff_t times : {max, max / 2 + 1}) {
        EXPECT_THROW(list::repeat(a, times), std::length_error) << times;
        Storage s = storage_of({1, 2});
        EXPECT_THROW(list::repeat_in_place(s, times), std::length_error) << times;
        EXPECT_EQ(items(s), (Items{1, 2}));
    }
}

TEST(Order, IsLexicographicAsForListsAndArrays) {
    using list::Comparison;
    // The order here fixes the columns of `answers` below, so the two must change together.
    const Comparison all[] = {Comparison::less, Comparison::less_equal, Comparison::equal,
                              Comparison::not_equal, Comparison::greater, Comparison::greater_equal};
    // For each pair, what each comparison answers, in the order of `all`.
    const struct {
        std::vector<double> a, b;
        std::vector<bool> answers;
    } cases[] = {
        {{1, 2}, {1, 3}, {true, true, false, true, false, false}},
        {{1, 2}, {1, 2}, {false, true, true, false, false, true}},
        {{1, 2}, {1}, {false, false, false, true, true, true}},
        {{}, {0}, {true, true, false, true, false, false}},
        {{2}, {1, 9}, {false, false, false, true, true, true}},
        {{-0.0}, {0.0}, {false, true, true, false, false, true}},
        // At a NaN the items differ, and compare as floats: every order is false.
        {{NAN}, {NAN}, {false, false, false, true, false, false}},
        {{1, NAN}, {1, 5, 0}, {false, false, false, true, false, false}},
    };
    // The first pair of items that differ decides, and the lengths count when there is none: {2}
    // is greater than {1, 9} though shorter, and {1, 2} is greater than its prefix {1}. Likewise
    // {1, NAN} against {1, 5, 0} is settled at position 1, not by length.
    for (const auto &c : cases) {
        const vantor::Vector<double> a(c.a.begin(), c.a.end()), b(c.b.begin(), c.b.end());
        for (std::size_t k = 0; k < std::size(all); ++k) {
            EXPECT_EQ(list::compare(a, b, all[k]), c.answers[k]) << k;
        }
    }
}

TEST(Search, IndexClampsItsBoundsAsAListDoes) {
    const Storage s = storage_of({5, 6, 5, 7});
    // The stop is exclusive and negative bounds count from the end. In {0, -1, 7} the stop becomes
    // 3, which leaves out the 7 at position 3; in {3, 1, 5} the range is empty.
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
            // A value that is not found is reported by an exception; the -1 is a mark in this
            // table, not something `index` returns.
            EXPECT_THROW(list::index(s, c.value, c.start, c.stop), std::invalid_argument) << c.start << ":" << c.stop;
        } else {
            // The position counts from the start of the storage, not from `start`: a search from
            // -2 finds the 5 at position 2.
            EXPECT_EQ(list::index(s, c.value, c.start, c.stop), static_cast<std::size_t>(c.found));
        }
    }
    EXPECT_EQ(list::count(s, 5), 2u);
    EXPECT_TRUE(list::contains(s, 7));
}

TEST(Extend, ByItselfDoublesTheItems) {
    Storage s = storage_of({1, 2, 3});
    // The source is the vector being grown. A loop that ran to its current end would chase that
    // end, and a reallocation could move the items while they are read.
    list::extend(s, s.items);
    EXPECT_EQ(items(s), (std::vector<std::int32_t>{1, 2, 3, 1, 2, 3}));
}

TEST(Items, InsertPopAndEraseFollowListIndices) {
    Storage s = storage_of({1, 2, 3});
    // A negative index inserts before the item it names, so -1 puts 9 ahead of the 3. There are
    // then four items, and index 4 appends.
    list::insert(s, -1, 9);
    list::insert(s, 4, 8);
    EXPECT_EQ(items(s), (std::vector<std::int32_t>{1, 2, 9, 3, 8}));
    // An index past either end clamps, as a list's insert does.
    Storage clamped = storage_of({1, 2});
    // On two items, -3 is still below zero after the length is added and clamps to the front.
    // `min` then goes ahead of the 7, while 5 and `max`, both past the end, append in turn.
    list::insert(clamped, -3, 7);
    list::insert(clamped, min, 6);
    list::insert(clamped, 5, 8);
    list::insert(clamped, max, 9);
    EXPECT_EQ(items(clamped), (std::vector<std::int32_t>{6, 7, 1, 2, 8, 9}));
    // From {1, 2, 9, 3, 8} the two pops leave {2, 9, 3}, and `erase_item` takes the 9 at position
    // 1. `remove` goes by value, not position, so its 2 removes the item 2 and leaves {3}.
    EXPECT_EQ(list::pop(s, 0), 1);
    EXPECT_EQ(list::pop(s, -1), 8);
    list::erase_item(s, 1);
    list::remove(s, 2);
    EXPECT_EQ(items(s), (std::vector<std::int32_t>{3}));
    EXPECT_EQ(list::item(s, -1), 3);

    // Run on the one item left in `s`, where -1 and 0 are the valid indices, so 1 and -2 are the
    // nearest ones out of range. Erasing an item reports the same message as assigning one.
    const struct {
        const char *message;
        std::function<void(Storage &)> call;
    } refused[] = {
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
    // Even -1 names no item when there are none. `remove` reports a missing value, not a bad
    // index, hence the other exception type.
    EXPECT_THROW(list::pop(empty, -1), std::out_of_range);
    EXPECT_THROW(list::remove(empty, 1), std::invalid_argument);
}

// While an export lives, every change of length is refused and changes
// nothing; changes that keep the length go ahead.
TEST(Exports, FixTheLengthButNotTheItems) {
    // Each call is run twice on three items, so it must suit {1, 2, 3} and must really change
    // them: the second run checks that the items differ afterwards.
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
        {"assign_slice, longer", [](Storage &s) { list::assign_slice(s, 0, 1, 1, vantor::Vector<std::int32_t>{7, 8}); }},
        {"assign_slice, shorter", [](Storage &s) { list::assign_slice(s, 0, 2, 1, vantor::Vector<std::int32_t>{7}); }},
        {"assign_slice, insertion", [](Storage &s) { list::assign_slice(s, 1, 1, 1, vantor::Vector<std::int32_t>{7}); }},
        {"repeat_in_place, more", [](Storage &s) { list::repeat_in_place(s, 2); }},
        {"repeat_in_place, none", [](Storage &s) { list::repeat_in_place(s, 0); }},
    };
    for (const auto &c : resizes) {
        Storage s = storage_of({1, 2, 3});
        s.exports = 1;
        EXPECT_THROW(c.call(s), list::ResizeRefused) << c.label;
        EXPECT_EQ(items(s), (std::vector<std::int32_t>{1, 2, 3})) << c.label;
        // With the export gone the same call has to succeed, which shows that the export, not the
        // arguments, was the cause of the refusal.
        s.exports = 0;
        c.call(s);
        EXPECT_NE(items(s), (std::vector<std::int32_t>{1, 2, 3})) << c.label;
    }

    Storage s = storage_of({1, 2, 3});
    // `exports` is a count, and above zero the calls below must all keep the length at three. The
    // items go {3, 2, 1}, {7, 2, 1}, {7, 8, 9}, and the step of -2 then writes 9 and 7 to
    // positions 2 and 0, where they already are.
    s.exports = 2;
    list::reverse(s);
    EXPECT_EQ(items(s), (std::vector<std::int32_t>{3, 2, 1}));
    list::assign_item(s, 0, 7);
    list::assign_slice(s, 1, 3, 1, vantor::Vector<std::int32_t>{8, 9});
    list::assign_slice(s, max, min, -2, vantor::Vector<std::int32_t>{9, 7});
    list::repeat_in_place(s, 1);
    Storage empty;
    empty.exports = 1;
    // What counts is the resulting length, not the factor: an empty storage stays empty for 3 and
    // for -1, so neither is refused.
    list::repeat_in_place(empty, 3);
    list::repeat_in_place(empty, -1);
    list::assign_all(s, vantor::Vector<std::int32_t>{4, 5, 6});
    // Adding no items and erasing an empty selection are not changes of length either, so both go
    // ahead under the export.
    list::extend(s, vantor::Vector<std::int32_t>{});
    list::erase_slice(s, list::select(2, 2, 1, 3));
    EXPECT_EQ(items(s), (std::vector<std::int32_t>{4, 5, 6}));
}

}  // namespace
