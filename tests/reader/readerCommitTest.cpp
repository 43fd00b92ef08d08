// What a reader module keeps of a reader (its pages, page lists, type,
// information and diagnostics) after an operation that fails, in both
// channel models, against simulated readers of type 86 (64 pages of 14
// bytes, 0x80/0x81) answering 1 ms late in three parts: the SDK's copy then
// holds nothing the reader does not, and what it wrote is written again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "GroupConfig.h"
#include "IntRdrBase.h"
#include "KelmConnector.h"
#include "KelmCustomXmlData.h"
#include "ReaderModule.h"
#include "joiningThread.h"
#include "modeCase.h"
#include "requestRig.h"
#include "simReader.h"
#include "tempFolder.h"

namespace committest {

using Bytes = std::vector<unsigned char>;
using readertest::ModeCase;

constexpr uint16_t kType = 86;
constexpr int kParamError = -113;
constexpr int kNotConnected = -5018;
constexpr int kConnectFailed = -5004;
constexpr int kLineOutOfStep = -5041;
const char* const kBusAddress = "HostInterface.Serial.BusAddress";  // page 1

const ModeCase kModes[] = {
    {KELM::BiDirectional, sim::Mode::OnePort, "OnePort"},
    {KELM::UniDirectional, sim::Mode::TwoPort, "TwoPort"},
};

struct Reader {
    Reader(sim::Mode mode, uint16_t type = kType) : sim(mode) {
        sim.updateState([type](sim::ReaderState& s) {
            s.useReaderType(type);
            s.ram.defaultXor = 0x33;
            s.eeprom.defaultXor = 0x5C;
        });
        sim.setFaults(requesttest::applicationPace());
        port = sim.listenTcp();
    }
    ~Reader() { sim.stop(); }
    // The page writes (0x81) the reader received.
    size_t pageWrites() const {
        size_t n = 0;
        for (const sim::Request& r : sim.applicationCommands())
            if (r.payload[0] == 0x81) ++n;
        return n;
    }

