// Internal to the transponder handlers: writing a request into the reader's
// request payload and reading an answer from the response cursor, each with
// its bounds checked.
#ifndef KELM_TH_PAYLOAD_H
#define KELM_TH_PAYLOAD_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "Payload.h"
#include "zkProtocol.h"

namespace KELM {
namespace TagHandler {

// Writes at the payload's cursor; every append first checks the room left.
class ThRequest {
public:
    // Starts the payload anew with the given bytes.
    ThRequest(ZkPayl& payload, std::initializer_list<uint8_t> bytes) : p(payload) {
        p.m_length = 0;
        p.m_cursor = p.m_data;
        for (uint8_t b : bytes) byte(b);
    }

    // Goes on at the payload's cursor.
    explicit ThRequest(ZkPayl& payload) : p(payload) {}

    // Bytes that still fit behind the cursor.
    size_t room() const {
        const size_t used = static_cast<size_t>(p.m_cursor - p.m_data);
        return used >= ZkPayl::kMaxPayload ? 0 : ZkPayl::kMaxPayload - used;
    }
    // Each returns false, writing nothing, when the bytes do not fit.
    bool byte(uint8_t value) {
        if (room() < 1) return false;
        *p.m_cursor++ = value;
        ++p.m_length;
        return true;
    }
    bool value16(uint32_t value) {
        if (room() < 2) return false;
        byte(static_cast<uint8_t>(value >> 8));
        return byte(static_cast<uint8_t>(value));
    }
    bool bytes(const uint8_t* data, size_t count) {
        if (room() < count) return false;
        for (size_t i = 0; i < count; ++i) byte(data[i]);
        return true;
    }
    bool bytes(const std::vector<uint8_t>& data) { return bytes(data.data(), data.size()); }
    ZkPayl& payload() { return p; }

private:
    ZkPayl& p;
};

// Reads from the response cursor; callers check left() before reading.
class ThAnswer {
public:
    explicit ThAnswer(ZkPayl& payload) : p(payload) {}
    uint32_t left() const { return Payload::bytesLeft(p); }
    uint8_t byte() { return *p.m_cursor++; }
    uint32_t value16() {
        const uint32_t high = byte();
        return (high << 8) | byte();
    }
    // Appended byte by byte: GCC 12 warns falsely on a range insert into a
    // vector just cleared when optimising.
    template <typename Allocator>
    void bytes(size_t count, std::vector<uint8_t, Allocator>& out) {
        out.reserve(out.size() + count);
        for (size_t i = 0; i < count; ++i) out.push_back(*p.m_cursor++);
    }
    void skip(size_t count) { p.m_cursor += count; }

private:
    ZkPayl& p;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
