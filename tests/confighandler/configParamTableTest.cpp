// The selector and flags parameters: numbers restricted by a table read from
// the meta text, their change marks, texts and memory fields.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ConfigMeta.h"
#include "ConfigParam.h"
#include "ConfigSetBinary.h"

using KELM::ConfigHandler::ConfigMetaSection;
using KELM::ConfigHandler::ConfigParam;
using KELM::ConfigHandler::ConfigParamFlags;
using KELM::ConfigHandler::ConfigParamSelector;
using KELM::ConfigHandler::ConfigSetBinary;

namespace {

using Table = std::map<unsigned int, std::string>;

// Leaves metaError unchecked, so a test that relies on an error-free section has to assert that
// itself. The parameter is returned by value, so P must be copyable or movable.
template <typename P>
P fromMetaText(const std::string& text) {
    P p(std::string("Dev.Param"));
    p.fromMeta(text);
    return p;
}

// An image of two pages of eight bytes with a recognisable pattern.
ConfigSetBinary patternImage() {
    // The sizes have to be set before the loop, which runs over the image they create. Sixteen
    // bytes give 0xA0 to 0xAF, all different, so a write to a wrong position shows up in a
    // comparison.
    ConfigSetBinary set;
    set.setSizes(2, 8);
    for (size_t i = 0; i < set.image.size(); ++i) set.image[i] = static_cast<unsigned char>(0xA0 + i);
    return set;
}

// The first count bytes of the image as upper-case hex.
std::string firstBytes(const ConfigSetBinary& set, size_t count) {
    // An image shorter than count gives a shorter text, so the comparison fails instead of reading
    // past the end.
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < count && i < set.image.size(); ++i) {
        text += digits[set.image[i] >> 4];
        text += digits[set.image[i] & 0xF];
    }
    return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// Selector

TEST(ConfigParamSelector, MetaSections) {
    // The value column is expected in both value and defaultValue, even when the default is
    // reported as an error: default=7 outside the table is still stored as 7, yet setValue(7) is
    // refused. The metaError column holds the failed keys joined by colons, in the order type,
    // memloc, default. An empty refused list means that the row tries no refusals.
    const struct {
        const char* what;
        std::string meta;
        std::string metaError;
        unsigned int value;
        char format;
        Table table;
        std::vector<unsigned int> refused;
    } cases[] = {
        {"plain", "type=Selector\nmemloc=P0B1S1\nvalue_1=One\nvalue_2=\"Two words\"\ndefault=1", "", 1, 'd',
         {{1, "One"}, {2, "Two words"}}, {0, 3}},
        {"default outside the table", "memloc=P0B0S1\nvalue_1=A\ndefault=7", "default", 7, 'd', {{1, "A"}}, {7, 0}},
        {"no table", "memloc=P0B0S1\ndefault=0", "default", 0, 'd', {}, {0, 1}},
        {"no default", "memloc=P0B0S2\nvalue_5=Five", "default", 0, 'd', {{5, "Five"}}, {0}},
        // value_0x1 comes before value_1 in key order, so its name stays.
        {"one number in two forms", "memloc=P0B0S1\nvalue_1=First\nvalue_0x1=Second\ndefault=1", "", 1, 'd',
         {{1, "Second"}}, {0}},
        {"three notations of twelve", "memloc=P0B0b2s4\nValue_b1100=Bin\nvalue_12=Dec\nVALUE_0xC=Hex\ndefault=0xc\n"
         "exportformat=x", "", 12, 'x', {{12, "Hex"}}, {13}},
        {"keys that declare nothing", "memloc=P0B0S1\nvalue_=A\nvalue_x=B\nvalues_1=C\nvalue_4294967296=D\n"
         "default=0", "default", 0, 'd', {}, {0, 1}},
        {"binary format", "memloc=P0B0S4\nvalue_4294967295=All\ndefault=0xFFFFFFFF\nexportformat=b", "", 4294967295u,
         'b', {{4294967295u, "All"}}, {0}},
        {"a minus sign is no number", "memloc=P0B0S4\nvalue_4294967295=All\ndefault=-1", "default", 0, 'd',
         {{4294967295u, "All"}}, {}},
        {"default with text behind it", "memloc=P0B0S1\nvalue_12=Twelve\ndefault=12abc\nexportformat=X", "default",
         0, 'd', {{12, "Twelve"}}, {}},
        {"format word", "memloc=P0B0S1\nvalue_0=Zero\ndefault=0\nexportformat=dec", "", 0, 'd', {{0, "Zero"}}, {}},
        {"five-byte field", "memloc=P0B0S5\nvalue_1=A\ndefault=1", "memloc", 1, 'd', {{1, "A"}}, {}},
        {"no location", "value_1=A\ndefault=1", "memloc", 1, 'd', {{1, "A"}}, {}},
        {"every error, in order", "type=Flags\nmemloc=P0B0S5\nvalue_1=A\ndefault=b2", "type:memloc:default", 0, 'd',
         {{1, "A"}}, {}},
    };
    // Each section is read into a new object and into one that has read all
    // sections before: a reading must replace everything.
    ConfigParamSelector reused(std::string("Dev.Mode"));
    // The order of the rows matters for the reused object, because each row starts from what the
    // row before it left behind. A table entry or export format that survived a reading would fail
    // in the next row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ConfigParamSelector fresh(std::string("Dev.Mode"));
        for (ConfigParamSelector* q : {&fresh, &reused}) {
            ConfigParamSelector& p = *q;
            // Sets the mark by hand so that the check after the reading proves that fromMeta
            // clears it, and not merely that it was never set.
            p.setParamFlag(true, ConfigParam::FlagChanged);
            p.fromMeta(c.meta);
            EXPECT_EQ(c.metaError, p.metaError);
            EXPECT_EQ(c.value, p.value);
            EXPECT_EQ(c.value, p.defaultValue);
            EXPECT_EQ(c.format, p.exportFormat);
            EXPECT_EQ(c.table, p.valueMap);
            EXPECT_FALSE(p.isValueChanged());
            // The numbers of the table stay valid even when the section has errors. The five-byte
            // field reports memloc, yet 1 is still accepted, so metaError does not block the
            // parameter.
            for (const auto& entry : c.table) EXPECT_TRUE(p.isValidValue(entry.first)) << entry.first;
            // A refused number must leave both the value and the change mark alone. The row with
            // default 7 shows that being the current value does not make a number acceptable.
            for (const unsigned int v : c.refused) {
                EXPECT_FALSE(p.setValue(v)) << v;
                EXPECT_EQ(c.value, p.value);
            }
            EXPECT_FALSE(p.isValueChanged());
        }
    }
}

