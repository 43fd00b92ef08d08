// Start and stop of the USB, Bluetooth LE and network discovery classes from
// two threads at once, over the stand-in device libraries, while a feeder
// keeps their events coming: whatever the order, a discovery ends wholly
// running, with the listener of the start that ran last called for its
// events, or wholly stopped, with nothing queued after the stop returned.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BleManager.h"
#include "UdpManager.h"
#include "UsbManager.h"
#include "joiningThread.h"
#include "quirn.h"
#include "quirnError.h"
#include "simNetReader.h"
#include "startStopRows.h"
#include "tempFolder.h"
#include "zkble.h"

namespace {

using namespace std::chrono_literals;

// One listener for all three classes, counting its calls; all listeners
// share one lock and one condition, so a wait can watch several.
class Listener : public KELM::IUsbListener, public KELM::IBluetoothLeListener, public KELM::IUdpListener {
public:
    void onUsbEvent() override { hit(); }
    void onBluetoothLeEvent() override { hit(); }
    void onUdpEvent() override { hit(); }
    int count() const {
        std::lock_guard<std::mutex> lock(s_mutex);
        return calls;
    }
    // Waits until the calls of listeners add up to more than than.
    static bool waitForMore(const std::vector<Listener*>& listeners, int than) {
        std::unique_lock<std::mutex> lock(s_mutex);
        return s_changed.wait_for(lock, 10s, [&] {
            int sum = 0;
            for (const Listener* l : listeners) sum += l->calls;
            return sum > than;
        });
    }

private:
    void hit() {
        std::lock_guard<std::mutex> lock(s_mutex);
        ++calls;
        s_changed.notify_all();
    }
    static std::mutex s_mutex;
    static std::condition_variable s_changed;
    int calls = 0;
};

std::mutex Listener::s_mutex;
std::condition_variable Listener::s_changed;

// A Unix socket bound at path, as the USB stand-in's bus takes a reader.
class BoundSocket {
public:
    explicit BoundSocket(const std::string& path) : m_path(path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~BoundSocket() {
        if (m_fd < 0) return;
        ::unlink(m_path.c_str());
        ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }

private:
    std::string m_path;
    int m_fd = -1;
};

// What the table needs of one discovery class over its stand-in.
struct Rig {
    std::function<int(Listener*)> start;
    std::function<int()> stop;
    std::function<int()> readerCount;
    // Whether the stand-in's discovery runs now.
    std::function<bool()> running;
    // One more event, reported while the discovery runs.
    std::function<void()> provoke;
};

using startstop::kRows;
using startstop::Op;
using startstop::Outcome;
using startstop::Row;
constexpr int kRounds = 30;

class DiscoveryStartStop : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ::setenv("ZKUSB_BUS_DIR", usbBus.path().c_str(), 1);
        ::setenv("ZKBLE_DIR", bleDir.path().c_str(), 1);
        ::setenv("ZKUDP_DISCOVERY_PORT", std::to_string(net.port()).c_str(), 1);
        std::ofstream(usbBus.file("0000002A.name")) << "USB-READER\n";
        present = std::make_unique<BoundSocket>(usbBus.file("0000002A"));
        ASSERT_TRUE(present->ok());
        rig = rigFor(GetParam());
    }
    void TearDown() override {
        feeding = false;
        if (feeder.joinable()) feeder.join();
        if (rig.stop) rig.stop();
        present.reset();
        ::unsetenv("ZKUSB_BUS_DIR");
        ::unsetenv("ZKBLE_DIR");
        ::unsetenv("ZKUDP_DISCOVERY_PORT");
        if (sender >= 0) ::close(sender);
    }

    bool advertise(const std::string& device) {
        const std::string datagram = "state=1\nmac=00:11:22:AA:BB:CC\ndevice=" + device + "\ntype=140\n";
        sockaddr_un to{};
        to.sun_family = AF_UNIX;
        std::snprintf(to.sun_path, sizeof(to.sun_path), "%s", bleDir.file(ZKBLE_SCAN_SOCKET).c_str());
        return ::sendto(sender, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                        sizeof(to)) == static_cast<ssize_t>(datagram.size());
    }
    // A new host name, pushed to the discovery at once.
    void renameNetReader() {
        sim::NetSettings s = net.settings();
        s.hostname = "reader-" + std::to_string(++renames);
        net.setSettings(s);
        net.push();
    }
    void plugUsbReader() {
        char id[16];
        std::snprintf(id, sizeof(id), "%08X", 0x100u + static_cast<unsigned>(++plugs));
        std::ofstream(usbBus.file(std::string(id) + ".name")) << "USB-READER\n";
        plugged.push_back(std::make_unique<BoundSocket>(usbBus.file(id)));
    }

