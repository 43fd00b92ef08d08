// A mutex that lets its waiters in in the order they came: the commands of
// one reader object run one at a time, first come, first served.
#ifndef QUIRN_TICKET_LOCK_H
#define QUIRN_TICKET_LOCK_H

#include <condition_variable>
#include <cstdint>
#include <mutex>

class QuirnTicketLock {
public:
    void lock();
    void unlock();

    class Guard {
    public:
        explicit Guard(QuirnTicketLock& lock) : m_lock(lock) { m_lock.lock(); }
        ~Guard() { m_lock.unlock(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        QuirnTicketLock& m_lock;
    };

private:
    std::mutex m_mutex;
    std::condition_variable m_turn;
    uint64_t m_nextTicket = 0;
    uint64_t m_serving = 0;
};

#endif
