/*
 * Keeps a 32-byte hash and converts it between raw bytes and hex text. Parsing collects the digits
 * in a scratch array, so the stored value becomes either the complete parsed hash or 32 zero
 * bytes, not a mixture.
 */
#include "ZkFwHash.h"

#include <cstring>

namespace {

// A negative result marks a character that is no hex digit; fromString tests for it.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

ZkFwHash::ZkFwHash() : m_hash{} {}

ZkFwHash::ZkFwHash(const unsigned char* bytes) { std::memcpy(m_hash, bytes, kSize); }

ZkFwHash::ZkFwHash(const std::string& text) : m_hash{} { fromString(text); }

ZkFwHash& ZkFwHash::operator=(const unsigned char* bytes) {
    // memmove allows the source to overlap m_hash.
    std::memmove(m_hash, bytes, kSize);
    return *this;
}

bool ZkFwHash::operator==(const ZkFwHash& other) const { return std::memcmp(m_hash, other.m_hash, kSize) == 0; }
bool ZkFwHash::operator!=(const ZkFwHash& other) const { return !(*this == other); }
bool ZkFwHash::operator==(const unsigned char* bytes) const { return std::memcmp(m_hash, bytes, kSize) == 0; }
bool ZkFwHash::operator!=(const unsigned char* bytes) const { return !(*this == bytes); }

std::string ZkFwHash::toString() const {
    static const char digits[] = "0123456789ABCDEF";
    std::string out(2 * kSize, '0');
    for (size_t i = 0; i < kSize; ++i) {
        // High nibble first: byte 0xA7 becomes "A7".
        out[2 * i] = digits[m_hash[i] >> 4];
        out[2 * i + 1] = digits[m_hash[i] & 0x0F];
    }
    return out;
}

bool ZkFwHash::fromString(const std::string& text) {
    unsigned char parsed[kSize];
    // The length is settled before the loop, which keeps both indexes inside the text.
    bool ok = text.size() == 2 * kSize;
    for (size_t i = 0; ok && i < kSize; ++i) {
        const int high = hexValue(text[2 * i]);
        const int low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            ok = false;
        else
            parsed[i] = static_cast<unsigned char>(high << 4 | low);
    }
    if (ok)
        std::memcpy(m_hash, parsed, kSize);
    else
        std::memset(m_hash, 0, kSize);
    return ok;
}