    Rig rigFor(const std::string& kind) {
        if (kind == "usb")
            return Rig{[](Listener* l) { return KELM::UsbManager::startDiscover(l); },
                       [] { return KELM::UsbManager::stopDiscover(); },
                       [] { return KELM::UsbManager::readerCount(); },
                       // Each start reports the reader already on the bus.
                       [] { return KELM::UsbManager::readerCount() > 0; },
                       [this] { plugUsbReader(); }};
        if (kind == "ble")
            return Rig{[](Listener* l) { return KELM::BluetoothLeManager::startDiscover(l); },
                       [] { return KELM::BluetoothLeManager::stopDiscover(); },
                       [] { return KELM::BluetoothLeManager::readerCount(); },
                       // The scan socket exists only while a scan runs.
                       [this] { return advertise("77"); },
                       [this] { advertise("78"); }};
        return Rig{[](Listener* l) { return KELM::UdpManager::startDiscover(1, "127.0.0.1", l); },
                   [] { return KELM::UdpManager::stopDiscover(); },
                   [] { return KELM::UdpManager::readerCount(); },
                   // A setup is refused for its text only while a discovery runs.
                   [] { return QUIRN_UdpManagerSetup("", false) == QUIRN_ERR_UDP_PARAMETER; },
                   [this] { renameNetReader(); }};
    }

    // Events all the time: Bluetooth advertisements, USB plugs and unplugs,
    // network record changes (the stand-ins drop them while stopped).
    void startFeeder() {
        feeder = testsupport::JoiningThread(testsupport::Release{[this] { feeding = false; }}, [this] {
            const std::string kind = GetParam();
            while (feeding) {
                if (kind == "ble") {
                    advertise("1A2B");
                } else if (kind == "usb") {
                    std::ofstream(usbBus.file("000000F1.name")) << "USB-READER\n";
                    BoundSocket reader(usbBus.file("000000F1"));
                } else {
                    sim::NetSettings s = net.settings();
                    s.domain = s.domain == "a" ? "b" : "a";
                    net.setSettings(s);
                    net.push();
                }
                std::this_thread::sleep_for(1ms);  // the pace of a busy network, not a wait
            }
        });
    }

    testsupport::TempFolder usbBus{"kelm-race-usb"};
    testsupport::TempFolder bleDir{"kelm-race-ble"};
    sim::SimNetReader net{[] {
        sim::NetSettings s;
        s.deviceId = 0x00A1B2C3;
        s.readerType = 91;
        s.ip = "127.0.0.1";
        s.tcpPort = 10001;
        return s;
    }()};
    int sender = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    std::unique_ptr<BoundSocket> present;
    std::vector<std::unique_ptr<BoundSocket>> plugged;
    int renames = 0;
    int plugs = 0;
    Rig rig;
    std::atomic<bool> feeding{true};
    testsupport::JoiningThread feeder;
};

TEST_P(DiscoveryStartStop, TwoThreadsEndWhollyRunningOrWhollyStopped) {
    startFeeder();
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(round);
            Listener before, first, second;
            rig.stop();
            if (row.initiallyRunning) {
                ASSERT_GE(rig.start(&before), 0);
            }

            std::mutex mutex;
            std::condition_variable go;
            bool released = false;
            auto run = [&](Op op, Listener* listener) {
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    go.wait(lock, [&] { return released; });
                }
                if (op == Op::Start)
                    rig.start(listener);
                else
                    rig.stop();
            };
            {
                testsupport::JoiningThread a(run, row.first, &first);
                testsupport::JoiningThread b(run, row.second, &second);
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    released = true;
                }
                go.notify_all();
            }

            const bool running = rig.running();
            if (row.outcome == Outcome::Running) {
                EXPECT_TRUE(running);
            }
            if (row.outcome == Outcome::Stopped) {
                EXPECT_FALSE(running);
            }
            std::vector<Listener*> started;
            if (row.first == Op::Start) started.push_back(&first);
            if (row.second == Op::Start) started.push_back(&second);
            if (running) {
                // The listener of the start that ran last hears of new events,
                // and their readers are queued. A notice still pending when
                // that start replaced the other's listener reaches it too,
                // perhaps before the new event's: the queue is looked at
                // after each further call.
                const auto callsSoFar = [&started] {
                    int calls = 0;
                    for (Listener* l : started) calls += l->count();
                    return calls;
                };
                int calls = callsSoFar();
                rig.provoke();
                bool queued = false;
                for (int heard = 0; heard < 8 && !queued; ++heard) {
                    ASSERT_TRUE(Listener::waitForMore(started, calls)) << "running, but its listener is not called";
                    calls = callsSoFar();
                    queued = rig.readerCount() > 0;
                }
                EXPECT_TRUE(queued) << "running, its listener called, but no reader queued";
            } else {
                // Stopped: nothing was queued after the stop returned, with
                // the feeder's events still coming.
                EXPECT_EQ(0, rig.readerCount());
                rig.provoke();
                EXPECT_EQ(0, rig.readerCount());
            }
            rig.stop();
            if (::testing::Test::HasFailure()) return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Classes, DiscoveryStartStop, ::testing::Values("usb", "ble", "udp"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
