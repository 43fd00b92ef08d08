// Access-ID maps of the H17, ZULA, DW and SNK/SNQ readers.
// Their rows are not in yet: each builder leaves the map empty.

#include "AccessMapBuilders.h"

namespace KELM {
namespace Internal {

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

void BuildAccessIdMap_DW640(std::map<std::string, std::string>& accessIdMap)
{
    accessIdMap.clear();
}

void BuildAccessIdMap_DWT640(std::map<std::string, std::string>& accessIdMap)
{
    accessIdMap.clear();
}

void BuildAccessIdMap_SNK530(std::map<std::string, std::string>& accessIdMap)
{
    accessIdMap.clear();
}

void BuildAccessIdMap_SNK880(std::map<std::string, std::string>& accessIdMap)
{
    accessIdMap.clear();
}

void BuildAccessIdMap_SNQ530(std::map<std::string, std::string>& accessIdMap)
{
    accessIdMap.clear();
}

}  // namespace Internal
}  // namespace KELM
