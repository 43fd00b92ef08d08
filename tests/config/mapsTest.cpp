// Access-ID maps: each builder against its layout file, read here by a parser
// of its own, and the rows against the access-id format and the configuration
// memory of their reader types.
#include "mapsLayout.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

using namespace mapstest;

// The parameterised checks every model goes through; the models of each
// family are listed and instantiated beside their own tests.

// The builder empties a map that holds rows of another model and puts in
// exactly the layout's rows, each with the access id its five numbers give,
// every name one of the catalogue's and no left-out name among them.
TEST_P(AccessMapModel, BuilderMatchesLayoutRowByRow)
{
    const ModelCase& c = GetParam();
    const Layout layout = readLayout(c.model);
    ASSERT_EQ(layout.rows.size(), c.rows);

    AccessMap map{{"Stale.Row.Of.Another.Model", "03 03 00 00 01 00 00"}};
    c.build(map);
    EXPECT_EQ(map.size(), layout.rows.size()) << "duplicate names or extra rows";
    EXPECT_EQ(map.count("Stale.Row.Of.Another.Model"), 0u);
    for (const LayoutRow& r : layout.rows) {
        EXPECT_TRUE(isCatalogueName(r.name)) << r.name;
        const auto it = map.find(r.name);
        if (it == map.end()) {
            ADD_FAILURE() << r.name << " missing";
            continue;
        }
        EXPECT_EQ(it->second, expectedId(r)) << r.name;
    }
    for (const std::string& name : layout.leftOut) {
        EXPECT_TRUE(isCatalogueName(name)) << name;
        EXPECT_EQ(map.count(name), 0u) << name << " is left out";
    }

    // A second build gives the same map (no state carried between calls).
    AccessMap again;
    c.build(again);
    EXPECT_EQ(again, map);
}

// Every access id has the form "03 03 pp bb ll ss nn" (20 characters, 21 with
// a page of three digits) and passes the validity rule of the parameter
// position.
TEST_P(AccessMapModel, EveryAccessIdIsWellFormedAndValid)
{
    AccessMap map;
    GetParam().build(map);
    ASSERT_FALSE(map.empty());
    for (const auto& [name, id] : map) {
        unsigned f[7];
        ASSERT_EQ(std::sscanf(id.c_str(), "%u %u %u %u %u %u %u", &f[0], &f[1], &f[2], &f[3], &f[4],
                              &f[5], &f[6]),
                  7)
            << name;
        // Seven numbers between single blanks, each of two digits, the page of
        // three from 100 on.
        std::vector<std::string> parts;
        std::size_t from = 0;
        for (std::size_t at; (at = id.find(' ', from)) != std::string::npos; from = at + 1)
            parts.push_back(id.substr(from, at - from));
        parts.push_back(id.substr(from));
        ASSERT_EQ(parts.size(), 7u) << name << ": " << id;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const std::size_t digits = i == 2 && f[2] >= 100 ? 3 : 2;
            EXPECT_EQ(parts[i].size(), digits) << name << ": " << id;
            EXPECT_EQ(parts[i].find_first_not_of("0123456789"), std::string::npos) << name << ": " << id;
        }
        EXPECT_EQ(id.size(), f[2] >= 100 ? 21u : 20u) << name << ": " << id;
        EXPECT_EQ(f[0], 3u) << name;
        EXPECT_EQ(f[1], 3u) << name;
        if (f[6] == 0) {
            EXPECT_EQ(f[5], 0u) << name << ": byte field with a start bit";
            EXPECT_GE(f[4], 1u) << name << ": byte field of no bytes";
        } else {
            EXPECT_LE(f[5] + f[6], 32u) << name;
        }
    }
}

// Every row lies inside the configuration memory of its type, save the rows
// a model places beyond it, and the pages the rows use are the model's. A
// field starts inside its page; a bit field and a number end inside it; only
// the byte strings counted may run on into the next page, and none past the
// image.
TEST_P(AccessMapModel, RowsLieInsideTheConfigurationMemory)
{
    const ModelCase& c = GetParam();
    std::set<unsigned> pages;
    std::size_t beyond = 0, crossing = 0;
    for (const LayoutRow& r : readLayout(c.model).rows) {
        pages.insert(r.page);
        EXPECT_LT(r.byte, c.pageSize) << r.name;
        if (r.page >= c.memoryPages) {
            ++beyond;
            continue;
        }
        if (r.bits == 0) {
            EXPECT_LE(r.page * c.pageSize + r.byte + r.length, c.memoryPages * c.pageSize)
                << r.name << " runs past the configuration memory";
            if (r.byte + r.length > c.pageSize) {
                ++crossing;
                EXPECT_GT(r.length, 4u) << r.name << ": a number across two pages";
            }
        } else {
            EXPECT_LE(r.byte + (r.bit + r.bits + 7) / 8, c.pageSize)
                << r.name << " runs past the end of page " << r.page;
        }
    }
    EXPECT_EQ(beyond, c.rowsBeyondMemory);
    EXPECT_EQ(crossing, c.rowsCrossingPage);
    EXPECT_EQ(pages, c.pagesUsed);
}

