// The reader-information record as a whole: mode dispatch of the partial
// reports, the order of the full report, the device id, clear and copies.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "KelmRdrInfo.h"
#include "rdrInfoFwSamples.h"
#include "rdrInfoHwSamples.h"

namespace {

std::string dataFile(const std::string& name) {
    std::ifstream in(std::string(KELM_RECORDS_DATA_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

KELM::ReaderInfo sample(unsigned readerType) {
    KELM::ReaderInfo info;
    recordtest::fillFwSample(info, readerType);
    recordtest::fillHwSample(info, readerType);
    return info;
}

// Every mode number the record has a sub-record for.
constexpr int kModes[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x10, 0x11,
                          0x12, 0x15, 0x16, 0x40, 0x41, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
                          0x60, 0x61, 0x80, 0x81};

bool hasSubRecord(int mode) {
    for (int m : kModes)
        if (m == mode) return true;
    return false;
}

void expectAllEmpty(const KELM::ReaderInfo& info) {
    EXPECT_EQ("", info.getReport());
    for (int mode = -2; mode <= 0x100; ++mode) EXPECT_EQ("", info.getPartialReport(mode)) << std::hex << mode;
    EXPECT_EQ(0u, info.deviceId());
    EXPECT_EQ("00000000", info.deviceIdToHexString());
}

}  // namespace

TEST(ReaderInfo, NewRecordReportsNothingAndHasNoDeviceId) { expectAllEmpty(KELM::ReaderInfo()); }

// The full report of each sample reader: every sub-record once, in mode
// order (firmware modes, hardware, the two stacks, pages, network, device).
TEST(ReaderInfo, WholeReportsOfSampleReaders) {
    for (unsigned type : {62u, 140u, 83u}) {
        SCOPED_TRACE(type);
        const std::string prefix = "readerinfo-" + std::to_string(type);
        const std::string expected = dataFile(prefix + "-fw-a.txt") + dataFile(prefix + "-hw-a.txt") +
                                     dataFile(prefix + "-fw-b.txt") + dataFile(prefix + "-hw-b.txt");
        const KELM::ReaderInfo info = sample(type);
        EXPECT_EQ(expected, info.getReport());
    }
}

// Modes that share a sub-record give one text; numbers without a sub-record
// give none, even in a record with every mode read.
TEST(ReaderInfo, PartialReportsFollowTheModeTable) {
    const KELM::ReaderInfo info = sample(62);
    for (int mode = -1; mode <= 0x100; ++mode) {
        if (!hasSubRecord(mode)) {
            EXPECT_EQ("", info.getPartialReport(mode)) << std::hex << mode;
        }
    }
    // Type 62 has no lines for its decoder and WLAN module.
    for (int mode : kModes) {
        if (mode != 0x03 && mode != 0x09) {
            EXPECT_NE("", info.getPartialReport(mode)) << std::hex << mode;
        }
    }
    for (int lan : {0x51, 0x52, 0x53}) EXPECT_EQ(info.getPartialReport(0x50), info.getPartialReport(lan));
    for (int wlan : {0x55, 0x56, 0x57}) EXPECT_EQ(info.getPartialReport(0x54), info.getPartialReport(wlan));
    EXPECT_EQ(info.getPartialReport(0x80), info.getPartialReport(0x81));

    // The LAN and WLAN reports appear once each in the full report.
    const std::string report = info.getReport();
    for (int mode : {0x50, 0x54}) {
        const std::string part = info.getPartialReport(mode);
        const size_t first = report.find(part);
        ASSERT_NE(std::string::npos, first);
        EXPECT_EQ(std::string::npos, report.find(part, first + part.size()));
    }
}

TEST(ReaderInfo, DeviceIdNeedsTheDeviceMode) {
    KELM::ReaderInfo info;
    info.deviceInfo.deviceId = 0x00A1B2C3;
    info.deviceInfo.isScannerIdRead = true;
    info.deviceInfo.scannerId = "SCANNER-7";
    EXPECT_EQ(0u, info.deviceId());
    EXPECT_EQ("00000000", info.deviceIdToHexString());
    EXPECT_NE("", info.getPartialReport(0x80));  // the scanner-id section alone
    EXPECT_EQ(info.getPartialReport(0x80), info.getPartialReport(0x81));

    info.deviceInfo.isRead = true;
    EXPECT_EQ(0x00A1B2C3u, info.deviceId());
    EXPECT_EQ("00A1B2C3", info.deviceIdToHexString());
}

// The reader type comes from mode 0x00; without it the hardware report has
// no frequency line and reads as for an unknown reader.
TEST(ReaderInfo, ReaderTypeComesFromTheFirmwareMode) {
    KELM::ReaderInfo info = sample(62);
    const std::string withType = info.getPartialReport(0x10);
    EXPECT_EQ(info.hwInfo.toReport(62, true), withType);
    info.rfcFw = KELM::ReaderInfo::RfcFw();
    EXPECT_EQ(info.hwInfo.toReport(0, false), info.getPartialReport(0x10));
    EXPECT_EQ(info.deviceInfo.toReport(0), info.getPartialReport(0x80));

    info.rfcFw.readerAssembly = 3;
    info.rfcFw.readerTypeLow = 0x5F;  // 863, not read: still the record's type
    EXPECT_EQ(info.hwInfo.toReport(863, true), info.getPartialReport(0x10));
}

TEST(ReaderInfo, CopiesAreDeepAndClearEmptiesEverything) {
    KELM::ReaderInfo info = sample(62);
    const std::string full = info.getReport();
    const KELM::ReaderInfo copy(info);
    KELM::ReaderInfo assigned;
    assigned = info;
    info.clear();
    expectAllEmpty(info);
    EXPECT_FALSE(info.bluetoothConnection.isRead);
    EXPECT_EQ(full, copy.getReport());
    EXPECT_EQ(full, assigned.getReport());
    EXPECT_EQ(copy.deviceId(), assigned.deviceId());
}
