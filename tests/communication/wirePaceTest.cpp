// The wire at an application's pace: a simulated reader that takes 1 to 2 ms
// per command, commands sent back to back, in both channel models. The
// reader numbers its answers (every request carries its number, the answer
// echoes it), so that an answer taken for the wrong command shows at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "joiningThread.h"
#include "loopbackPort.h"
#include "readerRig.h"
#include "oneWayEvent.h"
#include "pairTransport.h"
#include "quirnFramePool.h"
#include "quirnLineStep.h"
#include "quirnReader.h"
#include "quirnStack.h"
#include "quirnTransports.h"
#include "simReader.h"
#include "testFrames.h"

using testframes::Bytes;

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kCommand = 0x6C;

using Event = testsupport::OneWayEvent;

// A reader's turnaround: 1 to 2 ms per command.
void turnaround(uint8_t n) { std::this_thread::sleep_for(std::chrono::microseconds(1000 + (n % 5) * 250)); }

// A connection over a socket pair whose plug-in holds a response it has
// just read, before it hands it up, while the gate is armed: until the
// simulated reader has received a given number of commands, or for 300 ms.
// Only threads other than the one that armed it are held (the one-port
// receiver thread, not the test's commands), so that a frame read but not
// yet sorted meets the next command. Without bounded waits
// (kBoundsWaits false, as the device libraries' plug-ins) the one-port
// receiver thread reads every frame; with them a command reads itself.
template <bool kBoundsWaits>
class GatedPlugin : public PairPlugin {
public:
    // Armed while above 0; the thread that arms it is never held.
    static void arm(size_t untilCommands) {
        std::lock_guard<std::mutex> lock(gateMutex());
        spared() = std::this_thread::get_id();
        until() = untilCommands;
        held() = 0;
    }
    // Until a frame has been held since arm().
    static bool waitHeld(int ms = 5000) {
        std::unique_lock<std::mutex> lock(gateMutex());
        return heldChanged().wait_for(lock, std::chrono::milliseconds(ms), [] { return held() > 0; });
    }

    explicit GatedPlugin(QuirnStack* stack) : PairPlugin(stack) {}
    int32_t pliReceive(int32_t port, unsigned char* buffer, uint32_t size) override {
        return hold(PairPlugin::pliReceive(port, buffer, size), buffer);
    }
    int32_t pliReceivePending(int32_t port, unsigned char* buffer, uint32_t size) override {
        return hold(PairPlugin::pliReceivePending(port, buffer, size), buffer);
    }
    int32_t pliReceiveWithin(int32_t port, unsigned char* buffer, uint32_t size, int timeoutMs) override {
        if (!kBoundsWaits) return QUIRN_ERR_NOT_IMPLEMENTED;
        return hold(PairPlugin::pliReceiveWithin(port, buffer, size, timeoutMs), buffer);
    }

private:
    static std::mutex& gateMutex() {
        static std::mutex m;
        return m;
    }
    static size_t& until() {
        static size_t n = 0;
        return n;
    }
    static std::thread::id& spared() {
        static std::thread::id id;
        return id;
    }
    static int& held() {
        static int n = 0;
        return n;
    }
    static std::condition_variable& heldChanged() {
        static std::condition_variable c;
        return c;
    }
    static int32_t hold(int32_t r, const unsigned char* frame) {
        // An enhanced frame with the response bit.
        if (r < 7 || frame[0] != 0x03 || (frame[4] & 0x03) != 0x02) return r;
        size_t commands;
        {
            std::lock_guard<std::mutex> lock(gateMutex());
            if (until() == 0 || spared() == std::this_thread::get_id()) return r;
            commands = until();
            ++held();
        }
        heldChanged().notify_all();
        sim::SimReader* peer = PairTransport::peer();
        if (peer != nullptr) peer->waitCommands(commands, 300);
        return r;
    }
};

// kListener: one-port over a connection the reader opens to the host's
// TCP listener.
enum class Link { kTcp, kListener, kGated, kGatedRole };

// The simulated reader and a reader object connected to it.
struct PaceRig {
    sim::SimReader sim;
    std::unique_ptr<QuirnReader> reader;
    // A test's own answer for command number n; nullopt: the plain one.
    std::function<std::optional<Bytes>(uint8_t n, const sim::Request& r)> special;

    Event connected;  // the reader has connected to the listener
    static void onConnected(int32_t, void* ctx, const char*) { static_cast<Event*>(ctx)->set(); }

    explicit PaceRig(bool onePort) : sim(onePort ? sim::Mode::OnePort : sim::Mode::TwoPort) {
        PairTransport::install(&sim);
        static const bool added = [] {
            QuirnTransports::add({"gated", 98, &QuirnTransport::pluginOf<GatedPlugin<false>>, nullptr});
            QuirnTransports::add({"gatedrole", 97, &QuirnTransport::pluginOf<GatedPlugin<true>>, nullptr});
            return true;
        }();
        (void)added;
        disarm();
        sim.onCommand(kCommand, [this](const sim::Request& r) -> std::optional<Bytes> {
            const uint8_t n = r.payload.size() >= 2 ? r.payload[1] : 0;
            if (special) {
                std::optional<Bytes> own = special(n, r);
                if (own) return own->empty() ? std::nullopt : own;
            }
            turnaround(n);
            return sim::SimReader::ok(kCommand, {n});
        });
        reader.reset(new QuirnReader(onePort ? QuirnReader::kOnePortMode : 1));
    }
    ~PaceRig() {
        reader.reset();
        PairTransport::install(nullptr);
        disarm();
        sim.stop();
    }

    static void disarm() {
        GatedPlugin<false>::arm(0);
        GatedPlugin<true>::arm(0);
    }
    int32_t connect(Link link, int32_t timeoutMs) {
        if (link == Link::kListener) {
            const int port = testnet::unusedLoopbackPort();
            reader->setReaderConnectedCallbacks(&connected, &PaceRig::onConnected, nullptr);
            const int32_t r = reader->startListener(("TCP:IpAddress=127.0.0.1:Port=" + std::to_string(port)).c_str());
            if (r != 0) return r;
            if (!sim.connectTcp("127.0.0.1", port) || !connected.wait()) return -1;
            reader->setReceiveTimeout(timeoutMs);  // the connection's own
            return 0;
        }
        const std::string connector = link == Link::kTcp      ? "TCP:IpAddress=127.0.0.1:Port=" + std::to_string(sim.listenTcp())
                                      : link == Link::kGated ? "GATED:Peer=sim"
                                                             : "GATEDROLE:Peer=sim";
        const int32_t r = reader->connectByHost(connector.c_str());
        reader->setReceiveTimeout(timeoutMs);
        if (r == 0 && link == Link::kTcp) {
            EXPECT_TRUE(sim.waitOpenConnections(1, 5000));
        }
        return r;
    }

    // The answer frame for number n, as the reader writes it itself.
    static Bytes frameFor(const sim::Request& r, uint8_t n) {
        return testframes::frame(r.generation, 0x02, sim::SimReader::ok(kCommand, {n}), 0xFF);
    }

    // Sends command number n; the number its answer carries (-1 for none).
    int32_t command(uint8_t n, int& answered) {
        const unsigned char request[] = {kCommand, n};
        unsigned char reply[64];
        uint32_t length = sizeof(reply);
        answered = -1;
        const int32_t r = reader->transceive(request, sizeof(request), reply, &length);
        if (r == 0 && length == 3 && reply[0] == kCommand) answered = reply[2];
        return r;
    }
    // Commands first .. first + count - 1 each get their own answer.
    void expectOwnAnswers(uint8_t first, int count) {
        for (int i = 0; i < count; ++i) {
            const uint8_t n = static_cast<uint8_t>(first + i);
            int answered = -1;
            EXPECT_EQ(0, command(n, answered)) << "command " << int(n);
            EXPECT_EQ(n, answered) << "command " << int(n);
        }
    }
};

class BothModels : public ::testing::TestWithParam<bool> {};

std::string modelName(const ::testing::TestParamInfo<bool>& p) { return p.param ? "OnePort" : "TwoPort"; }

}  // namespace

