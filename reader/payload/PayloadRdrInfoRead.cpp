// Reader information (0x66): the single-mode and all-modes reads, the mode
// dispatch and the peripheral-device mode.
#include "Payload.h"
#include "PayloadAmount.h"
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
    return parseReaderInfoModeAll(buf.response, info);
}

int PlBase::parseReaderInfoModeAll(ZkPayl& payload, ReaderInfo& info) {
    info.clear();
    if (bytesLeft(payload) < 1) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    const uint32_t count = *payload.m_cursor++;
    unsigned char* const first = payload.m_cursor;
    for (uint32_t i = 0; i < count; ++i) {
        // A block that passes the end of the answer is not read.
        if (bytesLeft(payload) < kBlockSize) {
            KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
            return kErrPayloadLength;
        }
        const unsigned char mode = *payload.m_cursor++;
        // A mode's parser sees only its own 30 bytes: a count that needs
        // more fails, never taking the next block's bytes as data.
        int p = 0;
        {
            const BlockBounds block(payload, static_cast<uint32_t>(first + (i + 1) * kBlockSize - payload.m_data));
            p = parseReaderInfoModeXX(payload, mode, info);
        }
        if (p != 0) return p;
        // The next block starts 31 bytes on, whatever the parser took.
        payload.m_cursor = first + (i + 1) * kBlockSize;
    }
    // Bytes behind the blocks the count announced: the count does not
    // describe this answer.
    if (Amount::allRead(payload) != 0) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadParser);
        return kErrPayloadParser;
    }
    // The firmware block names the reader type: an answer without it would
    // make the reader one of type 0, with no configuration memory.
    if (!info.rfcFw.isRead) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadParser);
        return kErrPayloadParser;
    }
    return 0;
}

int PlBase::parseReaderInfoModeXX(ZkPayl& payload, unsigned char mode, ReaderInfo& info) {
    switch (mode) {
    case 0x00: return parseReaderInfoMode00(payload, info.rfcFw);
    case 0x01: return parseReaderInfoMode01(payload, info.accFw);
    case 0x02: return parseReaderInfoMode02(payload, info.usbFw);
    case 0x03: return parseReaderInfoMode03(payload, info.rfDecoder);
    case 0x04: return parseReaderInfoMode04(payload, info.fwFunction);
    case 0x05: return parseReaderInfoMode05(payload, info.bootFw);
    case 0x06: return parseReaderInfoMode06(payload, info.keyboardFw);
    case 0x07: return parseReaderInfoMode07(payload, info.tavoioFw);
    case 0x08: return parseReaderInfoMode08(payload, info.tavoTrDriver);
    case 0x09: return parseReaderInfoMode09(payload, info.wifiFw);
    case 0x0A: return parseReaderInfoMode0A(payload, info.bluetooth);
    case 0x0B: return parseReaderInfoMode0B(payload, info.barcodeFw);
    case 0x10: return parseReaderInfoMode10(payload, info.hwInfo);
    case 0x11: return parseReaderInfoMode11(payload, info.samInfo);
    case 0x12: return parseReaderInfoMode12(payload, info.cpuInfo);
    case 0x15: return parseReaderInfoMode15(payload, info.rfStackFw);
    case 0x16: return parseReaderInfoMode16(payload, info.uvqFw);
    case 0x40: return parseReaderInfoMode40(payload, info.rdCfgInfo);
    case 0x41: return parseReaderInfoMode40(payload, info.wrCfgInfo);
    case 0x50: return parseReaderInfoMode50(payload, info.lanParam);
    case 0x51: return parseReaderInfoMode51(payload, info.lanParam);
    case 0x52: return parseReaderInfoMode52(payload, info.lanParam);
    case 0x53: return parseReaderInfoMode53(payload, info.lanParam);
    case 0x54: return parseReaderInfoMode54(payload, info.wifiParam);
    case 0x55: return parseReaderInfoMode55(payload, info.wifiParam);
    case 0x56: return parseReaderInfoMode56(payload, info.wifiParam);
    case 0x57: return parseReaderInfoMode57(payload, info.wifiParam);
    case 0x58: return parseReaderInfoMode58(payload, info.bluetoothConnection);
    case 0x60: return parseReaderInfoMode60(payload, info.ioCap);
    case 0x61: return parseReaderInfoMode61(payload, info.periphDev);
    case 0x80: {
        // The reader type of this record's own mode 0x00 (0 when not read).
        const uint32_t readerType = static_cast<uint32_t>(info.rfcFw.readerAssembly) << 8 | info.rfcFw.readerTypeLow;
        return parseReaderInfoMode80(payload, info.deviceInfo, readerType);
    }
    case 0x81: return parseReaderInfoMode81(payload, info.deviceInfo);
    default: return skipUnknownReaderInfoMode(mode);
    }
}

int PlBase::parseReaderInfoMode61(ZkPayl& payload, ReaderInfo::PeriphDev& dev) {
    if (bytesLeft(payload) < 1) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    const uint32_t count = payload.m_cursor[0];
    if (bytesLeft(payload) - 1 < 2 * count) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    ++payload.m_cursor;
    dev.devices.clear();
    dev.devices.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        ReaderInfo::PeriphAddr device;
        device.deviceType = *payload.m_cursor++;
        device.busAddress = *payload.m_cursor++;
        dev.devices.push_back(device);
    }
    dev.isRead = true;
    return 0;
}

}  // namespace Payload
}  // namespace KELM
