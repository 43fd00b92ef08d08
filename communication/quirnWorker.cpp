/*
 * Runs one body at a time: m_running decides whether start may go ahead, and m_thread is moved out
 * under m_mutex by whoever will join it.
 */
#include "quirnWorker.h"

#include <utility>

QuirnWorker::~QuirnWorker() {
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        thread = std::move(m_thread);
    }
    if (!thread.joinable()) return;
    // Destroyed from inside its own body: nobody is left to join it.
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else
        thread.join();
}

bool QuirnWorker::start(std::function<void()> body) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_running.load()) return false;
    if (m_thread.joinable()) {
        if (m_thread.get_id() == std::this_thread::get_id()) return false;
        m_thread.join();
    }
    // Set before the thread exists, so a body that ends at once cannot have its false overwritten.
    m_running = true;
    try {
        m_thread = std::thread([this, body = std::move(body)] {
            // Stored here too, since the body may call isCurrentThread before start has stored the
            // same id.
            m_id = std::this_thread::get_id();
            body();
            m_running = false;
        });
        m_id = m_thread.get_id();
    } catch (...) {
        m_running = false;
        return false;
    }
    return true;
}

void QuirnWorker::join() {
    // Checked before m_joinMutex, which another thread may hold while waiting for this one.
    if (isCurrentThread()) return;
    std::lock_guard<std::mutex> joinLock(m_joinMutex);
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Moved out so the wait does not hold m_mutex, which a start called from the body needs.
        thread = std::move(m_thread);
    }
    if (thread.joinable()) thread.join();
}

bool QuirnWorker::isCurrentThread() const { return m_id.load() == std::this_thread::get_id(); }
