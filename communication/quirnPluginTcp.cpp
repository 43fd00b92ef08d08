#include "quirnPluginTcp.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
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

// Decimal number as the connector texts give it: leading blanks, optional
// sign, digits up to the first other character; no digits gives 0.
int32_t decimalValue(const std::string& text) {
    const long v = std::strtol(text.c_str(), nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

bool setNonBlocking(int fd, bool on) {
    int flag = on ? 1 : 0;
    return ::ioctl(fd, FIONBIO, &flag) == 0;
}

// Waits for readiness of one descriptor; poll works for any descriptor number.
// Returns poll's result: 1 ready, 0 timeout, -1 failure.
int waitFor(int fd, short events, int timeoutMs, short* revents) {
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
    if (revents != nullptr) *revents = p.revents;
    return r;
}

int remainingMs(SteadyClock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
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

// ---------------------------------------------------------------- QuirnPluginTcp

QuirnPluginTcp::QuirnPluginTcp(QuirnStack* stack) : QuirnPlugin(stack) { m_type = QUIRN_PLUGIN_TCP; }

QuirnPluginTcp::~QuirnPluginTcp() {
    if (m_socket.m_descriptor >= 0) closeSocket();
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

const char* QuirnPluginTcp::pliErrorText(int32_t code) {
    const char* text = "---";
    for (const TcpErrorRow& row : kTcpErrorTexts)
        if (row.code == code) text = row.text;
    m_errorText = "QUIRN.TCP error " + std::to_string(code) + ": " + text;
    return m_errorText.c_str();
}

const char* QuirnPluginTcp::pliLibraryVersion() { return ""; }

int32_t QuirnPluginTcp::pliPutParam(int32_t, const char*, const char*) { return QUIRN_ERR_NOT_IMPLEMENTED; }

int32_t QuirnPluginTcp::pliGetParam(int32_t, const char*, char*, uint32_t) { return QUIRN_ERR_NOT_IMPLEMENTED; }

void QuirnPluginTcp::dropPartialFrame() {
    m_frame.m_length = 0;
    m_frame.m_protocol[0] = 0;
    m_needed = 3;
    m_lengthKnown = false;
}

void QuirnPluginTcp::dropFirstByte() {
    if (m_frame.m_length > 0) {
        std::memmove(m_frame.m_protocol, m_frame.m_protocol + 1, m_frame.m_length - 1);
        --m_frame.m_length;
    }
    m_needed = 3;
    m_lengthKnown = false;
}

int32_t QuirnPluginTcp::pliConnect(const char* connector) {
    const char* text = connector != nullptr ? connector : "";
    TCP_TRACE(m_stack, "", "connector=" << text);
    m_lastError = 0;
    dropPartialFrame();
    std::string address;
    int32_t port = kDefaultPort;
    int32_t timeout = -1;
    const char* p = text;
    std::string tag, value;
    while (p != nullptr) {
        p = ZkParameter::parseSection(p, tag, value, ':', true);
        if (tag == "ipaddress")
            address = value;
        else if (tag == "port")
            port = decimalValue(value);
        else if (tag == "connecttimeout")
            timeout = decimalValue(value);
    }
    if (address.empty()) {
        fail(QUIRN_ERR_CONNECTION_PARAMETER);
        TCP_ERROR(m_stack, "", m_stack->errorText(QUIRN_ERR_CONNECTION_PARAMETER));
        return QUIRN_ERR_CONNECTION_PARAMETER;
    }
    m_socket.m_socketType = SOCK_STREAM;
    int created = m_socket.createByAddress(address, port);
    if (created == -2) {
        TCP_TRACE(m_stack, "", "No IPv4 or IPv6 ==> resolve hostname");
        created = m_socket.createByHostname(address, port);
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
        TCP_ERROR(m_stack, "", m_stack->errorText(QUIRN_TCP_ERR_PORT));
        return QUIRN_TCP_ERR_PORT;
    }
    bool connected;
    if (timeout > 0) {
        TCP_TRACE(m_stack, "", "TCP socket=" << m_socket.m_descriptor << " non-blocking connect to " << m_socket.address()
                                             << ":" << m_socket.port() << " (tout=" << timeout << "ms) ...");
        connected = nonblockingConnect(timeout);
    } else {
        TCP_TRACE(m_stack, "", "TCP socket=" << m_socket.m_descriptor << " blocking connect to " << m_socket.address() << ":"
                                             << m_socket.port() << " ...");
        connected = blockingConnect();
    }
    if (!connected) {
        fail(QUIRN_TCP_ERR_CONNECT);
        closeSocket();
        return QUIRN_TCP_ERR_CONNECT;
    }
    linger lingerOption{1, 0};
    if (::setsockopt(m_socket.m_descriptor, SOL_SOCKET, SO_LINGER, &lingerOption, sizeof(lingerOption)) != 0) {
        const std::string nat = ZkNatTcp::getErrorText();
        fail(QUIRN_TCP_ERR_OPTION);
        TCP_ERROR(m_stack, "", "Set SO_LINGER failed: " << nat);
        return QUIRN_TCP_ERR_OPTION;
    }
    const int32_t handle = nextPortHandle();
    TCP_TRACE(m_stack, PH(handle), "TCP socket=" << m_socket.m_descriptor << " connected to " << m_socket.address() << ":"
                                                  << m_socket.port());
    return handle;
}

bool QuirnPluginTcp::blockingConnect() {
    const int fd = m_socket.m_descriptor;
    int r;
    do {
        r = ::connect(fd, reinterpret_cast<const sockaddr*>(&m_socket.m_address), m_socket.sockAddrLen());
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        const std::string nat = ZkNatTcp::getErrorText();
        TCP_ERROR(m_stack, "", "Blocking connect failed: " << nat);
        return false;
    }
    if (!setNonBlocking(fd, true)) {
        const std::string nat = ZkNatTcp::getErrorText();
        TCP_ERROR(m_stack, "", "Set socket nonblocking failed: " << nat);
        return false;
    }
    return true;
}

bool QuirnPluginTcp::nonblockingConnect(int timeoutMs) {
    const int fd = m_socket.m_descriptor;
    if (!setNonBlocking(fd, true)) {
        const std::string nat = ZkNatTcp::getErrorText();
        TCP_ERROR(m_stack, "", "Set socket nonblocking failed: " << nat);
        return false;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&m_socket.m_address), m_socket.sockAddrLen()) == 0) return true;
    if (errno != EINPROGRESS) {
        const std::string nat = ZkNatTcp::getErrorText();
        TCP_ERROR(m_stack, "", "Non blocking connect failed: " << nat);
        return false;
    }
    short revents = 0;
    const int r = waitFor(fd, POLLIN | POLLOUT, timeoutMs, &revents);
    if (r < 0) {
        const std::string nat = ZkNatTcp::getErrorText();
        TCP_ERROR(m_stack, "", "Select failed: " << nat);
        return false;
    }
    if (r == 0) {
        TCP_ERROR(m_stack, "", "Connect timed out");
        return false;
    }
    if ((revents & (POLLIN | POLLOUT | POLLERR | POLLHUP)) == 0) {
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
    auto* listener = dynamic_cast<QuirnListenerTcp*>(m_stack->m_listener.get());
    if (listener == nullptr) {
        TCP_ERROR(m_stack, "", "Dynamic_cast error on accept");
        return fail(QUIRN_TCP_ERR_ACCEPT);
    }
    dropPartialFrame();
    m_socket = std::move(listener->m_acceptSocket);
    if (!setNonBlocking(m_socket.m_descriptor, true)) {
        const std::string nat = ZkNatTcp::getErrorText();
        TCP_ERROR(m_stack, "", "Set socket nonblocking failed: " << nat);
        return fail(QUIRN_TCP_ERR_ACCEPT);
    }
    const int32_t handle = nextPortHandle();
    TCP_TRACE(m_stack, PH(handle), "TCP socket=" << m_socket.m_descriptor << " accepted from " << m_socket.address() << ":"
                                                  << m_socket.port());
    return handle;
}

int QuirnPluginTcp::closeSocket() {
    const int fd = m_socket.m_descriptor;
    TCP_TRACE(m_stack, "", "Shutdown and close socket=" << fd);
    if (!setNonBlocking(fd, false)) {
        const std::string nat = ZkNatTcp::getErrorText();
        TCP_ERROR(m_stack, "", "Set socket blocking failed: " << nat);
    }
    if (::shutdown(fd, SHUT_RDWR) != 0) {
        const std::string nat = ZkNatTcp::getErrorText();
        TCP_ERROR(m_stack, "", "Shutdown failed: " << nat);
    }
    const int r = ::close(fd);
    m_socket.clear();
    return r;
}

int32_t QuirnPluginTcp::pliDisconnect(int32_t port) {
    if (m_socket.m_descriptor < 0) {
        fail(QUIRN_ERR_DISCONNECT_FAILED);
        TCP_ERROR(m_stack, PH(port), m_stack->errorText(QUIRN_ERR_DISCONNECT_FAILED));
        return QUIRN_ERR_DISCONNECT_FAILED;
    }
    closeSocket();
    dropPartialFrame();
    TCP_TRACE(m_stack, PH(port), "TCP disconnected");
    return 0;
}

int32_t QuirnPluginTcp::pliTransmit(int32_t port, const unsigned char* bytes, uint32_t length) {
    const int fd = m_socket.m_descriptor;
    if (fd < 0) return fail(QUIRN_ERR_DISCONNECTED_BY_PEER);
    TCP_TRACE(m_stack, PH(port), "Start transmit");
    const int flags = ::fcntl(fd, F_GETFL);
    TCP_TRACE(m_stack, PH(port), "Flags=0x" << std::hex << flags << std::dec << " NonB=" << ((flags & O_NONBLOCK) ? 1 : 0));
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
                return fail(QUIRN_TCP_ERR_TRANSMIT);
            }
            if (r == 0) {
                TCP_ERROR(m_stack, PH(port), "Transmit failed: timed out after " << done << " of " << length << " bytes");
                return fail(QUIRN_TCP_ERR_TRANSMIT);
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

int32_t QuirnPluginTcp::pliReceive(int32_t port, unsigned char* buffer, uint32_t size) {
    const int fd = m_socket.m_descriptor;
    if (fd < 0) return fail(QUIRN_ERR_DISCONNECTED_BY_PEER);
    TCP_TRACE(m_stack, PH(port), "Start receive");
    SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::milliseconds(m_receiveWindowMs);
    while (true) {
        if (m_frame.m_length < m_needed) {
            const int wait = remainingMs(deadline);
            if (wait <= 0) return QUIRN_NO_DATA;  // the partial frame stays for the next call
            short revents = 0;
            const int r = waitFor(fd, POLLIN, wait, &revents);
            if (r < 0) {
                if (errno == EINTR) continue;
                const std::string nat = ZkNatTcp::getErrorText();
                TCP_ERROR(m_stack, PH(port), "Select failed: " << nat);
                return fail(QUIRN_TCP_ERR_RECEIVE);
            }
            if (r == 0) return QUIRN_NO_DATA;
            if ((revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                TCP_ERROR(m_stack, PH(port), "FD_ISSET failed: Should never happen");
                return fail(QUIRN_TCP_ERR_RECEIVE);
            }
            int available = 0;
            if (::ioctl(fd, FIONREAD, &available) != 0) available = 0;
            if (available <= 0) {
                TCP_TRACE(m_stack, PH(port), "Zero bytes available: Disconnect by peer");
                return fail(QUIRN_ERR_DISCONNECTED_BY_PEER);
            }
            TCP_TRACE(m_stack, PH(port), available << " bytes available");
            const uint32_t ask = std::min<uint32_t>(static_cast<uint32_t>(available), m_needed - m_frame.m_length);
            const ssize_t got = ::recv(fd, m_frame.m_protocol + m_frame.m_length, ask, 0);
            if (got < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
                if (errno == ECONNRESET) {
                    TCP_ERROR(m_stack, PH(port), "Receive failed: Disconnect by peer");
                    return fail(QUIRN_ERR_DISCONNECTED_BY_PEER);
                }
                const std::string nat = ZkNatTcp::getErrorText();
                TCP_ERROR(m_stack, PH(port), "Receive failed: " << nat);
                return fail(QUIRN_TCP_ERR_RECEIVE);
            }
            if (got == 0) {
                TCP_ERROR(m_stack, PH(port), "Receive failed: Disconnect by peer");
                return fail(QUIRN_ERR_DISCONNECTED_BY_PEER);
            }
            TCP_TRACE(m_stack, PH(port), "Read " << ask << " bytes");
            m_frame.m_length += static_cast<uint32_t>(got);
        }
        if (!m_lengthKnown && m_frame.m_length >= 3) {
            const unsigned char first = m_frame.m_protocol[0];
            const uint32_t length = m_frame.lengthOfProtocol();
            TCP_TRACE(m_stack, PH(port), "Expected protocol length: " << length << " bytes");
            if (first == 0 || first == 1 || first == 4 || length < 5) {
                // No frame starts like this: skip a byte and look again.
                TCP_ERROR(m_stack, PH(port), "Receive failed: invalid protocol header");
                dropFirstByte();
                return fail(QUIRN_TCP_ERR_RECEIVE);
            }
            if (length > size || length > ZkProt::kMaxFrameSize) {
                TCP_ERROR(m_stack, PH(port), "Buffer overflow: protocol too long");
                dropFirstByte();
                return fail(QUIRN_TCP_ERR_OVERFLOW);
            }
            m_needed = length;
            m_lengthKnown = true;
            deadline = SteadyClock::now() + std::chrono::milliseconds(m_receiveWindowMs);
        }
        if (m_lengthKnown && m_frame.m_length == m_needed) {
            const uint32_t length = m_frame.m_length;
            std::memcpy(buffer, m_frame.m_protocol, length);
            dropPartialFrame();
            return static_cast<int32_t>(length);
        }
    }
}

// ---------------------------------------------------------------- QuirnListenerTcp

QuirnListenerTcp::QuirnListenerTcp(QuirnStack* stack) : QuirnListener(stack) { m_type = QUIRN_PLUGIN_TCP; }

QuirnListenerTcp::~QuirnListenerTcp() {
    stop();
    closeAcceptSocket();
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
    ZkParameter::Map map;
    ZkParameter::sectionToMap(parameter, map, ':', true);
    setDefaultParam();
    std::string address, value;
    if (!ZkParameter::valueOfTag(map, "ipaddress", address) || address.empty()) address = "0.0.0.0";
    int32_t port = -1;
    if (ZkParameter::valueOfTag(map, "port", value)) port = decimalValue(value);
    if (ZkParameter::valueOfTag(map, "backlog", value)) m_backlog = std::max<int32_t>(1, decimalValue(value));
    if (ZkParameter::valueOfTag(map, "keepalive", value)) m_keepAlive = decimalValue(value) > 0;
    if (ZkParameter::valueOfTag(map, "keepidle", value)) m_keepIdle = decimalValue(value);
    if (ZkParameter::valueOfTag(map, "keepcount", value)) m_keepCount = decimalValue(value);
    if (ZkParameter::valueOfTag(map, "keepinterval", value)) m_keepInterval = decimalValue(value);

    m_listenSocket.m_socketType = SOCK_STREAM;
    const int created = m_listenSocket.createByAddress(address, port);
    if (created == -1) {
        const std::string nat = ZkNatTcp::getErrorText();
        TCP_ERROR(m_stack, "", "New socket failed: " << nat);
        m_listenSocket.clear();
        return QUIRN_TCP_ERR_SOCKET;
    }
    if (created == -2) {
        m_listenSocket.clear();
        return QUIRN_TCP_ERR_ADDRESS;
    }
    if (created == -3) {
        m_listenSocket.clear();
        return QUIRN_TCP_ERR_PORT;
    }
    const int fd = m_listenSocket.m_descriptor;
    if (m_listenSocket.isUnixDomain()) {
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

int QuirnListenerTcp::closeAcceptSocket() {
    const int fd = m_acceptSocket.m_descriptor;
    if (fd < 0) return 0;
    TCP_TRACE(m_stack, "", "shutdown and close accept socket=" << fd);
    if (!setNonBlocking(fd, false)) {
        const std::string nat = ZkNatTcp::getErrorText();
        TCP_ERROR(m_stack, "", "Set socket blocking failed: " << nat);
    }
    if (::shutdown(fd, SHUT_RDWR) != 0) {
        const std::string nat = ZkNatTcp::getErrorText();
        TCP_ERROR(m_stack, "", "Shutdown failed: " << nat);
    }
    const int r = ::close(fd);
    m_acceptSocket.clear();
    return r;
}

int QuirnListenerTcp::closeListenSocket() {
    const int fd = m_listenSocket.m_descriptor;
    if (fd < 0) return 0;
    TCP_TRACE(m_stack, "", "Close listen socket=" << fd);
    const int r = ::close(fd);
    m_listenSocket.clear();
    return r;
}

void QuirnListenerTcp::run(QuirnListenerTcp* self) {
    self->m_acceptSocket.clear();
    TCP_TRACE(self->m_stack, "", "TCP listener thread started");
    while (!self->m_stop.load()) {
        short revents = 0;
        const int r = waitFor(self->m_listenSocket.m_descriptor, POLLIN, 300, &revents);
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

void QuirnListenerTcp::acceptOne() {
    QuirnStack* stack = m_stack;
    m_acceptSocket.clear();
    socklen_t length = sizeof(m_acceptSocket.m_address);
    const int fd = ::accept(m_listenSocket.m_descriptor, reinterpret_cast<sockaddr*>(&m_acceptSocket.m_address), &length);
    if (fd < 0) {
        const std::string nat = ZkNatTcp::getErrorText();
        TCP_ERROR(stack, "", "Accept failed: " << nat);
        // Pause, so that a lasting failure (no descriptors left) is no busy loop.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return;
    }
    m_acceptSocket.m_descriptor = fd;
    m_acceptSocket.m_socketType = SOCK_STREAM;
    const std::string peer =
        "TCP:PeerAddress=" + m_acceptSocket.address() + ":PeerPort=" + std::to_string(m_acceptSocket.port());
    TCP_TRACE(stack, "", "Accept socket=" << fd << " connection request from " << peer);
    if (!stack->m_connectionLock.takeFor(100)) {
        TCP_ERROR(stack, "", "Connection request refused PH=0x" << std::hex << stack->m_portHandle.load());
        closeAcceptSocket();
        return;
    }
    TCP_TRACE(stack, "", "Connection request accepted");
    if (m_keepAlive) setKeepAliveOptions(fd);
    stack->m_acceptedPeer = peer;
    stack->m_acceptedPluginType = QUIRN_PLUGIN_TCP;
    const int32_t r = stack->m_acceptFunction != nullptr ? stack->m_acceptFunction(stack) : QUIRN_ERR_LISTENER_RUNNING;
    if (r >= 0) return;
    TCP_ERROR(stack, "", "Connection request canceled");
    closeAcceptSocket();
    stack->m_acceptedPluginType = 0;
    stack->m_connectionLock.release();
}