// The reader answers command 1 about 2.5 s late and then takes 1 to 2 ms
// per command; it answers every command, in order. The commands after the
// timed-out one await the probe (failing unsent meanwhile), and the late
// answer is dropped in front of the probe's: no command gets another's
// answer, and once the probe is answered every command gets its own.
TEST_P(BothModels, SeveralLateAnswersAreDroppedBehindTheProbe) {
    PaceRig rig(GetParam());
    rig.special = [](uint8_t n, const sim::Request&) -> std::optional<Bytes> {
        if (n != 1) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        return sim::SimReader::ok(kCommand, {n});
    };
    ASSERT_EQ(0, rig.connect(Link::kTcp, 300));
    const Clock::time_point start = Clock::now();
    std::vector<int> results;
    uint8_t n = 1;
    // Back to back until the late period is well over, then ten more.
    for (; Clock::now() - start < std::chrono::milliseconds(4000) && n < 40; ++n) {
        int answered = -1;
        const int32_t r = rig.command(n, answered);
        if (r == 0) {
            EXPECT_EQ(n, answered) << "command " << int(n) << " took another command's answer";
        } else {
            EXPECT_EQ(QUIRN_ERR_RECEIVE_TIMEOUT, r) << "command " << int(n);
        }
    }
    EXPECT_GT(n, 3) << "the late period took every command";
    rig.expectOwnAnswers(n, 10);
}

// Two-port, nothing reads the channel between commands. The late answer of
// command 1 comes while command 2 awaits the probe (1.5 s after its request,
// the application having paused 1 s after the time-out), and the reader is
// slow on command 2 as well.
TEST(TwoPortPace, LateAnswerAfterAPauseIsDroppedBehindTheProbe) {
    PaceRig rig(false);
    rig.special = [](uint8_t n, const sim::Request&) -> std::optional<Bytes> {
        if (n == 1) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        else if (n == 2) std::this_thread::sleep_for(std::chrono::milliseconds(450));
        else return std::nullopt;
        return sim::SimReader::ok(kCommand, {n});
    };
    ASSERT_EQ(0, rig.connect(Link::kTcp, 300));
    int answered = -1;
    EXPECT_EQ(QUIRN_ERR_RECEIVE_TIMEOUT, rig.command(1, answered));
    // Nothing to wait for but the time itself: the case is a pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const int32_t r = rig.command(2, answered);
    if (r == 0) {
        EXPECT_EQ(2, answered) << "command 2 took the answer of command 1";
    }
    rig.expectOwnAnswers(3, 10);
}

// The reader repeats its answer 1 ms after it, and the next command goes
// out only once the repeat is on the line: the repeat is dropped, whoever
// read it, and the next command gets its own answer. Every other command is
// repeated, 40 times.
TEST_P(BothModels, RepeatedAnswerOnTheLineBeforeTheNextRequest) {
    PaceRig rig(GetParam());
    std::mutex mutex;
    std::condition_variable changed;
    int repeats = 0;
    rig.special = [&](uint8_t n, const sim::Request& r) -> std::optional<Bytes> {
        if (n % 2 == 0) return std::nullopt;
        turnaround(n);
        rig.sim.sendRaw(PaceRig::frameFor(r, n));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        rig.sim.sendRaw(PaceRig::frameFor(r, n));
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++repeats;
        }
        changed.notify_all();
        return Bytes();  // written already
    };
    ASSERT_EQ(0, rig.connect(Link::kTcp, 1000));
    for (int round = 0; round < 40; ++round) {
        const uint8_t n = static_cast<uint8_t>(2 * round + 1);
        int answered = -1;
        ASSERT_EQ(0, rig.command(n, answered)) << "command " << int(n);
        EXPECT_EQ(n, answered);
        {
            std::unique_lock<std::mutex> lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return repeats > round; }));
        }
        ASSERT_EQ(0, rig.command(static_cast<uint8_t>(n + 1), answered)) << "command " << int(n + 1);
        EXPECT_EQ(n + 1, answered) << "command " << int(n + 1) << " took the repeated answer";
    }
}

// A long response in many parts (as a T=CL answer is read: the command,
// then receives without a request), written back to back in one write or
// part by part: every part arrives, in order.
TEST_P(BothModels, LongResponseInManyPartsArrivesWhole) {
    struct Row {
        const char* name;
        int parts;
        bool oneWrite;
    };
    const Row rows[] = {{"20 parts in one write", 20, true}, {"40 parts one by one", 40, false},
                        {"60 parts in one write", 60, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PaceRig rig(GetParam());
        constexpr uint8_t kChained = 0x6D;
        rig.sim.onCommand(kChained, [&](const sim::Request& r) -> std::optional<Bytes> {
            Bytes all;
            for (int i = 0; i < row.parts; ++i) {
                Bytes part = sim::SimReader::ok(kChained, {static_cast<uint8_t>(i)});
                part.insert(part.end(), 200, static_cast<uint8_t>(i));
                const Bytes frame = testframes::frame(r.generation, 0x02, part, 0xFF);
                if (row.oneWrite) all.insert(all.end(), frame.begin(), frame.end());
                else rig.sim.sendRaw(frame);
            }
            if (row.oneWrite) rig.sim.sendRaw(all);
            return std::nullopt;
        });
        ASSERT_EQ(0, rig.connect(Link::kTcp, 2000));
        // The parts of the answer come in while the application is busy.
        const unsigned char request[] = {kChained};
        unsigned char reply[512];
        uint32_t length = sizeof(reply);
        ASSERT_EQ(0, rig.reader->transceive(request, 1, reply, &length));
        ASSERT_TRUE(rig.sim.waitCommands(1, 5000));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (int i = 0; i < row.parts; ++i) {
            if (i > 0) {
                length = sizeof(reply);
                ASSERT_EQ(0, rig.reader->transceive(nullptr, 0, reply, &length)) << "part " << i;
            }
            ASSERT_EQ(203u, length) << "part " << i;
            EXPECT_EQ(i, reply[2]) << "part " << i;
            EXPECT_EQ(i, reply[202]) << "part " << i;
        }
        rig.expectOwnAnswers(1, 3);
    }
}

INSTANTIATE_TEST_SUITE_P(BothChannelModels, BothModels, ::testing::Values(false, true), modelName);

namespace {

// The application's reader-request callback, held on its first request
// until released; counts the requests and checks their order.
struct HeldCallback {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    int count = 0;
    int outOfOrder = 0;

    static int32_t onRequest(int32_t, void* ctx, const unsigned char* req, uint32_t len, const unsigned char**,
                             uint32_t*) {
        auto* self = static_cast<HeldCallback*>(ctx);
        std::unique_lock<std::mutex> lock(self->mutex);
        self->entered = true;
        self->changed.notify_all();
        self->changed.wait_for(lock, std::chrono::seconds(10), [self] { return self->released; });
        const int number = len >= 3 ? (req[1] << 8 | req[2]) : -1;
        if (number != self->count) ++self->outOfOrder;
        ++self->count;
        self->changed.notify_all();
        return 1;  // no answer
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            released = true;
        }
        changed.notify_all();
    }
    template <typename Pred>
    bool waitFor(Pred pred, int timeoutMs = 10000) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return pred(); });
    }
};

std::vector<Bytes> numberedRequests(int count) {
    std::vector<Bytes> out;
    for (int i = 0; i < count; ++i) out.push_back({0x74, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)});
    return out;
}

}  // namespace

