/*
 * Brings a reader's tag events to the application, by request or from a queue. The operations that
 * talk to the reader use KELM_GROUP_OPERATION and return a status, while the queue methods use
 * KELM_GROUP_ENTER and work on the reader's tagEventQueue. In the buffered path readReaderBuffer
 * fills that queue, popItem takes one event out, and createTagHandler makes a handler for its
 * transponder.
 */
#include "GroupTagEvent.h"

#include "GroupFrame.h"
#include "IntRdrBase.h"
#include "KelmCardInfo14443.h"

namespace KELM {

using Internal::ReaderBase;

TagEvent::TagEvent() = default;
TagEvent::~TagEvent() = default;

int TagEvent::readReaderBuffer(size_t count) {
    KELM_GROUP_OPERATION(Internal::kNoReader);
    KELM_GROUP_LOG_ENTRY(reader, "dataSets=" << count);
    // The call line above shows the count as the caller gave it, before clampedCount narrows it
    // for the reader core.
    const int r = KELM_GROUP_RESULT(reader->readBuffer_2B(Internal::clampedCount(count)));
    KELM_GROUP_LOG_OUTCOME(reader, r);
    return r;
}

int TagEvent::readReaderBufferInfo(BufferInfo& info) {
    KELM_GROUP_OPERATION(Internal::kNoReader);
    KELM_GROUP_LOG_ENTRY(reader, "");
    const int r = KELM_GROUP_RESULT(reader->readBufferInfo(info));
    KELM_GROUP_LOG_OUTCOME(reader, r);
    return r;
}

int TagEvent::initializeReaderBuffer() {
    KELM_GROUP_OPERATION(Internal::kNoReader);
    KELM_GROUP_LOG_ENTRY(reader, "");
    const int r = KELM_GROUP_RESULT(reader->initializeBuffer());
    KELM_GROUP_LOG_OUTCOME(reader, r);
    return r;
}

int TagEvent::clearReaderBuffer() {
    KELM_GROUP_OPERATION(Internal::kNoReader);
    KELM_GROUP_LOG_ENTRY(reader, "");
    const int r = KELM_GROUP_RESULT(reader->clearBuffer());
    KELM_GROUP_LOG_OUTCOME(reader, r);
    return r;
}

int TagEvent::triggerStartRfidEvent(int scanTime) {
    KELM_GROUP_OPERATION(Internal::kNoReader);
    KELM_GROUP_LOG_ENTRY(reader, "scanTime=" << scanTime);
    const int r = KELM_GROUP_RESULT(reader->triggerStartRfidEvent_34_01_84(scanTime));
    KELM_GROUP_LOG_OUTCOME(reader, r);
    return r;
}

int TagEvent::triggerStartBarcodeEvent(int scanTime) {
    KELM_GROUP_OPERATION(Internal::kNoReader);
    KELM_GROUP_LOG_ENTRY(reader, "scanTime=" << scanTime);
    const int r = KELM_GROUP_RESULT(reader->triggerStartBarcodeEvent_34_01_C2(scanTime));
    KELM_GROUP_LOG_OUTCOME(reader, r);
    return r;
}

int TagEvent::triggerStopRfidEvent() {
    KELM_GROUP_OPERATION(Internal::kNoReader);
    KELM_GROUP_LOG_ENTRY(reader, "");
    const int r = KELM_GROUP_RESULT(reader->triggerStopRfidEvent_34_10());
    KELM_GROUP_LOG_OUTCOME(reader, r);
    return r;
}

int TagEvent::changeReaderTagEventLayout(const TagEventLayout& layout, int scanEngine) {
    KELM_GROUP_OPERATION(Internal::kNoReader);
    // std::hex stays in force on the stream until changed, so std::dec must follow the flags;
    // without it scan engine 16 would be logged as 10.
    KELM_GROUP_LOG_ENTRY(reader, "layout=0x" << std::hex << layout.flags << std::dec << " scanEngine=" << scanEngine);
    const int r = KELM_GROUP_RESULT(reader->changeReaderTagEventLayout(layout, scanEngine));
    KELM_GROUP_LOG_OUTCOME(reader, r);
    return r;
}

void TagEvent::clearQueue() {
    KELM_GROUP_ENTER();
    KELM_GROUP_LOG_ENTRY(reader, "");
    reader->tagEventQueue.clear();
}

void TagEvent::setQueueMaxItemCount(size_t maxCount) {
    KELM_GROUP_ENTER();
    KELM_GROUP_LOG_ENTRY(reader, "MaxCount=" << maxCount);
    // The queue gets the value from queueMaximum, while the log shows the one passed in;
    // queueMaxItemCount reports what the queue holds.
    reader->tagEventQueue.setMaxItemCount(Internal::queueMaximum(maxCount));
}

size_t TagEvent::queueMaxItemCount() const {
    KELM_GROUP_ENTER(0);
    const size_t n = reader->tagEventQueue.maxItemCount();
    KELM_GROUP_LOG_ENTRY(reader, "MaxCount=" << n);
    return n;
}

size_t TagEvent::queueItemCount() const {
    KELM_GROUP_ENTER(0);
    const size_t n = reader->tagEventQueue.itemCount();
    KELM_GROUP_LOG_ENTRY(reader, "Count=" << n);
    return n;
}

std::unique_ptr<const TagEventItem> TagEvent::popItem() {
    KELM_GROUP_ENTER(nullptr);
    std::unique_ptr<const TagEventItem> item;
    // On an empty queue item stays null and is returned as such; taken only picks the log text,
    // which is why the call line comes after the pop.
    const bool taken = reader->tagEventQueue.pop(item);
    KELM_GROUP_LOG_ENTRY(reader, (taken ? "Next item" : "Queue is empty"));
    return item;
}

// The handler type is derived from the item alone, and a default CardInfo14443 is passed because a
// queued event brings no separate card information. The returned pointer owns the handler, which
// is bound to this reader and so must go before it. In the call line both types are meant to be
// hexadecimal, so no std::dec follows.
std::unique_ptr<TagHandler::ThBase> TagEvent::createTagHandler(const TagEventItem& item) const {
    KELM_GROUP_ENTER(nullptr);
    const uint32_t type = ReaderBase::getTagHandlerType(item);
    KELM_GROUP_LOG_ENTRY(reader, "trType=0x" << std::hex << item.trType << " thType=0x" << type);
    return std::unique_ptr<TagHandler::ThBase>(reader->createTagHandler(type, item, CardInfo14443()));
}

}  // namespace KELM
