// Notification through the reader module's groups, in both request modes:
// each kind of request the reader sends on its own reaches its group, the
// notice tells its type, state and command byte, and the items are there
// by the time the listener hears of them. A log callback that calls the
// groups' accessors does not lock up. A start whose listener thread cannot
// start keeps the reader off.
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "KelmAppLogParam.h"
#include "KelmSignal.h"
#include "joiningThread.h"
#include "ReaderModule.h"
#include "kelmLogFile.h"
#include "requestRig.h"
#include "simRequests.h"
#include "childProcess.h"
#include "quirn.h"

namespace {

using KELM::EventType;
using KELM::ReaderModule;
using requesttest::Bytes;
using requesttest::ModeCase;
using requesttest::RequestRig;
namespace req = sim::requests;

// What the listener saw of one notice when it popped it.
struct Seen {
    EventType type;
    int state;
    uint8_t command;
    size_t itemsThen;  // items of the notice's group queued at that moment
};

// Pops every notice inside onNewRequest and notes how many items of the
// group the notice names were already queued.
class PoppingListener : public KELM::IReaderListener {
public:
    explicit PoppingListener(ReaderModule& m) : module(m) {}
    void onNewRequest() override {
        int state = 0;
        uint8_t command = 0;
        for (EventType t; (t = module.async.popEvent(&state, &command)) != KELM::EventNone;) {
            size_t items = 0;
            if (t == KELM::EventInput) items = module.io.inQueueItemCount();
            if (t == KELM::EventDiagnostic) items = module.diagnostic.queueItemCount();
            std::lock_guard<std::mutex> lock(mutex);
            seen.push_back({t, state, command, items});
            changed.notify_all();
        }
    }
    bool waitSeen(size_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return seen.size() >= n; });
    }
    std::vector<Seen> taken() {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }

private:
    ReaderModule& module;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Seen> seen;
};

req::InputEventRecord inputRecord(uint32_t changes, uint32_t state) {
    req::InputEventRecord r;
    r.layout = 0x1000;  // the two input words
    r.word1 = changes;
    r.word2 = state;
    return r;
}

class GroupNotify : public ::testing::TestWithParam<ModeCase> {
protected:
    void SetUp() override { ASSERT_TRUE(rig.connected); }
    ReaderModule& module() { return *rig.module; }
    RequestRig rig{GetParam()};
};

TEST_P(GroupNotify, EachRequestReachesItsGroupBeforeItsNotice) {
    struct Case {
        const char* name;
        Bytes request;
        std::vector<Bytes> answers;  // what the reader receives
        EventType type;
        bool parsed;  // state 0, else negative
        std::function<void(ReaderModule&)> check;  // the data, taken from the group
    };
    Bytes cutIdentification = requesttest::identificationOf(140, 7);
    cutIdentification.resize(12);
    Bytes cutInputs = req::inputEvents({inputRecord(1, 1), inputRecord(2, 2)});
    cutInputs.resize(cutInputs.size() - 3);
    req::DiagEventRecord diag;
    const Case cases[] = {
        {"identification", requesttest::identificationOf(100, 0x4711), {{0x2A, 0x00}}, KELM::EventIdentification,
         true, [](ReaderModule& m) { EXPECT_EQ(0x4711u, m.identification().deviceId); }},
        {"identification cut short", cutIdentification, {{0x2A, 0x0E}}, KELM::EventIdentification, false,
         [](ReaderModule& m) { EXPECT_EQ(0x4711u, m.identification().deviceId) << "the stored one stays"; }},
        {"input events", req::inputEvents({inputRecord(0x3, 0x1), inputRecord(0x1, 0x0)}), {{0x2C, 0x00}},
         KELM::EventInput, true,
         [](ReaderModule& m) {
             auto first = m.io.popInItem();
             auto second = m.io.popInItem();
             ASSERT_TRUE(first && second);
             EXPECT_EQ(0x3u, first->inputChange);
             EXPECT_EQ(0x1u, first->inputState);
             EXPECT_EQ(0x1u, second->inputChange);
             EXPECT_EQ(nullptr, m.io.popInItem());
         }},
        {"input events, second cut short", cutInputs, {{0x2C, 0x0E}}, KELM::EventInput, false,
         [](ReaderModule& m) { EXPECT_EQ(nullptr, m.io.popInItem()) << "refused whole: the reader sends it again"; }},
        {"diagnostic events", req::diagEvents({diag}), {{0x2D, 0x00}}, KELM::EventDiagnostic, true,
         [](ReaderModule& m) { EXPECT_NE(nullptr, m.diagnostic.popItem()); }},
        {"diagnostic status: no answer", req::diagnosticStatus(0x01, 0x00), {}, KELM::EventDiagnostic, true,
         [](ReaderModule& m) { EXPECT_NE(nullptr, m.diagnostic.popItem()); }},
        {"input state: no answer", req::inputChange(0x31), {}, KELM::EventInput, true,
         [](ReaderModule& m) {
             auto item = m.io.popInItem();
             ASSERT_TRUE(item);
             EXPECT_EQ(1u, item->inputState);
             EXPECT_EQ(2u, item->inputChange);
         }},
    };
    PoppingListener listener(module());
    ASSERT_EQ(0, module().async.startNotification(&listener));
    size_t notices = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = rig.sim.answers().size();
        ASSERT_TRUE(rig.sendAndSettle({c.request}));
        EXPECT_EQ(c.answers, rig.answersFrom(before));
        ASSERT_TRUE(listener.waitSeen(++notices));
        const Seen s = listener.taken().back();
        EXPECT_EQ(c.type, s.type);
        EXPECT_EQ(c.request[0], s.command);
        if (c.parsed) {
            EXPECT_EQ(0, s.state);
        } else {
            EXPECT_LT(s.state, 0);
        }
        if (c.type != KELM::EventIdentification && c.parsed) {
            EXPECT_GT(s.itemsThen, 0u) << "items before the notice";
        }
        c.check(module());
    }

    // An unknown command is answered [99 0E] and gives no notice: the next
    // notice is that of the request after it.
    const size_t before = rig.sim.answers().size();
    ASSERT_TRUE(rig.sendAndSettle({req::unknown(0x99)}));
    ASSERT_TRUE(rig.sendAndSettle({req::inputChange(0x00)}));
    const std::vector<sim::Request> answers = rig.sim.answers();
    ASSERT_GT(answers.size(), before);
    for (size_t i = before; i < answers.size(); ++i) EXPECT_EQ((Bytes{0x99, 0x0E}), answers[i].payload);
    ASSERT_TRUE(listener.waitSeen(++notices));
    EXPECT_EQ(0x74, listener.taken().back().command);
    EXPECT_EQ(notices, listener.taken().size());
    EXPECT_EQ(0, module().async.stopNotification());
}

