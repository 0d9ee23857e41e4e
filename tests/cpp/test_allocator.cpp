// The vectors' allocator: heap blocks, mapped huge-page blocks, failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "allocator.hpp"
#include "vantor.hpp"

namespace {

using vantor::allocate_bytes;
using vantor::deallocate_bytes;

TEST(AllocateBytes, BlocksOfEverySizeClassAreUsableAndReleased) {
    const std::size_t sizes[] = {
        0, 1, 4095, vantor::huge_page_hint_bytes - 1, vantor::huge_page_hint_bytes + 12345,
        vantor::huge_block_bytes - 1, vantor::huge_block_bytes, vantor::huge_block_bytes + 4097,
    };
    for (const std::size_t size : sizes) {
        auto *block = static_cast<unsigned char *>(allocate_bytes(size));
        ASSERT_NE(block, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u) << size;
        if (size > 0) {
            std::memset(block, 0xab, size);
            EXPECT_EQ(block[size - 1], 0xab) << size;
        }
        deallocate_bytes(block, size);
    }
}

TEST(AllocateBytes, MappedBlocksStartOnHugePageBoundaries) {
    void *block = allocate_bytes(vantor::huge_block_bytes);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % (std::uintptr_t{2} << 20), 0u);
    deallocate_bytes(block, vantor::huge_block_bytes);
}

TEST(AllocateBytes, ImpossibleSizesThrowBadAlloc) {
    for (const std::size_t size : {std::numeric_limits<std::size_t>::max(),
                                   std::numeric_limits<std::size_t>::max() / 2, std::size_t{1} << 56}) {
        EXPECT_THROW(allocate_bytes(size), std::bad_alloc) << size;
    }
    vantor::BufferAllocator<double> allocator;
    EXPECT_THROW(allocator.allocate(std::numeric_limits<std::size_t>::max() / 4), std::bad_alloc);
}

TEST(BufferAllocator, VectorsBehaveAsUsual) {
    vantor::Vector<std::int32_t> values(3, 7);  // explicit values are still written
    EXPECT_EQ(values, (vantor::Vector<std::int32_t>{7, 7, 7}));
    values.insert(values.begin(), 1);
    values.resize(2);
    EXPECT_EQ(values, (vantor::Vector<std::int32_t>{1, 7}));
    vantor::Vector<std::int32_t> moved = std::move(values);
    EXPECT_EQ(moved.size(), 2u);
}

TEST(ScaleVector, MappedInputsAndResults) {
    // 48 MB of doubles: both vectors live in mapped huge-page blocks.
    const std::size_t n = 6'000'000;
    vantor::Vector<double> values(n);
    for (std::size_t i = 0; i < n; ++i) {
        values[i] = static_cast<double>(i) - 3.0;
    }
    const vantor::Vector<double> result = vantor::scale_vector(values, -0.5);
    ASSERT_EQ(result.size(), n);
    for (std::size_t i = 0; i < n; i += 9973) {
        ASSERT_EQ(result[i], values[i] * -0.5) << i;
    }
    EXPECT_EQ(result[n - 1], values[n - 1] * -0.5);
}

}  // namespace
