// The packets of a file transfer, byte for byte where the published Kermit
// packet format fixes them, and read back by a reader written here from that
// format (not the library's) everywhere else.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "KermitFilePackets.h"
#include "tempFolder.h"

using namespace KELM::Internal;
using Packet = KermitFilePackets::kerPacket_t;
using Bytes = std::vector<unsigned char>;

namespace {

Bytes bytesOf(const Packet& p) { return Bytes(p.bytes, p.bytes + p.length); }

// Block check type 1 of the published format: the low six bits of the sum
// plus its bits 6 and 7, as a printable character.
unsigned char type1Check(const unsigned char* p, std::size_t n) {
    unsigned long s = 0;
    for (std::size_t i = 0; i < n; ++i) s += p[i];
    return static_cast<unsigned char>(32 + ((s + ((s & 192) >> 6)) & 63));
}

// One packet read from its bytes: framing, lengths and checks verified.
struct Read {
    std::string fault;  // empty when the packet is well formed
    unsigned char seq = 0;
    unsigned char type = 0;
    bool extended = false;
    Bytes data;  // the data characters as sent
};

Read readPacket(const Packet& pkt) {
    Read r;
    const Bytes b = bytesOf(pkt);
    if (b.size() < 6 || b.front() != 0x01 || b.back() != 0x0D) {
        r.fault = "framing";
        return r;
    }
    for (std::size_t i = 1; i + 1 < b.size(); ++i) {
        if (b[i] < 32 || b[i] == 127) r.fault = "raw control character at " + std::to_string(i);
    }
    r.seq = static_cast<unsigned char>(b[2] - 32);
    r.type = b[3];
    const std::size_t body = b.size() - 2;  // LEN through CHECK
    if (b[1] == 32) {
        r.extended = true;
        if (b.size() < 9 || b[6] != type1Check(&b[1], 5)) {
            r.fault = "header check";
            return r;
        }
        const std::size_t n = (b[4] - 32u) * 95u + (b[5] - 32u);
        if (n + 6 != body) r.fault = "extended length";
        r.data.assign(b.begin() + 7, b.end() - 2);
    } else {
        if (b[1] - 32u + 1 != body) r.fault = "length";
        r.data.assign(b.begin() + 4, b.end() - 2);
    }
    if (b[b.size() - 2] != type1Check(&b[1], body - 1)) r.fault = "check";
    return r;
}

// Undoes "#" prefixing; a prefix before anything but "#" or a control
// character's image is a fault.
Bytes unprefix(const Bytes& chars, std::string& fault) {
    Bytes out;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (chars[i] != '#') {
            out.push_back(chars[i]);
            continue;
        }
        if (++i == chars.size()) {
            fault = "prefix at the end";
            return out;
        }
        const unsigned char a = chars[i];
        if (a == '#') {
            out.push_back(a);
        } else if ((a & 0x7F) >= 0x3F && (a & 0x7F) <= 0x5F) {
            out.push_back(static_cast<unsigned char>(a ^ 64));
        } else {
            fault = "prefix before " + std::to_string(a);
            return out;
        }
    }
    return out;
}

// Builds the packets of data and checks the whole sequence: S, F, D..., Z, B
// with the right sequence characters, every packet well formed and the data
// packets decoding back to data. Returns the data characters per packet.
std::vector<std::size_t> checkTransfer(KermitFilePackets& k, Bytes data) {
    std::vector<std::size_t> lengths;
    EXPECT_TRUE(k.buildPackets("fw.bin", data.data(), data.size(), ""));
    Bytes decoded;
    const std::size_t count = k.packets.size();
    for (std::size_t i = 0; i < count; ++i) {
        const Read r = readPacket(k.packet(i));
        EXPECT_EQ("", r.fault) << "packet " << i;
        EXPECT_EQ(i & 63, r.seq) << "packet " << i;
        const char type = i == 0 ? 'S' : i == 1 ? 'F' : i == count - 2 ? 'Z' : i == count - 1 ? 'B' : 'D';
        EXPECT_EQ(type, r.type) << "packet " << i;
        EXPECT_EQ(type == 'D', r.extended) << "packet " << i;
        if (type != 'D') continue;
        lengths.push_back(r.data.size());
        std::string fault;
        const Bytes part = unprefix(r.data, fault);
        EXPECT_EQ("", fault) << "packet " << i;
        decoded.insert(decoded.end(), part.begin(), part.end());
    }
    EXPECT_TRUE(decoded == data) << "decoded " << decoded.size() << " bytes of " << data.size();
    return lengths;
}

const Bytes kSendInit = {0x01, 0x39, 0x20, 0x53, 0x7E, 0x2F, 0x20, 0x40, 0x2D, 0x23, 0x59, 0x31, 0x20, 0x5E,
                         0x3E, 0x25, 0x3D, 0x30, 0x5F, 0x5F, 0x5F, 0x46, 0x22, 0x55, 0x31, 0x40, 0x4C, 0x0D};
