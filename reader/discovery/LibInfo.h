// Version information of the core library.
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
};

}  // namespace Utility
}  // namespace KELM

#endif
