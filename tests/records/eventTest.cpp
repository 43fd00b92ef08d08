// Diagnostic and input events with the diagnostic report.
#include <gtest/gtest.h>

#include <string>

#include "KelmDiagEventItem.h"
#include "KelmInputEventItem.h"

using KELM::DiagEventItem;
using KELM::InputEventItem;

// A default state is unsupported and also answers isOff, so isOff alone does not show that the
// reader reports the flag.
TEST(DiagFlagState, ThreeStates) {
    const DiagEventItem::FlagState unsupported, off(false), on(true);
    EXPECT_TRUE(unsupported.isNotSupportedByReader());
    EXPECT_FALSE(unsupported.isOn());
    EXPECT_TRUE(unsupported.isOff());
    EXPECT_TRUE(off.isSupportedByReader());
    EXPECT_TRUE(off.isOff());
    EXPECT_TRUE(on.isOn());
    EXPECT_FALSE(on.isOff());
}

// Before reset the sectors are not valid, which leaves out even their headings; after reset a
// sector without supported flags still prints its heading.
TEST(DiagEventItem, NewItemReportsNothing) {
    const DiagEventItem item;
    EXPECT_EQ(item.toReport(), "");
    EXPECT_FALSE(item.error.isValid());
    EXPECT_FALSE(item.error.isAnyError());
    EXPECT_TRUE(item.error.eeprom1().isNotSupportedByReader());
    EXPECT_TRUE(item.warning.hfDat().isNotSupportedByReader());
    EXPECT_TRUE(item.alert.batteryLow().isNotSupportedByReader());
}

// The flag and support vectors get the same length, never below four bytes: reset(2) gives 4 and
// reset(6) gives 6. That minimum is what makes a reset sector valid.
TEST(DiagEventItem, ResetSizesBothVectorsToAtLeastFour) {
    struct Case {
        unsigned int n;
        size_t size;
    } cases[] = {{0, 4}, {2, 4}, {4, 4}, {6, 6}};
    for (const Case& c : cases) {
        DiagEventItem::SectorWarning w;
        w.reset(c.n);
        EXPECT_EQ(w.flags, std::vector<uint8_t>(c.size, 0)) << c.n;
        EXPECT_EQ(w.supported, std::vector<uint8_t>(c.size, 0)) << c.n;
        EXPECT_TRUE(w.isValid());
        EXPECT_EQ(w.toReport(), "WARNINGS:\n");
    }
}

// The support bit decides whether a line appears, and the flag bit then chooses Fail or Ok. Label
// and blanks are filled with dots to 23 characters: three blanks, EEPROM1 and one blank make 11,
// so 12 dots follow.
TEST(DiagEventItem, FlagLines) {
    DiagEventItem::SectorError e;
    e.reset(4);
    e.supported[0] = 0x01;
    e.flags[0] = 0x01;
    EXPECT_TRUE(e.eeprom1().isOn());
    EXPECT_EQ(e.toReport(), "ERRORS:\n   EEPROM1 ............ Fail\n");
    e.flags[0] = 0x00;
    EXPECT_TRUE(e.eeprom1().isSupportedByReader());
    EXPECT_TRUE(e.eeprom1().isOff());
    EXPECT_EQ(e.toReport(), "ERRORS:\n   EEPROM1 ............ Ok\n");

    // A label of 19 characters or more gets no dots.
    e.supported[3] = 0x02;
    e.flags[3] = 0x02;
    EXPECT_EQ(e.toReport(), "ERRORS:\n   EEPROM1 ............ Ok\n   Hardware (Status F1)  Fail\n");
}

