// Texts of the result codes of the firmware update engine (-400 to -499).
#ifndef KELM_FW_UPDATE_ERROR_CODE_H
#define KELM_FW_UPDATE_ERROR_CODE_H

#include <string>

#include "kelmServiceExport.h"

namespace KELM {

class KELM_SERVICE_API FwUpdateErrorCode {
public:
    // The text of an engine code, "Ok" for 0; "Error code (<code>)" for
    // every code without a text of its own.
    static std::string toString(int code);
};

}  // namespace KELM

#endif
