/*
 * Checks the boolean, unsigned integer, ASCII string, IPv4 and IPv6 parameters through three
 * channels: meta text, value text and the bytes of a ConfigSetBinary image. A parameter starts
 * undefined and takes values only after fromMeta has run, so the tests read a meta section first,
 * save where that refusal is the point. The first group runs one table of cases over the five
 * types; the later groups pin down notations, limits and byte layouts of one type at a time.
 * Refused input must leave value, change mark, image and the changed flag as they were, so results
 * are preset to something a wrong call would disturb. Parameters and sets are built inside the
 * tests, and the only shared state is the constant case table.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ConfigMeta.h"
#include "ConfigParam.h"
#include "ConfigSetBinary.h"

using KELM::ConfigHandler::ConfigParam;
using KELM::ConfigHandler::ConfigParamAsciiString;
using KELM::ConfigHandler::ConfigParamBool;
using KELM::ConfigHandler::ConfigParamIpV4;
using KELM::ConfigHandler::ConfigParamIpV6;
using KELM::ConfigHandler::ConfigParamUInt;
using KELM::ConfigHandler::ConfigSetBinary;

namespace {

// A set of pageCount pages of pageSize bytes, byte i holding fill(i).
ConfigSetBinary makeSet(unsigned int pageCount, unsigned int pageSize,
                        const std::function<unsigned char(size_t)>& fill = nullptr) {
    ConfigSetBinary set;
    // Sizing comes first because the fill loop runs over image.size(). Pages lie one after
    // another: with 4-byte pages, byte 0 of page 1 is image index 4.
    set.setSizes(pageCount, pageSize);
    // An empty std::function tests false, and calling one would throw. Tests that pass no fill
    // expect an image of zero bytes.
    if (fill)
        for (size_t i = 0; i < set.image.size(); ++i) set.image[i] = fill(i);
    return set;
}

// Stops at the end of the vector, so a range that is too long gives a shorter text and a failed
// comparison instead of a read past the end.
std::string hexOf(const std::vector<unsigned char>& bytes, size_t offset, size_t count) {
    std::string text;
    // Two hex digits and the terminating null; an unsigned char never needs more than two digits.
    char digits[3];
    for (size_t i = offset; i < offset + count && i < bytes.size(); ++i) {
        std::snprintf(digits, sizeof(digits), "%02X", bytes[i]);
        text += digits;
    }
    return text;
}

std::string textOf(const ConfigParam& p) {
    std::string text = "<none>";
    p.valueToString(text);
    return text;
}

using Factory = std::function<std::unique_ptr<ConfigParam>()>;

// Gives a factory instead of a parameter, so that one constant table row can supply a fresh,
// undefined object to each test. The base class pointer lets the different types share one Factory
// type.
template <typename T>
Factory make() {
    return [] { return std::unique_ptr<ConfigParam>(new T("Group.Param")); };
}

// One parameter of each type, with a meta section that reads without error,
// its default's text and another valid value's text.
struct TypeCase {
    const char* label;
    Factory create;
    // Expected in ConfigParam::type right after construction, before any meta is read.
    unsigned int type;
    // Must begin with the memloc line: UndefinedParameterRefusesEveryValue cuts the location out
    // by position, from character 7 to the first line break.
    std::string meta;
    // Spelled as valueToString writes it, which can differ from the meta: fe80::1 there is FE80::1
    // here.
    std::string defaultText;
    // Must differ from the default, or the change mark would stay down, and must be in written
    // form too, since it is compared with the output.
    std::string otherText;
};

const std::vector<TypeCase>& typeCases() {
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid.
    static const std::vector<TypeCase> cases = {
        {"bool", make<ConfigParamBool>(), ConfigParam::TypeBool, "memloc=P0B0b3s1\ndefault=true\n", "true", "false"},
        {"uint", make<ConfigParamUInt>(), ConfigParam::TypeUInt,
         "memloc=P0B0S2\nmin=1\nmax=1000\ndefault=10\nunit=\"m s\"\n", "10", "20"},
        {"ascii", make<ConfigParamAsciiString>(), ConfigParam::TypeAsciiString,
         "memloc=P0B0S8\ndefault=\"a b\"\n", "a b", "xyz"},
        {"ipv4", make<ConfigParamIpV4>(), ConfigParam::TypeIpV4, "memloc=P0B0S4\ndefault=10.0.0.1\n", "10.0.0.1",
         "192.168.10.1"},
        {"ipv6", make<ConfigParamIpV6>(), ConfigParam::TypeIpV6, "memloc=P0B0S16\ndefault=fe80::1\n", "FE80::1",
         "2001:DB8::1:0:0:1"},
    };
    return cases;
}

}  // namespace

// ---------------------------------------------------------------------------
// What every one of these types shares

TEST(TypedParamsCommon, UndefinedParameterRefusesEveryValue) {
    for (const TypeCase& c : typeCases()) {
        SCOPED_TRACE(c.label);
        auto p = c.create();
        EXPECT_EQ(c.type, p->type);
        EXPECT_FALSE(p->defined);
        // The text is valid for its type, so the refusal can only come from the missing
        // definition, both when checking (true) and when storing (false).
        EXPECT_FALSE(p->valueFromString(c.defaultText, true));
        EXPECT_FALSE(p->valueFromString(c.defaultText, false));
        std::string text = "untouched";
        EXPECT_FALSE(p->valueToString(text));
        EXPECT_EQ("untouched", text);
        // Skips the 7 characters of "memloc=" and stops before the line break, giving for example
        // P0B0S2. With a location that fits the 16-byte set, the failing memory read below is
        // again due to the parameter being undefined.
        p->memLocation = KELM::ConfigHandler::ConfigMemLocation(c.meta.substr(7, c.meta.find('\n') - 7));
        ConfigSetBinary set = makeSet(1, 16);
        EXPECT_FALSE(p->valueFromMem(set, false));
        EXPECT_FALSE(p->isValueChanged());
    }
}

TEST(TypedParamsCommon, ChangeMarks) {
    for (const TypeCase& c : typeCases()) {
        SCOPED_TRACE(c.label);
        auto p = c.create();
        p->fromMeta(c.meta);
        ASSERT_EQ("", p->metaError);
        EXPECT_EQ(c.defaultText, textOf(*p));

        // The value already held: accepted, no change.
        EXPECT_TRUE(p->valueFromString(c.defaultText, false));
        EXPECT_FALSE(p->isValueChanged());
        // Checking only stores nothing.
        EXPECT_TRUE(p->valueFromString(c.otherText, true));
        EXPECT_EQ(c.defaultText, textOf(*p));
        EXPECT_FALSE(p->isValueChanged());

        // Storing a different valid value raises the mark, which the reset() step below needs in
        // order to show that the mark survives.
        EXPECT_TRUE(p->valueFromString(c.otherText, false));
        EXPECT_EQ(c.otherText, textOf(*p));
        EXPECT_TRUE(p->isValueChanged());

        // reset() restores the default and keeps the mark.
        p->reset();
        EXPECT_EQ(c.defaultText, textOf(*p));
        EXPECT_TRUE(p->isValueChanged());
        p->resetChangeMarker();
        EXPECT_FALSE(p->isValueChanged());

        // Reading the meta again stores the default and clears the mark.
        EXPECT_TRUE(p->valueFromString(c.otherText, false));
        // The value stored just before raised the mark again; without it the last check would hold
        // even if fromMeta left the mark alone.
        p->fromMeta(c.meta);
        EXPECT_EQ(c.defaultText, textOf(*p));
        EXPECT_FALSE(p->isValueChanged());
    }
}

// Value -> memory -> value through a fresh parameter, and the written meta
// read back gives the same meta and value.
TEST(TypedParamsCommon, RoundTrips) {
    for (const TypeCase& c : typeCases()) {
        SCOPED_TRACE(c.label);
        auto p = c.create();
        p->fromMeta(c.meta);
        ASSERT_TRUE(p->valueFromString(c.otherText, false));
        // Each type's other value differs from a field of all ones, even the boolean, whose false
        // needs a 0 bit. The first write therefore has to report a change.
        ConfigSetBinary set = makeSet(2, 16, [](size_t) { return 0xFF; });
        // Preset to the opposite of what is expected, here and before the second write, so a call
        // that never sets the flag is noticed. Writing the same bytes again must report false.
        bool changed = false;
        ASSERT_TRUE(p->valueToMem(set, changed));
        EXPECT_TRUE(changed);
        changed = true;
        ASSERT_TRUE(p->valueToMem(set, changed));
        EXPECT_FALSE(changed);

        auto q = c.create();
        // The written meta carries the default and not the current value, so q starts at the
        // default and can get the other value only from the image.
        q->fromMeta(p->toMeta());
        EXPECT_EQ("", q->metaError);
        EXPECT_EQ(p->toMeta(), q->toMeta());
        EXPECT_EQ(c.defaultText, textOf(*q));
        ASSERT_TRUE(q->valueFromMem(set, false));
        EXPECT_EQ(c.otherText, textOf(*q));
        EXPECT_TRUE(q->isValueChanged());
    }
}

// A location that does not fit the set: false, set and changed untouched.
TEST(TypedParamsCommon, LocationOutsideTheSet) {
    for (const TypeCase& c : typeCases()) {
        SCOPED_TRACE(c.label);
        auto p = c.create();
        p->fromMeta(c.meta);
        p->memLocation.page = 3;  // the set has pages 0 and 1 only
        // Counting bytes make a stray write visible wherever it lands, which a uniform fill could
        // hide.
        ConfigSetBinary set = makeSet(2, 16, [](size_t n) { return static_cast<unsigned char>(n); });
        const std::vector<unsigned char> before = set.image;
        // Starts as true because a refused write must not even clear it.
        bool changed = true;
        EXPECT_FALSE(p->valueToMem(set, changed));
        EXPECT_TRUE(changed);
        EXPECT_EQ(before, set.image);
        EXPECT_FALSE(p->valueFromMem(set, false));
        EXPECT_FALSE(p->valueFromMem(set, true));
        EXPECT_EQ(c.defaultText, textOf(*p));
        EXPECT_FALSE(p->isValueChanged());
    }
}

// ---------------------------------------------------------------------------
// ConfigParamBool

TEST(ConfigParamBool, Meta) {
    // The expected metaError lists the failing keys joined by colons. A bad location does not stop
    // the default from being read: P2B0S1 is a byte field and b3s2 has two bits, both refused for
    // a boolean, yet the value becomes true. A missing or unreadable default gives false.
    const struct {
        const char* meta;
        const char* metaError;
        bool value;
    } cases[] = {
        {"memloc=P2B0b3s1\ndefault=true\n", "", true},
        {"memloc=P2B0b3s1\ndefault=b0\n", "", false},
        {"memloc=P2B0S1\ndefault=true\n", "memloc", true},
        {"memloc=P2B0b3s2\ndefault=1\n", "memloc", true},
        {"memloc=P2B0b3s1\n", "default", false},
        {"memloc=P2B0b3s1\ndefault=TRUE\n", "default", false},
        {"type=UInt\ndefault=yes\n", "type:memloc:default", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meta);
        ConfigParamBool p("Device.Flag");
        p.fromMeta(std::string(c.meta));
        // Meta errors do not keep a parameter undefined, so code that needs a sound description
        // has to look at metaError as well.
        EXPECT_TRUE(p.defined);
        EXPECT_EQ(c.metaError, p.metaError);
        EXPECT_EQ(c.value, p.value);
        EXPECT_EQ(c.value, p.defaultValue);
    }
    // The whole written text is compared, which fixes its form: keys in alphabetical order, a tab
    // before each, and the items absent from the input written with their defaults. The name is
    // not part of it.
    ConfigParamBool p(7ull);
    p.fromMeta(std::string("memloc=P2B0b3s1\ndefault=true\n"));
    EXPECT_EQ("\tDefault=true\n\tDescription=\"\"\n\tHidden=false\n\tMemLoc=P2B0b3s1\n\tReset=None\n\tType=Bool\n",
              p.toMeta());
}

TEST(ConfigParamBool, ValueTexts) {
    // Matching is exact, with no trimming and no other letter case. For a refused text the value
    // column holds the default, true.
    const struct {
        const char* text;
        bool ok;
        bool value;
    } cases[] = {
        {"true", true, true},   {"1", true, true},      {"b1", true, true},   {"false", true, false},
        {"0", true, false},     {"b0", true, false},    {"TRUE", false, true}, {"", false, true},
        {" true", false, true}, {"2", false, true},     {"yes", false, true},  {"b", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ConfigParamBool p("Device.Flag");
        p.fromMeta(std::string("memloc=P0B0b0s1\ndefault=true\n"));
        EXPECT_EQ(c.ok, p.valueFromString(c.text, false));
        EXPECT_EQ(c.value, p.value);
        // The default is true, so the mark is up exactly when false was stored.
        EXPECT_EQ(!c.value, p.isValueChanged());
    }
}

// The one bit at byte 1, bit 3; the other bits of the image stay.
TEST(ConfigParamBool, Memory) {
    ConfigParamBool p("Device.Flag");
    p.fromMeta(std::string("memloc=P0B1b3s1\ndefault=false\n"));
    // 0xF7 is 1111 0111 in binary: bit 3, counted from the lowest bit as 0, is the only one clear.
    // The first read gives false although the neighbouring bits are ones.
    ConfigSetBinary set = makeSet(1, 4, [](size_t) { return 0xF7; });
    EXPECT_TRUE(p.valueFromMem(set, false));
    EXPECT_FALSE(p.value);

    ASSERT_TRUE(p.setValue(true));
    bool changed = false;
    ASSERT_TRUE(p.valueToMem(set, changed));
    EXPECT_TRUE(changed);
    // Setting bit 3 turns 0xF7 into 0xFF in byte 1 alone.
    EXPECT_EQ("F7FFF7F7", hexOf(set.image, 0, 4));

    ConfigParamBool q("Device.Flag");
    q.fromMeta(std::string("memloc=P0B1b3s1\ndefault=false\n"));
    // With true as second argument the image is only checked, so the stored 1 bit does not reach
    // the value until the next call.
    EXPECT_TRUE(q.valueFromMem(set, true));
    EXPECT_FALSE(q.value);
    EXPECT_TRUE(q.valueFromMem(set, false));
    EXPECT_TRUE(q.value);
    EXPECT_TRUE(q.isValueChanged());

    // A byte-field location is no boolean location.
    q.memLocation = KELM::ConfigHandler::ConfigMemLocation(0, 1, 1);
    // The location is tested on each memory call and not just while reading the meta: it was
    // replaced after fromMeta, and both directions refuse it.
    changed = false;
    EXPECT_FALSE(q.valueToMem(set, changed));
    EXPECT_FALSE(q.valueFromMem(set, false));
}

// ---------------------------------------------------------------------------
// ConfigParamUInt

TEST(ConfigParamUInt, Meta) {
    // Numbers may be decimal, 0x or 0X hexadecimal, or b binary, and the whole text has to be a
    // number. A byte field may have up to 4 bytes and a bit field up to 32 bits, hence the errors
    // for S5 and s33. An empty "mpy=" counts as absent and leaves 1, whereas "mpy=x" is an error
    // and leaves 0.
    const struct {
        const char* meta;
        const char* metaError;
        // An unreadable number becomes 0, but a readable default outside the range is kept and
        // still reported. With min=1e3 and max=3.5 both limits become 0, so the default 0X1F,
        // which reads as 31, is above the maximum: it is stored and listed as an error.
        unsigned int value, minValue, maxValue, mpy;
        // Only the lower-case letters count: "X" leaves 'd' in place and raises no meta error.
        char exportFormat;
        const char* unit;
    } cases[] = {
        {"memloc=P0B0S2\nmin=1\nmax=0x10\ndefault=0\n", "default", 0, 1, 16, 1, 'd', ""},
        {"memloc=P0B0S2\n", "min:max:default", 0, 0, 0, 1, 'd', ""},
        {"memloc=P0B0S2\nmin=0\nmax=0xFFFF\ndefault=b101\nmpy=10\nexportformat=x\nunit=ms\n", "", 5, 0, 0xFFFF,
         10, 'x', "ms"},
        // A number at the start of a longer text is none.
        {"memloc=P0B0b4s12\nmin=0\nmax=100\ndefault=12abc\nexportformat=X\nunit=\"k Hz\"\n", "default", 0, 0, 100,
         1, 'd', "k Hz"},
        {"memloc=P0B0S2\nmin=1e3\nmax=3.5\nmpy=10x\ndefault=0X1F\n", "min:max:mpy:default", 31, 0, 0, 0, 'd', ""},
        {"memloc=P0B0S4\nmin=0\nmax=0xFFFFFFFF\ndefault=4294967295\nexportformat=b\n", "", 4294967295u, 0, 4294967295u,
         1, 'b', ""},
        // A minus sign is no unsigned number.
        {"memloc=P0B0S4\nmin=0\nmax=-1\ndefault=-1\nexportformat=b\n", "max:default", 0, 0, 0, 1, 'b', ""},
        {"memloc=P0B0S2\nmin=0\nmax=10\ndefault=11\nmpy=\n", "default", 11, 0, 10, 1, 'd', ""},
        {"memloc=P0B0S2\nmin=0\nmax=10\ndefault=2\nmpy=x\n", "mpy", 2, 0, 10, 0, 'd', ""},
        {"memloc=P0B0S5\nmin=a\nmax=b\nmpy=c\ndefault=d\n", "memloc:min:max:mpy:default", 0, 0, 0, 0, 'd', ""},
        {"memloc=P0B0b0s33\nmin=0\nmax=1\ndefault=1\n", "memloc", 1, 0, 1, 1, 'd', ""},
        {"memloc=P0B0b0s32\nmin=0\nmax=1\ndefault=1\n", "", 1, 0, 1, 1, 'd', ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meta);
        ConfigParamUInt p("Device.Number");
        p.fromMeta(std::string(c.meta));
        EXPECT_EQ(c.metaError, p.metaError);
        EXPECT_EQ(c.value, p.value);
        EXPECT_EQ(c.value, p.defaultValue);
        EXPECT_EQ(c.minValue, p.minValue);
        EXPECT_EQ(c.maxValue, p.maxValue);
        EXPECT_EQ(c.mpy, p.mpy);
        EXPECT_EQ(c.exportFormat, p.exportFormat);
        EXPECT_EQ(c.unit, p.unit);
    }
}

TEST(ConfigParamUInt, RangeAndNotations) {
    ConfigParamUInt p("Device.Number");
    p.fromMeta(std::string("memloc=P0B0S2\nmin=1\nmax=0x10\ndefault=0\n"));
    // The parameter already holds 0 from its out-of-range default, yet setting 0 again is refused:
    // the range applies even to the value held. Both limits are inclusive, so 16 passes and 17
    // does not.
    EXPECT_FALSE(p.setValue(0));
    EXPECT_FALSE(p.setValue(17));
    EXPECT_TRUE(p.setValue(16));
    EXPECT_TRUE(p.isValueChanged());

    // The value column is what remains after the storing call, 16 for a refused text. "b" has no
    // digits and "b12" has a digit that is not binary; "0x11" reads well but is 17, one above the
    // maximum.
    const struct {
        const char* text;
        bool ok;
        unsigned int value;
    } texts[] = {
        {"0x10", true, 16}, {"b101", true, 5}, {"12", true, 12},  {"1", true, 1},   {"0", false, 16},
        {"17", false, 16},  {"0x11", false, 16}, {"", false, 16}, {"b", false, 16}, {"zz", false, 16},
        {"b12", false, 16},
    };
    for (const auto& c : texts) {
        SCOPED_TRACE(c.text);
        // Starts each row from the same value, so a refusal shows as 16 whatever the row before
        // stored.
        ASSERT_TRUE(p.setValue(16));
        EXPECT_EQ(c.ok, p.valueFromString(c.text, true));
        EXPECT_EQ(16u, p.value);
        EXPECT_EQ(c.ok, p.valueFromString(c.text, false));
        EXPECT_EQ(c.value, p.value);
    }

    // The export format picks the notation of the value text: upper-case hex digits after 0x,
    // binary digits after b, no padding with zeros.
    const struct {
        char format;
        unsigned int value;
        const char* text;
    } formats[] = {{'x', 255, "0xFF"}, {'b', 0, "b0"}, {'d', 7, "7"}, {'x', 0, "0x0"}};
    for (const auto& f : formats) {
        SCOPED_TRACE(f.text);
        ConfigParamUInt q("Device.Number");
        // The left operand is a std::string, so the format is appended as one character and not as
        // a number.
        q.fromMeta(std::string("memloc=P0B0S1\nmin=0\nmax=255\ndefault=0\nexportformat=") + f.format + "\n");
        ASSERT_TRUE(q.setValue(f.value));
        EXPECT_EQ(f.text, textOf(q));
    }
}

// Values into and out of bit and byte fields of a 2 x 4 byte image preset to
// 0xA5; a value wider than its field is refused and the image stays.
TEST(ConfigParamUInt, Memory) {
    // Bytes are stored highest first, and bits count from the lowest bit of the field's last byte.
    // For P0B0b4s12 the first two bytes form 0xA5A5; bits 4 to 15 take 0x234 and the low four bits
    // keep 5, giving 0x2345. P0B2b0s12 replaces the low 12 bits instead: 0xA5A5 becomes 0xAFFF.
    const struct {
        const char* memloc;
        unsigned int value;
        bool written;
        const char* image;
    } cases[] = {
        {"P0B0b4s12", 0x234, true, "2345A5A5" "A5A5A5A5"},
        {"P0B0b4s12", 0x1234, false, "A5A5A5A5" "A5A5A5A5"},
        {"P0B2b0s12", 0xFFF, true, "A5A5AFFF" "A5A5A5A5"},
        {"P1B1S1", 0x7F, true, "A5A5A5A5" "A57FA5A5"},
        {"P1B1S1", 0x100, false, "A5A5A5A5" "A5A5A5A5"},
        {"P1B1S3", 0xABCDEF, true, "A5A5A5A5" "A5ABCDEF"},
        {"P1B1S3", 0x1000000, false, "A5A5A5A5" "A5A5A5A5"},
        {"P0B0S4", 0xFFFFFFFF, true, "FFFFFFFF" "A5A5A5A5"},
        {"P1B0b0s32", 0x12345678, true, "A5A5A5A5" "12345678"},
        {"P1B2S4", 1, false, "A5A5A5A5" "A5A5A5A5"},  // leaves the page
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.memloc) + " " + std::to_string(c.value));
        ConfigParamUInt p("Device.Number");
        // The range spans all 32-bit values, so setValue takes each row and only the width or
        // place of the field can cause a refusal.
        p.fromMeta(std::string("min=0\nmax=0xFFFFFFFF\ndefault=0\nmemloc=") + c.memloc + "\n");
        ASSERT_EQ("", p.metaError);
        ASSERT_TRUE(p.setValue(c.value));
        ConfigSetBinary set = makeSet(2, 4, [](size_t) { return 0xA5; });
        // Written: the image changed. Refused: changed untouched.
        bool changed = !c.written;
        EXPECT_EQ(c.written, p.valueToMem(set, changed));
        EXPECT_TRUE(changed);
        EXPECT_EQ(c.image, hexOf(set.image, 0, 8));
        EXPECT_EQ(c.value, p.value);
        // A refused write left nothing in the image that could be read back.
        if (!c.written) continue;
        ConfigParamUInt q("Device.Number");
        // The location reaches q through the written meta, so this also proves that bit and byte
        // fields are both written in a form that reads back.
        q.fromMeta(p.toMeta());
        ASSERT_TRUE(q.valueFromMem(set, false));
        EXPECT_EQ(c.value, q.value);
    }
}

TEST(ConfigParamUInt, MemoryCheckOnlyTestsTheRange) {
    ConfigParamUInt p("Device.Number");
    p.fromMeta(std::string("memloc=P0B0S1\nmin=2\nmax=9\ndefault=5\n"));
    // The range is 2 to 9: the rows sit on both limits and one step outside each. 0xFF fits the
    // byte but not the range.
    const struct {
        unsigned char stored;
        bool valid;
    } cases[] = {{1, false}, {2, true}, {9, true}, {10, false}, {0xFF, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.stored));
        ConfigSetBinary set = makeSet(1, 1, [&c](size_t) { return c.stored; });
        EXPECT_EQ(c.valid, p.valueFromMem(set, true));
        EXPECT_EQ(5u, p.value);
        EXPECT_FALSE(p.isValueChanged());
        EXPECT_EQ(c.valid, p.valueFromMem(set, false));
        EXPECT_EQ(c.valid ? c.stored : 5u, p.value);
        // reset() alone would leave the mark up after the row that stores 2, and the next row's
        // check for no change would fail.
        p.reset();
        p.resetChangeMarker();
    }
}

TEST(ConfigParamUInt, WrittenMeta) {
    ConfigParamUInt p("Device.Number");
    p.fromMeta(std::string("memloc=P0B0S1\nmin=0\nmax=255\nmpy=1\ndefault=16\nexportformat=x\n"));
    const std::string meta = p.toMeta();
    // The export format x applies to the limits and the multiplier as well as the default. Each
    // item is searched with its tab and line break, so a longer key or value cannot match by
    // accident.
    for (const char* item : {"\tDefault=0x10\n", "\tMin=0x0\n", "\tMax=0xFF\n", "\tMpy=0x1\n", "\tExportFormat=x\n",
                             "\tUnit=\"\"\n", "\tType=UInt\n"}) {
        EXPECT_NE(std::string::npos, meta.find(item)) << item << " in\n" << meta;
    }
}

// ---------------------------------------------------------------------------
// ConfigParamAsciiString

TEST(ConfigParamAsciiString, Meta) {
    // Without maxsize the byte count of the location is used, 16 in the first row. A bit field
    // offers no such count, so maxsize is then an error too. A maxsize above the field size is
    // accepted, as 0x20 for 16 bytes shows, and a missing default is no error but the empty text.
    const struct {
        const char* meta;
        const char* metaError;
        // One more than the longest text: with 4, "abc" passes and "abcd" is an error, though it
        // is still stored. An unusable maxsize leaves 1, which admits just the empty text, so "x"
        // then fails as well.
        unsigned int maxSize;
        const char* value;
    } cases[] = {
        {"memloc=P5B0S16\n", "", 16, ""},
        {"memloc=P5B0S16\nmaxsize=4\ndefault=abc\n", "", 4, "abc"},
        {"memloc=P5B0S16\nmaxsize=4\ndefault=abcd\n", "default", 4, "abcd"},
        {"memloc=P5B0S16\nmaxsize=0\n", "maxsize", 1, ""},
        {"memloc=P5B0S16\nmaxsize=many\ndefault=x\n", "maxsize:default", 1, "x"},
        {"memloc=P5B0S16\nmaxsize=0x20\ndefault=\"two  blanks\"\n", "", 32, "two  blanks"},
        {"memloc=P5B0b0s8\n", "memloc:maxsize", 1, ""},
        {"memloc=P5B0b0s8\nmaxsize=8\ndefault=ok\n", "memloc", 8, "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meta);
        ConfigParamAsciiString p("Device.Name");
        p.fromMeta(std::string(c.meta));
        EXPECT_EQ(c.metaError, p.metaError);
        EXPECT_EQ(c.maxSize, p.maxSize);
        EXPECT_EQ(c.value, p.value);
        EXPECT_EQ(c.value, p.defaultValue);
    }
}

TEST(ConfigParamAsciiString, ValidTexts) {
    ConfigParamAsciiString p("Device.Name");
    p.fromMeta(std::string("memloc=P0B0S6\n"));  // at most 5 characters
    // Accepted characters run from the blank to the tilde; 0x1F and 0x7F are the nearest ones
    // outside.
    const struct {
        // A std::string, because a plain literal would end at the embedded null and "a\0b" would
        // be tested as the valid text "a".
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},           {"abcde", true},           {"abcdef", false},    {" ~\"= ", true},
        {"a\tb", false},      {"a\nb", false},           {"\x7F", false},      {"\x80", false},
        {"\xFF", false},      {std::string("a\0b", 3), false},                 {"\x1F", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.valid, p.valueFromString(c.text, true));
        EXPECT_EQ("", p.value);
        EXPECT_EQ(c.valid, p.setValue(c.text));
        EXPECT_EQ(c.valid ? c.text : "", p.value);
        // Empties the value again, so that a refused row cannot pass or fail on the text of the
        // row before.
        p.reset();
    }
}

// A 4-byte field, once within a page and once running over the end of page 0
// into page 1.
TEST(ConfigParamAsciiString, Memory) {
    const struct {
        const char* memloc;
        // Index in the whole image: with 8-byte pages, P0B6S4 covers indexes 6 to 9, the last two
        // bytes of page 0 and the first two of page 1.
        unsigned int offset;
    } places[] = {{"P0B0S4", 0}, {"P0B6S4", 6}};
    for (const auto& place : places) {
        SCOPED_TRACE(place.memloc);
        // Keeps maxsize apart from the four bytes of the field, so the two limits can be tested
        // separately.
        const auto meta = [&place](unsigned int maxSize) {
            return std::string("memloc=") + place.memloc + "\nmaxsize=" + std::to_string(maxSize) + "\n";
        };
        ConfigSetBinary set = makeSet(2, 8);
        // Copies exactly four bytes. A text of three characters still works, since a std::string
        // yields a null at index size(); a shorter one would be read out of range.
        const auto load = [&set, &place](const std::string& bytes) {
            for (size_t i = 0; i < 4; ++i) set.image[place.offset + i] = static_cast<unsigned char>(bytes[i]);
        };

        ConfigParamAsciiString p("Device.Name");
        p.fromMeta(meta(8));
        // The explicit length keeps the C behind the null. Reading ends at the first null, so the
        // leftover byte neither joins the text nor makes it invalid.
        load(std::string("AB\0C", 4));
        EXPECT_TRUE(p.valueFromMem(set, false));
        EXPECT_EQ("AB", p.value);

        // A full field needs no terminating null. Four characters are within maxsize 8, but the
        // parameter with maxsize 4 takes three at most and refuses the same bytes.
        load("WXYZ");
        EXPECT_TRUE(p.valueFromMem(set, false));
        EXPECT_EQ("WXYZ", p.value);
        ConfigParamAsciiString shorter("Device.Name");
        shorter.fromMeta(meta(4));
        EXPECT_FALSE(shorter.valueFromMem(set, false));
        EXPECT_EQ("", shorter.value);

        // The tab is not an accepted character, so the text is refused in both modes and the
        // earlier WXYZ stays.
        load("A\tB\0");
        EXPECT_FALSE(p.valueFromMem(set, true));
        EXPECT_FALSE(p.valueFromMem(set, false));
        EXPECT_EQ("WXYZ", p.value);

        ASSERT_TRUE(p.setValue("AB"));
        bool changed = false;
        ASSERT_TRUE(p.valueToMem(set, changed));
        EXPECT_TRUE(changed);
        // Unused bytes of the field are filled with nulls, so the 42 left there by the former
        // content is gone.
        EXPECT_EQ("41420000", hexOf(set.image, place.offset, 4));

        // Five characters do not fit the four bytes: set untouched.
        ASSERT_TRUE(p.setValue("ABCDE"));
        // setValue took the five characters because maxsize 8 allows seven; the four bytes of the
        // field matter only when writing to the image.
        const std::vector<unsigned char> before = set.image;
        changed = true;
        EXPECT_FALSE(p.valueToMem(set, changed));
        EXPECT_TRUE(changed);
        EXPECT_EQ(before, set.image);
    }
}

TEST(ConfigParamAsciiString, WrittenMetaQuotesTheDefault) {
    ConfigParamAsciiString p("Device.Name");
    // The quotes belong to the meta notation: they are dropped on reading and put back on writing,
    // which keeps the blanks and the equals sign inside the value.
    p.fromMeta(std::string("memloc=P0B0S8\ndefault=\"a = b\"\n"));
    ASSERT_EQ("a = b", p.value);
    const std::string meta = p.toMeta();
    EXPECT_NE(std::string::npos, meta.find("\tDefault=\"a = b\"\n")) << meta;
    EXPECT_NE(std::string::npos, meta.find("\tMaxSize=8\n")) << meta;
    // Texts are taken as they stand: quotes and blanks stay.
    EXPECT_TRUE(p.valueFromString(" \"q\" ", false));
    EXPECT_EQ(" \"q\" ", textOf(p));
}

// ---------------------------------------------------------------------------
// ConfigParamIpV4 and ConfigParamIpV6. Expected texts and bytes are those of
// Python's ipaddress module (str(), upper-cased, and packed).

TEST(ConfigParamIp, V4Texts) {
    // The address has to fill the whole text: a trailing blank, a part with a leading zero such as
    // 010, and bytes behind an embedded null are all refused.
    const struct {
        std::string text;
        const char* written;  // null: refused
        const char* bytes;
    } cases[] = {
        {"192.168.10.1", "192.168.10.1", "C0A80A01"},
        {"0.0.0.0", "0.0.0.0", "00000000"},
        {"255.255.255.255", "255.255.255.255", "FFFFFFFF"},
        {"", nullptr, ""},
        {"fe80::1", nullptr, ""},
        {"1.2.3", nullptr, ""},
        {"256.1.1.1", nullptr, ""},
        {"192.168.010.1", nullptr, ""},
        {"1.2.3.4 ", nullptr, ""},
        {std::string("1.2.3.4\0x", 9), nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ConfigParamIpV4 p("Net.Address");
        p.fromMeta(std::string("memloc=P1B0S4\ndefault=10.0.0.1\n"));
        ConfigSetBinary set = makeSet(2, 4);
        bool changed = false;
        const bool ok = c.written != nullptr;
        EXPECT_EQ(ok, p.valueFromString(c.text, true));
        EXPECT_EQ(ok, p.valueFromString(c.text, false));
        EXPECT_EQ(ok ? c.written : "10.0.0.1", textOf(p));
        ASSERT_TRUE(p.valueToMem(set, changed));
        // Page 1 starts at index 4, and the first number of the address goes into the first byte:
        // 192 is C0, 168 is A8.
        EXPECT_EQ(ok ? c.bytes : "0A000001", hexOf(set.image, 4, 4));
        EXPECT_EQ("00000000", hexOf(set.image, 0, 4));
    }
}

TEST(ConfigParamIp, V6Texts) {
    // The written form shortens the longest run of zero groups, and the first one if two are
    // equally long. 1:0:0:2:0:0:0:3 has runs of two and three, so the second is cut to give
    // 1:0:0:2::3. A single zero group is written out.
    const struct {
        std::string text;
        const char* written;  // null: refused
        const char* bytes;
    } cases[] = {
        {"fe80::1", "FE80::1", "FE800000000000000000000000000001"},
        {"2001:db8:0:0:1:0:0:1", "2001:DB8::1:0:0:1", "20010DB8000000000001000000000001"},
        {"::", "::", "00000000000000000000000000000000"},
        {"1:0:2:3:4:5:6:7", "1:0:2:3:4:5:6:7", "00010000000200030004000500060007"},
        {"1:0:0:2:0:0:0:3", "1:0:0:2::3", "00010000000000020000000000000003"},
        {"1:0:0:2:0:0:3:4", "1::2:0:0:3:4", "00010000000000020000000000030004"},
        {"ABCD:EF01:2345:6789:abcd:ef01:2345:6789", "ABCD:EF01:2345:6789:ABCD:EF01:2345:6789",
         "ABCDEF0123456789ABCDEF0123456789"},
        {"", nullptr, ""},
        {"10.0.0.1", nullptr, ""},
        {"1::2::3", nullptr, ""},
        {"12345::", nullptr, ""},
        {"g::1", nullptr, ""},
        {std::string("::1\0", 4), nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ConfigParamIpV6 p("Net.Address6");
        p.fromMeta(std::string("memloc=P0B2S16\ndefault=::1\n"));  // crosses into page 1
        ConfigSetBinary set = makeSet(2, 16);
        bool changed = false;
        const bool ok = c.written != nullptr;
        EXPECT_EQ(ok, p.valueFromString(c.text, false));
        EXPECT_EQ(ok ? c.written : "::1", textOf(p));
        ASSERT_TRUE(p.valueToMem(set, changed));
        EXPECT_EQ(ok ? c.bytes : "00000000000000000000000000000001", hexOf(set.image, 2, 16));
        // For a refused text the expected form is a null pointer, which the checks below could not
        // use.
        if (!ok) continue;
        ConfigParamIpV6 q("Net.Address6");
        // The same text now comes in as a meta default, showing that this path accepts the same
        // spellings and writes the shortened upper-case form.
        q.fromMeta(std::string("memloc=P0B2S16\ndefault=") + c.text + "\n");
        EXPECT_EQ("", q.metaError);
        EXPECT_NE(std::string::npos, q.toMeta().find(std::string("\tDefault=") + c.written + "\n"));
        EXPECT_TRUE(q.valueFromMem(set, false));
        EXPECT_EQ(c.written, textOf(q));
    }
}

// An address needs a byte field of exactly its own size: S6 is refused for IPv4, and so is a bit
// field of 32 bits although it holds as many bits. Unlike the ASCII string, a missing default is
// an error, and the value is then the all-zero address.
TEST(ConfigParamIp, Meta) {
    const struct {
        Factory create;
        const char* meta;
        const char* metaError;
        const char* value;
    } cases[] = {
        {make<ConfigParamIpV4>(), "memloc=P1B0S4\n", "default", "0.0.0.0"},
        {make<ConfigParamIpV4>(), "memloc=P1B0S4\ndefault=fe80::1\n", "default", "0.0.0.0"},
        {make<ConfigParamIpV4>(), "memloc=P1B0S6\ndefault=1.2.3.4\n", "memloc", "1.2.3.4"},
        {make<ConfigParamIpV4>(), "memloc=P1B0b0s32\ndefault=1.2.3.4\n", "memloc", "1.2.3.4"},
        {make<ConfigParamIpV4>(), "type=IPv6\ndefault=x\n", "type:memloc:default", "0.0.0.0"},
        {make<ConfigParamIpV6>(), "memloc=P1B0S16\n", "default", "::"},
        {make<ConfigParamIpV6>(), "memloc=P1B0S4\ndefault=::1\n", "memloc", "::1"},
        {make<ConfigParamIpV6>(), "memloc=P1B0S16\ndefault=1.2.3.4\n", "default", "::"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meta);
        auto p = c.create();
        p->fromMeta(std::string(c.meta));
        EXPECT_EQ(c.metaError, p->metaError);
        EXPECT_EQ(c.value, textOf(*p));
        // Goes on just for rows whose error text starts with memloc; "type:memloc:default" starts
        // otherwise and is skipped.
        if (p->metaError.compare(0, 6, "memloc") != 0) continue;
        // Pages of 32 bytes have room for each of these fields, so the refusals come from the kind
        // or size of the location and not from the end of the set.
        ConfigSetBinary set = makeSet(2, 32, [](size_t n) { return static_cast<unsigned char>(n); });
        const std::vector<unsigned char> before = set.image;
        bool changed = false;
        EXPECT_FALSE(p->valueToMem(set, changed));
        EXPECT_FALSE(p->valueFromMem(set, false));
        EXPECT_EQ(before, set.image);
        EXPECT_EQ(c.value, textOf(*p));
    }
}

TEST(ConfigParamIp, DirectValues) {
    ConfigParamIpV4 p("Net.Address");
    // An address object is refused before the meta is read, just as a text is.
    EXPECT_FALSE(p.setValue(KELM::IpV4Address("1.2.3.4")));
    p.fromMeta(std::string("memloc=P1B0S4\ndefault=1.2.3.4\n"));
    EXPECT_TRUE(p.setValue(KELM::IpV4Address("1.2.3.4")));
    EXPECT_FALSE(p.isValueChanged());
    EXPECT_TRUE(p.setValue(KELM::IpV4Address("1.2.3.5")));
    EXPECT_TRUE(p.isValueChanged());
    EXPECT_EQ(KELM::IpV4Address("1.2.3.5"), p.value);
    // Storing a value leaves the default alone, so the two differ from here on.
    EXPECT_EQ(KELM::IpV4Address("1.2.3.4"), p.defaultValue);
}
