// Sends one built frame through the stack's plug-in.
#ifndef QUIRN_TRANSMIT_H
#define QUIRN_TRANSMIT_H

#include <cstdint>
#include <mutex>

class QuirnStack;
class ZkProt;
class ZkSecretMarks;

// Transmits never overlap; the plug-in is removed only under the same mutex,
// so a transmit never reaches a plug-in that is being deleted.
class QuirnTransmit {
public:
    explicit QuirnTransmit(QuirnStack* stack) : m_stack(stack) {}
    // marks: the frame's secret payload bytes (a host request's), or null.
    int32_t transmitProtocol(const ZkProt* frame, const ZkSecretMarks* marks = nullptr);

    QuirnStack* m_stack;
    std::mutex m_mutex;
};

#endif
