// Access-ID maps of the BVT4400, BVT9900, H17, ZULA27, ZULAT4400 and DW620 readers.
// Their rows are not in yet: each builder leaves the map empty.

#include "AccessMapBuilders.h"

namespace KELM {
namespace Internal {

void BuildAccessIdMap_BVT4400(std::map<std::string, std::string>& accessIdMap)
{
    accessIdMap.clear();
}

void BuildAccessIdMap_BVT9900(std::map<std::string, std::string>& accessIdMap)
{
    accessIdMap.clear();
}

void BuildAccessIdMap_H17(std::map<std::string, std::string>& accessIdMap)
{
    accessIdMap.clear();
}

void BuildAccessIdMap_ZULA27(std::map<std::string, std::string>& accessIdMap)
{
    accessIdMap.clear();
}

void BuildAccessIdMap_ZULAT4400(std::map<std::string, std::string>& accessIdMap)
{
    accessIdMap.clear();
}

void BuildAccessIdMap_DW620(std::map<std::string, std::string>& accessIdMap)
{
    accessIdMap.clear();
}

}  // namespace Internal
}  // namespace KELM
