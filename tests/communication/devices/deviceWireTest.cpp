// The device transports against a reader that spoils one answer: cut short,
// garbled or wrapped in noise. The simulated reader takes 1 ms per command
// and the commands go back to back; every request carries its own number and
// the answer echoes it, so an answer taken for the wrong command shows at
// once. A spoiled answer costs at most its own command: the link survives and
// every later command gets its own answer.
//
// And the device waits: a connected reader whose line is idle, or a command
// whose answer takes a while, wakes the device library's receive once per
// receive window, never in a loop (the stand-ins count their receives).
//
// Transports: the serial stand-in on a pseudo-terminal, the USB and Bluetooth
// LE stand-ins on their device sockets, and the USB gadget (one port) with
// the simulated reader as its host.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iterator>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "deviceLineRig.h"
#include "deviceRig.h"
#include "noiseBytes.h"
#include "quirn.h"
#include "simReader.h"
#include "tempFolder.h"
#include "testFrames.h"

namespace {

using Bytes = sim::Bytes;
using Clock = std::chrono::steady_clock;
using deviceline::Case;
using deviceline::kCommand;
using deviceline::kFollowing;
using deviceline::Transport;
using testsupport::noise;

// Above the stand-ins' receive wait (300 ms), after which a frame that
// stopped arriving is given up.
constexpr int32_t kReceiveTimeoutMs = 300;
constexpr uint8_t kSpoiled = 0x20;

// What the reader writes instead of the answer frame.
struct Spoiling {
    const char* name;
    Bytes (*spoil)(const Bytes& frame);
    bool longAnswer = false;  // the frame spoiled carries 200 bytes more
};

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes withLength(Bytes f, unsigned length) {
    f[1] = static_cast<uint8_t>(length >> 8);
    f[2] = static_cast<uint8_t>(length);
    return f;
}

unsigned lengthOf(const Bytes& f) { return (unsigned(f[1]) << 8) | f[2]; }

const Spoiling kSpoilings[] = {
    {"cut after 5 bytes", [](const Bytes& f) { return Bytes(f.begin(), f.begin() + 5); }},
    {"a long answer cut after 5 bytes", [](const Bytes& f) { return Bytes(f.begin(), f.begin() + 5); }, true},
    {"a long answer cut in the middle", [](const Bytes& f) { return Bytes(f.begin(), f.begin() + 100); }, true},
    {"a wrong CRC",
     [](const Bytes& f) {
         Bytes b = f;
         b.back() ^= 0xFF;
         return b;
     }},
    {"a length one too long", [](const Bytes& f) { return withLength(f, lengthOf(f) + 1); }},
    {"a length one too short", [](const Bytes& f) { return withLength(f, lengthOf(f) - 1); }},
    {"a length of 32767", [](const Bytes& f) { return withLength(f, 0x7FFF); }},
    {"40 bytes of noise instead of the answer", [](const Bytes&) { return noise(40, 7); }},
    {"300 bytes of noise before the answer", [](const Bytes& f) { return concat(noise(300, 99), f); }},
    {"a lone 0xFF before the answer", [](const Bytes& f) { return concat({0xFF}, f); }},
    {"a header 02 7F FF before the answer", [](const Bytes& f) { return concat({0x02, 0x7F, 0xFF}, f); }},
};

constexpr const char* kGadgetText =
    "gadget:usbcontroller=udc0:readertype=RT:deviceid=00AB12:family=FAM:interface=IF";

// The simulated reader on the case's transport and a connected reader handle.
class DeviceLine : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        REQUIRE_STAND_INS();
        const bool onePort = GetParam().onePort;
        m_sim.reset(new sim::SimReader(onePort ? sim::Mode::OnePort : sim::Mode::TwoPort));
        m_sim->onCommand(kCommand, [this](const sim::Request& r) { return answer(r); });
        m_handle = QUIRN_Create(onePort ? 2 : 1, nullptr);
        ASSERT_GT(m_handle, 0);
        const std::string connector = deviceline::readerOn(GetParam().transport, *m_sim, m_folder, m_env);
        if (GetParam().transport == Transport::Gadget) {
            ASSERT_EQ(QUIRN_StartListener(m_handle, kGadgetText), 0);
            ASSERT_TRUE(m_sim->connectUnix(m_folder.file("udc0")));
        } else {
            ASSERT_EQ(QUIRN_ConnectByHost(m_handle, connector.c_str()), 0);
        }
        ASSERT_EQ(QUIRN_SetReceiveTimeout(m_handle, kReceiveTimeoutMs), 0);
        // The gadget takes its host on a thread of its own: a command may
        // find none yet.
        int answered = -1;
        for (int i = 0; i < 20 && command(0x01, answered) != 0; ++i) {
        }
        ASSERT_EQ(answered, 0x01);
    }

    void TearDown() override {
        if (m_handle > 0) {
            QUIRN_DisconnectByHost(m_handle);
            QUIRN_Delete(m_handle);
        }
        if (m_sim) m_sim->stop();
    }

    // Sends command number n; the number its answer carries, or -1.
    // The reply holds a long answer too.
    int32_t command(uint8_t n, int& answered) {
        return deviceline::numberedCommand(m_handle, n, answered, 512, deviceline::AnswerLength::AtLeast3);
    }

    // Commands first .. first + kFollowing - 1 each get their own answer.
    void expectOwnAnswersFrom(uint8_t first) {
        deviceline::expectOwnAnswersFrom(first, [this](uint8_t n, int& answered) { return command(n, answered); });
    }

    // The device library's receives so far on this connection.
    unsigned long receiveCalls() {
        const int32_t port = QUIRN_GetLowLevelPortHandle(m_handle);
        char text[32] = {};
        using Get = int(int, const char*, char*, unsigned int);
        int r = -1;
        switch (GetParam().transport) {
        case Transport::Serial: {
            LoadedLibrary lib("libzkcom.so");
            if (Get* get = lib.entry<Get>("ZKCOM_GetPortPara")) r = get(port, "RECEIVECALLS", text, sizeof text);
            break;
        }
        case Transport::Usb: {
            LoadedLibrary lib("libzkusb.so");
            if (Get* get = lib.entry<Get>("ZKUSB_GetDevicePara")) r = get(port, "ReceiveCalls", text, sizeof text);
            break;
        }
        case Transport::Ble: {
            LoadedLibrary lib("libzkble.so");
            if (Get* get = lib.entry<Get>("ZKBLE_GetParameter")) r = get(port, "receivecalls", text, sizeof text);
            break;
        }
        case Transport::Tcp:  // no case here runs over TCP
        case Transport::Gadget:
            break;
        }
        EXPECT_EQ(r, 0) << "the stand-in's receive count";
        return std::strtoul(text, nullptr, 10);
    }

    std::atomic<const Spoiling*> m_spoiling{nullptr};
    std::unique_ptr<sim::SimReader> m_sim;
    int32_t m_handle = 0;

