// The waits of every RF-controller, boot-loader, FPGA and ACC procedure, seen
// from outside through the engine clock's sleep watcher: the pauses and the
// waits before and after each reconnect of a run against a reader that
// always comes back, and each reconnect's time limit against a reader that
// stays away after the command that restarts it (over the USB stand-in, whose
// reconnect tries once a second). A procedure must end with the reconnect's
// timeout then, never with "Upload ready". And the EEPROM-error check after
// the reset, which a reader with a lasting EEPROM error fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "FwUpdateClock.h"
#include "FwUpdateMessenger.h"
#include "FwUpdateResult.h"
#include "fwClockScale.h"
#include "fwEngineRig.h"
#include "scopedEnv.h"
#include "simRfcUpdate.h"
#include "tempFolder.h"

namespace {

using fwtest::Bytes;
using fwtest::FwEngineRig;
using KELM::Internal::FwUpdateClock;
using KELM::Internal::FwUpdateThread;
using testsupport::ScopedEnv;
namespace FwErr = KELM::Internal::FwErr;
namespace FwMsgId = KELM::Internal::FwMsgId;
namespace FwMsgType = KELM::Internal::FwMsgType;
using T = FwUpdateThread;
using Procedure = int (*)(FwUpdateThread*);
using Waits = std::vector<int64_t>;

constexpr int kLongDown = 600000;  // never over within a test: stop() ends it
constexpr int64_t kReconnectAttemptMs = 1000;

// ---------------------------------------------------------------- the sleeps of the engine

std::mutex g_waitsMutex;
Waits g_waits;

void recordWait(int64_t ms) {
    std::lock_guard<std::mutex> lock(g_waitsMutex);
    g_waits.push_back(ms);
}

// Every sleep of the engine while the object lives, in order.
class SleepLog {
public:
    SleepLog() {
        take();
        FwUpdateClock::watchSleeps(recordWait);
    }
    ~SleepLog() { FwUpdateClock::watchSleeps(nullptr); }
    SleepLog(const SleepLog&) = delete;
    SleepLog& operator=(const SleepLog&) = delete;
    Waits take() {
        std::lock_guard<std::mutex> lock(g_waitsMutex);
        Waits out;
        out.swap(g_waits);
        return out;
    }
};

// ---------------------------------------------------------------- the reader

struct Target {
    uint16_t readerType;
    uint8_t revision;
    uint32_t controllerType;
    bool partitioned = false;  // an ACC entry of two partitions
};

// The simulated reader as a reader of one type on the USB stand-in, the
// worker connected to it with an entry for the procedure's controller
// (rfc-reset and acc-reset set), the reader information read.
class UsbBench {
public:
    explicit UsbBench(const Target& target, std::set<uint8_t> downForGoodAfter = {}) : target(target) {
        rig.sim.addCommands(reader.family());
        rig.sim.updateState([&](sim::ReaderState& s) {
            s.useReaderType(target.readerType);
            s.readerRevision = target.revision;
            s.syncInfoModes();
            s.reboot.commands = std::move(downForGoodAfter);
            s.reboot.downMs = kLongDown;
        });
        // The RF controller shows the entry's version after its reset; reader
        // types 44 and 94 carry its firmware on their FPGA (destination 1).
        reader.set([&](sim::RfcUpdateBehaviour& b) {
            b.pressAtRead = 1;
            b.versionAfterReset = {{3, 4, 5}};
            if (target.controllerType == 2 && (target.readerType == 44 || target.readerType == 94)) b.destination = 1;
        });
        rig.sim.listenUnix(bus.file("0000002A"));
    }
    ::testing::AssertionResult ready() {
        KELM::Connector c = KELM::Connector::createUsbConnector(0x2A);
        c.readerInfoMode = 0;
        c.postConnectDelay = 0;
        c.receiveTimeout = 1500;
        ::testing::AssertionResult connected = rig.connect(c);
        if (!connected) return connected;
        const int r = rig.worker->readReaderInfo();
        if (r != 0) return ::testing::AssertionFailure() << "reader info gave " << r;
        rig.addEntry(target.controllerType, "03.04.05", Bytes(300, 0x5A));
        KELM::Internal::FwUpdateFile& file = rig.worker->updateFile;
        KELM::Internal::FwUpdateControllerInfo& entry = file.controllerInfos.back();
        entry.rfcReset = true;
        entry.accReset = true;
        if (target.partitioned) {
            entry.isPartitioned = true;
            file.controllerImages.back().partitionNumber = 1;
            unsigned char* data = new unsigned char[40];
            std::fill(data, data + 40, 0xA5);
            file.controllerImages.emplace_back(data, 40, 2);
            entry.lastImageIndex = file.controllerImages.size() - 1;
        }
        rig.messages();
        return ::testing::AssertionSuccess();
    }
    int run(Procedure p) {
        const int r = p(rig.worker.get());
        for (const KELM::FwUpdateMessage& m : rig.messages())
            if (m.type == FwMsgType::Event) events.push_back(m.id);
        return r;
    }
    bool posted(int32_t id) const { return std::find(events.begin(), events.end(), id) != events.end(); }

