// Parameters by name on the BV, BVT and ZULAT770i readers, end to end: a
// reader module connected over TCP to the simulated reader, which plays each
// reader type with its page geometry (64 pages of 14 bytes for 45, 351, 607,
// 863 and 91, with 0x80/0x81; 87, 91 and 88 pages of 30 bytes for 44, 43 and
// 94, with 0x8A/0x8B).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "GroupConfig.h"
#include "IntCfgMem.h"
#include "IntRdrBase.h"
#include "KelmCfgParInfo.h"
#include "KelmConnector.h"
#include "ReaderModule.h"
#include "paraValue.h"
#include "simReader.h"

namespace {

using Bytes = std::vector<unsigned char>;
using KELM::ConfigParamInfo;
using KELM::Internal::ConfigMemory;
using KELM::Internal::ReaderBase;
using namespace mapstest;

// The result expected from a refused get, set or change, and from lastError() after one. It
// differs from the 0 of a successful read and the 1 of a successful change.
constexpr int kParamError = -113;

// The number of rows that the parameter map of one reader type must have once the type is set.
struct TypeMap {
    uint16_t type;
    size_t rows;
};
// These counts are exact, so adding or removing a parameter in a reader type's map means changing
// its number here as well; otherwise useType() fails for that type in whichever test uses it.
const TypeMap kTypes[] = {{45, 181}, {44, 315}, {43, 273}, {351, 133}, {607, 175}, {863, 151}, {91, 238}, {94, 308}};

// Looks up the expected size of a type's map by a linear search, which is enough for eight
// entries.
size_t rowsOf(uint16_t type)
{
    for (const TypeMap& t : kTypes)
        if (t.type == type)
            return t.rows;
    // A type without an entry yields 0, which no loaded map matches, so useType() reports it. A
    // new reader type needs its row in kTypes before a test can use it.
    return 0;
}

// Recognises a page write by the first payload byte, for the readers with 14-byte pages and those
// with 30-byte pages alike. A test can therefore count writes without knowing which page size its
// type has.
bool isPageWrite(uint8_t c) { return c == 0x81 || c == 0x8B; }

// Drives one reader module against one simulated reader and lets a test look at both ends. A test
// calls useType(), puts bytes into the simulator with readerHolds(), fetches them into the host's
// image with readPages(), and then works by parameter name through config(). imageBytes() and
// readerBytes() show what each side holds afterwards, and mark() with pageWritesSince() shows what
// was sent. The order matters: useType() discards earlier contents, and the image knows nothing of
// the simulator's bytes until the pages are read.
class BvByName : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The module goes first, so that its end of the connection is closed while the simulated
        // reader is still running.
        module_.reset();
        sim_.stop();
    }

    // The simulated reader becomes a reader of the type, all its pages at
    // their defaults, and the host learns the type from it: the first time
    // by connecting, then by setting the type by hand, which also empties
    // the images.
    void useType(uint16_t type)
    {
        // The simulator has to change before the host does, because the first call lets the host
        // learn the type from it. The xor value is set on the EEPROM alone.
        sim_.updateState([&](sim::ReaderState& s) {
            s.useReaderType(type);
            s.eeprom.defaultXor = 0x5A;
        });
        // GoogleTest builds a new fixture for each test, so each test connects once and then
        // switches types over the same connection. An ASSERT failure in here leaves this helper,
        // not the test that called it.
        if (!connected_) {
            KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", sim_.listenTcp());
            c.readerInfoMode = 1;
            c.postConnectDelay = 0;
            c.receiveTimeout = 1000;
            ASSERT_EQ(0, module_->connect(c));
            // Reached after a successful connect; if that assertion fails the flag stays false and
            // the next call tries to connect again.
            connected_ = true;
        } else {
            ASSERT_EQ(0, module_->setReaderType(type));
        }
        // Holds for both branches: the type found on connecting and the type set by hand must each
        // be the one asked for.
        ASSERT_EQ(type, module_->readerType());
        // The map is read in place, not copied, so the lock is held until the helper returns.
        std::lock_guard<std::mutex> lock(base().configLock());
        ASSERT_EQ(rowsOf(type), base().getConfigPosition().accessIdMap.size()) << "the map of type " << type;
    }

    // The cast is not checked at run time; it relies on privateInterface() pointing at the
    // module's ReaderBase.
    ReaderBase& base() { return *static_cast<ReaderBase*>(module_->privateInterface()); }
    KELM::Config& config() { return module_->config; }
    // Returns a copy taken under the lock, so a test can keep it as a snapshot and compare it with
    // a later one. The function takes the lock itself and a std::mutex cannot be locked twice by
    // one thread, so a caller must not already hold it.
    ConfigMemory image(bool eeprom)
    {
        std::lock_guard<std::mutex> lock(base().configLock());
        return base().getConfigMemory(eeprom);
    }
    // Taken from the RAM image but used for both memories, which share one page size for a reader
    // type.
    uint32_t pageSize() { return image(false).pageSize; }

    // The reader holds the bytes from a place of a page on (running on into
    // the following pages), its other bytes as they were.
    void readerHolds(bool eeprom, uint32_t page, uint32_t startByte, const Bytes& bytes)
    {
        // Fetched before the state is updated, so the host's lock is not taken inside the
        // simulator's update.
        const uint32_t size = pageSize();
        sim_.updateState([&](sim::ReaderState& s) {
            sim::PageMemory& m = eeprom ? s.eeprom : s.ram;
            for (size_t i = 0; i < bytes.size(); ++i) {
                // The offset carries over into later pages. With 30-byte pages, a start at byte 1
                // and i = 29 give 30, which is byte 0 of the next page.
                const auto p = static_cast<uint16_t>(page + (startByte + i) / size);
                Bytes content = m.page(p);
                content[(startByte + i) % size] = bytes[i];
                // The whole page is stored back with one byte changed, which is how its other
                // bytes keep their values. The host's image is not touched, so readPages() must
                // follow before a test works by name.
                m.pages[p] = content;
            }
        });
    }
    // The bytes from a place on, in the image and in the reader.
    Bytes imageBytes(bool eeprom, uint32_t page, uint32_t startByte, size_t n)
    {
        const ConfigMemory m = image(eeprom);
        // The image is one run of bytes, page after page: page 8, byte 1 with 30-byte pages is
        // offset 241. The range is not checked here, so the place and the length must lie inside
        // the image.
        const auto first = m.bytes.begin() + static_cast<std::ptrdiff_t>(page * m.pageSize + startByte);
        return Bytes(first, first + static_cast<std::ptrdiff_t>(n));
    }
    // Reads the simulator's own memory with the simulator's own page size, independently of the
    // host's image. Comparing the result with imageBytes() therefore shows whether a value really
    // reached the reader.
    Bytes readerBytes(bool eeprom, uint32_t page, uint32_t startByte, size_t n)
    {
        const sim::ReaderState s = sim_.state();
        const sim::PageMemory& m = eeprom ? s.eeprom : s.ram;
        Bytes out;
        for (size_t i = 0; i < n; ++i) {
            const size_t at = startByte + i;
            out.push_back(m.page(static_cast<uint16_t>(page + at / m.pageSize))[at % m.pageSize]);
        }
        return out;
    }
    // Reads an inclusive range, so first equal to last reads one page and first greater than last
    // reads none. The first page that fails ends the loop.
    void readPages(bool eeprom, uint32_t first, uint32_t last)
    {
        for (uint32_t p = first; p <= last; ++p)
            ASSERT_EQ(0, base().readConfigurationPage(p, eeprom)) << "page " << p;
    }
    // Remembers how many commands the reader has received so far; pageWritesSince() takes this
    // number as its starting index.
    size_t mark() const { return sim_.commands().size(); }
    size_t pageWritesSince(size_t first) const
    {
        size_t n = 0;
        const std::vector<sim::Request> all = sim_.commands();
        // Starting at the mark leaves out earlier traffic. The test for an empty payload has to
        // come before its first byte is looked at.
        for (size_t i = first; i < all.size(); ++i)
            n += !all[i].payload.empty() && isPageWrite(all[i].payload[0]) ? 1 : 0;
        return n;
    }

    // Declared before the module, so it is destroyed after it, the same order that TearDown()
    // follows.
    sim::SimReader sim_{sim::Mode::OnePort};
    std::unique_ptr<KELM::ReaderModule> module_ = std::make_unique<KELM::ReaderModule>(KELM::BiDirectional);
    bool connected_ = false;
};


