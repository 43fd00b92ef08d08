#include "quirnReceiver1P.h"

#include "quirnAppCallback1P.h"
#include "quirnAppTransceive1P.h"
#include "quirnError.h"
#include "quirnLogger.h"
#include "quirnReceive.h"
#include "quirnStack.h"

namespace {
// Pause after a receive error other than a disconnect, so that a plug-in
// failing without waiting cannot keep the thread busy.
constexpr int kErrorPauseMs = 10;
}  // namespace

QuirnReceiver1P::QuirnReceiver1P(QuirnStack* stack, QuirnAppTransceive1P* transceiver, QuirnAppCallback1P* callback,
                                 QuirnFramePool* pool)
    : m_stack(stack), m_transceiver(transceiver), m_callback(callback), m_pool(pool) {
    m_callback->attach(this);
    m_transceiver->attach(this);
}

QuirnReceiver1P::~QuirnReceiver1P() { stopAndJoin(); }

bool QuirnReceiver1P::start(bool connectedByReader) {
    // The threads of the connection before have released its lock, the last
    // step of their work: joining them takes no time.
    m_worker.join();
    m_callback->join();
    bool receiverStarted = false;
    bool callbackStarted = false;
    {
        std::lock_guard<std::mutex> lock(m_lifeMutex);
        if (m_connectionRunning || m_worker.isRunning()) {
            QUIRN_LOG_ERROR(m_stack->m_logger, QuirnLogger::kLogReader, "1port receiver: thread already started");
            return false;
        }
        m_transceiver->reset();
        m_terminate = false;
        if (m_stack->m_receiver != nullptr) m_stack->m_receiver->reset();
        m_callback->prepare(connectedByReader);
        m_connectedByReader = connectedByReader;
        m_connectionRunning = true;
        receiverStarted = m_worker.start([this] { run(); });
        // Without a receiver thread nothing would end the callback thread.
        if (!receiverStarted) m_callback->terminate(false);
        callbackStarted = m_callback->start();
    }
    if (callbackStarted) {
        if (receiverStarted) return true;
        QUIRN_LOG_ERROR(m_stack->m_logger, QuirnLogger::kLogReader, "1port receiver: no receiver thread, connection ended");
        // The callback thread, told to end, ends the connection. A host's
        // connect waits for that, so that it returns with the connection
        // gone; it runs no callback on the way.
        if (!connectedByReader) m_callback->join();
        return false;
    }
    QUIRN_LOG_ERROR(m_stack->m_logger, QuirnLogger::kLogReader, "1port receiver: no callback thread, connection ended");
    m_callback->endConnection();
    return false;
}

void QuirnReceiver1P::terminate() {
    m_terminate = true;
    if (m_stack->m_receiver != nullptr) m_stack->m_receiver->terminate();
    m_transceiver->wakeThread();  // it may wait for a command to give the receive role back
}

QuirnConnectionLock::Ending QuirnReceiver1P::stop(bool acceptedOnly) {
    std::lock_guard<std::mutex> lock(m_lifeMutex);
    if (!m_connectionRunning || (acceptedOnly && !m_connectedByReader)) return QuirnConnectionLock::Ending();
    // The lock is held until connectionEnded(), which needs this mutex.
    const QuirnConnectionLock::Ending ending = m_stack->m_connectionLock.ending();
    terminate();
    // Also lets a receiver go that waits to hand the callback thread a request.
    m_callback->terminate(false);
    return m_callback->isCurrentThread() ? QuirnConnectionLock::Ending() : ending;
}

void QuirnReceiver1P::stopAndJoin() {
    stop().wait();
    m_worker.join();
    m_callback->join();
}

void QuirnReceiver1P::endThread() {
    terminate();
    m_worker.join();
    // A command reading the connection has let go of it too.
    m_transceiver->closeReceive();
}

void QuirnReceiver1P::connectionEnded() {
    std::lock_guard<std::mutex> lock(m_lifeMutex);
    m_connectionRunning = false;
    m_stack->m_connectionLock.release();
}

void QuirnReceiver1P::sortFrame(QuirnFramePool::Frame frame, bool mayWait,
                                std::vector<QuirnFramePool::Frame>* responses) {
    QuirnLogger* logger = m_stack->m_logger;
    const unsigned char generation = frame->generation();
    if (generation == ZkProt::kGenEnhanced) {
        const unsigned char direction = frame->directionOfProtocol();
        if (direction & 0x01) {
            QUIRN_LOG(logger, QuirnLogger::kLogReader, "Protocol generation enhanced reader request to app");
            m_callback->putRdrRequest(std::move(frame), mayWait);
        } else if (direction & 0x02) {
            QUIRN_LOG(logger, QuirnLogger::kLogReader, "Protocol generation enhanced reader response to app");
            if (responses != nullptr)
                responses->push_back(std::move(frame));
            else
                m_transceiver->putRdrResponse(std::move(frame));
        } else {
            QUIRN_LOG_ERROR(logger, QuirnLogger::kLogReader, "Protocol generation enhanced with unexpected trail");
            m_pool->give(std::move(frame));
            m_transceiver->noteSpoilt();
        }
        return;
    }
    if (generation == ZkProt::kGenAdvanced)
        QUIRN_LOG_ERROR(logger, QuirnLogger::kLogReader, "Protocol generation advanced is not supported");
    else if (generation == ZkProt::kGenStandard)
        QUIRN_LOG_ERROR(logger, QuirnLogger::kLogReader, "Protocol generation standard is not supported");
    else
        QUIRN_LOG_ERROR(logger, QuirnLogger::kLogReader, "Unknown protocol generation");
    m_pool->give(std::move(frame));
    m_transceiver->noteSpoilt();
}

