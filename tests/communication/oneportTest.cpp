#include <gtest/gtest.h>

#include "channelRigs.h"

using testframes::Bytes;
using testframes::enhanced;

namespace {
constexpr uint8_t kReq = 0x01;
constexpr uint8_t kRsp = 0x02;
}  // namespace

TEST(OnePort, TransceiveReturnsTheAnswerPayload) {
    OnePortRig rig;
    rig.connect();
    rig.answerWith({0xAA, 0xBB});
    Bytes answer;
    ASSERT_EQ(0, rig.transceive({0x65}, answer));
    EXPECT_EQ(Bytes({0x65, 0x00, 0xAA, 0xBB}), answer);
    // The host sent one enhanced request frame with direction 1.
    const auto got = rig.link.peer->received();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(3, got[0].generation);
    EXPECT_EQ(kReq, got[0].direction);
    EXPECT_EQ(0xFF, got[0].bus);
    EXPECT_EQ(Bytes({0x65}), got[0].payload);
}

TEST(OnePort, ArgumentErrors) {
    OnePortRig rig;
    rig.connect();
    unsigned char answer[8];
    uint32_t length = sizeof(answer);
    const unsigned char req[] = {0x65};
    EXPECT_EQ(QUIRN_ERR_NULL_POINTER, rig.trx.transceive(nullptr, 1, answer, &length));
    EXPECT_EQ(QUIRN_ERR_NULL_POINTER, rig.trx.transceive(req, 1, nullptr, &length));
    EXPECT_EQ(QUIRN_ERR_NULL_POINTER, rig.trx.transceive(req, 1, answer, nullptr));
    EXPECT_EQ(QUIRN_ERR_PAYLOAD_TOO_LARGE, rig.trx.transceive(req, 0, answer, &length));
    static unsigned char big[32761];
    EXPECT_EQ(QUIRN_ERR_PAYLOAD_TOO_LARGE, rig.trx.transceive(big, sizeof(big), answer, &length));
    // An answer larger than the room: -5017 and the length unchanged.
    rig.answerWith({1, 2, 3, 4, 5, 6, 7, 8});
    length = 4;
    EXPECT_EQ(QUIRN_ERR_PAYLOAD_TOO_LARGE, rig.trx.transceive(req, 1, answer, &length));
    EXPECT_EQ(4u, length);
}

TEST(OnePort, TimeoutsAndALateAnswer) {
    OnePortRig rig;
    rig.connect();
    rig.trx.m_receiveTimeout = 0;
    Bytes answer;
    EXPECT_EQ(QUIRN_ERR_RECEIVE_TIMEOUT, rig.transceive({0x65}, answer));  // sent, then at once
    ASSERT_TRUE(rig.link.peer->waitFrames(1));

    // No answer within 150 ms; the answer comes afterwards and must not be
    // taken for the answer of the next command.
    rig.trx.m_receiveTimeout = 150;
    rig.link.peer->setHandler([](const testframes::Parsed& req) {
        std::vector<Bytes> out;
        if (req.payload[0] == 0x11) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            out.push_back(enhanced({0x11, 0x00, 0x01}, kRsp));
        } else {
            out.push_back(enhanced({req.payload[0], 0x00, 0x02}, kRsp));
        }
        return out;
    });
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(QUIRN_ERR_RECEIVE_TIMEOUT, rig.transceive({0x11}, answer));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(140));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the late answer is in by now
    rig.trx.m_receiveTimeout = 2000;
    ASSERT_EQ(0, rig.transceive({0x22}, answer));
    EXPECT_EQ(Bytes({0x22, 0x00, 0x02}), answer);
}

