#include "quirnReceive.h"

#include <poll.h>
#include <sys/epoll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "quirnError.h"
#include "quirnLogger.h"
#include "quirnStack.h"

namespace {

// A plug-in that answers "no data" faster than this did not wait on its own;
// the receive then waits itself so that it never spins.
constexpr auto kMinNoDataWait = std::chrono::milliseconds(1);
constexpr int kNoDataPauseMs = 5;

}  // namespace

QuirnReceive::QuirnReceive(QuirnStack* stack) : m_stack(stack) {}

void QuirnReceive::terminate() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_terminate = true;
    }
    m_wake.set();
    m_wakeCondition.notify_all();
}

void QuirnReceive::reset() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_terminate = false;
        m_interrupt = false;
        m_wake.clear();
    }
    // A new connection starts with a new idle set: the descriptor number of
    // the connection before may belong to anything by now, so it is never
    // named to the kernel again.
    std::lock_guard<std::mutex> lock(m_idleMutex);
    m_idleSet.reset();
    m_idleFd = -1;
}

void QuirnReceive::interrupt() {
    {
        // The wake descriptor is set under the mutex, so that a clearInterrupt()
        // never leaves it set without the flag (a receive would then spin).
        std::lock_guard<std::mutex> lock(m_mutex);
        m_interrupt = true;
        m_wake.set();
    }
    m_wakeCondition.notify_all();
}

void QuirnReceive::clearInterrupt() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_interrupt.load()) return;
    m_interrupt = false;
    if (!m_terminate.load()) m_wake.clear();
}

void QuirnReceive::pause(int milliseconds) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wakeCondition.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return stopAsking(); });
}

void QuirnReceive::logReceived(ZkProt* frame, bool valid) {
    // The answer marks of every request the frame may answer: it is logged
    // with them, and they go with it to the caller it is handed to, which
    // cannot tell by its command byte alone whose answer it is.
    frame->m_loggedMarks = m_stack->answerMarks(*frame);
    const ZkSecretMarks& marks = frame->m_loggedMarks;
    QuirnLogger* logger = m_stack->m_logger;
    if (logger == nullptr) return;
    if (!logger->isLogOn(QuirnLogger::kLogProtocol) && !logger->isLogOn(QuirnLogger::kLogPayload)) return;
    if (logger->isLogOn(QuirnLogger::kLogProtocol))
        logger->logReceiveProtocol(m_stack, frame, valid, &marks);
    else
        logger->logReceivePayload(m_stack, frame, valid, &marks);
}

int32_t QuirnReceive::askPlugin(QuirnPlugin* plugin, ZkProt* frame, bool limited, Clock::time_point deadline) {
    frame->m_length = 0;
    frame->m_protocol[0] = 0;
    const Clock::time_point asked = Clock::now();
    const int32_t port = m_stack->m_portHandle.load();
    int32_t r;
    if (limited) {
        // Rounded up, so that the last wait reaches the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::max(deadline - asked, Clock::duration::zero()) + std::chrono::microseconds(999));
        const int waitMs = static_cast<int>(std::min<long long>(std::max<long long>(left.count(), 1), 1 << 30));
        r = plugin->pliReceiveBounded(port, frame->m_protocol, ZkProt::kMaxFrameSize, waitMs);
    } else {
        r = plugin->pliReceive(port, frame->m_protocol, ZkProt::kMaxFrameSize);
    }
    if (r >= 0) {
        frame->m_length =
            static_cast<uint32_t>(r) <= ZkProt::kMaxFrameSize ? static_cast<uint32_t>(r) : ZkProt::kMaxFrameSize;
        return r;
    }
    if (r == QUIRN_NO_DATA && Clock::now() - asked < kMinNoDataWait && !stopAsking()) pause(kNoDataPauseMs);
    return r;
}

int QuirnReceive::idleDescriptor() {
    QuirnPlugin* plugin = m_stack->m_plugin.get();
    if (plugin == nullptr || m_wake.descriptor() < 0) return -1;
    return plugin->pliIdleDescriptor(m_stack->m_portHandle.load());
}

