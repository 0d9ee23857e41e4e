// The multiply on several threads: results, the split into pieces, failing
// thread starts, fork, and how the thread limit is found.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "allocator.hpp"
#include "parallel.hpp"
#include "sanitizers.hpp"
#include "threads.hpp"
#include "vantor.hpp"

namespace {

using vantor::ThreadLimitSource;
using vantor::Vector;

// Restores the process's thread limit and thread starter after a test.
class Threads : public ::testing::Test {
protected:
    // Both settings belong to the whole process. TearDown also runs after a failed ASSERT, so a
    // test that stops early does not pass its refusing starter or its limit on to the next one. A
    // limit of 0 means that it is resolved from the environment again.
    void TearDown() override {
        vantor::detail::set_thread_starter(nullptr);
        vantor::set_thread_limit(0);
    }
};

// Declared ahead because a test of the shared limit forks before the section on fork defines it.
int wait_for(pid_t child);

// The threads alive in this process (/proc/self/task), but the allocator's
// "vantor-release", which comes and goes with the memory kept, on its own
// clock: a multiply's result dropped starts it, an idle second ends it.
int threads_alive() {
    int alive = 0;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        // A thread can end between the listing and the opening of its comm file. The stream is
        // then in a failed state and the thread is not counted.
        alive += comm && name != vantor::trimmer_thread_name ? 1 : 0;
    }
    return alive;
}

// ---------------------------------------------------------------- pieces

struct Tally {
    // The piece size the splits are checked against; all pieces but the last must have exactly
    // this many elements.
    std::size_t piece;
    std::size_t count;
    // One counter per element. At the end 1 is right, 0 means the element was skipped, and 2 that
    // two pieces overlapped.
    std::unique_ptr<std::atomic<int>[]> done;
    std::atomic<bool> misplaced{false};
};

// Runs on several threads at once and may not throw, so it records what it sees in atomics and
// leaves the judging to run_and_check. The const_cast is well defined because the Tally behind the
// pointer is not a const object.
void tally_piece(const void *context, std::size_t begin, std::size_t end) noexcept {
    auto &tally = *static_cast<Tally *>(const_cast<void *>(context));
    // With count 10 and piece 4 the allowed pieces are [0, 4), [4, 8) and [8, 10): each begins at
    // a multiple of the piece size, and the last end is cut to the count. An empty piece is wrong
    // too.
    if (begin % tally.piece != 0 || end != std::min(tally.count, begin + tally.piece) || begin >= end) {
        tally.misplaced = true;
    }
    for (std::size_t i = begin; i < end; ++i) {
        // Relaxed order is enough, because just the sums matter and they are read after
        // run_in_pieces has returned.
        tally.done[i].fetch_add(1, std::memory_order_relaxed);
    }
}

// Runs the pieces and checks that every element was done exactly once, in
// pieces of `piece` elements (`asked` is the piece size given, if other).
std::size_t run_and_check(std::size_t count, std::size_t piece, std::size_t threads, std::size_t asked = 0) {
    // Returns the number of threads that took part, the calling one included, so that tests can
    // compare it with what they asked for.
    Tally tally;
    tally.piece = piece;
    tally.count = count;
    // The empty parentheses set the counters to zero.
    tally.done.reset(new std::atomic<int>[count]());
    const std::size_t used =
        vantor::detail::run_in_pieces(count, asked != 0 ? asked : piece, threads, tally_piece, &tally);
    EXPECT_FALSE(tally.misplaced) << count << " " << piece << " " << threads;
    for (std::size_t i = 0; i < count; ++i) {
        if (tally.done[i].load() != 1) {
            ADD_FAILURE() << "element " << i << " done " << tally.done[i].load() << " times (count " << count
                          << ", piece " << piece << ", threads " << threads << ")";
            // One report is enough; a wrong split would otherwise fail for thousands of elements.
            break;
        }
    }
    return used;
}

TEST_F(Threads, EveryElementIsInExactlyOnePiece) {
    for (const std::size_t piece : {1u, 3u, 64u, 1000u}) {
        // Sizes just below, at and just above one and two pieces. The added (piece == 1) turns a
        // count of 0 into 1, since with nothing to do the result is 1 and not the minimum expected
        // below.
        for (const std::size_t count : {std::size_t{1}, piece - 1 + (piece == 1), piece, piece + 1, 2 * piece - 1,
                                        2 * piece, 10 * piece + 3}) {
            for (const std::size_t threads : {1u, 2u, 3u, 5u, 8u}) {
                // Division rounded up: 65 elements in pieces of 64 give (65 + 63) / 64 = 2 pieces.
                // There are never more threads than pieces, so 8 threads asked for here would come
                // to 2.
                const std::size_t pieces = (count + piece - 1) / piece;
                EXPECT_EQ(run_and_check(count, piece, threads), std::min(threads, pieces))
                    << count << " " << piece << " " << threads;
            }
        }
    }
}

TEST_F(Threads, NothingToDoStartsNoThread) {
    // The context is null, so a call of tally_piece would crash; passing shows that it was not
    // called. The 1 returned is the calling thread.
    EXPECT_EQ(vantor::detail::run_in_pieces(0, 10, 4, tally_piece, nullptr), 1u);
    EXPECT_EQ(run_and_check(5, 1, 4, /* asked */ 0), 4u);
}

// Stands in for pthread_create when the system is out of threads. Like the real function it
// returns the error code instead of setting errno.
int refuse_every_thread(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *) { return EAGAIN; }

// How many more starts are allowed. A test sets it before each run, since the count goes on
// falling below zero.
std::atomic<int> starts_left{0};
int start_a_few_threads(pthread_t *thread, const pthread_attr_t *attributes, void *(*main)(void *), void *arg) {
    // fetch_sub gives the value before the subtraction: with 2 allowed, the calls see 2, 1 and 0,
    // so two threads start and the third is refused, as are later ones.
    if (starts_left.fetch_sub(1) <= 0) {
        return EAGAIN;
    }
    return pthread_create(thread, attributes, main, arg);
}

