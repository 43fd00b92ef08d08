/*
 * Pairs an atomic flag, read without the lock, with an eventfd that poll() can watch.
 */
#include "zkWakeEvent.h"

#include <cstdint>

#include <sys/eventfd.h>
#include <unistd.h>

ZkWakeEvent::ZkWakeEvent() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void ZkWakeEvent::set() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only a change of the flag touches the descriptor, so repeated set() calls add one count,
    // which a single read removes.
    if (m_set.exchange(true)) return;
    const uint64_t one = 1;
    if (m_fd.valid()) {
        const ssize_t r = ::write(m_fd.get(), &one, sizeof(one));
        (void)r;
    }
}

void ZkWakeEvent::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_set.exchange(false)) return;
    uint64_t value = 0;
    if (m_fd.valid()) {
        const ssize_t r = ::read(m_fd.get(), &value, sizeof(value));
        (void)r;
    }
}
