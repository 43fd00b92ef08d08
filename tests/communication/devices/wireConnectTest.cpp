// A one-port connect whose channel threads cannot be started fails with a
// code and leaves no connection behind.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "quirn.h"
#include "childProcess.h"
#include "quirnError.h"

namespace {

// A listening loopback socket: the kernel completes connects to it without
// any thread of ours accepting them. Its port, or -1.
int listenLoopback(int& fd) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    return ntohs(address.sin_port);
}

}  // namespace

TEST(WireConnect, OnePortConnectWithoutThreadsFailsAndLeavesNoConnection) {
    int listener = -1;
    const int port = listenLoopback(listener);
    ASSERT_GT(port, 0);
    const std::string connector = "TCP:IpAddress=127.0.0.1:Port=" + std::to_string(port);
    const std::optional<std::string> failed = testsupport::inChild([&]() -> std::optional<std::string> {
        std::string failed;
        const int32_t h = QUIRN_Create(2, nullptr);
        if (h <= 0) return std::string("no reader handle");
        if (!testsupport::ThreadLimit::close()) return std::nullopt;
        const int32_t first = QUIRN_ConnectByHost(h, connector.c_str());
        // A second try finds the connection lock free again.
        const int32_t second = QUIRN_ConnectByHost(h, connector.c_str());
        if (first != QUIRN_ERR_CREATE) failed += "first connect gave " + std::to_string(first) + "; ";
        if (second != QUIRN_ERR_CREATE) failed += "second connect gave " + std::to_string(second) + "; ";
        if (QUIRN_GetLastError(h) != QUIRN_ERR_CREATE) failed += "last error not kept; ";
        testsupport::ThreadLimit::open();
        const int32_t third = QUIRN_ConnectByHost(h, connector.c_str());
        if (third != 0) failed += "connect with threads gave " + std::to_string(third) + "; ";
        QUIRN_DisconnectByHost(h);
        QUIRN_Delete(h);
        return failed;
    });
    ::close(listener);
    if (!failed) GTEST_SKIP() << "threads still start under a process limit of 0";
    EXPECT_EQ(*failed, "");
}
