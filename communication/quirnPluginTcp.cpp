#include "quirnPluginTcp.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "quirnLogger.h"
#include "zkNumber.h"
#include "zkParameter.h"

// Trace and error lines of the TCP transport: no thread id; the extra header
// field is empty or " PH=0x" with the port handle.
#define TCP_TRACE(stack, extra, message)                                        \
    do {                                                                        \
        QuirnLogger* tcpLogger_ = (stack)->m_logger;                            \
        if (tcpLogger_ != nullptr) ZK_LOG(tcpLogger_, QuirnLogger::kLogTcp, extra, message); \
    } while (0)

#define TCP_ERROR(stack, extra, message)                                              \
    do {                                                                              \
        QuirnLogger* tcpLogger_ = (stack)->m_logger;                                  \
        if (tcpLogger_ != nullptr) ZK_LOG_ERROR(tcpLogger_, QuirnLogger::kLogTcp, extra, message); \
    } while (0)

#define PH(port) " PH=0x" << std::hex << (port)

namespace {

using SteadyClock = std::chrono::steady_clock;

struct TcpErrorRow {
    int32_t code;
    const char* text;
};

constexpr TcpErrorRow kTcpErrorTexts[] = {
    {-1501, "Cannot create TCP socket"},
    {-1502, "Invalid IP address (no IPv4 or IPv6)"},
    {-1503, "Invalid port number"},
    {-1504, "Cannot resolve domain name"},
    {-1510, "Connect failed"},
    {-1520, "Transmit failed"},
    {-1521, "Receive failed"},
    {-1522, "Protocol buffer overflow"},
};

constexpr int32_t kFirstTcpError = -1522;
constexpr int32_t kLastTcpError = -1501;

// The port of a connector or listener text: a decimal number of 16 bits. A
// number 0 reaches the socket's own check (a port for an address, none for
// a path).
bool readPort(const std::string& text, int32_t& port) {
    uint16_t value = 0;
    if (ZkNumber::read<uint16_t>(text, value) != ZkNumber::Status::Ok) return false;
    port = value;
    return true;
}

// What the system takes for the keep-alive options of an accepted connection
// (idle time and interval in seconds, a count of probes).
constexpr int32_t kMaxKeepIdle = 32767;
constexpr int32_t kMaxKeepCount = 127;
constexpr int32_t kMaxKeepInterval = 32767;

bool setNonBlocking(int fd, bool on) {
    int flag = on ? 1 : 0;
    return ::ioctl(fd, FIONBIO, &flag) == 0;
}

// Waits for readiness of one descriptor (poll works for any descriptor
// number); a negative timeout waits without limit. Returns poll's result:
// 1 ready, 0 timeout, -1 failure.
int waitFor(int fd, short events, int timeoutMs, short* revents) {
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, timeoutMs);
    if (revents != nullptr) *revents = p.revents;
    return r;
}

// The descriptor's status flags as the transmit trace shows them. Only built
// when that trace line is on: the frame path makes no system call for it otherwise.
std::string statusFlagsText(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    std::ostringstream text;
    text << "Flags=0x" << std::hex << flags << std::dec << " NonB=" << ((flags & O_NONBLOCK) ? 1 : 0);
    return text.str();
}

int remainingMs(SteadyClock::time_point deadline) {
    if (deadline == SteadyClock::time_point::max()) return std::numeric_limits<int>::max();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left < 0 ? 0 : static_cast<int>(std::min<long long>(left, std::numeric_limits<int>::max() - 1));
}

}  // namespace

// ---------------------------------------------------------------- ZkNatTcp

std::string ZkNatTcp::getErrorText() {
    const int error = errno;
    char buffer[256];
    // The GNU form returns the message, which may or may not be in the buffer.
    const char* message = strerror_r(error, buffer, sizeof(buffer));
    return "NatError=" + std::to_string(error) + " - " + (message != nullptr ? message : "");
}

namespace {

// Switches the socket back to blocking, shuts both directions down and closes
// it; a failing step is logged and the next one goes on.
int shutdownAndClose(QuirnStack* stack, ZkDescriptor& fd, const char* what) {
    TCP_TRACE(stack, "", what << fd.get());
    if (!setNonBlocking(fd.get(), false)) {
        const std::string nat = ZkNatTcp::getErrorText();
        TCP_ERROR(stack, "", "Set socket blocking failed: " << nat);
    }
    if (::shutdown(fd.get(), SHUT_RDWR) != 0) {
        const std::string nat = ZkNatTcp::getErrorText();
        TCP_ERROR(stack, "", "Shutdown failed: " << nat);
    }
    return fd.reset();
}

// Request and answer frames are small and often sent back to back (an
// acknowledgement right behind an answer): without TCP_NODELAY the second one
// would wait for the peer's delayed acknowledgement. Unix-domain sockets have
// no such option and are left as they are. A failure is logged; the
// connection still works, only slower.
void setNoDelay(QuirnStack* stack, int fd, const sockaddr_storage& address) {
    if (address.ss_family != AF_INET && address.ss_family != AF_INET6) return;
    const int one = 1;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one)) != 0) {
        const std::string nat = ZkNatTcp::getErrorText();
        TCP_ERROR(stack, "", "Set TCP_NODELAY failed: " << nat);
    }
}

