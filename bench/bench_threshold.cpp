// Where threads start to pay: the multiply on two threads against one, over
// inputs from 128 KiB to 80 MB, a fresh result each call as scale_vector
// makes it, split as scale_vector splits it (pieces of 2 MiB, or each
// thread's share if smaller).  Prints the best of `repeats` (first argument,
// 15) of each, interleaved.  Not part of make bench: run it by hand, as
// build/bench/bench/bench_threshold [repeats], on a quiet machine.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>

#include "vantor.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

template <typename T>
double microseconds_per_call(const vantor::Vector<T> &in, std::size_t threads, std::size_t piece, int calls) {
    const auto start = clock_type::now();
    for (int call = 0; call < calls; ++call) {
        vantor::Vector<T> out;
        out.resize(in.size());
        vantor::detail::multiply_in_pieces(in.data(), out.data(), in.size(), T{3}, threads, piece);
        asm volatile("" : : "r"(out.data()) : "memory");
    }
    return std::chrono::duration<double, std::micro>(clock_type::now() - start).count() / calls;
}

template <typename T>
void row(const char *element, std::size_t bytes, int repeats) {
    const std::size_t n = bytes / sizeof(T);
    vantor::Vector<T> in(n);
    std::iota(in.begin(), in.end(), T{1});
    const std::size_t page = 4096 / sizeof(T);
    const std::size_t piece = std::min((std::size_t{2} << 20) / sizeof(T), ((n + 1) / 2 + page - 1) / page * page);
    const int calls = std::max(1, static_cast<int>(20000000 / bytes));
    double one = 1e300;
    double two = 1e300;
    for (int r = 0; r < repeats; ++r) {
        one = std::min(one, microseconds_per_call(in, 1, n, calls));
        two = std::min(two, microseconds_per_call(in, 2, piece, calls));
    }
    std::printf("| %s | %zu | %.1f | %.1f | %.2f |\n", element, bytes, one, two, two / one);
}

}  // namespace

int main(int argc, char **argv) {
    const int repeats = argc > 1 ? std::atoi(argv[1]) : 15;
    std::printf("| element | input bytes | one thread, us | two threads, us | two / one |\n|---|---:|---:|---:|---:|\n");
    for (const std::size_t kib : {128, 256, 512, 1024, 1536, 2048, 3072, 4096, 8192, 16384, 40000, 80000}) {
        row<double>("double", kib * 1024, repeats);
    }
    for (const std::size_t kib : {512, 1024, 2048, 4096, 8192}) {
        row<std::int32_t>("int32", kib * 1024, repeats);
    }
}
