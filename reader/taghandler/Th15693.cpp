/*
 * Turns ISO 15693 operations into reader requests and the answers into caller data. A typical
 * operation opens an Operation on the reader, logs the call, resets the errors, checks ranges and
 * addressing, builds its request in the shared plBuf, exchanges it, parses the answer and stores
 * the result as the last error. Standard requests start with 0xB0 and a command code, while
 * transparent ones carry a raw transponder frame behind a timing header. The custom and raw-frame
 * helpers split this path into steps: the exchange sends whatever request plBuf holds, so the
 * request must be started and filled first.
 */
#include "Th15693.h"

#include <ostream>
#include <thread>
#include <sstream>

#include "IntDataBlock.h"
#include "IntRdrBase.h"
#include "IntThTag.h"
#include "KelmLogger.h"
#include "Th15693Parse.h"
#include "ThBaseOperation.h"
#include "zkWipedBytes.h"
#include "ThPayload.h"
#include "zkProtocol.h"

namespace KELM {
namespace TagHandler {

namespace {

constexpr uint8_t kCmdIso15693 = 0xB0;

// Request flags of a raw ISO/IEC 15693-3 frame: high data rate, select,
// address; and the response flag that an error code follows.
constexpr uint8_t kRawFlagsNonAddressed = 0x02;
// 0x02 is the data rate bit; select adds 0x10 and address adds 0x20. The two are never combined
// here, since a frame is either for the selected transponder or for the one whose UID it carries.
constexpr uint8_t kRawFlagsSelected = 0x12;
constexpr uint8_t kRawFlagsAddressed = 0x22;
constexpr uint8_t kRawResponseError = 0x01;
// Set by exchangeRawFrame itself when a raw answer carries the error flag, so a refusal looks the
// same to the caller as one the reader reports for a standard command.
constexpr int kRawStatusIsoError = 0x95;
constexpr uint8_t kCmdTransparent = 0xBF;

constexpr uint8_t kCodeStayQuiet = 0x02;
constexpr uint8_t kCodeLockBlocks = 0x22;
constexpr uint8_t kCodeReadBlocks = 0x23;
constexpr uint8_t kCodeWriteBlocks = 0x24;
constexpr uint8_t kCodeResetToReady = 0x26;
constexpr uint8_t kCodeWriteAfi = 0x27;
constexpr uint8_t kCodeLockAfi = 0x28;
constexpr uint8_t kCodeWriteDsfId = 0x29;
constexpr uint8_t kCodeLockDsfId = 0x2A;
constexpr uint8_t kCodeSystemInfo = 0x2B;
constexpr uint8_t kCodeSecurityStatus = 0x2C;
constexpr uint8_t kCodeAuthenticate = 0x35;
constexpr uint8_t kCodeChallenge = 0x39;
constexpr uint8_t kCodeReadBuffer = 0x3A;

// Address-mode options the operations pass.
constexpr uint8_t kOptNone = 0x00;
constexpr uint8_t kOptSecurityStatus = 0x08;  // block reads with one status byte per block
// appendAddressAndBlock adds this bit for block numbers above 255; getSystemInformation sets it at
// the caller's wish.
constexpr uint8_t kOptExtended = 0x20;        // extended block numbers, extended system information

// Byte behind the address mode that announces a 16-bit block number.
constexpr uint8_t kExtendedReadWrite = 0x03;
// Despite its name this byte also goes with the security status request, not just with the lock.
constexpr uint8_t kExtendedLock = 0x00;

constexpr size_t kMaxShortBlock = 0xFF;
constexpr size_t kMaxBlockNumber = 0xFFFF;
// Counts and block sizes travel in one byte each. They are compared as size_t before the cast,
// because 256 would otherwise be sent as 0.
constexpr size_t kMaxCount = 0xFF;
constexpr size_t kMaxValue16 = 0xFFFF;

// Crypto-suite authMode bits that add an optional field.
constexpr uint8_t kAuthCryptoTime = 0x04;
constexpr uint8_t kAuthRspLen = 0x08;

constexpr int kErrUnsupportedAddressMode = -105;
constexpr int kErrCommandParameter = -120;

// Writes two uppercase digits a byte without separators, so 0x0A 0xFF gives 0AFF. With a count of
// 0 the pointer is not read, which lets the vector form pass an empty vector.
std::string toHex(const uint8_t* bytes, size_t count) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

std::string toHex(const std::vector<uint8_t>& bytes) { return toHex(bytes.data(), bytes.size()); }

// A one-byte argument as 0x and two hex digits in the call lines.
struct HexByte {
    uint8_t value;
};
// A bare uint8_t would be streamed as a character, so the wrapper type selects this operator
// instead.
std::ostream& operator<<(std::ostream& out, HexByte b) {
    static const char kDigits[] = "0123456789ABCDEF";
    return out << "0x" << kDigits[b.value >> 4] << kDigits[b.value & 0x0F];
}

// A number in hexadecimal, for the transparent header's call lines.
struct HexValue {
    size_t value;
};
std::ostream& operator<<(std::ostream& out, HexValue v) {
    // std::hex stays set on a stream. Without restoring the flags, later decimal numbers in the
    // same log line would come out in hexadecimal.
    const std::ios_base::fmtflags flags = out.flags();
    out << std::hex << std::uppercase << v.value;
    out.flags(flags);
    return out;
}

// The raw frame of a transparent command for its call line: each byte that
// the shared secrets table marks in the request it goes out in (header and
// frame) is shown as "##", as in the payload and frame lines. A frame too
// long for the table to judge is not sent; it is shown masked whole. The
// request copy holds the frame's password: it is wiped when freed.
std::string transparentFrameText(uint8_t mode, size_t rspBitLen, size_t cmdRspDelay, size_t eofPulseDelay,
                                 size_t multiGrids, const std::vector<uint8_t>& frame) {
    // This copy must have the same layout as the request that transparentHeader and the frame
    // produce. If one changes without the other, the mask slides onto the wrong bytes.
    ZkWipedBytes payload = {kCmdTransparent, mode};
    // The call line is built before transparentValuesFit has run, so a value above 0xFFFF may
    // arrive here. It is cut to 16 bits for the text, and the command is refused afterwards.
    const auto add16 = [&payload](size_t value) {
        payload.push_back(static_cast<uint8_t>(value >> 8));
        payload.push_back(static_cast<uint8_t>(value));
    };
    add16(rspBitLen);
    add16(cmdRspDelay);
    const uint8_t kind = mode & 0x0F;
    if (kind == 3 || kind == 4) add16(eofPulseDelay);
    if (kind == 5) add16(multiGrids);
    // The frame starts at byte 6 for most kinds, two command bytes and two 16-bit values, and at
    // byte 8 for kinds 3, 4 and 5 with their extra value.
    const size_t header = payload.size();
    payload.insert(payload.end(), frame.begin(), frame.end());
    unsigned int first = 0;
    // The start range covers everything. When the size test alone decides, the table is not asked
    // and the range stays so, which masks the whole frame.
    unsigned int last = ~0u;
    const bool masked = payload.size() > ZkPayl::kMaxPayload ||
                        ZkProt::getPayloadSecurityInfo(payload.data(), static_cast<unsigned int>(payload.size()),
                                                       first, last);
    std::string text;
    text.reserve(frame.size() * 2);
    for (size_t i = 0; i < frame.size(); ++i) {
        // The table's range counts from the start of the request, not of the frame. With a header
        // of 6 bytes, a range of 8 to 11 hides frame bytes 2 to 5.
        const size_t at = header + i;
        if (masked && at >= first && at <= last)
            text += "##";
        else
            text += toHex(&frame[i], 1);
    }
    return text;
}

}  // namespace

// Stores result as the reader's last result, writes the "OK" line of a
// success or the error line of a failure and returns it from the operation.
// parsed tells that the result came from parsing the answer: only then is a
// -102 an answer shorter than its own counts, written with the payload
// text; a -102 from sending (an answer under 2 bytes) is a send status like
// any other. A macro, so that the lines name the operation.
#define KELM_TH15693_FINISH_ANSWER(result, parsed)                                \
    do {                                                                          \
        const int finished_ = setLastError(result);                               \
        if (finished_ == 0) {                                                     \
            KELM_TH_LOG_OK("OK");                                                 \
        } else if ((parsed) && finished_ == ::KELM::Payload::kErrPayloadLength) { \
            KELM_TH_LOG_PAYLOAD_ERROR(finished_);                                 \
        } else {                                                                  \
            KELM_TH_LOG_ERROR();                                                  \
        }                                                                         \
        return finished_;                                                         \
    } while (0)
// For results that did not come from parsing an answer. Like the macro above it returns from the
// enclosing operation, so nothing behind it runs; the do/while form lets it stand as the body of
// an if without braces.
#define KELM_TH15693_FINISH(result) KELM_TH15693_FINISH_ANSWER(result, false)

// ------------------------------------------------------------ SystemInfo

ThIso15693::SystemInfo::SystemInfo() { clear(); }

// Also gives a new object its start values, since the constructor calls it; a field added to the
// struct has to be reset here.
void ThIso15693::SystemInfo::clear() {
    infoFlags = 0;
    dsfId = 0;
    uid.clear();
    afi = 0;
    blockSize = 0;
    noOfBlocks = 0;
    icRef = 0;
    commandList.clear();
    csiList.clear();
}

// Keeps the stored byte order; a UID that was not filled in gives an empty text.
std::string ThIso15693::SystemInfo::iddToHexString() const { return toHex(uid); }

// ------------------------------------------------------------ ThIso15693

ThIso15693::ThIso15693(Internal::ReaderBase* reader, const TagItem& item) : ThBase(reader, item) { thType = kTypeId; }

ThIso15693::~ThIso15693() = default;

std::string ThIso15693::manufacturerName() const { return tagItem.manufacturerName(); }

// Callers run this before they start a request, so a refusal leaves the request buffer untouched.
// The result is returned but not stored, which is the caller's part.
int ThIso15693::addressingCheck() const {
    // The length byte of an addressed UID has 8 bits: such a UID cannot be
    // written, and the command must not reach another transponder instead.
    if (thTag->isAddressed() && thTag->uid.size() > Internal::ThTag::kMaxUidLength) return kErrUnsupportedAddressMode;
    return thTag->addressingError();
}

// Block 5 is written as the address mode and 05. Block 300 gets the extended option in the address
// mode, then extendedByte, then 300 as a 16-bit value (0x012C). The caller must have limited the
// number to 0xFFFF, as larger values would be cut by the cast.
void ThIso15693::appendAddressAndBlock(ThRequest& request, uint8_t options, size_t firstDataBlock,
                                       uint8_t extendedByte) const {
    const bool extended = firstDataBlock > kMaxShortBlock;
    // The option is part of the address mode, so it has to be added before the mode is written.
    if (extended) options |= kOptExtended;
    thTag->addrModeToPayload(request.payload(), options);
    if (extended) {
        request.byte(extendedByte);
        request.value16(static_cast<uint32_t>(firstDataBlock));
    } else {
        request.byte(static_cast<uint8_t>(firstDataBlock));
    }
}

// Sends a command with at most one parameter byte; a null pointer means that the request ends
// behind the address mode. The result is neither stored nor logged here, as the calling operation
// does both through the finish macro.
int ThIso15693::simpleCommand(uint8_t code, const uint8_t* parameter) {
    const int addressing = addressingCheck();
    if (addressing != 0) return addressing;
    ThRequest request(plBuf->request, {kCmdIso15693, code});
    thTag->addrModeToPayload(request.payload(), kOptNone);
    if (parameter != nullptr) request.byte(*parameter);
    return transceiveAndCheckIsoError();
}

// Shared by both readMultipleBlocks forms. A null securityStatus asks for plain blocks, a pointer
// for one status byte with each block, and the parser gets the same pointer, so request and
// parsing agree. parsed lets the caller tell a malformed answer from a failed exchange.
int ThIso15693::readBlocks(size_t firstDataBlock, size_t noOfDataBlocks, size_t& blockSize,
                           std::vector<uint8_t>* securityStatus, std::vector<uint8_t>& data, bool& parsed) {
    parsed = false;
    if (firstDataBlock > kMaxBlockNumber || noOfDataBlocks > kMaxCount) return kErrCommandParameter;
    const int addressing = addressingCheck();
    if (addressing != 0) return addressing;
    ThRequest request(plBuf->request, {kCmdIso15693, kCodeReadBlocks});
    appendAddressAndBlock(request, securityStatus != nullptr ? kOptSecurityStatus : kOptNone, firstDataBlock,
                          kExtendedReadWrite);
    request.byte(static_cast<uint8_t>(noOfDataBlocks));
    const int status = transceiveAndCheckIsoError();
    // Both of these statuses come with block data; any other one ends here with the output vectors
    // untouched.
    if (status != Th15693Parse::kStatusOk && status != Th15693Parse::kStatusMoreData) return status;
    parsed = true;
    // All blocks asked on status 0; on 0x94 (more data) part of them.
    const size_t atLeast = status == Th15693Parse::kStatusOk ? noOfDataBlocks : 0;
    const int result = Th15693Parse::blocks(plBuf->response, atLeast, noOfDataBlocks, blockSize, securityStatus, data);
    // A parse error takes the place of the status. Otherwise the status itself goes back, so that
    // 0x94 reaches the caller along with the data.
    return result != 0 ? result : status;
}

int ThIso15693::readMultipleBlocks(size_t firstDataBlock, size_t noOfDataBlocks, size_t& blockSize,
                                   std::vector<uint8_t>& data) {
    Operation op(*reader);
    KELM_TH_LOG_CALL("firstDataBlock=" << firstDataBlock << " noOfDataBlocks=" << noOfDataBlocks);
    resetErrors();
    bool parsed = false;
    const int result = readBlocks(firstDataBlock, noOfDataBlocks, blockSize, nullptr, data, parsed);
    // 0x94 counts as a success with partial data: it is logged as OK but returned and stored as it
    // is. A caller that tests for 0 alone would throw away blocks that were read.
    if (result == Th15693Parse::kStatusOk || result == Th15693Parse::kStatusMoreData) {
        setLastError(result);
        KELM_TH_LOG_OK("OK: Data=" << answerDataText(*plBuf, data, [](const std::vector<uint8_t>& d) {
                           return toHex(d);
                       }));
        return result;
    }
    KELM_TH15693_FINISH_ANSWER(result, parsed);
}

int ThIso15693::readMultipleBlocks(size_t firstDataBlock, size_t noOfDataBlocks, size_t& blockSize,
                                   std::vector<uint8_t>& securityStatus, std::vector<uint8_t>& data) {
    Operation op(*reader);
    KELM_TH_LOG_CALL("firstDataBlock=" << firstDataBlock << " noOfDataBlocks=" << noOfDataBlocks);
    resetErrors();
    bool parsed = false;
    // Passing the address of securityStatus is what makes readBlocks request the status bytes.
    const int result = readBlocks(firstDataBlock, noOfDataBlocks, blockSize, &securityStatus, data, parsed);
    if (result == Th15693Parse::kStatusOk || result == Th15693Parse::kStatusMoreData) {
        setLastError(result);
        KELM_TH_LOG_OK("OK: Data=" << answerDataText(*plBuf, data, [](const std::vector<uint8_t>& d) {
                           return toHex(d);
                       }));
        return result;
    }
    KELM_TH15693_FINISH_ANSWER(result, parsed);
}

// Handles the two statuses that bring details of the failure with them, and returns any other
// status unchanged. The answer must still be in plBuf, so this has to follow the exchange
// directly.
int ThIso15693::writeOrLockResult(int status) {
    if (status != Th15693Parse::kStatusWriteFailed && status != Th15693Parse::kStatusIsoError) return status;
    uint32_t errorBlock = 0;
    // -1 marks that the parser found no ISO error code; the last ISO error is then left alone.
    int isoError = -1;
    const int result = Th15693Parse::writeError(plBuf->response, status, errorBlock, isoError);
    // A negative result means that the details could not be parsed, so errBlockAddress keeps its
    // former value.
    if (result < 0) return result;
    errBlockAddress = errorBlock;
    if (isoError >= 0) setLastIsoError(isoError);
    return result;
}

int ThIso15693::writeMultipleBlocks(size_t firstDataBlock, size_t noOfDataBlocks, size_t blockSize,
                                    const std::vector<uint8_t>& data) {
    Operation op(*reader);
    KELM_TH_LOG_CALL("FirstDB=" << firstDataBlock << " NumDB=" << noOfDataBlocks << " BlockSize=" << blockSize
                                << " Data=" << toHex(data));
    resetErrors();
    // Count and size are limited first, so their product is at most 65025 and cannot overflow.
    // Data longer than the product is accepted and the rest ignored. The last test keeps the range
    // inside 16 bits: from block 65535 one block passes, two are refused.
    if (noOfDataBlocks > kMaxCount || blockSize > kMaxCount || firstDataBlock > kMaxBlockNumber ||
        noOfDataBlocks * blockSize > data.size() || firstDataBlock + noOfDataBlocks > kMaxBlockNumber + 1) {
        KELM_TH15693_FINISH(kErrCommandParameter);
    }
    const int addressing = addressingCheck();
    if (addressing != 0) KELM_TH15693_FINISH(addressing);
    ThRequest request(plBuf->request, {kCmdIso15693, kCodeWriteBlocks});
    appendAddressAndBlock(request, kOptNone, firstDataBlock, kExtendedReadWrite);
    request.byte(static_cast<uint8_t>(noOfDataBlocks));
    request.byte(static_cast<uint8_t>(blockSize));
    // The room is tested for all blocks at once, after the header is in place, so a request
    // holding just part of the data is never sent.
    if (noOfDataBlocks * blockSize > request.room()) KELM_TH15693_FINISH(Payload::kErrPayloadBuild);
    for (size_t i = 0; i < noOfDataBlocks; ++i) {
        // Takes block i out of data as a copy of its own. The swap works within that block, so the
        // sequence of blocks stays as the caller gave it and the caller's vector is not changed.
        Internal::DataBlock block(data, static_cast<unsigned int>(blockSize), static_cast<unsigned int>(i));
        block.swap();
        request.bytes(block.data.data(), block.data.size());
    }
    // The plain transceive is used because writeOrLockResult reads the block address and the ISO
    // error from the answer itself.
    const int result = writeOrLockResult(transceive());
    KELM_TH15693_FINISH(result);
}

// Locking is permanent in ISO 15693, and no operation here undoes it.
int ThIso15693::lockMultipleBlocks(size_t firstDataBlock, size_t noOfDataBlocks) {
    Operation op(*reader);
    KELM_TH_LOG_CALL("firstDataBlock=" << firstDataBlock << " noOfDataBlocks=" << noOfDataBlocks);
    resetErrors();
    if (firstDataBlock > kMaxBlockNumber || noOfDataBlocks > kMaxCount) KELM_TH15693_FINISH(kErrCommandParameter);
    const int addressing = addressingCheck();
    if (addressing != 0) KELM_TH15693_FINISH(addressing);
    ThRequest request(plBuf->request, {kCmdIso15693, kCodeLockBlocks});
    appendAddressAndBlock(request, kOptNone, firstDataBlock, kExtendedLock);
    request.byte(static_cast<uint8_t>(noOfDataBlocks));
    // As with a write, a failure leaves the address of the block concerned in errBlockAddress.
    const int result = writeOrLockResult(transceive());
    KELM_TH15693_FINISH(result);
}

int ThIso15693::writeAFI(uint8_t afi) {
    Operation op(*reader);
    KELM_TH_LOG_CALL("afi=" << HexByte{afi});
    resetErrors();
    // The pointer to the local argument is enough, since simpleCommand copies the byte into the
    // request before it returns.
    const int result = simpleCommand(kCodeWriteAfi, &afi);
    KELM_TH15693_FINISH(result);
}

int ThIso15693::lockAFI() {
    Operation op(*reader);
    KELM_TH_LOG_CALL("");
    resetErrors();
    // The lock takes no value: it fixes the AFI that the transponder holds at this moment, so
    // writeAFI has to come first.
    const int result = simpleCommand(kCodeLockAfi, nullptr);
    KELM_TH15693_FINISH(result);
}

int ThIso15693::writeDsfId(uint8_t dsfId) {
    Operation op(*reader);
    KELM_TH_LOG_CALL("dsfId=" << HexByte{dsfId});
    resetErrors();
    const int result = simpleCommand(kCodeWriteDsfId, &dsfId);
    KELM_TH15693_FINISH(result);
}

int ThIso15693::lockDsfId() {
    Operation op(*reader);
    KELM_TH_LOG_CALL("");
    resetErrors();
    // Fixes the DSFID as it stands in the transponder, so writeDsfId has to come first.
    const int result = simpleCommand(kCodeLockDsfId, nullptr);
    KELM_TH15693_FINISH(result);
}

int ThIso15693::stayQuiet() {
    Operation op(*reader);
    KELM_TH_LOG_CALL("");
    resetErrors();
    // A non-addressed Stay Quiet would silence every transponder in the
    // field: refused without an error line. A handler without a usable
    // address gets the addressing error of every other command.
    if (!thTag->isAddressed() && !thTag->isUnaddressable()) return setLastError(kErrUnsupportedAddressMode);
    const int result = simpleCommand(kCodeStayQuiet, nullptr);
    KELM_TH15693_FINISH(result);
}

// In ISO 15693 this command returns a transponder from the quiet state to the ready state, and so
// reverses stayQuiet.
int ThIso15693::resetToReady() {
    Operation op(*reader);
    KELM_TH_LOG_CALL("");
    resetErrors();
    const int result = simpleCommand(kCodeResetToReady, nullptr);
    KELM_TH15693_FINISH(result);
}

// isExtended steers both the request option and the parser, and the two must agree because the
// extended answer has a different layout. info is handed to the parser on status 0 alone, so a
// failed exchange leaves it as it was.
int ThIso15693::getSystemInformation(SystemInfo& info, bool isExtended) {
    Operation op(*reader);
    KELM_TH_LOG_CALL("isExtended=" << (isExtended ? "true" : "false"));
    resetErrors();
    const int addressing = addressingCheck();
    if (addressing != 0) KELM_TH15693_FINISH(addressing);
    ThRequest request(plBuf->request, {kCmdIso15693, kCodeSystemInfo});
    thTag->addrModeToPayload(request.payload(), isExtended ? kOptExtended : kOptNone);
    int result = transceiveAndCheckIsoError();
    // Noted before result is overwritten by the parser's outcome; afterwards the origin of an
    // error could not be told.
    const bool parsed = result == Th15693Parse::kStatusOk;
    if (parsed) result = Th15693Parse::systemInfo(plBuf->response, isExtended, info);
    KELM_TH15693_FINISH_ANSWER(result, parsed);
}

int ThIso15693::getMultipleBlockSecurityStatus(size_t firstDataBlock, size_t noOfDataBlocks,
                                               std::vector<uint8_t>& securityStatus) {
    Operation op(*reader);
    KELM_TH_LOG_CALL("firstDataBlock=" << firstDataBlock << " noOfDataBlocks=" << noOfDataBlocks);
    resetErrors();
    if (firstDataBlock > kMaxBlockNumber || noOfDataBlocks > kMaxCount) KELM_TH15693_FINISH(kErrCommandParameter);
    const int addressing = addressingCheck();
    if (addressing != 0) KELM_TH15693_FINISH(addressing);
    ThRequest request(plBuf->request, {kCmdIso15693, kCodeSecurityStatus});
    appendAddressAndBlock(request, kOptNone, firstDataBlock, kExtendedLock);
    request.byte(static_cast<uint8_t>(noOfDataBlocks));
    int result = transceiveAndCheckIsoError();
    const bool parsed = result == Th15693Parse::kStatusOk;
    // The parser is given the count that was asked for, so it can hold the answer against it.
    if (parsed) result = Th15693Parse::securityStatus(plBuf->response, noOfDataBlocks, securityStatus);
    KELM_TH15693_FINISH_ANSWER(result, parsed);
}

// ------------------------------------------------------------ crypto suite

int ThIso15693::cryptoRequest(uint8_t code, uint8_t authMode, uint8_t csi, uint8_t cryptoTime, size_t rspLen,
                              const std::vector<uint8_t>& message) {
    // Tested even if authMode leaves the field out, so a rspLen of 70000 is refused in either
    // case.
    if (rspLen > kMaxValue16) return kErrCommandParameter;
    const int addressing = addressingCheck();
    if (addressing != 0) return addressing;
    // The object is local but the bytes go into plBuf->request, where they remain for the caller
    // to exchange after this method returns.
    ThRequest request(plBuf->request, {kCmdIso15693, code});
    thTag->addrModeToPayload(request.payload(), kOptNone);
    request.byte(authMode);
    request.byte(csi);
    // The optional fields have a fixed order that the receiver derives from authMode. A mode of
    // 0x0C sends one byte of cryptoTime and then two of rspLen; 0x08 sends rspLen alone.
    if (authMode & kAuthCryptoTime) request.byte(cryptoTime);
    if (authMode & kAuthRspLen) request.value16(static_cast<uint32_t>(rspLen));
    // The 16-bit length and the message must both fit; nothing is sent
    // otherwise.
    if (message.size() > kMaxValue16 || request.room() < 2 || message.size() > request.room() - 2)
        return Payload::kErrPayloadBuild;
    request.value16(static_cast<uint32_t>(message.size()));
    request.bytes(message);
    // 0 means that the request is complete, not that anything was sent.
    return 0;
}

int ThIso15693::challenge(uint8_t authMode, uint8_t csi, uint8_t cryptoTime, size_t rspLen,
                          const std::vector<uint8_t>& message) {
    Operation op(*reader);
    // The call line gives the size-like arguments and modes but leaves out the message bytes.
    KELM_TH_LOG_CALL("authMode=" << HexByte{authMode} << " csi=" << HexByte{csi} << " cryptoTime=" << HexByte{cryptoTime}
                                 << " rspLen=" << rspLen);
    resetErrors();
    int result = cryptoRequest(kCodeChallenge, authMode, csi, cryptoTime, rspLen, message);
    // No answer data; a 0x95 stays a plain status here.
    if (result == 0) result = transceive();
    KELM_TH15693_FINISH(result);
}

int ThIso15693::authenticate(uint8_t authMode, uint8_t csi, uint8_t cryptoTime, size_t rspLen,
                             const std::vector<uint8_t>& message, std::vector<uint8_t>& response) {
    Operation op(*reader);
    KELM_TH_LOG_CALL("authMode=" << HexByte{authMode} << " csi=" << HexByte{csi} << " cryptoTime=" << HexByte{cryptoTime}
                                 << " rspLen=" << rspLen);
    resetErrors();
    int result = cryptoRequest(kCodeAuthenticate, authMode, csi, cryptoTime, rspLen, message);
    if (result == 0) result = transceiveAndCheckIsoError();
    // A refusal by cryptoRequest skips the exchange and also ends up here with parsed false, so
    // response is not touched in that case.
    const bool parsed = result == Th15693Parse::kStatusOk;
    if (parsed) result = Th15693Parse::authenticate(plBuf->response, rspLen, response);
    KELM_TH15693_FINISH_ANSWER(result, parsed);
}

// In ISO 15693 this command fetches the result that the transponder computed for an earlier
// challenge, which itself brings no data back.
int ThIso15693::readBuffer(std::vector<uint8_t>& response) {
    Operation op(*reader);
    KELM_TH_LOG_CALL("");
    resetErrors();
    const int addressing = addressingCheck();
    if (addressing != 0) KELM_TH15693_FINISH(addressing);
    ThRequest request(plBuf->request, {kCmdIso15693, kCodeReadBuffer});
    thTag->addrModeToPayload(request.payload(), kOptNone);
    int result = transceiveAndCheckIsoError();
    const bool parsed = result == Th15693Parse::kStatusOk;
    if (parsed) result = Th15693Parse::readBuffer(plBuf->response, response);
    KELM_TH15693_FINISH_ANSWER(result, parsed);
}

// ------------------------------------------------------------ transparent

bool ThIso15693::transparentValuesFit(size_t rspBitLen, size_t cmdRspDelay, size_t eofPulseDelay,
                                      size_t multiGrids) {
    // All four values are tested even though the mode may leave the last two out. The casts in
    // transparentHeader rely on this test having passed.
    return rspBitLen <= kMaxValue16 && cmdRspDelay <= kMaxValue16 && eofPulseDelay <= kMaxValue16 &&
           multiGrids <= kMaxValue16;
}

void ThIso15693::transparentHeader(ThRequest& request, uint8_t mode, size_t rspBitLen, size_t cmdRspDelay,
                                   size_t eofPulseDelay, size_t multiGrids) {
    request.value16(static_cast<uint32_t>(rspBitLen));
    request.value16(static_cast<uint32_t>(cmdRspDelay));
    // Only the low four bits of the mode choose the extra field, so 0x13 is kind 3 and gets
    // eofPulseDelay. Kind 5 gets multiGrids and the others get neither. transparentFrameText
    // repeats this choice and has to change with it.
    const uint8_t kind = mode & 0x0F;
    if (kind == 3 || kind == 4) request.value16(static_cast<uint32_t>(eofPulseDelay));
    if (kind == 5) request.value16(static_cast<uint32_t>(multiGrids));
}

// Writes the header of a transparent request and sends nothing, so that a frame can be appended,
// as startRawFrame does. The errors are not reset here.
int ThIso15693::initPaylRequestForTransparentCommand_BF(uint8_t mode, size_t rspBitLen, size_t cmdRspDelay,
                                                        size_t eofPulseDelay, size_t multiGrids) {
    Operation op(*reader);
    ZK_LOG_TAIL(logger, ::KELM::Logger::KelmLogger::kLogTagHandler, " TID=" << std::this_thread::get_id(),
                " " << thTag->addrModeToLogString(),
                "mode=" << HexByte{mode} << " rspBitLen=" << HexValue{rspBitLen} << " cmdRspDelay="
                        << HexValue{cmdRspDelay} << " eofPulseDelay=" << HexValue{eofPulseDelay}
                        << " multiGrids=" << HexValue{multiGrids});
    // The request stays as it was when a value does not fit.
    if (!transparentValuesFit(rspBitLen, cmdRspDelay, eofPulseDelay, multiGrids))
        KELM_TH15693_FINISH(kErrCommandParameter);
    ThRequest request(plBuf->request, {kCmdTransparent, mode});
    transparentHeader(request, mode, rspBitLen, cmdRspDelay, eofPulseDelay, multiGrids);
    // On this path the last result is not stored and no OK line is written, as no exchange has
    // taken place yet.
    return 0;
}

int ThIso15693::transparentCommand(uint8_t mode, size_t rspBitLen, size_t cmdRspDelay, size_t eofPulseDelay,
                                   size_t multiGrids, const std::vector<uint8_t>& reqData,
                                   std::vector<uint8_t>& rspData) {
    Operation op(*reader);
    KELM_TH_LOG_CALL("mode=" << HexByte{mode} << " rspBitLen=" << HexValue{rspBitLen} << " eofPulseDelay="
                             << HexValue{eofPulseDelay} << " multiGrids=" << HexValue{multiGrids}
                             << " reqData="
                             << transparentFrameText(mode, rspBitLen, cmdRspDelay, eofPulseDelay, multiGrids, reqData));
    resetErrors();
    if (!transparentValuesFit(rspBitLen, cmdRspDelay, eofPulseDelay, multiGrids))
        KELM_TH15693_FINISH(kErrCommandParameter);
    ThRequest request(plBuf->request, {kCmdTransparent, mode});
    transparentHeader(request, mode, rspBitLen, cmdRspDelay, eofPulseDelay, multiGrids);
    // The raw frame goes unchanged: it carries its own flags and UID.
    if (!request.bytes(reqData)) KELM_TH15693_FINISH(Payload::kErrPayloadBuild);
    const int result = transceiveAndCheckIsoError();
    // Both statuses come with answer bytes. 0x94 is returned as it is, so the caller can see that
    // more data is waiting; after any other result rspData is left alone.
    if (result == Th15693Parse::kStatusOk || result == Th15693Parse::kStatusMoreData) {
        Th15693Parse::transparent(plBuf->response, rspData);
        setLastError(result);
        KELM_TH_LOG_OK("OK");
        return result;
    }
    KELM_TH15693_FINISH(result);
}

// Takes a count instead of the bytes, so the hidden values cannot reach the text: 3 gives "## ##
// ##" and 0 an empty text.
std::string ThIso15693::maskedBytesLogString(size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += i == 0 ? "##" : " ##";
    return text;
}

// Unlike HexByte this uses lowercase digits without padding, so 26 becomes 0x1a and 5 becomes 0x5.
std::string ThIso15693::hexLogString(uint32_t value) {
    std::ostringstream out;
    out << "0x" << std::hex << std::nouppercase << value;
    return out.str();
}

// logEntry makes the same test, so a caller needs this one just to save itself the building of a
// message.
bool ThIso15693::entryLogOn() const {
    return logger->isLogOn(Logger::KelmLogger::kLogApi | Logger::KelmLogger::kLogTagHandler);
}

void ThIso15693::logEntry(const LogSite& site, const std::string& message) const {
    if (!entryLogOn()) return;
    // Building the text can throw, for instance when memory runs out. The exception stops here so
    // that logging does not change the outcome of a command; logOk and logError do the same.
    try {
        std::ostringstream extra;
        extra << " TID=" << std::this_thread::get_id();
        logger->logStatement(logger->currentLogTime(), site.signature, site.line, false, extra.str(),
                             " " + thTag->addrModeToLogString(), message);
    } catch (...) {
    }
}

void ThIso15693::logOk(const LogSite& site) const {
    if (!logger->isLogOn(Logger::KelmLogger::kLogTagHandler)) return;
    try {
        logger->logStatement(logger->currentLogTime(), site.signature, site.line, false, std::string(), "OK");
    } catch (...) {
    }
}

// The text comes from the reader's stored errors, not from an argument, so the result has to be
// stored before this is called.
void ThIso15693::logError(const LogSite& site) const {
    if (!logger->isLogErrorOn(Logger::KelmLogger::kLogTagHandler)) return;
    try {
        logger->logStatement(logger->currentLogTime(), site.signature, site.line, true, std::string(),
                             reader->errorToLogString());
    } catch (...) {
    }
}

// Opens a custom command. acceptedModes is a bit mask of the address modes the command allows. The
// tests run in a fixed order, so with several faults the parameter error wins over the address
// mode error and that one over the addressing error. An error is stored but not logged here.
int ThIso15693::beginCustomCommandIn(bool parametersValid, unsigned acceptedModes) {
    resetErrors();
    if (!parametersValid) return setLastError(Payload::kErrCommandParameter);
    // Exactly one mode bit results; a handler that is neither non-addressed nor selected counts as
    // addressed.
    const unsigned mode = isNonAddressed() ? kNonAddressed : isSelected() ? kSelected : kAddressed;
    if ((acceptedModes & mode) == 0) return setLastError(kErrUnsupportedAddressMode);
    const int addressing = thTag->addressingError();
    if (addressing != 0) return setLastError(addressing);
    return 0;
}

// Writes maker, code and address mode, and returns the open request so that the caller can append
// its parameters. beginCustomCommandIn should have returned 0 before, as nothing is checked here.
ThRequest ThIso15693::startCustomRequest(uint8_t maker, uint8_t code) const {
    ThRequest request(plBuf->request, {kCmdCustom, maker, code});
    thTag->addrModeToPayload(request.payload(), kOptNone);
    return request;
}

int ThIso15693::exchangeCustomCommand(const LogSite& site) {
    // Stored first, because logError reads the reader's last result.
    const int result = setLastError(transceiveAndCheckIsoError());
    if (result != 0) {
        logError(site);
        return result;
    }
    logOk(site);
    return result;
}

// Replaces the stored last result with the parser error, also where the exchange before it had
// stored 0. loggedState chooses the wording of the log line alone and has no effect on the
// returned code.
int ThIso15693::shortAnswer(const LogSite& site, bool withLine, int loggedState) {
    setLastError(Payload::kErrPayloadParser);
    if (withLine && logger->isLogErrorOn(Logger::KelmLogger::kLogPayload)) {
        try {
            logger->logStatement(logger->currentLogTime(), site.signature, site.line, false, std::string(),
                                 Payload::PlBuf::stateToLogString(loggedState));
        } catch (...) {
        }
    }
    return Payload::kErrPayloadParser;
}

// Builds a custom command as a raw frame for the transparent path: flags, code, maker and, if
// addressed, the UID. The caller appends parameters to the returned request and then calls
// exchangeRawFrame.
ThRequest ThIso15693::startRawFrame(uint8_t mode, size_t rspBitLen, size_t cmdRspDelay, uint8_t code,
                                    uint8_t maker) {
    const uint8_t flags =
        isSelected() ? kRawFlagsSelected : isNonAddressed() ? kRawFlagsNonAddressed : kRawFlagsAddressed;
    // The callers' values fit the header's 16-bit fields.
    initPaylRequestForTransparentCommand_BF(mode, rspBitLen, cmdRspDelay, 0, 0);
    // The frame goes behind the header that was just written.
    ThRequest request(plBuf->request);
    request.byte(flags);
    request.byte(code);
    request.byte(maker);
    // In an ISO 15693 custom command the UID stands behind the maker code, and just when the
    // address flag announces it. Without that flag its bytes would be taken as parameters.
    if (flags == kRawFlagsAddressed) thTag->uidToPayload(request.payload(), true);
    return request;
}

// needed is the smallest number of bytes a good answer has, flags and CRC included. It does not
// apply to an answer with the error flag, which is shorter. With needed 0 an empty answer passes
// as well.
int ThIso15693::exchangeRawFrame(const LogSite& site, size_t needed) {
    int result = transceiveAndCheckIsoError();
    if (result == 0) {
        // The reader passes the transponder's answer on: its error flag is
        // the transponder's refusal, with the error code behind the flags.
        ZkPayl& response = plBuf->response;
        ThAnswer answer(response);
        // The flags are looked at through the cursor without moving it, so in a good answer they
        // are still there for the caller to read. The length test comes first because an empty
        // answer has no byte to look at.
        if (answer.left() >= 1 && (*response.m_cursor & kRawResponseError) != 0) {
            answer.skip(1);
            if (answer.left() < 1) {
                result = Payload::kErrPayloadParser;
            } else {
                // An answer that starts 01 0F stores 0x0F as the ISO error and gives 0x95; 01 with
                // nothing behind it is a parser error.
                setLastIsoError(answer.byte());
                result = kRawStatusIsoError;
            }
        } else if (answer.left() < needed) {
            // Without its flags (or its CRC) the answer says nothing of
            // whether the transponder did what it was asked.
            result = Payload::kErrPayloadParser;
        }
    }
    // Stored once all cases are decided, so the last result reflects the transponder's refusal and
    // not the reader's status 0.
    setLastError(result);
    if (result != 0) {
        logError(site);
        return result;
    }
    logOk(site);
    return 0;
}

}  // namespace TagHandler
}  // namespace KELM
