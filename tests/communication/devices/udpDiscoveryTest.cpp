// UDP discovery and network setup: end to end over the stand-in library and
// simulated network readers on loopback, and the manager's side of each
// failure over the fake library (results on demand, calls recorded).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "devices/quirnUdpManager.h"
#include "deviceRig.h"
#include "discoveryCallbackEvents.h"
#include "quirnCore.h"
#include "simNetReader.h"

namespace {

using namespace std::chrono_literals;

using Events = CallbackEvents;

sim::NetSettings ethernetReader() {
    sim::NetSettings s = sim::loopbackEthernetReader(0x00A1B2C3);
    s.hostnameOn = true;
    return s;
}

sim::NetSettings wifiReader() {
    sim::NetSettings s;
    s.deviceId = 0x00D4E5F6;
    s.readerType = 80;
    s.wifi = true;
    s.mac = "66:77:88:99:AA:BB";
    s.ip = "127.0.0.1";
    s.tcpPort = 4001;
    s.dhcp = true;
    return s;
}

std::string ports(std::initializer_list<const sim::SimNetReader*> readers) {
    std::string text;
    for (const sim::SimNetReader* r : readers) text += (text.empty() ? "" : ",") + std::to_string(r->port());
    return text;
}

// Stops the discovery and takes the callback back on every way out.
struct DiscoveryGuard {
    ~DiscoveryGuard() {
        ZkudpManager::instance()->stopDiscover();
        ZkudpManager::instance()->setEventCallback(nullptr, nullptr);
    }
};

const char kEthernetText[] =
    "TCP:ReaderType=91:DeviceId=00A1B2C3:NetType=ethernet:MacAddr=\"00:11:22:33:44:55\":IpAddr=\"127.0.0.1\":"
    "Port=10001:NetMask=\"255.0.0.0\":Hostname=\"reader-7\":EnableDhcp=0:EnableHostname=1";
const char kWifiText[] =
    "TCP:ReaderType=80:DeviceId=00D4E5F6:NetType=wifi:MacAddr=\"66:77:88:99:AA:BB\":IpAddr=\"127.0.0.1\":"
    "Port=4001:EnableDhcp=1:EnableHostname=0";

}  // namespace

// ---------------------------------------------------------------- over the stand-in

TEST(UdpDiscovery, FindsLosesAndSetsUpSimulatedReaders) {
    REQUIRE_STAND_INS();
    sim::SimNetReader ethernet(ethernetReader());
    sim::SimNetReader wifi(wifiReader());
    ScopedEnv port("ZKUDP_DISCOVERY_PORT", ports({&ethernet, &wifi}).c_str());
    ZkudpManager* udp = ZkudpManager::instance();
    Events events;
    DiscoveryGuard guard;
    EXPECT_EQ(udp->setEventCallback(&events, &Events::callback), 0);
    ASSERT_EQ(udp->startDiscover(1, "127.0.0.1"), 0);
    ASSERT_TRUE(events.waitFor(1, kEthernetText));
    ASSERT_TRUE(events.waitFor(1, kWifiText));

    // Silent: gone once the reader timeout has passed since its last answer.
    wifi.setSilent(true);
    const auto silentSince = std::chrono::steady_clock::now();
    ASSERT_TRUE(events.waitFor(2, kWifiText));
    EXPECT_GE(std::chrono::steady_clock::now() - silentSince, 1400ms);

    // A new host name reaches the reader, which then answers with it.
    EXPECT_EQ(udp->setup("NetType=ethernet:DeviceId=00A1B2C3:Hostname=\"line 3\":EnableHostname=1", false), 0);
    ASSERT_TRUE(ethernet.waitForSetups(1, 10s));
    EXPECT_NE(ethernet.lastSetup().find("\nhost=line 3\n"), std::string::npos) << ethernet.lastSetup();
    std::string changed = kEthernetText;
    changed.replace(changed.find("reader-7"), 8, "line 3");
    ASSERT_TRUE(events.waitFor(3, changed));

    // A reader the library never heard of cannot be set up.
    EXPECT_EQ(udp->setup("NetType=ethernet:DeviceId=00000001", false), ZKUDP_ERR_NO_READER);
    EXPECT_EQ(udp->lastErrorText(), "ZKUDP: reader not discovered");

    EXPECT_EQ(udp->stopDiscover(), 0);
    const std::size_t atStop = events.size();
    {
        std::lock_guard<std::mutex> lock(events.mutex);
        EXPECT_EQ(events.count(1, kEthernetText), 1);
        EXPECT_EQ(events.count(2, kWifiText), 1);
        EXPECT_EQ(events.count(2, kEthernetText), 0);
    }
    // Stopped means stopped: the readers see no request any more, and no event comes.
    const int requests = ethernet.requests();
    EXPECT_FALSE(ethernet.waitForRequests(requests + 1, 1200ms));
    EXPECT_EQ(events.size(), atStop);
}

