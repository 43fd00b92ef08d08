// One digital output for the set-outputs command 0x72 with a mode byte.
#ifndef KELM_OUT_SETT_H
#define KELM_OUT_SETT_H

#include <cstdint>

#include "kelmExport.h"

namespace KELM {

class KELM_API OutputSetting {
public:
    OutputSetting();
    OutputSetting(uint8_t number, uint8_t mode, uint16_t time);
    // number 0, mode 0, time 0xFFFF.
    void clear();

    uint8_t number;
    uint8_t mode;
    uint16_t time;
};

}  // namespace KELM

#endif
