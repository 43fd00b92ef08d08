// QUIRN_StopListener and QUIRN_Delete leave nothing connected that the
// listener handed over, whatever else happens at the same time: a reader
// that connects just then, a second stop, commands sent back to back, a
// connected callback that stops the listener itself. Both channel models,
// against the simulated reader connecting to the host's TCP listener.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "joiningThread.h"
#include "loopbackPort.h"
#include "quirn.h"
#include "quirnError.h"
#include "simReader.h"
#include "wireLog.h"

namespace {

using wirelog::LogCapture;

constexpr uint8_t kCommand = 0x6C;
constexpr int kWaitMs = 5000;

// What the connection callbacks have seen; waits for them.
class Connections {
public:
    static void connected(int32_t, void* context, const char*) { static_cast<Connections*>(context)->add(true); }
    static void disconnected(int32_t, void* context) { static_cast<Connections*>(context)->add(false); }

    bool waitConnected(int n, int ms) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_connected >= n; });
    }
    int connectedCount() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_connected;
    }
    int disconnectedCount() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_disconnected;
    }

private:
    void add(bool connected) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++(connected ? m_connected : m_disconnected);
        }
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_connected = 0;
    int m_disconnected = 0;
};

// A reader object listening on a loopback port, with the simulated reader
// that connects to it; the reader object is deleted and every thread is
// joined on every way out.
class ListenerStop : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        m_sim.reset(new sim::SimReader(onePort() ? sim::Mode::OnePort : sim::Mode::TwoPort));
        sim::Faults faults;
        faults.delayMs = 2;  // a reader of 2 ms per command
        m_sim->setFaults(faults);
        m_sim->onCommand(kCommand, [](const sim::Request& r) -> std::optional<sim::Bytes> {
            return sim::SimReader::ok(kCommand, {r.payload.size() > 1 ? r.payload[1] : uint8_t(0)});
        });
        m_handle = QUIRN_Create(onePort() ? 2 : 1, nullptr);
        ASSERT_GT(m_handle, 0);
        ASSERT_EQ(QUIRN_SetReaderConnectedCallbacks(m_handle, &m_connections, &Connections::connected,
                                                    &Connections::disconnected),
                  0);
    }
    void TearDown() override {
        LogCapture::instance().disarm();
        if (m_handle > 0) QUIRN_Delete(m_handle);
        if (m_sim) m_sim->stop();
    }

    bool onePort() const { return GetParam(); }
    std::string disconnectedState() const { return onePort() ? "SingleCh=Discon" : "AppCh=Discon:RdrCh=Discon"; }
    std::string stopLine() const {
        return onePort() ? "Shutdown 1port connection and listener ..."
                         : "Shutdown 2port reader channel connection and listener ...";
    }

    // Starts the listener on a free loopback port; the port, or 0.
    int startListener() {
        for (int attempt = 0; attempt < 5; ++attempt) {
            const int port = testnet::unusedLoopbackPort();
            const std::string text = "TCP:IpAddress=127.0.0.1:Port=" + std::to_string(port);
            if (port > 0 && QUIRN_StartListener(m_handle, text.c_str()) == 0) return port;
        }
        return 0;
    }

    // Nothing of the handed-over connection is left: the state says so, and
    // the simulated reader sees its connection closed by the host.
    void expectNothingConnected(const char* when) {
        EXPECT_EQ(std::string(QUIRN_GetConnectionState(m_handle)), disconnectedState()) << when;
        EXPECT_TRUE(m_sim->waitOpenConnections(0, kWaitMs)) << when;
        if (!onePort()) {
            EXPECT_EQ(m_connections.connectedCount(), m_connections.disconnectedCount()) << when;
        }
    }

    // Sends command n over the host's channel; 0 and its own answer, or an error.
    int32_t command(uint8_t n, bool& own) {
        const unsigned char request[] = {kCommand, n};
        unsigned char answer[16];
        uint32_t length = sizeof(answer);
        const int32_t r = QUIRN_Transceive(m_handle, request, sizeof(request), answer, &length);
        own = r == 0 && length == 3 && answer[2] == n;
        return r;
    }

    Connections m_connections;
    std::unique_ptr<sim::SimReader> m_sim;
    int32_t m_handle = 0;
};

}  // namespace

