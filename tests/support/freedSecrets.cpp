/*
 * The replaced operator delete ends in release, which scans a block for watched byte pairs before
 * freeing it. The constructor fills the pair table, start switches scanning on, take collects the
 * count and the destructor switches scanning off. This state is shared by the whole program.
 */
#include "freedSecrets.h"

#include <malloc.h>

#include <atomic>
#include <bitset>
#include <cstdlib>
#include <memory>
#include <new>

#include "replacedAllocation.h"

namespace {

// The byte pairs watched for, by their 16-bit value: set before the watch
// is switched on, only read while it is.
std::bitset<65536>& pairs() {
    // Never deleted, so frees during static destruction can still read it.
    static std::bitset<65536>* set = new std::bitset<65536>();
    return *set;
}
std::atomic<bool> g_watching{false};
std::atomic<bool> g_oneThread{false};
thread_local bool t_watched = false;
std::atomic<size_t> g_found{0};

void release(void* p) noexcept {
    if (p == nullptr) return;
    if (g_watching.load(std::memory_order_acquire) && (t_watched || !g_oneThread.load())) {
        // The usable size can exceed the requested one, so slack bytes are scanned too.
        const size_t size = malloc_usable_size(p);
        const auto* bytes = static_cast<const unsigned char*>(p);
        const std::bitset<65536>& watched = pairs();
        for (size_t i = 0; i + 1 < size; ++i) {
            // Bytes 0x12, 0x34 test bit 0x1234.
            if (watched.test(static_cast<size_t>(bytes[i]) << 8 | bytes[i + 1])) {
                g_found.fetch_add(1);
                break;
            }
        }
    }
    std::free(p);
}

// malloc(0) may return null, which operator new would report as bad_alloc.
void* allocate(size_t size) { return std::malloc(size == 0 ? 1 : size); }

}  // namespace

namespace testsupport {

FreedSecrets::FreedSecrets(const std::vector<std::vector<uint8_t>>& secrets) {
    pairs().reset();
    for (const std::vector<uint8_t>& secret : secrets)
        for (size_t i = 0; i + 1 < secret.size(); ++i) {
            // In either order: a block goes to the reader reversed.
            pairs().set(static_cast<size_t>(secret[i]) << 8 | secret[i + 1]);
            pairs().set(static_cast<size_t>(secret[i + 1]) << 8 | secret[i]);
        }
}

void FreedSecrets::start(bool callingThreadOnly) {
    t_watched = true;
    g_oneThread.store(callingThreadOnly);
    g_found.store(0);
    // Stored last: a thread that sees true also sees the settings above.
    g_watching.store(true, std::memory_order_release);
}

FreedSecrets::~FreedSecrets() { g_watching.store(false, std::memory_order_release); }

// One atomic step, so no concurrent count is lost.
size_t FreedSecrets::take() { return g_found.exchange(0); }

}  // namespace testsupport

TESTSUPPORT_REPLACE_ALLOCATION(allocate, release)
