// The listener threads of a reader under load and at their edges: bursts,
// stops and deletes from outside and from inside a listener call, start and
// stop cycles, and reader types changing under configuration work.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "IntRdrBase.h"
#include "joiningThread.h"
#include "requestRig.h"

namespace {

using KELM::Internal::EventInfo;
using KELM::Internal::ReaderBase;
using requesttest::Bytes;
using requesttest::CountingListener;
using requesttest::ModeCase;
using requesttest::RequestRig;

using requesttest::threadCount;

// An input-state request whose byte b shows up in its queued item.
Bytes inputState(unsigned char b) { return {0x74, 0x00, b}; }

class ReaderSignals : public ::testing::TestWithParam<ModeCase> {
protected:
    void SetUp() override { ASSERT_TRUE(rig.connected); }
    // Declared before the rig, so that on every way out of a test the
    // reader, and with it every listener call, ends before the listener.
    CountingListener listener;
    RequestRig rig{GetParam()};
};

// 10,000 requests back to back: every one answered in order, queues at
// their maxima holding the newest, one listener call per notice, none
// overlapping, and no thread per event.
TEST_P(ReaderSignals, BurstOfTenThousandRequests) {
    constexpr int kRequests = 10000;
    ReaderBase& b = rig.base();
    std::atomic<size_t> maxThreads{0};
    std::atomic<int> sampled{0};
    listener.action = [&] {
        if (sampled++ % 200 != 0) return;
        const size_t n = threadCount();
        size_t seen = maxThreads.load();
        while (n > seen && !maxThreads.compare_exchange_weak(seen, n)) {
        }
    };
    ASSERT_EQ(0, b.startNotification(&listener));
    const size_t threadsBefore = threadCount();
    std::vector<Bytes> requests;
    std::vector<Bytes> expectedAnswers;
    std::vector<unsigned char> inputBytes;
    for (int i = 0; i < kRequests; ++i) {
        switch (i % 3) {
        case 0:
            requests.push_back(inputState(static_cast<unsigned char>(i / 3)));
            inputBytes.push_back(static_cast<unsigned char>(i / 3));
            break;
        case 1:
            requests.push_back({0x2B, 0x00, 0x00, 0x00});
            expectedAnswers.push_back({0x2B, 0x00});
            break;
        default:
            requests.push_back({0x2D, 0x00, 0x00, 0x00});
            expectedAnswers.push_back({0x2D, 0x00});
        }
    }
    const size_t before = rig.sim.answers().size();
    for (size_t at = 0; at < requests.size(); at += 500)
        ASSERT_TRUE(rig.sim.sendRequests(std::vector<Bytes>(
            requests.begin() + static_cast<long>(at),
            requests.begin() + static_cast<long>(std::min(requests.size(), at + 500)))));
    ASSERT_TRUE(rig.sim.waitAnswers(before + expectedAnswers.size(), 60000))
        << rig.sim.answers().size() - before << " answers, " << listener.count() << " calls";
    ASSERT_TRUE(listener.waitCalls(kRequests, 60000)) << listener.count() << " calls";
    EXPECT_EQ(expectedAnswers, rig.answersFrom(before));
    EXPECT_FALSE(listener.overlapped);
    EXPECT_LE(maxThreads.load(), threadsBefore + 1) << "threads stay flat during the burst";

    EXPECT_EQ(1000u, b.eventInfoQueue.itemCount());
    EventInfo last{};
    EventInfo notice;
    while (b.eventInfoQueue.pop(notice)) last = notice;
    EXPECT_EQ(requests.back()[0], last.command);
    ASSERT_EQ(100u, b.inputEventQueue.itemCount());
    std::unique_ptr<const KELM::InputEventItem> item;
    for (size_t i = inputBytes.size() - 100; i < inputBytes.size(); ++i) {
        ASSERT_TRUE(b.inputEventQueue.pop(item));
        EXPECT_EQ(inputBytes[i] & 0x0Fu, item->inputState) << i;
    }
    EXPECT_EQ(0, b.stopNotification());
    EXPECT_EQ(kRequests, listener.count());
}

TEST_P(ReaderSignals, StopInsideTheListenerEndsTheCalls) {
    ReaderBase& b = rig.base();
    listener.action = [&] { EXPECT_EQ(0, b.stopNotification()); };
    ASSERT_EQ(0, b.startNotification(&listener));
    std::vector<Bytes> burst(50, inputState(1));
    ASSERT_TRUE(rig.sim.sendRequests(burst));
    ASSERT_TRUE(listener.waitCalls(1));
    // Started again without a listener, the reader's requests are answered
    // again; the stopped listener hears of none of them.
    ASSERT_EQ(0, b.startNotification(nullptr));
    ASSERT_TRUE(rig.sendAndSettle({inputState(2)}));
    EXPECT_EQ(1, listener.count());
}

// A stop from another thread in the middle of a burst returns once no call
// runs; nothing is called after it.
TEST_P(ReaderSignals, StopMidBurstFromAnotherThread) {
    std::atomic<bool> stopped{false};
    std::atomic<bool> calledAfterStop{false};
    listener.action = [&] {
        if (stopped) calledAfterStop = true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    };
    ReaderBase& b = rig.base();
    ASSERT_EQ(0, b.startNotification(&listener));
    ASSERT_TRUE(rig.sim.sendRequests(std::vector<Bytes>(2000, inputState(3))));
    ASSERT_TRUE(listener.waitCalls(10));
    EXPECT_EQ(0, b.stopNotification());
    stopped = true;
    EXPECT_FALSE(listener.inside);
    const int atStop = listener.count();
    ASSERT_EQ(0, b.startNotification(nullptr));
    ASSERT_TRUE(rig.sendAndSettle({}));
    EXPECT_EQ(atStop, listener.count());
    EXPECT_FALSE(calledAfterStop);
}

TEST_P(ReaderSignals, DeleteInsideTheListener) {
    listener.action = [&] { rig.module.reset(); };
    ASSERT_EQ(0, rig.base().startNotification(&listener));
    ASSERT_TRUE(rig.sim.sendRequests(std::vector<Bytes>(20, inputState(4))));
    ASSERT_TRUE(listener.waitCalls(1));
    EXPECT_EQ(1, listener.count());
    EXPECT_EQ(nullptr, rig.module);
}

// Deleting from another thread waits for the running call; pending calls
// are dropped and nothing is called once the delete returned.
TEST_P(ReaderSignals, DeleteDuringACallWithCallsPending) {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool release = false;
    listener.action = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
    };
    ASSERT_EQ(0, rig.base().startNotification(&listener));
    ASSERT_TRUE(rig.sim.sendRequests(std::vector<Bytes>(30, inputState(5))));
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return entered; }));
    }
    std::atomic<bool> deleted{false};
    testsupport::JoiningThread deleter([&] {
        rig.module.reset();
        deleted = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(deleted) << "the delete waits for the running call";
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
        changed.notify_all();
    }
    deleter.join();
    EXPECT_FALSE(listener.inside);
    EXPECT_LE(listener.count(), 30);
    const int atDelete = listener.count();
    EXPECT_EQ(1, atDelete) << "pending calls were dropped";
}

