// The update run and its dispatch: the procedure, decoding or refusal the
// dispatch table gives each combination; runs of the dispatch over XML
// update files from makeRunUpdateFile.py against the simulated reader as
// the reader type in question, which must end at the right entry with the
// right code and send nothing to the reader before a controller is really
// updated; and whole runs on the worker thread: their messages, the reboot
// of reader type 303 and the update log.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "FwUpdateClock.h"
#include "FwUpdateMessenger.h"
#include "SHA256.h"
#include "fwEngineRig.h"
#include "fwRunSupport.h"
#include "tempFolder.h"

namespace {

using fwtest::Bytes;
using KELM::FwUpdateMessage;
using KELM::Internal::FwUpdateClock;
using KELM::Internal::FwUpdateControllerImage;
using KELM::Internal::FwUpdateControllerInfo;
using KELM::Internal::FwUpdateThread;
using Decoding = FwUpdateThread::ImageDecoding;
using Procedure = FwUpdateThread::Procedure;
using fwtest::becomeReader;
using fwtest::contents;
using fwtest::describe;
using fwtest::generate;
using fwtest::updateCommands;
using fwtest::Values;

// ---------------------------------------------------------------- helpers

const char* procedureName(Procedure p) {
    static const std::pair<Procedure, const char*> names[] = {
        {&FwUpdateThread::updateRFC_TAVO, "RFC_TAVO"},
        {&FwUpdateThread::updateRFC_TAVO13, "RFC_TAVO13"},
        {&FwUpdateThread::updateRFC_TAVO23, "RFC_TAVO23"},
        {&FwUpdateThread::updateRFC_Wendracompact, "RFC_Wendracompact"},
        {&FwUpdateThread::updateRFC_DWx640, "RFC_DWx640"},
        {&FwUpdateThread::updateRFC_BVx4400, "RFC_BVx4400"},
        {&FwUpdateThread::updateRFC_BV6100_B, "RFC_BV6100_B"},
        {&FwUpdateThread::updateRFC_JE71, "RFC_JE71"},
        {&FwUpdateThread::updateRFC_SNKx530, "RFC_SNKx530"},
        {&FwUpdateThread::updateRFC_SNK880, "RFC_SNK880"},
        {&FwUpdateThread::updateRFC_HFMUX_K9, "RFC_HFMUX_K9"},
        {&FwUpdateThread::updateBL_TAVO, "BL_TAVO"},
        {&FwUpdateThread::updateBL_TAVO23, "BL_TAVO23"},
        {&FwUpdateThread::updateBL_Wendracompact, "BL_Wendracompact"},
        {&FwUpdateThread::updateBL_BV6100_B, "BL_BV6100_B"},
        {&FwUpdateThread::updateBL_DWx640, "BL_DWx640"},
        {&FwUpdateThread::updateBL_SNK880, "BL_SNK880"},
        {&FwUpdateThread::updateFPGA_BV6100_B, "FPGA_BV6100_B"},
        {&FwUpdateThread::updateFPGA_BVT9900, "FPGA_BVT9900"},
        {&FwUpdateThread::updateACC_BVT9900, "ACC_BVT9900"},
        {&FwUpdateThread::updateACC_GTR44_MP, "ACC_GTR44_MP"},
        {&FwUpdateThread::updateFILE, "FILE"},
        {&FwUpdateThread::updateBCE_Wendracompact_xT, "BCE_Wendracompact_xT"},
        {&FwUpdateThread::updateExtWLAN_Wendracompact, "ExtWLAN_Wendracompact"},
        {&FwUpdateThread::updateExtWLAN_SNK880, "ExtWLAN_SNK880"},
        {&FwUpdateThread::updateLEDC_BV6100_B, "LEDC_BV6100_B"},
        {&FwUpdateThread::updatePCC_BV6100_B, "PCC_BV6100_B"},
        {&FwUpdateThread::updateLEDC_BV8800_A, "LEDC_BV8800_A"},
        {&FwUpdateThread::updatePCC_BV8800_A, "PCC_BV8800_A"},
    };
    if (p == nullptr) return "none";
    for (const auto& n : names)
        if (n.first == p) return n.second;
    return "unknown";
}

const char* decodingName(Decoding d) {
    switch (d) {
    case Decoding::None: return "as stored";
    case Decoding::S2: return "S2";
    case Decoding::S3: return "S3";
    }
    return "?";
}

// "<decoding> <procedure> <result>" of a choice, comparable in one assertion.
std::string describe(const FwUpdateThread::DispatchChoice& c) {
    return std::string(decodingName(c.decoding)) + " " + procedureName(c.procedure) + " " + std::to_string(c.result);
}

std::string sha256(const FwUpdateControllerImage* image) {
    if (image == nullptr) return "no image";
    SHA256 sha;
    sha.update(image->data, image->size);
    std::unique_ptr<unsigned char[]> digest(sha.digest());
    return SHA256::toString(digest.get());
}

std::vector<Bytes> hardResets(const std::vector<Bytes>& sent) {
    std::vector<Bytes> out;
    for (const Bytes& p : sent)
        if (!p.empty() && p[0] == 0x64) out.push_back(p);
    return out;
}

// ---------------------------------------------------------------- the dispatch table

struct Row {
    unsigned controllerType;
    std::vector<unsigned> readerTypes;
    unsigned revision;
    unsigned hardwareType;
    bool partitioned;
    std::string expected;  // as describe(DispatchChoice) gives it
};

void checkRows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        for (unsigned readerType : row.readerTypes) {
            SCOPED_TRACE("controller type " + std::to_string(row.controllerType) + ", reader type " +
                         std::to_string(readerType) + ", revision " + std::to_string(row.revision) +
                         ", hardware type " + std::to_string(row.hardwareType) +
                         (row.partitioned ? ", partitioned" : ""));
            FwUpdateControllerInfo entry;
            entry.valid = true;
            entry.controllerType = row.controllerType;
            entry.isPartitioned = row.partitioned;
            EXPECT_EQ(row.expected, describe(FwUpdateThread::chooseProcedure(row.controllerType, readerType,
                                                                             row.revision, row.hardwareType, entry)));
        }
    }
}

