#include "IntCfgPos.h"

namespace KELM {
namespace Internal {

ConfigPosition::ConfigPosition() : page(0), startByte(0), byteLength(0), startBit(0), bitLength(0) {}

ConfigPosition::~ConfigPosition() = default;

void ConfigPosition::clearPos() {
    page = 0;
    startByte = 0;
    byteLength = 0;
    startBit = 0;
    bitLength = 0;
}

bool ConfigPosition::setReaderType(uint32_t type) {
    (void)type;  // no reader model has a map in this build
    clearPos();
    accessIdMap.clear();
    return false;
}

}  // namespace Internal
}  // namespace KELM
