/*
 * Forwards the notification calls of a reader module to the reader object behind it. Starting and
 * stopping return that object's result unchanged, with a nonzero one also logged. The other
 * methods work on the reader's eventInfoQueue, as the group itself holds nothing but the reader
 * pointer.
 */
#include "GroupAsync.h"

#include "GroupFrame.h"
#include "IntRdrBase.h"

namespace KELM {

using Internal::ReaderBase;

Async::Async() = default;
Async::~Async() = default;

int Async::startNotification(IReaderListener* listener) {
    KELM_GROUP_ENTER(Internal::kNoReader);
    KELM_GROUP_LOG_ENTRY(reader, "listener ptr=" << static_cast<const void*>(listener));
    const int r = reader->startNotification(listener);
    if (r != 0) KELM_GROUP_LOG_ERROR(reader);
    return r;
}

int Async::stopNotification() {
    KELM_GROUP_ENTER(Internal::kNoReader);
    KELM_GROUP_LOG_ENTRY(reader, "");
    const int r = reader->stopNotification();
    if (r != 0) KELM_GROUP_LOG_ERROR(reader);
    return r;
}

EventType Async::popEvent(int* state, uint8_t* command) {
    // Tested by hand because both outputs must be set before returning.
    if (reader == nullptr) {
        // No reader: as an empty queue.
        if (state != nullptr) *state = 0;
        if (command != nullptr) *command = 0;
        return EventNone;
    }
    const ReaderBase::CallScope scope(*reader);
    Internal::EventInfo info;
    // State 0 can also belong to a real notice, so only the type EventNone tells that nothing was
    // queued.
    if (!reader->eventInfoQueue.pop(info)) {
        info.type = EventNone;
        info.state = 0;
        info.command = 0;
    }
    // The cast makes the command print as a number; as a uint8_t, 0x2A would appear as '*'.
    KELM_GROUP_LOG_ENTRY(reader, "Type=" << info.type << " State=" << info.state << " Command=0x" << std::hex
                                         << static_cast<unsigned>(info.command));
    if (state != nullptr) *state = info.state;
    if (command != nullptr) *command = info.command;
    return static_cast<EventType>(info.type);
}

void Async::clearEvent() {
    KELM_GROUP_ENTER();
    KELM_GROUP_LOG_ENTRY(reader, "Clear queue");
    reader->eventInfoQueue.clear();
}

void Async::setMaxEventCount(size_t maxCount) {
    KELM_GROUP_ENTER();
    KELM_GROUP_LOG_ENTRY(reader, "MaxCount=" << maxCount);
    // The log shows the caller's figure, maxEventCount the queue's own.
    reader->eventInfoQueue.setMaxItemCount(Internal::queueMaximum(maxCount));
}

size_t Async::maxEventCount() const {
    KELM_GROUP_ENTER(0);
    const size_t n = reader->eventInfoQueue.maxItemCount();
    KELM_GROUP_LOG_ENTRY(reader, "MaxCount=" << n);
    return n;
}

size_t Async::eventCount() const {
    KELM_GROUP_ENTER(0);
    // A snapshot: notices may arrive before the caller acts on it.
    const size_t n = reader->eventInfoQueue.itemCount();
    KELM_GROUP_LOG_ENTRY(reader, "Count=" << n);
    return n;
}

}  // namespace KELM
