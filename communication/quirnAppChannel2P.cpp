#include "quirnAppChannel2P.h"

#include <cstring>

#include "quirnError.h"
#include "quirnLogger.h"
#include "quirnReceive.h"
#include "quirnStack.h"
#include "quirnTransmit.h"

namespace {
constexpr uint32_t kDropLog = QuirnLogger::kLogReader | QuirnLogger::kLogProtocol;
}  // namespace

void QuirnAppChannel2P::settle() {
    QuirnReceive* receiver = m_stack->m_receiver;
    // Nothing reads this channel between its commands: time since the
    // failure says nothing about the line.
    const bool owing = m_settle.owing();
    if (owing) m_settle.start(false);
    // What is on the line already belongs to an earlier command, owed or not
    // (a late answer, a doubled one): dropped before every request, or the
    // next command would take it for its own.
    for (int n = 0; n < kMaxDroppedFrames; ++n) {
        const int32_t r = receiver->receiveLeftover(&m_response);
        if (r != QUIRN_OK && r != QUIRN_ERR_INVALID_FRAME) break;
        QUIRN_LOG(m_stack->m_logger, kDropLog, "Frame of an earlier command dropped");
        if (owing) m_settle.arrived(m_response.commandOfProtocol());
    }
    while (m_settle.owing()) {
        const QuirnReceive::Clock::time_point until = m_settle.until();
        if (QuirnReceive::Clock::now() >= until) break;
        const int32_t r = receiver->receiveUntil(&m_response, true, until);
        if (r == QUIRN_OK || r == QUIRN_ERR_INVALID_FRAME) {
            QUIRN_LOG(m_stack->m_logger, kDropLog, "Frame of an earlier command dropped");
            m_settle.arrived(m_response.commandOfProtocol());
        } else if (r != QUIRN_ERR_RECEIVE_TIMEOUT) {
            break;  // terminated or the connection failed: the command's own receive tells
        }
    }
}

int32_t QuirnAppChannel2P::receiveAnswer(int command) {
    QuirnReceive* receiver = m_stack->m_receiver;
    const int32_t timeout = receiver->m_receiveTimeout.load();
    const QuirnReceive::Clock::time_point deadline =
        QuirnReceive::Clock::now() + std::chrono::milliseconds(timeout > 0 ? timeout : 0);
    bool held = false;  // m_held may be the answer (see QuirnSettle)
    QuirnReceive::Clock::time_point heldUntil{};
    while (true) {
        const bool limited = timeout > 0 || held;
        QuirnReceive::Clock::time_point until = deadline;
        if (held && (timeout <= 0 || heldUntil < deadline)) until = heldUntil;
        const int32_t r = receiver->receiveUntil(&m_response, limited, until);
        if (r == QUIRN_ERR_RECEIVE_TIMEOUT && held) {
            QUIRN_LOG(m_stack->m_logger, kDropLog, "Nothing more came: the answer kept aside is taken");
            m_settle.heldTaken();
            std::swap(m_response, m_held);
            return QUIRN_OK;
        }
        if (r == QUIRN_ERR_INVALID_FRAME && held) continue;
        if (r != QUIRN_OK) {
            if (r == QUIRN_ERR_RECEIVE_TIMEOUT || r == QUIRN_ERR_INVALID_FRAME) m_settle.owe(command);
            return r;
        }
        if (command < 0) return QUIRN_OK;
        switch (m_settle.judge(m_response.commandOfProtocol(), command)) {
        case QuirnSettle::Verdict::kTake:
            if (held) QUIRN_LOG(m_stack->m_logger, kDropLog, "Answer of an earlier command dropped");
            return QUIRN_OK;
        case QuirnSettle::Verdict::kHold:
            QUIRN_LOG(m_stack->m_logger, kDropLog,
                      (held ? "Answer of an earlier command dropped" : "Answer owed to an earlier command kept aside"));
            std::swap(m_response, m_held);
            held = true;
            heldUntil = QuirnReceive::Clock::now() + QuirnSettle::kQuiet;
            break;
        case QuirnSettle::Verdict::kDrop:
            QUIRN_LOG_ERROR(m_stack->m_logger, kDropLog, "Answer to another command dropped");
            break;
        }
    }
}

int32_t QuirnAppChannel2P::transceive(const unsigned char* request, uint32_t length, unsigned char* answer,
                                      uint32_t* answerLength) {
    if (answer == nullptr || answerLength == nullptr) return QUIRN_ERR_NULL_POINTER;
    QuirnReceive* receiver = m_stack->m_receiver;
    if (receiver->isTerminated()) return QUIRN_ERR_TERMINATED;
    const bool sending = request != nullptr && length != 0;
    if (sending) {
        if (!m_request.setPayload(request, length, m_stack->m_generation, ZkProt::kDirRequest, m_stack->m_busAddress))
            return QUIRN_ERR_PAYLOAD_TOO_LARGE;
        settle();
        m_stack->noteRequest(request, length);
        const int32_t sent = m_stack->m_transmitter->transmitProtocol(&m_request);
        m_request.wipeSecretPayload();
        if (sent < 0) return sent;
    } else {
        QUIRN_LOG(m_stack->m_logger, QuirnLogger::kLogReader, "Transmit skipped");
    }
    // The command is known when a request went out: an answer that does not
    // echo it belongs to another command and is not this one's.
    const int32_t r = receiveAnswer(sending ? request[0] : -1);
    if (r < 0) return r;
    unsigned int payloadLength = 0;
    const unsigned char* payload = m_response.payload(payloadLength);
    if (*answerLength < payloadLength) return QUIRN_ERR_PAYLOAD_TOO_LARGE;
    std::memcpy(answer, payload, payloadLength);
    *answerLength = payloadLength;
    return QUIRN_OK;
}
