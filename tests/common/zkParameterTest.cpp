/*
 * Exercises the ZkParameter text and file helpers with literal inputs: cutting "[NAME]" sections
 * out of a configuration text, splitting a section into tag=value entries, turning entries into a
 * map and back, and reading and writing whole files. Both walkers return the position to continue
 * from, but they end differently. getSection returns null once no further section is found, while
 * parseSection returns null together with its last entry, so a loop has to use that entry before
 * it stops. The file tests work in a fresh directory under /tmp and remove it at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "zkParameter.h"

namespace {

struct Entry {
    std::string tag;
    std::string value;
};

// Every entry parseSection yields for a text, until the text ends.
std::vector<Entry> entries(const std::string& t, char sep, bool lower) {
    std::vector<Entry> out;
    const char* p = t.c_str();
    std::string tag, value;
    while (true) {
        p = ZkParameter::parseSection(p, tag, value, sep, lower);
        // Stored before the null test because the final entry arrives with the null. For "x=1:"
        // the first call yields x and 1 and returns the end of the text, and the second yields an
        // empty pair with null, so two entries come out.
        out.push_back({tag, value});
        if (p == nullptr) break;
    }
    return out;
}

}  // namespace

TEST(ParameterSection, ByName) {
    // A body starts right behind the ']' and runs to the next '[' or the end of the text, so it
    // keeps the newline after its header. [EMPTY] touches the next header and has an empty body,
    // and "x=1" belongs to no section.
    const std::string cfg = "x=1\n[OUTPUTTER]\nlogconsole=on\n[QUIRN]\nlogtcp=on\n[EMPTY][LAST]\ntail";
    EXPECT_EQ("\nlogconsole=on\n", ZkParameter::getSection(cfg, "OUTPUTTER"));
    EXPECT_EQ("\nlogtcp=on\n", ZkParameter::getSection(cfg, "QUIRN"));
    EXPECT_EQ("", ZkParameter::getSection(cfg, "EMPTY"));
    EXPECT_EQ("\ntail", ZkParameter::getSection(cfg, "LAST"));
    EXPECT_EQ("", ZkParameter::getSection(cfg, "outputter"));
    EXPECT_EQ("", ZkParameter::getSection(cfg, "MISSING"));
    // A missing section and an existing one without a body both give an empty string, so a caller
    // cannot tell them apart by the result.
    EXPECT_EQ("", ZkParameter::getSection("[END]", "END"));
    // The search is textual: a header inside a value is found; the first occurrence counts.
    EXPECT_EQ("=1\n", ZkParameter::getSection("[A]\nv=\"[B]=1\n[B]\nb=2", "B").substr(0, 3));
    EXPECT_EQ("\nfirst\n", ZkParameter::getSection("[S]\nfirst\n[S]\nsecond\n", "S"));

    const std::string built = ZkParameter::buildSectionBody("OUTPUTTER", "logconsole=on");
    EXPECT_EQ("[OUTPUTTER]\nlogconsole=on\n", built);
    EXPECT_EQ("\nlogconsole=on\n", ZkParameter::getSection(built, "OUTPUTTER"));
}

TEST(ParameterSection, WalkAllSections) {
    // Text before the first '[' is skipped, and "[]" counts as a section with an empty name. The
    // last body ends with the text and is still delivered with a non-null result; the null comes
    // one call later.
    const std::string cfg = "junk[A]\na=1\n[]\n[B]b=2";
    std::vector<std::pair<std::string, std::string>> found;
    const char* p = cfg.c_str();
    std::string name, body;
    while ((p = ZkParameter::getSection(p, name, body)) != nullptr) found.emplace_back(name, body);
    ASSERT_EQ(3u, found.size());
    EXPECT_EQ("A", found[0].first);
    EXPECT_EQ("\na=1\n", found[0].second);
    EXPECT_EQ("", found[1].first);
    EXPECT_EQ("B", found[2].first);
    EXPECT_EQ("b=2", found[2].second);
    EXPECT_EQ(nullptr, ZkParameter::getSection("[unclosed", name, body));
    EXPECT_EQ(nullptr, ZkParameter::getSection("", name, body));
    EXPECT_EQ(nullptr, ZkParameter::getSection(nullptr, name, body));
}

// A '[' without a ']' ends the walk with null, leaves what followed it as the
// name and the body empty, even when an earlier section had a body.
TEST(ParameterSection, UnterminatedHeaderKeepsName) {
    const struct {
        const char* text;
        const char* lastName;
    } cases[] = {
        {"[unclosed", "unclosed"},
        {"[A]\nx=1\n[Tail end\n", "Tail end\n"},
        {"[A]\nx=1\n[", ""},
        {"[a[b", "a[b"},
        {"no section", ""},
        {"[A]\nx=1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Both strings start filled, so the checks below show that the call returning null
        // overwrites them too.
        std::string name = "stale", body = "stale";
        const char* p = c.text;
        while ((p = ZkParameter::getSection(p, name, body)) != nullptr) {
        }
        EXPECT_EQ(c.lastName, name);
        EXPECT_EQ("", body);
    }
}

TEST(ParameterSection, ParseEntries) {
    // Quotes protect the separator and are dropped from the value: k="a:b":x=1 splits at the
    // second colon only. An unclosed quote runs to the end of the text. Quotes in a tag stay,
    // unquoted blanks vanish, and the lower flag changes the tag but not the value.
    struct {
        const char* text;
        char sep;
        bool lower;
        std::vector<std::pair<std::string, std::string>> expected;
    } cases[] = {
        {"TCP:IpAddress=10.0.0.1:Port=10001", ':', true, {{"tcp", ""}, {"ipaddress", "10.0.0.1"}, {"port", "10001"}}},
        {"k=\"a:b\":x=1", ':', true, {{"k", "a:b"}, {"x", "1"}}},
        {"log file = on", '\n', true, {{"logfile", "on"}}},
        {"Tag=VaLue", ':', true, {{"tag", "VaLue"}}},
        {"Tag=VaLue", ':', false, {{"Tag", "VaLue"}}},
        {"a=\"x y\"\"z\"", ':', false, {{"a", "x yz"}}},
        {"a=\"\"b", ':', false, {{"a", "b"}}},
        {"a=\"open: to end", ':', false, {{"a", "open: to end"}}},
        {"a=b=c", ':', false, {{"a", "b=c"}}},
        {"\"q\"=1", ':', false, {{"\"q\"", "1"}}},
        {":x=1", ':', false, {{"", ""}, {"x", "1"}}},
        {"x=1:", ':', false, {{"x", "1"}, {"", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = entries(c.text, c.sep, c.lower);
        ASSERT_EQ(c.expected.size(), got.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(c.expected[i].first, got[i].tag);
            EXPECT_EQ(c.expected[i].second, got[i].value);
        }
    }
    std::string tag = "t", value = "v";
    EXPECT_EQ(nullptr, ZkParameter::parseSection("", tag, value, ':', true));
    EXPECT_EQ("", tag);
    // The returned pointer lies just behind the separator, inside the caller's own text, so that
    // text must outlive the walk.
    const char* start = ":rest";
    EXPECT_EQ(start + 1, ZkParameter::parseSection(start, tag, value, ':', true));
}

TEST(ParameterSection, MapsBothWays) {
    ZkParameter::Map map;
    // The first of two equal tags wins, so b stays 2 and not 3. The entry "=x" has no tag and is
    // dropped, while "c" without '=' is kept with an empty value.
    ZkParameter::sectionToMap("b=2:a=1:b=3:=x:c", map, ':', true);
    EXPECT_EQ((ZkParameter::Map{{"a", "1"}, {"b", "2"}, {"c", ""}}), map);
    std::string value = "untouched";
    EXPECT_TRUE(ZkParameter::valueOfTag(map, "a", value));
    EXPECT_EQ("1", value);
    // The tag is stored as "port" because of the lower flag, and the lookup compares case exactly,
    // so "Port" is not found.
    ZkParameter::sectionToMap("Port=1", map, ':', true);
    EXPECT_FALSE(ZkParameter::valueOfTag(map, "Port", value));
    EXPECT_EQ("1", value);

    // Listed as b, a on purpose: the output follows the tag order of the map. The prefix goes
    // before each entry, and null means none.
    const ZkParameter::Map two{{"b", "2"}, {"a", "1"}};
    EXPECT_EQ("\ta=1\n\tb=2\n", ZkParameter::mapToSection(two, '\n', "\t"));
    EXPECT_EQ("a=1\nb=2\n", ZkParameter::mapToSection(two, '\n', nullptr));
    EXPECT_EQ("", ZkParameter::mapToSection({}, '\n', nullptr));
}

TEST(ParameterFiles, ReadAndWrite) {
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/kelm-param-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    const std::string path = std::string(dir) + "/cfg.txt";
    // The explicit length keeps the string from ending at the embedded zero byte. The 17 bytes are
    // 8 of text, the zero, 6 of "binary", 0xFF and the literal's own terminating zero.
    std::string content("[A]\nx=1\n\0binary\xFF", 17);
    ASSERT_TRUE(ZkParameter::writeToFile(path, content));
    std::string back = "old";
    ASSERT_TRUE(ZkParameter::readFromFile(path, back));
    EXPECT_EQ(content, back);
    // Replacing the file keeps no temporary files behind.
    ASSERT_TRUE(ZkParameter::writeToFile(path, "second"));
    ASSERT_TRUE(ZkParameter::readFromFile(path, back));
    EXPECT_EQ("second", back);
    // The -A option also lists dot files, so a hidden leftover would raise the count above 1.
    EXPECT_EQ(0, system((std::string("test $(ls -A ") + dir + " | wc -l) -eq 1").c_str()));

    std::string untouched = "keep";
    EXPECT_FALSE(ZkParameter::readFromFile(std::string(dir) + "/missing", untouched));
    EXPECT_EQ("keep", untouched);
    EXPECT_FALSE(ZkParameter::writeToFile(std::string(dir) + "/no/such/dir/file", "x"));
    unlink(path.c_str());
    rmdir(dir);
}

// A given mode holds whatever the umask, also over an existing file;
// without one the umask decides for a new file.
TEST(ParameterFiles, ModeOfTheWrittenFile) {
    char dir[] = "/tmp/kelm-param-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    // With a umask of 0 a file created without a mode gets the full 0666. The umask belongs to the
    // whole process, so the old one is put back below.
    const mode_t old = umask(0);
    struct Row {
        const char* file;
        int mode;
        mode_t expected;
    };
    // The order matters: the second row rewrites the file of the first with another mode, and the
    // third needs a name that does not exist yet. A mode of -1 stands for none given.
    for (const Row& row : {Row{"cfg.txt", 0600, 0600}, Row{"cfg.txt", 0640, 0640}, Row{"new.txt", -1, 0666}}) {
        SCOPED_TRACE(row.mode);
        const std::string path = std::string(dir) + "/" + row.file;
        ASSERT_TRUE(ZkParameter::writeToFile(path, "x", row.mode));
        struct stat st {};
        ASSERT_EQ(0, stat(path.c_str(), &st));
        // st_mode also holds the file type, which the mask removes.
        EXPECT_EQ(row.expected, st.st_mode & 07777);
    }
    umask(old);
    unlink((std::string(dir) + "/cfg.txt").c_str());
    unlink((std::string(dir) + "/new.txt").c_str());
    rmdir(dir);
}
