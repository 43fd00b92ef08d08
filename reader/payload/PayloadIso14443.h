// ISO 14443-4 T=CL exchange with a selected card (reader command 0xB2 0xBE):
// the request builders, the answer parser and the parsed answer.
//
// The reader forms the T=CL blocks on the radio side; the host sends
//   B2 BE flags [CID] [NAD] [APDU data]
// with the flags bits 0x80 (opens an exchange), 0x40 (more blocks follow),
// 0x08 (ping), 0x04 (NAD follows), 0x02 (CID follows), 0x01 (APDU data).
// The reader answers
//   B2 status ISO-error                          for status 0x96, or
//   B2 status kind word(16) [WTXM FWI] [data]    for any other status,
// kind 1 asking for a waiting-time extension, 2 carrying data, 0xFF busy.
#ifndef KELM_PAYLOAD_ISO14443_H
#define KELM_PAYLOAD_ISO14443_H

#include <cstdint>
#include <vector>

#include "kelmExport.h"
#include "zkProtocol.h"

namespace KELM {

namespace Logger {
class KelmLogger;
}

namespace Payload {

// Request kind of a 0xB2 0xBE request; selects its request bits of the flags
// byte. A value outside these contributes no bits.
enum class Iso14443TclApduCommand : int32_t {
    Apdu = 0,      // a block of APDU data (0x01)
    Ping = 1,      // presence check of the card (0x08)
    Deselect = 2,  // deselect of the card (no bits)
};

// The parsed answer of a 0xB2 0xBE request. The parser sets only the fields
// the answer carries: clear the record before each parse.
struct KELM_API Iso14443ApduTclResponse {
    uint8_t status = 0;        // reader status byte
    uint8_t kind = 0;          // 1 waiting-time extension, 2 data, 0xFF busy
    uint16_t headerWord = 0;   // bytes 3-4 of the answer, not interpreted
    uint8_t wtxm = 0;          // waiting-time extension multiplier, 1..255 after parsing
    uint8_t fwi = 0;           // frame waiting time integer, 0..14 after parsing
    uint8_t isoError = 0;      // the card's ISO error byte of a status 0x96 answer

    bool isWtxm() const { return kind == 1; }
    bool isInf() const { return kind == 2; }
    bool isBusy() const { return kind == 0xFF; }

    // Receive time-out in milliseconds for the answer that follows a
    // waiting-time extension: 302 us (the frame waiting time unit 4096/fc,
    // rounded down) times WTXM times 2^FWI, capped at 6.5 s, in whole
    // milliseconds, plus 500 ms; 500 to 7000. 0 when the answer is no
    // waiting-time extension.
    int getWtxmTimeoutMilliseconds() const;
};

// Builder and parser of the T=CL exchange. Holds only the reader's logger
// (not owned), used by the parser; create one for each exchange.
class KELM_API PayloadIso14443 {
public:
    // Log condition of the parser's lines: logpayload or logerror.
    static constexpr uint32_t kLogPayloadOrError = 0x10100;

    PayloadIso14443() = default;

    // Without a logger nothing is logged.
    void setLogger(Logger::KelmLogger* logger);

    // Replaces whatever the payload held by the request header B2 BE flags,
    // followed by the low 8 bits of cid when it is 0 or more and of nad when
    // it is 0 or more; a negative cid or nad leaves its byte out. The cursor
    // stands behind the last byte.
    static void buildApduTclPayload_B2BE(ZkPayl& payload, Iso14443TclApduCommand command, bool firstBlock,
                                         bool moreBlocks, int cid, int nad);
    // The same header followed by the bytes from begin (inclusive) to end
    // (exclusive). The caller keeps the request within the payload's room;
    // a range that does not fit behind the header (or runs backwards) is
    // not written: the payload keeps only the header and is marked as
    // overrun (a length above the room), which the exchange refuses (-103)
    // without sending anything.
    static void buildApduTclPayloadWithData_B2BE(ZkPayl& payload, Iso14443TclApduCommand command, bool firstBlock,
                                                 bool moreBlocks, int cid, int nad,
                                                 const std::vector<unsigned char>::const_iterator& begin,
                                                 const std::vector<unsigned char>::const_iterator& end);

    // Parses the answer in response from its first byte into record. Result:
    // the number of data bytes behind the parsed fields, the cursor on the
    // first of them; 0 for a status 0x96 answer (bytes behind the ISO error
    // are neither read nor counted); -1 for an answer that ends inside its
    // fixed fields; -2 for an answer of another command. An FWI above 14
    // is taken as 14 and a WTXM of 0 as 1, each with a warning line. After a
    // failure the record keeps the fields read before it.
    int parseApduTclResponse_B2BE(ZkPayl& response, Iso14443ApduTclResponse& record);

private:
    Logger::KelmLogger* logger = nullptr;
};

}  // namespace Payload
}  // namespace KELM

#endif
