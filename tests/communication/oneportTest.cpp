// The one-port channel model through the reader object, against the
// simulated reader over the test transport "pair" (and TCP where noted).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "joiningThread.h"
#include "readerRig.h"

using testframes::enhanced;

namespace {
constexpr uint8_t kReq = 0x01;
constexpr uint8_t kRsp = 0x02;

struct OnePort : ReaderRig {
    OnePort() : ReaderRig(true) {}
};
}  // namespace

TEST(OnePort, TransceiveReturnsTheAnswerPayload) {
    OnePort rig;
    ASSERT_EQ(0, rig.connect());
    EXPECT_STREQ("SingleCh=Con", rig.reader->getConnectState());
    rig.answerWith({0xAA, 0xBB});
    Bytes answer;
    ASSERT_EQ(0, rig.transceive({0x65}, answer));
    EXPECT_EQ(Bytes({0x65, 0x00, 0xAA, 0xBB}), answer);
    // The host sent one enhanced request frame with direction 1.
    const auto got = rig.sim.commands();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(3, got[0].generation);
    EXPECT_EQ(kReq, got[0].direction);
    EXPECT_EQ(0xFF, got[0].bus);
    EXPECT_EQ(Bytes({0x65}), got[0].payload);
}

TEST(OnePort, ArgumentErrors) {
    OnePort rig;
    ASSERT_EQ(0, rig.connect());
    unsigned char answer[8];
    uint32_t length = sizeof(answer);
    const unsigned char req[] = {0x65};
    EXPECT_EQ(QUIRN_ERR_NULL_POINTER, rig.reader->transceive(nullptr, 1, answer, &length));
    EXPECT_EQ(QUIRN_ERR_NULL_POINTER, rig.reader->transceive(req, 1, nullptr, &length));
    EXPECT_EQ(QUIRN_ERR_NULL_POINTER, rig.reader->transceive(req, 1, answer, nullptr));
    static unsigned char big[32761];
    EXPECT_EQ(QUIRN_ERR_PAYLOAD_TOO_LARGE, rig.reader->transceive(big, sizeof(big), answer, &length));
    // An answer larger than the room: -5017 and the length unchanged.
    rig.answerWith({1, 2, 3, 4, 5, 6, 7, 8});
    length = 4;
    EXPECT_EQ(QUIRN_ERR_PAYLOAD_TOO_LARGE, rig.reader->transceive(req, 1, answer, &length));
    EXPECT_EQ(4u, length);
}

TEST(OnePort, TimeoutsAndALateAnswer) {
    OnePort rig;
    ASSERT_EQ(0, rig.connect());
    rig.sim.onCommand(0x65, [](const sim::Request&) { return std::nullopt; });  // never answered
    rig.reader->setReceiveTimeout(0);
    Bytes answer;
    EXPECT_EQ(QUIRN_ERR_RECEIVE_TIMEOUT, rig.transceive({0x65}, answer));  // sent, then at once
    ASSERT_TRUE(rig.sim.waitCommands(1, 5000));

    // No answer within 150 ms; the answer comes afterwards and must not be
    // taken for the answer of the next command.
    rig.reader->setReceiveTimeout(150);
    rig.sim.onCommand(0x11, [](const sim::Request&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return sim::SimReader::ok(0x11, {0x01});
    });
    rig.sim.onCommand(0x22, [](const sim::Request&) { return sim::SimReader::ok(0x22, {0x02}); });
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(QUIRN_ERR_RECEIVE_TIMEOUT, rig.transceive({0x11}, answer));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(140));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the late answer is in by now
    rig.reader->setReceiveTimeout(2000);
    ASSERT_EQ(0, rig.transceive({0x22}, answer));
    EXPECT_EQ(Bytes({0x22, 0x00, 0x02}), answer);
}

