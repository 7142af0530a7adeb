#pragma once
// Counts the heap a program holds through operator new: include in exactly
// one file of a program, which then replaces the global operator new and
// delete with counting ones over malloc.

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

// operator new below is malloc and operator delete is free, which GCC cannot
// see through.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace heap_counter {

inline std::atomic<std::size_t> live_bytes{0};
inline std::atomic<std::size_t> peak_bytes{0};

// Starts a new peak at what is held now; returns that.
inline std::size_t reset_peak() {
    const std::size_t now = live_bytes.load();
    peak_bytes.store(now);
    return now;
}

inline void count_allocation(void* p) {
    if (p == nullptr) return;
    const std::size_t size = malloc_usable_size(p);
    const std::size_t now = live_bytes.fetch_add(size, std::memory_order_relaxed) + size;
    std::size_t peak = peak_bytes.load(std::memory_order_relaxed);
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

}  // namespace heap_counter

void* operator new(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    heap_counter::count_allocation(p);
    return p;
}
void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    heap_counter::live_bytes.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
