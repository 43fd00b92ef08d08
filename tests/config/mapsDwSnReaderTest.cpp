// Parameters by name on the H17, ZULA, DW and SNK/SNQ readers, end to end: a
// reader module connected over TCP to the simulated reader, which answers as
// the reader type under test (pages of 14 bytes read and written with
// 0x80/0x81/0x83).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "AccessMapBuilders.h"
#include "GroupConfig.h"
#include "IntRdrBase.h"
#include "KelmConnector.h"
#include "ReaderModule.h"
#include "mapsReaderRig.h"
#include "simReader.h"

namespace {

using Bytes = std::vector<unsigned char>;
using AccessMap = std::map<std::string, std::string>;
using KELM::Internal::ConfigMemory;
using KELM::Internal::ReaderBase;

// The result the tests expect when get, set or change meets a parameter whose pages are not all
// read, or whose page lies past the end of the memory.
constexpr int kParamError = -113;
// Page and byte become one offset with this size: page 8 byte 1 is 8 * 14 + 1 = 113 in the image.
constexpr uint32_t kPageSize = 14;

// Fixture that keeps two sides apart: the pages held by the simulated reader (readerHolds,
// readerBytes) and the module's RAM and EEPROM images of them (imageBytes). readPages carries
// bytes from the reader into an image, and the module's write calls carry them back. A test
// therefore fills the reader first, reads the pages, and only then works by name.
class DwSnByName : public mapstest::MapsReaderRig {
protected:
    void connect(uint16_t type) {
        connectAs(type, [](sim::ReaderState& s) { s.eeprom.defaultXor = 0x5A; });
    }

