// The worker's reconnects after the reader restarted, against reboots of the
// simulated reader: over TCP in both request modes, a pseudo-terminal, the
// USB stand-in's bus folder and the Bluetooth LE stand-in's socket folder.
// Every reconnect tries again until its time is over.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "FwUpdateClock.h"
#include "fwClockScale.h"
#include "fwEngineRig.h"
#include "fwReaderBack.h"
#include "scopedEnv.h"
#include "tempFolder.h"

namespace {

using fwtest::Bytes;
using fwtest::FwEngineRig;
using KELM::Internal::FwUpdateClock;

constexpr int kWait = 10000;
constexpr int kReconnectTimeout = -433;
constexpr int kOtherConnectorType = -403;
constexpr int kLongDown = 600000;  // never over within a test: stop() ends it
// Time enough for a reconnect that is to succeed (6 s at the tests' scale),
// however slow each attempt is on a loaded machine.
constexpr int kLongTime = 600000;

using testsupport::ScopedEnv;

// The simulated reader reboots for downMs after answering command.
void rebootOn(FwEngineRig& rig, uint8_t command, int downMs) {
    rig.sim.updateState([&](sim::ReaderState& s) {
        s.reboot.commands = {command};
        s.reboot.downMs = downMs;
    });
}

int send(FwEngineRig& rig, const Bytes& request) {
    Bytes response;
    return rig.module.transceive(request, response);
}

size_t received(const FwEngineRig& rig, uint8_t command) {
    size_t n = 0;
    for (const Bytes& p : rig.sent()) n += !p.empty() && p[0] == command;
    return n;
}

// Connected again after the reboot, and the reader answers.
void expectConnectedAgain(FwEngineRig& rig) {
    EXPECT_EQ(1u, rig.sim.reboots());
    EXPECT_TRUE(rig.module.isConnected());
    EXPECT_EQ(0, rig.module.readReaderInfo());
    EXPECT_EQ(5000, rig.module.receiveTimeout());
}

// The reader restarts for long and comes back only once a reconnect attempt
// has found it away: the reconnect must try again to succeed.
void expectBackAfterAnAttemptFoundItAway(FwEngineRig& rig) {
    fwtest::ReaderBackOnSecondPause back(rig.sim);
    rig.sim.reboot(kLongDown);
    EXPECT_EQ(0, rig.worker->reconnect(kLongTime, 0, 0));
    EXPECT_EQ(1u, back.broughtBack());
    expectConnectedAgain(rig);
}

// The reader stays away: the reconnect gives up only once its time is over.
void expectTimeoutOnceTheTimeIsOver(FwEngineRig& rig, int timeoutMs) {
    rig.sim.reboot(kLongDown);
    const FwUpdateClock::Clock::time_point start = FwUpdateClock::Clock::now();
    EXPECT_EQ(kReconnectTimeout, rig.worker->reconnect(timeoutMs, 0, 0));
    EXPECT_GE(FwUpdateClock::Clock::now() - start, FwUpdateClock::scaled(timeoutMs));
    EXPECT_FALSE(rig.module.isConnected());
}

KELM::Connector quick(KELM::Connector c) {
    c.readerInfoMode = 0;
    c.postConnectDelay = 0;
    c.receiveTimeout = 3000;
    return c;
}

}  // namespace

// ---------------------------------------------------------------- TCP

class TcpReconnect : public ::testing::TestWithParam<KELM::RequestMode> {
protected:
    void SetUp() override {
        KELM::Connector c = rig.tcpConnector();
        c.tcpConnectTimeout = 700;
        ASSERT_TRUE(rig.connect(c));
    }
    fwtest::ClockScale fast{0.01};  // a 1000 ms pause between attempts takes 10 ms
    FwEngineRig rig{GetParam()};
};

