// Two-port: the application channel, served on the calling thread.
#ifndef QUIRN_APP_CHANNEL_2P_H
#define QUIRN_APP_CHANNEL_2P_H

#include <cstdint>
#include <functional>

#include "quirnLineStep.h"
#include "quirnReceive.h"
#include "zkProtocol.h"

class QuirnStack;

class QuirnAppChannel2P {
public:
    explicit QuirnAppChannel2P(QuirnStack* stack) : m_stack(stack) {}

    // Keeps the line in step (see QuirnLineStep): drops every whole frame
    // already on the line, puts the barrier before the request when the
    // line is out of step, sends the request and returns the first frame
    // that echoes its command byte; answers to other commands are dropped
    // and the wait goes on. Without a request (length 0) nothing is sent or
    // dropped and the next frame is received, whatever its command byte:
    // the later parts of a multi-part answer.
    int32_t transceive(const unsigned char* request, uint32_t length, unsigned char* answer,
                       uint32_t* answerLength);
    // Drains and sends the probe: 0 when its answer was the first frame and
    // the line was in step, QUIRN_ERR_OUT_OF_STEP when it was not, or the
    // code that ended the wait.
    int32_t checkLine();
    // A new connection: in step.
    void reset() {
        m_line.reset();
        m_cannotBound = false;
    }

    // Calls f for the request and response frames.
    void forEachFrame(const std::function<void(const ZkProt&)>& f) const {
        f(m_request);
        f(m_response);
    }

    QuirnStack* m_stack;

private:
    // transceive, its arguments checked.
    int32_t exchange(const unsigned char* request, uint32_t length, unsigned char* answer, uint32_t* answerLength);
    // Drops what has arrived, until the deadline at most.
    void drain(QuirnReceive::Clock::time_point deadline);
    // Sends a probe and drops every answer until a probe's: 0, -5015 when
    // none comes by the deadline (the barrier stays up), or the error that
    // ended the wait.
    int32_t barrier(bool limited, QuirnReceive::Clock::time_point deadline);
    // One frame into m_response, by the deadline when limited; a frame the
    // plug-in completes after it is still given.
    int32_t receiveFrame(bool limited, QuirnReceive::Clock::time_point deadline);
    // The answer to the command (its byte, or -1 for any frame) into
    // m_response, or an error code.
    // timeout: the command's receive timeout.
    int32_t receiveAnswer(int command, int32_t timeout);

    ZkProt m_request;
    ZkProt m_response;
    QuirnLineStep m_line;
    bool m_cannotBound = false;  // the plug-in cannot bound its wait to a deadline
};

#endif
