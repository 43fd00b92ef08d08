// Handler of NXP ICODE SLIX-S transponders: the ICODE SLI custom commands that
// the chip supports, published unchanged.
#ifndef KELM_TH15693_NXP_ICODESLIX_S_H
#define KELM_TH15693_NXP_ICODESLIX_S_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Th15693_NXP_IcodeSLI_S.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso15693_NXP_IcodeSLIX_S : public ThIso15693_NXP_IcodeSLI_S {
public:
    static constexpr uint32_t kTypeId = 0xE0040210;

    ThIso15693_NXP_IcodeSLIX_S(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_NXP_IcodeSLIX_S() override;

    std::string transponderName() const override;
    std::string manufacturerName() const override;

    int passwordProtectAfi() { return ThIso15693_NXP_IcodeSLI::passwordProtectAfi(); }
};

}  // namespace TagHandler
}  // namespace KELM

#endif
