// The communication logger in a process of its own: the process-wide logger
// configuration is preset in main() before the first logger exists.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "quirnCore.h"
#include "quirnLogger.h"
#include "testFrames.h"

namespace {

// Held by globalCallback for each push and by the tests while they read or clear g_globalLines.
// The vector outlives a single test, so lines logged by earlier tests stay in it until someone
// clears it.
std::mutex g_linesMutex;
std::vector<std::string> g_globalLines;

// The text is copied into a std::string on push, so the line pointer has to be valid only during
// the call.
void globalCallback(void*, const char* line) {
    std::lock_guard<std::mutex> lock(g_linesMutex);
    g_globalLines.push_back(line);
}

// Collects one logger's lines with the reader handle each came with. The context passed to
// setAppLogCallback must be the address of an AppLines object, and there is no lock, so it suits
// logging from the test's own thread.
struct AppLines {
    std::vector<std::pair<int32_t, std::string>> lines;
    static void cb(int32_t handle, void* ctx, const char* line) {
        static_cast<AppLines*>(ctx)->lines.emplace_back(handle, line);
    }
};

// The copy has no bound of its own: bytes must fit into m_protocol.
ZkProt frameOf(const testframes::Bytes& bytes) {
    ZkProt f;
    std::copy(bytes.begin(), bytes.end(), f.m_protocol);
    f.m_length = static_cast<uint32_t>(bytes.size());
    return f;
}

// The part of a line behind the time stamp.
std::string afterTime(const std::string& line) {
    // The separator stays in the result, so expected texts begin with " :: ". A line without one
    // comes back whole and then shows up in full in the failed comparison.
    const size_t at = line.find(" :: ");
    return at == std::string::npos ? line : line.substr(at);
}

// Counts directory entries, including "." and ".." and the descriptor opendir itself holds. The
// number is therefore useful only compared with another call's; it is 0 if the directory can't be
// opened.
int openDescriptors() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (d && readdir(d)) ++n;
    if (d) closedir(d);
    return n;
}

}  // namespace

TEST(QuirnLogger, ConditionsFromText) {
    QuirnLogger logger(1);
    // Protocol and payload exclude each other, and the one switched on last wins (first two rows).
    // The fifth row shows that case and blanks don't matter, that a name without a value means on,
    // and that an unknown name sets nothing.
    const struct {
        const char* text;
        uint32_t expected;
    } cases[] = {
        {"logpayload=on\nlogprotocol=on", QuirnLogger::kLogProtocol},
        {"logprotocol=on\nlogpayload=on", QuirnLogger::kLogPayload},
        {"logpayload=on\nlogprotocol=off", QuirnLogger::kLogPayload},
        {"logerror=1", QuirnLogger::kLogError},
        {"LogTcp = OFF\nlogcust\nlogusb=0\nlogble=off\nnosuch=on", QuirnLogger::kLogTcp | QuirnLogger::kLogCust},
        {"logreader=on\nloggadget=on\nlogcom=on\nlogudpmanager=on\nlogusbmanager=on\nlogcommanager=on\nlogblemanager=on",
         QuirnLogger::kLogReader | QuirnLogger::kLogGadget | QuirnLogger::kLogCom | QuirnLogger::kLogUdpManager |
             QuirnLogger::kLogUsbManager | QuirnLogger::kLogComManager | QuirnLogger::kLogBleManager},
    };
    for (const auto& c : cases) {
        // All rows share one logger and a text changes only the bits it names, so the previous
        // row's bits have to be switched off first.
        logger.setLogConditions("logprotocol=off\nlogpayload=off\nlogreader=off\nlogtcp=off\nlogerror=off\nlogcust=off\n"
                                "loggadget=off\nlogcom=off\nlogudpmanager=off\nlogusbmanager=off\nlogcommanager=off\n"
                                "logblemanager=off",
                                '\n');
        logger.setLogConditions(c.text, '\n');
        EXPECT_EQ(c.expected, logger.logConditions()) << c.text;
    }
    // Bits not named keep their value.
    logger.setLogConditions("logtcp=on", '\n');
    logger.setLogConditions("logusb=on", '\n');
    // The mask is needed because bits from the last table row are still set here.
    EXPECT_EQ(QuirnLogger::kLogTcp | QuirnLogger::kLogUsb, logger.logConditions() & (QuirnLogger::kLogTcp | QuirnLogger::kLogUsb));
}

TEST(QuirnLogger, PresetConfigurationIsRead) {
    QuirnLogger logger(2);
    // Exact equality: the two conditions named in main() are on and no default adds another.
    EXPECT_EQ(QuirnLogger::kLogReader | QuirnLogger::kLogError, logger.logConditions());
    EXPECT_TRUE(logger.isRelativeTime());
}

