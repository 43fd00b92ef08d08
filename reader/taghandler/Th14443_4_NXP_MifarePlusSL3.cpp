/*
 * Turns the reads, writes and value operations of security level 3 into 0xC2 reader commands, one
 * command per call. A public method opens its Operation, logs its arguments and picks a code byte;
 * a private builder then clears the errors, checks the ranges, fills plBuf->request and ends in
 * exchangeRequest, which sends it and stores a failure. The macros log the stored result, so a
 * builder has to record every error it returns. The code byte selects the protection of the
 * messages, and the reader applies it under the authentication made through the base class.
 */
#include "Th14443_4_NXP_MifarePlusSL3.h"

#include "IntRdrBase.h"
#include "IntThTag.h"
#include "Th14443Log.h"
#include "PayloadAmount.h"
#include "ThPayload.h"

namespace KELM {
namespace TagHandler {

namespace {
constexpr uint8_t kCmdMifarePlus = 0xC2;
constexpr uint8_t kCodeResetAuthentication = 0x78;

// Bit 0 of a read code marks a MACed answer, and answerMaced depends on it, so a further read code
// has to keep that meaning. Bit 1 is set in the plain variants and bit 2 in the Unmaced ones.
constexpr uint8_t kCodeReadEncrypted = 0x30;
constexpr uint8_t kCodeReadEncryptedMaced = 0x31;
constexpr uint8_t kCodeReadPlain = 0x32;
constexpr uint8_t kCodeReadPlainMaced = 0x33;
constexpr uint8_t kCodeReadEncryptedUnmaced = 0x34;
constexpr uint8_t kCodeReadEncryptedUnmacedRespondMaced = 0x35;
constexpr uint8_t kCodeReadPlainUnmaced = 0x36;
constexpr uint8_t kCodeReadPlainUnmacedRespondMaced = 0x37;

// The write codes use the low bits as the first four read codes do: bit 0 for the MACed variant,
// bit 1 for plain.
constexpr uint8_t kCodeWriteEncrypted = 0xA0;
constexpr uint8_t kCodeWriteEncryptedMaced = 0xA1;
constexpr uint8_t kCodeWritePlain = 0xA2;
constexpr uint8_t kCodeWritePlainMaced = 0xA3;

// The value codes come in pairs: the even code is the basic command, the odd one after it the
// MACed variant.
constexpr uint8_t kCodeIncrement = 0xB0;
constexpr uint8_t kCodeIncrementMaced = 0xB1;
constexpr uint8_t kCodeDecrement = 0xB2;
constexpr uint8_t kCodeDecrementMaced = 0xB3;
constexpr uint8_t kCodeTransfer = 0xB4;
constexpr uint8_t kCodeTransferMaced = 0xB5;
constexpr uint8_t kCodeIncrementTransfer = 0xB6;
constexpr uint8_t kCodeIncrementTransferMaced = 0xB7;
constexpr uint8_t kCodeDecrementTransfer = 0xB8;
constexpr uint8_t kCodeDecrementTransferMaced = 0xB9;
// Equal to kCmdMifarePlus but told apart by position: a restore frame starts C2 C2 00.
constexpr uint8_t kCodeRestore = 0xC2;
constexpr uint8_t kCodeRestoreMaced = 0xC3;

constexpr size_t kMaxBlock = 0xFFFF;
// The count has a single byte in the frame, so one command can name at most 255 blocks.
constexpr size_t kMaxCount = 0xFF;
constexpr size_t kBlockBytes = 16;
// A read whose card answer is MACed (bit 0 of the read code) may hand on the
// card's 8-byte MAC behind the blocks.
constexpr size_t kMacBytes = 8;
// True for 0x31 and 0x35, false for 0x30 and 0x34. It is meant for read codes only.
bool answerMaced(uint8_t readCode) { return (readCode & 0x01) != 0; }
// Command, code, 0x00, first block (2) and count ahead of the write data.
constexpr size_t kWriteHeader = 6;
// What is left for block data in a payload of ZkPayl::kMaxPayload bytes once the header is in it.
constexpr size_t kMaxWriteData = ZkPayl::kMaxPayload - kWriteHeader;

// A block number of the frame, least significant byte first.
void appendBlock(ThRequest& request, size_t block) {
    // Block 0x1234 goes out as 34 12.
    request.byte(static_cast<uint8_t>(block));
    request.byte(static_cast<uint8_t>(block >> 8));
}
void appendValue(ThRequest& request, uint32_t value) {
    // Values travel most significant byte first, the opposite of block numbers: 100 goes out as 00
    // 00 00 64. The two helpers are therefore not interchangeable.
    request.byte(static_cast<uint8_t>(value >> 24));
    request.byte(static_cast<uint8_t>(value >> 16));
    request.byte(static_cast<uint8_t>(value >> 8));
    request.byte(static_cast<uint8_t>(value));
}
}  // namespace

// The result line of a public operation ("OK" or the error line of the
// stored result), and its return. A macro, so that the line names the
// operation.
#define KELM_TH_MFP_FINISH(result)           \
    do {                                     \
        const int finished_ = (result);      \
        if (finished_ == 0) {                \
            KELM_TH14443_LOG_OK("OK");       \
        } else {                             \
            KELM_TH14443_LOG_LAST_ERROR();   \
        }                                    \
        return finished_;                    \
    } while (0)

// A public read: call line, _read with its code, result line.
#define KELM_TH_MFP_READ(code)                                                                                \
    Operation op(*reader);                                                                                    \
    KELM_TH14443_LOG_CALL("firstBlock=0x" << std::hex << firstBlock << std::dec << " blockCount=" << blockCount); \
    const int result = _read(code, firstBlock, blockCount, responseData);                                    \
    if (result != 0) {                                                                                        \
        KELM_TH14443_LOG_LAST_ERROR();                                                                        \
        return result;                                                                                        \
    }                                                                                                         \
    KELM_TH14443_LOG_OK("responseDataSize=" << responseData.size());                                         \
    return 0

// Takes firstBlock, blockCount and requestData from the method it stands in, so those parameter
// names must stay. The _write call is the argument of KELM_TH_MFP_FINISH, which evaluates it once,
// after the call line is logged, and returns from the method.
#define KELM_TH_MFP_WRITE(code)                                                                      \
    Operation op(*reader);                                                                           \
    KELM_TH14443_LOG_CALL("firstBlock=0x" << std::hex << firstBlock << std::dec << " blockCount=" << blockCount \
                                          << " requestDataSize=" << requestData.size());            \
    KELM_TH_MFP_FINISH(_write(code, firstBlock, blockCount, requestData))

// The stream stays hexadecimal until the end of the line, so an amount of 100 is logged as
// data=0x64.
#define KELM_TH_MFP_COUNT(code)                                                                         \
    Operation op(*reader);                                                                              \
    KELM_TH14443_LOG_CALL("sourceBlock=0x" << std::hex << sourceBlock << " data=0x" << data << std::dec); \
    KELM_TH_MFP_FINISH(_count(code, sourceBlock, data))

// Source and destination have the same type, so a swapped pair would compile without complaint;
// the order here has to match the parameters of _countAndTransfer.
#define KELM_TH_MFP_COUNT_AND_TRANSFER(code)                                                                   \
    Operation op(*reader);                                                                                     \
    KELM_TH14443_LOG_CALL("sourceBlock=0x" << std::hex << sourceBlock << " destinationBlock=0x" << destinationBlock \
                                           << " data=0x" << data << std::dec);                                 \
    KELM_TH_MFP_FINISH(_countAndTransfer(code, sourceBlock, destinationBlock, data))

ThIso14443_4_NXP_MifarePlusSL3::ThIso14443_4_NXP_MifarePlusSL3(Internal::ReaderBase* reader, const TagItem& item,
                                                               const CardInfo14443& cardInfo)
    : ThIso14443_4_NXP_MifarePlus(reader, item, cardInfo) {
    // Runs after the base constructor has stored its own id, and replaces it.
    thType = kTypeId;
}

ThIso14443_4_NXP_MifarePlusSL3::~ThIso14443_4_NXP_MifarePlusSL3() = default;

std::string ThIso14443_4_NXP_MifarePlusSL3::transponderName() const {
    return "ISO 14443-4 Type A : MIFARE Plus in Security Level 3";
}

int ThIso14443_4_NXP_MifarePlusSL3::resetAuthentication() {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("");
    resetErrors();
    // The whole frame is C2 78 00. It has to be built before exchangeRequest runs, because that
    // method takes no argument and sends what plBuf->request holds.
    ThRequest request(plBuf->request, {kCmdMifarePlus, kCodeResetAuthentication, 0x00});
    KELM_TH_MFP_FINISH(exchangeRequest());
}

// ---------------------------------------------------------------- reads

int ThIso14443_4_NXP_MifarePlusSL3::readEncrypted(size_t firstBlock, size_t blockCount,
                                                  std::vector<uint8_t>& responseData) {
    // The read methods differ only in the code they pass. _read replaces responseData on success
    // and leaves it as it was on failure.
    KELM_TH_MFP_READ(kCodeReadEncrypted);
}
int ThIso14443_4_NXP_MifarePlusSL3::readEncryptedMaced(size_t firstBlock, size_t blockCount,
                                                       std::vector<uint8_t>& responseData) {
    // An odd code, so the answer may end in the card's MAC: for one block the caller gets 16 or 24
    // bytes and has to allow for both.
    KELM_TH_MFP_READ(kCodeReadEncryptedMaced);
}
int ThIso14443_4_NXP_MifarePlusSL3::readPlain(size_t firstBlock, size_t blockCount,
                                              std::vector<uint8_t>& responseData) {
    KELM_TH_MFP_READ(kCodeReadPlain);
}
int ThIso14443_4_NXP_MifarePlusSL3::readPlainMaced(size_t firstBlock, size_t blockCount,
                                                   std::vector<uint8_t>& responseData) {
    KELM_TH_MFP_READ(kCodeReadPlainMaced);
}
int ThIso14443_4_NXP_MifarePlusSL3::readEncryptedUnmaced(size_t firstBlock, size_t blockCount,
                                                         std::vector<uint8_t>& responseData) {
    KELM_TH_MFP_READ(kCodeReadEncryptedUnmaced);
}
int ThIso14443_4_NXP_MifarePlusSL3::readEncryptedUnmacedRespondMaced(size_t firstBlock, size_t blockCount,
                                                                     std::vector<uint8_t>& responseData) {
    // The command goes without a MAC here, yet the code is odd, so responseData may still hold 8
    // bytes more than the blocks.
    KELM_TH_MFP_READ(kCodeReadEncryptedUnmacedRespondMaced);
}
int ThIso14443_4_NXP_MifarePlusSL3::readPlainUnmaced(size_t firstBlock, size_t blockCount,
                                                     std::vector<uint8_t>& responseData) {
    // An even code: only an answer of exactly blockCount * 16 bytes is accepted.
    KELM_TH_MFP_READ(kCodeReadPlainUnmaced);
}
int ThIso14443_4_NXP_MifarePlusSL3::readPlainUnmacedRespondMaced(size_t firstBlock, size_t blockCount,
                                                                 std::vector<uint8_t>& responseData) {
    KELM_TH_MFP_READ(kCodeReadPlainUnmacedRespondMaced);
}

// ---------------------------------------------------------------- writes

int ThIso14443_4_NXP_MifarePlusSL3::writeEncrypted(size_t firstBlock, size_t blockCount,
                                                   const std::vector<uint8_t>& requestData) {
    // requestData is handed over as the caller gives it; for the encrypted variants too, the
    // reader does the ciphering, chosen by the code.
    KELM_TH_MFP_WRITE(kCodeWriteEncrypted);
}
int ThIso14443_4_NXP_MifarePlusSL3::writeEncryptedMaced(size_t firstBlock, size_t blockCount,
                                                        const std::vector<uint8_t>& requestData) {
    KELM_TH_MFP_WRITE(kCodeWriteEncryptedMaced);
}
int ThIso14443_4_NXP_MifarePlusSL3::writePlain(size_t firstBlock, size_t blockCount,
                                               const std::vector<uint8_t>& requestData) {
    KELM_TH_MFP_WRITE(kCodeWritePlain);
}
int ThIso14443_4_NXP_MifarePlusSL3::writePlainMaced(size_t firstBlock, size_t blockCount,
                                                    const std::vector<uint8_t>& requestData) {
    KELM_TH_MFP_WRITE(kCodeWritePlainMaced);
}

// ---------------------------------------------------------------- values

int ThIso14443_4_NXP_MifarePlusSL3::incrementEncrypted(size_t sourceBlock, uint32_t data) {
    // As usual with MIFARE value blocks, the result goes to the card's transfer buffer, and a
    // block changes only when a transfer follows.
    KELM_TH_MFP_COUNT(kCodeIncrement);
}
int ThIso14443_4_NXP_MifarePlusSL3::incrementEncryptedMaced(size_t sourceBlock, uint32_t data) {
    KELM_TH_MFP_COUNT(kCodeIncrementMaced);
}
int ThIso14443_4_NXP_MifarePlusSL3::decrementEncrypted(size_t sourceBlock, uint32_t data) {
    // data is the unsigned amount to take off; the direction lies in the code alone, so a negative
    // number must not be passed.
    KELM_TH_MFP_COUNT(kCodeDecrement);
}
int ThIso14443_4_NXP_MifarePlusSL3::decrementEncryptedMaced(size_t sourceBlock, uint32_t data) {
    KELM_TH_MFP_COUNT(kCodeDecrementMaced);
}

int ThIso14443_4_NXP_MifarePlusSL3::transfer(size_t destinationBlock) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("destinationBlock=0x" << std::hex << destinationBlock << std::dec);
    // Stores the card's transfer buffer in destinationBlock, so an increment, decrement or restore
    // has to come first to fill it.
    KELM_TH_MFP_FINISH(_transfer(kCodeTransfer, destinationBlock));
}
int ThIso14443_4_NXP_MifarePlusSL3::transferMaced(size_t destinationBlock) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("destinationBlock=0x" << std::hex << destinationBlock << std::dec);
    KELM_TH_MFP_FINISH(_transfer(kCodeTransferMaced, destinationBlock));
}

