// What the four discovery managers share: the last error and its texts, the
// one load of each device library and its version check, and the layout of
// their log lines. The DiscoveryScenario tests run as ctest entries of their
// own (devices.discovery_<scenario>, see devices.cmake), since a library is
// loaded once per process.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <sstream>
#include <thread>
#include <cctype>
#include <string>
#include <vector>

#include "devices/quirnBleManager.h"
#include "devices/quirnComManager.h"
#include "devices/quirnUdpManager.h"
#include "devices/quirnUsbManager.h"
#include "deviceRig.h"
#include "quirnCore.h"

namespace {

// GTEST_SKIP returns from the function it stands in, so use this directly in a test body and
// before the first call to a manager. The name has to be a string literal, because it is joined to
// the skip message at compile time.
#define REQUIRE_SCENARIO(name)                                                              \
    do {                                                                                    \
        if (scenario() != (name)) GTEST_SKIP() << "runs as the ctest entry devices.discovery_" name; \
    } while (0)

void ignore(void*, int32_t, const char*) {}

// Every line of the process's loggers, taken through the log callback. Set
// before the first logger of the process exists.
struct LineSink {
    // Guards lines, so that a thread writing a log line and the test reading the lines don't touch
    // the vector at the same moment.
    std::mutex mutex;
    std::vector<std::string> lines;

