// The RF-controller update procedures against the simulated reader playing
// each reader family: the messages in order, the activation bytes, the image
// that reaches the flash, the reboots ridden over, and the failures of the
// upload, the reconnects, the button prompts and the EEPROM.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "FwUpdateClock.h"
#include "FwUpdateMessenger.h"
#include "FwUpdateResult.h"
#include "fwClockScale.h"
#include "fwEngineRig.h"
#include "fwReaderBack.h"
#include "scopedEnv.h"
#include "simRfcUpdate.h"
#include "tempFolder.h"

namespace {

using fwtest::Bytes;
using testsupport::ScopedEnv;
using fwtest::FwEngineRig;
using KELM::FwUpdateMessage;
using KELM::Internal::FwUpdateClock;
using KELM::Internal::FwUpdateThread;
namespace FwMsgType = KELM::Internal::FwMsgType;

using Procedure = int (*)(FwUpdateThread*);

// The engine's result codes, written out as numbers, so a renumbering in the engine shows up here
// as a failed test. Where a test expects a positive result such as 0x0E, 0x10 or 0x84, that is the
// status byte the reader answered with, passed through unchanged.
constexpr int kNeverShouldHappen = -403;
constexpr int kReconnectTimeout = -433;
constexpr int kUploadError = -434;
constexpr int kEepromError = -440;
constexpr int kKeyPressTimeout = -442;
constexpr int kLongDown = 600000;  // never over within a test: stop() ends it
constexpr int kDownMs = 5;         // well below the shortest wait before a reconnect (1000 ms at 1/20: 50 ms)
// Not a multiple of the packet size: four full packets take 256 bytes and the fifth carries the
// remaining 44, so a short last packet is part of each complete upload. The failure tests need at
// least two packets per upload.
constexpr size_t kImageSize = 300;
constexpr uint16_t kPacketSize = 64;  // 5 packets
// Has to agree with the {3, 4, 5} that Bench gives the reader as its version after the reset. If
// only one of them is changed, the procedures that read the version back end in VersionNotTaken.
constexpr const char* kNewVersion = "03.04.05";

// What the reader is before the update.
struct ReaderSetup {
    // The order of the fields matters, because the tables below fill them by position: {82, 1} is
    // type 82, revision 1 and keeps the remaining defaults, which is why the old version reads
    // V02.10.01 in the expected texts.
    uint16_t type = 100;
    uint8_t revision = 0;
    uint8_t hwType = 0x03;
    uint8_t major = 2, minor = 10, patch = 1;
};

// The fixed seed gives the same bytes on each call, so a test can compare the flash with a fresh
// image() instead of keeping the copy it put into the entry. The cast keeps the low byte of each
// 32-bit number.
Bytes image() {
    std::mt19937 gen(7);
    Bytes out(kImageSize);
    for (unsigned char& b : out) b = static_cast<unsigned char>(gen());
    return out;
}

// Keeps the order in which the events were sent and drops the other message types, so progress and
// text messages between two events do not disturb the expected lists.
std::vector<int> eventIds(const std::vector<FwUpdateMessage>& all) {
    std::vector<int> out;
    for (const FwUpdateMessage& m : all)
        if (m.type == FwMsgType::Event) out.push_back(m.id);
    return out;
}

// Takes messages of type Text only. A text that belongs to an event or another message type is not
// found here.
std::vector<std::string> texts(const std::vector<FwUpdateMessage>& all) {
    std::vector<std::string> out;
    for (const FwUpdateMessage& m : all)
        if (m.type == FwMsgType::Text) out.push_back(m.text);
    return out;
}

size_t repeatNotices(const std::vector<FwUpdateMessage>& all) {
    size_t n = 0;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. Its bool result adds 1 or 0 to the count.
    for (const std::string& t : texts(all)) n += t.rfind("Update will be repeated for ", 0) == 0;
    return n;
}

size_t countOf(const std::vector<int>& ids, int id) {
    size_t n = 0;
    for (int i : ids) n += i == id;
    return n;
}

// The simulated reader as the reader of one family, its RF-controller
// entry in the worker's update file, the reader information read.
class Bench {
public:
    // Sets the simulated reader up before anything connects to it. With rebootOn left empty the
    // reader stays reachable throughout; a command byte in it makes the reader restart on that
    // command and stay away for downMs.
    explicit Bench(const ReaderSetup& setup, std::set<uint8_t> rebootOn = {}, int downMs = kDownMs,
                   KELM::RequestMode mode = KELM::BiDirectional)
        : rig(mode) {
        rig.sim.addCommands(reader.family());
        rig.sim.updateState([&](sim::ReaderState& s) {
            // The type is chosen first and the single values are written after it, so the values
            // of the setup are the ones that stand when syncInfoModes runs.
            s.useReaderType(setup.type);
            s.readerRevision = setup.revision;
            s.hwRevision = setup.hwType;
            s.swMajor = setup.major;
            s.swMinor = setup.minor;
            s.swDev = setup.patch;
            s.syncInfoModes();
            // Destination 3 is the RF controller, the one rfc() looks at. Its 1500 ms are the
            // receive timeout that the timeout test expects to see during uploads, and halved to
            // 750 for SNK880.
            sim::FirmwareDestination& d = s.firmware.reader.destinations[3];
            d.packetSize = kPacketSize;
            d.receiveTimeout = 1500;
            // rebootOn is this constructor's own copy, so moving it out leaves the caller's set
            // intact. The tables rely on that, as they compare the size of the same set after the
            // run.
            s.reboot.commands = std::move(rebootOn);
            s.reboot.downMs = downMs;
        });
        // The default for a successful update. A test that calls reader.set again changes only the
        // fields it names, so this version stays unless the test replaces it too.
        reader.set([](sim::RfcUpdateBehaviour& b) { b.versionAfterReset = {{3, 4, 5}}; });
    }
    ::testing::AssertionResult ready(const KELM::Connector& c) {
        ::testing::AssertionResult connected = rig.connect(c);
        if (!connected) return connected;
        // Read before any procedure runs, because the worker has to know the old version: the
        // opening message names it, and shownVersion still returns it when a procedure does not
        // read the reader again.
        const int r = rig.worker->readReaderInfo();
        if (r != 0) return ::testing::AssertionFailure() << "reader info gave " << r;
        // Kind 2 is an RF-controller entry. The guard test uses kind 1, an FPGA entry, to be
        // refused.
        rig.addEntry(2, kNewVersion, image());
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult readyTcp() {
        KELM::Connector c = rig.tcpConnector();
        c.tcpConnectTimeout = 2000;
        return ready(c);
    }
    int run(Procedure p) {
        // The procedure is called directly on the test's thread, without the thread function
        // around it, so its return value is the bare result. The messages are taken only after it
        // has returned.
        const int r = p(rig.worker.get());
        messages = rig.messages();
        return r;
    }
    sim::FirmwareDestination rfc() { return rig.destination(3); }
    size_t sentCount(uint8_t command) {
        size_t n = 0;
        // The first byte of a request is its command. The empty check has to come first, since
        // p[0] of an empty request is undefined.
        for (const Bytes& p : rig.sent()) n += !p.empty() && p[0] == command;
        return n;
    }

    FwEngineRig rig;
    sim::RfcUpdateReader reader;
    std::vector<FwUpdateMessage> messages;
};

// The RF-controller version the worker has read.
std::string shownVersion(const Bench& b) { return b.rig.worker->availableRfcVersion().toString(2); }

// Works on a copy and returns it, so it can wrap a create call in place. Its receive timeout
// equals the one Bench gives the destination.
KELM::Connector quick(KELM::Connector c) {
    c.readerInfoMode = 0;
    c.postConnectDelay = 0;
    c.receiveTimeout = 1500;
    return c;
}

// Engine waits at a twentieth: 60 s become 3 s, 1 s 50 ms.
class RfcProcedures : public ::testing::Test {
protected:
    // As a member of the fixture it is created before each test body and destroyed after it, so
    // the scale covers the whole run, including the set-up in the test. The 20000 ms wait for the
    // people counter becomes 1000 ms.
    fwtest::ClockScale clock{0.05};
};

// 16 appears twice because it announces each reconnect: one after the flash loader was started
// (20), one after the reset (25). 21 opens an upload attempt, 22 follows an activation that went
// through, 23 comes before the packets, and 26 reports success.
const std::vector<int> kCommonIds{20, 16, 21, 22, 23, 25, 16, 26};

}  // namespace

// ---------------------------------------------------------------- success

TEST_F(RfcProcedures, EachFamilyBringsTheImageInAndReadsTheNewVersionBack) {
    struct Row {
        const char* name;
        Procedure run;
        ReaderSetup reader;
        std::set<uint8_t> rebootOn;  // 0x0F: the reset of destination 3
        std::vector<int> ids;
        Bytes activation;  // the bytes behind 0x0F 03 01
        bool readBack;     // the reader information is read again
    };
    using T = FwUpdateThread;
    // 0x55 starts the flash loader. A family listed with both commands has to survive two
    // restarts, one before the activation and one after the upload.
    const std::set<uint8_t> both{0x55, 0x0F};
    const Row rows[] = {
        {"TAVO", T::updateRFC_TAVO, {82, 1}, both, kCommonIds, {0x01, 0x00, 0x00, 0x03, 0x01, 0x00}, true},
        {"TAVO13", T::updateRFC_TAVO13, {86, 0}, both, kCommonIds, {0x00, 0x00, 0x00}, true},
        {"TAVO23", T::updateRFC_TAVO23, {113, 1}, both, kCommonIds, {0x01, 0x00, 0x00, 0x03, 0x01, 0x00}, true},
        {"Wendracompact", T::updateRFC_Wendracompact, {652, 0}, both, kCommonIds,
         {0x01, 0x00, 0x00, 0x03, 0x00, 0x02}, true},
        {"DWx640", T::updateRFC_DWx640, {54, 1}, both, kCommonIds, {0x00, 0x00, 0x00}, true},
        {"BVx4400", T::updateRFC_BVx4400, {351, 0}, both, kCommonIds, {0x01, 0x03, 0x00, 0x01}, true},
        {"BV6100_B", T::updateRFC_BV6100_B, {43, 1}, both, kCommonIds, {0x00}, true},
        {"JE71", T::updateRFC_JE71, {50, 1}, both, kCommonIds, {0x01, 0x00, 0x00, 0x03, 0x01, 0x00}, true},
        // A TCP connection is not serial: the reconnects of the reader module, no prompts.
        {"SNKx530", T::updateRFC_SNKx530, {62, 0}, both, kCommonIds, {0x00, 0x00, 0x00}, true},
        {"SNK880", T::updateRFC_SNK880, {64, 2}, {0x0F}, {20, 21, 22, 23, 51, 25, 16, 26},
         {0x01, 0x00, 0x00, 0x03, 0x02, 0x00}, true},
        {"HFMUX_K9", T::updateRFC_HFMUX_K9, {16, 1}, {}, {20, 21, 22, 23, 25, 26}, {0x00, 0x00, 0x00}, false},
    };
    for (const KELM::RequestMode mode : {KELM::BiDirectional, KELM::UniDirectional}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (mode == KELM::UniDirectional ? ", two ports" : ", one port"));
            // The reader stays away after each restart until the reconnect has
            // found it away once.
            Bench b(row.reader, row.rebootOn, kLongDown, mode);
            // With kLongDown the reader would never return by itself; this object ends each
            // restart. It must exist before the run, and its count shows that the procedure really
            // met a missing reader instead of one that was already back.
            fwtest::ReaderBackOnSecondPause back(b.rig.sim);
            // Only SNK880 asks for a button in this table; without a press its row would end in
            // the key press timeout. The other rows run without a prompt, so the setting does not
            // affect them.
            b.reader.set([](sim::RfcUpdateBehaviour& s) { s.pressAtRead = 1; });
            ASSERT_TRUE(b.readyTcp());

            ASSERT_EQ(0, b.run(row.run));
            // The number of restarts ridden over has to equal the number of commands that cause
            // one: two for most rows, one for SNK880, none for HFMUX_K9.
            EXPECT_EQ(row.rebootOn.size(), back.broughtBack());
            EXPECT_EQ(row.ids, eventIds(b.messages));
            ASSERT_FALSE(b.messages.empty());
            EXPECT_EQ("Firmware Update of RFC from V02.10.01 to V03.04.05", b.messages.front().text);
            EXPECT_EQ(0u, repeatNotices(b.messages));

            // A snapshot taken after the run. The counters of exactly one activation, delete and
            // reset also rule out an attempt that was silently repeated.
            const sim::FirmwareDestination d = b.rfc();
            EXPECT_EQ(row.activation, d.lastActivation);
            EXPECT_EQ(1u, d.activations);
            EXPECT_EQ(1u, d.deletes);
            EXPECT_EQ(1u, d.resets);
            EXPECT_EQ(image(), d.flashed());
            EXPECT_TRUE(d.complete);
            EXPECT_FALSE(d.broken);
            EXPECT_EQ(1u, b.sentCount(0x55));
            EXPECT_EQ(row.rebootOn.size(), b.rig.sim.reboots());
            EXPECT_TRUE(b.rig.module.isConnected());
            // Without a read-back the worker keeps the version that ready() read, so HFMUX_K9
            // still shows 02.10.01 after a successful update.
            EXPECT_EQ(row.readBack ? "03.04.05" : "02.10.01", shownVersion(b));
        }
    }
}

