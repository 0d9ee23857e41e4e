#include "allocator.hpp"

#include <sys/mman.h>

#include <atomic>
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

// A private anonymous mapping of `length` bytes (a multiple of 4 KiB) that
// starts on a 2 MiB boundary; nullptr when the kernel refuses.
void *map_aligned(std::size_t length) noexcept {
    if (length > SIZE_MAX - huge_page) {
        return nullptr;
    }
    void *const mapped = mmap(nullptr, length + huge_page, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        return nullptr;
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

// The kept blocks.  Each slot holds 0 or one block, written as one word: the
// block's address (a multiple of 2 MiB) with its length in 4 KiB pages in
// the low bits, so that a block is put or taken by one atomic operation and
// no thread ever waits for another.
constexpr std::uintptr_t length_bits = huge_page - 1;
static_assert(kept_bytes_limit / small_page <= length_bits, "a kept block's page count fits below its address");
constexpr std::size_t kept_slot_count = kept_bytes_limit / huge_block_bytes;  // as many as can fit the bound

std::atomic<std::uintptr_t> kept_slots[kept_slot_count];
// The lengths of the kept blocks plus the room reserved by blocks being put:
// never above kept_bytes_limit.
std::atomic<std::size_t> kept_total{0};

std::uintptr_t slot_word(void *block, std::size_t length) {
    return reinterpret_cast<std::uintptr_t>(block) | (length / small_page);
}
void *block_in(std::uintptr_t word) { return reinterpret_cast<void *>(word & ~length_bits); }
std::size_t length_in(std::uintptr_t word) { return (word & length_bits) * small_page; }

// A kept block of exactly `length` bytes, taken out of its slot; nullptr if none.
void *take_kept_block(std::size_t length) noexcept {
    for (auto &slot : kept_slots) {
        std::uintptr_t word = slot.load(std::memory_order_relaxed);
        if (word != 0 && length_in(word) == length &&
            slot.compare_exchange_strong(word, 0, std::memory_order_acquire, std::memory_order_relaxed)) {
            kept_total.fetch_sub(length, std::memory_order_relaxed);
            return block_in(word);
        }
    }
    return nullptr;
}

// Unmaps the block of one slot, if that slot holds one.
bool drop_kept_block(std::atomic<std::uintptr_t> &slot) noexcept {
    const std::uintptr_t word = slot.exchange(0, std::memory_order_acquire);
    if (word == 0) {
        return false;
    }
    munmap(block_in(word), length_in(word));
    kept_total.fetch_sub(length_in(word), std::memory_order_relaxed);
    return true;
}

bool drop_any_kept_block() noexcept {
    for (auto &slot : kept_slots) {
        if (drop_kept_block(slot)) {
            return true;
        }
    }
    return false;
}

// Reserves `length` bytes under the bound, unmapping kept blocks to make
// room: a block freed now is likelier to be asked for again than older
// ones.  False when the room is held by blocks other threads are putting.
bool reserve_kept_room(std::size_t length) noexcept {
    std::size_t total = kept_total.load(std::memory_order_relaxed);
    for (;;) {
        if (total + length <= kept_bytes_limit) {
            if (kept_total.compare_exchange_weak(total, total + length, std::memory_order_relaxed)) {
                return true;
            }
        } else if (drop_any_kept_block()) {
            total = kept_total.load(std::memory_order_relaxed);
        } else {
            return false;
        }
    }
}

// Keeps a freed mapped block for reuse; false if it must be unmapped instead.
bool keep_block(void *block, std::size_t length) noexcept {
    if (!block_reuse || length > kept_bytes_limit || !reserve_kept_room(length)) {
        return false;
    }
#ifdef MADV_FREE
    // The kernel may take the pages back whenever it needs them, and then
    // maps fresh zeroed ones on the next touch.  On a kernel without
    // MADV_FREE the call fails and the block stays resident, still bounded.
    (void)madvise(block, length, MADV_FREE);
#endif
    const std::uintptr_t word = slot_word(block, length);
    for (auto &slot : kept_slots) {
        std::uintptr_t empty = 0;
        if (slot.compare_exchange_strong(empty, word, std::memory_order_release, std::memory_order_relaxed)) {
            return true;
        }
    }
    // Not reached while every block is at least huge_block_bytes: the
    // reservations leave a slot free.  Give the room back all the same.
    kept_total.fetch_sub(length, std::memory_order_relaxed);
    return false;
}

void *allocate_mapped(std::size_t bytes) {
    const std::size_t length = mapped_length(bytes);
    if (length < bytes) {
        throw std::bad_alloc();
    }
    if (void *const kept = take_kept_block(length)) {
        return kept;
    }
    void *block = map_aligned(length);
    if (block == nullptr && kept_bytes() > 0) {
        release_kept_blocks();  // address space or memory held for reuse is better spent here
        block = map_aligned(length);
    }
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    advise_huge_pages(block, bytes);
    return block;
}

}  // namespace

void *allocate_bytes(std::size_t bytes) {
    if (bytes >= huge_block_bytes) {
        return allocate_mapped(bytes);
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
        const std::size_t length = mapped_length(bytes);
        if (!keep_block(block, length)) {
            munmap(block, length);
        }
    } else {
        std::free(block);
    }
}

std::size_t kept_bytes() noexcept {
    std::size_t bytes = 0;
    for (const auto &slot : kept_slots) {
        bytes += length_in(slot.load(std::memory_order_relaxed));
    }
    return bytes;
}

void release_kept_blocks() noexcept {
    for (auto &slot : kept_slots) {
        drop_kept_block(slot);
    }
}

}  // namespace vantor
