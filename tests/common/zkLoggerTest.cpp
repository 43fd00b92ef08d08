// The process-wide logger state is built once per process and reads its
// configuration then, so every test that creates a logger runs its scenario in
// a forked child (runInChild). The parent process never creates a logger.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zkLoggerBase.h"
#include "zkParameter.h"
#include "zkProtocol.h"

namespace {

// ---------------------------------------------------------------- fixtures

// A logger as a library would derive it: conditions from its own section,
// "logerror" as its error bit.
class TestLogger : public ZkLoggerBase {
public:
    // The bits do not overlap, so one condition can be switched without touching the others, and a
    // plain OR of them forms a condition word.
    static constexpr uint32_t kInfo = 0x1;
    static constexpr uint32_t kOther = 0x2;
    static constexpr uint32_t kError = 0x80000000u;

    // The conditions are read here because a virtual call made while the base is still being
    // constructed would not reach the override below. The error bit is set first, so the logger is
    // complete when its conditions arrive.
    explicit TestLogger(int32_t handle) : ZkLoggerBase("test", handle) {
        m_logErrorBit = kError;
        setLogConditions();
    }

    using ZkLoggerBase::setLogConditions;
    // Walks the entries of a configuration section and applies them in order, so a later entry for
    // the same tag wins: loginfo=on followed by loginfo=off leaves the bit cleared. The
    // using-declaration above is needed because this override would otherwise hide the overload
    // without arguments that the constructor calls.
    void setLogConditions(const char* text, char separator) override {
        std::string tag, value;
        // A null text skips the loop and leaves the conditions as they are; otherwise parseSection
        // returns where to continue, and null ends the walk.
        for (const char* p = text; p != nullptr;) {
            const char* next = ZkParameter::parseSection(p, tag, value, separator, true);
            // An unknown tag maps to 0 and is skipped, so other settings in the section do no
            // harm.
            const uint32_t bit = tag == "loginfo" ? kInfo : tag == "logother" ? kOther : tag == "logerror" ? kError : 0;
            if (bit != 0) {
                // The comparison is exact. Any value other than "off" and "0" sets the bit, an
                // empty one included.
                if (value == "off" || value == "0")
                    m_logConditions &= ~bit;
                else
                    m_logConditions |= bit;
            }
            p = next;
        }
    }

    // Bypasses the configuration, which is fixed for the process, so that one child can go through
    // several condition words with the same logger.
    void setConditionWord(uint32_t word) { m_logConditions = word; }
    // Repeats the output setup on a living logger; the descriptor test uses it to replace a socket
    // that is already open.
    void rereadOutputs() { setOutPutterParameter(); }
    // One line with a plain header, as the outputs see it.
    void line(const std::string& message) {
        // Conditions are not consulted here, so output tests need no section that switches a
        // condition on. The header starts with a blank because it is appended directly to the
        // logger name: handle 3 gives "TEST RH=3".
        writeLogMessage(currentLogTime(), " RH=" + std::to_string(readerHandle()), message);
    }
};

// Collects what the logger hands to its callback. The address of the recorder is the callback
// context, so it has to outlive the logging; the tests therefore declare it before the loggers
// that report to it.
struct LineRecorder {
    std::mutex lock;
    std::vector<std::string> lines;

