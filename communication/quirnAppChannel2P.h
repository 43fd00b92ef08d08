// Two-port: the application channel, served on the calling thread.
#ifndef QUIRN_APP_CHANNEL_2P_H
#define QUIRN_APP_CHANNEL_2P_H

#include <cstdint>

#include "quirnSettle.h"
#include "zkProtocol.h"

class QuirnStack;

class QuirnAppChannel2P {
public:
    // Frames that have already arrived dropped at most before the next command.
    static constexpr int kMaxDroppedFrames = 64;

    explicit QuirnAppChannel2P(QuirnStack* stack) : m_stack(stack) {}

    // Sends the request and returns the first frame that echoes its command
    // byte; frames of other commands are dropped and the wait goes on. Frames
    // already on the line are dropped before the request goes out; after a
    // command that went without its answer, the line is settled first (see
    // QuirnSettle). Without a request (length 0) nothing is sent and the next
    // frame is received, whatever its command byte, for commands whose answer
    // comes in several frames.
    int32_t transceive(const unsigned char* request, uint32_t length, unsigned char* answer,
                       uint32_t* answerLength);
    // Forgets that frames of an earlier command may still be under way.
    void reset() { m_settle.clear(); }

    QuirnStack* m_stack;

private:
    void settle();

    ZkProt m_request;
    ZkProt m_response;
    QuirnSettle m_settle;
};

#endif
