// MIFARE Plus card commands (0xC2): [C2][card command code][00][fields],
// answered [C2][status][data] from and acting on ReaderState::field.mifarePlus
// (simTransponders.h). Block numbers of 16 bits go least significant byte
// first, 32-bit values most significant byte first, as the host sends them.
//
//   77 idx                        SL1 AES authentication (key block 0x9004)  SL1
//   75 db keyType keyNo idx       SL2 authentication (AES key of db's sector) SL2
//   38 first count                SL2 multi-block read     -> count * 16 bytes SL2
//   A8 first count data           SL2 multi-block write                       SL2
//   70 key(2) n cap(n) idx        first authentication                        any
//   76 key(2) idx                 following authentication                    any
//   78                            reset authentication                        any
//   30..37 block(2) count         SL3 reads                -> count * 16 bytes SL3
//   A0..A3 block(2) count data    SL3 writes; of a key block: A0 A1, one block SL3
//   B0..B3 block(2) value(4)      increment / decrement into the transfer buffer
//   B4 B5 block(2)                transfer the buffer into the block
//   B6..B9 src(2) dst(2) value(4) increment / decrement and transfer
//   C2 C3 block(2)                restore the block into the buffer
//
// A refusal answers [C2][97][errorSource][code (16 bits)] with the card's
// codes: 0x06 authentication error, 0x09 invalid block number, 0x0B
// condition of use not satisfied (no or another authentication, another
// security level, no value block, empty transfer buffer), 0x0C length
// error. A key of the reader's store and the card's key of the key block
// must both exist and be equal for an authentication to pass; a failed
// first or SL1/SL2 authentication ends the one in force. No card: 0x01.
#include <algorithm>

#include "simCommands.h"

namespace sim {

namespace {

constexpr uint8_t kCmd = 0xC2;
constexpr uint8_t kNoTransponder = 0x01;
constexpr uint8_t kCrypto = 0x97;
constexpr size_t kBlockSize = 16;
constexpr uint16_t kSl1AuthKey = 0x9004;

constexpr uint16_t kAuthError = 0x0006;
constexpr uint16_t kInvalidBlock = 0x0009;
constexpr uint16_t kNotSatisfied = 0x000B;
constexpr uint16_t kLength = 0x000C;

// Built byte by byte: GCC 12 warns falsely on an insert behind a two-byte
// initialiser when optimising.
Bytes ok(const Bytes& data = {}) {
    Bytes out;
    out.reserve(2 + data.size());
    out.push_back(kCmd);
    out.push_back(wire::kOk);
    for (uint8_t b : data) out.push_back(b);
    return out;
}

class Card {
public:
    Card(ReaderState& s, MifarePlusCard& c, const Bytes& p) : state(s), card(c), p(p) {}