bool QuirnReceiver1P::requestRoom() { return m_callback->hasRoom(); }

void QuirnReceiver1P::sortPending(bool mayWait, std::vector<QuirnFramePool::Frame>* responses, size_t limit,
                                  bool leftover) {
    QuirnReceive* receiver = m_stack->m_receiver;
    for (size_t n = 0; n < limit; ++n) {
        if (!mayWait && !m_callback->hasRoom()) break;
        QuirnFramePool::Frame more = m_pool->take();
        const int32_t r = leftover ? receiver->receiveLeftover(more.get()) : receiver->receivePending(more.get());
        if (r == QUIRN_OK) {
            // A reader request may wait for room at the callback thread,
            // whose callback may wait for one of the responses gathered so
            // far: they go first.
            const bool response = more->generation() == ZkProt::kGenEnhanced &&
                                  (more->directionOfProtocol() & 0x03) == 0x02;
            if (responses != nullptr && !response) m_transceiver->putRdrResponses(*responses, &m_terminate);
            sortFrame(std::move(more), mayWait, responses);
            continue;
        }
        m_pool->give(std::move(more));
        if (r != QUIRN_ERR_INVALID_FRAME) break;
        m_transceiver->noteSpoilt();
    }
}

void QuirnReceiver1P::sortWithArrived(QuirnFramePool::Frame frame) {
    std::vector<QuirnFramePool::Frame>& responses = m_responses;
    responses.clear();
    sortFrame(std::move(frame), true, &responses);
    if (responses.empty()) return;
    // A response goes to the command together with the whole frames that
    // came with it (a doubled answer written at once): the command then
    // finds the extra one queued behind its own and the next request drops
    // it, instead of taking it for its answer. No more are read than the
    // response queue has room for.
    const size_t room = m_transceiver->responseRoom();
    if (room > responses.size()) sortPending(true, &responses, room - responses.size());
    m_transceiver->putRdrResponses(responses, &m_terminate);
}

void QuirnReceiver1P::run() {
    QuirnLogger* logger = m_stack->m_logger;
    QUIRN_LOG(logger, QuirnLogger::kLogReader, "1port receiver thread started");
    bool disconnected = false;
    bool holding = false;  // the receive role
    QuirnReceive* receiver = m_stack->m_receiver;
    while (!m_terminate.load()) {
        if (!holding) {
            const QuirnAppTransceive1P::Turn turn = m_transceiver->takeRole(m_terminate);
            if (turn == QuirnAppTransceive1P::Turn::kStop) break;
            if (turn == QuirnAppTransceive1P::Turn::kPeerClosed) {  // read by a waiting command
                disconnected = true;
                QUIRN_LOG(logger, QuirnLogger::kLogReader, "Detected disconnect by reader");
                break;
            }
            holding = true;
        }
        QuirnFramePool::Frame frame = m_pool->take();
        // What has arrived first; with nothing there, a plug-in that has an
        // idle descriptor is waited on outside the plug-in, where a command
        // can take the receive role over without interrupting this thread.
        int32_t r = receiver->receivePending(frame.get());
        if (r == QUIRN_NO_DATA) {
            const int fd = receiver->idleDescriptor();
            if (fd >= 0 && m_transceiver->idleRole(fd)) {
                m_pool->give(std::move(frame));
                receiver->sleepIdle();
                const QuirnAppTransceive1P::Turn turn = m_transceiver->resumeRole(m_terminate);
                if (turn == QuirnAppTransceive1P::Turn::kStop) break;
                if (turn == QuirnAppTransceive1P::Turn::kPeerClosed) {
                    disconnected = true;
                    QUIRN_LOG(logger, QuirnLogger::kLogReader, "Detected disconnect by reader");
                    break;
                }
                continue;
            }
            r = receiver->receiveProtocol(frame.get());
        }
        if (r == QUIRN_ERR_DISCONNECTED_BY_PEER) {
            disconnected = true;
            QUIRN_LOG(logger, QuirnLogger::kLogReader, "Detected disconnect by reader");
            break;
        }
        if (r < 0) {
            // QUIRN_NO_DATA: a command interrupted the receive to read itself.
            m_pool->give(std::move(frame));
            if (r == QUIRN_ERR_INVALID_FRAME) m_transceiver->noteSpoilt();
            if (r != QUIRN_ERR_INVALID_FRAME && r != QUIRN_ERR_TERMINATED && r != QUIRN_ERR_RECEIVE_TIMEOUT &&
                r != QUIRN_NO_DATA)
                receiver->pause(kErrorPauseMs);
        } else if (m_terminate.load()) {
            m_pool->give(std::move(frame));
            break;
        } else {
            sortWithArrived(std::move(frame));
        }
        holding = m_transceiver->keepRole();
    }
    m_transceiver->threadLeaves();
    QUIRN_LOG(logger, QuirnLogger::kLogReader, "1port receiver thread stopped");
    m_transceiver->terminate(disconnected ? QUIRN_ERR_DISCONNECTED_BY_PEER : QUIRN_ERR_TERMINATED);
    m_callback->terminate(disconnected);
}
