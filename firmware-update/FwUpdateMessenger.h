// The message queue of the update engine and its delivery thread.
//
// The worker posts every message of an operation here: its log line goes to
// the update log, the record to the queue. The application either pops the
// queue itself or starts the delivery thread, which hands the queued
// messages to its listener one by one, in the order they were queued, and
// sleeps on a condition variable while the queue is empty. Posting takes the
// queue lock only, never waits for the listener, and the queue has no limit.
// The listener is called without the lock, so it may pop or clear the queue
// and post messages itself.
//
// Stopping from another thread delivers everything queued, then ends and
// joins the thread; a message posted while that stop waits is dropped. Once
// stop (or the destructor) has returned, the listener is not called again.
// A listener may also, inside its own call, start the messenger with another
// listener (which gets the following messages), stop it or destroy it: the
// thread then ends after that call without a further delivery (what is
// queued stays queued for popMessage or a later start; a destroyed
// messenger frees it), and touches only state it shares with nobody else
// once the call has returned.
#ifndef KELM_FW_UPDATE_MESSENGER_H
#define KELM_FW_UPDATE_MESSENGER_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "FwUpdateMessage.h"
#include "IFwUpdateListener.h"

namespace KELM {
namespace Internal {

// Message types.
namespace FwMsgType {
constexpr int32_t None = 0;        // no message; never posted
constexpr int32_t Event = 1;       // an event of the run, named by its id
constexpr int32_t Controller = 2;  // controller entry current of total; text: controller type name
constexpr int32_t Packets = 3;     // packets written of total of an image upload
constexpr int32_t Text = 4;        // free text
constexpr int32_t Error = 5;       // a recorded result: errorCode and its text
}  // namespace FwMsgType

// The ids of type-1 messages, each with its fixed text (see eventText).
namespace FwMsgId {
constexpr int32_t UpdateStarted = 1;
constexpr int32_t UpdateFinished = 2;
constexpr int32_t VerifyStarted = 3;
constexpr int32_t VerifyFinished = 4;
constexpr int32_t SummaryBegin = 5;
constexpr int32_t SummaryEnd = 6;
constexpr int32_t ConnectStarted = 7;
constexpr int32_t ConnectFinished = 8;
constexpr int32_t DetectSerialStarted = 9;
constexpr int32_t DetectSerialFinished = 10;
constexpr int32_t BusyWaiting = 15;
constexpr int32_t WaitingForReconnect = 16;
constexpr int32_t StartFlashLoader = 20;
constexpr int32_t ActivateFileUpload = 21;
constexpr int32_t DeleteFlash = 22;
constexpr int32_t UploadImage = 23;
constexpr int32_t UpdateCancelled = 24;  // the reader may not start again
constexpr int32_t ResetTarget = 25;
constexpr int32_t UploadReady = 26;
constexpr int32_t RebootReader = 27;
constexpr int32_t ConfigurationReset = 31;  // configuration set to factory defaults
constexpr int32_t PressTrigger = 50;
constexpr int32_t PressPowerButton = 51;
}  // namespace FwMsgId

class FwUpdateMessenger {
public:
    // The address that the text of UpdateCancelled ends with.
    static constexpr const char* kSupportAddress = "support@varq.example";
    // Fixed type-4 texts: a reader connected or found; a reader status that
    // the EEPROM-error handling cannot clear.
    static constexpr const char* kConnectedText = "Connected";
    static constexpr const char* kUnexpectedStatusText =
        "Unexpected reader status. Please contact VARQ support.\nKeep the log file of this firmware update.";

    // The fixed text of a type-1 id; empty for an id that is not one.
    static std::string eventText(int32_t id);
    // The records as they are posted. event() of an id that is not one
    // gives a type-0 record, which posting discards.
    static FwUpdateMessage event(int32_t id);
    static FwUpdateMessage controllerProgress(const std::string& controllerName, int32_t current, int32_t total);
    static FwUpdateMessage packetProgress(int32_t written, int32_t total);
    static FwUpdateMessage info(const std::string& text);
    static FwUpdateMessage error(int32_t code, const std::string& text);

