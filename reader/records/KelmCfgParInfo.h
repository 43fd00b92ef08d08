// Where a named configuration parameter lies in the reader's configuration memory.
#ifndef KELM_CFG_PAR_INFO_H
#define KELM_CFG_PAR_INFO_H

#include <cstdint>

#include "kelmExport.h"

namespace KELM {

class KELM_API ConfigParamInfo {
public:
    ConfigParamInfo();
    // A whole-byte parameter: startBit and bitLength 0.
    ConfigParamInfo(unsigned int pageAddr, unsigned int startByte, unsigned int byteLength);
    // A bit field: byteLength 0.
    ConfigParamInfo(unsigned int pageAddr, unsigned int startByte, unsigned int startBit, unsigned int bitLength);

    uint32_t pageAddr;
    uint32_t startByte;
    uint32_t byteLength;
    uint32_t startBit;
    uint32_t bitLength;
};

}  // namespace KELM

#endif
