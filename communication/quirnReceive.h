// Asks the stack's plug-in for the next whole frame.
#ifndef QUIRN_RECEIVE_H
#define QUIRN_RECEIVE_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "quirnPlugin.h"
#include "zkDescriptor.h"
#include "zkWakeEvent.h"

class QuirnPlugin;
class QuirnStack;
class ZkProt;

// Asks until a frame arrives, an error occurs, the deadline passes or a
// terminate request comes. The terminate flag stays set until the channel
// starts again (reset), so a request that comes just before a receive begins
// is not lost. A terminate also sets the stack's wake descriptor, which ends
// a plug-in's wait at once. A receive without a time limit whose plug-in
// holds nothing sleeps until the connection has data or the terminate comes:
// an idle channel does not wake at the end of each of the plug-in's windows.
class QuirnReceive {
public:
    using Clock = std::chrono::steady_clock;

    explicit QuirnReceive(QuirnStack* stack);
    // Waits at most the receive timeout.
    int32_t receiveProtocol(ZkProt* frame);
    // Waits until the deadline, or without limit when limited is false. A
    // frame that the plug-in completes in its window after the deadline is
    // still given: dropped, it would be lost to the line's order.
    int32_t receiveUntil(ZkProt* frame, bool limited, Clock::time_point deadline);
    // For a caller that receives itself, with a deadline it keeps: one frame,
    // asking a plug-in that bounds its waits (pliReceiveWithin) never past the
    // deadline. A frame completed after the deadline is still given: a
    // receiver that takes turns with others must pass on what it has read.
    // -5015 at the deadline, -5011 on terminate, QUIRN_NO_DATA on interrupt(),
    // -5024 when the plug-in cannot bound its wait, else as receiveProtocol.
    int32_t receiveBefore(ZkProt* frame, Clock::time_point deadline);
    // Ends a running receive of receiveUntil without a time limit or of
    // receiveBefore with QUIRN_NO_DATA, and every later one until
    // clearInterrupt(): the receiving thread is asked to let another receive.
    void interrupt();
    void clearInterrupt();
    // The plug-in's idle descriptor (pliIdleDescriptor, asked on the
    // receiving thread), or -1 when it has none or no wake descriptor exists.
    int idleDescriptor();
    // The idle wait of a receiving thread that others may take turns with:
    // armIdle(fd) makes the next readable state of fd end sleepIdle() (once;
    // it is armed again for each sleep), disarmIdle() takes that back, so that
    // a thread that sleeps is not woken by data another reads meanwhile.
    // sleepIdle() also ends when the wake descriptor is set (terminate,
    // interrupt). armIdle(fd, false) enters fd disarmed. False from armIdle()
    // when there is no such wait (no wake descriptor, no epoll set).
    bool armIdle(int fd, bool armed = true);
    // Arms the descriptor last armed again; false when there is none.
    bool rearmIdle();
    void disarmIdle();
    void sleepIdle();
    // A frame that has already arrived, without waiting, written to the frame
    // log: 0 or -5016 as receiveProtocol, QUIRN_NO_DATA when none is there.
    int32_t receivePending(ZkProt* frame);
    // Tells the plug-in that what it holds of an incomplete frame is stale
    // (see pliHeldIsStale).
    void heldIsStale();
    // The answer frames the plug-in has given up so far (none without one).
    QuirnLostAnswers lostAnswers() const;
    // As receivePending, through the plug-in's pliReceiveLeftover: also what
    // the transport below the plug-in holds. Only before a request goes out.
    int32_t receiveLeftover(ZkProt* frame);
    // Ends a running receive with -5011, and every later one until reset().
    void terminate();
    void reset();
    bool isTerminated() const { return m_terminate.load(); }
    // Waits up to the given time or until terminate(); never busy.
    void pause(int milliseconds);
    int wakeDescriptor() const { return m_wake.descriptor(); }

    QuirnStack* m_stack;
    std::atomic<int32_t> m_receiveTimeout{-1};  // milliseconds; 0 or less: no limit

    // Writes the frame to the frame log, as received (valid or not), and
    // notes in it the answer marks it was logged with.
    void logReceived(ZkProt* frame, bool valid);

private:
    // One question to the plug-in; QUIRN_NO_DATA when it had nothing. A
    // plug-in that answers "no data" without waiting is paused for. With a
    // deadline (limited), the plug-in's wait ends by it.
    int32_t askPlugin(QuirnPlugin* plugin, ZkProt* frame, bool limited = false,
                      Clock::time_point deadline = Clock::time_point());
    // Between two questions of a receive without a time limit: sleeps until
    // the plug-in's idle descriptor is readable or terminate() sets the wake
    // descriptor. Returns at once when either descriptor is missing.
    void awaitActivity(QuirnPlugin* plugin);

    // receivePending (leftover false) or receiveLeftover.
    int32_t receiveArrived(ZkProt* frame, bool leftover);

    bool stopAsking() const { return m_terminate.load() || m_interrupt.load(); }

    std::atomic<bool> m_terminate{false};
    std::atomic<bool> m_interrupt{false};
    ZkDescriptor m_idleSet;  // epoll set of the wake and the idle descriptor, made on first use; m_idleMutex
    std::mutex m_idleMutex;
    int m_idleFd = -1;  // m_idleMutex
    std::mutex m_mutex;
    std::condition_variable m_wakeCondition;
    ZkWakeEvent m_wake;
};

#endif