// Takes the descriptor that ZkSocket created over into an owner.
ZkDescriptor takeDescriptor(ZkSocket& socket) {
    ZkDescriptor fd(socket.m_descriptor);
    socket.m_descriptor = -1;
    return fd;
}

}  // namespace

// ---------------------------------------------------------------- QuirnPluginTcp

QuirnPluginTcp::QuirnPluginTcp(QuirnStack* stack) : QuirnPlugin(stack) { m_type = QUIRN_PLUGIN_TCP; }

QuirnPluginTcp::QuirnPluginTcp(QuirnStack* stack, ZkDescriptor accepted, const sockaddr_storage& peer)
    : QuirnPlugin(stack), m_fd(std::move(accepted)) {
    m_type = QUIRN_PLUGIN_TCP;
    m_socket.m_address = peer;
}

QuirnPluginTcp::~QuirnPluginTcp() {
    if (m_fd.valid()) closeSocket();
}

int32_t QuirnPluginTcp::nextPortHandle() {
    static std::mutex mutex;
    static uint32_t counter = 0;
    std::lock_guard<std::mutex> lock(mutex);
    ++counter;
    return static_cast<int32_t>((counter & 0x0FFFFFFFu) | 0x20000000u);
}

int32_t QuirnPluginTcp::fail(int32_t code) {
    m_lastError = code;
    return code;
}

bool QuirnPluginTcp::isTcpError(int32_t code) { return code >= kFirstTcpError && code <= kLastTcpError; }

std::string QuirnPluginTcp::tcpErrorText(int32_t code) {
    const char* text = "---";
    for (const TcpErrorRow& row : kTcpErrorTexts)
        if (row.code == code) text = row.text;
    return "QUIRN.TCP error " + std::to_string(code) + ": " + text;
}

const char* QuirnPluginTcp::pliErrorText(int32_t code) {
    m_errorText = tcpErrorText(code);
    return m_errorText.c_str();
}

const char* QuirnPluginTcp::pliLibraryVersion() { return ""; }

int32_t QuirnPluginTcp::pliPutParam(int32_t, const char*, const char*) { return QUIRN_ERR_NOT_IMPLEMENTED; }

int32_t QuirnPluginTcp::pliGetParam(int32_t, const char*, char*, uint32_t) { return QUIRN_ERR_NOT_IMPLEMENTED; }

