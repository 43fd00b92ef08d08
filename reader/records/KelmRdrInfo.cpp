#include "KelmRdrInfo.h"

#include "zkHelper.h"

namespace KELM {

namespace {

// Mode numbers of getReport, one per sub-record, in report order.
constexpr int kReportModes[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x10,
                                0x11, 0x12, 0x15, 0x16, 0x40, 0x41, 0x50, 0x54, 0x58, 0x60, 0x61, 0x80};

}  // namespace

ReaderInfo::ReaderInfo() = default;
ReaderInfo::~ReaderInfo() = default;
ReaderInfo::ReaderInfo(const ReaderInfo&) = default;
ReaderInfo& ReaderInfo::operator=(const ReaderInfo&) = default;

void ReaderInfo::clear() {
    rfcFw = RfcFw();
    accFw = AccFw();
    usbFw = UsbFw();
    rfDecoder = RfDecoder();
    fwFunction = FwFunction();
    bootFw = BootFw();
    keyboardFw = KeyboardFw();
    tavoioFw = TavoioFw();
    tavoTrDriver = TavoTrDriver();
    wifiFw = WifiFw();
    bluetooth = Bluetooth();
    barcodeFw = BarcodeFw();
    hwInfo = HwInfo();
    samInfo = SamInfo();
    cpuInfo = CpuInfo();
    rfStackFw = RfStackFw();
    uvqFw = UvqFw();
    rdCfgInfo = CfgInfo();
    wrCfgInfo = CfgInfo();
    lanParam = LanParam();
    wifiParam = LanParam();
    bluetoothConnection = BluetoothConnection();
    ioCap = IOCap();
    periphDev = PeriphDev();
    deviceInfo = DeviceInfo();
}

uint32_t ReaderInfo::deviceId() const { return 0; }

std::string ReaderInfo::deviceIdToHexString() const { return ZkHelper::deviceIdToHexString(deviceId()); }

uint32_t ReaderInfo::readerType() const {
    return 0;
}

// Placeholder until the sub-record reports land in this tree.
std::string ReaderInfo::getPartialReport(int) const { return std::string(); }

std::string ReaderInfo::getReport() const {
    std::string report;
    for (int mode : kReportModes) report += getPartialReport(mode);
    return report;
}

}  // namespace KELM
