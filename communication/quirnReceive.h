// Asks the stack's plug-in for the next whole frame.
#ifndef QUIRN_RECEIVE_H
#define QUIRN_RECEIVE_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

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

    explicit QuirnReceive(QuirnStack* stack) : m_stack(stack) {}
    // Waits at most the receive timeout.
    int32_t receiveProtocol(ZkProt* frame);
    // Waits until the deadline, or without limit when limited is false. A
    // frame that is completed only after the deadline is not an answer in
    // time: it is logged, dropped, and the result is -5015.
    int32_t receiveUntil(ZkProt* frame, bool limited, Clock::time_point deadline);
    // A frame that has already arrived, without waiting, written to the frame
    // log: 0 or -5016 as receiveProtocol, QUIRN_NO_DATA when none is there.
    int32_t receivePending(ZkProt* frame);
    // Ends a running receive with -5011, and every later one until reset().
    void terminate();
    void reset();
    bool isTerminated() const { return m_terminate.load(); }
    // Waits up to the given time or until terminate(); never busy.
    void pause(int milliseconds);
    int wakeDescriptor() const { return m_wake.descriptor(); }

    QuirnStack* m_stack;
    std::atomic<int32_t> m_receiveTimeout{-1};  // milliseconds; 0 or less: no limit

    // Writes the frame to the frame log, as received (valid or not).
    void logReceived(const ZkProt* frame, bool valid);

private:
    // One question to the plug-in; QUIRN_NO_DATA when it had nothing. A
    // plug-in that answers "no data" without waiting is paused for.
    int32_t askPlugin(QuirnPlugin* plugin, ZkProt* frame);
    // Between two questions of a receive without a time limit: sleeps until
    // the plug-in's idle descriptor is readable or terminate() sets the wake
    // descriptor. Returns at once when either descriptor is missing.
    void awaitActivity(QuirnPlugin* plugin);

    std::atomic<bool> m_terminate{false};
    std::mutex m_mutex;
    std::condition_variable m_wakeCondition;
    ZkWakeEvent m_wake;
};

#endif
