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
    // already on the line are dropped before the request goes out; after
    // commands that went without their answers, the line is settled first
    // and the answers still owed are dropped when they come (see
    // QuirnSettle). Without a request (length 0) nothing is sent and the next
    // frame is received, whatever its command byte, for commands whose answer
    // comes in several frames.
    int32_t transceive(const unsigned char* request, uint32_t length, unsigned char* answer,
                       uint32_t* answerLength);
    // Forgets that frames of earlier commands may still be under way.
    void reset() { m_settle.clear(); }

    QuirnStack* m_stack;

private:
    void settle();
    // The answer to the command (its byte, or -1 for any frame) into
    // m_response, or an error code.
    int32_t receiveAnswer(int command);

    ZkProt m_request;
    ZkProt m_response;
    ZkProt m_held;  // a frame that may be the answer, kept aside meanwhile
    QuirnSettle m_settle;
};

#endif
