// The worker's image upload and internal-update waits against the simulated
// reader over TCP: what reaches the simulated flash, the packets on the wire,
// the progress messages (also on the delivery thread while the upload runs),
// the faults of single packets and the polls of a busy destination.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "FwUpdateClock.h"
#include "FwUpdateControllerImage.h"
#include "FwUpdateMessenger.h"
#include "fwEngineRig.h"

namespace {

using fwtest::Bytes;
using KELM::FwUpdateMessage;
using KELM::Internal::FwUpdateClock;
using KELM::Internal::FwUpdateControllerImage;
namespace FwMsgId = KELM::Internal::FwMsgId;
namespace FwMsgType = KELM::Internal::FwMsgType;

constexpr uint8_t kDest = 3;
constexpr size_t kMiB = 1024 * 1024;
constexpr int kCommandParameter = -408;
constexpr int kNullPointer = -404;

Bytes randomBytes(size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    Bytes out(size);
    for (unsigned char& b : out) b = static_cast<unsigned char>(gen());
    return out;
}

// An image owning a copy of bytes.
FwUpdateControllerImage imageOf(const Bytes& bytes) {
    unsigned char* data = bytes.empty() ? nullptr : new unsigned char[bytes.size()];
    if (!bytes.empty()) std::copy(bytes.begin(), bytes.end(), data);
    return FwUpdateControllerImage(data, bytes.size(), -1);
}

// The packet writes (0x0F d 0x03) among the commands the reader received.
std::vector<Bytes> packetWrites(const std::vector<Bytes>& sent) {
    std::vector<Bytes> out;
    for (const Bytes& p : sent)
        if (p.size() >= 6 && p[0] == 0x0F && p[2] == 0x03) out.push_back(p);
    return out;
}

unsigned packetNumber(const Bytes& write) { return static_cast<unsigned>(write[4] << 8 | write[5]); }

std::vector<FwUpdateMessage> ofType(const std::vector<FwUpdateMessage>& all, int32_t type) {
    std::vector<FwUpdateMessage> out;
    for (const FwUpdateMessage& m : all)
        if (m.type == type) out.push_back(m);
    return out;
}

// Connected to the simulated reader, whose destination 3 takes packets of
// any size the command allows.
class Upload : public ::testing::Test {
protected:
    void SetUp() override { connect(3000); }
    void TearDown() override { FwUpdateClock::setScale(1.0); }

    void connect(int receiveTimeoutMs) {
        rig.sim.updateState([](sim::ReaderState& s) { s.firmware.reader.destinations[kDest].packetSize = 0xFFFF; });
        ASSERT_TRUE(rig.connectTcp(receiveTimeoutMs));
    }
    void fault(sim::PacketFault::Kind kind, unsigned at, uint8_t status = 0x0E) {
        rig.sim.updateState([=](sim::ReaderState& s) { s.firmware.packetFault = sim::PacketFault{kind, at, status}; });
    }