TEST(FwDispatchTable, EveryListedCombinationGetsItsDecodingAndProcedure) {
    checkRows({
        {1, {43, 91, 101, 351, 607, 863}, 1, 0, false, "as stored FPGA_BV6100_B 0"},
        {2, {16}, 1, 0, false, "as stored RFC_HFMUX_K9 0"},
        {2, {43}, 1, 0, false, "S2 RFC_BV6100_B 0"},
        {2, {44, 94}, 1, 0, false, "as stored FPGA_BVT9900 0"},
        {2, {45}, 1, 0x80, false, "S3 RFC_BVx4400 0"},  // bit 7 counts for 91 and 101 only
        {2, {91, 101}, 1, 0x7F, false, "S3 RFC_BVx4400 0"},
        {2, {91, 101}, 1, 0x80, false, "as stored RFC_BVx4400 0"},
        {2, {351, 607, 863}, 1, 0, false, "as stored RFC_BVx4400 0"},
        {2, {50}, 1, 0, false, "S2 RFC_JE71 0"},
        {2, {54, 77}, 1, 0, false, "S3 RFC_DWx640 0"},
        {2, {62, 63}, 1, 0, false, "S2 RFC_SNKx530 0"},
        {2, {64}, 1, 0, false, "S3 RFC_SNK880 0"},
        {2, {82, 83, 84, 100}, 1, 0, false, "S2 RFC_TAVO 0"},
        {2, {86}, 0, 0, false, "S3 RFC_TAVO13 0"},
        {2, {86}, 1, 0, false, "S3 RFC_TAVO23 0"},
        {2, {86}, 2, 0, false, "S3 none -436"},
        {2, {86}, 255, 0, false, "S3 none -436"},
        {2, {89, 113, 114, 116}, 7, 0, false, "S3 RFC_TAVO23 0"},  // the revision counts for 86 only
        {2, {140, 396, 398, 652, 654}, 1, 0, false, "S3 RFC_Wendracompact 0"},
        {3, {44, 94}, 1, 0, false, "as stored ACC_BVT9900 0"},
        {3, {44, 94}, 1, 0, true, "as stored ACC_GTR44_MP 0"},
        {4, {43}, 1, 0, false, "S2 BL_BV6100_B 0"},
        {4, {45, 54, 77, 91, 101, 351, 607, 863}, 1, 0x80, false, "S3 BL_DWx640 0"},
        {4, {64}, 1, 0, false, "S3 BL_SNK880 0"},
        {4, {84, 100}, 1, 0, false, "S2 BL_TAVO 0"},
        {4, {86}, 1, 0, false, "S3 BL_TAVO23 0"},
        {4, {86}, 0, 0, false, "as stored none -436"},
        {4, {86}, 2, 0, false, "as stored none -436"},
        {4, {89, 113, 114, 116}, 0, 0, false, "S3 BL_TAVO23 0"},
        {4, {140, 396, 398, 652, 654}, 1, 0, false, "S3 BL_Wendracompact 0"},
        {6, {43, 44}, 1, 0, false, "S3 PCC_BV6100_B 0"},
        {6, {303}, 1, 0, false, "S3 PCC_BV8800_A 0"},
        {8, {64}, 1, 0, false, "as stored ExtWLAN_SNK880 0"},
        {8, {140, 396, 652}, 1, 0, false, "as stored ExtWLAN_Wendracompact 0"},
        {9, {43}, 1, 0, false, "S3 LEDC_BV6100_B 0"},
        {9, {303}, 1, 0, false, "S3 LEDC_BV8800_A 0"},
        {11, {396}, 1, 0, false, "as stored BCE_Wendracompact_xT 0"},
    });
}