// Filling the table in code is not enough: until fromMeta has run, the parameter refuses values
// from every source and gives out no text.
TEST(ConfigParamSelector, RefusesEverythingUntilDefined) {
    ConfigParamSelector p(42ull);
    EXPECT_EQ(ConfigParam::TypeSelector, p.type);
    EXPECT_EQ(42ull, p.id);
    p.addValue(3, "Three");
    // The first name given to a number wins; adding 3 again neither replaces "Three" nor adds an
    // entry.
    p.addValue(3, "Other");
    EXPECT_EQ((Table{{3, "Three"}}), p.valueMap);
    EXPECT_FALSE(p.isValidValue(3));
    EXPECT_FALSE(p.setValue(3));
    EXPECT_FALSE(p.valueFromString("3", false));
    EXPECT_FALSE(p.valueFromString("3", true));
    ConfigSetBinary set = patternImage();
    EXPECT_FALSE(p.valueFromMem(set, false));
    // Preset so that the check below shows that a failed valueToString leaves the caller's string
    // as it was.
    std::string text = "untouched";
    EXPECT_FALSE(p.valueToString(text));
    EXPECT_EQ("untouched", text);
    EXPECT_EQ(0u, p.value);
    EXPECT_FALSE(p.isValueChanged());
}

// Follows one parameter through a refused, an equal and a different value, and then through the
// three ways back: reset, resetChangeMarker and a new reading. Each treats the mark differently.
TEST(ConfigParamSelector, ChangeMarker) {
    auto p = fromMetaText<ConfigParamSelector>("memloc=P0B0S1\nvalue_1=A\nvalue_2=B\ndefault=1");
    EXPECT_FALSE(p.setValue(3));
    EXPECT_EQ(1u, p.value);
    // Setting the number that is already there succeeds but is no change, so the mark stays clear.
    EXPECT_TRUE(p.setValue(1));
    EXPECT_FALSE(p.isValueChanged());
    EXPECT_TRUE(p.setValue(2));
    EXPECT_TRUE(p.isValueChanged());
    // reset restores the default and keeps the mark.
    p.reset();
    EXPECT_EQ(1u, p.value);
    EXPECT_TRUE(p.isValueChanged());
    p.resetChangeMarker();
    EXPECT_FALSE(p.isValueChanged());

    // A second reading replaces the table and clears the mark.
    ASSERT_TRUE(p.setValue(2));
    // The value is 2 and marked at this point, so the new reading has to replace both. Afterwards
    // 2 is refused, because it belonged to the old table only.
    p.fromMeta("memloc=P0B0S1\nvalue_7=Seven\ndefault=7\nexportformat=b");
    EXPECT_EQ("", p.metaError);
    EXPECT_EQ((Table{{7, "Seven"}}), p.valueMap);
    EXPECT_EQ(7u, p.value);
    EXPECT_EQ('b', p.exportFormat);
    EXPECT_FALSE(p.isValueChanged());
    EXPECT_FALSE(p.setValue(2));
}

