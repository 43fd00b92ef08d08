// Channels over TCP whose receiving thread sleeps while nothing arrives: a
// stop that comes just as the thread goes to sleep after its first empty
// receive window still ends it at once, in both channel models.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "quirnReader.h"
#include "simReader.h"

namespace {

using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The moments around the end of the first receive window of 300 ms, where
// the thread stops asking the plug-in and starts to sleep. The rounds spread
// over them; the fixed sleep is the point of the test.
std::chrono::milliseconds stopAfter(int round) { return std::chrono::milliseconds(270 + round * 5); }
constexpr int kRounds = 12;
constexpr long kStopBoundMs = 2000;  // far below "never", above a loaded machine's delays

bool readerChannelConnected(const QuirnReader& host, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::strstr(host.getConnectState(), "RdrCh=Con") == nullptr) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace

TEST(TcpIdleChannel, OnePortDisconnectJustAsTheReceiverFallsAsleep) {
    sim::SimReader reader(sim::Mode::OnePort);
    const std::string connector = "TCP:IpAddress=127.0.0.1:Port=" + std::to_string(reader.listenTcp());
    QuirnReader host(2);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(0, host.connectByHost(connector.c_str()));
        std::this_thread::sleep_for(stopAfter(round));
        const auto stopped = Clock::now();
        host.disconnectByHost();
        EXPECT_LT(msSince(stopped), kStopBoundMs);
        EXPECT_STREQ("SingleCh=Discon", host.getConnectState());
    }
    reader.stop();
}

TEST(TcpIdleChannel, TwoPortStopListenerJustAsTheReaderChannelFallsAsleep) {
    sim::SimReader reader(sim::Mode::TwoPort);
    QuirnReader host(1);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A new ephemeral port each round: the one before may still be in use
        // by the closing connection.
        sim::SimReader probe(sim::Mode::TwoPort);
        const int port = probe.listenTcp();
        probe.stop();
        ASSERT_EQ(0, host.startListener(("TCP:IpAddress=127.0.0.1:Port=" + std::to_string(port)).c_str()));
        ASSERT_TRUE(reader.connectTcp("127.0.0.1", port));
        ASSERT_TRUE(readerChannelConnected(host, 5000));
        std::this_thread::sleep_for(stopAfter(round));
        const auto stopped = Clock::now();
        EXPECT_EQ(0, host.stopListener());
        EXPECT_LT(msSince(stopped), kStopBoundMs);
        EXPECT_STREQ("AppCh=Discon:RdrCh=Discon", host.getConnectState());
        reader.closeConnections();
    }
    reader.stop();
}
