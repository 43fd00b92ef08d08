#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "zkProtocol.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes frameBytes(const ZkProt& f) {
    unsigned int n = 0;
    const unsigned char* p = f.protocol(n);
    return Bytes(p, p + n);
}

Bytes payloadBytes(const ZkProt& f) {
    unsigned int n = 0;
    const unsigned char* p = f.payload(n);
    return Bytes(p, p + n);
}

ZkProt build(const Bytes& payload, unsigned char gen, unsigned char dir = 0, unsigned char bus = 0xFF) {
    ZkProt f;
    EXPECT_TRUE(f.setPayload(payload.data(), static_cast<unsigned int>(payload.size()), gen, dir, bus));
    return f;
}

ZkProt fromBytes(const Bytes& b) {
    ZkProt f;
    std::copy(b.begin(), b.end(), f.m_protocol);
    f.m_length = static_cast<uint32_t>(b.size());
    return f;
}

}  // namespace

TEST(Crc16, CatalogueCheckValue) {
    const unsigned char check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(0x6F91, ZkProt::crc16CheckSum(check, 9, false));
    EXPECT_EQ(0x916F, ZkProt::crc16CheckSum(check, 9, true));
    EXPECT_EQ(0xFFFF, ZkProt::crc16CheckSum(check, 0, false));
}

TEST(Crc16, TableEntries) {
    EXPECT_EQ(0x0000, g_crc16Table.v[0]);
    EXPECT_EQ(0x1189, g_crc16Table.v[1]);
    EXPECT_EQ(0x2312, g_crc16Table.v[2]);
    EXPECT_EQ(0x8408, g_crc16Table.v[128]);
    EXPECT_EQ(0x0F78, g_crc16Table.v[255]);
}

// Random buffers checked against an independent CRC implementation (crcmod).
TEST(Crc16, RandomBuffersMatchCrcmod) {
    // Without crcmod the test fails with Python's own error (.ci/run
    // installs python3-crcmod).
    FILE* probe = popen(KELM_TEST_PYTHON " -c 'import crcmod' 2>&1 && echo yes", "r");
    std::string answer;
    if (probe) {
        char buffer[256];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, probe)) > 0;) answer.append(buffer, n);
        pclose(probe);
    }
    ASSERT_EQ(0u, answer.rfind("yes", 0)) << KELM_TEST_PYTHON " -c 'import crcmod' printed:\n" << answer;

    std::mt19937 rng(12345);
    std::vector<Bytes> buffers;
    std::string script =
        "import crcmod.predefined,sys\n"
        "f=crcmod.predefined.mkCrcFun('crc-16-mcrf4xx')\n"
        "for line in sys.stdin:\n"
        "    print('%04X' % f(bytes.fromhex(line.strip())))\n";
    char scriptPath[] = "/tmp/kelm-crc-XXXXXX";
    const int fd = mkstemp(scriptPath);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(static_cast<ssize_t>(script.size()), write(fd, script.data(), script.size()));
    close(fd);
    char inputPath[] = "/tmp/kelm-crc-in-XXXXXX";
    const int in = mkstemp(inputPath);
    ASSERT_GE(in, 0);
    std::string input;
    for (int i = 0; i < 200; ++i) {
        Bytes b(rng() % 300 + 1);
        for (auto& x : b) x = static_cast<unsigned char>(rng());
        std::string hex;
        for (auto x : b) ZkProt::appendByteToHexString(x, hex);
        input += hex + "\n";
        buffers.push_back(b);
    }
    ASSERT_EQ(static_cast<ssize_t>(input.size()), write(in, input.data(), input.size()));
    close(in);
    const std::string cmd = std::string(KELM_TEST_PYTHON " ") + scriptPath + " < " + inputPath;
    FILE* out = popen(cmd.c_str(), "r");
    ASSERT_NE(nullptr, out);
    char line[16];
    size_t i = 0;
    while (std::fgets(line, sizeof(line), out) && i < buffers.size()) {
        const unsigned expected = static_cast<unsigned>(std::stoul(line, nullptr, 16));
        EXPECT_EQ(expected, ZkProt::crc16CheckSum(buffers[i].data(), static_cast<unsigned>(buffers[i].size()), false))
            << "buffer " << i;
        ++i;
    }
    pclose(out);
    unlink(scriptPath);
    unlink(inputPath);
    EXPECT_EQ(buffers.size(), i);
}

struct FrameCase {
    const char* name;
    Bytes payload;
    unsigned char generation;
    unsigned char direction;
    Bytes frame;
};

void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class FrameExamples : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameExamples, BuildReadAndRejectEveryCorruption) {
    const FrameCase& c = GetParam();
    ZkProt f = build(c.payload, c.generation, c.direction);
    EXPECT_EQ(c.frame, frameBytes(f));
    EXPECT_TRUE(f.isValidProtocol());
    EXPECT_EQ(c.generation, f.generation());
    EXPECT_EQ(c.frame.size(), f.lengthOfProtocol());
    EXPECT_EQ(0xFF, f.busAddrOfProtocol());
    EXPECT_EQ(c.payload, payloadBytes(f));
    EXPECT_EQ(c.payload[0], f.commandOfProtocol());
    EXPECT_EQ(c.generation == ZkProt::kGenEnhanced ? c.direction : 0, f.directionOfProtocol());
    EXPECT_EQ(static_cast<uint16_t>((c.frame[c.frame.size() - 2] << 8) | c.frame.back()), f.crcOfProtocol());

    // Every single-byte corruption anywhere in the frame must fail the check.
    for (size_t pos = 0; pos < c.frame.size(); ++pos) {
        for (int bit = 0; bit < 8; ++bit) {
            Bytes bad = c.frame;
            bad[pos] ^= static_cast<unsigned char>(1 << bit);
            EXPECT_FALSE(fromBytes(bad).isValidProtocol()) << "byte " << pos << " bit " << bit;
        }
    }
    // The text form parses back to the same bytes.
    ZkProt back;
    ASSERT_TRUE(back.stringToProtocol(f.protocolToString()));
    EXPECT_EQ(c.frame, frameBytes(back));
}

