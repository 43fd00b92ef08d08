// Access-ID maps of the BV, BVT and ZULAT770i readers (types 45, 44, 43, 351,
// 607, 863, 91 and 94): the common checks of every model, and what the map
// descriptions tell beside their row tables, recomputed from the built maps:
// how many rows two maps share, the counts and widths of their fields, and
// which rows share bits.
#include "mapsLayout.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace mapstest;

namespace {

using namespace KELM::Internal;

std::set<unsigned> spans(std::initializer_list<std::pair<unsigned, unsigned>> from_to)
{
    std::set<unsigned> out;
    for (const auto& [a, b] : from_to)
        out = range(a, b, out);
    return out;
}

// Columns: model, builder, rows, pages of the memory, page size, pages used,
// rows beyond the memory, byte strings across a page.
const ModelCase kBvModels[] = {
    {"BV4400", BuildAccessIdMap_BV4400, 181, 64, 14,
     spans({{0, 6}, {10, 13}, {15, 17}, {20, 20}, {22, 22}, {33, 33}, {40, 41}, {49, 49}}), 0, 2},
    // The six host-name rows lie on pages 90 and 91, past the 87 pages.
    {"BV6100_A", BuildAccessIdMap_BV6100_A, 315, 87, 30,
     spans({{0, 6}, {8, 13}, {15, 18}, {20, 20}, {22, 22}, {66, 76}, {79, 79}, {82, 86}, {90, 91}}), 6, 2},
    {"BV6100_B", BuildAccessIdMap_BV6100_B, 273, 91, 30,
     spans({{0, 6}, {8, 13}, {15, 18}, {20, 20}, {66, 69}, {82, 83}, {90, 90}}), 0, 0},
    {"BVT770i_BD", BuildAccessIdMap_BVT770i_BD, 133, 64, 14,
     spans({{0, 5}, {8, 13}, {15, 16}, {20, 20}, {22, 22}, {24, 24}, {26, 26}}), 0, 3},
    {"BVT770i_PoE", BuildAccessIdMap_BVT770i_PoE, 175, 64, 14,
     spans({{0, 5}, {8, 12}, {15, 16}, {20, 20}, {22, 22}, {24, 24}, {26, 26}, {33, 33}, {40, 41}, {49, 49}}), 0, 4},
    {"ZULAT770i", BuildAccessIdMap_ZULAT770i, 151, 64, 14,
     spans({{0, 5}, {8, 12}, {14, 16}, {20, 20}, {22, 22}, {24, 24}, {26, 26}, {33, 33}, {40, 41}, {49, 49}}), 0,
     4},
    {"BVT4400", BuildAccessIdMap_BVT4400, 238, 64, 14,
     spans({{0, 5}, {9, 13}, {15, 16}, {20, 20}, {22, 22}, {24, 24}, {26, 26}, {33, 33}, {40, 41}, {49, 49}}), 0, 4},
    // The six host-name rows lie on pages 90 and 91, past the 88 pages.
    {"BVT9900", BuildAccessIdMap_BVT9900, 308, 88, 30,
     spans({{0, 5}, {9, 13}, {15, 16}, {20, 20}, {22, 22}, {24, 24}, {26, 26}, {64, 64}, {66, 76}, {79, 79},
            {82, 85}, {87, 87}, {90, 91}}),
     6, 2},
};

INSTANTIATE_TEST_SUITE_P(MapsBv, AccessMapModel, ::testing::ValuesIn(kBvModels), modelName);

// ------------------------------------------------------------- the built maps

struct Place {
    unsigned page, byte, bytes, bit, bits;
    bool operator==(const Place& o) const
    {
        return page == o.page && byte == o.byte && bytes == o.bytes && bit == o.bit && bits == o.bits;
    }
};

// A built map with its access ids read back into numbers.
struct Built {
    unsigned pageSize;
    std::map<std::string, Place> rows;
};

Builder builderOf(const std::string& model)
{
    for (const ModelCase& c : kBvModels)
        if (model == c.model)
            return c.build;
    ADD_FAILURE() << "no model " << model;
    return nullptr;
}

unsigned pageSizeOf(const std::string& model)
{
    for (const ModelCase& c : kBvModels)
        if (model == c.model)
            return c.pageSize;
    return 0;
}

const Built& built(const std::string& model)
{
    static std::map<std::string, Built> cache;
    auto it = cache.find(model);
    if (it != cache.end())
        return it->second;
    Built b{pageSizeOf(model), {}};
    AccessMap map;
    if (Builder build = builderOf(model))
        build(map);
    for (const auto& [name, id] : map) {
        unsigned f[7];
        if (std::sscanf(id.c_str(), "%u %u %u %u %u %u %u", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6]) != 7) {
            ADD_FAILURE() << model << " " << name << ": " << id;
            continue;
        }
        b.rows[name] = {f[2], f[3], f[4], f[5], f[6]};
    }
    return cache.emplace(model, std::move(b)).first->second;
}

