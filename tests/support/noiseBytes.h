// Bytes that look random but are the same on every run: a reader's garbage
// on the line. Each seed gives its own sequence (a linear congruential
// generator, its middle bits taken), so a test that fails can be run again
// with the same bytes.
#ifndef KELM_NOISE_BYTES_H
#define KELM_NOISE_BYTES_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

inline std::vector<uint8_t> noise(std::size_t n, uint32_t seed) {
    std::vector<uint8_t> out(n);
    for (uint8_t& b : out) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return out;
}

}  // namespace testsupport

#endif
