// One-port: the application callback thread. Delivers reader requests and
// connection events to the application and ends the connection when the
// channel stops.
#ifndef QUIRN_APP_CALLBACK_1P_H
#define QUIRN_APP_CALLBACK_1P_H

#include <condition_variable>
#include <mutex>

#include "quirnFramePool.h"
#include "quirnWorker.h"
#include "zkProtocol.h"

class QuirnStack;

class QuirnAppCallback1P {
public:
    QuirnAppCallback1P(QuirnStack* stack, QuirnFramePool* pool) : m_stack(stack), m_pool(pool) {}
    ~QuirnAppCallback1P();

    bool start(bool connectedByReader);
    void terminate(bool disconnectedByReader);
    // Terminates and waits for the thread; on the thread itself it only
    // terminates (the thread ends once the running callback has returned).
    void stop();
    // Hands a request over; waits while the previous one has not been taken.
    // False (and the frame returned to the pool) when the thread is
    // terminating or the receiver is being stopped.
    bool putRdrRequest(QuirnFramePool::Frame frame);
    bool isCurrentThread() const { return m_worker.isCurrentThread(); }
    // Lets a receiver that waits in putRdrRequest go, so that it can stop;
    // the callback thread itself goes on until terminate.
    void releaseReceiver();

    QuirnStack* m_stack;

private:
    void run();

    QuirnFramePool* m_pool;
    QuirnFramePool::Frame m_requestSlot;
    ZkProt m_answer;
    bool m_connectedByReader = false;
    bool m_disconnectedByReader = false;
    bool m_terminate = false;
    bool m_receiverReleased = false;
    QuirnWorker m_worker;
    std::mutex m_mutex;
    std::condition_variable m_requestCondition;
    std::condition_variable m_slotFreed;
};

#endif
