/*
 * Builds the block read, block write and byte write requests and turns their answers into results,
 * outputs and a failing block address. Each command method opens an Operation, logs its entry and
 * has beginCustomCommand check the ranges before it starts the request. The read parses its own
 * answer from plBuf->response, while the write-type commands go through exchangeBlockCommand,
 * which also takes apart the error data behind a 0x03 or 0x95 status. Whatever is found while
 * parsing replaces the stored last result, so that it matches the returned one.
 */
#include "Th15693_Infineon.h"

#include <string>

#include "KelmLogger.h"
#include "Payload.h"
#include "PayloadAmount.h"
#include "Th15693Parse.h"
#include "ThBaseOperation.h"
#include "ThPayload.h"
#include "Th15693Site.h"

namespace KELM {
namespace TagHandler {

namespace {

constexpr uint8_t kCodeRead = 0x10;
constexpr uint8_t kCodeWrite = 0x30;
constexpr uint8_t kCodeWriteByte = 0x90;

// These limits are tested before the values are cast to single request bytes. Without them block
// 256 would go out as block 0.
constexpr size_t kMaxBlock = 0xFF;
constexpr size_t kMaxBlocks = 16;
constexpr size_t kMaxBlockSize = 0xFF;

}  // namespace

ThIso15693_Infineon::ThIso15693_Infineon(Internal::ReaderBase* reader, const TagItem& item) : ThIso15693(reader, item) {
    thType = kTypeId;
}

ThIso15693_Infineon::~ThIso15693_Infineon() = default;

std::string ThIso15693_Infineon::transponderName() const { return makerPrefix(); }

std::string ThIso15693_Infineon::makerPrefix() { return std::string("ISO 15693 : ") + "Infineon Technologies AG"; }

// Expects a request that the caller has already filled. Here status keeps what the reader
// answered, while result can become a payload error when the error data is too short. The result
// is stored and returned, and the status alone decides between the OK and the error line.
int ThIso15693_Infineon::exchangeBlockCommand(const LogSite& site, bool writeForm) {
    const int status = transceive();
    int result = status;
    if (status == 0) {
        logOk(site);
    } else if (status == Th15693Parse::kStatusWriteFailed || status == Th15693Parse::kStatusIsoError) {
        uint32_t block = 0;
        // Stays -1 unless an ISO error byte is read, which is how the code below knows whether
        // there is one to store; a real byte is 0 to 255.
        int isoError = -1;
        if (writeForm && status == Th15693Parse::kStatusIsoError) {
            // write's 0x95 names its block in one byte, and may leave it out.
            ThAnswer answer(plBuf->response);
            // The ISO error comes first and must be there, the block behind it is optional. An
            // answer of 12 07 in hex gives error 0x12 at block 7, and 12 alone gives error 0x12
            // with block 0.
            if (answer.left() < 1) {
                result = Payload::kErrPayloadParser;
            } else {
                isoError = answer.byte();
                if (answer.left() >= 1) block = answer.byte();
            }
        } else {
            // Reached by 0x03 from each caller and by 0x95 from the callers that pass writeForm as
            // false. A negative return is handled below as an answer that lacks its error data.
            result = Th15693Parse::writeError(plBuf->response, status, block, isoError);
        }
        if (result < 0) {
            // The status announced data that the answer lacks.
            if (writeForm && logger->isLogErrorOn(Logger::KelmLogger::kLogPayload)) {
                // An exception while the line is built or written is dropped, so logging cannot
                // keep the payload error from being stored and returned.
                try {
                    logger->logStatement(logger->currentLogTime(), site.signature, site.line, false, std::string(),
                                         Payload::PlBuf::stateToLogString(status));
                } catch (...) {
                }
            }
        } else {
            // An answer cut short does not get here, so it leaves the block address and the last
            // ISO error as they were.
            errBlockAddress = block;
            if (isoError >= 0) setLastIsoError(isoError);
        }
    }
    setLastError(result);
    if (status != 0) logError(site);
    return result;
}

int ThIso15693_Infineon::read(size_t firstDataBlock, size_t noOfDataBlocks, size_t& blockSize,
                              std::vector<unsigned char>& securityStatus, std::vector<unsigned char>& data) {
    const Operation op(*reader);
    if (entryLogOn())
        logEntry(KELM_15693_SITE, "firstDataBlock=" + std::to_string(firstDataBlock) +
                                    " noOfDataBlocks=" + std::to_string(noOfDataBlocks));
    // A count of 0 passes this check and is sent as it is; the answer must then report 0 blocks
    // too.
    const int refused = beginCustomCommand(firstDataBlock <= kMaxBlock && noOfDataBlocks <= kMaxBlocks, false);
    if (refused != 0) return refused;
    ThRequest request = startCustomRequest(kMakerCode, kCodeRead);
    request.byte(static_cast<uint8_t>(firstDataBlock));
    request.byte(static_cast<uint8_t>(noOfDataBlocks));
    const int result = exchangeCustomCommand(KELM_15693_SITE);
    if (result != 0) return result;
    // [count][block size], then per block its security status and its bytes.
    ThAnswer answer(plBuf->response);
    // A status of 0 does not prove that data came with it, so the two leading bytes are checked
    // before they are read. The error is stored as well as returned, because the exchange itself
    // had succeeded.
    if (answer.left() < 2) {
        setLastError(Payload::kErrPayloadParser);
        logShortRead(KELM_15693_SITE);
        return Payload::kErrPayloadParser;
    }
    const uint32_t count = answer.byte();
    const uint32_t size = answer.byte();
    // Another count than asked is another amount: nothing is taken.
    if (Payload::Amount::exactly(count, noOfDataBlocks) != 0) {
        setLastError(Payload::kErrPayloadParser);
        logShortRead(KELM_15693_SITE);
        return Payload::kErrPayloadParser;
    }
    // The block size is the caller's from here, whatever the blocks hold.
    blockSize = size;
    // The blocks must end the answer: fewer bytes are no whole blocks, and
    // bytes behind them are no answer to this read either.
    if (Payload::Amount::exactly(answer.left(), static_cast<uint64_t>(size + 1) * count) != 0) {
        setLastError(Payload::kErrPayloadParser);
        logShortRead(KELM_15693_SITE);
        return Payload::kErrPayloadParser;
    }
    // Both amounts have been checked, so the loop cannot run past the answer. Two blocks of 4
    // bytes take (4 + 1) * 2 = 10 bytes behind the count and size.
    securityStatus.assign(count, 0);
    // The loop adds one block after another to data, so the caller's old content has to go first.
    data.clear();
    data.reserve(static_cast<size_t>(size) * count);
    for (uint32_t i = 0; i < count; ++i) {
        securityStatus[i] = answer.byte();
        answer.bytes(size, data);
    }
    return setLastError(0);
}

// Logs the text for status 0, since the reader reported success and only the parsing failed.
// Exceptions from the logger are dropped so that the caller still returns its payload error.
void ThIso15693_Infineon::logShortRead(const LogSite& site) const {
    if (!logger->isLogErrorOn(Logger::KelmLogger::kLogPayload)) return;
    try {
        logger->logStatement(logger->currentLogTime(), site.signature, site.line, false, std::string(),
                             Payload::PlBuf::stateToLogString(Th15693Parse::kStatusOk));
    } catch (...) {
    }
}

int ThIso15693_Infineon::write(size_t firstDataBlock, size_t noOfDataBlocks, size_t blockSize,
                               const std::vector<unsigned char>& data) {
    const Operation op(*reader);
    if (entryLogOn())
        logEntry(KELM_15693_SITE, "firstDataBlock=" + std::to_string(firstDataBlock) +
                                    " noOfDataBlocks=" + std::to_string(noOfDataBlocks) +
                                    " blockSize=" + std::to_string(blockSize) +
                                    " data=" + ZkLoggerBase::byteArrayLogString(data));
    // The limits keep the product far from overflowing.
    const bool valid = noOfDataBlocks <= kMaxBlocks && blockSize <= kMaxBlockSize && firstDataBlock <= kMaxBlock &&
                       data.size() >= noOfDataBlocks * blockSize;
    const int refused = beginCustomCommand(valid, false);
    if (refused != 0) return refused;
    ThRequest request = startCustomRequest(kMakerCode, kCodeWrite);
    request.byte(static_cast<uint8_t>(firstDataBlock));
    request.byte(static_cast<uint8_t>(noOfDataBlocks));
    request.byte(static_cast<uint8_t>(blockSize));
    // Only the announced amount is sent: with 2 blocks of 4 bytes, a 10-byte data passes the check
    // and its last 2 bytes stay out. If the bytes cannot be added, the build error is stored and
    // nothing is exchanged.
    if (!request.bytes(data.data(), noOfDataBlocks * blockSize)) return setLastError(Payload::kErrPayloadBuild);
    return exchangeBlockCommand(KELM_15693_SITE, true);
}

int ThIso15693_Infineon::writeByte(size_t firstDataBlock, size_t noOfDataBlocks) {
    const Operation op(*reader);
    if (entryLogOn())
        logEntry(KELM_15693_SITE, "firstDataBlock=" + std::to_string(firstDataBlock) +
                                    " noOfDataBlocks=" + std::to_string(noOfDataBlocks));
    const int refused = beginCustomCommand(firstDataBlock <= kMaxBlock && noOfDataBlocks <= kMaxBlocks, false);
    if (refused != 0) return refused;
    ThRequest request = startCustomRequest(kMakerCode, kCodeWriteByte);
    request.byte(static_cast<uint8_t>(firstDataBlock));
    request.byte(static_cast<uint8_t>(noOfDataBlocks));
    // Passing false sends a 0x95 answer to writeError, as the one-byte block form belongs to write
    // alone.
    return exchangeBlockCommand(KELM_15693_SITE, false);
}

}  // namespace TagHandler
}  // namespace KELM
