// Reports of the firmware, decoder, function, driver, barcode and module
// sub-records of ReaderInfo: whole reports of three sample readers against
// hand-written files, the reader-type choices, the bit-to-line tables, the
// version texts and the column of every padded value.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "rdrInfoFwSamples.h"
#include "records/KelmRdrInfo.h"
#include "reportColumns.h"

namespace {

using RI = KELM::ReaderInfo;
using Bytes = std::vector<uint8_t>;

// Reader types that some report of these sub-records treats on its own,
// plus 0, an unknown type and one that only its low byte would confuse.
const std::vector<uint32_t> kReaderTypes = {0,   43,  44,  50,  61,  62,  63,  64,  77,  82,  83,  84,  85,  86,
                                            89,  91,  94,  100, 101, 111, 113, 114, 115, 130, 131, 140, 141, 351,
                                            396, 398, 607, 652, 654, 863, 318, 0xFFFF, 0xFFFFFFFFu};

// Values of the padded lines start at these columns (tab counted): 25 in the
// controller reports, 24 behind the labels that carry their dots, 21 in the
// short-label decoder reports.
const std::set<size_t> kFirmwareColumns = {25};
// The two columns come from the two label widths: "\tSoftware Version:..." is 21 characters long,
// "\tDecoder Information:..." 24. The column check accepts either one for any decoder line, so
// which label goes with which width is pinned by the exact texts in the family tests.
const std::set<size_t> kDecoderColumns = {21, 24};
// "\tSoftware Revision:....." is one tab, 18 label characters and five dots, so its value sits at
// index 24. The same label in the controller reports has six dots and therefore belongs to the
// column 25 set.
const std::set<size_t> kLiteralColumns = {24};

// report, after checking that every padded value starts at one of columns.
std::string aligned(const std::string& report, const std::set<size_t>& columns) {
    // The report comes back unchanged, so a caller can wrap a call in this check and still compare
    // or join the text. A misaligned line is a non-fatal failure: the exact comparison that
    // follows runs as well and both results are shown.
    const std::vector<std::string> bad = recordtest::misalignedLines(report, columns);
    EXPECT_TRUE(bad.empty()) << "misaligned: " << (bad.empty() ? std::string() : bad.front()) << "\nin:\n" << report;
    return report;
}

// Binary mode keeps the line ends as they are stored, so the data files must hold the same plain
// "\n" endings as the reports. A file that can't be opened fails here with its name and then
// yields an empty string, which makes the caller's comparison fail too.
std::string readFile(const std::string& name) {
    std::ifstream in(std::string(KELM_RECORDS_DATA_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The full type has the assembly as its high byte: assembly 3 and low byte 95 give 3 * 256 + 95 =
// 863. It is an inverse of the split in rfcOfType for types up to 0xFFFF.
uint32_t recordType(const RI& info) { return info.rfcFw.readerAssembly * 256u + info.rfcFw.readerTypeLow; }

// The reports of modes 0x00 to 0x0B in mode order, each called as the
// record's dispatch calls it.
std::string reportsA(const RI& info) {
    // The type is taken from the RfcFw sub-record, so that one has to be filled before any
    // type-dependent report can be right, even in a test that looks at another sub-record.
    const uint32_t rt = recordType(info);
    // The order of the terms is the order of the text in the "-a" files, so a new report must be
    // inserted at its mode's place. Unread sub-records add an empty string, which is why a sample
    // may leave some unset. The driver list is joined without a column check because its lines
    // start with the code and have no padded label.
    return aligned(info.rfcFw.toReport(rt), kFirmwareColumns) + aligned(info.accFw.toReport(), kFirmwareColumns) +
           aligned(info.usbFw.toReport(), kFirmwareColumns) + aligned(info.rfDecoder.toReport(rt), kDecoderColumns) +
           aligned(info.fwFunction.toReport(rt), kLiteralColumns) + aligned(info.bootFw.toReport(), kFirmwareColumns) +
           aligned(info.keyboardFw.toReport(), kLiteralColumns) + aligned(info.tavoioFw.toReport(), kFirmwareColumns) +
           info.tavoTrDriver.toReport() + aligned(info.wifiFw.toReport(rt), kLiteralColumns) +
           aligned(info.bluetooth.toReport(rt), kLiteralColumns) +
           aligned(info.barcodeFw.toReport(rt, info.rfcFw.swMajor, info.rfcFw.swMinor), kLiteralColumns);
}

// The reports of modes 0x15 and 0x16.
std::string reportsB(const RI& info) {
    // The samples of types 140 and 83 never set uvqFw, so their "-b" files hold just the RF stack
    // text.
    return aligned(info.rfStackFw.toReport(), kLiteralColumns) + aligned(info.uvqFw.toReport(), kLiteralColumns);
}

// The line feeds are dropped, and a final one doesn't produce an extra empty entry: "a\n" gives
// one line, "a\n\n" gives "a" and "". A carriage return would stay at the end of its line.
std::vector<std::string> linesOf(const std::string& report) {
    std::vector<std::string> out;
    std::istringstream in(report);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// The whole line has to be equal, not just its beginning. A bare label with its dots therefore
// matches only if no value follows it, which the tests use to show that a value was left out.
bool hasLine(const std::string& report, const std::string& line) {
    for (const std::string& l : linesOf(report))
        if (l == line) return true;
    return false;
}

// Splits a full type into the two bytes the record holds: 0x13E becomes low byte 62 and assembly
// 1. Both transponder masks are filled, so whether one line, two lines or none appear depends on
// the type and not on a zero value.
RI::RfcFw rfcOfType(uint32_t type) {
    RI::RfcFw rfc;
    rfc.isRead = true;
    rfc.readerTypeLow = static_cast<uint8_t>(type & 0xFF);
    rfc.readerAssembly = static_cast<uint8_t>(type >> 8);
    rfc.trTypes = 0x00A3;
    rfc.uhfTrTypes = 0x0010;
    return rfc;
}

// Two upper-case hexadecimal digits.
std::string hex2(unsigned value) {
    // The mask keeps the value to two digits, so the results can be put into a line at fixed
    // positions.
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
    return text;
}

// Works for the sub-records that keep their bytes in a member called data. TavoTrDriver has its
// list in drivers and is filled by hand in its tests. The bytes are taken as given, without
// padding, so short lists can be tested through it.
template <typename Record>
Record withData(const Bytes& data) {
    Record r;
    r.isRead = true;
    r.data = data;
    return r;
}

// ---------------------------------------------------------------- sample readers

TEST(ReaderInfoFwReports, SampleReadersMatchTheirReportFiles) {
    for (unsigned type : {62u, 140u, 83u}) {
        SCOPED_TRACE(type);
        RI info;
        recordtest::fillFwSample(info, type);
        // fillFwSample leaves info untouched for a type it doesn't know, so a type added to the
        // loop without a sample would stop here. The check is fatal because comparing an empty
        // record with the report files would only add noise.
        ASSERT_EQ(type, recordType(info));
        const std::string prefix = "readerinfo-" + std::to_string(type) + "-fw-";
        EXPECT_EQ(readFile(prefix + "a.txt"), reportsA(info));
        EXPECT_EQ(readFile(prefix + "b.txt"), reportsB(info));
    }
}

// None of the isRead flags is set, so the test also relies on them being false in a fresh object.
// Content is given to the list-based records on purpose: the empty result must come from the flag
// and not from a lack of bytes.
TEST(ReaderInfoFwReports, UnreadSubRecordsReportNothing) {
    RI::RfcFw rfc;
    RI::AccFw acc;
    RI::UsbFw usb;
    RI::BootFw boot;
    RI::KeyboardFw keyboard;
    RI::TavoioFw tavoio;
    RI::RfStackFw rfStack;
    RI::UvqFw uvq;
    RI::RfDecoder decoder;
    RI::FwFunction functions;
    RI::TavoTrDriver drivers;
    RI::BarcodeFw barcode;
    RI::WifiFw wifi;
    RI::Bluetooth bt;
    // Bytes that would give a report for every type, flags left false.
    decoder.data = functions.data = barcode.data = wifi.data = bt.data = recordtest::fwBlock({1, 2, 3, 4});
    drivers.drivers = {0x03};
    // The loop runs over types of each report family as well as types without one, so the flag has
    // to win before any choice by reader type is made.
    for (uint32_t type : kReaderTypes) {
        SCOPED_TRACE(type);
        EXPECT_EQ("", rfc.toReport(type));
        EXPECT_EQ("", decoder.toReport(type));
        EXPECT_EQ("", functions.toReport(type));
        EXPECT_EQ("", wifi.toReport(type));
        EXPECT_EQ("", bt.toReport(type));
        // The two firmware versions lie on either side of the limit that decides the barcode
        // layout of type 140, so both layouts are covered with the flag unset.
        EXPECT_EQ("", barcode.toReport(type, 1, 1));
        EXPECT_EQ("", barcode.toReport(type, 2, 0));
    }
    // The joined text can be empty only if each part is, and a failure prints the text that
    // slipped through.
    EXPECT_EQ("", acc.toReport() + usb.toReport() + boot.toReport() + keyboard.toReport() + tavoio.toReport() +
                      rfStack.toReport() + uvq.toReport() + drivers.toReport());
    // Cleared values: zero numbers, configuration id word 0, empty lists.
    EXPECT_EQ(0u, rfc.configId.word);
    // A configuration id word of 0 stands for no layout, which layoutId() answers with -1.
    EXPECT_EQ(-1, rfc.configId.layoutId());
    // New objects are needed here, since decoder and drivers were given content above.
    EXPECT_TRUE(RI::RfDecoder().data.empty());
    EXPECT_TRUE(RI::TavoTrDriver().drivers.empty());
    // The version texts don't look at isRead: an unread record still gives its zeros as "00.00.00"
    // and not an empty string.
    for (const std::string& v : {rfc.versionToString(), acc.versionToString(false), acc.versionToString(true),
                                 usb.versionToString(), boot.versionToString(), keyboard.versionToString(),
                                 tavoio.versionToString()})
        EXPECT_EQ("00.00.00", v);
}

// ---------------------------------------------------------------- controller firmware

TEST(ReaderInfoFwReports, VersionTexts) {
    struct Case {
        uint8_t a, b, c;
        const char* text;
    };
    // Two digits are a minimum width, not a limit: 7 is padded to "07", while 100 and 255 keep all
    // three digits.
    const Case cases[] = {
        {3, 10, 7, "03.10.07"}, {1, 100, 5, "01.100.05"}, {255, 0, 255, "255.00.255"}, {0, 0, 0, "00.00.00"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        RI::RfcFw rfc;
        rfc.swMajor = k.a, rfc.swMinor = k.b, rfc.swDev = k.c;
        EXPECT_EQ(k.text, rfc.versionToString());
        const RI::UsbFw usb{false, k.a, k.b, k.c, 0};
        EXPECT_EQ(k.text, usb.versionToString());
        const RI::BootFw boot{false, k.a, k.b, k.c};
        EXPECT_EQ(k.text, boot.versionToString());
        // The 9 is the hardware revision, which lies between the two version triples in AccFw. It
        // must show up in neither text, so a wrong field order in the aggregate would be noticed.
        const RI::AccFw first{false, k.a, k.b, k.c, 9, 0, 0, 0};
        const RI::AccFw second{false, 0, 0, 0, 9, k.a, k.b, k.c};
        EXPECT_EQ(k.text, first.versionToString(false));
        EXPECT_EQ(k.text, second.versionToString(true));
        // With the second triple filled and the first left at zero, asking for the first must give
        // zeros. This shows that the flag really selects a triple and that one doesn't stand in
        // for the other.
        EXPECT_EQ("00.00.00", second.versionToString(false));
    }
    // The I/O unit's third number is always 0, whatever its hardware revision.
    EXPECT_EQ("04.12.00", (RI::TavoioFw{true, 4, 12, 7, 1, 1, 1, 1}.versionToString()));

    // The keyboard revision is the third number, taken as signed.
    struct Keyboard {
        uint32_t hw;
        const char* text;
    };
    // 0x12 is 18 and 0x1234 is 4660, all in decimal. From 0x80000000 upward the revision is
    // negative as a signed number, and then the whole text becomes "-.-.-", including the two
    // numbers that are valid on their own.
    const Keyboard keyboards[] = {{0x1234, "18.05.4660"},
                                  {0x7FFFFFFF, "18.05.2147483647"},
                                  {0x80000000u, "-.-.-"},
                                  {0xFFFFFFFFu, "-.-.-"}};
    for (const Keyboard& k : keyboards) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(k.text, (RI::KeyboardFw{true, 1, 0x12, 5, k.hw}.versionToString()));
    }
}

// Two types take part. The one in the record's fields chooses between the single four-digit line
// and the HF and UHF pair with two digits each, while the one handed to the report can suppress
// the lines, as 89 and 111 do. Own type 62 with report type 44 gives the pair; own type 62 with
// report type 89 gives nothing.
TEST(ReaderInfoFwReports, TransponderTypeLinesFollowTheReaderType) {
    struct Case {
        const char* what;
        uint32_t ownType;     // from the record's fields
        uint32_t reportType;  // handed to the report
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"dual-frequency reader", 62, 62, {"\tHF-Transponder Types:...A3", "\tUHF-Transponder Types:..10"}},
        {"HF reader", 44, 44, {"\tTransponder Types:......00A3"}},
        {"UHF reader", 140, 140, {"\tTransponder Types:......00A3"}},
        {"unnamed type", 17, 17, {"\tTransponder Types:......00A3"}},
        {"type 62 in another assembly", 0x13E, 0x13E, {"\tTransponder Types:......00A3"}},
        {"type 89 has none", 89, 89, {}},
        {"type 111 has none", 111, 111, {}},
        {"dual-frequency record asked as type 89", 62, 89, {}},
        {"the record's own type picks two lines", 62, 44, {"\tHF-Transponder Types:...A3", "\tUHF-Transponder Types:..10"}},
        {"the record's own type picks one line", 44, 62, {"\tTransponder Types:......00A3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The own type goes into the record and the report type in as the argument. Swapping them
        // would still pass the rows where both are equal, so the last three rows are the ones that
        // tell them apart.
        const std::string report = aligned(rfcOfType(c.ownType).toReport(c.reportType), kFirmwareColumns);
        std::vector<std::string> got;
        for (const std::string& l : linesOf(report))
            if (l.find("Transponder Types") != std::string::npos) got.push_back(l);
        EXPECT_EQ(c.lines, got);
    }
}

// Three bits of the hardware revision count: 0x01 for the sockets, 0x02 for a SAM in socket 1 and
// 0x10 for one in socket 2. 0x03 is thus sockets with a SAM in the first only, while 0x12 has both
// SAM bits but no sockets and gives the single "without" line. The whole type must be 82 or 83; a
// matching low byte isn't enough.
TEST(ReaderInfoFwReports, SamSocketLinesOfTheDesktopReaders) {
    struct Case {
        uint32_t type;
        uint8_t hwRevision;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {83, 0x13, {"- with SAM sockets", "- SAM inserted in socket 1", "- SAM inserted in socket 2"}},
        {83, 0x03, {"- with SAM sockets", "- SAM inserted in socket 1", "- SAM socket 2 is not used"}},
        {83, 0x11, {"- with SAM sockets", "- SAM socket 1 is not used", "- SAM inserted in socket 2"}},
        {83, 0x01, {"- with SAM sockets", "- SAM socket 1 is not used", "- SAM socket 2 is not used"}},
        {83, 0x12, {"- without SAM sockets"}},
        {82, 0x13, {"- with SAM sockets", "- SAM inserted in socket 1", "- SAM inserted in socket 2"}},
        {82, 0x00, {"- without SAM sockets"}},
        {84, 0x13, {}},
        {0x153, 0x13, {}},  // type byte 83 in another assembly
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " / " + std::to_string(c.hwRevision));
        RI::RfcFw rfc = rfcOfType(c.type);
        rfc.hwRevision = c.hwRevision;
        const std::vector<std::string> lines = linesOf(aligned(rfc.toReport(c.type), kFirmwareColumns));
        std::vector<std::string> sam;
        // SAM lines are recognised by "- " at the very start of a line; the other lines of
        // interest here begin with a tab.
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].compare(0, 2, "- ") == 0) {
                sam.push_back(lines[i]);
                // The index leads back to the line before the first SAM line, because sam has
                // already grown by the current one. With the revision at index 3 and SAM lines at
                // 4, 5 and 6, the differences 4 - 1, 5 - 2 and 6 - 3 all give 3. A line in between
                // would break the match.
                EXPECT_EQ(0u, lines[i - sam.size()].find("\tHardware Revision:")) << "SAM lines follow the revision";
            }
        EXPECT_EQ(c.lines, sam);
    }
}

// Reader Revision and Reader Assembly appear as a pair as soon as either is nonzero: revision 5
// with assembly 0 still prints an assembly line with 0. A type without a name keeps its
// parentheses, so 17 is followed by "()".
TEST(ReaderInfoFwReports, RfcFwTypeAndRevisionLines) {
    struct Case {
        uint8_t revision, assembly;
        uint32_t type;
        std::string typeLine;
        bool revisionLines;
    };
    const Case cases[] = {
        {0, 0, 62, "\tReader Type:............62 (QX PEXO.SNQ530)", false},
        {5, 0, 62, "\tReader Type:............62 (QX PEXO.SNQ530)", true},
        {0, 3, 863, "\tReader Type:............863 (QX ZULA.T770i)", true},
        {0, 0, 17, "\tReader Type:............17 ()", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeLine);
        RI::RfcFw rfc = rfcOfType(c.type);
        rfc.readerRevision = c.revision;
        if (c.assembly != 0) rfc.readerAssembly = c.assembly;
        const std::string report = aligned(rfc.toReport(c.type), kFirmwareColumns);
        EXPECT_TRUE(hasLine(report, c.typeLine)) << report;
        EXPECT_EQ(c.revisionLines, hasLine(report, "\tReader Revision:........" + std::to_string(c.revision)));
        EXPECT_EQ(c.revisionLines, hasLine(report, "\tReader Assembly:........" + std::to_string(c.assembly)));
    }
}

TEST(ReaderInfoFwReports, SecondAccVersionOnlyWhenSet) {
    // The hardware revision 0xC is written as a single hexadecimal digit, without the zero padding
    // that the version numbers get. With the second triple at zero, its line is left out
    // altogether.
    RI::AccFw acc{true, 1, 2, 3, 0xC, 0, 0, 0};
    EXPECT_EQ(
        "Firmware Version of Application Communication Controller:\n"
        "\tSoftware Revision:......01.02.03\n"
        "\tHardware Revision:......C\n"
        "\n",
        aligned(acc.toReport(), kFirmwareColumns));
    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(which);
        // A fresh copy for each round keeps exactly one of the three numbers nonzero. The
        // conditional expression below names a field rather than a value, so the 1 is stored in
        // the chosen member. One nonzero number is enough for the line, even if it is the last:
        // "00.00.01".
        RI::AccFw second = acc;
        (which == 0 ? second.sw2Major : which == 1 ? second.sw2Minor : second.sw2Dev) = 1;
        const std::string expected = which == 0 ? "01.00.00" : which == 1 ? "00.01.00" : "00.00.01";
        EXPECT_TRUE(hasLine(aligned(second.toReport(), kFirmwareColumns), "\tSoftware Revision 2:...." + expected));
    }
}

TEST(ReaderInfoFwReports, KeyboardStatusBitsGiveTheirLines) {
    const std::string equipped = "\t  - The Reader is equipped with a Keyboard\n";
    const std::string error = "\t  - The Keyboard-Controller signals an error\n";
    const std::string update = "\t  - The Keyboard-Controller is in update mode\n";
    // The revisions follow only when a keyboard is present; without one the report ends after its
    // status and the "not equipped" line, with no blank line. Here 0x0A and 0xFF are printed in
    // hexadecimal, unlike in versionToString(), and 0xABCD is padded to eight digits.
    const std::string tail = "\tSoftware Revision:.....0x0A.FF\n\tHardware Revision:.....0x0000ABCD\n\n";
    const std::string notEquipped = "\t- The Reader is not equipped with a Keyboard\n";
    struct Case {
        uint16_t status;
        std::string body;
    };
    // The status is a bit mask: 0x0001 for the keyboard, 0x0100 for the error and 0x0200 for the
    // update mode. 0xFCFF sets all bits except the last two and gives the same body as 0x0001, so
    // the remaining bits have no line.
    const Case cases[] = {
        {0x0000, notEquipped},
        {0x0300, notEquipped},  // error and update bits count only with a keyboard
        {0x0001, equipped + tail},
        {0x0101, equipped + error + tail},
        {0x0201, equipped + update + tail},
        {0x0301, equipped + error + update + tail},
        {0xFCFF, equipped + tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const RI::KeyboardFw keyboard{true, c.status, 0x0A, 0xFF, 0xABCD};
        char status[8];
        std::snprintf(status, sizeof status, "%04X", c.status);
        EXPECT_EQ("Info about Keyboard-Controller:\n\tStatus:................0x" + std::string(status) + "\n" + c.body,
                  aligned(keyboard.toReport(), kLiteralColumns));
    }
}

TEST(ReaderInfoFwReports, TavoioUnitDetectedByAnyVersionNumber) {
    // The counts of inputs, outputs, relays and signalers don't make a unit: with both software
    // numbers and the hardware revision at zero it is reported as not detected, whatever they
    // hold.
    EXPECT_EQ("Info about TAVOIO unit:\n- no TAVOIO unit detected\n",
              (RI::TavoioFw{true, 0, 0, 0, 4, 4, 2, 1}.toReport()));
    EXPECT_EQ(
        "Info about TAVOIO unit:\n"
        "\tSoftware Revision:......00.00.00\n"
        "\tHardware Revision:......1F\n"
        "\tNumber of Inputs:.......4\n"
        "\tNumber of Outputs:......12\n"
        "\tNumber of Relays:.......2\n"
        "\tNumber of Signalers:....255\n",
        aligned(RI::TavoioFw{true, 0, 0, 0x1F, 4, 12, 2, 255}.toReport(), kFirmwareColumns));
    // The minor number alone is enough for detection, just as the hardware revision 0x1F was
    // above, where the software version stayed at "00.00.00".
    EXPECT_NE(std::string::npos, (RI::TavoioFw{true, 0, 1, 0, 0, 0, 0, 0}.toReport().find("00.01.00")));
}

TEST(ReaderInfoFwReports, StackAndShortReports) {
    // The ISO 7816 part is written only if one of its two numbers is nonzero; the next check sets
    // just the minor one to 100. The blank line closes the report after whichever part comes last,
    // so it must not move into either part.
    EXPECT_EQ("Firmware Version of RF-Stack:\n\tSoftware Revision:.....12.03\n\n",
              aligned(RI::RfStackFw{true, 12, 3, 0, 0}.toReport(), kLiteralColumns));
    EXPECT_EQ(
        "Firmware Version of RF-Stack:\n\tSoftware Revision:.....00.00\n"
        "Firmware Version of ISO 7816-Stack:\n\tSoftware Revision:.....00.100\n\n",
        aligned(RI::RfStackFw{true, 0, 0, 0, 100}.toReport(), kLiteralColumns));
    EXPECT_EQ("Firmware Version of UVQ-Stack:\n\tSoftware Revision:.....07.255\n\n",
              aligned(RI::UvqFw{true, 7, 255}.toReport(), kLiteralColumns));
    // This report ends without a blank line, while the bootloader report below has one. The exact
    // texts fix that difference, since the reports are joined without any separator of their own.
    EXPECT_EQ("Firmware Version of USB-Controller:\n\tSoftware Revision:......00.00.00\n\tHardware Revision:......FF\n",
              aligned(RI::UsbFw{true, 0, 0, 0, 0xFF}.toReport(), kFirmwareColumns));
    EXPECT_EQ("Firmware Version of RFC-Bootloader:\n\tSoftware Revision:......09.08.00\n\n",
              aligned(RI::BootFw{true, 9, 8, 0}.toReport(), kFirmwareColumns));
}

// ---------------------------------------------------------------- decoder and functions

TEST(ReaderInfoFwReports, DecoderFamilyFollowsTheReaderType) {
    // Only the choice of the family is tested here: the expected text comes from the family method
    // itself. What those methods write is checked against literal texts in DecoderFamilyReports.
    enum Family { None, Fpga, Impinj, Asic };
    const RI::RfDecoder decoder = withData<RI::RfDecoder>(recordtest::fwBlock({1, 2, 3, 4, 5, 1, 7, 8}));
    std::vector<std::pair<uint32_t, Family>> cases;
    for (uint32_t t : {43, 44, 94, 140, 396, 398, 652, 654}) cases.push_back({t, Fpga});
    for (uint32_t t : {91, 101, 130, 131, 351, 607, 863}) cases.push_back({t, Impinj});
    for (uint32_t t : {82, 83, 84, 85, 89, 100, 111, 113, 114, 115}) cases.push_back({t, Asic});
    // These types have no decoder report at all, not even a heading. 86 and 116 lie directly
    // behind the runs 82 to 85 and 113 to 115, so a range test that reaches one too far would be
    // caught.
    for (uint32_t t : {0u, 62u, 86u, 116u, 141u, 0x18Au, 0xFFFFFFFFu}) cases.push_back({t, None});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const std::string expected = c.second == Fpga     ? decoder.fpga_decoder(c.first)
                                     : c.second == Impinj ? decoder.impinj_decoder()
                                     : c.second == Asic   ? decoder.nxp_asic_decoder()
                                                          : std::string();
        EXPECT_EQ(expected, aligned(decoder.toReport(c.first), kDecoderColumns));
    }
}

TEST(ReaderInfoFwReports, DecoderFamilyReports) {
    // The values are picked so that the number base shows: 0x0A and 0x23 print as "0A" and "23" in
    // hexadecimal but as "10" and "35" in decimal. The first differs in both, so a mixed-up layout
    // can't pass.
    const RI::RfDecoder decoder = withData<RI::RfDecoder>(recordtest::fwBlock({0x01, 0x0A, 0x23, 0xB4, 0x05, 0xC6, 0x07, 0x08}));
    const std::string heading = "RF-Decoder information:\n";
    struct Case {
        uint32_t type;
        std::string text;
    };
    // One method writes three layouts. Type 43 has a two-byte version and a separate FPGA type, 44
    // and 94 have a four-byte hexadecimal version, and the others listed have a three-byte decimal
    // one.
    const Case fpga[] = {
        {43, heading + "\tSoftware Version:...01.0A\n\tFPGA-Type:.............23\n\n"},
        {44, heading + "\tSoftware Version:...01.0A.23.B4\n\n"},
        {94, heading + "\tSoftware Version:...01.0A.23.B4\n\n"},
        {140, heading + "\tSoftware Version:...01.10.35\n\n"},
        {396, heading + "\tSoftware Version:...01.10.35\n\n"},
        {398, heading + "\tSoftware Version:...01.10.35\n\n"},
        {652, heading + "\tSoftware Version:...01.10.35\n\n"},
        {654, heading + "\tSoftware Version:...01.10.35\n\n"},
    };
    for (const Case& c : fpga) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(c.text, aligned(decoder.fpga_decoder(c.type), kDecoderColumns));
    }
    // The ID joins the bytes at index 4 to 7 in their order, without separators: 05, C6, 07, 08.
    EXPECT_EQ(heading +
                  "\tSoftware Version:...01.0A\n"
                  "\tType:...............23\n"
                  "\tXOR CSUM:...........B4\n"
                  "\tID:.................05C60708\n",
              aligned(decoder.impinj_decoder(), kDecoderColumns));
    EXPECT_EQ(heading +
                  "\tDecoder Information:...0x01 - 0x0A - 0x23 - 0xB4 - 0x05\n"
                  "\tSelf Test:.............NOK\n\n",
              aligned(decoder.nxp_asic_decoder(), kDecoderColumns));
    RI::RfDecoder selfTestOk = decoder;
    // The self test result is the byte at index 5, right behind the five information bytes. 0xC6
    // gave NOK above; the value 1 gives OK.
    selfTestOk.data[5] = 1;
    EXPECT_TRUE(hasLine(selfTestOk.nxp_asic_decoder(), "\tSelf Test:.............OK"));
    // Unlike the other decoder texts this one ends without a line feed.
    EXPECT_EQ(heading + "\t0x01 - 0x0A - 0x23 - 0xB4 - 0x05", decoder.nxp_old_decoder());
}

// The families here aren't those of the decoder: 86 has desktop functions but no decoder report,
// and 94 has its own layout here while it shares the FPGA decoder. Types without a family get the
// plain byte dump and not an empty text. 0x132 has the low byte 50 but must not be treated as type
// 50.
TEST(ReaderInfoFwReports, FunctionFamilyFollowsTheReaderType) {
    enum Family { Default, Je71, Template, Tavo, Bvt990 };
    const RI::FwFunction functions = withData<RI::FwFunction>(recordtest::fwBlock({0x01, 0x80, 0x00, 0x01}));
    std::vector<std::pair<uint32_t, Family>> cases = {{50, Je71}, {61, Template}, {77, Template}, {94, Bvt990}};
    for (uint32_t t : {82, 83, 84, 85, 86, 89, 100, 111, 113, 114, 115}) cases.push_back({t, Tavo});
    for (uint32_t t : {0u, 43u, 62u, 116u, 140u, 0x132u, 0xFFFFFFFFu}) cases.push_back({t, Default});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const std::string expected = c.second == Je71       ? functions.je71FwFunctions()
                                     : c.second == Template ? functions.templateFwFunctions()
                                     : c.second == Tavo     ? functions.tavoFwFunctions()
                                     : c.second == Bvt990   ? functions.bvt990FwFunctions()
                                                            : functions.defFwFunctions();
        EXPECT_EQ(expected, aligned(functions.toReport(c.first), kLiteralColumns));
    }
}