TEST_F(Threads, ThreadsThatCannotStartLeaveTheirPiecesToTheOthers) {
    vantor::detail::set_thread_starter(refuse_every_thread);
    // 10007 elements in pieces of 100 are 101 pieces, the last one of 7. With no helper started,
    // the calling thread does them all and the result is 1.
    EXPECT_EQ(run_and_check(10007, 100, 4), 1u);
    for (const int allowed : {1, 2}) {
        starts_left = allowed;
        vantor::detail::set_thread_starter(start_a_few_threads);
        // Four threads would need three helpers. Just the allowed ones start, and the calling
        // thread adds one: 2, then 3.
        EXPECT_EQ(run_and_check(10007, 100, 4), static_cast<std::size_t>(allowed) + 1);
    }
}

TEST_F(Threads, AMultiplyWhoseThreadsCannotStartIsStillRight) {
    // A little over three times parallel_min_bytes, enough for three threads at the limit set
    // below, so the multiply does try to start helpers and meets the refusal.
    const std::size_t n = 3 * vantor::parallel_min_bytes / sizeof(double) + 5;
    Vector<double> values(n);
    for (std::size_t i = 0; i < n; ++i) {
        values[i] = static_cast<double>(i) - 7.25;
    }
    vantor::set_thread_limit(3);
    vantor::detail::set_thread_starter(refuse_every_thread);
    const Vector<double> result = vantor::scale_vector(values, 1.5);
    ASSERT_EQ(result.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
        // Exact equality holds because both sides are the same single IEEE multiplication.
        ASSERT_EQ(result[i], values[i] * 1.5) << i;
    }
}

// Records whether the threads started for a call block every signal.
struct SignalCheck {
    // Tells the calling thread, whose own mask is not judged, from the started ones.
    pthread_t caller;
    // Raised once per piece that a started thread runs, so it can be larger than the number of
    // threads.
    std::atomic<int> started_threads_seen{0};
    std::atomic<bool> unblocked_signal{false};
    std::atomic<bool> blocked_fault{false};
};

void check_signals(const void *context, std::size_t, std::size_t) noexcept {
    auto &check = *static_cast<SignalCheck *>(const_cast<void *>(context));
    // The calling thread works on pieces too. Without the wait it could finish all 64 before a
    // helper has run, and nothing would have been checked.
    if (pthread_equal(pthread_self(), check.caller)) {
        // Leave the other pieces to the started threads until one has run.
        for (int wait = 0; wait < 2000 && check.started_threads_seen.load() == 0; ++wait) {
            // One millisecond at a time, 2000 times at most, so a piece waits about two seconds if
            // no helper ever runs.
            usleep(1000);
        }
        return;
    }
    ++check.started_threads_seen;
    sigset_t mask;
    // With a null new set the call changes nothing and just reads the calling thread's mask.
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    // Signals sent to the process as a whole go to any thread that does not block them. Blocked in
    // the helpers, they stay with the application's own threads, where its handlers expect them.
    for (const int signal : {SIGINT, SIGTERM, SIGCHLD, SIGALRM, SIGUSR1, SIGPIPE, SIGQUIT, SIGHUP}) {
        if (!sigismember(&mask, signal)) {
            check.unblocked_signal = true;
        }
    }
    // These are raised by the faulting thread itself. Were they blocked, Linux would end the
    // process without running an installed handler, such as a crash reporter's.
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) {
        if (sigismember(&mask, fault)) {
            check.blocked_fault = true;
        }
    }
}

TEST_F(Threads, StartedThreadsBlockSignalsButTheirFaultsAndTheCallerKeepsItsMask) {
    sigset_t before;
    sigset_t after;
    pthread_sigmask(SIG_SETMASK, nullptr, &before);
    SignalCheck check;
    check.caller = pthread_self();
    // 64 pieces of one element on three threads, so there is plenty left for the two helpers while
    // the caller waits.
    vantor::detail::run_in_pieces(64, 1, 3, check_signals, &check);
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    // Without a started thread the two flags would still be false and the checks below would pass
    // having seen nothing.
    EXPECT_GT(check.started_threads_seen.load(), 0);
    EXPECT_FALSE(check.unblocked_signal);
    EXPECT_FALSE(check.blocked_fault);
    // The caller's mask may be changed for a moment while threads are started, because a new
    // thread inherits it. It is compared signal by signal, since sigset_t has no portable
    // comparison.
    for (int signal = 1; signal < SIGRTMIN; ++signal) {
        EXPECT_EQ(sigismember(&before, signal), sigismember(&after, signal)) << signal;
    }
}

// ------------------------------------------------------- bit-identical results

// Inputs with the edge values of each type, in an order that puts each at
// every offset of a vector register over the sizes tested.
template <typename T>
std::vector<T> edge_values();