int32_t QuirnPluginTcp::pliConnect(const char* connector) {
    const char* text = connector != nullptr ? connector : "";
    TCP_TRACE(m_stack, "", "connector=" << text);
    m_lastError = 0;
    if (m_fd.valid()) closeSocket();
    m_splitter.clear();
    std::string address;
    int32_t port = kDefaultPort;
    int32_t timeout = -1;
    const char* p = text;
    std::string tag, value;
    bool portRead = true;
    bool timeoutRead = true;
    while (p != nullptr) {
        p = ZkParameter::parseSection(p, tag, value, ':', true);
        if (tag == "ipaddress")
            address = value;
        else if (tag == "port")
            portRead = readPort(value, port);
        else if (tag == "connecttimeout")
            timeoutRead = ZkNumber::read(value, timeout) == ZkNumber::Status::Ok;
    }
    if (address.empty() || !timeoutRead) {
        fail(QUIRN_ERR_CONNECTION_PARAMETER);
        TCP_ERROR(m_stack, "", m_stack->errorText(QUIRN_ERR_CONNECTION_PARAMETER));
        return QUIRN_ERR_CONNECTION_PARAMETER;
    }
    if (!portRead) {
        fail(QUIRN_TCP_ERR_PORT);
        TCP_ERROR(m_stack, "", tcpErrorText(QUIRN_TCP_ERR_PORT));
        return QUIRN_TCP_ERR_PORT;
    }
    m_socket.clear();
    // A host name's addresses, in the resolver's order; empty for a literal
    // or a path, whose socket createByAddress has made.
    std::vector<sockaddr_storage> candidates;
    int created = m_socket.createByAddress(address, port);
    if (created == -2 && address[0] == '/') {
        // A path is never a host name: too long for a unix-domain address.
        fail(QUIRN_TCP_ERR_ADDRESS);
        TCP_ERROR(m_stack, "", "Socket path longer than " << ZkSocket::kMaxUnixPathLength
                                                         << " characters: " << tcpErrorText(QUIRN_TCP_ERR_ADDRESS));
        m_socket.clear();
        return QUIRN_TCP_ERR_ADDRESS;
    }
    if (created == -2) {
        TCP_TRACE(m_stack, "", "No IPv4 or IPv6 ==> resolve hostname");
        created = ZkSocket::resolveHostname(address, port, m_socket.m_socketType, candidates);
        if (created == -4) {
            const std::string nat = ZkNatTcp::getErrorText();
            fail(QUIRN_TCP_ERR_RESOLVE);
            TCP_ERROR(m_stack, "", "Resolve hostname failed: " << nat);
            m_socket.clear();
            return QUIRN_TCP_ERR_RESOLVE;
        }
    }
    if (created == -1) {
        const std::string nat = ZkNatTcp::getErrorText();
        fail(QUIRN_TCP_ERR_SOCKET);
        TCP_ERROR(m_stack, "", "New socket failed: " << nat);
        return QUIRN_TCP_ERR_SOCKET;
    }
    if (created == -3) {
        fail(QUIRN_TCP_ERR_PORT);
        TCP_ERROR(m_stack, "", tcpErrorText(QUIRN_TCP_ERR_PORT));
        return QUIRN_TCP_ERR_PORT;
    }
    const int32_t failed = candidates.empty() ? (connectCreated(timeout) ? 0 : QUIRN_TCP_ERR_CONNECT)
                                              : connectToFirstAccepting(candidates, timeout);
    if (failed != 0) return fail(failed);
    linger lingerOption{1, 0};
    if (::setsockopt(m_fd.get(), SOL_SOCKET, SO_LINGER, &lingerOption, sizeof(lingerOption)) != 0) {
        const std::string nat = ZkNatTcp::getErrorText();
        fail(QUIRN_TCP_ERR_OPTION);
        TCP_ERROR(m_stack, "", "Set SO_LINGER failed: " << nat);
        return QUIRN_TCP_ERR_OPTION;
    }
    setNoDelay(m_stack, m_fd.get(), m_socket.m_address);
    const int32_t handle = nextPortHandle();
    TCP_TRACE(m_stack, PH(handle), "TCP socket=" << m_fd.get() << " connected to " << m_socket.address() << ":"
                                                  << m_socket.port());
    return handle;
}

bool QuirnPluginTcp::connectCreated(int timeoutMs) {
    m_fd = takeDescriptor(m_socket);
    bool connected;
    if (timeoutMs > 0) {
        TCP_TRACE(m_stack, "", "TCP socket=" << m_fd.get() << " non-blocking connect to " << m_socket.address() << ":"
                                             << m_socket.port() << " (tout=" << timeoutMs << "ms) ...");
        connected = nonblockingConnect(timeoutMs);
    } else {
        TCP_TRACE(m_stack, "", "TCP socket=" << m_fd.get() << " blocking connect to " << m_socket.address() << ":"
                                             << m_socket.port() << " ...");
        connected = blockingConnect();
    }
    if (!connected) closeSocket();
    return connected;
}

int32_t QuirnPluginTcp::connectToFirstAccepting(const std::vector<sockaddr_storage>& addresses, int timeoutMs) {
    // With a connect timeout every address gets its share of what is left of
    // it, so that one that never answers leaves time for those behind it; a
    // refused one gives its share on to the next.
    const SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    bool socketMade = false;
    for (size_t i = 0; i < addresses.size(); ++i) {
        int attemptMs = timeoutMs;
        if (timeoutMs > 0) {
            const int left = remainingMs(deadline);
            if (left <= 0) {
                TCP_ERROR(m_stack, "", "Connect timed out");
                break;
            }
            attemptMs = std::max(1, left / static_cast<int>(addresses.size() - i));
        }
        m_socket.clear();
        if (m_socket.createByResolved(addresses[i]) != 0) {
            const std::string nat = ZkNatTcp::getErrorText();
            TCP_ERROR(m_stack, "", "New socket failed: " << nat);
            m_socket.clear();
            continue;
        }
        socketMade = true;
        if (connectCreated(attemptMs)) return 0;
    }
    return socketMade ? QUIRN_TCP_ERR_CONNECT : QUIRN_TCP_ERR_SOCKET;
}

bool QuirnPluginTcp::blockingConnect() {
    const int fd = m_fd.get();
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&m_socket.m_address), m_socket.sockAddrLen()) != 0) {
        if (errno != EINTR) {
            const std::string nat = ZkNatTcp::getErrorText();
            TCP_ERROR(m_stack, "", "Blocking connect failed: " << nat);
            return false;
        }
        // A signal ended the call, not the connect: it goes on in the
        // background, and connecting again would only answer "already".
        TCP_TRACE(m_stack, "", "Connect interrupted by a signal: waiting for it to complete");
        if (!awaitConnect(-1)) return false;
    }
    if (!setNonBlocking(fd, true)) {
        const std::string nat = ZkNatTcp::getErrorText();
        TCP_ERROR(m_stack, "", "Set socket nonblocking failed: " << nat);
        return false;
    }
    return true;
}

