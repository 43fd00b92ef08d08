// Command exchange through PlBase end to end: libquirn connected over TCP on
// loopback to the simulated reader, and the log lines of the exchange.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "payloadTestSupport.h"
#include "quirn.h"
#include "simReader.h"

namespace {

using KELM::Payload::PlBase;
using KELM::Payload::PlBuf;
using payloadtest::Bytes;
using payloadtest::bytesOf;
using payloadtest::cursorIndex;
using payloadtest::fill;
using payloadtest::RecordingLogger;

// No logger configuration file: every output and condition starts off, so
// only what a test switches on is logged. Set before the first logger exists.
const bool kNoLoggerConfig = [] {
    ::setenv("KELM_LOGGER_CONGIG_FILE", "/nonexistent/kelm-payload-test.conf", 1);
    // The value only gives SetUp something to assert. What counts is the call above, made while
    // this constant is initialized; its last argument replaces a value inherited from the
    // environment.
    return true;
}();

// Kept short because the test without an answer waits for it once in each of its two passes, about
// 600 ms together.
constexpr int32_t kReceiveTimeoutMs = 300;
// Result of QUIRN_Transceive when no answer arrives in time; transceive is expected to hand it on
// unchanged.
constexpr int32_t kReceiveTimeout = -5015;

// Gives each test its own simulated reader, library handle, exchange buffer and PlBase. A test
// sets the answer, calls exchange and then looks at three places: the commands the reader
// recorded, the response half of buf_, and the lines of the logger.
class PayloadExchange : public ::testing::Test {
protected:
    // The order matters: the reader has to listen before its port can go into the connector
    // string, and the handle must exist before it can be connected. A failed ASSERT here skips the
    // test body, while TearDown still runs.
    void SetUp() override {
        ASSERT_TRUE(kNoLoggerConfig);
        const int port = reader_.listenTcp();
        handle_ = QUIRN_Create(1, nullptr);
        ASSERT_GT(handle_, 0);
        const std::string connector = "TCP:IpAddress=127.0.0.1:Port=" + std::to_string(port);
        ASSERT_EQ(0, QUIRN_ConnectByHost(handle_, connector.c_str()));
        ASSERT_EQ(0, QUIRN_SetReceiveTimeout(handle_, kReceiveTimeoutMs));
        buf_ = std::make_unique<PlBuf>();
        // transceive takes the connection from the buffer, not from the PlBase. A new PlBuf holds
        // -1, so without this line the exchange would fail with an unknown handle.
        buf_->readerHandle = handle_;
    }
    void TearDown() override {
        // The handle is still -1 if SetUp failed before creating it. It is deleted while the
        // reader is still up.
        if (handle_ > 0) QUIRN_Delete(handle_);
        reader_.stop();
    }

    // The reader answers command with exactly these payload bytes.
    void answer(unsigned char command, const Bytes& payload) {
        // The payload is captured by value because the handler runs later, when the argument of
        // answer may be gone.
        reader_.onCommand(command, [payload](const sim::Request&) { return sim::Bytes(payload); });
    }
    // Logger with exactly these conditions, set into the PlBase.
    std::unique_ptr<RecordingLogger> logWith(const char* conditions) {
        // The caller owns the logger and pl_ only gets a plain pointer, so a test that goes on
        // using pl_ has to call setLogger(nullptr) before the logger goes away.
        auto logger = std::make_unique<RecordingLogger>(handle_);
        logger->setLogConditions(conditions, '\n');
        pl_.setLogger(logger.get());
        return logger;
    }
    // Puts the bytes into the request half and runs one exchange. The response half is left as it
    // is, which lets tests place stale bytes there first.
    int exchange(const Bytes& request) {
        fill(buf_->request, request);
        return pl_.transceive(*buf_);
    }

