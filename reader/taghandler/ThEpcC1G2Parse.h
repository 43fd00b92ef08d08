// Internal to the EPC Class 1 Gen 2 handler: the readers of the answers the
// reader gives to its commands. Each takes the response payload with its
// cursor behind the status byte, checks every count against the bytes left
// before it reads, and never moves the cursor past the answer's end. On a
// short answer the output is left exactly as it was. They store nothing in
// the reader: the handler stores the results.
#ifndef KELM_TH_EPC_C1G2_PARSE_H
#define KELM_TH_EPC_C1G2_PARSE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Payload.h"
#include "PayloadAmount.h"
#include "ThPayload.h"
#include "zkProtocol.h"

namespace KELM {
namespace TagHandler {

class ThEpcC1G2Parse {
public:
    static constexpr int kStatusOk = 0x00;
    static constexpr int kStatusWriteFailed = 0x03;
    static constexpr int kStatusMoreData = 0x94;
    static constexpr int kStatusIsoError = 0x95;

    // Bank read answer: [N][S] then N blocks of one unused byte and S data
    // bytes. Appends the N * S data bytes to data when the answer holds all
    // blocks, its blocks are words of wordBytes and data stays within
    // limitBytes (reaches it exactly when fill is set, for the last answer
    // of a read of a word count); returns the number of bytes appended, or
    // -104 (data unchanged) otherwise.
    static int bankWords(ZkPayl& response, std::vector<uint8_t>& data, size_t wordBytes, size_t limitBytes,
                         bool fill) {
        ThAnswer answer(response);
        if (answer.left() < 2) return Payload::kErrPayloadParser;
        const uint32_t count = answer.byte();
        const uint32_t size = answer.byte();
        if (static_cast<uint64_t>(size + 1) * count > answer.left()) return Payload::kErrPayloadParser;
        if (count != 0 && size != wordBytes) return Payload::kErrPayloadParser;
        const size_t added = static_cast<size_t>(size) * count;
        if (data.size() > limitBytes || added > limitBytes - data.size()) return Payload::kErrPayloadParser;
        if (fill && data.size() + added != limitBytes) return Payload::kErrPayloadParser;
        data.reserve(data.size() + added);
        for (uint32_t i = 0; i < count; ++i) {
            answer.skip(1);
            answer.bytes(size, data);
        }
        return static_cast<int>(added);
    }

    // Error data of a bank write for the status the reader gave: 0x03
    // [word address, 2 bytes]; 0x95 [ISO error][word address, 2 bytes].
    // Returns the status, or -104 when the data is short (nothing taken);
    // other statuses read nothing.
    static int writeError(ZkPayl& response, int status, uint32_t& errorBlock, int& isoError) {
        ThAnswer answer(response);
        if (status == kStatusWriteFailed) {
            if (answer.left() < 2) return Payload::kErrPayloadParser;
            errorBlock = answer.value16();
        } else if (status == kStatusIsoError) {
            if (answer.left() < 3) return Payload::kErrPayloadParser;
            isoError = answer.byte();
            errorBlock = answer.value16();
        }
        return status;
    }

    // Permalock status: exactly 2 * blockRange mask bytes. 0, or -104 (mask
    // unchanged) for another amount.
    static int permalockMask(ZkPayl& response, size_t blockRange, std::vector<uint8_t>& mask) {
        ThAnswer answer(response);
        const size_t needed = 2 * blockRange;
        if (Payload::Amount::exactly(answer.left(), needed) != 0) return Payload::kErrPayloadParser;
        std::vector<uint8_t> read;
        answer.bytes(needed, read);
        mask.swap(read);
        return 0;
    }

    // [length m, 2 bytes][m bytes]: the answer of read buffer, whose m must
    // be the bytes that hold the bits asked for; further bytes ignored. 0, or
    // -104 (out unchanged).
    static int bufferBits(ZkPayl& response, size_t bits, std::vector<uint8_t>& out) {
        ThAnswer answer(response);
        if (answer.left() < 2) return Payload::kErrPayloadParser;
        const uint32_t length = answer.value16();
        if (Payload::Amount::exactly(length, (static_cast<uint64_t>(bits) + 7) / 8) != 0 || answer.left() < length)
            return Payload::kErrPayloadParser;
        std::vector<uint8_t> read;
        answer.bytes(length, read);
        out.swap(read);
        return 0;
    }

    // [length m, 2 bytes][m bytes]: the answer of authenticate. The reply
    // is the tag's, of a length no request asks for, so the length must
    // count every byte behind it: a byte more or fewer means the length or
    // the reply is not the tag's. 0, or -104 (out unchanged).
    static int lengthPrefixed(ZkPayl& response, std::vector<uint8_t>& out) {
        ThAnswer answer(response);
        if (answer.left() < 2) return Payload::kErrPayloadParser;
        const uint32_t length = answer.value16();
        if (Payload::Amount::exactly(answer.left(), length) != 0) return Payload::kErrPayloadParser;
        std::vector<uint8_t> read;
        answer.bytes(length, read);
        out.swap(read);
        return 0;
    }
};

}  // namespace TagHandler
}  // namespace KELM

#endif
