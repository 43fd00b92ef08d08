// CRC-16 and Base64 of the file bodies against the CRC catalogue, RFC 4648
// and Python (crcmod, base64).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "xmlFilesTestUtil.h"

using namespace fwxmltest;
using B = KELM_XmlParser_Base;

namespace {

// The seed fixes the mt19937 sequence, so a failing case comes back with the same bytes on the
// next run. The cast keeps the low eight bits of each 32-bit output.
std::vector<unsigned char> randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<unsigned char> out(n);
    for (auto& b : out) b = static_cast<unsigned char>(gen());
    return out;
}

// Two lower-case digits per byte, high half first, so 0x0A gives "0a". That is the form Python's
// bytes.fromhex reads, and it needs no quoting in the shell command.
std::string hex(const std::vector<unsigned char>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// The start value is a parameter so that one result can be fed in as the start of the next call.
uint32_t crc(uint32_t start, const std::string& text) {
    return B::CalcCRC16CheckSum(start, reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<uint32_t>(text.size()));
}

// Tells the encoder of room characters but allocates eight more, filled with '#'. That character
// is not in the Base64 alphabet, so a write past the room shows up.
std::string encode(const std::string& in, uint32_t room) {
    std::vector<char> out(room + 8, '#');
    const uint32_t n = B::Base64Encode(reinterpret_cast<const unsigned char*>(in.data()), out.data(),
                                       static_cast<uint32_t>(in.size()), room);
    // The returned length leaves out the terminating zero, which has to fit into the room as well.
    EXPECT_EQ('\0', out[n]);
    for (std::size_t i = room; i < out.size(); ++i) EXPECT_EQ('#', out[i]) << "written beyond the room";
    return std::string(out.data(), n);
}

// Same guard as in encode, with 0xA5 as the filler. The output is binary and has no terminator, so
// the result is built from the returned length alone.
std::string decode(const std::string& text, uint32_t room) {
    std::vector<unsigned char> out(room + 8, 0xA5);
    const uint32_t n = B::Base64Decode(text.data(), out.data(), static_cast<uint32_t>(text.size()), room);
    EXPECT_LE(n, room);
    for (std::size_t i = room; i < out.size(); ++i) EXPECT_EQ(0xA5, out[i]) << "written beyond the room";
    return std::string(out.begin(), out.begin() + n);
}

// What the file bodies hand to the decoder: letters, digits, "+" and "/".
std::string compact(const std::string& text) {
    std::string out;
    for (char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/')
            out.push_back(c);
    }
    return out;
}

}  // namespace

TEST(XmlChecksum, KnownAnswers) {
    EXPECT_EQ(0x6F91u, crc(0xFFFF, "123456789"));  // CRC-16/MCRF4XX check value
    const unsigned char bytes[] = {1, 2, 3, 4};
    EXPECT_EQ(0xC66Eu, B::CalcCRC16CheckSum(0xFFFF, bytes, 4));  // python3-crcmod
    // The overload for a number takes its bytes lowest first: 0x04030201 is fed as 1, 2, 3, 4 and
    // gives the CRC of the array above.
    EXPECT_EQ(0xC66Eu, B::CalcCRC16CheckSum(0xFFFF, 0x04030201u));
    // Continued over two halves it equals the CRC of the whole.
    EXPECT_EQ(0x6F91u, crc(crc(0xFFFF, "1234"), "56789"));
    // With no bytes or a null pointer the start value comes back unchanged.
    EXPECT_EQ(0x1234u, B::CalcCRC16CheckSum(0x1234, bytes, 0));
    EXPECT_EQ(0x1234u, B::CalcCRC16CheckSum(0x1234, nullptr, 4));
}

