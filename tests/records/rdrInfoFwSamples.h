// Firmware, decoder, function, driver, barcode and module sub-records of
// three sample readers, set field by field: a dual-frequency reader of type
// 62 with every one of these modes read, a wearable of type 140 and a desktop
// reader of type 83 with both SAM sockets in use. Their reports are kept in
// tests/records/data/readerinfo-<type>-fw-a.txt (modes 0x00 to 0x0B) and
// readerinfo-<type>-fw-b.txt (modes 0x15 and 0x16).
#ifndef KELM_RDR_INFO_FW_SAMPLES_H
#define KELM_RDR_INFO_FW_SAMPLES_H

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "records/KelmRdrInfo.h"

namespace recordtest {

// The bytes of one mode block: the given ones, padded with zeros to 30.
inline std::vector<uint8_t> fwBlock(std::initializer_list<uint8_t> bytes) {
    std::vector<uint8_t> out(bytes);
    out.resize(30, 0x00);
    return out;
}

inline void fillFwSample62(KELM::ReaderInfo& info) {
    KELM::ReaderInfo::RfcFw& rfc = info.rfcFw;
    rfc.isRead = true;
    rfc.swMajor = 3;
    rfc.swMinor = 10;
    rfc.swDev = 7;
    rfc.hwRevision = 0x42;
    rfc.readerTypeLow = 62;
    rfc.trTypes = 0x00A3;
    rfc.rxBufferSize = 4096;
    rfc.txBufferSize = 1024;
    rfc.uhfTrTypes = 0x0010;
    rfc.readerRevision = 2;
    rfc.readerAssembly = 0;
    rfc.extension = 0x11;
    rfc.configId = KELM::ConfigId(0x01020304);

    info.accFw = {true, 2, 1, 0, 0x1A, 1, 0, 3};
    info.usbFw = {true, 1, 5, 2, 3};
    // Read, but type 62 has no decoder report.
    info.rfDecoder.isRead = true;
    info.rfDecoder.data = fwBlock({0x01, 0x02, 0x03, 0x04});
    info.fwFunction.isRead = true;
    for (uint8_t i = 0; i < 30; ++i) info.fwFunction.data.push_back(i);
    info.bootFw = {true, 1, 2, 0};
    info.keyboardFw = {true, 0x0301, 0x12, 0x0A, 0x00001234};
    info.tavoioFw = {true, 0, 0, 0, 0, 0, 0, 0};
    info.tavoTrDriver.isRead = true;
    info.tavoTrDriver.drivers = {0x03, 0x04, 0x84, 0x07};
    // Read, but type 62 has no WLAN module report.
    info.wifiFw.isRead = true;
    info.wifiFw.data = fwBlock({0x01, 0x02, 0x0A});
    info.bluetooth.isRead = true;
    info.bluetooth.data = fwBlock({3, 5, 12});
    info.barcodeFw.isRead = true;
    info.barcodeFw.data = fwBlock({0x02, 0x01, 0x00, 0x04, 'V', '1', '.', '2'});
    info.rfStackFw = {true, 2, 3, 1, 4};
    info.uvqFw = {true, 1, 0};
}

inline void fillFwSample140(KELM::ReaderInfo& info) {
    KELM::ReaderInfo::RfcFw& rfc = info.rfcFw;
    rfc.isRead = true;
    rfc.swMajor = 1;  // 1.01: the barcode engine reports the 2D layout
    rfc.swMinor = 1;
    rfc.swDev = 0;
    rfc.hwRevision = 0x10;
    rfc.readerTypeLow = 140;
    rfc.trTypes = 0x0010;
    rfc.rxBufferSize = 1024;
    rfc.txBufferSize = 256;

    info.accFw = {true, 1, 3, 9, 0x02, 0, 0, 0};
    info.rfDecoder.isRead = true;
    info.rfDecoder.data = fwBlock({0x01, 0x02, 0x03, 0x04});
    info.fwFunction.isRead = true;
    info.fwFunction.data = fwBlock({0x01});
    info.bootFw = {true, 1, 0, 0};
    info.wifiFw.isRead = true;
    info.wifiFw.data = fwBlock({0x01, 0x02, 0x0A});
    info.barcodeFw.isRead = true;
    info.barcodeFw.data = fwBlock({0x01, 0x02, 0x03, 0x04});
    info.rfStackFw = {true, 3, 1, 0, 0};
}

inline void fillFwSample83(KELM::ReaderInfo& info) {
    KELM::ReaderInfo::RfcFw& rfc = info.rfcFw;
    rfc.isRead = true;
    rfc.swMajor = 3;
    rfc.swMinor = 2;
    rfc.swDev = 1;
    rfc.hwRevision = 0x13;  // SAM sockets, SAMs in sockets 1 and 2
    rfc.readerTypeLow = 83;
    rfc.trTypes = 0x00A3;
    rfc.rxBufferSize = 1024;
    rfc.txBufferSize = 1024;
    rfc.readerRevision = 1;

    info.accFw = {true, 1, 1, 0, 0x0B, 0, 0, 1};
    info.usbFw = {true, 2, 0, 100, 0};
    info.rfDecoder.isRead = true;
    info.rfDecoder.data = fwBlock({0x01, 0x02, 0x03, 0x04, 0x05, 0x01});
    info.fwFunction.isRead = true;
    info.fwFunction.data = fwBlock({0x02, 0x45, 0x03, 0x01});
    for (uint8_t i = 0; i < 21; ++i) info.fwFunction.data[9 + i] = static_cast<uint8_t>(0x10 + i);
    info.bootFw = {true, 2, 5, 0};
    info.keyboardFw = {true, 0x0000, 0, 0, 0};
    info.tavoioFw = {true, 1, 2, 3, 2, 3, 1, 2};
    info.tavoTrDriver.isRead = true;
    info.tavoTrDriver.drivers = {0x00, 0x03, 0x04, 0x05, 0x08, 0x09, 0x0A, 0x0B, 0x0D, 0x10, 0x11, 0x83, 0x84, 0xC2};
    info.rfStackFw = {true, 1, 10, 2, 0};
}

// Sets the sub-records of the sample reader of readerType (62, 140 or 83);
// other types leave info as it is.
inline void fillFwSample(KELM::ReaderInfo& info, unsigned readerType) {
    switch (readerType) {
    case 62: fillFwSample62(info); break;
    case 140: fillFwSample140(info); break;
    case 83: fillFwSample83(info); break;
    default: break;
    }
}

}  // namespace recordtest

#endif
