#include "quirnAppChannel2P.h"

#include <cstring>

#include "quirnError.h"
#include "quirnLogger.h"
#include "quirnStack.h"
#include "quirnTransmit.h"

namespace {
constexpr uint32_t kDropLog = QuirnLogger::kLogReader | QuirnLogger::kLogProtocol;
}  // namespace

void QuirnAppChannel2P::drain(QuirnReceive::Clock::time_point deadline) {
    QuirnReceive* receiver = m_stack->m_receiver;
    // No count bound: everything already there belongs to earlier commands.
    // The deadline only stops a peer that writes without end.
    unsigned dropped = 0;
    while (QuirnReceive::Clock::now() < deadline) {
        const int32_t r = receiver->receiveLeftover(&m_response);
        if (r == QUIRN_OK) {
            m_line.answerArrived(m_response.commandOfProtocol(), true);
        } else if (r == QUIRN_ERR_INVALID_FRAME) {
            m_line.lose();
        } else {
            break;
        }
        QuirnStack::wipeAnswer(m_response);
        ++dropped;
    }
    if (dropped > 0)
        QUIRN_LOG_ERROR(m_stack->m_logger, kDropLog, dropped << " frames of earlier commands dropped before the request");
}

int32_t QuirnAppChannel2P::receiveFrame(bool limited, QuirnReceive::Clock::time_point deadline) {
    QuirnReceive* receiver = m_stack->m_receiver;
    if (limited && !m_cannotBound) {
        // The plug-in's wait is bounded by the deadline: a receive timeout
        // lasts its own length, not the next multiple of the plug-in's window.
        while (true) {
            const int32_t r = receiver->receiveBefore(&m_response, deadline);
            if (r == QUIRN_ERR_NOT_IMPLEMENTED) break;
            if (r != QUIRN_NO_DATA) return r;
        }
        m_cannotBound = true;
    }
    return receiver->receiveUntil(&m_response, limited, deadline);
}

int32_t QuirnAppChannel2P::barrier(bool limited, QuirnReceive::Clock::time_point deadline) {
    QuirnReceive* receiver = m_stack->m_receiver;
    if (m_line.barrierUp())
        QUIRN_LOG(m_stack->m_logger, kDropLog, "Probe still unanswered: a fresh probe sent before the request");
    else if (!m_line.inStep())
        QUIRN_LOG(m_stack->m_logger, kDropLog, "Line out of step: probe sent before the request");
    // Only a line out of step gives up the head of a frame: on a line in
    // step (the regular check) it is something still arriving.
    if (!m_line.inStep()) receiver->heldIsStale();
    ZkProt& probe = m_response;  // free until the probe's answer is received
    probe.setPayload(QuirnLineStep::kProbe, sizeof(QuirnLineStep::kProbe), m_stack->m_generation,
                     ZkProt::kDirRequest, m_stack->m_busAddress);
    const int32_t sent = m_stack->m_transmitter->transmitProtocol(&probe);
    if (sent < 0) {
        m_line.lose();
        return sent;
    }
    m_line.probeSent();
    unsigned dropped = 0;
    int32_t r = QUIRN_OK;
    while (m_line.barrierUp()) {
        r = receiveFrame(limited, deadline);
        // Dropped, whatever it was: nothing of it stays.
        const int echoed = m_response.commandOfProtocol();
        QuirnStack::wipeAnswer(m_response);
        if (r == QUIRN_OK) {
            if (!m_line.answerArrived(echoed, false)) ++dropped;
            r = QUIRN_OK;
            continue;
        }
        if (r != QUIRN_ERR_INVALID_FRAME) break;
        ++dropped;
        r = QUIRN_OK;
    }
    if (dropped > 0) QUIRN_LOG_ERROR(m_stack->m_logger, kDropLog, dropped << " stale frames dropped before the probe's answer");
    if (r == QUIRN_ERR_RECEIVE_TIMEOUT)
        QUIRN_LOG_ERROR(m_stack->m_logger, kDropLog, "Probe not answered: the request is not sent");
    return r;
}

int32_t QuirnAppChannel2P::receiveAnswer(int command, int32_t timeout) {
    const QuirnReceive::Clock::time_point deadline =
        QuirnReceive::Clock::now() + std::chrono::milliseconds(timeout > 0 ? timeout : 0);
    while (true) {
        const int32_t r = receiveFrame(timeout > 0, deadline);
        if (r != QUIRN_OK) {
            // No answer, or a spoilt one: the reader's next frames may be
            // anything (the late answer, the rest of a cut one).
            QuirnStack::wipeAnswer(m_response);
            m_line.lose();
            return r;
        }
        const int echoed = m_response.commandOfProtocol();
        // The late answer of a probe (the reader answers in order, so it
        // comes before this command's own) or, while the barrier is up, a
        // stale frame: never an answer.
        if (m_line.isProbeAnswer(echoed) || m_line.barrierUp()) {
            if (!m_line.answerArrived(echoed, false))
                QUIRN_LOG_ERROR(m_stack->m_logger, kDropLog, "Stale frame dropped");
            QuirnStack::wipeAnswer(m_response);
            continue;
        }
        if (command < 0 || echoed == command) {
            if (m_line.answerLost(m_stack->m_receiver->lostAnswers(), command < 0)) {
                QUIRN_LOG_ERROR(m_stack->m_logger, kDropLog, "An answer frame was lost: the one that came is not taken");
                QuirnStack::wipeAnswer(m_response);
                m_line.lose();
                return QUIRN_ERR_INVALID_FRAME;
            }
            if (command >= 0) {
                m_line.ownAnswer();
                m_stack->ownAnswerTaken();
            }
            return QUIRN_OK;
        }
        QUIRN_LOG_ERROR(m_stack->m_logger, kDropLog, "Answer to another command dropped");
        QuirnStack::wipeAnswer(m_response);
        m_line.lose();
        m_line.staleSeen();
    }
}