// Each number of a setup text is its field's whole value: a TCP port, a
// 32-bit reader type, a 32-bit hex device id. Anything else is refused with
// the setup's code and nothing reaches the reader; the largest that fit do.
TEST(UdpSetup, NumbersPastTheirFieldsSendNothing) {
    REQUIRE_STAND_INS();
    sim::SimNetReader ethernet(ethernetReader());
    ScopedEnv port("ZKUDP_DISCOVERY_PORT", ports({&ethernet}).c_str());
    ZkudpManager* udp = ZkudpManager::instance();
    Events events;
    DiscoveryGuard guard;
    EXPECT_EQ(udp->setEventCallback(&events, &Events::callback), 0);
    ASSERT_EQ(udp->startDiscover(1, "127.0.0.1"), 0);
    ASSERT_TRUE(events.waitFor(1, kEthernetText));
    const std::string reader = "NetType=ethernet:DeviceId=00A1B2C3";
    struct Row {
        std::string text;
        const char* sent;  // null: refused
    };
    const Row rows[] = {
        {reader + ":Port=65535:ReaderType=4294967295", "\ntcpport=65535\n"},
        {"NetType=ethernet:DeviceId=0x00a1b2c3:Port=1", "\ntcpport=1\n"},
        {reader + ":Port=65536", nullptr},
        {reader + ":Port=0", nullptr},
        {reader + ":Port=-1", nullptr},
        {reader + ":Port=10001x", nullptr},
        {reader + ":Port=", nullptr},
        {reader + ":ReaderType=4294967296", nullptr},
        {reader + ":ReaderType=-1", nullptr},
        {reader + ":ReaderType=91x", nullptr},
        {"NetType=ethernet:DeviceId=-FF5E4E3D", nullptr},  // its 32 bits: 00A1B2C3
        {"NetType=ethernet:DeviceId=100A1B2C3", nullptr},
        {"NetType=ethernet:DeviceId=00A1B2C3z", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const int before = ethernet.setups();
        if (row.sent != nullptr) {
            ASSERT_EQ(udp->setup(row.text.c_str(), false), 0);
            ASSERT_TRUE(ethernet.waitForSetups(before + 1, 10s));
            EXPECT_NE(ethernet.lastSetup().find(row.sent), std::string::npos) << ethernet.lastSetup();
            continue;
        }
        EXPECT_EQ(udp->setup(row.text.c_str(), false), -5023);
        EXPECT_EQ(udp->lastErrorText(), "QUIRN error -5023: ---");
        // The next setup is the next the reader receives: none came between.
        ASSERT_EQ(udp->setup((reader + ":Port=10001").c_str(), false), 0);
        ASSERT_TRUE(ethernet.waitForSetups(before + 1, 10s));
        EXPECT_NE(ethernet.lastSetup().find("\ntcpport=10001\n"), std::string::npos) << ethernet.lastSetup();
        EXPECT_EQ(ethernet.setups(), before + 1);
    }
}

TEST(UdpDiscovery, GarbledCutAndOversizedAnswersAreDropped) {
    REQUIRE_STAND_INS();
    sim::NetSettings base;
    base.deviceId = 0x42;
    base.readerType = 1;
    const std::string good = sim::SimNetReader::answerFor(base);
    const std::string rawAnswers[] = {
        std::string(),
        "garbage",
        "ZKUDP/1 READER\n",
        good.substr(0, good.find("net=") + 7),  // cut inside the net type
        good + "host=" + std::string(300, 'h') + "\n",
        good + "mac=00:11:22:33:44:55:66\n",
        good + "tcpport=99999999999\n",
        good + "junk line\n",
        std::string("ZKUDP/1 READER\ndevice=1\0\ntype=1\nnet=wifi\n", 40),
        "ZKUDP/1 READER\ndevice=123456789\ntype=1\nnet=wifi\n",
        std::string(3000, 'Z'),
    };
    std::vector<std::unique_ptr<sim::SimNetReader>> peers;
    std::string portList;
    for (const std::string& raw : rawAnswers) {
        peers.emplace_back(new sim::SimNetReader(base));
        peers.back()->setRawAnswer(raw);
        portList += std::to_string(peers.back()->port()) + ",";
    }
    sim::NetSettings fine = ethernetReader();
    sim::SimNetReader honest(fine);
    portList += std::to_string(honest.port());
    ScopedEnv port("ZKUDP_DISCOVERY_PORT", portList.c_str());

    Events events;
    DiscoveryGuard guard;
    ZkudpManager* udp = ZkudpManager::instance();
    udp->setEventCallback(&events, &Events::callback);
    ASSERT_EQ(udp->startDiscover(2, "127.0.0.1"), 0);
    ASSERT_TRUE(events.waitFor(1, kEthernetText));
    for (const auto& peer : peers) ASSERT_TRUE(peer->waitForRequests(3, 10s));
    ASSERT_TRUE(honest.waitForRequests(3, 10s));
    EXPECT_EQ(udp->stopDiscover(), 0);
    std::lock_guard<std::mutex> lock(events.mutex);
    ASSERT_EQ(events.seen.size(), 1u);
}

// The stand-in's own event thread: a callback that stops the discovery from
// inside is not called again, and a stop from another thread returns once no
// call runs.
TEST(UdpDiscovery, StopsFromInsideAndOutsideTheLibrarysThread) {
    REQUIRE_STAND_INS();
    sim::SimNetReader ethernet(ethernetReader());
    sim::SimNetReader wifi(wifiReader());
    ScopedEnv port("ZKUDP_DISCOVERY_PORT", ports({&ethernet, &wifi}).c_str());
    ZkudpManager* udp = ZkudpManager::instance();
    DiscoveryGuard guard;

    Events inside;
    std::atomic<int32_t> stopResult{-1};
    inside.inside = [&] { stopResult = udp->stopDiscover(); };
    udp->setEventCallback(&inside, &Events::callback);
    ASSERT_EQ(udp->startDiscover(1, "127.0.0.1"), 0);
    ASSERT_TRUE(inside.waitFor(1, kEthernetText) || inside.waitFor(1, kWifiText));
    // The second reader's answer comes within a request interval; once both
    // readers have been asked again, the stopped discovery would have told it.
    const int asked = ethernet.requests();
    EXPECT_FALSE(ethernet.waitForRequests(asked + 1, 1200ms));
    EXPECT_EQ(inside.size(), 1u);
    EXPECT_EQ(stopResult.load(), 0);

    // Started again (the thread that stopped itself is joined now).
    Events outside;
    udp->setEventCallback(&outside, &Events::callback);
    ASSERT_EQ(udp->startDiscover(1, "127.0.0.1"), 0);
    ASSERT_TRUE(outside.waitFor(1, kEthernetText));
    EXPECT_EQ(udp->stopDiscover(), 0);
    const std::size_t atStop = outside.size();
    EXPECT_EQ(udp->setEventCallback(nullptr, nullptr), 0);
    EXPECT_EQ(outside.size(), atStop);
}

// ---------------------------------------------------------------- over the fake

namespace {

struct FakeCall {
    int command;
    int mode;
    unsigned int reserved;
    char address[64];
    int hadParam;
    ZKUDP_DISCOVER_PARAM param;
};

// The fake's test-only entry points, found once the fake is loaded.
struct FakeUdp {
    void (*reset)();
    void (*setResults)(int, int);
    void (*setEvents)(int);
    int (*callsInto)(FakeCall*, int);
    int (*lastSetup)(ZKUDP_READER_ITEM*);

    static FakeUdp* get() {
        static FakeUdp fake;
        // Loaded as the manager loads it, so both share the one copy.
        static void* handle = ::dlopen("libzkudp.so", RTLD_NOW | RTLD_GLOBAL);
        if (handle == nullptr) return nullptr;
        fake.reset = reinterpret_cast<void (*)()>(::dlsym(handle, "ZKFAKE_UdpReset"));
        fake.setResults = reinterpret_cast<void (*)(int, int)>(::dlsym(handle, "ZKFAKE_UdpSetResults"));
        fake.setEvents = reinterpret_cast<void (*)(int)>(::dlsym(handle, "ZKFAKE_UdpSetEvents"));
        fake.callsInto = reinterpret_cast<int (*)(FakeCall*, int)>(::dlsym(handle, "ZKFAKE_UdpCalls"));
        fake.lastSetup = reinterpret_cast<int (*)(ZKUDP_READER_ITEM*)>(::dlsym(handle, "ZKFAKE_UdpLastSetup"));
        if (!fake.reset || !fake.setResults || !fake.setEvents || !fake.callsInto || !fake.lastSetup) return nullptr;
        fake.reset();
        fake.setEvents(0);
        return &fake;
    }
    std::vector<FakeCall> calls() {
        std::vector<FakeCall> out(64);
        out.resize(static_cast<std::size_t>(callsInto(out.data(), 64)));
        return out;
    }
};

struct FakeGuard {
    FakeUdp* fake;
    ~FakeGuard() {
        fake->setResults(0, 0);
        ZkudpManager::instance()->stopDiscover();
        ZkudpManager::instance()->setEventCallback(nullptr, nullptr);
        fake->reset();
    }
};

}  // namespace

TEST(FakeDeviceLibraries, UdpDiscoveryStartAndStopTable) {
    REQUIRE_FAKE_LIBRARIES();
    FakeUdp* fake = FakeUdp::get();
    ASSERT_NE(fake, nullptr);
    FakeGuard guard{fake};
    ZkudpManager* udp = ZkudpManager::instance();

    for (const int32_t mode : {0, 3, -1}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(udp->startDiscover(mode, "127.0.0.9"), QUIRN_ERR_UDP_PARAMETER);
        EXPECT_EQ(udp->lastErrorText(), "QUIRN error -5023: ---");
    }
    EXPECT_TRUE(fake->calls().empty());
    EXPECT_EQ(udp->setup("NetType=ethernet", false), QUIRN_ERR_NOT_STARTED);  // still idle

    ASSERT_EQ(udp->startDiscover(1, "127.0.0.9"), 0);
    EXPECT_EQ(udp->startDiscover(2, "127.0.0.7"), QUIRN_ERR_ALREADY_STARTED);
    EXPECT_EQ(udp->lastErrorText(), "QUIRN error -5032: The operation is already started");
    EXPECT_EQ(udp->stopDiscover(), 0);
    EXPECT_EQ(udp->stopDiscover(), 0);  // idle: the library is not called
    std::vector<FakeCall> calls = fake->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].command, 2);
    EXPECT_EQ(calls[0].mode, 1);
    EXPECT_EQ(calls[0].reserved, 0u);
    EXPECT_STREQ(calls[0].address, "127.0.0.9");
    ASSERT_TRUE(calls[0].hadParam);
    const ZKUDP_DISCOVER_PARAM& p = calls[0].param;
    EXPECT_EQ(p.version, 1u);
    for (const uint32_t word : p.reserved) EXPECT_EQ(word, 0u);
    EXPECT_EQ(p.context, udp);
    EXPECT_EQ(p.requestInterval, 500u);
    EXPECT_EQ(p.readerTimeout, 2000u);
    EXPECT_EQ(p.callback, &ZkudpManager::cbEvent);
    EXPECT_EQ(calls[1].command, 3);
    EXPECT_EQ(calls[1].mode, 1);
    EXPECT_EQ(calls[1].reserved, 0u);
    EXPECT_STREQ(calls[1].address, "127.0.0.9");
    EXPECT_FALSE(calls[1].hadParam);

    // Refused start: idle afterwards.
    fake->setResults(ZKUDP_ERR_PARAMETER, 0);
    EXPECT_EQ(udp->startDiscover(2, "127.0.0.8"), ZKUDP_ERR_PARAMETER);
    EXPECT_EQ(udp->lastErrorText(), "fake ZKUDP: error");
    EXPECT_EQ(udp->setup("NetType=ethernet", false), QUIRN_ERR_NOT_STARTED);

    // Refused stop: still running, and the next stop asks the library again.
    fake->setResults(0, 0);
    ASSERT_EQ(udp->startDiscover(2, "127.0.0.8"), 0);
    fake->setResults(ZKUDP_ERR_PARAMETER, 0);
    EXPECT_EQ(udp->stopDiscover(), ZKUDP_ERR_PARAMETER);
    EXPECT_EQ(udp->lastError(), ZKUDP_ERR_PARAMETER);
    EXPECT_EQ(udp->startDiscover(1, "127.0.0.1"), QUIRN_ERR_ALREADY_STARTED);
    fake->setResults(0, 0);
    const std::size_t before = fake->calls().size();
    EXPECT_EQ(udp->stopDiscover(), 0);
    calls = fake->calls();
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(calls.back().command, 3);
    EXPECT_EQ(calls.back().mode, 2);
    EXPECT_STREQ(calls.back().address, "127.0.0.8");
}

