// Hexadecimal text for numbers and byte lists, used for identifiers, keys,
// addresses and configuration data throughout the library.
#ifndef KELM_HEX_CONVERT_H
#define KELM_HEX_CONVERT_H

#include <cstdint>
#include <string>
#include <vector>

#include "kelmExport.h"

namespace KELM {
namespace Utility {

class KELM_API HexConvert {
public:
    // value in upper-case hex, zero-filled to digits (at most 8); never cut,
    // so a value wider than the width keeps all its digits.
    static std::string toString(uint32_t value, unsigned int digits);
    // Hex number at the start of text as the C "%x" conversion reads it
    // (leading white space, optional 0x); 0 when there is none. A sign in
    // front and a value beyond 32 bits give 0 as well, never another number.
    static uint32_t toUInt32(const std::string& text);
    // Replaces text by two upper-case hex digits per byte, separator between
    // two bytes unless it is the character 0.
    static void vectorToString(const std::vector<uint8_t>& bytes, std::string& text, char separator);
    // Inverse of vectorToString. False for a wrong length (the vector is then
    // untouched), a non-hex character or a wrong separator (the vector then
    // has its final size and holds the bytes decoded before the fault).
    static bool stringToVector(const std::string& text, std::vector<uint8_t>& bytes, char separator);
};

}  // namespace Utility
}  // namespace KELM

#endif
