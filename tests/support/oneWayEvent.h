// A one-way event between a test and a thread it waits on (a handler of the
// simulated reader, a listener): set once, waited for within a bound, so that
// a test that misses its event fails instead of hanging.
#ifndef KELM_TEST_ONE_WAY_EVENT_H
#define KELM_TEST_ONE_WAY_EVENT_H

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace testsupport {

class OneWayEvent {
public:
    void set() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_set = true;
        }
        m_changed.notify_all();
    }
    // True once set; false when ms passed first.
    bool wait(int ms = 10000) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_set; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_set = false;
};

}  // namespace testsupport

#endif
