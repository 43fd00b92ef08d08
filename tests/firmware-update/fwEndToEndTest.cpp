// Whole update runs as an application makes them: through the update module,
// heard by a listener on the module's delivery thread, against the simulated
// reader playing the reader type of the update file over TCP, a
// pseudo-terminal or the USB stand-in. The reader really restarts after its
// flash loader start and its destination resets, so every reconnect is
// real; the images that reach its flash are compared byte for byte with the
// binaries the update file's images were made from.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FwUpdateClock.h"
#include "FwUpdateMessenger.h"
#include "FwUpdateModule.h"
#include "fwClockScale.h"
#include "fwEngineRig.h"
#include "fwRunSupport.h"
#include "heldGate.h"
#include "scopedEnv.h"
#include "simRfcUpdate.h"
#include "tempFolder.h"

namespace {

using fwtest::Bytes;
using testsupport::ScopedEnv;
using fwtest::describe;
using KELM::FwUpdateMessage;
using KELM::Internal::FwUpdateClock;
using KELM::Internal::FwUpdateMessenger;
namespace FwMsgId = KELM::Internal::FwMsgId;
namespace FwMsgType = KELM::Internal::FwMsgType;

constexpr int kDownMs = 5;         // far below the shortest scaled wait before a reconnect (50 ms)
constexpr int kLongDown = 600000;  // never over within a test: stop() ends it
constexpr int kReconnectTimeout = -433;
constexpr int kUploadError = -434;
constexpr uint8_t kRfc = 3;
constexpr uint8_t kBootLoader = 4;

// Hears the module's messages on its delivery thread; a test waits until
// the n-th operation has posted its closing message.
class RunListener : public KELM::IFwUpdateListener {
public:
    void onNewFwUpdMessage(const FwUpdateMessage& m) override {
        std::lock_guard<std::mutex> lock(mutex_);
        heard_.push_back(m);
        const bool closing = m.type == FwMsgType::Event &&
                             (m.id == FwMsgId::UpdateFinished || m.id == FwMsgId::ConnectFinished ||
                              m.id == FwMsgId::VerifyFinished);
        if (closing) ++closed_;
        changed_.notify_all();
    }
    bool waitClosed(size_t n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return closed_ >= n; });
    }
    // What was heard since the last call.
    std::vector<FwUpdateMessage> take() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<FwUpdateMessage> out;
        out.swap(heard_);
        return out;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<FwUpdateMessage> heard_;
    size_t closed_ = 0;
};

KELM::Connector quick(KELM::Connector c) {
    c.readerInfoMode = 0;
    c.postConnectDelay = 0;
    c.receiveTimeout = 2000;
    c.tcpConnectTimeout = 2000;
    return c;
}

std::string ev(int32_t id) { return describe(FwUpdateMessenger::event(id)); }

// The messages of one procedure's upload: the upload event and the packet
// progress from 0 to all packets.
std::vector<std::string> uploadOf(size_t packets) {
    std::vector<std::string> out{ev(FwMsgId::UploadImage)};
    const int32_t total = static_cast<int32_t>(packets);
    for (int32_t k = 0; k <= total; ++k) out.push_back(describe(FwUpdateMessenger::packetProgress(k, total)));
    return out;
}

