// A test transport "pair" for the reader object: a connect makes a socket
// pair, keeps one end as the host's plug-in and hands the other end to the
// simulated reader as a connection the host opened to it. Its listener
// hands over a connection that the simulated reader "opened" to the host
// (readerConnects), the way a real listener hands over an accepted one.
// Everything above the plug-in is the library's own connect and hand-over.
#ifndef KELM_PAIR_TRANSPORT_H
#define KELM_PAIR_TRANSPORT_H

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "quirnCore.h"
#include "quirnTransports.h"
#include "simReader.h"

class PairPlugin : public QuirnPlugin {
public:
    static constexpr int kWindowMs = 300;  // like the TCP plug-in's receive window

    explicit PairPlugin(QuirnStack* stack, int fd = -1) : QuirnPlugin(stack), m_fd(fd) { m_type = 99; }
    ~PairPlugin() override {
        if (m_fd >= 0) ::close(m_fd);
    }

    int32_t pliConnect(const char* connector) override;
    int32_t pliAccept() override { return m_fd >= 0 ? 7 : -1; }
    int32_t pliDisconnect(int32_t) override {
        if (m_fd >= 0) ::shutdown(m_fd, SHUT_RDWR);
        return 0;
    }
    int32_t pliTransmit(int32_t, const unsigned char* bytes, uint32_t length) override {
        size_t done = 0;
        while (done < length) {
            const ssize_t n = ::send(m_fd, bytes + done, length - done, MSG_NOSIGNAL);
            if (n <= 0) return fail(QUIRN_ERR_DISCONNECTED_BY_PEER);
            done += static_cast<size_t>(n);
        }
        return 0;
    }
    int32_t pliReceive(int32_t, unsigned char* buffer, uint32_t size) override { return receive(buffer, size, kWindowMs); }
    int32_t pliReceivePending(int32_t, unsigned char* buffer, uint32_t size) override { return receive(buffer, size, 0); }
    // Right before a request: bytes of an incomplete frame that nothing more
    // follows are left of earlier answers and given up.
    int32_t pliReceiveLeftover(int32_t, unsigned char* buffer, uint32_t size) override {
        const int32_t r = receive(buffer, size, 0);
        if (r == QUIRN_NO_DATA && m_queue.filled() > 0) {
            pollfd p = {m_fd, POLLIN, 0};
            if (::poll(&p, 1, 0) == 0) m_queue.clear();
        }
        return r;
    }
    int32_t pliReceiveWithin(int32_t, unsigned char* buffer, uint32_t size, int timeoutMs) override {
        return receive(buffer, size, std::max(0, std::min(timeoutMs, kWindowMs)));
    }
    bool pliReceivesWithin() const override { return true; }
    const char* pliErrorText(int32_t code) override {
        m_text = "pair error " + std::to_string(code);
        return m_text.c_str();
    }

private:
    int32_t receive(unsigned char* buffer, uint32_t size, int waitMs) {
        uint32_t n = m_queue.popProtocol(buffer, size);
        if (n > 0) return static_cast<int32_t>(n);
        if (m_queue.filled() > 0) {
            // Waits no longer than the partial frame held is kept.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_queue.staleAt() -
                                                                                    std::chrono::steady_clock::now());
            waitMs = std::min<int>(waitMs, static_cast<int>(std::max<long long>(0, left.count()) + 1));
        }
        pollfd p[2] = {{m_fd, POLLIN, 0}, {m_stack->wakeDescriptor(), POLLIN, 0}};
        const int ready = ::poll(p, p[1].fd >= 0 ? 2 : 1, waitMs);
        if (ready == 0) {
            n = m_queue.popProtocol(buffer, size);
            return n > 0 ? static_cast<int32_t>(n) : QUIRN_NO_DATA;
        }
        if (ready < 0 || (p[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) return QUIRN_NO_DATA;
        unsigned char* room = m_queue.next(4096);
        const ssize_t got = ::recv(m_fd, room, 4096, 0);
        if (got <= 0) return fail(QUIRN_ERR_DISCONNECTED_BY_PEER);
        m_queue.addSize(static_cast<uint32_t>(got));
        n = m_queue.popProtocol(buffer, size);
        return n > 0 ? static_cast<int32_t>(n) : QUIRN_NO_DATA;
    }
    int32_t fail(int32_t code) {
        m_lastError = code;
        return code;
    }

    int m_fd;
    QuirnProtQueue m_queue;
    std::string m_text;
};

// The peer every "pair" connection goes to; set by the test fixture.
class PairTransport {
public:
    static void install(sim::SimReader* peer) {
        std::lock_guard<std::mutex> lock(mutex());
        peerSlot() = peer;
        static const bool added = [] {
            QuirnTransports::add({"pair", 99, &makePlugin, &makeListener});
            return true;
        }();
        (void)added;
    }
    static sim::SimReader* peer() {
        std::lock_guard<std::mutex> lock(mutex());
        return peerSlot();
    }
    // The simulated reader connects to the running "pair" listener; the
    // listener's result: 0 taken over, else the refusal (-1: no listener).
    static int32_t readerConnects();

    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }

private:
    static sim::SimReader*& peerSlot() {
        static sim::SimReader* p = nullptr;
        return p;
    }
    static std::unique_ptr<QuirnPlugin> makePlugin(QuirnStack* stack) {
        return std::unique_ptr<QuirnPlugin>(new PairPlugin(stack));
    }
    static std::unique_ptr<QuirnListener> makeListener(QuirnStack* stack);
};

