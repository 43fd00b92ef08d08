// Access ids and the access-ID map of a reader type: the parse of the seven
// numbers, name lookup and the choice of the map by reader type.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <set>
#include <string>

#include "IntCfgPos.h"

namespace {

using KELM::Internal::ConfigPosition;

// The five numbers a test expects, in the order of the third to the seventh number of an access
// id: "03 03 01 06 02 00 00" becomes {1, 6, 2, 0, 0}. The first two numbers of the id have no
// field here.
struct Numbers {
    uint32_t page, startByte, byteLength, startBit, bitLength;
};

// EXPECT instead of ASSERT lets one run report every number that differs. A failure points into
// this helper, so callers that loop set a SCOPED_TRACE to tell which row failed.
void expectNumbers(const ConfigPosition& p, const Numbers& n) {
    EXPECT_EQ(n.page, p.page);
    EXPECT_EQ(n.startByte, p.startByte);
    EXPECT_EQ(n.byteLength, p.byteLength);
    EXPECT_EQ(n.startBit, p.startBit);
    EXPECT_EQ(n.bitLength, p.bitLength);
}

TEST(ConfigPosition, AccessIdParse) {
    struct Case {
        const char* id;
        bool ok;
        Numbers numbers;  // after the parse; a rejected id with seven numbers still stores them
        const char* log;  // only for accepted ids
    };
    // A bit length other than zero makes the stored byte length 0: "03 03 02 08 01 04 02" gives
    // byteLength 0, not 1. Numbers are decimal even with a leading zero, and extra blanks or text
    // after the seventh number do not matter. Rejected are 32 bits from start bit 1 (from start
    // bit 0 they pass), an id with both lengths zero, and a start bit without a bit length.
    const Case cases[] = {
        {"03 03 01 06 02 00 00", true, {1, 6, 2, 0, 0}, "pageAddr=1 startByte=6 byteLength=2"},
        {"03 03 02 08 01 04 02", true, {2, 8, 0, 4, 2}, "pageAddr=2 startByte=8 startBit=4 bitLength=2"},
        {"3 3 2 8 1 4 2", true, {2, 8, 0, 4, 2}, "pageAddr=2 startByte=8 startBit=4 bitLength=2"},
        {"3   3 100 13  27 0 0 trailing text", true, {100, 13, 27, 0, 0}, "pageAddr=100 startByte=13 byteLength=27"},
        {"03 03 05 00 00 00 32", true, {5, 0, 0, 0, 32}, "pageAddr=5 startByte=0 startBit=0 bitLength=32"},
        {"03 03 05 00 00 01 32", false, {5, 0, 0, 1, 32}, nullptr},
        {"3 3 0 0 0 0 0", false, {0, 0, 0, 0, 0}, nullptr},
        {"3 3 0 0 1 3 0", false, {0, 0, 1, 3, 0}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ConfigPosition p;
        EXPECT_EQ(c.ok, p.fromPhysicalString(c.id));
        expectNumbers(p, c.numbers);
        // The text gives byteLength for a position in whole bytes, and startBit and bitLength in
        // its place for a position in bits.
        if (c.log) {
            EXPECT_EQ(c.log, p.toLogString());
        }
    }
}

TEST(ConfigPosition, TooFewNumbersKeepThePreviousPosition) {
    ConfigPosition p;
    // The start position is not all zeros, so a position kept by a failed parse can be told from a
    // cleared one.
    ASSERT_TRUE(p.fromPhysicalString("03 03 02 08 01 04 02"));
    // Six numbers, none at all, or a third one that cannot be read: the parse stops before it has
    // seven and stores nothing, unlike a rejected id that has all seven. Each row therefore finds
    // the position the row before it left.
    for (const char* bad : {"03 03 01 06 02 00", "", "no numbers at all", "03 03 x 06 02 00 00"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(p.fromPhysicalString(bad));
        expectNumbers(p, {2, 8, 0, 4, 2});
    }
}

TEST(ConfigPosition, KindsFollowTheLastParse) {
    struct Case {
        const char* id;
        bool isBool, isMultiBit, isByteFract, isByte, isMultiByte;
    };
    // Whole bytes split into one byte and several, bits into one bit and several. isByteFract
    // holds beside either bit kind, so a position of 1 bit answers yes to both isBoolValue and
    // isByteFractValue.
    const Case cases[] = {
        {"03 03 01 06 02 00 00", false, false, false, false, true},
        {"03 03 01 06 01 00 00", false, false, false, true, false},
        {"03 03 02 08 01 04 01", true, false, true, false, false},
        {"03 03 02 08 01 04 02", false, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ConfigPosition p;
        ASSERT_TRUE(p.fromPhysicalString(c.id));
        EXPECT_EQ(c.isBool, p.isBoolValue());
        EXPECT_EQ(c.isMultiBit, p.isMultiBitValue());
        EXPECT_EQ(c.isByteFract, p.isByteFractValue());
        EXPECT_EQ(c.isByte, p.isByteValue());
        EXPECT_EQ(c.isMultiByte, p.isMultiByteValue());
    }
}

TEST(ConfigPosition, FreshAndClearedPositions) {
    ConfigPosition p;
    EXPECT_TRUE(p.accessIdMap.empty());
    EXPECT_EQ("pageAddr=0 startByte=0 byteLength=0", p.toLogString());
    p.accessIdMap["A"] = "03 03 02 08 01 04 02";
    // The lookup moves the position away from zero first; otherwise the zeros after clearPos would
    // prove nothing.
    ASSERT_TRUE(p.fromLogicalString("A"));
    p.clearPos();
    expectNumbers(p, {0, 0, 0, 0, 0});
    EXPECT_EQ(1u, p.accessIdMap.size()) << "clearPos keeps the map";
}

TEST(ConfigPosition, NameLookupIsExact) {
    ConfigPosition p;
    EXPECT_FALSE(p.fromLogicalString("Any.Name")) << "empty map";
    p.accessIdMap["AirInterface.TimeLimit"] = "03 03 01 06 02 00 00";
    // This name is found, but its text has only three numbers, so the lookup fails in the parse
    // and the position stays as it was.
    p.accessIdMap["Broken"] = "03 03 01";
    ASSERT_TRUE(p.fromLogicalString("AirInterface.TimeLimit"));
    expectNumbers(p, {1, 6, 2, 0, 0});
    // Other case, a blank after or before the name, and a mere beginning of it all miss. A miss
    // leaves the position of the last lookup that succeeded.
    for (const char* miss : {"airinterface.timelimit", "AirInterface.TimeLimit ", " AirInterface.TimeLimit",
                             "AirInterface.Time", "Broken"}) {
        SCOPED_TRACE(miss);
        EXPECT_FALSE(p.fromLogicalString(miss));
        expectNumbers(p, {1, 6, 2, 0, 0});
    }
}

// A name looked up again follows what its entry holds now: a changed,
// broken, erased or re-added entry, and a map rebuilt for another type.
TEST(ConfigPosition, RepeatedLookupsFollowTheEntry) {
    struct Step {
        const char* id;  // the entry's text before the lookup; nullptr erases it
        bool ok;
        Numbers numbers;  // after the lookup; each lookup follows one of "Other"
    };
    // From the second step on, the position before the lookup is that of "Other", {4, 0, 1, 0, 0}.
    // It stays when the entry is erased or has too few numbers, while the rejected id with seven
    // numbers stores {5, 0, 0, 1, 32}. The short id comes again right after that one, so numbers
    // kept from the former text would show.
    const Step steps[] = {
        {"03 03 01 06 02 00 00", true, {1, 6, 2, 0, 0}},
        {"03 03 01 06 02 00 00", true, {1, 6, 2, 0, 0}},
        {"03 03 02 08 01 04 02", true, {2, 8, 0, 4, 2}},
        {"03 03 01", false, {4, 0, 1, 0, 0}},
        {"03 03 05 00 00 01 32", false, {5, 0, 0, 1, 32}},
        {"03 03 01", false, {4, 0, 1, 0, 0}},
        {nullptr, false, {4, 0, 1, 0, 0}},
        {"03 03 07 01 03 00 00", true, {7, 1, 3, 0, 0}},
        {"03 03 07 01 03 00 00", true, {7, 1, 3, 0, 0}},
    };
    ConfigPosition p;
    p.accessIdMap["Other"] = "03 03 04 00 01 00 00";
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(n++);
        if (s.id)
            p.accessIdMap["A"] = s.id;
        else
            p.accessIdMap.erase("A");
        EXPECT_EQ(s.ok, p.fromLogicalString("A"));
        expectNumbers(p, s.numbers);
        ASSERT_TRUE(p.fromPhysicalString("03 03 09 09 09 00 00"));  // the next lookup starts elsewhere
        if (!s.ok) {
            EXPECT_FALSE(p.fromLogicalString("A"));
            // The second failing lookup starts from page 9. Only the entry with seven numbers
            // overwrites that; the short and the erased entry leave {9, 9, 9, 0, 0}. The test of
            // s.id must come first, because a std::string must not be built from nullptr.
            expectNumbers(p, s.id && std::string(s.id) != "03 03 01" ? s.numbers : Numbers{9, 9, 9, 0, 0});
        }
        // Puts the position back to the one that the next step's failing rows expect.
        ASSERT_TRUE(p.fromLogicalString("Other"));
        expectNumbers(p, {4, 0, 1, 0, 0});
    }

    // Many entries made and erased between lookups leave each lookup right.
    for (int i = 0; i < 200; ++i) {
        const std::string name = "N" + std::to_string(i);
        // The page number is the loop counter, so i = 137 must give page 137; a result left from
        // an earlier name would show another page.
        p.accessIdMap[name] = "03 03 " + std::to_string(i) + " 00 01 00 00";
        ASSERT_TRUE(p.fromLogicalString(name));
        EXPECT_EQ(static_cast<uint32_t>(i), p.page);
        p.accessIdMap.erase(name);
        EXPECT_FALSE(p.fromLogicalString(name));
    }

    // One name at different places in the maps of two reader types.
    const char* const anticollision = "Transponder.Anticollision.Enable";
    // The second round returns to type 86 after 115, so each map is also looked up after the other
    // one has been in use. The name moves from page 5, byte 11 to page 1, byte 5, with the same
    // start bit.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(p.setReaderType(86));
        ASSERT_TRUE(p.fromLogicalString(anticollision));
        expectNumbers(p, {5, 11, 0, 2, 1});
        ASSERT_TRUE(p.setReaderType(115));
        ASSERT_TRUE(p.fromLogicalString(anticollision));
        expectNumbers(p, {1, 5, 0, 2, 1});
    }
}

TEST(ConfigPosition, ReaderTypeChoosesTheMap) {
    ConfigPosition p;
    p.accessIdMap["Stale"] = "03 03 01 06 02 00 00";
    // Besides the entry, the position is now set too, so the switch of type has both to replace.
    ASSERT_TRUE(p.fromLogicalString("Stale"));

    // Every reader type of the selection table has a builder.
    const uint32_t withMap[] = {31,  33,  43,  44,  45,  50,  54,  62,  63,  64,  76,  77,  78,
                                82,  83,  84,  85,  86,  89,  91,  94,  100, 101, 111, 113, 114,
                                115, 130, 131, 140, 351, 396, 398, 607, 652, 654, 863};
    for (uint32_t type : withMap) {
        SCOPED_TRACE(type);
        EXPECT_TRUE(p.setReaderType(type));
        EXPECT_EQ(0u, p.accessIdMap.count("Stale")) << "the builder replaces the map";
    }
    for (uint32_t type : {0u, 16u, 51u, 87u, 141u, 303u, 999u}) {
        SCOPED_TRACE(type);
        // The type before left the map empty, so entry and position are set up anew for each type.
        // Only then do the empty map and the zeros below show that a type without a map clears
        // both.
        p.accessIdMap["Stale"] = "03 03 01 06 02 00 00";
        ASSERT_TRUE(p.fromLogicalString("Stale"));
        EXPECT_FALSE(p.setReaderType(type));
        EXPECT_TRUE(p.accessIdMap.empty());
        expectNumbers(p, {0, 0, 0, 0, 0});
    }

    // A second object holds the other type's map, since setting a type on p would replace the map
    // to compare with.
    ConfigPosition other;
    ASSERT_TRUE(p.setReaderType(33));
    ASSERT_TRUE(other.setReaderType(31));
    EXPECT_EQ(other.accessIdMap, p.accessIdMap) << "31 and 33 share one map";
    ASSERT_TRUE(p.setReaderType(76));
    ASSERT_TRUE(other.setReaderType(78));
    EXPECT_EQ(other.accessIdMap, p.accessIdMap) << "76 and 78 share one map";

    // A type without a map, then one with a map again.
    EXPECT_FALSE(p.setReaderType(87));
    ASSERT_TRUE(p.setReaderType(86));
    EXPECT_FALSE(p.accessIdMap.empty());
    // The earlier failure for type 87 leaves nothing behind that disturbs lookups in the new map.
    ASSERT_TRUE(p.fromLogicalString("AirInterface.TimeLimit"));
    expectNumbers(p, {1, 6, 2, 0, 0});
    EXPECT_FALSE(p.fromLogicalString("airinterface.timelimit"));
}

// The maps of every type with a builder: 82 and 83 alike, the neighbouring
// types 87, 88, 112 and 116 empty, and every name one of the catalogue's.
TEST(ConfigPosition, MapsUseCatalogueNamesOnly) {
    std::set<std::string> catalogue;
    std::ifstream in(KELM_CONFIG_NAMES_FILE);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) catalogue.insert(line);
    // The set counts distinct names without blank lines. A names file that cannot be opened gives
    // 0 and ends the test here, before every map row would fail.
    ASSERT_EQ(1257u, catalogue.size());

    ConfigPosition p;
    ConfigPosition other;
    ASSERT_TRUE(p.setReaderType(82));
    ASSERT_TRUE(other.setReaderType(83));
    EXPECT_FALSE(p.accessIdMap.empty());
    EXPECT_EQ(other.accessIdMap, p.accessIdMap) << "82 and 83 share one map";
    for (uint32_t type : {87u, 88u, 112u, 116u}) {
        SCOPED_TRACE(type);
        // For 87 the map of type 82 is still loaded, so an empty map afterwards means that it was
        // dropped.
        p.setReaderType(type);
        EXPECT_TRUE(p.accessIdMap.empty());
    }
    // Tries every number below 1000 instead of a list, so a type that gains a builder in this
    // range is checked without a change here.
    for (uint32_t type = 0; type < 1000; ++type) {
        if (!p.setReaderType(type)) continue;
        for (const auto& row : p.accessIdMap) EXPECT_EQ(1u, catalogue.count(row.first)) << type << " " << row.first;
    }
}

}  // namespace