// A reader that shows another RF-controller version after its reset than
// the file's has not taken the image, however well the upload went: the
// procedure fails with the version it read and the file's, and never says
// "Upload ready". Some procedures read the reader back in their own way.
TEST_F(RfcProcedures, AVersionReadBackThatIsNotTheFilesFailsTheProcedure) {
    struct Row {
        const char* name;
        Procedure run;
        ReaderSetup reader;
        std::set<uint8_t> rebootOn;
        std::optional<std::array<uint8_t, 3>> shown;  // after the reset; none: the old version stays
        std::string shownText;
        uint8_t destination = 3;  // 1: the FPGA image that is the RF-controller entry of types 44 and 94
    };
    using T = FwUpdateThread;
    const std::set<uint8_t> both{0x55, 0x0F};
    // Differs from the file's 3.4.5 in the last number only, so a comparison that stopped at major
    // and minor would let these rows through.
    const std::array<uint8_t, 3> another{3, 4, 6};
    const Row rows[] = {
        {"TAVO, old version stays", T::updateRFC_TAVO, {82, 1}, both, std::nullopt, "V02.10.01"},
        {"TAVO, another version", T::updateRFC_TAVO, {82, 1}, both, another, "V03.04.06"},
        {"Wendracompact", T::updateRFC_Wendracompact, {652, 0}, both, std::nullopt, "V02.10.01"},
        {"SNK880", T::updateRFC_SNK880, {64, 2}, {0x0F}, std::nullopt, "V02.10.01"},
        {"FPGA_BVT9900 on 44, old version stays", T::updateFPGA_BVT9900, {44, 1}, {0x0F}, std::nullopt, "V02.10.01",
         1},
        {"FPGA_BVT9900 on 94, another version", T::updateFPGA_BVT9900, {94, 1}, {0x0F}, another, "V03.04.06", 1},
    };
    for (const KELM::RequestMode mode : {KELM::BiDirectional, KELM::UniDirectional}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (mode == KELM::UniDirectional ? ", two ports" : ", one port"));
            Bench b(row.reader, row.rebootOn, kLongDown, mode);
            fwtest::ReaderBackOnSecondPause back(b.rig.sim);
            // Replaces the version set by Bench. An empty optional leaves the reader at 2.10.1
            // after its reset, as if the image had not been taken; destination 1 is used for the
            // rows whose RF-controller entry is an FPGA image.
            b.reader.set([&](sim::RfcUpdateBehaviour& s) {
                s.pressAtRead = 1;
                s.versionAfterReset = row.shown;
                s.destination = row.destination;
            });
            ASSERT_TRUE(b.readyTcp());

            EXPECT_EQ(KELM::Internal::FwErr::VersionNotTaken, b.run(row.run));
            EXPECT_TRUE(b.rig.destination(row.destination).complete);  // the upload itself went through
            EXPECT_EQ(0u, countOf(eventIds(b.messages), 26));
            // An assertion rather than an expectation, because calling back() on an empty vector
            // below would be undefined.
            ASSERT_FALSE(texts(b.messages).empty());
            EXPECT_EQ("RFC firmware version after the update: reader shows " + row.shownText +
                          ", update file has V03.04.05",
                      texts(b.messages).back());
        }
    }
}

