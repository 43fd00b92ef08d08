// USB discovery: end to end over the stand-in library, whose bus is a folder
// of reader sockets (ZKUSB_BUS_DIR) watched by the library's own thread, and
// the manager's side of each library result over the fake library (results
// on demand, calls recorded, single events fired on the test thread).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <ios>
#include <sstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "devices/quirnUsbManager.h"
#include "deviceRig.h"
#include "discoveryCallbackEvents.h"
#include "joiningThread.h"
#include "quirnCore.h"
#include "zkLoggerBase.h"
#include "tempFolder.h"
#include "usbBus.h"
#include "zkusb.h"

namespace {

using namespace std::chrono_literals;

using Events = CallbackEvents;

// Stops the discovery on every way out, so that the next test's bus is watched.
struct DiscoveryGuard {
    ~DiscoveryGuard() { ZkusbManager::instance()->stopDiscover(); }
};

std::string usbText(const std::string& name, const std::string& id) {
    return "USB:ReaderType=\"" + name + "\":DeviceId=" + id;
}

}  // namespace

// ---------------------------------------------------------------- over the stand-in

TEST(UsbDiscovery, ScanReportsTheBusReadersInOrderAndKeepsTheirTexts) {
    REQUIRE_STAND_INS();
    UsbBus bus;
    // Created out of order; a regular file with a device-id name is no
    // reader, and a reader whose name holds a double quote, which its record
    // cannot carry, is reported and counted with the quote as an apostrophe.
    BusReader second(bus.folder, "0000002A", "Sim Reader");
    BusReader first(bus.folder, "00000007", "Desk:7");
    BusReader quoted(bus.folder, "00000009", "Desk \"9\"");
    std::ofstream(bus.folder.file("0000ABCD")) << "not a socket\n";
    ZkusbManager* usb = ZkusbManager::instance();
    Events events;
    std::vector<std::string> scanInfoSeen;  // the scan list's entry of each event, read inside its call
    events.underLock = [&] {
        const char* text = usb->scanInfo(static_cast<uint32_t>(events.seen.size()));
        scanInfoSeen.push_back(text != nullptr ? text : "(null)");
    };
    DiscoveryGuard guard;  // after what the callbacks use, so that it stops first

    ASSERT_EQ(usb->startDiscover(&events, &Events::callback), 3);
    EXPECT_EQ(usb->lastError(), 0);
    EXPECT_EQ(usb->lastErrorText(), "Ok, no error");
    const std::string one = usbText("Desk:7", "00000007");
    const std::string nine = usbText("Desk '9'", "00000009");
    const std::string two = usbText("Sim Reader", "0000002A");
    using Seen = std::vector<std::pair<int32_t, std::string>>;
    EXPECT_EQ(events.all(), (Seen{{1, one}, {1, nine}, {1, two}}));
    // Each entry is in the scan list before it is reported.
    EXPECT_EQ(scanInfoSeen, (std::vector<std::string>{one, nine, two}));
    EXPECT_EQ(usb->scanInfo(0), one);
    EXPECT_EQ(usb->scanInfo(2), two);
    EXPECT_EQ(usb->scanInfo(3), nullptr);
    EXPECT_EQ(usb->stopDiscover(), 0);
    EXPECT_EQ(usb->scanInfo(2), two);  // a stop keeps the last scan

    // A null callback: the count and the texts all the same, nothing reported.
    EXPECT_EQ(usb->startDiscover(nullptr, nullptr), 3);
    EXPECT_EQ(usb->scanInfo(0), one);
    EXPECT_EQ(events.all().size(), 3u);
}