    Target target;
    testsupport::TempFolder bus{"kelm-fwwaits"};
    ScopedEnv busDir{"ZKUSB_BUS_DIR", bus.path()};
    FwEngineRig rig;
    sim::RfcUpdateReader reader;
    std::vector<int32_t> events;
};

// Engine time at a thousandth: a wait of 60 s takes 60 ms.
class ProcedureWaits : public ::testing::Test {
protected:
    fwtest::ClockScale clock{0.001};
    SleepLog sleeps;
};

// ---------------------------------------------------------------- per procedure

// The reader types of each procedure's dispatch; the FPGA entry of reader
// type 44 is read as an RF-controller entry.
const Target kTavo{82, 0, 2}, kTavo13{86, 0, 2}, kTavo23{113, 1, 2}, kWendra{652, 0, 2}, kDwx640{54, 0, 2},
    kBvx4400{351, 0, 2}, kBv6100{43, 0, 2}, kJe71{50, 0, 2}, kSnkx530{62, 0, 2}, kSnk880{64, 0, 2},
    kHfmux{16, 0, 2};
const Target kBlTavo{84, 0, 4}, kBlTavo23{89, 0, 4}, kBlWendra{396, 0, 4}, kBlBv6100{43, 0, 4},
    kBlDwx640{45, 0, 4}, kBlSnk880{64, 0, 4};
const Target kFpgaBv6100{43, 0, 1}, kFpgaBvt9900{44, 0, 2}, kAccBvt9900{94, 0, 3}, kAccGtr44{44, 0, 3, true};

}  // namespace

