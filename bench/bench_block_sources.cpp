// Where a result's block comes from, compared on the loop a program runs:
// take a block, multiply into it, free it.  Each source of blocks is built
// into its own executable, since jemalloc and mimalloc, as Debian ships them,
// replace malloc for the whole process:
//   BLOCKS_FROM_JEMALLOC   jemalloc's mallocx / sdallocx, linked statically
//   BLOCKS_FROM_MIMALLOC   mimalloc's mi_malloc_aligned / mi_free (Debian has
//                          no static library of it)
//   neither                the library's allocator with its kept blocks, the
//                          same with every freed block unmapped at once (the
//                          allocator before it kept any), and glibc's malloc
// The counter kept_MB is the resident memory the source still holds once
// the loop has ended and every block is freed: what the process holds then
// beyond what it held at its start and the benchmark's input.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numeric>

#include "stream_scale.hpp"
#include "vantor.hpp"

#if defined(BLOCKS_FROM_JEMALLOC)
#include <jemalloc/jemalloc.h>
#elif defined(BLOCKS_FROM_MIMALLOC)
#include <mimalloc.h>
#endif

namespace {

constexpr std::size_t cache_line = 64;

double resident_mb() {
    long pages = 0, resident = 0;
    if (std::FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

const double resident_mb_at_start = resident_mb();

#if defined(BLOCKS_FROM_JEMALLOC)
struct Jemalloc {
    static void *take(std::size_t bytes) { return mallocx(bytes, MALLOCX_ALIGN(cache_line)); }
    static void give_back(void *block, std::size_t bytes) { sdallocx(block, bytes, MALLOCX_ALIGN(cache_line)); }
};
#elif defined(BLOCKS_FROM_MIMALLOC)
struct Mimalloc {
    static void *take(std::size_t bytes) { return mi_malloc_aligned(bytes, cache_line); }
    static void give_back(void *block, std::size_t) { mi_free(block); }
};
#else
struct KeptBlocks {
    static void *take(std::size_t bytes) { return vantor::allocate_bytes(bytes); }
    static void give_back(void *block, std::size_t bytes) { vantor::deallocate_bytes(block, bytes); }
};
struct FreshMappings {
    static void *take(std::size_t bytes) { return vantor::allocate_bytes(bytes); }
    static void give_back(void *block, std::size_t bytes) {
        vantor::deallocate_bytes(block, bytes);
        vantor::release_kept_blocks();
    }
};
struct GlibcMalloc {
    static void *take(std::size_t bytes) { return std::aligned_alloc(cache_line, (bytes + 63) / 64 * 64); }
    static void give_back(void *block, std::size_t) { std::free(block); }
};
#endif

template <typename Source, typename T>
void BM_MultiplyIntoNewBlock(benchmark::State &state) {
    vantor::release_kept_blocks();  // nothing kept by an earlier benchmark counts for this one
    const auto n = static_cast<std::size_t>(state.range(0));
    vantor::Vector<T> values(n);
    std::iota(values.begin(), values.end(), T{1});
    for (auto _ : state) {
        T *block = static_cast<T *>(Source::take(n * sizeof(T)));
        bench::stream_scale(values.data(), block, n, T{3});
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
        Source::give_back(block, n * sizeof(T));
    }
    const double input_mb = static_cast<double>(n * sizeof(T)) / 1e6;
    state.counters["kept_MB"] = resident_mb() - resident_mb_at_start - input_mb;
}

#define BLOCK_SOURCE_BENCHMARKS(Source)                                                                  \
    BENCHMARK_TEMPLATE(BM_MultiplyIntoNewBlock, Source, double)->Arg(1000)->Arg(100000)->Arg(10000000); \
    BENCHMARK_TEMPLATE(BM_MultiplyIntoNewBlock, Source, std::int32_t)->Arg(10000000);

#if defined(BLOCKS_FROM_JEMALLOC)
BLOCK_SOURCE_BENCHMARKS(Jemalloc)
#elif defined(BLOCKS_FROM_MIMALLOC)
BLOCK_SOURCE_BENCHMARKS(Mimalloc)
#else
BLOCK_SOURCE_BENCHMARKS(KeptBlocks)
BLOCK_SOURCE_BENCHMARKS(FreshMappings)
BLOCK_SOURCE_BENCHMARKS(GlibcMalloc)
#endif

}  // namespace

BENCHMARK_MAIN();
