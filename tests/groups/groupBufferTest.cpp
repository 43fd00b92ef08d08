// The reader's data buffer through the buffered-read and tag-event groups
// of the reader module, in both request modes, against the simulated
// reader: reading data sets and tag events into the queues, the buffer
// commands, the triggers and the tag-event layout, the reader's own 0x22
// and 0x2B notifications, and handlers for queued items.
//
// The answers are laid down by the simulated reader's request builders,
// written from the protocol's byte layouts.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KelmBufferInfo.h"
#include "KelmTagEventLayout.h"
#include "ReaderModule.h"
#include "kelmLogFile.h"
#include "numberedRecords.h"
#include "requestRig.h"
#include "simRequests.h"

namespace {

using KELM::ReaderModule;
using requesttest::Bytes;
using requesttest::ModeCase;
using requesttest::RequestRig;
namespace req = sim::requests;

using numbered::kLayout;
using numbered::numberOf;
constexpr auto numberedSet = numbered::dataSet;
constexpr auto numberedEvent = numbered::tagEvent;

// One group's view of the reader buffer: its read command, the answer the
// reader gives with some numbered records, and the group's queue.
struct BufferGroup {
    const char* name;
    uint8_t command;
    std::function<Bytes(uint32_t count)> request;  // what a read of count sends
    // The answer: status, the numbered records, optionally one malformed
    // record in place of the second.
    std::function<Bytes(uint8_t status, const std::vector<uint32_t>&, bool badSecond)> answer;
    std::function<int(ReaderModule&, size_t)> read;
    std::function<void(ReaderModule&, size_t)> setMax;
    std::function<void(ReaderModule&)> clear;
    std::function<std::vector<int64_t>(ReaderModule&)> drain;  // the numbers of the queued records
};

std::vector<BufferGroup> bufferGroups() {
    return {
        {"Brm", 0x22, [](uint32_t n) { return Bytes{0x22, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)}; },
         [](uint8_t status, const std::vector<uint32_t>& numbers, bool badSecond) {
             std::vector<req::BrmDataSet> sets;
             for (uint32_t n : numbers) sets.push_back(numberedSet(n));
             if (badSecond) sets[1].raw = Bytes{0x00, 0x40};  // a length beyond the data
             return req::bufferedData(kLayout, sets, status);
         },
         [](ReaderModule& m, size_t n) { return m.brm.readReaderBuffer(n); },
         [](ReaderModule& m, size_t n) { m.brm.setQueueMaxItemCount(n); }, [](ReaderModule& m) { m.brm.clearQueue(); },
         [](ReaderModule& m) {
             std::vector<int64_t> out;
             while (auto item = m.brm.popItem()) out.push_back(numberOf(*item));
             return out;
         }},
        {"TagEvent", 0x2B,
         [](uint32_t n) { return Bytes{0x2B, 0x00, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)}; },
         [](uint8_t status, const std::vector<uint32_t>& numbers, bool badSecond) {
             std::vector<req::TagEventRecord> records;
             for (uint32_t n : numbers) records.push_back(numberedEvent(n));
             if (badSecond) records[1].raw = Bytes{0x00, 0x00, 0x00, 0x04, 0x00, 0xFF, 0x01};  // IDD beyond the data
             return req::tagEvents(records, status);
         },
         [](ReaderModule& m, size_t n) { return m.tagEvent.readReaderBuffer(n); },
         [](ReaderModule& m, size_t n) { m.tagEvent.setQueueMaxItemCount(n); },
         [](ReaderModule& m) { m.tagEvent.clearQueue(); },
         [](ReaderModule& m) {
             std::vector<int64_t> out;
             while (auto item = m.tagEvent.popItem()) out.push_back(numberOf(*item));
             return out;
         }},
    };
}

class GroupBuffer : public ::testing::TestWithParam<ModeCase> {
protected:
    void SetUp() override { ASSERT_TRUE(rig.connected); }
    ReaderModule& module() { return *rig.module; }
    std::vector<Bytes> commandsSince(size_t from) const {
        std::vector<Bytes> out;
        const std::vector<sim::Request> all = rig.sim.commands();
        for (size_t i = from; i < all.size(); ++i) out.emplace_back(all[i].payload.begin(), all[i].payload.end());
        return out;
    }
    RequestRig rig{GetParam()};
};