bool QuirnPluginTcp::nonblockingConnect(int timeoutMs) {
    const int fd = m_fd.get();
    if (!setNonBlocking(fd, true)) {
        const std::string nat = ZkNatTcp::getErrorText();
        TCP_ERROR(m_stack, "", "Set socket nonblocking failed: " << nat);
        return false;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&m_socket.m_address), m_socket.sockAddrLen()) == 0) return true;
    if (errno != EINPROGRESS && errno != EINTR) {
        const std::string nat = ZkNatTcp::getErrorText();
        TCP_ERROR(m_stack, "", "Non blocking connect failed: " << nat);
        return false;
    }
    return awaitConnect(timeoutMs);
}

bool QuirnPluginTcp::awaitConnect(int timeoutMs) {
    const int fd = m_fd.get();
    const SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    short revents = 0;
    int r;
    do  // a signal during the wait only ends this poll: wait again for the rest
        r = waitFor(fd, POLLOUT, timeoutMs < 0 ? -1 : remainingMs(deadline), &revents);
    while (r < 0 && errno == EINTR);
    if (r < 0) {
        const std::string nat = ZkNatTcp::getErrorText();
        TCP_ERROR(m_stack, "", "Select failed: " << nat);
        return false;
    }
    if (r == 0) {
        TCP_ERROR(m_stack, "", "Connect timed out");
        return false;
    }
    if ((revents & (POLLOUT | POLLERR | POLLHUP)) == 0) {
        TCP_ERROR(m_stack, "", "FD_ISSET failed: Should never happen");
        return false;
    }
    int soError = 0;
    socklen_t len = sizeof(soError);
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) {
        TCP_ERROR(m_stack, "", "Cannot get SO_ERROR socket option");
        return false;
    }
    if (soError != 0) {
        TCP_ERROR(m_stack, "", "Connect with SO_ERROR=" << soError);
        return false;
    }
    return true;
}

int32_t QuirnPluginTcp::pliAccept() {
    if (!m_fd.valid()) {
        TCP_ERROR(m_stack, "", "No accepted connection to take over");
        return fail(QUIRN_TCP_ERR_ACCEPT);
    }
    m_splitter.clear();
    if (!setNonBlocking(m_fd.get(), true)) {
        const std::string nat = ZkNatTcp::getErrorText();
        TCP_ERROR(m_stack, "", "Set socket nonblocking failed: " << nat);
        return fail(QUIRN_TCP_ERR_ACCEPT);
    }
    setNoDelay(m_stack, m_fd.get(), m_socket.m_address);
    const int32_t handle = nextPortHandle();
    TCP_TRACE(m_stack, PH(handle), "TCP socket=" << m_fd.get() << " accepted from " << m_socket.address() << ":"
                                                  << m_socket.port());
    return handle;
}

int QuirnPluginTcp::closeSocket() {
    const int r = shutdownAndClose(m_stack, m_fd, "Shutdown and close socket=");
    m_socket.clear();
    return r;
}

int32_t QuirnPluginTcp::pliDisconnect(int32_t port) {
    if (!m_fd.valid()) {
        fail(QUIRN_ERR_DISCONNECT_FAILED);
        TCP_ERROR(m_stack, PH(port), m_stack->errorText(QUIRN_ERR_DISCONNECT_FAILED));
        return QUIRN_ERR_DISCONNECT_FAILED;
    }
    closeSocket();
    m_splitter.clear();
    TCP_TRACE(m_stack, PH(port), "TCP disconnected");
    return 0;
}

