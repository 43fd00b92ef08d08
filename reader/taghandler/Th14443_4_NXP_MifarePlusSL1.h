// Handler of MIFARE Plus cards in security level 1 at the ISO 14443-4 level.
#ifndef KELM_TH14443_4_NXP_MIFAREPLUSSL1_H
#define KELM_TH14443_4_NXP_MIFAREPLUSSL1_H

#include <cstdint>
#include <string>

#include "Th14443_4_NXP_MifarePlus.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso14443_4_NXP_MifarePlusSL1 : public ThIso14443_4_NXP_MifarePlus {
public:
    static constexpr uint32_t kTypeId = 52;

    ThIso14443_4_NXP_MifarePlusSL1(Internal::ReaderBase* reader, const TagItem& item, const CardInfo14443& cardInfo);
    ~ThIso14443_4_NXP_MifarePlusSL1() override;

    std::string transponderName() const override;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
