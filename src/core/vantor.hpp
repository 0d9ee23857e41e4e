// Vantor: the library's operations, free of any Python type.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "allocator.hpp"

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

// "Vantor 1.0.5".
std::string version_text();

}  // namespace vantor
