// The allocator of the library's vectors.
#pragma once

#include <cstddef>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

namespace vantor {

// Raw storage for element buffers.  Blocks below `cached_min_bytes` come
// from malloc as they are.  Larger ones come in size classes, eight per
// doubling (a block is made at its class's size, at most 12.5 % above the
// request), and start on a cache line:
//   - below `huge_block_bytes`, from malloc;
//   - from `huge_block_bytes` on, mapped from the kernel on 2 MiB boundaries
//     and marked for transparent huge pages, so that first touching them
//     costs one page fault per 2 MiB instead of one per 4 KiB.
//
// A freed block of a size class is kept for the next allocation of that
// class, so that results made while others are still held (a list of
// results, a loop over chunks) and results made one after another write
// into memory the process already has, instead of pages the kernel must
// map and zero first: malloc would give a freed large block back to the
// kernel (its trim threshold, its mapped chunks) and fault it in again.
// The newest freed blocks are kept, at most 64 per heap class and
// `kept_heap_bytes_limit` of heap blocks in all, `kept_bytes_limit` of
// mapped blocks; older ones go back to malloc or the kernel to make room.
// A kept block that no allocation takes again within one to two
// `idle_release_interval_ms` goes back too, given back by a thread of the
// allocator's own (started by the first mapped block kept or once
// `idle_release_min_bytes` of heap blocks are, ended once nothing is
// kept), so that a process that drops its results returns to its old
// resident size (give or take those few MiB of heap blocks) within a
// second or two, whether it goes on working or not.
// A process forked meanwhile gives back at once the kept blocks it
// inherited (it has no such thread to give them back later).
// Kept blocks stay resident until then; a mapped block larger than the
// limit is unmapped when freed.  The contents of a block are unspecified, fresh or
// reused.  Safe to call from any number of threads at once and across
// fork(): mapped blocks are kept without a lock, heap blocks under one held
// for a few steps at a time, which a fork waits for and a child process
// starts with free.  Builds with the sanitizers keep nothing (`block_reuse`
// is false), so that a use after free still faults.
//
// Throws std::bad_alloc when no memory is available.
void *allocate_bytes(std::size_t bytes);
void deallocate_bytes(void *block, std::size_t bytes) noexcept;

constexpr std::size_t huge_block_bytes = std::size_t{4} << 20;
constexpr std::size_t kept_bytes_limit = std::size_t{256} << 20;
constexpr std::size_t cached_min_bytes = std::size_t{4} << 10;
constexpr std::size_t kept_heap_bytes_limit = std::size_t{64} << 20;
constexpr unsigned idle_release_interval_ms = 500;
// Kept heap blocks below this many bytes in all neither start nor wake the
// allocator's thread (a mapped block always does): a process of small
// vectors keeps at most that much for good, and stays single-threaded,
// where glibc's malloc and free skip their locks (about 10 ns a call).
constexpr std::size_t idle_release_min_bytes = std::size_t{8} << 20;
// The name of that thread, as the process's task list shows it.
inline constexpr char trimmer_thread_name[] = "vantor-release";

#ifdef VANTOR_NO_BLOCK_REUSE
constexpr bool block_reuse = false;
#else
constexpr bool block_reuse = true;
#endif

// Bytes of freed blocks kept for reuse right now (their classes' sizes): at
// most kept_bytes_limit + kept_heap_bytes_limit.
std::size_t kept_bytes() noexcept;

// Unmaps every kept block; kept_bytes() is 0 afterwards unless other
// threads free blocks meanwhile.
void release_kept_blocks() noexcept;

// Ends an epoch: gives back every kept block that was kept before the last
// call and not taken since (what the allocator's thread does each
// idle_release_interval_ms), and hands malloc's free memory back to the
// kernel if any heap block went.
void release_idle_blocks() noexcept;

namespace detail {
// For tests: how often the allocator's thread ends an epoch; 0 stops it
// doing so (it then looks again every 100 ms), and a keep meanwhile does
// not start it.  Any thread, any time.
void set_idle_release_interval(unsigned milliseconds) noexcept;
}  // namespace detail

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
