#include "zkProtocol.h"

#include <cstring>
#include <initializer_list>

ZkHexLookup::ZkHexLookup() {
    std::memset(charToNibble, 0xFF, sizeof(charToNibble));
    for (int i = 0; i < 10; ++i) charToNibble['0' + i] = static_cast<unsigned char>(i);
    for (int i = 0; i < 6; ++i) {
        charToNibble['A' + i] = static_cast<unsigned char>(10 + i);
        charToNibble['a' + i] = static_cast<unsigned char>(10 + i);
    }
    std::memcpy(nibbleToChar, "0123456789ABCDEF", 16);
}

const ZkHexLookup g_hexLookup;

namespace {

constexpr uint16_t crcEntry(unsigned int i) {
    uint16_t reg = static_cast<uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit) reg = (reg & 1) ? static_cast<uint16_t>((reg >> 1) ^ 0x8408) : static_cast<uint16_t>(reg >> 1);
    return reg;
}



// Payload position by generation 0..3; any other generation has its payload at 0.
constexpr unsigned int kPayloadOffset[4] = {2, 0, 4, 6};

// Commands whose payload carries key or password bytes. Each row masks from
// its first secret byte to the end of the payload: from `first` when its
// condition holds (no condition: always), or, for a row with a locator, from
// the offset the locator finds (0: nothing secret). Add a row here for every
// further command that carries secrets.
struct SecretRow {
    unsigned char command;
    unsigned int first;
    bool (*condition)(const unsigned char* payload, unsigned int length);
    unsigned int (*locate)(const unsigned char* payload, unsigned int length);
};

bool isoCommandCarriesKey(const unsigned char* p, unsigned int n) {
    return (n > 1 && p[1] == 0xB0) || (n > 2 && (p[2] & 0x08) != 0);
}

// A transparent ISO 14443 frame (0xBD 0x03) whose chip command at index 10
// is a password access (0xB1) or a password change (0xB2).
bool transparentFrameCarriesPassword(const unsigned char* p, unsigned int n) {
    return n > 11 && p[1] == 0x03 && (p[10] == 0xB1 || p[10] == 0xB2);
}

// ISO 15693 custom commands (0xB1) of NXP (IC manufacturer code 0x04) that
// carry a password: from the mode byte on, as the mode byte, the UID and the
// password identifier sit in front of the password.
bool icodeSetPassword(const unsigned char* p, unsigned int n) { return n > 3 && p[1] == 0x04 && p[2] == 0xB3; }
bool icodeWritePassword(const unsigned char* p, unsigned int n) { return n > 3 && p[1] == 0x04 && p[2] == 0xB4; }

// DESFire commands that the reader secures: a key change with the reader's
// keys (0xC1 0xC4: old and new key from index 10; 0xC3 0xC4 in the flexible
// form 0x00: from index 5; its SAM form names SAM keys and carries none),
// and a set-configuration of 0xC3 with option 1, which carries the card's
// default key behind the option byte (index 4 flexible, 6 in the SAM form
// with slot and timeout).
bool desfireReaderKeyChange(const unsigned char* p, unsigned int n) { return n > 1 && p[1] == 0xC4; }
bool desfireFlexKeyChange(const unsigned char* p, unsigned int n) { return n > 2 && p[1] == 0xC4 && p[2] == 0x00; }
bool desfireFlexDefaultKey(const unsigned char* p, unsigned int n) {
    return n > 4 && p[1] == 0x5C && p[2] == 0x00 && p[4] == 0x01;
}
bool desfireSamDefaultKey(const unsigned char* p, unsigned int n) {
    return n > 6 && p[1] == 0x5C && p[2] == 0x01 && p[6] == 0x01;
}

// ISO 15693 custom commands (0xB1) of other makers that carry a password or
// kill code: EM Microelectronic (0x16) login and EAS toggle in their last four
// bytes; Texas Instruments (0x07) kill and password write, and
// STMicroelectronics (0x02) kill, password write and password presentation,
// from the mode byte on.
bool customCommandOf(const unsigned char* p, unsigned int n, unsigned char maker,
                     std::initializer_list<unsigned char> codes) {
    if (n < 4 || p[1] != maker) return false;
    for (unsigned char c : codes)
        if (p[2] == c) return true;
    return false;
}
unsigned int locateEmPassword(const unsigned char* p, unsigned int n) {
    return customCommandOf(p, n, 0x16, {0xE4, 0xA0}) && n >= 8 ? n - 4 : 0;
}
bool tiPassword(const unsigned char* p, unsigned int n) { return customCommandOf(p, n, 0x07, {0xA4, 0xA5}); }
bool stmPassword(const unsigned char* p, unsigned int n) { return customCommandOf(p, n, 0x02, {0xA6, 0xB1, 0xB3}); }

