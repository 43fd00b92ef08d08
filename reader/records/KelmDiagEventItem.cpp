/*
 * Turns a diagnostic event into a text report and answers questions about single flags. Each named
 * accessor hands a byte index and a bit mask to FlagSector::flag, which combines the flag and
 * support bytes into a FlagState. The sector reports pass these states to flagLine, and antenna
 * states go through antennaStateText; both end in reportLine, which aligns the results.
 * DiagEventItem::toReport joins the parts and skips sectors that are not valid.
 */
#include "KelmDiagEventItem.h"

namespace KELM {

namespace {

// "   <label> ......... <result>\n": dots fill the line up to 23 characters.
std::string reportLine(const char* label, const std::string& result) {
    // "ADC" makes 7 characters with indent and blank, so 16 dots follow. A label of 19 or more
    // gets none: "Hardware (Status F1)" already fills 24, and its result stands one column further
    // right.
    std::string line = "   ";
    line += label;
    line += ' ';
    while (line.size() < 23) line += '.';
    line += ' ';
    line += result;
    line += '\n';
    return line;
}

// Empty for a flag the reader does not support.
std::string flagLine(const char* label, const DiagEventItem::FlagState& state) {
    // The caller appends the empty text, so an unsupported flag leaves no line at all instead of a
    // misleading "Ok".
    if (state.isNotSupportedByReader()) return std::string();
    return reportLine(label, state.isOn() ? "Fail" : "Ok");
}

// Codes between the listed ones, such as 2 to 9, also end in "Unknown state".
const char* antennaStateText(uint32_t state) {
    switch (state) {
    case 0: return "Ok";
    case 1: return "General error";
    case 10: return "Z low";
    case 11: return "Z high";
    case 12: return "Z wrong";
    case 13: return "Phase error";
    case 14: return "Power error";
    default: return "Unknown state";
    }
}

}  // namespace

DiagEventItem::FlagState::FlagState() : supported(false), on(false) {}

DiagEventItem::FlagState::FlagState(bool on_) : supported(true), on(on_) {}

bool DiagEventItem::FlagState::isSupportedByReader() const { return supported; }

bool DiagEventItem::FlagState::isNotSupportedByReader() const { return !supported; }

// Tests supported as well, because both fields are public and on could be set for an unsupported
// flag.
bool DiagEventItem::FlagState::isOn() const { return supported && on; }

// Also true for an unsupported flag; to tell a working part from an unknown one, ask
// isSupportedByReader() too.
bool DiagEventItem::FlagState::isOff() const { return !isOn(); }

DiagEventItem::FlagSector::FlagSector() = default;

// Leaves the sector not valid, so the event report drops it. After reset() it is valid but
// supports nothing, and its report is the heading alone.
void DiagEventItem::FlagSector::clear() {
    flags.clear();
    supported.clear();
}

// Looks at flags only; the length of supported is checked in flag().
bool DiagEventItem::FlagSector::isValid() const { return flags.size() >= 4; }

void DiagEventItem::FlagSector::reset(unsigned int n) {
    // At least 4 bytes keeps the sector valid and covers index 3, the highest an accessor uses: n
    // 2 gives 4 bytes, n 6 gives 6.
    const size_t count = n < 4 ? 4 : n;
    flags.assign(count, 0);
    supported.assign(count, 0);
}

// The index must be below 4, since for flags only isValid() bounds it. With flags[0] 0x05 and
// supported[0] 0x07, mask 0x01 is on, 0x02 is supported but off, and 0x08 is not supported.
DiagEventItem::FlagState DiagEventItem::FlagSector::flag(size_t index, uint8_t mask) const {
    // supported may be shorter than flags when a caller filled the vectors itself.
    if (!isValid() || index >= supported.size() || (supported[index] & mask) == 0) return FlagState();
    return FlagState((flags[index] & mask) != 0);
}

// Reads the raw bytes without the support mask or the 4-byte minimum. A set bit that is
// unsupported or has no accessor therefore counts here, though no report line shows it.
bool DiagEventItem::FlagSector::anyFlagSet() const {
    for (uint8_t b : flags)
        if (b != 0) return true;
    return false;
}

bool DiagEventItem::SectorError::isAnyError() const { return anyFlagSet(); }
DiagEventItem::FlagState DiagEventItem::SectorError::eeprom1() const { return flag(0, 0x01); }
DiagEventItem::FlagState DiagEventItem::SectorError::eeprom2() const { return flag(0, 0x02); }
DiagEventItem::FlagState DiagEventItem::SectorError::hardwareMismatch() const { return flag(0, 0x04); }
DiagEventItem::FlagState DiagEventItem::SectorError::filter() const { return flag(0, 0x08); }
DiagEventItem::FlagState DiagEventItem::SectorError::rfDecoder() const { return flag(0, 0x10); }
DiagEventItem::FlagState DiagEventItem::SectorError::adc() const { return flag(0, 0x20); }
DiagEventItem::FlagState DiagEventItem::SectorError::dac() const { return flag(0, 0x40); }
DiagEventItem::FlagState DiagEventItem::SectorError::rtc() const { return flag(0, 0x80); }
DiagEventItem::FlagState DiagEventItem::SectorError::ledC() const { return flag(1, 0x01); }
DiagEventItem::FlagState DiagEventItem::SectorError::pcC() const { return flag(1, 0x02); }
DiagEventItem::FlagState DiagEventItem::SectorError::ioExp() const { return flag(1, 0x04); }
DiagEventItem::FlagState DiagEventItem::SectorError::dcOut() const { return flag(1, 0x40); }
DiagEventItem::FlagState DiagEventItem::SectorError::usbIMax() const { return flag(1, 0x80); }
// Byte 2 has no named flag; these two stand in byte 3, the last one that isValid() guarantees.
DiagEventItem::FlagState DiagEventItem::SectorError::init() const { return flag(3, 0x01); }
DiagEventItem::FlagState DiagEventItem::SectorError::hardware() const { return flag(3, 0x02); }

// The order of the calls is the order of the lines, independent of the bit positions. The heading
// stays even when no flag is supported.
std::string DiagEventItem::SectorError::toReport() const {
    std::string r = "ERRORS:\n";
    r += flagLine("EEPROM1", eeprom1());
    r += flagLine("EEPROM2", eeprom2());
    r += flagLine("Hardware Mismatch", hardwareMismatch());
    r += flagLine("Filter", filter());
    r += flagLine("RF-Decoder", rfDecoder());
    r += flagLine("ADC", adc());
    r += flagLine("DAC", dac());
    r += flagLine("RTC", rtc());
    r += flagLine("LED-Controller", ledC());
    r += flagLine("PC-Controller", pcC());
    r += flagLine("IO-Expander", ioExp());
    r += flagLine("DC-Out", dcOut());
    r += flagLine("USB-Imax", usbIMax());
    r += flagLine("Init (Status F2)", init());
    r += flagLine("Hardware (Status F1)", hardware());
    return r;
}

bool DiagEventItem::SectorAlert::isAnyAlert() const { return anyFlagSet(); }
DiagEventItem::FlagState DiagEventItem::SectorAlert::temperature() const { return flag(0, 0x01); }
// The three battery levels are separate bits, not one graded value, so several can report "Fail"
// at once.
DiagEventItem::FlagState DiagEventItem::SectorAlert::batteryEmpty() const { return flag(1, 0x01); }
DiagEventItem::FlagState DiagEventItem::SectorAlert::batteryVeryLow() const { return flag(1, 0x02); }
DiagEventItem::FlagState DiagEventItem::SectorAlert::batteryLow() const { return flag(1, 0x04); }

std::string DiagEventItem::SectorAlert::toReport() const {
    std::string r = "ALERTS:\n";
    r += flagLine("Temperature", temperature());
    r += flagLine("Battery empty", batteryEmpty());
    r += flagLine("Battery very low", batteryVeryLow());
    r += flagLine("Battery low", batteryLow());
    return r;
}

bool DiagEventItem::SectorWarning::isAnyWarning() const { return anyFlagSet(); }
DiagEventItem::FlagState DiagEventItem::SectorWarning::hfHardware() const { return flag(0, 0x01); }
DiagEventItem::FlagState DiagEventItem::SectorWarning::hfNoise() const { return flag(0, 0x02); }
// Masks 0x04 and 0x20 of byte 0 have no accessor, so the bits are not consecutive.
DiagEventItem::FlagState DiagEventItem::SectorWarning::hfImpedance() const { return flag(0, 0x08); }
DiagEventItem::FlagState DiagEventItem::SectorWarning::hfPower() const { return flag(0, 0x10); }
DiagEventItem::FlagState DiagEventItem::SectorWarning::temperature() const { return flag(0, 0x40); }
DiagEventItem::FlagState DiagEventItem::SectorWarning::hfSync() const { return flag(0, 0x80); }
DiagEventItem::FlagState DiagEventItem::SectorWarning::hfMux() const { return flag(1, 0x01); }
DiagEventItem::FlagState DiagEventItem::SectorWarning::hfDat() const { return flag(1, 0x02); }

std::string DiagEventItem::SectorWarning::toReport() const {
    std::string r = "WARNINGS:\n";
    r += flagLine("HF-Hardware", hfHardware());
    r += flagLine("HF-Noise", hfNoise());
    r += flagLine("HF-Impedance", hfImpedance());
    r += flagLine("HF-Power", hfPower());
    r += flagLine("Temperature", temperature());
    r += flagLine("HF-Sync", hfSync());
    r += flagLine("HF-MUX", hfMux());
    r += flagLine("HF-DAT", hfDat());
    return r;
}

DiagEventItem::AntennaState::AntennaState() { clear(); }

void DiagEventItem::AntennaState::clear() {
    antennaNumbers = 0;
    state = 0;
}

bool DiagEventItem::AntennaState::isValid() const { return antennaNumbers != 0; }

std::string DiagEventItem::AntennaState::toReport() const {
    std::string label = "Antenna[";
    for (int i = 0; i < 4; ++i) {
        const uint32_t number = (antennaNumbers >> (8 * i)) & 0xFF;
        // A zero byte ends the list: 0x00000301 gives "Antenna[1-3]", while 0x00030001 gives
        // "Antenna[1]" because the 3 lies behind the gap.
        if (number == 0) break;
        if (i != 0) label += '-';
        label += std::to_string(number);
    }
    label += ']';
    return reportLine(label.c_str(), antennaStateText(state));
}

DiagEventItem::DiagEventItem() = default;

void DiagEventItem::clear() {
    dateTime.clear();
    error.clear();
    alert.clear();
    warning.clear();
    antennaStates.clear();
}

std::string DiagEventItem::toReport() const {
    std::string r;
    // A date or a time alone is enough for this line, as isValid() asks for either half.
    if (dateTime.isValid()) r += dateTime.toString() + "\n";
    if (error.isValid()) r += error.toReport();
    if (alert.isValid()) r += alert.toReport();
    if (warning.isValid()) r += warning.toReport();
    // The heading depends on the list holding entries, not on their validity; entries without
    // antenna numbers are then passed over.
    if (!antennaStates.empty()) {
        r += "HF-STATE:\n";
        for (const AntennaState& a : antennaStates)
            if (a.isValid()) r += a.toReport();
    }
    return r;
}

}  // namespace KELM
