// Records of the requests a reader sends on its own, and of the reads that
// fetch them, in both request modes: a request that is not acknowledged
// queues none of its records, so that the reader's resend queues each once;
// a request whose records do not fit beside acknowledged ones is refused, so
// that nothing acknowledged is ever dropped; a read queues all of an
// answer's records or none; an identification changes only what it carried;
// a buffered data set is read inside its own length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "IntRdrBase.h"
#include "KelmInvParam.h"
#include "Payload.h"
#include "ReaderModule.h"
#include "requestRig.h"
#include "simRequests.h"

namespace {

namespace req = sim::requests;
using requesttest::Bytes;
using requesttest::cat;
using requesttest::ModeCase;
using requesttest::RequestRig;

// Each kind of list request with records numbered n (carried in a field of
// their own), a record that does not parse, its group's queue, and the
// answers the reader gets.
constexpr int64_t kEmpty = -1;
const req::BrmLayout kAntennaLayout{0x10, 0x00};  // each data set: its antenna byte

Bytes tagRecord(uint8_t n) {
    req::TagEventRecord r;
    r.layout = 0x2000;  // the direction only
    r.direction = n;
    return req::tagEventRecord(r);
}
Bytes inputRecord(uint8_t n) {
    req::InputEventRecord r;
    r.layout = 0x1000;
    r.word1 = n;
    r.word2 = 0;
    return req::inputEventRecord(r);
}
Bytes diagRecord(uint8_t n) {
    req::DiagEventRecord r;
    r.layout = 0x20;  // one antenna state
    r.antennas = {{n, 0x01}};
    return req::diagEventRecord(r);
}
Bytes brmSet(uint8_t n) {
    req::BrmDataSet s;
    s.antenna = n;
    return req::brmDataSet(kAntennaLayout, s);
}

// [command][status][count][records], the count that of the records.
Bytes listOf(uint8_t command, const std::vector<Bytes>& records) {
    Bytes out{command, 0x00};
    if (command == req::kBufferedData) out.push_back(kAntennaLayout.byte1);
    out.push_back(static_cast<uint8_t>(records.size() >> 8));
    out.push_back(static_cast<uint8_t>(records.size()));
    for (const Bytes& r : records) out.insert(out.end(), r.begin(), r.end());
    return out;
}

struct Kind {
    const char* name;
    uint8_t command;
    Bytes (*record)(uint8_t n);
    Bytes bad;         // a record that does not parse (the last of its list)
    Bytes accepted;    // the answer when every record was queued
    Bytes refused;     // the answer otherwise (empty: none)
    int64_t (*pop)(KELM::ReaderModule&);
    void (*setMax)(KELM::ReaderModule&, size_t);
};
const Kind kKinds[] = {
    {"buffered data, acknowledged", req::kBufferedData, brmSet, {0x7F, 0xFF, 0x01}, {0x32}, {},
     [](KELM::ReaderModule& m) {
         const auto item = m.brm.popItem();
         return item ? int64_t{item->antennas.antenna} : kEmpty;
     },
     [](KELM::ReaderModule& m, size_t n) { m.brm.setQueueMaxItemCount(n); }},
    {"tag events", req::kTagEvents, tagRecord, {0x00, 0x00, 0x00, 0x04, 0x05}, {0x2B, 0x00}, {0x2B, 0x0E},
     [](KELM::ReaderModule& m) {
         const auto item = m.tagEvent.popItem();
         return item ? int64_t{item->direction.value} : kEmpty;
     },
     [](KELM::ReaderModule& m, size_t n) { m.tagEvent.setQueueMaxItemCount(n); }},
    {"input events", req::kInputEvents, inputRecord, {0x00, 0x00, 0x10, 0x00, 0x01}, {0x2C, 0x00}, {0x2C, 0x0E},
     [](KELM::ReaderModule& m) {
         const auto item = m.io.popInItem();
         return item ? int64_t{item->inputChange} : kEmpty;
     },
     [](KELM::ReaderModule& m, size_t n) { m.io.setInQueueMaxItemCount(n); }},
    {"diagnostic events", req::kDiagEvents, diagRecord, {0x00, 0x00, 0x00, 0x04, 0x01, 0x00}, {0x2D, 0x00},
     {0x2D, 0x0E},
     [](KELM::ReaderModule& m) {
         const auto item = m.diagnostic.popItem();
         return item && item->antennaStates.size() == 1 ? int64_t{item->antennaStates[0].antennaNumbers} : kEmpty;
     },
     [](KELM::ReaderModule& m, size_t n) { m.diagnostic.setQueueMaxItemCount(n); }},
};

std::vector<int64_t> popAll(const Kind& kind, KELM::ReaderModule& m) {
    std::vector<int64_t> got;
    for (int64_t n; (n = kind.pop(m)) != kEmpty;) got.push_back(n);
    return got;
}

// The states of the notices queued, oldest first; the queue is emptied.
std::vector<int> noticeStates(KELM::ReaderModule& m) {
    std::vector<int> states;
    int state = 0;
    while (m.async.popEvent(&state, nullptr) != KELM::EventNone) states.push_back(state);
    return states;
}

constexpr int kQueueFull = -127;

class NotifyRecords : public ::testing::TestWithParam<ModeCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(rig.connected);
        ASSERT_EQ(0, rig.module->async.startNotification(nullptr));
        rig.module->brm.setSendAcknowlegdeToBrmEvent_0x22(true);
    }
    // Sends the requests and returns the answers the reader got for them.
    std::vector<Bytes> send(const std::vector<Bytes>& requests) {
        const size_t before = rig.sim.answers().size();
        EXPECT_TRUE(rig.sendAndSettle(requests));
        return rig.answersFrom(before);
    }
    KELM::ReaderModule& module() { return *rig.module; }

    RequestRig rig{GetParam()};
};

