// Access-ID maps: each builder against its layout file, read here by a parser
// of its own, and the rows against the access-id format and the configuration
// memory of their reader types.
#include "AccessMapBuilders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using KELM::Internal::AccessIdRow;
using AccessMap = std::map<std::string, std::string>;
using Builder = void (*)(AccessMap&);

namespace {

struct LayoutRow {
    std::string name;
    unsigned page, byte, length, bit, bits;
};

std::string trim(const std::string& s)
{
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos)
        return "";
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Reads the table rows of a layout file: "| page | byte | length | bit | bits | `name` |".
// Header and separator lines are skipped; any other line fails the test.
std::vector<LayoutRow> readLayout(const std::string& model)
{
    const std::string path = std::string(KELM_ACCESSMAP_LAYOUT_DIR) + "/" + model + ".md";
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::vector<LayoutRow> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("| Page |", 0) == 0 || line.rfind("|---", 0) == 0)
            continue;
        std::vector<std::string> cells;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, '|'))
            cells.push_back(trim(cell));
        // A leading '|' gives an empty first cell; the trailing one gives none.
        if (cells.size() != 7 || !cells[0].empty()) {
            ADD_FAILURE() << path << ": bad line " << line;
            continue;
        }
        LayoutRow r;
        unsigned* nums[] = {&r.page, &r.byte, &r.length, &r.bit, &r.bits};
        bool ok = true;
        for (int i = 0; i < 5; ++i) {
            const std::string& c = cells[i + 1];
            ok = ok && !c.empty() && c.find_first_not_of("0123456789") == std::string::npos;
            if (ok)
                *nums[i] = static_cast<unsigned>(std::stoul(c));
        }
        const std::string& n = cells[6];
        ok = ok && n.size() > 2 && n.front() == '`' && n.back() == '`';
        if (!ok) {
            ADD_FAILURE() << path << ": bad line " << line;
            continue;
        }
        r.name = n.substr(1, n.size() - 2);
        rows.push_back(r);
    }
    return rows;
}

std::string expectedId(const LayoutRow& r)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02u %02u %02u %02u %02u %02u %02u", 3u, 3u, r.page, r.byte,
                  r.length, r.bit, r.bits);
    return buf;
}

struct ModelCase {
    const char* model;
    Builder build;
    std::size_t rows;
    unsigned memoryPages;
    std::set<unsigned> pagesUsed;
    std::size_t rowsBeyondMemory;
};

std::ostream& operator<<(std::ostream& os, const ModelCase& c) { return os << c.model; }

std::set<unsigned> range(unsigned a, unsigned b, std::set<unsigned> more = {})
{
    for (unsigned p = a; p <= b; ++p)
        more.insert(p);
    return more;
}

const ModelCase kModels[] = {
    {"TAVO13", KELM::Internal::BuildAccessIdMap_TAVO13, 48, 64, range(1, 5, {16}), 0},
    {"TAVO46", KELM::Internal::BuildAccessIdMap_TAVO46, 12, 64, {1}, 0},
    {"TAVO18", KELM::Internal::BuildAccessIdMap_TAVO18, 103, 16, range(1, 7, {10, 11, 15}), 0},
    {"TAVO21", KELM::Internal::BuildAccessIdMap_TAVO21, 101, 16, range(1, 7, {10, 11, 12, 15}), 0},
    {"TAVO23", KELM::Internal::BuildAccessIdMap_TAVO23, 42, 16, range(3, 5, {1, 11, 12, 13}), 0},
    {"TAVO35", KELM::Internal::BuildAccessIdMap_TAVO35, 40, 16, range(3, 5, {1, 11, 12, 13}), 0},
    {"TAVO27", KELM::Internal::BuildAccessIdMap_TAVO27, 104, 64,
     range(0, 5, {9, 10, 11, 12, 15, 16, 40, 41, 49}), 0},
    {"TAVO49", KELM::Internal::BuildAccessIdMap_TAVO49, 147, 64, range(1, 12, {15, 17}), 0},
    // Type 111 keeps 16 pages; its rows on pages 16, 17, 40 and 41 lie beyond them.
    {"TAVO24", KELM::Internal::BuildAccessIdMap_TAVO24, 61, 16,
     range(3, 5, {1, 11, 12, 13, 16, 17, 40, 41}), 20},
    {"ANTT780350GA", KELM::Internal::BuildAccessIdMap_ANTT780350GA, 111, 64,
     {0, 1, 3, 8, 11, 33, 40, 41, 49}, 0},
    {"ANTT780350DM", KELM::Internal::BuildAccessIdMap_ANTT780350DM, 111, 64,
     range(0, 3, {8, 10, 11, 33, 40, 41, 49}), 0},
};

class AccessMapModel : public ::testing::TestWithParam<ModelCase> {};

