// Access-ID maps of the Bluetooth LE readers without and with barcode engine
// (types 398 and 654) and of the UHF module (type 50): the builders against
// their layouts, and the built maps against what the map descriptions state
// (mapsNilaPexoFixture.h).
#include "mapsLayout.h"
#include "mapsNilaPexoFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace mapstest;
using namespace nilapexo;

namespace {

using KELM::Internal::BuildAccessIdMap_NILA_SMART_2D_HF_BLE;
using KELM::Internal::BuildAccessIdMap_NILA_SMART_HF_BLE;
using KELM::Internal::BuildAccessIdMap_PEXOJE71;

const std::set<unsigned> kNilaPages = {0, 2, 4, 6, 8, 13, 19, 20, 24, 27, 32};

const ModelCase kNilaPexoModels[] = {
    {"NILA_SMART_HF_BLE", BuildAccessIdMap_NILA_SMART_HF_BLE, 34, 144, 62, kNilaPages, 0, 0},
    {"NILA_SMART_2D_HF_BLE", BuildAccessIdMap_NILA_SMART_2D_HF_BLE, 130, 144, 62,
     [] {
         std::set<unsigned> p = kNilaPages;
         p.insert({97, 100, 104, 107, 110, 111, 112, 118});
         return p;
     }(),
     0, 0},
    // The selection mask runs from page 22 on through page 23.
    {"PEXOJE71", BuildAccessIdMap_PEXOJE71, 102, 64, 14, {0, 1, 2, 9, 11, 12, 13, 15, 22, 36, 37, 38}, 0, 1},
};

INSTANTIATE_TEST_SUITE_P(MapsBNilaPexo, AccessMapModel, ::testing::ValuesIn(kNilaPexoModels), modelName);

AccessMap built(Builder b)
{
    AccessMap m;
    b(m);
    return m;
}

struct Place {
    unsigned page = 0, byte = 0, length = 0, bit = 0, bits = 0;
};

Place placeOf(const std::string& id)
{
    unsigned f[7] = {};
    EXPECT_EQ(7, std::sscanf(id.c_str(), "%u %u %u %u %u %u %u", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6]))
        << id;
    return {f[2], f[3], f[4], f[5], f[6]};
}

// Bytes of the whole memory (page x page size + byte) that a field covers.
std::set<unsigned> bytesOf(const Place& p, unsigned pageSize)
{
    const unsigned n = p.bits == 0 ? p.length : (p.bit + p.bits + 7) / 8;
    std::set<unsigned> out;
    for (unsigned i = 0; i < n; ++i)
        out.insert(p.page * pageSize + p.byte + i);
    return out;
}

// Bits of the whole memory that a field covers: a byte field all bits of its
// bytes, a bit field its bits of the big-endian number over its bytes.
std::set<unsigned> bitsOf(const Place& p, unsigned pageSize)
{
    std::set<unsigned> out;
    const unsigned first = p.page * pageSize + p.byte;
    if (p.bits == 0) {
        for (unsigned i = 0; i < p.length * 8; ++i)
            out.insert(first * 8 + i);
        return out;
    }
    const unsigned n = (p.bit + p.bits + 7) / 8;
    for (unsigned k = p.bit; k < p.bit + p.bits; ++k)
        out.insert((first + n - 1 - k / 8) * 8 + k % 8);
    return out;
}

// "0-3, 8-11" as the set of bytes of a page.
std::set<unsigned> parseBytes(const std::string& text)
{
    std::set<unsigned> out;
    std::stringstream ss(text);
    std::string part;
    while (std::getline(ss, part, ',')) {
        unsigned a = 0, b = 0;
        const int n = std::sscanf(part.c_str(), " %u-%u", &a, &b);
        EXPECT_GE(n, 1) << text;
        for (unsigned i = a; i <= (n == 2 ? b : a); ++i)
            out.insert(i);
    }
    return out;
}

std::vector<PageKeys> nilaKeyList()
{
    std::vector<PageKeys> out;
    for (const PageKeys& p : kNila2dKeysByPage)
        if (p.page <= 32)
            out.push_back(p);
    return out;
}

std::vector<PageKeys> nila2dKeyList() { return {std::begin(kNila2dKeysByPage), std::end(kNila2dKeysByPage)}; }

