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

// A function that catches abi::__forced_unwind to let it go on.  Where the
// sanitizers build, such a function stays out of line, and what it runs
// is called (VANTOR_SANITIZED_CALL): inlined into a caller, its handler
// would get the caller's null check back, and inlined into it, the code
// it runs would lose it.
#if defined(__SANITIZE_ADDRESS__)
#define VANTOR_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTOR_SANITIZED_BUILD 1
#endif
#endif
#ifdef VANTOR_SANITIZED_BUILD
#define VANTOR_FORCED_UNWIND_HANDLER __attribute__((no_sanitize("null"), noinline))
#else
#define VANTOR_FORCED_UNWIND_HANDLER __attribute__((no_sanitize("null")))
#endif
// The handler that lets a forced unwind go on, and the one for every other
// exception after it.  Only libstdc++ names the forced unwind.  libc++abi
// (the release wheels' zig build) has no type for it, runs a catch (...)
// for it (a foreign exception to it) and cannot rethrow it: the process
// would end.  There the catch-all is every std::exception, which every
// exception the module and pybind11 throw is, so that the unwind passes.
#if defined(__GLIBCXX__)
#define VANTOR_LET_FORCED_UNWIND_GO_ON \
    catch (abi::__forced_unwind &) {   \
        throw;                         \
    }
#define VANTOR_ANY_EXCEPTION ...
#else
#define VANTOR_LET_FORCED_UNWIND_GO_ON
#define VANTOR_ANY_EXCEPTION const std::exception &
#endif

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

// What a forced-unwind handler runs, called (see VANTOR_FORCED_UNWIND_HANDLER).
#ifdef VANTOR_SANITIZED_BUILD
template <typename Body>
__attribute__((noinline)) decltype(auto) sanitized_call(Body &body) {
    return body();
}
#define VANTOR_SANITIZED_CALL(body) sanitized_call(body)
#else
#define VANTOR_SANITIZED_CALL(body) body()
#endif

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

// Where a daemon thread's forced unwind at exit cannot go on.  With
// libc++abi, pybind11's catch (...) around an overload's call catches it
// (libstdc++'s is preceded by a handler that rethrows it): a thread that
// the interpreter ends inside Python code that an overload's conversion
// runs (an argument's __index__ or __float__) arrives there, and the
// unwind cannot be taken up again from inside that handler.  Ending the
// handler would end the process ("FATAL: exception not rethrown"), so the
// thread waits, with every signal blocked, for the process to exit, as
// CPython parks such a thread from 3.14 on.  Only while the interpreter
// finalizes, the one time it ends a thread so.
#if !defined(__GLIBCXX__) && !defined(PYPY_VERSION)
inline bool interpreter_finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing() != 0;
#else
    return _Py_IsFinalizing() != 0;
#endif
}

[[noreturn]] inline void wait_for_the_exit() {
    sigset_t every_signal;
    sigfillset(&every_signal);
    pthread_sigmask(SIG_BLOCK, &every_signal, nullptr);
    for (;;) {
        pause();
    }
}
#endif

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
