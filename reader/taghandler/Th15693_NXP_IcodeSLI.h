// Handler of NXP ICODE SLI transponders.
#ifndef KELM_TH15693_NXP_ICODESLI_H
#define KELM_TH15693_NXP_ICODESLI_H

#include <cstdint>

#include "Th15693_NXP.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso15693_NXP_IcodeSLI : public ThIso15693_NXP {
public:
    static constexpr uint32_t kTypeId = 0xE0040100;

    ThIso15693_NXP_IcodeSLI(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_NXP_IcodeSLI() override;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
