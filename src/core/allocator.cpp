#include "allocator.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace vantor {
namespace {

constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;
constexpr std::size_t small_page = 4096;
// Heap blocks start on a cache line, so that no wide vector load or store
// of the element loop straddles two lines.
constexpr std::size_t cache_line = 64;

std::uintptr_t round_up(std::uintptr_t value, std::uintptr_t unit) { return (value + unit - 1) / unit * unit; }

// The whole 2 MiB pages inside [block, block + bytes) may become huge pages.
void advise_huge_pages(void *block, std::size_t bytes) noexcept {
#ifdef MADV_HUGEPAGE
    const auto begin = round_up(reinterpret_cast<std::uintptr_t>(block), huge_page);
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + bytes) / huge_page * huge_page;
    if (end > begin) {
        // Only a hint: without huge pages the memory works the same.
        (void)madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
    }
#else
    (void)block, (void)bytes;
#endif
}

std::size_t mapped_length(std::size_t bytes) { return round_up(bytes, small_page); }

// A private anonymous mapping of `bytes` that starts on a 2 MiB boundary.
void *map_aligned(std::size_t bytes) {
    const std::size_t length = mapped_length(bytes);
    if (length < bytes || length > SIZE_MAX - huge_page) {
        throw std::bad_alloc();
    }
    void *const mapped = mmap(nullptr, length + huge_page, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        throw std::bad_alloc();
    }
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const auto aligned = round_up(start, huge_page);
    if (aligned > start) {
        munmap(mapped, aligned - start);
    }
    const std::size_t tail = start + huge_page - aligned;  // the slack not used at the head
    if (tail > 0) {
        munmap(reinterpret_cast<void *>(aligned + length), tail);
    }
    return reinterpret_cast<void *>(aligned);
}

}  // namespace

void *allocate_bytes(std::size_t bytes) {
    if (bytes >= huge_block_bytes) {
        void *const block = map_aligned(bytes);
        advise_huge_pages(block, bytes);
        return block;
    }
    // Small blocks keep malloc's cheaper path: their loops are too short for
    // the alignment to matter.
    void *const block = bytes < small_page ? std::malloc(bytes == 0 ? 1 : bytes)
                                           : std::aligned_alloc(cache_line, round_up(bytes, cache_line));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    if (bytes >= huge_page_hint_bytes) {
        advise_huge_pages(block, bytes);
    }
    return block;
}

void deallocate_bytes(void *block, std::size_t bytes) noexcept {
    if (block == nullptr) {
        return;
    }
    if (bytes >= huge_block_bytes) {
        munmap(block, mapped_length(bytes));
    } else {
        std::free(block);
    }
}

}  // namespace vantor
