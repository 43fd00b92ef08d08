// Reader object of libquirn and its channel models: the one-port receiver,
// transceiver and callback objects, and the two-port application and reader
// channels.
#ifndef QUIRN_READER_H
#define QUIRN_READER_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "quirnCallbacks.h"
#include "quirnCore.h"

// Delivery of reader requests and connection events to the application.
class QuirnReader {
public:
    QuirnReader() = default;
    QuirnReader(const QuirnReader&) = delete;
    QuirnReader& operator=(const QuirnReader&) = delete;

    // Builds the answer frame for a request frame that passed its checks:
    // 0 when answer holds a frame to transmit on the stack, -1 when none is sent.
    int32_t readerRequest(QuirnStack* stack, const ZkProt* request, ZkProt* answer);
    void setReaderRequestCallback(void* context, QUIRN_ReaderRequestCallback callback);
    void setReaderConnectedCallbacks(void* context, QUIRN_ReaderConnectedCallback connected,
                                     QUIRN_ReaderDisconnectedCallback disconnected);
    void connectedByReader(QuirnStack* stack);
    void disconnectedByReader(QuirnStack* stack);

private:
    std::mutex m_requestSlotMutex;
    void* m_requestContext = nullptr;
    QUIRN_ReaderRequestCallback m_requestCallback = nullptr;

    std::mutex m_connectedSlotMutex;
    void* m_connectedContext = nullptr;
    QUIRN_ReaderConnectedCallback m_connectedCallback = nullptr;
    QUIRN_ReaderDisconnectedCallback m_disconnectedCallback = nullptr;
};

// One-port: serves the application's command on the calling thread and waits
// for the response that the receiver thread hands over.
class QuirnAppTransceive1P {
public:
    explicit QuirnAppTransceive1P(QuirnStack* stack) : m_stack(stack) {}

    int32_t transceive(const unsigned char* request, uint32_t length, unsigned char* answer,
                       uint32_t* answerLength);
    // Clears the terminate flag and forgets a response left from an earlier
    // connection; called when a connection starts.
    void reset();
    void terminate();
    bool putRdrResponse(ZkProt* buffer);

    QuirnStack* m_stack;
    std::atomic<int32_t> m_receiveTimeout{5000};  // milliseconds

private:
    ZkProt m_request;
    ZkProt* m_responseSlot = nullptr;
    bool m_terminate = false;
    std::mutex m_mutex;
    std::condition_variable m_responseCondition;
};

// One-port: the application callback thread. Answers reader requests and ends
// the connection when the channel stops.
class QuirnAppCallback1P {
public:
    explicit QuirnAppCallback1P(QuirnStack* stack) : m_stack(stack) {}
    ~QuirnAppCallback1P();

    bool start(bool connectedByReader);
    void terminate(bool disconnectedByReader);
    void stop();
    // Hands a request over; waits while the previous one is still in the slot.
    // False (and the buffer freed) when the thread is terminating.
    bool putRdrRequest(ZkProt* buffer);

    QuirnStack* m_stack;

private:
    void run();

    ZkProt* m_requestSlot = nullptr;
    ZkProt m_answer;
    bool m_connectedByReader = false;
    bool m_disconnectedByReader = false;
    bool m_terminate = false;
    std::atomic<bool> m_stopped{true};
    std::unique_ptr<std::thread> m_thread;
    std::mutex m_mutex;
    std::condition_variable m_requestCondition;
    std::condition_variable m_slotFreed;
};

// One-port: the receiver thread, the only reader of the connection.
class QuirnReceiver1P {
public:
    static constexpr int kBufferCount = 3;

    QuirnReceiver1P(QuirnStack* stack, QuirnAppTransceive1P* transceiver, QuirnAppCallback1P* callback)
        : m_stack(stack), m_transceiver(transceiver), m_callback(callback) {}
    ~QuirnReceiver1P();

    bool start(bool connectedByReader);
    void terminate();
    void stop();
    void clearProtBuffers();
    ZkProt* unusedProtBuffer();
    bool isStopped() const { return m_stopped.load(); }
    // Marks a receive buffer free again; called by whichever thread consumed it.
    static void freeBuffer(ZkProt* buffer);

    QuirnStack* m_stack;

private:
    void run();
    static std::mutex s_bufferMutex;  // orders the freeing and the search for a free buffer

    QuirnAppTransceive1P* m_transceiver;
    QuirnAppCallback1P* m_callback;
    std::unique_ptr<ZkProt[]> m_buffers{new ZkProt[kBufferCount]};
    std::atomic<bool> m_terminate{false};
    std::atomic<bool> m_stopped{true};
    std::unique_ptr<std::thread> m_thread;
};

// Two-port: the application channel, served on the calling thread.
class QuirnAppChannel2P {
public:
    explicit QuirnAppChannel2P(QuirnStack* stack) : m_stack(stack) {}

    int32_t transceive(const unsigned char* request, uint32_t length, unsigned char* answer,
                       uint32_t* answerLength);

    QuirnStack* m_stack;

private:
    // After a receive that did not end with an answer, frames still under way
    // belong to the old command; they are read and dropped before the next one.
    void discardPending();

    ZkProt m_request;
    ZkProt m_response;
    bool m_discardPending = false;
};

// Two-port: the reader-channel thread, running while the reader is connected
// to the host's listener.
class QuirnRdrChannel2P {
public:
    explicit QuirnRdrChannel2P(QuirnStack* stack) : m_stack(stack) {}
    ~QuirnRdrChannel2P();

    bool start();
    void terminate();
    void stop();
    bool isStopped() const { return m_stopped.load(); }

    QuirnStack* m_stack;

private:
    void run();

    ZkProt m_answer;
    ZkProt m_request;
    std::atomic<bool> m_terminate{false};
    std::atomic<bool> m_stopped{true};
    std::unique_ptr<std::thread> m_thread;
};

// Ends a connection: disconnect the plug-in, forget the port and the accepted
// peer, remove the plug-in. Done by the thread that ends the connection.
void quirnEndConnection(QuirnStack* stack);

#endif
