// Tests of the USB transport over its stand-in device library: the simulated
// reader listens on the stand-in's bus folder (ZKUSB_BUS_DIR) as the reader
// with device id 0x2A, and the plug-in talks to it through libzkusb.so.
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "deviceRig.h"
#include "joiningThread.h"
#include "quirn.h"
#include "simReader.h"
#include "tempFolder.h"
#include "testFrames.h"
#include "zkFrameSplitter.h"
#include "zkusb.h"

using sim::Bytes;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint8_t kCommand = 0x65;
constexpr uint32_t kRoom = 32768;

// Entry points of the libzkusb.so the plug-ins load, for reading what they set.
class UsbLibrary : public LoadedLibrary {
public:
    UsbLibrary() : LoadedLibrary("libzkusb.so") {}

    std::string parameter(int device, const char* name) const {
        auto* get = entry<decltype(ZKUSB_GetDevicePara)>("ZKUSB_GetDevicePara");
        char value[256] = {};
        if (get == nullptr || get(device, name, value, sizeof(value)) != ZKUSB_OK) return "<none>";
        return value;
    }
};

// A bus folder with the simulated reader as device 0x2A (named "Sim Reader")
// and a second one as device 0, each answering the test command with its id.
struct UsbBus {
    testsupport::TempFolder folder{"kelm-usb"};
    ScopedEnv busDir{"ZKUSB_BUS_DIR", folder.path().c_str()};
    sim::SimReader reader{sim::Mode::TwoPort};
    sim::SimReader readerZero{sim::Mode::TwoPort};

    UsbBus() {
        reader.listenUnix(folder.file("0000002A"));
        readerZero.listenUnix(folder.file("00000000"));
        std::ofstream(folder.file("0000002A.name")) << "Sim Reader\n";
        reader.onCommand(kCommand, [](const sim::Request& r) { return sim::SimReader::ok(r.command(), {0x2A}); });
        readerZero.onCommand(kCommand, [](const sim::Request& r) { return sim::SimReader::ok(r.command(), {0x00}); });
    }
    ~UsbBus() {
        reader.stop();
        readerZero.stop();
    }
    // The reader's next answer comes in pieces cut at these offsets, with a
    // pause between them.
    void splitNextAnswer(std::vector<size_t> at, int pauseMs) {
        sim::Faults faults;
        faults.splitAt = std::move(at);
        faults.splitPauseMs = pauseMs;
        faults.once = true;
        reader.setFaults(faults);
    }
};

Bytes command(uint8_t data = 0) { return testframes::advanced({kCommand, data}); }
Bytes answer(uint8_t id) { return testframes::advanced(sim::SimReader::ok(kCommand, {id})); }

int32_t send(QuirnPlugin* plugin, int32_t port, const Bytes& frame) {
    return plugin->pliTransmit(port, frame.data(), static_cast<uint32_t>(frame.size()));
}

// The next frame pliReceive delivers, calling again while nothing arrived, for
// at most timeoutMs; empty on a failure or when none came.
Bytes receiveFrame(QuirnPlugin* plugin, int32_t port, int timeoutMs = 5000, int32_t* result = nullptr) {
    std::vector<unsigned char> buffer(kRoom);
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int32_t r;
    do {
        r = plugin->pliReceive(port, buffer.data(), kRoom);
    } while (r == QUIRN_NO_DATA && Clock::now() < until);
    if (result != nullptr) *result = r;
    if (r < 0) return {};
    return Bytes(buffer.begin(), buffer.begin() + r);
}

int entries(const char* dir) {
    int n = 0;
    DIR* d = ::opendir(dir);
    while (d != nullptr && ::readdir(d) != nullptr) ++n;
    if (d != nullptr) ::closedir(d);
    return n;
}

}  // namespace

// ---------------------------------------------------------------- connect and disconnect

