// Handler of Texas Instruments ISO 15693 transponders (IC manufacturer code
// 0x07) and base of the Tag-it handlers.
#ifndef KELM_TH15693_TI_H
#define KELM_TH15693_TI_H

#include <cstdint>

#include "Th15693.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso15693_TI : public ThIso15693 {
public:
    static constexpr uint32_t kTypeId = 0xE0070000;

    ThIso15693_TI(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_TI() override;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
