// Bluetooth LE discovery: ZkbleManager over the stand-in libzkble.so, whose
// scan thread reads advertisement datagrams that the test sends to the socket
// ZKBLE_SCAN_SOCKET in $ZKBLE_DIR; the outcomes of failing library calls and
// the order of the calls over the fake library; the log lines in a process of
// their own (devices.ble_discovery_log, see devices.cmake).
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "deviceRig.h"
#include "devices/quirnBleManager.h"
#include "joiningThread.h"
#include "quirnCore.h"
#include "tempFolder.h"
#include "zkble.h"

namespace {

using namespace std::chrono_literals;

ZkbleManager& manager() { return *ZkbleManager::instance(); }

// One advertisement datagram in the stand-in's format.
std::string advertisement(int state, const std::string& mac, const char* device = "1A2B", const char* type = "91") {
    return "state=" + std::to_string(state) + "\nmac=" + mac + "\ndevice=" + device + "\ntype=" + type + "\n";
}

// The callback's side: every call with its context, state, text and thread.
struct Events {
    struct Call {
        void* context;
        int32_t state;
        std::string text;
        std::thread::id thread;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Call> calls;
    std::function<void()> inside;  // run within each call, outside the lock

    static void callback(void* context, int32_t state, const char* text) {
        auto* events = static_cast<Events*>(context);
        {
            std::lock_guard<std::mutex> lock(events->mutex);
            events->calls.push_back({context, state, text != nullptr ? text : "(null)", std::this_thread::get_id()});
        }
        events->changed.notify_all();
        if (events->inside) events->inside();
    }
    bool waitFor(std::size_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return calls.size() >= n; });
    }
    std::size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls.size();
    }
    Call at(std::size_t i) {
        std::lock_guard<std::mutex> lock(mutex);
        return calls.at(i);
    }
};

// A scan folder of the test's own, as ZKBLE_DIR, and a sender to its socket.
struct ScanFolder {
    testsupport::TempFolder folder{"kelm-ble-scan"};
    ScopedEnv dir{"ZKBLE_DIR", folder.path().c_str()};
    int sender = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);

    ~ScanFolder() {
        if (sender >= 0) ::close(sender);
    }
    std::string socketPath() const { return folder.file(ZKBLE_SCAN_SOCKET); }
    bool socketExists() const { return ::access(socketPath().c_str(), F_OK) == 0; }
    bool send(const std::string& datagram) const {
        sockaddr_un to{};
        to.sun_family = AF_UNIX;
        std::snprintf(to.sun_path, sizeof(to.sun_path), "%s", socketPath().c_str());
        return ::sendto(sender, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                        sizeof(to)) == static_cast<ssize_t>(datagram.size());
    }
};

const char* const kMac = "00:11:22:33:44:55";
const std::string kText = "BLE:ReaderType=91:DeviceId=00001A2B:MacAddress=\"00:11:22:33:44:55\"";

}  // namespace

// ---------------------------------------------------------------- over the stand-in

