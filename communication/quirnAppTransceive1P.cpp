#include "quirnAppTransceive1P.h"

#include <chrono>
#include <cstring>

#include "quirnError.h"
#include "quirnLogger.h"
#include "quirnReceive.h"
#include "quirnReceiver1P.h"
#include "quirnStack.h"
#include "quirnTransmit.h"

namespace {
using SteadyClock = std::chrono::steady_clock;
constexpr uint32_t kDropLog = QuirnLogger::kLogReader | QuirnLogger::kLogProtocol;
}  // namespace

void QuirnAppTransceive1P::popFront() {
    m_pool->give(std::move(m_responses.front()));
    m_responses.pop_front();
    // The receiver thread may wait for room in the queue.
    if (m_threadWaitsForRoom) m_roleCondition.notify_all();
}

size_t QuirnAppTransceive1P::dropQueued() {
    size_t dropped = 0;
    while (!m_responses.empty()) {
        // A late, doubled or uncollected answer, or a probe's.
        m_line.answerArrived(m_responses.front()->commandOfProtocol(), true);
        popFront();
        ++dropped;
    }
    return dropped;
}

void QuirnAppTransceive1P::lineChanged() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_line.reset();
}

void QuirnAppTransceive1P::noteSpoilt() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_line.lose();
}

void QuirnAppTransceive1P::reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_terminateCode = 0;
    m_role = Role::kNone;
    m_receiveClosed = false;
    // Known from the start: a command over a plug-in whose waits nothing can
    // cut short (a device library's) would otherwise wait up to its whole
    // receive timeout for the receiver thread to leave such a wait, only to
    // find then that it cannot read itself, and send its request that late.
    const QuirnPlugin* plugin = m_stack->m_plugin.get();
    m_cannotReceive = plugin != nullptr && !plugin->pliReceivesWithin();
    m_peerClosed = false;
    dropQueued();
    m_line.reset();
}

QuirnAppTransceive1P::Turn QuirnAppTransceive1P::takeRole(const std::atomic<bool>& stop) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_threadWaiting = true;
    m_roleCondition.wait(lock, [&] {
        return stop.load() || m_peerClosed || (m_role == Role::kNone && m_wantRole == 0);
    });
    m_threadWaiting = false;
    if (stop.load()) return Turn::kStop;
    if (m_peerClosed) return Turn::kPeerClosed;
    m_role = Role::kThread;
    m_stack->m_receiver->clearInterrupt();
    return Turn::kTaken;
}

bool QuirnAppTransceive1P::keepRole() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_wantRole == 0) return true;
        m_role = Role::kNone;
    }
    m_responseCondition.notify_all();
    return false;
}

bool QuirnAppTransceive1P::idleRole(int fd) {
    QuirnReceive* receive = m_stack->m_receiver;
    bool released = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Armed only while no command wants to read; under the mutex, so that
        // a command that takes the role after this disarms it.
        const bool armed = m_wantRole == 0;
        if (!receive->armIdle(fd, armed)) return false;
        m_threadAsleep = true;
        // An interrupt meant for a command that has gone would end the sleep at once.
        receive->clearInterrupt();
        if (armed) {
            m_role = Role::kIdle;
        } else {
            m_role = Role::kNone;
            released = true;
        }
    }
    if (released) m_responseCondition.notify_all();
    return true;
}

QuirnAppTransceive1P::Turn QuirnAppTransceive1P::resumeRole(const std::atomic<bool>& stop) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_threadAsleep = false;
        if (m_role == Role::kIdle) {
            m_role = Role::kThread;
            return Turn::kTaken;
        }
    }
    return takeRole(stop);
}

void QuirnAppTransceive1P::threadLeaves() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_threadAsleep = false;
    if (m_role == Role::kThread || m_role == Role::kIdle) m_role = Role::kNone;
    m_responseCondition.notify_all();  // a command may wait for the role
}

void QuirnAppTransceive1P::wakeThread() {
    { std::lock_guard<std::mutex> lock(m_mutex); }
    m_roleCondition.notify_all();
}

void QuirnAppTransceive1P::closeReceive() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_receiveClosed = true;
    if (m_role == Role::kCommand) m_stack->m_receiver->interrupt();
    m_roleCondition.wait(lock, [this] { return m_role != Role::kCommand; });
}

