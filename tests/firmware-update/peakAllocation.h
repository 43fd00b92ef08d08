// The largest single request to operator new since the last reset, so that a
// test can show that a length read from a file was not allocated. The
// program's operator new and delete are replaced in peakAllocation.cpp.
#ifndef KELM_TEST_PEAK_ALLOCATION_H
#define KELM_TEST_PEAK_ALLOCATION_H

#include <cstddef>

namespace testsupport {

void resetPeakAllocation();
size_t peakAllocation();

}  // namespace testsupport

#endif
