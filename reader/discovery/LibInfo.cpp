#include "LibInfo.h"

#include "quirn.h"
#include "zkLibVersion.h"

namespace KELM {
namespace Utility {

namespace {

// The lowest communication library this core library works with.
const ZkLibVersion kLowestQuirnVersion(1, 0, 2, "");

ZkLibVersion quirnVersion() {
    const char* text = QUIRN_GetVersion();
    return text != nullptr ? ZkLibVersion(text) : ZkLibVersion();
}

}  // namespace

std::string LibInfo::libVersion() { return ZkLibVersion(6, 3, 0, "").toString(2); }

bool LibInfo::evaluateLibDependencies() {
    const ZkLibVersion version = quirnVersion();
    return version.isValid() && version >= kLowestQuirnVersion;
}

std::string LibInfo::getDependentLibVersions() { return "QUIRN: V" + quirnVersion().toString(2); }

}  // namespace Utility
}  // namespace KELM
