// Reading and writing whole parameter files: what is no regular readable file
// is refused without blocking and leaves the caller's text alone; a save sets
// the file's mode at its creation and never changes the process umask, which
// every other thread's new files depend on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <fstream>
#include <string>

#include "tempFolder.h"
#include "unreadableFiles.h"
#include "zkParameter.h"

namespace {

TEST(ParameterFileRead, RefusesWhatIsNoRegularReadableFileAndKeepsTheText) {
    testsupport::TempFolder folder("kelm-parfile");
    for (const testsupport::UnreadablePath& path : testsupport::unreadablePaths(folder)) {
        SCOPED_TRACE(path.name);
        std::string text = "kept";
        bool read = true;
        EXPECT_TRUE(testsupport::callReturns(path, [&] { read = ZkParameter::readFromFile(path.path, text); }));
        EXPECT_FALSE(read);
        EXPECT_EQ(text, "kept");
    }
    // A regular file reads whole, an empty one as an empty text.
    std::string text = "kept";
    std::ofstream(folder.file("empty"));
    EXPECT_TRUE(ZkParameter::readFromFile(folder.file("empty"), text));
    EXPECT_EQ(text, "");
    const std::string big(10000, 'x');
    std::ofstream(folder.file("big"), std::ios::binary) << big;
    EXPECT_TRUE(ZkParameter::readFromFile(folder.file("big"), text));
    EXPECT_EQ(text, big);
}

#if defined(__x86_64__)
constexpr unsigned kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kAuditArch = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned kAuditArch = 0;
#endif

// From here on the process is killed by the kernel as soon as it calls umask.
bool forbidUmask() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_umask, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0u;
}

// In a child process under a filter that kills it on umask: saves without a
// mode and with modes wider and narrower than the umask allows.
TEST(ParameterFileWrite, SetsTheModeAtCreationWithoutTouchingTheUmask) {
    if (kAuditArch == 0) GTEST_SKIP() << "no system call filter for this architecture";
    testsupport::TempFolder folder("kelm-parfile");
    const struct {
        const char* name;
        int mode;
        unsigned expected;  // under umask 027
    } cases[] = {
        {"plain", -1, 0640},
        {"secret", 0600, 0600},
        {"wider than the umask", 0666, 0666},
    };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::umask(027);
        if (!forbidUmask()) ::_exit(100);
        int failed = 0;
        for (int i = 0; i < 3; ++i) {
            const std::string path = folder.file(cases[i].name);
            if (!ZkParameter::writeToFile(path, "a=1\n", cases[i].mode)) failed |= 1 << i;
            if (modeOf(path) != cases[i].expected) failed |= 8 << i;
        }
        ::_exit(failed);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_FALSE(WIFSIGNALED(status)) << "the save changed the umask (killed by signal " << WTERMSIG(status) << ")";
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 100) << "no system call filter could be installed";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "bits: 1-4 a failed save, 8-32 a wrong mode";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        EXPECT_TRUE(ZkParameter::readFromFile(folder.file(c.name), text));
        EXPECT_EQ(text, "a=1\n");
    }
}

}  // namespace
