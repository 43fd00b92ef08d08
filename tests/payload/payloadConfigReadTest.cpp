// Configuration page reads (0x80 and 0x8A) end to end against the simulated
// reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "payloadCommandFixture.h"

namespace {

using KELM::Payload::PlBase;
using KELM::Payload::PlBuf;
using payloadtest::Bytes;
using payloadtest::cat;

using ConfigRead = payloadtest::PayloadCommand;

// Ascending bytes from first on, so a shifted or shortened copy is noticed: counting(0x40, 30)
// gives 0x40 to 0x5D. The cast lets values past 0xFF wrap to 0x00.
Bytes counting(unsigned char first, size_t n) {
    Bytes out;
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(first + i));
    return out;
}

// A page as the reader core holds it: in storage wiped when freed.
using Page = ZkWipedBytes;

TEST_F(ConfigRead, RequestsAddressThePageInRamOrEeprom) {
    // One answer serves all short cases, because the short answer does not name its page. The
    // extended answer does, so it is built anew for each case in the loop.
    answer(0x80, cat({{0x80, 0x00}, counting(1, 14)}));
    struct Case {
        const char* what;
        uint32_t page;
        bool eeprom;
        bool extended;
        Bytes request;
    };
    // In the short form the page shares its byte with the EEPROM bit 0x80: page 3 becomes 0x83 and
    // page 63 becomes 0xBF. In the extended form the EEPROM bit is 0x01 in a byte of its own, and
    // the page follows high byte first, so 0x0102 is sent as 01 02.
    const Case cases[] = {
        {"short, RAM page 3", 3, false, false, {0x80, 0x03}},
        {"short, EEPROM page 3", 3, true, false, {0x80, 0x83}},
        {"short, EEPROM page 63", 63, true, false, {0x80, 0xBF}},
        {"extended, EEPROM page 0x0102", 0x0102, true, true, {0x8A, 0x02, 0x01, 0x01, 0x01, 0x02, 0x01}},
        {"extended, RAM page 0xFFFF", 0xFFFF, false, true, {0x8A, 0x02, 0x01, 0x00, 0xFF, 0xFF, 0x01}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty page, answered for the page asked for.
        answer(0x8A, {0x8A, 0x00, 0x00, 0x00, static_cast<unsigned char>(c.page >> 8),
                      static_cast<unsigned char>(c.page)});
        // Needed for the call only; what ends up in it is checked by the next test.
        Page data;
        expectSent(
            [&](PlBase& pl, PlBuf& b) {
                return c.extended ? pl.readConfig_8A(b, c.page, data, c.eeprom)
                                  : pl.readConfig_80(b, c.page, data, c.eeprom);
            },
            c.request);
    }
}

// What each answer gives: the page bytes on success; on a failure the
// result, with the caller's list left as it was.
TEST_F(ConfigRead, AnswersGiveThePageOrLeaveTheListAlone) {
    // The extended flag picks both the command byte that is answered and the method that is
    // called, so the two cannot drift apart.
    struct Case {
        const char* what;
        bool extended;
        Bytes answer;
        int result;
        Bytes data;  // expected list afterwards
    };
    // A marker that no expected page contains. On success it has to be gone, which shows that the
    // page replaces the list and is not appended; the empty page case ends with no bytes at all.
    const Bytes before = {0xEE};
    // The short form needs 14 bytes behind command and status. The extended answer has a six-byte
    // header: command, status, a byte the parser passes over (0x77 and 0x00 both work), the count
    // N, then the page high byte first. N = 0x1E asks for 30 bytes, so 29 give -102. A status
    // other than 0 is returned before any data is looked at: {0x8A, 0x13} gives 0x13, although the
    // header is incomplete.
    const Case cases[] = {
        {"short, exactly 14 bytes", false, cat({{0x80, 0x00}, counting(1, 14)}), 0, counting(1, 14)},
        {"short, 16 bytes: the first 14 taken", false, cat({{0x80, 0x00}, counting(1, 16)}), 0, counting(1, 14)},
        {"short, 13 bytes", false, cat({{0x80, 0x00}, counting(1, 13)}), -102, before},
        {"short, status only", false, {0x80, 0x00}, -102, before},
        {"short, read protection", false, cat({{0x80, 0x15}, counting(1, 14)}), 0x15, before},
        {"short, answer to another command", false, cat({{0x81, 0x00}, counting(1, 14)}), payloadtest::kAnswerOfAnotherCommand, before},
        {"short, one byte", false, {0x80}, -102, before},
        {"extended, 30 bytes", true, cat({{0x8A, 0x00, 0x77, 0x1E, 0x00, 0x01}, counting(0x40, 30)}), 0,
         counting(0x40, 30)},
        // Page 1 is asked for: an answer naming another page answers an
        // earlier request.
        {"extended, answer for page 0", true, cat({{0x8A, 0x00, 0x00, 0x02, 0x00, 0x00}, {0xA1, 0xA2}}),
         KELM::Payload::kErrPayloadParser, before},
        {"extended, answer for page 0x0101", true, cat({{0x8A, 0x00, 0x00, 0x02, 0x01, 0x01}, {0xA1, 0xA2}}),
         KELM::Payload::kErrPayloadParser, before},
        {"extended, bytes beyond N ignored", true, cat({{0x8A, 0x00, 0x00, 0x01, 0x00, 0x01}, {0xA1, 0xA2}}), 0,
         {0xA1}},
        {"extended, empty page", true, {0x8A, 0x00, 0x00, 0x00, 0x00, 0x01}, 0, {}},
        {"extended, fewer bytes than announced", true, cat({{0x8A, 0x00, 0x00, 0x1E, 0x00, 0x01}, counting(1, 29)}),
         -102, before},
        {"extended, header cut short", true, {0x8A, 0x00, 0x00, 0x1E, 0x00}, -102, before},
        {"extended, login required", true, {0x8A, 0x13}, 0x13, before},
        {"extended, answer to another command", true, {0x8B, 0x00, 0x00, 0x00, 0x00, 0x01}, payloadtest::kAnswerOfAnotherCommand, before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answer(c.extended ? 0x8A : 0x80, c.answer);
        Page data(before.begin(), before.end());
        // Page 1 is requested in each case; the answers naming page 0 or 0x0101 are failures only
        // because of that.
        const int r = c.extended ? pl_.readConfig_8A(*buf_, 1, data, true) : pl_.readConfig_80(*buf_, 1, data, true);
        EXPECT_EQ(c.result, r);
        // Compared after failures too, since a caller may still rely on the old contents.
        EXPECT_EQ(c.data, Bytes(data.begin(), data.end()));
    }
}

TEST_F(ConfigRead, PagesOutOfRangeSendNothing) {
    answer(0x80, cat({{0x80, 0x00}, counting(1, 14)}));
    // This answer names page 0, the page that 0x10000 cut to 16 bits would ask for, so a truncated
    // request would look like a success.
    answer(0x8A, {0x8A, 0x00, 0x00, 0x00, 0x00, 0x00});
    auto logger = logWith(payloadtest::kLogErrorOnly);
    Page data = {0xEE};
    EXPECT_EQ(-120, pl_.readConfig_80(*buf_, 64, data, false));
    // Not just too large: 0x80 is the EEPROM bit of the short form, so this value would otherwise
    // read page 0 from the EEPROM although RAM was asked for.
    EXPECT_EQ(-120, pl_.readConfig_80(*buf_, 0x80, data, false));
    EXPECT_EQ(-120, pl_.readConfig_8A(*buf_, 0x10000, data, true));
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(Page({0xEE}), data);
    // One line for each of the three refused calls.
    EXPECT_EQ(std::vector<std::string>(3, "LibError=-120"), logger->messages());
}

// Three kinds of failure share one logger: a short answer with too few bytes, a reader status, and
// an extended answer shorter than its count says.
TEST_F(ConfigRead, FailuresAreLoggedWithTheirText) {
    auto logger = logWith(payloadtest::kLogErrorOnly);
    Page data;
    answer(0x80, cat({{0x80, 0x00}, counting(1, 13)}));
    EXPECT_EQ(-102, pl_.readConfig_80(*buf_, 1, data, false));
    answer(0x8A, {0x8A, 0x15});
    EXPECT_EQ(0x15, pl_.readConfig_8A(*buf_, 1, data, false));
    // Five bytes announced, one delivered.
    answer(0x8A, {0x8A, 0x00, 0x00, 0x05, 0x00, 0x01, 0x01});
    EXPECT_EQ(-102, pl_.readConfig_8A(*buf_, 1, data, false));
    const std::vector<std::string> lines = logger->lines();
    // Three failures give three lines, so a failure logged inside a parser is not logged again by
    // the read method that called it.
    ASSERT_EQ(3u, lines.size());
    // A short answer is logged by the parser of the page data.
    EXPECT_NE(std::string::npos, lines[0].find(" KELM::Payload::PlBase::parseConfig_80:"));
    // A reader status is reported by the read method itself, not by the parser of the page data.
    EXPECT_NE(std::string::npos, lines[1].find(" KELM::Payload::PlBase::readConfig_8A:"));
    EXPECT_NE(std::string::npos, lines[2].find(" KELM::Payload::PlBase::parseConfig_8A:"));
    EXPECT_EQ(std::vector<std::string>({"LibError=-102", PlBuf::stateToLogString(0x15), "LibError=-102"}),
              logger->messages());
}

}  // namespace
