// Version information of the core library and of the communication library
// it stands on.
#ifndef KELM_LIB_INFO_H
#define KELM_LIB_INFO_H

#include <string>

#include "kelmExport.h"

namespace KELM {
namespace Utility {

class KELM_API LibInfo {
public:
    // The core library's version, each number with at least two digits:
    // "06.03.00".
    static std::string libVersion();
    // True when the loaded communication library is at least version 1.0.2;
    // false also when its version text cannot be read.
    static bool evaluateLibDependencies();
    // The communication library's version, "QUIRN: V01.00.02" for 1.0.2;
    // "QUIRN: V-.-.-" when its version text cannot be read.
    static std::string getDependentLibVersions();
};

}  // namespace Utility
}  // namespace KELM

#endif
