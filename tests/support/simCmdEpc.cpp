// The EPC Class 1 Gen 2 commands under 0xB3, answered from and acting on
// ReaderState::field.epc (see simTransponders.h):
//   B3 0A 00 target action bank pointer(4) len mask((len+7)/8) truncate   select
//   B3 18 mode [uid] n killpw recom                                      kill
//   B3 22 mode [uid] 84 03 lock(3) n accesspw                            lock
//   B3 25 mode [uid] opt [n pw] block(2) range mask(2*range)              block permalock
//   B3 26 mode [uid] opt [n pw] block(2) range                -> mask     read permalock status
//   B3 30 mode [uid] opt [n pw] uFlag hide(2) range                       untraceable
//   B3 31 mode [uid] [opt n pw] auth csi [time] len(2) msg    -> len(2) reply   authenticate
//   B3 32 mode [uid] auth csi [time] len(2) msg                           challenge
//   B3 33 mode [uid] opt [n pw] start(2) bits(2)              -> len(2) data    read buffer
//
// Address-mode byte: 0x01 addressed (8 UID bytes follow, or with 0x10 a
// length byte and the UID, e.g. a 12-byte TID), 0x02 selected, neither: the
// EPC transponder whatever it is; the UID is EpcTag::addressUid(). Bit 0x20:
// an option byte follows, with 0x80 a password length (1 to 255) and the
// password; in the permalock commands its low bits are the bank. Kill sets
// 0x08. A transponder that is not there, killed or not meant answers 0x01.
//
// Access: a password that is not the access password (for kill: not the
// kill password) answers 0x08 and changes nothing. Lock, block permalock and
// untraceable need the secured state (EpcTag::access), else 0x95 0x02.
// Transponder errors answer 0x95 and the Gen2 error code: 0x03 memory
// overrun, 0x04 memory locked (a lock that would change a permalocked area,
// a permalock of a block past the User bank), 0x00 other (kill of a
// transponder whose kill password is 0, permalock of a bank other than User).
//
// Kill with recommissioning bits 0 kills the transponder; other bits
// recommission it: LSB clears the User bank's block permalocks, 2SB removes
// the User bank, 3SB unlocks the EPC, TID and User areas.
// Select compares the mask with the bank's bits from the pointer on and sets
// SL (target 4) or the session's inventoried flag (targets 0 to 3) by the
// action as the Gen2 Select table has it; it is recorded in EpcTag::selects.
//
// A request whose length does not fit its layout gets 0x81, a wrong mode,
// type code or unknown sub-command 0x86.
#include "simCommands.h"
#include "simTransponders.h"

