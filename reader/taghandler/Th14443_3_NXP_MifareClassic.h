// Handler of NXP MIFARE Classic cards (and MIFARE Mini).
#ifndef KELM_TH14443_3_NXP_MIFARECLASSIC_H
#define KELM_TH14443_3_NXP_MIFARECLASSIC_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "Th14443_3.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso14443_3_NXP_MifareClassic : public ThIso14443_3 {
public:
    static constexpr uint32_t kTypeId = 43;

    ThIso14443_3_NXP_MifareClassic(Internal::ReaderBase* reader, const TagItem& item, const CardInfo14443& cardInfo);
    ~ThIso14443_3_NXP_MifareClassic() override;

    std::string transponderName() const override;

    // Authentication of the sector of firstDataBlock (0 to 255) by the
    // reader (0xB2 0xB0), with the six key bytes given here (address-mode
    // bit 0x08) or with the key the reader holds at keyAddress (0 to 255).
    // keyType passes through unchanged. 0, the reader status or an error
    // code (-120 for an address above 255, nothing sent). The key is the
    // caller's: it goes into the request only, and is wiped from there once
    // the exchange is over.
    int authenticate(size_t firstDataBlock, uint8_t keyType, const uint8_t (&key)[6]);
    int authenticate(size_t firstDataBlock, uint8_t keyType, size_t keyAddress);
    // Value-block command (0xB2 0x30): command and value pass through, the
    // value most significant byte first; both addresses 0 to 255.
    int valueCommand(uint8_t command, size_t sourceAddress, uint32_t value, size_t destinationAddress);
};

}  // namespace TagHandler
}  // namespace KELM

#endif
