// The configuration memory image: geometry, pages, numbers, bit fields,
// byte ranges and the texts of text parameters.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "IntCfgMem.h"

namespace {

using KELM::Internal::ConfigMemory;
using Bytes = std::vector<unsigned char>;

// Every byte of the image, for comparisons.
Bytes all(const KELM::Internal::ConfigMemory& m) { return Bytes(m.bytes.begin(), m.bytes.end()); }
using Pages = std::set<uint32_t>;

// 64 pages of 14 bytes with the given pages marked valid.
ConfigMemory image64x14(const Pages& valid) {
    ConfigMemory m;
    // The geometry has to come first. An image without sizes ignores setPageValid, and setSizes
    // itself empties the valid set, so pages marked before this call would be lost. A number of 64
    // or more in the set is dropped by the image without any report.
    m.setSizes(64, 14);
    for (uint32_t p : valid) m.setPageValid(p);
    return m;
}

// Writes straight into the byte vector and so bypasses the checks and the bookkeeping of putParam:
// neither validPages nor modifiedPages changes, and a page without data can be filled too. Nothing
// checks the range here, so the caller keeps it inside the image. Page 1, start byte 3 lands at
// index 1 * 14 + 3 = 17.
void setBytes(ConfigMemory& m, uint32_t page, uint32_t startByte, const Bytes& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) m.bytes[page * m.pageSize + startByte + i] = bytes[i];
}

TEST(ConfigMemory, NewImageRefusesEveryAccess) {
    ConfigMemory m;
    // The output variables start with values that a refused call has to leave alone: 7, true and a
    // single byte 1. They are compared after the whole series, so one call that wrote its output
    // before refusing would show up.
    uint32_t value = 7;
    bool modified = true;
    Bytes out = {1};
    EXPECT_FALSE(m.putPage(0, {}));
    EXPECT_FALSE(m.getPage(0, out));
    EXPECT_FALSE(m.isPageValid(0));
    EXPECT_FALSE(m.isValidByteRange(0, 1));
    // The argument list selects the kind of access: start byte and length with a number is a whole
    // number, an additional start bit makes it a bit field, and a byte vector in place of the
    // number makes it a byte range. The put calls below follow the same pattern.
    EXPECT_FALSE(m.getParam(0, 0, 1, value));
    EXPECT_FALSE(m.getParam(0, 0, 0, 1, value));
    EXPECT_FALSE(m.getParam(0, 0, 1, out));
    EXPECT_FALSE(m.putParam(0, 0, 1, 1u, modified));
    EXPECT_FALSE(m.putParam(0, 0, 0, 1, 1u, modified));
    EXPECT_FALSE(m.putParam(0, 0, 1, Bytes{1}, modified));
    m.setPageValid(0);
    EXPECT_TRUE(m.validPages.empty());
    EXPECT_EQ(7u, value);
    EXPECT_TRUE(modified);
    EXPECT_EQ(Bytes({1}), out);
    // getAllConfig is the exception to untouched outputs: it fails on an image without sizes and
    // still empties the vector. It therefore has to come after the check that out holds its first
    // value.
    EXPECT_FALSE(m.getAllConfig(out));
    EXPECT_TRUE(out.empty());
}

TEST(ConfigMemory, PagesFollowTheGeometryAndTheValidSet) {
    ConfigMemory m = image64x14({});
    EXPECT_EQ(Bytes(896, 0), all(m));
    Bytes out = {0xEE};
    EXPECT_FALSE(m.getPage(0, out)) << "bytes exist, but the page holds no data yet";
    EXPECT_EQ(Bytes({0xEE}), out);

    // Page 64 is the first number past the last page, and 15 bytes are one more than a page takes.
    // A shorter vector is accepted: the 10 bytes of 0x22 replace the front of the page, and the
    // last 4 bytes keep the 0x11 of the write before.
    EXPECT_FALSE(m.putPage(64, Bytes(14, 1)));
    EXPECT_FALSE(m.putPage(0, Bytes(15, 1)));
    ASSERT_TRUE(m.putPage(0, Bytes(14, 0x11)));
    ASSERT_TRUE(m.putPage(0, Bytes(10, 0x22)));
    EXPECT_TRUE(m.validPages.empty()) << "the caller marks a page valid";
    m.setPageValid(0);
    m.setPageValid(64);
    EXPECT_EQ(Pages({0}), m.validPages);
    ASSERT_TRUE(m.getPage(0, out));
    Bytes expected(10, 0x22);
    expected.insert(expected.end(), 4, 0x11);
    EXPECT_EQ(expected, out);
    // The complete image is handed out whatever the valid set says: only page 0 is valid here, yet
    // 64 * 14 = 896 bytes come back.
    EXPECT_TRUE(m.getAllConfig(out));
    EXPECT_EQ(896u, out.size());

    // A change of geometry discards contents and both sets.
    m.modifiedPages.insert(0);
    m.setSizes(16, 30);
    EXPECT_EQ(Bytes(480, 0), all(m));
    EXPECT_TRUE(m.validPages.empty());
    EXPECT_TRUE(m.modifiedPages.empty());
}

