// Controller firmware sub-records of ReaderInfo (modes 0x00, 0x01, 0x02,
// 0x05, 0x06, 0x07, 0x15, 0x16): version texts and reports.
#include <algorithm>
#include <iterator>

#include "KelmRdrId.h"
#include "KelmRdrInfo.h"
#include "KelmReportText.h"
#include "zkLibVersion.h"

namespace KELM {

namespace {

using Internal::decText;
using Internal::dotted;
using Internal::hexText;

// Column at which the values of the padded lines start (tab counted).
constexpr size_t kValueColumn = 25;

// The parameters are int so that a 32-bit revision passed as a negative number stays negative
// here. Each part gets at least two digits, so 1, 2, 3 becomes 01.02.03.
std::string version(int major, int minor, int patch) { return ZkLibVersion(major, minor, patch, std::string()).toString(2); }

// "\t<label>" padded with dots, then value, as one line.
std::string valueLine(const char* label, const std::string& value) {
    // Callers pass the label with its leading tab, because the column counts it. The longest label
    // used here has 23 characters with the tab, which is below the column.
    return dotted(label, kValueColumn) + value + "\n";
}

// Readers whose mode-0x00 mask describes HF and UHF transponder types at
// once: the only type that is both an HF and a UHF reader.
const unsigned int kHfReaders[] = {31, 33, 43, 44, 45, 60, 61, 62, 63, 76, 77, 78,
                                   82, 83, 84, 85, 86, 89, 100, 111, 113, 114, 115, 141};
// 62 is the sole value found in both tables. A type added to both gets two mask lines in the RfcFw
// report instead of one.
const unsigned int kUhfReaders[] = {50, 51, 52, 54, 62, 91, 94, 101, 130, 131, 140};

// The search is linear over a half-open range, so the tables need not stay sorted.
bool contains(const unsigned int* first, const unsigned int* last, unsigned int value) {
    return std::find(first, last, value) != last;
}

// A type listed in neither table yields false and is reported with the single mask line.
bool isDualFrequencyReader(unsigned int readerType) {
    return contains(std::begin(kHfReaders), std::end(kHfReaders), readerType) &&
           contains(std::begin(kUhfReaders), std::end(kUhfReaders), readerType);
}

}  // namespace

// ---------------------------------------------------------------- RfcFw

std::string ReaderInfo::RfcFw::versionToString() const { return version(swMajor, swMinor, swDev); }

// The argument decides the SAM lines, the type line and whether masks appear at all; the record's
// own bytes decide only how the masks are split.
std::string ReaderInfo::RfcFw::toReport(uint32_t readerType) const {
    if (!isRead) return std::string();
    std::string r = "Firmware Version of RF Communication Controller:\n";
    r += valueLine("\tSoftware Revision:", versionToString());
    r += valueLine("\tHardware Revision:", hexText(hwRevision, 0));
    if (readerType == 82 || readerType == 83) {
        // Bits 1 and 4 count only while bit 0 is set. For example, 0x11 reports sockets fitted,
        // socket 1 not used and a SAM in socket 2, whereas 0x12 reports no sockets and nothing
        // more.
        if ((hwRevision & 0x01) == 0) {
            r += "- without SAM sockets\n";
        } else {
            r += "- with SAM sockets\n";
            r += (hwRevision & 0x02) != 0 ? "- SAM inserted in socket 1\n" : "- SAM socket 1 is not used\n";
            r += (hwRevision & 0x10) != 0 ? "- SAM inserted in socket 2\n" : "- SAM socket 2 is not used\n";
        }
    }
    r += valueLine("\tReader Type:", decText(readerType) + " (" + ReaderType::toString(readerType) + ")");
    // One nonzero value is enough to print both lines, so revision 0 with assembly 1 shows 0 and
    // 1.
    if (readerRevision != 0 || readerAssembly != 0) {
        r += valueLine("\tReader Revision:", decText(readerRevision));
        r += valueLine("\tReader Assembly:", decText(readerAssembly));
    }
    if (readerType != 89 && readerType != 111) {
        // The choice between one and two mask lines follows the record's own
        // reader type, not the one the report is asked for.
        const unsigned int ownType = static_cast<unsigned int>(readerAssembly) * 256u + readerTypeLow;
        // The high byte takes part in the match: assembly 0 with low byte 62 is dual-frequency,
        // but assembly 1 with the same low byte gives 318 and is not.
        if (isDualFrequencyReader(ownType)) {
            r += valueLine("\tHF-Transponder Types:", hexText(trTypes, 0));
            r += valueLine("\tUHF-Transponder Types:", hexText(uhfTrTypes, 0));
        } else {
            r += valueLine("\tTransponder Types:", hexText(trTypes, 4));
        }
    }
    r += valueLine("\tMax. Rx buffer size:", decText(rxBufferSize));
    r += valueLine("\tMax. Tx buffer size:", decText(txBufferSize));
    r += "\n";
    return r;
}

// ---------------------------------------------------------------- AccFw

std::string ReaderInfo::AccFw::versionToString(bool second) const {
    // isRead is not consulted, so a cleared record formats its zeros. Callers that need to tell
    // the two apart must check the flag themselves.
    return second ? version(sw2Major, sw2Minor, sw2Dev) : version(swMajor, swMinor, swDev);
}

std::string ReaderInfo::AccFw::toReport() const {
    if (!isRead) return std::string();
    std::string r = "Firmware Version of Application Communication Controller:\n";
    r += valueLine("\tSoftware Revision:", versionToString(false));
    r += valueLine("\tHardware Revision:", hexText(hwRevision, 0));
    // A second version of 0.0.0 counts as absent; a single nonzero part, as in 0.0.1, brings the
    // line in.
    if (sw2Major != 0 || sw2Minor != 0 || sw2Dev != 0) r += valueLine("\tSoftware Revision 2:", versionToString(true));
    r += "\n";
    return r;
}

// ---------------------------------------------------------------- UsbFw

std::string ReaderInfo::UsbFw::versionToString() const { return version(swMajor, swMinor, swDev); }

std::string ReaderInfo::UsbFw::toReport() const {
    if (!isRead) return std::string();
    std::string r = "Firmware Version of USB-Controller:\n";
    r += valueLine("\tSoftware Revision:", versionToString());
    r += valueLine("\tHardware Revision:", hexText(hwRevision, 0));
    return r;  // no empty line
}

// ---------------------------------------------------------------- BootFw

std::string ReaderInfo::BootFw::versionToString() const { return version(swMajor, swMinor, swDev); }

std::string ReaderInfo::BootFw::toReport() const {
    if (!isRead) return std::string();
    std::string r = "Firmware Version of RFC-Bootloader:\n";
    // The third group reads 00 for a record that was read, since swDev is then 0.
    r += valueLine("\tSoftware Revision:", versionToString());
    r += "\n";
    return r;
}

// ---------------------------------------------------------------- KeyboardFw

std::string ReaderInfo::KeyboardFw::versionToString() const {
    // The 32-bit revision goes in as a signed number: with its top bit set
    // it is negative and the version is invalid.
    return version(swMajor, swMinor, static_cast<int32_t>(hwRevision));
}

std::string ReaderInfo::KeyboardFw::toReport() const {
    if (!isRead) return std::string();
    std::string r = "Info about Keyboard-Controller:\n";
    r += "\tStatus:................0x" + hexText(status, 4) + "\n";
    // Without bit 0 the report ends here, so a status of 0x0100 shows no controller error and no
    // revisions. A status of 0x0301 passes and yields all three state lines below.
    if ((status & 0x0001) == 0) {
        r += "\t- The Reader is not equipped with a Keyboard\n";
        return r;  // no empty line
    }
    r += "\t  - The Reader is equipped with a Keyboard\n";
    if ((status & 0x0100) != 0) r += "\t  - The Keyboard-Controller signals an error\n";
    if ((status & 0x0200) != 0) r += "\t  - The Keyboard-Controller is in update mode\n";
    // These digits are hexadecimal, unlike those of versionToString(): major 1 and minor 16 appear
    // here as 0x01.10, but there as 01.16 followed by the revision.
    r += "\tSoftware Revision:.....0x" + hexText(swMajor, 2) + "." + hexText(swMinor, 2) + "\n";
    // The revision is printed as an unsigned value, so one of 2^31 or more still appears here
    // although it makes versionToString() invalid.
    r += "\tHardware Revision:.....0x" + hexText(hwRevision, 8) + "\n";
    r += "\n";
    return r;
}

// ---------------------------------------------------------------- TavoioFw

std::string ReaderInfo::TavoioFw::versionToString() const { return version(swMajor, swMinor, 0); }

std::string ReaderInfo::TavoioFw::toReport() const {
    if (!isRead) return std::string();
    std::string r = "Info about TAVOIO unit:\n";
    // Only the versions decide whether a unit is present. If all three are zero, the input,
    // output, relay and signaler counts are dropped even when nonzero; a hardware revision of 1
    // alone is enough for the full report.
    if (swMajor == 0 && swMinor == 0 && hwRevision == 0) {
        r += "- no TAVOIO unit detected\n";
        return r;
    }
    r += valueLine("\tSoftware Revision:", versionToString());
    r += valueLine("\tHardware Revision:", hexText(hwRevision, 0));
    r += valueLine("\tNumber of Inputs:", decText(noOfInputs));
    r += valueLine("\tNumber of Outputs:", decText(noOfOutputs));
    r += valueLine("\tNumber of Relays:", decText(noOfRelays));
    r += valueLine("\tNumber of Signalers:", decText(noOfSignalers));
    return r;  // no empty line
}

// ---------------------------------------------------------------- RfStackFw

std::string ReaderInfo::RfStackFw::toReport() const {
    if (!isRead) return std::string();
    std::string r = "Firmware Version of RF-Stack:\n";
    r += "\tSoftware Revision:....." + decText(swMajor, 2) + "." + decText(swMinor, 2) + "\n";
    // The ISO 7816 section needs one nonzero part, so 0.1 is shown and 0.0 is left out. The empty
    // line after it is written in both cases and closes the whole report.
    if (iso7816SwMajor != 0 || iso7816SwMinor != 0) {
        r += "Firmware Version of ISO 7816-Stack:\n";
        r += "\tSoftware Revision:....." + decText(iso7816SwMajor, 2) + "." + decText(iso7816SwMinor, 2) + "\n";
    }
    r += "\n";
    return r;
}

// ---------------------------------------------------------------- UvqFw

std::string ReaderInfo::UvqFw::toReport() const {
    if (!isRead) return std::string();
    std::string r = "Firmware Version of UVQ-Stack:\n";
    // A version of 0.0 is still printed, as 00.00, once the record was read; zero does not mean
    // absent here as it does for the ISO 7816 stack.
    r += "\tSoftware Revision:....." + decText(swMajor, 2) + "." + decText(swMinor, 2) + "\n";
    r += "\n";
    return r;
}

}  // namespace KELM
