// ISO 15693 custom commands of Infineon chips (0xB1 with IC manufacturer code
// 0x05, see simCustom15693.h) on the blocks of a my-d or my-d light (the
// transponder's blocks; a locked block's security status is 0x01):
//   0x10 read         [first][count]           [count][block size], then per
//                                              block its status and bytes
//   0x30 write        [first][count][size][bytes]  the blocks as sent
//   0x90 write byte   [first][count]           recorded in byteWrites
//   0xAB quiet bit    [0 | 1]                  my-d light only
// Blocks are carried unreversed. A write to a locked block changes nothing
// and answers 0x03 with that block's address (two bytes for 0x30, one for
// 0x90); blocks beyond the memory answer 0x95 0x10 and the first missing
// block's address (one byte), a block size other than the chip's 0x95 0x0F
// and the first block. The plain my-d refuses 0xAB with 0x95 0x01 0x00.
// Parameters of the wrong length answer 0x81.
#include "simCustom15693.h"

namespace sim {

namespace {

constexpr uint8_t kWriteFailed = 0x03;
constexpr uint8_t kIsoNotSupported = 0x01;
constexpr uint8_t kIsoUnknown = 0x0F;
constexpr uint8_t kIsoBlockNotAvailable = 0x10;

bool isMyd(const Iso15693Tag& t) {
    return t.makerChip && (t.makerChip->kind == MakerChip::Kind::Myd || t.makerChip->kind == MakerChip::Kind::MydLight);
}

// The error answer of the first block in [first, first + count) that is
// missing or locked, if there is one.
std::optional<Bytes> blockError(const Iso15693Tag& tag, size_t first, size_t count, bool twoByteBlock) {
    for (size_t b = first; b < first + count; ++b) {
        if (b >= tag.blocks.size())
            return custom15693::answer(custom15693::kIsoError, {kIsoBlockNotAvailable, static_cast<uint8_t>(b)});
        if (tag.blocks[b].locked) {
            if (twoByteBlock) return custom15693::answer(kWriteFailed, {static_cast<uint8_t>(b >> 8), static_cast<uint8_t>(b)});
            return custom15693::answer(kWriteFailed, {static_cast<uint8_t>(b)});
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<Bytes> infineonCustom(ReaderState& s, const Request& r) {
    const Bytes& p = r.payload;
    const custom15693::Target t = custom15693::target(s.field, p, isMyd);
    if (t.status) return custom15693::answer(*t.status);
    Iso15693Tag& tag = *t.tag;
    MakerChip& c = *tag.makerChip;
    const uint8_t code = p[2];
    if (auto scripted = c.scriptedAnswer(code)) return scripted;
    const Bytes& q = t.params;
    switch (code) {
    case 0x10: {
        if (q.size() != 2) return custom15693::answer(wire::kLengthError);
        const size_t first = q[0], count = q[1];
        if (first + count > tag.blocks.size())
            return custom15693::answer(custom15693::kIsoError, {kIsoBlockNotAvailable, q[0]});
        Bytes data{q[1], tag.blockSize};
        for (size_t b = first; b < first + count; ++b) {
            data.push_back(tag.blocks[b].locked ? 0x01 : 0x00);
            for (uint8_t v : tag.blocks[b].data) data.push_back(v);
        }
        return custom15693::answer(wire::kOk, data);
    }
    case 0x30: {
        if (q.size() < 3) return custom15693::answer(wire::kLengthError);
        const size_t first = q[0], count = q[1], size = q[2];
        if (q.size() != 3 + count * size) return custom15693::answer(wire::kLengthError);
        if (size != tag.blockSize) return custom15693::answer(custom15693::kIsoError, {kIsoUnknown, q[0]});
        if (auto refused = blockError(tag, first, count, true)) return refused;
        for (size_t i = 0; i < count; ++i)
            tag.blocks[first + i].data.assign(q.begin() + static_cast<long>(3 + i * size),
                                              q.begin() + static_cast<long>(3 + (i + 1) * size));
        return custom15693::answer(wire::kOk);
    }
    case 0x90:
        if (q.size() != 2) return custom15693::answer(wire::kLengthError);
        if (auto refused = blockError(tag, q[0], q[1], false)) return refused;
        c.byteWrites.emplace_back(q[0], q[1]);
        return custom15693::answer(wire::kOk);
    case 0xAB:
        if (q.size() != 1 || q[0] > 1) return custom15693::answer(wire::kLengthError);
        if (c.kind != MakerChip::Kind::MydLight) return custom15693::answer(custom15693::kIsoError, {kIsoNotSupported, 0x00});
        c.advancedQuiet = q[0] == 1;
        return custom15693::answer(wire::kOk);
    default: return custom15693::answer(custom15693::kIsoError, {kIsoNotSupported, 0x00});
    }
}

}  // namespace sim
