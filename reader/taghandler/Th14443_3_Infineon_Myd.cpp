/*
 * Has the reader carry out the my-d authentication in a single request. The arguments and then the
 * addressing state are checked before plBuf is touched, and exchange stores the outcome as the
 * last result.
 */
#include "Th14443_3_Infineon_Myd.h"

#include "IntRdrBase.h"
#include "IntThTag.h"
#include "Th14443Log.h"
#include "ThPayload.h"

namespace KELM {
namespace TagHandler {

ThIso14443_3_Infineon_Myd::ThIso14443_3_Infineon_Myd(Internal::ReaderBase* reader, const TagItem& item,
                                                     const CardInfo14443& cardInfo)
    : ThIso14443_3(reader, item, cardInfo) {
    thType = kTypeId;
}

ThIso14443_3_Infineon_Myd::~ThIso14443_3_Infineon_Myd() = default;

std::string ThIso14443_3_Infineon_Myd::transponderName() const { return "ISO 14443-3 Type A : Infineon my-d"; }

int ThIso14443_3_Infineon_Myd::authentication(size_t first, size_t second, bool flag, size_t fourth) {
    constexpr uint8_t kCmdIso14443 = 0xB2;
    constexpr uint8_t kCodeMydAuthentication = 0xB1;
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("");
    resetErrors();
    // Also guarantees that the casts to one byte below lose nothing.
    if (first < 4 || first > 31 || fourth > 28 || second > 255) return setLastError(Payload::kErrCommandParameter);
    const int addressing = addressingCheck();
    if (addressing != 0) return setLastError(addressing);
    ThRequest request(plBuf->request, {kCmdIso14443, kCodeMydAuthentication});
    thTag->addrModeToPayload(request.payload(), 0x00);
    // The parameters follow the address bytes: with an addressed 8-byte UID these take 9 bytes
    // behind the 2 command bytes, so first lands at offset 11, fourth at 12 and second at 13.
    request.byte(static_cast<uint8_t>(first));
    request.byte(static_cast<uint8_t>(fourth));
    request.byte(static_cast<uint8_t>(second));
    request.byte(flag ? 0x01 : 0x00);
    // The ISO error byte behind a status 0x95 is not read.
    const int status = exchange(false);
    if (status > 0) KELM_TH14443_LOG_STATUS(status);
    return status;
}

}  // namespace TagHandler
}  // namespace KELM
