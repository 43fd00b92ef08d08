/*
 * Checks the parts that all parameter kinds share: the static conversions between text and
 * numbers, words or formats, and then the base parameter object itself. The conversion tests are
 * tables of text, expected result and expected success. The object tests feed meta text to
 * fromMeta, look at the flags, location and errors it leaves, and send toMeta's output through a
 * second object. The base object describes a parameter but holds no value, so its value operations
 * are expected to fail without touching their outputs.
 */
#include <gtest/gtest.h>

#include <string>

#include "ConfigMeta.h"
#include "ConfigParam.h"
#include "ConfigSetBinary.h"

using KELM::ConfigHandler::ConfigMemLocation;
using KELM::ConfigHandler::ConfigMetaSection;
using KELM::ConfigHandler::ConfigParam;
using KELM::ConfigHandler::ConfigSetBinary;

namespace {

// The widest binary number that fits 32 bits. One more 1 in front makes it overflow, which the
// conversion table uses.
const std::string ones32(32, '1');

}  // namespace

// ---------------------------------------------------------------------------
// Conversions

TEST(ConfigParamConvert, StringToUInt) {
    // A failed conversion does not always return 0: "b12" and "b1x1" give 2, so failure has to be
    // read from ok and not from the number. The limit is on the value and not on the digits, so
    // leading zeros are fine in hex and binary. Several rows are texts that strtoul would take,
    // such as blanks in front, a sign after 0x, or -4294967196, which would wrap to 100.
    const struct {
        std::string text;
        unsigned int value;
        bool ok;
    } cases[] = {
        {"0x1F", 31, true},
        {"0x1f", 31, true},
        {"0X1F", 31, true},
        {"0X1f", 31, true},
        {"0x", 0, false},
        {"0xg", 0, false},
        {"0x 0x10", 0, false},
        {"0x0x10", 0, false},
        {"b101", 5, true},
        {"b", 0, false},
        {"b12", 2, false},
        {"b1x1", 2, false},
        {"b0000000000000000000000000000000000000001", 1, true},
        // Only the whole text is the number: a number at the start of a
        // longer text is none.
        {"12abc", 0, false},
        {"1e3", 0, false},
        {"3.5", 0, false},
        {"0x1G", 0, false},
        {"100%", 0, false},
        {"1st", 0, false},
        {"9;1", 0, false},
        {"  42", 0, false},
        {"42 ", 0, false},
        {"+7", 0, false},
        // A minus sign is no unsigned number, in any notation.
        {"-1", 0, false},
        {"-0", 0, false},
        {"  -7", 0, false},
        {"0x-1", 0, false},
        {"-4294967196", 0, false},
        {"abc", 0, false},
        {"-", 0, false},
        {"", 0, false},
        // 32 bits and no more, in every notation.
        {"4294967295", 4294967295u, true},
        {"4294967296", 0, false},
        {"-4294967296", 0, false},
        {"99999999999999999999999", 0, false},
        {"0xFFFFFFFF", 4294967295u, true},
        {"0x100000000", 0, false},
        {"0x000000000FFFFFFFF", 4294967295u, true},
        {"b" + ones32, 4294967295u, true},
        {"b1" + ones32, 0, false},
        {"b" + ones32 + "x", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts as the opposite of the expected result, so a conversion that never writes ok
        // fails the check.
        bool ok = !c.ok;
        EXPECT_EQ(c.value, ConfigParam::stringToUInt(c.text, &ok));
        EXPECT_EQ(c.ok, ok);
        // The success flag is optional; without it the same number must come back.
        EXPECT_EQ(c.value, ConfigParam::stringToUInt(c.text, nullptr));
    }
}

TEST(ConfigParamConvert, UIntToStringAndBack) {
    // The format '\0' writes decimal like 'd', while an unknown letter gives an empty text. Zero
    // keeps one digit after its prefix, as b0 and 0x0.
    const struct {
        unsigned int value;
        char format;
        const char* text;
    } cases[] = {
        {5, 'b', "b101"}, {0, 'b', "b0"},           {255, 'x', "0xFF"}, {0, 'x', "0x0"},
        {7, '\0', "7"},   {7, 'd', "7"},            {7, 'q', ""},       {4294967295u, 'd', "4294967295"},
        {4294967295u, 'x', "0xFFFFFFFF"},           {0x80000000u, 'b', "b10000000000000000000000000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.text, ConfigParam::uintToString(c.value, c.format));
        // The unknown format wrote nothing, so there is no text to read back.
        if (c.text[0] != '\0') {
            EXPECT_EQ(c.value, ConfigParam::stringToUInt(c.text, nullptr));
        }
    }
}

TEST(ConfigParamConvert, MapValues) {
    // The prefix is accepted in any case but must be there; the rest follows the rules of
    // stringToUInt, down to the 2 returned for the failed "Value_b12".
    const struct {
        const char* text;
        unsigned int value;
        bool ok;
    } cases[] = {
        {"Value_12", 12, true}, {"VALUE_0x10", 16, true}, {"value_b11", 3, true}, {"Value_12abc", 0, false},
        {"Value_b12", 2, false}, {"Value_", 0, false},    {"Val_3", 0, false},    {"3", 0, false},
        {"", 0, false},         {"Value_x", 0, false},    {"Value_4294967296", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        bool ok = !c.ok;
        EXPECT_EQ(c.value, ConfigParam::stringToMapValue(c.text, &ok));
        EXPECT_EQ(c.ok, ok);
        EXPECT_EQ(c.value, ConfigParam::stringToMapValue(c.text, nullptr));
    }
    // Writing uses the fixed spelling "Value_", followed by the number in the chosen notation.
    EXPECT_EQ("Value_12", ConfigParam::mapValueToString(12, 'd'));
    EXPECT_EQ("Value_0x10", ConfigParam::mapValueToString(16, 'x'));
    EXPECT_EQ("Value_b11", ConfigParam::mapValueToString(3, 'b'));
}

TEST(ConfigParamConvert, Booleans) {
    // The words are accepted in lower case only, and blanks are not trimmed. Failure returns false
    // as well, so only ok tells "0" from "yes".
    const struct {
        const char* text;
        bool value;
        bool ok;
    } cases[] = {
        {"true", true, true},   {"1", true, true},   {"b1", true, true},   {"false", false, true},
        {"0", false, true},     {"b0", false, true}, {"TRUE", false, false}, {"yes", false, false},
        {"", false, false},     {"1 ", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        bool ok = !c.ok;
        EXPECT_EQ(c.value, ConfigParam::stringToBool(c.text, &ok));
        EXPECT_EQ(c.ok, ok);
        EXPECT_EQ(c.value, ConfigParam::stringToBool(c.text, nullptr));
    }
    EXPECT_EQ("true", ConfigParam::boolToString(true));
    EXPECT_EQ("false", ConfigParam::boolToString(false));
}

TEST(ConfigParamConvert, TypeAndResetWords) {
    // The codes have gaps, and a number in a gap, such as 3, is written as None. There is no
    // success flag on reading: unknown words give 0, the same as "None".
    const struct {
        unsigned int code;
        const char* written;
    } types[] = {{0, "None"},         {1, "Bool"},          {2, "UInt"},         {10, "Selector"},
                 {11, "Flags"},       {15, "ByteArray"},    {16, "AsciiString"}, {20, "IPv4"},
                 {21, "IPv6"}};
    for (const auto& t : types) {
        SCOPED_TRACE(t.written);
        EXPECT_EQ(t.written, ConfigParam::typeToString(t.code));
        EXPECT_EQ(t.code, ConfigParam::stringToType(t.written));
    }
    // Type and reset words ignore case, unlike the boolean words, but a blank in front makes a
    // type word unknown.
    EXPECT_EQ(2u, ConfigParam::stringToType("uint"));
    EXPECT_EQ(0u, ConfigParam::stringToType(""));
    EXPECT_EQ(0u, ConfigParam::stringToType(" Bool"));
    EXPECT_EQ("None", ConfigParam::typeToString(3));

    EXPECT_EQ(1u, ConfigParam::stringToResetOnChange("soft"));
    EXPECT_EQ(2u, ConfigParam::stringToResetOnChange("Hard"));
    EXPECT_EQ(0u, ConfigParam::stringToResetOnChange("None"));
    EXPECT_EQ(0u, ConfigParam::stringToResetOnChange("warm"));
    EXPECT_EQ("None", ConfigParam::resetOnChangeToString(0));
    EXPECT_EQ("Soft", ConfigParam::resetOnChangeToString(1));
    EXPECT_EQ("Hard", ConfigParam::resetOnChangeToString(2));
    EXPECT_EQ("None", ConfigParam::resetOnChangeToString(3));
}

TEST(ConfigParamConvert, ExportFormatsAndQuoting) {
    // Exactly one lower-case letter is accepted. Failure gives '\0', which exportFormatToString
    // writes as "d", in line with uintToString.
    const struct {
        const char* text;
        char format;
        bool ok;
    } cases[] = {{"b", 'b', true}, {"d", 'd', true}, {"x", 'x', true},
                 {"X", '\0', false}, {"", '\0', false}, {"dd", '\0', false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        bool ok = !c.ok;
        EXPECT_EQ(c.format, ConfigParam::stringToExportFormat(c.text, &ok));
        EXPECT_EQ(c.ok, ok);
        EXPECT_EQ(c.format, ConfigParam::stringToExportFormat(c.text, nullptr));
    }
    EXPECT_EQ("b", ConfigParam::exportFormatToString('b'));
    EXPECT_EQ("d", ConfigParam::exportFormatToString('\0'));

    EXPECT_EQ("\"a b\"", ConfigParam::quoteString("a b"));
    EXPECT_EQ("\"\"", ConfigParam::quoteString(""));
    // Inner quotes are not escaped; the text is only wrapped in a pair of quotes.
    EXPECT_EQ("\"say \"hi\"\"", ConfigParam::quoteString("say \"hi\""));
}

// ---------------------------------------------------------------------------
// The parameter object

TEST(ConfigParamObject, ConstructionAndSmallMembers) {
    ConfigParam byId(0x1122334455667788ull);
    EXPECT_EQ(0x1122334455667788ull, byId.id);
    EXPECT_EQ("", byId.name);
    // The explicit std::string selects the constructor that takes a name; the one above takes the
    // number as id. Neither makes the parameter defined.
    ConfigParam p(std::string("Device.ConfigLayoutID"));
    EXPECT_EQ(0ull, p.id);
    EXPECT_EQ(ConfigParam::TypeNone, p.type);
    EXPECT_EQ(ConfigParam::FlagStandard, p.paramFlags);
    EXPECT_EQ(ConfigParam::ResetNone, p.resetOnChange);
    EXPECT_FALSE(p.memLocation.isValid());
    EXPECT_FALSE(p.defined);

    EXPECT_EQ("Device", p.paramCategory());
    EXPECT_TRUE(p.isParamOfCategory("Device"));
    EXPECT_FALSE(p.isParamOfCategory("device"));
    // Without a dot the whole name is the category, and with a dot in front the category is empty.
    EXPECT_EQ("Plain", ConfigParam(std::string("Plain")).paramCategory());
    EXPECT_EQ("", ConfigParam(std::string(".lead")).paramCategory());

    p.setParamFlag(true, ConfigParam::FlagChanged | ConfigParam::FlagFixed);
    EXPECT_TRUE(p.isValueChanged());
    // With several bits asked at once, one match is enough: Fixed is set and Hidden is not, yet
    // the answer is true.
    EXPECT_TRUE(p.paramFlag(ConfigParam::FlagFixed | ConfigParam::FlagHidden));
    EXPECT_FALSE(p.paramFlag(ConfigParam::FlagHidden));
    // Removes the changed bit only; Fixed and the Standard flag from construction stay.
    p.resetChangeMarker();
    EXPECT_FALSE(p.isValueChanged());
    EXPECT_EQ(ConfigParam::FlagStandard | ConfigParam::FlagFixed, p.paramFlags);
    p.setParamFlag(false, 0xFFFFFFFFu);
    EXPECT_EQ(0u, p.paramFlags);

    p.addToMetaError("min");
    p.addToMetaError("max");
    EXPECT_EQ("min:max", p.metaError);
}

TEST(ConfigParamObject, BaseValueOperationsDoNothing) {
    ConfigParam p(std::string("A.b"));
    // Makes the parameter defined, with a location inside the set below. The refusals that follow
    // therefore come from the base operations and not from a missing reading.
    p.fromMeta("type=None\nmemloc=P0B0S1");
    ASSERT_TRUE(p.defined);
    ConfigSetBinary set;
    set.setSizes(1, 4);
    std::string text = "untouched";
    // Starts as true so that the check below can tell an untouched flag from one set to false.
    bool changed = true;
    EXPECT_FALSE(p.valueFromString("1", false));
    EXPECT_FALSE(p.valueFromString("1", true));
    EXPECT_FALSE(p.valueToString(text));
    EXPECT_EQ("untouched", text);
    EXPECT_FALSE(p.valueFromMem(set, false));
    EXPECT_FALSE(p.valueToMem(set, changed));
    EXPECT_TRUE(changed);
    p.reset();
    EXPECT_FALSE(p.isValueChanged());
}

TEST(ConfigParamObject, FlagsFromMeta) {
    // Standard (0x0002) is the starting point. Expert adds 0x0004 to it, while developer and
    // hidden replace the pair with 0x0008 and 0x0010, which can combine to 0x0018. Fixed adds
    // 0x1000 independently, so hidden, fixed and expert together give 0x1010. Words that are no
    // booleans, such as TRUE and yes, count as not set.
    const struct {
        const char* text;
        unsigned int flags;
    } cases[] = {
        {"", 0x0002},
        {"expert=true", 0x0006},
        {"developer=1\nexpert=true", 0x0008},
        {"hidden=b1", 0x0010},
        {"developer=true\nhidden=true", 0x0018},
        {"fixed=true", 0x1002},
        {"hidden=true\nfixed=1\nexpert=1", 0x1010},
        {"expert=TRUE\nhidden=yes\nfixed=false", 0x0002},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ConfigParam p(std::string("A.b"));
        // Puts two bits in beforehand that no row expects. The exact comparison then shows that a
        // reading rebuilds the flags instead of adding to them.
        p.setParamFlag(true, ConfigParam::FlagChanged | 0x0100);
        p.fromMeta(c.text);
        EXPECT_EQ(c.flags, p.paramFlags);
        EXPECT_TRUE(p.defined);
    }
}

TEST(ConfigParamObject, FieldsAndErrorsFromMeta) {
    ConfigParam p(std::string("Net.Port"));
    // Capitalised keys and blanks around the equals sign are accepted in the text form. The wrong
    // type word is noted in metaError, but the object keeps its own type and the remaining keys
    // are still read.
    p.fromMeta("Type = Bool\nDescription=\"Port of the server\"\nMemLoc=P3B2b4s3\nReset=hard");
    EXPECT_EQ("type", p.metaError);
    EXPECT_EQ(ConfigParam::TypeNone, p.type);
    EXPECT_EQ("Port of the server", p.description);
    EXPECT_EQ(3u, p.memLocation.page);
    EXPECT_EQ(2u, p.memLocation.byte);
    EXPECT_EQ(4u, p.memLocation.bit);
    EXPECT_EQ(3u, p.memLocation.bits);
    EXPECT_EQ(ConfigParam::ResetHard, p.resetOnChange);
    EXPECT_TRUE(p.defined);

    // A second reading rebuilds everything; an unknown type word is no error
    // for a parameter without type, a missing or unreadable location is empty.
    p.addToMetaError("min");
    // The lower-case location is not readable. The base leaves it empty without an error.
    p.fromMeta("type=Text\nmemloc=p3b2s1");
    EXPECT_EQ("", p.metaError);
    EXPECT_EQ("", p.description);
    EXPECT_FALSE(p.memLocation.isValid());
    EXPECT_EQ(ConfigParam::ResetNone, p.resetOnChange);
    EXPECT_TRUE(p.defined);

    // Each of the eight type words differs from the base's type.
    for (const char* word : {"bool", "UInt", "selector", "FLAGS", "bytearray", "AsciiString", "ipv4", "IPv6"}) {
        SCOPED_TRACE(word);
        // The same object is used for all eight words. Since each reading starts with an empty
        // metaError, the result stays "type" and does not grow to "type:type".
        p.fromMeta(std::string("type=") + word);
        EXPECT_EQ("type", p.metaError);
    }
}

TEST(ConfigParamObject, DescriptionWrittenAndReadBack) {
    ConfigParam p(std::string("Dev.Name"));
    // A parameter that was never read can still be written: all five keys appear, with an empty
    // location and the default words.
    EXPECT_EQ("\tDescription=\"\"\n\tHidden=false\n\tMemLoc=\n\tReset=None\n\tType=None\n", p.toMeta());

    p.fromMeta("description=\"Name, with blanks\"\nmemloc=P1B2S3\nreset=Soft\nhidden=true\nfixed=true\n"
               "expert=true");
    const std::string text = p.toMeta();
    EXPECT_EQ("\tDescription=\"Name, with blanks\"\n\tHidden=true\n\tMemLoc=P1B2S3\n\tReset=Soft\n\tType=None\n",
              text);

    // Through the text form the description comes back; of the flags only
    // Hidden is written.
    ConfigParam back(std::string("Dev.Name"));
    back.fromMeta(text);
    EXPECT_EQ("", back.metaError);
    EXPECT_EQ(p.description, back.description);
    EXPECT_EQ(p.memLocation.toString(), back.memLocation.toString());
    EXPECT_EQ(p.resetOnChange, back.resetOnChange);
    // Fixed was set in p but has no key in the text, so it is lost on the way. Standard is missing
    // because hidden replaces it.
    EXPECT_EQ(ConfigParam::FlagHidden, back.paramFlags);
    EXPECT_EQ(text, back.toMeta());

    // A section filled by toMeta holds capitalised keys, which fromMeta
    // does not look up.
    ConfigMetaSection section;
    p.toMeta(section);
    // The object held a full description before this call. As none of the keys are found, it falls
    // back to the defaults instead of keeping the old fields.
    back.fromMeta(section);
    EXPECT_EQ("", back.description);
    EXPECT_EQ(ConfigParam::FlagStandard, back.paramFlags);
    EXPECT_FALSE(back.memLocation.isValid());

    // Items already in the section keep their values.
    ConfigMetaSection preset;
    // The entry is made first because toMeta only adds keys that are missing. The preset type
    // stays, while Hidden is filled in from the parameter.
    preset.insertItem("Type", "Custom");
    p.toMeta(preset);
    EXPECT_EQ("Custom", preset.findItem("Type"));
    EXPECT_EQ("true", preset.findItem("Hidden"));
}