using Named = std::vector<std::pair<const char*, Value>>;

// The reader holds `before` from the place on; the values are changed in
// turn (each changes the image and goes to the reader); then image and
// reader hold `after` and the names read as listed.
struct Example {
    // The reader type to switch to; each row sets its type anew and so does not depend on the rows
    // before it.
    uint16_t type;
    const char* what;
    uint32_t page, startByte;
    // The number of bytes here decides how much of the reader is preset, while the number in
    // `after` decides how much is compared. Set bits around a field show whether a change spills
    // over: 0xFC must become 0xFF when a two-bit field is set to 3.
    Bytes before;
    // May be empty, in which case the row checks reading alone. The order counts where names
    // overlap: a whole word is written first and one of its bits changed after it.
    Named changes;
    Bytes after;
    // The kind of each Value belongs to the check, so the same field may be listed twice, as the
    // settling mode is with uint32(2) and byte(2).
    Named reads;
};

const char* const kMode = "PeripheralDevice.Output.SettlingMode";
const char* const kTime = "PeripheralDevice.Output.SettlingTime";
// The three prefixes end in a dot, so modes() can append an ending as it stands.
const char* const kBrm = "OperatingMode.BufferedReadMode.";
const char* const kNtf = "OperatingMode.NotificationMode.";
const char* const kScan = "OperatingMode.ScanMode.";

// Names of a setting under each mode that has it, the ending built in place.
struct Modes {
    std::string brm, ntf, scan;
};
// Joins the strings without asking any map, so all three names are filled in even where a reader
// type lacks a mode. A row must use just the names its type has; those of type 607, for instance,
// use the buffered-read and notification names.
Modes modes(const std::string& ending)
{
    return {std::string(kBrm) + ending, std::string(kNtf) + ending, std::string(kScan) + ending};
}

