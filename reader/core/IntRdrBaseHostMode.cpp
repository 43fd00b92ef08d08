// Host-mode commands of the reader: inventory (0xB0 0x01) with its
// continuations, and select (0xB0 0x25).
#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>

#include "IntRdrBase.h"
#include "KelmCardInfo14443.h"

namespace KELM {
namespace Internal {

namespace {

constexpr int kStatusMoreData = 0x94;
// Added to an inventory's response time: the reader's own answer time.
constexpr int kResponseTimeMarginMs = 1000;

// The receive timeout of an inventory with a response time: the response
// time with the margin, formed in 64 bits, so that a time near the largest
// int does not wrap into a negative timeout before the request builder
// refuses it.
int raisedTimeout(int32_t responseTime) {
    const int64_t ms = int64_t{responseTime} + kResponseTimeMarginMs;
    return ms > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(ms);
}

// Whether card information holds the fixed fields its format has, which
// the handler choice and the handler read: ATQA and SAK (formats 1 and 3),
// the answer to select of TL bytes behind them (format 1, TL counting
// itself), the three ATQB bytes (format 2), the address byte (format 4).
// A byte missing there would read as 0 and choose another handler. Bytes
// behind the fields are the reader's and not read.
bool holdsItsFields(const CardInfo14443& info) {
    const size_t n = info.data.size();
    switch (info.format) {
    case 1: return n >= 4 && n >= 3u + info.data[3];
    case 2: return n >= 3;
    case 3: return n >= 3;
    case 4: return n >= 1;
    default: return true;
    }
}

}  // namespace

int ReaderBase::inventory(bool all, const InventoryParam& param, bool toQueue) {
    const std::lock_guard<std::recursive_mutex> lock(commandMutex);
    int result = 0;
    {
        // Raised for this inventory and put back at its end, whatever its
        // result, unless the application set a timeout meanwhile.
        CommandTimeout timeout(*this);
        if ((param.mode & InventoryParam::kModeResponseTime) != 0) timeout.set(raisedTimeout(param.responseTime));
        // A default parameter drives the more-data bit itself; a parameter
        // built with a mode sends its mode byte unchanged, once.
        const bool autoMore = param.autoMore != 0;
        const bool newInventory = autoMore || (param.mode & InventoryParam::kModeMore) == 0;
        // A continuation the application asks for ends a run of several
        // answers when it brings the last one: checked as one of them.
        if (!newInventory) operationSpansCalls();
        if (toQueue || newInventory) tagItems.clear();
        auto request = [&](bool first) {
            return toQueue ? payload.inventory_B001(plBuf, first, param, tagItemQueue)
                           : payload.inventory_B001(plBuf, first, param, tagItems);
        };
        result = request(newInventory);
        lastResult.store(result);
        // A reader that reports more data for ever must not hang the caller:
        // after the last continuation allowed the result stays 0x94.
        for (int exchanges = 1; autoMore && all && result == kStatusMoreData && exchanges <= kMaxInventoryContinuations;
             ++exchanges) {
            result = request(false);
            lastResult.store(result);
        }
        // One list for many exchanges: the operation's end checks the line
        // (ReaderBase::operationResult), and so does the first operation
        // after it, which the repeat of its last answer (coming after that
        // check) would otherwise give a wrong answer.
    }
    return result;
}

int ReaderBase::select(const TagItem& item, TagDriverForSelect driver, CardInfo14443* cardInfo) {
    const std::lock_guard<std::recursive_mutex> lock(commandMutex);
    Payload::PlSelector selector;
    selector.tagDriver = static_cast<uint32_t>(driver);
    selector.setUid(item.idd);
    int result = payload.select_B025(plBuf, selector, cardInfo);
    if (result == 0 && cardInfo != nullptr && !holdsItsFields(*cardInfo)) result = Payload::kErrPayloadParser;
    lastResult.store(result);
    lastIsoError.store(selector.isoError);
    return result;
}

}  // namespace Internal
}  // namespace KELM
