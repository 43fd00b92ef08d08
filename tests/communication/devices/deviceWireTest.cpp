// The device transports against a reader that spoils one answer: cut short,
// garbled or wrapped in noise. The simulated reader takes 1 ms per command
// and the commands go back to back; every request carries its own number and
// the answer echoes it, so an answer taken for the wrong command shows at
// once. A spoiled answer costs at most its own command: the link survives and
// every later command gets its own answer.
//
// And the device waits: a connected reader whose line is idle, or a command
// whose answer takes a while, wakes the device library's receive once per
// receive window, never in a loop (the stand-ins count their receives).
//
// Transports: the serial stand-in on a pseudo-terminal, the USB and Bluetooth
// LE stand-ins on their device sockets, and the USB gadget (one port) with
// the simulated reader as its host. The host transports run at receive
// timeouts of 200, 300 and 500 ms: below, at and above the device
// libraries' own receive wait of 300 ms.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "deviceLineRig.h"
#include "deviceRig.h"
#include "joiningThread.h"
#include "noiseBytes.h"
#include "quirn.h"
#include "simReader.h"
#include "tempFolder.h"
#include "testFrames.h"

namespace {

using Bytes = sim::Bytes;
using Clock = std::chrono::steady_clock;
using deviceline::Case;
using deviceline::kCommand;
using deviceline::kFollowing;
using deviceline::Transport;
using testsupport::noise;

constexpr uint8_t kSpoiled = 0x20;

// A transport and channel model at one receive timeout; for the line-rule
// table also the rule it runs (an index into kLineRules).
struct TimedCase {
    Case line;
    int32_t receiveTimeoutMs;
    std::string name;
    int rule = -1;
};

void PrintTo(const TimedCase& c, std::ostream* os) { *os << c.name; }

std::string timedCaseName(const ::testing::TestParamInfo<TimedCase>& info) { return info.param.name; }

// What the reader writes instead of the answer frame.
struct Spoiling {
    const char* name;
    Bytes (*spoil)(const Bytes& frame);
    bool longAnswer = false;  // the frame spoiled carries 200 bytes more
};

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes withLength(Bytes f, unsigned length) {
    f[1] = static_cast<uint8_t>(length >> 8);
    f[2] = static_cast<uint8_t>(length);
    return f;
}

unsigned lengthOf(const Bytes& f) { return (unsigned(f[1]) << 8) | f[2]; }

const Spoiling kSpoilings[] = {
    {"cut after 5 bytes", [](const Bytes& f) { return Bytes(f.begin(), f.begin() + 5); }},
    {"a long answer cut after 5 bytes", [](const Bytes& f) { return Bytes(f.begin(), f.begin() + 5); }, true},
    {"a long answer cut in the middle", [](const Bytes& f) { return Bytes(f.begin(), f.begin() + 100); }, true},
    {"a wrong CRC",
     [](const Bytes& f) {
         Bytes b = f;
         b.back() ^= 0xFF;
         return b;
     }},
    {"a length one too long", [](const Bytes& f) { return withLength(f, lengthOf(f) + 1); }},
    {"a length one too short", [](const Bytes& f) { return withLength(f, lengthOf(f) - 1); }},
    {"a length of 32767", [](const Bytes& f) { return withLength(f, 0x7FFF); }},
    {"40 bytes of noise instead of the answer", [](const Bytes&) { return noise(40, 7); }},
    {"300 bytes of noise before the answer", [](const Bytes& f) { return concat(noise(300, 99), f); }},
    {"a lone 0xFF before the answer", [](const Bytes& f) { return concat({0xFF}, f); }},
    {"a header 02 7F FF before the answer", [](const Bytes& f) { return concat({0x02, 0x7F, 0xFF}, f); }},
};

constexpr const char* kGadgetText =
    "gadget:usbcontroller=udc0:readertype=RT:deviceid=00AB12:family=FAM:interface=IF";

// The simulated reader on the case's transport and a connected reader handle.
class DeviceLine : public ::testing::TestWithParam<TimedCase> {
protected:
    const Case& line() const { return GetParam().line; }

