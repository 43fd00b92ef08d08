// ISO 14443 transponder commands beside the 0xB0 family, answered from and
// acting on the ISO 14443-A card of ReaderState::field (see simTransponders.h):
//   B2 B0 mode [uid] block keyType key(6)        MIFARE Classic authentication, key given (mode bit 0x08)
//   B2 B0 mode [uid] block keyType keyAddress    the same with a key from the reader's store (0xA2)
//   B2 30 mode [uid] command src value(4) dst    MIFARE Classic value command, below
//   B2 B1 mode [uid] four parameter bytes        my-d authentication
//   B2 B2 mode [uid] keyIndex                    Ultralight authentication with a reader key
//   B5 mfr 60                                    Ultralight GET_VERSION -> the version bytes
//   BD 03 header(6) txBits(2) frame              my-d move chip frame -> respBits(2) answer
//   B2 BE flags [cid] [nad] [data]               T=CL block, DESELECT or ping of the ISO 14443-4 card
//   B2 2B mode [uid]                             its transponder information (both: simCard14443_4.cpp)
//   B2 BB mode [uid] [apdu]                      Innovatron APDU exchange, DISCARD without APDU
//
// The address mode: 0x01 addressed (8 UID bytes follow, or with 0x10 a
// length byte and the UID; the card's IDD must match), 0x02 selected (the
// card must be selected), neither: the card in the field. No card for the
// address, or a card without the chip the command needs: 0x01. A request
// whose length does not fit its layout gets 0x81, an unknown sub-command
// 0x86.
//
// MIFARE Classic (the card's state: MifareClassicMemory in
// simTransponders.h). An authentication that passes opens its block's
// sector and empties the transfer buffer; one that fails closes the card.
// A value command runs the card command its code names on the source
// block, then, as the reader carries it, TRANSFER into the destination:
//   C1 increment, C0 decrement   the source's value plus or minus the value
//   C2 restore                   the source's value unchanged
//   B0 transfer                  only the transfer of the buffer's content
// The value travels most significant byte first. Both blocks must lie in
// the authenticated sector, the source must be a value block, the
// destination neither block 0 nor a trailer; a refusal leaves every block
// as it was. Another code gets 0x86.
//
// The reader's key store holds what 0xA2 wrote (ReaderState::keys: key type
// and address, then the six key bytes); a later write to the same address
// replaces an earlier one.
#include <algorithm>

#include "simCard14443_4.h"
#include "simCommands.h"
#include "simTransponders.h"

