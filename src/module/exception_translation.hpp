// How a C++ exception becomes the Python error it stands for, at every
// entry point of the module (methods, slots, functions) and inside
// pybind11's overloads; and the one unwind that passes through.
#pragma once

#include <pybind11/pybind11.h>

#include <csignal>
#include <cstdint>
#include <cxxabi.h>
#include <pthread.h>
#include <unistd.h>
#include <new>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "elements.hpp"
#include "errors.hpp"
#include "list_ops.hpp"

#include "python_calls.hpp"

namespace vantor::binding {

namespace py = pybind11;

// The class of the vectors whose resize was refused, for its message.
inline const char *refusing_class(const list::ResizeRefused &error) {
    if (*error.element == typeid(double)) {
        return ElementTraits<double>::class_name;
    }
    if (*error.element == typeid(std::int32_t)) {
        return ElementTraits<std::int32_t>::class_name;
    }
    if (*error.element == typeid(std::uint64_t)) {
        return ElementTraits<std::uint64_t>::class_name;
    }
    return "the vector";
}

// Sets the Python error that the C++ exception being handled stands for.
// Call only inside a catch block.  A thread's forced unwind (below) is not
// an error: it goes on.
VANTOR_FORCED_UNWIND_HANDLER inline void set_error_from_current_exception() {
    try {
        throw;
    }
    VANTOR_LET_FORCED_UNWIND_GO_ON
    catch (py::error_already_set &error) {
        error.restore();
    } catch (const py::builtin_exception &error) {
        error.set_error();
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
    } catch (const std::length_error &) {  // more elements than a vector can hold
        PyErr_NoMemory();
    } catch (const ConversionFailure &failure) {
        set_conversion_error(failure);
    } catch (const list::ResizeRefused &error) {
        try {
            PyErr_SetString(PyExc_BufferError, error.message(refusing_class(error)).c_str());
        } catch (const std::bad_alloc &) {  // no memory for the longer text
            PyErr_SetString(PyExc_BufferError, error.what());
        }
    } catch (const std::out_of_range &error) {
        PyErr_SetString(PyExc_IndexError, error.what());
    } catch (const std::invalid_argument &error) {
        PyErr_SetString(PyExc_ValueError, error.what());
    } catch (const std::exception &error) {
        PyErr_SetString(PyExc_RuntimeError, error.what());
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "unknown C++ exception");
    }
}

// Runs `body`; a C++ exception becomes the Python error it stands for, and
// `on_error` the result.
//
// One unwind passes through: the forced unwind with which the interpreter
// ends a thread that takes its lock back while it exits (pthread_exit, up
// to CPython 3.13), as a daemon thread does that returns from a multiply
// then.  That thread has no thread state: no Python error may be set and
// no reference dropped on its way out, and it must reach the thread's
// start, so neither this function nor any entry point above it is
// noexcept (a noexcept frame would end the process on the way).
//
// The forced unwind has no exception object: UndefinedBehaviorSanitizer's
// null check would report the (unused) reference its handler binds.
template <typename Result, typename Body>
VANTOR_FORCED_UNWIND_HANDLER Result guarded(Result on_error, Body &&body) {
    try {
        return VANTOR_SANITIZED_CALL(body);
    }
    VANTOR_LET_FORCED_UNWIND_GO_ON
    catch (VANTOR_ANY_EXCEPTION) {
        set_error_from_current_exception();
        return on_error;
    }
}

// The same translation for exceptions thrown inside pybind11's overloads.
// pybind11 hands a translator no exception (a null pointer) for an unwind
// that is not a C++ exception: with libc++abi, the forced unwind above.
inline void register_exception_translation() {
    py::register_local_exception_translator([](std::exception_ptr exception) {
        if (exception) {
            try {
                std::rethrow_exception(exception);
            } catch (...) {
                set_error_from_current_exception();
            }
            return;
        }
#if !defined(__GLIBCXX__) && !defined(PYPY_VERSION)
        if (abi::__cxa_current_exception_type() == nullptr && interpreter_finalizing()) {
            wait_for_the_exit();
        }
#endif
    });
}

}  // namespace vantor::binding
