// TCP plug-in and listener against real loopback sockets. The process-wide
// log configuration is preset in main(), so error lines can be checked.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "joiningThread.h"
#include "quirnCore.h"
#include "quirnLogger.h"
#include "quirnPluginTcp.h"
#include "testFrames.h"
#include "zkFrameSplitter.h"
#include "zkParameter.h"

using testframes::Bytes;

namespace {

std::mutex g_linesMutex;
std::vector<std::string> g_lines;

void captureLine(void*, const char* line) {
    std::lock_guard<std::mutex> lock(g_linesMutex);
    g_lines.push_back(line);
}

bool logged(const std::string& part) {
    std::lock_guard<std::mutex> lock(g_linesMutex);
    for (const auto& l : g_lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

// A listening socket on loopback with an ephemeral port.
struct Server {
    int fd = -1;
    int port = 0;
    explicit Server(int backlog = 8, bool v6 = false) {
        fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        if (v6) {
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_addr = in6addr_loopback;
            ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
            socklen_t len = sizeof(a);
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
            port = ntohs(a.sin6_port);
        } else {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
            socklen_t len = sizeof(a);
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
            port = ntohs(a.sin_port);
        }
        ::listen(fd, backlog);
    }
    ~Server() {
        if (fd >= 0) ::close(fd);
    }
    // The next connection, or -1 when none comes within the wait: a connect
    // that failed must fail the test, not hang it.
    int accept(int timeoutMs = 5000) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1) return -1;
        return ::accept(fd, nullptr, nullptr);
    }
};

int freePort() {
    Server s;
    const int port = s.port;
    return port;
}

void sendAll(int fd, const Bytes& b) {
    size_t done = 0;
    while (done < b.size()) {
        const ssize_t n = ::send(fd, b.data() + done, b.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

Bytes join2(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// A stack with a logger whose conditions log the TCP transport, and a
// receiver, whose terminate makes the stack's wake descriptor readable.
struct TcpRig {
    QuirnLogger logger{1};
    QuirnStack stack;
    QuirnReceive receiver{&stack};
    TcpRig() {
        stack.m_readerHandle = 1;
        stack.m_logger = &logger;
        stack.m_receiver = &receiver;
        logger.setLogConditions("logtcp=on\nlogerror=on", '\n');
    }
    ~TcpRig() { stack.m_receiver = nullptr; }
};

// A listener that never accepts, with its queue filled: the system drops
// further connection requests, so a connect blocks (or times out) until
// drain() makes room again.
struct FullBacklog {
    Server server{0};
    std::vector<int> fillers;
    FullBacklog() {
        for (int i = 0; i < 8; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(server.port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
            fillers.push_back(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ~FullBacklog() { closeFillers(); }
    void closeFillers() {
        for (int fd : fillers) ::close(fd);
        fillers.clear();
    }
    // Accepts and closes what is queued, for at most the given time or until done.
    void drain(const std::function<bool()>& done, int ms) {
        closeFillers();
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done() && std::chrono::steady_clock::now() < end) {
            pollfd p{server.fd, POLLIN, 0};
            if (::poll(&p, 1, 20) == 1) {
                const int fd = server.accept();
                if (fd >= 0) ::close(fd);
            }
        }
    }
};

struct Connected {
    TcpRig rig;
    Server server;
    QuirnPluginTcp plugin{&rig.stack};
    int peer = -1;
    int32_t handle = 0;
    Connected() {
        handle = plugin.pliConnect(("TCP:IpAddress=127.0.0.1:Port=" + std::to_string(server.port)).c_str());
        if (handle > 0) peer = server.accept();
    }
    ~Connected() {
        if (peer >= 0) ::close(peer);
    }
    // Small buffers on both sides: a long frame needs several sends, and a
    // peer that stops reading soon leaves no room.
    void shrinkBuffers() {
        const int small = 4096;
        ::setsockopt(plugin.descriptor(), SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
        ::setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    }
    int32_t receive(Bytes& out) {
        out.assign(32768, 0);
        const int32_t r = plugin.pliReceive(handle, out.data(), 32768);
        out.resize(r > 0 ? static_cast<size_t>(r) : 0);
        return r;
    }
};

}  // namespace

TEST(TcpPlugin, ConnectorKeysAndTheirErrors) {
    TcpRig rig;
    Server server;
    const std::string port = std::to_string(server.port);
    const struct {
        std::string connector;
        int32_t result;
    } cases[] = {
        {"TCP:Port=" + port, QUIRN_ERR_CONNECTION_PARAMETER},
        {"TCP:IpAddress=:Port=" + port, QUIRN_ERR_CONNECTION_PARAMETER},
        {"TCP:IpAddress=127.0.0.1:Port=0", QUIRN_TCP_ERR_PORT},
        {"TCP:IpAddress=127.0.0.1:Port=65536", QUIRN_TCP_ERR_PORT},
        {"TCP:IpAddress=127.0.0.1:Port=abc", QUIRN_TCP_ERR_PORT},
        {"TCP:IpAddress=localhost:Port=0", QUIRN_TCP_ERR_PORT},
        {"TCP:IpAddress=no-such-host.invalid:Port=" + port, QUIRN_TCP_ERR_RESOLVE},
        {"TCP:IpAddress=::1:Port=" + port, QUIRN_ERR_CONNECTION_PARAMETER},  // unquoted IPv6 is cut at its first ':'
        // A path too long for a unix-domain address is no host name to resolve.
        {"TCP:IpAddress=/tmp/" + std::string(103, 'p'), QUIRN_TCP_ERR_ADDRESS},
    };
    for (const auto& c : cases) {
        QuirnPluginTcp plugin(&rig.stack);
        EXPECT_EQ(c.result, plugin.pliConnect(c.connector.c_str())) << c.connector;
        EXPECT_EQ(c.result, plugin.pliLastError(0)) << c.connector;
        EXPECT_LT(plugin.descriptor(), 0) << c.connector;
    }
    EXPECT_TRUE(logged("Socket path longer than 107 characters: QUIRN.TCP error -1502: Invalid IP address"));
    // Keys in any case; a later entry of a key replaces an earlier one; a host name resolves.
    for (const std::string& ok : {"tcp:IPADDRESS=10.255.255.1:ipaddress=127.0.0.1:PORT=" + port,
                                  "TCP:IpAddress=localhost:Port=" + port}) {
        QuirnPluginTcp plugin(&rig.stack);
        const int32_t handle = plugin.pliConnect(ok.c_str());
        EXPECT_GT(handle, 0) << ok;
        if (handle <= 0) continue;
        const int peer = server.accept();
        EXPECT_GE(peer, 0);
        EXPECT_EQ(0, plugin.pliDisconnect(0));
        if (peer >= 0) ::close(peer);
    }
}

// The port and the connect timeout are their fields' whole numbers: read in
// part (a port with text behind it, a sign), they would reach another port.
TEST(TcpPlugin, ConnectorNumbersAreRefusedUnlessWhole) {
    TcpRig rig;
    Server server;
    const std::string port = std::to_string(server.port);
    const std::string address = "TCP:IpAddress=127.0.0.1:Port=";
    const struct {
        std::string connector;
        int32_t result;  // 0: connected
    } cases[] = {
        {address + port + ":ConnectTimeout=2147483647", 0},
        {address + port + ":ConnectTimeout=-2147483648", 0},
        {address + "0" + port, 0},  // leading zeros
        {address + port + "x", QUIRN_TCP_ERR_PORT},
        {address + "-" + port, QUIRN_TCP_ERR_PORT},
        {address + "+" + port, QUIRN_TCP_ERR_PORT},
        {address, QUIRN_TCP_ERR_PORT},
        {address + "4294967296" + port, QUIRN_TCP_ERR_PORT},  // cut to 32 bits: the port itself
        {address + port + ":ConnectTimeout=2147483648", QUIRN_ERR_CONNECTION_PARAMETER},
        {address + port + ":ConnectTimeout=500ms", QUIRN_ERR_CONNECTION_PARAMETER},
        {address + port + ":ConnectTimeout=", QUIRN_ERR_CONNECTION_PARAMETER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.connector);
        QuirnPluginTcp plugin(&rig.stack);
        const int32_t r = plugin.pliConnect(c.connector.c_str());
        // A connect has finished its handshake when pliConnect returns.
        pollfd p{server.fd, POLLIN, 0};
        const bool reached = ::poll(&p, 1, 0) == 1;
        if (reached) ::close(server.accept());
        if (c.result == 0) {
            EXPECT_GT(r, 0);
            EXPECT_TRUE(reached);
            continue;
        }
        EXPECT_EQ(c.result, r);
        EXPECT_EQ(c.result, plugin.pliLastError(0));
        EXPECT_FALSE(reached);
        EXPECT_LT(plugin.descriptor(), 0);
    }
}

TEST(TcpPlugin, PortHandlesAndTexts) {
    Connected a, b;
    ASSERT_GT(a.handle, 0);
    EXPECT_EQ(0x20000000, a.handle & 0x70000000);
    EXPECT_EQ(a.handle + 1, b.handle);
    EXPECT_EQ(QUIRN_ERR_NOT_IMPLEMENTED, a.plugin.pliPutParam(a.handle, "x", "y"));
    char buffer[8] = "keep";
    EXPECT_EQ(QUIRN_ERR_NOT_IMPLEMENTED, a.plugin.pliGetParam(a.handle, "x", buffer, sizeof(buffer)));
    EXPECT_STREQ("keep", buffer);
    EXPECT_STREQ("", a.plugin.pliLibraryVersion());
    EXPECT_STREQ("QUIRN.TCP error -1503: Invalid port number", a.plugin.pliErrorText(-1503));
    EXPECT_STREQ("QUIRN.TCP error -1502: Invalid IP address (no IPv4 or IPv6)", a.plugin.pliErrorText(-1502));
    EXPECT_STREQ("QUIRN.TCP error -1515: ---", a.plugin.pliErrorText(-1515));
    EXPECT_STREQ("QUIRN.TCP error -5012: ---", a.plugin.pliErrorText(-5012));
    // The linger option is on with 0 seconds.
    linger l{};
    socklen_t len = sizeof(l);
    ASSERT_EQ(0, ::getsockopt(a.plugin.descriptor(), SOL_SOCKET, SO_LINGER, &l, &len));
    EXPECT_EQ(1, l.l_onoff);
    EXPECT_EQ(0, l.l_linger);
    EXPECT_EQ(0, a.plugin.pliDisconnect(a.handle));
    EXPECT_EQ(QUIRN_ERR_DISCONNECT_FAILED, a.plugin.pliDisconnect(a.handle));
}

TEST(TcpPlugin, RefusedConnectReportsTheNativeError) {
    TcpRig rig;
    const int port = freePort();
    for (const char* timeout : {"", ":ConnectTimeout=500"}) {
        QuirnPluginTcp plugin(&rig.stack);
        const std::string c = "TCP:IpAddress=127.0.0.1:Port=" + std::to_string(port) + timeout;
        EXPECT_EQ(QUIRN_TCP_ERR_CONNECT, plugin.pliConnect(c.c_str()));
    }
    EXPECT_TRUE(logged("Blocking connect failed: NatError=" + std::to_string(ECONNREFUSED) + " - "));
    EXPECT_TRUE(logged("Connect with SO_ERROR=" + std::to_string(ECONNREFUSED)) ||
                logged("Non blocking connect failed: NatError=" + std::to_string(ECONNREFUSED)));
    EXPECT_EQ("NatError=" + std::to_string(ECONNREFUSED) + " - " + std::strerror(ECONNREFUSED),
              (errno = ECONNREFUSED, ZkNatTcp::getErrorText()));
}

TEST(TcpPlugin, ConnectTimeoutAgainstAFullBacklog) {
    FullBacklog backlog;
    TcpRig rig;
    QuirnPluginTcp plugin(&rig.stack);
    const auto t0 = std::chrono::steady_clock::now();
    const std::string c = "TCP:IpAddress=127.0.0.1:Port=" + std::to_string(backlog.server.port) + ":ConnectTimeout=300";
    EXPECT_EQ(QUIRN_TCP_ERR_CONNECT, plugin.pliConnect(c.c_str()));
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(took, std::chrono::milliseconds(290));
    EXPECT_LT(took, std::chrono::milliseconds(3000));
    EXPECT_TRUE(logged("Connect timed out"));
}

namespace {
std::atomic<int> g_signals{0};
void countSignal(int) { g_signals.fetch_add(1); }
}  // namespace

TEST(TcpPlugin, ABlockingConnectInterruptedByASignalStillConnects) {
    // A handler without SA_RESTART: the signal ends the blocked connect call
    // with EINTR while the connection goes on being made.
    struct sigaction action {}, previous{};
    action.sa_handler = &countSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ASSERT_EQ(0, ::sigaction(SIGUSR1, &action, &previous));
    FullBacklog backlog;
    TcpRig rig;
    QuirnPluginTcp plugin(&rig.stack);
    std::atomic<bool> done{false};
    int32_t result = 0;
    testsupport::JoiningThread connecting([&] {
        result = plugin.pliConnect(("TCP:IpAddress=127.0.0.1:Port=" + std::to_string(backlog.server.port)).c_str());
        done = true;
    });
    // Signals until one has hit the waiting connect (or its wait afterwards).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!done && !logged("Connect interrupted by a signal") && std::chrono::steady_clock::now() < end) {
        ::pthread_kill(connecting.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::pthread_kill(connecting.native_handle(), SIGUSR1);  // one more, into the wait for completion
    backlog.drain([&] { return done.load(); }, 10000);
    connecting.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_TRUE(logged("Connect interrupted by a signal"));
    EXPECT_GT(g_signals.load(), 0);
    EXPECT_GT(result, 0);  // a port handle, not -1510
    EXPECT_EQ(0, plugin.pliLastError(0));
}

TEST(TcpPlugin, UnixDomainAndIPv6Connections) {
    char dir[] = "/tmp/kelm-tcp-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    const std::string path = std::string(dir) + "/reader.sock";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, path.c_str());
    ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)));
    ::listen(fd, 2);
    TcpRig rig;
    QuirnPluginTcp plugin(&rig.stack);
    EXPECT_GT(plugin.pliConnect(("TCP:IpAddress=" + path + ":Port=0").c_str()), 0);
    pollfd ready{fd, POLLIN, 0};
    const int peer = ::poll(&ready, 1, 5000) == 1 ? ::accept(fd, nullptr, nullptr) : -1;
    ASSERT_GE(peer, 0);
    sendAll(peer, testframes::advanced({0x65, 0x00}));
    unsigned char buffer[32768];
    EXPECT_EQ(8, plugin.pliReceive(0, buffer, sizeof(buffer)));
    ::close(peer);
    ::close(fd);
    unlink(path.c_str());
    rmdir(dir);

    Server v6(4, true);
    QuirnPluginTcp plugin6(&rig.stack);
    EXPECT_GT(plugin6.pliConnect(("TCP:IpAddress=\"::1\":Port=" + std::to_string(v6.port)).c_str()), 0);
    const int peer6 = v6.accept();
    EXPECT_GE(peer6, 0);
    ::close(peer6);
}

TEST(TcpPlugin, ReceiveReassemblesWholeFrames) {
    Connected c;
    ASSERT_GT(c.handle, 0);
    Bytes out;
    // Nothing there: no data, last error unchanged.
    EXPECT_EQ(QUIRN_NO_DATA, c.receive(out));
    EXPECT_EQ(0, c.plugin.pliLastError(0));

    // A standard frame of 9 bytes and an advanced one of 300, in one piece each.
    const Bytes std9 = testframes::standard({0x65, 0x00, 1, 2, 3});
    sendAll(c.peer, std9);
    EXPECT_EQ(9, c.receive(out));
    EXPECT_EQ(std9, out);
    const Bytes adv300 = testframes::advanced(Bytes(294, 0x5A));
    sendAll(c.peer, adv300);
    EXPECT_EQ(300, c.receive(out));

    // Two frames merged into one send come out of two calls.
    const Bytes a = testframes::advanced({0x01, 0x00}), b = testframes::advanced({0x02, 0x00, 0x09});
    Bytes both = a;
    both.insert(both.end(), b.begin(), b.end());
    sendAll(c.peer, both);
    EXPECT_EQ(static_cast<int32_t>(a.size()), c.receive(out));
    EXPECT_EQ(static_cast<int32_t>(b.size()), c.receive(out));
    EXPECT_EQ(b, out);

    // Pieces with pauses longer than the receive window: the frame still
    // arrives whole, no byte is lost in between.
    const Bytes slow = testframes::advanced({0x03, 0x00, 7, 7, 7, 7});
    testsupport::JoiningThread sender([&] {
        for (size_t i = 0; i < slow.size(); i += 2) {
            sendAll(c.peer, Bytes(slow.begin() + static_cast<long>(i),
                                  slow.begin() + static_cast<long>(std::min(slow.size(), i + 2))));
            std::this_thread::sleep_for(std::chrono::milliseconds(350));
        }
    });
    int32_t r = QUIRN_NO_DATA;
    for (int i = 0; i < 30 && r == QUIRN_NO_DATA; ++i) r = c.receive(out);
    sender.join();
    EXPECT_EQ(static_cast<int32_t>(slow.size()), r);
    EXPECT_EQ(slow, out);
}

TEST(TcpPlugin, ReceiveErrors) {
    {
        // A header announcing more than the room, or more than the largest
        // frame, costs one byte and is noted as the last error; the frame
        // behind it arrives.
        const Bytes good = testframes::advanced({0x65, 0x00});
        for (const Bytes& header : {Bytes{0x02, 0x01, 0x00}, Bytes{0x02, 0x90, 0x00}}) {
            Connected c;
            Bytes stream = header;
            stream.insert(stream.end(), good.begin(), good.end());
            sendAll(c.peer, stream);
            unsigned char small[100];
            int32_t r = QUIRN_NO_DATA;
            for (int i = 0; i < 10 && r == QUIRN_NO_DATA; ++i) r = c.plugin.pliReceive(c.handle, small, sizeof(small));
            ASSERT_EQ(static_cast<int32_t>(good.size()), r);
            EXPECT_EQ(good, Bytes(small, small + r));
            EXPECT_EQ(QUIRN_TCP_ERR_OVERFLOW, c.plugin.pliLastError(0));
        }
    }
    {
        // A header that can be no frame is skipped byte by byte; the frame behind it arrives.
        Connected c;
        const Bytes good = testframes::advanced({0x65, 0x00});
        Bytes stream = {0x00, 0x00, 0x00};
        stream.insert(stream.end(), good.begin(), good.end());
        sendAll(c.peer, stream);
        Bytes out;
        int32_t r = 0;
        for (int i = 0; i < 10; ++i) {
            r = c.receive(out);
            if (r > 0) break;
        }
        EXPECT_EQ(good, out);
    }
    {
        // The peer closes in the middle of a frame.
        Connected c;
        sendAll(c.peer, {0x02, 0x00, 0x0A, 0xFF});
        ::close(c.peer);
        c.peer = -1;
        Bytes out;
        int32_t r = c.receive(out);
        if (r == QUIRN_NO_DATA) r = c.receive(out);
        EXPECT_EQ(QUIRN_ERR_DISCONNECTED_BY_PEER, r);
        EXPECT_EQ(0, c.plugin.pliDisconnect(c.handle));
    }
}

namespace {

// Waits until the socket holds at least n unread bytes.
bool holds(int fd, int n) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int available = 0;
    while ((::ioctl(fd, FIONREAD, &available) != 0 || available < n) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return available >= n;
}

using Clock = std::chrono::steady_clock;

}  // namespace

TEST(TcpPlugin, ATerminatedReceiveEndsItsWaitAtOnce) {
    Connected c;
    Bytes out;
    // Waiting in its window (300 ms), the receive returns as soon as the
    // stack's receive is terminated: after the terminate, well before the
    // window ends. A round whose terminate came late (a loaded machine ran
    // the stopper late) shows nothing and is run again.
    bool shown = false;
    for (int round = 0; round < 5 && !shown; ++round) {
        c.rig.receiver.reset();
        Clock::time_point terminated;
        const auto t0 = Clock::now();
        testsupport::JoiningThread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            terminated = Clock::now();
            c.rig.receiver.terminate();
        });
        EXPECT_EQ(QUIRN_NO_DATA, c.receive(out));
        const auto ended = Clock::now();
        stopper.join();
        if (terminated - t0 > std::chrono::milliseconds(150)) continue;
        shown = true;
        EXPECT_GE(ended, terminated) << "the receive waited for the terminate";
        EXPECT_LT(ended - t0, std::chrono::milliseconds(290)) << "and did not wait out its window";
    }
    EXPECT_TRUE(shown) << "the stopper never ran inside the window";

    // While terminated, a frame that is already complete still comes out;
    // then the receive does not wait, though bytes are readable.
    c.rig.receiver.reset();
    const Bytes a = testframes::advanced({0x01, 0x00}), b = testframes::advanced({0x02, 0x00, 0x09});
    sendAll(c.peer, a);
    sendAll(c.peer, b);
    ASSERT_TRUE(holds(c.plugin.descriptor(), static_cast<int>(a.size() + b.size())));
    EXPECT_EQ(static_cast<int32_t>(a.size()), c.receive(out));  // one read takes both
    c.rig.receiver.terminate();
    EXPECT_EQ(static_cast<int32_t>(b.size()), c.receive(out));
    EXPECT_EQ(b, out);
    sendAll(c.peer, a);
    ASSERT_TRUE(holds(c.plugin.descriptor(), static_cast<int>(a.size())));
    const auto t1 = Clock::now();
    EXPECT_EQ(QUIRN_NO_DATA, c.receive(out));
    EXPECT_LT(Clock::now() - t1, std::chrono::milliseconds(100));
    c.rig.receiver.reset();
    EXPECT_EQ(static_cast<int32_t>(a.size()), c.receive(out));
}

TEST(TcpPlugin, ReceivePendingTakesOnlyWhatHasArrived) {
    Connected c;
    unsigned char buffer[32768];
    auto pending = [&] {
        const auto t0 = Clock::now();
        const int32_t r = c.plugin.pliReceivePending(c.handle, buffer, sizeof(buffer));
        EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(50)) << "pending never waits";
        return r;
    };
    EXPECT_EQ(QUIRN_NO_DATA, pending());
    // Half a frame is kept; with the rest it comes out whole.
    const Bytes f = testframes::advanced({0x65, 0x00, 1, 2, 3, 4});
    sendAll(c.peer, Bytes(f.begin(), f.begin() + 5));
    ASSERT_TRUE(holds(c.plugin.descriptor(), 5));
    EXPECT_EQ(QUIRN_NO_DATA, pending());
    sendAll(c.peer, Bytes(f.begin() + 5, f.end()));
    ASSERT_TRUE(holds(c.plugin.descriptor(), static_cast<int>(f.size() - 5)));
    ASSERT_EQ(static_cast<int32_t>(f.size()), pending());
    EXPECT_EQ(f, Bytes(buffer, buffer + f.size()));
    // Two frames that have arrived: two answers, then none.
    const Bytes g = testframes::standard({0x52, 0x00});
    sendAll(c.peer, join2(f, g));
    ASSERT_TRUE(holds(c.plugin.descriptor(), static_cast<int>(f.size() + g.size())));
    EXPECT_EQ(static_cast<int32_t>(f.size()), pending());
    EXPECT_EQ(static_cast<int32_t>(g.size()), pending());
    EXPECT_EQ(g, Bytes(buffer, buffer + g.size()));
    EXPECT_EQ(QUIRN_NO_DATA, pending());
    // The peer gone: the next receive says so.
    ::close(c.peer);
    c.peer = -1;
    Bytes out;
    EXPECT_EQ(QUIRN_ERR_DISCONNECTED_BY_PEER, c.receive(out));
}

// The receiving thread can come back late, long after the rest of a frame
// arrived (it was handing on the frame before, on a loaded machine): the rest
// is read before the frame is judged stale, so nothing is lost. The late
// return is what this checks, hence the fixed sleep.
TEST(TcpPlugin, AFrameWhoseRestWaitedInTheSocketIsNotGivenUp) {
    const Bytes f = testframes::enhanced({0x74, 0x00, 0x01}, 0x01);
    for (bool pending : {false, true}) {
        SCOPED_TRACE(pending ? "pliReceivePending" : "pliReceive");
        Connected c;
        ASSERT_GT(c.handle, 0);
        Bytes out(32768);
        sendAll(c.peer, Bytes(f.begin(), f.begin() + 5));
        ASSERT_TRUE(holds(c.plugin.descriptor(), 5));
        EXPECT_EQ(QUIRN_NO_DATA, c.plugin.pliReceivePending(c.handle, out.data(), 32768));
        sendAll(c.peer, Bytes(f.begin() + 5, f.end()));
        ASSERT_TRUE(holds(c.plugin.descriptor(), static_cast<int>(f.size() - 5)));
        std::this_thread::sleep_for(ZkFrameSplitter::kStaleAfter + std::chrono::milliseconds(100));
        const int32_t r = pending ? c.plugin.pliReceivePending(c.handle, out.data(), 32768) : c.receive(out);
        ASSERT_EQ(static_cast<int32_t>(f.size()), r);
        EXPECT_EQ(f, Bytes(out.begin(), out.begin() + r));
    }
}

TEST(TcpPlugin, TransmitSendsEveryByte) {
    Connected c;
    c.shrinkBuffers();  // partial sends of a 32 KB frame
    const Bytes big = testframes::advanced(Bytes(32762, 0x33));
    Bytes got;
    testsupport::JoiningThread reader([&] {
        unsigned char chunk[1024];
        while (got.size() < big.size()) {
            const ssize_t n = ::recv(c.peer, chunk, sizeof(chunk), 0);
            if (n <= 0) break;
            got.insert(got.end(), chunk, chunk + n);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_EQ(0, c.plugin.pliTransmit(c.handle, big.data(), static_cast<uint32_t>(big.size())));
    reader.join();
    EXPECT_EQ(big, got);
}

TEST(TcpPlugin, TransmitToAPeerThatStopsReadingTimesOut) {
    Connected c;
    c.shrinkBuffers();
    static Bytes big = testframes::advanced(Bytes(32762, 0x44));
    int32_t r = 0;
    for (int i = 0; i < 20 && r == 0; ++i) r = c.plugin.pliTransmit(c.handle, big.data(), static_cast<uint32_t>(big.size()));
    EXPECT_EQ(QUIRN_TCP_ERR_TRANSMIT, r);  // a timeout, not a disconnect
    EXPECT_TRUE(logged("Transmit failed: timed out"));
}

TEST(TcpPlugin, AResetWhileWaitingToSendIsADisconnect) {
    Connected c;
    c.shrinkBuffers();
    // Fill both buffers, so that the transmit has to wait for room.
    const std::vector<unsigned char> filler(4096, 0x11);
    const auto end = Clock::now() + std::chrono::seconds(2);
    while (::send(c.plugin.descriptor(), filler.data(), filler.size(), MSG_NOSIGNAL) > 0 && Clock::now() < end) {
    }
    ASSERT_EQ(EAGAIN, errno);
    // The peer closes with unread bytes: its system answers with a reset,
    // which the waiting transmit sees as an error on the socket.
    testsupport::JoiningThread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::close(c.peer);
    });
    const Bytes f = testframes::advanced(Bytes(100, 0x22));
    const auto t0 = Clock::now();
    const int32_t r = c.plugin.pliTransmit(c.handle, f.data(), static_cast<uint32_t>(f.size()));
    const auto took = Clock::now() - t0;
    closer.join();
    c.peer = -1;
    EXPECT_EQ(QUIRN_ERR_DISCONNECTED_BY_PEER, r);
    EXPECT_EQ(QUIRN_ERR_DISCONNECTED_BY_PEER, c.plugin.pliLastError(0));
    EXPECT_LT(took, std::chrono::milliseconds(900));  // not the 1 s stall
    EXPECT_TRUE(logged("Select failed: socket hung up with SO_ERROR=" + std::to_string(ECONNRESET)));
}

TEST(TcpPlugin, TransmitAfterThePeerClosed) {
    Connected c;
    ::close(c.peer);
    c.peer = -1;
    const Bytes f = testframes::advanced({0x65});
    int32_t r = 0;
    for (int i = 0; i < 10 && r >= 0; ++i) {
        r = c.plugin.pliTransmit(c.handle, f.data(), static_cast<uint32_t>(f.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(QUIRN_ERR_DISCONNECTED_BY_PEER, r);
}

namespace {

// Reads until n bytes have come or a read waits longer than waitMs; the bytes read.
size_t readAtLeast(int fd, size_t n, int waitMs) {
    size_t got = 0;
    unsigned char buffer[256];
    while (got < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, waitMs) != 1) break;
        const ssize_t r = ::recv(fd, buffer, sizeof(buffer), 0);
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    return got;
}

// The program is linked with every call of fcntl in it routed through
// __wrap_fcntl, so a test can count the calls on one descriptor. The third
// argument is taken as glibc's own fcntl takes it: one word, whether or not
// the command has one.
std::atomic<int> g_fcntlWatched{-1};
std::atomic<int> g_fcntlCalls{0};

}  // namespace

extern "C" int __real_fcntl(int fd, int cmd, ...);
extern "C" int __wrap_fcntl(int fd, int cmd, ...) {
    va_list args;
    va_start(args, cmd);
    void* argument = va_arg(args, void*);
    va_end(args);
    if (fd == g_fcntlWatched.load()) ++g_fcntlCalls;
    return __real_fcntl(fd, cmd, argument);
}

namespace {

int noDelayOf(int fd) {
    int on = -1;
    socklen_t len = sizeof(on);
    ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &len);
    return on;
}

}  // namespace

TEST(TcpPlugin, SmallFramesSentBackToBackAreNotHeldBack) {
    Connected c;
    ASSERT_GT(c.handle, 0);
    EXPECT_NE(0, noDelayOf(c.plugin.descriptor()));
    // Each round the peer sends a request first, as a reader does: its system
    // then delays acknowledgements to send them with its next frame, and
    // without TCP_NODELAY the second of two small frames waits for that
    // acknowledgement (some 40 ms). The median of the rounds rides out a
    // round or two that a loaded machine slowed down.
    const Bytes request = testframes::advanced({0x6E, 0x00});
    const Bytes first = testframes::advanced({0x6E, 0x00, 0x01}), second = testframes::advanced({0x6E, 0x00, 0x02});
    const size_t both = first.size() + second.size();
    std::vector<double> tookMs;
    Bytes in;
    for (int round = 0; round < 9; ++round) {
        sendAll(c.peer, request);
        ASSERT_EQ(static_cast<int32_t>(request.size()), c.receive(in));
        const auto t0 = Clock::now();
        ASSERT_EQ(0, c.plugin.pliTransmit(c.handle, first.data(), static_cast<uint32_t>(first.size())));
        ASSERT_EQ(0, c.plugin.pliTransmit(c.handle, second.data(), static_cast<uint32_t>(second.size())));
        ASSERT_EQ(both, readAtLeast(c.peer, both, 1000));
        tookMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(tookMs.begin(), tookMs.end());
    EXPECT_LT(tookMs[tookMs.size() / 2], 20.0) << "slowest round " << tookMs.back() << " ms";
}

TEST(TcpPlugin, TransmitReadsTheFlagsOnlyForItsTraceLine) {
    Connected c;
    ASSERT_GT(c.handle, 0);
    const Bytes f = testframes::advanced({0x65, 0x00});
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "logtcp on" : "logtcp off");
        c.rig.logger.setLogConditions(on ? "logtcp=on" : "logtcp=off", '\n');
        g_fcntlCalls = 0;
        g_fcntlWatched = c.plugin.descriptor();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(0, c.plugin.pliTransmit(c.handle, f.data(), static_cast<uint32_t>(f.size())));
        g_fcntlWatched = -1;
        EXPECT_EQ(on ? 3 : 0, g_fcntlCalls.load());
        EXPECT_EQ(3 * f.size(), readAtLeast(c.peer, 3 * f.size(), 1000));
    }
    EXPECT_TRUE(logged("Flags=0x"));
    EXPECT_TRUE(logged("NonB=1"));
}

// ---------------------------------------------------------------- listener

namespace {

// The reader object's side of a hand-over: keeps the connected plug-in the
// listener built (or refuses it) and records what it was given.
class HandOverEvents : public QuirnStackEvents {
public:
    std::atomic<int> calls{0};
    std::atomic<int32_t> result{0};  // below 0: refuse, and the plug-in goes
    std::unique_ptr<QuirnPlugin> plugin;
    int32_t portHandle = -1;
    std::string peer;
    int keepAlive = -1, keepIdle = -1, keepCount = -1, keepInterval = -1, noDelay = -1;

    // Counts the call last, so a test that sees the count also sees the fields.
    int32_t connectionAccepted(QuirnStack*, std::unique_ptr<QuirnPlugin> handed, int32_t handle,
                               const std::string& peerText) override {
        peer = peerText;
        portHandle = handle;
        const int fd = handed->m_type == QUIRN_PLUGIN_TCP ? static_cast<QuirnPluginTcp*>(handed.get())->descriptor() : -1;
        socklen_t len = sizeof(int);
        ::getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &keepAlive, &len);
        ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &keepIdle, &len);
        ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &keepCount, &len);
        ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &keepInterval, &len);
        ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &len);
        const int32_t answer = result.load();
        if (answer >= 0) plugin = std::move(handed);
        ++calls;
        return answer;
    }
    int32_t readerRequest(QuirnStack*, const ZkProt*, ZkProt*) override { return -1; }
    void connectedByReader(QuirnStack*) override {}
    void disconnectedByReader(QuirnStack*) override {}
};

