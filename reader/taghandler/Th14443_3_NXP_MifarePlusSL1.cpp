/*
 * Runs one AES authentication as a fixed four-byte reader command that carries only a key index,
 * with errors cleared first and the status evaluated by the MIFARE Plus base.
 */
#include "Th14443_3_NXP_MifarePlusSL1.h"

#include "IntRdrBase.h"
#include "IntThTag.h"
#include "Th14443Log.h"
#include "ThPayload.h"

namespace KELM {
namespace TagHandler {

namespace {
constexpr uint8_t kCmdMifarePlus = 0xC2;
constexpr uint8_t kCodeSl1AesAuthenticate = 0x77;
}  // namespace

ThIso14443_3_NXP_MifarePlusSL1::ThIso14443_3_NXP_MifarePlusSL1(Internal::ReaderBase* reader, const TagItem& item,
                                                               const CardInfo14443& cardInfo)
    : ThIso14443_3_NXP_MifarePlus(reader, item, cardInfo) {
    thType = kTypeId;
}

ThIso14443_3_NXP_MifarePlusSL1::~ThIso14443_3_NXP_MifarePlusSL1() = default;

std::string ThIso14443_3_NXP_MifarePlusSL1::transponderName() const {
    return "ISO 14443-3 Type A : MIFARE Plus in Security Level 1";
}

int ThIso14443_3_NXP_MifarePlusSL1::aesAuthenticate(uint8_t readerKeyIndex) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("readerKeyIndex=" << static_cast<unsigned>(readerKeyIndex));
    // Runs the MIFARE Plus override, so the error source of an earlier 0x97 is gone before this
    // exchange can set a new one.
    resetErrors();
    ThRequest request(plBuf->request, {kCmdMifarePlus, kCodeSl1AesAuthenticate, 0x00, readerKeyIndex});
    // Going through this call rather than plain transceive is what keeps source and code when 0x97
    // comes back.
    const int result = transceiveAndCheckIsoError();
    if (result != 0) {
        setLastError(result);
        KELM_TH14443_LOG_LAST_ERROR();
        return result;
    }
    KELM_TH14443_LOG_OK("OK");
    return 0;
}

}  // namespace TagHandler
}  // namespace KELM
