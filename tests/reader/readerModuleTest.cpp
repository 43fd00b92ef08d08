// The reader module end to end, in both request modes: ReaderModule over
// libkelm, libquirn and TCP on loopback against the simulated reader, which
// records every command it receives.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "IntRdrBase.h"
#include "ReaderModule.h"
#include "modeCase.h"
#include "simReader.h"

namespace {

using KELM::Connector;
using KELM::DetectorSerial;
using KELM::ReaderModule;
using KELM::Internal::ReaderBase;
using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;

using readertest::ModeCase;
using readertest::msSince;

// Mode 0x00 data of an information answer: version 2.10.1, hardware 3,
// reader type 100, buffers of 1024 bytes.
const Bytes kFirmwareMode{0x02, 0x0A, 0x01, 0x03, 0x64, 0x00, 0x18, 0x04, 0x00, 0x04,
                          0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03};

// A port on which nothing listens.
int closedPort() {
    sim::SimReader probe(sim::Mode::OnePort);
    const int port = probe.listenTcp();
    probe.stop();
    return port;
}

class ReaderModuleE2E : public ::testing::TestWithParam<ModeCase> {
protected:
    void SetUp() override { port_ = sim_.listenTcp(); }
    void TearDown() override {
        module_.reset();
        sim_.stop();
    }

    ReaderModule& module() {
        if (!module_) module_ = std::make_unique<ReaderModule>(GetParam().mode);
        return *module_;
    }
    Connector connector(int infoMode, int delay = 0) const {
        Connector c = Connector::createTcpConnector("127.0.0.1", port_);
        c.readerInfoMode = infoMode;
        c.postConnectDelay = delay;
        c.receiveTimeout = 1000;
        return c;
    }
    std::vector<Bytes> sent() const {
        std::vector<Bytes> out;
        for (const sim::Request& r : sim_.applicationCommands()) out.emplace_back(r.payload.begin(), r.payload.end());
        return out;
    }
    // Reader information as a reader without the all-modes read answers it:
    // a status to 66 FF and to every mode but 0x00.
    void answerModeByModeOnly() {
        sim_.onCommand(0x66, [](const sim::Request& r) -> std::optional<sim::Bytes> {
            if (r.payload.size() == 2 && r.payload[1] == 0x00) {
                sim::Bytes out{0x66, 0x00};
                out.insert(out.end(), kFirmwareMode.begin(), kFirmwareMode.end());
                return out;
            }
            return sim::Bytes{0x66, 0x82};
        });
    }
    ReaderBase& base() { return *static_cast<ReaderBase*>(module().privateInterface()); }

