// Handler of Infineon my-d ISO 15693 transponders.
#ifndef KELM_TH15693_INFINEON_MYD_H
#define KELM_TH15693_INFINEON_MYD_H

#include <cstdint>

#include "Th15693_Infineon.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso15693_Infineon_Myd : public ThIso15693_Infineon {
public:
    static constexpr uint32_t kTypeId = 0xE005FFFF;

    ThIso15693_Infineon_Myd(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_Infineon_Myd() override;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
