/*
 * Checks the conversions between numbers, byte vectors and hexadecimal text in both directions.
 * Numbers are padded when written and read leniently from the start of a text, whereas byte lists
 * must match their length and separator exactly. The last test sends every byte value through both
 * vector functions to show that they agree.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "HexConvert.h"

using KELM::Utility::HexConvert;
using Bytes = std::vector<uint8_t>;

// The requested width is a minimum capped at eight digits: 5 with width 9 gives 00000005.
TEST(HexConvert, ToStringPadsToTheWidthButNeverCuts) {
    struct Case {
        uint32_t value;
        unsigned int digits;
        const char* text;
    } cases[] = {
        {0x1A, 4, "001A"}, {0x1A, 0, "1A"}, {0, 0, "0"}, {0xFFFFFFFF, 20, "FFFFFFFF"},
        {0x1AB, 2, "1AB"}, {0xABCDEF, 8, "00ABCDEF"}, {5, 9, "00000005"},
    };
    for (const Case& c : cases) EXPECT_EQ(HexConvert::toString(c.value, c.digits), c.text) << c.value;
}

// Leading blanks and a 0x prefix are accepted and reading stops at the first other character, so
// 12zz gives 0x12. Leading zeros do not count towards the 32-bit limit.
TEST(HexConvert, ToUInt32ReadsTheHexNumberAtTheStart) {
    struct Case {
        const char* text;
        uint32_t value;
    } cases[] = {
        {"1a2B", 0x1A2B}, {"0x10", 16}, {"0X10", 16}, {"", 0}, {"xyz", 0}, {"12zz", 0x12},
        {"  ff", 0xFF}, {"FFFFFFFF", 0xFFFFFFFF}, {"0x0000000FFFFFFFF", 0xFFFFFFFF}, {"0x", 0}, {"0xg", 0},
        // A sign, or a number past 32 bits, is no unsigned 32-bit number:
        // 0, never FFFFFFFF or another reader id.
        {"-1", 0}, {"+1", 0}, {"-0x10", 0}, {"123456789", 0}, {"1FFFFFFFF", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(HexConvert::toUInt32(c.text), c.value) << '"' << c.text << '"';
}

// Separator 0 means none. The old content of the text is replaced, even by an empty list.
TEST(HexConvert, VectorToStringPutsTheSeparatorBetweenBytesOnly) {
    std::string text = "left over";
    HexConvert::vectorToString({0x01, 0xAB, 0xFF}, text, ':');
    EXPECT_EQ(text, "01:AB:FF");
    HexConvert::vectorToString({0x01, 0xAB, 0xFF}, text, 0);
    EXPECT_EQ(text, "01ABFF");
    HexConvert::vectorToString({0x0A}, text, ':');
    EXPECT_EQ(text, "0A");
    HexConvert::vectorToString({}, text, ':');
    EXPECT_EQ(text, "");
}

// With a separator, length plus one must be a multiple of 3: 01:AB has 5 + 1 = 6, two bytes. 0:1AB
// passes that test and fails on its characters.
TEST(HexConvert, StringToVectorDecodesAndRejects) {
    struct Case {
        const char* text;
        char separator;
        bool ok;
        Bytes bytes;  // expected content on success
    } cases[] = {
        {"01ab", 0, true, {0x01, 0xAB}},
        {"", 0, true, {}},
        {"01:AB", ':', true, {0x01, 0xAB}},
        {"ff", ':', true, {0xFF}},
        {"ABC", 0, false, {}},
        {"0G", 0, false, {}},
        {"01-AB", ':', false, {}},
        {"01:AB:", ':', false, {}},
        {"0:1AB", ':', false, {}},
    };
    for (const Case& c : cases) {
        // Starts longer than the results, so bytes left behind would show.
        Bytes out{9, 9, 9, 9, 9};
        EXPECT_EQ(HexConvert::stringToVector(c.text, out, c.separator), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(out, c.bytes) << '"' << c.text << '"';
        }
    }
}

TEST(HexConvert, StringToVectorLeavesTheVectorOnALengthFaultOnly) {
    const Bytes before{7, 7, 7};
    Bytes out = before;
    EXPECT_FALSE(HexConvert::stringToVector("", out, ':'));  // 0 + 1 is not a multiple of 3
    EXPECT_EQ(out, before);
    EXPECT_FALSE(HexConvert::stringToVector("ABC", out, 0));
    EXPECT_EQ(out, before);
    // A bad digit is found after sizing: the vector has the expected length and
    // holds the bytes decoded before the fault.
    EXPECT_FALSE(HexConvert::stringToVector("12:3x:56", out, ':'));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], 0x12);
}

TEST(HexConvert, RoundTripsEveryByteValue) {
    Bytes all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<uint8_t>(i));
    // The zero character stands for no separator.
    for (char separator : {'\0', ':', ' '}) {
        std::string text;
        HexConvert::vectorToString(all, text, separator);
        Bytes back;
        ASSERT_TRUE(HexConvert::stringToVector(text, back, separator));
        EXPECT_EQ(back, all);
    }
}
