// Loading an argument as pybind11 would, without running any Python code:
// what a method's quick path (quick_forms.hpp) takes its arguments with.
//
// A parameter type P of a form has a plain guard, PlainGuard<P>: it looks
// at the argument (its type, at most an int's value) and either runs
// pybind11's own caster of P, where that caster runs no Python code for
// such an argument, or says without loading whether pybind11 would refuse
// it.  The value a form's function gets is then the caster's, as the
// overload would get it: the conversion is stated once, in the caster.
// Numbers by value (an index, an element) are read by a PlainArgument of
// their own instead, which takes what the caster takes, to the same
// value, in fewer steps (the per-element calls).
//
//   template <> struct PlainGuard<py::slice> : PureCaster {};
#pragma once

#include <pybind11/pybind11.h>

#include <type_traits>

#include "number_casters.hpp"

namespace vantor::binding {

namespace py = pybind11;

// Inlined into each quick path: the per-element calls.
#define VANTOR_QUICK_INLINE __attribute__((always_inline)) inline

// What pybind11's overload resolution would make of an argument.
enum class Plain {
    exact,       // loaded, as pybind11 loads it in both of its passes
    converting,  // loaded, as pybind11 loads it in its converting pass only
    refused,     // pybind11 refuses it in both passes
    unsure,      // only running Python code could tell
};

// The outcome of a form's arguments from each argument's, left to right.
inline Plain worse(Plain left, Plain right) { return left > right ? left : right; }

// The plain guard of a parameter type; none for a type the quick path
// cannot take (no form with such a parameter compiles into a quick path).
template <typename Parameter, typename = void>
struct PlainGuard;

// Exact when `caster` loads `source`, else refused; only for a source of
// which the caster runs no Python code and answers the same in both passes.
template <typename Caster>
Plain load_caster(Caster &caster, PyObject *source) {
    return caster.load(source, true) ? Plain::exact : Plain::refused;
}

// A caster that only checks a type and takes the object, or the vector
// inside it: it runs no Python code for any argument, in either pass.
struct PureCaster {
    template <typename Caster>
    static Plain load(Caster &caster, PyObject *source) {
        return load_caster(caster, source);
    }
};

template <>
struct PlainGuard<py::object> : PureCaster {};
template <>
struct PlainGuard<py::slice> : PureCaster {};
template <>
struct PlainGuard<py::dict> : PureCaster {};
template <>
struct PlainGuard<py::buffer> : PureCaster {};

// Whether pybind11's casters of numbers refuse `source` in both passes,
// telling so without running Python code: it has no number protocol
// (__index__, __int__, __float__), through which they would convert it.
inline bool no_number(PyObject *source) {
#ifdef PYPY_VERSION
    // PyPy's casters ask for __index__ by attribute: builtins known to have none.
    return PyList_CheckExact(source) || PyTuple_CheckExact(source) || PyUnicode_CheckExact(source) ||
           PyBytes_CheckExact(source) || PyDict_CheckExact(source) || PySlice_Check(source) || source == Py_None;
#else
    return PyNumber_Check(source) == 0;
#endif
}

// A parameter as a form's function takes it, loaded by pybind11's caster
// of its type under that type's plain guard.
template <typename Parameter>
struct PlainArgument {
    using Caster = py::detail::make_caster<Parameter>;
    Caster caster;

    VANTOR_QUICK_INLINE Plain load(PyObject *source) { return PlainGuard<py::detail::intrinsic_t<Parameter>>::load(caster, source); }
    // As pybind11 hands the loaded value to the function.
    decltype(auto) get() { return py::detail::cast_op<Parameter>(std::move(caster)); }
};

// An index or count, as pybind11 converts a Py_ssize_t: an int (a subclass
// read by value) within its range, in both passes; never a float.  Read
// here rather than by the caster, which is slower at the same reading.
template <>
struct PlainArgument<Py_ssize_t> {
    Py_ssize_t value = 0;

    VANTOR_QUICK_INLINE Plain load(PyObject *source) {
        if (PyLong_Check(source)) {
            value = PyLong_AsSsize_t(source);  // an int's value, read without a call
            if (value == -1 && PyErr_Occurred() != nullptr) {  // out of range: OverflowError
                PyErr_Clear();
                // The caster refuses an exact int out of range without a
                // call; a subclass's it would convert again by its __int__.
                return PyLong_CheckExact(source) ? Plain::refused : Plain::unsure;
            }
            return Plain::exact;
        }
        if (PyFloat_Check(source)) {
            return Plain::refused;
        }
        return no_number(source) ? Plain::refused : Plain::unsure;
    }
    Py_ssize_t get() const { return value; }
};

}  // namespace vantor::binding