    FwUpdateMessenger();
    // Stops as stop() does, then frees what is still queued.
    ~FwUpdateMessenger();
    FwUpdateMessenger(const FwUpdateMessenger&) = delete;
    FwUpdateMessenger& operator=(const FwUpdateMessenger&) = delete;

    // Null: does nothing (0). Otherwise the listener of the following
    // deliveries: starts the delivery thread when none runs; when one runs,
    // only replaces the listener, and returns once no call of the old one
    // runs (unless called inside that call). A thread that a listener
    // stopped inside its call is joined first, so that two threads never
    // deliver at once. -402 when the thread cannot be created; the
    // listener is not kept then.
    int start(IFwUpdateListener* listener);
    // Delivers what is queued, ends and joins the delivery thread and
    // clears the listener. Without a thread: nothing. Inside a listener
    // call: clears the listener and lets the thread end after the call.
    void stop();

    // Posts a message on the calling thread: writes its log line through
    // writeLog (when set), then pushes it. Types 1, 4 and 5 log their text;
    // type 2 "Controller <text> (<current> of <total>)"; type 3 "Start image
    // upload: <total> packets" at 0 packets written, else "Packet <current>
    // of <total> done". Other types (0, above 5, below 0) are neither
    // logged nor queued.
    using LogWriter = std::function<void(const std::string& line)>;
    void postMessage(const FwUpdateMessage& message, const LogWriter& writeLog);

    // Queues a copy, unless a stop is waiting for the thread (dropped then).
    void pushMessage(const FwUpdateMessage& message);
    // The oldest queued message, removed; a type-0 record when none is queued.
    FwUpdateMessage popMessage();
    void clearMessages();
    size_t messageCount() const;
    // Moves every queued message to out (in order), unless the delivery
    // thread is delivering them: then false, and the queue is left to it.
    bool takeQueued(std::deque<FwUpdateMessage>& out);

    // The number of messages queued so far.
    uint64_t postedCount() const;
    // Returns once the first count messages ever queued have left the queue
    // and none of them is still in a listener call: delivered, popped or
    // cleared. Returns at once without a delivery thread, on the delivery
    // thread itself, and when the messenger is stopped meanwhile (what is
    // left stays queued).
    void waitDelivered(uint64_t count);

private:
    // Lets tests wait for what a call of another thread has done in here.
    friend class FwUpdateMessengerProbe;

    // What the delivery thread shares with its owner. The thread keeps it
    // alive, so that it outlives a messenger destroyed inside a call.
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;     // for the thread: a message, a stop, an end
        std::condition_variable changed;  // for callers: a call, a join or a stop began or ended
        std::deque<FwUpdateMessage> queue;
        IFwUpdateListener* listener = nullptr;
        IFwUpdateListener* calling = nullptr;  // the listener in a call, if any
        bool stopping = false;  // a stop waits for the thread: pushes are dropped
        bool retire = false;    // the thread ends after its current call
        bool restarting = false;  // a start waits for a retired thread to end
        bool closed = false;      // the messenger is being or has been destroyed
        std::thread thread;       // the delivery thread, until joined or let go
        std::thread::id threadId;  // its id while it runs, also while being joined
        uint64_t queued = 0;       // messages ever queued
        uint64_t removed = 0;      // of them, taken from the queue (delivered, popped, cleared)
        uint64_t callingNumber = 0;  // the number (1-based) of the message in a listener call, 0: none
    };

    static void run(std::shared_ptr<Shared> shared);
    // Ends and joins the thread from a thread other than its own; first
    // delivers what is queued. The lock is released during the join.
    static void stopAndJoin(Shared& s, std::unique_lock<std::mutex>& lock);
    static bool onDeliveryThread(const Shared& s) { return std::this_thread::get_id() == s.threadId; }

    std::shared_ptr<Shared> shared;
};

}  // namespace Internal
}  // namespace KELM

#endif