    Bytes run() {
        const uint8_t code = p[1];
        if (code == 0x77) return level(1) ? authenticate(kSl1AuthKey, p[3]) : refuse(kNotSatisfied);
        if (code == 0x75) return level(2) ? sl2Authenticate() : refuse(kNotSatisfied);
        if (code == 0x38 || code == 0xA8) {
            if (!level(2)) return refuse(kNotSatisfied);
            return code == 0x38 ? read(p[3], p[4]) : write(p[3], p[4], 5);
        }
        if (code == 0x70) {
            const size_t n = p[5];
            if (p.size() != 7 + n) return refuse(kLength);
            card.authenticatedKey.reset();
            return authenticate(wire16le(3), p[6 + n]);
        }
        if (code == 0x76) {
            if (p.size() != 6) return refuse(kLength);
            if (!card.authenticatedKey) return refuse(kNotSatisfied);
            return authenticate(wire16le(3), p[5]);
        }
        if (code == 0x78) {
            card.authenticatedKey.reset();
            return ok();
        }
        if (!level(3)) return refuse(kNotSatisfied);
        if (code >= 0x30 && code <= 0x37) return p.size() == 6 ? read(wire16le(3), p[5]) : refuse(kLength);
        if (code >= 0xA0 && code <= 0xA3)
            return isKeyBlock(wire16le(3)) ? writeKey(code, wire16le(3), p[5]) : write(wire16le(3), p[5], 6);
        if (code >= 0xB0 && code <= 0xB3)
            return p.size() == 9 ? count(code, wire16le(3), wire::get32(p, 5)) : refuse(kLength);
        if (code == 0xB4 || code == 0xB5) return p.size() == 5 ? transfer(wire16le(3)) : refuse(kLength);
        if (code >= 0xB6 && code <= 0xB9) {
            if (p.size() != 11) return refuse(kLength);
            const Bytes counted = count(static_cast<uint8_t>(code - 6), wire16le(3), wire::get32(p, 7));
            return counted[1] == wire::kOk ? transfer(wire16le(5)) : counted;
        }
        if (code == 0xC2 || code == 0xC3) return p.size() == 5 ? restore(wire16le(3)) : refuse(kLength);
        return refuse(kNotSatisfied);
    }

private:
    uint16_t wire16le(size_t at) const { return static_cast<uint16_t>(p[at] | p[at + 1] << 8); }
    bool level(uint8_t l) const { return card.securityLevel == l; }
    Bytes refuse(uint16_t code) const {
        Bytes out{kCmd, kCrypto, card.errorSource};
        wire::put16(out, code);
        return out;
    }
    // The latest key the reader stored (0xA3) at the index.
    const Bytes* readerKey(uint8_t index) const {
        for (auto it = state.keys.rbegin(); it != state.keys.rend(); ++it)
            if (it->command == 0xA3 && it->header.size() >= 2 && it->header[1] == index) return &it->key;
        return nullptr;
    }
    Bytes authenticate(uint16_t keyBlock, uint8_t readerKeyIndex) {
        const Bytes* held = readerKey(readerKeyIndex);
        const auto cardKey = card.aesKeys.find(keyBlock);
        if (held == nullptr || cardKey == card.aesKeys.end() || *held != cardKey->second) {
            card.authenticatedKey.reset();
            return refuse(kAuthError);
        }
        card.authenticatedKey = keyBlock;
        ++card.authentications;
        return ok();
    }
    Bytes sl2Authenticate() {
        if (p.size() != 7) return refuse(kLength);
        const uint8_t block = p[3];
        const uint16_t key = static_cast<uint16_t>(0x4000 + 2 * MifarePlusCard::sectorOf(block) + (p[4] & 0x01));
        return authenticate(key, p[6]);
    }
    // 0 when the block exists and the authentication in force opens it.
    uint16_t access(size_t block) const {
        if (block >= card.blocks.size()) return kInvalidBlock;
        const uint16_t sectorKey = static_cast<uint16_t>(0x4000 + 2 * MifarePlusCard::sectorOf(block));
        if (!card.authenticatedKey || (*card.authenticatedKey & ~1u) != sectorKey) return kNotSatisfied;
        return 0;
    }
    Bytes read(size_t first, size_t n) const {
        Bytes data;
        for (size_t b = first; b < first + n; ++b) {
            if (const uint16_t refused = access(b)) return refuse(refused);
            data.insert(data.end(), card.blocks[b].begin(), card.blocks[b].end());
        }
        return ok(data);
    }
    Bytes write(size_t first, size_t n, size_t dataAt) {
        if (p.size() < dataAt || p.size() - dataAt != n * kBlockSize) return refuse(kLength);
        for (size_t b = first; b < first + n; ++b)
            if (const uint16_t refused = access(b)) return refuse(refused);
        for (size_t i = 0; i < n; ++i) {
            const auto from = p.begin() + static_cast<long>(dataAt + i * kBlockSize);
            card.blocks[first + i].assign(from, from + static_cast<long>(kBlockSize));
        }
        return ok();
    }
    // Key blocks of the data sheet: AES sector keys from 0x4000, card keys
    // from 0x9000.
    static bool isKeyBlock(uint16_t block) {
        return (block >= 0x4000 && block < 0x4000 + 2 * 40) || (block >= 0x9000 && block <= 0x9004);
    }
    // A key is written alone and encrypted (A0, A1), under the B key of its
    // sector or, for a card key, under the card master key 0x9000.
    Bytes writeKey(uint8_t code, uint16_t block, size_t n) {
        if (n != 1 || p.size() != 6 + kBlockSize) return refuse(kLength);
        const uint16_t opens = block >= 0x9000 ? 0x9000 : static_cast<uint16_t>(block | 1u);
        if (code > 0xA1 || !card.authenticatedKey || *card.authenticatedKey != opens) return refuse(kNotSatisfied);
        card.aesKeys[block].assign(p.begin() + 6, p.end());
        return ok();
    }
    // The value and address of a block in the value-block layout.
    bool valueOf(size_t block, uint32_t& value, uint8_t& address) const {
        const Bytes& b = card.blocks[block];
        auto le = [&b](size_t at) {
            return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
                   static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
        };
        value = le(0);
        address = b[12];
        return le(4) == ~value && le(8) == value && b[13] == static_cast<uint8_t>(~address) && b[14] == address &&
               b[15] == static_cast<uint8_t>(~address);
    }
    Bytes count(uint8_t code, size_t block, uint32_t by) {
        if (const uint16_t refused = access(block)) return refuse(refused);
        uint32_t value = 0;
        uint8_t address = 0;
        if (!valueOf(block, value, address)) return refuse(kNotSatisfied);
        const bool increment = code <= 0xB1;
        card.transferBuffer = std::make_pair(increment ? value + by : value - by, address);
        return ok();
    }
    Bytes transfer(size_t block) {
        if (const uint16_t refused = access(block)) return refuse(refused);
        if (!card.transferBuffer) return refuse(kNotSatisfied);
        card.blocks[block] = MifarePlusCard::valueBlock(card.transferBuffer->first, card.transferBuffer->second);
        card.transferBuffer.reset();
        return ok();
    }
    Bytes restore(size_t block) {
        if (const uint16_t refused = access(block)) return refuse(refused);
        uint32_t value = 0;
        uint8_t address = 0;
        if (!valueOf(block, value, address)) return refuse(kNotSatisfied);
        card.transferBuffer = std::make_pair(value, address);
        return ok();
    }

