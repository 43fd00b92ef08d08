/*
 * Switches a reader's log outputs on and off, adds texts to that log and hands its queued lines to
 * the application. After startLogging with queue output, lines collect in the reader's
 * logLineQueue until popItem takes them, oldest first. The queue belongs to the reader, so
 * stopLogging does not empty it.
 */
#include "GroupLog.h"

#include "quirn.h"

#include "GroupFrame.h"
#include "IntRdrBase.h"

namespace KELM {

using Internal::ReaderBase;

Log::Log() = default;
Log::~Log() = default;

int Log::startLogging(const AppLoggingParam& param) {
    KELM_GROUP_ENTER(Internal::kNoReader);
    KELM_GROUP_LOG_ENTRY(reader, param.toString());
    const int r = reader->startAppLogging(param);
    if (r != 0) KELM_GROUP_LOG_ERROR(reader);
    return r;
}

int Log::stopLogging() {
    KELM_GROUP_ENTER(Internal::kNoReader);
    KELM_GROUP_LOG_ENTRY(reader, "");
    const int r = reader->stopAppLogging();
    if (r != 0) KELM_GROUP_LOG_ERROR(reader);
    return r;
}

// The text is passed as a C string, so it ends at its first zero byte: "ab", a zero byte and "cd"
// adds only "ab".
void Log::appendLogMessage(const std::string& text) {
    KELM_GROUP_ENTER();
    KELM_GROUP_LOG_ENTRY(reader, text);
    QUIRN_AppendLogMessage(reader->readerHandle(), text.c_str());
}

void Log::clearQueue() {
    KELM_GROUP_ENTER();
    KELM_GROUP_LOG_ENTRY(reader, "");
    reader->logLineQueue.clear();
}

void Log::setQueueMaxItemCount(size_t maxCount) {
    KELM_GROUP_ENTER();
    KELM_GROUP_LOG_ENTRY(reader, "MaxCount=" << maxCount);
    reader->logLineQueue.setMaxItemCount(Internal::queueMaximum(maxCount));
}

size_t Log::queueMaxItemCount() const {
    KELM_GROUP_ENTER(0);
    const size_t n = reader->logLineQueue.maxItemCount();
    KELM_GROUP_LOG_ENTRY(reader, "MaxCount=" << n);
    return n;
}

size_t Log::queueItemCount() const {
    KELM_GROUP_ENTER(0);
    // Read once, so the logged and the returned count agree even if the queue changes in between.
    const size_t n = reader->logLineQueue.itemCount();
    KELM_GROUP_LOG_ENTRY(reader, "Count=" << n);
    return n;
}

std::unique_ptr<const std::string> Log::popItem() {
    KELM_GROUP_ENTER(nullptr);
    std::unique_ptr<const std::string> item;
    const bool taken = reader->logLineQueue.pop(item);
    KELM_GROUP_LOG_ENTRY(reader, (taken ? "Next item" : "Queue is empty"));
    return item;
}

}  // namespace KELM
