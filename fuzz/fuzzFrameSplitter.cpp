// Byte stream to frames: whatever comes in, every frame that comes out has a
// header that starts a frame and the length it announces, no byte is lost or
// made up, and the buffered bytes stay within one frame plus one read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "zkFrameSplitter.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

uint32_t announced(const unsigned char* f) {
    return f[0] >= 5 ? f[0] : (static_cast<uint32_t>(f[1]) << 8) | f[2];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto out = std::make_unique<unsigned char[]>(ZkFrameSplitter::kMaxFrame);
    if (size < 3) return 0;
    // The first two bytes pick the caller's room, the third the read size.
    const uint32_t room = 1 + ((static_cast<uint32_t>(data[0]) << 8 | data[1]) % ZkFrameSplitter::kMaxFrame);
    const uint32_t chunk = 1 + data[2] * 16u;
    data += 3;
    size -= 3;
    ZkFrameSplitter splitter;
    uint64_t fed = 0, framed = 0, dropped = 0;
    for (size_t at = 0; at < size; at += chunk) {
        const uint32_t n = static_cast<uint32_t>(size - at < chunk ? size - at : chunk);
        unsigned char* room0 = splitter.space(chunk);
        for (uint32_t i = 0; i < n; ++i) room0[i] = data[at + i];
        splitter.commit(n);
        fed += n;
        while (true) {
            const ZkFrameSplitter::Split r = splitter.next(out.get(), room);
            if (r.status == ZkFrameSplitter::kNeedMore) {
                check(r.length == 0 || r.length > splitter.buffered());
                break;
            }
            if (r.status == ZkFrameSplitter::kFrame) {
                const unsigned char* f = out.get();
                check(r.length <= room && r.length <= ZkFrameSplitter::kMaxFrame);
                check(f[0] == 0x02 || f[0] == 0x03 || f[0] >= 5);
                check(r.length >= (f[0] == 0x02 ? 7u : f[0] == 0x03 ? 9u : 5u));
                check(announced(f) == r.length);
                framed += r.length;
            } else {
                check(r.status == ZkFrameSplitter::kBadHeader ||
                      (r.status == ZkFrameSplitter::kTooLong && (r.length > room || r.length > ZkFrameSplitter::kMaxFrame)));
                ++dropped;
            }
        }
        check(splitter.buffered() < ZkFrameSplitter::kMaxFrame);
        check(splitter.storage() <= ZkFrameSplitter::kMaxFrame + chunk);
        check(framed + dropped + splitter.buffered() == fed);
    }
    return 0;
}