void QuirnAppTransceive1P::terminate(int32_t code) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_terminateCode == 0) m_terminateCode = code;
        // A command that reads ends its wait in the plug-in at once.
        if (m_role == Role::kCommand) m_stack->m_receiver->interrupt();
    }
    m_responseCondition.notify_all();
    m_roleCondition.notify_all();
}

size_t QuirnAppTransceive1P::responseRoom() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_responses.size() < kMaxQueued ? kMaxQueued - m_responses.size() : 0;
}

void QuirnAppTransceive1P::putRdrResponse(QuirnFramePool::Frame frame) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_responses.push_back(std::move(frame));
    }
    m_responseCondition.notify_all();
}

void QuirnAppTransceive1P::putRdrResponses(std::vector<QuirnFramePool::Frame>& frames,
                                           const std::atomic<bool>* stop) {
    if (frames.empty()) return;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Nothing is dropped for want of room: the receiver thread waits,
        // and what it has not read yet stays in the connection. A command
        // that wants to read takes what it holds at once, in order, also
        // past the bound: it reads no further until it has let go.
        if (stop != nullptr && m_responses.size() + frames.size() > kMaxQueued) {
            m_threadWaitsForRoom = true;
            m_roleCondition.wait(lock, [&] {
                return m_responses.size() + frames.size() <= kMaxQueued || m_wantRole > 0 || m_terminateCode != 0 ||
                       stop->load();
            });
            m_threadWaitsForRoom = false;
        }
        for (QuirnFramePool::Frame& frame : frames) m_responses.push_back(std::move(frame));
    }
    frames.clear();
    m_responseCondition.notify_all();
}

void QuirnAppTransceive1P::wantRole(CommandTurn& turn) {
    if (turn.wants || m_cannotReceive || m_receiveClosed || m_peerClosed || m_receiver == nullptr) return;
    turn.wants = true;
    ++m_wantRole;
    // Inside the plug-in the receiver thread must let go itself; asleep in
    // its idle wait it need not even wake up.
    if (m_role == Role::kThread) {
        m_stack->m_receiver->interrupt();
        if (m_threadWaitsForRoom) m_roleCondition.notify_all();
    } else {
        takeRoleNow(turn);
    }
}

void QuirnAppTransceive1P::takeRoleNow(CommandTurn& turn) {
    if (m_role != Role::kNone && m_role != Role::kIdle) return;
    // Over a sleeping receiver thread its wait must not fire for what this
    // command reads: disarmed before the request goes out.
    if (m_role == Role::kIdle) m_stack->m_receiver->disarmIdle();
    m_role = Role::kCommand;
    turn.holds = true;
    m_stack->m_receiver->clearInterrupt();
}

void QuirnAppTransceive1P::leaveRole(CommandTurn& turn) {
    if (!turn.wants) return;
    turn.wants = false;
    --m_wantRole;
    if (turn.holds) {
        turn.holds = false;
        QuirnReceive* receive = m_stack->m_receiver;
        m_role = Role::kNone;
        if (m_wantRole == 0 && m_threadAsleep) {
            // The receiver thread still sleeps: it has the role back without a
            // wake-up and wakes when the next frame comes; unless bytes of an
            // incomplete frame are held (they must go stale in time) or the
            // reader has closed the connection: then it is woken to take over.
            if (!m_receiveClosed && !m_peerClosed && receive->idleDescriptor() >= 0 && receive->rearmIdle())
                m_role = Role::kIdle;
            else
                receive->interrupt();
        }
        if (m_receiveClosed) m_roleCondition.notify_all();
        if (m_wantRole > 0) m_responseCondition.notify_all();  // another command may read now
    } else if (m_wantRole == 0 && m_threadAsleep && m_role == Role::kNone) {
        // It went to sleep disarmed for this command, which did not read.
        if (!m_stack->m_receiver->rearmIdle()) m_stack->m_receiver->interrupt();
        else m_role = Role::kIdle;
    }
    if (m_wantRole == 0 && m_threadWaiting) m_roleCondition.notify_all();
}

