// Byte helpers for scripting the simulated reader's smart-card slot: runs of
// counting bytes, joined parts, and one answer part of the reader's sequence.
#ifndef KELM_TEST_SMART_CARD_SCRIPT_H
#define KELM_TEST_SMART_CARD_SCRIPT_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "simReader.h"

namespace smartcardtest {

using Bytes = std::vector<unsigned char>;

// n bytes counting up from first.
inline Bytes range(size_t n, unsigned char first = 0) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(first + i);
    return out;
}
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
inline sim::SmartCardPart part(uint8_t status, uint8_t type, uint16_t sequence, Bytes payload = {}) {
    sim::SmartCardPart p;
    p.status = status;
    p.type = type;
    p.sequence = sequence;
    p.payload = std::move(payload);
    return p;
}

}  // namespace smartcardtest

#endif
