/*
 * Keeps marked ranges in the order they came, unsorted and free to overlap, so lookups walk the
 * list and compare against the exclusive end that endOf gives.
 */
#include "zkSecrets.h"

#include <algorithm>

namespace {

// One past the last index of a range, in 64 bits so that no sum wraps.
uint64_t endOf(const ZkSecretRange& r) {
    return r.count == ZkSecretMarks::kToTheEnd ? UINT64_MAX : static_cast<uint64_t>(r.first) + r.count;
}

}  // namespace

void ZkSecretMarks::mark(uint32_t first, uint32_t count) {
    if (count == 0) return;
    if (m_count < kCapacity) {
        m_ranges[m_count++] = {first, count};
        return;
    }
    ZkSecretRange& last = m_ranges[kCapacity - 1];
    // The end is taken before last.first moves, since endOf needs the old start. With {10, 4}
    // stored last and {20, 2} new, the end is max(14, 22) = 22, which gives {10, 12}.
    const uint64_t end = std::max(endOf(last), endOf({first, count}));
    last.first = std::min(last.first, first);
    last.count = end >= kToTheEnd ? kToTheEnd : static_cast<uint32_t>(end - last.first);
}

void ZkSecretMarks::add(const ZkSecretMarks& other) {
    for (uint32_t i = 0; i < other.m_count && i < kCapacity; ++i) mark(other.m_ranges[i].first, other.m_ranges[i].count);
}

bool ZkSecretMarks::covers(uint32_t index) const {
    for (uint32_t i = 0; i < m_count && i < kCapacity; ++i)
        if (index >= m_ranges[i].first && index < endOf(m_ranges[i])) return true;
    return false;
}

bool ZkSecretMarks::firstBelow(uint32_t length, uint32_t& first) const {
    bool found = false;
    for (uint32_t i = 0; i < m_count && i < kCapacity; ++i) {
        const uint32_t at = m_ranges[i].first;
        // The ranges are unsorted, so the search goes on after a hit; first stays untouched when
        // nothing matches.
        if (at < length && (!found || at < first)) {
            first = at;
            found = true;
        }
    }
    return found;
}