TEST_P(GroupBuffer, ReadReaderBufferOfBothGroups) {
    struct Case {
        const char* what;
        size_t count;
        uint8_t status;
        std::vector<uint32_t> records;
        bool badSecond;
        std::optional<Bytes> plainAnswer;  // instead of status and records
        size_t maximum;
        int result;
        bool sent;
        std::vector<int64_t> queued;
    };
    const size_t kDefault = 10000;
    const Case cases[] = {
        {"count 0, none in the answer", 0, 0x00, {}, false, {}, kDefault, 0, true, {}},
        {"count 65535, three records", 65535, 0x00, {1, 2, 3}, false, {}, 65535, 0, true, {1, 2, 3}},
        {"count 65536", 65536, 0x00, {1}, false, {}, kDefault, -120, false, {}},
        {"count beyond 32 bits", (static_cast<size_t>(1) << 32) + 5, 0x00, {1}, false, {}, kDefault, -120, false, {}},
        {"overflow status keeps its records", 5, 0x93, {4, 5}, false, {}, kDefault, 0x93, true, {4, 5}},
        {"no valid data", 5, 0x00, {}, false, Bytes{0x00, 0x92}, kDefault, 0x92, true, {}},
        {"more data, nothing read", 5, 0x94, {6, 7}, false, {}, kDefault, 0x94, true, {}},
        // The reader keeps its records until they are cleared: a read that
        // failed queues none of them, or reading them again would queue the
        // first ones twice.
        {"second of three malformed", 5, 0x00, {7, 8, 9}, true, {}, kDefault, -102, true, {}},
        {"maximum 0", 5, 0x00, {1, 2}, false, {}, 0, 0, true, {}},
        // Asked for more than the queue takes, a read would drop its own
        // first records while it gives 0: it sends nothing.
        {"maximum 2, five asked", 5, 0x00, {1, 2, 3, 4, 5}, false, {}, 2, -127, false, {}},
        {"maximum 2, two asked", 2, 0x00, {1, 2}, false, {}, 2, 0, true, {1, 2}},
    };
    for (const BufferGroup& g : bufferGroups()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(g.name) + ": " + c.what);
            Bytes answer = c.plainAnswer ? *c.plainAnswer : g.answer(c.status, c.records, c.badSecond);
            if (c.plainAnswer) answer[0] = g.command;
            rig.sim.onCommand(g.command, [answer](const sim::Request&) { return std::optional<Bytes>(answer); });
            g.clear(module());
            g.setMax(module(), c.maximum);
            const size_t at = rig.sim.commands().size();
            EXPECT_EQ(c.result, g.read(module(), c.count));
            if (c.result > 0) {
                EXPECT_EQ(c.result, module().lastStatus());
            } else {
                EXPECT_EQ(c.result, module().lastError());
            }
            const std::vector<Bytes> sent = commandsSince(at);
            if (c.sent) {
                ASSERT_EQ(1u, sent.size()) << "one request, never repeated";
                EXPECT_EQ(g.request(static_cast<uint32_t>(c.count)), sent[0]);
            } else {
                EXPECT_TRUE(sent.empty());
            }
            EXPECT_EQ(c.queued, g.drain(module()));
        }
        g.setMax(module(), kDefault);
    }
}

