#include "GroupBrm.h"

#include "GroupFrame.h"
#include "IntRdrBase.h"

namespace KELM {

using Internal::ReaderBase;

Brm::Brm() = default;
Brm::~Brm() = default;

void Brm::setSendAcknowlegdeToBrmEvent_0x22(bool on) {
    const ReaderBase::CallScope scope(*reader);
    reader->ackBrmEvent22.store(on);
}

void Brm::clearQueue() {
    const ReaderBase::CallScope scope(*reader);
    KELM_GROUP_LOG_ENTRY(reader, "");
    reader->brmItemQueue.clear();
}

void Brm::setQueueMaxItemCount(size_t maxCount) {
    const ReaderBase::CallScope scope(*reader);
    KELM_GROUP_LOG_ENTRY(reader, "MaxCount=" << maxCount);
    reader->brmItemQueue.setMaxItemCount(Internal::queueMaximum(maxCount));
}

size_t Brm::queueMaxItemCount() const {
    const ReaderBase::CallScope scope(*reader);
    const size_t n = reader->brmItemQueue.maxItemCount();
    KELM_GROUP_LOG_ENTRY(reader, "MaxCount=" << n);
    return n;
}

size_t Brm::queueItemCount() const {
    const ReaderBase::CallScope scope(*reader);
    const size_t n = reader->brmItemQueue.itemCount();
    KELM_GROUP_LOG_ENTRY(reader, "Count=" << n);
    return n;
}

std::unique_ptr<const BrmItem> Brm::popItem() {
    const ReaderBase::CallScope scope(*reader);
    std::unique_ptr<const BrmItem> item;
    const bool taken = reader->brmItemQueue.pop(item);
    KELM_GROUP_LOG_ENTRY(reader, (taken ? "Next item" : "Queue is empty"));
    return item;
}

}  // namespace KELM