private:
    std::optional<Bytes> answer(const sim::Request& r) {
        // The reader takes its time for each command.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const uint8_t n = r.payload.size() >= 2 ? r.payload[1] : 0;
        const Spoiling* spoiling = m_spoiling.load();
        if (n != kSpoiled || spoiling == nullptr) return sim::SimReader::ok(kCommand, {n});
        Bytes data = {n};
        if (spoiling->longAnswer) data.resize(201, 0x5A);
        // The frames of this connection, in the generation of the request.
        const Bytes frame = testframes::frame(r.generation, 0x02, sim::SimReader::ok(kCommand, data), 0xFF);
        m_sim->sendRaw(spoiling->spoil(frame));
        return std::nullopt;
    }

    testsupport::TempFolder m_folder{"kelm-devwire"};
    std::unique_ptr<ScopedEnv> m_env;
};

// The transports a host connects, in both channel models.
const Case kHostCases[] = {
    {"SerialOnePort", Transport::Serial, true}, {"SerialTwoPort", Transport::Serial, false},
    {"UsbOnePort", Transport::Usb, true},       {"UsbTwoPort", Transport::Usb, false},
    {"BleOnePort", Transport::Ble, true},       {"BleTwoPort", Transport::Ble, false},
};

std::vector<Case> everyCase() {
    std::vector<Case> cases(std::begin(kHostCases), std::end(kHostCases));
    cases.push_back({"GadgetOnePort", Transport::Gadget, true});
    return cases;
}

}  // namespace

// One connection takes every spoiled answer in turn, each followed by
// commands back to back.
TEST_P(DeviceLine, ASpoiledAnswerCostsAtMostItsCommand) {
    expectOwnAnswersFrom(0x40);
    uint8_t next = 0x60;
    for (const Spoiling& spoiling : kSpoilings) {
        SCOPED_TRACE(spoiling.name);
        m_spoiling = &spoiling;
        int answered = -1;
        if (command(kSpoiled, answered) == 0) {
            EXPECT_EQ(answered, kSpoiled);
        }
        m_spoiling = nullptr;
        expectOwnAnswersFrom(next);
        next = static_cast<uint8_t>(next + kFollowing);
        if (HasFailure()) break;  // one broken row is told once, not by every row after it
    }
}

// An idle line and a command whose answer takes 600 ms: the device
// library's receive is entered about once per its 300 ms wait. A receive
// left without its wait would be entered hundreds of times a second.
// The gadget is left out: its plug-in never changes the library's wait.
class DeviceWait : public DeviceLine {};

TEST_P(DeviceWait, TheDeviceWaitWakesOncePerWindow) {
    constexpr int kIdleMs = 600;
    constexpr unsigned long kMostCalls = 12;  // a sound wait: about 5
    int answered = -1;
    ASSERT_EQ(command(0x02, answered), 0);
    ASSERT_EQ(command(0x03, answered), 0);

    const unsigned long idleFrom = receiveCalls();
    // Nothing to wait for but the time itself: the case is an idle line.
    std::this_thread::sleep_for(std::chrono::milliseconds(kIdleMs));
    EXPECT_LE(receiveCalls() - idleFrom, kMostCalls) << "while idle";

    ASSERT_EQ(QUIRN_SetReceiveTimeout(m_handle, 2000), 0);
    sim::Faults slow;
    slow.delayMs = kIdleMs;
    slow.once = true;
    m_sim->setFaults(slow);
    const unsigned long waitFrom = receiveCalls();
    EXPECT_EQ(command(0x04, answered), 0);
    EXPECT_EQ(answered, 0x04);
    EXPECT_LE(receiveCalls() - waitFrom, kMostCalls) << "while a command waits";
}

INSTANTIATE_TEST_SUITE_P(EveryDeviceTransport, DeviceLine, ::testing::ValuesIn(everyCase()), deviceline::caseName);
INSTANTIATE_TEST_SUITE_P(EveryHostTransport, DeviceWait, ::testing::ValuesIn(kHostCases), deviceline::caseName);