// Each round sets one bit in one byte of one sector and then looks at all three reports. An
// accessor that used a wrong byte, mask or sector would drop its line or add one elsewhere.
TEST(DiagEventItem, EveryAccessorReadsItsOwnBit) {
    struct Flag {
        int sector;  // 0 error, 1 alert, 2 warning
        size_t byte;
        uint8_t mask;
        const char* label;
    } flags[] = {
        {0, 0, 0x01, "EEPROM1"}, {0, 0, 0x02, "EEPROM2"}, {0, 0, 0x04, "Hardware Mismatch"},
        {0, 0, 0x08, "Filter"}, {0, 0, 0x10, "RF-Decoder"}, {0, 0, 0x20, "ADC"}, {0, 0, 0x40, "DAC"},
        {0, 0, 0x80, "RTC"}, {0, 1, 0x01, "LED-Controller"}, {0, 1, 0x02, "PC-Controller"},
        {0, 1, 0x04, "IO-Expander"}, {0, 1, 0x40, "DC-Out"}, {0, 1, 0x80, "USB-Imax"},
        {0, 3, 0x01, "Init (Status F2)"}, {0, 3, 0x02, "Hardware (Status F1)"},
        {1, 0, 0x01, "Temperature"}, {1, 1, 0x01, "Battery empty"}, {1, 1, 0x02, "Battery very low"},
        {1, 1, 0x04, "Battery low"},
        {2, 0, 0x01, "HF-Hardware"}, {2, 0, 0x02, "HF-Noise"}, {2, 0, 0x08, "HF-Impedance"},
        {2, 0, 0x10, "HF-Power"}, {2, 0, 0x40, "Temperature"}, {2, 0, 0x80, "HF-Sync"},
        {2, 1, 0x01, "HF-MUX"}, {2, 1, 0x02, "HF-DAT"},
    };
    const char* headings[] = {"ERRORS:\n", "ALERTS:\n", "WARNINGS:\n"};
    for (const Flag& f : flags) {
        DiagEventItem item;
        item.error.reset(4);
        item.alert.reset(4);
        item.warning.reset(4);
        // Pointers to the common base let the sector number of the table pick the record; their
        // order must match the headings.
        DiagEventItem::FlagSector* sectors[] = {&item.error, &item.alert, &item.warning};
        sectors[f.sector]->supported[f.byte] = f.mask;
        sectors[f.sector]->flags[f.byte] = f.mask;
        // Exactly one line, for this flag, and it says Fail.
        std::string line = std::string("   ") + f.label + " ";
        while (line.size() < 23) line += '.';
        line += " Fail\n";
        const std::string reports[] = {item.error.toReport(), item.alert.toReport(), item.warning.toReport()};
        for (int s = 0; s < 3; ++s)
            EXPECT_EQ(reports[s], std::string(headings[s]) + (s == f.sector ? line : "")) << f.label;
    }
}

// The any-checks look at the raw flag bytes, while the report lines also need the support bit. A
// sector can therefore signal an error and still print nothing but its heading.
TEST(DiagEventItem, AnyFlagIgnoresTheSupportMask) {
    DiagEventItem::SectorError e;
    e.reset(4);
    e.flags[0] = 0x01;  // set but not supported
    EXPECT_TRUE(e.eeprom1().isNotSupportedByReader());
    EXPECT_TRUE(e.isAnyError());
    EXPECT_EQ(e.toReport(), "ERRORS:\n");

    DiagEventItem::SectorWarning w;
    w.reset(6);
    w.supported[2] = 0xFF;
    w.flags[2] = 0x04;  // byte 2 has no accessor
    EXPECT_TRUE(w.isAnyWarning());
    EXPECT_EQ(w.toReport(), "WARNINGS:\n");

    DiagEventItem::SectorAlert a;
    a.reset(4);
    EXPECT_FALSE(a.isAnyAlert());
}

// The bit is set in both vectors, so only the length of three can make the flag answer
// unsupported.
TEST(DiagEventItem, SectorShorterThanFourBytesIsNotRead) {
    DiagEventItem::SectorError e;
    e.flags = {0x01, 0x00, 0x00};
    e.supported = {0x01, 0x00, 0x00};
    EXPECT_FALSE(e.isValid());
    EXPECT_TRUE(e.eeprom1().isNotSupportedByReader());
    // A support mask shorter than the flags answers not supported.
    e.flags = {0x00, 0x00, 0x00, 0x03};
    e.supported = {0x00};
    EXPECT_TRUE(e.hardware().isNotSupportedByReader());
}

