// Network discovery of libkelm, end to end: a simulated network reader on a
// loopback UDP port (ZKUDP_DISCOVERY_PORT) announces 127.0.0.1 and the TCP
// port of a simulated reader; the stand-in UDP library's thread reports it,
// the discovery queues each event and calls the listener, a popped record
// connects a reader module, and a setup reaches the network reader.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>

#include "ReaderModule.h"
#include "UdpManager.h"
#include "quirnError.h"
#include "simNetReader.h"
#include "simReader.h"

namespace {

using namespace std::chrono_literals;

// Counts listener calls, with a wait on the count.
class CountingListener : public KELM::IUdpListener {
public:
    void onUdpEvent() override {
        std::lock_guard<std::mutex> lock(mutex);
        ++calls;
        changed.notify_all();
    }
    int count() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    bool waitFor(int count, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return calls >= count; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
};

// A simulated reader serving TCP on 127.0.0.1 and a network reader that
// announces it; the discovery is stopped on every way out.
class UdpDiscovery : public ::testing::Test {
protected:
    void SetUp() override {
        tcpPort = reader.listenTcp("127.0.0.1");
        net.setSettings(sim::loopbackEthernetReader(0x00A1B2C3, static_cast<uint32_t>(tcpPort)));
        ::setenv("ZKUDP_DISCOVERY_PORT", std::to_string(net.port()).c_str(), 1);
    }
    void TearDown() override {
        KELM::UdpManager::stopDiscover();
        ::unsetenv("ZKUDP_DISCOVERY_PORT");
        reader.stop();
    }
    // Pops, waiting on listener calls, until a record passes the test; a
    // cleared record when none came within the time.
    KELM::UdpNetConfig popUntil(const std::function<bool(const KELM::UdpNetConfig&)>& wanted) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            const int calls = listener.count();
            for (KELM::UdpNetConfig c = KELM::UdpManager::popDiscover(); c.isValid();
                 c = KELM::UdpManager::popDiscover())
                if (wanted(c)) return c;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left <= 0ms || !listener.waitFor(calls + 1, left)) return KELM::UdpNetConfig();
        }
    }

    sim::SimReader reader{sim::Mode::TwoPort};
    int tcpPort = 0;
    sim::SimNetReader net{sim::NetSettings()};
    CountingListener listener;
};

TEST_F(UdpDiscovery, AnnouncedReaderIsFoundAndItsAddressConnectsAReaderModule) {
    ASSERT_EQ(0, KELM::UdpManager::readerCount());
    ASSERT_FALSE(KELM::UdpManager::popDiscover().isValid());

    ASSERT_EQ(0, KELM::UdpManager::startDiscover(1, "127.0.0.1", &listener)) << KELM::UdpManager::lastErrorText();
    const KELM::UdpNetConfig found = popUntil([](const KELM::UdpNetConfig& c) { return c.isNewReader(); });
    ASSERT_TRUE(found.isValid());
    EXPECT_EQ(91u, found.readerType);
    EXPECT_EQ(0x00A1B2C3u, found.deviceId);
    EXPECT_EQ("00A1B2C3", found.deviceIdToHexString());
    EXPECT_EQ(1u, found.netType);
    EXPECT_EQ("00:11:22:33:44:55", found.macAddress);
    EXPECT_EQ("127.0.0.1", found.ipAddress);
    EXPECT_EQ(tcpPort, found.port);
    EXPECT_EQ("255.0.0.0", found.netMask);
    EXPECT_EQ("reader-7", found.hostname);

    KELM::ReaderModule module{KELM::BiDirectional};
    ASSERT_EQ(0, module.connect(found.connectorViaIpAddress()));
    ASSERT_TRUE(module.info().rfcFw.isRead);
    EXPECT_EQ(reader.state().readerTypeLow, module.info().rfcFw.readerTypeLow);
    EXPECT_EQ(reader.state().deviceId, module.info().deviceId());
    module.disconnect();

    // A second start while discovery runs is refused by the communication
    // library; its code is passed through and readable as the last error.
    const int again = KELM::UdpManager::startDiscover(1, "127.0.0.1", &listener);
    EXPECT_EQ(QUIRN_ERR_ALREADY_STARTED, again);
    EXPECT_EQ(again, KELM::UdpManager::lastError());
    EXPECT_FALSE(KELM::UdpManager::lastErrorText().empty());
}