TEST(UsbPlugin, DeviceIdTextsOpenTheirReader) {
    REQUIRE_STAND_INS();
    UsbBus bus;
    const UsbLibrary library;
    struct Row {
        const char* connector;
        uint8_t id;  // the id the reader answers with
        const char* logged;
    };
    const Row rows[] = {
        {"USB:DeviceId=0000002A", 0x2A, "2a"},
        {"usb:deviceid=2a", 0x2A, "2a"},
        {"USB:DeviceId=0x2A", 0x2A, "2a"},
        {"USB:DEVICEID=  0X0000002a", 0x2A, "2a"},
        {"USB", 0x00, "0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.connector);
        Rig rig;
        QuirnPlugin* plugin = kUsb(rig);
        const int32_t port = plugin->pliConnect(row.connector);
        ASSERT_GE(port, 0);
        EXPECT_EQ(plugin->pliLastError(port), 0);
        EXPECT_TRUE(rig.logger.has(std::string("USB connecting to ") + row.logged));
        EXPECT_TRUE(rig.logger.has(std::string("USB connected to ") + row.logged));
        EXPECT_TRUE(rig.logger.has("QuirnPluginUsb::pliConnect"));
        EXPECT_EQ(library.parameter(port, "TIMEOUT"), "300");
        EXPECT_EQ(send(plugin, port, command()), static_cast<int32_t>(command().size()));
        EXPECT_EQ(receiveFrame(plugin, port), answer(row.id));
        EXPECT_EQ(plugin->pliDisconnect(port), 0);
        EXPECT_TRUE(rig.logger.has("USB disconnected"));
        // The handle of a closed device names nothing any more.
        EXPECT_EQ(send(plugin, port, command()), ZKUSB_ERR_INVALID_HANDLE);
    }
}

TEST(UsbPlugin, RefusedConnectorsAndAbsentReaders) {
    REQUIRE_STAND_INS();
    UsbBus bus;
    struct Row {
        const char* connector;
        int32_t result;
    };
    const Row rows[] = {
        // More digits than a device id has: cut to 32 bits it would name another reader.
        {"USB:DeviceId=10000002A", QUIRN_ERR_CONNECTION_PARAMETER},
        {"USB:DeviceId=XYZ", QUIRN_ERR_CONNECTION_PARAMETER},
        {"USB:DeviceId=", QUIRN_ERR_CONNECTION_PARAMETER},
        {"USB:DeviceId=0000002B", ZKUSB_ERR_NOT_FOUND},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.connector);
        Rig rig;
        QuirnPlugin* plugin = kUsb(rig);
        EXPECT_EQ(plugin->pliConnect(row.connector), row.result);
        EXPECT_EQ(plugin->pliLastError(-1), row.result);
        EXPECT_TRUE(rig.logger.has(rig.stack.errorText(row.result)));
    }
    EXPECT_EQ(bus.reader.openConnections(), 0u);
}

TEST(UsbPlugin, DeviceNameAndParametersOfTheStandIn) {
    REQUIRE_STAND_INS();
    UsbBus bus;
    const UsbLibrary library;
    auto* open = library.entry<decltype(ZKUSB_OpenDevice)>("ZKUSB_OpenDevice");
    auto* set = library.entry<decltype(ZKUSB_SetDevicePara)>("ZKUSB_SetDevicePara");
    auto* close = library.entry<decltype(ZKUSB_CloseDevice)>("ZKUSB_CloseDevice");
    ASSERT_TRUE(open != nullptr && set != nullptr && close != nullptr);
    const int device = open(0x2A);
    ASSERT_GE(device, 0);
    EXPECT_EQ(library.parameter(device, "DeviceName"), "Sim Reader");
    EXPECT_EQ(library.parameter(device, "Device-ID"), "0000002A");
    EXPECT_EQ(library.parameter(device, "TIMEOUT"), "1000");
    EXPECT_EQ(set(device, "Mode", "fast"), ZKUSB_OK);
    EXPECT_EQ(library.parameter(device, "Mode"), "fast");
    for (const char* bad : {"-1", "x", "600001", ""}) EXPECT_EQ(set(device, "TIMEOUT", bad), ZKUSB_ERR_PARAMETER) << bad;
    EXPECT_EQ(set(device, "DeviceName", "other"), ZKUSB_ERR_PARAMETER);
    EXPECT_EQ(library.parameter(device, "Unknown"), "<none>");
    EXPECT_EQ(close(device), ZKUSB_OK);
    EXPECT_EQ(close(device), ZKUSB_ERR_INVALID_HANDLE);
    EXPECT_EQ(library.parameter(device, "TIMEOUT"), "<none>");
}

