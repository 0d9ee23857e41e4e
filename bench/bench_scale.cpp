// scale_vector beside a limit kernel doing the same work: a fresh,
// uninitialised output buffer and a plain loop the compiler vectorises.
// Compare the two times of each size: speed ratio = limit / scale_vector.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <numeric>

#include "vantor.hpp"

namespace {

template <typename T>
vantor::Vector<T> input_of(std::size_t size) {
    vantor::Vector<T> values(size);
    std::iota(values.begin(), values.end(), T{1});
    return values;
}

template <typename T>
void BM_ScaleVector(benchmark::State &state) {
    const auto values = input_of<T>(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto result = vantor::scale_vector(values, T{3});
        benchmark::DoNotOptimize(result.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * values.size() * sizeof(T) * 2));
}

template <typename T>
__attribute__((noinline)) void limit_loop(const T *__restrict in, T *__restrict out, std::size_t n, T s) {
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = in[i] * s;
    }
}

template <typename T>
void BM_LimitKernel(benchmark::State &state) {
    const auto values = input_of<T>(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::unique_ptr<T[]> out(new T[values.size()]);
        limit_loop(values.data(), out.get(), values.size(), T{3});
        benchmark::DoNotOptimize(out.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * values.size() * sizeof(T) * 2));
}

#define VANTOR_SCALE_BENCHMARKS(T)                                                      \
    BENCHMARK_TEMPLATE(BM_ScaleVector, T)->Arg(1000)->Arg(100000)->Arg(10000000);       \
    BENCHMARK_TEMPLATE(BM_LimitKernel, T)->Arg(1000)->Arg(100000)->Arg(10000000);

VANTOR_SCALE_BENCHMARKS(double)
VANTOR_SCALE_BENCHMARKS(std::int32_t)
VANTOR_SCALE_BENCHMARKS(std::uint64_t)

}  // namespace

BENCHMARK_MAIN();