// A raw ISO 15693 frame of the transparent command (0xBF) of every custom
// command that is masked in its 0xB1 form: the password and kill commands of
// NXP (0x04: B3 B4), EM Microelectronic (0x16: E4 A0), Texas Instruments
// (0x07: A4 A5) and STMicroelectronics (0x02: A6 B1 B3). The frame is
// [flags][command code][maker code][UID when addressed][fields] behind the
// header, 8 bytes for the modes 3 to 5, else 6; it is secret from the byte
// behind the maker code on.
unsigned int locateRawPassword(const unsigned char* p, unsigned int n) {
    struct Maker {
        unsigned char code;
        unsigned char commands[3];
    };
    static constexpr Maker kMakers[] = {
        {0x04, {0xB3, 0xB4, 0xB4}},
        {0x16, {0xE4, 0xA0, 0xA0}},
        {0x07, {0xA4, 0xA5, 0xA5}},
        {0x02, {0xA6, 0xB1, 0xB3}},
    };
    if (n < 2) return 0;
    const unsigned int mode = p[1] & 0x0F;
    const unsigned int frame = mode >= 3 && mode <= 5 ? 8 : 6;
    if (n < frame + 4) return 0;
    const unsigned char command = p[frame + 1];
    for (const Maker& m : kMakers) {
        if (p[frame + 2] != m.code) continue;
        for (unsigned char c : m.commands)
            if (c == command) return frame + 3;
    }
    return 0;
}

// MIFARE Plus key blocks, as NXP's MIFARE Plus data sheet places them: the
// AES sector keys from 0x4000, the card's master, configuration, level
// switch and SL1 keys from 0x9000, and the virtual-card and proximity-check
// keys from 0xA000.
bool isMifarePlusKeyBlock(unsigned int block) {
    return (block >= 0x4000 && block <= 0x40FF) || (block >= 0x9000 && block <= 0x90FF) ||
           (block >= 0xA000 && block <= 0xA0FF);
}

// True when one of count blocks from first is a key block.
bool touchesMifarePlusKeyBlock(unsigned int first, unsigned int count) {
    for (unsigned int b = first; b < first + count; ++b)
        if (isMifarePlusKeyBlock(b)) return true;
    return false;
}

// The reader's MIFARE Plus command 0xC2 with an SL3 write into a key block,
// [C2][A0..A3][00][first block (2 bytes, least significant first)][count]
// [data]: secret from the data on.
bool mifarePlusKeyBlockWrite(const unsigned char* p, unsigned int n) {
    if (n < 7 || p[1] < 0xA0 || p[1] > 0xA3 || p[2] != 0x00) return false;
    return touchesMifarePlusKeyBlock(p[3] | (static_cast<unsigned int>(p[4]) << 8), p[5] != 0 ? p[5] : 1u);
}

// The same write as the card's own frame, [A0..A3][first block (2 bytes,
// least significant first)][16 bytes a block][MAC], or the personalisation
// write WritePerso, [A8][block (2 bytes)][16 bytes], at p[at]: the offset of
// its data when it touches a key block, else 0.
unsigned int nativeMifarePlusKeyWrite(const unsigned char* p, unsigned int n, unsigned int at) {
    constexpr unsigned char kWritePerso = 0xA8;
    if (at + 3 >= n || ((p[at] < 0xA0 || p[at] > 0xA3) && p[at] != kWritePerso)) return 0;
    const unsigned int blocks = 1 + (n - at - 3) / 16;
    return touchesMifarePlusKeyBlock(p[at + 1] | (static_cast<unsigned int>(p[at + 2]) << 8), blocks) ? at + 3 : 0;
}

// Instructions of ISO/IEC 7816-4 whose command data are reference data
// (PINs, passwords) or keys: VERIFY, CHANGE REFERENCE DATA, DISABLE and
// ENABLE VERIFICATION REQUIREMENT, RESET RETRY COUNTER (each in its even
// and odd form), and PUT KEY of GlobalPlatform.
bool isSecretInstruction(unsigned char ins) {
    switch (ins) {
    case 0x20: case 0x21: case 0x24: case 0x25: case 0x26: case 0x27:
    case 0x28: case 0x29: case 0x2C: case 0x2D: case 0xD8:
        return true;
    default:
        return false;
    }
}

// Offset of the key in a native DESFire frame whose command code stands at
// `code` and whose parameters begin at `params`: the default key behind
// option 1 of SetConfiguration (5C), the cryptogram of ChangeKey (C4,
// behind the key number) and of ChangeKeyEV2 (C6, behind the key set and
// key number); 0 for every other frame.
unsigned int nativeDesfireKey(const unsigned char* p, unsigned int n, unsigned int code, unsigned int params) {
    if (code >= n) return 0;
    switch (p[code]) {
    case 0x5C: return params + 1 < n && p[params] == 0x01 ? params + 1 : 0;
    case 0xC4: return params + 1 < n ? params + 1 : 0;
    case 0xC6: return params + 2 < n ? params + 2 : 0;
    default: return 0;
    }
}

