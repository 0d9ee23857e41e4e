// The conversion of an argument to a number (an element, a scalar, an
// index): pybind11's own, step for step, except for the errors of the
// Python code it runs (an argument's __float__, __index__ or __int__).
// pybind11's caster clears whatever that code raised and refuses the
// argument, which turned a KeyboardInterrupt or SystemExit into a
// TypeError.  Here an error that is not an Exception (KeyboardInterrupt,
// SystemExit, GeneratorExit) comes out unchanged, as from CPython's own
// types; an Exception refuses the argument, as before.  Each call that may
// run Python code goes through calling_python (python_calls.hpp).
//
// The casters of double, int32_t, uint64_t and Py_ssize_t are specialized
// here: include this header before anything that converts one of them
// (the specialization must come first).
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <type_traits>

#include "python_calls.hpp"

namespace vantor::binding {

namespace py = pybind11;

// Clears the error of a failed conversion; throws it on instead when it is
// not an Exception.  Call with an error set.
inline void clear_refusal() {
    if (!PyErr_ExceptionMatches(PyExc_Exception)) {
        throw py::error_already_set();
    }
    PyErr_Clear();
}

template <typename T>
class NumberCaster {
    // The type pybind11 reads the number as.
    using Signed = std::conditional_t<sizeof(T) <= sizeof(long), long, long long>;
    using Wide = std::conditional_t<std::is_floating_point_v<T>, double,
                                    std::conditional_t<std::is_signed_v<T>, Signed, std::make_unsigned_t<Signed>>>;

public:
    bool load(py::handle src, bool convert) {
        if (!src) {
            return false;
        }
        PyObject *const source = src.ptr();
        Wide read;
        if constexpr (std::is_floating_point_v<T>) {
            if (!convert && !PyFloat_Check(source)) {
                return false;
            }
            read = calling_python([source] { return PyFloat_AsDouble(source); });
        } else {
            if (PyFloat_Check(source) || (!convert && !PyLong_Check(source) && !index_check(source))) {
                return false;
            }
            py::handle number = source;
#ifdef PYPY_VERSION
            // PyPy's PyLong_* do not call __index__.
            py::object index;
            if (!PyLong_Check(source)) {
                index = py::reinterpret_steal<py::object>(calling_python([source] { return PyNumber_Index(source); }));
                if (!index) {
                    clear_refusal();
                    if (!convert) {
                        return false;
                    }
                } else {
                    number = index;
                }
            }
#endif
            PyObject *const read_from = number.ptr();
            if constexpr (std::is_signed_v<T>) {
                read = calling_python([read_from]() -> Wide {
                    return sizeof(T) <= sizeof(long) ? PyLong_AsLong(read_from) : PyLong_AsLongLong(read_from);
                });
            } else {
                read = calling_python([read_from] { return py::detail::as_unsigned<Wide>(read_from); });
            }
        }
        const bool failed = read == static_cast<Wide>(-1) && PyErr_Occurred() != nullptr;
        if (failed || (sizeof(Wide) != sizeof(T) && read != static_cast<Wide>(static_cast<T>(read)))) {
            if (failed) {
                clear_refusal();
            }
            if (failed && convert && PyNumber_Check(source) != 0) {
                const auto converted = py::reinterpret_steal<py::object>(calling_python(
                    [source] { return std::is_floating_point_v<T> ? PyNumber_Float(source) : PyNumber_Long(source); }));
                if (!converted) {
                    clear_refusal();
                }
                return load(converted, false);
            }
            return false;
        }
        value = static_cast<T>(read);
        return true;
    }

    static py::handle cast(T source, py::return_value_policy, py::handle) {
        if constexpr (std::is_floating_point_v<T>) {
            return PyFloat_FromDouble(static_cast<double>(source));
        } else if constexpr (std::is_signed_v<T>) {
            return PyLong_FromLongLong(static_cast<long long>(source));
        } else {
            return PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(source));
        }
    }

    PYBIND11_TYPE_CASTER(T, py::detail::const_name<std::is_integral<T>::value>("int", "float"));

private:
    static bool index_check(PyObject *object) {
#ifdef PYPY_VERSION
        // PyPy's PyIndex_Check calls __index__: whether it has one.
        return py::hasattr(object, "__index__");
#else
        return PyIndex_Check(object) != 0;
#endif
    }
};

}  // namespace vantor::binding

namespace pybind11::detail {

template <>
class type_caster<double> : public vantor::binding::NumberCaster<double> {};
template <>
class type_caster<std::int32_t> : public vantor::binding::NumberCaster<std::int32_t> {};
template <>
class type_caster<std::uint64_t> : public vantor::binding::NumberCaster<std::uint64_t> {};
template <>
class type_caster<Py_ssize_t> : public vantor::binding::NumberCaster<Py_ssize_t> {};

}  // namespace pybind11::detail