TEST(UsbDiscovery, ReadersPluggedAndRemovedDuringDiscoveryAreReported) {
    REQUIRE_STAND_INS();
    UsbBus bus;
    ZkusbManager* usb = ZkusbManager::instance();
    Events events, again;
    DiscoveryGuard guard;  // after what the callbacks use, so that it stops first

    // No reader on the bus is no error, and discovery runs all the same.
    ASSERT_EQ(usb->startDiscover(&events, &Events::callback), 0);
    EXPECT_EQ(usb->lastError(), 0);
    EXPECT_EQ(usb->lastErrorText(), "Ok, no error");
    EXPECT_EQ(usb->scanInfo(0), nullptr);

    struct Row {
        const char* id;
        const char* name;  // null: no name file
        std::string text;
    };
    const Row rows[] = {
        {"00ABCDEF", "Desk Reader", usbText("Desk Reader", "00ABCDEF")},
        {"00000000", "Zero", usbText("Zero", "00000000")},
        {"FFFFFFFF", nullptr, usbText("", "FFFFFFFF")},
    };
    std::size_t expected = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        BusReader reader(bus.folder, row.id, row.name);
        ASSERT_TRUE(events.waitFor(expected + 1));
        reader.unplug();
        ASSERT_TRUE(events.waitFor(expected + 2));
        const auto seen = events.all();
        EXPECT_EQ(seen[expected], std::make_pair(1, row.text));
        EXPECT_EQ(seen[expected + 1], std::make_pair(2, row.text));
        expected += 2;
        // Plugged in again: a new state-1 report.
        reader.plug();
        ASSERT_TRUE(events.waitFor(expected + 1));
        EXPECT_EQ(events.all()[expected], std::make_pair(1, row.text));
        ++expected;
        reader.unplug();
        ASSERT_TRUE(events.waitFor(expected + 1));
        ++expected;
    }
    // Events leave the scan list as the last start left it.
    EXPECT_EQ(usb->scanInfo(0), nullptr);
    EXPECT_EQ(usb->stopDiscover(), 0);

    // Stopped: a reader plugged in now reaches nobody; a new start finds it.
    BusReader late(bus.folder, "00001234", "Late");
    ASSERT_EQ(usb->startDiscover(&again, &Events::callback), 1);
    EXPECT_EQ(events.all().size(), expected);
    EXPECT_EQ(again.all(), (std::vector<std::pair<int32_t, std::string>>{{1, usbText("Late", "00001234")}}));
}

// The stand-in's own event thread: a callback that stops the discovery from
// inside is not called again, and a stop from another thread returns only
// once the running call has ended.
TEST(UsbDiscovery, StopsFromInsideAndOutsideTheLibrarysThread) {
    REQUIRE_STAND_INS();
    UsbBus bus;
    ZkusbManager* usb = ZkusbManager::instance();
    Events inside, witness, held;
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, release = false, left = false, stopReturned = false, leftBeforeStop = false;
    std::mutex stopMutex;
    std::condition_variable stopped;
    int32_t stopResult = 1;
    DiscoveryGuard guard;  // after what the callbacks use, so that it stops first
    inside.inside = [&] {
        const int32_t r = usb->stopDiscover();
        std::lock_guard<std::mutex> lock(stopMutex);
        stopResult = r;
        stopped.notify_all();
    };
    ASSERT_EQ(usb->startDiscover(&inside, &Events::callback), 0);
    {
        BusReader reader(bus.folder, "00000001", "One");
        std::unique_lock<std::mutex> lock(stopMutex);
        ASSERT_TRUE(stopped.wait_for(lock, 10s, [&] { return stopResult != 1; }));
    }
    // Started again with a second callback, which sees the next reader; the
    // one that stopped itself does not.
    ASSERT_EQ(usb->startDiscover(&witness, &Events::callback), 0);
    {
        BusReader reader(bus.folder, "00000002", "Two");
        ASSERT_TRUE(witness.waitFor(1));
    }
    ASSERT_TRUE(witness.waitFor(2));  // its unplug
    {
        std::lock_guard<std::mutex> lock(stopMutex);
        EXPECT_EQ(stopResult, 0);
    }
    EXPECT_EQ(inside.all().size(), 1u);

    // A callback held inside its call while another thread stops.
    held.inside = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait_for(lock, 20s, [&] { return release; });
        left = true;
    };
    ASSERT_EQ(usb->startDiscover(&held, &Events::callback), 0);
    BusReader reader(bus.folder, "00000003", "Three");
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return entered; }));
    }
    testsupport::JoiningThread stopper(testsupport::Release{[&] {
                                           std::lock_guard<std::mutex> lock(mutex);
                                           release = true;
                                           changed.notify_all();
                                       }},
                                       [&] {
                                           EXPECT_EQ(usb->stopDiscover(), 0);
                                           std::lock_guard<std::mutex> lock(mutex);
                                           leftBeforeStop = left;
                                           stopReturned = true;
                                           changed.notify_all();
                                       });
    {
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_FALSE(changed.wait_for(lock, 200ms, [&] { return stopReturned; }));
        release = true;
        changed.notify_all();
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return stopReturned; }));
        EXPECT_TRUE(leftBeforeStop);
    }
    reader.unplug();
    EXPECT_EQ(held.all().size(), 1u);
}