// Builds the table for ValueExamplesOfTheMaps. Many rows write under one name and read under
// others, because several names can stand for the same bits: a selector written under one mode
// must show under all of them, and the single flags must agree with the word they are part of.
std::vector<Example> examples()
{
    // Kept alive for the examples' name pointers.
    static const Modes selector = modes("DataSelector.Selector"), uid = modes("DataSelector.UID"),
                       data = modes("DataSelector.Data"), eas = modes("DataSelector.EAS"),
                       order = modes("DataSource.ByteOrderOfData"), antenna = modes("DataSelector.AntennaNo"),
                       time = modes("DataSelector.Time"), input = modes("DataSelector.InputEvents"),
                       rssi = modes("DataSelector.RSSI"), pool = modes("DataSelector.Mode.Enable_AntennaPool"),
                       bank = modes("DataSelector.Mode.ReadCompleteBank"), afi = modes("DataSelector.AFI"),
                       direction = modes("DataSelector.Direction"), alarm = modes("EAS.AlarmMode"),
                       trigger = modes("Trigger.Enable"), first = modes("DataSource.FirstDataBlock"),
                       input5 = modes("Trigger.Source.Input.No5.TriggerUse");
    // Static for the same reason as the names above: the rows keep the pointer from c_str() after
    // this function has returned.
    static const std::string prefix = std::string(kScan) + "DataFormat.BusAddressPrefix";
    const Value on = boolean(true), off = boolean(false);
    // This and the following names are string literals, which outlive the function, so they need
    // no static string behind them.
    const char* const channel1 =
        "AirInterface.Region.UHF.EU.Channel.EN302208_4_ChannelPlan.PreferredChannels.ChannelNo1";
    const char* const channel2 =
        "AirInterface.Region.UHF.EU.Channel.EN302208_4_ChannelPlan.PreferredChannels.ChannelNo2";
    const char* const dcPower = "AirInterface.Antenna.UHF.Miscellaneous.Enable_DCPower";
    // In the type 43 row that starts at byte 6 of page 8, led14 and gpc21 name the same byte, so 7
    // written through one is read through the other. gpc32 lies four bytes further on, at byte 10,
    // and led17 must still read 0.
    const char* const led14 = "PeripheralDevice.LedController.BusAddr14.Output.No1.ReadEventActivation.AntennaNo";
    const char* const led17 = "PeripheralDevice.LedController.BusAddr17.Output.No1.ReadEventActivation.AntennaNo";
    const char* const gpc21 = "PeripheralDevice.GatePeopleCounter.BusAddr2.Output.No1.ReadEventActivation.AntennaNo";
    const char* const gpc32 = "PeripheralDevice.GatePeopleCounter.BusAddr3.Output.No2.ReadEventActivation.AntennaNo";
    // Values over several bytes are stored high byte first. Settling mode 2 sits in the top two
    // bits above the time, so 2 * 0x4000 + 1000 is 0x83E8, or the bytes 0x83 and 0xE8; changing
    // the mode to 1 gives 0x43E8 and leaves the time alone. Selector 0x10000 fills three bytes as
    // 01 00 00. Interfaces 0x14 with the WLAN bit 0x08 added become 0x1C.
    return {
        // The 14-bit settling time under the two-bit settling mode, page 8 bytes 1-2.
        {44, "settling mode 2 and time 1000", 8, 1, {0x83, 0xE8}, {}, {0x83, 0xE8},
         {{kMode, uint32(2)}, {kTime, uint32(1000)}, {kMode, byte(2)}}},
        {43, "settling mode 2 and time 1000", 8, 1, {0x83, 0xE8}, {}, {0x83, 0xE8},
         {{kMode, uint32(2)}, {kTime, uint32(1000)}}},
        {44, "mode 2 with time 300", 8, 1, {0x00, 0x00}, {{kMode, byte(2)}, {kTime, uint32(300)}}, {0x81, 0x2C},
         {{kTime, uint32(300)}, {kMode, uint32(2)}}},
        {43, "the largest 14-bit time keeps the mode", 8, 1, {0xC0, 0x00}, {{kTime, uint32(0x3FFF)}},
         {0xFF, 0xFF}, {{kMode, uint32(3)}, {kTime, uint32(0x3FFF)}}},
        {44, "mode leaves the time", 8, 1, {0x83, 0xE8}, {{kMode, byte(1)}}, {0x43, 0xE8}, {{kTime, uint32(1000)}}},

        // Type 45: the three-byte selector of every mode over its named bits.
        {45, "selector bit 16 under all three modes", 11, 0, {0xFF, 0xFF, 0xFF}, {{selector.ntf.c_str(), uint32(0x10000)}},
         {0x01, 0x00, 0x00},
         {{uid.brm.c_str(), on}, {uid.ntf.c_str(), on}, {uid.scan.c_str(), on},
          {data.brm.c_str(), off}, {data.ntf.c_str(), off}, {data.scan.c_str(), off},
          {eas.brm.c_str(), off}, {eas.ntf.c_str(), off}, {eas.scan.c_str(), off},
          {order.brm.c_str(), off}, {order.ntf.c_str(), off}, {order.scan.c_str(), off},
          {antenna.brm.c_str(), off}, {time.ntf.c_str(), off}, {input.scan.c_str(), off},
          {rssi.brm.c_str(), off}, {rssi.ntf.c_str(), off},
          {pool.brm.c_str(), off}, {pool.ntf.c_str(), off}, {pool.scan.c_str(), off},
          {bank.brm.c_str(), off}, {bank.ntf.c_str(), off}, {bank.scan.c_str(), off},
          {prefix.c_str(), off},
          {selector.brm.c_str(), uint32(0x10000)}, {selector.scan.c_str(), uint32(0x10000)}}},
        {45, "bus-address prefix is bit 0 of every selector", 11, 0, {0x00, 0x00, 0x00}, {{prefix.c_str(), on}},
         {0x00, 0x00, 0x01},
         {{selector.brm.c_str(), uint32(1)}, {selector.ntf.c_str(), uint32(1)}, {selector.scan.c_str(), uint32(1)}}},
        {45, "driver word over its two driver bits", 3, 0, {0x00, 0x00},
         {{"Transponder.Driver.HF.Drivers", uint32(0x020A)}, {"Transponder.Driver.HF.ISO_15693", off}}, {0x02, 0x02},
         {{"Transponder.Driver.HF.Drivers", uint32(0x0202)}, {"Transponder.Driver.HF.ISO_18000_3M3", on}}},
        {45, "trigger of the scan mode is every mode's", 10, 0, {0x00}, {{trigger.scan.c_str(), on}}, {0x80},
         {{trigger.brm.c_str(), on}, {trigger.ntf.c_str(), on}}},

        // Type 44.
        {44, "interfaces 0x14, then WLAN", 1, 12, {0x00},
         {{"HostInterface.Interfaces", byte(0x14)}, {"HostInterface.Enable_WLAN", on}}, {0x1C},
         {{"HostInterface.Enable_LAN", on}, {"HostInterface.Enable_USB", on}, {"HostInterface.Enable_RS232", off},
          {"HostInterface.Enable_RS4xx", off}, {"HostInterface.Enable_Discovery", off},
          {"HostInterface.Interfaces", uint32(0x1C)}}},
        {44, "AFI is bit 10 of every selector", 11, 0, {0x00, 0x00, 0x00}, {{afi.brm.c_str(), on}}, {0x00, 0x04, 0x00},
         {{afi.ntf.c_str(), on}, {selector.brm.c_str(), uint32(0x400)}, {selector.ntf.c_str(), uint32(0x400)},
          {selector.scan.c_str(), uint32(0x400)}}},
        {44, "serial frame over its bit fields", 1, 3, {0x00},
         {{"HostInterface.Serial.Frame", byte(0xF6)}, {"HostInterface.Serial.Parity", byte(1)}}, {0xF5},
         {{"HostInterface.Serial.Databits", on}, {"HostInterface.Serial.Stopbits", off},
          {"HostInterface.Serial.Frame", uint32(0xF5)}}},
        {44, "alarm mode one bit", 11, 10, {0x00}, {{alarm.scan.c_str(), on}}, {0x40},
         {{alarm.brm.c_str(), on}, {alarm.ntf.c_str(), uint32(1)}}},

        // Type 43.
        {43, "alarm mode two bits", 11, 10, {0x00}, {{alarm.brm.c_str(), byte(3)}}, {0xC0},
         {{alarm.ntf.c_str(), byte(3)}, {alarm.scan.c_str(), uint32(3)}}},
        {43, "selector bit 13 is the direction", 11, 0, {0xFF, 0xFF, 0xFF}, {{selector.ntf.c_str(), uint32(0x2000)}},
         {0x00, 0x20, 0x00},
         {{direction.brm.c_str(), on}, {direction.ntf.c_str(), on}, {direction.scan.c_str(), on},
          {uid.scan.c_str(), off}, {order.brm.c_str(), off}, {afi.ntf.c_str(), off}, {prefix.c_str(), off}}},
        {43, "LED controller and counter outputs share page 8", 8, 6, {0, 0, 0, 0, 0, 0},
         {{led14, byte(7)}, {gpc32, byte(9)}}, {7, 0, 0, 0, 9, 0}, {{gpc21, byte(7)}, {led17, byte(0)}}},
        {43, "host-name enable beside the autonegotiation bits", 69, 0, {0x00},
         {{"HostInterface.LAN.Hostname.Enable", on}, {"HostInterface.LAN.Autonegotiation.Disable", on}}, {0x18},
         {{"HostInterface.LAN.Autonegotiation.Duplex", off}}},

        // UHF readers of 14-byte pages.
        {91, "driver word over its bit of weight 16", 3, 0, {0x00, 0x00},
         {{"Transponder.Driver.UHF.Drivers", uint32(0xFFFF)}, {"Transponder.Driver.UHF.EPC_Class1Gen2", off}},
         {0xFF, 0xEF}, {{"Transponder.Driver.UHF.Drivers", uint32(0xFFEF)}}},
        {91, "Morocco channel is the first preferred channel", 3, 12, {0x35},
         {{"AirInterface.Region.UHF.EU.Channel.Morocco.ChannelNo1", byte(0xA)}}, {0xA5},
         {{channel1, byte(0xA)}, {channel2, byte(5)}}},
        {91, "DC power is the whole byte", 3, 5, {0x00}, {{dcPower, byte(0xC8)}}, {0xC8}, {{dcPower, uint32(0xC8)}}},
        {91, "scan-mode data source under the other modes", 11, 4, {0x00, 0x00}, {{first.scan.c_str(), uint32(0x1234)}},
         {0x12, 0x34}, {{first.brm.c_str(), uint32(0x1234)}, {first.ntf.c_str(), uint32(0x1234)}}},
        {351, "DC power is bit 1", 3, 5, {0xF0}, {{dcPower, on}}, {0xF2}, {{dcPower, byte(1)}}},
        {351, "preferred channels 1 and 2 share byte 12", 3, 12, {0x00}, {{channel1, byte(0xC)}, {channel2, byte(3)}},
         {0xC3}, {{channel1, uint32(0xC)}}},
        {607, "DC power is bit 1", 3, 5, {0xFF}, {{dcPower, off}}, {0xFD}, {{dcPower, uint32(0)}}},
        {607, "notification trigger is the buffered-read one", 10, 0, {0x00}, {{trigger.ntf.c_str(), on}}, {0x80},
         {{trigger.brm.c_str(), on}}},
        {607, "first data block under both modes", 11, 4, {0x00, 0x00}, {{first.brm.c_str(), uint32(0xBEEF)}},
         {0xBE, 0xEF}, {{first.ntf.c_str(), uint32(0xBEEF)}}},
        {863, "output 2 settling time is one byte", 2, 13, {0x00}, {{"DigitalIO.Output.No2.SettlingTime", uint32(0xFF)}},
         {0xFF}, {{"DigitalIO.Output.No2.SettlingTime", byte(0xFF)}}},
        {863, "access-mode bank number of two bits", 11, 3, {0xFC},
         {{"OperatingMode.AccessMode.DataSource.BankNo", byte(3)}}, {0xFF},
         {{"OperatingMode.AccessMode.DataSource.BankNo", uint32(3)}}},

        // Type 94: five inputs and its own page-1 and page-3 fields.
        {94, "fifth input's trigger use under all modes", 10, 12, {0x00}, {{input5.scan.c_str(), byte(2)}}, {0x02},
         {{input5.brm.c_str(), byte(2)}, {input5.ntf.c_str(), uint32(2)}}},
        {94, "interfaces over their enable bits", 1, 12, {0x00}, {{"HostInterface.Enable_Discovery", on}}, {0x80},
         {{"HostInterface.Interfaces", byte(0x80)}}},
        {94, "DC power is the whole byte", 3, 5, {0x00}, {{dcPower, byte(0x7E)}}, {0x7E}, {{dcPower, byte(0x7E)}}},
    };
}

