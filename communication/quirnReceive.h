// Asks the stack's plug-in for the next whole frame.
#ifndef QUIRN_RECEIVE_H
#define QUIRN_RECEIVE_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "zkWakeEvent.h"

class QuirnStack;
class ZkProt;

// Asks until a frame arrives, an error occurs, the deadline passes or a
// terminate request comes. The terminate flag stays set until the channel
// starts again (reset), so a request that comes just before a receive begins
// is not lost. A terminate also sets the stack's wake descriptor, which ends
// a plug-in's wait at once.
class QuirnReceive {
public:
    explicit QuirnReceive(QuirnStack* stack) : m_stack(stack) {}
    int32_t receiveProtocol(ZkProt* frame);
    // Drops the frames that have already arrived (at most maxFrames), without
    // waiting; each is written to the frame log. Returns how many were dropped.
    int dropPending(ZkProt* scratch, int maxFrames);
    // Ends a running receive with -5011, and every later one until reset().
    void terminate();
    void reset();
    bool isTerminated() const { return m_terminate.load(); }
    // Waits up to the given time or until terminate(); never busy.
    void pause(int milliseconds);
    int wakeDescriptor() const { return m_wake.descriptor(); }

    QuirnStack* m_stack;
    std::atomic<int32_t> m_receiveTimeout{-1};  // milliseconds; 0 or less: no limit

private:
    void logReceived(const ZkProt* frame, bool valid);

    std::atomic<bool> m_terminate{false};
    std::mutex m_mutex;
    std::condition_variable m_wakeCondition;
    ZkWakeEvent m_wake;
};

#endif