// A block of an ISO 14443-4 (T=CL) exchange, [B2][BE][flags][CID][NAD][data]
// (CID with flag 0x02, NAD with 0x04). The first block of an APDU (flag
// 0x80) is secret from
// - the key of a native DESFire frame (nativeDesfireKey), also in its ISO
//   wrapping [90][code][00][00][Lc][parameters];
// - the data behind a MIFARE Plus write into a key block;
// - the byte behind P3 of an ISO 7816 APDU with a PIN or key instruction.
// A later block of a chained APDU (flag 0x01 without 0x80) carries only the
// rest of the APDU's data, which a block alone cannot place: it is secret
// from its first data byte.
unsigned int locateTclSecret(const unsigned char* p, unsigned int n) {
    constexpr unsigned char kFirst = 0x80, kApdu = 0x01, kCid = 0x02, kNad = 0x04, kPing = 0x08;
    if (n < 4 || p[1] != 0xBE) return 0;
    const unsigned char flags = p[2];
    if ((flags & kApdu) == 0 || (flags & kPing) != 0) return 0;
    const unsigned int d = 3 + ((flags & kCid) != 0 ? 1u : 0u) + ((flags & kNad) != 0 ? 1u : 0u);
    if (d >= n) return 0;
    if ((flags & kFirst) == 0) return d;
    const unsigned int at = ZkProt::apduSecretOffset(p + d, n - d);
    return at != 0 ? d + at : 0;
}

// Transponder commands [command][sub-command][address mode][UID part]...:
// the offset behind the address-mode byte and the UID of an addressed
// request (8 bytes, or a length byte and that many), 0 when the payload
// ends before.
constexpr unsigned char kModeAddressBits = 0x07;
constexpr unsigned char kModeAddressed = 0x01;
constexpr unsigned char kModeUidLength = 0x10;
constexpr unsigned char kModeOptionByte = 0x20;  // bank or option byte follows
constexpr unsigned char kPasswordFollows = 0x80;  // bit of the bank or option byte
constexpr unsigned char kBankReserved = 0x00;

unsigned int behindAddress(const unsigned char* p, unsigned int n) {
    if (n < 3) return 0;
    unsigned int at = 3;
    if ((p[2] & kModeAddressBits) == kModeAddressed) {
        if ((p[2] & kModeUidLength) != 0) {
            if (n <= at) return 0;
            at += 1u + p[at];
        } else {
            at += 8;
        }
    }
    return at < n ? at : 0;
}

// EPC bank reads and writes (0xB0 0x23, 0xB0 0x24 with mode bit 0x20): from
// the access password behind the bank byte; a write to the Reserved bank
// carries passwords as its data, so without an access password it is secret
// from its first data byte (behind the 16-bit address, count and word size).
unsigned int locateEpcBankSecret(const unsigned char* p, unsigned int n) {
    if (n < 3 || (p[1] != 0x23 && p[1] != 0x24) || (p[2] & kModeOptionByte) == 0) return 0;
    const unsigned int bank = behindAddress(p, n);
    if (bank == 0) return 0;
    if ((p[bank] & kPasswordFollows) != 0) return bank + 2 < n ? bank + 2 : 0;
    if (p[1] == 0x24 && (p[bank] & 0x7F) == kBankReserved) return bank + 5 < n ? bank + 5 : 0;
    return 0;
}

// The EPC command family (0xB3): lock (0x22) from the access password behind
// the transponder type, length and three lock bytes; kill (0x18) from the
// kill password; every other member from the password behind an option byte
// with bit 0x80.
unsigned int locateEpcFamilySecret(const unsigned char* p, unsigned int n) {
    if (n < 3) return 0;
    const unsigned int at = behindAddress(p, n);
    if (at == 0) return 0;
    if (p[1] == 0x22) return at + 6 < n ? at + 6 : 0;
    if (p[1] == 0x18) return at + 1 < n ? at + 1 : 0;
    if ((p[2] & kModeOptionByte) != 0 && (p[at] & kPasswordFollows) != 0) return at + 2 < n ? at + 2 : 0;
    return 0;
}

// APDU blocks of the smart-card slots (0xC0 with 0xBF behind slot and
// timeout): a VERIFY PIN or a key load carries its secret in the command
// data. A command's first block is secret from the byte behind P3 (index 10,
// 11 behind a node address, mode bit 0x04); a later block (mode bit 0x80)
// holds nothing but data from index 5 on.
unsigned int locateSmartCardSecret(const unsigned char* p, unsigned int n) {
    if (n < 5 || p[3] != 0xBF) return 0;
    unsigned int at = 10;
    if ((p[4] & 0x80) != 0)
        at = 5;
    else if ((p[4] & 0x04) != 0)
        at = 11;
    return at < n ? at : 0;
}

