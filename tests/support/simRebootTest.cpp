// Reboots of the simulated reader: what is gone while it is down, what comes
// back, which commands reboot it, and that stopping it does not wait for
// the down time.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "simCommands.h"
#include "simRawHost.h"
#include "simReader.h"
#include "tempFolder.h"
#include "testFrames.h"

namespace {

constexpr int kWait = 5000;
// Long enough that the checks made while the reader is down end well before it.
constexpr int kDownMs = 1500;

// A connect to the TCP port on loopback: 0, or the errno of the failure.
int connectTcp(int port, int* fdOut = nullptr) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int r = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 ? 0 : errno;
    if (r == 0 && fdOut != nullptr)
        *fdOut = fd;
    else
        ::close(fd);
    return r;
}

bool exists(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

// Bytes that arrive on fd within ms; empty when none (or the peer closed).
sim::Bytes readSome(int fd, int ms) {
    pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return {};
    uint8_t buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    return n > 0 ? sim::Bytes(buf, buf + n) : sim::Bytes{};
}

// The host's end of a pseudo-terminal at the simulated reader's default line.
class PtyHost {
public:
    explicit PtyHost(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        termios t{};
        if (fd_ < 0 || ::tcgetattr(fd_, &t) != 0) return;
        ::cfmakeraw(&t);
        ::cfsetispeed(&t, B38400);
        ::cfsetospeed(&t, B38400);
        t.c_cflag |= PARENB;
        ::tcsetattr(fd_, TCSANOW, &t);
    }
    ~PtyHost() {
        if (fd_ >= 0) ::close(fd_);
    }
    PtyHost(const PtyHost&) = delete;
    PtyHost& operator=(const PtyHost&) = delete;

    bool send(const sim::Bytes& payload) {
        const sim::Bytes f = testframes::advanced(payload);
        return ::write(fd_, f.data(), f.size()) == static_cast<ssize_t>(f.size());
    }
    // The payload of the next whole frame within ms; empty when none came.
    sim::Bytes answer(int ms) {
        sim::Bytes pending;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const size_t len = testframes::frameLength(pending);
            if (len > 0 && pending.size() >= len) {
                const auto parsed = testframes::parse(pending);
                return parsed ? parsed->payload : sim::Bytes{};
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return {};
            const sim::Bytes got = readSome(fd_, static_cast<int>(left.count()));
            pending.insert(pending.end(), got.begin(), got.end());
        }
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace

TEST(SimReboot, ListenersAreGoneWhileDownAndBackAtTheSameAddresses) {
    testsupport::TempFolder folder("kelm-reboot");
    const std::string path = folder.file("0000002A");
    sim::SimReader sim(sim::Mode::OnePort);
    const int port = sim.listenTcp();
    sim.listenUnix(path);
    int host = -1;
    ASSERT_EQ(0, connectTcp(port, &host));
    ASSERT_TRUE(sim.waitOpenConnections(1, kWait));

    sim.reboot(kDownMs);
    EXPECT_TRUE(sim.isDown());
    EXPECT_EQ(0u, sim.openConnections());
    EXPECT_TRUE(readSome(host, kWait).empty());  // the host sees its connection closed
    ::close(host);
    EXPECT_EQ(ECONNREFUSED, connectTcp(port));
    EXPECT_FALSE(exists(path));

    ASSERT_TRUE(sim.waitBack(kWait + kDownMs));
    EXPECT_EQ(1u, sim.reboots());
    EXPECT_TRUE(exists(path));
    ASSERT_EQ(0, connectTcp(port, &host));
    EXPECT_TRUE(sim.waitOpenConnections(1, kWait));
    ::close(host);
}

// The answer goes out first; only an answer with status 0 reboots, and 0x0F
// only with its destination reset.
TEST(SimReboot, CommandsListedRebootAfterTheirAnswer) {
    struct Row {
        const char* what;
        sim::Bytes request;
        uint8_t listed;
        unsigned busyResets;  // destination 0's resets answering busy first
        unsigned reboots;
    };
    const Row rows[] = {
        {"soft reset", {0x63}, 0x63, 0, 1},
        {"soft reset not listed", {0x63}, 0x55, 0, 0},
        {"flash loader start", {0x55}, 0x55, 0, 1},
        {"destination reset", {0x0F, 0x00, 0x04, 0x00, 0x00, 0x00}, 0x0F, 0, 1},
        {"destination reset while busy", {0x0F, 0x00, 0x04, 0x00, 0x00, 0x00}, 0x0F, 1, 0},
        {"destination delete", {0x0F, 0x00, 0x02, 0x00, 0x00, 0x00}, 0x0F, 0, 0},
        {"failed flash loader start", {0x55, 0x00}, 0x55, 0, 0},  // length error
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        simtest::RawHost host;
        host.sim().addCommands(sim::addFirmwareCommands);
        host.state([&](sim::ReaderState& s) {
            s.reboot.commands = {row.listed};
            s.reboot.downMs = 0;
            s.firmware.reader.destinations[0].resetBusyPolls = row.busyResets;
        });
        const sim::Bytes answer = host.ask(row.request);
        ASSERT_GE(answer.size(), 2u);
        EXPECT_EQ(row.request[0], answer[0]);
        if (row.reboots == 0) {
            // The next command is handled after anything the first one set off.
            EXPECT_FALSE(host.ask({0x52, 0x00}).empty());
        } else {
            EXPECT_TRUE(host.sim().waitOpenConnections(0, kWait));
        }
        EXPECT_EQ(row.reboots, host.sim().reboots());
        EXPECT_TRUE(host.sim().waitBack(kWait));
    }
}

TEST(SimReboot, PseudoTerminalStaysOpenButSilentUntilBack) {
    sim::SimReader sim(sim::Mode::OnePort);
    sim.updateState([](sim::ReaderState& s) {
        s.reboot.commands = {0x63};
        s.reboot.downMs = kDownMs;
    });
    PtyHost host(sim.openPty());
    ASSERT_GE(host.fd(), 0);

    ASSERT_TRUE(host.send({0x63}));
    EXPECT_EQ((sim::Bytes{0x63, 0x00}), host.answer(kWait));
    EXPECT_TRUE(sim.isDown());
    EXPECT_EQ(1u, sim.openConnections());
    ASSERT_TRUE(host.send({0x65}));  // heard by nobody

    ASSERT_TRUE(sim.waitBack(kWait + kDownMs));
    ASSERT_TRUE(host.send({0x52, 0x00}));
    const sim::Bytes next = host.answer(kWait);
    ASSERT_FALSE(next.empty());
    EXPECT_EQ(0x52, next[0]);  // the frame sent while down was never answered
    ASSERT_EQ(2u, sim.commands().size());
    EXPECT_EQ(0x52, sim.commands()[1].command());
}

TEST(SimReboot, StopDuringTheDownTimeReturnsAtOnce) {
    testsupport::TempFolder folder("kelm-reboot");
    sim::SimReader sim(sim::Mode::OnePort);
    sim.listenTcp();
    sim.listenUnix(folder.file("reader"));
    sim.openPty();
    sim.reboot(600000);
    const auto start = std::chrono::steady_clock::now();
    sim.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_FALSE(sim.waitBack(0));
    sim.reboot(10);  // after stop: nothing
    EXPECT_EQ(1u, sim.reboots());
}
