// STREAM's "scale" kernel, out[i] = s * in[i], for the benchmarks' floor.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bench {

// Compiled for the same instruction sets as the library's own loop, so that
// a comparison with it differs only in where the output comes from.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define BENCH_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define BENCH_VECTOR_CLONES
#endif

template <typename T>
inline void scale_loop(const T *__restrict in, T *__restrict out, std::size_t n, T s) {
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = s * in[i];
    }
}

BENCH_VECTOR_CLONES __attribute__((noinline)) inline void stream_scale(const double *in, double *out,
                                                                         std::size_t n, double s) {
    scale_loop(in, out, n, s);
}
// Unsigned products for int32, which wrap as the library's do.
BENCH_VECTOR_CLONES __attribute__((noinline)) inline void stream_scale(const std::int32_t *in, std::int32_t *out,
                                                                         std::size_t n, std::int32_t s) {
    scale_loop(reinterpret_cast<const std::uint32_t *>(in), reinterpret_cast<std::uint32_t *>(out), n,
               static_cast<std::uint32_t>(s));
}
BENCH_VECTOR_CLONES __attribute__((noinline)) inline void stream_scale(const std::uint64_t *in,
                                                                         std::uint64_t *out, std::size_t n,
                                                                         std::uint64_t s) {
    scale_loop(in, out, n, s);
}

}  // namespace bench