constexpr SecretRow kSecretRows[] = {
    // Configuration pages hold passwords and keys: their bytes in requests
    // and answers alike.
    {0x80, 2, nullptr, nullptr},  // page read (the answer's page bytes)
    {0x81, 2, nullptr, nullptr},  // page write
    {0x8A, 6, nullptr, nullptr},  // extended page read (the answer's page bytes)
    {0x8B, 8, nullptr, nullptr},  // extended page write
    {0xA0, 1, nullptr, nullptr},  // reader login with a number
    {0xA1, 2, nullptr, nullptr},  // reader login with texts
    {0xA2, 3, nullptr, nullptr},  // MIFARE Classic key into the reader
    {0xA3, 5, nullptr, nullptr},  // transponder authentication key into the reader
    {0xA4, 3, nullptr, nullptr},  // reader password set-up
    {0xAD, 4, nullptr, nullptr},  // AES or EPC transponder authentication key
    {0xB0, 0, nullptr, locateEpcBankSecret},    // EPC bank read or write with passwords
    {0xB1, 3, icodeSetPassword, nullptr},       // ICODE password presented
    {0xB1, 3, icodeWritePassword, nullptr},     // ICODE password changed
    {0xB1, 0, nullptr, locateEmPassword},       // EM4034 login and EAS toggle
    {0xB1, 3, tiPassword, nullptr},             // Tag-it HF-I Pro kill and password write
    {0xB1, 3, stmPassword, nullptr},            // ST kill, password write and presentation
    {0xB2, 5, isoCommandCarriesKey, nullptr},  // ISO 14443 command with a key
    {0xB2, 0, nullptr, locateTclSecret},       // key or PIN in a T=CL block
    {0xB3, 0, nullptr, locateEpcFamilySecret},  // EPC command with a password
    {0xBD, 11, transparentFrameCarriesPassword, nullptr},  // chip password in a transparent frame
    {0xBF, 0, nullptr, locateRawPassword},      // password in a raw ISO 15693 frame
    {0xC0, 0, nullptr, locateSmartCardSecret},  // PIN or key in a smart-card APDU block
    {0xC1, 10, desfireReaderKeyChange, nullptr},  // DESFire key change, reader keys
    {0xC3, 5, desfireFlexKeyChange, nullptr},     // DESFire key change, flexible form
    {0xC3, 5, desfireFlexDefaultKey, nullptr},    // DESFire default key, flexible form
    {0xC3, 7, desfireSamDefaultKey, nullptr},     // DESFire default key, SAM form
    {0xC2, 6, mifarePlusKeyBlockWrite, nullptr},  // MIFARE Plus write into a key block
};

bool isHexSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Shared hex parser of stringToProtocol and stringToPayload.
bool parseHex(const std::string& text, unsigned char* buffer, unsigned int room, bool skipBars,
              unsigned int& written) {
    unsigned char* cursor = buffer;
    size_t pos = 0;
    const size_t n = text.size();
    written = 0;
    while (true) {
        if (static_cast<unsigned int>(cursor - buffer) >= room) break;
        while (pos < n && (isHexSpace(text[pos]) || (skipBars && text[pos] == '|'))) ++pos;
        if (pos >= n) break;
        if (pos + 1 >= n) return false;
        if (!ZkProt::appendHexByteToBuffer(text[pos], text[pos + 1], &cursor)) return false;
        pos += 2;
        if (pos >= n) break;
    }
    written = static_cast<unsigned int>(cursor - buffer);
    return true;
}

}  // namespace

constexpr ZkCrc16Table::ZkCrc16Table() : v(), slice() {
    for (unsigned int i = 0; i < 256; ++i) v[i] = crcEntry(i);
    for (unsigned int i = 0; i < 256; ++i) slice[0][i] = v[i];
    for (unsigned int k = 1; k < 8; ++k)
        for (unsigned int i = 0; i < 256; ++i)
            slice[k][i] = static_cast<uint16_t>((slice[k - 1][i] >> 8) ^ v[slice[k - 1][i] & 0xFF]);
}

constexpr ZkCrc16Table g_crc16Table;

// ---------------------------------------------------------------- ZkProt