// 10001 records read at the default maximum: the oldest is dropped.
TEST_P(GroupBuffer, TenThousandAndOneRecordsKeepTheNewest) {
    // Answers of up to 2500 records each: on a loaded machine one can take
    // longer than the rig's receive timeout.
    ASSERT_EQ(0, module().setReceiveTimeout(20000));
    for (const BufferGroup& g : bufferGroups()) {
        SCOPED_TRACE(g.name);
        uint32_t next = 0;
        rig.sim.onCommand(g.command, [&](const sim::Request& r) {
            const uint32_t asked = static_cast<uint32_t>(r.payload[r.payload.size() - 2] << 8 | r.payload.back());
            std::vector<uint32_t> numbers;
            for (uint32_t i = 0; i < asked && next < 10001; ++i) numbers.push_back(next++);
            return std::optional<Bytes>(g.answer(0x00, numbers, false));
        });
        while (next < 10001) ASSERT_EQ(0, g.read(module(), 2500));
        const std::vector<int64_t> queued = g.drain(module());
        ASSERT_EQ(10000u, queued.size());
        EXPECT_EQ(1, queued.front());
        EXPECT_EQ(10000, queued.back());
    }
}

TEST_P(GroupBuffer, BufferCommandsOfBothGroups) {
    struct Case {
        const char* what;
        std::function<int(ReaderModule&, KELM::BufferInfo&)> call;
        Bytes request;
        Bytes answer;
        int result;
        uint32_t counters[3];  // of the info record afterwards
    };
    using M = ReaderModule;
    using I = KELM::BufferInfo;
    const Bytes info{0x31, 0x00, 0x00, 0x0A, 0x01, 0x00, 0xFF, 0xFF};
    const Case cases[] = {
        {"Brm info", [](M& m, I& i) { return m.brm.readReaderBufferInfo(i); }, {0x31}, info, 0, {10, 256, 65535}},
        {"TagEvent info", [](M& m, I& i) { return m.tagEvent.readReaderBufferInfo(i); }, {0x31}, info, 0,
         {10, 256, 65535}},
        {"info of five bytes", [](M& m, I& i) { return m.brm.readReaderBufferInfo(i); }, {0x31},
         {0x31, 0x00, 0x00, 0x0A, 0x01, 0x00, 0xFF}, -102, {7, 8, 9}},
        {"info refused", [](M& m, I& i) { return m.tagEvent.readReaderBufferInfo(i); }, {0x31}, {0x31, 0x84}, 0x84,
         {7, 8, 9}},
        {"Brm clear", [](M& m, I&) { return m.brm.clearReaderBuffer(); }, {0x32}, {0x32, 0x00}, 0, {7, 8, 9}},
        {"TagEvent clear refused", [](M& m, I&) { return m.tagEvent.clearReaderBuffer(); }, {0x32}, {0x32, 0x84},
         0x84, {7, 8, 9}},
        {"Brm initialise", [](M& m, I&) { return m.brm.initializeReaderBuffer(); }, {0x33}, {0x33, 0x00}, 0,
         {7, 8, 9}},
        {"TagEvent initialise", [](M& m, I&) { return m.tagEvent.initializeReaderBuffer(); }, {0x33}, {0x33, 0x00}, 0,
         {7, 8, 9}},
        {"trigger a notification", [](M& m, I&) { return m.brm.triggerNotification(); }, {0x34, 0x00}, {0x34, 0x00},
         0, {7, 8, 9}},
        // Dropped by the communication library: the command times out.
        {"answer of another command", [](M& m, I&) { return m.brm.clearReaderBuffer(); }, {0x32}, {0x33, 0x00}, -5015,
         {7, 8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes answer = c.answer;
        rig.sim.onCommand(c.request[0], [answer](const sim::Request&) { return std::optional<Bytes>(answer); });
        KELM::BufferInfo record;
        record.counter1 = 7;
        record.counter2 = 8;
        record.counter3 = 9;
        const size_t at = rig.sim.commands().size();
        EXPECT_EQ(c.result, c.call(module(), record));
        EXPECT_EQ(std::vector<Bytes>{c.request}, commandsSince(at));
        EXPECT_EQ(c.result > 0 ? c.result : 0, module().lastStatus());
        EXPECT_EQ(c.result < 0 ? c.result : 0, module().lastError());
        EXPECT_EQ(c.counters[0], record.counter1);
        EXPECT_EQ(c.counters[1], record.counter2);
        EXPECT_EQ(c.counters[2], record.counter3);
    }
}

// The reader's own data sets and tag events: queued, then noticed, and
// answered as the acknowledgement switch and the parse say.
TEST_P(GroupBuffer, NotificationsOfBufferedDataAndTagEvents) {
    struct Case {
        const char* what;
        bool ack;
        Bytes request;
        std::vector<Bytes> answers;
        int type;
        bool parsed;
        std::vector<int64_t> queued;
    };
    std::vector<req::BrmDataSet> badThird{numberedSet(1), numberedSet(2), numberedSet(3)};
    badThird[2].raw = Bytes{0x00, 0x40};
    Bytes cutEvents = req::tagEvents({numberedEvent(5), numberedEvent(6)});
    cutEvents.resize(cutEvents.size() - 2);
    const Case cases[] = {
        {"data sets, acknowledgement off", false, req::bufferedData(kLayout, {numberedSet(1), numberedSet(2)}), {}, 4,
         true, {1, 2}},
        {"data sets, acknowledgement on", true, req::bufferedData(kLayout, {numberedSet(3)}), {{0x32}}, 4, true, {3}},
        {"malformed data sets, acknowledgement on: no clear, the reader sends them again", true,
         req::bufferedData(kLayout, badThird), {}, 4, false, {}},
        {"malformed data sets, acknowledgement off: the sets before", false, req::bufferedData(kLayout, badThird), {}, 4,
         false, {1, 2}},
        {"tag events", false, req::tagEvents({numberedEvent(4)}), {{0x2B, 0x00}}, 3, true, {4}},
        {"tag events cut short: refused, the reader sends them again", false, cutEvents, {{0x2B, 0x0E}}, 3, false, {}},
        // A count below the records that follow describes another request:
        // nothing is queued, and nothing is acknowledged that the reader
        // would then delete.
        {"tag events, count 1 with two records: refused", false,
         req::tagEvents({numberedEvent(7), numberedEvent(8)}, 0x00, 1), {{0x2B, 0x0E}}, 3, false, {}},
        {"data sets, count 1 with two sets, acknowledgement on: no clear", true,
         req::bufferedData(kLayout, {numberedSet(4), numberedSet(5)}, 0x00, 1), {}, 4, false, {}},
        {"data sets, count 1 with two sets, acknowledgement off: none queued", false,
         req::bufferedData(kLayout, {numberedSet(4), numberedSet(5)}, 0x00, 1), {}, 4, false, {}},
    };
    ASSERT_EQ(0, module().async.startNotification(nullptr));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        module().brm.setSendAcknowlegdeToBrmEvent_0x22(c.ack);
        const size_t before = rig.sim.answers().size();
        ASSERT_TRUE(rig.sendAndSettle({c.request}));
        EXPECT_EQ(c.answers, rig.answersFrom(before));
        int state = 0;
        uint8_t command = 0;
        EXPECT_EQ(c.type, module().async.popEvent(&state, &command));
        EXPECT_EQ(c.request[0], command);
        if (c.parsed) {
            EXPECT_EQ(0, state);
        } else {
            EXPECT_LT(state, 0);
        }
        EXPECT_EQ(KELM::EventNone, module().async.popEvent(nullptr, nullptr));
        for (const BufferGroup& g : bufferGroups()) {
            if (g.command == c.request[0]) {
                EXPECT_EQ(c.queued, g.drain(module()));
            }
        }
    }
}

// An ISO 15693 transponder whose maker has no handler of its own gets the
// generic ISO 15693 handler, from a data set and from a tag event alike;
// it outlives its item and addresses the transponder as a handler of the
// host-mode group does.
TEST_P(GroupBuffer, HandlersForQueuedItemsAddressTheirTransponder) {
    const Bytes uid{0xE0, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    req::BrmDataSet set;
    set.trType = 0x03;
    set.iddPart = uid;
    req::TagEventRecord event;
    event.layout = 0x0004;
    event.trType = 0x03;
    event.trPart = req::trPart03(0x00, 0x00, uid);
    ASSERT_EQ(0, module().async.startNotification(nullptr));
    ASSERT_TRUE(rig.sendAndSettle({req::bufferedData(kLayout, {set}), req::tagEvents({event})}));

    std::vector<std::unique_ptr<KELM::TagHandler::ThBase>> handlers;
    KELM::TagItem item;
    {
        const std::unique_ptr<const KELM::BrmItem> b = module().brm.popItem();
        const std::unique_ptr<const KELM::TagEventItem> t = module().tagEvent.popItem();
        ASSERT_TRUE(b && t);
        item = *b;
        handlers.push_back(module().brm.createTagHandler(*b));
        handlers.push_back(module().tagEvent.createTagHandler(*t));
    }  // the items are gone
    handlers.push_back(module().hm.createTagHandler(item));

    std::vector<Bytes> requests;
    for (const auto& h : handlers) {
        ASSERT_TRUE(h);
        EXPECT_EQ(0xE0000000u, h->tagHandlerType());
        const size_t at = rig.sim.commands().size();
        size_t blockSize = 0;
        std::vector<uint8_t> data;
        h->readMultipleBlocks(5, 4, blockSize, data);
        const std::vector<Bytes> sent = commandsSince(at);
        ASSERT_FALSE(sent.empty());
        requests.push_back(sent.front());
    }
    Bytes expected{0xB0, 0x23, 0x01};
    expected.insert(expected.end(), uid.begin(), uid.end());
    expected.insert(expected.end(), {0x05, 0x04});
    EXPECT_EQ(expected, requests[0]);
    EXPECT_EQ(requests[0], requests[1]);
    EXPECT_EQ(requests[0], requests[2]);
}

// A burst of requests larger than the queue. With the acknowledgement on,
// the reader is told to delete only data sets the queue kept: the first
// ones, while the rest stay with the reader, unanswered. Without it nothing
// is answered and the queue keeps the newest.
TEST_P(GroupBuffer, BurstBeyondTheQueuePushesOutNoAcknowledgedDataSet) {
    constexpr uint32_t kRequests = 200;
    constexpr uint32_t kPerRequest = 2;
    constexpr uint32_t kMaximum = 50;
    std::vector<Bytes> burst;
    for (uint32_t r = 0; r < kRequests; ++r)
        burst.push_back(req::bufferedData(kLayout, {numberedSet(kPerRequest * r), numberedSet(kPerRequest * r + 1)}));
    ASSERT_EQ(0, module().async.startNotification(nullptr));
    module().brm.setQueueMaxItemCount(kMaximum);
    struct Case {
        bool ack;
        unsigned acknowledgements;
        int64_t firstKept;
    };
    for (const Case& c : {Case{true, kMaximum / kPerRequest, 0}, Case{false, 0, kRequests * kPerRequest - kMaximum}}) {
        SCOPED_TRACE(c.ack ? "acknowledgement on" : "acknowledgement off");
        module().brm.setSendAcknowlegdeToBrmEvent_0x22(c.ack);
        const unsigned before = rig.sim.state().brmAcknowledgements;
        ASSERT_TRUE(rig.sendAndSettle(burst));
        const unsigned acknowledgements = rig.sim.state().brmAcknowledgements - before;
        EXPECT_EQ(c.acknowledgements, acknowledgements);
        std::vector<int64_t> expected;
        for (int64_t n = c.firstKept; n < c.firstKept + kMaximum; ++n) expected.push_back(n);
        const std::vector<int64_t> queued = bufferGroups()[0].drain(module());
        EXPECT_EQ(expected, queued);
        EXPECT_LE(acknowledgements * kPerRequest, queued.size());
        module().async.clearEvent();
    }
}

INSTANTIATE_TEST_SUITE_P(BothRequestModes, GroupBuffer, ::testing::ValuesIn(requesttest::kModes),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// The triggers and the tag-event layout: what goes out for each value, and
// the entry line showing the value as given.
TEST(GroupBufferLines, TriggersLayoutAndHandlerLines) {
    const logtest::LogFile log("logapi=on");
    RequestRig rig(requesttest::kModes[0]);
    ASSERT_TRUE(rig.connected);
    ReaderModule& m = *rig.module;
    struct Case {
        std::function<int()> call;
        std::optional<Bytes> request;  // none: nothing sent
        int result;
        const char* function;
        const char* entry;
    };
    const KELM::TagEventLayout layout80(0x80);
    const KELM::TagEventLayout layout1F(0x1F);
    const Case cases[] = {
        {[&] { return m.tagEvent.triggerStartRfidEvent(0); }, Bytes{0x34, 0x01, 0x84, 0x00, 0x00}, 0,
         "TagEvent::triggerStartRfidEvent", "scanTime=0"},
        {[&] { return m.tagEvent.triggerStartRfidEvent(300); }, Bytes{0x34, 0x01, 0x84, 0x01, 0x2C}, 0,
         "TagEvent::triggerStartRfidEvent", "scanTime=300"},
        {[&] { return m.tagEvent.triggerStartRfidEvent(65535); }, Bytes{0x34, 0x01, 0x84, 0xFF, 0xFF}, 0,
         "TagEvent::triggerStartRfidEvent", "scanTime=65535"},
        {[&] { return m.tagEvent.triggerStartRfidEvent(65536); }, std::nullopt, -120,
         "TagEvent::triggerStartRfidEvent", "scanTime=65536"},
        {[&] { return m.tagEvent.triggerStartBarcodeEvent(-5); }, std::nullopt, -120,
         "TagEvent::triggerStartBarcodeEvent", "scanTime=-5"},
        {[&] { return m.tagEvent.triggerStopRfidEvent(); }, Bytes{0x34, 0x10}, 0, "TagEvent::triggerStopRfidEvent",
         ":: "},
        {[&] { return m.tagEvent.changeReaderTagEventLayout(layout80, 1); },
         Bytes{0x3A, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x01}, 0, "TagEvent::changeReaderTagEventLayout",
         ":: layout=0x80 scanEngine=1"},
        {[&] { return m.tagEvent.changeReaderTagEventLayout(layout1F, -1); }, std::nullopt, -120,
         "TagEvent::changeReaderTagEventLayout", ":: layout=0x1f scanEngine=-1"},
        {[&] { return m.tagEvent.changeReaderTagEventLayout(layout1F, 65535); },
         Bytes{0x3A, 0x00, 0x00, 0x00, 0x00, 0x1F, 0xFF, 0xFF}, 0, "TagEvent::changeReaderTagEventLayout",
         "scanEngine=65535"},
        {[&] { return m.tagEvent.changeReaderTagEventLayout(layout1F, 65536); }, std::nullopt, -120,
         "TagEvent::changeReaderTagEventLayout", "scanEngine=65536"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const size_t at = rig.sim.commands().size();
        EXPECT_EQ(c.result, c.call());
        const std::vector<sim::Request> all = rig.sim.commands();
        if (c.request) {
            ASSERT_EQ(at + 1, all.size());
            EXPECT_EQ(*c.request, Bytes(all[at].payload.begin(), all[at].payload.end()));
        } else {
            EXPECT_EQ(at, all.size());
        }
    }

    // Handler lines: the transponder type in 32-bit hexadecimal, the id.
    KELM::BrmItem cleared;
    KELM::TagEventItem epc;
    epc.trType = 0x84;
    KELM::TagEventItem m3;
    m3.trType = 9;
    KELM::BrmItem shortIso;
    shortIso.trType = 3;
    shortIso.idd = {0xE0, 0x04};
    EXPECT_EQ(1u, m.brm.createTagHandler(cleared)->tagHandlerType());
    EXPECT_EQ(0xAu, m.tagEvent.createTagHandler(epc)->tagHandlerType());
    EXPECT_EQ(0x64u, m.tagEvent.createTagHandler(m3)->tagHandlerType());
    EXPECT_EQ(0xE0000000u, m.brm.createTagHandler(shortIso)->tagHandlerType());

    rig.module.reset();
    const std::vector<std::string> lines = log.lines();
    for (const Case& c : cases) EXPECT_TRUE(logtest::hasLine(lines, {c.function, c.entry})) << c.entry;
    EXPECT_TRUE(logtest::hasLine(lines, {"Brm::createTagHandler", ":: trType=0xffffffff thType=0x1"}));
    EXPECT_TRUE(logtest::hasLine(lines, {"TagEvent::createTagHandler", ":: trType=0x84 thType=0xa"}));
    EXPECT_TRUE(logtest::hasLine(lines, {"TagEvent::createTagHandler", ":: trType=0x9 thType=0x64"}));
    EXPECT_TRUE(logtest::hasLine(lines, {"Brm::createTagHandler", ":: trType=0x3 thType=0xe0000000"}));
    EXPECT_TRUE(logtest::hasLine(lines, {"TagEvent::triggerStartRfidEvent", "  ERROR :: LibError=-120"}));
}

// Every queue that drops says so in an error line with the count, a
// request left unacknowledged says how many records the reader keeps, and a
// read refused beside them how many it left in the reader; each count in
// the word that agrees with it.
void checkDropLines() {
    const logtest::LogFile log("logerror=on");
    RequestRig rig(requesttest::kModes[0]);
    ASSERT_TRUE(rig.connected);
    ReaderModule& m = *rig.module;
    ASSERT_EQ(0, m.async.startNotification(nullptr));
    m.brm.setQueueMaxItemCount(3);
    m.tagEvent.setQueueMaxItemCount(1);
    std::vector<req::BrmDataSet> five;
    for (uint32_t n = 0; n < 5; ++n) five.push_back(numberedSet(n));
    ASSERT_TRUE(rig.sendAndSettle({req::bufferedData(kLayout, five), req::tagEvents({numberedEvent(1)}),
                                   req::tagEvents({numberedEvent(2), numberedEvent(3)})}));
    m.brm.setSendAcknowlegdeToBrmEvent_0x22(true);
    ASSERT_TRUE(rig.sendAndSettle({req::bufferedData(kLayout, {numberedSet(7)}), req::bufferedData(kLayout, five)}));
    EXPECT_EQ(1u, rig.sim.state().brmAcknowledgements);
    // The tag-event queue holds its one acknowledged event.
    ASSERT_TRUE(rig.sendAndSettle({req::tagEvents({numberedEvent(4)})}));
    rig.sim.updateState([](sim::ReaderState& s) { s.tagEvents = {req::tagEventRecord(numberedEvent(5))}; });
    EXPECT_EQ(-127, m.tagEvent.readReaderBuffer(1));
    m.tagEvent.setQueueMaxItemCount(2);
    rig.sim.updateState([](sim::ReaderState& s) {
        s.tagEvents = {req::tagEventRecord(numberedEvent(5)), req::tagEventRecord(numberedEvent(6))};
    });
    EXPECT_EQ(-127, m.tagEvent.readReaderBuffer(2));
    rig.module.reset();
    const std::vector<std::string> lines = log.lines();
    EXPECT_TRUE(logtest::hasLine(lines, {" ERROR :: Buffered-read queue full: 2 entries dropped"})) << logtest::joined(lines);
    EXPECT_TRUE(logtest::hasLine(lines, {" ERROR :: Tag event queue full: 2 records left unacknowledged"}));
    EXPECT_TRUE(logtest::hasLine(lines, {" ERROR :: Buffered-read queue full: 5 records left unacknowledged"}));
    EXPECT_TRUE(logtest::hasLine(lines, {" ERROR :: Tag event queue full: 1 record left unacknowledged"}));
    EXPECT_TRUE(logtest::hasLine(lines, {" ERROR :: Tag event queue full: 1 record not queued, left in the reader"}));
    EXPECT_TRUE(logtest::hasLine(lines, {" ERROR :: Tag event queue full: 2 records not queued, left in the reader"}));
    for (const char* wrong : {" 1 records", " 1 entries"})
        EXPECT_FALSE(logtest::hasLine(lines, {wrong})) << wrong << "\n" << logtest::joined(lines);
}

TEST(GroupBufferLines, DropsAreLoggedWithTheirCount) { logtest::inFreshProcess(checkDropLines); }

}  // namespace
