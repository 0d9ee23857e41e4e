#include "allocator.hpp"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vantor {
namespace {

constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;
constexpr std::size_t small_page = 4096;
// Heap blocks start on a cache line, so that no wide vector load or store
// of the element loop straddles two lines.
constexpr std::size_t cache_line = 64;

constexpr std::uintptr_t round_up(std::uintptr_t value, std::uintptr_t unit) { return (value + unit - 1) / unit * unit; }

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

// Size classes: eight per doubling.  A block is made at its class's size,
// so that a freed block serves any later request of the same class, not
// only one of exactly its length; the rounding wastes under 12.5 %, and
// only of address space where the tail is never touched.
constexpr unsigned class_steps_log2 = 3;

constexpr unsigned highest_bit(std::size_t value) { return 63u - static_cast<unsigned>(__builtin_clzll(value)); }

// For bytes >= 4096.
constexpr std::size_t class_bytes(std::size_t bytes) {
    const std::size_t step = std::size_t{1} << (highest_bit(bytes - 1) - class_steps_log2);
    return round_up(bytes, step);
}
constexpr std::size_t class_index(std::size_t bytes) {
    const unsigned top = highest_bit(bytes - 1);
    const std::size_t steps = class_bytes(bytes) >> (top - class_steps_log2);  // 9 to 16
    return (top - 11) * (std::size_t{1} << class_steps_log2) + steps - 9;
}

// Kept blocks that nothing takes again are given back: each is stamped with
// the epoch it was kept in, and release_idle_blocks() starts a new epoch and
// gives back every block stamped before the one that just ended, that is
// every block kept through one whole epoch without being taken.
std::atomic<std::uint32_t> release_epoch{0};

std::uint32_t current_epoch() noexcept { return release_epoch.load(std::memory_order_relaxed); }
bool kept_before(std::uint32_t stamp, std::uint32_t epoch) noexcept {
    return static_cast<std::int32_t>(epoch - stamp) > 0;  // as the counter wraps
}

// The thread that ends the epochs: whether it runs (or will look at the
// kept blocks again before it ends), and the call that starts it.
extern std::atomic<bool> trimmer_awake;
void wake_trimmer() noexcept;

// Heap blocks, from cached_min_bytes up to huge_block_bytes.  malloc gives
// them 16-byte alignment; each is taken 64 bytes larger and handed out from
// its first cache line boundary past one word, which holds the distance
// back to what malloc returned.
constexpr std::size_t heap_class_count = class_index(huge_block_bytes - 1) + 1;
static_assert(class_index(cached_min_bytes) == 7, "the first heap class is 4 KiB");

void *heap_block_new(std::size_t size) noexcept {
    void *const raw = std::malloc(size + cache_line);
    if (raw == nullptr) {
        return nullptr;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const auto block = round_up(start + sizeof(std::uintptr_t), cache_line);
    const std::uintptr_t distance = block - start;
    std::memcpy(reinterpret_cast<void *>(block - sizeof distance), &distance, sizeof distance);
    return reinterpret_cast<void *>(block);
}

void heap_block_free(void *block) noexcept {
    std::uintptr_t distance;
    std::memcpy(&distance, static_cast<char *>(block) - sizeof distance, sizeof distance);
    std::free(static_cast<char *>(block) - distance);
}

// The freed heap blocks kept for reuse, per class, newest last; each
// stamped with when it was freed, so that room is made by giving the
// oldest back to malloc.  One lock guards them all: it is held for a few
// dozen instructions (and the free() of what no longer fits), never across
// a call that could wait for another thread of this library; a fork waits
// until no thread holds it, and the child starts with it free.
constexpr std::size_t heap_slots_per_class = 64;

struct HeapEntry {
    void *block;
    std::uint64_t stamp;
    std::uint32_t epoch;
};

struct HeapCache {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    HeapEntry entries[heap_class_count][heap_slots_per_class] = {};
    unsigned char counts[heap_class_count] = {};
    std::size_t total = 0;  // bytes of the kept blocks, at most kept_heap_bytes_limit
    std::uint64_t clock = 0;
};

HeapCache heap_cache;

void lock_heap_cache() noexcept { pthread_mutex_lock(&heap_cache.lock); }
void unlock_heap_cache() noexcept { pthread_mutex_unlock(&heap_cache.lock); }

// The fork handlers (their registration is below, with the trimmer's).
extern const bool heap_cache_fork_safe;

std::size_t class_size_of(std::size_t index) {
    const std::size_t top = index / 8 + 11, steps = index % 8 + 9;
    return steps << (top - class_steps_log2);
}

// Gives the oldest kept heap block back to malloc; false if none is kept.
// The lock is held.
bool drop_oldest_heap_block() noexcept {
    std::size_t oldest = heap_class_count;
    for (std::size_t c = 0; c < heap_class_count; ++c) {
        if (heap_cache.counts[c] > 0 &&
            (oldest == heap_class_count || heap_cache.entries[c][0].stamp < heap_cache.entries[oldest][0].stamp)) {
            oldest = c;
        }
    }
    if (oldest == heap_class_count) {
        return false;
    }
    HeapEntry *const entries = heap_cache.entries[oldest];
    heap_block_free(entries[0].block);
    const unsigned count = --heap_cache.counts[oldest];
    std::memmove(entries, entries + 1, count * sizeof(HeapEntry));
    heap_cache.total -= class_size_of(oldest);
    return true;
}

void *allocate_heap(std::size_t bytes) {
    const std::size_t index = class_index(bytes), size = class_bytes(bytes);
    if (block_reuse) {
        lock_heap_cache();
        if (heap_cache.counts[index] > 0) {
            void *const block = heap_cache.entries[index][--heap_cache.counts[index]].block;
            heap_cache.total -= size;
            unlock_heap_cache();
            return block;
        }
        unlock_heap_cache();
    }
    void *const block = heap_block_new(size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

void deallocate_heap(void *block, std::size_t bytes) noexcept {
    const std::size_t index = class_index(bytes), size = class_bytes(bytes);
    if (!block_reuse || !heap_cache_fork_safe || size > kept_heap_bytes_limit) {
        heap_block_free(block);
        return;
    }
    lock_heap_cache();
    if (heap_cache.counts[index] == heap_slots_per_class) {
        // The class is full: its oldest block goes.
        HeapEntry *const entries = heap_cache.entries[index];
        heap_block_free(entries[0].block);
        std::memmove(entries, entries + 1, (heap_slots_per_class - 1) * sizeof(HeapEntry));
        --heap_cache.counts[index];
        heap_cache.total -= size;
    }
    while (heap_cache.total + size > kept_heap_bytes_limit && drop_oldest_heap_block()) {
    }
    heap_cache.entries[index][heap_cache.counts[index]++] = HeapEntry{block, ++heap_cache.clock, current_epoch()};
    heap_cache.total += size;
    // Read under the lock, which the trimmer takes to look at the heap
    // blocks after it has said it ends: either it sees this block, or this
    // sees it gone.  A few MiB of heap blocks do not start it (see
    // idle_release_min_bytes).
    const bool trimmer_asleep =
        !trimmer_awake.load(std::memory_order_relaxed) && heap_cache.total >= idle_release_min_bytes;
    unlock_heap_cache();
    if (trimmer_asleep) {
        wake_trimmer();
    }
}

std::size_t kept_heap_bytes() noexcept {
    lock_heap_cache();
    const std::size_t total = heap_cache.total;
    unlock_heap_cache();
    return total;
}

void release_heap_blocks() noexcept {
    lock_heap_cache();
    while (drop_oldest_heap_block()) {
    }
    unlock_heap_cache();
}

// Gives back the heap blocks kept before `epoch`, one class at a time, so
// that the lock is never held across more than a few dozen steps: the
// blocks are freed once it is let go.  True if any was.
bool release_idle_heap_blocks(std::uint32_t epoch) noexcept {
    bool released = false;
    for (std::size_t c = 0; c < heap_class_count; ++c) {
        void *idle[heap_slots_per_class];
        unsigned idle_count = 0;
        lock_heap_cache();
        HeapEntry *const entries = heap_cache.entries[c];
        unsigned kept = 0;
        for (unsigned i = 0; i < heap_cache.counts[c]; ++i) {
            if (kept_before(entries[i].epoch, epoch)) {
                idle[idle_count++] = entries[i].block;
            } else {
                entries[kept++] = entries[i];  // the order, oldest first, stays
            }
        }
        heap_cache.counts[c] = static_cast<unsigned char>(kept);
        heap_cache.total -= idle_count * class_size_of(c);
        unlock_heap_cache();
        for (unsigned i = 0; i < idle_count; ++i) {
            heap_block_free(idle[i]);
        }
        released = released || idle_count > 0;
    }
    return released;
}

// Mapped blocks are whole pages of their class's size (a multiple of 4 MiB
// from huge_block_bytes on), or of the exact length in pages past the
// largest class the kept blocks can hold.
std::size_t mapped_length(std::size_t bytes) {
    return bytes <= kept_bytes_limit ? class_bytes(bytes) : round_up(bytes, small_page);
}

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
// The epoch each slot's block was kept in, written just after the block is
// put: a block taken for one kept earlier at worst goes back one epoch early.
std::atomic<std::uint32_t> kept_slot_epochs[kept_slot_count];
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
    // Kept as it is, resident, until taken again or given back by the
    // trimmer.  Not madvise(MADV_FREE): that call flushes the range from
    // the TLBs of every CPU the process runs threads on and clears the
    // pages' dirty bits, so that a result of a million doubles paid 6 to
    // 79 us for it when freed, and its next multiply and sum each took 5 to
    // 10 % longer, walking the page tables again.
    const std::uintptr_t word = slot_word(block, length);
    for (std::size_t i = 0; i < kept_slot_count; ++i) {
        std::uintptr_t empty = 0;
        // Sequentially consistent, as the trimmer's word that it ends and
        // its look at the slots after it: either it sees this block, or this
        // sees it gone.
        if (kept_slots[i].compare_exchange_strong(empty, word, std::memory_order_seq_cst,
                                                  std::memory_order_relaxed)) {
            kept_slot_epochs[i].store(current_epoch(), std::memory_order_relaxed);
            if (!trimmer_awake.load(std::memory_order_seq_cst)) {
                wake_trimmer();
            }
            return true;
        }
    }
    // Not reached while every block is at least huge_block_bytes: the
    // reservations leave a slot free.  Give the room back all the same.
    kept_total.fetch_sub(length, std::memory_order_relaxed);
    return false;
}

// Unmaps the mapped blocks kept before `epoch`.
void release_idle_mapped_blocks(std::uint32_t epoch) noexcept {
    for (std::size_t i = 0; i < kept_slot_count; ++i) {
        std::uintptr_t word = kept_slots[i].load(std::memory_order_relaxed);
        if (word != 0 && kept_before(kept_slot_epochs[i].load(std::memory_order_relaxed), epoch) &&
            kept_slots[i].compare_exchange_strong(word, 0, std::memory_order_acquire, std::memory_order_relaxed)) {
            munmap(block_in(word), length_in(word));
            kept_total.fetch_sub(length_in(word), std::memory_order_relaxed);
        }
    }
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
    advise_huge_pages(block, length);
    return block;
}

// The trimmer: a thread of the allocator's own that ends an epoch every
// idle_release_interval_ms while anything is kept, so that blocks no call
// has taken again for one to two intervals go back to malloc or the kernel,
// and a process that has dropped its results returns to its old resident
// size soon after, busy or idle.  It is started by the first mapped block
// kept or once idle_release_min_bytes of heap blocks are, and it ends once
// nothing is kept: a process that has given its memory back runs no thread
// of the module's (Python 3.12 and later warn at a fork of a process that
// runs threads).  It never calls into Python and holds no lock while it
// sleeps between two epochs.  `awake` (a thread runs, or none could be started) is read
// without the trimmer's lock by every keep: a keep that finds it false
// takes the lock and starts a thread.  A fork waits for the lock (the heap
// cache's lock after it, in the order the thread takes them); the child
// has no trimmer, and gives back at once what it inherited kept, so a keep
// there starts one.
struct Trimmer {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
};

Trimmer trimmer;
std::atomic<bool> trimmer_awake{false};
std::atomic<unsigned> idle_release_ms{idle_release_interval_ms};

// The trimmer's last look before it ends.
bool anything_kept() noexcept {
    for (const auto &slot : kept_slots) {
        if (slot.load(std::memory_order_seq_cst) != 0) {
            return true;
        }
    }
    return kept_heap_bytes() > 0;
}

void *run_trimmer(void *) {
    for (;;) {
        do {
            const unsigned ms = idle_release_ms.load(std::memory_order_relaxed);
            const timespec pause{static_cast<time_t>((ms == 0 ? 100 : ms) / 1000),
                                 static_cast<long>((ms == 0 ? 100 : ms) % 1000) * 1000000L};
            nanosleep(&pause, nullptr);
            if (idle_release_ms.load(std::memory_order_relaxed) != 0) {
                release_idle_blocks();
            }
        } while (kept_bytes() > 0);
        pthread_mutex_lock(&trimmer.lock);
        // Ended from here, unless a keep came first: either this thread sees
        // that keep's block, or that keep sees `awake` false and starts
        // another (the heap cache's lock orders the heap blocks' keeps and
        // this look; the slots' keeps and this look are sequentially
        // consistent).
        trimmer_awake.store(false, std::memory_order_seq_cst);
        if (!anything_kept()) {
            pthread_mutex_unlock(&trimmer.lock);
            return nullptr;
        }
        trimmer_awake.store(true, std::memory_order_relaxed);
        pthread_mutex_unlock(&trimmer.lock);
    }
}

// Starts the trimmer with every signal blocked (signals sent to the process
// go to its other threads).  The lock is held.
bool start_trimmer() noexcept {
    sigset_t all_signals, caller_signals;
    sigfillset(&all_signals);
    const bool masked = pthread_sigmask(SIG_SETMASK, &all_signals, &caller_signals) == 0;
    pthread_attr_t attributes;
    const bool have_attributes = pthread_attr_init(&attributes) == 0;
    if (have_attributes) {
        (void)pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        (void)pthread_attr_setstacksize(&attributes, std::size_t{64} << 10);
    }
    pthread_t thread;
    bool started = pthread_create(&thread, have_attributes ? &attributes : nullptr, run_trimmer, nullptr) == 0;
    if (started) {
        // As top and gdb show it; the thread sleeps an interval before it
        // can end, so it is still there to be named.
        (void)pthread_setname_np(thread, trimmer_thread_name);
    }
    if (started && !have_attributes) {
        (void)pthread_detach(thread);
    }
    if (have_attributes) {
        (void)pthread_attr_destroy(&attributes);
    }
    if (masked) {
        (void)pthread_sigmask(SIG_SETMASK, &caller_signals, nullptr);
    }
    return started;
}

void wake_trimmer() noexcept {
    if (idle_release_ms.load(std::memory_order_relaxed) == 0) {
        return;
    }
    pthread_mutex_lock(&trimmer.lock);
    if (!trimmer_awake.load(std::memory_order_relaxed)) {
        // Awake from here even when no thread can be started, so that keeps
        // do not try again each time: the kept blocks are then bounded only
        // by the limits, as they are between two epochs.
        trimmer_awake.store(true, std::memory_order_relaxed);
        (void)start_trimmer();
    }
    pthread_mutex_unlock(&trimmer.lock);
}

void before_fork() noexcept {
    pthread_mutex_lock(&trimmer.lock);
    lock_heap_cache();
}
void after_fork_in_parent() noexcept {
    unlock_heap_cache();
    pthread_mutex_unlock(&trimmer.lock);
}
// The child gives back every block it inherited kept: they are the
// parent's freed results, copied, and no trimmer runs here to give them
// back later (a child that never frees a block itself would hold them for
// good: hundreds of MiB in an idle worker).  Unmapping a copy leaves the
// parent's blocks as they are.
void after_fork_in_child() noexcept {
    unlock_heap_cache();
    trimmer_awake.store(false, std::memory_order_relaxed);
    pthread_mutex_unlock(&trimmer.lock);
    for (auto &slot : kept_slots) {
        drop_kept_block(slot);
    }
    if (kept_heap_bytes() > 0) {
        release_heap_blocks();
#ifdef __GLIBC__
        (void)malloc_trim(0);  // malloc's copy of them goes back to the kernel too
#endif
    }
}

// Registered once, before the first block is kept (nothing is kept if not).
const bool heap_cache_fork_safe = pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child) == 0;

}  // namespace

void *allocate_bytes(std::size_t bytes) {
    if (bytes >= huge_block_bytes) {
        return allocate_mapped(bytes);
    }
    if (bytes >= cached_min_bytes) {
        return allocate_heap(bytes);
    }
    // Small blocks keep malloc's cheaper path: their loops are too short for
    // the alignment to matter, and malloc's own bins serve them again.
    void *const block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block == nullptr) {
        throw std::bad_alloc();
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
    } else if (bytes >= cached_min_bytes) {
        deallocate_heap(block, bytes);
    } else {
        std::free(block);
    }
}

std::size_t kept_bytes() noexcept {
    std::size_t bytes = kept_heap_bytes();
    for (const auto &slot : kept_slots) {
        bytes += length_in(slot.load(std::memory_order_relaxed));
    }
    return bytes;
}

void release_kept_blocks() noexcept {
    release_heap_blocks();
    for (auto &slot : kept_slots) {
        drop_kept_block(slot);
    }
}

void release_idle_blocks() noexcept {
    const std::uint32_t epoch = release_epoch.fetch_add(1, std::memory_order_relaxed);
    release_idle_mapped_blocks(epoch);
    if (release_idle_heap_blocks(epoch)) {
#ifdef __GLIBC__
        // What malloc holds free at the top of its heap or between chunks
        // goes back to the kernel too, or the freed blocks stay resident.
        (void)malloc_trim(0);
#endif
    }
}

namespace detail {
void set_idle_release_interval(unsigned milliseconds) noexcept {
    idle_release_ms.store(milliseconds, std::memory_order_relaxed);
}
}  // namespace detail

}  // namespace vantor
