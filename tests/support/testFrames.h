// Reader protocol framing for test peers, written from the frame definition
// independently of the SDK's own frame class, so that a framing fault in the
// SDK cannot hide behind the same fault here.
#ifndef KELM_TEST_FRAMES_H
#define KELM_TEST_FRAMES_H

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace testframes {

using Bytes = std::vector<uint8_t>;

// CRC-16, polynomial 0x1021 reflected (0x8408), initial 0xFFFF, no final XOR,
// computed bit by bit.
inline uint16_t crc16(const uint8_t* data, size_t n) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : (crc >> 1);
    }
    return crc;
}

inline void appendCrc(Bytes& frame) {
    const uint16_t crc = crc16(frame.data(), frame.size());
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
}

// [0x02][len hi][len lo][bus][payload][crc lo][crc hi]
inline Bytes advanced(const Bytes& payload, uint8_t bus = 0xFF) {
    const size_t len = payload.size() + 6;
    Bytes f(4 + payload.size());
    f[0] = 0x02;
    f[1] = static_cast<uint8_t>(len >> 8);
    f[2] = static_cast<uint8_t>(len);
    f[3] = bus;
    std::copy(payload.begin(), payload.end(), f.begin() + 4);
    appendCrc(f);
    return f;
}

// [0x03][len hi][len lo][0x00][direction][bus][payload][crc lo][crc hi]
inline Bytes enhanced(const Bytes& payload, uint8_t direction, uint8_t bus = 0xFF) {
    const size_t len = payload.size() + 8;
    Bytes f(6 + payload.size());
    f[0] = 0x03;
    f[1] = static_cast<uint8_t>(len >> 8);
    f[2] = static_cast<uint8_t>(len);
    f[3] = 0x00;
    f[4] = direction;
    f[5] = bus;
    std::copy(payload.begin(), payload.end(), f.begin() + 6);
    appendCrc(f);
    return f;
}

// [len][bus][payload][crc lo][crc hi]
inline Bytes standard(const Bytes& payload, uint8_t bus = 0xFF) {
    Bytes f(2 + payload.size());
    f[0] = static_cast<uint8_t>(payload.size() + 4);
    f[1] = bus;
    std::copy(payload.begin(), payload.end(), f.begin() + 2);
    appendCrc(f);
    return f;
}

struct Parsed {
    uint8_t generation = 0;
    uint8_t direction = 0;
    uint8_t bus = 0;
    Bytes payload;
};

// Length of the frame at the start of a stream, from its header; 0 when the
// header is not complete yet.
inline size_t frameLength(const Bytes& stream) {
    if (stream.empty()) return 0;
    if (stream[0] == 0x02 || stream[0] == 0x03) return stream.size() >= 3 ? (size_t(stream[1]) << 8) | stream[2] : 0;
    return stream[0];
}

// Parses one whole frame; nothing when its CRC or length is wrong.
inline std::optional<Parsed> parse(const Bytes& f) {
    if (f.size() < 5) return std::nullopt;
    const uint16_t crc = crc16(f.data(), f.size() - 2);
    if (f[f.size() - 2] != (crc & 0xFF) || f[f.size() - 1] != (crc >> 8)) return std::nullopt;
    Parsed p;
    size_t offset;
    if (f[0] == 0x02) {
        p.generation = 2;
        p.bus = f[3];
        offset = 4;
    } else if (f[0] == 0x03) {
        if (f.size() < 9) return std::nullopt;
        p.generation = 3;
        p.direction = f[4];
        p.bus = f[5];
        offset = 6;
    } else {
        p.bus = f[1];
        offset = 2;
    }
    if (frameLength(f) != f.size()) return std::nullopt;
    p.payload.assign(f.begin() + static_cast<long>(offset), f.end() - 2);
    return p;
}

}  // namespace testframes

#endif