// A request refused for a bad record is sent again by the reader as it was,
// and then again mended: each record reaches the application once.
TEST_P(NotifyRecords, ARefusedRequestQueuesNoneOfItsRecords) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        const Bytes bad = listOf(kind.command, {kind.record(1), kind.record(2), kind.bad});
        const Bytes good = listOf(kind.command, {kind.record(1), kind.record(2), kind.record(3)});
        std::vector<Bytes> expected = {kind.refused, kind.refused, kind.accepted};
        expected.erase(std::remove(expected.begin(), expected.end(), Bytes{}), expected.end());
        EXPECT_EQ(expected, send({bad, bad, good}));
        EXPECT_EQ((std::vector<int64_t>{1, 2, 3}), popAll(kind, module()));
    }
}

// Without the acknowledgement the reader is never told to delete its data,
// and the data sets before a bad one are queued as they parsed.
TEST_P(NotifyRecords, UnacknowledgedBufferedDataKeepsTheSetsBeforeABadOne) {
    const Kind& brm = kKinds[0];
    module().brm.setSendAcknowlegdeToBrmEvent_0x22(false);
    EXPECT_TRUE(send({listOf(brm.command, {brm.record(1), brm.record(2), brm.bad})}).empty());
    EXPECT_EQ((std::vector<int64_t>{1, 2}), popAll(brm, module()));
}

// With a maximum of 2, a third acknowledged record would push the first
// one out: its request is refused, its notice says the queue is full, and
// it is taken once the application made room.
TEST_P(NotifyRecords, AcknowledgedRecordsAreNeverDropped) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        kind.setMax(module(), 2);
        const Bytes first = listOf(kind.command, {kind.record(1)});
        const Bytes second = listOf(kind.command, {kind.record(2)});
        const Bytes third = listOf(kind.command, {kind.record(3)});
        std::vector<Bytes> expected = {kind.accepted, kind.accepted};
        if (!kind.refused.empty()) expected.push_back(kind.refused);
        EXPECT_EQ(expected, send({first, second, third}));
        EXPECT_EQ((std::vector<int>{0, 0, kQueueFull}), noticeStates(module()));
        EXPECT_EQ(1, kind.pop(module()));
        EXPECT_EQ((std::vector<Bytes>{kind.accepted}), send({third}));
        EXPECT_EQ((std::vector<int>{0}), noticeStates(module()));
        EXPECT_EQ((std::vector<int64_t>{2, 3}), popAll(kind, module()));
        // The application that wants none of them keeps none: acknowledged
        // and discarded, never refused for ever.
        kind.setMax(module(), 0);
        EXPECT_EQ((std::vector<Bytes>{kind.accepted}), send({first}));
        EXPECT_TRUE(popAll(kind, module()).empty());
        kind.setMax(module(), 100);
        module().async.clearEvent();
    }
}