template <>
std::vector<double> edge_values<double>() {
    // A quiet NaN with extra bits set, to see whether they come out the same whichever way the
    // work is split. The bits are copied with memcpy because reading an integer through a double
    // pointer is undefined.
    std::uint64_t payload_bits = 0x7ff8000000012345ull;
    double payload_nan;
    std::memcpy(&payload_nan, &payload_bits, sizeof payload_nan);
    // Besides both zeros, infinities and NaNs, the list has values that overflow (1e308 * -2.5 is
    // minus infinity) and subnormals such as 5e-324, which would turn into zero if one thread ran
    // with flushing switched on.
    return {0.0, -0.0, 1.0, -2.5, 1e308, -1e308, 5e-324, -5e-324, 2.2250738585072014e-308,
            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
            std::numeric_limits<double>::quiet_NaN(), payload_nan, 3.141592653589793, 1e-300};
}
template <>
std::vector<std::int32_t> edge_values<std::int32_t>() {
    // Chosen for wrapping: 65536 * 65536 is 2^32 and gives 0, the smallest value times -1 gives
    // itself, and 46341 is the first number whose square exceeds the largest 32-bit signed value.
    return {0, 1, -1, 2, 65536, -65536, std::numeric_limits<std::int32_t>::max(),
            std::numeric_limits<std::int32_t>::min(), 123456789, -987654321, 46341};
}
template <>
std::vector<std::uint64_t> edge_values<std::uint64_t>() {
    // 4294967296 squared is 2^64 and wraps to 0, as does 9223372036854775808 times 2. Values above
    // 2^63 also show a product wrongly computed as signed or through double.
    return {0, 1, 2, 4294967296ull, std::numeric_limits<std::uint64_t>::max(), 9223372036854775808ull,
            12345678901234567ull, 3037000500ull, 18446744073709551557ull};
}

template <typename T>
std::vector<T> edge_scalars() {
    // The same values serve as scalars, so the edge cases meet on both sides of the product.
    return edge_values<T>();
}

template <typename T>
Vector<T> input_of(std::size_t n) {
    const auto edges = edge_values<T>();
    Vector<T> values(n);
    for (std::size_t i = 0; i < n; ++i) {
        // 7 shares no factor with the list sizes 15, 11 and 9, so the steps reach all entries. The
        // i / 13 term moves the pattern on by one every 13 elements: for double, i = 13 gives (91
        // + 1) % 15 = 2 instead of 1, which keeps a value from always landing at the same offset.
        values[i] = edges[(i * 7 + i / 13) % edges.size()];
    }
    return values;
}

// The product of one element as the design defines it, computed alone.
double reference(double value, double scalar) { return scalar * value; }
std::int32_t reference(std::int32_t value, std::int32_t scalar) {
    // Signed overflow is undefined, so the product is taken in unsigned arithmetic, modulo 2^32,
    // and cast back: 65536 * 65536 gives 0.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(scalar) * static_cast<std::uint32_t>(value));
}
std::uint64_t reference(std::uint64_t value, std::uint64_t scalar) { return scalar * value; }

template <typename T>
bool same_bits(const T *a, const T *b, std::size_t n) {
    // Comparing bytes tells 0.0 from -0.0 and lets a NaN equal itself, neither of which == would
    // do. The test for 0 keeps possibly null pointers of empty vectors away from memcmp.
    return n == 0 || std::memcmp(a, b, n * sizeof(T)) == 0;
}

// Bits equal, or both NaN (a NaN's payload depends on the operand order,
// which the compiler chooses for a lone product): against the reference.
bool same_value(double a, double b) {
    // Numbers still have to agree in every bit, so 0.0 and -0.0 count as different.
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}
bool same_value(std::int32_t a, std::int32_t b) { return a == b; }
bool same_value(std::uint64_t a, std::uint64_t b) { return a == b; }

template <typename T>
void expect_identical_for_every_split(std::size_t n) {
    // Works in two steps: the result of one thread in a single piece is checked against the lone
    // products, then every split is compared with that result bit by bit. A failed ASSERT leaves
    // just this helper, so the caller goes on with the next type or size.
    const Vector<T> values = input_of<T>(n);
    for (const T scalar : edge_scalars<T>()) {
        Vector<T> alone(n);
        vantor::detail::multiply_in_pieces(values.data(), alone.data(), n, scalar, 1, n);
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_TRUE(same_value(alone[i], reference(values[i], scalar))) << "n=" << n << " i=" << i;
        }
        for (const std::size_t threads : {2u, 3u, 4u, 7u}) {
            // Pieces of 1, 3 and 17 begin at offsets that do not fit a vector register. n /
            // threads + 1 gives about one piece per thread (1000 on 3 threads: 334, 334, 332), and
            // n leaves a single piece. Sizes above n, such as 64 for n = 1, also give one short
            // piece.
            for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{8}, std::size_t{17},
                                            std::size_t{64}, n / threads + 1, n}) {
                Vector<T> split(n);
                vantor::detail::multiply_in_pieces(values.data(), split.data(), n, scalar, threads, piece);
                ASSERT_TRUE(same_bits(alone.data(), split.data(), n))
                    << "n=" << n << " threads=" << threads << " piece=" << piece;
            }
        }
    }
}

TEST_F(Threads, EverySplitGivesTheSameBitsAsOneThread) {
    // Sizes on both sides of 8, 16 and 64, where a vectorized loop changes between full registers
    // and leftover elements, plus larger ones with many pieces.
    for (const std::size_t n : {1u, 2u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 64u, 65u, 257u, 1000u, 4099u}) {
        expect_identical_for_every_split<double>(n);
        expect_identical_for_every_split<std::int32_t>(n);
        expect_identical_for_every_split<std::uint64_t>(n);
    }
}

// scale_vector itself, around the threshold, at every thread limit.
template <typename T>
void expect_scale_vector_identical(std::size_t n) {
    const Vector<T> values = input_of<T>(n);
    // The fourth edge value: -2.5 for double, 2 for int32 and 4294967296 for uint64.
    const T scalar = edge_scalars<T>()[3];
    // With a limit of 1 no helper may start, so this result is the one to compare with.
    vantor::set_thread_limit(1);
    const Vector<T> alone = vantor::scale_vector(values, scalar);
    ASSERT_EQ(alone.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
        ASSERT_TRUE(same_value(alone[i], reference(values[i], scalar))) << "n=" << n << " i=" << i;
    }
    for (const std::size_t limit : {2u, 3u, 4u}) {
        vantor::set_thread_limit(limit);
        const Vector<T> threaded = vantor::scale_vector(values, scalar);
        ASSERT_EQ(threaded.size(), n);
        EXPECT_TRUE(same_bits(alone.data(), threaded.data(), n)) << "n=" << n << " limit=" << limit;
        // scale_into writes to memory the caller provides, here a new vector, so that values left
        // by an earlier call cannot pass for its result.
        Vector<T> into(n);
        vantor::scale_into(values.data(), into.data(), n, scalar);
        EXPECT_TRUE(same_bits(alone.data(), into.data(), n)) << "n=" << n << " limit=" << limit;
    }
}