namespace sim {

namespace {

using wire::kLengthError;
using wire::kOk;
using wire::kUnsupportedOption;

constexpr uint8_t kEpc = 0xB3;
constexpr uint8_t kNoTransponder = 0x01;
constexpr uint8_t kAuthentError = 0x08;
constexpr uint8_t kIsoError = 0x95;

Bytes answer(uint8_t status, const Bytes& data = {}) {
    // Built byte by byte: GCC 12 warns falsely on an insert behind a
    // two-byte initialiser when optimising.
    Bytes out;
    out.reserve(2 + data.size());
    out.push_back(kEpc);
    out.push_back(status);
    for (uint8_t b : data) out.push_back(b);
    return out;
}
Bytes tagError(uint8_t code) { return answer(kIsoError, {code}); }

// A parsed request after the sub-command: the transponder it reaches, the
// password block and the command fields, or the status that answers it.
struct Parsed {
    EpcTag* tag = nullptr;
    uint8_t mode = 0;
    std::optional<uint8_t> option;
    Bytes password;
    Bytes fields;
    std::optional<uint8_t> status;
};

// Reads the address-mode byte, the UID, and with mode bit 0x20 the option
// byte and password block. `allowed` holds the mode bits besides 0x01, 0x02
// and 0x10 that the command may have; `required` those it must have.
Parsed parse(TransponderField& f, const Bytes& p, uint8_t allowed, uint8_t required) {
    Parsed r;
    auto fail = [&r](uint8_t s) {
        r.status = s;
        return r;
    };
    if (p.size() < 3) return fail(kLengthError);
    r.mode = p[2];
    if ((r.mode & ~(allowed | 0x13)) || (r.mode & required) != required) return fail(kUnsupportedOption);
    size_t at = 3;
    std::optional<Bytes> uid;
    if (r.mode & 0x01) {
        size_t len = 8;
        if (r.mode & 0x10) {
            if (p.size() <= at) return fail(kLengthError);
            len = p[at++];
        }
        if (p.size() < at + len) return fail(kLengthError);
        uid = Bytes(p.begin() + static_cast<long>(at), p.begin() + static_cast<long>(at + len));
        at += len;
    }
    if (r.mode & 0x20) {
        if (p.size() <= at) return fail(kLengthError);
        r.option = p[at++];
        if (*r.option & 0x80) {
            if (p.size() <= at || p[at] == 0 || p.size() < at + 1 + p[at]) return fail(kLengthError);
            r.password.assign(p.begin() + static_cast<long>(at + 1), p.begin() + static_cast<long>(at + 1 + p[at]));
            at += 1 + r.password.size();
        }
    }
    r.fields.assign(p.begin() + static_cast<long>(at), p.end());
    EpcTag* t = f.liveEpc();
    if (t && uid && t->addressUid() != *uid) t = nullptr;
    if (t && (r.mode & 0x02) && !t->selected) t = nullptr;
    if (!t) return fail(kNoTransponder);
    r.tag = t;
    return r;
}

// ---- select --------------------------------------------------------------------

// Bit `i` (0 the most significant bit of word 0) of a bank.
bool bankBit(const std::vector<uint16_t>& words, size_t i) {
    return (words[i / 16] >> (15 - i % 16)) & 1;
}

void applySelectAction(bool& flag, uint8_t action, bool matched) {
    // Per action: what a match and a non-match do. 'a' asserts (SL on,
    // inventoried A), 'd' deasserts, 'n' negates, '-' nothing.
    static const char* const kTable[8] = {"ad", "a-", "-d", "n-", "da", "d-", "-a", "-n"};
    const char op = kTable[action & 7][matched ? 0 : 1];
    if (op == 'a') flag = true;
    if (op == 'd') flag = false;
    if (op == 'n') flag = !flag;
}

Bytes select(TransponderField& f, const Bytes& p) {
    if (p.size() < 12) return answer(kLengthError);
    if (p[2] != 0x00) return answer(kUnsupportedOption);
    EpcSelect s;
    s.target = p[3];
    s.action = p[4];
    s.bank = p[5];
    s.pointer = wire::get32(p, 6);
    s.length = p[10];
    const size_t n = (s.length + 7u) / 8u;
    if (p.size() != 12 + n) return answer(kLengthError);
    s.mask.assign(p.begin() + 11, p.begin() + static_cast<long>(11 + n));
    s.truncate = p[11 + n];
    EpcTag* t = f.liveEpc();
    if (!t) return answer(kNoTransponder);
    if (s.bank <= 3) {
        const auto& words = t->banks[s.bank];
        s.matched = s.pointer + s.length <= words.size() * 16;
        for (size_t i = 0; s.matched && i < s.length; ++i)
            s.matched = bankBit(words, s.pointer + i) == (((s.mask[i / 8] >> (7 - i % 8)) & 1) != 0);
    }
    if (s.target == 4) {
        applySelectAction(t->sl, s.action, s.matched);
    } else if (s.target < 4) {
        // For the inventoried flag "asserted" is A, so the flag kept here (B) is inverted.
        bool a = !t->inventoriedB[s.target];
        applySelectAction(a, s.action, s.matched);
        t->inventoriedB[s.target] = !a;
    }
    t->selects.push_back(s);
    return answer(kOk);
}

// ---- kill and lock -------------------------------------------------------------

Bytes bytes32(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

Bytes kill(TransponderField& f, const Bytes& p) {
    Parsed r = parse(f, p, 0x08, 0x08);
    if (r.status) return answer(*r.status);
    const Bytes& q = r.fields;
    if (q.empty() || q[0] == 0 || q.size() != 2u + q[0]) return answer(kLengthError);
    const Bytes password(q.begin() + 1, q.end() - 1);
    const uint8_t recom = q.back();
    EpcTag& t = *r.tag;
    if (t.killPassword() == 0) return tagError(gen2::kOtherError);
    if (password != bytes32(t.killPassword())) return answer(kAuthentError);
    if ((recom & 0x07) == 0) {
        t.killed = true;
        t.selected = false;
        return answer(kOk);
    }
    t.recommissioned = static_cast<uint8_t>(t.recommissioned | (recom & 0x07));
    if (recom & 0x01) t.permalocked.clear();
    if (recom & 0x02) t.bank(EpcBank::User).clear();
    if (recom & 0x04)
        for (size_t area : {kEpcArea, kTidArea, kUserArea}) t.locks[area] = EpcLock{};
    return answer(kOk);
}

Bytes lock(TransponderField& f, const Bytes& p) {
    Parsed r = parse(f, p, 0x00, 0x00);
    if (r.status) return answer(*r.status);
    const Bytes& q = r.fields;
    if (q.size() < 6) return answer(kLengthError);
    if (q[0] != 0x84) return answer(kUnsupportedOption);
    if (q[1] != 0x03 || q[5] == 0 || q.size() != 6u + q[5]) return answer(kLengthError);
    EpcTag& t = *r.tag;
    if (t.access(Bytes(q.begin() + 6, q.end())) != EpcTag::Access::Secured) return answer(kAuthentError);
    // 20 bits, left-aligned: ten mask bits, then ten action bits, two per
    // area (password lock, permanent lock) in area order.
    const uint32_t bits = static_cast<uint32_t>(q[2]) << 16 | static_cast<uint32_t>(q[3]) << 8 | q[4];
    auto bit = [bits](size_t i) { return ((bits >> (23 - i)) & 1) != 0; };
    std::array<EpcLock, kAreaCount> next = t.locks;
    for (size_t area = 0; area < kAreaCount; ++area) {
        if (bit(2 * area)) next[area].pwdLock = bit(10 + 2 * area);
        if (bit(2 * area + 1)) next[area].permaLock = bit(11 + 2 * area);
        // A permalocked area keeps its state: neither bit may change.
        if (t.locks[area].permaLock && !(next[area] == t.locks[area])) return tagError(gen2::kMemoryLocked);
    }
    t.locks = next;
    return answer(kOk);
}

// ---- block permalock -----------------------------------------------------------

Bytes permalock(TransponderField& f, const Bytes& p, bool write) {
    Parsed r = parse(f, p, 0x20, 0x20);
    if (r.status) return answer(*r.status);
    const Bytes& q = r.fields;
    if (q.size() < 3) return answer(kLengthError);
    const size_t pointer = wire::get16(q, 0);
    const size_t range = q[2];
    if (q.size() != 3 + (write ? 2 * range : 0)) return answer(kLengthError);
    EpcTag& t = *r.tag;
    const auto access = t.access(r.password);
    if (access == EpcTag::Access::WrongPassword) return answer(kAuthentError);
    if (write && access != EpcTag::Access::Secured) return tagError(gen2::kInsufficientPrivileges);
    if ((*r.option & 0x7F) != static_cast<uint8_t>(EpcBank::User)) return tagError(gen2::kOtherError);
    const size_t words = t.bank(EpcBank::User).size();
    const size_t blockWords = t.permalockBlockWords == 0 ? 1 : t.permalockBlockWords;
    const size_t blocks = (words + blockWords - 1) / blockWords;
    // Block (pointer + u) * 16 + b stands for bit 15 - b of mask word u.
    if (!write) {
        Bytes mask;
        for (size_t u = 0; u < range; ++u) {
            uint16_t m = 0;
            for (size_t b = 0; b < 16; ++b)
                if (t.isPermalocked((pointer + u) * 16 + b)) m = static_cast<uint16_t>(m | (0x8000 >> b));
            wire::put16(mask, m);
        }
        return answer(kOk, mask);
    }
    for (size_t u = 0; u < range; ++u) {
        const uint16_t m = wire::get16(q, 3 + 2 * u);
        for (size_t b = 0; b < 16; ++b)
            if ((m & (0x8000 >> b)) && (pointer + u) * 16 + b >= blocks) return tagError(gen2::kMemoryOverrun);
    }
    if (t.permalocked.size() < blocks) t.permalocked.resize(blocks, false);
    for (size_t u = 0; u < range; ++u) {
        const uint16_t m = wire::get16(q, 3 + 2 * u);
        for (size_t b = 0; b < 16; ++b)
            if (m & (0x8000 >> b)) t.permalocked[(pointer + u) * 16 + b] = true;
    }
    return answer(kOk);
}

// ---- crypto suite --------------------------------------------------------------

Bytes untraceable(TransponderField& f, const Bytes& p) {
    Parsed r = parse(f, p, 0x20, 0x20);
    if (r.status) return answer(*r.status);
    if ((*r.option & 0x7F) != 0) return answer(kUnsupportedOption);
    const Bytes& q = r.fields;
    if (q.size() != 4) return answer(kLengthError);
    EpcTag& t = *r.tag;
    const auto access = t.access(r.password);
    if (access == EpcTag::Access::WrongPassword) return answer(kAuthentError);
    if (access != EpcTag::Access::Secured) return tagError(gen2::kInsufficientPrivileges);
    t.untraceable = EpcUntraceable{q[0], wire::get16(q, 1), q[3]};
    return answer(kOk);
}

// Challenge (0x32) and authenticate (0x31): auth csi [time] len(2) message.
Bytes cryptoMessage(TransponderField& f, const Bytes& p, uint8_t sub) {
    Parsed r = parse(f, p, sub == 0x31 ? 0x20 : 0x00, 0x00);
    if (r.status) return answer(*r.status);
    if (r.option && *r.option != 0x80) return answer(kUnsupportedOption);
    const Bytes& q = r.fields;
    CryptoRequest c;
    c.command = sub;
    if (q.size() < 2) return answer(kLengthError);
    c.authMode = q[0];
    c.csi = q[1];
    size_t at = 2;
    if (c.authMode & 0x04) {
        if (q.size() <= at) return answer(kLengthError);
        c.cryptoTime = q[at++];
    }
    if (q.size() < at + 2 || q.size() != at + 2 + wire::get16(q, at)) return answer(kLengthError);
    c.message.assign(q.begin() + static_cast<long>(at + 2), q.end());
    EpcTag& t = *r.tag;
    if (t.access(r.password) == EpcTag::Access::WrongPassword) return answer(kAuthentError);
    t.cryptoRequests.push_back(c);
    if (sub == 0x32) return answer(kOk);
    Bytes data;
    wire::put16(data, static_cast<uint16_t>(t.authResponse.size()));
    data.insert(data.end(), t.authResponse.begin(), t.authResponse.end());
    return answer(kOk, data);
}

// Bits [start, start + count) of the response buffer, packed from the most
// significant bit on, the last byte filled with zeros.
Bytes readBuffer(TransponderField& f, const Bytes& p) {
    Parsed r = parse(f, p, 0x20, 0x20);
    if (r.status) return answer(*r.status);
    if ((*r.option & 0x7F) != 0) return answer(kUnsupportedOption);
    const Bytes& q = r.fields;
    if (q.size() != 4) return answer(kLengthError);
    EpcTag& t = *r.tag;
    if (t.access(r.password) == EpcTag::Access::WrongPassword) return answer(kAuthentError);
    const size_t start = wire::get16(q, 0);
    const size_t count = wire::get16(q, 2);
    if (start + count > t.responseBuffer.size() * 8) return tagError(gen2::kMemoryOverrun);
    Bytes out((count + 7) / 8, 0);
    for (size_t i = 0; i < count; ++i) {
        const size_t from = start + i;
        if ((t.responseBuffer[from / 8] >> (7 - from % 8)) & 1) out[i / 8] = static_cast<uint8_t>(out[i / 8] | (0x80 >> (i % 8)));
    }
    Bytes data;
    wire::put16(data, static_cast<uint16_t>(out.size()));
    data.insert(data.end(), out.begin(), out.end());
    return answer(kOk, data);
}

std::optional<Bytes> epcCommand(ReaderState& s, const Request& req) {
    const Bytes& p = req.payload;
    if (p.size() < 2) return answer(kLengthError);
    TransponderField& f = s.field;
    if (wire::exceedsReceiveBuffer(s, req)) {
        ++f.oversizeRequests;
        return answer(kLengthError);
    }
    const uint8_t sub = p[1];
    const uint16_t key = TransponderField::answerKey(kEpc, sub);
    const bool due = f.scriptDue(key);
    const auto scripted = f.scriptedEpc.find(sub);
    if (due && scripted != f.scriptedEpc.end()) {
        Bytes out{kEpc};
        out.insert(out.end(), scripted->second.begin(), scripted->second.end());
        return f.cut(key, out);
    }
    Bytes out;
    switch (sub) {
    case 0x0A: out = select(f, p); break;
    case 0x18: out = kill(f, p); break;
    case 0x22: out = lock(f, p); break;
    case 0x25: out = permalock(f, p, true); break;
    case 0x26: out = permalock(f, p, false); break;
    case 0x30: out = untraceable(f, p); break;
    case 0x31:
    case 0x32: out = cryptoMessage(f, p, sub); break;
    case 0x33: out = readBuffer(f, p); break;
    default: out = answer(kUnsupportedOption); break;
    }
    return due ? f.cut(key, out) : out;
}

}  // namespace

void addEpcCommands(CommandTable& table) { table.add(kEpc, epcCommand); }

}  // namespace sim
