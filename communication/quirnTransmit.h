// Sends one built frame through the stack's plug-in.
#ifndef QUIRN_TRANSMIT_H
#define QUIRN_TRANSMIT_H

#include <cstdint>
#include <mutex>

class QuirnStack;
class ZkProt;

// Transmits never overlap; the plug-in is removed only under the same mutex,
// so a transmit never reaches a plug-in that is being deleted.
class QuirnTransmit {
public:
    explicit QuirnTransmit(QuirnStack* stack) : m_stack(stack) {}
    int32_t transmitProtocol(const ZkProt* frame);

    QuirnStack* m_stack;
    std::mutex m_mutex;
};

#endif
