// How the maps of the Bluetooth LE readers (398, 654), the wearable readers
// (140, 396, 652) and the UHF module (50) relate to one another, as their
// memory layouts state it. A name a map leaves out counts as one of its keys:
// its place is not known, so it is neither the same nor another access id.
#include "mapsLayout.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace mapstest;

namespace {

struct Keys {
    AccessMap placed;
    std::set<std::string> all;  // placed and left-out names
};

Keys keysOf(const char* model)
{
    Keys k;
    const Layout layout = readLayout(model);
    for (const LayoutRow& r : layout.rows) {
        k.placed[r.name] = expectedId(r);
        k.all.insert(r.name);
    }
    k.all.insert(layout.leftOut.begin(), layout.leftOut.end());
    return k;
}

// The 14 barcode keys that WENDRA_COMP_XT places apart from the three other
// maps with the barcode engine.
const std::set<std::string> kXtOwnPlaces = {
    "Barcode.Type1D.Code_128.Enable",           "Barcode.Type1D.Code_39.Enable",
    "Barcode.Type1D.Code_93.Enable",            "Barcode.Type1D.EAN_8.Enable",
    "Barcode.Type1D.EAN_13.Enable",             "Barcode.Type1D.Interleaved_2of5.Enable",
    "Barcode.Type1D.UPC_A.Enable",              "Barcode.Type1D.UPC_E.Enable",
    "Barcode.Type1D.Code_39.TransmitCheckDigit", "Barcode.Type1D.EAN_8.TransmitCheckDigit",
    "Barcode.Type1D.EAN_13.TransmitCheckDigit", "Barcode.Type1D.Interleaved_2of5.TransmitCheckDigit",
    "Barcode.Type1D.UPC_A.TransmitCheckDigit",  "Barcode.Type1D.UPC_E.TransmitCheckDigit",
};

// WENDRA_COMP_XT against each other map: keys shared, of them with the same
// access id, and with another one. A key that one side leaves out counts as
// stated: among the differing ones when it is one of the 14 keys, else among
// the same ones; every key seen to differ must be one of the 14.
TEST(AccessMapBRelations, WendraXtAgainstTheOtherMaps)
{
    struct Case {
        const char* model;
        std::size_t shared, same, different;
        bool allDiffer;  // every shared key lies elsewhere in the other map
    } const cases[] = {
        {"NILA_SMART_HF_BLE", 13, 13, 0, false},  {"NILA_SMART_2D_HF_BLE", 31, 17, 14, false},
        {"WENDRA_COMP", 82, 68, 14, false},       {"WENDRA_COMP_SR", 61, 47, 14, false},
        {"PEXOJE71", 4, 0, 4, true},
    };
    const Keys xt = keysOf("WENDRA_COMP_XT");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const Keys other = keysOf(c.model);
        std::size_t shared = 0, same = 0, different = 0;
        for (const std::string& name : xt.all) {
            if (other.all.count(name) == 0)
                continue;
            ++shared;
            const bool statedToDiffer = c.allDiffer || kXtOwnPlaces.count(name) != 0;
            const auto a = xt.placed.find(name);
            const auto b = other.placed.find(name);
            if (a == xt.placed.end() || b == other.placed.end()) {
                ++(statedToDiffer ? different : same);
                continue;
            }
            if (a->second == b->second) {
                ++same;
                EXPECT_FALSE(statedToDiffer) << name << " has the same place";
            } else {
                ++different;
                EXPECT_TRUE(statedToDiffer) << name << " lies elsewhere";
            }
        }
        EXPECT_EQ(shared, c.shared);
        EXPECT_EQ(same, c.same);
        EXPECT_EQ(different, c.different);
    }
}

// The other maps with the barcode engine hold the same barcode rows, and
// leave out the same barcode names.
TEST(AccessMapBRelations, BarcodeRowsAreOneTableForThreeModels)
{
    const auto barcode = [](const Keys& k) {
        std::set<std::string> names;
        AccessMap rows;
        for (const std::string& n : k.all)
            if (n.rfind("Barcode.", 0) == 0)
                names.insert(n);
        for (const auto& [n, id] : k.placed)
            if (n.rfind("Barcode.", 0) == 0)
                rows[n] = id;
        return std::make_pair(names, rows);
    };
    const auto nila2d = barcode(keysOf("NILA_SMART_2D_HF_BLE"));
    EXPECT_EQ(nila2d.first.size(), 120u);
    for (const char* model : {"WENDRA_COMP", "WENDRA_COMP_SR"}) {
        SCOPED_TRACE(model);
        const auto other = barcode(keysOf(model));
        EXPECT_EQ(other.first, nila2d.first);
        EXPECT_EQ(other.second, nila2d.second);
    }
}

// PEXOJE71 shares 12 keys with the five other maps, each at another place,
// and none of its access ids occurs in any of them.
TEST(AccessMapBRelations, PexoSharesKeysButNoAccessId)
{
    const Keys pexo = keysOf("PEXOJE71");
    std::set<std::string> sharedKeys;
    for (const char* model :
         {"NILA_SMART_HF_BLE", "NILA_SMART_2D_HF_BLE", "WENDRA_COMP", "WENDRA_COMP_XT", "WENDRA_COMP_SR"}) {
        SCOPED_TRACE(model);
        const Keys other = keysOf(model);
        std::set<std::string> otherIds;
        for (const auto& [n, id] : other.placed)
            otherIds.insert(id);
        for (const auto& [n, id] : pexo.placed)
            EXPECT_EQ(otherIds.count(id), 0u) << n << " " << id;
        for (const std::string& n : pexo.all)
            if (other.all.count(n) != 0)
                sharedKeys.insert(n);
    }
    EXPECT_EQ(sharedKeys.size(), 12u);
}

}  // namespace