    void SetUp() override {
        REQUIRE_STAND_INS();
        const bool onePort = line().onePort;
        m_sim.reset(new sim::SimReader(onePort ? sim::Mode::OnePort : sim::Mode::TwoPort));
        m_sim->onCommand(kCommand, [this](const sim::Request& r) { return answer(r); });
        m_handle = QUIRN_Create(onePort ? 2 : 1, nullptr);
        ASSERT_GT(m_handle, 0);
        const std::string connector = deviceline::readerOn(line().transport, *m_sim, m_folder, m_env);
        m_connector = connector;
        if (line().transport == Transport::Gadget) {
            ASSERT_EQ(QUIRN_StartListener(m_handle, kGadgetText), 0);
            ASSERT_TRUE(m_sim->connectUnix(m_folder.file("udc0")));
        } else {
            ASSERT_EQ(QUIRN_ConnectByHost(m_handle, connector.c_str()), 0);
        }
        ASSERT_EQ(QUIRN_SetReceiveTimeout(m_handle, GetParam().receiveTimeoutMs), 0);
        // The gadget takes its host on a thread of its own: a command may
        // find none yet.
        int answered = -1;
        for (int i = 0; i < 20 && command(0x01, answered) != 0; ++i) {
        }
        ASSERT_EQ(answered, 0x01);
    }

    void TearDown() override {
        if (m_handle > 0) {
            QUIRN_DisconnectByHost(m_handle);
            QUIRN_Delete(m_handle);
        }
        if (m_sim) m_sim->stop();
    }

    // Sends command number n; the number its answer carries, or -1.
    // The reply holds a long answer too.
    int32_t command(uint8_t n, int& answered) {
        return deviceline::numberedCommand(m_handle, n, answered, 512, deviceline::AnswerLength::AtLeast3);
    }

    // The command whose answer the reader spoils so; should the spoiled
    // answer still pass, it must be that command's own.
    void sendSpoiled(const Spoiling& spoiling) {
        m_spoiling = &spoiling;
        int answered = -1;
        if (command(kSpoiled, answered) == 0) {
            EXPECT_EQ(answered, kSpoiled);
        }
        m_spoiling = nullptr;
    }

    // Commands first .. first + kFollowing - 1 each get their own answer.
    void expectOwnAnswersFrom(uint8_t first) {
        deviceline::expectOwnAnswersFrom(first, [this](uint8_t n, int& answered) { return command(n, answered); });
    }

    // The device library's receives so far on this connection.
    unsigned long receiveCalls() {
        const int32_t port = QUIRN_GetLowLevelPortHandle(m_handle);
        char text[32] = {};
        using Get = int(int, const char*, char*, unsigned int);
        int r = -1;
        switch (line().transport) {
        case Transport::Serial: {
            LoadedLibrary lib("libzkcom.so");
            if (Get* get = lib.entry<Get>("ZKCOM_GetPortPara")) r = get(port, "RECEIVECALLS", text, sizeof text);
            break;
        }
        case Transport::Usb: {
            LoadedLibrary lib("libzkusb.so");
            if (Get* get = lib.entry<Get>("ZKUSB_GetDevicePara")) r = get(port, "ReceiveCalls", text, sizeof text);
            break;
        }
        case Transport::Ble: {
            LoadedLibrary lib("libzkble.so");
            if (Get* get = lib.entry<Get>("ZKBLE_GetParameter")) r = get(port, "receivecalls", text, sizeof text);
            break;
        }
        case Transport::Tcp:  // no case here runs over TCP
        case Transport::Gadget:
            break;
        }
        EXPECT_EQ(r, 0) << "the stand-in's receive count";
        return std::strtoul(text, nullptr, 10);
    }

