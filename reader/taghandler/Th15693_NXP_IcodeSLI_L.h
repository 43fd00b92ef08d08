// Handler of NXP ICODE SLI-L transponders.
#ifndef KELM_TH15693_NXP_ICODESLI_L_H
#define KELM_TH15693_NXP_ICODESLI_L_H

#include <cstdint>

#include "Th15693_NXP_IcodeSLI.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso15693_NXP_IcodeSLI_L : public ThIso15693_NXP_IcodeSLI {
public:
    static constexpr uint32_t kTypeId = 0xE0040300;

    ThIso15693_NXP_IcodeSLI_L(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_NXP_IcodeSLI_L() override;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