// An antenna state packs one number per byte, lowest byte first: 0x0201 prints as 1-2 and
// 0x04030201 as 1-2-3-4. With no numbers at all the entry gives no line, whatever its state.
TEST(DiagEventItem, AntennaLinesAndWholeReport) {
    DiagEventItem item;
    DiagEventItem::AntennaState a, none, odd, four;
    a.antennaNumbers = 0x0201;
    a.state = 0;
    none.antennaNumbers = 0;
    none.state = 1;
    odd.antennaNumbers = 5;
    odd.state = 99;
    four.antennaNumbers = 0x04030201;
    four.state = 13;
    item.antennaStates = {a, none, odd, four};
    const std::string antennas =
        "HF-STATE:\n"
        "   Antenna[1-2] ....... Ok\n"
        "   Antenna[5] ......... Unknown state\n"
        "   Antenna[1-2-3-4] ... Phase error\n";
    // None of the three sectors has been reset, so the antenna part stands alone without their
    // headings.
    EXPECT_EQ(item.toReport(), antennas);

    // A zero byte ends the list of numbers.
    DiagEventItem::AntennaState gap;
    // The lowest byte gives 1 and the next is zero, so the 3 in the top byte is not reached. The
    // state is left at its initial value, which must read as Ok.
    gap.antennaNumbers = 0x03000001;
    EXPECT_EQ(gap.toReport(), "   Antenna[1] ......... Ok\n");

    item.error.reset(4);
    item.error.supported[0] = 0x10;
    item.alert.reset(4);
    // Alerts were reset but support nothing, so their bare heading stays between errors and
    // antennas. The warnings were not reset and stay out.
    EXPECT_EQ(item.toReport(), "ERRORS:\n   RF-Decoder ......... Ok\nALERTS:\n" + antennas);

    item.dateTime = KELM::DateTime(2024, 3, 7, 9, 5, 2, 40);
    EXPECT_EQ(item.toReport(), "2024-03-07T09:05:02.040\nERRORS:\n   RF-Decoder ......... Ok\nALERTS:\n" + antennas);

    // After clear the date, the sectors and the antenna list are all gone, so the item reports
    // like a new one.
    item.clear();
    EXPECT_EQ(item.toReport(), "");
    EXPECT_TRUE(item.antennaStates.empty());
}

// The gap between the known codes is checked at both ends, 2 and 9, and 15 lies just past the last
// known code. Those fall back to the unknown text.
TEST(DiagEventItem, AntennaStateTexts) {
    struct Case {
        uint32_t state;
        const char* text;
    } cases[] = {{0, "Ok"},           {1, "General error"}, {2, "Unknown state"}, {9, "Unknown state"},
                 {10, "Z low"},       {11, "Z high"},        {12, "Z wrong"},       {13, "Phase error"},
                 {14, "Power error"}, {15, "Unknown state"}};
    for (const Case& c : cases) {
        DiagEventItem::AntennaState s;
        s.antennaNumbers = 1;
        s.state = c.state;
        EXPECT_EQ(s.toReport(), std::string("   Antenna[1] ......... ") + c.text + "\n");
    }
}

// A date alone does not make the event valid; one non-zero word does. Each word is tried with the
// other at zero, so neither can stand in for the other.
TEST(InputEventItem, ValidWhenEitherWordIsSet) {
    InputEventItem e;
    EXPECT_FALSE(e.isValid());
    e.dateTime = KELM::DateTime(1, 2, 3, 4);
    EXPECT_FALSE(e.isValid());
    e.inputState = 1;
    EXPECT_TRUE(e.isValid());
    e.inputState = 0;
    e.inputChange = 0x10;
    EXPECT_TRUE(e.isValid());
    e.clear();
    EXPECT_FALSE(e.isValid());
    EXPECT_FALSE(e.dateTime.isValid());
}
