// Trace-log presets: the configuration text of the record, and the preset
// reaching the loggers of libkelm and libquirn end to end.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "IntRdrBase.h"
#include "KelmConnector.h"
#include "KelmKeys.h"
#include "TraceLogManager.h"
#include "simReader.h"

using KELM::TraceLogParameter;

namespace {

struct TextCase {
    const char* name;
    std::function<void(TraceLogParameter&)> set;
    const char* text;
};

const TextCase kTextCases[] = {
    {"Default", [](TraceLogParameter&) {}, "[OUTPUTTER]\nlogAbsTime=on\n"},
    {"RelativeTimeConsoleAndroid",
     [](TraceLogParameter& p) {
         p.logAbsTime = false;
         p.logConsole = true;
         p.androidLogCat = true;
     },
     "[OUTPUTTER]\nlogRelTime=on\nlogConsole=on\nandroidLogCat=on\n"},
    {"SharedFilePathWithForwardSlashes",
     [](TraceLogParameter& p) {
         p.logFileShared = true;
         p.logPath = "C:\\logs\\kelm/run";
     },
     "[OUTPUTTER]\nlogAbsTime=on\nlogFileShared=on\nlogPath=\"C:/logs/kelm/run\"\n"},
    {"PathOnlyWithSharedFile", [](TraceLogParameter& p) { p.logPath = "/tmp"; }, "[OUTPUTTER]\nlogAbsTime=on\n"},
    {"UdpEmptyAddressDefaultPort", [](TraceLogParameter& p) { p.logUdp = true; },
     "[OUTPUTTER]\nlogAbsTime=on\nlogUdpAddr=\"\"\nlogUdpPort=-1\n"},
    {"UdpAddressAndPort",
     [](TraceLogParameter& p) {
         p.logUdp = true;
         p.logUdpAddr = "10.0.0.7";
         p.logUdpPort = 5140;
     },
     "[OUTPUTTER]\nlogAbsTime=on\nlogUdpAddr=\"10.0.0.7\"\nlogUdpPort=5140\n"},
    {"SubSwitchesWithoutEnableWriteNothing",
     [](TraceLogParameter& p) {
         p.quirnProtocol = p.quirnManager = p.quirnError = true;
         p.kelmTrace = p.kelmError = true;
     },
     "[OUTPUTTER]\nlogAbsTime=on\n"},
    {"QuirnEnableAlone", [](TraceLogParameter& p) { p.quirnEnable = true; }, "[OUTPUTTER]\nlogAbsTime=on\n[QUIRN]\n"},
    {"QuirnAllSwitches",
     [](TraceLogParameter& p) { p.quirnEnable = p.quirnProtocol = p.quirnManager = p.quirnError = true; },
     "[OUTPUTTER]\nlogAbsTime=on\n[QUIRN]\nlogProtocol=on\nlogReader=on\nlogTcp=on\nlogUsb=on\nlogBle=on\n"
     "logCom=on\nlogComManager=on\nlogUsbManager=on\nlogBleManager=on\nlogUdpManager=on\nlogError=on\n"},
    {"KelmEnableAlone", [](TraceLogParameter& p) { p.kelmEnable = true; },
     "[OUTPUTTER]\nlogAbsTime=on\n[KELM]\n[KELM_CWRP]\n[KELM4J]\n"},
    {"KelmTraceWithPayloadWhenNoQuirnProtocol",
     [](TraceLogParameter& p) { p.kelmEnable = p.kelmTrace = p.kelmError = true; },
     "[OUTPUTTER]\nlogAbsTime=on\n[KELM]\nlogApi=on\nlogCallback=on\nlogReaderBase=on\nlogTagHandler=on\n"
     "logPayload=on\nlogError=on\n[KELM_CWRP]\nlogTrace=on\nlogCWrp=on\nlogError=on\n"
     "[KELM4J]\nlogTrace=on\nlogKelm4J=on\nlogError=on\n"},
    {"QuirnProtocolDropsKelmPayload",
     [](TraceLogParameter& p) { p.quirnEnable = p.quirnProtocol = p.kelmEnable = p.kelmTrace = true; },
     "[OUTPUTTER]\nlogAbsTime=on\n[QUIRN]\nlogProtocol=on\nlogReader=on\nlogTcp=on\nlogUsb=on\nlogBle=on\n"
     "logCom=on\n[KELM]\nlogApi=on\nlogCallback=on\nlogReaderBase=on\nlogTagHandler=on\n"
     "[KELM_CWRP]\nlogTrace=on\nlogCWrp=on\n[KELM4J]\nlogTrace=on\nlogKelm4J=on\n"},
    // quirnProtocol set but its section off: the payload line still gives way.
    {"QuirnProtocolWithoutQuirnEnable",
     [](TraceLogParameter& p) { p.quirnProtocol = p.kelmEnable = p.kelmTrace = true; },
     "[OUTPUTTER]\nlogAbsTime=on\n[KELM]\nlogApi=on\nlogCallback=on\nlogReaderBase=on\nlogTagHandler=on\n"
     "[KELM_CWRP]\nlogTrace=on\nlogCWrp=on\n[KELM4J]\nlogTrace=on\nlogKelm4J=on\n"},
};

class TraceLogText : public ::testing::TestWithParam<TextCase> {};

TEST_P(TraceLogText, WritesTheSwitchedLines) {
    TraceLogParameter p;
    GetParam().set(p);
    EXPECT_EQ(GetParam().text, p.toString());
}

INSTANTIATE_TEST_SUITE_P(Cases, TraceLogText, ::testing::ValuesIn(kTextCases),
                         [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(TraceLogParameter, ClearResetsSwitchesAndKeepsTexts) {
    TraceLogParameter p;
    p.logAbsTime = false;
    p.logFileShared = p.logUdp = p.logConsole = p.androidLogCat = true;
    p.quirnEnable = p.quirnProtocol = p.quirnManager = p.quirnError = true;
    p.kelmEnable = p.kelmTrace = p.kelmError = true;
    p.logPath = "/var/log/x";
    p.logUdpAddr = "127.0.0.1";
    p.logUdpPort = 9000;
    p.clear();
    EXPECT_EQ("[OUTPUTTER]\nlogAbsTime=on\n", p.toString());
    EXPECT_EQ(-1, p.logUdpPort);
    p.logFileShared = p.logUdp = true;
    EXPECT_EQ("[OUTPUTTER]\nlogAbsTime=on\nlogFileShared=on\nlogPath=\"/var/log/x\"\nlogUdpAddr=\"127.0.0.1\"\n"
              "logUdpPort=-1\n",
              p.toString());
}

// ---------------------------------------------------------------- presets end to end

// A new folder, removed with its files at the end.
class TempDir {
public:
    TempDir() {
        char name[] = "/tmp/kelm-trace-XXXXXX";
        if (::mkdtemp(name) != nullptr) path_ = name;
    }
    ~TempDir() {
        for (const std::string& f : files()) std::remove((path_ + "/" + f).c_str());
        ::rmdir(path_.c_str());
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        if (DIR* d = ::opendir(path_.c_str())) {
            while (const dirent* e = ::readdir(d))
                if (e->d_name[0] != '.') out.push_back(e->d_name);
            ::closedir(d);
        }
        return out;
    }
    // Text of the one file whose name ends in suffix; empty when there is none.
    std::string textOf(const std::string& suffix) const {
        for (const std::string& f : files())
            if (f.size() >= suffix.size() && f.compare(f.size() - suffix.size(), suffix.size(), suffix) == 0) {
                std::ifstream in(path_ + "/" + f);
                std::stringstream text;
                text << in.rdbuf();
                return text.str();
            }
        return "";
    }

private:
    std::string path_;
};

// A configuration file with every condition of both libraries on, writing
// into its own folder, named by the environment as the loggers look for it.
void writeFileConfiguration(const TempDir& dir) {
    const std::string config = dir.path() + "/kelm.conf";
    std::ofstream out(config);
    out << "[OUTPUTTER]\nlogabstime=on\nlogpath=" << dir.path() << "\nlogfile=file\nlogfileshared=on\n"
        << "[KELM]\nlogapi=on\nlogcallback=on\nlogreaderbase=on\nlogpayload=on\nlogerror=on\n"
        << "[QUIRN]\nlogprotocol=on\nlogreader=on\nlogtcp=on\nlogerror=on\n";
    ::setenv("KELM_LOGGER_CONGIG_FILE", config.c_str(), 1);
}

// One reader of each library: connect to the simulated reader, one key
// written (a payload line), one refused for its address (an error line),
// disconnect.
void driveOneReader() {
    sim::SimReader sim(sim::Mode::OnePort);
    const int port = sim.listenTcp();
    sim.onCommand(0xA2, [](const sim::Request&) { return sim::Bytes{0xA2, 0x00}; });
    KELM::KeyMifareClassic key;
    key.keyType = 0x00;
    key.setKey({0x11, 0x12, 0x13, 0x14, 0x15, 0x16});
    {
        KELM::Internal::ReaderBase base(KELM::BiDirectional);
        ASSERT_EQ(0, base.connect(KELM::Connector::createTcpConnector("127.0.0.1", port)));
        EXPECT_EQ(0, base.writeTagAuthentKeyMifare(key, 3));
        EXPECT_EQ(-120, base.writeTagAuthentKeyMifare(key, 8));
        base.disconnect();
    }
    sim.stop();
}

// Time stamps of the log lines of a file: the text in front of " :: ".
std::vector<std::string> timeStamps(const std::string& log) {
    std::vector<std::string> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find(" :: ");
        if (at != std::string::npos) out.push_back(line.substr(0, at));
    }
    return out;
}

// The loggers read their configuration once per process, so each case runs
// as its own ctest entry, which selects it and sets KELM_TRACE_SCENARIO.
class TracePreset : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("KELM_TRACE_SCENARIO") == nullptr)
            GTEST_SKIP() << "runs as its own process (ctest discovery.trace_preset_*)";
    }
    TraceLogParameter presetInto(const TempDir& dir) {
        TraceLogParameter p;
        p.logAbsTime = false;
        p.logFileShared = true;
        p.logPath = dir.path();
        p.quirnEnable = p.quirnProtocol = true;
        p.kelmEnable = p.kelmTrace = true;
        return p;
    }
};