    std::atomic<const Spoiling*> m_spoiling{nullptr};
    // A command number whose answer comes behind four bytes that start a
    // frame of 256 bytes (a reader restarted while writing one); -1 for none.
    std::atomic<int> m_headFirst{-1};
    std::string m_connector;
    // A command number the reader never answers; -1 for none.
    std::atomic<int> m_unanswered{-1};
    // A command number whose answer (written twice when m_badRequestDoubled)
    // is followed by a reader request of 300 bytes with a wrong CRC that
    // holds the header of a frame of 256 bytes in its data; -1 for none.
    std::atomic<int> m_badRequestAfter{-1};
    std::atomic<bool> m_badRequestDoubled{false};
    // A command number whose answer pauses m_pauseMs after its first 5
    // bytes; -1 for none.
    std::atomic<int> m_pausedAnswer{-1};
    std::atomic<int> m_pauseMs{0};
    std::unique_ptr<sim::SimReader> m_sim;
    int32_t m_handle = 0;

private:
    std::optional<Bytes> answer(const sim::Request& r) {
        // The reader takes its time for each command.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const uint8_t n = r.payload.size() >= 2 ? r.payload[1] : 0;
        if (n == m_unanswered.load()) return std::nullopt;
        int expected = n;
        if (m_badRequestAfter.compare_exchange_strong(expected, -1)) {
            Bytes frames = testframes::frame(r.generation, 0x02, sim::SimReader::ok(kCommand, {n}), 0xFF);
            if (m_badRequestDoubled) frames = concat(frames, frames);
            Bytes payload = {0x22, 0x00, 0x01};
            payload.resize(300, 0x5A);
            payload[100] = r.generation;
            payload[101] = 0x01;
            payload[102] = 0x00;
            Bytes request = testframes::frame(r.generation, 0x01, payload, 0xFF);
            request.back() ^= 0x01;
            m_sim->sendRaw(concat(frames, request));
            return std::nullopt;
        }
        expected = n;
        if (m_pausedAnswer.compare_exchange_strong(expected, -1)) {
            const Bytes frame = testframes::frame(r.generation, 0x02, sim::SimReader::ok(kCommand, {n}), 0xFF);
            m_sim->sendRaw(Bytes(frame.begin(), frame.begin() + 5));
            std::this_thread::sleep_for(std::chrono::milliseconds(m_pauseMs.load()));
            m_sim->sendRaw(Bytes(frame.begin() + 5, frame.end()));
            return std::nullopt;
        }
        if (n == m_headFirst.load()) {
            const Bytes frame = testframes::frame(r.generation, 0x02, sim::SimReader::ok(kCommand, {n}), 0xFF);
            m_sim->sendRaw(Bytes{frame[0], 0x01, 0x00, 0xFF});
            m_sim->sendRaw(frame);
            return std::nullopt;
        }
        const Spoiling* spoiling = m_spoiling.load();
        if (n != kSpoiled || spoiling == nullptr) return sim::SimReader::ok(kCommand, {n});
        Bytes data = {n};
        if (spoiling->longAnswer) data.resize(201, 0x5A);
        // The frames of this connection, in the generation of the request.
        const Bytes frame = testframes::frame(r.generation, 0x02, sim::SimReader::ok(kCommand, data), 0xFF);
        m_sim->sendRaw(spoiling->spoil(frame));
        return std::nullopt;
    }

    testsupport::TempFolder m_folder{"kelm-devwire"};
    std::unique_ptr<ScopedEnv> m_env;
};

// The transports a host connects, in both channel models.
const Case kHostCases[] = {
    {"SerialOnePort", Transport::Serial, true}, {"SerialTwoPort", Transport::Serial, false},
    {"UsbOnePort", Transport::Usb, true},       {"UsbTwoPort", Transport::Usb, false},
    {"BleOnePort", Transport::Ble, true},       {"BleTwoPort", Transport::Ble, false},
};

std::vector<TimedCase> timed(const std::vector<Case>& lines, std::initializer_list<int32_t> timeoutsMs) {
    std::vector<TimedCase> cases;
    for (const Case& c : lines)
        for (const int32_t ms : timeoutsMs)
            cases.push_back({c, ms, std::string(c.name) + "At" + std::to_string(ms) + "ms"});
    return cases;
}

std::vector<TimedCase> hostCasesAt(std::initializer_list<int32_t> timeoutsMs) {
    return timed({std::begin(kHostCases), std::end(kHostCases)}, timeoutsMs);
}

// Every host transport at the three timeouts; the gadget above its own
// library's receive wait.
std::vector<TimedCase> everyCase() {
    std::vector<TimedCase> cases = hostCasesAt({200, 300, 500});
    const std::vector<TimedCase> gadget = timed({{"GadgetOnePort", Transport::Gadget, true}}, {500});
    cases.insert(cases.end(), gadget.begin(), gadget.end());
    return cases;
}

}  // namespace

