#include "zkFrameSplitter.h"

#include <algorithm>
#include <cstring>

#include "zkProtocol.h"

unsigned char* ZkFrameSplitter::space(uint32_t n) {
    // What is left is at most the start of one frame, so moving it to the
    // front is cheap and keeps the storage from creeping.
    if (m_begin > 0) {
        std::memmove(m_bytes.data(), m_bytes.data() + m_begin, m_end - m_begin);
        // What the move leaves behind is a copy: wiped like the rest.
        const uint32_t moved = m_end - m_begin;
        wipe(moved, m_end);
        m_end = moved;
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

void ZkFrameSplitter::commit(uint32_t n, Clock::time_point arrived) {
    if (n > m_offered) n = m_offered;
    if (n == 0) return;
    m_end += n;
    m_offered -= n;
    m_lastArrival = arrived;
}

void ZkFrameSplitter::feed(const unsigned char* bytes, uint32_t n, Clock::time_point arrived) {
    if (n == 0) return;
    std::memcpy(space(n), bytes, n);
    commit(n, arrived);
}

void ZkFrameSplitter::wipe(uint32_t from, uint32_t to) {
    // explicit_bzero: a write the compiler may not remove although the bytes
    // are not read again.
    if (to > from) explicit_bzero(m_bytes.data() + from, to - from);
}

void ZkFrameSplitter::dropFront(uint32_t n) {
    // Whatever goes, the front head goes with it: the bytes behind are looked
    // at afresh.
    m_headStale = false;
    // Copied out or given up, they stay nowhere: a frame may carry keys.
    wipe(m_begin, std::min(m_begin + n, m_end));
    m_scanned = 1;
    m_undecided.clear();
    m_begin += n;
    if (m_begin >= m_end) m_begin = m_end = 0;
}

uint32_t ZkFrameSplitter::headerLength(const unsigned char* p, uint32_t have, uint32_t room, Status& why) {
    uint32_t length;
    if (p[0] >= kMinStandard) {
        length = p[0];
    } else if (p[0] == 0x02 || p[0] == 0x03) {
        if (have < 3) {
            why = kNeedMore;
            return 0;
        }
        length = (static_cast<uint32_t>(p[1]) << 8) | p[2];
        if (length < (p[0] == 0x02 ? kMinAdvanced : kMinEnhanced)) {
            why = kBadHeader;
            return 0;
        }
    } else {
        why = kBadHeader;
        return 0;
    }
    if (length > kMaxFrame || length > room) {
        why = kTooLong;
        return length;
    }
    why = kFrame;
    return length;
}

bool ZkFrameSplitter::crcMatches(const unsigned char* p, uint32_t length) {
    const uint16_t crc = ZkProt::crc16CheckSum(p, length - 2, false);
    return p[length - 2] == (crc & 0xFF) && p[length - 1] == (crc >> 8);
}

ZkFrameSplitter::Split ZkFrameSplitter::next(unsigned char* out, uint32_t room) { return next(out, room, nullptr); }

ZkFrameSplitter::Split ZkFrameSplitter::next(unsigned char* out, uint32_t room, Clock::time_point now) {
    return next(out, room, &now);
}

ZkFrameSplitter::Split ZkFrameSplitter::next(unsigned char* out, uint32_t room, const Clock::time_point* now) {
    m_offered = 0;  // room handed out before may have moved
    const uint32_t have = m_end - m_begin;
    if (have == 0) return {kNeedMore, 0};
    const unsigned char* p = m_bytes.data() + m_begin;
    Status why;
    const uint32_t length = headerLength(p, have, room, why);
    const bool incomplete = why == kNeedMore || (why == kFrame && have < length);
    if (m_headStale && !(why == kFrame && !incomplete && crcMatches(p, length))) {
        // Left of earlier answers, unless it may be the head of a reader
        // request still arriving, which goes only once a whole frame has
        // come behind its start. Given up whole, not byte by byte: its bytes
        // must not be read as the header of a frame around the next one.
        const uint32_t skip = wholeFrameBehind(room);
        if (skip < have || !incomplete || !mayBeRequest(p, have)) {
            const uint32_t gone = skip < have ? skip : m_staleBytes;
            dropFront(gone);
            return {kStale, gone};
        }
    }
    if (why == kBadHeader || why == kTooLong) {
        dropFront(1);
        return {why, length};
    }
    if (incomplete) {
        // A reader writes one frame after the other: a head with a whole
        // frame with a right CRC behind its start was no frame (the start of
        // one cut off, a reader restarted mid-frame) and gives way to it.
        const uint32_t skip = wholeFrameBehind(room);
        const bool answerHead = why == kFrame && (p[0] == 0x02 || p[0] == 0x03) && !mayBeRequest(p, have);
        if (skip < have) {
            if (answerHead) m_cut.fetch_add(1);
            dropFront(skip);
            return {kStale, skip};
        }
        // Else given up only once nothing more has come for its lifetime.
        if (m_lifetime.count() > 0) {
            const Clock::time_point t = now != nullptr ? *now : Clock::now();
            if (t - m_lastArrival >= m_lifetime) {
                if (answerHead) m_cut.fetch_add(1);
                return dropStale(room);
            }
        }
        return {kNeedMore, length};
    }
    if (!crcMatches(p, length)) {
        // A frame whose header has a two-byte length (advanced, enhanced)
        // goes whole, up to the first position inside it where a whole frame
        // with a right CRC starts, or a frame with such a header still may
        // (the start of a frame that a cut one was followed by): its bytes
        // are not walked through one by one. A look-alike header in its data that is kept so gives
        // way to the next whole frame behind it. A standard frame's header
        // is a single byte, which any stray byte forms: that costs one byte.
        uint32_t gone = 1;
        if (p[0] == 0x02 || p[0] == 0x03) {
            if (!mayBeRequest(p, have)) m_spoiled.fetch_add(1);
            gone = std::min(wholeFrameBehind(room), length);
            for (uint32_t at : m_undecided) {
                if (at >= gone) break;
                if (p[at] == 0x02 || p[at] == 0x03) {
                    gone = at;
                    break;
                }
            }
        }
        dropFront(gone);
        return {kBadCrc, length};
    }
    std::memcpy(out, p, length);
    dropFront(length);
    return {kFrame, length};
}

// Each position behind the front is judged once it can be: a header that
// starts no frame, or a whole frame with a wrong CRC, never becomes a frame
// (bytes are only added behind), so it is not looked at again; a position
// whose frame is not whole yet is kept and looked at again with more bytes.
// A head that grows in many pieces is so scanned once, not once per piece.
uint32_t ZkFrameSplitter::wholeFrameBehind(uint32_t room) {
    const uint32_t have = m_end - m_begin;
    const unsigned char* p = m_bytes.data() + m_begin;
    // 0: no frame there, 1: a whole frame with a right CRC, 2: not yet known.
    auto judge = [&](uint32_t at) {
        Status why;
        const uint32_t length = headerLength(p + at, have - at, room, why);
        if (why == kNeedMore) return 2;
        if (why != kFrame) return 0;
        if (length > have - at) return 2;
        return crcMatches(p + at, length) ? 1 : 0;
    };
    size_t kept = 0;
    uint32_t found = have;
    for (size_t i = 0; i < m_undecided.size(); ++i) {
        const uint32_t at = m_undecided[i];
        const int verdict = found == have ? judge(at) : 2;
        if (verdict == 1) found = at;
        if (verdict != 0) m_undecided[kept++] = at;
    }
    m_undecided.resize(kept);
    if (found < have) return found;
    for (; m_scanned < have; ++m_scanned) {
        const int verdict = judge(m_scanned);
        if (verdict == 1) return m_scanned;
        if (verdict == 2) m_undecided.push_back(m_scanned);
    }
    return have;
}

ZkFrameSplitter::Split ZkFrameSplitter::dropStale(uint32_t room) {
    const uint32_t skip = wholeFrameBehind(room);
    dropFront(skip);
    return {kStale, skip};
}

bool ZkFrameSplitter::mayBeRequest(const unsigned char* p, uint32_t have) {
    constexpr uint32_t kDirectionAt = 4;
    constexpr unsigned char kRequestBit = 0x01;
    if (have == 0 || p[0] != ZkProt::kGenEnhanced) return false;
    return have <= kDirectionAt || (p[kDirectionAt] & kRequestBit) != 0;
}

ZkFrameSplitter::Clock::time_point ZkFrameSplitter::staleAt() const {
    if (m_end == m_begin || m_lifetime.count() <= 0) return Clock::time_point::max();
    return m_lastArrival + m_lifetime;
}

void ZkFrameSplitter::clear() {
    wipe(m_begin, m_end);
    m_begin = m_end = 0;
    m_headStale = false;
    m_offered = 0;
    m_scanned = 1;
    m_undecided.clear();
}
