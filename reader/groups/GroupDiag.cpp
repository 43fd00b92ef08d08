#include "GroupDiag.h"

#include "GroupFrame.h"
#include "IntRdrBase.h"

namespace KELM {

using Internal::ReaderBase;

Diagnostic::Diagnostic() = default;
Diagnostic::~Diagnostic() = default;

void Diagnostic::clearQueue() {
    const ReaderBase::CallScope scope(*reader);
    KELM_GROUP_LOG_ENTRY(reader, "");
    reader->diagEventQueue.clear();
}

void Diagnostic::setQueueMaxItemCount(size_t maxCount) {
    const ReaderBase::CallScope scope(*reader);
    KELM_GROUP_LOG_ENTRY(reader, "MaxCount=" << maxCount);
    reader->diagEventQueue.setMaxItemCount(Internal::queueMaximum(maxCount));
}

size_t Diagnostic::queueMaxItemCount() const {
    const ReaderBase::CallScope scope(*reader);
    const size_t n = reader->diagEventQueue.maxItemCount();
    KELM_GROUP_LOG_ENTRY(reader, "MaxCount=" << n);
    return n;
}

size_t Diagnostic::queueItemCount() const {
    const ReaderBase::CallScope scope(*reader);
    const size_t n = reader->diagEventQueue.itemCount();
    KELM_GROUP_LOG_ENTRY(reader, "Count=" << n);
    return n;
}

std::unique_ptr<const DiagEventItem> Diagnostic::popItem() {
    const ReaderBase::CallScope scope(*reader);
    std::unique_ptr<const DiagEventItem> item;
    const bool taken = reader->diagEventQueue.pop(item);
    KELM_GROUP_LOG_ENTRY(reader, (taken ? "Next item" : "Queue is empty"));
    return item;
}

}  // namespace KELM