// The stop comes while the listener is handing a reader's connection over:
// it has taken the connection lock, but the reader object has not got the
// connection yet. When the stop returns, that connection is gone too; the
// listener can be started again and takes the next reader.
TEST_P(ListenerStop, WhileAReaderIsHandedOver) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int port = startListener();
        ASSERT_GT(port, 0);
        LogCapture::instance().arm("Connection request accepted", stopLine(), 20);
        ASSERT_TRUE(m_sim->connectTcp("127.0.0.1", port));
        ASSERT_TRUE(LogCapture::instance().waitHeld(kWaitMs));
        EXPECT_EQ(QUIRN_StopListener(m_handle), 0);
        expectNothingConnected("after the stop");
    }
    // Nothing is left held either: the next reader is taken over.
    const int port = startListener();
    ASSERT_GT(port, 0);
    const int before = m_connections.connectedCount();
    ASSERT_TRUE(m_sim->connectTcp("127.0.0.1", port));
    EXPECT_TRUE(m_connections.waitConnected(before + 1, kWaitMs));
    EXPECT_EQ(QUIRN_StopListener(m_handle), 0);
    expectNothingConnected("after the last stop");
}

// Deleting the reader object while a reader is handed over refuses the
// hand-over and closes the connection.
TEST_P(ListenerStop, DeleteWhileAReaderIsHandedOver) {
    const int port = startListener();
    ASSERT_GT(port, 0);
    LogCapture::instance().arm("Connection request accepted", "Deleting module ...", 20);
    ASSERT_TRUE(m_sim->connectTcp("127.0.0.1", port));
    ASSERT_TRUE(LogCapture::instance().waitHeld(kWaitMs));
    EXPECT_EQ(QUIRN_Delete(m_handle), 0);
    m_handle = 0;
    EXPECT_TRUE(m_sim->waitOpenConnections(0, kWaitMs));
    EXPECT_EQ(m_connections.connectedCount(), m_connections.disconnectedCount());
}

// Two stops at once on a live connection: both return 0, and when they
// have, nothing is connected.
TEST_P(ListenerStop, TwoStopsAtOnce) {
    const int port = startListener();
    ASSERT_GT(port, 0);
    ASSERT_TRUE(m_sim->connectTcp("127.0.0.1", port));
    ASSERT_TRUE(m_connections.waitConnected(1, kWaitMs));
    std::atomic<int32_t> other{-1};
    {
        testsupport::JoiningThread second([&] { other = QUIRN_StopListener(m_handle); });
        EXPECT_EQ(QUIRN_StopListener(m_handle), 0);
    }
    EXPECT_EQ(other.load(), 0);
    expectNothingConnected("after both stops");
}

