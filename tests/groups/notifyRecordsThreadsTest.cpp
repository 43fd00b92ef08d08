// Acknowledged records against a listener that pops them on its own thread,
// in both request modes: requests that would push acknowledged records out
// of a full queue are refused, the reader sends them again, and every record
// reaches the application exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

#include "KelmListeners.h"
#include "ReaderModule.h"
#include "requestRig.h"
#include "simRequests.h"

namespace {

namespace req = sim::requests;
using requesttest::Bytes;
using requesttest::ModeCase;
using requesttest::RequestRig;

constexpr uint32_t kRequests = 40;
constexpr uint32_t kPerRequest = 3;

// Tag event n carries n in its 32-bit value sector.
Bytes tagRequest(uint32_t first) {
    std::vector<req::TagEventRecord> records(kPerRequest);
    for (uint32_t i = 0; i < kPerRequest; ++i) {
        records[i].layout = 0x4000;
        records[i].value = first + i;
    }
    return req::tagEvents(records);
}

// Pops one tag event per call, so that the queue keeps filling while the
// reader sends.
class SlowPopper : public KELM::IReaderListener {
public:
    explicit SlowPopper(KELM::ReaderModule& m) : module(m) {}
    void onNewRequest() override {
        int state = 0;
        uint8_t command = 0;
        while (module.async.popEvent(&state, &command) != KELM::EventNone) {
        }
        if (auto item = module.tagEvent.popItem()) take(*item);
    }
    void take(const KELM::TagEventItem& item) {
        std::lock_guard<std::mutex> lock(mutex);
        popped.push_back(item.eventWord);
    }
    std::vector<int64_t> taken() {
        std::lock_guard<std::mutex> lock(mutex);
        return popped;
    }

private:
    KELM::ReaderModule& module;
    std::mutex mutex;
    std::vector<int64_t> popped;
};

class NotifyRecordsThreads : public ::testing::TestWithParam<ModeCase> {
protected:
    void SetUp() override { ASSERT_TRUE(rig.connected); }
    RequestRig rig{GetParam()};
};

// The reader sends again what it was refused, until every request was
// acknowledged; each record then reaches the application exactly once.
TEST_P(NotifyRecordsThreads, RefusedRequestsSentAgainReachTheApplicationOnce) {
    KELM::ReaderModule& m = *rig.module;
    m.tagEvent.setQueueMaxItemCount(4);
    SlowPopper popper(m);
    ASSERT_EQ(0, m.async.startNotification(&popper));
    std::vector<Bytes> pending;
    for (uint32_t r = 0; r < kRequests; ++r) pending.push_back(tagRequest(r * kPerRequest));
    size_t refusals = 0;
    for (int round = 0; !pending.empty() && round < 1000; ++round) {
        const size_t before = rig.sim.answers().size();
        ASSERT_TRUE(rig.sendAndSettle(pending));
        const std::vector<Bytes> answers = rig.answersFrom(before);
        ASSERT_EQ(pending.size(), answers.size());
        std::vector<Bytes> refused;
        for (size_t i = 0; i < answers.size(); ++i) {
            if (answers[i] == Bytes({0x2B, 0x0E}))
                refused.push_back(pending[i]);
            else
                ASSERT_EQ(Bytes({0x2B, 0x00}), answers[i]);
        }
        refusals += refused.size();
        pending.swap(refused);
    }
    ASSERT_TRUE(pending.empty());
    EXPECT_GT(refusals, 0u) << "the queue never filled";
    ASSERT_EQ(0, m.async.stopNotification());
    // A listener call may still run; both pop from the same queue, and what
    // either takes is noted once.
    while (auto item = m.tagEvent.popItem()) popper.take(*item);
    rig.module.reset();
    std::vector<int64_t> got = popper.taken();
    std::sort(got.begin(), got.end());
    std::vector<int64_t> all(kRequests * kPerRequest);
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(all, got);
}

INSTANTIATE_TEST_SUITE_P(Modes, NotifyRecordsThreads, ::testing::ValuesIn(requesttest::kModes),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

}  // namespace
