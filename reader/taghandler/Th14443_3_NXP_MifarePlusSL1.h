// Handler of MIFARE Plus cards in security level 1 at the ISO 14443-3 level.
#ifndef KELM_TH14443_3_NXP_MIFAREPLUSSL1_H
#define KELM_TH14443_3_NXP_MIFAREPLUSSL1_H

#include <cstdint>
#include <string>

#include "Th14443_3_NXP_MifarePlus.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso14443_3_NXP_MifarePlusSL1 : public ThIso14443_3_NXP_MifarePlus {
public:
    static constexpr uint32_t kTypeId = 45;

    ThIso14443_3_NXP_MifarePlusSL1(Internal::ReaderBase* reader, const TagItem& item, const CardInfo14443& cardInfo);
    ~ThIso14443_3_NXP_MifarePlusSL1() override;

    std::string transponderName() const override;

    // Security-level-1 AES authentication of the card by the reader with the
    // AES key it holds at readerKeyIndex (C2 77 00 index). 0, the reader
    // status (0x97 with its error source and code kept), or an error code.
    int aesAuthenticate(uint8_t readerKeyIndex);
};

}  // namespace TagHandler
}  // namespace KELM

#endif
