// Handler of Infineon my-d light ISO 15693 transponders: the my-d commands
// and the chip's advanced quiet bit (custom command 0xAB), whose 0x03 and
// 0x95 answers name the failing block as those of writeByte do.
#ifndef KELM_TH15693_INFINEON_MYD_H
#define KELM_TH15693_INFINEON_MYD_H

#include <cstdint>
#include <string>

#include "Th15693_Infineon.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso15693_Infineon_Myd : public ThIso15693_Infineon {
public:
    static constexpr uint32_t kTypeId = 0xE005FFFF;

    ThIso15693_Infineon_Myd(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_Infineon_Myd() override;

    // The maker's name with " my-d Light": fixed for transponderName, the
    // record's maker name (empty for an empty record) for manufacturerName.
    std::string transponderName() const override;
    std::string manufacturerName() const override;

    int setAdvancedQuietBit(bool enabled);
};

}  // namespace TagHandler
}  // namespace KELM

#endif
