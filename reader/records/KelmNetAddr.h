// Fixed-size network address values: MAC (6 bytes), IPv4 (4) and IPv6 (16),
// in network order, compared byte by byte. The all-zero address means not set.
#ifndef KELM_NET_ADDR_H
#define KELM_NET_ADDR_H

#include <cstdint>
#include <string>

#include "kelmExport.h"

namespace KELM {

class KELM_API MacAddress {
public:
    MacAddress();
    // A text that does not parse gives the all-zero address.
    explicit MacAddress(const std::string& text);

    unsigned int size() const;
    void clear();
    uint8_t* data();
    const uint8_t* data() const;
    // i must be below size().
    uint8_t& operator[](unsigned int i);
    uint8_t operator[](unsigned int i) const;
    bool operator==(const MacAddress& other) const;
    bool operator!=(const MacAddress& other) const;
    bool isValid() const;
    // "00:1C:09:0A:B0:FF".
    std::string toString() const;
    // The whole text as six numbers of one or two hex digits, either case,
    // separated by ":"; anything behind the sixth (a third digit, a seventh
    // group) fails. On failure all zero and false.
    bool fromString(const std::string& text);

    uint8_t bytes[6];
};

class KELM_API IpV4Address {
public:
    IpV4Address();
    explicit IpV4Address(const std::string& text);

    unsigned int size() const;
    void clear();
    uint8_t* data();
    const uint8_t* data() const;
    uint8_t& operator[](unsigned int i);
    uint8_t operator[](unsigned int i) const;
    bool operator==(const IpV4Address& other) const;
    bool operator!=(const IpV4Address& other) const;
    bool isValid() const;
    // Dotted decimal (inet_ntop).
    std::string toString() const;
    // Exactly four decimal numbers 0 to 255 (inet_pton) as the whole text; a
    // text with a zero byte inside fails.
    bool fromString(const std::string& text);
    // Leading one bits, up to the first zero bit.
    unsigned int maskLength() const;
    // The first length bits 1; a length beyond 32 gives all ones.
    static IpV4Address createNetMask(unsigned int length);

    uint8_t bytes[4];
};

class KELM_API IpV6Address {
public:
    IpV6Address();
    explicit IpV6Address(const std::string& text);

    unsigned int size() const;
    void clear();
    uint8_t* data();
    const uint8_t* data() const;
    uint8_t& operator[](unsigned int i);
    uint8_t operator[](unsigned int i) const;
    bool operator==(const IpV6Address& other) const;
    bool operator!=(const IpV6Address& other) const;
    bool isValid() const;
    // The system's compressed form (inet_ntop) in upper case.
    std::string toString() const;
    // inet_pton, letters of either case, as the whole text; a text with a
    // zero byte inside fails.
    bool fromString(const std::string& text);
    unsigned int maskLength() const;
    // A length beyond 128 gives all ones.
    static IpV6Address createNetMask(unsigned int length);

    uint8_t bytes[16];
};

}  // namespace KELM

#endif
