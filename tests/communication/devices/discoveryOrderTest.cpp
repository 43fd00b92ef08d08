// Start and stop of the Bluetooth LE, USB and network discovery of the
// function interface from two threads at once, over the stand-in device
// libraries, while a feeder keeps their events coming: whatever the order, a
// discovery ends wholly running, its callback hearing of new events, or
// wholly stopped, with no scan, handler or library thread left behind.
//
// And a start or stop made from inside the callback while another thread's
// stop waits for the library's thread to leave that callback: neither waits
// for the other, and the discovery ends stopped.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "deviceRig.h"
#include "discoveryCallbackEvents.h"
#include "joiningThread.h"
#include "quirn.h"
#include "quirnError.h"
#include "simNetReader.h"
#include "startStopRows.h"
#include "usbBus.h"
#include "zkble.h"

namespace {

using namespace std::chrono_literals;
using Events = CallbackEvents;

// The inotify descriptors this process holds: the USB stand-in watches its
// bus with one while handlers are installed, and closes it before the call
// that removes the last handler returns.
int inotifyDescriptors() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(d)) {
            char target[64] = {};
            const std::string link = std::string("/proc/self/fd/") + entry->d_name;
            if (::readlink(link.c_str(), target, sizeof(target) - 1) > 0 && std::strcmp(target, "anon_inode:inotify") == 0)
                ++n;
        }
        ::closedir(d);
    }
    return n;
}

// What the table needs of one manager over its stand-in.
struct Rig {
    std::function<int32_t(Events*)> start;
    std::function<int32_t()> stop;
    // Whether the library's discovery runs now (its scan, its handlers).
    std::function<bool()> running;
    // One more event, reported while the discovery runs.
    std::function<void()> provoke;
};

using startstop::kRows;
using startstop::Op;
using startstop::Outcome;
using startstop::Row;
constexpr int kRounds = 40;

class FunctionDiscoveryOrder : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        REQUIRE_STAND_INS();
        m_rig = rigFor(GetParam());
    }
    void TearDown() override {
        m_feeding = false;
        m_feeder.join();
        if (m_rig.stop) m_rig.stop();
        QUIRN_UdpManagerSetEventCallback(nullptr, nullptr);
    }

    bool advertise(const char* device) {
        const std::string datagram = std::string("state=1\nmac=00:11:22:AA:BB:CC\ndevice=") + device + "\ntype=140\n";
        sockaddr_un to{};
        to.sun_family = AF_UNIX;
        std::snprintf(to.sun_path, sizeof(to.sun_path), "%s", m_bleDir.file(ZKBLE_SCAN_SOCKET).c_str());
        return ::sendto(m_sender, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                        sizeof(to)) == static_cast<ssize_t>(datagram.size());
    }
    void renameNetReader() {
        sim::NetSettings s = m_net.settings();
        s.hostname = "reader-" + std::to_string(++m_renames);
        m_net.setSettings(s);
        m_net.push();
    }

    Rig rigFor(const std::string& kind) {
        if (kind == "ble")
            return Rig{[](Events* e) { return QUIRN_BleManagerStartDiscover(e, &Events::callback); },
                       [] { return QUIRN_BleManagerStopDiscover(); },
                       // The scan socket exists only while a scan runs.
                       [this] { return advertise("77"); }, [this] { advertise("78"); }};
        if (kind == "usb")
            return Rig{[](Events* e) { return QUIRN_UsbManagerStartDiscover(e, &Events::callback); },
                       [] { return QUIRN_UsbManagerStopDiscover(); },
                       [] { return inotifyDescriptors() > 0; },
                       [this] { m_plugged.emplace_back(new BusReader(m_usb.folder, id(++m_plugs), "USB-READER")); }};
        return Rig{[](Events* e) {
                       QUIRN_UdpManagerSetEventCallback(e, &Events::callback);
                       return QUIRN_UdpManagerStartDiscover(1, "127.0.0.1");
                   },
                   [] { return QUIRN_UdpManagerStopDiscover(); },
                   // A setup text is looked at only while a discovery runs.
                   [] { return QUIRN_UdpManagerSetup("", false) == QUIRN_ERR_UDP_PARAMETER; },
                   [this] { renameNetReader(); }};
    }

    static std::string id(int n) {
        char text[16];
        std::snprintf(text, sizeof(text), "%08X", 0x100u + static_cast<unsigned>(n));
        return text;
    }

    // Events all the time: advertisements, readers plugged and unplugged,
    // network records changing (the stand-ins drop them while stopped).
    void startFeeder() {
        const std::string kind = GetParam();
        m_feeder = testsupport::JoiningThread(testsupport::Release{[this] { m_feeding = false; }}, [this, kind] {
            while (m_feeding) {
                if (kind == "ble") {
                    advertise("1A2B");
                } else if (kind == "usb") {
                    BusReader passing(m_usb.folder, "000000F1", "USB-READER");
                } else {
                    sim::NetSettings s = m_net.settings();
                    s.domain = s.domain == "a" ? "b" : "a";
                    m_net.setSettings(s);
                    m_net.push();
                }
                std::this_thread::sleep_for(1ms);  // the pace of a busy bus, not a wait
            }
        });
    }

    UsbBus m_usb;
    testsupport::TempFolder m_bleDir{"kelm-order-ble"};
    testsupport::ScopedEnv m_bleEnv{"ZKBLE_DIR", m_bleDir.path().c_str()};
    sim::SimNetReader m_net{sim::loopbackEthernetReader(0x00A1B2C3)};
    testsupport::ScopedEnv m_udpEnv{"ZKUDP_DISCOVERY_PORT", std::to_string(m_net.port()).c_str()};
    int m_sender = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    std::vector<std::unique_ptr<BusReader>> m_plugged;
    int m_plugs = 0;
    int m_renames = 0;
    Rig m_rig;
    std::atomic<bool> m_feeding{true};
    testsupport::JoiningThread m_feeder;

