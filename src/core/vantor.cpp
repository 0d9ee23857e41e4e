#include "vantor.hpp"

#include <algorithm>

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#endif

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

template <typename T>
inline void multiply_all(const T *__restrict in, T *__restrict out, std::size_t n, T scalar) {
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = multiply(scalar, in[i]);
    }
}

// The element loop, compiled for the baseline and, on x86-64, once more for
// each of the two wider levels of the psABI: x86-64-v3 (AVX2) and
// x86-64-v4 (AVX-512).  The widest level that both the processor and the
// kernel support (the kernel must save the wider registers) is read once,
// at the first multiply, and every multiply takes that loop.
//
// The choice is made here rather than with target_clones: the resolver of
// target_clones reads the processor model that the compiler's runtime
// fills in, and zig's runtime, which the release wheels are linked with,
// leaves it empty, so that the baseline loop would always run.  The levels
// are given as lists of features, not as "arch=x86-64-v4": zig's clang
// names every feature of its target on the command line, and those names
// override a level given by name.
#if defined(__x86_64__) && defined(__GNUC__)
#define VANTOR_X86_LEVELS 1
#define VANTOR_X86_64_V3 "avx,avx2,bmi,bmi2,f16c,fma,lzcnt,movbe,xsave"
#define VANTOR_X86_64_V4 VANTOR_X86_64_V3 ",avx512f,avx512bw,avx512cd,avx512dq,avx512vl"

#define VANTOR_MULTIPLY_LOOPS(T)                                                                         \
    void multiply_baseline(const T *in, T *out, std::size_t n, T scalar) { multiply_all(in, out, n, scalar); } \
    __attribute__((target(VANTOR_X86_64_V3))) void multiply_v3(const T *in, T *out, std::size_t n, T scalar) { \
        multiply_all(in, out, n, scalar);                                                                \
    }                                                                                                    \
    __attribute__((target(VANTOR_X86_64_V4))) void multiply_v4(const T *in, T *out, std::size_t n, T scalar) { \
        multiply_all(in, out, n, scalar);                                                                \
    }
VANTOR_MULTIPLY_LOOPS(double)
VANTOR_MULTIPLY_LOOPS(std::int32_t)
VANTOR_MULTIPLY_LOOPS(std::uint64_t)
#undef VANTOR_MULTIPLY_LOOPS

bool has_bits(std::uint32_t value, std::uint32_t bits) { return (value & bits) == bits; }

// The x86-64 level that the processor offers and the kernel enables: 4, 3
// or 0 for the baseline.
unsigned detect_vector_level() noexcept {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid_max(0, nullptr) < 7 || !__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        return 0;
    }
    const std::uint32_t leaf1_ecx = ecx;
    // FMA, MOVBE, OSXSAVE, AVX, F16C.
    if (!has_bits(leaf1_ecx, (1u << 12) | (1u << 22) | (1u << 27) | (1u << 28) | (1u << 29))) {
        return 0;
    }
    std::uint32_t xcr0_low = 0, xcr0_high = 0;
    __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    const std::uint32_t leaf7_ebx = ebx;
    unsigned extended_ecx = 0;
    if (!__get_cpuid(0x80000001u, &eax, &ebx, &extended_ecx, &edx)) {
        return 0;
    }
    // The SSE and AVX register state saved by the kernel; BMI1, AVX2, BMI2; LZCNT.
    const bool v3 = has_bits(xcr0_low, 0x6) && has_bits(leaf7_ebx, (1u << 3) | (1u << 5) | (1u << 8)) &&
                    has_bits(extended_ecx, 1u << 5);
    if (!v3) {
        return 0;
    }
    // The opmask and both halves of the 512-bit registers saved by the
    // kernel; AVX512F, DQ, CD, BW, VL.
    const bool v4 = has_bits(xcr0_low, 0xe0) &&
                    has_bits(leaf7_ebx, (1u << 16) | (1u << 17) | (1u << 28) | (1u << 30) | (1u << 31));
    return v4 ? 4 : 3;
}
#else
unsigned detect_vector_level() noexcept { return 0; }
#endif

unsigned vector_level_here() noexcept {
    static const unsigned level = detect_vector_level();
    return level;
}

// The loop of `level`, which is at most vector_level_here().
template <typename T>
void multiply_at(unsigned level, const T *in, T *out, std::size_t n, T scalar) {
#ifdef VANTOR_X86_LEVELS
    if (level >= 4) {
        multiply_v4(in, out, n, scalar);
    } else if (level == 3) {
        multiply_v3(in, out, n, scalar);
    } else {
        multiply_baseline(in, out, n, scalar);
    }
#else
    (void)level;
    multiply_all(in, out, n, scalar);
#endif
}

template <typename T>
void multiply_into(const T *in, T *out, std::size_t n, T scalar) {
    multiply_at(vector_level_here(), in, out, n, scalar);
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

unsigned vector_level() noexcept { return vector_level_here(); }

void multiply_at_level(unsigned level, const double *in, double *out, std::size_t n, double scalar) {
    multiply_at(std::min(level, vector_level_here()), in, out, n, scalar);
}
void multiply_at_level(unsigned level, const std::int32_t *in, std::int32_t *out, std::size_t n,
                       std::int32_t scalar) {
    multiply_at(std::min(level, vector_level_here()), in, out, n, scalar);
}
void multiply_at_level(unsigned level, const std::uint64_t *in, std::uint64_t *out, std::size_t n,
                       std::uint64_t scalar) {
    multiply_at(std::min(level, vector_level_here()), in, out, n, scalar);
}

}  // namespace detail

std::string version_text() { return "Vantor 1.0.5"; }

}  // namespace vantor
