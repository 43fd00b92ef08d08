// The reader's DESFire commands, acting on ReaderState::field.desfire
// (simDesfire.h has the card, its statuses and the error answers).
//
// 0xC1, reader soft crypto: [C1][code][00][aid 3 LSB first][readerKeyIndex][fields]
//   FA keyNo                                    authenticate                 8
//   54 newKeySettings (key 0 authenticates)     change key settings          8
//   C4 keyNo keyNoToBeChanged newKeyLength old(24) new(24) version            59
//   5F keyNo fileNo comm accessA accessB        change file settings         12
//   6C keyNo fileNo comm                        get value -> value(4)        10
//   0C DC 1C keyNo fileNo comm amount(4)        credit, debit, limited credit 14
//   EB keyNo fileNo comm                        clear record file            10
//   BD keyNo fileNo comm offset(3) length(3)    read data -> the bytes       16
//   3D 3B keyNo fileNo comm offset(3) length(3) data   write data, record  16 + n
//   BB keyNo fileNo comm offset(3) count(3) recordSize(3) read records     19
// Each selects the application, authenticates the card key keyNo with the
// reader's key of readerKeyIndex (the latest 0xA3 for that index; the bytes
// must be equal), then runs the command; the card is left selected and
// authenticated so. When the card is already selected on that application
// and authenticated with that key, which equals the reader's key, the
// session goes on without a new select (so the pending changes of a
// transaction stay until a commit, native or 0xC3).
//
// 0xC3, flexible soft crypto [C3][code][00] or SAM [C3][code][01][slot][timeout]:
// the card's commands on its session as the earlier ones left it (5A drops
// the authentication). Parameters behind the header:
//   FA flexible readerKeyIndex keyNo;  FA SAM authMode keyNo samAuthMode
//      samKeyNo samKeyVersion divLen div
//   C4 flexible keyNoToBeChanged newKeyLength old(24) new(24) version;
//   C4 SAM compMethod cfg (card key = low nibble) curNo curVersion newNo
//      newVersion divLen div
//   54 settings; 45; 64 keyNo; 5A DA flags aid(3);
//   CA flags aid(3) ks1 ks2 [iso(2) BE when ks2 & 0x40 or flags & 0x01]
//      [nameLen name, when flags & 0x02]  (the application then uses ISO file ids)
//   6A 6E 6D 60 51 FC 6F 61 C7 A7 flags (multi-frame answers come whole)
//   5C flags option data; 5F flags fileNo comm access(2); F5 DF flags fileNo
//   CD CB flags fileNo [iso(2) BE when flags & 0x01] comm access(2) size(3)
//   CC flags fileNo comm access(2) lower(4) upper(4) value(4) lce
//   C1 C0 flags fileNo [iso(2) BE when flags & 0x01] comm access(2) recSize(3) max(3)
//   BD flags fileNo comm offset(3) length(3); 3D 3B ... length(3) data
//   6C EB flags fileNo comm; 0C DC 1C flags fileNo comm amount(4)
//   BB flags fileNo comm offset(3) count(3) recordSize(3)
// The answer is [C3][00][the card's data]. A SAM request records its
// timeout byte (and FA and C4 their diversification input) in the slot.
#include <chrono>
#include <thread>

#include "simCommands.h"
#include "simDesfire.h"
#include "simReader.h"