namespace {

struct StatusRow {
    unsigned char status;
    const char* text;
};

constexpr StatusRow kStatusTexts[] = {
    {0x00, "Ok"},
    {0x01, "No transponder in reader field"},
    {0x02, "False transponder data"},
    {0x03, "Transponder write error"},
    {0x04, "Transponder address error"},
    {0x05, "Wrong transponder type"},
    {0x06, "Transponder read error"},
    {0x07, "Select error"},
    {0x08, "Authent error"},
    {0x09, "Invalid address"},
    {0x0A, "Transponder changed"},
    {0x0B, "RF collision"},
    {0x0C, "RF weak collision"},
    {0x0E, "General error"},
    {0x0F, "Reader is busy"},
    {0x10, "EEPROM Error"},
    {0x11, "Parameter range error"},
    {0x13, "Login request"},
    {0x14, "Login error"},
    {0x15, "Read protection"},
    {0x16, "Write protection"},
    {0x18, "Wrong firmware"},
    {0x19, "Crypto processing error"},
    {0x20, "External device communication error"},
    {0x31, "No SAM detected"},
    {0x32, "Requested SAM is not activated"},
    {0x33, "SAM is already activated"},
    {0x34, "Requested protocol is not supported by the SAM"},
    {0x35, "SAM communication error"},
    {0x36, "SAM Timeout"},
    {0x80, "Unknown Command"},
    {0x81, "Protocol length error"},
    {0x82, "Command not available"},
    {0x83, "RF communication error"},
    {0x84, "RF warning"},
    {0x85, "Synchronization error"},
    {0x86, "Unsupported command option"},
    {0x90, "Data table overrun"},
    {0x92, "No valid data"},
    {0x93, "Data table overflow"},
    {0x94, "More data"},
    {0x95, "Iso error"},
    {0x96, "Iso14443 error"},
    {0x97, "Crypto processing error in RF communication"},
    {0xF1, "Hardware warning"},
    {0xF2, "Initialization warning"},
    {0xF8, "Internal process cancelled"},
};

}  // namespace

const char* ZkProt::statusText(unsigned char status) {
    for (const StatusRow& row : kStatusTexts)
        if (row.status == status) return row.text;
    return nullptr;
}

ZkProt::ZkProt() : m_length(0) { m_protocol[0] = 0; }

ZkProt::~ZkProt() { explicit_bzero(m_protocol, sizeof(m_protocol)); }

bool ZkProt::setPayload(const unsigned char* payload, unsigned int n, unsigned char generation,
                        unsigned char direction, unsigned char busAddr) {
    m_length = 0;
    m_protocol[0] = 0;
    if (n == 0 || payload == nullptr) return false;
    unsigned int pos = 0;
    // The limits compare n itself so that lengths near 2^32 cannot wrap.
    switch (generation) {
    case kGenStandard:
        if (n > kMaxPayloadStd) return false;
        m_protocol[0] = static_cast<unsigned char>(n + 4);
        m_protocol[1] = busAddr;
        pos = 2;
        break;
    case kGenAdvanced:
        if (n > kMaxPayloadAdv) return false;
        m_protocol[0] = 0x02;
        m_protocol[1] = static_cast<unsigned char>((n + 6) >> 8);
        m_protocol[2] = static_cast<unsigned char>(n + 6);
        m_protocol[3] = busAddr;
        pos = 4;
        break;
    case kGenEnhanced:
        if (n > kMaxPayloadEnh) return false;
        m_protocol[0] = 0x03;
        m_protocol[1] = static_cast<unsigned char>((n + 8) >> 8);
        m_protocol[2] = static_cast<unsigned char>(n + 8);
        m_protocol[3] = 0x00;
        m_protocol[4] = direction;
        m_protocol[5] = busAddr;
        pos = 6;
        break;
    default:
        m_protocol[0] = 0;
        return false;
    }
    std::memcpy(m_protocol + pos, payload, n);
    pos += n;
    const uint16_t crc = crc16CheckSum(m_protocol, pos, false);
    m_protocol[pos++] = static_cast<unsigned char>(crc & 0xFF);
    m_protocol[pos++] = static_cast<unsigned char>(crc >> 8);
    m_length = pos;
    return true;
}

const unsigned char* ZkProt::protocol(unsigned int& length) const {
    length = m_length;
    return m_protocol;
}

unsigned char ZkProt::generation() const {
    return m_protocol[0] < 5 ? m_protocol[0] : kGenStandard;
}

unsigned int ZkProt::payloadOffset() const {
    const unsigned char g = generation();
    return g < 4 ? kPayloadOffset[g] : 0;
}

const unsigned char* ZkProt::payload(unsigned int& length) const {
    const unsigned int offset = payloadOffset();
    length = m_length >= offset + 2 ? m_length - 2 - offset : 0;
    return m_protocol + offset;
}

void ZkProt::wipeSecretPayload(const ZkSecretMarks* marks) {
    unsigned int length = 0;
    const unsigned int offset = payloadOffset();
    payload(length);
    unsigned int first = 0;
    // From the first secret byte to the end of the frame's room: the CRC
    // behind the payload would give 16 bits of the secret away.
    // explicit_bzero: a write the compiler may not remove although the bytes
    // are not read again.
    if (firstSecret(m_protocol + offset, length, marks, first))
        explicit_bzero(m_protocol + offset + first, kMaxFrameSize - offset - first);
}

void ZkProt::wipe() {
    const uint32_t length = m_length < kMaxFrameSize ? m_length : kMaxFrameSize;
    if (length > 0) explicit_bzero(m_protocol, length);
    m_length = 0;
    m_protocol[0] = 0;
    m_loggedMarks.clear();
}

unsigned char ZkProt::directionOfProtocol() const {
    return generation() == kGenEnhanced ? m_protocol[4] : 0;
}

