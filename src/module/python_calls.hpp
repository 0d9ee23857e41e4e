// Where the module calls Python code, and what happens to a thread that
// the interpreter ends there.
//
// Up to CPython 3.13, a daemon thread that takes the interpreter lock back
// while the interpreter exits is ended with pthread_exit: a forced unwind
// from inside the Python code it runs, through every C++ frame above it.
// A frame that owns a Python reference would drop it on the way out, with
// no thread state (a crash when it was the last one: a generator's
// iterator, a new copy), and a noexcept frame would end the process.  So
// each call that may run Python code (an argument's __iter__, __next__,
// __index__, __float__, __eq__, __len__, __repr__, an item's __del__)
// goes through calling_python(), whose frame is the first above the
// interpreter's: it catches the forced unwind there, before any frame that
// owns a reference, and parks the thread until the process ends, as
// CPython 3.14 parks such a thread itself.  What it runs owns no reference
// while Python code runs.
//
//   PyObject *const item = calling_python([&] { return PyIter_Next(iterator); });
#pragma once

#include <pybind11/pybind11.h>

#include <csignal>
#include <cxxabi.h>
#include <pthread.h>
#include <unistd.h>

#include <utility>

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

#ifndef PYPY_VERSION
inline bool interpreter_finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing() != 0;
#else
    return _Py_IsFinalizing() != 0;
#endif
}
#endif

// The thread waits, with every signal blocked (signals sent to the process
// go to its other threads), for the process to exit.
[[noreturn]] inline void wait_for_the_exit() {
    sigset_t every_signal;
    sigfillset(&every_signal);
    pthread_sigmask(SIG_BLOCK, &every_signal, nullptr);
    for (;;) {
        pause();
    }
}

// Runs `call`, which calls Python code and owns no Python reference; a
// forced unwind that starts in that code, while the interpreter finalizes,
// parks the thread here (libstdc++ names the forced unwind; libc++abi, the
// release wheels' library, sees it as a foreign exception, with no C++
// type).  Any other exception, and a forced unwind at any other time,
// goes on.  On PyPy, which never ends a thread so, it only runs `call`.
template <typename Call>
VANTOR_FORCED_UNWIND_HANDLER decltype(auto) calling_python(Call &&call) {
#ifdef PYPY_VERSION
    return call();
#elif defined(__GLIBCXX__)
    try {
        return VANTOR_SANITIZED_CALL(call);
    } catch (abi::__forced_unwind &) {
        if (interpreter_finalizing()) {
            wait_for_the_exit();
        }
        throw;
    }
#else
    try {
        return VANTOR_SANITIZED_CALL(call);
    } catch (...) {
        if (abi::__cxa_current_exception_type() == nullptr) {
            wait_for_the_exit();  // a forced unwind, which libc++abi cannot take up again
        }
        throw;
    }
#endif
}

// A reference the frame owns: dropped at its end, through calling_python
// (the last reference to an object may run its __del__).
class OwnedReference {
public:
    explicit OwnedReference(PyObject *object) : object_(object) {}
    ~OwnedReference() {
        if (object_ != nullptr) {
            calling_python([this] { Py_DECREF(object_); });
        }
    }
    OwnedReference(OwnedReference &&other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    OwnedReference(const OwnedReference &) = delete;
    OwnedReference &operator=(const OwnedReference &) = delete;
    OwnedReference &operator=(OwnedReference &&) = delete;
    PyObject *get() const { return object_; }
    bool is_none() const { return object_ == Py_None; }
    // The reference, no longer the frame's.
    PyObject *release() { return std::exchange(object_, nullptr); }

private:
    PyObject *object_;
};

// The new reference that `call` returns (a C API call that may run Python
// code, through calling_python), owned; error_already_set for null.
template <typename Call>
OwnedReference owned(Call &&call) {
    PyObject *const object = calling_python(std::forward<Call>(call));
    if (object == nullptr) {
        throw py::error_already_set();
    }
    return OwnedReference(object);
}

// A borrowed reference, owned from here.
inline OwnedReference owned_copy(PyObject *object) {
    Py_INCREF(object);
    return OwnedReference(object);
}

}  // namespace vantor::binding