INSTANTIATE_TEST_SUITE_P(
    Generations, FrameExamples,
    ::testing::Values(
        FrameCase{"Standard", {0x65}, 0, 0, {0x05, 0xFF, 0x65, 0xE5, 0xCB}},
        FrameCase{"Advanced", {0x65}, 2, 0, {0x02, 0x00, 0x07, 0xFF, 0x65, 0x6E, 0x61}},
        FrameCase{"Enhanced", {0x65}, 3, 1, {0x03, 0x00, 0x09, 0x00, 0x01, 0xFF, 0x65, 0x32, 0x1B}},
        FrameCase{"StandardAnswer", {0x65, 0x00}, 0, 0, {0x06, 0xFF, 0x65, 0x00, 0xA5, 0x95}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Frame, StatusOfAnswer) {
    ZkProt f = build({0x65, 0x00}, 0);
    EXPECT_EQ(0x65, f.commandOfProtocol());
    EXPECT_EQ(0x00, f.statusOfProtocol());
}

struct LimitCase {
    unsigned char generation;
    unsigned int largest;
    unsigned int headerLength;
};

TEST(Frame, GenerationLimits) {
    const LimitCase cases[] = {{0, 251, 0xFF}, {2, 32762, 0x8000}, {3, 32760, 0x8000}};
    static Bytes big(40000, 0x5A);
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.generation));
        ZkProt f;
        ASSERT_TRUE(f.setPayload(big.data(), c.largest, c.generation, 2, 7));
        EXPECT_EQ(c.headerLength, f.lengthOfProtocol());
        EXPECT_TRUE(f.isValidProtocol());
        unsigned int n = 0;
        f.payload(n);
        EXPECT_EQ(c.largest, n);
        EXPECT_EQ(7, f.busAddrOfProtocol());

        EXPECT_FALSE(f.setPayload(big.data(), c.largest + 1, c.generation, 2, 7));
        EXPECT_EQ(0u, f.m_length);
        EXPECT_EQ(0, f.m_protocol[0]);
        // Lengths near 2^32 must not wrap around the limit test.
        for (unsigned int huge : {0xFFFFFFFFu, 0xFFFFFFFCu, 0xFFFFFFFAu, 0xFFFFFFF8u}) {
            EXPECT_FALSE(f.setPayload(big.data(), huge, c.generation, 0, 0));
            EXPECT_EQ(0u, f.m_length);
        }
    }
}

TEST(Frame, RefusesEmptyPayloadAndUnknownGenerations) {
    const unsigned char p[] = {0x65};
    ZkProt f;
    EXPECT_FALSE(f.setPayload(p, 0, 0, 0, 0));
    for (unsigned char gen : {1, 4, 5, 0xFF}) {
        EXPECT_FALSE(f.setPayload(p, 1, gen, 0, 0));
        EXPECT_EQ(0u, f.m_length);
    }
}

TEST(Frame, GenerationRecognitionAndTexts) {
    struct {
        unsigned char first;
        unsigned char generation;
        unsigned int offset;
    } cases[] = {{0x00, 0, 2}, {0x01, 1, 0}, {0x02, 2, 4}, {0x03, 3, 6}, {0x04, 4, 0}, {0x05, 0, 2}, {0xFF, 0, 2}};
    for (const auto& c : cases) {
        ZkProt f = fromBytes({c.first, 0, 0, 0, 0, 0, 0, 0});
        EXPECT_EQ(c.generation, f.generation()) << int(c.first);
        EXPECT_EQ(c.offset, f.payloadOffset()) << int(c.first);
    }
    EXPECT_EQ("Std", ZkProt::generationToString(0));
    EXPECT_EQ("Adv", ZkProt::generationToString(2));
    EXPECT_EQ("Enh", ZkProt::generationToString(3));
    for (unsigned char g : {1, 4, 5, 200}) EXPECT_EQ("", ZkProt::generationToString(g));
    EXPECT_EQ("Req", ZkProt::directionToString(1));
    EXPECT_EQ("Req", ZkProt::directionToString(3));
    EXPECT_EQ("Rsp", ZkProt::directionToString(2));
    EXPECT_EQ("", ZkProt::directionToString(0));
}

TEST(Frame, InvalidEvenWithRightCrc) {
    // Stored length differs from the header length.
    Bytes std = {0x05, 0xFF, 0x65, 0xE5, 0xCB};
    Bytes longer = std;
    longer.push_back(0);
    EXPECT_FALSE(fromBytes(longer).isValidProtocol());
    EXPECT_FALSE(fromBytes(Bytes(std.begin(), std.end() - 1)).isValidProtocol());
    // First byte 0, and a header length above the buffer size.
    EXPECT_FALSE(fromBytes({0x00, 0xFF, 0x65, 0xE5, 0xCB}).isValidProtocol());
    ZkProt over = fromBytes({0x02, 0x80, 0x01, 0xFF, 0x65, 0x00, 0x00});
    EXPECT_FALSE(over.isValidProtocol());
    EXPECT_EQ(0, over.crcOfProtocol());
    EXPECT_FALSE(ZkProt().isValidProtocol());
    // Header claims a length shorter than the CRC.
    EXPECT_FALSE(fromBytes({0x02, 0x00, 0x01}).isValidProtocol());
}

