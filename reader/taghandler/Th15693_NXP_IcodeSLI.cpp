/*
 * Builds the ICODE SLI custom commands and copies their answers into the caller's outputs. Each
 * command method opens an Operation on the reader, writes its entry line, has beginCustomCommand
 * refuse bad input before the exchange, then fills the request and sends it. Commands with no
 * range to check and no answer data share plainCommand. Those that return data read
 * plBuf->response after the exchange and change the outputs only once the length is known to
 * suffice.
 */
#include "Th15693_NXP_IcodeSLI.h"

#include <string>

#include "IntThTag.h"
#include "ThBaseOperation.h"
#include "ThPayload.h"
#include "Th15693Site.h"

namespace KELM {
namespace TagHandler {

namespace {

constexpr uint8_t kCodeSetEas = 0xA2;
constexpr uint8_t kCodeResetEas = 0xA3;
constexpr uint8_t kCodeLockEas = 0xA4;
constexpr uint8_t kCodeEasAlarm = 0xA5;
constexpr uint8_t kCodePasswordProtectEasAfi = 0xA6;
constexpr uint8_t kCodeWriteEasId = 0xA7;
constexpr uint8_t kCodeReadEpc = 0xA8;
constexpr uint8_t kCodeSystemInfo = 0xAB;
constexpr uint8_t kCodeRandomNumber = 0xB2;
constexpr uint8_t kCodeSetPassword = 0xB3;
constexpr uint8_t kCodeWritePassword = 0xB4;
constexpr uint8_t kCodeLockPassword = 0xB5;
constexpr uint8_t kCodeProtectPage = 0xB6;
constexpr uint8_t kCodeLockPageProtection = 0xB7;
constexpr uint8_t kCodeBlockProtection = 0xB8;
constexpr uint8_t kCodeDestroy = 0xB9;
constexpr uint8_t kCodeEnablePrivacy = 0xBA;
constexpr uint8_t kCodePasswordProtection = 0xBB;
constexpr uint8_t kCodeReadSignature = 0xBD;

// passwordProtectAfi's own mode-byte bit, which addrModeToPayload clears.
constexpr uint8_t kModeAfi = 0x10;
// The one UID length an addressed passwordProtectAfi can carry.
constexpr size_t kAddressedUidLength = 8;
// The same value that the other handlers return for an address mode a command refuses.
constexpr int kErrUnsupportedAddressMode = -105;

// A password must have exactly this length. The answer lengths below are minimums instead: a
// longer answer is accepted and its extra bytes are not read.
constexpr size_t kPasswordLength = 4;
constexpr size_t kEpcLength = 12;
constexpr size_t kSystemInfoLength = 7;
// The flags come as one byte each behind three single-byte fields, which gives the 3 + 4 = 7 bytes
// of kSystemInfoLength.
constexpr size_t kFeatureFlags = 4;
constexpr size_t kSignatureLength = 32;
// Largest value that fits one request byte. It is tested before each narrowing cast of a wider
// parameter, because 256 would otherwise go out as 0x00.
constexpr size_t kMaxByte = 0xFF;

const char kSuffix[] = " I-Code SLI";

}  // namespace

ThIso15693_NXP_IcodeSLI::ThIso15693_NXP_IcodeSLI(Internal::ReaderBase* reader, const TagItem& item)
    : ThIso15693_NXP(reader, item) {
    thType = kTypeId;
}

ThIso15693_NXP_IcodeSLI::~ThIso15693_NXP_IcodeSLI() = default;

// Derived handlers call this with their own suffix. Going through this class's transponderName
// would put the SLI suffix into their name.
std::string ThIso15693_NXP_IcodeSLI::chipTransponderName(const char* suffix) const { return makerPrefix() + suffix; }

// Starts from the tag record and not from makerPrefix, so the maker part follows what the record
// holds.
std::string ThIso15693_NXP_IcodeSLI::chipManufacturerName(const char* suffix) const {
    return tagItem.manufacturerName() + suffix;
}

std::string ThIso15693_NXP_IcodeSLI::transponderName() const { return chipTransponderName(kSuffix); }

std::string ThIso15693_NXP_IcodeSLI::manufacturerName() const { return chipManufacturerName(kSuffix); }

// Runs a whole command whose parameters are already valid bytes, hence the constant true for the
// parameter check; refusesNonAddressed adds the one mode restriction. The caller keeps its own
// Operation and entry line and passes its site for the result line. Commands that must check a
// range or read an answer build their request themselves.
int ThIso15693_NXP_IcodeSLI::plainCommand(const LogSite& site, uint8_t code, bool refusesNonAddressed,
                                          std::initializer_list<uint8_t> parameters) {
    const int refused = beginCustomCommand(true, refusesNonAddressed);
    if (refused != 0) return refused;
    ThRequest request = startCustomRequest(kMakerCode, code);
    // The bytes go out in list order. An empty list sends the command with no parameters.
    for (uint8_t b : parameters) request.byte(b);
    return exchangeCustomCommand(site);
}

// ---------------------------------------------------------------- EAS

int ThIso15693_NXP_IcodeSLI::setEas() {
    const Operation op(*reader);
    logEntry(KELM_15693_SITE, std::string());
    return plainCommand(KELM_15693_SITE, kCodeSetEas, false, {});
}

int ThIso15693_NXP_IcodeSLI::resetEas() {
    const Operation op(*reader);
    logEntry(KELM_15693_SITE, std::string());
    return plainCommand(KELM_15693_SITE, kCodeResetEas, false, {});
}

int ThIso15693_NXP_IcodeSLI::lockEas() {
    const Operation op(*reader);
    logEntry(KELM_15693_SITE, std::string());
    return plainCommand(KELM_15693_SITE, kCodeLockEas, false, {});
}

// No data is taken from the answer: the caller learns of the alarm from the result alone.
int ThIso15693_NXP_IcodeSLI::easAlarm() {
    const Operation op(*reader);
    logEntry(KELM_15693_SITE, std::string());
    return plainCommand(KELM_15693_SITE, kCodeEasAlarm, false, {});
}

// Accepts one or two bytes but sends two in either case, in the order given.
int ThIso15693_NXP_IcodeSLI::writeEasId(const std::vector<unsigned char>& easId) {
    const Operation op(*reader);
    if (entryLogOn()) logEntry(KELM_15693_SITE, "easId=" + ZkLoggerBase::byteArrayLogString(easId));
    const int refused = beginCustomCommand(!easId.empty() && easId.size() <= 2, false);
    if (refused != 0) return refused;
    ThRequest request = startCustomRequest(kMakerCode, kCodeWriteEasId);
    // A single byte is padded in front: an id of 34 goes out as 00 34 in hex, and 12 34 as 12 34.
    // The call to back() below relies on the check above having refused an empty id.
    request.byte(easId.size() == 2 ? easId[0] : 0x00);
    request.byte(easId.back());
    return exchangeCustomCommand(KELM_15693_SITE);
}

// ---------------------------------------------------------------- passwords

int ThIso15693_NXP_IcodeSLI::getRandomNumber(size_t& randomNumber) {
    const Operation op(*reader);
    logEntry(KELM_15693_SITE, std::string());
    const int refused = beginCustomCommand(true, false);
    if (refused != 0) return refused;
    // No parameters follow, so the returned request is dropped; the call is still needed to fill
    // the request buffer.
    startCustomRequest(kMakerCode, kCodeRandomNumber);
    const int result = exchangeCustomCommand(KELM_15693_SITE);
    if (result != 0) return result;
    ThAnswer answer(plBuf->response);
    // The exchange can succeed with too few bytes. Checking first keeps randomNumber unchanged in
    // that case.
    if (answer.left() < 2) return shortAnswer(KELM_15693_SITE, true);
    randomNumber = answer.value16();
    return setLastError(0);
}

// The request carries the identifier and then the 4 password bytes as given. The entry line is
// built from the password's size alone, so its bytes do not reach the log there.
int ThIso15693_NXP_IcodeSLI::setPassword(PasswordIdentifier passwordIdentifier,
                                         const std::vector<unsigned char>& password) {
    const Operation op(*reader);
    if (entryLogOn())
        logEntry(KELM_15693_SITE, "passwordIdentifier=" + hexLogString(passwordIdentifier) +
                                    " password=" + maskedBytesLogString(password.size()));
    // The enum is 32 bits wide, so a cast can put any such value into it. Without this check 0x101
    // would be cut to 0x01 and set the read password instead of being refused.
    const int refused =
        beginCustomCommand(password.size() == kPasswordLength && passwordIdentifier <= kMaxByte, false);
    if (refused != 0) return refused;
    ThRequest request = startCustomRequest(kMakerCode, kCodeSetPassword);
    request.byte(static_cast<uint8_t>(passwordIdentifier));
    request.bytes(password);
    return exchangeCustomCommand(KELM_15693_SITE);
}

int ThIso15693_NXP_IcodeSLI::writePassword(PasswordIdentifier passwordIdentifier,
                                           const std::vector<unsigned char>& password) {
    const Operation op(*reader);
    if (entryLogOn())
        logEntry(KELM_15693_SITE, "passwordIdentifier=" + hexLogString(passwordIdentifier) +
                                    " password=" + maskedBytesLogString(password.size()));
    // The second argument is true here, unlike in setPassword: non-addressed mode is refused,
    // since such a request speaks to whichever transponders are in the field and could change the
    // password of the wrong one.
    const int refused =
        beginCustomCommand(password.size() == kPasswordLength && passwordIdentifier <= kMaxByte, true);
    if (refused != 0) return refused;
    ThRequest request = startCustomRequest(kMakerCode, kCodeWritePassword);
    request.byte(static_cast<uint8_t>(passwordIdentifier));
    request.bytes(password);
    return exchangeCustomCommand(KELM_15693_SITE);
}

int ThIso15693_NXP_IcodeSLI::lockPassword(PasswordIdentifier passwordIdentifier) {
    const Operation op(*reader);
    if (entryLogOn()) logEntry(KELM_15693_SITE, "passwordIdentifier=" + hexLogString(passwordIdentifier));
    // An identifier past its byte would lock another password.
    const int refused = beginCustomCommand(passwordIdentifier <= kMaxByte, true);
    // Also reached in non-addressed mode, which lockPassword refuses like writePassword does.
    if (refused != 0) return refused;
    ThRequest request = startCustomRequest(kMakerCode, kCodeLockPassword);
    request.byte(static_cast<uint8_t>(passwordIdentifier));
    return exchangeCustomCommand(KELM_15693_SITE);
}

// Uses the same command code as passwordProtectAfi. Only bit 0x10 of the mode byte tells the two
// apart, and the usual request start leaves it clear, which chooses the EAS.
int ThIso15693_NXP_IcodeSLI::passwordProtectEas() {
    const Operation op(*reader);
    logEntry(KELM_15693_SITE, std::string());
    return plainCommand(KELM_15693_SITE, kCodePasswordProtectEasAfi, false, {});
}

// Cannot use plainCommand or startCustomRequest, because the mode byte needs a bit that the usual
// path clears. The request is therefore put together here, in the same order of command, maker,
// code and mode byte.
int ThIso15693_NXP_IcodeSLI::passwordProtectAfi() {
    const Operation op(*reader);
    logEntry(KELM_15693_SITE, std::string());
    const int refused = beginCustomCommand(true, false);
    if (refused != 0) return refused;
    // Bit 0x10 of this request's mode byte chooses the AFI, so it cannot
    // also announce a UID length byte: only an 8-byte UID can be addressed.
    if (isAddressed() && !isSelected() && thTag->uid.size() != kAddressedUidLength)
        return setLastError(kErrUnsupportedAddressMode);
    // The mode byte is written here: addrModeToPayload would clear 0x10.
    // The UID follows in stored order without a length byte.
    ThRequest request(plBuf->request, {kCmdCustom, kMakerCode, kCodePasswordProtectEasAfi});
    // Selected is tested before addressed, as in the length check above. A handler for which both
    // hold is treated as selected, and its request carries no UID, so the UID's length does not
    // matter.
    if (isSelected()) {
        request.byte(kModeAfi | Internal::ThTag::kModeSelected);
    } else if (isAddressed()) {
        request.byte(kModeAfi | Internal::ThTag::kModeAddressed);
        // Passing false leaves out the length byte, for which this mode byte has no announcement.
        thTag->uidToPayload(request.payload(), false);
    } else {
        // With neither mode bit set the request is non-addressed, and 0x10 stands alone.
        request.byte(kModeAfi);
    }
    return exchangeCustomCommand(KELM_15693_SITE);
}

int ThIso15693_NXP_IcodeSLI::passwordProtection(bool enable) {
    const Operation op(*reader);
    if (entryLogOn()) logEntry(KELM_15693_SITE, std::string("enable=") + (enable ? "1" : "0"));
    // The cast is required, as a braced list of uint8_t does not accept a narrowing from a
    // run-time int.
    return plainCommand(KELM_15693_SITE, kCodePasswordProtection, false, {static_cast<uint8_t>(enable ? 1 : 0)});
}

int ThIso15693_NXP_IcodeSLI::enablePrivacy() {
    const Operation op(*reader);
    logEntry(KELM_15693_SITE, std::string());
    // Passing true refuses non-addressed mode, so the command has to be aimed at one addressed or
    // selected transponder.
    return plainCommand(KELM_15693_SITE, kCodeEnablePrivacy, true, {});
}

int ThIso15693_NXP_IcodeSLI::destroy() {
    const Operation op(*reader);
    logEntry(KELM_15693_SITE, std::string());
    // Refuses non-addressed mode as enablePrivacy does, which keeps the command from reaching
    // other transponders in the field.
    return plainCommand(KELM_15693_SITE, kCodeDestroy, true, {});
}

// ---------------------------------------------------------------- pages and information

int ThIso15693_NXP_IcodeSLI::readEpc(std::vector<unsigned char>& epc) {
    const Operation op(*reader);
    logEntry(KELM_15693_SITE, std::string());
    const int refused = beginCustomCommand(true, false);
    if (refused != 0) return refused;
    startCustomRequest(kMakerCode, kCodeReadEpc);
    const int result = exchangeCustomCommand(KELM_15693_SITE);
    if (result != 0) return result;
    ThAnswer answer(plBuf->response);
    // Twelve bytes are enough and only the first twelve are copied. A shorter answer returns here,
    // before epc is cleared, so the caller keeps its earlier content.
    if (answer.left() < kEpcLength) return shortAnswer(KELM_15693_SITE, false);
    epc.clear();
    answer.bytes(kEpcLength, epc);
    return setLastError(0);
}

int ThIso15693_NXP_IcodeSLI::getSystemInformation(SystemInfo& systemInfo) {
    const Operation op(*reader);
    logEntry(KELM_15693_SITE, std::string());
    const int refused = beginCustomCommand(true, false);
    if (refused != 0) return refused;
    startCustomRequest(kMakerCode, kCodeSystemInfo);
    const int result = exchangeCustomCommand(KELM_15693_SITE);
    if (result != 0) return result;
    ThAnswer answer(plBuf->response);
    // All seven bytes are checked at once, so systemInfo is either filled completely or left as it
    // was.
    if (answer.left() < kSystemInfoLength) return shortAnswer(KELM_15693_SITE, true);
    systemInfo.protectionPointer = answer.byte();
    systemInfo.protectionCondition = answer.byte();
    systemInfo.lockBits = answer.byte();
    // The vector is sized first so that the loop has four entries to fill. Each takes one answer
    // byte: 01 02 03 04 become the four values 1, 2, 3 and 4, not one 32-bit number.
    systemInfo.featureFlags.assign(kFeatureFlags, 0);
    for (uint32_t& flag : systemInfo.featureFlags) flag = answer.byte();
    return setLastError(0);
}

int ThIso15693_NXP_IcodeSLI::protectPage(size_t pageNumber, ProtectionStatus protectionStatus) {
    const Operation op(*reader);
    if (entryLogOn())
        logEntry(KELM_15693_SITE, "pageNumber=" + std::to_string(pageNumber) +
                                    " protectionStatus=" + hexLogString(static_cast<uint32_t>(protectionStatus)));
    // A status past its byte (or below 0) would set another protection.
    const bool statusFits = protectionStatus >= 0 && static_cast<size_t>(protectionStatus) <= kMaxByte;
    // Both values are checked together before their casts. A page number of 256 would otherwise
    // change the protection of page 0.
    const int refused = beginCustomCommand(pageNumber <= kMaxByte && statusFits, false);
    if (refused != 0) return refused;
    ThRequest request = startCustomRequest(kMakerCode, kCodeProtectPage);
    // The page goes first, then the status: page 3 with ProtectionReadWriteProtected sends 03 33
    // in hex.
    request.byte(static_cast<uint8_t>(pageNumber));
    request.byte(static_cast<uint8_t>(protectionStatus));
    return exchangeCustomCommand(KELM_15693_SITE);
}

// Sends the same command as protectPage, but with a status byte that need not be one of the
// ProtectionStatus values. Both parameters are single bytes by type, so no range check is needed
// and plainCommand can do the rest.
int ThIso15693_NXP_IcodeSLI::protectPageExt(uint8_t ppa, uint8_t extProtectionStatus) {
    const Operation op(*reader);
    if (entryLogOn())
        logEntry(KELM_15693_SITE,
                 "ppa=" + hexLogString(ppa) + " extProtectionStatus=" + hexLogString(extProtectionStatus));
    return plainCommand(KELM_15693_SITE, kCodeProtectPage, false, {ppa, extProtectionStatus});
}

int ThIso15693_NXP_IcodeSLI::lockPageProtectionCondition(size_t pageNumber) {
    const Operation op(*reader);
    if (entryLogOn()) logEntry(KELM_15693_SITE, "pageNumber=" + std::to_string(pageNumber));
    // Checked before the cast, because page 256 would otherwise lock the condition of page 0.
    const int refused = beginCustomCommand(pageNumber <= kMaxByte, false);
    if (refused != 0) return refused;
    ThRequest request = startCustomRequest(kMakerCode, kCodeLockPageProtection);
    request.byte(static_cast<uint8_t>(pageNumber));
    return exchangeCustomCommand(KELM_15693_SITE);
}

// The argument noOfDataBlocks is sent as given and means one less than the number of blocks: 0
// asks for one status byte and 255 for 256. Callers have to subtract the one themselves.
int ThIso15693_NXP_IcodeSLI::getMultipleBlockProtectionStatus(size_t firstDataBlock, size_t noOfDataBlocks,
                                                              std::vector<unsigned char>& blockStatus) {
    const Operation op(*reader);
    if (entryLogOn())
        logEntry(KELM_15693_SITE, "firstDataBlock=" + std::to_string(firstDataBlock) +
                                    " noOfDataBlocks=" + std::to_string(noOfDataBlocks));
    const int refused = beginCustomCommand(firstDataBlock <= kMaxByte && noOfDataBlocks <= kMaxByte, false);
    if (refused != 0) return refused;
    ThRequest request = startCustomRequest(kMakerCode, kCodeBlockProtection);
    request.byte(static_cast<uint8_t>(firstDataBlock));
    request.byte(static_cast<uint8_t>(noOfDataBlocks));
    const int result = exchangeCustomCommand(KELM_15693_SITE);
    if (result != 0) return result;
    ThAnswer answer(plBuf->response);
    // The smallest valid answer is the count byte and one status byte, as even noOfDataBlocks 0
    // asks for one block.
    if (answer.left() < 2) return shortAnswer(KELM_15693_SITE, true);
    // The chip counts blocks less one: noOfDataBlocks + 1 status bytes, as
    // many as the count byte gives (0 standing for 256). Another count is
    // another amount than asked.
    const uint32_t countByte = answer.byte();
    // A full 256 does not fit the count byte and arrives as 0. For noOfDataBlocks 3 the byte must
    // be 4, and for 255 it must be 0.
    const size_t count = countByte == 0 ? 256 : countByte;
    // The first test keeps the copy inside the answer, the second refuses an amount that was not
    // asked. Bytes behind the counted ones are not read.
    if (count > answer.left() || count != noOfDataBlocks + 1) return shortAnswer(KELM_15693_SITE, true);
    // Cleared only after both tests, so a refused answer leaves the caller's earlier status bytes
    // in place.
    blockStatus.clear();
    answer.bytes(count, blockStatus);
    return setLastError(0);
}

int ThIso15693_NXP_IcodeSLI::readSignature(std::vector<unsigned char>& signature) {
    const Operation op(*reader);
    logEntry(KELM_15693_SITE, std::string());
    const int refused = beginCustomCommand(true, false);
    if (refused != 0) return refused;
    startCustomRequest(kMakerCode, kCodeReadSignature);
    const int result = exchangeCustomCommand(KELM_15693_SITE);
    if (result != 0) return result;
    ThAnswer answer(plBuf->response);
    // At least 32 bytes must be there, and only the first 32 are taken. A shorter answer leaves
    // signature unchanged.
    if (answer.left() < kSignatureLength) return shortAnswer(KELM_15693_SITE, true);
    signature.clear();
    answer.bytes(kSignatureLength, signature);
    return setLastError(0);
}

}  // namespace TagHandler
}  // namespace KELM
