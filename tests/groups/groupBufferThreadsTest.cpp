// Reading the reader's buffer while the reader sends its own data sets and
// tag events: both sources fill the same queue from two threads, and a
// third pops. Every record arrives exactly once, each source in its order.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ReaderModule.h"
#include "joiningThread.h"
#include "numberedRecords.h"
#include "requestRig.h"
#include "simRequests.h"

namespace {

using KELM::ReaderModule;
using requesttest::Bytes;
using requesttest::ModeCase;
using requesttest::RequestRig;
namespace req = sim::requests;

using numbered::numberOf;

// Numbers below kNotified come from reads, the others from notifications.
constexpr uint32_t kRead = 2000;
constexpr uint32_t kNotified = 1000000;
constexpr uint32_t kPerRequest = 10;

Bytes answerOrRequest(bool tagEvents, uint8_t status, uint32_t first, uint32_t count) {
    if (tagEvents) {
        std::vector<req::TagEventRecord> records;
        for (uint32_t n = first; n < first + count; ++n) {
            records.push_back(numbered::tagEvent(n));
        }
        return req::tagEvents(records, status);
    }
    std::vector<req::BrmDataSet> sets;
    for (uint32_t n = first; n < first + count; ++n) {
        sets.push_back(numbered::dataSet(n));
    }
    return req::bufferedData(numbered::kLayout, sets, status);
}

// Counts the moments when records may have been queued, and lets a thread
// sleep until the count passes what it saw.
class Wake {
public:
    void bump() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++count_;
        }
        changed_.notify_all();
    }
    uint64_t waitPast(uint64_t seen) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return count_ > seen; });
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t count_ = 0;
};

class WakingListener : public KELM::IReaderListener {
public:
    explicit WakingListener(Wake& wake) : wake_(wake) {}
    void onNewRequest() override { wake_.bump(); }

private:
    Wake& wake_;
};

class GroupBufferThreads : public ::testing::TestWithParam<ModeCase> {};

TEST_P(GroupBufferThreads, ReadsWhileNotificationsArriveKeepEveryRecordOnce) {
    for (const bool tagEvents : {false, true}) {
        SCOPED_TRACE(tagEvents ? "tag events" : "data sets");
        // The popper sleeps until a notice or a read may have queued records.
        // Both outlive the module, which may still call the listener.
        Wake wake;
        WakingListener listener(wake);
        RequestRig rig(GetParam());
        ASSERT_TRUE(rig.connected);
        ReaderModule& m = *rig.module;
        const uint8_t command = tagEvents ? 0x2B : 0x22;
        std::atomic<uint32_t> served{0};
        rig.sim.onCommand(command, [&](const sim::Request&) {
            const uint32_t first = served.fetch_add(kPerRequest);
            return std::optional<Bytes>(answerOrRequest(tagEvents, 0x00, first, kPerRequest));
        });
        ASSERT_EQ(0, m.async.startNotification(&listener));
        m.async.setMaxEventCount(100000);

        std::vector<int64_t> popped;
        std::atomic<bool> done{false};
        const auto take = [&] {
            if (tagEvents) {
                while (auto item = m.tagEvent.popItem()) popped.push_back(numberOf(*item));
            } else {
                while (auto item = m.brm.popItem()) popped.push_back(numberOf(*item));
            }
        };
        const auto release = [&] {
            done = true;
            wake.bump();
        };
        testsupport::JoiningThread popper(testsupport::Release{release}, [&] {
            for (uint64_t seen = 0; !done;) {
                take();
                seen = wake.waitPast(seen);
            }
            take();
        });
        std::vector<Bytes> notifications;
        for (uint32_t n = kNotified; n < kNotified + kRead; n += kPerRequest)
            notifications.push_back(answerOrRequest(tagEvents, 0x00, n, kPerRequest));
        testsupport::JoiningThread reader([&] { EXPECT_TRUE(rig.sim.sendRequests(notifications)); });
        for (uint32_t i = 0; i < kRead / kPerRequest; ++i) {
            const int r = tagEvents ? m.tagEvent.readReaderBuffer(kPerRequest) : m.brm.readReaderBuffer(kPerRequest);
            ASSERT_EQ(0, r);
            wake.bump();
        }
        reader.join();
        ASSERT_TRUE(rig.sendAndSettle({}));
        popper.join();

        ASSERT_EQ(2 * kRead, popped.size());
        std::vector<int64_t> fromReads, fromNotifications;
        for (int64_t n : popped) (n < kNotified ? fromReads : fromNotifications).push_back(n);
        ASSERT_EQ(kRead, fromReads.size());
        ASSERT_EQ(kRead, fromNotifications.size());
        for (uint32_t i = 0; i < kRead; ++i) {
            EXPECT_EQ(i, fromReads[i]);
            EXPECT_EQ(kNotified + i, fromNotifications[i]);
        }
        EXPECT_EQ(kRead / kPerRequest, m.async.eventCount()) << "one notice per notification";
    }
}

// A listener slower than the reader: it takes one data set a call, and each
// request brings two. The reader sends a request again until it is
// acknowledged, as a reader in notification mode does. After every request
// the data sets acknowledged never exceed those popped plus those queued,
// and in the end every data set was popped exactly once, in order.
TEST_P(GroupBufferThreads, AcknowledgedDataSetsAllReachASlowListener) {
    constexpr uint32_t kSets = 100;
    constexpr uint32_t kPerRequest = 2;
    RequestRig rig(GetParam());
    ASSERT_TRUE(rig.connected);
    ReaderModule& m = *rig.module;
    m.brm.setQueueMaxItemCount(10);
    m.brm.setSendAcknowlegdeToBrmEvent_0x22(true);
    std::mutex mutex;
    std::vector<int64_t> popped;
    requesttest::CountingListener listener;
    // A data set is taken from the queue and counted as popped under one
    // lock, so that a count of both never misses one in between.
    listener.action = [&] {
        m.async.popEvent(nullptr, nullptr);
        std::lock_guard<std::mutex> lock(mutex);
        if (auto item = m.brm.popItem()) popped.push_back(numberOf(*item));
    };
    const auto heldByTheApplication = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return popped.size() + m.brm.queueItemCount();
    };
    ASSERT_EQ(0, m.async.startNotification(&listener));

    uint32_t next = 0;  // the first data set not yet acknowledged
    unsigned refused = 0;
    for (unsigned round = 0; next < kSets && round < 40 * kSets; ++round) {
        const unsigned before = rig.sim.state().brmAcknowledgements;
        ASSERT_TRUE(rig.sendAndSettle({answerOrRequest(false, 0x00, next, kPerRequest)}));
        const unsigned acknowledged = rig.sim.state().brmAcknowledgements;
        if (acknowledged > before) {
            next += kPerRequest;
        } else {
            ++refused;
        }
        ASSERT_LE(acknowledged * kPerRequest, heldByTheApplication()) << "round " << round;
    }
    ASSERT_EQ(kSets, next);
    EXPECT_GT(refused, 0u) << "the listener was slower than the reader";
    ASSERT_EQ(0, m.async.stopNotification());
    while (auto item = m.brm.popItem()) popped.push_back(numberOf(*item));
    ASSERT_EQ(kSets, popped.size());
    for (uint32_t i = 0; i < kSets; ++i) EXPECT_EQ(i, popped[i]);
}

INSTANTIATE_TEST_SUITE_P(BothRequestModes, GroupBufferThreads, ::testing::ValuesIn(requesttest::kModes),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

}  // namespace
