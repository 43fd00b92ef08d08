// Access-ID maps of the BV, BVT and ZULAT770i readers.
// Their rows are not in yet: each builder leaves the map empty.

#include "AccessMapBuilders.h"

namespace KELM {
namespace Internal {

void BuildAccessIdMap_BV4400(std::map<std::string, std::string>& accessIdMap)
{
    accessIdMap.clear();
}

void BuildAccessIdMap_BV6100_A(std::map<std::string, std::string>& accessIdMap)
{
    accessIdMap.clear();
}

void BuildAccessIdMap_BV6100_B(std::map<std::string, std::string>& accessIdMap)
{
    accessIdMap.clear();
}

void BuildAccessIdMap_BVT770i_BD(std::map<std::string, std::string>& accessIdMap)
{
    accessIdMap.clear();
}

void BuildAccessIdMap_BVT770i_PoE(std::map<std::string, std::string>& accessIdMap)
{
    accessIdMap.clear();
}

void BuildAccessIdMap_ZULAT770i(std::map<std::string, std::string>& accessIdMap)
{
    accessIdMap.clear();
}

void BuildAccessIdMap_BVT4400(std::map<std::string, std::string>& accessIdMap)
{
    accessIdMap.clear();
}

void BuildAccessIdMap_BVT9900(std::map<std::string, std::string>& accessIdMap)
{
    accessIdMap.clear();
}

}  // namespace Internal
}  // namespace KELM