int32_t QuirnAppChannel2P::checkLine() {
    QuirnReceive* receiver = m_stack->m_receiver;
    if (receiver->isTerminated()) return QUIRN_ERR_TERMINATED;
    const int32_t timeout = receiver->m_receiveTimeout.load();
    m_stack->m_headWaitMs = timeout;
    const QuirnReceive::Clock::time_point deadline =
        QuirnReceive::Clock::now() + std::chrono::milliseconds(timeout > 0 ? timeout : 0);
    drain(timeout > 0 ? deadline : QuirnReceive::Clock::time_point::max());
    const int32_t r = barrier(timeout > 0, deadline);
    if (r != QUIRN_OK) return r;
    // Answers nobody took since the last check, after commands that
    // returned 0: one of those may have been another's.
    if (m_line.takeSlip()) {
        QUIRN_LOG_ERROR(m_stack->m_logger, kDropLog, "Line check: answers came before the probe's");
        return QUIRN_ERR_OUT_OF_STEP;
    }
    return QUIRN_OK;
}

int32_t QuirnAppChannel2P::transceive(const unsigned char* request, uint32_t length, unsigned char* answer,
                                      uint32_t* answerLength) {
    if (answer == nullptr || answerLength == nullptr) return QUIRN_ERR_NULL_POINTER;
    const int32_t r = exchange(request, length, answer, answerLength);
    m_line.commandEnded(r == QUIRN_OK);
    return r;
}

int32_t QuirnAppChannel2P::exchange(const unsigned char* request, uint32_t length, unsigned char* answer,
                                    uint32_t* answerLength) {
    QuirnReceive* receiver = m_stack->m_receiver;
    if (receiver->isTerminated()) return QUIRN_ERR_TERMINATED;
    // One reading of the timeout for the whole command: its heads wait as
    // long as it does, whatever another thread sets meanwhile.
    const int32_t timeout = receiver->m_receiveTimeout.load();
    m_stack->m_headWaitMs = timeout;
    const bool sending = request != nullptr && length != 0;
    if (sending) {
        if (!m_request.setPayload(request, length, m_stack->m_generation, ZkProt::kDirRequest, m_stack->m_busAddress))
            return QUIRN_ERR_PAYLOAD_TOO_LARGE;
        const QuirnReceive::Clock::time_point deadline =
            QuirnReceive::Clock::now() + std::chrono::milliseconds(timeout > 0 ? timeout : 0);
        drain(timeout > 0 ? deadline : QuirnReceive::Clock::time_point::max());
        if (m_line.needsProbe()) {
            const int32_t r = barrier(timeout > 0, deadline);
            if (r != QUIRN_OK) {
                m_request.wipeSecretPayload(&m_stack->requestMarks());
                return r;
            }
        }
        // From here on a frame with its command byte may answer it: its
        // answer's marks join those the line still keeps.
        m_stack->requestGoesOut();
        m_line.lossesAt(receiver->lostAnswers());
        const int32_t sent = m_stack->m_transmitter->transmitProtocol(&m_request, &m_stack->requestMarks());
        m_request.wipeSecretPayload(&m_stack->requestMarks());
        if (sent < 0) {
            m_line.lose();
            return sent;
        }
        m_line.requestSent();
    } else {
        QUIRN_LOG(m_stack->m_logger, QuirnLogger::kLogReader, "Transmit skipped");
    }
    // The command is known when a request went out: an answer that does not
    // echo it belongs to another command and is not this one's.
    const int32_t r = receiveAnswer(sending ? request[0] : -1, timeout);
    if (r < 0) return r;  // receiveAnswer has wiped what it received
    unsigned int payloadLength = 0;
    const unsigned char* payload = m_response.payload(payloadLength);
    int32_t result = QUIRN_ERR_PAYLOAD_TOO_LARGE;
    if (*answerLength >= payloadLength) {
        std::memcpy(answer, payload, payloadLength);
        *answerLength = payloadLength;
        m_stack->m_handedMarks = m_response.m_loggedMarks;
        result = QUIRN_OK;
    }
    // The caller's buffer is the answer's only copy.
    QuirnStack::wipeAnswer(m_response);
    return result;
}
