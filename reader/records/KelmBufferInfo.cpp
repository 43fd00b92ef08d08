/*
 * Zeroes the three counters, at construction and on each clear().
 */
#include "KelmBufferInfo.h"

namespace KELM {

BufferInfo::BufferInfo() { clear(); }

void BufferInfo::clear() { counter1 = counter2 = counter3 = 0; }

}  // namespace KELM