bool QuirnReceive::armIdle(int fd, bool armed) {
    if (fd < 0 || m_wake.descriptor() < 0) return false;
    std::lock_guard<std::mutex> lock(m_idleMutex);
    if (!m_idleSet.valid()) {
        // Made on first use: only a receiving thread that takes turns has one.
        m_idleSet.reset(::epoll_create1(EPOLL_CLOEXEC));
        epoll_event wake{};
        wake.events = EPOLLIN;
        wake.data.fd = m_wake.descriptor();
        if (m_idleSet.valid() && ::epoll_ctl(m_idleSet.get(), EPOLL_CTL_ADD, m_wake.descriptor(), &wake) != 0)
            m_idleSet.reset();
        if (!m_idleSet.valid()) return false;
    }
    epoll_event event{};
    event.events = armed ? EPOLLIN | EPOLLONESHOT : 0;
    event.data.fd = fd;
    // A descriptor of a connection before may have been closed (which took
    // it out of the set) and its number given to this one.
    if (fd != m_idleFd && m_idleFd >= 0) ::epoll_ctl(m_idleSet.get(), EPOLL_CTL_DEL, m_idleFd, nullptr);
    m_idleFd = fd;
    if (::epoll_ctl(m_idleSet.get(), EPOLL_CTL_MOD, fd, &event) == 0) return true;
    if (::epoll_ctl(m_idleSet.get(), EPOLL_CTL_ADD, fd, &event) == 0) return true;
    m_idleFd = -1;
    return false;
}

bool QuirnReceive::rearmIdle() {
    std::lock_guard<std::mutex> lock(m_idleMutex);
    if (m_idleFd < 0) return false;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.fd = m_idleFd;
    return ::epoll_ctl(m_idleSet.get(), EPOLL_CTL_MOD, m_idleFd, &event) == 0;
}

void QuirnReceive::disarmIdle() {
    std::lock_guard<std::mutex> lock(m_idleMutex);
    if (m_idleFd < 0) return;
    epoll_event event{};
    event.data.fd = m_idleFd;
    ::epoll_ctl(m_idleSet.get(), EPOLL_CTL_MOD, m_idleFd, &event);
}

void QuirnReceive::sleepIdle() {
    // A terminate or interrupt after the caller's last look at the flags has
    // set the wake descriptor, which stays readable until it is cleared: it
    // is never missed.
    epoll_event events[2];
    int r;
    do r = ::epoll_wait(m_idleSet.get(), events, 2, -1);
    while (r < 0 && errno == EINTR);
    // Whatever ended the wait (data, a hang-up, a failure), the plug-in's
    // next receive tells what it was.
}

