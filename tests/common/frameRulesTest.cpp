// The frames a stream gives are the same whichever cutter cuts it: the SDK's
// own (TCP, USB) and the one of the serial, Bluetooth and gadget stand-ins,
// which the SDK sees through those libraries. Both take the same streams in
// the same pieces; after every piece each hands over the same frames and
// holds the same bytes, and so they do once the line has been quiet for the
// heads' lifetime. The streams hold what a misbehaving reader writes: cut
// frames, frames with a wrong CRC (reader requests with the header of a
// longer frame in their data among them), noise, and heads that never end.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "zkFrameSplitter.h"
#include "zkProtocol.h"

extern "C" {
#include "zkStandInFrames.h"
}

namespace {

using Bytes = std::vector<unsigned char>;

class Random {
public:
    explicit Random(uint32_t seed) : m_state(seed * 2654435761u + 1) {}
    uint32_t below(uint32_t n) {
        m_state = m_state * 1103515245u + 12345u;
        return (m_state >> 8) % n;
    }

private:
    uint32_t m_state;
};

// A frame of the generation (0: standard, 2: advanced, 3: enhanced) around
// data, with its CRC (CRC-16/MCRF4XX, low byte first).
Bytes frame(int generation, const Bytes& data) {
    Bytes f;
    // Header, bus address, data and CRC.
    const size_t length = data.size() + (generation == 0 ? 4 : generation == 2 ? 6 : 8);
    if (generation == 0) {
        f.push_back(static_cast<unsigned char>(length));
    } else {
        f = {static_cast<unsigned char>(generation), static_cast<unsigned char>(length >> 8),
             static_cast<unsigned char>(length)};
        if (generation == 3) f.insert(f.end(), {0x00, 0x01});  // a reader request
    }
    f.push_back(0xFF);  // bus address
    f.insert(f.end(), data.begin(), data.end());
    const uint16_t crc = ZkProt::crc16CheckSum(f.data(), static_cast<uint32_t>(f.size()), false);
    f.push_back(static_cast<unsigned char>(crc));
    f.push_back(static_cast<unsigned char>(crc >> 8));
    return f;
}

Bytes randomBytes(Random& r, size_t n) {
    Bytes b(n);
    for (unsigned char& c : b) c = static_cast<unsigned char>(r.below(256));
    return b;
}

// One piece of what a reader writes.
Bytes segment(Random& r) {
    const int generation = r.below(3) == 0 ? 0 : 2 + static_cast<int>(r.below(2));
    const size_t dataLength = generation == 0 ? 1 + r.below(200) : 1 + r.below(r.below(8) == 0 ? 3000 : 300);
    Bytes data = randomBytes(r, dataLength);
    if (dataLength > 10 && r.below(2) == 0) {
        // The header of a longer frame inside the data.
        const size_t at = r.below(static_cast<uint32_t>(dataLength - 3));
        data[at] = static_cast<unsigned char>(2 + r.below(2));
        data[at + 1] = 0x01;
        data[at + 2] = 0x00;
    }
    Bytes f = frame(generation, data);
    switch (r.below(8)) {
    case 0:  // a wrong CRC
        f.back() ^= 0x01;
        return f;
    case 1:  // cut short
        f.resize(1 + r.below(static_cast<uint32_t>(f.size() - 1)));
        return f;
    case 2:  // noise
        return randomBytes(r, 1 + r.below(64));
    case 3: {  // a head that never ends in front of the frame
        static const Bytes heads[] = {{0xFF}, {0x02, 0x7F, 0xFF}, {0x03, 0x01, 0x00, 0xFF}};
        Bytes b = heads[r.below(3)];
        b.insert(b.end(), f.begin(), f.end());
        return b;
    }
    default:
        return f;
    }
}

std::string hexOf(const Bytes& b) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < b.size() && i < 24; ++i) {
        s += digits[b[i] >> 4];
        s += digits[b[i] & 15];
    }
    return s + (b.size() > 24 ? "..." : "") + " (" + std::to_string(b.size()) + " bytes)";
}

