// A reader module's configuration across connections and refused writes, in
// both channel models, against simulated readers of type 86 (64 pages of 14
// bytes, 0x80/0x81): a new connection serves no page of the last reader, and
// a change reports 0 only when the reader holds its value.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GroupConfig.h"
#include "IntRdrBase.h"
#include "KelmConnector.h"
#include "ReaderModule.h"
#include "modeCase.h"
#include "requestRig.h"
#include "simReader.h"

namespace {

using Bytes = std::vector<unsigned char>;
using readertest::ModeCase;

constexpr uint16_t kType = 86;
constexpr int kParamError = -113;
const char* const kTimeLimit = "AirInterface.TimeLimit";
const char* const kBusAddress = "HostInterface.Serial.BusAddress";

const ModeCase kModes[] = {
    {KELM::BiDirectional, sim::Mode::OnePort, "OnePort"},
    {KELM::UniDirectional, sim::Mode::TwoPort, "TwoPort"},
};

// A simulated reader of type 86 whose RAM pages carry a pattern of its own,
// answering at an application's pace: 1 ms late, in three parts.
struct Reader {
    Reader(sim::Mode mode, uint8_t pattern) : sim(mode) {
        sim.updateState([pattern](sim::ReaderState& s) {
            s.useReaderType(kType);
            s.ram.defaultXor = pattern;
        });
        sim::Faults pace;
        pace.delayMs = 1;
        pace.splitAt = {2, 5};
        sim.setFaults(pace);
        port = sim.listenTcp();
    }
    ~Reader() { sim.stop(); }
    // The page commands (0x80 to 0x8C) the reader received.
    std::vector<Bytes> pageCommands() const {
        std::vector<Bytes> out;
        for (const sim::Request& r : sim.applicationCommands())
            if (r.payload[0] >= 0x80 && r.payload[0] <= 0x8C) out.emplace_back(r.payload.begin(), r.payload.end());
        return out;
    }
    Bytes ramPage(uint16_t page) const { return sim.state().ram.page(page); }

    sim::SimReader sim;
    int port = 0;
};

class ReaderSession : public ::testing::TestWithParam<ModeCase> {
protected:
    void TearDown() override { module.reset(); }
    int connect(const Reader& reader) {
        KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", reader.port);
        c.readerInfoMode = 1;
        c.postConnectDelay = 0;
        c.receiveTimeout = 1000;
        return module->connect(c);
    }
    KELM::Config& config() { return module->config; }
    // The byte of page 1 that holds the bus address.
    uint32_t busAddressByte() {
        KELM::ConfigParamInfo info;
        EXPECT_TRUE(config().hasConfigPara(kBusAddress, info));
        EXPECT_EQ(1u, info.pageAddr);
        return info.startByte;
    }