TEST(ConfigMemory, WholeImageTransfersAndCopies) {
    ConfigMemory m = image64x14({2});
    m.modifiedPages.insert(2);
    // The complete image is taken at its exact size only, so one byte too few is refused and
    // nothing is copied. An accepted image replaces the bytes alone. Page 2 stays the only valid
    // and the only modified page, so a caller that needs other marks has to set them itself.
    EXPECT_FALSE(m.putAllConfig(Bytes(895, 1)));
    EXPECT_EQ(Bytes(896, 0), all(m));
    ASSERT_TRUE(m.putAllConfig(Bytes(896, 9)));
    EXPECT_EQ(Bytes(896, 9), all(m));
    EXPECT_EQ(Pages({2}), m.validPages);
    EXPECT_EQ(Pages({2}), m.modifiedPages);

    ConfigMemory copy;
    copy = m;
    EXPECT_EQ(64u, copy.pageCount);
    EXPECT_EQ(14u, copy.pageSize);
    EXPECT_EQ(m.bytes, copy.bytes);
    EXPECT_EQ(m.validPages, copy.validPages);
    EXPECT_EQ(m.modifiedPages, copy.modifiedPages);

    // Clearing zeroes the bytes and empties both sets but keeps the geometry, so the image can be
    // filled again without another setSizes.
    m.clear();
    EXPECT_EQ(Bytes(896, 0), all(m));
    EXPECT_TRUE(m.validPages.empty());
    EXPECT_TRUE(m.modifiedPages.empty());
    EXPECT_EQ(64u, m.pageCount);
}

