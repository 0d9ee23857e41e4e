// Work split over threads started for one call and joined before it returns.
#pragma once

#include <pthread.h>

#include <cstddef>

namespace vantor {
namespace detail {

// work(context, begin, end) for one piece [begin, end) of the elements.
using PieceWork = void (*)(const void *context, std::size_t begin, std::size_t end) noexcept;

// Calls `work` once for each piece of [0, count): consecutive pieces of
// `piece` elements (the last one shorter), taken in turn by the calling
// thread and by up to `threads` - 1 threads started for this call, so that
// a thread slowed down by other load takes fewer pieces.  Every started
// thread is joined before the return, so none outlives the call (nothing
// is left to a fork, no pool to keep).  The started threads block every
// signal but those of their own faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGTRAP, SIGSYS): signals sent to the process go to its other threads.
//
// A thread that cannot be started (no memory for its stack, a thread limit)
// leaves its pieces to the others: every piece is done exactly once however
// many threads start, and the calling thread alone does them all if none
// does.  Returns the number of threads that took part, the caller's included.
std::size_t run_in_pieces(std::size_t count, std::size_t piece, std::size_t threads, PieceWork work,
                          const void *context) noexcept;

// For tests: the function that starts threads, pthread_create's signature
// (nullptr: pthread_create itself).  Not to be changed while a call runs.
using ThreadStarter = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
void set_thread_starter(ThreadStarter starter) noexcept;

}  // namespace detail
}  // namespace vantor
