// The reader-diagnostic record: the reports of its sub-records by reader
// type, the joined report, clearing and copying.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "KelmRdrDiag.h"
#include "reportColumns.h"

namespace {

using KELM::ReaderDiag;

// Padded lines whose value does not start at one of columns. Two readings
// are combined: the shared one (dots behind the first ':') and the value
// behind the last run of dots, which also covers labels without a colon
// and labels of their own dots. Plain lines (ending in dots, or the
// firmware line, whose text may hold dots behind its second tab) are skipped.
std::vector<std::string> misaligned(const std::string& report, const std::set<size_t>& columns) {
    // A line that fails both readings is listed twice. That does no harm, because callers only
    // compare the list with an empty one.
    std::vector<std::string> bad;
    for (const std::string& l : recordtest::misalignedLines(report, columns)) {
        // "\t2:.|Z|" carries a dot of its own behind the colon.
        if (l.rfind("\t2:.|Z|", 0) != 0) bad.push_back(l);
    }
    std::istringstream in(report);
    std::string line;
    while (std::getline(in, line)) {
        // The column is the zero-based index behind the last dot, with the leading tab counted as
        // one character. For "\tBattery Voltage.........3850 mV" that is 1 + 15 + 9 = 25.
        const size_t lastDot = line.rfind('.');
        // Headings and values that follow a full-width label have no dots to measure from, and
        // "\tCommunication with..." has nothing behind its dots.
        if (lastDot == std::string::npos || lastDot + 1 == line.size()) continue;
        // The search starts at 1 to pass over the leading tab. Without this test the dot in a
        // firmware text such as V1.2 would be taken for padding.
        if (line.find('\t', 1) != std::string::npos) continue;
        if (columns.count(lastDot + 1) == 0) bad.push_back(line);
    }
    return bad;
}

// Column check of every partial report of a record: 52 for the external
// multiplexer's outputs, 25 for every other report (the channel and DIP
// lines reach it through their fields of 5 and 21 characters).
void expectAligned(const ReaderDiag& d) {
    // The range also runs over numbers that have no report. They give an empty text and so no
    // misaligned line, which spares the loop a list of the real modes.
    for (int mode = 0; mode <= 0x21; ++mode) {
        const std::string report = d.getPartialReport(mode);
        const std::set<size_t> columns = mode == 0x05 ? std::set<size_t>{52} : std::set<size_t>{25};
        EXPECT_EQ(misaligned(report, columns), std::vector<std::string>()) << "mode " << mode;
    }
}

std::string readData(const std::string& name) {
    // Binary mode keeps the line ends as stored, since the reports are compared character by
    // character. A file that cannot be opened yields an empty text, which the caller has to check
    // for.
    std::ifstream in(std::string(KELM_RECORDS_DATA_DIR) + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every mode read, with values that decide lines of the report of type.
ReaderDiag fullRecord(uint32_t type) {
    ReaderDiag d;
    d.readerType = type;
    // The read marks are set for every type, because a sub-record without its mark reports
    // nothing. A type without a case below keeps the initial data in all but the tuning values.
    d.diagStatus.isRead = true;
    d.extMuxStatus.isRead = true;
    d.errorAndDecoderStatus.isRead = true;
    d.extMuxOutStatus.isRead = true;
    d.zulaStatus.isRead = true;
    d.snk880Status.isRead = true;
    d.antTuningStatus = {true, 1, 2, 3, 4};
    d.hardwareSwitches.isRead = true;
    d.batteryStatus.isRead = true;
    d.fwStatus.isRead = true;
    d.cfgChange.isRead = true;
    switch (type) {
    case 45:
        d.diagStatus.statusA = 0x25;
        d.diagStatus.statusB = 0x05;
        d.extMuxStatus.channelStates = {0x00, 0x1F, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0xFA, 0x0B};
        d.errorAndDecoderStatus.statusHigh = 0x12;
        d.errorAndDecoderStatus.statusLow = 0x09;
        d.extMuxOutStatus.statusBytes.assign(30, 0xEE);
        d.extMuxOutStatus.statusBytes[0] = 0x05;
        // Bits 0, 6, 8 and 15 are set. Bits 0 and 6 turn the clock and reader-config lines to
        // Error, bit 8 has no line, and bit 15 shows for type 101 only, so this record hides it.
        d.zulaStatus.errorFlags = 0x8141;
        d.zulaStatus.eventTableSize = 7;
        d.zulaStatus.eventTableLength = 123;
        d.snk880Status = {true, 0x21, 0x30, 0x01, 0x10, 0x01};
        d.hardwareSwitches.dipSwitches = 0x0F;
        d.hardwareSwitches.detections = 0x03;
        d.batteryStatus.voltage = 3850;
        d.fwStatus.updateResult = "Update OK";
        d.cfgChange.changeState = 1;
        break;
    case 94:
        d.diagStatus.statusA = 0x33;
        d.diagStatus.statusB = 0x0A;
        d.extMuxStatus.channelStates = {0x00, 0x1F};
        d.errorAndDecoderStatus.statusHigh = 0xFF;
        d.errorAndDecoderStatus.statusLow = 0x56;
        // For this type the power bytes of outputs 1 to 4 sit at indexes 0, 3, 6 and 9, here 01,
        // 03, 06 and 09. The values 0xAA and 0xBB lie between them and must not appear in the
        // report.
        d.extMuxOutStatus.statusBytes = {0x01, 0xAA, 0xBB, 0x03, 0x00, 0x00, 0x06, 0x00, 0x00, 0x09};
        d.zulaStatus.errorFlags = 0x0120;
        d.zulaStatus.eventTableSize = 0;
        d.zulaStatus.eventTableLength = 65535;
        d.snk880Status = {true, 0x00, 0x11, 0x02, 0x01, 0x10};
        d.hardwareSwitches.dipSwitches = 0x0F;
        d.batteryStatus.voltage = 100;
        d.cfgChange.changeState = 0;
        break;
    case 130:
        d.diagStatus.statusA = 0x22;
        d.diagStatus.statusB = 0x05;
        // Thirty channels take the index past one hexadecimal digit. The largest value is 29 * 8 =
        // 232, which still fits a byte.
        for (int k = 0; k < 30; ++k) d.extMuxStatus.channelStates.push_back(static_cast<uint8_t>(k * 8));
        d.errorAndDecoderStatus.statusHigh = 0x60;
        d.errorAndDecoderStatus.statusLow = 0xA8;
        d.extMuxOutStatus.statusBytes.assign(30, 0x01);
        d.extMuxOutStatus.statusBytes[0] = 0x7F;
        d.zulaStatus.errorFlags = 0xFFFF;
        d.zulaStatus.eventTableSize = 4660;
        d.zulaStatus.eventTableLength = 99;
        d.snk880Status = {true, 0x33, 0x22, 0x03, 0x20, 0x00};
        d.hardwareSwitches.detections = 0x03;
        d.batteryStatus.voltage = 4000;
        d.fwStatus.updateResult = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
        d.cfgChange.changeState = 2;
        break;
    case 607:
        d.diagStatus.statusA = 0x12;
        d.diagStatus.statusB = 0x0F;
        d.errorAndDecoderStatus.statusHigh = 0x05;
        d.errorAndDecoderStatus.statusLow = 0x41;
        d.extMuxOutStatus.statusBytes = {0x0A};
        d.zulaStatus.errorFlags = 0x0100;
        d.zulaStatus.eventTableSize = 10;
        d.zulaStatus.eventTableLength = 5;
        d.snk880Status = {true, 0x02, 0x12, 0x00, 0x02, 0x11};
        d.hardwareSwitches.dipSwitches = 0x05;
        d.hardwareSwitches.detections = 0x02;
        d.batteryStatus.voltage = 3850;
        d.fwStatus.updateResult = "V1.2";
        d.cfgChange.changeState = 1;
        break;
    default:
        break;
    }
    return d;
}

// Whether report has a line that begins with prefix.
bool hasLine(const std::string& report, const std::string& prefix) {
    // The line feed in front ties the match to the start of a line. The first line has none before
    // it, so it needs the second test.
    return report.find("\n" + prefix) != std::string::npos || report.rfind(prefix, 0) == 0;
}

// The text of the line that begins with label, without the line feed.
std::string lineOf(const std::string& report, const std::string& label) {
    // Only lines after the heading can be found, since the search needs a line feed in front. A
    // missing line comes back as a readable marker instead of an empty text, so a failed
    // comparison names the label.
    const size_t at = report.find("\n" + label);
    if (at == std::string::npos) return "<no line " + label + ">";
    const size_t end = report.find('\n', at + 1);
    return report.substr(at + 1, end - at - 1);
}

// The value of the padded line of label: what follows the dots.
std::string valueOf(const std::string& report, const std::string& label) {
    const std::string l = lineOf(report, label);
    // The marker is passed on whole; cutting it at the label's length would destroy the message.
    if (l.rfind("<no line", 0) == 0) return l;
    size_t at = label.size();
    while (at < l.size() && l[at] == '.') ++at;
    // A label that fills the column has no dots, and the value then starts right behind it: "\t15:
    // Event-Table OverflowOK" gives OK.
    return l.substr(at);
}

// report with the value of the padded line of label replaced.
std::string withValue(std::string report, const std::string& label, const std::string& value) {
    // Works on its own copy of the report and returns it unchanged when the label is absent.
    const size_t at = report.find("\n" + label);
    if (at == std::string::npos) return report;
    size_t start = at + 1 + label.size();
    while (start < report.size() && report[start] == '.') ++start;
    // The replacement reaches up to the line feed, so the new value may be longer or shorter than
    // the old one while the padding stays.
    report.replace(start, report.find('\n', start) - start, value);
    return report;
}

// The labels of the data lines after the heading (each line up to its padding).
std::vector<std::string> labels(const std::string& report) {
    std::vector<std::string> out;
    std::istringstream in(report);
    std::string line;
    std::getline(in, line);  // heading
    // Blank lines are kept as empty entries. This is why the expected lists end with an empty
    // text: it stands for the blank line that closes a report.
    while (std::getline(in, line)) {
        // Two dots are needed to mark padding, so the single dot in "Accel. Sensor" or "\t2:.|Z|"
        // does not cut the label short.
        const size_t dots = line.find("..", 1);
        // The communication line ends in dots of its own text, so it is kept whole, as are plain
        // lines without padding.
        out.push_back(dots == std::string::npos || line.rfind("\tCommunication", 0) == 0 ? line : line.substr(0, dots));
    }
    return out;
}

// ---------------------------------------------------------------------------
// Whole reports

TEST(ReaderDiagReport, CompleteRecordsGiveTheReportsOfTheirReaderType) {
    // The expected texts are data files named after the reader type, so a change to any report
    // line of these types needs the matching file changed too. The check for an empty text stops
    // the test when a file could not be read.
    for (uint32_t type : {45u, 94u, 130u, 607u}) {
        SCOPED_TRACE(type);
        const ReaderDiag d = fullRecord(type);
        const std::string expected = readData("readerdiag-" + std::to_string(type) + ".txt");
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(d.getReport(), expected);
        expectAligned(d);
    }
}

// Crosses many reader types with bit patterns that are all clear, all set, alternating, half set
// or nearly single. The texts themselves are not compared here, only the column where each padded
// value starts, so no combination of label and value may break the layout.
TEST(ReaderDiagReport, EveryReportLineStartsItsValueAtItsColumn) {
    const uint32_t types[] = {0,   43,  44,  45,  50,  54,  62,  63,  64,  77,  91,  94,  95,  101, 130, 131,
                              140, 141, 142, 351, 396, 398, 607, 652, 654, 863, 910, 999, 0x1238C, 0xFFFFFFFF};
    const uint8_t values[] = {0x00, 0xFF, 0x55, 0xAA, 0x0F, 0xF0, 0x01, 0x02, 0x04, 0x08, 0x10, 0x11, 0x20, 0x33};
    for (uint32_t type : types) {
        for (uint8_t v : values) {
            SCOPED_TRACE(std::to_string(type) + "/" + std::to_string(v));
            // Built with type 0 so that no prepared data comes in; the wanted type is set
            // afterwards and only steers the reports.
            ReaderDiag d = fullRecord(0);
            d.readerType = type;
            d.diagStatus.statusA = d.diagStatus.statusB = v;
            d.errorAndDecoderStatus.statusHigh = v;
            // The low byte gets the opposite bits of the high byte, so each round shows set and
            // clear flags together.
            d.errorAndDecoderStatus.statusLow = static_cast<uint8_t>(~v);
            d.extMuxStatus.channelStates.assign(30, v);
            // The remainder keeps the list between 0 and 30 bytes: 0xFF gives 255 % 31 = 7 bytes
            // and 0x00 gives none, so cut-off lists are laid out as well.
            d.extMuxOutStatus.statusBytes.assign(v % 31, v);
            // Multiplying by 257 copies the value into both bytes, so 0x55 becomes 0x5555. The
            // length reaches 255 * 300 = 76500, more digits than the usual small values.
            d.zulaStatus = {true, static_cast<uint16_t>(v * 257), v, v * 300u};
            d.snk880Status = {true, v, v, v, v, v};
            d.hardwareSwitches = {true, v, v};
            d.batteryStatus.voltage = static_cast<uint16_t>(v * 100);
            d.cfgChange.changeState = v;
            expectAligned(d);
            const std::set<size_t> c25 = {25};
            const std::vector<std::string> none;
            // These family reports are called directly for every type, also for types that
            // toReport would never send to them, because their lines depend on the type argument
            // too.
            EXPECT_EQ(misaligned(d.diagStatus.toHfReport(type), c25), none);
            EXPECT_EQ(misaligned(d.diagStatus.toBvUHFReport(type), c25), none);
            EXPECT_EQ(misaligned(d.diagStatus.toSnkReport(), c25), none);
            EXPECT_EQ(misaligned(d.errorAndDecoderStatus.toWendraReport(), c25), none);
            EXPECT_EQ(misaligned(d.errorAndDecoderStatus.toMorvaReport(type), c25), none);
        }
    }
}

TEST(ReaderDiagReport, NewRecordIsClearedAndReportsNothing) {
    const ReaderDiag d;
    EXPECT_EQ(d.readerType, 0u);
    EXPECT_EQ(d.getReport(), "");
    // Runs past both ends of the mode numbers in use, so an unknown mode must give an empty text
    // as well.
    for (int mode = -1; mode <= 0x30; ++mode) EXPECT_EQ(d.getPartialReport(mode), "") << mode;
    EXPECT_FALSE(d.diagStatus.isRead || d.extMuxStatus.isRead || d.errorAndDecoderStatus.isRead ||
                 d.extMuxOutStatus.isRead || d.zulaStatus.isRead || d.snk880Status.isRead ||
                 d.antTuningStatus.isRead || d.hardwareSwitches.isRead || d.batteryStatus.isRead ||
                 d.fwStatus.isRead || d.cfgChange.isRead);
}

// Compares each mode with the sub-record method it should call, and checks the heading separately
// so that two swapped sub-records cannot pass. Mode numbers are hexadecimal: the battery report is
// 0x10, while 0x0A right after 0x09 has none. 0x101 shows that the mode is not reduced to its low
// byte.
TEST(ReaderDiagReport, PartialReportsFollowTheModeTable) {
    const ReaderDiag d = fullRecord(607);
    const struct {
        int mode;
        const char* heading;  // empty: no report
        std::string report;
    } cases[] = {
        {0x01, "General RF Status:\n", d.diagStatus.toReport(607)},
        {0x03, "Multiplexer Status:\n", d.extMuxStatus.toReport()},
        {0x04, "Hardware and Configuration Status:\n", d.errorAndDecoderStatus.toReport(607)},
        {0x05, "Status of external Multiplexer:\n", d.extMuxOutStatus.toReport(607)},
        {0x06, "ZULA Status:\n", d.zulaStatus.toReport(607)},
        {0x07, "LED Status:\n", d.snk880Status.toReport()},
        {0x08, "", ""},  // the antenna-tuning values are read but never reported
        {0x09, "Hardware Switches:\n", d.hardwareSwitches.toReport(607)},
        {0x10, "Battery Status:\n", d.batteryStatus.toReport(607)},
        {0x20, "Firmware Status:\n", d.fwStatus.toReport()},
        {0x21, "Status of Configuration Parameter:\n", d.cfgChange.toReport()},
        {0x00, "", ""},
        {0x02, "", ""},
        {0x0A, "", ""},
        {0x22, "", ""},
        {-1, "", ""},
        {0x101, "", ""},
    };
    for (const auto& c : cases) {
        const std::string report = d.getPartialReport(c.mode);
        EXPECT_EQ(report, c.report) << c.mode;
        // Ties the two columns of the table together: a report is empty exactly when no heading is
        // listed. The prefix check that follows passes for any text when the heading is empty, so
        // it could not notice this alone.
        EXPECT_EQ(report.empty(), *c.heading == 0) << c.mode;
        EXPECT_EQ(report.rfind(c.heading, 0), 0u) << c.mode;
    }
    std::string joined;
    // The full report is the partial reports in this order with nothing between them, since each
    // one already ends with its own blank line.
    for (int mode : {0x01, 0x03, 0x04, 0x05, 0x06, 0x07, 0x09, 0x10, 0x20, 0x21}) joined += d.getPartialReport(mode);
    EXPECT_EQ(d.getReport(), joined);
}

// The sub-records are filled in the reverse of mode order, yet the battery part (0x10) must come
// before the configuration part (0x21). The tuning values are marked as read and still add
// nothing.
TEST(ReaderDiagReport, OnlyTheModesReadAreReportedInModeOrder) {
    ReaderDiag d;
    d.readerType = 140;
    d.cfgChange = {true, 0};
    d.batteryStatus = {true, 3850};
    d.antTuningStatus = {true, 9, 9, 9, 9};
    const std::string expected =
        "Battery Status:\n\tBattery Voltage.........3850 mV\n\n"
        "Status of Configuration Parameter:\n\tParameter unchanged\n\n";
    EXPECT_EQ(d.getReport(), expected);
    expectAligned(d);
}

// Clearing empties the data and the read marks but leaves the reader type, so the same object can
// take the next diagnosis of the same reader. Copy construction and assignment are tried
// separately, both before the clear, so that shared storage would show up in their reports.
TEST(ReaderDiagReport, ClearKeepsReaderTypeAndCopiesKeepTheirReports) {
    ReaderDiag d = fullRecord(130);
    const ReaderDiag copy = d;
    ReaderDiag assigned;
    assigned = d;
    const std::string before = d.getReport();
    // Taken before the clear, because the later comparison shows that the vector is emptied in
    // place and keeps its storage for the next read.
    const size_t muxCapacity = d.extMuxStatus.channelStates.capacity();
    d.clear();
    EXPECT_EQ(d.readerType, 130u);
    EXPECT_EQ(d.getReport(), "");
    EXPECT_FALSE(d.diagStatus.isRead || d.extMuxStatus.isRead || d.errorAndDecoderStatus.isRead ||
                 d.extMuxOutStatus.isRead || d.zulaStatus.isRead || d.snk880Status.isRead ||
                 d.antTuningStatus.isRead || d.hardwareSwitches.isRead || d.batteryStatus.isRead ||
                 d.fwStatus.isRead || d.cfgChange.isRead);
    EXPECT_TRUE(d.extMuxStatus.channelStates.empty());
    EXPECT_TRUE(d.extMuxOutStatus.statusBytes.empty());
    EXPECT_TRUE(d.fwStatus.updateResult.empty());
    EXPECT_EQ(d.extMuxStatus.channelStates.capacity(), muxCapacity);
    EXPECT_EQ(d.diagStatus.statusA, 0);
    EXPECT_EQ(d.errorAndDecoderStatus.statusLow, 0);
    EXPECT_EQ(d.zulaStatus.eventTableSize, 0u);
    EXPECT_EQ(d.snk880Status.modeLed, 0);
    EXPECT_EQ(d.antTuningStatus.tuningValue4, 0);
    EXPECT_EQ(d.hardwareSwitches.dipSwitches, 0);
    EXPECT_EQ(d.batteryStatus.voltage, 0);
    EXPECT_EQ(d.cfgChange.changeState, 0);
    // The copies own their vectors and text.
    EXPECT_EQ(copy.getReport(), before);
    EXPECT_EQ(assigned.getReport(), before);
}

// The data of a full record stays in place and only the read marks are withdrawn, so the marks
// alone must silence the reports. The tuning values keep their mark, as they have no report to
// suppress.
TEST(ReaderDiagReport, SubRecordsNotReadReportNothingWhateverTheirData) {
    ReaderDiag d = fullRecord(45);
    d.diagStatus.isRead = d.extMuxStatus.isRead = d.errorAndDecoderStatus.isRead = false;
    d.extMuxOutStatus.isRead = d.zulaStatus.isRead = d.snk880Status.isRead = false;
    d.hardwareSwitches.isRead = d.batteryStatus.isRead = d.fwStatus.isRead = d.cfgChange.isRead = false;
    for (uint32_t type : {0u, 43u, 45u, 64u, 94u, 101u, 140u, 607u, 0xFFFFFFFFu}) {
        d.readerType = type;
        EXPECT_EQ(d.getReport(), "") << type;
        EXPECT_EQ(d.diagStatus.toReport(type), "");
        EXPECT_EQ(d.errorAndDecoderStatus.toReport(type), "");
        EXPECT_EQ(d.extMuxOutStatus.toReport(type), "");
        EXPECT_EQ(d.zulaStatus.toReport(type), "");
        EXPECT_EQ(d.hardwareSwitches.toReport(type), "");
        EXPECT_EQ(d.batteryStatus.toReport(type), "");
    }
    EXPECT_EQ(d.extMuxStatus.toReport(), "");
    EXPECT_EQ(d.snk880Status.toReport(), "");
    EXPECT_EQ(d.fwStatus.toReport(), "");
    EXPECT_EQ(d.cfgChange.toReport(), "");
}

// ---------------------------------------------------------------------------
// Mode 0x01 and 0x04 status records

TEST(ReaderDiagStatus, ReaderTypeChoosesTheFamilyReport) {
    // The reader type is compared as a whole number here: 43 + 0x100 shares its low byte with 43
    // but gets no report. The expected texts are made before the read mark is withdrawn further
    // down, so they stay usable as values.
    ReaderDiag::DiagStatus s{true, 0x5A, 0xA5};
    const struct {
        uint32_t type;
        std::string report;
    } cases[] = {
        {43, s.toHfReport(43)},     {44, s.toHfReport(44)},     {45, s.toHfReport(45)},
        {77, s.toHfReport(77)},     {64, s.toSnkReport()},      {91, s.toBvUHFReport(91)},
        {94, s.toBvUHFReport(94)},  {101, s.toBvUHFReport(101)}, {130, s.toBvUHFReport(130)},
        {131, s.toBvUHFReport(131)}, {351, s.toBvUHFReport(351)}, {607, s.toBvUHFReport(607)},
        {863, s.toBvUHFReport(863)}, {0, ""},                   {46, ""},
        {84, ""},                   {95, ""},                   {140, ""},
        {43 + 0x100, ""},           {64 + 0x10000, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(s.toReport(c.type), c.report) << c.type;
    // Type 64 has a heading of its own, unlike the general RF status of the other families.
    EXPECT_EQ(s.toReport(64).rfind("Alarm Status:\n", 0), 0u);
    s.isRead = false;
    for (const auto& c : cases) EXPECT_EQ(s.toReport(c.type), "") << c.type;
}

TEST(ReaderDiagStatus, HfReportLinesByReaderType) {
    const ReaderDiag::DiagStatus s{true, 0x00, 0x00};
    const std::vector<std::string> all = {"\t0: RF-Hardware", "\t1: Noise - Level", "\t2: |Z|",
                                          "\t4: False Power", "\t5: Temp-Warning", "\t6: Sync",
                                          "\t7: Temp-Alarm",  "\t8: MUX-Status",   "\t9: DAT-Status"};
    const struct {
        uint32_t type;
        std::vector<std::string> lines;
    } cases[] = {
        {43, all},
        {44, all},
        {45,
         {"\t0: RF-Hardware", "\t1: Noise - Level", "\t2: Ant |Z| <> 50 Ohm", "\t4: False Power",
          "\t5: Temp-Warning", "\t7: Temp-Alarm", "\t8: MUX-Status", "\t9: DAT-Status", "\t10: DC-Power Antenna"}},
        {77, {"\t1: Noise - Level", "\t2: Ant |Z| <> 50 Ohm", "\t4: False Power", "\t7: Temp-Alarm",
              "\t10: DC-Power Antenna"}},
        // Called directly with a type of another family: every line for all
        // types but 77, none of the lines of 43, 44, 45.
        {0, {"\t0: RF-Hardware", "\t1: Noise - Level", "\t2: Ant |Z| <> 50 Ohm", "\t4: False Power",
             "\t5: Temp-Warning", "\t7: Temp-Alarm", "\t8: MUX-Status", "\t9: DAT-Status"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        std::vector<std::string> expected = c.lines;
        // Matches the blank line at the end of the report, which labels returns as an empty entry.
        expected.push_back("");
        const std::string report = s.toHfReport(c.type);
        EXPECT_EQ(report.rfind("General RF Status:\n", 0), 0u);
        EXPECT_EQ(labels(report), expected);
        EXPECT_EQ(misaligned(report, {25}), std::vector<std::string>());
    }
}

TEST(ReaderDiagStatus, HfReportFlagValues) {
    const struct {
        uint32_t type;
        uint8_t a, b;
        const char* label;
        const char* value;
    } cases[] = {
        {43, 0x0C, 0, "\t2: |Z|", "Phase Error"},
        {44, 0x04, 0, "\t2:.|Z|", "< 50 Ohm"},
        {43, 0x08, 0, "\t2:.|Z|", "> 50 Ohm"},
        {43, 0xF3, 0, "\t2: |Z|", "OK"},
        {45, 0x04, 0, "\t2: Ant |Z| <> 50 Ohm", "Yes"},
        {45, 0x08, 0, "\t2: Ant |Z| <> 50 Ohm", "No"},
        {43, 0x40, 0, "\t6: Sync", "Timeout"},
        {43, 0xBF, 0, "\t6: Sync", "OK"},
        {45, 0x01, 0, "\t0: RF-Hardware", "Error"},
        {45, 0x02, 0, "\t1: Noise - Level", "Error"},
        {45, 0x10, 0, "\t4: False Power", "Yes"},
        {45, 0x20, 0, "\t5: Temp-Warning", "Yes"},
        {45, 0x80, 0, "\t7: Temp-Alarm", "Yes"},
        {45, 0x7F, 0, "\t7: Temp-Alarm", "No"},
        {45, 0, 0x01, "\t8: MUX-Status", "NOK"},
        {45, 0, 0xFE, "\t8: MUX-Status", "OK"},
        {45, 0, 0x02, "\t9: DAT-Status", "NOK"},
        {45, 0, 0x04, "\t10: DC-Power Antenna", "Error"},
        {77, 0, 0x04, "\t10: DC-Power Antenna", "Error"},
        {77, 0, 0x03, "\t10: DC-Power Antenna", "OK"},
    };
    for (const auto& c : cases) {
        const ReaderDiag::DiagStatus s{true, c.a, c.b};
        const std::string report = s.toHfReport(c.type);
        EXPECT_EQ(valueOf(report, c.label), c.value) << c.type << " " << c.label;
        EXPECT_EQ(misaligned(report, {25}), std::vector<std::string>());
    }
    // Type 77 shows no line of the RF-hardware, MUX and DAT bits.
    const ReaderDiag::DiagStatus hidden{true, 0x21, 0x03};
    EXPECT_EQ(hidden.toHfReport(77), (ReaderDiag::DiagStatus{true, 0x00, 0x00}).toHfReport(77));
}

TEST(ReaderDiagStatus, UhfReportLinesByReaderType) {
    const ReaderDiag::DiagStatus s{true, 0xFF, 0x0F};
    const std::vector<std::string> ants = {"\t0: Ant1 |Z| <> 50 Ohm", "\t1: Ant2 |Z| <> 50 Ohm",
                                           "\t2: Ant3 |Z| <> 50 Ohm", "\t3: Ant4 |Z| <> 50 Ohm"};
    const struct {
        uint32_t type;
        bool rfHardware;
        const char* line5;
        size_t antennas;
    } cases[] = {
        {94, true, "\t5: Channel Allocation", 4},  {91, false, "\t5: Temperature Alarm", 4},
        {130, false, "\t5: Temperature Alarm", 4}, {351, false, "\t5: Temperature Alarm", 2},
        {607, false, "\t5: Temperature Alarm", 2}, {863, false, "\t5: Temperature Alarm", 2},
        {95, false, "\t5: Temperature Alarm", 2},  {94 + 0x100, false, "\t5: Temperature Alarm", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        std::vector<std::string> expected;
        if (c.rfHardware) expected.push_back("\t0: RF-Hardware");
        // The empty text is the blank line between the general flags and the antennas; another one
        // closes the report.
        expected.insert(expected.end(), {"\t1: Noise - Level", "\t4: False Power", c.line5, ""});
        expected.insert(expected.end(), ants.begin(), ants.begin() + static_cast<long>(c.antennas));
        expected.push_back("");
        const std::string report = s.toBvUHFReport(c.type);
        EXPECT_EQ(labels(report), expected);
        EXPECT_EQ(misaligned(report, {25}), std::vector<std::string>());
    }
    const struct {
        uint8_t a, b;
        const char* label;
        const char* value;
    } values[] = {
        {0x01, 0, "\t0: RF-Hardware", "Error"},       {0xFE, 0, "\t0: RF-Hardware", "OK"},
        {0x02, 0, "\t1: Noise - Level", "Error"},     {0x10, 0, "\t4: False Power", "Yes"},
        {0x20, 0, "\t5: Channel Allocation", "Yes"},  {0xDF, 0, "\t5: Channel Allocation", "No"},
        {0, 0x01, "\t0: Ant1 |Z| <> 50 Ohm", "Yes"},  {0, 0x02, "\t1: Ant2 |Z| <> 50 Ohm", "Yes"},
        {0, 0x04, "\t2: Ant3 |Z| <> 50 Ohm", "Yes"},  {0, 0x08, "\t3: Ant4 |Z| <> 50 Ohm", "Yes"},
        {0, 0xF7, "\t3: Ant4 |Z| <> 50 Ohm", "No"},
    };
    for (const auto& v : values) {
        EXPECT_EQ(valueOf((ReaderDiag::DiagStatus{true, v.a, v.b}).toBvUHFReport(94), v.label), v.value) << v.label;
    }
}

// Bits 4 and 5 of the second byte form one level: 0x10 is below 10, 0x20 below 5, and both
// together below 1. 0xCF sets all other bits and must still read OK.
TEST(ReaderDiagStatus, SnkReportShowsTheBatteryLevel) {
    const struct {
        uint8_t b;
        const char* level;
    } cases[] = {{0x00, "OK"}, {0x10, "<10"}, {0x20, "<5"}, {0x30, "<1"}, {0xCF, "OK"}};
    for (const auto& c : cases) {
        // 0xA0 sets bits 5 and 7, the temperature warning and alarm, so both lines say Yes in
        // every round while the battery level varies.
        const std::string report = (ReaderDiag::DiagStatus{true, 0xA0, c.b}).toSnkReport();
        const std::string expected = std::string("Alarm Status:\n") +
                                     "\t5: Temp-Warning.........Yes\n"
                                     "\t7: Temp-Alarm...........Yes\n"
                                     "\t8: Battery-Level........" +
                                     c.level + "\n\n";
        EXPECT_EQ(report, expected) << int(c.b);
    }
    EXPECT_EQ(valueOf((ReaderDiag::DiagStatus{true, 0x5F, 0}).toSnkReport(), "\t7: Temp-Alarm"), "No");
    EXPECT_EQ(valueOf((ReaderDiag::DiagStatus{true, 0xDF, 0}).toSnkReport(), "\t5: Temp-Warning"), "No");
}

// Unlike the DiagStatus choice, this one looks at the low byte: 396 is 0x18C and 0x1238C ends in
// 0x8C, so both count like 140. The low bytes of the first list are 0x8C or 0x8E. Their neighbours
// 141 (0x8D) and 143 (0x8F) get the general report.
TEST(ReaderDiagErrorStatus, WearableFamilyByTheLowByteOfTheReaderType) {
    const ReaderDiag::ErrorAndDecoderStatus s{true, 0x02, 0x01};
    for (uint32_t type : {140u, 142u, 396u, 398u, 652u, 654u, 908u, 910u, 0x1238Cu}) {
        EXPECT_EQ(s.toReport(type), s.toWendraReport()) << type;
    }
    for (uint32_t type : {0u, 45u, 141u, 143u, 0x8Du, 0x9Cu, 0xCCu}) {
        EXPECT_EQ(s.toReport(type), s.toMorvaReport(type)) << type;
    }
    // The two reports differ in the blank before the colon, which shows which one was chosen.
    EXPECT_EQ(s.toReport(398).rfind("Hardware and Configuration Status :\n", 0), 0u);
    EXPECT_EQ(s.toReport(141).rfind("Hardware and Configuration Status:\n", 0), 0u);
    EXPECT_EQ((ReaderDiag::ErrorAndDecoderStatus{false, 0x02, 0x01}).toReport(140), "");
    EXPECT_EQ((ReaderDiag::ErrorAndDecoderStatus{false, 0x02, 0x01}).toReport(45), "");
}

// A new record has no read mark, yet calling the family report directly still gives its text. The
// mark is tested by toReport, so code that calls the family methods itself has to check it first.
TEST(ReaderDiagErrorStatus, WearableReportBitToLine) {
    EXPECT_EQ((ReaderDiag::ErrorAndDecoderStatus{}).toWendraReport(),
              "Hardware and Configuration Status :\n"
              "\tCommunication with...\n"
              "\t0:  EEPROM..............OK\n"
              "\t3:  RF-Decoder..........OK\n"
              "\t10:  Barcode............OK\n"
              "\t11:  WiFi / Bluetooth...OK\n"
              "\t12: Accel. Sensor.......OK\n"
              "\t15: Battery.............OK\n"
              "\n");
    // Each bit and the one line it changes; the decoder and battery lines
    // test the flags their labels number (3 and 15).
    const struct {
        uint8_t high, low;
        const char* label;
        const char* value;
    } cases[] = {
        {0x00, 0x01, "\t0:  EEPROM", "Error"},         {0x00, 0x08, "\t3:  RF-Decoder", "Error"},
        {0x02, 0x00, "\t9:  Trigger Button", "locked"}, {0x04, 0x00, "\t10:  Barcode", "Error"},
        {0x08, 0x00, "\t11:  WiFi / Bluetooth", "Error"}, {0x10, 0x00, "\t12: Accel. Sensor", "Error"},
        {0x80, 0x00, "\t15: Battery", "Empty"},
    };
    const std::string clear = (ReaderDiag::ErrorAndDecoderStatus{}).toWendraReport();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string report = (ReaderDiag::ErrorAndDecoderStatus{true, c.high, c.low}).toWendraReport();
        EXPECT_EQ(valueOf(report, c.label), c.value);
        EXPECT_EQ(misaligned(report, {25}), std::vector<std::string>());
        // Only this line differs from the all-clear report; the trigger
        // line is there only while its bit is set.
        std::string expected = clear;
        if (c.high == 0x02) {
            expected.insert(expected.find("\t10:  Barcode"), "\t9:  Trigger Button......locked\n");
        } else {
            expected = withValue(clear, c.label, c.value);
        }
        EXPECT_EQ(report, expected);
    }
    // Bits without a line change nothing.
    EXPECT_EQ((ReaderDiag::ErrorAndDecoderStatus{true, 0x61, 0xF6}).toWendraReport(), clear);
}

// The same bit can carry different lines for different types: bit 5 is the people counter for 43
// and 44, UPC for 130 and 131, and the temperature for 54. Types are matched as whole numbers, so
// 43 + 0x100 falls back to the default lines. A new reader type gets those defaults too until it
// has a choice of its own.
TEST(ReaderDiagErrorStatus, GeneralReportLinesByReaderType) {
    const std::string l3 = "\t0:  EEPROM-Device 1", l4 = "\t1:  Access Error", l5 = "\t1:  EEPROM-Device2",
                      l6 = "\t2:  RF-Power", l7 = "\t2:  Hardware-Filter", l8 = "\t3:  RF-Decoder",
                      l9 = "\t4:  Parameter Mismatch detected", l10 = "\t5:  People Counter", l11 = "\t5:  UPC",
                      l12 = "\t5:  Temperature", l13 = "\t6:  Periphery",
                      l14 = "\t6: Peripheral DAC/ADC Error detected", l15 = "\t6:  RTC", l16 = "\t7:  ADC",
                      l17 = "\t8:  IO-Expander", l18 = "\t9:  DC Out", l19 = "\t10: USB", l20 = "\t12:  LED",
                      l21 = "\t13:  Tags in field", l22 = "\t14:  Create Blacklist";
    const std::vector<std::string> defaults = {l3, l5, l8};
    const struct {
        std::vector<uint32_t> types;
        std::vector<std::string> lines;  // with every bit set
    } cases[] = {
        {{0, 45, 46, 140, 999, 43 + 0x100}, defaults},
        {{43}, {l3, l5, l6, l8, l10, l20}},
        {{44}, {l3, l5, l6, l8, l10}},
        {{50, 62, 63}, {l3, l8}},
        {{54}, {l3, l5, l8, l9, l12, l13}},
        {{64, 77}, {l3}},
        {{91, 351, 607}, {l3, l8, l15, l16, l17, l18, l19}},
        {{94}, {l3, l5, l7, l8, l9, l14}},
        {{101, 863}, {l3, l4, l8, l15, l16, l17, l18, l19}},
        {{130, 131}, {l3, l8, l11, l15, l16, l21, l22}},
    };
    for (const auto& c : cases) {
        for (uint32_t type : c.types) {
            SCOPED_TRACE(type);
            std::vector<std::string> expected = {"\tCommunication with..."};
            expected.insert(expected.end(), c.lines.begin(), c.lines.end());
            expected.push_back("");
            // All bits are set because the parameter-mismatch and peripheral lines are missing
            // from the report while their bit is clear.
            const std::string report = (ReaderDiag::ErrorAndDecoderStatus{true, 0xFF, 0xFF}).toMorvaReport(type);
            EXPECT_EQ(report.rfind("Hardware and Configuration Status:\n", 0), 0u);
            EXPECT_EQ(labels(report), expected);
            EXPECT_EQ(misaligned(report, {25}), std::vector<std::string>());
        }
    }
    // The two plain lines appear only while their bit is set.
    const std::string r54 = (ReaderDiag::ErrorAndDecoderStatus{true, 0, 0x10}).toMorvaReport(54);
    EXPECT_NE(r54.find("\t3:  RF-Decoder..........OK\n\t4:  Parameter Mismatch detected\n\t5:  Temperature"),
              std::string::npos);
    EXPECT_FALSE(hasLine((ReaderDiag::ErrorAndDecoderStatus{true, 0xFF, 0xEF}).toMorvaReport(54), l9));
    EXPECT_FALSE(hasLine((ReaderDiag::ErrorAndDecoderStatus{true, 0xFF, 0xBF}).toMorvaReport(94), l14));
    // The shortest form of the report: one device line for type 64, between the fixed opening and
    // the closing blank line.
    EXPECT_EQ((ReaderDiag::ErrorAndDecoderStatus{true, 0, 0}).toMorvaReport(64),
              "Hardware and Configuration Status:\n\tCommunication with...\n\t0:  EEPROM-Device 1.....OK\n\n");
}

// Each row is tried with its bit alone and again with every bit except that one. For low 0x08 the
// second record holds low 0xF7 and high 0xFF. A line that looked at a neighbouring bit would fail
// in at least one of the two.
TEST(ReaderDiagErrorStatus, GeneralReportFlagValues) {
    const struct {
        uint32_t type;
        uint8_t high, low;
        const char* label;
        const char* set;
        const char* clear;
    } cases[] = {
        {45, 0, 0x01, "\t0:  EEPROM-Device 1", "Error", "OK"},
        {101, 0, 0x02, "\t1:  Access Error", "Yes", "No"},
        {45, 0, 0x02, "\t1:  EEPROM-Device2", "Error", "OK"},
        {43, 0, 0x04, "\t2:  RF-Power", "Out of Control Range", "OK"},
        {94, 0, 0x04, "\t2:  Hardware-Filter", "Error", "OK"},
        {45, 0, 0x08, "\t3:  RF-Decoder", "Error", "OK"},
        {44, 0, 0x20, "\t5:  People Counter", "Error", "OK"},
        {131, 0, 0x20, "\t5:  UPC", "Error", "OK"},
        {54, 0, 0x20, "\t5:  Temperature", "Warning", "OK"},
        {54, 0, 0x40, "\t6:  Periphery", "Error", "OK"},
        {91, 0, 0x40, "\t6:  RTC", "Error", "OK"},
        {91, 0, 0x80, "\t7:  ADC", "Error", "OK"},
        {863, 0x01, 0, "\t8:  IO-Expander", "Error", "OK"},
        {863, 0x02, 0, "\t9:  DC Out", "Error", "OK"},
        {863, 0x04, 0, "\t10: USB", "Error", "OK"},
        {43, 0x10, 0, "\t12:  LED", "Error", "OK"},
        {130, 0x20, 0, "\t13:  Tags in field", "Too much", "OK"},
        {130, 0x40, 0, "\t14:  Create Blacklist", "Error", "OK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const ReaderDiag::ErrorAndDecoderStatus on{true, c.high, c.low};
        // The complement is computed as int, and braces do not accept that narrowing, so it is
        // cast back to a byte.
        const ReaderDiag::ErrorAndDecoderStatus off{true, static_cast<uint8_t>(~c.high),
                                                    static_cast<uint8_t>(~c.low)};
        EXPECT_EQ(valueOf(on.toMorvaReport(c.type), c.label), c.set);
        EXPECT_EQ(valueOf(off.toMorvaReport(c.type), c.label), c.clear);
    }
}

// ---------------------------------------------------------------------------
// Multiplexer records

TEST(ReaderDiagMux, ChannelLinesCarryHexadecimalIndexes) {
    // A record that was read but holds no channels still prints its heading and the closing blank
    // line; only a missing read mark makes the text empty.
    ReaderDiag::ExtMuxStatus m;
    m.isRead = true;
    EXPECT_EQ(m.toReport(), "Multiplexer Status:\n\n");
    for (uint8_t k = 0; k < 12; ++k) m.channelStates.push_back(k);
    std::string expected = "Multiplexer Status:\n";
    const char* const indexes[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "A", "B"};
    const char* const values[] = {"00", "01", "02", "03", "04", "05", "06", "07", "08", "09", "0A", "0B"};
    for (int k = 0; k < 12; ++k) {
        // The index takes a field of five characters filled up with dots: "0...." here, "1D..."
        // for two digits. This keeps the value at column 25 for both.
        expected += std::string("\tMUX-Status Channel ") + indexes[k] + "...." + values[k] + "\n";
    }
    expected += "\n";
    EXPECT_EQ(m.toReport(), expected);
    m.channelStates.assign(30, 0xC3);
    const std::string full = m.toReport();
    // Thirty channels end at index 29, written 1D. The double line feed behind the value shows
    // that this is the last line.
    EXPECT_NE(full.find("\n\tMUX-Status Channel 1D...C3\n\n"), std::string::npos);
    EXPECT_NE(full.find("\n\tMUX-Status Channel 10...C3\n"), std::string::npos);
    EXPECT_EQ(misaligned(full, {25}), std::vector<std::string>());
    m.isRead = false;
    EXPECT_EQ(m.toReport(), "");
}

// Types 91, 94 and 101 treat the bytes as groups of three per output and print the first of each,
// at indexes 0, 3, 6 and 9: the values 01, 04, 07 and 0A. Types 43 and 44 print the first group in
// full, with 0x in front of the power byte only. Types without a layout of their own show just the
// first byte.
TEST(ReaderDiagMux, OutputLinesByReaderType) {
    const std::string power1 = "\tPower-Status for ext. MUX at Output1...............";
    ReaderDiag::ExtMuxOutStatus m;
    m.isRead = true;
    m.statusBytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
    EXPECT_EQ(m.toReport(43),
              "Status of external Multiplexer:\n" + power1 +
                  "0x01\n"
                  "\tImpedance-Status (<50R) for ext. MUX at Output1:...02\n"
                  "\tImpedance-Status (>50R) for ext. MUX at Output1:...03\n\n");
    EXPECT_EQ(m.toReport(44), m.toReport(43));
    EXPECT_EQ(m.toReport(101),
              "Status of external Multiplexer:\n" + power1 +
                  "0x01\n"
                  "\tPower-Status for ext. MUX at Output2...............0x04\n"
                  "\tPower-Status for ext. MUX at Output3...............0x07\n"
                  "\tPower-Status for ext. MUX at Output4...............0x0A\n\n");
    EXPECT_EQ(m.toReport(91), m.toReport(101));
    EXPECT_EQ(m.toReport(94), m.toReport(101));
    for (uint32_t type : {0u, 50u, 130u, 607u, 45u + 0x100u}) {
        EXPECT_EQ(m.toReport(type), "Status of external Multiplexer:\n" + power1 + "0x01\n\n") << type;
    }
    // For type 45 the one byte serves twice, as the power value and as eight output flags. A set
    // bit means OK, the reverse of the error flags elsewhere: 0x05 has bits 0 and 2 set, so
    // outputs 1 and 3 are OK and the rest are not.
    m.statusBytes = {0x05};
    const std::string r45 = m.toReport(45);
    EXPECT_EQ(lineOf(r45, "\tPower-Status for ext. MUX at Output1"), power1 + "0x05");
    const char* const expected45[] = {"OK", "Not OK", "OK", "Not OK", "Not OK", "Not OK", "Not OK", "Not OK"};
    for (int n = 1; n <= 8; ++n) {
        EXPECT_EQ(valueOf(r45, "\tImpedance-Status for Output " + std::to_string(n) + " at ext. MUX"),
                  expected45[n - 1])
            << n;
    }
    m.statusBytes = {0xFF};
    EXPECT_EQ(m.toReport(45).find("Not OK"), std::string::npos);
    for (uint32_t type : {43u, 45u, 94u}) EXPECT_EQ(misaligned(m.toReport(type), {52}), std::vector<std::string>());
}

// A line is printed only when its byte has arrived, so a short answer shortens the report instead
// of reading past the end. With two bytes, type 43 shows the power and the first impedance and
// drops the second.
TEST(ReaderDiagMux, OutputLinesOfBytesNotReceivedAreLeftOut) {
    ReaderDiag::ExtMuxOutStatus m;
    m.isRead = true;
    const std::string heading = "Status of external Multiplexer:\n";
    const std::string power1 = "\tPower-Status for ext. MUX at Output1...............0x";
    EXPECT_EQ(m.toReport(45), heading + "\n");
    EXPECT_EQ(m.toReport(43), heading + "\n");
    m.statusBytes = {0x11, 0x22};
    EXPECT_EQ(m.toReport(43), heading + power1 + "11\n\tImpedance-Status (<50R) for ext. MUX at Output1:...22\n\n");
    // The first two bytes stay and five of 0x33 are added. Indexes 0, 3 and 6 then exist but 9
    // does not, so type 94 lists three outputs.
    m.statusBytes.resize(7, 0x33);
    EXPECT_EQ(m.toReport(94), heading + power1 + "11\n" +
                                  "\tPower-Status for ext. MUX at Output2...............0x33\n"
                                  "\tPower-Status for ext. MUX at Output3...............0x33\n\n");
}

// ---------------------------------------------------------------------------
// Family status records

TEST(ReaderDiagFamily, ZulaReport) {
    ReaderDiag::ZulaStatus z{true, 0x0000, 7, 123};
    const std::string expected =
        "ZULA Status:\n"
        "\tError Flags...\n"
        "\t0: Real-Time Clock......OK\n"
        "\t1: Metadata.............OK\n"
        "\t2: Timezone Table.......OK\n"
        "\t3: Holiday Table........OK\n"
        "\t4: Access Table.........OK\n"
        "\t6: Reader Config........OK\n"
        "\t7: Table Update.........OK\n"
        "\tEvent-Table-Size:.......07\n"
        "\tEvent-Table-Length:.....123\n"
        "\n";
    EXPECT_EQ(z.toReport(64), expected);
    // The overflow line, for type 101 only, shows bit 15.
    const std::string with101 = z.toReport(101);
    // The tab and the label already take 25 characters, so no dots remain and the value follows
    // directly.
    EXPECT_EQ(lineOf(with101, "\t15:"), "\t15: Event-Table OverflowOK");
    EXPECT_NE(with101.find("\t7: Table Update.........OK\n\t15: Event-Table OverflowOK\n\tEvent-Table-Size:"),
              std::string::npos);
    for (uint32_t type : {0u, 863u, 101u + 0x100u}) EXPECT_FALSE(hasLine(z.toReport(type), "\t15:")) << type;
    const struct {
        uint16_t flags;
        const char* label;
    } bits[] = {{0x0001, "\t0: Real-Time Clock"}, {0x0002, "\t1: Metadata"},     {0x0004, "\t2: Timezone Table"},
                {0x0008, "\t3: Holiday Table"},   {0x0010, "\t4: Access Table"}, {0x0040, "\t6: Reader Config"},
                {0x0080, "\t7: Table Update"},    {0x8000, "\t15: Event-Table Overflow"}};
    for (const auto& b : bits) {
        z.errorFlags = b.flags;
        const std::string report = z.toReport(101);
        EXPECT_EQ(valueOf(report, b.label), "Error") << b.label;
        // The first and the last match are at the same place only if there is just one. The line
        // feed in the pattern keeps "Error Flags..." out of the search.
        EXPECT_EQ(report.find("Error\n"), report.rfind("Error\n")) << "one line only for " << b.label;
    }
    // Bits without a line.
    z.errorFlags = 0x7F20;
    EXPECT_EQ(z.toReport(101).find("Error\n"), std::string::npos);
    z.errorFlags = 0;
    z.eventTableSize = 0;
    z.eventTableLength = 65535;
    EXPECT_EQ(valueOf(z.toReport(0), "\tEvent-Table-Size:"), "00");
    EXPECT_EQ(valueOf(z.toReport(0), "\tEvent-Table-Length:"), "65535");
    EXPECT_EQ(misaligned(z.toReport(101), {25}), std::vector<std::string>());
}

// The first two bytes each serve two lines: 0x01 and 0x02 belong to the first line and 0x10 and
// 0x20 to the second. Battery and mode are compared as whole values, so 0x11 is unknown and not a
// mix of two states. WiFi ignores the upper bits, as 0xFC still reads connected. Several labels
// change with the state, for example by naming a colour, so code that searches this report cannot
// rely on one fixed label.
TEST(ReaderDiagFamily, LedReportStates) {
    EXPECT_EQ((ReaderDiag::SNK880_Status{true, 0, 0, 0, 0, 0}).toReport(),
              "LED Status:\n"
              "\tRF - On(green)..........off\n"
              "\tTag detected (blue).....no\n"
              "\tSpecial Function (green)disabled\n"
              "\tSF: Tag detected (red)..no\n"
              "\n"
              "\tWiFi Status (white).....connected\n"
              "\tBattery Status..........OK\n"
              "\tMode....................(off)\n"
              "\n");
    const struct {
        uint8_t rf, sf, wifi, battery, mode;
        const char* line;
    } cases[] = {
        {0x01, 0, 0, 0, 0, "\tRF-On (green)...........on"},
        {0x02, 0, 0, 0, 0, "\tRF-On (green)...........(flashing)"},
        {0xCF, 0, 0, 0, 0, "\tRF-On (green)...........(unknown value)"},
        {0x10, 0, 0, 0, 0, "\tTag detected (blue).....yes"},
        {0x20, 0, 0, 0, 0, "\tTag detected (blue).....(flashing)"},
        {0x33, 0, 0, 0, 0, "\tTag detected (blue).....(unknown value)"},
        {0, 0x01, 0, 0, 0, "\tSpecial Function (green)enabled"},
        {0, 0x02, 0, 0, 0, "\tSpecial Function (green)(flashing)"},
        {0, 0x03, 0, 0, 0, "\tSpecial Function (green)(unknown value)"},
        {0, 0x10, 0, 0, 0, "\tSF: Tag detected (red)..yes"},
        {0, 0x20, 0, 0, 0, "\tSF: Tag detected (red)..(flashing)"},
        {0, 0xF0, 0, 0, 0, "\tSF: Tag detected (red)..(unknown value)"},
        {0, 0, 0x01, 0, 0, "\tWiFi Status (white).....(on)"},
        {0, 0, 0x02, 0, 0, "\tWiFi Status (white).....ambiguous"},
        {0, 0, 0xFF, 0, 0, "\tWiFi Status (white).....(unknown value)"},
        {0, 0, 0xFC, 0, 0, "\tWiFi Status (white).....connected"},
        {0, 0, 0, 0x01, 0, "\tBattery Status (orange).<15% of charge capacity"},
        {0, 0, 0, 0x10, 0, "\tBattery Status (red)....empty; no RF"},
        {0, 0, 0, 0x20, 0, "\tBattery Status (red flash)automatic-off"},
        {0, 0, 0, 0x02, 0, "\tBattery Status..........(unknown value)"},
        {0, 0, 0, 0x11, 0, "\tBattery Status..........(unknown value)"},
        {0, 0, 0, 0, 0x01, "\tMode (green)............Normal"},
        {0, 0, 0, 0, 0x10, "\tMode (white)............Boost"},
        {0, 0, 0, 0, 0x11, "\tMode....................(unknown value)"},
        {0, 0, 0, 0, 0x02, "\tMode....................(unknown value)"},
    };
    for (const auto& c : cases) {
        const std::string report = (ReaderDiag::SNK880_Status{true, c.rf, c.sf, c.wifi, c.battery, c.mode}).toReport();
        // The line feeds on both sides make the whole line match, so extra text before or after it
        // would fail.
        EXPECT_NE(report.find(std::string("\n") + c.line + "\n"), std::string::npos) << c.line << "\n" << report;
        EXPECT_EQ(misaligned(report, {25}), std::vector<std::string>());
    }
}

// Bit n of the first byte is switch n + 1: 0x05 turns on DIP1 and DIP3. In the second byte bit 0
// is Open-Det and bit 1 PoE-Det. Reader types outside the list get a dash under the heading, which
// keeps "read but not applicable" apart from the empty text of a record that was not read.
TEST(ReaderDiagFamily, HardwareSwitchesForTheirReaderTypesOnly) {
    const ReaderDiag::BVT770i_HardwareSwitches h{true, 0x05, 0x02};
    const std::string expected =
        "Hardware Switches:\n"
        "\tDIP1....................on\n"
        "\tDIP2....................off\n"
        "\tDIP3....................on\n"
        "\tDIP4....................off\n"
        "\tOpen-Det................false\n"
        "\tPoE-Det.................true\n"
        "\n";
    for (uint32_t type : {351u, 607u, 863u}) EXPECT_EQ(h.toReport(type), expected) << type;
    for (uint32_t type : {0u, 43u, 95u, 607u + 0x10000u}) {
        EXPECT_EQ(h.toReport(type), "Hardware Switches:\n\t-\n\n") << type;
    }
    // Both bytes are the complement of the first record, so every value tested turns round and a
    // line tied to a fixed text or a wrong bit would show.
    const std::string flipped = (ReaderDiag::BVT770i_HardwareSwitches{true, 0xFA, 0xFD}).toReport(607);
    EXPECT_EQ(valueOf(flipped, "\tDIP1"), "off");
    EXPECT_EQ(valueOf(flipped, "\tDIP2"), "on");
    EXPECT_EQ(valueOf(flipped, "\tDIP4"), "on");
    EXPECT_EQ(valueOf(flipped, "\tOpen-Det"), "true");
    EXPECT_EQ(valueOf(flipped, "\tPoE-Det"), "false");
    EXPECT_EQ(misaligned(flipped, {25}), std::vector<std::string>());
}

// This list of types is not that of the hardware status report: 141 has a voltage here, while 142
// and 908 get the dash although their low bytes are 0x8E and 0x8C. A voltage of 0 is still printed
// as a value and does not count as missing.
TEST(ReaderDiagFamily, BatteryVoltageForWearablesOnly) {
    for (uint32_t type : {140u, 141u, 396u, 398u, 652u, 654u}) {
        EXPECT_EQ((ReaderDiag::BatteryStatus{true, 3850}).toReport(type),
                  "Battery Status:\n\tBattery Voltage.........3850 mV\n\n")
            << type;
        EXPECT_EQ((ReaderDiag::BatteryStatus{true, 0}).toReport(type),
                  "Battery Status:\n\tBattery Voltage.........0 mV\n\n");
    }
    EXPECT_EQ(valueOf((ReaderDiag::BatteryStatus{true, 65535}).toReport(140), "\tBattery Voltage"), "65535 mV");
    for (uint32_t type : {0u, 64u, 142u, 908u}) {
        EXPECT_EQ((ReaderDiag::BatteryStatus{true, 3850}).toReport(type), "Battery Status:\n\t-\n\n") << type;
    }
}

// The firmware text follows a second tab instead of dots, which is the reason the column check
// passes over it. An empty result keeps its line with nothing behind the tab. The configuration
// state has texts for 0 and 1, and the other values tried show a dash.
TEST(ReaderDiagFamily, FirmwareAndConfigurationReports) {
    ReaderDiag::FwStatus fw;
    fw.isRead = true;
    EXPECT_EQ(fw.toReport(), "Firmware Status:\n\tResult of Firmware Update:\t\n\n");
    fw.updateResult = "V1.2";
    EXPECT_EQ(fw.toReport(), "Firmware Status:\n\tResult of Firmware Update:\tV1.2\n\n");
    const struct {
        uint8_t state;
        const char* line;
    } cases[] = {{0, "\tParameter unchanged"},
                 {1, "\tParameter changed after Firmware Update"},
                 {2, "\t-"},
                 {0xFF, "\t-"}};
    for (const auto& c : cases) {
        EXPECT_EQ((ReaderDiag::CfgChange{true, c.state}).toReport(),
                  std::string("Status of Configuration Parameter:\n") + c.line + "\n\n")
            << int(c.state);
    }
}

}  // namespace
