// The request mode of a reader module and the simulated reader that plays
// the matching channel model, for tests run in both modes.
#ifndef KELM_TEST_MODE_CASE_H
#define KELM_TEST_MODE_CASE_H

#include <chrono>
#include <ostream>

#include "KelmRequestMode.h"
#include "simTypes.h"

namespace readertest {

struct ModeCase {
    KELM::RequestMode mode;
    sim::Mode simMode;
    const char* name;
};
inline void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

inline long msSince(std::chrono::steady_clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace readertest

#endif