// Records that the reader is not told to delete are not lost unknowingly
// behind acknowledged ones either: an input change (0x74) behind
// acknowledged input events, a diagnostic status (0x6E) behind acknowledged
// diagnostic events, buffered data without the acknowledgement behind
// acknowledged data sets. None of them is queued, none of the acknowledged
// ones leaves, and the notice says the queue is full; once the application
// made room they are queued again.
TEST_P(NotifyRecords, UnacknowledgedRecordsBehindAcknowledgedOnesAreReportedNotLost) {
    struct Case {
        const char* name;
        const Kind& filler;  // the acknowledged requests that fill the queue
        Bytes request;       // answered nothing
        size_t (*count)(KELM::ReaderModule&);
    };
    const Case cases[] = {
        {"input change 0x74", kKinds[2], req::inputChange(0x03),
         [](KELM::ReaderModule& m) { return m.io.inQueueItemCount(); }},
        {"diagnostic status 0x6E", kKinds[3], req::diagnosticStatus(0x01, 0x00),
         [](KELM::ReaderModule& m) { return m.diagnostic.queueItemCount(); }},
        {"buffered data, not acknowledged", kKinds[0], listOf(req::kBufferedData, {brmSet(9)}),
         [](KELM::ReaderModule& m) { return m.brm.queueItemCount(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.filler.setMax(module(), 2);
        const std::vector<Bytes> accepted{c.filler.accepted, c.filler.accepted};
        ASSERT_EQ(accepted, send({listOf(c.filler.command, {c.filler.record(1)}),
                                  listOf(c.filler.command, {c.filler.record(2)})}));
        module().brm.setSendAcknowlegdeToBrmEvent_0x22(false);
        EXPECT_TRUE(send({c.request}).empty());
        EXPECT_EQ((std::vector<int>{0, 0, kQueueFull}), noticeStates(module()));
        EXPECT_EQ(2u, c.count(module()));
        EXPECT_EQ(1, c.filler.pop(module())) << "the oldest acknowledged record is still there";
        EXPECT_TRUE(send({c.request}).empty());
        EXPECT_EQ((std::vector<int>{0}), noticeStates(module()));
        EXPECT_EQ(2u, c.count(module()));
        EXPECT_EQ(2, c.filler.pop(module()));
        c.filler.setMax(module(), 100);
        module().brm.setSendAcknowlegdeToBrmEvent_0x22(true);
        module().brm.clearQueue();
        module().io.clearInQueue();
        module().diagnostic.clearQueue();
    }
}

// A read whose records do not fit beside acknowledged ones queues none of
// them and fails with the queue-full code, so that the application does not
// clear the reader's buffer: the reader still holds them, and they are read
// once there is room.
TEST_P(NotifyRecords, AReadIntoAQueueFullOfAcknowledgedRecordsFailsAndQueuesNone) {
    struct Read {
        const char* name;
        const Kind& kind;
        std::vector<Bytes> sim::ReaderState::*records;
        int (*read)(KELM::ReaderModule&, uint32_t count);
    };
    const Read reads[] = {
        {"buffered data", kKinds[0], &sim::ReaderState::brmDataSets,
         [](KELM::ReaderModule& m, uint32_t n) { return m.brm.readReaderBuffer(n); }},
        {"tag events", kKinds[1], &sim::ReaderState::tagEvents,
         [](KELM::ReaderModule& m, uint32_t n) { return m.tagEvent.readReaderBuffer(n); }},
        {"diagnostic events", kKinds[3], &sim::ReaderState::diagEvents,
         [](KELM::ReaderModule& m, uint32_t n) { return m.diagnostic.readDiagnosticBuffer(n); }},
    };
    rig.sim.updateState([](sim::ReaderState& s) { s.brmLayout = {kAntennaLayout.byte1}; });
    for (const Read& r : reads) {
        SCOPED_TRACE(r.name);
        r.kind.setMax(module(), 3);
        ASSERT_EQ((std::vector<Bytes>{r.kind.accepted, r.kind.accepted}),
                  send({listOf(r.kind.command, {r.kind.record(1)}), listOf(r.kind.command, {r.kind.record(2)})}));
        rig.sim.updateState([&](sim::ReaderState& s) { s.*r.records = {r.kind.record(3), r.kind.record(4)}; });
        EXPECT_EQ(kQueueFull, r.read(module(), 2));
        EXPECT_EQ(kQueueFull, module().lastError());
        EXPECT_NE(std::string::npos, module().lastErrorText().find("Queue full")) << module().lastErrorText();
        EXPECT_EQ(1, r.kind.pop(module()));
        EXPECT_EQ(0, r.read(module(), 2));
        EXPECT_EQ((std::vector<int64_t>{2, 3, 4}), popAll(r.kind, module()));
        r.kind.setMax(module(), 100);
        module().async.clearEvent();
    }
}

// The reads keep the reader's records until they are cleared: a read that
// fails is read again and must find nothing of its first try queued.
TEST_P(NotifyRecords, ReadsQueueAllOfAnAnswerOrNone) {
    struct Read {
        const char* name;
        const Kind& kind;
        std::vector<Bytes> sim::ReaderState::*records;
        int (*read)(KELM::ReaderModule&);
    };
    const Read reads[] = {
        {"tag events", kKinds[1], &sim::ReaderState::tagEvents,
         [](KELM::ReaderModule& m) { return m.tagEvent.readReaderBuffer(3); }},
        {"diagnostic events", kKinds[3], &sim::ReaderState::diagEvents,
         [](KELM::ReaderModule& m) { return m.diagnostic.readDiagnosticBuffer(3); }},
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(r.name);
        rig.sim.updateState([&](sim::ReaderState& s) { s.*r.records = {r.kind.record(1), r.kind.bad, r.kind.record(3)}; });
        EXPECT_GT(0, r.read(module()));
        EXPECT_GT(0, r.read(module()));
        EXPECT_TRUE(popAll(r.kind, module()).empty());
        rig.sim.updateState(
            [&](sim::ReaderState& s) { s.*r.records = {r.kind.record(1), r.kind.record(2), r.kind.record(3)}; });
        EXPECT_EQ(0, r.read(module()));
        EXPECT_EQ((std::vector<int64_t>{1, 2, 3}), popAll(r.kind, module()));
    }
}

// An identification request that carries some of the blocks leaves what
// it did not carry as it was, the reader type and its images included.
TEST_P(NotifyRecords, IdentificationChangesOnlyWhatItCarried) {
    req::Identification full;
    full.setReaderType(100);
    full.deviceId = 0x1234;
    full.swMajor = 3;
    full.scannerId = "first";
    full.text2 = "kept";
    ASSERT_EQ((std::vector<Bytes>{{0x2A, 0x00}}), send({req::identification(full)}));
    ASSERT_EQ(100u, module().readerType());
    ASSERT_EQ(64u, rig.base().getConfigMemory(true).pageCount);

    req::Identification scannerOnly;
    scannerOnly.block = false;
    scannerOnly.scannerId = "second";
    req::Identification dateOnly;
    dateOnly.block = false;
    dateOnly.date = req::Date{2031, 7, 9};
    ASSERT_EQ((std::vector<Bytes>{{0x2A, 0x00}, {0x2A, 0x00}}),
              send({req::identification(scannerOnly), req::identification(dateOnly)}));
    EXPECT_EQ(100u, module().readerType());
    EXPECT_EQ(64u, rig.base().getConfigMemory(true).pageCount);
    const KELM::ReaderIdentification id = module().identification();
    EXPECT_EQ(0x1234u, id.deviceId);
    EXPECT_EQ(3, id.swMajor);
    EXPECT_EQ("second", id.scannerId);
    EXPECT_EQ("kept", id.text2);
    EXPECT_EQ(2031, id.dateTime.year);
    EXPECT_EQ(9, id.dateTime.day);
    const KELM::ReaderInfo info = rig.base().readerInfo();
    EXPECT_EQ(0x1234u, info.deviceInfo.deviceId);
    EXPECT_EQ("second", info.deviceInfo.scannerId);
    EXPECT_EQ(100u, (static_cast<unsigned>(info.rfcFw.readerAssembly) << 8) | info.rfcFw.readerTypeLow);

    // A block of another type changes the type, and with it the images.
    full.setReaderType(140);
    ASSERT_EQ((std::vector<Bytes>{{0x2A, 0x00}}), send({req::identification(full)}));
    EXPECT_EQ(140u, module().readerType());
    EXPECT_EQ(144u, rig.base().getConfigMemory(true).pageCount);
}

// A data set whose sectors run past its own length is refused whole, never
// completed from the bytes behind it; the request is then not acknowledged.
TEST_P(NotifyRecords, BufferedDataSetReadOnlyInsideItsLength) {
    // Layout 0x11: transponder and antenna. The set claims 7 bytes, its
    // transponder takes all of them; the antenna byte 05 stands behind it.
    const Bytes request = {0x22, 0x00, 0x11, 0x00, 0x01, 0x00, 0x07, 0x00, 0x00, 0x02, 0xAA, 0xBB, 0x05};
    EXPECT_TRUE(send({request}).empty());
    EXPECT_EQ(0u, module().brm.queueItemCount());
    int state = 0;
    uint8_t command = 0;
    EXPECT_EQ(KELM::EventBrm, module().async.popEvent(&state, &command));
    EXPECT_EQ(-102, state);
}

INSTANTIATE_TEST_SUITE_P(Modes, NotifyRecords, ::testing::ValuesIn(requesttest::kModes),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ parsers

std::unique_ptr<ZkPayl> payloadOf(const Bytes& bytes) {
    auto p = std::make_unique<ZkPayl>();
    std::copy(bytes.begin(), bytes.end(), p->m_data);
    p->m_length = static_cast<uint32_t>(bytes.size());
    p->m_cursor = p->m_data;
    return p;
}

// The sectors of a data set lie inside its length field's count; a set
// that claims more than its sectors ends where its last sector does.
TEST(BufferedDataSet, SectorsMustFitItsLength) {
    struct Case {
        const char* name;
        uint8_t layout;
        Bytes bytes;
        int result;
        long cursor;  // where the next data set starts
    };
    const Case cases[] = {
        {"antenna behind the set", 0x11, {0x00, 0x07, 0x00, 0x00, 0x02, 0xAA, 0xBB, 0x05}, -102, 0},
        {"sectors fill the set", 0x11, {0x00, 0x08, 0x00, 0x00, 0x02, 0xAA, 0xBB, 0x05, 0x09}, 0, 8},
        {"set longer than its sectors", 0x10, {0x00, 0x06, 0x05, 0x00, 0x00, 0x00}, 0, 3},
        {"data blocks past the set", 0x02, {0x00, 0x05, 0x00, 0x01, 0x02, 0x11, 0x22}, -102, 0},
        {"no room for the antenna", 0x10, {0x00, 0x02, 0x05}, -102, 0},
    };
    KELM::Payload::PlBase pl;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = payloadOf(c.bytes);
        KELM::BrmItem item;
        KELM::BrmLayout layout;
        layout.byte1 = c.layout;
        EXPECT_EQ(c.result, pl.parseReadBufferItem(*p, item, layout));
        EXPECT_EQ(c.bytes.size(), p->m_length) << "the payload's end is back where it was";
        if (c.result == 0) {
            EXPECT_EQ(c.cursor, p->m_cursor - p->m_data);
        }
    }
}

// Records queued as their bytes are built again at pop from those bytes
// alone: a set that claims more than its sectors comes out whole.
TEST(BufferedDataSet, ASetLongerThanItsSectorsIsBuiltAgainAtPop) {
    KELM::Payload::PlBase pl;
    KELM::Payload::PlBase::BrmItemQueue queue;
    queue.setMaxItemCount(10);
    auto buf = std::make_unique<KELM::Payload::PlBuf>();
    // The first set claims 4 bytes, its length field and antenna take 3: the
    // second set starts right behind its antenna byte.
    const Bytes request = cat({{0x22, 0x00, 0x10, 0x00, 0x02}, {0x00, 0x04, 0x07}, {0x00, 0x03, 0x08}});
    std::copy(request.begin(), request.end(), buf->request.m_data);
    buf->request.m_length = static_cast<uint32_t>(request.size());
    EXPECT_EQ(0, pl.eventBuffer_22(*buf, queue, true));
    std::unique_ptr<const KELM::BrmItem> item;
    ASSERT_TRUE(queue.pop(item));
    EXPECT_EQ(7, item->antennas.antenna);
    ASSERT_TRUE(queue.pop(item));
    EXPECT_EQ(8, item->antennas.antenna);
    EXPECT_FALSE(queue.pop(item));
}

// A negative response time goes out as 0, as -1 and 0 do: the rounding
// division would otherwise give -1, the byte 0xFF (25.5 s).
TEST(InventoryRequest, ResponseTimeByte) {
    const struct {
        int ms;
        uint8_t byte;
    } cases[] = {{-199, 0x00}, {-100, 0x00}, {-99, 0x00}, {-1, 0x00}, {0, 0x00}, {1, 0x01}, {501, 0x06}};
    KELM::Payload::PlBase pl;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        KELM::InventoryParam param;
        param.setMode(KELM::InventoryParam::kModeResponseTime, true);
        param.responseTime = c.ms;
        ZkPayl request;
        ASSERT_EQ(0, pl.buildInventoryRequest(request, true, param));
        EXPECT_EQ((Bytes{0xB0, 0x01, 0x40, c.byte}), Bytes(request.m_data, request.m_data + request.m_length));
    }
}

}  // namespace
