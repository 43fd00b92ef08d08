// Configuration page reads of PlBase: the short form 0x80 (page byte,
// 14-byte pages) and the extended form 0x8A (16-bit page address, pages of
// up to 255 bytes whose length the answer announces).
#include <cstdint>
#include <vector>

#include "Payload.h"
#include "PayloadCommand.h"

namespace KELM {
namespace Payload {

namespace {

constexpr uint32_t kMaxShortPage = 63;
constexpr uint32_t kShortPageSize = 14;
constexpr unsigned char kShortEeprom = 0x80;
constexpr uint32_t kMaxExtendedPage = 65535;
// Behind the status of a 0x8A answer: one byte the reader does not
// explain, the page length N and the 16-bit page address, then N bytes.
constexpr uint32_t kExtendedHeader = 4;

}  // namespace

int PlBase::readConfig_80(PlBuf& buf, uint32_t page, ZkWipedBytes& data, bool eeprom) {
    if (page > kMaxShortPage) {
        KELM_PL_LOG_RESULT(*this, kErrCommandParameter);
        return kErrCommandParameter;
    }
    unsigned char* c = buf.request.m_data;
    *c++ = 0x80;
    *c++ = static_cast<unsigned char>(page | (eeprom ? kShortEeprom : 0x00));
    finishRequest(buf.request, c);
    const int r = PL_EXCHANGE(buf);
    if (r != 0) return r;
    return parseConfig_80(buf.response, data);
}

int PlBase::parseConfig_80(ZkPayl& payload, ZkWipedBytes& data) {
    if (bytesLeft(payload) < kShortPageSize) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    // Bytes beyond the 14 of the page are not part of it.
    data.assign(payload.m_cursor, payload.m_cursor + kShortPageSize);
    payload.m_cursor += kShortPageSize;
    return 0;
}

int PlBase::readConfig_8A(PlBuf& buf, uint32_t page, ZkWipedBytes& data, bool eeprom) {
    if (page > kMaxExtendedPage) {
        KELM_PL_LOG_RESULT(*this, kErrCommandParameter);
        return kErrCommandParameter;
    }
    unsigned char* c = buf.request.m_data;
    *c++ = 0x8A;
    *c++ = 0x02;
    *c++ = 0x01;
    *c++ = eeprom ? 0x01 : 0x00;
    ZkProt::setValue16(page, &c);
    *c++ = 0x01;  // one page
    finishRequest(buf.request, c);
    const int r = PL_EXCHANGE(buf);
    if (r != 0) return r;
    return parseConfig_8A(buf.response, page, data);
}

int PlBase::parseConfig_8A(ZkPayl& payload, uint32_t page, ZkWipedBytes& data) {
    if (bytesLeft(payload) < kExtendedHeader) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    // The answer names its page: one for another page is the answer to an
    // earlier request (a reader that repeated an answer) and is not taken.
    const unsigned char* address = payload.m_cursor + 2;
    if (ZkProt::value16(&address) != page) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadParser);
        return kErrPayloadParser;
    }
    const uint32_t length = payload.m_cursor[1];  // behind one byte that is not interpreted
    // An answer that announces more bytes than it carries is refused rather
    // than filled from whatever the buffer held before.
    if (bytesLeft(payload) - kExtendedHeader < length) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    payload.m_cursor += kExtendedHeader;
    data.assign(payload.m_cursor, payload.m_cursor + length);
    payload.m_cursor += length;
    return 0;
}

}  // namespace Payload
}  // namespace KELM