// The order as the queueing thread leaves it: a handler of the reader's own
// runs there, in the middle of the dispatch of its request, and finds the
// request before it complete, items and notice, while its own notice is not
// queued yet; it comes once the handler returns.
TEST_P(GroupNotify, QueueingThreadQueuesTheNoticeAfterItsRequestsWork) {
    struct Seen {
        ReaderModule* module;
        size_t notices = 0, items = 0;
        std::thread::id thread;
    } seen{&module(), 0, 0, std::thread::id()};
    KELM::Internal::IReaderPrivate::cbEvent_t handler;
    handler.user = &seen;
    handler.handler = [](void* user, KELM::Internal::EventInfo& info, ZkPayl&, ZkPayl& response) {
        Seen& s = *static_cast<Seen*>(user);
        s.notices = s.module->async.eventCount();
        s.items = s.module->io.inQueueItemCount();
        s.thread = std::this_thread::get_id();
        info.type = 30;
        response.setStandardResponse(0x98, 0x00);
        return 0;
    };
    KELM::Internal::ReaderBase& b = rig.base();
    {
        std::lock_guard<std::mutex> lock(b.handlerMutex);
        b.requestHandlers[0x98] = handler;
    }
    ASSERT_EQ(0, module().async.startNotification(nullptr));
    ASSERT_TRUE(rig.sendAndSettle({req::inputEvents({inputRecord(1, 1), inputRecord(2, 0)}), {0x98, 0x00}}));
    EXPECT_NE(std::this_thread::get_id(), seen.thread);
    EXPECT_EQ(1u, seen.notices) << "the input request's notice, not yet the handler's own";
    EXPECT_EQ(2u, seen.items);
    uint8_t command = 0;
    EXPECT_EQ(KELM::EventInput, module().async.popEvent(nullptr, &command));
    EXPECT_EQ(0x2C, command);
    EXPECT_EQ(30, static_cast<int>(module().async.popEvent(nullptr, &command)));
    EXPECT_EQ(0x98, command);
    std::lock_guard<std::mutex> lock(b.handlerMutex);
    b.requestHandlers.erase(0x98);
}

// Without a listener the notices are polled; with a notice maximum of 0 the
// listener is still told and the items still queued, but no notice is kept.
TEST_P(GroupNotify, NullListenerAndNoticeMaximumZero) {
    ASSERT_EQ(0, module().async.startNotification(nullptr));
    ASSERT_TRUE(rig.sendAndSettle({req::inputChange(0x35)}));
    int state = -1;
    uint8_t command = 0;
    EXPECT_EQ(KELM::EventInput, module().async.popEvent(&state, &command));
    EXPECT_EQ(0, state);
    EXPECT_EQ(0x74, command);
    EXPECT_EQ(KELM::EventNone, module().async.popEvent(&state, &command));
    EXPECT_EQ(0, state);
    EXPECT_EQ(0, command);

    requesttest::CountingListener counting;
    ASSERT_EQ(0, module().async.startNotification(&counting));
    module().async.setMaxEventCount(0);
    ASSERT_TRUE(rig.sendAndSettle({req::inputChange(0x36), req::inputChange(0x37)}));
    EXPECT_TRUE(counting.waitCalls(2));
    EXPECT_EQ(0u, module().async.eventCount());
    EXPECT_EQ(KELM::EventNone, module().async.popEvent(nullptr, nullptr));
    EXPECT_EQ(3u, module().io.inQueueItemCount());
}

