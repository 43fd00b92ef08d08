/*
 * Plays a network reader on a loopback UDP socket: it answers discovery requests with its settings
 * and takes new ones from setup datagrams. One thread polls the socket and a wake pipe and hands
 * each datagram to handle(), which works on the shared state under m_mutex, then wakes waiting
 * callers and sends the reply with the lock released. The setters change what later datagrams get.
 * push() and answerFrom() send an answer unasked to the last requester, so they fail until a
 * discovery request has come in. Destruction wakes and joins the thread before closing its
 * descriptors.
 */
#include "simNetReader.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace sim {

namespace {

const std::string kRequest = "ZKUDP/1 DISCOVER\n";
const std::string kAnswerHead = "ZKUDP/1 READER\n";
const std::string kSetupHead = "ZKUDP/1 SETUP\n";
const std::string kConfirmHead = "ZKUDP/1 SETUP-OK\n";

// Appends "key=value" and a newline, the form applySetup() splits. The value is not escaped, so it
// must not contain a newline.
void line(std::string& out, const char* key, const std::string& value) {
    out += key;
    out += '=';
    out += value;
    out += '\n';
}

}  // namespace

SimNetReader::SimNetReader(const NetSettings& settings) : m_settings(settings) {
    m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0) throw std::system_error(errno, std::generic_category(), "socket");
    // The port stays 0, so the system picks a free one and getsockname reads it back; several
    // readers can thus run side by side.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(local);
    if (::bind(m_socket, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
        ::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        // Saved first because close() may overwrite errno. The destructor does not run when a
        // constructor throws, so the socket is closed by hand.
        const int error = errno;
        ::close(m_socket);
        throw std::system_error(error, std::generic_category(), "bind");
    }
    m_port = ntohs(local.sin_port);
    // Started last, since run() uses the socket and the pipe at once.
    m_thread = std::thread([this] { run(); });
}

SimNetReader::~SimNetReader() {
    // The value is never read; run() returns as soon as the pipe is readable. The join must come
    // before the closes, or the thread could poll descriptors already closed.
    const char byte = 1;
    (void)!::write(m_wake[1], &byte, 1);
    if (m_thread.joinable()) m_thread.join();
    ::close(m_socket);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

// Returns a copy that includes whatever setup datagrams have changed so far.
NetSettings SimNetReader::settings() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_settings;
}

void SimNetReader::setSettings(const NetSettings& settings) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings = settings;
}

// Silences discovery answers only: requests are still counted and remembered, and setups are still
// applied and confirmed.
void SimNetReader::setSilent(bool silent) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_silent = silent;
}

// Replaces the discovery answer byte for byte; nullopt restores the one built from the settings.
// An empty string sends nothing, as handle() skips empty answers.
void SimNetReader::setRawAnswer(std::optional<std::string> bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rawAnswer = std::move(bytes);
}

// Setups are still counted and applied, only the confirmation is held back.
void SimNetReader::setSetupsUnconfirmed(bool unconfirmed) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_setupsUnconfirmed = unconfirmed;
}

bool SimNetReader::answerFrom(const std::string& ip, std::optional<std::string> answer) {
    sockaddr_in to{};
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_haveRequester) return false;
        std::memcpy(&to, m_requester, sizeof(to));
        // Built under the lock because it reads m_settings; the socket calls below need only the
        // local copies.
        if (!answer) answer = answerFor(m_settings);
    }
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) return false;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    bool sent = ::inet_pton(AF_INET, ip.c_str(), &local.sin_addr) == 1 &&
                ::bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0 &&
                ::sendto(sock, answer->data(), answer->size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) ==
                    static_cast<ssize_t>(answer->size());
    ::close(sock);
    return sent;
}

// Uses the reader's own socket, so the requester sees the same source address and port as for a
// normal answer.
bool SimNetReader::push() {
    sockaddr_in to{};
    std::string answer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_haveRequester) return false;
        std::memcpy(&to, m_requester, sizeof(to));
        answer = answerFor(m_settings);
    }
    return ::sendto(m_socket, answer.data(), answer.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) ==
           static_cast<ssize_t>(answer.size());
}

int SimNetReader::setups() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_setups;
}

std::string SimNetReader::lastSetup() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastSetup;
}

// n is a total since construction, not a number of further requests, so the call returns at once
// if it was already reached.
bool SimNetReader::waitForRequests(int n, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_requests.load() >= n; });
}

bool SimNetReader::waitForSetups(int n, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_setups >= n; });
}

