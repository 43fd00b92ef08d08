// SHA-256 message digest (FIPS 180-4), fed in chunks of any size.
#ifndef KELM_SHA256_H
#define KELM_SHA256_H

#include <cstddef>
#include <cstdint>
#include <string>

class SHA256 {
public:
    // Initial hash value, empty message.
    SHA256();

    // Appends bytes; every full 64-byte block is compressed at once.
    void update(const unsigned char* data, size_t length);
    void update(const std::string& data);
    // Pads the message and returns a new 32-byte array (release with
    // delete[]) holding the hash in big-endian byte order. The object is
    // finished then: later updates are ignored and a later digest returns
    // the same hash again.
    unsigned char* digest();
    // Writes the eight state words big-endian into 32 bytes.
    void revert(unsigned char* out) const;

    // 64 lower-case hex digits, two per byte.
    static std::string toString(const unsigned char* hash);

private:
    static uint32_t rotr(uint32_t x, unsigned n);
    static uint32_t choose(uint32_t e, uint32_t f, uint32_t g);
    static uint32_t majority(uint32_t a, uint32_t b, uint32_t c);
    static uint32_t sig0(uint32_t x);
    static uint32_t sig1(uint32_t x);
    void transform(const unsigned char* block);
    void pad();

    unsigned char m_block[64];
    uint32_t m_blockLength;
    uint64_t m_bitLength;
    uint32_t m_state[8];
    bool m_finished;

    static const uint32_t K[64];
};

#endif
