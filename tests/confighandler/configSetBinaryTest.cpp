// The binary configuration set, memory locations and page sets.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ConfigSetBinary.h"
#include "binaryCases.h"

using KELM::ConfigHandler::ConfigMemLocation;
using KELM::ConfigHandler::ConfigPageSet;
using KELM::ConfigHandler::ConfigSetBinary;

namespace {

// Two hex digits make one byte: "01AB" gives {0x01, 0xAB}. The condition i + 1 < size leaves out
// an odd last digit and, unlike size - 1, does not wrap for an empty string.
std::vector<unsigned char> fromHex(const std::string& hex)
{
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// setSizes has to come first, because it replaces the image with zeros. The bytes should number
// pageCount x pageSize; nothing here checks that.
ConfigSetBinary makeSet(unsigned int pageCount, unsigned int pageSize, const std::vector<unsigned char>& bytes)
{
    ConfigSetBinary set;
    set.setSizes(pageCount, pageSize);
    set.image = bytes;
    return set;
}

// Gives texts such as "case 4 at P1B2S3", so that a failure inside the loops leads back to its
// table row.
std::string trace(std::size_t index, const ConfigMemLocation& where)
{
    return "case " + std::to_string(index) + " at " + where.toString();
}

constexpr unsigned int kU32 = 0xFFFFFFFFu;
// Put into an output variable before a call. If it is still there afterwards, a refused read has
// not written to it.
constexpr unsigned int kUntouched = 0xDEADBEEFu;

}  // namespace

// ---------------------------------------------------------------------------
// Fields over random images, against the big-endian numbers Python computes.

TEST(ConfigSetBinaryFields, ByteFieldsMatchPython)
{
    for (std::size_t i = 0; i < kByteFieldCaseCount; ++i) {
        const ByteFieldCase& c = kByteFieldCases[i];
        SCOPED_TRACE(trace(i, ConfigMemLocation(c.page, c.byte, c.size)) + " of " +
                     std::to_string(c.pageCount) + "x" + std::to_string(c.pageSize));
        ConfigSetBinary set = makeSet(c.pageCount, c.pageSize, fromHex(c.image));

        unsigned int value = kUntouched;
        // The result must agree with c.fits before the outputs mean anything, so a difference here
        // ends the test.
        ASSERT_EQ(set.getParam(c.page, c.byte, c.size, value), c.fits);
        EXPECT_EQ(value, c.fits ? c.value : kUntouched);

        // Starts as the opposite of the expected answer. A write that succeeds must therefore set
        // the flag, and a refused one must leave it as it was; starting from a fixed false would
        // hide a flag that is not set.
        bool changed = !c.changed;
        ASSERT_EQ(set.putParam(c.page, c.byte, c.size, c.put, changed), c.fits);
        EXPECT_EQ(changed, c.fits ? c.changed : !c.changed);
        // Compares the whole image and not just the field, so bytes changed on either side of it
        // are found as well.
        EXPECT_EQ(set.image, fromHex(c.after));
    }
}

// Follows the same steps as the byte-field test, but through the overloads that take a start bit
// and a width in bits.
TEST(ConfigSetBinaryFields, BitFieldsMatchPython)
{
    for (std::size_t i = 0; i < kBitFieldCaseCount; ++i) {
        const BitFieldCase& c = kBitFieldCases[i];
        SCOPED_TRACE(trace(i, ConfigMemLocation(c.page, c.byte, c.bit, c.bits)) + " of " +
                     std::to_string(c.pageCount) + "x" + std::to_string(c.pageSize));
        ConfigSetBinary set = makeSet(c.pageCount, c.pageSize, fromHex(c.image));

        unsigned int value = kUntouched;
        ASSERT_EQ(set.getParam(c.page, c.byte, c.bit, c.bits, value), c.fits);
        EXPECT_EQ(value, c.fits ? c.value : kUntouched);

        bool changed = !c.changed;
        ASSERT_EQ(set.putParam(c.page, c.byte, c.bit, c.bits, c.put, changed), c.fits);
        EXPECT_EQ(changed, c.fits ? c.changed : !c.changed);
        EXPECT_EQ(set.image, fromHex(c.after));
    }
}

TEST(ConfigSetBinaryFields, ArraysMatchPython)
{
    for (std::size_t i = 0; i < kArrayCaseCount; ++i) {
        const ArrayCase& c = kArrayCases[i];
        SCOPED_TRACE(trace(i, ConfigMemLocation(c.page, c.byte, c.size)) + " of " +
                     std::to_string(c.pageCount) + "x" + std::to_string(c.pageSize) + " writing " + c.data);
        ConfigSetBinary set = makeSet(c.pageCount, c.pageSize, fromHex(c.image));

        // A refused read must leave the vector as it was, not cleared, so it starts with one byte
        // that can be recognised.
        const std::vector<unsigned char> sentinel{0x5A};
        std::vector<unsigned char> got = sentinel;
        ASSERT_EQ(set.getParam(c.page, c.byte, c.size, got), c.fits);
        EXPECT_EQ(got, c.fits ? fromHex(c.got) : sentinel);

        bool changed = !c.changed;
        // Writing has its own expected result, since data longer than the field is refused even
        // where a read of the same field fits.
        ASSERT_EQ(set.putParam(c.page, c.byte, c.size, fromHex(c.data), changed), c.putOk);
        EXPECT_EQ(changed, c.putOk ? c.changed : !c.changed);
        EXPECT_EQ(set.image, fromHex(c.after));
    }
}

// ---------------------------------------------------------------------------
// The worked examples.

TEST(ConfigSetBinaryFields, RangesOfTwoPagesOfFourBytes)
{
    // A number must stay within its page, while an array only has to stay within the image. Bytes
    // 2 and 3 fit the page (2 + 2 = 4), but 2 + 3 = 5 does not. For the array, 2 + 6 = 8 just
    // fills the image and 2 + 7 = 9 passes it. The last check fails even though index 4 lies
    // inside the image, because the start byte must be below the page size.
    ConfigSetBinary set;
    set.setSizes(2, 4);
    ASSERT_EQ(set.image.size(), 8u);
    unsigned int value = 0;
    std::vector<unsigned char> bytes;
    EXPECT_TRUE(set.getParam(1, 2, 2, value));
    EXPECT_FALSE(set.getParam(1, 2, 3, value));  // leaves the page
    EXPECT_TRUE(set.getParam(0, 2, 6, bytes));   // crosses into page 1
    EXPECT_EQ(bytes.size(), 6u);
    EXPECT_FALSE(set.getParam(0, 2, 7, bytes));  // leaves the image
    EXPECT_FALSE(set.getParam(0, 0, 5, value));  // more than 4 bytes
    EXPECT_FALSE(set.getParam(0, 4, 1, value));  // start byte outside the page
}

TEST(ConfigSetBinaryFields, BitFieldsOverABCD)
{
    // Bits are counted from the lowest bit of the bytes the field needs, which are bit + bits
    // rounded up to whole bytes and taken as one big-endian number. Bits 0 to 3 need one byte,
    // 0xAB, and give 0xB. Bits 0 to 11 need two, 0xABCD, and give 0xBCD. So the same bit number
    // can mean another place once the field reaches into a second byte.
    const ConfigSetBinary set = makeSet(1, 2, {0xAB, 0xCD});
    struct Row {
        unsigned int bit, bits, value;
    };
    const Row rows[] = {{4, 4, 0xA}, {0, 4, 0xB}, {12, 4, 0xA}, {8, 4, 0xB}, {0, 12, 0xBCD}, {0, 16, 0xABCD}};
    for (const Row& r : rows) {
        unsigned int value = 0;
        EXPECT_TRUE(set.getParam(0, 0, r.bit, r.bits, value)) << r.bit << "/" << r.bits;
        EXPECT_EQ(value, r.value) << r.bit << "/" << r.bits;
    }
}

TEST(ConfigSetBinaryFields, WritesCutTheValueToTheField)
{
    ConfigSetBinary set = makeSet(1, 4, {0xA5, 0x00, 0x00, 0x34});
    bool changed = false;
    // 0x1F is cut to 0xF and moved up by 2, which gives 0x3C. 0xA5 without bits 2 to 5 is 0x81,
    // and 0x81 | 0x3C is 0xBD.
    ASSERT_TRUE(set.putParam(0, 0, 2, 4, 0x1F, changed));  // 4-bit field at bit 2
    EXPECT_TRUE(changed);
    EXPECT_EQ(set.image[0], 0xBD);  // 0b1010'0101 with bits 2..5 set to 1111

    // The value is cut to 0x34 before it is compared, so the write succeeds without counting as a
    // change. The return value tells whether the field fits; the flag tells whether the image now
    // differs.
    ASSERT_TRUE(set.putParam(0, 3, 1, 0x1234, changed));
    EXPECT_FALSE(changed);  // 0x34 is already there
    ASSERT_TRUE(set.putParam(0, 3, 1, 0x1299, changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(set.image, (std::vector<unsigned char>{0xBD, 0x00, 0x00, 0x99}));

    // The full width is the edge case of the bit form, because a 32-bit shift by 32 is undefined
    // in C++. Reading back through the byte form shows that both forms use the same byte order.
    ASSERT_TRUE(set.putParam(0, 0, 0, 32, 0x01020304, changed));
    unsigned int value = 0;
    ASSERT_TRUE(set.getParam(0, 0, 4, value));
    EXPECT_EQ(value, 0x01020304u);
}

TEST(ConfigSetBinaryFields, ShortArrayZeroesTheRestOfItsField)
{
    ConfigSetBinary set = makeSet(1, 6, {0xEE, 0x11, 0x22, 0x33, 0x44, 0x55});
    bool changed = false;
    // The field covers bytes 1 to 5. Two bytes are given, so the other three become 0, and 0xEE in
    // front of the field stays.
    ASSERT_TRUE(set.putParam(0, 1, 5, {0x01, 0x02}, changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(set.image, (std::vector<unsigned char>{0xEE, 0x01, 0x02, 0, 0, 0}));
    // The zeros that fill the field count in the comparison as well: writing the same short array
    // again changes nothing.
    ASSERT_TRUE(set.putParam(0, 1, 5, {0x01, 0x02}, changed));
    EXPECT_FALSE(changed);
    EXPECT_FALSE(set.putParam(0, 1, 2, {0x01, 0x02, 0x03}, changed));  // longer than its field
}

// Field ends computed in 32 bits would wrap back into the image: a string read
// would run gigabytes past its end, or a huge page would land on page 0.
TEST(ConfigSetBinaryFields, WrappingLocationsAreRefused)
{
    ConfigSetBinary set;
    set.setSizes(4, 16);
    // A mark at the place where a wrapped page number would land. Both refused writes below carry
    // a zero, so a wrap would wipe it out.
    set.image[0] = 0x77;
    std::vector<unsigned char> bytes;
    unsigned int value = kUntouched;
    bool changed = false;
    // In 32 bits, 1 + 0xFFFFFFFF is 0, which would look like an end inside the image.
    EXPECT_FALSE(set.getParam(0, 1, kU32, bytes));
    EXPECT_FALSE(set.getParam(0x10000000u, 0, 1, bytes));  // 2^28 x 16 is 2^32
    EXPECT_FALSE(set.getParam(0x10000000u, 0, 1, value));
    EXPECT_FALSE(set.getParam(0x10000000u, 0, 0, 8, value));
    EXPECT_FALSE(set.putParam(0x10000000u, 0, 1, 0u, changed));
    // The vector type is spelled out because a bare {0} would also suit the overload that takes a
    // number.
    EXPECT_FALSE(set.putParam(0x10000000u, 0, 1, std::vector<unsigned char>{0}, changed));
    EXPECT_FALSE(set.getParam(0, 2, kU32, value));       // 2 + size wraps to 1
    EXPECT_FALSE(set.getParam(0, 0, kU32, 1, value));    // bit + bits wraps to 0
    EXPECT_FALSE(set.getParam(0, 0, 1, kU32, value));
    // 31 + 2 = 33 bits would fit the 16-byte page, so this refusal comes from the 32-bit limit and
    // not from the page.
    EXPECT_FALSE(set.getParam(0, 0, 31, 2, value));      // start bit plus width above 32
    // 4 + 8 = 12 bits need two bytes, and byte 15 is the last one of its page.
    EXPECT_FALSE(set.getParam(0, 15, 4, 8, value));      // two bytes from the last of the page
    // One check serves all the reads above: they share the variable, so a write by any of them
    // would show here.
    EXPECT_EQ(value, kUntouched);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(set.image[0], 0x77);
}

TEST(ConfigSetBinaryFields, SetSizesClearsAndRawNumbersAreBigEndian)
{
    ConfigSetBinary set = makeSet(1, 4, {1, 2, 3, 4});
    // Even a set that was filled starts again from zeros; the old bytes are not carried over to
    // the new sizes.
    set.setSizes(2, 3);
    EXPECT_EQ(set.image, std::vector<unsigned char>(6, 0));
    // The first argument is an offset into the whole image, not into a page. With 3-byte pages,
    // bytes 1 to 3 reach into page 1, so setValue does not keep the page limit that putParam
    // applies to numbers.
    set.setValue(1, 3, 0xAABBCCDD);  // the low 24 bits
    EXPECT_EQ(set.image, (std::vector<unsigned char>{0, 0xBB, 0xCC, 0xDD, 0, 0}));
    EXPECT_EQ(set.getValue(1, 2), 0xBBCCu);
    EXPECT_EQ(set.getValue(2, 7), 0xCCu);  // another size reads one byte
    // Clearing sets the bytes to zero but keeps the page count and page size, so the set can be
    // filled again without setSizes.
    set.clear();
    EXPECT_EQ(set.image, std::vector<unsigned char>(6, 0));
    EXPECT_EQ(set.pageCount, 2u);
    EXPECT_EQ(set.pageSize, 3u);
}

// The page number is padded to three digits and grows when it needs more. The last argument is the
// number of bytes shown; with 0 the text ends at the colon, without a blank.
TEST(ConfigSetBinaryFields, PageToString)
{
    const unsigned char bytes[] = {0x01, 0xAB};
    EXPECT_EQ(ConfigSetBinary::pageToString(7, bytes, 2), "P007: 01 AB");
    EXPECT_EQ(ConfigSetBinary::pageToString(1234, bytes, 0), "P1234:");
    EXPECT_EQ(ConfigSetBinary::pageToString(kU32, bytes, 1), "P4294967295: 01");
}

// ---------------------------------------------------------------------------
// Memory-location texts.

TEST(ConfigMemLocationText, ReadsBothFormsAndRefusesTheRest)
{
    // A refused text leaves all five numbers at 0, so no half-read location remains. The two forms
    // are told apart by the letter after the byte number: S gives a size in bytes, b and s give a
    // start bit and a width. Leading zeros do not make a number octal. The values beyond the range
    // matter because cutting them to 32 bits would give believable results: 4294967297 would
    // become 1, and so would -4294967295.
    struct Row {
        const char* text;
        unsigned int page, byte, bit, size, bits;
    };
    const Row rows[] = {
        {"P3B10S4", 3, 10, 0, 4, 0},
        {"P3B10b2s3", 3, 10, 2, 0, 3},
        {"P 3B  10S\t4", 3, 10, 0, 4, 0},  // blanks before numbers
        // Text after the last number: read in part, the value would be placed elsewhere.
        {"P3B10S4 and more", 0, 0, 0, 0, 0},
        {"P3B10S4x", 0, 0, 0, 0, 0},
        {"P3B10b2s3;", 0, 0, 0, 0, 0},
        {"P+3B10S4", 3, 10, 0, 4, 0},
        {"P4294967295B4294967295S4294967295", kU32, kU32, 0, kU32, 0},
        {"P00000000004294967295B0b0s1", kU32, 0, 0, 0, 1},
        {"P0B0S0", 0, 0, 0, 0, 0},
        {"p3B10S4", 0, 0, 0, 0, 0},
        {"P3B10s4", 0, 0, 0, 0, 0},
        {"P3B10S", 0, 0, 0, 0, 0},
        {"P3B10b2", 0, 0, 0, 0, 0},
        {" P3B10S4", 0, 0, 0, 0, 0},
        {"P3 B10S4", 0, 0, 0, 0, 0},
        {"", 0, 0, 0, 0, 0},
        // Beyond 32 bits in any position and any notation, and negative numbers.
        {"P4294967296B0S1", 0, 0, 0, 0, 0},
        {"P0B4294967296S1", 0, 0, 0, 0, 0},
        {"P0B0S4294967296", 0, 0, 0, 0, 0},
        {"P0B0b4294967296s1", 0, 0, 0, 0, 0},
        {"P0B0b0s4294967297", 0, 0, 0, 0, 0},
        {"P99999999999999999999999B0S1", 0, 0, 0, 0, 0},
        {"P0x100000000B0S1", 0, 0, 0, 0, 0},
        {"Pb100000000000000000000000000000000B0S1", 0, 0, 0, 0, 0},
        {"P-1B0S1", 0, 0, 0, 0, 0},
        {"P0B0S-4294967295", 0, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        const ConfigMemLocation where{std::string(r.text)};
        EXPECT_EQ(where.page, r.page) << r.text;
        EXPECT_EQ(where.byte, r.byte) << r.text;
        EXPECT_EQ(where.bit, r.bit) << r.text;
        EXPECT_EQ(where.size, r.size) << r.text;
        EXPECT_EQ(where.bits, r.bits) << r.text;
    }
}

TEST(ConfigMemLocationText, WritesTheFormOfItsShape)
{
    EXPECT_EQ(ConfigMemLocation(3, 10, 4).toString(), "P3B10S4");
    EXPECT_EQ(ConfigMemLocation(3, 10, 2, 3).toString(), "P3B10b2s3");
    EXPECT_EQ(ConfigMemLocation().toString(), "");
    EXPECT_EQ(ConfigMemLocation("P3B").toString(), "");
    // The constructor with four numbers sets bit and bits. Once a size is set as well, the byte
    // form wins and the bit numbers are left out of the text.
    ConfigMemLocation both(1, 2, 3, 4);
    both.size = 5;
    EXPECT_EQ(both.toString(), "P1B2S5");
    const ConfigMemLocation edge(kU32, kU32, kU32, kU32);
    // The largest number in every position must survive writing and reading, just below the values
    // that reading refuses.
    EXPECT_EQ(ConfigMemLocation(edge.toString()).toString(), edge.toString());
    ConfigMemLocation cleared("P1B2S3");
    cleared.clear();
    EXPECT_FALSE(cleared.isValid());
}

// A bit field of width 1 is both a bool and an int. At 32 bits it is still an int, and at 33 it
// stays valid but has no type. A byte field is an array at either size here and also an int at 4
// bytes but not at 5, in line with the 4-byte limit for reading numbers.
TEST(ConfigMemLocationText, Shapes)
{
    struct Row {
        ConfigMemLocation where;
        bool valid, isBool, isInt, isArray;
    };
    const Row rows[] = {
        {ConfigMemLocation(), false, false, false, false},
        {ConfigMemLocation(0, 0, 0, 1), true, true, true, false},
        {ConfigMemLocation(0, 0, 0, 32), true, false, true, false},
        {ConfigMemLocation(0, 0, 0, 33), true, false, false, false},
        {ConfigMemLocation(0, 0, 4), true, false, true, true},
        {ConfigMemLocation(0, 0, 5), true, false, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.where.toString());
        EXPECT_EQ(r.where.isValid(), r.valid);
        EXPECT_EQ(r.where.isTypeBool(), r.isBool);
        EXPECT_EQ(r.where.isTypeInt(), r.isInt);
        EXPECT_EQ(r.where.isTypeArray(), r.isArray);
    }
}

// ---------------------------------------------------------------------------
// Page sets.

namespace {

// Adds one single-page set after another, so the order of the list and repeated pages make no
// difference to the result.
ConfigPageSet pagesOf(const std::vector<unsigned int>& list)
{
    ConfigPageSet set;
    for (unsigned int page : list) {
        set += ConfigPageSet(page);
    }
    return set;
}

// -1 marks the end, so page 0 is an ordinary page. The walk moves the set's own cursor and leaves
// it at the end.
std::vector<int> walk(ConfigPageSet& set)
{
    std::vector<int> seen;
    for (int page = set.firstPage(); page != -1; page = set.nextPage()) {
        seen.push_back(page);
    }
    return seen;
}

}  // namespace

TEST(ConfigPageSetTest, IteratesInAscendingOrder)
{
    ConfigPageSet empty;
    EXPECT_EQ(empty.nextPage(), -1);  // at the end after construction
    EXPECT_EQ(empty.firstPage(), -1);

    ConfigPageSet set = pagesOf({7, 3, 7, 12});
    // Adding pages does not place the cursor; firstPage has to be called before nextPage gives
    // anything.
    EXPECT_EQ(set.nextPage(), -1);
    EXPECT_EQ(walk(set), (std::vector<int>{3, 7, 12}));
    EXPECT_EQ(set.nextPage(), -1);  // stays at the end
    EXPECT_EQ(set.nextPage(), -1);

    // Page 100 is not in the set, and removing it has no effect.
    set -= pagesOf({7, 100});
    EXPECT_EQ(walk(set), (std::vector<int>{3, 12}));
    const auto& itself = set;
    // Here the pages to remove come from the very set that shrinks. Going through them while
    // erasing would use an iterator that is no longer valid, so this case needs its own care in
    // the operator.
    set -= itself;
    EXPECT_EQ(set.firstPage(), -1);
}

TEST(ConfigPageSetTest, NextPageAfterRemovalGoesOnWithTheNextHigherPage)
{
    ConfigPageSet set = pagesOf({1, 3, 5, 7});
    ASSERT_EQ(set.firstPage(), 1);  // the cursor now stands on 3
    // Removes the page the cursor stands on. The cursor has to move on to 5, as it would otherwise
    // point at an erased entry.
    set -= pagesOf({3});
    EXPECT_EQ(set.nextPage(), 5);
    set -= pagesOf({7});            // the cursor stood on 7, the last page
    EXPECT_EQ(set.nextPage(), -1);

    ConfigPageSet copy = pagesOf({2, 4});
    ASSERT_EQ(copy.firstPage(), 2);
    // The copy takes over the position as well: other gives 4 without a firstPage call of its own.
    // Removing 4 from the first set must not disturb it.
    ConfigPageSet other = copy;     // a copy iterates on its own
    copy -= pagesOf({4});
    EXPECT_EQ(copy.nextPage(), -1);
    EXPECT_EQ(other.nextPage(), 4);

    ConfigPageSet grown = pagesOf({2, 8});
    ASSERT_EQ(grown.firstPage(), 2);
    // 5 is higher than the page last given, but the cursor already stands on 8.
    grown += pagesOf({5});
    EXPECT_EQ(grown.nextPage(), 8);  // a page added behind the cursor is not visited
}

TEST(ConfigPageSetTest, ContainsPagesOf)
{
    const ConfigPageSet set = pagesOf({1, 5});
    // One shared page is enough: {1, 5} and {5, 9} have only 5 in common. An empty set on either
    // side shares nothing and gives false.
    EXPECT_TRUE(set.containsPagesOf(pagesOf({5, 9})));
    EXPECT_FALSE(set.containsPagesOf(pagesOf({2})));
    EXPECT_FALSE(set.containsPagesOf(ConfigPageSet()));
    EXPECT_FALSE(ConfigPageSet().containsPagesOf(set));
    EXPECT_TRUE(set.containsPage(1));
    EXPECT_FALSE(set.containsPage(2));
}

TEST(ConfigPageSetTest, PermissionFlags)
{
    struct Row {
        std::vector<unsigned int> pages;
        unsigned int pageCount;
        std::vector<unsigned char> flags;
    };
    // Each page has one bit, with page 0 in the highest bit of the first byte. For 10 pages there
    // are (10 + 7) / 8 = 2 bytes, and page 9 is 0x80 >> 1 = 0x40 in the second. Pages at or above
    // the count are left out and do not lengthen the result; the number of bytes depends on the
    // count alone.
    const Row rows[] = {
        {{0, 9}, 10, {0x80, 0x40}},
        {{0, 7, 8}, 8, {0x81}},  // page 8 is at the page count: no bit
        {{3}, 0, {}},
        {{}, 9, {0, 0}},
        {{1, kU32}, 16, {0x40, 0}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(pagesOf(r.pages).toPermissionFlags(r.pageCount), r.flags) << r.pageCount;
    }
}

TEST(ConfigPageSetTest, PermissionFlagsForTheLargestPageCount)
{
    // (pageCount + 7) / 8 taken in 32 bits would give no byte at all.
    const std::vector<unsigned char> flags = pagesOf({0, kU32 - 1, kU32}).toPermissionFlags(kU32);
    // (2^32 - 1 + 7) / 8 is 2^29, so the vector takes 512 MiB. The size has to be right before
    // going on, because front and back of an empty vector are undefined.
    ASSERT_EQ(flags.size(), 0x20000000u);
    EXPECT_EQ(flags.front(), 0x80);
    // 2^32 - 2 leaves 6 when divided by 8, and 0x80 >> 6 is 0x02. The lowest bit would be the page
    // at the count and stays 0.
    EXPECT_EQ(flags.back(), 0x02);  // page 2^32 - 2; page 2^32 - 1 is at the count
}