// Runs each row through the full path: preset the reader, read the page, change by name, then
// compare image, reader and the values read back.
TEST_F(BvByName, ValueExamplesOfTheMaps)
{
    bool eeprom = false;
    for (const Example& e : examples()) {
        SCOPED_TRACE(std::to_string(e.type) + ": " + e.what);
        // Flipped before use, so the first row runs on the EEPROM and the second on the RAM.
        // Inserting a row moves the ones after it to the other memory.
        eeprom = !eeprom;  // RAM and EEPROM in turn
        useType(e.type);
        // Must come after useType(), which resets the reader's pages, and before readPages(),
        // which carries these bytes into the image.
        readerHolds(eeprom, e.page, e.startByte, e.before);
        // One page is read, so a row's bytes have to stay within its page.
        readPages(eeprom, e.page, e.page);
        // Each change must report 1, and it builds on the image that the previous one left.
        for (const auto& [name, value] : e.changes)
            EXPECT_EQ(1, change(config(), name, value, eeprom)) << name;
        EXPECT_EQ(e.after, imageBytes(eeprom, e.page, e.startByte, e.after.size()));
        EXPECT_EQ(e.after, readerBytes(eeprom, e.page, e.startByte, e.after.size()));
        // A change sends its page at once, so no page may remain marked as modified.
        EXPECT_TRUE(image(eeprom).modifiedPages.empty());
        for (const auto& [name, value] : e.reads)
            expectGet(config(), name, value, eeprom);
    }
}