// One connection takes every spoiled answer in turn, each followed by
// commands back to back.
TEST_P(DeviceLine, ASpoiledAnswerCostsAtMostItsCommand) {
    expectOwnAnswersFrom(0x40);
    uint8_t next = 0x60;
    for (const Spoiling& spoiling : kSpoilings) {
        SCOPED_TRACE(spoiling.name);
        sendSpoiled(spoiling);
        expectOwnAnswersFrom(next);
        next = static_cast<uint8_t>(next + kFollowing);
        if (HasFailure()) break;  // one broken row is told once, not by every row after it
    }
}

// A command the reader does not answer fails with -5015 once its receive
// timeout is over, not at the end of the device library's next 300 ms wait
// (a 200 ms timeout would last 300 ms, a 500 ms one 600 ms). The shortest
// of three tries is taken, so that a loaded machine cannot stretch them all.
// The commands after them get their own answers.
class DeviceTimeout : public DeviceLine {};

TEST_P(DeviceTimeout, AReceiveTimeoutLastsItsOwnLength) {
    constexpr uint8_t kSilent = 0x30;
    constexpr auto kLeeway = std::chrono::milliseconds(60);
    const auto timeout = std::chrono::milliseconds(GetParam().receiveTimeoutMs);
    m_unanswered = kSilent;
    auto shortest = Clock::duration::max();
    for (int i = 0; i < 3; ++i) {
        int answered = -1;
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(command(kSilent, answered), -5015);
        const Clock::duration took = Clock::now() - start;
        EXPECT_GE(took, timeout);
        if (took < shortest) shortest = took;
    }
    EXPECT_LT(shortest, timeout + kLeeway) << std::chrono::duration_cast<std::chrono::milliseconds>(shortest).count()
                                           << " ms";
    m_unanswered = -1;
    expectOwnAnswersFrom(0x40);
}

// One-port: the reader sends requests of 300 bytes, each in two parts 4 ms
// apart, right after the answer to every third command, so that the
// application's next command goes out between the two parts. The head of a
// request is something still arriving: every request reaches the callback,
// in order, and every command gets its own answer.
class DeviceRequest : public DeviceLine {
protected:
    struct Requests {
        std::mutex mutex;
        std::condition_variable changed;
        int count = 0;
        int outOfOrder = 0;
    };

    static int32_t onRequest(int32_t, void* context, const unsigned char* request, uint32_t length,
                             const unsigned char**, uint32_t*) {
        auto* requests = static_cast<Requests*>(context);
        std::lock_guard<std::mutex> lock(requests->mutex);
        if (length != kRequestLength || request[1] != requests->count) ++requests->outOfOrder;
        ++requests->count;
        requests->changed.notify_all();
        return 1;  // no answer
    }

    static constexpr uint32_t kRequestLength = 300;
};

