// The list operations of the vector classes: plain C++ over a vector and
// the count of its live buffer exports, with no Python in them.  The
// classes' slots and methods convert their arguments first (which may run
// Python code), then call one operation here, then wrap its result.
//
// The export rule: while an export lives, an operation that would change
// the length throws ResizeRefused, checked immediately before the change;
// operations that keep the length (item and slice assignment, replacing
// every item by as many, extending by nothing) go ahead.
//
// Each failure is an exception whose class names the Python exception the
// binding raises for it: std::out_of_range (IndexError),
// std::invalid_argument (ValueError), ResizeRefused (BufferError),
// std::bad_alloc and std::length_error (MemoryError).  An operation that
// throws has changed nothing.
//
//   Storage<double> s{{1.0, 2.0}};
//   insert(s, -1, 5.0);  // s.items == {1.0, 5.0, 2.0}
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>

#include "vantor.hpp"

namespace vantor::list {

// A vector's elements and the number of its live buffer exports.
template <typename T>
struct Storage {
    Vector<T> items;
    // A buffer export counts 1, a multiply's export (a multiply of the
    // vector under way with the interpreter lock let go) multiply_export:
    // the high half counts those, for the message of a refused resize.
    std::size_t exports = 0;
    static constexpr std::size_t multiply_export = std::size_t{1} << (sizeof(std::size_t) * 4);
};

// what() is CPython's own text for a resize refused while a buffer is
// exported; message() adds, for the user, what holds the buffer (a view
// made from the vector, a multiply of it under way in another thread, or
// both) and the way out, naming the class (that of the vectors of
// `element`).
struct ResizeRefused : std::logic_error {
    explicit ResizeRefused(const std::type_info &element = typeid(void), bool multiplying = false,
                           bool viewed = true)
        : std::logic_error("Existing exports of data: object cannot be re-sized"),
          element(&element),
          multiplying(multiplying),
          viewed(viewed) {}
    std::string message(const char *class_name) const {
        const char *const view =
            "a buffer of it is held (a memoryview or NumPy array made from it, or an IPython output)";
        const char *const multiply = "a multiply of it runs in another thread";
        std::string text = std::string(what()) + "; " + class_name + " cannot be resized while ";
        if (multiplying && viewed) {
            return text + multiply + " and " + view +
                   ": wait for the multiply to return and delete those, or copy first with numpy.array(v)";
        }
        if (multiplying) {
            return text + multiply + ": wait for it to return, or copy first with numpy.array(v)";
        }
        return text + view + ": delete those, or copy first with numpy.array(v)";
    }
    const std::type_info *element;
    bool multiplying;  // a multiply of the vector runs in another thread
    bool viewed;       // a buffer of it is held otherwise
};

// ---- Positions ----------------------------------------------------------

// The position of `index` among `size` items, a negative index counting
// from the end; std::out_of_range(message) when there is no such item.
inline std::size_t resolve_index(std::ptrdiff_t index, std::size_t size, const char *message) {
    const auto signed_size = static_cast<std::ptrdiff_t>(size);
    if (index < 0) {
        index += signed_size;
    }
    if (index < 0 || index >= signed_size) {
        throw std::out_of_range(message);
    }
    return static_cast<std::size_t>(index);
}

// The items a slice selects: `count` items, the first at `start`, each
// `step` after the one before (never 0).
struct Selection {
    std::size_t start;
    std::ptrdiff_t step;
    std::size_t count;

