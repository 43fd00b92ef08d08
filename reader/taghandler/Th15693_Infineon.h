// Handler of Infineon ISO 15693 transponders (IC manufacturer code 0x05).
#ifndef KELM_TH15693_INFINEON_H
#define KELM_TH15693_INFINEON_H

#include <cstdint>

#include "Th15693.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso15693_Infineon : public ThIso15693 {
public:
    static constexpr uint32_t kTypeId = 0xE0050000;

    ThIso15693_Infineon(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_Infineon() override;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
