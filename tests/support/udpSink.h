// A UDP socket bound to an ephemeral loopback port, for tests of log lines
// sent as datagrams.
#ifndef KELM_TEST_UDP_SINK_H
#define KELM_TEST_UDP_SINK_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace testsupport {

class UdpSink {
public:
    UdpSink() {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port = ntohs(address.sin_port);
    }
    ~UdpSink() {
        if (fd >= 0) ::close(fd);
    }
    // The datagrams that arrive until none comes for quietMs.
    std::vector<std::string> receive(int quietMs) {
        std::vector<std::string> out;
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, quietMs) == 1) {
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
            if (n <= 0) break;
            out.emplace_back(buffer, static_cast<size_t>(n));
        }
        return out;
    }

    int fd = -1;
    int port = 0;
};

}  // namespace testsupport

#endif