TEST(Frame, ShortFrameHasEmptyPayload) {
    ZkProt f = fromBytes({0x03, 0x00});
    unsigned int n = 99;
    f.payload(n);
    EXPECT_EQ(0u, n);
    EXPECT_EQ("", f.payloadToString());
}

TEST(Frame, LogTextSeparatorsAndMasking) {
    EXPECT_EQ(" 05 FF|65|E5 CB", build({0x65}, 0).protocolToString());
    EXPECT_EQ(" 02 00 07 FF|65|6E 61", build({0x65}, 2).protocolToString());
    EXPECT_EQ("", ZkProt().protocolToString());

    ZkProt login = build({0xA0, 0x01, 0x02, 0x03, 0x04}, 0);
    EXPECT_EQ(" A0 ## ## ## ##", login.payloadToString());
    const std::string text = login.protocolToString();
    EXPECT_EQ(" 09 FF|A0 ## ## ## ##|", text.substr(0, 22));
    EXPECT_EQ(std::string::npos, text.find("01 02"));
    // The CRC of a masked frame is masked too: it would give the key away.
    EXPECT_EQ(" 09 FF|A0 ## ## ## ##|## ##", text);
    EXPECT_EQ(std::string::npos, build({0x65}, 0).protocolToString().find('#'));
}

struct MaskCase {
    Bytes payload;
    bool masked;
    unsigned int first;
};

