// The module's functions as built-in functions of the module itself: their
// __self__ is the module, so that pickle saves them by reference, as it
// saves the interpreter's own built-ins (pickle.loads(pickle.dumps(f)) is f,
// by every protocol), and pools and Dask take them as they are.
//
// Each is pybind11's registration, which generates its doc text and
// converts every call the quick path declines (keywords, objects with
// __index__ or __float__, wrong arguments, with pybind11's errors), behind
// a quick path for the common calls.
//
//   m.def("hello", ...);  own_function<&hello_quick>(m, "hello");
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <exception>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "elements.hpp"
#include "list_ops.hpp"
#include "dispatch.hpp"
#include "multiply_pins.hpp"
#include "never_destroyed.hpp"
#include "vantor.hpp"
#include "vector_type.hpp"

namespace vantor::binding {

// A function's quick path: a new reference, null with a Python error set,
// or `not_mine`.
using FunctionQuick = PyObject *(*)(PyObject *const *args, Py_ssize_t nargs);

// How a function hands pybind11's function the calls its quick path
// declines; by default, as they came.
using FunctionSlow = PyObject *(*)(PyObject *overloads, PyObject *const *args, Py_ssize_t nargs,
                                   PyObject *kwnames);

inline PyObject *call_as_it_came(PyObject *overloads, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
    return PyObject_Vectorcall(overloads, args, static_cast<std::size_t>(nargs), kwnames);
}

template <FunctionQuick Quick, FunctionSlow Slow = call_as_it_came>
struct FunctionEntry {
    static inline PyObject *overloads = nullptr;  // pybind11's function
    static inline std::string &doc = never_destroyed<std::string>();  // the definition's
    static inline PyMethodDef definition{};
    static inline NoteFunction note = nullptr;  // added to pybind11's TypeError

    static PyObject *call(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
        return dispatch([&] { return Quick(args, nargs); }, [&] { return Slow(overloads, args, nargs, kwnames); },
                        nullptr, note, args, nargs, kwnames);
    }
};

// Replaces module.<name>, which pybind11 has just registered, by a built-in
// function of the module with the same name and doc text, whose quick path
// is `Quick` and which hands every other call to pybind11's function; its
// TypeError gets what `note` says of the positional arguments appended.
template <FunctionQuick Quick, FunctionSlow Slow = call_as_it_came>
void own_function(py::module_ &module, const char *name, NoteFunction note = nullptr) {
    using Entry = FunctionEntry<Quick, Slow>;
    Entry::note = note;
    const py::object registered = module.attr(name);
    const char *const generated = reinterpret_cast<PyCFunctionObject *>(registered.ptr())->m_ml->ml_doc;
    Entry::doc = generated != nullptr ? generated : "";
    Entry::definition = {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&Entry::call)),
                         METH_FASTCALL | METH_KEYWORDS, Entry::doc.c_str()};
    auto function = py::reinterpret_steal<py::object>(
        PyCFunction_NewEx(&Entry::definition, module.ptr(), module.attr("__name__").ptr()));
    if (!function) {
        throw py::error_already_set();
    }
    Py_XDECREF(Entry::overloads);
    Entry::overloads = registered.inc_ref().ptr();
    module.attr(name) = function;
}

// A vector this large or larger is multiplied with the interpreter lock let
// go: other Python threads run meanwhile.  Below, letting it go and taking
// it back would cost more than it frees.
inline constexpr std::size_t release_lock_bytes = std::size_t{64} << 10;

// `vector` times `scalar`, a new vector of the same class.  While the lock
// is let go, an export of our own keeps the vector's length: no thread can
// resize or free its elements; others may read them, multiply them or take
// buffers of them.  A child forked meanwhile does not keep that export
// (multiply_pins.hpp).
template <typename T>
py::object multiply(PyObject *vector, T scalar) {
    list::Storage<T> &storage = VectorType<T>::storage(vector);
    if (storage.items.size() * sizeof(T) < release_lock_bytes) {
        return VectorType<T>::wrap(scale_vector(storage.items, scalar));
    }
    Vector<T> result;
    std::exception_ptr failure;
    ExportPin pin(storage.exports, list::Storage<T>::multiply_export);
    Py_BEGIN_ALLOW_THREADS
    try {
        result = scale_vector(storage.items, scalar);
    } catch (...) {
        failure = std::current_exception();
    }
    // At exit, CPython up to 3.13 ends the thread here, by a forced unwind
    // (see guarded()): nothing below runs, and nothing on the way out
    // touches Python.
    Py_END_ALLOW_THREADS
    pin.drop();
    if (failure) {
        std::rethrow_exception(failure);
    }
    return VectorType<T>::wrap(std::move(result));
}

