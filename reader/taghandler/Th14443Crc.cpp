/*
 * Computes CRC_A byte by byte with shifts and no table. Passing a previous result as crc continues
 * the calculation over a further piece of data.
 */
#include "Th14443Crc.h"

namespace KELM {
namespace TagHandler {

uint16_t crcA(const uint8_t* data, size_t count, uint16_t crc) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t c = static_cast<uint8_t>(data[i] ^ (crc & 0xFF));
        c = static_cast<uint8_t>(c ^ (c << 4));
        crc = static_cast<uint16_t>((crc >> 8) ^ (static_cast<uint16_t>(c) << 8) ^ (static_cast<uint16_t>(c) << 3) ^
                                    (c >> 4));
    }
    return crc;
}

// The count test comes first, so shorter input is refused unread.
bool crcAValid(const uint8_t* data, size_t count) { return count >= 2 && crcA(data, count) == 0; }

}  // namespace TagHandler
}  // namespace KELM
