/*
 * Fills a parameter's location either as whole bytes or as a bit field. The argument count picks
 * the form: three set byteLength, four set startBit and bitLength, and what the other form uses
 * stays 0.
 */
#include "KelmCfgParInfo.h"

namespace KELM {

ConfigParamInfo::ConfigParamInfo() : pageAddr(0), startByte(0), byteLength(0), startBit(0), bitLength(0) {}

ConfigParamInfo::ConfigParamInfo(unsigned int pageAddr_, unsigned int startByte_, unsigned int byteLength_)
    : pageAddr(pageAddr_), startByte(startByte_), byteLength(byteLength_), startBit(0), bitLength(0) {}

ConfigParamInfo::ConfigParamInfo(unsigned int pageAddr_, unsigned int startByte_, unsigned int startBit_,
                                 unsigned int bitLength_)
    : pageAddr(pageAddr_), startByte(startByte_), byteLength(0), startBit(startBit_), bitLength(bitLength_) {}

}  // namespace KELM
