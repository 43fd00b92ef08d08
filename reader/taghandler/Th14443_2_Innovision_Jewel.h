// Handler of Innovision Jewel transponders.
#ifndef KELM_TH14443_2_INNOVISION_JEWEL_H
#define KELM_TH14443_2_INNOVISION_JEWEL_H

#include <cstdint>
#include <string>

#include "Th14443_2.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

// Adds an identity to ThIso14443_2 and no command of its own.
class KELM_API ThIso14443_2_Innovision_Jewel : public ThIso14443_2 {
public:
    // Ends up in thType, because this constructor's body runs after that of ThIso14443_2, which
    // stores 30.
    static constexpr uint32_t kTypeId = 31;

    ThIso14443_2_Innovision_Jewel(Internal::ReaderBase* reader, const TagItem& item, const CardInfo14443& cardInfo);
    ~ThIso14443_2_Innovision_Jewel() override;

    std::string transponderName() const override;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
