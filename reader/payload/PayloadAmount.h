// Internal to the SDK: the one check of what a reader's answer holds against
// what its request asked. Every parser that knows the amount it asked for (a
// number of blocks, bytes, records or data sets, a block size) or that reads
// a count followed by its records compares them here, so that another amount
// never hands over data with result 0: it fails with -104, and the caller
// hands nothing over.
#ifndef KELM_PAYLOAD_AMOUNT_H
#define KELM_PAYLOAD_AMOUNT_H

#include <cstddef>
#include <cstdint>

#include "Payload.h"

namespace KELM {
namespace Payload {

class Amount {
public:
    // 0 when got lies from atLeast to atMost, else -104.
    static int within(uint64_t got, uint64_t atLeast, uint64_t atMost) {
        return got >= atLeast && got <= atMost ? 0 : kErrPayloadParser;
    }
    // 0 when got is exactly what was asked, else -104.
    static int exactly(uint64_t got, uint64_t asked) { return within(got, asked, asked); }
    // 0 when got is at most what was asked (a reader may give fewer records
    // than a read asked for, never more), else -104.
    static int atMost(uint64_t got, uint64_t asked) { return within(got, 0, asked); }
    // 0 when the records a count announced end the answer. Bytes behind
    // them are records the count left out (or no record at all): -104.
    static int allRead(const ZkPayl& payload) { return bytesLeft(payload) == 0 ? 0 : kErrPayloadParser; }
};

// One block of a multi-block answer, parsed within its own bounds: while it
// lives the payload ends at the block's end (an offset into the payload's
// data), so that no parser of the block reads the next block's bytes; its
// destructor puts the payload's end back.
class BlockBounds {
public:
    BlockBounds(ZkPayl& payload, uint32_t end) : p_(payload), length_(payload.m_length) {
        if (end < p_.m_length) p_.m_length = end;
    }
    ~BlockBounds() { p_.m_length = length_; }
    BlockBounds(const BlockBounds&) = delete;
    BlockBounds& operator=(const BlockBounds&) = delete;

private:
    ZkPayl& p_;
    const uint32_t length_;
};

}  // namespace Payload
}  // namespace KELM

#endif
