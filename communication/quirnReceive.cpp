#include "quirnReceive.h"

#include <poll.h>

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

void QuirnReceive::terminate() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_terminate = true;
    }
    m_wake.set();
    m_wakeCondition.notify_all();
}

void QuirnReceive::reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_terminate = false;
    m_wake.clear();
}

void QuirnReceive::pause(int milliseconds) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wakeCondition.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_terminate.load(); });
}

void QuirnReceive::logReceived(const ZkProt* frame, bool valid) {
    QuirnLogger* logger = m_stack->m_logger;
    if (logger == nullptr) return;
    if (!logger->isLogOn(QuirnLogger::kLogProtocol) && !logger->isLogOn(QuirnLogger::kLogPayload)) return;
    // The answer to a request for secrets (decided when it was sent).
    const bool secretAnswer = frame->m_length != 0 && frame->directionOfProtocol() != ZkProt::kDirRequest &&
                              static_cast<int>(frame->commandOfProtocol()) == m_stack->m_secretAnswerCommand.load();
    if (logger->isLogOn(QuirnLogger::kLogProtocol))
        logger->logReceiveProtocol(m_stack, frame, valid, secretAnswer);
    else
        logger->logReceivePayload(m_stack, frame, valid, secretAnswer);
}

int32_t QuirnReceive::askPlugin(QuirnPlugin* plugin, ZkProt* frame) {
    frame->m_length = 0;
    frame->m_protocol[0] = 0;
    const Clock::time_point asked = Clock::now();
    const int32_t r = plugin->pliReceive(m_stack->m_portHandle.load(), frame->m_protocol, ZkProt::kMaxFrameSize);
    if (r >= 0) {
        frame->m_length =
            static_cast<uint32_t>(r) <= ZkProt::kMaxFrameSize ? static_cast<uint32_t>(r) : ZkProt::kMaxFrameSize;
        return r;
    }
    if (r == QUIRN_NO_DATA && Clock::now() - asked < kMinNoDataWait && !m_terminate.load()) pause(kNoDataPauseMs);
    return r;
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
        const int32_t r = askPlugin(plugin, frame);
        if (r >= 0) {
            const bool valid = frame->isValidProtocol();
            logReceived(frame, valid);
            if (limited && deadline < Clock::now()) {
                QUIRN_LOG_ERROR(m_stack->m_logger, QuirnLogger::kLogReader | QuirnLogger::kLogProtocol,
                                "Frame after the receive timeout dropped");
                frame->m_length = 0;
                return QUIRN_ERR_RECEIVE_TIMEOUT;
            }
            return valid ? QUIRN_OK : QUIRN_ERR_INVALID_FRAME;
        }
        if (r != QUIRN_NO_DATA) return r;
        if (limited && deadline < Clock::now()) return QUIRN_ERR_RECEIVE_TIMEOUT;
        if (m_terminate.load()) return QUIRN_ERR_TERMINATED;
        if (!limited) awaitActivity(plugin);
    }
}

int32_t QuirnReceive::receivePending(ZkProt* frame) {
    frame->m_length = 0;
    frame->m_protocol[0] = 0;
    QuirnPlugin* plugin = m_stack->m_plugin.get();
    if (plugin == nullptr) return QUIRN_ERR_NOT_CONNECTED;
    const int32_t r = plugin->pliReceivePending(m_stack->m_portHandle.load(), frame->m_protocol, ZkProt::kMaxFrameSize);
    if (r < 0) return r;
    frame->m_length = static_cast<uint32_t>(r) <= ZkProt::kMaxFrameSize ? static_cast<uint32_t>(r) : ZkProt::kMaxFrameSize;
    const bool valid = frame->isValidProtocol();
    logReceived(frame, valid);
    return valid ? QUIRN_OK : QUIRN_ERR_INVALID_FRAME;
}
