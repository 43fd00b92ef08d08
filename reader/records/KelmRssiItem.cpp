/*
 * Resets an antenna report to -1 throughout and converts its raw phase to degrees.
 */
#include "KelmRssiItem.h"

namespace KELM {

RssiItem::RssiItem() { clear(); }

void RssiItem::clear() { antennaNo = rssi = auxByte = phaseRaw = auxWord = -1; }

double RssiItem::phaseAngle() const {
    if (phaseRaw < 0) return -1.0;
    // A raw phase of 1024 gives 90.0 degrees.
    return static_cast<double>(phaseRaw) * 360.0 * (1.0 / 4096.0);
}

}  // namespace KELM
