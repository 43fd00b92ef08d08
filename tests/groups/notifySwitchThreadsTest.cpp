// Switches of notification and of listener mode made on two threads at the
// same moment, in both request modes, many times over and beside six busy
// processes: each pair of calls ends wholly on (the communication library's
// callback and the listener of one of the calls) or wholly off (neither),
// never with the callback of one call and the listener of the other.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "IntRdrBase.h"
#include "ReaderModule.h"
#include "numberedRecords.h"
#include "requestRig.h"
#include "simRequests.h"

namespace {

using KELM::ReaderModule;
using requesttest::Bytes;
using requesttest::CountingListener;
using requesttest::ModeCase;
using requesttest::RequestRig;
namespace req = sim::requests;

constexpr int kRepeats = 16;
constexpr int kRepeatsUnderLoad = 6;
// How long a request sent while notification is off is given to be answered
// anyway: an answer within it shows a callback without a listener. Under
// load a late answer may slip past it; that never fails a sound end.
constexpr int kQuietMs = 100;

// Six processes that keep the cores busy for as long as this lives; each
// also ends by itself when this process dies or after a minute.
class BusyProcesses {
public:
    BusyProcesses() {
        for (int i = 0; i < 6; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                ::alarm(60);
                for (volatile unsigned long n = 0;; n = n + 1) {
                }
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~BusyProcesses() {
        for (const pid_t pid : pids_) ::kill(pid, SIGKILL);
        for (const pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
    }
    BusyProcesses(const BusyProcesses&) = delete;
    BusyProcesses& operator=(const BusyProcesses&) = delete;
    size_t count() const { return pids_.size(); }

private:
    std::vector<pid_t> pids_;
};

// Waits until the reader got the answer [command 0E] behind index from.
bool waitAnswer(const sim::SimReader& sim, size_t from, uint8_t command, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (size_t seen = from;;) {
        const std::vector<sim::Request> answers = sim.answers();
        for (; seen < answers.size(); ++seen)
            if (answers[seen].payload == Bytes({command, 0x0E})) return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !sim.waitAnswers(seen + 1, static_cast<int>(left.count()))) return false;
    }
}

// ------------------------------------------------------------ notification

struct ReaderListeners {
    CountingListener zero, one, two;
    const char* nameOf(const KELM::IReaderListener* l) const {
        return l == &zero ? "zero" : l == &one ? "one" : l == &two ? "two" : "another";
    }
};

// Sends tag event n and a request of a command byte of its own, which the
// reader core answers [command 0E] at once; the answer tells whether the
// callback is registered, the listener calls which listener is. Returns
// "off", the name of the one listener called, or what is not whole.
std::string notificationState(RequestRig& rig, ReaderListeners& ls, uint32_t n) {
    ReaderModule& m = *rig.module;
    KELM::IReaderListener* const set = rig.base().notificationListener();
    CountingListener* const all[] = {&ls.zero, &ls.one, &ls.two};
    int callsBefore[3];
    for (int i = 0; i < 3; ++i) callsBefore[i] = all[i]->count();
    const uint8_t settle = static_cast<uint8_t>(0x90 | (n & 7));
    const size_t before = rig.sim.answers().size();
    if (!rig.sim.sendRequests({req::tagEvents({numbered::tagEvent(n)}), {settle, 0x00}})) return "not sent";
    bool queued = false;
    const auto findQueued = [&] {
        for (auto item = m.tagEvent.popItem(); item; item = m.tagEvent.popItem())
            queued = queued || numbered::numberOf(*item) == n;
    };
    if (set == nullptr) {
        if (waitAnswer(rig.sim, before, settle, kQuietMs)) return "the callback stayed registered without a listener";
        findQueued();
        return queued ? "a request was queued while off" : "off";
    }
    if (!waitAnswer(rig.sim, before, settle, 10000)) return std::string("listener ") + ls.nameOf(set) + " without the callback";
    findQueued();
    if (!queued) return "the tag event was not queued";
    CountingListener* const listener = static_cast<CountingListener*>(set);
    const int index = static_cast<int>(std::find(std::begin(all), std::end(all), listener) - std::begin(all));
    if (index == 3) return "an unknown listener is set";
    if (!listener->waitCalls(callsBefore[index] + 1)) return std::string("listener ") + ls.nameOf(set) + " not called";
    return ls.nameOf(set);
}

struct NotificationRow {
    const char* name;
    bool fromOn;  // notification on with listener zero before the calls
    std::function<int(ReaderModule&, ReaderListeners&)> first, second;
    std::set<std::string> ends;
};

const NotificationRow kNotificationRows[] = {
    {"start against stop, from off", false,
     [](ReaderModule& m, ReaderListeners& l) { return m.async.startNotification(&l.one); },
     [](ReaderModule& m, ReaderListeners&) { return m.async.stopNotification(); }, {"off", "one"}},
    {"start against stop, from on", true,
     [](ReaderModule& m, ReaderListeners& l) { return m.async.startNotification(&l.one); },
     [](ReaderModule& m, ReaderListeners&) { return m.async.stopNotification(); }, {"off", "one"}},
    {"start against start", false,
     [](ReaderModule& m, ReaderListeners& l) { return m.async.startNotification(&l.one); },
     [](ReaderModule& m, ReaderListeners& l) { return m.async.startNotification(&l.two); }, {"one", "two"}},
    {"stop against stop, from on", true,
     [](ReaderModule& m, ReaderListeners&) { return m.async.stopNotification(); },
     [](ReaderModule& m, ReaderListeners&) { return m.async.stopNotification(); }, {"off"}},
};

class NotifySwitches : public ::testing::TestWithParam<ModeCase> {
protected:
    // Runs every row repeats times.
    void runNotificationRows(int repeats) {
        RequestRig rig{GetParam()};
        ASSERT_TRUE(rig.connected);
        ReaderModule& m = *rig.module;
        ReaderListeners ls;
        uint32_t n = 0;
        for (const NotificationRow& row : kNotificationRows) {
            SCOPED_TRACE(row.name);
            for (int i = 0; i < repeats; ++i) {
                ASSERT_EQ(0, m.async.stopNotification());
                if (row.fromOn) {
                    ASSERT_EQ(0, m.async.startNotification(&ls.zero));
                }
                int a = 1, b = 1;
                requesttest::together([&] { a = row.first(m, ls); }, [&] { b = row.second(m, ls); });
                EXPECT_EQ(0, a);
                EXPECT_EQ(0, b);
                const std::string end = notificationState(rig, ls, ++n);
                EXPECT_EQ(1u, row.ends.count(end)) << "run " << i << " ended: " << end;
                m.async.clearEvent();
                m.tagEvent.clearQueue();
            }
        }
        EXPECT_EQ(0, m.async.stopNotification());
        EXPECT_FALSE(ls.zero.overlapped || ls.one.overlapped || ls.two.overlapped);
    }
};

TEST_P(NotifySwitches, NotificationEndsWholeOnOrWholeOff) { runNotificationRows(kRepeats); }

TEST_P(NotifySwitches, NotificationEndsWholeBesideSixBusyProcesses) {
    const BusyProcesses busy;
    ASSERT_EQ(6u, busy.count());
    runNotificationRows(kRepeatsUnderLoad);
}

// ------------------------------------------------------------ listener mode

class RecordingConnectListener : public KELM::IConnectListener {
public:
    void onConnect(KELM::PeerInfo) override {
        std::lock_guard<std::mutex> lock(mutex);
        ++connects;
        changed.notify_all();
    }
    bool waitConnects(int n, int timeoutMs = 5000) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return connects >= n; });
    }
    int count() {
        std::lock_guard<std::mutex> lock(mutex);
        return connects;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int connects = 0;
};

struct ConnectListeners {
    RecordingConnectListener zero, one, two;
    const char* nameOf(const KELM::IConnectListener* l) const {
        return l == &zero ? "zero" : l == &one ? "one" : l == &two ? "two" : "another";
    }
};

KELM::ListenerParam tcpListener(int port) {
    return KELM::ListenerParam::createTcpListenerParam(port, "127.0.0.1", false);
}

// A reader connects to the port: refused, the listener thread is off, and
// so must be the connect listener; accepted, the listener set is told.
// Returns "off", the name of the listener told, or what is not whole.
std::string listenState(KELM::Internal::ReaderBase& base, sim::SimReader& reader, int port, ConnectListeners& ls) {
    KELM::IConnectListener* const set = base.connectListener();
    RecordingConnectListener* const listener = static_cast<RecordingConnectListener*>(set);
    if (set != nullptr && listener != &ls.zero && listener != &ls.one && listener != &ls.two)
        return "an unknown listener is set";
    // Every earlier connect has been told already.
    const int before = set != nullptr ? listener->count() : 0;
    if (!reader.connectTcp("127.0.0.1", port))
        return set == nullptr ? "off" : std::string("listener ") + ls.nameOf(set) + " without the listener thread";
    if (set == nullptr) return "the listener thread runs without a listener";
    if (!listener->waitConnects(before + 1)) return std::string("listener ") + ls.nameOf(set) + " not told";
    return ls.nameOf(set);
}

struct ListenRow {
    const char* name;
    bool fromOn;  // listener mode on with listener zero before the calls
    std::function<int(ReaderModule&, const KELM::ListenerParam&, ConnectListeners&)> first, second;
    std::set<std::string> ends;
};

const ListenRow kListenRows[] = {
    {"start against stop, from off", false,
     [](ReaderModule& m, const KELM::ListenerParam& p, ConnectListeners& l) { return m.startListenerThread(p, &l.one); },
     [](ReaderModule& m, const KELM::ListenerParam&, ConnectListeners&) { return m.stopListenerThread(); },
     {"off", "one"}},
    {"start against stop, from on", true,
     [](ReaderModule& m, const KELM::ListenerParam& p, ConnectListeners& l) { return m.startListenerThread(p, &l.one); },
     [](ReaderModule& m, const KELM::ListenerParam&, ConnectListeners&) { return m.stopListenerThread(); },
     {"off", "one"}},
    {"start against start", false,
     [](ReaderModule& m, const KELM::ListenerParam& p, ConnectListeners& l) { return m.startListenerThread(p, &l.one); },
     [](ReaderModule& m, const KELM::ListenerParam& p, ConnectListeners& l) { return m.startListenerThread(p, &l.two); },
     {"one", "two"}},
};

class ListenSwitches : public ::testing::TestWithParam<ModeCase> {
protected:
    void runListenRows(int repeats) {
        ReaderModule m(GetParam().mode);
        auto& base = *static_cast<KELM::Internal::ReaderBase*>(m.privateInterface());
        ConnectListeners ls;
        for (const ListenRow& row : kListenRows) {
            SCOPED_TRACE(row.name);
            for (int i = 0; i < repeats; ++i) {
                sim::SimReader reader(GetParam().simMode);
                const KELM::ListenerParam param = tcpListener(requesttest::freePort());
                if (row.fromOn) {
                    ASSERT_EQ(0, m.startListenerThread(param, &ls.zero));
                }
                int a = 1, b = 1;
                requesttest::together([&] { a = row.first(m, param, ls); }, [&] { b = row.second(m, param, ls); });
                // A start while the thread runs replaces the listener and
                // says the thread was already running.
                EXPECT_TRUE(a == 0 || a == -5008) << a;
                EXPECT_TRUE(b == 0 || b == -5008) << b;
                const std::string end = listenState(base, reader, param.port, ls);
                EXPECT_EQ(1u, row.ends.count(end)) << "run " << i << " ended: " << end;
                ASSERT_EQ(0, m.stopListenerThread());
                reader.stop();
            }
        }
    }
};

TEST_P(ListenSwitches, ListenerModeEndsWholeOnOrWholeOff) { runListenRows(kRepeats); }

TEST_P(ListenSwitches, ListenerModeEndsWholeBesideSixBusyProcesses) {
    const BusyProcesses busy;
    ASSERT_EQ(6u, busy.count());
    runListenRows(kRepeatsUnderLoad);
}

INSTANTIATE_TEST_SUITE_P(Modes, NotifySwitches, ::testing::ValuesIn(requesttest::kModes),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Modes, ListenSwitches, ::testing::ValuesIn(requesttest::kModes),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

}  // namespace
