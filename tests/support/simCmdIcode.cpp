// ISO 15693 custom commands of NXP ICODE chips (0xB1 with IC manufacturer
// code 0x04), done on the IcodeChip state of the transponders in the field.
//
// Request [0xB1][0x04][code][mode][UID][parameters]: mode bits 0 to 2 give
// the address mode (0 the first transponder that is not quiet, 1 addressed
// by the UID, 2 the selected one); bit 0x10 announces a UID length byte,
// except for 0xA6, where it chooses the AFI instead of the EAS and the UID
// is always 8 bytes. Answer [0xB1][status][data]; the chip's refusals are
// status 0x95 with an ISO/IEC 15693-3 error code. A chip that does not
// answer (destroyed, silenced by a wrong password, or in privacy mode for
// any command but GET RANDOM NUMBER and SET PASSWORD; see IcodeChip) is no
// transponder to the reader: status 0x01. A password a command needs but
// that was not presented is refused with ISO error 0x0F.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "simCommands.h"
#include "simCustom15693.h"

namespace sim {

namespace {

constexpr uint8_t kCustom = 0xB1;
constexpr uint8_t kNxp = 0x04;
constexpr uint8_t kNoTransponder = 0x01;
constexpr uint8_t kIsoError = 0x95;

constexpr uint8_t kIsoNotSupported = 0x01;
constexpr uint8_t kIsoBlockNotAvailable = 0x10;
constexpr uint8_t kIsoAlreadyLocked = 0x11;
constexpr uint8_t kIsoLocked = 0x12;
constexpr uint8_t kIsoUnknown = 0x0F;

constexpr uint8_t kCodeProtectEasAfi = 0xA6;
constexpr uint8_t kModeAfi = 0x10;

constexpr uint8_t kPasswordPrivacy = 0x04;
constexpr uint8_t kPasswordDestroy = 0x08;
constexpr uint8_t kPasswordEasAfi = IcodeChip::kPasswordEasAfi;

Bytes answer(uint8_t status, const Bytes& data = {}) {
    Bytes out;
    out.reserve(2 + data.size());
    out.push_back(kCustom);
    out.push_back(status);
    for (uint8_t b : data) out.push_back(b);
    return out;
}
Bytes isoError(uint8_t code) { return answer(kIsoError, {code}); }

struct Target {
    Iso15693Tag* tag = nullptr;
    bool afi = false;
    Bytes params;
    std::optional<uint8_t> status;
};

Target target(TransponderField& f, const Bytes& p) {
    Target t;
    const uint8_t code = p[2];
    const uint8_t mode = p[3];
    size_t at = 4;
    const bool afiChoice = code == kCodeProtectEasAfi;
    t.afi = afiChoice && (mode & kModeAfi) != 0;
    switch (mode & 0x07) {
    case 0x01: {
        size_t len = 8;
        if (!afiChoice && (mode & 0x10) != 0) {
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
        for (auto& tag : f.iso15693)
            if (tag.selected) t.tag = &tag;
        break;
    case 0x00:
        for (auto& tag : f.iso15693)
            if (!tag.quiet && !tag.killed && tag.icode && tag.icode->answers(code)) {
                t.tag = &tag;
                break;
            }
        break;
    default: t.status = wire::kUnsupportedOption; return t;
    }
    t.params.assign(p.begin() + static_cast<long>(at), p.end());
    if (f.empty || t.tag == nullptr || t.tag->killed || !t.tag->icode || !t.tag->icode->answers(code))
        t.status = kNoTransponder;
    return t;
}

// Whether the EAS may be changed: once password protected, only after the
// EAS/AFI password was presented.
bool easOpen(const IcodeChip& c) { return !c.easPasswordProtected || c.isPresented(kPasswordEasAfi); }

Bytes command(IcodeChip& c, Iso15693Tag& tag, uint8_t code, const Target& t) {
    const Bytes& q = t.params;
    auto sized = [&](size_t n) { return q.size() == n; };
    switch (code) {
    case 0xA2:
    case 0xA3:
        if (!sized(0)) return answer(wire::kLengthError);
        if (!easOpen(c)) return isoError(kIsoUnknown);
        if (c.easLocked) return isoError(kIsoLocked);
        c.eas = code == 0xA2;
        return answer(wire::kOk);
    case 0xA4:
        if (!sized(0)) return answer(wire::kLengthError);
        if (!easOpen(c)) return isoError(kIsoUnknown);
        if (c.easLocked) return isoError(kIsoAlreadyLocked);
        c.easLocked = true;
        return answer(wire::kOk);
    case 0xA5: {
        if (!sized(0)) return answer(wire::kLengthError);
        if (!c.eas) return answer(kNoTransponder);
        return answer(wire::kOk, Bytes(32, 0xEA));
    }
    case 0xA6:
        if (!sized(0)) return answer(wire::kLengthError);
        if (!c.isPresented(kPasswordEasAfi)) return isoError(kIsoUnknown);
        (t.afi ? c.afiPasswordProtected : c.easPasswordProtected) = true;
        return answer(wire::kOk);
    case 0xA7:
        if (!sized(2)) return answer(wire::kLengthError);
        if (!easOpen(c)) return isoError(kIsoUnknown);
        c.easId = static_cast<uint16_t>(q[0] << 8 | q[1]);
        return answer(wire::kOk);
    case 0xA8:
        if (!sized(0)) return answer(wire::kLengthError);
        return answer(wire::kOk, c.epc);
    case 0xAB:
        if (!sized(0)) return answer(wire::kLengthError);
        return answer(wire::kOk, c.systemInfo);
    case 0xB2:
        if (!sized(0)) return answer(wire::kLengthError);
        return answer(wire::kOk, {static_cast<uint8_t>(c.randomNumber >> 8), static_cast<uint8_t>(c.randomNumber)});
    case 0xB3: {
        if (!sized(5)) return answer(wire::kLengthError);
        const auto it = c.passwords.find(q[0]);
        if (it == c.passwords.end()) return isoError(kIsoNotSupported);
        if (it->second != Bytes(q.begin() + 1, q.end())) {
            // A wrong password silences the chip until its field is reset.
            c.silenced = true;
            return answer(kNoTransponder);
        }
        c.presented.insert(q[0]);
        if (q[0] == kPasswordPrivacy) c.privacy = false;
        return answer(wire::kOk);
    }
    case 0xB4: {
        if (!sized(5)) return answer(wire::kLengthError);
        const auto it = c.passwords.find(q[0]);
        if (it == c.passwords.end()) return isoError(kIsoNotSupported);
        if (c.lockedPasswords.count(q[0]) != 0) return isoError(kIsoLocked);
        if (c.presented.count(q[0]) == 0) return isoError(kIsoUnknown);
        it->second.assign(q.begin() + 1, q.end());
        return answer(wire::kOk);
    }
    case 0xB5:
        if (!sized(1)) return answer(wire::kLengthError);
        if (c.passwords.count(q[0]) == 0) return isoError(kIsoNotSupported);
        if (c.presented.count(q[0]) == 0) return isoError(kIsoUnknown);
        c.lockedPasswords.insert(q[0]);
        return answer(wire::kOk);
    case 0xB6:
        if (!sized(2)) return answer(wire::kLengthError);
        if (c.protectionConditionLocked.count(q[0]) != 0) return isoError(kIsoLocked);
        c.pageProtection[q[0]] = q[1];
        return answer(wire::kOk);
    case 0xB7:
        if (!sized(1)) return answer(wire::kLengthError);
        if (c.protectionConditionLocked.count(q[0]) != 0) return isoError(kIsoAlreadyLocked);
        c.protectionConditionLocked.insert(q[0]);
        return answer(wire::kOk);
    case 0xB8: {
        // The block count travels as the number of blocks less one.
        if (!sized(2)) return answer(wire::kLengthError);
        const size_t first = q[0];
        const size_t count = size_t(q[1]) + 1;
        if (first + count > tag.blocks.size()) return isoError(kIsoBlockNotAvailable);
        Bytes data{static_cast<uint8_t>(count)};
        for (size_t i = first; i < first + count; ++i) data.push_back(tag.blocks[i].locked ? 0x01 : 0x00);
        return answer(wire::kOk, data);
    }
    case 0xB9:
        if (!sized(0)) return answer(wire::kLengthError);
        if (c.presented.count(kPasswordDestroy) == 0) return isoError(kIsoUnknown);
        c.destroyed = true;
        return answer(wire::kOk);
    case 0xBA:
        if (!sized(0)) return answer(wire::kLengthError);
        if (c.presented.count(kPasswordPrivacy) == 0) return isoError(kIsoUnknown);
        c.privacy = true;
        c.presented.clear();
        return answer(wire::kOk);
    case 0xBB:
        if (!sized(1) || q[0] > 1) return answer(wire::kLengthError);
        c.passwordProtection = q[0] == 1;
        return answer(wire::kOk);
    case 0xBD:
        if (!sized(0)) return answer(wire::kLengthError);
        return answer(wire::kOk, c.signature);
    default: return isoError(kIsoNotSupported);
    }
}

std::optional<Bytes> custom(ReaderState& s, const Request& r) {
    const Bytes& p = r.payload;
    if (p.size() < 4) return answer(wire::kLengthError);
    if (p[1] != kNxp) return otherMakerCustom(s, r);
    Target t = target(s.field, p);
    if (t.status) return answer(*t.status);
    IcodeChip& c = *t.tag->icode;
    const auto scripted = c.scripted.find(p[2]);
    if (scripted != c.scripted.end()) {
        Bytes out;  // byte by byte: see answer()
        out.reserve(1 + scripted->second.size());
        out.push_back(kCustom);
        for (uint8_t b : scripted->second) out.push_back(b);
        return out;
    }
    return command(c, *t.tag, p[2], t);
}

}  // namespace

void addIcodeCommands(CommandTable& table) { table.add(kCustom, custom); }

}  // namespace sim