    static void callback(void* context, const char* line) {
        auto* self = static_cast<LineRecorder*>(context);
        // The lock covers the callback side. Tests read the vector directly, after their logging
        // calls have returned.
        std::lock_guard<std::mutex> guard(self->lock);
        // The text is copied, so a recorded line does not depend on how long the pointer stays
        // valid.
        self->lines.emplace_back(line);
    }
};

// A fresh directory per test, created in the parent and removed there. The child inherits the
// object but leaves through _exit, which skips this destructor, so the files are still present for
// the parent to check.
class TempDir {
public:
    TempDir() {
        // mkdtemp overwrites the X characters in place and so needs a writable array. On failure
        // the path stays empty, which the tests check before they use it.
        char pattern[] = "/tmp/zklogger-XXXXXX";
        if (::mkdtemp(pattern) != nullptr) m_path = pattern;
    }
    ~TempDir() {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor, which would end the process.
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Runs body in a child process and fails the test when the child reports a
// failure, dies or hangs (a lock held across the callback would deadlock).
template <typename Body>
void runInChild(Body&& body) {
    // Text still buffered at the fork would be copied into the child and printed a second time by
    // the child's own flush.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::alarm(30);
        // An exception must not leave this block, because it would unwind into the child's copy of
        // the test runner. Here it becomes a recorded failure and so a nonzero exit status.
        try {
            // A failed ASSERT inside the body returns from the body alone. The failure stays
            // recorded, and HasFailure turns it into exit status 1 below. Loggers local to the
            // body are destroyed before that point.
            body();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "exception in the child: " << e.what();
        } catch (...) {
            ADD_FAILURE() << "unknown exception in the child";
        }
        // _exit does not flush stdio, so failure messages would be lost without these calls. A
        // normal return is no option either, since the child would go on to run the remaining
        // tests.
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child stopped by the alarm after 30 seconds ends by SIGALRM rather than by exiting, so a
    // hang is reported here as a signal.
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child reported the failures above";
}

// The stream closes on return, so the whole text is in the file before a logger is created. Binary
// mode keeps line ends exactly as given.
void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A file that cannot be opened reads as an empty string, the same as an empty file; expectLogFile
// rejects both.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Bare names in a set make the comparison independent of the directory order and of the random
// directory name.
std::set<std::string> filesIn(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

// Child side: the configuration file named by the variable.
void useConfigFile(const TempDir& dir, const std::string& text) {
    // The configuration lies in the test directory itself, so listings of that directory include
    // kelm.conf. The variable has to be set before the first logger of the child is created.
    const std::string path = dir.file("kelm.conf");
    writeFile(path, text);
    ::setenv(ZkLoggerGlobal::kConfigFileVariable, path.c_str(), 1);
}

// Child side: the variable names a file that does not exist.
void useMissingConfigFile(const TempDir& dir) {
    ::setenv(ZkLoggerGlobal::kConfigFileVariable, dir.file("missing.conf").c_str(), 1);
}

// The fixed start of a log file: five lines, three of them empty. The length of this array has to
// match the minimum of five lines that expectLogFile checks before it indexes.
const char* const kHeaderLines[] = {"Log file of VARQ SDK", "", "Operating System: Linux", "", ""};

// A plain range check does not depend on the locale and accepts negative char values, which the C
// library function does not.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// 2024.05.06-07.08.09.123456
bool isAbsoluteStamp(const std::string& text) {
    // A 9 stands for any digit and every other character for itself. The form alone is checked, so
    // a month of 99 would pass.
    const std::string pattern = "9999.99.99-99.99.99.999999";
    if (text.size() != pattern.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (pattern[i] == '9' ? !isDigit(text[i]) : text[i] != pattern[i]) return false;
    return true;
}

// At least four digits, '.', six digits: 0012.345678
bool isRelativeStamp(const std::string& text) {
    const size_t point = text.find('.');
    // For "0012.345678" the point is at 4 and the size is 11, which is 4 + 7. With "012.345678"
    // the point is at 3 and the text is refused. A second point fails the digit check below.
    if (point == std::string::npos || point < 4 || text.size() != point + 7) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (i != point && !isDigit(text[i])) return false;
    return true;
}

// The part of a line from the first " :: " on; the stamp before it must be absolute.
std::string afterStamp(const std::string& line) {
    // The first separator ends the stamp; a later one stands before the message.
    // "2024.05.06-07.08.09.123456 :: TEST RH=1 :: one" is split at 26 and yields " :: TEST RH=1 ::
    // one", so expected lines can be written without their time.
    const size_t at = line.find(" :: ");
    if (at == std::string::npos) {
        ADD_FAILURE() << "no time stamp separator in: " << line;
        return std::string();
    }
    EXPECT_TRUE(isAbsoluteStamp(line.substr(0, at))) << "time stamp of: " << line;
    return line.substr(at);
}

// Checks a log file line by line: optionally the five header lines, then the
// given lines after their time stamps.
void expectLogFile(const std::string& path, bool header, const std::vector<std::string>& lines) {
    SCOPED_TRACE(path);
    const std::string text = readFile(path);
    ASSERT_FALSE(text.empty());
    // getline also accepts a last line without a line end, so a cut-off line would go unnoticed
    // without this check.
    ASSERT_EQ(text.back(), '\n');
    std::vector<std::string> got;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) got.push_back(l);
    size_t at = 0;
    if (header) {
        // Stops before the loop below could index past the end of a short file.
        ASSERT_GE(got.size(), 5u);
        for (const char* h : kHeaderLines) EXPECT_EQ(got[at++], h);
    }
    // The exact count also catches a header that should not be there: with header false and one
    // expected line, a file with a header has six lines. It guards the indexing in the last loop
    // as well.
    ASSERT_EQ(got.size(), at + lines.size()) << text;
    for (const std::string& expected : lines) EXPECT_EQ(afterStamp(got[at++]), expected);
}

// The receiving end for datagram outputs. It must be bound before the logger sends; datagrams then
// wait in the socket, so a test can log first and read afterwards. A failure in the constructor
// shows as ok() being false.
class DatagramReceiver {
public:
    // family AF_INET or AF_INET6 on loopback with an ephemeral port, or AF_UNIX at path.
    DatagramReceiver(int family, const std::string& path = std::string()) {
        m_fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0) return;
        // The storage is large enough for all three address types. Zeroing it leaves the port at
        // 0, which makes the system choose a free one.
        sockaddr_storage storage{};
        socklen_t length = 0;
        if (family == AF_UNIX) {
            auto* un = reinterpret_cast<sockaddr_un*>(&storage);
            un->sun_family = AF_UNIX;
            // Copies at most one byte less than the field holds, so the zeroed last byte still
            // ends the path.
            std::strncpy(un->sun_path, path.c_str(), sizeof(un->sun_path) - 1);
            length = sizeof(*un);
        } else if (family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(&storage);
            in->sin_family = AF_INET;
            in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof(*in);
        } else {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
            in6->sin6_family = AF_INET6;
            in6->sin6_addr = in6addr_loopback;
            length = sizeof(*in6);
        }
        // getsockname overwrites the storage with the address actually bound, which is how the
        // chosen port becomes known. The length goes in as the size of the address and comes back
        // updated.
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        // Ports are stored in network byte order. A unix-domain receiver keeps port 0.
        if (family == AF_INET) m_port = ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
        if (family == AF_INET6) m_port = ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
    }
    ~DatagramReceiver() {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    int port() const { return m_port; }
    // Next datagram; false when none arrives within the wait.
    bool receive(std::string& datagram, int waitMs = 2000) {
        pollfd p{m_fd, POLLIN, 0};
        // Both a timeout (0) and an error (-1) count as no datagram.
        if (::poll(&p, 1, waitMs) != 1) return false;
        char buffer[4096];
        const ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), 0);
        if (n < 0) return false;
        // The received length sets the size, because a datagram carries no terminating zero. A
        // datagram longer than the buffer would be cut to 4096 bytes.
        datagram.assign(buffer, static_cast<size_t>(n));
        return true;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

// The temporary receiver is closed again before this returns, so the probe leaves no descriptor
// behind.
bool ipv6LoopbackAvailable() { return DatagramReceiver(AF_INET6).ok(); }

size_t openDescriptors() {
    // The iterator holds a descriptor of its own while it walks the directory, and that one is
    // counted too. It appears in each result alike, so differences between two calls are exact,
    // while the absolute number is one too high.
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

// Redirects standard output to a file for as long as it lives.
class StdoutCapture {
public:
    explicit StdoutCapture(const std::string& path) {
        // Text buffered so far belongs to the old target and has to leave before descriptor 1 is
        // switched.
        std::fflush(stdout);
        m_saved = ::dup(1);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, 1);
        ::close(fd);
    }
    ~StdoutCapture() {
        // Flushes into the capture file before the old descriptor comes back; otherwise captured
        // text would show up on the real standard output.
        std::fflush(stdout);
        ::dup2(m_saved, 1);
        ::close(m_saved);
    }

private:
    int m_saved;
};

}  // namespace

// Outside the unnamed namespace, so that the function names in the headers
// read StatementProbe::... without a namespace in front.
struct StatementProbe {
    // Counts how often a statement's arguments are evaluated. A passing emitInfo adds 2, one for
    // the header extra and one for the message; a passing emitError adds 1.
    int evaluations = 0;
    std::string counted(const char* text) {
        ++evaluations;
        return text;
    }
    static std::string throwing() { throw std::runtime_error("message cannot be built"); }

    int emitInfo(TestLogger* logger) {
        // The log statement must directly follow this line and stay on one line, because its line
        // number is part of the expected header. Anything inserted between the two makes the
        // returned number wrong.
        const int line = __LINE__ + 1;
        ZK_LOG(logger, TestLogger::kInfo, " X=" << counted("5"), "value " << counted("42"));
        return line;
    }
    // Takes the logger as a unique_ptr where emitInfo takes a plain pointer, so the macros are
    // compiled with both kinds.
    int emitError(const std::unique_ptr<TestLogger>& logger, uint32_t bit) {
        // As in emitInfo, the statement has to remain on the very next line.
        const int line = __LINE__ + 1;
        ZK_LOG_ERROR(logger, bit, "", "failed " << counted("7"));
        return line;
    }
    // The exception is thrown while the message is being built, and therefore only when the
    // condition lets the statement through.
    void emitThrowing(TestLogger* logger) { ZK_LOG(logger, TestLogger::kInfo, "", throwing()); }
};

namespace {

// ---------------------------------------------------------------- files

TEST(ZkLoggerFileTest, SharedFileOfTwoLoggersHasOneHeader) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    runInChild([&] {
        useConfigFile(dir, "[OUTPUTTER]\nlogpath=" + dir.path() + "\nlogfile=run\nlogfileshared=on\n");
        // Working inside the test directory makes a file created under a relative name show up in
        // the listing at the end.
        ASSERT_EQ(::chdir(dir.path().c_str()), 0);
        TestLogger a(1);
        TestLogger b(2);
        // The name "test" given to the base appears in upper case, and the handle is absent, so
        // both loggers arrive at the same file.
        EXPECT_EQ(a.logFileName(), dir.file("run-TEST.log"));
        EXPECT_EQ(b.logFileName(), a.logFileName());
        a.line("one");
        b.line("two");
        a.line("three");
    });
    // Read in the parent after the child has ended, so the lines must have reached the file by
    // then. The order shows that writes of the two loggers are interleaved as they were made.
    expectLogFile(dir.file("run-TEST.log"), true,
                  {" :: TEST RH=1 :: one", " :: TEST RH=2 :: two", " :: TEST RH=1 :: three"});
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"kelm.conf", "run-TEST.log"}));
}

