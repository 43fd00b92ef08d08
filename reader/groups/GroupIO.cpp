#include "GroupIO.h"

#include "GroupFrame.h"
#include "IntRdrBase.h"

namespace KELM {

using Internal::ReaderBase;

IO::IO() = default;
IO::~IO() = default;

void IO::clearInQueue() {
    const ReaderBase::CallScope scope(*reader);
    KELM_GROUP_LOG_ENTRY(reader, "");
    reader->inputEventQueue.clear();
}

void IO::setInQueueMaxItemCount(size_t maxCount) {
    const ReaderBase::CallScope scope(*reader);
    KELM_GROUP_LOG_ENTRY(reader, "MaxCount=" << maxCount);
    reader->inputEventQueue.setMaxItemCount(Internal::queueMaximum(maxCount));
}

size_t IO::inQueueMaxItemCount() const {
    const ReaderBase::CallScope scope(*reader);
    const size_t n = reader->inputEventQueue.maxItemCount();
    KELM_GROUP_LOG_ENTRY(reader, "MaxCount=" << n);
    return n;
}

size_t IO::inQueueItemCount() const {
    const ReaderBase::CallScope scope(*reader);
    const size_t n = reader->inputEventQueue.itemCount();
    KELM_GROUP_LOG_ENTRY(reader, "Count=" << n);
    return n;
}

std::unique_ptr<const InputEventItem> IO::popInItem() {
    const ReaderBase::CallScope scope(*reader);
    std::unique_ptr<const InputEventItem> item;
    const bool taken = reader->inputEventQueue.pop(item);
    KELM_GROUP_LOG_ENTRY(reader, (taken ? "Next item" : "Queue is empty"));
    return item;
}

}  // namespace KELM