// ---------------------------------------------------------------- over the fake

namespace {

// Mirror of the fake's call record (fakes/fakeZkusb.c).
struct FakeUsbCall {
    int function;
    int arg1;
    int arg2;
    char text[32];
    ZKUSB_EventHandlerRecord record;
};
enum { kScan = 1, kSize, kPara, kAdd, kDel };

// The fake's test-only entry points, found once the fake is loaded.
struct FakeUsb {
    void (*reset)();
    void (*setResults)(int, int, int, int);
    void (*setEvents)(int);
    int (*callsInto)(FakeUsbCall*, int);
    void (*fire)(int, unsigned int, const char*);

    static FakeUsb* get() {
        static FakeUsb fake;
        // Loaded as the manager loads it, so both share the one copy.
        static void* handle = ::dlopen("libzkusb.so", RTLD_NOW | RTLD_GLOBAL);
        if (handle == nullptr) return nullptr;
        fake.reset = reinterpret_cast<void (*)()>(::dlsym(handle, "ZKFAKE_UsbReset"));
        fake.setResults = reinterpret_cast<void (*)(int, int, int, int)>(::dlsym(handle, "ZKFAKE_UsbSetResults"));
        fake.setEvents = reinterpret_cast<void (*)(int)>(::dlsym(handle, "ZKFAKE_UsbSetEvents"));
        fake.callsInto = reinterpret_cast<int (*)(FakeUsbCall*, int)>(::dlsym(handle, "ZKFAKE_UsbCalls"));
        fake.fire = reinterpret_cast<void (*)(int, unsigned int, const char*)>(::dlsym(handle, "ZKFAKE_UsbFire"));
        if (!fake.reset || !fake.setResults || !fake.setEvents || !fake.callsInto || !fake.fire) return nullptr;
        fake.reset();
        fake.setEvents(0);
        return &fake;
    }
    std::vector<FakeUsbCall> calls(int function) {
        std::vector<FakeUsbCall> all(64);
        all.resize(static_cast<std::size_t>(callsInto(all.data(), 64)));
        std::vector<FakeUsbCall> found;
        for (const FakeUsbCall& c : all)
            if (c.function == function) found.push_back(c);
        return found;
    }
};

// Stops the discovery and puts the fake back (event flood on) on every way out.
struct FakeGuard {
    FakeUsb* fake;
    ~FakeGuard() {
        fake->setResults(2, 2, 0, 0);
        ZkusbManager::instance()->stopDiscover();
        fake->reset();
    }
};

void expectHandlerRecord(const FakeUsbCall& call, int32_t event) {
    EXPECT_EQ(call.arg1, 0);
    EXPECT_EQ(call.record.event, event);
    EXPECT_EQ(call.record.flags, 0);
    EXPECT_EQ(call.record.filter, 4);
    EXPECT_EQ(call.record.context, static_cast<void*>(ZkusbManager::instance()));
    EXPECT_EQ(call.record.handler, event == ZKUSB_EVENT_PLUG ? &ZkusbManager::cbPlug : &ZkusbManager::cbUnplug);
}

const char kFirst[] = "USB:ReaderType=\"Reader:One\":DeviceId=00AB12";
const char kSecond[] = "USB:ReaderType=\"Reader Two\":DeviceId=00CD34";

}  // namespace

