// What a reader reports about itself in answer to command 0x66: one public
// sub-record per information mode, each with its read flag and its report.
#ifndef KELM_RDR_INFO_H
#define KELM_RDR_INFO_H

#include <cstdint>
#include <string>
#include <vector>

#include "KelmCfgId.h"
#include "KelmNetAddr.h"
#include "kelmExport.h"

namespace KELM {

class KELM_API ReaderInfo {
public:
#include "KelmRdrInfoFw.inc"
#include "KelmRdrInfoHw.inc"

    ReaderInfo();
    ~ReaderInfo();
    ReaderInfo(const ReaderInfo&);
    ReaderInfo& operator=(const ReaderInfo&);

    // Every sub-record back to its newly constructed state.
    void clear();
    // deviceInfo.deviceId once mode 0x80 was read, else 0.
    uint32_t deviceId() const;
    // deviceId() as eight upper-case hexadecimal digits.
    std::string deviceIdToHexString() const;
    // The report of the sub-record that mode selects; empty for a mode
    // without one.
    std::string getPartialReport(int mode) const;
    // The reports of every sub-record, each once, in mode order.
    std::string getReport() const;

    RfcFw rfcFw;                              // 0x00
    AccFw accFw;                              // 0x01
    UsbFw usbFw;                              // 0x02
    RfDecoder rfDecoder;                      // 0x03
    FwFunction fwFunction;                    // 0x04
    BootFw bootFw;                            // 0x05
    KeyboardFw keyboardFw;                    // 0x06
    TavoioFw tavoioFw;                        // 0x07
    TavoTrDriver tavoTrDriver;                // 0x08
    WifiFw wifiFw;                            // 0x09
    Bluetooth bluetooth;                      // 0x0A
    BarcodeFw barcodeFw;                      // 0x0B
    HwInfo hwInfo;                            // 0x10
    SamInfo samInfo;                          // 0x11
    CpuInfo cpuInfo;                          // 0x12
    RfStackFw rfStackFw;                      // 0x15
    UvqFw uvqFw;                              // 0x16
    CfgInfo rdCfgInfo;                        // 0x40: read permissions
    CfgInfo wrCfgInfo;                        // 0x41: write permissions
    LanParam lanParam;                        // 0x50 to 0x53: LAN interface
    LanParam wifiParam;                       // 0x54 to 0x57: WLAN interface
    BluetoothConnection bluetoothConnection;  // 0x58
    IOCap ioCap;                              // 0x60
    PeriphDev periphDev;                      // 0x61
    DeviceInfo deviceInfo;                    // 0x80, 0x81

private:
    // The record reader type: readerAssembly * 256 + readerTypeLow of rfcFw,
    // read or not.
    uint32_t readerType() const;
};

}  // namespace KELM

#endif