// Notification switched on and off 1000 times while the reader keeps
// sending: no thread is left behind, and no call comes after the last stop.
TEST_P(ReaderSignals, ThousandStartStopCyclesWhileTheReaderSends) {
    ReaderBase& b = rig.base();
    ASSERT_EQ(0, b.startNotification(&listener));
    ASSERT_EQ(0, b.stopNotification());
    const size_t threadsBefore = threadCount();
    std::atomic<bool> sending{true};
    testsupport::JoiningThread sender([&] {
        while (sending) {
            if (!rig.sim.sendRequests(std::vector<Bytes>(5, inputState(6)))) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(0, b.startNotification(&listener));
        ASSERT_EQ(0, b.stopNotification());
    }
    sending = false;
    sender.join();
    const int atStop = listener.count();
    ASSERT_EQ(0, b.startNotification(nullptr));
    ASSERT_TRUE(rig.sendAndSettle({}));
    EXPECT_EQ(atStop, listener.count());
    EXPECT_LE(threadCount(), threadsBefore + 1) << "no thread per cycle";
    EXPECT_FALSE(listener.overlapped);
}

// Identifications of the same and of another reader type arrive while
// another thread reads and writes configuration pages: the thread
// sanitizer sees every image use under the configuration lock, and a page
// transfer never waits for the request path or the reverse.
TEST_P(ReaderSignals, IdentificationsDuringConfigurationWork) {
    ReaderBase& b = rig.base();
    ASSERT_EQ(0, b.startNotification(nullptr));
    ASSERT_EQ(0, b.setReaderType(100));
    std::atomic<bool> working{true};
    testsupport::JoiningThread worker([&] {
        while (working) {
            b.readConfigurationPage(1, true);
            {
                std::lock_guard<std::mutex> lock(b.configLock());
                b.getConfigMemory(true).modifiedPages.insert(1);
            }
            b.writeModifiedConfiguration(true);
        }
    });
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(rig.sendAndSettle({requesttest::identificationOf(i % 4 == 3 ? 140 : 100, 1)}));
    working = false;
    worker.join();
    EXPECT_EQ(140u, b.getReaderType());
}

INSTANTIATE_TEST_SUITE_P(BothRequestModes, ReaderSignals, ::testing::ValuesIn(requesttest::kModes),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Pending connects and disconnects keep their order and are bounded: a
// listener held in its first call sees that one, then the newest 100.
TEST(SignalConnectionQueue, PendingEventsKeepOrderAndDropTheOldest) {
    class Held : public KELM::IConnectListener {
    public:
        void onConnect(KELM::PeerInfo peer) override {
            std::unique_lock<std::mutex> lock(mutex);
            ports.push_back(peer.port);
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        }
        void onDisconnect() override {
            std::lock_guard<std::mutex> lock(mutex);
            ports.push_back(-1);
            changed.notify_all();
        }
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        std::vector<int> ports;
    } listener;
    KELM::Internal::SignalWorker worker;
    KELM::Internal::SignalConnection signal(worker);
    ASSERT_EQ(0, signal.setListener(&listener));
    signal.emitSignalConnect("TCP:PeerAddress=127.0.0.1:PeerPort=1");
    {
        std::unique_lock<std::mutex> lock(listener.mutex);
        ASSERT_TRUE(listener.changed.wait_for(lock, std::chrono::seconds(5), [&] { return listener.ports.size() == 1; }));
    }
    for (int port = 2; port <= 150; ++port) signal.emitSignalConnect("TCP:PeerAddress=127.0.0.1:PeerPort=" + std::to_string(port));
    signal.emitSignalDisconnect();
    {
        std::unique_lock<std::mutex> lock(listener.mutex);
        listener.released = true;
        listener.changed.notify_all();
        ASSERT_TRUE(listener.changed.wait_for(lock, std::chrono::seconds(5), [&] { return listener.ports.size() == 101; }));
    }
    EXPECT_EQ(0, signal.setListener(nullptr));
    std::vector<int> expected{1};
    for (int port = 52; port <= 150; ++port) expected.push_back(port);
    expected.push_back(-1);
    EXPECT_EQ(expected, listener.ports);
}

}  // namespace
