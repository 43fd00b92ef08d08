// The lock a stack holds exactly while its channel is connected.
#ifndef QUIRN_CONNECTION_LOCK_H
#define QUIRN_CONNECTION_LOCK_H

#include <condition_variable>
#include <cstdint>
#include <mutex>

// Taken and released on different threads (a connect takes it, the channel
// thread that ends the connection releases it), so it is a binary semaphore,
// not a mutex.
class QuirnConnectionLock {
public:
    // The end of the connection that held the lock when it was made: wait()
    // returns once that holder has released the lock. An empty one (the lock
    // was free, or nobody is to wait) returns at once.
    class Ending {
    public:
        Ending() = default;
        void wait() const;

    private:
        friend class QuirnConnectionLock;
        Ending(QuirnConnectionLock* lock, uint64_t releases) : m_lock(lock), m_releases(releases) {}
        QuirnConnectionLock* m_lock = nullptr;
        uint64_t m_releases = 0;
    };

    bool tryTake();
    bool takeFor(int milliseconds);
    void release();
    // True when the lock is held (the channel is connected).
    bool isHeld();
    // The end of the current holder; empty when the lock is free.
    Ending ending();

private:
    std::mutex m_mutex;
    std::condition_variable m_freed;
    bool m_held = false;
    uint64_t m_releases = 0;  // releases so far, so that a wait sees the one it waits for
};

#endif
