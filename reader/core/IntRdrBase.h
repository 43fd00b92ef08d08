// The object behind every ReaderModule: the reader's handle in libquirn, its
// logger, the one command buffer every command and tag handler runs through,
// the current connector, the last result, the reader type with its
// configuration images, the cached identification, information and
// diagnostics, and the event queues of reader-initiated requests.
//
// Threads: every operation may come from any thread. The command lock
// (recursive) is held by each command operation for all of its exchanges,
// so an operation of several exchanges is never interleaved with another
// thread's command; it is never held while an application listener runs,
// and the requests the reader sends on its own (on libquirn's thread, on
// their own buffer) never take it. The configuration images and access map
// have the configuration lock, taken before infoMutex and never across an
// exchange; the caches have their own mutexes (infoMutex, diagMutex).
// Listener calls come from one thread per reader (KelmSignal.h).
#ifndef KELM_INT_RDR_BASE_H
#define KELM_INT_RDR_BASE_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "EventQueue.h"
#include "RecordQueue.h"
#include "IReaderPrivate.h"
#include "IntCfgMem.h"
#include "IntCfgPos.h"
#include "KelmBrmItem.h"
#include "KelmConnector.h"
#include "KelmDiagEventItem.h"
#include "KelmInputEventItem.h"
#include "KelmAppLogParam.h"
#include "KelmListeners.h"
#include "KelmPeerInfo.h"
#include "KelmSignal.h"
#include "KelmRequestMode.h"
#include "KelmRdrDiag.h"
#include "KelmRdrId.h"
#include "KelmRdrInfo.h"
#include "KelmTagEventItem.h"
#include "KelmCardInfo14443.h"
#include "KelmInvParam.h"
#include "KelmTagDriverForSelect.h"
#include "KelmTagItem.h"
#include "KelmLogger.h"
#include "Payload.h"
#include "kelmExport.h"

namespace KELM {

class BufferInfo;
class NoiseLevel;
class TagEventLayout;
class OutputSetting;
class OutputSetting_04;
class DateTime;
class CustomXmlData;

namespace TagHandler {
class ThBase;
}

namespace Internal {

class KELM_API ReaderBase : public IReaderPrivate {
public:
    // Held by every public entry (the module's and the groups' operations)
    // for the whole call: the destructor waits until no call is inside.
    class CallScope {
    public:
        explicit CallScope(const ReaderBase& r) : reader(r) { reader.enterCall(); }
        ~CallScope() { reader.leaveCall(); }
        CallScope(const CallScope&) = delete;
        CallScope& operator=(const CallScope&) = delete;

    private:
        const ReaderBase& reader;
    };

    // The scope of one public operation of the module or a group that sends
    // requests: the call scope, the command lock for all of its requests,
    // and the line check that follows them where the outermost operation's
    // verdict calls for it (operationResult). result() passes the
    // operation's result; the operation returns what it gives. Calls that
    // send nothing (the queues, which must not wait for a running command)
    // and those that wait for an application listener (notification and
    // listener starts and stops, which no command lock may be held across)
    // open a call scope only.
    //
    // What the operation reads from or writes to the reader is the SDK's
    // copy only once the outermost operation has ended with its verdict
    // (PendingChanges): a failure takes back what it read and leaves what
    // it wrote still to be written.
    class Operation {
    public:
        explicit Operation(ReaderBase& r) : reader(r), scope(r), lock(r.commandLock()) { reader.operationStarts(); }
        ~Operation() { reader.operationEnds(given ? verdict : reader.getLastResult()); }
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;
        int result(int r) {
            verdict = reader.operationResult(r);
            given = true;
            return verdict;
        }

    private:
        ReaderBase& reader;
        CallScope scope;
        std::lock_guard<std::recursive_mutex> lock;
        int verdict = 0;
        bool given = false;
    };

    explicit ReaderBase(RequestMode mode);
    ~ReaderBase() override;
    ReaderBase(const ReaderBase&) = delete;
    ReaderBase& operator=(const ReaderBase&) = delete;

