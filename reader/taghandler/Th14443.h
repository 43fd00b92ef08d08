// Root of the ISO 14443 handlers. Besides the transponder record it keeps the
// card information that the reader returned when the card was selected, so
// every handler of the family can tell how the card answered.
#ifndef KELM_TH14443_H
#define KELM_TH14443_H

#include <cstdint>

#include "KelmCardInfo14443.h"
#include "ThBase.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso14443 : public ThBase {
public:
    static constexpr uint32_t kTypeId = 20;

    ThIso14443(Internal::ReaderBase* reader, const TagItem& item, const CardInfo14443& cardInfo);
    ~ThIso14443() override;

    // The card information given at construction, unchanged.
    const CardInfo14443& cardInfo() const { return cardInfo14443; }

protected:
    CardInfo14443 cardInfo14443;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
