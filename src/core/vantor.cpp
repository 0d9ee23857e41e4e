#include "vantor.hpp"

namespace vantor {
namespace {

// Multiplication that wraps for the integer types: int32 is multiplied as
// uint32 (defined modulo 2^32) and converted back, which C++17 defines as the
// two's-complement reading of the low 32 bits on every platform we build for.
inline double multiply(double a, double b) { return a * b; }
inline std::int32_t multiply(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
inline std::uint64_t multiply(std::uint64_t a, std::uint64_t b) { return a * b; }

// The element loop, compiled for the widest vector instructions the
// processor offers and chosen when the library is loaded.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VANTOR_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define VANTOR_VECTOR_CLONES
#endif

template <typename T>
inline void multiply_all(const T *__restrict in, T *__restrict out, std::size_t n, T scalar) {
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = multiply(scalar, in[i]);
    }
}

VANTOR_VECTOR_CLONES void multiply_into(const double *in, double *out, std::size_t n, double scalar) {
    multiply_all(in, out, n, scalar);
}
VANTOR_VECTOR_CLONES void multiply_into(const std::int32_t *in, std::int32_t *out, std::size_t n,
                                        std::int32_t scalar) {
    multiply_all(in, out, n, scalar);
}
VANTOR_VECTOR_CLONES void multiply_into(const std::uint64_t *in, std::uint64_t *out, std::size_t n,
                                        std::uint64_t scalar) {
    multiply_all(in, out, n, scalar);
}

// One allocation of the result's final size, whose elements are then written
// once each: the allocator leaves them uninitialised until then.
template <typename T>
Vector<T> scale(const Vector<T> &values, T scalar) {
    Vector<T> result;
    if (values.empty()) {
        return result;
    }
    result.resize(values.size());
    multiply_into(values.data(), result.data(), values.size(), scalar);
    return result;
}

}  // namespace

std::string greet(const std::string &name) { return "Hello " + name; }

Vector<double> scale_vector(const Vector<double> &values, double scalar) {
    return scale(values, scalar);
}

Vector<std::int32_t> scale_vector(const Vector<std::int32_t> &values, std::int32_t scalar) {
    return scale(values, scalar);
}

Vector<std::uint64_t> scale_vector(const Vector<std::uint64_t> &values, std::uint64_t scalar) {
    return scale(values, scalar);
}

std::string version_text() { return "Vantor 1.0.5"; }

}  // namespace vantor