// Commands sent back to back while the listener stops each get their own
// answer or an error, never another command's answer. One-port: they travel
// over the connection the reader opened, which the stop ends. Two-port: they
// travel over the host's own connection, which the stop leaves alone.
TEST_P(ListenerStop, WhileCommandsRunBackToBack) {
    if (!onePort()) {
        const std::string connector = "TCP:IpAddress=127.0.0.1:Port=" + std::to_string(m_sim->listenTcp());
        ASSERT_EQ(QUIRN_ConnectByHost(m_handle, connector.c_str()), 0);
    }
    const int port = startListener();
    ASSERT_GT(port, 0);
    ASSERT_TRUE(m_sim->connectTcp("127.0.0.1", port));
    ASSERT_TRUE(m_connections.waitConnected(1, kWaitMs));
    std::mutex mutex;
    std::condition_variable going;
    bool stopNow = false;  // mutex
    const auto letStop = [&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopNow = true;
        }
        going.notify_all();
    };
    std::atomic<bool> stopped{false};
    std::atomic<int> answered{0};
    std::vector<std::string> wrong;
    {
        testsupport::JoiningThread commands(testsupport::Release{[&] { stopped = true; }}, [&] {
            for (int i = 0; !stopped.load() && i < 100000; ++i) {
                bool own = false;
                const int32_t r = command(static_cast<uint8_t>(i), own);
                if (r == 0 && !own) wrong.push_back("command " + std::to_string(i) + " got another answer");
                if (r != 0) {
                    // One-port: stopped under way, or before the command went out.
                    if (!onePort() || (r != QUIRN_ERR_TERMINATED && r != QUIRN_ERR_NOT_CONNECTED &&
                                       r != QUIRN_ERR_DISCONNECTED_BY_PEER && r != QUIRN_ERR_RECEIVE_TIMEOUT))
                        wrong.push_back("command " + std::to_string(i) + " gave " + std::to_string(r));
                    break;
                }
                if (answered.fetch_add(1) + 1 == 20) letStop();
            }
            letStop();
        });
        {
            std::unique_lock<std::mutex> lock(mutex);
            going.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return stopNow; });
        }
        EXPECT_EQ(QUIRN_StopListener(m_handle), 0);
        if (onePort()) {
            EXPECT_EQ(std::string(QUIRN_GetConnectionState(m_handle)), disconnectedState());
        }
        stopped = true;
    }
    EXPECT_GE(answered.load(), 20);
    EXPECT_TRUE(wrong.empty()) << (wrong.empty() ? std::string() : wrong.front());
    bool own = false;
    if (onePort()) {
        expectNothingConnected("after the stop");
        EXPECT_EQ(command(1, own), QUIRN_ERR_NOT_CONNECTED);
    } else {
        EXPECT_EQ(std::string(QUIRN_GetConnectionState(m_handle)), "AppCh=Con:RdrCh=Discon");
        EXPECT_TRUE(m_sim->waitOpenConnections(1, kWaitMs));
        EXPECT_EQ(m_connections.connectedCount(), m_connections.disconnectedCount());
        EXPECT_EQ(command(1, own), 0);
        EXPECT_TRUE(own);
    }
}

namespace {
struct SelfStop {
    std::atomic<int32_t> handle{0};
    std::atomic<int32_t> result{1};
    std::mutex mutex;
    std::condition_variable done;
    bool returned = false;
    static void connected(int32_t h, void* context, const char*) {
        auto* self = static_cast<SelfStop*>(context);
        self->result = QUIRN_StopListener(h);
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->returned = true;
        }
        self->done.notify_all();
    }
    bool waitReturned(int ms) {
        std::unique_lock<std::mutex> lock(mutex);
        return done.wait_for(lock, std::chrono::milliseconds(ms), [this] { return returned; });
    }
};
}  // namespace

// A connected callback that stops the listener: the stop returns inside the
// callback, and the connection ends once the callback has returned.
TEST_P(ListenerStop, ConnectedCallbackStopsTheListener) {
    SelfStop self;
    ASSERT_EQ(QUIRN_SetReaderConnectedCallbacks(m_handle, &self, &SelfStop::connected, nullptr), 0);
    const int port = startListener();
    ASSERT_GT(port, 0);
    ASSERT_TRUE(m_sim->connectTcp("127.0.0.1", port));
    ASSERT_TRUE(self.waitReturned(kWaitMs));
    EXPECT_EQ(self.result.load(), 0);
    EXPECT_TRUE(m_sim->waitOpenConnections(0, kWaitMs));
    // The channel thread ends the connection after its callback: until then
    // the state may still say connected.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (std::string(QUIRN_GetConnectionState(m_handle)) != disconnectedState() &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(std::string(QUIRN_GetConnectionState(m_handle)), disconnectedState());
}

INSTANTIATE_TEST_SUITE_P(Models, ListenerStop, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "OnePort" : "TwoPort");
                         });