void append(std::vector<std::string>& to, const std::vector<std::string>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

size_t packetsOf(size_t bytes, size_t packetSize) { return (bytes + packetSize - 1) / packetSize; }

// The simulated reader as a reader of one type that restarts after its
// flash loader start and every destination reset, an update file for it
// that verification passes (its RF-controller entries name the reader's CPU),
// and the update module over the reader module, its messages heard by a
// listener and its log in the test's folder.
class UpdateBench {
public:
    // options: further options of makeRunUpdateFile.py.
    UpdateBench(unsigned readerType, uint8_t revision, uint8_t hardwareType, const std::vector<std::string>& entries,
                const std::vector<std::string>& options = {}) {
        rig.sim.addCommands(reader.family());
        fwtest::becomeReader(rig, readerType, revision, hardwareType);
        rig.sim.updateState([&](sim::ReaderState& s) {
            s.swMajor = 2;
            s.swMinor = 10;
            s.swDev = 1;
            s.syncInfoModes();
            s.reboot.commands = {0x55, 0x0F};
            s.reboot.downMs = kDownMs;
        });
        reader.set([](sim::RfcUpdateBehaviour& b) { b.versionAfterReset = {{1, 2, 0}}; });
        path = dir.file("update.xml");
        fwtest::generate(path, readerType, entries, true, true, options);
    }
    // Packet size and receive timeout that the destination's activation answers.
    void destination(uint8_t d, uint16_t packetSize, uint16_t receiveTimeoutMs = 1500) {
        rig.sim.updateState([&](sim::ReaderState& s) {
            s.firmware.reader.destinations[d].packetSize = packetSize;
            s.firmware.reader.destinations[d].receiveTimeout = receiveTimeoutMs;
        });
    }
    ::testing::AssertionResult connect(const KELM::Connector& c) {
        const int r = rig.module.connect(c);
        if (r != 0) return ::testing::AssertionFailure() << "connect gave " << r;
        update = std::make_unique<KELM::FwUpdateModule>(&rig.module);
        update->setLogOptions(true, dir.path());
        if (update->startMessenger(&listener) != 0) return ::testing::AssertionFailure() << "no messenger";
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult connectTcp() { return connect(quick(rig.tcpConnector())); }

    // One verification of the update file, from its start to its last
    // message: its result.
    int verify() {
        const int started = update->startVerify(path);
        if (started != 0) return started;
        const int r = update->waitOnThread();
        EXPECT_TRUE(listener.waitClosed(++operations));
        listener.take();
        return r;
    }
        // One update run from its start to its last message: its result.
    int run() {
        const int started = update->startUpdate(path);
        if (started != 0) return started;
        const int r = update->waitOnThread();
        EXPECT_TRUE(listener.waitClosed(++operations));
        messages = listener.take();
        return r;
    }
    Bytes binary(size_t entry) const {
        const std::string bytes = fwtest::contents(path + "." + std::to_string(entry) + ".bin");
        return Bytes(bytes.begin(), bytes.end());
    }
    size_t binarySize(size_t entry) const { return binary(entry).size(); }
    sim::FirmwareDestination flash(uint8_t d) { return rig.destination(d); }

    fwtest::FwEngineRig rig;
    sim::RfcUpdateReader reader;
    testsupport::TempFolder dir{"fw-e2e"};
    std::string path;
    RunListener listener;
    size_t operations = 0;
    std::vector<FwUpdateMessage> messages;
    std::unique_ptr<KELM::FwUpdateModule> update;  // last: gone before what it uses
};

class FwEndToEnd : public ::testing::Test {
protected:
    // Engine waits at a twentieth: the shortest wait before a reconnect,
    // 1000 ms, takes 50 ms, time for a reader down 5 ms to listen again on a
    // loaded machine; 60 s reconnect timeouts take 3 s.
    fwtest::ClockScale clock{0.05};
};

}  // namespace

// ---------------------------------------------------------------- a full run

// Reader type 84 with an RF-controller image (S2, flash loader, reconnects
// after the flash loader and the reset) and a boot-loader image (S2, one
// reconnect after its reset): every message in order, both images in the
// flash as the binaries they were made from, the new RF-controller version
// read back and the run's log kept under its good name.
TEST_F(FwEndToEnd, FullRunOnReaderType84) {
    UpdateBench b(84, 1, 0x03, {"2:s28:3000", "4:s28:1500"});
    b.destination(kRfc, 256);
    b.destination(kBootLoader, 200);
    ASSERT_TRUE(b.connectTcp());
    ASSERT_EQ(0, b.rig.module.readReaderInfo());
    const std::string connector = b.rig.module.currentConnector().connectorToString();

    ASSERT_EQ(0, b.verify());  // the file is one that verification passes
    ASSERT_EQ(0, b.run());
    EXPECT_EQ(0, b.update->lastError());
    EXPECT_FALSE(b.update->isRunning());

    std::vector<std::string> expected = {"1:1:Update started", "4:Load update file: " + b.path, "2:RFC 1/2",
                                         "4:Firmware Update of RFC from V02.10.01 to V01.02.00",
                                         ev(FwMsgId::StartFlashLoader), ev(FwMsgId::WaitingForReconnect),
                                         ev(FwMsgId::ActivateFileUpload), ev(FwMsgId::DeleteFlash)};
    append(expected, uploadOf(packetsOf(3000, 256)));
    append(expected, {ev(FwMsgId::ResetTarget), ev(FwMsgId::WaitingForReconnect), ev(FwMsgId::UploadReady),
                      "2:Boot Loader 2/2"});
    // The simulated reader has no boot-loader record: the report names the new version only.
    expected.push_back("4:Firmware Update of boot loader to V01.02.01");
    append(expected, {ev(FwMsgId::ActivateFileUpload), ev(FwMsgId::DeleteFlash)});
    append(expected, uploadOf(packetsOf(1500, 200)));
    append(expected, {ev(FwMsgId::ResetTarget), ev(FwMsgId::WaitingForReconnect), ev(FwMsgId::UploadReady),
                      "1:2:Update finished"});
    EXPECT_EQ(expected, describe(b.messages));

    EXPECT_EQ(b.binary(0), b.flash(kRfc).flashed());
    EXPECT_EQ(b.binary(1), b.flash(kBootLoader).flashed());
    for (uint8_t d : {kRfc, kBootLoader}) {
        SCOPED_TRACE(static_cast<int>(d));
        EXPECT_TRUE(b.flash(d).complete);
        EXPECT_FALSE(b.flash(d).broken);
        EXPECT_EQ(1u, b.flash(d).resets);
    }
    EXPECT_EQ(3u, b.rig.sim.reboots());  // flash loader, RF-controller reset, boot-loader reset
    EXPECT_TRUE(b.rig.module.isConnected());
    EXPECT_EQ("01.02.00", b.rig.module.info().rfcFw.versionToString());
    EXPECT_EQ(2000, b.rig.module.receiveTimeout());  // the one before the run, not the activation's

    // The log holds the run's lines in the order of its messages.
    const std::string log = b.update->lastLogFile();
    EXPECT_EQ(b.dir.file("KelmService-last.log"), log);
    const std::string text = fwtest::contents(log);
    size_t at = 0;
    std::vector<std::string> lines = {"Update started", "Connector = " + connector};
    for (const FwUpdateMessage& m : b.messages)
        if (m.type != FwMsgType::Packets && !m.text.empty() && m.id != FwMsgId::UpdateStarted) lines.push_back(m.text);
    for (const std::string& line : lines) {
        const size_t found = text.find(line, at);
        EXPECT_NE(std::string::npos, found) << line << "\n" << text;
        if (found == std::string::npos) break;
        at = found + line.size();
    }
}

// ---------------------------------------------------------------- images and packet sizes

enum class Link { Tcp, Serial, Usb };

// Each decoding of the dispatch brings the binary into the flash; the
// packets are as large as the reader offers, but never beyond what the
// connection takes: 1024 bytes over a serial line, 4000 over USB.
TEST_F(FwEndToEnd, EachDecodingFlashesTheBinaryInPacketsTheConnectionTakes) {
    struct Row {
        const char* name;
        unsigned readerType;
        uint8_t hardwareType;
        std::string entry;
        Link link;
        uint16_t offered;  // packet size of the activation answer
        size_t largest;    // of the packets that reach the reader
    };
    const Row rows[] = {
        {"S2 on 83 over TCP", 83, 0x02, "2:s28:5000", Link::Tcp, 1000, 1000},
        {"S3 on 89 over a serial line", 89, 0x03, "2:s37:5000", Link::Serial, 8192, 1024},
        {"S3 on 91 without hardware bit 7 over TCP", 91, 0x03, "2:s37:3000", Link::Tcp, 1000, 1000},
        {"as stored on 91 with hardware bit 7 over TCP", 91, 0x83, "2:bin:3000", Link::Tcp, 1000, 1000},
        {"as stored on 351 over USB", 351, 0x03, "2:bin:9000", Link::Usb, 8192, 4000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::TempFolder bus{"fw-e2e-usb"};
        ScopedEnv busDir{"ZKUSB_BUS_DIR", bus.path()};
        UpdateBench b(row.readerType, 1, row.hardwareType, {row.entry});
        b.destination(kRfc, row.offered);
        KELM::Connector c;
        switch (row.link) {
        case Link::Tcp: c = b.rig.tcpConnector(); break;
        case Link::Serial: c = KELM::Connector::createComConnector(b.rig.sim.openPty(), "8E1", 38400, 0xFF); break;
        case Link::Usb:
            b.rig.sim.listenUnix(bus.file("0000002A"));
            c = KELM::Connector::createUsbConnector(0x2A);
            break;
        }
        ASSERT_TRUE(b.connect(quick(c)));

        ASSERT_EQ(0, b.verify());
        ASSERT_EQ(0, b.run());
        ASSERT_FALSE(b.messages.empty());
        EXPECT_EQ("1:2:Update finished", describe(b.messages.back()));
        const sim::FirmwareDestination d = b.flash(kRfc);
        EXPECT_EQ(b.binary(0), d.flashed());
        EXPECT_TRUE(d.complete);
        EXPECT_FALSE(d.broken);
        size_t largest = 0;
        for (const Bytes& p : d.packets) largest = std::max(largest, p.size());
        EXPECT_EQ(row.largest, largest);
        EXPECT_EQ(packetsOf(b.binarySize(0), row.largest), d.packets.size());
        EXPECT_EQ("01.02.00", b.rig.module.info().rfcFw.versionToString());
    }
}

// ---------------------------------------------------------------- failure and the next run

// A reader that stops answering, or drops the connection, in the middle of
// an image ends the run with an error and an error log; once it answers
// again, the next run brings the whole image in.
TEST_F(FwEndToEnd, AnUploadBrokenOffFailsTheRunAndTheNextRunFlashesTheWholeImage) {
    struct Row {
        const char* name;
        sim::PacketFault::Kind kind;
        int result;      // 0: any error
        bool reconnect;  // the application connects again before the next run
    };
    const Row rows[] = {
        {"silence from packet 3 on", sim::PacketFault::Kind::Silence, kUploadError, false},
        {"connection dropped at packet 3", sim::PacketFault::Kind::Close, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UpdateBench b(83, 1, 0x02, {"2:s28:2000"});  // without SAM sockets
        b.destination(kRfc, 256, 300);
        b.rig.sim.updateState(
            [&](sim::ReaderState& s) { s.firmware.packetFault = sim::PacketFault{row.kind, 3, 0x0E}; });
        const KELM::Connector c = quick(b.rig.tcpConnector());
        ASSERT_TRUE(b.connect(c));

        const int failed = b.run();
        if (row.result != 0) {
            EXPECT_EQ(row.result, failed);
        } else {
            EXPECT_NE(0, failed);
        }
        EXPECT_EQ(failed, b.update->lastError());
        std::vector<std::string> heard = describe(b.messages);
        ASSERT_GE(heard.size(), 2u);
        EXPECT_EQ("1:2:Update finished", heard.back());
        EXPECT_EQ("5:" + std::to_string(failed) + ":" + b.update->lastErrorText(), heard[heard.size() - 2]);
        EXPECT_EQ(0u, b.flash(kRfc).resets);
        if (!row.reconnect) {
            EXPECT_EQ(2000, b.rig.module.receiveTimeout());
        }
        const std::string errLog = b.update->lastLogFile();
        EXPECT_NE(std::string::npos, errLog.find("/KelmService-err-")) << errLog;
        EXPECT_NE(std::string::npos, fwtest::contents(errLog).find(b.update->lastErrorText()));
        EXPECT_FALSE(std::filesystem::exists(b.dir.file("KelmService-last.log")));

        // The reader answers again; where it dropped the connection, the
        // application connects anew through the module.
        b.rig.sim.updateState([](sim::ReaderState& s) { s.firmware.packetFault = sim::PacketFault(); });
        if (row.reconnect) {
            b.rig.module.disconnect();
            ASSERT_EQ(0, b.update->startConnect(c));
            ASSERT_EQ(0, b.update->waitOnThread());
            ASSERT_TRUE(b.listener.waitClosed(++b.operations));
            b.listener.take();
        }
        ASSERT_EQ(0, b.run());
        const sim::FirmwareDestination d = b.flash(kRfc);
        EXPECT_EQ(b.binary(0), d.flashed());
        EXPECT_EQ(packetsOf(2000, 256), d.packets.size());
        EXPECT_TRUE(d.complete);
        EXPECT_EQ(1u, d.resets);
        EXPECT_EQ(b.dir.file("KelmService-last.log"), b.update->lastLogFile());
        EXPECT_TRUE(std::filesystem::exists(errLog));  // the failed run's log stays
    }
}

// A reader that does not come back after its flash loader start: the run's
// result is the reconnect timeout, and nothing was activated.
TEST_F(FwEndToEnd, AReaderThatStaysAwayEndsTheRunWithTheReconnectTimeout) {
    UpdateBench b(84, 1, 0x03, {"2:s28:2000", "4:s28:1000"});
    b.rig.sim.updateState([](sim::ReaderState& s) {
        s.reboot.commands = {0x55};
        s.reboot.downMs = kLongDown;
    });
    ASSERT_TRUE(b.connectTcp());

    EXPECT_EQ(kReconnectTimeout, b.run());
    EXPECT_EQ(kReconnectTimeout, b.update->lastError());
    const std::vector<std::string> heard = describe(b.messages);
    ASSERT_GE(heard.size(), 4u);
    EXPECT_EQ(ev(FwMsgId::WaitingForReconnect), heard[heard.size() - 3]);
    EXPECT_EQ("5:-433:" + b.update->lastErrorText(), heard[heard.size() - 2]);
    EXPECT_EQ("1:2:Update finished", heard.back());
    EXPECT_EQ(1u, std::count(heard.begin(), heard.end(), "2:RFC 1/2"));
    EXPECT_EQ(0u, std::count(heard.begin(), heard.end(), "2:Boot Loader 2/2"));
    EXPECT_EQ(0u, b.flash(kRfc).activations);
    EXPECT_NE(std::string::npos, b.update->lastLogFile().find("/KelmService-err-"));
}

// ---------------------------------------------------------------- the whole file or nothing

// An update file that the reader cannot take whole is refused before any
// controller is touched, by verification and update alike; one that it can
// take reaches it exactly. A partitioned entry for a procedure that uploads
// one image; a number of the file that reads as another one when read only
// as far as it goes (the file checksum is over the values as such a reader
// takes them, so it notices nothing); an image of two S-record texts joined.
TEST_F(FwEndToEnd, AFileIsFlashedWholeOrRefusedBeforeAnythingIsFlashed) {
    constexpr int kDamaged = -629;
    constexpr int kCorruptImage = -435;
    constexpr int kDecoding = -432;
    constexpr uint8_t kGeneric = 200;
    using Options = std::vector<std::string>;
    const Options requirements = {"--functions", "0", "--min", "RFC:1.0.0"};
    const auto edit = [&](const std::string& from, const std::string& to) {
        Options o = requirements;
        o.insert(o.end(), {"--edit", from + "=>" + to});
        return o;
    };
    struct Row {
        const char* name;
        unsigned readerType;
        uint8_t hardwareType;
        std::vector<std::string> entries;
        Options options;
        int verified;  // verification's result
        int updated;   // the run's result; 0: every entry in its flash as made
    };
    const Row rows[] = {
        {"RF controller and generic controller", 83, 0x02, {"2:s28:1500", "200:bin:700"}, requirements, 0, 0},
        {"boot loader", 84, 0x03, {"4:s28:1200"}, {}, 0, 0},
        // Partitions 1500 and 1200: only the partition walk of the ACC
        // procedure takes them.
        {"RF controller in partitions", 83, 0x02, {"2:parts:1500+1200"}, {}, kCorruptImage, kCorruptImage},
        {"generic controller in partitions behind a sound entry", 83, 0x02, {"2:s28:1500", "200:parts:1500+1200"},
         {}, kCorruptImage, kCorruptImage},
        {"boot loader in partitions", 84, 0x03, {"2:s28:1500", "4:parts:1500+1200"}, {}, kCorruptImage,
         kCorruptImage},
        {"reader type past 32 bits", 83, 0x02, {"2:s28:1500"},
         edit("<reader-type>83<", "<reader-type>4294967379<"), kDamaged, kDamaged},
        {"controller type past 32 bits", 83, 0x02, {"2:s28:1500"},
         edit("<controller-type>2<", "<controller-type>4294967298<"), kDamaged, kDamaged},
        {"version part past 8 bits", 83, 0x02, {"2:s28:1500"}, edit(">1.0.0<", ">257.0.0<"), kDamaged, kDamaged},
        {"reader revision past 8 bits", 83, 0x02, {"2:s28:1500"},
         edit("<reader-revision>1<", "<reader-revision>257<"), kDamaged, kDamaged},
        {"reader functions in hexadecimal", 83, 0x02, {"2:s28:1500"},
         edit("<reader-functions>0<", "<reader-functions>0x10<"), kDamaged, kDamaged},
        {"text behind a flag", 83, 0x02, {"2:s28:1500"}, edit("<acc-reset>0<", "<acc-reset>0 (none)<"), kDamaged,
         kDamaged},
        // As cat joins two files: verification does not decode images.
        {"two S28 texts joined", 83, 0x02, {"2:joined:1500+3796"}, {}, 0, kDecoding},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UpdateBench b(row.readerType, 1, row.hardwareType, row.entries, row.options);
        b.destination(kRfc, 512);
        b.destination(kBootLoader, 512);
        b.destination(kGeneric, 512);
        ASSERT_TRUE(b.connectTcp());
        EXPECT_EQ(row.verified, b.verify());
        const size_t before = b.rig.sent().size();
        EXPECT_EQ(row.updated, b.run());
        ASSERT_FALSE(b.messages.empty());
        EXPECT_EQ("1:2:Update finished", describe(b.messages.back()));
        if (row.updated != 0) {
            const std::vector<Bytes> sent = b.rig.sent();
            EXPECT_TRUE(fwtest::updateCommands(std::vector<Bytes>(sent.begin() + static_cast<std::ptrdiff_t>(before),
                                                                  sent.end()))
                            .empty());
            for (uint8_t d : {kRfc, kBootLoader, kGeneric}) EXPECT_TRUE(b.flash(d).packets.empty()) << int(d);
            continue;
        }
        const uint8_t destinations[] = {kRfc, kBootLoader, kGeneric};
        size_t entry = 0;
        for (const std::string& e : row.entries) {
            const unsigned type = static_cast<unsigned>(std::stoul(e));
            const uint8_t d = type == 2 ? destinations[0] : type == 4 ? destinations[1] : destinations[2];
            EXPECT_EQ(b.binary(entry++), b.flash(d).flashed()) << e;
            EXPECT_TRUE(b.flash(d).complete) << e;
        }
    }
}

// ---------------------------------------------------------------- the listener hears every message

namespace {

// A listener whose calls wait while its gate is shut; it keeps what it
// heard, each message before its call returns.
class GatedListener : public KELM::IFwUpdateListener {
public:
    void onNewFwUpdMessage(const FwUpdateMessage& m) override {
        gate_.pass();
        std::lock_guard<std::mutex> lock(mutex_);
        heard_.push_back(describe(m));
    }
    void shut() {
        gate_.close();
        std::lock_guard<std::mutex> lock(mutex_);
        heard_.clear();
    }
    void open() { gate_.open(); }
    bool waitEntered() { return gate_.waitEntered(60000); }
    std::vector<std::string> heard() {
        std::lock_guard<std::mutex> lock(mutex_);
        return heard_;
    }

private:
    testsupport::HeldGate gate_;
    std::mutex mutex_;
    std::vector<std::string> heard_;
};

// The module has no event for the end of its worker but the listener's,
// which is held up here: its running state is watched, up to a minute.
bool waitWorkerEnded(KELM::FwUpdateModule& m) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (m.isRunning()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace

// With the listener held in its first call until the operation has posted
// everything: verifyResult is refused and takes none of the messages, and
// waitOnThread returns only once the listener has heard each of them, the
// closing one included, in the order a verification without a listener
// leaves them in the queue.
TEST_F(FwEndToEnd, TheListenerHearsEveryMessageBeforeWaitOnThreadReturns) {
    GatedListener gate;  // outlives the module of the bench
    UpdateBench b(83, 1, 0x02, {"2:s28:1500"});
    b.destination(kRfc, 512);
    ASSERT_TRUE(b.connectTcp());

    b.update->stopMessenger();
    ASSERT_EQ(0, b.update->startVerify(b.path));
    ASSERT_EQ(0, b.update->waitOnThread());
    std::vector<std::string> verification;
    for (FwUpdateMessage m = b.update->popMessage(); m.type != 0; m = b.update->popMessage())
        verification.push_back(describe(m));
    ASSERT_GT(verification.size(), 3u);

    ASSERT_EQ(0, b.update->startMessenger(&gate));
    // A failed assertion leaves with the gate open, so that the module can stop.
    const std::unique_ptr<GatedListener, void (*)(GatedListener*)> opener(&gate, [](GatedListener* g) { g->open(); });
    for (const bool update : {false, true}) {
        SCOPED_TRACE(update ? "update" : "verification");
        gate.shut();
        ASSERT_EQ(0, update ? b.update->startUpdate(b.path) : b.update->startVerify(b.path));
        ASSERT_TRUE(gate.waitEntered());
        ASSERT_TRUE(waitWorkerEnded(*b.update));
        std::string result, problems, summary;
        EXPECT_EQ(-417, b.update->verifyResult(result, problems, summary));
        gate.open();
        EXPECT_EQ(0, b.update->waitOnThread());
        const std::vector<std::string> heard = gate.heard();
        if (!update) {
            EXPECT_EQ(verification, heard);
            continue;
        }
        ASSERT_FALSE(heard.empty());
        EXPECT_EQ("1:1:Update started", heard.front());
        EXPECT_EQ("1:2:Update finished", heard.back());
        EXPECT_EQ(1, std::count(heard.begin(), heard.end(), ev(FwMsgId::UploadReady)));
    }
    EXPECT_EQ(b.binary(0), b.flash(kRfc).flashed());
    b.update->stopMessenger();
}