    sim::SimReader sim_{GetParam().simMode};
    int port_ = 0;
    std::unique_ptr<ReaderModule> module_;
};

// Each row: the connector's reader-information mode and the requests the
// reader receives during connect.
TEST_P(ReaderModuleE2E, ConnectReadsAsMuchReaderInformationAsTheConnectorAsks) {
    struct Case {
        int infoMode;
        std::vector<Bytes> requests;
    };
    const Case cases[] = {
        {0, {}},
        {1, {{0x66, 0x00}, {0x66, 0x80}}},
        {2, {{0x66, 0xFF}}},
        {3, {{0x66, 0xFF}}},
        {-1, {{0x66, 0xFF}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.infoMode);
        ReaderModule m(GetParam().mode);
        const size_t before = sim_.applicationCommands().size();
        EXPECT_EQ(0, m.connect(connector(c.infoMode)));
        EXPECT_TRUE(m.isConnected());
        const std::vector<Bytes> all = sent();
        EXPECT_EQ(c.requests, std::vector<Bytes>(all.begin() + static_cast<long>(before), all.end()));
        EXPECT_EQ(0, m.lastError());
        EXPECT_EQ(c.infoMode == 0 ? 0u : 100u, m.readerType()) << "the type comes with the information";
        EXPECT_EQ(0, m.disconnect());
        EXPECT_FALSE(m.isConnected());
        ASSERT_TRUE(sim_.waitOpenConnections(0, 2000));
    }
}

TEST_P(ReaderModuleE2E, ReaderWithoutTheAllModesReadIsAskedModeByMode) {
    answerModeByModeOnly();
    EXPECT_EQ(0, module().connect(connector(-1)));
    std::vector<Bytes> expected{{0x66, 0xFF}, {0x66, 0x00}};
    for (unsigned mode = 0x01; mode <= 0x81; ++mode) expected.push_back({0x66, static_cast<unsigned char>(mode)});
    EXPECT_EQ(expected, sent());
    EXPECT_EQ(100u, module().readerType());
    EXPECT_EQ(0, module().lastError());
    EXPECT_EQ(0, module().lastStatus());
    EXPECT_TRUE(module().isConnected());
}

TEST_P(ReaderModuleE2E, PostConnectDelayPassesInFullAfterAConnectAndNotAfterAFailure) {
    Clock::time_point start = Clock::now();
    EXPECT_EQ(0, module().connect(connector(0, 300)));
    EXPECT_GE(msSince(start), 300);
    EXPECT_TRUE(module().isConnected());
    module().disconnect();

    Connector refused = connector(0, 3000);
    refused.tcpPort = closedPort();
    start = Clock::now();
    EXPECT_LT(module().connect(refused), 0);
    EXPECT_LT(msSince(start), 1500) << "no delay after a failed connect";
}

TEST_P(ReaderModuleE2E, RefusedConnectKeepsItsConnectorAsTheCurrentOne) {
    const Connector initial = module().currentConnector();
    EXPECT_EQ(0, initial.type);
    EXPECT_EQ(5000, initial.receiveTimeout);
    EXPECT_EQ(0, initial.postConnectDelay);
    EXPECT_EQ(2, initial.readerInfoMode);

    Connector refused = connector(2);
    refused.tcpPort = closedPort();
    refused.receiveTimeout = 3000;
    const int r = module().connect(refused);
    EXPECT_LT(r, 0);
    EXPECT_EQ(r, module().lastError());
    EXPECT_FALSE(module().isConnected());
    EXPECT_EQ(refused.connectorToString(), module().currentConnector().connectorToString());
    EXPECT_EQ(3000, module().receiveTimeout()) << "the receive timeout is set even after a failed connect";
    EXPECT_TRUE(sim_.applicationCommands().empty());
}

TEST_P(ReaderModuleE2E, ReaderClosingDuringTheInformationReadIsReportedAsBusy) {
    sim::Faults faults;
    faults.closeAfterBytes = 4;  // a few bytes of the answer, then the connection ends
    sim_.setFaults(faults);
    EXPECT_EQ(-106, module().connect(connector(2)));
    EXPECT_EQ(-106, module().lastError());
    EXPECT_EQ("Connect error (reader busy)", module().lastErrorText());
    EXPECT_FALSE(module().isConnected());

    // The reader is free again: the same module connects.
    sim_.setFaults(sim::Faults());
    EXPECT_EQ(0, module().connect(connector(2)));
    EXPECT_TRUE(module().isConnected());
}

TEST_P(ReaderModuleE2E, StatusToTheInformationReadClosesTheConnection) {
    sim_.onCommand(0x66, [](const sim::Request&) { return sim::Bytes{0x66, 0x0F}; });
    EXPECT_EQ(0x0F, module().connect(connector(1)));
    EXPECT_EQ(0x0F, module().lastStatus());
    EXPECT_EQ(0, module().lastError());
    EXPECT_EQ("Reader state: Reader is busy", module().lastErrorStatusText());
    EXPECT_FALSE(module().isConnected());
    EXPECT_EQ(std::vector<Bytes>({{0x66, 0x00}}), sent()) << "the minimum read stops at its first status";
    EXPECT_TRUE(sim_.waitOpenConnections(0, 2000));
}

TEST_P(ReaderModuleE2E, ReconnectNeitherWaitsNorReadsInformation) {
    EXPECT_EQ(0, module().connect(connector(2, 400)));
    EXPECT_EQ(0, module().disconnect());
    const size_t before = sim_.applicationCommands().size();
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(0, module().reconnect());
    EXPECT_LT(msSince(start), 300);
    EXPECT_TRUE(module().isConnected());
    EXPECT_EQ(before, sim_.applicationCommands().size());
}

TEST_P(ReaderModuleE2E, LiveReceiveTimeoutAndTheConnectorsOwn) {
    Connector c = connector(0);
    c.receiveTimeout = 3000;
    ASSERT_EQ(0, module().connect(c));
    EXPECT_EQ(3000, module().receiveTimeout());
    EXPECT_EQ(0, module().setReceiveTimeout(2000));
    EXPECT_EQ(2000, module().receiveTimeout());
    EXPECT_EQ(0, module().lastError());
    EXPECT_EQ(3000, module().currentConnector().receiveTimeout);
    module().disconnect();
    ASSERT_EQ(0, module().reconnect());
    EXPECT_EQ(3000, module().receiveTimeout()) << "reconnect sets the connector's value again";
}

TEST_P(ReaderModuleE2E, DeletingAConnectedModuleClosesTheConnection) {
    ASSERT_EQ(0, module().connect(connector(0)));
    ASSERT_TRUE(sim_.waitOpenConnections(1, 2000));
    module_.reset();
    EXPECT_TRUE(sim_.waitOpenConnections(0, 2000));
}

TEST_P(ReaderModuleE2E, IdentificationSetsTheReaderTypeAndTheLargestRequest) {
    sim_.updateState([](sim::ReaderState& s) {
        s.rxBufferSize = 4096;
        s.deviceId = 0x00C0FFEE;
        s.useReaderType(91);
    });
    ASSERT_EQ(0, module().connect(connector(0)));
    EXPECT_EQ(0, module().readReaderIdentification());
    const KELM::ReaderIdentification id = module().identification();
    EXPECT_EQ(0x00C0FFEEu, id.deviceId);
    EXPECT_EQ(4096u, id.rxBufferSize);
    EXPECT_EQ(91u, module().readerType());
    EXPECT_EQ(4088u, base().maxRxPayloadSizeOfReader());
    EXPECT_EQ(std::vector<Bytes>({{0x2A, 0x00}}), sent());
}

INSTANTIATE_TEST_SUITE_P(BothRequestModes, ReaderModuleE2E,
                         ::testing::Values(ModeCase{KELM::UniDirectional, sim::Mode::TwoPort, "UniDirectional"},
                                           ModeCase{KELM::BiDirectional, sim::Mode::OnePort, "BiDirectional"}),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return info.param.name; });

// Any mode other than 1 is kept as given and works with one channel.
TEST(ReaderModuleMode, UnknownModeIsKeptAndWorksBiDirectionally) {
    sim::SimReader sim(sim::Mode::OnePort);
    Connector c = Connector::createTcpConnector("127.0.0.1", sim.listenTcp());
    c.readerInfoMode = 0;
    ReaderModule module(static_cast<KELM::RequestMode>(7));
    EXPECT_EQ(7, module.requestMode());
    ASSERT_EQ(0, module.connect(c));
    EXPECT_TRUE(module.isConnected());
    Bytes response;
    EXPECT_EQ(0x80, module.transceive(Bytes{0x42}, response));
    EXPECT_EQ(Bytes({0x42, 0x80}), response);
}

TEST(ReaderModuleMode, UnconnectedModuleFailsItsCommands) {
    ReaderModule module(KELM::UniDirectional);
    EXPECT_EQ(KELM::UniDirectional, module.requestMode());
    EXPECT_FALSE(module.isConnected());
    EXPECT_EQ(0u, module.readerType());
    const int r = module.readReaderInfo();
    EXPECT_LT(r, -299);
    EXPECT_EQ(r, module.lastError());
    EXPECT_FALSE(module.info().rfcFw.isRead);
}

// Each row: reader type, result, pages of the RAM and EEPROM images and
// bytes per page.
TEST(ReaderTypeGeometry, ReaderTypeSizesBothImages) {
    struct Case {
        uint32_t type;
        int result;
        uint32_t ramPages, eepromPages, pageSize;
    };
    const Case cases[] = {
        {100, 0, 64, 64, 14}, {31, 0, 16, 16, 14}, {33, 0, 8, 8, 14},     {43, 0, 91, 91, 30},
        {44, 0, 87, 87, 30},  {94, 0, 88, 88, 30}, {654, 0, 144, 144, 62}, {303, 0, 145, 145, 62},
        {140, 0, 0, 144, 62}, {16, 0, 0, 0, 0},    {141, 0, 0, 0, 0},      {1000, -101, 0, 0, 0},
    };
    ReaderModule module(KELM::BiDirectional);
    ReaderBase& base = *static_cast<ReaderBase*>(module.privateInterface());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        base.setReaderType(303);  // sizes from before must not survive
        EXPECT_EQ(c.result, module.setReaderType(c.type));
        EXPECT_EQ(c.result, module.lastError());
        EXPECT_EQ(c.type, module.readerType());
        const KELM::Internal::ConfigMemory& ram = base.getConfigMemory(false);
        const KELM::Internal::ConfigMemory& eeprom = base.getConfigMemory(true);
        EXPECT_EQ(c.ramPages, ram.pageCount);
        EXPECT_EQ(c.eepromPages, eeprom.pageCount);
        EXPECT_EQ(c.eepromPages != 0 ? c.pageSize : 0u, eeprom.pageSize);
        EXPECT_EQ(static_cast<size_t>(c.ramPages) * ram.pageSize, ram.bytes.size());
    }
}