TEST_F(TracePreset, BeforeFirstUseBothLibrariesFollowItAndTheFileIsNotRead) {
    TempDir fileDir, presetDir;
    writeFileConfiguration(fileDir);
    KELM::TraceLogManager::setParameter(presetInto(presetDir));
    driveOneReader();

    const std::string kelm = presetDir.textOf("-KELM.log");
    const std::string quirn = presetDir.textOf("-QUIRN.log");
    EXPECT_NE(std::string::npos, kelm.find(" :: KELM RH=")) << kelm;
    EXPECT_NE(std::string::npos, quirn.find(" :: QUIRN RH=")) << quirn;
    // The preset leaves out the payload lines that the file switches on.
    EXPECT_EQ(std::string::npos, kelm.find("  >>  ")) << kelm;
    EXPECT_NE(std::string::npos, kelm.find("Invalid address=8")) << kelm;
    // Relative time stamps as preset (the file asks for absolute ones):
    // seconds since the library was loaded, digits and one point.
    for (const std::string& log : {kelm, quirn})
        for (const std::string& stamp : timeStamps(log))
            EXPECT_EQ(std::string::npos, stamp.find_first_not_of("0123456789.")) << stamp;
    EXPECT_EQ(std::vector<std::string>{"kelm.conf"}, fileDir.files());
}

TEST_F(TracePreset, AfterFirstUseChangesNothing) {
    TempDir fileDir, presetDir;
    writeFileConfiguration(fileDir);
    driveOneReader();
    const size_t kelmBefore = fileDir.textOf("-KELM.log").size();
    const size_t quirnBefore = fileDir.textOf("-QUIRN.log").size();
    ASSERT_GT(kelmBefore, 0u);
    ASSERT_GT(quirnBefore, 0u);

    KELM::TraceLogManager::setParameter(presetInto(presetDir));
    driveOneReader();
    EXPECT_GT(fileDir.textOf("-KELM.log").size(), kelmBefore);
    EXPECT_GT(fileDir.textOf("-QUIRN.log").size(), quirnBefore);
    EXPECT_NE(std::string::npos, fileDir.textOf("-KELM.log").find("  >>  "));
    EXPECT_TRUE(presetDir.files().empty());
}

}  // namespace
