// Card information of a selected ISO 14443 transponder (answer to 0xB0 0x25):
// a format code and the bytes behind it, read by one accessor family per format.
#ifndef KELM_CARD_INFO_14443_H
#define KELM_CARD_INFO_14443_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kelmExport.h"

namespace KELM {

class KELM_API CardInfo14443 {
public:
    CardInfo14443();
    // format 0 (no card information), data emptied.
    void clear();

    // The accessors do not look at format. Each answers 0 (or false) when
    // data does not hold the bytes it reads.
    // Format 1: ISO 14443-A with answer to select.
    uint16_t f01_Atqa() const;
    uint8_t f01_Sak() const;
    uint8_t f01_Tl() const;        // length byte of the ATS, counting itself
    unsigned int f01_AtsIndex() const;  // T0 of the ATS stands at data byte 4
    bool f01_IsMifarePlusSL3() const;
    // Format 2: ISO 14443-B.
    uint32_t f02_Atqb() const;
    uint8_t f02_ProtocolType() const;
    // Format 3: ISO 14443-A with ATQA and SAK only.
    uint16_t f03_Atqa() const;
    uint8_t f03_Sak() const;
    // Format 4: tag and value addresses.
    uint8_t f04_TagAddr() const;
    uint8_t f04_ValAddr() const;

    uint8_t format;
    std::vector<uint8_t> data;

private:
    uint8_t byteAt(size_t index) const;
};

}  // namespace KELM

#endif
