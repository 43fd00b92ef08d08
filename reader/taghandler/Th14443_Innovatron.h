// Handler of Innovatron (ISO 14443B') transponders.
#ifndef KELM_TH14443_INNOVATRON_H
#define KELM_TH14443_INNOVATRON_H

#include <cstdint>

#include "Th14443.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso14443_Innovatron : public ThIso14443 {
public:
    static constexpr uint32_t kTypeId = 21;

    ThIso14443_Innovatron(Internal::ReaderBase* reader, const TagItem& item, const CardInfo14443& cardInfo);
    ~ThIso14443_Innovatron() override;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
