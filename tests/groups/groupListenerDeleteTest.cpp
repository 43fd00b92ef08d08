// Listeners against the calls of other threads, through the reader module in
// both request modes: a listener that deletes its reader while another
// thread stops or replaces it, a connect listener replaced while its call
// runs, and the host-mode items read while another thread runs inventories.
//
// A wait that does not end within its bound names itself and aborts the
// program, so that a hang fails the test instead of stalling it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "IntRdrBase.h"
#include "KelmSignal.h"
#include "ReaderModule.h"
#include "joiningThread.h"
#include "requestRig.h"
#include "simReader.h"
#include "simRequests.h"

namespace {

using KELM::ListenerParam;
using KELM::PeerInfo;
using KELM::ReaderModule;
using KELM::Internal::ReaderBase;
using requesttest::CountingListener;
using requesttest::ModeCase;
using requesttest::RequestRig;
namespace req = sim::requests;

constexpr auto kBound = std::chrono::seconds(20);

// A one-way event between threads.
class Flag {
public:
    void set() {
        std::lock_guard<std::mutex> lock(mutex);
        on = true;
        changed.notify_all();
    }
    bool waitFor(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, timeout, [this] { return on; });
    }
    // Waits for the flag within kBound, or names the wait and aborts.
    void awaitOrAbort(const std::string& what) {
        if (waitFor(kBound)) return;
        std::fprintf(stderr, "hang: %s did not happen within %lld s\n", what.c_str(),
                     static_cast<long long>(kBound.count()));
        std::fflush(stderr);
        std::abort();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool on = false;
};

// Waits until another thread's call is inside the reader, within kBound.
// Nothing signals the entry, so this looks at the count every millisecond.
void awaitCallInside(const ReaderBase& base, const std::string& what) {
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (base.callsInside() == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "hang: no call of %s came inside the reader\n", what.c_str());
            std::fflush(stderr);
            std::abort();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

ListenerParam tcpListener(int port) { return ListenerParam::createTcpListenerParam(port, "127.0.0.1", false); }

// Runs its action inside the first onNewRequest call, and nothing after.
class ActingReaderListener : public KELM::IReaderListener {
public:
    void onNewRequest() override {
        if (!acted.exchange(true)) action();
    }
    std::function<void()> action;
    std::atomic<bool> acted{false};
};

// Runs its action inside the first onConnect call, and touches nothing of
// itself after it.
class ActingOnceConnectListener : public KELM::IConnectListener {
public:
    void onConnect(PeerInfo) override {
        if (!acted.exchange(true)) action();
    }
    void onDisconnect() override {}
    std::function<void()> action;
    std::atomic<bool> acted{false};
};

// Runs its action inside the first onConnect call; counts every call.
class ActingConnectListener : public KELM::IConnectListener {
public:
    void onConnect(PeerInfo) override {
        ++connects;
        if (!acted.exchange(true) && action) action();
        ++ended;
    }
    void onDisconnect() override {
        ++disconnects;
        std::lock_guard<std::mutex> lock(mutex);
        changed.notify_all();
    }
    bool waitDisconnects(int n) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return disconnects >= n; });
    }
    std::function<void()> action;
    std::atomic<bool> acted{false};
    std::atomic<int> connects{0};
    std::atomic<int> disconnects{0};
    std::atomic<int> ended{0};  // onConnect calls that have returned

private:
    std::mutex mutex;
    std::condition_variable changed;
};

class ListenerAgainstOtherThreads : public ::testing::TestWithParam<ModeCase> {};

