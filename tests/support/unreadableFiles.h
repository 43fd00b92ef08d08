// Paths that open but are no file to load: a folder, a FIFO that nobody
// writes, and a regular file whose every read fails (/proc/self/mem at
// offset 0, which is never mapped: read gives EIO). Loaders must refuse each
// at once, without blocking on the FIFO.
#ifndef KELM_TEST_UNREADABLE_FILES_H
#define KELM_TEST_UNREADABLE_FILES_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tempFolder.h"

namespace testsupport {

struct UnreadablePath {
    const char* name;
    std::string path;
    bool fifo;
};

// The three paths, the folder and the FIFO inside folder.
inline std::vector<UnreadablePath> unreadablePaths(const TempFolder& folder) {
    const std::string fifo = folder.file("fifo");
    if (::access(fifo.c_str(), F_OK) != 0 && ::mkfifo(fifo.c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo failed for " + fifo);
    return {
        {"a folder", folder.path(), false},
        {"a FIFO without writer", fifo, true},
        {"a file whose reads fail", "/proc/self/mem", false},
    };
}

// Runs call on a thread of its own and tells whether it returned by itself
// within limit. A call still inside then is waiting on the FIFO at fifo:
// opening it for writing and closing it again ends that wait with an end of
// file, so the thread is joined on every way out.
template <class F>
bool returnsAtOnce(const std::string& fifo, F call, std::chrono::seconds limit = std::chrono::seconds(10)) {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::thread caller([&] {
        call();
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        changed.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex);
    const bool inTime = changed.wait_for(lock, limit, [&] { return done; });
    while (!done) {
        // Succeeds once the caller has the FIFO open for reading.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
        changed.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; });
    }
    lock.unlock();
    caller.join();
    return inTime;
}

// Runs call directly for a path that is no FIFO, through returnsAtOnce for
// one that is; false when it had to be set free.
template <class F>
bool callReturns(const UnreadablePath& path, F call) {
    if (!path.fifo) {
        call();
        return true;
    }
    return returnsAtOnce(path.path, call);
}

}  // namespace testsupport

#endif
