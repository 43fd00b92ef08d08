// The two-port application channel of a reader object over the TCP plug-in,
// against the simulated reader and its fault knobs.
#include <gtest/gtest.h>

#include "quirnReader.h"
#include "simReader.h"

using sim::Bytes;

namespace {

struct TcpAppChannel {
    sim::SimReader reader{sim::Mode::TwoPort};
    QuirnReader host{1};

    TcpAppChannel() {
        const int port = reader.listenTcp();
        reader.onCommand(0x52, [](const sim::Request&) { return sim::SimReader::ok(0x52, {1, 2, 3}); });
        EXPECT_EQ(0, host.connectByHost(("TCP:IpAddress=127.0.0.1:Port=" + std::to_string(port)).c_str()));
        host.setReceiveTimeout(2000);
    }
    ~TcpAppChannel() {
        host.disconnectByHost();
        reader.stop();
    }
    int32_t transceive(Bytes& answer) {
        const unsigned char request[] = {0x52, 0x00};
        answer.assign(64, 0);
        uint32_t length = 64;
        const int32_t r = host.transceive(request, 2, answer.data(), &length);
        answer.resize(r == 0 ? length : 0);
        return r;
    }
};

const Bytes kAnswer = {0x52, 0x00, 1, 2, 3};

}  // namespace

TEST(TcpChannel, AnswersInPiecesAndMerged) {
    TcpAppChannel c;
    ASSERT_GT(c.host.portHandle(), 0);
    Bytes answer;
    ASSERT_EQ(0, c.transceive(answer));
    EXPECT_EQ(kAnswer, answer);

    sim::Faults split;
    split.splitAt = {1, 2, 5};
    split.splitPauseMs = 400;  // longer than the plug-in's receive window
    c.reader.setFaults(split);
    ASSERT_EQ(0, c.transceive(answer));
    EXPECT_EQ(kAnswer, answer);

    // Two answers in one write: each transceive gets its own.
    sim::Faults merge;
    merge.mergeWithNext = true;
    c.reader.setFaults(merge);
    c.host.setReceiveTimeout(300);
    EXPECT_EQ(QUIRN_ERR_RECEIVE_TIMEOUT, c.transceive(answer));  // held back
    c.reader.setFaults(sim::Faults{});
    c.host.setReceiveTimeout(2000);
    ASSERT_EQ(0, c.transceive(answer));  // the held and this answer arrive together
    EXPECT_EQ(kAnswer, answer);
}

TEST(TcpChannel, CorruptAndTruncatedAnswers) {
    TcpAppChannel c;
    Bytes answer;
    c.host.setReceiveTimeout(300);
    // Neither a frame with a wrong CRC nor one of another command is an
    // answer; the command after each gets its own (behind the probe).
    sim::Faults bad;
    bad.badCrc = true;
    bad.once = true;
    c.reader.setFaults(bad);
    EXPECT_EQ(QUIRN_ERR_RECEIVE_TIMEOUT, c.transceive(answer));
    ASSERT_EQ(0, c.transceive(answer));
    EXPECT_EQ(kAnswer, answer);
    sim::Faults echo;
    echo.wrongEcho = true;
    echo.once = true;
    c.reader.setFaults(echo);
    EXPECT_EQ(QUIRN_ERR_RECEIVE_TIMEOUT, c.transceive(answer));
    ASSERT_EQ(0, c.transceive(answer));
    EXPECT_EQ(kAnswer, answer);
    sim::Faults cut;
    cut.closeAfterBytes = 4;
    c.reader.setFaults(cut);
    EXPECT_EQ(QUIRN_ERR_DISCONNECTED_BY_PEER, c.transceive(answer));
}
