// Tests that run in a child process: inChild() runs one there, and
// ThreadLimit makes a child in which no new thread may start.
#ifndef TESTSUPPORT_CHILD_PROCESS_H
#define TESTSUPPORT_CHILD_PROCESS_H

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace testsupport {

// close() leaves root for an unprivileged user (root is not bound by the
// process limit) and lowers the process limit to 0; open() raises the limit
// again. Everything that needs a thread of its own must run before closing.
class ThreadLimit {
public:
    // False when threads still start afterwards (the limit does not bind).
    static bool close() {
        constexpr uid_t kNobody = 65534;
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
             ::setresuid(kNobody, kNobody, kNobody) != 0))
            return false;
        rlimit limit{};
        if (::getrlimit(RLIMIT_NPROC, &limit) != 0) return false;
        limit.rlim_cur = 0;
        if (::setrlimit(RLIMIT_NPROC, &limit) != 0) return false;
        try {
            std::thread([] {}).join();
            return false;
        } catch (const std::system_error&) {
            return true;
        }
    }
    static void open() {
        rlimit limit{};
        ::getrlimit(RLIMIT_NPROC, &limit);
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NPROC, &limit);
    }
};

constexpr int kChildSkipped = 77;

// Runs body in a child process; body returns what failed ("" for nothing)
// or nullopt to skip. The child's text comes back through a pipe.
inline std::optional<std::string> inChild(const std::function<std::optional<std::string>()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return std::string("no pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::optional<std::string> failed = body();
        if (failed) {
            for (size_t done = 0; done < failed->size();) {
                const ssize_t n = ::write(fds[1], failed->data() + done, failed->size() - done);
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
        }
        ::_exit(failed ? 0 : kChildSkipped);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return std::string("no child");
    }
    std::string text;
    bool timedOut = false;
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 60000) <= 0) {
            timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        char chunk[256];
        const ssize_t n = ::read(fds[0], chunk, sizeof(chunk));
        if (n <= 0) break;
        text.append(chunk, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (timedOut) return std::string("the child did not end");
    if (!WIFEXITED(status)) return "the child died: " + text;
    if (WEXITSTATUS(status) == kChildSkipped) return std::nullopt;
    return text;
}

}  // namespace testsupport

#endif