const char* const kModelNames[] = {"BV4400",      "BV6100_A",  "BV6100_B", "BVT770i_BD",
                                   "BVT770i_PoE", "ZULAT770i", "BVT4400",  "BVT9900"};

// The bits of the configuration image a row covers, as image bit numbers
// (byte position × 8 + bit in the byte). A bit field of n bits from start bit
// s is read from (s + n + 7) / 8 bytes as one number, most significant byte
// first, bit 0 the low bit of the last byte.
std::set<unsigned> bitsOf(const Place& p, unsigned pageSize)
{
    std::set<unsigned> out;
    const unsigned first = (p.page * pageSize + p.byte) * 8;
    if (p.bits == 0) {
        for (unsigned i = 0; i < p.bytes * 8; ++i)
            out.insert(first + i);
        return out;
    }
    const unsigned k = (p.bit + p.bits + 7) / 8;
    for (unsigned j = p.bit; j < p.bit + p.bits; ++j)
        out.insert(first + (k - 1 - j / 8) * 8 + j % 8);
    return out;
}

// ------------------------------------------------------ rows shared by maps

struct Relation {
    const char* model;
    const char* other;
    int identical;  // same name, same access id
    int elsewhere;  // same name, another access id; -1 where not told
};

// The relation tables of the map descriptions, each as it is printed, and
// the counts the BVT9900 description gives in words.
const Relation kRelations[] = {
    {"BV4400", "BV6100_A", 158, 19},       {"BV4400", "BV6100_B", 142, 21},
    {"BV4400", "BVT4400", 131, 4},         {"BV4400", "BVT9900", 110, 23},
    {"BV4400", "BVT770i_PoE", 92, 3},      {"BV4400", "BVT770i_BD", 74, 2},
    {"BV4400", "ZULAT770i", 54, 1},

    {"BV6100_A", "BV6100_B", 242, 10},     {"BV6100_A", "BVT9900", 221, 7},
    {"BV6100_A", "BV4400", 158, 19},       {"BV6100_A", "BVT4400", 143, 27},
    {"BV6100_A", "BVT770i_PoE", 99, 26},   {"BV6100_A", "BVT770i_BD", 82, 2},
    {"BV6100_A", "ZULAT770i", 51, 18},

    {"BV6100_B", "BV6100_A", 242, 10},     {"BV6100_B", "BVT9900", 164, 9},
    {"BV6100_B", "BV4400", 142, 21},       {"BV6100_B", "BVT4400", 139, 22},
    {"BV6100_B", "BVT770i_PoE", 96, 22},   {"BV6100_B", "BVT770i_BD", 80, 0},
    {"BV6100_B", "ZULAT770i", 50, 16},

    {"BVT770i_BD", "BVT4400", 124, 1},     {"BVT770i_BD", "BVT9900", 119, 1},
    {"BVT770i_BD", "BVT770i_PoE", 86, 0},  {"BVT770i_BD", "ZULAT770i", 84, 0},
    {"BVT770i_BD", "BV6100_A", 82, 2},     {"BVT770i_BD", "BV6100_B", 80, 0},
    {"BVT770i_BD", "BV4400", 74, 2},

    {"BVT770i_PoE", "BVT4400", 168, 1},    {"BVT770i_PoE", "BVT9900", 134, 22},
    {"BVT770i_PoE", "ZULAT770i", 112, 0},  {"BVT770i_PoE", "BV6100_A", 99, 26},
    {"BVT770i_PoE", "BV6100_B", 96, 22},   {"BVT770i_PoE", "BV4400", 92, 3},
    {"BVT770i_PoE", "BVT770i_BD", 86, 0},

    {"ZULAT770i", "BVT770i_PoE", 112, 0},  {"ZULAT770i", "BVT4400", 107, 1},
    {"ZULAT770i", "BVT770i_BD", 84, 0},    {"ZULAT770i", "BVT9900", 84, 16},
    {"ZULAT770i", "BV4400", 54, 1},        {"ZULAT770i", "BV6100_A", 51, 18},
    {"ZULAT770i", "BV6100_B", 50, 16},

    {"BVT4400", "BVT770i_PoE", 168, 1},    {"BVT4400", "BVT770i_BD", 124, 1},
    {"BVT4400", "ZULAT770i", 107, 1},      {"BVT4400", "BVT9900", 199, 21},
    {"BVT4400", "BV4400", 131, 4},         {"BVT4400", "BV6100_A", 143, 27},
    {"BVT4400", "BV6100_B", 139, 22},

    {"BVT9900", "BV6100_A", 221, -1},      {"BVT9900", "BVT4400", 199, -1},
};

