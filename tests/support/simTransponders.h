// The transponder field of the simulated reader: what the host-mode commands
// (0xB0 inventory, select and the ISO 15693 commands, 0xBF transparent
// frames; see simCmdHostMode.cpp) find in front of the antenna.
//
// The field holds any number of ISO 15693 transponders, at most one
// ISO 14443-A card, at most one ISO 14443-B card, at most one ASK CTx card
// and at most one EPC Class 1 Gen 2 transponder. An inventory reports them
// in this order: the ISO 15693 transponders in list order (those in the
// quiet state left out), then the A card, the B card, the ASK CTx card,
// then the EPC transponder (left out once killed). The ISO 14443 chip
// commands (0xB2, 0xB5, 0xBD) are answered in simCmdIso14443.cpp. The EPC transponder's own commands
// (0xB3) are answered in simCmdEpc.cpp.
//
// Byte order: every UID here is kept as the inventory reports it (for ISO
// 15693 the manufacturer byte 0xE0 first). Block data is kept as the host
// sees it; on the wire the reader sends and takes each block last byte first.
#ifndef KELM_SIM_TRANSPONDERS_H
#define KELM_SIM_TRANSPONDERS_H

#include <cstddef>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "simCard14443_4.h"
#include "simChipsMakers.h"
#include "simChipsStm.h"
#include "simDesfire.h"
#include "simTypes.h"

namespace sim {

// One per-antenna record of an inventory in antenna mode (mode bit 0x10):
// 7 bytes on the wire, number, extra info, RSSI, phase and extra value
// (16 bits each, big-endian).
struct AntennaRecord {
    uint8_t number = 1;
    uint8_t extraInfo = 0;
    uint8_t rssi = 0;
    uint16_t phase = 0;
    uint16_t extraValue = 0;
};

// One block of an ISO 15693 transponder's memory.
struct TagBlock {
    Bytes data;           // blockSize bytes, host order
    bool locked = false;  // its security status byte is 0x01 when locked, else 0x00
};

// Plain blocks of equal size, as the generic block commands (0xB0 0x23 and
// 0x24 without bank byte) read and write them on a transponder that has no
// block memory of its own standard here (the card, the EPC transponder).
struct BlockMemory {
    uint8_t blockSize = 4;
    std::vector<Bytes> blocks;  // host order
    std::vector<bool> locked;   // a locked block (index below locked.size()) refuses writes

    bool isLocked(size_t block) const { return block < locked.size() && locked[block]; }
    // `count` blocks of `size` bytes; byte k of block i holds (0x80 + i * size + k) & 0xFF.
    static BlockMemory make(size_t count, uint8_t size) {
        BlockMemory m;
        m.blockSize = size;
        m.blocks.resize(count);
        for (size_t i = 0; i < count; ++i) {
            m.blocks[i].resize(size);
            for (size_t k = 0; k < size; ++k) m.blocks[i][k] = static_cast<uint8_t>((0x80 + i * size + k) & 0xFF);
        }
        return m;
    }
};

// A crypto-suite request as the transponder received it: ISO 15693 0x39
// challenge and 0x35 authenticate, EPC 0x32 challenge and 0x31 authenticate.
struct CryptoRequest {
    uint8_t command = 0;  // 0x39 or 0x35 (ISO 15693), 0x32 or 0x31 (EPC)
    uint8_t authMode = 0;
    uint8_t csi = 0;
    std::optional<uint8_t> cryptoTime;  // sent when authMode has bit 0x04
    std::optional<uint16_t> rspLen;     // sent when authMode has bit 0x08
    Bytes message;
};

// The NXP ICODE state of an ISO 15693 transponder, answering the custom
// commands 0xB1 0x04 (simCmdIcode.cpp) and, as an ICODE DNA, raw frames in
// 0xBF (simCmdHostMode.cpp). Passwords by identifier (0x01 read, 0x02 write,
// 0x04 privacy, 0x08 destroy, 0x10 EAS/AFI); a password is presented by
// 0xB3 with its 4 bytes as stored, after which 0xB4 may change it.
//
// As NXP's ICODE SLIX data sheets describe the chips: a wrong password
// silences the chip, which then answers nothing until its field is reset;
// PASSWORD PROTECT EAS/AFI (0xA6) needs the EAS/AFI password presented, and
// once protected, SET, RESET and LOCK EAS and WRITE EAS ID (or WRITE and
// LOCK AFI) need it too; in privacy mode the chip stays out of the
// inventory and answers only GET RANDOM NUMBER and SET PASSWORD. Presented
// passwords and the silence last until the field is reset; privacy mode,
// the protections and the passwords are kept in the chip's memory.
struct IcodeChip {
    std::map<uint8_t, Bytes> passwords{{0x01, {0, 0, 0, 0}}, {0x02, {0, 0, 0, 0}}, {0x04, {0, 0, 0, 0}},
                                       {0x08, {0, 0, 0, 0}}, {0x10, {0, 0, 0, 0}}};
    std::set<uint8_t> presented;
    std::set<uint8_t> lockedPasswords;
    uint16_t randomNumber = 0x5AC3;
    bool eas = false;
    bool easLocked = false;
    bool easPasswordProtected = false;
    bool afiPasswordProtected = false;
    uint16_t easId = 0;
    bool privacy = false;
    bool destroyed = false;  // answers nothing more
    bool silenced = false;   // by a wrong password, until the field is reset
    bool passwordProtection = false;
    std::map<uint8_t, uint8_t> pageProtection;  // page (or ppa) -> protection status byte
    std::set<uint8_t> protectionConditionLocked;
    Bytes epc{0x30, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA};
    Bytes systemInfo{0x10, 0x01, 0x02, 0x0F, 0x1E, 0x2D, 0x3C};  // pointer, condition, lock bits, 4 feature flags
    Bytes signature = []() {
        Bytes b(32);
        for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(0xC0 + i);
        return b;
    }();
    // ICODE DNA configuration memory: blocks of 4 bytes, the locked ones
    // refuse writes.
    std::vector<Bytes> config = []() {
        std::vector<Bytes> c(64);
        for (size_t i = 0; i < c.size(); ++i)
            c[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i + 1), static_cast<uint8_t>(i + 2), 0xDA};
        return c;
    }();
    std::set<uint8_t> lockedConfig;
    unsigned randomIdsPicked = 0;
    // By custom command code: the status and data answered behind 0xB1 in
    // place of doing the command, until erased.
    std::map<uint8_t, Bytes> scripted;

