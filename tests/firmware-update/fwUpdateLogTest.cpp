// The update log file of the worker (its name, what goes into it, its error
// name after a failed run) and the text recorded with a result.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "FwUpdateMessenger.h"
#include "KelmErrorCode.h"
#include "fwEngineRig.h"
#include "tempFolder.h"

namespace {

using KELM::Internal::FwUpdateMessenger;
namespace fs = std::filesystem;

// A file that can't be opened yields an empty string, so a missing log shows up as a failed text
// search and not as an exception.
std::string contents(const std::string& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// Works on its own copy of the path, so the caller's string keeps its forward slashes.
std::string backslashed(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

// The error name a failed run's log gets, in folder; its time as local time.
bool isErrorLogName(const std::string& folder, const std::string& name, std::time_t& when) {
    // Starts at the slash after the folder, as in "/KelmService-err-2024-03-05--14-07-09.log".
    // Only the digit counts are checked, not whether month or hour are in range.
    static const std::regex form(R"(/KelmService-err-(\d{4})-(\d\d)-(\d\d)--(\d\d)-(\d\d)-(\d\d)\.log)");
    std::smatch m;
    // Also guards the substr below: a name shorter than folder compares unequal and returns here,
    // before substr could throw.
    if (name.compare(0, folder.size(), folder) != 0) return false;
    // Kept in a named variable because the matches in m point into this string.
    const std::string rest = name.substr(folder.size());
    if (!std::regex_match(rest, m, form)) return false;
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so 2024-03 is stored as 124 and 2.
    t.tm_year = std::stoi(m[1]) - 1900;
    t.tm_mon = std::stoi(m[2]) - 1;
    t.tm_mday = std::stoi(m[3]);
    t.tm_hour = std::stoi(m[4]);
    t.tm_min = std::stoi(m[5]);
    t.tm_sec = std::stoi(m[6]);
    // A negative value leaves it to mktime to find out whether daylight saving time applies.
    t.tm_isdst = -1;
    // mktime reads the fields in the zone in force now, so the caller must still hold the zone
    // under which the log was renamed.
    when = std::mktime(&t);
    return true;
}

// A time zone five hours east of UTC for the life of the object, so that
// local time and UTC tell apart.
class EastOfUtc {
public:
    // The old value is copied before setenv, which may invalidate the pointer from getenv. POSIX
    // gives the offset as what is added to local time to reach UTC, hence -5 for a zone east of
    // it.
    EastOfUtc() {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        had_ = std::getenv("TZ") != nullptr;
        ::setenv("TZ", "KLM-5", 1);
        ::tzset();
    }
    // A variable that was not set is removed again, not set to an empty text, since the two can
    // select different zones. tzset makes the C library take up the restored value.
    ~EastOfUtc() {
        if (had_)
            ::setenv("TZ", saved_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    // A copy would put the old zone back at its own end, while the original is still in use.
    EastOfUtc(const EastOfUtc&) = delete;
    EastOfUtc& operator=(const EastOfUtc&) = delete;

private:
    bool had_ = false;
    std::string saved_;
};

class FwUpdateLog : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rig.connectTcp()); }
    std::string lastLog() const { return dir.file("KelmService-last.log"); }

    // Declared before rig, so it is destroyed after it and the folder object outlives the rig that
    // logs into it.
    testsupport::TempFolder dir{"fw-log"};
    fwtest::FwEngineRig rig;
};

TEST_F(FwUpdateLog, LoggingWritesThePostedLinesIntoANewLastLog) {
    // Leftover content that must be gone later, which shows that starting a log replaces the file
    // instead of appending.
    std::ofstream(lastLog()) << "left by an earlier run\n";
    rig.worker->setLogOptions(true, dir.path());
    rig.worker->startLogging();
    EXPECT_EQ(lastLog(), rig.worker->lastLogFile());
    rig.worker->postMessage(FwUpdateMessenger::event(KELM::Internal::FwMsgId::UpdateStarted));
    rig.worker->postMessage(FwUpdateMessenger::packetProgress(3, 57));
    rig.worker->stopLogging();
    rig.worker->postMessage(FwUpdateMessenger::info("after the stop"));
    const std::string text = contents(lastLog());
    EXPECT_NE(std::string::npos, text.find("Update started")) << text;
    EXPECT_NE(std::string::npos, text.find("Packet 3 of 57 done")) << text;
    // These two absences count only because the finds above have shown that the log was really
    // read.
    EXPECT_EQ(std::string::npos, text.find("earlier run")) << text;
    EXPECT_EQ(std::string::npos, text.find("after the stop")) << text;
}

TEST_F(FwUpdateLog, RenameGivesTheErrorNameWithTheLocalTime) {
    EXPECT_FALSE(rig.worker->renameToErrLogFile());  // no log yet
    rig.worker->setLogOptions(true, dir.path());
    rig.worker->startLogging();
    rig.worker->postMessage(FwUpdateMessenger::info("kept line"));
    rig.worker->stopLogging();
    // Set before the rename and held until the name has been parsed back, so both use the same
    // zone.
    const EastOfUtc zone;
    const std::time_t before = std::time(nullptr);
    ASSERT_TRUE(rig.worker->renameToErrLogFile());
    const std::time_t after = std::time(nullptr);
    const std::string renamed = rig.worker->lastLogFile();
    std::time_t when = 0;
    ASSERT_TRUE(isErrorLogName(dir.path(), renamed, when)) << renamed;
    // A name made from UTC would fail here: 12:00 UTC read as local time five hours east is 07:00
    // UTC, 18000 seconds too early. The two seconds allow for rounding.
    EXPECT_GE(when, before - 2);
    EXPECT_LE(when, after + 2);
    EXPECT_FALSE(fs::exists(lastLog()));
    EXPECT_NE(std::string::npos, contents(renamed).find("kept line"));
    // Renamed once, the name holds no "-last" any more.
    EXPECT_FALSE(rig.worker->renameToErrLogFile());
    EXPECT_EQ(renamed, rig.worker->lastLogFile());
}

TEST_F(FwUpdateLog, FailedRenameKeepsTheLastName) {
    rig.worker->setLogOptions(true, dir.path());
    rig.worker->startLogging();
    rig.worker->postMessage(FwUpdateMessenger::info("a line"));
    rig.worker->stopLogging();
    // Takes away the source of the rename, so that it has to fail.
    ASSERT_TRUE(fs::remove(lastLog()));
    EXPECT_FALSE(rig.worker->renameToErrLogFile());
    EXPECT_EQ(lastLog(), rig.worker->lastLogFile());
}

TEST_F(FwUpdateLog, FolderNames) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "./KelmService-last.log"},
        {"C:\\logs\\fw", "C:/logs/fw/KelmService-last.log"},
        {"logs", "logs/KelmService-last.log"},
    };
    // Only the composed name is compared; no logging starts in this loop, so none of these folders
    // is needed.
    for (const auto& [folder, file] : cases) {
        rig.worker->setLogOptions(true, folder);
        EXPECT_EQ(file, rig.worker->defaultLogFile()) << folder;
    }
    // A folder given with backslashes is written where the slashes say.
    rig.worker->setLogOptions(true, backslashed(dir.path()));
    rig.worker->startLogging();
    rig.worker->postMessage(FwUpdateMessenger::info("a line"));
    rig.worker->stopLogging();
    EXPECT_EQ(lastLog(), rig.worker->lastLogFile());
    EXPECT_TRUE(fs::exists(lastLog()));
}

