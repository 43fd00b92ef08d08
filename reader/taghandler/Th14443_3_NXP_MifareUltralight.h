// Handler of NXP MIFARE Ultralight cards.
#ifndef KELM_TH14443_3_NXP_MIFAREULTRALIGHT_H
#define KELM_TH14443_3_NXP_MIFAREULTRALIGHT_H

#include <cstdint>
#include <vector>
#include <string>

#include "Th14443_3.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso14443_3_NXP_MifareUltralight : public ThIso14443_3 {
public:
    static constexpr uint32_t kTypeId = 44;

    ThIso14443_3_NXP_MifareUltralight(Internal::ReaderBase* reader, const TagItem& item, const CardInfo14443& cardInfo);
    ~ThIso14443_3_NXP_MifareUltralight() override;

    std::string transponderName() const override;

    // Authentication by the reader with its key at readerKeyIndex
    // (0xB2 0xB2). 0, the reader status (0x95 with its ISO error byte
    // stored) or an error code.
    int authenticate(uint8_t readerKeyIndex);
    // The chip's version answer (0xB5, chip command 0x60): every byte
    // behind the status, in order. versionData is emptied first and holds
    // bytes only after a result of 0.
    int getVersion(std::vector<uint8_t>& versionData);
};

}  // namespace TagHandler
}  // namespace KELM

#endif