    sim::SimReader sim;
    int port = 0;
};

KELM::Connector connectorTo(int port, int readerInfoMode = 1) {
    KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", port);
    c.readerInfoMode = readerInfoMode;
    c.postConnectDelay = 0;
    c.receiveTimeout = 300;
    return c;
}

KELM::Internal::ReaderBase& baseOf(KELM::ReaderModule& m) {
    return *static_cast<KELM::Internal::ReaderBase*>(m.privateInterface());
}

// Every RAM page the image holds as the reader's (valid, not modified) has
// the reader's bytes; with all, the modified ones too.
void expectImageIsTheReaders(KELM::ReaderModule& m, const Reader& r, bool all) {
    auto& base = baseOf(m);
    const sim::ReaderState s = r.sim.state();
    std::lock_guard<std::mutex> lock(base.configLock());
    const KELM::Internal::ConfigMemory& image = base.getConfigMemory(false);
    for (uint32_t page : image.validPages) {
        if (!all && image.modifiedPages.count(page) != 0) continue;
        Bytes held;
        ASSERT_TRUE(image.getPage(page, held));
        EXPECT_EQ(s.ram.page(static_cast<uint16_t>(page)), held) << "page " << page;
    }
}

std::set<uint32_t> modifiedPages(KELM::ReaderModule& m) {
    auto& base = baseOf(m);
    std::lock_guard<std::mutex> lock(base.configLock());
    return base.getConfigMemory(false).modifiedPages;
}

uint32_t busAddressByte(KELM::ReaderModule& m) {
    KELM::ConfigParamInfo info;
    EXPECT_TRUE(m.config.hasConfigPara(kBusAddress, info));
    EXPECT_EQ(1u, info.pageAddr);
    return info.startByte;
}

class ReaderCommit : public ::testing::TestWithParam<ModeCase> {};

// One operation per row, failing by a repeated, refused or lost answer; the
// fault is then lifted. Afterwards the image holds no byte the reader does
// not, a get gives the reader's value, a change reaches the reader and an
// apply leaves the reader holding every page of the image.
TEST_P(ReaderCommit, AFailedOperationLeavesNothingTheReaderDoesNotHold) {
    using Module = KELM::ReaderModule;
    sim::Faults lostOnce;
    lostOnce.noAnswer = true;
    lostOnce.once = true;
    struct Row {
        const char* what;
        std::function<void(Module&, Reader&)> prepare;  // before the fault
        std::function<void(sim::ReaderState&)> fault;
        bool lose;  // the next answer is lost
        std::function<int(Module&)> run;
        int expected;  // 0: any failed exchange
        std::function<void(Module&, Reader&)> check;  // right after the run
    };
    const auto readAll = [](Module& m, Reader&) { ASSERT_EQ(0, m.config.readCompleteConfiguration(false)); };
    // The bus address set in the image (page 1 modified), after a complete read.
    const auto readAndSet = [](Module& m, Reader& r) {
        ASSERT_EQ(0, m.config.readCompleteConfiguration(false));
        const uint8_t held = r.sim.state().ram.page(1)[busAddressByte(m)];
        ASSERT_EQ(1, m.config.setConfigPara(kBusAddress, static_cast<uint8_t>(held ^ 0x5A), false));
    };
    const auto noPageValid = [](Module& m, Reader&) {
        auto& base = baseOf(m);
        std::lock_guard<std::mutex> lock(base.configLock());
        EXPECT_TRUE(base.getConfigMemory(false).validPages.empty());
    };
    const auto page1StillToWrite = [](Module& m, Reader&) {
        EXPECT_EQ(std::set<uint32_t>{1}, modifiedPages(m));
    };
    const Row rows[] = {
        // Page 1's read takes the copy of page 0's answer.
        {"complete read, an answer repeated", readAll, [](sim::ReaderState& s) { s.ram.answerTwice = {0}; }, false,
         [](Module& m) { return m.config.readCompleteConfiguration(false); }, kLineOutOfStep, noPageValid},
        {"complete read, a page refused", readAll, [](sim::ReaderState& s) { s.ram.readStatus[1] = 0x15; }, false,
         [](Module& m) { return m.config.readCompleteConfiguration(false); }, 0x15,
         [](Module& m, Reader&) {
             auto& base = baseOf(m);
             std::lock_guard<std::mutex> lock(base.configLock());
             const auto& image = base.getConfigMemory(false);
             EXPECT_FALSE(image.isPageValid(1));
             EXPECT_EQ(63u, image.validPages.size()) << "the answers were the reader's own: the other pages stay";
         }},
        {"complete read, an answer lost", readAll, nullptr, true,
         [](Module& m) { return m.config.readCompleteConfiguration(false); }, 0, noPageValid},
        // Page 1's refusal is hidden behind the copy of page 0's answer.
        {"complete write, an answer repeated", readAndSet,
         [](sim::ReaderState& s) {
             s.ram.answerTwice = {0};
             s.ram.writeStatus[1] = 0x16;
         },
         false, [](Module& m) { return m.config.writeCompleteConfiguration(false); }, kLineOutOfStep,
         [](Module& m, Reader&) {
             const std::set<uint32_t> pages = modifiedPages(m);
             EXPECT_EQ(1u, pages.count(0)) << "every page the write sent is still to be written";
             EXPECT_EQ(1u, pages.count(1));
         }},
        {"complete write, a page refused", readAndSet, [](sim::ReaderState& s) { s.ram.writeStatus[1] = 0x16; },
         false, [](Module& m) { return m.config.writeCompleteConfiguration(false); }, 0x16, page1StillToWrite},
        {"complete write, an answer lost", readAndSet, nullptr, true,
         [](Module& m) { return m.config.writeCompleteConfiguration(false); }, 0, page1StillToWrite},
        {"page write, refused", readAndSet, [](sim::ReaderState& s) { s.ram.writeStatus[1] = 0x16; }, false,
         [](Module& m) { return m.config.writeConfigurationPage(1, false); }, 0x16, page1StillToWrite},
        {"page write, lost", readAndSet, nullptr, true,
         [](Module& m) { return m.config.writeConfigurationPage(1, false); }, 0, page1StillToWrite},
        // Mode by mode: the write permissions (0x41) take the copy of the
        // read permissions' answer (0x40), which permit page 5.
        {"information mode by mode, an answer repeated",
         [](Module& m, Reader& r) {
             r.sim.updateState([](sim::ReaderState& s) {
                 s.infoAllModesStatus = 0x82;
                 s.notWritablePages = {5};
                 s.syncInfoModes();
             });
             ASSERT_EQ(0, m.readReaderInfo());
             ASSERT_TRUE(m.info().wrCfgInfo.isRead);
             ASSERT_FALSE(m.info().wrCfgInfo.isPagePermitted(5));
             ASSERT_EQ(0, m.config.readCompleteConfiguration(false));
         },
         [](sim::ReaderState& s) { s.repeatAnswerIn = 1 + 0x40; }, false, [](Module& m) { return m.readReaderInfo(); },
         kLineOutOfStep,
         [](Module& m, Reader& r) {
             EXPECT_TRUE(m.info().wrCfgInfo.isRead);
             EXPECT_FALSE(m.info().wrCfgInfo.isPagePermitted(5)) << "the record read before stays";
             const size_t before = r.pageWrites();
             EXPECT_EQ(0, m.config.writeCompleteConfiguration(false));
             EXPECT_EQ(before + 63, r.pageWrites()) << "page 5 is not written";
         }},
        {"information mode by mode, an answer lost",
         [](Module& m, Reader& r) {
             r.sim.updateState([](sim::ReaderState& s) { s.infoAllModesStatus = 0x82; });
             ASSERT_EQ(0, m.readReaderInfo());
         },
         nullptr, true, [](Module& m) { return m.readReaderInfo(); }, 0,
         [](Module& m, Reader&) {
             EXPECT_EQ(kType, m.readerType());
             EXPECT_TRUE(m.info().wrCfgInfo.isRead);
         }},
        // Mode 0x04 takes the copy of mode 0x03's answer.
        {"diagnostics mode by mode, an answer repeated",
         [](Module& m, Reader& r) {
             r.sim.updateState([](sim::ReaderState& s) {
                 s.diagAllModesStatus = 0x82;
                 s.diagModes[0x03] = {0x01, 0x02, 0x03, 0x04};
                 s.diagModes[0x04] = {0x12, 0x34};
             });
             ASSERT_EQ(0, m.diagnostic.readReaderDiagnostic());
             ASSERT_EQ(0x12, m.diagnostic.data().errorAndDecoderStatus.statusHigh);
         },
         [](sim::ReaderState& s) {
             s.diagModes[0x04] = {0x56, 0x78};
             s.repeatAnswerIn = 1 + 0x03;
         },
         false, [](Module& m) { return m.diagnostic.readReaderDiagnostic(); }, kLineOutOfStep,
         [](Module& m, Reader&) {
             const KELM::ReaderDiag d = m.diagnostic.data();
             EXPECT_EQ(0x12, d.errorAndDecoderStatus.statusHigh) << "the record read before stays";
             EXPECT_EQ(0x34, d.errorAndDecoderStatus.statusLow);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Reader reader(GetParam().simMode);
        Module m(GetParam().mode);
        ASSERT_EQ(0, m.connect(connectorTo(reader.port)));
        row.prepare(m, reader);
        if (row.fault) reader.sim.updateState(row.fault);
        if (row.lose) {
            sim::Faults lost = lostOnce;
            lost.delayMs = 1;
            reader.sim.setFaults(lost);
        }
        const int r = row.run(m);
        if (row.expected == 0) {
            EXPECT_LT(r, -299);
        } else {
            EXPECT_EQ(row.expected, r);
        }
        reader.sim.updateState([](sim::ReaderState& s) {
            s.ram.answerTwice.clear();
            s.ram.readStatus.clear();
            s.ram.writeStatus.clear();
            s.repeatAnswerIn = -1;
        });
        row.check(m, reader);
        expectImageIsTheReaders(m, reader, false);

        // A get gives the reader's value, a change reaches the reader.
        const uint32_t at = busAddressByte(m);
        uint8_t got = 0;
        const int g = m.config.getConfigPara(kBusAddress, got, false);
        if (g == 0) {
            if (modifiedPages(m).count(1) == 0) {
                EXPECT_EQ(reader.sim.state().ram.page(1)[at], got);
            }
        } else {
            EXPECT_EQ(kParamError, g);
        }
        const uint8_t wanted = static_cast<uint8_t>(reader.sim.state().ram.page(1)[at] ^ 0xA5);
        const int c = m.config.changeConfigPara(kBusAddress, wanted, false);
        if (c == 1) {
            EXPECT_EQ(wanted, reader.sim.state().ram.page(1)[at]);
        } else {
            EXPECT_EQ(kParamError, c) << "no page 1 held";
        }
        const int a = m.config.applyConfiguration(false);
        EXPECT_TRUE(a == 0 || a == 1) << a;
        expectImageIsTheReaders(m, reader, true);
    }
}

INSTANTIATE_TEST_SUITE_P(BothRequestModes, ReaderCommit, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// After a file-to-reader transfer the RAM image mirrors the EEPROM, which
// the reader's RAM does not hold: a RAM change to the EEPROM's value is sent.
TEST_P(ReaderCommit, TheRamImageAfterAFileToReaderTransferIsNotTheReaders) {
    Reader reader(GetParam().simMode);
    KELM::ReaderModule m(GetParam().mode);
    ASSERT_EQ(0, m.connect(connectorTo(reader.port)));
    testsupport::TempFolder folder("kelm-commit");
    const std::string file = folder.file("reader.xml");
    ASSERT_EQ(0, m.config.transferReaderCfgToXmlFile(file, KELM::CustomXmlData()));
    ASSERT_EQ(0, m.config.transferXmlFileToReaderCfg(file));
    const uint32_t at = busAddressByte(m);
    const uint8_t inEeprom = reader.sim.state().eeprom.page(1)[at];
    ASSERT_NE(inEeprom, reader.sim.state().ram.page(1)[at]);
    EXPECT_EQ(1, m.config.changeConfigPara(kBusAddress, inEeprom, false));
    EXPECT_EQ(inEeprom, reader.sim.state().ram.page(1)[at]);
    EXPECT_EQ(1, m.config.applyConfiguration(false)) << "the other RAM pages go too";
    expectImageIsTheReaders(m, reader, true);
}

// An all-modes information without the firmware block, which names the
// reader type, fails and leaves the type and the pages.
TEST_P(ReaderCommit, AllModesInformationWithoutTheFirmwareBlockChangesNothing) {
    Reader reader(GetParam().simMode);
    KELM::ReaderModule m(GetParam().mode);
    ASSERT_EQ(0, m.connect(connectorTo(reader.port)));
    ASSERT_EQ(0, m.config.readConfigurationPage(1, false));
    reader.sim.updateState([](sim::ReaderState& s) { s.infoModes.erase(0x00); });
    EXPECT_EQ(-104, m.readReaderInfo());
    EXPECT_EQ(kType, m.readerType());
    uint8_t got = 0;
    EXPECT_EQ(0, m.config.getConfigPara(kBusAddress, got, false));
    EXPECT_EQ(reader.sim.state().ram.page(1)[busAddressByte(m)], got);
}

// A reset page leaves the valid set with its bytes: "All" shows zeros there.
TEST_P(ReaderCommit, AllShowsNoBytesOfAResetPage) {
    Reader reader(GetParam().simMode);
    KELM::ReaderModule m(GetParam().mode);
    ASSERT_EQ(0, m.connect(connectorTo(reader.port)));
    ASSERT_EQ(0, m.config.readConfigurationPage(0, false));
    ASSERT_EQ(0, m.config.readConfigurationPage(1, false));
    ASSERT_EQ(0, m.config.resetConfigurationPage(1, false));
    std::vector<unsigned char> all;
    ASSERT_EQ(0, m.config.getConfigPara("All", all, false));
    ASSERT_EQ(64u * 14u, all.size());
    EXPECT_EQ(reader.sim.state().ram.page(0), Bytes(all.begin(), all.begin() + 14));
    EXPECT_EQ(Bytes(14, 0), Bytes(all.begin() + 14, all.begin() + 28));
}

// The connection's end, by the reader during the post-connect delay, ends
// the delay and fails the connect; a connect refused beside a live connection changes nothing
// of it.
TEST_P(ReaderCommit, ConnectsThatFailChangeNothingOfALiveConnection) {
    // Only one channel has a thread that sees the reader close an idle
    // connection.
    if (GetParam().simMode == sim::Mode::OnePort) {
        Reader reader(GetParam().simMode);
        KELM::ReaderModule m(GetParam().mode);
        KELM::Connector c = connectorTo(reader.port, 0);
        c.postConnectDelay = 4000;
        testsupport::JoiningThread closer([&] {
            if (reader.sim.waitOpenConnections(1, 5000))
                reader.sim.closeConnections();
        });
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(kNotConnected, m.connect(c));
        EXPECT_LT(readertest::msSince(start), 2000) << "the close ends the delay";
        EXPECT_FALSE(m.isConnected());
    }
    {
        Reader a(GetParam().simMode), b(GetParam().simMode);
        KELM::ReaderModule m(GetParam().mode);
        ASSERT_EQ(0, m.connect(connectorTo(a.port)));
        KELM::Connector other = connectorTo(b.port);
        other.receiveTimeout = 77;
        EXPECT_EQ(kConnectFailed, m.connect(other));
        EXPECT_EQ(300, m.receiveTimeout());
        EXPECT_EQ(a.port, m.currentConnector().tcpPort);
        EXPECT_EQ(0, m.readReaderInfo()) << "A still answers";
    }
}

// ---------------------------------------------------------------- one-port listener

struct Listening {
    explicit Listening(KELM::ReaderModule& m) : module(m) {
        port = requesttest::freePort();
        EXPECT_EQ(0, m.startListenerThread(KELM::ListenerParam::createTcpListenerParam(port, "127.0.0.1", false),
                                           nullptr));
        EXPECT_EQ(0, m.async.startNotification(nullptr));
    }
    ~Listening() { module.stopListenerThread(); }
    // The reader dials in; the connection's callbacks run in turn on one
    // thread, so once its request is answered the accept has been dealt with.
    bool dialIn(Reader& r) {
        if (!r.sim.connectTcp("127.0.0.1", port)) return false;
        const size_t answered = r.sim.answers().size();
        return r.sim.sendRequest({0x99, 0x00}) && r.sim.waitAnswers(answered + 1, 5000);
    }
    KELM::ReaderModule& module;
    int port = 0;
};

// A change reader A refused, retried back to back while A drops and reader B
// dials in: no byte of A's page reaches B, whatever the pace.
TEST(ReaderCommitListening, ARetriedChangeNeverWritesTheLastReadersPageIntoTheNext) {
    // The accept's window is short: a write that copied its page just
    // before it is caught in a few of these rounds.
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        Reader a(sim::Mode::OnePort), b(sim::Mode::OnePort);
        b.sim.setFaults(sim::Faults());  // B answers at once: the race is at the accept
        KELM::ReaderModule m(KELM::BiDirectional);
        Listening listening(m);
        ASSERT_TRUE(listening.dialIn(a));
        ASSERT_EQ(0, m.readReaderInfo());
        ASSERT_EQ(0, m.config.readConfigurationPage(1, false));
        a.sim.updateState([](sim::ReaderState& s) { s.ram.writeStatus[1] = 0x16; });
        const uint8_t value = static_cast<uint8_t>(a.sim.state().ram.page(1)[busAddressByte(m)] ^ 0x5A);
        ASSERT_EQ(0x16, m.config.changeConfigPara(kBusAddress, value, false));

        std::atomic<bool> stop{false};
        std::atomic<int> ones{0};
        {
            testsupport::JoiningThread retry([&] {
                while (!stop.load())
                    if (m.config.changeConfigPara(kBusAddress, value, false) == 1) ++ones;
            });
            a.sim.closeConnections();
            const bool accepted = listening.dialIn(b);
            stop = true;
            ASSERT_TRUE(accepted);
        }
        EXPECT_EQ(0, b.pageWrites()) << "nothing of A's page went into B";
        EXPECT_EQ(0, ones.load());
    }
}

// Reader B of type 115 dials in after A of type 86: until B's information is
// read, B counts as of no type and no name is placed by A's map.
TEST(ReaderCommitListening, AReaderAcceptedNextIsOfNoTypeUntilItsInformationIsRead) {
    Reader a(sim::Mode::OnePort), b(sim::Mode::OnePort, 115);
    KELM::ReaderModule m(KELM::BiDirectional);
    Listening listening(m);
    ASSERT_TRUE(listening.dialIn(a));
    ASSERT_EQ(0, m.readReaderInfo());
    ASSERT_EQ(kType, m.readerType());
    ASSERT_EQ(0, m.config.readCompleteConfiguration(false));
    a.sim.closeConnections();
    ASSERT_TRUE(listening.dialIn(b));
    EXPECT_EQ(0u, m.readerType());
    EXPECT_EQ(-114, m.config.readCompleteConfiguration(false)) << "no image before the type is known";
    uint8_t got = 0;
    EXPECT_EQ(kParamError, m.config.getConfigPara(kBusAddress, got, false));
    EXPECT_EQ(kParamError, m.config.changeConfigPara(kBusAddress, uint8_t{0x07}, false));
    EXPECT_EQ(0, b.pageWrites());
    ASSERT_EQ(0, m.readReaderInfo());
    EXPECT_EQ(115u, m.readerType());
    EXPECT_EQ(0, m.config.readCompleteConfiguration(false));
}

}  // namespace committest
