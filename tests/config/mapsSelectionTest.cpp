// The access-ID map a reader type selects: for every reader type with a map,
// exactly the rows of its own model's builder, and no map for the types
// around them.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "AccessMapBuilders.h"
#include "IntCfgPos.h"

namespace {

using namespace KELM::Internal;
using AccessMap = std::map<std::string, std::string>;
using Builder = void (*)(AccessMap&);

struct Selection {
    uint32_t type;
    Builder build;
    const char* model;
};

const Selection kSelections[] = {
    {31, BuildAccessIdMap_H17, "H17"},
    {33, BuildAccessIdMap_H17, "H17"},
    {43, BuildAccessIdMap_BV6100_B, "BV6100_B"},
    {44, BuildAccessIdMap_BV6100_A, "BV6100_A"},
    {45, BuildAccessIdMap_BV4400, "BV4400"},
    {50, BuildAccessIdMap_PEXOJE71, "PEXOJE71"},
    {54, BuildAccessIdMap_DWT640, "DWT640"},
    {62, BuildAccessIdMap_SNQ530, "SNQ530"},
    {63, BuildAccessIdMap_SNK530, "SNK530"},
    {64, BuildAccessIdMap_SNK880, "SNK880"},
    {76, BuildAccessIdMap_DW620, "DW620"},
    {77, BuildAccessIdMap_DW640, "DW640"},
    {78, BuildAccessIdMap_DW620, "DW620"},
    {82, BuildAccessIdMap_TAVO18, "TAVO18"},
    {83, BuildAccessIdMap_TAVO18, "TAVO18"},
    {84, BuildAccessIdMap_TAVO27, "TAVO27"},
    {85, BuildAccessIdMap_TAVO21, "TAVO21"},
    {86, BuildAccessIdMap_TAVO13, "TAVO13"},
    {89, BuildAccessIdMap_TAVO23, "TAVO23"},
    {91, BuildAccessIdMap_BVT4400, "BVT4400"},
    {94, BuildAccessIdMap_BVT9900, "BVT9900"},
    {100, BuildAccessIdMap_ZULA27, "ZULA27"},
    {101, BuildAccessIdMap_ZULAT4400, "ZULAT4400"},
    {111, BuildAccessIdMap_TAVO24, "TAVO24"},
    {113, BuildAccessIdMap_TAVO35, "TAVO35"},
    {114, BuildAccessIdMap_TAVO49, "TAVO49"},
    {115, BuildAccessIdMap_TAVO46, "TAVO46"},
    {130, BuildAccessIdMap_ANTT780350GA, "ANTT780350GA"},
    {131, BuildAccessIdMap_ANTT780350DM, "ANTT780350DM"},
    {140, BuildAccessIdMap_WENDRA_COMP, "WENDRA_COMP"},
    {351, BuildAccessIdMap_BVT770i_BD, "BVT770i_BD"},
    {396, BuildAccessIdMap_WENDRA_COMP_XT, "WENDRA_COMP_XT"},
    {398, BuildAccessIdMap_NILA_SMART_HF_BLE, "NILA_SMART_HF_BLE"},
    {607, BuildAccessIdMap_BVT770i_PoE, "BVT770i_PoE"},
    {652, BuildAccessIdMap_WENDRA_COMP_SR, "WENDRA_COMP_SR"},
    {654, BuildAccessIdMap_NILA_SMART_2D_HF_BLE, "NILA_SMART_2D_HF_BLE"},
    {863, BuildAccessIdMap_ZULAT770i, "ZULAT770i"},
};

AccessMap built(Builder build) {
    AccessMap map;
    build(map);
    return map;
}

}  // namespace

// The maps of different models differ, so that a type sent to another
// model's builder shows below.
TEST(AccessMapSelection, ModelsHaveMapsOfTheirOwn) {
    std::map<std::string, AccessMap> byModel;
    for (const Selection& s : kSelections) byModel.emplace(s.model, built(s.build));
    for (auto a = byModel.begin(); a != byModel.end(); ++a) {
        EXPECT_FALSE(a->second.empty()) << a->first;
        for (auto b = std::next(a); b != byModel.end(); ++b) EXPECT_NE(a->second, b->second) << a->first << " " << b->first;
    }
}

// Each type with a map selects exactly its model's rows, also after another
// type's map was loaded into the same position; every other type up to 1000
// selects none.
TEST(AccessMapSelection, EveryTypeSelectsItsOwnModel) {
    ConfigPosition p;
    std::set<uint32_t> withMap;
    for (const Selection& s : kSelections) {
        SCOPED_TRACE(s.type);
        withMap.insert(s.type);
        ASSERT_TRUE(p.setReaderType(s.type));
        EXPECT_EQ(p.accessIdMap, built(s.build)) << "type " << s.type << " is not the map of " << s.model;
    }
    for (uint32_t type = 0; type <= 1000; ++type) {
        if (withMap.count(type) != 0) continue;
        SCOPED_TRACE(type);
        ASSERT_TRUE(p.setReaderType(31));
        EXPECT_FALSE(p.setReaderType(type));
        EXPECT_TRUE(p.accessIdMap.empty());
    }
}