class PairListener : public QuirnListener {
public:
    explicit PairListener(QuirnStack* stack) : QuirnListener(stack) { m_type = 99; }
    ~PairListener() override { stop(); }

    int32_t start(const char*) override {
        std::lock_guard<std::mutex> lock(PairTransport::mutex());
        current() = this;
        return 0;
    }
    void stop() override {
        std::lock_guard<std::mutex> lock(PairTransport::mutex());
        if (current() == this) current() = nullptr;
    }
    // What an accept thread does with a new connection.
    int32_t accept(sim::SimReader* peer) {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return -1;
        if (!peer->adopt(fds[1], sim::Side::Outgoing)) {
            ::close(fds[0]);
            return -1;
        }
        if (!m_stack->m_connectionLock.takeFor(100)) {
            ::close(fds[0]);
            return QUIRN_ERR_LISTENER_RUNNING;
        }
        std::unique_ptr<QuirnPlugin> plugin(new PairPlugin(m_stack, fds[0]));
        const int32_t port = plugin->pliAccept();
        const int32_t r = m_stack->handOver(std::move(plugin), port, "PAIR:Peer=sim");
        if (r < 0) m_stack->m_connectionLock.release();
        return r;
    }
    static PairListener*& current() {
        static PairListener* l = nullptr;
        return l;
    }
};

inline std::unique_ptr<QuirnListener> PairTransport::makeListener(QuirnStack* stack) {
    return std::unique_ptr<QuirnListener>(new PairListener(stack));
}

inline int32_t PairTransport::readerConnects() {
    std::unique_lock<std::mutex> lock(mutex());
    PairListener* listener = PairListener::current();
    sim::SimReader* peer = peerSlot();
    if (listener == nullptr || peer == nullptr) return -1;
    // Held while handing over, so the listener cannot stop in between.
    return listener->accept(peer);
}

inline int32_t PairPlugin::pliConnect(const char*) {
    sim::SimReader* peer = PairTransport::peer();
    int fds[2];
    if (peer == nullptr || ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return fail(QUIRN_ERR_CONNECT_FAILED);
    if (!peer->adopt(fds[1], sim::Side::Accepted)) {
        ::close(fds[0]);
        return fail(QUIRN_ERR_CONNECT_FAILED);
    }
    m_fd = fds[0];
    return 7;
}

#endif
