// One-port: the receiver thread, the only reader of the connection. Hands
// responses to the waiting transceive and requests to the callback thread.
#ifndef QUIRN_RECEIVER_1P_H
#define QUIRN_RECEIVER_1P_H

#include <atomic>
#include <mutex>
#include <vector>

#include "quirnAppCallback1P.h"
#include "quirnConnectionLock.h"
#include "quirnFramePool.h"
#include "quirnWorker.h"

class QuirnAppTransceive1P;
class QuirnStack;

// The threads of a connection start and end in one order, so that nothing
// is freed while a thread uses it and no stop waits on a thread that waits
// for the stopper:
//  - start (a connect or a listener's hand-over, holding the connection
//    lock) joins the threads of the connection before, which released that
//    lock as their last step, and starts the receiver thread, then the
//    callback thread;
//  - whoever ends a connection (a stop, terminate, the reader's close) only
//    asks: the callback thread alone ends it, after its loop, by ending and
//    joining the receiver thread, then disconnecting and removing the
//    plug-in, and releasing the connection lock last;
//  - a stop asks under the same mutex as start, so it never meets threads
//    half started, and waits for that release with no lock held, so that a
//    callback may call into the reader meanwhile.
class QuirnReceiver1P final : public QuirnConnectionEnd {
public:
    QuirnReceiver1P(QuirnStack* stack, QuirnAppTransceive1P* transceiver, QuirnAppCallback1P* callback,
                    QuirnFramePool* pool);
    ~QuirnReceiver1P();

    // Starts the threads of a new connection; the caller holds its connection
    // lock. False when a thread could not be made: the connection is then
    // ended at once, as by a stop; for a host's connection it has ended when
    // this returns.
    bool start(bool connectedByReader);
    void terminate();
    // Asks the threads of the running connection to end it (acceptedOnly:
    // only a connection taken over from a listener) and returns its end to
    // wait for; that is empty when no connection runs, or on the callback
    // thread itself (a callback that disconnects: the connection ends once
    // the callback has returned).
    QuirnConnectionLock::Ending stop(bool acceptedOnly = false);
    // Stops, waits for the end and joins both threads.
    void stopAndJoin();

    // For the callback thread's end of the connection: ends and joins the
    // receiver thread; then, as the very last step, releases the connection
    // lock.
    void endThread() override;
    void connectionEnded() override;
    // Hands a received frame on by its generation and direction: a request
    // to the callback thread (waiting for room only when mayWait), a
    // response to the transceiver (or, given responses, to that list);
    // drops any other. Also used by a command that reads the connection
    // itself.
    void sortFrame(QuirnFramePool::Frame frame, bool mayWait,
                   std::vector<QuirnFramePool::Frame>* responses = nullptr);
    // Reads and sorts, as sortFrame, the whole frames that have already
    // arrived, at most limit of them. Given responses, the responses are
    // gathered there and handed on before any other frame is sorted. A
    // caller that may not wait (!mayWait) reads no frame while the callback
    // thread's queue is full: the frames stay in the connection. leftover:
    // right before a request, read as QuirnReceive::receiveLeftover.
    void sortPending(bool mayWait, std::vector<QuirnFramePool::Frame>* responses, size_t limit,
                     bool leftover = false);
    // The callback thread's queue has room for a reader request.
    bool requestRoom();

    QuirnStack* m_stack;

private:
    // Sorts a frame the receiver thread read; a response goes on together
    // with the whole frames that have already arrived behind it.
    void sortWithArrived(QuirnFramePool::Frame frame);

    void run();

    QuirnAppTransceive1P* m_transceiver;
    QuirnAppCallback1P* m_callback;
    QuirnFramePool* m_pool;
    std::vector<QuirnFramePool::Frame> m_responses;  // the receiver thread's, kept for its storage
    std::atomic<bool> m_terminate{false};
    std::mutex m_lifeMutex;  // start, stop and the end of a connection
    bool m_connectionRunning = false;
    bool m_connectedByReader = false;
    QuirnWorker m_worker;
};

#endif
