// What the idle-reader benchmarks share: the process's CPU time, and a
// loopback TCP peer that accepts connections and never sends anything.
#ifndef BENCH_SILENT_PEER_H
#define BENCH_SILENT_PEER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

// User and system CPU seconds of the whole process so far.
inline double processCpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A loopback listener whose accepted connections never send anything.
class SilentPeer {
public:
    SilentPeer() {
        server_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        if (server_ < 0 || ::bind(server_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
            ::getsockname(server_, reinterpret_cast<sockaddr*>(&a), &len) != 0 || ::listen(server_, 256) != 0)
            return;
        port_ = ntohs(a.sin_port);
    }
    ~SilentPeer() {
        for (int fd : accepted_) ::close(fd);
        if (server_ >= 0) ::close(server_);
    }
    SilentPeer(const SilentPeer&) = delete;
    SilentPeer& operator=(const SilentPeer&) = delete;

    int port() const { return port_; }  // 0 when the listener could not be set up
    bool acceptOne() {
        const int fd = ::accept(server_, nullptr, nullptr);
        if (fd < 0) return false;
        accepted_.push_back(fd);
        return true;
    }

private:
    int server_ = -1;
    int port_ = 0;
    std::vector<int> accepted_;
};

#endif
