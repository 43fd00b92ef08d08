#include "GroupClock.h"

namespace KELM {

Clock::Clock() = default;
Clock::~Clock() = default;

}  // namespace KELM