    // --- construction, connection and state ---
    int readerHandle() const override;
    void writeExternalLogMessage(const std::string& component, const std::string& time, const std::string& header,
                                 const std::string& message) override;
    // The application's receive timeout: it stays in force until the
    // application sets another, whatever command runs meanwhile.
    virtual int setReceiveTimeout(int milliseconds);
    virtual int receiveTimeout();

    // A receive timeout that one command sets for itself, within the
    // command lock: it reads the timeout in force when made and, once set,
    // puts that back when it goes. A timeout the application sets meanwhile
    // (setReceiveTimeout, connect) wins: from then on the command neither
    // sets nor puts back anything. Neither touches the last result.
    class CommandTimeout {
    public:
        explicit CommandTimeout(ReaderBase& reader);
        ~CommandTimeout();
        CommandTimeout(const CommandTimeout&) = delete;
        CommandTimeout& operator=(const CommandTimeout&) = delete;
        // The timeout in force when this was made (0 or less: none, or the
        // communication library's error when it could not be read).
        int saved() const { return savedMs; }
        // Sets a timeout of 0 or more for the command (a negative one is
        // ignored); 0, or the communication library's error.
        int set(int milliseconds);
        // Puts the saved timeout back in the middle of the command, whatever
        // its value: 0 or less is a setting too. 0, or the library's error.
        int restore();

    private:
        ReaderBase& base;
        int savedMs = -1;
        uint64_t settings = 0;
        bool raised = false;
    };

protected:
    // Sets the receive timeout of a command (CommandTimeout), with the
    // timeout lock held; it counts as no setting of the application's.
    virtual int setCommandReceiveTimeout(int milliseconds);

public:
    RequestMode getRequestMode() const { return requestMode; }
    Logger::KelmLogger* getLogger() const { return logger.get(); }
    Payload::PlBase& getPayload() { return payload; }
    Payload::PlBuf& getPlBuf() { return plBuf; }
    // Held by every command operation for all its exchanges (recursive).
    std::recursive_mutex& commandLock() { return commandMutex; }

    // A connection made (connect, reconnect, detectSerial, a one-port
    // reader accepted in listener mode) starts with no page in either
    // image: the reader may be another one, of the same type too.
    int connect(const Connector& connector);
    int reconnect();
    int disconnect();
    int disconnectWithoutError();
    bool isDisconnectByPeerError() const;
    bool isConnected() const;
    int portHandle() const;
    int terminate();
    Connector currentConnector() const;
    // Public calls inside the reader now (for tests and logs).
    unsigned callsInside() const { return callState.load() >> 1; }
    // The host's disconnects and terminates so far, and the connections the
    // reader closed (one channel).
    struct ConnectionEnds {
        uint64_t disconnects = 0;
        uint64_t terminates = 0;
        uint64_t closedByReader = 0;
    };
    ConnectionEnds connectionEnds() const;
    // A connect's post-connect delay, taken since the ends counted before
    // the connect: 0 once it has passed (or the reader is being deleted);
    // a terminate ends it at once with -5011, a disconnect or a close by the
    // reader that leaves the reader unconnected with -5018, and a connection
    // found ended when it has passed with -5018 too, each stored as the last
    // result.
    int waitPostConnectDelay(int milliseconds, ConnectionEnds since);

    int setReaderType(uint32_t type);
    uint32_t getReaderType() const { return readerType.load(); }
    // Pages of the RAM and EEPROM images and bytes per page of a reader
    // type; false for a type the reader core does not know.
    static bool pageGeometry(uint32_t type, uint32_t& ramPages, uint32_t& eepromPages, uint32_t& pageSize);

    // Result bookkeeping.
    int getLastResult() const { return lastResult.load(); }
    void setLastResult(int result) { lastResult.store(result); }
    uint32_t getLastIsoError() const { return lastIsoError.load(); }
    void setLastIsoError(uint32_t iso) { lastIsoError.store(iso); }

