// The decoders on small texts written record by record: where records land,
// the texts they refuse, and records that would write outside the measured
// image (run under AddressSanitizer, a write outside shows as a fault).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "decodeSupport.h"

using namespace decodetest;

namespace {

using Bytes = std::vector<uint8_t>;

std::string hex2(unsigned value) {
    char s[3];
    std::snprintf(s, sizeof s, "%02X", value & 0xFF);
    return s;
}

// An S-record line of the type, its address in as many digits as the type
// uses; checksumError is added to the checksum byte.
std::string srec(char type, uint32_t address, const Bytes& data, int checksumError = 0) {
    const unsigned addressBytes = (type == '2' || type == '8') ? 3 : (type == '3' || type == '7') ? 4 : 2;
    const unsigned count = addressBytes + static_cast<unsigned>(data.size()) + 1;
    std::string line = std::string("S") + type + hex2(count);
    unsigned sum = count;
    for (unsigned i = addressBytes; i-- > 0;) {
        line += hex2(address >> (8 * i));
        sum += (address >> (8 * i)) & 0xFF;
    }
    for (uint8_t b : data) {
        line += hex2(b);
        sum += b;
    }
    return line + hex2(~sum + static_cast<unsigned>(checksumError)) + "\n";
}

// An Intel HEX line.
std::string ihex(unsigned type, uint16_t address, const Bytes& data, int checksumError = 0) {
    std::string line = ":" + hex2(static_cast<unsigned>(data.size())) + hex2(address >> 8) + hex2(address) + hex2(type);
    unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) + type;
    for (uint8_t b : data) {
        line += hex2(b);
        sum += b;
    }
    return line + hex2(0u - sum + static_cast<unsigned>(checksumError)) + "\n";
}

// n bytes counting up from first, so that every misplaced byte shows.
Bytes run(size_t n, uint8_t first) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
    return b;
}

std::string image(size_t size, std::initializer_list<std::pair<size_t, Bytes>> placed) {
    std::string out(size, '\0');
    for (const auto& [offset, bytes] : placed) std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(offset));
    return out;
}

// Both S-record decoders with the record types they take.
struct SrecFormat {
    const char* name;
    Decoder decode;
    char data;
    char terminator;
    char other;  // the data record type of the other decoder
};
const SrecFormat kSrecFormats[] = {
    {"S2", FwUpdateDecode::mhexFileDecode, '2', '8', '3'},
    {"S3", FwUpdateDecode::mhexFileDecodeS37, '3', '7', '2'},
};

TEST(SrecordPlacement, FactorComesFromTheFirstTwoRecords) {
    const Bytes a = run(32, 0x10), b = run(32, 0x80);
    for (const SrecFormat& f : kSrecFormats) {
        SCOPED_TRACE(f.name);
        const auto rec = [&](uint32_t address, const Bytes& data) { return srec(f.data, address, data); };
        const struct {
            const char* name;
            std::string text;
            std::string binary;
        } cases[] = {
            {"addresses advance by the byte count: factor 1", rec(0x1000, a) + rec(0x1020, b),
             image(0x40, {{0, a}, {0x20, b}})},
            {"addresses advance by half of it: factor 2", rec(0x1000, a) + rec(0x1010, b),
             image(0x60, {{0, a}, {0x20, b}})},
            {"one data record: factor 1", srec('0', 0, {}) + rec(0x1000, a), image(32, {{0, a}})},
            // Data not starting on a record boundary: a short first record.
            {"first record shorter than the rest", rec(0x101B, run(5, 1)) + rec(0x1020, a) + rec(0x1040, b),
             image(69, {{0, run(5, 1)}, {5, a}, {37, b}})},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            std::string decoded;
            ASSERT_TRUE(decodes(f.decode, c.text, decoded));
            EXPECT_EQ(c.binary, decoded);
        }
    }
}

TEST(SrecordPlacement, RecordsLandAtTheirAddressesInAnyOrder) {
    const Bytes a = run(16, 0x10), b = run(16, 0x40), c = run(16, 0x70), d = run(8, 0xA0), e = run(8, 0xC0);
    for (const SrecFormat& f : kSrecFormats) {
        SCOPED_TRACE(f.name);
        const auto rec = [&](uint32_t address, const Bytes& data) { return srec(f.data, address, data); };
        // No terminator; d overwrites the middle of a; e lies below all
        // others; 0x1020-0x103F nobody writes.
        const std::string text = srec('0', 0, run(4, 'a')) + rec(0x1000, a) + rec(0x1010, b) + rec(0x1040, c) +
                                 srec('5', 4, {}) + rec(0x1008, d) + rec(0x0FF0, e);
        std::string decoded;
        ASSERT_TRUE(decodes(f.decode, text, decoded));
        EXPECT_EQ(image(0x60, {{0x10, a}, {0x20, b}, {0x50, c}, {0x18, d}, {0, e}}), decoded);

        // Header and count records behind the terminator are passed over.
        ASSERT_TRUE(decodes(f.decode, rec(0x1000, a) + rec(0x1010, b) + srec(f.terminator, 0, {}) +
                                          srec('0', 0, run(4, 'a')) + srec('5', 2, {}),
                            decoded));
        EXPECT_EQ(image(0x20, {{0, a}, {0x10, b}}), decoded);
    }
}