bool QuirnAppTransceive1P::receiveTurn(std::unique_lock<std::mutex>& lock, SteadyClock::time_point deadline) {
    QuirnReceive* receive = m_stack->m_receiver;
    // A reader request read now would have no room at the callback thread:
    // reading is left to the receiver thread, which waits for room there and
    // leaves the frames behind in the connection meanwhile.
    if (!m_receiver->requestRoom()) return false;
    lock.unlock();
    QuirnFramePool::Frame frame = m_pool->take();
    const int32_t r = receive->receiveBefore(frame.get(), deadline);
    if (r == QUIRN_OK)
        m_receiver->sortFrame(std::move(frame), false);
    else
        m_pool->give(std::move(frame));
    lock.lock();
    if (r == QUIRN_ERR_INVALID_FRAME) m_line.lose();
    switch (r) {
    case QUIRN_OK:
    case QUIRN_NO_DATA:
    case QUIRN_ERR_INVALID_FRAME:
    case QUIRN_ERR_RECEIVE_TIMEOUT: return true;
    case QUIRN_ERR_NOT_IMPLEMENTED: m_cannotReceive = true; return false;
    case QUIRN_ERR_DISCONNECTED_BY_PEER:
        // The receiver thread ends the connection as if it had read the close.
        m_peerClosed = true;
        return false;
    default: return false;  // terminate or a failing plug-in: the receiver thread's part
    }
}

void QuirnAppTransceive1P::sortArrived(std::unique_lock<std::mutex>& lock, bool leftover) {
    // Only this command adds to the queue while it holds the role: it reads
    // no more than the queue has room for.
    const size_t room = m_responses.size() < kMaxQueued ? kMaxQueued - m_responses.size() : 0;
    if (room == 0) return;
    lock.unlock();
    m_receiver->sortPending(false, nullptr, room, leftover);
    lock.lock();
}

void QuirnAppTransceive1P::awaitRole(std::unique_lock<std::mutex>& lock, CommandTurn& turn) {
    const int32_t timeout = m_commandTimeout;
    const SteadyClock::time_point until = SteadyClock::now() + std::chrono::milliseconds(timeout > 0 ? timeout : 0);
    while (turn.wants && !turn.holds && m_terminateCode == 0) {
        if (m_cannotReceive || m_receiveClosed || m_peerClosed) {
            leaveRole(turn);
            return;
        }
        takeRoleNow(turn);
        if (turn.holds || SteadyClock::now() >= until) return;
        m_responseCondition.wait_until(lock, until);
    }
}

void QuirnAppTransceive1P::drain(std::unique_lock<std::mutex>& lock, CommandTurn& turn) {
    // No count bound: everything already there belongs to earlier commands.
    // The receive timeout only stops a peer that writes without end.
    const int32_t timeout = m_commandTimeout;
    const SteadyClock::time_point until = SteadyClock::now() + std::chrono::milliseconds(timeout > 0 ? timeout : 0);
    size_t dropped = 0;
    while (m_terminateCode == 0) {
        // Read now by a command that holds the receive role, at most what
        // the queue has room for at a time; else queued by the receiver
        // thread, which may hold more frames that wait for room.
        if (turn.holds) sortArrived(lock, true);
        if (m_responses.empty()) {
            if (turn.holds || !m_threadWaitsForRoom) break;
            if (!m_responseCondition.wait_until(lock, until, [this] {
                    return !m_responses.empty() || !m_threadWaitsForRoom || m_terminateCode != 0;
                }))
                break;
            continue;
        }
        dropped += dropQueued();
        if (timeout > 0 && SteadyClock::now() >= until) break;
    }
    if (dropped > 0)
        QUIRN_LOG_ERROR(m_stack->m_logger, kDropLog, dropped << " responses of earlier commands dropped before the request");
}

int32_t QuirnAppTransceive1P::barrier(std::unique_lock<std::mutex>& lock, CommandTurn& turn) {
    QuirnLogger* logger = m_stack->m_logger;
    if (m_line.barrierUp())
        QUIRN_LOG(logger, kDropLog, "Probe still unanswered: a fresh probe sent before the request");
    else if (!m_line.inStep())
        QUIRN_LOG(logger, kDropLog, "Line out of step: probe sent before the request");
    m_probe.setPayload(QuirnLineStep::kProbe, sizeof(QuirnLineStep::kProbe), m_stack->m_generation,
                       ZkProt::kDirRequest, m_stack->m_busAddress);
    lock.unlock();
    // Only a line out of step gives up the head of a frame: on a line in
    // step (the regular check) it is something still arriving.
    const bool outOfStep = !m_line.inStep();
    if (outOfStep) m_stack->m_receiver->heldIsStale();
    const int32_t sent = m_stack->m_transmitter->transmitProtocol(&m_probe);
    lock.lock();
    if (sent < 0) {
        m_line.lose();
        return sent;
    }
    if (m_terminateCode != 0) return m_terminateCode;
    m_line.probeSent();
    const int32_t timeout = m_commandTimeout;
    const SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::milliseconds(timeout > 0 ? timeout : 0);
    size_t dropped = 0;
    int32_t r = QUIRN_OK;
    while (m_line.barrierUp()) {
        QuirnFramePool::Frame frame;
        r = nextResponse(lock, deadline, frame, turn);
        if (r != QUIRN_OK) break;
        if (!m_line.answerArrived(frame->commandOfProtocol(), false)) ++dropped;
        m_pool->give(std::move(frame));
    }
    if (dropped > 0) QUIRN_LOG_ERROR(logger, kDropLog, dropped << " stale responses dropped before the probe's answer");
    if (r == QUIRN_ERR_RECEIVE_TIMEOUT)
        QUIRN_LOG_ERROR(logger, kDropLog, "Probe not answered: the request is not sent");
    return r;
}

