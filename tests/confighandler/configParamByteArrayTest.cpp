// The byte-array parameter: its size and default from the meta text, its
// hexadecimal text and its byte field in a binary set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConfigMeta.h"
#include "ConfigParam.h"
#include "ConfigSetBinary.h"
#include "hexTextCases.h"

using KELM::ConfigHandler::ConfigParam;
using KELM::ConfigHandler::ConfigParamByteArray;
using KELM::ConfigHandler::ConfigSetBinary;

namespace {

using Bytes = std::vector<unsigned char>;

// Upper-case hex of the test tables into bytes; independent of the code
// under test.
Bytes decode(const std::string& hex) {
    // Takes only 0-9 and A-F: digits sort below 'A', so one comparison tells them apart. "C0"
    // gives 12 * 16 + 0 = 192. An odd last character is ignored, and writing the bound as i + 1
    // keeps it right for an empty text.
    Bytes bytes;
    const auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(nibble(hex[i]) * 16 + nibble(hex[i + 1])));
    return bytes;
}

// Returns the parameter even when the meta had errors; callers that care look at metaError.
ConfigParamByteArray arrayFromMeta(const std::string& text) {
    ConfigParamByteArray p(std::string("Dev.Key"));
    p.fromMeta(text);
    return p;
}

}  // namespace