public:
    ~FunctionDiscoveryOrder() override {
        if (m_sender >= 0) ::close(m_sender);
    }
};

TEST_P(FunctionDiscoveryOrder, TwoThreadsEndWhollyRunningOrWhollyStopped) {
    startFeeder();
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(round);
            // The round's starts share one callback context.
            Events before, started;
            m_rig.stop();
            if (row.initiallyRunning) {
                ASSERT_GE(m_rig.start(&before), 0);
            }
            {
                testsupport::StartGate gate(2);
                auto run = [&](Op op, Events* events) {
                    gate.arriveAndWait();
                    if (op == Op::Start)
                        m_rig.start(events);
                    else
                        m_rig.stop();
                };
                testsupport::JoiningThread a(run, row.first, &started);
                testsupport::JoiningThread b(run, row.second, &started);
            }
            const bool running = m_rig.running();
            if (row.outcome == Outcome::Running) {
                EXPECT_TRUE(running);
            }
            if (row.outcome == Outcome::Stopped) {
                EXPECT_FALSE(running);
            }
            if (running) {
                // The callback of this round's starts hears of new events.
                const std::size_t heard = started.size();
                m_rig.provoke();
                EXPECT_TRUE(started.waitFor(heard + 1)) << "running, but its callback is not called";
            }
            m_rig.stop();
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// The callback, on the library's thread, starts or stops the discovery once
// another thread has begun to stop it; that stop waits for the library's
// thread to leave the callback. Neither call waits for the other, and the
// discovery ends stopped, ready to start again.
TEST_P(FunctionDiscoveryOrder, ACallFromInsideTheCallbackBesideAnotherThreadsStopEndsStopped) {
    struct Nested {
        const char* name;
        bool start;
    };
    const Nested kNested[] = {{"a stop from inside", false}, {"a start from inside", true}};
    for (const Nested& nested : kNested) {
        SCOPED_TRACE(nested.name);
        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE(round);
            Events events;
            std::mutex mutex;
            std::condition_variable changed;
            bool stopping = false;
            bool stopped = false;
            constexpr int32_t kNotReturned = INT32_MIN;
            std::atomic<int32_t> nestedResult{kNotReturned};
            events.inside = [&] {
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    changed.wait(lock, [&] { return stopping; });
                }
                nestedResult = nested.start ? m_rig.start(&events) : m_rig.stop();
            };
            ASSERT_EQ(m_rig.start(&events), 0);
            m_rig.provoke();
            ASSERT_TRUE(events.waitFor(1));
            {
                testsupport::JoiningThread other(
                    testsupport::Release{[&] {
                        std::lock_guard<std::mutex> lock(mutex);
                        stopping = true;
                        changed.notify_all();
                    }},
                    [&] {
                        {
                            std::lock_guard<std::mutex> lock(mutex);
                            stopping = true;
                        }
                        changed.notify_all();
                        EXPECT_EQ(m_rig.stop(), 0);
                        std::lock_guard<std::mutex> lock(mutex);
                        stopped = true;
                        changed.notify_all();
                    });
                std::unique_lock<std::mutex> lock(mutex);
                EXPECT_TRUE(changed.wait_for(lock, 10s, [&] { return stopped; })) << "the stop does not return";
            }
            // A stop from inside gives 0; a start from inside either ran
            // before the other thread's stop or was refused.
            if (!nested.start) {
                EXPECT_EQ(nestedResult.load(), 0);
            }
            EXPECT_NE(nestedResult.load(), kNotReturned) << "the call from inside did not return";
            // The USB stand-in keeps the watch that a stop from inside its
            // handler ended until the next installation, so it cannot tell.
            if (std::string(GetParam()) != "usb") {
                EXPECT_FALSE(m_rig.running());
            }
            m_rig.stop();
            // An empty bus again: a USB start reports the readers on it on
            // the calling thread, where the callback would wait for itself.
            m_plugged.clear();
            if (::testing::Test::HasFailure()) return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachManager, FunctionDiscoveryOrder, ::testing::Values("ble", "usb", "udp"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