int ThIso14443_4_NXP_MifarePlusSL3::incrementTransferEncrypted(size_t sourceBlock, size_t destinationBlock,
                                                               uint32_t data) {
    // Counts and stores in a single command, so no separate transfer is needed. The source and
    // destination blocks are named independently.
    KELM_TH_MFP_COUNT_AND_TRANSFER(kCodeIncrementTransfer);
}
int ThIso14443_4_NXP_MifarePlusSL3::incrementTransferEncryptedMaced(size_t sourceBlock, size_t destinationBlock,
                                                                    uint32_t data) {
    KELM_TH_MFP_COUNT_AND_TRANSFER(kCodeIncrementTransferMaced);
}
int ThIso14443_4_NXP_MifarePlusSL3::decrementTransferEncrypted(size_t sourceBlock, size_t destinationBlock,
                                                               uint32_t data) {
    KELM_TH_MFP_COUNT_AND_TRANSFER(kCodeDecrementTransfer);
}
int ThIso14443_4_NXP_MifarePlusSL3::decrementTransferEncryptedMaced(size_t sourceBlock, size_t destinationBlock,
                                                                    uint32_t data) {
    KELM_TH_MFP_COUNT_AND_TRANSFER(kCodeDecrementTransferMaced);
}

int ThIso14443_4_NXP_MifarePlusSL3::restore(size_t sourceBlock) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("sourceBlock=0x" << std::hex << sourceBlock << std::dec);
    // Loads the value of sourceBlock into the transfer buffer without changing it. Followed by a
    // transfer it copies a value: restore(4), then transfer(5).
    KELM_TH_MFP_FINISH(_restore(kCodeRestore, sourceBlock));
}
int ThIso14443_4_NXP_MifarePlusSL3::restoreMaced(size_t sourceBlock) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("sourceBlock=0x" << std::hex << sourceBlock << std::dec);
    KELM_TH_MFP_FINISH(_restore(kCodeRestoreMaced, sourceBlock));
}