template <typename T>
void expect_scale_vector_identical_around_threshold() {
    // The number of elements from which a second thread is used. One element less stays on one
    // thread, and the last size in the list, just over three times parallel_min_bytes, allows a
    // third.
    const std::size_t threshold = 2 * vantor::parallel_min_bytes / sizeof(T);
    for (const std::size_t n : {threshold - 1, threshold, threshold + 1, 3 * threshold / 2 + 511}) {
        expect_scale_vector_identical<T>(n);
    }
}

TEST_F(Threads, ScaleVectorGivesTheSameBitsAtEveryThreadLimit) {
    expect_scale_vector_identical_around_threshold<double>();
    expect_scale_vector_identical_around_threshold<std::int32_t>();
    expect_scale_vector_identical_around_threshold<std::uint64_t>();
    // The sizes above are mapped blocks, fresh or kept; a result just small
    // enough to be a heap block too.
    static_assert(2 * vantor::parallel_min_bytes >= vantor::huge_block_bytes, "the sizes above are mapped blocks");
    // 4099 doubles short of huge_block_bytes. By the assertion above, that is also too small for a
    // second thread, so the result is the same single-threaded work at each limit.
    expect_scale_vector_identical<double>(vantor::huge_block_bytes / sizeof(double) - 4099);
}

TEST_F(Threads, ThreadsFollowTheLimitAndTheSize) {
    vantor::set_thread_limit(4);
    // The result is the bytes divided by parallel_min_bytes, rounded down, but at least 1 and at
    // most the limit. The calling thread is included, hence 1 even for no bytes.
    EXPECT_EQ(vantor::threads_for(0), 1u);
    EXPECT_EQ(vantor::threads_for(2 * vantor::parallel_min_bytes - 1), 1u);
    EXPECT_EQ(vantor::threads_for(2 * vantor::parallel_min_bytes), 2u);
    EXPECT_EQ(vantor::threads_for(3 * vantor::parallel_min_bytes + 1), 3u);
    EXPECT_EQ(vantor::threads_for(100 * vantor::parallel_min_bytes), 4u);
    vantor::set_thread_limit(1);
    EXPECT_EQ(vantor::threads_for(100 * vantor::parallel_min_bytes), 1u);
}

std::atomic<int> threads_started{0};
int count_thread_starts(pthread_t *thread, const pthread_attr_t *attributes, void *(*main)(void *), void *arg) {
    // Counts attempts, whether or not the start succeeds, and is never set back, so the test
    // compares running totals.
    ++threads_started;
    return pthread_create(thread, attributes, main, arg);
}

TEST_F(Threads, CallsAtTheSameTimeShareTheLimit) {
    vantor::set_thread_limit(3);
    // A limit of 3 leaves 2 helpers beside a calling thread, shared by the whole process. Asking
    // for 5 gives the 2 there are, and the next request gets 0 instead of waiting.
    EXPECT_EQ(vantor::reserve_helper_threads(5), 2u);
    EXPECT_EQ(vantor::reserve_helper_threads(1), 0u);
    vantor::release_helper_threads(1);
    // One was given back, so one of the 4 asked for is granted. From here on both helpers are held
    // until they are released below.
    EXPECT_EQ(vantor::reserve_helper_threads(4), 1u);
    // A multiply while other calls hold every helper starts none, and is right.
    vantor::detail::set_thread_starter(count_thread_starts);
    // Four times parallel_min_bytes would be enough for all three threads, so only the reservation
    // can keep the multiply on one.
    const Vector<std::int32_t> values = input_of<std::int32_t>(4 * vantor::parallel_min_bytes / 4);
    const Vector<std::int32_t> alone = vantor::scale_vector(values, -3);
    EXPECT_EQ(threads_started.load(), 0);
    // A forked child has none taken: the calls that took them are not in it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // _exit ends the child without running exit handlers or flushing the output buffers it
        // copied from the parent, which would print the test log twice.
        _exit(vantor::reserve_helper_threads(2) == 2 ? 0 : 1);
    }
    EXPECT_EQ(wait_for(child), 0);
    // Has to come before the next multiply, which otherwise would find no helper free again.
    vantor::release_helper_threads(2);
    const Vector<std::int32_t> threaded = vantor::scale_vector(values, -3);
    // The calling thread and two helpers make up the limit of 3.
    EXPECT_EQ(threads_started.load(), 2);
    EXPECT_TRUE(same_bits(alone.data(), threaded.data(), values.size()));
    // Both can be reserved again, so the multiply returned the helpers it had taken.
    EXPECT_EQ(vantor::reserve_helper_threads(2), 2u);
    vantor::release_helper_threads(2);
    vantor::set_thread_limit(1);
    EXPECT_EQ(vantor::reserve_helper_threads(3), 0u);
}

TEST_F(Threads, NoThreadOutlivesAMultiply) {
    vantor::set_thread_limit(4);
    const Vector<std::int32_t> values = input_of<std::int32_t>(4 * vantor::parallel_min_bytes / sizeof(std::int32_t));
    (void)vantor::scale_vector(values, 3);  // a sanitizer's own thread, if any, starts with the first
    const int before = threads_alive();
    // A count of 0 would mean that no thread's name could be read, and the equal counts below
    // would prove nothing.
    ASSERT_GT(before, 0);
    for (int round = 0; round < 3; ++round) {
        // The result is still alive when the threads are counted, so the count is taken right
        // after the multiply and before its memory is given up.
        const Vector<std::int32_t> result = vantor::scale_vector(values, 3);
        EXPECT_EQ(threads_alive(), before);
    }
}

