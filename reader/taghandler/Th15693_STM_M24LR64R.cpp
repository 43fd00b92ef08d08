/*
 * Adds sector passwords to the maker base's commands. Presenting and writing run the shared 4-byte
 * entry check and then the base's password command, while locking goes through the base's lock
 * command with the sector selector. Derived handlers inherit all three and replace the type id and
 * the names.
 */
#include "Th15693_STM_M24LR64R.h"

#include <string>

#include "Th15693Site.h"
#include "ThBaseOperation.h"

namespace KELM {
namespace TagHandler {

namespace {

constexpr uint8_t kSelectorSector = 0x02;
constexpr size_t kMaxSector = 63;
// The sector security status: sector lock (bit 0), read/write protection
// (bits 2-1) and the number of the password that guards the sector (bits
// 4-3); bits 7-5 are reserved.
constexpr uint8_t kMaxSecurityStatus = 0x1F;

const char kSuffix[] = " M24LR64-R";

}  // namespace

ThIso15693_STM_M24LR64R::ThIso15693_STM_M24LR64R(Internal::ReaderBase* reader, const TagItem& item)
    : ThIso15693_STM(reader, item) {
    thType = kTypeId;
}

ThIso15693_STM_M24LR64R::~ThIso15693_STM_M24LR64R() = default;

std::string ThIso15693_STM_M24LR64R::transponderName() const { return makerPrefix() + kSuffix; }

std::string ThIso15693_STM_M24LR64R::manufacturerName() const { return tagItem.manufacturerName() + kSuffix; }

int ThIso15693_STM_M24LR64R::presentSectorPassword(ThIso15693_STM::PasswordNumber passwordNumber,
                                                   const std::vector<uint8_t>& password) {
    const Operation op(*reader);
    const int refused = fourBytePasswordEntry(KELM_15693_SITE, passwordNumber, password);
    if (refused != 0) return refused;
    // This class declares no presentPassword, so the name resolves to the maker base's, which
    // would accept 8 bytes as well without the check above.
    return presentPassword(passwordNumber, password);
}

int ThIso15693_STM_M24LR64R::writeSectorPassword(ThIso15693_STM::PasswordNumber passwordNumber,
                                                 const std::vector<uint8_t>& password) {
    const Operation op(*reader);
    const int refused = fourBytePasswordEntry(KELM_15693_SITE, passwordNumber, password);
    if (refused != 0) return refused;
    return writePassword(passwordNumber, password);
}

int ThIso15693_STM_M24LR64R::lockSectorPassword(size_t sectorNumber, uint8_t sectorSecurityStatus) {
    const Operation op(*reader);
    if (entryLogOn())
        logEntry(KELM_15693_SITE, "sectorNumber=" + std::to_string(sectorNumber) +
                                      " sectorSecurityStatus=" + hexLogString(sectorSecurityStatus));
    // Status 0x0B, binary 01011, passes: locked, protection bits 01, password 1. 0x20 sets a
    // reserved bit and is refused. The sector is tested before its cast, so 256 cannot pass as
    // sector 0.
    return lockCommand(KELM_15693_SITE, sectorNumber <= kMaxSector && sectorSecurityStatus <= kMaxSecurityStatus,
                       kSelectorSector, static_cast<uint8_t>(sectorNumber), sectorSecurityStatus);
}

}  // namespace TagHandler
}  // namespace KELM
