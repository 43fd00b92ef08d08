// Reader protocol framing for test peers, written from the frame definition
// independently of the SDK's own frame class (never from common/), so that a
// framing fault in the SDK cannot hide behind the same fault here.
//
// Building and parsing frames of the three generations, and splitting a byte
// stream into frames with resynchronisation. This is the framing part of the
// simulated reader as well (see simReader.h).
#ifndef KELM_TEST_FRAMES_H
#define KELM_TEST_FRAMES_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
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

// A frame of the given generation (0 standard, 2 advanced, 3 enhanced; the
// direction counts for enhanced frames only). A payload too long for a
// standard frame goes into an advanced one.
inline Bytes frame(uint8_t generation, uint8_t direction, const Bytes& payload, uint8_t bus = 0xFF) {
    if (generation == 3) return enhanced(payload, direction, bus);
    if (generation == 0 && payload.size() <= 251) return standard(payload, bus);
    return advanced(payload, bus);
}

// Splits a byte stream into frames, however it was cut into pieces.
//
// The first byte of a frame tells its generation: 0x02 advanced and 0x03
// enhanced (a 16-bit length follows), anything from 0x05 up is the length of a
// standard frame. A header that cannot start a frame (first byte 0x00, 0x01 or
// 0x04, or a 16-bit length below 7 or above 32768) loses its first byte, so the
// stream finds the next header; each run of bytes skipped that way counts as
// one invalid item. A frame of a possible length that fails parse() is one
// invalid item as well.
class Splitter {
public:
    static constexpr size_t kMaxFrame = 32768;

    enum class Kind { NeedMore, Frame, Invalid };
    struct Item {
        Kind kind = Kind::NeedMore;
        Parsed frame;  // Kind::Frame only
    };

    void append(const uint8_t* data, size_t n) {
        stream_.erase(stream_.begin(), stream_.begin() + static_cast<long>(pos_));
        pos_ = 0;
        stream_.insert(stream_.end(), data, data + n);
    }

    // The next item off the front of the stream; NeedMore until more bytes are appended.
    Item next() {
        while (pos_ < stream_.size()) {
            const uint8_t first = stream_[pos_];
            size_t length;
            if (first == 0x00 || first == 0x01 || first == 0x04) {
                if (skip()) return {Kind::Invalid, {}};
                continue;
            }
            if (first == 0x02 || first == 0x03) {
                if (stream_.size() - pos_ < 3) break;
                length = (size_t(stream_[pos_ + 1]) << 8) | stream_[pos_ + 2];
                if (length < 7 || length > kMaxFrame) {
                    if (skip()) return {Kind::Invalid, {}};
                    continue;
                }
            } else {
                length = first;  // standard frame: the first byte is the length
            }
            if (stream_.size() - pos_ < length) break;
            const Bytes whole(stream_.begin() + static_cast<long>(pos_),
                              stream_.begin() + static_cast<long>(pos_ + length));
            pos_ += length;
            skipping_ = false;
            auto parsed = parse(whole);
            if (!parsed) return {Kind::Invalid, {}};
            return {Kind::Frame, std::move(*parsed)};
        }
        return {};
    }

private:
    // Drops one byte; true when it starts a new run of skipped bytes.
    bool skip() {
        ++pos_;
        const bool starts = !skipping_;
        skipping_ = true;
        return starts;
    }

    Bytes stream_;
    size_t pos_ = 0;         // bytes of stream_ already taken
    bool skipping_ = false;  // inside a run of skipped bytes
};

}  // namespace testframes

#endif
