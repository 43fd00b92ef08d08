// Parameters by name end to end: a reader module connected to the simulated
// reader over TCP, whose identification makes it a reader of type 130 (64
// pages of 14 bytes in RAM and EEPROM, read and written with 0x80/0x81).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "GroupConfig.h"
#include "IntRdrBase.h"
#include "KelmConnector.h"
#include "ReaderModule.h"
#include "paraValue.h"
#include "simReader.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Pages = std::set<uint32_t>;
using KELM::ConfigParamInfo;
using KELM::Internal::ReaderBase;
using namespace mapstest;

// Negative, so it cannot be mistaken for the 0 or 1 of a call that worked, nor for a status of the
// reader such as 0x16, which a change passes on as its result.
constexpr int kParamError = -113;
constexpr uint16_t kType = 130;
// The image is one flat run of bytes in which page p starts at p * 14. Type 85 has pages of the
// same size, so the helpers below serve both reader types.
constexpr uint32_t kPageSize = 14;

const char* const kLockCfg1 = "AccessProtection.Lock_CFG1";                     // page 0 byte 8 bit 1
const char* const kPassword = "AccessProtection.Password";                      // page 0 bytes 0..3
const char* const kRegulation = "AirInterface.Region.UHF.Regulation";           // page 3 byte 3
const char* const kOutputPower = "AirInterface.Antenna.UHF.No1.OutputPower";    // page 3 byte 2 bits 0..5
const char* const kIdleTime = "HostInterface.LAN.Keepalive.IdleTime";           // page 41 bytes 10, 11
const char* const kIpAddress = "HostInterface.LAN.IPv4.IPAddress";              // page 40 bytes 0..3
const char* const kHostname = "HostInterface.LAN.Hostname.Name";                // page 33 byte 1, 27 bytes
const char* const kChannel1 =
    "AirInterface.Region.UHF.EU.Channel.EN302208_4_ChannelPlan.PreferredChannels.ChannelNo1";  // page 3 byte 12 bits 4..7
const char* const kChannel2 =
    "AirInterface.Region.UHF.EU.Channel.EN302208_4_ChannelPlan.PreferredChannels.ChannelNo2";  // bits 0..3
// Mode and time share one big-endian 16-bit number in bytes 3 and 4, with bit 0 the lowest bit of
// byte 4. Setting one must leave the bits of the other alone.
const char* const kSettlingMode = "OperatingMode.BufferedReadMode.Alarm.Buzzer.SettlingMode";  // page 8 byte 3 bits 14, 15
const char* const kSettlingTime = "OperatingMode.BufferedReadMode.Alarm.Buzzer.SettlingTime";  // bits 0..13

// Each test gets its own simulator and module, so images, modified marks and the state of the line
// check start fresh and no test depends on another.
class ConfigByName : public ::testing::Test {
protected:
    void SetUp() override {
        // The type is set before the connection is made, because the module picks its parameter
        // map from the identification it reads while connecting.
        sim_.updateState([](sim::ReaderState& s) {
            s.useReaderType(kType);
            s.eeprom.defaultXor = 0x5A;
        });
        KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", sim_.listenTcp());
        c.readerInfoMode = 1;
        c.postConnectDelay = 0;
        c.receiveTimeout = 1000;
        ASSERT_EQ(0, module_->connect(c));
        ASSERT_EQ(kType, module_->readerType());
        // Without a map every name is refused with -113, and the refusal tests would pass for the
        // wrong reason. A fatal failure here keeps the test body from running.
        ASSERT_FALSE(base().getConfigPosition().accessIdMap.empty()) << "the map of reader type " << kType << " is built";
    }
    void TearDown() override {
        // The module goes first, while its peer still listens, so that closing the connection does
        // not meet a simulator that has already stopped.
        module_.reset();
        sim_.stop();
    }

    ReaderBase& base() { return *static_cast<ReaderBase*>(module_->privateInterface()); }
    KELM::Config& config() { return module_->config; }
    // A reference to the live image, not a snapshot. A test that compares before and after has to
    // copy the bytes first, as the ones with a local named before do.
    const KELM::Internal::ConfigMemory& image(bool eeprom) { return base().getConfigMemory(eeprom); }