TEST_P(DeviceRequest, ARequestInTwoPartsBesideBackToBackCommandsArrives) {
    constexpr int kRequests = 20;
    Requests requests;  // outlives the connection, which the fixture ends
    ASSERT_EQ(QUIRN_SetReaderRequestCallback(m_handle, &requests, &DeviceRequest::onRequest), 0);
    std::atomic<int> sent{0};
    // On the connection's own thread, so that nothing else is written
    // between the two parts of a request.
    m_sim->onCommand(kCommand, [&](const sim::Request& r) -> std::optional<Bytes> {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const uint8_t n = r.payload.size() >= 2 ? r.payload[1] : 0;
        const Bytes answer = sim::SimReader::ok(kCommand, {n});
        if (n % 3 != 0 || sent.load() == kRequests) return answer;
        Bytes payload(kRequestLength, 0x5A);
        payload[0] = 0x74;
        payload[1] = static_cast<uint8_t>(sent++);
        const Bytes request = testframes::frame(r.generation, 0x01, payload, 0xFF);
        m_sim->sendRaw(testframes::frame(r.generation, 0x02, answer, 0xFF));
        const std::size_t half = request.size() / 2;
        m_sim->sendRaw(Bytes(request.begin(), request.begin() + half));
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
        m_sim->sendRaw(Bytes(request.begin() + half, request.end()));
        return std::nullopt;
    });
    for (int i = 0; i < 3 * kRequests; ++i) {
        const uint8_t n = static_cast<uint8_t>(0x40 + i);
        int answered = -1;
        EXPECT_EQ(command(n, answered), 0) << "command " << int(n);
        EXPECT_EQ(answered, n) << "command " << int(n);
    }
    EXPECT_EQ(sent.load(), kRequests);
    std::unique_lock<std::mutex> lock(requests.mutex);
    requests.changed.wait_for(lock, std::chrono::seconds(10), [&] { return requests.count == kRequests; });
    EXPECT_EQ(requests.count, kRequests);
    EXPECT_EQ(requests.outOfOrder, 0);
}

// An idle line and a command whose answer takes 600 ms: the device
// library's receive is entered about once per its 300 ms wait. A receive
// left without its wait would be entered hundreds of times a second.
// The gadget is left out: its plug-in never changes the library's wait.
class DeviceWait : public DeviceLine {};

TEST_P(DeviceWait, TheDeviceWaitWakesOncePerWindow) {
    constexpr int kIdleMs = 600;
    constexpr unsigned long kMostCalls = 12;  // a sound wait: about 5
    int answered = -1;
    ASSERT_EQ(command(0x02, answered), 0);
    ASSERT_EQ(command(0x03, answered), 0);

    const unsigned long idleFrom = receiveCalls();
    // Nothing to wait for but the time itself: the case is an idle line.
    std::this_thread::sleep_for(std::chrono::milliseconds(kIdleMs));
    EXPECT_LE(receiveCalls() - idleFrom, kMostCalls) << "while idle";

    ASSERT_EQ(QUIRN_SetReceiveTimeout(m_handle, 2000), 0);
    sim::Faults slow;
    slow.delayMs = kIdleMs;
    slow.once = true;
    m_sim->setFaults(slow);
    const unsigned long waitFrom = receiveCalls();
    EXPECT_EQ(command(0x04, answered), 0);
    EXPECT_EQ(answered, 0x04);
    EXPECT_LE(receiveCalls() - waitFrom, kMostCalls) << "while a command waits";
}

// Four bytes that start a frame of 256 bytes in front of a command's whole
// answer: the head gives way to the whole frame behind its start, so the
// command gets its answer at once, at any receive timeout (none at all in
// two-port included), and so does every command after it.
class DeviceHead : public DeviceLine {};

TEST_P(DeviceHead, AHeadThatNeverEndsGivesWayToTheAnswerBehindIt) {
    for (uint8_t n = 0x50; n < 0x53; ++n) {
        m_headFirst = n;
        int answered = -1;
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(command(n, answered), 0);
        EXPECT_EQ(answered, n);
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000)) << "the head held the answer";
    }
    m_headFirst = -1;
    expectOwnAnswersFrom(0x40);
}

// One-port over a device library, whose waits nothing cuts short: the first
// command of a connection goes out at once, without waiting for the
// receiver thread to leave such a wait (up to the library's 300 ms window).
// The shortest of three connections is taken.
class DeviceFirstCommand : public DeviceLine {};

TEST_P(DeviceFirstCommand, TheFirstCommandOfAConnectionGoesOutAtOnce) {
    auto shortest = Clock::duration::max();
    for (int i = 0; i < 3; ++i) {
        QUIRN_DisconnectByHost(m_handle);
        ASSERT_EQ(QUIRN_ConnectByHost(m_handle, m_connector.c_str()), 0);
        ASSERT_EQ(QUIRN_SetReceiveTimeout(m_handle, GetParam().receiveTimeoutMs), 0);
        // The receiver thread is in the library's wait by now.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        int answered = -1;
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(command(0x02, answered), 0);
        const Clock::duration took = Clock::now() - start;
        if (took < shortest) shortest = took;
    }
    EXPECT_LT(shortest, std::chrono::milliseconds(150))
        << std::chrono::duration_cast<std::chrono::milliseconds>(shortest).count() << " ms";
}

