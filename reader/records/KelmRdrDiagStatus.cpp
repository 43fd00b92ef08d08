// Reports of the mode-0x01 RF status and the mode-0x04 hardware status, one
// per reader family.
#include <initializer_list>

#include "KelmRdrDiag.h"
#include "KelmReportText.h"

namespace KELM {

namespace {

constexpr size_t kWidth = 25;

// Exact comparison with each listed type. The lists at the calls are in decimal, so 351 there is
// the type written 0x15F elsewhere.
bool isOneOf(uint32_t readerType, std::initializer_list<uint32_t> types) {
    for (uint32_t t : types) {
        if (t == readerType) return true;
    }
    return false;
}

// A padded label and its value as one line.
void line(std::string& out, const char* label, const char* value) {
    out += Internal::dotted(label, kWidth);
    out += value;
    out += '\n';
}

// A flag line: set or clear value by the bit.
void flag(std::string& out, const char* label, bool set, const char* setValue, const char* clearValue) {
    line(out, label, set ? setValue : clearValue);
}

// For text without a value column: nothing is padded, and the text brings its own tab.
void plain(std::string& out, const char* text) {
    out += text;
    out += '\n';
}

}  // namespace

std::string ReaderDiag::DiagStatus::toReport(uint32_t readerType) const {
    // The read flag is tested here and not in the three family reports, which are public as well.
    // Called directly, they format whatever the two status bytes hold.
    if (!isRead) return std::string();
    // The three type groups do not overlap, so the order of these tests does not matter. A type in
    // none of them gets an empty text even when the record was read.
    if (isOneOf(readerType, {43, 44, 45, 77})) return toHfReport(readerType);
    if (readerType == 64) return toSnkReport();
    if (isOneOf(readerType, {91, 94, 101, 130, 131, 351, 607, 863})) return toBvUHFReport(readerType);
    return std::string();
}

std::string ReaderDiag::DiagStatus::toHfReport(uint32_t readerType) const {
    const bool bv6100 = readerType == 43 || readerType == 44;
    const bool dw640 = readerType == 77;
    std::string out = "General RF Status:\n";
    // Type 77 goes without the lines for flags 0, 5, 8 and 9, and its flag 10 line is shared with
    // type 45 only. A line left out says nothing about its bit, which may still be set.
    if (!dw640) flag(out, "\t0: RF-Hardware", statusA & 0x01, "Error", "OK");
    flag(out, "\t1: Noise - Level", statusA & 0x02, "Error", "OK");
    if (bv6100) {
        // Both impedance bits together: below, above or no measurement.
        const bool below = (statusA & 0x04) != 0;
        const bool above = (statusA & 0x08) != 0;
        // The case with both bits has to come first, or it would be reported as below 50 Ohm. For
        // type 43, statusA 0x0C gives Phase Error, 0x04 gives "< 50 Ohm", 0x08 gives "> 50 Ohm"
        // and 0x00 gives OK.
        if (below && above) {
            line(out, "\t2: |Z|", "Phase Error");
        } else if (below) {
            line(out, "\t2:.|Z|", "< 50 Ohm");
        } else if (above) {
            line(out, "\t2:.|Z|", "> 50 Ohm");
        } else {
            line(out, "\t2: |Z|", "OK");
        }
    } else {
        // For types 45 and 77 bit 2 alone decides, and bit 3 is not reported.
        flag(out, "\t2: Ant |Z| <> 50 Ohm", statusA & 0x04, "Yes", "No");
    }
    flag(out, "\t4: False Power", statusA & 0x10, "Yes", "No");
    if (!dw640) flag(out, "\t5: Temp-Warning", statusA & 0x20, "Yes", "No");
    if (bv6100) flag(out, "\t6: Sync", statusA & 0x40, "Timeout", "OK");
    flag(out, "\t7: Temp-Alarm", statusA & 0x80, "Yes", "No");
    if (!dw640) {
        // The labels count on through both bytes: flag 8 is bit 0 of statusB, flag 9 bit 1 and
        // flag 10 bit 2.
        flag(out, "\t8: MUX-Status", statusB & 0x01, "NOK", "OK");
        flag(out, "\t9: DAT-Status", statusB & 0x02, "NOK", "OK");
    }
    if (readerType == 45 || dw640) flag(out, "\t10: DC-Power Antenna", statusB & 0x04, "Error", "OK");
    out += '\n';
    return out;
}

std::string ReaderDiag::DiagStatus::toBvUHFReport(uint32_t readerType) const {
    const bool bvt9900 = readerType == 94;
    std::string out = "General RF Status:\n";
    if (bvt9900) flag(out, "\t0: RF-Hardware", statusA & 0x01, "Error", "OK");
    flag(out, "\t1: Noise - Level", statusA & 0x02, "Error", "OK");
    flag(out, "\t4: False Power", statusA & 0x10, "Yes", "No");
    // Bit 5 is one flag with two meanings: channel allocation for type 94, a temperature alarm for
    // the other types of this report.
    flag(out, bvt9900 ? "\t5: Channel Allocation" : "\t5: Temperature Alarm", statusA & 0x20, "Yes", "No");
    out += '\n';
    // Here the numbering starts again at 0, unlike the HF report, which counts statusB from 8.
    // With statusB 0x05, antennas 1 and 3 read Yes, provided the type has a line for antenna 3.
    flag(out, "\t0: Ant1 |Z| <> 50 Ohm", statusB & 0x01, "Yes", "No");
    flag(out, "\t1: Ant2 |Z| <> 50 Ohm", statusB & 0x02, "Yes", "No");
    // Models with a low byte of 0x5F have two antennas only.
    if ((readerType & 0xFFu) != 0x5Fu) {
        flag(out, "\t2: Ant3 |Z| <> 50 Ohm", statusB & 0x04, "Yes", "No");
        flag(out, "\t3: Ant4 |Z| <> 50 Ohm", statusB & 0x08, "Yes", "No");
    }
    out += '\n';
    return out;
}

std::string ReaderDiag::DiagStatus::toSnkReport() const {
    static const char* const kBatteryLevels[] = {"OK", "<10", "<5", "<1"};
    std::string out = "Alarm Status:\n";
    flag(out, "\t5: Temp-Warning", statusA & 0x20, "Yes", "No");
    flag(out, "\t7: Temp-Alarm", statusA & 0x80, "Yes", "No");
    // Bits 4 and 5 of statusB pick the level. The mask keeps the index within the four entries:
    // 0x20 gives 2 and "<5", and 0xF0 gives 3 and "<1".
    line(out, "\t8: Battery-Level", kBatteryLevels[(statusB >> 4) & 0x03]);
    out += '\n';
    return out;
}

std::string ReaderDiag::ErrorAndDecoderStatus::toReport(uint32_t readerType) const {
    if (!isRead) return std::string();
    // Low byte 0x8C or 0x8E: the wearable family, whatever the higher bytes.
    if ((readerType & 0xFDu) == 0x8Cu) return toWendraReport();
    return toMorvaReport(readerType);
}

std::string ReaderDiag::ErrorAndDecoderStatus::toWendraReport() const {
    std::string out = "Hardware and Configuration Status :\n";
    plain(out, "\tCommunication with...");
    flag(out, "\t0:  EEPROM", statusLow & 0x01, "Error", "OK");
    // Flag n of statusLow is bit n and flag 8 + n of statusHigh is bit n, as
    // every other label of these reports numbers its flag: the decoder line
    // tests flag 3 and the battery line flag 15.
    flag(out, "\t3:  RF-Decoder", statusLow & 0x08, "Error", "OK");
    // This line appears only while the bit is set; a button that is not locked leaves no trace in
    // the text.
    if (statusHigh & 0x02) line(out, "\t9:  Trigger Button", "locked");
    flag(out, "\t10:  Barcode", statusHigh & 0x04, "Error", "OK");
    flag(out, "\t11:  WiFi / Bluetooth", statusHigh & 0x08, "Error", "OK");
    flag(out, "\t12: Accel. Sensor", statusHigh & 0x10, "Error", "OK");
    flag(out, "\t15: Battery", statusHigh & 0x80, "Empty", "OK");
    out += '\n';
    return out;
}

std::string ReaderDiag::ErrorAndDecoderStatus::toMorvaReport(uint32_t readerType) const {
    const uint32_t t = readerType;
    // Every type that no line below names gets the default lines.
    const bool named = isOneOf(t, {43, 44, 50, 54, 62, 63, 64, 77, 91, 94, 101, 130, 131, 351, 607, 863});
    // The groups serve to give one bit different lines by type. For each bit, the conditions below
    // exclude each other, so a type gets at most one line per flag; a new type or line has to keep
    // to that.
    const bool bv6100 = isOneOf(t, {43, 44});
    const bool antGate = isOneOf(t, {130, 131});
    const bool withIo = isOneOf(t, {91, 101, 351, 607, 863});
    const bool withRtc = withIo || antGate;

    std::string out = "Hardware and Configuration Status:\n";
    plain(out, "\tCommunication with...");
    flag(out, "\t0:  EEPROM-Device 1", statusLow & 0x01, "Error", "OK");
    if (isOneOf(t, {101, 863})) flag(out, "\t1:  Access Error", statusLow & 0x02, "Yes", "No");
    // This is the only line that depends on named. Type 45 is not in that list and gets flags 0, 1
    // and 3, while type 50, which is, gets flags 0 and 3.
    if (!named || bv6100 || t == 54 || t == 94) flag(out, "\t1:  EEPROM-Device2", statusLow & 0x02, "Error", "OK");
    if (bv6100) flag(out, "\t2:  RF-Power", statusLow & 0x04, "Out of Control Range", "OK");
    if (t == 94) flag(out, "\t2:  Hardware-Filter", statusLow & 0x04, "Error", "OK");
    // With this line gone too, types 64 and 77 are left with the line for flag 0 alone.
    if (t != 64 && t != 77) flag(out, "\t3:  RF-Decoder", statusLow & 0x08, "Error", "OK");
    // The text without a value is written only when the bit is set, for types 54 and 94. The same
    // holds for flag 6 of type 94 below.
    if ((t == 54 || t == 94) && (statusLow & 0x10)) plain(out, "\t4:  Parameter Mismatch detected");
    if (bv6100) flag(out, "\t5:  People Counter", statusLow & 0x20, "Error", "OK");
    if (antGate) flag(out, "\t5:  UPC", statusLow & 0x20, "Error", "OK");
    if (t == 54) {
        flag(out, "\t5:  Temperature", statusLow & 0x20, "Warning", "OK");
        flag(out, "\t6:  Periphery", statusLow & 0x40, "Error", "OK");
    }
    if (t == 94 && (statusLow & 0x40)) plain(out, "\t6: Peripheral DAC/ADC Error detected");
    // Flag 6 means the RTC here, the periphery for type 54 and the DAC/ADC for type 94, none of
    // which is in withRtc.
    if (withRtc) {
        flag(out, "\t6:  RTC", statusLow & 0x40, "Error", "OK");
        flag(out, "\t7:  ADC", statusLow & 0x80, "Error", "OK");
    }
    if (withIo) {
        // Flags from 8 on are in statusHigh, flag 8 + n in bit n: for type 101, statusHigh 0x05
        // marks the IO expander and USB as Error.
        flag(out, "\t8:  IO-Expander", statusHigh & 0x01, "Error", "OK");
        flag(out, "\t9:  DC Out", statusHigh & 0x02, "Error", "OK");
        flag(out, "\t10: USB", statusHigh & 0x04, "Error", "OK");
    }
    if (t == 43) flag(out, "\t12:  LED", statusHigh & 0x10, "Error", "OK");
    if (antGate) {
        flag(out, "\t13:  Tags in field", statusHigh & 0x20, "Too much", "OK");
        flag(out, "\t14:  Create Blacklist", statusHigh & 0x40, "Error", "OK");
    }
    out += '\n';
    return out;
}

}  // namespace KELM