    // The reader holds bytes at a place of a page, zeros around them.
    void readerHolds(bool eeprom, uint32_t page, uint32_t startByte, const Bytes& bytes) {
        sim_.updateState([&](sim::ReaderState& s) {
            sim::PageMemory& m = eeprom ? s.eeprom : s.ram;
            // Rounds the end of the bytes up to whole pages: 27 bytes from byte 1 give (28 + 13) /
            // 14 = 2 pages, 2 bytes from byte 10 give (12 + 13) / 14 = 1. Whole pages are
            // replaced, so whatever they held before is gone. The module's image does not change
            // until the pages are read.
            Bytes all((startByte + bytes.size() + kPageSize - 1) / kPageSize * kPageSize, 0);
            std::copy(bytes.begin(), bytes.end(), all.begin() + startByte);
            for (size_t p = 0; p * kPageSize < all.size(); ++p)
                m.pages[static_cast<uint16_t>(page + p)] =
                    Bytes(all.begin() + p * kPageSize, all.begin() + (p + 1) * kPageSize);
        });
    }
    void readPages(bool eeprom, std::initializer_list<uint32_t> pages) {
        // A fatal assertion leaves this helper but not the test that called it, so the test runs
        // on after a failed read and may report further failures.
        for (uint32_t p : pages) ASSERT_EQ(0, base().readConfigurationPage(p, eeprom)) << "page " << p;
    }
    Bytes imageBytes(bool eeprom, uint32_t page, uint32_t startByte, size_t n) {
        // Page 41, byte 10 is offset 41 * 14 + 10 = 584. Since the image is flat, a range may run
        // over the end of a page; the caller keeps it within the image.
        const auto first = image(eeprom).bytes.begin() + page * kPageSize + startByte;
        return Bytes(first, first + static_cast<std::ptrdiff_t>(n));
    }
    Bytes readerPage(bool eeprom, uint32_t page) {
        const sim::ReaderState s = sim_.state();
        return (eeprom ? s.eeprom : s.ram).page(static_cast<uint16_t>(page));
    }
    // Taken before an operation, the count marks where its commands begin; commandsSince() then
    // returns those from the mark on. The mark stays good for a later check as long as nothing was
    // sent in between.
    size_t commandCount() const { return sim_.commands().size(); }
    std::vector<Bytes> commandsSince(size_t first) const {
        std::vector<Bytes> out;
        // One copy of the list serves both the loop's bound and its contents, so commands arriving
        // meanwhile cannot disturb the loop.
        const std::vector<sim::Request> all = sim_.commands();
        for (size_t i = first; i < all.size(); ++i) out.emplace_back(all[i].payload.begin(), all[i].payload.end());
        return out;
    }

    // Declared before the module, hence destroyed after it, even when a test ends without a
    // complete set-up.
    sim::SimReader sim_{sim::Mode::OnePort};
    std::unique_ptr<KELM::ReaderModule> module_ = std::make_unique<KELM::ReaderModule>(KELM::BiDirectional);
};


// Values and the page bytes they stand for in the reader.
struct Example {
    const char* what;
    // Several names may lie over the same bytes. The bytes below are then the result of all these
    // values together, not of one of them.
    std::vector<std::pair<const char*, Value>> values;
    uint32_t page, startByte;
    Bytes bytes;
};

std::vector<Example> examples() {
    // The 16 characters are followed by 11 zeros, since a text fills its whole range. From byte 1
    // of page 33, 13 bytes fit on that page ("reader-7.exam") and 14 go to page 34 ("ple" and the
    // zeros).
    Bytes host(27, 0);
    const std::string name = "reader-7.example";
    std::copy(name.begin(), name.end(), host.begin());
    // In the first row mode 2 in bits 14 and 15 is 0x8000 and time 1000 is 0x03E8, together
    // 0x83E8. In the nibble row 0xA is the high half and 0x5 the low half of 0xA5. The values are
    // nonzero because the set test starts from zeros and expects each of them to be a change.
    return {
        {"settling mode 2, time 1000", {{kSettlingMode, uint32(2)}, {kSettlingTime, uint32(1000)}}, 8, 3, {0x83, 0xE8}},
        {"one bit as bool", {{kLockCfg1, boolean(true)}}, 0, 8, {0x02}},
        {"one byte", {{kRegulation, byte(0x5A)}}, 3, 3, {0x5A}},
        {"six-bit field as byte", {{kOutputPower, byte(0x2B)}}, 3, 2, {0x2B}},
        {"two nibbles of one byte", {{kChannel1, uint32(0xA)}, {kChannel2, byte(0x5)}}, 3, 12, {0xA5}},
        {"two bytes big-endian", {{kIdleTime, uint32(0x1234)}}, 41, 10, {0x12, 0x34}},
        {"four bytes big-endian", {{kIpAddress, uint32(0xC0A80001)}}, 40, 0, {0xC0, 0xA8, 0x00, 0x01}},
        {"byte vector", {{kPassword, vec({1, 2, 3, 4})}}, 0, 0, {1, 2, 3, 4}},
        {"text across two pages", {{kHostname, text(name)}}, 33, 1, host},
    };
}