const Bytes kEofSeq2 = {0x01, 0x23, 0x22, 0x5A, 0x41, 0x0D};

}  // namespace

TEST(KermitPackets, EmptyFileGivesTheFourControlPackets) {
    KermitFilePackets k;
    EXPECT_EQ(15, k.init.timeout);
    EXPECT_EQ(5, k.init.maxLenX1);
    EXPECT_EQ(29, k.init.maxLenX2);
    EXPECT_TRUE(checkTransfer(k, {}).empty());
    ASSERT_EQ(4u, k.packets.size());
    EXPECT_EQ(kSendInit, bytesOf(k.packet(0)));
    const Bytes header = {0x01, 0x29, 0x21, 'F', 'F', 'W', '.', 'B', 'I', 'N'};
    EXPECT_EQ(header, Bytes(k.packet(1).bytes, k.packet(1).bytes + header.size()));
    EXPECT_EQ(kEofSeq2, bytesOf(k.packet(2)));
    EXPECT_EQ('B', k.packet(3).bytes[3]);
}

TEST(KermitPackets, TimeoutGoesIntoTheNextSendInit) {
    KermitFilePackets k;
    k.setTimeout(7);
    Bytes none;
    ASSERT_TRUE(k.buildPackets("x", none.data(), 0, ""));
    const Read r = readPacket(k.packet(0));
    EXPECT_EQ("", r.fault);
    ASSERT_EQ(22u, r.data.size());
    EXPECT_EQ(kerTochar(7), r.data[1]);
}

TEST(KermitPackets, ThousandBytesFillTwoDataPackets) {
    KermitFilePackets k;
    EXPECT_EQ((std::vector<std::size_t>{502, 498}), checkTransfer(k, Bytes(1000, 0x41)));
    ASSERT_EQ(6u, k.packets.size());
    const Packet& first = k.packet(2);
    EXPECT_EQ(511u, first.length);  // 7 + 502 + CHECK + terminator
    EXPECT_EQ(' ', first.bytes[1]);
    EXPECT_EQ('"', first.bytes[2]);
    EXPECT_EQ('D', first.bytes[3]);
    EXPECT_EQ('%', first.bytes[4]);  // n = 503 = 5 * 95 + 28
    EXPECT_EQ('<', first.bytes[5]);
    EXPECT_EQ('#', k.packet(3).bytes[2]);
    EXPECT_EQ('Z', k.packet(4).bytes[3]);
    EXPECT_EQ('B', k.packet(5).bytes[3]);
}

// How full a data packet gets: 502 characters, 503 when the byte that
// crosses the limit takes two, which is the largest packet (512 bytes).
TEST(KermitPackets, DataPacketsStopAtTheirLimit) {
    struct Case {
        const char* what;
        Bytes data;
        std::vector<std::size_t> lengths;
    };
    Bytes crossing(501, 'a');
    crossing.push_back(0x0D);
    crossing.push_back('b');
    const Case cases[] = {
        {"prefix characters", Bytes(600, '#'), {502, 502, 196}},
        {"two-character byte crossing the limit", crossing, {503, 1}},
        {"one byte", Bytes(1, 0xFF), {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KermitFilePackets k;
        EXPECT_EQ(c.lengths, checkTransfer(k, c.data));
    }
    KermitFilePackets k;
    checkTransfer(k, crossing);
    EXPECT_EQ(512u, k.packet(2).length);
}

// Every byte value, long runs of "#" and of 0x0D, and more than 64 data
// packets: the sequence character wraps from 63 to 0, so the 65th data
// packet (sequence 66) carries kerTochar(2).
TEST(KermitPackets, LongFileDecodesBackWithWrappingSequence) {
    Bytes data;
    while (data.size() < 60000) {
        for (int v = 0; v < 256; ++v) data.push_back(static_cast<unsigned char>(v));
        data.insert(data.end(), 300, '#');
        data.insert(data.end(), 300, 0x0D);
    }
    KermitFilePackets k;
    const std::vector<std::size_t> lengths = checkTransfer(k, data);
    ASSERT_GT(lengths.size(), 65u);
    for (std::size_t i = 0; i + 1 < lengths.size(); ++i) {
        EXPECT_TRUE(lengths[i] == 502 || lengths[i] == 503) << "data packet " << i << ": " << lengths[i];
    }
    EXPECT_EQ(kerTochar(2), k.packet(66).bytes[2]);

    // A second build replaces the list.
    Bytes small(10, 'x');
    ASSERT_TRUE(k.buildPackets("a", small.data(), small.size(), ""));
    EXPECT_EQ(5u, k.packets.size());
}

TEST(KermitPackets, ByteEncoding) {
    const struct {
        unsigned char in;
        Bytes out;
    } cases[] = {
        {0x00, {'#', '@'}}, {0x0D, {'#', 'M'}}, {0x1F, {'#', '_'}}, {0x20, {' '}},      {0x23, {'#', '#'}},
        {0x7E, {'~'}},      {0x7F, {'#', '?'}}, {0x80, {'#', 0xC0}}, {0x9F, {'#', 0xDF}}, {0xA0, {0xA0}},
        {0xA3, {0xA3}},     {0xFE, {0xFE}},     {0xFF, {'#', 0xBF}},
    };
    for (const auto& c : cases) {
        unsigned char buf[4] = {};
        unsigned char* pos = buf;
        EXPECT_EQ(c.out.size(), kerAddData(c.in, &pos)) << int(c.in);
        EXPECT_EQ(c.out, Bytes(buf, pos)) << int(c.in);
    }
}

TEST(KermitPackets, FileNameNormalisation) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"fw.bin", "FW.BIN"},   {"my.fw.rev.bin", "MY_FW_REV.BIN"}, {".hidden", "_HIDDEN"}, {"name.", "NAME_"},
        {"a..b", "A_.B"},       {"a.b.", "A.B_"},                    {".", "_"},             {"", ""},
        {"Module7.Img", "MODULE7.IMG"}, {"a b-c+\xC3\xA4/d", "A_B_C____D"},
    };
    for (const auto& c : cases) {
        std::string name = c.in;
        kerNormalizeFilename(&name[0]);
        EXPECT_EQ(c.out, name) << c.in;
    }
    kerNormalizeFilename(nullptr);
}

