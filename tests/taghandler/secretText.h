// Secrets in tests: the hex forms a key could take in a log line, and
// whether a payload buffer still holds it.
#ifndef KELM_TEST_SECRET_TEXT_H
#define KELM_TEST_SECRET_TEXT_H

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "zkProtocol.h"

namespace secrettest {

// Hex forms a byte string could take in a log line, two bytes at a time
// (the test's secrets hold letters, so no time stamp or count matches).
inline std::vector<std::string> hexForms(const std::vector<uint8_t>& secret) {
    static const char digits[] = "0123456789ABCDEF";
    std::vector<std::string> forms;
    for (size_t i = 0; i + 1 < secret.size(); i += 2) {
        std::string joined, spaced;
        for (size_t k = i; k < i + 2; ++k) {
            const std::string hex{digits[secret[k] >> 4], digits[secret[k] & 0x0F]};
            joined += hex;
            spaced += (spaced.empty() ? "" : " ") + hex;
        }
        forms.push_back(joined);
        forms.push_back(spaced);
    }
    return forms;
}

inline bool holds(const ZkPayl& payload, const std::vector<uint8_t>& secret) {
    const unsigned char* end = payload.m_data + std::min<uint32_t>(payload.m_length, ZkPayl::kMaxPayload);
    return std::search(payload.m_data, end, secret.begin(), secret.end()) != end;
}

}  // namespace secrettest

#endif