TEST(FakeDeviceLibraries, UdpSetupTableAndRecord) {
    REQUIRE_FAKE_LIBRARIES();
    FakeUdp* fake = FakeUdp::get();
    ASSERT_NE(fake, nullptr);
    FakeGuard guard{fake};
    ZkudpManager* udp = ZkudpManager::instance();
    std::unique_ptr<ZKUDP_READER_ITEM> item(new ZKUDP_READER_ITEM());

    ASSERT_EQ(udp->startDiscover(2, "127.0.0.8"), 0);
    EXPECT_EQ(udp->setup("NetType=ethernet:DeviceId=1", false), QUIRN_ERR_UDP_PARAMETER);
    ASSERT_EQ(udp->stopDiscover(), 0);

    // A discovery address too long for the record's field is not cut into
    // it: the setup is refused and nothing reaches the library.
    ASSERT_EQ(udp->startDiscover(1, "127.0.0.1-and-more-x"), 0);  // 20 characters
    EXPECT_EQ(udp->setup("NetType=wifi:DeviceId=00A1B2C3", false), QUIRN_ERR_UDP_PARAMETER);
    EXPECT_EQ(fake->lastSetup(item.get()), 0);
    ASSERT_EQ(udp->stopDiscover(), 0);

    const char* address = "127.000.000.001";  // 15 characters, the field's width
    ASSERT_EQ(udp->startDiscover(1, address), 0);
    for (const char* text : {"DeviceId=1", "NetType=Ethernet", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(text != nullptr ? text : "(null)");
        EXPECT_EQ(udp->setup(text, false), QUIRN_ERR_UDP_PARAMETER);
        EXPECT_EQ(udp->lastError(), QUIRN_ERR_UDP_PARAMETER);
    }
    EXPECT_EQ(fake->lastSetup(item.get()), 0);

    for (const bool flag : {true, false}) {
        SCOPED_TRACE(flag);
        EXPECT_EQ(udp->setup("NetType=wifi:DeviceId=00A1B2C3:Hostname=\"h 1\"", flag), 0);
        ASSERT_GE(fake->lastSetup(item.get()), 1);
        const auto* bytes = reinterpret_cast<const unsigned char*>(item.get());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 85)), std::string(address, 15));
        EXPECT_EQ(bytes[0], 0);  // ethernet present
        EXPECT_EQ(bytes[1], 1);  // wifi present
        EXPECT_EQ(bytes[12], 0);  // ethernet block valid
        EXPECT_EQ(bytes[1304], 1);
        EXPECT_EQ(bytes[1304 + 24], ZKUDP_OPT_SET | (flag ? ZKUDP_OPT_FLAG : 0));
        EXPECT_STREQ(item->wifi.hostname, "h 1");
        EXPECT_EQ(item->wifi.presentFlags, ZKUDP_HAS_DEVICE_ID | ZKUDP_HAS_HOSTNAME);
    }

    fake->setResults(0, 5);
    EXPECT_EQ(udp->setup("NetType=ethernet", false), 0);
    EXPECT_EQ(udp->lastError(), 0);
    fake->setResults(0, ZKUDP_ERR_PARAMETER);
    EXPECT_EQ(udp->setup("NetType=ethernet", false), ZKUDP_ERR_PARAMETER);
    EXPECT_EQ(udp->lastErrorText(), "fake ZKUDP: error");
    fake->setResults(0, 0);
    ASSERT_EQ(udp->stopDiscover(), 0);
    EXPECT_EQ(udp->setup("NetType=ethernet", false), QUIRN_ERR_NOT_STARTED);
}