    // The context is the sink handed to presetCallback. The text is copied into a string of its
    // own, so the pointer is needed only during the call.
    static void take(void* context, const char* line) {
        auto* sink = static_cast<LineSink*>(context);
        std::lock_guard<std::mutex> lock(sink->mutex);
        sink->lines.push_back(line);
    }
    // The lines of one manager component (" UDPman" ...).
    std::vector<std::string> of(const std::string& component) {
        // The component is matched with its leading blank and between the fixed parts, as in " ::
        // QUIRN UDPman TID=", so a message that merely mentions the name doesn't count. The result
        // is a copy and stays as it is while further lines arrive.
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> found;
        for (const std::string& line : lines)
            if (line.find(" :: QUIRN" + component + " TID=") != std::string::npos) found.push_back(line);
        return found;
    }
};

LineSink& sink() {
    // The first call creates the sink and registers it; later calls return the same one. A test
    // has to call this before it touches a manager, or lines could be written before the callback
    // is set. The object is not deleted, so a line logged while the process ends still finds it.
    static LineSink* s = [] {
        auto* created = new LineSink();
        ZkLoggerGlobal::presetCallback(created, &LineSink::take);
        return created;
    }();
    return *s;
}

// The component keeps its leading blank, as in " UDPman". The error part is either empty or "
// ERROR", also with its blank, and the line is kept as text.
struct LineParts {
    std::string component, thread, function, line, error, message;
};

// time :: QUIRN<component> TID=<n> <function>:<line>[ ERROR] :: <message>,
// the time absolute: "%Y.%m.%d-%H.%M.%S" and six digits of microseconds.
bool splitLine(const std::string& text, LineParts& parts) {
    // A 'd' stands for one digit and every other character for itself, 26 characters in all.
    const std::string timeForm = "dddd.dd.dd-dd.dd.dd.dddddd";
    if (text.size() < timeForm.size()) return false;
    for (std::size_t i = 0; i < timeForm.size(); ++i)
        if (timeForm[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != timeForm[i])
            return false;
    std::size_t at = timeForm.size();
    const std::string lead = " :: QUIRN";
    if (text.compare(at, lead.size(), lead) != 0) return false;
    at += lead.size();
    // Component names are taken as seven characters including the blank, so " UDPman" is cut out
    // by length and not by searching for its end.
    parts.component = text.substr(at, 7);
    at += 7;
    if (text.compare(at, 5, " TID=") != 0) return false;
    at += 5;
    // The first blank ends the thread number and the first " :: " from there ends the header. A
    // later " :: " therefore stays part of the message.
    const std::size_t blank = text.find(' ', at);
    const std::size_t separator = text.find(" :: ", at);
    if (blank == std::string::npos || separator == std::string::npos || blank > separator) return false;
    parts.thread = text.substr(at, blank - at);
    std::string header = text.substr(blank + 1, separator - blank - 1);
    parts.error.clear();
    // The suffix is removed first, so that what follows the last colon is the line number alone:
    // "ZkudpManager::stopDiscover:57 ERROR" becomes "ZkudpManager::stopDiscover:57".
    if (header.size() > 6 && header.compare(header.size() - 6, 6, " ERROR") == 0) {
        parts.error = " ERROR";
        header.resize(header.size() - 6);
    }
    // Searched from the end, because the function name has colons of its own.
    // "ZkudpManager::stopDiscover:57" splits into "ZkudpManager::stopDiscover" and "57".
    const std::size_t colon = header.rfind(':');
    if (colon == std::string::npos) return false;
    parts.function = header.substr(0, colon);
    parts.line = header.substr(colon + 1);
    // Skips exactly the four characters of " :: ", so a message that begins with a blank keeps it.
    parts.message = text.substr(separator + 4);
    auto digits = [](const std::string& t) {
        return !t.empty() && t.find_first_not_of("0123456789") == std::string::npos;
    };
    // Checked last, when the parts are already filled in: after a false result their contents mean
    // nothing.
    return digits(parts.thread) && digits(parts.line) && parts.function.find(' ') == std::string::npos;
}

}  // namespace

// Holds only while nothing in the process has set an error yet, since instance() hands out the
// same manager to every test.
TEST(DiscoveryFrame, NoErrorBeforeAnyOperation) {
    REQUIRE_STAND_INS();
    EXPECT_EQ(ZkusbManager::instance()->lastError(), 0);
    EXPECT_EQ(ZkbleManager::instance()->lastError(), 0);
    EXPECT_EQ(ZkcomManager::instance()->lastError(), 0);
    EXPECT_EQ(ZkudpManager::instance()->lastError(), 0);
    for (const std::string& text :
         {ZkusbManager::instance()->lastErrorText(), ZkbleManager::instance()->lastErrorText(),
          ZkcomManager::instance()->lastErrorText(), ZkudpManager::instance()->lastErrorText()})
        EXPECT_EQ(text, "Ok, no error");
    // Before a load the version is an empty string and not a null pointer, which EXPECT_STREQ
    // would tell apart.
    EXPECT_STREQ(ZkudpManager::instance()->pliGetLibraryVersion(), "");
}

TEST(DiscoveryFrame, SetLastErrorRoutesTheTextByCode) {
    REQUIRE_STAND_INS();
    ZkudpManager* udp = ZkudpManager::instance();
    struct Row {
        int32_t code;
        const char* beforeLoad;
        const char* afterLoad;
    };
    // The first four codes sit on both sides of the range -5999 to -5000. Inside it the text is
    // the same before and after the load; outside it the manager gives a general text until the
    // library is loaded and can supply its own.
    const Row rows[] = {
        {-4999, "UDP manager plugin error -4999", "ZKUDP: unknown error"},
        {-5000, "QUIRN error -5000: ---", "QUIRN error -5000: ---"},
        {-5999, "QUIRN error -5999: ---", "QUIRN error -5999: ---"},
        {-6000, "UDP manager plugin error -6000", "ZKUDP: unknown error"},
        {-1302, "UDP manager plugin error -1302", "ZKUDP: invalid parameter"},
        {-5033, "QUIRN error -5033: The operation is not yet started",
         "QUIRN error -5033: The operation is not yet started"},
    };
    // This pass has to run before startDiscover below, which loads the library for the rest of the
    // process.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(udp->setLastError(row.code), row.code);
        EXPECT_EQ(udp->lastError(), row.code);
        EXPECT_EQ(udp->lastErrorText(), row.beforeLoad);
    }
    // -5022 without a loader keeps the text it had.
    EXPECT_EQ(udp->setLastError(-5022), -5022);
    // The text left by the last row, -5033. Adding a row after it changes what is expected here.
    EXPECT_EQ(udp->lastErrorText(), "QUIRN error -5033: The operation is not yet started");

