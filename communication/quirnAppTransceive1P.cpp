#include "quirnAppTransceive1P.h"

#include <chrono>
#include <cstring>

#include "quirnError.h"
#include "quirnLogger.h"
#include "quirnStack.h"
#include "quirnTransmit.h"

namespace {
using SteadyClock = std::chrono::steady_clock;
constexpr uint32_t kDropLog = QuirnLogger::kLogReader | QuirnLogger::kLogProtocol;
}  // namespace

void QuirnAppTransceive1P::dropQueued() {
    while (!m_responses.empty()) {
        QUIRN_LOG(m_stack->m_logger, QuirnLogger::kLogReader, "Response of an earlier command dropped");
        m_pool->give(std::move(m_responses.front()));
        m_responses.pop_front();
    }
}

void QuirnAppTransceive1P::reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_terminateCode = 0;
    m_settle.clear();
    dropQueued();
}

void QuirnAppTransceive1P::settle(std::unique_lock<std::mutex>& lock) {
    m_settle.start();
    while (m_terminateCode == 0) {
        while (!m_responses.empty() && m_settle.owing()) {
            QUIRN_LOG(m_stack->m_logger, kDropLog, "Response of an earlier command dropped");
            m_settle.arrived(m_responses.front()->commandOfProtocol());
            m_pool->give(std::move(m_responses.front()));
            m_responses.pop_front();
        }
        if (!m_settle.owing()) break;
        const SteadyClock::time_point until = m_settle.until();
        if (SteadyClock::now() >= until) break;
        m_responseCondition.wait_until(lock, until, [this] { return !m_responses.empty() || m_terminateCode != 0; });
    }
    m_settle.clear();
}

void QuirnAppTransceive1P::terminate(int32_t code) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_terminateCode == 0) m_terminateCode = code;
    }
    m_responseCondition.notify_all();
}

void QuirnAppTransceive1P::putRdrResponse(QuirnFramePool::Frame frame) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_responses.size() >= kMaxQueued) {
            QUIRN_LOG_ERROR(m_stack->m_logger, QuirnLogger::kLogReader, "Response queue full: oldest response dropped");
            m_pool->give(std::move(m_responses.front()));
            m_responses.pop_front();
        }
        m_responses.push_back(std::move(frame));
    }
    m_responseCondition.notify_all();
}

int32_t QuirnAppTransceive1P::transceive(const unsigned char* request, uint32_t length, unsigned char* answer,
                                         uint32_t* answerLength) {
    QuirnLogger* logger = m_stack->m_logger;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_terminateCode != 0) return m_terminateCode;
    if (answer == nullptr || answerLength == nullptr || (length != 0 && request == nullptr))
        return QUIRN_ERR_NULL_POINTER;
    if (length != 0) {
        if (!m_request.setPayload(request, length, m_stack->m_generation, ZkProt::kDirRequest, m_stack->m_busAddress))
            return QUIRN_ERR_PAYLOAD_TOO_LARGE;
        if (m_settle.owing()) settle(lock);
        if (m_terminateCode != 0) return m_terminateCode;
        dropQueued();
        lock.unlock();
        m_stack->noteRequest(request, length);
        const int32_t sent = m_stack->m_transmitter->transmitProtocol(&m_request);
        m_request.wipeSecretPayload();
        lock.lock();
        if (sent < 0) return sent;
    } else {
        QUIRN_LOG(logger, QuirnLogger::kLogReader, "Transmit skipped");
    }

    // The command is known when a request went out: a response that does not
    // echo it belongs to another command and is not this one's.
    const int command = length != 0 ? request[0] : -1;
    const int32_t timeout = m_receiveTimeout.load();
    QUIRN_LOG(logger, QuirnLogger::kLogReader, "Tout=" << static_cast<int64_t>(timeout) * 1000);
    const SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::milliseconds(timeout > 0 ? timeout : 0);
    QuirnFramePool::Frame response;
    while (!response) {
        m_responseCondition.wait_until(lock, deadline, [this] { return !m_responses.empty() || m_terminateCode != 0; });
        if (m_responses.empty()) {
            if (m_terminateCode != 0) return m_terminateCode;
            m_settle.owe(command);
            return QUIRN_ERR_RECEIVE_TIMEOUT;
        }
        response = std::move(m_responses.front());
        m_responses.pop_front();
        if (command >= 0 && response->commandOfProtocol() != command) {
            QUIRN_LOG_ERROR(logger, kDropLog, "Answer to another command dropped");
            m_pool->give(std::move(response));
        }
    }
    lock.unlock();
    unsigned int payloadLength = 0;
    const unsigned char* payload = response->payload(payloadLength);
    int32_t result = QUIRN_ERR_PAYLOAD_TOO_LARGE;
    if (*answerLength >= payloadLength) {
        std::memcpy(answer, payload, payloadLength);
        *answerLength = payloadLength;
        result = QUIRN_OK;
    }
    m_pool->give(std::move(response));
    return result;
}
