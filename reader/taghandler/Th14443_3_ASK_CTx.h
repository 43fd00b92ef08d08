// Handler of ASK CTx transponders.
#ifndef KELM_TH14443_3_ASK_CTX_H
#define KELM_TH14443_3_ASK_CTX_H

#include <cstdint>

#include "Th14443_3.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso14443_3_ASK_CTx : public ThIso14443_3 {
public:
    static constexpr uint32_t kTypeId = 47;

    ThIso14443_3_ASK_CTx(Internal::ReaderBase* reader, const TagItem& item, const CardInfo14443& cardInfo);
    ~ThIso14443_3_ASK_CTx() override;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
