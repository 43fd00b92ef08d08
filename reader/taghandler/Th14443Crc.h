// CRC_A of ISO/IEC 14443-3: polynomial x^16 + x^12 + x^5 + 1 processed least
// significant bit first, register preset 0x6363, no final inversion. The
// value goes on the air least significant byte first; run over data and its
// two CRC bytes in that order, the register ends at 0.
#ifndef KELM_TH14443_CRC_H
#define KELM_TH14443_CRC_H

#include <cstddef>
#include <cstdint>

#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

constexpr uint16_t kCrcAPreset = 0x6363;

// The register after count bytes, starting from crc.
KELM_API uint16_t crcA(const uint8_t* data, size_t count, uint16_t crc = kCrcAPreset);

// True when the last two of count bytes (count at least 2) are the CRC_A of
// the bytes before them.
KELM_API bool crcAValid(const uint8_t* data, size_t count);

}  // namespace TagHandler
}  // namespace KELM

#endif