// The file header carries at most 91 characters, the most a normal packet
// can announce (LEN "~").
TEST(KermitPackets, FileNameLimit) {
    unsigned char buf[128];
    unsigned char* pos = buf;
    ASSERT_TRUE(kerBuildFileHdrPacket(1, std::string(91, 'A').c_str(), &pos));
    EXPECT_EQ(97, pos - buf);
    EXPECT_EQ('~', buf[1]);
    pos = buf;
    EXPECT_FALSE(kerBuildFileHdrPacket(1, std::string(92, 'A').c_str(), &pos));
    EXPECT_EQ(buf, pos);
    ASSERT_TRUE(kerBuildFileHdrPacket(1, "", &pos));
    EXPECT_EQ(6, pos - buf);
    EXPECT_EQ(kerTochar(3), buf[1]);

    KermitFilePackets k;
    Bytes data(100, 1);
    ASSERT_TRUE(k.buildPackets("x", data.data(), data.size(), ""));
    EXPECT_FALSE(k.buildPackets(std::string(88, 'n') + ".bin", data.data(), data.size(), ""));
    ASSERT_EQ(1u, k.packets.size());
    EXPECT_EQ(kSendInit, bytesOf(k.packet(0)));
    EXPECT_TRUE(k.buildPackets(std::string(87, 'n') + ".bin", data.data(), data.size(), ""));
}

TEST(KermitPackets, PacketIndexOutOfRangeThrows) {
    KermitFilePackets k;
    EXPECT_THROW(k.packet(0), std::out_of_range);
    Bytes none;
    ASSERT_TRUE(k.buildPackets("x", none.data(), 0, ""));
    EXPECT_NO_THROW(k.packet(3));
    EXPECT_THROW(k.packet(4), std::out_of_range);
}

// A normal data packet (not used by the file transfer) carries at most 90
// characters and reads back with kerParsePacket.
TEST(KermitPackets, NormalPacketLimitAndParse) {
    struct Case {
        Bytes source;
        std::size_t chars;
    };
    Bytes crossing(88, 'a');
    crossing.push_back(0x01);
    const Case cases[] = {{Bytes(200, 'a'), 89}, {crossing, 91 - 1}, {Bytes(3, 'a'), 3}};
    for (const Case& c : cases) {
        Bytes src = c.source;
        unsigned char* s = src.data();
        unsigned long remaining = src.size();
        unsigned char buf[128];
        unsigned char* pos = buf;
        kerBuildPacket(&s, &remaining, 70, 'D', &pos);
        ASSERT_EQ(c.chars + 6, static_cast<std::size_t>(pos - buf));
        EXPECT_EQ(0x0D, pos[-1]);
        unsigned char seq = 0, type = 0, *data = nullptr;
        unsigned long len = 0;
        ASSERT_TRUE(kerParsePacket(buf, pos - buf - 1, &seq, &type, &data, &len));
        EXPECT_EQ(70 & 63, seq);
        EXPECT_EQ('D', type);
        EXPECT_EQ(c.chars, len);
        EXPECT_EQ(buf + 4, data);
        std::string fault;
        const Bytes back = unprefix(Bytes(data, data + len), fault);
        EXPECT_EQ(Bytes(src.data(), s), back);
        EXPECT_EQ(src.size() - (s - src.data()), remaining);
    }
}

