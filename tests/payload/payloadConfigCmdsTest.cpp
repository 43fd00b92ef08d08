// Configuration page write and reset commands end to end against the
// simulated reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "payloadCommandFixture.h"

namespace {

using KELM::Payload::PlBase;
using KELM::Payload::PlBuf;
using payloadtest::Bytes;
using payloadtest::cat;
using payloadtest::Operation;

using ConfigCommands = payloadtest::PayloadCommand;

// Leading bytes of the four commands tested here: short write, short reset, extended write and
// extended reset. Each expected request below starts with one of them, so a single answerStatus
// call over this list serves a whole case table.
const std::vector<unsigned char> kConfigCommands = {0x81, 0x83, 0x8B, 0x8C};

// Fourteen different values, so a dropped, doubled or swapped byte shows when the request is
// compared. Fourteen is the one length tried here that writeConfig_81 accepts; 13 and 15 bytes
// give -120 further down.
Bytes page14() {
    Bytes out;
    for (unsigned char i = 1; i <= 14; ++i) out.push_back(i);
    return out;
}

// A page as the reader core holds it: in storage wiped when freed.
using Page = ZkWipedBytes;

TEST_F(ConfigCommands, RequestsCarryPageAndFlags) {
    answerStatus(kConfigCommands, 0x00);
    const Bytes p14 = page14();
    // The operation goes through the public PlBase method and the request is the complete payload
    // expected at the reader, command byte included. The lambdas hold their own copy of p14.
    struct Case {
        const char* what;
        Operation op;
        Bytes request;
    };
    // Short commands pack page and flags into one byte: 0x80 selects the EEPROM and 0x40 the whole
    // configuration, so page 63 in the EEPROM is 0x3F | 0x80 = 0xBF and the whole EEPROM is 0xC0.
    // Extended commands carry a flag byte after 0x02 0x01: 0x01 EEPROM, 0x08 commit, 0x10 start
    // and, for a reset, 0x40 whole configuration. EEPROM with start is therefore 0x11, start with
    // commit in RAM 0x18. The page follows high byte first, 0x0102 as 01 02.
    const Case cases[] = {
        {"write page 63 to the EEPROM", [p14](PlBase& pl, PlBuf& b) { return pl.writeConfig_81(b, 63, Page(p14.begin(), p14.end()), true); },
         cat({{0x81, 0xBF}, p14})},
        {"write page 0 to the RAM", [p14](PlBase& pl, PlBuf& b) { return pl.writeConfig_81(b, 0, Page(p14.begin(), p14.end()), false); },
         cat({{0x81, 0x00}, p14})},
        {"reset page 5 in the RAM", [](PlBase& pl, PlBuf& b) { return pl.resetConfig_83(b, 5, false); },
         {0x83, 0x05}},
        {"reset page 63 in the EEPROM", [](PlBase& pl, PlBuf& b) { return pl.resetConfig_83(b, 63, true); },
         {0x83, 0xBF}},
        {"reset the whole EEPROM", [](PlBase& pl, PlBuf& b) { return pl.resetCompleteConfig_83(b, true); },
         {0x83, 0xC0}},
        {"reset the whole RAM", [](PlBase& pl, PlBuf& b) { return pl.resetCompleteConfig_83(b, false); },
         {0x83, 0x40}},
        {"extended write, EEPROM and start",
         [](PlBase& pl, PlBuf& b) { return pl.writeConfig_8B(b, 0x0102, {0xAA, 0xBB, 0xCC}, true, true, false); },
         {0x8B, 0x02, 0x01, 0x11, 0x01, 0x03, 0x01, 0x02, 0xAA, 0xBB, 0xCC}},
        {"extended write, EEPROM and commit",
         [](PlBase& pl, PlBuf& b) { return pl.writeConfig_8B(b, 0x0102, {0xAA, 0xBB, 0xCC}, true, false, true); },
         {0x8B, 0x02, 0x01, 0x09, 0x01, 0x03, 0x01, 0x02, 0xAA, 0xBB, 0xCC}},
        {"extended write, RAM, empty page",
         [](PlBase& pl, PlBuf& b) { return pl.writeConfig_8B(b, 0xFFFF, {}, false, false, false); },
         {0x8B, 0x02, 0x01, 0x00, 0x01, 0x00, 0xFF, 0xFF}},
        {"extended write, 255 bytes",
         [](PlBase& pl, PlBuf& b) { return pl.writeConfig_8B(b, 7, Page(255, 0x5A), false, true, true); },
         cat({{0x8B, 0x02, 0x01, 0x18, 0x01, 0xFF, 0x00, 0x07}, Bytes(255, 0x5A)})},
        {"extended reset, EEPROM", [](PlBase& pl, PlBuf& b) { return pl.resetConfig_8C(b, 0x1234, true); },
         {0x8C, 0x02, 0x01, 0x01, 0x12, 0x34, 0x01}},
        {"extended reset, RAM", [](PlBase& pl, PlBuf& b) { return pl.resetConfig_8C(b, 0xFFFF, false); },
         {0x8C, 0x02, 0x01, 0x00, 0xFF, 0xFF, 0x01}},
        {"extended reset of the whole RAM", [](PlBase& pl, PlBuf& b) { return pl.resetCompleteConfig_8C(b, false); },
         {0x8C, 0x02, 0x01, 0x40, 0x00, 0x00, 0x00}},
        {"extended reset of the whole EEPROM", [](PlBase& pl, PlBuf& b) { return pl.resetCompleteConfig_8C(b, true); },
         {0x8C, 0x02, 0x01, 0x41, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectSent(c.op, c.request);
    }
}

TEST_F(ConfigCommands, ArgumentsOutOfRangeSendNothing) {
    // The reader would answer with status 0, so a request that slipped past the range check would
    // come back as a success and not as -120.
    answerStatus(kConfigCommands, 0x00);
    const Bytes p14 = page14();
    struct Case {
        const char* what;
        Operation op;
    };
    // Each value lies just outside its range or would turn into another valid request. Page 0xC0
    // would form 0x83 0xC0, the reset of the whole EEPROM; page 0x10000 cut to 16 bits would name
    // page 0, and 256 bytes would give a length byte of 0.
    const Case cases[] = {
        {"short write, page 64", [p14](PlBase& pl, PlBuf& b) { return pl.writeConfig_81(b, 64, Page(p14.begin(), p14.end()), false); }},
        {"short write, 13 bytes", [](PlBase& pl, PlBuf& b) { return pl.writeConfig_81(b, 1, Page(13, 1), false); }},
        {"short write, 15 bytes", [](PlBase& pl, PlBuf& b) { return pl.writeConfig_81(b, 1, Page(15, 1), false); }},
        {"short reset, page 64", [](PlBase& pl, PlBuf& b) { return pl.resetConfig_83(b, 64, true); }},
        {"short reset, page with the complete bit", [](PlBase& pl, PlBuf& b) { return pl.resetConfig_83(b, 0xC0, true); }},
        {"extended write, page 65536",
         [](PlBase& pl, PlBuf& b) { return pl.writeConfig_8B(b, 0x10000, {1}, false, false, false); }},
        {"extended write, 256 bytes",
         [](PlBase& pl, PlBuf& b) { return pl.writeConfig_8B(b, 1, Page(256, 1), false, false, false); }},
        {"extended reset, page 65536", [](PlBase& pl, PlBuf& b) { return pl.resetConfig_8C(b, 0x10000, true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh logger for each case, so the comparison below proves exactly one line for each
        // refused call.
        auto logger = logWith(payloadtest::kLogErrorOnly);
        const size_t before = sent().size();
        EXPECT_EQ(-120, run(c.op));
        EXPECT_EQ(before, sent().size());
        EXPECT_EQ(std::vector<std::string>({"LibError=-120"}), logger->messages());
        // The logger is destroyed at the end of this pass, so it is detached from pl_ first.
        pl_.setLogger(nullptr);
    }
}

// A reader status comes back as the positive value the reader sent, here 0x13, unlike the negative
// library results above, and it is logged once for each call.
TEST_F(ConfigCommands, ReaderStatusIsReturnedAndLogged) {
    answerStatus(kConfigCommands, 0x13);
    auto logger = logWith(payloadtest::kLogErrorOnly);
    EXPECT_EQ(0x13, pl_.writeConfig_8B(*buf_, 1, {1, 2}, true, false, false));
    EXPECT_EQ(0x13, pl_.resetConfig_83(*buf_, 1, true));
    // Taken from the same function the log line uses, so the test fixes which status is logged,
    // not how its text is worded.
    const std::string line = PlBuf::stateToLogString(0x13);
    EXPECT_EQ(std::vector<std::string>({line, line}), logger->messages());
    const std::vector<std::string> lines = logger->lines();
    // Fatal on a mismatch, because both entries are indexed next.
    ASSERT_EQ(2u, lines.size());
    // The line must name the command method that was called. The leading space and the closing
    // colon make the whole qualified name match, not a part of a longer one.
    EXPECT_NE(std::string::npos, lines[0].find(" KELM::Payload::PlBase::writeConfig_8B:"));
    EXPECT_NE(std::string::npos, lines[1].find(" KELM::Payload::PlBase::resetConfig_83:"));
}

}  // namespace
