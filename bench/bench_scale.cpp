// scale_vector beside the floor of the same work: STREAM's "scale", the
// multiply loop writing into an output that is already allocated and
// touched, so that it pays neither for allocation nor for fresh pages.
// Both run in a loop of calls, as a program calls them; scale_vector's
// result is freed at the end of each call.  Speed ratio = floor / scale_vector.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <numeric>

#include "vantor.hpp"

namespace {

template <typename T>
vantor::Vector<T> input_of(std::size_t size) {
    vantor::Vector<T> values(size);
    std::iota(values.begin(), values.end(), T{1});
    return values;
}

// The floor's loop is compiled for the same instruction sets as the
// library's, so that the two differ only in where the output comes from.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define FLOOR_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define FLOOR_VECTOR_CLONES
#endif

template <typename T>
inline void scale_loop(const T *__restrict in, T *__restrict out, std::size_t n, T s) {
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = s * in[i];
    }
}

// Unsigned products for int32, which wrap as the library's do.
FLOOR_VECTOR_CLONES __attribute__((noinline)) void stream_scale(const double *in, double *out, std::size_t n,
                                                                  double s) {
    scale_loop(in, out, n, s);
}
FLOOR_VECTOR_CLONES __attribute__((noinline)) void stream_scale(const std::int32_t *in, std::int32_t *out,
                                                                  std::size_t n, std::int32_t s) {
    scale_loop(reinterpret_cast<const std::uint32_t *>(in), reinterpret_cast<std::uint32_t *>(out), n,
               static_cast<std::uint32_t>(s));
}
FLOOR_VECTOR_CLONES __attribute__((noinline)) void stream_scale(const std::uint64_t *in, std::uint64_t *out,
                                                                  std::size_t n, std::uint64_t s) {
    scale_loop(in, out, n, s);
}

template <typename T>
void set_bytes_processed(benchmark::State &state, std::size_t size) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size * sizeof(T) * 2));
}

template <typename T>
void BM_ScaleVector(benchmark::State &state) {
    const auto values = input_of<T>(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto result = vantor::scale_vector(values, T{3});
        benchmark::DoNotOptimize(result.data());
        benchmark::ClobberMemory();
    }
    set_bytes_processed<T>(state, values.size());
}

template <typename T>
void BM_StreamScale(benchmark::State &state) {
    const auto values = input_of<T>(static_cast<std::size_t>(state.range(0)));
    auto output = input_of<T>(values.size());  // allocated and every page touched
    for (auto _ : state) {
        stream_scale(values.data(), output.data(), values.size(), T{3});
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    set_bytes_processed<T>(state, values.size());
}

#define VANTOR_SCALE_BENCHMARKS(T)                                                      \
    BENCHMARK_TEMPLATE(BM_ScaleVector, T)->Arg(1000)->Arg(100000)->Arg(10000000);       \
    BENCHMARK_TEMPLATE(BM_StreamScale, T)->Arg(1000)->Arg(100000)->Arg(10000000);

VANTOR_SCALE_BENCHMARKS(double)
VANTOR_SCALE_BENCHMARKS(std::int32_t)
VANTOR_SCALE_BENCHMARKS(std::uint64_t)

}  // namespace

BENCHMARK_MAIN();