TEST(KermitPackets, ParseRejectsMalformedAnswers) {
    // An acknowledgement with data, and the end-of-file packet without data.
    Bytes ack = {0x01, 0x26, 0x21, 'Y', 'A', 'B', 'C', 0};
    ack.back() = type1Check(&ack[1], 6);
    unsigned char seq = 0, type = 0, *data = nullptr;
    unsigned long len = 0;
    ASSERT_TRUE(kerParsePacket(ack.data(), ack.size(), &seq, &type, &data, &len));
    EXPECT_EQ(1, seq);
    EXPECT_EQ('Y', type);
    EXPECT_EQ("ABC", std::string(reinterpret_cast<char*>(data), len));
    Bytes eof(kEofSeq2.begin(), kEofSeq2.end() - 1);
    ASSERT_TRUE(kerParsePacket(eof.data(), eof.size(), &seq, &type, &data, &len));
    EXPECT_EQ(2, seq);
    EXPECT_EQ(nullptr, data);
    EXPECT_EQ(0u, len);

    const struct {
        const char* what;
        std::size_t at;
        unsigned char value;
        std::size_t size;
    } faults[] = {
        {"check byte", 7, 0x20, 8},  {"length too long", 1, 0x27, 8}, {"length too short", 1, 0x25, 8},
        {"no mark", 0, 0x02, 8},     {"length below 32", 1, 0x05, 8}, {"one byte short", 0, 0x01, 7},
        {"too short", 0, 0x01, 4},
    };
    for (const auto& f : faults) {
        Bytes bad = ack;
        bad[f.at] = f.value;
        bad.resize(f.size);
        EXPECT_FALSE(kerParsePacket(bad.data(), bad.size(), &seq, &type, &data, &len)) << f.what;
    }
    EXPECT_FALSE(kerParsePacket(nullptr, 8, &seq, &type, &data, &len));
}

TEST(KermitPackets, LogFileHoldsEveryPacket) {
    testsupport::TempFolder folder("kelm-kermit");
    const std::string log = folder.file("kermit.log");
    KermitFilePackets k;
    Bytes data(700, 0x41);
    ASSERT_TRUE(k.buildPackets("fw.bin", data.data(), data.size(), log));
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(k.packets.size(), lines.size());
    EXPECT_EQ(">> 01 39 20 53 7E 2F 20 40 2D 23 59 31 20 5E 3E 25 3D 30 5F 5F 5F 46 22 55 31 40 4C 0D ", lines[0]);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string hex = ">> ";
        for (unsigned char b : bytesOf(k.packet(i))) {
            char two[4];
            std::snprintf(two, sizeof two, "%02X ", b);
            hex += two;
        }
        EXPECT_EQ(hex, lines[i]) << "packet " << i;
    }

    // A log that cannot be opened does not stop the build.
    ASSERT_TRUE(k.buildPackets("fw.bin", data.data(), data.size(), folder.file("no/such/folder/kermit.log")));
    EXPECT_EQ(6u, k.packets.size());
}

// Arguments the transfer never passes still give a sound result: no data
// behind a size, and packet limits that would overflow a packet record or
// wrap below zero.
TEST(KermitPackets, BadArgumentsGiveAClearResult) {
    KermitFilePackets k;
    EXPECT_FALSE(k.buildPackets("fw.bin", nullptr, 10, ""));
    EXPECT_TRUE(k.packets.empty());
    EXPECT_TRUE(k.buildPackets("fw.bin", nullptr, 0, ""));
    EXPECT_EQ(4u, k.packets.size());

    const struct {
        unsigned long maxLen;
        unsigned long chars;
    } limits[] = {{100000, 502}, {512, 502}, {511, 502}, {100, 91}, {9, 0}, {3, 0}, {0, 0}};
    for (const auto& l : limits) {
        Bytes src(2000, 'a');
        unsigned char* s = src.data();
        unsigned long remaining = src.size();
        Packet pkt{};
        unsigned char* pos = pkt.bytes;
        kerBuildExtPacket(&s, &remaining, 2, 'D', &pos, l.maxLen);
        pkt.length = static_cast<uint64_t>(pos - pkt.bytes);
        const Read r = readPacket(pkt);
        EXPECT_EQ("", r.fault) << l.maxLen;
        EXPECT_EQ(l.chars, r.data.size()) << l.maxLen;
        EXPECT_EQ(src.size() - l.chars, remaining) << l.maxLen;
    }

    unsigned char buf[8] = {};
    unsigned char* pos = buf;
    kerBuildInitPacket(0, nullptr, &pos);
    EXPECT_EQ(buf, pos);
}
