// Access-ID maps of the H17, ZULA27, ZULAT4400, DW620, DW640, DWT640, SNK530,
// SNK880 and SNQ530 readers: the builders against their layout files, and
// what the maps' descriptions state beside their row tables (counts, fields
// over fields, names shared between modes, the relations between maps),
// copied here and recomputed from the built maps.
#include "mapsLayout.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace mapstest;
using namespace KELM::Internal;

namespace {

// Pages of 14 bytes. Columns: model, builder, rows, pages of the memory, page
// size, pages used, rows beyond the memory, rows across a page. H17 is listed
// with the 16 pages of type 31 here and with the 8 of type 33 below.
const ModelCase kModels[] = {
    {"H17", BuildAccessIdMap_H17, 62, 16, 14, range(1, 8), 0, 1},
    {"ZULA27", BuildAccessIdMap_ZULA27, 185, 64, 14, range(0, 5, range(9, 12, range(14, 16, {40, 41, 47, 49}))), 0,
     0},
    {"ZULAT4400", BuildAccessIdMap_ZULAT4400, 139, 64, 14,
     range(0, 5, range(8, 12, range(14, 16, {20, 22, 33, 40, 41, 49}))), 0, 2},
    {"DW620", BuildAccessIdMap_DW620, 96, 64, 14, range(0, 8, {10, 16, 48}), 0, 1},
    {"DW640", BuildAccessIdMap_DW640, 139, 64, 14, range(0, 6, range(11, 13, {16, 20, 22, 33, 40, 41, 49})), 0, 2},
    {"DWT640", BuildAccessIdMap_DWT640, 170, 64, 14,
     {0, 1, 2, 11, 12, 13, 15, 16, 20, 22, 33, 36, 37, 38, 40, 41, 49}, 0, 2},
    {"SNK530", BuildAccessIdMap_SNK530, 96, 64, 14, range(0, 4, range(10, 13, {20, 48})), 0, 0},
    {"SNK880", BuildAccessIdMap_SNK880, 125, 64, 14, range(0, 5, range(20, 22, range(42, 44, {11, 12, 16, 33, 35, 49}))),
     0, 4},
    {"SNQ530", BuildAccessIdMap_SNQ530, 110, 64, 14, range(0, 4, range(10, 13, range(36, 38, {20, 22, 48}))), 0, 1},
};

// Type 33: the mask length and the mask on page 8 lie beyond its 8 pages.
const ModelCase kType33[] = {
    {"H17", BuildAccessIdMap_H17, 62, 8, 14, range(1, 8), 2, 0},
};

}  // namespace

// The instance name comes from modelName, and gtest wants it unique within one instantiation. H17
// stands in both tables, so each table gets its own prefix here.
INSTANTIATE_TEST_SUITE_P(DwSn, AccessMapModel, ::testing::ValuesIn(kModels), modelName);
// With 8 pages, numbered 0 to 7, both H17 rows on page 8 count as beyond the memory. One of them
// is the 19 byte row that crosses a page end, so the last two columns change from 0, 1 with 16
// pages to 2, 0 here.
INSTANTIATE_TEST_SUITE_P(DwSnType33, AccessMapModel, ::testing::ValuesIn(kType33), modelName);