TEST(BleDiscovery, AdvertisementsReachTheCallbackOnTheLibraryThreadWithTheStoredContext) {
    REQUIRE_STAND_INS();
    ScanFolder scan;
    Events events;
    ASSERT_EQ(manager().startDiscover(&events, &Events::callback), 0);
    EXPECT_EQ(manager().lastError(), 0);
    ASSERT_TRUE(scan.socketExists());
    ASSERT_TRUE(scan.send(advertisement(1, kMac)));
    ASSERT_TRUE(scan.send(advertisement(2, kMac)));
    ASSERT_TRUE(scan.send(advertisement(1, "", "0", "4294967295")));
    ASSERT_TRUE(events.waitFor(3));
    // A second start while it runs replaces the pair: later events go to it.
    Events second;
    ASSERT_EQ(manager().startDiscover(&second, &Events::callback), 0);
    ASSERT_TRUE(scan.send(advertisement(1, kMac)));
    ASSERT_TRUE(second.waitFor(1));
    EXPECT_EQ(manager().stopDiscover(), 0);
    EXPECT_EQ(manager().lastErrorText(), "Ok, no error");
    EXPECT_FALSE(scan.socketExists());
    EXPECT_FALSE(scan.send(advertisement(1, kMac)));

    ASSERT_EQ(events.count(), 3u);
    const int32_t states[] = {1, 2, 1};
    const std::string texts[] = {kText, kText, "BLE:ReaderType=4294967295:DeviceId=00000000:MacAddress=\"\""};
    for (std::size_t i = 0; i < 3; ++i) {
        const Events::Call call = events.at(i);
        EXPECT_EQ(call.context, &events);
        EXPECT_EQ(call.state, states[i]);
        EXPECT_EQ(call.text, texts[i]);
        EXPECT_NE(call.thread, std::this_thread::get_id());
    }
    EXPECT_EQ(second.count(), 1u);
    EXPECT_EQ(second.at(0).context, &second);
}

TEST(BleDiscovery, OtherStatesMalformedDatagramsAndNullRecordsReachNothing) {
    REQUIRE_STAND_INS();
    ScanFolder scan;
    Events events;
    ASSERT_EQ(manager().startDiscover(&events, &Events::callback), 0);
    const std::string dropped[] = {
        advertisement(0, kMac), advertisement(3, kMac), advertisement(-1, kMac),
        "state=1\nmac=A\ndevice=1\n",                                  // no type
        "state=1\nmac=A\ndevice=1\ntype=91",                           // last line not ended
        "state=1\nmac=A\ndevice=1\ntype=91\ntype=91\n",                // a key twice
        "state=1\nmac=A\ndevice=1\ntype=91\ncolour=red\n",             // an unknown key
        "state=1\nmac=A\ndevice=G1\ntype=91\n",                        // not hexadecimal
        "state=1\nmac=A\ndevice=123456789\ntype=91\n",                 // nine digits
        "state=1\nmac=A\ndevice=1\ntype=4294967296\n",                 // beyond 32 bits
        "state=1\nmac=A\ndevice=1\ntype=-5\n",                         // signed type
        "state=x\nmac=A\ndevice=1\ntype=91\n",                         // state without digits
        "state=1\nmac=" + std::string(36, 'M') + "\ndevice=1\ntype=91\n",  // MAC beyond its field
        std::string("state=1\nmac=A\0B\ndevice=1\ntype=91\n", 30),     // a zero byte
        "state=1\nmac\ndevice=1\ntype=91\n",                           // a line without "="
        advertisement(1, kMac) + std::string(600, '#'),                // longer than a datagram may be
    };
    for (const std::string& datagram : dropped) ASSERT_TRUE(scan.send(datagram));
    // What the library hands on without a record is dropped too.
    ZkbleManager::cbEvent(nullptr, 1, nullptr);
    // Datagrams keep their order: once a good one after them has arrived,
    // every one before it was read and dropped.
    ASSERT_TRUE(scan.send(advertisement(1, std::string(35, 'M'))));
    ASSERT_TRUE(events.waitFor(1));
    EXPECT_EQ(manager().stopDiscover(), 0);
    EXPECT_EQ(events.count(), 1u);
    EXPECT_EQ(events.at(0).text, "BLE:ReaderType=91:DeviceId=00001A2B:MacAddress=\"" + std::string(35, 'M') + "\"");
    EXPECT_EQ(manager().lastError(), 0);
}