// The listener deletes the module while another thread's call, made after
// the listener's call began, waits for that call: the stop of the
// listener, its replacement, the stop of the reader listener, or of the
// listener thread. Each call returns (an error, once the reader is gone, is
// allowed), the deletion ends, and a replacing listener is never called.
TEST_P(ListenerAgainstOtherThreads, ListenerThatDeletesItsReaderNeverHangsAnotherThreadsCall) {
    enum class Kind { Reader, Connect };
    struct Row {
        const char* what;
        Kind kind;
        std::function<int(ReaderModule&, KELM::IReaderListener*, KELM::IConnectListener*, int port)> call;
    };
    const Row rows[] = {
        {"stopNotification against onNewRequest", Kind::Reader,
         [](ReaderModule& m, KELM::IReaderListener*, KELM::IConnectListener*, int) {
             return m.async.stopNotification();
         }},
        {"replacing startNotification against onNewRequest", Kind::Reader,
         [](ReaderModule& m, KELM::IReaderListener* next, KELM::IConnectListener*, int) {
             return m.async.startNotification(next);
         }},
        {"stopListenerThread against onConnect", Kind::Connect,
         [](ReaderModule& m, KELM::IReaderListener*, KELM::IConnectListener*, int) { return m.stopListenerThread(); }},
        {"replacing startListenerThread against onConnect", Kind::Connect,
         [](ReaderModule& m, KELM::IReaderListener*, KELM::IConnectListener* next, int port) {
             return m.startListenerThread(tcpListener(port), next);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CountingListener nextReader;
        ActingConnectListener nextConnect;
        Flag entered, deleted, returned;
        ActingReaderListener readerListener;
        ActingOnceConnectListener connectListener;

        // The module comes from a reader rig (its own reader requests) or
        // waits for readers to connect to its listener.
        std::unique_ptr<RequestRig> rig;
        std::unique_ptr<sim::SimReader> peer;
        std::unique_ptr<ReaderModule> listening;
        std::unique_ptr<ReaderModule>* owner = nullptr;
        const int port = requesttest::freePort();
        if (row.kind == Kind::Reader) {
            rig = std::make_unique<RequestRig>(GetParam());
            ASSERT_TRUE(rig->connected);
            owner = &rig->module;
        } else {
            peer = std::make_unique<sim::SimReader>(GetParam().simMode);
            listening = std::make_unique<ReaderModule>(GetParam().mode);
            owner = &listening;
        }
        ReaderModule* const module = owner->get();
        const ReaderBase& base = *static_cast<const ReaderBase*>(module->privateInterface());
        const auto deleteInside = [&] {
            entered.set();
            awaitCallInside(base, row.what);
            owner->reset();
            deleted.set();
        };
        readerListener.action = deleteInside;
        connectListener.action = deleteInside;

        int result = 1;
        testsupport::JoiningThread other(testsupport::Release{[&] { entered.set(); }}, [&] {
            entered.awaitOrAbort("the listener's call");
            if (!readerListener.acted && !connectListener.acted) return;  // the set-up failed
            result = row.call(*module, &nextReader, &nextConnect, port);
            returned.set();
        });
        if (row.kind == Kind::Reader) {
            ASSERT_EQ(0, module->async.startNotification(&readerListener));
            ASSERT_TRUE(rig->sim.sendRequest(req::inputChange(1)));
        } else {
            ASSERT_EQ(0, module->startListenerThread(tcpListener(port), &connectListener));
            ASSERT_TRUE(peer->connectTcp("127.0.0.1", port));
        }
        returned.awaitOrAbort(std::string(row.what) + ": the other thread's call returning");
        deleted.awaitOrAbort(std::string(row.what) + ": the deletion ending");
        other.join();
        EXPECT_LE(result, 0) << "0 or an error code";
        EXPECT_EQ(nullptr, *owner);
        EXPECT_EQ(0, nextReader.count());
        EXPECT_EQ(0, nextConnect.connects.load());
        if (peer) peer->stop();
    }
}

// A replaced connect listener is not called again once the replacing start
// has returned: the start waits for its running onConnect, so that the
// application may free it right after. Here the replacing thread frees it
// at once; were the start not to wait, the call still running would touch
// freed memory. The disconnect and connect that came while the old
// listener's call ran reach the new listener.
TEST_P(ListenerAgainstOtherThreads, ReplacingTheConnectListenerWaitsForItsRunningCall) {
    sim::SimReader peer(GetParam().simMode);
    ReaderModule module(GetParam().mode);
    Flag entered, release, returned;
    auto old = std::make_unique<ActingConnectListener>();
    old->action = [&] {
        entered.set();
        release.awaitOrAbort("the release of the old listener's call");
    };
    ActingConnectListener next;
    const int port = requesttest::freePort();
    ASSERT_EQ(0, module.startListenerThread(tcpListener(port), old.get()));
    ASSERT_TRUE(peer.connectTcp("127.0.0.1", port));
    entered.awaitOrAbort("onConnect of the old listener");
    // The reader goes and comes back while the old listener is held.
    const ReaderBase& base = *static_cast<const ReaderBase*>(module.privateInterface());
    peer.closeConnections();
    ASSERT_TRUE(peer.waitOpenConnections(0, 5000));
    ASSERT_TRUE(peer.connectTcp("127.0.0.1", port));
    for (const auto until = std::chrono::steady_clock::now() + kBound;
         base.pendingListenerCalls() < 2 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(2u, base.pendingListenerCalls()) << "a disconnect and a connect wait";

    int result = 1;
    testsupport::JoiningThread replacer(testsupport::Release{[&] { release.set(); }}, [&] {
        result = module.startListenerThread(tcpListener(port), &next);
        old.reset();  // the application frees the listener it replaced
        returned.set();
    });
    EXPECT_FALSE(returned.waitFor(std::chrono::milliseconds(100))) << "waits for the running onConnect";
    release.set();
    returned.awaitOrAbort("the replacing start returning");
    replacer.join();
    EXPECT_EQ(-5008, result) << "the listener thread runs already";

    // The pending disconnect and connect, and what comes next, reach the
    // new listener alone.
    EXPECT_TRUE(next.waitDisconnects(1));
    peer.closeConnections();
    EXPECT_TRUE(next.waitDisconnects(2));
    EXPECT_EQ(1, next.connects.load());
    EXPECT_EQ(0, module.stopListenerThread());
    peer.stop();
}

INSTANTIATE_TEST_SUITE_P(BothRequestModes, ListenerAgainstOtherThreads, ::testing::ValuesIn(requesttest::kModes),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// The worker of connect listeners: replacing the listener hands the
// connects and disconnects pending at the replacement to the new one and
// waits for the old one's running call; made inside that call, it returns
// at once. The old listener is not called again.
TEST(ConnectListenerWorker, ReplacementHandsPendingEventsOnAndWaitsForTheRunningCall) {
    for (const bool fromInside : {false, true}) {
        SCOPED_TRACE(fromInside ? "replaced inside the call" : "replaced from another thread");
        // Declared before the worker, which joins its thread when it goes.
        ActingConnectListener next;
        ActingConnectListener old;
        Flag entered, posted, release, replaced;
        KELM::Internal::SignalWorker worker;
        // Every way out lets the old listener's call end first.
        const std::unique_ptr<Flag, void (*)(Flag*)> releaseOnExit(&release, [](Flag* f) { f->set(); });
        const std::unique_ptr<Flag, void (*)(Flag*)> postedOnExit(&posted, [](Flag* f) { f->set(); });
        old.action = [&] {
            entered.set();
            posted.awaitOrAbort("the events behind the old listener's call");
            if (fromInside) {
                EXPECT_EQ(0, worker.setConnectListener(&next));
                replaced.set();
            }
            release.awaitOrAbort("the release of the old listener's call");
        };
        ASSERT_EQ(0, worker.setConnectListener(&old));
        worker.postConnect("TCP:PeerAddress=127.0.0.1:PeerPort=1");
        entered.awaitOrAbort("onConnect of the old listener");
        worker.postDisconnect();
        worker.postConnect("TCP:PeerAddress=127.0.0.1:PeerPort=2");
        const uint64_t pending = worker.pendingCalls();
        posted.set();
        ASSERT_EQ(2u, pending);

        if (fromInside) {
            replaced.awaitOrAbort("the replacement inside the call returning");
            release.set();
        } else {
            testsupport::JoiningThread replacer(testsupport::Release{[&] { release.set(); }}, [&] {
                EXPECT_EQ(0, worker.setConnectListener(&next));
                replaced.set();
            });
            EXPECT_FALSE(replaced.waitFor(std::chrono::milliseconds(100))) << "waits for the running onConnect";
            EXPECT_EQ(2u, worker.pendingCalls()) << "the pending events stay";
            release.set();
            replaced.awaitOrAbort("the replacement returning");
        }
        EXPECT_TRUE(next.waitDisconnects(1));
        worker.postDisconnect();
        EXPECT_TRUE(next.waitDisconnects(2));
        EXPECT_EQ(1, next.connects.load()) << "the connect pending at the replacement reaches the new listener";
        EXPECT_EQ(1, old.connects.load());
        EXPECT_EQ(0, old.disconnects.load());
        ASSERT_EQ(0, worker.setConnectListener(nullptr));
        EXPECT_EQ(1, old.ended.load());
    }
}

}  // namespace