TEST_F(ConfigByName, ExamplesReadFromTheReader) {
    for (bool eeprom : {false, true}) {
        for (const Example& e : examples()) {
            SCOPED_TRACE(e.what);
            SCOPED_TRACE(eeprom ? "EEPROM" : "RAM");
            readerHolds(eeprom, e.page, e.startByte, e.bytes);
            // For the host name (1 + 27 - 1) / 14 = 1, so the last page is 34; for the idle time
            // (10 + 2 - 1) / 14 = 0, so it is page 41 itself. All these pages must be read, since
            // a get is refused when part of its range lies on a page without data.
            const uint32_t last = (e.startByte + static_cast<uint32_t>(e.bytes.size()) - 1) / kPageSize + e.page;
            for (uint32_t p = e.page; p <= last; ++p) ASSERT_EQ(0, base().readConfigurationPage(p, eeprom));
            for (const auto& nv : e.values) expectGet(config(), nv.first, nv.second, eeprom);
        }
    }
}

// The values go into the image first, where a second identical set must report 0, and are then
// sent to the simulated reader, whose pages are compared with the image.
TEST_F(ConfigByName, ExamplesSetIntoTheImageAndChangedInTheReader) {
    // A write of several pages is one of several answers: the write after
    // it ends with the line check too.
    bool afterSeveral = false;
    // The flag is declared outside both loops because the state belongs to the connection, not to
    // a memory. The host name comes last in the list, so the first write to the EEPROM is checked
    // as a result of the last write to the RAM. Reordering the examples moves the checks with
    // them.
    for (bool eeprom : {false, true}) {
        for (const Example& e : examples()) {
            SCOPED_TRACE(e.what);
            SCOPED_TRACE(eeprom ? "EEPROM" : "RAM");
            // Zeros in the reader make each following set a real change with result 1, and keep
            // the bytes of the previous example out of the comparison.
            readerHolds(eeprom, e.page, e.startByte, Bytes(e.bytes.size(), 0));
            const uint32_t last = (e.startByte + static_cast<uint32_t>(e.bytes.size()) - 1) / kPageSize + e.page;
            for (uint32_t p = e.page; p <= last; ++p) ASSERT_EQ(0, base().readConfigurationPage(p, eeprom));
            for (const auto& nv : e.values) EXPECT_EQ(1, set(config(), nv.first, nv.second, eeprom)) << nv.first;
            EXPECT_EQ(e.bytes, imageBytes(eeprom, e.page, e.startByte, e.bytes.size()));
            for (uint32_t p = e.page; p <= last; ++p) EXPECT_EQ(1u, image(eeprom).modifiedPages.count(p));
            for (const auto& nv : e.values) EXPECT_EQ(0, set(config(), nv.first, nv.second, eeprom)) << "same again";

            // Written to the reader: every page the parameter touches, in
            // order, and after more than one the line check (after the
            // first page too when it follows a write of several).
            const size_t before = commandCount();
            // One name is enough to write the whole example, since a write sends complete pages
            // and the other names of the example lie on the same page.
            const auto& first = e.values.front();
            ASSERT_EQ(0, config().writeCfgPageOfParam(first.first, eeprom));
            std::vector<Bytes> sent = commandsSince(before);
            const size_t pages = last - e.page + 1;
            const bool checked = pages > 1 || afterSeveral;
            afterSeveral = pages > 1;
            ASSERT_FALSE(sent.empty());
            EXPECT_EQ(checked, sent.back()[0] == 0x52);
            sent.erase(std::remove_if(sent.begin(), sent.end(), [](const Bytes& b) { return b[0] == 0x52; }), sent.end());
            ASSERT_EQ(pages, sent.size());
            for (uint32_t p = e.page; p <= last; ++p) {
                EXPECT_EQ(0x81, sent[p - e.page][0]);
                // The top bit of the second byte selects the EEPROM and the page number sits below
                // it: page 41 is 0x29 in RAM and 0xA9 in EEPROM. With 64 pages the number never
                // reaches the top bit.
                EXPECT_EQ((eeprom ? 0x80 : 0x00) | p, sent[p - e.page][1]);
                // The whole page is compared, not just the parameter's bytes, because a write
                // carries its neighbours along and must not alter them.
                EXPECT_EQ(imageBytes(eeprom, p, 0, kPageSize), readerPage(eeprom, p));
                EXPECT_EQ(0u, image(eeprom).modifiedPages.count(p));
            }
        }
    }
}

