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
    }
    m_freed.notify_one();
}

bool QuirnConnectionLock::isHeld() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_held;
}