TEST(FwDispatchTable, OtherCombinationsArePassedOverRefusedOrGeneric) {
    checkRows({
        // A reader type missing from the rows of a served controller type;
        // 95 and 84 + 256 share their low byte with listed types (351, 84).
        {1, {44, 94, 100}, 1, 0, false, "as stored none -431"},
        {2, {303, 95, 340, 0}, 1, 0, false, "as stored none -431"},
        {3, {43, 84}, 1, 0, true, "as stored none -431"},
        {4, {44, 83, 16}, 1, 0, false, "as stored none -431"},
        {6, {84, 47}, 1, 0, false, "as stored none -431"},
        {8, {398, 654}, 1, 0, false, "as stored none -431"},
        {9, {44}, 1, 0, false, "as stored none -431"},
        {11, {140, 652}, 1, 0, false, "as stored none -431"},
        {10, {0, 84, 303, 65535}, 2, 0x80, false, "as stored none 0"},
        {0, {84, 303}, 1, 0, false, "as stored none -415"},
        {5, {84}, 1, 0, false, "as stored none -415"},
        {7, {84}, 1, 0, false, "as stored none -415"},
        {12, {84}, 1, 0, false, "as stored none -415"},
        {127, {396}, 1, 0, false, "as stored none -415"},
        {128, {84, 0}, 1, 0, false, "as stored FILE 0"},
        {0xFFFFFFFFu, {303}, 1, 0, false, "as stored FILE 0"},
    });
}

// ---------------------------------------------------------------- the dispatch against the reader

// What became of an entry's first image: as stored (the file's text),
// decoded (the binary the text was made from), or of 0 bytes.
enum class Image { Stored, Decoded, Empty };

struct EntryCase {
    const char* name;
    unsigned readerType;
    uint8_t revision;
    unsigned fileReaderType;
    std::vector<std::string> entries;
    int expected;
    std::vector<std::string> progress;  // the type-2 messages posted
    std::vector<Image> images;          // per entry, after the run
};

