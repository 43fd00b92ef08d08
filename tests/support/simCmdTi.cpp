// ISO 15693 custom commands of Texas Instruments chips (0xB1 with IC
// manufacturer code 0x07, see simCustom15693.h) on the MakerChip state and
// blocks of a Tag-it HF-I Plus or Pro:
//   Plus 0xA2 write 2 blocks  [block][size][even 4][odd 4]  blocks block and
//                             block + 1, as sent
//   Plus 0xA3 lock 2 blocks   [block]                       locks both
//   Pro  0xA4 kill            [password 4]                  answers nothing more
//   Pro  0xA5 write block     [password 4][block][data 4]   under the password
// The Plus commands refuse a locked block with 0x03 and its address (one
// byte), a lock of a locked block with 0x95 0x11 and its address, blocks
// beyond the memory with 0x95 0x10 and the first missing block's address
// (two bytes, high byte first), a block size other than 4 with 0x95 0x0F
// and the first block. The Pro commands refuse a wrong password with 0x95
// 0x0F, a missing block with 0x95 0x10 and a locked one with 0x95 0x12.
// Parameters of the wrong length answer 0x81; the other kind's commands
// 0x95 0x01.
#include <algorithm>

#include "simCustom15693.h"

namespace sim {

namespace {

constexpr uint8_t kWriteFailed = 0x03;
constexpr uint8_t kIsoNotSupported = 0x01;
constexpr uint8_t kIsoUnknown = 0x0F;
constexpr uint8_t kIsoBlockNotAvailable = 0x10;
constexpr uint8_t kIsoAlreadyLocked = 0x11;
constexpr uint8_t kIsoLocked = 0x12;

bool isTagIt(const Iso15693Tag& t) {
    return t.makerChip &&
           (t.makerChip->kind == MakerChip::Kind::TagItPlus || t.makerChip->kind == MakerChip::Kind::TagItPro);
}

Bytes isoErrorAt(uint8_t code, size_t block) {
    return custom15693::answer(custom15693::kIsoError,
                               {code, static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block)});
}

std::optional<Bytes> plus(Iso15693Tag& tag, uint8_t code, const Bytes& q) {
    switch (code) {
    case 0xA2: {
        if (q.size() != 10) return custom15693::answer(wire::kLengthError);
        const size_t first = q[0];
        if (first + 1 >= tag.blocks.size()) return isoErrorAt(kIsoBlockNotAvailable, std::min(first + 1, tag.blocks.size()));
        if (q[1] != 4 || tag.blockSize != 4) return custom15693::answer(custom15693::kIsoError, {kIsoUnknown, q[0]});
        for (size_t b = first; b < first + 2; ++b)
            if (tag.blocks[b].locked) return custom15693::answer(kWriteFailed, {static_cast<uint8_t>(b)});
        tag.blocks[first].data.assign(q.begin() + 2, q.begin() + 6);
        tag.blocks[first + 1].data.assign(q.begin() + 6, q.end());
        return custom15693::answer(wire::kOk);
    }
    case 0xA3: {
        if (q.size() != 1) return custom15693::answer(wire::kLengthError);
        const size_t first = q[0];
        if (first + 1 >= tag.blocks.size()) return isoErrorAt(kIsoBlockNotAvailable, std::min(first + 1, tag.blocks.size()));
        for (size_t b = first; b < first + 2; ++b)
            if (tag.blocks[b].locked)
                return custom15693::answer(custom15693::kIsoError, {kIsoAlreadyLocked, static_cast<uint8_t>(b)});
        tag.blocks[first].locked = tag.blocks[first + 1].locked = true;
        return custom15693::answer(wire::kOk);
    }
    default: return custom15693::isoError(kIsoNotSupported);
    }
}

std::optional<Bytes> pro(Iso15693Tag& tag, uint8_t code, const Bytes& q) {
    const MakerChip& c = *tag.makerChip;
    switch (code) {
    case 0xA4:
        if (q.size() != 4) return custom15693::answer(wire::kLengthError);
        if (q != c.password) return custom15693::isoError(kIsoUnknown);
        tag.killed = true;
        return custom15693::answer(wire::kOk);
    case 0xA5: {
        if (q.size() != 9) return custom15693::answer(wire::kLengthError);
        if (Bytes(q.begin(), q.begin() + 4) != c.password) return custom15693::isoError(kIsoUnknown);
        const size_t block = q[4];
        if (block >= tag.blocks.size()) return custom15693::isoError(kIsoBlockNotAvailable);
        if (tag.blocks[block].locked) return custom15693::isoError(kIsoLocked);
        tag.blocks[block].data.assign(q.begin() + 5, q.end());
        return custom15693::answer(wire::kOk);
    }
    default: return custom15693::isoError(kIsoNotSupported);
    }
}

}  // namespace

std::optional<Bytes> tiCustom(ReaderState& s, const Request& r) {
    const Bytes& p = r.payload;
    const custom15693::Target t = custom15693::target(s.field, p, isTagIt);
    if (t.status) return custom15693::answer(*t.status);
    Iso15693Tag& tag = *t.tag;
    const uint8_t code = p[2];
    if (auto scripted = tag.makerChip->scriptedAnswer(code)) return scripted;
    return tag.makerChip->kind == MakerChip::Kind::TagItPlus ? plus(tag, code, t.params) : pro(tag, code, t.params);
}

}  // namespace sim
