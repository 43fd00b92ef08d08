// Transponder driver (mode 0x08) and barcode engine (mode 0x0B) sub-records
// of ReaderInfo.
#include <cstddef>

#include "KelmRdrInfo.h"
#include "KelmReportText.h"

namespace KELM {

namespace {

using Internal::decText;
using Internal::hexText;

// Name of a transponder driver code.
std::string driverName(uint8_t code) {
    switch (code) {
    case 0x00: return "NXP I-Code1";
    case 0x03: return "ISO 15693";
    case 0x04: return "ISO 14443-A";
    case 0x05: return "ISO 14443-B";
    case 0x08: return "Jewel";
    case 0x09: return "ISO 18000-3M3";
    case 0x0A: return "STMicroelectronics SR176";
    case 0x0B: return "STMicroelectronics SRIxx";
    case 0x0D: return "Sony FeliCa";
    case 0x10: return "Innovatron (ISO 14443B')";
    case 0x11: return "ASK CTx";
    case 0x83: return "EM4222";
    case 0x84: return "EPC Class 1 Gen 2";
    case 0xC2: return "Barcode";
    default: return "Unknown transponder type (" + decText(code) + ")";
    }
}

const char* const kBarcodeHeading = "Info from Barcode Module:\n";

}  // namespace

// ---------------------------------------------------------------- TavoTrDriver

std::string ReaderInfo::TavoTrDriver::toReport() const {
    if (!isRead) return std::string();
    std::string r = "Info about supported Transponder Types:\n";
    for (uint8_t code : drivers) r += hexText(code, 2) + " - " + driverName(code) + "\n";
    r += "\n";
    return r;
}

// ---------------------------------------------------------------- BarcodeFw

std::string ReaderInfo::BarcodeFw::toReport(uint32_t readerType, uint8_t rfcSwMajor, uint8_t rfcSwMinor) const {
    if (!isRead) return std::string();
    // Wearables with RF-controller firmware up to 1.01 report the 2D engine's
    // own layout.
    if (readerType == 140 && rfcSwMajor * 256u + rfcSwMinor <= 0x0101u) return bc2dNewland();

    // Generic layout. Values whose bytes did not arrive are left out; a
    // revision text announced longer than the bytes received shows the
    // characters that are there.
    std::string r = kBarcodeHeading;
    r += "\tBarcode Type:..........";
    if (data.size() >= 1) r += decText(data[0]);
    r += "\n\tBuffer Size:...........";
    if (data.size() >= 3) r += decText(data[1] * 256u + data[2]);
    r += "\n\tSoftware Revision:.....";
    if (data.size() >= 4) {
        const size_t available = data.size() - 4;
        const size_t n = data[3] < available ? data[3] : available;
        r.append(data.begin() + 4, data.begin() + 4 + static_cast<std::ptrdiff_t>(n));
    }
    r += "\n\n";
    return r;
}

std::string ReaderInfo::BarcodeFw::bc2dNewland() const {
    std::string r = kBarcodeHeading;
    r += "\tSoftware Revision:.....";
    if (data.size() >= 4) {
        // The last two numbers stand together without a separator.
        r += decText(data[0], 2) + "." + decText(data[1], 2) + "." + decText(data[2], 2) + decText(data[3], 2);
    }
    r += "\n\n";
    return r;
}

}  // namespace KELM
