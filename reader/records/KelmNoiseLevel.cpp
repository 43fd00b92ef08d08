/*
 * Starts the three noise values at zero and resets them together.
 */
#include "KelmNoiseLevel.h"

namespace KELM {

NoiseLevel::NoiseLevel() { clear(); }

void NoiseLevel::clear() { minimum = average = maximum = 0; }

}  // namespace KELM
