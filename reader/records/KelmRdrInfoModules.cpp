// WLAN module (mode 0x09) and Bluetooth module (mode 0x0A) sub-records of
// ReaderInfo. The module's bytes are interpreted only for the reader types
// whose module is known.
#include "KelmRdrInfo.h"
#include "discovery/HexConvert.h"
#include "zkLibVersion.h"

namespace KELM {

namespace {

// Heading, the module's software revision from its first three bytes (left
// out when fewer arrived), and an empty line.
std::string revisionReport(const char* heading, const std::vector<uint8_t>& data) {
    std::string r = heading;
    r += "\tSoftware Revision:.....";
    if (data.size() >= 3) r += ZkLibVersion(data[0], data[1], data[2], std::string()).toString(2);
    r += "\n\n";
    return r;
}

}  // namespace

// ---------------------------------------------------------------- WifiFw

std::string ReaderInfo::WifiFw::toReport(uint32_t readerType) const {
    if (!isRead) return std::string();
    if (readerType == 140 || readerType == 396) return wifiRs9116();
    if (readerType == 64) return wifiBluegiga();
    return std::string();
}

std::string ReaderInfo::WifiFw::wifiRs9116() const { return revisionReport("Info from Wifi Module:\n", data); }

std::string ReaderInfo::WifiFw::wifiBluegiga() const {
    std::string bytes;
    Utility::HexConvert::vectorToString(data, bytes, '-');
    return "Info from Wifi Module:\n\t" + bytes + "\n\n";
}

// ---------------------------------------------------------------- Bluetooth

std::string ReaderInfo::Bluetooth::toReport(uint32_t readerType) const {
    if (!isRead) return std::string();
    if (readerType == 62 || readerType == 63 || readerType == 398 || readerType == 654) return btBluegiga();
    return std::string();
}

std::string ReaderInfo::Bluetooth::btBluegiga() const { return revisionReport("Info from Bluetooth Module:\n", data); }

}  // namespace KELM
