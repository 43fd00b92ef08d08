/*
 * Callers draw consecutive tickets and sleep until theirs is served; unlock wakes every waiter
 * because notify_one might pick a later ticket.
 */
#include "quirnTicketLock.h"

void QuirnTicketLock::lock() {
    std::unique_lock<std::mutex> lock(m_mutex);
    const uint64_t ticket = m_nextTicket++;
    m_turn.wait(lock, [&] { return m_serving == ticket; });
}

void QuirnTicketLock::unlock() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_serving;
    }
    m_turn.notify_all();
}
