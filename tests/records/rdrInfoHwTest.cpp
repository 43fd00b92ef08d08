// Reports of the hardware, SAM, CPU, configuration-page, network, Bluetooth
// connection, I/O, peripheral and device sub-records of the reader
// information, and the page operations of the configuration record.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cctype>
#include <fstream>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "KelmRdrInfo.h"
#include "rdrInfoHwSamples.h"
#include "reportColumns.h"

using KELM::ReaderInfo;

namespace {

using HwInfo = ReaderInfo::HwInfo;
using SamInfo = ReaderInfo::SamInfo;
using CpuInfo = ReaderInfo::CpuInfo;
using CfgInfo = ReaderInfo::CfgInfo;
using LanParam = ReaderInfo::LanParam;
using BluetoothConnection = ReaderInfo::BluetoothConnection;
using IOCap = ReaderInfo::IOCap;
using PeriphAddr = ReaderInfo::PeriphAddr;
using PeriphDev = ReaderInfo::PeriphDev;
using DeviceInfo = ReaderInfo::DeviceInfo;

// Value columns of the padded lines, by report.
const std::set<size_t> kSamColumns = {24};
// The numbers are zero-based offsets into the line, with the leading tab counted as one character:
// tab, "Manufacturer:" (13) and three dots make 17.
const std::set<size_t> kCpuColumns = {17};
const std::set<size_t> kCfgColumns = {24};
const std::set<size_t> kLanColumns = {24};
const std::set<size_t> kBluetoothColumns = {17};
const std::set<size_t> kIoColumns = {25};
const std::set<size_t> kPeriphColumns = {24};
const std::set<size_t> kDeviceColumns = {25};
// Used for texts that join several reports. A line sitting at another report's column passes here,
// so the sets for single reports are the stricter check.
const std::set<size_t> kAllColumns = {17, 24, 25};

// The device report's labels have no ':'; their value starts behind the
// first run of dots. npos for a line without such a run.
size_t dotRunEnd(const std::string& line) {
    // Two dots are required, so a single dot in ordinary text does not count as padding. In
    // "\tDevice-ID...............0x12345" the run starts at 10 and has 15 dots, so the result is
    // 25.
    const size_t start = line.find("..");
    if (start == std::string::npos) return std::string::npos;
    size_t end = start;
    while (end < line.size() && line[end] == '.') ++end;
    return end;
}

// Every padded line of report starts its value at one of columns: lines
// with a "label:...." as reportColumns.h reads them, and dot-padded lines
// without a colon.
std::string aligned(const std::string& report, const std::set<size_t>& columns) {
    // The checks are non-fatal and the report is handed back unchanged, so a call can stand inside
    // an EXPECT_EQ: one statement then tests both the exact text and the alignment.
    EXPECT_EQ(recordtest::misalignedLines(report, columns), std::vector<std::string>()) << report;
    std::istringstream in(report);
    std::string line;
    while (std::getline(in, line)) {
        // Lines with a colon label were already judged by misalignedLines above; what remains is
        // tested by its dot run. Headings and blank lines have neither and pass.
        if (recordtest::valueColumn(line) != std::string::npos) continue;
        const size_t end = dotRunEnd(line);
        if (end != std::string::npos) {
            // A set holds a column at most once, so count is 1 for a permitted column and 0 for a
            // wrong one.
            EXPECT_EQ(1u, columns.count(end)) << "misaligned: " << line;
        }
    }
    return report;
}

// Returns the first match without its newline. compare cuts its range to the length of the line,
// so a line shorter than the prefix simply does not match.
std::string lineStartingWith(const std::string& report, const std::string& prefix) {
    std::istringstream in(report);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0) return line;
    // A visible marker instead of an empty string, so that a test can expect a line to be absent
    // and a failure message shows that nothing matched.
    return "<none>";
}

