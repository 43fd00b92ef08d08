/*
 * Builds the chip's two-block write and lock requests and turns each answer into one result code.
 * Both commands take the same path: parameter check, request header, payload, one exchange, then
 * blockCommandResult, which reads the error answer from the reader's response buffer. The result
 * passes through setLastError last, so the stored value covers parse failures too.
 */
#include "Th15693_TI_TagItHfiPlus.h"

#include <string>

#include "Th15693Parse.h"
#include "ThBaseOperation.h"
#include "ThPayload.h"
#include "Th15693Site.h"

namespace KELM {
namespace TagHandler {

namespace {

constexpr uint8_t kCodeWrite2Blocks = 0xA2;
constexpr uint8_t kCodeLock2Blocks = 0xA3;

constexpr size_t kBlockLength = 4;
// The address travels as one byte, so this bound also keeps the casts in both commands from
// cutting it.
constexpr size_t kMaxBlockPair = 254;
// The block size field of WRITE 2 BLOCKS is one byte.
constexpr size_t kMaxBlockSize = 0xFF;

const char kSuffix[] = " Tag-it HF-I Plus";

}  // namespace

ThIso15693_TI_TagItHfiPlus::ThIso15693_TI_TagItHfiPlus(Internal::ReaderBase* reader, const TagItem& item)
    : ThIso15693_TI(reader, item) {
    // The base constructor has already stored its own type id; this assignment runs after it and
    // replaces it.
    thType = kTypeId;
}

ThIso15693_TI_TagItHfiPlus::~ThIso15693_TI_TagItHfiPlus() = default;

std::string ThIso15693_TI_TagItHfiPlus::transponderName() const { return makerPrefix() + kSuffix; }

std::string ThIso15693_TI_TagItHfiPlus::manufacturerName() const {
    logEntry(KELM_15693_SITE, std::string());
    return tagItem.manufacturerName() + kSuffix;
}

// Must follow transceive directly, because it parses the answer that call left behind. Success,
// negative errors and other reader statuses pass through unchanged.
int ThIso15693_TI_TagItHfiPlus::blockCommandResult(int status) {
    if (status != Th15693Parse::kStatusWriteFailed && status != Th15693Parse::kStatusIsoError) return status;
    // An ISO error without its block address still names the chip's error:
    // kept, with no error block.
    if (status == Th15693Parse::kStatusIsoError && ThAnswer(plBuf->response).left() == 1) {
        setLastIsoError(*plBuf->response.m_cursor);
        return status;
    }
    uint32_t block = 0;
    // Stays -1 when the answer holds no ISO error, and the last ISO error is then not set below.
    int isoError = -1;
    const int result = Th15693Parse::writeError(plBuf->response, status, block, isoError);
    // A failed parse replaces the status, and errBlockAddress is not set from an incomplete
    // answer.
    if (result < 0) return result;
    errBlockAddress = block;
    if (isoError >= 0) setLastIsoError(isoError);
    return result;
}

int ThIso15693_TI_TagItHfiPlus::write2Blocks(size_t dbAddr, size_t dbSize, const std::vector<unsigned char>& evenDb,
                                             const std::vector<unsigned char>& oddDb) {
    const Operation op(*reader);
    if (entryLogOn())
        logEntry(KELM_15693_SITE, "dbAddr=" + std::to_string(dbAddr) + " dbSize=" + std::to_string(dbSize) +
                                    " evenDb=" + ZkLoggerBase::byteArrayLogString(evenDb) +
                                    " oddDb=" + ZkLoggerBase::byteArrayLogString(oddDb));
    // A block size past its byte would announce another size.
    const int refused = beginCustomCommand(oddDb.size() == kBlockLength && dbAddr <= kMaxBlockPair &&
                                               evenDb.size() == kBlockLength && dbSize <= kMaxBlockSize,
                                           false);
    if (refused != 0) return refused;
    ThRequest request = startCustomRequest(kMakerCode, kCodeWrite2Blocks);
    // The check above makes both casts lossless; without it a dbSize of 256 would go out as 0. The
    // payload is 10 bytes: address, size, then 4 bytes for each block.
    request.byte(static_cast<uint8_t>(dbAddr));
    request.byte(static_cast<uint8_t>(dbSize));
    request.bytes(evenDb);
    request.bytes(oddDb);
    return setLastError(blockCommandResult(transceive()));
}

int ThIso15693_TI_TagItHfiPlus::lock2Blocks(size_t dbAddr) {
    const Operation op(*reader);
    const int refused = beginCustomCommand(dbAddr <= kMaxBlockPair, false);
    if (refused != 0) return refused;
    ThRequest request = startCustomRequest(kMakerCode, kCodeLock2Blocks);
    request.byte(static_cast<uint8_t>(dbAddr));
    const int result = setLastError(blockCommandResult(transceive()));
    if (result == 0) {
        logOk(KELM_15693_SITE);
    } else {
        logError(KELM_15693_SITE);
    }
    return result;
}

}  // namespace TagHandler
}  // namespace KELM