INSTANTIATE_TEST_SUITE_P(BothRequestModes, GroupNotify, ::testing::ValuesIn(requesttest::kModes),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

using testsupport::ThreadLimit;

using testsupport::inChild;

#define CHILD_CHECK(condition) \
    if (!(condition)) failed += std::string(#condition) + " (line " + std::to_string(__LINE__) + ")\n"

// Notification whose listener thread cannot start: the listener is stored,
// no callback stays registered (neither one of an earlier start), and the
// result is an error. Once threads start again, a new start works.
TEST(GroupNotifyThreadStart, FailedStartKeepsTheReaderOff) {
    const std::optional<std::string> failed = inChild([]() -> std::optional<std::string> {
        std::string failed;
        requesttest::CountingListener listener;
        {
            RequestRig rig(requesttest::kModes[0]);
            ReaderModule& m = *rig.module;
            if (!rig.connected) return std::string("not connected");
            // Polling first: the callback is registered.
            CHILD_CHECK(m.async.startNotification(nullptr) == 0);
            CHILD_CHECK(rig.sendAndSettle({req::inputChange(0x01)}));
            CHILD_CHECK(m.async.eventCount() == 1u);
            m.async.clearEvent();
            m.io.clearInQueue();
            KELM::Internal::SignalWorker worker;
            if (!ThreadLimit::close()) return std::nullopt;

            CHILD_CHECK(m.async.startNotification(&listener) == -123);
            CHILD_CHECK(m.lastError() == -123);
            // The reader's requests now go unanswered and unqueued.
            const size_t before = rig.sim.answers().size();
            CHILD_CHECK(rig.sim.sendRequests({req::inputChange(0x02), req::unknown(0x99)}));
            CHILD_CHECK(!rig.sim.waitAnswers(before + 1, 300));
            CHILD_CHECK(m.async.eventCount() == 0u);
            CHILD_CHECK(m.io.inQueueItemCount() == 0u);
            // The worker keeps the listener it could not start a thread
            // for: a call posted to it is counted.
            CHILD_CHECK(worker.setReaderListener(&listener) == -123);
            worker.postNewRequest();
            CHILD_CHECK(worker.pendingCalls() == 1u);
            CHILD_CHECK(worker.setReaderListener(nullptr) == 0);
            CHILD_CHECK(worker.pendingCalls() == 0u);

            ThreadLimit::open();
            CHILD_CHECK(m.async.startNotification(&listener) == 0);
            CHILD_CHECK(rig.sendAndSettle({req::inputChange(0x03)}));
            CHILD_CHECK(listener.waitCalls(1));
            CHILD_CHECK(m.async.stopNotification() == 0);
        }
        return failed;
    });
    if (!failed) GTEST_SKIP() << "the process limit does not bind threads here";
    EXPECT_EQ("", *failed);
}

// The accessors take their queue locks only for the list step and log
// outside them: an application-log callback of the communication library,
// running on the thread that writes each frame line (also the thread that
// queues the reader's requests), calls them while another thread pops.
std::atomic<int> g_callbackRuns{0};

void callAccessorsFromTheLog(int32_t, void* context, const char*) {
    ReaderModule& m = *static_cast<ReaderModule*>(context);
    ++g_callbackRuns;
    m.io.inQueueItemCount();
    m.io.inQueueMaxItemCount();
    m.io.popInItem();
    m.async.eventCount();
    m.log.queueItemCount();
}

TEST(GroupNotifyLog, LogCallbackCallingTheAccessorsDoesNotLockUp) {
    const logtest::LogFile log("logapi=on");
    RequestRig rig(requesttest::kModes[0]);
    ASSERT_TRUE(rig.connected);
    const int32_t handle = rig.base().readerHandle();
    ASSERT_EQ(0, rig.module->async.startNotification(nullptr));
    ASSERT_EQ(0, rig.module->log.startLogging(KELM::AppLoggingParam::createQueueLogger()));
    // The group's own queue output replaced by a callback of the application.
    ASSERT_EQ(0, QUIRN_SetAppLoggingCallback(handle, rig.module.get(), &callAccessorsFromTheLog));
    std::atomic<bool> done{false};
    testsupport::JoiningThread popper(testsupport::Release{[&] { done = true; }}, [&] {
        while (!done) {
            rig.module->io.popInItem();
            rig.module->async.popEvent(nullptr, nullptr);
        }
    });
    std::vector<Bytes> burst;
    for (int i = 0; i < 200; ++i) burst.push_back(req::inputChange(static_cast<uint8_t>(i)));
    EXPECT_TRUE(rig.sendAndSettle(burst));
    popper.join();
    ASSERT_EQ(0, QUIRN_SetAppLoggingCallback(handle, nullptr, nullptr));
    EXPECT_GE(g_callbackRuns.load(), 200) << "every frame line reached the callback";
    rig.module->io.clearInQueue();
    EXPECT_EQ(0u, rig.module->io.inQueueItemCount());
}

}  // namespace
