// Listener mode (readers connecting to the host) and serial detection,
// through the reader module against the simulated reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "IntRdrBase.h"
#include "oneWayEvent.h"
#include "requestRig.h"

namespace {

using KELM::ListenerParam;
using KELM::PeerInfo;
using KELM::ReaderModule;
using requesttest::ModeCase;

class RecordingConnectListener : public KELM::IConnectListener {
public:
    void onConnect(PeerInfo peer) override {
        if (onConnectAction) onConnectAction();
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back("connect " + peer.address + " " + std::to_string(peer.port));
        changed.notify_all();
    }
    void onDisconnect() override {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back("disconnect");
        changed.notify_all();
    }
    bool waitEvents(size_t n, int timeoutMs = 5000) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return events.size() >= n; });
    }
    std::vector<std::string> all() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }

    std::function<void()> onConnectAction;

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
};

ListenerParam tcpListener(int port) { return ListenerParam::createTcpListenerParam(port, "127.0.0.1", false); }

class ListenerMode : public ::testing::TestWithParam<ModeCase> {
protected:
    void TearDown() override {
        module.reset();
        sim.stop();
    }
    KELM::Internal::ReaderBase& base() {
        return *static_cast<KELM::Internal::ReaderBase*>(module->privateInterface());
    }

    sim::SimReader sim{GetParam().simMode};
    std::unique_ptr<ReaderModule> module = std::make_unique<ReaderModule>(GetParam().mode);
};

TEST_P(ListenerMode, ConnectAndDisconnectReachTheListenerWithThePeer) {
    RecordingConnectListener listener;
    const int port = requesttest::freePort();
    ASSERT_EQ(0, module->startListenerThread(tcpListener(port), &listener));
    ASSERT_TRUE(sim.connectTcp("127.0.0.1", port));
    ASSERT_TRUE(listener.waitEvents(1));
    const std::string connect = listener.all()[0];
    EXPECT_EQ(0u, connect.find("connect 127.0.0.1 ")) << connect;
    EXPECT_NE("connect 127.0.0.1 0", connect) << "the peer's port is given";
    sim.closeConnections();
    ASSERT_TRUE(listener.waitEvents(2));
    EXPECT_EQ("disconnect", listener.all()[1]);
    EXPECT_EQ(0, module->stopListenerThread());
}

// A reader that connects over IPv6 reaches the listener with its whole
// address: the peer text's colons do not cut it.
TEST_P(ListenerMode, AnIpV6PeerKeepsItsAddress) {
    RecordingConnectListener listener;
    const int port = requesttest::freePort();
    ASSERT_EQ(0, module->startListenerThread(ListenerParam::createTcpListenerParam(port, "::1", false), &listener));
    ASSERT_TRUE(sim.connectTcp("::1", port));
    ASSERT_TRUE(listener.waitEvents(1));
    const std::string connect = listener.all()[0];
    EXPECT_EQ(0u, connect.find("connect ::1 ")) << connect;
    EXPECT_NE("connect ::1 0", connect) << "the peer's port is given";
    EXPECT_EQ(0, module->stopListenerThread());
}

// A start that fails keeps the connect listener registered: a later start
// of the listener alone reports to it.
TEST_P(ListenerMode, FailedStartsKeepTheNewListener) {
    RecordingConnectListener first, second;
    ListenerParam none;
    EXPECT_EQ(-5030, module->startListenerThread(none, &first));
    const int port = requesttest::freePort();
    // An address the listener text cannot carry listens nowhere: the port
    // stays free for the start below.
    for (const std::string& address : {std::string("127.0.0.1\":KeepAlive=\"0"), std::string("127.0.0.1\0", 10)}) {
        const ListenerParam refused = ListenerParam::createTcpListenerParam(port, address, true);
        EXPECT_EQ(-5009, module->startListenerThread(refused, &first));
        EXPECT_EQ("QUIRN error -5009: Listener parameter error", module->lastErrorText());
    }
    ASSERT_EQ(0, base().startListenerThread(tcpListener(port)));
    EXPECT_EQ(-5008, module->startListenerThread(tcpListener(port), &second));
    EXPECT_EQ(-5008, module->lastError());
    ASSERT_TRUE(sim.connectTcp("127.0.0.1", port));
    ASSERT_TRUE(second.waitEvents(1));
    EXPECT_TRUE(first.all().empty());
}