    static constexpr uint8_t kGetRandomNumber = 0xB2;
    static constexpr uint8_t kSetPassword = 0xB3;
    static constexpr uint8_t kPasswordEasAfi = 0x10;

    bool isPresented(uint8_t password) const { return presented.count(password) != 0; }
    // Whether the chip answers the custom command with this code.
    bool answers(uint8_t code) const {
        if (destroyed || silenced) return false;
        return !privacy || code == kGetRandomNumber || code == kSetPassword;
    }
    // Whether it answers the commands of ISO/IEC 15693 and the inventory.
    bool answersIso() const { return !destroyed && !silenced && !privacy; }
    // The field went off: what the chip holds only while powered is gone.
    void fieldReset() {
        presented.clear();
        silenced = false;
    }
};

// An ISO/IEC 15693 transponder (inventory TR type 0x03).
struct Iso15693Tag {
    // NXP ICODE chip state; none: the custom commands go unanswered.
    std::optional<IcodeChip> icode;
    // The chip state of EM Microelectronic, Fujitsu, Infineon and Texas
    // Instruments transponders (simChipsMakers.h) and of STMicroelectronics
    // ones (simChipsStm.h), for their custom commands.
    std::optional<MakerChip> makerChip;
    std::optional<StmChip> stm;
    // A killed transponder answers nothing: no inventory, no command.
    bool killed = false;
    // Whether it answers the inventory and the ISO/IEC 15693 commands: not
    // killed, and its ICODE chip (if any) neither silent nor private.
    bool answersIso() const { return !killed && (!icode || icode->answersIso()); }
    Bytes uid;  // 8 bytes, MSB (0xE0) first, as inventory and system information report it
    uint8_t dsfid = 0x00;
    uint8_t afi = 0x00;
    uint8_t icRef = 0x01;
    uint8_t blockSize = 4;  // bytes per block, 1 to 32
    std::vector<TagBlock> blocks;
    bool afiLocked = false;
    bool dsfidLocked = false;
    // ISO/IEC 15693-3 states: ready (neither flag), quiet, selected. A quiet
    // transponder answers addressed commands only and is left out of the
    // inventory; 0x26 reset to ready clears both flags.
    bool quiet = false;
    bool selected = false;
    // Extended system information (0x2B with option 0x20) announces and sends
    // these only when not empty: flag 0x20 the 4-byte command list, flag 0x40
    // a count byte and the crypto-suite identifiers.
    Bytes commandList;
    Bytes csiList;
    // Crypto suite: what 0x35 authenticate and 0x3A read buffer answer behind
    // the status, after a 16-bit big-endian length of these bytes; and the
    // 0x39 and 0x35 requests received, in arrival order.
    Bytes authResponse;
    Bytes bufferResponse;
    std::vector<CryptoRequest> cryptoRequests;
    std::vector<AntennaRecord> antennas;  // antenna-mode inventory; empty: one record of antenna 1

    // A transponder of `count` blocks of `size` bytes; byte k of block i
    // holds (i * size + k) & 0xFF.
    static Iso15693Tag make(const Bytes& uid, size_t count = 28, uint8_t size = 4) {
        Iso15693Tag t;
        t.uid = uid;
        t.blockSize = size;
        t.blocks.resize(count);
        for (size_t i = 0; i < count; ++i) {
            t.blocks[i].data.resize(size);
            for (size_t k = 0; k < size; ++k) t.blocks[i].data[k] = static_cast<uint8_t>((i * size + k) & 0xFF);
        }
        return t;
    }
};

