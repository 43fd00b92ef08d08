// A reader module's configuration across connections and refused writes, in
// both channel models, against simulated readers of type 86 (64 pages of 14
// bytes, 0x80/0x81): a new connection serves no page of the last reader, and
// a change reports 0 only when the reader holds its value.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "GroupConfig.h"
#include "IntRdrBase.h"
#include "KelmConnector.h"
#include "KelmCustomXmlData.h"
#include "ReaderModule.h"
#include "modeCase.h"
#include "quirn.h"
#include "requestRig.h"
#include "simReader.h"
#include "tempFolder.h"

namespace {

using Bytes = std::vector<unsigned char>;
using readertest::ModeCase;

constexpr uint16_t kType = 86;
constexpr int kParamError = -113;
constexpr int kNoImage = -114;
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
        sim.setFaults(requesttest::applicationPace());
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
    int connect(const Reader& reader, int readerInfoMode = 1) {
        KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", reader.port);
        c.readerInfoMode = readerInfoMode;
        c.postConnectDelay = 0;
        c.receiveTimeout = 1000;
        return module->connect(c);
    }
    KELM::Config& config() { return module->config; }
    // The RAM image's page, when it holds one.
    bool imagePage(uint32_t page, Bytes& out) const {
        auto& base = *static_cast<KELM::Internal::ReaderBase*>(module->privateInterface());
        std::lock_guard<std::mutex> lock(base.configLock());
        return base.getConfigMemory(false).getPage(page, out);
    }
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

// Connect callbacks of the communication library in place of the reader
// core's: they count the connects and disconnects, and forget nothing.
struct SessionPeerCount {
    static void onConnected(int32_t, void* context, const char*) {
        SessionPeerCount& self = *static_cast<SessionPeerCount*>(context);
        std::lock_guard<std::mutex> lock(self.mutex);
        ++self.connects;
        self.changed.notify_all();
    }
    static void onDisconnected(int32_t, void* context) {
        SessionPeerCount& self = *static_cast<SessionPeerCount*>(context);
        std::lock_guard<std::mutex> lock(self.mutex);
        ++self.disconnects;
        self.changed.notify_all();
    }
    bool waitFor(int c, int d) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return connects >= c && disconnects >= d; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    int connects = 0;
    int disconnects = 0;
};

// A change reader A refused stays modified; A drops and reader B of the
// same type connects to the host's listener. The retried change finds no
// page: the pages are forgotten in the accept, before B's connection serves
// any command, not by the connect callback on another thread (which a
// callback that forgets nothing replaces here).
TEST(ReaderSessionListening, AChangeRefusedByTheLastReaderNeverReachesTheReaderAcceptedNext) {
    Reader a(sim::Mode::OnePort, 0x11), b(sim::Mode::OnePort, 0x22);
    KELM::ReaderModule module(KELM::BiDirectional);
    const int port = requesttest::freePort();
    ASSERT_EQ(0, module.startListenerThread(KELM::ListenerParam::createTcpListenerParam(port, "127.0.0.1", false),
                                            nullptr));
    SessionPeerCount peers;
    ASSERT_EQ(0, QUIRN_SetReaderConnectedCallbacks(module.privateInterface()->readerHandle(), &peers,
                                                   &SessionPeerCount::onConnected, &SessionPeerCount::onDisconnected));
    ASSERT_TRUE(a.sim.connectTcp("127.0.0.1", port));
    ASSERT_TRUE(peers.waitFor(1, 0));
    ASSERT_EQ(0, module.readReaderInfo());
    ASSERT_EQ(kType, module.readerType());
    ASSERT_EQ(0, module.config.readConfigurationPage(1, false));
    a.sim.updateState([](sim::ReaderState& s) { s.ram.writeStatus[1] = 0x16; });
    ASSERT_EQ(0x16, module.config.changeConfigPara(kBusAddress, uint8_t{0x07}, false));

    a.sim.closeConnections();
    ASSERT_TRUE(peers.waitFor(1, 1));
    ASSERT_TRUE(b.sim.connectTcp("127.0.0.1", port));
    ASSERT_TRUE(peers.waitFor(2, 1));
    EXPECT_EQ(kParamError, module.config.changeConfigPara(kBusAddress, uint8_t{0x07}, false));
    EXPECT_EQ(kNoImage, module.config.applyConfiguration(false)) << "B's type is not known yet";
    EXPECT_TRUE(b.pageCommands().empty()) << "nothing of A's page went into B";
    EXPECT_EQ(0, module.stopListenerThread());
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

// What the image holds after a page reset, a file load and a connect that
// reads no reader information: gets and changes answer for what the reader
// holds, and a change returns 0 only when the reader holds the value.
TEST_P(ReaderSession, TheImageHoldsWhatTheReaderHolds) {
    // A reset of page 1 (alone, or of every page) after a change the reader
    // took: the reader holds its default again, the image no page 1.
    const auto afterReset = [&](const std::function<int()>& reset) {
        Reader r(GetParam().simMode, 0x44);
        ASSERT_EQ(0, connect(r));
        ASSERT_EQ(0, config().readConfigurationPage(1, false));
        const uint32_t at = busAddressByte();
        const uint8_t held = r.ramPage(1)[at];
        const uint8_t changed = static_cast<uint8_t>(held ^ 0x5A);
        ASSERT_EQ(1, config().changeConfigPara(kBusAddress, changed, false));
        ASSERT_EQ(0, reset());
        ASSERT_EQ(held, r.ramPage(1)[at]) << "the reader holds its default again";
        const size_t sent = r.pageCommands().size();
        uint8_t got = 0;
        EXPECT_EQ(kParamError, config().getConfigPara(kBusAddress, got, false)) << "a value the reader no longer holds";
        EXPECT_EQ(kParamError, config().changeConfigPara(kTimeLimit, uint32_t{0x0102}, false))
            << "a change of another value of the page would write the old bytes back";
        EXPECT_EQ(kParamError, config().changeConfigPara(kBusAddress, changed, false))
            << "a change to the old value would be 0 and unsent";
        EXPECT_EQ(sent, r.pageCommands().size()) << "nothing sent";
        ASSERT_EQ(0, config().readConfigurationPage(1, false));
        ASSERT_EQ(0, config().getConfigPara(kBusAddress, got, false));
        EXPECT_EQ(held, got);
        EXPECT_EQ(1, config().changeConfigPara(kBusAddress, changed, false));
        EXPECT_EQ(changed, r.ramPage(1)[at]);
    };
    struct Row {
        const char* what;
        std::function<void()> run;
    };
    const Row rows[] = {
        {"a page reset, then a get and changes",
         [&] { afterReset([&] { return config().resetConfigurationPage(1, false); }); }},
        {"the complete reset, then a get and changes",
         [&] { afterReset([&] { return config().resetCompleteConfiguration(false); }); }},
        {"a file load, then a change to the file's value",
         [&] {
             Reader r(GetParam().simMode, 0x55);
             ASSERT_EQ(0, connect(r));
             ASSERT_EQ(0, config().readConfigurationPage(1, false));
             const uint32_t at = busAddressByte();
             const uint8_t inFile = r.ramPage(1)[at];
             testsupport::TempFolder folder("kelm-session");
             const std::string file = folder.file("reader.xml");
             KELM::CustomXmlData items;
             ASSERT_EQ(0, config().serializeToFile(file, items));
             const uint8_t other = static_cast<uint8_t>(inFile ^ 0x5A);
             ASSERT_EQ(1, config().changeConfigPara(kBusAddress, other, false));
             ASSERT_EQ(other, r.ramPage(1)[at]);
             ASSERT_EQ(0, config().deserializeFromFile(file, items));
             const size_t sent = r.pageCommands().size();
             EXPECT_EQ(1, config().changeConfigPara(kBusAddress, inFile, false)) << "the file's page is not the reader's";
             EXPECT_EQ(sent + 1, r.pageCommands().size());
             EXPECT_EQ(inFile, r.ramPage(1)[at]);
             EXPECT_EQ(0, config().changeConfigPara(kBusAddress, inFile, false)) << "now the reader holds it";
         }},
        {"a connect that reads no reader information, then a complete read",
         [&] {
             Reader a(GetParam().simMode, 0x11), b(GetParam().simMode, 0x22);
             a.sim.updateState([](sim::ReaderState& s) {
                 s.notReadablePages = {2};
                 s.syncInfoModes();
             });
             ASSERT_EQ(0, connect(a));
             ASSERT_EQ(0, config().readCompleteConfiguration(false));
             Bytes page;
             ASSERT_FALSE(imagePage(2, page)) << "A does not permit page 2";
             ASSERT_EQ(0, module->disconnect());
             ASSERT_EQ(0, connect(b, 0));
             EXPECT_EQ(0, config().readCompleteConfiguration(false));
             EXPECT_TRUE(imagePage(2, page)) << "B permits page 2";
             EXPECT_EQ(b.ramPage(2), page);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.run();
        if (module->isConnected()) {
            ASSERT_EQ(0, module->disconnect());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothRequestModes, ReaderSession, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

}  // namespace
