#include "HexConvert.h"

#include <cctype>
#include <cstdio>

namespace KELM {
namespace Utility {

namespace {

const char kDigits[] = "0123456789ABCDEF";

// 0..15 for a hex digit of either case, -1 otherwise.
int nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string HexConvert::toString(uint32_t value, unsigned int digits) {
    const int width = digits > 8 ? 8 : static_cast<int>(digits);
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "%0*X", width, static_cast<unsigned int>(value));
    return buffer;
}

uint32_t HexConvert::toUInt32(const std::string& text) {
    // Written out instead of sscanf("%x"), whose result on overflow is
    // undefined and which negates a number behind a minus sign ("-1" would be
    // FFFFFFFF). A sign, or a number beyond 32 bits, is no unsigned 32-bit
    // number: 0, as for a text without one.
    const char* p = text.c_str();
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p == '+' || *p == '-') return 0;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && nibble(p[2]) >= 0) p += 2;
    uint64_t value = 0;
    for (; nibble(*p) >= 0; ++p) {
        value = (value << 4) | static_cast<uint64_t>(nibble(*p));
        if (value > 0xFFFFFFFFull) return 0;
    }
    return static_cast<uint32_t>(value);
}

void HexConvert::vectorToString(const std::vector<uint8_t>& bytes, std::string& text, char separator) {
    text.clear();
    text.reserve(bytes.size() * (separator != 0 ? 3 : 2));
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0 && separator != 0) text.push_back(separator);
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0x0F]);
    }
}

bool HexConvert::stringToVector(const std::string& text, std::vector<uint8_t>& bytes, char separator) {
    const size_t length = text.size();
    size_t count;
    if (separator != 0) {
        if ((length + 1) % 3 != 0) return false;
        count = (length + 1) / 3;
    } else {
        if (length % 2 != 0) return false;
        count = length / 2;
    }
    bytes.resize(count);
    const size_t step = separator != 0 ? 3 : 2;
    size_t out = 0;
    for (size_t pos = 0; pos < length; pos += step) {
        const int high = nibble(text[pos]);
        const int low = nibble(text[pos + 1]);
        if (high < 0 || low < 0) return false;
        bytes[out++] = static_cast<uint8_t>((high << 4) | low);
        if (separator != 0 && pos + 2 < length && text[pos + 2] != separator) return false;
    }
    return true;
}

}  // namespace Utility
}  // namespace KELM
