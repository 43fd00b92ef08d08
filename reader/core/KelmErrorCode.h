// Texts of the result codes that every reader operation returns: the
// library's own error codes and the reader's status bytes.
#ifndef KELM_ERROR_CODE_H
#define KELM_ERROR_CODE_H

#include <string>

#include "kelmExport.h"

namespace KELM {

class KELM_API ErrorCode {
public:
    // The text of a library error code or of a code of the XML layer and
    // the configuration file (-500 to -599); "Error code (<code>)" for a
    // code without one (every positive value among them).
    static std::string toString(int code);
};

class KELM_API ReaderStatus {
public:
    // The meaning of a reader status byte; "Reader status 0x<hex>" for a
    // value without one.
    static std::string toString(int status);
};

}  // namespace KELM

#endif