// A reader of type 85 (16 pages of 14 bytes): the numbers its map lays over
// single flags read big-endian, so the flags of byte 0 are the high byte,
// and writing the number or a flag changes the other.
TEST_F(ConfigByName, Type85NumbersOverTheirFlags) {
    // Switches the map on the open connection without a new identification. The simulator stays as
    // it was and merely serves the pages asked for.
    ASSERT_EQ(0, module_->setReaderType(85));
    const char* const drivers = "Transponder.Driver.HF.Drivers";
    const char* const jewel = "Transponder.Driver.HF.Jewel";
    const char* const srixx = "Transponder.Driver.HF.SRIxx";
    const Value off = boolean(false), on = boolean(true);
    // 272 is 0x0110: the 0x01 in byte 0 is the Jewel flag, worth 256, and the 0x10 in byte 1 is
    // type A. 2048 is 0x0800, bit 3 of byte 0. 231 is 0xE7, with six bits set for the six flags
    // expected on. Flags expected off show that a number does not spill into its neighbours. The
    // password lies on page 15 in this map, not on page 0.
    const Example cases[] = {
        {"Jewel and ISO 14443 type A",
         {{drivers, uint32(272)}, {jewel, on}, {"Transponder.Driver.HF.ISO_14443_TypeA", on}, {srixx, off},
          {"Transponder.Driver.HF.SR176", off}, {"Transponder.Driver.HF.Selector", off},
          {"Transponder.Driver.HF.ISO_14443_TypeB", off}},
         3, 0, {0x01, 0x10}},
        {"SRIxx alone", {{drivers, uint32(2048)}, {srixx, on}, {jewel, off}}, 3, 0, {0x08, 0x00}},
        {"the four type-A drivers",
         {{"Transponder.Driver.HF.ISO_14443.Drivers", uint32(15)},
          {"Transponder.Driver.HF.ISO_14443.TypeA.MifareStandard", on},
          {"Transponder.Driver.HF.ISO_14443.TypeA.my_d_Proximity_SLE55Rxx", on},
          {"Transponder.Driver.HF.ISO_14443.TypeA.MifareUltraLight", on},
          {"Transponder.Driver.HF.ISO_14443.TypeA.Part4", on}},
         3, 2, {0x00, 0x0F}},
        {"data selector 231",
         {{"OperatingMode.ScanMode.DataSelector.Selector", byte(231)},
          {"OperatingMode.ScanMode.DataSelector.UID", on},
          {"OperatingMode.ScanMode.DataSelector.Data", on},
          {"OperatingMode.ScanMode.DataFormat.UidInBcd", on},
          {"OperatingMode.ScanMode.DataSelector.MifareAppID", on},
          {"OperatingMode.ScanMode.DataFormat.BusAddressPrefix", on},
          {"OperatingMode.ScanMode.DataSource.ByteOrderOfData", on}},
         6, 3, {0xE7}},
        {"three-byte DESFire application id",
         {{"OperatingMode.ScanMode.DataSource.Mifare.DESFire.AppID", uint32(0x123456)}}, 10, 0, {0x12, 0x34, 0x56}},
        {"three-byte DESFire file offset",
         {{"OperatingMode.ScanMode.DataSource.Mifare.DESFire.FileOffset", uint32(0xABCDEF)}}, 10, 7,
         {0xAB, 0xCD, 0xEF}},
        {"four-byte password", {{kPassword, uint32(0xDEADBEEF)}}, 15, 0, {0xDE, 0xAD, 0xBE, 0xEF}},
    };
    for (const Example& e : cases) {
        SCOPED_TRACE(e.what);
        readerHolds(false, e.page, e.startByte, e.bytes);
        ASSERT_EQ(0, base().readConfigurationPage(e.page, false));
        for (const auto& nv : e.values) expectGet(config(), nv.first, nv.second, false);
    }

    // Setting 2048 over 0x0110 replaces all 16 bits, so Jewel goes off and SRIxx on. Setting Jewel
    // afterwards adds its one bit to 0x0800, and the number reads 0x0900, which is 2304.
    readerHolds(false, 3, 0, {0x01, 0x10});
    ASSERT_EQ(0, base().readConfigurationPage(3, false));
    EXPECT_EQ(1, config().setConfigPara(drivers, uint32_t{2048}, false));
    expectGet(config(), jewel, off, false);
    expectGet(config(), srixx, on, false);
    EXPECT_EQ(1, config().setConfigPara(jewel, true, false));
    expectGet(config(), drivers, uint32(2048 + 256), false);
    // 0x18 has exactly the bits that 0xE7 lacks. A set that merely added bits would leave 0xFF, so
    // this shows that the old ones are cleared.
    readerHolds(false, 6, 3, {0x18});
    ASSERT_EQ(0, base().readConfigurationPage(6, false));
    EXPECT_EQ(1, config().setConfigPara("OperatingMode.ScanMode.DataSelector.Selector", uint8_t{231}, false));
    EXPECT_EQ(Bytes{0xE7}, imageBytes(false, 6, 3, 1)) << "bits 3 and 4 cleared";
}

