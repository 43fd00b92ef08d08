// The engine's clock: a scale shortens every pause and deadline alike, and a
// deadline counts on the monotonic clock in engine milliseconds.
#include <gtest/gtest.h>

#include <chrono>

#include "FwUpdateClock.h"
#include "fwClockScale.h"

using KELM::Internal::FwUpdateClock;

namespace {

}  // namespace

TEST(UpdateClock, AScaleShortensPausesAndDeadlinesAlike) {
    fwtest::ClockScale guard(0.001);
    EXPECT_EQ(std::chrono::milliseconds(60), FwUpdateClock::scaled(60000));
    EXPECT_EQ(FwUpdateClock::Clock::duration::zero(), FwUpdateClock::scaled(0));
    EXPECT_EQ(FwUpdateClock::Clock::duration::zero(), FwUpdateClock::scaled(-5));

    const auto t0 = FwUpdateClock::Clock::now();
    FwUpdateClock::sleepFor(60000);  // 60 ms of real time
    EXPECT_GE(FwUpdateClock::Clock::now() - t0, std::chrono::milliseconds(60));

    const auto deadline = FwUpdateClock::deadlineAfter(300000);  // 300 ms real
    const int64_t left = FwUpdateClock::remainingMs(deadline);
    EXPECT_GT(left, 0);
    EXPECT_LE(left, 300000);
    EXPECT_EQ(0, FwUpdateClock::remainingMs(FwUpdateClock::Clock::now() - std::chrono::seconds(1)));

    // Values that make no scale are ignored.
    FwUpdateClock::setScale(0);
    FwUpdateClock::setScale(-1);
    EXPECT_DOUBLE_EQ(0.001, FwUpdateClock::scale());
}
