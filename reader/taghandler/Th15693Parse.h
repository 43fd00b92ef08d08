// Internal to the ISO 15693 handler: the readers of the answers that the
// reader gives to the ISO 15693 commands. Each takes the response payload
// with its cursor behind the status byte (and behind the ISO error byte
// where the exchange consumed it), checks every count against the bytes
// left before it reads, and never moves the cursor past the answer's end.
// They store nothing in the reader: the handler stores the results.
#ifndef KELM_TH_15693_PARSE_H
#define KELM_TH_15693_PARSE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "IntDataBlock.h"
#include "Payload.h"
#include "PayloadAmount.h"
#include "Th15693.h"
#include "ThPayload.h"
#include "zkProtocol.h"

namespace KELM {
namespace TagHandler {

class Th15693Parse {
public:
    static constexpr int kStatusOk = 0x00;
    static constexpr int kStatusWriteFailed = 0x03;
    static constexpr int kStatusMoreData = 0x94;
    static constexpr int kStatusIsoError = 0x95;

    // Block read answer: [n][s] then n security status bytes and n blocks of
    // s bytes, interleaved per block (status, then the block last byte
    // first). An answer with fewer than atLeast or more than atMost blocks
    // is another amount than asked: -104 with every output unchanged.
    // Otherwise blockSize becomes s as soon as it is read; data (and
    // securityStatus when not null) is replaced only when every block is
    // there. 0, or -102 for an answer shorter than its counts.
    static int blocks(ZkPayl& response, size_t atLeast, size_t atMost, size_t& blockSize,
                      std::vector<uint8_t>* securityStatus, std::vector<uint8_t>& data) {
        ThAnswer answer(response);
        if (answer.left() < 2) return Payload::kErrPayloadLength;
        const uint32_t count = answer.byte();
        const uint32_t size = answer.byte();
        if (Payload::Amount::within(count, atLeast, atMost) != 0) return Payload::kErrPayloadParser;
        blockSize = size;
        if (static_cast<uint64_t>(size + 1) * count > answer.left()) return Payload::kErrPayloadLength;
        data.clear();
        if (securityStatus != nullptr) securityStatus->assign(count, 0);
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t status = answer.byte();
            if (securityStatus != nullptr) (*securityStatus)[i] = status;
            Internal::DataBlock block;
            answer.bytes(size, block.data);
            block.swap();
            block.appendToBlockArray(data);
        }
        return 0;
    }

    // Error data of a failed write or lock, for the status the reader gave:
    // 0x03 [block (1 byte) | block (2 bytes, big-endian)], 0x95 [ISO error]
    // [block (1 byte) | block (2 bytes)]. Returns the status, or -104 when
    // the data is too short; isoError is set (else left alone) for 0x95.
    static int writeError(ZkPayl& response, int status, uint32_t& errorBlock, int& isoError) {
        ThAnswer answer(response);
        if (status == kStatusWriteFailed) {
            if (answer.left() < 1) return Payload::kErrPayloadParser;
            errorBlock = answer.left() >= 2 ? answer.value16() : answer.byte();
            return status;
        }
        if (status == kStatusIsoError) {
            if (answer.left() < 2) return Payload::kErrPayloadParser;
            isoError = answer.byte();
            errorBlock = answer.left() >= 2 ? answer.value16() : answer.byte();
            return status;
        }
        return status;
    }

