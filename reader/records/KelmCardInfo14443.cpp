/*
 * Decodes fields from the raw bytes of a card answer. Single-byte accessors go through byteAt and
 * the wider ones check the size first, so short data reads as 0. Formats 1 and 3 keep ATQA and SAK
 * at the same offsets, so the f03 accessors forward to the f01 ones.
 */
#include "KelmCardInfo14443.h"

#include <cstring>

namespace KELM {

CardInfo14443::CardInfo14443() { clear(); }

void CardInfo14443::clear() {
    format = 0;
    data.clear();
}

uint8_t CardInfo14443::byteAt(size_t index) const { return index < data.size() ? data[index] : 0; }

uint16_t CardInfo14443::f01_Atqa() const {
    if (data.size() < 2) return 0;
    return static_cast<uint16_t>((data[0] << 8) | data[1]);
}

uint8_t CardInfo14443::f01_Sak() const { return byteAt(2); }

uint8_t CardInfo14443::f01_Tl() const { return byteAt(3); }

unsigned int CardInfo14443::f01_AtsIndex() const { return 4; }

bool CardInfo14443::f01_IsMifarePlusSL3() const {
    static const uint8_t kSignatureA[7] = {0xC1, 0x05, 0x2F, 0x2F, 0x01, 0xBC, 0xD6};
    static const uint8_t kSignatureB[7] = {0xC1, 0x05, 0x2F, 0x2F, 0x00, 0x35, 0xC7};
    const unsigned int tl = f01_Tl();
    // TL itself, T0 and the seven compared bytes make 9, the shortest ATS that can match.
    if (tl <= 8) return false;
    const unsigned int ats = f01_AtsIndex() - 1;  // TL opens the ATS
    const uint8_t t0 = byteAt(f01_AtsIndex());
    size_t historical = f01_AtsIndex() + 1;
    // Each interface byte announced in T0 moves the historical bytes on by one. With T0 0x70 they
    // start at 8, so TL must be at least 12 and data at least 15 bytes long.
    for (unsigned int interfaceByte : {0x10u, 0x20u, 0x40u})
        if ((t0 & interfaceByte) != 0) ++historical;
    // The seven bytes must lie inside the ATS as TL bounds it, and inside data.
    if (historical + 7 > ats + tl || historical + 7 > data.size()) return false;
    const uint8_t* at = data.data() + historical;
    return std::memcmp(at, kSignatureA, 7) == 0 || std::memcmp(at, kSignatureB, 7) == 0;
}

uint32_t CardInfo14443::f02_Atqb() const {
    if (data.size() < 3) return 0;
    return (static_cast<uint32_t>(data[0]) << 16) | (static_cast<uint32_t>(data[1]) << 8) | data[2];
}

uint8_t CardInfo14443::f02_ProtocolType() const { return byteAt(1) & 0x0F; }

uint16_t CardInfo14443::f03_Atqa() const { return f01_Atqa(); }

uint8_t CardInfo14443::f03_Sak() const { return f01_Sak(); }

uint8_t CardInfo14443::f04_TagAddr() const { return byteAt(0) >> 4; }

uint8_t CardInfo14443::f04_ValAddr() const { return byteAt(0) & 0x0F; }

}  // namespace KELM