struct ListenerRig {
    TcpRig rig;
    HandOverEvents events;
    QuirnListenerTcp* listener;
    ListenerRig() {
        rig.stack.m_events = &events;
        auto l = std::make_unique<QuirnListenerTcp>(&rig.stack);
        listener = l.get();
        rig.stack.m_listener = std::move(l);
    }
    ~ListenerRig() {
        rig.stack.removeListener();
        events.plugin.reset();
    }
    bool handedOver(int n) {
        return waitUntil([&] { return events.calls.load() == n; });
    }
    static bool waitUntil(const std::function<bool()>& pred, int ms = 3000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return pred();
    }
};

int connectTo(int family, const std::string& address, int port) {
    const int fd = ::socket(family, SOCK_STREAM, 0);
    int r = -1;
    if (family == AF_INET) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        r = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    } else if (family == AF_INET6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET6, address.c_str(), &a.sin6_addr);
        r = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    } else {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, address.c_str(), sizeof(a.sun_path) - 1);
        r = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    }
    if (r != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True when the peer's end was closed (EOF within the wait).
bool closedByHost(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) != 1) return false;
    char c;
    return ::recv(fd, &c, 1, 0) == 0;
}

}  // namespace

TEST(TcpListener, StartParameters) {
    ListenerRig lr;
    QuirnListenerTcp& l = *lr.listener;
    EXPECT_EQ(QUIRN_ERR_LISTENER_PARAMETER, l.start(nullptr));
    EXPECT_EQ(QUIRN_TCP_ERR_PORT, l.start("TCP:IpAddress=127.0.0.1"));
    EXPECT_EQ(QUIRN_TCP_ERR_PORT, l.start("TCP:Port=0"));
    EXPECT_EQ(QUIRN_TCP_ERR_PORT, l.start("TCP:Port=70000"));
    EXPECT_EQ(QUIRN_TCP_ERR_ADDRESS, l.start("TCP:IpAddress=localhost:Port=2000"));
    EXPECT_EQ(QUIRN_TCP_ERR_ADDRESS, l.start(("TCP:IpAddress=/" + std::string(120, 'p')).c_str()));
    const int port = freePort();
    ASSERT_EQ(0, l.start(("tcp:PORT=" + std::to_string(port) + ":backlog=-3:KEEPALIVE=0:keepidle=2").c_str()));
    EXPECT_EQ(1, l.m_backlog);
    EXPECT_FALSE(l.m_keepAlive);
    EXPECT_EQ(2, l.m_keepIdle);
    EXPECT_EQ(QUIRN_ERR_LISTENER_RUNNING, l.start("TCP:Port=1"));
    l.stop();
    // A new start begins from the defaults.
    ASSERT_EQ(0, l.start(("TCP:Port=" + std::to_string(port)).c_str()));
    EXPECT_EQ(5, l.m_backlog);
    EXPECT_TRUE(l.m_keepAlive);
    EXPECT_EQ(1, l.m_keepIdle);
    EXPECT_EQ(5, l.m_keepCount);
    EXPECT_EQ(1, l.m_keepInterval);
    // Listening on a port in use fails; the running one goes on.
    ListenerRig other;
    EXPECT_EQ(QUIRN_TCP_ERR_BIND, other.listener->start(("TCP:IpAddress=0.0.0.0:Port=" + std::to_string(port)).c_str()));
    const auto t0 = std::chrono::steady_clock::now();
    l.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
}

