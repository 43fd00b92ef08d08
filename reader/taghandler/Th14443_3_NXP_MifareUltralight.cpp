/*
 * Two reader operations for MIFARE Ultralight cards sit on top of the ISO 14443-3 handler. Each
 * opens an Operation, resets the stored errors, writes its request into the shared payload buffer
 * and reads the outcome of exchange(). Construction also registers a page filter that marks key
 * bytes as secret.
 */
#include "Th14443_3_NXP_MifareUltralight.h"

#include "IntRdrBase.h"
#include "IntThTag.h"
#include "Th14443Log.h"
#include "ThPayload.h"
#include "zkSecrets.h"

namespace KELM {
namespace TagHandler {

namespace {

// The 3DES key of a MIFARE Ultralight C, as NXP's data sheet places it:
// pages 0x2C to 0x2F, written only. The handler serves every Ultralight,
// so these pages are hidden on each of them.
void keyPages(size_t block, size_t blockSize, uint32_t at, ZkSecretMarks& marks) {
    constexpr size_t kFirstKeyPage = 0x2C;
    constexpr size_t kLastKeyPage = 0x2F;
    // Both bounds are inclusive: four pages, which at 4 bytes a page cover a 16-byte key. Page
    // 0x2B stays unmarked, page 0x2C is marked.
    if (block >= kFirstKeyPage && block <= kLastKeyPage) marks.mark(at, static_cast<uint32_t>(blockSize));
}

}  // namespace

ThIso14443_3_NXP_MifareUltralight::ThIso14443_3_NXP_MifareUltralight(Internal::ReaderBase* reader, const TagItem& item,
                                                                     const CardInfo14443& cardInfo)
    : ThIso14443_3(reader, item, cardInfo) {
    // Set in the body, after the base constructor has run, so that this type number is the one
    // that stands.
    thType = kTypeId;
    secretBlockBytes = keyPages;
}

ThIso14443_3_NXP_MifareUltralight::~ThIso14443_3_NXP_MifareUltralight() = default;

std::string ThIso14443_3_NXP_MifareUltralight::transponderName() const { return "ISO 14443-3 Type A : MIFARE Ultralight"; }

int ThIso14443_3_NXP_MifareUltralight::authenticate(uint8_t readerKeyIndex) {
    constexpr uint8_t kCmdIso14443 = 0xB2;
    constexpr uint8_t kCodeAuthenticate = 0xB2;
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("readerKeyIndex=" << static_cast<unsigned>(readerKeyIndex));
    resetErrors();
    const int addressing = addressingCheck();
    // A failed addressing check ends the call before anything is written to the request.
    if (addressing != 0) return setLastError(addressing);
    ThRequest request(plBuf->request, {kCmdIso14443, kCodeAuthenticate});
    // The address fields belong between the command code and the key index, so these two writes
    // keep their order.
    thTag->addrModeToPayload(request.payload(), 0x00);
    request.byte(readerKeyIndex);
    const int status = exchange(true);
    if (status == 0) {
        KELM_TH14443_LOG_OK("OK");
        return 0;
    }
    // Only a positive value is a reader status; negative codes get the last-error line alone.
    if (status > 0) KELM_TH14443_LOG_STATUS(status);
    KELM_TH14443_LOG_LAST_ERROR();
    return status;
}

int ThIso14443_3_NXP_MifareUltralight::getVersion(std::vector<uint8_t>& versionData) {
    constexpr uint8_t kCmdVersion = 0xB5;
    constexpr uint8_t kChipGetVersion = 0x60;
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("");
    resetErrors();
    versionData.clear();
    ThRequest request(plBuf->request, {kCmdVersion, static_cast<uint8_t>(tagItem.iec7816_MfrCode()), kChipGetVersion});
    const int status = exchange(true);
    // A failed exchange writes no line here.
    if (status < 0) return status;
    if (status == 0) {
        ThAnswer answer(plBuf->response);
        // The length comes from the answer itself, so no fixed size is assumed.
        answer.bytes(answer.left(), versionData);
        KELM_TH14443_LOG_OK("OK");
        return 0;
    }
    KELM_TH14443_LOG_STATUS(status);
    KELM_TH14443_LOG_LAST_ERROR();
    return status;
}

}  // namespace TagHandler
}  // namespace KELM
