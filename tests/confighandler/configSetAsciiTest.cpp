/*
 * Checks ConfigSetAscii, which keeps named text values and a header and turns them into sectioned
 * text and back, and ConfigCategorySet, which holds category names. The sample texts, header and
 * entries near the top serve as input in one test and as the expected result in another, so
 * changing one of them means changing its partners. Reading is mostly checked from a table of
 * texts, each read into a set that already has content. The walk tests depend on a cursor kept
 * inside the set: firstParam places it, nextParam moves it on, and reading or clearing leaves it
 * at the end. File tests work in a temporary directory of their own.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "ConfigMeta.h"
#include "ConfigSetAscii.h"

using KELM::ConfigHandler::ConfigCategorySet;
using KELM::ConfigHandler::ConfigMetaHeader;
using KELM::ConfigHandler::ConfigSetAscii;

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// The five header fields, compared one by one so that a failure names the field.
struct HeaderFields {
    uint32_t readerType;
    uint32_t layoutId;
    uint32_t customLayoutId;
    int32_t major;
    int32_t minor;
};

// What a header holds in a new or cleared set, and what reading falls back to for a field the text
// does not give. The version parts are signed so that -1.-1 differs from a real version 0.0.
const HeaderFields DefaultHeader{0, 0, 0, -1, -1};

// Uses EXPECT rather than ASSERT, so one run reports all the fields that differ and the calling
// test goes on.
void expectHeader(const ConfigMetaHeader& header, const HeaderFields& want) {
    EXPECT_EQ(header.readerType, want.readerType);
    EXPECT_EQ(header.configLayoutId, want.layoutId);
    EXPECT_EQ(header.configCustomLayoutId, want.customLayoutId);
    EXPECT_EQ(header.configVersionMajor, want.major);
    EXPECT_EQ(header.configVersionMinor, want.minor);
}

ConfigMetaHeader makeHeader(const HeaderFields& fields) {
    ConfigMetaHeader header;
    header.readerType = fields.readerType;
    header.configLayoutId = fields.layoutId;
    header.configCustomLayoutId = fields.customLayoutId;
    header.configVersionMajor = fields.major;
    header.configVersionMinor = fields.minor;
    return header;
}

// Every entry a walk from the first gives.
Entries walk(ConfigSetAscii& set) {
    // The walk uses the set's own cursor, which is why the set is not const here. It leaves the
    // cursor at the end, so a test in the middle of its own walk would lose its place by calling
    // this.
    Entries out;
    std::string name, value;
    for (bool more = set.firstParam(name, value); more; more = set.nextParam(name, value))
        out.emplace_back(name, value);
    return out;
}

// insertParam keeps the value already there, so if a name came twice in the entries, the first
// value would stay.
void fill(ConfigSetAscii& set, const Entries& entries) {
    for (const auto& e : entries) set.insertParam(e.first, e.second);
}

// Compared byte for byte with the written text, so the blank line after each section and the
// section line of an empty parameter list are part of the expected form.
const char* const EmptySetText =
    "[HEADER]\n"
    "ReaderType=0\n"
    "ConfigLayoutId=0\n"
    "ConfigCustomLayoutId=0\n"
    "ConfigVersion=-1.-1\n"
    "\n"
    "[PARAMETER]\n"
    "\n";

// A set file as the set writes it: header fields set, names in byte order
// (upper case before lower case), a quoted value with blanks, an empty value.
const char* const FilledSetText =
    "[HEADER]\n"
    "ReaderType=398\n"
    "ConfigLayoutId=7\n"
    "ConfigCustomLayoutId=4294967295\n"
    "ConfigVersion=2.-3\n"
    "\n"
    "[PARAMETER]\n"
    "\tAirInterface.RFPower=0x1A\n"
    "\tHost.Name=\"reader one\"\n"
    "\tHost.Password=\n"
    "\tair.power=a=b\n"
    "\n";

// Matches FilledSetText field by field. The custom layout id is the largest 32-bit number and the
// minor version is negative, so a signed id or an unsigned version part would show up as a
// difference.
const HeaderFields FilledHeader{398, 7, 4294967295u, 2, -3};
// Listed in the order a walk gives: 'A' (0x41), 'H' (0x48), 'a' (0x61). The quotes round "reader
// one" belong to the text and not to the value, and a=b shows that only the first '=' separates
// name from value. Tests also pick these entries by index, so their order matters.
const Entries FilledEntries{{"AirInterface.RFPower", "0x1A"},
                            {"Host.Name", "reader one"},
                            {"Host.Password", ""},
                            {"air.power", "a=b"}};

// A directory of its own for the file tests, removed with all it holds.
class TempDir {
public:
    // mkdtemp overwrites the X characters in place, so the pattern has to be a writable array and
    // not a pointer to a literal. On failure the path stays empty, which each file test checks
    // before it goes on.
    TempDir() {
        char pattern[] = "/tmp/cfgasciiXXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made != nullptr) m_path = made;
    }
    // An empty path means no directory was made, so there is nothing to remove.
    ~TempDir() {
        if (!m_path.empty()) std::system(("rm -rf '" + m_path + "'").c_str());
    }
    const std::string& path() const { return m_path; }
    std::string file(const char* name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Gives the bytes unchanged. A file that cannot be opened gives an empty string, so a comparison
// with a non-empty text fails instead of the helper reporting the error.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is a temporary that is destroyed at the end of the statement, so the text is flushed
// and the file closed before the function returns. Existing content is cut off first.
void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The mask keeps the permission bits with set-id and sticky bits and drops the file type. A failed
// stat gives 0, which matches none of the modes the tests expect.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// Sets the umask for a scope; the tests run on one thread.
class UmaskScope {
public:
    // umask returns the mask it replaces, and the destructor puts that one back. The mask belongs
    // to the whole process, so without this a later test would create its files under the changed
    // mask.
    explicit UmaskScope(mode_t mask) : m_old(::umask(mask)) {}
    ~UmaskScope() { ::umask(m_old); }

private:
    mode_t m_old;
};

// Reading stops at a NUL byte, as at the end of the text.
const char NulText[] = "[PARAMETER]\na=1\n\0b=2\n";

// One row of the reading table. The text is a std::string because one case holds a NUL byte, at
// which a char pointer would end. The field "what" also becomes the test name, so it must be
// unique and made of letters, digits or underscores.
struct ReadCase {
    const char* what;
    std::string text;
    HeaderFields header;
    Entries entries;
    std::string damaged = "";  // the names damagedParam() gives
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReadCase. Failure messages then show the case name instead of the raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.what; }

}  // namespace

// ---------------------------------------------------------------------------
// Writing

TEST(ConfigSetAsciiWrite, NewSetIsHeaderDefaultsAndEmptyParameterSection) {
    ConfigSetAscii set;
    EXPECT_EQ(set.toString(), EmptySetText);
    expectHeader(*set.header(), DefaultHeader);
    EXPECT_TRUE(walk(set).empty());
}

TEST(ConfigSetAsciiWrite, FilledSetGivesHeaderAndTabbedLinesInByteOrder) {
    ConfigSetAscii set;
    const ConfigMetaHeader header = makeHeader(FilledHeader);
    set.setHeader(&header);
    // Inserted out of order: the text is in byte order of the names.
    fill(set, {FilledEntries[3], FilledEntries[1], FilledEntries[0], FilledEntries[2]});
    EXPECT_EQ(set.toString(), FilledSetText);
}

TEST(ConfigSetAsciiWrite, ValuesWithWhiteSpaceAreQuotedAndReadBack) {
    // Covers blank, tab, line feed, carriage return, form feed and vertical tab, at the edges and
    // inside. The value x] has no white space but holds a bracket, a character with a meaning in
    // the section lines, and has to come back whole too.
    const Entries entries{{"a.blank", "x y"},   {"a.edges", " lead trail "}, {"a.tab", "\t"},
                          {"a.lines", "l1\nl2\r\n"}, {"a.eq", "k=v w"},       {"a.plain", "k=v"},
                          {"a.bracket", "x]"},   {"a.empty", ""},            {"a.formfeed", "p\fq\vr"}};
    ConfigSetAscii set;
    fill(set, entries);
    const std::string text = set.toString();
    // Looks for whole lines with tab and line feed, so added quotes or blanks would be noticed: an
    // equals sign alone brings no quotes, and an empty value leaves nothing after the '='.
    EXPECT_NE(text.find("\ta.blank=\"x y\"\n"), std::string::npos);
    EXPECT_NE(text.find("\ta.plain=k=v\n"), std::string::npos);
    EXPECT_NE(text.find("\ta.empty=\n"), std::string::npos);

    ConfigSetAscii back;
    back.fromString(text);
    for (const auto& e : entries) EXPECT_EQ(back.findParam(e.first), e.second) << e.first;
    // The lookups above would miss a surplus entry, for example one made by splitting the value
    // with line feeds. The count catches it, and the second writing shows that the text is stable.
    EXPECT_EQ(walk(back).size(), entries.size());
    EXPECT_EQ(back.toString(), text);
}

// ---------------------------------------------------------------------------
// Reading

TEST(ConfigSetAsciiRead, WrittenTextReadsBackAndWritesUnchanged) {
    ConfigSetAscii set;
    set.fromString(FilledSetText);
    expectHeader(*set.header(), FilledHeader);
    EXPECT_EQ(walk(set), FilledEntries);
    EXPECT_EQ(set.toString(), FilledSetText);

    ConfigSetAscii empty;
    empty.fromString(EmptySetText);
    EXPECT_EQ(empty.toString(), EmptySetText);
}

// Holds no state of its own; each case builds its set inside the test body.
class ConfigSetAsciiReadCases : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ConfigSetAsciiReadCases, GivesHeaderAndEntries) {
    const ReadCase& c = GetParam();
    ConfigSetAscii set;
    // Left over from an earlier reading: fromString replaces everything.
    set.insertParam("old.entry", "1");
    const ConfigMetaHeader old = makeHeader(FilledHeader);
    set.setHeader(&old);

    // For the empty text this must remove old.entry and take the reader type from 398 back to 0,
    // although the text names neither.
    set.fromString(c.text);
    expectHeader(*set.header(), c.header);
    EXPECT_EQ(walk(set), c.entries);
    // Names from lines without '=' are given joined by line feeds, as in "flag\ncut.Na". Rows that
    // leave out the field expect an empty string.
    EXPECT_EQ(set.damagedParam(), c.damaged);
}

// Section names must match in case, while header keys need not. Each repeated section starts
// afresh: in LastHeaderDecidesFromDefaults the reader type 5 of the first header is dropped and
// ends as 0, not 5. A header number that does not read as a whole gives the default: 12abc gives 0
// and 1.2x gives -1.-1, while 0X1F gives 31. White space outside quotes vanishes even inside a
// value, so r e 1 becomes re1, but a"  "b keeps its two blanks. Expected entries stand in byte
// order of the names, not in text order.
INSTANTIATE_TEST_SUITE_P(
    Texts, ConfigSetAsciiReadCases,
    ::testing::Values(
        ReadCase{"Empty", "", DefaultHeader, {}},
        ReadCase{"SecondParameterSectionReplacesFirst",
                 "[PARAMETER]\na=1\nb=2\n[PARAMETER]\nc=3\n",
                 DefaultHeader,
                 {{"c", "3"}}},
        ReadCase{"SectionNamesInOtherCaseAreIgnored",
                 "[header]\nReaderType=5\n[parameter]\na=1\n[Parameter]\nb=2\n",
                 DefaultHeader,
                 {}},
        ReadCase{"LastHeaderDecidesFromDefaults",
                 "[HEADER]\nReaderType=5\nConfigLayoutId=6\n[HEADER]\nconfiglayoutid=8\nCONFIGVERSION=1.2\n",
                 {0, 8, 0, 1, 2},
                 {}},
        ReadCase{"HeaderNumbersAsTheHeaderReadsThem",
                 "[HEADER]\nReaderType=-1\nConfigLayoutId=12abc\nConfigCustomLayoutId=0X1F\nConfigVersion=1.2x\n",
                 {0, 0, 31, -1, -1},
                 {}},
        ReadCase{"NamesDifferingInCaseAreTwoEntries",
                 "[PARAMETER]\n\tHost.Name=a\n\thost.name=b\n",
                 DefaultHeader,
                 {{"Host.Name", "a"}, {"host.name", "b"}}},
        ReadCase{"WhiteSpaceDroppedOutsideQuotes",
                 "[PARAMETER]\n\tHost Name = r e\t1 \n\tq=\" r e \"\n\tm=a\"  \"b\n",
                 DefaultHeader,
                 {{"HostName", "re1"}, {"m", "a  b"}, {"q", " r e "}}},
        ReadCase{"QuotesProtectLineFeedsAndEquals",
                 "[PARAMETER]\n\ta=\"x\ny=z\"\n\tb=2\n",
                 DefaultHeader,
                 {{"a", "x\ny=z"}, {"b", "2"}}},
        ReadCase{"LineWithoutEqualsIsNoValue",
                 "[PARAMETER]\n\tflag\n\tb=1\n\tc=\n\tcut.Na",
                 DefaultHeader,
                 {{"b", "1"}, {"c", ""}},
                 "flag\ncut.Na"},
        ReadCase{"EmptyNamePassedOverFirstItemWins",
                 "[PARAMETER]\n=lost\n \t=lost\na=first\na=second\n\n\n",
                 DefaultHeader,
                 {{"a", "first"}}},
        ReadCase{"TextBeforeFirstSectionAndOtherSectionsIgnored",
                 "a=1\n[OTHER]\nb=2\n[PARAMETER]\nc=3\n[HEADER]\nReaderType=9\n[MORE]\nd=4\n",
                 {9, 0, 0, -1, -1},
                 {{"c", "3"}}},
        ReadCase{"BracketEndsTheSection",
                 "[PARAMETER]\na=x[y]z=1\nb=2\n",
                 DefaultHeader,
                 {{"a", "x"}}},
        ReadCase{"UnterminatedSectionIsNoSection",
                 "[HEADER]\nReaderType=9\n[PARAMETER]\na=1\n[PARAMETER",
                 {9, 0, 0, -1, -1},
                 {{"a", "1"}}},
        ReadCase{"TextEndsAtNul",
                 std::string(NulText, sizeof(NulText) - 1),
                 DefaultHeader,
                 {{"a", "1"}}},
        ReadCase{"OnlyBrackets", "[]][[[]]", DefaultHeader, {}},
        ReadCase{"HeaderWithoutBody", "[HEADER][PARAMETER]", DefaultHeader, {}}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.what); });

TEST(ConfigSetAsciiRead, ClearGivesANewSet) {
    ConfigSetAscii set;
    set.fromString(FilledSetText);
    set.clear();
    expectHeader(*set.header(), DefaultHeader);
    EXPECT_TRUE(walk(set).empty());
    EXPECT_EQ(set.toString(), EmptySetText);
}

// ---------------------------------------------------------------------------
// Entries, header and walk

TEST(ConfigSetAsciiEntries, InsertKeepsOldValueAndFindIsExact) {
    // The first value wins here just as it does for a name that comes twice in a text. Lookup
    // needs the whole name in the same case.
    ConfigSetAscii set;
    set.insertParam("Host.Name", "first");
    set.insertParam("Host.Name", "second");
    set.insertParam("Host.Empty", "");
    EXPECT_EQ(set.findParam("Host.Name"), "first");
    EXPECT_EQ(set.findParam("host.name"), "");
    EXPECT_EQ(set.findParam("Host.Nam"), "");
    // An absent name and an empty value look the same.
    EXPECT_EQ(set.findParam("Host.Empty"), set.findParam("Host.Absent"));
    // Unlike findParam, the walk tells the two apart: Host.Empty is listed, and Host.Absent was
    // not added by the lookup.
    EXPECT_EQ(walk(set), (Entries{{"Host.Empty", ""}, {"Host.Name", "first"}}));
}

TEST(ConfigSetAsciiEntries, SetHeaderCopiesTheFields) {
    ConfigSetAscii set;
    ConfigMetaHeader source = makeHeader(FilledHeader);
    set.setHeader(&source);
    // Changing the source afterwards must not reach the set, which still has to give 398. The
    // caller may therefore reuse or drop its header after the call.
    source.readerType = 1;
    expectHeader(*set.header(), FilledHeader);
    EXPECT_NE(set.header(), &source);
    // A null pointer is ignored: the header keeps its fields and does not go back to the defaults.
    set.setHeader(nullptr);
    expectHeader(*set.header(), FilledHeader);
}

TEST(ConfigSetAsciiWalk, CursorStandsAtEndUntilFirstParam) {
    ConfigSetAscii set;
    std::string name = "n", value = "v";
    set.insertParam("a", "1");
    // Inserting does not place the cursor, so there is nothing to give although the set has an
    // entry. A call that returns false leaves the output strings alone.
    EXPECT_FALSE(set.nextParam(name, value));
    EXPECT_EQ(name, "n");

    ASSERT_TRUE(set.firstParam(name, value));
    // firstParam gives the entry and already moves the cursor past it, so with a single entry the
    // next call fails. Repeating the call at the end is harmless.
    EXPECT_FALSE(set.nextParam(name, value));
    EXPECT_FALSE(set.nextParam(name, value));

    ASSERT_TRUE(set.firstParam(name, value));
    // The cursor stood in the old entries. Reading puts it at the end, so the new entries are
    // reached only after another firstParam.
    set.fromString(FilledSetText);
    EXPECT_FALSE(set.nextParam(name, value));
    ASSERT_TRUE(set.firstParam(name, value));
    set.clear();
    EXPECT_FALSE(set.nextParam(name, value));
    EXPECT_FALSE(set.firstParam(name, value));
}

TEST(ConfigSetAsciiWalk, EntryInsertedDuringWalkIsMetWhenAfterCursor) {
    ConfigSetAscii set;
    fill(set, {{"b", "1"}, {"d", "2"}});
    std::string name, value;
    ASSERT_TRUE(set.firstParam(name, value));
    EXPECT_EQ(name, "b");
    // The cursor stands on "d": "a" and "c" sort before it, "e" after.
    set.insertParam("a", "x");
    set.insertParam("c", "x");
    set.insertParam("e", "3");
    Entries rest;
    while (set.nextParam(name, value)) rest.emplace_back(name, value);
    // All five names are in the set by now. "c" sorts after the last name given, yet it is passed
    // over, because the cursor had already moved to "d" before the insertion.
    EXPECT_EQ(rest, (Entries{{"d", "2"}, {"e", "3"}}));
}

// ---------------------------------------------------------------------------
// Files

TEST(ConfigSetAsciiFile, SaveNewFileWritesTextWithOwnerOnlyMode) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string path = dir.file("set.txt");
    UmaskScope mask(0);  // the umask alone would give 0666
    ConfigSetAscii set;
    ASSERT_TRUE(set.saveParameter(path));
    EXPECT_EQ(readFile(path), EmptySetText);
    // With a umask of 0 nothing is taken away from the mode asked for, so 0600 has to come from
    // the save itself.
    EXPECT_EQ(modeOf(path), 0600u);
}

TEST(ConfigSetAsciiFile, SaveOverExistingFileKeepsItsModeAndLoadReadsBack) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string path = dir.file("set.txt");
    writeFile(path, "old content that is longer than nothing");
    // Differs from the 0600 a new file gets, so the check below can tell a kept mode from a fresh
    // one.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);

    ConfigSetAscii set;
    set.fromString(FilledSetText);
    ASSERT_TRUE(set.saveParameter(path));
    EXPECT_EQ(readFile(path), FilledSetText);
    EXPECT_EQ(modeOf(path), 0640u);

    ConfigSetAscii back;
    back.insertParam("old.entry", "1");
    // Loading replaces the content as fromString does, so old.entry must be gone from the walk.
    ASSERT_TRUE(back.loadParameter(path));
    expectHeader(*back.header(), FilledHeader);
    EXPECT_EQ(walk(back), FilledEntries);
}

TEST(ConfigSetAsciiFile, FailedFileOperationsReturnFalseAndChangeNothing) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    ConfigSetAscii set;
    set.fromString(FilledSetText);

    EXPECT_FALSE(set.loadParameter(dir.file("missing.txt")));
    EXPECT_FALSE(set.loadParameter(dir.path()));  // a directory
    EXPECT_FALSE(set.loadParameter(""));
    // Checked after three failed loads: a load may replace the content only once the file has been
    // read, since a caller that gets false goes on with the old set.
    expectHeader(*set.header(), FilledHeader);
    EXPECT_EQ(walk(set), FilledEntries);

    EXPECT_FALSE(set.saveParameter(dir.file("no/such/dir/set.txt")));
    EXPECT_FALSE(set.saveParameter(dir.path()));
    EXPECT_FALSE(set.saveParameter(""));

    // A failed save leaves the old file as it was.
    const std::string path = dir.file("kept.txt");
    writeFile(path, "kept");
    // Gives the directory its write permission back when the test ends, also when an ASSERT
    // returns early. It is declared after dir and so destroyed before it: the path it refers to
    // still exists, and TempDir can then remove the files.
    struct ReadOnlyDir {
        const std::string& path;
        ~ReadOnlyDir() { ::chmod(path.c_str(), 0700); }
    } readOnly{dir.path()};
    // Mode 0500 forbids new entries in the directory but does not protect kept.txt itself.
    // Overwriting that file in place would still work, so the expected failure stands for a save
    // that needs to create a file beside the old one.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0500), 0);
    if (::access(dir.path().c_str(), W_OK) != 0) {  // root writes anyway
        EXPECT_FALSE(set.saveParameter(path));
        EXPECT_EQ(readFile(path), "kept");
    }
}

// ---------------------------------------------------------------------------
// Category sets

TEST(ConfigCategorySet, EmptySetHoldsNoNameNotEvenTheEmptyOne) {
    const ConfigCategorySet set;
    for (const char* name : {"", "AirInterface", "Host", " "}) EXPECT_FALSE(set.containsCategory(name)) << name;
}

// A name added twice counts once. The refused names are a part, an extension, another case and a
// trailing blank, so neither prefix matching nor trimming would pass. The empty name is held only
// after it has been added.
TEST(ConfigCategorySet, HoldsExactlyTheAddedNames) {
    ConfigCategorySet set;
    set.addCategory("AirInterface");
    set.addCategory("Host");
    set.addCategory("Host");
    for (const char* name : {"AirInterface", "Host"}) EXPECT_TRUE(set.containsCategory(name)) << name;
    for (const char* name : {"", "Air", "AirInterface.RFPower", "airinterface", "Host ", "Hos"})
        EXPECT_FALSE(set.containsCategory(name)) << name;
    set.addCategory("");
    EXPECT_TRUE(set.containsCategory(""));
}
