// The boot-loader, FPGA, ACC and generic controller procedures of the update
// worker, run directly against the simulated reader playing the reader type
// of each procedure over TCP: the events posted in order, the activation
// bytes, the image flashed at its destination, the resets, and the
// reconnects to a reader that really restarts after them.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FwUpdateClock.h"
#include "FwUpdateResult.h"
#include "fwClockScale.h"
#include "fwEngineRig.h"
#include "loopbackPort.h"
#include "simRfcUpdate.h"

namespace {

using fwtest::Bytes;
using fwtest::endsWith;
using fwtest::FwEngineRig;
namespace FwErr = KELM::Internal::FwErr;
using KELM::Internal::FwUpdateClock;
using KELM::Internal::FwUpdateControllerInfo;
using KELM::Internal::FwUpdateThread;
namespace FwMsgId = KELM::Internal::FwMsgId;
namespace FwMsgType = KELM::Internal::FwMsgType;

using Procedure = int (*)(FwUpdateThread*);

constexpr uint8_t kFirmwareCommand = 0x0F;
constexpr uint8_t kSoftReset = 0x63;
constexpr uint8_t kGeneralError = 0x0E;
constexpr uint8_t kUnknownCommand = 0x80;
constexpr int kReceiveTimeoutMs = 2000;

Bytes imageOf(size_t size, uint8_t seed) {
    Bytes out(size);
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(seed + 7 * i);
    return out;
}

class ControllerProcedures : public ::testing::Test {
protected:
    void SetUp() override {
        // The FPGA of reader types 44 and 94 carries their RF-controller
        // firmware: its reset brings the version of the entries below.
        rig.sim.addCommands(fpga.family());
        fpga.set([](sim::RfcUpdateBehaviour& b) {
            b.destination = 1;
            b.versionAfterReset = {{2, 3, 4}};
        });
        ASSERT_TRUE(rig.connectTcp(kReceiveTimeoutMs));
        worker = rig.worker.get();
    }

    // The simulated reader becomes a reader of this type and revision, and
    // the worker holds its information, as the update run leaves it.
    void useReader(uint16_t type, uint8_t revision = 1) {
        rig.sim.updateState([&](sim::ReaderState& s) {
            s.useReaderType(type);
            s.readerRevision = revision;
            s.syncInfoModes();
            s.diagModes = {{0x01, {0x00, 0x00}}, {0x04, {0x00, 0x00}}};
        });
        ASSERT_EQ(0, worker->readReaderInfo());
        ASSERT_EQ(type, worker->readerType());
        rig.messages();
    }
    // Small packets, so that every image goes out in several.
    void packetSize(uint8_t destination, uint16_t size, uint16_t receiveTimeoutMs = 3000) {
        rig.sim.updateState([&](sim::ReaderState& s) {
            s.firmware.reader.destinations[destination].packetSize = size;
            s.firmware.reader.destinations[destination].receiveTimeout = receiveTimeoutMs;
        });
    }
    // The reader restarts, with no down time, after answering command.
    void rebootOn(uint8_t command) {
        rig.sim.updateState([&](sim::ReaderState& s) {
            s.reboot.commands = {command};
            s.reboot.downMs = 0;
        });
    }
    void changeState(const std::function<void(sim::ReaderState&)>& change) { rig.sim.updateState(change); }

    // The ids of the events posted since the last call, in order.
    std::vector<int32_t> ids(const std::vector<KELM::FwUpdateMessage>& messages) const {
        std::vector<int32_t> out;
        for (const KELM::FwUpdateMessage& m : messages)
            if (m.type == FwMsgType::Event) out.push_back(m.id);
        return out;
    }
    std::vector<std::string> texts(const std::vector<KELM::FwUpdateMessage>& messages) const {
        std::vector<std::string> out;
        for (const KELM::FwUpdateMessage& m : messages)
            if (m.type == FwMsgType::Text) out.push_back(m.text);
        return out;
    }
    size_t sentOf(uint8_t command) const {
        size_t n = 0;
        for (const Bytes& p : rig.sent()) n += !p.empty() && p[0] == command;
        return n;
    }

