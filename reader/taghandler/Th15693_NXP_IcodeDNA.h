// Handler of NXP ICODE DNA transponders.
#ifndef KELM_TH15693_NXP_ICODEDNA_H
#define KELM_TH15693_NXP_ICODEDNA_H

#include <cstdint>

#include "Th15693_NXP_IcodeSLI.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso15693_NXP_IcodeDNA : public ThIso15693_NXP_IcodeSLI {
public:
    static constexpr uint32_t kTypeId = 0xE0040118;

    ThIso15693_NXP_IcodeDNA(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_NXP_IcodeDNA() override;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