// An Infineon my-d move chip behind the reader's transparent command
// (0xBD 0x03, see simCmdIso14443.cpp): 38 blocks of 4 bytes (0x00 to 0x25),
// a counter and a 4-byte password. Writes and access answer the 4-bit ACK
// 0xA or a NAK; reads, decrement and set password answer data followed by
// its CRC_A (ISO/IEC 14443-3, least significant byte first).
struct MydMoveChip {
    std::array<Bytes, 0x26> blocks;  // block i byte k holds (0x40 + 4 * i + k) & 0xFF
    uint16_t counter = 0x1300;
    Bytes password{0x00, 0x00, 0x00, 0x00};
    // Answered by set password behind the status: four bytes, never the password.
    Bytes configuration{0x00, 0x00, 0x00, 0x00};
    bool accessGranted = false;
    bool compatibilityPending = false;  // an 0xA0 acknowledged, its 16 data bytes expected
    uint8_t compatibilityAddress = 0;

    // Knobs. Each applies to every answer while set.
    std::optional<uint8_t> nak;             // 4-bit answer in place of every ACK, and of every data answer
    bool badCrc = false;                    // data answers carry a CRC_A with one bit flipped
    std::optional<uint16_t> respBits;       // the announced bit count in place of the true one
    std::optional<size_t> answerBytes;      // answer bytes cut to (or, when longer, padded with 0x00 to) this many
    std::optional<Bytes> rawAnswer;         // [respBits(2)][bytes] answered as held, nothing done

    // Frames received (chip command first, no CRC) with their transmit bit
    // counts, in arrival order.
    std::vector<Bytes> frames;
    std::vector<uint16_t> txBits;

    MydMoveChip() {
        for (size_t i = 0; i < blocks.size(); ++i)
            for (size_t k = 0; k < 4; ++k) blocks[i].push_back(static_cast<uint8_t>((0x40 + 4 * i + k) & 0xFF));
    }
};

// A MIFARE Classic authentication the card received (0xB2 0xB0).
struct ClassicAuthentication {
    uint8_t block = 0;
    uint8_t keyType = 0;
    Bytes key;                          // the key the card checked (given, or from the reader's store)
    std::optional<uint8_t> keyAddress;  // set for a key from the reader's store
    bool passed = false;
};

// The memory of a MIFARE Classic 4K card and what the card holds while
// powered, as NXP's data sheet describes them: 256 blocks of 16 bytes in 32
// sectors of 4 blocks and 8 of 16; the last block of a sector is its
// trailer (key A, read as zeros, access bits FF 07 80 69 of the transport
// configuration, key B), block 0 the maker's. Under those access bits a
// sector authenticated with either key may be read, written and used for
// every value command; block 0 and the trailers refuse writes here (the
// keys are Iso14443ACard::classicKeys, not the trailer bytes). The card
// holds one sector's authentication at a time.
//
// A value block: the value, its inverse and the value again (32 bits each,
// least significant byte first), then an address byte, its inverse, the
// address byte and its inverse. Increment, decrement and restore read a
// value block into the transfer buffer; transfer writes the buffer as a
// value block with the address byte of its source.
struct MifareClassicMemory {
    BlockMemory memory;  // the generic block commands read and write these
    std::optional<size_t> authenticatedSector;
    std::optional<std::pair<uint32_t, uint8_t>> transferBuffer;  // value, address byte