namespace sim {

namespace {

using namespace desfire;

constexpr uint8_t kC1 = 0xC1;
constexpr uint8_t kC3 = 0xC3;
constexpr uint8_t kNoTransponder = 0x01;
constexpr uint8_t kCrypto = 0x97;
constexpr uint8_t kNoSam = 0x31;

uint32_t le24(const Bytes& p, size_t at) {
    return static_cast<uint32_t>(p[at]) | static_cast<uint32_t>(p[at + 1]) << 8 | static_cast<uint32_t>(p[at + 2]) << 16;
}
Bytes slice(const Bytes& p, size_t from, size_t n) {
    return Bytes(p.begin() + static_cast<long>(from), p.begin() + static_cast<long>(from + n));
}
Bytes join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes answer(uint8_t command, uint8_t status, const Bytes& data = {}) {
    Bytes out;
    out.reserve(2 + data.size());
    out.push_back(command);
    out.push_back(status);
    for (uint8_t b : data) out.push_back(b);
    return out;
}
Bytes crypto(uint8_t command, uint8_t source, uint16_t code) {
    return answer(command, kCrypto, {source, static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)});
}
Bytes refused(uint8_t command, uint8_t cardStatus) {
    return crypto(command, kSourceCard, static_cast<uint16_t>(0x9100 | cardStatus));
}
bool success(uint8_t cardStatus) { return cardStatus == kOk || cardStatus == kNoChanges; }
// The reader's answer to a card answer [status][data].
Bytes fromCard(uint8_t command, const Bytes& card) {
    if (card.empty()) return refused(command, kLengthError);
    if (!success(card[0])) return refused(command, card[0]);
    return answer(command, wire::kOk, Bytes(card.begin() + 1, card.end()));
}

// The latest key the reader stored (0xA3) at the index.
const Bytes* readerKey(const ReaderState& s, uint8_t index) {
    for (auto it = s.keys.rbegin(); it != s.keys.rend(); ++it)
        if (it->command == 0xA3 && it->header.size() >= 2 && it->header[1] == index) return &it->key;
    return nullptr;
}

// A data command on a file with its comm settings, as a native frame.
Bytes fileCommand(uint8_t command, DesfireCard& card, uint8_t fileNo, uint8_t comm, const Bytes& frame) {
    if (const uint8_t bad = card.checkComm(fileNo, comm)) return refused(command, bad);
    return fromCard(command, card.executeAll(frame));
}

// The DESFire codes that work on a file: the native frame behind the code
// from `at` in p (fileNo, comm, the rest), for C1 and C3 alike.
std::optional<Bytes> dataCommand(uint8_t command, DesfireCard& card, uint8_t code, const Bytes& p, size_t at) {
    const uint8_t fileNo = p[at];
    const uint8_t comm = p[at + 1];
    const Bytes rest(p.begin() + static_cast<long>(at + 2), p.end());
    switch (code) {
    case 0x6C:
    case 0xEB:
    case 0x0C:
    case 0xDC:
    case 0x1C:
    case 0xBD:
    case 0x3D:
    case 0x3B:
        return fileCommand(command, card, fileNo, comm, join(Bytes{code, fileNo}, rest));
    case 0xBB: {
        const size_t recordSize = le24(p, at + 8);
        if (card.checkComm(fileNo, comm) == kOk && recordSize != 0 && recordSize != card.recordSizeOf(fileNo))
            return refused(command, kParameterError);
        return fileCommand(command, card, fileNo, comm, join(Bytes{code, fileNo}, slice(rest, 0, 6)));
    }
    default:
        return std::nullopt;
    }
}

// ---- 0xC1 ---------------------------------------------------------------------------

std::optional<size_t> c1Length(uint8_t code, const Bytes& p) {
    switch (code) {
    case 0xFA:
    case 0x54: return 8;
    case 0xC4: return 59;
    case 0x5F: return 12;
    case 0x6C:
    case 0xEB: return 10;
    case 0x0C:
    case 0xDC:
    case 0x1C: return 14;
    case 0xBD: return 16;
    case 0x3D:
    case 0x3B: return p.size() >= 16 ? 16 + le24(p, 13) : 16;
    case 0xBB: return 19;
    default: return std::nullopt;
    }
}

Bytes c1(ReaderState& s, DesfireCard& card, const Bytes& p) {
    const uint8_t code = p[1];
    const auto want = c1Length(code, p);
    if (!want || p[2] != 0x00) return answer(kC1, wire::kUnsupportedOption);
    if (p.size() != *want) return answer(kC1, wire::kLengthError);
    const uint32_t aid = le24(p, 3);
    const uint8_t keyNo = code == 0x54 ? 0 : p[7];
    const Bytes* key = readerKey(s, p[6]);
    // A session on the same application and key goes on, so that the
    // changes of one transaction may come in several commands.
    if (!(key && card.inSession(aid, keyNo, *key))) {
        if (const uint8_t st = card.select(aid)) return refused(kC1, st);
        if (!key) return crypto(kC1, kSourceReader, kReaderKeyMissing);
        if (const uint8_t st = card.authenticate(keyNo, *key)) return refused(kC1, st);
    }
    switch (code) {
    case 0xFA: return answer(kC1, wire::kOk);
    case 0x54: return fromCard(kC1, Bytes{card.changeKeySettings(p[7])});
    case 0xC4: {
        const uint8_t length = p[9];
        if (length > 24) return refused(kC1, kLengthError);
        return fromCard(kC1, Bytes{card.changeKey(p[8], slice(p, 10, 24), slice(p, 34, length), p[58])});
    }
    case 0x5F: return fromCard(kC1, card.executeAll(Bytes{0x5F, p[8], p[9], p[10], p[11]}));
    default: return *dataCommand(kC1, card, code, p, 8);
    }
}

// ---- 0xC3 ---------------------------------------------------------------------------

// Fixed parameter bytes behind the header; nullopt for an unknown code.
std::optional<size_t> c3Length(uint8_t code, bool sam, const Bytes& q) {
    const bool iso = !q.empty() && (q[0] & 0x01);
    switch (code) {
    case 0xFA: return sam ? (q.size() >= 6 ? 6 + q[5] : 6) : 2;
    case 0xC4: return sam ? (q.size() >= 7 ? 7 + q[6] : 7) : 51;
    case 0x54:
    case 0x64: return 1;
    case 0x45: return 0;
    case 0xCA: {
        if (q.size() < 6) return 6;
        size_t n = 6 + (((q[5] & 0x40) || iso) ? 2 : 0);
        if ((q[0] & 0x02) || q.size() > n) n += q.size() > n ? 1 + q[n] : 1;
        return n;
    }
    case 0x5A:
    case 0xDA: return 4;
    case 0x6A:
    case 0x6E:
    case 0x6D:
    case 0x60:
    case 0x51:
    case 0xFC:
    case 0x6F:
    case 0x61:
    case 0xC7:
    case 0xA7: return 1;
    case 0x5C: return q.size() >= 2 ? q.size() : 2;
    case 0x5F: return 5;
    case 0xF5:
    case 0xDF: return 2;
    case 0xCD:
    case 0xCB: return iso ? 10 : 8;
    case 0xCC: return 18;
    case 0xC1:
    case 0xC0: return iso ? 13 : 11;
    case 0xBD: return 9;
    case 0x3D:
    case 0x3B: return q.size() >= 9 ? 9 + le24(q, 6) : 9;
    case 0x6C:
    case 0xEB: return 3;
    case 0x0C:
    case 0xDC:
    case 0x1C: return 7;
    case 0xBB: return 12;
    default: return std::nullopt;
    }
}

// A native frame behind the code with an ISO file id that the request
// carries big-endian at q[2] when `iso`, little-endian on the card.
Bytes withIso(uint8_t code, const Bytes& q, bool iso) {
    Bytes frame{code, q[1]};
    size_t at = 2;
    if (iso) {
        frame.push_back(q[3]);
        frame.push_back(q[2]);
        at = 4;
    }
    frame.insert(frame.end(), q.begin() + static_cast<long>(at), q.end());
    return frame;
}

Bytes c3Run(ReaderState& s, DesfireCard& card, uint8_t code, SamSlot* sam, const Bytes& q) {
    switch (code) {
    case 0xFA: {
        if (!sam) {
            const Bytes* key = readerKey(s, q[0]);
            if (!key) return crypto(kC3, kSourceReader, kReaderKeyMissing);
            return fromCard(kC3, Bytes{card.authenticate(q[1], *key)});
        }
        const auto key = sam->keys.find({q[3], q[4]});
        if (key == sam->keys.end()) return crypto(kC3, kSourceSam, kSamKeyMissing);
        return fromCard(kC3, Bytes{card.authenticate(q[1], key->second)});
    }
    case 0xC4: {
        if (!sam) {
            if (q[1] > 24) return refused(kC3, kLengthError);
            return fromCard(kC3, Bytes{card.changeKey(q[0], slice(q, 2, 24), slice(q, 26, q[1]), q[50])});
        }
        const auto current = sam->keys.find({q[2], q[3]});
        const auto next = sam->keys.find({q[4], q[5]});
        if (current == sam->keys.end() || next == sam->keys.end()) return crypto(kC3, kSourceSam, kSamKeyMissing);
        uint8_t keyNo = q[1] & 0x0F;
        // At the PICC level the new key's length tells a 3K3DES master key;
        // a 16-byte key keeps an AES master key AES.
        if (card.selected == 0) {
            if (next->second.size() == 24) keyNo |= k3k3des;
            else if (card.piccCrypto == kAes && next->second.size() == 16) keyNo |= kAes;
        }
        return fromCard(kC3, Bytes{card.changeKey(keyNo, current->second, next->second, q[5])});
    }
    case 0x54: return fromCard(kC3, Bytes{card.changeKeySettings(q[0])});
    case 0x45: return fromCard(kC3, card.executeAll(Bytes{0x45}));
    case 0x64: return fromCard(kC3, card.executeAll(Bytes{0x64, q[0]}));
    case 0x5A:
    case 0xDA: return fromCard(kC3, card.executeAll(Bytes{code, q[1], q[2], q[3]}));
    case 0xCA: {
        const bool iso = (q[5] & 0x40) || (q[0] & 0x01);
        Bytes frame{0xCA, q[1], q[2], q[3], q[4], static_cast<uint8_t>(iso ? q[5] | kIsoFileIds : q[5])};
        size_t at = 6;
        if (iso) {
            frame.push_back(q[7]);
            frame.push_back(q[6]);
            at = 8;
        }
        if (at < q.size()) frame.insert(frame.end(), q.begin() + static_cast<long>(at) + 1, q.end());
        return fromCard(kC3, card.executeAll(frame));
    }
    case 0x6A:
    case 0x6E:
    case 0x6D:
    case 0x60:
    case 0x51:
    case 0xFC:
    case 0x6F:
    case 0x61:
    case 0xC7:
    case 0xA7: return fromCard(kC3, card.executeAll(Bytes{code}));
    case 0x5C: return fromCard(kC3, card.executeAll(join(Bytes{0x5C}, slice(q, 1, q.size() - 1))));
    case 0x5F: return fromCard(kC3, card.executeAll(join(Bytes{0x5F}, slice(q, 1, 4))));
    case 0xF5:
    case 0xDF: return fromCard(kC3, card.executeAll(Bytes{code, q[1]}));
    case 0xCD:
    case 0xCB:
    case 0xC1:
    case 0xC0: return fromCard(kC3, card.executeAll(withIso(code, q, q[0] & 0x01)));
    case 0xCC: return fromCard(kC3, card.executeAll(withIso(code, q, false)));
    default: return *dataCommand(kC3, card, code, q, 1);
    }
}

}  // namespace

