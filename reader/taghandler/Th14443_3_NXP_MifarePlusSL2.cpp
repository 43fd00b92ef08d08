/*
 * Builds the security level 2 reader commands: a combined authentication and multi-block reads and
 * writes. Each operation clears the old errors, checks its ranges, fills the shared request
 * buffer, exchanges it through the MIFARE Plus base and stores a failure as the last error. Reads
 * check the length of the answer before the caller's vector changes. Writes mark the key bytes of
 * sector trailers in the request before it is sent.
 */
#include "Th14443_3_NXP_MifarePlusSL2.h"

#include <algorithm>

#include "IntRdrBase.h"
#include "IntThTag.h"
#include "Th14443Log.h"
#include "PayloadAmount.h"
#include "ThPayload.h"

namespace KELM {
namespace TagHandler {

namespace {
constexpr uint8_t kCmdMifarePlus = 0xC2;
constexpr uint8_t kCodeSl2Authenticate = 0x75;
constexpr uint8_t kCodeMultiBlockRead = 0x38;
constexpr uint8_t kCodeMultiBlockWrite = 0xA8;
constexpr size_t kMaxByte = 0xFF;
constexpr size_t kBlockBytes = 16;
// Command, code, 0x00, first block and count ahead of the write data.
constexpr size_t kWriteHeader = 5;
// Far above what blockCount can ask for, since 255 blocks take 4080 bytes; it bounds the data
// itself, whose length is independent of blockCount.
constexpr size_t kMaxWriteData = ZkPayl::kMaxPayload - kWriteHeader;
}  // namespace

ThIso14443_3_NXP_MifarePlusSL2::ThIso14443_3_NXP_MifarePlusSL2(Internal::ReaderBase* reader, const TagItem& item,
                                                               const CardInfo14443& cardInfo)
    : ThIso14443_3_NXP_MifarePlus(reader, item, cardInfo) {
    thType = kTypeId;
}

ThIso14443_3_NXP_MifarePlusSL2::~ThIso14443_3_NXP_MifarePlusSL2() = default;

std::string ThIso14443_3_NXP_MifarePlusSL2::transponderName() const {
    return "ISO 14443-3 Type A : MIFARE Plus in Security Level 2";
}

int ThIso14443_3_NXP_MifarePlusSL2::aesAndCrypto1Authenticate(size_t dbAddr, uint8_t keyType, uint8_t keyNo,
                                                              uint8_t readerKeyIndex) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("dbAddr=" << dbAddr << " keyType=" << static_cast<unsigned>(keyType)
                                    << " keyNo=" << static_cast<unsigned>(keyNo)
                                    << " readerKeyIndex=" << static_cast<unsigned>(readerKeyIndex));
    resetErrors();
    // Must precede the cast to one byte below, which would turn 256 into block 0.
    if (dbAddr > kMaxByte) return setLastError(Payload::kErrCommandParameter);
    ThRequest request(plBuf->request, {kCmdMifarePlus, kCodeSl2Authenticate, 0x00, static_cast<uint8_t>(dbAddr),
                                       keyType, keyNo, readerKeyIndex});
    const int result = transceiveAndCheckIsoError();
    if (result != 0) {
        setLastError(result);
        KELM_TH14443_LOG_LAST_ERROR();
        return result;
    }
    KELM_TH14443_LOG_OK("OK");
    return 0;
}

int ThIso14443_3_NXP_MifarePlusSL2::multiBlockRead(size_t firstBlock, size_t blockCount, std::vector<uint8_t>& data) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("firstBlock=" << firstBlock << " blockCount=" << blockCount);
    resetErrors();
    if (firstBlock > kMaxByte || blockCount > kMaxByte) return setLastError(Payload::kErrCommandParameter);
    ThRequest request(plBuf->request, {kCmdMifarePlus, kCodeMultiBlockRead, 0x00, static_cast<uint8_t>(firstBlock),
                                       static_cast<uint8_t>(blockCount)});
    const int result = transceiveAndCheckIsoError();
    if (result != 0) {
        setLastError(result);
        KELM_TH14443_LOG_LAST_ERROR();
        return result;
    }
    // With status 0 the evaluation has read nothing further, so what is left is block data only: a
    // blockCount of 3 must leave exactly 48 bytes, and a blockCount of 0 none.
    ThAnswer answer(plBuf->response);
    // The blocks asked, 16 bytes each: another amount is no such read.
    if (Payload::Amount::exactly(answer.left(), kBlockBytes * blockCount) != 0) {
        setLastError(Payload::kErrPayloadParser);
        KELM_TH14443_LOG_LAST_ERROR();
        return Payload::kErrPayloadParser;
    }
    // Filled apart from data and swapped in last, so that data keeps its old content on every
    // error path.
    std::vector<uint8_t> blocks;
    answer.bytes(answer.left(), blocks);
    data.swap(blocks);
    KELM_TH14443_LOG_OK("responseDataSize=" << data.size());
    return 0;
}

int ThIso14443_3_NXP_MifarePlusSL2::multiBlockWrite(size_t firstBlock, size_t blockCount,
                                                    const std::vector<uint8_t>& data) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("firstBlock=" << firstBlock << " blockCount=" << blockCount
                                        << " requestDataSize=" << data.size());
    resetErrors();
    if (firstBlock > kMaxByte || blockCount > kMaxByte || data.size() > kMaxWriteData)
        return setLastError(Payload::kErrCommandParameter);
    ThRequest request(plBuf->request, {kCmdMifarePlus, kCodeMultiBlockWrite, 0x00, static_cast<uint8_t>(firstBlock),
                                       static_cast<uint8_t>(blockCount)});
    request.bytes(data);
    // Sector trailers among the blocks carry their keys in the caller's
    // order, 16 bytes a block.
    constexpr size_t kBlockSize = 16;
    // Marks the keys at their place in the request, using the block rule the MIFARE Classic
    // constructor installed; without a rule nothing is marked. With firstBlock 2, blockCount 2 and
    // 32 bytes, the second round meets block 3, a trailer, at offset 5 + 16 = 21: key A is marked
    // at 21 to 26 and key B at 31 to 36. The minimum keeps a short last block within the data, so
    // 20 bytes give a second block of 4.
    for (size_t i = 0; secretBlockBytes != nullptr && i < blockCount && i * kBlockSize < data.size(); ++i)
        secretBlockBytes(firstBlock + i, std::min(kBlockSize, data.size() - i * kBlockSize),
                         static_cast<uint32_t>(kWriteHeader + i * kBlockSize), plBuf->secrets.request);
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