unsigned char ZkProt::busAddrOfProtocol() const {
    switch (generation()) {
    case kGenAdvanced: return m_protocol[3];
    case kGenEnhanced: return m_protocol[5];
    default: return m_protocol[1];
    }
}

unsigned char ZkProt::commandOfProtocol() const { return m_protocol[payloadOffset()]; }

unsigned char ZkProt::statusOfProtocol() const { return m_protocol[payloadOffset() + 1]; }

unsigned int ZkProt::lengthOfProtocol() const {
    if (generation() == kGenStandard) return m_protocol[0];
    return (static_cast<unsigned int>(m_protocol[1]) << 8) | m_protocol[2];
}

uint16_t ZkProt::crcOfProtocol() const {
    const unsigned int len = lengthOfProtocol();
    if (len > kMaxFrameSize || len < 2) return 0;
    return static_cast<uint16_t>((m_protocol[len - 2] << 8) | m_protocol[len - 1]);
}

bool ZkProt::isValidProtocol() const {
    if (m_length == 0 || m_protocol[0] == 0) return false;
    const unsigned int len = lengthOfProtocol();
    if (len > kMaxFrameSize) return false;
    if (m_length != len || m_length < 2) return false;
    const uint16_t crc = crc16CheckSum(m_protocol, m_length - 2, false);
    return m_protocol[m_length - 2] == (crc & 0xFF) && m_protocol[m_length - 1] == (crc >> 8);
}

void ZkProt::copyBusAddrToEndOfPayload() {
    const unsigned int len = m_length;
    if (len < 2 || len >= kMaxFrameSize) return;
    m_protocol[len - 2] = busAddrOfProtocol();
    m_protocol[len - 1] = 0;
    m_protocol[len] = 0;
    m_length = len + 1;
}

bool ZkProt::stringToProtocol(const std::string& text) {
    m_length = 0;
    m_protocol[0] = 0;
    unsigned int written = 0;
    if (!parseHex(text, m_protocol, kMaxFrameSize, true, written)) {
        m_protocol[0] = 0;
        return false;
    }
    m_length = written;
    return true;
}

namespace {

// Which payload bytes are shown as "##": the range the byte table finds in
// the payload, and the bytes marks names.
class Masking {
public:
    Masking(const unsigned char* payload, unsigned int length, const ZkSecretMarks* marks)
        : m_marks(marks != nullptr && !marks->empty() ? marks : nullptr),
          m_table(ZkProt::getPayloadSecurityInfo(payload, length, m_first, m_last)) {}
    bool any() const { return m_table || m_marks != nullptr; }
    bool at(unsigned int index) const {
        return (m_table && index >= m_first && index <= m_last) || (m_marks != nullptr && m_marks->covers(index));
    }

private:
    const ZkSecretMarks* m_marks;
    unsigned int m_first = 0;
    unsigned int m_last = 0;
    bool m_table;
};

// Payload bytes as hex, separator before each (none for '\0'), masked bytes
// as "##".
void appendPayloadText(const unsigned char* payload, unsigned int length, const ZkSecretMarks* marks,
                       char separator, std::string& out) {
    const Masking mask(payload, length, marks);
    out.reserve(out.size() + static_cast<size_t>(length) * (separator != '\0' ? 3 : 2));
    for (unsigned int i = 0; i < length; ++i) {
        if (separator != '\0') out.push_back(separator);
        if (mask.at(i))
            out.append("##");
        else
            ZkProt::appendByteToHexString(payload[i], out);
    }
}

}  // namespace

std::string ZkProt::protocolToString(const ZkSecretMarks* marks) const {
    std::string out;
    if (m_length == 0) return out;
    const unsigned int offset = payloadOffset();
    unsigned int plen = 0;
    const unsigned char* pl = payload(plen);
    const Masking mask(pl, plen, marks);
    bool masked = false;
    const unsigned int crcPos = m_length >= 2 ? m_length - 2 : m_length;
    out.reserve(static_cast<size_t>(m_length) * 3);
    for (unsigned int i = 0; i < m_length; ++i) {
        out.push_back((i == offset || i == crcPos) ? '|' : ' ');
        const bool secret = i >= offset && i < crcPos && mask.at(i - offset);
        masked = masked || secret;
        // The CRC of a masked frame is masked too: with the rest of the frame
        // in clear it would give away 16 bits of the secret.
        if (secret || (i >= crcPos && masked))
            out.append("##");
        else
            appendByteToHexString(m_protocol[i], out);
    }
    return out;
}

std::string ZkProt::payloadToString(const ZkSecretMarks* marks) const {
    unsigned int plen = 0;
    const unsigned char* pl = payload(plen);
    std::string out;
    appendPayloadText(pl, plen, marks, ' ', out);
    return out;
}

std::string ZkProt::generationToString(unsigned char generation) {
    switch (generation) {
    case kGenStandard: return "Std";
    case kGenAdvanced: return "Adv";
    case kGenEnhanced: return "Enh";
    default: return std::string();
    }
}

