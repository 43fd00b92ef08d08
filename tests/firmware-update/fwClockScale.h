// Shortens the update engine's clock for the life of an object: with 0.01
// an engine wait of 60 s takes 0.6 s. The scale goes back to 1 afterwards.
#ifndef KELM_TEST_FW_CLOCK_SCALE_H
#define KELM_TEST_FW_CLOCK_SCALE_H

#include "FwUpdateClock.h"

namespace fwtest {

class ClockScale {
public:
    explicit ClockScale(double scale) { KELM::Internal::FwUpdateClock::setScale(scale); }
    ~ClockScale() { KELM::Internal::FwUpdateClock::setScale(1.0); }
    ClockScale(const ClockScale&) = delete;
    ClockScale& operator=(const ClockScale&) = delete;
};

}  // namespace fwtest

#endif
