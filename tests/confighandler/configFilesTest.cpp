// Loading meta descriptions and ASCII set files from paths that are no
// regular readable file: each load is refused at once and what it would have
// replaced stays as it was.
#include <gtest/gtest.h>

#include <string>

#include "ChBase.h"
#include "ConfigAdmin.h"
#include "ConfigParam.h"
#include "ConfigSetAscii.h"
#include "tempFolder.h"
#include "unreadableFiles.h"

using namespace KELM::ConfigHandler;

namespace {

// Four parameters over two pages. Dev.Level is the one watched: the test sets it to 250, which
// lies within 0 to 1000 and differs from the default 100, so a fresh meta or a newly stored value
// would show.
const char* const kMeta =
    "[HEADER]\nReaderType=398\nConfigLayoutId=7\nConfigCustomLayoutId=3\nConfigVersion=1.2\n"
    "[Dev.Enable]\ntype=Bool\nmemloc=P0B0b0s1\ndefault=true\n"
    "[Dev.Level]\ntype=UInt\nmemloc=P0B1S2\nmin=0\nmax=1000\ndefault=100\n"
    "[Net.Key]\ntype=ByteArray\nmemloc=P1B0S4\ndefault=0A0B0C0D\n"
    "[Net.Name]\ntype=AsciiString\nmemloc=P1B4S16\ndefault=\"my reader\"\n";

// Gives a marker text when the parameter is gone or has no text, so that the comparison fails
// readably instead of going through a null pointer.
std::string levelOf(const ChBase& box) {
    const ConfigParam* p = box.parameter("Dev.Level");
    std::string text = "<none>";
    if (p != nullptr && !p->valueToString(text)) text = "<no text>";
    return text;
}

TEST(ConfigFileLoads, RefuseWhatIsNoRegularReadableFileAndChangeNothing) {
    testsupport::TempFolder folder("kelm-cfgfiles");
    ChBase box;  // replaces its parameters on every meta it is given
    ConfigAdmin admin(&box);
    admin.setMeta(kMeta);
    // The count has to be right before the next line dereferences a parameter it looks up.
    ASSERT_EQ(box.parameterCount(), 4u);
    ASSERT_TRUE(box.parameter("Dev.Level")->valueFromString("250", false));
    const std::string meta = admin.getMeta();
    ConfigSetAscii set;
    set.insertParam("Dev.Level", "300");
    const std::string setText = set.toString();

    // One box, admin and set serve every path, so damage left by one load would also show in the
    // checks of the next.
    for (const testsupport::UnreadablePath& path : testsupport::unreadablePaths(folder)) {
        SCOPED_TRACE(path.name);
        // Starts as true so that a call that never assigns its result fails too; it is set back
        // before each further load.
        bool loaded = true;
        EXPECT_TRUE(testsupport::callReturns(path, [&] { loaded = admin.loadMeta(path.path); }));
        EXPECT_FALSE(loaded) << "loadMeta";
        EXPECT_EQ(box.parameterCount(), 4u);
        EXPECT_EQ(admin.getMeta(), meta);

        loaded = true;
        EXPECT_TRUE(testsupport::callReturns(path, [&] { loaded = admin.loadConfigAscii(path.path); }));
        EXPECT_FALSE(loaded) << "loadConfigAscii";
        EXPECT_EQ(levelOf(box), "250");

        loaded = true;
        EXPECT_TRUE(testsupport::callReturns(path, [&] { loaded = set.loadParameter(path.path); }));
        EXPECT_FALSE(loaded) << "loadParameter";
        EXPECT_EQ(set.toString(), setText);
    }
}

}  // namespace