    std::unique_ptr<KELM::ReaderModule> module = std::make_unique<KELM::ReaderModule>(GetParam().mode);
};

// Reader A's page 1 was read and one of its values set but not written;
// after a connect to reader B of the same type (or a reconnect), neither is
// served: gets and changes fail until B's page is read, nothing of A's goes
// into B, and B's own page then changes in the one byte asked.
TEST_P(ReaderSession, ANewConnectionServesNoPageOfTheLastReader) {
    Reader a(GetParam().simMode, 0x11), b(GetParam().simMode, 0x22);
    ASSERT_EQ(0, connect(a));
    ASSERT_EQ(0, config().readConfigurationPage(1, false));
    uint32_t timeLimit = 0;
    ASSERT_EQ(0, config().getConfigPara(kTimeLimit, timeLimit, false));
    ASSERT_EQ(1, config().setConfigPara(kTimeLimit, timeLimit ^ 0x0101u, false)) << "modified, not written";
    ASSERT_EQ(0, module->disconnect());

    ASSERT_EQ(0, connect(b));
    ASSERT_EQ(kType, module->readerType());
    EXPECT_EQ(kParamError, config().getConfigPara(kTimeLimit, timeLimit, false));
    EXPECT_EQ(kParamError, config().changeConfigPara(kBusAddress, uint8_t{0x07}, false));
    EXPECT_EQ(0, config().applyConfiguration(false)) << "no page of A is left to apply";
    EXPECT_TRUE(b.pageCommands().empty()) << "nothing of A's page went into B";

    const Bytes before = b.ramPage(1);
    ASSERT_EQ(0, config().readConfigurationPage(1, false));
    EXPECT_EQ(1, config().changeConfigPara(kBusAddress, uint8_t{0x07}, false));
    Bytes expected = before;
    expected[busAddressByte()] = 0x07;
    EXPECT_EQ(expected, b.ramPage(1)) << "B's page with the bus address alone changed";

    ASSERT_EQ(0, config().getConfigPara(kTimeLimit, timeLimit, false));
    ASSERT_EQ(0, module->disconnect());
    ASSERT_EQ(0, module->reconnect());
    EXPECT_EQ(kParamError, config().getConfigPara(kTimeLimit, timeLimit, false)) << "a reconnect is a new connection";
}

// A one-port reader that connects to the host's listener is a new
// connection as well, with a connect listener set or none: reader A's page,
// read in host mode, is not served as reader B's.
TEST(ReaderSessionListening, AReaderAcceptedInListenerModeServesNoPageOfTheLastReader) {
    struct Quiet : KELM::IConnectListener {
        void onConnect(KELM::PeerInfo) override {}
        void onDisconnect() override {}
    } quiet;
    for (KELM::IConnectListener* listener : {static_cast<KELM::IConnectListener*>(&quiet),
                                             static_cast<KELM::IConnectListener*>(nullptr)}) {
        SCOPED_TRACE(listener != nullptr ? "with a connect listener" : "without a connect listener");
        Reader a(sim::Mode::OnePort, 0x11), b(sim::Mode::OnePort, 0x22);
        KELM::ReaderModule module(KELM::BiDirectional);
        KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", a.port);
        c.readerInfoMode = 1;
        c.postConnectDelay = 0;
        c.receiveTimeout = 1000;
        ASSERT_EQ(0, module.connect(c));
        ASSERT_EQ(0, module.config.readConfigurationPage(1, false));
        uint32_t timeLimit = 0;
        ASSERT_EQ(0, module.config.getConfigPara(kTimeLimit, timeLimit, false));
        ASSERT_EQ(0, module.disconnect());

        const int port = requesttest::freePort();
        ASSERT_EQ(0, module.startListenerThread(
                         KELM::ListenerParam::createTcpListenerParam(port, "127.0.0.1", false), listener));
        ASSERT_TRUE(b.sim.connectTcp("127.0.0.1", port));
        // The connection's callbacks run in turn on one thread: once B's
        // request is answered, the accept has been dealt with.
        ASSERT_EQ(0, module.async.startNotification(nullptr));
        const size_t answered = b.sim.answers().size();
        ASSERT_TRUE(b.sim.sendRequest({0x99, 0x00}));
        ASSERT_TRUE(b.sim.waitAnswers(answered + 1, 5000));
        EXPECT_EQ(kParamError, module.config.getConfigPara(kTimeLimit, timeLimit, false));
        EXPECT_EQ(kParamError, module.config.changeConfigPara(kBusAddress, uint8_t{0x07}, false));
        EXPECT_TRUE(b.pageCommands().empty()) << "nothing of A's page went into B";
        EXPECT_EQ(0, module.stopListenerThread());
    }
}

// A change whose page write the reader refuses is sent again when the
// application retries it with the same value, once the reader takes it; a
// value set into the image alone and then changed to itself is sent too.
TEST_P(ReaderSession, AChangeReturnsZeroOnlyWhenTheReaderHoldsTheValue) {
    struct Case {
        const char* what;
        int refusal;  // the change's result before the retry
        std::function<void(sim::ReaderState&)> refuse;
        std::function<void(KELM::ReaderModule&, sim::SimReader&)> lift;
    };
    const Case cases[] = {
        {"login needed", 0x13, [](sim::ReaderState& s) { s.configLocked = true; },
         [](KELM::ReaderModule& m, sim::SimReader&) { ASSERT_EQ(0, m.config.readerLogin("0000ABCD")); }},
        {"write protection", 0x16, [](sim::ReaderState& s) { s.ram.writeStatus[1] = 0x16; },
         [](KELM::ReaderModule&, sim::SimReader& sim) {
             sim.updateState([](sim::ReaderState& s) { s.ram.writeStatus.clear(); });
         }},
        {"set first, then changed to the same value", 0, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reader reader(GetParam().simMode, 0x33);
        ASSERT_EQ(0, connect(reader));
        ASSERT_EQ(0, config().readConfigurationPage(1, false));
        const uint32_t at = busAddressByte();
        const Bytes before = reader.ramPage(1);
        const uint8_t value = static_cast<uint8_t>(before[at] ^ 0x5A);
        if (c.refuse) {
            reader.sim.updateState(c.refuse);
            EXPECT_EQ(c.refusal, config().changeConfigPara(kBusAddress, value, false));
            EXPECT_EQ(before, reader.ramPage(1));
            c.lift(*module, reader.sim);
        } else {
            ASSERT_EQ(1, config().setConfigPara(kBusAddress, value, false));
        }
        const size_t sent = reader.pageCommands().size();
        EXPECT_EQ(1, config().changeConfigPara(kBusAddress, value, false)) << "the page goes to the reader";
        EXPECT_EQ(sent + 1, reader.pageCommands().size());
        EXPECT_EQ(value, reader.ramPage(1)[at]);
        EXPECT_EQ(0, config().changeConfigPara(kBusAddress, value, false)) << "now the reader holds it";
        EXPECT_EQ(sent + 1, reader.pageCommands().size()) << "and nothing more is sent";
        ASSERT_EQ(0, module->disconnect());
    }
}

INSTANTIATE_TEST_SUITE_P(BothRequestModes, ReaderSession, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

}  // namespace