    MifareClassicMemory() {
        memory = BlockMemory::make(256, 16);
        memory.locked.assign(memory.blocks.size(), false);
        memory.locked[0] = true;
        for (size_t b = 0; b < memory.blocks.size(); ++b) {
            if (!isTrailer(b)) continue;
            memory.blocks[b] = {0, 0, 0, 0, 0, 0, 0xFF, 0x07, 0x80, 0x69, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
            memory.locked[b] = true;
        }
    }
    static size_t sectorOf(size_t block) { return block < 128 ? block / 4 : 32 + (block - 128) / 16; }
    static bool isTrailer(size_t block) { return block < 128 ? block % 4 == 3 : (block - 128) % 16 == 15; }
    // Whether the blocks first to first + count - 1 that exist (at least
    // first) lie in the authenticated sector.
    bool open(size_t first, size_t count = 1) const {
        if (!authenticatedSector) return false;
        for (size_t b = first; b < first + (count == 0 ? 1 : count) && b < memory.blocks.size(); ++b)
            if (sectorOf(b) != *authenticatedSector) return false;
        return true;
    }
    // The value and address byte of a block in value format; none otherwise.
    std::optional<std::pair<uint32_t, uint8_t>> value(size_t block) const {
        if (block >= memory.blocks.size()) return std::nullopt;
        const Bytes& b = memory.blocks[block];
        auto word = [&](size_t at) {
            return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
                   static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
        };
        const uint32_t v = word(0);
        const uint8_t a = b[12];
        if (word(4) != ~v || word(8) != v) return std::nullopt;
        if (b[13] != static_cast<uint8_t>(~a) || b[14] != a || b[15] != static_cast<uint8_t>(~a)) return std::nullopt;
        return std::make_pair(v, a);
    }
    static Bytes valueBlock(uint32_t value, uint8_t address) {
        Bytes out;
        for (uint32_t v : {value, ~value, value})
            for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
        for (uint8_t a : {address, static_cast<uint8_t>(~address), address, static_cast<uint8_t>(~address)})
            out.push_back(a);
        return out;
    }
    void setValue(size_t block, uint32_t v, uint8_t address) { memory.blocks.at(block) = valueBlock(v, address); }
    // Halt or the field switched off: the authentication and the transfer
    // buffer are gone.
    void endSession() {
        authenticatedSector.reset();
        transferBuffer.reset();
    }
};

// An ISO 14443-A card (inventory TR type 0x04).
struct Iso14443ACard {
    // The inventory's flag byte; with bit 0x04 the card has a 10-byte UID,
    // otherwise 7 UID bytes are sent.
    uint8_t flags = 0x00;
    uint8_t uidSize = 0x01;  // the inventory's UID-size byte (low 2 bits: 0 single, 1 double, 2 triple)
    Bytes uid{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x04};  // 7 bytes, or 10 with flags 0x04; as sent
    // Card information of a select with mode bit 0x20: format 1 is ATQA (2),
    // SAK, TL and the ATS from T0 on; 2 ATQB; 3 ATQA and SAK; 4 tag and value
    // addresses. Sent exactly as held.
    uint8_t cardInfoFormat = 0x01;
    Bytes cardInfo{0x00, 0x44, 0x20, 0x05, 0x75, 0x77, 0x81, 0x02};
    bool selected = false;
    std::optional<uint8_t> lastTagDriver;  // tag-driver byte of the last select that named one
    std::vector<AntennaRecord> antennas;
    BlockMemory generic = BlockMemory::make(16, 4);  // the generic block commands' memory
    // ISO/IEC 14443-3 HLTA received (0xB0 0xC0): the card is in its HALT state.
    bool halted = false;
    unsigned halts = 0;

    // MIFARE Classic (0xB2 0xB0, 0xB2 0x30): the key of each key type, the
    // same for every sector; an authentication with another key answers
    // kClassicAuthFailed. Empty: the card is no MIFARE Classic card. A
    // MIFARE Classic card's generic block commands work on `classic` and
    // need the blocks' sector authenticated (else kClassicAuthFailed).
    std::map<uint8_t, Bytes> classicKeys;
    std::vector<ClassicAuthentication> classicAuthentications;
    MifareClassicMemory classic;
    bool isClassic() const { return !classicKeys.empty(); }
    // The reader's statuses for the card's refusals: a failed or missing
    // authentication ("Authent error"), a value command on a block not in
    // value format or with an empty transfer buffer ("False transponder
    // data"), and a transfer into block 0 or a trailer ("Transponder address
    // error").
    static constexpr uint8_t kClassicAuthFailed = 0x08;
    static constexpr uint8_t kClassicNoValue = 0x02;
    static constexpr uint8_t kClassicAddressError = 0x04;
    // my-d authentication (0xB2 0xB1) and Ultralight reader-key
    // authentication (0xB2 0xB2): the bytes behind the address, in arrival order.
    std::vector<Bytes> mydAuthentications;
    std::vector<Bytes> ultralightAuthentications;
    // Ultralight GET_VERSION (0xB5 with chip command 0x60); unset: not supported (0x01).
    std::optional<Bytes> version;
    std::optional<MydMoveChip> mydMove;