namespace {

// Where a row lies in the memory image. A bits value of 0 marks a byte parameter that fills length
// whole bytes; any other value marks a bit field that starts at bit. The zero defaults keep a
// partly read id well defined.
struct Place {
    unsigned page = 0, byte = 0, length = 0, bit = 0, bits = 0;
    // Equal only when all five numbers agree. The overlap test uses this to tell two names of one
    // place from two fields that merely share bits.
    bool operator==(const Place& o) const
    {
        return page == o.page && byte == o.byte && length == o.length && bit == o.bit && bits == o.bits;
    }
};

// Splits an access id of seven numbers and keeps the last five. For example "03 03 04 13 01 06 02"
// gives page 4, byte 13, length 1, bit 6 and bits 2.
Place placeOf(const std::string& id)
{
    // The first two numbers are read only to get past them; no check on a Place depends on them.
    unsigned a, b;
    Place p;
    // The format must stay %u: it reads "08" and "09" as decimal, where %i would take the leading
    // zero as octal and stop. The expectation is non-fatal because gtest's ASSERT macros cannot be
    // used in a function that returns a value, so a malformed id is reported and the fields not
    // reached stay 0.
    EXPECT_EQ(7, std::sscanf(id.c_str(), "%u %u %u %u %u %u %u", &a, &b, &p.page, &p.byte, &p.length, &p.bit, &p.bits))
        << id;
    return p;
}

// Runs a builder on an empty map and returns the result, so each call gives a fresh map that the
// caller may change, as the SNQ530 test does when it erases rows.
AccessMap built(Builder b)
{
    AccessMap m;
    b(m);
    return m;
}

// Finds the builder by the model's name in kModels, so the tables below can name a model by its
// text alone and need no function pointer of their own.
Builder builderOf(const std::string& model)
{
    for (const ModelCase& c : kModels)
        if (model == c.model) return c.build;
    // A misspelt model in a table is reported here without ending the test. Some builder must
    // still be returned, so the checks that follow run on the H17 map and may fail as well.
    ADD_FAILURE() << "no model " << model;
    return BuildAccessIdMap_H17;
}

// The image bits a row covers, numbered from the first bit of the image, bit 0
// of a byte its least significant.
std::set<unsigned> bitsOf(const Place& p)
{
    // Bits are numbered through the whole image and not per page, so a row that runs over a page
    // end needs no special case. The 27 byte row "03 03 33 01 27 00 00" starts at (33 * 14 + 1) *
    // 8 = 3704 and covers bits 3704 to 3919, the later ones on page 34.
    std::set<unsigned> out;
    const unsigned first = (p.page * 14 + p.byte) * 8;
    // A byte parameter covers every bit of its bytes. Its start bit plays no part here; the count
    // test checks that it is 0.
    if (p.bits == 0) {
        for (unsigned i = 0; i < p.length * 8; ++i) out.insert(first + i);
    } else {
        // A bit field covers its own bits alone: page 4, byte 13, bit 6, bits 2 gives first = 552
        // and the image bits 558 and 559. A run past bit 7 would go on at bit 0 of the next byte.
        for (unsigned k = p.bit; k < p.bit + p.bits; ++k) out.insert(first + 8 * (k / 8) + k % 8);
    }
    return out;
}

// ---------------------------------------------------------------- counts

struct StatedCounts {
    const char* model;
    // The widths and the lengths together account for every row. For H17 the bit fields are 19 +
    // 12 + 1 + 3 + 1 = 36 and the byte parameters 23 + 2 + 1 = 26, which makes its 62 rows.
    std::map<unsigned, std::size_t> bitWidths;   // bit length -> bit fields
    std::map<unsigned, std::size_t> byteLengths;  // byte length -> byte parameters
    // Left empty where no page counts are stated, and the page check is then skipped. Where it is
    // filled, its sum is the number of rows too: 9 + 11 + 5 + 10 + 2 + 10 + 13 + 2 = 62 for H17.
    std::map<unsigned, std::size_t> rowsPerPage;  // where the description counts them
};

// Every bit field has the byte length 1 and ends in its start byte; every
// byte parameter has start bit 0; the widths and lengths are those counted
// in the descriptions.
TEST(AccessMapDwSn, StatedCountsOfFieldsAndPages)
{
    // A new or changed row in a builder alters one entry among the widths or the lengths here, and
    // one among the pages where they are listed, besides the row count in kModels.
    const StatedCounts cases[] = {
        {"H17", {{1, 19}, {2, 12}, {3, 1}, {4, 3}, {5, 1}}, {{1, 23}, {2, 2}, {19, 1}},
         {{1, 9}, {2, 11}, {3, 5}, {4, 10}, {5, 2}, {6, 10}, {7, 13}, {8, 2}}},
        {"ZULA27", {{1, 57}, {2, 38}, {4, 2}, {5, 3}}, {{1, 50}, {2, 25}, {3, 4}, {4, 6}}, {}},
        {"ZULAT4400", {{1, 57}, {2, 15}, {3, 1}, {4, 6}, {6, 6}}, {{1, 24}, {2, 23}, {4, 5}, {24, 1}, {27, 1}}, {}},
        {"DW620", {{1, 36}, {2, 21}, {3, 1}, {4, 3}, {5, 1}}, {{1, 27}, {2, 3}, {4, 3}, {19, 1}},
         {{0, 15}, {1, 8}, {2, 21}, {3, 4}, {4, 11}, {5, 3}, {6, 11}, {7, 13}, {8, 2}, {10, 1}, {16, 4}, {48, 3}}},
        {"DW640", {{1, 62}, {2, 17}, {3, 1}, {4, 5}, {5, 1}}, {{1, 29}, {2, 15}, {3, 2}, {4, 5}, {24, 1}, {27, 1}},
         {{0, 26}, {1, 10}, {2, 11}, {3, 5}, {4, 10}, {5, 3}, {6, 4}, {11, 25}, {12, 5}, {13, 13}, {16, 1}, {20, 2},
          {22, 4}, {33, 2}, {40, 2}, {41, 10}, {49, 6}}},
        {"DWT640", {{1, 73}, {2, 16}, {3, 1}, {4, 8}, {6, 2}}, {{1, 41}, {2, 19}, {3, 3}, {4, 5}, {24, 1}, {27, 1}},
         {}},
        {"SNK530", {{1, 45}, {2, 17}, {3, 1}, {4, 3}}, {{1, 21}, {2, 5}, {3, 1}, {4, 3}},
         {{0, 33}, {1, 10}, {2, 16}, {3, 2}, {4, 7}, {10, 1}, {11, 9}, {12, 1}, {13, 13}, {20, 1}, {48, 3}}},
        {"SNK880", {{1, 62}, {2, 6}, {5, 1}, {6, 1}},
         {{1, 25}, {2, 18}, {3, 1}, {4, 7}, {24, 1}, {26, 1}, {27, 1}, {63, 1}}, {}},
        {"SNQ530", {{1, 49}, {2, 19}, {3, 1}, {4, 3}, {6, 2}}, {{1, 24}, {2, 7}, {3, 1}, {4, 3}, {24, 1}}, {}},
    };
    for (const StatedCounts& c : cases) {
        SCOPED_TRACE(c.model);
        std::map<unsigned, std::size_t> widths, lengths, pages;
        for (const auto& [name, id] : built(builderOf(c.model))) {
            const Place p = placeOf(id);
            // A row is counted on the page where it starts, even if it runs on into the next one.
            ++pages[p.page];
            // The bit count alone decides the kind of row: zero means a byte parameter, anything
            // else a bit field.
            if (p.bits != 0) {
                ++widths[p.bits];
                EXPECT_EQ(1u, p.length) << name;
                // The field may reach the top of its byte but not pass it. The SNK530 row with
                // start bit 4 and 4 bits gives 8, which is the limit.
                EXPECT_LE(p.bit + p.bits, 8u) << name;
            } else {
                ++lengths[p.length];
                EXPECT_EQ(0u, p.bit) << name;
            }
        }
        // The tables are compared whole, so a width that occurs in the map but is not stated fails
        // just as a wrong count does.
        EXPECT_EQ(c.bitWidths, widths);
        EXPECT_EQ(c.byteLengths, lengths);
        if (!c.rowsPerPage.empty()) {
            EXPECT_EQ(c.rowsPerPage, pages);
        }
    }
}

// The SNK880 names by group.
TEST(AccessMapDwSn, Snk880NamesByGroup)
{
    // The seven counts add up to the 125 rows of the map. No prefix here begins with another one,
    // so a name can fall into one group at most; a new prefix must keep that, or names would be
    // counted twice.
    const std::pair<std::string, std::size_t> groups[] = {
        {"AccessProtection.", 27}, {"AirInterface.", 5},       {"Transponder.", 20},
        {"HostInterface.WLAN.", 16}, {"OperatingMode.", 51}, {"PowerManagement.", 4},
        {"DigitalIO.Signaler.Buzzer.", 2},
    };
    std::map<std::string, std::size_t> counted;
    std::size_t placed = 0;
    for (const auto& row : built(BuildAccessIdMap_SNK880))
        for (const auto& g : groups)
            if (row.first.compare(0, g.first.size(), g.first) == 0) {
                ++counted[g.first];
                ++placed;
            }
    // A name outside all groups adds nothing to placed, so the total falls short of 125 and shows
    // names that the single group counts would miss.
    EXPECT_EQ(125u, placed) << "every name in one group";
    for (const auto& g : groups) EXPECT_EQ(g.second, counted[g.first]) << g.first;
}

// ---------------------------------------------------------------- shared bits

// Names under several prefixes with one access id, or listed names.
struct Twins {
    // Each ending is joined to every prefix, and the names made from one ending form one group.
    // Two prefixes with ten endings therefore state ten groups of two names.
    std::vector<std::string> prefixes;
    std::vector<std::string> endings;  // an ending with a final '.' stands for every name under it
    // Needed because a family is read from the map itself. If a row vanished under every prefix,
    // the stated and the found groups would shrink alike, and only this number would show the
    // loss.
    std::size_t familySize;           // names under such an ending, 0 without one
};

struct SharedBits {
    const char* model;
    std::vector<Twins> twins;
    // For names that do not differ by prefix alone, such as the ZULA27 pair whose endings are
    // Filter.Enable_InputEvent and InputMessage.
    std::vector<std::vector<std::string>> groups;  // names with one access id
};

// Turns the short form of a SharedBits entry into full sets of names. The map is consulted only to
// list the members of a family; plain endings are taken as written, so a name the map lacks yields
// a group that cannot match.
std::vector<std::set<std::string>> expectedAliasGroups(const AccessMap& map, const SharedBits& s)
{
    std::vector<std::set<std::string>> out;
    for (const Twins& t : s.twins) {
        for (const std::string& ending : t.endings) {
            // An ending without a final '.' is its own single tail. An ending must not be empty,
            // since its last character is read next.
            std::vector<std::string> tails{ending};
            if (ending.back() == '.') {
                tails.clear();
                // Members are looked up under the first prefix only, and the names under the other
                // prefixes are formed from them. If such a formed name is absent from the map or
                // has another id, its group does not match.
                const std::string under = t.prefixes.front() + ending;
                for (const auto& row : map)
                    if (row.first.compare(0, under.size(), under) == 0)
                        tails.push_back(row.first.substr(t.prefixes.front().size()));
                EXPECT_EQ(t.familySize, tails.size()) << under;
            }
            // One group per tail, not one per ending: the family "DataSource." of ZULA27 alone
            // gives 31 groups of two names.
            for (const std::string& tail : tails) {
                std::set<std::string> g;
                for (const std::string& p : t.prefixes) g.insert(p + tail);
                out.push_back(g);
            }
        }
    }
    for (const auto& g : s.groups) out.emplace_back(g.begin(), g.end());
    return out;
}

// Joins one tail to several prefixes and gives a single group, such as the three LED colours that
// share one activation time.
std::vector<std::string> under(const std::vector<std::string>& prefixes, const std::string& tail)
{
    std::vector<std::string> out;
    for (const std::string& p : prefixes) out.push_back(p + tail);
    return out;
}

// Names that share an access id are exactly the groups the descriptions
// give: the modes that name one data area, the LEDs that share their bits.
TEST(AccessMapDwSn, NamesWithOneAccessIdAreTheStatedGroups)
{
    const std::string am = "OperatingMode.AccessMode.", nm = "OperatingMode.NotificationMode.",
                      sm = "OperatingMode.ScanMode.", brm = "OperatingMode.BufferedReadMode.";
    const std::string led = "DigitalIO.Signaler.LED.";
    // A model with two empty lists states that no two of its names have the same id; the
    // comparison below then expects an empty set. DWT640 needs a second entry because only two of
    // its three modes share DataSelector.RSSI.
    const SharedBits cases[] = {
        {"H17", {}, {}},
        {"ZULA27",
         {{{am, nm},
           {"DataSelector.UID", "DataSelector.Data", "Filter.TransponderValidTime",
            "Transmission.Destination.IPv4.IPAddress", "Transmission.Destination.PortNumber",
            "Transmission.Destination.ConnectionHoldTime", "Transmission.KeepAlive.Enable",
            "Transmission.KeepAlive.IntervalTime", "DataSource."},
           31}},
         {{am + "Filter.Enable_InputEvent", nm + "InputMessage"},
          under({led + "Green.", led + "Blue.", led + "Red."}, "AccessMode.AccessActiveTime"),
          under({led + "Green.", led + "Blue.", led + "Red."}, "AccessMode.AccessDeniedActiveTime")}},
        {"ZULAT4400",
         {},
         {{"AirInterface.Region.UHF.EU.Channel.Morocco.ChannelNo1",
           "AirInterface.Region.UHF.EU.Channel.EN302208_4_ChannelPlan.PreferredChannels.ChannelNo1"}}},
        {"DW620",
         {{{led + "Blue.", led + "Red."},
           {"IdleState", "IdleFlashFrequency", "ActiveState", "ActiveFlashFrequency", "ActivationTime"},
           0}},
         {{"OperatingMode.HostMode.Filter.ResponseMode", sm + "Filter.ResponseMode"}}},
        {"DW640",
         {{{sm, nm},
           {"DataSelector.Selector", "DataSelector.UID", "DataSelector.Data", "DataSource.ByteOrderOfData",
            "DataSelector.Time", "DataSelector.Mode.ReadCompleteBank", "DataSource.BankNo",
            "DataSource.FirstDataBlock", "DataSource.NoOfDataBlocks", "Filter.TransponderValidTime"},
           0}},
         {}},
        {"DWT640",
         {{{brm, nm, sm},
           {"DataSelector.Selector", "DataSelector.UID", "DataSelector.Data", "DataSource.ByteOrderOfData",
            "DataSelector.AntennaNo", "DataSelector.Time", "DataSelector.Mode.Enable_AntennaPool",
            "DataSelector.Mode.ReadCompleteBank", "DataSource.BankNo", "DataSource.FirstDataBlock",
            "DataSource.NoOfDataBlocks", "Filter.TransponderValidTime"},
           0},
          {{brm, nm}, {"DataSelector.RSSI"}, 0}},
         {}},
        {"SNK530", {}, {}},
        {"SNK880",
         {{{brm, nm},
           {"DataSelector.UID", "DataSelector.Data", "DataSelector.Time", "DataSelector.InputEvents",
            "DataSelector.AFI", "DataSelector.RSSI", "DataSelector.Mode.ReadCompleteBank",
            "DataSelector.Mode.ChangeAFI", "DataSelector.Mode.SeekFunction", "DataSelector.Mode.ChangeEAS",
            "DataSource.ByteOrderOfData", "DataSource.BankNo", "DataSource.FirstDataBlock",
            "DataSource.NoOfDataBlocks", "Filter.TransponderValidTime", "SeekFunction.MaskStartAddress",
            "SeekFunction.MaskLength", "SeekFunction.NewAFI", "SeekFunction.NewEAS",
            "SeekFunction.Enable_Password", "SeekFunction.Password"},
           0}},
         {}},
        {"SNQ530", {}, {}},
    };
    for (const SharedBits& c : cases) {
        SCOPED_TRACE(c.model);
        const AccessMap map = built(builderOf(c.model));
        std::map<std::string, std::set<std::string>> byId;
        // Turns the map round, from name to id into id to names, so that names with one id collect
        // in one set.
        for (const auto& [name, id] : map) byId[id].insert(name);
        std::set<std::set<std::string>> got;
        // An id with a single name is no group and is left out, otherwise every ordinary row would
        // have to be stated.
        for (const auto& e : byId)
            if (e.second.size() > 1) got.insert(e.second);
        const auto expected = expectedAliasGroups(map, c);
        // Compared as sets, so the order of the entries in the table does not matter. A group that
        // is missing, extra or has one name too many or too few fails.
        EXPECT_EQ(std::set<std::set<std::string>>(expected.begin(), expected.end()), got);
    }
}

// The DW640 data area of scan mode and notification mode, as its description
// tabulates it by name ending.
TEST(AccessMapDwSn, Dw640SharedEndingsKeepTheirPlaces)
{
    // The test of groups proves only that both modes have the same id for an ending; the ids
    // written here also pin down where the shared area lies.
    const std::pair<const char*, const char*> endings[] = {
        {"DataSelector.Selector", "03 03 11 00 03 00 00"},
        {"DataSelector.UID", "03 03 11 00 01 00 01"},
        {"DataSelector.Data", "03 03 11 00 01 01 01"},
        {"DataSource.ByteOrderOfData", "03 03 11 00 01 03 01"},
        {"DataSelector.Time", "03 03 11 00 01 05 01"},
        {"DataSelector.Mode.ReadCompleteBank", "03 03 11 02 01 03 01"},
        {"DataSource.BankNo", "03 03 11 03 01 00 02"},
        {"DataSource.FirstDataBlock", "03 03 11 04 02 00 00"},
        {"DataSource.NoOfDataBlocks", "03 03 11 08 02 00 00"},
        {"Filter.TransponderValidTime", "03 03 12 00 02 00 00"},
    };
    const AccessMap map = built(BuildAccessIdMap_DW640);
    for (const auto& e : endings)
        for (const char* mode : {"OperatingMode.ScanMode.", "OperatingMode.NotificationMode."}) {
            const auto it = map.find(std::string(mode) + e.first);
            // Fatal because the next line reads through the iterator. A missing name therefore
            // ends this test, and later endings go unchecked.
            ASSERT_NE(map.end(), it) << mode << e.first;
            EXPECT_EQ(e.second, it->second) << mode << e.first;
        }
}

// A field over bit fields, and the bits of its big-endian value that the
// descriptions give for the fields inside it.
struct Inner {
    std::string name;
    // The position counts from the least significant bit of the whole value, so bit 0 lies in the
    // last byte. In the three byte Selector of DW640, a flag at bit 0 of the first byte has value
    // bit 16, and one at bit 3 of the third byte has value bit 3.
    unsigned valueBit, bits;
};
struct Whole {
    const char* model;
    // The byte field that lies over the others. Its name and those of the inner fields must be
    // spelled as in the map, because the found pairs are stored under the map's names.
    std::string field;
    std::vector<Inner> inner;
};

// Combines every prefix with every ending and gives each result a width of one bit. Wider fields,
// such as the two bit ReadMode, have to be written out as Inner.
std::vector<Inner> flags(const std::vector<std::string>& prefixes, const std::vector<std::pair<std::string, unsigned>>& f)
{
    std::vector<Inner> out;
    for (const std::string& p : prefixes)
        for (const auto& e : f) out.push_back({p + e.first, e.second, 1});
    return out;
}

// Joins two lists. The left one is taken by value, so a list used for several models, such as
// snkSelector for SNK530 and SNQ530, is not changed by an addition.
std::vector<Inner> operator+(std::vector<Inner> a, const std::vector<Inner>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// States, per model, each byte field that lies over bit fields together with everything inside it.
// A byte field of a model that covers bit fields but is not listed here makes the overlap test
// fail.
std::vector<Whole> wholeFields()
{
    const std::string nm = "OperatingMode.NotificationMode.", sm = "OperatingMode.ScanMode.",
                      brm = "OperatingMode.BufferedReadMode.";
    const std::string hf = "Transponder.Driver.HF.", rd = "Transponder.HF.ISO_15693.Miscellaneous.ReadOption.";
    // All positions are below 8, so these flags lie in the last byte of the value. DW620 uses the
    // same list.
    const std::vector<Inner> h17Selector = flags({sm}, {{"DataSelector.UID", 0},
                                                         {"DataSelector.Data", 1},
                                                         {"DataFormat.BusAddressPrefix", 6},
                                                         {"DataSource.ByteOrderOfData", 7}});
    // Positions up to 19 need a value of at least three bytes: 16, 17 and 19 lie in the third byte
    // from the end, and 0 in the last.
    const std::vector<Inner> snkSelector = flags({sm}, {{"DataSelector.UID", 16},
                                                         {"DataSelector.Data", 17},
                                                         {"DataSource.ByteOrderOfData", 19},
                                                         {"DataFormat.BusAddressPrefix", 0}});
    const std::vector<Inner> snkDrivers = {{hf + "ISO_15693", 3, 1}};
    const std::vector<Inner> snkBlockSize = {{rd + "BlockSizeSelection", 5, 1}, {rd + "ReadMode", 6, 2}};
    // The modes name the same bytes, so each mode's Selector also contains the flags of the other
    // mode. The one list of 2 * 5 + 2 + 1 = 13 fields therefore serves both Selector entries,
    // including flags that only one mode has.
    const std::vector<Inner> dw640Selector =
        flags({sm, nm}, {{"DataSelector.UID", 16},
                         {"DataSelector.Data", 17},
                         {"DataSource.ByteOrderOfData", 19},
                         {"DataSelector.Time", 21},
                         {"DataSelector.Mode.ReadCompleteBank", 3}}) +
        flags({nm}, {{"DataSelector.MacAddress", 9}, {"DataSelector.AFI", 10}}) +
        flags({sm}, {{"DataFormat.BusAddressPrefix", 0}});
    // The same holds for three modes: 3 * 7 + 1 + 2 + 1 = 25 fields, stated for each of the three
    // Selector names.
    const std::vector<Inner> dwt640Selector =
        flags({brm, nm, sm}, {{"DataSelector.UID", 16},
                              {"DataSelector.Data", 17},
                              {"DataSource.ByteOrderOfData", 19},
                              {"DataSelector.AntennaNo", 20},
                              {"DataSelector.Time", 21},
                              {"DataSelector.Mode.Enable_AntennaPool", 1},
                              {"DataSelector.Mode.ReadCompleteBank", 3}}) +
        flags({nm}, {{"DataSelector.MacAddress", 9}}) + flags({brm, nm}, {{"DataSelector.RSSI", 12}}) +
        flags({sm}, {{"DataFormat.BusAddressPrefix", 0}});
    const std::vector<Inner> uhfDrivers = {{"Transponder.Driver.UHF.EPC_Class1Gen2", 4, 1}};
    // SNK880 has one Selector entry although the flags of two modes lie in it, since its map has
    // no such row for BufferedReadMode.
    return {
        {"H17", sm + "DataSelector.Selector", h17Selector},
        {"ZULA27", hf + "Drivers",
         flags({hf}, {{"Jewel", 8}, {"SR176", 10}, {"SRIxx", 11}, {"Keyboard", 14}, {"ISO_15693", 3},
                      {"ISO_14443_TypeA", 4}, {"ISO_14443_TypeB", 5}})},
        {"ZULA27", hf + "ISO_14443.Drivers",
         flags({hf + "ISO_14443.TypeA."}, {{"MifareStandard", 0}, {"MifareUltraLight", 2}, {"Part4", 3}})},
        {"ZULAT4400", "Transponder.Driver.UHF.Drivers", uhfDrivers},
        {"DW620", sm + "DataSelector.Selector", h17Selector},
        {"DW640", sm + "DataSelector.Selector", dw640Selector},
        {"DW640", nm + "DataSelector.Selector", dw640Selector},
        {"DWT640", brm + "DataSelector.Selector", dwt640Selector},
        {"DWT640", nm + "DataSelector.Selector", dwt640Selector},
        {"DWT640", sm + "DataSelector.Selector", dwt640Selector},
        {"DWT640", "Transponder.Driver.UHF.Drivers", uhfDrivers},
        {"SNK530", hf + "Drivers", snkDrivers},
        {"SNK530", rd + "BlockSize", snkBlockSize},
        {"SNK530", sm + "DataSelector.Selector", snkSelector},
        {"SNK880", nm + "DataSelector.Selector",
         flags({brm, nm}, {{"DataSelector.UID", 16},
                           {"DataSelector.Data", 17},
                           {"DataSource.ByteOrderOfData", 19},
                           {"DataSelector.Time", 21},
                           {"DataSelector.InputEvents", 8},
                           {"DataSelector.AFI", 10},
                           {"DataSelector.RSSI", 12},
                           {"DataSelector.Mode.ReadCompleteBank", 3},
                           {"DataSelector.Mode.ChangeAFI", 4},
                           {"DataSelector.Mode.SeekFunction", 5},
                           {"DataSelector.Mode.ChangeEAS", 6}})},
        {"SNQ530", hf + "Drivers", snkDrivers},
        {"SNQ530", rd + "BlockSize", snkBlockSize},
        {"SNQ530", sm + "DataSelector.Selector", snkSelector + flags({sm}, {{"DataSelector.RSSI", 12}})},
        {"SNQ530", "Transponder.Driver.UHF.Drivers", uhfDrivers},
    };
}

// Two rows share a bit only as names of one access id or as a byte field
// over bit fields; each such field holds exactly the bit fields stated for
// it, at the bits of its big-endian value stated for them.
TEST(AccessMapDwSn, FieldsShareBitsOnlyAsStated)
{
    const std::vector<Whole> stated = wholeFields();
    for (const ModelCase& c : kModels) {
        SCOPED_TRACE(c.model);
        const AccessMap map = built(c.build);
        // Found relations: name of the byte field, then name of the bit field, then its value bit
        // and width. It has the same shape as expected below, so the two can be compared directly.
        std::map<std::string, std::map<std::string, std::pair<unsigned, unsigned>>> inside;
        // The inner loop starts behind the outer one, so each pair is looked at once and no row is
        // compared with itself. Either row of a pair can be the larger one, hence the two cases
        // below.
        for (auto a = map.begin(); a != map.end(); ++a)
            for (auto b = std::next(a); b != map.end(); ++b) {
                const Place pa = placeOf(a->second), pb = placeOf(b->second);
                const std::set<unsigned> ba = bitsOf(pa), bb = bitsOf(pb);
                bool common = false;
                for (unsigned x : ba) common = common || bb.count(x) != 0;
                // Names of the same place are passed over here; which names may share an id is
                // checked by the test of the stated groups.
                if (!common || pa == pb) continue;
                // At most one of the two is true. Two byte parameters or two bit fields that
                // overlap without being equal leave both false and end as a failure.
                const bool aWhole = pa.bits == 0 && pb.bits != 0, bWhole = pb.bits == 0 && pa.bits != 0;
                const auto& whole = aWhole ? *a : *b;
                const auto& part = aWhole ? *b : *a;
                const Place pw = aWhole ? pa : pb, pp = aWhole ? pb : pa;
                // Starts false when neither row is a byte field over a bit field. The choice of
                // whole and part above then has no meaning, and the pair is reported before either
                // is used for a result.
                bool covered = aWhole || bWhole;
                // One common bit is not enough: every bit of the part must lie in the byte field,
                // so a partial overlap is refused too.
                for (unsigned x : bitsOf(pp)) covered = covered && bitsOf(pw).count(x) != 0;
                if (!covered) {
                    ADD_FAILURE() << a->first << " and " << b->first << " overlap";
                    continue;
                }
                // The first byte of the field is the most significant. For page 11, bytes 0 to 2,
                // a flag in byte 0 at bit 5 gives (3 - 1 - 0) * 8 + 5 = 21. Only byte numbers are
                // subtracted, so both rows must start on the same page.
                const unsigned valueBit = (pw.length - 1 - (pp.byte - pw.byte)) * 8 + pp.bit;
                inside[whole.first][part.first] = {valueBit, pp.bits};
            }
        std::map<std::string, std::map<std::string, std::pair<unsigned, unsigned>>> expected;
        // The std::string makes this a comparison of text; two plain char pointers would be
        // compared by address.
        for (const Whole& w : stated)
            if (w.model == std::string(c.model))
                for (const Inner& i : w.inner) expected[w.field][i.name] = {i.valueBit, i.bits};
        // Exact in both directions: a stated field that is not found inside, a found one that is
        // not stated, and a wrong position or width all fail.
        EXPECT_EQ(expected, inside);
    }
}

// ---------------------------------------------------------------- relations

// DW620 against H17: 56 rows the same, six of H17's missing, none elsewhere.
// DWT640 against DW640: 106 rows the same, three names elsewhere.
TEST(AccessMapDwSn, RelationsBetweenMaps)
{
    struct Elsewhere {
        const char *name, *here, *there;
    };
    struct Case {
        const char *model, *other;
        // Together with the other two counts this accounts for every row of the other map: 56 + 6
        // + 0 = 62 for H17 and 106 + 30 + 3 = 139 for DW640.
        std::size_t same;
        std::set<std::string> missing;  // names of the other map that this one lacks
        std::vector<Elsewhere> elsewhere;
        // Checked for both cases, while the names in missing are checked only if listed. For
        // DWT640 against DW640 the number 30 stands alone.
        std::size_t missingCount;
    };
    const Case cases[] = {
        {"DW620",
         "H17",
         56,
         {"HostInterface.DataClock.Format", "OperatingMode.ScanMode.DataSource.ISO_18000_3M3.BankNo",
          "OperatingMode.ScanMode.Interface", "Transponder.Anticollision.Enable", "Transponder.Driver.HF.ISO_18000_3M3",
          "Transponder.Miscellaneous.IdentifierInterpretationMode"},
         {},
         6},
        {"DWT640",
         "DW640",
         106,
         {},
         {{"Transponder.Anticollision.Enable", "03 03 38 11 01 02 01", "03 03 05 11 01 02 01"},
          {"Transponder.Miscellaneous.IdentifierInterpretationMode", "03 03 37 12 01 00 00", "03 03 04 12 01 00 00"},
          {"Transponder.Miscellaneous.TIDLength", "03 03 37 13 01 00 00", "03 03 04 11 01 00 00"}},
         30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const AccessMap map = built(builderOf(c.model)), other = built(builderOf(c.other));
        std::size_t same = 0;
        std::map<std::string, std::pair<std::string, std::string>> elsewhere;
        // Walks this map's names and looks each one up in the other. A name that only this map has
        // is passed over, so extra rows here do not fail the test.
        for (const auto& [name, id] : map) {
            const auto it = other.find(name);
            if (it == other.end()) continue;
            if (it->second == id)
                ++same;
            else
                elsewhere[name] = {id, it->second};
        }
        // The opposite direction needs its own loop, because the one above never meets a name that
        // only the other map has.
        std::set<std::string> missing;
        for (const auto& row : other)
            if (map.count(row.first) == 0) missing.insert(row.first);
        EXPECT_EQ(c.same, same);
        EXPECT_EQ(c.missingCount, missing.size());
        // An empty list means the names are not stated, not that none are missing.
        if (!c.missing.empty()) {
            EXPECT_EQ(c.missing, missing);
        }
        std::map<std::string, std::pair<std::string, std::string>> expected;
        for (const Elsewhere& e : c.elsewhere) expected[e.name] = {e.here, e.there};
        // With no entries stated, as for DW620, this demands that no common name has moved to
        // another id.
        EXPECT_EQ(expected, elsewhere);
    }
}

// SNQ530 holds SNK530's 96 rows unchanged and the 14 of its UHF side.
TEST(AccessMapDwSn, Snq530HoldsSnk530AndItsUhfRows)
{
    const AccessMap snk = built(BuildAccessIdMap_SNK530);
    // Not const, because the rows shared with SNK530 are taken out of it until only the additional
    // ones remain.
    AccessMap snq = built(BuildAccessIdMap_SNQ530);
    for (const auto& [name, id] : snk) {
        const auto it = snq.find(name);
        // Fatal, since the iterator is read and then erased below; the end iterator allows
        // neither.
        ASSERT_NE(snq.end(), it) << name;
        EXPECT_EQ(id, it->second) << name;
        // The loop walks snk, so removing a row from snq does not disturb it. The id has to be
        // compared before this, as the iterator is no longer valid afterwards.
        snq.erase(it);
    }
    std::set<std::string> own;
    for (const auto& row : snq) own.insert(row.first);
    // These 14 names and the 96 of SNK530 make the 110 rows stated for SNQ530 in kModels. Keys are
    // matched letter by letter, so a spelling such as DoNoTransmitPCofEPC has to stay as it is in
    // the map.
    const std::set<std::string> uhf = {
        "Transponder.Driver.Enable_UHF",
        "Transponder.Driver.UHF.Drivers",
        "Transponder.Driver.UHF.EPC_Class1Gen2",
        "Transponder.UHF.EPC_Class1Gen2.SelectionMask.No1.MaskLength",
        "Transponder.UHF.EPC_Class1Gen2.SelectionMask.No1.BankNo",
        "Transponder.UHF.EPC_Class1Gen2.SelectionMask.No1.FirstBit",
        "Transponder.UHF.EPC_Class1Gen2.SelectionMask.No1.Mask",
        "Transponder.UHF.EPC_Class1Gen2.Anticollision.Session",
        "AirInterface.Antenna.UHF.No1.OutputPower",
        "AirInterface.Region.UHF.FCC.Channel.UpperChannel",
        "AirInterface.Region.UHF.FCC.Channel.LowerChannel",
        "Transponder.Miscellaneous.IdentifierInterpretationMode",
        "OperatingMode.ScanMode.DataSelector.RSSI",
        "OperatingMode.ScanMode.DataFormat.DoNoTransmitPCofEPC",
    };
    EXPECT_EQ(uhf, own);
    // The subscript adds an empty entry for a missing name, which then fails the comparison; this
    // comes after own is filled, so it cannot alter that set. The mask takes 24 bytes from byte 4,
    // up to the last byte of page 23.
    EXPECT_EQ("03 03 22 04 24 00 00", snq["Transponder.UHF.EPC_Class1Gen2.SelectionMask.No1.Mask"]);
    EXPECT_EQ("03 03 36 01 01 04 01", snq["Transponder.Driver.UHF.EPC_Class1Gen2"]);
    EXPECT_EQ("03 03 01 09 01 01 01", snq["Transponder.Driver.Enable_UHF"]);
}

// The access ids the descriptions give as examples.
TEST(AccessMapDwSn, IdsOfTheDescriptions)
{
    struct Case {
        const char *model, *name, *accessId;
    };
    // Ids are compared as text, so each number needs its two digits. In "03 03 01 13 01 02 03" the
    // last two say that the field starts at bit 2 and is three bits wide, so it takes bits 2 to 4
    // of byte 13 on page 1.
    const Case cases[] = {
        {"H17", "AirInterface.TimeLimit", "03 03 01 06 02 00 00"},
        {"H17", "HostInterface.Serial.BusAddress", "03 03 01 00 01 00 00"},
        {"H17", "Transponder.Miscellaneous.IdentifierInterpretationMode", "03 03 04 12 01 00 00"},
        {"H17", "HostInterface.DataClock.Format", "03 03 01 13 01 02 03"},
        {"ZULA27", "HostInterface.LAN.IPv4.Enable_DHCP", "03 03 41 04 01 07 01"},
        {"ZULA27", "OperatingMode.AccessMode.DataSource.Mifare.Plus.SecurityLevel3.AppID", "03 03 09 08 02 00 00"},
        {"ZULAT4400", "AirInterface.Region.UHF.EU.Channel.Morocco.ChannelNo1", "03 03 03 12 01 04 04"},
        {"ZULAT4400", "OperatingMode.Mode", "03 03 01 13 01 00 00"},
        {"ZULAT4400", "Transponder.Driver.UHF.EPC_Class1Gen2", "03 03 03 01 01 04 01"},
        {"ZULAT4400", "HostInterface.LAN.Hostname.Name", "03 03 33 01 27 00 00"},
        {"DW620", "HostInterface.Bluetooth.PowerOnTime", "03 03 48 13 01 00 00"},
        {"DW620", "AccessProtection.Lock_CFG0", "03 03 00 08 01 00 01"},
        {"DW620", "Transponder.HF.ISO_15693.SelectionMask.Enable_AFI", "03 03 04 04 01 05 01"},
        {"DW640", "HostInterface.Serial.Parity", "03 03 01 03 01 00 02"},
        {"DW640", "AccessProtection.Lock_CFG63", "03 03 00 11 01 03 01"},
        {"DW640", "Transponder.PersistenceReset.Antenna.No1.PersistenceResetTime", "03 03 16 02 02 00 00"},
        {"DWT640", "AccessProtection.Lock_CFG0", "03 03 00 08 01 00 01"},
        {"DWT640", "Transponder.UHF.EPC_Class1Gen2.SelectionMask.No1.Negation", "03 03 22 01 01 02 01"},
        {"DWT640", "HostInterface.LAN.Hostname.Name", "03 03 33 01 27 00 00"},
        {"SNK530", "Transponder.HF.ISO_15693.Miscellaneous.ReadOption.ReadMode", "03 03 04 13 01 06 02"},
        {"SNK530", "OperatingMode.ScanMode.DataFormat.NoOfUserEndChars", "03 03 13 13 01 00 04"},
        {"SNK530", "OperatingMode.ScanMode.DataFormat.NoOfUserHeaderChars", "03 03 13 13 01 04 04"},
        {"SNK880", "HostInterface.WLAN.Security.WPA2.Key", "03 03 35 01 63 00 00"},
        {"SNK880", "AirInterface.RFPower", "03 03 03 02 01 00 06"},
    };
    for (const Case& c : cases) {
        // Names the model and the row in any failure below, since the loop runs many cases through
        // the same lines.
        SCOPED_TRACE(std::string(c.model) + " " + c.name);
        const AccessMap map = built(builderOf(c.model));
        const auto it = map.find(c.name);
        // Ends the whole test at the first name not found, the check of absent names after this
        // loop included.
        ASSERT_NE(map.end(), it);
        EXPECT_EQ(c.accessId, it->second);
    }
    // Names close to a row's, and names of a neighbouring map, are not rows.
    const std::pair<const char*, const char*> absent[] = {
        {"ZULA27", "OperatingMode.AccessMode.DataSelector.Time"},
        {"ZULA27", "OperatingMode.NotificationMode.Mode"},
        {"ZULA27", "HostInterface.LAN.KeepAlive.Enable"},
        {"ZULAT4400", "AirInterface.Antenna.UHF.No3.RSSIFilter"},
        {"ZULAT4400", "AccessProtection.Lock_CFG22"},
        {"DW620", "Transponder.Driver.HF.ISO_18000_3M3"},
        {"DWT640", "OperatingMode.ScanMode.DataFormat.DoNotTransmitPCofEPC"},
        {"DWT640", "Transponder.Driver.HF.ISO_15693"},
        {"SNK530", "Transponder.Driver.Enable_UHF"},
        {"SNK880", "OperatingMode.BufferedReadMode.DataSelector.Selector"},
    };
    // A map holds a name at most once, so count gives 0 or 1. Some of these names are rows of
    // another model, such as Transponder.Driver.Enable_UHF, which SNQ530 has and SNK530 must not
    // have.
    for (const auto& a : absent) EXPECT_EQ(0u, built(builderOf(a.first)).count(a.second)) << a.first << " " << a.second;
}

}  // namespace