TEST(ZkLoggerFileTest, PerReaderFilesEachStartWithHeaderAndAreReopenedPerLine) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    // The same path written with backslashes; the logger has to turn them into slashes for the
    // files to appear in the directory.
    std::string backslashed = dir.path();
    for (char& c : backslashed)
        if (c == '/') c = '\\';
    runInChild([&] {
        useConfigFile(dir, "[OUTPUTTER]\nlogpath=" + backslashed + "\nlogfile=run\nlogfileperreader=on\n");
        ASSERT_EQ(::chdir(dir.path().c_str()), 0);
        TestLogger a(1);
        TestLogger b(2);
        a.line("a1");
        b.line("b1");
        a.line("a2");
        // The file is closed between lines, so it can be moved away; the next
        // line starts a new file, without a second header.
        ASSERT_EQ(::rename(dir.file("run-TEST-RH1.log").c_str(), dir.file("moved.log").c_str()), 0);
        // The header belongs to the first line of a logger, not to the creation of a file, so the
        // new file holds a3 alone.
        a.line("a3");
    });
    expectLogFile(dir.file("moved.log"), true, {" :: TEST RH=1 :: a1", " :: TEST RH=1 :: a2"});
    expectLogFile(dir.file("run-TEST-RH1.log"), false, {" :: TEST RH=1 :: a3"});
    expectLogFile(dir.file("run-TEST-RH2.log"), true, {" :: TEST RH=2 :: b1"});
}

