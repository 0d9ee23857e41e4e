// The module's own exception classes, raised where a value cannot become an
// element:
//   ConversionError(RuntimeError, TypeError): a value of a type no element
//       can hold (1.5 for an int vector, "x", None).  It is a RuntimeError,
//       as the constructor has always raised for an item it cannot convert,
//       and a TypeError, as a list-like type raises for a value of the
//       wrong type.
//   ConversionOverflowError(ConversionError, OverflowError): an int (or an
//       object with __index__) outside the element type's range, where
//       array.array raises OverflowError.
// So `except (TypeError, ValueError, OverflowError)` catches every bad
// value, and `except RuntimeError` what it caught before.
//
// C++ code throws ConversionFailure; the exception translation of
// exception_translation.hpp raises the class it names.
#pragma once

#include <pybind11/pybind11.h>

#include <stdexcept>
#include <string>

namespace vantor::binding {

namespace py = pybind11;

inline PyObject *conversion_error = nullptr;
inline PyObject *conversion_overflow_error = nullptr;

struct ConversionFailure : std::runtime_error {
    ConversionFailure(const std::string &message, bool overflow) : std::runtime_error(message), overflow(overflow) {}
    bool overflow;  // the value is a number out of range: ConversionOverflowError
};

// Sets the Python error that `failure` stands for.
inline void set_conversion_error(const ConversionFailure &failure) noexcept {
    PyObject *const type = failure.overflow ? conversion_overflow_error : conversion_error;
    PyErr_SetString(type != nullptr ? type : PyExc_RuntimeError, failure.what());
}

// Makes both classes and adds them to `module`; once per process.
inline void create_error_classes(py::module_ &module) {
    if (conversion_error == nullptr) {
        const py::tuple conversion_bases = py::make_tuple(py::handle(PyExc_RuntimeError), py::handle(PyExc_TypeError));
        conversion_error = PyErr_NewExceptionWithDoc(
            "vantor_pybind.ConversionError",
            "A value that no element of the vector can hold: of another type, or (ConversionOverflowError) out of "
            "the element type's range.\n\nA RuntimeError and a TypeError.",
            conversion_bases.ptr(), nullptr);
        if (conversion_error == nullptr) {
            throw py::error_already_set();
        }
        const py::tuple overflow_bases =
            py::make_tuple(py::handle(conversion_error), py::handle(PyExc_OverflowError));
        conversion_overflow_error = PyErr_NewExceptionWithDoc(
            "vantor_pybind.ConversionOverflowError",
            "A number outside the range of the vector's element type.\n\nA ConversionError (so a RuntimeError and a "
            "TypeError) and an OverflowError, as array.array raises for it.",
            overflow_bases.ptr(), nullptr);
        if (conversion_overflow_error == nullptr) {
            throw py::error_already_set();
        }
    }
    module.add_object("ConversionError", conversion_error);
    module.add_object("ConversionOverflowError", conversion_overflow_error);
}

}  // namespace vantor::binding