int32_t QuirnPluginTcp::pliTransmit(int32_t port, const unsigned char* bytes, uint32_t length) {
    const int fd = m_fd.get();
    if (fd < 0) return fail(QUIRN_ERR_DISCONNECTED_BY_PEER);
    TCP_TRACE(m_stack, PH(port), "Start transmit");
    TCP_TRACE(m_stack, PH(port), statusFlagsText(fd));
    TCP_TRACE(m_stack, PH(port), "Sending " << length << " bytes ...");
    // Partial sends go on until every byte is out; the deadline counts from the
    // last progress, so a long frame on a slow link is not cut off.
    uint32_t done = 0;
    SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::milliseconds(kTransmitStallMs);
    while (done < length) {
        const ssize_t n = ::send(fd, bytes + done, length - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<uint32_t>(n);
            deadline = SteadyClock::now() + std::chrono::milliseconds(kTransmitStallMs);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            short revents = 0;
            const int r = waitFor(fd, POLLOUT, remainingMs(deadline), &revents);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) {
                const std::string nat = ZkNatTcp::getErrorText();
                TCP_ERROR(m_stack, PH(port), "Select failed: " << nat);
                return fail(QUIRN_ERR_DISCONNECTED_BY_PEER);
            }
            if (r == 0) {
                TCP_ERROR(m_stack, PH(port), "Transmit failed: timed out after " << done << " of " << length << " bytes");
                return fail(QUIRN_TCP_ERR_TRANSMIT);
            }
            if ((revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
                int soError = 0;
                socklen_t len = sizeof(soError);
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
                TCP_ERROR(m_stack, PH(port), "Select failed: socket " << ((revents & POLLHUP) ? "hung up" : "error")
                                                                       << " with SO_ERROR=" << soError);
                return fail(QUIRN_ERR_DISCONNECTED_BY_PEER);
            }
            continue;
        }
        if (n < 0 && (errno == ECONNRESET || errno == EPIPE)) {
            TCP_ERROR(m_stack, PH(port), "Transmit failed: Disconnect by peer");
            return fail(QUIRN_ERR_DISCONNECTED_BY_PEER);
        }
        const std::string nat = ZkNatTcp::getErrorText();
        TCP_ERROR(m_stack, PH(port), "Transmit failed: " << nat);
        return fail(QUIRN_TCP_ERR_TRANSMIT);
    }
    TCP_TRACE(m_stack, PH(port), "... done");
    return 0;
}

int32_t QuirnPluginTcp::takeFrame(int32_t port, unsigned char* buffer, uint32_t size, bool mayGiveUp) {
    // Bytes that start no frame, or a frame with a wrong CRC, cost one byte
    // each and the search goes on: one line tells how many were lost. The
    // head of a frame that the barrier has declared stale goes, up to the
    // first whole frame behind it, unless it may be a reader request's. A
    // head waits for its tail as long as the receive under way does.
    if (m_heldIsStale.exchange(false)) m_splitter.headIsStale(m_splitter.buffered());
    m_splitter.setHeadLifetime(m_stack->headLifetime());
    uint32_t dropped = 0;
    while (true) {
        const uint32_t before = m_splitter.buffered();
        const ZkFrameSplitter::Split split =
            mayGiveUp ? m_splitter.next(buffer, size) : m_splitter.nextKeepingPartial(buffer, size);
        switch (split.status) {
        case ZkFrameSplitter::kFrame:
        case ZkFrameSplitter::kNeedMore:
            if (dropped > 0)
                TCP_ERROR(m_stack, PH(port), "Receive: " << std::dec << dropped << " bytes dropped to find the next frame");
            return split.status == ZkFrameSplitter::kFrame ? static_cast<int32_t>(split.length) : QUIRN_NO_DATA;
        case ZkFrameSplitter::kTooLong:
            TCP_ERROR(m_stack, PH(port), "Buffer overflow: protocol too long (" << std::dec << split.length << " bytes)");
            fail(QUIRN_TCP_ERR_OVERFLOW);  // kept as the last error; the search goes on
            ++dropped;
            break;
        case ZkFrameSplitter::kStale:
        case ZkFrameSplitter::kBadHeader:
        case ZkFrameSplitter::kBadCrc: dropped += before - m_splitter.buffered(); break;
        }
    }
}

int32_t QuirnPluginTcp::takeArrived(int32_t port, unsigned char* buffer, uint32_t size) {
    // The receiving thread may come back late (it was handing on the frame
    // before): the rest of a frame can then be waiting in the socket, and
    // the frame must not be judged stale before it has been read.
    while (true) {
        const int32_t taken = takeFrame(port, buffer, size, false);
        if (taken != QUIRN_NO_DATA || m_splitter.buffered() == 0) return taken;
        short revents = 0;
        if (waitFor(m_fd.get(), POLLIN, 0, &revents) <= 0 || (revents & (POLLIN | POLLHUP | POLLERR)) == 0)
            return takeFrame(port, buffer, size, true);
        const int32_t read = readChunk(port);
        if (read < 0) return read;
        if (read == 0) return takeFrame(port, buffer, size, true);
    }
}

