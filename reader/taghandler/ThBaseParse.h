// Internal to the transponder handlers: the readers of the answers to the
// generic block commands (read multiple blocks 0xB0 0x23, write multiple
// blocks 0xB0 0x24). Each takes the response payload with its cursor behind
// the status byte (behind the ISO error byte where the exchange consumed
// it), checks every count against the bytes left before it reads, and never
// moves the cursor past the answer's end. They store nothing in the reader:
// the handler stores the results.
#ifndef KELM_TH_BASE_PARSE_H
#define KELM_TH_BASE_PARSE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "IntDataBlock.h"
#include "Payload.h"
#include "PayloadAmount.h"
#include "ThPayload.h"
#include "zkProtocol.h"

namespace KELM {
namespace TagHandler {

class ThBaseParse {
public:
    static constexpr int kStatusOk = 0x00;
    static constexpr int kStatusWriteFailed = 0x03;
    static constexpr int kStatusMoreData = 0x94;
    static constexpr int kStatusIsoError = 0x95;

    // Block size of a read's first answer, which any size may have.
    static constexpr size_t kAnySize = static_cast<size_t>(-1);

    // Block read answer: [n][s], then n records of one block status byte
    // (dropped) and s block bytes, which travel last byte first. On success
    // blockSize becomes s, the n blocks are appended to data in the caller's
    // byte order, blocks receives n and the result is 0. An answer shorter
    // than its counts, with fewer than atLeast or more than atMost blocks,
    // or with blocks of another size than requiredSize (unless kAnySize)
    // gives -104 and changes none of the outputs.
    static int readBlocks(ZkPayl& response, size_t atLeast, size_t atMost, size_t requiredSize, size_t& blockSize,
                          std::vector<uint8_t>& data, uint32_t& blocks) {
        ThAnswer answer(response);
        if (answer.left() < 2) return Payload::kErrPayloadParser;
        const uint32_t count = answer.byte();
        const uint32_t size = answer.byte();
        // At most 255 * 256 bytes: no overflow in 32 bits.
        if (count * (size + 1) > answer.left()) return Payload::kErrPayloadParser;
        if (Payload::Amount::within(count, atLeast, atMost) != 0) return Payload::kErrPayloadParser;
        if (requiredSize != kAnySize && size != requiredSize) return Payload::kErrPayloadParser;
        data.reserve(data.size() + static_cast<size_t>(count) * size);
        for (uint32_t i = 0; i < count; ++i) {
            answer.skip(1);
            Internal::DataBlock block;
            answer.bytes(size, block.data);
            block.swap();
            block.appendToBlockArray(data);
        }
        blockSize = size;
        blocks = count;
        return 0;
    }

    // Error data of a failed block write, for the status the reader gave:
    // 0x03 [error block address], 0x95 [ISO error][error block address].
    // Returns the status with errorBlock (and, for 0x95, isoError) set, or
    // -104 when the data is too short, leaving both alone. Any other status
    // is returned as it is and nothing is read.
    static int writeError(ZkPayl& response, int status, uint32_t& errorBlock, int& isoError) {
        ThAnswer answer(response);
        if (status == kStatusWriteFailed) {
            if (answer.left() < 1) return Payload::kErrPayloadParser;
            errorBlock = answer.byte();
        } else if (status == kStatusIsoError) {
            if (answer.left() < 2) return Payload::kErrPayloadParser;
            isoError = answer.byte();
            errorBlock = answer.byte();
        }
        return status;
    }
};

}  // namespace TagHandler
}  // namespace KELM

#endif