TEST_P(TcpReconnect, ReaderBackFromItsResetIsConnectedAgain) {
    rebootOn(rig, 0x63, 100);
    ASSERT_EQ(0, rig.module.softReset());  // answered before the reader went down
    ASSERT_TRUE(rig.sim.waitBack(kWait));

    EXPECT_EQ(0, rig.worker->reconnect(3000, 0, 0));
    expectConnectedAgain(rig);
    EXPECT_EQ(700, rig.worker->connector.tcpConnectTimeout);
    EXPECT_EQ(1, rig.worker->connector.readerInfoMode);
}

// A restarting reader refuses connections: a refused connect is not the
// end, the reconnect tries again until the reader listens.
TEST_P(TcpReconnect, ReaderThatRefusesConnectionsWhileItRestartsIsConnectedAgain) {
    expectBackAfterAnAttemptFoundItAway(rig);
    EXPECT_EQ(700, rig.worker->connector.tcpConnectTimeout);
}

// Each attempt has at most the time left; the connector keeps its own
// connect timeout.
TEST_P(TcpReconnect, ReaderStillDownIsATimeoutOnceTheTimeIsOver) {
    expectTimeoutOnceTheTimeIsOver(rig, 2000);
    EXPECT_GE(2000, rig.module.currentConnector().tcpConnectTimeout);
    EXPECT_LT(0, rig.module.currentConnector().tcpConnectTimeout);
    EXPECT_EQ(700, rig.worker->connector.tcpConnectTimeout);
}

INSTANTIATE_TEST_SUITE_P(BothRequestModes, TcpReconnect, ::testing::Values(KELM::BiDirectional, KELM::UniDirectional),
                         [](const ::testing::TestParamInfo<KELM::RequestMode>& info) {
                             return info.param == KELM::UniDirectional ? std::string("TwoPort")
                                                                       : std::string("OnePort");
                         });

// ---------------------------------------------------------------- serial

class SerialReconnect : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rig.connect(quick(KELM::Connector::createComConnector(rig.sim.openPty(), "8E1", 38400, 0xFF))));
    }
    fwtest::ClockScale fast{0.01};
    FwEngineRig rig;
};

// The first attempt may meet the silent reader; the loop goes on until it
// answers again.
TEST_F(SerialReconnect, LoopRidesOverTheDownTime) {
    rebootOn(rig, 0x0F, 300);
    ASSERT_EQ(0, send(rig, {0x0F, 0x00, 0x04, 0x00, 0x00, 0x00}));  // destination reset

    EXPECT_EQ(0, rig.worker->reconnect(20000, 0, 0));
    expectConnectedAgain(rig);
    EXPECT_EQ(1000, rig.worker->connector.receiveTimeout);
    EXPECT_EQ(1, rig.worker->connector.readerInfoMode);
}

// A reader that never answers the probe [52 00] that the line sends after a
// command without its answer (a boot loader that knows no 0x52): the
// attempts that meet the silent reader leave the line out of step, but each
// reconnect starts in step, so the reader is connected again and answers.
TEST_F(SerialReconnect, ReaderThatNeverAnswersTheProbeIsConnectedAgain) {
    rig.sim.onCommand(0x52, [](const sim::Request&) -> std::optional<Bytes> { return std::nullopt; });
    rebootOn(rig, 0x0F, 1500);
    ASSERT_EQ(0, send(rig, {0x0F, 0x00, 0x04, 0x00, 0x00, 0x00}));  // destination reset

    EXPECT_EQ(0, rig.worker->reconnect(20000, 0, 0));
    expectConnectedAgain(rig);
    EXPECT_EQ(0, rig.module.readReaderInfo());
}

TEST_F(SerialReconnect, ReaderStillDownIsATimeout) {
    rig.sim.reboot(kLongDown);
    EXPECT_EQ(kReconnectTimeout, rig.worker->reconnect(1000, 0, 0));
    EXPECT_FALSE(rig.module.isConnected());
}

