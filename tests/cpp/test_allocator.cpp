// The vectors' allocator: heap blocks, mapped huge-page blocks, failures,
// and the reuse of freed mapped blocks.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "allocator.hpp"
#include "sanitizers.hpp"
#include "vantor.hpp"

namespace {

using vantor::allocate_bytes;
using vantor::deallocate_bytes;

TEST(AllocateBytes, BlocksOfEverySizeClassAreUsableAndReleased) {
    const std::size_t sizes[] = {
        0, 1, 4095, 4096, 100'000, 3 * 1048576 + 12345,
        vantor::huge_block_bytes - 1, vantor::huge_block_bytes, vantor::huge_block_bytes + 4097,
    };
    for (const std::size_t size : sizes) {
        auto *block = static_cast<unsigned char *>(allocate_bytes(size));
        ASSERT_NE(block, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u) << size;
        if (size >= vantor::cached_min_bytes) {  // the element loops' wide stores stay within a cache line
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 64, 0u) << size;
        }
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

// Every test of reuse starts and ends with nothing kept, and nothing given
// back by the allocator's thread while it runs, unless it says otherwise.
class KeptBlocks : public ::testing::Test {
protected:
    void SetUp() override {
        vantor::detail::set_idle_release_interval(0);
        vantor::release_kept_blocks();
    }
    void TearDown() override {
        vantor::release_kept_blocks();
        vantor::detail::set_idle_release_interval(vantor::idle_release_interval_ms);
    }
};

constexpr std::size_t mib = std::size_t{1} << 20;
constexpr std::size_t page = 4096;

// Whether [block, block + bytes) is mapped in this process.
bool is_mapped(void *block, std::size_t bytes) {
    std::vector<unsigned char> residency((bytes + page - 1) / page);
    return mincore(block, bytes, residency.data()) == 0;
}

// Blocks come in size classes, eight per doubling: a freed block serves the
// next request of its class, whatever its exact length, and no other.
TEST_F(KeptBlocks, AFreedBlockServesTheNextRequestOfItsSizeClass) {
    struct Case {
        std::size_t freed, requested;
        bool reused;
        std::size_t kept;  // the bytes kept once `freed` is freed: its class's size
    };
    const std::size_t huge = 32 * mib;  // classes of 4 MiB from there
    const Case cases[] = {
        // heap blocks
        {4096, 4096, true, 4096},
        {100'000, 100'000, true, 106'496},
        {800'000, 790'000, true, 851'968},   // both in (786,432, 851,968]
        {800'000, 860'000, false, 851'968},  // never a block of a smaller class
        {860'000, 800'000, false, 917'504},  // nor of a larger one
        {3 * mib + 1, 3 * mib + 1, true, 3'407'872},
        // mapped blocks
        {vantor::huge_block_bytes, vantor::huge_block_bytes, true, vantor::huge_block_bytes},
        {vantor::huge_block_bytes + 1, vantor::huge_block_bytes + 1, true, vantor::huge_block_bytes + 512 * 1024},
        {huge, huge, true, huge},
        {huge + 1, huge + 4 * mib, true, huge + 4 * mib},
        {huge + 4 * mib + 1, huge + 4 * mib, false, huge + 8 * mib},
        {huge, huge + 1, false, huge},
        {80'000'000, 79'000'000, true, 83'886'080},
    };
    for (const Case &c : cases) {
        void *freed = allocate_bytes(c.freed);
        std::memset(freed, 0x11, c.freed);
        deallocate_bytes(freed, c.freed);
        EXPECT_EQ(vantor::kept_bytes(), vantor::block_reuse ? c.kept : 0) << c.freed;
        void *next = allocate_bytes(c.requested);
        if (vantor::block_reuse) {  // otherwise the same addresses may well come back
            EXPECT_EQ(next == freed, c.reused) << c.freed << " then " << c.requested;
        }
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(next) % (c.requested >= vantor::huge_block_bytes ? 2 * mib : 64), 0u);
        std::memset(next, 0x5a, c.requested);  // a reused block is whole and writable
        deallocate_bytes(next, c.requested);
        vantor::release_kept_blocks();
    }
}

// A kept block goes back once an epoch has passed without any allocation
// taking it: one kept before the last epoch ended, not one kept since (a
// block taken and freed again counts as kept anew).
TEST_F(KeptBlocks, ABlockKeptThroughAWholeEpochGoesBack) {
    if (!vantor::block_reuse) {
        GTEST_SKIP() << "nothing is kept in this build";
    }
    struct Case {
        std::size_t size, other;  // two sizes of other classes
        bool mapped;
    };
    const Case cases[] = {
        {100'000, 20'000, false},
        {3 * mib, 100'000, false},
        {vantor::huge_block_bytes, 48 * mib, true},
        {48 * mib, 3 * mib, true},
    };
    for (const Case &c : cases) {
        void *idle = allocate_bytes(c.size);
        void *other = allocate_bytes(c.other);
        deallocate_bytes(idle, c.size);
        const std::size_t one_kept = vantor::kept_bytes();
        vantor::release_idle_blocks();  // ends the epoch it was kept in
        EXPECT_EQ(vantor::kept_bytes(), one_kept) << c.size;
        void *again = allocate_bytes(c.size);  // taken and kept anew
        EXPECT_EQ(again, idle) << c.size;
        deallocate_bytes(again, c.size);
        deallocate_bytes(other, c.other);
        const std::size_t both_kept = vantor::kept_bytes();
        vantor::release_idle_blocks();
        EXPECT_EQ(vantor::kept_bytes(), both_kept) << c.size;
        deallocate_bytes(allocate_bytes(c.other), c.other);  // only `other` is used in this epoch
        vantor::release_idle_blocks();
        EXPECT_EQ(vantor::kept_bytes(), both_kept - one_kept) << c.size;
        if (c.mapped) {
            EXPECT_FALSE(is_mapped(idle, c.size)) << c.size;
        }
        vantor::release_idle_blocks();
        EXPECT_EQ(vantor::kept_bytes(), 0u) << c.size;
    }
}

// Polls for up to 10 s (a loaded machine) until nothing is kept.
bool nothing_kept_soon() {
    for (int i = 0; i < 1000 && vantor::kept_bytes() > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return vantor::kept_bytes() == 0;
}

// Whether the allocator's thread runs: a task of this process of its name.
bool trimmer_runs() {
    bool found = false;
    if (DIR *const tasks = opendir("/proc/self/task")) {
        while (const dirent *entry = readdir(tasks)) {
            char name[32] = {};
            const std::string path = std::string("/proc/self/task/") + entry->d_name + "/comm";
            if (FILE *const comm = entry->d_name[0] != '.' ? std::fopen(path.c_str(), "r") : nullptr) {
                found = found || (std::fgets(name, sizeof name, comm) != nullptr &&
                                  std::strncmp(name, vantor::trimmer_thread_name,
                                               std::strlen(vantor::trimmer_thread_name)) == 0);
                std::fclose(comm);
            }
        }
        closedir(tasks);
    }
    return found;
}

// Polls for up to 10 s until the allocator's thread has ended.
bool trimmer_ends_soon() {
    for (int i = 0; i < 1000 && trimmer_runs(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !trimmer_runs();
}

// The allocator's own thread gives back what is not taken again, each time
// something is kept after it has ended with nothing kept (a mapped block,
// or heap blocks of idle_release_min_bytes in all), and ends then: a
// process that has given its memory back runs no thread of the
// allocator's.  In a forked child too, which does not have the parent's
// thread.
TEST_F(KeptBlocks, TheAllocatorsThreadGivesBackWhatNoAllocationTakes) {
    if (!vantor::block_reuse) {
        GTEST_SKIP() << "nothing is kept in this build";
    }
    vantor::detail::set_idle_release_interval(20);
    const std::size_t sizes[] = {100'000, vantor::huge_block_bytes, 48 * mib};
    for (int round = 0; round < 3; ++round) {
        for (const std::size_t size : sizes) {
            deallocate_bytes(allocate_bytes(size), size);
        }
        EXPECT_TRUE(trimmer_runs()) << round;
        EXPECT_TRUE(nothing_kept_soon()) << round;
        EXPECT_TRUE(trimmer_ends_soon()) << round;
    }
    // Heap blocks alone: 3 MiB ones, one class, held at once and then freed.
    std::vector<void *> blocks;
    for (std::size_t held = 0; held < vantor::idle_release_min_bytes; held += 3 * mib) {
        blocks.push_back(allocate_bytes(3 * mib));
    }
    for (void *block : blocks) {
        deallocate_bytes(block, 3 * mib);
    }
    EXPECT_TRUE(nothing_kept_soon());
#ifdef VANTOR_UNDER_TSAN
    GTEST_SKIP() << "ThreadSanitizer refuses to start threads in a child of a multi-threaded process";
#endif
    const pid_t child = fork();
    if (child == 0) {
        alarm(20);
        void *block = allocate_bytes(48 * mib);
        deallocate_bytes(block, 48 * mib);
        std::_Exit(nothing_kept_soon() && !is_mapped(block, 48 * mib) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(KeptBlocks, SmallBlocksAreLeftToMalloc) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, vantor::cached_min_bytes - 1}) {
        deallocate_bytes(allocate_bytes(size), size);
        EXPECT_EQ(vantor::kept_bytes(), 0u) << size;
    }
}

// Results kept in a list and then dropped all at once: the next list of as
// many results gets every one of the freed blocks back.
TEST_F(KeptBlocks, AllTheBlocksOfADroppedListServeTheNextOne) {
    if (!vantor::block_reuse) {
        GTEST_SKIP() << "nothing is kept in this build";
    }
    for (const std::size_t size : {std::size_t{8'000}, std::size_t{800'000}}) {
        std::vector<void *> first;
        for (int i = 0; i < 64; ++i) {
            first.push_back(allocate_bytes(size));
            std::memset(first.back(), i, size);
        }
        for (void *block : first) {  // freed first-made first
            deallocate_bytes(block, size);
        }
        std::set<void *> second;
        for (int i = 0; i < 64; ++i) {
            second.insert(allocate_bytes(size));
        }
        EXPECT_EQ(second, std::set<void *>(first.begin(), first.end())) << size;
        EXPECT_EQ(vantor::kept_bytes(), 0u);
        for (void *block : second) {
            deallocate_bytes(block, size);
        }
        vantor::release_kept_blocks();
    }
}

TEST_F(KeptBlocks, KeptHeapBlocksStayWithinTheirLimitAndTheLatestFreedIsKept) {
    if (!vantor::block_reuse) {
        GTEST_SKIP() << "nothing is kept in this build";
    }
    // Blocks of several classes, 3 times the limit in all.
    const std::size_t sizes[] = {5'000, 300'000, 1 * mib, 3 * mib};
    std::vector<std::pair<void *, std::size_t>> blocks;
    std::size_t total = 0;
    for (int i = 0; total < 3 * vantor::kept_heap_bytes_limit; ++i) {
        const std::size_t size = sizes[i % 4];
        blocks.emplace_back(allocate_bytes(size), size);
        total += size;
    }
    for (const auto &block : blocks) {
        deallocate_bytes(block.first, block.second);
        EXPECT_LE(vantor::kept_bytes(), vantor::kept_heap_bytes_limit);
    }
    EXPECT_GE(vantor::kept_bytes(), vantor::kept_heap_bytes_limit - 4 * mib);  // the room is used
    for (int i = 1; i <= 4; ++i) {
        const auto &latest = blocks[blocks.size() - i];
        void *again = allocate_bytes(latest.second);
        EXPECT_EQ(again, latest.first) << latest.second;
        deallocate_bytes(again, latest.second);
    }
    // A class keeps at most 64 blocks, however small.
    std::vector<void *> small;
    for (int i = 0; i < 100; ++i) {
        small.push_back(allocate_bytes(5'000));
    }
    vantor::release_kept_blocks();
    for (void *block : small) {
        deallocate_bytes(block, 5'000);
    }
    EXPECT_EQ(vantor::kept_bytes(), 64u * 5'120);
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
    // Heap and mapped blocks, each size twice (one class), so that the
    // threads contend for the same kept blocks.
    const std::size_t sizes[] = {100'000, 100'001, 5 * mib, vantor::huge_block_bytes, vantor::huge_block_bytes, 48 * mib};
    constexpr int threads = 4, rounds = 2000;
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int round = 0; round < rounds; ++round) {
                const std::size_t size_a = sizes[(t + round) % 6], size_b = sizes[(t + 2 * round) % 6];
                auto *a = static_cast<std::uint64_t *>(allocate_bytes(size_a));
                auto *b = static_cast<std::uint64_t *>(allocate_bytes(size_b));
                const std::uint64_t stamp = (std::uint64_t(t) << 32) | std::uint64_t(round);
                const std::size_t last_a = size_a / 8 - 1, last_b = size_b / 8 - 1;
                a[0] = a[last_a] = stamp;
                b[0] = b[last_b] = ~stamp;
                std::this_thread::yield();
                if (a[0] != stamp || a[last_a] != stamp || b[0] != ~stamp || b[last_b] != ~stamp ||
                    vantor::kept_bytes() > vantor::kept_bytes_limit + vantor::kept_heap_bytes_limit) {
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
    EXPECT_LE(vantor::kept_bytes(), vantor::kept_bytes_limit + vantor::kept_heap_bytes_limit);
}

// A fork while other threads allocate and free: the child must not start
// with the kept blocks' lock held by a thread it does not have, and can
// allocate and free at once.
TEST_F(KeptBlocks, AForkWhileOtherThreadsAllocateLeavesTheChildFree) {
    if (!vantor::block_reuse) {
        // Nothing is kept, so the lock is never taken; and the sanitizers'
        // own allocator can leave such a child hanging (seen: 9 of 200).
        GTEST_SKIP() << "nothing is kept in this build";
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < 2; ++t) {
        workers.emplace_back([&] {
            while (!stop.load()) {
                void *a = allocate_bytes(100'000), *b = allocate_bytes(20'000);
                deallocate_bytes(a, 100'000);
                deallocate_bytes(b, 20'000);
            }
        });
    }
    int failures = 0;
    for (int i = 0; i < 200; ++i) {
        const pid_t child = fork();
        if (child == 0) {
            alarm(5);  // a child stuck on a lock is killed instead of hanging the test
            for (int j = 0; j < 10; ++j) {
                void *a = allocate_bytes(100'000);
                deallocate_bytes(a, 100'000);
                vantor::release_kept_blocks();
            }
            std::_Exit(0);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ++failures;
            break;
        }
    }
    stop.store(true);
    for (auto &worker : workers) {
        worker.join();
    }
    EXPECT_EQ(failures, 0);
}

#ifdef VANTOR_UNDER_ASAN
constexpr bool address_sanitizer = true;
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