int32_t QuirnPluginTcp::readChunk(int32_t port) {
    unsigned char* room = m_splitter.space(kReadChunk);
    ssize_t got;
    do got = ::recv(m_fd.get(), room, kReadChunk, 0);
    while (got < 0 && errno == EINTR);
    if (got > 0) {
        m_splitter.commit(static_cast<uint32_t>(got));
        TCP_TRACE(m_stack, PH(port), "Read " << std::dec << got << " bytes");
        return 1;
    }
    if (got == 0) {
        TCP_TRACE(m_stack, PH(port), "Zero bytes available: Disconnect by peer");
        return fail(QUIRN_ERR_DISCONNECTED_BY_PEER);
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    if (errno == ECONNRESET) {
        TCP_ERROR(m_stack, PH(port), "Receive failed: Disconnect by peer");
        return fail(QUIRN_ERR_DISCONNECTED_BY_PEER);
    }
    const std::string nat = ZkNatTcp::getErrorText();
    TCP_ERROR(m_stack, PH(port), "Receive failed: " << nat);
    return fail(QUIRN_TCP_ERR_RECEIVE);
}

int32_t QuirnPluginTcp::pliReceive(int32_t port, unsigned char* buffer, uint32_t size) {
    return receiveFor(port, buffer, size, m_receiveWindowMs);
}

int32_t QuirnPluginTcp::pliReceiveWithin(int32_t port, unsigned char* buffer, uint32_t size, int timeoutMs) {
    return receiveFor(port, buffer, size, std::max(0, std::min(timeoutMs, m_receiveWindowMs)));
}

int32_t QuirnPluginTcp::receiveFor(int32_t port, unsigned char* buffer, uint32_t size, int windowMs) {
    const int fd = m_fd.get();
    if (fd < 0) return fail(QUIRN_ERR_DISCONNECTED_BY_PEER);
    TCP_TRACE(m_stack, PH(port), "Start receive");
    const SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::milliseconds(windowMs);
    const int wake = m_stack->wakeDescriptor();
    pollfd waits[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    nfds_t count = wake >= 0 ? 2 : 1;
    while (true) {
        const int32_t taken = takeArrived(port, buffer, size);
        if (taken != QUIRN_NO_DATA) return taken;
        int wait = remainingMs(deadline);
        if (wait <= 0) return QUIRN_NO_DATA;  // what has come of the frame stays for the next call
        // Bytes that may be given up are looked at again when they are.
        if (m_splitter.buffered() > 0 && m_splitter.staleAt() != SteadyClock::time_point::max())
            wait = std::min(wait, remainingMs(m_splitter.staleAt()) + 1);
        const int r = ::poll(waits, count, wait);
        if (r < 0) {
            if (errno == EINTR) continue;
            const std::string nat = ZkNatTcp::getErrorText();
            TCP_ERROR(m_stack, PH(port), "Select failed: " << nat);
            return fail(QUIRN_TCP_ERR_RECEIVE);
        }
        if (r == 0) continue;  // the window or the bytes' time is up: looked at above
        if (count == 2 && (waits[1].revents & POLLIN) != 0) return QUIRN_NO_DATA;  // the stack ends its waits
        if (count == 2 && waits[1].revents != 0) count = 1;  // a broken wake-up is no reason to spin
        if (waits[0].revents == 0) continue;
        if ((waits[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            TCP_ERROR(m_stack, PH(port), "FD_ISSET failed: Should never happen");
            return fail(QUIRN_TCP_ERR_RECEIVE);
        }
        const int32_t read = readChunk(port);
        if (read < 0) return read;
    }
}

int32_t QuirnPluginTcp::pliReceivePending(int32_t port, unsigned char* buffer, uint32_t size) {
    const int fd = m_fd.get();
    if (fd < 0) return fail(QUIRN_ERR_DISCONNECTED_BY_PEER);
    if (m_splitter.buffered() == 0) {
        short revents = 0;
        if (waitFor(fd, POLLIN, 0, &revents) <= 0 || (revents & (POLLIN | POLLHUP | POLLERR)) == 0)
            return QUIRN_NO_DATA;
        const int32_t read = readChunk(port);
        if (read <= 0) return read < 0 ? read : QUIRN_NO_DATA;
    }
    return takeArrived(port, buffer, size);
}

int32_t QuirnPluginTcp::pliReceiveLeftover(int32_t port, unsigned char* buffer, uint32_t size) {
    return pliReceivePending(port, buffer, size);
}

void QuirnPluginTcp::pliHeldIsStale(int32_t) { m_heldIsStale = true; }

QuirnLostAnswers QuirnPluginTcp::pliLostAnswers(int32_t) const {
    return {m_splitter.answersSpoiled(), m_splitter.answersCut()};
}

int QuirnPluginTcp::pliIdleDescriptor(int32_t) { return m_splitter.buffered() == 0 ? m_fd.get() : -1; }

// ---------------------------------------------------------------- QuirnListenerTcp

QuirnListenerTcp::QuirnListenerTcp(QuirnStack* stack) : QuirnListener(stack) { m_type = QUIRN_PLUGIN_TCP; }

QuirnListenerTcp::~QuirnListenerTcp() {
    stop();
    closeListenSocket();
}

void QuirnListenerTcp::setDefaultParam() {
    m_backlog = 5;
    m_keepAlive = true;
    m_keepIdle = 1;
    m_keepCount = 5;
    m_keepInterval = 1;
}

int32_t QuirnListenerTcp::start(const char* parameter) {
    if (parameter == nullptr) return QUIRN_ERR_LISTENER_PARAMETER;
    if (m_thread) return QUIRN_ERR_LISTENER_RUNNING;
    m_stack->m_listenerType = QUIRN_PLUGIN_TCP;
    ZkParameter::Map map;
    ZkParameter::sectionToMap(parameter, map, ':', true);
    setDefaultParam();
    std::string address, value;
    if (!ZkParameter::valueOfTag(map, "ipaddress", address) || address.empty()) address = "0.0.0.0";
    int32_t port = -1;
    if (ZkParameter::valueOfTag(map, "port", value) && !readPort(value, port)) return QUIRN_TCP_ERR_PORT;
    // Keep-alive values the system does not take are refused here: set on
    // each accepted connection, the first refused option would leave it
    // with the system's defaults from there on.
    int32_t backlog = m_backlog;
    int32_t keepAlive = 1;
    const auto bad = [&map, &value](const char* tag, int32_t& field, int32_t min, int32_t max) {
        return ZkParameter::valueOfTag(map, tag, value) &&
               ZkNumber::read<int32_t>(value, field, min, max) != ZkNumber::Status::Ok;
    };
    if (bad("backlog", backlog, INT32_MIN, INT32_MAX) || bad("keepalive", keepAlive, INT32_MIN, INT32_MAX) ||
        bad("keepidle", m_keepIdle, 1, kMaxKeepIdle) || bad("keepcount", m_keepCount, 1, kMaxKeepCount) ||
        bad("keepinterval", m_keepInterval, 1, kMaxKeepInterval)) {
        setDefaultParam();
        return QUIRN_ERR_LISTENER_PARAMETER;
    }
    m_backlog = std::max<int32_t>(1, backlog);
    m_keepAlive = keepAlive > 0;

    closeListenSocket();
    const int created = m_listenSocket.createByAddress(address, port);
    if (created == -1) {
        const std::string nat = ZkNatTcp::getErrorText();
        TCP_ERROR(m_stack, "", "New socket failed: " << nat);
        m_listenSocket.clear();
        return QUIRN_TCP_ERR_SOCKET;
    }
    if (created == -2) {
        m_listenSocket.clear();
        return QUIRN_TCP_ERR_ADDRESS;  // also a unix-domain path that is too long
    }
    if (created == -3) {
        m_listenSocket.clear();
        return QUIRN_TCP_ERR_PORT;
    }
    m_listenFd = takeDescriptor(m_listenSocket);
    const int fd = m_listenFd.get();
    if (m_listenSocket.m_address.ss_family == AF_UNIX) {
        // A stale socket file from an earlier run is removed; any other kind
        // of file at the path is left alone (bind then fails).
        struct stat st;
        if (::lstat(address.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(address.c_str());
    }
    const int one = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) != 0) {
        const std::string nat = ZkNatTcp::getErrorText();
        TCP_ERROR(m_stack, "", "Set SO_REUSEADDR failed: " << nat);
        closeListenSocket();
        return QUIRN_TCP_ERR_OPTION;
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&m_listenSocket.m_address), m_listenSocket.sockAddrLen()) != 0) {
        const std::string nat = ZkNatTcp::getErrorText();
        TCP_ERROR(m_stack, "", "Bind failed: " << nat);
        closeListenSocket();
        return QUIRN_TCP_ERR_BIND;
    }
    if (::listen(fd, m_backlog) != 0) {
        const std::string nat = ZkNatTcp::getErrorText();
        TCP_ERROR(m_stack, "", "Listen failed: " << nat);
        closeListenSocket();
        return QUIRN_TCP_ERR_LISTEN;
    }
    TCP_TRACE(m_stack, "", "Listen socket=" << fd << " Backlog=" << m_backlog);
    m_stop = false;
    m_stopWake.clear();
    try {
        m_thread.reset(new std::thread(&QuirnListenerTcp::run, this));
    } catch (...) {
        closeListenSocket();
        return QUIRN_TCP_ERR_SOCKET;
    }
    return 0;
}

void QuirnListenerTcp::stop() {
    if (!m_thread) return;
    m_stop = true;
    m_stopWake.set();
    m_thread->join();
    m_thread.reset();
}

int32_t QuirnListenerTcp::setKeepAliveOptions(int descriptor) {
    const struct {
        int level;
        int name;
        int value;
        const char* text;
    } options[] = {
        {SOL_SOCKET, SO_KEEPALIVE, 1, "Set SO_KEEPALIVE failed: "},
        {IPPROTO_TCP, TCP_KEEPIDLE, m_keepIdle, "Set TCP_KEEPIDLE failed: "},
        {IPPROTO_TCP, TCP_KEEPCNT, m_keepCount, "Set TCP_KEEPCNT failed: "},
        {IPPROTO_TCP, TCP_KEEPINTVL, m_keepInterval, "Set TCP_KEEPINTVL failed: "},
    };
    for (const auto& o : options) {
        if (::setsockopt(descriptor, o.level, o.name, &o.value, sizeof(o.value)) != 0) {
            const std::string nat = ZkNatTcp::getErrorText();
            TCP_ERROR(m_stack, "", o.text << nat);
            return QUIRN_TCP_ERR_OPTION;
        }
    }
    TCP_TRACE(m_stack, "", "Set keep alive done: socket=" << descriptor << " idle=" << m_keepIdle << " cnt=" << m_keepCount
                                                          << " intvl=" << m_keepInterval);
    return 0;
}

int QuirnListenerTcp::closeListenSocket() {
    if (!m_listenFd.valid()) return 0;
    TCP_TRACE(m_stack, "", "Close listen socket=" << m_listenFd.get());
    const int r = m_listenFd.reset();
    m_listenSocket.clear();
    return r;
}

void QuirnListenerTcp::run(QuirnListenerTcp* self) {
    TCP_TRACE(self->m_stack, "", "TCP listener thread started");
    // Nobody connecting costs nothing: the wait ends with a connection or
    // with stop(). Only without a stop descriptor does it look at the stop
    // flag every 300 ms.
    pollfd waits[2] = {{self->m_listenFd.get(), POLLIN, 0}, {self->m_stopWake.descriptor(), POLLIN, 0}};
    nfds_t count = waits[1].fd >= 0 ? 2 : 1;
    while (!self->m_stop.load()) {
        waits[0].revents = 0;
        waits[1].revents = 0;
        const int r = ::poll(waits, count, count == 2 ? -1 : 300);
        const short revents = waits[0].revents;
        if (r > 0 && count == 2 && waits[1].revents != 0) {
            // stop() was called, or the stop descriptor broke: then back to
            // the 300 ms wait rather than a busy loop.
            if ((waits[1].revents & POLLIN) == 0) count = 1;
            if (revents == 0) continue;
        }
        if (r < 0) {
            const std::string nat = ZkNatTcp::getErrorText();
            TCP_ERROR(self->m_stack, "", "Select failed: " << nat);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        if (r == 0) continue;
        if ((revents & POLLIN) == 0) {
            TCP_ERROR(self->m_stack, "", "FD_ISSET failed: Should never happen");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        if (self->m_stop.load()) break;
        self->acceptOne();
    }
    self->closeListenSocket();
    TCP_TRACE(self->m_stack, "", "TCP listener thread stopped");
}

// An address the text cannot carry (a unix-domain path with a double quote)
// is left out, so that the text never reads back as another peer.
std::string QuirnListenerTcp::peerText(const ZkSocket& peer) {
    std::string address = peer.address();
    if (!ZkParameter::Writer::carries(address)) address.clear();
    return ZkParameter::Writer().keyword("TCP").value("PeerAddress", address).number("PeerPort", peer.port()).text();
}

void QuirnListenerTcp::acceptOne() {
    QuirnStack* stack = m_stack;
    sockaddr_storage peerAddress{};
    socklen_t length = sizeof(peerAddress);
    ZkDescriptor accepted(
        ::accept4(m_listenFd.get(), reinterpret_cast<sockaddr*>(&peerAddress), &length, SOCK_CLOEXEC));
    if (!accepted.valid()) {
        const std::string nat = ZkNatTcp::getErrorText();
        TCP_ERROR(stack, "", "Accept failed: " << nat);
        // Pause, so that a lasting failure (no descriptors left) is no busy loop.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return;
    }
    ZkSocket peerSocket;
    peerSocket.m_address = peerAddress;
    const std::string peer = peerText(peerSocket);
    TCP_TRACE(stack, "", "Accept socket=" << accepted.get() << " connection request from " << peer);
    if (!stack->m_connectionLock.takeFor(100)) {
        TCP_ERROR(stack, "", "Connection request refused PH=0x" << std::hex << stack->m_portHandle.load());
        shutdownAndClose(stack, accepted, "shutdown and close accept socket=");
        return;
    }
    TCP_TRACE(stack, "", "Connection request accepted");
    if (m_keepAlive) setKeepAliveOptions(accepted.get());
    std::unique_ptr<QuirnPluginTcp> plugin(new QuirnPluginTcp(stack, std::move(accepted), peerAddress));
    const int32_t handle = plugin->pliAccept();
    // A refused hand-over has deleted the plug-in, and with it the connection.
    if (handle >= 0 && stack->handOver(std::move(plugin), handle, peer) >= 0) return;
    TCP_ERROR(stack, "", "Connection request canceled");
    plugin.reset();
    stack->m_connectionLock.release();
}
