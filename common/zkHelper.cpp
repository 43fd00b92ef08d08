/*
 * Converts reader values between raw and text form: device ids and MAC addresses to and from
 * hexadecimal, backslashes in paths to slashes, and the leading bytes of an EPC tag's TID to
 * numbers. The functions keep no state. The mask designer number packs a flag into bit 16, which
 * the last two functions take apart again.
 */
#include "zkHelper.h"

#include <cctype>
#include <cstdio>

#include "zkMakerId.h"

std::string ZkHelper::deviceIdToHexString(uint32_t deviceId) {
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "%08X", deviceId);
    return buffer;
}

namespace {

// The -1 for any other character is what ends the digit loop in readDeviceId.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Reads white space, an optional 0x and the hex digits from at; false when
// there is no digit or more than 8 significant ones. at ends behind the digits.
bool readDeviceId(const std::string& text, std::size_t& at, uint32_t& id) {
    id = 0;
    while (at < text.size() && isBlank(text[at])) ++at;
    // The prefix is skipped only when a hex digit follows it; otherwise the 0 itself is read as
    // the number, so "0xZ" gives 0.
    if (at + 2 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X') &&
        hexDigit(text[at + 2]) >= 0)
        at += 2;
    int digits = 0;
    int significant = 0;
    for (int d; at < text.size() && (d = hexDigit(text[at])) >= 0; ++at) {
        ++digits;
        // Leading zeros do not count, so "0x000012345678" still fits, while "123456789" has nine
        // significant digits and is refused.
        if (significant > 0 || d != 0) ++significant;
        if (significant > 8) {
            id = 0;
            return false;
        }
        id = (id << 4) | static_cast<uint32_t>(d);
    }
    return digits > 0;
}

}  // namespace

uint32_t ZkHelper::deviceIdFromHexString(const std::string& text) {
    std::size_t at = 0;
    uint32_t id = 0;
    return readDeviceId(text, at, id) ? id : 0;
}

std::string ZkHelper::macAddressToString(const unsigned char mac[6]) {
    char buffer[24];
    std::snprintf(buffer, sizeof(buffer), "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3],
                  mac[4], mac[5]);
    return buffer;
}

bool ZkHelper::isVarqMacAddress(const unsigned char mac[6]) {
    return mac[0] == kZkMakerOui[0] && mac[1] == kZkMakerOui[1] && mac[2] == kZkMakerOui[2];
}

std::string ZkHelper::pathToNativeSeparators(const std::string& path) {
    std::string out(path);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

int ZkHelper::epcC1G2_TagModelNumberFromTid(const unsigned char* tid) {
    if (tid == nullptr || tid[0] != 0xE2) return -1;
    // Needs four readable bytes. E2 80 11 05 gives (1 << 8) | 5 = 0x105.
    return ((tid[2] & 0x0F) << 8) | tid[3];
}

int ZkHelper::epcC1G2_MaskDesignerIDFromTid(const unsigned char* tid) {
    if (tid == nullptr) return -1;
    switch (tid[0]) {
    // Bit 16 marks the E2 layout. E2 34 12 gives 0x10000 | 0x140 | 1 = 0x10141: flag 1, value
    // 0x141.
    case 0xE2: return 0x10000 | ((tid[1] & 0x1F) << 4) | (tid[2] >> 4);
    case 0xE0:
    case 0xE3: return tid[1];
    default: return -1;
    }
}

int ZkHelper::epcC1G2_MaskDesignerIDFlag(int maskDesignerId) { return (maskDesignerId >> 16) & 1; }

int ZkHelper::epcC1G2_MaskDesignerIDValue(int maskDesignerId) {
    // Passes the -1 of an unknown TID on instead of masking it to 0xFFFF.
    return maskDesignerId < 0 ? maskDesignerId : (maskDesignerId & 0xFFFF);
}