    fwtest::FwEngineRig rig;
};

// ---- the image on the wire and in the flash ------------------------------------------

struct UploadCase {
    unsigned long packetSize;
    bool numbered;
    size_t expectedPacket;  // data bytes of every packet but the last
    size_t expectedCount;
};

TEST_F(Upload, ImageReachesTheFlashByteForByte) {
    const Bytes bytes = randomBytes(kMiB, 7);
    const UploadCase cases[] = {
        {1024, true, 1024, 1024},
        {4000, true, 4000, 263},   // last packet 576 bytes
        {16384, true, 16384, 64},  // an exact multiple: no empty packet behind
        {65535, true, 32754, 33},  // capped at the command's largest packet
        {4000, false, 4000, 263},  // unnumbered: 0 in every packet
    };
    for (const UploadCase& c : cases) {
        SCOPED_TRACE("packet size " + std::to_string(c.packetSize) + (c.numbered ? " numbered" : " unnumbered"));
        // Each image starts afresh in the simulated flash, as after the
        // procedures' delete.
        ASSERT_EQ(0, rig.worker->payload->deleteFlash_0F(kDest));
        const size_t before = rig.sent().size();
        FwUpdateControllerImage image = imageOf(bytes);
        ASSERT_EQ(0, rig.worker->uploadImage(kDest, &image, c.packetSize, c.numbered, 0));

        const sim::FirmwareDestination d = rig.destination(kDest);
        EXPECT_TRUE(d.complete);
        EXPECT_FALSE(d.broken);
        EXPECT_TRUE(d.flashed() == bytes);
        const std::vector<Bytes> all = rig.sent();
        const std::vector<Bytes> writes = packetWrites(std::vector<Bytes>(all.begin() + before, all.end()));
        ASSERT_EQ(c.expectedCount, writes.size());
        for (size_t k = 0; k < writes.size(); ++k) {
            const bool last = k + 1 == writes.size();
            EXPECT_EQ(kDest, writes[k][1]);
            EXPECT_EQ(last ? 0x00 : 0x80, writes[k][3]) << "packet " << k + 1;
            EXPECT_EQ(c.numbered ? k + 1 : 0u, packetNumber(writes[k])) << "packet " << k + 1;
            if (!last) {
                EXPECT_EQ(c.expectedPacket, writes[k].size() - 6) << "packet " << k + 1;
            }
        }
        EXPECT_EQ(bytes.size() - (c.expectedCount - 1) * c.expectedPacket, writes.back().size() - 6);

        const std::vector<FwUpdateMessage> messages = rig.messages();
        ASSERT_EQ(c.expectedCount + 1, messages.size());
        for (size_t k = 0; k < messages.size(); ++k) {
            EXPECT_EQ(FwMsgType::Packets, messages[k].type);
            EXPECT_EQ(0, messages[k].id);
            EXPECT_EQ(static_cast<int32_t>(k), messages[k].current);
            EXPECT_EQ(static_cast<int32_t>(c.expectedCount), messages[k].total);
        }
    }
}

TEST_F(Upload, EmptyImagePostsTotalZeroAndWritesNothing) {
    FwUpdateControllerImage image;
    EXPECT_EQ(0, rig.worker->uploadImage(kDest, &image, 1024, true, 0));
    const std::vector<FwUpdateMessage> messages = rig.messages();
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ(FwMsgType::Packets, messages[0].type);
    EXPECT_EQ(0, messages[0].current);
    EXPECT_EQ(0, messages[0].total);
    EXPECT_TRUE(rig.sent().empty());
}

// Refused before the start message and before any packet.
TEST_F(Upload, UnusableArgumentsAreRefusedBeforeAnythingIsSent) {
    const Bytes small = randomBytes(100, 1);
    const Bytes tooManyNumbers = randomBytes(0x10000, 2);  // 65536 packets of 1 byte
    FwUpdateControllerImage image = imageOf(small);
    FwUpdateControllerImage big = imageOf(tooManyNumbers);
    FwUpdateControllerImage noData(nullptr, 10, -1);
    EXPECT_EQ(kCommandParameter, rig.worker->uploadImage(kDest, &image, 0, true, 0));
    EXPECT_EQ(kCommandParameter, rig.worker->uploadImage(kDest, &big, 1, true, 0));
    EXPECT_EQ(kNullPointer, rig.worker->uploadImage(kDest, nullptr, 1024, true, 0));
    EXPECT_EQ(kNullPointer, rig.worker->uploadImage(kDest, &noData, 1024, true, 0));
    EXPECT_TRUE(rig.messages().empty());
    EXPECT_TRUE(rig.sent().empty());
}

TEST_F(Upload, PiggybackModeCapsPacketsAtTheWrappedLimit) {
    rig.sim.updateState(
        [](sim::ReaderState& s) { s.firmware.peripherals[0x05].destinations[kDest].packetSize = 0xFFFF; });
    rig.worker->payload->setPiggypackOn(0x00, 0x0E, 0x02, 0x05);
    const Bytes bytes = randomBytes(70000, 3);
    FwUpdateControllerImage image = imageOf(bytes);
    ASSERT_EQ(0, rig.worker->uploadImage(kDest, &image, 65535, true, 0));
    rig.worker->payload->setPiggypackOff();

    const sim::FirmwareDestination d = rig.sim.state().firmware.peripherals[0x05].destinations[kDest];
    EXPECT_TRUE(d.complete);
    EXPECT_TRUE(d.flashed() == bytes);
    ASSERT_EQ(3u, d.packets.size());
    EXPECT_EQ(32744u, d.packets[0].size());
    EXPECT_EQ(70000u - 2 * 32744u, d.packets[2].size());
}

TEST_F(Upload, ProgressIsLoggedPerPacket) {
    rig.catchLog();
    const Bytes bytes = randomBytes(2500, 4);
    FwUpdateControllerImage image = imageOf(bytes);
    ASSERT_EQ(0, rig.worker->uploadImage(kDest, &image, 1000, true, 0));
    const std::vector<std::string> lines = rig.logLines();
    const std::vector<std::string> expected = {"Start image upload: 3 packets", "Packet 1 of 3 done",
                                               "Packet 2 of 3 done", "Packet 3 of 3 done"};
    ASSERT_EQ(expected.size(), lines.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(fwtest::endsWith(lines[i], expected[i])) << lines[i];
}

// ---- delivery while the upload runs --------------------------------------------------

// Records the packet messages it is handed and lets a waiter know.
class PacketListener : public KELM::IFwUpdateListener {
public:
    void onNewFwUpdMessage(const FwUpdateMessage& message) override {
        if (message.type != FwMsgType::Packets) return;
        std::lock_guard<std::mutex> lock(mutex);
        currents.push_back(message.current);
        changed.notify_all();
    }
    // Waits until the message of packet `current` has arrived.
    bool waitFor(int32_t current, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, timeout, [&] {
            for (int32_t c : currents)
                if (c == current) return true;
            return false;
        });
    }
    std::vector<int32_t> received() {
        std::lock_guard<std::mutex> lock(mutex);
        return currents;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int32_t> currents;
};

// The reader holds back the answer to the last packet until the listener has
// had the message of packet 1: the message is delivered while the upload
// still runs, not only once it has returned.
TEST_F(Upload, ProgressReachesTheListenerWhileTheUploadRuns) {
    sim::CommandTable firmware;
    sim::addFirmwareCommands(firmware);
    const sim::FamilyHandler fileUpload = *firmware.find(0x0F);
    PacketListener listener;
    std::atomic<bool> seenBeforeLastAnswer{false};  // written on the reader's connection thread
    rig.sim.onCommand(0x0F, [&](const sim::Request& r) {
        const Bytes& p = r.payload;
        if (p.size() >= 6 && p[2] == 0x03 && p[3] == 0x00)
            seenBeforeLastAnswer = listener.waitFor(1, std::chrono::milliseconds(2000));
        std::optional<sim::Bytes> answer;
        rig.sim.updateState([&](sim::ReaderState& s) { answer = fileUpload(s, r); });
        return answer;
    });
    ASSERT_EQ(0, rig.worker->startMessenger(&listener));
    const Bytes bytes = randomBytes(4000, 5);
    FwUpdateControllerImage image = imageOf(bytes);
    EXPECT_EQ(0, rig.worker->uploadImage(kDest, &image, 1000, true, 0));
    EXPECT_TRUE(listener.waitFor(4, std::chrono::seconds(10)));
    rig.worker->stopMessenger();
    rig.sim.onCommand(0x0F, nullptr);

    EXPECT_TRUE(seenBeforeLastAnswer);
    EXPECT_EQ(std::vector<int32_t>({0, 1, 2, 3, 4}), listener.received());
    EXPECT_TRUE(rig.destination(kDest).flashed() == bytes);
}

// ---- faults of single packets --------------------------------------------------------

TEST_F(Upload, LostAnswerIsResentAndTheImageStaysWhole) {
    rig.module.setReceiveTimeout(300);
    fault(sim::PacketFault::Kind::LoseAnswer, 2);
    const Bytes bytes = randomBytes(5000, 6);
    FwUpdateControllerImage image = imageOf(bytes);
    EXPECT_EQ(0, rig.worker->uploadImage(kDest, &image, 1000, true, 2));

    const sim::FirmwareDestination d = rig.destination(kDest);
    EXPECT_TRUE(d.complete);
    EXPECT_FALSE(d.broken);
    EXPECT_TRUE(d.flashed() == bytes);
    std::vector<unsigned> numbers;
    for (const Bytes& w : packetWrites(rig.sent())) numbers.push_back(packetNumber(w));
    EXPECT_EQ(std::vector<unsigned>({1, 2, 2, 3, 4, 5}), numbers);
    EXPECT_EQ(6u, ofType(rig.messages(), FwMsgType::Packets).size());
}

// A packet's answer names no packet: the last packet's answer sent twice
// shows only in the checked probe that ends the upload, which then fails
// instead of returning 0; an upload without the repeat returns 0.
TEST_F(Upload, RepeatedLastAnswerFailsTheUpload) {
    rig.module.setReceiveTimeout(300);
    const Bytes bytes = randomBytes(5000, 7);
    FwUpdateControllerImage image = imageOf(bytes);
    fault(sim::PacketFault::Kind::AnswerTwice, 5);
    EXPECT_EQ(-5041, rig.worker->uploadImage(kDest, &image, 1000, true, 0));
    fault(sim::PacketFault::Kind::None, 0);
    EXPECT_EQ(0, rig.worker->uploadImage(kDest, &image, 1000, true, 0));
    EXPECT_TRUE(rig.destination(kDest).flashed() == bytes);
}

struct FaultCase {
    const char* name;
    sim::PacketFault::Kind kind;
    int retries;
    int expected;  // 1 for any negative code
};

// A packet that fails ends the upload with its error, never 0, and the
// packets behind it are not sent.
TEST_F(Upload, FailedPacketEndsTheUpload) {
    constexpr int kTimeoutMs = 300;
    constexpr unsigned kAt = 3;
    const FaultCase cases[] = {
        {"silence", sim::PacketFault::Kind::Silence, 0, 1},
        {"close", sim::PacketFault::Kind::Close, 0, 1},
        {"status, not retried", sim::PacketFault::Kind::Status, 2, 0x0E},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        fwtest::FwEngineRig local;
        local.sim.updateState([&](sim::ReaderState& s) {
            s.firmware.reader.destinations[kDest].packetSize = 0xFFFF;
            s.firmware.packetFault = sim::PacketFault{c.kind, kAt, 0x0E};
        });
        ASSERT_TRUE(local.connectTcp(kTimeoutMs));
        const Bytes bytes = randomBytes(6000, 8);
        FwUpdateControllerImage image = imageOf(bytes);

        const auto t0 = std::chrono::steady_clock::now();
        const int r = local.worker->uploadImage(kDest, &image, 1000, true, c.retries);
        const auto elapsed = std::chrono::steady_clock::now() - t0;

        if (c.expected == 1)
            EXPECT_LT(r, 0);
        else
            EXPECT_EQ(c.expected, r);
        EXPECT_LT(elapsed, std::chrono::milliseconds(10 * kTimeoutMs));
        unsigned highest = 0;
        for (const Bytes& w : packetWrites(local.sent())) highest = std::max(highest, packetNumber(w));
        EXPECT_EQ(kAt, highest);
        const std::vector<FwUpdateMessage> progress = ofType(local.messages(), FwMsgType::Packets);
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(static_cast<int32_t>(kAt - 1), progress.back().current);
        EXPECT_EQ(6, progress.back().total);
    }
}

// ---- internal-update waits -----------------------------------------------------------

// One of the two waits: the poll that answers busy and how it is made busy.
struct WaitVariant {
    const char* name;
    int busy;               // the busy answer
    const char* firstText;  // the first message
    uint8_t subCommand;     // the poll
    int (KELM::Internal::FwUpdateThread::*wait)(unsigned int, int);
    void (*setBusy)(sim::FirmwareDestination&, unsigned polls);
};

const WaitVariant kWaits[] = {
    {"reset polls", 0xFF, "Reset target...", 0x04, &KELM::Internal::FwUpdateThread::waitOnInternalUpdate,
     [](sim::FirmwareDestination& d, unsigned n) { d.resetBusyPolls = n; }},
    {"read polls", 0x0F, "Update Flash", 0x05, &KELM::Internal::FwUpdateThread::waitOnInternalUpdate_BVT9900,
     [](sim::FirmwareDestination& d, unsigned n) { d.readBusyPolls = n; }},
};

class InternalUpdate : public Upload {
protected:
    void makeBusy(const WaitVariant& v, unsigned polls) {
        rig.sim.updateState([&](sim::ReaderState& s) { v.setBusy(s.firmware.reader.destinations[kDest], polls); });
    }
    size_t polls(const WaitVariant& v) {
        size_t n = 0;
        for (const Bytes& p : rig.sent()) n += p.size() == 6 && p[0] == 0x0F && p[2] == v.subCommand;
        return n;
    }
    static size_t busyMessages(const std::vector<FwUpdateMessage>& messages) {
        size_t n = 0;
        for (const FwUpdateMessage& m : messages)
            n += m.type == FwMsgType::Event && m.id == FwMsgId::BusyWaiting && m.text == "Busy: Waiting...";
        return n;
    }
};

TEST_F(InternalUpdate, BusyTwiceThenDone) {
    FwUpdateClock::setScale(0.01);
    for (const WaitVariant& v : kWaits) {
        SCOPED_TRACE(v.name);
        const size_t pollsBefore = polls(v);
        makeBusy(v, 2);
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(0, (rig.worker.get()->*v.wait)(kDest, 1000));
        const auto elapsed = std::chrono::steady_clock::now() - t0;

        const std::vector<FwUpdateMessage> messages = rig.messages();
        ASSERT_EQ(3u, messages.size());
        EXPECT_EQ(v.firstText, messages[0].text);
        EXPECT_EQ(2u, busyMessages(messages));
        EXPECT_EQ(3u, polls(v) - pollsBefore);
        // Two pauses of 1000 engine ms, 10 ms each at this scale.
        EXPECT_GE(elapsed, std::chrono::milliseconds(20));
    }
}

TEST_F(InternalUpdate, OtherAnswerEndsTheWaitAtOnce) {
    FwUpdateClock::setScale(0.01);
    for (const WaitVariant& v : kWaits) {
        SCOPED_TRACE(v.name);
        rig.sim.updateState(
            [&](sim::ReaderState& s) { s.firmware.reader.destinations[kDest].status[v.subCommand] = 0x10; });
        EXPECT_EQ(0x10, (rig.worker.get()->*v.wait)(kDest, 1000));
        EXPECT_EQ(0u, busyMessages(rig.messages()));
        rig.sim.updateState([&](sim::ReaderState& s) { s.firmware.reader.destinations[kDest].status.clear(); });
    }
}

// Polls every 60 engine seconds give up after 600 of them with the busy
// answer: at most ten busy messages, and not before the time is up.
TEST_F(InternalUpdate, BusyForEverGivesUpAfterTenMinutes) {
    constexpr double kScale = 0.001;
    FwUpdateClock::setScale(kScale);
    for (const WaitVariant& v : kWaits) {
        SCOPED_TRACE(v.name);
        makeBusy(v, ~0u);
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(v.busy, (rig.worker.get()->*v.wait)(kDest, 60000));
        const auto elapsed = std::chrono::steady_clock::now() - t0;
        const size_t busy = busyMessages(rig.messages());
        EXPECT_GE(busy, 1u);
        EXPECT_LE(busy, 10u);
        EXPECT_GE(elapsed, std::chrono::milliseconds(600));
        makeBusy(v, 0);
    }
}

TEST_F(Upload, RepeatNotice) {
    rig.worker->postUploadWillBeRepeated(2);
    const std::vector<FwUpdateMessage> messages = rig.messages();
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ(FwMsgType::Text, messages[0].type);
    EXPECT_EQ(0, messages[0].id);
    EXPECT_EQ("Update will be repeated for 2. time", messages[0].text);
}

}  // namespace