// One-port: the reader sends 1,000 requests at once while the application's
// callback is busy, read by the receiver thread or by a command that waits
// for its answer meanwhile. The frames that have no room in the callback
// thread's queue stay in the connection; none is dropped, they reach the
// callback in order, and the command gets its own answer.
TEST(OnePortPace, ReaderRequestsWaitInTheConnectionWhileTheCallbackQueueIsFull) {
    constexpr int kRequests = 1000;
    for (const bool commandWaits : {false, true}) {
        SCOPED_TRACE(commandWaits ? "a command waits" : "no command waits");
        HeldCallback callback;  // outlives the rig's threads
        PaceRig rig(true);
        Event answerNow;
        rig.special = [&](uint8_t n, const sim::Request&) -> std::optional<Bytes> {
            if (n != 7) return std::nullopt;
            rig.sim.sendRequests(numberedRequests(kRequests));
            answerNow.wait();
            return sim::SimReader::ok(kCommand, {n});
        };
        rig.reader->setReaderRequestCallback(&callback, &HeldCallback::onRequest);
        ASSERT_EQ(0, rig.connect(Link::kTcp, 10000));
        testsupport::JoiningThread commander;
        std::atomic<int32_t> result{1};
        std::atomic<int> answered{-2};
        if (commandWaits) {
            commander = testsupport::JoiningThread(testsupport::Release{[&] { answerNow.set(); callback.release(); }},
                                                   [&] {
                                                       int a = -1;
                                                       result = rig.command(7, a);
                                                       answered = a;
                                                   });
        } else {
            ASSERT_TRUE(rig.sim.sendRequests(numberedRequests(kRequests)));
        }
        ASSERT_TRUE(callback.waitFor([&] { return callback.entered; }));
        QuirnFramePool* pool = rig.reader->hostStack()->m_framePool;
        ASSERT_NE(nullptr, pool);
        // The callback queue fills up; an unbounded reader would take all
        // thousand frames from the connection within this pause.
        const Clock::time_point until = Clock::now() + std::chrono::seconds(5);
        while (pool->mostInUse() < 64 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // 64 queued, one in the callback, one in the receiver thread's hand,
        // and the few frames of the command's own reading.
        EXPECT_LE(pool->mostInUse(), 64u + 8u);
        answerNow.set();
        callback.release();
        EXPECT_TRUE(callback.waitFor([&] { return callback.count == kRequests; }, 20000)) << callback.count;
        EXPECT_EQ(0, callback.outOfOrder);
        commander.join();
        if (commandWaits) {
            EXPECT_EQ(0, result.load());
            EXPECT_EQ(7, answered.load());
        }
        rig.expectOwnAnswers(8, 3);
    }
}

// One-port, the receiver thread reads every frame (a plug-in that cannot
// bound its waits). A doubled answer written in one piece: the receiver
// thread hands the answer on together with the frame behind it, so the next
// command drops that one even when it goes out before the receiver thread
// could have read on (the gate holds it until then).
TEST(OnePortPace, DoubledAnswerIsHandedOnWithTheAnswer) {
    PaceRig rig(true);
    rig.special = [&](uint8_t n, const sim::Request& r) -> std::optional<Bytes> {
        if (n != 5) return std::nullopt;
        turnaround(n);
        Bytes twice = PaceRig::frameFor(r, n);
        const Bytes once = twice;
        twice.insert(twice.end(), once.begin(), once.end());
        rig.sim.sendRaw(twice);
        return Bytes();
    };
    ASSERT_EQ(0, rig.connect(Link::kGated, 1000));
    rig.expectOwnAnswers(1, 4);
    // The receiver thread holds each answer it reads until command 6 has
    // reached the reader.
    GatedPlugin<false>::arm(rig.sim.commands().size() + 2);
    rig.expectOwnAnswers(5, 2);
    PaceRig::disarm();
    rig.expectOwnAnswers(7, 5);
}

// One-port, a command reads itself (bounded waits). The reader repeats an
// answer after the command has taken it; the receiver thread reads the
// repeat and is held before it can sort it. The next command goes out only
// after the receiver thread has let go of the line, with the repeat sorted
// and dropped: it gets its own answer.
TEST(OnePortPace, RepeatReadButNotSortedIsDroppedBeforeTheNextRequest) {
    PaceRig rig(true);
    Event repeated;
    rig.special = [&](uint8_t n, const sim::Request& r) -> std::optional<Bytes> {
        if (n != 5) return std::nullopt;
        turnaround(n);
        rig.sim.sendRaw(PaceRig::frameFor(r, n));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        rig.sim.sendRaw(PaceRig::frameFor(r, n));
        repeated.set();
        return Bytes();
    };
    ASSERT_EQ(0, rig.connect(Link::kGatedRole, 1000));
    rig.expectOwnAnswers(1, 4);
    // What the receiver thread reads is held until command 6 has reached
    // the reader (or 300 ms).
    GatedPlugin<true>::arm(rig.sim.commands().size() + 2);
    rig.expectOwnAnswers(5, 1);
    ASSERT_TRUE(repeated.wait());
    ASSERT_TRUE(GatedPlugin<true>::waitHeld()) << "the receiver thread read the repeat";
    rig.expectOwnAnswers(6, 1);
    PaceRig::disarm();
    rig.expectOwnAnswers(7, 5);
}


// ---------------------------------------------------------------- wire faults

namespace {

constexpr uint8_t kParts = 0x6D;  // a command answered in several parts

// What the table's cases do to the reader, and what the application does.
// What the reader's handlers read of a case, set by the case as it runs;
// shared with the handlers, which may run on after the case has returned.
struct ReaderScript {
    std::atomic<int> late{-1};  // this command is answered lateMs late, once
    std::atomic<int> lateMs{0};
    std::atomic<int> slow{-1};  // this command takes the reader slowMs, once
    std::atomic<int> slowMs{0};
    std::atomic<bool> doubling{false};  // every answer written twice
    std::atomic<int> silent{-1};        // this command is never answered, once
    // Until then (a steady-clock count) nothing is answered, the probe neither.
    std::atomic<Clock::rep> silentUntil{0};
    std::atomic<int> probesLate{0};  // this many probe answers come probeLateMs late
    std::atomic<int> probeLateMs{0};
    std::atomic<int> repeatOf{-1};   // this command's answer is written again before the next one's, once
    // Commands whose answer is followed by a reader request of 300 bytes,
    // written in two pieces 4 ms apart: every requestEvery-th, while above 0.
    std::atomic<int> requestEvery{0};
    std::atomic<int> requestsSent{0};
    // Once for the command of that number, with pieceMs between the pieces:
    // its answer in two pieces (the first 5 bytes, then the rest); its answer
    // followed by a reader request of 300 bytes in two pieces; its answer
    // twice and the head of such a request in one write, then the tail.
    std::atomic<int> answerInTwoPieces{-1};
    std::atomic<int> requestAfterAnswer{-1};
    std::atomic<int> requestAfterDoubledAnswer{-1};
    std::atomic<int> answerTwiceInOneWrite{-1};  // once for that command
    // Once for the command of that number: four bytes that start a frame
    // of 256 bytes (a reader restarted in the middle of writing it) in
    // front of its answer.
    std::atomic<int> headBeforeAnswer{-1};
    // Once for the command of that number: behind its answer (written twice
    // when doubled) a reader request of 300 bytes with a wrong CRC whose
    // data holds the header of a frame of 256 bytes.
    std::atomic<int> badRequestAfterAnswer{-1};
    bool badRequestDoubled = false;
    std::atomic<int> pieceMs{4};
    std::mutex mutex;
    uint32_t seed = 99;  // mutex
    // mutex: when each answer frame of an ordinary command was being
    // written (the probe's answers are not kept), by the command's number.
    struct Written {
        uint8_t n;
        Clock::time_point from, to;
    };
    std::vector<Written> written;

    // Writes the frame, and again 0 to 400 us later when doubling.
    void write(sim::SimReader& sim, const Bytes& frame, int n) {
        Clock::time_point from = Clock::now();
        sim.sendRaw(frame);
        if (!doubling) return;
        uint32_t us;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (n >= 0) written.push_back({static_cast<uint8_t>(n), from, Clock::now()});
            seed = seed * 1103515245u + 12345u;
            us = (seed >> 16) % 401;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(us));
        from = Clock::now();
        sim.sendRaw(frame);
        std::lock_guard<std::mutex> lock(mutex);
        if (n >= 0) written.push_back({static_cast<uint8_t>(n), from, Clock::now()});
    }
    // The script's answer for command n (written already), or nullopt for the plain one.
    bool silentNow() const { return Clock::now().time_since_epoch().count() < silentUntil.load(); }
    // A frame in two pieces, the first of head bytes, pauseMs apart.
    static void inTwoPieces(sim::SimReader& sim, const Bytes& frame, size_t head, int pauseMs) {
        sim.sendRaw(Bytes(frame.begin(), frame.begin() + static_cast<long>(head)));
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        sim.sendRaw(Bytes(frame.begin() + static_cast<long>(head), frame.end()));
    }
    // A reader request of 300 bytes in two pieces, pauseMs apart, the first
    // written after before.
    void requestInTwoPieces(sim::SimReader& sim, const sim::Request& r, int pauseMs = 4, const Bytes& before = {}) {
        Bytes payload = {0x22, 0x00, static_cast<uint8_t>(requestsSent++)};
        payload.resize(300, 0x5A);
        Bytes frame = before;
        const Bytes request = testframes::frame(r.generation, 0x01, payload, 0xFF);
        frame.insert(frame.end(), request.begin(), request.end());
        inTwoPieces(sim, frame, before.size() + 150, pauseMs);
    }
    std::optional<Bytes> answer(sim::SimReader& sim, uint8_t n, const sim::Request& r) {
        int expected = n;
        if (silentNow() || silent.compare_exchange_strong(expected, -1)) return Bytes();
        expected = n - 1;
        if (n > 0 && repeatOf.compare_exchange_strong(expected, -1)) {
            // The repeat comes when the next request arrives: it carries that
            // request's command byte.
            write(sim, PaceRig::frameFor(r, static_cast<uint8_t>(n - 1)), -1);
            turnaround(n);
            write(sim, PaceRig::frameFor(r, n), n);
            return Bytes();
        }
        expected = n;
        if (answerInTwoPieces.compare_exchange_strong(expected, -1)) {
            turnaround(n);
            inTwoPieces(sim, PaceRig::frameFor(r, n), 5, pieceMs.load());
            return Bytes();
        }
        expected = n;
        if (requestAfterAnswer.compare_exchange_strong(expected, -1)) {
            turnaround(n);
            write(sim, PaceRig::frameFor(r, n), n);
            requestInTwoPieces(sim, r, pieceMs.load());
            return Bytes();
        }
        expected = n;
        if (headBeforeAnswer.compare_exchange_strong(expected, -1)) {
            turnaround(n);
            const Bytes own = PaceRig::frameFor(r, n);
            sim.sendRaw(Bytes{own[0], 0x01, 0x00, 0xFF});
            sim.sendRaw(own);
            return Bytes();
        }
        expected = n;
        if (badRequestAfterAnswer.compare_exchange_strong(expected, -1)) {
            turnaround(n);
            Bytes payload = {0x22, 0x00, 0x01};
            payload.resize(300, 0x5A);
            payload[100] = r.generation;
            payload[101] = 0x01;
            payload[102] = 0x00;
            Bytes frame = PaceRig::frameFor(r, n);
            if (badRequestDoubled) frame.insert(frame.end(), frame.begin(), frame.end());
            Bytes request = testframes::frame(r.generation, 0x01, payload, 0xFF);
            request.back() ^= 0x01;
            frame.insert(frame.end(), request.begin(), request.end());
            sim.sendRaw(frame);
            return Bytes();
        }
        expected = n;
        const bool twiceAlone = answerTwiceInOneWrite.compare_exchange_strong(expected, -1);
        expected = n;
        if (twiceAlone || requestAfterDoubledAnswer.compare_exchange_strong(expected, -1)) {
            turnaround(n);
            Bytes twice = PaceRig::frameFor(r, n);
            twice.insert(twice.end(), twice.begin(), twice.end());
            if (twiceAlone)
                sim.sendRaw(twice);
            else
                requestInTwoPieces(sim, r, pieceMs.load(), twice);
            return Bytes();
        }
        const int every = requestEvery.load();
        if (every > 0 && n % every == 0) {
            turnaround(n);
            write(sim, PaceRig::frameFor(r, n), n);
            requestInTwoPieces(sim, r);
            return Bytes();
        }
        expected = n;
        if (late.compare_exchange_strong(expected, -1)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(lateMs.load()));
        } else if (expected = n, slow.compare_exchange_strong(expected, -1)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(slowMs.load()));
        } else if (doubling) {
            turnaround(n);
        } else {
            return std::nullopt;
        }
        write(sim, PaceRig::frameFor(r, n), n);
        return Bytes();
    }
    // Installs the script on the reader, before the connection.
    static std::shared_ptr<ReaderScript> install(PaceRig& rig) {
        auto script = std::make_shared<ReaderScript>();
        sim::SimReader* sim = &rig.sim;
        rig.special = [script, sim](uint8_t n, const sim::Request& r) { return script->answer(*sim, n, r); };
        rig.sim.onCommand(0x52, [script, sim](const sim::Request& r) -> std::optional<Bytes> {
            if (script->silentNow()) return Bytes();
            // An application's own command with the probe's byte: [52 01 n],
            // answered [52 00 n].
            if (r.payload.size() == 3 && r.payload[1] == 0x01) {
                turnaround(r.payload[2]);
                return sim::SimReader::ok(0x52, {r.payload[2]});
            }
            int late = script->probesLate.load();
            while (late > 0 && !script->probesLate.compare_exchange_weak(late, late - 1)) {
            }
            if (late > 0) std::this_thread::sleep_for(std::chrono::milliseconds(script->probeLateMs.load()));
            script->write(*sim, testframes::frame(r.generation, 0x02, sim::SimReader::ok(0x52), 0xFF), -1);
            return Bytes();
        });
        return script;
    }
};

