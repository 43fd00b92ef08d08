/*
 * Forwards buffered-read calls to the attached reader core and logs them. Calls that talk to the
 * reader hold the command lock through an operation, and its verdict becomes the returned result;
 * queue calls hold just a call scope and work on brmItemQueue in host memory. readReaderBuffer
 * fills that queue, popItem drains it, and createTagHandler makes a handler from a popped item.
 */
#include "GroupBrm.h"

#include "GroupFrame.h"
#include "IntRdrBase.h"
#include "KelmCardInfo14443.h"

namespace KELM {

using Internal::ReaderBase;

Brm::Brm() = default;
Brm::~Brm() = default;

int Brm::readReaderBuffer(size_t count) {
    KELM_GROUP_OPERATION(Internal::kNoReader);
    KELM_GROUP_LOG_ENTRY(reader, "dataSets=" << count);
    // The clamp keeps an oversized count oversized: with a 64-bit size_t, 4294967301 becomes
    // 4294967295 and is refused with -120, where a plain cast would ask for 5 data sets.
    const int r = KELM_GROUP_RESULT(reader->readBuffer_22(Internal::clampedCount(count)));
    // Must follow KELM_GROUP_RESULT, since the error line prints the reader's last result.
    KELM_GROUP_LOG_OUTCOME(reader, r);
    return r;
}

int Brm::readReaderBufferInfo(BufferInfo& info) {
    KELM_GROUP_OPERATION(Internal::kNoReader);
    KELM_GROUP_LOG_ENTRY(reader, "");
    const int r = KELM_GROUP_RESULT(reader->readBufferInfo(info));
    KELM_GROUP_LOG_OUTCOME(reader, r);
    return r;
}

int Brm::clearReaderBuffer() {
    KELM_GROUP_OPERATION(Internal::kNoReader);
    KELM_GROUP_LOG_ENTRY(reader, "");
    const int r = KELM_GROUP_RESULT(reader->clearBuffer());
    KELM_GROUP_LOG_OUTCOME(reader, r);
    return r;
}

int Brm::initializeReaderBuffer() {
    KELM_GROUP_OPERATION(Internal::kNoReader);
    KELM_GROUP_LOG_ENTRY(reader, "");
    const int r = KELM_GROUP_RESULT(reader->initializeBuffer());
    KELM_GROUP_LOG_OUTCOME(reader, r);
    return r;
}

int Brm::triggerNotification() {
    KELM_GROUP_OPERATION(Internal::kNoReader);
    KELM_GROUP_LOG_ENTRY(reader, "");
    const int r = KELM_GROUP_RESULT(reader->triggerNotification_34_00());
    KELM_GROUP_LOG_OUTCOME(reader, r);
    return r;
}

void Brm::setSendAcknowlegdeToBrmEvent_0x22(bool on) {
    KELM_GROUP_ENTER();
    reader->ackBrmEvent22.store(on);
}

void Brm::clearQueue() {
    KELM_GROUP_ENTER();
    KELM_GROUP_LOG_ENTRY(reader, "");
    reader->brmItemQueue.clear();
}

void Brm::setQueueMaxItemCount(size_t maxCount) {
    KELM_GROUP_ENTER();
    KELM_GROUP_LOG_ENTRY(reader, "MaxCount=" << maxCount);
    // The entry line shows the value asked for; the queue may get a smaller one, as queueMaximum
    // stops at 4294967295.
    reader->brmItemQueue.setMaxItemCount(Internal::queueMaximum(maxCount));
}

size_t Brm::queueMaxItemCount() const {
    KELM_GROUP_ENTER(0);
    const size_t n = reader->brmItemQueue.maxItemCount();
    KELM_GROUP_LOG_ENTRY(reader, "MaxCount=" << n);
    return n;
}

size_t Brm::queueItemCount() const {
    KELM_GROUP_ENTER(0);
    const size_t n = reader->brmItemQueue.itemCount();
    KELM_GROUP_LOG_ENTRY(reader, "Count=" << n);
    return n;
}

std::unique_ptr<const BrmItem> Brm::popItem() {
    KELM_GROUP_ENTER(nullptr);
    std::unique_ptr<const BrmItem> item;
    const bool taken = reader->brmItemQueue.pop(item);
    KELM_GROUP_LOG_ENTRY(reader, (taken ? "Next item" : "Queue is empty"));
    return item;
}

std::unique_ptr<TagHandler::ThBase> Brm::createTagHandler(const BrmItem& item) const {
    KELM_GROUP_ENTER(nullptr);
    const uint32_t type = ReaderBase::getTagHandlerType(item);
    KELM_GROUP_LOG_ENTRY(reader, "trType=0x" << std::hex << item.trType << " thType=0x" << type);
    // No select has run here, so the card info is empty and the type rests on the item alone.
    return std::unique_ptr<TagHandler::ThBase>(reader->createTagHandler(type, item, CardInfo14443()));
}

}  // namespace KELM
