#include "GroupIO.h"

#include <ios>

#include "GroupFrame.h"
#include "IntRdrBase.h"

namespace KELM {

using Internal::ReaderBase;

IO::IO() = default;
IO::~IO() = default;

int IO::getInput(uint32_t& input) {
    if (reader == nullptr) {
        input = 0;  // as after every failed read
        return Internal::kNoReader;
    }
    ReaderBase::Operation operation(*reader);
    const int r = operation.result(reader->getInput(input));
    // The entry line is written once the value is known, so that it shows the
    // value read (0 after a failure) and never what the caller's variable held
    // before; the result line follows it as in every other operation.
    KELM_GROUP_LOG_ENTRY(reader, "Input=0x" << std::hex << input);
    KELM_GROUP_LOG_OUTCOME(reader, r);
    return r;
}

int IO::setOutput(const std::vector<OutputSetting_04>& settings) {
    KELM_GROUP_OPERATION(Internal::kNoReader);
    KELM_GROUP_LOG_ENTRY(reader, "mode=0x04 OutCount= " << settings.size());
    const int r = KELM_GROUP_RESULT(reader->setOutput(settings));
    KELM_GROUP_LOG_OUTCOME(reader, r);
    return r;
}

int IO::setOutput(uint8_t mode, const std::vector<OutputSetting>& settings) {
    KELM_GROUP_OPERATION(Internal::kNoReader);
    KELM_GROUP_LOG_ENTRY(reader, "mode=" << static_cast<unsigned>(mode) << " OutCount= " << settings.size());
    const int r = KELM_GROUP_RESULT(reader->setOutput(mode, settings));
    KELM_GROUP_LOG_OUTCOME(reader, r);
    return r;
}

void IO::clearInQueue() {
    KELM_GROUP_ENTER();
    KELM_GROUP_LOG_ENTRY(reader, "");
    reader->inputEventQueue.clear();
}

void IO::setInQueueMaxItemCount(size_t maxCount) {
    KELM_GROUP_ENTER();
    KELM_GROUP_LOG_ENTRY(reader, "MaxCount=" << maxCount);
    reader->inputEventQueue.setMaxItemCount(Internal::queueMaximum(maxCount));
}

size_t IO::inQueueMaxItemCount() const {
    KELM_GROUP_ENTER(0);
    const size_t n = reader->inputEventQueue.maxItemCount();
    KELM_GROUP_LOG_ENTRY(reader, "MaxCount=" << n);
    return n;
}

size_t IO::inQueueItemCount() const {
    KELM_GROUP_ENTER(0);
    const size_t n = reader->inputEventQueue.itemCount();
    KELM_GROUP_LOG_ENTRY(reader, "Count=" << n);
    return n;
}

std::unique_ptr<const InputEventItem> IO::popInItem() {
    KELM_GROUP_ENTER(nullptr);
    std::unique_ptr<const InputEventItem> item;
    const bool taken = reader->inputEventQueue.pop(item);
    KELM_GROUP_LOG_ENTRY(reader, (taken ? "Next item" : "Queue is empty"));
    return item;
}

}  // namespace KELM
