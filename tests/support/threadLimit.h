// For a child process in which no new thread may start: close() leaves root
// for an unprivileged user (root is not bound by the process limit) and
// lowers the process limit to 0; open() raises the limit again. Everything
// that needs a thread of its own must run before closing.
#ifndef TESTSUPPORT_THREAD_LIMIT_H
#define TESTSUPPORT_THREAD_LIMIT_H

#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <system_error>
#include <thread>

namespace testsupport {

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

}  // namespace testsupport

#endif