TEST(OnePort, ReaderRequestsAreAnsweredWhileACommandWaits) {
    RequestRecorder rec;  // outlives the rig's threads
    OnePortRig rig;
    rec.install(rig.reader);
    rig.connect();
    // The reader first sends a request of its own, then the answer to the command.
    rig.link.peer->setHandler([](const testframes::Parsed& req) {
        if (req.direction != kReq) return std::vector<Bytes>{};  // the host's answer to the request
        return std::vector<Bytes>{enhanced({0x22, 0x00, 0x05}, kReq), enhanced({req.payload[0], 0x00, 0x77}, kRsp)};
    });
    Bytes answer;
    ASSERT_EQ(0, rig.transceive({0x65}, answer));
    EXPECT_EQ(Bytes({0x65, 0x00, 0x77}), answer);
    ASSERT_TRUE(rig.link.peer->waitFrames(2));
    const auto got = rig.link.peer->received();
    EXPECT_EQ(kRsp, got[1].direction);  // the host's answer to the reader's request
    EXPECT_EQ(Bytes({0x22, 0x00, 0x01}), got[1].payload);
}

TEST(OnePort, BurstOfReaderRequestsAllDeliveredInOrder) {
    RequestRecorder rec;  // outlives the rig's threads
    OnePortRig rig;
    rec.delayMs = 1;
    rec.install(rig.reader);
    rig.connect();
    Bytes burst;
    for (int i = 0; i < 100; ++i) {
        const Bytes f = enhanced({0x22, 0x00, static_cast<uint8_t>(i)}, kReq);
        burst.insert(burst.end(), f.begin(), f.end());
    }
    rig.link.peer->send(burst);  // back to back, in one write
    ASSERT_TRUE(rec.waitFor([&] { return rec.requests.size() == 100; }));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(Bytes({0x22, 0x00, static_cast<uint8_t>(i)}), rec.requests[i]) << i;
    ASSERT_TRUE(rig.link.peer->waitFrames(100));
    const auto answers = rig.link.peer->received();
    for (int i = 0; i < 100; ++i) EXPECT_EQ(i + 1, answers[i].payload[2]);
    EXPECT_EQ(0u, rig.link.peer->invalidFrames());
}

TEST(OnePort, NoAnswerWithoutCallbackOrWithRefusal) {
    RequestRecorder rec;
    OnePortRig rig;
    rig.connect();
    rig.link.peer->send(enhanced({0x22, 0x00}, kReq));
    rec.answer = false;
    rec.install(rig.reader);
    rig.link.peer->send(enhanced({0x23, 0x00}, kReq));
    // The first request may still reach the recorder if it is handled after
    // the install; either way neither is answered.
    ASSERT_TRUE(rec.waitFor([&] { return !rec.requests.empty() && rec.requests.back()[0] == 0x23; }));
    // The connection stays usable, and nothing was answered.
    rig.answerWith({});
    Bytes answer;
    ASSERT_EQ(0, rig.transceive({0x65}, answer));
    const auto got = rig.link.peer->received();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(Bytes({0x65}), got[0].payload);
}

TEST(OnePort, CorruptTruncatedAndForeignFramesAreDropped) {
    RequestRecorder rec;  // outlives the rig's threads
    OnePortRig rig;
    rec.install(rig.reader);
    rig.connect();
    Bytes bad = enhanced({0x22, 0x00, 0x01}, kReq);
    bad[7] ^= 0x40;                                               // CRC no longer matches
    rig.link.peer->send(bad);
    rig.link.peer->send(testframes::advanced({0x22, 0x00}));     // wrong generation
    rig.link.peer->send(enhanced({0x22, 0x00}, 0x00));           // no direction
    rig.link.peer->send({0x03, 0x00, 0x02, 0xAA, 0xBB});         // length field too short
    rig.link.peer->send(enhanced({0x24, 0x00, 0x09}, 0x03));     // both bits: a request
    ASSERT_TRUE(rec.waitFor([&] { return rec.requests.size() == 1; }));
    EXPECT_EQ(Bytes({0x24, 0x00, 0x09}), rec.requests[0]);
    rig.answerWith({0x42});
    Bytes answer;
    ASSERT_EQ(0, rig.transceive({0x65}, answer));
    EXPECT_EQ(Bytes({0x65, 0x00, 0x42}), answer);
}