TEST(ZkLoggerFileTest, UnwritableSharedFileLosesLinesAndItsHeader) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string later = dir.file("later");
    runInChild([&] {
        // The directory "later" does not exist yet, so the file cannot be opened for the first
        // line.
        useConfigFile(dir, "[OUTPUTTER]\nlogpath=" + later + "\nlogfile=run\nlogfileshared=on\n");
        LineRecorder recorder;
        ZkLoggerGlobal::presetCallback(&recorder, &LineRecorder::callback);
        TestLogger a(1);
        a.line("lost");
        // Creating the directory between the lines shows that the file is tried again for the
        // second one. The header was used up by the failed first attempt, so "kept" stands alone
        // in the file.
        ASSERT_EQ(::mkdir(later.c_str(), 0700), 0);
        a.line("kept");
        // The callback receives both lines, whether or not the file could be written.
        EXPECT_EQ(recorder.lines.size(), 2u);
    });
    expectLogFile(later + "/run-TEST.log", false, {" :: TEST RH=1 :: kept"});
}

// ---------------------------------------------------------------- every output

TEST(ZkLoggerOutputTest, ConsoleFileDatagramAndCallbackCarryTheSameLine) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    runInChild([&] {
        // The receiver comes first because its port goes into the configuration text.
        DatagramReceiver receiver(AF_INET);
        ASSERT_TRUE(receiver.ok());
        useConfigFile(dir, "[OUTPUTTER]\nlogconsole=on\nlogfileshared=on\nlogfile=all\nlogpath=" + dir.path() +
                               "\nlogudpaddr=127.0.0.1\nlogudpport=" + std::to_string(receiver.port()) +
                               "\n[TEST]\nloginfo=on\n");
        LineRecorder recorder;
        ZkLoggerGlobal::presetCallback(&recorder, &LineRecorder::callback);
        TestLogger logger(3);
        {
            // The inner block ends the capture before the checks, so console.txt is complete when
            // it is read and failure messages go to the real standard output.
            StdoutCapture capture(dir.file("console.txt"));
            ZK_LOG(&logger, TestLogger::kInfo, "", "same line");
        }
        ASSERT_EQ(recorder.lines.size(), 1u);
        // The full line contains a time and a line number, so the callback's copy serves as the
        // reference for the other outputs. They add a line end to it, and the file alone also has
        // a header.
        const std::string line = recorder.lines[0];
        EXPECT_EQ(line.find('\n'), std::string::npos);
        EXPECT_NE(line.find(" :: TEST RH=3 "), std::string::npos) << line;
        EXPECT_EQ(readFile(dir.file("console.txt")), line + "\n");
        EXPECT_EQ(readFile(dir.file("all-TEST.log")), std::string("Log file of VARQ SDK\n\nOperating System: Linux\n\n\n") + line + "\n");
        std::string datagram;
        ASSERT_TRUE(receiver.receive(datagram));
        EXPECT_EQ(datagram, line + "\n");
    });
}

TEST(ZkLoggerOutputTest, DatagramsToIPv6AndUnixDomain) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    struct Row {
        int family;
        bool withPort;
    };
    for (const Row& row : {Row{AF_INET6, true}, Row{AF_UNIX, false}}) {
        // A system without IPv6 skips this row instead of failing.
        if (row.family == AF_INET6 && !ipv6LoopbackAvailable()) {
            std::printf("no IPv6 loopback here; IPv6 datagrams not tried\n");
            continue;
        }
        SCOPED_TRACE(row.family == AF_INET6 ? "IPv6" : "unix domain");
        runInChild([&] {
            // The path is passed for both families but used for AF_UNIX alone, where bind creates
            // the socket file.
            const std::string path = dir.file("log.sock");
            DatagramReceiver receiver(row.family, path);
            ASSERT_TRUE(receiver.ok());
            std::string outputter = "[OUTPUTTER]\nlogudpaddr=" + std::string(row.family == AF_INET6 ? "::1" : path) + "\n";
            // A unix-domain path needs no port.
            if (row.withPort) outputter += "logudpport=" + std::to_string(receiver.port()) + "\n";
            useConfigFile(dir, outputter);
            TestLogger logger(4);
            EXPECT_EQ(logger.udpSocket().isIPv6(), row.family == AF_INET6);
            EXPECT_EQ(logger.udpSocket().isUnixDomain(), row.family == AF_UNIX);
            logger.line("first");
            logger.line("second");
            for (const char* message : {"first", "second"}) {
                std::string datagram;
                ASSERT_TRUE(receiver.receive(datagram));
                // Guards back() and the size() - 1 below, as receive also accepts an empty
                // datagram.
                ASSERT_FALSE(datagram.empty());
                EXPECT_EQ(datagram.back(), '\n');
                EXPECT_EQ(afterStamp(datagram.substr(0, datagram.size() - 1)),
                          std::string(" :: TEST RH=4 :: ") + message);
            }
        });
    }
}

TEST(ZkLoggerOutputTest, CallbackGetsEveryLineWithAllOutputsOff) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    runInChild([&] {
        // No file is written to the directory here, so the listing can be expected to be empty.
        useMissingConfigFile(dir);
        ZkLoggerGlobal::presetConfig("[TEST]\nloginfo=on\n");
        LineRecorder recorder;
        ZkLoggerGlobal::presetCallback(&recorder, &LineRecorder::callback);
        ASSERT_EQ(::chdir(dir.path().c_str()), 0);
        TestLogger a(1);
        TestLogger b(2);
        // This line ignores the conditions, while the statement after it depends on loginfo=on.
        a.line("one");
        ZK_LOG(&b, TestLogger::kInfo, "", "two");
        ASSERT_EQ(recorder.lines.size(), 2u);
        EXPECT_EQ(afterStamp(recorder.lines[0]), " :: TEST RH=1 :: one");
        EXPECT_EQ(recorder.lines[1].find('\n'), std::string::npos);
        EXPECT_NE(recorder.lines[1].find(" :: TEST RH=2 "), std::string::npos);
        // Nothing was written anywhere else.
        EXPECT_TRUE(filesIn(dir.path()).empty());
        EXPECT_LT(a.udpSocket().m_descriptor, 0);
    });
}

