#include "peakAllocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<size_t> g_peak{0};

void note(size_t size) {
    size_t seen = g_peak.load(std::memory_order_relaxed);
    while (size > seen && !g_peak.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}

void* allocate(size_t size) {
    note(size);
    return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

namespace testsupport {

void resetPeakAllocation() { g_peak.store(0); }
size_t peakAllocation() { return g_peak.load(); }

}  // namespace testsupport

void* operator new(size_t size) {
    void* p = allocate(size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