TEST(ReaderInfoFwReports, DesktopFunctionBitsGiveTheirLines) {
    struct Bit {
        size_t index;
        uint8_t bit;
        const char* line;  // nullptr: no line
    };
    const Bit bits[] = {
        {1, 0x01, "\t   - with support for T=CL"},
        {1, 0x02, "\t   - with support for MAD"},
        {1, 0x04, "\t   - with support for DESFire Crypto"},
        {1, 0x08, "\t   - with support for MIFARE Plus Crypto"},
        {1, 0x10, "\t   - with support for Kovio"},
        {1, 0x20, nullptr},
        {1, 0x40, "\t   - with support for T=CL with APDU-Length and EXT-MODE"},
        {1, 0x80, "\t   - with support for ZULA (Access Control)"},
        {2, 0x01, "\t   - with support for EMVco"},
        {2, 0x02, "\t   - with support for EMV Slot1"},
        {2, 0x04, "\t   - with support for EMV Slot2"},
        {2, 0x08, "\t   - with support for EMV Slot3"},
        {2, 0x10, "\t   - with support for EMV Slot4"},
        {2, 0xE0, nullptr},
        {3, 0x01, "\t   - with support for SAM Presence Polling"},
        {3, 0xFE, nullptr},
        {0, 0xFF, nullptr},  // the template byte has no feature lines
    };
    for (const Bit& b : bits) {
        SCOPED_TRACE(std::to_string(b.index) + " / " + std::to_string(b.bit));
        // Ten bytes are the shortest list with an identifier: the template at index 0, the
        // functions at 1 to 3 and the identifier from index 9 on, here the single byte "00".
        RI::FwFunction functions = withData<RI::FwFunction>(Bytes(10, 0x00));
        functions.data[b.index] = b.bit;
        std::string functionsLine = "\tFunctions:.............00 00 00\n";
        // The label with its tab and dots is 24 characters long and each byte takes two digits and
        // a space, so the byte at index 2 starts at 24 + 3 = 27. Index 0 is left out because the
        // template has its own line and the subtraction would wrap around.
        if (b.index > 0) functionsLine.replace(24 + 3 * (b.index - 1), 2, hex2(b.bit));
        // A row with nullptr expects no feature line; the test is needed because a std::string
        // can't be built from a null pointer.
        const std::string feature = b.line != nullptr ? std::string(b.line) + "\n" : std::string();
        EXPECT_EQ("Additional Firmware Functions:\n\tTemplate:.............." +
                      (b.index == 0 ? hex2(b.bit) : std::string("00")) + "\n" + functionsLine + feature +
                      "\tFirmware-Identifier....00\n",
                  aligned(functions.tavoFwFunctions(), kLiteralColumns));
    }

    // Every bit of data[1]: seven lines; 30 bytes: a 21-byte identifier.
    RI::FwFunction all = withData<RI::FwFunction>(recordtest::fwBlock({0x00, 0xFF}));
    // Indexes 9 to 29 are the 21 identifier bytes, set to a value that differs from the zero
    // padding so that a missing or extra byte changes the text.
    for (size_t i = 9; i < 30; ++i) all.data[i] = 0xAB;
    const std::vector<std::string> lines = linesOf(all.tavoFwFunctions());
    size_t features = 0;
    for (const std::string& l : lines) features += l.compare(0, 5, "\t   -") == 0 ? 1 : 0;
    // Eight bits are set but seven lines come out, because 0x20 has none.
    EXPECT_EQ(7u, features);
    std::string identifier;
    for (int i = 0; i < 21; ++i) identifier += "AB";
    EXPECT_EQ("\tFirmware-Identifier...." + identifier, lines.back());
    // Nine bytes or fewer: nothing behind the identifier label.
    EXPECT_EQ("\tFirmware-Identifier....", linesOf(withData<RI::FwFunction>(Bytes(9, 1)).tavoFwFunctions()).back());
}