TEST(FakeDeviceLibraries, UsbStartOutcomesByLibraryResult) {
    REQUIRE_FAKE_LIBRARIES();
    FakeUsb* fake = FakeUsb::get();
    ASSERT_NE(fake, nullptr);
    FakeGuard guard{fake};
    ZkusbManager* usb = ZkusbManager::instance();

    struct Row {
        const char* name;
        int scan, size, addPlug;
        int32_t result, lastError;
        const char* lastErrorText;
        int adds;     // installations asked for
        bool stored;  // callback stored (a later plug event reaches it)
        std::vector<std::string> scanList;
    };
    const Row rows[] = {
        {"two readers", 2, 2, 0, 2, 0, "Ok, no error", 2, true, {kFirst, kSecond}},
        {"no reader", ZKUSB_ERR_NO_DEVICE, 2, 0, 0, 0, "Ok, no error", 2, true, {}},
        {"scan fails", -5, 2, 0, -5, -5, "fake ZKUSB: error", 0, false, {}},
        // A negative size is the result, but no error.
        {"negative size", 2, -3, 0, -3, 0, "Ok, no error", 2, true, {}},
        // A failed plug installation goes unreported; the unplug one is not tried.
        {"plug installation fails", 2, 2, ZKUSB_ERR_NOT_SUPPORTED, 2, 0, "Ok, no error", 1, true, {kFirst, kSecond}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // From a discovery stopped before, so that a callback only the row's start stores.
        fake->setResults(2, 2, 0, 0);
        usb->stopDiscover();
        fake->reset();
        fake->setEvents(0);
        fake->setResults(row.scan, row.size, row.addPlug, 0);
        Events events;
        EXPECT_EQ(usb->startDiscover(&events, &Events::callback), row.result);
        EXPECT_EQ(usb->lastError(), row.lastError);
        EXPECT_EQ(usb->lastErrorText(), row.lastErrorText);

        const std::vector<FakeUsbCall> scans = fake->calls(kScan);
        ASSERT_EQ(scans.size(), 1u);
        EXPECT_EQ(scans[0].arg1, 0x0F);
        EXPECT_EQ(scans[0].arg2, 0);
        const std::vector<FakeUsbCall> adds = fake->calls(kAdd);
        ASSERT_EQ(adds.size(), static_cast<std::size_t>(row.adds));
        for (std::size_t i = 0; i < adds.size(); ++i) expectHandlerRecord(adds[i], static_cast<int32_t>(i + 1));
        // Every entry read by both names, in order; none when there is no count.
        const std::vector<FakeUsbCall> paras = fake->calls(kPara);
        ASSERT_EQ(paras.size(), 2 * row.scanList.size());
        for (std::size_t i = 0; i < paras.size(); ++i) {
            EXPECT_EQ(paras[i].arg1, static_cast<int>(i / 2));
            EXPECT_STREQ(paras[i].text, i % 2 == 0 ? "Device-ID" : "DeviceName");
        }
        std::vector<std::pair<int32_t, std::string>> reported;
        for (std::size_t i = 0; i < row.scanList.size(); ++i) {
            EXPECT_EQ(usb->scanInfo(static_cast<uint32_t>(i)), row.scanList[i]);
            reported.emplace_back(1, row.scanList[i]);
        }
        EXPECT_EQ(usb->scanInfo(static_cast<uint32_t>(row.scanList.size())), nullptr);
        // An event fired now shows whether the callback was stored (the fake
        // calls the installed handlers only, so the handler itself here).
        ZkusbManager::cbPlug(nullptr, 0, 0x1A2B, "Fired");
        if (row.stored) reported.emplace_back(1, usbText("Fired", "00001A2B"));
        EXPECT_EQ(events.all(), reported);
    }
}

TEST(FakeDeviceLibraries, UsbSecondStartInstallsAgainAndStopRemovesBoth) {
    REQUIRE_FAKE_LIBRARIES();
    FakeUsb* fake = FakeUsb::get();
    ASSERT_NE(fake, nullptr);
    FakeGuard guard{fake};
    ZkusbManager* usb = ZkusbManager::instance();

    Events first, second;
    ASSERT_EQ(usb->startDiscover(&first, &Events::callback), 2);
    ASSERT_EQ(usb->startDiscover(&second, &Events::callback), 2);
    const std::vector<FakeUsbCall> adds = fake->calls(kAdd);
    ASSERT_EQ(adds.size(), 4u);
    for (std::size_t i = 0; i < adds.size(); ++i) expectHandlerRecord(adds[i], static_cast<int32_t>(i % 2 + 1));
    EXPECT_STREQ(usb->scanInfo(1), kSecond);
    EXPECT_EQ(usb->scanInfo(2), nullptr);
    // The second pair replaced the first.
    fake->fire(ZKUSB_EVENT_UNPLUG, 0xFFFFFFFFu, "Gone");
    EXPECT_EQ(first.all().size(), 2u);
    ASSERT_EQ(second.all().size(), 3u);
    EXPECT_EQ(second.all()[2], std::make_pair(2, usbText("Gone", "FFFFFFFF")));

    EXPECT_EQ(usb->stopDiscover(), 0);
    const std::vector<FakeUsbCall> dels = fake->calls(kDel);
    ASSERT_EQ(dels.size(), 2u);
    expectHandlerRecord(dels[0], ZKUSB_EVENT_PLUG);
    expectHandlerRecord(dels[1], ZKUSB_EVENT_UNPLUG);
    EXPECT_STREQ(usb->scanInfo(0), kFirst);
}

TEST(FakeDeviceLibraries, UsbHandlersRescanAndReportEveryEvent) {
    REQUIRE_FAKE_LIBRARIES();
    FakeUsb* fake = FakeUsb::get();
    ASSERT_NE(fake, nullptr);
    FakeGuard guard{fake};
    ZkusbManager* usb = ZkusbManager::instance();

    Events events;
    ASSERT_EQ(usb->startDiscover(&events, &Events::callback), 2);
    const std::size_t scansBefore = fake->calls(kScan).size();
    struct Row {
        int event;
        unsigned int id;
        const char* name;
        std::pair<int32_t, std::string> seen;
    };
    const Row rows[] = {
        {ZKUSB_EVENT_PLUG, 0, "Zero", {1, usbText("Zero", "00000000")}},
        {ZKUSB_EVENT_PLUG, 0, "Zero", {1, usbText("Zero", "00000000")}},  // repeated: reported again
        {ZKUSB_EVENT_UNPLUG, 0xABCDEF, "", {2, usbText("", "00ABCDEF")}},
        {ZKUSB_EVENT_PLUG, 0x12, nullptr, {1, usbText("", "00000012")}},
    };
    for (const Row& row : rows) fake->fire(row.event, row.id, row.name);
    std::vector<std::pair<int32_t, std::string>> expected{{1, kFirst}, {1, kSecond}};
    for (const Row& row : rows) expected.push_back(row.seen);
    EXPECT_EQ(events.all(), expected);
    EXPECT_EQ(fake->calls(kScan).size(), scansBefore + 4);
    for (const FakeUsbCall& scan : fake->calls(kScan)) {
        EXPECT_EQ(scan.arg1, 0x0F);
        EXPECT_EQ(scan.arg2, 0);
    }

    // With no callback stored an event still rescans, reports nothing and
    // leaves the last error alone.
    fake->setResults(-5, 2, 0, 0);
    EXPECT_EQ(usb->startDiscover(&events, &Events::callback), -5);  // keeps the handlers of before
    EXPECT_EQ(usb->lastError(), -5);
    ZkusbManager::cbUnplug(nullptr, 0, 1, "x");
    EXPECT_EQ(events.all().size(), expected.size() + 1);  // the failed start left the callback
    fake->setResults(2, 2, 0, 0);
    EXPECT_EQ(usb->stopDiscover(), 0);
    const std::size_t scansNow = fake->calls(kScan).size();
    fake->setResults(-5, 2, 0, 0);
    EXPECT_EQ(usb->startDiscover(&events, &Events::callback), -5);
    ZkusbManager::cbPlug(nullptr, 0, 1, "x");
    ZkusbManager::cbUnplug(nullptr, 0, 1, "x");
    EXPECT_EQ(events.all().size(), expected.size() + 1);
    EXPECT_EQ(fake->calls(kScan).size(), scansNow + 3);
    EXPECT_EQ(usb->lastError(), -5);
}

// ---------------------------------------------------------------- log lines

namespace {

// Every line of the process's loggers, taken through the log callback; set
// before the first logger of the process exists.
struct UsbLines {
    std::mutex mutex;
    std::vector<std::string> lines;

    static void take(void* context, const char* line) {
        auto* sink = static_cast<UsbLines*>(context);
        std::lock_guard<std::mutex> lock(sink->mutex);
        sink->lines.push_back(line);
    }
    // The USB manager's lines of function with exactly this message.
    int count(const std::string& function, const std::string& message, bool error = false) {
        std::lock_guard<std::mutex> lock(mutex);
        const std::string head = " :: QUIRN USBman TID=";
        const std::string tail = std::string(error ? " ERROR" : "") + " :: " + message;
        int n = 0;
        for (const std::string& line : lines) {
            // head, the thread, " ", function, ":", the line number, tail.
            const std::size_t at = line.find(head);
            if (at == std::string::npos) continue;
            const std::size_t named = line.find(" " + function + ":", at + head.size());
            if (named == std::string::npos) continue;
            const std::size_t rest = line.find_first_not_of("0123456789", named + function.size() + 2);
            if (rest != std::string::npos && line.compare(rest, std::string::npos, tail) == 0) ++n;
        }
        return n;
    }
};

UsbLines& usbLines() {
    static UsbLines* s = [] {
        auto* created = new UsbLines();
        ZkLoggerGlobal::presetCallback(created, &UsbLines::take);
        return created;
    }();
    return *s;
}

std::string hex(const void* p) {
    std::ostringstream text;
    text << std::hex << reinterpret_cast<uintptr_t>(p);
    return text.str();
}

}  // namespace

// Runs as the ctest entry devices.usb_discovery_log: the stand-ins with
// "logusbmanager" on, in a process whose USB manager starts here.
TEST(UsbDiscoveryLog, OperationsAndHandlersWriteTheirLines) {
    if (scenario() != "usb-log") GTEST_SKIP() << "runs as the ctest entry devices.usb_discovery_log";
    UsbLines& lines = usbLines();
    UsbBus bus;
    ZkusbManager* usb = ZkusbManager::instance();
    Events events;
    DiscoveryGuard guard;  // after what the callbacks use, so that it stops first

    EXPECT_EQ(usb->stopDiscover(), QUIRN_ERR_CANNOT_LOAD_PLUGIN);  // before any start
    EXPECT_EQ(lines.count("ZkusbManager::stopDiscover", "QUIRN error -5021: Cannot load plugin", true), 1);

    BusReader reader(bus.folder, "0000002A", "Sim Reader");
    const std::string text = usbText("Sim Reader", "0000002A");
    ASSERT_EQ(usb->startDiscover(&events, &Events::callback), 1);
    const void* callback = reinterpret_cast<const void*>(&Events::callback);
    for (const std::string& message :
         {std::string("1 devices detected"),
          "Set event callback: parent=0x" + hex(&events) + " cbEvent=0x" + hex(callback),
          "Reader scanned:" + text}) {
        EXPECT_EQ(lines.count("ZkusbManager::startDiscover", message), 1) << message;
    }

    reader.unplug();
    ASSERT_TRUE(events.waitFor(2));
    reader.plug();
    ASSERT_TRUE(events.waitFor(3));
    EXPECT_EQ(lines.count("ZkusbManager::cbUnplug", "Event-callback for reader gone: " + text), 1);
    EXPECT_EQ(lines.count("ZkusbManager::cbPlug", "Event-callback for new reader: " + text), 1);

    EXPECT_EQ(usb->stopDiscover(), 0);
    EXPECT_EQ(lines.count("ZkusbManager::stopDiscover", "Set event callback off"), 1);
    ZkusbManager::cbPlug(nullptr, 0, 1, "x");
    ZkusbManager::cbUnplug(nullptr, 0, 1, "x");
    EXPECT_EQ(lines.count("ZkusbManager::cbPlug", "No plug-callback set"), 1);
    EXPECT_EQ(lines.count("ZkusbManager::cbUnplug", "No unplug-callback set"), 1);

    EXPECT_EQ(usb->startDiscover(nullptr, nullptr), 1);
    EXPECT_EQ(lines.count("ZkusbManager::startDiscover", "Set event callback: parent=0x0 cbEvent=0x0"), 1);
    EXPECT_EQ(lines.count("ZkusbManager::startDiscover", "1 devices detected"), 2);
}