// Each run ends before any procedure is called: nothing that flashes or
// starts the flash loader reaches the reader, and the entries after the one
// that ended the run are not touched.
TEST(FwDispatchRun, EndsAtTheFirstEntryThatCannotBeUpdated) {
    const std::vector<EntryCase> cases = {
        {"two entries passed over", 50, 1, 50, {"10:s37:20", "10:ihex:30"}, 0,
         {"2:Controller Type 10 1/2", "2:Controller Type 10 2/2"}, {Image::Stored, Image::Stored}},
        {"unserved reader type in the second of three", 50, 1, 50, {"10:s37:20", "6:s37:30", "2:s28:40"}, -431,
         {"2:Controller Type 10 1/3", "2:PCC 2/3"}, {Image::Stored, Image::Stored, Image::Stored}},
        {"unsupported controller type", 50, 1, 50, {"10:s37:20", "5:s37:20"}, -415,
         {"2:Controller Type 10 1/2", "2:Controller Type 5 2/2"}, {Image::Stored, Image::Stored}},
        {"S2 decoding of an S3 image", 50, 1, 50, {"2:s37:64", "4:s28:64"}, -432, {"2:RFC 1/2"},
         {Image::Stored, Image::Stored}},
        {"86 revision 2, RFC", 86, 2, 86, {"2:s37:64"}, -436, {"2:RFC 1/1"}, {Image::Decoded}},
        {"86 revision 0, boot loader", 86, 0, 86, {"4:s37:64"}, -436, {"2:Boot Loader 1/1"}, {Image::Stored}},
        {"86 revision 2, boot loader", 86, 2, 86, {"4:s37:64"}, -436, {"2:Boot Loader 1/1"}, {Image::Stored}},
        // Shorter or longer than its data-length: refused when the file is loaded.
        {"image of 0 bytes", 50, 1, 50, {"2:void:40"}, -533, {}, {}},
        {"image one byte longer", 50, 1, 50, {"2:long:40"}, -533, {}, {}},
        // Files that verification refuses are refused before the first
        // entry with verification's code: a reader revision the file does
        // not list, and a file of type 84 without the CPU values and the
        // boot-loader entry that type needs.
        {"reader revision not listed", 50, 3, 50, {"2:s28:40"}, -412, {}, {Image::Stored}},
        {"84 without CPU values and boot loader", 84, 1, 84, {"2:s28:40"}, -412, {}, {Image::Stored}},
        {"file of another reader type with a shared procedure", 84, 1, 83, {"2:s28:40"}, -411, {},
         {Image::Stored}},
        {"303: file of another reader type", 303, 1, 84, {"6:s37:40"}, -411, {}, {Image::Stored}},
        {"no entries, file of another reader type", 84, 1, 83, {}, -410, {}, {}},
    };
    FwUpdateClock::setScale(0.001);
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempFolder dir("fw-run");
        const std::string path = dir.file("update.xml");
        const Values manifest = generate(path, c.fileReaderType, c.entries);
        fwtest::FwEngineRig rig;
        becomeReader(rig, c.readerType, c.revision, 0x03);
        ASSERT_TRUE(rig.connectTcp(2000));
        rig.worker->updateFilePath = path;

        EXPECT_EQ(c.expected, FwUpdateThread::invokeUpdate(rig.worker.get()));
        const std::vector<FwUpdateMessage> posted = rig.messages();
        ASSERT_FALSE(posted.empty());
        EXPECT_EQ("4:Load update file: " + path, describe(posted[0]));
        EXPECT_EQ(c.progress, describe(posted, 2));
        if (!c.progress.empty()) {
            EXPECT_EQ(c.progress.size() - 1, rig.worker->controllerIndex);
        }
        EXPECT_TRUE(updateCommands(rig.sent()).empty());
        ASSERT_EQ(c.images.size(), rig.worker->updateFile.controllerCount());
        for (size_t i = 0; i < c.images.size(); ++i) {
            SCOPED_TRACE("entry " + std::to_string(i));
            const FwUpdateControllerImage* image = rig.worker->updateFile.firstImage(i);
            ASSERT_NE(nullptr, image);
            const std::string key = "controller." + std::to_string(i) + ".image.";
            switch (c.images[i]) {
            case Image::Stored: EXPECT_EQ(manifest.at(key + "sha256"), sha256(image)); break;
            case Image::Decoded: EXPECT_EQ(manifest.at(key + "binary.sha256"), sha256(image)); break;
            case Image::Empty: EXPECT_EQ(0u, image->size); break;
            }
        }
    }
    FwUpdateClock::setScale(1.0);
    EXPECT_EQ(-403, FwUpdateThread::invokeUpdate(nullptr));
}

