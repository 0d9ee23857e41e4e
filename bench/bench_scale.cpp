// scale_vector beside the floor of the same work: STREAM's "scale", the
// multiply loop writing into an output that is already allocated and
// touched, so that it pays neither for allocation nor for fresh pages.
// Both run in a loop of calls, as a program calls them; scale_vector's
// result is freed at the end of each call.  Speed ratio = floor / scale_vector.
//
// Each runs at 1 thread and at every CPU this process may use (the all-core
// floor), from 1e7 elements up: scale_vector under set_thread_limit, the
// floor as STREAM runs it, an OpenMP team whose threads each take one
// contiguous share of the loop and stay alive between calls.  The names are
// BM_ScaleVector<T>/elements/threads and BM_StreamScale<T>/elements/threads.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>

#include "stream_scale.hpp"
#include "threads.hpp"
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
    vantor::set_thread_limit(static_cast<std::size_t>(state.range(1)));
    for (auto _ : state) {
        auto result = vantor::scale_vector(values, T{3});
        benchmark::DoNotOptimize(result.data());
        benchmark::ClobberMemory();
    }
    vantor::set_thread_limit(0);
    set_bytes_processed<T>(state, values.size());
}

// The STREAM loop on `threads` threads, each over its contiguous share.
template <typename T>
void stream_scale_on(const T *in, T *out, std::size_t n, T s, int threads) {
    if (threads == 1) {
        bench::stream_scale(in, out, n, s);
        return;
    }
#pragma omp parallel num_threads(threads)
    {
        const std::size_t team = static_cast<std::size_t>(omp_get_num_threads());
        const std::size_t me = static_cast<std::size_t>(omp_get_thread_num());
        const std::size_t begin = n * me / team;
        const std::size_t end = n * (me + 1) / team;
        bench::stream_scale(in + begin, out + begin, end - begin, s);
    }
}

template <typename T>
void BM_StreamScale(benchmark::State &state) {
    const auto values = input_of<T>(static_cast<std::size_t>(state.range(0)));
    const int threads = static_cast<int>(state.range(1));
    auto output = input_of<T>(values.size());  // allocated and every page touched
    stream_scale_on(values.data(), output.data(), values.size(), T{3}, threads);  // the team started
    for (auto _ : state) {
        stream_scale_on(values.data(), output.data(), values.size(), T{3}, threads);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    set_bytes_processed<T>(state, values.size());
}

template <typename T>
void register_for(const std::string &element) {
    const int64_t all_cores = static_cast<int64_t>(vantor::detail::available_cpus());
    for (const auto &[name, function] : {std::pair{std::string("BM_ScaleVector<"), BM_ScaleVector<T>},
                                         std::pair{std::string("BM_StreamScale<"), BM_StreamScale<T>}}) {
        auto *bench = benchmark::RegisterBenchmark((name + element + ">").c_str(), function);
        // Below the threshold: one thread whatever the limit.
        bench->UseRealTime()->Args({1000, 1})->Args({100000, 1});
        for (const int64_t size : {10000000, 100000000}) {
            bench->Args({size, 1});
            if (all_cores > 1) {
                bench->Args({size, all_cores});
            }
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    omp_set_dynamic(0);
    register_for<double>("double");
    register_for<std::int32_t>("std::int32_t");
    register_for<std::uint64_t>("std::uint64_t");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
