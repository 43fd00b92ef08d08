#include "quirnConnectionLock.h"

#include <chrono>

bool QuirnConnectionLock::tryTake() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_held) return false;
    m_held = true;
    return true;
}

bool QuirnConnectionLock::takeFor(int milliseconds) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_freed.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return !m_held; }))
        return false;
    m_held = true;
    return true;
}

void QuirnConnectionLock::release() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = false;
        ++m_releases;
    }
    // Takers and the waiters for a connection's end wait on the same condition.
    m_freed.notify_all();
}

bool QuirnConnectionLock::isHeld() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_held;
}

QuirnConnectionLock::Ending QuirnConnectionLock::ending() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_held ? Ending(this, m_releases) : Ending();
}

void QuirnConnectionLock::Ending::wait() const {
    if (m_lock == nullptr) return;
    std::unique_lock<std::mutex> lock(m_lock->m_mutex);
    // The holder's release is the next one; a later take does not hide it.
    m_lock->m_freed.wait(lock, [this] { return m_lock->m_releases != m_releases; });
}