std::optional<Bytes> desfireC3Command(ReaderState& s, const Request& r, int* delayMs) {
    if (delayMs) *delayMs = 0;
    const auto scripted = s.commandStatus.find(kC3);
    if (scripted != s.commandStatus.end()) return answer(kC3, scripted->second);
    const Bytes& p = r.payload;
    if (p.size() < 3) return answer(kC3, wire::kLengthError);
    const uint8_t code = p[1];
    if (p[2] > 0x01) return answer(kC3, wire::kUnsupportedOption);
    const bool isSam = p[2] == 0x01;
    if (isSam && p.size() < 5) return answer(kC3, wire::kLengthError);
    SamSlot* sam = nullptr;
    if (isSam) {
        const auto slot = s.sams.find(p[3]);
        if (slot == s.sams.end()) return answer(kC3, kNoSam);
        sam = &slot->second;
        ++sam->requests;
        sam->lastTimeout = p[4];
        if (delayMs) *delayMs = sam->answerDelayMs;
    }
    if (s.field.empty || !s.field.desfire) return answer(kC3, kNoTransponder);
    DesfireCard& card = *s.field.desfire;
    const auto forced = card.readerAnswers.find(static_cast<uint16_t>(kC3 << 8 | code));
    if (forced != card.readerAnswers.end()) return join(Bytes{kC3}, forced->second);
    const Bytes q(p.begin() + (isSam ? 5 : 3), p.end());
    const auto want = c3Length(code, isSam, q);
    if (!want) return answer(kC3, wire::kUnsupportedOption);
    if (q.size() != *want) return answer(kC3, wire::kLengthError);
    if (sam && (code == 0xFA || code == 0xC4)) {
        const size_t divAt = code == 0xFA ? 5 : 6;
        const uint8_t n = q[divAt];
        if (n != 0 && n != 8 && n != 16) return answer(kC3, wire::kParameterRange);
        sam->diversificationInputs.push_back(slice(q, divAt + 1, n));
    }
    return c3Run(s, card, code, sam, q);
}

