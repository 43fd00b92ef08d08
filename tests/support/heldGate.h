// A gate that holds the threads passing it (a listener call, a handler of
// the simulated reader) while it is closed, so that a test can keep an
// operation running, see that it came, and then let it go on.
#ifndef KELM_TEST_HELD_GATE_H
#define KELM_TEST_HELD_GATE_H

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace testsupport {

class HeldGate {
public:
    explicit HeldGate(bool open = true) : m_open(open) {}
    // Called by the held thread: notes that it came, then waits while the
    // gate is closed.
    void pass() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    // Holds the next threads; forgets that one came before.
    void close() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = false;
        m_entered = false;
    }
    void open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // True once a thread came to the gate since it was closed; false when ms
    // passed first.
    bool waitEntered(int ms = 10000) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_entered; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open;
    bool m_entered = false;
};

}  // namespace testsupport

#endif
