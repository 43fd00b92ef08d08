// Inventory (command 0xB0 0x01): the exchange and the data set of every
// transponder type the reader reports, with the antenna block of antenna
// mode. Every byte is checked against the rest of the received answer before
// it is read, and an IDD or antenna block is copied only when complete.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/EventQueue.h"
#include "records/KelmInvParam.h"
#include "records/KelmRssiItem.h"
#include "records/KelmTagItem.h"
#include "Payload.h"
#include "PayloadAmount.h"

namespace KELM {
namespace Payload {

namespace {

constexpr unsigned char kStatusMoreData = 0x94;
constexpr uint32_t kAntennaRecordSize = 7;

// The read cursor helpers; callers have checked that the bytes are there.
uint8_t take8(ZkPayl& p) { return *p.m_cursor++; }
uint16_t take16(ZkPayl& p) {
    const uint16_t v = static_cast<uint16_t>((p.m_cursor[0] << 8) | p.m_cursor[1]);
    p.m_cursor += 2;
    return v;
}
// Replaces idd with zeros 0x00 bytes followed by the next n payload bytes.
void takeIdd(ZkPayl& p, uint32_t zeros, uint32_t n, std::vector<uint8_t>& idd) {
    idd.assign(zeros, 0x00);
    idd.insert(idd.end(), p.m_cursor, p.m_cursor + n);
    p.m_cursor += n;
}

bool isDataStatus(int status) { return status == 0x00 || status == kStatusMoreData; }

#define PL_FAIL(code)                    \
    do {                                 \
        KELM_PL_LOG_RESULT(*this, code); \
        return (code);                   \
    } while (0)

// Where the items of one answer go once all of them parsed: appended to a
// list, whose room at least doubles when it grows, so an inventory fetched
// over many answers copies its items a constant number of times on average
// instead of once per answer ...
struct ListSink {
    std::vector<TagItem>& items;
    std::vector<TagItem> parsed;
    TagItem& next() { return parsed.emplace_back(); }
    void deliver() {
        const size_t needed = items.size() + parsed.size();
        if (needed > items.capacity()) items.reserve(std::max(needed, 2 * items.capacity()));
        for (TagItem& item : parsed) items.push_back(std::move(item));
    }
};

// ... or each made on the heap and moved into a queue, which takes its own
// mutex for each push; a maximum of 0 leaves the item here, destroyed.
struct QueueSink {
    PlBase::TagItemQueue& queue;
    std::vector<std::unique_ptr<TagItem>> parsed;
    TagItem& next() { return *parsed.emplace_back(std::make_unique<TagItem>()); }
    void deliver() {
        for (auto& item : parsed) {
            std::unique_ptr<const TagItem> owned(std::move(item));
            queue.push(owned);
        }
    }
};

// The exchange of both overloads, whose name (signature) its result lines
// carry: request, answer check, count, then each data set until one fails.
template <typename Sink>
int inventoryExchange(PlBase& pl, const char* signature, PlBuf& buf, bool newInventory,
                      const InventoryParam& param, Sink sink) {
    int r = pl.buildInventoryRequest(buf.request, newInventory, param);
    if (r < 0) return r;  // already logged
    r = pl.transceive(buf);
    if (r != 0) return r;
    const int status = buf.responseState(nullptr);
    if (!isDataStatus(status)) {
        pl.logResult(signature, __LINE__, status);
        return status;
    }
    ZkPayl& p = buf.response;
    if (bytesLeft(p) < 1) {
        pl.logResult(signature, __LINE__, kErrPayloadLength);
        return kErrPayloadLength;
    }
    const uint32_t count = take8(p);
    const bool antennaMode = (param.mode & InventoryParam::kModeAntenna) != 0;
    // Every data set of the answer parses, and the count covers them all,
    // before any item is handed over: an answer that does not read as its
    // count says hands over none of its items.
    sink.parsed.reserve(std::min<size_t>(count, bytesLeft(p)));
    for (uint32_t i = 0; i < count; ++i) {
        r = pl.parseInventoryTrTypeXX(p, sink.next(), antennaMode);
        if (r != 0) return r;  // already logged
    }
    if (Amount::allRead(p) != 0) {
        pl.logResult(signature, __LINE__, kErrPayloadParser);
        return kErrPayloadParser;
    }
    sink.deliver();
    return status;
}

}  // namespace

int PlBase::inventory_B001(PlBuf& buf, bool newInventory, const InventoryParam& param,
                           std::vector<TagItem>& items) {
    return inventoryExchange(*this, __PRETTY_FUNCTION__, buf, newInventory, param, ListSink{items, {}});
}

int PlBase::inventory_B001(PlBuf& buf, bool newInventory, const InventoryParam& param, TagItemQueue& queue) {
    return inventoryExchange(*this, __PRETTY_FUNCTION__, buf, newInventory, param, QueueSink{queue, {}});
}

int PlBase::parseInventoryTrTypeXX(ZkPayl& response, TagItem& item, bool antennaMode) {
    const uint32_t header = antennaMode ? 2 : 1;
    if (bytesLeft(response) < header) PL_FAIL(kErrPayloadLength);
    if (antennaMode) take8(response);  // leading byte, not interpreted
    item.trType = take8(response);
    switch (item.trType) {
        case 0x00: return parseInventoryTrType00(response, item, antennaMode);
        case 0x03: return parseInventoryTrType03(response, item, antennaMode);
        case 0x04: return parseInventoryTrType04(response, item, antennaMode);
        case 0x05: return parseInventoryTrType05(response, item, antennaMode);
        case 0x08: return parseInventoryTrType08(response, item, antennaMode);
        case 0x09: return parseInventoryTrType09(response, item, antennaMode);
        case 0x0A: return parseInventoryTrType0A(response, item, antennaMode);
        case 0x0B: return parseInventoryTrType0B(response, item, antennaMode);
        case 0x0D: return parseInventoryTrType0D(response, item, antennaMode);
        case 0x10: return parseInventoryTrType10(response, item, antennaMode);
        case 0x11: return parseInventoryTrType11(response, item, antennaMode);
        case 0x83: return parseInventoryTrType83(response, item, antennaMode);
        case 0x84: return parseInventoryTrType84(response, item, antennaMode);
        case 0xC2: return parseInventoryTrTypeC2(response, item, antennaMode);
        default: PL_FAIL(kErrPayloadParser);
    }
}

int PlBase::parseInventoryTrType00(ZkPayl& response, TagItem& item, bool antennaMode) {
    if (bytesLeft(response) < 2) PL_FAIL(kErrPayloadLength);
    item.iso15693_Dsfid = take8(response);
    uint32_t n = 8;
    if (antennaMode) n = take8(response);
    if (bytesLeft(response) < n) PL_FAIL(kErrPayloadLength);
    takeIdd(response, 0, n, item.idd);
    return antennaMode ? parseInventoryAntennas(response, item) : 0;
}

int PlBase::parseInventoryTrType04(ZkPayl& response, TagItem& item, bool antennaMode) {
    if (bytesLeft(response) < 2) PL_FAIL(kErrPayloadLength);
    item.iso14443A_Flags = take8(response);
    item.iso14443A_UidInfo = take8(response);
    const bool uid10 = (item.iso14443A_Flags & 0x04) != 0;
    const uint32_t n = uid10 ? 10 : 7;
    if (bytesLeft(response) < n) PL_FAIL(kErrPayloadLength);
    takeIdd(response, uid10 ? 0 : 1, n, item.idd);
    return antennaMode ? parseInventoryAntennas(response, item) : 0;
}

int PlBase::parseInventoryTrType05(ZkPayl& response, TagItem& item, bool antennaMode) {
    if (bytesLeft(response) < 9) PL_FAIL(kErrPayloadLength);
    item.iso14443B_ProtocolInfo = take8(response);
    takeIdd(response, 0, 8, item.idd);
    return antennaMode ? parseInventoryAntennas(response, item) : 0;
}

int PlBase::parseInventoryTrType08(ZkPayl& response, TagItem& item, bool antennaMode) {
    if (antennaMode) PL_FAIL(kErrPayloadParser);
    if (bytesLeft(response) < 8) PL_FAIL(kErrPayloadLength);
    response.m_cursor += 2;  // two header bytes, not kept
    takeIdd(response, 2, 6, item.idd);
    return 0;
}

int PlBase::parseInventoryTrType09(ZkPayl& response, TagItem& item, bool antennaMode) {
    // The EPC layout is the one of the buffered-read record.
    const int r = parseTagItemTrType09(response, item);
    if (r != 0) return r;  // already logged
    return antennaMode ? parseInventoryAntennas(response, item) : 0;
}

int PlBase::parseInventoryTrType0A(ZkPayl& response, TagItem& item, bool antennaMode) {
    if (antennaMode) PL_FAIL(kErrPayloadParser);
    if (bytesLeft(response) < 9) PL_FAIL(kErrPayloadLength);
    item.stmSr_Info = take8(response);
    takeIdd(response, 0, 8, item.idd);
    return 0;
}

int PlBase::parseInventoryTrType0D(ZkPayl& response, TagItem& item, bool antennaMode) {
    if (antennaMode) PL_FAIL(kErrPayloadParser);
    if (bytesLeft(response) < 1) PL_FAIL(kErrPayloadLength);
    if (take8(response) != 16) PL_FAIL(kErrPayloadParser);
    if (bytesLeft(response) < 16) PL_FAIL(kErrPayloadLength);
    takeIdd(response, 0, 16, item.idd);
    return 0;
}

int PlBase::parseInventoryTrType10(ZkPayl& response, TagItem& item, bool antennaMode) {
    if (bytesLeft(response) < 9) PL_FAIL(kErrPayloadLength);
    takeIdd(response, 0, 8, item.idd);
    item.innovatron_Verlog = take8(response);
    if ((item.innovatron_Verlog & 0x80) != 0) {
        if (bytesLeft(response) < 1) PL_FAIL(kErrPayloadLength);
        item.innovatron_Config = take8(response);
        if ((item.innovatron_Config & 0x40) != 0) {
            if (bytesLeft(response) < 1) PL_FAIL(kErrPayloadLength);
            const uint32_t n = take8(response);
            if (bytesLeft(response) < n) PL_FAIL(kErrPayloadLength);
            takeIdd(response, 0, n, item.innovatron_Atr);
        }
    }
    return antennaMode ? parseInventoryAntennas(response, item) : 0;
}

int PlBase::parseInventoryTrType11(ZkPayl& response, TagItem& item, bool antennaMode) {
    if (bytesLeft(response) < 12) PL_FAIL(kErrPayloadLength);
    item.askCtx_ProductCode = take8(response);
    item.askCtx_FabCode = take8(response);
    item.askCtx_AppCode = take8(response);
    item.askCtx_EmbedderCode = take8(response);
    takeIdd(response, 0, 8, item.idd);
    return antennaMode ? parseInventoryAntennas(response, item) : 0;
}

int PlBase::parseInventoryTrType83(ZkPayl& response, TagItem& item, bool antennaMode) {
    if (bytesLeft(response) < 2) PL_FAIL(kErrPayloadLength);
    item.iddType = take8(response);
    const uint32_t n = take8(response);
    if (bytesLeft(response) < n) PL_FAIL(kErrPayloadLength);
    takeIdd(response, 0, n, item.idd);
    return antennaMode ? parseInventoryAntennas(response, item) : 0;
}

int PlBase::parseInventoryTrTypeC2(ZkPayl& response, TagItem& item, bool /*antennaMode*/) {
    if (bytesLeft(response) < 2) PL_FAIL(kErrPayloadLength);
    const uint32_t n = take16(response);
    if (bytesLeft(response) < n) PL_FAIL(kErrPayloadLength);
    takeIdd(response, 0, n, item.idd);
    return 0;
}

int PlBase::parseInventoryAntennas(ZkPayl& response, TagItem& item) {
    if (bytesLeft(response) < 1) PL_FAIL(kErrPayloadLength);
    const uint32_t n = take8(response);
    if (bytesLeft(response) < n * kAntennaRecordSize) PL_FAIL(kErrPayloadLength);
    std::vector<RssiItem> records(n);
    for (RssiItem& rec : records) {
        rec.antennaNo = take8(response);
        rec.auxByte = take8(response);
        rec.rssi = take8(response);
        rec.phaseRaw = take16(response);
        rec.auxWord = take16(response);
    }
    item.rssiItems = std::move(records);
    return 0;
}

}  // namespace Payload
}  // namespace KELM
