// The EPC handler's commands under reader command 0xB3: lock, kill,
// select, block permalock and the crypto-suite commands. Each request is
// [0xB3][sub-command][address mode (+ UID)][option byte][password block]
// [fields]; the answer is [0xB3][status][data].
#include <ostream>

#include "IntRdrBase.h"
#include "IntThTag.h"
#include "Payload.h"
#include "ThEpcC1G2.h"
#include "ThEpcC1G2Common.h"
#include "ThEpcC1G2Parse.h"
#include "ThPayload.h"

namespace KELM {
namespace TagHandler {

using namespace EpcC1G2;

namespace {

// Transponder type code of EPC Class 1 Gen 2 in the lock request.
constexpr uint8_t kTransponderTypeEpc = 0x84;
// Counts only the three bytes that lockData yields; the password block behind them carries its own
// length byte.
constexpr uint8_t kLockDataLength = 3;
// Last byte of each select request, so a selected transponder answers with its whole EPC instead
// of a part of it.
constexpr uint8_t kTruncationOff = 0x00;
// authMode bit that adds the crypto time field.
constexpr uint8_t kAuthCryptoTime = 0x04;

// Option byte with the password block behind it (length byte and bytes).
bool appendOptionAndPassword(ThRequest& request, uint8_t option, const std::vector<uint8_t>& password) {
    // Without a password bit 7 stays clear and no length byte follows, so the next field comes
    // directly behind the option byte.
    if (password.empty()) return request.byte(option);
    // Option 0x01 with a four-byte password goes out as 0x81, 0x04 and the four bytes. Callers
    // must have limited the password to kMaxPassword, since the cast would cut a longer length,
    // and must pass an option with bit 7 clear.
    return request.byte(static_cast<uint8_t>(option | kOptPassword)) &&
           request.byte(static_cast<uint8_t>(password.size())) && request.bytes(password);
}

// The 20-bit Gen2 lock payload, left-aligned in three bytes: the mask bit
// pairs (bits 5, 4) of kill, access, EPC, TID and user, then their action
// bit pairs (bits 1, 0) in the same order.
uint32_t lockData(const uint8_t (&areas)[5]) {
    // Example: kill 0x32 (mask 3, action 2) and the other areas 0. The first loop ends with 0x300,
    // the second with 0xC0200, and the final shift gives 0xC02000.
    uint32_t bits = 0;
    // All mask pairs must be in before the first action pair, hence two loops over the same array.
    // Bits 7, 6, 3 and 2 of an area are dropped.
    for (uint8_t area : areas) bits = (bits << 2) | ((area >> 4) & 0x03u);
    for (uint8_t area : areas) bits = (bits << 2) | (area & 0x03u);
    // Five areas of four bits make 20 bits; the shift by 4 fills them up to 24, so the low four
    // bits of the last byte are 0.
    return bits << 4;
}

// Crypto-suite fields shared by challenge and authenticate.
bool appendCryptoFields(ThRequest& request, uint8_t authMode, uint8_t csi, uint8_t cryptoTime,
                        const std::vector<uint8_t>& message) {
    // The && chain keeps the fields in wire order and stops at the first one that fails.
    bool ok = request.byte(authMode) && request.byte(csi);
    // authMode 0x05 has the bit set and sends cryptoTime, authMode 0x01 does not. Without the bit
    // the caller's cryptoTime is ignored, not refused.
    if (ok && (authMode & kAuthCryptoTime) != 0) ok = request.byte(cryptoTime);
    // The length goes only in front of a message that fits behind it.
    if (ok && request.room() < 2 + message.size()) return false;
    // An empty message still gets its length field, with the value 0.
    return ok && request.value16(static_cast<uint32_t>(message.size())) && request.bytes(message);
}

}  // namespace

// Last step of each operation here: takes the outcome of building the request, so a request that
// is only partly built is never sent. The result goes back to the operation, whose KELM_EPC_FINISH
// stores and logs it.
int ThEpcClass1Gen2::exchangeFamily(bool built) {
    if (!built) return Payload::kErrPayloadBuild;
    return transceiveAndCheckIsoError();
}

// Builds [type][data length][lock data][password block] behind the address mode. There is no
// option byte, so no flag could announce a password: the block is a fixed part of the request and
// an empty password is refused.
int ThEpcClass1Gen2::lock(LockParam lockKill, LockParam lockAccess, LockParam lockEpc, LockParam lockTid,
                          LockParam lockUser, const std::vector<uint8_t>& password) {
    Operation op(*reader);
    KELM_TH_LOG_CALL("lockKill=" << Hex{lockKill} << " lockAccess=" << Hex{lockAccess} << " lockEpc=" << Hex{lockEpc}
                                 << " lockTid=" << Hex{lockTid} << " lockUser=" << Hex{lockUser}
                                 << " password=" << maskedText(password));
    resetErrors();
    // The macro contains the return, so a refused call ends here before the request buffer is
    // touched. The upper limit keeps the one-byte password length below exact.
    if (password.empty() || password.size() > kMaxPassword) KELM_EPC_FINISH(Payload::kErrCommandParameter, "OK");
    const int addressing = thTag->addressingError();
    if (addressing != 0) KELM_EPC_FINISH(addressing, "OK");

    // lockData relies on this order; swapping two entries would lock the wrong area.
    const uint8_t areas[5] = {lockKill, lockAccess, lockEpc, lockTid, lockUser};
    const uint32_t data = lockData(areas);
    ThRequest request(plBuf->request, {kCmdFamily, kCodeLock});
    thTag->addrModeToPayload(request.payload(), kModeNone);
    // The lock data goes out high byte first: 0xC02000 becomes 0xC0, 0x20, 0x00.
    const bool built = request.byte(kTransponderTypeEpc) && request.byte(kLockDataLength) &&
                       request.byte(static_cast<uint8_t>(data >> 16)) &&
                       request.byte(static_cast<uint8_t>(data >> 8)) && request.byte(static_cast<uint8_t>(data)) &&
                       request.byte(static_cast<uint8_t>(password.size())) && request.bytes(password);
    // The macro evaluates its result argument once, so the exchange it contains runs exactly once.
    KELM_EPC_FINISH(exchangeFamily(built), "OK");
}

// As in lock, the password block is a fixed part of the request and has no flag. It comes first
// here, with the recommissioning bits behind it.
int ThEpcClass1Gen2::kill(bool recomAssertedLsb, bool recomAsserted2sb, bool recomAsserted3sb,
                          const std::vector<uint8_t>& password) {
    Operation op(*reader);
    KELM_TH_LOG_CALL("recomAssertedLsb=" << (recomAssertedLsb ? 1 : 0) << " recomAsserted2sb="
                                         << (recomAsserted2sb ? 1 : 0) << " recomAsserted3sb="
                                         << (recomAsserted3sb ? 1 : 0) << " password=" << maskedText(password));
    resetErrors();
    if (password.empty() || password.size() > kMaxPassword) KELM_EPC_FINISH(Payload::kErrCommandParameter, "OK");
    const int addressing = thTag->addressingError();
    if (addressing != 0) KELM_EPC_FINISH(addressing, "OK");

    // One bit for each flag: the first and third set give 0x05, none set gives 0, a kill without
    // recommissioning.
    const uint8_t recommissioning = static_cast<uint8_t>((recomAssertedLsb ? 0x01 : 0) |
                                                         (recomAsserted2sb ? 0x02 : 0) | (recomAsserted3sb ? 0x04 : 0));
    ThRequest request(plBuf->request, {kCmdFamily, kCodeKill});
    thTag->addrModeToPayload(request.payload(), kModeKill);
    const bool built = request.byte(static_cast<uint8_t>(password.size())) && request.bytes(password) &&
                       request.byte(recommissioning);
    KELM_EPC_FINISH(exchangeFamily(built), "OK");
}

// Takes no password, so the bank byte has no flag to protect and bankFits is not asked. The
// addressing check is left out too, because the request carries no address.
int ThEpcClass1Gen2::select(uint8_t target, uint8_t action, Bank bank, size_t maskBitPointer, size_t maskBitLen,
                            const std::vector<uint8_t>& mask) {
    Operation op(*reader);
    // The casts make the stream print numbers; a uint8_t would be written as a character.
    KELM_TH_LOG_CALL("target=" << static_cast<unsigned>(target) << " action=" << static_cast<unsigned>(action)
                               << " bank=" << static_cast<unsigned>(bankByte(bank)) << " maskBitPointer="
                               << maskBitPointer << " maskBitLen=" << maskBitLen << " mask=" << bytesText(mask));
    resetErrors();
    // The mask must have exactly the bytes its bits need, rounded up: 12 bits need (12 + 7) / 8 =
    // 2 bytes, 0 bits an empty mask. The count is limited to 255 because it is sent in one byte.
    if (maskBitPointer > kMaxValue16 || maskBitLen > kMaxCount || (maskBitLen + 7) / 8 != mask.size())
        KELM_EPC_FINISH(Payload::kErrCommandParameter, "OK");

    // Select goes to every transponder in the field: the mode byte is the
    // non-addressed one whatever the handler's address.
    ThRequest request(plBuf->request, {kCmdFamily, kCodeSelect, kModeNone});
    const uint32_t pointer = static_cast<uint32_t>(maskBitPointer);
    // The bit pointer takes four bytes, upper half first. The check above limits it to 0xFFFF, so
    // the upper half is 0.
    const bool built = request.byte(target) && request.byte(action) && request.byte(bankByte(bank)) &&
                       request.value16(pointer >> 16) && request.value16(pointer) &&
                       request.byte(static_cast<uint8_t>(maskBitLen)) && request.bytes(mask) &&
                       request.byte(kTruncationOff);
    KELM_EPC_FINISH(exchangeFamily(built), "OK");
}

// Each unit of blockRange stands for one 16-bit mask word, so the mask holds two bytes for each
// unit.
int ThEpcClass1Gen2::blockPermalock(Bank bank, size_t blockPointer, size_t blockRange,
                                    const std::vector<uint8_t>& mask, const std::vector<uint8_t>& password) {
    Operation op(*reader);
    KELM_TH_LOG_CALL("bank=" << static_cast<unsigned>(bankByte(bank)) << " blockPointer=" << blockPointer
                             << " blockRange=" << blockRange << " mask=" << bytesText(mask)
                             << " password=" << maskedText(password));
    resetErrors();
    // A blockRange of 3 needs a mask of 6 bytes. bankFits has to hold before the bank byte is
    // combined with the password flag.
    if (blockPointer > kMaxValue16 || blockRange > kMaxCount || mask.size() != 2 * blockRange ||
        password.size() > kMaxPassword || !bankFits(bank))
        KELM_EPC_FINISH(Payload::kErrCommandParameter, "OK");
    // Asked after the parameter check, so a call wrong in both ways reports the parameter error.
    const int addressing = thTag->addressingError();
    if (addressing != 0) KELM_EPC_FINISH(addressing, "OK");

    ThRequest request(plBuf->request, {kCmdFamily, kCodeBlockPermalock});
    thTag->addrModeToPayload(request.payload(), kModeOptionByte);
    // The bank number serves as the option byte. blockRange is sent in units, not as the byte
    // count of the mask.
    const bool built = appendOptionAndPassword(request, bankByte(bank), password) &&
                       request.value16(static_cast<uint32_t>(blockPointer)) &&
                       request.byte(static_cast<uint8_t>(blockRange)) && request.bytes(mask);
    KELM_EPC_FINISH(exchangeFamily(built), "OK");
}

// Sends the same fields as blockPermalock except for the mask, which here is the output and
// therefore has no size check.
int ThEpcClass1Gen2::readPermalockStatus(Bank bank, size_t blockPointer, size_t blockRange,
                                         std::vector<uint8_t>& mask, const std::vector<uint8_t>& password) {
    Operation op(*reader);
    KELM_TH_LOG_CALL("bank=" << static_cast<unsigned>(bankByte(bank)) << " blockPointer=" << blockPointer
                             << " blockRange=" << blockRange << " password=" << maskedText(password));
    resetErrors();
    if (blockPointer > kMaxValue16 || blockRange > kMaxCount || password.size() > kMaxPassword || !bankFits(bank))
        KELM_EPC_FINISH(Payload::kErrCommandParameter, "OK");
    const int addressing = thTag->addressingError();
    if (addressing != 0) KELM_EPC_FINISH(addressing, "OK");

    ThRequest request(plBuf->request, {kCmdFamily, kCodeReadPermalockStatus});
    thTag->addrModeToPayload(request.payload(), kModeOptionByte);
    const bool built = appendOptionAndPassword(request, bankByte(bank), password) &&
                       request.value16(static_cast<uint32_t>(blockPointer)) &&
                       request.byte(static_cast<uint8_t>(blockRange));
    int result = exchangeFamily(built);
    // Only a successful exchange is parsed; after any other result the mask keeps what the caller
    // passed in. blockRange tells the parser how much mask was asked for.
    if (result == 0) result = ThEpcC1G2Parse::permalockMask(plBuf->response, blockRange, mask);
    KELM_EPC_FINISH(result, "OK: mask=" << bytesText(mask));
}

// Needs no range checks on uFlag, hide and range, as their types already match the field widths.
// The password is optional.
int ThEpcClass1Gen2::untraceable(uint8_t uFlag, uint16_t hide, uint8_t range, const std::vector<uint8_t>& password) {
    Operation op(*reader);
    KELM_TH_LOG_CALL("uFlag=" << static_cast<unsigned>(uFlag) << " hide=" << Hex{hide} << " range=" << Hex{range}
                              << " password=" << maskedText(password));
    resetErrors();
    if (password.size() > kMaxPassword) KELM_EPC_FINISH(Payload::kErrCommandParameter, "OK");
    const int addressing = thTag->addressingError();
    if (addressing != 0) KELM_EPC_FINISH(addressing, "OK");

    ThRequest request(plBuf->request, {kCmdFamily, kCodeUntraceable});
    thTag->addrModeToPayload(request.payload(), kModeOptionByte);
    // There is no bank to name, so the option byte is 0x00, or 0x80 when a password block follows.
    const bool built = appendOptionAndPassword(request, 0x00, password) && request.byte(uFlag) &&
                       request.value16(hide) && request.byte(range);
    KELM_EPC_FINISH(exchangeFamily(built), "OK");
}

// Returns only the status and takes no data from the answer. In Gen2 the transponder keeps the
// result of a challenge in its response buffer, which readBuffer can fetch.
int ThEpcClass1Gen2::challenge(uint8_t authMode, uint8_t csi, uint8_t cryptoTime, const std::vector<uint8_t>& message) {
    Operation op(*reader);
    KELM_TH_LOG_CALL("authMode=" << Hex{authMode} << " csi=" << Hex{csi} << " cryptoTime=" << Hex{cryptoTime}
                                 << " message=" << bytesText(message));
    resetErrors();
    // This limit only keeps the 16-bit length field exact. A shorter message can still be too long
    // for the request buffer; appendCryptoFields then fails and the result is kErrPayloadBuild.
    if (message.size() > kMaxValue16) KELM_EPC_FINISH(Payload::kErrCommandParameter, "OK");
    const int addressing = thTag->addressingError();
    if (addressing != 0) KELM_EPC_FINISH(addressing, "OK");

    ThRequest request(plBuf->request, {kCmdFamily, kCodeChallenge});
    thTag->addrModeToPayload(request.payload(), kModeNone);
    const bool built = appendCryptoFields(request, authMode, csi, cryptoTime, message);
    KELM_EPC_FINISH(exchangeFamily(built), "OK");
}

// Sends the same crypto fields as challenge, but can put a password block in front of them and
// returns the transponder's response from the answer itself.
int ThEpcClass1Gen2::authenticate(uint8_t authMode, uint8_t csi, uint8_t cryptoTime,
                                  const std::vector<uint8_t>& message, std::vector<uint8_t>& response,
                                  const std::vector<uint8_t>& password) {
    Operation op(*reader);
    KELM_TH_LOG_CALL("authMode=" << Hex{authMode} << " csi=" << Hex{csi} << " cryptoTime=" << Hex{cryptoTime}
                                 << " message=" << bytesText(message) << " password=" << maskedText(password));
    resetErrors();
    if (message.size() > kMaxValue16 || password.size() > kMaxPassword)
        KELM_EPC_FINISH(Payload::kErrCommandParameter, "OK");
    const int addressing = thTag->addressingError();
    if (addressing != 0) KELM_EPC_FINISH(addressing, "OK");

    ThRequest request(plBuf->request, {kCmdFamily, kCodeAuthenticate});
    // The option byte and password block only come with a password.
    bool built = true;
    // Mode and content must agree: kModeOptionByte announces an option byte, so without a password
    // both are left out and authMode follows the address mode directly.
    if (password.empty()) {
        thTag->addrModeToPayload(request.payload(), kModeNone);
    } else {
        thTag->addrModeToPayload(request.payload(), kModeOptionByte);
        built = appendOptionAndPassword(request, 0x00, password);
    }
    // If the password block did not fit, the crypto fields are not attempted and built stays
    // false.
    built = built && appendCryptoFields(request, authMode, csi, cryptoTime, message);
    int result = exchangeFamily(built);
    // response is written only after a successful exchange. A parser error replaces result and so
    // becomes the operation's result.
    if (result == 0) result = ThEpcC1G2Parse::lengthPrefixed(plBuf->response, response);
    KELM_EPC_FINISH(result, "OK: response=" << answerDataText(*plBuf, response, bytesText));
}

// Start and length are two 16-bit fields, and the length counts bits, not bytes.
int ThEpcClass1Gen2::readBuffer(size_t startAddr, size_t numOfBits, std::vector<uint8_t>& data,
                                const std::vector<uint8_t>& password) {
    Operation op(*reader);
    KELM_TH_LOG_CALL("startAddr=" << startAddr << " numOfBits=" << numOfBits << " password=" << maskedText(password));
    resetErrors();
    if (startAddr > kMaxValue16 || numOfBits > kMaxValue16 || password.size() > kMaxPassword)
        KELM_EPC_FINISH(Payload::kErrCommandParameter, "OK");
    const int addressing = thTag->addressingError();
    if (addressing != 0) KELM_EPC_FINISH(addressing, "OK");

    ThRequest request(plBuf->request, {kCmdFamily, kCodeReadBuffer});
    // Unlike authenticate, the option byte is announced and sent even without a password, then as
    // 0x00.
    thTag->addrModeToPayload(request.payload(), kModeOptionByte);
    const bool built = appendOptionAndPassword(request, 0x00, password) &&
                       request.value16(static_cast<uint32_t>(startAddr)) &&
                       request.value16(static_cast<uint32_t>(numOfBits));
    int result = exchangeFamily(built);
    // The parser gets the number of bits asked for, as the caller's data is in bytes and a count
    // such as 12 does not fill the last one.
    if (result == 0) result = ThEpcC1G2Parse::bufferBits(plBuf->response, numOfBits, data);
    KELM_EPC_FINISH(result, "OK: data=" << answerDataText(*plBuf, data, bytesText));
}

}  // namespace TagHandler
}  // namespace KELM