    // The call is refused for its parameter, but the load comes before that check, so the library
    // is there afterwards.
    EXPECT_EQ(udp->startDiscover(0, "127.0.0.1"), QUIRN_ERR_UDP_PARAMETER);  // loads the library
    EXPECT_STREQ(udp->pliGetLibraryVersion(), "1.0.4");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(udp->setLastError(row.code), row.code);
        EXPECT_EQ(udp->lastErrorText(), row.afterLoad);
    }
    EXPECT_EQ(udp->setLastError(-5022), -5022);
    // With the library loaded, -5022 gives the version text, each number padded to two digits:
    // 1.0.4 becomes 01.00.04.
    EXPECT_EQ(udp->lastErrorText(), "ZKUDP version: 01.00.04");
    // Loading the UDP library changes nothing for the serial manager, which still answers with its
    // general text.
    EXPECT_EQ(ZkcomManager::instance()->setLastError(-4999), -4999);
    EXPECT_EQ(ZkcomManager::instance()->lastErrorText(), "COM manager plugin error -4999");
}

TEST(DiscoveryScenario, LibrariesAtTheirMinimumAreAccepted) {
    REQUIRE_SCENARIO("versions-at-minimum");
    // The parameters are wrong on purpose. The load and version check come first, so a parameter
    // error shows that the library was accepted.
    EXPECT_EQ(ZkudpManager::instance()->startDiscover(3, "127.0.0.1"), QUIRN_ERR_UDP_PARAMETER);
    EXPECT_EQ(ZkcomManager::instance()->detect("", 0), QUIRN_ERR_DETECTION_PARAMETER);
    // Both starts run while the list is built, before the first check. Their results are left open
    // except for the two codes that would mean a refused library.
    for (const int32_t r : {ZkusbManager::instance()->startDiscover(nullptr, ignore),
                            ZkbleManager::instance()->startDiscover(nullptr, ignore)}) {
        EXPECT_NE(r, QUIRN_ERR_CANNOT_LOAD_PLUGIN);
        EXPECT_NE(r, QUIRN_ERR_PLUGIN_VERSION);
    }
    // Either start above may have succeeded, so both discoveries are ended here.
    ZkusbManager::instance()->stopDiscover();
    ZkbleManager::instance()->stopDiscover();
    EXPECT_STREQ(ZkudpManager::instance()->pliGetLibraryVersion(), "1.0.0");
}

