// The core library's log: the log conditions of the "[KELM]" section, and
// the lines the reader module writes as they land in the log file.
//
// The logger reads its configuration once per process, before the first
// reader is created; ctest runs each test in a process of its own, and a
// test that finds the configuration read before it skips.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "IntRdrBase.h"
#include "KelmAppLogParam.h"
#include "KelmLogger.h"
#include "ReaderModule.h"
#include "kelmLogFile.h"
#include "requestRig.h"
#include "simReader.h"
#include "simRequests.h"

namespace {

using KELM::Connector;
using KELM::ReaderModule;
using KELM::Logger::KelmLogger;

// A logger whose lines go nowhere; only its condition word is looked at.
class SilentLogger : public KelmLogger {
public:
    SilentLogger() : KelmLogger(1) {}
    void writeLogLine(const std::string&) override {}
};

// Each row: a section body, the bits it sets on a word that was 0, and the
// bits it sets on a word that had every condition on.
TEST(KelmLogConditions, SectionEntriesSetAndClearTheirBits) {
    const char* const allOn = "logapi\nlogcallback\nlogtaghandler\nlogpayload\nlogreaderbase\nlogerror";
    struct Case {
        const char* body;
        uint32_t fromNone;
        uint32_t fromAll;
    };
    const Case cases[] = {
        {allOn, 0x10307, 0x10307},
        {"logapi=on\nlogapi=off", 0x0, 0x10306},  // the later entry wins
        {"LOGAPI=on", 0x1, 0x10307},              // tags in any case
        {"logapi=OFF", 0x1, 0x10307},             // values exactly
        {"logapi=", 0x1, 0x10307},
        {"logapi", 0x1, 0x10307},
        {"logerror=0", 0x0, 0x00307},
        {"logerror=17", 0x10000, 0x10307},
        {"log api = off", 0x0, 0x10306},  // blanks outside quotes are skipped
        {"logpayload=\"off\"", 0x0, 0x10207},
        {"#logapi=on\nlogapix=on", 0x0, 0x10307},  // no such condition
        {"", 0x0, 0x10307},
    };
    for (const Case& c : cases) {
        SilentLogger none;
        none.setLogConditions("logapi=off\nlogcallback=off\nlogtaghandler=off\nlogpayload=off\n"
                              "logreaderbase=off\nlogerror=off",
                              '\n');
        none.setLogConditions(c.body, '\n');
        EXPECT_EQ(c.fromNone, none.logFlags()) << c.body;
        SilentLogger all;
        all.setLogConditions(allOn, '\n');
        all.setLogConditions(c.body, '\n');
        EXPECT_EQ(c.fromAll, all.logFlags()) << c.body;
    }
}

using logtest::joined;
using logtest::LogFile;

// The one line whose message is exactly message; empty when there is not
// exactly one.
std::string lineWith(const std::vector<std::string>& lines, const std::string& message) {
    const std::string tail = " :: " + message;
    std::string found;
    int count = 0;
    for (const std::string& line : lines)
        if (line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0) {
            found = line;
            ++count;
        }
    return count == 1 ? found : std::string();
}

int closedPort() {
    sim::SimReader probe(sim::Mode::OnePort);
    const int port = probe.listenTcp();
    probe.stop();
    return port;
}

TEST(ReaderModuleLog, ApiLinesCarryTheirPrefixes) {
    LogFile log("logapi=on");
    sim::SimReader sim(sim::Mode::OnePort);
    Connector c = Connector::createTcpConnector("127.0.0.1", sim.listenTcp());
    c.readerInfoMode = 0;
    Connector refused = Connector::createTcpConnector("127.0.0.1", closedPort());
    int handle = 0;
    {
        ReaderModule module(KELM::BiDirectional);
        const KelmLogger* logger = static_cast<KELM::Internal::ReaderBase*>(module.privateInterface())->getLogger();
        if (logger->logFlags() != KelmLogger::kLogApi) GTEST_SKIP() << "the logger configuration was read before";
        handle = module.privateInterface()->readerHandle();
        ASSERT_EQ(0, module.connect(c));
        EXPECT_TRUE(module.isConnected());
        sim.onCommand(0xA2, [](const sim::Request&) { return sim::Bytes{0xA2, 0x00}; });
        std::string response;
        EXPECT_EQ(0, module.transceive(std::string("A20003111213141516"), response));
        EXPECT_EQ("A200", response);
        EXPECT_EQ(0, module.lastStatus());
        module.disconnect();
        EXPECT_LT(module.connect(refused), 0);
    }
    sim.stop();
    std::ostringstream tid;
    tid << std::this_thread::get_id();
    const std::vector<std::string> lines = log.lines();
    const std::string all = joined(lines);
    const std::string rh = " :: KELM RH=" + std::to_string(handle);

    // Entry lines: handle, thread, qualified name and source line.
    const std::regex entry("^.* :: KELM RH=" + std::to_string(handle) + " TID=" + tid.str() +
                           " KELM::ReaderModule::~?[A-Za-z]+:[0-9]+ :: .*$");
    const std::string entries[] = {
        "KELM Version: 06.03.00 - Reader module created: RequestMode=Bi-Directional",
        "connector=" + c.connectorToString(),
        "Return 1",
        "ReqPaylString=A20003############",
        "Return 0x0",
        "Deleting reader module ...",
    };
    for (const std::string& message : entries) {
        const std::string line = lineWith(lines, message);
        EXPECT_TRUE(std::regex_match(line, entry)) << message << "\n" << all;
    }
    EXPECT_NE(std::string::npos, lineWith(lines, entries[1]).find(" KELM::ReaderModule::connect:"));
    EXPECT_EQ(std::string::npos, all.find("111213")) << "key bytes never reach the log";

    // Result lines: no thread id.
    const std::regex result("^.* :: KELM RH=" + std::to_string(handle) + " KELM::ReaderModule::~?[A-Za-z]+:[0-9]+ :: .*$");
    for (const char* message : {"Connected", "No reader info read", "OK: RspPaylString=A200", "OK"}) {
        const std::string line = lineWith(lines, message);
        EXPECT_TRUE(std::regex_match(line, result)) << message << "\n" << all;
    }

    // The error line of the refused connect: its result text, marked.
    const std::regex error("^.* :: KELM RH=" + std::to_string(handle) +
                           " KELM::ReaderModule::connect:[0-9]+ ERROR :: LibError=-[0-9]+: .*$");
    int errors = 0;
    for (const std::string& line : lines) errors += std::regex_match(line, error) ? 1 : 0;
    EXPECT_EQ(1, errors) << all;
}

// A wrapper's own line is written as it comes, whatever the conditions.
TEST(ReaderModuleLog, OnlyErrorLinesWithLogErrorAlone) {
    LogFile log("logerror=on");
    {
        ReaderModule module(KELM::UniDirectional);
        const KelmLogger* logger = static_cast<KELM::Internal::ReaderBase*>(module.privateInterface())->getLogger();
        if (logger->logFlags() != KelmLogger::kLogError) GTEST_SKIP() << "the logger configuration was read before";
        EXPECT_LT(module.connect(Connector::createTcpConnector("127.0.0.1", closedPort())), 0);
        EXPECT_FALSE(module.isConnected());
        EXPECT_EQ(0, module.setReaderType(100));
        module.privateInterface()->writeExternalLogMessage("KELM-WRAP", "2024.01.02 03:04:05.678", " RH=9 Wrap::call",
                                                           "from the wrapper");
    }
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(2u, lines.size()) << joined(lines);
    EXPECT_NE(std::string::npos, lines[0].find(" KELM::ReaderModule::connect:")) << lines[0];
    EXPECT_NE(std::string::npos, lines[0].find(" ERROR :: LibError=")) << lines[0];
    EXPECT_EQ("2024.01.02 03:04:05.678 :: KELM-WRAP RH=9 Wrap::call :: from the wrapper", lines[1]);
}

// " XX XX": the payload text of the request and answer lines.
std::string spacedHex(const std::vector<unsigned char>& bytes) {
    std::string text;
    char digits[4];
    for (unsigned char b : bytes) {
        std::snprintf(digits, sizeof(digits), " %02X", b);
        text += digits;
    }
    return text;
}

// The lines of the reader's own requests under logcallback and logpayload:
// each request and each answer in full, a request left unanswered, the
// notice of a known command, the refusal of an unknown one, each listener
// call, and each line the communication library hands to the
// application's log queue.
TEST(ReaderModuleLog, ReaderRequestLines) {
    LogFile log("logcallback=on\nlogpayload=on");
    sim::requests::InputEventRecord input;
    input.layout = 0x1000;
    input.word1 = 1;
    const std::vector<unsigned char> inputs = sim::requests::inputEvents({input});
    std::vector<std::string> queued;
    {
        requesttest::RequestRig rig(requesttest::kModes[0]);
        ASSERT_TRUE(rig.connected);
        if (rig.base().getLogger()->logFlags() != (KelmLogger::kLogCallback | KelmLogger::kLogPayload))
            GTEST_SKIP() << "the logger configuration was read before";
        ReaderModule& m = *rig.module;
        ASSERT_EQ(0, m.log.startLogging(KELM::AppLoggingParam::createQueueLogger()));
        requesttest::CountingListener listener;
        ASSERT_EQ(0, m.async.startNotification(&listener));
        ASSERT_TRUE(rig.sendAndSettle({sim::requests::inputChange(0x31), inputs}));
        ASSERT_TRUE(listener.waitCalls(2));
        ASSERT_EQ(0, m.async.stopNotification());
        ASSERT_EQ(0, m.log.stopLogging());
        for (auto line = m.log.popItem(); line; line = m.log.popItem()) queued.push_back(*line);
    }
    const std::vector<std::string> lines = log.lines();
    const std::string all = joined(lines);
    const std::string expected[] = {
        "  <<  " + spacedHex(sim::requests::inputChange(0x31)),
        "No response to reader",
        "New event: Type=20 Command=0x74",
        "  <<  " + spacedHex(inputs),
        "New event: Type=20 Command=0x2c",
        "  >>  " + spacedHex({0x2C, 0x00}),
        "  <<  " + spacedHex(sim::requests::unknown(0x99)),
        "Unknown event: Type=0 Command=0x99 LibError=-104: Payload parser error",
        "  >>  " + spacedHex({0x99, 0x0E}),
    };
    for (const std::string& message : expected) EXPECT_NE("", lineWith(lines, message)) << message << "\n" << all;
    EXPECT_EQ(2, std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
                  const std::string tail = " :: SIGNAL notification";
                  return l.size() >= tail.size() && l.compare(l.size() - tail.size(), tail.size(), tail) == 0;
              })) << all;
    // Every line of the application's queue was logged as it came.
    ASSERT_FALSE(queued.empty());
    for (const std::string& line : queued) EXPECT_NE("", lineWith(lines, "message=" + line)) << line << "\n" << all;
}

}  // namespace