TEST(ConfigParamByteArray, MetaSections) {
    // metaError names the faulty items joined by ':' in a fixed order, whatever their order in the
    // text. A bad size falls back to one byte. Without a size item the length of the location
    // counts, up to 65536. A default keeps the good pairs ahead of a bad one, so "12G4" leaves 12,
    // but one too long or of odd length leaves nothing.
    const struct {
        const char* what;
        std::string meta;
        std::string metaError;
        size_t size;
        std::string value;  // leading bytes; the rest is zero
    } cases[] = {
        {"size of the location", "type=ByteArray\nmemloc=P2B3S6", "", 6, ""},
        {"empty size item", "memloc=P0B0S2\nsize=", "", 2, ""},
        {"size item before the location", "memloc=P0B0S2\nsize=3\ndefault=010203", "", 3, "010203"},
        {"default in either case", "memloc=P0B0S4\nsize=4\ndefault=0a0B", "", 4, "0A0B"},
        {"default of 9 characters", "memloc=P0B0S4\ndefault=0a0b0c0d0", "default", 4, ""},
        {"default of 10 characters", "memloc=P0B0S4\ndefault=0a0b0c0d0e", "default", 4, ""},
        {"default with a bad pair", "memloc=P0B0S4\ndefault=12G4", "default", 4, "12"},
        {"default with a quoted blank", "memloc=P0B0S4\ndefault=\"0A0 BC\"", "default", 4, "0A"},
        {"default with a prefix", "memloc=P0B0S4\ndefault=0x0A", "default", 4, ""},
        {"size 0", "memloc=P0B0S4\nsize=0", "size", 1, ""},
        {"unreadable size", "memloc=P0B0S4\nsize=abc\ndefault=AB", "size", 1, "AB"},
        {"size with text behind it", "memloc=P0B0S4\nsize=3abc", "size", 1, ""},
        {"hexadecimal size", "memloc=P0B0S4\nsize=0x10000", "", 65536, ""},
        {"binary size", "memloc=P0B0S4\nsize=b11", "", 3, ""},
        {"size above 65536", "memloc=P0B0S4\nsize=65537\ndefault=AB", "size", 1, "AB"},
        {"size of -1", "memloc=P0B0S4\nsize=-1", "size", 1, ""},
        {"size beyond 32 bits", "memloc=P0B0S4\nsize=4294967296", "size", 1, ""},
        {"location of 65536", "memloc=P0B0S65536", "", 65536, ""},
        {"location above 65536", "memloc=P0B0S65537", "size", 1, ""},
        {"bit-field location", "memloc=P0B0b0s8\nsize=2\ndefault=ABCD", "memloc", 2, "ABCD"},
        {"no location", "default=00", "memloc:size", 1, ""},
        {"every error, in order", "type=Selector\nmemloc=P0B0b1s1\ndefault=GG", "type:memloc:size:default", 1, ""},
    };
    // Each section is read into a new object and into one that has read all
    // sections before: a reading must replace everything.
    ConfigParamByteArray reused(std::string("Dev.Key"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ConfigParamByteArray fresh(std::string("Dev.Key"));
        for (ConfigParamByteArray* q : {&fresh, &reused}) {
            ConfigParamByteArray& p = *q;
            // Marked as changed beforehand, so the last check proves that reading the meta clears
            // the mark.
            p.setParamFlag(true, ConfigParam::FlagChanged);
            p.fromMeta(c.meta);
            EXPECT_EQ(c.metaError, p.metaError);
            // Must stop on a wrong size: the length of the zero padding below is an unsigned
            // difference and would wrap to a huge number if the array were too short.
            ASSERT_EQ(c.size, p.value.size());
            EXPECT_EQ(p.value, p.defaultValue);
            // Pads the expected text to two digits a byte: "12" in an array of 4 bytes becomes
            // "12000000".
            EXPECT_EQ(c.value + std::string(2 * c.size - c.value.size(), '0'),
                      ConfigParamByteArray::byteArrayToString(p.value));
            EXPECT_FALSE(p.isValueChanged());
        }
    }
}

TEST(ConfigParamByteArray, NewArrayAndSetSize) {
    // Made from a number and without any meta, the array holds one zero byte but refuses to give
    // or take a value until it has been set up.
    ConfigParamByteArray p(9ull);
    EXPECT_EQ(ConfigParam::TypeByteArray, p.type);
    EXPECT_EQ(Bytes{0}, p.value);
    EXPECT_EQ(Bytes{0}, p.defaultValue);
    std::string text = "untouched";
    EXPECT_FALSE(p.valueToString(text));
    EXPECT_EQ("untouched", text);
    EXPECT_FALSE(p.isValidValue(Bytes{}));
    EXPECT_FALSE(p.setValue(Bytes{1}));
    EXPECT_FALSE(p.valueFromString("01", false));
    ConfigSetBinary set;
    set.setSizes(1, 4);
    // The location lies inside the set of one page of 4 bytes, so the refusal comes from the array
    // and not from its place.
    p.memLocation = KELM::ConfigHandler::ConfigMemLocation(0, 0, 1);
    EXPECT_FALSE(p.valueFromMem(set, false));

    p.fromMeta("memloc=P0B0S2\ndefault=ABCD");
    ASSERT_TRUE(p.setValue(Bytes{1, 2}));
    // Setting a size clears both value and default, even when growing: neither 01 02 nor AB CD
    // survives the step from 2 to 3 bytes.
    p.setSize(3);
    EXPECT_EQ(Bytes(3, 0), p.value);
    EXPECT_EQ(Bytes(3, 0), p.defaultValue);
    // A size above the limit is ignored and the array keeps its 3 bytes.
    p.setSize(ConfigParamByteArray::MaxSize + 1);
    EXPECT_EQ(3u, p.value.size());
    EXPECT_EQ(3u, p.defaultValue.size());
}

TEST(ConfigParamByteArray, SetValueAndChangeMarker) {
    auto p = arrayFromMeta("memloc=P0B0S4\ndefault=0A0B");
    EXPECT_TRUE(p.setValue(Bytes{0x0A, 0x0B, 0, 0}));
    EXPECT_TRUE(p.setValue(Bytes{0x0A, 0x0B}));  // the tail is zero already
    EXPECT_FALSE(p.isValueChanged());
    // Five bytes do not fit into four. A value too long is refused whole, not cut, while a shorter
    // one is filled with zeros.
    EXPECT_FALSE(p.setValue(Bytes(5, 0x0A)));
    EXPECT_EQ((Bytes{0x0A, 0x0B, 0, 0}), p.value);
    EXPECT_FALSE(p.isValueChanged());

    EXPECT_TRUE(p.setValue(Bytes{1, 2, 3, 4}));
    EXPECT_TRUE(p.isValueChanged());
    p.resetChangeMarker();
    // The two bytes given equal the present ones, but filling up turns 3 and 4 into zeros, and
    // that counts as a change.
    EXPECT_TRUE(p.setValue(Bytes{1, 2}));
    EXPECT_EQ((Bytes{1, 2, 0, 0}), p.value);
    EXPECT_TRUE(p.isValueChanged());

    // reset restores the default and keeps the mark.
    p.reset();
    EXPECT_EQ((Bytes{0x0A, 0x0B, 0, 0}), p.value);
    EXPECT_TRUE(p.isValueChanged());
    // An empty value is accepted once the array has its size, and clears all bytes; the default is
    // not touched.
    EXPECT_TRUE(p.setValue(Bytes{}));
    EXPECT_EQ(Bytes(4, 0), p.value);
    EXPECT_EQ((Bytes{0x0A, 0x0B, 0, 0}), p.defaultValue);
}

TEST(ConfigParamByteArray, ValueText) {
    auto p = arrayFromMeta("memloc=P0B0S4\ndefault=01020304");
    std::string text;
    ASSERT_TRUE(p.valueToString(text));
    EXPECT_EQ("01020304", text);

    // A check stores nothing.
    EXPECT_TRUE(p.valueFromString("ffff", true));
    EXPECT_EQ((Bytes{1, 2, 3, 4}), p.value);
    EXPECT_FALSE(p.isValueChanged());

    // A failed text leaves the value whole, also after some good pairs.
    for (const char* bad : {"0A0B0C0D0E", "0A0B0", "12G4", "0x0A", "0A 0B", "-1"}) {
        SCOPED_TRACE(bad);
        // Checking and storing must give the same verdict. The texts are one byte too long, of odd
        // length, or hold a character that is no hex digit, in "12G4" only after a good pair.
        EXPECT_FALSE(p.valueFromString(bad, true));
        EXPECT_FALSE(p.valueFromString(bad, false));
        EXPECT_EQ((Bytes{1, 2, 3, 4}), p.value);
    }
    EXPECT_FALSE(p.isValueChanged());

    EXPECT_TRUE(p.valueFromString("0a0B", false));
    EXPECT_EQ((Bytes{0x0A, 0x0B, 0, 0}), p.value);
    EXPECT_TRUE(p.isValueChanged());
    ASSERT_TRUE(p.valueToString(text));
    EXPECT_EQ("0A0B0000", text);
    // An empty text is valid and means all zeros.
    EXPECT_TRUE(p.valueFromString("", false));
    EXPECT_EQ(Bytes(4, 0), p.value);
}

// Texts and expectations from genHexTextCases.py (bytes.fromhex and
// bytes.hex().upper()).
TEST(ConfigParamByteArray, HexTextsAgainstPython) {
    for (size_t i = 0; i < kHexTextCaseCount; ++i) {
        const HexTextCase& c = kHexTextCases[i];
        SCOPED_TRACE(testing::Message() << "case " << i << " text \"" << c.text << "\" into " << c.before);
        const Bytes before = decode(c.before);
        Bytes bytes = before;
        // The buffer's length limits how many bytes the text may give. Its content is compared
        // after a failure too, because the plain conversion, unlike the parameter, is not bound to
        // leave it whole.
        EXPECT_EQ(c.ok, ConfigParamByteArray::stringToByteArray(c.text, bytes));
        EXPECT_EQ(c.after, ConfigParamByteArray::byteArrayToString(bytes));
        EXPECT_EQ(decode(c.after), bytes);
        // The size of this buffer becomes the size of the parameter below, so cases with an empty
        // one test the conversion alone.
        if (before.empty()) continue;

        // The parameter takes the whole text or nothing.
        auto p = arrayFromMeta("memloc=P0B0S1");
        // Has to come before setValue, as setting the size zeroes the value.
        p.setSize(static_cast<unsigned int>(before.size()));
        ASSERT_TRUE(p.setValue(before));
        EXPECT_EQ(c.ok, p.valueFromString(c.text, false));
        std::string text;
        ASSERT_TRUE(p.valueToString(text));
        // On failure the text must show the bytes from before the call, not those the conversion
        // left in its buffer.
        EXPECT_EQ(c.ok ? c.after : c.before, text);
    }
}

TEST(ConfigParamByteArray, MetaWrittenAndReadBack) {
    auto p = arrayFromMeta("memloc=P0B0S4\nsize=4\ndefault=0a0B\ndescription=\"Key A\"");
    ASSERT_EQ("", p.metaError);
    const std::string meta = p.toMeta();
    // The default is written at full length, so 0A0B in 4 bytes becomes 0A0B0000, and items the
    // meta did not give appear with their defaults.
    EXPECT_EQ(
        "\tDefault=0A0B0000\n\tDescription=\"Key A\"\n\tHidden=false\n\tMemLoc=P0B0S4\n\tReset=None\n\tSize=4\n"
        "\tType=ByteArray\n",
        meta);
    auto q = arrayFromMeta(meta);
    EXPECT_EQ("", q.metaError);
    EXPECT_EQ(p.defaultValue, q.defaultValue);
    EXPECT_EQ(p.value, q.value);
    EXPECT_EQ(meta, q.toMeta());

    // The size written wins over a location of another length.
    auto r = arrayFromMeta("memloc=P0B0S2\nsize=5\ndefault=FF");
    // Were the size taken from the 2-byte location, the default written with 5 bytes would no
    // longer fit.
    auto s = arrayFromMeta(r.toMeta());
    EXPECT_EQ(5u, s.value.size());
    EXPECT_EQ(r.toMeta(), s.toMeta());
}

TEST(ConfigParamByteArray, TransfersThroughTheSet) {
    ConfigSetBinary set;
    set.setSizes(2, 8);
    // Each of the 16 bytes gets its own value, 0x10 to 0x1F, so a byte read or written at a wrong
    // offset shows.
    for (size_t i = 0; i < set.image.size(); ++i) set.image[i] = static_cast<unsigned char>(0x10 + i);
    bool changed = false;

    // Text -> value -> memory (running on into page 1) -> value -> text.
    auto p = arrayFromMeta("memloc=P0B5S4");
    ASSERT_TRUE(p.valueFromString("C0FFEE", false));
    ASSERT_TRUE(p.valueToMem(set, changed));
    EXPECT_TRUE(changed);
    // The field covers offsets 5 to 8, and 8 is the first byte of page 1. The slice takes one byte
    // more on either side to show that 0x14 and 0x19 stayed.
    EXPECT_EQ((Bytes{0x14, 0xC0, 0xFF, 0xEE, 0x00, 0x19}), Bytes(set.image.begin() + 4, set.image.begin() + 10));
    // Writing the same bytes again succeeds but reports no change.
    ASSERT_TRUE(p.valueToMem(set, changed));
    EXPECT_FALSE(changed);
    auto q = arrayFromMeta("memloc=P0B5S4");
    // With true the read is only checked: it succeeds, yet value and change mark stay.
    EXPECT_TRUE(q.valueFromMem(set, true));
    EXPECT_FALSE(q.isValueChanged());
    ASSERT_TRUE(q.valueFromMem(set, false));
    EXPECT_TRUE(q.isValueChanged());
    std::string text;
    ASSERT_TRUE(q.valueToString(text));
    EXPECT_EQ("C0FFEE00", text);

    // A 6-byte array on a 4-byte location: cannot be written, reads 4 bytes.
    auto wide = arrayFromMeta("memloc=P1B1S4\nsize=6\ndefault=AAAAAAAAAAAA");
    ConfigSetBinary before = set;
    EXPECT_FALSE(wide.valueToMem(set, changed));
    EXPECT_EQ(before.image, set.image);
    ASSERT_TRUE(wide.valueFromMem(set, false));
    // P1B1 is offset 8 + 1 = 9, so the bytes begin at 0x19. The two bytes the location does not
    // cover become zero and do not keep the default AA.
    EXPECT_EQ((Bytes{0x19, 0x1A, 0x1B, 0x1C, 0, 0}), wide.value);

    // A 2-byte array on a 4-byte location: writes zeros after it, cannot read.
    auto narrow = arrayFromMeta("memloc=P1B4S4\nsize=2\ndefault=ABCD");
    EXPECT_FALSE(narrow.valueFromMem(set, true));
    EXPECT_FALSE(narrow.valueFromMem(set, false));
    EXPECT_EQ((Bytes{0xAB, 0xCD}), narrow.value);
    ASSERT_TRUE(narrow.valueToMem(set, changed));
    // P1B4 is offset 12, and its 4 bytes reach exactly to the end of the set.
    EXPECT_EQ((Bytes{0xAB, 0xCD, 0, 0}), Bytes(set.image.begin() + 12, set.image.end()));

    // No byte field, or one outside the set.
    for (const char* memloc : {"P0B0b0s8", "", "P2B0S1", "P0B8S1", "P1B6S3"}) {
        // P0B8 is refused although offset 8 exists: a field may run on into the next page but must
        // start within its own. P1B6S3 starts at offset 14 and ends one byte past the 16.
        SCOPED_TRACE(memloc);
        auto a = arrayFromMeta(std::string("memloc=") + memloc + "\nsize=1");
        before = set;
        EXPECT_FALSE(a.valueFromMem(set, true));
        EXPECT_FALSE(a.valueFromMem(set, false));
        EXPECT_FALSE(a.valueToMem(set, changed));
        EXPECT_EQ(before.image, set.image);
    }
}
