/*
 * Sends the chip's own commands as raw ISO 15693 frames through the reader's transparent command.
 * Each one passes beginCustomCommand, lets startRawFrame write the header and the start of the
 * frame, appends its parameters and ends in exchangeRawFrame. The length of the answer is
 * announced in bits beforehand. A raw answer still holds its flags byte and two CRC bytes, which
 * readConfig has to leave out of the caller's data.
 */
#include "Th15693_NXP_IcodeDNA.h"

#include <string>

#include "IntThTag.h"
#include "ThBaseOperation.h"
#include "ThPayload.h"
#include "Th15693Site.h"

namespace KELM {
namespace TagHandler {

namespace {

const char kSuffix[] = " I-Code DNA";

constexpr uint8_t kCodeReadConfig = 0xC0;
constexpr uint8_t kCodeWriteConfig = 0xC1;
constexpr uint8_t kCodePickRandomId = 0xC3;

// Transparent command modes: a read and a write with its longer wait.
constexpr uint8_t kModeRead = 1;
constexpr uint8_t kModeWrite = 2;
constexpr size_t kCmdRspDelay = 543;
// Bits of the answer: flags, each block of 4 bytes, the CRC.
constexpr size_t kFlagsAndCrcBits = 24;
// Each block adds 32 bits to the 24 bits of flags and CRC. Reading 2 blocks announces 2 * 32 + 24
// = 88 bits, which is 11 bytes.
constexpr size_t kBlockBits = 32;
constexpr size_t kFlagsAndCrcBytes = 3;
constexpr size_t kCrcBytes = 2;

constexpr size_t kBlockLength = 4;
constexpr size_t kMaxBlockAddr = 255;
constexpr size_t kMaxBlocks = 256;

}  // namespace

ThIso15693_NXP_IcodeDNA::ThIso15693_NXP_IcodeDNA(Internal::ReaderBase* reader, const TagItem& item)
    : ThIso15693_NXP_IcodeSLI(reader, item) {
    thType = kTypeId;
}

ThIso15693_NXP_IcodeDNA::~ThIso15693_NXP_IcodeDNA() = default;

std::string ThIso15693_NXP_IcodeDNA::transponderName() const { return chipTransponderName(kSuffix); }

std::string ThIso15693_NXP_IcodeDNA::manufacturerName() const { return chipManufacturerName(kSuffix); }

int ThIso15693_NXP_IcodeDNA::pickRandomId() {
    const Operation op(*reader);
    logEntry(KELM_15693_SITE, std::string());
    const int refused = beginCustomCommand(true, false);
    if (refused != 0) return refused;
    // The command has no parameters, so the returned request is not needed any further.
    startRawFrame(kModeRead, kFlagsAndCrcBits, kCmdRspDelay, kCodePickRandomId, kMakerCode);
    return exchangeRawFrame(KELM_15693_SITE, kFlagsAndCrcBytes);
}

int ThIso15693_NXP_IcodeDNA::readConfig(size_t blockAddr, size_t numOfBlocks, std::vector<unsigned char>& data) {
    const Operation op(*reader);
    if (entryLogOn())
        logEntry(KELM_15693_SITE,
                 "blockAddr=" + std::to_string(blockAddr) + " numOfBlocks=" + std::to_string(numOfBlocks));
    const int refused =
        beginCustomCommand(numOfBlocks >= 1 && numOfBlocks <= kMaxBlocks && blockAddr <= kMaxBlockAddr, false);
    if (refused != 0) return refused;
    ThRequest request = startRawFrame(kModeRead, kBlockBits * numOfBlocks + kFlagsAndCrcBits, kCmdRspDelay,
                                      kCodeReadConfig, kMakerCode);
    request.byte(static_cast<uint8_t>(blockAddr));
    // The count is sent less one, which lets 256 blocks fit a byte as 0xFF and makes a single
    // block 0x00. The lower limit of 1 in the check above keeps a count of 0 from wrapping round
    // to 0xFF.
    request.byte(static_cast<uint8_t>(numOfBlocks - 1));
    // The amount is checked below, against the blocks asked.
    const int result = exchangeRawFrame(KELM_15693_SITE, 0);
    if (result != 0) return result;
    ThAnswer answer(plBuf->response);
    if (answer.left() < kFlagsAndCrcBytes) return shortAnswer(KELM_15693_SITE, true);
    // The blocks between the flags and the CRC: the blocks asked, no other
    // amount.
    if (answer.left() != kFlagsAndCrcBytes + kBlockLength * numOfBlocks) return shortAnswer(KELM_15693_SITE, true);
    answer.skip(1);
    // With the flags byte skipped, the blocks and the CRC are left. For 2 blocks the answer has 11
    // bytes, 10 remain here and count becomes 8, so the CRC is never copied.
    const size_t count = answer.left() - kCrcBytes;
    data.clear();
    data.reserve(count);
    answer.bytes(count, data);
    return 0;
}

int ThIso15693_NXP_IcodeDNA::writeConfig(size_t blockAddr, const std::vector<unsigned char>& data) {
    const Operation op(*reader);
    if (entryLogOn()) logEntry(KELM_15693_SITE, "blockAddr=" + std::to_string(blockAddr));
    // Exactly one block is written per call. The address is checked before its cast, as 256 would
    // otherwise write block 0.
    const int refused = beginCustomCommand(data.size() == kBlockLength && blockAddr <= kMaxBlockAddr, false);
    if (refused != 0) return refused;
    // The answer to a write brings no blocks, so only the 24 bits of flags and CRC are announced,
    // whatever the request carries.
    ThRequest request = startRawFrame(kModeWrite, kFlagsAndCrcBits, kCmdRspDelay, kCodeWriteConfig, kMakerCode);
    request.byte(static_cast<uint8_t>(blockAddr));
    request.bytes(data);
    return exchangeRawFrame(KELM_15693_SITE, kFlagsAndCrcBytes);
}

}  // namespace TagHandler
}  // namespace KELM