    ReaderState& state;
    MifarePlusCard& card;
    const Bytes& p;
};

}  // namespace

void addMifarePlusCommands(CommandTable& table) {
    table.add(kCmd, [](ReaderState& s, const Request& r) -> std::optional<Bytes> {
        const Bytes& p = r.payload;
        if (s.field.empty || !s.field.mifarePlus) return wire::status(kCmd, kNoTransponder);
        MifarePlusCard& card = *s.field.mifarePlus;
        if (p.size() < 3) return wire::status(kCmd, wire::kLengthError);
        const uint8_t code = p[1];
        const auto scripted = card.scripted.find(code);
        Bytes answer;
        if (scripted != card.scripted.end()) {
            answer = Bytes{kCmd};
            answer.insert(answer.end(), scripted->second.begin(), scripted->second.end());
        } else {
            // The fixed fields of each command before it is looked at.
            static const std::map<uint8_t, size_t> kLeast = {{0x77, 4}, {0x75, 7}, {0x38, 5}, {0xA8, 5},
                                                             {0x70, 6}, {0x76, 6}, {0x78, 3}};
            const auto least = kLeast.find(code);
            const size_t need = least != kLeast.end() ? least->second : (code >= 0xA0 && code <= 0xA3) ? 6 : 5;
            answer = p.size() < need ? Bytes{kCmd, kCrypto, card.errorSource, 0x00, static_cast<uint8_t>(kLength)}
                                     : Card(s, card, p).run();
        }
        const auto cut = card.cutAnswers.find(code);
        if (cut != card.cutAnswers.end() && answer.size() > cut->second) answer.resize(cut->second);
        return answer;
    });
}

}  // namespace sim
