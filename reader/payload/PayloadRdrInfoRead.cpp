// Reader information (0x66): the single-mode and all-modes reads, the mode
// dispatch and the peripheral-device mode.
#include "Payload.h"
#include "PayloadCommand.h"

namespace KELM {
namespace Payload {

namespace {

constexpr unsigned char kCommand = 0x66;
constexpr unsigned char kAllModes = 0xFF;
constexpr uint32_t kBlockSize = 31;  // mode byte and 30 data bytes

void modeRequest(PlBuf& buf, unsigned char mode) {
    unsigned char* c = buf.request.m_data;
    *c++ = kCommand;
    *c++ = mode;
    finishRequest(buf.request, c);
}

}  // namespace

int PlBase::readReaderInfo_66(PlBuf& buf, unsigned char mode, ReaderInfo& info) {
    if (mode == kAllModes) return readReaderInfoAll_66(buf, info);
    modeRequest(buf, mode);
    const int r = PL_EXCHANGE(buf);
    if (r != 0) return r;
    return parseReaderInfoModeXX(buf.response, mode, info);
}

int PlBase::readReaderInfoAll_66(PlBuf& buf, ReaderInfo& info) {
    modeRequest(buf, kAllModes);
    const int r = PL_EXCHANGE(buf);
    if (r != 0) return r;
    info.clear();
    if (bytesLeft(buf.response) < 1) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    const uint32_t count = *buf.response.m_cursor++;
    unsigned char* const first = buf.response.m_cursor;
    for (uint32_t i = 0; i < count; ++i) {
        buf.response.m_cursor = first + i * kBlockSize;
        // A block that passes the end of the answer is not read.
        if (bytesLeft(buf.response) < kBlockSize) {
            KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
            return kErrPayloadLength;
        }
        const unsigned char mode = *buf.response.m_cursor++;
        const int p = parseReaderInfoModeXX(buf.response, mode, info);
        if (p != 0) return p;
    }
    return 0;
}

int PlBase::parseReaderInfoModeXX(ZkPayl& payload, unsigned char mode, ReaderInfo& info) {
    (void)payload;
    (void)mode;
    (void)info;
    return 0;  // the mode parsers are dispatched here once they land
}

int PlBase::parseReaderInfoMode61(ZkPayl& payload, ReaderInfo::PeriphDev& dev) {
    (void)payload;
    (void)dev;
    return kErrPayloadParser;
}

}  // namespace Payload
}  // namespace KELM
