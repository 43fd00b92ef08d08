// Reader information (0x66) parsers of PlBase for the controller firmware
// modes (0x00, 0x01, 0x02, 0x05, 0x06, 0x07, 0x15, 0x16), the byte-string
// modes of the decoder, functions, drivers and barcode engine (0x03, 0x04,
// 0x08, 0x0B) and the WLAN and Bluetooth modules (0x09, 0x0A).
//
// The cursor stands on the mode's first data byte. In an answer of all modes
// the bytes left run to the end of the whole answer, so every block but the
// last offers its 30 bytes; the caller puts the cursor on the next block.
#include <cstdint>
#include <vector>

#include "Payload.h"

namespace KELM {
namespace Payload {

namespace {

// Data bytes of one mode block.
constexpr uint32_t kBlockData = 30;

// Replaces bytes by the next ones of payload, at most one block's worth.
void takeBytes(ZkPayl& payload, std::vector<uint8_t>& bytes) {
    const uint32_t left = bytesLeft(payload);
    const uint32_t n = left < kBlockData ? left : kBlockData;
    bytes.assign(payload.m_cursor, payload.m_cursor + n);
    payload.m_cursor += n;
}

}  // namespace

// Each fixed-layout parser checks the bytes it needs first and reads them
// through a local cursor, moved on to the payload's only once all is read.

int PlBase::parseReaderInfoMode00(ZkPayl& payload, ReaderInfo::RfcFw& rfcFw) {
    constexpr uint32_t kFixed = 11;
    uint32_t left = bytesLeft(payload);
    if (left < kFixed) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    // The optional parts at the end keep their cleared values when the
    // block ends before them.
    rfcFw = ReaderInfo::RfcFw();
    const unsigned char* c = payload.m_cursor;
    rfcFw.swMajor = *c++;
    rfcFw.swMinor = *c++;
    rfcFw.swDev = *c++;
    rfcFw.hwRevision = *c++;
    rfcFw.readerTypeLow = *c++;
    rfcFw.trTypes = static_cast<uint16_t>(ZkProt::value16(&c));
    rfcFw.rxBufferSize = ZkProt::value16(&c);
    rfcFw.txBufferSize = ZkProt::value16(&c);
    left -= kFixed;
    if (left >= 2) {
        rfcFw.uhfTrTypes = static_cast<uint16_t>(ZkProt::value16(&c));
        left -= 2;
        if (left >= 2) {
            rfcFw.readerRevision = *c++;
            rfcFw.readerAssembly = *c++;
            left -= 2;
            if (left >= 5) {
                rfcFw.extension = *c++;
                rfcFw.configId = ConfigId(ZkProt::value32(&c));
            }
        }
    }
    payload.m_cursor += c - payload.m_cursor;
    rfcFw.isRead = true;
    return 0;
}

int PlBase::parseReaderInfoMode01(ZkPayl& payload, ReaderInfo::AccFw& accFw) {
    if (bytesLeft(payload) < 7) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    unsigned char*& c = payload.m_cursor;
    accFw.swMajor = *c++;
    accFw.swMinor = *c++;
    accFw.swDev = *c++;
    accFw.hwRevision = *c++;
    accFw.sw2Major = *c++;
    accFw.sw2Minor = *c++;
    accFw.sw2Dev = *c++;
    accFw.isRead = true;
    return 0;
}

int PlBase::parseReaderInfoMode02(ZkPayl& payload, ReaderInfo::UsbFw& usbFw) {
    if (bytesLeft(payload) < 4) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    unsigned char*& c = payload.m_cursor;
    usbFw.swMajor = *c++;
    usbFw.swMinor = *c++;
    usbFw.swDev = *c++;
    usbFw.hwRevision = *c++;
    usbFw.isRead = true;
    return 0;
}

int PlBase::parseReaderInfoMode05(ZkPayl& payload, ReaderInfo::BootFw& bootFw) {
    if (bytesLeft(payload) < 2) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    unsigned char*& c = payload.m_cursor;
    bootFw.swMajor = *c++;
    bootFw.swMinor = *c++;
    bootFw.swDev = 0;  // the bootloader reports two numbers only
    bootFw.isRead = true;
    return 0;
}

int PlBase::parseReaderInfoMode06(ZkPayl& payload, ReaderInfo::KeyboardFw& keyboardFw) {
    if (bytesLeft(payload) < 8) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    const unsigned char* c = payload.m_cursor;
    keyboardFw.status = static_cast<uint16_t>(ZkProt::value16(&c));
    keyboardFw.swMajor = *c++;
    keyboardFw.swMinor = *c++;
    keyboardFw.hwRevision = ZkProt::value32(&c);
    payload.m_cursor += 8;
    keyboardFw.isRead = true;
    return 0;
}

int PlBase::parseReaderInfoMode07(ZkPayl& payload, ReaderInfo::TavoioFw& tavoioFw) {
    if (bytesLeft(payload) < 7) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    unsigned char*& c = payload.m_cursor;
    tavoioFw.swMajor = *c++;
    tavoioFw.swMinor = *c++;
    tavoioFw.hwRevision = *c++;
    tavoioFw.noOfInputs = *c++;
    tavoioFw.noOfOutputs = *c++;
    tavoioFw.noOfRelays = *c++;
    tavoioFw.noOfSignalers = *c++;
    tavoioFw.isRead = true;
    return 0;
}

int PlBase::parseReaderInfoMode15(ZkPayl& payload, ReaderInfo::RfStackFw& rfStackFw) {
    if (bytesLeft(payload) < 4) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    unsigned char*& c = payload.m_cursor;
    rfStackFw.swMajor = *c++;
    rfStackFw.swMinor = *c++;
    rfStackFw.iso7816SwMajor = *c++;
    rfStackFw.iso7816SwMinor = *c++;
    rfStackFw.isRead = true;
    return 0;
}

int PlBase::parseReaderInfoMode16(ZkPayl& payload, ReaderInfo::UvqFw& uvqFw) {
    if (bytesLeft(payload) < 2) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    unsigned char*& c = payload.m_cursor;
    uvqFw.swMajor = *c++;
    uvqFw.swMinor = *c++;
    uvqFw.isRead = true;
    return 0;
}

int PlBase::parseReaderInfoMode03(ZkPayl& payload, ReaderInfo::RfDecoder& rfDecoder) {
    if (bytesLeft(payload) == 0) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    takeBytes(payload, rfDecoder.data);
    rfDecoder.isRead = true;
    return 0;
}

int PlBase::parseReaderInfoMode04(ZkPayl& payload, ReaderInfo::FwFunction& fwFunction) {
    if (bytesLeft(payload) == 0) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    takeBytes(payload, fwFunction.data);
    fwFunction.isRead = true;
    return 0;
}

int PlBase::parseReaderInfoMode08(ZkPayl& payload, ReaderInfo::TavoTrDriver& tavoTrDriver) {
    const uint32_t left = bytesLeft(payload);
    if (left == 0) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    const uint32_t n = left < kBlockData ? left : kBlockData;
    tavoTrDriver.drivers.clear();
    for (uint32_t i = 0; i < n; ++i) {
        const unsigned char code = *payload.m_cursor++;
        if (code == 0xFF) break;  // end mark: read, not stored
        tavoTrDriver.drivers.push_back(code);
    }
    tavoTrDriver.isRead = true;
    return 0;
}

int PlBase::parseReaderInfoMode09(ZkPayl& payload, ReaderInfo::WifiFw& wifiFw) {
    if (bytesLeft(payload) == 0) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    takeBytes(payload, wifiFw.data);
    wifiFw.isRead = true;
    return 0;
}

int PlBase::parseReaderInfoMode0A(ZkPayl& payload, ReaderInfo::Bluetooth& bluetooth) {
    if (bytesLeft(payload) == 0) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    takeBytes(payload, bluetooth.data);
    bluetooth.isRead = true;
    return 0;
}

int PlBase::parseReaderInfoMode0B(ZkPayl& payload, ReaderInfo::BarcodeFw& barcodeFw) {
    if (bytesLeft(payload) == 0) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    takeBytes(payload, barcodeFw.data);
    barcodeFw.isRead = true;
    return 0;
}

}  // namespace Payload
}  // namespace KELM