// ---------------------------------------------------------------- builders

int ThIso14443_4_NXP_MifarePlusSL3::exchangeRequest() {
    // The base class's override, so a 0x97 answer has its error source and code kept before the
    // result is stored here.
    const int result = transceiveAndCheckIsoError();
    // Success needs no storing, since each caller runs resetErrors before it builds its request.
    if (result != 0) setLastError(result);
    return result;
}

int ThIso14443_4_NXP_MifarePlusSL3::_read(uint8_t code, size_t firstBlock, size_t blockCount,
                                          std::vector<uint8_t>& responseData) {
    // Comes before the range test, so that after a refused call lastErrorSource() does not still
    // report an older crypto error.
    resetErrors();
    // Tested on the caller's values: a narrowed number could name another block.
    if (firstBlock > kMaxBlock || blockCount > kMaxCount) return setLastError(Payload::kErrCommandParameter);
    ThRequest request(plBuf->request, {kCmdMifarePlus, code, 0x00});
    appendBlock(request, firstBlock);
    request.byte(static_cast<uint8_t>(blockCount));
    const int result = exchangeRequest();
    if (result != 0) return result;
    ThAnswer answer(plBuf->response);
    // Exactly the blocks asked for, with the MAC of a MACed answer at most:
    // no MAC explains an answer shorter than the blocks.
    const size_t data = blockCount * kBlockBytes;
    // exactly() gives 0 when the amounts match. For two blocks, 32 bytes pass with any code and 40
    // only with an odd one; 24 bytes, one block and a MAC, are refused. A count of 0 accepts an
    // empty answer, or 8 bytes with an odd code.
    if (Payload::Amount::exactly(answer.left(), data) != 0 &&
        (!answerMaced(code) || Payload::Amount::exactly(answer.left(), data + kMacBytes) != 0))
        return setLastError(Payload::kErrPayloadParser);
    // Collected in a local vector and swapped in last, so the caller's vector changes only once
    // the answer is accepted, and its earlier content is replaced rather than extended. A MAC, if
    // present, stays at the end.
    std::vector<uint8_t> blocks;
    answer.bytes(answer.left(), blocks);
    responseData.swap(blocks);
    return 0;
}

