#include "GroupDiag.h"

#include "GroupFrame.h"
#include "IntRdrBase.h"

namespace KELM {

using Internal::ReaderBase;

Diagnostic::Diagnostic() = default;
Diagnostic::~Diagnostic() = default;

int Diagnostic::readReaderDiagnostic() {
    KELM_GROUP_OPERATION(Internal::kNoReader);
    // The entry line is the only line, whatever the result: a status to the
    // all-modes request is the normal answer of readers that are read mode by
    // mode, so the caller judges the result.
    KELM_GROUP_LOG_ENTRY(reader, "");
    return KELM_GROUP_RESULT(reader->readReaderDiagnostic());
}

ReaderDiag Diagnostic::data() const {
    KELM_GROUP_ENTER(ReaderDiag());
    return reader->readerDiag();
}

int Diagnostic::readDiagnosticBuffer(size_t count) {
    KELM_GROUP_OPERATION(Internal::kNoReader);
    KELM_GROUP_LOG_ENTRY(reader, "dataSets=" << count);
    // Clamped, not cut: a count beyond 32 bits must still be refused.
    const int r = KELM_GROUP_RESULT(reader->readDiagEvents(Internal::clampedCount(count)));
    // 0x93 is reported as an error line even though its events were queued.
    KELM_GROUP_LOG_OUTCOME(reader, r);
    return r;
}

int Diagnostic::clearDiagnosticBuffer() {
    KELM_GROUP_OPERATION(Internal::kNoReader);
    KELM_GROUP_LOG_ENTRY(reader, "");
    const int r = KELM_GROUP_RESULT(reader->clearDiagEvents());
    KELM_GROUP_LOG_OUTCOME(reader, r);
    return r;
}

void Diagnostic::clearQueue() {
    KELM_GROUP_ENTER();
    KELM_GROUP_LOG_ENTRY(reader, "");
    reader->diagEventQueue.clear();
}

void Diagnostic::setQueueMaxItemCount(size_t maxCount) {
    KELM_GROUP_ENTER();
    KELM_GROUP_LOG_ENTRY(reader, "MaxCount=" << maxCount);
    reader->diagEventQueue.setMaxItemCount(Internal::queueMaximum(maxCount));
}

size_t Diagnostic::queueMaxItemCount() const {
    KELM_GROUP_ENTER(0);
    const size_t n = reader->diagEventQueue.maxItemCount();
    KELM_GROUP_LOG_ENTRY(reader, "MaxCount=" << n);
    return n;
}

size_t Diagnostic::queueItemCount() const {
    KELM_GROUP_ENTER(0);
    const size_t n = reader->diagEventQueue.itemCount();
    KELM_GROUP_LOG_ENTRY(reader, "Count=" << n);
    return n;
}

std::unique_ptr<const DiagEventItem> Diagnostic::popItem() {
    KELM_GROUP_ENTER(nullptr);
    std::unique_ptr<const DiagEventItem> item;
    const bool taken = reader->diagEventQueue.pop(item);
    KELM_GROUP_LOG_ENTRY(reader, (taken ? "Next item" : "Queue is empty"));
    return item;
}

}  // namespace KELM
