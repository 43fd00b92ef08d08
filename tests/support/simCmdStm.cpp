// ISO 15693 custom commands of this maker's chips (see simCustom15693.h),
// and the raw frames an ST25DV takes in the transparent command.
//
// Custom commands [0xB1][0x02][code][mode][UID][parameters], answered
// [0xB1][status][data]; the chip's refusals are status 0x95 with an ISO
// error code (0x0F unknown, 0x10 not available, 0x12 locked).
//   A6 [kill code 4]                      kill (addressed only)
//   B1 [number][password 4 or 8]          write password (number 0: kill code)
//   B2 [selector][number][status]         lock
//   B3 [number][password 4 or 8]          present password
//   M24LRxxE-R: A0 read cfg, A1 [data] write EH cfg, A2 [0|1] set/reset EH,
//               A3 check EH, A4 [0x08|0x00] write DO cfg
//   ST25DV:     A0 [pointer] read cfg, A1 [pointer][value] write cfg,
//               A9 [value] GPO, AA [n-1][n bytes] write message,
//               AB message length ([length-1]), AC [pointer][n-1] read
//               message ([n-1][n bytes]), AD [address] read dynamic,
//               AE [address][value] write dynamic, B1/B3 [number 0..3]
//               [password 8]
// Raw frames of an ST25DV [flags][code][0x02][UID reversed with flags
// 0x22][parameters], the password bytes last first: [0x00][data][CRC], or
// [0x01][error code][CRC]. The message read answers its bytes without the
// count byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "simCustom15693.h"

namespace sim {

namespace {

constexpr uint8_t kMaker = 0x02;

constexpr uint8_t kIsoUnknown = 0x0F;
constexpr uint8_t kIsoNotAvailable = 0x10;
constexpr uint8_t kIsoLocked = 0x12;

constexpr uint8_t kSelectorKill = 0x80;
constexpr uint8_t kSelectorPassword = 0x81;

bool hasStm(const Iso15693Tag& t) { return t.stm.has_value(); }

// What a command did: the data of a success, or the chip's error code.
struct Outcome {
    bool ok = true;
    uint8_t error = 0;
    Bytes data;
};
Outcome done(Bytes data = {}) { return Outcome{true, 0, std::move(data)}; }
Outcome refused(uint8_t code) { return Outcome{false, code, {}}; }

bool locked(const StmChip& c, uint8_t selector, uint8_t number) { return c.locks.count({selector, number}) != 0; }

// The commands that every chip of the maker takes; none when the code is
// not one of them.
std::optional<Outcome> common(StmChip& c, Iso15693Tag& tag, uint8_t code, const Bytes& q, bool addressed,
                              size_t passwordLength) {
    auto passwordSized = [&]() {
        return q.size() >= 1 &&
               (passwordLength == 0 ? (q.size() == 5 || q.size() == 9) : q.size() == 1 + passwordLength);
    };
    switch (code) {
    case 0xA6:
        if (c.st25dv) return std::nullopt;
        if (q.size() != 4 || !addressed) return refused(kIsoUnknown);
        if (Bytes(q.begin(), q.end()) != c.killCode) return refused(kIsoUnknown);
        tag.killed = true;
        return done();
    case 0xB1: {
        if (!passwordSized()) return refused(kIsoUnknown);
        const uint8_t number = q[0];
        const Bytes value(q.begin() + 1, q.end());
        if (locked(c, number == 0 && !c.st25dv ? kSelectorKill : kSelectorPassword, number)) return refused(kIsoLocked);
        if (number == 0 && !c.st25dv) {
            if (value.size() != 4) return refused(kIsoUnknown);
            c.killCode = value;
        } else {
            c.passwords[number] = value;
        }
        return done();
    }
    case 0xB2:
        if (c.st25dv) return std::nullopt;
        if (q.size() != 3) return refused(kIsoUnknown);
        if (locked(c, q[0], q[1])) return refused(kIsoLocked);
        c.locks[{q[0], q[1]}] = q[2];
        return done();
    case 0xB3: {
        if (!passwordSized()) return refused(kIsoUnknown);
        const auto it = c.passwords.find(q[0]);
        if (it == c.passwords.end() || it->second != Bytes(q.begin() + 1, q.end())) return refused(kIsoUnknown);
        c.presented.insert(q[0]);
        return done();
    }
    default: return std::nullopt;
    }
}

Outcome energyHarvesting(StmChip& c, uint8_t code, const Bytes& q) {
    switch (code) {
    case 0xA0:
        if (!q.empty()) return refused(kIsoUnknown);
        return done({c.cfg});
    case 0xA1:
        if (q.size() != 1 || q[0] > 7) return refused(kIsoUnknown);
        c.ehCfg = q[0];
        return done();
    case 0xA2:
        if (q.size() != 1 || q[0] > 1) return refused(kIsoUnknown);
        c.ehEnabled = q[0] == 1;
        return done();
    case 0xA3:
        if (!q.empty()) return refused(kIsoUnknown);
        return done({static_cast<uint8_t>(c.ehEnabled ? 1 : 0)});
    case 0xA4:
        if (q.size() != 1 || (q[0] != 0x08 && q[0] != 0x00)) return refused(kIsoUnknown);
        c.doCfg = q[0];
        return done();
    default: return refused(kIsoUnknown);
    }
}

// An ST25DV command; the message read answers the bytes alone.
Outcome st25dv(StmChip& c, uint8_t code, const Bytes& q) {
    switch (code) {
    case 0xA0:
    case 0xAD: {
        if (q.size() != 1 || q[0] > 15) return refused(kIsoNotAvailable);
        return done({code == 0xA0 ? c.registers[q[0]] : c.dynRegisters[q[0]]});
    }
    case 0xA1:
    case 0xAE:
        if (q.size() != 2 || q[0] > 15) return refused(kIsoNotAvailable);
        (code == 0xA1 ? c.registers : c.dynRegisters)[q[0]] = q[1];
        return done();
    case 0xA9:
        if (q.size() != 1) return refused(kIsoUnknown);
        c.gpo = q[0];
        return done();
    case 0xAA:
        if (q.empty() || q.size() != size_t(q[0]) + 2) return refused(kIsoUnknown);
        c.mailbox.assign(q.begin() + 1, q.end());
        return done();
    case 0xAB:
        if (!q.empty()) return refused(kIsoUnknown);
        if (c.mailbox.empty()) return refused(kIsoNotAvailable);
        return done({static_cast<uint8_t>(c.mailbox.size() - 1)});
    case 0xAC: {
        if (q.size() != 2) return refused(kIsoUnknown);
        const size_t from = q[0], count = size_t(q[1]) + 1;
        if (from + count > c.mailbox.size()) return refused(kIsoNotAvailable);
        return done(
            Bytes(c.mailbox.begin() + static_cast<long>(from), c.mailbox.begin() + static_cast<long>(from + count)));
    }
    default: return refused(kIsoUnknown);
    }
}

Outcome command(Iso15693Tag& tag, uint8_t code, const Bytes& q, bool addressed) {
    StmChip& c = *tag.stm;
    if (c.st25dv && (code == 0xB1 || code == 0xB3) && (q.empty() || q[0] > 3)) return refused(kIsoNotAvailable);
    if (const auto o = common(c, tag, code, q, addressed, c.st25dv ? 8 : 0)) return *o;
    return c.st25dv ? st25dv(c, code, q) : energyHarvesting(c, code, q);
}

void appendCrc(Bytes& frame) {
    uint16_t crc = 0xFFFF;
    for (uint8_t b : frame) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
    }
    crc = static_cast<uint16_t>(~crc);
    frame.push_back(static_cast<uint8_t>(crc));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
}

}  // namespace

