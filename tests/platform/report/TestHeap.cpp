#include "TestHeap.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::ptrdiff_t> g_bytes{0};
std::atomic<std::size_t> g_refuse{0};  // 0: nothing refused

void* Take(std::size_t n) noexcept {
    std::size_t limit = g_refuse.load(std::memory_order_relaxed);
    if (limit != 0 && n >= limit && g_refuse.compare_exchange_strong(limit, 0)) return nullptr;
    void* p = std::malloc(n ? n : 1);
    if (p) g_bytes.fetch_add(static_cast<std::ptrdiff_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    return p;
}

void Give(void* p) noexcept {
    if (!p) return;
    g_bytes.fetch_sub(static_cast<std::ptrdiff_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}

void* TakeOrThrow(std::size_t n) {
    void* p = Take(n);
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

// Every form but the aligned ones, which keep their own pair and are not counted (a
// sanitizer's runtime has its own of each form: none may be left to it).
void* operator new(std::size_t n) { return TakeOrThrow(n); }
void* operator new[](std::size_t n) { return TakeOrThrow(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Take(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Take(n); }
void operator delete(void* p) noexcept { Give(p); }
void operator delete[](void* p) noexcept { Give(p); }
void operator delete(void* p, std::size_t) noexcept { Give(p); }
void operator delete[](void* p, std::size_t) noexcept { Give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Give(p); }

namespace brl::reporttest {

std::ptrdiff_t HeapBytes() { return g_bytes.load(); }

void RefuseNextBlock(std::size_t bytes) { g_refuse.store(bytes); }

bool RefusalPending() { return g_refuse.load() != 0; }

}  // namespace brl::reporttest
