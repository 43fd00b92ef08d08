// Select (0xB0 0x25) against the simulated reader: the request for each
// combination of UID length, tag driver and card information, and how the
// answer sets the result, the ISO error byte and the card information.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KelmCardInfo14443.h"
#include "Payload.h"
#include "payloadCommandFixture.h"

namespace {

using KELM::CardInfo14443;
using KELM::Payload::PlBase;
using KELM::Payload::PlBuf;
using KELM::Payload::PlSelector;
using payloadtest::Bytes;
using payloadtest::cat;

using Select = payloadtest::PayloadCommand;

// Runs select_B025 against scripted reader answers and compares the bytes sent, the return value,
// the selector's isoError, the card record and the log lines. A test sets the answer first, then
// passes the command as a lambda to run or expectSent, which supply the PlBase and PlBuf. The
// selector and the card record are both input and output, so tests that look at leftovers fill
// them with known values beforehand. The last test skips the exchange and gives the parse step a
// buffer filled by hand.
const Bytes kUid8 = {0xE0, 0x04, 0x01, 0x00, 0x12, 0x34, 0x56, 0x78};
const Bytes kUid10 = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};

// The UID goes through setUid here. The out-of-range test assigns the uid field directly instead,
// so lengths that reach the command unchanged can be tried.
PlSelector selector(uint32_t tagDriver, const Bytes& uid) {
    PlSelector s;
    s.tagDriver = tagDriver;
    s.setUid(uid);
    return s;
}

// A record with something in it, to tell "untouched" from "cleared".
CardInfo14443 markedCardInfo() {
    // Format 9 and the data EE EE occur in no scripted answer, so finding them after a call proves
    // that the record was not written.
    CardInfo14443 info;
    info.format = 9;
    info.data = {0xEE, 0xEE};
    return info;
}

TEST_F(Select, RequestBytes) {
    struct Case {
        const char* what;
        uint32_t tagDriver;
        Bytes uid;
        bool cardInfo;
        Bytes request;
    };
    const Bytes uid255(255, 0x5A);
    // The third request byte is 0x01 plus a bit for each option: 0x10 for a UID length byte, 0x20
    // for card information, 0x40 for a tag driver byte. The optional bytes follow in the order
    // driver, length, UID. With driver 5, a 10-byte UID and card information this gives 0x01 +
    // 0x10 + 0x20 + 0x40 = 0x71, then 05, 0A and the UID. An 8-byte UID is sent without a length
    // byte.
    const Case cases[] = {
        {"8-byte UID", 0, kUid8, false, cat({{0xB0, 0x25, 0x01}, kUid8})},
        {"card information", 0, kUid8, true, cat({{0xB0, 0x25, 0x21}, kUid8})},
        {"tag driver and card information", 3, kUid8, true, cat({{0xB0, 0x25, 0x61, 0x03}, kUid8})},
        {"tag driver, low 8 bits sent", 0x105, kUid8, false, cat({{0xB0, 0x25, 0x41, 0x05}, kUid8})},
        {"10-byte UID and card information", 0, kUid10, true, cat({{0xB0, 0x25, 0x31, 0x0A}, kUid10})},
        {"10-byte UID, tag driver 5, card information", 5, kUid10, true,
         cat({{0xB0, 0x25, 0x71, 0x05, 0x0A}, kUid10})},
        {"10-byte UID, tag driver, no card information", 5, kUid10, false,
         cat({{0xB0, 0x25, 0x51, 0x05, 0x0A}, kUid10})},
        {"4-byte UID padded to 8", 0, {0x11, 0x22, 0x33, 0x44},
         false, {0xB0, 0x25, 0x01, 0x00, 0x00, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44}},
        {"255-byte UID", 0, uid255, false, cat({{0xB0, 0x25, 0x11, 0xFF}, uid255})},
    };
    // This answer suits both kinds of request: status 0 is enough without card information, and
    // with it the last byte is format 0, which needs no data.
    answer(0xB0, {0xB0, 0x00, 0x00});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlSelector s = selector(c.tagDriver, c.uid);
        CardInfo14443 info;
        // A null card information pointer is how a caller declines the information; it keeps bit
        // 0x20 out of the request.
        expectSent([&](PlBase& pl, PlBuf& b) { return pl.select_B025(b, s, c.cardInfo ? &info : nullptr); },
                   c.request);
    }
}