// A number past the bits of its place is refused and changes nothing, in
// the image and in the reader: the smallest that does not fit, beside the
// largest that does in the examples above.
TEST_F(BvByName, NumbersPastTheirBitsAreRefused)
{
    // One number that is too large for its field, with the bytes that must survive the attempt.
    struct Case {
        uint16_t type;
        const char* what;
        const char* name;
        Value value;
        uint32_t page, startByte;
        Bytes before;
    };
    // Each value is one above the largest that fits: 0x4000 after 0x3FFF, 0x100 after 0xFF and 4
    // after 3. Cut down to its field each would become 0, and the preset 0x05 and 0x12 would show
    // that in the first two cases.
    const Case cases[] = {
        {43, "time past 14 bits", kTime, uint32(0x4000), 8, 1, {0xC0, 0x05}},
        {863, "output 2 settling time past its byte", "DigitalIO.Output.No2.SettlingTime", uint32(0x100), 2, 13, {0x12}},
        {863, "access-mode bank number past two bits", "OperatingMode.AccessMode.DataSource.BankNo", byte(4), 11, 3,
         {0xFC}},
    };
    bool eeprom = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + ": " + c.what);
        eeprom = !eeprom;
        useType(c.type);
        readerHolds(eeprom, c.page, c.startByte, c.before);
        readPages(eeprom, c.page, c.page);
        EXPECT_EQ(-113, change(config(), c.name, c.value, eeprom));
        EXPECT_EQ(c.before, imageBytes(eeprom, c.page, c.startByte, c.before.size()));
        EXPECT_EQ(c.before, readerBytes(eeprom, c.page, c.startByte, c.before.size()));
        // The refusal must also leave no page marked as modified, since a marked page would count
        // as waiting to be written.
        EXPECT_TRUE(image(eeprom).modifiedPages.empty());
    }
}