TEST(AccessMapBvRelations, RowsSharedWithTheOtherMaps)
{
    for (const Relation& r : kRelations) {
        SCOPED_TRACE(std::string(r.model) + " and " + r.other);
        const Built& a = built(r.model);
        const Built& b = built(r.other);
        int identical = 0, elsewhere = 0;
        for (const auto& [name, place] : a.rows) {
            const auto it = b.rows.find(name);
            if (it == b.rows.end())
                continue;
            ++(it->second == place ? identical : elsewhere);
        }
        EXPECT_EQ(r.identical, identical);
        if (r.elsewhere >= 0) {
            EXPECT_EQ(r.elsewhere, elsewhere);
        }
    }
}

// How many rows of a map recur identically in at least one of some others,
// and the names that no other of the eight maps holds at all.
struct Recurrence {
    const char* model;
    std::vector<const char*> others;  // empty: the seven other maps
    int recurring;
    int ownNames;                     // names in no other map; -1 where not told
    std::set<std::string> own;        // those names where the text lists them
};

TEST(AccessMapBvRelations, RowsThatRecurElsewhereAndNamesNoOtherMapHolds)
{
    const Recurrence cases[] = {
        {"BV4400", {"BV6100_A", "BV6100_B", "BVT4400"}, 179, 2,
         {"Transponder.Driver.HF.Drivers", "Transponder.HF.CustomerCommandOptions.NXP.Disable"}},
        {"BV6100_A", {}, 311, 2,
         {"OperatingMode.NotificationMode.GatePeopleCounter.Transmission.Destination.IPv4.IPAddress",
          "OperatingMode.NotificationMode.GatePeopleCounter.Transmission.Destination.PortNumber"}},
        {"BV6100_A", {"BV6100_B", "BVT9900"}, 299, -1, {}},
        {"BV6100_B", {}, 242, 21, {}},
        {"BV6100_B", {"BV6100_A"}, 242, -1, {}},
        {"BVT770i_BD", {}, 132, -1, {}},
        {"BVT770i_PoE", {}, 175, 0, {}},
        {"ZULAT770i", {}, 112, -1, {}},
        {"ZULAT770i", {"BVT770i_PoE"}, 112, -1, {}},
        {"BVT4400", {"BVT770i_BD", "BVT770i_PoE", "ZULAT770i", "BVT9900"}, 236, 2,
         {"AirInterface.Region.UHF.EU.Channel.Morocco.ChannelNo1",
          "OperatingMode.BufferedReadMode.DataSelector.TagStatistic"}},
    };
    for (const Recurrence& c : cases) {
        SCOPED_TRACE(c.model);
        std::vector<std::string> others(c.others.begin(), c.others.end());
        if (others.empty())
            for (const char* m : kModelNames)
                if (std::string(m) != c.model)
                    others.push_back(m);
        int recurring = 0;
        std::set<std::string> own;
        for (const auto& [name, place] : built(c.model).rows) {
            bool again = false;
            for (const std::string& o : others) {
                const auto it = built(o).rows.find(name);
                again = again || (it != built(o).rows.end() && it->second == place);
            }
            recurring += again ? 1 : 0;
            bool elsewhere = false;
            for (const char* m : kModelNames)
                elsewhere = elsewhere || (std::string(m) != c.model && built(m).rows.count(name) != 0);
            if (!elsewhere)
                own.insert(name);
        }
        EXPECT_EQ(c.recurring, recurring);
        if (c.ownNames >= 0) {
            EXPECT_EQ(static_cast<std::size_t>(c.ownNames), own.size());
        }
        if (!c.own.empty()) {
            EXPECT_EQ(c.own, own);
        }
    }
}

// ------------------------------------------------- field counts and widths