// The rows that the other managers' table in devicesTest.cpp has: without a
// scan folder the stand-in has nothing to scan with.
TEST(BleDiscovery, ResultsAndLastErrorsWithoutScanFolder) {
    REQUIRE_STAND_INS();
    ScopedEnv noFolder("ZKBLE_DIR", nullptr);
    Events context;
    struct Row {
        const char* name;
        std::function<int32_t()> call;
        int32_t result, lastError;
        const char* text;
    } rows[] = {
        {"start without callback", [&] { return manager().startDiscover(&context, nullptr); }, QUIRN_ERR_NULL_POINTER,
         QUIRN_ERR_NULL_POINTER, "QUIRN error -5010: Invalid null pointer parameter"},
        {"start", [&] { return manager().startDiscover(&context, &Events::callback); }, ZKBLE_ERR_NO_ADAPTER,
         ZKBLE_ERR_NO_ADAPTER, "ZKBLE: no adapter to scan with"},
        {"stop", [] { return manager().stopDiscover(); }, 0, 0, "Ok, no error"},
        {"stop again", [] { return manager().stopDiscover(); }, 0, 0, "Ok, no error"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.call(), row.result);
        EXPECT_EQ(manager().lastError(), row.lastError);
        EXPECT_EQ(manager().lastErrorText(), row.text);
    }
}

// Stops over the stand-in's own event thread: from inside the callback, and
// from another thread while the callback runs.
TEST(BleDiscovery, StopFromInsideTheCallbackEndsTheScanAndItStartsAgain) {
    REQUIRE_STAND_INS();
    ScanFolder scan;
    Events events;
    std::atomic<int> stopResult{1};
    events.inside = [&] {
        if (events.count() == 1) stopResult = manager().stopDiscover();
    };
    ASSERT_EQ(manager().startDiscover(&events, &Events::callback), 0);
    ASSERT_TRUE(scan.send(advertisement(1, kMac)));
    ASSERT_TRUE(events.waitFor(1));
    // The socket goes with the stop, so nothing more can come.
    for (int i = 0; i < 2000 && stopResult == 1; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(stopResult.load(), 0);
    EXPECT_FALSE(scan.socketExists());
    EXPECT_FALSE(scan.send(advertisement(1, kMac)));

    // Started again, whether or not the stopped thread has ended yet.
    events.inside = nullptr;
    ASSERT_EQ(manager().startDiscover(&events, &Events::callback), 0);
    ASSERT_TRUE(scan.send(advertisement(2, kMac)));
    ASSERT_TRUE(events.waitFor(2));
    EXPECT_EQ(manager().stopDiscover(), 0);
    EXPECT_EQ(events.count(), 2u);
    EXPECT_EQ(events.at(1).state, 2);
}

TEST(BleDiscovery, StopFromAnotherThreadWaitsForTheRunningCallback) {
    REQUIRE_STAND_INS();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ScanFolder scan;
        Events events;
        std::atomic<bool> inside{false}, stopped{false};
        std::atomic<int> callsAfterStop{0};
        events.inside = [&] {
            inside = true;
            if (stopped) ++callsAfterStop;
            std::this_thread::sleep_for(2ms);
            inside = false;
        };
        ASSERT_EQ(manager().startDiscover(&events, &Events::callback), 0);
        std::atomic<bool> sending{true};
        testsupport::JoiningThread sender(testsupport::Release{[&] { sending = false; }}, [&] {
            while (sending && scan.send(advertisement(1, kMac))) std::this_thread::sleep_for(200us);
        });
        ASSERT_TRUE(events.waitFor(5));
        EXPECT_EQ(manager().stopDiscover(), 0);
        stopped = true;
        EXPECT_FALSE(inside.load());
        const std::size_t callsThen = events.count();
        sender.join();
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(events.count(), callsThen);
        EXPECT_EQ(callsAfterStop.load(), 0);
    }
}

// ---------------------------------------------------------------- over the fake library

