// The vectors' allocator: heap blocks, mapped huge-page blocks, failures,
// and the reuse of freed mapped blocks.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <thread>
#include <vector>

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

// Every test of reuse starts and ends with nothing kept.
class KeptBlocks : public ::testing::Test {
protected:
    void SetUp() override { vantor::release_kept_blocks(); }
    void TearDown() override { vantor::release_kept_blocks(); }
};

constexpr std::size_t mib = std::size_t{1} << 20;
constexpr std::size_t page = 4096;

// Whether [block, block + bytes) is mapped in this process.
bool is_mapped(void *block, std::size_t bytes) {
    std::vector<unsigned char> residency((bytes + page - 1) / page);
    return mincore(block, bytes, residency.data()) == 0;
}

TEST_F(KeptBlocks, AFreedMappedBlockServesTheNextRequestOfTheSameLengthInPages) {
    struct Case {
        std::size_t freed, requested;
        bool reused;
    };
    const Case cases[] = {
        {vantor::huge_block_bytes, vantor::huge_block_bytes, true},
        {vantor::huge_block_bytes + 1, vantor::huge_block_bytes + page, true},  // both round to the same pages
        {vantor::huge_block_bytes + page, vantor::huge_block_bytes + page + 1, false},
        {vantor::huge_block_bytes + page, vantor::huge_block_bytes, false},     // never a longer block
        {vantor::huge_block_bytes, vantor::huge_block_bytes + page, false},     // nor a shorter one
        {80'000'000, 80'000'000, true},
    };
    for (const Case &c : cases) {
        void *freed = allocate_bytes(c.freed);
        deallocate_bytes(freed, c.freed);
        EXPECT_EQ(vantor::kept_bytes(), vantor::block_reuse ? (c.freed + page - 1) / page * page : 0) << c.freed;
        void *next = allocate_bytes(c.requested);
        if (vantor::block_reuse) {  // otherwise the kernel may well map the same addresses again
            EXPECT_EQ(next == freed, c.reused) << c.freed << " then " << c.requested;
        }
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(next) % (2 * mib), 0u);
        std::memset(next, 0x5a, c.requested);  // a reused block is whole and writable
        deallocate_bytes(next, c.requested);
        vantor::release_kept_blocks();
    }
}

TEST_F(KeptBlocks, HeapBlocksAreLeftToMalloc) {
    for (const std::size_t size : {std::size_t{0}, page, vantor::huge_page_hint_bytes, vantor::huge_block_bytes - 1}) {
        deallocate_bytes(allocate_bytes(size), size);
        EXPECT_EQ(vantor::kept_bytes(), 0u) << size;
    }
}

TEST_F(KeptBlocks, WhatIsKeptStaysWithinTheLimitAndTheLatestFreedIsKept) {
    if (!vantor::block_reuse) {
        GTEST_SKIP() << "nothing is kept in this build";
    }
    // A block of exactly the limit is kept; one page more is unmapped.
    void *whole = allocate_bytes(vantor::kept_bytes_limit);
    deallocate_bytes(whole, vantor::kept_bytes_limit);
    EXPECT_EQ(vantor::kept_bytes(), vantor::kept_bytes_limit);
    void *over = allocate_bytes(vantor::kept_bytes_limit + page);
    EXPECT_NE(over, whole);
    deallocate_bytes(over, vantor::kept_bytes_limit + page);
    EXPECT_FALSE(is_mapped(over, vantor::kept_bytes_limit + page));
    EXPECT_EQ(vantor::kept_bytes(), vantor::kept_bytes_limit);

    // Freeing more than the limit in all drops older blocks to make room.
    const std::size_t size = 96 * mib;
    std::vector<void *> blocks;
    for (int i = 0; i < 4; ++i) {
        blocks.push_back(allocate_bytes(size));
    }
    for (void *block : blocks) {
        deallocate_bytes(block, size);
        EXPECT_LE(vantor::kept_bytes(), vantor::kept_bytes_limit);
    }
    EXPECT_EQ(vantor::kept_bytes(), vantor::kept_bytes_limit / size * size);
    EXPECT_FALSE(is_mapped(whole, vantor::kept_bytes_limit));
    void *again = allocate_bytes(size);
    EXPECT_TRUE(again == blocks[2] || again == blocks[3]);
    deallocate_bytes(again, size);
}