// The largest request payload of a reader follows its receive buffer: the
// framing's 8 bytes less, none for a smaller buffer, at most a payload.
TEST(ReaderTypeGeometry, LargestRequestFollowsTheReceiveBuffer) {
    ReaderModule module(KELM::BiDirectional);
    ReaderBase& base = *static_cast<ReaderBase*>(module.privateInterface());
    EXPECT_EQ(0u, base.maxRxPayloadSizeOfReader()) << "no identification yet";
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 0}, {7, 0}, {8, 0}, {9, 1}, {4096, 4088}, {100000, 32760}};
    for (const auto& [size, expected] : cases) {
        KELM::ReaderIdentification id;
        id.readerTypeLow = 100;
        id.deviceId = 1;
        id.rxBufferSize = size;
        base.setReaderId(id);
        EXPECT_EQ(expected, base.maxRxPayloadSizeOfReader()) << size;
        id.deviceId = 0;  // not a valid identification
        base.setReaderId(id);
        EXPECT_EQ(0u, base.maxRxPayloadSizeOfReader()) << size;
    }
}

}  // namespace

// A connector's numbers reach the communication library as text, which takes
// only its fields' whole values: a bus address past its byte (cut to its low
// byte it names the reader at 44) or a port past 65535 reaches no reader. A
// zero byte inside a text field would end the text there and drop the
// fields behind it (here the port), and a double quote would end a quoted
// field and make the rest items of their own (here bus address 1 ahead of
// the 44 asked): both are refused before anything is opened. The serial
// detection refuses them the same way (-5005, its text's parameter code).
TEST(ReaderModuleConnect, ValuesThatDoNotFitTheirTextReachNoReader) {
    sim::SimReader serial(sim::Mode::TwoPort, 44);
    const std::string pty = serial.openPty();
    sim::SimReader net(sim::Mode::TwoPort);
    const int port = net.listenTcp();
    struct Row {
        const char* name;
        Connector connector;
        int result;
    };
    Connector zeroInAddress = Connector::createTcpConnector(std::string("127.0.0.1\0", 10), port);
    Connector zeroInDevice = Connector::createComConnector(pty + std::string(1, '\0'), "8E1", 38400, 44);
    const Row rows[] = {
        {"bus address 300", Connector::createComConnector(pty, "8E1", 38400, 300), -5003},
        {"bus address -212", Connector::createComConnector(pty, "8E1", 38400, -212), -5003},
        {"port 65536 + the reader's", Connector::createTcpConnector("127.0.0.1", 65536 + port), -1503},
        {"port -1", Connector::createTcpConnector("127.0.0.1", -1), -1503},
        {"zero byte in the address", zeroInAddress, -5003},
        {"zero byte in the device", zeroInDevice, -5003},
        {"quote in the frame", Connector::createComConnector(pty, "8E1\":BusAddress=\"1", 38400, 44), -5003},
        {"quote in the device", Connector::createComConnector(pty + "\":BusAddress=\"1", "8E1", 38400, 44), -5003},
        {"quote in the address",
         Connector::createTcpConnector("127.0.0.1\":Port=\"" + std::to_string(port), 1), -5003},
    };
    ReaderModule module(KELM::UniDirectional);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Connector c = row.connector;
        c.readerInfoMode = 0;
        EXPECT_EQ(row.result, module.connect(c));
        if (row.result == -5003) {
            EXPECT_EQ("QUIRN error -5003: Connection parameter error", module.lastErrorText());
        }
        EXPECT_FALSE(module.isConnected());
    }
    for (const std::string& device : {pty + "\":BusAddress=\"1", pty + std::string(1, '\0')}) {
        DetectorSerial detector = DetectorSerial::createDetector(device, 1);
        detector.busAddress = 44;
        detector.detectDelay = 0;
        EXPECT_EQ(-5005, module.detectSerial(detector, nullptr));
        EXPECT_FALSE(module.isConnected());
    }
    EXPECT_TRUE(serial.commands().empty());
    EXPECT_EQ(0u, serial.ignoredFrames());
    EXPECT_TRUE(net.commands().empty());
    EXPECT_EQ(0u, net.openConnections());
    // The same connectors with values that fit reach their readers.
    Connector fits = Connector::createComConnector(pty, "8E1", 38400, 44);
    fits.readerInfoMode = 0;
    ASSERT_EQ(0, module.connect(fits));
    EXPECT_EQ(0, module.disconnect());
}
