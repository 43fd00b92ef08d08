/*
 * Checks the three layers a meta text passes through. ConfigMeta splits the text at its brackets
 * into named bodies, ConfigMetaSection splits such a body into items of key and value, and
 * ConfigMetaHeader reads the header's body into number fields. Sections and items are walked with
 * a cursor kept in the object: the first call sets it to the start, each next call moves it on,
 * and after reading it stands at the end. Walks and writers follow the byte order of the names,
 * not the order of the text. The round-trip tests chain readers and writers to show what survives.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ConfigMeta.h"
#include "ConfigParam.h"

using KELM::ConfigHandler::ConfigMeta;
using KELM::ConfigHandler::ConfigMetaHeader;
using KELM::ConfigHandler::ConfigMetaSection;
using KELM::ConfigHandler::ConfigParam;

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Every section a walk from the first gives.
Entries walkSections(ConfigMeta& meta) {
    // The walk moves the cursor inside the object, which is why the argument is not const. The
    // header is not among the results; findHeader gives it.
    Entries out;
    std::string name, body;
    for (bool more = meta.firstSection(name, body); more; more = meta.nextSection(name, body))
        out.emplace_back(name, body);
    return out;
}

// Gives the items in byte order of their keys and leaves the section's cursor at its end.
Entries walkItems(ConfigMetaSection& section) {
    Entries out;
    std::string key, value;
    for (bool more = section.firstItem(key, value); more; more = section.nextItem(key, value))
        out.emplace_back(key, value);
    return out;
}

// A meta text rebuilt the way the model writes one: the header through its
// fields, each parameter section through its items. Values are quoted so that
// blanks and line feeds read from quoted stretches survive.
std::string rebuild(const std::string& text) {
    // Reading and writing use two objects, so inserting never disturbs the walk that feeds it.
    ConfigMeta in(text);
    ConfigMeta out;
    // Goes through the fields, so numbers come out in decimal and a missing header is written with
    // its defaults: "readertype = 0x10" becomes "ReaderType=16".
    out.insertHeader(ConfigMetaHeader(in.findHeader()).toString());
    std::string name, body;
    for (bool more = in.firstSection(name, body); more; more = in.nextSection(name, body)) {
        ConfigMetaSection items(body);
        ConfigMetaSection quoted;
        std::string key, value;
        for (bool m = items.firstItem(key, value); m; m = items.nextItem(key, value))
            quoted.insertItem(key, ConfigParam::quoteString(value));
        out.insertSection(name, quoted.toString());
    }
    return out.toString();
}

}  // namespace

// ---------------------------------------------------------------------------
// Sections of a meta text

TEST(ConfigMetaText, ReadsSectionsVerbatimFirstNameWins) {
    // Text before the first '[' belongs to no section. A body runs from its ']' up to the next
    // '[', so the line feed after the bracket is part of it, while "[A b ]a=1" has none.
    ConfigMeta meta("junk = 1\n[HEADER]\nReaderType=5\n[B.x]\n\tType=Bool\n\n[]\nlost\n[B.x]\nsecond\n"
                    "[header]\nh=1\n[A b ]a=1");
    EXPECT_EQ("\nReaderType=5\n", meta.findHeader());
    EXPECT_EQ("\n\tType=Bool\n\n", meta.findSection("B.x"));
    // Names are compared byte by byte: the trailing blank counts, and "a b " in lower case finds
    // nothing. A name not found gives an empty body, the same as a section without content.
    EXPECT_EQ("a=1", meta.findSection("A b "));
    EXPECT_EQ("", meta.findSection("a b "));
    EXPECT_EQ("", meta.findSection("missing"));
    // "[header]" is an ordinary section; the empty name and the second B.x are dropped.
    EXPECT_EQ((Entries{{"A b ", "a=1"}, {"B.x", "\n\tType=Bool\n\n"}, {"header", "\nh=1\n"}}), walkSections(meta));

    // A new text replaces everything.
    meta.fromString("[C]c");
    EXPECT_EQ((Entries{{"C", "c"}}), walkSections(meta));
    EXPECT_EQ("", meta.findHeader());
}

// Only ']' ends a name. Without one, the rest of the text, line feeds and further '[' included,
// becomes the name of a section with an empty body. The usual rules then apply: a lone '[' gives
// an empty name and is dropped, and a second "A" loses to the first.
TEST(ConfigMetaText, UnterminatedBracketEndsReadingAsLastName) {
    const struct {
        const char* text;
        Entries sections;
    } cases[] = {
        {"[A]\nx=1\n[Tail part\ny=2", {{"A", "\nx=1\n"}, {"Tail part\ny=2", ""}}},
        {"[A]\nx=1\n[", {{"A", "\nx=1\n"}}},
        {"[A]\nfirst\n[A", {{"A", "\nfirst\n"}}},
        {"[a[b", {{"a[b", ""}}},
        {"no brackets at all", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ConfigMeta meta(c.text);
        EXPECT_EQ(c.sections, walkSections(meta));
    }
}

TEST(ConfigMetaText, WalkPassesHeaderAndMeetsLaterInserts) {
    ConfigMeta meta("[A]a[C]c[HEADER]h[M]m");
    std::string name = "keep", body = "keep";
    // The cursor stands at the end after reading.
    EXPECT_FALSE(meta.nextSection(name, body));
    // A failed step leaves both output strings as they were.
    EXPECT_EQ("keep", name);

    // Returns A and leaves the cursor on C, which decides which of the following inserts the walk
    // still meets.
    ASSERT_TRUE(meta.firstSection(name, body));
    EXPECT_EQ("A", name);
    meta.insertSection("B", "b");      // before the cursor (on C): not met
    meta.insertSection("D", "d");      // after the cursor: met
    meta.insertSection("A", "other");  // already there: keeps its body
    ASSERT_TRUE(meta.nextSection(name, body));
    EXPECT_EQ("C", name);
    ASSERT_TRUE(meta.nextSection(name, body));
    EXPECT_EQ("D", name);
    EXPECT_EQ("d", body);
    // A copy walks on by itself.
    ConfigMeta copy(meta);
    // In byte order the header falls between D and M. Both the original and the copy step over it,
    // each with its own cursor.
    ASSERT_TRUE(meta.nextSection(name, body));
    EXPECT_EQ("M", name);
    EXPECT_FALSE(meta.nextSection(name, body));
    ASSERT_TRUE(copy.nextSection(name, body));
    EXPECT_EQ("M", name);
    EXPECT_EQ("a", meta.findSection("A"));

    // The header as the last section: the walk ends on it.
    ConfigMeta last("[A]a[HEADER]h");
    ASSERT_TRUE(last.firstSection(name, body));
    EXPECT_FALSE(last.nextSection(name, body));
    ConfigMeta only("[HEADER]h");
    EXPECT_FALSE(only.firstSection(name, body));
}

TEST(ConfigMetaText, WritesHeaderFirstOnceThenSectionsInByteOrder) {
    ConfigMeta empty("no sections");
    // The header section is written even when nothing was read or inserted.
    EXPECT_EQ("[HEADER]\n\n", empty.toString());

    ConfigMeta meta;
    meta.insertSection("b", "\tK=v\n");
    meta.insertSection("A", "");
    meta.insertSection("Z", "z");
    meta.insertHeader("ReaderType=1\n");
    // The first header stays, as the first body does for a section name.
    meta.insertHeader("ignored");
    // The writer puts a line feed after each ']' and another after each body, so a body that ends
    // in one is followed by an empty line. 'Z' comes before 'b' because upper-case letters are
    // lower in byte order.
    EXPECT_EQ("[HEADER]\nReaderType=1\n\n[A]\n\n[Z]\nz\n[b]\n\tK=v\n\n", meta.toString());
    // Writing leaves the cursor at the end.
    std::string name, body;
    EXPECT_FALSE(meta.nextSection(name, body));
}

// Read and written again, every body gains the line feed after its ']' and
// one at its end; the items of each section stay the same.
TEST(ConfigMetaText, RawRoundTripGainsLineFeedsKeepsItems) {
    const std::string text = "[HEADER]\nReaderType=7\n[P.a]\n\tType=Bool\n\tDescription=\"x y\"\n";
    ConfigMeta first(text);
    const std::string written = first.toString();
    // The body read is "\nReaderType=7\n"; with the two line feeds added by the writer it becomes
    // "\n\nReaderType=7\n\n". Each further round would add two more.
    EXPECT_EQ("[HEADER]\n\nReaderType=7\n\n[P.a]\n\n\tType=Bool\n\tDescription=\"x y\"\n\n", written);
    ConfigMeta second(written);
    // Compares fields and items instead of text, since the added empty lines hold no '=' and so
    // give no item.
    EXPECT_EQ(ConfigMetaHeader(first.findHeader()), ConfigMetaHeader(second.findHeader()));
    ConfigMetaSection before(first.findSection("P.a")), after(second.findSection("P.a"));
    EXPECT_EQ(walkItems(before), walkItems(after));
}

// A text as the meta classes write it (item keys in lower case, as they are
// read; values quoted) comes back unchanged through all three readers and
// writers.
TEST(ConfigMetaText, ModelTextRoundTripsUnchanged) {
    // To come back unchanged the text must already stand as written: header fields in their fixed
    // order, item keys in byte order, values quoted. The unit holds blanks, an '=' and a line
    // feed, which only the quotes preserve.
    const std::string text =
        "[HEADER]\nReaderType=398\nConfigLayoutId=3\nConfigCustomLayoutId=0\nConfigVersion=2.-1\n\n"
        "[Device.Name]\n\tdescription=\"Name of the device\"\n\thidden=\"false\"\n\ttype=\"AsciiString\"\n"
        "\tunit=\"m = s\nline\"\n\n"
        "[Empty]\n\n";
    EXPECT_EQ(text, rebuild(text));
    // Any text, once rebuilt, stays fixed.
    const std::string loose = "x[HEADER]readertype = 0x10\n[S]\n k = \"a b\" \n\"q=1\nflag\n[T";
    const std::string once = rebuild(loose);
    EXPECT_EQ(once, rebuild(once));
    // In the loose text a quote ahead of the '=' stays part of the key, "flag" has no '=' and
    // vanishes, and the unclosed "[T" becomes an empty section. The key starting with '"' sorts
    // before "k".
    EXPECT_NE(std::string::npos, once.find("[S]\n\t\"q=\"1\"\n\tk=\"a b\"\n\n[T]\n\n"));
}

// ---------------------------------------------------------------------------
// Items of a section

TEST(ConfigMetaItems, ReadingRules) {
    // Outside quotes blanks, tabs and carriage returns are dropped, also inside a key: "M E M"
    // reads as "mem". Keys turn to lower case, the first '=' separates key from value, and the
    // first of two equal keys wins.
    const struct {
        const char* text;
        Entries items;
    } cases[] = {
        {"Type = Bool", {{"type", "Bool"}}},
        {"\tUnit=m s\r\n", {{"unit", "ms"}}},
        {"Unit=\"m s\"", {{"unit", "m s"}}},
        {"D=\"a\nb=c\"\nE=1", {{"d", "a\nb=c"}, {"e", "1"}}},
        // Cut off inside quotes: not taken (cutItem names it).
        {"D=\"open\nto end", {}},
        {"E=1\nD=\"open", {{"e", "1"}}},
        // A line without '=' holds no value.
        {"\n  \n=x\nflag\nM E M = 1", {{"mem", "1"}}},
        {"E=1\nD", {{"e", "1"}}},
        {"k=first\nK=second", {{"k", "first"}}},
        {"a=b=c", {{"a", "b=c"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ConfigMetaSection section(c.text);
        EXPECT_EQ(c.items, walkItems(section));
        // Both cut-off texts contain "open" and break off in item D, so the key expected is "d";
        // for all other texts it is empty.
        EXPECT_EQ(std::string(c.text).find("open") != std::string::npos ? "d" : "", section.cutItem());
    }
}

TEST(ConfigMetaItems, FindInsertWriteAndWalk) {
    ConfigMetaSection section("b=2\na=1");
    std::string key = "keep", value = "keep";
    EXPECT_FALSE(section.nextItem(key, value));
    EXPECT_EQ("keep", key);
    EXPECT_EQ("1", section.findItem("a"));
    // Only reading from text turns keys to lower case. findItem and insertItem take the key
    // exactly as given, so "Type" inserted below is not found as "type".
    EXPECT_EQ("", section.findItem("A"));

    section.insertItem("Type", "Bool");  // kept as given
    section.insertItem("a", "other");    // there already
    EXPECT_EQ("\tType=Bool\n\ta=1\n\tb=2\n", section.toString());
    EXPECT_EQ("", section.findItem("type"));

    // Returns Type and leaves the cursor on "a". The item "c" inserted next lies further on and is
    // met, and the copy still stands on "a" after the original has walked to its end.
    ASSERT_TRUE(section.firstItem(key, value));
    EXPECT_EQ("Type", key);
    section.insertItem("c", "3");
    ConfigMetaSection copy(section);
    Entries rest;
    while (section.nextItem(key, value)) rest.emplace_back(key, value);
    EXPECT_EQ((Entries{{"a", "1"}, {"b", "2"}, {"c", "3"}}), rest);
    ASSERT_TRUE(copy.nextItem(key, value));
    EXPECT_EQ("a", key);

    section.fromString("");
    EXPECT_EQ("", section.toString());
    EXPECT_FALSE(section.firstItem(key, value));
}

// The type name is matched without regard to case, but a blank kept by quotes makes "Bool "
// unknown. Unknown, None and a missing type item all give 0.
TEST(ConfigMetaItems, ParamTypeFromTypeItem) {
    const struct {
        const char* text;
        unsigned int type;
    } cases[] = {
        {"Type = Bool", 1},       {"type=uint", 2},     {"TYPE=Selector", 10},  {"type=flags", 11},
        {"type=ByteArray", 15},   {"type=asciistring", 16}, {"type=IPv4", 20},  {"type=ipv6", 21},
        {"type=\"Bool \"", 0},    {"type=None", 0},     {"kind=Bool", 0},       {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.type, ConfigMetaSection(c.text).paramType());
    }
}

// ---------------------------------------------------------------------------
// Header

TEST(ConfigMetaHeader, ReadsFieldsByKey) {
    // Numbers may be decimal, 0x for hexadecimal, b for binary, or octal with a leading 0:
    // "0x10.010" gives 16 and 8, while "08" is no number. Text behind a number or a value beyond
    // 32 bits voids it, leaving 0 for the ids. One bad version part resets both to -1, though a
    // missing minor part keeps the major. Unlike section items, the last of repeated keys wins,
    // even when it is unreadable.
    const struct {
        const char* text;
        uint32_t readerType, layout, custom;
        int32_t major, minor;
    } cases[] = {
        {"", 0, 0, 0, -1, -1},
        {"Other=1\nreader type=\"\"", 0, 0, 0, -1, -1},
        {"ConfigVersion=2", 0, 0, 0, 2, -1},
        {"ReaderType=398\nConfigLayoutId=0x1F\nConfigCustomLayoutId=b101\nConfigVersion=3.12", 398, 31, 5, 3, 12},
        {"readertype=1\nREADERTYPE = 2", 2, 0, 0, -1, -1},
        {"ReaderType=12abc\nConfigLayoutId=abc\nConfigCustomLayoutId=-1", 0, 0, 0, -1, -1},
        {"ReaderType=1e3\nConfigLayoutId=3.5\nConfigCustomLayoutId=0x1G", 0, 0, 0, -1, -1},
        {"ReaderType=0X18E\nConfigLayoutId=100%", 398, 0, 0, -1, -1},
        {"ReaderType=4294967295\nConfigLayoutId=4294967296\nConfigCustomLayoutId=0x100000000", 4294967295u, 0,
         0, -1, -1},
        {"ConfigVersion=0x10.010", 0, 0, 0, 16, 8},
        {"ConfigVersion=-2.-0x3", 0, 0, 0, -2, -3},
        {"ConfigVersion=08.1", 0, 0, 0, -1, -1},
        {"ConfigVersion=x.3", 0, 0, 0, -1, -1},
        {"ConfigVersion=3.x", 0, 0, 0, -1, -1},
        {"ConfigVersion=3.4x", 0, 0, 0, -1, -1},
        {"ConfigVersion=3,4", 0, 0, 0, -1, -1},
        {"ConfigVersion=\" 3. 4\"", 0, 0, 0, 3, 4},
        {"ConfigVersion=4294967296.1", 0, 0, 0, -1, -1},
        {"ConfigVersion=1.0x100000000", 0, 0, 0, -1, -1},
        {"ConfigVersion=4294967295.2147483648", 0, 0, 0, -1, -2147483647 - 1},
        {"ConfigVersion=2.3\nConfigVersion=x", 0, 0, 0, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ConfigMetaHeader h(c.text);
        EXPECT_EQ(c.readerType, h.readerType);
        EXPECT_EQ(c.layout, h.configLayoutId);
        EXPECT_EQ(c.custom, h.configCustomLayoutId);
        // Version parts are signed but accept the whole unsigned 32-bit range, so 4294967295
        // arrives as -1 and 2147483648 as the lowest int32_t.
        EXPECT_EQ(c.major, h.configVersionMajor);
        EXPECT_EQ(c.minor, h.configVersionMinor);
    }
}

TEST(ConfigMetaHeader, WritesComparesAndClears) {
    ConfigMetaHeader h;
    EXPECT_EQ("ReaderType=0\nConfigLayoutId=0\nConfigCustomLayoutId=0\nConfigVersion=-1.-1\n", h.toString());
    h.readerType = 4294967295u;
    h.configLayoutId = 3;
    h.configCustomLayoutId = 9;
    // Written as a difference because 2147483648 does not fit an int, so the minus sign would
    // apply to a wider type.
    h.configVersionMajor = -2147483647 - 1;
    h.configVersionMinor = 7;
    const std::string text = h.toString();
    EXPECT_EQ("ReaderType=4294967295\nConfigLayoutId=3\nConfigCustomLayoutId=9\nConfigVersion=-2147483648.7\n", text);
    EXPECT_TRUE(ConfigMetaHeader(text) == h);

    // Each field on its own makes a difference.
    for (int field = 0; field < 5; ++field) {
        SCOPED_TRACE(field);
        // Read anew each round, so that exactly one field differs from h.
        ConfigMetaHeader other(text);
        uint32_t* const unsignedFields[] = {&other.readerType, &other.configLayoutId, &other.configCustomLayoutId};
        // readerType stands at its maximum and wraps to 0, which is defined for unsigned values
        // and still a difference. The signed fields start at the lowest value and at 7, so neither
        // can overflow.
        if (field < 3)
            ++*unsignedFields[field];
        else
            ++*(field == 3 ? &other.configVersionMajor : &other.configVersionMinor);
        EXPECT_FALSE(other == h);
    }
    // Reading takes the defaults first; clear goes back to them.
    h.fromString("ConfigLayoutId=4");
    EXPECT_TRUE(ConfigMetaHeader("ConfigLayoutId=4") == h);
    // Was 4294967295 before; the new text does not name it, so the default must have replaced it.
    EXPECT_EQ(0u, h.readerType);
    h.clear();
    EXPECT_TRUE(ConfigMetaHeader() == h);
}
