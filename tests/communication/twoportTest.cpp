// The two-port channel model through the reader object, against the
// simulated reader over the test transport "pair".
#include <gtest/gtest.h>

#include "joiningThread.h"
#include "readerRig.h"

using testframes::advanced;

namespace {
struct TwoPort : ReaderRig {
    TwoPort() : ReaderRig(false) {}
    // The reader connects to the listener and the connected callback has run.
    void acceptReader(RequestRecorder& rec, int expectedConnected) {
        ASSERT_EQ(0, readerConnects());
        ASSERT_TRUE(rec.waitFor([&] { return rec.connected == expectedConnected; }));
    }
};
}  // namespace

TEST(TwoPort, TransceiveOnTheApplicationChannel) {
    TwoPort rig;
    ASSERT_EQ(0, rig.connect());
    EXPECT_STREQ("AppCh=Con:RdrCh=Discon", rig.reader->getConnectState());
    rig.answerWith({0x10, 0x20});
    Bytes answer;
    ASSERT_EQ(0, rig.transceive({0x65}, answer));
    EXPECT_EQ(Bytes({0x65, 0x00, 0x10, 0x20}), answer);
    const auto got = rig.sim.commands();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(2, got[0].generation);
    EXPECT_EQ(Bytes({0x65}), got[0].payload);

    // Without a request the call only receives.
    rig.sim.sendRaw(advanced({0x22, 0x00, 0x01}), sim::Side::Accepted);
    ASSERT_EQ(0, rig.transceive({}, answer));
    EXPECT_EQ(Bytes({0x22, 0x00, 0x01}), answer);

    // Answer larger than the room, null pointers, request too long.
    uint32_t length = 2;
    unsigned char small[2];
    const unsigned char req[] = {0x65};
    EXPECT_EQ(QUIRN_ERR_PAYLOAD_TOO_LARGE, rig.reader->transceive(req, 1, small, &length));
    EXPECT_EQ(2u, length);
    EXPECT_EQ(QUIRN_ERR_NULL_POINTER, rig.reader->transceive(req, 1, nullptr, &length));
    EXPECT_EQ(QUIRN_ERR_NULL_POINTER, rig.reader->transceive(req, 1, small, nullptr));
    static unsigned char big[32763];
    EXPECT_EQ(QUIRN_ERR_PAYLOAD_TOO_LARGE, rig.reader->transceive(big, sizeof(big), small, &length));
}

TEST(TwoPort, TimeoutThenLateAnswerIsNotTakenForTheNextCommand) {
    TwoPort rig;
    ASSERT_EQ(0, rig.connect());
    rig.reader->setReceiveTimeout(150);
    // Later than the time-out rounded up to the plug-in's receive window.
    rig.sim.onCommand(0x11, [](const sim::Request&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2 * PairPlugin::kWindowMs + 100));
        return sim::SimReader::ok(0x11);
    });
    Bytes answer;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(QUIRN_ERR_RECEIVE_TIMEOUT, rig.transceive({0x11}, answer));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(140));
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * PairPlugin::kWindowMs + 300));
    rig.reader->setReceiveTimeout(2000);
    // The late answer has arrived; it is dropped at once, without waiting a
    // receive window, and the next command gets its own answer.
    const auto t1 = std::chrono::steady_clock::now();
    ASSERT_EQ(0, rig.transceive({0x65}, answer));
    EXPECT_EQ(Bytes({0x65, 0x80}), answer);
    EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::milliseconds(PairPlugin::kWindowMs / 2));
}

TEST(TwoPort, CorruptFrameOnTheApplicationChannel) {
    TwoPort rig;
    ASSERT_EQ(0, rig.connect());
    rig.reader->setReceiveTimeout(300);
    sim::Faults f;
    f.badCrc = true;
    rig.sim.setFaults(f);
    Bytes answer;
    // A frame with a wrong CRC is no answer: the reader skips it byte by byte.
    EXPECT_EQ(QUIRN_ERR_RECEIVE_TIMEOUT, rig.transceive({0x65}, answer));
    rig.sim.setFaults(sim::Faults());
    rig.answerWith({0x01});
    ASSERT_EQ(0, rig.transceive({0x66}, answer));
    EXPECT_EQ(Bytes({0x66, 0x00, 0x01}), answer);
}

TEST(TwoPort, TerminateDuringATransceive) {
    TwoPort rig;
    ASSERT_EQ(0, rig.connect());
    rig.sim.setFaults(noAnswer());
    rig.reader->setReceiveTimeout(-1);  // no limit
    testsupport::JoiningThread stopper([&] {
        rig.sim.waitCommands(1, 5000);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        rig.reader->terminate();
    });
    Bytes answer;
    EXPECT_EQ(QUIRN_ERR_TERMINATED, rig.transceive({0x65}, answer));
    stopper.join();
    EXPECT_EQ(QUIRN_ERR_TERMINATED, rig.transceive({0x65}, answer));  // until the next connection
}

TEST(TwoPort, PeerClosingTheApplicationChannelEndsTheConnection) {
    TwoPort rig;
    ASSERT_EQ(0, rig.connect());
    rig.sim.closeConnections();
    ASSERT_TRUE(rig.sim.waitOpenConnections(0, 5000));
    Bytes answer;
    EXPECT_EQ(QUIRN_ERR_DISCONNECTED_BY_PEER, rig.transceive({0x65}, answer));
    EXPECT_STREQ("AppCh=Discon:RdrCh=Discon", rig.reader->getConnectState());
    EXPECT_FALSE(rig.host()->m_connectionLock.isHeld());
    EXPECT_EQ(nullptr, rig.host()->m_plugin.get());
    EXPECT_EQ(QUIRN_ERR_NOT_CONNECTED, rig.transceive({0x65}, answer));
    ASSERT_EQ(0, rig.connect());
    rig.answerWith({});
    EXPECT_EQ(0, rig.transceive({0x65}, answer));
}