    // Flag word of identification data: the blocks it carries.
    static constexpr uint32_t kIdDate = 1u << 0;
    static constexpr uint32_t kIdTime = 1u << 1;
    static constexpr uint32_t kIdBlock = 1u << 25;  // firmware fields, configuration and device id
    static constexpr uint32_t kIdTexts[4] = {1u << 27, 1u << 28, 1u << 29, 1u << 30};
    static constexpr uint32_t kIdAll = kIdDate | kIdTime | kIdBlock | (1u << 27) | (1u << 28) | (1u << 29) | (1u << 30);
    // Takes the blocks of id that carried names (a flag word as above) as
    // the reader's: the stored identification and the reader information
    // change only there, the reader type and its images only when the
    // identification block names another type.
    void setReaderId(const ReaderIdentification& id, uint32_t carried = kIdAll);
    // The flag word of the identification in a [0x2A][status] payload that
    // parsed (0 when it is too short to hold one).
    static uint32_t identificationBlocks(const ZkPayl& payload);
    ReaderIdentification readerId() const;
    int readReaderId();
    uint32_t maxRxPayloadSizeOfReader() const;

    // --- reader information caches ---
    int readReaderInfo(bool entire);
    void setReaderInfo(const ReaderInfo& info);
    ReaderInfo readerInfo() const;
    int readSamInfo();
    void setSamInfo(const ReaderInfo::SamInfo& sam);
    ReaderInfo::SamInfo samInfo() const;
    int readRdCfgInfo();
    void setRdCfgInfo(const ReaderInfo::CfgInfo& cfg);
    ReaderInfo::CfgInfo rdCfgInfo() const;
    int readWrCfgInfo();
    void setWrCfgInfo(const ReaderInfo::CfgInfo& cfg);
    ReaderInfo::CfgInfo wrCfgInfo() const;
    int readReaderDiagnostic();
    void setReaderDiag(const ReaderDiag& diag);
    ReaderDiag readerDiag() const;

    // --- reader control commands ---
    int rfControllerReset();
    int systemReset(unsigned char mode);
    int hardReset();
    int rfReset();
    int rfOff();
    int rfOn(int antNo, bool maintainHostMode, bool dcOn);
    int getNoiseLevel(NoiseLevel& level);
    int setOutput(unsigned char mode, const std::vector<OutputSetting>& settings);
    int setOutput(const std::vector<OutputSetting_04>& settings);
    int getInput(uint32_t& input);
    int getClockSupport() const;
    int setSystemClock(const DateTime& dateTime);
    int getSystemClock(DateTime& dateTime);
    int setSystemTimezone(const std::string& timezone);
    int transceive(const std::vector<unsigned char>& request, std::vector<unsigned char>& response);
    int transceive(const std::string& request, std::string& response);
    // The checked probe at the end of an operation of many exchanges.
    int checkLine();
    // Public operations that send requests, each within the command lock:
    // the transponder handlers' (ThBase::Operation) and those of the module
    // and its groups (Operation). They open and end here (nested ones
    // too), and every result of one passes through operationResult, so that
    // each public operation ends with what passes last. The verdict is the
    // outermost operation's (operationVerdict): results passed inside a
    // nested operation are handed on unchanged, and the outermost one checks
    // the line for all of them. A repeated answer taken for one of its
    // exchanges cannot be told by order, so the checked probe follows a
    // result other than more data (which a continuation follows), unless a
    // check has followed the last exchange already, when
    //  - the operation made more than one exchange (a receive without a
    //    request counts: its answer may be a repeat too), or continues a run
    //    that the application drives over several calls (operationSpansCalls);
    //  - the operation before it was one of several answers: the repeat of
    //    that one's last answer comes after its check, in front of this
    //    operation's answer;
    //  - the operation gave up an answer while the reader may still send
    //    parts of it (answersMayFollow): the check then drops them, whatever
    //    the result, a failure of the communication library too.
    // A failure of the communication library is otherwise not followed by
    // the check: the line is out of step already, and its next request
    // brings the barrier. For a result of 0, a reader status or another
    // count of 0 or more the check's failure (-5041, or a refusal that the
    // repeat hid) is then the result, and the last result; a refusal stays
    // the result. An operation that passes a result before another of its
    // exchanges is so checked in between too; one that makes exchanges after
    // the last result it passed is checked when it ends, and a failure of
    // that check is its last result.
    // At the start of every operation; the outermost one opens the record
    // of its changes (changesBegin).
    void operationStarts();
    // At the end of every operation, with the result it gave. The outermost
    // one wipes its secrets (wipeOperationSecrets), and its verdict (after
    // the line check its exchanges still call for) commits or takes back its
    // changes (changesEnd).
    void operationEnds(int verdict);
    // Where the outermost operation ends, whatever it did (sent, refused
    // before sending, answered or not): the bytes of the request and
    // response buffers that its requests and answers marked secret (by
    // their builders, the byte table, or the communication library's marks
    // of an answer) are wiped, and the marks of a request never sent go.
    void wipeOperationSecrets();
    int operationResult(int result);
    // The record of what the outermost open operation (Operation) has
    // changed in the SDK's copy of the reader; the reader core notes each
    // change in it as it makes it. Only the operation's own thread, within
    // the command lock, touches it.
    void changesBegin();
    // At the outermost operation's end: a verdict of 0 or more (a reader
    // status has passed the line check) keeps every change; a failure takes
    // back the records it read (information, diagnostics, reader type with
    // its images and map), drops every page it read from both images and
    // marks every page it wrote as modified again.
    void changesEnd(int verdict);
    // The connection the images belong to: a new one with every connection
    // made (connect, accept, serial detection).
    uint64_t imageConnection() const { return connectionSerial.load(); }
    // The operation under way continues a run of calls (an inventory
    // continued by the application): it counts as one of several exchanges.
    void operationSpansCalls();
    // The operation under way stops reading an answer while the reader may
    // still send parts of it (a cut, garbled or endless response, a chained
    // block given up): the line check follows it whatever its result.
    void answersMayFollow();
    int readerLogin(const std::string& readerId);
    int readerLogin(const std::string& user, const std::string& password);
    int writeTagAuthentKeyMifare(const KeyMifareClassic& key, unsigned char keyAddress);
    int writeTagAuthentKeyIso14443(const KeyMifareDesfire& key, unsigned char keyIndex, bool persistent);
    int writeTagAuthentKeyUcodeDna(const KeyAes& key, unsigned char keyIndex, bool persistent);
    int writeTagAuthentKeyEpc(const KeyEpc& key, bool persistent);
    int setupReaderPassword(const std::string& user, const std::string& password, const SetPasswordParam& param);