TEST(UsbPlugin, TransmitKeepsItsByteCountAndParametersAreNotImplemented) {
    REQUIRE_STAND_INS();
    UsbBus bus;
    Rig rig;
    QuirnPlugin* plugin = kUsb(rig);
    const int32_t port = plugin->pliConnect("USB:DeviceId=2A");
    ASSERT_GE(port, 0);
    const unsigned char ten[10] = {};
    EXPECT_EQ(plugin->pliTransmit(port, ten, sizeof(ten)), 10);
    EXPECT_EQ(plugin->pliLastError(port), 10);
    char value[16] = "untouched";
    EXPECT_EQ(plugin->pliPutParam(port, "timeout", "5"), QUIRN_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(plugin->pliGetParam(port, "timeout", value, sizeof(value)), QUIRN_ERR_NOT_IMPLEMENTED);
    EXPECT_STREQ(value, "untouched");
    EXPECT_EQ(plugin->pliLastError(port), 10);
    EXPECT_STREQ(plugin->pliLibraryVersion(), "7.1.2");
    EXPECT_EQ(plugin->pliDisconnect(port), 0);
}

// ---------------------------------------------------------------- reassembly

// The reader's answer cut into two pieces at every offset, a pause between
// them: the pieces come in separate reads, and the frame comes out once, whole.
TEST(UsbPlugin, FrameSplitAtEveryOffsetIsDeliveredOnceAndWhole) {
    REQUIRE_STAND_INS();
    UsbBus bus;
    Rig rig;
    QuirnPlugin* plugin = kUsb(rig);
    const int32_t port = plugin->pliConnect("USB:DeviceId=0000002A");
    ASSERT_GE(port, 0);
    const size_t length = answer(0x2A).size();
    for (size_t offset = 1; offset < length; ++offset) {
        SCOPED_TRACE(offset);
        bus.splitNextAnswer({offset}, 20);
        ASSERT_GT(send(plugin, port, command()), 0);
        EXPECT_EQ(receiveFrame(plugin, port), answer(0x2A));
    }
    // Three pieces, and nothing left over behind the last frame.
    bus.splitNextAnswer({1, 3}, 20);
    ASSERT_GT(send(plugin, port, command()), 0);
    EXPECT_EQ(receiveFrame(plugin, port), answer(0x2A));
    unsigned char buffer[64];
    EXPECT_EQ(plugin->pliReceivePending(port, buffer, sizeof(buffer)), QUIRN_NO_DATA);
    EXPECT_TRUE(rig.logger.has("Received protocol with " + std::to_string(length) + " bytes"));
    EXPECT_FALSE(rig.logger.has("Dropped"));
    EXPECT_EQ(plugin->pliDisconnect(port), 0);
}

// A receive that comes back long after the rest of a frame arrived (the
// thread was busy elsewhere) reads that rest before it judges the frame
// stale: the frame comes out whole. The late return is the point of the
// fixed sleep.
TEST(UsbPlugin, AFrameWhoseRestWaitedIsNotGivenUp) {
    REQUIRE_STAND_INS();
    UsbBus bus;
    Rig rig;
    QuirnPlugin* plugin = kUsb(rig);
    const int32_t port = plugin->pliConnect("USB:DeviceId=0000002A");
    ASSERT_GE(port, 0);
    bus.splitNextAnswer({3}, 400);  // a pause longer than the plug-in's receive window of 300 ms
    ASSERT_GT(send(plugin, port, command()), 0);
    std::vector<unsigned char> buffer(kRoom);
    // The head alone arrives within the receive window.
    EXPECT_EQ(QUIRN_NO_DATA, plugin->pliReceive(port, buffer.data(), kRoom));
    std::this_thread::sleep_for(ZkFrameSplitter::kStaleAfter + std::chrono::milliseconds(300));
    EXPECT_EQ(receiveFrame(plugin, port), answer(0x2A));
    EXPECT_FALSE(rig.logger.has("Dropped"));
    EXPECT_EQ(plugin->pliDisconnect(port), 0);
}

// Two answers in one read and nothing after them: the second is handed out
// from the queue, never turned into a wait for bytes that do not come.
TEST(UsbPlugin, TwoFramesInOneReadAreBothDelivered) {
    REQUIRE_STAND_INS();
    UsbBus bus;
    Rig rig;
    QuirnPlugin* plugin = kUsb(rig);
    const int32_t port = plugin->pliConnect("USB:DeviceId=0000002A");
    ASSERT_GE(port, 0);
    unsigned char buffer[kRoom];
    for (const bool pending : {false, true}) {
        SCOPED_TRACE(pending ? "second by pliReceivePending" : "second by pliReceive");
        sim::Faults faults;
        faults.mergeWithNext = true;
        bus.reader.setFaults(faults);
        ASSERT_GT(send(plugin, port, command(1)), 0);
        ASSERT_GT(send(plugin, port, command(2)), 0);
        ASSERT_TRUE(bus.reader.waitCommands(pending ? 4 : 2, 5000));
        bus.reader.setFaults(sim::Faults());
        EXPECT_EQ(receiveFrame(plugin, port), answer(0x2A));
        const int32_t r = pending ? plugin->pliReceivePending(port, buffer, sizeof(buffer))
                                  : plugin->pliReceive(port, buffer, sizeof(buffer));
        ASSERT_EQ(r, static_cast<int32_t>(answer(0x2A).size()));
        EXPECT_EQ(Bytes(buffer, buffer + r), answer(0x2A));
        EXPECT_EQ(plugin->pliReceivePending(port, buffer, sizeof(buffer)), QUIRN_NO_DATA);
    }
    // A connect starts with an empty queue: what the last connection left is gone.
    bus.reader.setFaults([] {
        sim::Faults f;
        f.mergeWithNext = true;
        return f;
    }());
    ASSERT_GT(send(plugin, port, command(1)), 0);
    ASSERT_GT(send(plugin, port, command(2)), 0);
    EXPECT_EQ(receiveFrame(plugin, port), answer(0x2A));
    EXPECT_EQ(plugin->pliDisconnect(port), 0);
    const int32_t again = plugin->pliConnect("USB:DeviceId=0000002A");
    ASSERT_GE(again, 0);
    EXPECT_EQ(plugin->pliReceivePending(again, buffer, sizeof(buffer)), QUIRN_NO_DATA);
    EXPECT_EQ(plugin->pliDisconnect(again), 0);
}

// Bytes in front of an answer that start no frame cost one byte each, with an
// error line, and the answer behind them comes out.
TEST(UsbPlugin, BadHeadThenGoodFrameGivesTheGoodFrame) {
    REQUIRE_STAND_INS();
    UsbBus bus;
    struct Row {
        const char* name;
        Bytes before;
    };
    const Row rows[] = {
        {"zero byte", {0x00}},
        {"byte 0x04", {0x04}},
        {"advanced header below its least length", {0x02, 0x00, 0x03}},
        {"enhanced header above the room", {0x03, 0xFF, 0xFF}},
        {"header with zero length", {0x02, 0x00, 0x00}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        QuirnPlugin* plugin = kUsb(rig);
        const int32_t port = plugin->pliConnect("USB:DeviceId=0000002A");
        ASSERT_GE(port, 0);
        sim::Faults faults;
        faults.before = row.before;
        faults.once = true;
        bus.reader.setFaults(faults);
        ASSERT_GT(send(plugin, port, command()), 0);
        EXPECT_EQ(receiveFrame(plugin, port), answer(0x2A));
        EXPECT_TRUE(rig.logger.has("bytes that start no frame"));
        EXPECT_EQ(plugin->pliDisconnect(port), 0);
    }
}

// A reader that keeps sending bytes that never complete a frame does not keep
// a receive reading: it reports that nothing arrived after its window.
TEST(UsbPlugin, TricklingPeerEndsTheReceiveWindow) {
    REQUIRE_STAND_INS();
    UsbBus bus;
    Rig rig;
    QuirnPlugin* plugin = kUsb(rig);
    const int32_t port = plugin->pliConnect("USB:DeviceId=0000002A");
    ASSERT_GE(port, 0);
    ASSERT_TRUE(bus.reader.waitOpenConnections(1, 5000));
    std::atomic<bool> done{false};
    testsupport::JoiningThread trickle(testsupport::Release{[&] { done = true; }}, [&] {
        // The head of a frame of 1000 bytes, then its body a byte at a time.
        bus.reader.sendRaw({0x02, 0x03, 0xE8});
        while (!done.load()) {
            if (!bus.reader.sendRaw({0x00})) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    unsigned char buffer[kRoom];
    const auto start = Clock::now();
    EXPECT_EQ(plugin->pliReceive(port, buffer, sizeof(buffer)), QUIRN_NO_DATA);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(290));
    EXPECT_LT(took, std::chrono::seconds(3));
    done = true;
}

// A receive bounded to 60 ms ends then, not after the library's 300 ms wait
// or the plug-in's 300 ms window, whether the device is silent or trickles
// the bytes of a frame that never completes; the library's wait is put back
// after it. The shortest of three tries is taken, so that a loaded machine
// cannot stretch them all.
TEST(UsbPlugin, BoundedReceiveEndsAtItsDeadline) {
    REQUIRE_STAND_INS();
    constexpr int kBoundMs = 60;
    for (const bool trickling : {false, true}) {
        SCOPED_TRACE(trickling ? "a trickling device" : "a silent device");
        UsbBus bus;
        UsbLibrary library;
        Rig rig;
        QuirnPlugin* plugin = kUsb(rig);
        const int32_t port = plugin->pliConnect("USB:DeviceId=0000002A");
        ASSERT_GE(port, 0);
        ASSERT_TRUE(bus.reader.waitOpenConnections(1, 5000));
        std::atomic<bool> done{false};
        testsupport::JoiningThread trickle(testsupport::Release{[&] { done = true; }}, [&] {
            if (!trickling) return;
            bus.reader.sendRaw({0x02, 0x03, 0xE8});
            while (!done.load() && bus.reader.sendRaw({0x00})) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        unsigned char buffer[kRoom];
        auto shortest = Clock::duration::max();
        for (int i = 0; i < 3; ++i) {
            const auto start = Clock::now();
            EXPECT_EQ(plugin->pliReceiveBounded(port, buffer, sizeof(buffer), kBoundMs), QUIRN_NO_DATA);
            shortest = std::min(shortest, Clock::now() - start);
        }
        EXPECT_LT(shortest, std::chrono::milliseconds(200))
            << std::chrono::duration_cast<std::chrono::milliseconds>(shortest).count() << " ms";
        EXPECT_EQ(library.parameter(port, "TIMEOUT"), "300");
        done = true;
        trickle.join();
        EXPECT_EQ(plugin->pliDisconnect(port), 0);
    }
}

// ---------------------------------------------------------------- a reader that goes away

TEST(UsbPlugin, VanishedReaderGivesTheLibrarysCodeAfterItsWait) {
    REQUIRE_STAND_INS();
    UsbBus bus;
    Rig rig;
    QuirnPlugin* plugin = kUsb(rig);
    const int32_t port = plugin->pliConnect("USB:DeviceId=0000002A");
    ASSERT_GE(port, 0);
    ASSERT_TRUE(bus.reader.waitOpenConnections(1, 5000));
    bus.reader.closeConnections();
    unsigned char buffer[kRoom];
    for (int i = 0; i < 2; ++i) {
        const auto start = Clock::now();
        EXPECT_EQ(plugin->pliReceive(port, buffer, sizeof(buffer)), ZKUSB_ERR_DEVICE_GONE);
        // Not at once, so that a caller trying again does not spin.
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(250));
    }
    EXPECT_EQ(plugin->pliLastError(port), ZKUSB_ERR_DEVICE_GONE);
    EXPECT_EQ(rig.stack.errorText(ZKUSB_ERR_DEVICE_GONE), "ZKUSB: device removed");
    EXPECT_TRUE(rig.logger.has("ZKUSB: device removed"));
    EXPECT_EQ(plugin->pliDisconnect(port), 0);
}

// ---------------------------------------------------------------- the library's version

TEST(UsbPlugin, VersionAtAndJustBelowTheMinimum) {
    REQUIRE_STAND_INS();
    UsbBus bus;
    {
        ScopedEnv version("ZKUSB_VERSION", "7.1.0");
        Rig rig;
        QuirnPlugin* plugin = kUsb(rig);
        EXPECT_TRUE(rig.logger.has("ZKUSB version: 07.01.00"));
        const int32_t port = plugin->pliConnect("USB:DeviceId=0000002A");
        EXPECT_GE(port, 0);
        EXPECT_EQ(plugin->pliDisconnect(port), 0);
    }
    ScopedEnv version("ZKUSB_VERSION", "7.0.9");
    Rig rig;
    QuirnPlugin* plugin = kUsb(rig);
    const char* mismatch = "ZKUSB version mismatch: required 07.01.00 - available 07.00.09";
    EXPECT_TRUE(rig.logger.has(mismatch));
    unsigned char buffer[64];
    char value[8];
    const std::vector<std::function<int32_t()>> guarded = {
        [&] { return plugin->pliConnect("USB:DeviceId=0000002A"); },
        [&] { return plugin->pliDisconnect(0); },
        [&] { return plugin->pliTransmit(0, buffer, 7); },
        [&] { return plugin->pliReceive(0, buffer, sizeof(buffer)); },
        [&] { return plugin->pliPutParam(0, "a", "b"); },
        [&] { return plugin->pliGetParam(0, "a", value, sizeof(value)); },
    };
    for (size_t i = 0; i < guarded.size(); ++i) {
        SCOPED_TRACE(i);
        plugin->m_lastError = 1;
        EXPECT_EQ(guarded[i](), QUIRN_ERR_PLUGIN_VERSION);
        EXPECT_EQ(plugin->pliLastError(-1), QUIRN_ERR_PLUGIN_VERSION);
    }
    EXPECT_STREQ(plugin->pliErrorText(QUIRN_ERR_PLUGIN_VERSION), mismatch);
    EXPECT_STREQ(plugin->pliLibraryVersion(), "7.0.9");
    // Only the connection of the accepted version was ever opened, and it is closed.
    EXPECT_TRUE(bus.reader.waitOpenConnections(0, 5000));
    EXPECT_EQ(bus.reader.commands().size(), 0u);
}

// Runs as the ctest entry devices.usb_missing_entry_point, whose search path
// holds a libzkusb.so without ZKUSB_DelEventHandler.
TEST(UsbMissingEntryPoint, PluginRefusesWithCannotLoad) {
    if (scenario() != "usb-missing-entry-point")
        GTEST_SKIP() << "runs as the ctest entry devices.usb_missing_entry_point";
    Rig rig;
    QuirnPlugin* plugin = kUsb(rig);
    EXPECT_TRUE(rig.logger.has("Load ZKUSB failed: ZKUSB_DelEventHandler"));
    EXPECT_EQ(plugin->pliConnect("USB:DeviceId=0000002A"), QUIRN_ERR_CANNOT_LOAD_PLUGIN);
    EXPECT_EQ(plugin->pliLastError(-1), QUIRN_ERR_CANNOT_LOAD_PLUGIN);
    EXPECT_STREQ(plugin->pliErrorText(QUIRN_ERR_CANNOT_LOAD_PLUGIN), "");
    EXPECT_STREQ(plugin->pliLibraryVersion(), "");
    EXPECT_TRUE(rig.logger.has("QUIRN error -5021: Cannot load plugin"));
}

TEST(NoDeviceLibraries, UsbPluginHasNoTexts) {
    REQUIRE_NO_LIBRARIES();
    Rig rig;
    QuirnPlugin* plugin = kUsb(rig);
    EXPECT_STREQ(plugin->pliLibraryVersion(), "");
    EXPECT_STREQ(plugin->pliErrorText(QUIRN_ERR_PLUGIN_VERSION), "");
    unsigned char buffer[16];
    EXPECT_EQ(plugin->pliReceive(0, buffer, sizeof(buffer)), QUIRN_ERR_CANNOT_LOAD_PLUGIN);
}

// ---------------------------------------------------------------- threads

// A transmit and a receive at once on one device, many times over.
TEST(UsbPlugin, TransmitAndReceiveRunAtOnce) {
    REQUIRE_STAND_INS();
    UsbBus bus;
    Rig rig;
    QuirnPlugin* plugin = kUsb(rig);
    const int32_t port = plugin->pliConnect("USB:DeviceId=0000002A");
    ASSERT_GE(port, 0);
    constexpr int kFrames = 200;
    std::atomic<int> sent{0};
    testsupport::JoiningThread sender([&] {
        for (int i = 0; i < kFrames; ++i)
            if (send(plugin, port, command(static_cast<uint8_t>(i))) > 0) ++sent;
    });
    int received = 0;
    while (received < kFrames) {
        const Bytes frame = receiveFrame(plugin, port);
        if (frame.empty()) break;
        EXPECT_EQ(frame, answer(0x2A));
        ++received;
    }
    EXPECT_EQ(received, kFrames);
    EXPECT_EQ(sent.load(), kFrames);
    EXPECT_EQ(bus.reader.invalidFrames(), 0u);
    EXPECT_EQ(plugin->pliDisconnect(port), 0);
}

// ---------------------------------------------------------------- through the function interface

int32_t transceive(int32_t handle, const Bytes& request, Bytes& reply) {
    reply.assign(32760, 0);
    uint32_t length = 32760;
    const int32_t r =
        QUIRN_Transceive(handle, request.data(), static_cast<uint32_t>(request.size()), reply.data(), &length);
    reply.resize(r == 0 ? length : 0);
    return r;
}

TEST(UsbApi, ReaderIsCommandedEndToEnd) {
    REQUIRE_STAND_INS();
    UsbBus bus;
    sim::SimReader onePort(sim::Mode::OnePort);
    onePort.listenUnix(bus.folder.file("00000033"));
    onePort.onCommand(kCommand, [](const sim::Request& r) { return sim::SimReader::ok(r.command(), {0x33}); });
    struct Row {
        const char* name;
        QUIRN_RequestMode mode;
        const char* connector;
        uint8_t id;
    };
    const Row rows[] = {
        {"two-port", 1, "USB:DeviceId=0000002A", 0x2A},
        {"one-port", 2, "USB:DeviceId=00000033", 0x33},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int32_t handle = QUIRN_Create(row.mode, row.connector);
        ASSERT_GT(handle, 0);
        ASSERT_EQ(QUIRN_ConnectByHost(handle, nullptr), 0);
        Bytes reply;
        for (uint8_t i = 0; i < 3; ++i) {
            ASSERT_EQ(transceive(handle, {kCommand, i}, reply), 0);
            EXPECT_EQ(reply, sim::SimReader::ok(kCommand, {row.id}));
        }
        // A second connect finds the connection standing.
        EXPECT_EQ(QUIRN_ConnectByHost(handle, nullptr), QUIRN_ERR_CONNECT_FAILED);
        EXPECT_EQ(QUIRN_DisconnectByHost(handle), 0);
        EXPECT_EQ(transceive(handle, {kCommand, 0}, reply), QUIRN_ERR_NOT_CONNECTED);
        // An absent reader: the library's code and text.
        EXPECT_EQ(QUIRN_ConnectByHost(handle, "USB:DeviceId=0000002B"), ZKUSB_ERR_NOT_FOUND);
        EXPECT_STREQ(QUIRN_GetLastErrorText(handle), "ZKUSB: device not found");
        EXPECT_EQ(QUIRN_Delete(handle), 0);
    }
    onePort.stop();
}

// A device id is the whole value, as 32 bits: read up to its first other
// character, or cut to 32 bits, it would name the reader those digits name.
// Each refused row's reader sits at that id and must receive nothing.
TEST(UsbApi, DeviceIdPast32BitsOrWithTextBehindReachesNoReader) {
    REQUIRE_STAND_INS();
    UsbBus bus;
    sim::SimReader top(sim::Mode::TwoPort);
    top.listenUnix(bus.folder.file("FFFFFFFF"));
    top.onCommand(kCommand, [](const sim::Request& r) { return sim::SimReader::ok(r.command(), {0xFF}); });
    struct Row {
        const char* id;
        sim::SimReader* reader;  // the reader it names, or would name when cut
        bool fits;
    };
    const Row rows[] = {
        {"FFFFFFFF", &top, true},          {"0x0000002a", &bus.reader, true},
        {"100000000", &bus.readerZero, false}, {"-FFFFFFD6", &bus.reader, false},
        {"2Az", &bus.reader, false},       {"2A-1", &bus.reader, false},
        {"0x2A.5", &bus.reader, false},    {"XYZ", &bus.readerZero, false},
        {"", &bus.readerZero, false},
    };
    const int32_t handle = QUIRN_Create(1, nullptr);
    ASSERT_GT(handle, 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        const size_t before = row.reader->commands().size();
        const std::string connector = std::string("USB:DeviceId=") + row.id;
        Bytes reply;
        if (row.fits) {
            ASSERT_EQ(QUIRN_ConnectByHost(handle, connector.c_str()), 0);
            EXPECT_EQ(transceive(handle, {kCommand, 0}, reply), 0);
            EXPECT_EQ(row.reader->commands().size(), before + 1);
            EXPECT_EQ(QUIRN_DisconnectByHost(handle), 0);
            // The reader sees the close after the call has returned.
            ASSERT_TRUE(row.reader->waitOpenConnections(0, 5000));
            continue;
        }
        EXPECT_EQ(QUIRN_ConnectByHost(handle, connector.c_str()), QUIRN_ERR_CONNECTION_PARAMETER);
        EXPECT_STREQ(QUIRN_GetLastErrorText(handle), "QUIRN error -5003: Connection parameter error");
        EXPECT_EQ(transceive(handle, {kCommand, 0}, reply), QUIRN_ERR_NOT_CONNECTED);
        EXPECT_EQ(row.reader->commands().size(), before);
        EXPECT_EQ(row.reader->openConnections(), 0u);
    }
    EXPECT_EQ(QUIRN_Delete(handle), 0);
    top.stop();
}

// Connecting and disconnecting again and again leaves no descriptor and no
// thread behind.
TEST(UsbApi, ConnectDisconnectCyclesLeaveNothingBehind) {
    REQUIRE_STAND_INS();
    UsbBus bus;
    const int32_t handle = QUIRN_Create(1, "USB:DeviceId=0000002A");
    ASSERT_GT(handle, 0);
    const auto cycle = [&] {
        ASSERT_EQ(QUIRN_ConnectByHost(handle, nullptr), 0);
        Bytes reply;
        ASSERT_EQ(transceive(handle, {kCommand, 0}, reply), 0);
        ASSERT_EQ(QUIRN_DisconnectByHost(handle), 0);
    };
    for (int i = 0; i < 3; ++i) cycle();  // settles what is made once
    ASSERT_TRUE(bus.reader.waitOpenConnections(0, 5000));
    const int descriptors = entries("/proc/self/fd");
    const int threads = entries("/proc/self/task");
    for (int i = 0; i < 200 && !::testing::Test::HasFatalFailure(); ++i) cycle();
    ASSERT_TRUE(bus.reader.waitOpenConnections(0, 5000));
    EXPECT_LE(entries("/proc/self/fd"), descriptors);
    EXPECT_LE(entries("/proc/self/task"), threads);
    EXPECT_EQ(QUIRN_Delete(handle), 0);
}

// ---------------------------------------------------------------- over the fake library

namespace {

// The fake libzkusb.so, kept loaded while the object lives, with its fault setters.
struct FakeUsb {
    void* handle = ::dlopen("libzkusb.so", RTLD_NOW);
    void (*overReport)(int) = handle ? reinterpret_cast<void (*)(int)>(::dlsym(handle, "ZKFAKE_UsbOverReport")) : nullptr;
    void (*closeResult)(int) =
        handle ? reinterpret_cast<void (*)(int)>(::dlsym(handle, "ZKFAKE_UsbCloseResult")) : nullptr;
    ~FakeUsb() {
        if (overReport != nullptr) overReport(0);
        if (handle != nullptr) ::dlclose(handle);
    }
};

}  // namespace

// A read that reports more bytes than the room it was offered counts only the room.
TEST(FakeDeviceLibraries, UsbReadLargerThanTheRoomCountsTheRoom) {
    REQUIRE_FAKE_LIBRARIES();
    UsbBus bus;
    const FakeUsb fake;
    ASSERT_NE(fake.overReport, nullptr);
    Rig rig;
    QuirnPlugin* plugin = kUsb(rig);
    const int32_t port = plugin->pliConnect("USB:DeviceId=0000002A");
    ASSERT_GE(port, 0);
    fake.overReport(5);
    const Bytes expected = answer(0x2A);
    ASSERT_GT(send(plugin, port, command()), 0);
    // Room for exactly the answer: the read fills it, and the library reports 5 more.
    unsigned char buffer[64];
    int32_t r = QUIRN_NO_DATA;
    for (int tries = 0; tries < 20 && r == QUIRN_NO_DATA; ++tries)
        r = plugin->pliReceive(port, buffer, static_cast<uint32_t>(expected.size()));
    ASSERT_EQ(r, static_cast<int32_t>(expected.size()));
    EXPECT_EQ(Bytes(buffer, buffer + r), expected);
    EXPECT_TRUE(rig.logger.has("Received " + std::to_string(expected.size() + 5) + " bytes"));
    // Nothing made up is queued behind it.
    EXPECT_EQ(plugin->pliReceivePending(port, buffer, sizeof(buffer)), QUIRN_NO_DATA);
    EXPECT_TRUE(rig.logger.has("Start receive (queue size = 0 bytes)"));
    fake.overReport(0);
    ASSERT_GT(send(plugin, port, command()), 0);
    EXPECT_EQ(receiveFrame(plugin, port), expected);
    EXPECT_FALSE(rig.logger.has("Dropped"));
    EXPECT_EQ(plugin->pliDisconnect(port), 0);
}

// A failed close keeps what is queued and returns the library's code; a close
// with a positive result returns 0 and empties the queue.
TEST(FakeDeviceLibraries, UsbCloseResults) {
    REQUIRE_FAKE_LIBRARIES();
    UsbBus bus;
    const FakeUsb fake;
    ASSERT_NE(fake.closeResult, nullptr);
    Rig rig;
    QuirnPlugin* plugin = kUsb(rig);
    const int32_t port = plugin->pliConnect("USB:DeviceId=0000002A");
    ASSERT_GE(port, 0);
    sim::Faults faults;
    faults.mergeWithNext = true;
    bus.reader.setFaults(faults);
    ASSERT_GT(send(plugin, port, command(1)), 0);
    ASSERT_GT(send(plugin, port, command(2)), 0);
    EXPECT_EQ(receiveFrame(plugin, port), answer(0x2A));  // the second stays queued
    unsigned char buffer[64];

    fake.closeResult(ZKUSB_ERR_PARAMETER);
    EXPECT_EQ(plugin->pliDisconnect(port), ZKUSB_ERR_PARAMETER);
    EXPECT_EQ(plugin->pliLastError(port), ZKUSB_ERR_PARAMETER);
    EXPECT_TRUE(rig.logger.has("fake ZKUSB: error"));
    EXPECT_FALSE(rig.logger.has("USB disconnected"));
    ASSERT_EQ(plugin->pliReceivePending(port, buffer, sizeof(buffer)), static_cast<int32_t>(answer(0x2A).size()));

    ASSERT_GT(send(plugin, port, command(3)), 0);
    ASSERT_GT(send(plugin, port, command(4)), 0);
    EXPECT_EQ(receiveFrame(plugin, port), answer(0x2A));
    fake.closeResult(3);
    EXPECT_EQ(plugin->pliDisconnect(port), 0);
    EXPECT_EQ(plugin->pliLastError(port), 3);
    EXPECT_TRUE(rig.logger.has("USB disconnected"));
    EXPECT_EQ(plugin->pliReceivePending(port, buffer, sizeof(buffer)), QUIRN_NO_DATA);
}