std::string ZkProt::directionToString(unsigned char direction) {
    if (direction & 0x01) return "Req";
    if (direction & 0x02) return "Rsp";
    return std::string();
}

uint16_t ZkProt::crc16CheckSum(const unsigned char* bytes, unsigned int count, bool exchange) {
    uint16_t reg = 0xFFFF;
    unsigned int i = 0;
    // Eight bytes a step: the register takes in the first two, and each byte
    // goes through the table of the number of bytes that follow it.
    const auto& t = g_crc16Table.slice;
    for (; i + 8 <= count; i += 8) {
        const unsigned char* b = bytes + i;
        const uint16_t x = static_cast<uint16_t>(reg ^ (b[0] | (b[1] << 8)));
        reg = static_cast<uint16_t>(t[7][x & 0xFF] ^ t[6][x >> 8] ^ t[5][b[2]] ^ t[4][b[3]] ^ t[3][b[4]] ^
                                    t[2][b[5]] ^ t[1][b[6]] ^ t[0][b[7]]);
    }
    for (; i < count; ++i)
        reg = static_cast<uint16_t>((reg >> 8) ^ g_crc16Table.v[(reg ^ bytes[i]) & 0xFF]);
    if (exchange) reg = static_cast<uint16_t>((reg << 8) | (reg >> 8));
    return reg;
}

uint32_t ZkProt::value16(const unsigned char** c) {
    const unsigned char* p = *c;
    *c += 2;
    return (static_cast<uint32_t>(p[0]) << 8) | p[1];
}

uint32_t ZkProt::value24(const unsigned char** c) {
    const unsigned char* p = *c;
    *c += 3;
    return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
}

uint32_t ZkProt::value32(const unsigned char** c) {
    const unsigned char* p = *c;
    *c += 4;
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

uint32_t ZkProt::value16le(const unsigned char** c) {
    const unsigned char* p = *c;
    *c += 2;
    return (static_cast<uint32_t>(p[1]) << 8) | p[0];
}

uint32_t ZkProt::value24le(const unsigned char** c) {
    const unsigned char* p = *c;
    *c += 3;
    return (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
}

uint32_t ZkProt::value32le(const unsigned char** c) {
    const unsigned char* p = *c;
    *c += 4;
    return (static_cast<uint32_t>(p[3]) << 24) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[1]) << 8) | p[0];
}

void ZkProt::setValue16(uint32_t v, unsigned char** c) {
    unsigned char* p = *c;
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
    *c += 2;
}

void ZkProt::setValue24(uint32_t v, unsigned char** c) {
    unsigned char* p = *c;
    p[0] = static_cast<unsigned char>(v >> 16);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v);
    *c += 3;
}

void ZkProt::setValue32(uint32_t v, unsigned char** c) {
    unsigned char* p = *c;
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
    *c += 4;
}

void ZkProt::setValue16le(uint32_t v, unsigned char** c) {
    unsigned char* p = *c;
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    *c += 2;
}

void ZkProt::setValue24le(uint32_t v, unsigned char** c) {
    unsigned char* p = *c;
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    *c += 3;
}

void ZkProt::setValue32le(uint32_t v, unsigned char** c) {
    unsigned char* p = *c;
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
    *c += 4;
}

void ZkProt::appendByteToHexString(unsigned char byte, std::string& text) {
    text.push_back(g_hexLookup.nibbleToChar[byte >> 4]);
    text.push_back(g_hexLookup.nibbleToChar[byte & 0x0F]);
}

bool ZkProt::appendHexByteToBuffer(char high, char low, unsigned char** cursor) {
    const unsigned char h = g_hexLookup.charToNibble[static_cast<unsigned char>(high)];
    const unsigned char l = g_hexLookup.charToNibble[static_cast<unsigned char>(low)];
    if (h == 0xFF || l == 0xFF) return false;
    **cursor = static_cast<unsigned char>((h << 4) | l);
    ++*cursor;
    return true;
}

bool ZkProt::stringToPayload(const std::string& text, unsigned char* buffer, unsigned int& length) {
    unsigned int written = 0;
    if (!parseHex(text, buffer, length, false, written)) return false;
    length = written;
    return true;
}

bool ZkProt::getPayloadSecurityInfo(const unsigned char* payload, unsigned int length,
                                    unsigned int& first, unsigned int& last) {
    if (payload == nullptr || length == 0) return false;
    // Several rows may share a command byte: the first one that applies wins.
    for (const SecretRow& row : kSecretRows) {
        if (row.command != payload[0]) continue;
        if (row.condition != nullptr && !row.condition(payload, length)) continue;
        const unsigned int from = row.locate != nullptr ? row.locate(payload, length) : row.first;
        if ((row.locate != nullptr && from == 0) || from >= length) continue;
        first = from;
        last = length - 1;
        return true;
    }
    return false;
}

