// One antenna's report of a transponder: antenna, signal strength and phase.
#ifndef KELM_RSSI_ITEM_H
#define KELM_RSSI_ITEM_H

#include <cstdint>

#include "kelmExport.h"

namespace KELM {

class KELM_API RssiItem {
public:
    RssiItem();
    // All five fields -1 (not reported).
    void clear();
    // Phase in degrees (raw steps of 360/4096), -1.0 when no phase was reported.
    double phaseAngle() const;

    int32_t antennaNo;
    int32_t rssi;
    int32_t auxByte;   // only inventory antenna records carry it
    int32_t phaseRaw;
    int32_t auxWord;   // the 16-bit value behind the phase
};

}  // namespace KELM

#endif