    // --- configuration page transfer ---
    ConfigMemory& getConfigMemory(bool eeprom);
    const ConfigMemory& getConfigMemory(bool eeprom) const;
    ConfigPosition& getConfigPosition() { return configPosition; }
    // Held for every use of the images and the access-ID map.
    std::mutex& configLock() const { return configMutex; }
    bool isValidConfigMemory(bool eeprom) const;
    bool isConfigCommand_8A_8B_8C() const;
    bool isConfigStartCommitSupport() const;
    int readConfigurationPage(uint32_t page, bool eeprom);
    int writeConfigurationPage(uint32_t page, bool eeprom, bool start, bool commit);
    int resetConfigurationPage(uint32_t page, bool eeprom);
    int resetCompleteConfiguration(bool eeprom);
    bool getReadableConfigPages(std::vector<uint32_t>& pages) const;
    bool getWritableConfigPages(std::vector<uint32_t>& pages, bool eeprom, bool modifiedOnly) const;
    int readCompleteConfiguration(bool eeprom);
    int writeCompleteConfiguration(bool eeprom);
    int writeModifiedConfiguration(bool eeprom);
    int serializeToFile(const std::string& fileName, const CustomXmlData& customData);
    int deserializeFromFile(const std::string& fileName, CustomXmlData& customData);

    // --- reader-initiated requests ---
    // Registers the request callback; listener may be null (notices are then
    // queued without a signal). -123 when the listener's thread cannot start.
    int startNotification(IReaderListener* listener);
    // Drops pending listener calls, removes the callback, and returns when no
    // onNewRequest call runs (unless made from inside one, or the running
    // call is deleting the reader).
    int stopNotification();
    // The callback form of libquirn: context is the ReaderBase. 0 with the
    // answer in the notification buffer, -1 for no answer.
    static int32_t cbReaderRequest(int32_t readerHandle, void* context, const unsigned char* request,
                                   uint32_t requestLength, const unsigned char** answer, uint32_t* answerLength);
    // Handles the request held in the notification buffer; returns 0.
    int readerRequestCommandDispatcher();

