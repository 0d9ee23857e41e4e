// The core operations, without Python.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "vantor.hpp"

namespace {

using vantor::Vector;

// Expected strings are the six bytes of "Hello " followed by the name exactly as given. Comparing
// std::string values checks length as well as content, so bytes that are not valid UTF-8, embedded
// zeros and surrounding blanks must all come through unchanged.
TEST(Greet, PrefixesEveryByteOfTheName) {
    const struct {
        // Held as std::string because a char pointer would end at the first zero byte. The "a\0b"
        // case passes its lengths explicitly: 3 for the name and 6 + 3 = 9 for the result.
        std::string name;
        std::string expected;
    } cases[] = {
        {"", "Hello "},
        {"World", "Hello World"},
        {"\xff\xfe not utf-8", "Hello \xff\xfe not utf-8"},
        {std::string("a\0b", 3), std::string("Hello a\0b", 9)},
        {"  padded  ", "Hello   padded  "},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(vantor::greet(c.name), c.expected) << "name: " << c.name;
    }
}

TEST(VersionText, NamesTheLibraryAndVersion) { EXPECT_EQ(vantor::version_text(), "Vantor 1.0.5"); }

// Bit-for-bit equality, except that any NaN equals any NaN: catches a lost
// sign of zero as well as a wrong value.
bool same_double(double a, double b) {
    // NaN is settled before the byte comparison because NaNs may differ in sign or payload bits.
    // If just one side is NaN, the result is false.
    if (std::isnan(a) || std::isnan(b)) {
        return std::isnan(a) && std::isnan(b);
    }
    // Comparing with == would accept 0.0 for -0.0; their bytes differ in the sign bit.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The cases cover overflow (1e308 * 10 gives infinity), the sign of zero (-1.5 * 0.0 gives -0.0,
// -0.0 * -1.0 gives 0.0), an invalid product (infinity * 0.0 gives NaN) and underflow: half of
// 5e-324, the smallest subnormal, is a tie that rounds to even, hence 0.0.
TEST(ScaleVector, DoubleFollowsIeee754) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        Vector<double> values;
        double scalar;
        Vector<double> expected;
    } cases[] = {
        {{}, 2.0, {}},
        {{}, nan, {}},
        {{1.0, 2.5}, 2.0, {2.0, 5.0}},
        {{1e308}, 10.0, {inf}},
        {{-1e308}, 10.0, {-inf}},
        {{-1.5}, 0.0, {-0.0}},
        {{1.5}, -0.0, {-0.0}},
        {{-0.0}, -1.0, {0.0}},
        {{inf}, 0.0, {nan}},
        {{nan, 1.0}, 3.0, {nan, 3.0}},
        {{3.0, 1.0, 2.0}, 10.0, {30.0, 10.0, 20.0}},
        {{5e-324}, 0.5, {0.0}},
    };
    for (const auto &c : cases) {
        // A separate copy, so that c.values still holds the original numbers when the input is
        // checked for changes below.
        const Vector<double> input = c.values;
        const Vector<double> result = vantor::scale_vector(input, c.scalar);
        // ASSERT rather than EXPECT: a wrong size must end the test before the loop indexes past
        // the shorter vector.
        ASSERT_EQ(result.size(), c.expected.size());
        for (std::size_t i = 0; i < result.size(); ++i) {
            EXPECT_TRUE(same_double(result[i], c.expected[i]))
                << "element " << i << ": " << result[i] << " != " << c.expected[i];
        }
        ASSERT_EQ(input.size(), c.values.size());
        for (std::size_t i = 0; i < input.size(); ++i) {
            EXPECT_TRUE(same_double(input[i], c.values[i])) << "input changed at " << i;
        }
    }
}

// Products are reduced modulo 2^32 and read as signed. 65536 * 65536 is 2^32, leaving 0; max * 2
// is 2^32 - 2, read as -2; min * -1 is 2^31, which reads as min again.
TEST(ScaleVector, Int32WrapsToTheLow32Bits) {
    constexpr std::int32_t min = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t max = std::numeric_limits<std::int32_t>::max();
    const struct {
        Vector<std::int32_t> values;
        std::int32_t scalar;
        Vector<std::int32_t> expected;
    } cases[] = {
        {{}, 7, {}},
        {{65536}, 65536, {0}},
        {{max}, 2, {-2}},
        {{min}, -1, {min}},
        {{min}, 2, {0}},
        {{max}, max, {1}},
        {{-3, 4}, -5, {15, -20}},
        {{3, 1, 2}, 10, {30, 10, 20}},
    };
    for (const auto &c : cases) {
        const Vector<std::int32_t> input = c.values;
        EXPECT_EQ(vantor::scale_vector(input, c.scalar), c.expected);
        EXPECT_EQ(input, c.values);
    }
}

// Here 2^63 * 2 is 2^64 and leaves 0, while max * 2 is 2^65 - 2 and leaves 2^64 - 2, which is max
// - 1.
TEST(ScaleVector, UInt64WrapsModulo2To64) {
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    const struct {
        Vector<std::uint64_t> values;
        std::uint64_t scalar;
        Vector<std::uint64_t> expected;
    } cases[] = {
        {{}, 7, {}},
        {{9223372036854775808ull}, 2, {0}},
        {{max}, 2, {max - 1}},
        {{max}, max, {1}},
        {{4294967296ull}, 4294967296ull, {0}},
        {{3, 1, 2}, 10, {30, 10, 20}},
    };
    for (const auto &c : cases) {
        const Vector<std::uint64_t> input = c.values;
        EXPECT_EQ(vantor::scale_vector(input, c.scalar), c.expected);
        EXPECT_EQ(input, c.values);
    }
}

