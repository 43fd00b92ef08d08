// Turns a controller image that arrives as S-record or Intel HEX text into
// the flat binary it describes, in place. Each decoder measures the binary in
// a first pass over the text and fills it in a second; on success the image
// holds the binary (partition -1), on failure it keeps its text untouched.
#ifndef KELM_FW_UPDATE_DECODE_H
#define KELM_FW_UPDATE_DECODE_H

#include "FwUpdateControllerImage.h"

namespace KELM {
namespace Internal {

class FwUpdateDecode {
public:
    // S-records with 24-bit addresses: S0, S2, S5, S8.
    static bool mhexFileDecode(FwUpdateControllerImage* image);
    // S-records with 32-bit addresses: S0, S3, S5, S7.
    static bool mhexFileDecodeS37(FwUpdateControllerImage* image);
    // Intel HEX: record types 00, 01, 04; each byte at its 32-bit address.
    static bool intelHexFileDecode(FwUpdateControllerImage* image);
};

}  // namespace Internal
}  // namespace KELM

#endif
