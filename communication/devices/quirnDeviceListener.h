// What the serial and USB-gadget listeners share: claiming the stack's
// connection lock and handing a connected plug-in over to the reader object.
#ifndef QUIRN_DEVICE_LISTENER_H
#define QUIRN_DEVICE_LISTENER_H

#include <cstdint>
#include <memory>

#include "quirnCore.h"

// Neither listener waits for anything: start() reports the connection at
// once, on the calling thread.
class QuirnDeviceListener : public QuirnListener {
public:
    static constexpr int kLockWaitMs = 100;

protected:
    QuirnDeviceListener(QuirnStack* stack, uint32_t logCondition) : QuirnListener(stack), m_logCondition(logCondition) {}

    // Someone to hand a connection to: without, start() opens nothing.
    bool canHandOver() const { return m_stack->m_events != nullptr; }
    // Takes the stack's connection lock within kLockWaitMs; false, with the
    // error line "Already started", while another connection holds it.
    bool takeLock();
    // Has plugin take the connection over (pliAccept) and hands it over with
    // peer. 0 or more: taken, and the lock stays held until the connection
    // ends. Negative: pliAccept's code, or the hand-over's refusal (the plug-in
    // is gone either way); the caller releases the lock.
    int32_t handOver(std::unique_ptr<QuirnPlugin> plugin, const char* peer);

    const uint32_t m_logCondition;
};

#endif