    // --- listener mode and serial detection ---
    // null removes the connect callbacks; -123 when the listener's thread
    // cannot start.
    int setConnectListener(IConnectListener* listener);
    int startListenerThread(const ListenerParam& param);
    int stopListenerThread();
    // The module's switches, each whole against the others on any thread:
    // the connect listener and callbacks, then the listener thread (which
    // a failed start leaves registered); and the listener thread stopped,
    // then, when that gave 0, the connect listener and callbacks removed.
    int startListenerMode(const ListenerParam& param, IConnectListener* listener);
    int stopListenerMode();
    // The listeners set now (for tests and logs).
    IReaderListener* notificationListener() const { return signalNotification.listener(); }
    IConnectListener* connectListener() const { return signalConnection.listener(); }
    // Listener calls waiting for the listeners' thread (for tests and logs).
    uint64_t pendingListenerCalls() const { return listenerWorker.pendingCalls(); }
    int setDetectSerialListener(IComDetListener* listener);
    int detectSerial(const DetectorSerial& detector);
    static void cbConnect(int32_t readerHandle, void* context, const char* peer);
    // In the accept of a connection that serves the commands (one port).
    static void cbAccepted(int32_t readerHandle, void* context);
    static void cbDisconnect(int32_t readerHandle, void* context);
    // The reader closed the connection of the host's commands: wakes a
    // post-connect delay.
    static void cbConnectionEnded(int32_t readerHandle, void* context);
    static void cbDetectSerial(int32_t readerHandle, void* context, const char* connector);

    // --- application logging ---
    int startAppLogging(const AppLoggingParam& param);
    int startAppLogging(const std::string& logFile);
    int stopAppLogging();
    static void cbLogToApplication(int32_t readerHandle, void* context, const char* line);

    // --- buffer and event commands ---
    int readBuffer_22(uint32_t count);
    int readBuffer_2B(uint32_t count);
    int triggerNotification_34_00();
    int triggerStopRfidEvent_34_10();
    int triggerStartRfidEvent_34_01_84(int scanTime);
    int triggerStartBarcodeEvent_34_01_C2(int scanTime);
    int clearBuffer();
    int initializeBuffer();
    int readBufferInfo(BufferInfo& info);
    int changeReaderTagEventLayout(const TagEventLayout& layout, int value);
    int readDiagEvents(uint32_t count);
    int clearDiagEvents();

    // --- host mode ---
    // Inventory (0xB0 0x01) into tagItems or, with toQueue, into
    // tagItemQueue; with a default parameter and all, repeated while the
    // reader reports more data (0x94), at most kMaxInventoryContinuations
    // times. A response time raises the receive timeout for the inventory.
    static constexpr int kMaxInventoryContinuations = 256;
    int inventory(bool all, const InventoryParam& param, bool toQueue);
    // Select (0xB0 0x25) of the item's transponder; cardInfo, when not null,
    // asks for and receives the ISO 14443 card information.
    int select(const TagItem& item, TagDriverForSelect driver, CardInfo14443* cardInfo);

    // --- tag-handler type selection and factory ---
    // Every function but createTagHandler reads no reader state.
    static bool isIso14443TagHandlerType(uint32_t thType);
    static uint32_t getTagHandlerType(const TagItem& item);
    static uint32_t getTagHandlerTypeIso15693(const TagItem& item);
    // The maker rules; the item has at least 4 IDD bytes.
    static uint32_t getTagHandlerTypeIso15693Stm(const TagItem& item);
    static uint32_t getTagHandlerTypeIso15693Nxp(const TagItem& item);
    static uint32_t getTagHandlerTypeIso15693Inf(const TagItem& item);
    static uint32_t getTagHandlerTypeIso15693Ti(const TagItem& item);
    static uint32_t getTagHandlerTypeIso15693Fuj(const TagItem& item);
    static uint32_t getTagHandlerTypeIso15693Em(const TagItem& item);
    static uint32_t getTagHandlerTypeByTagDriver(TagDriverForSelect driver);
    static uint32_t getTagHandlerTypeByCardInfo(const TagItem& item, const CardInfo14443& cardInfo);
    static uint32_t getTagHandlerTypeByCardInfoF01(const TagItem& item, const CardInfo14443& cardInfo);
    static uint32_t getTagHandlerTypeByCardInfoF02(const TagItem& item, const CardInfo14443& cardInfo);
    static uint32_t getTagHandlerTypeByCardInfoF03(const TagItem& item, const CardInfo14443& cardInfo);
    // A new handler of the class of thType (a plain ThBase for an id
    // without a class) on this reader; owned by the caller.
    TagHandler::ThBase* createTagHandler(uint32_t thType, const TagItem& item, const CardInfo14443& cardInfo);
    // Marks the handler as addressing a selected transponder; false for a
    // null handler or one made for an empty item.
    static bool selectTagHandler(TagHandler::ThBase* handler);

