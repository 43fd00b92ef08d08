// Parameters by name on the Bluetooth LE readers (types 398 and 654) and the
// UHF module (type 50), end to end: a reader module connected over TCP to the
// simulated reader as each type, pages read into the EEPROM image, values
// set and got by name and the image bytes they land in.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "GroupConfig.h"
#include "IntRdrBase.h"
#include "KelmConnector.h"
#include "ReaderModule.h"
#include "mapsNilaPexoFixture.h"
#include "mapsReaderRig.h"
#include "simReader.h"

namespace {

using Bytes = std::vector<unsigned char>;
using KELM::Internal::ReaderBase;
using namespace nilapexo;

// Expected for a name that is not in the map, for a name whose pages have not all been read, and
// for number access to the mask that is held as bytes.
constexpr int kParamError = -113;
constexpr bool kEeprom = true;
constexpr uint16_t kNila = 398;
constexpr uint16_t kNila2d = 654;
constexpr uint16_t kPexo = 50;

// Puts known bytes on the simulated reader and lets the host fetch them, so the tests work on an
// image filled over the connection. A test calls connectAs() first, then readPage() or
// readZeroPage(), and only then gets or sets by name. The helpers that look into the image each
// take configLock() themselves. It is a plain std::mutex, so none of them may be called while it
// is already held.
class NilaPexoReader : public mapstest::MapsReaderRig {
protected:
    void connectAs(uint16_t type) {
        MapsReaderRig::connectAs(type, [](sim::ReaderState& s) { s.syncInfoModes(); });
    }
    uint32_t pageSize() {
        std::lock_guard<std::mutex> lock(base().configLock());
        return base().getConfigMemory(kEeprom).pageSize;
    }
    // The reader's EEPROM holds the page's bytes; the host reads the page.
    void readPage(uint32_t page, const Bytes& bytes) {
        // The simulator has to hold the bytes before the host reads; in the other order the image
        // would get the page's former content.
        sim_->updateState([&](sim::ReaderState& s) { s.eeprom.pages[static_cast<uint16_t>(page)] = bytes; });
        // A failed ASSERT_EQ leaves only this helper, which must return void for it; the calling
        // test goes on.
        ASSERT_EQ(0, config().readConfigurationPage(page, kEeprom)) << "page " << page;
    }
    // The temporary from pageSize() has released the lock by the time readPage() runs.
    void readZeroPage(uint32_t page) { readPage(page, Bytes(pageSize(), 0)); }
    uint8_t imageByte(uint32_t page, uint32_t byte) {
        std::lock_guard<std::mutex> lock(base().configLock());
        const auto& m = base().getConfigMemory(kEeprom);
        // The image is one flat run of pages: with 14-byte pages, byte 0 of page 23 is at 23 * 14
        // + 0 = 322. The size is taken from m, as calling pageSize() here would lock the same
        // mutex twice. at() throws for a place beyond the image.
        return m.bytes.at(page * m.pageSize + byte);
    }
    // Returns a copy, so the caller can compare it after the lock is released.
    std::set<uint32_t> modifiedPages() {
        std::lock_guard<std::mutex> lock(base().configLock());
        return base().getConfigMemory(kEeprom).modifiedPages;
    }

};

struct ImageByte {
    // byte counts from the start of the page, not of the image.
    uint32_t page, byte;
    uint8_t value;
};

// Values set by name on zeroed pages, read back by name, and the image bytes
// they make.
struct ValueExample {
    const char* what;
    uint16_t type;
    // Every page that the names in sets and reads lie on, since an unread page makes get fail.
    std::vector<uint32_t> pages;
    // Applied in order, and a name may come twice, as when a later set has to clear bits without
    // touching its neighbour's.
    std::vector<std::pair<const char*, uint32_t>> sets;
    // May use other names than sets does, to show that two names share the same bits.
    std::vector<std::pair<const char*, uint32_t>> reads;
    std::vector<ImageByte> bytes;
};

TEST_F(NilaPexoReader, ValueExamplesOfEachType) {
    const char* const selector = "OperatingMode.ScanMode.DataSelector.Selector";
    const char* const fcc = "AirInterface.Region.UHF.FCC.Channel.";
    // These strings must outlive cases, which keeps only their c_str() pointers.
    const std::string lower = std::string(fcc) + "LowerChannel", upper = std::string(fcc) + "UpperChannel";
    // Each Japan name shares its byte with the plain name. The example sets one of the pair by the
    // plain name and the other by the Japan name, then reads both through the opposite one.
    const std::string japanLower = std::string(fcc) + "Japan.LowerChannel";
    const std::string japanUpper = std::string(fcc) + "Japan.UpperChannel";
    // Bit fields are shifted into place: vibrator state 3 in bits 6-7 gives 3 << 6 = 0xC0, and
    // Code_11 gives 5 | 1 << 3 = 0x0D. After aiming returns to 0, light's 3 << 2 = 0x0C is what
    // remains. Numbers are stored high byte first, so 0x0102 becomes 0x01, 0x02. The selector
    // covers bytes 0-2 of page 11, which puts its bit 16 in byte 0 and its bit 0 in byte 2.
    const ValueExample cases[] = {
        {"398: RF power is byte 40 of page 8", kNila, {8}, {{"AirInterface.RFPower", 0x7F}},
         {{"AirInterface.RFPower", 0x7F}}, {{8, 40, 0x7F}}},
        {"398: vibrator state is bits 6-7 of byte 15 of page 4", kNila, {4},
         {{"DigitalIO.Signaler.Vibrator.ActiveState", 3}}, {{"DigitalIO.Signaler.Vibrator.ActiveState", 3}},
         {{4, 15, 0xC0}, {4, 14, 0x00}}},
        {"654: aiming and light keep each other's bits", kNila2d, {100},
         {{"Barcode.Aiming", 3}, {"Barcode.Light", 3}, {"Barcode.Aiming", 0}},
         {{"Barcode.Aiming", 0}, {"Barcode.Light", 3}}, {{100, 0, 0x0C}}},
        {"654: Code_11 check-digit verification bits 0-2, transmission bit 3", kNila2d, {111},
         {{"Barcode.Type1D.Code_11.CheckDigitVerification", 5}, {"Barcode.Type1D.Code_11.TransmitCheckDigit", 1}},
         {{"Barcode.Type1D.Code_11.CheckDigitVerification", 5}}, {{111, 40, 0x0D}}},
        {"654: the PDF417 lengths are two bytes each", kNila2d, {107},
         {{"Barcode.Type2D.PDF417.MinMessageLength", 0x0102}, {"Barcode.Type2D.PDF417.MaxMessageLength", 0x0304}},
         {{"Barcode.Type2D.PDF417.MinMessageLength", 0x0102}},
         {{107, 10, 0x01}, {107, 11, 0x02}, {107, 12, 0x03}, {107, 13, 0x04}}},
        {"50: UID is bit 16 of the selector", kPexo, {11}, {{"OperatingMode.ScanMode.DataSelector.UID", 1}},
         {{selector, 0x10000}}, {{11, 0, 0x01}}},
        {"50: the bus-address prefix is bit 0 of the selector", kPexo, {11},
         {{"OperatingMode.ScanMode.DataFormat.BusAddressPrefix", 1}}, {{selector, 1}}, {{11, 2, 0x01}}},
        {"50: the EPC Class 1 Gen 2 bit gives drivers 16", kPexo, {36},
         {{"Transponder.Driver.UHF.EPC_Class1Gen2", 1}}, {{"Transponder.Driver.UHF.Drivers", 16}},
         {{36, 1, 0x10}}},
        {"50: a Japan twin reads its partner", kPexo, {36}, {{lower.c_str(), 0x2A}, {japanUpper.c_str(), 0x15}},
         {{japanLower.c_str(), 0x2A}, {upper.c_str(), 0x15}}, {{36, 8, 0x15}, {36, 9, 0x2A}}},
        {"50: a number may end on the last byte of its page", kPexo, {11},
         {{"OperatingMode.ScanMode.DataSource.NoOfBytes", 0x1234}},
         {{"OperatingMode.ScanMode.DataSource.NoOfBytes", 0x1234}}, {{11, 12, 0x12}, {11, 13, 0x34}}},
    };
    for (const ValueExample& c : cases) {
        SCOPED_TRACE(c.what);
        connectAs(c.type);
        // Zeroed anew for each case, so bits set by an earlier case cannot satisfy the byte checks
        // below.
        for (uint32_t p : c.pages) readZeroPage(p);
        // Passes for any result that is not negative, because a successful set can return 1, as
        // the selection mask test expects.
        for (const auto& [name, value] : c.sets) EXPECT_LE(0, config().setConfigPara(name, value, kEeprom)) << name;
        for (const auto& [name, value] : c.reads) {
            // Starts at a value no example expects, so a get that returns 0 without storing
            // anything still fails.
            uint32_t got = 0xDEADBEEF;
            EXPECT_EQ(0, config().getConfigPara(name, got, kEeprom)) << name;
            EXPECT_EQ(value, got) << name;
        }
        for (const ImageByte& b : c.bytes)
            EXPECT_EQ(b.value, imageByte(b.page, b.byte)) << "page " << b.page << " byte " << b.byte;
    }
}

// The 24-byte selection mask runs from byte 4 of page 22 through page 23: it
// is read and written as bytes over both pages, needs both read, and is no
// number.
TEST_F(NilaPexoReader, PexoSelectionMaskRunsOverTwoPages) {
    const char* const mask = "Transponder.UHF.EPC_Class1Gen2.SelectionMask.No1.Mask";
    connectAs(kPexo);
    // 14 bytes is the page size of type 50. The two pages get different patterns, so a byte taken
    // from the wrong page or offset shows up.
    Bytes p22(14), p23(14);
    for (unsigned i = 0; i < 14; ++i) {
        p22[i] = static_cast<unsigned char>(0x10 + i);
        p23[i] = static_cast<unsigned char>(0x20 + i);
    }
    // Only the first of the two pages is read at this point; a partly available mask must give an
    // error, not a short result.
    readPage(22, p22);
    Bytes got;
    EXPECT_EQ(kParamError, config().getConfigPara(mask, got, kEeprom)) << "page 23 not read yet";
    readPage(23, p23);

    ASSERT_EQ(0, config().getConfigPara(mask, got, kEeprom));
    // 10 bytes from page 22 (4 to 13) and all 14 of page 23 make the 24.
    Bytes expected(p22.begin() + 4, p22.end());
    expected.insert(expected.end(), p23.begin(), p23.end());
    EXPECT_EQ(expected, got);

    Bytes written(24);
    for (unsigned i = 0; i < 24; ++i) written[i] = static_cast<unsigned char>(0xC0 + i);
    EXPECT_EQ(1, config().setConfigPara(mask, written, kEeprom));
    // Bytes 0-3 of page 22 lie before the mask and must survive the write.
    for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(p22[i], imageByte(22, i)) << "byte " << i << " of page 22";
    // Mask byte i is at offset 4 + i from the start of page 22: i = 9 gives byte 13 of page 22, i
    // = 10 gives byte 0 of page 23.
    for (unsigned i = 0; i < 24; ++i) EXPECT_EQ(written[i], imageByte(22 + (4 + i) / 14, (4 + i) % 14)) << i;
    EXPECT_EQ((std::set<uint32_t>{22, 23}), modifiedPages());
    // Sent whole: both pages reach the reader.
    ASSERT_EQ(0, config().writeCfgPageOfParam(mask, kEeprom));
    const sim::ReaderState s = sim_->state();
    Bytes sent22 = s.eeprom.page(22), sent23 = s.eeprom.page(23);
    // The page is sent with its untouched first bytes, so the reader keeps them too.
    EXPECT_EQ(Bytes(p22.begin(), p22.begin() + 4), Bytes(sent22.begin(), sent22.begin() + 4));
    Bytes sent(sent22.begin() + 4, sent22.end());
    sent.insert(sent.end(), sent23.begin(), sent23.end());
    EXPECT_EQ(written, sent);

    uint32_t number = 0;
    EXPECT_EQ(kParamError, config().getConfigPara(mask, number, kEeprom));
    EXPECT_EQ(kParamError, config().setConfigPara(mask, uint32_t{1}, kEeprom));
}

// Every name whose place is not given is not in the map: not found, and
// -113 for get and set although its page is valid.
TEST_F(NilaPexoReader, EveryLeftOutNameFails) {
    const struct {
        uint16_t type;
        // Supplies the page of a left-out name, which the map itself cannot give.
        std::vector<PageKeys> keys;
        std::vector<std::string> leftOut;
        const char* neighbour;  // a name with a row on one of those pages
    } cases[] = {
        {kNila2d, {std::begin(kNila2dKeysByPage), std::end(kNila2dKeysByPage)}, kBarcodeLeftOut,
         "Barcode.Type1D.EAN_8.ExpandToEAN_13"},
        {kPexo, {std::begin(kPexoKeysByPage), std::end(kPexoKeysByPage)}, kPexoLeftOut,
         "OperatingMode.ScanMode.DataSource.NoOfBytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        connectAs(c.type);
        std::map<std::string, uint32_t> pageOf;
        for (const PageKeys& p : c.keys)
            for (const char* k : p.keys) pageOf[k] = p.page;
        std::set<uint32_t> pages;
        for (const std::string& name : c.leftOut) {
            // Stops here for an unlisted name; operator[] below would otherwise insert it with
            // page 0.
            ASSERT_EQ(1u, pageOf.count(name)) << name;
            pages.insert(pageOf[name]);
        }
        // With these pages read, -113 can only come from the missing name and not from an unread
        // page; the neighbour's successful get confirms it for its own page.
        for (uint32_t p : pages) readZeroPage(p);
        uint32_t value = 0;
        ASSERT_EQ(0, config().getConfigPara(c.neighbour, value, kEeprom));
        for (const std::string& name : c.leftOut) {
            KELM::ConfigParamInfo info;
            EXPECT_FALSE(config().hasConfigPara(name, info)) << name;
            EXPECT_EQ(kParamError, config().getConfigPara(name, value, kEeprom)) << name;
            bool flag = false;
            EXPECT_EQ(kParamError, config().getConfigPara(name, flag, kEeprom)) << name;
            EXPECT_EQ(kParamError, config().setConfigPara(name, uint32_t{1}, kEeprom)) << name;
        }
        // A rejected set must not mark a page as changed.
        EXPECT_TRUE(modifiedPages().empty());
    }
}

// Setting 654 on a reader of type 398 adds the barcode rows to the 34, and
// setting 398 again leaves exactly the 34.
TEST_F(NilaPexoReader, NilaTo2dAndBackLeavesTheStatedRows) {
    std::map<std::string, std::string> nila;
    for (const NamedId& r : kNilaIds) nila.emplace(r.name, r.accessId);
    connectAs(kNila);
    // Compares whole maps, so an extra row fails just as a missing or different one does.
    EXPECT_EQ(nila, accessIdMap());

    ASSERT_EQ(0, module_->setReaderType(kNila2d));
    const std::map<std::string, std::string> twoD = accessIdMap();
    // The 34 rows shared with type 398 and 96 barcode rows.
    EXPECT_EQ(130u, twoD.size());
    std::map<std::string, std::string> outside;
    for (const auto& row : twoD)
        if (row.first.rfind("Barcode.", 0) != 0) outside.insert(row);
    EXPECT_EQ(nila, outside);
    for (const NamedId& r : kBarcodeTellingIds) {
        const auto it = twoD.find(r.name);
        ASSERT_NE(twoD.end(), it) << r.name;
        EXPECT_EQ(r.accessId, it->second);
    }
    for (const std::string& name : kBarcodeLeftOut) EXPECT_EQ(0u, twoD.count(name)) << name;
    EXPECT_EQ(0u, twoD.count("Barcode.Type2D.Aztec.Enable")) << "a symbology of another reader";

    // Switched on the same module without reconnecting, so barcode rows left behind by 654 would
    // show in the comparison.
    ASSERT_EQ(0, module_->setReaderType(kNila));
    EXPECT_EQ(nila, accessIdMap());
    KELM::ConfigParamInfo info;
    EXPECT_FALSE(config().hasConfigPara("Barcode.Aiming", info));
    EXPECT_FALSE(config().hasConfigPara("airinterface.rfpower", info)) << "names are compared byte by byte";
    ASSERT_TRUE(config().hasConfigPara("AirInterface.RFPower", info));
    EXPECT_EQ(8u, info.pageAddr);
    EXPECT_EQ(40u, info.startByte);
    EXPECT_EQ(1u, info.byteLength);
    // A bit length of 0 marks a field of whole bytes, whose width is byteLength.
    EXPECT_EQ(0u, info.bitLength);
}

}  // namespace
