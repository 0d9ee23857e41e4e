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

template <typename T>
Vector<T> scale(const Vector<T> &values, T scalar) {
    Vector<T> result;
    if (values.empty()) {
        return result;
    }
    result.reserve(values.size());
    for (const T value : values) {
        result.push_back(multiply(scalar, value));
    }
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
