// A one-port connect whose channel threads cannot be started fails with a
// code and leaves no connection behind.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <string>
#include <system_error>
#include <thread>

#include "quirn.h"
#include "threadLimit.h"
#include "quirnError.h"

namespace {

constexpr int kSkipped = 77;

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
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child reports what failed through the pipe; exit code 0 with
        // nothing written is a pass.
        ::close(fds[0]);
        std::string failed;
        const int32_t h = QUIRN_Create(2, nullptr);
        if (h <= 0) failed = "no reader handle";
        if (failed.empty() && !testsupport::ThreadLimit::close()) ::_exit(kSkipped);
        if (failed.empty()) {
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
        }
        if (!failed.empty() && ::write(fds[1], failed.data(), failed.size()) < 0) ::_exit(1);
        ::_exit(0);
    }
    ::close(fds[1]);
    ASSERT_GT(pid, 0);
    std::string text;
    char chunk[256];
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 60000) <= 0) {
            ::kill(pid, SIGKILL);
            text += "the child did not end";
            break;
        }
        const ssize_t n = ::read(fds[0], chunk, sizeof(chunk));
        if (n <= 0) break;
        text.append(chunk, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(listener);
    ASSERT_TRUE(WIFEXITED(status)) << text;
    if (WEXITSTATUS(status) == kSkipped) GTEST_SKIP() << "threads still start under a process limit of 0";
    EXPECT_EQ(text, "");
}
