// Whether bytes still hold a part of a secret: two of its neighbouring
// bytes, in its order. A buffer that a wipe missed holds at least that much
// of the secret (a frame cut anywhere, a page copy, a block).
#ifndef KELM_TEST_SECRET_PARTS_H
#define KELM_TEST_SECRET_PARTS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

inline bool holdsPart(const unsigned char* bytes, size_t length, const std::vector<uint8_t>& secret) {
    const unsigned char* const end = bytes + length;
    for (size_t i = 0; i + 1 < secret.size(); ++i) {
        const unsigned char pair[2] = {secret[i], secret[i + 1]};
        if (std::search(bytes, end, pair, pair + 2) != end) return true;
    }
    return false;
}

}  // namespace testsupport

#endif
