// Handler of NXP ISO 15693 transponders (IC manufacturer code 0x04) and base
// of the ICODE handlers.
#ifndef KELM_TH15693_NXP_H
#define KELM_TH15693_NXP_H

#include <cstdint>

#include "Th15693.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso15693_NXP : public ThIso15693 {
public:
    static constexpr uint32_t kTypeId = 0xE0040000;

    ThIso15693_NXP(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_NXP() override;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
