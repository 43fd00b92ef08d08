/*
 * Keeps one maximum, shared by all threads, which is raised before malloc runs, so that a request
 * that fails counts too.
 */
#include "peakAllocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "replacedAllocation.h"

namespace {

std::atomic<size_t> g_peak{0};

void note(size_t size) {
    size_t seen = g_peak.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once another thread has stored a larger
    // size.
    while (size > seen && !g_peak.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}

void* allocate(size_t size) {
    note(size);
    // operator new must not return null for size 0, which malloc(0) may do.
    return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

namespace testsupport {

void resetPeakAllocation() { g_peak.store(0); }
size_t peakAllocation() { return g_peak.load(); }

}  // namespace testsupport

TESTSUPPORT_REPLACE_ALLOCATION(allocate, std::free)