TEST_F(Threads, ScaleIntoOfNothingTouchesNothing) {
    // The cast gives the null pointer an element type, which the call needs to choose its version.
    // With a count of 0 neither pointer may be read or written.
    vantor::scale_into(static_cast<const double *>(nullptr), nullptr, 0, 2.0);
    vantor::scale_into(static_cast<const std::int32_t *>(nullptr), nullptr, 0, 2);
    vantor::scale_into(static_cast<const std::uint64_t *>(nullptr), nullptr, 0, 2);
}

// ------------------------------------------------------------------- fork

// In a forked child: a threaded multiply, checked; the exit status says how it went.
[[noreturn]] void multiply_in_child() {
    alarm(60);  // a child that hangs fails instead of stalling the tests
    vantor::set_thread_limit(2);
    // Large enough for two threads, so the child does start one of its own.
    const Vector<std::uint64_t> values = input_of<std::uint64_t>(4 * vantor::parallel_min_bytes / 8);
    const Vector<std::uint64_t> result = vantor::scale_vector(values, 3);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (result[i] != values[i] * 3) {
            // Distinguishes a wrong product from a child that was killed, which wait_for reports
            // as 128 plus the signal number.
            _exit(3);
        }
    }
    _exit(0);
}

// Gives 0 just for a child that ended normally with status 0. A child killed by a signal gives 128
// plus its number, as in a shell (SIGALRM, 14, gives 142), and a failed waitpid gives -1.
int wait_for(pid_t child) {
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(Threads, AForkedChildMultipliesOnThreadsAfterItsParentDid) {
    vantor::set_thread_limit(2);
    const Vector<double> values = input_of<double>(4 * vantor::parallel_min_bytes / sizeof(double));
    // Makes the parent start and end a helper before the fork, so the child begins with whatever
    // state that left behind. Threads themselves are not copied by fork.
    const Vector<double> result = vantor::scale_vector(values, 2.0);
    ASSERT_EQ(result.size(), values.size());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        multiply_in_child();
    }
    EXPECT_EQ(wait_for(child), 0);
}

TEST_F(Threads, AChildForkedWhileAnotherThreadMultipliesCanMultiply) {
#ifdef VANTOR_UNDER_TSAN
    GTEST_SKIP() << "ThreadSanitizer refuses to start threads in a child of a multi-threaded process";
#endif
#ifdef VANTOR_UNDER_ASAN
    // Its runtime's own locks (the dead threads' statistics, taken by every
    // thread that ends) are not taken across fork: a child forked while a
    // multiply's thread ends inherits that lock held, and hangs at its own
    // first thread's end.  The plain build runs the test.
    GTEST_SKIP() << "AddressSanitizer's runtime is not fork-safe: the child can inherit its thread-exit lock held";
#endif
    vantor::set_thread_limit(2);
    // Captured by reference, so it has to outlive the thread; the join at the end makes sure of
    // that.
    std::atomic<bool> stop{false};
    std::thread multiplier([&stop] {
        const Vector<std::int32_t> values = input_of<std::int32_t>(4 * vantor::parallel_min_bytes / 4);
        while (!stop) {
            const Vector<std::int32_t> result = vantor::scale_vector(values, 7);
            (void)result;
        }
    });
    // Where the other thread is at the moment of the fork is a matter of chance, so several rounds
    // give more chances to hit it in the middle of starting or ending a helper.
    for (int round = 0; round < 10; ++round) {
        const pid_t child = fork();
        if (child == 0) {
            // Does not return: the child leaves by _exit, so the copied std::thread object, whose
            // thread does not exist there, is never destroyed while still joinable, which would
            // end the process.
            multiply_in_child();
        }
        ASSERT_GE(child, 0);
        EXPECT_EQ(wait_for(child), 0) << "round " << round;
    }
    stop = true;
    multiplier.join();
}

// ----------------------------------------------------------- thread limit

TEST(ParseThreadCount, TakesAPositiveIntegerAndIgnoresTheRest) {
    // Accepted are blanks around the number, a plus sign and leading zeros; from a list the first
    // count is taken. Zero, a minus sign, fractions and trailing letters give no value at all.
    // Numbers too large, even for std::size_t, are lowered to max_thread_limit instead of being
    // refused.
    const struct {
        const char *text;
        std::optional<std::size_t> expected;
    } cases[] = {
        {nullptr, std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"1", 1},
        {"2", 2},
        {"007", 7},
        {" 4\n", 4},
        {"+3", 3},
        {"4,2", 4},  // OMP_NUM_THREADS: one count per nesting level
        {"8 ,1", 8},
        {"256", 256},
        {"257", vantor::max_thread_limit},
        {"99999999999999999999999999", vantor::max_thread_limit},
        {"0", std::nullopt},
        {"00", std::nullopt},
        {"-1", std::nullopt},
        {"-0", std::nullopt},
        {"1.5", std::nullopt},
        {"2x", std::nullopt},
        {"0x10", std::nullopt},
        {"four", std::nullopt},
        {",2", std::nullopt},
        {"+", std::nullopt},
        {"1 2", std::nullopt},
        {"auto", std::nullopt},
    };
    for (const auto &c : cases) {
        // The null text is the case of an unset variable. It is replaced in the message because a
        // null char pointer may not be streamed.
        EXPECT_EQ(vantor::detail::parse_thread_count(c.text), c.expected)
            << (c.text == nullptr ? "(unset)" : c.text);
    }
}

