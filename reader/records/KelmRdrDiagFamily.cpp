// Reports of the family status records: modes 0x06, 0x07, 0x09, 0x10, 0x20
// and 0x21 (mode 0x08 has none).
#include "KelmRdrDiag.h"
#include "KelmReportText.h"

namespace KELM {

namespace {

constexpr size_t kWidth = 25;
// The four characters of "\tDIP" and these 21 add up to 25, the value of kWidth, so a change to
// one width needs the same change to the other to keep the DIP lines in step with those from
// line().
constexpr size_t kDipWidth = 21;  // switch-number field behind "\tDIP"

// Appends one label and its value as a line. The callers write the leading tab into the label, and
// the order of the calls is the order of the lines.
void line(std::string& out, const std::string& label, const std::string& value) {
    out += Internal::dotted(label, kWidth);
    out += value;
    out += '\n';
}

const char* errorOk(bool set) { return set ? "Error" : "OK"; }

// Value of a two-bit LED state: off, on, flashing, unknown.
const char* ledState(unsigned int state, const char* off, const char* on) {
    // The mask drops the bits above the pair, so callers may pass a shifted byte as it is: for
    // 0x21 the low pair is 1, on, and 0x21 >> 4 is 2, flashing. Only 3 is left for the default.
    switch (state & 0x03u) {
    case 0:
        return off;
    case 1:
        return on;
    case 2:
        return "(flashing)";
    default:
        return "(unknown value)";
    }
}

}  // namespace

std::string ReaderDiag::ZulaStatus::toReport(uint32_t readerType) const {
    // The empty text for a record not read lets ReaderDiag::getReport join the modes without
    // leaving a bare heading for this one.
    if (!isRead) return std::string();
    std::string out = "ZULA Status:\n";
    out += "\tError Flags...\n";
    line(out, "\t0: Real-Time Clock", errorOk(errorFlags & 0x0001));
    line(out, "\t1: Metadata", errorOk(errorFlags & 0x0002));
    line(out, "\t2: Timezone Table", errorOk(errorFlags & 0x0004));
    line(out, "\t3: Holiday Table", errorOk(errorFlags & 0x0008));
    line(out, "\t4: Access Table", errorOk(errorFlags & 0x0010));
    line(out, "\t6: Reader Config", errorOk(errorFlags & 0x0040));
    line(out, "\t7: Table Update", errorOk(errorFlags & 0x0080));
    // The overflow flag is bit 15, the number its label gives it, as every
    // other line of this report shows the bit its label numbers.
    if (readerType == 101) line(out, "\t15: Event-Table Overflow", errorOk(errorFlags & 0x8000));
    line(out, "\tEvent-Table-Size:", Internal::decText(eventTableSize, 2));
    line(out, "\tEvent-Table-Length:", Internal::decText(eventTableLength, 2));
    out += '\n';
    return out;
}

std::string ReaderDiag::SNK880_Status::toReport() const {
    if (!isRead) return std::string();
    std::string out = "LED Status:\n";
    // The RF state is taken out first because it chooses the label as well as the value.
    const unsigned int rf = rfAndTagLeds & 0x03u;
    line(out, rf == 0 ? "\tRF - On(green)" : "\tRF-On (green)", ledState(rf, "off", "on"));
    line(out, "\tTag detected (blue)", ledState(rfAndTagLeds >> 4, "no", "yes"));
    line(out, "\tSpecial Function (green)", ledState(sfLeds, "disabled", "enabled"));
    line(out, "\tSF: Tag detected (red)", ledState(sfLeds >> 4, "no", "yes"));
    out += '\n';
    const char* wifi = "(unknown value)";
    // State 3 keeps the preset text. The upper six bits of the byte play no part.
    switch (wifiLed & 0x03u) {
    case 0:
        wifi = "connected";
        break;
    case 1:
        wifi = "(on)";
        break;
    case 2:
        wifi = "ambiguous";
        break;
    default:
        break;
    }
    line(out, "\tWiFi Status (white)", wifi);
    // Battery and mode are compared as whole bytes, not as bit pairs, so a value such as 0x11 is
    // not split into two states but ends in the default.
    switch (batteryLed) {
    case 0x00:
        line(out, "\tBattery Status", "OK");
        break;
    case 0x01:
        line(out, "\tBattery Status (orange)", "<15% of charge capacity");
        break;
    case 0x10:
        line(out, "\tBattery Status (red)", "empty; no RF");
        break;
    case 0x20:
        line(out, "\tBattery Status (red flash)", "automatic-off");
        break;
    default:
        line(out, "\tBattery Status", "(unknown value)");
        break;
    }
    switch (modeLed) {
    case 0x00:
        line(out, "\tMode", "(off)");
        break;
    case 0x01:
        line(out, "\tMode (green)", "Normal");
        break;
    case 0x10:
        line(out, "\tMode (white)", "Boost");
        break;
    default:
        line(out, "\tMode", "(unknown value)");
        break;
    }
    out += '\n';
    return out;
}

std::string ReaderDiag::BVT770i_HardwareSwitches::toReport(uint32_t readerType) const {
    if (!isRead) return std::string();
    std::string out = "Hardware Switches:\n";
    // In hex these are 0x15F, 0x25F and 0x35F. For another type a record that was read still gives
    // the heading and a dash, so an empty text means not read.
    if (readerType == 351 || readerType == 607 || readerType == 863) {
        for (unsigned int n = 1; n <= 4; ++n) {
            out += "\tDIP";
            out += Internal::dotted(std::to_string(n), kDipWidth);
            // With dipSwitches 0x05, switches 1 and 3 read on, 2 and 4 off.
            out += (dipSwitches & (1u << (n - 1))) ? "on" : "off";
            out += '\n';
        }
        line(out, "\tOpen-Det", (detections & 0x01) ? "true" : "false");
        line(out, "\tPoE-Det", (detections & 0x02) ? "true" : "false");
    } else {
        out += "\t-\n";
    }
    out += '\n';
    return out;
}

std::string ReaderDiag::BatteryStatus::toReport(uint32_t readerType) const {
    if (!isRead) return std::string();
    std::string out = "Battery Status:\n";
    // The low bytes of these types are 0x8C, 0x8D and 0x8E, but the list is exact: 142 (0x8E) is
    // not in it and gets the dash. Replacing it by a test of the low byte would change which types
    // show a voltage.
    switch (readerType) {
    case 140:
    case 141:
    case 396:
    case 398:
    case 652:
    case 654:
        line(out, "\tBattery Voltage", std::to_string(voltage) + " mV");
        break;
    default:
        out += "\t-\n";
        break;
    }
    out += '\n';
    return out;
}

std::string ReaderDiag::FwStatus::toReport() const {
    if (!isRead) return std::string();
    std::string out = "Firmware Status:\n";
    out += "\tResult of Firmware Update:\t";
    out += updateResult;
    // The first newline ends the result line, the second leaves the blank line that closes the
    // other reports too. An empty updateResult leaves the label with nothing behind it.
    out += "\n\n";
    return out;
}

std::string ReaderDiag::CfgChange::toReport() const {
    if (!isRead) return std::string();
    std::string out = "Status of Configuration Parameter:\n";
    // A state other than 0 and 1 is shown as a dash and so stays distinct from unchanged.
    switch (changeState) {
    case 0:
        out += "\tParameter unchanged\n";
        break;
    case 1:
        out += "\tParameter changed after Firmware Update\n";
        break;
    default:
        out += "\t-\n";
        break;
    }
    out += '\n';
    return out;
}

}  // namespace KELM
