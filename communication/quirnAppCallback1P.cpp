/*
 * Runs the one-port callback thread, which takes reader requests from a bounded queue, passes them
 * one at a time to the application's events object and transmits the answers. The receiving side
 * fills the queue under the mutex that also guards the flags. That mutex is released around the
 * callback and the transmission, so a slow application does not block the putters until the queue
 * is full. Once terminate sets its flag, the loop gives queued frames back to the pool and the
 * same thread ends the connection.
 */
#include "quirnAppCallback1P.h"

#include "quirnLogger.h"
#include "quirnStack.h"
#include "quirnStackEvents.h"
#include "quirnTransmit.h"

// The join has to happen here: m_mutex and the conditions are declared after m_worker and so are
// destroyed before it, while the thread still uses them.
QuirnAppCallback1P::~QuirnAppCallback1P() {
    terminate(false);
    m_worker.join();
}

void QuirnAppCallback1P::prepare(bool connectedByReader) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_terminate = false;
    m_disconnectedByReader = false;
    m_connectedByReader = connectedByReader;
    dropQueued();
}

void QuirnAppCallback1P::dropQueued() {
    while (!m_requests.empty()) {
        m_pool->give(std::move(m_requests.front()));
        m_requests.pop_front();
    }
}

bool QuirnAppCallback1P::start() {
    if (m_worker.isRunning()) {
        QUIRN_LOG_ERROR(m_stack->m_logger, QuirnLogger::kLogReader, "1port application callback: thread already started");
        return false;
    }
    return m_worker.start([this] { run(); });
}

void QuirnAppCallback1P::terminate(bool disconnectedByReader) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_terminate = true;
        // Only ever set here, so a later terminate(false), such as the destructor's, does not
        // erase a close by the reader.
        if (disconnectedByReader) m_disconnectedByReader = true;
    }
    m_requestCondition.notify_all();
    m_slotFreed.notify_all();
}

bool QuirnAppCallback1P::hasRoom() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests.size() < kMaxQueued;
}

// With mayWait false the bound is not enforced: a 65th frame is queued at once.
bool QuirnAppCallback1P::putRdrRequest(QuirnFramePool::Frame frame, bool mayWait) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (mayWait && m_requests.size() >= kMaxQueued && !m_terminate) {
        ++m_puttersWaiting;
        m_slotFreed.wait(lock, [this] { return m_requests.size() < kMaxQueued || m_terminate; });
        --m_puttersWaiting;
    }
    // Tested after the wait too, because terminate ends that wait without freeing a slot.
    if (m_terminate) {
        lock.unlock();
        m_pool->give(std::move(frame));
        return false;
    }
    m_requests.push_back(std::move(frame));
    // A thread that is busy with an earlier request takes this one next
    // without being woken.
    const bool wake = m_threadWaiting;
    lock.unlock();
    if (wake) m_requestCondition.notify_one();
    return true;
}

void QuirnAppCallback1P::run() {
    QuirnLogger* logger = m_stack->m_logger;
    QuirnStackEvents* events = m_stack->m_events;
    bool connectedByReader;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        connectedByReader = m_connectedByReader;
    }
    if (connectedByReader) {
        QUIRN_LOG(logger, QuirnLogger::kLogReader, "1port application callback thread started: connected by reader");
        if (events != nullptr) events->connectedByReader(m_stack);
    } else {
        QUIRN_LOG(logger, QuirnLogger::kLogReader, "1port application callback thread started: connected by host");
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_terminate) {
        if (m_requests.empty()) {
            m_threadWaiting = true;
            m_requestCondition.wait(lock, [this] { return !m_requests.empty() || m_terminate; });
            m_threadWaiting = false;
            continue;
        }
        // Taken out before the callback runs, so the receiver can go on.
        QuirnFramePool::Frame request = std::move(m_requests.front());
        m_requests.pop_front();
        const bool roomForPutter = m_puttersWaiting > 0;
        lock.unlock();
        if (roomForPutter) m_slotFreed.notify_all();
        // A negative result means nothing is sent; without an events object each request is
        // consumed unanswered.
        const int32_t r = events != nullptr ? events->readerRequest(m_stack, request.get(), &m_answer) : -1;
        m_pool->give(std::move(request));
        lock.lock();
        // Terminate may have come during the callback; the answer is then dropped.
        if (r >= 0 && !m_terminate) {
            lock.unlock();
            m_stack->m_transmitter->transmitProtocol(&m_answer);
            lock.lock();
        }
    }
    // Requests still queued are not answered any more.
    dropQueued();
    lock.unlock();
    m_slotFreed.notify_all();
    endConnection();
}

void QuirnAppCallback1P::endConnection() {
    QuirnLogger* logger = m_stack->m_logger;
    QuirnStackEvents* events = m_stack->m_events;
    // The receiver thread is the only other thread that uses the plug-in: it
    // has ended and is joined before the plug-in goes. Its report of a close
    // by the reader is in once it has ended.
    m_receiver->endThread();
    bool disconnectedByReader;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        disconnectedByReader = m_disconnectedByReader;
    }
    // The two events enclose the teardown: the first comes while the stack's connection still
    // stands, the second once it has ended.
    if (disconnectedByReader && events != nullptr) events->disconnectedByReader(m_stack);
    m_stack->endConnection();
    if (disconnectedByReader && events != nullptr) events->connectionEndedByReader(m_stack);
    if (disconnectedByReader)
        QUIRN_LOG(logger, QuirnLogger::kLogReader, "1port application callback thread stopped: disconnected by reader");
    else
        QUIRN_LOG(logger, QuirnLogger::kLogReader, "1port application callback thread stopped: disconnected by host");
    // Once the connection lock is free, a new connection may call prepare and reset the flags,
    // hence the local copy above and no member use after this.
    m_receiver->connectionEnded();
}