TEST(FakeDeviceLibraries, UdpEventsReachTheStoredCallbackOnly) {
    REQUIRE_FAKE_LIBRARIES();
    FakeUdp* fake = FakeUdp::get();
    ASSERT_NE(fake, nullptr);
    FakeGuard guard{fake};
    ZkudpManager* udp = ZkudpManager::instance();
    std::unique_ptr<ZKUDP_READER_ITEM> item(new ZKUDP_READER_ITEM());
    item->wifiPresent = 1;
    item->wifi.valid = 1;
    item->deviceId = 0x1A2B;
    const std::string wifiText = "TCP:ReaderType=0:DeviceId=00001A2B:NetType=wifi:EnableDhcp=0:EnableHostname=0";

    Events events;
    udp->setEventCallback(&events, &Events::callback);
    ASSERT_EQ(udp->startDiscover(1, "127.0.0.1"), 0);
    ZkudpManager::cbEvent(udp, 4, 1, item.get());
    ZkudpManager::cbEvent(udp, 0, 2, item.get());
    ZkudpManager::cbEvent(udp, 1, 3, item.get());
    ZkudpManager::cbEvent(udp, 1, 2, nullptr);
    EXPECT_EQ(events.size(), 0u);
    ZkudpManager::cbEvent(udp, 3, 2, item.get());
    ZkudpManager::cbEvent(udp, 3, 1, item.get());  // no ethernet data: the empty text
    {
        std::lock_guard<std::mutex> lock(events.mutex);
        ASSERT_EQ(events.seen.size(), 2u);
        EXPECT_EQ(events.seen[0], std::make_pair(3, wifiText));
        EXPECT_EQ(events.seen[1], std::make_pair(3, std::string()));
    }

    // Two nulls are stored like any pair: nothing is delivered.
    udp->setEventCallback(nullptr, nullptr);
    ZkudpManager::cbEvent(udp, 1, 2, item.get());
    EXPECT_EQ(events.size(), 2u);

    // The pair outlives a stop: a later start delivers to it, a stopped one does not.
    udp->setEventCallback(&events, &Events::callback);
    ASSERT_EQ(udp->stopDiscover(), 0);
    ZkudpManager::cbEvent(udp, 1, 2, item.get());
    EXPECT_EQ(events.size(), 2u);
    ASSERT_EQ(udp->startDiscover(2, "127.0.0.1"), 0);
    ZkudpManager::cbEvent(udp, 2, 2, item.get());
    std::lock_guard<std::mutex> lock(events.mutex);
    ASSERT_EQ(events.seen.size(), 3u);
    EXPECT_EQ(events.seen[2], std::make_pair(2, wifiText));
}