TEST(XmlChecksum, MatchesCrcmodFromTheFileStartValue) {
    for (std::size_t n : {1u, 7u, 8u, 9u, 1000u}) {
        // The length doubles as the seed, so each length gets its own data.
        const auto data = randomBytes(n, static_cast<unsigned>(n));
        std::string out;
        // The start value goes in as the second argument of the crcmod function, which continues
        // from a running CRC. The assertion ends the test when Python or crcmod is not there,
        // before std::stoul would throw on an empty text.
        ASSERT_EQ(0, run(python() + " -c \"import crcmod,sys; f=crcmod.mkCrcFun(0x11021, initCrc=0, rev=True, "
                                    "xorOut=0); print(f(bytes.fromhex(sys.argv[1]), int(sys.argv[2])))\" " +
                             hex(data) + " " + std::to_string(KELM_XML_CHECKSUM_START),
                         &out));
        EXPECT_EQ(std::stoul(out), B::CalcCRC16CheckSum(KELM_XML_CHECKSUM_START, data.data(),
                                                        static_cast<uint32_t>(n)))
            << n;
    }
}

TEST(XmlBase64, Rfc4648Vectors) {
    const struct {
        const char* data;
        const char* text;
    } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, encode(c.data, 64)) << c.data;
        // The decoder takes the text without padding.
        EXPECT_EQ(c.data, decode(compact(c.text), 64)) << c.text;
    }
}

TEST(XmlBase64, SmallRoomShortensTheResult) {
    // Room 3 is two characters and the terminator, so "TWFu" ends after "TW". Room 1 below holds
    // the terminator only.
    EXPECT_EQ("TW", encode("Man", 3));  // cut in the middle of a group
    EXPECT_EQ("", encode("Man", 1));
    // The whole result would be "TQ==": here the cut falls on the padding.
    EXPECT_EQ("TQ", encode("M", 3));
    EXPECT_EQ("", decode("TWFu", 3));                 // below 4: nothing
    EXPECT_EQ("Man", decode("TWFuTWFu", 5));          // the second group no longer fits
    // The tail "TQ" stands for one byte, yet it is dropped when only one of the four bytes of room
    // is left after "Man". The next line decodes the same tail with all four free.
    EXPECT_EQ("Man", decode("TWFuTQ", 4));
    EXPECT_EQ("M", decode("TQ", 4));
    EXPECT_EQ("Ma", decode("TWE", 4));
    EXPECT_EQ(0u, B::Base64Decode("TWFu", nullptr, 4, 4));
}

TEST(XmlBase64, Translate64CoversTheAlphabet) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (unsigned v = 0; v < 64; ++v) EXPECT_EQ(alphabet[v], B::Translate64(static_cast<unsigned char>(v)));
    // 64 is the first value beyond six bits and 255 the largest byte: both give the padding
    // character.
    EXPECT_EQ('=', B::Translate64(64));
    EXPECT_EQ('=', B::Translate64(255));
}

// Random data of each length modulo 3: the encoder gives what Python's
// b64encode gives, and Python's line-broken, padded form decodes back.
TEST(XmlBase64, MatchesPythonOverRandomData) {
    testsupport::TempFolder dir("kelm-fwxml");
    // 2998, 2999 and 3000 leave 1, 2 and 0 bytes in the last group, so the padding is two, one and
    // no characters.
    for (std::size_t n : {2998u, 2999u, 3000u}) {
        const auto data = randomBytes(n, 7u + static_cast<unsigned>(n));
        const std::string path = dir.file("data" + std::to_string(n));
        writeFile(path, std::string(data.begin(), data.end()));
        std::string flat;
        // One call makes both forms: the line-broken one goes to a file beside the data, the flat
        // one to standard output. sys.stdout.write adds no newline, so flat can be compared as it
        // is.
        ASSERT_EQ(0, run(python() + " -c \"import base64,sys; d=open(sys.argv[1],'rb').read(); "
                                    "open(sys.argv[1]+'.lines','wb').write(base64.encodebytes(d)); "
                                    "sys.stdout.write(base64.b64encode(d).decode())\" '" + path + "'",
                         &flat));
        const std::string in(data.begin(), data.end());
        // One more than the text, for the terminator: 3000 bytes give 4000 characters and need
        // room 4001.
        EXPECT_EQ(flat, encode(in, static_cast<uint32_t>(flat.size() + 1))) << n;

        const std::string lines = readFile(path + ".lines");
        // Without a line break in the file, the decoding below would not cover the broken form.
        ASSERT_NE(std::string::npos, lines.find('\n'));
        const std::string text = compact(lines);
        EXPECT_EQ(in, decode(text, static_cast<uint32_t>(lines.size() + 1))) << n;
    }
}
