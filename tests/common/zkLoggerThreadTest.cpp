// First use of the logger from several threads at once, in a forked child so
// that the process-wide state is built inside the scenario.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "joiningThread.h"
#include "zkLoggerBase.h"

namespace {

// Gives the test a concrete logger with one condition bit and a view of the base's m_global, so
// that loggers built on different threads can be compared by the state they point to.
class ThreadTestLogger : public ZkLoggerBase {
public:
    static constexpr uint32_t kInfo = 0x1;

    explicit ThreadTestLogger(int32_t handle) : ZkLoggerBase("test", handle) { setLogConditions(); }
    using ZkLoggerBase::setLogConditions;
    void setLogConditions(const char* text, char) override {
        // Only ever adds the bit, and matches the exact spelling "loginfo=on" anywhere in the
        // text; text must not be null, since a std::string is built from it.
        if (std::string(text).find("loginfo=on") != std::string::npos) m_logConditions |= kInfo;
    }
    const ZkLoggerGlobal* global() const { return m_global; }
};

std::atomic<int> g_callbackLines{0};
std::atomic<void*> g_callbackContext{nullptr};

void countLine(void* context, const char*) {
    g_callbackContext = context;
    ++g_callbackLines;
}

TEST(ZkLoggerThreadTest, ConcurrentFirstUseBuildsOneStateAndKeepsLinesWhole) {
    char pattern[] = "/tmp/zklogger-mt-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    // Runs on each way out of the test body, a failed ASSERT included. The child leaves through
    // _exit, which skips it, so only the parent removes the folder, after reading the log.
    struct RemoveDir {
        const std::string& path;
        ~RemoveDir() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    } removeDir{dir};
    constexpr int kThreads = 8;
    constexpr int kLines = 50;

    // Text still buffered here would be copied into the child and printed twice once the child
    // flushes.
    std::fflush(stdout);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::alarm(60);
        ::setenv(ZkLoggerGlobal::kConfigFileVariable, (dir + "/missing.conf").c_str(), 1);
        const std::string preset = "[OUTPUTTER]\nlogfileshared=on\nlogfile=mt\nlogpath=" + dir + "\n[TEST]\nloginfo=on\n";
        ZkLoggerGlobal::presetConfig(preset.c_str());
        int context = 0;
        ZkLoggerGlobal::presetCallback(&context, &countLine);

        std::mutex gateLock;
        std::condition_variable gate;
        bool open = false;
        // Sized before the threads start, so each writes its own element without a lock and
        // nothing reallocates; the elements are read only after the joins.
        std::vector<const ZkLoggerGlobal*> globals(kThreads, nullptr);
        std::vector<testsupport::JoiningThread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                {
                    std::unique_lock<std::mutex> lock(gateLock);
                    // The predicate lets a thread that arrives after the gate has opened pass
                    // straight through, and sends one woken spuriously back to waiting.
                    gate.wait(lock, [&] { return open; });
                }
                ThreadTestLogger logger(t);
                globals[t] = logger.global();
                for (int i = 0; i < kLines; ++i) ZK_LOG(&logger, ThreadTestLogger::kInfo, "", "thread " << t << " line " << i);
            });
        }
        {
            std::lock_guard<std::mutex> lock(gateLock);
            open = true;
        }
        gate.notify_all();
        for (testsupport::JoiningThread& th : threads) th.join();

        for (const ZkLoggerGlobal* g : globals) EXPECT_EQ(g, globals[0]);
        EXPECT_EQ(g_callbackLines.load(), kThreads * kLines);
        EXPECT_EQ(g_callbackContext.load(), &context);
        // _exit flushes no stdio buffers, so without this the child's failure messages could be
        // lost.
        std::fflush(stdout);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child reported the failures above";

    // One header, then every line whole: the shared-file lock kept writers apart.
    std::ifstream in(dir + "/mt-TEST.log");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // Five header lines plus 8 * 50 = 400 logged ones make 405; a second header or a split line
    // would raise the count.
    ASSERT_EQ(lines.size(), 5u + kThreads * kLines);
    EXPECT_EQ(lines[0], "Log file of VARQ SDK");
    EXPECT_EQ(lines[2], "Operating System: Linux");
    for (size_t i = 5; i < lines.size(); ++i) {
        EXPECT_NE(lines[i].find(" :: TEST RH="), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find(" line "), std::string::npos) << lines[i];
    }
}

}  // namespace
