// One-port: serves the application's command on the calling thread and waits
// for the response that the receiver thread hands over.
#ifndef QUIRN_APP_TRANSCEIVE_1P_H
#define QUIRN_APP_TRANSCEIVE_1P_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "quirnFramePool.h"
#include "quirnSettle.h"
#include "zkProtocol.h"

class QuirnStack;

class QuirnAppTransceive1P {
public:
    // Responses kept, in arrival order, for the receives without a request
    // that follow (the parts of a multi-part answer written back to back);
    // a further one drops the oldest.
    static constexpr size_t kMaxQueued = 16;

    QuirnAppTransceive1P(QuirnStack* stack, QuirnFramePool* pool) : m_stack(stack), m_pool(pool) {}

    // With a request: settles the line when an earlier command went without
    // its answer (see QuirnSettle), drops responses left from earlier
    // commands, sends the request and waits for the first response that
    // echoes its command byte; responses to other commands are dropped and
    // the wait goes on. Without one (length 0): sends nothing and returns the
    // next response, whatever its command byte, also one that arrived before
    // the call.
    int32_t transceive(const unsigned char* request, uint32_t length, unsigned char* answer,
                       uint32_t* answerLength);
    // Clears the terminate state and forgets responses of an earlier
    // connection; called when a connection starts.
    void reset();
    // Ends a waiting transceive with code, and every later one until reset().
    void terminate(int32_t code);
    void putRdrResponse(QuirnFramePool::Frame frame);

    QuirnStack* m_stack;
    std::atomic<int32_t> m_receiveTimeout{5000};  // milliseconds

private:
    void dropQueued();
    // Drops responses until the line is settled; called with the mutex held.
    void settle(std::unique_lock<std::mutex>& lock);

    QuirnFramePool* m_pool;
    ZkProt m_request;
    std::deque<QuirnFramePool::Frame> m_responses;
    int32_t m_terminateCode = 0;  // 0 while not terminated
    QuirnSettle m_settle;         // m_mutex
    std::mutex m_mutex;
    std::condition_variable m_responseCondition;
};

#endif