struct FaultRun {
    PaceRig& rig;
    std::shared_ptr<ReaderScript> script;
    uint8_t next = 1;  // number of the next ordinary command
    int spoilt = 0;    // commands that returned 0 with a frame not their own
    RequestRecorder* recorder = nullptr;  // the application's callback for reader requests

    // An ordinary command: 0 with its own answer or an error, never 0 with
    // another's. The result.
    int32_t command() {
        const uint8_t n = next++;
        int answered = -1;
        const int32_t r = rig.command(n, answered);
        if (r == 0 && answered != n) {
            ++spoilt;
            ADD_FAILURE() << "command " << int(n) << " returned 0 with the answer of command " << answered;
        }
        return r;
    }
    // The command in parts: part i of answer a is [6D 00 a i] plus 200 bytes.
    int32_t parts(uint8_t a, int& part, bool withRequest = true) {
        const unsigned char request[] = {kParts, a};
        unsigned char reply[512];
        uint32_t length = sizeof(reply);
        const int32_t r = rig.reader->transceive(withRequest ? request : nullptr, withRequest ? 2 : 0, reply, &length);
        part = -1;
        if (r == 0) {
            EXPECT_EQ(kParts, reply[0]);
            EXPECT_EQ(a, reply[2]) << "a part of another answer";
            part = reply[3];
        }
        return r;
    }
    // Answers command 0x6D with count parts, written one by one; with a
    // split, parts 0 to split - 1 in one write and 20 ms later the rest in
    // another.
    void answerInParts(int count, std::function<bool(uint8_t a)> silent = nullptr, int split = 0) {
        sim::SimReader* sim = &rig.sim;
        rig.sim.onCommand(kParts, [sim, count, silent, split](const sim::Request& r) -> std::optional<Bytes> {
            const uint8_t a = r.payload.size() > 1 ? r.payload[1] : 0;
            if (silent && silent(a)) return std::nullopt;
            turnaround(a);
            Bytes held;
            for (int i = 0; i < count; ++i) {
                Bytes part = sim::SimReader::ok(kParts, {a, static_cast<uint8_t>(i)});
                part.insert(part.end(), 200, static_cast<uint8_t>(i));
                const Bytes frame = testframes::frame(r.generation, 0x02, part, 0xFF);
                if (split == 0) sim->sendRaw(frame);
                else held.insert(held.end(), frame.begin(), frame.end());
                if (split > 0 && (i + 1 == split || i + 1 == count)) {
                    sim->sendRaw(held);
                    held.clear();
                    if (i + 1 == split) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            }
            return std::nullopt;
        });
    }
};

struct WireFault {
    std::string name;
    int timeoutMs;
    std::function<void(FaultRun&)> run;
    bool onePortOnly = false;  // a fault of the one-port model alone
    bool twoPortOnly = false;  // a receive timeout of 0 or less: the two-port model waits without limit
};

Bytes noiseBytes(size_t n) {
    Bytes out(n);
    uint32_t seed = 12345;
    for (uint8_t& b : out) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return out;
}

// A spoilt answer to the next ordinary command: that command fails, or gets
// its own answer.
void spoilOne(FaultRun& f, sim::Faults faults) {
    faults.once = true;
    f.rig.sim.setFaults(faults);
    const int32_t r = f.command();
    EXPECT_TRUE(r == 0 || r == QUIRN_ERR_RECEIVE_TIMEOUT || r == QUIRN_ERR_INVALID_FRAME) << r;
}

// The application takes the first part of a long answer and goes on.
void abandonParts(FaultRun& f, int count) {
    f.answerInParts(count);
    int part = -1;
    ASSERT_EQ(0, f.parts(1, part));
    EXPECT_EQ(0, part);
}

// A multi-part answer, all of it collected: part 0 is the command's own.
void collectParts(FaultRun& f, uint8_t a, int count) {
    int part = -1;
    ASSERT_EQ(0, f.parts(a, part)) << "answer " << int(a);
    EXPECT_EQ(0, part) << "answer " << int(a);
    for (int i = 1; i < count; ++i) {
        ASSERT_EQ(0, f.parts(a, part, false)) << "part " << i;
        EXPECT_EQ(i, part);
    }
}

// Every answer, the probe's included, is written twice, the repeat 0 to
// 400 us after it. A repeat that comes only after the next request went out
// has that request's command byte and is taken as its answer, and the line
// stays shifted until a repeat is on the line before a request. What holds:
// no command takes a frame that was on the line before its call (both
// copies written before it), and the line is in step again by the command
// after the doubling ends.
void doubledAnswers(FaultRun& f, int commands) {
    f.script->doubling = true;
    struct Taken {
        uint8_t answer;
        Clock::time_point called, returned;
    };
    std::vector<Taken> spoilt;
    int longestShift = 0, shift = 0;
    for (int i = 0; i < commands; ++i) {
        const uint8_t n = f.next++;
        int answered = -1;
        const Clock::time_point called = Clock::now();
        const int32_t r = f.rig.command(n, answered);
        ASSERT_TRUE(r == 0 || r == QUIRN_ERR_RECEIVE_TIMEOUT) << "command " << i << ": " << r;
        if (r == 0 && answered != n) {
            spoilt.push_back({static_cast<uint8_t>(answered), called, Clock::now()});
            longestShift = std::max(longestShift, ++shift);
        } else {
            shift = 0;
        }
    }
    f.script->doubling = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the last repeat is written
    std::lock_guard<std::mutex> lock(f.script->mutex);
    const auto& written = f.script->written;
    for (const Taken& t : spoilt) {
        // The copies of that answer that may be the one taken: begun before
        // the command returned, in the last 200 ms (numbers repeat every 256
        // commands). At least one of them was still being written 1 ms
        // before the call (loopback may deliver a little after the write).
        bool onTime = false;
        std::string times;
        for (const auto& w : written) {
            if (w.n != t.answer || w.from > t.returned || w.from < t.returned - std::chrono::milliseconds(200)) continue;
            onTime = onTime || w.to >= t.called - std::chrono::milliseconds(1);
            times += " " + std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(w.to - t.called).count());
        }
        EXPECT_TRUE(onTime) << "a command took answer " << int(t.answer)
                            << ", on the line before its call; written by (us after the call)" << times;
    }
    std::printf("[ doubled  ] %d commands: %zu took an earlier answer that came after their request, longest run %d\n",
                commands, spoilt.size(), longestShift);
}

