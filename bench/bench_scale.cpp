// scale_vector beside the floor of the same work: STREAM's "scale", the
// multiply loop writing into an output that is already allocated and
// touched, so that it pays neither for allocation nor for fresh pages.
// Both run in a loop of calls, as a program calls them; scale_vector's
// result is freed at the end of each call.  Speed ratio = floor / scale_vector.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <numeric>

#include "stream_scale.hpp"
#include "vantor.hpp"

namespace {

template <typename T>
vantor::Vector<T> input_of(std::size_t size) {
    vantor::Vector<T> values(size);
    std::iota(values.begin(), values.end(), T{1});
    return values;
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
        bench::stream_scale(values.data(), output.data(), values.size(), T{3});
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