    // The reader holds the bytes from a place on, running on through the
    // following pages; the rest of those pages is zero.
    void readerHolds(bool eeprom, uint32_t page, uint32_t startByte, const Bytes& bytes) {
        sim_->updateState([&](sim::ReaderState& s) {
            sim::PageMemory& m = eeprom ? s.eeprom : s.ram;
            // Rounds up to whole pages: 63 bytes from byte 1 end at 64, and (64 + 13) / 14 gives 5
            // pages. An exact fit stays exact: 27 bytes from byte 1 make 28, which is 2 pages.
            Bytes all((startByte + bytes.size() + kPageSize - 1) / kPageSize * kPageSize, 0);
            std::copy(bytes.begin(), bytes.end(), all.begin() + startByte);
            // Whole pages are replaced, and only in the simulator. The module's image keeps its
            // earlier bytes until readPages fetches the new ones.
            for (size_t p = 0; p * kPageSize < all.size(); ++p)
                m.pages[static_cast<uint16_t>(page + p)] =
                    Bytes(all.begin() + p * kPageSize, all.begin() + (p + 1) * kPageSize);
        });
    }
    void readPages(bool eeprom, uint32_t first, uint32_t last) {
        // Both ends are included. A failed assertion leaves this helper, not the test that called
        // it.
        for (uint32_t p = first; p <= last; ++p) ASSERT_EQ(0, base().readConfigurationPage(p, eeprom)) << "page " << p;
    }
    Bytes imageBytes(bool eeprom, uint32_t page, uint32_t startByte, size_t n) {
        const ConfigMemory m = image(eeprom);
        // The offset is not checked against the image, so the caller must name a range inside its
        // memory. The bytes are copied out before the local image goes away.
        const auto first = m.bytes.begin() + page * kPageSize + startByte;
        return Bytes(first, first + static_cast<std::ptrdiff_t>(n));
    }
    Bytes readerBytes(bool eeprom, uint32_t page, uint32_t startByte, size_t n) {
        const sim::ReaderState s = sim_->state();
        const sim::PageMemory& m = eeprom ? s.eeprom : s.ram;
        Bytes all;
        // Joins pages until the wanted range is covered, so a range may run over page ends. With
        // start 1 and 27 bytes it stops after two pages, at 28 bytes.
        for (uint32_t p = page; all.size() < startByte + n; ++p) {
            const Bytes b = m.page(static_cast<uint16_t>(p));
            all.insert(all.end(), b.begin(), b.end());
        }
        return Bytes(all.begin() + startByte, all.begin() + static_cast<std::ptrdiff_t>(startByte + n));
    }
    // A position in the simulator's command log. Taken before an action, it is the mark from which
    // pagesWrittenSince looks for writes.
    size_t commandCount() const { return sim_->commands().size(); }
    // The pages written (0x81) since a mark.
    std::vector<uint32_t> pagesWrittenSince(size_t first) const {
        std::vector<uint32_t> out;
        const std::vector<sim::Request> all = sim_->commands();
        // Keeps log order and repeats, so comparing with an exact list also proves that no page
        // was written twice. The low six bits of the second byte give the page, which covers pages
        // 0 to 63, the largest memory tested here.
        for (size_t i = first; i < all.size(); ++i)
            if (all[i].payload.size() > 1 && all[i].payload[0] == 0x81) out.push_back(all[i].payload[1] & 0x3Fu);
        return out;
    }
    uint32_t getNumber(const std::string& name, bool eeprom = false) {
        // A start value that no example expects, so a get that fails without storing a number
        // cannot pass as a correct reading.
        uint32_t v = 0xDEADBEEF;
        EXPECT_EQ(0, config().getConfigPara(name, v, eeprom)) << name;
        return v;
    }

};

// Each type sizes its images as its model's memory and builds its model's map.
TEST_F(DwSnByName, EachTypeHasItsMemoryAndItsMap) {
    using namespace KELM::Internal;
    struct Case {
        uint16_t type;
        uint32_t pages;
        void (*build)(AccessMap&);
    };
    // Types 31 and 33 share one map but differ in memory, 16 pages against 8. Rows on page 8 and
    // above therefore exist by name for type 33 without memory behind them.
    const Case cases[] = {
        {31, 16, BuildAccessIdMap_H17},       {33, 8, BuildAccessIdMap_H17},     {100, 64, BuildAccessIdMap_ZULA27},
        {101, 64, BuildAccessIdMap_ZULAT4400}, {76, 64, BuildAccessIdMap_DW620},  {78, 64, BuildAccessIdMap_DW620},
        {77, 64, BuildAccessIdMap_DW640},     {54, 64, BuildAccessIdMap_DWT640}, {63, 64, BuildAccessIdMap_SNK530},
        {64, 64, BuildAccessIdMap_SNK880},    {62, 64, BuildAccessIdMap_SNQ530},
    };
    // One connection serves all the cases; setReaderType alone must replace both the images and
    // the map of the type before.
    connect(100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_EQ(0, module_->setReaderType(c.type));
        for (bool eeprom : {false, true}) {
            EXPECT_EQ(c.pages, image(eeprom).pageCount);
            EXPECT_EQ(kPageSize, image(eeprom).pageSize);
        }
        AccessMap expected;
        c.build(expected);
        // Without this check, two empty maps would compare as equal.
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(expected, accessIdMap());
    }
}

// ---------------------------------------------------------------- value examples

struct NameValue {
    std::string name;
    uint32_t value;
};

// The reader holds bytes at a place; the names read their values; the names
// set change the place's bytes to those after, and the names then read theirs.
struct Example {
    // All bytes of an example must lie on the one page given, since only that page is read and
    // expected to be written. The set list must not be empty, because its first name selects the
    // page to write. The size of the after bytes decides how many bytes are compared.
    uint16_t type;
    const char* what;
    uint32_t page, startByte;
    Bytes before;
    std::vector<NameValue> readBefore;
    std::vector<NameValue> set;
    Bytes after;
    std::vector<NameValue> readAfter;
};

const std::string kSm = "OperatingMode.ScanMode.";
const std::string kNm = "OperatingMode.NotificationMode.";
const std::string kLed = "DigitalIO.Signaler.LED.";
const std::string kHf = "Transponder.Driver.HF.";
const std::string kRead = "Transponder.HF.ISO_15693.Miscellaneous.ReadOption.";
const std::string kEu = "AirInterface.Region.UHF.EU.Channel.";
// Built from kEu, which must stay defined above it: strings at namespace scope in one source file
// are initialised in the order of their definitions.
const std::string kPreferred = kEu + "EN302208_4_ChannelPlan.PreferredChannels.";

std::vector<Example> examples() {
    const std::string header = (kSm + "DataFormat.NoOfUserHeaderChars");
    const std::string end = (kSm + "DataFormat.NoOfUserEndChars");
    const std::string blockSize = (kRead + "BlockSize");
    const std::string selection = (kRead + "BlockSizeSelection");
    const std::string readMode = (kRead + "ReadMode");
    const std::string morocco = (kEu + "Morocco.ChannelNo1");
    const std::string channel1 = (kPreferred + "ChannelNo1");
    const std::string channel2 = (kPreferred + "ChannelNo2");
    const std::string drivers = (kHf + "Drivers");
    // Expected readings once the notification mode's selector is set to 0x200601. The scan mode
    // names must follow although they are never set, because both modes use the same three bytes.
    std::vector<NameValue> dw640Flags = {
        {(kSm + "DataSelector.Time"), 1},     {(kNm + "DataSelector.Time"), 1},
        {(kNm + "DataSelector.MacAddress"), 1}, {(kNm + "DataSelector.AFI"), 1},
        {(kSm + "DataFormat.BusAddressPrefix"), 1}, {(kSm + "DataSelector.Selector"), 0x200601},
    };
    // Adds eight flags expected to be 0, four for each mode, so that a flag reading a wrong bit of
    // the selector shows up.
    for (const std::string& mode : {kSm, kNm})
        for (const char* flag : {"DataSelector.UID", "DataSelector.Data", "DataSource.ByteOrderOfData",
                                 "DataSelector.Mode.ReadCompleteBank"})
            dw640Flags.push_back({(mode + flag), 0});
    return {
        {31, "H17 header count beside the end count", 7, 13, {0x05}, {{end, 5}}, {{header, 3}}, {0x35}, {{end, 5}}},
        {33, "H17 as type 33", 7, 13, {0x05}, {{end, 5}}, {{header, 3}}, {0x35}, {{end, 5}}},
        {76, "DW620 blue and red LED share their bits", 2, 7, {0x00}, {},
         {{kLed + "Blue.ActiveState", 2}}, {0x08},
         {{kLed + "Red.ActiveState", 2}, {kLed + "Green.ActiveState", 0},
          {"DigitalIO.Signaler.Buzzer.ActiveState", 0}}},
        {78, "DW620 as type 78", 2, 7, {0x00}, {}, {{kLed + "Red.ActiveState", 2}}, {0x08},
         {{kLed + "Blue.ActiveState", 2}}},
        {100, "ZULA27 driver word over its bits", 3, 0, {0x01, 0x10},
         {{drivers, 272}, {(kHf + "Jewel"), 1}, {(kHf + "ISO_14443_TypeA"), 1}, {(kHf + "SR176"), 0},
          {(kHf + "SRIxx"), 0}, {(kHf + "Keyboard"), 0}, {(kHf + "ISO_15693"), 0},
          {(kHf + "ISO_14443_TypeB"), 0}},
         {{(kHf + "Jewel"), 0}}, {0x00, 0x10}, {{drivers, 16}}},
        {101, "ZULAT4400 Morocco channel is the first preferred channel", 3, 12, {0x03}, {{channel2, 3}},
         {{morocco, 5}}, {0x53}, {{channel1, 5}, {channel2, 3}}},
        {101, "ZULAT4400 preferred channels 7 and 3", 3, 12, {0x00}, {}, {{channel1, 7}, {channel2, 3}}, {115},
         {{morocco, 7}}},
        {63, "SNK530 block size over selection and read mode", 4, 13, {0x00}, {},
         {{selection, 1}}, {32}, {{blockSize, 32}}},
        {63, "SNK530 read mode 3 as well", 4, 13, {32}, {}, {{readMode, 3}}, {224}, {{blockSize, 224}}},
        {63, "SNK530 block size 96", 4, 13, {0x00}, {}, {{blockSize, 96}}, {96}, {{selection, 1}, {readMode, 1}}},
        {63, "SNK530 block size 31", 4, 13, {0xFF}, {}, {{blockSize, 31}}, {31}, {{selection, 0}, {readMode, 0}}},
        {77, "DW640 selector of the notification mode", 11, 0, {0x00, 0x00, 0x00}, {},
         {{(kNm + "DataSelector.Selector"), 0x200601}}, {0x20, 0x06, 0x01}, dw640Flags},
        {62, "SNQ530 RSSI bit of the selector", 11, 0, {0x00, 0x00, 0x00}, {},
         {{(kSm + "DataSelector.RSSI"), 1}}, {0x00, 0x10, 0x00},
         {{(kSm + "DataSelector.Selector"), 4096}, {(kSm + "DataSelector.UID"), 0}, {(kSm + "DataSelector.Data"), 0},
          {(kSm + "DataSource.ByteOrderOfData"), 0}, {(kSm + "DataFormat.BusAddressPrefix"), 0}}},
    };
}

TEST_F(DwSnByName, ValueExamplesOfEachType) {
    uint16_t type = 0;
    for (const Example& e : examples()) {
        SCOPED_TRACE(e.what);
        // Connects only when the type changes, so examples of one type stand together in the list.
        // No example has type 0, so the first one connects.
        if (e.type != type) connect(type = e.type);
        for (bool eeprom : {false, true}) {
            SCOPED_TRACE(eeprom ? "EEPROM" : "RAM");
            // The page is filled and read again for each example and memory, so nothing from an
            // earlier example remains in the bytes under test.
            readerHolds(eeprom, e.page, e.startByte, e.before);
            readPages(eeprom, e.page, e.page);
            for (const NameValue& nv : e.readBefore) EXPECT_EQ(nv.value, getNumber(nv.name, eeprom)) << nv.name;
            // The result 1 means success and is not a count of pages; a change over several pages
            // returns 1 as well.
            for (const NameValue& nv : e.set) EXPECT_EQ(1, config().setConfigPara(nv.name, nv.value, eeprom)) << nv.name;
            // The set has changed the image; the reader's own bytes are compared only after the
            // page write below.
            EXPECT_EQ(e.after, imageBytes(eeprom, e.page, e.startByte, e.after.size()));
            for (const NameValue& nv : e.readAfter) EXPECT_EQ(nv.value, getNumber(nv.name, eeprom)) << nv.name;
            const size_t mark = commandCount();
            ASSERT_EQ(0, config().writeCfgPageOfParam(e.set.front().name, eeprom));
            EXPECT_EQ(std::vector<uint32_t>{e.page}, pagesWrittenSince(mark));
            EXPECT_EQ(e.after, readerBytes(eeprom, e.page, e.startByte, e.after.size()));
        }
    }
}

// ---------------------------------------------------------------- byte strings over pages

struct ByteString {
    uint16_t type;
    const char* name;
    uint32_t page, startByte, length;
};

// A byte string over pages is read and written only with every page of it
// valid, and a change reaches the reader on every page.
TEST_F(DwSnByName, ByteStringsOverPagesNeedEveryPage) {
    // Start bytes and lengths are chosen so that each string crosses at least one page end. The
    // longest, 63 bytes from page 35 byte 1, covers five pages.
    const ByteString cases[] = {
        {31, "Transponder.HF.ICodeUID_ICodeEPC.SelectionMask.Mask", 8, 1, 19},
        {76, "Transponder.HF.ICodeUID_ICodeEPC.SelectionMask.Mask", 8, 1, 19},
        {101, "HostInterface.LAN.Hostname.Name", 33, 1, 27},
        {101, "Transponder.UHF.EPC_Class1Gen2.SelectionMask.No1.Mask", 22, 4, 24},
        {77, "HostInterface.LAN.Hostname.Name", 33, 1, 27},
        {77, "Transponder.HF.ISO_18000_3M3.SelectionMask.No1.Mask", 22, 4, 24},
        {54, "HostInterface.LAN.Hostname.Name", 33, 1, 27},
        {54, "Transponder.UHF.EPC_Class1Gen2.SelectionMask.No1.Mask", 22, 4, 24},
        {64, "HostInterface.WLAN.Security.WPA2.Key", 35, 1, 63},
        {64, "HostInterface.WLAN.Hostname.Name", 33, 1, 27},
        {64, "HostInterface.WLAN.Security.ServiceSetIdentifier.SSID", 44, 2, 26},
        {64, "Transponder.HF.ISO_18000_3M3.SelectionMask.No1.Mask", 22, 4, 24},
        {62, "Transponder.UHF.EPC_Class1Gen2.SelectionMask.No1.Mask", 22, 4, 24},
    };
    for (const ByteString& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.name);
        connect(c.type);
        // The page of the last byte. The - 1 matters when the string ends with its page: 27 bytes
        // from byte 1 on page 33 give 27 / 14 = 1, so page 34, where 28 / 14 would name page 35.
        const uint32_t last = c.page + (c.startByte + c.length - 1) / kPageSize;
        ASSERT_GT(last, c.page);
        Bytes held(c.length);
        // Each byte differs from its neighbours, so a shifted or badly joined string shows. With
        // at most 63 bytes the values stay within 0x41 to 0x7F, apart from those of the later
        // change, which start at 0x80.
        for (size_t i = 0; i < held.size(); ++i) held[i] = static_cast<unsigned char>(0x41 + i);
        readerHolds(false, c.page, c.startByte, held);

        // Every page but the last read: no get, set or change.
        readPages(false, c.page, last - 1);
        const ConfigMemory before = image(false);
        // A marker value: a refused get must leave the caller's bytes as they were.
        Bytes got{7};
        EXPECT_EQ(kParamError, config().getConfigPara(c.name, got, false));
        EXPECT_EQ(Bytes{7}, got);
        size_t mark = commandCount();
        EXPECT_EQ(kParamError, config().setConfigPara(c.name, Bytes{1, 2, 3}, false));
        EXPECT_EQ(kParamError, config().changeConfigPara(c.name, Bytes{1, 2, 3}, false));
        EXPECT_TRUE(pagesWrittenSince(mark).empty());
        EXPECT_EQ(before.bytes, image(false).bytes);
        EXPECT_TRUE(image(false).modifiedPages.empty());

        // All pages read: the whole string, then a change of it on every page.
        readPages(false, last, last);
        ASSERT_EQ(0, config().getConfigPara(c.name, got, false));
        EXPECT_EQ(held, got);
        // Three bytes short of the field, to show that the rest is filled with zeros instead of
        // keeping the old bytes. Of a 19-byte field, 16 bytes are new and 3 become 0. In each case
        // the new bytes still reach the last page.
        Bytes shorter(c.length - 3);
        for (size_t i = 0; i < shorter.size(); ++i) shorter[i] = static_cast<unsigned char>(0x80 + i);
        mark = commandCount();
        // Unlike setConfigPara, a change writes to the reader itself, so no page write call
        // follows and no page may be left marked as modified.
        EXPECT_EQ(1, config().changeConfigPara(c.name, shorter, false));
        std::vector<uint32_t> every;
        for (uint32_t p = c.page; p <= last; ++p) every.push_back(p);
        EXPECT_EQ(every, pagesWrittenSince(mark));
        Bytes expected = shorter;
        expected.resize(c.length, 0);
        EXPECT_EQ(expected, readerBytes(false, c.page, c.startByte, c.length));
        EXPECT_EQ(expected, imageBytes(false, c.page, c.startByte, c.length));
        EXPECT_TRUE(image(false).modifiedPages.empty());
    }
}

