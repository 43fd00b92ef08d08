// A test thread that is always joined. A failed ASSERT returns from the test
// body early; a plain std::thread still joinable then would end the whole
// program through std::terminate instead of reporting the failure. This one
// joins when it goes out of scope, on every way out.
//
// A thread that waits for the test body to release it (a "done" flag, a
// closed connection) takes a release action: it runs before the join, so an
// early return cannot leave the join waiting forever.
#ifndef KELM_TEST_JOINING_THREAD_H
#define KELM_TEST_JOINING_THREAD_H

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

namespace testsupport {

// What a thread needs done to end early, run before its join.
struct Release {
    std::function<void()> action;
};

class JoiningThread {
public:
    JoiningThread() = default;
    // Starts f(args...) like std::thread.
    template <class F, class... Args,
              class = std::enable_if_t<!std::is_same<std::decay_t<F>, JoiningThread>::value &&
                                       !std::is_same<std::decay_t<F>, Release>::value>>
    explicit JoiningThread(F&& f, Args&&... args) : thread_(std::forward<F>(f), std::forward<Args>(args)...) {}
    // Starts body; release runs before the join.
    template <class F>
    JoiningThread(Release release, F&& body) : release_(std::move(release.action)), thread_(std::forward<F>(body)) {}
    JoiningThread(JoiningThread&&) noexcept = default;
    JoiningThread& operator=(JoiningThread&& other) noexcept {
        if (this != &other) {
            join();
            release_ = std::move(other.release_);
            thread_ = std::move(other.thread_);
        }
        return *this;
    }
    JoiningThread(const JoiningThread&) = delete;
    JoiningThread& operator=(const JoiningThread&) = delete;
    ~JoiningThread() { join(); }

    // Runs the release action once, then waits for the thread to end.
    void join() {
        if (!thread_.joinable()) return;
        if (release_) std::exchange(release_, nullptr)();
        thread_.join();
    }
    bool joinable() const { return thread_.joinable(); }
    std::thread::native_handle_type native_handle() { return thread_.native_handle(); }

private:
    std::function<void()> release_;
    std::thread thread_;
};

// Lets a number of threads start their work at the same moment: each calls
// arriveAndWait(), which blocks until all have arrived.
class StartGate {
public:
    explicit StartGate(int parties) : waiting_(parties) {}
    void arriveAndWait() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (--waiting_ <= 0) {
            lock.unlock();
            open_.notify_all();
            return;
        }
        open_.wait(lock, [this] { return waiting_ <= 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable open_;
    int waiting_;
};

}  // namespace testsupport

#endif