struct Stated {
    const char* model;
    int bitFields, byteFields;             // -1 where not told
    std::map<unsigned, int> bitWidths;     // width: rows (-1 present, count not told); empty: not told
    std::map<unsigned, int> byteLengths;   // likewise for byte fields
    int positions;                         // distinct access ids; -1 where not told
    // Bit fields with a byte count other than 1 or reaching past their byte.
    std::set<std::string> wideBitFields;
};

const char* const kSettlingTime = "PeripheralDevice.Output.SettlingTime";

TEST(AccessMapBvFields, CountsAndWidthsOfTheFields)
{
    const Stated cases[] = {
        {"BV4400", 110, 71, {{1, 92}, {2, -1}, {3, -1}, {4, -1}, {5, -1}},
         {{1, -1}, {2, -1}, {3, -1}, {4, -1}, {24, -1}, {27, -1}}, -1, {}},
        {"BV6100_A", 185, 130, {},
         {{1, -1}, {2, -1}, {3, -1}, {4, -1}, {13, -1}, {24, -1}, {27, -1}, {28, -1}, {63, -1}}, -1,
         {kSettlingTime}},
        {"BV6100_B", 167, 106, {}, {{1, -1}, {2, -1}, {3, -1}, {4, -1}, {27, -1}}, 209, {kSettlingTime}},
        {"BVT770i_BD", 85, 48, {{1, 58}, {2, -1}, {3, -1}, {4, -1}, {6, -1}}, {{1, 30}, {2, 14}, {4, 1}, {24, 3}},
         -1, {}},
        {"BVT770i_PoE", 117, 58, {}, {{1, -1}, {2, -1}, {4, -1}, {24, -1}, {27, -1}}, -1, {}},
        {"ZULAT770i", 93, 58, {{1, 62}, {2, 22}, {4, 5}, {6, 4}}, {{1, -1}, {2, -1}, {4, -1}, {24, -1}, {27, -1}},
         -1, {}},
        {"BVT4400", 147, 91, {}, {{1, -1}, {2, -1}, {3, -1}, {4, -1}, {24, -1}, {27, -1}}, -1, {}},
        {"BVT9900", -1, -1, {}, {}, -1, {}},
    };
    for (const Stated& c : cases) {
        SCOPED_TRACE(c.model);
        const Built& b = built(c.model);
        int bitFields = 0, byteFields = 0;
        std::map<unsigned, int> widths, lengths;
        std::set<std::string> ids, wide;
        for (const auto& [name, p] : b.rows) {
            ids.insert(std::to_string(p.page) + "/" + std::to_string(p.byte) + "/" + std::to_string(p.bytes) + "/" +
                       std::to_string(p.bit) + "/" + std::to_string(p.bits));
            if (p.bits == 0) {
                ++byteFields;
                ++lengths[p.bytes];
                continue;
            }
            ++bitFields;
            ++widths[p.bits];
            if (p.bytes != 1 || p.bit + p.bits > 8)
                wide.insert(name);
        }
        if (c.bitFields >= 0) {
            EXPECT_EQ(c.bitFields, bitFields);
        }
        if (c.byteFields >= 0) {
            EXPECT_EQ(c.byteFields, byteFields);
        }
        const auto expectShape = [](const std::map<unsigned, int>& told, const std::map<unsigned, int>& got,
                                    const char* what) {
            if (told.empty())
                return;
            for (const auto& [width, count] : got)
                EXPECT_EQ(1u, told.count(width)) << what << " " << width << " not told";
            for (const auto& [width, count] : told) {
                const auto it = got.find(width);
                ASSERT_NE(got.end(), it) << what << " " << width << " missing";
                if (count >= 0) {
                    EXPECT_EQ(count, it->second) << what << " " << width;
                }
            }
        };
        expectShape(c.bitWidths, widths, "bit width");
        expectShape(c.byteLengths, lengths, "byte length");
        if (c.positions >= 0) {
            EXPECT_EQ(static_cast<std::size_t>(c.positions), ids.size());
        }
        EXPECT_EQ(c.wideBitFields, wide);
    }
}