    // The IDD the host knows the card by: the 10 UID bytes, or 0x00 and the 7
    // UID bytes. A select addresses the card with exactly these bytes.
    Bytes idd() const {
        if (flags & 0x04) return uid;
        Bytes out{0x00};
        out.insert(out.end(), uid.begin(), uid.end());
        return out;
    }
};

// An ISO 14443-B card (inventory TR type 0x05): the protocol byte ahead of
// its 8 IDD bytes (PUPI, application data).
struct Iso14443BCard {
    uint8_t protocolInfo = 0x81;
    Bytes idd{0x5B, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    bool halted = false;
    std::vector<AntennaRecord> antennas;
};

// An ASK CTx card (inventory TR type 0x11): product, fab, application and
// embedder code ahead of its 8 IDD bytes.
struct AskCtxCard {
    uint8_t productCode = 0x12;
    uint8_t fabCode = 0x34;
    uint8_t appCode = 0x56;
    uint8_t embedderCode = 0x78;
    Bytes idd{0xA5, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    std::vector<AntennaRecord> antennas;
};

// An Innovatron card (inventory TR type 0x10): its record is the 8 IDD
// bytes, VERLOG, CONFIG only when VERLOG has bit 7, and a length byte and
// the ATR only when CONFIG has bit 6 (0x40). A select with card information
// answers format 0x04 and cardInfo. 0xB2 0xBB mode [uid] [apdu] exchanges an
// APDU (none: DISCARD) and is answered in simCmdIso14443.cpp.
struct InnovatronCard {
    Bytes idd{0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F, 0x70, 0x81};
    uint8_t verlog = 0x85;
    uint8_t config = 0x41;
    Bytes atr{0x3B, 0x02, 0x14, 0x50};
    Bytes cardInfo{0x5A, 0x01};
    bool selected = false;
    std::vector<AntennaRecord> antennas;
    // The bytes behind the address of every 0xB2 0xBB request, in order.
    std::vector<Bytes> apdus;
    unsigned discards = 0;
    // The whole answer payload of the next requests, until erased; unset:
    // B2 00 and, for an APDU, the APDU back with 90 00.
    std::optional<Bytes> reply;
};

// Memory banks of an EPC Class 1 Gen 2 transponder, by their bank numbers.
enum class EpcBank : uint8_t { Reserved = 0, Epc = 1, Tid = 2, User = 3 };

// Lock state of one lockable area, as the Gen2 Lock command sets it.
// Memory banks: pwdLock alone, writable only in the secured state;
// permaLock alone, permanently writable; both, never writable. Passwords:
// the same for reading and writing. Reads of the EPC, TID and User banks are
// never locked. Once permaLock is set, the area's state no longer changes.
struct EpcLock {
    bool pwdLock = false;
    bool permaLock = false;
    bool operator==(const EpcLock& o) const { return pwdLock == o.pwdLock && permaLock == o.permaLock; }
};

// The lockable areas, in the order of the Lock payload.
enum EpcArea : size_t { kKillPasswordArea = 0, kAccessPasswordArea, kEpcArea, kTidArea, kUserArea, kAreaCount };

// A Gen2 Select the reader sent (0xB3 0x0A), and whether the transponder
// matched it.
struct EpcSelect {
    uint8_t target = 0;
    uint8_t action = 0;
    uint8_t bank = 0;
    uint32_t pointer = 0;
    uint8_t length = 0;  // mask length in bits
    Bytes mask;
    uint8_t truncate = 0;
    bool matched = false;
};

// The settings of the last Untraceable command (0xB3 0x30).
struct EpcUntraceable {
    uint8_t uFlag = 0;
    uint16_t hide = 0;
    uint8_t range = 0;
};

// Error codes of a Gen2 transponder, sent after status 0x95.
namespace gen2 {
constexpr uint8_t kOtherError = 0x00;
constexpr uint8_t kInsufficientPrivileges = 0x02;
constexpr uint8_t kMemoryOverrun = 0x03;
constexpr uint8_t kMemoryLocked = 0x04;
}  // namespace gen2

// An EPC Class 1 Gen 2 transponder (inventory TR type 0x84).
//
// The inventory reports pc, xpcW1 and idd. Its memory is the four banks in
// 16-bit words: Reserved (words 0-1 the kill password, 2-3 the access
// password, high word first), EPC (word 0 stored CRC, word 1 PC, then the
// EPC), TID and User. A write to the EPC bank copies the PC and the EPC it
// announces back into pc and idd, so a later inventory reports the new EPC.
//
// Secured state: a command is executed in the secured state when the access
// password is 0 or the request carried the access password. A request that
// carries another password is refused (status 0x08) and changes nothing.
struct EpcTag {
    uint8_t iddType = 0x00;  // 2: the IDD is the EPC followed by the TID
    uint16_t pc = 0x3000;    // PC word; bit 0x0200 sends xpcW1 after it
    uint16_t xpcW1 = 0x0000;
    Bytes idd{0x30, 0x08, 0x33, 0xB2, 0xDD, 0xD9, 0x01, 0x40, 0x00, 0x00, 0x00, 0x01};  // EPC (then TID)
    bool selected = false;
    std::vector<AntennaRecord> antennas;

    std::array<std::vector<uint16_t>, 4> banks;  // by EpcBank
    std::array<EpcLock, kAreaCount> locks{};     // by EpcArea
    // Block permalock of the User bank: blocks of permalockBlockWords words;
    // a permalocked block (index below permalocked.size()) refuses writes.
    uint8_t permalockBlockWords = 1;
    std::vector<bool> permalocked;
    bool killed = false;         // a killed transponder answers nothing and leaves the inventory
    uint8_t recommissioned = 0;  // the recommissioning bits of every kill received, or-ed

    BlockMemory generic = BlockMemory::make(16, 4);  // the generic block commands' memory

    // Crypto suite: what authenticate (0xB3 0x31) answers behind its 16-bit
    // length; the response buffer that read buffer (0xB3 0x33) reads bits
    // from; the challenge and authenticate requests, in arrival order.
    Bytes authResponse;
    Bytes responseBuffer;
    std::vector<CryptoRequest> cryptoRequests;
    std::optional<EpcUntraceable> untraceable;

