// The packets of a file transfer go to real Kermit receivers (G-Kermit and
// C-Kermit) on a pseudo-terminal, each packet after the receiver's
// acknowledgement of the one before; the file the receiver stores must equal
// the input. A receiver that cannot be started is reported as a failure, not
// skipped.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "KermitFilePackets.h"
#include "tempFolder.h"

using KELM::Internal::KermitFilePackets;
using KELM::Internal::kerParsePacket;
using Clock = std::chrono::steady_clock;

namespace {

// A whole run may take this long on a loaded machine under sanitizers.
constexpr auto kRunDeadline = std::chrono::seconds(120);
// Silence after a packet before it is sent again: a receiver that starts
// flushes its input, so the first Send-Init may be lost.
constexpr auto kResendAfter = std::chrono::seconds(3);

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// The master side of a pseudo-terminal whose slave is in raw mode.
struct Pty {
    Fd master;
    Fd slave;
    std::string slavePath;

    bool open(std::string& error) {
        master.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (master.get() < 0 || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) {
            error = "no pseudo-terminal";
            return false;
        }
        char name[128];
        if (::ptsname_r(master.get(), name, sizeof name) != 0) {
            error = "no name of the pseudo-terminal";
            return false;
        }
        slavePath = name;
        slave.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
        termios tio{};
        if (slave.get() < 0 || ::tcgetattr(slave.get(), &tio) != 0) {
            error = "cannot open " + slavePath;
            return false;
        }
        ::cfmakeraw(&tio);
        return ::tcsetattr(slave.get(), TCSANOW, &tio) == 0;
    }
};

// A receiver process, killed and reaped on every way out.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }

    // Runs argv[0] in folder with the given descriptors as its standard
    // input and output (-1: /dev/null) and stderr into errorFile.
    bool start(const std::vector<std::string>& args, const std::string& folder, int inFd, int outFd,
               const std::string& errorFile) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        Fd devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
        Fd err(::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (devNull.get() < 0 || err.get() < 0) return false;
        if (inFd < 0) inFd = devNull.get();
        if (outFd < 0) outFd = devNull.get();
        pid_ = ::fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            // Ends with the test process even when that dies without cleaning up.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::setsid();
            if (::dup2(inFd, 0) < 0 || ::dup2(outFd, 1) < 0 || ::dup2(err.get(), 2) < 0 ||
                ::chdir(folder.c_str()) != 0)
                ::_exit(126);
            ::execv(argv[0], argv.data());
            // Into errorFile, where the test shows it: the program is missing
            // or cannot run.
            // Nothing is allocated here: the parent may have other threads.
            const char* parts[] = {"cannot run ", argv[0], ": ", std::strerror(errno), "\n"};
            for (const char* part : parts)
                if (::write(2, part, std::strlen(part)) < 0) break;
            ::_exit(127);
        }
        pidfd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
        return pidfd_.get() >= 0;
    }

    // False once the process has ended (it is reaped then).
    bool running() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
        pid_ = -1;
        return false;
    }

    // Waits for the exit until the deadline; the exit status, or -1.
    int waitExit(Clock::time_point deadline) {
        pollfd p{pidfd_.get(), POLLIN, 0};
        while (pid_ > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return -1;
            const int r = ::poll(&p, 1, static_cast<int>(left.count()));
            if (r < 0 && errno != EINTR) return -1;
            if (r <= 0) continue;
            int status = 0;
            if (::waitpid(pid_, &status, 0) != pid_) return -1;
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    Fd pidfd_;
};

// Reads the receiver's packets (mark to terminator) from the master side.
class AnswerReader {
public:
    explicit AnswerReader(int fd) : fd_(fd) {}

    // The next well-formed packet before the deadline: false on silence.
    bool next(Clock::time_point until, unsigned char& seq, unsigned char& type, std::string& data) {
        for (;;) {
            if (takePacket(seq, type, data)) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            const int r = ::poll(&p, 1, static_cast<int>(left.count()));
            if (r < 0 && errno != EINTR) return false;
            if (r <= 0) continue;
            unsigned char chunk[1024];
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n <= 0) return false;  // EIO: the receiver has closed the line
            buffer_.insert(buffer_.end(), chunk, chunk + n);
        }
    }

private:
    bool takePacket(unsigned char& seq, unsigned char& type, std::string& data) {
        for (;;) {
            auto mark = std::find(buffer_.begin(), buffer_.end(), 0x01);
            buffer_.erase(buffer_.begin(), mark);
            if (buffer_.empty()) return false;
            auto eol = std::find(buffer_.begin() + 1, buffer_.end(), 0x0D);
            if (eol == buffer_.end()) return false;
            std::vector<unsigned char> pkt(buffer_.begin(), eol);
            buffer_.erase(buffer_.begin(), eol + 1);
            unsigned char* d = nullptr;
            unsigned long dLen = 0;
            if (kerParsePacket(pkt.data(), pkt.size(), &seq, &type, &d, &dLen)) {
                data.assign(reinterpret_cast<const char*>(d), d != nullptr ? dLen : 0);
                return true;
            }
        }
    }

    int fd_;
    std::vector<unsigned char> buffer_;
};