// Every connect fails at once on a wrong echo to its reader-information read.
TEST_F(SerialReconnect, EachFailedAttemptCostsASecondOfTheTime) {
    struct Row {
        int timeoutMs;
        size_t attempts;
    };
    sim::Faults wrongEcho;
    wrongEcho.wrongEcho = true;
    rig.sim.setFaults(wrongEcho);
    for (const Row& row : {Row{3000, 3}, Row{1000, 1}, Row{0, 1}}) {
        SCOPED_TRACE(row.timeoutMs);
        const size_t before = received(rig, 0x66);
        EXPECT_EQ(kReconnectTimeout, rig.worker->reconnect(row.timeoutMs, 0, 0));
        EXPECT_EQ(row.attempts, received(rig, 0x66) - before);
    }
}

// ---------------------------------------------------------------- USB

class UsbReconnect : public ::testing::Test {
protected:
    void SetUp() override {
        rig.sim.listenUnix(bus.file("0000002A"));
        ASSERT_TRUE(rig.connect(quick(KELM::Connector::createUsbConnector(0x2A))));
    }
    fwtest::ClockScale fast{0.01};
    testsupport::TempFolder bus{"kelm-fwusb"};
    ScopedEnv busDir{"ZKUSB_BUS_DIR", bus.path()};
    FwEngineRig rig;
};

// Reconnects fail while the device is unplugged; the loop goes on.
TEST_F(UsbReconnect, LoopRidesOverTheDownTime) {
    rebootOn(rig, 0x55, 200);
    ASSERT_EQ(0, send(rig, {0x55}));  // the flash loader starts
    EXPECT_EQ(0, rig.worker->reconnect(60000, 0, 0));
    expectConnectedAgain(rig);
}

TEST_F(UsbReconnect, ReaderStillDownIsATimeout) {
    rig.sim.reboot(kLongDown);
    EXPECT_EQ(kReconnectTimeout, rig.worker->reconnect(3000, 0, 0));
    EXPECT_FALSE(rig.module.isConnected());
}

// ---------------------------------------------------------------- Bluetooth LE

class BleReconnect : public ::testing::Test {
protected:
    static constexpr const char* kMac = "AA:BB:CC:DD:EE:FF";
    void SetUp() override {
        rig.sim.listenUnix(folder.file(kMac));
        ASSERT_TRUE(rig.connect(quick(KELM::Connector::createBluetoothLeConnector(kMac))));
    }
    fwtest::ClockScale fast{0.01};
    testsupport::TempFolder folder{"kelm-fwble"};
    ScopedEnv bleDir{"ZKBLE_DIR", folder.path()};
    FwEngineRig rig;
};

TEST_F(BleReconnect, ReaderBackFromItsResetIsConnectedAgain) {
    rebootOn(rig, 0x64, 100);
    ASSERT_EQ(0, send(rig, {0x64, 0x80}));  // hard reset
    ASSERT_TRUE(rig.sim.waitBack(kWait));
    EXPECT_EQ(0, rig.worker->reconnect(3000, 0, 0));
    expectConnectedAgain(rig);
    EXPECT_EQ(1, rig.worker->connector.readerInfoMode);
}

// The device socket is gone while the reader restarts; the reconnect tries
// again until it is back.
TEST_F(BleReconnect, ReaderAwayAtTheFirstAttemptIsConnectedAgain) { expectBackAfterAnAttemptFoundItAway(rig); }

TEST_F(BleReconnect, ReaderStillDownIsATimeoutOnceTheTimeIsOver) { expectTimeoutOnceTheTimeIsOver(rig, 3000); }

// ---------------------------------------------------------------- other types

// Refused at once: the connection in hand is left alone.
TEST(OtherConnectorReconnect, IsRefusedWithoutTouchingTheConnection) {
    FwEngineRig rig;
    ASSERT_TRUE(rig.connectTcp());
    for (int type : {5, 0, 6}) {
        SCOPED_TRACE(type);
        rig.worker->connector.type = type;
        const size_t before = rig.sent().size();
        EXPECT_EQ(kOtherConnectorType, rig.worker->reconnect(3000, 0, 0));
        EXPECT_TRUE(rig.module.isConnected());
        EXPECT_EQ(before, rig.sent().size());
    }
    EXPECT_EQ(0u, rig.sim.reboots());
}
