// The object behind one reader handle: its channel model with the stacks,
// connections by host and by listener, transceive, serial detection, and the
// delivery of reader requests and connection events to the application.
#ifndef QUIRN_READER_H
#define QUIRN_READER_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "quirnCallbacks.h"
#include "quirnChannelModel.h"
#include "quirnCore.h"
#include "quirnTicketLock.h"
#include "zkCallbackSlot.h"

class QuirnLogger;

using QuirnDetectSerialCallback = void (*)(int32_t readerHandle, void* context, const char* connector);
using QuirnAppLogCallbackFn = void (*)(int32_t readerHandle, void* context, const char* line);

// Every operation may be called from any thread. Connects, disconnects,
// transceives and plug-in parameters of the host stack run one at a time in
// the order they came. Disconnect, terminate and delete end a running
// transceive at once. A callback is never called after the call that replaced
// it (from another thread) has returned, and runs under no lock of its setter.
class QuirnReader : public QuirnStackEvents {
public:
    static constexpr int32_t kOnePortMode = 2;
    static constexpr int32_t kDefaultTimeoutMs = 5000;

    explicit QuirnReader(int32_t mode = 1, const char* connector = nullptr);
    ~QuirnReader() override;
    QuirnReader(const QuirnReader&) = delete;
    QuirnReader& operator=(const QuirnReader&) = delete;

    static int32_t nextReaderHandle();

    int32_t readerHandle() const { return m_readerHandle; }
    bool isOnePort() const { return m_mode == kOnePortMode; }

    int32_t connectByHost(const char* connector);
    // Called from a callback of this reader (on its channel thread), the
    // connection ends as soon as that callback has returned.
    void disconnectByHost();
    // secrets: the request's and its answer's secret bytes as its caller
    // marked them; null for a request that only its bytes show (the byte
    // table marks it). answerMarks, when not null, receives the marks the
    // answer handed over was logged with.
    // connection: the connection (connectionSerial) the request was made
    // for, 0 for whichever serves the commands when its turn comes; a
    // request for a connection replaced meanwhile is refused with -5018
    // before anything is sent.
    int32_t transceive(const unsigned char* request, uint32_t length, unsigned char* answer, uint32_t* answerLength,
                       const ZkSecrets* secrets = nullptr, ZkSecretMarks* answerMarks = nullptr,
                       uint64_t connection = 0);
    // The connection that serves the commands now: a number that grows with
    // every connection made (by the host, by a detection, or accepted to
    // serve the commands), never 0 once one was made.
    uint64_t connectionSerial() const { return m_connectionSerial.load(); }
    // The checked probe at the end of an operation of many exchanges (see
    // QUIRN_CheckLine).
    int32_t checkLine();
    void terminate();
    void setReceiveTimeout(int32_t milliseconds);
    int32_t getReceiveTimeout() const;
    const char* getConnectState() const;
    std::string getConnector() const;
    std::string stackConnector() const;
    void setStackConnector(const std::string& connector);
    unsigned char stackFrameType() const;
    void setStackFrameType(unsigned char generation);
    int32_t portHandle() const;
    int32_t lastError() const { return m_lastError.load(); }
    std::string getLastErrorText();
    void setAppLoggingFilename(const char* path);
    void setAppLoggingUdpDest(const char* address, int32_t port);
    void setAppLoggingCallback(void* context, QuirnAppLogCallbackFn callback);
    void appendLogMessage(const char* text);
    void initCallbacks();

    // Builds the plug-in of the transport that the connector names.
    int32_t createPlugin(QuirnStack* stack, const char* connector);
    int32_t paramPlugin(QuirnStack* stack, const char* text);
    int32_t createListener(QuirnStack* stack, const char* text);

    // Listener mode.
    int32_t startListener(const char* text);
    int32_t stopListener();

    // Serial detection.
    int32_t detectSerial(const char* text);
    static void getDetectionParams(int32_t mode, std::vector<std::string>& list);
    void setDetectSerialCallback(void* context, QuirnDetectSerialCallback callback);

    void setReaderRequestCallback(void* context, QUIRN_ReaderRequestCallback callback);
    void setReaderAcceptedCallback(void* context, QUIRN_ReaderAcceptedCallback accepted);
    void setReaderConnectedCallbacks(void* context, QUIRN_ReaderConnectedCallback connected,
                                     QUIRN_ReaderDisconnectedCallback disconnected);

    // What the stacks report (QuirnStackEvents).
    int32_t connectionAccepted(QuirnStack* stack, std::unique_ptr<QuirnPlugin> plugin, int32_t portHandle,
                               const std::string& peer) override;
    int32_t readerRequest(QuirnStack* stack, const ZkProt* request, ZkProt* answer) override;
    void connectedByReader(QuirnStack* stack) override;
    void disconnectedByReader(QuirnStack* stack) override;
    void connectionEndedByReader(QuirnStack* stack) override;
    void setConnectionEndedCallback(void* context, QUIRN_ReaderDisconnectedCallback ended);

    QuirnStack* hostStack() { return m_model->hostStack(); }
    QuirnStack* listenStack() { return m_model->listenStack(); }
    QuirnLogger* logger() { return m_logger.get(); }
    // Every frame buffer of the host connection (QuirnChannelModel::forEachFrame).
    void forEachFrame(const std::function<void(const ZkProt&)>& f) {
        QuirnTicketLock::Guard order(m_commands);
        m_model->forEachFrame(f);
    }

private:
    struct ConnectedTarget {
        QUIRN_ReaderConnectedCallback connected = nullptr;
        QUIRN_ReaderDisconnectedCallback disconnected = nullptr;
        void* context = nullptr;
        explicit operator bool() const { return connected != nullptr || disconnected != nullptr; }
    };

    void errorLine(QuirnStack* stack, int32_t code);
    // Not connected (or the port already gone): sets the last error, writes
    // its line and returns true. Called under the command order lock.
    bool refuseUnconnected(QuirnStack* stack);
    int32_t connectLocked(const char* connector);
    // The reader object's own waits (serial detection's delays) end at once
    // on terminate and disconnect: each of those counts up the ends and
    // wakes the waits. pause returns the code of the end that came since
    // the count ends was taken (-5011 terminate, -5006 disconnect), or 0
    // after the whole wait.
    void endWaits(int32_t code);
    uint64_t waitEnds();
    int32_t pause(int32_t milliseconds, uint64_t ends);

    const int32_t m_mode;
    const int32_t m_readerHandle;
    std::atomic<bool> m_terminate{false};
    std::atomic<int32_t> m_lastError{0};
    std::atomic<uint64_t> m_connectionSerial{0};  // changed within the command order
    std::unique_ptr<QuirnLogger> m_logger;
    std::unique_ptr<QuirnChannelModel> m_model;
    QuirnTicketLock m_commands;  // order of the host stack's commands
    std::mutex m_listenerMutex;  // listener start and stop
    std::mutex m_waitMutex;      // guards the two fields below
    std::condition_variable m_waitEnded;
    uint64_t m_waitEnds = 0;
    int32_t m_waitEndCode = 0;   // the code of the last end

    ZkCallbackSlot<ConnectedTarget> m_connectedSlot;
    ZkCallbackSlot<ZkCallback<QuirnDetectSerialCallback>> m_detectSlot;
    ZkCallbackSlot<ZkCallback<QUIRN_ReaderRequestCallback>> m_requestSlot;
    ZkCallbackSlot<ZkCallback<QUIRN_ReaderAcceptedCallback>> m_acceptedSlot;
    ZkCallbackSlot<ZkCallback<QUIRN_ReaderDisconnectedCallback>> m_endedSlot;
};

#endif