int ThIso14443_4_NXP_MifarePlusSL3::_write(uint8_t code, size_t firstBlock, size_t blockCount,
                                           const std::vector<uint8_t>& requestData) {
    resetErrors();
    // The limits come before the casts: a count of 0x101 would otherwise be sent as 1. The data
    // limit keeps header and data together within one payload.
    if (firstBlock > kMaxBlock || blockCount > kMaxCount || requestData.size() > kMaxWriteData)
        return setLastError(Payload::kErrCommandParameter);
    // Writing one block at block 4 with code 0xA0 gives C2 A0 00 04 00 01, then the 16 data bytes.
    ThRequest request(plBuf->request, {kCmdMifarePlus, code, 0x00});
    appendBlock(request, firstBlock);
    request.byte(static_cast<uint8_t>(blockCount));
    request.bytes(requestData);
    return exchangeRequest();
}

int ThIso14443_4_NXP_MifarePlusSL3::_count(uint8_t code, size_t block, uint32_t data) {
    resetErrors();
    if (block > kMaxBlock) return setLastError(Payload::kErrCommandParameter);
    ThRequest request(plBuf->request, {kCmdMifarePlus, code, 0x00});
    appendBlock(request, block);
    // Adding 100 to block 5 with code 0xB0 gives C2 B0 00 05 00 00 00 00 64: the block in two
    // bytes, then the value in four.
    appendValue(request, data);
    return exchangeRequest();
}

