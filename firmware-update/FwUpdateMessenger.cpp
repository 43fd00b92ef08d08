#include "FwUpdateMessenger.h"

#include <exception>
#include <utility>

#include "FwUpdateResult.h"

namespace KELM {
namespace Internal {

namespace {

struct EventRow {
    int32_t id;
    const char* text;
};

constexpr EventRow kEvents[] = {
    {FwMsgId::UpdateStarted, "Update started"},
    {FwMsgId::UpdateFinished, "Update finished"},
    {FwMsgId::VerifyStarted, "Verify started"},
    {FwMsgId::VerifyFinished, "Verify finished"},
    {FwMsgId::SummaryBegin, "Summary begin"},
    {FwMsgId::SummaryEnd, "Summary end"},
    {FwMsgId::ConnectStarted, "Connect started"},
    {FwMsgId::ConnectFinished, "Connect finished"},
    {FwMsgId::DetectSerialStarted, "Detect serial started"},
    {FwMsgId::DetectSerialFinished, "Detect serial finished"},
    {FwMsgId::BusyWaiting, "Busy: Waiting..."},
    {FwMsgId::WaitingForReconnect, "Waiting for reconnect..."},
    {FwMsgId::StartFlashLoader, "Start the flash loader of the reader..."},
    {FwMsgId::ActivateFileUpload, "Activate file upload..."},
    {FwMsgId::DeleteFlash, "Delete flash..."},
    {FwMsgId::UploadImage, "Upload and flash image data..."},
    // UpdateCancelled: this text is followed by the support address.
    {FwMsgId::UpdateCancelled,
     "Update process must be cancelled.\nThe Reader may not work after power-up.\nPlease get in contact with "},
    {FwMsgId::ResetTarget, "Reset target..."},
    {FwMsgId::UploadReady, "Upload ready"},
    {FwMsgId::RebootReader, "Reboot reader..."},
    {FwMsgId::ConfigurationReset,
     "I M P O R T A N T   N O T E !\nDue to the significant Firmware Version step,\nall Configuration Parameters "
     "of the Reader are set\nto factory default values.\nThe Reader was reset with command CPU-Reset."},
    {FwMsgId::PressTrigger, "Please press trigger button to continue..."},
    {FwMsgId::PressPowerButton, "Please press power on/off button to continue..."},
};

}  // namespace

std::string FwUpdateMessenger::eventText(int32_t id) {
    for (const EventRow& row : kEvents) {
        if (row.id != id) continue;
        if (id == FwMsgId::UpdateCancelled) return std::string(row.text) + kSupportAddress;
        return row.text;
    }
    return std::string();
}

FwUpdateMessage FwUpdateMessenger::event(int32_t id) {
    FwUpdateMessage message;
    message.text = eventText(id);
    if (message.text.empty()) return FwUpdateMessage();
    message.type = FwMsgType::Event;
    message.id = id;
    return message;
}

FwUpdateMessage FwUpdateMessenger::controllerProgress(const std::string& controllerName, int32_t current,
                                                      int32_t total) {
    FwUpdateMessage message;
    message.type = FwMsgType::Controller;
    message.current = current;
    message.total = total;
    message.text = controllerName;
    return message;
}

FwUpdateMessage FwUpdateMessenger::packetProgress(int32_t written, int32_t total) {
    FwUpdateMessage message;
    message.type = FwMsgType::Packets;
    message.current = written;
    message.total = total;
    return message;
}

FwUpdateMessage FwUpdateMessenger::info(const std::string& text) {
    FwUpdateMessage message;
    message.type = FwMsgType::Text;
    message.text = text;
    return message;
}

FwUpdateMessage FwUpdateMessenger::error(int32_t code, const std::string& text) {
    FwUpdateMessage message;
    message.type = FwMsgType::Error;
    message.errorCode = code;
    message.text = text;
    return message;
}

FwUpdateMessenger::FwUpdateMessenger() : shared(std::make_shared<Shared>()) {}

FwUpdateMessenger::~FwUpdateMessenger() {
    Shared& s = *shared;
    std::unique_lock<std::mutex> lock(s.mutex);
    if (onDeliveryThread(s)) {
        // Destroyed inside a listener call: the thread cannot be joined
        // from itself. It ends by itself after the call, holding its own
        // reference to the shared state; a stop that is joining it from
        // another thread holds the thread object and finishes the join.
        s.closed = true;
        s.listener = nullptr;
        s.retire = true;
        s.removed += s.queue.size();
        s.queue.clear();
        s.changed.notify_all();
        if (s.thread.joinable()) s.thread.detach();
        return;
    }
    s.changed.wait(lock, [&s] { return !s.stopping && !s.restarting; });
    s.closed = true;
    if (s.thread.joinable()) stopAndJoin(s, lock);
    s.queue.clear();
    // Calls still waiting for a join of their own see closed and return.
    s.changed.notify_all();
}

int FwUpdateMessenger::start(IFwUpdateListener* listener) {
    if (listener == nullptr) return 0;
    // A copy: a listener may destroy the messenger while this call waits.
    const std::shared_ptr<Shared> keep = shared;
    Shared& s = *keep;
    std::unique_lock<std::mutex> lock(s.mutex);
    if (onDeliveryThread(s)) {
        // Inside a listener call. A start that waits for this retired
        // thread brings a listener of its own; otherwise this thread goes
        // on with the new listener (after a stop from inside, too).
        if (s.restarting || s.closed) return 0;
        s.listener = listener;
        s.retire = false;
        return 0;
    }
    s.changed.wait(lock, [&s] { return !s.stopping && !s.restarting; });
    if (s.closed) return FwErr::CannotCreateThread;
    if (s.thread.joinable() && s.retire) {
        // A listener stopped the messenger inside its call: that thread
        // ends after the call and is joined before a new one starts, so
        // that two threads never deliver at once.
        s.restarting = true;
        s.changed.notify_all();
        std::thread old = std::move(s.thread);
        lock.unlock();
        old.join();
        lock.lock();
        s.threadId = std::thread::id();
        s.retire = false;
        s.restarting = false;
        s.changed.notify_all();
        if (s.closed) return FwErr::CannotCreateThread;
    }
    if (s.thread.joinable()) {
        IFwUpdateListener* const old = s.listener;
        s.listener = listener;
        s.changed.notify_all();
        if (old != listener) s.changed.wait(lock, [&s, old] { return s.calling != old; });
        return 0;
    }
    s.listener = listener;
    s.stopping = false;
    s.retire = false;
    try {
        s.thread = std::thread(&FwUpdateMessenger::run, keep);
    } catch (const std::exception&) {
        s.listener = nullptr;
        return FwErr::CannotCreateThread;
    }
    // The thread waits for the lock before it reads anything.
    s.threadId = s.thread.get_id();
    return 0;
}

void FwUpdateMessenger::stop() {
    const std::shared_ptr<Shared> keep = shared;
    Shared& s = *keep;
    std::unique_lock<std::mutex> lock(s.mutex);
    if (onDeliveryThread(s)) {
        s.listener = nullptr;
        s.retire = true;
        return;
    }
    s.changed.wait(lock, [&s] { return !s.stopping && !s.restarting; });
    if (!s.thread.joinable()) return;
    stopAndJoin(s, lock);
}

void FwUpdateMessenger::stopAndJoin(Shared& s, std::unique_lock<std::mutex>& lock) {
    s.stopping = true;
    s.wake.notify_all();
    s.changed.notify_all();
    std::thread thread = std::move(s.thread);
    lock.unlock();
    thread.join();
    lock.lock();
    s.threadId = std::thread::id();
    s.listener = nullptr;
    s.retire = false;
    s.stopping = false;
    s.changed.notify_all();
}

void FwUpdateMessenger::postMessage(const FwUpdateMessage& message, const LogWriter& writeLog) {
    std::string line;
    switch (message.type) {
    case FwMsgType::Event:
    case FwMsgType::Text:
    case FwMsgType::Error:
        line = message.text;
        break;
    case FwMsgType::Controller:
        line = "Controller " + message.text + " (" + std::to_string(message.current) + " of " +
               std::to_string(message.total) + ")";
        break;
    case FwMsgType::Packets:
        if (message.current > 0)
            line = "Packet " + std::to_string(message.current) + " of " + std::to_string(message.total) + " done";
        else
            line = "Start image upload: " + std::to_string(message.total) + " packets";
        break;
    default:
        return;
    }
    if (writeLog) writeLog(line);
    pushMessage(message);
}

void FwUpdateMessenger::pushMessage(const FwUpdateMessage& message) {
    Shared& s = *shared;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.stopping || s.closed) return;
    s.queue.push_back(message);
    ++s.queued;
    s.wake.notify_one();
}

FwUpdateMessage FwUpdateMessenger::popMessage() {
    Shared& s = *shared;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.queue.empty()) return FwUpdateMessage();
    FwUpdateMessage message = std::move(s.queue.front());
    s.queue.pop_front();
    ++s.removed;
    s.changed.notify_all();
    return message;
}