// The next command is answered lateMs late while commands go on back to
// back for forMs: more than one of them fails.
void backToBackBehindALateAnswer(FaultRun& f, int lateMs, int forMs) {
    f.script->lateMs = lateMs;
    f.script->late = f.next;
    const Clock::time_point start = Clock::now();
    int failed = 0;
    while (Clock::now() - start < std::chrono::milliseconds(forMs))
        if (f.command() != 0) ++failed;
    EXPECT_GT(failed, 1);
}

// The reader answers command 1 after 4 s, longer than any bound a timer
// could set; commands go on back to back meanwhile and fail, unsent behind
// the probes, until the late answer and the probes' answers have come.
void answerAfter4s(FaultRun& f) { backToBackBehindALateAnswer(f, 4000, 4300); }

// The reader hears nothing for 600 ms on a line that stays open (a restart):
// the probes sent meanwhile are lost, and the command after the silence, or
// the one after it, sends a fresh probe and is served.
void silentFor600ms(FaultRun& f, int timeoutMs) {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(600);
    f.script->silentUntil = end.time_since_epoch().count();
    int32_t r = -1;
    for (int i = 0; i < 40 && r != 0; ++i) r = f.command();
    ASSERT_EQ(0, r);
    EXPECT_LT(Clock::now() - end, std::chrono::milliseconds(2 * timeoutMs + 150))
        << "the first own answer after the silence came late";
}

// A command unanswered; the probe before the next one is answered 50 ms
// after that command's wait has ended, so that one fails unsent.
void probeLateBehindAnUnansweredCommand(FaultRun& f, int timeoutMs) {
    f.script->silent = f.next;
    EXPECT_EQ(QUIRN_ERR_RECEIVE_TIMEOUT, f.command());
    f.script->probeLateMs = timeoutMs + 50;
    f.script->probesLate = 1;
    EXPECT_EQ(QUIRN_ERR_RECEIVE_TIMEOUT, f.command()) << "unsent behind the probe";
}

// As above: the barrier counts the late answer when it comes, and the
// command after gets its own answer.
void probeAnsweredAfterTheWait(FaultRun& f, int timeoutMs) {
    probeLateBehindAnUnansweredCommand(f, timeoutMs);
    EXPECT_EQ(0, f.command()) << "the command after the probe's late answer";
}

// As above, and the application's next command has the probe's byte: the
// answer of the probe still out comes before its own and is no answer for
// it, although the barrier is down by then.
void lateProbeAnswerBeforeAProbeLikeCommand(FaultRun& f, int timeoutMs) {
    probeLateBehindAnUnansweredCommand(f, timeoutMs);
    const unsigned char request[] = {0x52, 0x01, 0x77};
    unsigned char reply[64];
    uint32_t length = sizeof(reply);
    ASSERT_EQ(0, f.rig.reader->transceive(request, sizeof(request), reply, &length));
    EXPECT_EQ((Bytes{0x52, 0x00, 0x77}), Bytes(reply, reply + length)) << "a probe's answer taken";
}

// The reader writes one answer twice in one piece: the command takes the
// first, and the second, left on the line, is found by the check's drain and
// reported (nothing tells it from the sign of a shift).
void drainedRepeatIsReported(FaultRun& f) {
    f.script->answerTwiceInOneWrite = f.next;
    EXPECT_EQ(0, f.command());
    EXPECT_EQ(QUIRN_ERR_OUT_OF_STEP, f.rig.reader->checkLine()) << "the drained repeat was not counted";
    EXPECT_EQ(0, f.rig.reader->checkLine());
}

// The application takes the first part of a long answer (parts 1 to 9 come
// with it, the others 20 ms later) and sends the same command again: the
// parts the drain drops put the line out of step, so the probe goes first,
// the later parts are dropped in front of its answer, and the command gets
// only its own parts.
void abandonedPartsThenTheSameCommand(FaultRun& f) {
    f.answerInParts(40, nullptr, 10);
    int part = -1;
    ASSERT_EQ(0, f.parts(1, part));
    collectParts(f, 2, 40);
}

// After a barrier that failed, a receive without a request meets the
// probe's late answer (half a timeout after the barrier's wait): that is no
// answer for it.
void receiveAfterAFailedBarrier(FaultRun& f, int timeoutMs) {
    f.script->silent = f.next;
    EXPECT_EQ(QUIRN_ERR_RECEIVE_TIMEOUT, f.command());
    f.script->probeLateMs = timeoutMs + timeoutMs / 2;
    f.script->probesLate = 1;
    EXPECT_EQ(QUIRN_ERR_RECEIVE_TIMEOUT, f.command());
    unsigned char reply[64];
    uint32_t length = sizeof(reply);
    const int32_t r = f.rig.reader->transceive(nullptr, 0, reply, &length);
    EXPECT_EQ(QUIRN_ERR_RECEIVE_TIMEOUT, r);
    if (r == 0) ADD_FAILURE() << "returned a frame of command 0x" << std::hex << int(reply[0]);
}

