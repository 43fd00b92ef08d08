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
#include <string>
#include <thread>
#include <vector>

#include "quirnCallbacks.h"
#include "quirnCore.h"

class QuirnAppTransceive1P;
class QuirnAppCallback1P;
class QuirnReceiver1P;
class QuirnAppChannel2P;
class QuirnRdrChannel2P;

using QuirnDetectSerialCallback = void (*)(int32_t readerHandle, void* context, const char* connector);
using QuirnAppLogCallbackFn = void (*)(int32_t readerHandle, void* context, const char* line);

// The object behind one reader handle: its stacks, channel objects and
// threads, connections by host and by listener, and the delivery of reader
// requests and connection events to the application.
class QuirnReader {
public:
    static constexpr int32_t kOnePortMode = 2;
    static constexpr int32_t kDefaultTimeoutMs = 5000;

    explicit QuirnReader(int32_t mode = 1, const char* connector = nullptr);
    ~QuirnReader();
    QuirnReader(const QuirnReader&) = delete;
    QuirnReader& operator=(const QuirnReader&) = delete;

    static int32_t nextReaderHandle();

    int32_t readerHandle() const { return m_readerHandle; }
    bool isOnePort() const { return m_mode == kOnePortMode; }

    int32_t connectByHost(const char* connector);
    void disconnectByHost();
    int32_t transceive(const unsigned char* request, uint32_t length, unsigned char* answer, uint32_t* answerLength);
    void terminate();
    void setReceiveTimeout(int32_t milliseconds);
    int32_t getReceiveTimeout() const;
    const char* getConnectState() const;
    const char* getConnector();
    std::string stackConnector() const;
    void setStackConnector(const std::string& connector);
    unsigned char stackFrameType() const;
    void setStackFrameType(unsigned char generation);
    int32_t portHandle() const;
    int32_t lastError() const { return m_lastError.load(); }
    // Text of the last error; valid until the next call of this function.
    const char* getLastErrorText();
    void setAppLoggingFilename(const char* path);
    void setAppLoggingUdpDest(const char* address, int32_t port);
    void setAppLoggingCallback(void* context, QuirnAppLogCallbackFn callback);
    void appendLogMessage(const char* text);
    void initCallbacks();

    int32_t createPlugin(QuirnStack* stack, int32_t type);
    int32_t createPlugin(QuirnStack* stack, const char* connector);
    int32_t paramPlugin(QuirnStack* stack, const char* text);
    int32_t createListener(QuirnStack* stack, const char* text);

    // Listener mode.
    int32_t startListener(const char* text);
    int32_t stopListener();
    static int32_t listenerAccepted(QuirnStack* stack);
    int32_t connectByReaderAccepted(QuirnStack* stack);

    // Serial detection.
    int32_t detectSerial(const char* text);
    static void getDetectionParams(int32_t mode, std::vector<std::string>& list);
    void setDetectSerialCallback(void* context, QuirnDetectSerialCallback callback);

    // Builds the answer frame for a request frame that passed its checks:
    // 0 when answer holds a frame to transmit on the stack, -1 when none is sent.
    int32_t readerRequest(QuirnStack* stack, const ZkProt* request, ZkProt* answer);
    void setReaderRequestCallback(void* context, QUIRN_ReaderRequestCallback callback);
    void setReaderConnectedCallbacks(void* context, QUIRN_ReaderConnectedCallback connected,
                                     QUIRN_ReaderDisconnectedCallback disconnected);
    void connectedByReader(QuirnStack* stack);
    void disconnectedByReader(QuirnStack* stack);

    QuirnStack* hostStack() { return isOnePort() ? &m_singleStack : &m_appStack; }
    QuirnStack* listenStack() { return isOnePort() ? &m_singleStack : &m_rdrStack; }
    QuirnLogger* logger() { return m_logger.get(); }

private:
    void errorLine(QuirnStack* stack, int32_t code);
    void wireStack(QuirnStack& stack, const char* name, bool canListen);

    const int32_t m_mode;
    const int32_t m_readerHandle;
    std::atomic<bool> m_terminate{false};
    std::atomic<int32_t> m_lastError{0};
    std::unique_ptr<QuirnLogger> m_logger;

    std::mutex m_connectedSlotMutex;
    void* m_connectedContext = nullptr;
    QUIRN_ReaderConnectedCallback m_connectedCallback = nullptr;
    QUIRN_ReaderDisconnectedCallback m_disconnectedCallback = nullptr;

    std::mutex m_detectSlotMutex;
    void* m_detectContext = nullptr;
    QuirnDetectSerialCallback m_detectCallback = nullptr;

    std::mutex m_requestSlotMutex;
    void* m_requestContext = nullptr;
    QUIRN_ReaderRequestCallback m_requestCallback = nullptr;

    QuirnStack m_singleStack;
    QuirnStack m_appStack;
    QuirnStack m_rdrStack;
    std::unique_ptr<QuirnTransmit> m_transmitters[3];
    std::unique_ptr<QuirnReceive> m_receivers[3];
    std::unique_ptr<QuirnAppTransceive1P> m_transceiver1P;
    std::unique_ptr<QuirnAppCallback1P> m_callback1P;
    std::unique_ptr<QuirnReceiver1P> m_receiver1P;
    std::unique_ptr<QuirnAppChannel2P> m_appChannel2P;
    std::unique_ptr<QuirnRdrChannel2P> m_rdrChannel2P;

    std::mutex m_textMutex;  // guards the two texts below
    std::string m_lastErrorText;
    std::string m_connectorText;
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