int ThIso14443_4_NXP_MifarePlusSL3::_transfer(uint8_t code, size_t block) {
    resetErrors();
    // Also the range test for restore, which comes through here with its source block.
    if (block > kMaxBlock) return setLastError(Payload::kErrCommandParameter);
    ThRequest request(plBuf->request, {kCmdMifarePlus, code, 0x00});
    appendBlock(request, block);
    return exchangeRequest();
}

// A restore frame has the same shape as a transfer, code and one block, so block is the source
// here and the destination there. A change to the frame in _transfer changes both commands.
int ThIso14443_4_NXP_MifarePlusSL3::_restore(uint8_t code, size_t block) { return _transfer(code, block); }

int ThIso14443_4_NXP_MifarePlusSL3::_countAndTransfer(uint8_t code, size_t sourceBlock, size_t destinationBlock,
                                                      uint32_t data) {
    resetErrors();
    // Both blocks are tested before anything is built, so one bad number refuses the whole command
    // and no count happens without its transfer.
    if (sourceBlock > kMaxBlock || destinationBlock > kMaxBlock) return setLastError(Payload::kErrCommandParameter);
    ThRequest request(plBuf->request, {kCmdMifarePlus, code, 0x00});
    appendBlock(request, sourceBlock);
    // Same byte order as appendBlock. Source 4, destination 5 and amount 1 with code 0xB6 give C2
    // B6 00 04 00 05 00 00 00 00 01.
    request.byte(static_cast<uint8_t>(destinationBlock));
    request.byte(static_cast<uint8_t>(destinationBlock >> 8));
    appendValue(request, data);
    return exchangeRequest();
}

}  // namespace TagHandler
}  // namespace KELM