// Shapes the typed operations refuse: the 14-bit settling time is no 8-bit
// value, the two-bit settling mode and alarm mode no flag, a key no number.
TEST_F(BvByName, RefusedShapes)
{
    struct Case {
        uint16_t type;
        const char* name;
        // The type of the call to attempt, which is the wrong one for the field, not the field's
        // own type.
        Value::Kind kind;
    };
    const Case cases[] = {
        {44, kTime, Value::Byte},
        {43, kTime, Value::Byte},
        {44, kMode, Value::Bool},
        {43, "OperatingMode.ScanMode.EAS.AlarmMode", Value::Bool},
        {94, "HostInterface.WLAN.Security.WPA.Key", Value::Uint32},
        {91, "AirInterface.Antenna.UHF.Miscellaneous.Enable_DCPower", Value::Bool},
        {45, "Transponder.HF.ISO_18000_3M3.SelectionMask.No1.Mask", Value::Uint32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.name);
        useType(c.type);
        ConfigParamInfo info;
        ASSERT_TRUE(config().hasConfigPara(c.name, info));
        // A bit field reports a byte length of 0, so at least one byte is assumed; otherwise the
        // unsigned subtraction would wrap for a field at byte 0. The 63-byte key at page 76, byte
        // 1 gives (1 + 63 - 1) / 30 = 2 and so ends on page 78, while the settling time stays on
        // page 8.
        const uint32_t last = info.pageAddr + (info.startByte + std::max(info.byteLength, 1u) - 1) / pageSize();
        // The pages must be valid first: an unread page gives the same error code, and the test
        // would then pass without reaching the check of the type.
        readPages(false, info.pageAddr, last);
        const auto before = image(false).bytes;
        // Start values that a refused read must leave alone; they are compared after the switch.
        bool b = true;
        uint8_t u8 = 7;
        uint32_t u32 = 7;
        // The C++ type of the argument picks the overload, which is why the zeros are written as
        // uint8_t{0} and uint32_t{0}.
        switch (c.kind) {
            case Value::Bool:
                EXPECT_EQ(kParamError, config().getConfigPara(c.name, b, false));
                EXPECT_EQ(kParamError, config().setConfigPara(c.name, false, false));
                break;
            case Value::Byte:
                EXPECT_EQ(kParamError, config().getConfigPara(c.name, u8, false));
                EXPECT_EQ(kParamError, config().setConfigPara(c.name, uint8_t{0}, false));
                break;
            default:
                EXPECT_EQ(kParamError, config().getConfigPara(c.name, u32, false));
                EXPECT_EQ(kParamError, config().setConfigPara(c.name, uint32_t{0}, false));
        }
        EXPECT_TRUE(b);
        EXPECT_EQ(7, u8);
        EXPECT_EQ(7u, u32);
        // The module keeps the code of the failed call as its last error as well as returning it.
        EXPECT_EQ(kParamError, module_->lastError());
        EXPECT_EQ(before, image(false).bytes);
        EXPECT_TRUE(image(false).modifiedPages.empty());
    }
}