// Binary mode keeps line ends as they are in the file, since the comparison is exact. A file that
// cannot be opened records a failure, and the function goes on to return an empty text.
// KELM_RECORDS_DATA_DIR must be defined by the build.
std::string readFile(const std::string& name) {
    std::ifstream in(std::string(KELM_RECORDS_DATA_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The reports of modes 0x10, 0x11, 0x12 (a) and of 0x40, 0x41, 0x50, 0x54,
// 0x58, 0x60, 0x61, 0x80 (b), in that order.
std::string partialReports(const ReaderInfo& info, std::initializer_list<int> modes) {
    std::string text;
    // The pieces are joined without a separator; the reports bring their own closing blank line.
    // The mode order has to match the order in the expected file.
    for (int mode : modes) text += info.getPartialReport(mode);
    return text;
}

}  // namespace

// ---------------------------------------------------------------- whole reports

TEST(ReaderInfoHwReports, SampleReadersMatchTheirReportFiles) {
    // All three types fit into one byte, so the low byte of the type with a cleared assembly byte
    // describes the reader completely.
    for (unsigned rt : {62u, 140u, 83u}) {
        SCOPED_TRACE(rt);
        ReaderInfo info;
        info.rfcFw.readerTypeLow = static_cast<uint8_t>(rt);
        info.rfcFw.readerAssembly = 0;
        // Fills the sub-records but not the type set above. Without that type, the lines that
        // depend on the reader would not match the files.
        recordtest::fillHwSample(info, rt);
        const std::string a = partialReports(info, {0x10, 0x11, 0x12});
        const std::string b = partialReports(info, {0x40, 0x41, 0x50, 0x54, 0x58, 0x60, 0x61, 0x80});
        // The file text is compared in full, including blank lines, so any change to a sample
        // value needs the matching change in both the sample and its file.
        EXPECT_EQ(readFile("readerinfo-" + std::to_string(rt) + "-hw-a.txt"), a);
        EXPECT_EQ(readFile("readerinfo-" + std::to_string(rt) + "-hw-b.txt"), b);
        // The returned text is not needed here; the calls are made for their alignment checks. The
        // text may mix reports, hence the union of columns.
        aligned(a, kAllColumns);
        aligned(b, kAllColumns);
    }
}

// ---------------------------------------------------------------- unread

TEST(ReaderInfoHwReports, UnreadSubRecordsReportNothingWhateverTheyHold) {
    // Every record below gets contents while its read flags stay at their default of false. A
    // report that looked at the contents instead of the flags would produce text and fail.
    HwInfo hw;
    hw.hwWord1 = 1;
    hw.portTypes = 0xFF;
    SamInfo sam;
    sam.slots = {0x01};
    CpuInfo cpu;
    cpu.flashSize = 9;
    CfgInfo cfg;
    cfg.setNoOfCfgPages(8);
    // The page count must be set first: it creates the mask, and permitting a page outside the
    // mask has no effect.
    cfg.setPagePermitted(0, true);
    LanParam lan;
    // 0x3F selects both parts and also sets their disabled and DHCP bits. Even the "disabled"
    // lines and the heading must stay away while none of the four LanParam read flags is set.
    lan.ipFlags = 0x3F;
    lan.lanOptions = 0x07;
    lan.ipv4Address[0] = 10;
    BluetoothConnection bt;
    bt.connectionFlags = 0x1F;
    IOCap io;
    io.noOfInputs = 3;
    PeriphDev periph;
    periph.devices.resize(2);
    DeviceInfo dev;
    dev.deviceId = 7;
    dev.scannerId = "X";
    // 43, 62 and 94 are the types that add or change lines, and 0 stands for the rest, so no
    // special case may slip past the read flag.
    for (uint32_t rt : {0u, 43u, 62u, 94u}) {
        EXPECT_EQ("", hw.toReport(rt, true));
        EXPECT_EQ("", hw.toReport(rt, false));
        EXPECT_EQ("", dev.toReport(rt));
    }
    EXPECT_EQ("", sam.toReport());
    EXPECT_EQ("", cpu.toReport());
    EXPECT_EQ("", cfg.toReport(false));
    EXPECT_EQ("", cfg.toReport(true));
    EXPECT_EQ("", lan.toReport());
    // The interface kind selects another heading, so the unread case is checked for both.
    lan.isWifi = true;
    EXPECT_EQ("", lan.toReport());
    EXPECT_EQ("", bt.toReport());
    EXPECT_EQ("", io.toReport());
    EXPECT_EQ("", periph.toReport());
}

TEST(ReaderInfoHwReports, DefaultsAreTheClearedState) {
    // The fields are joined with a bitwise OR, so one comparison with zero covers them together: a
    // single bit set in one of them makes the result non-zero.
    const HwInfo hw;
    EXPECT_EQ(0, hw.hwWord1 | hw.hwWord2 | hw.hwWord3 | hw.frequency | hw.portTypes | hw.reserved1 |
                     hw.functionMode | hw.reserved2 | hw.reserved3 | hw.reserved4);
    const CfgInfo cfg;
    EXPECT_EQ(0u, cfg.noOfCfgPages);
    // The mask has to be empty, not just zero, because its length follows the page count of 0.
    EXPECT_TRUE(cfg.permissionMask.empty());
    const LanParam lan;
    EXPECT_FALSE(lan.isWifi || lan.isMacRead || lan.isAddressRead || lan.isNetmaskRead || lan.isGatewayRead);
    EXPECT_EQ(0, lan.ipFlags | lan.lanOptions);
    // A default address counts as not valid; joining the checks with || fails the test as soon as
    // one of them is valid.
    EXPECT_FALSE(lan.macAddress.isValid() || lan.ipv4Address.isValid() || lan.ipv6Address.isValid() ||
                 lan.ipv4Netmask.isValid() || lan.ipv6Netmask.isValid() || lan.ipv4Gateway.isValid() ||
                 lan.ipv6Gateway.isValid());
    const BluetoothConnection bt;
    for (uint8_t b : bt.macAddress) EXPECT_EQ(0, b);
    const PeriphAddr addr;
    EXPECT_EQ(0, addr.deviceType | addr.busAddress);
    const DeviceInfo dev;
    EXPECT_FALSE(dev.isRead || dev.isScannerIdRead);
    EXPECT_EQ(0u, dev.deviceId | dev.customerId | dev.firmwareVersion | dev.transponderDriver |
                      dev.firmwareFunctions | dev.uhfTransponderDriver | dev.uhfFirmwareFunctions);
    EXPECT_EQ("", dev.scannerId);
}

// ---------------------------------------------------------------- hardware

TEST(ReaderInfoHwReports, HardwareLinesFollowFieldsAndReaderType) {
    // Each row varies the frequency, the ports, the type and the frequency switch. The three
    // hardware words and the function mode are the same for all rows and are set in the loop.
    struct Case {
        const char* what;
        uint8_t frequency;
        uint8_t portTypes;
        uint32_t readerType;
        bool showFrequency;
        const char* report;
    };
    // The first two words are padded to four hex digits, while the third is printed as short as it
    // gets, so 0x000C becomes C. For the frequency, 0xF5 is 1111 0101: the low two bits give 1
    // (EU), bit 2 gives locked, and the upper bits are ignored. The function mode appears for
    // reader type 43 and nowhere else; 0x012B is 299, whose low byte alone is 43, so the whole
    // number must be compared.
    const Case cases[] = {
        {"words only", 0x06, 0x00, 62, false, "Hardware Information:\n\t0012 - 0A0B - C\n\n"},
        {"EU and FCC locked", 0x06, 0x00, 62, true,
         "Hardware Information:\n\t0012 - 0A0B - C\n\tFrequency Information: EU and FCC locked\n\n"},
        {"EU unlocked", 0x01, 0x00, 0, true,
         "Hardware Information:\n\t0012 - 0A0B - C\n\tFrequency Information: EU unlocked\n\n"},
        {"EU locked, other bits ignored", 0xF5, 0x00, 0, true,
         "Hardware Information:\n\t0012 - 0A0B - C\n\tFrequency Information: EU locked\n\n"},
        {"range 3 unknown", 0x03, 0x00, 0, true,
         "Hardware Information:\n\t0012 - 0A0B - C\n\tFrequency Information: unknown unlocked\n\n"},
        {"range 0 unknown, locked", 0x04, 0x00, 0, true,
         "Hardware Information:\n\t0012 - 0A0B - C\n\tFrequency Information: unknown locked\n\n"},
        {"function mode for 43", 0x00, 0x00, 43, false,
         "Hardware Information:\n\t0012 - 0A0B - C\n\tFunction Mode: 05\n\n"},
        {"43 in the low byte only", 0x00, 0x00, 0x012B, false, "Hardware Information:\n\t0012 - 0A0B - C\n\n"},
        {"all lines", 0x02, 0x23, 43, true,
         "Hardware Information:\n\t0012 - 0A0B - C\n\tFrequency Information: EU and FCC unlocked\n"
         "\tSupported Port Types: Serial, RS4xx, Bluetooth\n\tFunction Mode: 05\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HwInfo hw;
        hw.isRead = true;
        hw.hwWord1 = 0x0012;
        hw.hwWord2 = 0x0A0B;
        hw.hwWord3 = 0x000C;
        hw.frequency = c.frequency;
        hw.portTypes = c.portTypes;
        // Set in every row, so a row without a function mode line shows that the type suppresses
        // it and not a zero value.
        hw.functionMode = 0x05;
        EXPECT_EQ(c.report, hw.toReport(c.readerType, c.showFrequency));
    }
    // The other end of the widths: the third word grows to four digits when it needs them, and a
    // one-digit function mode is padded to two.
    HwInfo wide;
    wide.isRead = true;
    wide.hwWord1 = 0xABCD;
    wide.hwWord3 = 0xFFFF;
    wide.functionMode = 0xA;
    EXPECT_EQ("Hardware Information:\n\tABCD - 0000 - FFFF\n\tFunction Mode: 0A\n\n", wide.toReport(43, false));
}

TEST(ReaderInfoHwReports, PortTypeNamesInBitOrderWithSeparatorBeforeAnyHigherBit) {
    struct Case {
        uint8_t portTypes;
        const char* line;
    };
    // Bits 0 to 5 are Serial, RS4xx, LAN, WLAN, USB and Bluetooth, and bit 7 is Discovery; bit 6
    // has no name. A separator follows a name when a higher bit is set, whether or not that bit
    // has a name. So 0x41 gives "Serial, " with nothing behind it, 0x40 gives the bare label, and
    // 0xC0 gives just Discovery. With no bit set the line is missing altogether.
    const Case cases[] = {
        {0x23, "\tSupported Port Types: Serial, RS4xx, Bluetooth"},
        {0x80, "\tSupported Port Types: Discovery"},
        {0x41, "\tSupported Port Types: Serial, "},
        {0x40, "\tSupported Port Types: "},
        {0x0C, "\tSupported Port Types: LAN, WLAN"},
        {0x10, "\tSupported Port Types: USB"},
        {0xC0, "\tSupported Port Types: Discovery"},
        {0xFF, "\tSupported Port Types: Serial, RS4xx, LAN, WLAN, USB, Bluetooth, Discovery"},
        {0x00, "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.portTypes));
        HwInfo hw;
        hw.isRead = true;
        hw.portTypes = c.portTypes;
        EXPECT_EQ(c.line, lineStartingWith(hw.toReport(0, false), "\tSupported Port Types:"));
    }
}

// ---------------------------------------------------------------- SAM, CPU

TEST(ReaderInfoHwReports, SamSlotsByInsertionAndSlotType) {
    SamInfo sam;
    sam.isRead = true;
    // A reader without slots still gets the heading and a count of 0 once the record is read.
    EXPECT_EQ("SAM Information:\n\tNumber of SAM Slots:...0\n\n", aligned(sam.toReport(), kSamColumns));
    // The low nibble must be exactly 1 for an inserted SAM, so 0x02 and 0x1F both count as not
    // used. The high nibble names the slot type: 0, 1 and 2 have names here, while 0xF leaves the
    // text behind the label empty. Socket numbers start at 1.
    sam.slots = {0x00, 0x01, 0x11, 0x21, 0x02, 0xF1, 0x1F};
    EXPECT_EQ(
        "SAM Information:\n"
        "\tNumber of SAM Slots:...7\n"
        "\t   - SAM socket 1 is not used\n"
        "\t   - SAM inserted in socket 2\n"
        "\t\t Slot-Type: smartcard holder slot\n"
        "\t   - SAM inserted in socket 3\n"
        "\t\t Slot-Type: NXP SAM\n"
        "\t   - SAM inserted in socket 4\n"
        "\t\t Slot-Type: Infineon SAM\n"
        "\t   - SAM socket 5 is not used\n"
        "\t   - SAM inserted in socket 6\n"
        "\t\t Slot-Type: \n"
        "\t   - SAM socket 7 is not used\n"
        "\n",
        aligned(sam.toReport(), kSamColumns));
}

TEST(ReaderInfoHwReports, CpuReport) {
    CpuInfo cpu;
    cpu.isRead = true;
    // Checks the number formats: the manufacturer is decimal, the chip type is padded to four hex
    // digits, and a revision of 0 is still printed. The flash size is the largest 32-bit value and
    // must not turn negative.
    cpu.manufacturerId = 255;
    cpu.chipTypeId = 0x00AB;
    cpu.revisionCode = 0;
    cpu.flashSize = 4294967295u;
    EXPECT_EQ(
        "CPU Information of RF Communication Controller:\n"
        "\tManufacturer:...255\n"
        "\tType:...........0x00AB\n"
        "\tRevision:.......0\n"
        "\tFlash-Size:.....4294967295 kB\n"
        "\n",
        aligned(cpu.toReport(), kCpuColumns));
}

// ---------------------------------------------------------------- configuration pages

TEST(ReaderInfoHwReports, ConfigurationReportInReadAndWriteWording) {
    // The write label is one character longer than the read label and gets two dots instead of
    // three, so both values start at column 24 (1 + 20 + 3 and 1 + 21 + 2).
    CfgInfo cfg;
    cfg.isRead = true;
    cfg.noOfCfgPages = 9;
    cfg.permissionMask = {0xA0, 0x80};
    EXPECT_EQ("Configuration Information for read\n\tCFG Pages:.............9\n\tCFG read permission:...A080\n\n",
              aligned(cfg.toReport(false), kCfgColumns));
    EXPECT_EQ("Configuration Information for write\n\tCFG Pages:.............9\n\tCFG write permission:..A080\n\n",
              aligned(cfg.toReport(true), kCfgColumns));
    // With no mask bytes the label keeps its dots and the value is empty; no placeholder is
    // printed.
    cfg.noOfCfgPages = 0;
    cfg.permissionMask.clear();
    EXPECT_EQ("Configuration Information for read\n\tCFG Pages:.............0\n\tCFG read permission:...\n\n",
              aligned(cfg.toReport(false), kCfgColumns));
}

TEST(ReaderInfoCfgPages, PermissionBitsMostSignificantFirst) {
    CfgInfo cfg;
    cfg.noOfCfgPages = 9;
    // Page p is bit 0x80 >> (p % 8) of byte p / 8. 0xA0 is 1010 0000, which gives pages 0 and 2;
    // the top bit of the second byte is page 8.
    cfg.permissionMask = {0xA0, 0x80};
    const std::set<uint32_t> permitted = {0, 2, 8};
    // Goes on to page 23 to cover pages 9 to 15, which are inside the mask but beyond the page
    // count, and 16 to 23, which have no mask byte. All of them must answer false.
    for (uint32_t page = 0; page < 24; ++page)
        EXPECT_EQ(permitted.count(page) == 1, cfg.isPagePermitted(page)) << page;
    // The largest page number would need byte 536870911 of the mask; it must be refused without
    // reading there and without wrapping round to a low page.
    EXPECT_FALSE(cfg.isPagePermitted(0xFFFFFFFFu));
    EXPECT_FALSE(CfgInfo().isPagePermitted(0));
}

TEST(ReaderInfoCfgPages, SetPagesReplacesTheMaskAndSetPermittedChangesOneBit) {
    CfgInfo cfg;
    cfg.isRead = true;
    // Starts with all bits set and the final length, so the test notices if old permissions are
    // kept when the size does not change.
    cfg.permissionMask = {0xFF, 0xFF};
    cfg.setNoOfCfgPages(16);
    EXPECT_EQ(16u, cfg.noOfCfgPages);
    EXPECT_EQ((std::vector<uint8_t>{0x00, 0x00}), cfg.permissionMask);
    // Changing the page count must not touch the read flag; the counterpart at the end checks that
    // it does not set it either.
    EXPECT_TRUE(cfg.isRead);
    // Pages 7 and 8 lie on either side of a byte boundary: page 7 is the lowest bit of the first
    // byte, page 8 the highest bit of the second. Together with page 15 the second byte becomes
    // 0x80 | 0x01 = 0x81.
    cfg.setPagePermitted(7, true);
    EXPECT_EQ((std::vector<uint8_t>{0x01, 0x00}), cfg.permissionMask);
    cfg.setPagePermitted(8, true);
    cfg.setPagePermitted(15, true);
    EXPECT_EQ((std::vector<uint8_t>{0x01, 0x81}), cfg.permissionMask);
    // Taking page 8 away must leave page 15 in the same byte alone.
    cfg.setPagePermitted(8, false);
    EXPECT_EQ((std::vector<uint8_t>{0x01, 0x01}), cfg.permissionMask);
    // Page 16 is the first one past a 16-page mask. The call is ignored: the mask neither grows
    // nor changes.
    cfg.setPagePermitted(16, true);
    cfg.setPagePermitted(0xFFFFFFFFu, true);
    EXPECT_EQ((std::vector<uint8_t>{0x01, 0x01}), cfg.permissionMask);
    EXPECT_TRUE(cfg.isPagePermitted(7) && cfg.isPagePermitted(15));

    for (uint32_t n : {0u, 1u, 7u, 8u, 9u, 65535u}) {
        cfg.setNoOfCfgPages(n);
        EXPECT_EQ(n, cfg.noOfCfgPages);
        // The byte count is rounded up: 1, 7 and 8 pages need one byte, 9 need two, 65535 need
        // 8192, and 0 leaves the mask empty. The permissions set above must be gone after the
        // first call.
        EXPECT_EQ(std::vector<uint8_t>((n + 7) / 8, 0), cfg.permissionMask) << n;
    }
    CfgInfo fresh;
    fresh.setNoOfCfgPages(3);
    EXPECT_FALSE(fresh.isRead);
}

// ---------------------------------------------------------------- network

namespace {

// All four read flags are set and every address is filled, so what is missing from a report of
// this record was left out because of ipFlags. lanOptions stays 0, which keeps the link lines
// away.
LanParam lanWithAllAddresses(uint8_t ipFlags, bool wifi) {
    LanParam lan;
    lan.ipFlags = ipFlags;
    lan.isWifi = wifi;
    lan.isMacRead = lan.isAddressRead = lan.isNetmaskRead = lan.isGatewayRead = true;
    lan.macAddress = recordtest::hwsample::mac({0x00, 0x1C, 0x09, 0x01, 0x02, 0x03});
    lan.ipv4Address = recordtest::hwsample::ipv4({192, 168, 1, 5});
    lan.ipv4Netmask = recordtest::hwsample::ipv4({255, 255, 255, 0});
    lan.ipv4Gateway = recordtest::hwsample::ipv4({192, 168, 1, 1});
    lan.ipv6Address = recordtest::hwsample::ipv6({0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x05});
    // Eight bytes are enough: the other eight stay zero and show up as the closing "::" of the
    // expected netmask.
    lan.ipv6Netmask = recordtest::hwsample::ipv6({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    lan.ipv6Gateway = recordtest::hwsample::ipv6({0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01});
    return lan;
}

}  // namespace

TEST(ReaderInfoNetReports, InterfaceLinesFollowFlagsAndReadModes) {
    // The expected reports are put together from these pieces. The MAC line comes at the start of
    // each part that is shown, so it appears twice when both parts are on.
    const std::string mac = "\tMAC-Address:...........00:1C:09:01:02:03\n";
    // [DHCP] is two characters shorter than [Static] and gets four dots instead of two, which
    // keeps the values in one column.
    const std::string v4Dhcp =
        "\tIPv4-Address[DHCP]:....192.168.1.5\n\tIPv4-Netmask[DHCP]:....255.255.255.0\n"
        "\tIPv4-Gateway[DHCP]:....192.168.1.1\n";
    const std::string v4Static =
        "\tIPv4-Address[Static]:..192.168.1.5\n\tIPv4-Netmask[Static]:..255.255.255.0\n"
        "\tIPv4-Gateway[Static]:..192.168.1.1\n";
    const std::string v6Static =
        "\tIPv6-Address[Static]:..2001:DB8::5\n\tIPv6-Netmask[Static]:..FFFF:FFFF:FFFF:FFFF::\n"
        "\tIPv6-Gateway[Static]:..2001:DB8::1\n";
    const std::string v6Dhcp =
        "\tIPv6-Address[DHCP]:....2001:DB8::5\n\tIPv6-Netmask[DHCP]:....FFFF:FFFF:FFFF:FFFF::\n"
        "\tIPv6-Gateway[DHCP]:....2001:DB8::1\n";

    // 0x22 selects the IPv4 part (bit 1) from DHCP (bit 5). The MAC is filled but not marked as
    // read, so it must not appear; netmask and gateway are unread as well.
    LanParam onlyAddress;
    onlyAddress.ipFlags = 0x22;
    onlyAddress.isAddressRead = true;
    onlyAddress.macAddress = recordtest::hwsample::mac({1, 2, 3, 4, 5, 6});
    onlyAddress.ipv4Address = recordtest::hwsample::ipv4({10, 0, 0, 1});

    LanParam lanOptionsOff = lanWithAllAddresses(0x00, false);
    lanOptionsOff.lanOptions = 0x06;  // duplex and speed bits, but auto-negotiation on
    LanParam lanHalf = lanWithAllAddresses(0x00, false);
    // Bit 0 alone turns auto-negotiation off and makes the link lines appear; with the other bits
    // clear they read half duplex and 10 Mbit.
    lanHalf.lanOptions = 0x01;
    LanParam lanFull = lanWithAllAddresses(0x00, false);
    lanFull.lanOptions = 0xFF;
    LanParam wifiOptions = lanWithAllAddresses(0x00, true);
    wifiOptions.lanOptions = 0xFF;
    // The MAC has its own read flag and is shown for both selected parts even when no IP address
    // was read.
    LanParam macOnly;
    macOnly.ipFlags = 0x03;
    macOnly.isMacRead = true;
    macOnly.macAddress = recordtest::hwsample::mac({0x00, 0x1C, 0x09, 0x01, 0x02, 0x03});

    struct Case {
        const char* what;
        LanParam lan;
        std::string report;
    };
    // How the flags decode: 0x0A is 1010, the IPv4 part (bit 1) with its disabled bit (bit 3). The
    // single "disabled" line then replaces the MAC and address lines of that part. 0x07 does the
    // same to IPv6 through bits 0 and 2 and leaves IPv4 as it is. 0x3C sets the disabled and DHCP
    // bits but selects no part, so the heading stands alone. The heading and the "disabled" lines
    // name the interface, LAN or WIFI.
    const Case cases[] = {
        {"only 0x51 with 0x22", onlyAddress, "LAN-Information\n\tIPv4-Address[DHCP]:....10.0.0.1\n\n"},
        {"0x03: MAC in both parts", lanWithAllAddresses(0x03, false),
         "LAN-Information\n" + mac + v4Static + mac + v6Static + "\n"},
        {"0x33: both from DHCP", lanWithAllAddresses(0x33, true),
         "WIFI-Information\n" + mac + v4Dhcp + mac + v6Dhcp + "\n"},
        {"0x0A: IPv4 disabled", lanWithAllAddresses(0x0A, false), "LAN-Information\n\tLAN IPv4 disabled\n\n"},
        {"0x0A on WLAN", lanWithAllAddresses(0x0A, true), "WIFI-Information\n\tWIFI IPv4 disabled\n\n"},
        {"0x07: IPv6 disabled", lanWithAllAddresses(0x07, false),
         "LAN-Information\n" + mac + v4Static + "\tLAN IPv6 disabled\n\n"},
        {"0x0F on WLAN: both disabled", lanWithAllAddresses(0x0F, true),
         "WIFI-Information\n\tWIFI IPv4 disabled\n\tWIFI IPv6 disabled\n\n"},
        {"0x3C: nothing reported", lanWithAllAddresses(0x3C, false), "LAN-Information\n\n"},
        {"0: heading only", lanWithAllAddresses(0x00, false), "LAN-Information\n\n"},
        {"auto-negotiation on", lanOptionsOff, "LAN-Information\n\n"},
        {"auto-negotiation off, half, 10", lanHalf,
         "LAN-Information\n\tAuto-Negotiation:......Off\n\tDuplexmode:............Half Duplex\n"
         "\tSpeed:.................10 Mbit\n\n"},
        {"auto-negotiation off, full, 100", lanFull,
         "LAN-Information\n\tAuto-Negotiation:......Off\n\tDuplexmode:............Full Duplex\n"
         "\tSpeed:.................100 Mbit\n\n"},
        {"WLAN never shows link options", wifiOptions, "WIFI-Information\n\n"},
        {"MAC only, both parts", macOnly, "LAN-Information\n" + mac + mac + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The record is built into the table, so a row is independent of the others; the alignment
        // check also accepts reports that have no padded line.
        EXPECT_EQ(c.report, aligned(c.lan.toReport(), kLanColumns));
    }
}

TEST(ReaderInfoNetReports, AddressesAreTheSystemTextForms) {
    const std::vector<std::vector<uint8_t>> v4 = {
        {0, 0, 0, 0}, {255, 255, 255, 255}, {10, 0, 0, 1}, {192, 168, 100, 254}, {1, 2, 3, 4}};
    // The rows aim at the shortening rules for IPv6 text: all zeros, a long leading run, a run in
    // the middle, and a run of two zero groups followed later by a single one, where just the
    // longer run becomes "::". The fifth is an IPv4-mapped address, whose tail is written in
    // dotted form, and the last two have no zero group to shorten.
    const std::vector<std::vector<uint8_t>> v6 = {
        {},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
        {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0x02, 0x1C, 0x09, 0xFF, 0xFE, 0x0A, 0xB0, 0xFF},
        {0x20, 0x01, 0x0D, 0xB8, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 192, 168, 1, 1},
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
        {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0},
    };
    // The system function supplies the expected text, raised to upper case because the reports
    // print hex letters that way. The buffer size for IPv6 also covers IPv4. The check has to be a
    // non-fatal EXPECT, as a fatal one cannot be used in a function that returns a value.
    auto ntop = [](int family, const uint8_t* bytes) {
        char text[INET6_ADDRSTRLEN];
        EXPECT_NE(nullptr, inet_ntop(family, bytes, text, sizeof text));
        std::string s = text;
        for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return s;
    };
    // The lists differ in length, so the loop runs to the end of the longer one. A row missing
    // from the shorter list is replaced by an all-zero address.
    for (size_t i = 0; i < v4.size() || i < v6.size(); ++i) {
        LanParam lan;
        // Both parts on, neither disabled nor from DHCP, which is why the labels below say
        // [Static]. The MAC is not marked as read, so no MAC line appears.
        lan.ipFlags = 0x03;
        lan.isAddressRead = lan.isNetmaskRead = lan.isGatewayRead = true;
        uint8_t b4[4] = {};
        uint8_t b6[16] = {};
        // The row index is tested before the row is used; the order of the two conditions keeps
        // v4[i] from being reached past the end.
        for (size_t k = 0; i < v4.size() && k < v4[i].size(); ++k) b4[k] = v4[i][k];
        for (size_t k = 0; i < v6.size() && k < v6[i].size(); ++k) b6[k] = v6[i][k];
        // The three values of a part differ, so that each line shows its own member.
        for (unsigned k = 0; k < 4; ++k) {
            lan.ipv4Address[k] = b4[k];
            lan.ipv4Netmask[k] = b4[3 - k];
            lan.ipv4Gateway[k] = static_cast<uint8_t>(b4[k] ^ 0x01);
        }
        for (unsigned k = 0; k < 16; ++k) {
            // The same derivation gives more patterns to shorten: ::1 reversed becomes 100::, and
            // flipped it becomes 101:101:101:101:101:101:101:100.
            lan.ipv6Address[k] = b6[k];
            lan.ipv6Netmask[k] = b6[15 - k];
            lan.ipv6Gateway[k] = static_cast<uint8_t>(b6[k] ^ 0x01);
        }
        const std::string report = aligned(lan.toReport(), kLanColumns);
        SCOPED_TRACE(report);
        // The prefix search stops at the label, and the whole line is compared with the expected
        // one, so the [Static] tag and the dots are tested along with the address.
        EXPECT_EQ("\tIPv4-Address[Static]:.." + ntop(AF_INET, lan.ipv4Address.bytes),
                  lineStartingWith(report, "\tIPv4-Address"));
        EXPECT_EQ("\tIPv4-Netmask[Static]:.." + ntop(AF_INET, lan.ipv4Netmask.bytes),
                  lineStartingWith(report, "\tIPv4-Netmask"));
        EXPECT_EQ("\tIPv4-Gateway[Static]:.." + ntop(AF_INET, lan.ipv4Gateway.bytes),
                  lineStartingWith(report, "\tIPv4-Gateway"));
        EXPECT_EQ("\tIPv6-Address[Static]:.." + ntop(AF_INET6, lan.ipv6Address.bytes),
                  lineStartingWith(report, "\tIPv6-Address"));
        EXPECT_EQ("\tIPv6-Netmask[Static]:.." + ntop(AF_INET6, lan.ipv6Netmask.bytes),
                  lineStartingWith(report, "\tIPv6-Netmask"));
        EXPECT_EQ("\tIPv6-Gateway[Static]:.." + ntop(AF_INET6, lan.ipv6Gateway.bytes),
                  lineStartingWith(report, "\tIPv6-Gateway"));
    }
}

// ---------------------------------------------------------------- Bluetooth, I/O, peripherals

TEST(ReaderInfoNetReports, BluetoothFlagsInLowerCaseHexAndMacInUpperCase) {
    struct Case {
        uint8_t flags;
        uint8_t mac[6];
        const char* report;
    };
    // The flags are not padded, so zero prints as 0x0, whereas each MAC byte takes two digits. The
    // third row has letters in both values and shows the different letter case side by side.
    const Case cases[] = {
        {0x1F, {0x00, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E},
         "Bluetooth connection\n\tFlags:..........0x1f\n\tMAC-Address:....00:0A:1B:2C:3D:4E\n\n"},
        {0x00, {0, 0, 0, 0, 0, 0},
         "Bluetooth connection\n\tFlags:..........0x0\n\tMAC-Address:....00:00:00:00:00:00\n\n"},
        {0xAB, {0xFF, 0xEE, 0x01, 0x10, 0xC0, 0x0C},
         "Bluetooth connection\n\tFlags:..........0xab\n\tMAC-Address:....FF:EE:01:10:C0:0C\n\n"},
    };
    for (const Case& c : cases) {
        BluetoothConnection bt;
        bt.isRead = true;
        bt.connectionFlags = c.flags;
        for (int i = 0; i < 6; ++i) bt.macAddress[i] = c.mac[i];
        EXPECT_EQ(c.report, aligned(bt.toReport(), kBluetoothColumns));
    }
}

TEST(ReaderInfoNetReports, IoCapabilitiesPaddedToColumn25) {
    IOCap io;
    io.isRead = true;
    // Values of one and two digits with the same dots: the padding depends on the label alone, and
    // longer numbers grow to the right.
    io.noOfInputs = 2;
    io.noOfOutputs = 10;
    io.noOfRelays = 0;
    EXPECT_EQ(
        "Input/Output capabilities\n\tNumber of Inputs:.......2\n\tNumber of Outputs:......10\n"
        "\tNumber of Relays:.......0\n\n",
        aligned(io.toReport(), kIoColumns));
    // 255 is the largest value of a byte; it must print as a number and not as a character.
    io.noOfInputs = io.noOfOutputs = io.noOfRelays = 255;
    EXPECT_EQ(
        "Input/Output capabilities\n\tNumber of Inputs:.......255\n\tNumber of Outputs:......255\n"
        "\tNumber of Relays:.......255\n\n",
        aligned(io.toReport(), kIoColumns));
}

TEST(ReaderInfoNetReports, PeripheralDevicesByTypeName) {
    PeriphDev periph;
    periph.isRead = true;
    EXPECT_EQ("Peripheral Devices\n\tNumber of Devices:.....0\n\n", aligned(periph.toReport(), kPeriphColumns));
    // 1 and 4 share the name People Counter. 0, 5 and 255 lie just outside and far outside the
    // named range and fall back to the unknown text.
    const uint8_t types[] = {1, 2, 3, 4, 0, 5, 255};
    for (uint8_t i = 0; i < sizeof types; ++i) {
        PeriphAddr a;
        a.deviceType = types[i];
        // Bus addresses run 0, 10, up to 50, so each line can be told apart; the seventh device
        // gets 255 instead of 60 to cover the largest address.
        a.busAddress = static_cast<uint8_t>(i == 6 ? 255 : i * 10);
        periph.devices.push_back(a);
    }
    EXPECT_EQ(
        "Peripheral Devices\n"
        "\tNumber of Devices:.....7\n"
        "\t1. Device:.............People Counter\n\t   Bus-Address:........0\n"
        "\t2. Device:.............External I/O-Board\n\t   Bus-Address:........10\n"
        "\t3. Device:.............LED controller\n\t   Bus-Address:........20\n"
        "\t4. Device:.............People Counter\n\t   Bus-Address:........30\n"
        "\t5. Device:.............Unknown peripheral device\n\t   Bus-Address:........40\n"
        "\t6. Device:.............Unknown peripheral device\n\t   Bus-Address:........50\n"
        "\t7. Device:.............Unknown peripheral device\n\t   Bus-Address:........255\n"
        "\n",
        aligned(periph.toReport(), kPeriphColumns));
    // From device 10 on the fixed dot run stands behind a longer number.
    periph.devices.resize(10);
    const std::string report = aligned(periph.toReport(), {24, 25});
    EXPECT_EQ("\t10. Device:.............Unknown peripheral device", lineStartingWith(report, "\t10."));
}

// ---------------------------------------------------------------- device

TEST(ReaderInfoNetReports, DeviceLinesByReaderTypeAndReadModes) {
    // A template without read flags; each case copies it and sets its own flags and firmware
    // functions.
    DeviceInfo dev;
    dev.deviceId = 0x12345;
    dev.customerId = 0xABCDEF01;
    dev.firmwareVersion = 0x0203;
    dev.transponderDriver = 0x00F0;
    dev.firmwareFunctions = 0x0100;
    dev.uhfTransponderDriver = 0x1000;
    dev.uhfFirmwareFunctions = 0x0000;
    dev.scannerId = "Gate 1";
    // The device ID is given in hex and decimal (0x12345 is 74565), the customer ID in hex alone.
    // Hex values have no leading zeros, so version 0x0203 prints as 0x203.
    const std::string head =
        "Device Information\n\tDevice-ID...............0x12345 (74565)\n\tCustomer ID.............0xABCDEF01\n"
        "\tFirmware Version........0x203\n";
    // For type 62 the general driver and function fields carry the HF label, and the uhf fields
    // get lines of their own. Other types show the general fields without a prefix and leave the
    // uhf fields out.
    const std::string hfUhf =
        "\tHF-Transponder-Driver...0xF0\n\tHF Firmware Functions...0x100\n\tUHF-Transponder-Driver..0x1000\n"
        "\tUHF Firmware Functions..0x0\n";
    const std::string single = "\tTransponder-Driver......0xF0\n\tFirmware Functions......0x100\n";
    // The piece before it ends with a newline, so this remark stands on a line of its own that
    // begins with a space.
    const std::string iso = " (with ISO 18000-6-C support)\n";
    // Starts with a newline that separates it from the lines above. When the scanner ID is the
    // only thing read, the report therefore begins with a blank line and has no device heading.
    const std::string scanner = "\nUser configurable Identifier\n\tScanner-ID..............Gate 1\n";
    struct Case {
        const char* what;
        bool read80;
        bool read81;
        uint16_t functions;
        uint32_t readerType;
        std::string report;
    };
    const std::string singleFF = "\tTransponder-Driver......0xF0\n\tFirmware Functions......0xFF\n";
    // 0x0100 is bit 8 alone and 0x00FF is every bit below it, so the remark must depend on bit 8
    // and not on a non-zero value. 0x013E (318) and 0x015E (350) have 62 and 94 in their low byte;
    // they must be treated as other types, because the full number counts.
    const Case cases[] = {
        {"type 62: HF and UHF lines", true, false, 0x0100, 62, head + hfUhf + "\n"},
        {"type 94 with bit 8", true, false, 0x0100, 94, head + single + iso + "\n"},
        {"type 94 without bit 8", true, false, 0x00FF, 94, head + singleFF + "\n"},
        {"other type", true, false, 0x0100, 0, head + single + "\n"},
        {"62 only in the low byte", true, false, 0x0100, 0x013E, head + single + "\n"},
        {"94 only in the low byte", true, false, 0x0100, 0x015E, head + single + "\n"},
        {"both modes", true, true, 0x0100, 62, head + hfUhf + scanner + "\n"},
        {"only 0x81", false, true, 0x0100, 62, scanner + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Works on a copy so that the flags and functions of one case do not carry over into the
        // next.
        DeviceInfo d = dev;
        d.isRead = c.read80;
        d.isScannerIdRead = c.read81;
        d.firmwareFunctions = c.functions;
        EXPECT_EQ(c.report, aligned(d.toReport(c.readerType), kDeviceColumns));
    }
}