TEST(OnePort, ZeroLengthTransceiveReturnsTheFurtherAnswer) {
    OnePort rig;
    ASSERT_EQ(0, rig.connect());
    // The reader answers in two frames, the second right after the first.
    rig.sim.onCommand(0x65, [&](const sim::Request&) {
        rig.sim.sendRaw(enhanced({0x65, 0x00, 0x01}, kRsp));
        return sim::SimReader::ok(0x65, {0x02});
    });
    Bytes answer;
    ASSERT_EQ(0, rig.transceive({0x65}, answer));
    EXPECT_EQ(Bytes({0x65, 0x00, 0x01}), answer);
    // The further answer may already be in before this call starts: not lost.
    ASSERT_EQ(0, rig.transceive({}, answer));
    EXPECT_EQ(Bytes({0x65, 0x00, 0x02}), answer);
    EXPECT_EQ(1u, rig.sim.commands().size());  // nothing was sent for the second call
    // And one that arrives while the call waits.
    testsupport::JoiningThread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        rig.sim.sendRaw(enhanced({0x65, 0x00, 0x03}, kRsp));
    });
    ASSERT_EQ(0, rig.transceive({}, answer));
    later.join();
    EXPECT_EQ(Bytes({0x65, 0x00, 0x03}), answer);
}

