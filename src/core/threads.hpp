// How many threads the library's large operations may use.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace vantor {

// Where the thread limit came from, first that applies:
//   set_by_call       set_thread_limit(n) with n > 0;
//   vantor_variable   VANTOR_NUM_THREADS, a positive integer: used as it is
//                     (above the CPUs available too), up to max_thread_limit;
//   omp_variable      OMP_NUM_THREADS, the convention of OpenMP, OpenBLAS,
//                     MKL and numexpr, which Dask's worker processes and
//                     other process pools set to 1: its first positive
//                     integer, but never more than the CPUs available;
//   available_cpus    the CPUs this process may run on: its affinity mask,
//                     and the CPU quota of its cgroup (v2 cpu.max, v1
//                     cpu.cfs_quota_us / cpu.cfs_period_us), rounded up.
// A variable whose value is not a positive integer (empty, 0, negative,
// text, out of range) is ignored, as if unset: the next source applies.  A
// VANTOR_NUM_THREADS so ignored (not blank) is reported once, on stderr, as
// the BLAS libraries report their own variables.
enum class ThreadLimitSource { set_by_call, vantor_variable, omp_variable, available_cpus };

struct ThreadLimit {
    std::size_t count;  // 1 to max_thread_limit; 1 turns threading off
    ThreadLimitSource source;
};

constexpr std::size_t max_thread_limit = 256;

// The limit in force.  Resolved on first use and kept: later changes of the
// environment or of the affinity are not seen until set_thread_limit(0).
// Safe to call from any thread.
ThreadLimit thread_limit() noexcept;

// n > 0: at most n threads (capped at max_thread_limit) from now on, in this
// process and in children forked later.  0: resolve again from the
// environment and the CPUs available.  Safe to call from any thread; a call
// under way keeps the count it started with.
void set_thread_limit(std::size_t n) noexcept;

// The operations use several threads only for inputs of at least twice
// parallel_min_bytes, and give each thread at least that many bytes of
// input.  Starting and joining a thread costs about 8 us here, but below
// a few MiB the loop runs from the caller's own 2 MiB L2 cache and a
// second core gains little: on this project's 2-core machine two threads
// pay from 3 MiB of doubles with both cores free, from 4 to 8 MiB when
// another job shares the second core; from 8 MiB on they take 0.55 to 0.7
// of one thread's time either way.  Threads from 6 MiB took a Python loop
// over 1,000,000 doubles from 0.9 to 0.75 of NumPy's time with a core free,
// but to 1.1 to 1.6 of it when the second CPU was busy (docs/performance.md).
constexpr std::size_t parallel_min_bytes = std::size_t{4} << 20;

// The number of threads, the caller's included, that an operation over
// `input_bytes` bytes of input uses under the current limit.
std::size_t threads_for(std::size_t input_bytes) noexcept;

// Threads that calls running at the same time in other threads of the
// process may start, all together: thread_limit().count - 1 at most, so that
// several threads multiplying at once (as under a thread pool) share the
// CPUs rather than each taking them all.  reserve_helper_threads takes up to
// `wanted` of what is free and returns how many it took; give them back with
// release_helper_threads.  A forked child starts with none taken.
std::size_t reserve_helper_threads(std::size_t wanted) noexcept;
void release_helper_threads(std::size_t taken) noexcept;

namespace detail {

// The positive integer at the start of `text`, after blanks, ending at its
// end, at a blank or at a ',' (OMP_NUM_THREADS may list one count per
// nesting level; the first is the outermost), clamped to max_thread_limit;
// nullopt for anything else.  nullptr (unset) gives nullopt.
std::optional<std::size_t> parse_thread_count(const char *text) noexcept;

// The number of CPUs in this process's affinity mask; nullopt if unknown.
std::optional<std::size_t> affinity_cpu_count() noexcept;

// The CPU quota of this process's cgroups, in CPUs rounded up, the least
// over the cgroup and its ancestors, for cgroup v2 (cpu.max) and v1
// (cpu.cfs_quota_us, cpu.cfs_period_us); nullopt when none is set or none
// can be read.  Every path it reads is prefixed by `root` ("" for the real
// files: /proc/self/cgroup, /proc/self/mountinfo and the cgroup files).
std::optional<std::size_t> cgroup_cpu_limit(const std::string &root = "") noexcept;

// The CPUs this process may use: the least of the affinity count and the
// cgroup quota, at least 1.
std::size_t available_cpus() noexcept;

// The limit from these sources, as thread_limit() resolves it.
ThreadLimit resolve_thread_limit(const char *vantor_variable, const char *omp_variable,
                                 std::size_t available) noexcept;

// What thread_limit() writes to stderr, once per process, when it resolves
// the limit with VANTOR_NUM_THREADS set to `vantor_variable`, which is not a
// positive integer, and so ignored: the variable, its value and the limit
// `used` instead, with where that came from.  "" when there is nothing to
// say: the variable is unset, blank, or a positive integer.
std::string ignored_variable_warning(const char *vantor_variable, ThreadLimit used);

}  // namespace detail
}  // namespace vantor