// The reader information must hold the RF-controller record before the
// file is looked at: an all-modes answer without it fails the information
// read with the payload code, which the run returns unchanged.
TEST(FwDispatchRun, ReaderWithoutRfControllerRecordFailsBeforeTheFile) {
    testsupport::TempFolder dir("fw-run");
    const std::string path = dir.file("update.xml");
    generate(path, 84, {"10:s37:20"});
    fwtest::FwEngineRig rig;
    rig.sim.updateState([](sim::ReaderState& s) { s.infoModes.erase(0x00); });
    ASSERT_TRUE(rig.connectTcp(2000));
    rig.worker->updateFilePath = path;
    EXPECT_EQ(-104, FwUpdateThread::invokeUpdate(rig.worker.get()));
    EXPECT_TRUE(rig.messages().empty());
    EXPECT_EQ(0u, rig.worker->updateFile.controllerCount());
}

// ---------------------------------------------------------------- whole runs

struct RunCase {
    unsigned readerType;
    std::vector<std::string> entries;
    int expected;
    std::vector<std::string> between;  // messages between "Load update file" and "Update finished"
    std::vector<Bytes> resets;         // the hard resets sent
    size_t flashLoaderStarts;
};

// The frame posts "Update started" and "Update finished" around every run,
// the error before the end; reader type 303 is rebooted after success and
// failure alike and has its flash loader started once the file has
// entries. The log of a failed run ends under its error name.
TEST(FwUpdateRun, FrameMessagesRebootOf303AndLog) {
    const std::string error410 = "5:-410:There are no update images for controllers in the XML file";
    const std::vector<RunCase> cases = {
        {50, {"10:s37:20"}, 0, {"2:Controller Type 10 1/1"}, {}, 0},
        {50, {}, -410, {error410}, {}, 0},
        // Refused as verification refuses it, with its report, before anything
        // is sent to a controller.
        {84, {"2:s28:40"}, -412,
         {"4:Firmware file has no cpu info, which is required for QX PEXO.TAVO27.xx or QX PEXO.ZULA27.xx ",
          "5:-412:The reader firmware does not match to the update requirements"},
         {}, 0},
        {303, {"10:s37:20", "10:s28:20"}, 0,
         {"2:Controller Type 10 1/2", "2:Controller Type 10 2/2", "1:27:Reboot reader..."}, {{0x64, 0x80}}, 1},
        {303, {}, -410, {error410, "1:27:Reboot reader..."}, {{0x64, 0x00}}, 0},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.readerType) + " with " + std::to_string(c.entries.size()) + " entries");
        testsupport::TempFolder dir("fw-run");
        const std::string path = dir.file("update.xml");
        generate(path, c.readerType, c.entries);
        fwtest::FwEngineRig rig;
        becomeReader(rig, c.readerType, 1, 0x03);
        ASSERT_TRUE(rig.connectTcp(2000));
        ASSERT_EQ(0, rig.module.readReaderInfo());
        rig.worker->setLogOptions(true, dir.path());

        ASSERT_EQ(0, rig.worker->startUpdate(path));
        EXPECT_EQ(c.expected, rig.worker->wait());
        EXPECT_FALSE(rig.worker->isRunning());

        std::vector<std::string> expected = {"1:1:Update started", "4:Load update file: " + path};
        expected.insert(expected.end(), c.between.begin(), c.between.end());
        expected.push_back("1:2:Update finished");
        EXPECT_EQ(expected, describe(rig.messages()));
        const std::vector<Bytes> sent = rig.sent();
        EXPECT_EQ(c.resets, hardResets(sent));
        if (!c.resets.empty()) {
            EXPECT_EQ(c.resets.back(), sent.back());
        }
        EXPECT_EQ(c.flashLoaderStarts, rig.sim.state().firmware.reader.flashLoaderStarts);
        EXPECT_EQ(c.flashLoaderStarts, updateCommands(sent).size());  // nothing but the flash loader start
        EXPECT_EQ(0u, rig.worker->updateFile.controllerCount());

        const std::string log = rig.worker->lastLogFile();
        const bool failed = c.expected != 0;
        EXPECT_EQ(failed, log.find("/KelmService-err-") != std::string::npos) << log;
        if (!failed) {
            EXPECT_EQ(dir.file("KelmService-last.log"), log);
        }
        EXPECT_EQ(failed, !std::filesystem::exists(dir.file("KelmService-last.log")));
        const std::string text = contents(log);
        size_t at = 0;
        for (const std::string& line :
             {std::string("Update started"), "Connector = " + rig.tcpConnector().connectorToString(),
              "Load update file: " + path, failed ? rig.worker->lastErrorMessage() : std::string("Controller"),
              std::string("Update finished")}) {
            at = text.find(line, at);
            EXPECT_NE(std::string::npos, at) << line << "\n" << text;
            if (at == std::string::npos) break;
        }
    }
}