// No lock of the logger may be held while the callback runs: a callback that
// logs again would deadlock on the console or shared-file lock.
TEST(ZkLoggerOutputTest, CallbackMayLogAgain) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    struct Reentrant {
        TestLogger* logger = nullptr;
        int depth = 0;
        std::vector<std::string> lines;
        static void callback(void* context, const char* line) {
            auto* self = static_cast<Reentrant*>(context);
            // Stored before the nested call, so "outer" takes index 0 and "nested" index 1.
            self->lines.emplace_back(line);
            // The depth stops the recursion after one level. The outer line finds 0 and logs again
            // with depth 1; the nested callback finds 1, raises it to 2 and does not log. Both
            // then count down to 0.
            if (self->depth++ == 0) self->logger->line("nested");
            --self->depth;
        }
    };
    runInChild([&] {
        useConfigFile(dir, "[OUTPUTTER]\nlogconsole=on\nlogfileshared=on\nlogfile=re\nlogpath=" + dir.path() + "\n");
        Reentrant reentrant;
        ZkLoggerGlobal::presetCallback(&reentrant, &Reentrant::callback);
        TestLogger logger(1);
        // The callback has to be preset before the logger exists, so the pointer is filled in
        // afterwards, before the first line is logged.
        reentrant.logger = &logger;
        {
            StdoutCapture capture(dir.file("console.txt"));
            logger.line("outer");
        }
        ASSERT_EQ(reentrant.lines.size(), 2u);
        EXPECT_EQ(afterStamp(reentrant.lines[1]), " :: TEST RH=1 :: nested");
    });
    // "outer" comes first in the file because it is written there before the callback runs.
    expectLogFile(dir.file("re-TEST.log"), true, {" :: TEST RH=1 :: outer", " :: TEST RH=1 :: nested"});
}

// ---------------------------------------------------------------- configuration source

TEST(ZkLoggerConfigTest, MissingFileNamedByVariableGivesNoLogging) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    runInChild([&] {
        useMissingConfigFile(dir);
        LineRecorder recorder;
        ZkLoggerGlobal::presetCallback(&recorder, &LineRecorder::callback);
        ASSERT_EQ(::chdir(dir.path().c_str()), 0);
        // Held by unique_ptr because emitError expects one.
        std::unique_ptr<TestLogger> logger(new TestLogger(1));
        EXPECT_TRUE(ZkLoggerGlobal::instance()->configuration().empty());
        EXPECT_EQ(logger->logConditions(), 0u);
        StatementProbe probe;
        probe.emitInfo(logger.get());
        probe.emitError(logger, TestLogger::kInfo);
        // With no condition set, neither statement builds its header extra or its message.
        EXPECT_EQ(probe.evaluations, 0);
        EXPECT_TRUE(recorder.lines.empty());
        EXPECT_TRUE(filesIn(dir.path()).empty());
    });
}

TEST(ZkLoggerConfigTest, PresetTextReplacesTheFile) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    runInChild([&] {
        useConfigFile(dir, "[OUTPUTTER]\nlogfile=fromfile\nlogfileshared=on\nlogpath=" + dir.path() +
                               "\n[TEST]\nloginfo=on\n");
        const std::string preset = "[OUTPUTTER]\nlogfile=frompreset\nlogfileperreader=on\nlogpath=" + dir.path() +
                                   "\n[TEST]\nlogother=on\n";
        ZkLoggerGlobal::presetConfig(preset.c_str());
        TestLogger logger(5);
        // Exactly kOther: the loginfo=on of the file is not merged with the preset.
        EXPECT_EQ(logger.logConditions(), TestLogger::kOther);
        logger.line("from preset");
    });
    // No "fromfile" log exists, so the file's output settings were not used either.
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"kelm.conf", "frompreset-TEST-RH5.log"}));
}

TEST(ZkLoggerConfigTest, PresetsAfterTheFirstLoggerChangeNothing) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    runInChild([&] {
        useConfigFile(dir, "[TEST]\nloginfo=on\n");
        TestLogger first(1);
        LineRecorder recorder;
        // The first logger has already fixed the configuration, so the second still sees loginfo
        // from the file and no console.
        ZkLoggerGlobal::presetConfig("[OUTPUTTER]\nlogconsole=on\n[TEST]\nlogother=on\n");
        ZkLoggerGlobal::presetCallback(&recorder, &LineRecorder::callback);
        TestLogger second(2);
        EXPECT_EQ(second.logConditions(), TestLogger::kInfo);
        EXPECT_FALSE(second.isConsole());
        second.line("not for the late callback");
        EXPECT_TRUE(recorder.lines.empty());
    });
}

TEST(ZkLoggerConfigTest, NullPresetClearsAnEarlierPreset) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    runInChild([&] {
        useConfigFile(dir, "[TEST]\nloginfo=on\n");
        ZkLoggerGlobal::presetConfig("[TEST]\nlogother=on\n");
        // Without this call the preset would win and the conditions would be kOther; kInfo shows
        // that the file is read again.
        ZkLoggerGlobal::presetConfig(nullptr);
        TestLogger logger(1);
        EXPECT_EQ(logger.logConditions(), TestLogger::kInfo);
    });
}

