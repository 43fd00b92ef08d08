// Handler of NXP MIFARE Classic cards (and MIFARE Mini).
#ifndef KELM_TH14443_3_NXP_MIFARECLASSIC_H
#define KELM_TH14443_3_NXP_MIFARECLASSIC_H

#include <cstdint>

#include "Th14443_3.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso14443_3_NXP_MifareClassic : public ThIso14443_3 {
public:
    static constexpr uint32_t kTypeId = 43;

    ThIso14443_3_NXP_MifareClassic(Internal::ReaderBase* reader, const TagItem& item, const CardInfo14443& cardInfo);
    ~ThIso14443_3_NXP_MifareClassic() override;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
