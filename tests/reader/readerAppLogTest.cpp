// The reader's application log routed by the reader core: into the
// log-line queue, a file and UDP datagrams on loopback.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "IntRdrBase.h"
#include "joiningThread.h"
#include "ReaderModule.h"
#include "quirn.h"
#include "simReader.h"
#include "udpSink.h"

namespace {

using KELM::AppLoggingParam;
using KELM::Internal::ReaderBase;
using testsupport::UdpSink;

// Connects a whole ReaderModule but starts and stops the logging on the ReaderBase inside it. Each
// test starts its own logging after the connect, so the frames of connecting are not among the
// lines it counts.
class AppLogging : public ::testing::Test {
protected:
    void SetUp() override {
        KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", sim.listenTcp());
        c.readerInfoMode = 0;
        ASSERT_EQ(0, module.connect(c));
    }
    void TearDown() override { sim.stop(); }
    ReaderBase& base() { return *static_cast<ReaderBase*>(module.privateInterface()); }
    // Gives two log lines, one for the frame sent and one for the frame received. The result is
    // ignored because the tests look at the log, not at the answer.
    void command() {
        std::vector<unsigned char> response;
        module.transceive({0x52, 0x00}, response);
    }
    // Adds one line under this reader's handle without any traffic, which gives the tests a known
    // text to find between the frames.
    void mark(const char* text) { QUIRN_AppendLogMessage(base().readerHandle(), text); }
    std::vector<std::string> drainQueue() {
        std::vector<std::string> lines;
        std::unique_ptr<const std::string> line;
        while (base().logLineQueue.pop(line)) lines.push_back(*line);
        return lines;
    }

    // Declared before the module, so it is destroyed after it.
    sim::SimReader sim{sim::Mode::OnePort};
    KELM::ReaderModule module{KELM::BiDirectional};
};

bool contains(const std::string& line, const char* part) { return line.find(part) != std::string::npos; }

TEST_F(AppLogging, QueueTakesEveryLineInOrderUntilStopped) {
    ASSERT_EQ(0, base().startAppLogging(AppLoggingParam::createQueueLogger()));
    mark("first mark");
    command();
    mark("second mark");
    const std::vector<std::string> lines = drainQueue();
    ASSERT_EQ(4u, lines.size());
    EXPECT_TRUE(contains(lines[0], "first mark"));
    EXPECT_TRUE(contains(lines[1], "  >>  ")) << lines[1];
    EXPECT_TRUE(contains(lines[2], "  <<  ")) << lines[2];
    EXPECT_TRUE(contains(lines[3], "second mark"));

    mark("kept");
    ASSERT_EQ(0, base().stopAppLogging());
    command();
    mark("after stop");
    const std::vector<std::string> rest = drainQueue();
    ASSERT_EQ(1u, rest.size()) << "the lines queued before the stop stay, no new ones come";
    EXPECT_TRUE(contains(rest[0], "kept"));
}

TEST_F(AppLogging, FullQueueKeepsTheNewestLines) {
    ASSERT_EQ(0, base().startAppLogging(AppLoggingParam::createQueueLogger()));
    // The limit is set on the queue after the logging has started; of three marks the first is
    // then dropped.
    base().logLineQueue.setMaxItemCount(2);
    for (const char* text : {"one", "two", "three"}) mark(text);
    const std::vector<std::string> lines = drainQueue();
    ASSERT_EQ(2u, lines.size());
    EXPECT_TRUE(contains(lines[0], "two"));
    EXPECT_TRUE(contains(lines[1], "three"));
}

TEST_F(AppLogging, FileLoggingWritesTheLinesAndQueueOffQueuesNone) {
    // The process id keeps test runs going on at the same time from sharing a file.
    const std::string path = ::testing::TempDir() + "kelm-applog-" + std::to_string(::getpid()) + ".log";
    // A file left by an earlier run could otherwise satisfy the checks below.
    std::remove(path.c_str());
    ASSERT_EQ(0, base().startAppLogging(AppLoggingParam::createFileLogger(path)));
    mark("into the file");
    command();
    ASSERT_EQ(0, base().stopAppLogging());
    mark("not into the file");
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(contains(text.str(), "into the file"));
    EXPECT_TRUE(contains(text.str(), "  >>  "));
    // The second mark contains the text of the first, so finding the first proves something only
    // together with this check.
    EXPECT_FALSE(contains(text.str(), "not into the file"));
    EXPECT_EQ(0u, base().logLineQueue.itemCount());
    std::remove(path.c_str());
}

TEST_F(AppLogging, UdpDatagramsOnlyForAPortInRange) {
    UdpSink sink;
    ASSERT_NE(0, sink.port);
    ASSERT_EQ(0, base().startAppLogging(AppLoggingParam::createUdpLogger("127.0.0.1", sink.port)));
    mark("by datagram");
    const std::vector<std::string> got = sink.receive(1000);
    ASSERT_EQ(1u, got.size());
    EXPECT_TRUE(contains(got[0], "by datagram"));
    // A port outside the range does not make the start fail: it returns 0 and no datagram reaches
    // the sink.
    for (int port : {0, 70000, -1}) {
        SCOPED_TRACE(port);
        ASSERT_EQ(0, base().startAppLogging(AppLoggingParam::createUdpLogger("127.0.0.1", port)));
        mark("nowhere");
        EXPECT_TRUE(sink.receive(100).empty());
    }
    // With everything off the start still succeeds.
    EXPECT_EQ(0, base().startAppLogging(AppLoggingParam()));
    EXPECT_EQ(0, base().getLastResult());
}

// Lines written by two commanding threads while a third pops them and the
// logging is stopped midway: every line is taken once, none after the stop.
TEST_F(AppLogging, LinesFromSeveralThreadsWhileStopping) {
    ASSERT_EQ(0, base().startAppLogging(AppLoggingParam::createQueueLogger()));
    std::atomic<bool> running{true};
    std::atomic<size_t> popped{0};
    testsupport::JoiningThread popper(testsupport::Release{[&] { running = false; }}, [&] {
        std::unique_ptr<const std::string> line;
        // Popping goes on after running turns false until the queue is empty, so lines still
        // waiting at the stop are counted too.
        while (running || base().logLineQueue.itemCount() != 0) {
            if (base().logLineQueue.pop(line))
                ++popped;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::vector<testsupport::JoiningThread> senders;
    for (int t = 0; t < 2; ++t)
        senders.emplace_back([&] {
            for (int i = 0; i < 50; ++i) command();
        });
    // Both senders finish before the stop, so the two lines of each of their commands are logged.
    for (testsupport::JoiningThread& s : senders) s.join();
    ASSERT_EQ(0, base().stopAppLogging());
    // Cleared after the stop, when no more lines are added, so the popper can empty the queue and
    // end. Its join comes before the total is read.
    running = false;
    popper.join();
    // Beside the 100 commands, the line's own checks go out every few
    // commands; each frame has its line too.
    EXPECT_LE(100u, sim.commands().size());
    // With 100 commands and 4 checks, for example, 208 lines must have been popped. A line dropped
    // from a full queue would break the equality, so the popper has to keep pace with the senders.
    EXPECT_EQ(2 * sim.commands().size(), popped.load()) << "a sent and a received frame per command";
    command();
    EXPECT_EQ(0u, base().logLineQueue.itemCount());
}

}  // namespace