TEST(IntelHexPlacement, AtTheirAddressesWithTheUpperHalfFromTheLastExtendedAddress) {
    const Bytes a = run(16, 0x10), b = run(16, 0x40), c = run(8, 0x70), d = run(4, 0xA0);
    std::string decoded;
    // Without 04 records, at address - lowest address, in any order.
    ASSERT_TRUE(decodes(FwUpdateDecode::intelHexFileDecode,
                        ihex(0, 0x0110, a) + ihex(0, 0x0100, b) + ihex(0, 0x0140, c) + ihex(1, 0, {}), decoded));
    EXPECT_EQ(image(0x48, {{0, b}, {0x10, a}, {0x40, c}}), decoded);

    // With 04 records, at their 32-bit address - the lowest one, in any
    // order: a gap inside a segment and one across a segment boundary keep
    // the 0x00 fill, and a record before any 04 record has upper half 0.
    ASSERT_TRUE(decodes(FwUpdateDecode::intelHexFileDecode,
                        ihex(4, 0, {0x00, 0x10}) + ihex(0, 0x0020, b) + ihex(0, 0x0000, a) + ihex(4, 0, {0x00, 0x0F}) +
                            ihex(0, 0xFFF0, c) + ihex(1, 0, {}),
                        decoded));
    EXPECT_EQ(image(0x40, {{0x10, a}, {0x30, b}, {0, c}}), decoded);
    ASSERT_TRUE(decodes(FwUpdateDecode::intelHexFileDecode,
                        ihex(0, 0xFFF0, a) + ihex(4, 0, {0x00, 0x01}) + ihex(0, 0x0010, d), decoded));
    EXPECT_EQ(image(0x24, {{0, a}, {0x20, d}}), decoded);
}

struct Refused {
    const char* name;
    Decoder decode;
    std::string text;
};

void expectAllRefused(const std::vector<Refused>& cases) {
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(refusesUnchanged(c.decode, c.text));
    }
}

TEST(SrecordRefused, BadTextsLeaveTheImageUnchanged) {
    std::vector<Refused> cases;
    for (const SrecFormat& f : kSrecFormats) {
        const auto rec = [&](uint32_t address, const Bytes& data, int error = 0) {
            return srec(f.data, address, data, error);
        };
        const std::string r1 = rec(0x1000, run(16, 1)), r2 = rec(0x1010, run(16, 2)), r3 = rec(0x1020, run(16, 3));
        std::string shortRecord = r2.substr(0, r2.size() - 3) + "\n";
        std::string countNotHex = r2;
        countNotHex[2] = 'G';
        const Refused more[] = {
            {"empty text", f.decode, ""},
            {"no data records", f.decode, srec('0', 0, run(4, 'a')) + srec(f.terminator, 0, {})},
            {"blank line between records", f.decode, r1 + "\n" + r2},
            {"blank line at the end", f.decode, r1 + r2 + "\n"},
            {"blank CR LF line", f.decode, withCrLf(r1 + "\n" + r2)},
            {"line not starting with S", f.decode, r1 + " " + r2},
            {"S1 record", f.decode, r1 + srec('1', 0x1010, run(16, 2))},
            {"S9 record", f.decode, r1 + r2 + srec('9', 0, {})},
            {"data record of the other decoder", f.decode, r1 + srec(f.other, 0x1010, run(16, 2))},
            {"second record at the first one's address", f.decode, r1 + rec(0x1000, run(16, 2))},
            {"second record below the first", f.decode, r1 + rec(0x0FF0, run(16, 2))},
            {"checksum off by one", f.decode, r1 + rec(0x1010, run(16, 2), 1) + r3},
            {"checksum off by minus one", f.decode, r1 + r2 + rec(0x1020, run(16, 3), -1)},
            {"record without data bytes", f.decode, r1 + r2 + rec(0x1020, {})},
            {"count not hex", f.decode, r1 + countNotHex},
            {"record shorter than its count", f.decode, r1 + shortRecord},
            // A CR inside a line: the first pass measures the line as one
            // record, the second finds a record behind the CR outside the
            // image.
            {"CR inside a line, record past the end", f.decode,
             r1 + r2.substr(0, r2.size() - 1) + "\r" + rec(0x1020, run(16, 3))},
            {"CR inside a line, record below the lowest address", f.decode,
             r1 + r2.substr(0, r2.size() - 1) + "\r" + rec(0x0F00, run(16, 3))},
            {"600-character line", f.decode, r1 + "S" + f.data + std::string(598, '0') + "\n" + r2},
            // Data behind the terminator would be measured and never copied:
            // zeros in its place. Two texts joined as cat joins them.
            {"data record behind the terminator", f.decode, r1 + r2 + srec(f.terminator, 0, {}) + r3},
            {"two texts joined", f.decode,
             srec('0', 0, run(4, 'a')) + r1 + srec(f.terminator, 0, {}) + srec('0', 0, run(4, 'b')) + r2 + r3 +
                 srec(f.terminator, 0, {})},
        };
        cases.insert(cases.end(), std::begin(more), std::end(more));
    }
    // End addresses past 32 bits: a record at 0xFFFFFFF8 with 16 bytes
    // must not pass as one that ends at 0x8.
    cases.push_back({"S3 address + length wrapping", FwUpdateDecode::mhexFileDecodeS37,
                     srec('3', 0, run(16, 1)) + srec('3', 0x10, run(16, 2)) + srec('3', 0xFFFFFFF8, run(16, 3))});
    cases.push_back({"S3 first record wrapping", FwUpdateDecode::mhexFileDecodeS37,
                     srec('3', 0xFFFFFFF8, run(16, 1)) + srec('3', 0, run(16, 2)) + srec('3', 0x10, run(16, 3))});
    expectAllRefused(cases);
}