// Byte strings that run on into the next pages: a read or write needs every
// page the field covers valid; a change writes the field on all of them and
// sends each page to the reader.
TEST_F(BvByName, ByteStringsOverSeveralPages)
{
    struct Case {
        uint16_t type;
        const char* name;
        // The last member is the number of pages the field touches, counting the one it starts on.
        uint32_t page, startByte, length, pages;
    };
    // With 14-byte pages, 27 bytes from byte 1 end at offset 27, which is on the second page. With
    // 30-byte pages, 63 bytes from byte 1 end at offset 63, on the third.
    const Case cases[] = {
        {44, "HostInterface.WLAN.Security.WPA.Key", 76, 1, 63, 3},
        {44, "HostInterface.WLAN.Security.WPA2.Key", 79, 1, 63, 3},
        {94, "HostInterface.WLAN.Security.WPA.Key", 76, 1, 63, 3},
        {94, "HostInterface.WLAN.Security.WPA2.Key", 79, 1, 63, 3},
        {45, "HostInterface.LAN.Hostname.Name", 33, 1, 27, 2},
        {45, "Transponder.HF.ISO_18000_3M3.SelectionMask.No1.Mask", 22, 4, 24, 2},
        {351, "Transponder.UHF.EPC_Class1Gen2.SelectionMask.No2.Mask", 24, 4, 24, 2},
        {607, "HostInterface.LAN.Hostname.Name", 33, 1, 27, 2},
        {863, "Transponder.UHF.EPC_Class1Gen2.SelectionMask.No3.Mask", 26, 4, 24, 2},
        {91, "HostInterface.LAN.Hostname.Name", 33, 1, 27, 2},
        {91, "Transponder.UHF.EPC_Class1Gen2.SelectionMask.No1.Mask", 22, 4, 24, 2},
    };
    // Starts as true, so after the first flip the first row runs on the RAM.
    bool eeprom = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.name);
        eeprom = !eeprom;
        useType(c.type);
        ConfigParamInfo info;
        ASSERT_TRUE(config().hasConfigPara(c.name, info));
        EXPECT_EQ(c.page, info.pageAddr);
        EXPECT_EQ(c.startByte, info.startByte);
        EXPECT_EQ(c.length, info.byteLength);
        const uint32_t last = c.page + c.pages - 1;
        // Checks the page count in the table against the page size of the reader type, so that a
        // wrong row is noticed before the steps below rely on it.
        EXPECT_EQ(last, c.page + (c.startByte + c.length - 1) / pageSize()) << "the pages the field covers";

        // Every page but the last read: nothing goes.
        readPages(eeprom, c.page, last - 1);
        const auto imageBefore = image(eeprom).bytes;
        size_t at = mark();
        // Recognisable contents, so that a failed read which cleared or partly filled its output
        // would show.
        Bytes bytes{1};
        std::string text = "keep";
        EXPECT_EQ(kParamError, config().getConfigPara(c.name, bytes, eeprom));
        EXPECT_EQ(kParamError, config().getConfigPara(c.name, text, eeprom));
        EXPECT_EQ(kParamError, config().setConfigPara(c.name, Bytes{1, 2, 3}, eeprom));
        // A change would normally go on to the reader, so this call is the one that the count of
        // page writes below is meant for.
        EXPECT_EQ(kParamError, config().changeConfigPara(c.name, std::string("abc"), eeprom));
        EXPECT_EQ(Bytes{1}, bytes);
        EXPECT_EQ("keep", text);
        EXPECT_EQ(imageBefore, image(eeprom).bytes);
        EXPECT_TRUE(image(eeprom).modifiedPages.empty());
        EXPECT_EQ(0u, pageWritesSince(at));

        // All pages read: the field is the reader's bytes over the pages.
        readPages(eeprom, last, last);
        // Reading the one page still missing is all that changed since the refusals, so success
        // here ties them to that page.
        ASSERT_EQ(0, config().getConfigPara(c.name, bytes, eeprom));
        EXPECT_EQ(readerBytes(eeprom, c.page, c.startByte, c.length), bytes);

        // A text of one character less than the field, changed: every page
        // the field covers goes to the reader.
        std::string value;
        // Steps of 7 through 26 letters make neighbouring characters differ, so a shifted or
        // swapped part shows up; the type changes the starting letter. Type 44 starts at 44 % 26 =
        // 18, giving S, then Z, then G.
        for (uint32_t i = 0; i + 1 < c.length; ++i)
            value.push_back(static_cast<char>('A' + (i * 7 + c.type) % 26));
        at = mark();
        EXPECT_EQ(1, config().changeConfigPara(c.name, value, eeprom));
        // The count is exact: one write for each page covered, with none repeated.
        EXPECT_EQ(c.pages, pageWritesSince(at));
        Bytes expected(value.begin(), value.end());
        // The text is one short of the field, and its closing zero byte fills the last place, so
        // the comparison covers the whole field.
        expected.push_back(0);
        EXPECT_EQ(expected, readerBytes(eeprom, c.page, c.startByte, c.length));
        // Whole pages are compared, not just the field, so the bytes beside it must agree between
        // image and reader too.
        for (uint32_t p = c.page; p <= last; ++p)
            EXPECT_EQ(imageBytes(eeprom, p, 0, pageSize()), readerBytes(eeprom, p, 0, pageSize())) << "page " << p;
        EXPECT_TRUE(image(eeprom).modifiedPages.empty());
        ASSERT_EQ(0, config().getConfigPara(c.name, text, eeprom));
        EXPECT_EQ(value, text);

        // A text as long as the field leaves no room for its zero byte.
        const auto imageAfter = image(eeprom).bytes;
        // One more letter makes the text exactly as long as the field, for example 63 characters
        // for a 63-byte key, and with the zero byte it would need 64.
        EXPECT_EQ(kParamError, config().setConfigPara(c.name, value + "Z", eeprom));
        EXPECT_EQ(imageAfter, image(eeprom).bytes);
    }
}