TEST(ResolveThreadLimit, VantorVariableThenOmpVariableThenTheCpus) {
    // The number of CPUs is passed in, so the outcome does not depend on the machine. A usable
    // VANTOR_NUM_THREADS is taken as it is, up to the maximum, while OMP_NUM_THREADS is also held
    // to the CPUs: 8 on 2 CPUs stays 8 from the first, but 4 becomes 2 from the second. An
    // unusable value falls through to the next source, and 0 CPUs still give 1.
    const struct {
        const char *vantor;
        const char *omp;
        std::size_t available;
        std::size_t count;
        ThreadLimitSource source;
    } cases[] = {
        {nullptr, nullptr, 2, 2, ThreadLimitSource::available_cpus},
        {nullptr, nullptr, 0, 1, ThreadLimitSource::available_cpus},
        {nullptr, nullptr, 1000, vantor::max_thread_limit, ThreadLimitSource::available_cpus},
        {"1", nullptr, 2, 1, ThreadLimitSource::vantor_variable},
        {"8", nullptr, 2, 8, ThreadLimitSource::vantor_variable},  // more than the CPUs: as asked
        {"3", "1", 2, 3, ThreadLimitSource::vantor_variable},
        {nullptr, "1", 2, 1, ThreadLimitSource::omp_variable},  // Dask's worker processes
        {nullptr, "4", 2, 2, ThreadLimitSource::omp_variable},  // never more than the CPUs
        {nullptr, "2,1", 4, 2, ThreadLimitSource::omp_variable},
        {"bad", "1", 2, 1, ThreadLimitSource::omp_variable},
        {"0", nullptr, 4, 4, ThreadLimitSource::available_cpus},
        {"", "", 3, 3, ThreadLimitSource::available_cpus},
        {"-2", "x", 3, 3, ThreadLimitSource::available_cpus},
    };
    for (const auto &c : cases) {
        const auto limit = vantor::detail::resolve_thread_limit(c.vantor, c.omp, c.available);
        EXPECT_EQ(limit.count, c.count) << (c.vantor ? c.vantor : "-") << " " << (c.omp ? c.omp : "-");
        EXPECT_EQ(limit.source, c.source) << (c.vantor ? c.vantor : "-") << " " << (c.omp ? c.omp : "-");
    }
}

TEST(ResolveThreadLimit, AnIgnoredVantorVariableIsNamedWithItsValueAndTheLimitUsed) {
    const struct {
        const char *vantor;
        // The limit already resolved. It just fills in the end of the message, where the count
        // also decides between "thread" and "threads".
        vantor::ThreadLimit used;
        const char *text;
    } cases[] = {
        {nullptr, {2, ThreadLimitSource::available_cpus}, ""},
        {"4", {4, ThreadLimitSource::vantor_variable}, ""},
        {"", {2, ThreadLimitSource::available_cpus}, ""},  // blank: as if unset
        {" \t", {2, ThreadLimitSource::available_cpus}, ""},
        {"abc", {2, ThreadLimitSource::available_cpus},
         "vantor: VANTOR_NUM_THREADS=\"abc\" is not a positive integer: ignored, using 2 threads (from the CPUs "
         "available)\n"},
        {"-3", {1, ThreadLimitSource::omp_variable},
         "vantor: VANTOR_NUM_THREADS=\"-3\" is not a positive integer: ignored, using 1 thread (from "
         "OMP_NUM_THREADS)\n"},
        {"2.5", {3, ThreadLimitSource::available_cpus},
         "vantor: VANTOR_NUM_THREADS=\"2.5\" is not a positive integer: ignored, using 3 threads (from the CPUs "
         "available)\n"},
        {"0", {1, ThreadLimitSource::available_cpus},
         "vantor: VANTOR_NUM_THREADS=\"0\" is not a positive integer: ignored, using 1 thread (from the CPUs "
         "available)\n"},
    };
    for (const auto &c : cases) {
        // An empty result means nothing to report: the variable is unset, blank or valid.
        // Otherwise the line quotes the value as written and ends in a line feed.
        EXPECT_EQ(vantor::detail::ignored_variable_warning(c.vantor, c.used), c.text) << (c.vantor ? c.vantor : "-");
    }
}

