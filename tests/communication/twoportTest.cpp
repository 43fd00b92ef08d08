#include <gtest/gtest.h>

#include "channelRigs.h"

using testframes::advanced;
using testframes::Bytes;

TEST(TwoPort, TransceiveOnTheApplicationChannel) {
    TwoPortRig rig;
    rig.connectApp();
    rig.answerWith({0x10, 0x20});
    Bytes answer;
    ASSERT_EQ(0, rig.transceive({0x65}, answer));
    EXPECT_EQ(Bytes({0x65, 0x00, 0x10, 0x20}), answer);
    const auto got = rig.appLink.peer->received();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(2, got[0].generation);
    EXPECT_EQ(Bytes({0x65}), got[0].payload);

    // Without a request the call only receives.
    rig.appLink.peer->send(advanced({0x22, 0x00, 0x01}));
    ASSERT_EQ(0, rig.transceive({}, answer));
    EXPECT_EQ(Bytes({0x22, 0x00, 0x01}), answer);

    // Answer larger than the room, null pointers, request too long.
    uint32_t length = 2;
    unsigned char small[2];
    const unsigned char req[] = {0x65};
    EXPECT_EQ(QUIRN_ERR_PAYLOAD_TOO_LARGE, rig.appChannel.transceive(req, 1, small, &length));
    EXPECT_EQ(2u, length);
    EXPECT_EQ(QUIRN_ERR_NULL_POINTER, rig.appChannel.transceive(req, 1, nullptr, &length));
    EXPECT_EQ(QUIRN_ERR_NULL_POINTER, rig.appChannel.transceive(req, 1, small, nullptr));
    static unsigned char big[32763];
    EXPECT_EQ(QUIRN_ERR_PAYLOAD_TOO_LARGE, rig.appChannel.transceive(big, sizeof(big), small, &length));
}

TEST(TwoPort, TimeoutThenLateAnswerIsNotTakenForTheNextCommand) {
    TwoPortRig rig;
    rig.connectApp();
    rig.appRx.m_receiveTimeout = 150;
    rig.appLink.peer->setHandler([](const testframes::Parsed& req) {
        if (req.payload[0] == 0x11) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return std::vector<Bytes>{advanced({req.payload[0], 0x00})};
    });
    Bytes answer;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(QUIRN_ERR_RECEIVE_TIMEOUT, rig.transceive({0x11}, answer));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(140));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    rig.appRx.m_receiveTimeout = 2000;
    ASSERT_EQ(0, rig.transceive({0x22}, answer));
    EXPECT_EQ(Bytes({0x22, 0x00}), answer);
}

TEST(TwoPort, CorruptFrameOnTheApplicationChannel) {
    TwoPortRig rig;
    rig.connectApp();
    rig.appLink.peer->setHandler([](const testframes::Parsed& req) {
        Bytes f = advanced({req.payload[0], 0x00});
        f.back() ^= 0x01;
        return std::vector<Bytes>{f};
    });
    Bytes answer;
    EXPECT_EQ(QUIRN_ERR_INVALID_FRAME, rig.transceive({0x65}, answer));
    rig.answerWith({0x01});
    ASSERT_EQ(0, rig.transceive({0x66}, answer));
    EXPECT_EQ(Bytes({0x66, 0x00, 0x01}), answer);
}

TEST(TwoPort, TerminateDuringATransceive) {
    TwoPortRig rig;
    rig.connectApp();
    rig.appRx.m_receiveTimeout = -1;  // no limit
    std::thread stopper([&] {
        rig.appLink.peer->waitFrames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        rig.appRx.terminate();
    });
    Bytes answer;
    EXPECT_EQ(QUIRN_ERR_TERMINATED, rig.transceive({0x65}, answer));
    stopper.join();
}

TEST(TwoPort, ReaderChannelAnswersABurstInOrder) {
    RequestRecorder rec;  // outlives the rig's threads
    TwoPortRig rig;
    rec.install(rig.reader);
    rig.acceptReader();
    ASSERT_TRUE(rec.waitFor([&] { return rec.connected == 1; }));
    EXPECT_EQ("TCP:PeerAddress=127.0.0.1:PeerPort=4000", rec.peer);
    EXPECT_FALSE(rig.rdrChannel.start());
    Bytes burst;
    for (int i = 0; i < 100; ++i) {
        const Bytes f = advanced({0x22, 0x00, static_cast<uint8_t>(i)});
        burst.insert(burst.end(), f.begin(), f.end());
    }
    rig.rdrLink.peer->send(burst);
    ASSERT_TRUE(rec.waitFor([&] { return rec.requests.size() == 100; }));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(i, rec.requests[i][2]);
    ASSERT_TRUE(rig.rdrLink.peer->waitFrames(100));
    const auto answers = rig.rdrLink.peer->received();
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(2, answers[i].generation);
        EXPECT_EQ(i + 1, answers[i].payload[2]);
    }
}