// The number 26 is 16+8+2, hence b11010 and 0x1A. The three forms are crossed with the three
// export formats, which makes nine readings.
TEST(ConfigParamSelector, TextInEveryNotation) {
    auto p = fromMetaText<ConfigParamSelector>("memloc=P0B0S1\nvalue_26=A\nvalue_5=B\ndefault=5");
    const struct {
        char format;
        const char* text;
    } forms[] = {{'d', "26"}, {'x', "0x1A"}, {'b', "b11010"}};
    for (const auto& f : forms) {
        SCOPED_TRACE(f.text);
        // Every notation is read whatever the export format.
        for (const auto& g : forms) {
            p.exportFormat = g.format;
            // Assigned directly to start each round from a known number. The call with true then
            // only checks the text and must leave 5 in place, while the call with false stores 26.
            p.value = 5;
            EXPECT_TRUE(p.valueFromString(f.text, true));
            EXPECT_EQ(5u, p.value);
            EXPECT_TRUE(p.valueFromString(f.text, false));
            EXPECT_EQ(26u, p.value);
        }
        // The value is still 26 from the last inner round, so only the export format decides which
        // text comes out.
        p.exportFormat = f.format;
        std::string text;
        EXPECT_TRUE(p.valueToString(text));
        EXPECT_EQ(f.text, text);
    }
    // The first four texts are no numbers; a prefix without digits counts as none. The texts "6"
    // and "0x1B" (27) are readable but not in the table. All six must leave the 26 of the loop
    // above untouched.
    for (const char* bad : {"", "abc", "0x", "b", "6", "0x1B"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(p.valueFromString(bad, true));
        EXPECT_FALSE(p.valueFromString(bad, false));
        EXPECT_EQ(26u, p.value);
    }
}

TEST(ConfigParamSelector, MetaWrittenAndReadBack) {
    auto p = fromMetaText<ConfigParamSelector>(
        "type=Selector\nmemloc=P1B2S2\nvalue_10=\"Ten and more\"\nvalue_3=Three\ndefault=10\nexportformat=x\n"
        "description=\"The mode\"");
    ASSERT_EQ("", p.metaError);
    // Hidden and Reset are written with their defaults although the section did not name them. The
    // export format x governs the default as well as the keys of the table, so 10 appears as 0xA
    // in both places, and names come out quoted.
    EXPECT_EQ(
        "\tDefault=0xA\n\tDescription=\"The mode\"\n\tExportFormat=x\n\tHidden=false\n\tMemLoc=P1B2S2\n"
        "\tReset=None\n\tType=Selector\n\tValue_0x3=\"Three\"\n\tValue_0xA=\"Ten and more\"\n",
        p.toMeta());
    for (const char format : {'b', 'd', 'x'}) {
        SCOPED_TRACE(format);
        // Changes only how p is written; its table and default stay. Reading the text back must
        // therefore give the same numbers in all three notations.
        p.exportFormat = format;
        auto q = fromMetaText<ConfigParamSelector>(p.toMeta());
        EXPECT_EQ("", q.metaError);
        EXPECT_EQ(p.valueMap, q.valueMap);
        EXPECT_EQ(10u, q.defaultValue);
        EXPECT_EQ(format, q.exportFormat);
        EXPECT_EQ(p.toMeta(), q.toMeta());
    }
}

// ---------------------------------------------------------------------------
// Flags

TEST(ConfigParamFlags, MetaSections) {
    // For flags the keys of the table are bit numbers, while default, accepted and refused hold
    // whole values. Bits 0 and 3 give the mask 1+8 = 9, so 8 is accepted, and 0xB is refused
    // because it also contains bit 1. Unlike a selector, a parameter without a table accepts
    // default=0, since 0 has no undeclared bit; a missing default is still an error.
    const struct {
        const char* what;
        std::string meta;
        std::string metaError;
        unsigned int value;
        unsigned int mask;
        Table table;
        std::vector<unsigned int> accepted;
        std::vector<unsigned int> refused;
    } cases[] = {
        {"flags 0 and 3", "type=Flags\nmemloc=P0B0S1\nvalue_0=Zero\nvalue_3=\"Bit three\"\ndefault=9", "", 9, 0x9,
         {{0, "Zero"}, {3, "Bit three"}}, {0, 1, 8, 9}, {2, 0x10, 0xB}},
        {"bit 31", "memloc=P0B0S4\nvalue_31=Top\ndefault=0x80000000", "", 0x80000000u, 0x80000000u,
         {{31, "Top"}}, {0, 0x80000000u}, {1, 0x40000000}},
        {"numbers of 32 and more", "memloc=P0B0b0s8\nvalue_32=X\nvalue_1=B\nvalue_40=Y\nvalue_0x20=Z\ndefault=2",
         "value_0x20:value_32:value_40", 2, 0x2, {{1, "B"}}, {0, 2}, {1, 3}},
        {"undeclared default bit", "memloc=P0B0S1\nvalue_1=B\ndefault=3", "default", 3, 0x2, {{1, "B"}}, {2},
         {3, 1}},
        {"no table", "memloc=P0B0S1\ndefault=0", "", 0, 0, {}, {0}, {1, 0x80000000u}},
        {"unreadable default", "memloc=P0B0S1\nvalue_0=A\ndefault=zero", "default", 0, 0x1, {{0, "A"}}, {0, 1}, {2}},
        {"every error, in order", "type=Selector\nmemloc=P0B0S5\nvalue_33=X\nvalue_2=C",
         "type:memloc:value_33:default", 0, 0x4, {{2, "C"}}, {4}, {1}},
    };
    ConfigParamFlags reused(std::string("Dev.Options"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ConfigParamFlags fresh(std::string("Dev.Options"));
        for (ConfigParamFlags* q : {&fresh, &reused}) {
            ConfigParamFlags& p = *q;
            p.fromMeta(c.meta);
            EXPECT_EQ(c.metaError, p.metaError);
            EXPECT_EQ(c.value, p.value);
            EXPECT_EQ(c.value, p.defaultValue);
            EXPECT_EQ(c.mask, p.flagMask);
            EXPECT_EQ(c.table, p.flagMap);
            // Holds for the reused object only because this test never sets a value successfully.
            // Readings do not clear the bit marks, so a successful setValue that changes a bit in
            // this loop would leave marks for the next row. That is why accepted numbers go
            // through isValidValue.
            EXPECT_EQ(0u, p.changedFlags);
            // Runs two past the last bit to cover 32 and 33. The test for bit < 32 has to come
            // first, because shifting a 32-bit number by 32 or more is undefined. With mask 9 and
            // bit 3, 9 >> 3 is 1, so the flag is expected to be valid.
            for (unsigned int bit = 0; bit < 34; ++bit)
                EXPECT_EQ(bit < 32 && (c.mask >> bit & 1) != 0, p.isValidFlag(bit)) << bit;
            for (const unsigned int v : c.accepted) EXPECT_TRUE(p.isValidValue(v)) << v;
            for (const unsigned int v : c.refused) {
                EXPECT_FALSE(p.setValue(v)) << v;
                EXPECT_EQ(c.value, p.value);
            }
            EXPECT_FALSE(p.isValueChanged());
        }
    }
}

// A flags parameter keeps two kinds of marks: one bit per flag in changedFlags and the common
// FlagChanged behind isValueChanged. The steps show which calls touch which of them.
TEST(ConfigParamFlags, ChangeMarksPerBit) {
    auto p = fromMetaText<ConfigParamFlags>("memloc=P0B0S1\nvalue_0=A\nvalue_3=D\ndefault=1");
    EXPECT_FALSE(p.setFlag(1, true));
    EXPECT_EQ(1u, p.value);
    EXPECT_TRUE(p.setFlag(0, true));  // already on
    EXPECT_FALSE(p.isValueChanged());

    // Going from 1 to 8 switches bit 0 off and bit 3 on. Both differ, so the marks are 1 xor 8 = 9
    // and not just the new value.
    EXPECT_TRUE(p.setValue(0x8));
    EXPECT_EQ(0x9u, p.changedFlags);
    EXPECT_TRUE(p.isValueChanged());
    EXPECT_TRUE(p.setFlag(3, false));
    EXPECT_EQ(0u, p.value);
    EXPECT_FALSE(p.flag(3));
    EXPECT_TRUE(p.isFlagChanged(3));  // set and cleared again stays marked
    EXPECT_TRUE(p.isFlagChanged(0));
    EXPECT_FALSE(p.isFlagChanged(1));

    // reset and a new reading keep the bit marks; the reading clears FlagChanged.
    ASSERT_TRUE(p.setValue(0x8));
    p.reset();
    EXPECT_EQ(1u, p.value);
    EXPECT_EQ(0x9u, p.changedFlags);
    EXPECT_TRUE(p.isValueChanged());
    p.fromMeta("memloc=P0B0S1\nvalue_0=A\nvalue_3=D\ndefault=1");
    EXPECT_EQ(0x9u, p.changedFlags);
    EXPECT_FALSE(p.isValueChanged());

    // Unlike a reading, this clears the bit marks and the common mark together.
    p.resetChangeMarker();
    EXPECT_EQ(0u, p.changedFlags);
    EXPECT_FALSE(p.isValueChanged());
    // The value is 1 again since the reading, so setting bit 3 makes it 9, but only the bit that
    // differs is marked, giving 8.
    EXPECT_TRUE(p.setFlag(3, true));
    EXPECT_EQ(0x8u, p.changedFlags);
    EXPECT_TRUE(p.flag(3));
}

TEST(ConfigParamFlags, BitNumbersFrom32AreNoFlags) {
    ConfigParamFlags p(std::string("Dev.Options"));
    p.fromMeta("memloc=P0B0S4\nvalue_0=A\ndefault=0");
    ASSERT_TRUE(p.setFlag(0, true));  // bit 0 set and marked: a wrapped shift would find it
    // If the shift count wrapped at 32, then 32 and 64 would hit bit 0, 33 would hit bit 1 and
    // 4294967295 would hit bit 31. The mask would grow, or setFlag(bit, false) would clear bit 0,
    // and the checks below would notice.
    for (const unsigned int bit : {32u, 33u, 64u, 4294967295u}) {
        SCOPED_TRACE(bit);
        p.addFlag(bit, "Beyond");
        EXPECT_EQ(0x1u, p.flagMask);
        EXPECT_EQ(0u, p.flagMap.count(bit));
        EXPECT_FALSE(p.isValidFlag(bit));
        EXPECT_FALSE(p.setFlag(bit, true));
        EXPECT_FALSE(p.setFlag(bit, false));
        EXPECT_FALSE(p.flag(bit));
        EXPECT_FALSE(p.isFlagChanged(bit));
        EXPECT_EQ(0x1u, p.value);
        EXPECT_EQ(0x1u, p.changedFlags);
    }
    // Declared in code, bit 31 counts once the meta has been read.
    p.addFlag(31, "Top");
    // No second reading is needed after addFlag. Bit 31 joins the bit 0 set above, giving
    // 0x80000001.
    EXPECT_TRUE(p.setFlag(31, true));
    EXPECT_EQ(0x80000001u, p.value);
}

TEST(ConfigParamFlags, RefusesEverythingUntilDefined) {
    ConfigParamFlags p(7ull);
    EXPECT_EQ(ConfigParam::TypeFlags, p.type);
    p.addFlag(0, "A");
    EXPECT_EQ(0x1u, p.flagMask);
    // Zero contains no undeclared bit, so the mask cannot be what refuses it; what is lacking is a
    // reading by fromMeta.
    EXPECT_FALSE(p.isValidValue(0));
    EXPECT_FALSE(p.isValidFlag(0));
    EXPECT_FALSE(p.setFlag(0, true));
    EXPECT_FALSE(p.setValue(1));
    EXPECT_FALSE(p.valueFromString("1", false));
    std::string text = "untouched";
    EXPECT_FALSE(p.valueToString(text));
    EXPECT_EQ("untouched", text);
    EXPECT_EQ(0u, p.changedFlags);
}

TEST(ConfigParamFlags, MetaWrittenAndReadBack) {
    auto p = fromMetaText<ConfigParamFlags>(
        "memloc=P0B0S1\nvalue_0=Zero\nvalue_3=\"Bit three\"\ndefault=9\nexportformat=x");
    ASSERT_EQ("", p.metaError);
    // Default is the combined value 9 in hex, whereas the Value_ keys carry the bit numbers 0 and
    // 3, written in the same notation.
    EXPECT_EQ(
        "\tDefault=0x9\n\tDescription=\"\"\n\tExportFormat=x\n\tHidden=false\n\tMemLoc=P0B0S1\n\tReset=None\n"
        "\tType=Flags\n\tValue_0x0=\"Zero\"\n\tValue_0x3=\"Bit three\"\n",
        p.toMeta());
    for (const char format : {'b', 'd', 'x'}) {
        SCOPED_TRACE(format);
        p.exportFormat = format;
        auto q = fromMetaText<ConfigParamFlags>(p.toMeta());
        EXPECT_EQ("", q.metaError);
        EXPECT_EQ(p.flagMap, q.flagMap);
        // The mask is not part of the text. The reading has to rebuild it from the Value_ keys.
        EXPECT_EQ(p.flagMask, q.flagMask);
        EXPECT_EQ(9u, q.defaultValue);
        EXPECT_EQ(p.toMeta(), q.toMeta());
    }
}

// ---------------------------------------------------------------------------
// Memory fields of both

// Each location holds its widest value; one bit more is refused without a
// write, whatever the parameter type.
template <typename P>
void checkFieldWidths(const std::string& table) {
    // The table passed in must declare 0 for the default, each widest value, and each widest value
    // plus one except for the 32-bit fields. Bytes are filled with the high byte first. For
    // P0B1b6s3, bytes 1 and 2 form 0xA1A2, and 7 shifted by 6 is 0x1C0, giving 0xA1E2; bits 7 and
    // 8 were already set, so only bit 6 changes.
    const struct {
        const char* memloc;
        unsigned int widest;
        const char* image;  // pattern image with widest written
    } cases[] = {
        {"P0B1S1", 0xFF, "A0FFA2A3"},
        {"P0B1S3", 0xFFFFFF, "A0FFFFFF"},
        {"P0B0S4", 0xFFFFFFFF, "FFFFFFFF"},
        {"P0B1b4s4", 0xF, "A0F1A2A3"},  // high nibble of byte 1
        {"P0B1b6s3", 0x7, "A0A1E2A3"},  // bits 6 to 8 of bytes 1 and 2
        {"P0B0b0s32", 0xFFFFFFFF, "FFFFFFFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.memloc);
        auto p = fromMetaText<P>(std::string("memloc=") + c.memloc + "\ndefault=0\n" + table);
        // Table numbers too wide for the field are no error in the meta text. The width matters
        // only when the value is written to memory.
        ASSERT_EQ("", p.metaError);
        ConfigSetBinary set = patternImage();
        const ConfigSetBinary before = set;
        bool changed = false;
        // For a full 32-bit field, widest + 1 would wrap to 0, which fits, so there is nothing to
        // refuse.
        if (c.widest != 0xFFFFFFFF) {
            // setValue knows only the table and accepts the number; for a one-byte field, 0x100 is
            // refused by valueToMem and not before.
            ASSERT_TRUE(p.setValue(c.widest + 1));
            EXPECT_FALSE(p.valueToMem(set, changed));
            EXPECT_EQ(before.image, set.image);
        }
        ASSERT_TRUE(p.setValue(c.widest));
        EXPECT_TRUE(p.valueToMem(set, changed));
        EXPECT_TRUE(changed);
        EXPECT_EQ(c.image, firstBytes(set, 4));
        // Read back into a fresh parameter.
        auto q = fromMetaText<P>(std::string("memloc=") + c.memloc + "\ndefault=0\n" + table);
        // With true the field is only checked and the value stays at the default 0. The call with
        // false takes the number over and, as it differs from the default, marks the parameter as
        // changed.
        EXPECT_TRUE(q.valueFromMem(set, true));
        EXPECT_EQ(0u, q.value);
        EXPECT_TRUE(q.valueFromMem(set, false));
        EXPECT_EQ(c.widest, q.value);
        EXPECT_TRUE(q.isValueChanged());
    }
}

TEST(ConfigParamIntField, ValueWiderThanFieldIsRefused) {
    {
        SCOPED_TRACE("selector");
        // Numbers come in pairs of the widest value and the next one: 0xFF and 0x100, 0xFFFFFF and
        // 0x1000000, 0xF and 0x10, 7 and 8. A new field width in the helper needs its pair here,
        // or setValue fails first.
        checkFieldWidths<ConfigParamSelector>(
            "value_0=A\nvalue_0xFF=B\nvalue_0x100=C\nvalue_0xFFFFFF=D\nvalue_0x1000000=E\nvalue_0xFFFFFFFF=F\n"
            "value_0xF=G\nvalue_0x10=H\nvalue_7=I\nvalue_8=J");
    }
    {
        SCOPED_TRACE("flags");
        std::string all;
        // With all 32 bits declared, every number is a valid flags value, so a refusal can only
        // come from the width of the field.
        for (unsigned int bit = 0; bit < 32; ++bit) all += "value_" + std::to_string(bit) + "=F\n";
        checkFieldWidths<ConfigParamFlags>(all);
    }
}

TEST(ConfigParamIntField, TransfersThroughTheSet) {
    // A selector on a 3-byte field: text -> value -> memory -> value -> text.
    const std::string meta = "memloc=P1B2S3\nvalue_0x123456=A\nvalue_0=B\ndefault=0\nexportformat=x";
    auto p = fromMetaText<ConfigParamSelector>(meta);
    ConfigSetBinary set;
    set.setSizes(2, 8);
    // 1193046 is 0x123456 in decimal. The text goes in as decimal and comes out as hex at the end,
    // because the export format applies to writing only.
    ASSERT_TRUE(p.valueFromString("1193046", false));
    bool changed = false;
    ASSERT_TRUE(p.valueToMem(set, changed));
    EXPECT_TRUE(changed);
    // Page 1 of eight bytes plus byte 2 gives index 10. The highest byte, 0x12, comes first.
    EXPECT_EQ((std::vector<unsigned char>{0x12, 0x34, 0x56}),
              std::vector<unsigned char>(set.image.begin() + 10, set.image.begin() + 13));
    // Writing the same number again succeeds but sets changed back to false: the flag tells
    // whether this call altered the image, and does not add up over calls.
    ASSERT_TRUE(p.valueToMem(set, changed));
    EXPECT_FALSE(changed);
    auto q = fromMetaText<ConfigParamSelector>(meta);
    ASSERT_TRUE(q.valueFromMem(set, false));
    std::string text;
    ASSERT_TRUE(q.valueToString(text));
    EXPECT_EQ("0x123456", text);

    // A number the table does not hold is not taken from memory.
    set.image[12] = 0x57;
    // The field now reads 0x123457. Checking and taking over both refuse it, and the value keeps
    // the last good number.
    EXPECT_FALSE(q.valueFromMem(set, true));
    EXPECT_FALSE(q.valueFromMem(set, false));
    EXPECT_EQ(0x123456u, q.value);

    // Flags in a bit field: bits outside the field stay as they were.
    auto f = fromMetaText<ConfigParamFlags>("memloc=P0B0b3s2\nvalue_0=A\nvalue_1=B\ndefault=0");
    // 0xE7 is 11100111 in binary, with zeros exactly in bits 3 and 4, so the field reads 0 while
    // its neighbours are ones. Writing 3 fills the gap and gives 0xFF; a neighbour cleared by
    // mistake would show.
    set.image[0] = 0xE7;
    ASSERT_TRUE(f.valueFromMem(set, false));
    EXPECT_EQ(0u, f.value);
    ASSERT_TRUE(f.setValue(3));
    ASSERT_TRUE(f.valueToMem(set, changed));
    EXPECT_EQ(0xFFu, set.image[0]);

    // Locations that are no integer field, or lie outside the set.
    for (const char* memloc : {"P0B0S5", "P0B0S0", "", "P2B0S1", "P0B7S2", "P0B0b30s3"}) {
        // S5 is wider than an integer, S0 and the empty text name no bytes, page 2 does not exist
        // in a set of two pages, B7S2 runs over the end of its page, and b30s3 would need bit 32.
        // The value 0 is in the table, so a refused write is due to the location alone.
        SCOPED_TRACE(memloc);
        auto s = fromMetaText<ConfigParamSelector>(std::string("memloc=") + memloc + "\nvalue_0=A\ndefault=0");
        const ConfigSetBinary before = set;
        EXPECT_FALSE(s.valueFromMem(set, false));
        EXPECT_FALSE(s.valueFromMem(set, true));
        EXPECT_FALSE(s.valueToMem(set, changed));
        EXPECT_EQ(before.image, set.image);
    }
}
