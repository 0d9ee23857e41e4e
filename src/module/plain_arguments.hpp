// Loading an argument as pybind11 would, without running any Python code:
// what a method's quick path (quick_forms.hpp) takes its arguments with.
//
// A parameter type P of a form has a plain guard, PlainGuard<P>: it looks
// at the argument (its type, at most an int's value) and either runs
// pybind11's own caster of P, where that caster runs no Python code for
// such an argument, or says without loading whether pybind11 would refuse
// it.  The value a form's function gets is then the caster's, as the
// overload would get it: the conversion is stated once, in the caster.
//
//   template <> struct PlainGuard<py::slice> : PureCaster {};
#pragma once

#include <pybind11/pybind11.h>

#include <type_traits>

namespace vantor::binding {

namespace py = pybind11;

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

// `outcome` when `caster` loads `source`, else refused; only for a source
// of which the caster runs no Python code and answers the same in both
// passes (or, for `converting`, loads in the converting pass only).
template <typename Caster>
Plain load_caster(Caster &caster, PyObject *source, Plain outcome = Plain::exact) {
    return caster.load(source, true) ? outcome : Plain::refused;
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

// An index or count as pybind11 converts a Py_ssize_t: an int (a subclass
// read by value) within its range; never a float.
template <>
struct PlainGuard<Py_ssize_t> {
    template <typename Caster>
    static Plain load(Caster &caster, PyObject *source) {
        if (PyLong_CheckExact(source)) {
            return load_caster(caster, source);  // one out of range is refused without a call
        }
        if (PyLong_Check(source)) {
            // A subclass out of range would be converted again by its __int__.
            const Py_ssize_t value = PyLong_AsSsize_t(source);
            if (value == -1 && PyErr_Occurred()) {
                PyErr_Clear();
                return Plain::unsure;
            }
            return load_caster(caster, source);
        }
        if (PyFloat_Check(source)) {
            return Plain::refused;
        }
        return no_number(source) ? Plain::refused : Plain::unsure;
    }
};

// A parameter as a form's function takes it, loaded by pybind11's caster
// of its type under that type's plain guard.
template <typename Parameter>
struct PlainArgument {
    using Caster = py::detail::make_caster<Parameter>;
    Caster caster;

    Plain load(PyObject *source) { return PlainGuard<py::detail::intrinsic_t<Parameter>>::load(caster, source); }
    // As pybind11 hands the loaded value to the function.
    decltype(auto) get() { return py::detail::cast_op<Parameter>(std::move(caster)); }
};

}  // namespace vantor::binding