TEST(Frame, SecretBytesTable) {
    const MaskCase cases[] = {
        {{0xA0, 1, 2}, true, 1},
        {{0xA1, 1, 2, 3}, true, 2},
        {{0xA2, 1, 2, 3, 4}, true, 3},
        {{0xA3, 1, 2, 3, 4, 5, 6}, true, 5},
        {{0xA4, 1, 2, 3, 4}, true, 3},
        {{0xAD, 1, 2, 3, 4, 5}, true, 4},
        {{0xB2, 0xB0, 0, 0, 0, 1, 2}, true, 5},
        {{0xB2, 0x01, 0x08, 0, 0, 1, 2}, true, 5},
        {{0xB2, 0x01, 0x00, 0, 0, 1, 2}, false, 0},
        {{0xB2, 0x01}, false, 0},
        {{0xA3, 1, 2, 3, 4}, false, 0},  // first index beyond the payload
        {{0x65, 1, 2, 3}, false, 0},
        {{}, false, 0},
        // EPC bank read and write (mode bit 0x20): from the access password
        // behind the bank byte with bit 0x80, past the address part.
        {{0xB0, 0x23, 0x20, 0x81, 4, 9, 9, 9, 9, 0, 0, 2}, true, 5},
        {{0xB0, 0x23, 0x21, 1, 2, 3, 4, 5, 6, 7, 8, 0x83, 4, 9, 9, 9, 9, 0, 0, 2}, true, 13},
        {{0xB0, 0x24, 0x31, 2, 0xAA, 0xBB, 0x81, 4, 9, 9, 9, 9, 0, 0, 1, 2, 7, 7}, true, 8},
        {{0xB0, 0x23, 0x22, 0x03, 0, 0, 2}, false, 0},
        // A write to the Reserved bank carries passwords as its data.
        {{0xB0, 0x24, 0x22, 0x00, 0, 0, 2, 2, 0x11, 0x22, 0x33, 0x44}, true, 8},
        {{0xB0, 0x24, 0x22, 0x01, 0, 0, 1, 2, 0x30, 0x00}, false, 0},
        // ISO 15693 commands: extended block numbers (byte 0x03) or none.
        {{0xB0, 0x24, 0x21, 1, 2, 3, 4, 5, 6, 7, 8, 0x03, 0x01, 0x2C, 1, 4, 1, 2, 3, 4}, false, 0},
        {{0xB0, 0x23, 0x00, 0x05, 0x04}, false, 0},
        {{0xB0, 0x23, 0x21, 1, 2}, false, 0},  // ends inside the UID
        // The EPC family: lock, kill, and a member with a password option.
        {{0xB3, 0x22, 0x02, 0x84, 0x03, 0x0C, 0x02, 0x00, 4, 9, 9, 9, 9}, true, 9},
        {{0xB3, 0x18, 0x19, 2, 0xAA, 0xBB, 4, 9, 9, 9, 9, 0x01}, true, 7},
        {{0xB3, 0x25, 0x20, 0x83, 4, 9, 9, 9, 9, 0, 1}, true, 5},
        {{0xB3, 0x25, 0x20, 0x03, 0, 1}, false, 0},
        {{0xB3, 0x32, 0x00, 0x80, 1, 2}, false, 0},  // no option byte
        // Configuration page bytes, requests and answers alike.
        {{0x80, 0x00, 1, 2, 3}, true, 2},
        {{0x80, 0x05}, false, 0},
        {{0x81, 0x05, 1, 2, 3}, true, 2},
        {{0x8A, 0x00, 0x00, 14, 0x00, 0x05, 1, 2}, true, 6},
        {{0x8A, 0x02, 0x01, 0x00, 0x00, 0x05, 0x01}, true, 6},
        {{0x8B, 0x02, 0x01, 0x00, 0x01, 2, 0x00, 0x05, 1, 2}, true, 8},
        {{0x8B, 0x00}, false, 0},
        // A chip password in a transparent ISO 14443 frame: behind the chip
        // command of a password access or change.
        {{0xBD, 0x03, 0x00, 0x90, 0x7F, 0x05, 0x00, 0x00, 0x00, 0x28, 0xB1, 0x11, 0x22, 0x33, 0x44}, true, 11},
        {{0xBD, 0x03, 0x00, 0x90, 0x7F, 0x05, 0x00, 0x00, 0x00, 0x28, 0xB2, 0x11, 0x22, 0x33, 0x44}, true, 11},
        {{0xBD, 0x03, 0x00, 0x90, 0x7F, 0x05, 0x00, 0x00, 0x00, 0x10, 0x30, 0x25}, false, 0},
        {{0xBD, 0x02, 0x00, 0x90, 0x7F, 0x05, 0x00, 0x00, 0x00, 0x28, 0xB1, 0x11}, false, 0},
        // Smart-card APDU blocks: a first block from behind P3, behind a node
        // address one later, a later block from its first data byte; slot
        // commands other than blocks carry nothing secret.
        {{0xC0, 1, 50, 0xBF, 0x00, 0x00, 0x20, 0x00, 0x80, 0x04, 0x31, 0x32, 0x33, 0x34}, true, 10},
        {{0xC0, 1, 50, 0xBF, 0x44, 0x12, 0x00, 0x20, 0x00, 0x80, 0x04, 0x31}, true, 11},
        {{0xC0, 1, 50, 0xBF, 0xC0, 0x33, 0x34}, true, 5},
        {{0xC0, 1, 50, 0xBF, 0x80, 0x00, 0xC2, 0x00, 0x00, 0x00}, true, 5},
        {{0xC0, 1, 50, 0xBF, 0x00, 0x00, 0xA4, 0x04, 0x00, 0x00}, false, 0},  // nothing behind P3
        {{0xC0, 1, 50, 0x01, 0x03, 1, 2, 3, 4, 5, 6, 7, 8}, false, 0},        // activation
        {{0xC0, 1, 50, 0x22, 0x00}, false, 0},
        {{0xC0, 1, 50, 0xBF}, false, 0},
        // ICODE password requests, both behind the same command byte: from
        // the mode byte on, whatever the address mode; other NXP commands and
        // other makers' codes carry nothing.
        {{0xB1, 0x04, 0xB3, 0x00, 0x04, 1, 2, 3, 4}, true, 3},
        {{0xB1, 0x04, 0xB4, 0x01, 0xE0, 4, 1, 0, 0x12, 0x34, 0x56, 0x78, 0x02, 1, 2, 3, 4}, true, 3},
        {{0xB1, 0x04, 0xB4, 0x02, 0x02, 1, 2, 3, 4}, true, 3},
        {{0xB1, 0x04, 0xB5, 0x02, 0x02}, false, 0},
        {{0xB1, 0x07, 0xB3, 0x00, 0x04, 1, 2, 3, 4}, false, 0},
        {{0xB1, 0x04, 0xB3}, false, 0},
        // Other makers' password and kill commands: EM4034 login and EAS
        // toggle in their last four bytes, TI kill and password write and ST
        // kill, password write and presentation from the mode byte on.
        {{0xB1, 0x16, 0xE4, 0x00, 0x11, 0x22, 0x33, 0x44}, true, 4},
        {{0xB1, 0x16, 0xA0, 0x01, 1, 2, 3, 4, 5, 6, 7, 8, 0x11, 0x22, 0x33, 0x44}, true, 12},
        {{0xB1, 0x16, 0xE4, 0x00, 0x11, 0x22, 0x33}, false, 0},
        {{0xB1, 0x16, 0xA2, 0x00, 0x11, 0x22, 0x33, 0x44}, false, 0},
        {{0xB1, 0x07, 0xA4, 0x00, 1, 2, 3, 4}, true, 3},
        {{0xB1, 0x07, 0xA5, 0x02, 0x05, 1, 2, 3, 4}, true, 3},
        {{0xB1, 0x07, 0xA2, 0x00, 1, 2, 3, 4}, false, 0},
        {{0xB1, 0x02, 0xA6, 0x00, 1, 2, 3, 4}, true, 3},
        {{0xB1, 0x02, 0xB1, 0x00, 0x01, 1, 2, 3, 4}, true, 3},
        {{0xB1, 0x02, 0xB3, 0x02, 0x01, 1, 2, 3, 4}, true, 3},
        {{0xB1, 0x02, 0xB2, 0x00, 0x01}, false, 0},
        // A password in a raw ISO 15693 frame of the transparent command, for
        // each command masked in its 0xB1 form: behind the maker code, the
        // header 6 bytes or 8 for modes 3 to 5.
        {{0xBF, 0x02, 0x00, 0x20, 0x02, 0x1F, 0x02, 0xB3, 0x02, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}, true, 9},
        {{0xBF, 0x03, 0x00, 0x20, 0x02, 0x1F, 0x00, 0x00, 0x22, 0xB1, 0x02, 9, 9, 9, 9, 9, 9, 9, 9, 0x01, 1, 2}, true,
         11},
        {{0xBF, 0x02, 0x00, 0x20, 0x02, 0x1F, 0x02, 0xA6, 0x02, 1, 2, 3, 4}, true, 9},
        {{0xBF, 0x02, 0x00, 0x20, 0x02, 0x1F, 0x02, 0xB3, 0x04, 0x01, 1, 2, 3, 4}, true, 9},
        {{0xBF, 0x05, 0x00, 0x20, 0x02, 0x1F, 0x00, 0x07, 0x22, 0xB4, 0x04, 9, 9, 9, 9, 9, 9, 9, 9, 0x01, 1, 2}, true,
         11},
        {{0xBF, 0x02, 0x00, 0x20, 0x02, 0x1F, 0x02, 0xE4, 0x16, 1, 2, 3, 4}, true, 9},
        {{0xBF, 0x02, 0x00, 0x20, 0x02, 0x1F, 0x02, 0xA0, 0x16, 1, 2, 3, 4}, true, 9},
        {{0xBF, 0x02, 0x00, 0x20, 0x02, 0x1F, 0x22, 0xA4, 0x07, 9, 9, 9, 9, 9, 9, 9, 9, 1, 2, 3, 4}, true, 9},
        {{0xBF, 0x02, 0x00, 0x20, 0x02, 0x1F, 0x02, 0xA5, 0x07, 0x05, 1, 2, 3, 4}, true, 9},
        {{0xBF, 0x02, 0x00, 0x20, 0x02, 0x1F, 0x02, 0xB3, 0x05, 0x00, 1, 2}, false, 0},  // another maker
        {{0xBF, 0x02, 0x00, 0x20, 0x02, 0x1F, 0x02, 0xB5, 0x04, 0x00, 1, 2}, false, 0},  // another command
        {{0xBF, 0x02, 0x00, 0x20, 0x02, 0x1F, 0x02, 0xA4, 0x16, 0x00, 1, 2}, false, 0},
        {{0xBF, 0x02, 0x00, 0x20, 0x02, 0x1F, 0x02, 0x20, 0x02, 0x00, 1, 2}, false, 0},
        {{0xBF, 0x02, 0x00, 0x20, 0x02, 0x1F, 0x02, 0xB3, 0x02}, false, 0},
        // T=CL blocks (B2 BE flags [CID] [NAD] data) of an APDU's first block:
        // a native DESFire default key or key change, also ISO-wrapped; the
        // data of a MIFARE Plus write into a key block; the data behind P3 of
        // a PIN or key instruction. A later block of a chained APDU from its
        // first data byte. Other frames, pings and DESELECTs carry nothing.
        {{0xB2, 0xBE, 0x81, 0x5C, 0x01, 0x11, 0x22}, true, 5},
        {{0xB2, 0xBE, 0x83, 0x07, 0x5C, 0x01, 0x11, 0x22}, true, 6},
        {{0xB2, 0xBE, 0x87, 0x07, 0x09, 0x5C, 0x01, 0x11, 0x22}, true, 7},
        {{0xB2, 0xBE, 0x85, 0x09, 0x5C, 0x01, 0x11, 0x22}, true, 6},
        {{0xB2, 0xBE, 0x81, 0x5C, 0x02, 0x11, 0x22}, false, 0},
        {{0xB2, 0xBE, 0x81, 0x5C, 0x01}, false, 0},
        {{0xB2, 0xBE, 0x81, 0xC4, 0x00, 0x11, 0x22}, true, 5},
        {{0xB2, 0xBE, 0x81, 0xC6, 0x00, 0x01, 0x11, 0x22}, true, 6},
        {{0xB2, 0xBE, 0x81, 0x90, 0x5C, 0x00, 0x00, 0x19, 0x01, 0x11, 0x22}, true, 9},
        {{0xB2, 0xBE, 0x81, 0x90, 0xC4, 0x00, 0x00, 0x11, 0x00, 0x11, 0x22}, true, 9},
        {{0xB2, 0xBE, 0x81, 0x90, 0x5C, 0x00, 0x00, 0x02, 0x00, 0x11}, false, 0},
        {{0xB2, 0xBE, 0x81, 0xA0, 0x02, 0x40, 0x11, 0x22}, true, 6},
        {{0xB2, 0xBE, 0x81, 0xA1, 0x01, 0x90, 0x11, 0x22}, true, 6},
        {{0xB2, 0xBE, 0x81, 0xA0, 0x04, 0x00, 0x11, 0x22}, false, 0},
        {{0xB2, 0xBE, 0x81, 0x00, 0x20, 0x00, 0x80, 0x08, 0x31, 0x32}, true, 8},
        {{0xB2, 0xBE, 0xC1, 0x00, 0x24, 0x00, 0x80, 0x10, 0x31, 0x32}, true, 8},
        {{0xB2, 0xBE, 0x81, 0x00, 0x2C, 0x00, 0x80, 0x10, 0x31, 0x32}, true, 8},
        {{0xB2, 0xBE, 0x81, 0x80, 0xD8, 0x01, 0x81, 0x10, 0x31, 0x32}, true, 8},
        {{0xB2, 0xBE, 0x81, 0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00}, false, 0},
        {{0xB2, 0xBE, 0x81, 0x00, 0x20, 0x00, 0x80}, false, 0},  // nothing behind P3
        {{0xB2, 0xBE, 0x41, 0x31, 0x32}, true, 3},
        {{0xB2, 0xBE, 0x01, 0x31, 0x32}, true, 3},
        {{0xB2, 0xBE, 0x88, 0x00}, false, 0},
        {{0xB2, 0xBE, 0x80, 0x00}, false, 0},
        {{0xB2, 0x2B, 0x01, 1, 2, 3, 4, 5, 6, 7, 8}, false, 0},
        // MIFARE Plus writes (0xC2, codes A0 to A3) that touch a key block:
        // from the data on; other blocks and other commands carry nothing.
        {{0xC2, 0xA0, 0x00, 0x02, 0x40, 0x01, 0x11, 0x22}, true, 6},
        {{0xC2, 0xA3, 0x00, 0x03, 0x90, 0x01, 0x11, 0x22}, true, 6},
        {{0xC2, 0xA1, 0x00, 0x01, 0xA0, 0x01, 0x11, 0x22}, true, 6},
        {{0xC2, 0xA2, 0x00, 0xFF, 0x3F, 0x02, 0x11, 0x22}, true, 6},
        {{0xC2, 0xA0, 0x00, 0x02, 0xB0, 0x01, 0x11, 0x22}, false, 0},
        {{0xC2, 0xA2, 0x00, 0x04, 0x00, 0x01, 0x11, 0x22}, false, 0},
        {{0xC2, 0xB0, 0x00, 0x02, 0x40, 0x00, 0x00, 0x00, 0x01}, false, 0},
        {{0xC2, 0xA8, 0x00, 0x02, 0x40, 0x01, 0x11}, false, 0},
        // DESFire key changes and default keys: 0xC1 with reader keys from
        // the old key on, 0xC3 in the flexible form from the key number on; a
        // SAM key change carries none; a set-configuration with option 1 from
        // behind the option byte in both forms.
        {{0xC1, 0xC4, 0x00, 1, 2, 3, 4, 5, 6, 7, 0x11, 0x22}, true, 10},
        {{0xC1, 0xBD, 0x00, 1, 2, 3, 4, 5, 6, 7, 0x11, 0x22}, false, 0},
        {{0xC3, 0xC4, 0x00, 0x01, 0x10, 0x11, 0x22}, true, 5},
        {{0xC3, 0xC4, 0x01, 0x02, 0x28, 0x00, 0x11, 0x22}, false, 0},
        {{0xC3, 0x5C, 0x00, 0x00, 0x01, 0x11, 0x22}, true, 5},
        {{0xC3, 0x5C, 0x01, 0x02, 0x28, 0x00, 0x01, 0x11, 0x22}, true, 7},
        {{0xC3, 0x5C, 0x00, 0x00, 0x02, 0x11, 0x22}, false, 0},
        {{0xC3, 0x5C, 0x01, 0x02, 0x28, 0x00, 0x00, 0x11}, false, 0},
    };
    for (const auto& c : cases) {
        unsigned int first = 77, last = 77;
        const bool masked = ZkProt::getPayloadSecurityInfo(c.payload.data(), static_cast<unsigned>(c.payload.size()),
                                                           first, last);
        SCOPED_TRACE(c.payload.empty() ? -1 : c.payload[0]);
        EXPECT_EQ(c.masked, masked);
        if (c.masked) {
            EXPECT_EQ(c.first, first);
            EXPECT_EQ(c.payload.size() - 1, last);
        }
    }
}