// The builder empties a map that holds rows of another model and puts in
// exactly the layout's rows, each with the access id its five numbers give.
TEST_P(AccessMapModel, BuilderMatchesLayoutRowByRow)
{
    const ModelCase& c = GetParam();
    const std::vector<LayoutRow> layout = readLayout(c.model);
    ASSERT_EQ(layout.size(), c.rows);

    AccessMap map{{"Stale.Row.Of.Another.Model", "03 03 00 00 01 00 00"}};
    c.build(map);
    EXPECT_EQ(map.size(), layout.size()) << "duplicate names or extra rows";
    EXPECT_EQ(map.count("Stale.Row.Of.Another.Model"), 0u);
    for (const LayoutRow& r : layout) {
        const auto it = map.find(r.name);
        if (it == map.end()) {
            ADD_FAILURE() << r.name << " missing";
            continue;
        }
        EXPECT_EQ(it->second, expectedId(r)) << r.name;
    }

    // A second build gives the same map (no state carried between calls).
    AccessMap again;
    c.build(again);
    EXPECT_EQ(again, map);
}

// Every access id has the 20-character form "03 03 pp bb ll ss nn" and passes
// the validity rule of the parameter position.
TEST_P(AccessMapModel, EveryAccessIdIsWellFormedAndValid)
{
    AccessMap map;
    GetParam().build(map);
    ASSERT_FALSE(map.empty());
    for (const auto& [name, id] : map) {
        ASSERT_EQ(id.size(), 20u) << name << ": " << id;
        for (std::size_t i = 0; i < id.size(); ++i) {
            const bool blank = (i % 3) == 2;
            EXPECT_TRUE(blank ? id[i] == ' ' : (id[i] >= '0' && id[i] <= '9'))
                << name << ": " << id;
        }
        unsigned f[7];
        ASSERT_EQ(std::sscanf(id.c_str(), "%u %u %u %u %u %u %u", &f[0], &f[1], &f[2], &f[3], &f[4],
                              &f[5], &f[6]),
                  7)
            << name;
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

// Every row lies inside the configuration memory of its type (pages of 14
// bytes), save TAVO24's rows beyond its 16 pages, and the pages the rows use
// are the model's. A byte field starts inside its page (byte 0 to 13).
TEST_P(AccessMapModel, RowsLieInsideTheConfigurationMemory)
{
    const ModelCase& c = GetParam();
    std::set<unsigned> pages;
    std::size_t beyond = 0;
    for (const LayoutRow& r : readLayout(c.model)) {
        pages.insert(r.page);
        EXPECT_LT(r.byte, 14u) << r.name;
        if (r.page >= c.memoryPages) {
            ++beyond;
            continue;
        }
        if (r.bits == 0) {
            // A byte array may run on into the next page, but not past the image.
            EXPECT_LE(r.page * 14 + r.byte + r.length, c.memoryPages * 14u)
                << r.name << " runs past the configuration memory";
        } else {
            // A bit field is read within its page.
            EXPECT_LE(r.byte + (r.bit + r.bits + 7) / 8, 14u)
                << r.name << " runs past the end of page " << r.page;
        }
    }
    EXPECT_EQ(beyond, c.rowsBeyondMemory);
    EXPECT_EQ(pages, c.pagesUsed);
}

INSTANTIATE_TEST_SUITE_P(Models, AccessMapModel, ::testing::ValuesIn(kModels),
                         [](const ::testing::TestParamInfo<ModelCase>& i) {
                             return std::string(i.param.model);
                         });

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

// The builders of the models whose rows are not in yet leave an empty map,
// also when the map held another model's rows.
TEST(AccessMapPending, BuildersLeaveTheMapEmpty)
{
    using namespace KELM::Internal;
    const Builder pending[] = {
        BuildAccessIdMap_NILA_SMART_HF_BLE, BuildAccessIdMap_NILA_SMART_2D_HF_BLE,
        BuildAccessIdMap_WENDRA_COMP,       BuildAccessIdMap_WENDRA_COMP_XT,
        BuildAccessIdMap_WENDRA_COMP_SR,    BuildAccessIdMap_PEXOJE71,
        BuildAccessIdMap_BV4400,            BuildAccessIdMap_BV6100_A,
        BuildAccessIdMap_BV6100_B,          BuildAccessIdMap_BVT770i_BD,
        BuildAccessIdMap_BVT770i_PoE,       BuildAccessIdMap_ZULAT770i,
        BuildAccessIdMap_BVT4400,           BuildAccessIdMap_BVT9900,
        BuildAccessIdMap_H17,               BuildAccessIdMap_ZULA27,
        BuildAccessIdMap_ZULAT4400,         BuildAccessIdMap_DW620,
        BuildAccessIdMap_DW640,             BuildAccessIdMap_DWT640,
        BuildAccessIdMap_SNK530,            BuildAccessIdMap_SNK880,
        BuildAccessIdMap_SNQ530,
    };
    for (std::size_t i = 0; i < sizeof pending / sizeof pending[0]; ++i) {
        AccessMap map;
        BuildAccessIdMap_TAVO46(map);
        pending[i](map);
        EXPECT_TRUE(map.empty()) << "builder #" << i;
    }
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
