/*
 * Gathers the device information of a reader in one sub-record per topic and turns it into text by
 * mode number. The reader type comes from the two type bytes in rfcFw and decides which lines
 * several other reports show, so that record has to be filled before those reports are asked for.
 * The full report runs through a fixed list of modes and joins the partial reports. A new
 * sub-record needs a place in clear, in the mode list and in the switch of getPartialReport.
 */
#include "KelmRdrInfo.h"

#include "zkHelper.h"

namespace KELM {

namespace {

// Mode numbers of getReport, one per sub-record, in report order.
constexpr int kReportModes[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x10,
                                0x11, 0x12, 0x15, 0x16, 0x40, 0x41, 0x50, 0x54, 0x58, 0x60, 0x61, 0x80};

// Reader types whose hardware report shows the frequency range.
bool showsFrequency(uint32_t readerType) {
    // Consulted for mode 0x10 only. A type not listed, 0 included, gets false.
    switch (readerType) {
    case 50: case 51: case 52: case 54: case 62: case 91: case 94: case 101:
    case 130: case 131: case 140: case 351: case 607: case 863:
        return true;
    default:
        return false;
    }
}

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

// A result of 0 stands for a record not read, but equally for one that was read and holds 0;
// isRead tells the two apart.
uint32_t ReaderInfo::deviceId() const { return deviceInfo.isRead ? deviceInfo.deviceId : 0; }

std::string ReaderInfo::deviceIdToHexString() const { return ZkHelper::deviceIdToHexString(deviceId()); }

uint32_t ReaderInfo::readerType() const {
    // No read flag is looked at, so the result is whatever the two bytes hold: 3 and 95 give 3 *
    // 256 + 95 = 863.
    return static_cast<uint32_t>(rfcFw.readerAssembly) * 256u + rfcFw.readerTypeLow;
}

std::string ReaderInfo::getPartialReport(int mode) const {
    const uint32_t rt = readerType();
    switch (mode) {
    case 0x00: return rfcFw.toReport(rt);
    case 0x01: return accFw.toReport();
    case 0x02: return usbFw.toReport();
    case 0x03: return rfDecoder.toReport(rt);
    case 0x04: return fwFunction.toReport(rt);
    case 0x05: return bootFw.toReport();
    case 0x06: return keyboardFw.toReport();
    case 0x07: return tavoioFw.toReport();
    case 0x08: return tavoTrDriver.toReport();
    case 0x09: return wifiFw.toReport(rt);
    case 0x0A: return bluetooth.toReport(rt);
    // The barcode report also takes the major and minor version from rfcFw, a second reason for
    // that record to be filled first.
    case 0x0B: return barcodeFw.toReport(rt, rfcFw.swMajor, rfcFw.swMinor);
    case 0x10: return hwInfo.toReport(rt, showsFrequency(rt));
    case 0x11: return samInfo.toReport();
    case 0x12: return cpuInfo.toReport();
    case 0x15: return rfStackFw.toReport();
    case 0x16: return uvqFw.toReport();
    // Both configuration records have the same type; the argument tells the report which of the
    // two it is writing, false for rdCfgInfo and true for wrCfgInfo.
    case 0x40: return rdCfgInfo.toReport(false);
    case 0x41: return wrCfgInfo.toReport(true);
    // Four modes share one record here and again in the next line, as do 0x80 and 0x81.
    // kReportModes lists only the first of each group, since the others would repeat the same text
    // in the full report.
    case 0x50: case 0x51: case 0x52: case 0x53: return lanParam.toReport();
    case 0x54: case 0x55: case 0x56: case 0x57: return wifiParam.toReport();
    case 0x58: return bluetoothConnection.toReport();
    case 0x60: return ioCap.toReport();
    case 0x61: return periphDev.toReport();
    case 0x80: case 0x81: return deviceInfo.toReport(rt);
    // Negative modes end here too.
    default: return std::string();
    }
}

std::string ReaderInfo::getReport() const {
    std::string report;
    for (int mode : kReportModes) report += getPartialReport(mode);
    return report;
}

}  // namespace KELM