// ---------------------------------------------------------------- repeated uploads

TEST_F(RfcProcedures, FailedUploadsAreRepeatedUpToTheLimit) {
    struct Row {
        const char* name;
        Procedure run;
        uint16_t type;
        unsigned failures;  // uploads failing at their second packet
        int result;
    };
    // Each pair lies on both sides of the limit: TAVO recovers from three failed uploads and gives
    // up at the fourth, TAVO13 recovers from four and gives up at the fifth.
    const Row rows[] = {
        {"TAVO three", FwUpdateThread::updateRFC_TAVO, 82, 3, 0},
        {"TAVO four", FwUpdateThread::updateRFC_TAVO, 82, 4, kUploadError},
        {"TAVO13 four", FwUpdateThread::updateRFC_TAVO13, 86, 4, 0},
        {"TAVO13 five", FwUpdateThread::updateRFC_TAVO13, 86, 5, kUploadError},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bench b({row.type, 0});
        b.reader.set([&](sim::RfcUpdateBehaviour& s) {
            // The writes are counted across the attempts, and a failing attempt uses two of them.
            // With three failures, writes 2, 4 and 6 fail, and the fourth attempt starts at write
            // 7 and runs through.
            for (unsigned k = 1; k <= row.failures; ++k) s.failingWrites.insert(2 * k);  // w1 ok, w2 fails ...
        });
        ASSERT_TRUE(b.readyTcp());

        EXPECT_EQ(row.result, b.run(row.run));
        const std::vector<int> ids = eventIds(b.messages);
        // A success needs one attempt more than there were failures, while giving up ends with the
        // last failure. "TAVO three" and "TAVO four" therefore both come to four attempts, with
        // results 0 and kUploadError.
        const unsigned attempts = row.result == 0 ? row.failures + 1 : row.failures;
        EXPECT_EQ(attempts, countOf(ids, 21));
        EXPECT_EQ(attempts, countOf(ids, 22));
        // A notice is sent only between two attempts, so there is one fewer than attempts: the
        // four attempts of either TAVO row give three, with none after the last failure.
        EXPECT_EQ(row.result == 0 ? row.failures : row.failures - 1, repeatNotices(b.messages));
        const sim::FirmwareDestination d = b.rfc();
        EXPECT_EQ(attempts, d.activations);
        EXPECT_EQ(attempts, d.deletes);
        if (row.result == 0) {
            EXPECT_EQ(image(), d.flashed());
            EXPECT_EQ(0u, countOf(ids, 24));
            EXPECT_EQ(1u, d.resets);
        } else {
            // Event 24 closes a run whose attempts are used up. The reset must not follow, as the
            // image in the flash is incomplete at that point.
            EXPECT_EQ(24, ids.back());
            EXPECT_EQ(0u, d.resets);
        }
    }
    // The notices count the attempts.
    Bench b({82, 0});
    // Attempts 1 and 2 fail at their second packet and the third passes, which gives two numbered
    // notices.
    b.reader.set([](sim::RfcUpdateBehaviour& s) { s.failingWrites = {2, 4}; });
    ASSERT_TRUE(b.readyTcp());
    ASSERT_EQ(0, b.run(FwUpdateThread::updateRFC_TAVO));
    std::vector<std::string> notices;
    for (const std::string& t : texts(b.messages))
        if (t.rfind("Update will be repeated", 0) == 0) notices.push_back(t);
    EXPECT_EQ((std::vector<std::string>{"Update will be repeated for 1. time", "Update will be repeated for 2. time"}),
              notices);
}