// Rows of single pages as the descriptions count them: the password and the
// lock bits of page 0, the chip makers' options of page 6, and the trigger
// and data-selector pages of the operating modes.
TEST(AccessMapBvFields, RowsOfThePagesAsTold)
{
    struct Case {
        const char* model;
        unsigned page;
        int rows;
    };
    const Case cases[] = {
        {"BV4400", 0, 26},      {"BV4400", 10, 12},      {"BV4400", 11, 48},      {"BV6100_A", 0, 27},
        {"BV6100_A", 6, 12},    {"BV6100_A", 10, 27},    {"BV6100_A", 11, 55},    {"BV6100_B", 0, 27},
        {"BV6100_B", 6, 12},    {"BV6100_B", 10, 29},    {"BV6100_B", 11, 52},    {"BVT770i_BD", 0, 29},
        {"BVT770i_PoE", 0, 29}, {"BVT770i_PoE", 10, 18}, {"BVT770i_PoE", 11, 27}, {"ZULAT770i", 0, 29},
        {"BVT4400", 0, 29},     {"BVT4400", 10, 27},     {"BVT4400", 11, 48},     {"BVT9900", 0, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " page " + std::to_string(c.page));
        int rows = 0;
        for (const auto& [name, p] : built(c.model).rows)
            rows += p.page == c.page ? 1 : 0;
        EXPECT_EQ(c.rows, rows);
    }
}

// The one bit field over two bytes: the 14-bit settling time fills page 8
// bytes 1-2 with the two-bit settling mode above it, on both BV6100 readers.
TEST(AccessMapBvFields, SettlingTimeAndModeFillTwoBytes)
{
    for (const char* model : {"BV6100_A", "BV6100_B"}) {
        SCOPED_TRACE(model);
        const Built& b = built(model);
        const Place time = b.rows.at(kSettlingTime);
        const Place mode = b.rows.at("PeripheralDevice.Output.SettlingMode");
        EXPECT_TRUE((time == Place{8, 1, 2, 0, 14}));
        EXPECT_TRUE((mode == Place{8, 1, 1, 6, 2}));
        std::set<unsigned> both = bitsOf(time, b.pageSize);
        const std::set<unsigned> modeBits = bitsOf(mode, b.pageSize);
        both.insert(modeBits.begin(), modeBits.end());
        EXPECT_EQ(16u, both.size()) << "no shared bit";
        EXPECT_EQ(bitsOf({8, 1, 2, 0, 0}, b.pageSize), both) << "together bytes 1 and 2";
    }
}

// ------------------------------------------------------------ shared bits

// Every two rows that share a bit are an alias (one access id) or a byte
// field over a bit field it holds whole. Aliases are one setting under two
// operating modes (the name after the mode the same), or the alternatives the
// maps give at one place; the byte fields over bit fields are exactly these.
struct Sharing {
    const char* model;
    std::set<std::string> wholeFields;
    std::set<std::pair<std::string, std::string>> alternatives;  // names in name order
    int aliasPairs;                                              // -1 where not told
};

std::string modeEnding(const std::string& name)
{
    for (const char* mode : {"OperatingMode.BufferedReadMode.", "OperatingMode.NotificationMode.",
                             "OperatingMode.ScanMode."}) {
        const std::string m = mode;
        if (name.compare(0, m.size(), m) == 0)
            return name.substr(m.size());
    }
    return "";
}

std::set<std::string> selectors()
{
    return {"OperatingMode.BufferedReadMode.DataSelector.Selector",
            "OperatingMode.NotificationMode.DataSelector.Selector", "OperatingMode.ScanMode.DataSelector.Selector"};
}

std::set<std::string> with(std::set<std::string> s, std::initializer_list<const char*> more)
{
    s.insert(more.begin(), more.end());
    return s;
}

// Page 8 bytes 3-9 of the BV6100_B: a gate-people-counter output and an LED
// controller at each byte (bytes 10 and 11 have the counter's name only).
std::set<std::pair<std::string, std::string>> page8Pairs()
{
    const char* const gpc[] = {"BusAddr1.Output.No1", "BusAddr1.Output.No2", "BusAddr1.Output.No3",
                               "BusAddr2.Output.No1", "BusAddr2.Output.No2", "BusAddr2.Output.No3",
                               "BusAddr3.Output.No1"};
    std::set<std::pair<std::string, std::string>> out;
    for (int i = 0; i < 7; ++i)
        out.emplace("PeripheralDevice.GatePeopleCounter." + std::string(gpc[i]) + ".ReadEventActivation.AntennaNo",
                    "PeripheralDevice.LedController.BusAddr" + std::to_string(11 + i) +
                        ".Output.No1.ReadEventActivation.AntennaNo");
    return out;
}

