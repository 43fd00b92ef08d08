// Access-ID maps of the WENDRA COMP xT and PEXO.JE71 readers.
// Their rows are not in yet: each builder leaves the map empty.

#include "AccessMapBuilders.h"

namespace KELM {
namespace Internal {

void BuildAccessIdMap_WENDRA_COMP_XT(std::map<std::string, std::string>& accessIdMap)
{
    accessIdMap.clear();
}

void BuildAccessIdMap_PEXOJE71(std::map<std::string, std::string>& accessIdMap)
{
    accessIdMap.clear();
}

}  // namespace Internal
}  // namespace KELM
