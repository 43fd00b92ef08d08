// Handler of NXP ICODE SLIX2 transponders.
#ifndef KELM_TH15693_NXP_ICODESLIX2_H
#define KELM_TH15693_NXP_ICODESLIX2_H

#include <cstdint>

#include "Th15693_NXP_IcodeSLIX_L.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso15693_NXP_IcodeSLIX2 : public ThIso15693_NXP_IcodeSLIX_L {
public:
    static constexpr uint32_t kTypeId = 0xE0040108;

    ThIso15693_NXP_IcodeSLIX2(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_NXP_IcodeSLIX2() override;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
