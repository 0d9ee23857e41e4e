#include "parallel.hpp"

#include <signal.h>

#include <algorithm>
#include <atomic>

#include "threads.hpp"

namespace vantor {
namespace detail {
namespace {

std::atomic<ThreadStarter> thread_starter{nullptr};

// The loop needs little stack; a small one also leaves room in a capped
// address space (glibc's default is the stack limit, often 8 MiB).
constexpr std::size_t worker_stack_bytes = std::size_t{256} << 10;

struct Job {
    std::atomic<std::size_t> next_piece{0};
    std::size_t count;
    std::size_t piece;
    std::size_t pieces;
    PieceWork work;
    const void *context;
};

void take_pieces(Job &job) noexcept {
    for (;;) {
        // Relaxed: the pieces' elements are handed over by the joins.
        const std::size_t index = job.next_piece.fetch_add(1, std::memory_order_relaxed);
        if (index >= job.pieces) {
            return;
        }
        const std::size_t begin = index * job.piece;
        job.work(job.context, begin, std::min(job.count, begin + job.piece));
    }
}

void *worker_main(void *job) {
    take_pieces(*static_cast<Job *>(job));
    return nullptr;
}

}  // namespace

void set_thread_starter(ThreadStarter starter) noexcept { thread_starter.store(starter); }

std::size_t run_in_pieces(std::size_t count, std::size_t piece, std::size_t threads, PieceWork work,
                          const void *context) noexcept {
    if (count == 0) {
        return 1;
    }
    piece = std::max<std::size_t>(piece, 1);
    Job job;
    job.count = count;
    job.piece = piece;
    job.pieces = count / piece + (count % piece != 0 ? 1 : 0);
    job.work = work;
    job.context = context;
    threads = std::min({threads, job.pieces, max_thread_limit});
    if (threads <= 1) {
        take_pieces(job);
        return 1;
    }

    pthread_t workers[max_thread_limit];
    std::size_t started = 0;
    pthread_attr_t attributes;
    const bool have_attributes = pthread_attr_init(&attributes) == 0;
    if (have_attributes) {
        (void)pthread_attr_setstacksize(&attributes, worker_stack_bytes);  // else the default
    }
    // The new threads inherit a mask that blocks every signal sent to the
    // process, which therefore goes to its own threads as if none had
    // started; but not the signals of a fault in the thread itself, which
    // the kernel would deliver anyway after resetting the process's handler
    // (a sanitizer's or faulthandler's report would be lost).
    sigset_t all_signals;
    sigset_t caller_signals;
    sigfillset(&all_signals);
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) {
        sigdelset(&all_signals, fault);
    }
    const bool masked = pthread_sigmask(SIG_SETMASK, &all_signals, &caller_signals) == 0;
    const ThreadStarter starter = thread_starter.load();
    for (; started < threads - 1; ++started) {
        const int error = (starter != nullptr ? starter : pthread_create)(
            &workers[started], have_attributes ? &attributes : nullptr, worker_main, &job);
        if (error != 0) {
            break;  // the threads started, and this one, share the pieces
        }
    }
    if (masked) {
        (void)pthread_sigmask(SIG_SETMASK, &caller_signals, nullptr);
    }
    if (have_attributes) {
        (void)pthread_attr_destroy(&attributes);
    }
    take_pieces(job);
    for (std::size_t i = 0; i < started; ++i) {
        (void)pthread_join(workers[i], nullptr);
    }
    return started + 1;
}

}  // namespace detail
}  // namespace vantor