    // Engine pauses at a twentieth: the shortest wait before a reconnect after
    // a reset, 1000 ms, takes 50 ms, time enough for a reader rebooting with
    // no down time to listen again also on a loaded machine.
    fwtest::ClockScale scale{0.05};
    FwEngineRig rig;
    sim::RfcUpdateReader fpga;
    FwUpdateThread* worker = nullptr;
};

// ---------------------------------------------------------------- success paths

struct SuccessCase {
    const char* name;
    Procedure procedure;
    uint16_t readerType;
    uint8_t revision;
    uint32_t controllerType;
    uint8_t destination;
    Bytes activation;  // the activation bytes behind its sub-command byte
    std::vector<int32_t> ids;
    bool deletes;
    unsigned resets;                    // of the destination
    std::optional<uint8_t> restartsOn;  // the command after which the reader restarts, reconnected then
    bool rfcReset = false;
    bool accReset = false;
    unsigned busyReads = 0;
};

// Events of a boot loader, of an FPGA with a reconnect and of a controller
// without delete or reset.
const std::vector<int32_t> kBootLoaderIds{21, 22, 23, 25, 16, 26};

const SuccessCase kSuccessCases[] = {
    // Boot loaders: revision and assembly 01 00 of the reader, or 01 01 for reader type 396.
    {"BL_TAVO", FwUpdateThread::updateBL_TAVO, 84, 1, 4, 4, {0x01, 0x00, 0x00, 0x03, 0x01, 0x00}, kBootLoaderIds,
     true, 1, kFirmwareCommand},
    {"BL_TAVO23", FwUpdateThread::updateBL_TAVO23, 89, 2, 4, 4, {0x01, 0x00, 0x00, 0x03, 0x02, 0x00},
     kBootLoaderIds, true, 1, kFirmwareCommand},
    {"BL_Wendracompact", FwUpdateThread::updateBL_Wendracompact, 396, 1, 4, 4, {0x01, 0x00, 0x00, 0x03, 0x01, 0x01},
     kBootLoaderIds, true, 1, kFirmwareCommand},
    {"BL_BV6100_B", FwUpdateThread::updateBL_BV6100_B, 43, 1, 4, 4, {0x01, 0x00, 0x00, 0x03, 0x01, 0x00},
     kBootLoaderIds, true, 1, kFirmwareCommand},
    {"BL_SNK880", FwUpdateThread::updateBL_SNK880, 64, 1, 4, 4, {0x01, 0x00, 0x00, 0x03, 0x01, 0x00},
     kBootLoaderIds, true, 1, kFirmwareCommand},
    // Without revision and assembly on 45 and on 77 with both 0; 77 sends them otherwise.
    {"BL_DWx640_45", FwUpdateThread::updateBL_DWx640, 45, 1, 4, 4, {0x00, 0x00, 0x00}, kBootLoaderIds, true, 1,
     kFirmwareCommand},
    {"BL_DWx640_77_zero", FwUpdateThread::updateBL_DWx640, 77, 0, 4, 4, {0x00, 0x00, 0x00}, kBootLoaderIds, true, 1,
     kFirmwareCommand},
    {"BL_DWx640_77", FwUpdateThread::updateBL_DWx640, 77, 2, 4, 4, {0x01, 0x03, 0x02, 0x00}, kBootLoaderIds, true, 1,
     kFirmwareCommand},
    // The FPGA soft-resets the reader only when the entry asks for it.
    {"FPGA_BV6100_B", FwUpdateThread::updateFPGA_BV6100_B, 43, 1, 1, 1, {0x00, 0x00, 0x00}, {21, 22, 23, 25, 26},
     true, 1, std::nullopt},
    {"FPGA_BV6100_B_rfcReset", FwUpdateThread::updateFPGA_BV6100_B, 43, 1, 1, 1, {0x00, 0x00, 0x00},
     {21, 22, 23, 25, 16, 26}, true, 1, kSoftReset, true},
    {"FPGA_BVT9900", FwUpdateThread::updateFPGA_BVT9900, 44, 1, 2, 1, {0x00, 0x00, 0x00},
     {21, 22, 23, 15, 15, 25, 16, 26}, true, 1, kFirmwareCommand, false, false, 2},
    // ACC: no delete, its reset unannounced and only when the entry asks for it.
    {"ACC_BVT9900", FwUpdateThread::updateACC_BVT9900, 94, 1, 3, 2, {0x00, 0x00, 0x00}, {21, 23, 15, 26}, false, 0,
     std::nullopt, false, false, 1},
    {"ACC_BVT9900_accReset", FwUpdateThread::updateACC_BVT9900, 44, 1, 3, 2, {0x00, 0x00, 0x00}, {21, 23, 16, 26},
     false, 1, kFirmwareCommand, false, true},
    {"FILE_200", FwUpdateThread::updateFILE, 100, 1, 200, 200, {0x00, 0x00, 0x00}, {21, 23, 26}, false, 0,
     std::nullopt},
};

TEST_F(ControllerProcedures, EachProcedureFlashesItsDestinationInItsOrder) {
    for (const SuccessCase& c : kSuccessCases) {
        SCOPED_TRACE(c.name);
        FwEngineRig& r = rig;
        // A fresh reader and worker for every case.
        r.worker.reset();
        r.module.disconnect();
        ASSERT_TRUE(r.sim.waitBack(10000));
        ASSERT_TRUE(r.connectTcp(kReceiveTimeoutMs));
        worker = r.worker.get();
        changeState([](sim::ReaderState& s) {
            s.firmware = sim::FirmwareState();
            s.reboot = sim::RebootSettings();
            s.rfControllerResets = 0;
            s.rfOutput = 0x01;
        });
        useReader(c.readerType, c.revision);
        packetSize(c.destination, 16);
        changeState([&](sim::ReaderState& s) { s.firmware.reader.destinations[c.destination].readBusyPolls = c.busyReads; });
        if (c.restartsOn) rebootOn(*c.restartsOn);
        const unsigned rebootsBefore = r.sim.reboots();
        const size_t commandsBefore = r.sim.commands().size();

        const Bytes image = imageOf(40, static_cast<uint8_t>(c.destination));
        r.addEntry(c.controllerType, "02.03.04", image);
        FwUpdateControllerInfo& entry = worker->updateFile.controllerInfos.back();
        entry.rfcReset = c.rfcReset;
        entry.accReset = c.accReset;

        ASSERT_EQ(0, c.procedure(worker));
        const std::vector<KELM::FwUpdateMessage> posted = r.messages();
        EXPECT_EQ(c.ids, ids(posted));
        ASSERT_FALSE(posted.empty());
        EXPECT_EQ(FwMsgType::Text, posted.front().type) << "the version report comes first";

        const sim::FirmwareDestination d = r.destination(c.destination);
        EXPECT_EQ(1u, d.activations);
        EXPECT_EQ(c.activation, d.lastActivation);
        EXPECT_EQ(c.deletes ? 1u : 0u, d.deletes);
        EXPECT_EQ(image, d.flashed());
        EXPECT_TRUE(d.complete);
        EXPECT_FALSE(d.broken);
        EXPECT_EQ(3u, d.flags.size()) << "40 bytes in packets of 16";
        EXPECT_EQ(c.resets, d.resets);
        EXPECT_EQ(r.sim.state().firmware.reader.destinations.size(), 1u) << "no other destination addressed";

        const sim::ReaderState after = r.sim.state();
        EXPECT_EQ(c.restartsOn == kSoftReset ? 1u : 0u, after.rfControllerResets);
        EXPECT_EQ(c.restartsOn ? 1u : 0u, r.sim.reboots() - rebootsBefore);
        const bool accRfOff = c.controllerType == 3;
        EXPECT_EQ(accRfOff ? 0x00 : 0x01, after.rfOutput) << "the RF is switched off for the ACC alone";
        // After a reconnect the reader answers on the new connection.
        if (c.restartsOn) {
            EXPECT_TRUE(r.module.isConnected());
            EXPECT_EQ(5000, r.module.receiveTimeout());
        }
        EXPECT_EQ(0, r.module.readReaderInfo());
        EXPECT_GT(r.sim.commands().size(), commandsBefore);
    }
}

// ---------------------------------------------------------------- boot loader running

TEST_F(ControllerProcedures, BootLoaderOfTavoStopsWhenTheReaderIsAlreadyInItsBootLoader) {
    useReader(100);
    rig.addEntry(4, "01.02.03", imageOf(20, 1));
    changeState([](sim::ReaderState& s) { s.eeprom.readStatus[1] = kUnknownCommand; });

    EXPECT_EQ(FwErr::BootLoaderRunning, FwUpdateThread::updateBL_TAVO(worker));
    EXPECT_EQ(0u, sentOf(kFirmwareCommand));
    EXPECT_TRUE(ids(rig.messages()).empty());
}

TEST_F(ControllerProcedures, BootLoaderOfTavoGoesOnAfterAnyOtherPageAnswer) {
    useReader(100);
    // A read protection, and a reader without pages at all.
    for (const std::function<void(sim::ReaderState&)>& page :
         std::vector<std::function<void(sim::ReaderState&)>>{
             [](sim::ReaderState& s) { s.eeprom.readStatus[1] = 0x15; },
             [](sim::ReaderState& s) { s.eeprom.pageCount = 0; }}) {
        changeState([](sim::ReaderState& s) { s.firmware = sim::FirmwareState(); });
        changeState(page);
        const Bytes image = imageOf(20, 9);
        rig.addEntry(4, "01.02.03", image);
        EXPECT_EQ(0, FwUpdateThread::updateBL_TAVO(worker));
        EXPECT_EQ(kBootLoaderIds, ids(rig.messages()));
        EXPECT_EQ(image, rig.destination(4).flashed());
    }
}

// ---------------------------------------------------------------- failing uploads

struct FailingUploadCase {
    const char* name;
    Procedure procedure;
    int result;
    unsigned activations;
};

TEST_F(ControllerProcedures, AFailingUploadIsRepeatedFourTimesOrEndsASingleAttempt) {
    const FailingUploadCase cases[] = {
        {"TAVO23", FwUpdateThread::updateBL_TAVO23, FwErr::UploadError, 4},
        {"Wendracompact", FwUpdateThread::updateBL_Wendracompact, FwErr::UploadError, 4},
        {"BV6100_B", FwUpdateThread::updateBL_BV6100_B, kGeneralError, 1},
    };
    useReader(89);
    rig.catchLog();
    for (const FailingUploadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every packet write is refused.
        changeState([](sim::ReaderState& s) {
            s.firmware = sim::FirmwareState();
            s.firmware.reader.destinations[4].status[0x03] = kGeneralError;
        });
        rig.addEntry(4, "01.02.03", imageOf(20, 3));
        rig.logLines();

        EXPECT_EQ(c.result, c.procedure(worker));
        const std::vector<KELM::FwUpdateMessage> posted = rig.messages();
        std::vector<int32_t> expectedIds;
        std::vector<std::string> notices;
        for (unsigned a = 1; a <= c.activations; ++a) {
            expectedIds.insert(expectedIds.end(), {21, 22, 23});
            if (a < c.activations) notices.push_back("Update will be repeated for " + std::to_string(a) + ". time");
        }
        if (c.activations > 1) expectedIds.push_back(FwMsgId::UpdateCancelled);
        EXPECT_EQ(expectedIds, ids(posted));
        std::vector<std::string> got = texts(posted);
        got.erase(got.begin());  // the version report
        EXPECT_EQ(notices, got);
        const sim::FirmwareDestination d = rig.destination(4);
        EXPECT_EQ(c.activations, d.activations);
        EXPECT_EQ(0u, d.resets);
        EXPECT_EQ(0u, rig.sim.state().firmware.packetWrites);
        if (c.activations > 1) {
            // The repeating boot loaders set 5000 ms before each activation.
            unsigned changes = 0;
            for (const std::string& line : rig.logLines()) changes += endsWith(line, "Receive timeout changed: 5000 msec");
            EXPECT_EQ(c.activations, changes);
            EXPECT_NE(std::string::npos, posted.back().text.find("Update process must be cancelled."));
        }
    }
}

// ---------------------------------------------------------------- SNK880 reconnects between attempts


TEST_F(ControllerProcedures, Snk880ReconnectsAfterADroppedUploadAndTriesAgain) {
    useReader(64);
    rig.catchLog();
    // The reader drops the connection at the first packet; the upload
    // can go on only over a new one.
    packetSize(4, 16, 400);
    changeState([](sim::ReaderState& s) { s.firmware.packetFault = {sim::PacketFault::Kind::Close, 1, 0}; });
    const Bytes image = imageOf(40, 5);
    rig.addEntry(4, "01.02.03", image);

    EXPECT_EQ(0, FwUpdateThread::updateBL_SNK880(worker));
    const std::vector<KELM::FwUpdateMessage> posted = rig.messages();
    EXPECT_EQ((std::vector<int32_t>{21, 22, 23, 16, 21, 22, 23, 25, 16, 26}), ids(posted));
    const std::vector<std::string> got = texts(posted);
    EXPECT_EQ(1, std::count(got.begin(), got.end(), "Update will be repeated for 1. time"));
    const sim::FirmwareDestination d = rig.destination(4);
    EXPECT_EQ(2u, d.activations);
    EXPECT_EQ(image, d.flashed());
    EXPECT_TRUE(d.complete);
    // Half the reader's receive timeout after each delete.
    unsigned halved = 0;
    for (const std::string& line : rig.logLines()) halved += endsWith(line, "Receive timeout changed: 200 msec");
    EXPECT_EQ(2u, halved);
}

TEST_F(ControllerProcedures, Snk880GivesUpWhenTheReconnectBetweenAttemptsFails) {
    useReader(64);
    changeState([](sim::ReaderState& s) {
        s.firmware.packetFault = {sim::PacketFault::Kind::Status, 1, kGeneralError};
    });
    rig.addEntry(4, "01.02.03", imageOf(40, 5));
    const int port = testnet::unusedLoopbackPort();
    ASSERT_NE(0, port);
    worker->connector.tcpPort = port;

    EXPECT_EQ(FwErr::UploadError, FwUpdateThread::updateBL_SNK880(worker));
    EXPECT_EQ((std::vector<int32_t>{21, 22, 23, 16, FwMsgId::UpdateCancelled}), ids(rig.messages()));
    EXPECT_EQ(1u, rig.destination(4).activations);
}

// ---------------------------------------------------------------- FPGA of type 44 and 94

TEST_F(ControllerProcedures, FpgaOfBvt9900EndsWithTheResultOfTheEepromCheck) {
    useReader(44);
    rig.addEntry(2, "01.02.03", imageOf(20, 2));
    // The configuration stays unreadable after the soft reset of the check.
    changeState([](sim::ReaderState& s) { s.eeprom.readStatus[1] = 0x10; });

    EXPECT_EQ(FwErr::EepromError, FwUpdateThread::updateFPGA_BVT9900(worker));
    EXPECT_EQ((std::vector<int32_t>{21, 22, 23, 25, 16}), ids(rig.messages()));
    EXPECT_EQ(1u, rig.sim.state().rfControllerResets);
}

// ---------------------------------------------------------------- ACC partitions

// An ACC entry of these partitions, each an image of its own.
void addPartitions(FwEngineRig& rig, const std::vector<int>& numbers, const std::vector<Bytes>& images) {
    rig.addEntry(3, "03.01.00", images[0]);
    KELM::Internal::FwUpdateFile& file = rig.worker->updateFile;
    FwUpdateControllerInfo& entry = file.controllerInfos.back();
    entry.isPartitioned = true;
    file.controllerImages.back().partitionNumber = numbers[0];
    for (size_t i = 1; i < images.size(); ++i) {
        unsigned char* data = new unsigned char[images[i].size()];
        std::copy(images[i].begin(), images[i].end(), data);
        file.controllerImages.emplace_back(data, images[i].size(), numbers[i]);
    }
    entry.lastImageIndex = file.controllerImages.size() - 1;
}

TEST_F(ControllerProcedures, AccPartitionsAreActivatedFlashedAndAwaitedOneAfterAnother) {
    useReader(44);
    packetSize(2, 16);
    const std::vector<Bytes> images{imageOf(20, 1), imageOf(33, 2), imageOf(5, 3)};
    addPartitions(rig, {1, 2, 5}, images);

    EXPECT_EQ(0, FwUpdateThread::updateACC_GTR44_MP(worker));
    // The events and texts between the version report and the end, in order.
    std::vector<std::string> steps;
    for (const KELM::FwUpdateMessage& m : rig.messages()) {
        if (m.type == FwMsgType::Event) steps.push_back(std::to_string(m.id));
        if (m.type == FwMsgType::Text) steps.push_back(m.text);
    }
    steps.erase(steps.begin());
    const std::vector<std::string> expected{"PARTITION 1", "21", "23", "Update Flash", "PARTITION 2", "21", "23",
                                            "Update Flash", "PARTITION 5", "21", "23", "Update Flash", "26"};
    EXPECT_EQ(expected, steps);

    // What reached destination 2: per activation its packets, then the read
    // of the wait; no delete, no reset.
    std::vector<Bytes> flashed;
    std::string trace;
    for (const Bytes& p : rig.sent()) {
        if (p.size() < 3 || p[0] != kFirmwareCommand) continue;
        ASSERT_EQ(2, p[1]);
        trace += std::to_string(p[2]);
        if (p[2] == 0x01) flashed.emplace_back();
        if (p[2] == 0x03) flashed.back().insert(flashed.back().end(), p.begin() + 6, p.end());
    }
    EXPECT_EQ("1335" "13335" "135", trace);
    EXPECT_EQ(images, flashed);
    EXPECT_EQ(0x00, rig.sim.state().rfOutput);
}

TEST_F(ControllerProcedures, AccPartitionsNeedANumberOnTheFirstImage) {
    useReader(44);
    rig.addEntry(3, "03.01.00", imageOf(20, 1));
    rig.worker->updateFile.controllerInfos.back().isPartitioned = true;

    EXPECT_EQ(FwErr::CorruptImageData, FwUpdateThread::updateACC_GTR44_MP(worker));
    const std::vector<KELM::FwUpdateMessage> posted = rig.messages();
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ(FwMsgType::Text, posted[0].type);
    EXPECT_EQ("Controller image without partition number", posted[0].text);
    EXPECT_EQ(0u, sentOf(kFirmwareCommand));
    EXPECT_EQ(0u, sentOf(0x6A));
}

// ---------------------------------------------------------------- generic controllers and guards

TEST_F(ControllerProcedures, AGenericControllerAboveTheDestinationRangeIsRefusedUnsent) {
    useReader(100);
    const size_t before = rig.sim.commands().size();
    rig.addEntry(300, "01.00.00", imageOf(20, 1));
    EXPECT_EQ(FwErr::CommandParameter, FwUpdateThread::updateFILE(worker));
    EXPECT_EQ(before, rig.sim.commands().size());
    EXPECT_EQ((std::vector<int32_t>{21}), ids(rig.messages()));
}

TEST_F(ControllerProcedures, EveryProcedureRefusesAMissingWorkerAWrongEntryAndAnEntryWithoutImage) {
    struct Row {
        Procedure procedure;
        uint32_t type;  // a type the procedure takes
    };
    const Row rows[] = {
        {FwUpdateThread::updateBL_TAVO, 4},        {FwUpdateThread::updateBL_TAVO23, 4},
        {FwUpdateThread::updateBL_Wendracompact, 4}, {FwUpdateThread::updateBL_BV6100_B, 4},
        {FwUpdateThread::updateBL_DWx640, 4},      {FwUpdateThread::updateBL_SNK880, 4},
        {FwUpdateThread::updateFPGA_BV6100_B, 1},  {FwUpdateThread::updateFPGA_BVT9900, 2},
        {FwUpdateThread::updateACC_BVT9900, 3},    {FwUpdateThread::updateACC_GTR44_MP, 3},
        {FwUpdateThread::updateFILE, 128},
    };
    useReader(100);
    const size_t before = rig.sim.commands().size();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        EXPECT_EQ(FwErr::NeverShouldHappen, row.procedure(nullptr));
        rig.addEntry(row.type == 4 ? 3 : (row.type == 128 ? 127 : 4), "01.00.00", imageOf(4, 1));
        EXPECT_EQ(FwErr::NeverShouldHappen, row.procedure(worker));
        rig.addEntry(row.type, "01.00.00", {}, true);
        EXPECT_EQ(FwErr::NeverShouldHappen, row.procedure(worker));
        worker->controllerIndex = 999;  // no entry there
        EXPECT_EQ(FwErr::NeverShouldHappen, row.procedure(worker));
    }
    EXPECT_EQ(before, rig.sim.commands().size());
    EXPECT_TRUE(rig.messages().empty());
}

}  // namespace
