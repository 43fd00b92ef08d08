// The event queue and listener emitter behind every discovery class, fed
// directly as the device libraries' callbacks feed it: bursts, stops while
// a call runs or from inside one, and listeners deleted right after stop.
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "DiscoveryEvents.h"
#include "UsbManager.h"
#include "joiningThread.h"

namespace {

using namespace std::chrono_literals;
using KELM::Internal::DiscoveryEvents;

int threadCount() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.') ++count;
        ::closedir(dir);
    }
    return count;
}

// A listener whose calls can be held on a latch; counts calls begun and
// ended, and runs an optional action inside each call.
class HeldListener : public KELM::IUsbListener {
public:
    void onUsbEvent() override {
        std::unique_lock<std::mutex> lock(mutex);
        ++begun;
        if (inCall) ++overlapping;
        inCall = true;
        changed.notify_all();
        changed.wait(lock, [this] { return !held; });
        lock.unlock();
        if (inside) inside();
        lock.lock();
        inCall = false;
        ++ended;
        changed.notify_all();
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        held = false;
        changed.notify_all();
    }
    template <class Pred>
    bool waitUntil(Pred pred) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 20s, pred);
    }
    std::function<void()> inside;
    std::mutex mutex;
    std::condition_variable changed;
    bool held = true;
    bool inCall = false;
    int begun = 0;
    int ended = 0;
    int overlapping = 0;
};

void callListener(void* listener) { static_cast<KELM::IUsbListener*>(listener)->onUsbEvent(); }

std::string eventText(int n) { return "USB:ReaderType=\"x\":DeviceId=" + std::to_string(n); }

TEST(DiscoveryEmitter, BurstIsOneCallPerEventOnOneThreadAndKeepsTheNewest1000) {
    DiscoveryEvents events;
    HeldListener listener;
    events.start(&listener, &callListener);
    events.event("State=new:", eventText(0).c_str());
    ASSERT_TRUE(listener.waitUntil([&] { return listener.begun == 1; }));
    const int threads = threadCount();
    for (int n = 1; n < 10000; ++n) events.event("State=new:", eventText(n).c_str());
    EXPECT_EQ(threads, threadCount());
    EXPECT_EQ(1000, events.count());
    EXPECT_EQ(9999u, events.pendingCalls());

    listener.release();
    ASSERT_TRUE(listener.waitUntil([&] { return listener.ended == 10000; }));
    EXPECT_EQ(0, listener.overlapping);
    std::string text;
    ASSERT_TRUE(events.pop(text));
    EXPECT_EQ("State=new:" + eventText(9000), text);
    events.stop();
}

TEST(DiscoveryEmitter, StopReturnsOnlyAfterTheRunningCallAndNothingIsCalledAfterIt) {
    DiscoveryEvents events;
    HeldListener listener;
    events.start(&listener, &callListener);
    for (int n = 0; n < 5; ++n) events.event("State=gone:", eventText(n).c_str());
    ASSERT_TRUE(listener.waitUntil([&] { return listener.begun == 1; }));

    std::atomic<int> endedWhenStopped{-1};
    testsupport::JoiningThread stopper([&] {
        events.stop();
        std::lock_guard<std::mutex> lock(listener.mutex);
        endedWhenStopped = listener.ended;
    });
    listener.release();
    stopper.join();
    EXPECT_GE(endedWhenStopped.load(), 1);
    EXPECT_EQ(0u, events.pendingCalls());
    EXPECT_EQ(0, events.count());
    // Later events are still queued, with the maximum kept, but call nothing.
    for (int n = 0; n < 1001; ++n) events.event("State=new:", eventText(n).c_str());
    EXPECT_EQ(1000, events.count());
    EXPECT_EQ(0u, events.pendingCalls());
    std::lock_guard<std::mutex> lock(listener.mutex);
    EXPECT_EQ(listener.begun, listener.ended);
    EXPECT_EQ(endedWhenStopped.load(), listener.ended);
}

TEST(DiscoveryEmitter, StopFromInsideACallReturnsAndDropsThePendingCalls) {
    DiscoveryEvents events;
    HeldListener listener;
    listener.inside = [&] { events.stop(); };
    events.start(&listener, &callListener);
    for (int n = 0; n < 3; ++n) events.event("State=new:", eventText(n).c_str());
    ASSERT_TRUE(listener.waitUntil([&] { return listener.begun == 1; }));
    listener.release();
    ASSERT_TRUE(listener.waitUntil([&] { return listener.ended == 1; }));
    events.stop();  // waits for nothing further
    EXPECT_EQ(1, listener.begun);
    EXPECT_EQ(0u, events.pendingCalls());
}

TEST(DiscoveryEmitter, ListenerDeletedRightAfterStopIsNeverCalledAgain) {
    DiscoveryEvents events;
    for (int round = 0; round < 50; ++round) {
        auto* listener = new HeldListener;
        listener->held = false;
        events.start(listener, &callListener);
        std::atomic<bool> feeding{true};
        testsupport::JoiningThread feeder(testsupport::Release{[&] { feeding = false; }}, [&] {
            while (feeding) events.event("State=new:", "USB:DeviceId=1");
        });
        ASSERT_TRUE(listener->waitUntil([&] { return listener->ended >= 3; }));
        events.stop();
        delete listener;  // a call after this would touch freed memory
        feeding = false;
        feeder.join();
    }
}

// The USB manager without the communication library's events: an empty
// queue gives records that are not valid, before and after a stop.
TEST(DiscoveryEmitter, UsbManagerWithoutEventsPopsClearedRecords) {
    EXPECT_EQ(0, KELM::UsbManager::readerCount());
    const KELM::UsbScanInfo info = KELM::UsbManager::popDiscover();
    EXPECT_FALSE(info.isValid());
    EXPECT_EQ(0, info.state);
    EXPECT_EQ(0u, info.readerType);
}

}  // namespace
