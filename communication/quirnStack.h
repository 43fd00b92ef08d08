// One channel of a reader object: "SingleCh" in one-port mode, "AppCh" and
// "RdrCh" in two-port mode.
#ifndef QUIRN_STACK_H
#define QUIRN_STACK_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "quirnAnswerMarks.h"
#include "quirnConnectionLock.h"
#include "quirnListener.h"
#include "quirnPlugin.h"
#include "zkProtocol.h"

class QuirnLogger;
class QuirnReceive;
class QuirnFramePool;
class QuirnStackEvents;
class QuirnTransmit;

class QuirnStack {
public:
    QuirnStack();
    ~QuirnStack();
    QuirnStack(const QuirnStack&) = delete;
    QuirnStack& operator=(const QuirnStack&) = delete;

    void init();
    // Keeps the plug-in's last error and its text, then deletes the plug-in
    // under the transmit mutex. The port handle is left to the caller.
    void removePlugin();
    // Makes plugin the stack's plug-in under the transmit mutex and the text
    // mutex, in that order (as removePlugin takes them), so that neither a
    // send nor an error text reads the plug-in while it changes.
    void setPlugin(std::unique_ptr<QuirnPlugin> plugin);
    void removeListener();
    // Ends a connection: disconnects the plug-in, forgets the port and the
    // accepted peer, removes the plug-in. Done by the thread that ends the
    // connection; the connection lock is left to the caller.
    void endConnection();
    void clearPluginError();
    // Text for a code; the result is a copy, so concurrent requests on one
    // stack and a removal of its plug-in cannot overwrite it while in use.
    std::string errorText(int32_t code);
    // A listener's hand-over of a connected plug-in to the reader object above
    // (QuirnStackEvents::connectionAccepted); -5008 when there is none.
    int32_t handOver(std::unique_ptr<QuirnPlugin> plugin, int32_t portHandle, const std::string& peer);
    // The descriptor that becomes readable when waits on this stack are to end
    // at once (terminate, stop, disconnect); -1 when there is none.
    int wakeDescriptor() const;

    // The connector text, guarded for readers on other threads.
    std::string connector() const;
    void setConnector(const std::string& connector);

    // How long a plug-in that reassembles frames lets the head of one wait
    // for its tail: the receive timeout of the command under way, as long as
    // its receive waits, set by the channel when the command starts (a
    // timeout another thread sets meanwhile is its next commands'). With no
    // receive limit in force (0 or less) a head waits kUnlimitedHeadWaitMs.
    static constexpr int32_t kUnlimitedHeadWaitMs = 5000;
    std::atomic<int32_t> m_headWaitMs{5000};
    std::chrono::milliseconds headLifetime() const {
        const int32_t ms = m_headWaitMs.load();
        return std::chrono::milliseconds(ms > 0 ? ms : kUnlimitedHeadWaitMs);
    }
    std::atomic<int32_t> m_readerHandle{-1};
    std::atomic<int32_t> m_portHandle{-1};
    unsigned char m_generation = ZkProt::kGenAdvanced;
    unsigned char m_busAddress = 0xFF;
    std::string m_channelName;
    QuirnStackEvents* m_events = nullptr;
    QuirnTransmit* m_transmitter = nullptr;
    QuirnReceive* m_receiver = nullptr;
    std::unique_ptr<QuirnPlugin> m_plugin;
    std::unique_ptr<QuirnListener> m_listener;
    // The type of a plug-in handed over by a listener while its connection
    // lasts, else 0.
    std::atomic<int32_t> m_acceptedPluginType{0};
    std::string m_acceptedPeer;
    // The type of the listener last started on this stack, so that its codes
    // find their texts also when no plug-in is there to give them.
    std::atomic<int32_t> m_listenerType{0};
    QuirnLogger* m_logger = nullptr;
    // One-port: the frame buffers its threads hand between them; else null.
    QuirnFramePool* m_framePool = nullptr;
    QuirnConnectionLock m_connectionLock;
    // The secret bytes of the host request being exchanged and of its
    // answer, as its caller marked them; command is the request's command
    // byte, or -1 for a receive without a request, whose answer is the
    // earlier request's. Set by the transceiving thread under the reader's
    // command order before the request is built (QuirnAnswerMarks::prepare).
    void noteRequest(const ZkSecrets& secrets, int command) { m_answerMarks.prepare(secrets, command); }
    const ZkSecretMarks& requestMarks() const { return m_answerMarks.requestMarks(); }
    // Told by the channel: the noted request goes out now (its drain and
    // barrier are over), and it has had its own answer.
    void requestGoesOut() { m_answerMarks.requestGoesOut(); }
    void ownAnswerTaken() { m_answerMarks.ownAnswer(); }
    // The marks of a received frame: those of every request it may answer.
    ZkSecretMarks answerMarks(const ZkProt& frame) const { return m_answerMarks.forFrame(frame); }
    // Wipes a received frame once it has been handed on or dropped.
    static void wipeAnswer(ZkProt& frame) { frame.wipe(); }
    // The answer marks of the frame handed to the transceive under way, as
    // it was logged with them; set by the channel, read and cleared by the
    // transceiving thread under the reader's command order.
    ZkSecretMarks m_handedMarks;

private:
    QuirnAnswerMarks m_answerMarks;
    mutable std::mutex m_connectorMutex;  // guards m_connector
    std::string m_connector;
    std::mutex m_textMutex;  // guards the plug-in's text calls and the kept error
    int32_t m_removedPluginError = 0;
    std::string m_removedPluginErrorText;
};

#endif
