// A full disk for any user: saves made in a child process whose files
// cannot grow past a limit (RLIMIT_FSIZE). A write past it fails with EFBIG
// instead of ending the child, as a write to a full disk fails.
#ifndef TESTSUPPORT_FILE_SIZE_LIMIT_H
#define TESTSUPPORT_FILE_SIZE_LIMIT_H

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "childProcess.h"

namespace testsupport {

// Runs body in a child whose files stay below limit bytes; body returns
// what failed ("" for nothing). The result is body's, or why the child
// could not run it.
inline std::string withFileSizeLimit(rlim_t limit, const std::function<std::string()>& body) {
    const std::optional<std::string> failed = inChild([&]() -> std::optional<std::string> {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit size{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &size) != 0) return std::string("no file size limit");
        return body();
    });
    return failed ? *failed : std::string("the child skipped");
}

// The names in a folder, to see that a failed save left nothing behind.
inline std::set<std::string> folderEntries(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.insert(name);
        }
        ::closedir(d);
    }
    return names;
}

}  // namespace testsupport

#endif
