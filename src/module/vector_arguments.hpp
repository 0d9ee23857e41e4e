// What the vector classes' methods take, converted: slices, subscripts,
// the items to write and the values to look for.  Each conversion that may
// run Python code says so; the methods run those before they read the
// vector.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "elements.hpp"
#include "list_ops.hpp"
#include "method_table.hpp"
#include "vector_type.hpp"

namespace vantor::binding {

// An argument that is iterable, as signatures show it ("Iterable"): an
// object with __iter__, or a sequence.  Telling so calls nothing, so that
// an error its __iter__ raises (later, when the items are taken) comes out
// as it is rather than as a mismatch of the arguments.
struct IterableArgument {
    py::object object;

    static bool accepts(PyObject *candidate) {
        return Py_TYPE(candidate)->tp_iter != nullptr || PySequence_Check(candidate) != 0;
    }
    py::iterable items() const { return py::reinterpret_borrow<py::iterable>(object); }
};

// An argument is iterable as its caster tells, which calls nothing.
template <>
struct PlainGuard<IterableArgument> : PureCaster {};

// Indexes and counts whose role gives them their own conversion, stated
// once in each one's caster (below) for the overloads and the quick path
// alike.  Each reads anything with __index__, which it runs; anything else
// as pybind11 converts a Py_ssize_t, where the role keeps that conversion.
//
// A subscript's index, as a list reads it: an int too large for an index
// is an IndexError.
struct SubscriptIndex {
    Py_ssize_t value;
};
// Where index() starts or stops looking: clamped to the index range, as a
// list's start and stop are.
struct ClampedIndex {
    Py_ssize_t value;
};
// How many times * repeats the items, as for a list: one beyond the index
// range is list's OverflowError, anything without __index__ list's TypeError.
struct RepeatCount {
    Py_ssize_t value;
};

// An int's __index__ runs no Python code, in either pass; a float or a
// slice has none, and no Py_ssize_t takes it.
struct IndexGuard {
    template <typename Caster>
    static Plain load(Caster &caster, PyObject *source) {
        if (PyLong_Check(source)) {
            return load_caster(caster, source);
        }
        return PyFloat_CheckExact(source) || PySlice_Check(source) ? Plain::refused : Plain::unsure;
    }
};
template <>
struct PlainGuard<SubscriptIndex> : IndexGuard {};
template <>
struct PlainGuard<ClampedIndex> : IndexGuard {};
// Anything but an int is the caster's to refuse, with list's TypeError.
template <>
struct PlainGuard<RepeatCount> {
    template <typename Caster>
    static Plain load(Caster &caster, PyObject *source) {
        return PyLong_Check(source) ? load_caster(caster, source) : Plain::unsure;
    }
};

// The index that `source`'s __index__ gives, `overflow` raised (or, for
// null, the index clamped) when it is beyond the index range.
inline Py_ssize_t read_index(PyObject *source, PyObject *overflow) {
    const Py_ssize_t index = PyNumber_AsSsize_t(source, overflow);
    if (index == -1 && PyErr_Occurred()) {
        throw py::error_already_set();
    }
    return index;
}

template <typename T>
struct VectorArguments {
    using Iterable = IterableArgument;

    using Type = VectorType<T>;
    using Vector = vantor::Vector<T>;
    using Self = VectorInstance<T>;

    static list::Storage<T> &storage(PyObject *self) { return Type::storage(self); }
    static list::Storage<T> &storage(Self self) { return Type::storage(self.object); }

    // What `source` holds, when that takes no Python code to find out: a
    // vector of this class (copied) or a list or tuple of plain items.
    static bool take_plain(PyObject *source, Vector &contents) {
        if (Type::is_instance(source)) {
            contents = list::copy_elements(Type::items(source));
            return true;
        }
        return collect_plain(source, contents);
    }

    // A slice's bounds as integers: their __index__ runs here.
    struct Bounds {
        Py_ssize_t start, stop, step;
    };
    static Bounds unpack(PyObject *slice) {
        Bounds bounds{};
        if (PySlice_Unpack(slice, &bounds.start, &bounds.stop, &bounds.step) < 0) {
            throw py::error_already_set();
        }
        return bounds;
    }

    // The items `slice` selects now: its bounds' __index__ runs first, then
    // the length is read.
    static list::Selection selection(PyObject *self, PyObject *slice) {
        const Bounds bounds = unpack(slice);
        return list::select(bounds.start, bounds.stop, bounds.step, Type::items(self).size());
    }