// Each loop the processor runs (baseline, AVX2, AVX-512) against the plain
// product, for every length up to past the widest vector's unrolled step
// (the remainder paths) and a few longer ones, writing nothing past the end.
double plain_product(double a, double b) { return a * b; }
std::int32_t plain_product(std::int32_t a, std::int32_t b) {
    // Multiplying as unsigned gives the same low 32 bits without signed overflow, which is
    // undefined behaviour in C++.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
std::uint64_t plain_product(std::uint64_t a, std::uint64_t b) { return a * b; }

template <typename T>
void expect_every_level_matches(const std::vector<T> &pool, T scalar) {
    constexpr std::size_t guard = 16;
    // Levels above what the processor reports are skipped, since running instructions it lacks
    // would crash the test.
    for (unsigned level : {0u, 3u, 4u}) {
        if (level > vantor::detail::vector_level()) {
            continue;
        }
        // Lengths go up by one to 70, then by 997. With a pool of 3000 the long ones are 1067 and
        // 2064; the next, 3061, exceeds the pool.
        for (std::size_t n = 0; n <= pool.size(); n += (n < 70 ? 1 : 997)) {
            // The output has 16 spare elements, and everything starts as 7, so a write beyond
            // element n - 1 shows up unless it happens to store 7.
            std::vector<T> in(n), out(n + guard, T(7));
            for (std::size_t i = 0; i < n; ++i) {
                // The modulo keeps the index inside the pool: with 3000 entries, i = 429 reads
                // 3003 % 3000 = 3.
                in[i] = pool[(i * 7) % pool.size()];
            }
            vantor::detail::multiply_at_level(level, in.data(), out.data(), n, scalar);
            for (std::size_t i = 0; i < n; ++i) {
                const T expected = plain_product(scalar, in[i]);
                // Raw bytes are compared, which is stricter than same_double: a NaN must also have
                // the same bits as the plain product's.
                ASSERT_EQ(std::memcmp(&out[i], &expected, sizeof(T)), 0)
                    << "level " << level << ", n " << n << ", element " << i;
            }
            for (std::size_t i = n; i < n + guard; ++i) {
                ASSERT_EQ(out[i], T(7)) << "level " << level << ", n " << n << ": written past the end at " << i;
            }
        }
    }
}

TEST(ScaleLoops, EveryLevelGivesTheSameBits) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    std::vector<double> doubles = {1.5, -0.0, 0.0, inf, -inf, std::numeric_limits<double>::quiet_NaN(),
                                   5e-324, 1e308, -2.25, 3.0};
    std::vector<std::int32_t> ints = {std::numeric_limits<std::int32_t>::min(),
                                      std::numeric_limits<std::int32_t>::max(), -1, 0, 65536, 3};
    std::vector<std::uint64_t> wide = {std::numeric_limits<std::uint64_t>::max(), 4294967296ull, 0, 1,
                                       9223372036854775808ull};
    // Long enough for the longer lengths.
    doubles.resize(3000, 0.75);
    ints.resize(3000, -12345);
    wide.resize(3000, 12345678901ull);
    // Besides ordinary factors, -0.0 tests the sign of zero results, and infinity makes new NaNs
    // when it meets a zero in the pool.
    for (double scalar : {2.0, -0.0, 0.5, inf}) {
        expect_every_level_matches(doubles, scalar);
    }
    for (std::int32_t scalar : {-1, 65536, std::numeric_limits<std::int32_t>::max()}) {
        expect_every_level_matches(ints, scalar);
    }
    for (std::uint64_t scalar : {std::uint64_t{3}, std::numeric_limits<std::uint64_t>::max()}) {
        expect_every_level_matches(wide, scalar);
    }
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// The level read from the processor is the one gcc's own runtime reads
// (which also asks whether the kernel saves the wider registers).
TEST(ScaleLoops, LevelIsTheProcessors) {
    __builtin_cpu_init();
    // The higher level is asked for first, because a processor that supports v4 supports v3 too
    // and would otherwise be reported as 3.
    const unsigned expected =
        __builtin_cpu_supports("x86-64-v4") ? 4u : __builtin_cpu_supports("x86-64-v3") ? 3u : 0u;
    EXPECT_EQ(vantor::detail::vector_level(), expected);
}
#endif

TEST(ScaleVector, LengthAndOrderSurviveLargeInputs) {
    // Sizes around the lengths at which a vectorised loop changes strategy.
    for (std::size_t n : {1u, 3u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 33u, 1000u, 4099u}) {
        Vector<std::int32_t> values(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Values rise by one from -5, so no two are equal and a swapped or repeated element
            // cannot go unnoticed. The largest product is 3 * 4093 = 12279, well clear of
            // overflow.
            values[i] = static_cast<std::int32_t>(i) - 5;
        }
        const Vector<std::int32_t> result = vantor::scale_vector(values, 3);
        ASSERT_EQ(result.size(), n);
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(result[i], 3 * values[i]) << "n=" << n << " i=" << i;
        }
    }
}

}  // namespace