// Every sleep of a run whose reader comes back at once, in order: for each
// reconnect its wait before and its wait after (0 included), and the pauses
// of the procedure (before the activation, after the flash loader, the
// internal-update polls, the people counter).
TEST_F(ProcedureWaits, PausesAndReconnectWaitsOfEachProcedure) {
    struct Row {
        const char* name;
        Procedure run;
        Target target;
        Waits waits;
    };
    const Row rows[] = {
        {"RFC_TAVO", T::updateRFC_TAVO, kTavo, {1000, 2000, 1000, 2000}},
        {"RFC_TAVO13", T::updateRFC_TAVO13, kTavo13, {1000, 0, 1000, 0}},
        {"RFC_TAVO23", T::updateRFC_TAVO23, kTavo23, {2000, 0, 2000, 0}},
        {"RFC_Wendracompact", T::updateRFC_Wendracompact, kWendra, {2000, 0, 8000, 0}},
        {"RFC_DWx640", T::updateRFC_DWx640, kDwx640, {1000, 0, 5000, 5000, 0}},
        {"RFC_BVx4400", T::updateRFC_BVx4400, kBvx4400, {3000, 0, 5000, 5000, 0}},
        {"RFC_BV6100_B", T::updateRFC_BV6100_B, kBv6100, {5000, 0, 10000, 0}},
        {"RFC_JE71", T::updateRFC_JE71, kJe71, {1000, 1000, 1000, 1000}},
        // Not serial: the reader module's own reconnect after the flash loader and the reset.
        {"RFC_SNKx530", T::updateRFC_SNKx530, kSnkx530, {1000, 1000, 1000, 1000}},
        // No reconnect after the flash loader; 10 s for the internal update, then one.
        {"RFC_SNK880", T::updateRFC_SNK880, kSnk880, {10000, 0, 0}},
        // A pause after the flash loader, and one before the people counter is asked.
        {"RFC_HFMUX_K9", T::updateRFC_HFMUX_K9, kHfmux, {1000, 1000}},
        {"BL_TAVO", T::updateBL_TAVO, kBlTavo, {1000, 0}},
        {"BL_TAVO23", T::updateBL_TAVO23, kBlTavo23, {2000, 0}},
        {"BL_Wendracompact", T::updateBL_Wendracompact, kBlWendra, {2000, 0}},
        {"BL_BV6100_B", T::updateBL_BV6100_B, kBlBv6100, {10000, 0}},
        {"BL_DWx640", T::updateBL_DWx640, kBlDwx640, {5000, 0}},
        {"BL_SNK880", T::updateBL_SNK880, kBlSnk880, {1000, 5000, 0}},
        // The soft reset of rfc-reset has no pause of its own.
        {"FPGA_BV6100_B", T::updateFPGA_BV6100_B, kFpgaBv6100, {1000, 0}},
        // 500 ms before the internal update's first poll.
        {"FPGA_BVT9900", T::updateFPGA_BVT9900, kFpgaBvt9900, {500, 5000, 0}},
        {"ACC_BVT9900", T::updateACC_BVT9900, kAccBvt9900, {500, 10000, 0}},
        {"ACC_GTR44_MP", T::updateACC_GTR44_MP, kAccGtr44, {500, 500, 10000, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UsbBench b(row.target);
        ASSERT_TRUE(b.ready());
        sleeps.take();
        EXPECT_EQ(0, b.run(row.run));
        EXPECT_EQ(row.waits, sleeps.take());
        EXPECT_TRUE(b.posted(FwMsgId::UploadReady));
    }
}

// The reconnect before a repeated attempt: 2000 ms before, none after.
TEST_F(ProcedureWaits, ReconnectBetweenAttempts) {
    {
        SCOPED_TRACE("RFC_SNK880");
        UsbBench b(kSnk880);
        b.reader.set([](sim::RfcUpdateBehaviour& s) { s.failingActivations = 1; });
        ASSERT_TRUE(b.ready());
        sleeps.take();
        EXPECT_EQ(0, b.run(T::updateRFC_SNK880));
        EXPECT_EQ((Waits{2000, 0, 10000, 0, 0}), sleeps.take());
    }
    {
        SCOPED_TRACE("BL_SNK880");
        UsbBench b(kBlSnk880);
        b.rig.sim.updateState([](sim::ReaderState& s) {
            s.firmware.packetFault = sim::PacketFault{sim::PacketFault::Kind::Status, 1, 0x0E};
        });
        ASSERT_TRUE(b.ready());
        sleeps.take();
        EXPECT_EQ(0, b.run(T::updateBL_SNK880));
        EXPECT_EQ((Waits{1000, 2000, 0, 1000, 5000, 0}), sleeps.take());
    }
}

// A reader that stays away after the command that restarts it: the
// reconnect waits its time before, then tries once a second until its
// time limit is used up, and the procedure returns the timeout (or, between
// two attempts, gives the upload up) without "Upload ready".
TEST_F(ProcedureWaits, ReconnectTimeLimitsAgainstAReaderThatStaysAway) {
    constexpr uint8_t kFlashLoader = 0x55, kDestinationReset = 0x0F, kSoftReset = 0x63;
    struct Row {
        const char* name;
        Procedure run;
        Target target;
        uint8_t downAfter;
        Waits before;  // the sleeps up to the failing reconnect's wait before, that one included
        int64_t limitMs;
        int result = FwErr::ReconnectTimeout;
    };
    const Row rows[] = {
        {"RFC_TAVO flash loader", T::updateRFC_TAVO, kTavo, kFlashLoader, {1000}, 20000},
        {"RFC_TAVO reset", T::updateRFC_TAVO, kTavo, kDestinationReset, {1000, 2000, 1000}, 20000},
        {"RFC_TAVO13 flash loader", T::updateRFC_TAVO13, kTavo13, kFlashLoader, {1000}, 30000},
        {"RFC_TAVO13 reset", T::updateRFC_TAVO13, kTavo13, kDestinationReset, {1000, 0, 1000}, 20000},
        {"RFC_TAVO23 flash loader", T::updateRFC_TAVO23, kTavo23, kFlashLoader, {2000}, 30000},
        {"RFC_TAVO23 reset", T::updateRFC_TAVO23, kTavo23, kDestinationReset, {2000, 0, 2000}, 60000},
        {"RFC_Wendracompact flash loader", T::updateRFC_Wendracompact, kWendra, kFlashLoader, {2000}, 30000},
        {"RFC_Wendracompact reset", T::updateRFC_Wendracompact, kWendra, kDestinationReset, {2000, 0, 8000}, 60000},
        {"RFC_DWx640 flash loader", T::updateRFC_DWx640, kDwx640, kFlashLoader, {1000}, 30000},
        {"RFC_DWx640 reset", T::updateRFC_DWx640, kDwx640, kDestinationReset, {1000, 0, 5000, 5000}, 60000},
        {"RFC_BVx4400 flash loader", T::updateRFC_BVx4400, kBvx4400, kFlashLoader, {3000}, 30000},
        {"RFC_BVx4400 reset", T::updateRFC_BVx4400, kBvx4400, kDestinationReset, {3000, 0, 5000, 5000}, 60000},
        {"RFC_BV6100_B flash loader", T::updateRFC_BV6100_B, kBv6100, kFlashLoader, {5000}, 30000},
        {"RFC_BV6100_B reset", T::updateRFC_BV6100_B, kBv6100, kDestinationReset, {5000, 0, 10000}, 60000},
        {"RFC_JE71 flash loader", T::updateRFC_JE71, kJe71, kFlashLoader, {1000}, 20000},
        {"RFC_JE71 reset", T::updateRFC_JE71, kJe71, kDestinationReset, {1000, 1000, 1000}, 20000},
        {"RFC_SNKx530 flash loader", T::updateRFC_SNKx530, kSnkx530, kFlashLoader, {1000}, 20000},
        {"RFC_SNKx530 reset", T::updateRFC_SNKx530, kSnkx530, kDestinationReset, {1000, 1000, 1000}, 20000},
        // Gone with its flash loader: the activation fails, the reconnect before the next attempt too.
        {"RFC_SNK880 between attempts", T::updateRFC_SNK880, kSnk880, kFlashLoader, {2000}, 30000,
         FwErr::UploadError},
        {"RFC_SNK880 reset", T::updateRFC_SNK880, kSnk880, kDestinationReset, {10000, 0}, 60000},
        {"BL_TAVO", T::updateBL_TAVO, kBlTavo, kDestinationReset, {1000}, 20000},
        {"BL_TAVO23", T::updateBL_TAVO23, kBlTavo23, kDestinationReset, {2000}, 60000},
        {"BL_Wendracompact", T::updateBL_Wendracompact, kBlWendra, kDestinationReset, {2000}, 60000},
        {"BL_BV6100_B", T::updateBL_BV6100_B, kBlBv6100, kDestinationReset, {10000}, 60000},
        {"BL_DWx640", T::updateBL_DWx640, kBlDwx640, kDestinationReset, {5000}, 60000},
        {"BL_SNK880", T::updateBL_SNK880, kBlSnk880, kDestinationReset, {1000, 5000}, 60000},
        {"FPGA_BV6100_B", T::updateFPGA_BV6100_B, kFpgaBv6100, kSoftReset, {1000}, 30000},
        {"FPGA_BVT9900", T::updateFPGA_BVT9900, kFpgaBvt9900, kDestinationReset, {500, 5000}, 60000},
        {"ACC_BVT9900", T::updateACC_BVT9900, kAccBvt9900, kDestinationReset, {500, 10000}, 60000},
        {"ACC_GTR44_MP", T::updateACC_GTR44_MP, kAccGtr44, kDestinationReset, {500, 500, 10000}, 60000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UsbBench b(row.target, {row.downAfter});
        ASSERT_TRUE(b.ready());
        sleeps.take();
        EXPECT_EQ(row.result, b.run(row.run));
        Waits expected = row.before;
        expected.insert(expected.end(), static_cast<size_t>(row.limitMs / kReconnectAttemptMs), kReconnectAttemptMs);
        EXPECT_EQ(expected, sleeps.take());
        EXPECT_FALSE(b.posted(FwMsgId::UploadReady));
        EXPECT_EQ(row.result == FwErr::UploadError ? FwMsgId::UpdateCancelled : FwMsgId::WaitingForReconnect,
                  b.events.empty() ? -1 : b.events.back());
        EXPECT_EQ(1u, b.rig.sim.reboots());
    }
}

// After the reset the reader's configuration is read: a lasting EEPROM error
// ends the update with -440 after a soft reset and a wait of 2000 ms; one
// that the soft reset clears goes on with the note that the configuration
// was reset.
TEST_F(ProcedureWaits, EepromErrorAfterTheReset) {
    struct Row {
        const char* name;
        Procedure run;
        Target target;
        bool fromTheStart;  // the error is there before the update, not from the reset of destination 3
    };
    const Row rows[] = {
        {"RFC_TAVO", T::updateRFC_TAVO, kTavo, false},
        {"RFC_TAVO13", T::updateRFC_TAVO13, kTavo13, false},
        {"RFC_TAVO23", T::updateRFC_TAVO23, kTavo23, false},
        {"RFC_DWx640", T::updateRFC_DWx640, kDwx640, false},
        {"RFC_BVx4400", T::updateRFC_BVx4400, kBvx4400, false},
        {"RFC_BV6100_B", T::updateRFC_BV6100_B, kBv6100, false},
        {"RFC_JE71", T::updateRFC_JE71, kJe71, false},
        {"RFC_SNKx530", T::updateRFC_SNKx530, kSnkx530, false},
        {"RFC_SNK880", T::updateRFC_SNK880, kSnk880, false},
        {"FPGA_BVT9900", T::updateFPGA_BVT9900, kFpgaBvt9900, true},
    };
    for (const Row& row : rows) {
        for (const bool clears : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (clears ? " cleared" : " lasting"));
            UsbBench b(row.target);
            b.reader.set([&](sim::RfcUpdateBehaviour& s) {
                s.eepromError = row.fromTheStart;
                s.eepromErrorAfterReset = !row.fromTheStart;
                s.softResetClears = clears;
            });
            ASSERT_TRUE(b.ready());
            sleeps.take();
            EXPECT_EQ(clears ? 0 : FwErr::EepromError, b.run(row.run));
            const Waits waits = sleeps.take();
            ASSERT_FALSE(waits.empty());
            EXPECT_EQ(2000, waits.back()) << "the wait after the soft reset";
            EXPECT_EQ(1u, b.rig.sim.state().rfControllerResets);
            EXPECT_EQ(clears, b.posted(FwMsgId::ConfigurationReset));
            EXPECT_EQ(clears, b.posted(FwMsgId::UploadReady));
        }
    }
}
