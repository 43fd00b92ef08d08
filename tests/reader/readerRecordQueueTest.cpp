// Records of the reader's own requests, queued as the request's bytes and
// built when popped: two threads popping the records of the same requests,
// a reader deleted while such records are still queued, and full queues
// while another thread pops (the oldest dropped, held buffered data kept).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "IntRdrBase.h"
#include "requestRig.h"

namespace {

namespace req = sim::requests;
using requesttest::Bytes;
using requesttest::CountingListener;
using requesttest::ModeCase;
using requesttest::RequestRig;

// Record n carries n and its complement: in the EPC of a tag event or a
// buffered data set, in the two input words of an input event. A record
// whose bytes got mixed up pops as kBroken.
constexpr int64_t kEmpty = -1;
constexpr int64_t kBroken = -2;
constexpr uint16_t kPc = 0x3000;
constexpr uint8_t kEpcType = 0x84;

Bytes epcOf(uint32_t n) {
    const uint32_t c = ~n;
    return {0x30, 0x00, 0x00, 0x01, static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
            static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), static_cast<uint8_t>(c >> 24),
            static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
}
int64_t numberOf(const KELM::TagItem& item) {
    if (item.trType != kEpcType || item.epcC1G2_Pc != kPc || item.idd.size() != 12) return kBroken;
    uint32_t n = 0;
    for (int i = 4; i < 8; ++i) n = (n << 8) | item.idd[static_cast<size_t>(i)];
    return Bytes(item.idd.begin(), item.idd.end()) == epcOf(n) ? n : kBroken;
}

Bytes tagRequest(uint32_t first, uint32_t count) {
    std::vector<req::TagEventRecord> records(count);
    for (uint32_t i = 0; i < count; ++i) {
        records[i].layout = 0x0004;
        records[i].trType = kEpcType;
        records[i].trPart = req::trPartEpc(0x00, kPc, std::nullopt, epcOf(first + i));
    }
    return req::tagEvents(records);
}
Bytes brmRequest(uint32_t first, uint32_t count) {
    std::vector<req::BrmDataSet> sets(count);
    for (uint32_t i = 0; i < count; ++i) {
        sets[i].trType = kEpcType;
        sets[i].iddPart = req::epcIddPart(kPc, std::nullopt, epcOf(first + i));
    }
    return req::bufferedData(req::BrmLayout{0x01, 0x00}, sets);
}
Bytes inputRequest(uint32_t first, uint32_t count) {
    std::vector<req::InputEventRecord> sets(count);
    for (uint32_t i = 0; i < count; ++i) {
        sets[i].layout = 0x1000;
        sets[i].word1 = first + i;
        sets[i].word2 = ~(first + i);
    }
    return req::inputEvents(sets);
}

int64_t popTag(KELM::ReaderModule& m) {
    const auto item = m.tagEvent.popItem();
    return item ? numberOf(*item) : kEmpty;
}
int64_t popBrm(KELM::ReaderModule& m) {
    const auto item = m.brm.popItem();
    return item ? numberOf(*item) : kEmpty;
}
int64_t popInput(KELM::ReaderModule& m) {
    const auto item = m.io.popInItem();
    if (!item) return kEmpty;
    return item->inputState == ~item->inputChange ? int64_t{item->inputChange} : kBroken;
}

// A queue the reader fills from its requests, with its group's accessors.
struct RecordKind {
    const char* name;
    Bytes (*request)(uint32_t first, uint32_t count);
    int64_t (*pop)(KELM::ReaderModule&);
    void (*setMax)(KELM::ReaderModule&, size_t);
    size_t (*count)(KELM::ReaderModule&);
};
const RecordKind kTag{"TagEvent", tagRequest, popTag,
                      [](KELM::ReaderModule& m, size_t n) { m.tagEvent.setQueueMaxItemCount(n); },
                      [](KELM::ReaderModule& m) { return m.tagEvent.queueItemCount(); }};
const RecordKind kBrm{"Brm", brmRequest, popBrm,
                      [](KELM::ReaderModule& m, size_t n) { m.brm.setQueueMaxItemCount(n); },
                      [](KELM::ReaderModule& m) { return m.brm.queueItemCount(); }};
const RecordKind kInput{"Input", inputRequest, popInput,
                        [](KELM::ReaderModule& m, size_t n) { m.io.setInQueueMaxItemCount(n); },
                        [](KELM::ReaderModule& m) { return m.io.inQueueItemCount(); }};

// requests requests of perRequest records each, numbered from 0 on.
std::vector<Bytes> numberedRequests(const RecordKind& kind, uint32_t requests, uint32_t perRequest) {
    std::vector<Bytes> out;
    for (uint32_t r = 0; r < requests; ++r) out.push_back(kind.request(r * perRequest, perRequest));
    return out;
}

// Pops until the queue is empty.
std::vector<int64_t> popAll(const RecordKind& kind, KELM::ReaderModule& m) {
    std::vector<int64_t> got;
    for (int64_t n; (n = kind.pop(m)) != kEmpty;) got.push_back(n);
    return got;
}

// Empty when the numbers rise strictly and none is broken; else what is wrong.
std::string notRising(const std::vector<int64_t>& numbers) {
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (numbers[i] < 0) return "a broken record at " + std::to_string(i);
        if (i > 0 && numbers[i] <= numbers[i - 1])
            return std::to_string(numbers[i]) + " after " + std::to_string(numbers[i - 1]);
    }
    return {};
}