    // --- result texts ---
    std::string getLastErrorText() const;
    std::string errorToLogString() const;

    // --- queues (each with its own mutex) ---
    std::vector<TagItem> tagItems;  // results of a host-mode inventory (command lock)
    EventQueue<std::unique_ptr<const TagItem>> tagItemQueue;
    EventQueue<EventInfo> eventInfoQueue;
    RecordQueue<DiagEventItem> diagEventQueue;
    RecordQueue<BrmItem> brmItemQueue;
    RecordQueue<TagEventItem> tagEventQueue;
    RecordQueue<InputEventItem> inputEventQueue;
    EventQueue<std::unique_ptr<const std::string>> logLineQueue;
    std::atomic<bool> ackBrmEvent22{false};

private:
    // Handlers of reader-initiated requests, on libquirn's thread; each
    // returns the event's state.
    int cbNotification_22();
    int cbIdentification_2A();
    int cbNotification_2B();
    int cbInputEvent_2C();
    int cbDiagEvent_2D();
    int cbDiagnosticStatus_6E();
    int cbInputEvent_74();

    // Drop report of the queues: one error line with the count.
    static void reportQueueDrop(void* context, const char* queue, uint32_t count);
    // Caller holds listenModeMutex.
    int applyConnectListener(IConnectListener* listener, SignalConnection::Handover& later);
    int applyListenerStart(const ListenerParam& param);
    int registerConnectCallbacks();

    // Caller holds configMutex.
    int applyReaderType(uint32_t type);
    // Whether an operation on this thread records its changes now.
    bool recordingChanges() const;
    // Each notes what it is about to change, before it changes it; nothing
    // when no operation records. The caller holds configMutex for the
    // first two.
    void noteTypeChange();
    void notePage(bool eeprom, uint32_t page, bool written);
    void noteInfoChange();
    void noteDiagChange();
    void enterCall() const;
    void leaveCall() const;
    // Connects with c and sets its receive timeout whatever the outcome.
    int connectWith(const Connector& c);
    // Counts a disconnect or terminate by the host and wakes a post-connect
    // delay.
    void noteConnectionEnd(bool terminated);
    // A new connection: both images lose their pages (valid and modified),
    // and the readable and writable pages of the last reader are forgotten.
    void forgetConfigPages();
    // The page permissions of types 76 and 78, which the reader core fixes.
    static ReaderInfo::CfgInfo fixedPagePermissions(uint32_t type);

    // Calls inside, counted without a lock while the reader is not being
    // deleted; the mutex and condition serve the deletion's wait for them
    // and the post-connect delay (leaf mutex).
    mutable std::mutex callMutex;
    mutable std::condition_variable callsChanged;
    // Twice the number of calls inside, bit 0 set once the deletion has begun.
    mutable std::atomic<unsigned> callState{0};
    ConnectionEnds ends;  // callMutex
    std::atomic<bool> closing{false};  // set under callMutex

