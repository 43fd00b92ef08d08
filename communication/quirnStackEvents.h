// What a stack's channel threads and listener report to the reader object
// above them.
#ifndef QUIRN_STACK_EVENTS_H
#define QUIRN_STACK_EVENTS_H

#include <cstdint>
#include <memory>
#include <string>

class QuirnPlugin;
class QuirnStack;
class ZkProt;

class QuirnStackEvents {
public:
    virtual ~QuirnStackEvents() = default;

    // A listener hands over a connected plug-in; the caller holds the stack's
    // connection lock. 0 when the connection was taken over; a negative code
    // when it was refused (the plug-in is then gone and the caller releases
    // the lock).
    virtual int32_t connectionAccepted(QuirnStack* stack, std::unique_ptr<QuirnPlugin> plugin, int32_t portHandle,
                                       const std::string& peer) = 0;
    // A request the reader sent: 0 when answer holds a frame to transmit on
    // the stack, -1 when none is sent.
    virtual int32_t readerRequest(QuirnStack* stack, const ZkProt* request, ZkProt* answer) = 0;
    virtual void connectedByReader(QuirnStack* stack) = 0;
    virtual void disconnectedByReader(QuirnStack* stack) = 0;
    // The reader closed the stack's connection, which has ended now (after
    // disconnectedByReader).
    virtual void connectionEndedByReader(QuirnStack*) {}
};

#endif
