#include "Th14443_3_NXP_MifareClassic.h"

#include <algorithm>

#include "IntRdrBase.h"
#include "IntThTag.h"
#include "Th14443Log.h"
#include "ThPayload.h"
#include "zkSecrets.h"

namespace KELM {
namespace TagHandler {

namespace {
constexpr uint8_t kCmdIso14443 = 0xB2;
constexpr uint8_t kCodeAuthenticate = 0xB0;
constexpr uint8_t kCodeValue = 0x30;
// Address-mode base of the request that carries the key itself.
constexpr uint8_t kModeKeyGiven = 0x08;
constexpr uint8_t kModePlain = 0x00;
constexpr size_t kMaxByte = 0xFF;
constexpr size_t kKeyBytes = 6;
}  // namespace

// Writes the "OK" line or the error line of a stored result and returns
// it. A macro, so that the lines name the operation.
#define KELM_TH_CLASSIC_FINISH(result)                   \
    do {                                                  \
        const int finished_ = (result);                   \
        if (finished_ == 0) {                             \
            KELM_TH14443_LOG_OK("OK");                    \
        } else {                                          \
            KELM_TH14443_LOG_LAST_ERROR();                \
        }                                                 \
        return finished_;                                 \
    } while (0)

namespace {

// The keys of a sector trailer, as NXP's MIFARE Classic data sheets place
// it: the last block of each sector of 4 blocks below block 128, of each
// sector of 16 blocks from there on. Key A is its bytes 0 to 5 and key B
// its bytes 10 to 15; the access bits between them stay visible.
void trailerKeys(size_t block, size_t blockSize, uint32_t at, ZkSecretMarks& marks) {
    constexpr size_t kLargeSectorsFrom = 128;
    constexpr uint32_t kKeyBytes = 6;
    constexpr uint32_t kKeyBAt = 10;
    const bool trailer = block < kLargeSectorsFrom ? block % 4 == 3 : block % 16 == 15;
    if (!trailer) return;
    marks.mark(at, static_cast<uint32_t>(std::min<size_t>(blockSize, kKeyBytes)));
    if (blockSize > kKeyBAt) marks.mark(at + kKeyBAt, static_cast<uint32_t>(blockSize - kKeyBAt));
}

}  // namespace

ThIso14443_3_NXP_MifareClassic::ThIso14443_3_NXP_MifareClassic(Internal::ReaderBase* reader, const TagItem& item,
                                                               const CardInfo14443& cardInfo)
    : ThIso14443_3(reader, item, cardInfo) {
    thType = kTypeId;
    secretBlockBytes = trailerKeys;
}

ThIso14443_3_NXP_MifareClassic::~ThIso14443_3_NXP_MifareClassic() = default;

std::string ThIso14443_3_NXP_MifareClassic::transponderName() const { return "ISO 14443-3 Type A : MIFARE Classic"; }

int ThIso14443_3_NXP_MifareClassic::authenticate(size_t firstDataBlock, uint8_t keyType, const uint8_t (&key)[6]) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("firstDataBlock=" << firstDataBlock << ", keyType=" << static_cast<unsigned>(keyType));
    resetErrors();
    if (firstDataBlock > kMaxByte) return setLastError(Payload::kErrCommandParameter);
    const int addressing = addressingCheck();
    if (addressing != 0) return setLastError(addressing);
    ThRequest request(plBuf->request, {kCmdIso14443, kCodeAuthenticate});
    thTag->addrModeToPayload(request.payload(), kModeKeyGiven);
    request.byte(static_cast<uint8_t>(firstDataBlock));
    request.byte(keyType);
    request.bytes(key, kKeyBytes);
    // The payload layer wipes the key bytes from the request once the
    // exchange is over, whatever its result.
    // No ISO error byte is read; the answer's status is the result.
    KELM_TH_CLASSIC_FINISH(exchange(false));
}

int ThIso14443_3_NXP_MifareClassic::authenticate(size_t firstDataBlock, uint8_t keyType, size_t keyAddress) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("firstDataBlock=" << firstDataBlock << ", keyType=" << static_cast<unsigned>(keyType)
                                            << ", keyAddress=" << keyAddress);
    resetErrors();
    if (firstDataBlock > kMaxByte || keyAddress > kMaxByte) return setLastError(Payload::kErrCommandParameter);
    const int addressing = addressingCheck();
    if (addressing != 0) return setLastError(addressing);
    ThRequest request(plBuf->request, {kCmdIso14443, kCodeAuthenticate});
    thTag->addrModeToPayload(request.payload(), kModePlain);
    request.byte(static_cast<uint8_t>(firstDataBlock));
    request.byte(keyType);
    request.byte(static_cast<uint8_t>(keyAddress));
    // No ISO error byte is read; the answer's status is the result.
    KELM_TH_CLASSIC_FINISH(exchange(false));
}

int ThIso14443_3_NXP_MifareClassic::valueCommand(uint8_t command, size_t sourceAddress, uint32_t value,
                                                 size_t destinationAddress) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("command=" << static_cast<unsigned>(command) << ", sourceAddress=" << sourceAddress
                                     << ", value=" << value << ", destinationAddress=" << destinationAddress);
    resetErrors();
    if (sourceAddress > kMaxByte || destinationAddress > kMaxByte) return setLastError(Payload::kErrCommandParameter);
    const int addressing = addressingCheck();
    if (addressing != 0) return setLastError(addressing);
    ThRequest request(plBuf->request, {kCmdIso14443, kCodeValue});
    thTag->addrModeToPayload(request.payload(), kModePlain);
    request.byte(command);
    request.byte(static_cast<uint8_t>(sourceAddress));
    request.byte(static_cast<uint8_t>(value >> 24));
    request.byte(static_cast<uint8_t>(value >> 16));
    request.byte(static_cast<uint8_t>(value >> 8));
    request.byte(static_cast<uint8_t>(value));
    request.byte(static_cast<uint8_t>(destinationAddress));
    // No ISO error byte is read; the answer's status is the result.
    KELM_TH_CLASSIC_FINISH(exchange(false));
}

}  // namespace TagHandler
}  // namespace KELM