// ---------------------------------------------------------------- beyond the memory

// Type 33 has 8 pages: the mask length and mask on page 8 are found, but
// every get, set and change by them fails and leaves both images as they were.
TEST_F(DwSnByName, Type33RowsBeyondTheMemoryAreFoundButRefused) {
    connect(33);
    // Reads all eight pages of both memories first, so the refusals below cannot come from a page
    // that was merely not read.
    for (bool eeprom : {false, true}) readPages(eeprom, 0, 7);
    const ConfigMemory ram = image(false), eeprom = image(true);
    struct Row {
        const char* name;
        uint32_t startByte;
        bool isNumber;
    };
    // One row holds a number and the other bytes, so both forms of get, set and change are tried.
    for (const Row& r : {Row{"Transponder.HF.ICodeUID_ICodeEPC.SelectionMask.MaskLength", 0, true},
                         Row{"Transponder.HF.ICodeUID_ICodeEPC.SelectionMask.Mask", 1, false}}) {
        const char* const name = r.name;
        SCOPED_TRACE(name);
        KELM::ConfigParamInfo info;
        ASSERT_TRUE(config().hasConfigPara(name, info));
        // Pages count from 0, so page 8 is the first one past the memory of type 33. The row is
        // still found because finding a name needs only the map.
        EXPECT_EQ(8u, info.pageAddr);
        EXPECT_EQ(r.startByte, info.startByte);
        for (bool persistent : {false, true}) {
            const size_t mark = commandCount();
            uint32_t number = 7;
            Bytes bytes{7};
            if (r.isNumber) {
                EXPECT_EQ(kParamError, config().getConfigPara(name, number, persistent));
                EXPECT_EQ(7u, number);
                // The braces fix the argument's type as uint32_t, which selects the number form of
                // the call over the one for bytes.
                EXPECT_EQ(kParamError, config().setConfigPara(name, uint32_t{3}, persistent));
                EXPECT_EQ(kParamError, config().changeConfigPara(name, uint32_t{3}, persistent));
            } else {
                EXPECT_EQ(kParamError, config().getConfigPara(name, bytes, persistent));
                EXPECT_EQ(Bytes{7}, bytes);
                EXPECT_EQ(kParamError, config().setConfigPara(name, Bytes{1, 2}, persistent));
                EXPECT_EQ(kParamError, config().changeConfigPara(name, Bytes{1, 2}, persistent));
            }
            EXPECT_EQ(kParamError, module_->lastError());
            EXPECT_TRUE(pagesWrittenSince(mark).empty());
        }
    }
    // Compared after all the calls, so a refused set that had still altered either image would
    // show here, and one that had only marked a page would show in the checks below.
    EXPECT_EQ(ram.bytes, image(false).bytes);
    EXPECT_EQ(eeprom.bytes, image(true).bytes);
    EXPECT_TRUE(image(false).modifiedPages.empty());
    EXPECT_TRUE(image(true).modifiedPages.empty());
}

}  // namespace
