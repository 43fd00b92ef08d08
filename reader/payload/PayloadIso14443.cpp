// ISO 14443-4 T=CL answers (command 0xB2 0xBE).
#include "PayloadIso14443.h"

#include <cstddef>
#include <iterator>
#include <string>

#include "KelmLogger.h"
#include "Payload.h"

namespace KELM {
namespace Payload {

// Lines of the payload layer: no thread id, no error marker; nothing is
// built when there is no logger or logpayload and logerror are both off.
#define TCL_LOG(message)                                               \
    do {                                                               \
        Logger::KelmLogger* tclLogger_ = logger;                       \
        if (tclLogger_ != nullptr)                                     \
            ZK_LOG(tclLogger_, kLogPayloadOrError, "", message);       \
    } while (0)

namespace {

constexpr unsigned char kCommand = 0xB2;
constexpr unsigned char kSubCommand = 0xBE;
constexpr unsigned char kStatusIsoError = 0x96;
// Results of the answer parser; the tag handlers take any negative result
// as a protocol error of the exchange.
constexpr int kShortAnswer = -1;
constexpr int kOtherCommand = -2;

constexpr unsigned char kFlagFirstBlock = 0x80;
constexpr unsigned char kFlagMoreBlocks = 0x40;
constexpr unsigned char kFlagNad = 0x04;
constexpr unsigned char kFlagCid = 0x02;

constexpr uint8_t kKindWtxm = 1;
constexpr uint8_t kMaxFwi = 14;

constexpr uint32_t kFwtUnitMicroseconds = 302;
constexpr uint32_t kMaxWtxMicroseconds = 6500000;
constexpr int kWtxMarginMilliseconds = 500;

unsigned char requestBits(Iso14443TclApduCommand command) {
    switch (command) {
    case Iso14443TclApduCommand::Apdu:
        return 0x01;
    case Iso14443TclApduCommand::Ping:
        return 0x08;
    case Iso14443TclApduCommand::Deselect:
        return 0x00;
    }
    return 0x00;
}

// Number of answer bytes: the length, never more than the buffer holds.
uint32_t answerLength(const ZkPayl& payload) {
    return payload.m_length < ZkPayl::kMaxPayload ? payload.m_length : ZkPayl::kMaxPayload;
}

std::string hexByte(unsigned char byte) {
    std::string text;
    ZkProt::appendByteToHexString(byte, text);
    return text;
}

}  // namespace

int Iso14443ApduTclResponse::getWtxmTimeoutMilliseconds() const {
    if (kind != kKindWtxm) return 0;
    // Doubled step by step and capped on the way, so that an FWI beyond the
    // parser's range set by hand cannot overflow or shift out of range.
    uint32_t t = kFwtUnitMicroseconds * static_cast<uint32_t>(wtxm);
    for (uint32_t k = 0; k < fwi && t < kMaxWtxMicroseconds; ++k) t *= 2;
    if (t > kMaxWtxMicroseconds) t = kMaxWtxMicroseconds;
    return static_cast<int>(t / 1000) + kWtxMarginMilliseconds;
}

void PayloadIso14443::setLogger(Logger::KelmLogger* newLogger) { logger = newLogger; }

void PayloadIso14443::buildApduTclPayload_B2BE(ZkPayl& payload, Iso14443TclApduCommand command, bool firstBlock,
                                               bool moreBlocks, int cid, int nad) {
    unsigned char flags = requestBits(command);
    if (cid >= 0) flags |= kFlagCid;
    if (nad >= 0) flags |= kFlagNad;
    if (firstBlock) flags |= kFlagFirstBlock;
    if (moreBlocks) flags |= kFlagMoreBlocks;

    unsigned char* c = payload.m_data;
    *c++ = kCommand;
    *c++ = kSubCommand;
    *c++ = flags;
    if (cid >= 0) *c++ = static_cast<unsigned char>(cid & 0xFF);
    if (nad >= 0) *c++ = static_cast<unsigned char>(nad & 0xFF);
    payload.m_length = static_cast<uint32_t>(c - payload.m_data);
    payload.m_cursor = c;
}

void PayloadIso14443::buildApduTclPayloadWithData_B2BE(ZkPayl& payload, Iso14443TclApduCommand command,
                                                       bool firstBlock, bool moreBlocks, int cid, int nad,
                                                       const std::vector<unsigned char>::const_iterator& begin,
                                                       const std::vector<unsigned char>::const_iterator& end) {
    buildApduTclPayload_B2BE(payload, command, firstBlock, moreBlocks, cid, nad);
    const std::ptrdiff_t count = std::distance(begin, end);
    const uint32_t room = ZkPayl::kMaxPayload - payload.m_length;
    if (count < 0 || static_cast<uint64_t>(count) > room) {
        // Not written: nothing past the buffer, and no shortened request
        // that would pass for the caller's. A length above the room makes
        // the exchange refuse the request before anything is sent.
        payload.m_length = ZkPayl::kMaxPayload + 1;
        return;
    }
    for (auto it = begin; it != end; ++it) *payload.m_cursor++ = *it;
    payload.m_length += static_cast<uint32_t>(count);
}

int PayloadIso14443::parseApduTclResponse_B2BE(ZkPayl& response, Iso14443ApduTclResponse& record) {
    response.m_cursor = response.m_data;
    const uint32_t n = answerLength(response);
    if (n < 4) {
        TCL_LOG("Protocol length error for 'B2 BE' command response: The response payload must contain at least "
                "4 bytes but only "
                << n << " bytes are left in the buffer");
        return kShortAnswer;
    }
    const unsigned char command = *response.m_cursor++;
    if (command != kCommand) {
        TCL_LOG("Expected command byte 'B2' in response but found " << hexByte(command));
        return kOtherCommand;
    }
    record.status = *response.m_cursor++;
    if (record.status == kStatusIsoError) {
        record.isoError = *response.m_cursor++;
        return 0;
    }
    record.kind = *response.m_cursor++;
    // The answer ends inside the 16-bit field.
    if (n == 4) return kShortAnswer;
    record.headerWord = static_cast<uint16_t>((response.m_cursor[0] << 8) | response.m_cursor[1]);
    response.m_cursor += 2;
    if (record.kind == kKindWtxm) {
        const uint32_t left = bytesLeft(response);
        if (left < 2) {
            TCL_LOG("Protocol length error for 'B2 BE' command response: The response payload must contain at "
                    "least 2 more bytesis case the 'wtxm' flag is set but only "
                    << left << " bytes left in the buffer");
            return kShortAnswer;
        }
        record.wtxm = *response.m_cursor++;
        record.fwi = *response.m_cursor++;
        if (record.fwi > kMaxFwi) {
            TCL_LOG("Warning: Received invalid 'fwi' value of '"
                    << static_cast<unsigned>(record.fwi) << "'. Using the maximum allowed value of '14'");
            record.fwi = kMaxFwi;
        }
        if (record.wtxm == 0) {
            TCL_LOG("Warning: Received invalid 'wtxm' value of '" << static_cast<unsigned>(record.wtxm)
                                                                   << "'. Using value '1' instead");
            record.wtxm = 1;
        }
    }
    return static_cast<int>(bytesLeft(response));
}

}  // namespace Payload
}  // namespace KELM
