// One channel thread: started for a connection, joined when it ends.
#ifndef QUIRN_WORKER_H
#define QUIRN_WORKER_H

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

class QuirnWorker {
public:
    QuirnWorker() = default;
    ~QuirnWorker();
    QuirnWorker(const QuirnWorker&) = delete;
    QuirnWorker& operator=(const QuirnWorker&) = delete;

    // Starts body on a new thread. A thread that has finished but was not
    // joined yet is joined first. False while one still runs, or when no
    // thread can be made.
    bool start(std::function<void()> body);
    // Waits for the thread to finish. Called on the thread itself it returns
    // at once (the thread is joined by the next start or the destructor).
    void join();
    // True while the body runs.
    bool isRunning() const { return m_running.load(); }
    // True when called on the worker's own thread.
    bool isCurrentThread() const;

private:
    mutable std::mutex m_mutex;  // guards m_thread
    std::mutex m_joinMutex;      // concurrent joins all return after the thread ended
    std::thread m_thread;
    std::atomic<std::thread::id> m_id{};
    std::atomic<bool> m_running{false};
};

#endif