// The answer to a read of the Reserved bank shows no data in the logs.
// A sent frame keeps no secret: the marked payload bytes and the CRC become
// zero in every generation, the rest stays; a frame without secrets is left
// alone.
TEST(Frame, WipeSecretPayloadClearsTheMarkedBytesOnly) {
    const std::vector<unsigned char> keyChange = {0xC1, 0xC4, 0x00, 1, 2, 3, 4, 5, 6, 7, 0x11, 0x22, 0x33};
    const std::vector<unsigned char> plain = {0xC1, 0xBD, 0x00, 1, 2, 3, 4, 5, 6, 7, 0x11, 0x22, 0x33};
    for (unsigned char generation : {ZkProt::kGenStandard, ZkProt::kGenAdvanced, ZkProt::kGenEnhanced}) {
        SCOPED_TRACE(int(generation));
        ZkProt f;
        ASSERT_TRUE(f.setPayload(keyChange.data(), unsigned(keyChange.size()), generation, 1, 0));
        f.wipeSecretPayload();
        unsigned int length = 0;
        const unsigned char* p = f.payload(length);
        ASSERT_EQ(keyChange.size(), length);
        EXPECT_EQ(std::vector<unsigned char>(keyChange.begin(), keyChange.begin() + 10),
                  std::vector<unsigned char>(p, p + 10));
        EXPECT_EQ(std::vector<unsigned char>(3, 0x00), std::vector<unsigned char>(p + 10, p + 13));
        // The CRC behind them would give 16 bits of the key away.
        EXPECT_EQ(std::vector<unsigned char>(2, 0x00), std::vector<unsigned char>(p + 13, p + 15));

        ASSERT_TRUE(f.setPayload(plain.data(), unsigned(plain.size()), generation, 1, 0));
        f.wipeSecretPayload();
        p = f.payload(length);
        EXPECT_EQ(plain, std::vector<unsigned char>(p, p + length));
    }
}