TEST(OnePort, TerminateEndsAWaitingTransceive) {
    OnePortRig rig;
    rig.connect();
    rig.trx.m_receiveTimeout = 10000;
    std::thread stopper([&] {
        rig.link.peer->waitFrames(1);
        rig.receiver.terminate();
    });
    Bytes answer;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(QUIRN_ERR_TERMINATED, rig.transceive({0x65}, answer));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    stopper.join();
    // The channel closes itself: plug-in gone, port handle -1, lock free.
    ASSERT_TRUE(rig.stack.m_connectionLock.takeFor(5000));
    EXPECT_EQ(-1, rig.stack.m_portHandle.load());
    EXPECT_EQ(nullptr, rig.stack.m_plugin.get());
    rig.stack.m_connectionLock.release();
    EXPECT_EQ(QUIRN_ERR_TERMINATED, rig.transceive({0x65}, answer));
}

TEST(OnePort, ReaderClosingTheConnection) {
    RequestRecorder rec;  // outlives the rig's threads
    OnePortRig rig;
    rec.install(rig.reader);
    rig.connect();
    rig.link.peer->close();
    ASSERT_TRUE(rec.waitFor([&] { return rec.disconnected == 1; }));
    ASSERT_TRUE(rig.stack.m_connectionLock.takeFor(5000));
    EXPECT_EQ(-1, rig.stack.m_portHandle.load());
    EXPECT_EQ(nullptr, rig.stack.m_plugin.get());
    EXPECT_EQ(0, rig.stack.m_acceptedPluginType.load());
    rig.stack.m_connectionLock.release();
    Bytes answer;
    EXPECT_EQ(QUIRN_ERR_TERMINATED, rig.transceive({0x65}, answer));
    EXPECT_EQ(0, rec.connected);
    EXPECT_EQ(1, rec.disconnected);
}

TEST(OnePort, RepeatedConnectAndStop) {
    RequestRecorder rec;  // outlives the rig's threads
    OnePortRig rig;
    rec.install(rig.reader);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        rig.connect(round % 2 == 1);
        EXPECT_FALSE(rig.receiver.start(false));  // threads already running
        rig.answerWith({static_cast<uint8_t>(round)});
        Bytes answer;
        ASSERT_EQ(0, rig.transceive({0x65}, answer));
        EXPECT_EQ(round, answer[2]);
        rig.receiver.stop();  // host disconnect: closes the connection and frees the lock
        EXPECT_EQ(-1, rig.stack.m_portHandle.load());
        ASSERT_TRUE(rig.stack.m_connectionLock.tryTake());
        rig.stack.m_connectionLock.release();
        rig.link.peer.reset();
    }
    EXPECT_EQ(10, rec.connected);  // only the connections taken over from a listener
    EXPECT_EQ(0, rec.disconnected);
}

TEST(OnePort, LateAnswerDoesNotSurviveIntoTheNextConnection) {
    OnePortRig rig;
    rig.connect();
    rig.trx.m_receiveTimeout = 50;
    rig.link.peer->setHandler([](const testframes::Parsed& req) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        return std::vector<Bytes>{enhanced({req.payload[0], 0x00, 0xEE}, kRsp)};
    });
    Bytes answer;
    EXPECT_EQ(QUIRN_ERR_RECEIVE_TIMEOUT, rig.transceive({0x65}, answer));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the late answer sits in the slot
    rig.receiver.stop();
    rig.link.peer.reset();
    rig.connect();
    rig.trx.m_receiveTimeout = 100;
    rig.link.peer->setHandler(nullptr);
    EXPECT_EQ(QUIRN_ERR_RECEIVE_TIMEOUT, rig.transceive({0x65}, answer));
}
