// One-port: the receiver thread, the only reader of the connection. Hands
// responses to the waiting transceive and requests to the callback thread.
#ifndef QUIRN_RECEIVER_1P_H
#define QUIRN_RECEIVER_1P_H

#include <atomic>

#include "quirnFramePool.h"
#include "quirnWorker.h"

class QuirnAppCallback1P;
class QuirnAppTransceive1P;
class QuirnStack;

class QuirnReceiver1P {
public:
    QuirnReceiver1P(QuirnStack* stack, QuirnAppTransceive1P* transceiver, QuirnAppCallback1P* callback,
                    QuirnFramePool* pool)
        : m_stack(stack), m_transceiver(transceiver), m_callback(callback), m_pool(pool) {}
    ~QuirnReceiver1P();

    // Starts the callback thread and the receiver thread for a new connection.
    bool start(bool connectedByReader);
    void terminate();
    // Ends the connection: stops the receiver, then the callback thread, which
    // disconnects the plug-in. Waits for both, except on the callback thread
    // itself (a callback that disconnects): the connection then ends when the
    // callback has returned.
    void stop();
    bool isStopped() const { return !m_worker.isRunning(); }

    QuirnStack* m_stack;

private:
    void run();

    QuirnAppTransceive1P* m_transceiver;
    QuirnAppCallback1P* m_callback;
    QuirnFramePool* m_pool;
    std::atomic<bool> m_terminate{false};
    QuirnWorker m_worker;
};

#endif
