// The lock a stack holds exactly while its channel is connected.
#ifndef QUIRN_CONNECTION_LOCK_H
#define QUIRN_CONNECTION_LOCK_H

#include <condition_variable>
#include <mutex>

// Taken and released on different threads (a connect takes it, the channel
// thread that ends the connection releases it), so it is a binary semaphore,
// not a mutex.
class QuirnConnectionLock {
public:
    bool tryTake();
    bool takeFor(int milliseconds);
    void release();
    // True when the lock is held (the channel is connected).
    bool isHeld();

private:
    std::mutex m_mutex;
    std::condition_variable m_freed;
    bool m_held = false;
};

#endif