TEST(TwoPort, ReaderChannelAnswersABurstInOrder) {
    RequestRecorder rec;  // outlives the rig's threads
    TwoPort rig;
    rec.install(*rig.reader);
    ASSERT_EQ(0, rig.listen());
    rig.acceptReader(rec, 1);
    EXPECT_EQ("PAIR:Peer=sim", rec.peer);
    EXPECT_STREQ("AppCh=Discon:RdrCh=Con", rig.reader->getConnectState());
    EXPECT_EQ(QUIRN_ERR_LISTENER_RUNNING, rig.readerConnects());  // one reader connection at a time
    ASSERT_TRUE(rig.sim.waitOpenConnections(1, 5000));             // the refused one is closed
    std::vector<Bytes> burst;
    for (int i = 0; i < 100; ++i) burst.push_back({0x22, 0x00, static_cast<uint8_t>(i)});
    ASSERT_TRUE(rig.sim.sendRequests(burst));
    ASSERT_TRUE(rec.waitFor([&] { return rec.requests.size() == 100; }));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(i, rec.requests[i][2]);
    ASSERT_TRUE(rig.sim.waitAnswers(100, 5000));
    const auto answers = rig.sim.answers();
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(2, answers[i].generation);
        EXPECT_EQ(i + 1, answers[i].payload[2]);
    }
}

TEST(TwoPort, RequestWithCommand77GetsTheBusAddressAppended) {
    RequestRecorder rec;  // outlives the rig's threads
    TwoPort rig;
    rec.install(*rig.reader);
    ASSERT_EQ(0, rig.listen());
    rig.acceptReader(rec, 1);
    rig.sim.sendRaw(advanced({0x77, 0x00, 0x01}, 0x2A), sim::Side::Outgoing);
    rig.sim.sendRaw(advanced({0x22, 0x00, 0x01}, 0x2A), sim::Side::Outgoing);
    ASSERT_TRUE(rec.waitFor([&] { return rec.requests.size() == 2; }));
    EXPECT_EQ(Bytes({0x77, 0x00, 0x01, 0x2A}), rec.requests[0]);
    EXPECT_EQ(Bytes({0x22, 0x00, 0x01}), rec.requests[1]);
}

TEST(TwoPort, ReaderRequestWhileACommandWaits) {
    RequestRecorder rec;  // outlives the rig's threads
    TwoPort rig;
    rec.install(*rig.reader);
    ASSERT_EQ(0, rig.connect());
    ASSERT_EQ(0, rig.listen());
    rig.acceptReader(rec, 1);
    rig.sim.onCommand(0x65, [&](const sim::Request&) {
        // The reader sends a request on its own channel before it answers the command.
        rig.sim.sendRequest({0x22, 0x00, 0x05});
        rig.sim.waitAnswers(1, 5000);
        return sim::SimReader::ok(0x65);
    });
    Bytes answer;
    ASSERT_EQ(0, rig.transceive({0x65}, answer));
    EXPECT_EQ(Bytes({0x65, 0x00}), answer);
    EXPECT_EQ(1u, rig.sim.answers().size());
}

TEST(TwoPort, StopListenerEndsTheReaderChannel) {
    RequestRecorder rec;  // outlives the rig's threads
    TwoPort rig;
    rec.install(*rig.reader);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(0, rig.listen());
        rig.acceptReader(rec, round + 1);
        rig.reader->stopListener();
        EXPECT_EQ(round + 1, rec.disconnected);
        EXPECT_EQ(-1, rig.listened()->m_portHandle.load());
        EXPECT_EQ(nullptr, rig.listened()->m_plugin.get());
        EXPECT_EQ(0, rig.listened()->m_acceptedPluginType.load());
        EXPECT_EQ("", rig.listened()->m_acceptedPeer);
        EXPECT_EQ(-1, rig.readerConnects());  // no listener any more
    }
}

TEST(TwoPort, TerminateJustBeforeAReceiveIsNotLost) {
    // A terminate that lands while the thread is between two receives must still end it.
    RequestRecorder rec;  // outlives the rig's threads
    TwoPort rig;
    rec.delayMs = 20;
    rec.install(*rig.reader);
    ASSERT_EQ(0, rig.listen());
    for (int round = 0; round < 30; ++round) {
        ASSERT_EQ(0, rig.readerConnects());
        rig.sim.sendRequest({0x22, 0x00});
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 5 * 6));
        rig.reader->terminate();
        ASSERT_TRUE(ReaderRig::waitEnded(rig.listened(), 3000)) << "round " << round;
        rig.sim.closeConnections();
        // A terminated reader object takes no further reader connections.
        EXPECT_EQ(QUIRN_ERR_TERMINATING, rig.readerConnects());
        rig.reader.reset(new QuirnReader(1));
        rec.install(*rig.reader);
        ASSERT_EQ(0, rig.listen());
    }
}

TEST(TwoPort, ReaderClosesTheReaderChannel) {
    RequestRecorder rec;  // outlives the rig's threads
    TwoPort rig;
    rec.install(*rig.reader);
    ASSERT_EQ(0, rig.listen());
    rig.acceptReader(rec, 1);
    rig.sim.closeConnections();
    ASSERT_TRUE(rec.waitFor([&] { return rec.disconnected == 1; }));
    ASSERT_TRUE(ReaderRig::waitEnded(rig.listened(), 3000));
    EXPECT_EQ(-1, rig.listened()->m_portHandle.load());
    // The next hand-over works.
    rig.acceptReader(rec, 2);
}