class RecordQueueThreads : public ::testing::TestWithParam<ModeCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(rig.connected);
        ASSERT_EQ(0, rig.module->async.startNotification(nullptr)) << "requests are taken, without a listener";
    }
    CountingListener listener;  // outlives the rig's reader
    RequestRig rig{GetParam()};
};

// Every record of the same requests exactly once, each popping thread
// getting its share in order, while both build records of the same request
// bytes at once.
TEST_P(RecordQueueThreads, RecordsOfTheSameRequestsPoppedByTwoThreads) {
    constexpr uint32_t kRequests = 4;
    constexpr uint32_t kPerRequest = 250;
    for (const RecordKind* kind : {&kTag, &kBrm, &kInput}) {
        SCOPED_TRACE(kind->name);
        KELM::ReaderModule& m = *rig.module;
        kind->setMax(m, kRequests * kPerRequest);
        ASSERT_TRUE(rig.sendAndSettle(numberedRequests(*kind, kRequests, kPerRequest)));
        ASSERT_EQ(kRequests * kPerRequest, kind->count(m));

        std::vector<int64_t> first;
        std::vector<int64_t> second;
        requesttest::together([&] { first = popAll(*kind, m); }, [&] { second = popAll(*kind, m); });
        EXPECT_EQ("", notRising(first));
        EXPECT_EQ("", notRising(second));
        std::vector<int64_t> all = first;
        all.insert(all.end(), second.begin(), second.end());
        std::sort(all.begin(), all.end());
        ASSERT_EQ(kRequests * kPerRequest, all.size()) << "each record exactly once";
        for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(static_cast<int64_t>(i), all[i]);
    }
}

// Queued records of every kind, some requests popped in part, go with the
// reader; records popped before stay whole after it.
TEST_P(RecordQueueThreads, ReaderDeletedWithRecordsStillQueued) {
    req::DiagEventRecord diag;
    diag.layout = 0x04;
    diag.error.states = {0x01, 0x02};
    diag.error.supported = {0x03, 0x03};
    ASSERT_TRUE(rig.sendAndSettle({tagRequest(0, 3), brmRequest(10, 3), inputRequest(20, 3),
                                   req::diagEvents({diag, diag}), req::diagnosticStatus(0x01, 0x00),
                                   req::inputChange(0x31)}));
    KELM::ReaderModule& m = *rig.module;
    EXPECT_EQ(3u, m.tagEvent.queueItemCount());
    EXPECT_EQ(3u, m.brm.queueItemCount());
    EXPECT_EQ(4u, m.io.inQueueItemCount());
    EXPECT_EQ(3u, m.diagnostic.queueItemCount());
    const auto tag = m.tagEvent.popItem();
    const auto brm = m.brm.popItem();
    const auto input = m.io.popInItem();
    const auto diagItem = m.diagnostic.popItem();
    ASSERT_TRUE(tag && brm && input && diagItem);

    rig.module.reset();
    EXPECT_EQ(0, numberOf(*tag));
    EXPECT_EQ(10, numberOf(*brm));
    EXPECT_EQ(20u, input->inputChange);
    ASSERT_GE(diagItem->error.flags.size(), 2u);
    EXPECT_EQ(0x01, diagItem->error.flags[0]);
    EXPECT_EQ(0x02, diagItem->error.flags[1]);
}