TEST(Frame, SecretAnswerOfAReservedBankRead) {
    const Bytes reserved{0xB0, 0x23, 0x22, 0x00, 0, 0, 4};
    const Bytes user{0xB0, 0x23, 0x22, 0x03, 0, 0, 4};
    const Bytes locked{0xB0, 0x23, 0x22, 0x80, 4, 1, 2, 3, 4, 0, 0, 4};
    EXPECT_TRUE(ZkProt::isSecretAnswerRequest(reserved.data(), unsigned(reserved.size())));
    EXPECT_TRUE(ZkProt::isSecretAnswerRequest(locked.data(), unsigned(locked.size())));
    EXPECT_FALSE(ZkProt::isSecretAnswerRequest(user.data(), unsigned(user.size())));
    const Bytes generic{0xB0, 0x23, 0x00, 0x00, 0x02};
    EXPECT_FALSE(ZkProt::isSecretAnswerRequest(generic.data(), unsigned(generic.size())));

    const ZkSecrets secrets = ZkProt::tableSecrets(reserved.data(), unsigned(reserved.size()));
    EXPECT_TRUE(secrets.request.empty());
    ZkProt answer = build({0xB0, 0x00, 0x02, 0x02, 0x00, 0x12, 0x34, 0x00, 0x56, 0x78}, 0);
    EXPECT_EQ(" B0 00 ## ## ## ## ## ## ## ##", answer.payloadToString(&secrets.answer));
    EXPECT_EQ(std::string::npos, answer.protocolToString(&secrets.answer).find("12 34"));
    EXPECT_NE(std::string::npos, answer.protocolToString().find("12 34"));
    const Bytes data{0xB0, 0x00, 0x11, 0x22};
    const ZkPayl payload(data.data(), unsigned(data.size()));
    std::string text;
    payload.toString(text, ' ', &secrets.answer);
    EXPECT_EQ(" B0 00 ## ##", text);
    EXPECT_TRUE(ZkProt::tableSecrets(user.data(), unsigned(user.size())).empty());
}