TEST_F(UdpDiscovery, SetupWithANewHostNameComesBackAsAChangedRecord) {
    ASSERT_EQ(0, KELM::UdpManager::startDiscover(1, "127.0.0.1", &listener)) << KELM::UdpManager::lastErrorText();
    KELM::UdpNetConfig found = popUntil([](const KELM::UdpNetConfig& c) { return c.isNewReader(); });
    ASSERT_TRUE(found.isValid());

    // An invalid record gives an empty text, passed on and refused there;
    // nothing reaches the reader.
    KELM::UdpNetConfig invalid = found;
    invalid.netType = 3;
    EXPECT_LT(KELM::UdpManager::setup(invalid, false), 0);
    EXPECT_EQ(0, net.setups());

    found.hostname = "line 3";
    found.enableHostname = true;
    ASSERT_EQ(0, KELM::UdpManager::setup(found, false)) << KELM::UdpManager::lastErrorText();
    ASSERT_TRUE(net.waitForSetups(1, 10s));
    EXPECT_NE(net.lastSetup().find("\nhost=line 3\n"), std::string::npos) << net.lastSetup();

    const KELM::UdpNetConfig changed = popUntil([](const KELM::UdpNetConfig& c) { return c.isReaderChanged(); });
    ASSERT_TRUE(changed.isValid());
    EXPECT_EQ("line 3", changed.hostname);
    EXPECT_TRUE(changed.enableHostname);
    EXPECT_EQ(0x00A1B2C3u, changed.deviceId);
    EXPECT_EQ(tcpPort, changed.port);

    // Once stopped, the communication library refuses a setup and says why.
    EXPECT_EQ(0, KELM::UdpManager::stopDiscover());
    EXPECT_EQ(QUIRN_ERR_NOT_STARTED, KELM::UdpManager::setup(found, false));
    EXPECT_EQ(QUIRN_ERR_NOT_STARTED, KELM::UdpManager::lastError());
    EXPECT_EQ(1, net.setups());
}

TEST_F(UdpDiscovery, SilentReaderIsGoneAndStopEndsQueueAndCalls) {
    ASSERT_EQ(0, KELM::UdpManager::startDiscover(1, "127.0.0.1", &listener)) << KELM::UdpManager::lastErrorText();
    ASSERT_TRUE(popUntil([](const KELM::UdpNetConfig& c) { return c.isNewReader(); }).isValid());

    net.setSilent(true);
    const KELM::UdpNetConfig gone = popUntil([](const KELM::UdpNetConfig& c) { return c.isReaderGone(); });
    ASSERT_TRUE(gone.isValid());
    EXPECT_EQ(0x00A1B2C3u, gone.deviceId);

    // Found again, left waiting in the queue; the stop empties it and no call
    // follows it.
    net.setSilent(false);
    const int calls = listener.count();
    ASSERT_TRUE(listener.waitFor(calls + 1));
    ASSERT_GE(KELM::UdpManager::readerCount(), 1);
    EXPECT_EQ(0, KELM::UdpManager::stopDiscover());
    const int atStop = listener.count();
    EXPECT_EQ(0, KELM::UdpManager::readerCount());
    EXPECT_FALSE(KELM::UdpManager::popDiscover().isValid());

    // Without a listener events are queued all the same, and nothing calls
    // the earlier listener.
    ASSERT_EQ(0, KELM::UdpManager::startDiscover(2, "127.0.0.1", nullptr)) << KELM::UdpManager::lastErrorText();
    // Each answer is reported before the next request goes out.
    for (int i = 0; i < 20 && KELM::UdpManager::readerCount() == 0; ++i)
        ASSERT_TRUE(net.waitForRequests(net.requests() + 1, 10s));
    ASSERT_GE(KELM::UdpManager::readerCount(), 1);
    EXPECT_TRUE(KELM::UdpManager::popDiscover().isNewReader());
    EXPECT_EQ(atStop, listener.count());
}

}  // namespace

// A host name with double quotes and entries of its own, as a hostile or
// broken reader may announce it: the reader is reported with its own device
// id, address and port, the quotes as apostrophes, and connects.
TEST_F(UdpDiscovery, ReaderWithQuotesInItsHostNameIsReportedWithItsOwnAddressAndPort) {
    sim::NetSettings settings = sim::loopbackEthernetReader(0x00A1B2C3, static_cast<uint32_t>(tcpPort));
    settings.hostname = "evil\":IpAddr=\"6.6.6.6\":Port=\"1";
    net.setSettings(settings);
    ASSERT_EQ(0, KELM::UdpManager::startDiscover(1, "127.0.0.1", &listener)) << KELM::UdpManager::lastErrorText();
    const KELM::UdpNetConfig found = popUntil([](const KELM::UdpNetConfig& c) { return c.isNewReader(); });
    ASSERT_TRUE(found.isValid());
    EXPECT_EQ(0x00A1B2C3u, found.deviceId);
    EXPECT_EQ("127.0.0.1", found.ipAddress);
    EXPECT_EQ(tcpPort, found.port);
    EXPECT_EQ("evil':IpAddr='6.6.6.6':Port='1", found.hostname);
    EXPECT_EQ("00:11:22:33:44:55", found.macAddress);

    KELM::ReaderModule module{KELM::BiDirectional};
    ASSERT_EQ(0, module.connect(found.connectorViaIpAddress()));
    module.disconnect();
}