TEST_F(RfcProcedures, Snk880CountsFailedActivationsAndReconnectsBeforeTheNext) {
    Bench b({64, 0});
    b.reader.set([](sim::RfcUpdateBehaviour& s) {
        s.failingActivations = 2;
        s.pressAtRead = 1;
    });
    ASSERT_TRUE(b.readyTcp());

    ASSERT_EQ(0, b.run(FwUpdateThread::updateRFC_SNK880));
    // Each refused activation shows as 21 followed by 16, the reconnect, without a 22. The third
    // 21 gets through and leads on to the delete, the upload, the button prompt (51) and the
    // reset.
    EXPECT_EQ((std::vector<int>{20, 21, 16, 21, 16, 21, 22, 23, 51, 25, 16, 26}), eventIds(b.messages));
    EXPECT_EQ(2u, repeatNotices(b.messages));
    EXPECT_EQ(image(), b.rfc().flashed());
    EXPECT_EQ(1u, b.rfc().activations);  // the two refused ones did not get through
}

TEST_F(RfcProcedures, Snk880GivesUpAfterFiveAttemptsOrAFailedReconnect) {
    {
        Bench b({64, 0});
        b.reader.set([](sim::RfcUpdateBehaviour& s) { s.failingActivations = 5; });
        ASSERT_TRUE(b.readyTcp());
        EXPECT_EQ(kUploadError, b.run(FwUpdateThread::updateRFC_SNK880));
        // Five refused activations use up all attempts, with four notices between them. No button
        // press is set, since the run ends before the prompt.
        EXPECT_EQ(4u, repeatNotices(b.messages));
        EXPECT_EQ(24, eventIds(b.messages).back());
    }
    {
        // The flash loader's restart drops the connection and the reader
        // stays away: the activation fails, and so does the reconnect after it.
        Bench b({64, 0}, {0x55}, kLongDown);
        ASSERT_TRUE(b.readyTcp());
        EXPECT_EQ(kUploadError, b.run(FwUpdateThread::updateRFC_SNK880));
        // No 16 stands between 20 and 21: this procedure goes from the flash loader straight to
        // the activation, so the lost connection is noticed only there. The failed reconnect then
        // ends the run after one attempt, although the limit is five.
        EXPECT_EQ((std::vector<int>{20, 21, 16, 24}), eventIds(b.messages));
        EXPECT_EQ(1u, repeatNotices(b.messages));
    }
}

