// Reader protocol payload layer: the request/response buffer pair of one
// reader channel, the select argument record, and PlBase, whose operations
// build a command's request, exchange it with the reader through libquirn,
// check the answer and parse its data.
//
// Every command operation of PlBase has the same shape:
//   1. check the arguments (failure: an error result, nothing sent);
//   2. write the request from the start of buf.request (command byte first,
//      numbers big-endian), set its length, leave its cursor behind the end;
//   3. r = transceive(buf); a negative r is returned at once (already logged);
//   4. r = buf.responseState(nullptr); a non-zero r is logged as a result
//      line and returned, the data is not parsed;
//   5. parse from buf.response's cursor, checking bytesLeft() before every
//      read (too few bytes: -102, logged as a result line);
//   6. return 0 (nothing logged beyond the two payload lines).
// Operations whose names begin with "build" do step 2 only.
//
// Logging: payload lines ("  >>  ", "  <<  ") when the logger has logpayload;
// every other line (exchange failure, result lines) when it has logpayload or
// logerror. Lines carry neither a thread id nor an error marker. Key and
// password bytes are masked as "##" by the shared table of ZkProt.
#ifndef KELM_PAYLOAD_H
#define KELM_PAYLOAD_H

#include <cstdint>
#include <string>
#include <vector>

#include "kelmExport.h"
#include "zkProtocol.h"

namespace KELM {

namespace Logger {
class KelmLogger;
}

namespace Payload {

// Result codes of the payload layer besides 0 and the reader's status byte.
constexpr int kErrPayloadLength = -102;   // answer, block or field shorter than its layout
constexpr int kErrPayloadBuild = -103;    // request cannot be built from the caller's values
constexpr int kErrPayloadParser = -104;   // answer for another command, or a layout not taken
constexpr int kErrCommandParameter = -120;  // argument out of range; nothing is sent

// The status byte answered to a reader's own request that could not be handled.
constexpr unsigned char kStatusGeneralError = 0x0E;

// Number of payload bytes from the payload's cursor to the end of its data.
// A cursor at or past the end, or outside the buffer, leaves none. Every
// parser checks this before it reads.
KELM_API uint32_t bytesLeft(const ZkPayl& payload);

// Request and response payload of one reader channel, with the reader handle.
// A fixed-size object: an exchange allocates nothing for its payloads.
class KELM_API PlBuf {
public:
    PlBuf();

    // Checks the response against the request: -102 when it is shorter than
    // command and status byte; -104 when its command byte differs from the
    // request's (cursor behind the command byte); otherwise the status byte
    // (0..255), with the cursor on the first data byte. command, when not
    // null, receives the response's command byte.
    int responseState(unsigned char* command = nullptr);
    // For a request the reader sent on its own, held in request: -102 when it
    // is shorter than two bytes, else its status byte with the cursor behind it.
    int requestState(unsigned char* command = nullptr);
    // Makes response the two-byte answer [request command][status]; status is
    // 0x0E for a negative state and the low 8 bits of state otherwise.
    void setStandardResponse(int state);

    // Log text of a result: "LibError=<n>" for 0 and below, "RdrState=0x<hex>:
    // <meaning>" for reader states.
    static std::string stateToLogString(int state);

    int32_t readerHandle;
    ZkPayl request;
    ZkPayl response;
};

// Argument record of the select command.
class KELM_API PlSelector {
public:
    PlSelector();
    void clear();
    // Stores the UID right-aligned in at least eight bytes (zero bytes in
    // front of a shorter one) and resets isoError.
    void setUid(const std::vector<unsigned char>& bytes);

    int32_t tagDriver;  // tag driver for the select; 0 = chosen from the transponder item
    std::vector<unsigned char> uid;
    unsigned char isoError;  // ISO error byte of the last select's answer, else 0
};

// Builders and parsers of the reader commands. Holds only the reader's
// logger, so one object serves every command of a reader and several threads;
// a PlBuf belongs to one thread at a time.
class KELM_API PlBase {
public:
    // Log condition bits read from the logger.
    static constexpr uint32_t kLogPayload = 0x100;
    static constexpr uint32_t kLogPayloadOrError = 0x10100;

    PlBase();

    // Not owned. Without a logger nothing is logged.
    void setLogger(Logger::KelmLogger* logger);
    Logger::KelmLogger* getLogger() const { return logger; }

    // Sends buf.request to the reader and places its answer in buf.response
    // (cursor at the start). Returns 0 or the negative result of the
    // exchange, in which case the response is left empty.
    int transceive(PlBuf& buf);

    // Writes the result line of an operation: the status text of state.
    // Used by the command operations and the transponder handlers.
    void logResult(const char* signature, int line, int state) const;

private:
    Logger::KelmLogger* logger;
};

}  // namespace Payload
}  // namespace KELM

// Result line of the enclosing function: written when the logger has
// logpayload or logerror, built only then.
#define KELM_PL_LOG_RESULT(plBase, state) (plBase).logResult(__PRETTY_FUNCTION__, __LINE__, (state))

#endif