TEST(TcpListener, AcceptsOnIPv4IPv6AndUnixPaths) {
    char dir[] = "/tmp/kelm-listen-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    const std::string path = std::string(dir) + "/host.sock";
    const int port4 = freePort(), port6 = freePort();
    const struct {
        std::string text;
        int family;
        std::string address;
        int port;
        std::string peerPrefix;
    } cases[] = {
        {"TCP:IpAddress=127.0.0.1:Port=" + std::to_string(port4), AF_INET, "127.0.0.1", port4, "TCP:PeerAddress=127.0.0.1:PeerPort="},
        {"TCP:IpAddress=\"::1\":Port=" + std::to_string(port6), AF_INET6, "::1", port6, "TCP:PeerAddress=\"::1\":PeerPort="},
        {"TCP:IpAddress=" + path, AF_UNIX, path, 0, "TCP:PeerAddress=:PeerPort=-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ListenerRig lr;
        ASSERT_EQ(0, lr.listener->start(c.text.c_str()));
        const int fd = connectTo(c.family, c.address, c.port);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(lr.handedOver(1));
        EXPECT_EQ(0u, lr.events.peer.find(c.peerPrefix));
        // A connected TCP plug-in with its own port handle, set up non-blocking.
        ASSERT_NE(nullptr, lr.events.plugin);
        EXPECT_EQ(QUIRN_PLUGIN_TCP, lr.events.plugin->m_type);
        EXPECT_EQ(0x20000000, lr.events.portHandle & 0x70000000);
        const int accepted = static_cast<QuirnPluginTcp*>(lr.events.plugin.get())->descriptor();
        EXPECT_NE(0, ::fcntl(accepted, F_GETFL) & O_NONBLOCK);
        EXPECT_TRUE(lr.rig.stack.m_connectionLock.isHeld());
        // The handed-over connection carries frames.
        sendAll(fd, testframes::advanced({0x22, 0x00}));
        unsigned char buffer[32768];
        int32_t r = QUIRN_NO_DATA;
        for (int i = 0; i < 10 && r == QUIRN_NO_DATA; ++i) r = lr.events.plugin->pliReceive(lr.events.portHandle, buffer, sizeof(buffer));
        EXPECT_EQ(8, r);
        if (c.family != AF_UNIX) {
            EXPECT_EQ(1, lr.events.keepAlive);
            EXPECT_EQ(1, lr.events.keepIdle);
            EXPECT_EQ(5, lr.events.keepCount);
            EXPECT_EQ(1, lr.events.keepInterval);
            EXPECT_NE(0, lr.events.noDelay);
        }
        ::close(fd);
        lr.rig.stack.m_connectionLock.release();
    }
    // A stale socket file is replaced; a regular file at the path is left alone.
    {
        ListenerRig lr;
        ASSERT_EQ(0, lr.listener->start(("TCP:IpAddress=" + path).c_str()));
    }
    const std::string plain = std::string(dir) + "/plain";
    FILE* f = std::fopen(plain.c_str(), "w");
    std::fputs("keep", f);
    std::fclose(f);
    {
        ListenerRig lr;
        EXPECT_EQ(QUIRN_TCP_ERR_BIND, lr.listener->start(("TCP:IpAddress=" + plain).c_str()));
    }
    struct stat st;
    EXPECT_EQ(0, ::stat(plain.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    unlink(plain.c_str());
    unlink(path.c_str());
    rmdir(dir);
}

// A unix-domain client's bound path is its peer address: with a colon or a
// blank it reads back whole from the peer text; with a double quote, which
// the text cannot carry, it is left out rather than read as other items.
TEST(TcpListener, PeerTextOfAUnixClientReadsBackOrLeavesTheAddressOut) {
    char dir[] = "/tmp/kelm-peer-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    const std::string path = std::string(dir) + "/host.sock";
    const struct {
        std::string client;
        std::string address;
    } cases[] = {
        {std::string(dir) + "/a:b c", std::string(dir) + "/a:b c"},
        {std::string(dir) + "/x\":PeerPort=\"7", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.client);
        ListenerRig lr;
        ASSERT_EQ(0, lr.listener->start(("TCP:IpAddress=" + path).c_str()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, c.client.c_str(), sizeof(a.sun_path) - 1);
        ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)));
        sockaddr_un host{};
        host.sun_family = AF_UNIX;
        std::strncpy(host.sun_path, path.c_str(), sizeof(host.sun_path) - 1);
        ASSERT_EQ(0, ::connect(fd, reinterpret_cast<sockaddr*>(&host), sizeof(host)));
        ASSERT_TRUE(lr.handedOver(1));
        ZkParameter::Map items;
        ZkParameter::sectionToMap(lr.events.peer, items, ':', true);
        const ZkParameter::Map expected{{"tcp", ""}, {"peeraddress", c.address}, {"peerport", "-1"}};
        EXPECT_EQ(items, expected) << lr.events.peer;
        ::close(fd);
        lr.rig.stack.m_connectionLock.release();
        unlink(c.client.c_str());
    }
    unlink(path.c_str());
    rmdir(dir);
}

TEST(TcpListener, KeepAliveOptions) {
    const int port = freePort();
    {
        ListenerRig lr;
        ASSERT_EQ(0, lr.listener->start(("TCP:Port=" + std::to_string(port) + ":KeepIdle=7:KeepCount=3:KeepInterval=2").c_str()));
        const int fd = connectTo(AF_INET, "127.0.0.1", port);
        ASSERT_TRUE(lr.handedOver(1));
        EXPECT_EQ(1, lr.events.keepAlive);
        EXPECT_EQ(7, lr.events.keepIdle);
        EXPECT_EQ(3, lr.events.keepCount);
        EXPECT_EQ(2, lr.events.keepInterval);
        ::close(fd);
    }
    {
        // The largest values the system takes reach the accepted connection.
        ListenerRig lr;
        ASSERT_EQ(0, lr.listener->start(
                         ("TCP:Port=" + std::to_string(port) + ":KeepIdle=32767:KeepCount=127:KeepInterval=32767").c_str()));
        const int fd = connectTo(AF_INET, "127.0.0.1", port);
        ASSERT_TRUE(lr.handedOver(1));
        EXPECT_EQ(32767, lr.events.keepIdle);
        EXPECT_EQ(127, lr.events.keepCount);
        EXPECT_EQ(32767, lr.events.keepInterval);
        ::close(fd);
    }
    {
        ListenerRig lr;
        ASSERT_EQ(0, lr.listener->start(("TCP:Port=" + std::to_string(port) + ":KeepAlive=0").c_str()));
        const int fd = connectTo(AF_INET, "127.0.0.1", port);
        ASSERT_TRUE(lr.handedOver(1));
        EXPECT_EQ(0, lr.events.keepAlive);
        ::close(fd);
    }
}

// Numbers of a listener text that do not fit their field, or that the system
// would refuse on each accepted connection, refuse the start: nothing listens.
TEST(TcpListener, NumbersPastTheirFieldsRefuseTheStart) {
    const int port = freePort();
    const std::string at = ":Port=" + std::to_string(port);
    const struct {
        std::string keys;
        int32_t result;
    } cases[] = {
        {at + ":KeepIdle=32768", QUIRN_ERR_LISTENER_PARAMETER},
        {at + ":KeepIdle=0", QUIRN_ERR_LISTENER_PARAMETER},
        {at + ":KeepIdle=-1", QUIRN_ERR_LISTENER_PARAMETER},
        {at + ":KeepIdle=7x", QUIRN_ERR_LISTENER_PARAMETER},
        {at + ":KeepCount=128", QUIRN_ERR_LISTENER_PARAMETER},
        {at + ":KeepCount=0", QUIRN_ERR_LISTENER_PARAMETER},
        {at + ":KeepInterval=32768", QUIRN_ERR_LISTENER_PARAMETER},
        {at + ":KeepInterval=0", QUIRN_ERR_LISTENER_PARAMETER},
        {at + ":KeepAlive=0:KeepCount=128", QUIRN_ERR_LISTENER_PARAMETER},
        {at + ":KeepAlive=yes", QUIRN_ERR_LISTENER_PARAMETER},
        {at + ":Backlog=5x", QUIRN_ERR_LISTENER_PARAMETER},
        {at + ":Backlog=2147483648", QUIRN_ERR_LISTENER_PARAMETER},
        {at + "x", QUIRN_TCP_ERR_PORT},
        {":Port=65536", QUIRN_TCP_ERR_PORT},
        {":Port=-1", QUIRN_TCP_ERR_PORT},
        {":Port=" + std::to_string(65536 + port), QUIRN_TCP_ERR_PORT},  // its low 16 bits: the port
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        ListenerRig lr;
        EXPECT_EQ(c.result, lr.listener->start(("TCP:IpAddress=127.0.0.1" + c.keys).c_str()));
        const int fd = connectTo(AF_INET, "127.0.0.1", port);
        EXPECT_LT(fd, 0);
        if (fd >= 0) ::close(fd);
        // What the refused text held is not kept for the next start.
        EXPECT_EQ(1, lr.listener->m_keepIdle);
        EXPECT_EQ(5, lr.listener->m_keepCount);
        EXPECT_EQ(1, lr.listener->m_keepInterval);
    }
}

TEST(TcpListener, SecondReaderIsRefusedWhileOneIsConnected) {
    ListenerRig lr;
    const int port = freePort();
    ASSERT_EQ(0, lr.listener->start(("TCP:IpAddress=127.0.0.1:Port=" + std::to_string(port)).c_str()));
    const int first = connectTo(AF_INET, "127.0.0.1", port);
    ASSERT_TRUE(lr.handedOver(1));
    const int second = connectTo(AF_INET, "127.0.0.1", port);
    ASSERT_GE(second, 0);
    EXPECT_TRUE(closedByHost(second, 3000));  // accepted and closed again
    EXPECT_EQ(1, lr.events.calls.load());
    EXPECT_TRUE(logged("Connection request refused PH=0x"));
    // When the first connection ends, the next reader is handed over.
    lr.rig.stack.m_connectionLock.release();
    const int third = connectTo(AF_INET, "127.0.0.1", port);
    EXPECT_TRUE(lr.handedOver(2));
    ::close(first);
    ::close(second);
    ::close(third);
}

TEST(TcpListener, RefusedHandOverLeavesNothingBehind) {
    ListenerRig lr;
    lr.events.result = -5040;
    const int port = freePort();
    ASSERT_EQ(0, lr.listener->start(("TCP:Port=" + std::to_string(port)).c_str()));
    const int fd = connectTo(AF_INET, "127.0.0.1", port);
    ASSERT_TRUE(lr.handedOver(1));
    EXPECT_TRUE(closedByHost(fd, 3000));
    EXPECT_TRUE(ListenerRig::waitUntil([&] { return !lr.rig.stack.m_connectionLock.isHeld(); }));
    EXPECT_EQ(nullptr, lr.events.plugin);
    EXPECT_TRUE(logged("Connection request canceled"));
    ::close(fd);
}

TEST(TcpListener, AcceptWithoutAnAcceptedConnection) {
    TcpRig rig;
    QuirnPluginTcp plugin(&rig.stack);
    EXPECT_EQ(QUIRN_TCP_ERR_ACCEPT, plugin.pliAccept());
    EXPECT_EQ(QUIRN_TCP_ERR_ACCEPT, plugin.pliLastError(0));
    EXPECT_TRUE(logged("No accepted connection to take over"));
}

TEST(TcpListener, StartErrorsCarryTheTcpTexts) {
    ListenerRig lr;
    const int port = freePort();
    ListenerRig holder;
    ASSERT_EQ(0, holder.listener->start(("TCP:Port=" + std::to_string(port)).c_str()));
    const struct {
        std::string text;
        int32_t code;
        const char* message;
    } cases[] = {
        {"TCP:IpAddress=localhost:Port=2000", QUIRN_TCP_ERR_ADDRESS, "QUIRN.TCP error -1502: Invalid IP address (no IPv4 or IPv6)"},
        // A unix-domain path too long for the address is that error too.
        {"TCP:IpAddress=/tmp/" + std::string(103, 'p'), QUIRN_TCP_ERR_ADDRESS,
         "QUIRN.TCP error -1502: Invalid IP address (no IPv4 or IPv6)"},
        {"TCP:Port=0", QUIRN_TCP_ERR_PORT, "QUIRN.TCP error -1503: Invalid port number"},
        {"TCP:Port=" + std::to_string(port), QUIRN_TCP_ERR_BIND, "QUIRN.TCP error -1511: ---"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const int32_t code = lr.listener->start(c.text.c_str());
        EXPECT_EQ(c.code, code);
        EXPECT_EQ(c.message, QuirnPluginTcp::tcpErrorText(code));
        // The stack has no plug-in while it listens: its text routing still
        // finds the TCP text for the listener's code.
        EXPECT_EQ(c.message, lr.rig.stack.errorText(code));
    }
    EXPECT_TRUE(QuirnPluginTcp::isTcpError(-1501));
    EXPECT_TRUE(QuirnPluginTcp::isTcpError(-1522));
    EXPECT_FALSE(QuirnPluginTcp::isTcpError(-1500));
    EXPECT_FALSE(QuirnPluginTcp::isTcpError(-1523));
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ZkLoggerGlobal::presetConfig("[QUIRN]\nlogtcp=on\nlogerror=on\n");
    ZkLoggerGlobal::presetCallback(nullptr, &captureLine);
    return RUN_ALL_TESTS();
}