// Answers that arrive while no call waits stay queued in arrival order for
// the calls without a request: up to 16 of them, a further one dropping the
// oldest. A call that sends a request drops them first.
TEST(OnePort, AnswersWithoutAWaitingCallStayQueued) {
    OnePort rig;
    ASSERT_EQ(0, rig.connect());
    rig.reader->setReceiveTimeout(300);
    rig.answerWith({0x01});
    auto burst = [](uint8_t first, uint8_t count) {
        Bytes all;
        for (uint8_t i = 0; i < count; ++i) {
            const Bytes f = enhanced({0x65, 0x94, static_cast<uint8_t>(first + i)}, kRsp);
            all.insert(all.end(), f.begin(), f.end());
        }
        return all;
    };
    Bytes answer;
    ASSERT_EQ(0, rig.transceive({0x65}, answer));
    // Sixteen in one write, none lost.
    ASSERT_TRUE(rig.sim.sendRaw(burst(0, 16)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (uint8_t i = 0; i < 16; ++i) {
        ASSERT_EQ(0, rig.transceive({}, answer)) << int(i);
        EXPECT_EQ(Bytes({0x65, 0x94, i}), answer);
    }
    // Seventeen, more than the queue holds: none is lost, the last waits in
    // the connection until there is room.
    ASSERT_TRUE(rig.sim.sendRaw(burst(0x20, 17)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (uint8_t i = 0; i < 17; ++i) {
        ASSERT_EQ(0, rig.transceive({}, answer)) << int(i);
        EXPECT_EQ(Bytes({0x65, 0x94, static_cast<uint8_t>(0x20 + i)}), answer);
    }
    EXPECT_EQ(QUIRN_ERR_RECEIVE_TIMEOUT, rig.transceive({}, answer));
    // A request drops what is queued: its own answer comes back.
    ASSERT_TRUE(rig.sim.sendRaw(burst(0x40, 3)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(0, rig.transceive({0x65}, answer));
    EXPECT_EQ(Bytes({0x65, 0x00, 0x01}), answer);
    EXPECT_EQ(QUIRN_ERR_RECEIVE_TIMEOUT, rig.transceive({}, answer));
}

TEST(OnePort, ReaderRequestsAreAnsweredWhileACommandWaits) {
    RequestRecorder rec;  // outlives the rig's threads
    OnePort rig;
    rec.install(*rig.reader);
    ASSERT_EQ(0, rig.connect());
    // The reader first sends a request of its own, then the answer to the command.
    rig.sim.onCommand(0x65, [&](const sim::Request&) {
        rig.sim.sendRequest({0x22, 0x00, 0x05});
        return sim::SimReader::ok(0x65, {0x77});
    });
    Bytes answer;
    ASSERT_EQ(0, rig.transceive({0x65}, answer));
    EXPECT_EQ(Bytes({0x65, 0x00, 0x77}), answer);
    ASSERT_TRUE(rig.sim.waitAnswers(1, 5000));
    const auto got = rig.sim.answers();
    EXPECT_EQ(kRsp, got[0].direction);  // the host's answer to the reader's request
    EXPECT_EQ(Bytes({0x22, 0x00, 0x01}), got[0].payload);
}

TEST(OnePort, BurstOfReaderRequestsAllDeliveredInOrder) {
    RequestRecorder rec;  // outlives the rig's threads
    OnePort rig;
    rec.delayMs = 1;
    rec.install(*rig.reader);
    ASSERT_EQ(0, rig.connect());
    std::vector<Bytes> burst;
    for (int i = 0; i < 100; ++i) burst.push_back({0x22, 0x00, static_cast<uint8_t>(i)});
    ASSERT_TRUE(rig.sim.sendRequests(burst));  // back to back, in one write
    ASSERT_TRUE(rec.waitFor([&] { return rec.requests.size() == 100; }));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(Bytes({0x22, 0x00, static_cast<uint8_t>(i)}), rec.requests[i]) << i;
    ASSERT_TRUE(rig.sim.waitAnswers(100, 5000));
    const auto answers = rig.sim.answers();
    for (int i = 0; i < 100; ++i) EXPECT_EQ(i + 1, answers[i].payload[2]);
    EXPECT_EQ(0u, rig.sim.invalidFrames());
}

TEST(OnePort, NoAnswerWithoutCallbackOrWithRefusal) {
    RequestRecorder rec;
    OnePort rig;
    ASSERT_EQ(0, rig.connect());
    rig.sim.sendRequest({0x22, 0x00});
    rec.answer = false;
    rec.install(*rig.reader);
    rig.sim.sendRequest({0x23, 0x00});
    // The first request may still reach the recorder if it is handled after
    // the install; either way neither is answered.
    ASSERT_TRUE(rec.waitFor([&] { return !rec.requests.empty() && rec.requests.back()[0] == 0x23; }));
    rig.answerWith({});
    Bytes answer;
    ASSERT_EQ(0, rig.transceive({0x65}, answer));
    EXPECT_TRUE(rig.sim.answers().empty());
}

TEST(OnePort, CorruptTruncatedAndForeignFramesAreDropped) {
    RequestRecorder rec;  // outlives the rig's threads
    OnePort rig;
    rec.install(*rig.reader);
    ASSERT_EQ(0, rig.connect());
    Bytes bad = enhanced({0x22, 0x00, 0x01}, kReq);
    bad[7] ^= 0x40;  // CRC no longer matches
    rig.sim.sendRaw(bad);
    rig.sim.sendRaw(testframes::advanced({0x22, 0x00}));  // wrong generation
    rig.sim.sendRaw(enhanced({0x22, 0x00}, 0x00));        // no direction
    rig.sim.sendRaw({0x03, 0x00, 0x02, 0x00, 0x01});      // length field too short
    rig.sim.sendRaw(enhanced({0x24, 0x00, 0x09}, 0x03));  // both bits: a request
    ASSERT_TRUE(rec.waitFor([&] { return rec.requests.size() == 1; }));
    EXPECT_EQ(Bytes({0x24, 0x00, 0x09}), rec.requests[0]);
    rig.answerWith({0x42});
    Bytes answer;
    ASSERT_EQ(0, rig.transceive({0x65}, answer));
    EXPECT_EQ(Bytes({0x65, 0x00, 0x42}), answer);
}

TEST(OnePort, TerminateEndsAWaitingTransceiveAndTheConnection) {
    OnePort rig;
    ASSERT_EQ(0, rig.connect());
    rig.sim.setFaults(noAnswer());
    rig.reader->setReceiveTimeout(10000);
    testsupport::JoiningThread stopper([&] {
        rig.sim.waitCommands(1, 5000);
        rig.reader->terminate();
    });
    Bytes answer;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(QUIRN_ERR_TERMINATED, rig.transceive({0x65}, answer));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    stopper.join();
    // The channel closes itself: plug-in gone, port handle -1, lock free.
    ASSERT_TRUE(rig.waitHostEnded());
    EXPECT_EQ(-1, rig.host()->m_portHandle.load());
    EXPECT_EQ(nullptr, rig.host()->m_plugin.get());
    EXPECT_EQ(QUIRN_ERR_NOT_CONNECTED, rig.transceive({0x65}, answer));
}

TEST(OnePort, ReaderClosingTheConnection) {
    RequestRecorder rec;  // outlives the rig's threads
    OnePort rig;
    rec.install(*rig.reader);
    ASSERT_EQ(0, rig.connect());
    rig.sim.closeConnections();
    ASSERT_TRUE(rec.waitFor([&] { return rec.disconnected == 1; }));
    ASSERT_TRUE(rig.waitHostEnded());
    EXPECT_EQ(-1, rig.host()->m_portHandle.load());
    EXPECT_EQ(nullptr, rig.host()->m_plugin.get());
    EXPECT_STREQ("SingleCh=Discon", rig.reader->getConnectState());
    Bytes answer;
    EXPECT_EQ(QUIRN_ERR_NOT_CONNECTED, rig.transceive({0x65}, answer));
    EXPECT_EQ(0, rec.connected);
    EXPECT_EQ(1, rec.disconnected);
    // A new connection works.
    ASSERT_EQ(0, rig.connect());
    rig.answerWith({0x01});
    EXPECT_EQ(0, rig.transceive({0x65}, answer));
}

// Plug-in parameters passed on one thread while the reader keeps closing the
// connection: the callback thread that ends it never frees the plug-in under
// a parameter call.
TEST(OnePort, PluginParametersWhileTheReaderClosesTheConnection) {
    OnePort rig;
    std::atomic<bool> done{false};
    testsupport::JoiningThread parameters(testsupport::Release{[&] { done = true; }}, [&] {
        while (!done.load()) rig.reader->paramPlugin(rig.host(), "Baud=38400:Frame=8E1");
    });
    auto rounds = [&] {
        for (int round = 0; round < 30; ++round) {
            ASSERT_EQ(0, rig.connect());
            rig.sim.closeConnections();
            ASSERT_TRUE(rig.waitHostEnded());
        }
    };
    rounds();
    parameters.join();
}

TEST(OnePort, RepeatedConnectsByHostAndByListener) {
    RequestRecorder rec;  // outlives the rig's threads
    OnePort rig;
    rec.install(*rig.reader);
    ASSERT_EQ(0, rig.listen());
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const bool byListener = round % 2 == 1;
        ASSERT_EQ(0, byListener ? rig.readerConnects() : rig.connect());
        EXPECT_EQ(QUIRN_ERR_CONNECT_FAILED, rig.connect());  // already connected
        rig.answerWith({static_cast<uint8_t>(round)});
        Bytes answer;
        ASSERT_EQ(0, rig.transceive({0x65}, answer));
        EXPECT_EQ(round, answer[2]);
        rig.reader->disconnectByHost();  // closes the connection and frees the lock
        EXPECT_EQ(-1, rig.host()->m_portHandle.load());
        EXPECT_FALSE(rig.host()->m_connectionLock.isHeld());
        ASSERT_TRUE(rig.sim.waitOpenConnections(0, 5000));
    }
    EXPECT_EQ(10, rec.connected);  // only the connections taken over from a listener
    EXPECT_EQ(0, rec.disconnected);
    EXPECT_EQ("PAIR:Peer=sim", rec.peer);
}

TEST(OnePort, LateAnswerDoesNotSurviveIntoTheNextConnection) {
    OnePort rig;
    ASSERT_EQ(0, rig.connect());
    rig.reader->setReceiveTimeout(50);
    rig.sim.setFaults(answerAfter(150));
    Bytes answer;
    EXPECT_EQ(QUIRN_ERR_RECEIVE_TIMEOUT, rig.transceive({0x65}, answer));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the late answer is queued
    rig.reader->disconnectByHost();
    ASSERT_EQ(0, rig.connect());
    rig.sim.setFaults(noAnswer());
    rig.reader->setReceiveTimeout(100);
    EXPECT_EQ(QUIRN_ERR_RECEIVE_TIMEOUT, rig.transceive({}, answer));
}

// A waiting command reads the connection itself while the receiver thread
// gives way: over "pair" the receiver thread waits inside the plug-in and is
// interrupted; over TCP it sleeps in its idle wait, which is disarmed while
// the command reads. The cases below run over both.
namespace {
enum class Link { kPair, kTcp };
std::string linkName(const testing::TestParamInfo<Link>& info) { return info.param == Link::kPair ? "Pair" : "Tcp"; }

struct OnePortLink : testing::TestWithParam<Link> {
    RequestRecorder rec;  // outlives the rig's threads
    OnePort rig;
    int tcpPort = GetParam() == Link::kTcp ? rig.sim.listenTcp() : 0;
    // Returns with the simulated reader's side open: over TCP it accepts on
    // a thread of its own, and a request it sends before then goes nowhere.
    // Each case connects while none is open, so the one open is this one.
    int32_t connect() {
        if (GetParam() == Link::kPair) return rig.connect();
        const int32_t r =
            rig.reader->connectByHost(("TCP:IpAddress=127.0.0.1:Port=" + std::to_string(tcpPort)).c_str());
        if (r == 0) {
            EXPECT_TRUE(rig.sim.waitOpenConnections(1, 5000)) << "the simulated reader took the connection";
        }
        return r;
    }
};
}  // namespace

// Reader requests that come before and after the answer a command waits for
// reach the callback in the order sent, round after round, and every command
// gets its own answer.
TEST_P(OnePortLink, ReaderRequestsAroundAWaitedAnswerKeepTheirOrder) {
    rec.install(*rig.reader);
    ASSERT_EQ(0, connect());
    std::atomic<int> sent{0};
    rig.sim.onCommand(0x65, [&](const sim::Request& r) {
        rig.sim.sendRequest({0x22, 0x00, static_cast<uint8_t>(sent++)});
        rig.sim.sendRequest({0x22, 0x00, static_cast<uint8_t>(sent++)});
        rig.sim.sendRaw(enhanced({0x65, 0x00, r.payload[1]}, kRsp));
        rig.sim.sendRequest({0x22, 0x00, static_cast<uint8_t>(sent++)});
        return std::nullopt;
    });
    constexpr int kRounds = 60;
    for (int i = 0; i < kRounds; ++i) {
        Bytes answer;
        ASSERT_EQ(0, rig.transceive({0x65, static_cast<uint8_t>(i)}, answer)) << i;
        EXPECT_EQ(Bytes({0x65, 0x00, static_cast<uint8_t>(i)}), answer);
    }
    ASSERT_TRUE(rec.waitFor([&] { return rec.requests.size() == 3 * kRounds; }));
    for (int i = 0; i < 3 * kRounds; ++i) EXPECT_EQ(static_cast<uint8_t>(i), rec.requests[i][2]) << i;
    ASSERT_TRUE(rig.sim.waitAnswers(3 * kRounds, 5000));
    // With no command running the receiver thread reads again, also after a
    // command whose answer came alone.
    rig.sim.onCommand(0x66, [](const sim::Request&) { return sim::SimReader::ok(0x66); });
    Bytes answer;
    ASSERT_EQ(0, rig.transceive({0x66}, answer));
    ASSERT_TRUE(rig.sim.sendRequest({0x23, 0x00}));
    ASSERT_TRUE(rec.waitFor([&] { return rec.requests.size() == 3 * kRounds + 1; }));
}

// Several threads command at once while the reader sends requests of its
// own: each command gets the answer to its own request, no reader request is
// lost.
TEST_P(OnePortLink, SeveralThreadsCommandAtOnceWhileTheReaderSendsRequests) {
    rec.install(*rig.reader);
    ASSERT_EQ(0, connect());
    constexpr int kThreads = 4, kCommands = 40, kRequests = 100;
    for (int t = 0; t < kThreads; ++t)
        rig.sim.onCommand(static_cast<uint8_t>(0x30 + t),
                          [](const sim::Request& r) { return sim::SimReader::ok(r.command(), {r.payload[1]}); });
    std::atomic<int> failures{0}, unsent{0};
    {
        std::vector<testsupport::JoiningThread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < kCommands; ++i) {
                    const uint8_t command = static_cast<uint8_t>(0x30 + t), tag = static_cast<uint8_t>(i);
                    Bytes answer;
                    if (rig.transceive({command, tag}, answer) != 0 || answer != Bytes({command, 0x00, tag})) ++failures;
                }
            });
        threads.emplace_back([&] {
            for (int i = 0; i < kRequests; ++i)
                if (!rig.sim.sendRequest({0x22, 0x00, static_cast<uint8_t>(i)})) ++unsent;
        });
    }
    EXPECT_EQ(0, failures.load());
    ASSERT_EQ(0, unsent.load()) << "requests the simulated reader could not send";
    ASSERT_TRUE(rec.waitFor([&] { return rec.requests.size() == kRequests; }));
    for (int i = 0; i < kRequests; ++i) EXPECT_EQ(static_cast<uint8_t>(i), rec.requests[i][2]) << i;
}

// A connection that ends while a command waits for its answer (and reads the
// connection itself) ends the command at once with the code of the end; the
// connection is gone and a new one works.
TEST_P(OnePortLink, ConnectionEndsWhileACommandWaits) {
    struct Case {
        const char* name;
        int32_t expected;
        std::function<void(OnePortLink&)> end;
    };
    // Terminate last: the reader object stays terminated.
    const Case cases[] = {
        {"disconnect by host", QUIRN_ERR_TERMINATED, [](OnePortLink& f) { f.rig.reader->disconnectByHost(); }},
        {"reader closes", QUIRN_ERR_DISCONNECTED_BY_PEER, [](OnePortLink& f) { f.rig.sim.closeConnections(); }},
        {"terminate", QUIRN_ERR_TERMINATED, [](OnePortLink& f) { f.rig.reader->terminate(); }},
    };
    rec.install(*rig.reader);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.sim.setFaults(noAnswer());
        ASSERT_EQ(0, connect());
        rig.reader->setReceiveTimeout(20000);
        const size_t before = rig.sim.commands().size();
        testsupport::JoiningThread ender([&] {
            rig.sim.waitCommands(before + 1, 5000);
            c.end(*this);
        });
        Bytes answer;
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(c.expected, rig.transceive({0x65}, answer));
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
        ender.join();
        ASSERT_TRUE(rig.waitHostEnded());
        EXPECT_EQ(nullptr, rig.host()->m_plugin.get());
        EXPECT_EQ(QUIRN_ERR_NOT_CONNECTED, rig.transceive({0x65}, answer));
        ASSERT_TRUE(rig.sim.waitOpenConnections(0, 5000));
        if (&c == &cases[2]) break;
        rig.sim.setFaults(sim::Faults());
        ASSERT_EQ(0, connect());
        rig.answerWith({0x01});
        ASSERT_EQ(0, rig.transceive({0x65}, answer));
        EXPECT_EQ(Bytes({0x65, 0x00, 0x01}), answer);
        rig.reader->disconnectByHost();
        ASSERT_TRUE(rig.sim.waitOpenConnections(0, 5000));
    }
    EXPECT_EQ(1, rec.disconnected);  // only the close by the reader
}

// An answer that comes garbled, cut off or late ends its command with a
// receive timeout, and the next command gets its own answer, not a part or
// a copy of the bad one.
TEST_P(OnePortLink, BadAnswerTimesOutAndTheNextCommandGetsItsOwn) {
    struct Case {
        const char* name;
        std::function<void(sim::SimReader&)> answer;
    };
    const Case cases[] = {
        {"garbled",
         [](sim::SimReader& s) {
             Bytes f = enhanced({0x11, 0x00, 0x01, 0x02}, kRsp);
             f[7] ^= 0x40;
             s.sendRaw(f);
         }},
        {"cut",
         [](sim::SimReader& s) {
             Bytes f = enhanced({0x11, 0x00, 0x01, 0x02}, kRsp);
             f.resize(f.size() - 3);
             s.sendRaw(f);
         }},
        {"late",
         [](sim::SimReader& s) {
             std::this_thread::sleep_for(std::chrono::milliseconds(400));
             s.sendRaw(enhanced({0x11, 0x00, 0x01, 0x02}, kRsp));
         }},
    };
    ASSERT_EQ(0, connect());
    rig.sim.onCommand(0x22, [](const sim::Request&) { return sim::SimReader::ok(0x22, {0x07}); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.sim.onCommand(0x11, [&](const sim::Request&) {
            c.answer(rig.sim);
            return std::nullopt;
        });
        rig.reader->setReceiveTimeout(200);
        Bytes answer;
        EXPECT_EQ(QUIRN_ERR_RECEIVE_TIMEOUT, rig.transceive({0x11}, answer));
        rig.reader->setReceiveTimeout(3000);
        ASSERT_EQ(0, rig.transceive({0x22}, answer));
        EXPECT_EQ(Bytes({0x22, 0x00, 0x07}), answer);
    }
}

INSTANTIATE_TEST_SUITE_P(Links, OnePortLink, testing::Values(Link::kPair, Link::kTcp), linkName);
