// The buffer pair's state operations, the select argument record, the
// bytes-left rule, the status texts and the logger's conditions: no peer needed.
#include <gtest/gtest.h>

#include <memory>

#include "payloadTestSupport.h"

namespace {

using KELM::Payload::PlBuf;
using KELM::Payload::PlSelector;
using payloadtest::Bytes;
using payloadtest::cursorIndex;
using payloadtest::fill;

// Builds a pair as it stands after an exchange, with request and response filled independently so
// that a test can make them disagree.
std::unique_ptr<PlBuf> makeBuf(const Bytes& request, const Bytes& response) {
    auto buf = std::make_unique<PlBuf>();
    fill(buf->request, request);
    fill(buf->response, response);
    buf->response.m_cursor = buf->response.m_data;  // as transceive leaves it
    return buf;
}

TEST(PlBufTest, ConstructionLeavesBothHalvesEmpty) {
    auto buf = std::make_unique<PlBuf>();
    // No reader has the handle -1, so a new pair is tied to none.
    EXPECT_EQ(-1, buf->readerHandle);
    for (const ZkPayl* p : {&buf->request, &buf->response}) {
        EXPECT_EQ(0u, p->m_length);
        EXPECT_EQ(0, p->m_data[0]);
        EXPECT_EQ(0, cursorIndex(*p));
    }
}

// The checks run in a fixed order, and the cursor shows how far they got. Below two bytes the
// result is -102 and nothing is consumed, not even a matching command byte. A wrong echo gives
// -104 with the cursor at 1, and the byte found is still handed out. Otherwise the status is the
// result and the cursor stands at 2, on the first data byte.
TEST(PlBufTest, ResponseStateChecksLengthEchoAndStatus) {
    struct Case {
        const char* what;
        Bytes request, response;
        int result;
        long cursor;              // response cursor afterwards
        int echo;                 // command byte handed out, -1 = none
    };
    const Case cases[] = {
        {"empty answer", {0x63}, {}, -102, 0, -1},
        {"one byte, matching", {0x63}, {0x63}, -102, 0, -1},
        {"one byte, other", {0x63}, {0x64}, -102, 0, -1},
        {"wrong echo", {0x63}, {0x64, 0x00}, -104, 1, 0x64},
        {"status 0", {0x69}, {0x69, 0x00, 0x11}, 0, 2, 0x69},
        {"more data", {0x69}, {0x69, 0x94}, 0x94, 2, 0x69},
        {"status 0xFF", {0xB0, 0x01}, {0xB0, 0xFF, 0x01, 0x02}, 0xFF, 2, 0xB0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto buf = makeBuf(c.request, c.response);
        // 0xEE occurs in no answer of the table, so finding it afterwards means that no command
        // byte was handed out.
        unsigned char echo = 0xEE;
        EXPECT_EQ(c.result, buf->responseState(&echo));
        EXPECT_EQ(c.cursor, cursorIndex(buf->response));
        EXPECT_EQ(c.echo < 0 ? 0xEE : c.echo, echo);
        // Without the out argument the result is the same.
        buf->response.m_cursor = buf->response.m_data;
        EXPECT_EQ(c.result, buf->responseState(nullptr));
    }
}

TEST(PlBufTest, RequestStateReadsCommandAndStatusOfAReaderRequest) {
    auto buf = makeBuf({0x22, 0x00, 0x05}, {});
    buf->request.m_cursor = buf->request.m_data;
    unsigned char command = 0;
    EXPECT_EQ(0, buf->requestState(&command));
    EXPECT_EQ(0x22, command);
    EXPECT_EQ(2, cursorIndex(buf->request));

    // The command byte is not compared with anything.
    fill(buf->request, {0x6E, 0x84});
    EXPECT_EQ(0x84, buf->requestState(nullptr));

    fill(buf->request, {0x22});
    // The variable still holds 0x22 from the first call, the same byte as in this short request.
    // Without the reset, a byte handed out by mistake would go unnoticed.
    command = 0;
    EXPECT_EQ(-102, buf->requestState(&command));
    EXPECT_EQ(0, command);
}

// The answer is the request's command byte and one status byte. Negative library errors have no
// reader status and become 0x0E, general error; other states keep their low byte, so 0x1F5 goes
// out as 0xF5.
TEST(PlBufTest, StandardResponseEchoesTheRequest) {
    const struct {
        int state;
        unsigned char status;
    } cases[] = {{0, 0x00}, {0x94, 0x94}, {-120, 0x0E}, {-5015, 0x0E}, {0x1F5, 0xF5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        // The old response is longer than the new one, so the test also sees that the length is
        // cut to two.
        auto buf = makeBuf({0x22, 0x00, 0x01, 0x02}, {0x99, 0x99, 0x99, 0x99});
        buf->setStandardResponse(c.state);
        EXPECT_EQ(Bytes({0x22, c.status}), payloadtest::bytesOf(buf->response));
        EXPECT_EQ(2, cursorIndex(buf->response));
    }
}

// A UID below eight bytes gets leading zeros and a longer one is kept whole. Setting an empty UID
// stores eight zeros, which differs from the empty vector of a new or cleared selector.
TEST(PlSelectorTest, UidIsRightAlignedInEightBytes) {
    PlSelector s;
    EXPECT_EQ(0u, s.tagDriver);
    EXPECT_TRUE(s.uid.empty());
    EXPECT_EQ(0, s.isoError);

    const struct {
        Bytes given, stored;
    } cases[] = {
        {{}, Bytes(8, 0)},
        {{0x01, 0x02, 0x03, 0x04}, {0, 0, 0, 0, 0x01, 0x02, 0x03, 0x04}},
        {{1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const auto& c : cases) {
        // Both fields are given values first, to show that setUid clears the error of the last tag
        // but leaves the driver alone.
        s.tagDriver = 7;
        s.isoError = 0x0F;
        s.setUid(c.given);
        EXPECT_EQ(c.stored, s.uid);
        EXPECT_EQ(0, s.isoError);
        EXPECT_EQ(7u, s.tagDriver);
    }
    s.clear();
    EXPECT_EQ(0u, s.tagDriver);
    EXPECT_TRUE(s.uid.empty());
}

TEST(BytesLeftTest, CountsFromTheCursorToTheEnd) {
    auto buf = makeBuf({}, {0x69, 0x00, 0x01, 0x02, 0x03});
    ZkPayl& r = buf->response;
    // The data has five bytes, so a cursor at 2 leaves 3. A cursor behind the end or before the
    // start must give 0: the count is unsigned, and 5 minus 9 would wrap to a huge number.
    const struct {
        long cursor;
        uint32_t left;
    } cases[] = {{0, 5}, {2, 3}, {4, 1}, {5, 0}, {9, 0}, {-1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cursor);
        // Built as an address, so that a cursor outside the data is no
        // pointer arithmetic beyond the array in the test either.
        r.m_cursor = reinterpret_cast<unsigned char*>(reinterpret_cast<uintptr_t>(r.m_data) + c.cursor);
        EXPECT_EQ(c.left, KELM::Payload::bytesLeft(r));
    }
    // An empty payload has none, wherever the cursor stands.
    r.m_length = 0;
    r.m_cursor = r.m_data;
    EXPECT_EQ(0u, KELM::Payload::bytesLeft(r));
}

// States up to 0 are library errors in decimal. Positive ones are reader states in lower-case hex
// without leading zeros, followed by their meaning or, if they have none, by the number again.
// 0x100 is not cut to its low byte, which would make it status 0.
TEST(StatusTextTest, LibraryErrorsAndReaderStates) {
    const struct {
        int state;
        const char* text;
    } cases[] = {
        {0, "LibError=0"},
        {-102, "LibError=-102"},
        {-5015, "LibError=-5015"},
        {0x01, "RdrState=0x1: No transponder in reader field"},
        {0x0E, "RdrState=0xe: General error"},
        {0x10, "RdrState=0x10: EEPROM Error"},
        {0x36, "RdrState=0x36: SAM Timeout"},
        {0x80, "RdrState=0x80: Unknown Command"},
        {0x94, "RdrState=0x94: More data"},
        {0x97, "RdrState=0x97: Crypto processing error in RF communication"},
        {0xF1, "RdrState=0xf1: Hardware warning"},
        {0xF8, "RdrState=0xf8: Internal process cancelled"},
        // Codes without a meaning.
        {0x0D, "RdrState=0xd: Reader status 0xd"},
        {0x12, "RdrState=0x12: Reader status 0x12"},
        {0x9A, "RdrState=0x9a: Reader status 0x9a"},
        {0xFF, "RdrState=0xff: Reader status 0xff"},
        {0x100, "RdrState=0x100: Reader status 0x100"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, PlBuf::stateToLogString(c.state)) << c.state;
}

TEST(KelmLoggerTest, ConditionsFromTheSectionText) {
    payloadtest::RecordingLogger logger(3);
    EXPECT_EQ("KELM", logger.sectionName());
    EXPECT_EQ(3, logger.readerHandle());
    EXPECT_EQ(0u, logger.logFlags());

    logger.setLogConditions("logapi=on\nLogCallback = 1\nlogtaghandler=yes\nlogpayload\nlogreaderbase=on\n"
                            "logerror=on\nlogprotocol=on",
                            '\n');
    EXPECT_EQ(0x10307u, logger.logFlags());
    // "off" and "0" clear, other tags are ignored, the separator is the caller's.
    logger.setLogConditions("logapi=off:logpayload=0:logtcp=off:logerror=", ':');
    // The second text works on the flags of the first: 0x10307 loses 0x100 and 0x001, and the
    // other bits stay set.
    EXPECT_EQ(0x10206u, logger.logFlags());
}

}  // namespace