    std::unique_ptr<Logger::KelmLogger> logger;
    Payload::PlBase payload;
    const RequestMode requestMode;
    mutable std::mutex connectorMutex;  // guards connector (leaf)
    Connector connector;
    std::recursive_mutex commandMutex;
    // Guards the receive timeout's setting in libquirn together with the
    // count of the application's settings (leaf).
    std::mutex timeoutMutex;
    uint64_t timeoutSettings = 0;
    Payload::PlBuf plBuf;
    // The thread whose operations are open now (none: a default id), how
    // deeply they are nested, the exchanges made when the outermost began
    // and when it last passed a result, and what it marked of itself.
    // Written by that thread within commandMutex; a result passed outside
    // an operation, on another thread, is no end of one.
    std::atomic<std::thread::id> operationThread{};
    int operationDepth = 0;
    uint32_t operationFirstExchange = 0;
    uint32_t operationVerdictAt = 0;
    bool operationSpans = false;
    bool operationLeftOpen = false;
    // The last operation was one of several answers (commandMutex): the next
    // one that makes an exchange ends with the line check too, since the
    // repeat of that operation's last answer would come after its check.
    bool afterSeveralAnswers = false;
    // The verdict of the outermost operation on the result it passes, or at
    // its end on its last result: the one place where the line check
    // follows an operation.
    int operationVerdict(int result);
    // Whether the outermost operation under way counts as one of several
    // answers.
    bool operationOfSeveral() const;
    std::atomic<int> lastResult{0};
    // A communication code stored here as the last result, not by the
    // communication library, which therefore holds no text for it (a
    // connector or listener text refused, a post-connect delay ended); 0 for
    // none.
    std::atomic<int> ownCode{0};
    std::atomic<uint32_t> lastIsoError{0};
    IComDetListener* detectSerialListener = nullptr;
    // Guards the images and the access-ID map; taken before infoMutex and
    // never held across an exchange with the reader.
    mutable std::mutex configMutex;
    ConfigMemory ramImage;
    ConfigMemory eepromImage;
    ConfigPosition configPosition;
    Payload::PlBuf requestBuf;  // reader-initiated requests, on libquirn's callback thread only
    // The one thread that calls the application's listeners of this reader
    // (onNewRequest, onConnect, onDisconnect), in the order of their events.
    SignalWorker listenerWorker;
    SignalNotification signalNotification{listenerWorker};
    SignalConnection signalConnection{listenerWorker};
    // Serialise the switches of notification (listener and request
    // callback) and of listener mode (connect listener, connect callbacks,
    // listener thread). Never held while waiting for a listener call, and
    // never taken by a callback of the communication library.
    std::mutex notificationMutex;
    std::mutex listenModeMutex;
    std::atomic<uint32_t> readerType{0};
    // See changesBegin; written by the recording operation's thread.
    struct PendingChanges {
        bool open = false;
        uint64_t connection = 0;
        std::set<uint32_t> readPages[2];  // [eeprom]
        std::set<uint32_t> writtenPages[2];
        bool typeSaved = false;
        uint32_t type = 0;
        ConfigMemory ram, eeprom;  // as they were before the type changed
        bool infoSaved = false;
        ReaderInfo info;
        ReaderIdentification id;
        bool diagSaved = false;
        ReaderDiag diag;
    } pending;
    std::atomic<uint64_t> connectionSerial{0};
    mutable std::mutex infoMutex;  // guards cachedIdentification and cachedReaderInfo
    ReaderIdentification cachedIdentification;
    ReaderInfo cachedReaderInfo;
    mutable std::mutex diagMutex;  // guards cachedReaderDiag
    ReaderDiag cachedReaderDiag;
};

}  // namespace Internal
}  // namespace KELM

// Log lines of the operations of a reader (reader module, groups, reader
// core), written through the reader's logger; base is a ReaderBase pointer.
// Nothing is composed while the condition is off.
// Entry line: the first line of a call, with the calling thread's id.
#define KELM_CORE_LOG_ENTRY(base, message)                                                                  \
    ZK_LOG((base)->getLogger(), ::KELM::Logger::KelmLogger::kLogApi, " TID=" << std::this_thread::get_id(), \
           message)
// Every further line of the same call.
#define KELM_CORE_LOG_RESULT(base, message) ZK_LOG((base)->getLogger(), ::KELM::Logger::KelmLogger::kLogApi, "", message)
// Error line: the text of the reader's last result, marked " ERROR"
// (written under logapi or logerror).
#define KELM_CORE_LOG_ERROR(base) \
    ZK_LOG_ERROR((base)->getLogger(), ::KELM::Logger::KelmLogger::kLogApi, "", (base)->errorToLogString())

#endif