TEST(AccessMapBvSharing, SharedBitsAreAliasesOrWholeFields)
{
    const Sharing cases[] = {
        {"BV4400", with(selectors(), {"Transponder.Driver.HF.Drivers"}), {}, -1},
        {"BV6100_A", with(selectors(), {"HostInterface.Serial.Frame", "HostInterface.Interfaces"}), {}, -1},
        {"BV6100_B", selectors(), page8Pairs(), -1},
        {"BVT770i_BD", {}, {}, 0},
        {"BVT770i_PoE", {}, {}, 27},
        {"ZULAT770i", {}, {}, 0},
        {"BVT4400", with(selectors(), {"Transponder.Driver.UHF.Drivers"}),
         {{"AirInterface.Region.UHF.EU.Channel.EN302208_4_ChannelPlan.PreferredChannels.ChannelNo1",
           "AirInterface.Region.UHF.EU.Channel.Morocco.ChannelNo1"}},
         -1},
        {"BVT9900",
         with(selectors(), {"HostInterface.Serial.Frame", "HostInterface.Interfaces", "Transponder.Driver.UHF.Drivers"}),
         {}, -1},
    };
    for (const Sharing& c : cases) {
        SCOPED_TRACE(c.model);
        const Built& b = built(c.model);
        std::map<std::string, std::set<unsigned>> bits;
        for (const auto& [name, p] : b.rows)
            bits[name] = bitsOf(p, b.pageSize);
        std::set<std::string> whole;
        std::set<std::pair<std::string, std::string>> alternatives;
        int aliasPairs = 0;
        for (auto x = b.rows.begin(); x != b.rows.end(); ++x) {
            for (auto y = std::next(x); y != b.rows.end(); ++y) {
                const std::set<unsigned>& bx = bits[x->first];
                const std::set<unsigned>& by = bits[y->first];
                bool shared = false;
                for (unsigned bit : bx)
                    shared = shared || by.count(bit) != 0;
                if (!shared)
                    continue;
                if (x->second == y->second) {
                    ++aliasPairs;
                    const std::string ex = modeEnding(x->first);
                    if (ex.empty() || ex != modeEnding(y->first))
                        alternatives.emplace(x->first, y->first);
                    continue;
                }
                const auto holds = [](const std::set<unsigned>& outer, const std::set<unsigned>& inner) {
                    for (unsigned bit : inner)
                        if (outer.count(bit) == 0)
                            return false;
                    return true;
                };
                if (x->second.bits == 0 && y->second.bits != 0 && holds(bx, by))
                    whole.insert(x->first);
                else if (y->second.bits == 0 && x->second.bits != 0 && holds(by, bx))
                    whole.insert(y->first);
                else
                    ADD_FAILURE() << x->first << " and " << y->first << " overlap";
            }
        }
        EXPECT_EQ(c.wholeFields, whole);
        EXPECT_EQ(c.alternatives, alternatives);
        if (c.aliasPairs >= 0) {
            EXPECT_EQ(c.aliasPairs, aliasPairs);
        }
    }
}

// The BV6100_B's page 8 by its pair table: bytes 3 to 11 hold the antenna
// numbers of the gate people counter's outputs, bus address by bus address,
// and bytes 3 to 9 the LED controllers' of bus addresses 11 to 17 as well.
TEST(AccessMapBvSharing, PeripheralOutputsOfPage8)
{
    const Built& b = built("BV6100_B");
    const auto place = [&](const std::string& name) {
        const auto it = b.rows.find(name);
        return it == b.rows.end() ? Place{0, 0, 0, 0, 0} : it->second;
    };
    for (unsigned byte = 3; byte <= 11; ++byte) {
        const unsigned i = byte - 3;
        const std::string gpc = "PeripheralDevice.GatePeopleCounter.BusAddr" + std::to_string(1 + i / 3) +
                                ".Output.No" + std::to_string(1 + i % 3) + ".ReadEventActivation.AntennaNo";
        const std::string led = "PeripheralDevice.LedController.BusAddr" + std::to_string(11 + i) +
                                ".Output.No1.ReadEventActivation.AntennaNo";
        SCOPED_TRACE(gpc);
        EXPECT_TRUE((place(gpc) == Place{8, byte, 1, 0, 0}));
        if (byte <= 9) {
            EXPECT_TRUE((place(led) == Place{8, byte, 1, 0, 0})) << led;
        } else {
            EXPECT_EQ(0u, b.rows.count(led));
        }
    }
}

}  // namespace