// ---------------------------------------------------------------- [OUTPUTTER] settings

TEST(ZkLoggerConfigTest, OutputSettingsTable) {
    struct Row {
        const char* text;
        // Values are matched exactly: "off" and "0" switch off, while "OFF", "no" and a tag
        // without a value count as on. Tags may be in any case, but the section name may not, and
        // a second section of the same name is not read.
        bool console;
        // Shared and per-reader files exclude each other. The one switched on last wins, while
        // switching one off leaves the other as it was.
        bool shared;
        bool perReader;
        // Two tags steer one switch: logabstime=off turns relative time on, and a following
        // logreltime=off turns it back.
        bool relative;
        // Without a path the name starts with "./"; an empty path gives a leading "/". An empty
        // logfile falls back to the default name with the start text.
        const char* fileName;  // "<start>" stands for the time reference's start text
        // An IPv4 address needs a usable port: a missing one, "abc" and 65536, one past the 16-bit
        // range, all leave the output off. So does a host name in place of an address.
        int udpFamily;         // 0: no datagram output
    };
    const Row rows[] = {
        {"[OUTPUTTER]\nlogconsole=OFF\n", true, false, false, false, "", 0},
        {"[OUTPUTTER]\nlogconsole=0\n", false, false, false, false, "", 0},
        {"[OUTPUTTER]\nlogconsole=off\n", false, false, false, false, "", 0},
        {"[OUTPUTTER]\nlogconsole\n", true, false, false, false, "", 0},
        {"[OUTPUTTER]\r\n LogConsole = \"no\"\r\n", true, false, false, false, "", 0},
        {"[OUTPUTTER]\nlogconsole=on\nlogconsole=off\n", false, false, false, false, "", 0},
        {"[OUTPUTTER]\nlogabstime=off\n", false, false, false, true, "", 0},
        {"[OUTPUTTER]\nlogabstime=off\nlogreltime=off\n", false, false, false, false, "", 0},
        {"[OUTPUTTER]\nlogreltime=on\n", false, false, false, true, "", 0},
        {"[OUTPUTTER]\nlogfileperreader=on\nlogfileshared=on\n", false, true, false, false, "./log-<start>-TEST.log", 0},
        {"[OUTPUTTER]\nlogfileshared=on\nlogfileperreader=on\n", false, false, true, false, "./log-<start>-TEST-RH4.log", 0},
        {"[OUTPUTTER]\nlogfileperreader=on\nlogfileshared=off\n", false, false, true, false, "./log-<start>-TEST-RH4.log", 0},
        {"[OUTPUTTER]\nlogfileshared=on\nlogpath=\nlogfile=\n", false, true, false, false, "/log-<start>-TEST.log", 0},
        {"[OUTPUTTER]\nlogfileperreader=on\nlogpath=a\\b/c\nlogfile=x\n", false, false, true, false, "a/b/c/x-TEST-RH4.log", 0},
        {"[outputter]\nlogconsole=on\nlogfileshared=on\n", false, false, false, false, "", 0},
        {"[OUTPUTTER]\nlogconsole=off\n[OUTPUTTER]\nlogconsole=on\n", false, false, false, false, "", 0},
        {"[OUTPUTTER]\nlogudpaddr=127.0.0.1\nlogudpport=10001\n", false, false, false, false, "", AF_INET},
        {"[OUTPUTTER]\nlogudpaddr=127.0.0.1\n", false, false, false, false, "", 0},
        {"[OUTPUTTER]\nlogudpaddr=127.0.0.1\nlogudpport=abc\n", false, false, false, false, "", 0},
        {"[OUTPUTTER]\nlogudpaddr=127.0.0.1\nlogudpport=65536\n", false, false, false, false, "", 0},
        {"[OUTPUTTER]\nlogudpaddr=reader.example\nlogudpport=10001\n", false, false, false, false, "", 0},
        {"[OUTPUTTER]\nlogudpaddr=/run/zk/log.sock\n", false, false, false, false, "", AF_UNIX},
    };
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // Each row needs its own child, because a second configuration in the same process would
        // be ignored.
        runInChild([&] {
            useMissingConfigFile(dir);
            ZkLoggerGlobal::presetConfig(row.text);
            TestLogger logger(4);
            EXPECT_EQ(logger.isConsole(), row.console);
            EXPECT_EQ(logger.isSharedFile(), row.shared);
            EXPECT_EQ(logger.isPerReaderFile(), row.perReader);
            EXPECT_EQ(logger.isRelativeTime(), row.relative);
            std::string fileName = row.fileName;
            const size_t at = fileName.find("<start>");
            // 7 is the length of "<start>". The real text depends on when the program was started
            // and cannot stand in the table.
            if (at != std::string::npos) fileName.replace(at, 7, ZkLoggerTimeRef::instance().m_startText);
            EXPECT_EQ(logger.logFileName(), fileName);
            EXPECT_EQ(logger.udpSocket().isIPv4(), row.udpFamily == AF_INET);
            EXPECT_EQ(logger.udpSocket().isUnixDomain(), row.udpFamily == AF_UNIX);
            if (row.udpFamily == 0) {
                EXPECT_LT(logger.udpSocket().m_descriptor, 0);
            }
        });
    }
}

// ---------------------------------------------------------------- time stamps