    // Selects received, in arrival order, and the flags they act on: SL
    // (target 4) and the inventoried flag of sessions S0 to S3 (targets 0 to
    // 3; true is B).
    std::vector<EpcSelect> selects;
    bool sl = false;
    std::array<bool, 4> inventoriedB{};

    // Memory that agrees with the default inventory record: the EPC of idd,
    // no TID in the IDD, the TID E2 80 11 05 20 00 12 34 (permalocked, as
    // tags leave the factory), 32 User words and both passwords 0.
    EpcTag() { fillBanks(idd, {0xE2, 0x80, 0x11, 0x05, 0x20, 0x00, 0x12, 0x34}, 32); }

    // A transponder with this EPC (even length) and TID; a non-empty TID
    // makes the inventory report EPC and TID (IDD type 2). User word i holds
    // 0x1000 + i.
    static EpcTag make(const Bytes& epc, const Bytes& tid, size_t userWords = 32) {
        EpcTag t;
        t.iddType = tid.empty() ? 0x00 : 0x02;
        t.pc = static_cast<uint16_t>((epc.size() / 2) << 11);
        t.idd = epc;
        t.idd.insert(t.idd.end(), tid.begin(), tid.end());
        t.fillBanks(epc, tid, userWords);
        return t;
    }

    // The UID that addresses the transponder: the TID part of the IDD for
    // IDD type 2 (from the byte the PC's length announces, less the XPC word
    // when bit 0x0200 is set), else the whole IDD.
    Bytes addressUid() const {
        if (iddType != 0x02) return idd;
        size_t words = pc >> 11;
        if ((pc & 0x0200) && words > 0) --words;
        const size_t at = words * 2;
        return at < idd.size() ? Bytes(idd.begin() + static_cast<long>(at), idd.end()) : Bytes{};
    }

    uint32_t killPassword() const { return reservedPair(0); }
    uint32_t accessPassword() const { return reservedPair(2); }
    void setKillPassword(uint32_t v) { setReservedPair(0, v); }
    void setAccessPassword(uint32_t v) { setReservedPair(2, v); }
    std::vector<uint16_t>& bank(EpcBank b) { return banks[static_cast<size_t>(b)]; }
    const std::vector<uint16_t>& bank(EpcBank b) const { return banks[static_cast<size_t>(b)]; }
    bool isPermalocked(size_t block) const { return block < permalocked.size() && permalocked[block]; }

    // How a request with this password (empty: none) finds the transponder.
    enum class Access { WrongPassword, Open, Secured };
    Access access(const Bytes& password) const {
        if (password.empty()) return accessPassword() == 0 ? Access::Secured : Access::Open;
        const uint32_t pw = accessPassword();
        const Bytes expected{static_cast<uint8_t>(pw >> 24), static_cast<uint8_t>(pw >> 16), static_cast<uint8_t>(pw >> 8),
                             static_cast<uint8_t>(pw)};
        return password == expected ? Access::Secured : Access::WrongPassword;
    }
    // The lock area a word belongs to.
    static EpcArea areaOf(EpcBank b, size_t word) {
        switch (b) {
        case EpcBank::Reserved: return word < 2 ? kKillPasswordArea : kAccessPasswordArea;
        case EpcBank::Epc: return kEpcArea;
        case EpcBank::Tid: return kTidArea;
        default: return kUserArea;
        }
    }
    bool wordReadable(EpcBank b, size_t word, bool secured) const {
        if (b != EpcBank::Reserved) return true;
        const EpcLock& l = locks[areaOf(b, word)];
        return !l.pwdLock || (!l.permaLock && secured);
    }
    bool wordWritable(EpcBank b, size_t word, bool secured) const {
        if (b == EpcBank::User && permalockBlockWords > 0 && isPermalocked(word / permalockBlockWords)) return false;
        const EpcLock& l = locks[areaOf(b, word)];
        return !l.pwdLock || (!l.permaLock && secured);
    }

