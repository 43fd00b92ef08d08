/*
 * Sends the maker's custom commands for kill codes, passwords and locks, and builds the names and
 * log texts its chip handlers share. A public command opens an Operation on the reader, logs its
 * arguments with secrets masked, and passes a length verdict to a shared helper. The helper lets
 * beginCustomCommand accept or refuse the call before a request is built and exchanged. Kill runs
 * these steps itself because it has one more addressing test.
 */
#include "Th15693_STM.h"

#include <string>

#include "KelmLogger.h"
#include "KelmTagItem.h"
#include "Th15693Site.h"
#include "ThBaseOperation.h"
#include "ThPayload.h"

namespace KELM {
namespace TagHandler {

namespace {

// The password length of the chips that take 4-byte passwords alone.
constexpr size_t kFourBytePassword = 4;

constexpr uint8_t kCodeKill = 0xA6;
// Shared by writePassword and writeKill; the number byte behind it tells the two apart.
constexpr uint8_t kCodeWritePassword = 0xB1;
constexpr uint8_t kCodeLock = 0xB2;
constexpr uint8_t kCodePresentPassword = 0xB3;

// Selector of the lock command that locks the kill code.
constexpr uint8_t kSelectorKill = 0x80;

constexpr size_t kKillCodeLength = 4;
constexpr int kErrUnsupportedAddressMode = -105;
constexpr size_t kShortPassword = 4;
constexpr size_t kLongPassword = 8;

}  // namespace

ThIso15693_STM::ThIso15693_STM(Internal::ReaderBase* reader, const TagItem& item) : ThIso15693(reader, item) {
    thType = kTypeId;
}

ThIso15693_STM::~ThIso15693_STM() = default;

// Uses the fixed maker code rather than the tag item, so the text is the same for every tag.
std::string ThIso15693_STM::makerPrefix() { return "ISO 15693 : " + Iec7816_MfrCode::toString(kMakerCode); }

std::string ThIso15693_STM::transponderName() const { return makerPrefix(); }

// Only builds the text; it neither logs nor sets an error.
std::string ThIso15693_STM::shortIddMessage() const {
    return "Cannot extract chipId from IDD '" + tagItem.iddToHexString() + "' (insufficient vector length)";
}

// A failure while writing the log is swallowed, so it cannot break the name lookup that reports
// through here.
void ThIso15693_STM::logNameError(const LogSite& site, const std::string& message) const {
    if (!logger->isLogErrorOn(Logger::KelmLogger::kLogTagHandler)) return;
    try {
        logger->logStatement(logger->currentLogTime(), site.signature, site.line, true, std::string(), message);
    } catch (...) {
    }
}

int ThIso15693_STM::kill(const std::vector<uint8_t>& killCode) {
    const Operation op(*reader);
    // Only the length reaches the masking function, so the code itself cannot appear in the log.
    if (entryLogOn()) logEntry(KELM_15693_SITE, "killCode=" + maskedBytesLogString(killCode.size()));
    // The size test comes first: a wrong size is -120 in every mode. Only
    // the transponder named by its UID may be killed.
    const int refused = beginCustomCommand(killCode.size() == kKillCodeLength, true);
    if (refused != 0) return refused;
    // Selected mode is refused too, but after the size test: a 3-byte code gives -120 even when
    // the tag is selected, a 4-byte one gives -105.
    if (isSelected()) return setLastError(kErrUnsupportedAddressMode);
    ThRequest request = startCustomRequest(kMakerCode, kCodeKill);
    request.bytes(killCode);
    return exchangeCustomCommand(KELM_15693_SITE);
}

// Stores the kill code as the password numbered PasswordKill. Unlike kill, it has no test for
// selected mode.
int ThIso15693_STM::writeKill(const std::vector<uint8_t>& killCode) {
    const Operation op(*reader);
    if (entryLogOn()) logEntry(KELM_15693_SITE, "killCode=" + maskedBytesLogString(killCode.size()));
    return passwordCommand(KELM_15693_SITE, kCodeWritePassword, PasswordKill, killCode,
                           killCode.size() == kKillCodeLength);
}

// Every protectStatus value is passed on, hence the constant true. The parameters go out as 0x80,
// PasswordKill, protectStatus.
int ThIso15693_STM::lockKill(uint8_t protectStatus) {
    const Operation op(*reader);
    if (entryLogOn()) logEntry(KELM_15693_SITE, "protectStatus=" + hexLogString(protectStatus));
    return lockCommand(KELM_15693_SITE, true, kSelectorKill, PasswordKill, protectStatus);
}

// Takes 4 or 8 bytes; 5 to 7 are refused like any other length. The password number is not checked
// here.
int ThIso15693_STM::writePassword(PasswordNumber passwordNumber, const std::vector<uint8_t>& password) {
    const Operation op(*reader);
    if (entryLogOn())
        logEntry(KELM_15693_SITE, "passwordNumber=" + hexLogString(passwordNumber) +
                                      " password=" + maskedBytesLogString(password.size()));
    return passwordCommand(KELM_15693_SITE, kCodeWritePassword, passwordNumber, password,
                           password.size() == kShortPassword || password.size() == kLongPassword);
}

// Same checks and layout as writePassword; only the command code differs.
int ThIso15693_STM::presentPassword(PasswordNumber passwordNumber, const std::vector<uint8_t>& password) {
    const Operation op(*reader);
    if (entryLogOn())
        logEntry(KELM_15693_SITE, "passwordNumber=" + hexLogString(passwordNumber) +
                                      " password=" + maskedBytesLogString(password.size()));
    return passwordCommand(KELM_15693_SITE, kCodePresentPassword, passwordNumber, password,
                           password.size() == kShortPassword || password.size() == kLongPassword);
}

// Sends the number byte, then the password, with no length byte added here: number 1 with a 4-byte
// password makes five parameter bytes, with an 8-byte one nine. The caller works out valid because
// kill codes and passwords allow different lengths. The site is also the caller's, so it
// identifies the public method.
int ThIso15693_STM::passwordCommand(const LogSite& site, uint8_t code, uint8_t number,
                                    const std::vector<uint8_t>& password, bool valid) {
    const int refused = beginCustomCommand(valid, false);
    if (refused != 0) return refused;
    ThRequest request = startCustomRequest(kMakerCode, code);
    request.byte(number);
    request.bytes(password);
    return exchangeCustomCommand(site);
}

// The order selector, number, status is fixed by the calls below; the values are not checked
// beyond the caller's valid flag.
int ThIso15693_STM::lockCommand(const LogSite& site, bool valid, uint8_t selector, uint8_t number, uint8_t status) {
    const int refused = beginCustomCommand(valid, false);
    if (refused != 0) return refused;
    ThRequest request = startCustomRequest(kMakerCode, kCodeLock);
    request.byte(selector);
    request.byte(number);
    request.byte(status);
    return exchangeCustomCommand(site);
}

// Common start for commands of chips limited to 4-byte passwords; an 8-byte password that
// writePassword accepts is refused here. It sends nothing: 0 means the caller may go on, anything
// else is the error to return.
int ThIso15693_STM::fourBytePasswordEntry(const LogSite& site, PasswordNumber passwordNumber,
                                          const std::vector<uint8_t>& password) {
    if (entryLogOn())
        logEntry(site, "passwordNumber=" + hexLogString(passwordNumber) +
                           " password=" + maskedBytesLogString(password.size()));
    // Cleared before the length test, so that a refusal recorded below is not wiped out.
    resetErrors();
    if (password.size() != kFourBytePassword) return setLastError(Payload::kErrCommandParameter);
    return 0;
}

}  // namespace TagHandler
}  // namespace KELM
