// Handler of Infineon my-d cards at the ISO 14443-3 Type A level.
#ifndef KELM_TH14443_3_INFINEON_MYD_H
#define KELM_TH14443_3_INFINEON_MYD_H

#include <cstdint>

#include "Th14443_3.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso14443_3_Infineon_Myd : public ThIso14443_3 {
public:
    static constexpr uint32_t kTypeId = 41;

    ThIso14443_3_Infineon_Myd(Internal::ReaderBase* reader, const TagItem& item, const CardInfo14443& cardInfo);
    ~ThIso14443_3_Infineon_Myd() override;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