TEST(IntelHexRefused, BadTextsLeaveTheImageUnchanged) {
    const Decoder d = FwUpdateDecode::intelHexFileDecode;
    const std::string r1 = ihex(0, 0x0100, run(16, 1)), r2 = ihex(0, 0x0110, run(16, 2)), eof = ihex(1, 0, {});
    std::string lengthNotHex = r2;
    lengthNotHex[1] = 'x';
    expectAllRefused({
        {"empty text", d, ""},
        {"no data records", d, ihex(4, 0, {0, 0}) + eof},
        {"blank line", d, r1 + "\n" + r2 + eof},
        {"blank CR LF line at the end", d, withCrLf(r1 + r2 + eof + "\n")},
        {"line not starting with a colon", d, r1 + ";" + r2.substr(1)},
        {"type 02", d, ihex(2, 0, {0x10, 0x00}) + r1},
        {"type 03", d, r1 + ihex(3, 0, {0, 0, 0x12, 0x34}) + eof},
        {"type 05", d, r1 + ihex(5, 0, {0, 0, 0x12, 0x34}) + eof},
        {"checksum off by one", d, r1 + ihex(0, 0x0110, run(16, 2), 1) + eof},
        {"length 00", d, r1 + ihex(0, 0x0110, {}) + r2 + eof},
        {"length not hex", d, r1 + lengthNotHex + eof},
        {"data record behind the end-of-file record", d, r1 + eof + r2},
        {"two texts joined", d, r1 + eof + r2 + eof},
        {"record shorter than its length", d, r1 + r2.substr(0, r2.size() - 3) + "\n" + eof},
        {"CR inside a line, record past the end", d, r1 + r2.substr(0, r2.size() - 1) + "\r" + ihex(0, 0x0120, run(16, 3))},
        // The upper address half places every record after it: an 04
        // record that is not sound refuses the file.
        {"04 record with its checksum off by one", d, ihex(4, 0, {0, 1}, 1) + r1 + r2 + eof},
        {"04 record of one byte", d, ihex(4, 0, {1}) + r1 + r2 + eof},
        {"600-character line", d, r1 + ":" + std::string(599, '0') + "\n" + r2 + eof},
    });
}

// A line may fill the line buffer, trailing characters after the checksum
// being ignored; one character more is refused. The CR of a CR LF line end
// counts toward the line.
TEST(LongestLine, FillsTheLineBufferAndNoMore) {
    const struct {
        const char* name;
        Decoder decode;
        std::string record;  // without its line end
        size_t longest;
    } cases[] = {
        {"S2", FwUpdateDecode::mhexFileDecode, srec('2', 0x1000, run(200, 1)), 521},
        {"S3", FwUpdateDecode::mhexFileDecodeS37, srec('3', 0x1000, run(200, 1)), 523},
        {"Intel HEX", FwUpdateDecode::intelHexFileDecode, ihex(0, 0x1000, run(200, 1)), 520},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string record = c.record.substr(0, c.record.size() - 1);
        const auto padded = [&](size_t length, const char* end) {
            return record + std::string(length - record.size(), '0') + end;
        };
        std::string decoded;
        EXPECT_TRUE(decodes(c.decode, padded(c.longest, "\n"), decoded));
        EXPECT_EQ(image(200, {{0, run(200, 1)}}), decoded);
        EXPECT_TRUE(decodes(c.decode, padded(c.longest - 1, "\r\n"), decoded));
        EXPECT_TRUE(decodes(c.decode, padded(c.longest, ""), decoded));  // last line without LF
        EXPECT_TRUE(refusesUnchanged(c.decode, padded(c.longest + 1, "\n")));
        EXPECT_TRUE(refusesUnchanged(c.decode, padded(c.longest, "\r\n")));
    }
}

TEST(NullImage, IsRefused) {
    EXPECT_FALSE(FwUpdateDecode::mhexFileDecode(nullptr));
    EXPECT_FALSE(FwUpdateDecode::mhexFileDecodeS37(nullptr));
    EXPECT_FALSE(FwUpdateDecode::intelHexFileDecode(nullptr));
}

}  // namespace
