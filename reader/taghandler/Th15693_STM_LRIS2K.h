// Handler of STMicroelectronics LRIS2K transponders: the kill commands,
// 4-byte passwords, and the locks of memory areas and passwords.
#ifndef KELM_TH15693_STM_LRIS2K_H
#define KELM_TH15693_STM_LRIS2K_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Th15693_STM.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso15693_STM_LRIS2K : public ThIso15693_STM {
public:
    static constexpr uint32_t kTypeId = 0xE0020280;

    ThIso15693_STM_LRIS2K(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_STM_LRIS2K() override;

    std::string transponderName() const override;
    std::string manufacturerName() const override;

    int kill(const std::vector<unsigned char>& killCode);
    int writeKill(const std::vector<unsigned char>& killCode);
    int lockKill(uint8_t protectStatus);
    // The maker base's password commands for 4-byte passwords only (-120
    // for any other length, nothing sent).
    int writePassword(ThIso15693_STM::PasswordNumber passwordNumber, const std::vector<unsigned char>& password);
    int presentPassword(ThIso15693_STM::PasswordNumber passwordNumber, const std::vector<unsigned char>& password);
    // Locks the memory area of block 0 to 63 with protect status 0 to 15.
    int lockMemoryArea(size_t blockNumber, uint8_t protectStatus);
    // Locks a password with protect status 0 to 15.
    int lockPassword(ThIso15693_STM::PasswordNumber passwordNumber, uint8_t protectStatus);
};

}  // namespace TagHandler
}  // namespace KELM

#endif