namespace {

// The fake's test entry points, from the library as the manager loaded it.
struct FakeBle {
    void* handle = dlopen("libzkble.so", RTLD_NOW | RTLD_NOLOAD);
    ~FakeBle() {
        if (handle != nullptr) dlclose(handle);
    }
    template <typename F>
    F entry(const char* name) const {
        return handle != nullptr ? reinterpret_cast<F>(dlsym(handle, name)) : nullptr;
    }
    void reset() const { entry<void (*)()>("ZKFAKE_BleReset")(); }
    void answer(const char* name, int result) const { entry<int (*)(const char*, int)>("ZKFAKE_BleAnswer")(name, result); }
    std::string log() const {
        char text[4096];
        entry<void (*)(char*, unsigned)>("ZKFAKE_BleScanLog")(text, sizeof(text));
        return text;
    }
    void* context() const { return entry<void* (*)()>("ZKFAKE_BleScanContext")(); }
};

// Whether an event now reaches the stored pair, handed in as the library would.
bool reaches(Events& events) {
    const std::size_t before = events.count();
    ZKBLE_AdvertisementRecord record{};
    std::strcpy(record.macAddress, kMac);
    ZkbleManager::cbEvent(nullptr, 1, &record);
    return events.count() > before;
}

}  // namespace

TEST(FakeDeviceLibraries, BleDiscoveryOutcomesAndCallOrder) {
    REQUIRE_FAKE_LIBRARIES();
    Events first;
    ASSERT_EQ(manager().startDiscover(&first, &Events::callback), 0);  // loads the library
    FakeBle fake;
    ASSERT_NE(fake.handle, nullptr);
    ASSERT_EQ(manager().stopDiscover(), 0);

    struct Row {
        const char* name;
        const char* told;  // entry point told to answer
        int answer;
        bool start;        // a start (with events as context) or a stop
        int32_t result, lastError;
        const char* text;
        const char* log;
        bool pairStored;   // afterwards
    };
    const Row rows[] = {
        {"start", nullptr, 0, true, 0, 0, "Ok, no error", "register start", true},
        {"start again while it runs", nullptr, 0, true, 0, 0, "Ok, no error", "register start", true},
        {"start, positive scan result", "StartScan", 5, true, 0, 0, "Ok, no error", "register start", true},
        {"start, scan fails", "StartScan", ZKBLE_ERR_IO, true, ZKBLE_ERR_IO, ZKBLE_ERR_IO, "fake ZKBLE: error",
         "register start", true},
        {"stop", nullptr, 0, false, 0, 0, "Ok, no error", "stop unregister", false},
        {"stop when none runs", nullptr, 0, false, 0, 0, "Ok, no error", "stop unregister", false},
        {"stop, scan stop fails", "StopScan", ZKBLE_ERR_NO_CONNECTION, false, ZKBLE_ERR_NO_CONNECTION, 0,
         "Ok, no error", "stop unregister", false},
        {"start without callback", nullptr, 0, true, QUIRN_ERR_NULL_POINTER, QUIRN_ERR_NULL_POINTER,
         "QUIRN error -5010: Invalid null pointer parameter", "", false},
    };
    // Every context stays alive: the fake's events may reach a stored pair at any time.
    std::vector<std::unique_ptr<Events>> contexts;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake.reset();
        if (row.told != nullptr) fake.answer(row.told, row.answer);
        contexts.emplace_back(new Events());
        Events& events = *contexts.back();
        const bool nullCallback = row.result == QUIRN_ERR_NULL_POINTER;
        const int32_t r = row.start ? manager().startDiscover(&events, nullCallback ? nullptr : &Events::callback)
                                    : manager().stopDiscover();
        EXPECT_EQ(r, row.result);
        EXPECT_EQ(manager().lastError(), row.lastError);
        EXPECT_EQ(manager().lastErrorText(), row.text);
        EXPECT_EQ(fake.log(), row.log);
        if (row.start && !nullCallback) {
            EXPECT_EQ(fake.context(), &manager());  // never the application's
        }
        if (row.start) {
            EXPECT_EQ(reaches(events), row.pairStored);
        } else {
            EXPECT_FALSE(reaches(first));
        }
    }

    // A refused start leaves a pair stored before it as it was.
    fake.reset();
    ASSERT_EQ(manager().startDiscover(&first, &Events::callback), 0);
    EXPECT_EQ(manager().startDiscover(&first, nullptr), QUIRN_ERR_NULL_POINTER);
    EXPECT_TRUE(reaches(first));
    EXPECT_EQ(manager().stopDiscover(), 0);
    EXPECT_EQ(fake.log(), "register start stop unregister");
    fake.reset();
}

