// Reader diagnostics of PlBase: command 0x6E in one mode or all modes, the
// walk over the all-modes answer and the block parser of each mode.
//
// In the all-modes answer every block is a mode byte and 30 data bytes; a
// block parser sees the bytes up to the end of the whole answer, and the walk
// puts the cursor on the next block itself, whatever the parser consumed.
#include <algorithm>
#include <cstdint>

#include "records/KelmRdrDiag.h"
#include "Payload.h"
#include "PayloadAmount.h"
#include "PayloadCommand.h"

namespace KELM {
namespace Payload {

namespace {

constexpr unsigned char kCommand = 0x6E;
// As the mode of a request it asks for all modes; it has no case in the mode switch, so a block
// labelled 0xFF is refused as a parser error.
constexpr unsigned char kAllModes = 0xFF;
// Also caps the variable-length modes 0x03, 0x05 and 0x20, so a longer single-mode answer is not
// taken beyond 30 bytes.
constexpr uint32_t kBlockData = 30;              // data bytes of a block in the all-modes answer
constexpr uint32_t kBlockSize = 1 + kBlockData;  // mode byte and data

// Writes the two request bytes and passes finishRequest the position just behind them, so c must
// have moved past everything written.
void diagRequest(PlBuf& buf, unsigned char mode) {
    unsigned char* c = buf.request.m_data;
    *c++ = kCommand;
    *c++ = mode;
    finishRequest(buf.request, c);
}

}  // namespace

// A single-mode read does not clear diag first, so the records of the other modes keep what
// earlier reads left there. The all-modes value has to branch off before the exchange because its
// answer starts with a block count.
int PlBase::readReaderDiag_6E(PlBuf& buf, uint8_t mode, ReaderDiag& diag) {
    if (mode == kAllModes) return readReaderDiagAll_6E(buf, diag);
    diagRequest(buf, mode);
    const int r = PL_EXCHANGE(buf);
    if (r != 0) return r;
    return parseReaderDiagModeXX(buf.response, mode, diag);
}

// A failed exchange returns before the parser runs, and the clearing happens in the parser, so
// diag then still holds its earlier content.
int PlBase::readReaderDiagAll_6E(PlBuf& buf, ReaderDiag& diag) {
    diagRequest(buf, kAllModes);
    const int r = PL_EXCHANGE(buf);
    if (r != 0) return r;
    return parseReaderDiagModeAll(buf.response, diag);
}

// Reads a count byte, then that many blocks, handing each to the parser of its mode. On an error
// diag keeps the blocks parsed before it, so a caller must go by the return value and not by
// single isRead flags. A count of 0 skips the loop and leaves only the check for leftover bytes.
int PlBase::parseReaderDiagModeAll(ZkPayl& payload, ReaderDiag& diag) {
    diag.clear();
    if (bytesLeft(payload) < 1) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    const uint32_t count = *payload.m_cursor++;
    // Every block is whole and parsed within its own 31 bytes, and the
    // blocks the count announced end the answer.
    unsigned char* const blocks = payload.m_cursor;
    for (uint32_t k = 0; k < count; ++k) {
        if (bytesLeft(payload) < kBlockSize) {
            KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
            return kErrPayloadLength;
        }
        const uint8_t mode = *payload.m_cursor++;
        // Offset of the block's end from m_data, computed from the block index and not from the
        // cursor. With blocks at offset 1, k = 0 gives 32 and k = 1 gives 63.
        const uint32_t end = static_cast<uint32_t>(blocks + (k + 1) * kBlockSize - payload.m_data);
        int r = 0;
        {
            // The inner scope destroys block right after the parser returns, before the cursor is
            // moved on and the next block's length is checked.
            const BlockBounds block(payload, end);
            r = parseReaderDiagModeXX(payload, mode, diag);
        }
        // One bad block, an unknown mode included, ends the walk; the blocks behind it are not
        // looked at.
        if (r != 0) return r;
        // Needed because parsers may stop early: mode 0x01 takes 2 of the 30 data bytes, and the
        // next mode byte would otherwise be read from the remaining 28.
        payload.m_cursor = payload.m_data + end;
    }
    // By now every announced block is stored in diag, so this error can come with a filled diag.
    if (Amount::allRead(payload) != 0) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadParser);
        return kErrPayloadParser;
    }
    return 0;
}