// The reader repeats its answer to one command once, when the next request
// arrives; the application keeps its pace with one command byte. Order
// cannot tell that repeat from the next answer, so some commands take the
// answer before their own; the regular check ends that within
// QuirnLineStep::kCheckEvery commands, and every later command has its own.
void oneLateRepeat(FaultRun& f) {
    f.script->repeatOf = f.next + 2;
    int shifted = 0, lastShifted = -1;
    for (int i = 0; i < 60; ++i) {
        const uint8_t n = f.next++;
        int answered = -1;
        const int32_t r = f.rig.command(n, answered);
        EXPECT_TRUE(r == 0 || r == QUIRN_ERR_RECEIVE_TIMEOUT) << r;
        if (r == 0 && answered != n) {
            ++shifted;
            lastShifted = i;
        }
    }
    std::printf("[ repeat   ] one late repeat: %d of 60 commands took the answer before their own\n", shifted);
    EXPECT_LE(shifted, QuirnLineStep::kCheckEvery);
    EXPECT_LE(lastShifted, QuirnLineStep::kCheckEvery + 3);
}

// A late repeat shifts the answers (commands return 0 with the answer
// before their own); then a command of another byte that the reader never
// answers fails with the receive timeout. That failure accounts for its own
// exchange only: the shift seen before it is still reported by the check.
void failureAfterAShift(FaultRun& f) {
    f.script->repeatOf = f.next + 1;
    int shifted = 0;
    for (int i = 0; i < 5; ++i) {
        const uint8_t n = f.next++;
        int answered = -1;
        EXPECT_EQ(0, f.rig.command(n, answered));
        if (answered != n) ++shifted;
    }
    ASSERT_GT(shifted, 0) << "the repeat did not shift the answers";
    constexpr uint8_t kUnanswered = 0x6E;
    f.rig.sim.onCommand(kUnanswered, [](const sim::Request&) -> std::optional<Bytes> { return std::nullopt; });
    const unsigned char request[] = {kUnanswered, 0};
    unsigned char reply[64];
    uint32_t length = sizeof(reply);
    EXPECT_EQ(QUIRN_ERR_RECEIVE_TIMEOUT, f.rig.reader->transceive(request, sizeof(request), reply, &length));
    EXPECT_EQ(QUIRN_ERR_OUT_OF_STEP, f.rig.reader->checkLine()) << "the shift before the failure was forgotten";
    EXPECT_EQ(0, f.rig.reader->checkLine()) << "a shift is reported once";
}

// A late repeat shifts the answers: the commands after it return 0 with
// the answer before their own. Then the reader answers one of them past the
// receive timeout, so the command after it fails, and two answers come after
// that failure: the late one and the failed command's own. The failure
// excuses one of them, what its own exchange leaves; the other is the
// shift's, and the check reports it.
void lateAnswerAfterAShift(FaultRun& f, int timeoutMs) {
    f.script->repeatOf = f.next;
    int shifted = 0;
    for (int i = 0; i < 4; ++i) {
        const uint8_t n = f.next++;
        int answered = -1;
        EXPECT_EQ(0, f.rig.command(n, answered));
        if (answered != n) ++shifted;
    }
    ASSERT_GT(shifted, 0) << "the repeat did not shift the answers";
    f.script->lateMs = timeoutMs + 100;
    f.script->late = f.next;
    int failed = 0;
    for (int i = 0; i < 2; ++i) {
        const uint8_t n = f.next++;
        int answered = -1;
        const int32_t r = f.rig.command(n, answered);
        EXPECT_TRUE(r == 0 || r == QUIRN_ERR_RECEIVE_TIMEOUT) << r;
        if (r != 0) ++failed;
    }
    EXPECT_EQ(1, failed);
    EXPECT_EQ(QUIRN_ERR_OUT_OF_STEP, f.rig.reader->checkLine()) << "the failure excused the shift after it";
    EXPECT_EQ(0, f.rig.reader->checkLine());
}

// One-port: reader requests of 300 bytes that come in two pieces 4 ms apart
// while the application sends its commands back to back: the head of each
// is kept through the next command's drain, and every one reaches the
// callback.
void requestsInTwoPieces(FaultRun& f) {
    constexpr int kRequests = 20;
    f.script->requestEvery = 3;
    const Clock::time_point start = Clock::now();
    while (f.script->requestsSent.load() < kRequests) ASSERT_EQ(0, f.command());
    f.script->requestEvery = 0;
    ASSERT_TRUE(f.recorder->waitFor([&] { return f.recorder->requests.size() >= kRequests; }, 3000))
        << f.recorder->requests.size() << " of " << kRequests << " requests reached the callback";
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
}

// One-port: the reader writes its answer twice and the head of a request of
// 300 bytes in one piece, the request's tail 20 ms later. The repeat puts
// the line out of step, so the next command sends the probe while the
// request's head is held: the barrier keeps it, every request reaches the
// callback, and the command after each gets its own answer.
void requestAcrossABarrier(FaultRun& f) {
    constexpr int kRounds = 10;
    f.script->pieceMs = 20;
    for (int i = 0; i < kRounds; ++i) {
        f.script->requestAfterDoubledAnswer = f.next;
        EXPECT_EQ(0, f.command()) << "round " << i;
        EXPECT_EQ(0, f.command()) << "round " << i << ": the command after the request";
    }
    ASSERT_TRUE(f.recorder->waitFor([&] { return f.recorder->requests.size() >= kRounds; }, 3000))
        << f.recorder->requests.size() << " of " << kRounds << " requests reached the callback";
    for (int i = 0; i < 20; ++i) EXPECT_EQ(0, f.command()) << i + 1 << " after the last request";
}

// An answer with a pause of 1.2 s after its first 5 bytes, at a receive
// timeout of 3 s: the head waits for its tail as long as the receive does.
void answerWithAPauseInside(FaultRun& f) {
    f.script->pieceMs = 1200;
    f.script->answerInTwoPieces = f.next;
    EXPECT_EQ(0, f.command());
}

// One-port, on an idle line in step: a reader request of 300 bytes with a
// pause of 1.2 s inside, at a receive timeout of 3 s, reaches the callback.
void requestWithAPauseOnAnIdleLine(FaultRun& f) {
    f.script->pieceMs = 1200;
    f.script->requestAfterAnswer = f.next;
    EXPECT_EQ(0, f.command());
    EXPECT_TRUE(f.recorder->waitFor([&] { return f.recorder->requests.size() >= 1; }, 4000))
        << "the request was lost";
}

// Four bytes that start a frame of 256 bytes, then the command's whole
// answer: the head gives way to the whole frame behind its start, so the
// command gets its answer at once, whatever the receive timeout (none at
// all included), never after the timeout nor never.
void headThatNeverEnds(FaultRun& f) {
    f.script->headBeforeAnswer = f.next;
    const Clock::time_point t0 = Clock::now();
    EXPECT_EQ(0, f.command());
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(1000)) << "the head held the answer";
}

// A reader request with a wrong CRC, with the header of a longer frame in
// its data, behind a command's answer: in step, or behind a doubled answer
// (the next command puts up the barrier, which keeps a request's head).
// The request goes whole and costs no command.
void badRequestCostsNoCommand(FaultRun& f, bool acrossABarrier) {
    f.script->badRequestDoubled = acrossABarrier;
    for (int i = 0; i < 5; ++i) {
        f.script->badRequestAfterAnswer = f.next;
        EXPECT_EQ(0, f.command()) << "round " << i;
        EXPECT_EQ(0, f.command()) << "round " << i << ": the command after the request";
    }
}

