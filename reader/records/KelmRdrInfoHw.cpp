// Reports and page operations of the hardware (0x10), SAM (0x11), CPU (0x12)
// and configuration-page (0x40, 0x41) sub-records of ReaderInfo.
#include "KelmRdrInfo.h"

#include "KelmReportText.h"
#include "discovery/HexConvert.h"

namespace KELM {

using Internal::decText;
using Internal::dotted;
using Internal::hexText;

namespace {

// Names of the port-type bits, bit 0 first; bit 6 has none.
const char* const kPortNames[8] = {"Serial", "RS4xx", "LAN", "WLAN", "USB", "Bluetooth", nullptr, "Discovery"};

// The high nibble picks the name, so 0x11 gives "NXP SAM" and 0x21 "Infineon SAM". From 0x30 up
// the text is empty, which leaves the caller's Slot-Type line with its label alone.
const char* samSlotType(uint8_t slot) {
    switch (slot >> 4) {
        case 0: return "smartcard holder slot";
        case 1: return "NXP SAM";
        case 2: return "Infineon SAM";
        default: return "";
    }
}

}  // namespace

// ---------------------------------------------------------------- HwInfo

std::string ReaderInfo::HwInfo::toReport(uint32_t readerType, bool showFrequency) const {
    // A record that was not read yields an empty string, so it adds not even a heading to a larger
    // report.
    if (!isRead) return std::string();
    std::string r = "Hardware Information:\n";
    r += "\t" + hexText(hwWord1, 4) + " - " + hexText(hwWord2, 4) + " - " + hexText(hwWord3, 0) + "\n";
    if (showFrequency) {
        r += "\tFrequency Information: ";
        // Only the low two bits select the region, and both 0 and 3 end as "unknown". Bit 0x04 is
        // judged separately below: 0x06 prints "EU and FCC locked".
        switch (frequency & 0x03) {
            case 1: r += "EU "; break;
            case 2: r += "EU and FCC "; break;
            default: r += "unknown "; break;
        }
        r += (frequency & 0x04) != 0 ? "locked\n" : "unlocked\n";
    }
    if (portTypes != 0) {
        r += "\tSupported Port Types: ";
        for (unsigned bit = 0; bit < 8; ++bit) {
            // The null test has to come before the append, because adding a null char pointer to a
            // std::string is undefined behaviour.
            if ((portTypes & (1u << bit)) == 0 || kPortNames[bit] == nullptr) continue;
            r += kPortNames[bit];
            // The separator follows every name that has any higher bit set
            // behind it, the unnamed bit 6 included, so a list can end in ", ".
            if ((portTypes >> (bit + 1)) != 0) r += ", ";
        }
        r += "\n";
    }
    if (readerType == 43) r += "\tFunction Mode: " + hexText(functionMode, 2) + "\n";
    r += "\n";
    return r;
}

// ---------------------------------------------------------------- SamInfo

std::string ReaderInfo::SamInfo::toReport() const {
    if (!isRead) return std::string();
    std::string r = "SAM Information:\n";
    r += dotted("\tNumber of SAM Slots:", 24) + decText(slots.size()) + "\n";
    for (size_t i = 0; i < slots.size(); ++i) {
        const std::string socket = decText(i + 1);
        // The low nibble must be exactly 1 for an inserted SAM; a slot byte of 0x12 is reported as
        // not used although its high nibble names a type. Sockets are numbered from 1, the vector
        // from 0.
        if ((slots[i] & 0x0F) == 0x01) {
            r += "\t   - SAM inserted in socket " + socket + "\n";
            r += std::string("\t\t Slot-Type: ") + samSlotType(slots[i]) + "\n";
        } else {
            r += "\t   - SAM socket " + socket + " is not used\n";
        }
    }
    r += "\n";
    return r;
}

// ---------------------------------------------------------------- CpuInfo

std::string ReaderInfo::CpuInfo::toReport() const {
    if (!isRead) return std::string();
    std::string r = "CPU Information of RF Communication Controller:\n";
    r += dotted("\tManufacturer:", 17) + decText(manufacturerId) + "\n";
    r += dotted("\tType:", 17) + "0x" + hexText(chipTypeId, 4) + "\n";
    r += dotted("\tRevision:", 17) + decText(revisionCode) + "\n";
    r += dotted("\tFlash-Size:", 17) + decText(flashSize) + " kB\n";
    r += "\n";
    return r;
}

// ---------------------------------------------------------------- CfgInfo

std::string ReaderInfo::CfgInfo::toReport(bool forWrite) const {
    if (!isRead) return std::string();
    std::string mask;
    Utility::HexConvert::vectorToString(permissionMask, mask, 0);
    std::string r = forWrite ? "Configuration Information for write\n" : "Configuration Information for read\n";
    r += dotted("\tCFG Pages:", 24) + decText(noOfCfgPages) + "\n";
    r += dotted(forWrite ? "\tCFG write permission:" : "\tCFG read permission:", 24) + mask + "\n";
    r += "\n";
    return r;
}

// Pages are stored most significant bit first: page 10 lies in byte 1 under mask 0x80 >> 2 = 0x20.
// A page beyond the mask counts as not permitted. The bound is the mask's length, not
// noOfCfgPages.
bool ReaderInfo::CfgInfo::isPagePermitted(uint32_t page) const {
    const size_t byte = page / 8;
    if (byte >= permissionMask.size()) return false;
    return (permissionMask[byte] & (0x80u >> (page % 8))) != 0;
}

// Sizes the mask to whole bytes, so 9 pages take (9 + 7) / 8 = 2. The assign also withdraws every
// permission granted before, so the count has to be set ahead of the setPagePermitted calls.
void ReaderInfo::CfgInfo::setNoOfCfgPages(uint32_t n) {
    noOfCfgPages = n;
    // Counted in 64 bits: n + 7 must not wrap for the largest counts.
    const size_t bytes = static_cast<size_t>((static_cast<uint64_t>(n) + 7) / 8);
    permissionMask.assign(bytes, 0);
}

// Must keep the same bit order as isPagePermitted. The mask is not grown here: a page outside it
// is silently ignored, which includes every page while the mask is still empty.
void ReaderInfo::CfgInfo::setPagePermitted(uint32_t page, bool permitted) {
    const size_t byte = page / 8;
    if (byte >= permissionMask.size()) return;
    const uint8_t bit = static_cast<uint8_t>(0x80u >> (page % 8));
    if (permitted)
        permissionMask[byte] = static_cast<uint8_t>(permissionMask[byte] | bit);
    else
        permissionMask[byte] = static_cast<uint8_t>(permissionMask[byte] & ~bit);
}

}  // namespace KELM