TEST_F(ConfigByName, OneBitReadsTheSameAsEveryNumberType) {
    // The flag is bit 1, so the byte holds 2 while each type must read 1: the bit is shifted down
    // to the lowest place. The outputs start at zero, so a get that reports success without
    // storing anything fails too.
    readerHolds(false, 0, 8, {0x02});
    readPages(false, {0});
    bool b = false;
    uint8_t u8 = 0;
    uint32_t u32 = 0;
    EXPECT_EQ(0, config().getConfigPara(kLockCfg1, b, false));
    EXPECT_EQ(0, config().getConfigPara(kLockCfg1, u8, false));
    EXPECT_EQ(0, config().getConfigPara(kLockCfg1, u32, false));
    EXPECT_TRUE(b);
    EXPECT_EQ(1u, u8);
    EXPECT_EQ(1u, u32);
}

// Value types that do not fit the position, and pages without data: -113,
// the reader's last result -113, outputs and image unchanged.
TEST_F(ConfigByName, RefusedGetsAndSets) {
    readPages(false, {0, 3, 41, 33});  // page 34 (the rest of the host name) not read
    // A copy, compared after the last case: a refused set must not leave part of its value behind,
    // for example the bytes that fall on page 33 when page 34 is missing.
    const auto before = image(false).bytes;
    struct Case {
        const char* what;
        const char* name;
        Value value;
    };
    // The password has 4 bytes, so "abcd" needs a fifth for its 0 byte and is refused. Page 40 has
    // not been read at all, and of the host name's two pages just the first has.
    const Case cases[] = {
        {"bool on a 4-bit field", kChannel1, boolean(true)},
        {"byte on a 2-byte number", kIdleTime, byte(1)},
        {"vector on a bit", kLockCfg1, vec({1})},
        {"text on a bit field", kOutputPower, text("a")},
        {"unknown name", "No.Such.Parameter", uint32(1)},
        {"name in other case", "accessprotection.password", vec({1})},
        {"page not read", kIpAddress, uint32(1)},
        {"range into a page not read", kHostname, text("x")},
        {"vector longer than the range", kPassword, vec({1, 2, 3, 4, 5})},
        {"text without room for its 0 byte", kPassword, text("abcd")},
        {"text named All", "All", text("x")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared before each call, so the -113 found afterwards comes from this call and not from
        // the case before.
        base().setLastResult(0);
        EXPECT_EQ(kParamError, set(config(), c.name, c.value, false));
        EXPECT_EQ(kParamError, module_->lastError());
        // The gets of these two work: their refusal is the set's alone.
        if (std::string(c.name) == kPassword) continue;
        base().setLastResult(0);
        // The outputs start with values that a get would hardly leave by accident (true, 7,
        // "keep"), so storing something before the refusal shows up.
        switch (c.value.kind) {
            case Value::Bool: { bool v = true; EXPECT_EQ(kParamError, config().getConfigPara(c.name, v, false)); EXPECT_TRUE(v); break; }
            case Value::Byte: { uint8_t v = 7; EXPECT_EQ(kParamError, config().getConfigPara(c.name, v, false)); EXPECT_EQ(7, v); break; }
            case Value::Uint32: { uint32_t v = 7; EXPECT_EQ(kParamError, config().getConfigPara(c.name, v, false)); EXPECT_EQ(7u, v); break; }
            case Value::Vector: {
                Bytes v{7};
                EXPECT_EQ(kParamError, config().getConfigPara(c.name, v, false));
                EXPECT_EQ(Bytes{7}, v);
                break;
            }
            default: {
                std::string v = "keep";
                EXPECT_EQ(kParamError, config().getConfigPara(c.name, v, false));
                EXPECT_EQ("keep", v);
            }
        }
        EXPECT_EQ(kParamError, module_->lastError());
    }
    EXPECT_EQ(before, image(false).bytes);
    EXPECT_TRUE(image(false).modifiedPages.empty());
}

// A number that does not fit the bits of its place is refused: the image
// would keep its low bits, another value. The largest that fits is stored.
TEST_F(ConfigByName, NumbersBeyondTheirPlaceAreRefused) {
    struct Case {
        const char* what;
        const char* name;
        Value largest;
        Value tooLarge;
        uint32_t page, startByte;
        Bytes bytes;  // of the largest value, the bytes around it 0
    };
    // 64 cut to six bits is 0 and 0x4000 cut to fourteen is 0, and both would overwrite the stored
    // value. 0xFFFFFFFF cut to fourteen bits is 0x3FFF, which is already stored, so there the
    // image would look right and just the result gives the mistake away.
    const Case cases[] = {
        {"one byte", kRegulation, uint32(0xFF), uint32(0x100), 3, 3, {0xFF}},
        {"two bytes", kIdleTime, uint32(0xFFFF), uint32(0x10000), 41, 10, {0xFF, 0xFF}},
        {"six bits", kOutputPower, uint32(63), uint32(64), 3, 2, {0x3F}},
        {"six bits as a byte", kOutputPower, byte(63), byte(64), 3, 2, {0x3F}},
        {"four bits", kChannel1, uint32(15), uint32(16), 3, 12, {0xF0}},
        {"fourteen bits", kSettlingTime, uint32(0x3FFF), uint32(0x4000), 8, 3, {0x3F, 0xFF}},
        {"fourteen bits, every high bit", kSettlingTime, uint32(0x3FFF), uint32(0xFFFFFFFF), 8, 3, {0x3F, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        readerHolds(false, c.page, 0, Bytes(kPageSize, 0));
        readPages(false, {c.page});
        EXPECT_EQ(1, set(config(), c.name, c.largest, false));
        EXPECT_EQ(c.bytes, imageBytes(false, c.page, c.startByte, c.bytes.size()));
        const auto before = image(false).bytes;
        base().setLastResult(0);
        EXPECT_EQ(kParamError, set(config(), c.name, c.tooLarge, false));
        EXPECT_EQ(kParamError, module_->lastError());
        EXPECT_EQ(before, image(false).bytes);
        // Nor does a change reach the reader.
        const size_t sent = commandCount();
        // The page is still marked as modified by the set of the largest value. The refused change
        // must not send it along, so the number of commands stays the same.
        EXPECT_EQ(kParamError, change(config(), c.name, c.tooLarge, false));
        EXPECT_EQ(sent, commandCount());
    }
}

TEST_F(ConfigByName, TextsFillTheirRange) {
    readerHolds(false, 0, 0, {'w', 'x', 'y', 'z'});
    readPages(false, {0});
    std::string got;
    ASSERT_EQ(0, config().getConfigPara(kPassword, got, false));
    EXPECT_EQ("wxyz", got) << "no 0 byte: all bytes";
    // The two characters replace "wxyz" and the rest of the range is filled with zeros; otherwise
    // "yz" would remain and the text would read as "abyz".
    EXPECT_EQ(1, config().setConfigPara(kPassword, "ab", false));
    EXPECT_EQ((Bytes{'a', 'b', 0, 0}), imageBytes(false, 0, 0, 4));
    EXPECT_EQ(1, config().setConfigPara(kPassword, "abc", false)) << "three characters and the 0 byte fit";
    ASSERT_EQ(0, config().getConfigPara(kPassword, got, false));
    EXPECT_EQ("abc", got);
    // The reader would read a text with a zero byte inside as a shorter one.
    EXPECT_EQ(kParamError, config().setConfigPara(kPassword, std::string("x\0y", 3), false));
    EXPECT_EQ((Bytes{'a', 'b', 'c', 0}), imageBytes(false, 0, 0, 4));
}

TEST_F(ConfigByName, PlaceOfAParameter) {
    // A place is given either in bytes or in bits: the idle time has byteLength 2 and no bits, the
    // channel number byteLength 0 with 4 bits from bit 4. Code that uses the place has to look at
    // which length is nonzero.
    ConfigParamInfo info;
    ASSERT_TRUE(config().hasConfigPara(kIdleTime, info)) << "known before any page is read";
    EXPECT_EQ(41u, info.pageAddr);
    EXPECT_EQ(10u, info.startByte);
    EXPECT_EQ(2u, info.byteLength);
    EXPECT_EQ(0u, info.startBit);
    EXPECT_EQ(0u, info.bitLength);
    ASSERT_TRUE(config().hasConfigPara(kChannel1, info));
    EXPECT_EQ(3u, info.pageAddr);
    EXPECT_EQ(12u, info.startByte);
    EXPECT_EQ(0u, info.byteLength);
    EXPECT_EQ(4u, info.startBit);
    EXPECT_EQ(4u, info.bitLength);
    // A failed lookup changes neither the last result nor the caller's place, unlike a refused get
    // or set, which leaves -113. The 5 and the nines are there to make a change visible.
    base().setLastResult(5);
    const ConfigParamInfo kept(9, 9, 9);
    info = kept;
    EXPECT_FALSE(config().hasConfigPara("idle", info));
    EXPECT_EQ(9u, info.pageAddr);
    EXPECT_EQ(9u, info.byteLength);
    EXPECT_EQ(5, module_->lastStatus());
    uint32_t v = 0;
    EXPECT_EQ(kParamError, config().getConfigPara(kIdleTime, v, false)) << "no page read yet";
}

TEST_F(ConfigByName, ChangeSendsOnlyWhatChanged) {
    readerHolds(true, 3, 3, {0x11});
    readPages(true, {3});
    size_t before = commandCount();
    // The image already holds 0x11, so the set inside the change reports 0 and the write is left
    // out.
    EXPECT_EQ(0, config().changeConfigPara(kRegulation, uint8_t{0x11}, true));
    EXPECT_TRUE(commandsSince(before).empty());

    EXPECT_EQ(1, config().changeConfigPara(kRegulation, uint8_t{0x22}, true));
    const std::vector<Bytes> sent = commandsSince(before);
    ASSERT_EQ(1u, sent.size());
    // 0x83 is page 3 with the EEPROM bit 0x80. Once the reader has accepted the page, its modified
    // mark is gone.
    EXPECT_EQ((Bytes{0x81, 0x83}), Bytes(sent[0].begin(), sent[0].begin() + 2));
    EXPECT_EQ(0x22, readerPage(true, 3)[3]);
    EXPECT_TRUE(image(true).modifiedPages.empty());

    // Not read: the set fails and nothing goes out.
    before = commandCount();
    EXPECT_EQ(kParamError, config().changeConfigPara(kIdleTime, uint32_t{5}, true));
    EXPECT_TRUE(commandsSince(before).empty());
}

// A parameter over two pages is written page by page; the first refusal
// ends the write and is the result. Two pages sent are followed by the line
// check, a refusal of the second page too.
TEST_F(ConfigByName, ChangeOverTwoPagesStopsAtTheFirstRefusal) {
    readPages(false, {33, 34});
    struct Case {
        const char* what;
        uint16_t refused;
        std::vector<uint32_t> sentPages;
        Pages stillModified;
    };
    // A mark disappears when its page is accepted. With page 34 refused, 33 has lost its mark and
    // 34 keeps it; with page 33 refused, 34 is never sent and both keep theirs. 0xFFFF is no page
    // and stands for no refusal.
    const Case cases[] = {
        {"second page refused", 34, {33, 34}, {34}},
        {"first page refused", 33, {33}, {33, 34}},
        {"both accepted", 0xFFFF, {33, 34}, {}},
    };
    int round = 0;
    // A change over two pages is one of several answers: the change after
    // it ends with the line check too.
    bool afterSeveral = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim_.updateState([&](sim::ReaderState& s) {
            s.ram.writeStatus.clear();
            if (c.refused != 0xFFFF) s.ram.writeStatus[c.refused] = 0x16;
        });
        const size_t before = commandCount();
        // The number makes each name differ from the last one, which stays in the image even after
        // a refusal; an equal name would send nothing. The names differ at their sixth character,
        // on page 33, yet page 34 is expected to be marked and sent as well: a set marks all pages
        // of the range, not just those with different bytes.
        const std::string name = "host-" + std::to_string(++round) + "-abcdefghijklmnop";
        EXPECT_EQ(c.refused != 0xFFFF ? 0x16 : 1, config().changeConfigPara(kHostname, name, false));
        const std::vector<Bytes> sent = commandsSince(before);
        const bool checked = c.sentPages.size() > 1 || afterSeveral;
        afterSeveral = c.sentPages.size() > 1;
        ASSERT_EQ(c.sentPages.size() + (checked ? 1 : 0), sent.size());
        for (size_t i = 0; i < c.sentPages.size(); ++i) EXPECT_EQ(c.sentPages[i], sent[i][1]);
        if (checked) {
            EXPECT_EQ(0x52, sent.back()[0]);
        }
        EXPECT_EQ(c.stillModified, image(false).modifiedPages);
        // Pages refused in this case would otherwise still be marked in the next one and spoil its
        // comparison.
        base().getConfigMemory(false).modifiedPages.clear();
    }
}

TEST_F(ConfigByName, PageOfAnUnknownNameKeepsTheLastResult) {
    // A write by an unknown name returns -113 but does not store it, so the status of the last
    // exchange, here 0x16, stays readable.
    base().setLastResult(0x16);
    const size_t before = commandCount();
    EXPECT_EQ(kParamError, config().writeCfgPageOfParam("No.Such.Parameter", false));
    EXPECT_EQ(0x16, module_->lastStatus());
    EXPECT_TRUE(commandsSince(before).empty());
}

TEST_F(ConfigByName, WholeImageByTheNameAll) {
    // The image has 64 * 14 = 896 bytes. A get by this name needs at least one valid page to
    // succeed, and a set needs exactly this size.
    Bytes all;
    EXPECT_EQ(kParamError, config().getConfigPara("All", all, false)) << "no page valid";
    EXPECT_EQ(64 * kPageSize, all.size()) << "the vector holds the image all the same";
    readPages(false, {2, 5});
    ASSERT_EQ(0, config().getConfigPara("All", all, false));
    EXPECT_EQ(Bytes(image(false).bytes.begin(), image(false).bytes.end()), all);

    EXPECT_EQ(1, config().setConfigPara("All", all, false)) << "1 even when nothing differed";
    // The set covers the whole image but marks just the pages that were read, so pages without
    // data are not queued for writing.
    EXPECT_EQ((Pages{2, 5}), image(false).modifiedPages);
    all.push_back(0);
    EXPECT_EQ(kParamError, config().setConfigPara("All", all, false));
    all.pop_back();
    // Byte 0 belongs to page 0, which was never read. The set half of the change still copies it;
    // then the write half finds no place for the name and sends nothing.
    all[0] = 0xEE;
    const size_t before = commandCount();
    EXPECT_EQ(kParamError, config().changeConfigPara("All", all, false)) << "no page for the name All";
    EXPECT_EQ(0xEE, image(false).bytes[0]) << "the image is copied first";
    EXPECT_TRUE(commandsSince(before).empty());
}

TEST_F(ConfigByName, ReaderTypeWithoutMapFailsEveryName) {
    // The switch itself succeeds although this type has no map. Names that worked a moment ago are
    // then refused by lookup, get, set and write alike.
    ASSERT_EQ(0, module_->setReaderType(51));
    ConfigParamInfo info;
    EXPECT_FALSE(config().hasConfigPara(kIdleTime, info));
    uint32_t v = 0;
    EXPECT_EQ(kParamError, config().getConfigPara(kIdleTime, v, false));
    EXPECT_EQ(kParamError, config().setConfigPara(kIdleTime, v, false));
    EXPECT_EQ(kParamError, config().writeCfgPageOfParam(kIdleTime, false));
}

}  // namespace