// After a stop nobody hears of new readers; a stop made inside onConnect
// returns.
TEST_P(ListenerMode, StopRemovesTheListenerAlsoFromInsideItsCall) {
    RecordingConnectListener listener;
    std::mutex mutex;
    std::condition_variable changed;
    int stopResult = 1;
    listener.onConnectAction = [&] {
        const int r = module->stopListenerThread();
        std::lock_guard<std::mutex> lock(mutex);
        stopResult = r;
        changed.notify_all();
    };
    const int port = requesttest::freePort();
    ASSERT_EQ(0, module->startListenerThread(tcpListener(port), &listener));
    ASSERT_TRUE(sim.connectTcp("127.0.0.1", port));
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return stopResult != 1; }));
    }
    EXPECT_EQ(0, stopResult);
    ASSERT_TRUE(listener.waitEvents(1));
    // The listener runs again without the connect callbacks.
    ASSERT_EQ(0, base().startListenerThread(tcpListener(port)));
    ASSERT_TRUE(sim.connectTcp("127.0.0.1", port));
    ASSERT_EQ(0, base().startNotification(nullptr));
    const size_t before = sim.answers().size();
    ASSERT_TRUE(sim.sendRequest({0x99, 0x00}));
    ASSERT_TRUE(sim.waitAnswers(before + 1, 5000)) << "the reader's channel works";
    EXPECT_EQ(1u, listener.all().size());
}

// Deleting the module inside onConnect is safe; its disconnect is not
// reported any more.
TEST_P(ListenerMode, DeleteInsideOnConnect) {
    RecordingConnectListener listener;
    listener.onConnectAction = [&] { module.reset(); };
    const int port = requesttest::freePort();
    ASSERT_EQ(0, module->startListenerThread(tcpListener(port), &listener));
    ASSERT_TRUE(sim.connectTcp("127.0.0.1", port));
    ASSERT_TRUE(listener.waitEvents(1));
    EXPECT_EQ(nullptr, module);
    sim.closeConnections();
    EXPECT_FALSE(listener.waitEvents(2, 300));
}

// Both listeners of one reader in one object: each call is recorded with
// the thread it ran on, and a call that begins while another runs is noted.
class BothListeners : public KELM::IConnectListener, public KELM::IReaderListener {
public:
    void onConnect(PeerInfo) override { run("connect", onConnectAction); }
    void onDisconnect() override { run("disconnect", nullptr); }
    void onNewRequest() override { run("request", onNewRequestAction); }
    bool waitCalls(size_t n, int timeoutMs = 5000) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return calls.size() >= n; });
    }
    std::vector<std::string> names() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> out;
        for (const auto& c : calls) out.push_back(c.first);
        return out;
    }
    size_t threads() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::thread::id> ids;
        for (const auto& c : calls)
            if (std::find(ids.begin(), ids.end(), c.second) == ids.end()) ids.push_back(c.second);
        return ids.size();
    }

    std::function<void()> onConnectAction;
    std::function<void()> onNewRequestAction;
    std::atomic<bool> overlapped{false};
    testsupport::OneWayEvent connectEntered;

private:
    void run(const char* name, const std::function<void()>& action) {
        if (inside.exchange(true)) overlapped = true;
        if (std::string(name) == "connect") connectEntered.set();
        if (action) action();
        inside = false;
        std::lock_guard<std::mutex> lock(mutex);
        calls.emplace_back(name, std::this_thread::get_id());
        changed.notify_all();
    }
    std::atomic<bool> inside{false};
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::string, std::thread::id>> calls;
};

// Notification and listener mode with both listeners; the reader connects,
// and once onConnect has begun sends two input events (onNewRequest each)
// and an unknown request, whose answer tells that both were handled.
::testing::AssertionResult connectAndSendTwoRequests(ReaderModule& module, sim::SimReader& sim,
                                                     BothListeners& listener) {
    auto& base = *static_cast<KELM::Internal::ReaderBase*>(module.privateInterface());
    if (base.startNotification(&listener) != 0) return ::testing::AssertionFailure() << "notification";
    const int port = requesttest::freePort();
    if (module.startListenerThread(tcpListener(port), &listener) != 0)
        return ::testing::AssertionFailure() << "listener mode";
    if (!sim.connectTcp("127.0.0.1", port) || !listener.connectEntered.wait())
        return ::testing::AssertionFailure() << "no onConnect";
    const size_t before = sim.answers().size();
    namespace req = sim::requests;
    if (!sim.sendRequests({req::inputChange(0x01), req::inputChange(0x02), req::unknown(0x99)}) ||
        !sim.waitAnswers(before + 1, 5000))
        return ::testing::AssertionFailure() << "the requests were not handled";
    return ::testing::AssertionSuccess();
}

// All listener calls of one reader run on one thread, in the order their
// events came: a reader that connects and sends two requests while
// onConnect still runs has its onNewRequest calls after it, not beside it.
TEST_P(ListenerMode, ListenerCallsRunOnOneThreadInTheOrderOfTheirEvents) {
    BothListeners listener;
    testsupport::OneWayEvent release;
    listener.onConnectAction = [&] { release.wait(); };
    const std::unique_ptr<testsupport::OneWayEvent, void (*)(testsupport::OneWayEvent*)> releaseOnExit(
        &release, [](testsupport::OneWayEvent* e) { e->set(); });
    ASSERT_TRUE(connectAndSendTwoRequests(*module, sim, listener));
    EXPECT_TRUE(listener.names().empty()) << "nothing ran beside onConnect";
    release.set();
    ASSERT_TRUE(listener.waitCalls(3));
    sim.closeConnections();
    ASSERT_TRUE(listener.waitCalls(4));
    EXPECT_EQ((std::vector<std::string>{"connect", "request", "request", "disconnect"}), listener.names());
    EXPECT_EQ(1u, listener.threads());
    EXPECT_FALSE(listener.overlapped.load());
    EXPECT_EQ(0, module->stopListenerThread());
    EXPECT_EQ(0, base().stopNotification());
}

