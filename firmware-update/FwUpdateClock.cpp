/*
 * Turns engine milliseconds into steady-clock time and back through one process-wide scale.
 * Deadlines are multiplied by the scale when made and divided by it when read, so the scale must
 * stay the same in between.
 */
#include "FwUpdateClock.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace KELM {
namespace Internal {

namespace {
std::atomic<double> g_scale{1.0};
std::atomic<FwUpdateClock::SleepWatcher> g_sleepWatcher{nullptr};
}

void FwUpdateClock::setScale(double scale) {
    // NaN fails the comparison; a scale of 0 would make remainingMs divide by zero.
    if (scale > 0 && std::isfinite(scale)) g_scale = scale;
}

double FwUpdateClock::scale() { return g_scale.load(); }

void FwUpdateClock::watchSleeps(SleepWatcher watcher) { g_sleepWatcher = watcher; }

FwUpdateClock::Clock::duration FwUpdateClock::scaled(int64_t ms) {
    if (ms <= 0) return Clock::duration::zero();
    const std::chrono::duration<double, std::milli> real(static_cast<double>(ms) * g_scale.load());
    return std::chrono::duration_cast<Clock::duration>(real);
}

FwUpdateClock::Clock::time_point FwUpdateClock::deadlineAfter(int64_t ms) { return Clock::now() + scaled(ms); }

int64_t FwUpdateClock::remainingMs(Clock::time_point deadline) {
    const Clock::duration left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    const double ms = std::chrono::duration<double, std::milli>(left).count() / g_scale.load();
    // Rounded up so that 0 means expired: 0.2 ms left gives 1.
    return static_cast<int64_t>(std::ceil(ms));
}

void FwUpdateClock::sleepFor(int64_t ms) {
    // The watcher gets the unscaled ms, even 0 or less, where no sleep follows.
    if (const SleepWatcher watcher = g_sleepWatcher.load()) watcher(ms);
    const Clock::duration d = scaled(ms);
    if (d > Clock::duration::zero()) std::this_thread::sleep_for(d);
}

}  // namespace Internal
}  // namespace KELM