// Sets or unsets an environment variable for the life of the object.
class ScopedVariable {
public:
    ScopedVariable(const char *name, const char *value) : name_(name) {
        if (const char *old = std::getenv(name)) {
            // Copied into a string at once, because the pointer from getenv may no longer be valid
            // after setenv.
            old_ = old;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedVariable() {
        // Keeps a variable that was unset apart from one that was set to an empty value, and puts
        // back whichever it was.
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    // Just the pointer is kept, so the name has to outlive the object, as a string literal does.
    const char *name_;
    std::optional<std::string> old_;
};

TEST_F(Threads, TheLimitIsReadFromTheEnvironmentOnceAndOnRequest) {
    {
        ScopedVariable vantor("VANTOR_NUM_THREADS", "3");
        ScopedVariable omp("OMP_NUM_THREADS", "1");
        // The limit may have been resolved before the variables were set; 0 makes it be read
        // again.
        vantor::set_thread_limit(0);
        EXPECT_EQ(vantor::thread_limit().count, 3u);
        EXPECT_EQ(vantor::thread_limit().source, ThreadLimitSource::vantor_variable);
        setenv("VANTOR_NUM_THREADS", "5", 1);
        EXPECT_EQ(vantor::thread_limit().count, 3u);  // kept until asked to resolve again
        vantor::set_thread_limit(0);
        EXPECT_EQ(vantor::thread_limit().count, 5u);
        // Not a number, so the value is passed over and OMP_NUM_THREADS, still 1, decides. The
        // direct setenv calls are undone by the ScopedVariable when the block ends.
        setenv("VANTOR_NUM_THREADS", "zero", 1);
        vantor::set_thread_limit(0);
        EXPECT_EQ(vantor::thread_limit().count, 1u);
        EXPECT_EQ(vantor::thread_limit().source, ThreadLimitSource::omp_variable);
    }
    {
        ScopedVariable vantor("VANTOR_NUM_THREADS", nullptr);
        ScopedVariable omp("OMP_NUM_THREADS", nullptr);
        vantor::set_thread_limit(0);
        // With both variables unset the limit is whatever this machine offers, so it is compared
        // with the function that finds it.
        EXPECT_EQ(vantor::thread_limit().count, vantor::detail::available_cpus());
        EXPECT_EQ(vantor::thread_limit().source, ThreadLimitSource::available_cpus);
    }
    vantor::set_thread_limit(6);
    EXPECT_EQ(vantor::thread_limit().count, 6u);
    EXPECT_EQ(vantor::thread_limit().source, ThreadLimitSource::set_by_call);
    // A limit set by a call is held to the same maximum as one from the environment.
    vantor::set_thread_limit(100000);
    EXPECT_EQ(vantor::thread_limit().count, vantor::max_thread_limit);
}

// The CPUs listed in /proc/self/status's Cpus_allowed_list ("0-3,8,10-11").
std::size_t cpus_allowed_by_status() {
    // Finds the number by another way than the code under test, from the kernel's text.
    // "0-3,8,10-11" gives 4 + 1 + 2 = 7, and 0 is returned if the line is missing.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Cpus_allowed_list:", 0) == 0) {
            std::size_t count = 0;
            std::string list = line.substr(line.find(':') + 1);
            std::size_t start = 0;
            while (start < list.size()) {
                std::size_t end = list.find(',', start);
                // When no comma follows, the length passed is npos, which takes the rest of the
                // line.
                const std::string range = list.substr(start, end == std::string::npos ? end : end - start);
                const std::size_t dash = range.find('-');
                if (dash == std::string::npos) {
                    count += 1;
                } else {
                    // Both ends belong to the range, hence the + 1: "10-11" is 2. std::stoul skips
                    // the tab after the colon.
                    count += std::stoul(range.substr(dash + 1)) - std::stoul(range.substr(0, dash)) + 1;
                }
                if (end == std::string::npos) {
                    break;
                }
                start = end + 1;
            }
            return count;
        }
    }
    return 0;
}

TEST(AvailableCpus, FollowTheAffinityMask) {
    ASSERT_TRUE(vantor::detail::affinity_cpu_count().has_value());
    EXPECT_EQ(*vantor::detail::affinity_cpu_count(), cpus_allowed_by_status());
    EXPECT_GE(vantor::detail::available_cpus(), 1u);
    // May be lower than the mask's count, because a cgroup quota can reduce it further.
    EXPECT_LE(vantor::detail::available_cpus(), *vantor::detail::affinity_cpu_count());
    // In a child bound to one CPU, that one is all there is.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        // The CPU the child is running on is one it is certainly allowed to use. Binding happens
        // in the child, so the test process keeps its own mask.
        CPU_SET(sched_getcpu(), &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) {
            // Keeps a failure to bind apart from a wrong count, which gives 1.
            _exit(2);
        }
        // A variable from the outside would decide the limit before the CPUs do. The limit must
        // then be resolved again, since the child inherits the one its parent had found.
        unsetenv("VANTOR_NUM_THREADS");
        unsetenv("OMP_NUM_THREADS");
        vantor::set_thread_limit(0);
        _exit(vantor::detail::affinity_cpu_count() == std::optional<std::size_t>(1) &&
                      vantor::detail::available_cpus() == 1 && vantor::thread_limit().count == 1
                  ? 0
                  : 1);
    }
    EXPECT_EQ(wait_for(child), 0);
}

// ----------------------------------------------------- cgroup fixtures

// A made-up file tree under a temporary folder: /proc/self/cgroup,
// /proc/self/mountinfo and the cgroup files that the test writes.
class CgroupTree : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the name has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/vantor-cgroup-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    void write(const std::string &path, const std::string &text) {
        // Joined as strings on purpose: the paths begin with a slash, and the / operator of
        // std::filesystem::path would drop root_ before an absolute path and write to the real
        // one.
        const std::filesystem::path file = root_ + path;
        std::filesystem::create_directories(file.parent_path());
        // The temporary stream is closed at the end of the statement, so the text is on file
        // before limit() reads it. Writing a path again replaces its contents, which the tests use
        // to change a quota midway.
        std::ofstream(file) << text;
    }
    // Reads the files again on every call, with root_ put before the paths it would otherwise take
    // from the system.
    std::optional<std::size_t> limit() const { return vantor::detail::cgroup_cpu_limit(root_); }

    std::string root_;
};

// A cgroup2 mount of the whole hierarchy at /sys/fs/cgroup, and an ordinary disk mount that has to
// be passed over.
const char *const v2_mountinfo =
    "24 30 0:22 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 cgroup2 rw,nsdelegate\n"
    "30 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";

TEST_F(CgroupTree, V2TakesTheLeastQuotaOfTheCgroupAndItsAncestorsRoundedUp) {
    write("/proc/self/mountinfo", v2_mountinfo);
    write("/proc/self/cgroup", "0::/user.slice/job\n");
    write("/sys/fs/cgroup/user.slice/job/cpu.max", "max 100000\n");
    // Quota and period: 150000 / 100000 is 1.5 CPUs, rounded up to 2. It wins over the 4 of the
    // root, and the job's own "max" sets no limit.
    write("/sys/fs/cgroup/user.slice/cpu.max", "150000 100000\n");
    write("/sys/fs/cgroup/cpu.max", "400000 100000\n");
    EXPECT_EQ(limit(), std::optional<std::size_t>(2));
    // Now the job's own quota is the least: half a CPU, rounded up to 1, so a limit never comes
    // out as 0.
    write("/sys/fs/cgroup/user.slice/job/cpu.max", "50000 100000\n");
    EXPECT_EQ(limit(), std::optional<std::size_t>(1));
}