// A UID that cannot be sent is refused with -120 before the exchange, so the ISO error byte and
// the card record keep the values of the earlier select. A length of 256 does not fit the length
// byte, whose limit is 255.
TEST_F(Select, UidOutOfRangeSendsNothing) {
    struct Case {
        const char* what;
        Bytes uid;
    };
    const Case cases[] = {
        {"256 bytes", Bytes(256, 0x01)},
        {"7 bytes set directly", Bytes(7, 0x01)},
        {"empty", {}},
    };
    answer(0xB0, {0xB0, 0x00});
    auto log = logWith(payloadtest::kLogErrorOnly);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One logger serves the whole loop. Without clearing it, the comparison with a single
        // message would fail from the second case on.
        log->clearLines();
        PlSelector s;
        s.uid = c.uid;
        s.isoError = 0x33;
        CardInfo14443 info = markedCardInfo();
        // The list of sent requests grows over the test, so the check compares its size around the
        // call.
        const size_t before = sent().size();
        EXPECT_EQ(-120, run([&](PlBase& pl, PlBuf& b) { return pl.select_B025(b, s, &info); }));
        EXPECT_EQ(before, sent().size());
        EXPECT_EQ(0x33, s.isoError);
        EXPECT_EQ(9, info.format);
        EXPECT_EQ(std::vector<std::string>({"LibError=-120"}), log->messages());
    }
}

