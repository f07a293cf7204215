#include "TestHeap.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::ptrdiff_t> g_bytes{0};
std::atomic<std::size_t> g_refuse{0};  // 0: nothing refused

}  // namespace

// The other forms (arrays, nothrow, sized delete) of the standard library go through
// these two; the aligned ones keep their own and are not counted.
void* operator new(std::size_t n) {
    std::size_t limit = g_refuse.load(std::memory_order_relaxed);
    if (limit != 0 && n >= limit && g_refuse.compare_exchange_strong(limit, 0)) throw std::bad_alloc();
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    g_bytes.fetch_add(static_cast<std::ptrdiff_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    return p;
}

void operator delete(void* p) noexcept {
    if (!p) return;
    g_bytes.fetch_sub(static_cast<std::ptrdiff_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }

namespace brl::reporttest {

std::ptrdiff_t HeapBytes() { return g_bytes.load(); }

void RefuseNextBlock(std::size_t bytes) { g_refuse.store(bytes); }

bool RefusalPending() { return g_refuse.load() != 0; }

}  // namespace brl::reporttest
