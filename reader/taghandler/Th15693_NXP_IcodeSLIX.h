// Handler of NXP ICODE SLIX transponders.
#ifndef KELM_TH15693_NXP_ICODESLIX_H
#define KELM_TH15693_NXP_ICODESLIX_H

#include <cstdint>

#include "Th15693_NXP_IcodeSLI.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso15693_NXP_IcodeSLIX : public ThIso15693_NXP_IcodeSLI {
public:
    static constexpr uint32_t kTypeId = 0xE0040110;

    ThIso15693_NXP_IcodeSLIX(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_NXP_IcodeSLIX() override;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
