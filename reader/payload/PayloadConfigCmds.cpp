// Configuration page write and reset commands of PlBase: the short form
// 0x81 and 0x83 (page byte, 14-byte pages) and the extended form 0x8B and
// 0x8C (16-bit page address, pages of up to 255 bytes).
#include <cstdint>
#include <cstring>
#include <vector>

#include "Payload.h"
#include "PayloadCommand.h"

namespace KELM {
namespace Payload {

namespace {

// Each command method builds one request in buf.request, sends it with PL_EXCHANGE and returns
// that result. Page numbers and data sizes that do not fit their fields are logged and refused
// with kErrCommandParameter before the buffer is touched. The bytes are then written through a
// moving pointer c, which finishRequest takes as the end of the request, so it has to run after
// the last byte is written and before the exchange.
constexpr uint32_t kMaxShortPage = 63;
constexpr size_t kShortPageSize = 14;
constexpr uint32_t kMaxExtendedPage = 65535;
constexpr size_t kMaxExtendedPageSize = 255;

// Bits of the short form's page byte.
constexpr unsigned char kShortEeprom = 0x80;
// Page numbers end at 63 (0x3F), so they never reach this bit or the EEPROM bit.
constexpr unsigned char kShortComplete = 0x40;

// Bits of the mode byte of 0x8B.
constexpr unsigned char kModeEeprom = 0x01;
constexpr unsigned char kModeCommit = 0x08;
constexpr unsigned char kModeStart = 0x10;



unsigned char shortPageByte(uint32_t page, bool eeprom) {
    return static_cast<unsigned char>((page & 0x3Fu) | (eeprom ? kShortEeprom : 0x00));
}

// The first bytes of both extended requests: command, 0x02, 0x01.
unsigned char* extendedHead(PlBuf& buf, unsigned char command) {
    unsigned char* c = buf.request.m_data;
    *c++ = command;
    *c++ = 0x02;
    *c++ = 0x01;
    return c;
}

}  // namespace

int PlBase::writeConfig_81(PlBuf& buf, uint32_t page, const ZkWipedBytes& data, bool eeprom) {
    // The size must be exactly 14 because the copy below is fixed at 14 bytes: shorter data would
    // be read past its end, longer data cut without notice.
    if (page > kMaxShortPage || data.size() != kShortPageSize) {
        KELM_PL_LOG_RESULT(*this, kErrCommandParameter);
        return kErrCommandParameter;
    }
    unsigned char* c = buf.request.m_data;
    *c++ = 0x81;
    *c++ = shortPageByte(page, eeprom);
    std::memcpy(c, data.data(), kShortPageSize);
    c += kShortPageSize;
    finishRequest(buf.request, c);
    return PL_EXCHANGE(buf);
}

int PlBase::resetConfig_83(PlBuf& buf, uint32_t page, bool eeprom) {
    if (page > kMaxShortPage) {
        KELM_PL_LOG_RESULT(*this, kErrCommandParameter);
        return kErrCommandParameter;
    }
    unsigned char* c = buf.request.m_data;
    *c++ = 0x83;
    *c++ = shortPageByte(page, eeprom);
    finishRequest(buf.request, c);
    return PL_EXCHANGE(buf);
}

int PlBase::resetCompleteConfig_83(PlBuf& buf, bool eeprom) {
    unsigned char* c = buf.request.m_data;
    *c++ = 0x83;
    *c++ = static_cast<unsigned char>(kShortComplete | (eeprom ? kShortEeprom : 0x00));
    finishRequest(buf.request, c);
    return PL_EXCHANGE(buf);
}

int PlBase::writeConfig_8B(PlBuf& buf, uint32_t page, const ZkWipedBytes& data, bool eeprom,
                           bool start, bool commit) {
    // The length travels in one byte, so 256 would go out as 0. Empty data is accepted and sent
    // with length 0.
    if (page > kMaxExtendedPage || data.size() > kMaxExtendedPageSize) {
        KELM_PL_LOG_RESULT(*this, kErrCommandParameter);
        return kErrCommandParameter;
    }
    // Mode example: eeprom, start and commit together give 0x01 | 0x10 | 0x08 = 0x19.
    unsigned char* c = extendedHead(buf, 0x8B);
    *c++ = static_cast<unsigned char>((eeprom ? kModeEeprom : 0x00) | (start ? kModeStart : 0x00) |
                                      (commit ? kModeCommit : 0x00));
    *c++ = 0x01;  // one page
    *c++ = static_cast<unsigned char>(data.size());
    ZkProt::setValue16(page, &c);
    if (!data.empty()) std::memcpy(c, data.data(), data.size());
    c += data.size();
    finishRequest(buf.request, c);
    return PL_EXCHANGE(buf);
}

int PlBase::resetConfig_8C(PlBuf& buf, uint32_t page, bool eeprom) {
    if (page > kMaxExtendedPage) {
        KELM_PL_LOG_RESULT(*this, kErrCommandParameter);
        return kErrCommandParameter;
    }
    // Here the address precedes the page count, while 0x8B sends count and length first.
    unsigned char* c = extendedHead(buf, 0x8C);
    *c++ = eeprom ? 0x01 : 0x00;
    ZkProt::setValue16(page, &c);
    *c++ = 0x01;  // one page
    finishRequest(buf.request, c);
    return PL_EXCHANGE(buf);
}

int PlBase::resetCompleteConfig_8C(PlBuf& buf, bool eeprom) {
    // The 0x40 bit selects the complete reset; the address and count fields stay in place as
    // zeros.
    unsigned char* c = extendedHead(buf, 0x8C);
    *c++ = eeprom ? 0x41 : 0x40;
    *c++ = 0x00;
    *c++ = 0x00;
    *c++ = 0x00;
    finishRequest(buf.request, c);
    return PL_EXCHANGE(buf);
}

}  // namespace Payload
}  // namespace KELM
