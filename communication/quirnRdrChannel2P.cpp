/*
 * Serves requests from a connected reader on a thread of its own: each received frame goes to the
 * stack's events object, and the answer that object fills in is sent back through the same stack.
 * The caller drives the thread with start and stop, where terminate only asks for the end and stop
 * also joins. However the loop ends, the thread itself reports the disconnect, ends the connection
 * and releases the connection lock.
 */
#include "quirnRdrChannel2P.h"

#include "quirnError.h"
#include "quirnLogger.h"
#include "quirnReceive.h"
#include "quirnStack.h"
#include "quirnStackEvents.h"
#include "quirnTransmit.h"

namespace {
// Pause after a receive error other than a disconnect, so that a plug-in
// failing without waiting cannot keep the thread busy.
constexpr int kErrorPauseMs = 10;
}  // namespace

QuirnRdrChannel2P::~QuirnRdrChannel2P() { stop(); }

bool QuirnRdrChannel2P::start() {
    if (m_worker.isRunning()) {
        QUIRN_LOG_ERROR(m_stack->m_logger, QuirnLogger::kLogReader, "2port reader channel: thread already started");
        return false;
    }
    m_terminate = false;
    // Terminate left the receiver told to stop, so it is reset together with the flag, before the
    // new thread makes its first receive.
    if (m_stack->m_receiver != nullptr) m_stack->m_receiver->reset();
    return m_worker.start([this] { run(); });
}

void QuirnRdrChannel2P::terminate() {
    m_terminate = true;
    if (m_stack->m_receiver != nullptr) m_stack->m_receiver->terminate();
}

void QuirnRdrChannel2P::stop() {
    terminate();
    m_worker.join();
}

void QuirnRdrChannel2P::run() {
    QuirnLogger* logger = m_stack->m_logger;
    QuirnStackEvents* events = m_stack->m_events;
    QuirnReceive* receiver = m_stack->m_receiver;
    QUIRN_LOG(logger, QuirnLogger::kLogReader, "2port reader channel thread started");
    if (events != nullptr) events->connectedByReader(m_stack);
    while (!m_terminate.load()) {
        const int32_t r = receiver->receiveProtocol(&m_request);
        if (r == QUIRN_ERR_DISCONNECTED_BY_PEER) break;
        if (r < 0) {
            if (r != QUIRN_ERR_INVALID_FRAME && r != QUIRN_ERR_TERMINATED && r != QUIRN_ERR_RECEIVE_TIMEOUT)
                receiver->pause(kErrorPauseMs);
            continue;
        }
        if (m_terminate.load()) break;
        if (m_request.commandOfProtocol() == 0x77) {
            m_request.copyBusAddrToEndOfPayload();
            QUIRN_LOG(logger, QuirnLogger::kLogReader, "0x77-handicraft done");
        }
        const int32_t answered = events != nullptr ? events->readerRequest(m_stack, &m_request, &m_answer) : -1;
        // A negative result means there is nothing to send: the request stays unanswered and the
        // loop waits for the next one.
        if (answered < 0) continue;
        if (m_terminate.load()) break;
        if (m_stack->m_transmitter->transmitProtocol(&m_answer) == QUIRN_ERR_DISCONNECTED_BY_PEER) break;
    }
    if (events != nullptr) events->disconnectedByReader(m_stack);
    m_stack->endConnection();
    QUIRN_LOG(logger, QuirnLogger::kLogReader, "2port reader channel thread stopped");
    // Released last, so the lock is still held during the disconnect callback and while the
    // connection is being ended.
    m_stack->m_connectionLock.release();
}