void FwUpdateMessenger::clearMessages() {
    Shared& s = *shared;
    std::lock_guard<std::mutex> lock(s.mutex);
    s.removed += s.queue.size();
    s.queue.clear();
    s.changed.notify_all();
}

bool FwUpdateMessenger::takeQueued(std::deque<FwUpdateMessage>& out) {
    Shared& s = *shared;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.thread.joinable() && s.listener != nullptr && !s.retire) return false;
    s.removed += s.queue.size();
    out = std::move(s.queue);
    s.queue.clear();
    s.changed.notify_all();
    return true;
}

uint64_t FwUpdateMessenger::postedCount() const {
    Shared& s = *shared;
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.queued;
}

void FwUpdateMessenger::waitDelivered(uint64_t count) {
    const std::shared_ptr<Shared> keep = shared;
    Shared& s = *keep;
    std::unique_lock<std::mutex> lock(s.mutex);
    if (onDeliveryThread(s)) return;
    s.changed.wait(lock, [&s, count] {
        const bool delivering = s.thread.joinable() && s.listener != nullptr && !s.retire && !s.closed;
        return !delivering || (s.removed >= count && (s.callingNumber == 0 || s.callingNumber > count));
    });
}

size_t FwUpdateMessenger::messageCount() const {
    Shared& s = *shared;
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.queue.size();
}

// The thread: takes the oldest message under the lock and hands it to the
// listener without the lock. It sleeps while the queue is empty and ends
// when the queue is empty during a stop, or at once when the listener is
// gone or the thread is let go. The listener is read before a message is
// taken, so that no message leaves the queue without being delivered.
void FwUpdateMessenger::run(std::shared_ptr<Shared> keep) {
    Shared& s = *keep;
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        s.wake.wait(lock, [&s] { return s.retire || s.listener == nullptr || s.stopping || !s.queue.empty(); });
        if (s.retire || s.listener == nullptr || s.queue.empty()) break;
        FwUpdateMessage message = std::move(s.queue.front());
        s.queue.pop_front();
        ++s.removed;
        if (message.type == FwMsgType::None) continue;
        IFwUpdateListener* const listener = s.listener;
        s.calling = listener;
        s.callingNumber = s.removed;
        lock.unlock();
        listener->onNewFwUpdMessage(message);
        lock.lock();
        s.calling = nullptr;
        s.callingNumber = 0;
        s.changed.notify_all();
    }
}

}  // namespace Internal
}  // namespace KELM
