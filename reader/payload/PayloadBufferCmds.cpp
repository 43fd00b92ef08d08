// Buffer and notification commands of PlBase: 0x2D 0x01, 0x31 to 0x34,
// 0x3A, and the flags of the diagnostic event a reader sends as a 0x6E
// request.
#include <cstddef>
#include <cstdint>

#include "records/KelmBufferInfo.h"
#include "records/KelmDiagEventItem.h"
#include "records/KelmTagEventLayout.h"
#include "Payload.h"
#include "PayloadCommand.h"

namespace KELM {
namespace Payload {

namespace {

// A command byte and its sub-command byte, without further data.
void plainCommand(PlBuf& buf, unsigned char command, unsigned char sub) {
    unsigned char* c = buf.request.m_data;
    *c++ = command;
    *c++ = sub;
    finishRequest(buf.request, c);
}

// Builds [0x34][0x01][kind][scanTime] once scanTime has passed its check.
// Whether a number fits the 16-bit word that carries it; a negative one
// would go as another number.
bool wordFits(int value) { return value >= 0 && value <= 65535; }

void startEventRequest(PlBuf& buf, unsigned char kind, int scanTime) {
    unsigned char* c = buf.request.m_data;
    *c++ = 0x34;
    *c++ = 0x01;
    *c++ = kind;
    ZkProt::setValue16(static_cast<uint32_t>(scanTime), &c);
    finishRequest(buf.request, c);
}

// Sets mask in byte index of one sector's support mask or flag bits; bytes
// the caller did not size are left alone.
void orBit(std::vector<uint8_t>& bytes, size_t index, uint8_t mask) {
    if (index < bytes.size()) bytes[index] = static_cast<uint8_t>(bytes[index] | mask);
}

// Flag positions of the three sectors.
constexpr uint8_t kAlertTemperature = 0x01;  // alert byte 0
constexpr uint8_t kWarnHfHardware = 0x01;    // warning byte 0
constexpr uint8_t kWarnHfNoise = 0x02;
constexpr uint8_t kWarnHfImpedance = 0x08;
constexpr uint8_t kWarnHfPower = 0x10;
constexpr uint8_t kWarnChannel = 0x20;  // channel allocation, reader type 94 only
constexpr uint8_t kWarnTemperature = 0x40;
constexpr uint8_t kWarnHfSync = 0x80;
constexpr uint8_t kWarnHfMux = 0x01;  // warning byte 1
constexpr uint8_t kWarnHfDat = 0x02;
constexpr uint8_t kErrDcOut = 0x40;  // error byte 1

// Marks flags of a sector as reported by the reader.
void support(DiagEventItem::FlagSector& sector, size_t index, uint8_t mask) { orBit(sector.supported, index, mask); }

// Turns flags of a sector on when the status bits say so.
void setIf(bool on, DiagEventItem::FlagSector& sector, size_t index, uint8_t mask) {
    if (on) orBit(sector.flags, index, mask);
}

}  // namespace

int PlBase::clearDiagEvent_2D(PlBuf& buf) {
    plainCommand(buf, 0x2D, 0x01);
    return PL_EXCHANGE(buf);
}

int PlBase::readBufferInfo_31(PlBuf& buf, BufferInfo& info) {
    plainCommand(buf, 0x31);
    const int r = PL_EXCHANGE_FOR_DATA(buf, 6);
    if (r != 0) return r;
    const unsigned char* c = buf.response.m_cursor;
    info.counter1 = ZkProt::value16(&c);
    info.counter2 = ZkProt::value16(&c);
    info.counter3 = ZkProt::value16(&c);
    buf.response.m_cursor += 6;
    return 0;
}

int PlBase::clearBuffer_32(PlBuf& buf) {
    plainCommand(buf, 0x32);
    return PL_EXCHANGE(buf);
}

int PlBase::initializeBuffer_33(PlBuf& buf) {
    plainCommand(buf, 0x33);
    return PL_EXCHANGE(buf);
}

int PlBase::triggerNotification_34_00(PlBuf& buf) {
    plainCommand(buf, 0x34, 0x00);
    return PL_EXCHANGE(buf);
}

int PlBase::triggerStopRfidEvent_34_10(PlBuf& buf) {
    plainCommand(buf, 0x34, 0x10);
    return PL_EXCHANGE(buf);
}

int PlBase::triggerStartRfidEvent_34_01_84(PlBuf& buf, int scanTime) {
    if (!wordFits(scanTime)) {
        KELM_PL_LOG_RESULT(*this, kErrCommandParameter);
        return kErrCommandParameter;
    }
    startEventRequest(buf, 0x84, scanTime);
    return PL_EXCHANGE(buf);
}

int PlBase::triggerStartBarcodeEvent_34_01_C2(PlBuf& buf, int scanTime) {
    if (!wordFits(scanTime)) {
        KELM_PL_LOG_RESULT(*this, kErrCommandParameter);
        return kErrCommandParameter;
    }
    startEventRequest(buf, 0xC2, scanTime);
    return PL_EXCHANGE(buf);
}

int PlBase::adjustAutoReadMode_3A(PlBuf& buf, const TagEventLayout& layout, int scanEngine) {
    if (!wordFits(scanEngine)) {
        KELM_PL_LOG_RESULT(*this, kErrCommandParameter);
        return kErrCommandParameter;
    }
    unsigned char* c = buf.request.m_data;
    *c++ = 0x3A;
    *c++ = 0x00;
    ZkProt::setValue32(layout.flags, &c);
    ZkProt::setValue16(static_cast<uint32_t>(scanEngine), &c);
    finishRequest(buf.request, c);
    return PL_EXCHANGE(buf);
}

int PlBase::parseReaderDiagMode01(ZkPayl& payload, DiagEventItem& item, uint32_t readerType) {
    // The caller guarantees both bytes; without them nothing is read or set.
    if (bytesLeft(payload) < 2) return 0;
    const uint8_t b0 = payload.m_cursor[0];
    const uint8_t b1 = payload.m_cursor[1];
    payload.m_cursor += 2;

    DiagEventItem::SectorError& err = item.error;
    DiagEventItem::SectorAlert& alert = item.alert;
    DiagEventItem::SectorWarning& warn = item.warning;
    switch (readerType) {
    case 43:
    case 44:
        support(alert, 0, kAlertTemperature);
        support(warn, 0, kWarnHfHardware | kWarnHfImpedance | kWarnHfPower | kWarnTemperature | kWarnHfSync);
        support(warn, 1, kWarnHfMux | kWarnHfDat);
        setIf(b0 & 0x80, alert, 0, kAlertTemperature);
        setIf(b0 & 0x40, warn, 0, kWarnHfSync);
        setIf(b0 & 0x20, warn, 0, kWarnTemperature);
        setIf(b0 & 0x10, warn, 0, kWarnHfPower);
        setIf(b0 & 0x0C, warn, 0, kWarnHfImpedance);
        setIf(b0 & 0x01, warn, 0, kWarnHfHardware);
        setIf(b1 & 0x02, warn, 1, kWarnHfDat);
        setIf(b1 & 0x01, warn, 1, kWarnHfMux);
        break;
    case 45:
        support(err, 1, kErrDcOut);
        support(alert, 0, kAlertTemperature);
        support(warn, 0, kWarnHfNoise | kWarnHfImpedance | kWarnHfPower | kWarnTemperature);
        support(warn, 1, kWarnHfMux | kWarnHfDat);
        setIf(b0 & 0x80, alert, 0, kAlertTemperature);
        setIf(b0 & 0x20, warn, 0, kWarnTemperature);
        setIf(b0 & 0x10, warn, 0, kWarnHfPower);
        setIf(b0 & 0x04, warn, 0, kWarnHfImpedance);
        setIf(b0 & 0x02, warn, 0, kWarnHfNoise);
        setIf(b1 & 0x04, err, 1, kErrDcOut);
        setIf(b1 & 0x02, warn, 1, kWarnHfDat);
        setIf(b1 & 0x01, warn, 1, kWarnHfMux);
        break;
    case 91:
    case 101:
        support(alert, 0, kAlertTemperature);
        support(warn, 0, kWarnHfNoise | kWarnHfImpedance | kWarnHfPower | kWarnTemperature);
        setIf(b0 & 0x80, alert, 0, kAlertTemperature);
        setIf(b0 & 0x20, warn, 0, kWarnTemperature);
        setIf(b0 & 0x10, warn, 0, kWarnHfPower);
        setIf(b0 & 0x02, warn, 0, kWarnHfNoise);
        setIf(b1 & 0x0F, warn, 0, kWarnHfImpedance);
        break;
    case 94:
        support(warn, 0, kWarnHfHardware | kWarnHfNoise | kWarnHfImpedance | kWarnHfPower | kWarnChannel);
        setIf(b0 & 0x20, warn, 0, kWarnChannel);
        setIf(b0 & 0x10, warn, 0, kWarnHfPower);
        setIf(b0 & 0x02, warn, 0, kWarnHfNoise);
        setIf(b0 & 0x01, warn, 0, kWarnHfHardware);
        setIf(b1 & 0x0F, warn, 0, kWarnHfImpedance);
        break;
    case 351:
    case 607:
    case 863:
        support(alert, 0, kAlertTemperature);
        support(warn, 0, kWarnHfImpedance | kWarnHfPower | kWarnTemperature);
        setIf(b0 & 0x80, alert, 0, kAlertTemperature);
        setIf(b0 & 0x20, warn, 0, kWarnTemperature);
        setIf(b0 & 0x10, warn, 0, kWarnHfPower);
        setIf(b1 & 0x03, warn, 0, kWarnHfImpedance);
        break;
    default:
        break;
    }
    return 0;
}

}  // namespace Payload
}  // namespace KELM
