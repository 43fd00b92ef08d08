// Buffered data, tag events, diagnostic events and input events: the read
// commands, the requests the reader sends on its own, and their records.
// Every read is checked against the bytes left in the received payload, so a
// record that announces more than it holds ends with -102.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/RecordQueue.h"
#include "KelmLogger.h"
#include "records/KelmBrmItem.h"
#include "records/KelmDateTime.h"
#include "records/KelmDiagEventItem.h"
#include "records/KelmInputEventItem.h"
#include "records/KelmTagEventItem.h"
#include "records/KelmTagItem.h"
#include "Payload.h"
#include "PayloadAmount.h"
#include "PayloadCommand.h"

namespace KELM {
namespace Payload {

namespace {

constexpr unsigned char kCmdReadBuffer = 0x22;
constexpr unsigned char kCmdClearBuffer = 0x32;  // the acknowledge of buffered data
constexpr unsigned char kCmdTagEvents = 0x2B;
constexpr unsigned char kCmdDiagEvents = 0x2D;
constexpr unsigned char kCmdReaderDiag = 0x6E;
constexpr unsigned char kStatusDataOverflow = 0x93;  // data returned, more was lost
constexpr uint32_t kMaxCount = 0xFFFF;
constexpr uint16_t kPcXpcW1Flag = 0x0200;

// The read cursor helpers; callers have checked that the bytes are there.
uint8_t take8(ZkPayl& p) { return *p.m_cursor++; }
uint16_t take16(ZkPayl& p) {
    const uint16_t v = static_cast<uint16_t>((p.m_cursor[0] << 8) | p.m_cursor[1]);
    p.m_cursor += 2;
    return v;
}
uint32_t take32(ZkPayl& p) {
    const uint32_t v = (static_cast<uint32_t>(p.m_cursor[0]) << 24) | (static_cast<uint32_t>(p.m_cursor[1]) << 16) |
                       (static_cast<uint32_t>(p.m_cursor[2]) << 8) | p.m_cursor[3];
    p.m_cursor += 4;
    return v;
}
void takeBytes(ZkPayl& p, uint32_t count, std::vector<uint8_t>& bytes) {
    bytes.assign(p.m_cursor, p.m_cursor + count);
    p.m_cursor += count;
}

void setNoAnswer(ZkPayl& response) {
    response.m_length = 0;
    response.m_cursor = response.m_data;
}

// The preset answer [command][0x0E] of the list forms. An empty request has
// no command byte to answer with: no answer then, and -102.
bool presetFailureAnswer(PlBuf& buf) {
    if (buf.request.m_length == 0) {
        setNoAnswer(buf.response);
        return false;
    }
    buf.setStandardResponse(-1);
    return true;
}

bool isDataStatus(int status) { return status == 0x00 || status == kStatusDataOverflow; }

// Request [command][0x00 when withZero][count(2)].
void countRequest(PlBuf& buf, unsigned char command, bool withZero, uint32_t count) {
    unsigned char* c = buf.request.m_data;
    *c++ = command;
    if (withZero) *c++ = 0x00;
    *c++ = static_cast<unsigned char>(count >> 8);
    *c++ = static_cast<unsigned char>(count);
    finishRequest(buf.request, c);
}

// Offset of the cursor into the payload.
uint32_t offsetOf(const ZkPayl& p) { return static_cast<uint32_t>(p.m_cursor - p.m_data); }

// Checks count records at the cursor with parse (one record at the cursor;
// 0 or its error), noting in starts where each begins and, behind the last,
// where it ends; records take at least minSize bytes each. The first
// failure ends the list and is returned: starts then ends with the failing
// record's start, behind the records before it.
template <typename Parse>
int checkRecords(ZkPayl& p, uint32_t count, uint32_t minSize, std::vector<uint32_t>& starts, Parse parse) {
    starts.reserve(std::min<size_t>(count, bytesLeft(p) / minSize) + 1);
    for (uint32_t i = 0; i < count; ++i) {
        starts.push_back(offsetOf(p));
        const int r = parse(p);
        if (r != 0) return r;
    }
    starts.push_back(offsetOf(p));
    return 0;
}

// As checkRecords, for a list that begins with its 2-byte record count; a
// missing count is -102, logged for signature. A count above asked (the
// records a read asked for; kMaxCount for a request of the reader's own) or
// any byte behind the counted records is -104: the count does not describe
// the list, in a read's answer as in a request, which is then neither queued
// nor acknowledged.
template <typename Parse>
int checkList(const PlBase& pl, ZkPayl& p, uint32_t minSize, std::vector<uint32_t>& starts, const char* signature,
              Parse parse, uint32_t asked = kMaxCount) {
    if (bytesLeft(p) < 2) {
        pl.logResult(signature, __LINE__, kErrPayloadLength);
        return kErrPayloadLength;
    }
    const uint32_t count = take16(p);
    int r = Amount::atMost(count, asked);
    if (r == 0) r = checkRecords(p, count, minSize, starts, parse);
    if (r == 0) r = Amount::allRead(p);
    if (r == kErrPayloadParser) pl.logResult(signature, __LINE__, r);
    return r;
}

// " record" or " records", as count asks.
const char* records(size_t count) { return count == 1 ? " record" : " records"; }

// Queues the records of a request the reader sent, every one of them
// parsed, as held: the reader is told it may delete them, so no later push
// may drop them. When they would push held ones out of a full queue none
// goes in and the result is false: the request is then not acknowledged, so
// the reader keeps the records and sends them again. That is logged with
// the count.
template <typename T>
bool queueAcknowledged(const PlBase& pl, RecordQueue<T>& queue, const ZkPayl& p, const std::vector<uint32_t>& starts,
                       uint32_t context, typename RecordQueue<T>::Build build, const char* name) {
    if (queue.pushRequest(p.m_data, starts, context, build, RecordPush::Held)) return true;
    const size_t count = starts.size() - 1;
    if (Logger::KelmLogger* log = pl.getLogger())
        ZK_LOG_ERROR(log, Logger::KelmLogger::kLogCallback, "",
                     name << " queue full: " << count << records(count) << " left unacknowledged");
    return false;
}

// Records that are not held (of a read, or of a request whose answer does
// not have the reader delete them) and that the held records leave no room
// for: none of them was queued. Logged with the count; gives kErrQueueFull.
int refusedBesideHeld(const PlBase& pl, size_t count, const char* name, bool read) {
    if (Logger::KelmLogger* log = pl.getLogger())
        ZK_LOG_ERROR(log, read ? Logger::KelmLogger::kLogPayload : Logger::KelmLogger::kLogCallback, "",
                     name << " queue full: " << count << records(count)
                          << (read ? " not queued, left in the reader" : " not queued"));
    return kErrQueueFull;
}

// A read asks for no more records than the queue takes beside the held
// ones: pushed, more would drop the read's own first records while it gave
// 0, and the application may then clear the reader's buffer. Refused,
// nothing is sent and the records stay in the reader.
template <typename T>
int roomForRead(const PlBase& pl, const RecordQueue<T>& queue, uint32_t count, const char* name) {
    if (queue.hasRoomBesideHeld(count)) return 0;
    return refusedBesideHeld(pl, count, name, true);
}

// As RecordQueue::pushRequest with how, for records that are not held;
// kErrQueueFull (logged) when refused, else 0.
template <typename T>
int queueBesideHeld(const PlBase& pl, RecordQueue<T>& queue, const ZkPayl& p, const std::vector<uint32_t>& starts,
                    uint32_t context, typename RecordQueue<T>::Build build, RecordPush how, const char* name,
                    bool read) {
    if (queue.pushRequest(p.m_data, starts, context, build, how)) return 0;
    return refusedBesideHeld(pl, starts.size() - 1, name, read);
}

// A queued record is built again at pop, on the popping thread: its bytes go
// into that thread's own scratch payload (made on its first pop) and are
// parsed without a logger, as they parsed once already.
ZkPayl& scratchPayload(const unsigned char* bytes, uint32_t length) {
    thread_local std::unique_ptr<ZkPayl> scratch;
    if (!scratch) scratch = std::make_unique<ZkPayl>();
    length = std::min<uint32_t>(length, ZkPayl::kMaxPayload);
    if (length != 0) std::memcpy(scratch->m_data, bytes, length);
    scratch->m_length = length;
    scratch->m_cursor = scratch->m_data;
    return *scratch;
}

PlBase& quietParser() {
    static PlBase parser;  // no logger; parsing reads nothing else of it
    return parser;
}

// Layout bytes 1 and 2 of buffered data as the context of its records.
uint32_t brmContext(const BrmLayout& layout) {
    return layout.byte1 | (static_cast<uint32_t>(layout.byte2) << 8);
}

// The bytes of a data set run from its length field to the end of its last
// sector, which may come before the end its length field declares (the next
// data set starts there). Only those bytes are kept, so the copy's length
// field is set to them before the data set is read again.
bool buildBrmItem(const unsigned char* bytes, uint32_t length, uint32_t context, BrmItem& item) {
    BrmLayout layout;
    layout.byte1 = static_cast<uint8_t>(context);
    layout.byte2 = static_cast<uint8_t>(context >> 8);
    ZkPayl& p = scratchPayload(bytes, length);
    if (p.m_length < 2) return false;
    p.m_data[0] = static_cast<unsigned char>(p.m_length >> 8);
    p.m_data[1] = static_cast<unsigned char>(p.m_length);
    return quietParser().parseReadBufferItem(p, item, layout) == 0;
}

bool buildTagEvent(const unsigned char* bytes, uint32_t length, uint32_t, TagEventItem& item) {
    return quietParser().parseTagEventItem(scratchPayload(bytes, length), item) == 0;
}

bool buildDiagEvent(const unsigned char* bytes, uint32_t length, uint32_t, DiagEventItem& item) {
    return quietParser().parseDiagEventItem(scratchPayload(bytes, length), item) == 0;
}

}  // namespace

#define PL_FAIL(code)                  \
    do {                               \
        KELM_PL_LOG_RESULT(*this, code); \
        return (code);                 \
    } while (0)

// Date of the event records: century, year within the century, month, day.
// Only the date part is set.
static int parseRecordDate(PlBase& pl, ZkPayl& payload, DateTime& dateTime) {
    if (bytesLeft(payload) < 4) {
        KELM_PL_LOG_RESULT(pl, kErrPayloadLength);
        return kErrPayloadLength;
    }
    const unsigned char* const centuryAndYear = payload.m_cursor;
    const int century = take8(payload);
    const int year = take8(payload);
    dateTime.year = century * 100 + year;
    dateTime.month = take8(payload);
    dateTime.day = take8(payload);
    keepCalendarDate(centuryAndYear, dateTime);
    return 0;
}

// ---------------------------------------------------------------- 0x22

int PlBase::readBuffer_22(PlBuf& buf, uint32_t count, BrmItemQueue& queue) {
    if (count > kMaxCount) PL_FAIL(kErrCommandParameter);
    const int room = roomForRead(*this, queue, count, "Buffered-read");
    if (room != 0) return room;
    countRequest(buf, kCmdReadBuffer, false, count);
    int r = transceive(buf);
    if (r != 0) return r;
    const int status = buf.responseState(nullptr);
    if (!isDataStatus(status)) {
        KELM_PL_LOG_RESULT(*this, status);
        return status;
    }
    ZkPayl& p = buf.response;
    if (bytesLeft(p) < 1) PL_FAIL(kErrPayloadLength);
    BrmLayout layout;
    layout.byte1 = take8(p);
    if ((layout.byte1 & 0x80) != 0) {
        if (bytesLeft(p) < 1) PL_FAIL(kErrPayloadLength);
        layout.byte2 = take8(p);
    }
    if (bytesLeft(p) < 2) PL_FAIL(kErrPayloadLength);
    const uint32_t sets = take16(p);
    // More data sets than asked for, or data sets behind the counted ones,
    // are no answer to this read.
    if (Amount::atMost(sets, count) != 0) PL_FAIL(kErrPayloadParser);
    // Queued only once every data set parsed: the reader keeps its data until
    // it is cleared, so after a failure the application reads the same sets
    // again and must not find the first ones queued twice.
    std::vector<std::unique_ptr<const BrmItem>> items;
    items.reserve(std::min<size_t>(sets, bytesLeft(p) / 2 + 1));
    for (uint32_t i = 0; i < sets; ++i) {
        auto item = std::make_unique<BrmItem>();
        r = parseReadBufferItem(p, *item, layout);
        if (r != 0) return r;
        items.emplace_back(std::move(item));
    }
    if (Amount::allRead(p) != 0) PL_FAIL(kErrPayloadParser);
    if (!queue.pushAll(items)) return refusedBesideHeld(*this, items.size(), "Buffered-read", true);
    return status;
}

int PlBase::eventBuffer_22(PlBuf& buf, BrmItemQueue& queue, bool acknowledge) {
    // The acknowledge [0x32] has the reader delete the data it sent, so it
    // stays only when every data set was queued for good.
    buf.response.m_data[0] = kCmdClearBuffer;
    buf.response.m_length = 1;
    buf.response.m_cursor = buf.response.m_data + 1;
    const int status = buf.requestState(nullptr);
    if (status < 0) {
        setNoAnswer(buf.response);
        KELM_PL_LOG_RESULT(*this, status);
        return status;
    }
    ZkPayl& p = buf.request;
    int r = 0;
    BrmLayout layout;
    if (bytesLeft(p) < 1) {
        r = kErrPayloadLength;
    } else {
        layout.byte1 = take8(p);
        if ((layout.byte1 & 0x80) != 0) {
            if (bytesLeft(p) < 1)
                r = kErrPayloadLength;
            else
                layout.byte2 = take8(p);
        }
        if (r == 0 && bytesLeft(p) < 2) r = kErrPayloadLength;
    }
    if (r != 0) {
        setNoAnswer(buf.response);
        PL_FAIL(r);
    }
    // Every data set takes at least its two length bytes.
    const uint32_t sets = take16(p);
    std::vector<uint32_t> starts;
    BrmItem scratch;  // checked here, built again at pop
    r = checkRecords(p, sets, 2, starts, [&](ZkPayl& q) { return parseReadBufferItem(q, scratch, layout); });
    if (r == 0 && Amount::allRead(p) != 0) {
        // Bytes behind the counted data sets: the count does not describe
        // this request, so none of it is queued or acknowledged.
        KELM_PL_LOG_RESULT(*this, kErrPayloadParser);
        setNoAnswer(buf.response);
        return kErrPayloadParser;
    }
    if (r != 0) {
        // Not answered. With the acknowledgement on, the reader sends the
        // same data sets again, so none of them is queued now; without it,
        // those before the failing one are queued as they parsed.
        // Refused beside acknowledged ones, they are logged; the parse
        // error stays the result.
        if (!acknowledge)
            queueBesideHeld(*this, queue, p, starts, brmContext(layout), &buildBrmItem, RecordPush::All,
                            "Buffered-read", false);
        setNoAnswer(buf.response);
        return r;
    }
    if (!acknowledge) {
        const int queued = queueBesideHeld(*this, queue, p, starts, brmContext(layout), &buildBrmItem,
                                           RecordPush::All, "Buffered-read", false);
        if (queued != 0) return queued;
    } else if (!queueAcknowledged(*this, queue, p, starts, brmContext(layout), &buildBrmItem, "Buffered-read")) {
        // These stay with the reader, which sends them again, rather than
        // push acknowledged ones out.
        setNoAnswer(buf.response);
        return kErrQueueFull;
    }
    return status;
}

int PlBase::parseReadBufferItem(ZkPayl& p, BrmItem& item, const BrmLayout& layout) {
    if (bytesLeft(p) < 2) PL_FAIL(kErrPayloadLength);
    const uint32_t length = take16(p);
    if (length < 2 || length - 2 > bytesLeft(p)) PL_FAIL(kErrPayloadLength);
    // The sectors must lie inside the data set's own length: every read
    // below sees the payload end there, and a sector running past it is
    // -102, never taken from the bytes behind the data set.
    const BlockBounds end(p, offsetOf(p) + length - 2);
    item.clear();
    const uint8_t l1 = layout.byte1;
    const uint8_t l2 = (l1 & 0x80) != 0 ? layout.byte2 : 0;

    if ((l1 & 0x01) != 0) {  // transponder type, IDD type, IDD length n, IDD part
        if (bytesLeft(p) < 3) PL_FAIL(kErrPayloadLength);
        item.trType = take8(p);
        item.iddType = take8(p);
        uint32_t n = take8(p);
        if (n > bytesLeft(p)) PL_FAIL(kErrPayloadLength);
        if (item.trType == 0x09 || item.trType == 0x84) {
            if (n < 2) PL_FAIL(kErrPayloadParser);
            item.epcC1G2_Pc = take16(p);
            n -= 2;
            if ((item.epcC1G2_Pc & kPcXpcW1Flag) != 0) {
                if (n < 2) PL_FAIL(kErrPayloadParser);
                item.epcC1G2_XpcW1 = take16(p);
                n -= 2;
            }
        } else if (item.trType == 0x03 && (l2 & 0x04) != 0) {
            if (n != 10 && n != 12) PL_FAIL(kErrPayloadParser);
            item.iso15693_Byte0 = take8(p);
            item.iso15693_Dsfid = take8(p);
            if (n == 12) {
                item.iso15693_Byte2 = take8(p);
                item.iso15693_Byte3 = take8(p);
            }
            n = 8;
        }
        takeBytes(p, n, item.idd);
    }
    if ((l1 & 0x02) != 0) {  // data blocks
        if (bytesLeft(p) < 3) PL_FAIL(kErrPayloadLength);
        const uint32_t c = take16(p);
        const uint32_t s = take8(p);
        if (c * s > bytesLeft(p)) PL_FAIL(kErrPayloadLength);
        item.dataBlocks.blockCount = c;
        item.dataBlocks.blockSize = s;
        takeBytes(p, c * s, item.dataBlocks.data);
    }
    if ((l1 & 0x20) != 0) {
        const int r = parseTime(p, item.dateTime);
        if (r != 0) return r;
    }
    if ((l1 & 0x40) != 0) {
        const int r = parseRecordDate(*this, p, item.dateTime);
        if (r != 0) return r;
    }
    if ((l1 & 0x10) != 0) {  // antenna byte, with its extension
        const uint32_t need = (l2 & 0x08) != 0 ? 9 : 1;
        if (bytesLeft(p) < need) PL_FAIL(kErrPayloadLength);
        item.antennas.antenna = take8(p);
        if (need == 9) {
            item.antennas.extWord = take16(p);
            item.antennas.extByte1 = take8(p);
            item.antennas.extByte2 = take8(p);
            p.m_cursor += 4;  // not used
        }
    }
    if ((l2 & 0x01) != 0) {
        if (bytesLeft(p) < 2) PL_FAIL(kErrPayloadLength);
        item.input.input = take8(p);
        item.input.inputExt = take8(p);
    }
    if ((l2 & 0x02) != 0) {
        if (bytesLeft(p) < 6) PL_FAIL(kErrPayloadLength);
        for (uint8_t& b : item.mac.address) b = take8(p);
    }
    // Bit 0x04 of layout byte 2 announced the ISO 15693 extension when the
    // data set carried one; otherwise it announces the scanner id.
    if ((l2 & 0x04) != 0 && item.iso15693_Byte0 == -1) {
        if (bytesLeft(p) < 2) PL_FAIL(kErrPayloadLength);
        item.scannerId.idType = take8(p);
        const uint32_t k = take8(p);
        if (k > bytesLeft(p)) PL_FAIL(kErrPayloadLength);
        item.scannerId.id.assign(reinterpret_cast<const char*>(p.m_cursor), k);
        p.m_cursor += k;
    }
    if ((l2 & 0x20) != 0) {
        if (bytesLeft(p) < 1) PL_FAIL(kErrPayloadLength);
        item.direction.value = take8(p);
    }
    if ((l2 & 0x10) != 0) {  // RSSI entries
        if (bytesLeft(p) < 1) PL_FAIL(kErrPayloadLength);
        const uint32_t m = take8(p);
        if (m * 6 > bytesLeft(p)) PL_FAIL(kErrPayloadLength);
        for (uint32_t i = 0; i < m; ++i) {
            RssiItem rssi;
            rssi.antennaNo = take8(p);
            rssi.rssi = take8(p);
            rssi.phaseRaw = take16(p);
            rssi.auxWord = take16(p);
            item.rssiItems.push_back(rssi);
        }
    }
    return 0;
}

// ---------------------------------------------------------------- 0x2B

int PlBase::readTagEvents_2B(PlBuf& buf, uint32_t count, TagEventQueue& queue) {
    if (count > kMaxCount) PL_FAIL(kErrCommandParameter);
    const int room = roomForRead(*this, queue, count, "Tag event");
    if (room != 0) return room;
    countRequest(buf, kCmdTagEvents, true, count);
    const int r = transceive(buf);
    if (r != 0) return r;
    const int status = buf.responseState(nullptr);
    if (!isDataStatus(status)) {
        KELM_PL_LOG_RESULT(*this, status);
        return status;
    }
    const int parsed = parseAllTagEvents(buf.response, queue, count);
    return parsed < 0 ? parsed : status;
}

int PlBase::eventTags_2B(PlBuf& buf, TagEventQueue& queue) {
    if (!presetFailureAnswer(buf)) PL_FAIL(kErrPayloadLength);
    const int status = buf.requestState(nullptr);
    if (status < 0) PL_FAIL(status);
    std::vector<uint32_t> starts;
    TagEventItem scratch;  // checked here, built again at pop
    const int r = checkList(*this, buf.request, 4, starts, __PRETTY_FUNCTION__, [&](ZkPayl& q) {
        scratch.clear();
        return parseTagEventItem(q, scratch);
    });
    // Answered [2B 0E] on a failure: the reader sends every record again,
    // so none is queued now.
    if (r != 0) return r;
    if (!queueAcknowledged(*this, queue, buf.request, starts, 0, &buildTagEvent, "Tag event")) return kErrQueueFull;
    buf.setStandardResponse(0);
    return status;
}

// Queued only once every record parsed: the reader keeps its records, so a
// read that failed is read again and must not find the first ones queued.
int PlBase::parseAllTagEvents(ZkPayl& p, TagEventQueue& queue, uint32_t asked) {
    std::vector<uint32_t> starts;
    TagEventItem scratch;  // checked here, built again at pop
    const int r = checkList(
        *this, p, 4, starts, __PRETTY_FUNCTION__,
        [&](ZkPayl& q) {
            scratch.clear();
            return parseTagEventItem(q, scratch);
        },
        asked);
    if (r != 0) return r;
    return queueBesideHeld(*this, queue, p, starts, 0, &buildTagEvent, RecordPush::Each, "Tag event", true);
}

int PlBase::parseTagEventItem(ZkPayl& p, TagEventItem& item) {
    if (bytesLeft(p) < 4) PL_FAIL(kErrPayloadLength);
    const uint32_t layout = take32(p);
    int r = 0;
    if ((layout & 0x0001) != 0 && (r = parseRecordDate(*this, p, item.dateTime)) != 0) return r;
    if ((layout & 0x0002) != 0 && (r = parseTime(p, item.dateTime)) != 0) return r;
    if ((layout & 0x0004) != 0) {
        if (bytesLeft(p) < 1) PL_FAIL(kErrPayloadLength);
        item.trType = take8(p);
        switch (item.trType) {
            case 0x00: r = parseTagItemTrType00(p, item); break;
            case 0x03: r = parseTagItemTrType03(p, item); break;
            case 0x09: r = parseTagItemTrType09(p, item); break;
            case 0x84: r = parseTagItemTrType84(p, item); break;
            case 0xC2: r = parseTagItemTrTypeC2(p, item); break;
            default: {
                Logger::KelmLogger* const log = getLogger();
                if (log != nullptr && log->isLogOn(kLogPayloadOrError)) {
                    try {
                        char hex[16];
                        std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(item.trType));
                        log->logStatement(log->currentLogTime(), __PRETTY_FUNCTION__, __LINE__, false,
                                          std::string(), std::string("Unsupported TrType=0x") + hex);
                    } catch (...) {
                        // Logging never disturbs the parse it reports.
                    }
                }
                return kErrPayloadParser;
            }
        }
        if (r != 0) return r;
    }
    // Crossed on purpose: 0x0010 fills the third sector, 0x0040 the first.
    static const struct {
        uint32_t bit;
        int sector;
    } kBlocks[] = {{0x0010, 2}, {0x0020, 1}, {0x0040, 0}};
    for (const auto& b : kBlocks) {
        if ((layout & b.bit) != 0 && (r = parseTagEventDb(p, item.dataBlocks[b.sector])) != 0) return r;
    }
    if ((layout & 0x0200) != 0) {
        if (bytesLeft(p) < 6) PL_FAIL(kErrPayloadLength);
        if (item.rssiItems.empty()) item.rssiItems.emplace_back();
        RssiItem& rssi = item.rssiItems.front();
        rssi.antennaNo = take8(p);
        rssi.rssi = take8(p);
        rssi.phaseRaw = take16(p);
        p.m_cursor += 2;  // not used
    }
    if ((layout & 0x1000) != 0) {
        if (bytesLeft(p) < 2) PL_FAIL(kErrPayloadLength);
        item.input.input = take8(p);
        item.input.inputExt = take8(p);
    }
    if ((layout & 0x2000) != 0) {
        if (bytesLeft(p) < 1) PL_FAIL(kErrPayloadLength);
        item.direction.value = take8(p);
    }
    if ((layout & 0x4000) != 0) {
        if (bytesLeft(p) < 4) PL_FAIL(kErrPayloadLength);
        item.eventWord = static_cast<int32_t>(take32(p));
    }
    return 0;
}

int PlBase::parseTagEventDb(ZkPayl& p, TagEventItem::SectorDataBlocks& sector) {
    if (bytesLeft(p) < 5) PL_FAIL(kErrPayloadLength);
    sector.blockAddress = take16(p);
    sector.blockCount = take16(p);
    sector.blockSize = take8(p);
    const uint32_t size = sector.blockCount * sector.blockSize;
    if (size > bytesLeft(p)) PL_FAIL(kErrPayloadLength);
    takeBytes(p, size, sector.data);
    return 0;
}

// ---------------------------------------------------------------- 0x2D, 0x6E

int PlBase::readDiagEvents_2D(PlBuf& buf, uint32_t count, DiagEventQueue& queue) {
    if (count > kMaxCount) PL_FAIL(kErrCommandParameter);
    const int room = roomForRead(*this, queue, count, "Diagnostic event");
    if (room != 0) return room;
    countRequest(buf, kCmdDiagEvents, true, count);
    const int r = transceive(buf);
    if (r != 0) return r;
    const int status = buf.responseState(nullptr);
    if (!isDataStatus(status)) {
        KELM_PL_LOG_RESULT(*this, status);
        return status;
    }
    const int parsed = parseAllDiagEvents(buf.response, queue, count);
    return parsed < 0 ? parsed : status;
}

int PlBase::eventDiags_2D(PlBuf& buf, DiagEventQueue& queue) {
    if (!presetFailureAnswer(buf)) PL_FAIL(kErrPayloadLength);
    const int status = buf.requestState(nullptr);
    if (status < 0) PL_FAIL(status);
    std::vector<uint32_t> starts;
    const int r = checkList(*this, buf.request, 4, starts, __PRETTY_FUNCTION__, [&](ZkPayl& q) {
        DiagEventItem scratch;  // checked here, built again at pop
        return parseDiagEventItem(q, scratch);
    });
    // Answered [2D 0E] on a failure: the reader sends every record again.
    if (r != 0) return r;
    if (!queueAcknowledged(*this, queue, buf.request, starts, 0, &buildDiagEvent, "Diagnostic event"))
        return kErrQueueFull;
    buf.setStandardResponse(0);
    return status;
}

// Queued only once every record parsed, as the tag events of a read.
int PlBase::parseAllDiagEvents(ZkPayl& p, DiagEventQueue& queue, uint32_t asked) {
    std::vector<uint32_t> starts;
    const int r = checkList(
        *this, p, 4, starts, __PRETTY_FUNCTION__,
        [&](ZkPayl& q) {
            DiagEventItem scratch;  // checked here, built again at pop
            return parseDiagEventItem(q, scratch);
        },
        asked);
    if (r != 0) return r;
    return queueBesideHeld(*this, queue, p, starts, 0, &buildDiagEvent, RecordPush::Each, "Diagnostic event", true);
}

int PlBase::parseDiagEventItem(ZkPayl& p, DiagEventItem& item) {
    if (bytesLeft(p) < 4) PL_FAIL(kErrPayloadLength);
    const uint32_t layout = take32(p);
    int r = 0;
    if ((layout & 0x01) != 0 && (r = parseRecordDate(*this, p, item.dateTime)) != 0) return r;
    if ((layout & 0x02) != 0 && (r = parseTime(p, item.dateTime)) != 0) return r;
    DiagEventItem::FlagSector* const sectors[] = {&item.error, &item.alert, &item.warning};
    const uint32_t sectorBits[] = {0x04, 0x08, 0x10};
    for (int s = 0; s < 3; ++s) {
        if ((layout & sectorBits[s]) == 0) continue;
        // Leading 0x00, length n, n state bytes, n supported-mask bytes.
        if (bytesLeft(p) < 2) PL_FAIL(kErrPayloadLength);
        if (take8(p) != 0x00) PL_FAIL(kErrPayloadParser);
        const uint32_t n = take8(p);
        if (2 * n > bytesLeft(p)) PL_FAIL(kErrPayloadLength);
        DiagEventItem::FlagSector& sector = *sectors[s];
        sector.reset(n);
        for (uint32_t i = 0; i < n; ++i) sector.flags[i] = take8(p);
        for (uint32_t i = 0; i < n; ++i) sector.supported[i] = take8(p);
    }
    if ((layout & 0x20) != 0) {  // leading 0x00, count m, m antenna values and states
        if (bytesLeft(p) < 2) PL_FAIL(kErrPayloadLength);
        if (take8(p) != 0x00) PL_FAIL(kErrPayloadParser);
        const uint32_t m = take8(p);
        if (5 * m > bytesLeft(p)) PL_FAIL(kErrPayloadLength);
        item.antennaStates.clear();
        for (uint32_t i = 0; i < m; ++i) {
            DiagEventItem::AntennaState state;
            state.antennaNumbers = take32(p);
            state.state = take8(p);
            item.antennaStates.push_back(state);
        }
    }
    return 0;
}

namespace {

void resetStatusItem(DiagEventItem& item) {
    item.error.reset(0);
    item.alert.reset(0);
    item.warning.reset(0);
}

std::unique_ptr<DiagEventItem> emptyStatusItem() {
    auto item = std::make_unique<DiagEventItem>();
    resetStatusItem(*item);
    return item;
}

// The two status bytes of a 0x6E request; context is the reader type.
bool buildDiagStatus(const unsigned char* bytes, uint32_t length, uint32_t readerType, DiagEventItem& item) {
    if (length < 2) return false;
    resetStatusItem(item);
    quietParser().parseReaderDiagMode01(scratchPayload(bytes, length), item, readerType);
    return true;
}

}  // namespace

int PlBase::readReaderDiagAll_6E(PlBuf& buf, DiagEventQueue& queue, uint32_t /*readerType*/) {
    unsigned char* c = buf.request.m_data;
    *c++ = kCmdReaderDiag;
    *c++ = 0xFF;
    finishRequest(buf.request, c);
    const int r = PL_EXCHANGE(buf);
    if (r != 0) return r;
    std::unique_ptr<const DiagEventItem> item(emptyStatusItem());
    if (!queue.push(item)) return refusedBesideHeld(*this, 1, "Diagnostic event", true);
    return 0;
}

int PlBase::eventReaderDiagAll_6E(PlBuf& buf, DiagEventQueue& queue, uint32_t readerType) {
    setNoAnswer(buf.response);
    const int status = buf.requestState(nullptr);
    if (status < 0) PL_FAIL(status);
    ZkPayl& p = buf.request;
    if (bytesLeft(p) < 2) PL_FAIL(kErrPayloadLength);
    const std::vector<uint32_t> starts{offsetOf(p), offsetOf(p) + 2};
    const int queued = queueBesideHeld(*this, queue, p, starts, readerType, &buildDiagStatus, RecordPush::Each,
                                       "Diagnostic event", false);
    return queued != 0 ? queued : status;
}

// ---------------------------------------------------------------- 0x2C, 0x74

namespace {

// One data set of a 0x2C request (layout word, then its sectors); a short
// one is logged as a result of signature.
int parseInputRecord(PlBase& pl, ZkPayl& p, InputEventItem& item, const char* signature) {
    if (bytesLeft(p) < 4) {
        pl.logResult(signature, __LINE__, kErrPayloadLength);
        return kErrPayloadLength;
    }
    const uint32_t layout = take32(p);
    int r = 0;
    if ((layout & 0x01) != 0 && (r = parseRecordDate(pl, p, item.dateTime)) != 0) return r;
    if ((layout & 0x02) != 0 && (r = pl.parseTime(p, item.dateTime)) != 0) return r;
    if ((layout & 0x1000) != 0) {
        if (bytesLeft(p) < 8) {
            pl.logResult(signature, __LINE__, kErrPayloadLength);
            return kErrPayloadLength;
        }
        item.inputChange = take32(p);
        item.inputState = take32(p);
    }
    return 0;
}

bool buildInputEvent(const unsigned char* bytes, uint32_t length, uint32_t, InputEventItem& item) {
    return parseInputRecord(quietParser(), scratchPayload(bytes, length), item, "") == 0;
}

// The input byte of a 0x74 request.
bool buildInputByte(const unsigned char* bytes, uint32_t length, uint32_t, InputEventItem& item) {
    if (length < 1) return false;
    const uint32_t b = bytes[0];
    item.inputChange = (b >> 4) ^ (b & 0x0F);
    item.inputState = b & 0x0F;
    return true;
}

}  // namespace

int PlBase::parseInputEventItem(ZkPayl& p, InputEventItem& item) {
    return parseInputRecord(*this, p, item, __PRETTY_FUNCTION__);
}

int PlBase::eventInput_2C(PlBuf& buf, InputEventQueue& queue) {
    if (!presetFailureAnswer(buf)) PL_FAIL(kErrPayloadLength);
    const int status = buf.requestState(nullptr);
    if (status < 0) PL_FAIL(status);
    const char* const signature = __PRETTY_FUNCTION__;
    std::vector<uint32_t> starts;
    const int r = checkList(*this, buf.request, 4, starts, signature, [&](ZkPayl& q) {
        InputEventItem scratch;  // checked here, built again at pop
        return parseInputRecord(*this, q, scratch, signature);
    });
    // Answered [2C 0E] on a failure: the reader sends every record again.
    if (r != 0) return r;
    if (!queueAcknowledged(*this, queue, buf.request, starts, 0, &buildInputEvent, "Input event"))
        return kErrQueueFull;
    buf.setStandardResponse(0);
    return status;
}

int PlBase::eventInput_74(PlBuf& buf, InputEventQueue& queue) {
    setNoAnswer(buf.response);
    const int status = buf.requestState(nullptr);
    if (status < 0) PL_FAIL(status);
    ZkPayl& p = buf.request;
    if (bytesLeft(p) < 1) PL_FAIL(kErrPayloadLength);
    // The input byte and nothing behind it: another amount is not this
    // request's layout, and none of it is queued.
    if (Amount::exactly(bytesLeft(p), 1) != 0) PL_FAIL(kErrPayloadParser);
    const std::vector<uint32_t> starts{offsetOf(p), offsetOf(p) + 1};
    p.m_cursor += 1;
    const int queued =
        queueBesideHeld(*this, queue, p, starts, 0, &buildInputByte, RecordPush::Each, "Input event", false);
    return queued != 0 ? queued : status;
}

#undef PL_FAIL

}  // namespace Payload
}  // namespace KELM
