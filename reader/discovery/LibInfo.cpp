#include "LibInfo.h"

#include "zkLibVersion.h"

namespace KELM {
namespace Utility {

std::string LibInfo::libVersion() { return ZkLibVersion(6, 3, 0, "").toString(2); }

}  // namespace Utility
}  // namespace KELM