// On a gadget connection the drain sees only what the SDK already holds,
// so what is left of a spoiled answer is still in the library when the next
// command goes out. Its head gives way to that command's whole answer
// behind it: at every receive timeout, the library's own wait of 300 ms and
// below included, the spoiled answer costs only its own command, and no
// command returns 0 with another command's answer. The cost is printed for
// the record.
class GadgetCost : public DeviceLine {};

TEST_P(GadgetCost, ASpoiledAnswerCostsOnlyItsCommand) {
    const Spoiling spoilings[] = {
        {"cut after its first byte", [](const Bytes& f) { return Bytes(f.begin(), f.begin() + 1); }},
        {"three bytes of noise instead", [](const Bytes&) { return noise(3, 5); }},
        {"a garbled length", [](const Bytes& f) { return withLength(f, lengthOf(f) + 40); }},
    };
    uint8_t next = 0x60;
    for (const Spoiling& spoiling : spoilings) {
        SCOPED_TRACE(spoiling.name);
        sendSpoiled(spoiling);
        int failed = 0, answered = -1;
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < 60; ++i, ++next) {
            if (command(next, answered) == 0) {
                EXPECT_EQ(answered, next) << "command " << int(next) << " took another's answer";
                break;
            }
            ++failed;
        }
        EXPECT_EQ(failed, 0) << "commands paid for the spoiled answer";
        std::printf("[ gadget   ] %s at %d ms: %d commands after it failed, over %ld ms\n", spoiling.name,
                    GetParam().receiveTimeoutMs, failed,
                    static_cast<long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()));
        expectOwnAnswersFrom(++next);
        next = static_cast<uint8_t>(next + kFollowing);
    }
}

namespace {

// The line's rules on every transport, TCP included, in both channel
// models: what the reader spoils here costs no command, on any transport.
class LineRules : public DeviceLine {
public:
    // A reader request with a wrong CRC, the header of a frame of 256 bytes
    // in its data, behind a command's answer, in step and behind a doubled
    // answer (the next command puts up the barrier): the request goes whole,
    // so neither that command nor the next one fails for it.
    void badRequest() {
        uint8_t n = 0x50;
        for (const bool doubled : {false, true}) {
            SCOPED_TRACE(doubled ? "across a barrier" : "in step");
            m_badRequestDoubled = doubled;
            for (int round = 0; round < 5; ++round) {
                m_badRequestAfter = n;
                expectOwnAnswer(n++, "the command the request follows");
                expectOwnAnswer(n++, "the command after the request");
            }
        }
    }

    // An answer that pauses 1.2 s after its first 5 bytes, at a receive
    // timeout of 3 s: its head waits as long as the command does, not the
    // transport's own receive wait.
    void pausedAnswer() {
        m_pauseMs = 1200;
        m_pausedAnswer = 0x50;
        expectOwnAnswer(0x50, "the paused answer");
        expectOwnAnswersFrom(0x51);
    }

