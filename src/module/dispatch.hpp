// The entry point of a method or function: its quick path first, then
// pybind11's overloads, whose TypeError the entry may refine or amend; and
// the slot adapters onto a method.
#pragma once

#include <pybind11/pybind11.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "errors.hpp"
#include "exception_translation.hpp"

namespace vantor::binding {

namespace py = pybind11;

// What a quick path answers to hand the call to the overloads.
inline char not_mine_tag;
inline PyObject *const not_mine = reinterpret_cast<PyObject *>(&not_mine_tag);

using QuickFunction = PyObject *(*)(PyObject *self, PyObject *const *args, Py_ssize_t nargs);

// Calls `overloads` with self in front of the arguments (vectorcall form).
// Not noexcept: the overloads run Python code (converting an argument,
// iterating an input), through which a forced unwind passes (guarded()).
// Kept out of the entry points (noinline, cold), whose quick paths are the
// per-element calls: inlined, it gave each entry point a larger frame and
// its quick path taken jumps, 12 % on insert(len, x).
__attribute__((noinline, cold)) inline PyObject *call_overloads(PyObject *overloads, PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                                PyObject *kwnames) {
    const Py_ssize_t total = nargs + (kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0);
    PyObject *small[8];
    PyObject **stack = small;
    if (total + 1 > static_cast<Py_ssize_t>(std::size(small))) {
        stack = PyMem_New(PyObject *, static_cast<std::size_t>(total) + 1);
        if (stack == nullptr) {
            return PyErr_NoMemory();
        }
    }
    stack[0] = self;
    std::copy(args, args + total, stack + 1);
    PyObject *const result = PyObject_Vectorcall(overloads, stack, static_cast<std::size_t>(nargs) + 1, kwnames);
    if (stack != small) {
        PyMem_Free(stack);
    }
    return result;
}

// What a method adds to the TypeError of its overloads, given the
// positional arguments: "" for nothing.
using NoteFunction = std::string (*)(PyObject *const *args, Py_ssize_t nargs);

// Whether the Python code that a note or refine ran raised what is not an
// Exception (KeyboardInterrupt, SystemExit): that error then stands in
// place of the TypeError set aside, which is dropped.
inline bool interrupted(PyObject *type, PyObject *value, PyObject *traceback) {
    if (PyErr_Occurred() == nullptr || PyErr_ExceptionMatches(PyExc_Exception)) {
        return false;
    }
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    return true;
}

// Adds what `note` says of the arguments to the message of the pending
// TypeError.  The error is set aside while the note is made.
// Not noexcept: a note may run Python code (a value's __index__ or
// __repr__), through which a forced unwind passes (see guarded()).
inline void amend_type_error(NoteFunction note, PyObject *const *args, Py_ssize_t nargs) {
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    const std::string text = guarded(std::string(), [&] { return note(args, nargs); });
    if (interrupted(type, value, traceback)) {
        return;
    }
    PyErr_Clear();
    PyErr_NormalizeException(&type, &value, &traceback);
    PyObject *const message = text.empty() || value == nullptr ? nullptr : PyObject_Str(value);
    if (message == nullptr) {
        PyErr_Clear();
        PyErr_Restore(type, value, traceback);
        return;
    }
    PyErr_Format(PyExc_TypeError, "%U%s", message, text.c_str());
    Py_DECREF(message);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
}

// What a method may put in place of the TypeError of its overloads, given
// the positional arguments: it throws the ConversionFailure that says which
// argument could not be converted, or returns when it has none to say.
using RefineFunction = void (*)(PyObject *const *args, Py_ssize_t nargs);

// Puts the ConversionError that `refine` throws in place of the pending
// TypeError; the TypeError stands when it throws nothing, or anything else
// that is an Exception.
// Not noexcept, as amend_type_error.
inline void refine_type_error(RefineFunction refine, PyObject *const *args, Py_ssize_t nargs) {
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    const bool refined = guarded(true, [&] { return refine(args, nargs), false; }) &&
                         conversion_error != nullptr && PyErr_ExceptionMatches(conversion_error);
    if (!refined && interrupted(type, value, traceback)) {
        return;
    }
    if (!refined) {
        PyErr_Clear();
        PyErr_Restore(type, value, traceback);
        return;
    }
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
}

// The entry point's one route: the quick path's answer, for a call
// without keywords, unless it is `not_mine`; else the overloads' answer
// (`slow()`), whose TypeError for a positional call `refine` may replace
// and `note` amend (each when not null).  Not noexcept: a forced unwind
// passes (see guarded()).
template <typename Quick, typename Slow>
PyObject *dispatch(Quick quick, Slow slow, RefineFunction refine, NoteFunction note, PyObject *const *args,
                   Py_ssize_t nargs, PyObject *kwnames) {
    if (kwnames == nullptr) {
        PyObject *const answer = guarded<PyObject *>(nullptr, quick);
        if (answer != not_mine) {
            return answer;
        }
    }
    PyObject *const result = slow();
    if (result == nullptr && refine != nullptr && kwnames == nullptr && PyErr_Occurred() == PyExc_TypeError) {
        refine_type_error(refine, args, nargs);
    }
    if (result == nullptr && note != nullptr && PyErr_Occurred() == PyExc_TypeError) {
        amend_type_error(note, args, nargs);
    }
    return result;
}

// The entry point of the method whose quick path is `Quick`
// (METH_FASTCALL | METH_KEYWORDS), and its overloads.
template <QuickFunction Quick>
struct Dispatch {
    static inline PyObject *overloads = nullptr;
    static inline NoteFunction note = nullptr;
    static inline RefineFunction refine = nullptr;
    // Whether keywords are ignored for `self` (null: never), as
    // list.__init__ ignores them for a class with a __new__ of its own.
    static inline bool (*ignores_keywords)(PyObject *self) = nullptr;

    static PyObject *call(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
        if (kwnames != nullptr && ignores_keywords != nullptr && ignores_keywords(self)) {
            kwnames = nullptr;
        }
        return dispatch([&] { return Quick(self, args, nargs); },
                        [&] { return call_overloads(overloads, self, args, nargs, kwnames); }, refine, note, args,
                        nargs, kwnames);
    }
};

// Slot adapters onto a method: the slot answers what the method answers.
template <QuickFunction Quick>
PyObject *unary_slot(PyObject *self) {
    return Dispatch<Quick>::call(self, nullptr, 0, nullptr);
}
template <QuickFunction Quick>
PyObject *binary_slot(PyObject *self, PyObject *arg) {
    return Dispatch<Quick>::call(self, &arg, 1, nullptr);
}
// A result that stands for success; null stands for an error.
inline int status_of(PyObject *result) {
    if (result == nullptr) {
        return -1;
    }
    Py_DECREF(result);
    return 0;
}

}  // namespace vantor::binding
