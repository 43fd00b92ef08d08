// Handler of MIFARE Plus cards in security level 2 at the ISO 14443-3 level.
#ifndef KELM_TH14443_3_NXP_MIFAREPLUSSL2_H
#define KELM_TH14443_3_NXP_MIFAREPLUSSL2_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Th14443_3_NXP_MifarePlus.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso14443_3_NXP_MifarePlusSL2 : public ThIso14443_3_NXP_MifarePlus {
public:
    static constexpr uint32_t kTypeId = 46;

    ThIso14443_3_NXP_MifarePlusSL2(Internal::ReaderBase* reader, const TagItem& item, const CardInfo14443& cardInfo);
    ~ThIso14443_3_NXP_MifarePlusSL2() override;

    std::string transponderName() const override;

    // Each: 0, the reader status (0x97 with its error source and code kept),
    // or an error code (-120 for a value out of range, nothing sent).

    // Security-level-2 authentication for data block dbAddr (0 to 255) with
    // the reader's AES and MIFARE Classic keys; keyType, keyNo and
    // readerKeyIndex pass through unchanged (C2 75 00 ...).
    int aesAndCrypto1Authenticate(size_t dbAddr, uint8_t keyType, uint8_t keyNo, uint8_t readerKeyIndex);
    // Multi-block read of blockCount blocks from firstBlock (each 0 to 255;
    // C2 38 00 ...). On 0, data holds the blockCount blocks of 16 bytes the
    // reader returned behind its status; an answer of another length gives
    // -104. Otherwise data is left as it was.
    int multiBlockRead(size_t firstBlock, size_t blockCount, std::vector<uint8_t>& data);
    // Multi-block write of data as it is (C2 A8 00 ...): its length is not
    // compared with blockCount. More data than one request holds (32755
    // bytes) gives -120.
    int multiBlockWrite(size_t firstBlock, size_t blockCount, const std::vector<uint8_t>& data);
};

}  // namespace TagHandler
}  // namespace KELM

#endif
