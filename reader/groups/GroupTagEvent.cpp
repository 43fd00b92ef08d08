#include "GroupTagEvent.h"

#include "GroupFrame.h"
#include "IntRdrBase.h"

namespace KELM {

using Internal::ReaderBase;

TagEvent::TagEvent() = default;
TagEvent::~TagEvent() = default;

void TagEvent::clearQueue() {
    const ReaderBase::CallScope scope(*reader);
    KELM_GROUP_LOG_ENTRY(reader, "");
    reader->tagEventQueue.clear();
}

void TagEvent::setQueueMaxItemCount(size_t maxCount) {
    const ReaderBase::CallScope scope(*reader);
    KELM_GROUP_LOG_ENTRY(reader, "MaxCount=" << maxCount);
    reader->tagEventQueue.setMaxItemCount(Internal::queueMaximum(maxCount));
}

size_t TagEvent::queueMaxItemCount() const {
    const ReaderBase::CallScope scope(*reader);
    const size_t n = reader->tagEventQueue.maxItemCount();
    KELM_GROUP_LOG_ENTRY(reader, "MaxCount=" << n);
    return n;
}

size_t TagEvent::queueItemCount() const {
    const ReaderBase::CallScope scope(*reader);
    const size_t n = reader->tagEventQueue.itemCount();
    KELM_GROUP_LOG_ENTRY(reader, "Count=" << n);
    return n;
}

std::unique_ptr<const TagEventItem> TagEvent::popItem() {
    const ReaderBase::CallScope scope(*reader);
    std::unique_ptr<const TagEventItem> item;
    const bool taken = reader->tagEventQueue.pop(item);
    KELM_GROUP_LOG_ENTRY(reader, (taken ? "Next item" : "Queue is empty"));
    return item;
}

}  // namespace KELM