// The run fails for now, so its log ends under the error name; the update
// file's path is kept with forward slashes.
TEST_F(FwUpdateLog, UpdateRunWithTheLogOptionLeavesItsErrorLog) {
    rig.worker->setLogOptions(true, dir.path());
    // The start itself is accepted; the failure comes only as the result of wait().
    ASSERT_EQ(0, rig.worker->startUpdate("files\\fw.upd"));
    // Waiting comes first because the log gets its final name and last lines from the run.
    const int r = rig.worker->wait();
    EXPECT_NE(0, r);
    EXPECT_EQ("files/fw.upd", rig.worker->updateFilePath);
    const std::string log = rig.worker->lastLogFile();
    std::time_t when = 0;
    // The time is only parsed here, not compared with the clock.
    ASSERT_TRUE(isErrorLogName(dir.path(), log, when)) << log;
    EXPECT_FALSE(fs::exists(lastLog()));
    const std::string text = contents(log);
    for (const std::string& expected :
         {std::string("Update started"), "Connector = " + rig.tcpConnector().connectorToString(),
          rig.worker->lastErrorMessage(), std::string("Update finished")})
        EXPECT_NE(std::string::npos, text.find(expected)) << expected << "\n" << text;
}

TEST_F(FwUpdateLog, UpdateRunWithoutTheLogOptionWritesNoLog) {
    // The folder is passed even with logging off, so that a log written regardless would be found
    // by the check for an empty folder.
    rig.worker->setLogOptions(false, dir.path());
    ASSERT_EQ(0, rig.worker->startUpdate("fw.upd"));
    rig.worker->wait();
    EXPECT_EQ("", rig.worker->lastLogFile());
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// ---------------------------------------------------------------- result texts

TEST(FwWorkerResult, TextIsChosenByTheRangeOfTheCode) {
    fwtest::FwEngineRig rig;
    ASSERT_TRUE(rig.connectTcp());
    const std::pair<int, std::string> cases[] = {
        {0x10, KELM::ReaderStatus::toString(0x10)},  // the reader's status
        {-433, "Reconnect timeout"},                 // the engine
        {-530, "XML error code -530"},               // the update files
        {-105, "Unsupported address mode"},          // the core library
    };
    // One rig serves all cases, so the single message expected in each round also requires that
    // messages() no longer returns those of earlier rounds.
    for (const auto& [code, text] : cases) {
        SCOPED_TRACE(code);
        EXPECT_EQ(code, rig.worker->setError(code));
        EXPECT_EQ(code, rig.worker->lastErrorCode());
        EXPECT_EQ(text, rig.worker->lastErrorMessage());
        const std::vector<KELM::FwUpdateMessage> posted = rig.messages();
        ASSERT_EQ(1u, posted.size());
        EXPECT_EQ(5, posted[0].type);
        EXPECT_EQ(code, posted[0].errorCode);
        EXPECT_EQ(text, posted[0].text);
    }
}

}  // namespace