TEST_F(RfcProcedures, APacketThatIsNeverAnsweredIsAnError) {
    struct Row {
        const char* name;
        Procedure run;
        uint16_t type;
        sim::PacketFault::Kind kind;
    };
    const Row rows[] = {
        {"TAVO silence", FwUpdateThread::updateRFC_TAVO, 82, sim::PacketFault::Kind::Silence},
        {"TAVO drop", FwUpdateThread::updateRFC_TAVO, 82, sim::PacketFault::Kind::Close},
        {"JE71 drop", FwUpdateThread::updateRFC_JE71, 50, sim::PacketFault::Kind::Close},
        {"HFMUX_K9 silence", FwUpdateThread::updateRFC_HFMUX_K9, 16, sim::PacketFault::Kind::Silence},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bench b({row.type, 0});
        b.rig.sim.updateState([&](sim::ReaderState& s) {
            // An unanswered packet costs the whole receive timeout, so it is cut from 1500 to 300
            // ms to keep the silent rows short.
            s.firmware.reader.destinations[3].receiveTimeout = 300;
            s.firmware.packetFault = sim::PacketFault{row.kind, 3, 0x0E};
        });
        ASSERT_TRUE(b.readyTcp());
        // Only a result other than 0 is required, so the rows for silence and for a dropped
        // connection may fail with different codes. What must hold for all of them is that neither
        // success nor a reset follows.
        EXPECT_NE(0, b.run(row.run));
        EXPECT_EQ(0u, countOf(eventIds(b.messages), 26));
        EXPECT_EQ(0u, b.rfc().resets);
    }
}

TEST_F(RfcProcedures, HfmuxTriesOnceAndReturnsThePacketError) {
    Bench b({16, 0});
    b.reader.set([](sim::RfcUpdateBehaviour& s) { s.failingWrites = {2}; });
    ASSERT_TRUE(b.readyTcp());
    // The reader's status for the refused packet comes back as it is, not as kUploadError. Event
    // 24 is missing too, because there is no series of attempts to give up.
    EXPECT_EQ(0x0E, b.run(FwUpdateThread::updateRFC_HFMUX_K9));
    EXPECT_EQ((std::vector<int>{20, 21, 22, 23}), eventIds(b.messages));
    EXPECT_EQ(0u, repeatNotices(b.messages));
}

// The reset restarts the people counter too; until it answers again the
// procedure waits, 20000 ms at most.
TEST_F(RfcProcedures, HfmuxWaitsForThePeopleCounter) {
    Bench b({16, 0});
    // The short receive timeout leaves room for several queries within the scaled wait of 1000 ms;
    // the last expectation needs at least two.
    b.rig.sim.updateState([](sim::ReaderState& s) { s.firmware.reader.destinations[3].receiveTimeout = 200; });
    ASSERT_TRUE(b.readyTcp());
    // Installed only after ready(), so connecting and reading the reader information are not
    // affected. Returning no value leaves the request without an answer.
    b.rig.sim.onCommand(0x77, [](const sim::Request&) -> std::optional<Bytes> { return std::nullopt; });
    EXPECT_EQ(kReconnectTimeout, b.run(FwUpdateThread::updateRFC_HFMUX_K9));
    EXPECT_EQ(25, eventIds(b.messages).back());
    EXPECT_GE(b.sentCount(0x77), 2u);
}

// ---------------------------------------------------------------- reconnects and the flash loader

