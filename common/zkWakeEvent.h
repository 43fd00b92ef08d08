// A wake-up that a thread waiting in poll() can see: set() makes the
// descriptor readable until clear(). Waits that poll it beside their own
// descriptors end at once when it is set, instead of at the end of their window.
#ifndef ZK_WAKE_EVENT_H
#define ZK_WAKE_EVENT_H

#include <atomic>
#include <mutex>

#include "zkDescriptor.h"

class ZkWakeEvent {
public:
    ZkWakeEvent();
    ZkWakeEvent(const ZkWakeEvent&) = delete;
    ZkWakeEvent& operator=(const ZkWakeEvent&) = delete;

    void set();
    void clear();
    bool isSet() const { return m_set.load(); }
    // Readable while set; -1 when the descriptor could not be made (waits then
    // run to the end of their window, as without a wake-up).
    int descriptor() const { return m_fd.get(); }

private:
    std::mutex m_mutex;  // keeps the flag and the descriptor's state together
    ZkDescriptor m_fd;
    std::atomic<bool> m_set{false};
};

#endif
