// The reader object's lines for a host's disconnect and for stopping the
// listener, exactly as an application's log filters look for them; the
// line that says a connection was ended comes only when one was.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "loopbackPort.h"
#include "quirn.h"
#include "simReader.h"
#include "wireLog.h"

namespace {

using wirelog::LogCapture;

struct Case {
    const char* name;
    bool onePort;
    bool connected;  // the host is connected to the simulated reader first
    bool listening;  // the stop of the listener, rather than the host's disconnect
    std::vector<std::string> expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The messages of these lines that the reader logged, in order.
std::vector<std::string> linesOf(int32_t handle, const std::vector<std::string>& wanted) {
    std::vector<std::string> found;
    for (const std::string& m : LogCapture::instance().messages(handle))
        if (std::find(wanted.begin(), wanted.end(), m) != wanted.end()) found.push_back(m);
    return found;
}

class ConnectionLog : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(ConnectionLog, LinesOfDisconnectAndStop) {
    const Case& c = GetParam();
    sim::SimReader sim(c.onePort ? sim::Mode::OnePort : sim::Mode::TwoPort);
    const int32_t h = QUIRN_Create(c.onePort ? 2 : 1, nullptr);
    ASSERT_GT(h, 0);
    // Lines come at all: the configuration was preset before the first logger.
    ASSERT_FALSE(LogCapture::instance().messages(h).empty()) << "run through this program's own main()";
    if (c.connected) {
        const std::string connector = "TCP:IpAddress=127.0.0.1:Port=" + std::to_string(sim.listenTcp());
        EXPECT_EQ(QUIRN_ConnectByHost(h, connector.c_str()), 0);
    }
    if (c.listening) {
        const std::string text = "TCP:IpAddress=127.0.0.1:Port=" + std::to_string(testnet::unusedLoopbackPort());
        EXPECT_EQ(QUIRN_StartListener(h, text.c_str()), 0);
        EXPECT_EQ(QUIRN_StopListener(h), 0);
    } else {
        EXPECT_EQ(QUIRN_DisconnectByHost(h), 0);
    }
    static const std::vector<std::string> kAll = {
        "Shutdown bi-dir connection by host ...",
        "... bi-dir disconnected by host",
        "Disconnect uni-dir app channel by host ...",
        "... uni-dir app channel disconnected by host",
        "Shutdown 1port connection and listener ...",
        "... 1port listener stopped",
        "Shutdown 2port reader channel connection and listener ...",
        "... 2port reader channel listener stopped",
    };
    EXPECT_EQ(linesOf(h, kAll), c.expected);
    QUIRN_Delete(h);
    sim.stop();
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ConnectionLog,
    ::testing::Values(
        Case{"OnePortDisconnectedHost", true, false, false, {"Shutdown bi-dir connection by host ..."}},
        Case{"OnePortConnectedHost",
             true,
             true,
             false,
             {"Shutdown bi-dir connection by host ...", "... bi-dir disconnected by host"}},
        Case{"TwoPortDisconnectedHost", false, false, false, {"Disconnect uni-dir app channel by host ..."}},
        Case{"TwoPortConnectedHost",
             false,
             true,
             false,
             {"Disconnect uni-dir app channel by host ...", "... uni-dir app channel disconnected by host"}},
        Case{"OnePortListener",
             true,
             false,
             true,
             {"Shutdown 1port connection and listener ...", "... 1port listener stopped"}},
        Case{"TwoPortListener",
             false,
             false,
             true,
             {"Shutdown 2port reader channel connection and listener ...",
              "... 2port reader channel listener stopped"}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
