// Image upload and the waits for an update that runs inside the reader.
//
// An image goes out as packets of the write command, straight from the
// image's data, with one progress message per packet. The waits poll the
// destination until it stops answering busy, and give up after
// kInternalUpdateLimitMs of busy answers with that busy status, so that a
// reader stuck in its update cannot hold the worker for ever.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "FwUpdateClock.h"
#include "FwUpdateResult.h"
#include "FwUpdateThread.h"
#include "ReaderModule.h"

namespace KELM {
namespace Internal {

namespace {

constexpr int kResetBusy = 0xFF;   // answer of the reset while the internal update runs
constexpr int kReaderBusy = 0x0F;  // "Reader is busy": answer of the read while it runs
constexpr int64_t kInternalUpdateLimitMs = 600000;
constexpr int64_t kFlashSettleMs = 500;  // before the first poll of the variant with reads
constexpr uint64_t kMaxPacketNumber = 0xFFFF;

// Message fields are 32-bit; a count beyond them is shown at their limit.
int32_t messageCount(uint64_t count) {
    constexpr uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
    return static_cast<int32_t>(count < limit ? count : limit);
}

}  // namespace

int FwUpdateThread::uploadImage(unsigned int destination, FwUpdateControllerImage* image, unsigned long packetSize,
                                bool numbered, int retries) {
    if (image == nullptr || (image->data == nullptr && image->size > 0)) return FwErr::InvalidNullPointer;
    // A packet size of 0 gives no packet count at all.
    if (packetSize == 0) return FwErr::CommandParameter;
    const uint64_t step = packetSize < payload->maxPacketData() ? packetSize : payload->maxPacketData();
    const uint64_t size = image->size;
    const uint64_t count = size / step + (size % step != 0 ? 1 : 0);
    // Numbered packets carry 16 bits: refuse an image they cannot number
    // before its first packet, rather than leave it half written.
    if (numbered && count > kMaxPacketNumber) return FwErr::CommandParameter;

    const int32_t total = messageCount(count);
    postMessage(FwUpdateMessenger::packetProgress(0, total));
    for (uint64_t k = 1; k <= count; ++k) {
        const uint64_t offset = (k - 1) * step;
        const uint64_t length = size - offset < step ? size - offset : step;
        const int r = payload->writePacket_0F(destination, numbered ? static_cast<size_t>(k) : 0,
                                              image->data + offset, static_cast<size_t>(length), k == count,
                                              retries);
        if (r != 0) return r;
        postMessage(FwUpdateMessenger::packetProgress(messageCount(k), total));
    }
    return count > 0 ? checkUploadLine() : 0;
}

int FwUpdateThread::checkUploadLine() { return readerModule != nullptr ? readerModule->checkLine() : 0; }

int FwUpdateThread::waitOnInternalUpdate(unsigned int destination, int delayMs) {
    postMessage(FwUpdateMessenger::event(FwMsgId::ResetTarget));
    const FwUpdateClock::Clock::time_point deadline = FwUpdateClock::deadlineAfter(kInternalUpdateLimitMs);
    for (;;) {
        const int r = payload->resetDestination_0F(destination);
        if (r != kResetBusy || FwUpdateClock::remainingMs(deadline) == 0) return r;
        postMessage(FwUpdateMessenger::event(FwMsgId::BusyWaiting));
        FwUpdateClock::sleepFor(delayMs);
    }
}

int FwUpdateThread::waitOnInternalUpdate_BVT9900(unsigned int destination, int delayMs) {
    postMessage(FwUpdateMessenger::info("Update Flash"));
    FwUpdateClock::sleepFor(kFlashSettleMs);
    const FwUpdateClock::Clock::time_point deadline = FwUpdateClock::deadlineAfter(kInternalUpdateLimitMs);
    std::vector<uint8_t> unused;
    for (;;) {
        const int r = payload->readData_0F(destination, unused, 0);
        if (r != kReaderBusy || FwUpdateClock::remainingMs(deadline) == 0) return r;
        postMessage(FwUpdateMessenger::event(FwMsgId::BusyWaiting));
        FwUpdateClock::sleepFor(delayMs);
    }
}

void FwUpdateThread::postUploadWillBeRepeated(int attempt) {
    postMessage(FwUpdateMessenger::info("Update will be repeated for " + std::to_string(attempt) + ". time"));
}

}  // namespace Internal
}  // namespace KELM
