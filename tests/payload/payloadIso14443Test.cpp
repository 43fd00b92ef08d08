// ISO 14443-4 T=CL exchange (command 0xB2 0xBE): request headers and data
// blocks, the answer parser with its failures and warnings, and the receive
// time-out of a waiting-time extension against the frame waiting time of
// ISO/IEC 14443-4.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Payload.h"
#include "PayloadIso14443.h"
#include "payloadTestSupport.h"

namespace {

using KELM::Payload::Iso14443ApduTclResponse;
using KELM::Payload::Iso14443TclApduCommand;
using KELM::Payload::PayloadIso14443;
using payloadtest::Bytes;
using payloadtest::bytesOf;
using payloadtest::cursorIndex;
using payloadtest::RecordingLogger;

// The settings are parted by line breaks, which is why '\n' goes along as separator in the
// setLogConditions calls below.
const char* const kLogErrorOnly = "logpayload=off\nlogerror=on";
const char* const kLogPayloadOnly = "logpayload=on\nlogerror=off";
// The API and reader switches stay on here, so a parser line that followed either of them would
// show up in the test that expects none.
const char* const kLogNone = "logpayload=off\nlogerror=off\nlogapi=on\nlogreaderbase=on";

// A payload that held a longer earlier request, its cursor far behind.
std::unique_ptr<ZkPayl> usedPayload() {
    // The 40 bytes exceed every request in the table below, so a builder that kept the old length
    // or cursor, or appended to the old content, would fail the comparison.
    auto p = std::make_unique<ZkPayl>();
    payloadtest::fill(*p, Bytes(40, 0xEE));
    return p;
}

// An answer of exactly these bytes, its cursor somewhere else.
std::unique_ptr<ZkPayl> answer(const Bytes& bytes) {
    auto p = std::make_unique<ZkPayl>();
    payloadtest::fill(*p, bytes);
    return p;
}

// ---------------------------------------------------------------- requests

TEST(TclRequest, HeaderAndDataBlocks) {
    // A negative cid or nad means the field is absent: its flag bit stays clear and no byte is
    // sent. 0 is a real value and is sent. expected holds the whole request, header and data.
    struct Case {
        const char* what;
        Iso14443TclApduCommand command;
        bool firstBlock;
        bool moreBlocks;
        int cid;
        int nad;
        Bytes data;
        Bytes expected;
    };
    const auto apdu = Iso14443TclApduCommand::Apdu;
    const auto ping = Iso14443TclApduCommand::Ping;
    const auto deselect = Iso14443TclApduCommand::Deselect;
    // The third byte gathers the flags: 0x80 first block, 0x40 more blocks, 0x08 ping, 0x04 NAD
    // present, 0x02 CID present, 0x01 APDU. Deselect adds no bit. Example: first block (0x80) with
    // CID 5 (0x02) and an APDU (0x01) gives 0x83, then 0x05. A kind outside the enumeration adds
    // no bit either, so kind 3 with both block flags gives 0xC0. CID 0x1FF and NAD 0x280 are cut
    // to 0xFF and 0x80.
    const Case cases[] = {
        {"only block with CID", apdu, true, false, 5, -1, {0x00, 0xA4, 0x04}, {0xB2, 0xBE, 0x83, 0x05, 0x00, 0xA4, 0x04}},
        {"first of several with NAD", apdu, true, true, -1, 2, {}, {0xB2, 0xBE, 0xC5, 0x02}},
        {"CID and NAD, CID first", apdu, true, false, 7, 9, {0x90}, {0xB2, 0xBE, 0x87, 0x07, 0x09, 0x90}},
        {"middle block", apdu, false, true, -1, -1, {0x11, 0x22}, {0xB2, 0xBE, 0x41, 0x11, 0x22}},
        {"last block", apdu, false, false, -1, -1, {0x33}, {0xB2, 0xBE, 0x01, 0x33}},
        {"ping", ping, true, false, -1, -1, {}, {0xB2, 0xBE, 0x88}},
        {"ping with CID 0 (present)", ping, true, false, 0, -1, {}, {0xB2, 0xBE, 0x8A, 0x00}},
        {"deselect", deselect, true, false, -1, -1, {}, {0xB2, 0xBE, 0x80}},
        {"deselect with CID", deselect, true, false, 3, -1, {}, {0xB2, 0xBE, 0x82, 0x03}},
        {"low 8 bits of CID and NAD", apdu, true, false, 0x1FF, 0x280, {}, {0xB2, 0xBE, 0x87, 0xFF, 0x80}},
        {"kind outside the enumeration", static_cast<Iso14443TclApduCommand>(3), true, true, -1, -1, {},
         {0xB2, 0xBE, 0xC0}},
        {"negative kind", static_cast<Iso14443TclApduCommand>(-1), false, false, -5, -100, {}, {0xB2, 0xBE, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = usedPayload();
        PayloadIso14443::buildApduTclPayloadWithData_B2BE(*p, c.command, c.firstBlock, c.moreBlocks, c.cid, c.nad,
                                                          c.data.begin(), c.data.end());
        EXPECT_EQ(c.expected, bytesOf(*p));
        // The cursor must end right behind the last byte written, level with the length.
        EXPECT_EQ(static_cast<long>(c.expected.size()), cursorIndex(*p));

        // The header alone is the same request up to the data.
        auto h = usedPayload();
        PayloadIso14443::buildApduTclPayload_B2BE(*h, c.command, c.firstBlock, c.moreBlocks, c.cid, c.nad);
        // Taking the data bytes off the end of the expected request leaves the header. In the rows
        // without data both builders must give the same bytes.
        const Bytes header(c.expected.begin(), c.expected.end() - static_cast<long>(c.data.size()));
        EXPECT_EQ(header, bytesOf(*h));
        EXPECT_EQ(static_cast<long>(header.size()), cursorIndex(*h));
    }
}

// Passes a part of a longer APDU, as a caller does when it chains blocks: offsets 2 to 4 of seven
// bytes. The flag byte 0x41 is more blocks (0x40) plus APDU (0x01), with no first-block bit.
TEST(TclRequest, DataRangeIsTakenFromBeginToEnd) {
    const Bytes apdu{0x00, 0xB0, 0x00, 0x00, 0x10, 0x20, 0x30};
    auto p = usedPayload();
    PayloadIso14443::buildApduTclPayloadWithData_B2BE(*p, Iso14443TclApduCommand::Apdu, false, true, -1, -1,
                                                      apdu.begin() + 2, apdu.begin() + 5);
    EXPECT_EQ(Bytes({0xB2, 0xBE, 0x41, 0x00, 0x00, 0x10}), bytesOf(*p));
}

TEST(TclRequest, BlockThatFillsTheRoomExactly) {
    auto p = std::make_unique<ZkPayl>();
    // The header takes five bytes here: 0xB2, 0xBE, the flags, CID and NAD. With kMaxPayload - 5
    // data bytes the request is exactly kMaxPayload long, the largest that is still built.
    const Bytes data(ZkPayl::kMaxPayload - 5, 0x5A);
    PayloadIso14443::buildApduTclPayloadWithData_B2BE(*p, Iso14443TclApduCommand::Apdu, true, false, 1, 2,
                                                      data.begin(), data.end());
    // Stops the test on a wrong length, since the checks below read the first and last places of a
    // full buffer.
    ASSERT_EQ(ZkPayl::kMaxPayload, p->m_length);
    EXPECT_EQ(0x87, p->m_data[2]);
    EXPECT_EQ(0x5A, p->m_data[ZkPayl::kMaxPayload - 1]);
    EXPECT_EQ(static_cast<long>(ZkPayl::kMaxPayload), cursorIndex(*p));
}

// A block that does not fit is neither written past the buffer nor cut
// short: the exchange refuses it before anything is sent.
TEST(TclRequest, BlockBeyondTheRoomIsRefusedByTheExchange) {
    // 5 + (kMaxPayload - 4) is kMaxPayload + 1. Both vectors must outlive the table, which holds
    // only iterators into them.
    const Bytes tooLong(ZkPayl::kMaxPayload - 4, 0x5A);  // one byte too many behind a 5-byte header
    const Bytes small{0x01, 0x02, 0x03};
    struct Case {
        const char* what;
        std::vector<unsigned char>::const_iterator begin;
        std::vector<unsigned char>::const_iterator end;
    };
    // The second range has a distance of -3. A builder that compared only its signed size with the
    // room left would let it through, and a copy from begin would then run past the end of the
    // vector.
    const Case cases[] = {
        {"one byte beyond the room", tooLong.begin(), tooLong.end()},
        {"range running backwards", small.end(), small.begin()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto buf = std::make_unique<KELM::Payload::PlBuf>();
        // The response starts with one stale byte, so the check for length 0 at the end shows that
        // the refused exchange empties it and leaves no old answer to be taken for a new one.
        buf->response.m_data[0] = 0x77;
        buf->response.m_length = 1;
        // The 0xEE marks lie under the header, just behind it and in the last place of the buffer.
        // Those at index 5 and at the end must survive.
        for (size_t k = 0; k < 8; ++k) buf->request.m_data[k] = 0xEE;
        buf->request.m_data[ZkPayl::kMaxPayload - 1] = 0xEE;
        PayloadIso14443::buildApduTclPayloadWithData_B2BE(buf->request, Iso14443TclApduCommand::Apdu, true, false, 1,
                                                          2, c.begin, c.end);
        // The builder returns nothing to test; it reports the refusal through a length greater
        // than the buffer. Whoever uses the request must therefore look at m_length before reading
        // that many bytes.
        EXPECT_GT(buf->request.m_length, ZkPayl::kMaxPayload);
        // The header is written even when the data are refused. It is read by fixed positions,
        // because the length no longer bounds the buffer.
        EXPECT_EQ(Bytes({0xB2, 0xBE, 0x87, 0x01, 0x02}), Bytes(buf->request.m_data, buf->request.m_data + 5));
        EXPECT_EQ(0xEE, buf->request.m_data[5]) << "no data written behind the header";
        EXPECT_EQ(0xEE, buf->request.m_data[ZkPayl::kMaxPayload - 1]);

        // No connection is set up for this object: the build error has to come from the length of
        // the request alone.
        KELM::Payload::PlBase pl;
        EXPECT_EQ(KELM::Payload::kErrPayloadBuild, pl.transceive(*buf));
        EXPECT_EQ(0u, buf->response.m_length);
    }
}

// ---------------------------------------------------------------- answers

TEST(TclAnswer, ParsesEachLayout) {
    // A result of 0 or more is the number of bytes behind the parsed header, and cursor is where
    // they begin. -1 stands for an answer that is too short, -2 for one with another command byte.
    struct Case {
        const char* what;
        Bytes bytes;
        int result;
        long cursor;
        Iso14443ApduTclResponse expected;
        std::vector<std::string> messages;
    };
    // Builds the expected record with all six fields set, so each row also states which of them
    // must stay 0.
    auto rec = [](uint8_t status, uint8_t kind, uint16_t word, uint8_t wtxm, uint8_t fwi, uint8_t isoError) {
        Iso14443ApduTclResponse r;
        r.status = status;
        r.kind = kind;
        r.headerWord = word;
        r.wtxm = wtxm;
        r.fwi = fwi;
        r.isoError = isoError;
        return r;
    };
    // The FWI warning comes before the WTXM one when both values are out of range, and the
    // messages are compared in order.
    const std::string fwiWarning = "Warning: Received invalid 'fwi' value of '15'. Using the maximum allowed value of '14'";
    const std::string wtxmWarning = "Warning: Received invalid 'wtxm' value of '0'. Using value '1' instead";
    const std::string firstLength =
        "Protocol length error for 'B2 BE' command response: The response payload must contain at least 4 bytes "
        "but only ";
    // Command, status, kind and a 16-bit word with the high byte first make a 5-byte header; kind
    // 1 adds WTXM and FWI. So B2 00 01 80 01 3B 04 AA gives word 0x8001, WTXM 59, FWI 4, and 8 - 7
    // = 1 data byte. Status 0x96 has its own layout: the third byte is the ISO error and the
    // result is 0 whatever follows. On a failure, fields read earlier stay set: an answer that
    // ends inside the word keeps kind 2. WTXM and FWI are taken only as a pair, so a lone WTXM
    // byte leaves both 0.
    const Case cases[] = {
        {"data", {0xB2, 0x00, 0x02, 0x12, 0x34, 0x90, 0x00}, 2, 5, rec(0x00, 2, 0x1234, 0, 0, 0), {}},
        {"data, nothing behind the header", {0xB2, 0x00, 0x02, 0xAB, 0xCD}, 0, 5, rec(0x00, 2, 0xABCD, 0, 0, 0), {}},
        {"waiting-time extension", {0xB2, 0x94, 0x01, 0x00, 0x00, 0x01, 0x0B}, 0, 7, rec(0x94, 1, 0, 1, 11, 0), {}},
        {"waiting-time extension and data", {0xB2, 0x00, 0x01, 0x80, 0x01, 0x3B, 0x04, 0xAA}, 1, 7,
         rec(0x00, 1, 0x8001, 59, 4, 0), {}},
        {"both values out of range", {0xB2, 0x94, 0x01, 0x00, 0x00, 0x00, 0x0F}, 0, 7, rec(0x94, 1, 0, 1, 14, 0),
         {fwiWarning, wtxmWarning}},
        {"FWI 255", {0xB2, 0x94, 0x01, 0x00, 0x00, 0x02, 0xFF}, 0, 7, rec(0x94, 1, 0, 2, 14, 0),
         {"Warning: Received invalid 'fwi' value of '255'. Using the maximum allowed value of '14'"}},
        {"busy", {0xB2, 0x94, 0xFF, 0x00, 0x00}, 0, 5, rec(0x94, 0xFF, 0, 0, 0, 0), {}},
        {"an error status is parsed alike", {0xB2, 0x83, 0x02, 0x00, 0x07, 0x6F}, 1, 5, rec(0x83, 2, 7, 0, 0, 0), {}},
        {"ISO error, later byte not counted", {0xB2, 0x96, 0x6A, 0x82}, 0, 3, rec(0x96, 0, 0, 0, 0, 0x6A), {}},
        {"ISO error 3 bytes", {0xB2, 0x96, 0x6A}, -1, 0, rec(0, 0, 0, 0, 0, 0), {firstLength + "3 bytes are left in the buffer"}},
        {"error status alone", {0xB2, 0x01}, -1, 0, rec(0, 0, 0, 0, 0, 0), {firstLength + "2 bytes are left in the buffer"}},
        {"empty", {}, -1, 0, rec(0, 0, 0, 0, 0, 0), {firstLength + "0 bytes are left in the buffer"}},
        {"ends inside the 16-bit field", {0xB2, 0x00, 0x02, 0x00}, -1, 3, rec(0x00, 2, 0, 0, 0, 0), {}},
        {"waiting-time extension without FWI", {0xB2, 0x94, 0x01, 0x00, 0x05, 0x01}, -1, 5,
         rec(0x94, 1, 5, 0, 0, 0),
         {"Protocol length error for 'B2 BE' command response: The response payload must contain at least 2 more "
          "bytesis case the 'wtxm' flag is set but only 1 bytes left in the buffer"}},
        {"waiting-time extension without its bytes", {0xB2, 0x94, 0x01, 0x00, 0x05}, -1, 5,
         rec(0x94, 1, 5, 0, 0, 0),
         {"Protocol length error for 'B2 BE' command response: The response payload must contain at least 2 more "
          "bytesis case the 'wtxm' flag is set but only 0 bytes left in the buffer"}},
        {"another command", {0xB0, 0x00, 0x02, 0x00, 0x00}, -2, 1, rec(0, 0, 0, 0, 0, 0),
         {"Expected command byte 'B2' in response but found B0"}},
        {"another command, 4 bytes", {0x0B, 0x96, 0x6A, 0x82}, -2, 1, rec(0, 0, 0, 0, 0, 0),
         {"Expected command byte 'B2' in response but found 0B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The logger is declared before the parser that holds its address, so it is destroyed
        // after it.
        RecordingLogger logger(4);
        logger.setLogConditions(kLogErrorOnly, '\n');
        PayloadIso14443 tcl;
        tcl.setLogger(&logger);
        auto p = answer(c.bytes);
        Iso14443ApduTclResponse r;
        EXPECT_EQ(c.result, tcl.parseApduTclResponse_B2BE(*p, r));
        EXPECT_EQ(c.expected.status, r.status);
        EXPECT_EQ(c.expected.kind, r.kind);
        EXPECT_EQ(c.expected.headerWord, r.headerWord);
        EXPECT_EQ(c.expected.wtxm, r.wtxm);
        EXPECT_EQ(c.expected.fwi, r.fwi);
        EXPECT_EQ(c.expected.isoError, r.isoError);
        // After a failure the cursor has no agreed place, so the cursor column of the rows with -1
        // or -2 is not compared.
        if (c.result >= 0) {
            EXPECT_EQ(c.cursor, cursorIndex(*p));
        }
        // The whole list is compared, so a row without messages also demands that the parser stays
        // silent.
        EXPECT_EQ(c.messages, logger.messages());
        EXPECT_EQ(bytesOf(*p), c.bytes) << "the answer is not changed";
    }
}

TEST(TclAnswer, KindQueries) {
    struct Case {
        uint8_t kind;
        bool wtxm, inf, busy;
    };
    // Each query matches one exact value: 1, 2 or 0xFF. The neighbours 0, 3 and 0xFE answer false
    // to all three, so a caller can't rely on one of them being true.
    const Case cases[] = {{1, true, false, false}, {2, false, true, false}, {0xFF, false, false, true},
                          {0, false, false, false}, {3, false, false, false}, {0xFE, false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        Iso14443ApduTclResponse r;
        r.kind = c.kind;
        EXPECT_EQ(c.wtxm, r.isWtxm());
        EXPECT_EQ(c.inf, r.isInf());
        EXPECT_EQ(c.busy, r.isBusy());
    }
}

// Bytes left in the buffer behind the answer's length are not part of it.
TEST(TclAnswer, NothingIsReadPastTheAnswer) {
    PayloadIso14443 tcl;  // no logger: failures are still reported
    {
        SCOPED_TRACE("WTXM and FWI only behind the length");
        auto p = answer({0xB2, 0x94, 0x01, 0x00, 0x00, 0x01, 0x0B});
        // The buffer still holds 0x01 and 0x0B at positions 5 and 6. Had the parser read them, the
        // record would show WTXM 1 and FWI 11.
        p->m_length = 5;
        Iso14443ApduTclResponse r;
        EXPECT_EQ(-1, tcl.parseApduTclResponse_B2BE(*p, r));
        EXPECT_EQ(0, r.wtxm);
        EXPECT_EQ(0, r.fwi);
    }
    {
        SCOPED_TRACE("ISO error only behind the length");
        auto p = answer({0xB2, 0x96, 0x6A, 0x82});
        // 0x6A at index 2 is still inside the three bytes, but an answer needs at least four, so
        // it is refused and the ISO error stays 0.
        p->m_length = 3;
        Iso14443ApduTclResponse r;
        EXPECT_EQ(-1, tcl.parseApduTclResponse_B2BE(*p, r));
        EXPECT_EQ(0, r.isoError);
    }
    {
        SCOPED_TRACE("16-bit field only behind the length");
        auto p = answer({0xB2, 0x00, 0x02, 0x12, 0x34});
        // Only the high byte 0x12 of the word is left inside the answer. The word must stay 0 and
        // not become a half-read 0x1200.
        p->m_length = 4;
        Iso14443ApduTclResponse r;
        EXPECT_EQ(-1, tcl.parseApduTclResponse_B2BE(*p, r));
        EXPECT_EQ(0, r.headerWord);
    }
    {
        SCOPED_TRACE("a length beyond the buffer counts only the buffer");
        auto p = answer({0xB2, 0x00, 0x02, 0x00, 0x00});
        // The result is cut to what the buffer can hold behind the 5-byte header, kMaxPayload - 5.
        // A caller may use it as a count from the cursor without leaving the buffer.
        p->m_length = ZkPayl::kMaxPayload + 100;
        Iso14443ApduTclResponse r;
        EXPECT_EQ(static_cast<int>(ZkPayl::kMaxPayload - 5), tcl.parseApduTclResponse_B2BE(*p, r));
        EXPECT_EQ(5, cursorIndex(*p));
    }
}

// The parser's lines: under logpayload or logerror, in the payload layer's
// form without thread id or error marker; none with both off.
TEST(TclAnswer, LogLinesFollowThePayloadLayer) {
    struct Case {
        const char* conditions;
        size_t lines;
    };
    // Two lines are one for the short answer and one for the FWI of 16 in the second; its WTXM of
    // 1 is valid and the third answer is clean. Either switch is enough for both lines.
    const Case cases[] = {{kLogErrorOnly, 2}, {kLogPayloadOnly, 2}, {kLogNone, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.conditions);
        // The number given to the logger comes back in each line as RH=9.
        RecordingLogger logger(9);
        logger.setLogConditions(c.conditions, '\n');
        PayloadIso14443 tcl;
        tcl.setLogger(&logger);
        Iso14443ApduTclResponse r;
        auto shortAnswer = answer({0xB2});
        EXPECT_EQ(-1, tcl.parseApduTclResponse_B2BE(*shortAnswer, r));
        auto warnings = answer({0xB2, 0x00, 0x01, 0x00, 0x00, 0x01, 0x10});
        EXPECT_EQ(0, tcl.parseApduTclResponse_B2BE(*warnings, r));
        auto good = answer({0xB2, 0x00, 0x02, 0x00, 0x00, 0x90, 0x00});
        EXPECT_EQ(2, tcl.parseApduTclResponse_B2BE(*good, r));
        const std::vector<std::string> lines = logger.lines();
        // With a wrong count the test ends here; with none expected the loop below has nothing to
        // check.
        ASSERT_EQ(c.lines, lines.size());
        for (const std::string& line : lines) {
            EXPECT_NE(std::string::npos,
                      line.find(" :: KELM RH=9 KELM::Payload::PayloadIso14443::parseApduTclResponse_B2BE:"))
                << line;
            EXPECT_EQ(std::string::npos, line.find("TID=")) << line;
            EXPECT_EQ(std::string::npos, line.find(" ERROR")) << line;
        }
    }
}

// ---------------------------------------------------------------- waiting-time extension

Iso14443ApduTclResponse wtx(unsigned wtxm, unsigned fwi) {
    // Kind 1 is what makes the time-out count at all. The values go in unchecked, so ranges that
    // the parser would correct can be tried as well.
    Iso14443ApduTclResponse r;
    r.kind = 1;
    r.wtxm = static_cast<uint8_t>(wtxm);
    r.fwi = static_cast<uint8_t>(fwi);
    return r;
}

TEST(TclWaitingTime, Examples) {
    struct Case {
        unsigned wtxm, fwi;
        int ms;
    };
    // The sum is WTXM * 302 us * 2^FWI, cut to whole milliseconds, plus 500. For 59 and 4: 59 *
    // 302 * 16 = 285088 us, so 285 + 500 = 785. For 1 and 14: 4947968 us gives 5447. For 2 and 14
    // the 9.9 s are capped at 6.5 s, which gives 7000.
    const Case cases[] = {{1, 0, 500},  {1, 10, 809},  {59, 4, 785},   {1, 11, 1118},
                          {1, 14, 5447}, {2, 14, 7000}, {255, 14, 7000}, {255, 0, 577}};
    for (const Case& c : cases) {
        SCOPED_TRACE("WTXM " + std::to_string(c.wtxm) + " FWI " + std::to_string(c.fwi));
        EXPECT_EQ(c.ms, wtx(c.wtxm, c.fwi).getWtxmTimeoutMilliseconds());
    }
}

TEST(TclWaitingTime, OnlyForAWaitingTimeExtension) {
    for (uint8_t kind : {0, 2, 3, 0xFF}) {
        // With kind 1 these values would give 785 ms, so a 0 can only come from the kind. The 500
        // ms are left out too.
        Iso14443ApduTclResponse r = wtx(59, 4);
        r.kind = kind;
        EXPECT_EQ(0, r.getWtxmTimeoutMilliseconds()) << static_cast<int>(kind);
    }
}

// ISO/IEC 14443-4: FWT = (256 * 16 / fc) * 2^FWI with fc = 13.56 MHz. The
// time-out is WTXM * FWT (at most 6.5 s) in whole milliseconds plus 500 ms;
// the unit of 4096/fc = 302.06 us is taken as 302 us, which may make it up
// to that rounding (and the millisecond cut) shorter, never longer.
TEST(TclWaitingTime, FollowsTheFrameWaitingTimeForEveryFwi) {
    const double fc = 13.56e6;
    const double unitUs = 256.0 * 16.0 / fc * 1e6;
    const double capUs = 6.5e6;
    // FWI 15 is beyond what the parser hands on, but a record can hold it; even with WTXM 1 it
    // reaches the cap.
    for (unsigned fwi = 0; fwi <= 15; ++fwi) {
        for (unsigned wtxm : {1u, 2u, 3u, 59u, 255u}) {
            SCOPED_TRACE("WTXM " + std::to_string(wtxm) + " FWI " + std::to_string(fwi));
            const double isoUs = wtxm * unitUs * std::pow(2.0, fwi);
            // This is the part lost by counting 302 us per unit, so isoUs - roundingUs equals WTXM
            // * 302 * 2^FWI. For WTXM 1 and FWI 14 the bounds are 5449 above and 5447 below.
            const double roundingUs = isoUs * (unitUs - 302.0) / unitUs;
            const int upper = static_cast<int>(std::floor(std::min(isoUs, capUs) / 1000.0)) + 500;
            // The tiny amount taken off keeps floating-point error from lifting the lower bound
            // over a whole millisecond. For a capped time-out it makes the bound 6999, while the
            // upper one stays 7000.
            const int lower = static_cast<int>(std::floor(std::min(isoUs - roundingUs, capUs) / 1000.0 - 1e-9)) + 500;
            const int ms = wtx(wtxm, fwi).getWtxmTimeoutMilliseconds();
            EXPECT_LE(ms, upper);
            EXPECT_GE(ms, lower);
            EXPECT_LE(ms, 7000);
        }
    }
}

// FWI beyond 14: the parser takes 14; a record set by hand beyond the
// parser's range is capped like any long time-out.
TEST(TclWaitingTime, FwiBeyondFourteen) {
    // From 32 on, shifting a 32-bit value by FWI would be undefined in C++, and smaller shifts can
    // already overflow it. The cap must hold for these values too.
    for (unsigned fwi : {15u, 16u, 31u, 32u, 200u, 255u}) {
        SCOPED_TRACE("FWI " + std::to_string(fwi));
        PayloadIso14443 tcl;
        // The cast is needed because a braced list of bytes does not accept a narrowing conversion
        // from unsigned int.
        auto p = answer({0xB2, 0x00, 0x01, 0x00, 0x00, 0x01, static_cast<unsigned char>(fwi)});
        Iso14443ApduTclResponse r;
        EXPECT_EQ(0, tcl.parseApduTclResponse_B2BE(*p, r));
        EXPECT_EQ(14, r.fwi);
        EXPECT_EQ(5447, r.getWtxmTimeoutMilliseconds());

        // Without the parser the value is not replaced by 14: FWI 15 already means 9.9 s and is
        // capped. WTXM 0, which the parser would turn into 1, leaves just the 500 ms however large
        // FWI is.
        EXPECT_EQ(7000, wtx(1, fwi).getWtxmTimeoutMilliseconds());
        EXPECT_EQ(500, wtx(0, fwi).getWtxmTimeoutMilliseconds());
    }
}

}  // namespace