namespace {

// Maps A: pages of 14 bytes. Columns: model, builder, rows, pages of the
// memory, page size, pages used, rows beyond the memory, rows across a page.
const ModelCase kModels[] = {
    {"TAVO13", KELM::Internal::BuildAccessIdMap_TAVO13, 48, 64, 14, range(1, 5, {16}), 0, 0},
    {"TAVO46", KELM::Internal::BuildAccessIdMap_TAVO46, 12, 64, 14, {1}, 0, 0},
    {"TAVO18", KELM::Internal::BuildAccessIdMap_TAVO18, 103, 16, 14, range(1, 7, {10, 11, 15}), 0, 0},
    {"TAVO21", KELM::Internal::BuildAccessIdMap_TAVO21, 101, 16, 14, range(1, 7, {10, 11, 12, 15}), 0, 0},
    {"TAVO23", KELM::Internal::BuildAccessIdMap_TAVO23, 42, 16, 14, range(3, 5, {1, 11, 12, 13}), 0, 0},
    {"TAVO35", KELM::Internal::BuildAccessIdMap_TAVO35, 40, 16, 14, range(3, 5, {1, 11, 12, 13}), 0, 0},
    {"TAVO27", KELM::Internal::BuildAccessIdMap_TAVO27, 104, 64, 14,
     range(0, 5, {9, 10, 11, 12, 15, 16, 40, 41, 49}), 0, 0},
    {"TAVO49", KELM::Internal::BuildAccessIdMap_TAVO49, 147, 64, 14, range(1, 12, {15, 17}), 0, 0},
    // Type 111 keeps 16 pages; its rows on pages 16, 17, 40 and 41 lie beyond them.
    {"TAVO24", KELM::Internal::BuildAccessIdMap_TAVO24, 61, 16, 14,
     range(3, 5, {1, 11, 12, 13, 16, 17, 40, 41}), 20, 0},
    {"ANTT780350GA", KELM::Internal::BuildAccessIdMap_ANTT780350GA, 111, 64, 14,
     {0, 1, 3, 8, 11, 33, 40, 41, 49}, 0, 1},
    {"ANTT780350DM", KELM::Internal::BuildAccessIdMap_ANTT780350DM, 111, 64, 14,
     range(0, 3, {8, 10, 11, 33, 40, 41, 49}), 0, 1},
};

INSTANTIATE_TEST_SUITE_P(MapsA, AccessMapModel, ::testing::ValuesIn(kModels), modelName);

// The tag-detect states of LEDs 2 and 3 share byte 12 of page 2 with LED 1's,
// not byte 10, which the offline delay takes whole.
TEST(AccessMapTavo18, TagDetectStatesOfTheThreeLedsShareOneByte)
{
    AccessMap map;
    KELM::Internal::BuildAccessIdMap_TAVO18(map);
    EXPECT_EQ(map["DigitalIO.Signaler.LED.No1.TagDetectState"], "03 03 02 12 01 00 02");
    EXPECT_EQ(map["DigitalIO.Signaler.LED.No2.TagDetectState"], "03 03 02 12 01 02 02");
    EXPECT_EQ(map["DigitalIO.Signaler.LED.No3.TagDetectState"], "03 03 02 12 01 04 02");
    EXPECT_EQ(map.size(), 103u);
}

}  // namespace

// The access ids the map descriptions give as examples.
TEST(AccessMapExamples, IdsOfTheDescriptions) {
    using Builder = void (*)(AccessMap&);
    struct Case {
        const char* model;
        Builder build;
        const char* name;
        const char* accessId;
    };
    const Case cases[] = {
        {"TAVO13", KELM::Internal::BuildAccessIdMap_TAVO13, "AirInterface.TimeLimit", "03 03 01 06 02 00 00"},
        {"TAVO46", KELM::Internal::BuildAccessIdMap_TAVO46, "AirInterface.TimeLimit", "03 03 01 06 02 00 00"},
        {"TAVO21", KELM::Internal::BuildAccessIdMap_TAVO21, "AccessProtection.Lock_CFG0", "03 03 15 04 01 00 02"},
        {"TAVO23", KELM::Internal::BuildAccessIdMap_TAVO23, "HostInterface.Serial.BusAddress", "03 03 01 00 01 00 00"},
        {"TAVO35", KELM::Internal::BuildAccessIdMap_TAVO35, "HostInterface.Serial.BusAddress", "03 03 01 00 01 00 00"},
        {"TAVO49", KELM::Internal::BuildAccessIdMap_TAVO49, "OperatingMode.ScanMode.DataSource.Mifare.DESFire.AppID",
         "03 03 10 00 03 00 00"},
        {"TAVO49", KELM::Internal::BuildAccessIdMap_TAVO49, "AirInterface.Multiplexer.EnableAntennas",
         "03 03 17 01 01 03 02"},
        {"TAVO24", KELM::Internal::BuildAccessIdMap_TAVO24, "HostInterface.LAN.IPv4.IPAddress", "03 03 40 00 04 00 00"},
        {"TAVO24", KELM::Internal::BuildAccessIdMap_TAVO24, "OperatingMode.Payment.girogo.MerchantReferenceNo",
         "03 03 17 02 06 00 00"},
        {"ANTT780350DM", KELM::Internal::BuildAccessIdMap_ANTT780350DM, "AccessProtection.Lock_CFG1",
         "03 03 00 08 01 01 01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.name);
        AccessMap map;
        c.build(map);
        const auto it = map.find(c.name);
        ASSERT_NE(map.end(), it);
        EXPECT_EQ(c.accessId, it->second);
    }
}