// multiply_by_scalar_*(vec, scalar): a vector of the class and a plain scalar.
template <typename T>
PyObject *multiply_quick(PyObject *const *args, Py_ssize_t nargs) {
    T scalar{};
    if (nargs != 2 || !VectorType<T>::is_instance(args[0]) || !ElementTraits<T>::from_plain(args[1], scalar)) {
        return not_mine;
    }
    return multiply(args[0], scalar).release().ptr();
}

// What multiply_by_scalar_*(vec, scalar) adds to pybind11's TypeError, a
// line each: for a list, tuple or array given as vec, how to make the
// vector; for a number out of range (or a float for an int) as scalar, what
// the scalar may be.
template <typename T>
std::string multiply_note(PyObject *const *args, Py_ssize_t nargs) {
    using Traits = ElementTraits<T>;
    std::string text;
    PyObject *const vec = nargs >= 1 ? args[0] : nullptr;
    const bool some_vector = vec != nullptr && (VectorType<double>::is_instance(vec) ||
                                                VectorType<std::int32_t>::is_instance(vec) ||
                                                VectorType<std::uint64_t>::is_instance(vec));
    if (vec != nullptr && !some_vector && (PyList_Check(vec) || PyTuple_Check(vec) || PyObject_CheckBuffer(vec))) {
        text += std::string("\nvec is a ") + Py_TYPE(vec)->tp_name + ", not a " + Traits::class_name +
                ": wrap it: " + Traits::qualified_name + "(values)";
    }
    PyObject *const scalar = nargs >= 2 ? args[1] : nullptr;
    if (scalar != nullptr && !converts<T>(scalar)) {
        if (out_of_range<T>(scalar)) {
            text += "\nscalar " + shown_value(scalar) + " is out of range for " + Traits::cpp_name +
                    ": it must be one of the " + Traits::range;
        } else if (PyFloat_Check(scalar) && std::is_integral_v<T>) {
            text += "\nscalar " + shown_value(scalar) + " is a float: " + Traits::cpp_name +
                    " takes an int, one of the " + Traits::range;
        }
    }
    return text;
}

// The calls the quick path declines (keywords, scalars with __index__ or
// __float__, wrong arguments) go to pybind11's function, which converts
// them, or raises its TypeError, and leaves what it converted here.  The
// multiply runs once pybind11's call has returned: never inside it, whose
// objects (a copy of the keywords) a thread ended at exit would otherwise
// drop on its way out, with no thread state.
template <typename T>
struct ConvertedArguments {
    PyObject *vector = nullptr;  // borrowed from the call
    T scalar{};

    // Where the call under way on this thread wants them.
    static inline thread_local ConvertedArguments *wanted = nullptr;
};

// What pybind11 registers, which gives the signature its types: it only
// converts.
template <typename T>
VectorResult<T> multiply_converted(VectorInstance<T> vec, T scalar) {
    ConvertedArguments<T> *const wanted = ConvertedArguments<T>::wanted;
    if (wanted == nullptr) {
        throw std::logic_error("a multiply's converter was called on its own");
    }
    wanted->vector = vec.object;
    wanted->scalar = scalar;
    return {py::none()};
}

template <typename T>
PyObject *multiply_converted_call(PyObject *overloads, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
    ConvertedArguments<T> converted;
    ConvertedArguments<T> *const outer = std::exchange(ConvertedArguments<T>::wanted, &converted);
    PyObject *const answer = PyObject_Vectorcall(overloads, args, static_cast<std::size_t>(nargs), kwnames);
    ConvertedArguments<T>::wanted = outer;
    if (answer == nullptr) {
        return nullptr;
    }
    Py_DECREF(answer);
    if (converted.vector == nullptr) {
        PyErr_SetString(PyExc_SystemError, "a multiply's arguments were not converted");
        return nullptr;
    }
    return guarded<PyObject *>(nullptr, [&] { return multiply(converted.vector, converted.scalar).release().ptr(); });
}

inline PyObject *hello_quick(PyObject *const *args, Py_ssize_t nargs) {
    if (nargs != 1 || !PyUnicode_Check(args[0])) {
        return not_mine;
    }
    Py_ssize_t size = 0;
    const char *const name = PyUnicode_AsUTF8AndSize(args[0], &size);
    if (name == nullptr) {  // a lone surrogate: pybind11 refuses it as it refuses any other argument
        PyErr_Clear();
        return not_mine;
    }
    const std::string greeting = greet(std::string(name, static_cast<std::size_t>(size)));
    return PyUnicode_DecodeUTF8(greeting.data(), static_cast<Py_ssize_t>(greeting.size()), nullptr);
}

inline PyObject *version_quick(PyObject *const *, Py_ssize_t nargs) {
    if (nargs != 0) {
        return not_mine;
    }
    const std::string text = version_text();
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
}

}  // namespace vantor::binding
