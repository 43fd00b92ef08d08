// Plug-ins, listeners and discovery managers over the device libraries,
// against the stand-in device libraries and against the fake
// libraries of fakes/, which open ports, start gadgets and send discovery
// events from a thread of their own.
//
// The scenarios these tests run in are told in deviceRig.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devices/quirnBleManager.h"
#include "devices/quirnComManager.h"
#include "devices/quirnDeviceTransports.h"
#include "devices/quirnPluginBle.h"
#include "devices/quirnPluginCom.h"
#include "devices/quirnPluginGadget.h"
#include "devices/quirnPluginUsb.h"
#include "devices/quirnUdpManager.h"
#include "devices/quirnUsbManager.h"
#include "quirnCore.h"
#include "quirnLogger.h"
#include "quirnPluginTcp.h"
#include "quirnTransports.h"
#include "deviceRig.h"

namespace {

// Adds to the int behind context, so context must point to one as soon as an event can arrive. The
// starts that register it pass nullptr there, and they are expected to fail with -5021 before any
// discovery runs.
void discoveryCallback(void* context, int32_t, const char*) { ++*static_cast<int*>(context); }

}  // namespace

// ---------------------------------------------------------------- plug-ins over the device libraries

TEST(DevicePlugins, LibraryTooOldRefusesWorkAndExplainsTheVersion) {
    REQUIRE_STAND_INS();
    struct Row {
        const char* name;
        const char* variable;
        const char* version;
        PluginFactory make;
        const char* connector;
        const char* info;
        const char* loadLine;
    };
    // Each available version is just below the required one: 7.0.5 loses to 7.1.0 in the second
    // part although its third part is larger, and 0.0.9 loses to 0.1.0 the same way. The text pads
    // each part to two digits, so 7.0.5 reads 07.00.05.
    const Row rows[] = {
        {"usb", "ZKUSB_VERSION", "7.0.5", kUsb, "usb:deviceid=00AB12",
         "ZKUSB version mismatch: required 07.01.00 - available 07.00.05", "Load ZKUSB failed: "},
        {"bluetooth", "ZKBLE_VERSION", "0.0.9", kBle, "bthle:macaddress=\"AA:BB:CC:DD:EE:FF\"",
         "ZKBLE version mismatch: required 00.01.00 - available 00.00.09", "Load ZKBLE failed: "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Set before the plug-in is made, because the mismatch text has to be in the log right
        // after the making, before any connect. Being declared ahead of the rig, it is also
        // destroyed after it, so the variable holds for the plug-in's whole life.
        ScopedEnv version(row.variable, row.version);
        Rig rig;
        QuirnPlugin* plugin = row.make(rig);
        // A library that loaded but is too old is reported by its mismatch text alone.
        EXPECT_TRUE(rig.logger.has(row.info));
        EXPECT_FALSE(rig.logger.has(row.loadLine));
        EXPECT_EQ(plugin->pliConnect(row.connector), QUIRN_ERR_PLUGIN_VERSION);
        EXPECT_EQ(plugin->pliLastError(-1), QUIRN_ERR_PLUGIN_VERSION);
        // -5022 is routed to the plug-in, which names both versions.
        EXPECT_EQ(rig.stack.errorText(QUIRN_ERR_PLUGIN_VERSION), row.info);
        const unsigned char frame[] = {0x02, 0x00, 0x07, 0xFF, 0x65, 0x00, 0x00};
        // No connect succeeded, so 0 is no open device. The answer must still be the version code
        // and not an error about the handle: the version is judged before the handle is used.
        EXPECT_EQ(plugin->pliTransmit(0, frame, sizeof(frame)), QUIRN_ERR_PLUGIN_VERSION);
    }
}

// One failing call per row, and its code has to show in three places: as the return value, as the
// plug-in's last error, and as the key under which the stack finds the library's own wording.
TEST(DevicePlugins, LibraryFailuresArePassedOnWithTheLibrarysText) {
    REQUIRE_STAND_INS();
    struct Row {
        const char* name;
        PluginFactory make;
        std::function<int32_t(QuirnPlugin*)> call;
        int32_t code;
        const char* text;
    };
    // Declared before the rows because the receive row captures it by reference. That receive
    // fails, so the test never reads its content.
    unsigned char buffer[64];
    const Row rows[] = {
        {"usb connect, no such reader", kUsb, [](QuirnPlugin* p) { return p->pliConnect("usb:deviceid=00AB12"); },
         ZKUSB_ERR_NOT_FOUND, "ZKUSB: device not found"},
        {"usb receive, no such device", kUsb,
         [&buffer](QuirnPlugin* p) { return p->pliReceive(0, buffer, sizeof(buffer)); }, ZKUSB_ERR_INVALID_HANDLE,
         "ZKUSB: invalid device handle"},
        // No device listens for that address: ZKBLE_DIR is not set here.
        {"bluetooth spp connect", kBle,
         [](QuirnPlugin* p) { return p->pliConnect("bthspp:macaddress=\"AA:BB:CC:DD:EE:FF\":secure=on"); },
         ZKBLE_ERR_NO_DEVICE, "ZKBLE: no device at this address"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        QuirnPlugin* plugin = row.make(rig);
        EXPECT_EQ(row.call(plugin), row.code);
        EXPECT_EQ(plugin->pliLastError(-1), row.code);
        EXPECT_EQ(rig.stack.errorText(row.code), row.text);
        // The text stays after the plug-in is gone, as the reader's last error text needs.
        rig.stack.removePlugin();
        // The plugin pointer must not be used from here on; only the stack is asked.
        EXPECT_EQ(rig.stack.errorText(row.code), row.text);
    }
}

// The first connector has the right keyword but no address, the second a good address under
// another transport's keyword. A well-formed address that nobody answers gives ZKBLE_ERR_NO_DEVICE
// in the test above, so the parameter error here shows that the connector was turned down before
// the library was asked to connect.
TEST(DevicePlugins, UnusableConnectorGivesParameterErrorWithoutOpening) {
    REQUIRE_STAND_INS();
    struct Row {
        PluginFactory make;
        const char* connector;
    };
    const Row rows[] = {
        {kBle, "bthle"},
        {kBle, "tcp:macaddress=\"AA:BB:CC:DD:EE:FF\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.connector);
        Rig rig;
        QuirnPlugin* plugin = row.make(rig);
        EXPECT_EQ(plugin->pliConnect(row.connector), QUIRN_ERR_CONNECTION_PARAMETER);
        EXPECT_EQ(plugin->pliLastError(-1), QUIRN_ERR_CONNECTION_PARAMETER);
    }
}

// ---------------------------------------------------------------- discovery managers

namespace {

// One operation on a manager and the two getters that must agree with it afterwards. The getters
// read what the operation left behind, so call has to run first, and code is both the expected
// return value and the expected last error.
struct ManagerRow {
    const char* name;
    std::function<int32_t()> call;
    std::function<int32_t()> lastError;
    std::function<std::string()> lastErrorText;
    int32_t code;
    const char* text;
};

// These getters fetch the manager anew at each use and hold no state. The last error itself lives
// in the shared manager object and so carries over from one row to the next.
const auto kUsbError = [] { return ZkusbManager::instance()->lastError(); };
const auto kUsbText = [] { return ZkusbManager::instance()->lastErrorText(); };
const auto kBleError = [] { return ZkbleManager::instance()->lastError(); };
const auto kBleText = [] { return ZkbleManager::instance()->lastErrorText(); };
const auto kComError = [] { return ZkcomManager::instance()->lastError(); };
const auto kComText = [] { return ZkcomManager::instance()->lastErrorText(); };
const auto kUdpError = [] { return ZkudpManager::instance()->lastError(); };
const auto kUdpText = [] { return ZkudpManager::instance()->lastErrorText(); };

// The checks do not end the loop: after a failed row the later ones still run, on whatever state
// that row left in its manager.
void runManagerRows(const std::vector<ManagerRow>& rows) {
    for (const ManagerRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.call(), row.code);
        EXPECT_EQ(row.lastError(), row.code);
        EXPECT_EQ(row.lastErrorText(), row.text);
    }
}

}  // namespace

// Rows run in order: a stop finds the library that the start before it loaded.
TEST(DiscoveryManagers, ResultsAndLastErrors) {
    REQUIRE_STAND_INS();
    // The UDP rows show who refuses what. Mode 3 is turned down with the SDK's own -5023, while
    // mode 1 with an empty address gets as far as ZKUDP and returns its code and text. The stop
    // then succeeds with nothing running and sets the last error back to 0, and the setup after it
    // replaces that 0 by -5033.
    runManagerRows({
        {"com null prefix", [] { return ZkcomManager::instance()->detect(nullptr, 0); }, kComError, kComText,
         QUIRN_ERR_DETECTION_PARAMETER, "QUIRN error -5005: Detection parameter error"},
        {"com empty prefix", [] { return ZkcomManager::instance()->detect("", 0); }, kComError, kComText,
         QUIRN_ERR_DETECTION_PARAMETER, "QUIRN error -5005: Detection parameter error"},
        {"udp bad mode", [] { return ZkudpManager::instance()->startDiscover(3, ""); }, kUdpError, kUdpText,
         QUIRN_ERR_UDP_PARAMETER, "QUIRN error -5023: ---"},
        {"udp start without address", [] { return ZkudpManager::instance()->startDiscover(1, ""); }, kUdpError,
         kUdpText, ZKUDP_ERR_PARAMETER, "ZKUDP: invalid parameter"},
        {"udp stop when none runs", [] { return ZkudpManager::instance()->stopDiscover(); }, kUdpError, kUdpText, 0,
         "Ok, no error"},
        {"udp setup when none runs", [] { return ZkudpManager::instance()->setup("deviceid=1", false); }, kUdpError,
         kUdpText, QUIRN_ERR_NOT_STARTED, "QUIRN error -5033: The operation is not yet started"},
    });
    // Setting the event callback is no operation that resets the last error.
    EXPECT_EQ(ZkudpManager::instance()->setEventCallback(nullptr, nullptr), 0);
    EXPECT_EQ(kUdpError(), QUIRN_ERR_NOT_STARTED);
}

// ---------------------------------------------------------------- without device libraries

TEST(NoDeviceLibraries, PluginsAndListenersAnswerCannotLoad) {
    REQUIRE_NO_LIBRARIES();
    struct Row {
        const char* name;
        PluginFactory make;
        const char* connector;
        const char* loadLine;
    };
    const Row rows[] = {
        {"serial", kCom, "com:device=/dev/ttyS0", "Load ZKCOM failed: libzkcom.so: cannot open shared object file"},
        {"usb", kUsb, "usb:deviceid=00AB12", "Load ZKUSB failed: libzkusb.so: cannot open shared object file"},
        // The library is checked before the keyword.
        {"bluetooth", kBle, "usb:deviceid=00AB12", "Load ZKBLE failed: libzkble.so: cannot open shared object file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        QuirnPlugin* plugin = row.make(rig);
        EXPECT_TRUE(rig.logger.has(row.loadLine));
        EXPECT_EQ(plugin->pliConnect(row.connector), QUIRN_ERR_CANNOT_LOAD_PLUGIN);
        EXPECT_EQ(plugin->pliLastError(-1), QUIRN_ERR_CANNOT_LOAD_PLUGIN);
        // The serial library's code is put to each of the three plug-ins. Without a library there
        // is no wording to fetch, and the answer must be an empty string and not a null pointer,
        // which this check would tell apart. The text for -5021 on the next line comes from the
        // stack instead.
        EXPECT_STREQ(plugin->pliErrorText(ZKCOM_ERR_NOT_SUPPORTED), "");
        EXPECT_EQ(rig.stack.errorText(QUIRN_ERR_CANNOT_LOAD_PLUGIN), "QUIRN error -5021: Cannot load plugin");
    }

    Rig rig;
    QuirnListenerGadget* listener = rig.listen<QuirnListenerGadget>();
    EXPECT_TRUE(rig.logger.has("Load ZKGADGET failed: ZKGADGET-LIBRARY-LOAD"));
    EXPECT_EQ(listener->start("gadget:usbcontroller=usbc0:readertype=1:deviceid=00AB12:family=f:interface=i"),
              QUIRN_ERR_CANNOT_LOAD_PLUGIN);
    // The failure is told by the return value alone, with no event sent.
    EXPECT_EQ(rig.events.calls, 0);
    // The early return must not keep the stack's lock, or the next user of the stack would block
    // on it.
    EXPECT_TRUE(lockIsFree(rig.stack));
}

TEST(NoDeviceLibraries, ManagersAnswerCannotLoad) {
    REQUIRE_NO_LIBRARIES();
    const char* text = "QUIRN error -5021: Cannot load plugin";
    // Several calls also appear in ResultsAndLastErrors and change their code here, because the
    // missing library wins: the empty prefix gives -5021 instead of -5005, mode 3 gives -5021
    // instead of -5023, the UDP setup gives -5021 instead of -5033, and the UDP stop fails instead
    // of returning 0.
    runManagerRows({
        {"usb start", [] { return ZkusbManager::instance()->startDiscover(nullptr, discoveryCallback); }, kUsbError,
         kUsbText, QUIRN_ERR_CANNOT_LOAD_PLUGIN, text},
        {"usb stop", [] { return ZkusbManager::instance()->stopDiscover(); }, kUsbError, kUsbText,
         QUIRN_ERR_CANNOT_LOAD_PLUGIN, text},
        {"ble start", [] { return ZkbleManager::instance()->startDiscover(nullptr, discoveryCallback); }, kBleError,
         kBleText, QUIRN_ERR_CANNOT_LOAD_PLUGIN, text},
        // The null callback is refused before the library is looked for.
        {"ble start without callback", [] { return ZkbleManager::instance()->startDiscover(nullptr, nullptr); },
         kBleError, kBleText, QUIRN_ERR_NULL_POINTER, "QUIRN error -5010: Invalid null pointer parameter"},
        {"ble stop", [] { return ZkbleManager::instance()->stopDiscover(); }, kBleError, kBleText,
         QUIRN_ERR_CANNOT_LOAD_PLUGIN, text},
        {"com detect", [] { return ZkcomManager::instance()->detect("/dev/ttyUSB", 0); }, kComError, kComText,
         QUIRN_ERR_CANNOT_LOAD_PLUGIN, text},
        // The library is looked for before the prefix and the mode are checked.
        {"com empty prefix", [] { return ZkcomManager::instance()->detect("", 0); }, kComError, kComText,
         QUIRN_ERR_CANNOT_LOAD_PLUGIN, text},
        {"udp bad mode", [] { return ZkudpManager::instance()->startDiscover(3, ""); }, kUdpError, kUdpText,
         QUIRN_ERR_CANNOT_LOAD_PLUGIN, text},
        {"udp stop", [] { return ZkudpManager::instance()->stopDiscover(); }, kUdpError, kUdpText,
         QUIRN_ERR_CANNOT_LOAD_PLUGIN, text},
        {"udp setup", [] { return ZkudpManager::instance()->setup("deviceid=1", false); }, kUdpError, kUdpText,
         QUIRN_ERR_CANNOT_LOAD_PLUGIN, text},
    });
    // The failed start left no scan results, so even the first index yields null.
    EXPECT_EQ(ZkusbManager::instance()->scanInfo(0), nullptr);
}

// ---------------------------------------------------------------- the transport table

TEST(DeviceTransports, RowsBuildTheirPluginsAndListeners) {
    QuirnDeviceTransports::registerAll();
    QuirnDeviceTransports::registerAll();  // again: nothing changes
    struct Row {
        const char* keyword;
        int32_t type;
        bool listens;
    };
    // Two keywords may share one plug-in type: bthle and bthspp both lead to QUIRN_PLUGIN_BLE. The
    // last column tells whether the transport can also wait for a reader to connect.
    const Row rows[] = {
        {"com", QUIRN_PLUGIN_COM, true},  {"usb", QUIRN_PLUGIN_USB, false},
        {"bthle", QUIRN_PLUGIN_BLE, false}, {"bthspp", QUIRN_PLUGIN_BLE, false},
        {"gadget", QUIRN_PLUGIN_GADGET, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.keyword);
        QuirnTransport transport;
        ASSERT_TRUE(QuirnTransports::find(row.keyword, transport));
        EXPECT_EQ(transport.type, row.type);
        Rig rig;
        ASSERT_NE(transport.createPlugin, nullptr);
        // The test owns this plug-in through the unique_ptr. It is declared after the rig and so
        // destroyed before it, which matters because it was given a pointer to the rig's stack.
        const std::unique_ptr<QuirnPlugin> plugin = transport.createPlugin(&rig.stack);
        ASSERT_TRUE(plugin);
        EXPECT_EQ(plugin->m_type, row.type);
        // Checked in both directions: usb, bthle and bthspp must have no listener factory at all.
        EXPECT_EQ(transport.createListener != nullptr, row.listens);
        if (transport.createListener != nullptr) {
            const std::unique_ptr<QuirnListener> listener = transport.createListener(&rig.stack);
            // Rows that get here are com or gadget, so anything that is not com is tested as a
            // gadget. A cast of a null pointer gives null, so a factory that returned nothing
            // fails this check too.
            const bool ofItsKind = row.type == QUIRN_PLUGIN_COM
                                       ? dynamic_cast<QuirnListenerCom*>(listener.get()) != nullptr
                                       : dynamic_cast<QuirnListenerGadget*>(listener.get()) != nullptr;
            EXPECT_TRUE(ofItsKind);
        }
    }
}

// ---------------------------------------------------------------- with the fake device libraries

namespace {

// What a discovery callback saw. The callback takes longer than the fake
// libraries wait between their events, so that stops from other threads
// mostly meet it running.
struct Probe {
    std::thread::id testThread = std::this_thread::get_id();
    // Must be set before the start, since the library's thread reads it without a lock.
    std::function<void()> stopInside;  // called once, from the first call on another thread
    std::atomic<int> calls{0};
    std::atomic<bool> inside{false};
    std::atomic<bool> stopped{false};
    std::atomic<int> callsAfterStop{0};
    // Claims the one inner stop and is set before that stop runs, so it does not mean the stop has
    // finished. That is told by callsAtStopDone, which leaves -1 only once stopInside has
    // returned.
    std::atomic<bool> stopDone{false};
    std::atomic<int> callsAtStopDone{-1};
    std::vector<std::string> texts;  // written by the first calls only
    std::mutex textsMutex;

    static void callback(void* context, int32_t, const char* text) {
        auto* probe = static_cast<Probe*>(context);
        probe->inside = true;
        if (probe->stopped) ++probe->callsAfterStop;
        // The atomic increment gives each call its own number, even if calls overlap, so exactly
        // the calls numbered 1 to 4 record their text.
        const int n = ++probe->calls;
        if (n <= 4) {
            std::lock_guard<std::mutex> lock(probe->textsMutex);
            probe->texts.push_back(text != nullptr ? text : "(null)");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // The exchange stands last so that a call on the test's own thread, or one without a
        // stopInside, does not use up the single claim.
        if (probe->stopInside && std::this_thread::get_id() != probe->testThread && !probe->stopDone.exchange(true)) {
            probe->stopInside();
            probe->callsAtStopDone = probe->calls.load();
        }
        probe->inside = false;
    }

    // Polls for about two seconds at 1 ms steps. The condition is asked once more at the end, so
    // one that comes true during the last sleep still counts.
    bool waitFor(const std::function<bool()>& condition) {
        for (int i = 0; i < 2000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return condition();
    }
};

// start hands the probe's address to the manager, so the probe has to live until the discovery is
// stopped and, for UDP, the callback is taken back.
struct CallbackManagerRow {
    const char* name;
    std::function<int32_t(Probe&)> start;
    std::function<int32_t()> stop;
    const char* firstEventText;  // the text of an event from the library's thread
};

// The list is static because the stop variant below keeps a reference to a row inside the probe's
// stopInside, which must stay valid while the library's thread may call it.
const std::vector<CallbackManagerRow>& callbackManagers() {
    static const std::vector<CallbackManagerRow> rows = {
        {"usb", [](Probe& p) { return ZkusbManager::instance()->startDiscover(&p, &Probe::callback); },
         [] { return ZkusbManager::instance()->stopDiscover(); }, "USB:ReaderType=\"Pumped\":DeviceId=0000EF56"},
        {"ble", [](Probe& p) { return ZkbleManager::instance()->startDiscover(&p, &Probe::callback); },
         [] { return ZkbleManager::instance()->stopDiscover(); },
         "BLE:ReaderType=91:DeviceId=0000AB12:MacAddress=\"AA:BB:CC:DD:EE:FF\""},
        {"udp",
         [](Probe& p) {
             // Unlike the other two starts, the UDP start takes no callback, so it is registered
             // first and no early event is missed. It is registered apart from the discovery,
             // which is why the tests also take it back on their own.
             ZkudpManager::instance()->setEventCallback(&p, &Probe::callback);
             return ZkudpManager::instance()->startDiscover(1, "127.0.0.255");
         },
         [] { return ZkudpManager::instance()->stopDiscover(); },
         "TCP:ReaderType=3:DeviceId=00000007:NetType=ethernet:IpAddr=\"10.0.0.1\":EnableDhcp=0:EnableHostname=0"},
    };
    return rows;
}

// Not a single call more once the stop has returned, also after a while in
// which the library would have sent many more events.
void expectNoCallsAfter(Probe& probe, int callsThen) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // callsThen has to be read after the stop took effect. This comparison also catches a call
    // that began before the test set stopped, which callsAfterStop would not count.
    EXPECT_EQ(probe.calls.load(), callsThen);
    EXPECT_EQ(probe.callsAfterStop.load(), 0);
}

}  // namespace

TEST(FakeDeviceLibraries, DiscoveryCallbackThatStopsItselfIsNotCalledAgain) {
    REQUIRE_FAKE_LIBRARIES();
    struct Variant {
        const char* name;
        // Works in two steps: the outer function picks the row before the discovery starts, and
        // the function it returns is what runs inside the callback.
        std::function<std::function<void()>(const CallbackManagerRow&)> stopper;
    };
    const Variant variants[] = {
        {"stop", [](const CallbackManagerRow& row) { return [&row] { EXPECT_EQ(row.stop(), 0); }; }},
        // The UDP callback may also take itself back instead.
        {"clear", [](const CallbackManagerRow&) {
             return [] { EXPECT_EQ(ZkudpManager::instance()->setEventCallback(nullptr, nullptr), 0); };
         }},
    };
    for (const Variant& variant : variants)
        for (const CallbackManagerRow& row : callbackManagers()) {
            // The usb and ble rows hand their callback to the start itself, so clearing the UDP
            // callback would not quiet them.
            if (std::strcmp(variant.name, "clear") == 0 && std::strcmp(row.name, "udp") != 0) continue;
            SCOPED_TRACE(std::string(row.name) + ", " + variant.name);
            Probe probe;
            probe.stopInside = variant.stopper(row);
            EXPECT_GE(row.start(probe), 0);
            // Waits for the count and not for stopDone, which is already true while the inner stop
            // is still running. If the sixth call stops the discovery and none overlaps it, the
            // count is 6 and must still be 6 after the pause.
            ASSERT_TRUE(probe.waitFor([&] { return probe.callsAtStopDone.load() >= 0; }));
            probe.stopped = true;
            expectNoCallsAfter(probe, probe.callsAtStopDone.load());
            // In the stop variant this is the second stop and must return 0 as well; in the clear
            // variant it is the first.
            EXPECT_EQ(row.stop(), 0);
            // Takes the probe's address out of the UDP manager before the probe goes out of scope
            // at the end of this pass.
            EXPECT_EQ(ZkudpManager::instance()->setEventCallback(nullptr, nullptr), 0);
        }
}

TEST(FakeDeviceLibraries, DiscoveryStopFromAnotherThreadWaitsForTheRunningCallback) {
    REQUIRE_FAKE_LIBRARIES();
    // Three rounds with a fresh probe each, so that a start after a stop is covered too, and the
    // stop gets several chances to meet a running callback.
    for (const CallbackManagerRow& row : callbackManagers())
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(std::string(row.name) + ", round " + std::to_string(round));
            Probe probe;
            ASSERT_GE(row.start(probe), 0);
            // Six calls are more than the four whose texts are kept, so the recording is over and
            // the discovery is well under way when the stop comes.
            ASSERT_TRUE(probe.waitFor([&] { return probe.calls.load() >= 6; }));
            EXPECT_EQ(row.stop(), 0);
            probe.stopped = true;
            // A callback holds inside true for at least 2 ms, so a stop that returned without
            // waiting for it would most likely be seen here.
            EXPECT_FALSE(probe.inside.load());
            expectNoCallsAfter(probe, probe.calls.load());
            {
                std::lock_guard<std::mutex> lock(probe.textsMutex);
                // The event may stand anywhere among the recorded texts, since other events can
                // come before it.
                EXPECT_NE(std::find(probe.texts.begin(), probe.texts.end(), row.firstEventText), probe.texts.end());
            }
            EXPECT_EQ(ZkudpManager::instance()->setEventCallback(nullptr, nullptr), 0);
        }
}
