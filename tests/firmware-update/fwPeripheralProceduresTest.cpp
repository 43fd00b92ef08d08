// The barcode-engine, WLAN-module and peripheral update procedures, called on
// the worker against the simulated reader over TCP: what reaches the
// simulated flash of each destination and peripheral, the messages in order,
// the reconnects after real reboots, a real Kermit receiver behind the WLAN
// destination, and the errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FwUpdateClock.h"
#include "FwUpdateMessenger.h"
#include "fwEngineRig.h"
#include "KermitFilePackets.h"
#include "joiningThread.h"
#include "simKermitLink.h"
#include "simPeripheralList.h"
#include "tempFolder.h"

namespace {

using fwtest::Bytes;
using KELM::FwUpdateMessage;
using KELM::Internal::FwUpdateClock;
using KELM::Internal::FwUpdateThread;

// Results the procedures produce themselves are negative. A status byte from the reader can also
// come back unchanged as a positive result, as 0x11 does in the peripheral failure cases below.
constexpr int kNeverShouldHappen = -403;
constexpr int kCommandParameter = -408;
constexpr int kUploadError = -434;
constexpr int kCorruptImage = -435;
constexpr int kNoPeripheralInfo = -450;
constexpr int kLongDown = 600000;  // never over within a test: stop() ends it
constexpr int kRebootDownMs = 20;

using Procedure = int (*)(FwUpdateThread*);

// std::mt19937 yields the same sequence for the same seed on every platform, so a failing image
// can be reproduced from its size and seed. The cast keeps the low byte of each 32-bit number.
Bytes randomBytes(size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    Bytes out(size);
    for (unsigned char& b : out) b = static_cast<unsigned char>(gen());
    return out;
}

// A barcode-engine firmware file: 8 header bytes, the records (length, three
// address bytes, payload), the end mark and two trailer bytes.
Bytes barcodeFile(const std::vector<Bytes>& payloads) {
    Bytes out{'Z', 'E', 'B', 'F', 'W', 0, 0, 1};
    uint8_t address = 0;
    for (const Bytes& p : payloads) {
        // The length takes one byte, so a payload must have 1 to 255 bytes: an empty one would
        // write the 0 that marks the end, and a longer one would be cut to its low byte. As the
        // first record, {1, 2, 3} becomes 03 00 10 00 01 02 03. The address byte wraps to 0 after
        // 256 records.
        out.push_back(static_cast<uint8_t>(p.size()));
        out.insert(out.end(), {0x00, 0x10, address++});
        out.insert(out.end(), p.begin(), p.end());
    }
    // The 0x00 stands where the next length would be, and with two trailer bytes behind it the end
    // mark is exactly three bytes before the end of the file.
    out.insert(out.end(), {0x00, 0xAB, 0xCD});
    return out;
}

// Reader-information mode 0x0B data with the barcode engine at major.0.0.
Bytes barcodeInfo(uint8_t major) { return {0x01, 0x00, 0x40, 0x00, 0x00, major, 0x00, 0x00, 0x00, 0x00}; }

// Messages as short texts: "type/id text" for events and texts, "3 current/total"
// for packet progress.
std::vector<std::string> described(const std::vector<FwUpdateMessage>& messages) {
    // An event keeps its id and loses its text. An error falls into the last branch, so it appears
    // as "5 " and its text, without its code.
    std::vector<std::string> out;
    for (const FwUpdateMessage& m : messages) {
        if (m.type == 3)
            out.push_back("3 " + std::to_string(m.current) + "/" + std::to_string(m.total));
        else if (m.type == 1)
            out.push_back("1/" + std::to_string(m.id));
        else
            out.push_back(std::to_string(m.type) + " " + m.text);
    }
    return out;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The tests call a procedure directly on their own thread, so its messages and the state of the
// simulated reader can be compared as soon as it returns. readerOfType has to run first, because
// the procedures work from the reader information it reads into the worker.
class Procedures : public ::testing::Test {
protected:
    // The scale is set without an object and would outlive this fixture, so it goes back to 1.0
    // for the tests that follow in the same process.
    void TearDown() override { FwUpdateClock::setScale(1.0); }

    // The simulated reader becomes a reader of type, changed further by
    // more; connected, its information read into the worker, the messages
    // and commands so far left behind.
    void readerOfType(uint16_t type, const std::function<void(sim::ReaderState&)>& more = nullptr,
                      double scale = 0.01) {
        FwUpdateClock::setScale(scale);
        // The state must be complete before the connect and readReaderInfo below, since the worker
        // takes its copy of the reader information from it. The callback runs last, so it can
        // replace what the reader type and the default diagnosis data have set.
        rig->sim.updateState([&](sim::ReaderState& s) {
            s.useReaderType(type);
            s.diagModes[0x04] = {0x00, 0x00};
            if (more) more(s);
        });
        ASSERT_TRUE(rig->connectTcp(2000));
        ASSERT_EQ(0, rig->worker->readReaderInfo());
        ASSERT_EQ(type, rig->worker->readerType());
        rig->messages();
        // The rig's record of sent commands is not emptied here, so its present length is kept and
        // sentSince cuts the record at that point.
        sentBefore = rig->sent().size();
    }
    // The commands sent since readerOfType.
    std::vector<Bytes> sentSince() const {
        // The record is fetched once because both iterators have to belong to the same vector.
        const std::vector<Bytes> all = rig->sent();
        return std::vector<Bytes>(all.begin() + static_cast<long>(sentBefore), all.end());
    }
    // Makes the simulated reader go down for kRebootDownMs when a destination is reset, so the
    // procedure has to connect again. The two tests that use it expect exactly one reboot and an
    // open connection at the end.
    void rebootOnDestinationReset() {
        rig->sim.updateState([](sim::ReaderState& s) {
            s.reboot.commands = {0x0F};
            s.reboot.downMs = kRebootDownMs;
        });
    }

    // Tests of several cases start each one with a new rig.
    std::unique_ptr<fwtest::FwEngineRig> rig = std::make_unique<fwtest::FwEngineRig>();
    size_t sentBefore = 0;
};

// ---------------------------------------------------------------- the guards

TEST(ProcedureGuards, NullWorkerForeignEntryAndMissingImageAreRefused) {
    struct Case {
        const char* name;
        Procedure procedure;
        uint32_t controllerType;
    };
    // Each procedure is paired with the controller type whose entry it looks for in the update
    // file. The loop uses this number first to choose an entry the procedure must not accept and
    // then to add one of the right type.
    const Case cases[] = {
        {"barcode engine", &FwUpdateThread::updateBCE_Wendracompact_xT, 11},
        {"wlan 396", &FwUpdateThread::updateExtWLAN_Wendracompact, 8},
        {"wlan 64", &FwUpdateThread::updateExtWLAN_SNK880, 8},
        {"ledc 43", &FwUpdateThread::updateLEDC_BV6100_B, 9},
        {"pcc 43", &FwUpdateThread::updatePCC_BV6100_B, 6},
        {"ledc 303", &FwUpdateThread::updateLEDC_BV8800_A, 9},
        {"pcc 303", &FwUpdateThread::updatePCC_BV8800_A, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kNeverShouldHappen, c.procedure(nullptr));
        fwtest::FwEngineRig local;
        local.worker = std::make_unique<FwUpdateThread>(&local.module);
        // With the peripheral list marked as read, the LED and people counter procedures cannot be
        // refused with kNoPeripheralInfo, so the result tells about the entry alone.
        local.worker->readerInfo.periphDev.isRead = true;
        // An entry of another controller type: type 2 for the barcode engine procedure, which
        // itself looks for 11, and type 11 for the other procedures.
        local.addEntry(c.controllerType == 11 ? 2 : 11, "1.0.0", Bytes(20, 1));
        EXPECT_EQ(kNeverShouldHappen, c.procedure(local.worker.get()));
        // The right type this time, but with an empty image. The foreign entry is still in the
        // list beside it.
        local.addEntry(c.controllerType, "1.0.0", {}, true);
        EXPECT_EQ(kNeverShouldHappen, c.procedure(local.worker.get()));
        // These refusals are reported by the result alone; no message is posted, not even the line
        // that announces the update.
        EXPECT_TRUE(local.messages().empty());
    }
}

// ---------------------------------------------------------------- barcode engine

struct BarcodeEndCase {
    const char* name;
    // Status with which the reader answers command 0x8C. With 0 nothing is overridden and the
    // simulated reader answers as usual.
    uint8_t configResetStatus;
    // First data byte of diagnosis mode 0x04. The value 0x04 leads to the engine error message
    // here, as 0x08 leads to the WiFi controller message in the WLAN test.
    uint8_t diagByteB;
    std::vector<std::string> endMessages;
};

// A refused configuration reset and an engine error found afterwards change nothing but the
// messages: both cases return 0 and still end with event 26.
TEST_F(Procedures, BarcodeEngineTakesOneRecordPerPacketAndResetsItsConfiguration) {
    const BarcodeEndCase cases[] = {
        {"all well", 0x00, 0x00, {"4 Configuration reset of barcode engine ok"}},
        {"reset refused, engine error",
         0x05,
         0x04,
         {"4 Error on Configuration reset of barcode engine (code 5)", "4 Barcode engine error detected"}},
    };
    // The sizes cover both limits of the one-byte record length, 1 and 255, and a value between
    // them.
    const std::vector<Bytes> records = {randomBytes(200, 1), randomBytes(255, 2), randomBytes(1, 3)};
    for (const BarcodeEndCase& c : cases) {
        SCOPED_TRACE(c.name);
        rig = std::make_unique<fwtest::FwEngineRig>();
        readerOfType(
            396,
            [&](sim::ReaderState& s) {
                s.infoModes[0x0B] = barcodeInfo(1);
                s.diagModes[0x04] = {c.diagByteB, 0x00};
                if (c.configResetStatus != 0) s.commandStatus[0x8C] = c.configResetStatus;
            },
            0.05);
        rebootOnDestinationReset();
        rig->addEntry(11, "2.0.0", barcodeFile(records));

        ASSERT_EQ(0, FwUpdateThread::updateBCE_Wendracompact_xT(rig->worker.get()));

        // Progress starts at 0 before the first packet is acknowledged, so three records give four
        // progress messages, 0/3 to 3/3.
        std::vector<std::string> expected = {"4 Firmware Update of barcode engine from V01.00.00 to V02.00.00",
                                             "1/21", "1/22", "3 0/3", "3 1/3", "3 2/3", "3 3/3", "1/25", "1/16"};
        expected.insert(expected.end(), c.endMessages.begin(), c.endMessages.end());
        expected.push_back("1/26");
        EXPECT_EQ(expected, described(rig->messages()));

        const sim::FirmwareDestination d = rig->destination(11);
        ASSERT_EQ(3u, d.packets.size());
        // A packet is the length byte and the payload; the three address bytes of the file are
        // left out. The third record stands in the file as 01 00 10 02 and one payload byte, five
        // bytes in all, and goes out as two: 01 and the payload byte.
        for (size_t k = 0; k < 3; ++k) {
            Bytes record{static_cast<uint8_t>(records[k].size())};
            record.insert(record.end(), records[k].begin(), records[k].end());
            EXPECT_EQ(record, d.packets[k]) << "packet " << k + 1;
        }
        // The flag is 0x80 while more packets follow and 0x00 on the last one, which completes the
        // upload.
        EXPECT_EQ((std::vector<uint8_t>{0x80, 0x80, 0x00}), d.flags);
        EXPECT_TRUE(d.complete);
        EXPECT_FALSE(d.broken);
        EXPECT_EQ((Bytes{0x00, 0x00, 0x00}), d.lastActivation);  // no inputs
        EXPECT_EQ(1u, rig->sim.reboots());
        EXPECT_TRUE(rig->module.isConnected());
        const std::vector<Bytes> sent = sentSince();
        // The reset has to be sent in both cases. It is searched for in the whole record, so the
        // test does not depend on which commands surround it.
        EXPECT_NE(sent.end(), std::find(sent.begin(), sent.end(), Bytes{0x8C, 0x0B, 0x01, 0x41, 0x00, 0x00, 0x00}));
        if (c.configResetStatus == 0) {
            // The simulated reader keeps an accepted reset without its command byte 0x8C, hence
            // one byte less than in the sent command above.
            EXPECT_EQ((std::vector<Bytes>{{0x0B, 0x01, 0x41, 0x00, 0x00, 0x00}}),
                      rig->sim.state().firmware.reader.configResets);
        }
    }
}

// The installed version comes from the reader information that readerOfType has already read, so
// the comparison needs no command. Equal versions count as success, with result 0.
TEST_F(Procedures, BarcodeEngineOfTheSameVersionSendsNothing) {
    readerOfType(396, [](sim::ReaderState& s) { s.infoModes[0x0B] = barcodeInfo(2); });
    rig->addEntry(11, "2.0.0", barcodeFile({{1, 2, 3}}));
    EXPECT_EQ(0, FwUpdateThread::updateBCE_Wendracompact_xT(rig->worker.get()));
    EXPECT_EQ((std::vector<std::string>{"4 Firmware Update of barcode engine from V02.00.00 to V02.00.00",
                                        "4 No update required"}),
              described(rig->messages()));
    EXPECT_TRUE(sentSince().empty());
}

TEST_F(Procedures, BarcodeEngineFileWithoutRecordsIsCorrupt) {
    Bytes malformed = barcodeFile({{1, 2, 3}});
    malformed.push_back(0);  // the end mark is no longer three bytes before the end
    const Bytes images[] = {barcodeFile({}), malformed, Bytes(5, 0)};
    for (const Bytes& image : images) {
        // The sizes differ, 11, 19 and 5 bytes, so the trace tells which image failed: the one
        // without records, the one with a byte too many, or the one shorter than the header.
        SCOPED_TRACE(image.size());
        rig = std::make_unique<fwtest::FwEngineRig>();
        readerOfType(396, [](sim::ReaderState& s) { s.infoModes[0x0B] = barcodeInfo(1); });
        rig->addEntry(11, "2.0.0", image);
        EXPECT_EQ(kCorruptImage, FwUpdateThread::updateBCE_Wendracompact_xT(rig->worker.get()));
        const std::vector<std::string> m = described(rig->messages());
        // The announcement with both versions comes first and the complaint about the image
        // second, so the file is examined after the versions but before a command is sent.
        ASSERT_EQ(2u, m.size());
        EXPECT_EQ("4 Corrupt update image", m[1]);
        EXPECT_TRUE(sentSince().empty());
    }
}

// Packets carry a 16-bit number: a file of more records than that is
// refused before the engine is touched, not broken off at record 65,536.
TEST_F(Procedures, BarcodeEngineFileBeyond65535RecordsSendsNothing) {
    readerOfType(396, [](sim::ReaderState& s) { s.infoModes[0x0B] = barcodeInfo(1); });
    // One record more than 65,535, the largest 16-bit number. Each record takes five bytes, four
    // of head and one of payload, which makes a well-formed file of 327,691 bytes. The result is
    // therefore kCommandParameter and not kCorruptImage.
    rig->addEntry(11, "2.0.0", barcodeFile(std::vector<Bytes>(65536, Bytes{0x42})));
    EXPECT_EQ(kCommandParameter, FwUpdateThread::updateBCE_Wendracompact_xT(rig->worker.get()));
    EXPECT_TRUE(sentSince().empty());
    EXPECT_TRUE(rig->destination(11).packets.empty());
}

// ---------------------------------------------------------------- WLAN module, Kermit transfer

TEST_F(Procedures, WlanModuleStoresTheImageThroughARealKermitReceiver) {
    // Without the receiver program on the machine the test is skipped rather than failed, so a run
    // without failures does not show that the transfer was exercised.
    if (!sim::KermitLink::available()) GTEST_SKIP() << sim::KermitLink::kReceiver << " is not installed";
    testsupport::TempFolder folder("kelm-wlan");
    auto link = std::make_shared<sim::KermitLink>(folder.path());
    ASSERT_TRUE(link->started()) << link->error();
    attachKermitLink(rig->sim, 8, link, 8000);
    readerOfType(
        140,
        [](sim::ReaderState& s) {
            s.infoModes[0x09] = {1, 0, 0};
            s.diagModes[0x04] = {0x08, 0x00};  // the WLAN module reports an error
            s.firmware.reader.destinations[8].receiveTimeout = 20000;  // halved: 10 s for each acknowledgement
        },
        0.05);
    rebootOnDestinationReset();
    // Every byte value, "#" and CR among them, over several data packets.
    Bytes image = randomBytes(3000, 9);
    // The counter is an int because a uint8_t would wrap to 0 before reaching 256 and the loop
    // would never end. The image is 3,256 bytes long afterwards.
    for (int v = 0; v < 256; ++v) image.push_back(static_cast<uint8_t>(v));
    rig->addEntry(8, "2.0.0", image);
    // The file name is set on the entry just added, which is the last in the list. The transfer
    // carries this name to the receiver, where it is checked below.
    rig->worker->updateFile.controllerInfos.back().firmwareFile = "wlan.bin";

    ASSERT_EQ(0, FwUpdateThread::updateExtWLAN_Wendracompact(rig->worker.get()));

    // The receiver has to be finished before its file is read; looked at earlier, the file could
    // still be incomplete.
    EXPECT_EQ(0, link->finish(10000));
    const auto stored = link->storedFile();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ("wlan.bin", stored->first);  // sent as WLAN.BIN, stored in lower case
    EXPECT_TRUE(stored->second == image) << "stored " << stored->second.size() << " of " << image.size();

    const std::vector<std::string> m = described(rig->messages());
    // The number of packets depends on how the image is quoted and divided, so it is taken from
    // the link instead of being written down here. With n packets the loop below expects n + 1
    // progress messages, from 0/n to n/n.
    const size_t packets = link->acknowledged();
    ASSERT_GE(packets, 5u);  // Send-Init, file header, data, end of file, end of transmission
    std::vector<std::string> expected = {"4 Firmware Update of WLAN controller from V01.00.00 to V02.00.00", "1/21",
                                         "1/22"};
    for (size_t k = 0; k <= packets; ++k)
        expected.push_back("3 " + std::to_string(k) + "/" + std::to_string(packets));
    expected.insert(expected.end(), {"1/25", "1/16", "4 WiFi controller error detected", "1/26"});
    EXPECT_EQ(expected, m);
    EXPECT_EQ(packets, rig->destination(8).packets.size());
    // The last Kermit packet carries the end flag like the last packet of other uploads. An error
    // reported by the module after the update adds a message but leaves the result at 0.
    EXPECT_EQ(0x00, rig->destination(8).flags.back());
    EXPECT_EQ(1u, rig->sim.reboots());
    EXPECT_TRUE(rig->module.isConnected());
}

TEST_F(Procedures, WlanModuleFileNameTooLongForKermitIsAnUploadError) {
    readerOfType(396, [](sim::ReaderState& s) { s.infoModes[0x09] = {1, 0, 0}; });
    rig->addEntry(8, "2.0.0", Bytes(100, 7));
    rig->worker->updateFile.controllerInfos.back().firmwareFile = std::string(92, 'f');
    EXPECT_EQ(kUploadError, FwUpdateThread::updateExtWLAN_Wendracompact(rig->worker.get()));
    // Refused before the module was activated: its flash is not deleted.
    EXPECT_EQ(0u, rig->destination(8).deletes);
    EXPECT_TRUE(rig->destination(8).flags.empty());  // no packet went out
}

// A transfer of more Kermit packets than a 16-bit number counts is refused
// before the module is activated: its flash stays as it was.
TEST_F(Procedures, WlanModuleTransferBeyond65535PacketsSendsNothing) {
    readerOfType(396, [](sim::ReaderState& s) { s.infoModes[0x09] = {1, 0, 0}; });
    // Printable bytes go into the data packets unquoted, about 500 a packet.
    rig->addEntry(8, "2.0.0", Bytes(34000000, 'A'));
    rig->worker->updateFile.controllerInfos.back().firmwareFile = "wlan.bin";
    // At about 500 bytes a packet, 34,000,000 bytes need some 68,000 packets, while 65,535 packets
    // would hold about 32,767,500 bytes.
    EXPECT_EQ(kCommandParameter, FwUpdateThread::updateExtWLAN_Wendracompact(rig->worker.get()));
    EXPECT_TRUE(sentSince().empty());
    EXPECT_EQ(0u, rig->destination(8).activations);
}

// ---------------------------------------------------------------- the end of every upload

// A write's answer names no write: a reader that refuses one packet and
// repeats the answer to the packet before it, in front of the refusal,
// gives the refused packet an answer of 0. The checked probe that ends each
// upload sees the refusal still on the line: the procedure fails with the
// refusal or -5041, and goes no further than the upload. Without the fault
// each upload ends with "Upload ready".
struct UploadEndCase {
    const char* name;
    Procedure procedure;
    uint16_t readerType;
    uint32_t controllerType;
    // Number under which the reader addresses the flash. In these cases it equals the controller
    // type, but that is no rule: for reader type 64 the WLAN entry of type 8 goes to destination
    // 6.
    uint8_t destination;
    unsigned refusedAt;  // 0: no fault
};

class UploadEnd : public Procedures, public ::testing::WithParamInterface<KELM::RequestMode> {
protected:
    // The entry's image and the packets it goes out as.
    Bytes entryImage(uint32_t controllerType, unsigned& packets) {
        // Barcode records go out one to a packet, so the three records here are three packets
        // whatever their sizes.
        if (controllerType == 11) {
            packets = 3;
            return barcodeFile({randomBytes(120, 1), randomBytes(80, 2), randomBytes(40, 3)});
        }
        if (controllerType == 8) {
            // The packets are counted by building them with the class that forms Kermit packets.
            // The name has to be the one the test gives the entry later, because it is part of the
            // transfer.
            Bytes image(3600, 'A');
            KELM::Internal::KermitFilePackets kermit;
            kermit.setTimeout(15);
            EXPECT_TRUE(kermit.buildPackets("wlan.bin", image.data(), static_cast<unsigned long>(image.size()), ""));
            packets = static_cast<unsigned>(kermit.packets.size());
            return image;
        }
        // Four full packets of 64 bytes carry 256 bytes and a fifth carries the remaining 44. The
        // test sets the packet size of destination 200 to 64 to match.
        packets = 5;
        return randomBytes(300, 4);  // packets of 64 bytes
    }
};

TEST_P(UploadEnd, ARefusalBehindARepeatedAnswerFailsTheProcedure) {
    constexpr uint8_t kRefusal = 0x0E;
    constexpr int kLineOutOfStep = -5041;
    using T = FwUpdateThread;
    const UploadEndCase cases[] = {
        {"barcode records, no fault", T::updateBCE_Wendracompact_xT, 396, 11, 11, 0},
        {"barcode record 2 of 3", T::updateBCE_Wendracompact_xT, 396, 11, 11, 2},
        {"barcode record 3 of 3", T::updateBCE_Wendracompact_xT, 396, 11, 11, 3},
        {"Kermit packets, no fault", T::updateExtWLAN_Wendracompact, 396, 8, 8, 0},
        {"Kermit packet 2", T::updateExtWLAN_Wendracompact, 396, 8, 8, 2},
        {"Kermit packet 7", T::updateExtWLAN_Wendracompact, 396, 8, 8, 7},
        {"Kermit last packet", T::updateExtWLAN_Wendracompact, 396, 8, 8, 1000},
        {"image, no fault", T::updateFILE, 396, 200, 200, 0},
        {"image packet 2 of 5", T::updateFILE, 396, 200, 200, 2},
        {"image packet 5 of 5", T::updateFILE, 396, 200, 200, 5},
    };
    for (const UploadEndCase& c : cases) {
        SCOPED_TRACE(c.name);
        rig = std::make_unique<fwtest::FwEngineRig>(GetParam());
        unsigned packets = 0;
        const Bytes image = entryImage(c.controllerType, packets);
        // With at least three packets, a refusal of packet 2 falls before the last packet, which
        // is the situation those cases are meant to cover.
        ASSERT_GE(packets, 3u);
        // Packet numbers count from 1. A number beyond the end is lowered to the last packet: 1000
        // thus means the last Kermit packet without knowing how many there are. A 0 stays 0 and
        // means no fault.
        const unsigned at = std::min(c.refusedAt, packets);
        readerOfType(c.readerType, [&](sim::ReaderState& s) {
            s.infoModes[0x0B] = barcodeInfo(1);
            s.infoModes[0x09] = {1, 0, 0};
            // Records and Kermit packets go out whole; an image in packets of 64 bytes.
            if (c.controllerType == 200) s.firmware.reader.destinations[c.destination].packetSize = 64;
            s.firmware.reader.destinations[c.destination].receiveTimeout = 1000;
            if (at != 0)
                s.firmware.packetFault = sim::PacketFault{sim::PacketFault::Kind::RefuseBehindRepeat, at, kRefusal};
        });
        rig->addEntry(c.controllerType, "2.0.0", image);
        rig->worker->updateFile.controllerInfos.back().firmwareFile = "wlan.bin";

        const int r = c.procedure(rig->worker.get());

        const sim::FirmwareDestination d = rig->destination(c.destination);
        const std::vector<std::string> m = described(rig->messages());
        if (at == 0) {
            EXPECT_EQ(0, r);
            EXPECT_EQ(packets, d.packets.size());
            EXPECT_TRUE(d.complete);
            EXPECT_EQ("1/26", m.back());
            continue;
        }
        // Either the refusal itself or the report of a line out of step is accepted; what matters
        // is that the procedure does not return 0.
        EXPECT_TRUE(r == kRefusal || r == kLineOutOfStep) << r;
        // With packet 2 refused, one packet is stored; with packet 3 of 3 refused, two are, and
        // the upload stays incomplete although nothing was left to send.
        EXPECT_EQ(at - 1, d.packets.size());  // the packets after the refusal are not sent, or not stored
        EXPECT_FALSE(d.complete);
        EXPECT_EQ(0u, d.resets);  // no wait for an internal update, no reset after it
        EXPECT_FALSE(contains(m, "1/26"));
        EXPECT_EQ(0u, rig->sim.reboots());
    }
}

// Runs the cases once for each request mode, which the test passes to every rig it builds. The
// function gives the two runs readable names, since test names may contain only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(BothRequestModes, UploadEnd, ::testing::Values(KELM::BiDirectional, KELM::UniDirectional),
                         [](const ::testing::TestParamInfo<KELM::RequestMode>& info) {
                             return info.param == KELM::UniDirectional ? std::string("TwoPort")
                                                                       : std::string("OnePort");
                         });

// ---------------------------------------------------------------- WLAN module of reader type 64

class Snk880 : public Procedures {
protected:
    // The short receive timeout keeps the tests with a silent or lost reader quick. The tests set
    // their faults afterwards, so the connect and the reading of the reader information take place
    // on an undisturbed reader.
    void SetUp() override {
        readerOfType(64, [](sim::ReaderState& s) {
            s.infoModes[0x09] = {1, 0, 0};
            s.firmware.reader.destinations[6].receiveTimeout = 200;  // halved: 100 ms per silent answer
        });
        rig->addEntry(8, "2.0.0", image);
    }
    void fault(sim::PacketFault::Kind kind, unsigned at) {
        rig->sim.updateState([=](sim::ReaderState& s) { s.firmware.packetFault = sim::PacketFault{kind, at, 0x0E}; });
    }
    // Members are initialised when the fixture object is made, so the image exists before SetUp
    // adds it to the update file, although it is declared below.
    const Bytes image = randomBytes(5000, 4);
};

TEST_F(Snk880, UploadLostWithItsConnectionIsRepeatedAfterAReconnect) {
    fault(sim::PacketFault::Kind::Close, 2);
    ASSERT_EQ(0, FwUpdateThread::updateExtWLAN_SNK880(rig->worker.get()));

    const sim::FirmwareDestination d = rig->destination(6);
    // One activation belongs to the upload that lost its connection and one to its repetition. The
    // internal update further down is counted once, because only the completed upload leads to it.
    EXPECT_EQ(2u, d.activations);
    // Reader revision 1 and assembly 0 of the reader information go with it.
    EXPECT_EQ((Bytes{0x01, 0x00, 0x00, 0x03, 0x01, 0x00}), d.lastActivation);
    EXPECT_TRUE(d.complete);
    EXPECT_TRUE(d.flashed() == image);
    EXPECT_EQ(1u, d.internalUpdates);
    const std::vector<std::string> m = described(rig->messages());
    EXPECT_TRUE(contains(m, "4 Update will be repeated for 1. time"));
    EXPECT_FALSE(contains(m, "1/24"));
    ASSERT_GE(m.size(), 3u);
    EXPECT_EQ((std::vector<std::string>{"1/16", "1/26"}), std::vector<std::string>(m.end() - 2, m.end()));
    EXPECT_TRUE(rig->module.isConnected());
}

// Sub-command 0x03 carries the packets, so every attempt fails at its first one. The first attempt
// and three repetitions make four activations. The result is kUploadError and not the refusal
// 0x0E.
TEST_F(Snk880, FourFailedUploadsCancelTheUpdate) {
    rig->sim.updateState([](sim::ReaderState& s) { s.firmware.reader.destinations[6].status[0x03] = 0x0E; });
    EXPECT_EQ(kUploadError, FwUpdateThread::updateExtWLAN_SNK880(rig->worker.get()));
    EXPECT_EQ(4u, rig->destination(6).activations);
    EXPECT_EQ(0u, rig->destination(6).internalUpdates);
    std::vector<std::string> repeats;
    for (const std::string& m : described(rig->messages()))
        if (m.rfind("4 Update will be repeated", 0) == 0 || m == "1/24") repeats.push_back(m);
    EXPECT_EQ((std::vector<std::string>{"4 Update will be repeated for 1. time", "4 Update will be repeated for 2. time",
                                        "4 Update will be repeated for 3. time", "1/24"}),
              repeats);
}

TEST_F(Snk880, ReaderThatDoesNotComeBackBetweenAttemptsCancelsTheUpdate) {
    fault(sim::PacketFault::Kind::Silence, 1);
    // The reader goes away while the first packet waits for its answer.
    testsupport::JoiningThread away([this] {
        // The third command after SetUp is the first packet, which gets no answer. The reboot has
        // to come from a second thread because the procedure keeps the test's own thread busy
        // until it returns. kLongDown keeps the reader away, so the reconnect cannot succeed.
        if (rig->sim.waitCommands(sentBefore + 3, 20000)) rig->sim.reboot(kLongDown);
    });
    EXPECT_EQ(kUploadError, FwUpdateThread::updateExtWLAN_SNK880(rig->worker.get()));
    // The second thread uses the rig as well, so it has to be finished before the results are
    // compared.
    away.join();
    const std::vector<std::string> m = described(rig->messages());
    ASSERT_GE(m.size(), 3u);
    EXPECT_EQ((std::vector<std::string>{"4 Update will be repeated for 1. time", "1/16", "1/24"}),
              std::vector<std::string>(m.end() - 3, m.end()));
    // The announced repetition never reaches the reader: with no connection the update is
    // cancelled before a second activation.
    EXPECT_EQ(1u, rig->sim.state().firmware.reader.destinations[6].activations);
}

// ---------------------------------------------------------------- peripherals

// Two LED controllers around a people counter, and a people counter of
// device type 4, which no procedure serves.
const std::vector<sim::PeripheralEntry> kBus = {{3, 7}, {1, 9}, {3, 5}, {4, 11}};

struct PeripheralCase {
    const char* name;
    Procedure procedure;
    uint16_t readerType;
    uint32_t controllerType;
    // Middle byte of the head that wraps a command for a peripheral. It has the same value as the
    // outer destination where there is one: 0x0E is 14 and 0x0D is 13.
    uint8_t byte2;
    int outer;  // outer destination, -1 none
    // The order is that of the peripheral list, not of the addresses: the LED controllers stand
    // there at 7 and then 5, so 7 comes first.
    std::vector<uint8_t> updated;  // bus addresses in update order
    const char* text;
};

TEST_F(Procedures, PeripheralsOfTheProceduresTypeAreUpdatedInListOrder) {
    const PeripheralCase cases[] = {
        {"ledc 43", &FwUpdateThread::updateLEDC_BV6100_B, 43, 9, 0x0E, 14, {7, 5},
         "4 Upload to LED controller at bus address "},
        {"pcc 44", &FwUpdateThread::updatePCC_BV6100_B, 44, 6, 0x0D, 13, {9},
         "4 Upload to people counter controller at bus address "},
        {"ledc 303", &FwUpdateThread::updateLEDC_BV8800_A, 303, 9, 0x0E, -1, {7, 5},
         "4 Upload to LED controller at bus address "},
        {"pcc 303", &FwUpdateThread::updatePCC_BV8800_A, 303, 6, 0x0D, -1, {9},
         "4 Upload to people counter controller at bus address "},
    };
    const Bytes image = randomBytes(2500, 5);
    for (const PeripheralCase& c : cases) {
        SCOPED_TRACE(c.name);
        rig = std::make_unique<fwtest::FwEngineRig>();
        readerOfType(c.readerType, [](sim::ReaderState& s) { sim::setPeripheralList(s, kBus); });
        rig->addEntry(c.controllerType, "3.1.0", image);

        ASSERT_EQ(0, c.procedure(rig->worker.get()));

        const sim::FirmwareState fw = rig->sim.state().firmware;
        for (const auto& [address, device] : fw.peripherals) {
            SCOPED_TRACE("bus address " + std::to_string(address));
            const bool served = std::find(c.updated.begin(), c.updated.end(), address) != c.updated.end();
            EXPECT_EQ(served ? 1u : 0u, device.flashLoaderStarts);
            const auto d = device.destinations.find(3);
            // A peripheral that is not served must not even have a destination 3. The assertion
            // also protects the lines below, which use the iterator without asking again.
            ASSERT_EQ(served, d != device.destinations.end());
            if (!served) continue;
            EXPECT_TRUE(d->second.flashed() == image);
            EXPECT_TRUE(d->second.complete);
            EXPECT_EQ(1u, d->second.resets);
        }
        for (const auto& head : fw.piggybackHeads) EXPECT_EQ((std::array<uint8_t, 3>{0x00, c.byte2, 0x02}), head);
        // The flash loader is started in the served peripherals, but never in the reader itself.
        EXPECT_EQ(0u, fw.reader.flashLoaderStarts);

        const std::vector<Bytes> sent = sentSince();
        ASSERT_FALSE(sent.empty());
        if (c.outer >= 0) {
            const uint8_t outer = static_cast<uint8_t>(c.outer);
            // Activation of the outer destination is the very first command and its reset the very
            // last, so one pair encloses the updates of all its peripherals instead of being
            // repeated for each.
            EXPECT_EQ((Bytes{0x0F, outer, 0x01, 0x00, 0x00, 0x00}), sent.front());
            EXPECT_EQ((Bytes{0x0F, outer, 0x04, 0x00, 0x00, 0x00}), sent.back());
            EXPECT_EQ(1u, fw.reader.destinations.at(outer).activations);
            EXPECT_EQ(1u, fw.reader.destinations.at(outer).resets);
        } else {
            EXPECT_TRUE(fw.reader.destinations.empty());
        }
        // Commands that start with 0x9F are wrapped ones for a peripheral. What remains after
        // skipping them and the probe must be addressed to a destination. For reader type 303,
        // which has no outer destination, nothing should remain.
        for (const Bytes& p : sent) {
            // The probe that checks the line is the line's own, not a peripheral's.
            if (p[0] == 0x9F || p == Bytes{0x52, 0x00}) continue;
            EXPECT_EQ(0x0F, p[0]) << "only the outer destination goes unwrapped";
        }

        std::vector<std::string> uploads;
        const std::vector<std::string> m = described(rig->messages());
        for (const std::string& line : m)
            if (line.rfind("4 Upload to", 0) == 0) uploads.push_back(line);
        // The whole list is compared, so a missing, additional or reordered upload fails the test.
        std::vector<std::string> expected;
        for (uint8_t a : c.updated) expected.push_back(c.text + std::to_string(a));
        EXPECT_EQ(expected, uploads);
        EXPECT_EQ("1/26", m.back());
    }
}

// The list is present but holds no LED controller. The outer destination is still activated and
// reset, the procedure returns 0, and there is neither an upload message nor a progress message.
TEST_F(Procedures, GroupWithoutItsPeripheralsIsActivatedAndResetOnly) {
    readerOfType(43, [](sim::ReaderState& s) { sim::setPeripheralList(s, {{1, 9}}); });
    rig->addEntry(9, "3.1.0", Bytes(100, 1));
    ASSERT_EQ(0, FwUpdateThread::updateLEDC_BV6100_B(rig->worker.get()));
    EXPECT_EQ((std::vector<Bytes>{{0x0F, 0x0E, 0x01, 0x00, 0x00, 0x00}, {0x0F, 0x0E, 0x04, 0x00, 0x00, 0x00}}),
              sentSince());
    EXPECT_EQ((std::vector<std::string>{"4 Firmware Update of LED controller to V03.01.00", "1/21", "1/25", "1/26"}),
              described(rig->messages()));
}

TEST_F(Procedures, ReaderType303WithoutItsPeripheralsUpdatesNothing) {
    struct Case {
        Procedure procedure;
        uint32_t controllerType;
        std::vector<sim::PeripheralEntry> bus;
        const char* text;
    };
    // The second list contains a people counter of device type 4, which must not count as
    // available: the procedure looks for type 1.
    const Case cases[] = {
        {&FwUpdateThread::updateLEDC_BV8800_A, 9, {{1, 9}}, "4 No LED controller available"},
        {&FwUpdateThread::updatePCC_BV8800_A, 6, {{3, 7}, {4, 11}}, "4 No people counter controller available"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        rig = std::make_unique<fwtest::FwEngineRig>();
        readerOfType(303, [&](sim::ReaderState& s) { sim::setPeripheralList(s, c.bus); });
        rig->addEntry(c.controllerType, "3.1.0", Bytes(100, 1));
        EXPECT_EQ(0, c.procedure(rig->worker.get()));
        const std::vector<std::string> m = described(rig->messages());
        ASSERT_EQ(2u, m.size());
        EXPECT_EQ(c.text, m[1]);
        EXPECT_TRUE(sentSince().empty());
    }
}

// No peripheral list is set here, so the reader information contains none. That is an error,
// unlike a list without a matching device, and it is found before the update is even announced.
TEST_F(Procedures, ReaderWithoutPeripheralListIsRefused) {
    readerOfType(43);
    rig->addEntry(9, "3.1.0", Bytes(100, 1));
    EXPECT_EQ(kNoPeripheralInfo, FwUpdateThread::updateLEDC_BV6100_B(rig->worker.get()));
    EXPECT_TRUE(rig->messages().empty());
    EXPECT_TRUE(sentSince().empty());
}

struct PeripheralFailure {
    const char* name;
    Procedure procedure;
    uint16_t readerType;
    uint32_t controllerType;
    uint8_t subCommand;  // of 0x0F, refused by the first LED controller
    // A refused packet ends in kUploadError after the permitted repetitions, whereas a refused
    // activation or reset returns the reader's own status, 0x11.
    int result;
    // The procedures repeat a failed upload differently, so the count is given per case: four
    // activations for LED controllers of reader type 43, five for its people counter, one for
    // reader type 303. A refused activation is not counted.
    unsigned activations;  // of the first LED controller
};

TEST_F(Procedures, ErrorInsideAPeripheralEndsWithPiggybackModeOff) {
    const PeripheralFailure cases[] = {
        {"ledc 43 upload", &FwUpdateThread::updateLEDC_BV6100_B, 43, 9, 0x03, kUploadError, 4},
        {"pcc 43 upload", &FwUpdateThread::updatePCC_BV6100_B, 43, 6, 0x03, kUploadError, 5},
        {"ledc 303 upload", &FwUpdateThread::updateLEDC_BV8800_A, 303, 9, 0x03, kUploadError, 1},
        {"ledc 303 activation", &FwUpdateThread::updateLEDC_BV8800_A, 303, 9, 0x01, 0x11, 0},
        {"ledc 43 reset", &FwUpdateThread::updateLEDC_BV6100_B, 43, 9, 0x04, 0x11, 1},
    };
    for (const PeripheralFailure& c : cases) {
        SCOPED_TRACE(c.name);
        rig = std::make_unique<fwtest::FwEngineRig>();
        readerOfType(c.readerType, [&](sim::ReaderState& s) {
            sim::setPeripheralList(s, kBus);
            // First device in list order that the procedure serves: the LED controller at address
            // 7 or the people counter at address 9.
            const uint8_t first = c.controllerType == 9 ? 7 : 9;
            // Packets are refused with 0x0E and the other sub-commands with 0x11. Indexing creates
            // the entry for destination 3 beforehand, so the lookup with at(3) after the run
            // succeeds even where the activation was refused.
            s.firmware.peripherals[first].destinations[3].status[c.subCommand] = c.subCommand == 0x03 ? 0x0E : 0x11;
        });
        rig->addEntry(c.controllerType, "3.1.0", Bytes(100, 1));

        EXPECT_EQ(c.result, c.procedure(rig->worker.get()));

        const sim::FirmwareState fw = rig->sim.state().firmware;
        const uint8_t first = c.controllerType == 9 ? 7 : 9;
        EXPECT_EQ(c.activations, fw.peripherals.at(first).destinations.at(3).activations);
        EXPECT_EQ(0u, fw.peripherals.at(5).flashLoaderStarts);  // the next one is not touched
        const std::vector<std::string> m = described(rig->messages());
        // Event 24 belongs to an upload given up after its attempts; a refused activation or reset
        // ends without it.
        EXPECT_EQ(c.result == kUploadError, contains(m, "1/24"));
        EXPECT_FALSE(contains(m, "1/26"));
        // The next command goes to the reader itself.
        ASSERT_EQ(0, rig->worker->payload->startFlashLoader_55());
        // Had the procedure left piggyback mode on, this command would have gone out wrapped for
        // the peripheral. A bare 0x55 as the last command shows that the mode is switched off on
        // the error path too.
        EXPECT_EQ(Bytes{0x55}, rig->sent().back());
    }
}

}  // namespace
