// The splitter's storage keeps no byte of a frame once it has been copied
// out or given up (a wrong CRC, a stale head, a discard), nor the copy that
// moving a head to the front leaves behind, nor the storage it gives up as
// it grows or goes: frames carry keys and passwords.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "freedSecrets.h"
#include "secretParts.h"
#include "zkFrameSplitter.h"

namespace splitterwipe {

using Bytes = std::vector<unsigned char>;

const Bytes kSecret{0xBC, 0xFA, 0xCE, 0xDB, 0xDA, 0xCB};

// An advanced frame around the payload: [02][length][FF][payload][CRC],
// the CRC (0x8408 reflected, start 0xFFFF) low byte first.
Bytes advancedFrame(const Bytes& payload, bool rightCrc = true) {
    const size_t length = payload.size() + 6;
    Bytes f{0x02, static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length), 0xFF};
    f.insert(f.end(), payload.begin(), payload.end());
    unsigned crc = 0xFFFF;
    for (unsigned char b : f) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
    }
    if (!rightCrc) crc ^= 0x0001;
    f.push_back(static_cast<unsigned char>(crc & 0xFF));
    f.push_back(static_cast<unsigned char>(crc >> 8));
    return f;
}

Bytes withSecret() {
    Bytes payload{0xB0, 0x00};
    payload.insert(payload.end(), kSecret.begin(), kSecret.end());
    return advancedFrame(payload);
}

template <typename Storage>
bool holdsPart(const Storage& storage) {
    return testsupport::holdsPart(storage.data(), storage.size(), kSecret);
}

// Takes frames out until none is whole.
void drainFrames(ZkFrameSplitter& splitter) {
    unsigned char out[ZkFrameSplitter::kMaxFrame];
    for (int i = 0; i < 1000; ++i) {
        const ZkFrameSplitter::Split s = splitter.next(out, sizeof(out));
        if (s.status == ZkFrameSplitter::kNeedMore) return;
    }
}

TEST(FrameSplitterWipe, NothingCopiedOutOrGivenUpStays) {
    struct Row {
        const char* what;
        std::function<void(ZkFrameSplitter&)> run;
    };
    const Row rows[] = {
        {"a whole frame copied out",
         [](ZkFrameSplitter& s) {
             const Bytes f = withSecret();
             s.feed(f.data(), static_cast<uint32_t>(f.size()));
             drainFrames(s);
         }},
        {"a frame with a wrong CRC, what is left of it discarded",
         [](ZkFrameSplitter& s) {
             Bytes payload{0xB0, 0x00};
             payload.insert(payload.end(), kSecret.begin(), kSecret.end());
             const Bytes f = advancedFrame(payload, false);
             s.feed(f.data(), static_cast<uint32_t>(f.size()));
             drainFrames(s);
             s.discard(s.buffered());
         }},
        {"a stale head, given up for the frame behind it",
         [](ZkFrameSplitter& s) {
             const Bytes f = withSecret();
             s.feed(f.data(), static_cast<uint32_t>(f.size() - 3));
             drainFrames(s);
             s.headIsStale(s.buffered());
             const Bytes next = advancedFrame({0x52, 0x00});
             s.feed(next.data(), static_cast<uint32_t>(next.size()));
             drainFrames(s);
         }},
        {"a head moved to the front for the rest of its frame",
         [](ZkFrameSplitter& s) {
             const Bytes first = advancedFrame({0x52, 0x00});
             const Bytes second = withSecret();
             Bytes both = first;
             both.insert(both.end(), second.begin(), second.end() - 3);
             s.feed(both.data(), static_cast<uint32_t>(both.size()));
             drainFrames(s);
             s.feed(second.data() + second.size() - 3, 3);
             drainFrames(s);
         }},
        {"a head cleared",
         [](ZkFrameSplitter& s) {
             const Bytes f = withSecret();
             s.feed(f.data(), static_cast<uint32_t>(f.size() - 1));
             drainFrames(s);
             s.clear();
         }},
    };
    for (const Row& row : rows) {
        ZkFrameSplitter splitter;
        row.run(splitter);
        EXPECT_EQ(0u, splitter.buffered()) << row.what;
        EXPECT_FALSE(holdsPart(splitter.storageBytes())) << row.what;
    }
}

// A long answer arrives in pieces: the store grows under its head several
// times, and goes while the answer is still cut. No block it frees holds a
// byte of the secret.
TEST(FrameSplitterWipe, StorageGivenUpAsTheStoreGrowsIsWiped) {
    Bytes payload{0xB0, 0x00};
    payload.insert(payload.end(), kSecret.begin(), kSecret.end());
    payload.resize(30000, 0x11);
    const Bytes frame = advancedFrame(payload);
    testsupport::FreedSecrets freed({kSecret});
    freed.start();
    {
        ZkFrameSplitter splitter;
        const size_t cut = frame.size() - 3;
        for (size_t at = 0; at < cut; at += 1024) {
            const size_t n = std::min<size_t>(1024, cut - at);
            splitter.feed(frame.data() + at, static_cast<uint32_t>(n));
            drainFrames(splitter);
        }
        EXPECT_EQ(cut, splitter.buffered());
    }
    EXPECT_EQ(0u, freed.take());
}

}  // namespace splitterwipe
