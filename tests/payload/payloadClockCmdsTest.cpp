// Date and time fields, clock commands and the identification command.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "records/KelmDateTime.h"
#include "records/KelmRdrId.h"
#include "payloadCommandFixture.h"

namespace {

using KELM::DateTime;
using KELM::ReaderIdentification;
using KELM::Payload::PlBase;
using KELM::Payload::PlBuf;
using payloadtest::Bytes;
using payloadtest::cat;
using payloadtest::cursorIndex;
using payloadtest::Operation;

using ClockCommands = payloadtest::PayloadCommand;

// A payload holding bytes with its cursor at index start.
std::unique_ptr<ZkPayl> payloadOf(const Bytes& bytes, long start = 0) {
    // The start index is not checked against the number of bytes, so a case can put the cursor
    // behind the held data: five bytes with start 6 leave -1 bytes to read.
    auto p = std::make_unique<ZkPayl>();
    payloadtest::fill(*p, bytes);
    p->m_cursor = p->m_data + start;
    return p;
}

// A record whose every field differs from -1 and from any parsed value.
DateTime marked() { return DateTime(1111, 11, 11, 11, 11, 11, 111); }

// ---------------------------------------------------------------- fields

TEST(DateTimeFields, DateFieldSetsTheDatePartOnly) {
    // start is where the cursor stands before the call and cursor where it must stand afterwards,
    // both counted from the first byte. In a failing case year, month and day repeat the marked
    // values, so that a partly written record is noticed.
    struct Case {
        const char* what;
        Bytes bytes;
        long start;
        int result;
        int year, month, day;
        long cursor;
    };
    // The first two bytes are century and year within it: 0x14, 0x18 is 20 and 24, so 2024. Month
    // and day follow, and the fifth byte has no effect on the result. A day is checked against its
    // month: 0x1F is 31, which April does not have, so the day becomes -1 while 2024 and 4 stay. A
    // value outside the calendar is no error; the result is still 0 and all five bytes are
    // consumed. With fewer than five bytes left nothing is consumed.
    const Case cases[] = {
        {"31 December 2024", {0x14, 0x18, 0x0C, 0x1F, 0x00}, 0, 0, 2024, 12, 31, 5},
        {"fifth byte ignored, bytes behind left", {0x13, 0x63, 0x01, 0x02, 0xAB, 0x77}, 0, 0, 1999, 1, 2, 5},
        {"from a cursor inside the payload", {0x2A, 0x00, 0x14, 0x00, 0x02, 0x1D, 0x00}, 2, 0, 2000, 2, 29, 7},
        {"fields outside the calendar not set", {0xFF, 0xFF, 0x0D, 0x00, 0x00}, 0, 0, -1, -1, -1, 5},
        {"a clock never set", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 0, -1, -1, -1, 5},
        {"30 April, the fields in range kept", {0x14, 0x18, 0x04, 0x1F, 0x00}, 0, 0, 2024, 4, -1, 5},
        {"four bytes", {0x14, 0x18, 0x0C, 0x1F}, 0, -102, 1111, 11, 11, 0},
        {"five bytes, cursor one in", {0x00, 0x14, 0x18, 0x0C, 0x1F}, 1, -102, 1111, 11, 11, 1},
        {"empty", {}, 0, -102, 1111, 11, 11, 0},
        {"cursor past the end", {0x14, 0x18, 0x0C, 0x1F, 0x00}, 6, -102, 1111, 11, 11, 6},
    };
    PlBase pl;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = payloadOf(c.bytes, c.start);
        DateTime dt = marked();
        EXPECT_EQ(c.result, pl.parseDate(*p, dt));
        // The whole record is compared, so this also proves that the time part kept its marked
        // values 11:11:11.111.
        EXPECT_EQ(DateTime(c.year, c.month, c.day, 11, 11, 11, 111), dt);
        EXPECT_EQ(c.cursor, cursorIndex(*p));
    }
}

TEST(DateTimeFields, TimeFieldSetsTheTimePartOnly) {
    // As in the date test, a failing case expects the marked values and a cursor that has not
    // moved.
    struct Case {
        const char* what;
        Bytes bytes;
        long start;
        int result;
        int hour, minute, second, millisecond;
        long cursor;
    };
    // Seconds and milliseconds share one 16-bit number, high byte first: 0xEA5F is 59999, so 59 s
    // and 999 ms, and 0x07F8 is 2040, so 2 s and 40 ms. When that number is 60000 or more, as
    // 0xFFFF is, both fields become -1 together.
    const Case cases[] = {
        {"23:59:59.999", {0x17, 0x3B, 0xEA, 0x5F}, 0, 0, 23, 59, 59, 999, 4},
        {"midnight, bytes behind left", {0x00, 0x00, 0x00, 0x00, 0x99}, 0, 0, 0, 0, 0, 0, 4},
        {"9:05:02.040 behind a date", {0x14, 0x18, 0x03, 0x07, 0x00, 0x09, 0x05, 0x07, 0xF8}, 5, 0, 9, 5, 2, 40, 9},
        {"fields outside the calendar not set: 48:64, 65535 ms", {0x30, 0x40, 0xFF, 0xFF}, 0, 0, -1, -1, -1, -1, 4},
        {"a clock never set", {0xFF, 0xFF, 0xFF, 0xFF}, 0, 0, -1, -1, -1, -1, 4},
        {"three bytes", {0x17, 0x3B, 0xEA}, 0, -102, 11, 11, 11, 111, 0},
        {"four bytes, cursor one in", {0x00, 0x17, 0x3B, 0xEA}, 1, -102, 11, 11, 11, 111, 1},
        {"empty", {}, 0, -102, 11, 11, 11, 111, 0},
    };
    PlBase pl;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = payloadOf(c.bytes, c.start);
        DateTime dt = marked();
        EXPECT_EQ(c.result, pl.parseTime(*p, dt));
        // The date part must still be 1111-11-11, because this parser is also used behind a date
        // that was already read into the same record.
        EXPECT_EQ(DateTime(1111, 11, 11, c.hour, c.minute, c.second, c.millisecond), dt);
        EXPECT_EQ(c.cursor, cursorIndex(*p));
    }
}