// A command of 3 s whose answer pauses 1.2 s after its first 5 bytes, and
// another thread sets 100 ms for the next commands while it waits: the
// command keeps the timeout it started with, its heads too.
void timeoutSetDuringACommand(FaultRun& f) {
    f.script->pieceMs = 1200;
    f.script->answerInTwoPieces = f.next;
    const size_t before = f.rig.sim.commands().size();
    testsupport::JoiningThread setter([&] {
        if (f.rig.sim.waitCommands(before + 1, 3000)) f.rig.reader->setReceiveTimeout(100);
    });
    EXPECT_EQ(0, f.command());
}

std::vector<WireFault> wireFaults() {
    std::vector<WireFault> rows;
    for (int t : {200, 300, 500}) {
        const std::string ms = "_" + std::to_string(t) + "ms";
        rows.push_back({"AnswerAfter4s" + ms, t, [](FaultRun& f) { answerAfter4s(f); }});
        rows.push_back({"SilentFor600msThenAnswering" + ms, t, [t](FaultRun& f) { silentFor600ms(f, t); }});
        rows.push_back({"ProbeAnsweredJustAfterTheWait" + ms, t, [t](FaultRun& f) { probeAnsweredAfterTheWait(f, t); }});
        rows.push_back({"LateProbeAnswerBeforeACommandWithTheProbesByte" + ms, t,
                        [t](FaultRun& f) { lateProbeAnswerBeforeAProbeLikeCommand(f, t); }});
        rows.push_back({"DrainedRepeatIsReportedByTheCheck" + ms, t, [](FaultRun& f) { drainedRepeatIsReported(f); }});
        rows.push_back({"ReceiveWithoutARequestAfterAFailedBarrier" + ms, t,
                        [t](FaultRun& f) { receiveAfterAFailedBarrier(f, t); }});
        rows.push_back({"ReaderRequestsInTwoPieces" + ms, t, [](FaultRun& f) { requestsInTwoPieces(f); }, true});
        rows.push_back({"FailureAfterAShiftKeepsTheShift" + ms, t, [](FaultRun& f) { failureAfterAShift(f); }});
        rows.push_back({"LateAnswerAfterAShiftIsReported" + ms, t, [t](FaultRun& f) { lateAnswerAfterAShift(f, t); }});
        rows.push_back({"ReaderRequestAcrossABarrier" + ms, t, [](FaultRun& f) { requestAcrossABarrier(f); }, true});
        rows.push_back({"CutAnswer" + ms, t, [](FaultRun& f) {
                            sim::Faults cut;
                            cut.cutAfterBytes = 5;
                            spoilOne(f, cut);
                        }});
    }
    rows.push_back({"OneLateRepeatWith60Commands", 500, [](FaultRun& f) { oneLateRepeat(f); }});
    for (int t : {50, 5000}) {
        const std::string ms = "_" + std::to_string(t) + "ms";
        rows.push_back({"HeadThatNeverEndsBeforeTheAnswer" + ms, t, [](FaultRun& f) { headThatNeverEnds(f); }});
    }
    rows.push_back({"HeadThatNeverEndsBeforeTheAnswer_NoLimit0", 0, [](FaultRun& f) { headThatNeverEnds(f); }, false,
                    true});
    rows.push_back({"HeadThatNeverEndsBeforeTheAnswer_NoLimitMinus1", -1, [](FaultRun& f) { headThatNeverEnds(f); },
                    false, true});
    rows.push_back({"ReaderRequestWithAWrongCrcInStep", 300, [](FaultRun& f) { badRequestCostsNoCommand(f, false); }});
    rows.push_back({"ReaderRequestWithAWrongCrcAcrossABarrier", 300,
                    [](FaultRun& f) { badRequestCostsNoCommand(f, true); }});
    rows.push_back({"TimeoutSetByAnotherThreadDuringACommand_3000ms", 3000,
                    [](FaultRun& f) { timeoutSetDuringACommand(f); }});
    rows.push_back({"AnswerWithAPauseOf1200msInside_3000ms", 3000, [](FaultRun& f) { answerWithAPauseInside(f); }});
    rows.push_back({"ReaderRequestWithAPauseOf1200msOnAnIdleLine_3000ms", 3000,
                    [](FaultRun& f) { requestWithAPauseOnAnIdleLine(f); }, true});
    std::vector<WireFault> more = {
        {"AbandonedAnswerOf40Parts", 1000, [](FaultRun& f) { abandonParts(f, 40); }},
        {"AbandonedAnswerOf100Parts", 1000, [](FaultRun& f) { abandonParts(f, 100); }},
        {"AbandonedAnswerOf40PartsThenTheSameCommand", 1000, [](FaultRun& f) { abandonedPartsThenTheSameCommand(f); }},
        {"MultiPartAnswerAfterAnUnansweredCommand", 300,
         [](FaultRun& f) {
             f.answerInParts(3, [](uint8_t a) { return a == 1; });
             int part = -1;
             EXPECT_EQ(QUIRN_ERR_RECEIVE_TIMEOUT, f.parts(1, part));
             collectParts(f, 2, 3);
         }},
        {"MultiPartAnswerAfterATimedOutReceive", 300,
         [](FaultRun& f) {
             f.answerInParts(1);
             collectParts(f, 1, 1);
             int part = -1;
             EXPECT_EQ(QUIRN_ERR_RECEIVE_TIMEOUT, f.parts(1, part, false));
             f.answerInParts(3);
             collectParts(f, 2, 3);
         }},
        {"OwnAnswerSlowerThan700msAfterALateOne", 1000,
         [](FaultRun& f) {
             // Command 1 answered 700 ms after its timeout; the reader takes
             // 800 ms on command 2.
             f.script->lateMs = 1700;
             f.script->late = f.next;
             f.script->slowMs = 800;
             f.script->slow = f.next + 1;
             EXPECT_EQ(QUIRN_ERR_RECEIVE_TIMEOUT, f.command());
             EXPECT_EQ(0, f.command()) << "the command after the late one";
         }},
        {"SeveralLateAnswers", 200,
         [](FaultRun& f) {
             // Command 1 answered 1 s late, commands back to back meanwhile.
             backToBackBehindALateAnswer(f, 1000, 1500);
         }},
        // While the line is shifted every command takes the frame before its
        // own and the next request goes out at once, so requests arrive
        // faster than the reader answers them: when the doubling ends the
        // reader may still have a backlog of them, in front of the probe.
        // The receive timeout leaves it time to work through them.
        {"DoubledAnswersFor3000Commands", 5000, [](FaultRun& f) { doubledAnswers(f, 3000); }},
        {"CutAnswer", 1000,
         [](FaultRun& f) {
             sim::Faults cut;
             cut.cutAfterBytes = 5;
             spoilOne(f, cut);
         }},
        {"GarbledAnswer", 1000,
         [](FaultRun& f) {
             sim::Faults garbled;
             garbled.badCrc = true;
             spoilOne(f, garbled);
         }},
        {"NoisyAnswer", 1000,
         [](FaultRun& f) {
             sim::Faults noisy;
             noisy.before = noiseBytes(64);
             spoilOne(f, noisy);
         }},
    };
    rows.insert(rows.end(), more.begin(), more.end());
    return rows;
}

struct WireFaultCase {
    WireFault fault;
    bool onePort;
    Link link;
};

// Two-port over TCP; one-port over TCP and over the TCP listener.
std::vector<WireFaultCase> wireFaultCases() {
    std::vector<WireFaultCase> out;
    for (const WireFault& f : wireFaults()) {
        if (!f.onePortOnly) out.push_back({f, false, Link::kTcp});
        if (f.twoPortOnly) continue;
        out.push_back({f, true, Link::kTcp});
        out.push_back({f, true, Link::kListener});
    }
    return out;
}

class WireFaults : public ::testing::TestWithParam<WireFaultCase> {};

}  // namespace