TEST(ReaderInfoFwReports, OtherFunctionFamilyReports) {
    const std::string heading = "Additional Firmware Functions:\n";
    Bytes bytes = recordtest::fwBlock({0x3C, 0x5D});
    // Thirty bytes are 60 digits: four for the two given bytes and 56 zeros for the padding.
    const std::string all = "3C5D" + std::string(56, '0');
    EXPECT_EQ(heading + "\t" + all + "\n", withData<RI::FwFunction>(bytes).defFwFunctions());
    // An empty list that was read still gives the heading and a line with just the tab, which
    // keeps it distinct from an unread record.
    EXPECT_EQ(heading + "\t\n", withData<RI::FwFunction>({}).defFwFunctions());
    EXPECT_EQ(heading + "\t" + all + "\n\t   - RFC Standard Firmware\n\n", withData<RI::FwFunction>(bytes).je71FwFunctions());
    // The byte at index 10 decides on the firmware line: 0 gives "RFC Standard Firmware" above, 1
    // gives no line. In the expected digits the 16 zeros are the bytes 2 to 9, then comes "01",
    // and the 38 zeros are the bytes 11 to 29.
    bytes[10] = 1;
    EXPECT_EQ(heading + "\t3C5D" + std::string(16, '0') + "01" + std::string(38, '0') + "\n\n",
              withData<RI::FwFunction>(bytes).je71FwFunctions());
    EXPECT_EQ(heading + "\tTemplate:..............3C\n\tFunctions:.............5D\n\n",
              aligned(withData<RI::FwFunction>(bytes).templateFwFunctions(), kLiteralColumns));

    struct Case {
        uint8_t b1, b2, b10;
        std::string tail;  // the lines behind the all-bytes line
    };
    // Three bytes act separately. A first one of 0x80 gives the "Special Firmware" line, but 0x81
    // doesn't, so it isn't a test of the top bit alone. A second one of 0 gives the ACC line. The
    // one at index 10 selects the RFC line for 0, 1 and 2 and gives none for 3 or 0xFF. The "\r\n"
    // belongs to the expected text.
    const Case cases[] = {
        {0x80, 0x00, 3, "\tSpecial Firmware\r\n\t   - ACC Standard Firmware\n"},
        {0x80, 0x01, 0, "\tSpecial Firmware\r\n\t   - RFC Standard Firmware\n"},
        {0x81, 0x00, 1, "\t   - RFC Firmware for ST Freedom\n\t   - ACC Standard Firmware\n"},
        {0x00, 0x02, 2, "\t   - RFC Firmware for NXP\n"},
        {0x00, 0x02, 0xFF, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        // Eleven bytes are just enough for index 10 to exist. The 14 zeros in the expected line
        // are the seven untouched bytes from 3 to 9.
        RI::FwFunction f = withData<RI::FwFunction>(Bytes(11, 0x00));
        f.data[1] = c.b1, f.data[2] = c.b2, f.data[10] = c.b10;
        const std::string bytesLine = "\t00" + hex2(c.b1) + hex2(c.b2) + std::string(14, '0') +
                                      hex2(c.b10) + "\n";
        EXPECT_EQ(heading + bytesLine + c.tail, f.bvt990FwFunctions());
    }
}

// ---------------------------------------------------------------- drivers and barcode

TEST(ReaderInfoFwReports, DriverCodesAndNames) {
    // A list that was read but is empty still gives the heading and the closing blank line.
    RI::TavoTrDriver drivers;
    drivers.isRead = true;
    EXPECT_EQ("Info about supported Transponder Types:\n\n", drivers.toReport());
    // The codes are out of order on purpose: lines follow the list and aren't sorted. An unknown
    // code appears twice, in hexadecimal in front and in decimal in parentheses, as in "FE" and
    // "(254)".
    drivers.drivers = {0x03, 0x04, 0x84, 0x07, 0xFE, 0x01};
    EXPECT_EQ(
        "Info about supported Transponder Types:\n"
        "03 - ISO 15693\n"
        "04 - ISO 14443-A\n"
        "84 - EPC Class 1 Gen 2\n"
        "07 - Unknown transponder type (7)\n"
        "FE - Unknown transponder type (254)\n"
        "01 - Unknown transponder type (1)\n"
        "\n",
        drivers.toReport());
}

TEST(ReaderInfoFwReports, BarcodeLayoutFollowsReaderAndFirmware) {
    // The same bytes make sense in both layouts. The generic one reads type 1, a buffer size of
    // 0x0203 = 515 with the high byte first, a text length of 4 and then "abcd"; the other one
    // turns the first four bytes into a version.
    const RI::BarcodeFw barcode = withData<RI::BarcodeFw>(recordtest::fwBlock({0x01, 0x02, 0x03, 0x04, 'a', 'b', 'c', 'd'}));
    const std::string newland = "Info from Barcode Module:\n\tSoftware Revision:.....01.02.0304\n\n";
    const std::string generic =
        "Info from Barcode Module:\n\tBarcode Type:..........1\n\tBuffer Size:...........515\n"
        "\tSoftware Revision:.....abcd\n\n";
    EXPECT_EQ(newland, aligned(barcode.bc2dNewland(), kLiteralColumns));
    struct Case {
        uint32_t type;
        uint8_t major, minor;
        bool isNewland;
    };
    // The limit is firmware 1.01 inclusive, and the major number is compared first: 0.255 still
    // counts as older, while 1.2 and 2.0 don't. 0x18C is 396, whose low byte is 140, so it shows
    // that the whole type is compared.
    const Case cases[] = {
        {140, 1, 1, true},  {140, 0, 255, true}, {140, 0, 0, true},     {140, 1, 2, false},
        {140, 2, 0, false}, {396, 1, 1, false},  {0x18C, 0, 0, false}, {62, 1, 1, false},
        {0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.major) + "." + std::to_string(c.minor));
        EXPECT_EQ(c.isNewland ? newland : generic, aligned(barcode.toReport(c.type, c.major, c.minor), kLiteralColumns));
    }
    // A revision length of 0: nothing behind the label.
    EXPECT_TRUE(hasLine(withData<RI::BarcodeFw>(recordtest::fwBlock({2, 1, 0, 0, 'x'})).toReport(62, 2, 0),
                        "\tSoftware Revision:....."));
}