TEST_F(Select, AnswerSetsResultIsoErrorAndCardInformation) {
    // Every case starts with an ISO error byte from an earlier select and a
    // record that is not empty.
    enum class Info { Untouched, Cleared, Filled };
    struct Case {
        const char* what;
        Bytes answer;
        bool askCardInfo;
        bool wrongEcho;
        int result;
        unsigned char isoError;
        // Filled also covers a failing answer: format 2 without data returns -104, yet the format
        // byte is already stored.
        Info info;
        unsigned char format;
        Bytes data;
    };
    // After status 0 the next byte is the format and the rest is data, so B0 00 01 44 00 04 gives
    // format 1 and data 44 00 04. After status 0x95 the next byte is the ISO error. An answer that
    // ends right after either status returns -102 and clears a record that was asked for. The ISO
    // error drops to 0 for an answer to this command that carries none, but stays 0x55 when the
    // answer belongs to another command.
    const Case cases[] = {
        {"ISO error", {0xB0, 0x95, 0x11}, true, false, 0x95, 0x11, Info::Untouched, 0, {}},
        {"ISO error, more bytes", {0xB0, 0x95, 0x12, 0x34}, false, false, 0x95, 0x12, Info::Untouched, 0, {}},
        {"card information format 1", {0xB0, 0x00, 0x01, 0x44, 0x00, 0x04}, true, false, 0, 0, Info::Filled, 1,
         {0x44, 0x00, 0x04}},
        {"format without data", {0xB0, 0x00, 0x02}, true, false, -104, 0, Info::Filled, 2, {}},
        {"format 0 without data", {0xB0, 0x00, 0x00}, true, false, 0, 0, Info::Filled, 0, {}},
        {"card information not asked for", {0xB0, 0x00, 0x01, 0x44, 0x00, 0x04}, false, false, 0, 0,
         Info::Untouched, 0, {}},
        {"status 0 alone, no card information asked", {0xB0, 0x00}, false, false, 0, 0, Info::Untouched, 0, {}},
        {"ends after status 0x95", {0xB0, 0x95}, true, false, -102, 0, Info::Cleared, 0, {}},
        {"ends after status 0x95, no card information", {0xB0, 0x95}, false, false, -102, 0, Info::Untouched, 0,
         {}},
        {"ends before the format byte", {0xB0, 0x00}, true, false, -102, 0, Info::Cleared, 0, {}},
        {"other reader status", {0xB0, 0x84, 0x01, 0x02}, true, false, 0x84, 0, Info::Untouched, 0, {}},
        {"one-byte answer", {0xB0}, true, false, -102, 0, Info::Untouched, 0, {}},
        {"answer for another command", {0xB0, 0x00, 0x01, 0x44}, true, true, payloadtest::kAnswerOfAnotherCommand, 0x55,
         Info::Untouched, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answer(0xB0, c.answer);
        // The fault set is built anew and installed for each case, so a wrong echo cannot carry
        // over into the next one.
        sim::Faults faults;
        faults.wrongEcho = c.wrongEcho;
        reader_.setFaults(faults);
        PlSelector s = selector(0, kUid8);
        s.isoError = 0x55;
        CardInfo14443 info = markedCardInfo();
        auto log = logWith(payloadtest::kLogErrorOnly);
        EXPECT_EQ(c.result,
                  run([&](PlBase& pl, PlBuf& b) { return pl.select_B025(b, s, c.askCardInfo ? &info : nullptr); }));
        EXPECT_EQ(c.isoError, s.isoError);
        switch (c.info) {
        case Info::Untouched:
            EXPECT_EQ(9, info.format);
            EXPECT_EQ((Bytes{0xEE, 0xEE}), info.data);
            break;
        case Info::Cleared:
            EXPECT_EQ(0, info.format);
            EXPECT_TRUE(info.data.empty());
            break;
        case Info::Filled:
            EXPECT_EQ(c.format, info.format);
            EXPECT_EQ(c.data, info.data);
            break;
        }
        // One result line for every result but success.
        const std::vector<std::string> expected =
            c.result == 0 ? std::vector<std::string>() : std::vector<std::string>({c.result == payloadtest::kAnswerOfAnotherCommand
                                                       ? std::string(payloadtest::kAnswerOfAnotherCommandLine)
                                                       : PlBuf::stateToLogString(c.result)});
        EXPECT_EQ(expected, log->messages());
        // The line for another command's answer has its own fixed text, compared above, and is
        // exempt from the check of the function name.
        if (!log->lines().empty() && c.result != payloadtest::kAnswerOfAnotherCommand) {
            EXPECT_NE(std::string::npos, log->lines()[0].find(" KELM::Payload::PlBase::select_B025:")) << log->lines()[0];
        }
        // Detaches this case's logger before the next case attaches its own.
        pl_.setLogger(nullptr);
    }
}

TEST_F(Select, FailedExchangeKeepsTheIsoError) {
    answer(0xB0, {0xB0, 0x00});
    sim::Faults faults;
    faults.noAnswer = true;
    reader_.setFaults(faults);
    PlSelector s = selector(0, kUid8);
    s.isoError = 0x55;
    CardInfo14443 info = markedCardInfo();
    // The expected value comes first, so this demands a negative result. With no answer at all,
    // even the reset of the ISO error does not happen, unlike the one-byte answer above, which
    // sets it to 0.
    EXPECT_GT(0, run([&](PlBase& pl, PlBuf& b) { return pl.select_B025(b, s, &info); }));
    EXPECT_EQ(0x55, s.isoError);
    EXPECT_EQ(9, info.format);
}

// The parse step alone, on an answer already in the buffer (as a reader
// answer that came by another path): same rules, its own name in the log.
TEST(SelectParse, AnswerInTheBuffer) {
    auto buf = std::make_unique<PlBuf>();
    PlBase pl;
    payloadtest::RecordingLogger log(1);
    log.setLogConditions(payloadtest::kLogErrorOnly, '\n');
    pl.setLogger(&log);
    payloadtest::fill(buf->request, cat({{0xB0, 0x25, 0x21}, kUid8}));
    PlSelector s = selector(0, kUid8);
    CardInfo14443 info;

    payloadtest::fill(buf->response, {0xB0, 0x00, 0x01, 0x44});
    EXPECT_EQ(0, pl.parseSelectResponse_B025(*buf, s, &info));
    EXPECT_EQ(1, info.format);
    EXPECT_EQ((Bytes{0x44}), info.data);
    EXPECT_TRUE(log.lines().empty());

    // The record still holds format 1 and data 44 from the successful parse, so format 0
    // afterwards shows that the short answer cleared it.
    payloadtest::fill(buf->response, {0xB0, 0x95});
    EXPECT_EQ(-102, pl.parseSelectResponse_B025(*buf, s, &info));
    EXPECT_EQ(0, info.format);
    // This must stop the test on failure, because the next check indexes the first line. The count
    // also covers the earlier success, which wrote none.
    ASSERT_EQ(1u, log.lines().size());
    EXPECT_NE(std::string::npos, log.lines()[0].find(" KELM::Payload::PlBase::parseSelectResponse_B025:"))
        << log.lines()[0];
    // The logger is declared after pl and so destroyed before it; detaching leaves pl without a
    // pointer to a dead object.
    pl.setLogger(nullptr);
}

}  // namespace