void addDesfireCommands(CommandTable& table) {
    table.add(kC1, [](ReaderState& s, const Request& r) -> std::optional<Bytes> {
        const Bytes& p = r.payload;
        if (s.field.empty || !s.field.desfire) return answer(kC1, kNoTransponder);
        if (p.size() < 3) return answer(kC1, wire::kLengthError);
        DesfireCard& card = *s.field.desfire;
        const auto forced = card.readerAnswers.find(static_cast<uint16_t>(kC1 << 8 | p[1]));
        if (forced != card.readerAnswers.end()) return join(Bytes{kC1}, forced->second);
        if (p.size() < 8) return c1Length(p[1], p) ? answer(kC1, wire::kLengthError)
                                                   : answer(kC1, wire::kUnsupportedOption);
        return c1(s, card, p);
    });
    table.add(kC3, [](ReaderState& s, const Request& r) { return desfireC3Command(s, r, nullptr); });
}

void attachDesfireSam(SimReader& reader) {
    reader.onCommand(kC3, [&reader](const Request& r) -> std::optional<Bytes> {
        std::optional<Bytes> out;
        int delayMs = 0;
        reader.updateState([&](ReaderState& s) { out = desfireC3Command(s, r, &delayMs); });
        if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        return out;
    });
}

}  // namespace sim