TEST(DiscoveryScenario, LibrariesJustBelowTheirMinimumAreRefusedForGood) {
    REQUIRE_SCENARIO("versions-below-minimum");
    struct Row {
        const char* name;
        // The first call triggers the load; the later one is a different call, made once the
        // library has been refused.
        std::function<int32_t()> first, later;
        std::function<int32_t()> lastError;
        std::function<std::string()> lastErrorText;
        const char* text;
    };
    // Each available version lies just under the required one, such as 07.00.09 under 07.01.00.
    // For UDP the numbers are equal and the suffix alone makes 01.00.00-rc1 the lower one. The
    // serial row's later call passes an empty name, which an accepted library would answer with a
    // parameter error.
    const Row rows[] = {
        {"usb", [] { return ZkusbManager::instance()->startDiscover(nullptr, ignore); },
         [] { return ZkusbManager::instance()->stopDiscover(); }, [] { return ZkusbManager::instance()->lastError(); },
         [] { return ZkusbManager::instance()->lastErrorText(); },
         "ZKUSB version mismatch: required 07.01.00 - available 07.00.09"},
        {"ble", [] { return ZkbleManager::instance()->startDiscover(nullptr, ignore); },
         [] { return ZkbleManager::instance()->stopDiscover(); }, [] { return ZkbleManager::instance()->lastError(); },
         [] { return ZkbleManager::instance()->lastErrorText(); },
         "ZKBLE version mismatch: required 00.01.00 - available 00.00.09"},
        {"com", [] { return ZkcomManager::instance()->detect("/dev/ttyS", 0); },
         [] { return ZkcomManager::instance()->detect("", 0); }, [] { return ZkcomManager::instance()->lastError(); },
         [] { return ZkcomManager::instance()->lastErrorText(); },
         "ZKCOM version mismatch: required 04.00.00 - available 03.09.09"},
        {"udp", [] { return ZkudpManager::instance()->startDiscover(1, "127.0.0.1"); },
         [] { return ZkudpManager::instance()->setup("NetType=ethernet", false); },
         [] { return ZkudpManager::instance()->lastError(); }, [] { return ZkudpManager::instance()->lastErrorText(); },
         "ZKUDP version mismatch: required 01.00.00 - available 01.00.00-rc1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.first(), QUIRN_ERR_PLUGIN_VERSION);
        EXPECT_EQ(row.lastErrorText(), row.text);
        EXPECT_EQ(row.later(), QUIRN_ERR_PLUGIN_VERSION);
        EXPECT_EQ(row.lastError(), QUIRN_ERR_PLUGIN_VERSION);
        EXPECT_EQ(row.lastErrorText(), row.text);
        // Starting again doesn't get past the refusal: the code is the same as on the first
        // attempt.
        EXPECT_EQ(row.first(), QUIRN_ERR_PLUGIN_VERSION);
    }
    EXPECT_EQ(ZkudpManager::instance()->stopDiscover(), QUIRN_ERR_PLUGIN_VERSION);
}

TEST(DiscoveryScenario, MissingEntryPointIsNamedAndNeverRetried) {
    REQUIRE_SCENARIO("entry-point-missing");
    // Taken before the first manager is used, so that the load lines are caught too.
    LineSink& lines = sink();
    const char* cannotLoad = "QUIRN error -5021: Cannot load plugin";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(ZkcomManager::instance()->detect("/dev/ttyS", 0), QUIRN_ERR_CANNOT_LOAD_PLUGIN);
        EXPECT_EQ(ZkcomManager::instance()->lastErrorText(), cannotLoad);
        EXPECT_EQ(ZkudpManager::instance()->startDiscover(1, "127.0.0.1"), QUIRN_ERR_CANNOT_LOAD_PLUGIN);
        EXPECT_EQ(ZkudpManager::instance()->lastErrorText(), cannotLoad);
    }
    EXPECT_EQ(ZkudpManager::instance()->setup("NetType=wifi", true), QUIRN_ERR_CANNOT_LOAD_PLUGIN);
    for (const auto& expected : {std::make_pair(" COMman", "Load ZKCOM failed: ZKCOM_DetectPort"),
                                 std::make_pair(" UDPman", "Load ZKUDP failed: ZKUDP_Setup")}) {
        SCOPED_TRACE(expected.first);
        // Each failed call writes its own error line, but only the first one also writes the load
        // line that names the entry point. The count also fails if no line arrived at all.
        int loads = 0;
        for (const std::string& line : lines.of(expected.first)) {
            LineParts parts;
            ASSERT_TRUE(splitLine(line, parts)) << line;
            EXPECT_EQ(parts.error, " ERROR");
            if (parts.message.rfind("Load ", 0) == 0) {
                ++loads;
                EXPECT_EQ(parts.message, expected.second);
            } else {
                EXPECT_EQ(parts.message, cannotLoad);
            }
        }
        EXPECT_EQ(loads, 1);  // the second start tries nothing again
    }
}