// Buffered data without the acknowledgement beyond a small maximum while
// the listener pops: the reader was told nothing, so only the oldest go,
// what is popped rises, and the newest are all there at the end.
TEST_P(RecordQueueThreads, FullQueueWhileTheListenerPopsDropsTheOldest) {
    constexpr uint32_t kRequests = 100;
    constexpr uint32_t kPerRequest = 10;
    constexpr size_t kMax = 50;
    KELM::ReaderModule& m = *rig.module;
    kBrm.setMax(m, kMax);
    std::mutex mutex;
    std::vector<int64_t> popped;
    listener.action = [&] {
        std::vector<int64_t> got = popAll(kBrm, m);
        std::lock_guard<std::mutex> lock(mutex);
        popped.insert(popped.end(), got.begin(), got.end());
    };
    ASSERT_EQ(0, m.async.startNotification(&listener));
    ASSERT_TRUE(rig.sendAndSettle(numberedRequests(kBrm, kRequests, kPerRequest)));
    ASSERT_TRUE(listener.waitCalls(static_cast<int>(kRequests))) << "a call for each request";
    ASSERT_EQ(0, m.async.stopNotification());

    const std::vector<int64_t> rest = popAll(kBrm, m);
    EXPECT_LE(rest.size(), kMax);
    std::vector<int64_t> all = popped;
    all.insert(all.end(), rest.begin(), rest.end());
    EXPECT_EQ("", notRising(all));
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(int64_t{kRequests * kPerRequest - 1}, all.back()) << "the newest is never dropped";
    for (size_t i = 1; i < rest.size(); ++i) EXPECT_EQ(rest[i - 1] + 1, rest[i]) << "what stays is the newest";
}

// Acknowledged buffered data beyond a small maximum while the listener
// pops: no acknowledged data set is ever dropped; a request that does not
// fit beside them is not acknowledged and none of its sets is queued.
TEST_P(RecordQueueThreads, FullQueueWhileTheListenerPopsKeepsAcknowledgedData) {
    constexpr uint32_t kRequests = 50;
    constexpr uint32_t kPerRequest = 10;
    KELM::ReaderModule& m = *rig.module;
    kBrm.setMax(m, 30);
    m.brm.setSendAcknowlegdeToBrmEvent_0x22(true);
    std::mutex mutex;
    std::vector<int64_t> popped;
    listener.action = [&] {
        std::vector<int64_t> got = popAll(kBrm, m);
        std::lock_guard<std::mutex> lock(mutex);
        popped.insert(popped.end(), got.begin(), got.end());
    };
    ASSERT_EQ(0, m.async.startNotification(&listener));
    const size_t before = rig.sim.answers().size();
    ASSERT_TRUE(rig.sendAndSettle(numberedRequests(kBrm, kRequests, kPerRequest)));
    ASSERT_TRUE(listener.waitCalls(static_cast<int>(kRequests)));
    ASSERT_EQ(0, m.async.stopNotification());

    size_t acknowledged = 0;
    for (const Bytes& answer : rig.answersFrom(before)) {
        ASSERT_EQ(Bytes({0x32}), answer);
        ++acknowledged;
    }
    std::vector<int64_t> all = popped;
    const std::vector<int64_t> rest = popAll(kBrm, m);
    all.insert(all.end(), rest.begin(), rest.end());
    EXPECT_EQ("", notRising(all));
    ASSERT_EQ(acknowledged * kPerRequest, all.size()) << "every acknowledged data set, and only those";
    for (size_t i = 0; i < all.size(); i += kPerRequest) {
        ASSERT_EQ(0, all[i] % kPerRequest) << "whole requests only";
        EXPECT_EQ(all[i] + kPerRequest - 1, all[i + kPerRequest - 1]);
    }
    EXPECT_EQ(0, all.front()) << "the first request always fits";
}

INSTANTIATE_TEST_SUITE_P(BothRequestModes, RecordQueueThreads, ::testing::ValuesIn(requesttest::kModes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