// A stop of one listener from inside the other's call returns at once on
// the shared thread: the stopped listener's pending calls are dropped, the
// other's stay.
TEST_P(ListenerMode, StoppingOneListenerFromInsideTheOthersCall) {
    struct Row {
        const char* what;
        bool stopNotificationInOnConnect;  // else: stop listener mode inside onNewRequest
        std::vector<std::string> calls;
    };
    const Row rows[] = {
        {"notification stopped inside onConnect", true, {"connect", "disconnect"}},
        {"listener mode stopped inside onNewRequest", false, {"connect", "request", "request"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        BothListeners listener;
        testsupport::OneWayEvent release, stopped;
        int stopResult = 1;
        listener.onConnectAction = [&] {
            release.wait();
            if (!row.stopNotificationInOnConnect) return;
            stopResult = base().stopNotification();
            stopped.set();
        };
        listener.onNewRequestAction = [&, first = true]() mutable {
            if (row.stopNotificationInOnConnect || !first) return;
            first = false;
            stopResult = module->stopListenerThread();
            stopped.set();
        };
        const std::unique_ptr<testsupport::OneWayEvent, void (*)(testsupport::OneWayEvent*)> releaseOnExit(
            &release, [](testsupport::OneWayEvent* e) { e->set(); });
        ASSERT_TRUE(connectAndSendTwoRequests(*module, sim, listener));
        if (!row.stopNotificationInOnConnect) {
            // The requests are behind onConnect; a disconnect behind them is dropped by the stop.
            sim.closeConnections();
            ASSERT_TRUE(sim.waitOpenConnections(0, 5000));
        }
        release.set();
        ASSERT_TRUE(stopped.wait());
        EXPECT_EQ(0, stopResult);
        if (row.stopNotificationInOnConnect) sim.closeConnections();
        ASSERT_TRUE(listener.waitCalls(row.calls.size()));
        EXPECT_FALSE(listener.waitCalls(row.calls.size() + 1, 300)) << "nothing more is called";
        EXPECT_EQ(row.calls, listener.names());
        base().stopNotification();
        module->stopListenerThread();
    }
}

INSTANTIATE_TEST_SUITE_P(BothRequestModes, ListenerMode, ::testing::ValuesIn(requesttest::kModes),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

class CountingDetectListener : public KELM::IComDetListener {
public:
    void onTryDetect(KELM::Connector) override { ++tries; }
    int tries = 0;
};

// Without a serial port the detection fails with the serial library's
// error; the connector of the connection before is cleared, and no reader
// information is asked for.
TEST(SerialDetection, FailureClearsTheConnectorAndReadsNothing) {
    sim::SimReader sim(sim::Mode::OnePort);
    const int port = sim.listenTcp();
    ReaderModule module(KELM::BiDirectional);
    KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", port);
    c.readerInfoMode = 0;
    ASSERT_EQ(0, module.connect(c));
    ASSERT_EQ(0, module.disconnect());
    CountingDetectListener listener;
    const int r = module.detectSerial(KELM::DetectorSerial::createDetector("/dev/kelm-no-such-port", 0), &listener);
    EXPECT_LT(r, 0);
    EXPECT_EQ(r, module.lastError());
    EXPECT_EQ(KELM::Connector().connectorToString(), module.currentConnector().connectorToString());
    EXPECT_TRUE(sim.commands().empty());
    EXPECT_FALSE(module.isConnected());
    sim.stop();
}

// An application built against the listener interfaces calls their
// operations by their places in the table of virtual operations: each
// interface's operations come first, in their order, the destructor after
// them. Under the Itanium C++ ABI a pointer to a virtual operation holds
// 1 plus the byte offset of its place.
#if defined(__GNUC__)
template <typename C, typename F>
ptrdiff_t placeOf(F C::*operation) {
    struct Representation {
        uintptr_t pointer;
        ptrdiff_t adjustment;
    };
    static_assert(sizeof(operation) == sizeof(Representation), "two words per member pointer");
    Representation r;
    std::memcpy(&r, &operation, sizeof(r));
    if ((r.pointer & 1) == 0) return -1;  // not virtual
    return static_cast<ptrdiff_t>((r.pointer - 1) / sizeof(void*));
}

TEST(ListenerInterfaces, OperationsComeBeforeTheDestructor) {
    EXPECT_EQ(0, placeOf(&KELM::IReaderListener::onNewRequest));
    EXPECT_EQ(0, placeOf(&KELM::IConnectListener::onConnect));
    EXPECT_EQ(1, placeOf(&KELM::IConnectListener::onDisconnect));
    EXPECT_EQ(0, placeOf(&KELM::IComDetListener::onTryDetect));
}
#endif

}  // namespace