// Bytes marked by the code that built a request: shown as "##" in every
// text form (with the byte table's beside them), the CRC masked with them,
// and wiped from the first marked byte to the end of the room. Past its
// capacity a mark widens the last range: more is hidden, nothing shown.
TEST(Frame, MarkedBytesAreMaskedAndWiped) {
    const Bytes write{0xB0, 0x24, 0x00, 0x03, 0x01, 0x10, 0xA1, 0xA2, 0xA3, 0x44, 0x55, 0xB1, 0xB2};
    ZkSecretMarks marks;
    marks.mark(6, 3);
    marks.mark(11, 2);
    ZkProt f = build(write, 2);
    EXPECT_EQ(" B0 24 00 03 01 10 ## ## ## 44 55 ## ##", f.payloadToString(&marks));
    const std::string frame = f.protocolToString(&marks);
    EXPECT_EQ(" 02 00 13 FF|B0 24 00 03 01 10 ## ## ## 44 55 ## ##|## ##", frame);
    EXPECT_EQ(" 02 00 13 FF|B0 24 00 03 01 10 A1 A2 A3 44 55 B1 B2", f.protocolToString().substr(0, 51));
    std::string text;
    const ZkPayl payload(write.data(), unsigned(write.size()));
    payload.toString(text, '\0', &marks);
    EXPECT_EQ("B02400030110######4455####", text);
    // With the byte table: an ISO 7816 VERIFY marked from one byte on.
    const Bytes login{0xA0, 0x01, 0x02, 0x03, 0x04};
    ZkSecretMarks first;
    first.mark(0, 1);
    EXPECT_EQ(" ## ## ## ## ##", build(login, 0).payloadToString(&first));

    ZkProt sent = build(write, 0);
    sent.wipeSecretPayload(&marks);
    unsigned int length = 0;
    const unsigned char* p = sent.payload(length);
    EXPECT_EQ(Bytes(write.begin(), write.begin() + 6), Bytes(p, p + 6));
    EXPECT_EQ(Bytes(ZkProt::kMaxFrameSize - 2 - 6, 0), Bytes(p + 6, static_cast<const unsigned char*>(sent.m_protocol) + ZkProt::kMaxFrameSize));
    ZkPayl held(write.data(), unsigned(write.size()));
    held.wipeSecrets(&marks);
    EXPECT_EQ(Bytes(write.begin(), write.begin() + 6), Bytes(held.m_data, held.m_data + 6));
    EXPECT_EQ(Bytes(ZkPayl::kMaxPayload - 6, 0), Bytes(held.m_data + 6, held.m_data + ZkPayl::kMaxPayload));

    ZkSecretMarks many;
    for (uint32_t i = 0; i < ZkSecretMarks::kCapacity + 3; ++i) many.mark(10 * i, 2);
    for (uint32_t i = 0; i < ZkSecretMarks::kCapacity + 3; ++i) {
        EXPECT_TRUE(many.covers(10 * i)) << i;
        EXPECT_TRUE(many.covers(10 * i + 1)) << i;
    }
    EXPECT_FALSE(many.covers(2));
    EXPECT_FALSE(many.covers(10 * (ZkSecretMarks::kCapacity + 2) + 2));
    ZkSecretMarks toEnd;
    toEnd.markFrom(0xFFFFFFF0u);
    EXPECT_TRUE(toEnd.covers(0xFFFFFFFFu));
    EXPECT_FALSE(toEnd.covers(0xFFFFFFEFu));
}

TEST(Frame, StringToProtocol) {
    ZkProt f;
    EXPECT_TRUE(f.stringToProtocol(" 05 FF|65|E5 CB"));
    EXPECT_EQ(Bytes({0x05, 0xFF, 0x65, 0xE5, 0xCB}), frameBytes(f));
    EXPECT_TRUE(f.stringToProtocol("05ff65e5cb\r\n"));
    EXPECT_TRUE(f.isValidProtocol());
    for (const char* bad : {"05 F", "05 FG", "0 5", "x"}) {
        EXPECT_FALSE(f.stringToProtocol(bad)) << bad;
        EXPECT_EQ(0u, f.m_length);
    }
    EXPECT_TRUE(f.stringToProtocol(""));
    EXPECT_EQ(0u, f.m_length);
    // More than the buffer holds: cut at 32768 bytes, success.
    std::string huge(2 * 32768 + 10, 'A');
    EXPECT_TRUE(f.stringToProtocol(huge));
    EXPECT_EQ(32768u, f.m_length);
}

