// Handler of NXP MIFARE DESFire cards.
#ifndef KELM_TH14443_4_NXP_MIFAREDESFIRE_H
#define KELM_TH14443_4_NXP_MIFAREDESFIRE_H

#include <cstdint>

#include "Th14443_4.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso14443_4_NXP_MifareDesfire : public ThIso14443_4 {
public:
    static constexpr uint32_t kTypeId = 51;

    ThIso14443_4_NXP_MifareDesfire(Internal::ReaderBase* reader, const TagItem& item, const CardInfo14443& cardInfo);
    ~ThIso14443_4_NXP_MifareDesfire() override;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
