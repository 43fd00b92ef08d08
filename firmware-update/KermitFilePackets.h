// The Kermit packets of one file transfer to the external WLAN module, built
// in advance: Send-Init, file header, data packets, end of file and end of
// transmission. The update procedure hands them to the reader one after the
// other; no Kermit dialogue runs here.
//
// What is sent: block check type 1, control prefix "#", extended-length data
// packets, no eighth-bit prefixing, no repeat counts, end of line 0x0D.
#ifndef KELM_KERMIT_FILE_PACKETS_H
#define KELM_KERMIT_FILE_PACKETS_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace KELM {
namespace Internal {

// The parameters of the Send-Init packet that may vary.
struct ker_init_t {
    unsigned char timeout;   // TIME, seconds
    unsigned char maxLenX1;  // extended maximum packet length / 95
    unsigned char maxLenX2;  // extended maximum packet length % 95
};

// Character functions of the protocol.
unsigned char kerTochar(unsigned char x);  // x + 32
unsigned char kerUnchar(unsigned char x);  // x - 32
unsigned char kerCtl(unsigned char x);     // x XOR 64
// Block check type 1 over n bytes.
unsigned char kerCheck(const unsigned char* bytes, unsigned long n);
// The data limit of an extended packet of at most n bytes: n - 7 (0 below 7).
unsigned long kerExtLengthMax(unsigned long n);
// Splits n into hi = n / 95 and lo = n % 95; returns 95 * hi.
unsigned long kerCutExtLength(unsigned long n, unsigned char* hi, unsigned char* lo);

// Writes the encoding of one source byte at *pos and advances it; returns the
// number of characters written (1 or 2).
unsigned long kerAddData(unsigned char c, unsigned char** pos);
// Encodes source bytes at *pos while the encoded length stays below
// maxLen - 2 and bytes remain, advancing *source, *pos and counting *remaining
// down; returns the encoded length (at most maxLen - 1).
unsigned long kerBuildData(unsigned char** source, unsigned long* remaining, unsigned char** pos,
                           unsigned long maxLen);

// The packet builders write one complete packet (mark to terminator) at *pos
// and advance it.
void kerBuildInitPacket(unsigned char seq, const ker_init_t* init, unsigned char** pos);
// False, and nothing written, when the name is longer than 91 characters.
bool kerBuildFileHdrPacket(unsigned char seq, const char* name, unsigned char** pos);
// An extended-length packet of the given type with the data encoded from
// *source; maxLen is the largest packet size, at most 511 (larger values are
// taken as 511, so a packet always fits a kerPacket_t).
void kerBuildExtPacket(unsigned char** source, unsigned long* remaining, unsigned char seq, unsigned char type,
                       unsigned char** pos, unsigned long maxLen);
// A normal packet of the given type with at most 90 encoded data characters.
void kerBuildPacket(unsigned char** source, unsigned long* remaining, unsigned char seq, unsigned char type,
                    unsigned char** pos);
void kerBuildEofPacket(unsigned char seq, unsigned char** pos);
void kerBuildEotPacket(unsigned char seq, unsigned char** pos);

// Reads a normal packet without terminator (an answer of the receiver).
// On success gives its sequence number, its type, a pointer to its data
// (null when it has none) and the data length.
bool kerParsePacket(unsigned char* buf, unsigned long n, unsigned char* seq, unsigned char* type,
                    unsigned char** data, unsigned long* dataLen);

// Normalises a file name in place for the file-header packet: upper-case
// letters, digits and one dot; everything else becomes "_".
void kerNormalizeFilename(char* name);

// Writes prefix and the bytes in hex as one line when log is open.
void kerLogPacket(const unsigned char* bytes, unsigned long n, const char* prefix, FILE* log);

class KermitFilePackets {
public:
    struct kerPacket_t {
        uint64_t length;           // bytes used
        unsigned char bytes[512];  // the largest packet built: 7 + 503 + 2
    };

    KermitFilePackets();

    // TIME of the Send-Init packet of the next build.
    void setTimeout(unsigned char seconds);
    // Replaces the packet list with the packets of one file transfer; each
    // packet is written to logFile when it is not empty. False when the file
    // name is longer than 91 characters (the list then holds the Send-Init
    // packet only) or when data is null while size is not 0 (empty list).
    bool buildPackets(const std::string& fileName, unsigned char* data, unsigned long size,
                      const std::string& logFile);
    // Packet i; throws std::out_of_range at or beyond the number of packets.
    const kerPacket_t& packet(unsigned long i) const;

    ker_init_t init;
    std::vector<kerPacket_t> packets;
};

}  // namespace Internal
}  // namespace KELM

#endif