TEST(Frame, StringToPayloadFollowsBytesFromhex) {
    struct {
        const char* text;
        bool ok;
        Bytes bytes;
    } cases[] = {
        {"01 02 03", true, {1, 2, 3}},
        {"0a0B\t\n0c", true, {0x0A, 0x0B, 0x0C}},
        {"  ", true, {}},
        {"0 1", false, {}},
        {"012", false, {}},
        {"01|02", false, {}},
        {"zz", false, {}},
    };
    for (const auto& c : cases) {
        unsigned char buffer[16];
        unsigned int len = sizeof(buffer);
        EXPECT_EQ(c.ok, ZkProt::stringToPayload(c.text, buffer, len)) << c.text;
        if (c.ok)
            EXPECT_EQ(c.bytes, Bytes(buffer, buffer + len)) << c.text;
        else
            EXPECT_EQ(sizeof(buffer), len) << c.text;
    }
    unsigned char two[2];
    unsigned int room = 2;
    EXPECT_TRUE(ZkProt::stringToPayload("01 02 03", two, room));
    EXPECT_EQ(2u, room);
    EXPECT_EQ(Bytes({1, 2}), Bytes(two, two + 2));
}

TEST(Frame, CopyBusAddrToEndOfPayload) {
    ZkProt f = build({0x65}, 0);
    f.copyBusAddrToEndOfPayload();
    EXPECT_EQ(Bytes({0x05, 0xFF, 0x65, 0xFF, 0x00, 0x00}), frameBytes(f));
    EXPECT_EQ(Bytes({0x65, 0xFF}), payloadBytes(f));
    EXPECT_FALSE(f.isValidProtocol());

    static Bytes big(32762, 1);
    ZkProt full = build(big, 2);
    full.copyBusAddrToEndOfPayload();
    EXPECT_EQ(32768u, full.m_length);
    EXPECT_TRUE(full.isValidProtocol());
}

TEST(Numbers, ReadersAndWriters) {
    const unsigned char bytes[] = {0x01, 0x02, 0x03, 0x04};
    const unsigned char* c = bytes;
    EXPECT_EQ(0x010203u, ZkProt::value24(&c));
    EXPECT_EQ(bytes + 3, c);
    c = bytes;
    EXPECT_EQ(0x030201u, ZkProt::value24le(&c));
    EXPECT_EQ(bytes + 3, c);
    c = bytes;
    EXPECT_EQ(0x0102u, ZkProt::value16(&c));
    EXPECT_EQ(0x0403u, ZkProt::value16le(&c));
    c = bytes;
    EXPECT_EQ(0x01020304u, ZkProt::value32(&c));
    c = bytes;
    EXPECT_EQ(0x04030201u, ZkProt::value32le(&c));

    unsigned char out[24] = {0};
    unsigned char* w = out;
    ZkProt::setValue24le(0x030201, &w);
    ZkProt::setValue16(0xABCD, &w);
    ZkProt::setValue32(0x11223344, &w);
    ZkProt::setValue16le(0xABCD, &w);
    ZkProt::setValue32le(0x11223344, &w);
    ZkProt::setValue24(0xFF010203, &w);
    EXPECT_EQ(out + 18, w);
    EXPECT_EQ(Bytes({1, 2, 3, 0xAB, 0xCD, 0x11, 0x22, 0x33, 0x44, 0xCD, 0xAB, 0x44, 0x33, 0x22, 0x11, 0x01, 0x02, 0x03}),
              Bytes(out, out + 18));
}

TEST(Payload, BufferOperations) {
    ZkPayl p;
    EXPECT_EQ(0u, p.m_length);
    EXPECT_EQ(p.m_data, p.m_cursor);

    p.setStandardResponse(0x65, 0x00);
    EXPECT_EQ(2u, p.m_length);
    EXPECT_EQ(p.m_data + 2, p.m_cursor);

    std::vector<unsigned char> v(32760, 7);
    EXPECT_TRUE(p.fromVector(v));
    EXPECT_EQ(32760u, p.m_length);
    EXPECT_FALSE(p.fromVector(std::vector<unsigned char>(32761, 9)));
    EXPECT_EQ(32760u, p.m_length);
    EXPECT_EQ(7, p.m_data[0]);

    EXPECT_TRUE(p.fromString("65 0a"));
    std::vector<unsigned char> out;
    p.toVector(out);
    EXPECT_EQ(Bytes({0x65, 0x0A}), out);
    EXPECT_FALSE(p.fromString("650"));
    EXPECT_EQ(0u, p.m_length);
    EXPECT_EQ(p.m_data, p.m_cursor);
    EXPECT_TRUE(p.fromString(""));
    EXPECT_EQ(0u, p.m_length);
}

TEST(Payload, ToStringSeparatorsAndMasking) {
    std::string text = "old";
    const unsigned char ab[] = {0x01, 0xAB};
    ZkPayl p(ab, 2);
    p.toString(text, ' ');
    EXPECT_EQ(" 01 AB", text);
    p.toString(text, '\0');
    EXPECT_EQ("01AB", text);
    ZkPayl empty;
    empty.toString(text, ' ');
    EXPECT_EQ("", text);
    const unsigned char pw[] = {0xA4, 0x11, 0x22, 0x33, 0x44};
    ZkPayl secret(pw, 5);
    secret.toString(text, ' ');
    EXPECT_EQ(" A4 11 22 ## ##", text);
}

TEST(Payload, CopyKeepsCursorInsideOwnData) {
    ZkPayl a;
    a.setStandardResponse(0x65, 0x01);
    ZkPayl b(a);
    EXPECT_EQ(b.m_data + 2, b.m_cursor);
    ZkPayl c;
    c = a;
    EXPECT_EQ(c.m_data + 2, c.m_cursor);
    EXPECT_EQ(0x65, c.m_data[0]);
}
