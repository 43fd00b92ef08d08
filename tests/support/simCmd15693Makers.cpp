// Dispatch of the ISO 15693 custom commands of makers other than NXP, and
// the address resolution they share (simCustom15693.h).
#include "simCustom15693.h"

namespace sim {

namespace custom15693 {

Bytes answer(uint8_t status, const Bytes& data) {
    // Byte by byte: GCC 12 warns falsely on an insert behind a short
    // initialiser when optimising.
    Bytes out;
    out.reserve(2 + data.size());
    out.push_back(kCommand);
    out.push_back(status);
    for (uint8_t b : data) out.push_back(b);
    return out;
}

Bytes isoError(uint8_t code) { return answer(kIsoError, {code}); }

// Finds the tag a custom command is meant for and splits off its parameters. The caller must pass
// at least 4 bytes, as p[3] is read unchecked. Length and mode errors return before params is
// filled.
Target target(TransponderField& f, const Bytes& p, bool (*hasChip)(const Iso15693Tag&)) {
    Target t;
    const uint8_t mode = p[3];
    size_t at = 4;
    switch (mode & 0x07) {
    case 0x01: {
        size_t len = 8;
        // With bit 0x10 the UID length comes from p[4]: for length 10 the UID covers bytes 5 to 14
        // and the parameters start at 15.
        if ((mode & 0x10) != 0) {
            if (p.size() <= at) {
                t.status = wire::kLengthError;
                return t;
            }
            len = p[at++];
        }
        if (p.size() < at + len) {
            t.status = wire::kLengthError;
            return t;
        }
        t.tag = f.find(Bytes(p.begin() + static_cast<long>(at), p.begin() + static_cast<long>(at + len)));
        at += len;
        break;
    }
    case 0x02:
        // The loop runs on after a match, so the last selected tag wins; the chip check follows
        // below.
        for (auto& tag : f.iso15693)
            if (tag.selected && !tag.killed) t.tag = &tag;
        break;
    case 0x00:
        // Without an address the first tag that is neither quiet nor killed and has the chip
        // answers.
        for (auto& tag : f.iso15693)
            if (!tag.quiet && !tag.killed && hasChip(tag)) {
                t.tag = &tag;
                break;
            }
        break;
    default: t.status = wire::kUnsupportedOption; return t;
    }
    t.params.assign(p.begin() + static_cast<long>(at), p.end());
    // Checked for every mode, because an addressed or selected tag may be killed or lack the chip.
    if (f.empty || t.tag == nullptr || t.tag->killed || !hasChip(*t.tag)) t.status = kNoTransponder;
    return t;
}

}  // namespace custom15693

// Byte 1 picks the maker, so the payload needs at least 2 bytes.
std::optional<Bytes> otherMakerCustom(ReaderState& s, const Request& r) {
    switch (r.payload[1]) {
    case 0x16: return emCustom(s, r);
    case 0x08: return fujitsuCustom(s, r);
    case 0x05: return infineonCustom(s, r);
    case 0x07: return tiCustom(s, r);
    case 0x02: return stmCustom(s, r);
    default: return custom15693::answer(wire::kUnsupportedOption);
    }
}

}  // namespace sim
