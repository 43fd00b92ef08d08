// Application logging through the reader module's log group: the queue, a
// file and UDP datagrams carry the same lines, the frames among them those
// the simulated reader received; appended texts are " APP" lines; the
// queue keeps its newest lines; stopping ends queue and file output and
// leaves UDP output on.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "IntRdrBase.h"
#include "KelmAppLogParam.h"
#include "ReaderModule.h"
#include "simReader.h"
#include "udpSink.h"

namespace {

using Bytes = std::vector<unsigned char>;
using KELM::AppLoggingParam;
using testsupport::UdpSink;

bool contains(const std::string& line, const std::string& part) { return line.find(part) != std::string::npos; }
// The size test comes first because tail.size() larger than line.size() would wrap the unsigned
// subtraction and make compare throw std::out_of_range.
bool endsWith(const std::string& line, const std::string& tail) {
    return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
}

// Two upper-case digits per byte with single spaces between, so {0x52, 0x00} gives "52 00". The
// four-char buffer holds exactly two digits, the space and the terminating zero.
std::string hexOf(const std::vector<unsigned char>& bytes) {
    std::string out;
    char b[4];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02X ", c);
        out += b;
    }
    // Drops the space after the last byte; pop_back on an empty string is undefined, so no bytes
    // must skip it.
    if (!out.empty()) out.pop_back();
    return out;
}

// Datagrams carry one line each, ended by a line feed.
std::vector<std::string> lines(std::vector<std::string> datagrams) {
    for (std::string& d : datagrams)
        if (!d.empty() && d.back() == '\n') d.pop_back();
    return datagrams;
}

class GroupLog : public ::testing::Test {
protected:
    void SetUp() override {
        KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", sim.listenTcp());
        c.readerInfoMode = 0;
        c.postConnectDelay = 0;
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_EQ(0, module.connect(c));
        handle = static_cast<KELM::Internal::ReaderBase*>(module.privateInterface())->readerHandle();
    }
    void TearDown() override {
        // The result is ignored: a test that logs to no file has nothing to remove.
        std::remove(file.c_str());
        sim.stop();
    }
    std::vector<std::string> drainQueue() {
        std::vector<std::string> out;
        while (std::unique_ptr<const std::string> line = module.log.popItem()) out.push_back(*line);
        return out;
    }
    // Reopens the file on each call, so a later call sees lines added since. A file that cannot be
    // opened gives an empty vector.
    std::vector<std::string> fileLines() const {
        std::ifstream in(file);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

    // Declared before module and therefore destroyed after it, so the simulated reader object
    // outlives the module connected to it.
    sim::SimReader sim{sim::Mode::OnePort};
    KELM::ReaderModule module{KELM::BiDirectional};
    int32_t handle = 0;
    // The process id keeps test processes running at the same time from sharing a file.
    const std::string file = ::testing::TempDir() + "groupLog-" + std::to_string(::getpid()) + ".log";
};

TEST_F(GroupLog, EveryOutputCarriesTheSameLines) {
    UdpSink sink;
    ASSERT_NE(0, sink.port);
    AppLoggingParam param;
    param.useQueueLogging(true);
    param.useFileLogging(file);
    param.useUdpLogging("127.0.0.1", sink.port);
    ASSERT_EQ(0, module.log.startLogging(param));

    // Connecting may already have sent commands, so the frames of this test are counted from here.
    const size_t mark = sim.commands().size();
    module.log.appendLogMessage("first");
    Bytes response;
    module.transceive(Bytes{0x52, 0x00}, response);
    module.transceive(Bytes{0x69}, response);
    module.log.appendLogMessage("");
    ASSERT_EQ(0, module.log.stopLogging());

    const std::vector<std::string> queued = drainQueue();
    const std::vector<std::string> datagrams = lines(sink.receive(500));
    EXPECT_EQ(queued, fileLines());
    EXPECT_EQ(queued, datagrams);
    // 1 + 2 * 2 + 1 = 6 lines. The assertion also guards front() and back() below.
    ASSERT_EQ(6u, queued.size()) << "two texts, two frames out, two frames in";

    // With handle 7 this is " APP7 TID="; the text after the number keeps a handle such as 71 from
    // matching.
    const std::string app = " APP" + std::to_string(handle) + " TID=";
    EXPECT_TRUE(contains(queued.front(), app)) << queued.front();
    EXPECT_TRUE(endsWith(queued.front(), " :: first"));
    EXPECT_TRUE(contains(queued.back(), app));
    EXPECT_TRUE(endsWith(queued.back(), " :: ")) << "an empty text is still a line";
    // The frames sent are the commands the reader received.
    const std::vector<sim::Request> received = sim.commands();
    // Bounds the index below: received[mark] and received[mark + 1] must exist.
    ASSERT_EQ(mark + 2, received.size());
    size_t sent = 0;
    for (const std::string& line : queued) {
        if (!contains(line, "  >>  ")) continue;
        // Stops a third sent line before it reads past the end of received.
        ASSERT_LT(sent, 2u);
        const sim::Request& r = received[mark + sent++];
        // The bars on both sides make the whole frame match, not just a part of a longer one.
        EXPECT_TRUE(contains(line, "|" + hexOf(Bytes(r.payload.begin(), r.payload.end())) + "|")) << line;
    }
    // The loop would also pass if no line held a sent frame, so the count is checked separately.
    EXPECT_EQ(2u, sent);

    // After the stop: the UDP output stays on, the queue and the file get
    // nothing; a start without UDP switches that off too.
    const size_t fileBefore = fileLines().size();
    module.log.appendLogMessage("after stop");
    const std::vector<std::string> afterStop = lines(sink.receive(500));
    ASSERT_EQ(1u, afterStop.size());
    EXPECT_TRUE(endsWith(afterStop[0], " :: after stop"));
    // drainQueue emptied the queue earlier, so any item here would have come from the text after
    // the stop.
    EXPECT_EQ(0u, module.log.queueItemCount());
    EXPECT_EQ(fileBefore, fileLines().size());
    // Default parameters select no output, and this start replaces the earlier UDP choice.
    ASSERT_EQ(0, module.log.startLogging(AppLoggingParam()));
    module.log.appendLogMessage("nowhere");
    EXPECT_TRUE(sink.receive(200).empty());
}

TEST_F(GroupLog, QueueOfThreeKeepsTheNewestOfFiveLines) {
    module.log.setQueueMaxItemCount(3);
    EXPECT_EQ(3u, module.log.queueMaxItemCount());
    ASSERT_EQ(0, module.log.startLogging(AppLoggingParam::createQueueLogger()));
    for (const char* text : {"one", "two", "three", "four", "five"}) module.log.appendLogMessage(text);
    EXPECT_EQ(3u, module.log.queueItemCount());
    // Items come out oldest first. With a limit of 3, the five texts have pushed out "one" and
    // "two".
    for (const char* text : {" :: three", " :: four", " :: five"}) {
        const std::unique_ptr<const std::string> line = module.log.popItem();
        ASSERT_TRUE(line);
        EXPECT_TRUE(endsWith(*line, text)) << *line;
    }
    EXPECT_EQ(nullptr, module.log.popItem());
    // Logging is still running here, so it is the limit of 0 that keeps the next line out of the
    // queue.
    module.log.setQueueMaxItemCount(0);
    module.log.appendLogMessage("discarded");
    EXPECT_EQ(0u, module.log.queueItemCount());
}

}  // namespace
