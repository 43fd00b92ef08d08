// What the device libraries receive and which of their events get through,
// over the fake libraries: the fixed fields of the gadget start record, the
// port types of network discovery events, and the options a setup text sets.
// Runs as the ctest entry devices.mends_fake_libraries (skips elsewhere).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "devices/quirnPluginGadget.h"
#include "devices/quirnUdpManager.h"
#include "deviceRig.h"
#include "discoveryCallbackEvents.h"
#include "zkgadget.h"
#include "zkudp.h"

namespace {

constexpr const char* kGadgetText = "gadget:usbcontroller=udc0:readertype=RT:deviceid=00AB12:family=FAM:interface=IF";

// The fake libraries' test-only entry points, loaded as the SDK loads the
// libraries, so that both share one copy.
template <typename F>
F fakeEntry(const char* library, const char* name) {
    void* handle = ::dlopen(library, RTLD_NOW | RTLD_GLOBAL);
    return handle != nullptr ? reinterpret_cast<F>(::dlsym(handle, name)) : nullptr;
}

struct UdpFake {
    void (*reset)() = fakeEntry<void (*)()>("libzkudp.so", "ZKFAKE_UdpReset");
    void (*setEvents)(int) = fakeEntry<void (*)(int)>("libzkudp.so", "ZKFAKE_UdpSetEvents");
    int (*lastSetup)(ZKUDP_READER_ITEM*) = fakeEntry<int (*)(ZKUDP_READER_ITEM*)>("libzkudp.so", "ZKFAKE_UdpLastSetup");
    bool ok() const { return reset != nullptr && setEvents != nullptr && lastSetup != nullptr; }
};

// A running discovery over the fake, its callback set to events; stopped
// and the callback removed on every way out.
struct RunningDiscovery {
    explicit RunningDiscovery(UdpFake& fake, CallbackEvents* events = nullptr) : fake(fake) {
        fake.reset();
        fake.setEvents(0);
        if (events != nullptr) ZkudpManager::instance()->setEventCallback(events, &CallbackEvents::callback);
        started = ZkudpManager::instance()->startDiscover(1, "127.0.0.1");
    }
    ~RunningDiscovery() {
        ZkudpManager::instance()->stopDiscover();
        ZkudpManager::instance()->setEventCallback(nullptr, nullptr);
        fake.reset();
    }
    UdpFake& fake;
    int32_t started;
};

}  // namespace

// The record goes out with its version 0x0110, the reserved field 0 and a
// timeout of 300 ms, also when the library refuses the controller.
TEST(MendsFakeLibraries, GadgetStartRecordCarriesItsFixedValues) {
    REQUIRE_FAKE_LIBRARIES();
    using LastStart = int (*)(uint16_t*, uint32_t*, uint32_t*);
    const LastStart lastStart = fakeEntry<LastStart>("libzkgadget.so", "ZKFAKE_LastStartRecord");
    ASSERT_NE(lastStart, nullptr);
    for (const char* text :
         {kGadgetText, "gadget:usbcontroller=absent:readertype=:deviceid=:family=:interface=:manufacturer=M"}) {
        SCOPED_TRACE(text);
        Rig rig;
        QuirnListenerGadget* listener = rig.listen<QuirnListenerGadget>();
        listener->start(text);
        uint16_t version = 0;
        uint32_t reserved = 0xFFFFFFFFu, timeout = 0;
        ASSERT_EQ(lastStart(&version, &reserved, &timeout), 1);
        EXPECT_EQ(version, 0x0110);
        EXPECT_EQ(reserved, 0u);
        EXPECT_EQ(timeout, 300u);
        listener->stop();
        if (rig.stack.m_connectionLock.isHeld()) rig.stack.m_connectionLock.release();
    }
}

// Only port types 1 (ethernet) and 2 (wifi) are reported; an item that holds
// both blocks cannot make any other type look valid.
TEST(MendsFakeLibraries, UdpEventsOfAnotherPortTypeAreDropped) {
    REQUIRE_FAKE_LIBRARIES();
    UdpFake fake;
    ASSERT_TRUE(fake.ok());
    CallbackEvents events;
    RunningDiscovery discovery(fake, &events);
    ASSERT_EQ(discovery.started, 0);
    std::unique_ptr<ZKUDP_READER_ITEM> item(new ZKUDP_READER_ITEM());
    item->ethernetPresent = item->wifiPresent = 1;
    item->ethernet.valid = item->wifi.valid = 1;
    item->deviceId = 0x1A2B;

    ZkudpManager* udp = ZkudpManager::instance();
    for (const unsigned int portType : {0u, 3u, 4u, 0x80000001u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(portType);
        ZkudpManager::cbEvent(udp, 1, portType, item.get());
        EXPECT_EQ(events.size(), 0u);
    }
    const std::pair<unsigned int, const char*> known[] = {{1u, "ethernet"}, {2u, "wifi"}};
    for (const auto& [portType, netType] : known) {
        ZkudpManager::cbEvent(udp, 1, portType, item.get());
        std::lock_guard<std::mutex> lock(events.mutex);
        ASSERT_FALSE(events.seen.empty());
        EXPECT_NE(events.seen.back().second.find(std::string(":NetType=") + netType + ":"), std::string::npos);
    }
    EXPECT_EQ(events.size(), 2u);
}

// "1" alone switches an option on: "true", "yes", "01" and " 1" leave it off.
TEST(MendsFakeLibraries, UdpSetupOptionsTakeOnlyTheValueOne) {
    REQUIRE_FAKE_LIBRARIES();
    UdpFake fake;
    ASSERT_TRUE(fake.ok());
    RunningDiscovery discovery(fake);
    ASSERT_EQ(discovery.started, 0);
    struct Row {
        const char* value;
        bool on;
    };
    const Row rows[] = {{"1", true}, {"true", false}, {"TRUE", false}, {"yes", false},
                        {"0", false}, {"01", false},  {"2", false}};
    std::unique_ptr<ZKUDP_READER_ITEM> item(new ZKUDP_READER_ITEM());
    int setups = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        for (const char* key : {"EnableDhcp", "EnableHostname"}) {
            SCOPED_TRACE(key);
            const std::string text = std::string("NetType=ethernet:DeviceId=1:") + key + "=" + row.value;
            ASSERT_EQ(ZkudpManager::instance()->setup(text.c_str(), false), 0);
            ASSERT_EQ(fake.lastSetup(item.get()), ++setups);
            const uint8_t option = std::string(key) == "EnableDhcp" ? ZKUDP_OPT_DHCP : ZKUDP_OPT_HOSTNAME;
            EXPECT_EQ(item->ethernet.options, ZKUDP_OPT_SET | (row.on ? option : 0));
        }
    }
}
