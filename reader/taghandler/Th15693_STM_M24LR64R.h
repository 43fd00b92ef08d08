// Handler of STMicroelectronics M24LR64-R transponders: the maker base's
// commands and the chip's sector passwords.
#ifndef KELM_TH15693_STM_M24LR64R_H
#define KELM_TH15693_STM_M24LR64R_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Th15693_STM.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso15693_STM_M24LR64R : public ThIso15693_STM {
public:
    static constexpr uint32_t kTypeId = 0xE00202C0;

    ThIso15693_STM_M24LR64R(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_STM_M24LR64R() override;

    std::string transponderName() const override;
    std::string manufacturerName() const override;

    // The maker base's password commands for 4-byte passwords only (-120
    // for any other length, nothing sent).
    int presentSectorPassword(ThIso15693_STM::PasswordNumber passwordNumber, const std::vector<uint8_t>& password);
    int writeSectorPassword(ThIso15693_STM::PasswordNumber passwordNumber, const std::vector<uint8_t>& password);
    // Locks sector 0 to 63 with the sector security status 0 to 0x1F: the
    // lock bit, the read/write protection bits 2-1 and the password number
    // (0 none, 1 to 3) in bits 4-3; sent unchanged.
    int lockSectorPassword(size_t sectorNumber, uint8_t sectorSecurityStatus);
};

}  // namespace TagHandler
}  // namespace KELM

#endif