    // The refine (method_table.hpp) of a method whose element form takes
    // `at` indexes, then the value to store: when a call of that form's
    // arguments was refused because no element can hold the value, the
    // ConversionFailure that says so.  Runs the value's __index__ or
    // __float__ again, once the call has failed.
    template <Py_ssize_t at>
    static void refuse_element(const char *method, PyObject *const *args, Py_ssize_t nargs) {
        if (nargs != at + 1) {
            return;
        }
        for (Py_ssize_t k = 0; k < at; ++k) {
            if (!PyIndex_Check(args[k])) {
                return;
            }
        }
        if (!converts<T>(args[at])) {
            refuse_value<T>(args[at], std::string("the value given to ") + ElementTraits<T>::class_name + "." +
                                          method + "()");
        }
    }

    // The items of `values` for writing into the vector: a vector of the
    // class, or a list or tuple of plain items, read without Python code;
    // any other iterable collected (which runs Python code).
    static Vector take_items(PyObject *values) {
        Vector items;
        if (!take_plain(values, items)) {
            items = collect<T>(values);
        }
        return items;
    }

    // What `x` equals among the elements, as search_key finds it; may run
    // Python code (an __index__), so the vector is read only afterwards.
    static bool key(PyObject *x, T &value) { return search_key<T>(x, value); }
};

}  // namespace vantor::binding

namespace pybind11::detail {

template <>
struct type_caster<vantor::binding::IterableArgument> {
    PYBIND11_TYPE_CASTER(vantor::binding::IterableArgument, handle_type_name<iterable>::name);

    bool load(handle source, bool) {
        if (!source || !vantor::binding::IterableArgument::accepts(source.ptr())) {
            return false;
        }
        value.object = reinterpret_borrow<object>(source);
        return true;
    }
};

// The index types: their name in signatures is an index's, "int".  An
// object's own __index__ runs in pybind11's converting pass only, so that
// it runs once: a form whose other argument converts only in that pass
// (an int for a float, in v[k] = 1) loads every argument again there.  An
// int (a subclass read by value) runs no Python code and loads in both.
template <typename Index, typename Read>
struct index_caster {
    PYBIND11_TYPE_CASTER(Index, make_caster<Py_ssize_t>::name);

    bool load(handle source, bool convert) {
        if (PyIndex_Check(source.ptr())) {
            if (!convert && !PyLong_Check(source.ptr())) {
                return false;
            }
            value.value = Read::read(source.ptr());
            return true;
        }
        make_caster<Py_ssize_t> index;
        if (!index.load(source, convert)) {
            return false;
        }
        value.value = cast_op<Py_ssize_t>(index);
        return true;
    }
};

struct read_subscript {
    static Py_ssize_t read(PyObject *source) {
        return vantor::binding::calling_python(
            [source] { return vantor::binding::read_index(source, PyExc_IndexError); });
    }
};
struct read_clamped {
    static Py_ssize_t read(PyObject *source) {
        if (PyLong_Check(source)) {
            return vantor::binding::read_index(source, nullptr);
        }
        // The int its __index__ gives, clamped: PyPy clamps another
        // object's own index to the wrong end.
        const auto index =
            reinterpret_steal<object>(vantor::binding::calling_python([source] { return PyNumber_Index(source); }));
        if (!index) {
            throw error_already_set();
        }
        return vantor::binding::read_index(index.ptr(), nullptr);
    }
};

template <>
struct type_caster<vantor::binding::SubscriptIndex>
    : index_caster<vantor::binding::SubscriptIndex, read_subscript> {};
template <>
struct type_caster<vantor::binding::ClampedIndex> : index_caster<vantor::binding::ClampedIndex, read_clamped> {};

template <>
struct type_caster<vantor::binding::RepeatCount> {
    PYBIND11_TYPE_CASTER(vantor::binding::RepeatCount, make_caster<Py_ssize_t>::name);

    bool load(handle source, bool) {
        if (!PyIndex_Check(source.ptr())) {
            PyErr_Format(PyExc_TypeError, "can't multiply sequence by non-int of type '%.200s'",
                         Py_TYPE(source.ptr())->tp_name);
            throw error_already_set();
        }
        PyObject *const count = source.ptr();
        value.value = vantor::binding::calling_python(
            [count] { return vantor::binding::read_index(count, PyExc_OverflowError); });
        return true;
    }
};

}  // namespace pybind11::detail
