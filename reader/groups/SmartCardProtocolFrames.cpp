/*
 * Cuts a command APDU into request blocks for the reader and joins the reader's answer blocks into
 * one response. Request blocks built one after another walk through the command, since each moves
 * the caller's offset and remaining on; SmartCardApduRequest then keeps them in order.
 * SmartCardApduResponse places answer blocks by sequence number and is complete once a block of
 * status 0x00 has come and no number was repeated. Blocks wipe their bytes before freeing them.
 */
#include "SmartCardProtocolFrames.h"

#include <string.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "SmartCardSlot.h"

namespace KELM {
namespace SmartCardIso7816 {

namespace {

constexpr unsigned char kApduExchange = 0xBF;
constexpr unsigned char kEnvelope = 0xC2;
constexpr int kAnswerHead = 3;        // type and 16-bit sequence
constexpr int kShortCommandMax = 261;  // header, Lc, 255 data bytes, Le
constexpr int kEnvelopePiece = 255;

}  // namespace

SmartCardApduPayloadBlock::SmartCardApduPayloadBlock() = default;

// For a request, offset and remaining are updated only after the block is built, so a failed
// allocation leaves them as they were, with data null. For an answer, remaining is the whole
// answer length and neither value changes.
SmartCardApduPayloadBlock::SmartCardApduPayloadBlock(const SmartCardSlot& slot, int sequence_, int status_, int type_,
                                                     unsigned char mode, const unsigned char* source, int& offset,
                                                     int& remaining)
    : type(type_), status(status_), sequence(sequence_) {
    if (type != kTypeRequest) {
        // An answer of 5 bytes has 2 payload bytes after its head. One of 3 bytes or fewer gets
        // length 0 and a one-byte buffer, so null data still means a failed allocation.
        const int payload = remaining > kAnswerHead ? remaining - kAnswerHead : 0;
        data = new (std::nothrow) unsigned char[payload > 0 ? payload : 1];
        if (data == nullptr) return;
        length = payload;
        if (payload > 0)
            std::memcpy(data, source + kAnswerHead, static_cast<size_t>(payload));
        else
            data[0] = 0;
        return;
    }
    const bool envelope = slot.getProtocol() == 0 && (slot.getApduCase() == 6 || slot.getApduCase() == 7);
    int limit = kShortCommandMax;
    if (slot.getProtocol() == 1) limit = slot.getIfsc();
    // With 600 bytes left, three envelope blocks take 255, 255 and 90 bytes; their 7-byte heads
    // make them 262, 262 and 97 long.
    if (envelope) limit = kEnvelopePiece;
    // The lower bound keeps a negative remaining or limit from reaching the allocation and the
    // copy.
    const int take = std::max(0, std::min(remaining, limit));
    const int head = envelope ? 7 : 2;
    data = new (std::nothrow) unsigned char[static_cast<size_t>(take + head)];
    if (data == nullptr) return;
    unsigned char* c = data;
    *c++ = kApduExchange;
    *c++ = mode;
    if (envelope) {
        *c++ = source[0];  // the command's class byte
        *c++ = kEnvelope;
        *c++ = 0x00;
        *c++ = 0x00;
        *c++ = static_cast<unsigned char>(take);
    }
    if (take > 0) std::memcpy(c, source + offset, static_cast<size_t>(take));
    length = take + head;
    offset += take;
    remaining -= take;
}

SmartCardApduPayloadBlock::~SmartCardApduPayloadBlock() {
    wipe();
    delete[] data;
}

void SmartCardApduPayloadBlock::wipe() {
    // explicit_bzero is used because a plain memset just before the delete could be optimized
    // away.
    if (data != nullptr && length > 0) explicit_bzero(data, static_cast<size_t>(length));
}

SmartCardApduRequest::SmartCardApduRequest() = default;
SmartCardApduRequest::~SmartCardApduRequest() = default;  // the blocks wipe themselves

// Takes ownership of block, which must not be null. totalLength counts the head bytes too.
void SmartCardApduRequest::addProtocolBlock(SmartCardApduPayloadBlock* block) {
    blocks.emplace_back(block);
    ++blockCount;
    totalLength += block->length;
}

// The block stays owned by the request, so the pointer ends with clearProtocol or the request
// itself.
SmartCardApduPayloadBlock* SmartCardApduRequest::getProtocolBlock(int index) const {
    if (index < 0 || index >= blockCount || static_cast<size_t>(index) >= blocks.size()) return nullptr;
    return blocks[static_cast<size_t>(index)].get();
}

void SmartCardApduRequest::clearProtocol() {
    blocks.clear();
    blockCount = 0;
    totalLength = 0;
}

SmartCardApduResponse::SmartCardApduResponse() = default;
SmartCardApduResponse::~SmartCardApduResponse() = default;

// Takes ownership of block, even a repeated one, and returns whether the response is now complete.
// With sequences 0, 1 and 3 held, a late 2 is walked back past 3 and inserted after 1. The status
// 0x00 block may come before others; a later call then checks again.
bool SmartCardApduResponse::addProtocolBlock(SmartCardApduPayloadBlock* block) {
    std::unique_ptr<SmartCardApduPayloadBlock> owned(block);
    // The reference stays valid after owned is moved, as the block itself does not move.
    const SmartCardApduPayloadBlock& added = *owned;
    // A sequence number already held is a repeated part, wherever it falls
    // (the second answer block too): the response then never completes.
    for (const auto& held : blocks)
        if (*held == added) duplicate = true;
    if (blocks.size() < 2) {
        blocks.push_back(std::move(owned));
    } else {
        // Walk back over the blocks of greater sequence, never past the
        // first one, which is the answer to the request block itself.
        auto at = std::prev(blocks.end());
        while (at != blocks.begin() && **at > added) --at;
        blocks.insert(std::next(at), std::move(owned));
    }
    ++blockCount;
    if (added.status == 0x00) lastBlockSeen = true;
    if (added.type == SmartCardApduPayloadBlock::kTypeData) {
        ++dataBlockCount;
        dataLength += added.length;
    }
    if (lastBlockSeen && checkComplete()) filterResponse();
    return complete;
}

bool SmartCardApduResponse::checkComplete() {
    complete = lastBlockSeen && !duplicate;
    return complete;
}

// Drops the blocks that are not data, so getResponse joins data payloads only and its count can
// match dataLength, which never included the others.
void SmartCardApduResponse::filterResponse() {
    for (auto it = blocks.begin(); it != blocks.end();) {
        if ((*it)->type != SmartCardApduPayloadBlock::kTypeData) {
            it = blocks.erase(it);
            --blockCount;
        } else {
            ++it;
        }
    }
}

void SmartCardApduResponse::clearResponse() {
    blocks.clear();
    complete = lastBlockSeen = duplicate = false;
    blockCount = dataBlockCount = dataLength = 0;
}

// out is filled even when the result is -102, so its bytes count as a response only on 0.
int SmartCardApduResponse::getResponse(std::vector<unsigned char>& out) const {
    out.clear();
    if (out.capacity() < 128) out.reserve(128);
    long count = 0;
    for (const auto& block : blocks) {
        out.insert(out.end(), block->data, block->data + block->length);
        count += block->length;
    }
    if (!complete) return -102;
    return count == dataLength ? 0 : -102;
}

std::vector<int> SmartCardApduResponse::sequences() const {
    std::vector<int> out;
    for (const auto& block : blocks) out.push_back(block->sequence);
    return out;
}

}  // namespace SmartCardIso7816
}  // namespace KELM
