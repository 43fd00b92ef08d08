// One-port: the application callback thread. Delivers reader requests and
// connection events to the application and ends the connection when the
// channel stops.
#ifndef QUIRN_APP_CALLBACK_1P_H
#define QUIRN_APP_CALLBACK_1P_H

#include <condition_variable>
#include <deque>
#include <mutex>

#include "quirnFramePool.h"
#include "quirnWorker.h"
#include "zkProtocol.h"

class QuirnStack;

// What the callback thread asks of the connection it ends: implemented by the
// one-port receiver, which owns the callback thread (the dependency runs
// from the receiver to this class only).
class QuirnConnectionEnd {
public:
    // Ends and joins the receiver thread.
    virtual void endThread() = 0;
    // The very last step of the end of a connection: releases its lock.
    virtual void connectionEnded() = 0;

protected:
    ~QuirnConnectionEnd() = default;
};

class QuirnAppCallback1P {
public:
    QuirnAppCallback1P(QuirnStack* stack, QuirnFramePool* pool) : m_stack(stack), m_pool(pool) {}
    ~QuirnAppCallback1P();

    // The receiver whose thread this thread ends and joins before it ends the
    // connection; set once by the receiver.
    void attach(QuirnConnectionEnd* receiver) { m_receiver = receiver; }
    // Clears the state of the connection before for a new one; called before
    // the receiver thread starts, so that a terminate of the new receiver
    // thread cannot be lost.
    void prepare(bool connectedByReader);
    // Starts the thread; false when one still runs or none can be made.
    bool start();
    void terminate(bool disconnectedByReader);
    // Waits for the thread (returns at once on the thread itself).
    void join() { m_worker.join(); }
    // Requests queued for the callback thread, in arrival order, before the
    // receiver thread waits for it to catch up.
    static constexpr size_t kMaxQueued = 64;

    // Queues a request for the callback thread. The receiver thread
    // (mayWait) waits while kMaxQueued are queued; a caller that receives
    // while it waits for its own answer never waits here. False (and the
    // frame returned to the pool) when the thread is terminating.
    bool putRdrRequest(QuirnFramePool::Frame frame, bool mayWait = true);
    // Fewer than kMaxQueued requests are queued.
    bool hasRoom();
    bool isCurrentThread() const { return m_worker.isCurrentThread(); }
    // The end of a connection, the last work of the thread: ends and joins the
    // receiver thread, reports a close by the reader, disconnects and removes
    // the plug-in and releases the connection lock. Called on the starting
    // thread instead when no callback thread could be made.
    void endConnection();

    QuirnStack* m_stack;

private:
    void run();
    void dropQueued();  // m_mutex held

    QuirnFramePool* m_pool;
    QuirnConnectionEnd* m_receiver = nullptr;
    std::deque<QuirnFramePool::Frame> m_requests;
    ZkProt m_answer;
    bool m_threadWaiting = false;  // the callback thread sleeps until a request comes
    int m_puttersWaiting = 0;      // receivers waiting for room in the queue
    bool m_connectedByReader = false;
    bool m_disconnectedByReader = false;
    bool m_terminate = false;
    QuirnWorker m_worker;
    std::mutex m_mutex;
    std::condition_variable m_requestCondition;
    std::condition_variable m_slotFreed;
};

#endif