// Over TCP, against a reader of 1 to 2 ms per command, commands back to back:
// no command returns 0 with a frame that is not its own, and the command
// after the fault gets its own answer, as do those after it.
TEST_P(WireFaults, NoStaleAnswerAndInStepByTheNextCommand) {
    const WireFaultCase& c = GetParam();
    RequestRecorder recorder;  // outlives the rig's threads
    PaceRig rig(c.onePort);
    recorder.install(*rig.reader);
    FaultRun run{rig, ReaderScript::install(rig)};
    run.recorder = &recorder;
    ASSERT_EQ(0, rig.connect(c.link, c.fault.timeoutMs));
    for (int i = 0; i < 3; ++i) ASSERT_EQ(0, run.command());
    c.fault.run(run);
    ASSERT_FALSE(HasFatalFailure());
    for (int i = 0; i < 5; ++i) {
        const uint8_t n = run.next;
        const Clock::time_point t0 = Clock::now();
        EXPECT_EQ(0, run.command()) << "command " << int(n) << ", " << i + 1 << " after the fault";
        // What the fault cost the command after it (the probe's round trip
        // and what was still in flight), for the record.
        if (i == 0)
            std::printf("[ cost     ] %s: the command after the fault took %.2f ms\n", c.fault.name.c_str(),
                        std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    EXPECT_EQ(0, run.spoilt);
}

INSTANTIATE_TEST_SUITE_P(TcpBothModels, WireFaults, ::testing::ValuesIn(wireFaultCases()),
                         [](const ::testing::TestParamInfo<WireFaultCase>& i) {
                             return i.param.fault.name + (!i.param.onePort                  ? "_TwoPort"
                                                          : i.param.link == Link::kTcp ? "_OnePort"
                                                                                       : "_OnePortListener");
                         });

namespace {

// A connection over a socket pair that counts the response frames it has
// handed up, and notes that count when a probe [52 00] goes out.
class CountingPlugin : public PairPlugin {
public:
    static std::atomic<int>& responses() {
        static std::atomic<int> n{0};
        return n;
    }
    static std::atomic<int>& atFirstProbe() {
        static std::atomic<int> n{-1};
        return n;
    }
    explicit CountingPlugin(QuirnStack* stack) : PairPlugin(stack) {}
    int32_t pliReceive(int32_t port, unsigned char* buffer, uint32_t size) override {
        return count(PairPlugin::pliReceive(port, buffer, size));
    }
    int32_t pliReceivePending(int32_t port, unsigned char* buffer, uint32_t size) override {
        return count(PairPlugin::pliReceivePending(port, buffer, size));
    }
    int32_t pliReceiveLeftover(int32_t port, unsigned char* buffer, uint32_t size) override {
        return count(PairPlugin::pliReceiveLeftover(port, buffer, size));
    }
    int32_t pliReceiveWithin(int32_t port, unsigned char* buffer, uint32_t size, int timeoutMs) override {
        return count(PairPlugin::pliReceiveWithin(port, buffer, size, timeoutMs));
    }
    int32_t pliTransmit(int32_t port, const unsigned char* bytes, uint32_t length) override {
        const uint32_t at = length > 0 && bytes[0] == 0x03 ? 6 : 4;  // the payload of an enhanced or advanced frame
        if (length > at && bytes[at] == 0x52) {
            int none = -1;
            atFirstProbe().compare_exchange_strong(none, responses().load());
        }
        return PairPlugin::pliTransmit(port, bytes, length);
    }

private:
    static int32_t count(int32_t r) {
        if (r > 0) ++responses();
        return r;
    }
};

}  // namespace

// An answer of 100 parts, all of them on the line, of which the application
// takes the first: before the probe goes out every one of them has been
// taken off the line (the drain has no count bound), and the next command
// gets its own answer.
TEST_P(BothModels, DrainTakesEveryFrameOffTheLineBeforeTheProbe) {
    PaceRig rig(GetParam());
    static const bool added = [] {
        QuirnTransports::add({"counting", 96, &QuirnTransport::pluginOf<CountingPlugin>, nullptr});
        return true;
    }();
    (void)added;
    constexpr int kCount = 100;
    Event written;
    rig.sim.onCommand(kParts, [&](const sim::Request& r) -> std::optional<Bytes> {
        Bytes all;
        for (int i = 0; i < kCount; ++i) {
            Bytes part = sim::SimReader::ok(kParts, {1, static_cast<uint8_t>(i)});
            part.insert(part.end(), 200, static_cast<uint8_t>(i));
            const Bytes frame = testframes::frame(r.generation, 0x02, part, 0xFF);
            all.insert(all.end(), frame.begin(), frame.end());
        }
        rig.sim.sendRaw(all);
        written.set();
        return std::nullopt;
    });
    ASSERT_EQ(0, rig.reader->connectByHost("COUNTING:Peer=sim"));
    rig.reader->setReceiveTimeout(1000);
    CountingPlugin::responses() = 0;
    CountingPlugin::atFirstProbe() = -1;
    const unsigned char request[] = {kParts, 1};
    unsigned char reply[512];
    uint32_t length = sizeof(reply);
    ASSERT_EQ(0, rig.reader->transceive(request, 2, reply, &length));
    ASSERT_TRUE(written.wait());  // all of it is in the socket pair by now
    rig.expectOwnAnswers(1, 3);
    EXPECT_EQ(kCount, CountingPlugin::atFirstProbe().load()) << "frames taken off the line before the probe went out";
}

namespace {

// Four threads command one reader object at once, each with a command byte of
// its own; the reader leaves some commands unanswered or answers them late.
struct ThreadsCase {
    const char* name;
    int timeoutMs;
    int every;   // every every-th command of a thread is spoilt...
    int lateMs;  // ...answered this late, or (0) never
};

const ThreadsCase kThreadsCases[] = {
    {"UnansweredEvery5th_200ms", 200, 5, 0},
    {"UnansweredEvery3rd_300ms", 300, 3, 0},
    {"LateBy250msEvery6th_200ms", 200, 6, 250},
    {"LateBy600msEvery4th_500ms", 500, 4, 600},
};

struct ThreadsParam {
    ThreadsCase c;
    bool onePort;
};

class FourThreads : public ::testing::TestWithParam<ThreadsParam> {};

std::vector<ThreadsParam> threadsParams() {
    std::vector<ThreadsParam> out;
    for (const ThreadsCase& c : kThreadsCases)
        for (bool onePort : {false, true}) out.push_back({c, onePort});
    return out;
}

}  // namespace

// The commands of one reader object take turns on the line: no thread ever
// gets 0 with an answer that is not its own command's, whatever the others'
// commands left on the line.
TEST_P(FourThreads, EachThreadGetsOnlyItsOwnAnswers) {
    const ThreadsParam& p = GetParam();
    constexpr int kThreads = 4, kCommands = 30;
    PaceRig rig(p.onePort);
    for (int t = 0; t < kThreads; ++t)
        rig.sim.onCommand(static_cast<uint8_t>(0x30 + t), [&p](const sim::Request& r) -> std::optional<Bytes> {
            const uint8_t tag = r.payload.size() > 1 ? r.payload[1] : 0;
            if (tag % p.c.every == p.c.every - 1) {
                if (p.c.lateMs == 0) return std::nullopt;
                std::this_thread::sleep_for(std::chrono::milliseconds(p.c.lateMs));
            } else {
                turnaround(tag);
            }
            return sim::SimReader::ok(r.command(), {tag});
        });
    ASSERT_EQ(0, rig.connect(Link::kTcp, p.c.timeoutMs));
    std::atomic<int> wrong{0}, own{0};
    {
        std::vector<testsupport::JoiningThread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                const uint8_t command = static_cast<uint8_t>(0x30 + t);
                for (int i = 0; i < kCommands; ++i) {
                    const unsigned char request[] = {command, static_cast<uint8_t>(i)};
                    unsigned char reply[16];
                    uint32_t length = sizeof(reply);
                    if (rig.reader->transceive(request, 2, reply, &length) != 0) continue;
                    if (length == 3 && reply[0] == command && reply[2] == i)
                        ++own;
                    else
                        ++wrong;
                }
            });
    }
    EXPECT_EQ(0, wrong.load()) << "commands that returned 0 with another command's answer";
    EXPECT_GT(own.load(), kThreads * kCommands / 3);
}

INSTANTIATE_TEST_SUITE_P(TcpBothModels, FourThreads, ::testing::ValuesIn(threadsParams()),
                         [](const ::testing::TestParamInfo<ThreadsParam>& i) {
                             return std::string(i.param.c.name) + (i.param.onePort ? "_OnePort" : "_TwoPort");
                         });