int32_t QuirnAppTransceive1P::sendRequest(std::unique_lock<std::mutex>& lock, const unsigned char* request,
                                          uint32_t length, CommandTurn& turn) {
    // Asked before the request is built and sent, so that the receiver
    // thread has let go of the role by the time the answer can come.
    wantRole(turn);
    if (!m_request.setPayload(request, length, m_stack->m_generation, ZkProt::kDirRequest, m_stack->m_busAddress))
        return QUIRN_ERR_PAYLOAD_TOO_LARGE;
    // The receiver thread lets go only once it has sorted what it read (a
    // repeated answer among it): whatever was read before the request goes
    // out is queued by then and dropped below. A thread that cannot let go
    // in time (a plug-in that cannot bound its waits, a reader request that
    // waits for room) reads on, and the command waits for its answer as
    // it would without the role.
    awaitRole(lock, turn);
    if (m_terminateCode == 0) drain(lock, turn);
    int32_t r = m_terminateCode;
    if (r == QUIRN_OK && m_line.needsProbe()) r = barrier(lock, turn);
    if (r != QUIRN_OK) {
        // Not sent: no secret stays in the frame either way.
        m_request.wipeSecretPayload(&m_stack->requestMarks());
        return r;
    }
    // From here on a frame with its command byte may answer it: its
    // answer's marks join those the line still keeps.
    m_stack->requestGoesOut();
    m_line.lossesAt(m_stack->m_receiver->lostAnswers());
    lock.unlock();
    const int32_t sent = m_stack->m_transmitter->transmitProtocol(&m_request, &m_stack->requestMarks());
    m_request.wipeSecretPayload(&m_stack->requestMarks());
    lock.lock();
    if (sent < 0) m_line.lose();
    else m_line.requestSent();
    return sent < 0 ? sent : QUIRN_OK;
}

int32_t QuirnAppTransceive1P::nextResponse(std::unique_lock<std::mutex>& lock, SteadyClock::time_point deadline,
                                           QuirnFramePool::Frame& frame, CommandTurn& turn) {
    while (true) {
        if (!m_responses.empty()) {
            frame = std::move(m_responses.front());
            m_responses.pop_front();
            if (m_threadWaitsForRoom) m_roleCondition.notify_all();
            return QUIRN_OK;
        }
        if (m_terminateCode != 0) return m_terminateCode;
        if (SteadyClock::now() >= deadline) return QUIRN_ERR_RECEIVE_TIMEOUT;
        if (turn.wants && (m_cannotReceive || m_receiveClosed || m_peerClosed)) leaveRole(turn);
        if (turn.wants && !turn.holds) takeRoleNow(turn);
        if (turn.holds) {
            if (!receiveTurn(lock, deadline)) leaveRole(turn);
            continue;
        }
        m_responseCondition.wait_until(lock, deadline);
    }
}