    sim::SimReader reader_{sim::Mode::TwoPort};
    // Stays -1 until QUIRN_Create has delivered a handle; TearDown relies on that.
    int32_t handle_ = -1;
    std::unique_ptr<PlBuf> buf_;
    PlBase pl_;
};

// Newline-separated settings, matching the separator given to setLogConditions. kNone switches two
// other conditions on, to show that those do not bring out exchange lines.
const char* const kPayloadOnly = "logpayload=on\nlogerror=off";
const char* const kErrorOnly = "logpayload=off\nlogerror=on";
const char* const kNone = "logpayload=off\nlogerror=off\nlogapi=on\nlogreaderbase=on";

TEST_F(PayloadExchange, RequestReachesTheReaderAndTheAnswerLandsInTheResponse) {
    answer(0x69, {0x69, 0x00, 0xAB, 0xCD});
    // Stale bytes from an earlier exchange must not survive.
    fill(buf_->response, Bytes(40, 0x55));
    ASSERT_EQ(0, exchange({0x69, 0x01, 0x02}));  // no logger set: nothing logged, no fault
    // Gives the simulator up to three seconds to record the request before its list is read.
    ASSERT_TRUE(reader_.waitCommands(1, 3000));
    const std::vector<sim::Request> got = reader_.commands();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(sim::Bytes({0x69, 0x01, 0x02}), got[0].payload);

    EXPECT_EQ(Bytes({0x69, 0x00, 0xAB, 0xCD}), bytesOf(buf_->response));
    // transceive leaves the cursor at the start. responseState then reads command byte and status
    // and moves it to 2, which leaves 4 - 2 = 2 bytes for a parser. Calling them in another order
    // would give other positions.
    EXPECT_EQ(0, cursorIndex(buf_->response));
    EXPECT_EQ(0, buf_->responseState());
    EXPECT_EQ(2, cursorIndex(buf_->response));
    EXPECT_EQ(2u, KELM::Payload::bytesLeft(buf_->response));
    // The request half keeps the last request.
    EXPECT_EQ(Bytes({0x69, 0x01, 0x02}), bytesOf(buf_->request));
}

TEST_F(PayloadExchange, AnswerChecksAfterTheExchange) {
    struct Case {
        const char* what;
        Bytes answer;
        int state;
        long cursor;
    };
    // Both exchanges succeed as such; the verdict on the content comes from responseState. With
    // one byte there is no status to read, so it gives -102 and the cursor stays at 0. Status 0x94
    // is returned as it is, with the cursor behind it.
    const Case cases[] = {
        {"one-byte answer", {0x69}, -102, 0},
        {"more data, not parsed", {0x69, 0x94, 0x01, 0x02}, 0x94, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answer(0x69, c.answer);
        ASSERT_EQ(0, exchange({0x69}));
        EXPECT_EQ(c.state, buf_->responseState());
        EXPECT_EQ(c.cursor, cursorIndex(buf_->response));
    }
    // An answer that echoes another command is not this command's answer.
    answer(0x69, {0x69, 0x00});
    sim::Faults faults;
    faults.wrongEcho = true;
    reader_.setFaults(faults);
    // The echoed command byte is checked inside transceive, so this error comes from the exchange
    // itself and not from responseState.
    EXPECT_EQ(payloadtest::kAnswerOfAnotherCommand, exchange({0x69}));
}

TEST_F(PayloadExchange, NoAnswerGivesTheTimeOutAndOneLine) {
    // Logged when either the payload or the error condition is on, never twice.
    for (const char* conditions : {kErrorOnly, kPayloadOnly}) {
        SCOPED_TRACE(conditions);
        auto logger = logWith(conditions);
        sim::Faults faults;
        faults.noAnswer = true;
        reader_.setFaults(faults);
        // Ten stale bytes that must be gone after the time-out. Length and cursor are 0 then, and
        // responseState gives -102, so an old answer cannot be taken for a new one.
        fill(buf_->response, Bytes(10, 0x55));
        EXPECT_EQ(kReceiveTimeout, exchange({0x63}));
        EXPECT_EQ(0u, buf_->response.m_length);
        EXPECT_EQ(0, cursorIndex(buf_->response));
        EXPECT_EQ(-102, buf_->responseState());

        std::vector<std::string> expected;
        // A comparison of pointers, valid because the loop runs over these same constants. With
        // the payload condition on, the request line comes before the result line; no answer line
        // follows, as nothing arrived.
        if (conditions == kPayloadOnly) expected.push_back("  >>   63");
        expected.push_back("QUIRN_Transceive returned -5015");
        EXPECT_EQ(expected, logger->messages());
        pl_.setLogger(nullptr);
    }
}

TEST_F(PayloadExchange, LogLinesFollowTheConditions) {
    answer(0x69, {0x69, 0x00, 0x0A});
    struct Case {
        const char* conditions;
        std::vector<std::string> messages;
    };
    // A successful exchange writes one line for each direction, and only under the payload
    // condition. Adding the error condition changes nothing, and on its own it leaves a success
    // unlogged.
    const Case cases[] = {
        {kPayloadOnly, {"  >>   69", "  <<   69 00 0A"}},
        {"logpayload=on\nlogerror=on", {"  >>   69", "  <<   69 00 0A"}},
        {kErrorOnly, {}},
        {kNone, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.conditions);
        auto logger = logWith(c.conditions);
        ASSERT_EQ(0, exchange({0x69}));
        EXPECT_EQ(c.messages, logger->messages());
        pl_.setLogger(nullptr);
    }
}

TEST_F(PayloadExchange, LineHeaderNamesReaderAndFunctionWithoutThreadOrErrorMarker) {
    auto logger = logWith(kPayloadOnly);
    answer(0x69, {0x69, 0x00});
    ASSERT_EQ(0, exchange({0x69}));
    const std::vector<std::string> lines = logger->lines();
    ASSERT_EQ(2u, lines.size());
    // The fixed part of the header, with the handle after RH=. It is searched for and not compared
    // from the start, because the time stamp before it varies.
    const std::string head = " :: KELM RH=" + std::to_string(handle_) + " KELM::Payload::PlBase::transceive:";
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        const size_t at = line.find(head);
        ASSERT_NE(std::string::npos, at);
        EXPECT_GT(at, 0u);  // a time stamp comes first
        // The source line number, then the message.
        const size_t digits = at + head.size();
        const size_t end = line.find(" :: ", digits);
        ASSERT_NE(std::string::npos, end);
        // An empty piece would pass the digit check below, since find_first_not_of finds nothing
        // in an empty string; this makes sure there is at least one character.
        ASSERT_GT(end, digits);
        EXPECT_EQ(std::string::npos, line.substr(digits, end - digits).find_first_not_of("0123456789"));
        EXPECT_EQ(std::string::npos, line.find("TID="));
        EXPECT_EQ(std::string::npos, line.find(" ERROR"));
    }
}

// Masking depends on the command. For 0xA0 everything behind the command byte is hidden, in the
// answer even the status. For 0xA2 the first two parameters stay readable, only the bytes behind
// them are hidden, and the answer is shown in full.
TEST_F(PayloadExchange, KeyBytesAreMaskedInRequestAndAnswer) {
    auto logger = logWith(kPayloadOnly);
    answer(0xA0, {0xA0, 0x00});
    answer(0xA2, {0xA2, 0x00, 0x01});
    ASSERT_EQ(0, exchange({0xA0, 0x11, 0x22, 0x33, 0x44}));
    ASSERT_EQ(0, exchange({0xA2, 0x01, 0x02, 0xF1, 0xF2, 0xF3}));
    EXPECT_EQ(std::vector<std::string>({"  >>   A0 ## ## ## ##", "  <<   A0 ##", "  >>   A2 01 02 ## ## ##",
                                        "  <<   A2 00 01"}),
              logger->messages());
    // The reader still got the real bytes.
    ASSERT_TRUE(reader_.waitCommands(2, 3000));
    // The masks exist in the log text only; the payload sent is untouched.
    EXPECT_EQ(sim::Bytes({0xA0, 0x11, 0x22, 0x33, 0x44}), reader_.commands()[0].payload);
    pl_.setLogger(nullptr);
}

TEST_F(PayloadExchange, ResultLinesCarryTheStatusText) {
    // Either condition is enough for a result line; with both off, nothing is written.
    const struct {
        const char* conditions;
        bool written;
    } cases[] = {{kErrorOnly, true}, {kPayloadOnly, true}, {kNone, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.conditions);
        auto logger = logWith(c.conditions);
        // The sign picks the form: a positive reader state is written in hex with its text, a
        // negative library result as a plain number.
        KELM_PL_LOG_RESULT(pl_, 0x84);
        KELM_PL_LOG_RESULT(pl_, -120);
        const std::vector<std::string> expected =
            c.written ? std::vector<std::string>{"RdrState=0x84: RF warning", "LibError=-120"}
                      : std::vector<std::string>{};
        EXPECT_EQ(expected, logger->messages());
        for (const std::string& line : logger->lines()) EXPECT_EQ(std::string::npos, line.find(" ERROR"));
        pl_.setLogger(nullptr);
    }
    // Without a logger nothing happens.
    KELM_PL_LOG_RESULT(pl_, 0x84);
}

TEST(PayloadExchangeFailure, UnknownHandleIsReturnedUnchanged) {
    auto buf = std::make_unique<PlBuf>();  // handle -1: no such reader
    PlBase pl;
    RecordingLogger logger(-1);
    logger.setLogConditions(kErrorOnly, '\n');
    pl.setLogger(&logger);
    fill(buf->request, {0x63});
    // The library rejects the handle, and its code passes through transceive unchanged with one
    // log line.
    EXPECT_EQ(-5002, pl.transceive(*buf));
    EXPECT_EQ(std::vector<std::string>({"QUIRN_Transceive returned -5002"}), logger.messages());
}

TEST(PayloadExchangeFailure, RequestPastTheRoomIsNotSent) {
    auto buf = std::make_unique<PlBuf>();
    PlBase pl;
    RecordingLogger logger(-1);
    logger.setLogConditions("logpayload=on", '\n');
    pl.setLogger(&logger);
    fill(buf->request, {0x63});
    // The length field is set by hand to one more than a payload can hold. The handle is -1 as
    // well, yet the result is -103 and not -5002, so the length is checked before the library is
    // called.
    buf->request.m_length = ZkPayl::kMaxPayload + 1;
    // A plausible old answer, to show that the response is emptied even when nothing is sent.
    fill(buf->response, {0x63, 0x00});
    EXPECT_EQ(-103, pl.transceive(*buf));
    EXPECT_EQ(0u, buf->response.m_length);
    // No payload line reads past the buffer; the result line says why.
    EXPECT_EQ(std::vector<std::string>({"LibError=-103"}), logger.messages());
}

}  // namespace