TEST(ZkLoggerTimeTest, RelativeStampCountsFromLibraryLoad) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    runInChild([&] {
        useMissingConfigFile(dir);
        ZkLoggerGlobal::presetConfig("[OUTPUTTER]\nlogreltime=on\n");
        TestLogger logger(1);
        const int64_t start = ZkLoggerTimeRef::instance().m_startTime;
        // The two readings enclose the stamp, so its value can be checked without assuming how
        // long the call takes.
        const int64_t before = ZkLoggerTimeRef::currentTime_usec(nullptr) - start;
        const std::string stamp = logger.currentLogTime();
        const int64_t after = ZkLoggerTimeRef::currentTime_usec(nullptr) - start;
        ASSERT_TRUE(isRelativeStamp(stamp)) << stamp;
        const size_t point = stamp.find('.');
        // "0012.345678" becomes 12 * 1000000 + 345678 = 12345678 microseconds. This works because
        // the form check above guarantees exactly six digits after the point.
        const int64_t value = std::stoll(stamp.substr(0, point)) * 1000000 + std::stoll(stamp.substr(point + 1));
        EXPECT_LE(before, value);
        EXPECT_LE(value, after);

        // Half past the first second after load, when that moment is still ahead.
        if (after < 1400000) {
            // With after at 200000 this sleeps 1310000 microseconds and lands at 1.51 seconds, so
            // the stamp starts with "0001.5". About 90 milliseconds remain for a late wake-up
            // before the digit would change.
            std::this_thread::sleep_for(std::chrono::microseconds(1510000 - after));
            const std::string later = logger.currentLogTime();
            EXPECT_EQ(later.substr(0, 6), "0001.5") << later;
            EXPECT_EQ(later.size(), 11u) << later;
        }
    });
}

TEST(ZkLoggerTimeTest, AbsoluteStampIsLocalTimeWithMicroseconds) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    runInChild([&] {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        // The expected text holds for UTC, so the time zone is set first; the change stays inside
        // the child.
        EXPECT_EQ(ZkLoggerBase::dateTimeString(1714979289), "2024.05.06-07.08.09");
        useMissingConfigFile(dir);
        TestLogger logger(1);
        long secondsBefore = 0, secondsAfter = 0;
        ZkLoggerTimeRef::currentTime_usec(&secondsBefore);
        const std::string stamp = logger.currentLogTime();
        ZkLoggerTimeRef::currentTime_usec(&secondsAfter);
        ASSERT_TRUE(isAbsoluteStamp(stamp)) << stamp;
        // The first 19 characters are date and time down to the second; the point and the
        // microseconds follow.
        const std::string dateTime = stamp.substr(0, 19);
        // The second may change between the readings, so either neighbour is accepted.
        EXPECT_TRUE(dateTime == ZkLoggerBase::dateTimeString(secondsBefore) ||
                    dateTime == ZkLoggerBase::dateTimeString(secondsAfter))
            << stamp;
    });
}

// ---------------------------------------------------------------- log statements

TEST(ZkLoggerStatementTest, ConditionBitsAndErrorBit) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    runInChild([&] {
        useMissingConfigFile(dir);
        LineRecorder recorder;
        ZkLoggerGlobal::presetCallback(&recorder, &LineRecorder::callback);
        std::unique_ptr<TestLogger> logger(new TestLogger(7));
        StatementProbe probe;
        // These first calls fetch the line numbers. No condition is set yet, so nothing is logged,
        // but the numbers are returned all the same.
        const std::string infoAt = std::to_string(probe.emitInfo(logger.get()));
        const std::string errorAt = std::to_string(probe.emitError(logger, TestLogger::kInfo));
        const std::string info = " :: TEST RH=7 X=5 StatementProbe::emitInfo:" + infoAt + " :: value 42";
        const std::string error = " :: TEST RH=7 StatementProbe::emitError:" + errorAt + " ERROR :: failed 7";

        struct Row {
            uint32_t word;
            uint32_t errorStatementBit;
            bool infoPasses;
            bool errorPasses;
        };
        // An info statement passes when its own bit is set, an error statement when its own bit or
        // the error bit is set. Word kInfo with error bit kOther therefore passes the info line
        // alone.
        const Row rows[] = {
            {0, TestLogger::kInfo, false, false},
            {TestLogger::kInfo, TestLogger::kInfo, true, true},
            {TestLogger::kInfo, TestLogger::kOther, true, false},
            {TestLogger::kOther, TestLogger::kInfo, false, false},
            {TestLogger::kError, TestLogger::kOther, false, true},  // logerror alone passes every error statement
        };
        for (const Row& row : rows) {
            SCOPED_TRACE("conditions " + std::to_string(row.word));
            logger->setConditionWord(row.word);
            // Both records start empty for each row, so the counts belong to that row alone.
            recorder.lines.clear();
            probe.evaluations = 0;
            probe.emitInfo(logger.get());
            probe.emitError(logger, row.errorStatementBit);
            std::vector<std::string> expected;
            if (row.infoPasses) expected.push_back(info);
            if (row.errorPasses) expected.push_back(error);
            std::vector<std::string> got;
            for (const std::string& line : recorder.lines) got.push_back(afterStamp(line));
            EXPECT_EQ(got, expected);
            // Header extra and message are evaluated only by statements that pass.
            EXPECT_EQ(probe.evaluations, (row.infoPasses ? 2 : 0) + (row.errorPasses ? 1 : 0));
        }

        recorder.lines.clear();
        // The condition must be set so that the statement passes and really reaches the throwing
        // call. The exception has to stay inside the statement, and no partial line may appear.
        logger->setConditionWord(TestLogger::kInfo);
        EXPECT_NO_THROW(probe.emitThrowing(logger.get()));
        EXPECT_TRUE(recorder.lines.empty());
    });
}

