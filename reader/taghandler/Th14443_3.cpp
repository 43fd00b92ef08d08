/*
 * Names the transponder by type, splits the record's protocol byte and sends the halt command.
 * Only halt talks to the reader: it checks the addressing state, builds the request in plBuf and
 * lets exchange store the result.
 */
#include "Th14443_3.h"

#include "IntRdrBase.h"
#include "IntThTag.h"
#include "Th14443Log.h"
#include "ThPayload.h"

namespace KELM {
namespace TagHandler {

namespace {
constexpr uint8_t kCmdHostMode = 0xB0;
constexpr uint8_t kCodeHalt = 0xC0;
}  // namespace

ThIso14443_3::ThIso14443_3(Internal::ReaderBase* reader, const TagItem& item, const CardInfo14443& cardInfo)
    : ThIso14443_2(reader, item, cardInfo) {
    thType = kTypeId;
}

ThIso14443_3::~ThIso14443_3() = default;

std::string ThIso14443_3::transponderName() const {
    if (tagItem.trType == kTrIso14443A) return "ISO 14443-3 Type A";
    if (tagItem.trType == kTrIso14443B) return "ISO 14443-3 Type B";
    return ThIso14443_2::transponderName();
}

int ThIso14443_3::getProtocolInfo(uint8_t& first, uint8_t& second) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("");
    // The cast keeps the low 8 bits: 0x81 gives 8 and 1, and -1 becomes 0xFF.
    const uint8_t info = static_cast<uint8_t>(tagItem.iso14443B_ProtocolInfo);
    first = static_cast<uint8_t>(info >> 4);
    second = static_cast<uint8_t>(info & 0x0F);
    return setLastError(0);
}

int ThIso14443_3::halt() {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("");
    resetErrors();
    // Must precede the request, since addrModeToPayload writes nothing for an unusable state and
    // the command would go out without its address-mode byte.
    const int addressing = addressingCheck();
    if (addressing != 0) return setLastError(addressing);
    ThRequest request(plBuf->request, {kCmdHostMode, kCodeHalt});
    thTag->addrModeToPayload(request.payload(), 0x00);
    const int status = exchange(true);
    if (status > 0) KELM_TH14443_LOG_STATUS(status);
    return status;
}

}  // namespace TagHandler
}  // namespace KELM