TEST_F(KeptBlocks, ReleasingUnmapsEveryKeptBlock) {
    const std::size_t sizes[] = {vantor::huge_block_bytes, 40 * mib, 41 * mib};
    std::vector<void *> blocks;
    for (const std::size_t size : sizes) {
        blocks.push_back(allocate_bytes(size));
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        deallocate_bytes(blocks[i], sizes[i]);
        EXPECT_EQ(is_mapped(blocks[i], sizes[i]), vantor::block_reuse);
    }
    vantor::release_kept_blocks();
    EXPECT_EQ(vantor::kept_bytes(), 0u);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_FALSE(is_mapped(blocks[i], sizes[i])) << sizes[i];
    }
}

// Memory kept for reuse never makes an allocation of another length fail:
// with the address space capped, the kept block is given up for it.
TEST_F(KeptBlocks, KeptBlocksAreGivenUpWhenTheKernelRefusesANewMapping) {
    if (!vantor::block_reuse) {
        GTEST_SKIP() << "nothing is kept in this build";
    }
    const auto in_capped_child = [] {
        const std::size_t kept = 128 * mib, wanted = 160 * mib;
        deallocate_bytes(allocate_bytes(kept), kept);
        long mapped_pages = 0;
        if (std::FILE *statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &mapped_pages) != 1) {
                std::_Exit(3);
            }
            std::fclose(statm);
        }
        const rlim_t cap = static_cast<rlim_t>(mapped_pages) * page + 64 * mib;
        const rlimit limit{cap, cap};
        if (setrlimit(RLIMIT_AS, &limit) != 0) {
            std::_Exit(3);
        }
        try {
            void *block = allocate_bytes(wanted);
            deallocate_bytes(block, wanted);
        } catch (const std::bad_alloc &) {
            std::_Exit(1);
        }
        std::_Exit(vantor::kept_bytes() <= wanted ? 0 : 2);
    };
    EXPECT_EXIT(in_capped_child(), ::testing::ExitedWithCode(0), "");
}

TEST_F(KeptBlocks, ThreadsNeverShareABlock) {
    // Each thread stamps the blocks it holds and checks the stamps before
    // freeing them: a block handed to two threads at once shows the other's.
    // Mostly one length, so that the threads contend for the same slots.
    const std::size_t sizes[] = {vantor::huge_block_bytes, vantor::huge_block_bytes, 48 * mib};
    constexpr int threads = 4, rounds = 2000;
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int round = 0; round < rounds; ++round) {
                const std::size_t size_a = sizes[(t + round) % 3], size_b = sizes[(t + 2 * round) % 3];
                auto *a = static_cast<std::uint64_t *>(allocate_bytes(size_a));
                auto *b = static_cast<std::uint64_t *>(allocate_bytes(size_b));
                const std::uint64_t stamp = (std::uint64_t(t) << 32) | std::uint64_t(round);
                const std::size_t last_a = size_a / 8 - 1, last_b = size_b / 8 - 1;
                a[0] = a[last_a] = stamp;
                b[0] = b[last_b] = ~stamp;
                std::this_thread::yield();
                if (a[0] != stamp || a[last_a] != stamp || b[0] != ~stamp || b[last_b] != ~stamp ||
                    vantor::kept_bytes() > vantor::kept_bytes_limit) {
                    failures.fetch_add(1);
                }
                deallocate_bytes(a, size_a);
                deallocate_bytes(b, size_b);
            }
        });
    }
    for (auto &worker : workers) {
        worker.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_LE(vantor::kept_bytes(), vantor::kept_bytes_limit);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif
#else
constexpr bool address_sanitizer = false;
#endif

// Under the sanitizers nothing is kept, so that a write into a freed block
// reaches unmapped memory and is reported instead of corrupting a block
// that another vector may be using by then.
TEST(KeptBlocksSanitized, AWriteAfterFreeIsCaught) {
    if (!address_sanitizer) {
        GTEST_SKIP() << "not a sanitized build";
    }
    EXPECT_FALSE(vantor::block_reuse);
    EXPECT_DEATH(
        {
            auto *block = static_cast<volatile char *>(allocate_bytes(vantor::huge_block_bytes));
            deallocate_bytes(const_cast<char *>(block), vantor::huge_block_bytes);
            block[0] = 1;
        },
        "AddressSanitizer");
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
