/*
 * Computes a SHA-256 hash over data that arrives in pieces of any size. update passes full 64-byte
 * blocks to transform and keeps the remainder in m_block; digest pads that remainder once,
 * processes it and hands out the state as 32 bytes, which toString turns into text. After digest,
 * update ignores further data.
 */
#include "SHA256.h"

#include <cstring>

const uint32_t SHA256::K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

SHA256::SHA256()
    : m_block{},
      m_blockLength(0),
      m_bitLength(0),
      m_state{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19},
      m_finished(false) {}

// n must lie between 1 and 31: with 0 the left shift would be by 32, which is undefined for a
// 32-bit value.
uint32_t SHA256::rotr(uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); }
uint32_t SHA256::choose(uint32_t e, uint32_t f, uint32_t g) { return (e & f) ^ (~e & g); }
uint32_t SHA256::majority(uint32_t a, uint32_t b, uint32_t c) { return (a & b) ^ (a & c) ^ (b & c); }
uint32_t SHA256::sig0(uint32_t x) { return rotr(x, 7) ^ rotr(x, 18) ^ (x >> 3); }
uint32_t SHA256::sig1(uint32_t x) { return rotr(x, 17) ^ rotr(x, 19) ^ (x >> 10); }

void SHA256::transform(const unsigned char* block) {
    uint32_t w[64];
    // Words are read high byte first, whatever the host's byte order: 61 62 63 80 gives
    // 0x61626380. The casts precede the shifts because a byte promoted to int could overflow at <<
    // 24.
    for (int t = 0; t < 16; ++t)
        w[t] = static_cast<uint32_t>(block[4 * t]) << 24 | static_cast<uint32_t>(block[4 * t + 1]) << 16 |
               static_cast<uint32_t>(block[4 * t + 2]) << 8 | static_cast<uint32_t>(block[4 * t + 3]);
    for (int t = 16; t < 64; ++t) w[t] = sig1(w[t - 2]) + w[t - 7] + sig0(w[t - 15]) + w[t - 16];

    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    uint32_t e = m_state[4], f = m_state[5], g = m_state[6], h = m_state[7];
    for (int t = 0; t < 64; ++t) {
        const uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + choose(e, f, g) + K[t] + w[t];
        const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + majority(a, b, c);
        // Assigning from h down to a reads each old value before it is overwritten; e must take d
        // before d becomes c.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
    m_state[4] += e;
    m_state[5] += f;
    m_state[6] += g;
    m_state[7] += h;
}

void SHA256::update(const unsigned char* data, size_t length) {
    if (m_finished || length == 0) return;
    m_bitLength += static_cast<uint64_t>(length) * 8;
    // With 60 bytes buffered and 10 arriving, 4 complete the block, it is transformed, and the
    // other 6 go to the front of m_block. m_blockLength is below 64 whenever update returns, which
    // leaves pad room for its marker byte.
    if (m_blockLength > 0) {
        const size_t take = length < 64 - m_blockLength ? length : 64 - m_blockLength;
        std::memcpy(m_block + m_blockLength, data, take);
        m_blockLength += static_cast<uint32_t>(take);
        data += take;
        length -= take;
        if (m_blockLength < 64) return;
        transform(m_block);
        m_blockLength = 0;
    }
    // Whole blocks straight from the caller's bytes, without a copy.
    for (; length >= 64; data += 64, length -= 64) transform(data);
    if (length > 0) {
        std::memcpy(m_block, data, length);
        m_blockLength = static_cast<uint32_t>(length);
    }
}

void SHA256::update(const std::string& data) {
    update(reinterpret_cast<const unsigned char*>(data.data()), data.size());
}

void SHA256::pad() {
    // 0x80, zeros up to 56 bytes into a block, then the bit length big-endian.
    m_block[m_blockLength++] = 0x80;
    // The last 8 bytes of a block belong to the length. With 55 buffered bytes the marker makes 56
    // and one block is enough; with 56 it makes 57, so this block is zero-filled and the length
    // goes into another.
    if (m_blockLength > 56) {
        std::memset(m_block + m_blockLength, 0, 64 - m_blockLength);
        transform(m_block);
        m_blockLength = 0;
    }
    std::memset(m_block + m_blockLength, 0, 56 - m_blockLength);
    for (int i = 0; i < 8; ++i) m_block[56 + i] = static_cast<unsigned char>(m_bitLength >> (56 - 8 * i));
    transform(m_block);
    m_blockLength = 0;
}

// The caller owns the returned array and must release it with delete[]. A second call skips the
// padding and returns the same hash in a new array.
unsigned char* SHA256::digest() {
    if (!m_finished) {
        pad();
        m_finished = true;
    }
    unsigned char* out = new unsigned char[32];
    revert(out);
    return out;
}

void SHA256::revert(unsigned char* out) const {
    for (int i = 0; i < 8; ++i) {
        out[4 * i] = static_cast<unsigned char>(m_state[i] >> 24);
        out[4 * i + 1] = static_cast<unsigned char>(m_state[i] >> 16);
        out[4 * i + 2] = static_cast<unsigned char>(m_state[i] >> 8);
        out[4 * i + 3] = static_cast<unsigned char>(m_state[i]);
    }
}

// Reads exactly 32 bytes and writes the high half of each first, so 0xA5 becomes "a5". The array
// is not released here.
std::string SHA256::toString(const unsigned char* hash) {
    static const char digits[] = "0123456789abcdef";
    std::string out(64, '0');
    for (int i = 0; i < 32; ++i) {
        out[2 * i] = digits[hash[i] >> 4];
        out[2 * i + 1] = digits[hash[i] & 0x0F];
    }
    return out;
}
