// Builders of the access-ID maps, one per reader model. Internal: only the
// reader-type selection of ConfigPosition calls them. Each builder empties the
// map it is given and fills it with its model's rows, parameter name to
// access id ("03 03 <page> <start byte> <byte length> <start bit> <bit length>").
#ifndef KELM_INTERNAL_ACCESSMAPBUILDERS_H
#define KELM_INTERNAL_ACCESSMAPBUILDERS_H

#include <cstddef>
#include <map>
#include <string>

namespace KELM {
namespace Internal {

// One row of a model's map.
struct AccessIdRow {
    const char* name;
    const char* accessId;
};

// Empties the map and inserts rows[0..count), which must be sorted by name:
// each row then goes in at the end of the map without a search.
inline void fillAccessIdMap(std::map<std::string, std::string>& accessIdMap,
                            const AccessIdRow* rows, std::size_t count)
{
    accessIdMap.clear();
    for (std::size_t i = 0; i < count; ++i)
        accessIdMap.emplace_hint(accessIdMap.end(), rows[i].name, rows[i].accessId);
}

// Every builder is generated from layouts/ by genAccessMaps.py.

// TAVO family and PEXO.ANT line.
void BuildAccessIdMap_TAVO13(std::map<std::string, std::string>& accessIdMap);
void BuildAccessIdMap_TAVO18(std::map<std::string, std::string>& accessIdMap);
void BuildAccessIdMap_TAVO21(std::map<std::string, std::string>& accessIdMap);
void BuildAccessIdMap_TAVO23(std::map<std::string, std::string>& accessIdMap);
void BuildAccessIdMap_TAVO24(std::map<std::string, std::string>& accessIdMap);
void BuildAccessIdMap_TAVO27(std::map<std::string, std::string>& accessIdMap);
void BuildAccessIdMap_TAVO35(std::map<std::string, std::string>& accessIdMap);
void BuildAccessIdMap_TAVO46(std::map<std::string, std::string>& accessIdMap);
void BuildAccessIdMap_TAVO49(std::map<std::string, std::string>& accessIdMap);
void BuildAccessIdMap_ANTT780350GA(std::map<std::string, std::string>& accessIdMap);
void BuildAccessIdMap_ANTT780350DM(std::map<std::string, std::string>& accessIdMap);

// Bluetooth LE, wearable and UHF module readers. Their maps leave out the
// names whose place in the memory is not known.
void BuildAccessIdMap_NILA_SMART_HF_BLE(std::map<std::string, std::string>& accessIdMap);
void BuildAccessIdMap_NILA_SMART_2D_HF_BLE(std::map<std::string, std::string>& accessIdMap);
void BuildAccessIdMap_WENDRA_COMP(std::map<std::string, std::string>& accessIdMap);
void BuildAccessIdMap_WENDRA_COMP_XT(std::map<std::string, std::string>& accessIdMap);
void BuildAccessIdMap_WENDRA_COMP_SR(std::map<std::string, std::string>& accessIdMap);
void BuildAccessIdMap_PEXOJE71(std::map<std::string, std::string>& accessIdMap);

// BV, BVT, ZULA, H17 and DW620 readers.
void BuildAccessIdMap_BV4400(std::map<std::string, std::string>& accessIdMap);
void BuildAccessIdMap_BV6100_A(std::map<std::string, std::string>& accessIdMap);
void BuildAccessIdMap_BV6100_B(std::map<std::string, std::string>& accessIdMap);
void BuildAccessIdMap_BVT770i_BD(std::map<std::string, std::string>& accessIdMap);
void BuildAccessIdMap_BVT770i_PoE(std::map<std::string, std::string>& accessIdMap);
void BuildAccessIdMap_ZULAT770i(std::map<std::string, std::string>& accessIdMap);

void BuildAccessIdMap_BVT4400(std::map<std::string, std::string>& accessIdMap);
void BuildAccessIdMap_BVT9900(std::map<std::string, std::string>& accessIdMap);
void BuildAccessIdMap_H17(std::map<std::string, std::string>& accessIdMap);
void BuildAccessIdMap_ZULA27(std::map<std::string, std::string>& accessIdMap);
void BuildAccessIdMap_ZULAT4400(std::map<std::string, std::string>& accessIdMap);
void BuildAccessIdMap_DW620(std::map<std::string, std::string>& accessIdMap);

// DW640, DWT640 and SN readers.
void BuildAccessIdMap_DW640(std::map<std::string, std::string>& accessIdMap);
void BuildAccessIdMap_DWT640(std::map<std::string, std::string>& accessIdMap);
void BuildAccessIdMap_SNK530(std::map<std::string, std::string>& accessIdMap);
void BuildAccessIdMap_SNK880(std::map<std::string, std::string>& accessIdMap);
void BuildAccessIdMap_SNQ530(std::map<std::string, std::string>& accessIdMap);

}  // namespace Internal
}  // namespace KELM

#endif