// ---------------------------------------------------------------- modules

TEST(ReaderInfoFwReports, ModuleReportsFollowTheReaderType) {
    // 0x0A separates the two styles: the version texts write it as the decimal "10", the byte dump
    // as "0A". The dump also covers the zero padding up to all 30 bytes.
    const Bytes bytes = recordtest::fwBlock({0x01, 0x02, 0x0A, 0xFF});
    const RI::WifiFw wifi = withData<RI::WifiFw>(bytes);
    const RI::Bluetooth bt = withData<RI::Bluetooth>(bytes);
    const std::string rs9116 = "Info from Wifi Module:\n\tSoftware Revision:.....01.02.10\n\n";
    const std::string bluegiga =
        "Info from Wifi Module:\n\t01-02-0A-FF-00-00-00-00-00-00-00-00-00-00-00-00-00-00-00-00-00-00-00-00-00-00-00-00-"
        "00-00\n\n";
    const std::string btText = "Info from Bluetooth Module:\n\tSoftware Revision:.....01.02.10\n\n";
    EXPECT_EQ(rs9116, wifi.wifiRs9116());
    EXPECT_EQ(bluegiga, wifi.wifiBluegiga());
    EXPECT_EQ(btText, aligned(bt.btBluegiga(), kLiteralColumns));
    for (uint32_t type : kReaderTypes) {
        SCOPED_TRACE(type);
        // Wifi and Bluetooth go by separate lists of types, and a type outside them gives an empty
        // text even though the bytes were read. 318 has the low byte 62 and must stay empty for
        // both.
        const std::string w = type == 140 || type == 396 ? rs9116 : type == 64 ? bluegiga : std::string();
        const std::string b = type == 62 || type == 63 || type == 398 || type == 654 ? btText : std::string();
        EXPECT_EQ(w, aligned(wifi.toReport(type), kLiteralColumns));
        EXPECT_EQ(b, bt.toReport(type));
    }
    // The version needs no more than its three bytes; the padding used elsewhere isn't required.
    EXPECT_EQ("Info from Bluetooth Module:\n\tSoftware Revision:.....03.05.12\n\n",
              withData<RI::Bluetooth>({3, 5, 12}).toReport(654));
}

