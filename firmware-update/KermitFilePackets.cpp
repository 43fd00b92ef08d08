/*
 * Turns a block of memory into the complete list of Kermit packets that sends it as one file.
 * buildPackets lays down the init packet, the file header, the data as extended packets, then end
 * of file and end of transmission, numbering them in sequence. The builders share a write
 * position: each starts at *pos and leaves it just past the terminator, from which the packet
 * length is taken. They do not check the buffer size, so the length limits below are what keep a
 * packet inside its record. kerParsePacket goes the other way for packets of the normal form.
 */
#include "KermitFilePackets.h"

#include <cstring>
#include <memory>
#include <stdexcept>

namespace KELM {
namespace Internal {

static_assert(sizeof(KermitFilePackets::kerPacket_t) == 520, "packets are fixed 520-byte records");

namespace {

constexpr unsigned char kMark = 0x01;
constexpr unsigned char kEol = 0x0D;
constexpr unsigned char kQuote = '#';
// Longest file name the file-header packet carries: its LEN character is
// then kerTochar(94), the largest a normal packet can announce.
constexpr unsigned long kMaxNameLength = 91;
// Data limit of a normal packet.
constexpr unsigned long kNormalMaxLen = 91;
// Largest extended packet: 7 header bytes, 503 data characters, CHECK and
// the terminator make 512, the size of a kerPacket_t.
constexpr unsigned long kExtPacketMax = 511;
// Matches a full data packet: 503 data characters plus CHECK.
constexpr unsigned long kDefaultExtLength = 504;
constexpr unsigned char kDefaultTimeout = 15;
// Room is reserved up front and then grows in fixed steps, as each record takes 520 bytes.
constexpr std::size_t kInitialRoom = 5000;
constexpr std::size_t kRoomStep = 1000;

// Sequence numbers run modulo 64: packet 64 is numbered 0 again and sent as a space.
unsigned char seqChar(unsigned char seq) { return kerTochar(seq & 63); }

// A normal packet whose data has already been written at start + 4: fills
// in the header, appends CHECK and the terminator.
void finishNormalPacket(unsigned char* start, unsigned char seq, unsigned char type, unsigned long dataLen,
                        unsigned char** pos) {
    start[0] = kMark;
    // LEN counts what follows it up to CHECK: SEQ, TYPE, the data and CHECK itself, hence the 3.
    // The terminator is not counted.
    start[1] = kerTochar(static_cast<unsigned char>(dataLen + 3));
    start[2] = seqChar(seq);
    start[3] = type;
    unsigned char* p = start + 4 + dataLen;
    *p++ = kerCheck(start + 1, dataLen + 3);
    *p++ = kEol;
    *pos = p;
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

// Makes a small number printable: 0 to 94 become 32 to 126. Larger values leave the printable
// range.
unsigned char kerTochar(unsigned char x) { return static_cast<unsigned char>(x + 32); }
unsigned char kerUnchar(unsigned char x) { return static_cast<unsigned char>(x - 32); }
// Flips bit 6, so applying it twice restores the value: 0x0D becomes 'M' and 'M' becomes 0x0D.
unsigned char kerCtl(unsigned char x) { return static_cast<unsigned char>(x ^ 64); }

// Sums the bytes modulo 256 and folds the top two bits into the low six. For an end-of-file packet
// with sequence 3 the bytes 0x23, 0x23 and 0x5A give 0xA0; 160 + 2 = 162, the low six bits are 34,
// and the character is 66, 'B'.
unsigned char kerCheck(const unsigned char* bytes, unsigned long n) {
    unsigned int s = 0;
    for (unsigned long i = 0; i < n; ++i) s = (s + bytes[i]) & 0xFF;
    return kerTochar(static_cast<unsigned char>((s + (s >> 6)) & 63));
}

// Takes off the seven header bytes; a limit below that gives 0 instead of wrapping, and then no
// data is taken.
unsigned long kerExtLengthMax(unsigned long n) { return n >= 7 ? n - 7 : 0; }

// Splits a length into two base-95 digits, each of which fits one printable character: 504 gives 5
// and 29. The return value is the part held by the high digit, here 475.
unsigned long kerCutExtLength(unsigned long n, unsigned char* hi, unsigned char* lo) {
    const unsigned long h = n / 95;
    if (hi != nullptr) *hi = static_cast<unsigned char>(h);
    if (lo != nullptr) *lo = static_cast<unsigned char>(n % 95);
    return 95 * h;
}

// Writes one source byte in its transfer form and returns the characters used, 1 or 2. The prefix
// itself is doubled, and control bytes are prefixed and made printable, so 0x00 becomes "#@".
// Other bytes with the high bit set pass unchanged, which needs an 8-bit line.
unsigned long kerAddData(unsigned char c, unsigned char** pos) {
    unsigned char* p = *pos;
    unsigned long n;
    if (c == kQuote) {
        p[0] = kQuote;
        p[1] = kQuote;
        n = 2;
    } else if ((c >= 32 && c <= 126) || (c >= 160 && c <= 254)) {
        p[0] = c;
        n = 1;
    } else {
        p[0] = kQuote;
        p[1] = kerCtl(c);
        n = 2;
    }
    *pos = p + n;
    return n;
}

// Encodes source bytes until the packet is full, advancing source and remaining so that the next
// call carries on there. Stopping two short of the limit leaves room for a prefixed pair, so a
// pair is never split between packets. With a limit of 504 the result is at most 503 characters.
unsigned long kerBuildData(unsigned char** source, unsigned long* remaining, unsigned char** pos,
                           unsigned long maxLen) {
    unsigned long len = 0;
    // len + 2 < maxLen is len < maxLen - 2 without wrapping for small limits.
    while (*remaining > 0 && len + 2 < maxLen) {
        len += kerAddData(**source, pos);
        ++*source;
        --*remaining;
    }
    return len;
}

// The fields are positional, so their order must stay. They are written unquoted, and the check
// type '1' matches the single character kerCheck produces. A null init writes nothing and leaves
// *pos alone.
void kerBuildInitPacket(unsigned char seq, const ker_init_t* init, unsigned char** pos) {
    if (init == nullptr) return;
    unsigned char* start = *pos;
    unsigned char* p = start + 4;
    *p++ = kerTochar(94);            // MAXL
    *p++ = kerTochar(init->timeout);  // TIME
    *p++ = kerTochar(0);             // NPAD
    *p++ = kerCtl(0);                // PADC
    *p++ = kerTochar(kEol);          // EOL
    *p++ = kQuote;                   // QCTL
    *p++ = 'Y';                      // QBIN: only on request
    *p++ = '1';                      // CHKT
    *p++ = ' ';                      // REPT: none
    *p++ = kerTochar(62);            // CAPAS
    *p++ = kerTochar(30);            // WINDO
    *p++ = kerTochar(init->maxLenX1);
    *p++ = kerTochar(init->maxLenX2);
    *p++ = '0';  // CHKPNT
    *p++ = '_';  // CHKINT
    *p++ = '_';
    *p++ = '_';
    *p++ = 'F';           // WHATAMI
    *p++ = kerTochar(2);  // length of the system id
    *p++ = 'U';
    *p++ = '1';
    *p++ = '@';  // WHATAMI2
    finishNormalPacket(start, seq, 'S', static_cast<unsigned long>(p - (start + 4)), pos);
}

// The name is copied without quoting, so it must hold no control characters or '#'; buildPackets
// normalizes it first. A name that is too long returns false with *pos unchanged.
bool kerBuildFileHdrPacket(unsigned char seq, const char* name, unsigned char** pos) {
    const unsigned long n = name != nullptr ? std::strlen(name) : 0;
    if (n > kMaxNameLength) return false;
    unsigned char* start = *pos;
    if (n > 0) std::memcpy(start + 4, name, n);
    finishNormalPacket(start, seq, 'F', n, pos);
    return true;
}

// A limit of 9 or less takes no data, so a caller looping until remaining is 0 must pass more.
void kerBuildExtPacket(unsigned char** source, unsigned long* remaining, unsigned char seq, unsigned char type,
                       unsigned char** pos, unsigned long maxLen) {
    if (maxLen > kExtPacketMax) maxLen = kExtPacketMax;
    unsigned char* start = *pos;
    unsigned char* data = start + 7;
    const unsigned long dataLen = kerBuildData(source, remaining, &data, kerExtLengthMax(maxLen));
    const unsigned long n = dataLen + 1;  // DATA and CHECK
    start[0] = kMark;
    // A LEN of 0 marks the extended form; the real length follows in two base-95 digits.
    start[1] = kerTochar(0);
    start[2] = seqChar(seq);
    start[3] = type;
    start[4] = kerTochar(static_cast<unsigned char>(n / 95));
    start[5] = kerTochar(static_cast<unsigned char>(n % 95));
    // The header has its own check over LEN, SEQ, TYPE and both length digits. The final CHECK
    // covers this character as well.
    start[6] = kerCheck(start + 1, 5);
    unsigned char* p = start + 7 + dataLen;
    *p++ = kerCheck(start + 1, 6 + dataLen);
    *p++ = kEol;
    *pos = p;
}

void kerBuildPacket(unsigned char** source, unsigned long* remaining, unsigned char seq, unsigned char type,
                    unsigned char** pos) {
    unsigned char* start = *pos;
    unsigned char* data = start + 4;
    const unsigned long dataLen = kerBuildData(source, remaining, &data, kNormalMaxLen);
    finishNormalPacket(start, seq, type, dataLen, pos);
}

void kerBuildEofPacket(unsigned char seq, unsigned char** pos) { finishNormalPacket(*pos, seq, 'Z', 0, pos); }

void kerBuildEotPacket(unsigned char seq, unsigned char** pos) { finishNormalPacket(*pos, seq, 'B', 0, pos); }

// Expects n to run from the mark to CHECK, without the terminator. An extended packet is refused,
// because its LEN of 0 cannot match n. On success data points into buf, still quoted, or is null
// when there is none; on failure the outputs are untouched.
bool kerParsePacket(unsigned char* buf, unsigned long n, unsigned char* seq, unsigned char* type,
                    unsigned char** data, unsigned long* dataLen) {
    if (buf == nullptr || n < 5 || buf[0] != kMark) return false;
    // LEN below 32 would wrap; such a packet is malformed.
    if (buf[1] < 32) return false;
    const unsigned long len = kerUnchar(buf[1]);
    if (len + 2 != n) return false;
    if (buf[n - 1] != kerCheck(buf + 1, len)) return false;
    if (seq != nullptr) *seq = kerUnchar(buf[2]);
    if (type != nullptr) *type = buf[3];
    if (data != nullptr) *data = len > 3 ? buf + 4 : nullptr;
    // Cannot wrap: n is at least 5 and equals len + 2, so len is at least 3.
    if (dataLen != nullptr) *dataLen = len - 3;
    return true;
}

// Rewrites the name in place, keeping its length, with only A-Z, 0-9, '_' and one dot. Scanning
// from the end keeps the last dot that is neither first nor last character: "a.b.hex" becomes
// "A_B.HEX".
void kerNormalizeFilename(char* name) {
    if (name == nullptr || name[0] == '\0') return;
    const std::size_t n = std::strlen(name);
    bool dotKept = false;
    for (std::size_t i = n; i-- > 0;) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == '.') {
            if (!dotKept && i != 0 && i != n - 1) {
                dotKept = true;
            } else {
                name[i] = '_';
            }
        } else if (c >= 'a' && c <= 'z') {
            name[i] = static_cast<char>(c - 'a' + 'A');
        } else if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
            name[i] = '_';
        }
    }
}

void kerLogPacket(const unsigned char* bytes, unsigned long n, const char* prefix, FILE* log) {
    if (log == nullptr) return;
    if (prefix != nullptr) std::fputs(prefix, log);
    for (unsigned long i = 0; i < n; ++i) std::fprintf(log, "%02X ", bytes[i]);
    std::fputc('\n', log);
    std::fflush(log);
}

KermitFilePackets::KermitFilePackets() : init{kDefaultTimeout, 0, 0} {
    kerCutExtLength(kDefaultExtLength, &init.maxLenX1, &init.maxLenX2);
}

// Takes effect with the next buildPackets; packets already built keep the old value.
void KermitFilePackets::setTimeout(unsigned char seconds) { init.timeout = seconds; }

bool KermitFilePackets::buildPackets(const std::string& fileName, unsigned char* data, unsigned long size,
                                     const std::string& logFile) {
    packets.clear();
    if (data == nullptr && size != 0) return false;
    if (packets.capacity() < kInitialRoom) packets.reserve(kInitialRoom);

    std::unique_ptr<FILE, FileCloser> log;
    // If the log cannot be opened the pointer stays null, kerLogPacket does nothing and the
    // packets are built all the same.
    if (!logFile.empty()) log.reset(std::fopen(logFile.c_str(), "w+"));

    kerPacket_t pkt{};
    // Stores a copy, so pkt can be reused for the next packet. Bytes beyond length may be left
    // over from an earlier one.
    auto append = [&](unsigned char* end) {
        pkt.length = static_cast<uint64_t>(end - pkt.bytes);
        if (packets.size() == packets.capacity()) packets.reserve(packets.capacity() + kRoomStep);
        packets.push_back(pkt);
        kerLogPacket(pkt.bytes, static_cast<unsigned long>(pkt.length), ">> ", log.get());
    };

    unsigned char* pos = pkt.bytes;
    kerBuildInitPacket(0, &init, &pos);
    append(pos);

    std::string name = fileName;
    kerNormalizeFilename(&name[0]);
    pos = pkt.bytes;
    if (!kerBuildFileHdrPacket(1, name.c_str(), &pos)) return false;
    append(pos);

    unsigned long seq = 2;
    unsigned char* source = data;
    unsigned long remaining = size;
    // Ends because this limit lets each call take at least one byte. 1000 zero bytes encode as
    // pairs, 251 to a packet, and need four packets; an empty file has none.
    while (remaining > 0) {
        pos = pkt.bytes;
        // Narrowing seq to a byte does no harm, since 256 is a multiple of the 64 the numbers wrap
        // at.
        kerBuildExtPacket(&source, &remaining, static_cast<unsigned char>(seq), 'D', &pos, kExtPacketMax);
        append(pos);
        ++seq;
    }

    pos = pkt.bytes;
    kerBuildEofPacket(static_cast<unsigned char>(seq), &pos);
    append(pos);
    ++seq;
    pos = pkt.bytes;
    kerBuildEotPacket(static_cast<unsigned char>(seq), &pos);
    append(pos);
    return true;
}

// The reference holds until the next buildPackets, which clears the list.
const KermitFilePackets::kerPacket_t& KermitFilePackets::packet(unsigned long i) const {
    if (i >= packets.size()) throw std::out_of_range("Kermit packet index out of range");
    return packets[i];
}

}  // namespace Internal
}  // namespace KELM