TEST_F(CgroupTree, V2WithoutQuotaOrFilesGivesNoLimit) {
    write("/proc/self/mountinfo", v2_mountinfo);
    write("/proc/self/cgroup", "0::/\n");
    EXPECT_EQ(limit(), std::nullopt);  // no cpu.max at all
    write("/sys/fs/cgroup/cpu.max", "max 100000\n");
    EXPECT_EQ(limit(), std::nullopt);
    // An empty file, a missing period, a third number, a negative or non-numeric quota, a period
    // of 0 and an exponent: all are treated as no quota, not as an error.
    for (const char *garbage : {"", "max", "100000", "1 2 3", "-5 100000", "abc 100000", "100000 0", "1e5 100000"}) {
        write("/sys/fs/cgroup/cpu.max", garbage);
        EXPECT_EQ(limit(), std::nullopt) << garbage;
    }
}

TEST_F(CgroupTree, V1ReadsTheCfsQuotaOfTheCpuController) {
    write("/proc/self/mountinfo",
          "33 32 0:30 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
          "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n");
    // The memory line comes first and has the same path, so the controller has to be matched by
    // name. In version 1 quota and period are in two files: 300000 / 100000 gives 3.
    write("/proc/self/cgroup", "5:memory:/docker/abc\n4:cpu,cpuacct:/docker/abc\n");
    write("/sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "300000\n");
    write("/sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n");
    EXPECT_EQ(limit(), std::optional<std::size_t>(3));
    // -1 is how version 1 writes "no quota".
    write("/sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "-1\n");
    EXPECT_EQ(limit(), std::nullopt);
    // The parent's quota counts although the cgroup itself has none: 250000 / 100000 is 2.5,
    // rounded up to 3.
    write("/sys/fs/cgroup/cpu,cpuacct/docker/cpu.cfs_quota_us", "250000\n");
    write("/sys/fs/cgroup/cpu,cpuacct/docker/cpu.cfs_period_us", "100000\n");
    EXPECT_EQ(limit(), std::optional<std::size_t>(3));
}

TEST_F(CgroupTree, AMountOfACgroupFolderIsReadFromItsTop) {
    // A container's view without a cgroup namespace: its own cgroup mounted.
    write("/proc/self/mountinfo",
          "40 35 0:30 /docker/abc /sys/fs/cgroup/cpu ro,nosuid - cgroup cgroup rw,cpuacct,cpu\n");
    // The path equals the folder that is mounted, so nothing of it is left to append and the files
    // are right at the mount point. Appending the whole path would look in
    // /sys/fs/cgroup/cpu/docker/abc, which does not exist.
    write("/proc/self/cgroup", "3:cpuacct,cpu:/docker/abc\n");
    write("/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "150000");
    write("/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000");
    EXPECT_EQ(limit(), std::optional<std::size_t>(2));
}

TEST_F(CgroupTree, HybridHierarchiesTakeTheLeastOfBoth) {
    // As on this project's machines: cgroup2 without the cpu controller
    // beside v1 controllers.
    write("/proc/self/mountinfo",
          "33 32 0:30 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
          "42 32 0:39 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n");
    write("/proc/self/cgroup", "1:cpu:/\n0::/\n");
    // No limit from version 1, and the cgroup2 mount has no cpu.max yet, so at first neither side
    // gives one.
    write("/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "-1");
    write("/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000");
    EXPECT_EQ(limit(), std::nullopt);
    // One side is enough: 200000 / 100000 gives 2 while version 1 still says -1. With 1 CPU from
    // version 1 afterwards, the lesser of the two holds.
    write("/sys/fs/cgroup/unified/cpu.max", "200000 100000");
    EXPECT_EQ(limit(), std::optional<std::size_t>(2));
    write("/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "100000");
    EXPECT_EQ(limit(), std::optional<std::size_t>(1));
}

TEST_F(CgroupTree, EscapedMountPointsAreUnescaped) {
    // The kernel writes a blank in a mount point as the octal escape \040, because blanks separate
    // the fields. Unless it is turned back, the folder "my cgroup" below is not found.
    write("/proc/self/mountinfo", "24 30 0:22 / /sys/fs/my\\040cgroup rw - cgroup2 cgroup2 rw\n");
    write("/proc/self/cgroup", "0::/a\n");
    write("/sys/fs/my cgroup/a/cpu.max", "300000 100000");
    EXPECT_EQ(limit(), std::optional<std::size_t>(3));
}

TEST_F(CgroupTree, MissingOrGarbledFilesGiveNoLimit) {
    EXPECT_EQ(limit(), std::nullopt);  // no /proc at all
    // Lines that are too short or empty, or that hold nothing but separators, have to be skipped
    // without reading past their end.
    write("/proc/self/mountinfo", "garbage\n\n- - -\n");
    write("/proc/self/cgroup", "nonsense\n::\n");
    EXPECT_EQ(limit(), std::nullopt);
    write("/proc/self/mountinfo", v2_mountinfo);
    write("/proc/self/cgroup", "1:cpu:/x\n");  // no v2 line, no v1 cpu mount
    EXPECT_EQ(limit(), std::nullopt);
}

TEST(CgroupCpuLimit, TheRealFilesGiveALimitOrNone) {
    // Without an argument the machine's own files are read. Whether they set a quota is not known
    // here, so either outcome passes, but a limit that is given has to be at least 1.
    const auto limit = vantor::detail::cgroup_cpu_limit();
    if (limit) {
        EXPECT_GE(*limit, 1u);
        EXPECT_GE(vantor::detail::available_cpus(), std::min<std::size_t>(*limit, 1));
    }
}

}  // namespace