TEST_F(RfcProcedures, AReaderDownPastTheReconnectTimeIsATimeout) {
    struct Row {
        const char* name;
        Procedure run;
        uint16_t type;
        uint8_t rebootOn;
        size_t activations;
    };
    // The activation count tells the two places of failure apart: 0 when the reader is lost after
    // the flash loader was started, 1 when it is lost after the reset, with the upload already
    // done.
    const Row rows[] = {
        {"TAVO after flash loader", FwUpdateThread::updateRFC_TAVO, 82, 0x55, 0},
        {"BVx4400 after reset", FwUpdateThread::updateRFC_BVx4400, 45, 0x0F, 1},
        {"SNK880 after reset", FwUpdateThread::updateRFC_SNK880, 64, 0x0F, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bench b({row.type, 0}, {row.rebootOn}, kLongDown);
        b.reader.set([](sim::RfcUpdateBehaviour& s) { s.pressAtRead = 1; });
        ASSERT_TRUE(b.readyTcp());
        EXPECT_EQ(kReconnectTimeout, b.run(row.run));
        // Event 16 is sent before the reconnect has succeeded, so a reconnect that runs out of
        // time leaves it as the last event.
        EXPECT_EQ(16, eventIds(b.messages).back());
        EXPECT_EQ(row.activations, b.rfc().activations);
    }
}

TEST_F(RfcProcedures, OnlyBv6100TakesAnEepromErrorFromTheFlashLoader) {
    struct Row {
        const char* name;
        Procedure run;
        uint16_t type;
        int result;
    };
    const Row rows[] = {
        {"BV6100_B", FwUpdateThread::updateRFC_BV6100_B, 43, 0},
        {"TAVO", FwUpdateThread::updateRFC_TAVO, 82, 0x10},
        {"HFMUX_K9", FwUpdateThread::updateRFC_HFMUX_K9, 16, 0x10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bench b({row.type, 0});
        // Status 0x10 is the EEPROM error. BV6100_B goes on to the activation in spite of it; the
        // other two return it at once, with 20 as their only event.
        b.rig.sim.updateState([](sim::ReaderState& s) { s.commandStatus[0x55] = 0x10; });
        ASSERT_TRUE(b.readyTcp());
        EXPECT_EQ(row.result, b.run(row.run));
        EXPECT_EQ(row.result == 0 ? 1u : 0u, b.rfc().activations);
        if (row.result != 0) {
            EXPECT_EQ(std::vector<int>{20}, eventIds(b.messages));
        }
    }
}

TEST_F(RfcProcedures, ActivationAndDeleteFailuresAreReturnedAtOnce) {
    for (const uint8_t sub : {uint8_t{0x01}, uint8_t{0x02}, uint8_t{0x04}}) {
        SCOPED_TRACE(static_cast<int>(sub));
        Bench b({82, 0});
        b.rig.sim.updateState([&](sim::ReaderState& s) { s.firmware.reader.destinations[3].status[sub] = 0x84; });
        ASSERT_TRUE(b.readyTcp());
        // Unlike a failed packet, a refusal of one of these steps is not repeated by TAVO: the
        // reader's status 0x84 is the result after a single try, with neither a notice nor event
        // 24.
        EXPECT_EQ(0x84, b.run(FwUpdateThread::updateRFC_TAVO));
        EXPECT_EQ(0u, repeatNotices(b.messages));
        EXPECT_EQ(0u, countOf(eventIds(b.messages), 24));
    }
}

// The receive timeouts set from the activation on, in order: the upload
// of SNK880 runs at half the activation's timeout; TAVO23 and Wendracompact
// activate at 10000 ms.
TEST_F(RfcProcedures, ReceiveTimeoutsAroundTheUpload) {
    struct Row {
        const char* name;
        Procedure run;
        uint16_t type;
        std::vector<std::string> timeouts;  // from the first activation to the reset
    };
    const Row rows[] = {
        {"TAVO", FwUpdateThread::updateRFC_TAVO, 82, {"1500"}},
        {"TAVO23", FwUpdateThread::updateRFC_TAVO23, 113, {"10000", "1500"}},
        {"Wendracompact", FwUpdateThread::updateRFC_Wendracompact, 140, {"10000", "1500"}},
        {"SNK880", FwUpdateThread::updateRFC_SNK880, 64, {"1500", "750"}},
    };
    const std::string changed = "Receive timeout changed: ";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bench b({row.type, 0});
        b.reader.set([](sim::RfcUpdateBehaviour& s) { s.pressAtRead = 1; });
        ASSERT_TRUE(b.readyTcp());
        b.rig.catchLog();
        b.rig.logLines();
        ASSERT_EQ(0, b.run(row.run));
        std::vector<std::string> seen;
        // Timeout changes before the first activation belong to other steps and are skipped; the
        // reset line ends the search, so later changes do not count either. The log texts must
        // match the engine's wording exactly, or nothing is collected.
        bool inUpload = false;
        for (const std::string& line : b.rig.logLines()) {
            if (fwtest::endsWith(line, "Activate file upload...")) inUpload = true;
            if (fwtest::endsWith(line, "Reset target...")) break;
            const size_t at = line.find(changed);
            if (inUpload && at != std::string::npos) seen.push_back(line.substr(at + changed.size()));
        }
        std::vector<std::string> expected;
        for (const std::string& t : row.timeouts) expected.push_back(t + " msec");
        EXPECT_EQ(expected, seen);
    }
}

// ---------------------------------------------------------------- buttons

TEST_F(RfcProcedures, Snk880WaitsForThePowerButton) {
    {
        Bench b({64, 0});
        ASSERT_TRUE(b.readyTcp());
        // No press is set, so the prompt runs out. Event 51 comes before the reset, and without
        // the button the reset is never sent, even though the upload is complete.
        EXPECT_EQ(kKeyPressTimeout, b.run(FwUpdateThread::updateRFC_SNK880));
        EXPECT_EQ(51, eventIds(b.messages).back());
        EXPECT_EQ(0u, b.rfc().resets);
    }
    {
        Bench b({64, 0});
        // Read 1 looks for an EEPROM error; the prompt's third read finds the button.
        b.reader.set([](sim::RfcUpdateBehaviour& s) { s.pressAtRead = 4; });
        ASSERT_TRUE(b.readyTcp());
        EXPECT_EQ(0, b.run(FwUpdateThread::updateRFC_SNK880));
        // An exact count: the reads stop at the press, and none follows the reset.
        EXPECT_EQ(4u, b.reader.get().inputReads);
        EXPECT_EQ(1u, b.rfc().resets);
    }
}

TEST_F(RfcProcedures, Snk880SoftResetsAReaderWhoseInputsShowAnEepromError) {
    Bench b({64, 0});
    b.reader.set([](sim::RfcUpdateBehaviour& s) {
        s.eepromError = true;
        s.inputsShowError = true;
        s.pressAtRead = 1;
    });
    ASSERT_TRUE(b.readyTcp());
    ASSERT_EQ(0, b.run(FwUpdateThread::updateRFC_SNK880));
    // The first 16 is the reconnect after the soft reset, which takes place before the flash
    // loader is started; the rest is the usual course of SNK880.
    EXPECT_EQ((std::vector<int>{16, 20, 21, 22, 23, 51, 25, 16, 26}), eventIds(b.messages));
    const std::vector<std::string> t = texts(b.messages);
    EXPECT_NE(t.end(), std::find(t.begin(), t.end(), "EEPROM error detected ==> performing soft reset"));
    // Counts the soft reset only. The reset of destination 3 at the end of the same run does not
    // add to it.
    EXPECT_EQ(1u, b.rig.sim.state().rfControllerResets);
}

// ---------------------------------------------------------------- EEPROM after the reset

TEST_F(RfcProcedures, WendracompactClearsTheEepromFlagWithASoftReset) {
    struct Row {
        const char* name;
        bool cleared;
        int result;
    };
    for (const Row& row : {Row{"cleared", true, 0}, Row{"stays", false, kEepromError}}) {
        SCOPED_TRACE(row.name);
        // Both restarts last only kDownMs here, so the reader is back before the first reconnect
        // and the test turns on the EEPROM flag alone.
        Bench b({396, 0}, {0x55, 0x0F});
        b.reader.set([&](sim::RfcUpdateBehaviour& s) {
            s.eepromErrorAfterReset = true;
            s.softResetClears = row.cleared;
        });
        ASSERT_TRUE(b.readyTcp());
        EXPECT_EQ(row.result, b.run(FwUpdateThread::updateRFC_Wendracompact));
        const std::vector<int> ids = eventIds(b.messages);
        // One soft reset in both rows: if the flag is still set afterwards, the procedure fails
        // with kEepromError instead of trying again.
        EXPECT_EQ(1u, b.rig.sim.state().rfControllerResets);
        if (row.cleared) {
            // 31 reports the cleared flag and stands between the reconnect and the success
            // message, so 26 is sent only once the EEPROM is in order.
            EXPECT_EQ((std::vector<int>{20, 16, 21, 22, 23, 25, 16, 31, 26}), ids);
        } else {
            EXPECT_EQ(0u, countOf(ids, 31));
            EXPECT_EQ(0u, countOf(ids, 26));
        }
    }
}

// ---------------------------------------------------------------- DWx640's activation record

TEST_F(RfcProcedures, Dwx640RecordFollowsReaderTypeAndTheHardwareBitOf290) {
    struct Row {
        const char* name;
        ReaderSetup reader;
        Bytes activation;
    };
    // 0x08 has only bit 3 set. Rows 1 and 3 both have it set and rows 2 and 4 both clear, yet the
    // long and short records change places between 2.9.0 and 2.9.1, so the bit decides for 2.9.0
    // only. The last row repeats version and bit of the second on type 54 and gets the short
    // record.
    const Row rows[] = {
        {"77 2.9.0 bit 3 set", {77, 1, 0x08, 2, 9, 0}, {0x00, 0x00, 0x00}},
        {"77 2.9.0 bit 3 clear", {77, 0, 0x00, 2, 9, 0}, {0x01, 0x03, 0x01, 0x00}},
        {"77 2.9.1 revision 2", {77, 2, 0x08, 2, 9, 1}, {0x01, 0x03, 0x02, 0x00}},
        {"77 2.9.1 revision 0", {77, 0, 0x00, 2, 9, 1}, {0x00, 0x00, 0x00}},
        {"54 2.9.0 bit 3 clear", {54, 1, 0x00, 2, 9, 0}, {0x00, 0x00, 0x00}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bench b(row.reader);
        ASSERT_TRUE(b.readyTcp());
        ASSERT_EQ(0, b.run(FwUpdateThread::updateRFC_DWx640));
        EXPECT_EQ(row.activation, b.rfc().lastActivation);
    }
}

// ---------------------------------------------------------------- SNKx530 over a serial line and USB

TEST_F(RfcProcedures, Snkx530OverASerialLinePromptsBeforeTheFlashLoaderAndAfterTheReset) {
    Bench b({63, 0}, {0x0F}, 200);
    b.reader.set([](sim::RfcUpdateBehaviour& s) { s.pressAtRead = 2; });
    ASSERT_TRUE(b.ready(quick(KELM::Connector::createComConnector(b.rig.sim.openPty(), "8E1", 38400, 0xFF))));

    ASSERT_EQ(0, b.run(FwUpdateThread::updateRFC_SNKx530));
    // Over the serial line the prompt 50 takes the place of both reconnect events: it comes before
    // the flash loader and again after the reset, so no 16 appears.
    EXPECT_EQ((std::vector<int>{50, 20, 21, 22, 23, 25, 50, 26}), eventIds(b.messages));
    EXPECT_EQ(image(), b.rfc().flashed());
    EXPECT_EQ("03.04.05", shownVersion(b));
    // One read finds no EEPROM error, one the button; after the reset the
    // reads go on until the reader answers again.
    EXPECT_GE(b.reader.get().inputReads, 3u);
}

TEST_F(RfcProcedures, Snkx530OverASerialLineWithoutTheButtonIsATimeout) {
    Bench b({62, 0});
    ASSERT_TRUE(b.ready(quick(KELM::Connector::createComConnector(b.rig.sim.openPty(), "8E1", 38400, 0xFF))));
    EXPECT_EQ(kKeyPressTimeout, b.run(FwUpdateThread::updateRFC_SNKx530));
    EXPECT_EQ(std::vector<int>{50}, eventIds(b.messages));
    // The prompt comes before the first update command, so a timeout there leaves the reader in
    // its normal firmware.
    EXPECT_EQ(0u, b.sentCount(0x55));
}

TEST_F(RfcProcedures, Snkx530OverUsbReconnectsWithoutPrompts) {
    testsupport::TempFolder bus{"kelm-fwrfc"};
    // The folder and the variable are declared before the bench and so outlive it: the connection
    // is gone before the variable is restored and the folder removed.
    ScopedEnv busDir{"ZKUSB_BUS_DIR", bus.path()};
    Bench b({62, 0}, {0x55, 0x0F}, 100);
    // The socket is named after the device ID in eight hexadecimal digits, so 0000002A has to
    // match the 0x2A given to the USB connector below.
    b.rig.sim.listenUnix(bus.file("0000002A"));
    ASSERT_TRUE(b.ready(quick(KELM::Connector::createUsbConnector(0x2A))));

    ASSERT_EQ(0, b.run(FwUpdateThread::updateRFC_SNKx530));
    EXPECT_EQ(kCommonIds, eventIds(b.messages));
    EXPECT_EQ(2u, b.rig.sim.reboots());
    // Not a single read of the inputs: over USB the procedure neither prompts nor looks for an
    // EEPROM error there.
    EXPECT_EQ(0u, b.reader.get().inputReads);
    EXPECT_EQ(image(), b.rfc().flashed());
    EXPECT_EQ("03.04.05", shownVersion(b));
}

// ---------------------------------------------------------------- guards

TEST_F(RfcProcedures, GuardsRefuseWithoutTouchingTheReader) {
    const Procedure all[] = {
        FwUpdateThread::updateRFC_TAVO,    FwUpdateThread::updateRFC_TAVO13,        FwUpdateThread::updateRFC_TAVO23,
        FwUpdateThread::updateRFC_Wendracompact, FwUpdateThread::updateRFC_DWx640, FwUpdateThread::updateRFC_BVx4400,
        FwUpdateThread::updateRFC_BV6100_B, FwUpdateThread::updateRFC_JE71,       FwUpdateThread::updateRFC_SNKx530,
        FwUpdateThread::updateRFC_SNK880,  FwUpdateThread::updateRFC_HFMUX_K9,
    };
    FwEngineRig rig;
    ASSERT_TRUE(rig.connectTcp());
    // Taken after connecting, so requests sent while the connection was set up do not count; the
    // comparison at the end covers all procedures together.
    const size_t before = rig.sent().size();
    for (size_t i = 0; i < std::size(all); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kNeverShouldHappen, all[i](nullptr));
        rig.addEntry(1, kNewVersion, image());  // an FPGA entry
        EXPECT_EQ(kNeverShouldHappen, all[i](rig.worker.get()));
        rig.addEntry(2, kNewVersion, {}, true);  // no image
        EXPECT_EQ(kNeverShouldHappen, all[i](rig.worker.get()));
        // Far beyond the list: the loop adds two entries for each of the eleven procedures, 22 in
        // all.
        rig.worker->controllerIndex = 1000;  // no entry
        EXPECT_EQ(kNeverShouldHappen, all[i](rig.worker.get()));
    }
    EXPECT_EQ(before, rig.sent().size());
    EXPECT_TRUE(rig.messages().empty());
}
