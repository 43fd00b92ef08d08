// Byte stream to frames: whatever comes in, every frame that comes out has a
// header that starts a frame, the length it announces and a right CRC, no
// byte is lost or made up, the buffered bytes stay within one frame plus one
// read, and once the line has been quiet long enough nothing is held back,
// also when the barrier declares heads stale between reads.
//
// The same stream also goes through QuirnProtQueue as the USB plug-in drives
// it: every read is offered the caller's whole room, writes any number of
// bytes up to it and may report more than it wrote (the queue counts the room
// at most), and frames are popped until none is complete.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "quirnProtQueue.h"
#include "zkFrameSplitter.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

uint32_t announced(const unsigned char* f) {
    return f[0] >= 5 ? f[0] : (static_cast<uint32_t>(f[1]) << 8) | f[2];
}

// CRC-16/MCRF4XX bit by bit, stored low byte first behind the frame.
bool crcRight(const unsigned char* f, uint32_t length) {
    if (length < 2) return false;
    uint16_t crc = 0xFFFF;
    for (uint32_t i = 0; i + 2 < length; ++i) {
        crc ^= f[i];
        for (int b = 0; b < 8; ++b) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : (crc >> 1);
    }
    return f[length - 2] == (crc & 0xFF) && f[length - 1] == (crc >> 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto out = std::make_unique<unsigned char[]>(ZkFrameSplitter::kMaxFrame);
    if (size < 4) return 0;
    // The first two bytes pick the caller's room, the third the read size,
    // the fourth the pause between reads (up to twice the stale time).
    const uint32_t room = 1 + ((static_cast<uint32_t>(data[0]) << 8 | data[1]) % ZkFrameSplitter::kMaxFrame);
    const uint32_t chunk = 1 + data[2] * 16u;
    const auto pause = ZkFrameSplitter::kStaleAfter * data[3] / 128;
    // An odd fourth byte: the barrier declares the held head stale before
    // every other read.
    const bool barriers = (data[3] & 1) != 0;
    data += 4;
    size -= 4;
    ZkFrameSplitter splitter;
    ZkFrameSplitter::Clock::time_point now{};
    uint64_t fed = 0, framed = 0, dropped = 0;
    const auto drain = [&] {
        while (true) {
            const uint32_t before = splitter.buffered();
            const ZkFrameSplitter::Split r = splitter.next(out.get(), room, now);
            if (r.status == ZkFrameSplitter::kNeedMore) {
                check(r.length == 0 || r.length > splitter.buffered());
                return;
            }
            if (r.status == ZkFrameSplitter::kFrame) {
                const unsigned char* f = out.get();
                check(r.length <= room && r.length <= ZkFrameSplitter::kMaxFrame);
                check(f[0] == 0x02 || f[0] == 0x03 || f[0] >= 5);
                check(r.length >= (f[0] == 0x02 ? 7u : f[0] == 0x03 ? 9u : 5u));
                check(announced(f) == r.length);
                check(crcRight(f, r.length));
                framed += r.length;
            } else if (r.status == ZkFrameSplitter::kStale) {
                check(r.length >= 1 && r.length <= splitter.buffered() + r.length);
                dropped += r.length;
            } else {
                check(r.status == ZkFrameSplitter::kBadHeader || r.status == ZkFrameSplitter::kBadCrc ||
                      (r.status == ZkFrameSplitter::kTooLong && (r.length > room || r.length > ZkFrameSplitter::kMaxFrame)));
                // A bad header or a frame too long costs one byte; a frame
                // with a wrong CRC at least one, at most its own length.
                const uint32_t gone = before - splitter.buffered();
                check(gone >= 1);
                check(r.status == ZkFrameSplitter::kBadCrc ? gone <= r.length : gone == 1);
                dropped += gone;
            }
        }
    };
    for (size_t at = 0; at < size; at += chunk) {
        const uint32_t n = static_cast<uint32_t>(size - at < chunk ? size - at : chunk);
        unsigned char* room0 = splitter.space(chunk);
        for (uint32_t i = 0; i < n; ++i) room0[i] = data[at + i];
        if (barriers && (at / chunk) % 2 == 1) splitter.headIsStale(splitter.buffered());
        splitter.commit(n, now);
        fed += n;
        drain();
        check(splitter.buffered() < ZkFrameSplitter::kMaxFrame);
        check(splitter.storage() <= ZkFrameSplitter::kMaxFrame + chunk);
        check(framed + dropped + splitter.buffered() == fed);
        now += pause;
    }
    // The line goes quiet: nothing may stay behind.
    now += ZkFrameSplitter::kStaleAfter;
    drain();
    check(splitter.buffered() == 0);
    check(framed + dropped == fed);

    // The USB plug-in's way: reads of the sizes the chunk byte picks, each
    // reporting up to 7 bytes more than it wrote when the room is full.
    QuirnProtQueue queue;
    uint64_t queueFed = 0, queueFramed = 0;
    const uint32_t over = (chunk / 16) % 8;
    for (size_t at = 0; at < size;) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(size - at, 1 + (data[at] * 131u + at) % chunk));
        const uint32_t written = std::min(n, room);
        unsigned char* into = queue.next(room);
        for (uint32_t i = 0; i < written; ++i) into[i] = data[at + i];
        const uint32_t before = queue.filled();
        queue.addSize(written == room ? written + over : written);
        check(queue.filled() == before + written);
        at += written;
        queueFed += written;
        while (true) {
            const uint32_t length = queue.popProtocol(out.get(), room);
            if (length == 0) break;
            const unsigned char* f = out.get();
            check(length <= room && announced(f) == length && crcRight(f, length));
            queueFramed += length;
        }
        // What stays is the start of one frame that fits the room.
        check(queue.filled() < std::max<uint32_t>(room, 3));
        check(queueFramed + queue.filled() <= queueFed);
    }
    return 0;
}