TEST(DateTimeFields, ShortFieldIsLoggedAsResultLine) {
    // The logger is declared before the PlBase that keeps a pointer to it, so it is destroyed
    // after it.
    payloadtest::RecordingLogger logger(7);
    logger.setLogConditions(payloadtest::kLogErrorOnly, '\n');
    PlBase pl;
    pl.setLogger(&logger);
    // Three bytes are one short of a time field, which is enough to reach the -102 path.
    auto p = payloadOf({0x01, 0x02, 0x03});
    DateTime dt;
    EXPECT_EQ(-102, pl.parseTime(*p, dt));
    EXPECT_EQ(std::vector<std::string>({"LibError=-102"}), logger.messages());
    // messages() gives the bare text, while lines() gives the full line. Only the latter carries
    // the name of the function that logged, so the origin is looked up there.
    ASSERT_EQ(1u, logger.lines().size());
    EXPECT_NE(std::string::npos, logger.lines()[0].find(" KELM::Payload::PlBase::parseTime:"));
}

// ---------------------------------------------------------------- clock commands

TEST_F(ClockCommands, RequestsCarryTheFieldsInTheirLayout) {
    // The set commands need no more than a status. The two get commands must be given their data
    // as well, four bytes for a time and nine for a date with a time, or they would return -102
    // and expectSent would fail. Zeros are enough: month 0 and day 0 read as unset but do not
    // change the result.
    answerStatus({0x85, 0x87, 0x89}, 0x00);
    answer(0x86, {0x86, 0x00, 0, 0, 0, 0});
    answer(0x88, {0x88, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // The lambda of the 255-byte case captures this string by reference, so it has to live until
    // the loop below has run.
    const std::string zone255(255, 'Z');
    struct Case {
        const char* what;
        Operation op;
        Bytes request;
    };
    // Requests start with the command byte, followed by the same field layout the parsers read.
    // Unset fields are not replaced but go through the same arithmetic: second -1 and millisecond
    // -1 give -1 * 1000 - 1 = -1001, which is FC 17 in 16 bits. Year -1 splits into century 0 and
    // year -1, so 00 FF. The time zone request has 0x01 and a length byte before the text, which
    // is why 255 bytes is the longest that fits.
    const Case cases[] = {
        {"set time 9:05:02.040",
         [](PlBase& pl, PlBuf& b) { return pl.setTime_85(b, DateTime(9, 5, 2, 40)); },
         {0x85, 0x09, 0x05, 0x07, 0xF8}},
        {"set time sends the time part of a full record",
         [](PlBase& pl, PlBuf& b) { return pl.setTime_85(b, DateTime(2024, 3, 7, 23, 59, 59, 999)); },
         {0x85, 0x17, 0x3B, 0xEA, 0x5F}},
        {"date and time: the largest values of the calendar",
         [](PlBase& pl, PlBuf& b) { return pl.setDateTime_87(b, DateTime(9999, 12, 31, 23, 59, 59, 999)); },
         {0x87, 0x63, 0x63, 0x0C, 0x1F, 0x00, 0x17, 0x3B, 0xEA, 0x5F}},
        {"set date and time 2024-03-07T09:05:02.040",
         [](PlBase& pl, PlBuf& b) { return pl.setDateTime_87(b, DateTime(2024, 3, 7, 9, 5, 2, 40)); },
         {0x87, 0x14, 0x18, 0x03, 0x07, 0x00, 0x09, 0x05, 0x07, 0xF8}},
        {"date only: the unset time goes as FF FF FC 17",
         [](PlBase& pl, PlBuf& b) { return pl.setDateTime_87(b, DateTime(1999, 12, 31, -1, -1, -1, -1)); },
         {0x87, 0x13, 0x63, 0x0C, 0x1F, 0x00, 0xFF, 0xFF, 0xFC, 0x17}},
        {"time only: the unset date goes as 00 FF FF FF 00",
         [](PlBase& pl, PlBuf& b) { return pl.setDateTime_87(b, DateTime(0, 0, 0, 0)); },
         {0x87, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"get time", [](PlBase& pl, PlBuf& b) { DateTime dt; return pl.getTime_86(b, dt); }, {0x86}},
        {"get date and time", [](PlBase& pl, PlBuf& b) { DateTime dt; return pl.getDateTime_88(b, dt); }, {0x88}},
        {"time zone of three characters", [](PlBase& pl, PlBuf& b) { return pl.setTimezone_89(b, "CET"); },
         {0x89, 0x01, 0x03, 'C', 'E', 'T'}},
        {"time zone bytes unchanged, no terminator",
         [](PlBase& pl, PlBuf& b) { return pl.setTimezone_89(b, std::string("\xC3\xA9\x00Z", 4)); },
         {0x89, 0x01, 0x04, 0xC3, 0xA9, 0x00, 'Z'}},
        {"time zone of 255 bytes", [&](PlBase& pl, PlBuf& b) { return pl.setTimezone_89(b, zone255); },
         cat({{0x89, 0x01, 0xFF}, Bytes(255, 'Z')})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // expectSent demands result 0, exactly one new request with these bytes, and a request
        // cursor at its end.
        expectSent(c.op, c.request);
    }
}

TEST_F(ClockCommands, FailedArgumentChecksSendNothingAndLogTheResult) {
    // Status 0 is scripted although nothing should be sent: a request that slipped through a check
    // would be answered with success, and both the result and the request count would then show
    // it.
    answerStatus({0x85, 0x87, 0x89}, 0x00);
    struct Case {
        const char* what;
        Operation op;
        const char* function;
    };
    // The range cases are chosen so that plain truncation would yield a harmless looking request.
    // Hour 0x1FF would be sent as 0xFF and minute 0x102 as 2; 65 s and 536 ms make 65536, which
    // wraps to 0 in 16 bits; year 25600 has century 256, which wraps to 0 in a byte. With second
    // -1 and 70000 ms the sum is 69000, still too large for the word. INT_MAX seconds would
    // overflow already in the multiplication by 1000.
    const Case cases[] = {
        {"set time, millisecond -1",
         [](PlBase& pl, PlBuf& b) { return pl.setTime_85(b, DateTime(9, 5, 2, -1)); }, "setTime_85"},
        {"set time, date only",
         [](PlBase& pl, PlBuf& b) { return pl.setTime_85(b, DateTime(2024, 1, 1, -1, -1, -1, -1)); },
         "setTime_85"},
        {"set date and time, neither part valid",
         [](PlBase& pl, PlBuf& b) { return pl.setDateTime_87(b, DateTime(2024, -1, 1, 1, 1, -1, 1)); },
         "setDateTime_87"},
        // A field that does not fit its byte or word would set another clock.
        {"set time, hour 0x1FF",
         [](PlBase& pl, PlBuf& b) { return pl.setTime_85(b, DateTime(0x1FF, 1, 1, 0)); }, "setTime_85"},
        {"set time, minute 0x102",
         [](PlBase& pl, PlBuf& b) { return pl.setTime_85(b, DateTime(1, 0x102, 1, 0)); }, "setTime_85"},
        {"set time, 66 seconds",
         [](PlBase& pl, PlBuf& b) { return pl.setTime_85(b, DateTime(1, 1, 66, 0)); }, "setTime_85"},
        {"set time, 65 seconds 536 ms",
         [](PlBase& pl, PlBuf& b) { return pl.setTime_85(b, DateTime(1, 1, 65, 536)); }, "setTime_85"},
        {"set time, second INT_MAX",
         [](PlBase& pl, PlBuf& b) { return pl.setTime_85(b, DateTime(1, 1, 0x7FFFFFFF, 0x7FFFFFFF)); },
         "setTime_85"},
        {"set date and time, year 25600",
         [](PlBase& pl, PlBuf& b) { return pl.setDateTime_87(b, DateTime(25600, 1, 1, 1, 1, 1, 1)); },
         "setDateTime_87"},
        {"set date and time, day -2",
         [](PlBase& pl, PlBuf& b) { return pl.setDateTime_87(b, DateTime(2024, 1, -2, 1, 1, 1, 1)); },
         "setDateTime_87"},
        {"set date and time, unset second with 70 s of milliseconds",
         [](PlBase& pl, PlBuf& b) { return pl.setDateTime_87(b, DateTime(2024, 1, 1, 1, 1, -1, 70000)); },
         "setDateTime_87"},
        {"time zone empty", [](PlBase& pl, PlBuf& b) { return pl.setTimezone_89(b, ""); }, "setTimezone_89"},
        {"time zone of 256 bytes",
         [](PlBase& pl, PlBuf& b) { return pl.setTimezone_89(b, std::string(256, 'x')); }, "setTimezone_89"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new logger, so the single expected line cannot come from an earlier
        // case.
        auto logger = logWith(payloadtest::kLogErrorOnly);
        // The reader keeps requests over the whole test, so the count is compared with the one
        // taken just before the call and not with zero.
        const size_t before = sent().size();
        EXPECT_EQ(-120, run(c.op));
        EXPECT_EQ(before, sent().size());
        EXPECT_EQ(std::vector<std::string>({"LibError=-120"}), logger->messages());
        ASSERT_EQ(1u, logger->lines().size());
        EXPECT_NE(std::string::npos, logger->lines()[0].find(std::string(" KELM::Payload::PlBase::") + c.function));
        // The PlBase holds a plain pointer, and the logger is destroyed at the end of this pass,
        // so it is detached first.
        pl_.setLogger(nullptr);
    }
}

TEST_F(ClockCommands, GetCommandsFillTheRecordOnlyFromACompleteStatusZeroAnswer) {
    const Bytes date = {0x14, 0x18, 0x0C, 0x1F, 0x00};
    const Bytes time = {0x17, 0x3B, 0xEA, 0x5F};
    // One row serves both get commands, which must agree on the result. timeAnswer is scripted for
    // command 0x86 and dateTimeAnswer for 0x88.
    struct Case {
        const char* what;
        Bytes timeAnswer;
        Bytes dateTimeAnswer;
        int result;
    };
    // A status other than 0 is returned as it is, 0x84 here, even though complete data follows it.
    // An answer that stops after the command byte has no status to return and counts as too short,
    // -102.
    const Case cases[] = {
        {"status 0", cat({{0x86, 0x00}, time}), cat({{0x88, 0x00}, date, time}), 0},
        {"further bytes ignored", cat({{0x86, 0x00}, time, {0x01}}), cat({{0x88, 0x00}, date, time, {0x01}}), 0},
        {"one data byte short", {0x86, 0x00, 0x17, 0x3B, 0xEA}, cat({{0x88, 0x00}, date, {0x17, 0x3B, 0xEA}}),
         -102},
        {"no data", {0x86, 0x00}, {0x88, 0x00}, -102},
        {"reader status", cat({{0x86, 0x84}, time}), cat({{0x88, 0x84}, date, time}), 0x84},
        {"answer without status", {0x86}, {0x88}, -102},
        {"answer for another command", cat({{0x85, 0x00}, time}), cat({{0x87, 0x00}, date, time}),
         payloadtest::kAnswerOfAnotherCommand},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Scripting a command again replaces its earlier answer, so each pass sees only its own
        // row.
        answer(0x86, c.timeAnswer);
        answer(0x88, c.dateTimeAnswer);
        auto logger = logWith(payloadtest::kLogErrorOnly);
        // The marked values tell an untouched record from one that was cleared to -1 or filled.
        DateTime onlyTime = marked();
        DateTime both = marked();
        EXPECT_EQ(c.result, pl_.getTime_86(*buf_, onlyTime));
        EXPECT_EQ(c.result, pl_.getDateTime_88(*buf_, both));
        if (c.result == 0) {
            // The date held before is gone: the record was cleared first.
            EXPECT_EQ(DateTime(-1, -1, -1, 23, 59, 59, 999), onlyTime);
            EXPECT_EQ(DateTime(2024, 12, 31, 23, 59, 59, 999), both);
            EXPECT_TRUE(logger->messages().empty());
        } else {
            // On failure the caller's record stays as it was, also when some of the data had
            // arrived: one missing byte must not leave a half-filled time.
            EXPECT_EQ(marked(), onlyTime);
            EXPECT_EQ(marked(), both);
            // The mismatch of command bytes is logged with a text of its own; other results are
            // logged in the form stateToLogString gives them.
            const std::string line = c.result == payloadtest::kAnswerOfAnotherCommand
                                         ? std::string(payloadtest::kAnswerOfAnotherCommandLine)
                                         : PlBuf::stateToLogString(c.result);
            // Two equal lines are expected because both get commands ran with the same logger, and
            // each logs its failure once.
            EXPECT_EQ(std::vector<std::string>({line, line}), logger->messages());
        }
        pl_.setLogger(nullptr);
    }
}

// Answers no clock can give: each field outside the calendar reads as not
// set (-1), the fields in range beside it as answered; a clock never set
// (0xFF in every byte) reads as a record with no field set.
TEST_F(ClockCommands, ClockAnswersOutsideTheCalendarLeaveThoseFieldsUnset) {
    // Shared by the rows that vary only the date, where the time has to come through unharmed.
    const Bytes time = {0x17, 0x3B, 0xEA, 0x5F};  // 23:59:59.999
    struct Case {
        const char* what;
        Bytes date;  // century, year, month, day, unused
        Bytes time;  // hour, minute, milliseconds (16 bits)
        DateTime expected;
    };
    // Leap years follow the Gregorian rule: 29 February exists in 2000, divisible by 400, but not
    // in 2100 or 2023. Year byte 100 must be refused by itself, since 20 * 100 + 100 would pass
    // for the year 2100. The word 0xEA60 is 60000, one above the largest valid value, and unsets
    // second and millisecond together. A bad month leaves the day standing, and a bad year leaves
    // month and day.
    const Case cases[] = {
        {"never set", Bytes(5, 0xFF), Bytes(4, 0xFF), DateTime(-1, -1, -1, -1, -1, -1, -1)},
        {"month 13", {0x14, 0x18, 0x0D, 0x01, 0x00}, time, DateTime(2024, -1, 1, 23, 59, 59, 999)},
        {"month 0", {0x14, 0x18, 0x00, 0x01, 0x00}, time, DateTime(2024, -1, 1, 23, 59, 59, 999)},
        {"day 0", {0x14, 0x18, 0x0C, 0x00, 0x00}, time, DateTime(2024, 12, -1, 23, 59, 59, 999)},
        {"31 April", {0x14, 0x18, 0x04, 0x1F, 0x00}, time, DateTime(2024, 4, -1, 23, 59, 59, 999)},
        {"29 February 2023", {0x14, 0x17, 0x02, 0x1D, 0x00}, time, DateTime(2023, 2, -1, 23, 59, 59, 999)},
        {"29 February 2000", {0x14, 0x00, 0x02, 0x1D, 0x00}, time, DateTime(2000, 2, 29, 23, 59, 59, 999)},
        {"29 February 2100", {0x15, 0x00, 0x02, 0x1D, 0x00}, time, DateTime(2100, 2, -1, 23, 59, 59, 999)},
        {"year byte 100", {0x14, 0x64, 0x0C, 0x1F, 0x00}, time, DateTime(-1, 12, 31, 23, 59, 59, 999)},
        {"century byte 100", {0x64, 0x00, 0x0C, 0x1F, 0x00}, time, DateTime(-1, 12, 31, 23, 59, 59, 999)},
        {"hour 24", {0x14, 0x18, 0x0C, 0x1F, 0x00}, {0x18, 0x3B, 0xEA, 0x5F}, DateTime(2024, 12, 31, -1, 59, 59, 999)},
        {"minute 60", {0x14, 0x18, 0x0C, 0x1F, 0x00}, {0x17, 0x3C, 0xEA, 0x5F},
         DateTime(2024, 12, 31, 23, -1, 59, 999)},
        {"60,000 ms", {0x14, 0x18, 0x0C, 0x1F, 0x00}, {0x17, 0x3B, 0xEA, 0x60}, DateTime(2024, 12, 31, 23, 59, -1, -1)},
        {"first moment", {0x00, 0x00, 0x01, 0x01, 0x00}, {0x00, 0x00, 0x00, 0x00}, DateTime(0, 1, 1, 0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both commands get the same time bytes, so one expected record can check both results.
        answer(0x86, cat({{0x86, 0x00}, c.time}));
        answer(0x88, cat({{0x88, 0x00}, c.date, c.time}));
        DateTime onlyTime = marked();
        DateTime both = marked();
        // The result stays 0 for all of these rows: an impossible clock value is reported through
        // -1 in the field and not through an error code.
        EXPECT_EQ(0, pl_.getTime_86(*buf_, onlyTime));
        EXPECT_EQ(0, pl_.getDateTime_88(*buf_, both));
        EXPECT_EQ(c.expected, both);
        // The time command carries no date, so the date is unset here whatever the row expects for
        // the full record.
        EXPECT_EQ(DateTime(-1, -1, -1, c.expected.hour, c.expected.minute, c.expected.second, c.expected.millisecond),
                  onlyTime);
    }
}

TEST_F(ClockCommands, ExchangeFailureIsReturnedWithoutResultLine) {
    answer(0x88, {});  // never answered: the receive time-out
    auto logger = logWith(payloadtest::kLogErrorOnly);
    DateTime dt = marked();
    // The fixture sets a receive time-out of 300 ms, which bounds how long this call waits.
    const int r = pl_.getDateTime_88(*buf_, dt);
    EXPECT_LT(r, 0);
    // -102 is the code for an answer that is too short. A missing answer must give a different
    // negative code, so that a caller can tell the two apart.
    EXPECT_NE(-102, r);
    EXPECT_EQ(marked(), dt);
    // The exchange itself has already logged the failure. A second line with the result would
    // report the same event twice, so exactly one message is expected.
    EXPECT_EQ(std::vector<std::string>({"QUIRN_Transceive returned " + std::to_string(r)}), logger->messages());
}

// ---------------------------------------------------------------- identification

// Identification data: two skipped bytes, the flag word, then the blocks.
Bytes identData(uint32_t flags, const Bytes& blocks = {}) {
    // The flag word is written high byte first: kDate gives C1 C2 00 00 00 01 and kBlock gives C1
    // C2 02 00 00 00. Those six bytes come before the first block.
    Bytes out = {0xC1, 0xC2, static_cast<unsigned char>(flags >> 24), static_cast<unsigned char>(flags >> 16),
                 static_cast<unsigned char>(flags >> 8), static_cast<unsigned char>(flags)};
    out.insert(out.end(), blocks.begin(), blocks.end());
    return out;
}

// Each flag announces one block, and the blocks follow in the order of rising bits: date, time,
// identification block, then the four texts. kText1 announces the text that ends up in scannerId.
constexpr uint32_t kDate = 1u << 0;
constexpr uint32_t kTime = 1u << 1;
constexpr uint32_t kBlock = 1u << 25;
constexpr uint32_t kText1 = 1u << 27;
constexpr uint32_t kText2 = 1u << 28;
constexpr uint32_t kText3 = 1u << 29;
constexpr uint32_t kText4 = 1u << 30;

// The 34-byte identification block, with the bytes the parser skips set to filler.
Bytes identBlock(unsigned char filler) {
    // The parts add up to 20 + 10 + 4 = 34 bytes. The named values differ from each other so that
    // a read at a wrong offset shows, and the filler stands at offsets 11 and 12 and from 20 to
    // 29.
    return cat({{0x02, 0x10, 0x03, 0x44, 0x5C, 0x12, 0x34, 0x01, 0x00, 0x80, 0x01, filler, filler, 0x07, 0x01, 0x09,
                 0x0A, 0x0B, 0x0C, 0x0D},
                Bytes(10, filler),
                {0x11, 0x22, 0x33, 0x44}});
}

void expectBlockFields(const ReaderIdentification& id) {
    EXPECT_EQ(0x02, id.swMajor);
    EXPECT_EQ(0x10, id.swMinor);
    EXPECT_EQ(0x03, id.swDev);
    EXPECT_EQ(0x44, id.hwRevision);
    EXPECT_EQ(0x5C, id.readerTypeLow);
    // Numbers of more than one byte are stored high byte first: 12 34 is 0x1234.
    EXPECT_EQ(0x1234, id.trTypes);
    EXPECT_EQ(0x0100u, id.rxBufferSize);
    // The top bit is set on purpose: a sign-extended read of 80 01 would not equal 0x8001u.
    EXPECT_EQ(0x8001u, id.txBufferSize);
    EXPECT_EQ(0x07, id.readerRevision);
    EXPECT_EQ(0x01, id.readerAssembly);
    EXPECT_EQ(0x09, id.extension);
    EXPECT_EQ(0x0A0B0C0Du, id.configId.word);
    EXPECT_EQ(0x11223344u, id.deviceId);
}

// A record with something in every field, to show what clear() and a parse leave.
ReaderIdentification filledIdentification() {
    // No field is left at its cleared value, so a parse that forgets to clear one leaves 0x5A or
    // "old" behind for the tests to find.
    ReaderIdentification id;
    id.dateTime = marked();
    id.deviceId = 0xDEADBEEF;
    id.swMajor = id.swMinor = id.swDev = id.hwRevision = id.readerTypeLow = 0x5A;
    id.trTypes = 0x5A5A;
    id.rxBufferSize = id.txBufferSize = 0x5A5A;
    id.readerRevision = id.readerAssembly = id.extension = 0x5A;
    id.configId = KELM::ConfigId(0x5A5A5A5A);
    id.scannerId = id.text2 = id.text3 = id.text4 = "old";
    return id;
}

TEST(ReaderIdentificationLayout, PresentBlocksAreReadInOrder) {
    // consumed counts from the first byte of the identification data, without the two bytes the
    // loop puts before it. block tells whether the fields of identBlock are expected or cleared
    // ones.
    struct Case {
        const char* what;
        Bytes data;
        long consumed;
        bool block;
        DateTime dateTime;
        std::vector<std::string> texts;
    };
    const DateTime none;
    // The lengths add up from the layout: 6 bytes up to the flag word, 5 for a date, 4 for a time,
    // 34 for the block, and one length byte plus its content for each text. The full record is 6 +
    // 9 + 34 + 4 * 2 = 57; the two bytes behind it are not consumed. Text content is not
    // interpreted, so a zero byte inside a text is kept.
    const Case cases[] = {
        {"flag word 0: a cleared record", identData(0), 6, false, none, {"", "", "", ""}},
        {"unknown flag bits announce nothing", identData(0x81FCFFFCu & ~kBlock, {0x01, 0x02}), 6, false, none,
         {"", "", "", ""}},
        {"identification block", identData(kBlock, identBlock(0x00)), 40, true, none, {"", "", "", ""}},
        {"skipped block bytes show nowhere", identData(kBlock, identBlock(0xEE)), 40, true, none, {"", "", "", ""}},
        {"date and time", identData(kDate | kTime, {0x14, 0x18, 0x03, 0x07, 0x00, 0x09, 0x05, 0x07, 0xF8}), 15,
         false, DateTime(2024, 3, 7, 9, 5, 2, 40), {"", "", "", ""}},
        {"time only", identData(kTime, {0x17, 0x3B, 0xEA, 0x5F}), 10, false, DateTime(23, 59, 59, 999),
         {"", "", "", ""}},
        {"empty scanner id", identData(kText1, {0x00}), 7, false, none, {"", "", "", ""}},
        {"scanner id and text2 in that order", identData(kText1 | kText2, {0x03, 'a', 'b', 'c', 0x02, 'd', 'e'}),
         13, false, none, {"abc", "de", "", ""}},
        {"text4 alone", identData(kText4, {0x01, 'z'}), 8, false, none, {"", "", "", "z"}},
        {"text bytes as they are", identData(kText3, {0x03, 0x00, 0xFF, 'q'}), 10, false, none,
         {"", "", std::string("\x00\xFFq", 3), ""}},
        {"everything, bytes behind ignored",
         identData(kDate | kTime | kBlock | kText1 | kText2 | kText3 | kText4,
                   cat({{0x14, 0x18, 0x0C, 0x1F, 0x00, 0x17, 0x3B, 0xEA, 0x5F},
                        identBlock(0x00),
                        {0x01, 'A', 0x01, 'B', 0x01, 'C', 0x01, 'D', 0x99, 0x98}})),
         57, true, DateTime(2024, 12, 31, 23, 59, 59, 999), {"A", "B", "C", "D"}},
    };
    PlBase pl;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Read from behind a command and status byte, as the operations do.
        auto p = payloadOf(cat({{0x2A, 0x00}, c.data}), 2);
        // Starting from a filled record shows that blocks that are not announced are cleared and
        // do not keep the values of an earlier parse.
        ReaderIdentification id = filledIdentification();
        EXPECT_EQ(0, pl.parseReaderIdentification(*p, id));
        // The 2 accounts for the command and status byte in front of the data.
        EXPECT_EQ(2 + c.consumed, cursorIndex(*p));
        EXPECT_EQ(c.dateTime, id.dateTime);
        if (c.block) {
            expectBlockFields(id);
        } else {
            EXPECT_EQ(0u, id.deviceId);
            EXPECT_EQ(0, id.swMajor);
            EXPECT_EQ(0, id.readerAssembly);
            EXPECT_EQ(0x0000u, id.trTypes);
            EXPECT_EQ(0u, id.configId.word);
            // Without the identification block the record does not count as valid, even if a date
            // or texts were read.
            EXPECT_FALSE(id.isValid());
        }
        EXPECT_EQ(c.texts, std::vector<std::string>({id.scannerId, id.text2, id.text3, id.text4}));
    }
}

TEST(ReaderIdentificationLayout, ShortDataGivesLengthErrorAndKeepsWhatWasRead) {
    struct Case {
        const char* what;
        Bytes data;
        bool blockRead;
        std::string scannerId;
    };
    // A block is taken whole or not at all: 33 of the 34 bytes leave deviceId at 0, and a text of
    // length 4 with three bytes behind it stays empty. Blocks completed before the gap are kept,
    // as the last row shows: the block and "hi" are there, while the second text announces one
    // byte that is missing.
    const Case cases[] = {
        {"five bytes", {0xC1, 0xC2, 0x00, 0x00, 0x00}, false, ""},
        {"nothing", {}, false, ""},
        {"date announced, four bytes", identData(kDate, {0x14, 0x18, 0x0C, 0x1F}), false, ""},
        {"time announced, three bytes", identData(kTime, {0x17, 0x3B, 0xEA}), false, ""},
        {"block announced, 33 bytes", identData(kBlock, Bytes(33, 0x01)), false, ""},
        {"text without length byte", identData(kText1), false, ""},
        {"text longer than the data", identData(kText1, {0x04, 'a', 'b', 'c'}), false, ""},
        {"second text missing after a block and a text",
         identData(kBlock | kText1 | kText2, cat({identBlock(0x00), {0x02, 'h', 'i', 0x01}})), true, "hi"},
    };
    PlBase pl;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        payloadtest::RecordingLogger logger(3);
        logger.setLogConditions(payloadtest::kLogErrorOnly, '\n');
        pl.setLogger(&logger);
        auto p = payloadOf(c.data);
        ReaderIdentification id = filledIdentification();
        EXPECT_EQ(-102, pl.parseReaderIdentification(*p, id));
        // One line is expected also when the date or time field is the short one, so a failure
        // inside a nested parse must not be logged a second time.
        EXPECT_EQ(std::vector<std::string>({"LibError=-102"}), logger.messages());
        if (c.blockRead) expectBlockFields(id);
        else EXPECT_EQ(0u, id.deviceId);
        EXPECT_EQ(c.scannerId, id.scannerId);
        EXPECT_EQ("", id.text2);
        // None of the rows contains a complete date or time, so the record must be the cleared one
        // and not the marked one it started with.
        EXPECT_EQ(DateTime(), id.dateTime);
        pl.setLogger(nullptr);
    }
}

TEST(ReaderIdentificationLayout, EveryTruncationOfAFullRecordIsALengthError) {
    // The four texts cover one character, two, none and three, so cuts fall on length bytes,
    // inside texts and right before an empty text. The total is 6 + 9 + 34 + 10 = 59 bytes.
    const Bytes full = identData(kDate | kTime | kBlock | kText1 | kText2 | kText3 | kText4,
                                 cat({{0x14, 0x18, 0x0C, 0x1F, 0x00, 0x17, 0x3B, 0xEA, 0x5F},
                                      identBlock(0x00),
                                      {0x01, 'A', 0x02, 'B', 'b', 0x00, 0x03, 'D', 'd', 'd'}}));
    PlBase pl;
    // The upper bound is included: the last pass holds the whole record and is the one that must
    // succeed.
    for (size_t n = 0; n <= full.size(); ++n) {
        SCOPED_TRACE(n);
        // Only the first n bytes are held: the parser must neither succeed nor read past them.
        auto p = payloadOf(Bytes(full.begin(), full.begin() + static_cast<long>(n)));
        ReaderIdentification id;
        EXPECT_EQ(n == full.size() ? 0 : -102, pl.parseReaderIdentification(*p, id));
        EXPECT_LE(cursorIndex(*p), static_cast<long>(n));
    }
}

TEST_F(ClockCommands, ReadIdentificationAsksAndParsesAStatusZeroAnswer) {
    answer(0x2A, cat({{0x2A, 0x00}, identData(kBlock | kText1, cat({identBlock(0x00), {0x02, 'I', 'D'}}))}));
    ReaderIdentification id = filledIdentification();
    EXPECT_EQ(0, pl_.readReaderIdentification_2A(*buf_, id));
    ASSERT_FALSE(sent().empty());
    // The request is the command byte followed by a zero byte, unlike the clock get commands,
    // which send the command byte alone.
    EXPECT_EQ(Bytes({0x2A, 0x00}), sent().back());
    expectBlockFields(id);
    EXPECT_EQ("ID", id.scannerId);
    EXPECT_EQ("", id.text2);
    EXPECT_TRUE(id.isValid());

    struct Case {
        const char* what;
        Bytes answer;
        int result;
    };
    // None of these answers reaches the parser, so the caller's record is not even cleared. The
    // rows with a wrong status or command carry well-formed data to prove that it is not used.
    const Case cases[] = {
        {"reader status", cat({{0x2A, 0x84}, identData(kText1, {0x01, 'x'})}), 0x84},
        {"answer without status", {0x2A}, -102},
        {"answer for another command", cat({{0x2B, 0x00}, identData(kText1, {0x01, 'x'})}), payloadtest::kAnswerOfAnotherCommand},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answer(0x2A, c.answer);
        auto logger = logWith(payloadtest::kLogErrorOnly);
        ReaderIdentification kept = filledIdentification();
        EXPECT_EQ(c.result, pl_.readReaderIdentification_2A(*buf_, kept));
        EXPECT_EQ("old", kept.scannerId);
        EXPECT_EQ(0xDEADBEEFu, kept.deviceId);
        EXPECT_EQ(std::vector<std::string>({c.result == payloadtest::kAnswerOfAnotherCommand
                                                       ? std::string(payloadtest::kAnswerOfAnotherCommandLine)
                                                       : PlBuf::stateToLogString(c.result)}), logger->messages());
        pl_.setLogger(nullptr);
    }
    {
        SCOPED_TRACE("short data: cleared, then -102");
        // Status 0 lets the parse begin, and the parse clears the record before it finds that the
        // flag word is incomplete. This is the failure after which the caller's old values are
        // gone.
        answer(0x2A, {0x2A, 0x00, 0xC1, 0xC2, 0x00});
        ReaderIdentification cleared = filledIdentification();
        EXPECT_EQ(-102, pl_.readReaderIdentification_2A(*buf_, cleared));
        EXPECT_EQ("", cleared.scannerId);
        EXPECT_EQ(0u, cleared.deviceId);
    }
}

TEST(ReaderIdentificationEvent, AcknowledgeFollowsTheParse) {
    struct Case {
        const char* what;
        Bytes request;
        int result;
        Bytes acknowledge;
        std::string scannerId;
    };
    // The roles are reversed here: the reader sends the request and the acknowledge is left in the
    // response buffer. Its second byte follows the parse and not the status in the request: 0x00
    // if the data could be read, even with status 0x11, and 0x0E if it was too short. A request of
    // one byte fails before the parse, so "old" survives; the later failures happen after the
    // record was cleared.
    const Case cases[] = {
        {"parsed", cat({{0x2A, 0x00}, identData(kText1, {0x02, 'o', 'k'})}), 0, {0x2A, 0x00}, "ok"},
        {"reader status returned, still acknowledged", cat({{0x2A, 0x11}, identData(0)}), 0x11, {0x2A, 0x00}, ""},
        {"one byte", {0x2A}, -102, {0x2A, 0x0E}, "old"},
        {"no identification data", {0x2A, 0x00}, -102, {0x2A, 0x0E}, ""},
        {"text longer than the data", cat({{0x2A, 0x00}, identData(kText1, {0x05, 'a'})}), -102, {0x2A, 0x0E},
         ""},
    };
    PlBase pl;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto buf = std::make_unique<PlBuf>();
        payloadtest::fill(buf->request, c.request);
        // The stale answer is longer than an acknowledge, so a length that is not reset would show
        // as a third byte.
        payloadtest::fill(buf->response, {0x77, 0x77, 0x77});  // a stale answer
        ReaderIdentification id = filledIdentification();
        EXPECT_EQ(c.result, pl.eventReaderIdentification_2A(*buf, id));
        EXPECT_EQ(c.acknowledge, payloadtest::bytesOf(buf->response));
        EXPECT_EQ(c.scannerId, id.scannerId);
    }
}

// Reader requests arrive on a thread of libquirn; the callback hands each to
// eventReaderIdentification_2A and answers with the acknowledge it leaves.
struct IdentificationEvents {
    // Guards the results, the ids and the buffer pair, which the callback writes on the library's
    // thread while the test thread waits for and reads the results.
    std::mutex mutex;
    std::condition_variable changed;
    PlBase pl;
    std::unique_ptr<PlBuf> buf = std::make_unique<PlBuf>();
    std::vector<int> results;
    std::vector<ReaderIdentification> ids;

    static int32_t onRequest(int32_t, void* context, const unsigned char* request, uint32_t length,
                             const unsigned char** answer, uint32_t* answerLength) {
        // context is the pointer that was handed over when the callback was registered.
        auto* self = static_cast<IdentificationEvents*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        payloadtest::fill(self->buf->request, Bytes(request, request + length));
        ReaderIdentification id;
        self->results.push_back(self->pl.eventReaderIdentification_2A(*self->buf, id));
        self->ids.push_back(id);
        // The buffer pair outlives the call, as the library requires.
        *answer = self->buf->response.m_data;
        *answerLength = self->buf->response.m_length;
        self->changed.notify_all();
        return 0;
    }
    bool waitFor(size_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        // The condition is tested before waiting, so a request handled before this call is not
        // missed. After five seconds without enough results it returns false, and the test fails
        // instead of hanging.
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return results.size() >= n; });
    }
};

TEST(ReaderIdentificationEvent, RequestOfTheSimulatedReaderIsAcknowledged) {
    IdentificationEvents events;  // outlives the library's threads
    sim::SimReader reader(sim::Mode::OnePort);
    const int port = reader.listenTcp();
    const int32_t handle = QUIRN_Create(2, nullptr);
    ASSERT_GT(handle, 0);
    // Registered before connecting, so that no request can arrive while there is no callback.
    ASSERT_EQ(0, QUIRN_SetReaderRequestCallback(handle, &events, &IdentificationEvents::onRequest));
    const std::string connector = "TCP:IpAddress=127.0.0.1:Port=" + std::to_string(port);
    ASSERT_EQ(0, QUIRN_ConnectByHost(handle, connector.c_str()));
    // The reader can send only over an open connection, and its side may be ready later than the
    // connect call returns.
    ASSERT_TRUE(reader.waitOpenConnections(1, 5000));

    ASSERT_TRUE(reader.sendRequest(
        cat({{0x2A, 0x00}, identData(kBlock | kText2, cat({identBlock(0x00), {0x03, 'r', 'd', 'r'}}))})));
    ASSERT_TRUE(events.waitFor(1));
    // waitFor returns once the callback has run, which is before the answer has reached the
    // reader. Waiting for the answer too keeps the second request from overwriting the shared
    // response buffer while the first acknowledge is still being sent.
    ASSERT_TRUE(reader.waitAnswers(1, 5000));
    // The block is announced but has 20 of its 34 bytes, so this request must be answered with
    // 0x0E.
    ASSERT_TRUE(reader.sendRequest(cat({{0x2A, 0x00}, identData(kBlock, Bytes(20, 0x01))})));
    ASSERT_TRUE(events.waitFor(2));
    ASSERT_TRUE(reader.waitAnswers(2, 5000));
    // The handle is deleted before the results are evaluated, so the library is done with events
    // by then.
    QUIRN_Delete(handle);

    const std::vector<sim::Request> answers = reader.answers();
    reader.stop();
    // Checked with ASSERT because the next lines index both answers.
    ASSERT_EQ(2u, answers.size());
    EXPECT_EQ(Bytes({0x2A, 0x00}), answers[0].payload);
    EXPECT_EQ(Bytes({0x2A, 0x0E}), answers[1].payload);
    std::lock_guard<std::mutex> lock(events.mutex);
    EXPECT_EQ(std::vector<int>({0, -102}), events.results);
    expectBlockFields(events.ids[0]);
    EXPECT_EQ("rdr", events.ids[0].text2);
}

}  // namespace