struct BothCutters {
    using Clock = ZkFrameSplitter::Clock;
    static constexpr uint32_t kRoom = ZK_FRAMES_MAX;
    static constexpr int kLifetimeMs = 300;

    BothCutters() {
        EXPECT_EQ(zkFramesInit(&standIn), 0);
        sdk.setHeadLifetime(std::chrono::milliseconds(kLifetimeMs));
    }
    ~BothCutters() { zkFramesFree(&standIn); }

    void feed(const unsigned char* bytes, size_t n) {
        sdk.feed(bytes, static_cast<uint32_t>(n), t0);
        size_t room = 0;
        unsigned char* space = zkFramesSpace(&standIn, &room);
        ASSERT_GE(room, n);
        std::copy(bytes, bytes + n, space);
        zkFramesAdded(&standIn, n, 0);
    }

    // Every frame each cutter hands over now, at the time given in
    // milliseconds after the last bytes came.
    void takeAll(std::vector<Bytes>& fromSdk, std::vector<Bytes>& fromStandIn, int nowMs = 0) {
        Bytes out(kRoom);
        const Clock::time_point now = t0 + std::chrono::milliseconds(nowMs);
        for (;;) {
            const ZkFrameSplitter::Split s = sdk.next(out.data(), kRoom, now);
            if (s.status == ZkFrameSplitter::kNeedMore) break;
            if (s.status == ZkFrameSplitter::kFrame) fromSdk.emplace_back(out.begin(), out.begin() + s.length);
        }
        // As a stand-in's receive does: a look that finds nothing complete,
        // once the line has been quiet that long, gives the head up.
        for (;;) {
            const int n = zkFramesTake(&standIn, out.data(), kRoom);
            if (n > 0) {
                fromStandIn.emplace_back(out.begin(), out.begin() + n);
                continue;
            }
            if (nowMs == 0 || standIn.count == 0) break;
            zkFramesLineEmpty(&standIn, nowMs, kLifetimeMs);
        }
    }

    ZkFrameSplitter sdk;
    ZkFrames standIn{};
    const Clock::time_point t0 = Clock::now();
};

void expectSameFrames(const std::vector<Bytes>& sdk, const std::vector<Bytes>& standIn, const std::string& where) {
    ASSERT_EQ(sdk.size(), standIn.size()) << where << ": frames handed over";
    for (size_t i = 0; i < sdk.size(); ++i)
        ASSERT_EQ(sdk[i], standIn[i]) << where << ", frame " << i << ": " << hexOf(sdk[i]) << " against "
                                      << hexOf(standIn[i]);
}

TEST(FrameRules, TheStandInsCutEveryStreamAsTheSdkDoes) {
    int frames = 0;
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("stream " + std::to_string(seed));
        Random r(seed);
        Bytes stream;
        for (int i = 0; i < 40; ++i) {
            const Bytes s = segment(r);
            stream.insert(stream.end(), s.begin(), s.end());
        }
        BothCutters both;
        std::vector<Bytes> fromSdk, fromStandIn;
        for (size_t at = 0; at < stream.size();) {
            const size_t piece = std::min<size_t>(1 + r.below(r.below(4) == 0 ? 2000 : 100), stream.size() - at);
            both.feed(stream.data() + at, piece);
            at += piece;
            both.takeAll(fromSdk, fromStandIn);
            ASSERT_NO_FATAL_FAILURE(expectSameFrames(fromSdk, fromStandIn, "at byte " + std::to_string(at)));
            ASSERT_EQ(both.sdk.buffered(), both.standIn.count) << "bytes held at byte " << at;
        }
        // The line quiet for the heads' lifetime: what is held gives way.
        both.takeAll(fromSdk, fromStandIn, BothCutters::kLifetimeMs);
        ASSERT_NO_FATAL_FAILURE(expectSameFrames(fromSdk, fromStandIn, "after the lifetime"));
        ASSERT_EQ(both.sdk.buffered(), both.standIn.count) << "bytes held after the lifetime";
        frames += static_cast<int>(fromSdk.size());
    }
    // The streams hold sound frames between the faults: most get through.
    EXPECT_GT(frames, 300 * 20);
}

}  // namespace
