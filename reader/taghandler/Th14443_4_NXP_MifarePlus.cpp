/*
 * Runs the first and following AES authentication of a MIFARE Plus card by building a 0xC2 command
 * in the shared request buffer and leaving the cryptography to the reader. Both operations clear
 * old errors, refuse values too large for their fields, exchange the command, and store a nonzero
 * result before logging it. The security-level handlers inherit the overrides of resetErrors and
 * transceiveAndCheckIsoError, so their commands get the same treatment of crypto errors.
 */
#include "Th14443_4_NXP_MifarePlus.h"

#include "IntRdrBase.h"
#include "IntThTag.h"
#include "Th14443Log.h"
#include "ThPayload.h"

namespace KELM {
namespace TagHandler {

namespace {
constexpr uint8_t kCmdMifarePlus = 0xC2;
constexpr uint8_t kCodeFirstAuthent = 0x70;
constexpr uint8_t kCodeFollowingAuthent = 0x76;
constexpr size_t kMaxBlock = 0xFFFF;
constexpr size_t kMaxCapabilities = 0xFF;
}  // namespace

ThIso14443_4_NXP_MifarePlus::ThIso14443_4_NXP_MifarePlus(Internal::ReaderBase* reader, const TagItem& item,
                                                         const CardInfo14443& cardInfo)
    : ThIso14443_4(reader, item, cardInfo) {
    thType = kTypeId;
}

ThIso14443_4_NXP_MifarePlus::~ThIso14443_4_NXP_MifarePlus() = default;

std::string ThIso14443_4_NXP_MifarePlus::transponderName() const { return "ISO 14443-4 Type A : MIFARE Plus"; }

void ThIso14443_4_NXP_MifarePlus::resetErrors() {
    cryptoStatus.setSource(0);
    ThBase::resetErrors();
}

int ThIso14443_4_NXP_MifarePlus::transceiveAndCheckIsoError() {
    // A command sent with plain transceive() would bypass cryptoStatus, and lastErrorSource()
    // would stay 0 after a 0x97 answer.
    return cryptoStatus.evaluate(transceive(), plBuf->response, *reader);
}

int ThIso14443_4_NXP_MifarePlus::firstAuthent(size_t aesKeyBlockNumber, const std::vector<uint8_t>& pcdCap2,
                                              uint8_t readerKeyIndex) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("aesKeyBlockNumber=0x" << std::hex << aesKeyBlockNumber << std::dec
                                                 << " pcdCap2Size=" << pcdCap2.size()
                                                 << " readerKeyIndex=" << static_cast<unsigned>(readerKeyIndex));
    resetErrors();
    // Tested before the casts below: block 0x10000 would otherwise go out as 0x0000, and 256
    // capability bytes would be announced as 0.
    if (aesKeyBlockNumber > kMaxBlock || pcdCap2.size() > kMaxCapabilities)
        return setLastError(Payload::kErrCommandParameter);
    // Block 0x4001 with capabilities 01 02 and key index 3 gives C2 70 00 01 40 02 01 02 03.
    ThRequest request(plBuf->request,
                      {kCmdMifarePlus, kCodeFirstAuthent, 0x00, static_cast<uint8_t>(aesKeyBlockNumber),
                       static_cast<uint8_t>(aesKeyBlockNumber >> 8), static_cast<uint8_t>(pcdCap2.size())});
    request.bytes(pcdCap2);
    request.byte(readerKeyIndex);
    const int result = transceiveAndCheckIsoError();
    if (result != 0) {
        setLastError(result);
        KELM_TH14443_LOG_LAST_ERROR();
        return result;
    }
    KELM_TH14443_LOG_OK("OK");
    return 0;
}

int ThIso14443_4_NXP_MifarePlus::followingAuthent(size_t aesKeyBlockNumber, uint8_t readerKeyIndex) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("aesKeyBlockNumber=0x" << std::hex << aesKeyBlockNumber << std::dec
                                                 << " readerKeyIndex=" << static_cast<unsigned>(readerKeyIndex));
    resetErrors();
    if (aesKeyBlockNumber > kMaxBlock) return setLastError(Payload::kErrCommandParameter);
    // No capabilities travel here, so the key index directly follows the block number: block
    // 0x4001 with index 3 gives C2 76 00 01 40 03.
    ThRequest request(plBuf->request,
                      {kCmdMifarePlus, kCodeFollowingAuthent, 0x00, static_cast<uint8_t>(aesKeyBlockNumber),
                       static_cast<uint8_t>(aesKeyBlockNumber >> 8), readerKeyIndex});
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
