// The reader-request callback of the reader core, which libquirn calls with
// every payload a reader sends on its own: dispatch by command byte, the
// payload forms behind it, the queues, the notices and the answer.
//
// Input: one control byte, then the request payload as libquirn hands it
// over. Control bits:
//   0x01  notification started with a do-nothing listener (else with none)
//   0x02  the buffered-read acknowledgement is on
//   0x1C  the reader type for a diagnostic status 0x6E, from kReaderTypes
// One reader core serves every input, as one reader serves every request of
// its connection. The answer must be one the reader may receive; the queues
// are drained now and then, so memory stays bounded, and each item and
// notice drained is checked, and a transponder handler is made for every
// buffered-read and tag-event item.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <type_traits>

#include "IntRdrBase.h"
#include "KelmCardInfo14443.h"
#include "KelmListeners.h"
#include "ThBase.h"

namespace {

using KELM::Internal::ReaderBase;

class QuietListener : public KELM::IReaderListener {
public:
    void onNewRequest() override {}
};

constexpr uint32_t kReaderTypes[] = {0, 43, 45, 91, 94, 101, 351, 863};
constexpr uint32_t kDrainEvery = 64;

// Largest answer the reader core builds for a request without a registered
// handler: [command][status].
constexpr uint32_t kLargestCoreAnswer = 2;

// Drains a queue, reading every item; for the items that name a transponder
// a handler is made as an application would make it from the popped item.
template <typename Item>
void drainItems(ReaderBase& base, RecordQueue<Item>& queue, size_t (*bytesOf)(const Item&)) {
    std::unique_ptr<const Item> item;
    size_t total = 0;
    // Every record queued as its bytes builds again from them at pop: one
    // that did not would be skipped, and the count would fall short.
    const uint32_t queued = queue.itemCount();
    uint32_t popped = 0;
    while (queue.pop(item)) {
        ++popped;
        if (!item) std::abort();
        total += bytesOf(*item);  // reads every vector the parser filled
        if constexpr (std::is_base_of<KELM::TagItem, Item>::value) {
            const uint32_t type = ReaderBase::getTagHandlerType(*item);
            const std::unique_ptr<KELM::TagHandler::ThBase> handler(
                base.createTagHandler(type, *item, KELM::CardInfo14443()));
            if (!handler || handler->tagHandlerType() != type) std::abort();
        }
    }
    if (total == static_cast<size_t>(-1) || popped != queued) std::abort();
}

size_t vectorBytes(const std::vector<uint8_t>& v) {
    size_t sum = 0;
    for (uint8_t b : v) sum += b;
    return sum + v.size();
}

size_t brmBytes(const KELM::BrmItem& i) {
    return vectorBytes(i.idd) + vectorBytes(i.dataBlocks.data) + i.scannerId.id.size() + i.rssiItems.size();
}
size_t tagEventBytes(const KELM::TagEventItem& i) {
    size_t sum = vectorBytes(i.idd) + i.rssiItems.size();
    for (const auto& b : i.dataBlocks) sum += vectorBytes(b.data);
    return sum;
}
size_t diagBytes(const KELM::DiagEventItem& i) {
    return vectorBytes(i.error.flags) + vectorBytes(i.error.supported) + vectorBytes(i.alert.flags) +
           vectorBytes(i.alert.supported) + vectorBytes(i.warning.flags) + vectorBytes(i.warning.supported) +
           i.antennaStates.size();
}
size_t inputBytes(const KELM::InputEventItem& i) { return i.inputChange + i.inputState; }

void drain(ReaderBase& base) {
    KELM::Internal::EventInfo info;
    while (base.eventInfoQueue.pop(info)) {
        // Only the seven handled commands are noticed, each with its type.
        int type = -1;
        switch (info.command) {
            case 0x2A: type = 1; break;
            case 0x2D:
            case 0x6E: type = 2; break;
            case 0x2B: type = 3; break;
            case 0x22: type = 4; break;
            case 0x2C:
            case 0x74: type = 20; break;
            default: std::abort();
        }
        if (info.type != type) std::abort();
        if (info.toLogString().empty()) std::abort();
    }
    drainItems(base, base.brmItemQueue, &brmBytes);
    drainItems(base, base.tagEventQueue, &tagEventBytes);
    drainItems(base, base.diagEventQueue, &diagBytes);
    drainItems(base, base.inputEventQueue, &inputBytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ReaderBase* const base = new ReaderBase(KELM::BiDirectional);  // lives as long as the process
    static QuietListener listener;
    static int listenerState = -1;  // -1 not started, 0 no listener, 1 the quiet listener
    static uint32_t runs = 0;
    if (size == 0) return 0;

    const uint8_t control = data[0];
    const int wantListener = (control & 0x01) != 0 ? 1 : 0;
    if (wantListener != listenerState) {
        if (base->startNotification(wantListener != 0 ? &listener : nullptr) != 0) std::abort();
        listenerState = wantListener;
    }
    const bool ack = (control & 0x02) != 0;
    base->ackBrmEvent22.store(ack);
    // Only the diagnostic status reads the type; a change rebuilds the
    // configuration images, so it is made only for that request. A 0x2A
    // request may have changed the type meanwhile.
    const uint32_t wantType = kReaderTypes[(control >> 2) & 0x07];
    if (size > 1 && data[1] == 0x6E && wantType != base->getReaderType()) base->setReaderType(wantType);

    const unsigned char* request = data + 1;
    const uint32_t length = static_cast<uint32_t>(size - 1);
    const unsigned char* answer = nullptr;
    uint32_t answerLength = 0;
    const int32_t r = ReaderBase::cbReaderRequest(base->readerHandle(), base, request, length, &answer, &answerLength);

    if (r != 0 && r != -1) std::abort();
    if (r == 0) {
        if (answer == nullptr || answerLength < 1 || answerLength > 32760) std::abort();
        if (answerLength > kLargestCoreAnswer) std::abort();
        const unsigned char command = request[0];
        // Answered with the request's command byte, or the clear-buffer
        // acknowledgement [32] of buffered data when that is on.
        const bool clearBuffer = command == 0x22 && ack && answerLength == 1 && answer[0] == 0x32;
        if (!clearBuffer && answer[0] != command) std::abort();
        if (command == 0x22 && !ack) std::abort();
        switch (command) {
            case 0x22: break;
            // The diagnostic status and the input change are never answered.
            case 0x6E:
            case 0x74: std::abort();
            // The others are told whether every record was taken.
            case 0x2A:
            case 0x2B:
            case 0x2C:
            case 0x2D:
                if (answerLength != 2 || (answer[1] != 0x00 && answer[1] != 0x0E)) std::abort();
                break;
            // A command without a handler gets the general error.
            default:
                if (answerLength != 2 || answer[1] != 0x0E) std::abort();
        }
    } else if (length != 0 && length <= 32760) {
        // Only buffered data, the diagnostic status and the input change go
        // unanswered; every other request is answered whatever it holds.
        if (request[0] != 0x22 && request[0] != 0x6E && request[0] != 0x74) std::abort();
    }
    // A request too long for the payload room, or none at all, is not taken.
    if ((length == 0 || length > 32760) && r != -1) std::abort();

    // Without a context nothing is handled.
    answer = nullptr;
    if (ReaderBase::cbReaderRequest(0, nullptr, request, length, &answer, &answerLength) != -1 || answer != nullptr)
        std::abort();

    if (++runs % kDrainEvery == 0) drain(*base);
    return 0;
}