TEST(TwoPort, RequestWithCommand77GetsTheBusAddressAppended) {
    RequestRecorder rec;  // outlives the rig's threads
    TwoPortRig rig;
    rec.install(rig.reader);
    rig.acceptReader();
    rig.rdrLink.peer->send(advanced({0x77, 0x00, 0x01}, 0x2A));
    rig.rdrLink.peer->send(advanced({0x22, 0x00, 0x01}, 0x2A));
    ASSERT_TRUE(rec.waitFor([&] { return rec.requests.size() == 2; }));
    EXPECT_EQ(Bytes({0x77, 0x00, 0x01, 0x2A}), rec.requests[0]);
    EXPECT_EQ(Bytes({0x22, 0x00, 0x01}), rec.requests[1]);
}

TEST(TwoPort, ReaderRequestWhileACommandWaits) {
    RequestRecorder rec;  // outlives the rig's threads
    TwoPortRig rig;
    rec.install(rig.reader);
    rig.connectApp();
    rig.acceptReader();
    rig.appLink.peer->setHandler([&](const testframes::Parsed& req) {
        // The reader sends a request on its own channel before it answers the command.
        rig.rdrLink.peer->send(advanced({0x22, 0x00, 0x05}));
        rig.rdrLink.peer->waitFrames(1);
        return std::vector<Bytes>{advanced({req.payload[0], 0x00})};
    });
    Bytes answer;
    ASSERT_EQ(0, rig.transceive({0x65}, answer));
    EXPECT_EQ(Bytes({0x65, 0x00}), answer);
    EXPECT_EQ(1u, rig.rdrLink.peer->received().size());
}

TEST(TwoPort, StopWhileTheReaderChannelWaits) {
    RequestRecorder rec;  // outlives the rig's threads
    TwoPortRig rig;
    rec.install(rig.reader);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        rig.acceptReader();
        ASSERT_TRUE(rec.waitFor([&] { return rec.connected == round + 1; }));
        rig.rdrChannel.stop();
        EXPECT_EQ(round + 1, rec.disconnected);
        EXPECT_EQ(-1, rig.rdr.m_portHandle.load());
        EXPECT_EQ(nullptr, rig.rdr.m_plugin.get());
        EXPECT_EQ(0, rig.rdr.m_acceptedPluginType.load());
        EXPECT_EQ("", rig.rdr.m_acceptedPeer);
        rig.rdrLink.peer.reset();
    }
}

TEST(TwoPort, TerminateJustBeforeAReceiveIsNotLost) {
    // A terminate that lands while the thread is between two receives must still end it.
    RequestRecorder rec;  // outlives the rig's threads
    TwoPortRig rig;
    rec.delayMs = 20;
    rec.install(rig.reader);
    for (int round = 0; round < 30; ++round) {
        rig.acceptReader();
        rig.rdrLink.peer->send(advanced({0x22, 0x00}));
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 5 * 6));
        rig.rdrChannel.terminate();
        ASSERT_TRUE(rig.rdr.m_connectionLock.takeFor(3000)) << "round " << round;
        rig.rdr.m_connectionLock.release();
        rig.rdrChannel.stop();
        rig.rdrLink.peer.reset();
    }
}

TEST(TwoPort, ReaderClosesTheReaderChannel) {
    RequestRecorder rec;  // outlives the rig's threads
    TwoPortRig rig;
    rec.install(rig.reader);
    rig.acceptReader();
    rig.rdrLink.peer->close();
    ASSERT_TRUE(rec.waitFor([&] { return rec.disconnected == 1; }));
    ASSERT_TRUE(rig.rdr.m_connectionLock.takeFor(3000));
    EXPECT_EQ(-1, rig.rdr.m_portHandle.load());
    rig.rdr.m_connectionLock.release();
    // The next hand-over works.
    rig.rdrLink.peer.reset();
    rig.acceptReader();
    ASSERT_TRUE(rec.waitFor([&] { return rec.connected == 2; }));
}
