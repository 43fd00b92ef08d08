// A loopback TCP peer for the round-trip benchmarks that answers every whole
// frame it reads with one frame built before the run, so that the time of a
// round trip is the host's own and the transport's, not the peer's: it reads
// a frame by its length field (no CRC check) and writes the same answer back.
// The raw baseline and the SDK talk to it alike.
#ifndef BENCH_PREBUILT_PEER_H
#define BENCH_PREBUILT_PEER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "testFrames.h"

namespace bench {

using Frame = std::vector<uint8_t>;

// An advanced frame (two-port) or, with a direction, an enhanced frame
// (one-port), to bus address 0xFF.
inline Frame buildFrame(const Frame& payload, bool enhanced, uint8_t direction) {
    return enhanced ? testframes::enhanced(payload, direction) : testframes::advanced(payload);
}

// Request payload of a size: command 0x52, then filler.
inline Frame requestPayload(size_t size) {
    Frame p(size, 0x11);
    p[0] = 0x52;
    return p;
}

// The answer payload of the same size: command, status 0, the rest.
inline Frame answerPayload(size_t size) {
    Frame p(size, 0x11);
    p[0] = 0x52;
    if (size > 1) p[1] = 0x00;
    return p;
}

inline bool sendAll(int fd, const uint8_t* data, size_t n) {
    while (n > 0) {
        const ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        n -= static_cast<size_t>(sent);
    }
    return true;
}

// Reads one whole frame of generation 2 or 3 (length in bytes 1 and 2) into in.
inline bool readFrame(int fd, std::vector<uint8_t>& in) {
    size_t got = 0, need = 3;
    while (got < need) {
        const ssize_t n = ::recv(fd, in.data() + got, need - got, 0);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
        if (need == 3 && got >= 3) {
            need = (size_t(in[1]) << 8) | in[2];
            if (need < 3 || need > in.size()) return false;
        }
    }
    return true;
}

inline void noDelay(int fd) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

class PrebuiltPeer {
public:
    explicit PrebuiltPeer(Frame answer) : m_answer(std::move(answer)) {
        m_server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        if (m_server < 0 || ::bind(m_server, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
            ::getsockname(m_server, reinterpret_cast<sockaddr*>(&a), &len) != 0 || ::listen(m_server, 4) != 0)
            return;
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~PrebuiltPeer() {
        ::shutdown(m_server, SHUT_RDWR);  // ends a waiting accept
        if (m_thread.joinable()) m_thread.join();
        ::close(m_server);
    }
    PrebuiltPeer(const PrebuiltPeer&) = delete;
    PrebuiltPeer& operator=(const PrebuiltPeer&) = delete;

    int port() const { return m_port; }
    std::string connector() const { return "TCP:IpAddress=127.0.0.1:Port=" + std::to_string(m_port); }

private:
    // One connection at a time, until the client closes it.
    void serve() {
        std::vector<uint8_t> in(65536);
        while (true) {
            const int fd = ::accept(m_server, nullptr, nullptr);
            if (fd < 0) return;
            noDelay(fd);
            while (readFrame(fd, in) && sendAll(fd, m_answer.data(), m_answer.size())) {
            }
            ::close(fd);
        }
    }

    Frame m_answer;
    int m_server = -1;
    int m_port = 0;
    std::thread m_thread;
};

// A raw client of the peer: the baseline's side of the round trip.
class RawClient {
public:
    explicit RawClient(int port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        noDelay(m_fd);
    }
    ~RawClient() {
        if (m_fd >= 0) ::close(m_fd);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool roundTrip(const Frame& request) {
        return m_fd >= 0 && sendAll(m_fd, request.data(), request.size()) && readFrame(m_fd, m_in);
    }

private:
    int m_fd = -1;
    std::vector<uint8_t> m_in = std::vector<uint8_t>(65536);
};

}  // namespace bench

#endif
