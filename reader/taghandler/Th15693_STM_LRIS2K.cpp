/*
 * Narrows the maker base's password commands to 4-byte passwords and adds two lock commands. A
 * password call first passes the shared entry check, which logs, resets the errors and stores a
 * refusal, and then reaches the base command. The locks share the base's lock command and differ
 * in the selector byte that tells it whether the number is a block or a password.
 */
#include "Th15693_STM_LRIS2K.h"

#include <string>

#include "Th15693Site.h"
#include "ThBaseOperation.h"

namespace KELM {
namespace TagHandler {

namespace {

constexpr uint8_t kSelectorArea = 0x01;
constexpr uint8_t kSelectorPassword = 0x81;
constexpr size_t kMaxBlock = 63;
constexpr uint8_t kMaxProtectStatus = 15;

const char kSuffix[] = " LRIS2K";

}  // namespace

ThIso15693_STM_LRIS2K::ThIso15693_STM_LRIS2K(Internal::ReaderBase* reader, const TagItem& item)
    : ThIso15693_STM(reader, item) {
    thType = kTypeId;
}

ThIso15693_STM_LRIS2K::~ThIso15693_STM_LRIS2K() = default;

std::string ThIso15693_STM_LRIS2K::transponderName() const { return makerPrefix() + kSuffix; }

std::string ThIso15693_STM_LRIS2K::manufacturerName() const { return tagItem.manufacturerName() + kSuffix; }

int ThIso15693_STM_LRIS2K::kill(const std::vector<unsigned char>& killCode) { return ThIso15693_STM::kill(killCode); }

int ThIso15693_STM_LRIS2K::writeKill(const std::vector<unsigned char>& killCode) {
    return ThIso15693_STM::writeKill(killCode);
}

int ThIso15693_STM_LRIS2K::lockKill(uint8_t protectStatus) { return ThIso15693_STM::lockKill(protectStatus); }

int ThIso15693_STM_LRIS2K::writePassword(ThIso15693_STM::PasswordNumber passwordNumber,
                                         const std::vector<unsigned char>& password) {
    const Operation op(*reader);
    // The base command also takes 8-byte passwords, so this check is what keeps them from this
    // chip. The refusal is already stored as the last result and is only passed on.
    const int refused = fourBytePasswordEntry(KELM_15693_SITE, passwordNumber, password);
    if (refused != 0) return refused;
    // The class name is needed: an unqualified call would find this method again and never end.
    return ThIso15693_STM::writePassword(passwordNumber, password);
}

int ThIso15693_STM_LRIS2K::presentPassword(ThIso15693_STM::PasswordNumber passwordNumber,
                                           const std::vector<unsigned char>& password) {
    const Operation op(*reader);
    const int refused = fourBytePasswordEntry(KELM_15693_SITE, passwordNumber, password);
    if (refused != 0) return refused;
    return ThIso15693_STM::presentPassword(passwordNumber, password);
}

int ThIso15693_STM_LRIS2K::lockMemoryArea(size_t blockNumber, uint8_t protectStatus) {
    const Operation op(*reader);
    if (entryLogOn())
        logEntry(KELM_15693_SITE,
                 "blockNumber=" + std::to_string(blockNumber) + " protectStatus=" + hexLogString(protectStatus));
    // The range is tested on the full size_t, before the cast. Block 256 would become 0 as a byte,
    // but the test has already made the command invalid, so nothing is sent.
    return lockCommand(KELM_15693_SITE, blockNumber <= kMaxBlock && protectStatus <= kMaxProtectStatus, kSelectorArea,
                       static_cast<uint8_t>(blockNumber), protectStatus);
}

int ThIso15693_STM_LRIS2K::lockPassword(ThIso15693_STM::PasswordNumber passwordNumber, uint8_t protectStatus) {
    const Operation op(*reader);
    if (entryLogOn())
        logEntry(KELM_15693_SITE,
                 "passwordNumber=" + hexLogString(passwordNumber) + " protectStatus=" + hexLogString(protectStatus));
    // Only the status is tested: 15 passes and 16 is refused, while the password number goes out
    // as given.
    return lockCommand(KELM_15693_SITE, protectStatus <= kMaxProtectStatus, kSelectorPassword, passwordNumber,
                       protectStatus);
}

}  // namespace TagHandler
}  // namespace KELM
