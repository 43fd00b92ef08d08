// ZkLibrary and the five device-library loaders, against the stand-in device
// libraries.
//
// Most tests need the stand-ins on the library search path (the ctest entries
// set LD_LIBRARY_PATH to the build's lib directory) and skip without it. The
// LoaderScenario tests need a search path of their own (see loaders.cmake) and
// skip unless ZK_LOADER_SCENARIO names their scenario, so the program run by
// itself passes.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zkLibrary.h"
#include "zkbleLoader.h"
#include "zkcomLoader.h"
#include "zkgadgetLoader.h"
#include "zkudpLoader.h"
#include "zkusbLoader.h"

namespace {

const char* const kVersionVariables[] = {"ZKCOM_VERSION", "ZKUSB_VERSION", "ZKBLE_VERSION",
                                         "ZKUDP_VERSION", "ZKGADGET_VERSION"};

// Compares whole entries between colons, so "/a:/b" is tried as "/a" and then "/b". The match is
// exact text: the same directory written with a trailing slash does not count, and the tests skip.
bool standInsOnSearchPath() {
    const char* value = std::getenv("LD_LIBRARY_PATH");
    if (value == nullptr) return false;
    const std::string path(value);
    for (std::size_t start = 0;;) {
        const std::size_t end = path.find(':', start);
        if (path.substr(start, end == std::string::npos ? end : end - start) == KELM_TEST_LIB_DIR) return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

// An unset variable reads as the empty string, which matches no scenario name, so those tests
// skip.
std::string scenario() {
    const char* value = std::getenv("ZK_LOADER_SCENARIO");
    return value != nullptr ? value : "";
}

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body;
// inside a helper it would leave only the helper. KELM_TEST_LIB_DIR must be a string literal, as
// it is joined to the message at compile time.
#define REQUIRE_STAND_INS()                                                                \
    if (!standInsOnSearchPath())                                                           \
    GTEST_SKIP() << "needs LD_LIBRARY_PATH=" KELM_TEST_LIB_DIR

// The name must be a string literal, since it is joined to the message. The comparison is by
// content because scenario() returns a std::string.
#define REQUIRE_SCENARIO(name) \
    if (scenario() != name) GTEST_SKIP() << "runs as the ctest entry with ZK_LOADER_SCENARIO=" name

// Whether the dynamic loader still holds the file open.
bool isOpen(const char* file) {
    // RTLD_NOLOAD gives a handle only if the file is already loaded, but that handle counts as a
    // reference. Without the dlclose below, the check itself would keep the library open and later
    // checks for closing would fail.
    void* handle = dlopen(file, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

// Flattens the table into plain addresses, because the slots have different function pointer types
// and could not otherwise share one vector.
template <typename Loader>
std::vector<const void*> entries(const Loader& lib) {
    std::vector<const void*> out;
    lib.m_functions.forEach(
        [&out](const auto& slot, const char*) { out.push_back(reinterpret_cast<const void*>(slot)); });
    return out;
}

// With set true every slot must be filled, with set false every slot must be null. A partly filled
// table fails both, so the two calls are not opposites.
template <typename Loader>
bool allEntries(const Loader& lib, bool set) {
    for (const void* entry : entries(lib))
        if ((entry != nullptr) != set) return false;
    return true;
}

// The argument serves only to deduce the loader type; the names come from its static table.
template <typename Loader>
std::vector<std::string> names(const Loader&) {
    return std::vector<std::string>(std::begin(Loader::kEntryNames), std::end(Loader::kEntryNames));
}

// These two overloads let the generic checks read m_failingStep whether a loader keeps it as a
// std::string or as a C string. A null pointer becomes "(null)", so it fails a comparison with ""
// instead of being read.
std::string text(const std::string& s) { return s; }
std::string text(const char* s) { return s != nullptr ? s : "(null)"; }

// What each loader must show; the entry-point names are those the maker's
// libraries export.
struct Expected {
    const char* file;
    // Compared as a whole vector, so the order must be that of the loader's kEntryNames too.
    std::vector<std::string> names;
    const char* required;     // printed with width 2
    const char* versionInfo;  // with the stand-in's built-in version
    const char* notLoaded;
    const char* loadMarker;  // failing step when the file did not open; null: the loader's message
    const char* versionVariable;
    const char* oldVersion;  // below the required version
    const char* mismatchInfo;
};

const Expected kCom = {
    "libzkcom.so",
    {"ZKCOM_GetDLLVersion", "ZKCOM_GetErrorText", "ZKCOM_OpenPort", "ZKCOM_ClosePort", "ZKCOM_Transmit",
     "ZKCOM_Receive", "ZKCOM_GetPortPara", "ZKCOM_SetPortPara", "ZKCOM_DoPortCmd", "ZKCOM_DetectPort"},
    "04.00.00",
    "ZKCOM version: 04.01.03",
    "ZKCOM library not loaded",
    nullptr,
    "ZKCOM_VERSION",
    "3.9.9",
    "ZKCOM version mismatch: required 04.00.00 - available 03.09.09",
};
const Expected kUsb = {
    "libzkusb.so",
    {"ZKUSB_GetDLLVersion", "ZKUSB_GetErrorText", "ZKUSB_OpenDevice", "ZKUSB_CloseDevice",
     "ZKUSB_Transmit", "ZKUSB_Receive", "ZKUSB_GetDevicePara", "ZKUSB_SetDevicePara", "ZKUSB_Scan",
     "ZKUSB_GetScanListSize", "ZKUSB_GetScanListPara", "ZKUSB_AddEventHandler", "ZKUSB_DelEventHandler"},
    "07.01.00",
    "ZKUSB version: 07.01.02",
    "ZKUSB library not loaded",
    nullptr,
    "ZKUSB_VERSION",
    "7.0.9",
    "ZKUSB version mismatch: required 07.01.00 - available 07.00.09",
};
const Expected kBle = {
    "libzkble.so",
    {"ZKBLE_GetVersion", "ZKBLE_GetErrorText", "ZKBLE_Connect", "ZKBLE_ConnectSpp", "ZKBLE_Disconnect",
     "ZKBLE_Transmit", "ZKBLE_Receive", "ZKBLE_PutParameter", "ZKBLE_GetParameter", "ZKBLE_StartScan",
     "ZKBLE_StopScan", "ZKBLE_RegisterScanCallback"},
    "00.01.00",
    "ZKBLE version: 00.02.00",
    "ZKBLE library not loaded",
    nullptr,
    "ZKBLE_VERSION",
    "0.0.9",
    "ZKBLE version mismatch: required 00.01.00 - available 00.00.09",
};
// The old version has the same three numbers as the required one, so only the ranking of a
// pre-release below its release makes it too old.
const Expected kUdp = {
    "libzkudp.so",
    {"ZKUDP_GetDLLVersion", "ZKUDP_GetErrorText", "ZKUDP_Discover", "ZKUDP_Setup"},
    "01.00.00",
    "ZKUDP version: 01.00.04",
    "ZKUDP library not loaded",
    nullptr,
    "ZKUDP_VERSION",
    "1.0.0-beta3",
    "ZKUDP version mismatch: required 01.00.00 - available 01.00.00-beta3",
};
// The one loader here with a fixed load marker: its failing step is this name rather than the
// dynamic loader's message.
const Expected kGadget = {
    "libzkgadget.so",
    {"ZKGADGET_GetVersion", "ZKGADGET_GetErrorText", "ZKGADGET_StartGadget", "ZKGADGET_StopGadget",
     "ZKGADGET_GetStatus", "ZKGADGET_Accept", "ZKGADGET_Disconnect", "ZKGADGET_Transmit",
     "ZKGADGET_Receive"},
    "00.01.00",
    "ZKGADGET version: 00.01.01",
    "ZKGADGET library not loaded",
    "ZKGADGET-LIBRARY-LOAD",
    "ZKGADGET_VERSION",
    "0.1.0-rc1",
    "ZKGADGET version mismatch: required 00.01.00 - available 00.01.00-rc1",
};

// Calls check(loader, expected) with a fresh loader of each kind.
template <typename Check>
void forEachLoader(Check&& check) {
    {
        // Each loader has its own block, so it is destroyed before the next is made. The check
        // must be a generic lambda, as it is instantiated for each loader type. A failed ASSERT
        // inside it returns from the lambda only, and the remaining loaders are still checked.
        SCOPED_TRACE("ZkcomLib");
        ZkcomLib lib;
        check(lib, kCom);
    }
    {
        SCOPED_TRACE("ZkusbLib");
        ZkusbLib lib;
        check(lib, kUsb);
    }
    {
        SCOPED_TRACE("ZkbleLib");
        ZkbleLib lib;
        check(lib, kBle);
    }
    {
        SCOPED_TRACE("ZkudpManagerLib");
        ZkudpManagerLib lib;
        check(lib, kUdp);
    }
    {
        SCOPED_TRACE("ZkgadgetLib");
        ZkgadgetLib lib;
        check(lib, kGadget);
    }
}

// Loads twice, then lets the destructor run at the end of the inner block before asking whether
// the file is open. A reference kept by the second load would show up here as a library that stays
// open.
template <typename Loader>
bool closedAfterDestruction(const char* file) {
    {
        Loader lib;
        if (!lib.load() || !lib.load()) return false;
    }
    return !isOpen(file);
}

// The stand-ins on the search path, reporting their built-in versions.
class StandInLoaders : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, so the tests of this fixture need no check
    // of their own.
    void SetUp() override {
        if (!standInsOnSearchPath()) GTEST_SKIP() << "needs LD_LIBRARY_PATH=" KELM_TEST_LIB_DIR;
        for (const char* variable : kVersionVariables) unsetenv(variable);
    }
    // Also covers a test that left early between its setenv and unsetenv.
    void TearDown() override {
        for (const char* variable : kVersionVariables) unsetenv(variable);
    }
};

}  // namespace

TEST(ZkLibraryTest, OpensWithGlobalSymbolsAndLooksUpByName) {
    REQUIRE_STAND_INS();
    void* handle = ZkLibrary::load("libzkcom.so");
    ASSERT_NE(nullptr, handle) << ZkLibrary::error();
    EXPECT_NE(nullptr, ZkLibrary::function(handle, "ZKCOM_GetDLLVersion"));
    // The program's handle searches the global scope. (RTLD_DEFAULT would pin the
    // library to the program, so that it could never be closed again.)
    void* program = dlopen(nullptr, RTLD_NOW);
    // A lookup through the program's handle finds the symbol only if the library was opened with
    // RTLD_GLOBAL.
    EXPECT_NE(nullptr, dlsym(program, "ZKCOM_GetDLLVersion")) << "symbols not made global";
    dlclose(program);

    // The failed lookup has to come right before the reads of error(): the first read must name
    // the symbol and the second must find nothing left.
    EXPECT_EQ(nullptr, ZkLibrary::function(handle, "ZKCOM_NoSuchEntry"));
    EXPECT_NE(std::string::npos, ZkLibrary::error().find("ZKCOM_NoSuchEntry"));
    EXPECT_EQ("", ZkLibrary::error()) << "the text is cleared once read";

    // A null handle must not fall back to the global scope, where the symbol is now visible.
    EXPECT_EQ(nullptr, ZkLibrary::function(nullptr, "ZKCOM_GetDLLVersion"));
    EXPECT_EQ(nullptr, ZkLibrary::function(handle, nullptr));

    // This must release the last reference; the handle on the program itself was closed above, and
    // isOpen adds none that lasts.
    ZkLibrary::close(handle);
    EXPECT_FALSE(isOpen("libzkcom.so"));
    ZkLibrary::close(nullptr);
}

TEST(ZkLibraryTest, FailedOpenReportsTheDynamicLoadersText) {
    EXPECT_EQ(nullptr, ZkLibrary::load("libzk-not-there.so"));
    EXPECT_NE(std::string::npos, ZkLibrary::error().find("libzk-not-there.so"));
    EXPECT_EQ(nullptr, ZkLibrary::load(nullptr)) << "null must not open the program itself";

    // Immediate binding: an unresolved function fails the open itself.
    const char* probe = KELM_TEST_LIB_DIR "/test-unresolved/libzkunresolved.so";
    EXPECT_EQ(nullptr, ZkLibrary::load(probe));
    EXPECT_NE(std::string::npos, ZkLibrary::error().find("zkProbeUndefinedFunction"));
    // The control for the failure above: the same file opens with lazy binding, so it exists and
    // is loadable, and only the unresolved function made the immediate open fail.
    void* lazy = dlopen(probe, RTLD_LAZY | RTLD_LOCAL);
    ASSERT_NE(nullptr, lazy) << dlerror() << " (the probe must open with lazy binding)";
    dlclose(lazy);
}

TEST_F(StandInLoaders, EveryLoaderResolvesItsTableAndReportsTheVersion) {
    forEachLoader([](auto& lib, const Expected& e) {
        EXPECT_EQ(e.names, names(lib));
        // The state before load(): no handle, an empty table, an empty step and no loaded version,
        // while the required version is already set.
        EXPECT_EQ(nullptr, lib.m_handle);
        EXPECT_TRUE(allEntries(lib, false));
        EXPECT_EQ("", text(lib.m_failingStep));
        EXPECT_EQ(e.required, lib.m_requiredVersion.toString(2));
        EXPECT_FALSE(lib.m_loadedVersion.isValid());

        ASSERT_TRUE(lib.load()) << text(lib.m_failingStep);
        EXPECT_NE(nullptr, lib.m_handle);
        EXPECT_TRUE(allEntries(lib, true));
        EXPECT_EQ("", text(lib.m_failingStep));
        EXPECT_TRUE(lib.isVersionMatching());
        EXPECT_EQ(e.versionInfo, lib.versionInfo());
    });
}

TEST_F(StandInLoaders, OlderLibraryIsValidButDoesNotMatch) {
    forEachLoader([](auto& lib, const Expected& e) {
        ASSERT_TRUE(lib.load());
        // Set only after load(), which shows that isValid() depends on the library and its table
        // and not on the version, while isVersionMatching() asks the library again.
        setenv(e.versionVariable, e.oldVersion, 1);
        EXPECT_TRUE(lib.isValid());
        EXPECT_FALSE(lib.isVersionMatching());
        EXPECT_EQ(e.mismatchInfo, lib.versionInfo());
        unsetenv(e.versionVariable);
        EXPECT_EQ(e.versionInfo, lib.versionInfo()) << "the version is read again on every call";
    });

    // A version text that does not parse completely never matches.
    ZkcomLib com;
    ASSERT_TRUE(com.load());
    // As a number 5 would exceed the required 4, but the incomplete text yields no parts at all,
    // printed as "-.-.-", and so cannot match.
    setenv("ZKCOM_VERSION", "5", 1);
    EXPECT_TRUE(com.isValid());
    EXPECT_FALSE(com.isVersionMatching());
    EXPECT_EQ("ZKCOM version mismatch: required 04.00.00 - available -.-.-", com.versionInfo());
}

TEST_F(StandInLoaders, UnloadResetsAndDestructionCloses) {
    forEachLoader([](auto& lib, const Expected& e) {
        ASSERT_TRUE(lib.load());
        ASSERT_TRUE(lib.load());
        lib.unload();
        EXPECT_EQ(nullptr, lib.m_handle);
        EXPECT_TRUE(allEntries(lib, false));
        EXPECT_EQ("", text(lib.m_failingStep));
        EXPECT_FALSE(lib.m_loadedVersion.isValid());
        EXPECT_FALSE(isOpen(e.file)) << "a second load must not leave a reference behind";

        // Asking for validity on an unloaded gadget loader writes its load marker into the failing
        // step; the other loaders leave the step empty. That is why the empty step is checked
        // before this call.
        EXPECT_FALSE(lib.isValid());
        EXPECT_EQ(e.loadMarker != nullptr ? e.loadMarker : "", text(lib.m_failingStep));
        EXPECT_EQ(e.notLoaded, lib.versionInfo());
        // Unloading what is already unloaded must leave the loader empty.
        lib.unload();
        EXPECT_EQ(nullptr, lib.m_handle);
    });
    // The lambda above cannot see this, because its loader still exists when the check returns, so
    // each type is named and destroyed in a helper.
    EXPECT_TRUE(closedAfterDestruction<ZkcomLib>("libzkcom.so"));
    EXPECT_TRUE(closedAfterDestruction<ZkusbLib>("libzkusb.so"));
    EXPECT_TRUE(closedAfterDestruction<ZkbleLib>("libzkble.so"));
    EXPECT_TRUE(closedAfterDestruction<ZkudpManagerLib>("libzkudp.so"));
    EXPECT_TRUE(closedAfterDestruction<ZkgadgetLib>("libzkgadget.so"));
}

TEST_F(StandInLoaders, StandInsExplainTheirCodes) {
    char buffer[ZKCOM_ERROR_TEXT_SIZE];
    const auto bufferText = [&buffer](auto getErrorText, int code) {
        // Filling the buffer first exposes a missing terminator: strnlen then runs to the end and
        // the text is as long as the buffer, which the size check on comText below rejects.
        std::memset(buffer, 'x', sizeof(buffer));
        getErrorText(code, buffer);
        return std::string(buffer, strnlen(buffer, sizeof(buffer)));
    };

    ZkcomLib com;
    ASSERT_TRUE(com.load());
    const std::string comText = bufferText(com.m_functions.ZKCOM_GetErrorText, ZKCOM_ERR_NOT_SUPPORTED);
    EXPECT_LT(comText.size(), sizeof(buffer));
    EXPECT_NE(std::string::npos, comText.find("not supported")) << comText;
    EXPECT_NE(std::string::npos, bufferText(com.m_functions.ZKCOM_GetErrorText, -77).find("unknown"));

    ZkusbLib usb;
    ASSERT_TRUE(usb.load());
    EXPECT_NE(std::string::npos,
              bufferText(usb.m_functions.ZKUSB_GetErrorText, ZKUSB_ERR_NOT_SUPPORTED).find("not supported"));
    EXPECT_NE(std::string::npos, bufferText(usb.m_functions.ZKUSB_GetErrorText, -77).find("unknown"));

    ZkudpManagerLib udp;
    ASSERT_TRUE(udp.load());
    EXPECT_NE(std::string::npos,
              bufferText(udp.m_functions.ZKUDP_GetErrorText, ZKUDP_ERR_NOT_SUPPORTED).find("not supported"));
    EXPECT_NE(std::string::npos, bufferText(udp.m_functions.ZKUDP_GetErrorText, -77).find("unknown"));

    ZkbleLib ble;
    ASSERT_TRUE(ble.load());
    // The BLE and gadget libraries return a pointer to the text instead of filling a caller's
    // buffer, so the lambda above does not fit them.
    EXPECT_NE(nullptr, std::strstr(ble.m_functions.ZKBLE_GetErrorText(ZKBLE_ERR_NOT_SUPPORTED), "not supported"));
    EXPECT_NE(nullptr, std::strstr(ble.m_functions.ZKBLE_GetErrorText(-77), "unknown"));

    ZkgadgetLib gadget;
    ASSERT_TRUE(gadget.load());
    EXPECT_NE(nullptr,
              std::strstr(gadget.m_functions.ZKGADGET_GetErrorText(ZKGADGET_ERR_NOT_SUPPORTED), "not supported"));
    EXPECT_NE(nullptr, std::strstr(gadget.m_functions.ZKGADGET_GetErrorText(-77), "unknown"));
}

TEST(GadgetLoader, FreshLoaderHasAnEmptyStepUntilValidityIsAsked) {
    // This is the shared global loader, so the checks hold only while nothing in the same process
    // has loaded it or asked for its validity. The other tests here work on local loaders.
    EXPECT_EQ(nullptr, g_zkgadgetLib.m_handle);
    EXPECT_STREQ("", g_zkgadgetLib.m_failingStep);
    EXPECT_EQ("00.01.00", g_zkgadgetLib.m_requiredVersion.toString(2));

    ZkgadgetLib lib;
    ASSERT_NE(nullptr, lib.m_failingStep);
    EXPECT_STREQ("", lib.m_failingStep);
    // The order matters: this call changes the step from empty to the marker checked next.
    EXPECT_FALSE(lib.isValid());
    EXPECT_STREQ("ZKGADGET-LIBRARY-LOAD", lib.m_failingStep);
    EXPECT_EQ("ZKGADGET library not loaded", lib.versionInfo());
    EXPECT_FALSE(lib.isVersionMatching());
}

TEST(LoaderScenario, MissingLibrary) {
    REQUIRE_SCENARIO("missing-library");
    forEachLoader([](auto& lib, const Expected& e) {
        EXPECT_FALSE(lib.load());
        EXPECT_EQ(nullptr, lib.m_handle);
        EXPECT_TRUE(allEntries(lib, false));
        // Where there is no marker, the step holds the dynamic loader's own wording, so only the
        // file name in it is checked.
        const auto expectStep = [&] {
            if (e.loadMarker != nullptr)
                EXPECT_EQ(e.loadMarker, text(lib.m_failingStep));
            else
                EXPECT_NE(std::string::npos, text(lib.m_failingStep).find(e.file)) << text(lib.m_failingStep);
        };
        expectStep();
        // Asking for the version must neither clear nor replace the failing step, which is checked
        // again right after.
        EXPECT_EQ(e.notLoaded, lib.versionInfo());
        expectStep();  // still there after the dynamic loader's text was read once
        EXPECT_FALSE(lib.isVersionMatching());
        EXPECT_FALSE(lib.m_loadedVersion.isValid());
    });
}

// In missing-one the library lacks ZKCOM_DetectPort; in missing-two it lacks ZKCOM_Transmit as
// well.
TEST(LoaderScenario, MissingEntryPoint) {
    const std::string which = scenario();
    if (which != "missing-one" && which != "missing-two")
        GTEST_SKIP() << "runs as the ctest entries with ZK_LOADER_SCENARIO=missing-one or missing-two";
    const bool two = which == "missing-two";

    ZkcomLib lib;
    EXPECT_FALSE(lib.load());
    EXPECT_NE(nullptr, lib.m_handle) << "the library stays open";
    // With two missing, the earlier one in table order is named.
    EXPECT_EQ(two ? "ZKCOM_Transmit" : "ZKCOM_DetectPort", lib.m_failingStep);
    // ZKCOM_Receive follows ZKCOM_Transmit in the table, so finding it filled in missing-two shows
    // that the lookup goes on past the first missing entry while the failing step keeps that first
    // name.
    EXPECT_EQ(nullptr, lib.m_functions.ZKCOM_DetectPort);
    EXPECT_EQ(two, lib.m_functions.ZKCOM_Transmit == nullptr);
    EXPECT_NE(nullptr, lib.m_functions.ZKCOM_Receive);
    EXPECT_EQ("ZKCOM library not loaded", lib.versionInfo());
    EXPECT_FALSE(lib.m_loadedVersion.isValid());
    EXPECT_FALSE(lib.isVersionMatching());

    EXPECT_TRUE(isOpen("libzkcom.so"));
    // A failed load() can still hold a handle, so unload() has to close by the handle and not by
    // whether the load succeeded.
    lib.unload();
    EXPECT_FALSE(isOpen("libzkcom.so"));
}

TEST(LoaderScenario, SerialVersion) {
    REQUIRE_SCENARIO("version");
    const struct {
        const char* version;
        bool matching;
        const char* info;
    } cases[] = {
        {"3.9.9", false, "ZKCOM version mismatch: required 04.00.00 - available 03.09.09"},
        // A pre-release ranks below its release.
        {"4.0.0-rc1", false, "ZKCOM version mismatch: required 04.00.00 - available 04.00.00-rc1"},
        {"4.0.0", true, "ZKCOM version: 04.00.00"},
        {"4.0.1", true, "ZKCOM version: 04.00.01"},
    };
    // The variable is set from outside, so one run checks one row of the table, chosen by exact
    // text.
    const char* version = std::getenv("ZKCOM_VERSION");
    ASSERT_NE(nullptr, version);
    for (const auto& c : cases) {
        if (std::strcmp(c.version, version) != 0) continue;
        ZkcomLib lib;
        EXPECT_TRUE(lib.load()) << "an older library still loads";
        EXPECT_EQ(c.matching, lib.isVersionMatching());
        EXPECT_EQ(c.info, lib.versionInfo());
        return;
    }
    // Reached only when no row matched, so that a new version in the test setup without an
    // expectation here fails instead of passing unchecked.
    FAIL() << "no expectation for ZKCOM_VERSION=" << version;
}