void QuirnReceive::awaitActivity(QuirnPlugin* plugin) {
    const int wake = m_wake.descriptor();
    if (wake < 0) return;
    const int fd = plugin->pliIdleDescriptor(m_stack->m_portHandle.load());
    if (fd < 0) return;
    // A terminate after the caller's last look at the flag has set the wake
    // descriptor, which stays readable until reset(): it is never missed.
    pollfd waits[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    int r;
    do r = ::poll(waits, 2, -1);
    while (r < 0 && errno == EINTR);
    // Whatever ended the wait (data, a hang-up, a failure, a closed
    // descriptor), the plug-in's next receive tells what it was.
}

int32_t QuirnReceive::receiveProtocol(ZkProt* frame) {
    const int32_t timeout = m_receiveTimeout.load();
    return receiveUntil(frame, timeout > 0, Clock::now() + std::chrono::milliseconds(timeout > 0 ? timeout : 0));
}

int32_t QuirnReceive::receiveUntil(ZkProt* frame, bool limited, Clock::time_point deadline) {
    QuirnPlugin* plugin = m_stack->m_plugin.get();
    if (plugin == nullptr) {
        frame->m_length = 0;
        frame->m_protocol[0] = 0;
        return QUIRN_ERR_NOT_CONNECTED;
    }
    while (true) {
        const int32_t r = askPlugin(plugin, frame, limited, deadline);
        if (r >= 0) {
            const bool valid = frame->isValidProtocol();
            logReceived(frame, valid);
            return valid ? QUIRN_OK : QUIRN_ERR_INVALID_FRAME;
        }
        if (r != QUIRN_NO_DATA) return r;
        if (limited && deadline < Clock::now()) return QUIRN_ERR_RECEIVE_TIMEOUT;
        if (m_terminate.load()) return QUIRN_ERR_TERMINATED;
        if (!limited && m_interrupt.load()) return QUIRN_NO_DATA;
        if (!limited) awaitActivity(plugin);
    }
}

int32_t QuirnReceive::receiveBefore(ZkProt* frame, Clock::time_point deadline) {
    QuirnPlugin* plugin = m_stack->m_plugin.get();
    frame->m_length = 0;
    frame->m_protocol[0] = 0;
    if (plugin == nullptr) return QUIRN_ERR_NOT_CONNECTED;
    while (true) {
        if (m_terminate.load()) return QUIRN_ERR_TERMINATED;
        if (m_interrupt.load()) return QUIRN_NO_DATA;
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return QUIRN_ERR_RECEIVE_TIMEOUT;
        // Rounded up, so that the last wait reaches the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now + std::chrono::microseconds(999));
        const int waitMs = static_cast<int>(std::min<long long>(left.count(), 1 << 30));
        const int32_t r =
            plugin->pliReceiveWithin(m_stack->m_portHandle.load(), frame->m_protocol, ZkProt::kMaxFrameSize, waitMs);
        if (r >= 0) {
            frame->m_length =
                static_cast<uint32_t>(r) <= ZkProt::kMaxFrameSize ? static_cast<uint32_t>(r) : ZkProt::kMaxFrameSize;
            const bool valid = frame->isValidProtocol();
            logReceived(frame, valid);
            return valid ? QUIRN_OK : QUIRN_ERR_INVALID_FRAME;
        }
        if (r != QUIRN_NO_DATA) return r;
        // A plug-in that did not wait is not asked again at once.
        if (Clock::now() - now < kMinNoDataWait && !stopAsking())
            pause(std::min(kNoDataPauseMs, waitMs));
    }
}

int32_t QuirnReceive::receivePending(ZkProt* frame) { return receiveArrived(frame, false); }

int32_t QuirnReceive::receiveLeftover(ZkProt* frame) { return receiveArrived(frame, true); }

QuirnLostAnswers QuirnReceive::lostAnswers() const {
    const QuirnPlugin* plugin = m_stack->m_plugin.get();
    return plugin != nullptr ? plugin->pliLostAnswers(m_stack->m_portHandle.load()) : QuirnLostAnswers{};
}

void QuirnReceive::heldIsStale() {
    if (QuirnPlugin* plugin = m_stack->m_plugin.get()) plugin->pliHeldIsStale(m_stack->m_portHandle.load());
}

int32_t QuirnReceive::receiveArrived(ZkProt* frame, bool leftover) {
    frame->m_length = 0;
    frame->m_protocol[0] = 0;
    QuirnPlugin* plugin = m_stack->m_plugin.get();
    if (plugin == nullptr) return QUIRN_ERR_NOT_CONNECTED;
    const int32_t port = m_stack->m_portHandle.load();
    const int32_t r = leftover ? plugin->pliReceiveLeftover(port, frame->m_protocol, ZkProt::kMaxFrameSize)
                               : plugin->pliReceivePending(port, frame->m_protocol, ZkProt::kMaxFrameSize);
    if (r < 0) return r;
    frame->m_length = static_cast<uint32_t>(r) <= ZkProt::kMaxFrameSize ? static_cast<uint32_t>(r) : ZkProt::kMaxFrameSize;
    const bool valid = frame->isValidProtocol();
    logReceived(frame, valid);
    return valid ? QUIRN_OK : QUIRN_ERR_INVALID_FRAME;
}