unsigned int ZkProt::apduSecretOffset(const unsigned char* p, unsigned int n) {
    if (p == nullptr || n == 0) return 0;
    unsigned int at = nativeDesfireKey(p, n, 0, 1);
    if (at == 0 && p[0] == 0x90) at = nativeDesfireKey(p, n, 1, 5);
    if (at == 0) at = nativeMifarePlusKeyWrite(p, n, 0);
    if (at == 0 && n > 1 && isSecretInstruction(p[1])) at = 5;
    return at < n ? at : 0;
}

bool ZkProt::isSecretAnswerRequest(const unsigned char* payload, unsigned int length) {
    // A read of the Reserved bank (0xB0 0x23 in its bank form) answers with
    // the kill and access passwords.
    if (payload == nullptr || length < 3 || payload[0] != 0xB0 || payload[1] != 0x23) return false;
    if ((payload[2] & kModeOptionByte) == 0) return false;
    const unsigned int bank = behindAddress(payload, length);
    return bank != 0 && (payload[bank] & 0x7F) == kBankReserved;
}

ZkSecrets ZkProt::tableSecrets(const unsigned char* payload, unsigned int length) {
    ZkSecrets secrets;
    unsigned int first = 0, last = 0;
    if (getPayloadSecurityInfo(payload, length, first, last)) secrets.request.mark(first, last - first + 1);
    // The answer's data behind its command and status byte.
    if (isSecretAnswerRequest(payload, length)) secrets.answer.markFrom(2);
    return secrets;
}

bool ZkProt::firstSecret(const unsigned char* payload, unsigned int length, const ZkSecretMarks* marks,
                         unsigned int& first) {
    unsigned int last = 0;
    bool found = getPayloadSecurityInfo(payload, length, first, last) && first < length;
    unsigned int marked = 0;
    if (marks != nullptr && marks->firstBelow(length, marked) && (!found || marked < first)) {
        first = marked;
        found = true;
    }
    return found;
}

// ---------------------------------------------------------------- ZkPayl

ZkPayl::ZkPayl() : m_length(0), m_cursor(m_data) { m_data[0] = 0; }

ZkPayl::ZkPayl(const ZkPayl& other) : m_length(0), m_cursor(m_data) { *this = other; }

ZkPayl::~ZkPayl() { explicit_bzero(m_data, sizeof(m_data)); }

ZkPayl& ZkPayl::operator=(const ZkPayl& other) {
    if (this != &other) {
        m_length = other.m_length;
        std::memcpy(m_data, other.m_data, other.m_length > 0 ? other.m_length : 1);
        m_cursor = m_data + (other.m_cursor - other.m_data);
    }
    return *this;
}

ZkPayl::ZkPayl(const unsigned char* bytes, unsigned int count) : m_length(0), m_cursor(m_data) {
    m_data[0] = 0;
    setPayload(bytes, count);
}

void ZkPayl::setPayload(const unsigned char* bytes, unsigned int count) {
    // Callers pass at most kMaxPayload bytes; a longer count is cut to the room.
    if (count > kMaxPayload) count = kMaxPayload;
    if (count > 0 && bytes != nullptr) std::memmove(m_data, bytes, count);
    m_length = bytes != nullptr ? count : 0;
}

const unsigned char* ZkPayl::payload(unsigned int& length) const {
    length = m_length;
    return m_data;
}

void ZkPayl::setStandardResponse(unsigned char command, unsigned char status) {
    m_data[0] = command;
    m_data[1] = status;
    m_length = 2;
    m_cursor = m_data + 2;
}

bool ZkPayl::fromVector(const std::vector<unsigned char>& bytes) {
    if (bytes.size() > kMaxPayload) return false;
    if (!bytes.empty()) std::memcpy(m_data, bytes.data(), bytes.size());
    m_length = static_cast<uint32_t>(bytes.size());
    return true;
}

void ZkPayl::toVector(std::vector<unsigned char>& bytes) const {
    bytes.assign(m_data, m_data + m_length);
}

bool ZkPayl::fromString(const std::string& text) {
    unsigned int length = kMaxPayload;
    if (!ZkProt::stringToPayload(text, m_data, length)) {
        m_length = 0;
        m_data[0] = 0;
        m_cursor = m_data;
        return false;
    }
    m_length = length;
    return true;
}

void ZkPayl::toString(std::string& text, char separator, const ZkSecretMarks* marks) const {
    text.clear();
    appendPayloadText(m_data, m_length < kMaxPayload ? m_length : kMaxPayload, marks, separator, text);
}

void ZkPayl::wipeSecrets(const ZkSecretMarks* marks) {
    const unsigned int length = m_length < kMaxPayload ? m_length : kMaxPayload;
    unsigned int first = 0;
    // explicit_bzero: a write the compiler may not remove although the bytes
    // are not read again.
    if (ZkProt::firstSecret(m_data, length, marks, first)) explicit_bzero(m_data + first, kMaxPayload - first);
}