// Shared by the single-mode read and the all-modes walk; the cursor must stand on the first data
// byte, behind any mode byte.
int PlBase::parseReaderDiagModeXX(ZkPayl& payload, uint8_t mode, ReaderDiag& diag) {
    switch (mode) {
    case 0x01:
        return parseReaderDiagMode01(payload, diag.diagStatus);
    case 0x03:
        return parseReaderDiagMode03(payload, diag.extMuxStatus);
    case 0x04:
        return parseReaderDiagMode04(payload, diag.errorAndDecoderStatus);
    case 0x05:
        return parseReaderDiagMode05(payload, diag.extMuxOutStatus);
    case 0x06:
        return parseReaderDiagMode06(payload, diag.zulaStatus);
    case 0x07:
        return parseReaderDiagMode07(payload, diag.snk880Status);
    case 0x08:
        return parseReaderDiagMode08(payload, diag.antTuningStatus);
    case 0x09:
        return parseReaderDiagMode09(payload, diag.hardwareSwitches);
    case 0x10:
        return parseReaderDiagMode10(payload, diag.batteryStatus);
    case 0x20:
        return parseReaderDiagMode20(payload, diag.fwStatus);
    case 0x21:
        return parseReaderDiagMode21(payload, diag.cfgChange);
    // An unknown mode changes neither diag nor the cursor.
    default:
        return kErrPayloadParser;
    }
}

// The length is checked before the first write, so a short block leaves both status bytes and
// isRead as they were.
int PlBase::parseReaderDiagMode01(ZkPayl& payload, ReaderDiag::DiagStatus& status) {
    if (bytesLeft(payload) < 2) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    status.statusA = *payload.m_cursor++;
    status.statusB = *payload.m_cursor++;
    status.isRead = true;
    return 0;
}

int PlBase::parseReaderDiagMode03(ZkPayl& payload, ReaderDiag::ExtMuxStatus& status) {
    const uint32_t left = bytesLeft(payload);
    if (left < 1) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    // The number of states follows from the bytes left: 12 left gives 12 entries, 40 left gives 30
    // and leaves 10 unread.
    const uint32_t n = std::min(left, kBlockData);
    status.channelStates.assign(payload.m_cursor, payload.m_cursor + n);
    payload.m_cursor += n;
    status.isRead = true;
    return 0;
}

int PlBase::parseReaderDiagMode04(ZkPayl& payload, ReaderDiag::ErrorAndDecoderStatus& status) {
    if (bytesLeft(payload) < 2) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    status.statusHigh = *payload.m_cursor++;
    status.statusLow = *payload.m_cursor++;
    status.isRead = true;
    return 0;
}

int PlBase::parseReaderDiagMode05(ZkPayl& payload, ReaderDiag::ExtMuxOutStatus& status) {
    const uint32_t left = bytesLeft(payload);
    if (left < 1) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    const uint32_t n = std::min(left, kBlockData);
    // assign replaces the earlier bytes, so a shorter answer leaves no old tail behind.
    status.statusBytes.assign(payload.m_cursor, payload.m_cursor + n);
    payload.m_cursor += n;
    status.isRead = true;
    return 0;
}

int PlBase::parseReaderDiagMode06(ZkPayl& payload, ReaderDiag::ZulaStatus& status) {
    if (bytesLeft(payload) < 6) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    // value16 moves the local cursor along; the payload's own cursor advances once, by the 6 bytes
    // of the three words.
    const unsigned char* c = payload.m_cursor;
    status.errorFlags = static_cast<uint16_t>(ZkProt::value16(&c));
    status.eventTableSize = ZkProt::value16(&c);
    status.eventTableLength = ZkProt::value16(&c);
    payload.m_cursor += 6;
    status.isRead = true;
    return 0;
}

