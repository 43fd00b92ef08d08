#include "zkFrameSplitter.h"

#include <algorithm>
#include <cstring>

unsigned char* ZkFrameSplitter::space(uint32_t n) {
    // What is left is at most the start of one frame, so moving it to the
    // front is cheap and keeps the storage from creeping.
    if (m_begin > 0) {
        std::memmove(m_bytes.data(), m_bytes.data() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
    }
    const size_t needed = static_cast<size_t>(m_end) + n;
    if (needed > m_bytes.size()) {
        // Doubling, so that small reads do not copy again and again, but
        // never past one frame plus this read unless more is buffered.
        size_t grown = std::min<size_t>(2 * m_bytes.size(), static_cast<size_t>(kMaxFrame) + n);
        if (grown < needed) grown = needed;
        m_bytes.reserve(grown);
        m_bytes.resize(grown);
    }
    m_offered = n;
    return m_bytes.data() + m_end;
}

void ZkFrameSplitter::commit(uint32_t n) {
    if (n > m_offered) n = m_offered;
    m_end += n;
    m_offered -= n;
}

void ZkFrameSplitter::feed(const unsigned char* bytes, uint32_t n) {
    if (n == 0) return;
    std::memcpy(space(n), bytes, n);
    commit(n);
}

void ZkFrameSplitter::dropFirstByte() {
    ++m_begin;
    if (m_begin == m_end) m_begin = m_end = 0;
}

ZkFrameSplitter::Split ZkFrameSplitter::next(unsigned char* out, uint32_t room) {
    m_offered = 0;  // room handed out before may have moved
    const uint32_t have = m_end - m_begin;
    if (have == 0) return {kNeedMore, 0};
    const unsigned char* p = m_bytes.data() + m_begin;
    uint32_t length;
    if (p[0] >= kMinStandard) {
        length = p[0];
    } else if (p[0] == 0x02 || p[0] == 0x03) {
        if (have < 3) return {kNeedMore, 0};
        length = (static_cast<uint32_t>(p[1]) << 8) | p[2];
        if (length < (p[0] == 0x02 ? kMinAdvanced : kMinEnhanced)) {
            dropFirstByte();
            return {kBadHeader, 0};
        }
    } else {
        dropFirstByte();
        return {kBadHeader, 0};
    }
    if (length > kMaxFrame || length > room) {
        dropFirstByte();
        return {kTooLong, length};
    }
    if (have < length) return {kNeedMore, length};
    std::memcpy(out, p, length);
    m_begin += length;
    if (m_begin == m_end) m_begin = m_end = 0;
    return {kFrame, length};
}

void ZkFrameSplitter::clear() {
    m_begin = m_end = 0;
    m_offered = 0;
}