// Numbers and bit fields are read from page 1, whose bytes 3 and 4 are
// 0x03 0xC0 and whose bytes 10 to 13 are 0x12 0x34 0x56 0x78; page 2 is
// not valid.
TEST(ConfigMemory, NumbersAndBitFieldsRead) {
    ConfigMemory m = image64x14({1});
    setBytes(m, 1, 3, {0x03, 0xC0});
    setBytes(m, 1, 10, {0x12, 0x34, 0x56, 0x78});
    // Page 2 receives a byte although it is not valid, so the refusals in the table come from the
    // valid set and not from missing contents.
    setBytes(m, 2, 0, {0xAB});
    struct Case {
        const char* what;
        uint32_t page, startByte, length;
        bool bits;
        uint32_t startBit;
        bool ok;
        uint32_t value;
    };
    // Start bits count from the lowest bit of the last byte of the group. Bits 6 to 9 need (6 + 4
    // + 7) / 8 = 2 bytes, here 0x03C0; shifted right by 6 and masked with 0xF this gives 15. The
    // same field at start byte 13 would need byte 14 and is refused, because a number or bit field
    // has to lie within one page.
    const Case cases[] = {
        {"one byte", 1, 3, 1, false, 0, true, 0x03},
        {"two bytes big-endian", 1, 3, 2, false, 0, true, 0x03C0},
        {"three bytes", 1, 10, 3, false, 0, true, 0x123456},
        {"four bytes", 1, 10, 4, false, 0, true, 0x12345678},
        {"five bytes", 1, 9, 5, false, 0, false, 0},
        {"length 0", 1, 3, 0, false, 0, false, 0},
        {"crosses the page end", 1, 13, 2, false, 0, false, 0},
        {"start byte outside the page", 1, 14, 1, false, 0, false, 0},
        {"page not valid", 2, 0, 1, false, 0, false, 0},
        {"page beyond the image", 64, 0, 1, false, 0, false, 0},
        {"bits 6..9 across two bytes", 1, 3, 4, true, 6, true, 15},
        {"single bit", 1, 4, 1, true, 7, true, 1},
        {"32 bits unmasked", 1, 10, 32, true, 0, true, 0x12345678},
        {"33 bits", 1, 10, 32, true, 1, false, 0},
        {"bit length 0", 1, 3, 0, true, 0, false, 0},
        {"bit group crosses the page end", 1, 13, 4, true, 6, false, 0},
        {"bits of a page not valid", 2, 0, 1, true, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t value = 0xDEADBEEF;
        const bool ok = c.bits ? m.getParam(c.page, c.startByte, c.startBit, c.length, value)
                               : m.getParam(c.page, c.startByte, c.length, value);
        EXPECT_EQ(c.ok, ok);
        EXPECT_EQ(c.ok ? c.value : 0xDEADBEEF, value);
    }
}

TEST(ConfigMemory, NumberAndBitFieldWritesCutTheValueAndTrackChanges) {
    struct Case {
        const char* what;
        uint32_t startByte, length;
        bool bits;
        uint32_t startBit;
        uint32_t value;
        Bytes initial;  // bytes 3 and 4 of page 1 before
        Bytes stored;   // and afterwards
        bool modified;
    };
    const Bytes FF = {0xFF, 0xFF};
    // Only the field's own bits may change. For 0b0110 at bit 6, 0xFFFF without the mask 0x03C0 is
    // 0xFC3F, and adding 0x0180 gives 0xFDBF. A value too wide for its field is cut without an
    // error: 5 in two bits is 1, and 0xAFFFF in two bytes is 0xFFFF, which equals the stored bytes
    // and so counts as no change.
    const Case cases[] = {
        {"clearing bits 6..9 touches nothing else", 3, 4, true, 6, 0, {0x03, 0xC0}, {0x00, 0x00}, true},
        {"bits 6..9 set to 0b0110", 3, 4, true, 6, 0x6, FF, {0xFD, 0xBF}, true},
        {"5 into a 2-bit field stores 1", 4, 2, true, 0, 5, FF, {0xFF, 0xFD}, true},
        {"the stored bits again", 4, 2, true, 6, 3, FF, {0xFF, 0xFF}, false},
        {"32-bit field", 3, 32, true, 0, 0x0102A0B0, FF, {0x01, 0x02}, true},
        {"0x1234 into one byte stores 0x34", 3, 1, false, 0, 0x1234, FF, {0x34, 0xFF}, true},
        {"a number cut to the stored value", 3, 2, false, 0, 0xAFFFF, FF, {0xFF, 0xFF}, false},
        {"two bytes", 3, 2, false, 0, 0x0102, FF, {0x01, 0x02}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConfigMemory m = image64x14({1});
        setBytes(m, 1, 3, c.initial);
        setBytes(m, 1, 5, {0xFF, 0xFF});
        // The flag starts as the opposite of the expected result, so the check also proves that a
        // successful call sets it in both directions.
        bool modified = !c.modified;
        ASSERT_TRUE(c.bits ? m.putParam(1, c.startByte, c.startBit, c.length, c.value, modified)
                           : m.putParam(1, c.startByte, c.length, c.value, modified));
        EXPECT_EQ(c.modified, modified);
        EXPECT_EQ(c.stored, Bytes(m.bytes.begin() + 17, m.bytes.begin() + 19));
        EXPECT_EQ(c.modified ? Pages({1}) : Pages(), m.modifiedPages);
        // The value reads back as it was cut.
        uint32_t back = 0;
        ASSERT_TRUE(c.bits ? m.getParam(1, c.startByte, c.startBit, c.length, back)
                           : m.getParam(1, c.startByte, c.length, back));
        const uint32_t width = c.bits ? c.length : 8 * c.length;
        // Shifting a 32-bit value by 32 is undefined in C++, so the full width gets its mask
        // directly.
        const uint32_t mask = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
        EXPECT_EQ(c.value & mask, back);
    }
}

TEST(ConfigMemory, RefusedWritesChangeNothing) {
    ConfigMemory m = image64x14({1, 3});
    const Bytes before = all(m);
    bool modified = true;
    EXPECT_FALSE(m.putParam(2, 0, 1, 1u, modified)) << "page not valid";
    EXPECT_FALSE(m.putParam(1, 13, 2, 1u, modified)) << "number crosses the page end";
    EXPECT_FALSE(m.putParam(1, 0, 5, 1u, modified)) << "five-byte number";
    EXPECT_FALSE(m.putParam(1, 0, 1, 32, 1u, modified)) << "33 bits";
    EXPECT_FALSE(m.putParam(1, 0, 0, 0, 1u, modified)) << "no bits";
    EXPECT_FALSE(m.putParam(1, 0, 2, Bytes{1, 2, 3}, modified)) << "vector longer than the range";
    EXPECT_FALSE(m.putParam(1, 0, 0, Bytes{}, modified)) << "empty range";
    EXPECT_FALSE(m.putParam(1, 14, 1, Bytes{1}, modified)) << "start byte outside the page";
    EXPECT_FALSE(m.putParam(63, 0, 1, Bytes{1}, modified)) << "page 63 not valid";
    EXPECT_TRUE(modified);
    EXPECT_EQ(before, all(m));
    EXPECT_TRUE(m.modifiedPages.empty());

    // On the last page a range has no next page to run into. Start byte 10 with 5 bytes would end
    // one byte past index 895 and is refused, while 4 bytes end exactly there and are read.
    ConfigMemory last = image64x14({63});
    EXPECT_FALSE(last.putParam(63, 10, 5, Bytes{1}, modified)) << "range past the image end";
    Bytes out;
    EXPECT_FALSE(last.getParam(63, 10, 5, out));
    EXPECT_TRUE(last.getParam(63, 10, 4, out));
}

TEST(ConfigMemory, ByteRangesRunAcrossPages) {
    ConfigMemory m = image64x14({3});
    setBytes(m, 3, 10, {1, 2, 3, 4});
    setBytes(m, 4, 0, {5, 6});

    // Every page a range touches must hold data: page 4 does not yet.
    Bytes out{0xEE};
    bool modified = true;
    EXPECT_FALSE(m.getParam(3, 13, 2, out));
    EXPECT_EQ(Bytes({0xEE}), out);
    // The range covers bytes 10 to 13 of page 3 and byte 0 of page 4. The refusal has to come
    // before the first byte is stored, otherwise page 3 would be left half written.
    EXPECT_FALSE(m.putParam(3, 10, 5, Bytes{9, 9, 9}, modified));
    EXPECT_TRUE(modified);
    EXPECT_TRUE(m.modifiedPages.empty());
    EXPECT_EQ(Bytes({1, 2, 3, 4}), Bytes(m.bytes.begin() + 3 * 14 + 10, m.bytes.begin() + 4 * 14));
    ConfigMemory onlyNext = image64x14({4});
    EXPECT_FALSE(onlyNext.getParam(3, 13, 2, out)) << "the first page counts too";
    m.setPageValid(4);

    ASSERT_TRUE(m.getParam(3, 13, 2, out)) << "a range may run on where a number may not";
    EXPECT_EQ(Bytes({4, 5}), out);

    // 3 bytes into a 5-byte range: the rest of the range becomes 0.
    ASSERT_TRUE(m.putParam(3, 10, 5, Bytes{9, 9, 9}, modified));
    EXPECT_TRUE(modified);
    ASSERT_TRUE(m.getParam(3, 10, 6, out));
    // The sixth byte lies behind the range and keeps its 6. Byte 0 of page 4 went from 5 to the
    // filling 0, which is why page 4 counts as modified although none of the three given bytes
    // reached it.
    EXPECT_EQ(Bytes({9, 9, 9, 0, 0, 6}), out);
    EXPECT_EQ(Pages({3, 4}), m.modifiedPages);

    // The same bytes again: nothing changes.
    m.modifiedPages.clear();
    ASSERT_TRUE(m.putParam(3, 10, 5, Bytes{9, 9, 9}, modified));
    EXPECT_FALSE(modified);
    EXPECT_TRUE(m.modifiedPages.empty());

    // A change inside the first page marks only that page.
    ASSERT_TRUE(m.putParam(3, 0, 2, Bytes{7}, modified));
    EXPECT_TRUE(modified);
    EXPECT_EQ(Pages({3}), m.modifiedPages);
}

TEST(ConfigMemory, TextsEndAtTheFirstZeroByte) {
    EXPECT_EQ("AB", ConfigMemory::byteVectorToString({0x41, 0x42, 0x00, 0x43}));
    EXPECT_EQ("ABC", ConfigMemory::byteVectorToString({0x41, 0x42, 0x43}));
    EXPECT_EQ("", ConfigMemory::byteVectorToString({0x00, 0x41}));
    EXPECT_EQ("", ConfigMemory::byteVectorToString({}));
    // The way back adds the closing zero byte, so even an empty text takes one byte, and
    // byteVectorToString finds its end again.
    EXPECT_EQ(Bytes({0x41, 0x42, 0x00}), ConfigMemory::stringToByteVector("AB"));
    EXPECT_EQ(Bytes({0x00}), ConfigMemory::stringToByteVector(""));
}

}  // namespace

namespace {

// Random images against values computed from the bytes the way an
// independent reader of the layout would: the group's bytes as one
// big-endian integer, then shift and mask.
TEST(ConfigMemory, RandomImagesMatchBigEndianArithmetic) {
    // The fixed seed gives the same images on each run, so a failing round can be repeated.
    std::mt19937 rng(20261215);
    for (int round = 0; round < 200; ++round) {
        ConfigMemory m = image64x14({});
        for (unsigned char& b : m.bytes) b = static_cast<unsigned char>(rng() & 0xFF);
        const uint32_t page = rng() % 64;
        m.setPageValid(page);
        const Bytes original = all(m);
        const uint64_t base = static_cast<uint64_t>(page) * 14;
        auto bigEndian = [&](const Bytes& bytes, uint32_t start, uint32_t n) {
            uint64_t v = 0;
            for (uint32_t i = 0; i < n; ++i) v = v * 256 + bytes[base + start + i];
            return v;
        };

        // A number of 1 to 4 bytes.
        const uint32_t length = 1 + rng() % 4;
        // The modulus keeps the number inside the page: with 4 bytes the start is 0 to 10, and 10
        // uses the last bytes 10 to 13. The bit field below does the same with k, its bit count
        // rounded up to whole bytes. Its start bit is limited so that the field ends at bit 32 or
        // before.
        const uint32_t start = rng() % (15 - length);
        uint32_t value = 0;
        ASSERT_TRUE(m.getParam(page, start, length, value));
        EXPECT_EQ(bigEndian(original, start, length), value);

        // A bit field whose group fits the page.
        const uint32_t bitLength = 1 + rng() % 32;
        const uint32_t startBit = rng() % (33 - bitLength);
        const uint32_t k = (startBit + bitLength + 7) / 8;
        const uint32_t bitStart = rng() % (15 - k);
        // The mask is built in 64 bits so that a field of 32 bits does not shift by the full width
        // of its type.
        const uint64_t mask = (uint64_t{1} << bitLength) - 1;
        ASSERT_TRUE(m.getParam(page, bitStart, startBit, bitLength, value));
        EXPECT_EQ((bigEndian(original, bitStart, k) >> startBit) & mask, value);

        // Writing a random value changes exactly the field's bits.
        const uint32_t written = static_cast<uint32_t>(rng());
        bool modified = false;
        ASSERT_TRUE(m.putParam(page, bitStart, startBit, bitLength, written, modified));
        const uint64_t before = bigEndian(original, bitStart, k);
        const uint64_t expected = (before & ~(mask << startBit)) | ((written & mask) << startBit);
        EXPECT_EQ(expected, bigEndian(all(m), bitStart, k));
        EXPECT_EQ(expected != before, modified);
        for (size_t i = 0; i < m.bytes.size(); ++i)
            if (i < base + bitStart || i >= base + bitStart + k) {
                ASSERT_EQ(original[i], m.bytes[i]) << i;
            }
        EXPECT_EQ(modified ? Pages({page}) : Pages(), m.modifiedPages);

        // A number write stores the value cut to its bytes, big-endian.
        m.bytes.assign(original.begin(), original.end());
        m.modifiedPages.clear();
        ASSERT_TRUE(m.putParam(page, start, length, written, modified));
        const uint64_t cut = written & ((uint64_t{1} << (8 * length)) - 1);
        EXPECT_EQ(cut, bigEndian(all(m), start, length));
        EXPECT_EQ(cut != bigEndian(original, start, length), modified);
    }
}

}  // namespace