// Six log calls must give six lines, in call order, although neither the preset text nor this test
// names the protocol or payload condition.
TEST(QuirnLogger, FrameLines) {
    QuirnLogger logger(1);
    AppLines app;
    logger.setAppLogCallback(&app, &AppLines::cb);
    QuirnStack app2p;
    app2p.m_readerHandle = 1;
    app2p.m_channelName = "AppCh";
    QuirnStack single;
    single.m_readerHandle = 1;
    single.m_channelName = "SingleCh";

    // The one-byte payload 65 gives the 7-byte frame 02 00 07 FF 65 6E 61: four leading bytes, the
    // payload and two trailing bytes, with 07 as the total length. The bars in the logged line set
    // the payload apart.
    const ZkProt adv = frameOf(testframes::advanced({0x65}));
    logger.logTransmitProtocol(&app2p, &adv);
    const ZkProt enhRsp = frameOf(testframes::enhanced({0x65, 0x00, 0x01}, 0x02));
    logger.logReceiveProtocol(&single, &enhRsp, true);
    testframes::Bytes broken = testframes::enhanced({0x65, 0x0D}, 0x02);
    // Inverting the last byte spoils the frame but leaves length and payload alone, so the line
    // must be marked invalid and still report the status 0D from the payload's second byte.
    broken.back() ^= 0xFF;
    const ZkProt bad = frameOf(broken);
    logger.logReceiveProtocol(&single, &bad, false);
    logger.logReceivePayload(&single, &enhRsp, true);
    logger.logTransmitPayload(&app2p, &adv);
    const ZkProt key = frameOf(testframes::advanced({0xA2, 0x00, 0x01, 0xDE, 0xAD, 0xBE, 0xEF}));
    logger.logTransmitProtocol(&app2p, &key);

    ASSERT_EQ(6u, app.lines.size());
    EXPECT_EQ(1, app.lines[0].first);
    EXPECT_EQ(" :: QUIRN RH=1 AppCh:Adv ::   >>   02 00 07 FF|65|6E 61", afterTime(app.lines[0].second));
    // Found at position 0 means a prefix match; the trailing bytes and the status text follow it.
    EXPECT_EQ(0u, afterTime(app.lines[1].second).find(" :: QUIRN RH=1 SingleCh:Enh:Rsp ::   <<   03 00 0B 00 02 FF|65 00 01|"));
    EXPECT_NE(std::string::npos, app.lines[1].second.find("  Ok"));
    EXPECT_NE(std::string::npos, app.lines[2].second.find("  <<  INVALID PROTOCOL  03"));
    EXPECT_NE(std::string::npos, app.lines[2].second.find("  Reader status 0x0d"));
    EXPECT_EQ(" :: QUIRN RH=1 SingleCh ::   <<   65 00 01  Ok", afterTime(app.lines[3].second));
    EXPECT_EQ(" :: QUIRN RH=1 AppCh ::   >>   65", afterTime(app.lines[4].second));
    // The first three payload bytes stay readable, while the four after them are each printed as
    // ##.
    EXPECT_NE(std::string::npos, app.lines[5].second.find("|A2 00 01 ## ## ## ##|"));
    EXPECT_EQ(std::string::npos, app.lines[5].second.find("DE"));

    // The same lines reach the process-wide callback.
    std::lock_guard<std::mutex> lock(g_linesMutex);
    bool found = false;
    // Compares whole lines, time stamp included. It searches because the vector may also hold
    // other lines.
    for (const auto& l : g_globalLines) found |= l == app.lines[0].second;
    EXPECT_TRUE(found);
}

TEST(QuirnLogger, StatusTexts) {
    EXPECT_EQ("Ok", QuirnLogger::statusText(0x00));
    EXPECT_EQ("More data", QuirnLogger::statusText(0x94));
    EXPECT_EQ("Iso14443 error", QuirnLogger::statusText(0x96));
    EXPECT_EQ("Internal process cancelled", QuirnLogger::statusText(0xF8));
    // A code without a text of its own falls back to two lower-case hex digits, zero included.
    EXPECT_EQ("Reader status 0x0d", QuirnLogger::statusText(0x0D));
    EXPECT_EQ("Reader status 0xff", QuirnLogger::statusText(0xFF));
}

