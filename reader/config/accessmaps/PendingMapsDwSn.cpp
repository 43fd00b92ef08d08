// Access-ID maps of the DW640, DWT640 and SNK/SNQ readers.
// Their rows are not in yet: each builder leaves the map empty.

#include "AccessMapBuilders.h"

namespace KELM {
namespace Internal {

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