    // Get System Information answer into info, which is cleared first. The
    // standard form is [DSFID][UID 8][AFI][memory size 2][IC reference]; the
    // extended form starts with the information flags, which decide the
    // fields that follow. 0, or -104 at the first field the answer does not
    // hold completely (the fields before it stay in info).
    static int systemInfo(ZkPayl& response, bool extended, ThIso15693::SystemInfo& info) {
        info.clear();
        ThAnswer answer(response);
        constexpr int kTruncated = Payload::kErrPayloadParser;
        constexpr size_t kUidLength = 8;
        // Low 5 bits of the block-size byte of the memory size.
        constexpr uint8_t kBlockSizeMask = 0x1F;
        if (!extended) {
            if (answer.left() < 1) return kTruncated;
            info.dsfId = answer.byte();
            if (answer.left() < kUidLength) return kTruncated;
            answer.bytes(kUidLength, info.uid);
            if (answer.left() < 1) return kTruncated;
            info.afi = answer.byte();
            if (answer.left() < 2) return kTruncated;
            info.blockSize = answer.byte() & kBlockSizeMask;
            info.noOfBlocks = answer.byte();
            if (answer.left() < 1) return kTruncated;
            info.icRef = answer.byte();
            return 0;
        }
        if (answer.left() < 1) return kTruncated;
        const uint8_t flags = answer.byte();
        info.infoFlags = flags;
        if (flags & 0x01) {
            if (answer.left() < 1) return kTruncated;
            info.dsfId = answer.byte();
        }
        if (answer.left() < kUidLength) return kTruncated;
        answer.bytes(kUidLength, info.uid);
        if (flags & 0x02) {
            if (answer.left() < 1) return kTruncated;
            info.afi = answer.byte();
        }
        if (flags & 0x04) {
            if (answer.left() < 3) return kTruncated;
            info.blockSize = answer.byte() & kBlockSizeMask;
            info.noOfBlocks = answer.value16();
        }
        if (flags & 0x08) {
            if (answer.left() < 1) return kTruncated;
            info.icRef = answer.byte();
        }
        if (flags & 0x20) {
            if (answer.left() < 4) return kTruncated;
            answer.bytes(4, info.commandList);
        }
        if (flags & 0x40) {
            if (answer.left() < 1) return kTruncated;
            const uint32_t count = answer.byte();
            if (count > answer.left()) return kTruncated;
            answer.bytes(count, info.csiList);
        }
        return 0;
    }

    // Security status answer: [n] then n status bytes, which replace
    // securityStatus. 0; -102 without the count byte; -104 when fewer than
    // n bytes follow or n is not the count asked.
    static int securityStatus(ZkPayl& response, size_t asked, std::vector<uint8_t>& securityStatus) {
        ThAnswer answer(response);
        if (answer.left() < 1) return Payload::kErrPayloadLength;
        const uint32_t count = answer.byte();
        if (count > answer.left() || Payload::Amount::exactly(count, asked) != 0) return Payload::kErrPayloadParser;
        securityStatus.clear();
        answer.bytes(count, securityStatus);
        return 0;
    }

    // Authenticate answer: two leading bytes, then rspLen bytes appended to
    // response (further bytes ignored). 0, or -102 when fewer than rspLen + 2
    // bytes are there.
    static int authenticate(ZkPayl& answerPayload, size_t rspLen, std::vector<uint8_t>& response) {
        ThAnswer answer(answerPayload);
        if (static_cast<uint64_t>(rspLen) + 2 > answer.left()) return Payload::kErrPayloadLength;
        answer.skip(2);
        answer.bytes(rspLen, response);
        return 0;
    }

    // Read Buffer answer: two leading bytes, then every byte to the end of
    // the answer appended to response. 0, or -102 for fewer than 2 bytes.
    static int readBuffer(ZkPayl& answerPayload, std::vector<uint8_t>& response) {
        ThAnswer answer(answerPayload);
        if (answer.left() < 2) return Payload::kErrPayloadLength;
        answer.skip(2);
        answer.bytes(answer.left(), response);
        return 0;
    }

    // Transparent answer: rspData becomes every byte behind the status.
    static void transparent(ZkPayl& answerPayload, std::vector<uint8_t>& rspData) {
        ThAnswer answer(answerPayload);
        rspData.clear();
        answer.bytes(answer.left(), rspData);
    }
};

}  // namespace TagHandler
}  // namespace KELM

#endif