std::string SimNetReader::answerFor(const NetSettings& s) {
    char number[16];
    std::string out = kAnswerHead;
    // Hexadecimal without prefix, so 6699 becomes "1A2B"; applySetup() reads the id back in base
    // 16.
    std::snprintf(number, sizeof(number), "%X", s.deviceId);
    line(out, "device", number);
    line(out, "type", std::to_string(s.readerType));
    line(out, "net", s.wifi ? "wifi" : "ethernet");
    // Empty texts and an unset TCP port leave their line out altogether instead of sending an
    // empty value.
    if (!s.mac.empty()) line(out, "mac", s.mac);
    if (!s.ip.empty()) line(out, "ip", s.ip);
    if (!s.mask.empty()) line(out, "mask", s.mask);
    if (!s.gateway.empty()) line(out, "gateway", s.gateway);
    if (!s.hostname.empty()) line(out, "host", s.hostname);
    if (!s.domain.empty()) line(out, "domain", s.domain);
    if (s.tcpPort) line(out, "tcpport", std::to_string(*s.tcpPort));
    line(out, "dhcp", s.dhcp ? "1" : "0");
    line(out, "hostnameon", s.hostnameOn ? "1" : "0");
    return out;
}

bool SimNetReader::applySetup(const std::string& body) {
    // Caller holds m_mutex. Only keys the reader knows are applied; a setup
    // for another device id is ignored. True when it was for this reader.
    NetSettings next = m_settings;
    bool forMe = false;
    for (std::size_t at = 0; at < body.size();) {
        std::size_t end = body.find('\n', at);
        if (end == std::string::npos) end = body.size();
        const std::string entry = body.substr(at, end - at);
        at = end + 1;
        // Splits at the first "=", so a value may contain more of them. Lines without one are
        // skipped.
        const std::size_t eq = entry.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = entry.substr(0, eq);
        const std::string value = entry.substr(eq + 1);
        if (key == "device")
            forMe = std::strtoul(value.c_str(), nullptr, 16) == m_settings.deviceId;
        else if (key == "mac")
            next.mac = value;
        else if (key == "ip")
            next.ip = value;
        else if (key == "mask")
            next.mask = value;
        else if (key == "gateway")
            next.gateway = value;
        else if (key == "host")
            next.hostname = value;
        else if (key == "domain")
            next.domain = value;
        else if (key == "tcpport")
            next.tcpPort = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        else if (key == "dhcp")
            next.dhcp = value == "1";
        else if (key == "hostnameon")
            next.hostnameOn = value == "1";
    }
    // Changes are collected in a copy because the device line may come after the others. Without a
    // matching one nothing is kept; keys not named keep their old values.
    if (forMe) m_settings = next;
    return forMe;
}

void SimNetReader::handle(const std::string& datagram, const void* from, unsigned fromLength) {
    std::string answer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The whole datagram must match; a request with extra bytes is neither counted nor
        // answered.
        if (datagram == kRequest) {
            ++m_requests;
            // Only a full IPv4 address is remembered, since push() and answerFrom() copy exactly
            // that many bytes back.
            if (fromLength == sizeof(sockaddr_in)) {
                std::memcpy(m_requester, from, sizeof(sockaddr_in));
                m_haveRequester = true;
            }
            if (!m_silent) answer = m_rawAnswer ? *m_rawAnswer : answerFor(m_settings);
        } else if (datagram.compare(0, kSetupHead.size(), kSetupHead) == 0) {
            // Counted and stored before the device id is checked, so setups for other readers show
            // in setups() and lastSetup() too.
            ++m_setups;
            m_lastSetup = datagram;
            // applySetup() stands first so that it runs even when confirmations are switched off.
            if (applySetup(datagram.substr(kSetupHead.size())) && !m_setupsUnconfirmed) {
                char number[16];
                std::snprintf(number, sizeof(number), "%X", m_settings.deviceId);
                answer = kConfirmHead;
                line(answer, "device", number);
            }
        }
    }
    // Waiters are woken before the reply goes out, so a finished wait does not mean that the
    // answer has been sent.
    m_changed.notify_all();
    if (!answer.empty())
        (void)::sendto(m_socket, answer.data(), answer.size(), MSG_DONTWAIT, static_cast<const sockaddr*>(from),
                       fromLength);
}

void SimNetReader::run() {
    char buffer[4096];
    for (;;) {
        pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Checked before the socket, so datagrams still queued at shutdown are dropped.
        if (fds[1].revents != 0) return;
        if ((fds[0].revents & POLLIN) == 0) continue;
        sockaddr_in from{};
        socklen_t fromLength = sizeof(from);
        // MSG_DONTWAIT because a datagram reported by poll can still be discarded before it is
        // read; a blocking call would then hang and miss the wake pipe.
        const ssize_t n =
            ::recvfrom(m_socket, buffer, sizeof(buffer), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength);
        // Errors and empty datagrams are ignored. Anything beyond 4096 bytes has been cut off by
        // recvfrom.
        if (n > 0) handle(std::string(buffer, static_cast<std::size_t>(n)), &from, fromLength);
    }
}

}  // namespace sim