TEST(QuirnLogger, StatementsCarryThreadIdAndErrorMark) {
    QuirnLogger logger(3);
    {
        // The block releases the mutex before anything is logged: globalCallback locks it too, and
        // on this same thread that would deadlock.
        std::lock_guard<std::mutex> lock(g_linesMutex);
        g_globalLines.clear();
    }
    QUIRN_LOG(&logger, QuirnLogger::kLogReader, "info " << 42);
    QUIRN_LOG(&logger, QuirnLogger::kLogTcp, "not shown");
    QUIRN_LOG_ERROR(&logger, QuirnLogger::kLogTcp, "shown through logerror");
    QUIRN_LOG(static_cast<QuirnLogger*>(nullptr), QuirnLogger::kLogReader, "no logger, no line");
    std::lock_guard<std::mutex> lock(g_linesMutex);
    // Four statements leave two lines: the plain TCP one is dropped because logtcp is off, and the
    // null logger writes nothing. The TCP error passes because logerror is on.
    ASSERT_EQ(2u, g_globalLines.size());
    std::ostringstream tid;
    tid << std::this_thread::get_id();
    EXPECT_NE(std::string::npos, g_globalLines[0].find(" :: QUIRN RH=3 TID=" + tid.str() + " "));
    EXPECT_NE(std::string::npos, g_globalLines[0].find(" :: info 42"));
    EXPECT_NE(std::string::npos, g_globalLines[1].find(" ERROR :: shown through logerror"));
}

TEST(QuirnLogger, ApplicationFileAndConditionSwitch) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/kelm-quirnlog-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    const std::string path = std::string(dir) + "\\app.log";  // separators are made '/'
    QuirnLogger logger(5);
    logger.setLogConditions("logpayload=on", '\n');
    EXPECT_EQ(0, logger.setAppLogFilePath(path.c_str()));
    // Setting the file path has turned the payload condition into the protocol condition.
    EXPECT_TRUE(logger.isLogOn(QuirnLogger::kLogProtocol));
    EXPECT_FALSE(logger.isLogOn(QuirnLogger::kLogPayload));
    logger.writeAppLogLine("first");
    logger.writeAppLogLine("second");
    // Read while the logger still has the file set, so each line must have reached the file by the
    // time its write call returns.
    std::ifstream in(std::string(dir) + "/app.log");
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ("first\nsecond\n", content.str());
    // An empty path switches the file off and leaves the conditions alone.
    logger.setLogConditions("logpayload=on", '\n');
    EXPECT_EQ(0, logger.setAppLogFilePath(""));
    EXPECT_TRUE(logger.isLogOn(QuirnLogger::kLogPayload));
    logger.writeAppLogLine("third");
    std::ifstream again(std::string(dir) + "/app.log");
    std::stringstream content2;
    content2 << again.rdbuf();
    EXPECT_EQ("first\nsecond\n", content2.str());
    // rmdir removes only an empty directory, so the file goes first.
    unlink((std::string(dir) + "/app.log").c_str());
    rmdir(dir);
}

TEST(QuirnLogger, ApplicationDatagramsAndNoDescriptorLeak) {
    const int server = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(server, 0);
    // The port stays 0, so bind picks a free one and getsockname reports which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, ::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
    socklen_t len = sizeof(addr);
    ::getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
    const int port = ntohs(addr.sin_port);

    QuirnLogger logger(6);
    const uint32_t before = logger.logConditions();
    logger.setAppLogUdpDest("127.0.0.1", port);
    // Unlike a file path, a datagram destination leaves the conditions as they were.
    EXPECT_EQ(before, logger.logConditions());
    logger.writeAppLogLine("over udp");
    pollfd p{server, POLLIN, 0};
    // Waiting at most two seconds makes a lost datagram fail the test instead of blocking in recv.
    ASSERT_EQ(1, ::poll(&p, 1, 2000));
    char buffer[256];
    const ssize_t n = ::recv(server, buffer, sizeof(buffer), 0);
    EXPECT_EQ("over udp\n", std::string(buffer, static_cast<size_t>(n)));

    // Port 0 or 65536 switch the destination off; replacing it many times leaks nothing.
    const int open = openDescriptors();
    for (int i = 0; i < 200; ++i) logger.setAppLogUdpDest("127.0.0.1", port);
    logger.setAppLogUdpDest("127.0.0.1", 0);
    logger.setAppLogUdpDest("127.0.0.1", 65536);
    // The first count was taken with a destination set, so the count may be lower now that it is
    // off; one descriptor leaked per replacement would raise it by about 200.
    EXPECT_LE(openDescriptors(), open);
    logger.writeAppLogLine("not sent");
    // The earlier datagram has already been received, so anything readable here would be the line
    // that must not be sent.
    EXPECT_EQ(0, ::poll(&p, 1, 100));
    ::close(server);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Tests rely on these values: PresetConfigurationIsRead checks them directly, and
    // StatementsCarryThreadIdAndErrorMark needs logerror on and logtcp not named.
    ZkLoggerGlobal::presetConfig("[OUTPUTTER]\nlogreltime=on\n[QUIRN]\nlogreader=on\nlogerror=on\n");
    ZkLoggerGlobal::presetCallback(nullptr, &globalCallback);
    return RUN_ALL_TESTS();
}
