// A SHA-256 value of the update container: 32 bytes in digest byte order.
#ifndef KELM_ZK_FW_HASH_H
#define KELM_ZK_FW_HASH_H

#include <string>

class ZkFwHash {
public:
    static constexpr size_t kSize = 32;

    // All 32 bytes 0.
    ZkFwHash();
    // Copies 32 bytes.
    ZkFwHash(const unsigned char* bytes);
    // As fromString.
    explicit ZkFwHash(const std::string& text);

    ZkFwHash& operator=(const ZkFwHash& other) = default;
    ZkFwHash& operator=(const unsigned char* bytes);
    ZkFwHash(const ZkFwHash& other) = default;

    bool operator==(const ZkFwHash& other) const;
    bool operator!=(const ZkFwHash& other) const;
    bool operator==(const unsigned char* bytes) const;
    bool operator!=(const unsigned char* bytes) const;

    // 64 upper-case hex digits, two per byte.
    std::string toString() const;
    // Exactly 64 hex digits of either case; anything else leaves 32 zero
    // bytes and returns false.
    bool fromString(const std::string& text);

    unsigned char m_hash[kSize];
};

#endif