std::vector<PageKeys> pexoKeyList() { return {std::begin(kPexoKeysByPage), std::end(kPexoKeysByPage)}; }

// The page the key list puts a name on; -1 for a name it does not hold.
int listedPage(const std::vector<PageKeys>& list, const std::string& name)
{
    for (const PageKeys& p : list)
        for (const char* k : p.keys)
            if (name == k)
                return static_cast<int>(p.page);
    return -1;
}

struct ListCase {
    const char* model;
    Builder build;
    std::vector<PageKeys> keys;
    std::vector<std::string> leftOut;
};

std::vector<ListCase> listCases()
{
    return {
        {"NILA_SMART_HF_BLE", BuildAccessIdMap_NILA_SMART_HF_BLE, nilaKeyList(), {}},
        {"NILA_SMART_2D_HF_BLE", BuildAccessIdMap_NILA_SMART_2D_HF_BLE, nila2dKeyList(), kBarcodeLeftOut},
        {"PEXOJE71", BuildAccessIdMap_PEXOJE71, pexoKeyList(), kPexoLeftOut},
    };
}

}  // namespace

// The rows the descriptions give whole, and the barcode rows that follow from
// two statements together, are in the maps as given; the reader without
// barcode engine is its table, row for row.
TEST(AccessMapNilaPexo, RowsGivenWholeAreExact)
{
    std::vector<NamedId> nila2d(std::begin(kNilaIds), std::end(kNilaIds));
    nila2d.insert(nila2d.end(), std::begin(kBarcodeTellingIds), std::end(kBarcodeTellingIds));
    nila2d.insert(nila2d.end(), std::begin(kBarcodeDerivedIds), std::end(kBarcodeDerivedIds));
    const struct {
        const char* model;
        Builder build;
        std::vector<NamedId> ids;
    } cases[] = {
        {"NILA_SMART_HF_BLE", BuildAccessIdMap_NILA_SMART_HF_BLE, {std::begin(kNilaIds), std::end(kNilaIds)}},
        {"NILA_SMART_2D_HF_BLE", BuildAccessIdMap_NILA_SMART_2D_HF_BLE, nila2d},
        {"PEXOJE71", BuildAccessIdMap_PEXOJE71, {std::begin(kPexoTellingIds), std::end(kPexoTellingIds)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        const AccessMap map = built(c.build);
        for (const NamedId& r : c.ids) {
            const auto it = map.find(r.name);
            ASSERT_NE(map.end(), it) << r.name;
            EXPECT_EQ(r.accessId, it->second) << r.name;
        }
    }
    AccessMap table;
    for (const NamedId& r : kNilaIds)
        table.emplace(r.name, r.accessId);
    EXPECT_EQ(table, built(BuildAccessIdMap_NILA_SMART_HF_BLE));
}

// Page by page, a map's keys on the page and its left-out names listed there
// make the page's key list; the left-out names are the layout's.
TEST(AccessMapNilaPexo, KeysAndLeftOutNamesMakeTheKeyListPageByPage)
{
    for (const ListCase& c : listCases()) {
        SCOPED_TRACE(c.model);
        const AccessMap map = built(c.build);
        const std::set<std::string> leftOut(c.leftOut.begin(), c.leftOut.end());
        const std::vector<std::string> layoutOut = readLayout(c.model).leftOut;
        EXPECT_EQ(leftOut, std::set<std::string>(layoutOut.begin(), layoutOut.end()));

        std::map<unsigned, std::set<std::string>> onPage;
        for (const auto& [name, id] : map) {
            EXPECT_EQ(0u, leftOut.count(name)) << name;
            onPage[placeOf(id).page].insert(name);
        }
        for (const std::string& name : c.leftOut) {
            const int page = listedPage(c.keys, name);
            ASSERT_GE(page, 0) << name << " is not in the key list";
            onPage[static_cast<unsigned>(page)].insert(name);
        }
        std::size_t listed = 0;
        for (const PageKeys& p : c.keys) {
            EXPECT_EQ(std::set<std::string>(p.keys.begin(), p.keys.end()), onPage[p.page]) << "page " << p.page;
            onPage.erase(p.page);
            listed += p.keys.size();
        }
        EXPECT_TRUE(onPage.empty()) << "rows on a page the key list does not hold, e.g. page "
                                    << (onPage.empty() ? 0 : onPage.begin()->first);
        EXPECT_EQ(listed, map.size() + c.leftOut.size());
    }
}

// On the 2D reader a page's keys, taken in the order of start byte and start
// bit, come in the order of the key list (left-out names passed over).
TEST(AccessMapNilaPexo, Nila2dKeysFollowTheListInByteAndBitOrder)
{
    const AccessMap map = built(BuildAccessIdMap_NILA_SMART_2D_HF_BLE);
    for (const PageKeys& p : kNila2dKeysByPage) {
        std::vector<std::pair<std::pair<unsigned, unsigned>, std::string>> placed;
        std::vector<std::string> listed;
        for (const char* k : p.keys) {
            const auto it = map.find(k);
            if (it == map.end())
                continue;
            const Place at = placeOf(it->second);
            placed.push_back({{at.byte, at.bit}, k});
            listed.push_back(k);
        }
        std::sort(placed.begin(), placed.end());
        std::vector<std::string> inOrder;
        for (const auto& e : placed)
            inOrder.push_back(e.second);
        EXPECT_EQ(listed, inOrder) << "page " << p.page;
    }
}

// The bytes the rows cover lie in the page table, and are the page table's
// on every page where no name is left out.
TEST(AccessMapNilaPexo, BytesUsedLieInThePageTable)
{
    const struct {
        const char* model;
        Builder build;
        unsigned pageSize;
        std::vector<PageBytes> table;
        std::vector<PageKeys> keys;
        std::vector<std::string> leftOut;
        bool tableHoldsEveryPage;
    } cases[] = {
        {"NILA_SMART_2D_HF_BLE", BuildAccessIdMap_NILA_SMART_2D_HF_BLE, 62,
         {std::begin(kBarcodePageBytes), std::end(kBarcodePageBytes)}, nila2dKeyList(), kBarcodeLeftOut, false},
        {"PEXOJE71", BuildAccessIdMap_PEXOJE71, 14, {std::begin(kPexoPageBytes), std::end(kPexoPageBytes)},
         pexoKeyList(), kPexoLeftOut, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        std::map<unsigned, std::set<unsigned>> used;  // page -> bytes of the page
        for (const auto& [name, id] : built(c.build))
            for (unsigned b : bytesOf(placeOf(id), c.pageSize))
                used[b / c.pageSize].insert(b % c.pageSize);
        std::set<unsigned> withLeftOut;
        for (const std::string& name : c.leftOut)
            withLeftOut.insert(static_cast<unsigned>(listedPage(c.keys, name)));
        for (const PageBytes& p : c.table) {
            const std::set<unsigned> table = parseBytes(p.bytes);
            const std::set<unsigned>& mine = used[p.page];
            if (withLeftOut.count(p.page) == 0) {
                EXPECT_EQ(table, mine) << "page " << p.page;
            } else {
                EXPECT_TRUE(std::includes(table.begin(), table.end(), mine.begin(), mine.end()))
                    << "page " << p.page;
            }
            used.erase(p.page);
        }
        if (c.tableHoldsEveryPage) {
            EXPECT_TRUE(used.empty()) << "bytes used on page " << (used.empty() ? 0 : used.begin()->first);
        }
    }
}

// Each kind of row (bit fields by bits, byte fields by bytes) occurs no more
// often than the description counts, and only kinds it counts occur. Where
// the kinds of the left-out names are known (the barcode options are flags),
// the map and its left-out names make the counts exactly.
TEST(AccessMapNilaPexo, KindsWithinTheCounts)
{
    const struct {
        const char* model;
        Builder build;
        std::vector<KindCount> kinds;
        std::size_t leftOut;
        bool leftOutKindsKnown;
        std::vector<KindCount> leftOutKinds;
    } cases[] = {
        {"NILA_SMART_HF_BLE", BuildAccessIdMap_NILA_SMART_HF_BLE, {std::begin(kNilaKinds), std::end(kNilaKinds)}, 0,
         true, {}},
        {"NILA_SMART_2D_HF_BLE", BuildAccessIdMap_NILA_SMART_2D_HF_BLE,
         {std::begin(kNila2dKinds), std::end(kNila2dKinds)}, kBarcodeLeftOut.size(), true,
         {{1, 0, kBarcodeLeftOut.size()}}},
        {"PEXOJE71", BuildAccessIdMap_PEXOJE71, {std::begin(kPexoKinds), std::end(kPexoKinds)}, kPexoLeftOut.size(),
         false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        std::map<std::pair<unsigned, unsigned>, std::size_t> seen;
        const AccessMap map = built(c.build);
        for (const auto& [name, id] : map) {
            const Place p = placeOf(id);
            ++seen[p.bits ? std::make_pair(p.bits, 0u) : std::make_pair(0u, p.length)];
        }
        for (const KindCount& k : c.leftOutKinds)
            seen[{k.bits, k.bytes}] += k.count;
        std::size_t counted = 0;
        for (const KindCount& k : c.kinds) {
            const std::size_t n = seen[{k.bits, k.bytes}];
            if (c.leftOutKindsKnown) {
                EXPECT_EQ(k.count, n) << k.bits << " bits, " << k.bytes << " bytes";
            } else {
                EXPECT_LE(n, k.count) << k.bits << " bits, " << k.bytes << " bytes";
            }
            seen.erase({k.bits, k.bytes});
            counted += k.count;
        }
        EXPECT_TRUE(seen.empty()) << "a kind not counted: " << seen.begin()->first.first << " bits, "
                                  << seen.begin()->first.second << " bytes";
        EXPECT_EQ(counted, map.size() + c.leftOut);
    }
}

// The 2D reader's rows outside the barcode engine are the other reader's.
TEST(AccessMapNilaPexo, Nila2dOutsideTheBarcodeIsTheNilaMap)
{
    AccessMap rest;
    for (const auto& row : built(BuildAccessIdMap_NILA_SMART_2D_HF_BLE))
        if (row.first.rfind("Barcode.", 0) != 0)
            rest.insert(row);
    EXPECT_EQ(built(BuildAccessIdMap_NILA_SMART_HF_BLE), rest);
}

// No access id of the module occurs in the Bluetooth LE readers' maps; the
// names they share lie elsewhere.
TEST(AccessMapNilaPexo, PexoSharesNoAccessIdWithTheBluetoothReaders)
{
    std::set<std::string> ids;
    for (Builder b : {BuildAccessIdMap_NILA_SMART_HF_BLE, BuildAccessIdMap_NILA_SMART_2D_HF_BLE})
        for (const auto& row : built(b))
            ids.insert(row.second);
    for (const auto& [name, id] : built(BuildAccessIdMap_PEXOJE71))
        EXPECT_EQ(0u, ids.count(id)) << name << " " << id;
}

// Two rows share a bit only where the description says so: on the module the
// selector and its flags, the driver word and its flag, and the Japan twins;
// on the Bluetooth LE readers nowhere.
TEST(AccessMapNilaPexo, BitsAreSharedOnlyWhereStated)
{
    using Pair = std::pair<std::string, std::string>;
    std::set<Pair> pexoShared;
    for (const Pair& p : kPexoSharedBits)
        pexoShared.insert(std::minmax(p.first, p.second));
    const struct {
        const char* model;
        Builder build;
        unsigned pageSize;
        std::set<Pair> shared;
    } cases[] = {
        {"NILA_SMART_HF_BLE", BuildAccessIdMap_NILA_SMART_HF_BLE, 62, {}},
        {"NILA_SMART_2D_HF_BLE", BuildAccessIdMap_NILA_SMART_2D_HF_BLE, 62, {}},
        {"PEXOJE71", BuildAccessIdMap_PEXOJE71, 14, pexoShared},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        std::map<unsigned, std::vector<std::string>> owners;
        for (const auto& [name, id] : built(c.build))
            for (unsigned bit : bitsOf(placeOf(id), c.pageSize))
                owners[bit].push_back(name);
        std::set<Pair> shared;
        for (const auto& [bit, names] : owners)
            for (std::size_t i = 0; i < names.size(); ++i)
                for (std::size_t j = i + 1; j < names.size(); ++j)
                    shared.insert(std::minmax(names[i], names[j]));
        EXPECT_EQ(c.shared, shared);
    }
}
