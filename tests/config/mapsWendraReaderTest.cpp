// Parameters by name on the wearable readers (types 140, 396 and 652), end to
// end against the simulated reader over TCP: values through the access-ID
// maps in the EEPROM image (144 pages of 62 bytes), names the maps leave out,
// the RAM image without pages, and the map rebuilt when the type changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "GroupConfig.h"
#include "IntCfgPos.h"
#include "IntRdrBase.h"
#include "KelmConnector.h"
#include "ReaderModule.h"
#include "mapsWendraLeftOut.h"
#include "mapsReaderRig.h"
#include "simReader.h"

namespace {

using Bytes = std::vector<unsigned char>;
using AccessMap = std::map<std::string, std::string>;
using KELM::Internal::ConfigPosition;
using KELM::Internal::ReaderBase;

constexpr int kParamError = -113;
constexpr int kNoRam = -114;
constexpr uint32_t kPageSize = 62;

const char* const kSelector = "OperatingMode.AutoReadModes.DataSelector.Selector";
const char* const kIdd = "OperatingMode.AutoReadModes.DataSelector.IDD";
const char* const kReaderIdFlag = "OperatingMode.AutoReadModes.DataSelector.ReaderID";
const char* const kInputEvents = "OperatingMode.AutoReadModes.DataSelector.InputEvents";

struct TypeCase {
    uint16_t type;
    const char* model;
    std::size_t rows;
    std::vector<std::string> leftOut;
};

const std::vector<TypeCase>& types()
{
    static const std::vector<TypeCase> all = {
        {140, "WENDRA_COMP", 185, wendra::compLeftOut()},
        {396, "WENDRA_COMP_XT", 95, wendra::xtLeftOut()},
        {652, "WENDRA_COMP_SR", 138, wendra::srLeftOut()},
    };
    return all;
}

class WendraByName : public mapstest::MapsReaderRig {
protected:
    // A fresh simulated reader of the type, its EEPROM zero on the pages
    // given, and a reader module connected to it.
    void connect(uint16_t type, std::initializer_list<uint16_t> zeroPages = {})
    {
        connectAs(type, [&](sim::ReaderState& s) {
            for (uint16_t p : zeroPages)
                s.eeprom.pages[p] = Bytes(kPageSize, 0);
        });
    }
    Bytes imageBytes(uint32_t page, uint32_t startByte, std::size_t n)
    {
        std::lock_guard<std::mutex> lock(base().configLock());
        const auto first = base().getConfigMemory(true).bytes.begin() + page * kPageSize + startByte;
        return Bytes(first, first + static_cast<std::ptrdiff_t>(n));
    }

