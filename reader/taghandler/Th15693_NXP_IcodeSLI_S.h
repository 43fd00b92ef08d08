// Handler of NXP ICODE SLI-S transponders.
#ifndef KELM_TH15693_NXP_ICODESLI_S_H
#define KELM_TH15693_NXP_ICODESLI_S_H

#include <cstdint>

#include "Th15693_NXP_IcodeSLI_L.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso15693_NXP_IcodeSLI_S : public ThIso15693_NXP_IcodeSLI_L {
public:
    static constexpr uint32_t kTypeId = 0xE0040200;

    ThIso15693_NXP_IcodeSLI_S(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_NXP_IcodeSLI_S() override;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
