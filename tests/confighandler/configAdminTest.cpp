/*
 * Runs ConfigAdmin over a ChBase built from a meta text, using files in a temporary folder. Most
 * round trips store the new texts of kValues, write them out, load them into a second container
 * built from the same meta text and compare the texts. The facade works on the container it is
 * given by pointer, so changes made directly in the box show up in what it saves. It also keeps
 * the failures of the last transfer or check, so parameterError depends on the order of calls.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ChBase.h"
#include "ConfigAdmin.h"
#include "ConfigParam.h"
#include "ConfigSetAscii.h"
#include "ConfigSetBinary.h"
#include "tempFolder.h"

using namespace KELM::ConfigHandler;

namespace {

// One parameter of each type, with a memory location in a 3 x 32 byte image.
const char* const kMeta =
    "[HEADER]\nReaderType=398\nConfigLayoutId=7\nConfigCustomLayoutId=3\nConfigVersion=1.2\n"
    "[Dev.Enable]\ntype=Bool\nmemloc=P0B0b0s1\ndefault=true\n"
    "[Dev.Level]\ntype=UInt\nmemloc=P0B1S2\nmin=0\nmax=1000\ndefault=100\nunit=\"m s\"\nreset=Hard\n"
    "[Dev.Mode]\ntype=Selector\nmemloc=P0B3b0s4\nvalue_0=Off\nvalue_1=\"On now\"\nvalue_2=Auto\ndefault=1\n"
    "[Dev.Opts]\ntype=Flags\nmemloc=P0B4S1\nvalue_0=A\nvalue_3=\"B c\"\ndefault=9\n"
    "[Net.Key]\ntype=ByteArray\nmemloc=P1B0S4\ndefault=0A0B0C0D\n"
    "[Net.Name]\ntype=AsciiString\nmemloc=P1B4S16\ndefault=\"my reader=1\"\ndescription=\"The name\"\n"
    "[Net.Ip]\ntype=IPv4\nmemloc=P1B20S4\ndefault=192.168.1.10\n"
    "[Net.Ip6]\ntype=IPv6\nmemloc=P2B0S16\ndefault=FE80::1\n";

// Each parameter's default text and a different value to store.
struct Value {
    const char* name;
    const char* defaultText;
    const char* newText;
};
// Needs one entry for each parameter in kMeta: SetUp compares the counts, and setNewValues looks
// up every name. Each new text differs from its default, so a value that was not carried over
// shows. For Dev.Opts, 9 is bits 0 and 3, the two named in the meta text, and 8 is bit 3 alone.
const std::vector<Value> kValues = {
    {"Dev.Enable", "true", "false"},      {"Dev.Level", "100", "250"},
    {"Dev.Mode", "1", "2"},               {"Dev.Opts", "9", "8"},
    {"Net.Key", "0A0B0C0D", "01020304"},  {"Net.Name", "my reader=1", "a b=c  d"},
    {"Net.Ip", "192.168.1.10", "10.0.0.7"}, {"Net.Ip6", "FE80::1", "2001:DB8::5"},
};

std::string textOf(const ChBase& box, const std::string& name) {
    const ConfigParam* p = box.parameter(name);
    // The two markers match no text in kValues, so a missing parameter and one that gives no text
    // both fail a comparison and can be told apart.
    std::string text = "<none>";
    if (p != nullptr && !p->valueToString(text)) text = "<no text>";
    return text;
}

// ASSERT_TRUE needs a function that returns void. It leaves only this helper, so the calling test
// goes on after a failure.
void setNewValues(ChBase& box) {
    for (const Value& v : kValues) ASSERT_TRUE(box.parameter(v.name)->valueFromString(v.newText, false)) << v.name;
}

// Gives an empty text for a missing file as well as for an empty one. Where the difference
// matters, exists has to be asked too.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The mask keeps the permission bits and drops the file type. A missing file gives 0.
unsigned int modeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A container built from kMeta with its facade and a folder for files.
struct AdminFixture : ::testing::Test {
    // Must stay ahead of admin, which is initialised with its address.
    ChBase box;
    ConfigAdmin admin{&box};
    testsupport::TempFolder dir{"kelm-cfgadmin"};
    void SetUp() override {
        admin.setMeta(kMeta);
        ASSERT_EQ(admin.metaError(), "");
        ASSERT_EQ(box.parameterCount(), kValues.size());
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// Round trips of one parameter of each type

TEST_F(AdminFixture, MetaRoundTripKeepsEveryTypeAndQuotedText) {
    const std::string written = admin.getMeta();
    ChBase again;
    again.setMetaToParam(written);
    EXPECT_EQ(again.getMetaError(), "");
    // Writing what was just read gives the same text again, so repeated saves do not drift.
    EXPECT_EQ(again.getMetaFromParam(), written);
    EXPECT_EQ(*again.header(), *box.header());
    for (const Value& v : kValues) EXPECT_EQ(textOf(again, v.name), v.defaultText) << v.name;

    // Texts with blanks come back through their quotes.
    ConfigMeta meta(written);
    EXPECT_EQ(ConfigMetaSection(meta.findSection("Dev.Level")).findItem("unit"), "m s");
    EXPECT_EQ(ConfigMetaSection(meta.findSection("Net.Name")).findItem("description"), "The name");
    EXPECT_EQ(ConfigMetaSection(meta.findSection("Dev.Mode")).findItem("value_1"), "On now");

    const std::string file = dir.file("meta.txt");
    ASSERT_TRUE(admin.saveMeta(file));
    ChBase loaded;
    ConfigAdmin loader(&loaded);
    ASSERT_TRUE(loader.loadMeta(file));
    EXPECT_EQ(loader.getMeta(), written);
}

TEST_F(AdminFixture, AsciiFileRoundTripCarriesBlanksAndEquals) {
    setNewValues(box);
    const std::string file = dir.file("set.cfg");
    ASSERT_TRUE(admin.saveConfigAscii(file, ConfigParam::FlagStandard));
    EXPECT_EQ(admin.parameterError(), "");

    ChBase other;
    ConfigAdmin otherAdmin(&other);
    otherAdmin.setMeta(kMeta);
    ASSERT_TRUE(otherAdmin.loadConfigAscii(file));
    EXPECT_EQ(otherAdmin.parameterError(), "");
    for (const Value& v : kValues) EXPECT_EQ(textOf(other, v.name), v.newText) << v.name;
    unsigned int level = 0;
    EXPECT_TRUE(other.getChangesState(&level));
    // Dev.Level is among the changed parameters, and its reset=Hard sets the level for the whole
    // box.
    EXPECT_EQ(level, ConfigParam::ResetHard);

    ConfigSetAscii set;
    ASSERT_TRUE(set.loadParameter(file));
    EXPECT_TRUE(otherAdmin.checkConfigAsciiHeader(set));
}

TEST_F(AdminFixture, BinaryRoundTripCarriesEveryType) {
    setNewValues(box);
    ConfigSetBinary image;
    // Three pages are the least that hold everything, because Net.Ip6 fills bytes 0 to 15 of page
    // 2.
    image.setSizes(3, 32);
    ASSERT_TRUE(admin.putConfigToBinary(image));
    EXPECT_EQ(admin.parameterError(), "");

    ChBase other;
    ConfigAdmin otherAdmin(&other);
    otherAdmin.setMeta(kMeta);
    EXPECT_TRUE(otherAdmin.checkConfigBinary(image, nullptr));
    EXPECT_EQ(textOf(other, "Dev.Level"), "100") << "a check stores nothing";
    ASSERT_TRUE(otherAdmin.getConfigFromBinary(image, nullptr));
    for (const Value& v : kValues) EXPECT_EQ(textOf(other, v.name), v.newText) << v.name;

    // A failed transfer names the parameters whose place lies outside.
    ConfigSetBinary small;
    small.setSizes(1, 32);
    EXPECT_FALSE(otherAdmin.getConfigFromBinary(small, nullptr));
    // With one page only the four Dev parameters fit. The Net parameters lie on pages 1 and 2 and
    // are named in list order, which is name order after setMeta.
    EXPECT_EQ(otherAdmin.parameterError(), "Net.Ip\nNet.Ip6\nNet.Key\nNet.Name");
}

// The save that leaves a value out fails, but writes all the others.
TEST_F(AdminFixture, StringWithBracketIsNamedAndTheFileLoadsAllOthers) {
    setNewValues(box);
    // The parameter itself accepts a bracket. Only the ascii output leaves the value out.
    ASSERT_TRUE(box.parameter("Net.Name")->valueFromString("a[b", false));
    const std::string file = dir.file("set.cfg");
    EXPECT_FALSE(admin.saveConfigAscii(file, ConfigParam::FlagStandard));
    EXPECT_EQ(admin.parameterError(), "Net.Name");
    EXPECT_EQ(fileText(file).find("Net.Name"), std::string::npos);

    ChBase other;
    ConfigAdmin otherAdmin(&other);
    otherAdmin.setMeta(kMeta);
    // The load succeeds although Net.Name is not in the file: a name that is absent is skipped,
    // and the parameter keeps its default.
    ASSERT_TRUE(otherAdmin.loadConfigAscii(file));
    for (const Value& v : kValues)
        EXPECT_EQ(textOf(other, v.name), std::string(v.name) == "Net.Name" ? v.defaultText : v.newText) << v.name;
}

// ---------------------------------------------------------------------------
// Files

TEST_F(AdminFixture, MissingFilesChangeNothing) {
    setNewValues(box);
    ConfigSetAscii tooHigh;
    // 5000 is above the maximum of 1000 in kMeta, so the check fails and fills the error list. The
    // list must hold something for the later checks to show that failed loads leave it alone.
    tooHigh.insertParam("Dev.Level", "5000");
    EXPECT_FALSE(admin.checkConfigAscii(tooHigh));
    ASSERT_EQ(admin.parameterError(), "Dev.Level");
    const std::string meta = admin.getMeta();

    EXPECT_FALSE(admin.loadMeta(dir.file("missing.meta")));
    EXPECT_FALSE(admin.loadConfigAscii(dir.file("missing.cfg")));
    EXPECT_EQ(admin.getMeta(), meta);
    EXPECT_EQ(admin.parameterError(), "Dev.Level");
    for (const Value& v : kValues) EXPECT_EQ(textOf(box, v.name), v.newText) << v.name;

    // A set without a header does not match the box, whose reader type is 398.
    EXPECT_TRUE(admin.checkConfigAsciiHeader(ConfigSetAscii()) == false);
    EXPECT_EQ(admin.parameterError(), "Dev.Level") << "the header check leaves the list alone";
}

TEST_F(AdminFixture, UnwritableFilesGiveFalse) {
    const std::string path = dir.file("no/such/dir/file");
    EXPECT_FALSE(admin.saveMeta(path));
    EXPECT_FALSE(admin.saveMetaError(path));
    EXPECT_FALSE(admin.saveParameterError(path));
    EXPECT_FALSE(admin.saveConfigAscii(path, ConfigParam::FlagStandard));
    // The failed saves must not have created even the first folder of the path.
    EXPECT_FALSE(exists(dir.file("no")));
}

namespace {

// While alive, no file may grow beyond a few bytes, and the signal that
// would end the process goes ignored, so a write fails with EFBIG.
class FileSizeLimit {
public:
    FileSizeLimit() {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // The signal is ignored before the limit drops, and the destructor lifts the limit before
        // it restores the handler. At no point can a write that is too long end the process.
        m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = m_old;
        // Only the soft limit is lowered. The hard limit stays as copied, so the destructor can
        // raise the soft one again without privileges.
        small.rlim_cur = 8;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        ::signal(SIGXFSZ, m_oldHandler);
    }

private:
    struct rlimit m_old;
    sighandler_t m_oldHandler;
};

}  // namespace

TEST_F(AdminFixture, FailedSaveLeavesTheOldFileByteForByte) {
    const std::string old = "old content\n\twith two lines\n";
    // A name so long that no temporary file can be made beside it.
    const std::string longName = dir.file(std::string(250, 'n'));
    const std::string plain = dir.file("plain.cfg");
    writeFile(longName, old);
    writeFile(plain, old);

    EXPECT_FALSE(admin.saveConfigAscii(longName, ConfigParam::FlagStandard));
    EXPECT_FALSE(admin.saveMeta(longName));
    EXPECT_EQ(fileText(longName), old);
    {
        // The limit holds for the whole process, so the block keeps it to the two saves.
        FileSizeLimit limit;
        EXPECT_FALSE(admin.saveConfigAscii(plain, ConfigParam::FlagStandard));
        EXPECT_FALSE(admin.saveMeta(plain));
    }
    EXPECT_EQ(fileText(plain), old);
}

TEST_F(AdminFixture, ErrorFilesAreWrittenAlsoWhenEmpty) {
    const std::string metaErr = dir.file("meta.err");
    const std::string paramErr = dir.file("param.err");
    // Old content makes it visible that an empty list still replaces the file.
    writeFile(metaErr, "junk");
    writeFile(paramErr, "junk");

    ConfigSetBinary image;
    image.setSizes(3, 32);
    // A transfer without failures empties the parameter errors, so the file saved next has no
    // content.
    ASSERT_TRUE(admin.putConfigToBinary(image));
    ASSERT_TRUE(admin.saveParameterError(paramErr));
    ASSERT_TRUE(admin.saveMetaError(metaErr));
    EXPECT_TRUE(exists(paramErr));
    EXPECT_EQ(fileText(paramErr), "");
    EXPECT_EQ(fileText(metaErr), "");

    ConfigSetBinary small;
    // Two pages hold all but Net.Ip6, which lies on page 2.
    small.setSizes(2, 32);
    EXPECT_FALSE(admin.putConfigToBinary(small));
    ASSERT_TRUE(admin.saveParameterError(paramErr));
    EXPECT_EQ(fileText(paramErr), "Net.Ip6");

    admin.setMeta("[x]\ntype=IPv4\nmemloc=P0B0S2\n");
    ASSERT_TRUE(admin.saveMetaError(metaErr));
    // The location gives two bytes where an IPv4 address takes four, and the section has no
    // default; both keys are listed. Unlike the parameter errors, this text ends with a line
    // break.
    EXPECT_EQ(fileText(metaErr), "x\n\tmemloc:default\n");
}

TEST_F(AdminFixture, NewSetFileIsPrivateAndAnExistingOneKeepsItsMode) {
    // With this mask a plainly created file would get 0644, so 0600 on the new file shows that the
    // save itself narrows the mode.
    const mode_t oldMask = ::umask(022);
    const std::string fresh = dir.file("fresh.cfg");
    const std::string kept = dir.file("kept.cfg");
    writeFile(kept, "old");
    ::chmod(kept.c_str(), 0644);

    // These are EXPECT and not ASSERT, so a failure still reaches the call that restores the
    // process-wide mask.
    EXPECT_TRUE(admin.saveConfigAscii(fresh, ConfigParam::FlagStandard));
    EXPECT_TRUE(admin.saveConfigAscii(kept, ConfigParam::FlagStandard));
    ::umask(oldMask);
    EXPECT_EQ(modeOf(fresh), 0600u);
    EXPECT_EQ(modeOf(kept), 0644u);
    EXPECT_EQ(fileText(kept), fileText(fresh));
}

TEST_F(AdminFixture, FactoryResetBringsBackTheDefaults) {
    setNewValues(box);
    admin.factoryReset();
    for (const Value& v : kValues) EXPECT_EQ(textOf(box, v.name), v.defaultText) << v.name;
    // The reset values count as unchanged, although each one differs from what was stored before.
    EXPECT_FALSE(box.getChangesState(nullptr));
}
