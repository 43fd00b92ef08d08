// The notification road under load and at its edges, through the reader
// module in both request modes: a listener held while thousands of
// requests arrive, and stop, replace and delete with calls pending and one
// running, from another thread and from inside the listener.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "joiningThread.h"
#include "ReaderModule.h"
#include "requestRig.h"
#include "simRequests.h"

namespace {

using KELM::ReaderModule;
using requesttest::Bytes;
using requesttest::CountingListener;
using requesttest::ModeCase;
using requesttest::RequestRig;
namespace req = sim::requests;

using requesttest::threadCount;

// Holds every listener call until released.
class Latch {
public:
    void enterAndWait() {
        std::unique_lock<std::mutex> lock(mutex);
        ++entered;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
    }
    bool waitEntered(int n) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return entered >= n; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int entered = 0;
    bool open = false;
};

// An input-event request whose one data set carries its number.
Bytes numberedInput(uint32_t n) {
    req::InputEventRecord r;
    r.layout = 0x1000;
    r.word1 = n;
    r.word2 = 1;
    return req::inputEvents({r});
}

class GroupNotifyThreads : public ::testing::TestWithParam<ModeCase> {
protected:
    void SetUp() override { ASSERT_TRUE(rig.connected); }
    ReaderModule& module() { return *rig.module; }
    bool sendInChunks(const std::vector<Bytes>& all) {
        for (size_t at = 0; at < all.size(); at += 500) {
            const auto end = all.begin() + static_cast<long>(std::min(all.size(), at + 500));
            if (!rig.sim.sendRequests(std::vector<Bytes>(all.begin() + static_cast<long>(at), end))) return false;
        }
        return true;
    }
    RequestRig rig{GetParam()};
};

// The communication thread never waits for the application: with the
// listener held in its first call, every request is still answered, no
// thread is added, the input queue keeps what it acknowledged and the
// notice queue the newest notices. Released, the
// listener gets one call per request, never two at once.
TEST_P(GroupNotifyThreads, HeldListenerWhileThousandsOfRequestsArrive) {
    constexpr uint32_t kRequests = 4000;
    Latch latch;
    CountingListener listener;
    listener.action = [&] { latch.enterAndWait(); };
    ASSERT_EQ(0, module().async.startNotification(&listener));
    ASSERT_TRUE(rig.sendAndSettle({}));  // the simulated reader's own threads run
    const size_t threadsBefore = threadCount();
    std::vector<Bytes> burst;
    for (uint32_t i = 0; i < kRequests; ++i) burst.push_back(numberedInput(i));
    const size_t answersBefore = rig.sim.answers().size();
    ASSERT_TRUE(sendInChunks(burst));
    ASSERT_TRUE(latch.waitEntered(1));
    const bool answered = rig.sim.waitAnswers(answersBefore + kRequests, 60000);
    EXPECT_TRUE(answered) << "answered while the listener is held";
    // The first 100 fill the input queue and are acknowledged; the others
    // would push those out, so they are refused and stay with the reader.
    const std::vector<Bytes> answers = rig.answersFrom(answersBefore);
    for (size_t i = 0; i < answers.size(); ++i)
        EXPECT_EQ(i < 100 ? Bytes({0x2C, 0x00}) : Bytes({0x2C, 0x0E}), answers[i]) << i;
    EXPECT_EQ(threadsBefore, threadCount());
    EXPECT_EQ(0, listener.count()) << "still inside the first call";

    // The acknowledged 100 items and the newest 1000 notices are kept,
    // oldest first.
    EXPECT_EQ(100u, module().io.inQueueItemCount());
    for (uint32_t n = 0; n < 100; ++n) {
        const auto item = module().io.popInItem();
        EXPECT_TRUE(item && item->inputChange == n) << n;
    }
    EXPECT_EQ(1000u, module().async.eventCount());

    latch.release();
    ASSERT_TRUE(listener.waitCalls(static_cast<int>(kRequests), 60000));
    EXPECT_FALSE(listener.overlapped);
    EXPECT_EQ(0, module().async.stopNotification());
    EXPECT_EQ(static_cast<int>(kRequests), listener.count());
}

// Stop, replace and delete from another thread while one call runs and
// more are pending: each returns only once that call has ended, and the old
// listener is never called again. A stop or delete drops the pending calls;
// a replacing listener gets them.
TEST_P(GroupNotifyThreads, StopReplaceAndDeleteWithACallRunningAndCallsPending) {
    enum class Action { Stop, Replace, Delete };
    for (const Action action : {Action::Stop, Action::Replace, Action::Delete}) {
        SCOPED_TRACE(static_cast<int>(action));
        RequestRig local(GetParam());
        ASSERT_TRUE(local.connected);
        Latch latch;
        CountingListener old;
        old.action = [&] { latch.enterAndWait(); };
        CountingListener next;
        ASSERT_EQ(0, local.module->async.startNotification(&old));
        // Settled: every request's notice is queued (the listener's thread
        // is not the one that takes the reader's requests).
        const bool settled = local.sendAndSettle(std::vector<Bytes>(30, req::inputChange(5)));
        ASSERT_TRUE(latch.waitEntered(1));
        if (!settled) {
            latch.release();
            FAIL() << "the requests did not settle";
        }

        std::atomic<bool> returned{false};
        testsupport::JoiningThread actor([&] {
            if (action == Action::Stop) {
                EXPECT_EQ(0, local.module->async.stopNotification());
            } else if (action == Action::Replace) {
                EXPECT_EQ(0, local.module->async.startNotification(&next));
            } else {
                local.module.reset();
            }
            returned = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(returned) << "waits for the running call";
        latch.release();
        actor.join();
        EXPECT_FALSE(old.inside);
        EXPECT_EQ(1, old.count()) << "the old listener is not called again";

        if (action == Action::Replace) {
            EXPECT_TRUE(next.waitCalls(29)) << "the new listener hears of the 29 notices pending";
            ASSERT_TRUE(local.sendAndSettle({req::inputChange(6)}));
            EXPECT_TRUE(next.waitCalls(30)) << "and of what comes next";
            EXPECT_EQ(30, next.count());
            EXPECT_EQ(1, old.count());
            EXPECT_EQ(0, local.module->async.stopNotification());
        }
        if (action == Action::Stop) {
            ASSERT_EQ(0, local.module->async.startNotification(nullptr));
            ASSERT_TRUE(local.sendAndSettle({req::inputChange(7)}));
            EXPECT_EQ(1, old.count());
        }
    }
}

// From inside the listener, stopping or replacing it does not wait for
// the call it is made in, and the listener is not called again.
TEST_P(GroupNotifyThreads, StopOrReplaceFromInsideTheListener) {
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replace" : "stop");
        CountingListener next;
        CountingListener listener;
        std::atomic<bool> acted{false};
        listener.action = [&] {
            if (acted.exchange(true)) return;
            if (replace) {
                EXPECT_EQ(0, module().async.startNotification(&next));
            } else {
                EXPECT_EQ(0, module().async.stopNotification());
            }
        };
        ASSERT_EQ(0, module().async.startNotification(&listener));
        ASSERT_TRUE(rig.sim.sendRequests(std::vector<Bytes>(20, req::inputChange(1))));
        ASSERT_TRUE(listener.waitCalls(1));
        if (!replace) {
            ASSERT_EQ(0, module().async.startNotification(nullptr));
        }
        ASSERT_TRUE(rig.sendAndSettle({req::inputChange(2)}));
        if (replace) {
            EXPECT_TRUE(next.waitCalls(1));
        }
        EXPECT_EQ(1, listener.count());
        EXPECT_EQ(0, module().async.stopNotification());
        module().io.clearInQueue();
        module().async.clearEvent();
    }
}

INSTANTIATE_TEST_SUITE_P(BothRequestModes, GroupNotifyThreads, ::testing::ValuesIn(requesttest::kModes),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

}  // namespace
