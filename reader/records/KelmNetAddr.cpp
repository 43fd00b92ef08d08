/*
 * Converts MAC, IPv4 and IPv6 addresses between text and fixed byte arrays, and netmasks between a
 * prefix length and bytes. The three classes share the helpers for the not-set test, the counting
 * of mask bits and the filling of a mask. MAC texts are parsed by hand, IP texts by inet_pton and
 * inet_ntop. A failed fromString also erases the address held before, so a caller who wants to
 * keep the old one has to parse into a second object.
 */
#include "KelmNetAddr.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace KELM {

namespace {

bool anyNonZero(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (bytes[i] != 0) return true;
    return false;
}

unsigned int leadingOnes(const uint8_t* bytes, size_t count) {
    unsigned int ones = 0;
    for (size_t i = 0; i < count; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            if ((bytes[i] & (1u << bit)) == 0) return ones;
            ++ones;
        }
    }
    return ones;
}

void fillMask(uint8_t* bytes, size_t count, unsigned int length) {
    std::memset(bytes, 0, count);
    for (size_t i = 0; i < count && length > 0; ++i) {
        const unsigned int bits = length >= 8 ? 8 : length;
        // The shift moves as many ones into the low byte as the mask still needs, and the cast
        // drops the rest. Length 20 gives 0xFF twice, then 0xFF00 >> 4 = 0x0FF0, kept as 0xF0; the
        // last byte stays 0 from the memset.
        bytes[i] = static_cast<uint8_t>(0xFF00u >> bits);
        // bits is at most length, so the unsigned subtraction cannot wrap.
        length -= bits;
    }
}

// Gives -1 for any other character, the terminating zero included, which is what ends a short text
// in MacAddress::fromString.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

// MacAddress

MacAddress::MacAddress() { clear(); }

// No clear() is needed first: fromString writes all the bytes on success and on failure alike.
MacAddress::MacAddress(const std::string& text) { fromString(text); }

unsigned int MacAddress::size() const { return sizeof(bytes); }

void MacAddress::clear() { std::memset(bytes, 0, sizeof(bytes)); }

uint8_t* MacAddress::data() { return bytes; }

const uint8_t* MacAddress::data() const { return bytes; }

uint8_t& MacAddress::operator[](unsigned int i) { return bytes[i]; }

uint8_t MacAddress::operator[](unsigned int i) const { return bytes[i]; }

bool MacAddress::operator==(const MacAddress& o) const { return std::memcmp(bytes, o.bytes, sizeof(bytes)) == 0; }

bool MacAddress::operator!=(const MacAddress& o) const { return !(*this == o); }

bool MacAddress::isValid() const { return anyNonZero(bytes, sizeof(bytes)); }

std::string MacAddress::toString() const {
    char buffer[24];
    std::snprintf(buffer, sizeof(buffer), "%02hhX:%02hhX:%02hhX:%02hhX:%02hhX:%02hhX", bytes[0], bytes[1],
                  bytes[2], bytes[3], bytes[4], bytes[5]);
    return buffer;
}

bool MacAddress::fromString(const std::string& text) {
    // Written out rather than scanned with "%2hhx", which would also take
    // blanks, signs and a 0x prefix in front of each number.
    uint8_t parsed[6];
    const char* p = text.c_str();
    const char* const end = p + text.size();
    for (int n = 0; n < 6; ++n) {
        // The first number has no colon in front. A text that ends early meets the terminating
        // zero of c_str() here or at the digit test, and fails before anything behind it is read.
        if (n != 0 && *p++ != ':') {
            clear();
            return false;
        }
        int value = hexDigit(*p);
        if (value < 0) {
            clear();
            return false;
        }
        ++p;
        const int second = hexDigit(*p);
        // The second digit is optional. In "A:1B:..." the colon gives -1, the value stays 10 and p
        // stays on the colon for the next round; "1B" gives 1 * 16 + 11 = 27.
        if (second >= 0) {
            value = value * 16 + second;
            ++p;
        }
        parsed[n] = static_cast<uint8_t>(value);
    }
    // Only the whole text is the address: a third digit, a seventh group or
    // other text behind the sixth number (a zero byte included) make none.
    if (p != end) {
        clear();
        return false;
    }
    std::memcpy(bytes, parsed, sizeof(bytes));
    return true;
}