namespace sim {

namespace {

using wire::kLengthError;
using wire::kOk;
using wire::kUnsupportedOption;

constexpr uint8_t kIso14443 = 0xB2;
constexpr uint8_t kVersion = 0xB5;
constexpr uint8_t kTransparent = 0xBD;
constexpr uint8_t kNoTransponder = 0x01;

constexpr uint8_t kAck = 0x0A;
constexpr uint8_t kNakArgument = 0x00;
constexpr uint8_t kNakPassword = 0x04;

// Built byte by byte: GCC 12 warns falsely on an insert behind a two-byte
// initialiser when optimising.
Bytes answer(uint8_t command, uint8_t status, const Bytes& data = {}) {
    Bytes out;
    out.reserve(2 + data.size());
    out.push_back(command);
    out.push_back(status);
    for (uint8_t b : data) out.push_back(b);
    return out;
}

// CRC_A of ISO/IEC 14443-3, bit by bit: the register preset 0x6363 shifts
// right through the reflected polynomial 0x8408.
uint16_t crcA(const Bytes& data) {
    uint16_t crc = 0x6363;
    for (uint8_t b : data) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : (crc >> 1);
    }
    return crc;
}

// The card an 0xB2 request addresses, and where its parameters start.
struct Target {
    Iso14443ACard* card = nullptr;
    size_t params = 0;
    std::optional<uint8_t> status;
};

Target address(TransponderField& f, const Bytes& p) {
    Target t;
    if (p.size() < 3) {
        t.status = kLengthError;
        return t;
    }
    const uint8_t mode = p[2];
    size_t at = 3;
    Iso14443ACard* card = f.iso14443a && !f.empty ? &*f.iso14443a : nullptr;
    if (mode & 0x01) {
        size_t len = 8;
        if (mode & 0x10) {
            if (p.size() <= at) {
                t.status = kLengthError;
                return t;
            }
            len = p[at++];
        }
        if (p.size() < at + len) {
            t.status = kLengthError;
            return t;
        }
        const Bytes uid(p.begin() + static_cast<long>(at), p.begin() + static_cast<long>(at + len));
        at += len;
        if (card && card->idd() != uid) card = nullptr;
    } else if (mode & 0x02) {
        if (card && !card->selected) card = nullptr;
    }
    t.params = at;
    t.card = card;
    if (!card) t.status = kNoTransponder;
    return t;
}

// The key stored by 0xA2 at this address, the latest write winning.
std::optional<Bytes> storedKey(const ReaderState& s, uint8_t address) {
    std::optional<Bytes> key;
    for (const KeyWrite& k : s.keys)
        if (k.command == 0xA2 && k.header.size() == 2 && k.header[1] == address) key = k.key;
    return key;
}

std::optional<Bytes> classicAuthentication(ReaderState& s, Iso14443ACard& c, uint8_t mode, const Bytes& q) {
    const bool keyGiven = (mode & 0x08) != 0;
    if (q.size() != (keyGiven ? 8u : 3u)) return answer(kIso14443, kLengthError);
    if (c.classicKeys.empty()) return answer(kIso14443, kNoTransponder);
    ClassicAuthentication a;
    a.block = q[0];
    a.keyType = q[1];
    if (keyGiven) {
        a.key.assign(q.begin() + 2, q.end());
    } else {
        a.keyAddress = q[2];
        const std::optional<Bytes> stored = storedKey(s, q[2]);
        if (stored) a.key = *stored;
    }
    const auto expected = c.classicKeys.find(a.keyType);
    a.passed = !a.key.empty() && expected != c.classicKeys.end() && expected->second == a.key;
    c.classicAuthentications.push_back(a);
    c.classic.endSession();
    if (a.passed) c.classic.authenticatedSector = MifareClassicMemory::sectorOf(a.block);
    return answer(kIso14443, a.passed ? kOk : Iso14443ACard::kClassicAuthFailed);
}

std::optional<Bytes> classicValue(Iso14443ACard& c, const Bytes& q) {
    constexpr uint8_t kDecrement = 0xC0, kIncrement = 0xC1, kRestore = 0xC2, kTransfer = 0xB0;
    if (q.size() != 7) return answer(kIso14443, kLengthError);
    if (!c.isClassic()) return answer(kIso14443, kNoTransponder);
    const uint8_t code = q[0];
    const size_t source = q[1];
    const uint32_t operand = static_cast<uint32_t>(q[2]) << 24 | static_cast<uint32_t>(q[3]) << 16 |
                             static_cast<uint32_t>(q[4]) << 8 | q[5];
    const size_t destination = q[6];
    if (code != kDecrement && code != kIncrement && code != kRestore && code != kTransfer)
        return answer(kIso14443, kUnsupportedOption);
    MifareClassicMemory& m = c.classic;
    if (code != kTransfer) {
        if (!m.open(source)) return answer(kIso14443, Iso14443ACard::kClassicAuthFailed);
        auto v = m.value(source);
        if (!v) return answer(kIso14443, Iso14443ACard::kClassicNoValue);
        if (code == kIncrement) v->first += operand;
        if (code == kDecrement) v->first -= operand;
        m.transferBuffer = v;
    }
    if (!m.open(destination)) return answer(kIso14443, Iso14443ACard::kClassicAuthFailed);
    if (m.memory.isLocked(destination)) return answer(kIso14443, Iso14443ACard::kClassicAddressError);
    if (!m.transferBuffer) return answer(kIso14443, Iso14443ACard::kClassicNoValue);
    m.setValue(destination, m.transferBuffer->first, m.transferBuffer->second);
    return answer(kIso14443, kOk);
}

// B2 BB: the Innovatron card addressed by its IDD, selected, or the card
// in the field.
std::optional<Bytes> innovatron(TransponderField& f, const Bytes& p) {
    if (p.size() < 3) return answer(kIso14443, kLengthError);
    const uint8_t mode = p[2];
    size_t at = 3;
    InnovatronCard* card = f.innovatron && !f.empty ? &*f.innovatron : nullptr;
    if (mode & 0x01) {
        size_t len = 8;
        if (mode & 0x10) {
            if (p.size() <= at) return answer(kIso14443, kLengthError);
            len = p[at++];
        }
        if (p.size() < at + len) return answer(kIso14443, kLengthError);
        if (card && !std::equal(card->idd.begin(), card->idd.end(), p.begin() + static_cast<long>(at),
                                p.begin() + static_cast<long>(at + len)))
            card = nullptr;
        if (card && card->idd.size() != len) card = nullptr;
        at += len;
    } else if (mode & 0x02) {
        if (card && !card->selected) card = nullptr;
    }
    if (!card) return answer(kIso14443, kNoTransponder);
    const Bytes apdu(p.begin() + static_cast<long>(at), p.end());
    if (apdu.empty())
        ++card->discards;
    else
        card->apdus.push_back(apdu);
    if (card->reply) return *card->reply;
    Bytes data = apdu;
    if (!apdu.empty()) {
        data.push_back(0x90);
        data.push_back(0x00);
    }
    return answer(kIso14443, kOk, data);
}

std::optional<Bytes> iso14443(ReaderState& s, const Request& r) {
    const Bytes& p = r.payload;
    if (p.size() < 2) return answer(kIso14443, kLengthError);
    const uint8_t sub = p[1];
    if (sub == 0xBE || sub == 0x2B) {
        // Only the first frame of a sequence without attachIso14443_4Card.
        const std::vector<TclFrame> frames = iso14443_4Answers(s, p);
        if (frames.empty()) return std::nullopt;
        return frames.front().payload;
    }
    if (sub == 0xBB) return innovatron(s.field, p);
    if (sub != 0xB0 && sub != 0x30 && sub != 0xB1 && sub != 0xB2) return answer(kIso14443, kUnsupportedOption);
    Target t = address(s.field, p);
    if (t.status) return answer(kIso14443, *t.status);
    Iso14443ACard& c = *t.card;
    const Bytes q(p.begin() + static_cast<long>(t.params), p.end());
    switch (sub) {
    case 0xB0: return classicAuthentication(s, c, p[2], q);
    case 0x30: return classicValue(c, q);
    case 0xB1:
        if (q.size() != 4) return answer(kIso14443, kLengthError);
        c.mydAuthentications.push_back(q);
        return answer(kIso14443, kOk);
    default:
        if (q.size() != 1) return answer(kIso14443, kLengthError);
        c.ultralightAuthentications.push_back(q);
        return answer(kIso14443, kOk);
    }
}

std::optional<Bytes> version(ReaderState& s, const Request& r) {
    const Bytes& p = r.payload;
    if (p.size() != 3) return answer(kVersion, kLengthError);
    if (p[2] != 0x60) return answer(kVersion, kUnsupportedOption);
    TransponderField& f = s.field;
    if (f.empty || !f.iso14443a || !f.iso14443a->version) return answer(kVersion, kNoTransponder);
    return answer(kVersion, kOk, *f.iso14443a->version);
}

// ---- my-d move -----------------------------------------------------------------

// A 4-bit answer (ACK or NAK), or data with its CRC_A.
Bytes fourBits(const MydMoveChip& m, uint8_t value) {
    Bytes out;
    wire::put16(out, 4);
    out.push_back(m.nak ? *m.nak : value);
    return out;
}

Bytes dataAnswer(const MydMoveChip& m, const Bytes& data) {
    if (m.nak) return fourBits(m, *m.nak);
    Bytes bytes = data;
    uint16_t crc = crcA(data);
    if (m.badCrc) crc ^= 0x0100;
    bytes.push_back(static_cast<uint8_t>(crc));
    bytes.push_back(static_cast<uint8_t>(crc >> 8));
    Bytes out;
    wire::put16(out, static_cast<uint16_t>(8 * bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

Bytes chipFrame(MydMoveChip& m, const Bytes& frame) {
    if (m.compatibilityPending) {
        m.compatibilityPending = false;
        if (frame.size() != 16) return fourBits(m, kNakArgument);
        // A compatibility write stores the first four of its 16 bytes.
        m.blocks[m.compatibilityAddress].assign(frame.begin(), frame.begin() + 4);
        return fourBits(m, kAck);
    }
    if (frame.empty()) return fourBits(m, kNakArgument);
    auto writable = [&](size_t address, size_t blocks) { return address >= 2 && address + blocks <= m.blocks.size(); };
    const uint8_t cmd = frame[0];
    switch (cmd) {
    case 0x30:
    case 0x31: {
        const size_t blocks = cmd == 0x30 ? 4 : 2;
        if (frame.size() != 2 || frame[1] >= m.blocks.size()) return fourBits(m, kNakArgument);
        Bytes data;
        // Reads wrap around the end of the memory.
        for (size_t i = 0; i < blocks; ++i) {
            const Bytes& b = m.blocks[(frame[1] + i) % m.blocks.size()];
            data.insert(data.end(), b.begin(), b.end());
        }
        return dataAnswer(m, data);
    }
    case 0xA2:
        if (frame.size() != 6 || !writable(frame[1], 1)) return fourBits(m, kNakArgument);
        m.blocks[frame[1]].assign(frame.begin() + 2, frame.end());
        return fourBits(m, kAck);
    case 0xA1:
        if (frame.size() != 10 || !writable(frame[1], 2)) return fourBits(m, kNakArgument);
        m.blocks[frame[1]].assign(frame.begin() + 2, frame.begin() + 6);
        m.blocks[frame[1] + 1u].assign(frame.begin() + 6, frame.end());
        return fourBits(m, kAck);
    case 0xA0:
        if (frame.size() != 2 || !writable(frame[1], 1)) return fourBits(m, kNakArgument);
        m.compatibilityPending = true;
        m.compatibilityAddress = frame[1];
        return fourBits(m, kAck);
    case 0xD0: {
        if (frame.size() != 3) return fourBits(m, kNakArgument);
        const uint16_t by = static_cast<uint16_t>(frame[1] | frame[2] << 8);
        if (by > m.counter) return fourBits(m, kNakArgument);
        m.counter = static_cast<uint16_t>(m.counter - by);
        return dataAnswer(m, {static_cast<uint8_t>(m.counter), static_cast<uint8_t>(m.counter >> 8)});
    }
    case 0xB2: {
        if (frame.size() != 5) return fourBits(m, kNakArgument);
        m.accessGranted = Bytes(frame.begin() + 1, frame.end()) == m.password;
        return fourBits(m, m.accessGranted ? kAck : kNakPassword);
    }
    case 0xB1:
        if (frame.size() != 5) return fourBits(m, kNakArgument);
        m.password.assign(frame.begin() + 1, frame.end());
        return dataAnswer(m, m.configuration);
    default: return fourBits(m, kNakArgument);
    }
}

std::optional<Bytes> transparent(ReaderState& s, const Request& r) {
    const Bytes& p = r.payload;
    if (p.size() < 2) return answer(kTransparent, kLengthError);
    if (p[1] != 0x03) return answer(kTransparent, kUnsupportedOption);
    if (p.size() < 10) return answer(kTransparent, kLengthError);
    const uint16_t bits = wire::get16(p, 8);
    const Bytes frame(p.begin() + 10, p.end());
    if (bits != 8 * frame.size()) return answer(kTransparent, kLengthError);
    TransponderField& f = s.field;
    if (f.empty || !f.iso14443a || !f.iso14443a->mydMove) return answer(kTransparent, kNoTransponder);
    MydMoveChip& m = *f.iso14443a->mydMove;
    m.frames.push_back(frame);
    m.txBits.push_back(bits);
    Bytes chip = m.rawAnswer ? *m.rawAnswer : chipFrame(m, frame);
    if (!m.rawAnswer) {
        if (m.respBits && chip.size() >= 2) {
            chip[0] = static_cast<uint8_t>(*m.respBits >> 8);
            chip[1] = static_cast<uint8_t>(*m.respBits);
        }
        if (m.answerBytes) chip.resize(2 + *m.answerBytes, 0x00);
    }
    return answer(kTransparent, kOk, chip);
}

}  // namespace

std::optional<Bytes> iso14443Command(ReaderState& state, const Request& request) { return iso14443(state, request); }

void addIso14443Commands(CommandTable& table) {
    table.add(kIso14443, iso14443);
    table.add(kVersion, version);
    table.add(kTransparent, transparent);
}

}  // namespace sim
