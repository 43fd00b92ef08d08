// What a queued record of a reader's own request costs in heap: its own
// bytes, whatever else the request carried behind its records. The
// program's operator new and delete are replaced here to count the bytes
// allocated and not yet freed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "IntRdrBase.h"
#include "Payload.h"
#include "replacedAllocation.h"
#include "simRequests.h"

namespace {

std::atomic<long long> g_live{0};

// Each block carries its size in front, so that a plain delete knows it.
constexpr size_t kHeader = alignof(std::max_align_t);

void* allocate(size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (block == nullptr) return nullptr;
    *reinterpret_cast<size_t*>(block) = size;
    g_live.fetch_add(static_cast<long long>(size), std::memory_order_relaxed);
    return block + kHeader;
}
void release(void* p) {
    if (p == nullptr) return;
    unsigned char* block = static_cast<unsigned char*>(p) - kHeader;
    g_live.fetch_sub(static_cast<long long>(*reinterpret_cast<size_t*>(block)), std::memory_order_relaxed);
    std::free(block);
}

}  // namespace

TESTSUPPORT_REPLACE_ALLOCATION(allocate, release)

namespace {

namespace req = sim::requests;
using Bytes = std::vector<unsigned char>;

constexpr uint32_t kRequests = 1000;

// Record n: a 12-byte tag event (layout word, transponder of type 0x00 with
// a 6-byte IDD whose last byte is n). A request is refused with any byte
// behind its records, so the request is its header and the record; the
// bound below holds a record to a small multiple of its bytes, far below
// the receive buffer it was parsed from.
Bytes tagRequest(uint8_t n) {
    req::TagEventRecord r;
    r.layout = 0x0004;
    r.trType = 0x00;
    r.trPart = req::trPart00({1, 2, 3, 4, 5, n});
    return req::tagEvents({r});
}
// Data set n: its length and its antenna byte.
Bytes brmRequest(uint8_t n) { return Bytes{0x22, 0x00, 0x10, 0x00, 0x01, 0x00, 0x03, n}; }

void fill(KELM::Payload::PlBuf& buf, const Bytes& request) {
    std::copy(request.begin(), request.end(), buf.request.m_data);
    buf.request.m_length = static_cast<uint32_t>(request.size());
    buf.request.m_cursor = buf.request.m_data;
}

// kRequests requests go into the queue, each with one record; the heap
// they leave behind, per record, stays a small multiple of the record's 12
// bytes (the queue's entry and the shared header included), and each
// record pops as it was sent.
TEST(NotifyRecordMemory, AQueuedRecordKeepsOnlyItsOwnBytes) {
    struct Case {
        const char* name;
        Bytes (*request)(uint8_t n);
        int (*handle)(KELM::Payload::PlBase&, KELM::Payload::PlBuf&, KELM::Internal::ReaderBase&);
        int (*popped)(KELM::Internal::ReaderBase&);  // the record's number, -1 when none
    };
    const Case cases[] = {
        {"tag events", tagRequest,
         [](KELM::Payload::PlBase& pl, KELM::Payload::PlBuf& buf, KELM::Internal::ReaderBase& b) {
             return pl.eventTags_2B(buf, b.tagEventQueue);
         },
         [](KELM::Internal::ReaderBase& b) {
             std::unique_ptr<const KELM::TagEventItem> item;
             return b.tagEventQueue.pop(item) && item->idd.size() == 6 ? int{item->idd[5]} : -1;
         }},
        {"buffered data", brmRequest,
         [](KELM::Payload::PlBase& pl, KELM::Payload::PlBuf& buf, KELM::Internal::ReaderBase& b) {
             return pl.eventBuffer_22(buf, b.brmItemQueue, true);
         },
         [](KELM::Internal::ReaderBase& b) {
             std::unique_ptr<const KELM::BrmItem> item;
             return b.brmItemQueue.pop(item) ? int{item->antennas.antenna} : -1;
         }},
    };
    auto base = std::make_unique<KELM::Internal::ReaderBase>(KELM::BiDirectional);
    KELM::Payload::PlBase pl;
    auto buf = std::make_unique<KELM::Payload::PlBuf>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> requests;
        for (uint32_t i = 0; i < kRequests; ++i) requests.push_back(c.request(static_cast<uint8_t>(i)));
        const long long before = g_live.load();
        for (const Bytes& r : requests) {
            fill(*buf, r);
            ASSERT_EQ(0, c.handle(pl, *buf, *base));
        }
        const long long perRecord = (g_live.load() - before) / kRequests;
        EXPECT_LT(perRecord, 12 * 12) << "bytes of heap per queued record";
        for (uint32_t i = 0; i < kRequests; ++i) ASSERT_EQ(static_cast<int>(i & 0xFF), c.popped(*base));
        EXPECT_EQ(-1, c.popped(*base));
    }
}

}  // namespace