bool writeAll(int fd, const unsigned char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

enum class Receiver { GKermit, CKermit };

std::string receiverName(Receiver r) { return r == Receiver::GKermit ? "gkermit" : "ckermit"; }

struct TransferCase {
    std::string name;
    std::vector<unsigned char> data;
};

// Every byte value, runs of "#" and of 0x0D, and CR LF pairs (which a
// receiver in text mode would change).
std::vector<unsigned char> everyByteValue() {
    std::vector<unsigned char> data;
    for (int round = 0; data.size() < 20 * 1024; ++round) {
        for (int v = 0; v < 256; ++v) data.push_back(static_cast<unsigned char>(round % 2 ? 255 - v : v));
        data.insert(data.end(), 37 + round, '#');
        data.insert(data.end(), 41 + round, 0x0D);
        for (int i = 0; i < 10; ++i) {
            data.push_back(0x0D);
            data.push_back(0x0A);
        }
    }
    data.resize(20 * 1024);
    return data;
}

// 40,000 bytes of a fixed pseudo-random sequence: more than 64 data packets,
// so the sequence number wraps.
std::vector<unsigned char> fortyThousand() {
    std::vector<unsigned char> data(40000);
    uint32_t x = 12345;
    for (unsigned char& b : data) {
        x = x * 1103515245u + 12345u;
        b = static_cast<unsigned char>(x >> 16);
    }
    return data;
}

class RealReceiver : public ::testing::TestWithParam<std::tuple<Receiver, int>> {};

const TransferCase& transferCase(int i) {
    static const std::vector<TransferCase> cases = {
        {"everyByte", everyByteValue()},
        {"empty", {}},
        {"forty", fortyThousand()},
    };
    return cases.at(static_cast<std::size_t>(i));
}

TEST_P(RealReceiver, StoresTheFileSent) {
    const Receiver receiver = std::get<0>(GetParam());
    const TransferCase& tc = transferCase(std::get<1>(GetParam()));

    KermitFilePackets kermit;
    std::vector<unsigned char> input = tc.data;
    ASSERT_TRUE(kermit.buildPackets("fw.bin", input.data(), input.size(), ""));
    if (tc.data.size() == 40000) {
        ASSERT_GT(kermit.packets.size(), 64u + 4u);
    }

    testsupport::TempFolder folder("kelm-kermit");
    const std::string inbox = folder.file("in");
    std::filesystem::create_directory(inbox);
    const std::string errors = folder.file("receiver.err");

    Pty pty;
    std::string error;
    ASSERT_TRUE(pty.open(error)) << error;

    Child child;
    if (receiver == Receiver::GKermit) {
        // -i: binary (in text mode it would drop every 0x0D); the line is
        // its standard input and output.
        ASSERT_TRUE(child.start({"/usr/bin/gkermit", "-i", "-q", "-r"}, inbox, pty.slave.get(),
                                pty.slave.get(), errors));
    } else {
        // Binary as well (no attribute packet tells it the file type); it
        // opens the line by name and must not wait for a carrier.
        ASSERT_TRUE(child.start({"/usr/bin/kermit", "-Y", "-B", "-q", "-i", "-l", pty.slavePath, "-C",
                                 "set carrier-watch off", "-r"},
                                inbox, -1, -1, errors));
    }
    // The receiver holds the line now (or opens it by name); the master sees
    // the end of the line once the receiver has let go of it.
    if (receiver == Receiver::GKermit) pty.slave.reset();

    const auto deadline = Clock::now() + kRunDeadline;
    AnswerReader answers(pty.master.get());
    for (std::size_t i = 0; i < kermit.packets.size(); ++i) {
        const KermitFilePackets::kerPacket_t& pkt = kermit.packet(i);
        const unsigned char expected = static_cast<unsigned char>(i & 63);
        bool acked = false;
        while (!acked) {
            ASSERT_LT(Clock::now(), deadline) << "no acknowledgement of packet " << i << "; receiver said: "
                                              << readFile(errors);
            ASSERT_TRUE(child.running()) << "receiver ended at packet " << i << ": " << readFile(errors);
            ASSERT_TRUE(writeAll(pty.master.get(), pkt.bytes, pkt.length));
            unsigned char seq = 0;
            unsigned char type = 0;
            std::string data;
            const auto resend = std::min(deadline, Clock::now() + kResendAfter);
            while (answers.next(resend, seq, type, data)) {
                ASSERT_NE('E', type) << "receiver error at packet " << i << ": " << data;
                // A negative acknowledgement of the next packet acknowledges this one.
                if ((type == 'Y' && seq == expected) || (type == 'N' && seq == ((expected + 1) & 63))) {
                    acked = true;
                    break;
                }
                if (type == 'N' && seq == expected) break;  // send it again
            }
        }
    }
    pty.slave.reset();
    EXPECT_EQ(0, child.waitExit(deadline)) << readFile(errors);

    std::vector<std::filesystem::path> stored;
    for (const auto& entry : std::filesystem::directory_iterator(inbox)) stored.push_back(entry.path());
    ASSERT_EQ(1u, stored.size());
    // G-Kermit turns the upper-case name into lower case, C-Kermit keeps it.
    std::string storedName = stored[0].filename().string();
    std::transform(storedName.begin(), storedName.end(), storedName.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    EXPECT_EQ("fw.bin", storedName);
    const std::string got = readFile(stored[0].string());
    EXPECT_TRUE(got == std::string(tc.data.begin(), tc.data.end()))
        << "stored " << got.size() << " bytes of " << tc.data.size();
}

INSTANTIATE_TEST_SUITE_P(Transfers, RealReceiver,
                         ::testing::Combine(::testing::Values(Receiver::GKermit, Receiver::CKermit),
                                            ::testing::Values(0, 1, 2)),
                         [](const ::testing::TestParamInfo<std::tuple<Receiver, int>>& info) {
                             return receiverName(std::get<0>(info.param)) + "_" +
                                    transferCase(std::get<1>(info.param)).name;
                         });

}  // namespace
