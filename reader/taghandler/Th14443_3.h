// ISO 14443-3 level handler: a selected transponder addressed below T=CL.
#ifndef KELM_TH14443_3_H
#define KELM_TH14443_3_H

#include <cstdint>

#include "Th14443_2.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso14443_3 : public ThIso14443_2 {
public:
    static constexpr uint32_t kTypeId = 40;

    ThIso14443_3(Internal::ReaderBase* reader, const TagItem& item, const CardInfo14443& cardInfo);
    ~ThIso14443_3() override;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
