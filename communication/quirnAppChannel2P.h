// Two-port: the application channel, served on the calling thread.
#ifndef QUIRN_APP_CHANNEL_2P_H
#define QUIRN_APP_CHANNEL_2P_H

#include <cstdint>

#include "zkProtocol.h"

class QuirnStack;

class QuirnAppChannel2P {
public:
    // Frames dropped at most before the next command.
    static constexpr int kMaxDroppedFrames = 64;

    explicit QuirnAppChannel2P(QuirnStack* stack) : m_stack(stack) {}

    // Without a request (length 0) nothing is sent and the next frame is
    // received, for commands whose answer comes in several frames.
    int32_t transceive(const unsigned char* request, uint32_t length, unsigned char* answer,
                       uint32_t* answerLength);
    // Forgets that frames of an earlier command may still be under way.
    void reset() { m_dropPending = false; }

    QuirnStack* m_stack;

private:
    ZkProt m_request;
    ZkProt m_response;
    // After a receive that did not end with an answer, frames that have
    // arrived since belong to the old command; they are dropped, without
    // waiting, before the next command goes out.
    bool m_dropPending = false;
};

#endif