    // Gets the parameter by the overload that fits its access id: bool for
    // one bit, a number for more bits or up to four bytes, bytes beyond.
    int getFitting(const std::string& name, const std::string& accessId, bool eeprom)
    {
        ConfigPosition p;
        EXPECT_TRUE(p.fromPhysicalString(accessId)) << name;
        if (p.bitLength == 1) {
            bool v = false;
            return config().getConfigPara(name, v, eeprom);
        }
        if (p.bitLength > 1 || p.byteLength <= 4) {
            uint32_t v = 0;
            return config().getConfigPara(name, v, eeprom);
        }
        Bytes v;
        return config().getConfigPara(name, v, eeprom);
    }

};

uint32_t selectorOf(KELM::Config& c)
{
    uint32_t v = 0xFFFFFFFF;
    EXPECT_EQ(0, c.getConfigPara(kSelector, v, true));
    return v;
}

// The selector is the big-endian number of page 20 bytes 0-3 and its flags
// are bits of it: IDD bit 2, InputEvents bit 12, ReaderID bit 27. A write
// through either side is read through the other, and 0 clears the flags.
TEST_F(WendraByName, SelectorAndItsFlagsAreTheSameBits)
{
    for (const TypeCase& t : types()) {
        SCOPED_TRACE(t.model);
        connect(t.type, {20});
        ASSERT_EQ(0, config().readConfigurationPage(20, true));
        ASSERT_EQ(0u, selectorOf(config()));

        EXPECT_EQ(1, config().setConfigPara(kIdd, true, true));
        EXPECT_EQ(4u, selectorOf(config()));
        EXPECT_EQ(1, config().setConfigPara(kReaderIdFlag, true, true));
        EXPECT_EQ(134217732u, selectorOf(config()));
        EXPECT_EQ((Bytes{0x08, 0x00, 0x00, 0x04}), imageBytes(20, 0, 4));

        EXPECT_EQ(1, config().setConfigPara(kSelector, uint32_t{0}, true));
        for (const char* flag : {kIdd, kReaderIdFlag, kInputEvents}) {
            bool v = true;
            EXPECT_EQ(0, config().getConfigPara(flag, v, true)) << flag;
            EXPECT_FALSE(v) << flag;
        }
        EXPECT_EQ(1, config().setConfigPara(kSelector, uint32_t{1u << 12}, true));
        bool inputEvents = false;
        EXPECT_EQ(0, config().getConfigPara(kInputEvents, inputEvents, true));
        EXPECT_TRUE(inputEvents);
    }
}

// Fields that share a byte keep each other's bits: the aiming and light
// fields of page 100 byte 0, and the master and pairing mode bits of page 33
// byte 23.
TEST_F(WendraByName, FieldsSharingAByteKeepEachOthersBits)
{
    struct Case {
        uint16_t type;
        const char* first;
        const char* second;
        bool flags;  // one-bit fields, set to true; else two-bit fields, set to 3
        uint32_t page, byte;
        uint8_t firstOnly, both;  // the byte after writing the first, then the second
    };
    const Case cases[] = {
        {140, "Barcode.Aiming", "Barcode.Light", false, 100, 0, 0x03, 0x0F},
        {652, "Barcode.Light", "Barcode.Aiming", false, 100, 0, 0x0C, 0x0F},
        {396, "HostInterface.Bluetooth.Classic.MasterMode", "HostInterface.Bluetooth.Classic.PairingMode", true, 33,
         23, 0x01, 0x03},
        {652, "HostInterface.Bluetooth.Classic.PairingMode", "HostInterface.Bluetooth.Classic.MasterMode", true, 33,
         23, 0x02, 0x03},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        connect(c.type, {static_cast<uint16_t>(c.page)});
        ASSERT_EQ(0, config().readConfigurationPage(c.page, true));
        const bool bit = c.flags;
        if (bit) {
            EXPECT_EQ(1, config().setConfigPara(c.first, true, true));
        } else {
            EXPECT_EQ(1, config().setConfigPara(c.first, uint8_t{3}, true));
        }
        EXPECT_EQ(Bytes{c.firstOnly}, imageBytes(c.page, c.byte, 1));
        if (bit) {
            EXPECT_EQ(1, config().setConfigPara(c.second, true, true));
        } else {
            EXPECT_EQ(1, config().setConfigPara(c.second, uint8_t{3}, true));
        }
        EXPECT_EQ(Bytes{c.both}, imageBytes(c.page, c.byte, 1));
        uint32_t first = 0;
        EXPECT_EQ(0, config().getConfigPara(c.first, first, true));
        EXPECT_EQ(bit ? 1u : 3u, first);
    }
}

// Every name of the map reads from the EEPROM image once its pages are read,
// and none from the RAM image, which has no pages: reading its pages fails
// with -114 and leaves every name at -113. The names left out of the map fail
// with -113 in the EEPROM image too, though the pages they would lie on are
// valid.
TEST_F(WendraByName, ImagesAndLeftOutNames)
{
    for (const TypeCase& t : types()) {
        SCOPED_TRACE(t.model);
        connect(t.type);
        const AccessMap map = accessIdMap();
        ASSERT_EQ(t.rows, map.size());

        EXPECT_EQ(kNoRam, config().readConfigurationPage(0, false));
        EXPECT_EQ(kNoRam, base().getLastResult());
        EXPECT_EQ(kNoRam, config().readCompleteConfiguration(false));
        EXPECT_EQ(0, config().readCompleteConfiguration(true));

        for (const auto& [name, id] : map) {
            EXPECT_EQ(0, getFitting(name, id, true)) << name;
            EXPECT_EQ(kParamError, getFitting(name, id, false)) << name;
            EXPECT_EQ(kParamError, base().getLastResult()) << name;
        }
        for (const std::string& name : t.leftOut) {
            SCOPED_TRACE(name);
            bool flag = false;
            uint32_t number = 0;
            EXPECT_EQ(kParamError, config().getConfigPara(name, flag, true));
            EXPECT_EQ(kParamError, config().getConfigPara(name, number, true));
            EXPECT_EQ(kParamError, config().setConfigPara(name, true, true));
            EXPECT_EQ(kParamError, base().getLastResult());
        }
    }
}

// 140 -> 652 -> 140: the map holds exactly the rows of each type in turn;
// 652's rows are 140's, less the keys of the WLAN, UHF air interface,
// transponder identifiers and data sources.
TEST_F(WendraByName, SwitchingBetween140And652LeavesEachTypesRows)
{
    ConfigPosition comp, sr;
    ASSERT_TRUE(comp.setReaderType(140));
    ASSERT_TRUE(sr.setReaderType(652));
    ASSERT_EQ(185u, comp.accessIdMap.size());
    ASSERT_EQ(138u, sr.accessIdMap.size());

    connect(140, {8, 20, 43});
    ASSERT_EQ(comp.accessIdMap, accessIdMap());
    for (uint32_t page : {8u, 20u, 43u})
        ASSERT_EQ(0, config().readConfigurationPage(page, true));
    uint32_t v = 0;
    EXPECT_EQ(0, config().getConfigPara("HostInterface.WLAN.IPv4.IPAddress", v, true));
    EXPECT_EQ(0, config().getConfigPara("AirInterface.ScanTime", v, true));

    ASSERT_EQ(0, module_->setReaderType(652));
    const AccessMap asSr = accessIdMap();
    EXPECT_EQ(sr.accessIdMap, asSr);
    for (const auto& [name, id] : asSr) {
        const auto it = comp.accessIdMap.find(name);
        ASSERT_NE(comp.accessIdMap.end(), it) << name;
        EXPECT_EQ(it->second, id) << name;
    }
    for (const auto& row : comp.accessIdMap) {
        if (asSr.count(row.first))
            continue;
        const std::string& k = row.first;
        const bool lacked = k.rfind("AirInterface.", 0) == 0 || k.rfind("HostInterface.WLAN.", 0) == 0 ||
                            k.rfind("Transponder.", 0) == 0 ||
                            k.rfind("OperatingMode.AutoReadModes.DataSource.", 0) == 0 ||
                            k.rfind("OperatingMode.ScanMode.DataSource.", 0) == 0 ||
                            k == "OperatingMode.AutoReadModes.DataSelector.DataEpcMem" ||
                            k == "OperatingMode.AutoReadModes.DataSelector.DataTidMem" ||
                            k == "OperatingMode.AutoReadModes.DataSelector.DataUserMem" ||
                            k == "OperatingMode.AutoReadModes.Filter.TransponderValidTime" ||
                            k == "OperatingMode.ScanMode.Mode" || k == "PowerManagement.RfOffTime";
        EXPECT_TRUE(lacked) << k << " is gone for 652";
    }
    // The image was sized anew (and cleared), so the pages must be read again;
    // a name of 140 only stays unknown even then.
    for (uint32_t page : {8u, 20u, 43u})
        ASSERT_EQ(0, config().readConfigurationPage(page, true));
    EXPECT_EQ(kParamError, config().getConfigPara("HostInterface.WLAN.IPv4.IPAddress", v, true));
    EXPECT_EQ(kParamError, config().getConfigPara("AirInterface.ScanTime", v, true));
    EXPECT_EQ(0, config().getConfigPara(kSelector, v, true));

    ASSERT_EQ(0, module_->setReaderType(140));
    EXPECT_EQ(comp.accessIdMap, accessIdMap());
    for (uint32_t page : {8u, 43u})
        ASSERT_EQ(0, config().readConfigurationPage(page, true));
    EXPECT_EQ(0, config().getConfigPara("HostInterface.WLAN.IPv4.IPAddress", v, true));
    EXPECT_EQ(0, config().getConfigPara("AirInterface.ScanTime", v, true));
}

}  // namespace