// logerror alone: error lines only. The serial and UDP libraries load (no
// line at all), the USB and Bluetooth ones are missing.
TEST(DiscoveryScenario, OnlyLogErrorWritesErrorLinesOnly) {
    REQUIRE_SCENARIO("log-error-only");
    LineSink& lines = sink();
    // No start has tried the load yet, so stopping reports the plugin as not loaded although the
    // start after it succeeds. This is the source of the one UDP line expected below.
    EXPECT_EQ(ZkudpManager::instance()->stopDiscover(), QUIRN_ERR_CANNOT_LOAD_PLUGIN);  // before any start
    EXPECT_EQ(ZkudpManager::instance()->startDiscover(1, "127.0.0.1"), 0);
    EXPECT_EQ(ZkudpManager::instance()->stopDiscover(), 0);
    EXPECT_EQ(ZkcomManager::instance()->detect("", 0), QUIRN_ERR_DETECTION_PARAMETER);
    EXPECT_EQ(ZkusbManager::instance()->startDiscover(nullptr, ignore), QUIRN_ERR_CANNOT_LOAD_PLUGIN);

    const std::vector<std::string> udp = lines.of(" UDPman");
    ASSERT_EQ(udp.size(), 1u);
    LineParts parts;
    ASSERT_TRUE(splitLine(udp[0], parts)) << udp[0];
    EXPECT_EQ(parts.function, "ZkudpManager::stopDiscover");
    EXPECT_EQ(parts.error, " ERROR");
    EXPECT_EQ(parts.message, "QUIRN error -5021: Cannot load plugin");

    const std::vector<std::string> com = lines.of(" COMman");
    ASSERT_EQ(com.size(), 1u);
    ASSERT_TRUE(splitLine(com[0], parts)) << com[0];
    EXPECT_EQ(parts.function, "ZkcomManager::detect");
    EXPECT_EQ(parts.message, "QUIRN error -5005: Detection parameter error");

    const std::vector<std::string> usb = lines.of(" USBman");
    // One failed start gives two lines: the load failure with its reason, then the error the
    // caller gets back.
    ASSERT_EQ(usb.size(), 2u);
    ASSERT_TRUE(splitLine(usb[0], parts)) << usb[0];
    EXPECT_EQ(parts.component, " USBman");
    EXPECT_EQ(parts.function, "ZkusbManager::loadLibrary");
    EXPECT_EQ(parts.error, " ERROR");
    // Only the beginning is compared, because the rest of the reason is not fixed here.
    EXPECT_EQ(parts.message.rfind("Load ZKUSB failed: libzkusb.so", 0), 0u) << parts.message;
    // The load runs on the calling thread, so the number in the line has to be this thread's id as
    // the standard library prints it.
    std::ostringstream self;
    self << std::this_thread::get_id();
    EXPECT_EQ(parts.thread, self.str());
    ASSERT_TRUE(splitLine(usb[1], parts)) << usb[1];
    EXPECT_EQ(parts.function, "ZkusbManager::startDiscover");
    EXPECT_EQ(parts.message, "QUIRN error -5021: Cannot load plugin");
}

// The class keys alone: ordinary and error lines of every manager.
TEST(DiscoveryScenario, ClassKeysWriteTheLoadAndVersionLines) {
    REQUIRE_SCENARIO("log-class-keys");
    LineSink& lines = sink();
    // The refused parameter gives the third UDP line, after the two that the successful load
    // writes.
    EXPECT_EQ(ZkudpManager::instance()->startDiscover(3, "127.0.0.1"), QUIRN_ERR_UDP_PARAMETER);
    EXPECT_EQ(ZkbleManager::instance()->startDiscover(nullptr, ignore), QUIRN_ERR_CANNOT_LOAD_PLUGIN);

    const std::vector<std::string> udp = lines.of(" UDPman");
    ASSERT_EQ(udp.size(), 3u);
    const char* messages[] = {" QUIRN Version: 01.00.02 Load ZKUDP", "ZKUDP version: 01.00.04",
                              "QUIRN error -5023: ---"};
    const char* functions[] = {"ZkudpManager::loadLibrary", "ZkudpManager::loadLibrary",
                               "ZkudpManager::startDiscover"};
    for (std::size_t i = 0; i < udp.size(); ++i) {
        LineParts parts;
        ASSERT_TRUE(splitLine(udp[i], parts)) << udp[i];
        EXPECT_EQ(parts.function, functions[i]);
        EXPECT_EQ(parts.message, messages[i]);
        EXPECT_EQ(parts.error, i == 2 ? " ERROR" : "");
    }
    // Two blanks after the separator: the load message begins with one.
    EXPECT_NE(udp[0].find(" ::  QUIRN Version: 01.00.02 Load ZKUDP"), std::string::npos);

    const std::vector<std::string> ble = lines.of(" BLEman");
    // A lower bound and two flags, so further lines between the load message and its failure do no
    // harm.
    ASSERT_GE(ble.size(), 2u);
    LineParts parts;
    bool load = false, failed = false;
    for (const std::string& line : ble) {
        ASSERT_TRUE(splitLine(line, parts)) << line;
        load |= parts.message == " QUIRN Version: 01.00.02 Load ZKBLE" && parts.error.empty();
        failed |= parts.message.rfind("Load ZKBLE failed: ", 0) == 0 && parts.error == " ERROR";
    }
    EXPECT_TRUE(load);
    EXPECT_TRUE(failed);
}
