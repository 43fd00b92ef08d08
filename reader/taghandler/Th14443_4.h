// ISO 14443-4 (T=CL) handler: a card activated for APDU exchange.
#ifndef KELM_TH14443_4_H
#define KELM_TH14443_4_H

#include <cstdint>

#include "Th14443_3.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso14443_4 : public ThIso14443_3 {
public:
    static constexpr uint32_t kTypeId = 50;

    ThIso14443_4(Internal::ReaderBase* reader, const TagItem& item, const CardInfo14443& cardInfo);
    ~ThIso14443_4() override;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