int32_t QuirnAppTransceive1P::awaitResponse(std::unique_lock<std::mutex>& lock, int command,
                                            QuirnFramePool::Frame& response, CommandTurn& turn) {
    QuirnLogger* logger = m_stack->m_logger;
    const int32_t timeout = m_commandTimeout;
    QUIRN_LOG(logger, QuirnLogger::kLogReader, "Tout=" << static_cast<int64_t>(timeout) * 1000);
    const SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::milliseconds(timeout > 0 ? timeout : 0);
    while (true) {
        QuirnFramePool::Frame frame;
        const int32_t r = nextResponse(lock, deadline, frame, turn);
        if (r != QUIRN_OK) {
            // No answer: it may still come, or the rest of a cut one.
            m_line.lose();
            return r;
        }
        const int echoed = frame->commandOfProtocol();
        // The late answer of a probe (the reader answers in order, so it
        // comes before this command's own) or, while the barrier is up, a
        // stale frame: never an answer.
        if (m_line.isProbeAnswer(echoed) || m_line.barrierUp()) {
            if (!m_line.answerArrived(echoed, false)) QUIRN_LOG_ERROR(logger, kDropLog, "Stale response dropped");
            m_pool->give(std::move(frame));
            continue;
        }
        if (command < 0 || echoed == command) {
            if (m_line.answerLost(m_stack->m_receiver->lostAnswers(), command < 0)) {
                QUIRN_LOG_ERROR(logger, kDropLog, "An answer frame was lost: the one that came is not taken");
                m_line.lose();
                m_pool->give(std::move(frame));
                return QUIRN_ERR_INVALID_FRAME;
            }
            if (command >= 0) {
                m_line.ownAnswer();
                m_stack->ownAnswerTaken();
            }
            response = std::move(frame);
            return QUIRN_OK;
        }
        QUIRN_LOG_ERROR(logger, kDropLog, "Answer to another command dropped");
        m_line.lose();
        m_line.staleSeen();
        m_pool->give(std::move(frame));
    }
}

void QuirnAppTransceive1P::commandStarts() {
    // One reading of the timeout for the whole command: its waits, and the
    // heads of the frames it receives, last as long as it started with,
    // whatever another thread sets meanwhile.
    m_commandTimeout = m_receiveTimeout.load();
    m_stack->m_headWaitMs = m_commandTimeout;
}

int32_t QuirnAppTransceive1P::checkLine() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_terminateCode != 0) return m_terminateCode;
    commandStarts();
    CommandTurn turn;
    wantRole(turn);
    awaitRole(lock, turn);
    int32_t r = m_terminateCode;
    if (r == 0) {
        drain(lock, turn);
        r = m_terminateCode != 0 ? m_terminateCode : barrier(lock, turn);
    }
    leaveRole(turn);
    if (r != QUIRN_OK) return r;
    // Answers nobody took since the last check, after commands that
    // returned 0: one of those may have been another's.
    if (m_line.takeSlip()) {
        QUIRN_LOG_ERROR(m_stack->m_logger, kDropLog, "Line check: answers came before the probe's");
        return QUIRN_ERR_OUT_OF_STEP;
    }
    return QUIRN_OK;
}

int32_t QuirnAppTransceive1P::transceive(const unsigned char* request, uint32_t length, unsigned char* answer,
                                         uint32_t* answerLength) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_terminateCode != 0) return m_terminateCode;
    if (answer == nullptr || answerLength == nullptr || (length != 0 && request == nullptr))
        return QUIRN_ERR_NULL_POINTER;
    commandStarts();
    CommandTurn turn;
    int32_t r;
    if (length != 0) {
        r = sendRequest(lock, request, length, turn);
    } else {
        QUIRN_LOG(m_stack->m_logger, QuirnLogger::kLogReader, "Transmit skipped");
        wantRole(turn);
        r = QUIRN_OK;
    }
    // The command is known when a request went out: a response that does not
    // echo it belongs to another command and is not this one's.
    QuirnFramePool::Frame response;
    if (r == QUIRN_OK) r = awaitResponse(lock, length != 0 ? request[0] : -1, response, turn);
    // Whole frames that came with the answer (a doubled answer in one piece)
    // are sorted before the role goes back, so that the next command finds
    // them queued and drops them.
    if (r == QUIRN_OK && turn.holds && m_stack->m_receiver->idleDescriptor() < 0) sortArrived(lock);
    leaveRole(turn);
    m_line.commandEnded(r == QUIRN_OK);
    lock.unlock();
    if (r != QUIRN_OK) return r;
    unsigned int payloadLength = 0;
    const unsigned char* payload = response->payload(payloadLength);
    int32_t result = QUIRN_ERR_PAYLOAD_TOO_LARGE;
    if (*answerLength >= payloadLength) {
        std::memcpy(answer, payload, payloadLength);
        *answerLength = payloadLength;
        m_stack->m_handedMarks = response->m_loggedMarks;
        result = QUIRN_OK;
    }
    // The caller's buffer is the answer's only copy: the pool wipes the frame.
    m_pool->give(std::move(response));
    return result;
}
