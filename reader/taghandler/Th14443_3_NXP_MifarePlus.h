// Common base of the MIFARE Plus handlers at the ISO 14443-3 level (security
// levels 1 and 2). It is never created on its own, so it reports the plain
// base handler's id; each security-level handler sets its own.
#ifndef KELM_TH14443_3_NXP_MIFAREPLUS_H
#define KELM_TH14443_3_NXP_MIFAREPLUS_H

#include <cstdint>

#include "Th14443_3_NXP_MifareClassic.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso14443_3_NXP_MifarePlus : public ThIso14443_3_NXP_MifareClassic {
public:
    static constexpr uint32_t kTypeId = 1;

    ThIso14443_3_NXP_MifarePlus(Internal::ReaderBase* reader, const TagItem& item, const CardInfo14443& cardInfo);
    ~ThIso14443_3_NXP_MifarePlus() override;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
