// Handler of NXP MIFARE Ultralight cards.
#ifndef KELM_TH14443_3_NXP_MIFAREULTRALIGHT_H
#define KELM_TH14443_3_NXP_MIFAREULTRALIGHT_H

#include <cstdint>

#include "Th14443_3.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso14443_3_NXP_MifareUltralight : public ThIso14443_3 {
public:
    static constexpr uint32_t kTypeId = 44;

    ThIso14443_3_NXP_MifareUltralight(Internal::ReaderBase* reader, const TagItem& item, const CardInfo14443& cardInfo);
    ~ThIso14443_3_NXP_MifareUltralight() override;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