// The host names of types 44 and 94 lie on pages 90 and 91, beyond the
// memory of either type: found, with their places, but every get, set and
// change fails and neither image changes.
TEST_F(BvByName, HostNamesBeyondTheMemory)
{
    // A name with the place its map states. The lengths also decide which typed calls the loop
    // below tries on it.
    struct Row {
        const char* name;
        uint32_t page, startByte, byteLength, startBit, bitLength;
    };
    const Row rows[] = {
        {"HostInterface.LAN.Hostname.Enable", 90, 0, 0, 0, 1},
        {"HostInterface.LAN.Hostname.Length", 90, 1, 1, 0, 0},
        {"HostInterface.LAN.Hostname.Name", 90, 2, 27, 0, 0},
        {"HostInterface.WLAN.Hostname.Enable", 91, 0, 0, 0, 1},
        {"HostInterface.WLAN.Hostname.Length", 91, 1, 1, 0, 0},
        {"HostInterface.WLAN.Hostname.Name", 91, 2, 27, 0, 0},
    };
    for (uint16_t type : {44, 94}) {
        SCOPED_TRACE(type);
        useType(type);
        // The pages run from 0 to pageCount - 1, which is 86 for type 44 and 87 for type 94, both
        // below page 90.
        const uint32_t lastPage = image(false).pageCount - 1;
        for (bool eeprom : {false, true})
            readPages(eeprom, lastPage - 1, lastPage);
        // Snapshots of both images, taken after the last two pages were read, so real contents at
        // the very end of the memory are there to compare.
        const ConfigMemory ram = image(false), eeprom = image(true);
        const size_t at = mark();
        for (const Row& r : rows) {
            SCOPED_TRACE(r.name);
            ConfigParamInfo info;
            ASSERT_TRUE(config().hasConfigPara(r.name, info));
            EXPECT_EQ(r.page, info.pageAddr);
            EXPECT_EQ(r.startByte, info.startByte);
            EXPECT_EQ(r.byteLength, info.byteLength);
            EXPECT_EQ(r.startBit, info.startBit);
            EXPECT_EQ(r.bitLength, info.bitLength);
            // Each name is tried on the RAM and on the EEPROM, with fresh start values each time.
            for (bool persistent : {false, true}) {
                bool b = true;
                uint8_t u8 = 7;
                uint32_t u32 = 7;
                Bytes bytes{7};
                std::string text = "keep";
                // Picks calls that suit the shape of the field: a flag for one bit, an 8-bit value
                // for one byte, bytes and text for the name. The type of the call therefore fits,
                // and the place is what makes it fail.
                if (r.bitLength == 1) {
                    EXPECT_EQ(kParamError, config().getConfigPara(r.name, b, persistent));
                    EXPECT_EQ(kParamError, config().setConfigPara(r.name, true, persistent));
                    EXPECT_EQ(kParamError, config().changeConfigPara(r.name, true, persistent));
                } else if (r.byteLength == 1) {
                    EXPECT_EQ(kParamError, config().getConfigPara(r.name, u8, persistent));
                    EXPECT_EQ(kParamError, config().setConfigPara(r.name, uint8_t{5}, persistent));
                    EXPECT_EQ(kParamError, config().changeConfigPara(r.name, uint8_t{5}, persistent));
                } else {
                    EXPECT_EQ(kParamError, config().getConfigPara(r.name, bytes, persistent));
                    EXPECT_EQ(kParamError, config().getConfigPara(r.name, text, persistent));
                    EXPECT_EQ(kParamError, config().setConfigPara(r.name, std::string("reader"), persistent));
                    EXPECT_EQ(kParamError, config().changeConfigPara(r.name, Bytes{'r', 0}, persistent));
                }
                // Flags and single bytes are also tried as 32-bit numbers; a flag has byte length
                // 0 and so passes this condition.
                if (r.byteLength <= 1) {
                    EXPECT_EQ(kParamError, config().getConfigPara(r.name, u32, persistent));
                    EXPECT_EQ(kParamError, config().changeConfigPara(r.name, uint32_t{1}, persistent));
                }
                EXPECT_TRUE(b);
                EXPECT_EQ(7, u8);
                EXPECT_EQ(7u, u32);
                EXPECT_EQ(Bytes{7}, bytes);
                EXPECT_EQ("keep", text);
            }
        }
        for (const auto& [now, before] : {std::make_pair(image(false), ram), std::make_pair(image(true), eeprom)}) {
            EXPECT_EQ(before.bytes, now.bytes);
            // The memory must not have grown to make room for the page, and equal counts also let
            // the loop below ask both copies about the same pages.
            EXPECT_EQ(before.pageCount, now.pageCount);
            EXPECT_TRUE(now.modifiedPages.empty());
            for (uint32_t p = 0; p < now.pageCount; ++p)
                EXPECT_EQ(before.isPageValid(p), now.isPageValid(p)) << "page " << p;
        }
        // Counted over all the names and both memories of the type, so one stray write from any of
        // the calls fails it.
        EXPECT_EQ(0u, pageWritesSince(at));
    }
}

// Places as the configuration group reports them, before any page is read.
TEST_F(BvByName, PlacesReportedByName)
{
    // The expected answer of hasConfigPara() for one name of one reader type.
    struct Case {
        uint16_t type;
        const char* name;
        uint32_t page, startByte, byteLength, startBit, bitLength;
    };
    // Whole-byte fields state a byte length and zero for both bit members; bit fields state a byte
    // length of 0 and a bit length. The settling time is thus given as 14 bits with no byte
    // length, although it spreads over two bytes.
    const Case cases[] = {
        {351, "AccessProtection.Lock_CFG63", 0, 11, 0, 3, 1},
        {351, "Transponder.UHF.EPC_Class1Gen2.SelectionMask.No2.Mask", 24, 4, 24, 0, 0},
        {44, kTime, 8, 1, 0, 0, 14},
        {94, "AccessProtection.CryptoMode", 64, 0, 0, 0, 1},
        {43, "HostInterface.LAN.Hostname.Name", 90, 1, 27, 0, 0},
        {45, "OperatingMode.ScanMode.DataSelector.Selector", 11, 0, 3, 0, 0},
        {863, "OperatingMode.AccessMode.Transmission.Destination.IPv4.IPAddress", 49, 7, 4, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.name);
        useType(c.type);
        ConfigParamInfo info;
        // The place comes from the map of the type set by useType(), which is why it can be found
        // while the images are still empty.
        ASSERT_TRUE(config().hasConfigPara(c.name, info));
        EXPECT_EQ(c.page, info.pageAddr);
        EXPECT_EQ(c.startByte, info.startByte);
        EXPECT_EQ(c.byteLength, info.byteLength);
        EXPECT_EQ(c.startBit, info.startBit);
        EXPECT_EQ(c.bitLength, info.bitLength);
    }
}

}  // namespace
