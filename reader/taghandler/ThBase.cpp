#include "ThBase.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "IntDataBlock.h"
#include "IntRdrBase.h"
#include "IntThTag.h"
#include "Payload.h"
#include "ThBaseOperation.h"
#include "ThBaseParse.h"
#include "ThPayload.h"
#include "zkLoggerBase.h"
#include "zkSecrets.h"

namespace KELM {
namespace TagHandler {

namespace {

constexpr int kStatusOk = ThBaseParse::kStatusOk;
constexpr int kStatusMoreData = ThBaseParse::kStatusMoreData;
constexpr int kStatusIsoError = ThBaseParse::kStatusIsoError;

constexpr uint8_t kCmdHostMode = 0xB0;
constexpr uint8_t kCodeReadBlocks = 0x23;
constexpr uint8_t kCodeWriteBlocks = 0x24;

// Address-mode base of the first read request and of its continuations.
constexpr uint8_t kModeFirst = 0x00;
constexpr uint8_t kModeContinuation = 0x80;

// Block numbers, counts and block sizes travel as one byte each.
constexpr size_t kMaxByte = 0xFF;
// First-block, count and block-size bytes behind a write request's address.
constexpr size_t kWriteFieldBytes = 3;

struct TypeName {
    int32_t trType;
    const char* name;
};

constexpr TypeName kTypeNames[] = {
    {0x00, "NXP I-Code1"},
    {0x03, "ISO 15693"},
    {0x04, "ISO 14443-A"},
    {0x05, "ISO 14443-B"},
    {0x08, "Jewel"},
    {0x09, "ISO 18000-3M3"},
    {0x0A, "STMicroelectronics SR176"},
    {0x0B, "STMicroelectronics SRIxx"},
    {0x0D, "Sony FeliCa"},
    {0x10, "Innovatron (ISO 14443B')"},
    {0x11, "ASK CTx"},
    {0x83, "EM4222"},
    {0x84, "EPC Class 1 Gen 2"},
    {0xC2, "Barcode"},
};

}  // namespace

ThBase::ThBase(Internal::ReaderBase* readerBase, const TagItem& item)
    : thType(kTypeId),
      tagItem(item),
      reader(readerBase),
      logger(readerBase->getLogger()),
      plBuf(&readerBase->getPlBuf()),
      thTag(new Internal::ThTag()),
      errBlockAddress(0) {
    thTag->setForItem(item);
}

ThBase::~ThBase() { delete thTag; }

std::string ThBase::transponderName() const {
    for (const TypeName& row : kTypeNames)
        if (row.trType == tagItem.trType) return row.name;
    return "Unknown transponder type (" + std::to_string(tagItem.trType) + ")";
}

std::string ThBase::iddToHexString() const { return tagItem.iddToHexString(); }

int ThBase::readMultipleBlocks(size_t firstDataBlock, size_t noOfDataBlocks, size_t& blockSize,
                               std::vector<uint8_t>& data) {
    Operation op(*reader);
    KELM_TH_LOG_CALL("FirstDB=" << firstDataBlock << " NumDB=" << noOfDataBlocks);
    uint32_t answerBlocks = 0;
    // The answers together bring exactly the blocks asked, all of the first
    // answer's size: an answer past the count, a last answer short of it or
    // a continuation of another block size fails, adding none of its
    // blocks. Every continuation must bring at least one block, so at most
    // noOfDataBlocks continuations follow, whatever the reader answers.
    int result = readBlocksRequest(firstDataBlock, noOfDataBlocks, blockSize, data, true, noOfDataBlocks,
                                   noOfDataBlocks, answerBlocks);
    size_t total = 0;
    while (result == kStatusMoreData) {
        total += answerBlocks;
        if (answerBlocks == 0) {
            result = setLastError(Payload::kErrPayloadParser);
            break;
        }
        result = readBlocksRequest(firstDataBlock, noOfDataBlocks, blockSize, data, false, noOfDataBlocks - total,
                                   noOfDataBlocks - total, answerBlocks);
    }
    // One read for many exchanges: the line is checked at its end, after a
    // reader status too.
    result = setLastError(result);
    if (result != kStatusOk) {
        KELM_TH_LOG_ERROR();
        return result;
    }
    KELM_TH_LOG_OK("OK: BlockSize=" << blockSize
                                     << " Data=" << answerDataText(*plBuf, data, ZkLoggerBase::byteArrayLogString));
    return result;
}

int ThBase::writeMultipleBlocks(size_t firstDataBlock, size_t noOfDataBlocks, size_t blockSize,
                                const std::vector<uint8_t>& data) {
    Operation op(*reader);
    KELM_TH_LOG_CALL("FirstDB=" << firstDataBlock << " NumDB=" << noOfDataBlocks << " BlockSize=" << blockSize
                                << " Data=" << blockDataLogString(firstDataBlock, blockSize, data));
    resetErrors();
    // count * blockSize > size, without forming the product.
    if (blockSize != 0 && noOfDataBlocks > data.size() / blockSize) return setLastError(Payload::kErrCommandParameter);
    // A run past the last block number would be refused only once its first
    // requests were written: refused whole, before anything is sent.
    if (noOfDataBlocks > 0 && firstDataBlock <= kMaxByte && noOfDataBlocks > kMaxByte + 1 - firstDataBlock) {
        setLastError(Payload::kErrCommandParameter);
        KELM_TH_LOG_ERROR();
        return Payload::kErrCommandParameter;
    }
    size_t blockIndex = 0;
    // One request even for a count of 0; the worker refuses a request that
    // could carry no block while blocks remain, so the loop ends.
    int result = _writeMultipleBlocks(firstDataBlock, noOfDataBlocks, blockSize, data, blockIndex);
    while (result == kStatusOk && noOfDataBlocks > 0)
        result = _writeMultipleBlocks(firstDataBlock, noOfDataBlocks, blockSize, data, blockIndex);
    // One result for many writes: the line is checked at their end, after a
    // reader status too.
    result = setLastError(result);
    if (result != kStatusOk) {
        KELM_TH_LOG_ERROR();
        return result;
    }
    KELM_TH_LOG_OK("OK");
    return result;
}

int ThBase::_readMultipleBlocks(size_t firstDataBlock, size_t noOfDataBlocks, size_t& blockSize,
                                std::vector<uint8_t>& data, bool firstRequest) {
    uint32_t answerBlocks = 0;
    return readBlocksRequest(firstDataBlock, noOfDataBlocks, blockSize, data, firstRequest, noOfDataBlocks, 0,
                             answerBlocks);
}

int ThBase::readBlocksRequest(size_t firstDataBlock, size_t noOfDataBlocks, size_t& blockSize,
                              std::vector<uint8_t>& data, bool firstRequest, size_t blocksLeft, size_t blocksDue,
                              uint32_t& answerBlocks) {
    answerBlocks = 0;
    resetErrors();
    if (firstDataBlock > kMaxByte || noOfDataBlocks > kMaxByte) return setLastError(Payload::kErrCommandParameter);
    // A handler without a usable address must not reach whichever
    // transponder happens to answer.
    const int addressing = thTag->addressingError();
    if (addressing != 0) return setLastError(addressing);
    if (firstRequest) data.clear();
    ThRequest request(plBuf->request, {kCmdHostMode, kCodeReadBlocks});
    thTag->addrModeToPayload(request.payload(), firstRequest ? kModeFirst : kModeContinuation);
    request.byte(static_cast<uint8_t>(firstDataBlock));
    if (!request.byte(static_cast<uint8_t>(noOfDataBlocks))) return setLastError(Payload::kErrPayloadBuild);
    const int status = transceiveAndCheckIsoError();
    if (status != kStatusOk && status != kStatusMoreData) return setLastError(status);
    const int parsed =
        ThBaseParse::readBlocks(plBuf->response, status == kStatusOk ? blocksDue : 0, blocksLeft,
                                firstRequest ? ThBaseParse::kAnySize : blockSize, blockSize, data, answerBlocks);
    if (parsed != 0) return setLastError(parsed);
    return setLastError(status);
}

int ThBase::_writeMultipleBlocks(size_t& firstDataBlock, size_t& noOfDataBlocks, size_t blockSize,
                                 const std::vector<uint8_t>& data, size_t& blockIndex) {
    resetErrors();
    const size_t limit = reader->maxRxPayloadSizeOfReader();
    if (limit == 0) return setLastError(Payload::kErrPayloadLength);
    // A block size of 0 would leave the blocks per request undefined.
    if (firstDataBlock > kMaxByte || noOfDataBlocks > kMaxByte || blockSize > kMaxByte || blockSize == 0)
        return setLastError(Payload::kErrCommandParameter);
    const int addressing = thTag->addressingError();
    if (addressing != 0) return setLastError(addressing);

    ThRequest request(plBuf->request, {kCmdHostMode, kCodeWriteBlocks});
    thTag->addrModeToPayload(request.payload(), kModeFirst);
    const size_t header = request.payload().m_length + kWriteFieldBytes;
    const size_t fitting = limit > header ? (limit - header) / blockSize : 0;
    const size_t blocks = fitting < noOfDataBlocks ? fitting : noOfDataBlocks;
    // Blocks remain but not one fits: requests without blocks would never
    // end the write.
    if (blocks == 0 && noOfDataBlocks > 0) return setLastError(Payload::kErrPayloadBuild);
    request.byte(static_cast<uint8_t>(firstDataBlock));
    request.byte(static_cast<uint8_t>(blocks));
    if (!request.byte(static_cast<uint8_t>(blockSize)) || blocks * blockSize > request.room())
        return setLastError(Payload::kErrPayloadBuild);
    for (size_t i = 0; i < blocks; ++i) {
        Internal::DataBlock block(data, static_cast<unsigned int>(blockSize), static_cast<unsigned int>(blockIndex));
        ++blockIndex;
        block.swap();
        const uint32_t at = static_cast<uint32_t>(request.payload().m_cursor - request.payload().m_data);
        request.bytes(block.data.data(), block.data.size());
        if (secretBlockBytes == nullptr) continue;
        // The request carries the block in reverse: a range of the caller's
        // bytes [f, f + n) lies at [size - f - n, size - f) of the block.
        ZkSecretMarks inBlock;
        secretBlockBytes(firstDataBlock + i, blockSize, 0, inBlock);
        for (uint32_t r = 0; r < inBlock.m_count; ++r) {
            const ZkSecretRange& range = inBlock.m_ranges[r];
            const size_t end = std::min<size_t>(blockSize, size_t{range.first} + range.count);
            if (range.first < end) plBuf->secrets.request.mark(at + static_cast<uint32_t>(blockSize - end),
                                                               static_cast<uint32_t>(end - range.first));
        }
        if (!inBlock.empty()) explicit_bzero(block.data.data(), block.data.size());
    }
    firstDataBlock += blocks;
    noOfDataBlocks -= blocks;

    const int status = transceive();
    if (status < 0) return setLastError(status);
    uint32_t errorBlock = 0;
    int isoError = -1;
    const int result = ThBaseParse::writeError(plBuf->response, status, errorBlock, isoError);
    if (result < 0) return setLastError(result);
    if (status == ThBaseParse::kStatusWriteFailed || status == kStatusIsoError) errBlockAddress = errorBlock;
    if (isoError >= 0) setLastIsoError(isoError);
    return setLastError(result);
}

std::string ThBase::blockDataLogString(size_t firstDataBlock, size_t blockSize,
                                       const std::vector<uint8_t>& data) const {
    if (secretBlockBytes == nullptr || blockSize == 0) return ZkLoggerBase::byteArrayLogString(data);
    ZkSecretMarks marks;
    // Every block the data holds, also past the count, as the line shows it.
    const size_t blocksInData = (data.size() + blockSize - 1) / blockSize;
    for (size_t i = 0; i < blocksInData && i <= kMaxByte; ++i)
        secretBlockBytes(firstDataBlock + i, blockSize, static_cast<uint32_t>(i * blockSize), marks);
    std::string text;
    text.reserve(data.size() * 3);
    for (size_t i = 0; i < data.size(); ++i) {
        if (i > 0) text.push_back(' ');
        if (marks.covers(static_cast<uint32_t>(i)))
            text.append("##");
        else
            ZkProt::appendByteToHexString(data[i], text);
    }
    return text;
}

int ThBase::lastIsoError() const { return static_cast<int>(reader->getLastIsoError()); }

bool ThBase::isAddressed() const { return thTag->isAddressed(); }
bool ThBase::isNonAddressed() const { return thTag->isNonAddressed(); }
bool ThBase::isSelected() const { return thTag->isSelected(); }

bool ThBase::setTagSelected() {
    if (tagItem.trType < 0) return false;
    thTag->setSelected();
    return true;
}

void ThBase::resetErrors() {
    reader->setLastResult(0);
    reader->setLastIsoError(0);
    errBlockAddress = 0;
}

int ThBase::transceive() {
    const int r = reader->getPayload().transceive(*plBuf);
    if (r < 0) return r;
    return plBuf->responseState(nullptr);
}

int ThBase::transceiveAndCheckIsoError() {
    const int r = transceive();
    if (r != kStatusIsoError) return r;
    ThAnswer answer(plBuf->response);
    if (answer.left() < 1) return Payload::kErrPayloadParser;
    setLastIsoError(answer.byte());
    return r;
}

int ThBase::setLastError(int result) {
    reader->setLastResult(result);
    // The end of an operation of several requests is checked here, where
    // every result of a handler passes.
    return reader->operationResult(result);
}

void ThBase::setLastIsoError(int isoError) { reader->setLastIsoError(static_cast<uint32_t>(isoError)); }

}  // namespace TagHandler
}  // namespace KELM