    // Four bytes that start a frame of 256 bytes in front of a command's
    // whole answer: the head gives way to the answer at once, at every
    // receive timeout. The quickest of three is taken, so that a loaded
    // machine cannot stretch them all; a head that waited for its lifetime,
    // or for the transport's receive wait, would take 200 ms or more.
    void deadHead() {
        auto quickest = Clock::duration::max();
        for (uint8_t n = 0x50; n < 0x53; ++n) {
            m_headFirst = n;
            const Clock::time_point start = Clock::now();
            expectOwnAnswer(n, "the answer behind the head");
            quickest = std::min(quickest, Clock::now() - start);
        }
        m_headFirst = -1;
        EXPECT_LT(quickest, std::chrono::milliseconds(150))
            << std::chrono::duration_cast<std::chrono::milliseconds>(quickest).count() << " ms";
        expectOwnAnswersFrom(0x60);
    }

private:
    void expectOwnAnswer(uint8_t n, const char* what) {
        int answered = -1;
        EXPECT_EQ(command(n, answered), 0) << what << ", command " << int(n);
        EXPECT_EQ(answered, n) << what << ", command " << int(n);
    }
};

struct LineRule {
    const char* name;
    void (LineRules::*run)();
    std::initializer_list<int32_t> timeoutsMs;
};

const LineRule kLineRules[] = {
    {"ReaderRequestWithAWrongCrc", &LineRules::badRequest, {200, 300}},
    {"AnswerWithAPauseOf1200msInside", &LineRules::pausedAnswer, {3000}},
    {"HeadThatNeverEndsBeforeTheAnswer", &LineRules::deadHead, {200, 300, 500, 1000}},
};

std::vector<TimedCase> lineRuleCases() {
    const std::vector<Case> lines = {
        {"SerialOnePort", Transport::Serial, true}, {"SerialTwoPort", Transport::Serial, false},
        {"UsbOnePort", Transport::Usb, true},       {"UsbTwoPort", Transport::Usb, false},
        {"BleOnePort", Transport::Ble, true},       {"BleTwoPort", Transport::Ble, false},
        {"TcpOnePort", Transport::Tcp, true},       {"TcpTwoPort", Transport::Tcp, false},
    };
    std::vector<TimedCase> cases;
    for (int rule = 0; rule < static_cast<int>(std::size(kLineRules)); ++rule)
        for (TimedCase c : timed(lines, kLineRules[rule].timeoutsMs)) {
            c.name = std::string(kLineRules[rule].name) + "_" + c.name;
            c.rule = rule;
            cases.push_back(c);
        }
    return cases;
}

}  // namespace

TEST_P(LineRules, NoCommandPaysForTheFault) { (this->*kLineRules[GetParam().rule].run)(); }

std::vector<TimedCase> headCases() {
    std::vector<TimedCase> cases = timed({{"UsbOnePort", Transport::Usb, true}, {"UsbTwoPort", Transport::Usb, false}},
                                         {50, 5000});
    cases.push_back({{"UsbTwoPort", Transport::Usb, false}, 0, "UsbTwoPortWithoutLimit0"});
    cases.push_back({{"UsbTwoPort", Transport::Usb, false}, -1, "UsbTwoPortWithoutLimitMinus1"});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryTransport, LineRules, ::testing::ValuesIn(lineRuleCases()), timedCaseName);
INSTANTIATE_TEST_SUITE_P(Gadget, GadgetCost,
                         ::testing::ValuesIn(timed({{"GadgetOnePort", Transport::Gadget, true}}, {200, 300, 500, 1000})),
                         timedCaseName);
INSTANTIATE_TEST_SUITE_P(Usb, DeviceHead, ::testing::ValuesIn(headCases()), timedCaseName);
INSTANTIATE_TEST_SUITE_P(OnePortDevices, DeviceFirstCommand,
                         ::testing::ValuesIn(timed({{"SerialOnePort", Transport::Serial, true},
                                                    {"UsbOnePort", Transport::Usb, true}},
                                                   {500})),
                         timedCaseName);
INSTANTIATE_TEST_SUITE_P(EveryDeviceTransport, DeviceLine, ::testing::ValuesIn(everyCase()), timedCaseName);
INSTANTIATE_TEST_SUITE_P(EveryHostTransport, DeviceWait, ::testing::ValuesIn(hostCasesAt({500})), timedCaseName);
// 300 ms is the window itself: no case.
INSTANTIATE_TEST_SUITE_P(EveryHostTransport, DeviceTimeout, ::testing::ValuesIn(hostCasesAt({200, 500})),
                         timedCaseName);
INSTANTIATE_TEST_SUITE_P(OnePortDevices, DeviceRequest,
                         ::testing::ValuesIn(timed({{"SerialOnePort", Transport::Serial, true},
                                                    {"UsbOnePort", Transport::Usb, true},
                                                    {"BleOnePort", Transport::Ble, true}},
                                                   {200, 300, 500})),
                         timedCaseName);