// ---------------------------------------------------------------- short byte lists

// Values whose bytes did not arrive are left out; lines that hang on a
// missing byte are not written.
TEST(ReaderInfoFwReports, ShortByteListsLeaveMissingValuesOut) {
    const Bytes two = {0x01, 0x02};
    const RI::RfDecoder decoder = withData<RI::RfDecoder>(two);
    // The two version bytes are there, so they are printed, while the FPGA type at index 2 is
    // missing: its label and line end remain without a value.
    EXPECT_EQ("RF-Decoder information:\n\tSoftware Version:...01.02\n\tFPGA-Type:.............\n\n",
              decoder.fpga_decoder(43));
    // A version is all or nothing. Type 44 needs four bytes and type 140 three, so two bytes leave
    // the value empty and don't give a shortened "01.02".
    EXPECT_EQ("RF-Decoder information:\n\tSoftware Version:...\n\n", decoder.fpga_decoder(44));
    EXPECT_EQ("RF-Decoder information:\n\tSoftware Version:...\n\n", decoder.fpga_decoder(140));
    EXPECT_EQ(
        "RF-Decoder information:\n\tSoftware Version:...01.02\n\tType:...............\n"
        "\tXOR CSUM:...........\n\tID:.................\n",
        decoder.impinj_decoder());
    // Five bytes complete the information line, but the self test sits in the sixth. The result is
    // then blank and not NOK.
    EXPECT_EQ("RF-Decoder information:\n\tDecoder Information:...0x01 - 0x02 - 0x03 - 0x04 - 0x05\n"
              "\tSelf Test:.............\n\n",
              withData<RI::RfDecoder>({1, 2, 3, 4, 5}).nxp_asic_decoder());
    EXPECT_EQ("RF-Decoder information:\n\t", decoder.nxp_old_decoder());

    // The functions value needs all three of its bytes and stays blank, but the feature lines are
    // decided byte by byte: 0x02 at index 1 still gives the MAD line.
    const RI::FwFunction functions = withData<RI::FwFunction>(two);
    EXPECT_EQ(
        "Additional Firmware Functions:\n\tTemplate:..............01\n\tFunctions:.............\n"
        "\t   - with support for MAD\n\tFirmware-Identifier....\n",
        functions.tavoFwFunctions());
    // The missing byte at index 10 isn't taken as 0, which would have produced the "RFC Standard
    // Firmware" line.
    EXPECT_EQ("Additional Firmware Functions:\n\t0102\n\n", functions.je71FwFunctions());
    EXPECT_EQ("Additional Firmware Functions:\n\t0080\n\tSpecial Firmware\r\n",
              withData<RI::FwFunction>({0, 0x80}).bvt990FwFunctions());

    // A revision text announced longer than the bytes: the characters there.
    EXPECT_EQ(
        "Info from Barcode Module:\n\tBarcode Type:..........2\n\tBuffer Size:...........16\n"
        "\tSoftware Revision:.....ab\n\n",
        withData<RI::BarcodeFw>({2, 0, 16, 9, 'a', 'b'}).toReport(62, 1, 0));
    // The buffer size is made of two bytes; with just the first of them there, the value is left
    // blank and not computed from half of it.
    EXPECT_EQ(
        "Info from Barcode Module:\n\tBarcode Type:..........2\n\tBuffer Size:...........\n"
        "\tSoftware Revision:.....\n\n",
        withData<RI::BarcodeFw>({2, 0}).toReport(62, 1, 0));
    EXPECT_EQ("Info from Barcode Module:\n\tSoftware Revision:.....\n\n", withData<RI::BarcodeFw>({1, 2, 3}).bc2dNewland());

    // The same two bytes are too few for the three-part version of type 140, yet type 64 prints
    // them, because its dump has no fixed length.
    EXPECT_EQ("Info from Wifi Module:\n\tSoftware Revision:.....\n\n", withData<RI::WifiFw>(two).toReport(140));
    EXPECT_EQ("Info from Wifi Module:\n\t01-02\n\n", withData<RI::WifiFw>(two).toReport(64));
    EXPECT_EQ("Info from Bluetooth Module:\n\tSoftware Revision:.....\n\n", withData<RI::Bluetooth>({7}).toReport(62));
}

}  // namespace
