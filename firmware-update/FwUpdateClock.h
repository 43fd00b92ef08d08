// The one clock of the update engine. Every pause and deadline of an update
// goes through it, so that tests can shorten them: with a scale of 0.001 a
// wait of 60 s takes 60 ms. The scale is 1 unless a test sets it.
#ifndef KELM_FW_UPDATE_CLOCK_H
#define KELM_FW_UPDATE_CLOCK_H

#include <chrono>
#include <cstdint>

namespace KELM {
namespace Internal {

class FwUpdateClock {
public:
    using Clock = std::chrono::steady_clock;

    // For tests: how much of each engine millisecond passes in real time
    // (above 0; other values are ignored).
    static void setScale(double scale);
    static double scale();
    // For tests: told the engine milliseconds of every sleepFor before the
    // sleep begins, so that a test sees each pause and wait of a procedure
    // (null: nobody). Set it only while no update runs.
    using SleepWatcher = void (*)(int64_t ms);
    static void watchSleeps(SleepWatcher watcher);

    // The real time of ms engine milliseconds (0 for ms of 0 or less).
    static Clock::duration scaled(int64_t ms);
    // Now plus ms engine milliseconds, on the monotonic clock.
    static Clock::time_point deadlineAfter(int64_t ms);
    // Engine milliseconds left until the deadline, 0 once it has passed.
    static int64_t remainingMs(Clock::time_point deadline);
    // Sleeps ms engine milliseconds.
    static void sleepFor(int64_t ms);
};

}  // namespace Internal
}  // namespace KELM

#endif