    // Copies the PC (word 1 of the EPC bank) and the EPC words it announces
    // into pc and idd; the TID part of a type-2 IDD stays.
    void syncFromEpcBank() {
        const auto& e = bank(EpcBank::Epc);
        if (e.size() < 2) return;
        const Bytes tidPart = iddType == 0x02 ? addressUid() : Bytes{};
        pc = e[1];
        size_t words = pc >> 11;
        if (words > e.size() - 2) words = e.size() - 2;
        idd.clear();
        for (size_t i = 0; i < words; ++i) {
            idd.push_back(static_cast<uint8_t>(e[2 + i] >> 8));
            idd.push_back(static_cast<uint8_t>(e[2 + i]));
        }
        idd.insert(idd.end(), tidPart.begin(), tidPart.end());
    }

private:
    static std::vector<uint16_t> words(const Bytes& b) {
        std::vector<uint16_t> out;
        for (size_t i = 0; i + 1 < b.size(); i += 2) out.push_back(static_cast<uint16_t>(b[i] << 8 | b[i + 1]));
        return out;
    }
    void fillBanks(const Bytes& epc, const Bytes& tid, size_t userWords) {
        bank(EpcBank::Reserved) = {0, 0, 0, 0};
        auto& e = bank(EpcBank::Epc);
        e = {0x0000, pc};
        for (uint16_t w : words(epc)) e.push_back(w);
        bank(EpcBank::Tid) = words(tid);
        auto& u = bank(EpcBank::User);
        u.resize(userWords);
        for (size_t i = 0; i < userWords; ++i) u[i] = static_cast<uint16_t>(0x1000 + i);
        locks[kTidArea] = EpcLock{true, true};
    }
    uint32_t reservedPair(size_t at) const {
        const auto& r = bank(EpcBank::Reserved);
        if (r.size() < at + 2) return 0;
        return static_cast<uint32_t>(r[at]) << 16 | r[at + 1];
    }
    void setReservedPair(size_t at, uint32_t v) {
        auto& r = bank(EpcBank::Reserved);
        if (r.size() < at + 2) r.resize(at + 2);
        r[at] = static_cast<uint16_t>(v >> 16);
        r[at + 1] = static_cast<uint16_t>(v);
    }
};

// A MIFARE Plus card behind the reader's MIFARE Plus command 0xC2
// [C2][card command code][00][fields] (see simCmdMifarePlus.cpp). The
// reader runs the card's authentications with the keys of its own store
// (ReaderState::keys, filled by 0xA3 with the key index in the second
// header byte); keys are compared as bytes, no cipher is run.
struct MifarePlusCard {
    uint8_t securityLevel = 3;  // 1, 2 or 3
    // AES keys by key block number: sector keys from 0x4000 (A key of
    // sector s at 0x4000 + 2s, B key behind it), card keys from 0x9000
    // (0x9004 the SL1 card authentication key).
    std::map<uint16_t, Bytes> aesKeys;
    // Data blocks of 16 bytes; block i byte k holds (i * 16 + k) & 0xFF.
    std::vector<Bytes> blocks;
    // Key block of the authentication in force; unset: not authenticated.
    // A data block is open under the A or B key of its sector (blocks 0 to
    // 127 in sectors of 4, then sectors of 16).
    std::optional<uint16_t> authenticatedKey;
    // The card's transfer buffer: the value of the last increment,
    // decrement or restore, and the address byte of its source block.
    std::optional<std::pair<uint32_t, uint8_t>> transferBuffer;
    unsigned authentications = 0;  // first, following, SL1 and SL2 authentications that passed

    // Error source of every refusal: [C2][97][source][code (16 bits)].
    uint8_t errorSource = 0x01;
    // Knobs, by card command code: the answer behind 0xC2 (status and data)
    // in place of doing the command; every answer cut to this many bytes
    // (command byte included), the command still taking effect.
    std::map<uint8_t, Bytes> scripted;
    std::map<uint8_t, size_t> cutAnswers;

    MifarePlusCard() {
        blocks.resize(256);
        for (size_t i = 0; i < blocks.size(); ++i)
            for (size_t k = 0; k < 16; ++k) blocks[i].push_back(static_cast<uint8_t>((i * 16 + k) & 0xFF));
    }
    static size_t sectorOf(size_t block) { return block < 128 ? block / 4 : 32 + (block - 128) / 16; }
    // The 16 bytes of a value block in NXP's layout: the value, its
    // inverse, the value (each least significant byte first), then the
    // address byte, its inverse, the address byte and its inverse.
    static Bytes valueBlock(uint32_t value, uint8_t address) { return MifareClassicMemory::valueBlock(value, address); }
};

// The field and the settings a test changes.
struct TransponderField {
    std::vector<Iso15693Tag> iso15693;
    std::optional<Iso14443ACard> iso14443a;
    std::optional<EpcTag> epc;
    // Reported after the ISO 14443-A card, before the EPC transponder.
    std::optional<Iso14443BCard> iso14443b;
    std::optional<AskCtxCard> askCtx;
    // Reported after the ASK CTx card.
    std::optional<InnovatronCard> innovatron;
    // The card activated at ISO 14443-4 level, answering 0xB2 0xBE and
    // 0xB2 0x2B (not part of an inventory).
    std::optional<Iso14443_4Card> iso14443_4;
    // The MIFARE Plus card answering 0xC2 (not part of an inventory).
    std::optional<MifarePlusCard> mifarePlus;
    // The MIFARE DESFire card answering 0xC1 and 0xC3, and the native
    // frames of the ISO 14443-4 card when that is set too (simDesfire.h).
    std::optional<DesfireCard> desfire;