// ---------------------------------------------------------------- log lines

namespace {

struct LineSink {
    std::mutex mutex;
    std::vector<std::string> lines;
    static void take(void* context, const char* line) {
        auto* sink = static_cast<LineSink*>(context);
        std::lock_guard<std::mutex> lock(sink->mutex);
        sink->lines.push_back(line);
    }
    // The BLE manager's lines that hold text, from the line numbered since on.
    std::vector<std::string> with(const std::string& text, std::size_t since = 0) {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> found;
        for (std::size_t i = since; i < lines.size(); ++i)
            if (lines[i].find(" :: QUIRN BLEman TID=") != std::string::npos && lines[i].find(text) != std::string::npos)
                found.push_back(lines[i]);
        return found;
    }
    std::size_t size() {
        std::lock_guard<std::mutex> lock(mutex);
        return lines.size();
    }
};

}  // namespace

// Runs as devices.ble_discovery_log: "logblemanager" on from the start.
TEST(BleDiscoveryLog, EventLinesFollowTheConditions) {
    if (scenario() != "ble-log") GTEST_SKIP() << "runs as the ctest entry devices.ble_discovery_log";
    static LineSink sink;
    ZkLoggerGlobal::presetCallback(&sink, &LineSink::take);
    ScanFolder scan;
    Events events;
    std::atomic<bool> lineBeforeCallback{false};
    events.inside = [&] {
        if (events.count() == 1) lineBeforeCallback = !sink.with("Event-callback: state=1 scanInfo=" + kText).empty();
    };
    ASSERT_EQ(manager().startDiscover(&events, &Events::callback), 0);
    EXPECT_EQ(sink.with("ZkbleManager::startDiscover").size(), 1u);
    EXPECT_EQ(sink.with("Set event callback: parent=0x").size(), 1u);
    auto unknownThenGood = [&](int state, std::size_t calls) {
        const std::size_t since = sink.size();
        EXPECT_TRUE(scan.send(advertisement(state, kMac)));
        EXPECT_TRUE(scan.send(advertisement(1, kMac)));
        EXPECT_TRUE(events.waitFor(calls));
        return since;
    };

    std::size_t since = unknownThenGood(3, 1);
    std::vector<std::string> unknown = sink.with("Unknown event type: 3", since);
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_NE(unknown[0].find(" ZkbleManager::cbEvent:"), std::string::npos);
    EXPECT_NE(unknown[0].find(" ERROR :: Unknown event type: 3"), std::string::npos);

    manager().log()->setLogConditions("logblemanager=0:logerror=1", ':');
    since = unknownThenGood(-1, 2);
    // The first call has ended once the second has begun.
    EXPECT_TRUE(lineBeforeCallback);
    EXPECT_EQ(sink.with("Unknown event type: -1", since).size(), 1u);
    EXPECT_TRUE(sink.with("Event-callback:", since).empty());

    manager().log()->setLogConditions("logerror=0", ':');
    since = unknownThenGood(0, 3);
    EXPECT_TRUE(sink.with("", since).empty());

    manager().log()->setLogConditions("logblemanager=1", ':');
    since = sink.size();
    EXPECT_EQ(manager().stopDiscover(), 0);
    EXPECT_EQ(sink.with("Set event callback off", since).size(), 1u);
    // No callback: only that line, whatever the state, the record unread.
    since = sink.size();
    ZkbleManager::cbEvent(nullptr, 3, nullptr);
    EXPECT_EQ(sink.with("No event-callback set", since).size(), 1u);
    EXPECT_TRUE(sink.with("Unknown event type", since).empty());
    EXPECT_EQ(events.count(), 3u);
}