std::optional<Bytes> stmCustom(ReaderState& state, const Request& request) {
    const Bytes& p = request.payload;
    if (p.size() < 4) return custom15693::answer(wire::kLengthError);
    const custom15693::Target t = custom15693::target(state.field, p, hasStm);
    if (t.status) return custom15693::answer(*t.status);
    const uint8_t code = p[2];
    const auto scripted = t.tag->stm->scripted.find(code);
    if (scripted != t.tag->stm->scripted.end()) {
        Bytes out{custom15693::kCommand};
        out.insert(out.end(), scripted->second.begin(), scripted->second.end());
        return out;
    }
    const Outcome o = command(*t.tag, code, t.params, (p[3] & 0x07) == 0x01);
    if (!o.ok) return custom15693::isoError(o.error);
    if (code == 0xAC && t.tag->stm->st25dv) {
        // Built as length byte plus data in one go (an insert after a
        // one-byte initial vector trips GCC 12's -Warray-bounds at -O3).
        Bytes data(o.data.size() + 1);
        data[0] = static_cast<uint8_t>(o.data.size() - 1);
        std::copy(o.data.begin(), o.data.end(), data.begin() + 1);
        return custom15693::answer(wire::kOk, data);
    }
    return custom15693::answer(wire::kOk, o.data);
}

std::optional<Bytes> stmRawFrame(TransponderField& field, const Bytes& frame) {
    if (frame.size() < 3 || frame[2] != kMaker) return std::nullopt;
    const uint8_t flags = frame[0];
    size_t at = 3;
    Iso15693Tag* tag = nullptr;
    if (flags == 0x22) {
        if (frame.size() < at + 8) return std::nullopt;
        const Bytes uid(frame.rbegin() + static_cast<long>(frame.size() - at - 8),
                        frame.rbegin() + static_cast<long>(frame.size() - at));
        tag = field.find(uid);
        at += 8;
    } else if (flags == 0x12) {
        for (auto& t : field.iso15693)
            if (t.selected && !t.killed) tag = &t;
    } else if (flags == 0x02) {
        for (auto& t : field.iso15693)
            if (!t.quiet && !t.killed && t.stm && t.stm->st25dv) {
                tag = &t;
                break;
            }
    }
    if (tag == nullptr || tag->killed || !tag->stm || !tag->stm->st25dv) return std::nullopt;
    const uint8_t code = frame[1];
    const auto scripted = tag->stm->scriptedRaw.find(code);
    if (scripted != tag->stm->scriptedRaw.end()) return scripted->second;
    Bytes q(frame.begin() + static_cast<long>(at), frame.end());
    // Passwords travel last byte first.
    if ((code == 0xB1 || code == 0xB3) && q.size() > 1) std::reverse(q.begin() + 1, q.end());
    const Outcome o = command(*tag, code, q, flags == 0x22);
    Bytes out;
    if (o.ok) {
        out.push_back(0x00);
        out.insert(out.end(), o.data.begin(), o.data.end());
    } else {
        out = {0x01, o.error};
    }
    appendCrc(out);
    return out;
}

}  // namespace sim