// IpV4Address

IpV4Address::IpV4Address() { clear(); }

IpV4Address::IpV4Address(const std::string& text) { fromString(text); }

unsigned int IpV4Address::size() const { return sizeof(bytes); }

void IpV4Address::clear() { std::memset(bytes, 0, sizeof(bytes)); }

uint8_t* IpV4Address::data() { return bytes; }

const uint8_t* IpV4Address::data() const { return bytes; }

uint8_t& IpV4Address::operator[](unsigned int i) { return bytes[i]; }

uint8_t IpV4Address::operator[](unsigned int i) const { return bytes[i]; }

bool IpV4Address::operator==(const IpV4Address& o) const { return std::memcmp(bytes, o.bytes, sizeof(bytes)) == 0; }

bool IpV4Address::operator!=(const IpV4Address& o) const { return !(*this == o); }

bool IpV4Address::isValid() const { return anyNonZero(bytes, sizeof(bytes)); }

std::string IpV4Address::toString() const {
    char buffer[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, bytes, buffer, sizeof(buffer)) == nullptr) return std::string();
    return buffer;
}

// inet_pton reads up to the first zero byte: a text with one inside is no
// address, rather than the address in front of it.
bool IpV4Address::fromString(const std::string& text) {
    // inet_pton returns 1 only for a valid address, 0 for a text that is none and -1 for an
    // unknown family, hence the comparison with 1.
    if (text.find('\0') == std::string::npos && inet_pton(AF_INET, text.c_str(), bytes) == 1) return true;
    clear();
    return false;
}

unsigned int IpV4Address::maskLength() const { return leadingOnes(bytes, sizeof(bytes)); }

IpV4Address IpV4Address::createNetMask(unsigned int length) {
    IpV4Address mask;
    fillMask(mask.bytes, sizeof(mask.bytes), length);
    return mask;
}

// IpV6Address

IpV6Address::IpV6Address() { clear(); }

IpV6Address::IpV6Address(const std::string& text) { fromString(text); }

unsigned int IpV6Address::size() const { return sizeof(bytes); }

void IpV6Address::clear() { std::memset(bytes, 0, sizeof(bytes)); }

uint8_t* IpV6Address::data() { return bytes; }

const uint8_t* IpV6Address::data() const { return bytes; }

uint8_t& IpV6Address::operator[](unsigned int i) { return bytes[i]; }

uint8_t IpV6Address::operator[](unsigned int i) const { return bytes[i]; }

bool IpV6Address::operator==(const IpV6Address& o) const { return std::memcmp(bytes, o.bytes, sizeof(bytes)) == 0; }

bool IpV6Address::operator!=(const IpV6Address& o) const { return !(*this == o); }

bool IpV6Address::isValid() const { return anyNonZero(bytes, sizeof(bytes)); }

std::string IpV6Address::toString() const {
    char buffer[INET6_ADDRSTRLEN];
    if (inet_ntop(AF_INET6, bytes, buffer, sizeof(buffer)) == nullptr) return std::string();
    std::string text(buffer);
    // inet_ntop writes hex letters in lower case; digits, colons and dots pass through toupper
    // unchanged. The cast to unsigned char is needed because toupper is undefined for negative
    // values other than EOF.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool IpV6Address::fromString(const std::string& text) {
    if (text.find('\0') == std::string::npos && inet_pton(AF_INET6, text.c_str(), bytes) == 1) return true;
    clear();
    return false;
}

unsigned int IpV6Address::maskLength() const { return leadingOnes(bytes, sizeof(bytes)); }

IpV6Address IpV6Address::createNetMask(unsigned int length) {
    IpV6Address mask;
    fillMask(mask.bytes, sizeof(mask.bytes), length);
    return mask;
}

}  // namespace KELM
