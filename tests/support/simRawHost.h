// The host's end of one TCP connection to a simulated reader in server
// role: raw command payloads out, answer payloads back, framed with the
// independent framing of testFrames.h, so the simulated reader's commands
// are tested without the SDK.
#ifndef KELM_SIM_RAW_HOST_H
#define KELM_SIM_RAW_HOST_H

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "simReader.h"
#include "testFrames.h"

namespace simtest {

class RawHost {
public:
    static constexpr int kWait = 3000;

    RawHost() : sim_(sim::Mode::OnePort) {
        const int port = sim_.listenTcp();
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(port));
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        EXPECT_TRUE(sim_.waitOpenConnections(1, kWait));
    }
    ~RawHost() { ::close(fd_); }
    RawHost(const RawHost&) = delete;
    RawHost& operator=(const RawHost&) = delete;

    sim::SimReader& sim() { return sim_; }
    void state(const std::function<void(sim::ReaderState&)>& change) { sim_.updateState(change); }
    sim::TransponderField field() const { return sim_.state().field; }

    // Sends a command payload and returns the answer payload; empty when
    // nothing valid came back in time.
    sim::Bytes ask(const sim::Bytes& payload) {
        const sim::Bytes f = testframes::enhanced(payload, 0x01);
        if (::send(fd_, f.data(), f.size(), MSG_NOSIGNAL) != ssize_t(f.size())) return {};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWait);
        for (;;) {
            const size_t len = testframes::frameLength(pending_);
            if (len > 0 && pending_.size() >= len) {
                const sim::Bytes whole(pending_.begin(), pending_.begin() + static_cast<long>(len));
                pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(len));
                auto parsed = testframes::parse(whole);
                return parsed ? parsed->payload : sim::Bytes{};
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            pollfd p = {fd_, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return {};
            uint8_t buf[4096];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return {};
            pending_.insert(pending_.end(), buf, buf + n);
        }
    }

private:
    sim::SimReader sim_;
    int fd_ = -1;
    sim::Bytes pending_;
};

}  // namespace simtest

#endif