TEST(ZkLoggerStatementTest, FrameLineShowsKeyBytesMasked) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    runInChild([&] {
        useConfigFile(dir, "[OUTPUTTER]\nlogfileperreader=on\nlogfile=frame\nlogpath=" + dir.path() +
                               "\n[TEST]\nloginfo=on\n");
        TestLogger logger(9);
        // A command byte followed by the four key bytes that must not appear in the log.
        const unsigned char login[] = {0xA0, 0x01, 0x02, 0x03, 0x04};
        ZkProt frame;
        ASSERT_TRUE(frame.setPayload(login, sizeof(login), ZkProt::kGenStandard, 0, 0xFF));
        ZK_LOG(&logger, TestLogger::kInfo, "", "  >>  " << frame.protocolToString());
    });
    const std::string text = readFile(dir.file("frame-TEST-RH9.log"));
    ASSERT_GT(text.size(), 2u);
    // The search starts before the final line end and so finds the one that closes the previous
    // line; the last line begins one character after it.
    const std::string last = text.substr(text.rfind('\n', text.size() - 2) + 1);
    // Length and bus address, then the command byte, its four key bytes masked, and the CRC.
    const std::string frameText = "   >>   09 FF|A0 ## ## ## ##|";
    const size_t at = last.find(frameText);
    ASSERT_NE(at, std::string::npos) << last;
    EXPECT_EQ(last.size(), at + frameText.size() + 6) << last;  // "XX XX\n"
    EXPECT_NE(afterStamp(last).find(" :: TEST RH=9 "), std::string::npos) << last;
    // Searches the whole file, not just the last line, for the key bytes in clear.
    EXPECT_EQ(text.find("01 02 03 04"), std::string::npos);
}

// ---------------------------------------------------------------- descriptors

TEST(ZkLoggerResourceTest, DatagramSocketClosedWithItsLogger) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    // The first entry carries its port as a second configuration line; the second is a path where
    // no socket has been created. Neither has a receiver set up, so sending has to cope without
    // one.
    for (const std::string& address : {std::string("127.0.0.1\nlogudpport=9"), dir.file("sink.sock")}) {
        SCOPED_TRACE(address);
        runInChild([&] {
            useConfigFile(dir, "[OUTPUTTER]\nlogudpaddr=" + address + "\n");
            // Counted after the configuration is written and before any logger exists, as the
            // level to return to.
            const size_t before = openDescriptors();
            {
                TestLogger probe(1);
                ASSERT_GE(probe.udpSocket().m_descriptor, 0);
                EXPECT_EQ(openDescriptors(), before + 1);
                // A replaced destination closes the old socket.
                for (int i = 0; i < 50; ++i) probe.rereadOutputs();
                // If each of the 50 repetitions left its old socket open, the count would be
                // before + 51.
                EXPECT_EQ(openDescriptors(), before + 1);
            }
            // Creates and destroys 200 loggers, each sending one line, so even a single descriptor
            // left per logger would show clearly in the final count.
            for (int i = 0; i < 200; ++i) {
                TestLogger logger(i);
                logger.line("x");
            }
            EXPECT_EQ(openDescriptors(), before);
        });
    }
}

// ---------------------------------------------------------------- text helpers (no logger state)

TEST(ZkLoggerTextTest, ClassFunction) {
    struct Row {
        const char* signature;
        const char* expected;
    };
    // The result is the qualified name before the parameter list, without return type or
    // specifiers; commas and blanks inside template arguments do not disturb it. A lambda yields
    // its enclosing method. A blank before the parenthesis, or nothing at all there, gives an
    // empty string.
    const Row rows[] = {
        {"bool QuirnReceiver1P::start(bool)", "QuirnReceiver1P::start"},
        {"static std::string ZkLoggerBase::toUpperString(const std::string&)", "ZkLoggerBase::toUpperString"},
        {"std::map<int, int> Cache::table() const", "Cache::table"},
        {"virtual void A::B::run(int, char)", "A::B::run"},
        {"void Outer::method()::<lambda()>", "Outer::method"},
        {"int main()", "main"},
        {"void f (int)", ""},
        {"(int)", ""},
    };
    for (const Row& row : rows) EXPECT_EQ(ZkLoggerBase::classFunction(row.signature), row.expected) << row.signature;

    // The overload for streams has to give the same result as the one for text.
    std::ostringstream stream;
    stream << "bool QuirnReceiver1P::start(bool)";
    EXPECT_EQ(ZkLoggerBase::classFunction(stream), "QuirnReceiver1P::start");
}

TEST(ZkLoggerTextTest, SmallConversions) {
    // Two upper-case digits per byte, with blanks between bytes but none at the end; a zero byte
    // is still written out.
    EXPECT_EQ(ZkLoggerBase::byteArrayLogString({0x01, 0xAB}), "01 AB");
    EXPECT_EQ(ZkLoggerBase::byteArrayLogString({}), "");
    EXPECT_EQ(ZkLoggerBase::byteArrayLogString({0x00}), "00");
    EXPECT_EQ(ZkLoggerBase::toUpperString("quirn-x1"), "QUIRN-X1");
    // Name and header are joined without a separator, so the header brings its own leading blank.
    // An empty header puts the name directly before the second " :: ".
    EXPECT_EQ(ZkLoggerBase::toLineString("KELM", "T", " RH=1 X::y:2", "msg"), "T :: KELM RH=1 X::y:2 :: msg");
    EXPECT_EQ(ZkLoggerBase::toLineString("KELM", "T", "", "msg"), "T :: KELM :: msg");
}

}  // namespace