    // The position of the i-th selected item, for i < count.  Computed
    // modulo 2^N, which is exact for every selected item and defined for
    // any step, however far past the end one more step would reach.
    std::size_t at(std::size_t i) const { return start + i * static_cast<std::size_t>(step); }
};

// The selection of slice(start, stop, step) over `size` items, as
// slice.indices() computes it; the bounds may be any integers.  Step 0
// throws std::invalid_argument.
//   select(-2, PTRDIFF_MAX, 1, 5) == Selection{3, 1, 2}
inline Selection select(std::ptrdiff_t start, std::ptrdiff_t stop, std::ptrdiff_t step, std::size_t size) {
    if (step == 0) {
        throw std::invalid_argument("slice step cannot be zero");
    }
    // So that -step exists.
    step = std::max(step, -std::numeric_limits<std::ptrdiff_t>::max());
    const auto length = static_cast<std::ptrdiff_t>(size);
    const auto clamp = [&](std::ptrdiff_t bound) {
        if (bound < 0) {
            bound += length;  // cannot overflow: a negative plus a non-negative
            if (bound < 0) {
                bound = step < 0 ? -1 : 0;
            }
        } else if (bound >= length) {
            bound = step < 0 ? length - 1 : length;
        }
        return bound;
    };
    start = clamp(start);
    stop = clamp(stop);
    std::size_t count = 0;
    if (step < 0 && stop < start) {
        count = static_cast<std::size_t>((start - stop - 1) / -step + 1);
    } else if (step > 0 && start < stop) {
        count = static_cast<std::size_t>((stop - start - 1) / step + 1);
    }
    return {count == 0 ? 0 : static_cast<std::size_t>(start), step, count};
}

// ---- Reading ------------------------------------------------------------

// A new vector of the `count` elements stored from `first` on, at any
// alignment: sized without zeroing, then one memcpy.
template <typename T>
Vector<T> copy_elements(const void *first, std::size_t count) {
    Vector<T> copy;
    copy.resize(count);
    if (count != 0) {
        std::memcpy(copy.data(), first, count * sizeof(T));
    }
    return copy;
}

template <typename T>
Vector<T> copy_elements(const Vector<T> &vector) {
    return copy_elements<T>(vector.data(), vector.size());
}

template <typename T>
T item(const Storage<T> &s, std::ptrdiff_t index) {
    return s.items[resolve_index(index, s.items.size(), "vector index out of range")];
}

template <typename T>
Vector<T> copy_slice(const Storage<T> &s, const Selection &selection) {
    const Vector<T> &items = s.items;
    if (selection.step == 1) {
        return copy_elements<T>(items.data() + selection.start, selection.count);
    }
    Vector<T> copy;
    copy.resize(selection.count);
    for (std::size_t i = 0; i < selection.count; ++i) {
        copy[i] = items[selection.at(i)];
    }
    return copy;
}

template <typename T>
std::size_t count(const Storage<T> &s, T value) {
    return static_cast<std::size_t>(std::count(s.items.begin(), s.items.end(), value));
}

template <typename T>
bool contains(const Storage<T> &s, T value) {
    return std::find(s.items.begin(), s.items.end(), value) != s.items.end();
}

// The position of the first item equal to `value` from `start` up to
// `stop`, bounds counted from the end when negative and clamped as a
// list's index() clamps them; std::invalid_argument when there is none.
template <typename T>
std::size_t index(const Storage<T> &s, T value, std::ptrdiff_t start, std::ptrdiff_t stop) {
    const auto size = static_cast<std::ptrdiff_t>(s.items.size());
    const auto clamp = [size](std::ptrdiff_t bound) {
        if (bound < 0) {
            bound += size;  // cannot overflow: a negative plus a non-negative
        }
        return std::min(std::max(bound, std::ptrdiff_t{0}), size);
    };
    const auto first = s.items.begin() + clamp(start);
    const auto last = s.items.begin() + std::max(clamp(start), clamp(stop));
    const auto found = std::find(first, last, value);
    if (found == last) {
        throw std::invalid_argument("vector.index(x): x not in vector");
    }
    return static_cast<std::size_t>(found - s.items.begin());
}

// ---- Writing, length kept -------------------------------------------------

template <typename T>
void reverse(Storage<T> &s) {
    std::reverse(s.items.begin(), s.items.end());
}

template <typename T>
void assign_item(Storage<T> &s, std::ptrdiff_t index, T value) {
    s.items[resolve_index(index, s.items.size(), "vector assignment index out of range")] = value;
}

// Writes `source` over the items a slice with a step other than 1 selects;
// `source` may be the vector itself, as in v[::-1] = v: it is copied
// before the first write.  A source of another length is refused with
// list's ValueError.
template <typename T>
void assign_extended_slice(Storage<T> &s, const Selection &selection, const Vector<T> &source) {
    if (source.size() != selection.count) {
        throw std::invalid_argument("attempt to assign sequence of size " + std::to_string(source.size()) +
                                    " to extended slice of size " + std::to_string(selection.count));
    }
    const Vector<T> copy = copy_elements(source);
    for (std::size_t i = 0; i < selection.count; ++i) {
        s.items[selection.at(i)] = copy[i];
    }
}

// ---- Writing, length changed ----------------------------------------------

template <typename T>
void require_resizable(const Storage<T> &s) {
    if (s.exports != 0) {
        throw ResizeRefused(typeid(T), s.exports >= Storage<T>::multiply_export,
                            s.exports % Storage<T>::multiply_export != 0);
    }
}

// Replaces every item: in place when the length stays, else as a resize.
template <typename T>
void assign_all(Storage<T> &s, Vector<T> &&contents) {
    if (contents.size() == s.items.size()) {
        std::copy(contents.begin(), contents.end(), s.items.begin());
        return;
    }
    require_resizable(s);
    s.items = std::move(contents);
}

template <typename T>
void append(Storage<T> &s, T value) {
    require_resizable(s);
    s.items.push_back(value);
}

// Appends the items of `more`, which may be the vector itself.
template <typename T>
void extend(Storage<T> &s, const Vector<T> &more) {
    if (more.empty()) {
        return;
    }
    require_resizable(s);
    const std::size_t size = s.items.size();
    const std::size_t added = more.size();
    s.items.resize(size + added);  // the new elements are not zeroed first; `more` may have moved
    const T *const source = &more == &s.items ? s.items.data() : more.data();
    std::memcpy(s.items.data() + size, source, added * sizeof(T));
}

// Inserts before `index` (counted from the end when negative), as a list
// inserts: an index before the first item inserts at the front, one past
// the last appends.
template <typename T>
void insert(Storage<T> &s, std::ptrdiff_t index, T value) {
    const auto size = static_cast<std::ptrdiff_t>(s.items.size());
    if (index < 0) {
        index = std::max(index + size, std::ptrdiff_t{0});  // cannot overflow: a negative plus a non-negative
    } else if (index > size) {
        index = size;
    }
    require_resizable(s);
    s.items.insert(s.items.begin() + index, value);
}

// Replaces the `count` items from `at` on (at + count <= size) by the items
// of `source`, which may be the vector itself: in place when the length
// stays, else as a resize.
template <typename T>
void replace(Storage<T> &s, std::size_t at, std::size_t count, const Vector<T> &source) {
    Vector<T> &items = s.items;
    const Vector<T> own = &source == &items ? copy_elements(source) : Vector<T>();
    const Vector<T> &from = &source == &items ? own : source;
    const std::size_t added = from.size();
    if (added != count) {
        require_resizable(s);
    }
    const auto first = items.begin() + static_cast<std::ptrdiff_t>(at);
    if (added > count) {
        // The items past `count` go in first (all or nothing), then the rest is written over.
        items.insert(first + static_cast<std::ptrdiff_t>(count), from.begin() + static_cast<std::ptrdiff_t>(count),
                     from.end());
        std::copy(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(count),
                  items.begin() + static_cast<std::ptrdiff_t>(at));
    } else {
        std::copy(from.begin(), from.end(), first);
        items.erase(first + static_cast<std::ptrdiff_t>(added), first + static_cast<std::ptrdiff_t>(count));
    }
}

// v[start:stop:step] = source, as a list assigns a slice, the bounds being
// any integers resolved against the length now: with a step of 1 the
// selected items are replaced by however many `source` holds (a resize
// when that is another number; where the selection is empty, `source` is
// inserted at its start), with any other step `source` must hold as many
// items as are selected (std::invalid_argument otherwise).
template <typename T>
void assign_slice(Storage<T> &s, std::ptrdiff_t start, std::ptrdiff_t stop, std::ptrdiff_t step,
                  const Vector<T> &source) {
    if (step != 1) {
        assign_extended_slice(s, select(start, stop, step, s.items.size()), source);
        return;
    }
    const auto size = static_cast<std::ptrdiff_t>(s.items.size());
    const auto clamp = [size](std::ptrdiff_t bound) {
        if (bound < 0) {
            bound += size;  // cannot overflow: a negative plus a non-negative
        }
        return std::min(std::max(bound, std::ptrdiff_t{0}), size);
    };
    const std::ptrdiff_t first = clamp(start);
    const std::ptrdiff_t last = std::max(first, clamp(stop));
    replace(s, static_cast<std::size_t>(first), static_cast<std::size_t>(last - first), source);
}

template <typename T>
T pop(Storage<T> &s, std::ptrdiff_t index) {
    if (s.items.empty()) {
        throw std::out_of_range("pop from empty vector");
    }
    const std::size_t at = resolve_index(index, s.items.size(), "pop index out of range");
    require_resizable(s);
    const T value = s.items[at];
    s.items.erase(s.items.begin() + static_cast<std::ptrdiff_t>(at));
    return value;
}

template <typename T>
void erase_item(Storage<T> &s, std::ptrdiff_t index) {
    const std::size_t at = resolve_index(index, s.items.size(), "vector assignment index out of range");
    require_resizable(s);
    s.items.erase(s.items.begin() + static_cast<std::ptrdiff_t>(at));
}

template <typename T>
void erase_slice(Storage<T> &s, Selection selection) {
    if (selection.count == 0) {
        return;
    }
    require_resizable(s);
    if (selection.step < 0) {  // the same items, walked upwards
        selection = {selection.at(selection.count - 1), -selection.step, selection.count};
    }
    Vector<T> &items = s.items;
    const auto step = static_cast<std::size_t>(selection.step);
    // Slide every kept item after the first erased one down into place.
    std::size_t kept = selection.start;
    for (std::size_t i = selection.start; i < items.size(); ++i) {
        const std::size_t offset = i - selection.start;
        if (offset % step != 0 || offset / step >= selection.count) {
            items[kept++] = items[i];
        }
    }
    items.resize(kept);
}

template <typename T>
void remove(Storage<T> &s, T value) {
    const auto found = std::find(s.items.begin(), s.items.end(), value);
    if (found == s.items.end()) {
        throw std::invalid_argument("vector.remove(x): x not in vector");
    }
    require_resizable(s);
    s.items.erase(found);
}

template <typename T>
void clear(Storage<T> &s) {
    if (!s.items.empty()) {
        require_resizable(s);
        s.items.clear();
    }
}

// ---- New vectors, and order -----------------------------------------------

// The items of `a`, then those of `b`.
template <typename T>
Vector<T> concatenate(const Vector<T> &a, const Vector<T> &b) {
    if (a.size() > a.max_size() - b.size()) {
        throw std::length_error("vector too long");
    }
    Vector<T> joined;
    joined.resize(a.size() + b.size());  // not zeroed first
    if (!a.empty()) {
        std::memcpy(joined.data(), a.data(), a.size() * sizeof(T));
    }
    if (!b.empty()) {
        std::memcpy(joined.data() + a.size(), b.data(), b.size() * sizeof(T));
    }
    return joined;
}

// The number of items `times` repetitions of `items` make: none for
// times <= 0; std::length_error when more than a vector can hold.
template <typename T>
std::size_t repeated_size(const Vector<T> &items, std::ptrdiff_t times) {
    if (times <= 0 || items.empty()) {
        return 0;
    }
    const auto n = static_cast<std::size_t>(times);
    if (items.size() > items.max_size() / n) {
        throw std::length_error("vector too long");
    }
    return items.size() * n;
}

// Fills `out`, whose first `size` elements are the items to repeat, with
// repetitions of them up to its length, doubling the copied block each time.
template <typename T>
void fill_repeats(Vector<T> &out, std::size_t size) {
    std::size_t done = size;
    while (done < out.size()) {
        const std::size_t chunk = std::min(done, out.size() - done);
        std::memcpy(out.data() + done, out.data(), chunk * sizeof(T));
        done += chunk;
    }
}

// The items of `items` repeated `times` times; empty for times <= 0.
template <typename T>
Vector<T> repeat(const Vector<T> &items, std::ptrdiff_t times) {
    Vector<T> repeated;
    const std::size_t total = repeated_size(items, times);
    if (total != 0) {
        repeated.resize(total);  // not zeroed first
        std::memcpy(repeated.data(), items.data(), items.size() * sizeof(T));
        fill_repeats(repeated, items.size());
    }
    return repeated;
}

// v *= times: the items repeated in place; a resize unless the length stays
// (an empty vector, or times == 1).
template <typename T>
void repeat_in_place(Storage<T> &s, std::ptrdiff_t times) {
    const std::size_t size = s.items.size();
    const std::size_t total = repeated_size(s.items, times);
    if (total == size) {
        return;
    }
    require_resizable(s);
    s.items.resize(total);  // the new elements are not zeroed first
    fill_repeats(s.items, size);
}

// How two vectors compare.
enum class Comparison { less, less_equal, equal, not_equal, greater, greater_equal };

// Whether `a` compares to `b` as `op` asks, in the order of lists and
// array.array: at the first position where the items are not equal, the
// items compare as `op` asks; where there is none, the lengths do.  (So a
// NaN compares as the float it is: [nan] <= [nan] is false.)
template <typename T>
bool compare(const Vector<T> &a, const Vector<T> &b, Comparison op) {
    const auto answer = [op](auto x, auto y) {
        switch (op) {
            case Comparison::less: return x < y;
            case Comparison::less_equal: return x <= y;
            case Comparison::equal: return x == y;
            case Comparison::not_equal: return x != y;
            case Comparison::greater: return x > y;
            case Comparison::greater_equal: return x >= y;
        }
        return false;
    };
    if (op == Comparison::equal || op == Comparison::not_equal) {
        return (a == b) == (op == Comparison::equal);  // the library's comparison of whole vectors
    }
    const std::size_t common = std::min(a.size(), b.size());
    const auto differ = std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(common), b.begin());
    if (differ.first == a.begin() + static_cast<std::ptrdiff_t>(common)) {
        return answer(a.size(), b.size());
    }
    return answer(*differ.first, *differ.second);
}

}  // namespace vantor::list