    // Nothing answers: every inventory, select and transponder command gets
    // status 0x01, whatever the lists above hold.
    bool empty = false;
    // Data sets per inventory answer, 1 to 255: an inventory with more sets
    // answers 0x94 with the first page, and requests with mode bit 0x80 fetch
    // the next pages; the last page answers 0x00.
    uint8_t pageSize = 255;
    // Every inventory page answers 0x94, the field's data sets repeating
    // without end (a host must bound its continuations).
    bool endlessMoreData = false;
    // Scripted answers by the byte after 0xB0 (0x01 inventory, 0x25 select,
    // 0x23 and 0x24 block read and write or an ISO 15693 command code): the
    // status and data answered behind 0xB0 instead of doing the command,
    // until erased. See scriptStatus and scriptIsoError.
    std::map<uint8_t, Bytes> scripted;
    // The same for the EPC family, by the sub-command after 0xB3 (0x0A
    // select, 0x18 kill, 0x22 lock, 0x25 and 0x26 permalock, 0x30 to 0x33
    // crypto suite). See scriptEpcStatus and scriptEpcIsoError.
    std::map<uint8_t, Bytes> scriptedEpc;
    // Short answers, by answerKey(command, code): the answer, scripted or
    // done, is cut to this many bytes (command and status byte included);
    // the command itself still takes effect.
    std::map<uint16_t, size_t> cutAnswers;
    // By answerKey(command, code): this many requests of the key are
    // answered normally before its scripted answer or cut applies, so that
    // e.g. the third request of a write fails.
    std::map<uint16_t, unsigned> scriptAfter;
    // Block records per answer of a block read (0xB0 0x23, generic and bank
    // form): a read of more answers 0x94 with the first ones, and requests
    // with address-mode bit 0x80 (otherwise the same bytes) fetch the next;
    // the last part answers 0x00. 0: all in one answer (an answer never
    // carries more than 255).
    uint8_t blocksPerAnswer = 0;
    // Requests refused for being longer than the receive buffer
    // (ReaderState::rxBufferSize less 8); see simCommands.h.
    unsigned oversizeRequests = 0;
    // The answer to every 0xBF transparent request behind the command byte:
    // status, then the raw transponder answer. Nothing scripted: 0x01.
    std::optional<Bytes> transparentAnswer;

    // Continuation state of the last inventory: the data sets not sent yet.
    std::vector<Bytes> pendingDataSets;
    // Continuation state of the last block read: its request with bit 0x80
    // of the address-mode byte cleared, and the block records already sent.
    std::optional<std::pair<Bytes, size_t>> pendingRead;
    unsigned inventories = 0;  // inventory requests answered, continuations included

    void scriptStatus(uint8_t code, uint8_t status, const Bytes& data = {}) {
        Bytes answer{status};
        answer.insert(answer.end(), data.begin(), data.end());
        scripted[code] = answer;
    }
    // Status 0x95 with the ISO error byte and its error data (for writes and
    // locks: the block address, one byte or two big-endian).
    void scriptIsoError(uint8_t code, uint8_t isoError, const Bytes& errorData = {}) {
        Bytes data{isoError};
        data.insert(data.end(), errorData.begin(), errorData.end());
        scriptStatus(code, 0x95, data);
    }
    void scriptEpcStatus(uint8_t sub, uint8_t status, const Bytes& data = {}) {
        Bytes answer{status};
        answer.insert(answer.end(), data.begin(), data.end());
        scriptedEpc[sub] = answer;
    }
    void scriptEpcIsoError(uint8_t sub, uint8_t isoError, const Bytes& errorData = {}) {
        Bytes data{isoError};
        data.insert(data.end(), errorData.begin(), errorData.end());
        scriptEpcStatus(sub, 0x95, data);
    }
    static uint16_t answerKey(uint8_t command, uint8_t code) { return static_cast<uint16_t>(command << 8 | code); }
    void cutAnswer(uint8_t command, uint8_t code, size_t length) { cutAnswers[answerKey(command, code)] = length; }
    // Counts one request of the key: true when its scripted answer or cut
    // applies to it (see scriptAfter).
    bool scriptDue(uint16_t key) {
        const auto it = scriptAfter.find(key);
        if (it == scriptAfter.end() || it->second == 0) return true;
        --it->second;
        return false;
    }
    // The answer cut as cutAnswers asks for the key.
    Bytes cut(uint16_t key, Bytes answer) const {
        const auto it = cutAnswers.find(key);
        if (it != cutAnswers.end() && answer.size() > it->second) answer.resize(it->second);
        return answer;
    }
    // The field switched off (RF reset 0x69, RF output 0x6A 0x00): the
    // ICODE chips and the MIFARE Classic card lose what they hold only while
    // powered.
    void fieldReset() {
        for (auto& t : iso15693)
            if (t.icode) t.icode->fieldReset();
        if (iso14443a) iso14443a->classic.endSession();
    }
    // The EPC transponder when it is in the field and answers, or null.
    EpcTag* liveEpc() { return (!empty && epc && !epc->killed) ? &*epc : nullptr; }

    // The ISO 15693 transponder with this UID, or null.
    Iso15693Tag* find(const Bytes& uid) {
        for (auto& t : iso15693)
            if (t.uid == uid && !t.killed) return &t;
        return nullptr;
    }
};

}  // namespace sim

#endif
