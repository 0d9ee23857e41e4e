// The allocator of the library's vectors.
#pragma once

#include <cstddef>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

namespace vantor {

// Raw storage for element buffers: heap memory, except that blocks of
// `huge_block_bytes` or more are mapped from the kernel on 2 MiB
// boundaries and marked for transparent huge pages, so that first touching
// them costs one page fault per 2 MiB instead of one per 4 KiB.  Blocks of
// `huge_page_hint_bytes` or more on the heap get the same hint.
//
// A freed mapped block is kept for the next allocation of the same length
// (rounded up to 4 KiB), so that a loop of operations writes into pages that
// are already mapped instead of pages the kernel must zero first.  Kept
// blocks are handed back to the kernel lazily (it may take their pages
// whenever it runs short of memory) and never exceed `kept_bytes_limit` in
// all; a block larger than that is unmapped when freed.  The contents of a
// block are unspecified, fresh or reused.  Safe to call from any number of
// threads at once; no call waits for another.  Builds with the sanitizers
// keep nothing (`block_reuse` is false), so that a use after free still
// faults.
//
// Throws std::bad_alloc when no memory is available.
void *allocate_bytes(std::size_t bytes);
void deallocate_bytes(void *block, std::size_t bytes) noexcept;

constexpr std::size_t huge_page_hint_bytes = std::size_t{4} << 20;
constexpr std::size_t huge_block_bytes = std::size_t{32} << 20;
constexpr std::size_t kept_bytes_limit = std::size_t{256} << 20;

#ifdef VANTOR_NO_BLOCK_REUSE
constexpr bool block_reuse = false;
#else
constexpr bool block_reuse = true;
#endif

// Bytes of freed blocks kept for reuse right now: at most kept_bytes_limit.
std::size_t kept_bytes() noexcept;

// Unmaps every kept block; kept_bytes() is 0 afterwards unless other
// threads free blocks meanwhile.
void release_kept_blocks() noexcept;

// Standard allocator over allocate_bytes whose argument-less construct
// default-initialises: a vector sized to be overwritten is not zeroed first.
template <typename T>
struct BufferAllocator {
    using value_type = T;

    BufferAllocator() noexcept = default;
    template <typename U>
    BufferAllocator(const BufferAllocator<U> &) noexcept {}

    T *allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        return static_cast<T *>(allocate_bytes(n * sizeof(T)));
    }
    void deallocate(T *block, std::size_t n) noexcept { deallocate_bytes(block, n * sizeof(T)); }

    template <typename U>
    void construct(U *place) noexcept(std::is_nothrow_default_constructible<U>::value) {
        ::new (static_cast<void *>(place)) U;
    }
    template <typename U, typename... Args>
    void construct(U *place, Args &&...args) {
        ::new (static_cast<void *>(place)) U(std::forward<Args>(args)...);
    }
};

template <typename T, typename U>
bool operator==(const BufferAllocator<T> &, const BufferAllocator<U> &) noexcept {
    return true;
}
template <typename T, typename U>
bool operator!=(const BufferAllocator<T> &, const BufferAllocator<U> &) noexcept {
    return false;
}

}  // namespace vantor
