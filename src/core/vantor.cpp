#include "vantor.hpp"

#include <algorithm>

#include "parallel.hpp"
#include "threads.hpp"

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
// Under ThreadSanitizer one loop: the resolver that picks a clone would run,
// instrumented, while the program is loaded, before the sanitizer is set up.
#if defined(__SANITIZE_THREAD__)
#define VANTOR_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VANTOR_UNDER_TSAN 1
#endif
#endif
#ifdef VANTOR_UNDER_TSAN
#undef VANTOR_VECTOR_CLONES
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

// One piece of a multiply: elements [begin, end) of `in` into `out`.
template <typename T>
struct Multiply {
    const T *in;
    T *out;
    T scalar;
};

template <typename T>
void multiply_piece(const void *job, std::size_t begin, std::size_t end) noexcept {
    const auto &multiply = *static_cast<const Multiply<T> *>(job);
    multiply_into(multiply.in + begin, multiply.out + begin, end - begin, multiply.scalar);
}

template <typename T>
void multiply_pieces(const T *in, T *out, std::size_t n, T scalar, std::size_t threads, std::size_t piece) {
    if (threads <= 1) {
        multiply_into(in, out, n, scalar);
        return;
    }
    const Multiply<T> job{in, out, scalar};
    detail::run_in_pieces(n, piece, threads, multiply_piece<T>, &job);
}

// Pieces of 2 MiB of the result, or each thread's share if smaller, in
// whole 4 KiB pages, so that no page is written by two threads: the
// threads take them in turn, so that one slowed down by other load takes
// fewer, and a fresh result's huge pages are each first touched by one
// thread.
template <typename T>
std::size_t piece_for(std::size_t n, std::size_t threads) {
    constexpr std::size_t page_elements = 4096 / sizeof(T);
    constexpr std::size_t piece_elements = (std::size_t{2} << 20) / sizeof(T);
    const std::size_t share = n / threads + (n % threads != 0 ? 1 : 0);
    return std::min(piece_elements, (share + page_elements - 1) / page_elements * page_elements);
}

// The threads a call would use, less those that calls in other threads
// have started meanwhile: the threads of the process stay within the limit.
template <typename T>
void scale_array(const T *in, T *out, std::size_t n, T scalar) {
    // The common small case decided here, without a call.
    const std::size_t wanted = n < 2 * parallel_min_bytes / sizeof(T) ? 1 : threads_for(n * sizeof(T));
    if (wanted <= 1) {
        multiply_into(in, out, n, scalar);
        return;
    }
    const std::size_t helpers = reserve_helper_threads(wanted - 1);
    multiply_pieces(in, out, n, scalar, helpers + 1, piece_for<T>(n, helpers + 1));
    release_helper_threads(helpers);
}

// One allocation of the result's final size, whose elements are then written
// once each: the allocator leaves them uninitialised until then, so that a
// fresh block's pages are first touched by the threads that write them.
template <typename T>
Vector<T> scale(const Vector<T> &values, T scalar) {
    Vector<T> result;
    if (values.empty()) {
        return result;
    }
    result.resize(values.size());
    scale_array(values.data(), result.data(), values.size(), scalar);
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

void scale_into(const double *in, double *out, std::size_t n, double scalar) { scale_array(in, out, n, scalar); }
void scale_into(const std::int32_t *in, std::int32_t *out, std::size_t n, std::int32_t scalar) {
    scale_array(in, out, n, scalar);
}
void scale_into(const std::uint64_t *in, std::uint64_t *out, std::size_t n, std::uint64_t scalar) {
    scale_array(in, out, n, scalar);
}

namespace detail {

void multiply_in_pieces(const double *in, double *out, std::size_t n, double scalar, std::size_t threads,
                        std::size_t piece) {
    multiply_pieces(in, out, n, scalar, threads, piece);
}
void multiply_in_pieces(const std::int32_t *in, std::int32_t *out, std::size_t n, std::int32_t scalar,
                        std::size_t threads, std::size_t piece) {
    multiply_pieces(in, out, n, scalar, threads, piece);
}
void multiply_in_pieces(const std::uint64_t *in, std::uint64_t *out, std::size_t n, std::uint64_t scalar,
                        std::size_t threads, std::size_t piece) {
    multiply_pieces(in, out, n, scalar, threads, piece);
}

}  // namespace detail

std::string version_text() { return "Vantor 1.0.5"; }

}  // namespace vantor
