// The export pins of multiplies under way with the interpreter lock let go,
// and what a fork does with them.
//
// While a multiply runs without the lock, an export of its own keeps the
// vector's length (list_ops.hpp's export rule).  A process forked meanwhile
// copies that count, but not the thread that would drop it: without help,
// the child could never resize the vector again.  Every such pin is kept in
// one list, and the child's fork handler drops each one it finds there:
// only the forking thread lives on in the child, and it is not multiplying.
//
// A pin is made and dropped with the interpreter lock held.  The list has a
// lock of its own too, taken across fork(), for forks that do not come from
// Python code.
//
//   ExportPin pin(storage.exports, weight);   // exports += weight, listed
//   Py_BEGIN_ALLOW_THREADS ... Py_END_ALLOW_THREADS
//   pin.drop();                               // exports -= weight, unlisted
#pragma once

#include <pthread.h>

#include <cstddef>
#include <mutex>

namespace vantor::binding {

class ExportPin {
public:
    // `weight` is what the pin counts among the exports.
    ExportPin(std::size_t &exports, std::size_t weight) : exports_(&exports), weight_(weight) {
        registered();
        const std::lock_guard<std::mutex> hold(lock());
        *exports_ += weight_;
        next_ = first();
        previous_ = nullptr;
        if (next_ != nullptr) {
            next_->previous_ = this;
        }
        first() = this;
    }

    // Gives the export back.  Call with the interpreter lock held.
    void drop() noexcept {
        const std::lock_guard<std::mutex> hold(lock());
        if (exports_ != nullptr) {
            *exports_ -= weight_;
            unlist();
        }
    }

    // Without drop(), as on a thread ended by the interpreter at exit: the
    // pin leaves the list, which must not point into a stack that is gone,
    // and the count (in a Python object this thread may no longer touch)
    // stays as it is.
    ~ExportPin() {
        const std::lock_guard<std::mutex> hold(lock());
        if (exports_ != nullptr) {
            unlist();
        }
    }

    ExportPin(const ExportPin &) = delete;
    ExportPin &operator=(const ExportPin &) = delete;

private:
    void unlist() noexcept {
        (previous_ != nullptr ? previous_->next_ : first()) = next_;
        if (next_ != nullptr) {
            next_->previous_ = previous_;
        }
        exports_ = nullptr;
    }

    static std::mutex &lock() noexcept {
        static std::mutex mutex;
        return mutex;
    }
    static ExportPin *&first() noexcept {
        static ExportPin *head = nullptr;
        return head;
    }

    static void before_fork() noexcept { lock().lock(); }
    static void after_fork_in_parent() noexcept { lock().unlock(); }
    // The child: the threads that hold these pins are not here.
    static void after_fork_in_child() noexcept {
        for (ExportPin *pin = first(); pin != nullptr; pin = pin->next_) {
            *pin->exports_ -= pin->weight_;
            pin->exports_ = nullptr;
        }
        first() = nullptr;
        lock().unlock();
    }
    static void registered() noexcept {
        static const bool once = pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child) == 0;
        (void)once;
    }

    std::size_t *exports_;
    std::size_t weight_;
    ExportPin *previous_ = nullptr;
    ExportPin *next_ = nullptr;
};

}  // namespace vantor::binding
