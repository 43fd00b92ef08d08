// Reader-answer parsers of the payload layer: the transponder records of
// every transponder type, the date and time fields and the reader's
// identification. The first byte picks a parser, the rest is the payload.
// The bytes behind the payload are poisoned, so a parser that reads past
// the payload's length is reported even though the buffer is larger.
#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "records/KelmDateTime.h"
#include "records/KelmRdrId.h"
#include "records/KelmTagItem.h"
#include "Payload.h"

namespace {

using KELM::Payload::PlBase;
using TagParser = int (PlBase::*)(ZkPayl&, KELM::TagItem&);

const TagParser kTagParsers[] = {
    &PlBase::parseTagItemIdd,      &PlBase::parseTagItemTrType00, &PlBase::parseTagItemTrType03,
    &PlBase::parseTagItemTrType04, &PlBase::parseTagItemTrType05, &PlBase::parseTagItemTrType08,
    &PlBase::parseTagItemTrType09, &PlBase::parseTagItemTrType0A, &PlBase::parseTagItemTrType0B,
    &PlBase::parseTagItemTrType0D, &PlBase::parseTagItemTrType10, &PlBase::parseTagItemTrType11,
    &PlBase::parseTagItemTrType83, &PlBase::parseTagItemTrType84, &PlBase::parseTagItemTrTypeC2,
};
constexpr size_t kTagParserCount = sizeof(kTagParsers) / sizeof(kTagParsers[0]);
// Behind the transponder parsers: parseDate, parseTime, parseReaderIdentification.
constexpr size_t kParserCount = kTagParserCount + 3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto payload = std::make_unique<ZkPayl>();
    static PlBase pl;
    if (size == 0 || size - 1 > ZkPayl::kMaxPayload) return 0;
    const size_t pick = data[0] % kParserCount;
    payload->setPayload(data + 1, static_cast<unsigned int>(size - 1));
    payload->m_cursor = payload->m_data;
    unsigned char* const end = payload->m_data + payload->m_length;
    const size_t tail = ZkPayl::kMaxPayload - payload->m_length;
    ASAN_POISON_MEMORY_REGION(end, tail);

    int r = 0;
    size_t taken = 0;  // bytes a successful transponder parser stored
    if (pick < kTagParserCount) {
        KELM::TagItem item;
        r = (pl.*kTagParsers[pick])(*payload, item);
        taken = item.idd.size() + item.innovatron_Atr.size();
    } else if (pick == kTagParserCount) {
        KELM::DateTime dt;
        r = pl.parseDate(*payload, dt);
    } else if (pick == kTagParserCount + 1) {
        KELM::DateTime dt;
        r = pl.parseTime(*payload, dt);
    } else {
        KELM::ReaderIdentification id;
        r = pl.parseReaderIdentification(*payload, id);
    }
    ASAN_UNPOISON_MEMORY_REGION(end, tail);

    // The cursor never leaves the payload, and a record stores no more
    // bytes than the payload holds.
    if (payload->m_cursor < payload->m_data || payload->m_cursor > end) std::abort();
    if (r == 0 && taken > size - 1) std::abort();
    return 0;
}