// The data is a length byte, which must be 5, and five LED bytes, 6 in all.
int PlBase::parseReaderDiagMode07(ZkPayl& payload, ReaderDiag::SNK880_Status& status) {
    constexpr unsigned char kLedBytes = 5;
    const uint32_t left = bytesLeft(payload);
    if (left < 1) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    // The length value is judged before the bytes behind it: a first byte of 4 is a parser error
    // even in a short block, while a 5 with only two bytes following is a length error.
    if (payload.m_cursor[0] != kLedBytes) {
        ++payload.m_cursor;  // the length byte is taken
        KELM_PL_LOG_RESULT(*this, kErrPayloadParser);
        return kErrPayloadParser;
    }
    if (left < 1u + kLedBytes) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    const unsigned char* c = payload.m_cursor + 1;
    status.rfAndTagLeds = c[0];
    status.sfLeds = c[1];
    status.wifiLed = c[2];
    status.batteryLed = c[3];
    status.modeLed = c[4];
    payload.m_cursor += 1 + kLedBytes;
    status.isRead = true;
    return 0;
}

int PlBase::parseReaderDiagMode08(ZkPayl& payload, ReaderDiag::BV6100B_AntTuningStatus& status) {
    if (bytesLeft(payload) < 12) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    const unsigned char* c = payload.m_cursor;
    uint16_t words[6];
    // All six words are read to keep the positions right, but words 0 and 2 are dropped;
    // tuningValue1 thus comes from bytes 2 and 3, tuningValue2 from bytes 6 and 7.
    for (uint16_t& w : words) w = static_cast<uint16_t>(ZkProt::value16(&c));
    status.tuningValue1 = words[1];
    status.tuningValue2 = words[3];
    status.tuningValue3 = words[4];
    status.tuningValue4 = words[5];
    payload.m_cursor += 12;
    status.isRead = true;
    return 0;
}

int PlBase::parseReaderDiagMode09(ZkPayl& payload, ReaderDiag::BVT770i_HardwareSwitches& status) {
    // The block is 16 bytes long; only its first two are used.
    if (bytesLeft(payload) < 16) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    // The cursor moves by two only, so at least 14 bytes of the block stay unread; the all-modes
    // walk steps over them.
    status.dipSwitches = *payload.m_cursor++;
    status.detections = *payload.m_cursor++;
    status.isRead = true;
    return 0;
}

int PlBase::parseReaderDiagMode10(ZkPayl& payload, ReaderDiag::BatteryStatus& status) {
    if (bytesLeft(payload) < 2) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    const unsigned char* c = payload.m_cursor;
    // Stored as received, without any scaling.
    status.voltage = static_cast<uint16_t>(ZkProt::value16(&c));
    payload.m_cursor += 2;
    status.isRead = true;
    return 0;
}

int PlBase::parseReaderDiagMode20(ZkPayl& payload, ReaderDiag::FwStatus& status) {
    const uint32_t left = bytesLeft(payload);
    // Checked before the text is touched: a failed parse keeps the text that
    // the still set isRead stands for.
    if (left < 1) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    status.updateResult.clear();
    const uint32_t n = std::min(left, kBlockData);
    // Ends at a zero byte or after n bytes, so text without a terminator is accepted. The bytes
    // 'O', 'K', 0 move the cursor by 3 and store two characters; a leading zero gives an empty
    // text that still counts as read.
    for (uint32_t i = 0; i < n; ++i) {
        const unsigned char ch = *payload.m_cursor++;
        if (ch == 0) break;  // the terminator is taken, not stored
        status.updateResult += static_cast<char>(ch);
    }
    status.isRead = true;
    return 0;
}

int PlBase::parseReaderDiagMode21(ZkPayl& payload, ReaderDiag::CfgChange& status) {
    if (bytesLeft(payload) < 1) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    // Only this byte is used; whatever follows it in the block stays unread.
    status.changeState = *payload.m_cursor++;
    status.isRead = true;
    return 0;
}

}  // namespace Payload
}  // namespace KELM