// A reader status that ends a procedure is the run's result as it is, in
// both request modes: the error message with the status's text, the error
// name of the log, and every waiter's result.
TEST(FwUpdateRun, AReaderStatusIsTheResultOfTheRun) {
    constexpr uint8_t kRangeError = 0x11;
    for (const KELM::RequestMode mode : {KELM::BiDirectional, KELM::UniDirectional}) {
        SCOPED_TRACE(mode == KELM::UniDirectional ? "two ports" : "one port");
        testsupport::TempFolder dir("fw-run");
        const std::string path = dir.file("update.xml");
        generate(path, 50, {"200:bin:40"});
        fwtest::FwEngineRig rig(mode);
        becomeReader(rig, 50, 1, 0x03);
        // The generic controller refuses its activation.
        rig.sim.updateState(
            [](sim::ReaderState& s) { s.firmware.reader.destinations[200].status[0x01] = kRangeError; });
        ASSERT_TRUE(rig.connectTcp(2000));
        ASSERT_EQ(0, rig.module.readReaderInfo());
        rig.worker->setLogOptions(true, dir.path());

        ASSERT_EQ(0, rig.worker->startUpdate(path));
        EXPECT_EQ(kRangeError, rig.worker->wait());
        EXPECT_EQ(kRangeError, rig.worker->lastErrorCode());
        EXPECT_EQ("Parameter range error", rig.worker->lastErrorMessage());
        const std::vector<std::string> posted = describe(rig.messages());
        ASSERT_GE(posted.size(), 2u);
        EXPECT_EQ("5:17:Parameter range error", posted[posted.size() - 2]);
        EXPECT_EQ("1:2:Update finished", posted.back());
        EXPECT_NE(std::string::npos, rig.worker->lastLogFile().find("/KelmService-err-"));
        EXPECT_TRUE(rig.sim.state().firmware.reader.destinations[200].packets.empty());
    }
}

// Holds the answer to one command until opened; opens on destruction, so
// that the simulated reader can always stop.
class CommandGate {
public:
    ~CommandGate() { open(); }
    sim::SimReader::Handler handler(Bytes answer) {
        return [this, answer](const sim::Request&) -> std::optional<Bytes> {
            std::unique_lock<std::mutex> lock(mutex_);
            entered_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return open_; });
            return answer;
        };
    }
    bool waitEntered() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return entered_; });
    }
    void open() {
        std::lock_guard<std::mutex> guard(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool open_ = false;
};

// A start during a run is refused with -401, which stays the last result
// of a run that then succeeds; the run goes on to its end.
TEST(FwUpdateRun, StartDuringARunIsRefused) {
    testsupport::TempFolder dir("fw-run");
    const std::string path = dir.file("update.xml");
    generate(path, 303, {"10:s37:20"});
    fwtest::FwEngineRig rig;
    CommandGate gate;
    becomeReader(rig, 303, 1, 0x03);
    rig.sim.onCommand(0x64, gate.handler({0x64, 0x00}));
    ASSERT_TRUE(rig.connectTcp(2000));
    ASSERT_EQ(0, rig.module.readReaderInfo());
    rig.worker->setLogOptions(true, dir.path());

    ASSERT_EQ(0, rig.worker->startUpdate(path));
    ASSERT_TRUE(gate.waitEntered());
    EXPECT_TRUE(rig.worker->isRunning());
    EXPECT_EQ(-401, rig.worker->startUpdate(path));
    gate.open();
    EXPECT_EQ(-401, rig.worker->wait());
    const std::vector<std::string> posted = describe(rig.messages());
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ("1:2:Update finished", posted.back());
    EXPECT_EQ(1, std::count(posted.begin(), posted.end(), "5:-401:An operation thread is already running"));
    EXPECT_EQ(1, std::count(posted.begin(), posted.end(), "2:Controller Type 10 1/1"));
    // The run itself succeeded: its log keeps the name of a good run.
    EXPECT_EQ(dir.file("KelmService-last.log"), rig.worker->lastLogFile());
}

}  // namespace
