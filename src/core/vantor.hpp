// Vantor: the library's operations, free of any Python type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "allocator.hpp"
#include "threads.hpp"

namespace vantor {

// The vector type every operation reads and writes: contiguous elements of T.
template <typename T>
using Vector = std::vector<T, BufferAllocator<T>>;

// "Hello " followed by every byte of `name`, unchanged.
std::string greet(const std::string &name);

// A new vector whose element i is `scalar * values[i]`; `values` is read in
// place and left untouched.  Integer products wrap: the low 32 bits of the
// two's-complement product for int32, the product modulo 2^64 for uint64.
// Double products are plain IEEE-754 multiplication.
Vector<double> scale_vector(const Vector<double> &values, double scalar);
Vector<std::int32_t> scale_vector(const Vector<std::int32_t> &values, std::int32_t scalar);
Vector<std::uint64_t> scale_vector(const Vector<std::uint64_t> &values, std::uint64_t scalar);

// The same products written into `out`, which holds n elements and does not
// overlap `in`: for callers that hold the elements in memory of their own.
// Both scale_vector and scale_into split an input of 2 * parallel_min_bytes
// or more over threads_for(bytes) threads (threads.hpp), each multiplying a
// contiguous part with the same loop, and join them before returning; the
// results are the same, bit for bit, for every number of threads.
void scale_into(const double *in, double *out, std::size_t n, double scalar);
void scale_into(const std::int32_t *in, std::int32_t *out, std::size_t n, std::int32_t scalar);
void scale_into(const std::uint64_t *in, std::uint64_t *out, std::size_t n, std::uint64_t scalar);

namespace detail {
// For tests and benchmarks: the multiply over `threads` threads (the
// caller's included) taking pieces of `piece` elements in turn; 1 thread
// runs the loop once over all n.
void multiply_in_pieces(const double *in, double *out, std::size_t n, double scalar, std::size_t threads,
                        std::size_t piece);
void multiply_in_pieces(const std::int32_t *in, std::int32_t *out, std::size_t n, std::int32_t scalar,
                        std::size_t threads, std::size_t piece);
void multiply_in_pieces(const std::uint64_t *in, std::uint64_t *out, std::size_t n, std::uint64_t scalar,
                        std::size_t threads, std::size_t piece);

// The widest element loop this processor and its kernel run: 4 for
// x86-64-v4 (AVX-512), 3 for x86-64-v3 (AVX2), 0 for the baseline (and on
// every other architecture, whose compilers vectorise for the baseline).
unsigned vector_level() noexcept;
// The single-thread multiply with the loop of `level`, or of
// vector_level() when that is lower: for tests that every loop gives the
// same results.
void multiply_at_level(unsigned level, const double *in, double *out, std::size_t n, double scalar);
void multiply_at_level(unsigned level, const std::int32_t *in, std::int32_t *out, std::size_t n,
                       std::int32_t scalar);
void multiply_at_level(unsigned level, const std::uint64_t *in, std::uint64_t *out, std::size_t n,
                       std::uint64_t scalar);
}  // namespace detail

// "Vantor 1.0.5".
std::string version_text();

}  // namespace vantor
