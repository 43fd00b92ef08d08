// Tests of the Bluetooth transport: the plug-in over the stand-in libzkble.so,
// with the simulated reader listening where the stand-in looks for the device
// (a Unix socket in $ZKBLE_DIR named by the MAC address); through the
// exported functions and on the plug-in class. What no real peer shows on
// demand (a transmit result the library makes up, a refusing entry point)
// runs over the fake library.
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "deviceRig.h"
#include "joiningThread.h"
#include "quirn.h"
#include "simReader.h"
#include "tempFolder.h"
#include "testFrames.h"

namespace {

using Clock = std::chrono::steady_clock;
using sim::Bytes;

const char* const kMac = "AA:BB:CC:DD:EE:FF";

long msSince(Clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

int entriesOf(const char* dir) {
    int n = 0;
    if (DIR* d = opendir(dir)) {
        while (readdir(d) != nullptr) ++n;
        closedir(d);
    }
    return n;
}

// The library as the plug-in loaded it (same file, so the same connections),
// for what a connection received and for the fake's test entry points.
struct Library : LoadedLibrary {
    Library() : LoadedLibrary("libzkble.so") {}
    std::string parameter(int connection, const char* name) const {
        auto get = entry<int(int, const char*, char*, unsigned int)>("ZKBLE_GetParameter");
        if (get == nullptr) return "<no ZKBLE_GetParameter>";
        char value[128];
        const int r = get(connection, name, value, sizeof(value));
        return r == 0 ? std::string(value) : "error " + std::to_string(r);
    }
    std::string errorText(int code) const {
        auto text = entry<const char*(int)>("ZKBLE_GetErrorText");
        return text != nullptr ? text(code) : "<no ZKBLE_GetErrorText>";
    }
    int putParameter(int connection, const char* name, const char* value) const {
        auto put = entry<int(int, const char*, const char*)>("ZKBLE_PutParameter");
        return put != nullptr ? put(connection, name, value) : -1;
    }
};

// A reader the stand-in finds at kMac: the simulated reader on its socket.
struct BleReader {
    testsupport::TempFolder folder{"kelm-ble"};
    ScopedEnv dir{"ZKBLE_DIR", folder.path().c_str()};
    sim::SimReader sim;

    explicit BleReader(sim::Mode mode = sim::Mode::OnePort) : sim(mode) { sim.listenUnix(folder.file(kMac)); }
    ~BleReader() { sim.stop(); }
};

std::string quoted(const char* mac) { return std::string("\"") + mac + "\""; }

}  // namespace

// ---------------------------------------------------------------- connect

TEST(Bluetooth, ConnectorReachesTheLibraryAsWritten) {
    REQUIRE_STAND_INS();
    BleReader reader;
    const std::string mac = quoted(kMac);
    struct Row {
        std::string connector;
        const char* kind;
        const char* secure;
    };
    const Row rows[] = {
        {"bthspp:macaddress=" + mac, "spp", "1"},  // secure unless told otherwise
        {"bthspp:macaddress=" + mac + ":secure=true", "spp", "1"},
        {"bthspp:macaddress=" + mac + ":secure=false", "spp", "0"},
        {"bthspp:macaddress=" + mac + ":secure=TRUE", "spp", "0"},  // compared exactly
        {"bthspp:macaddress=" + mac + ":secure=", "spp", "0"},
        {"bthle:macaddress=" + mac + ":secure=true", "le", "0"},  // LE takes the address alone
        {"bthle:MacAddress=" + mac + ":bthspp:Secure=false", "spp", "0"},  // the last kind wins
        {"bthspp:macaddress=" + mac + ":bthle", "le", "0"},
        {"BTHLE:MACADDRESS=" + mac, "le", "0"},
        {"bthle:macaddress=\"11:22:33:44:55:66\":macaddress=" + mac, "le", "0"},  // the last address wins
    };
    Library lib;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.connector);
        Rig rig;
        QuirnPlugin* plugin = kBle(rig);
        const int32_t port = plugin->pliConnect(row.connector.c_str());
        ASSERT_GE(port, 0);
        EXPECT_EQ(plugin->pliLastError(port), 0);
        // Quotes gone, colons kept: the stand-in found the socket of that name.
        EXPECT_EQ(lib.parameter(port, "macaddress"), kMac);
        EXPECT_EQ(lib.parameter(port, "kind"), row.kind);
        if (std::string(row.kind) == "spp") {
            EXPECT_EQ(lib.parameter(port, "secure"), row.secure);
        }
        EXPECT_EQ(lib.parameter(port, "timeout"), "300");
        EXPECT_TRUE(rig.logger.has("connector=" + row.connector));
        EXPECT_TRUE(rig.logger.has(std::string("BLE connecting to ") + kMac));
        EXPECT_TRUE(rig.logger.hasLine({" PH=0x" + std::to_string(port) + " QuirnPluginBle::pliConnect:",
                                        std::string(" :: BTH SPP connected to ") + kMac}));
        EXPECT_EQ(plugin->pliDisconnect(port), 0);
        EXPECT_TRUE(rig.logger.hasLine({" QuirnPluginBle::pliDisconnect:", " :: BLE disconnected"}));
        EXPECT_EQ(lib.parameter(port, "kind"), "error " + std::to_string(ZKBLE_ERR_NO_CONNECTION));
    }
}

TEST(Bluetooth, ConnectorWithoutKindOrAddressIsRefusedUnsent) {
    REQUIRE_STAND_INS();
    BleReader reader;
    const char* const connectors[] = {
        nullptr, "", "bthle", "bthspp:macaddress=", "bthle:macaddress=\"\"",
        "macaddress=\"AA:BB:CC:DD:EE:FF\"", "usb:macaddress=\"AA:BB:CC:DD:EE:FF\"",
    };
    for (const char* connector : connectors) {
        SCOPED_TRACE(connector != nullptr ? connector : "(null)");
        Rig rig;
        QuirnPlugin* plugin = kBle(rig);
        EXPECT_EQ(plugin->pliConnect(connector), QUIRN_ERR_CONNECTION_PARAMETER);
        EXPECT_EQ(plugin->pliLastError(-1), QUIRN_ERR_CONNECTION_PARAMETER);
        EXPECT_TRUE(rig.logger.has("Connection parameter error"));
        EXPECT_FALSE(rig.logger.has("BLE connecting to"));
    }
    EXPECT_EQ(reader.sim.openConnections(), 0u);
}

TEST(Bluetooth, FailedConnectKeepsTheLibrarysCodeAndText) {
    REQUIRE_STAND_INS();
    BleReader reader;
    Rig rig;
    QuirnPlugin* plugin = kBle(rig);
    Library lib;
    struct Row {
        const char* connector;
        int32_t code;
    };
    const Row rows[] = {
        {"bthle:macaddress=\"AA:BB:CC:00:00:00\"", ZKBLE_ERR_NO_DEVICE},
        // An address that would lead out of the stand-in's folder is refused.
        {"bthspp:macaddress=\"../AA:BB:CC:DD:EE:FF\"", ZKBLE_ERR_PARAMETER},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.connector);
        EXPECT_EQ(plugin->pliConnect(row.connector), row.code);
        EXPECT_EQ(plugin->pliLastError(-1), row.code);
        const std::string text = lib.errorText(row.code);
        EXPECT_STREQ(plugin->pliErrorText(row.code), text.c_str());
        EXPECT_TRUE(rig.logger.has("Connect failed with error code " + std::to_string(row.code) + " (" + text + ")"));
    }
    // A connection the library does not know.
    EXPECT_EQ(plugin->pliDisconnect(7), ZKBLE_ERR_NO_CONNECTION);
    EXPECT_EQ(plugin->pliLastError(7), ZKBLE_ERR_NO_CONNECTION);
    EXPECT_TRUE(rig.logger.has(" PH=0x7 QuirnPluginBle::pliDisconnect:"));
}

// The library gate comes first, whatever the connector says; 0.1.0 passes it.
TEST(Bluetooth, LibraryVersionGateComesBeforeTheConnector) {
    REQUIRE_STAND_INS();
    BleReader reader;
    {
        ScopedEnv version("ZKBLE_VERSION", "0.0.9");
        Rig rig;
        QuirnPlugin* plugin = kBle(rig);
        char value[8] = "x";
        const unsigned char frame[] = {0x05, 0xFF, 0x65, 0xE5, 0xCB};
        unsigned char buffer[64];
        EXPECT_EQ(plugin->pliConnect("usb:macaddress=\"AA:BB:CC:DD:EE:FF\""), QUIRN_ERR_PLUGIN_VERSION);
        EXPECT_EQ(plugin->pliConnect("bthle"), QUIRN_ERR_PLUGIN_VERSION);
        EXPECT_EQ(plugin->pliPutParam(0, "timeout", "1"), QUIRN_ERR_PLUGIN_VERSION);
        EXPECT_EQ(plugin->pliGetParam(0, "timeout", value, sizeof(value)), QUIRN_ERR_PLUGIN_VERSION);
        EXPECT_EQ(plugin->pliTransmit(0, frame, sizeof(frame)), QUIRN_ERR_PLUGIN_VERSION);
        EXPECT_EQ(plugin->pliReceive(0, buffer, sizeof(buffer)), QUIRN_ERR_PLUGIN_VERSION);
        EXPECT_EQ(plugin->pliDisconnect(0), QUIRN_ERR_PLUGIN_VERSION);
        EXPECT_EQ(plugin->pliLastError(0), QUIRN_ERR_PLUGIN_VERSION);
        // The stack's text for -5022 is the library's mismatch text.
        const std::string mismatch = " ERROR :: ZKBLE version mismatch: required 00.01.00 - available 00.00.09";
        EXPECT_TRUE(rig.logger.hasLine({" QuirnPluginBle::QuirnPluginBle:", mismatch}));
        EXPECT_TRUE(rig.logger.hasLine({" QuirnPluginBle::pliConnect:", mismatch}));
        EXPECT_TRUE(rig.logger.hasLine({" QuirnPluginBle::pliGetParam:", mismatch}));
        EXPECT_FALSE(rig.logger.has("BLE connecting to"));
        EXPECT_EQ(reader.sim.openConnections(), 0u);
    }
    ScopedEnv version("ZKBLE_VERSION", "0.1.0");
    Rig rig;
    QuirnPlugin* plugin = kBle(rig);
    EXPECT_TRUE(rig.logger.has("ZKBLE version: 00.01.00"));
    EXPECT_STREQ(plugin->pliLibraryVersion(), "0.1.0");
    const int32_t port = plugin->pliConnect("bthle:macaddress=\"AA:BB:CC:DD:EE:FF\"");
    ASSERT_GE(port, 0);
    EXPECT_EQ(plugin->pliDisconnect(port), 0);
}

// Parameters are not offered: nothing is forwarded, logged or kept.
TEST(Bluetooth, ParametersAreNotImplemented) {
    REQUIRE_STAND_INS();
    Rig rig;
    QuirnPlugin* plugin = kBle(rig);
    EXPECT_EQ(plugin->pliDisconnect(9), ZKBLE_ERR_NO_CONNECTION);
    char value[8] = "keep";
    EXPECT_EQ(plugin->pliPutParam(9, "timeout", "100"), QUIRN_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(plugin->pliGetParam(9, "timeout", value, sizeof(value)), QUIRN_ERR_NOT_IMPLEMENTED);
    EXPECT_STREQ(value, "keep");
    EXPECT_FALSE(rig.logger.has("QuirnPluginBle::pliPutParam"));
    EXPECT_FALSE(rig.logger.has("QuirnPluginBle::pliGetParam"));
    EXPECT_EQ(plugin->pliLastError(9), ZKBLE_ERR_NO_CONNECTION);
}

// ---------------------------------------------------------------- frames

// The stand-in hands out one whole frame per receive, however the stream
// came, and keeps what follows it for the next receive.
TEST(Bluetooth, ReceiveDeliversEachFrameWholeAndOnce) {
    REQUIRE_STAND_INS();
    BleReader reader;
    Rig rig;
    QuirnPlugin* plugin = kBle(rig);
    const int32_t port = plugin->pliConnect("bthle:macaddress=\"AA:BB:CC:DD:EE:FF\"");
    ASSERT_GE(port, 0);
    ASSERT_TRUE(reader.sim.waitOpenConnections(1, 5000));

    const Bytes first = testframes::enhanced({0x22, 0x01, 0x02}, 1);
    const Bytes second = testframes::advanced({0x65, 0x00});
    const Bytes standard = {0x05, 0xFF, 0x65, 0xE5, 0xCB};
    std::vector<uint8_t> buffer(32768);
    const auto receive = [&]() -> Bytes {
        const int32_t r = plugin->pliReceive(port, buffer.data(), static_cast<uint32_t>(buffer.size()));
        if (r <= 0) return {};
        return Bytes(buffer.begin(), buffer.begin() + r);
    };

    // Two frames in one write, nothing after them.
    Bytes both = first;
    both.insert(both.end(), second.begin(), second.end());
    ASSERT_TRUE(reader.sim.sendRaw(both));
    EXPECT_EQ(receive(), first);
    EXPECT_EQ(receive(), second);

    // Split inside the length field, then the rest.
    ASSERT_TRUE(reader.sim.sendRaw(Bytes(first.begin(), first.begin() + 2)));
    testsupport::JoiningThread rest([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        reader.sim.sendRaw(Bytes(first.begin() + 2, first.end()));
    });
    EXPECT_EQ(receive(), first);
    rest.join();

    // Heads no frame can have cost a byte each (generations 0 and 1, an
    // advanced frame shorter than its header); then the good frames.
    Bytes bad = {0x00, 0x02, 0x00, 0x01};
    bad.insert(bad.end(), standard.begin(), standard.end());
    bad.insert(bad.end(), second.begin(), second.end());
    ASSERT_TRUE(reader.sim.sendRaw(bad));
    EXPECT_EQ(receive(), standard);
    EXPECT_EQ(receive(), second);
    EXPECT_TRUE(rig.logger.has("Start receive"));
    EXPECT_EQ(plugin->pliDisconnect(port), 0);
}

// Nothing within the library's wait is "no data yet"; a reader that has gone
// gives the library's own code, but only after the wait, so that a caller
// that keeps receiving does not spin.
TEST(Bluetooth, ReceiveWaitsBeforeNoDataAndBeforeAGoneReader) {
    REQUIRE_STAND_INS();
    BleReader reader;
    Rig rig;
    QuirnPlugin* plugin = kBle(rig);
    const int32_t port = plugin->pliConnect("bthspp:macaddress=\"AA:BB:CC:DD:EE:FF\"");
    ASSERT_GE(port, 0);
    ASSERT_TRUE(reader.sim.waitOpenConnections(1, 5000));
    unsigned char buffer[64];

    Clock::time_point start = Clock::now();
    EXPECT_EQ(plugin->pliReceive(port, buffer, sizeof(buffer)), QUIRN_NO_DATA);
    EXPECT_GE(msSince(start), 250);
    EXPECT_EQ(plugin->pliLastError(port), 0) << "no data leaves the last error";

    reader.sim.closeConnections();
    for (int pass = 0; pass < 2; ++pass) {
        start = Clock::now();
        EXPECT_EQ(plugin->pliReceive(port, buffer, sizeof(buffer)), ZKBLE_ERR_DISCONNECTED);
        EXPECT_GE(msSince(start), 250);
    }
    EXPECT_EQ(plugin->pliLastError(port), ZKBLE_ERR_DISCONNECTED);
    EXPECT_TRUE(rig.logger.has(" PH=0x" + std::to_string(port) + " QuirnPluginBle::pliReceive:"));
    EXPECT_EQ(plugin->pliDisconnect(port), 0);
}

// A disconnect ends a receive that waits in the library at once, not after
// the connection's timeout.
TEST(Bluetooth, DisconnectWakesAWaitingReceive) {
    REQUIRE_STAND_INS();
    BleReader reader;
    Rig rig;
    QuirnPlugin* plugin = kBle(rig);
    const int32_t port = plugin->pliConnect("bthle:macaddress=\"AA:BB:CC:DD:EE:FF\"");
    ASSERT_GE(port, 0);
    Library lib;
    ASSERT_EQ(lib.putParameter(port, "timeout", "60000"), 0);
    std::atomic<int32_t> result{1};
    std::atomic<bool> entered{false};
    Clock::time_point start;
    {
        testsupport::JoiningThread receiver([&] {
            unsigned char buffer[64];
            entered = true;
            result = plugin->pliReceive(port, buffer, sizeof(buffer));
        });
        while (!entered) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let it reach its wait
        start = Clock::now();
        EXPECT_EQ(plugin->pliDisconnect(port), 0);
    }
    EXPECT_LT(msSince(start), 10000);
    EXPECT_EQ(result.load(), ZKBLE_ERR_NO_CONNECTION);
}

// One receive and one transmit in the library at once on one connection.
TEST(Bluetooth, TransmitAndReceiveRunAtOnce) {
    REQUIRE_STAND_INS();
    BleReader reader;
    Rig rig;
    QuirnPlugin* plugin = kBle(rig);
    const int32_t port = plugin->pliConnect("bthspp:macaddress=\"AA:BB:CC:DD:EE:FF\"");
    ASSERT_GE(port, 0);
    constexpr int kFrames = 40;
    std::atomic<int> answers{0};
    std::atomic<bool> wrong{false};
    {
        testsupport::JoiningThread receiver([&] {
            std::vector<uint8_t> buffer(32768);
            const Clock::time_point start = Clock::now();
            while (answers < kFrames && msSince(start) < 20000) {
                const int32_t r = plugin->pliReceive(port, buffer.data(), static_cast<uint32_t>(buffer.size()));
                if (r == QUIRN_NO_DATA) continue;
                const auto parsed = testframes::parse(Bytes(buffer.begin(), buffer.begin() + (r > 0 ? r : 0)));
                if (r <= 0 || !parsed || parsed->payload.size() < 2 || parsed->payload[0] != 0x52) {
                    wrong = true;
                    return;
                }
                ++answers;
            }
        });
        for (int i = 0; i < kFrames; ++i) {
            const Bytes frame = testframes::enhanced({0x52, static_cast<uint8_t>(i)}, 1);
            ASSERT_EQ(plugin->pliTransmit(port, frame.data(), static_cast<uint32_t>(frame.size())),
                      static_cast<int32_t>(frame.size()));
            EXPECT_EQ(plugin->pliLastError(port), static_cast<int32_t>(frame.size())) << "the byte count is kept";
        }
    }
    EXPECT_FALSE(wrong.load());
    EXPECT_EQ(answers.load(), kFrames);
    EXPECT_TRUE(reader.sim.waitCommands(kFrames, 5000));
    EXPECT_EQ(plugin->pliDisconnect(port), 0);
}

// ---------------------------------------------------------------- end to end through the exported functions

TEST(Bluetooth, ReaderIsCommandedOverBothKinds) {
    REQUIRE_STAND_INS();
    struct Row {
        const char* kind;
        QUIRN_RequestMode mode;  // 2 one port, 1 two ports
        sim::Mode simMode;
    };
    const Row rows[] = {
        {"bthle", 2, sim::Mode::OnePort},
        {"bthspp", 2, sim::Mode::OnePort},
        {"bthspp", 1, sim::Mode::TwoPort},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.kind) + " mode " + std::to_string(row.mode));
        BleReader reader(row.simMode);
        reader.sim.onCommand(0x52, [](const sim::Request& r) {
            Bytes data(r.payload.begin() + 1, r.payload.end());
            return sim::SimReader::ok(0x52, data);
        });
        const std::string connector = std::string(row.kind) + ":macaddress=" + quoted(kMac);
        const int32_t h = QUIRN_Create(row.mode, connector.c_str());
        ASSERT_GT(h, 0);
        EXPECT_EQ(QUIRN_ConnectByHost(h, nullptr), 0);
        for (uint8_t i = 0; i < 3; ++i) {
            const unsigned char request[] = {0x52, i, 0xA5};
            unsigned char answer[32760];
            uint32_t length = sizeof(answer);
            ASSERT_EQ(QUIRN_Transceive(h, request, sizeof(request), answer, &length), 0);
            EXPECT_EQ(Bytes(answer, answer + length), (Bytes{0x52, 0x00, i, 0xA5}));
        }
        const std::vector<sim::Request> commands = reader.sim.commands();
        ASSERT_EQ(commands.size(), 3u);
        EXPECT_EQ(commands[2].payload, (Bytes{0x52, 0x02, 0xA5}));
        EXPECT_EQ(QUIRN_DisconnectByHost(h), 0);
        EXPECT_EQ(QUIRN_Delete(h), 0);
    }
}

// Connects and disconnects leave no descriptor and no thread behind: 200
// cycles, 20 on each of ten readers at once. A disconnect may wait one
// receive window (300 ms) for the receiving thread to return from the
// library, so one reader after the other would mostly wait; side by side
// the readers also connect and disconnect through the library concurrently.
TEST(Bluetooth, RepeatedConnectsLeaveNothingBehind) {
    REQUIRE_STAND_INS();
    constexpr int kReaders = 10;
    constexpr int kCyclesPerReader = 20;
    testsupport::TempFolder folder{"kelm-ble"};
    ScopedEnv dir{"ZKBLE_DIR", folder.path().c_str()};
    struct Reader {
        sim::SimReader sim{sim::Mode::OnePort};
        int32_t handle = 0;
        std::string failure;
        ~Reader() { sim.stop(); }
        int32_t cycle() {
            const int32_t r = QUIRN_ConnectByHost(handle, nullptr);
            const int32_t d = QUIRN_DisconnectByHost(handle);
            return r != 0 ? r : d;
        }
    };
    std::vector<std::unique_ptr<Reader>> readers;
    for (int i = 0; i < kReaders; ++i) {
        char mac[18];
        std::snprintf(mac, sizeof mac, "AA:BB:CC:DD:EE:%02X", i);
        readers.push_back(std::make_unique<Reader>());
        Reader& reader = *readers.back();
        reader.sim.listenUnix(folder.file(mac));
        reader.handle = QUIRN_Create(2, (std::string("bthle:macaddress=") + quoted(mac)).c_str());
        ASSERT_GT(reader.handle, 0);
        ASSERT_EQ(reader.cycle(), 0) << "reader " << i;  // whatever the first connect sets up once
        ASSERT_TRUE(reader.sim.waitOpenConnections(0, 5000));
    }
    const int fds = entriesOf("/proc/self/fd");
    const int threads = entriesOf("/proc/self/task");
    {
        std::vector<testsupport::JoiningThread> running;
        for (const std::unique_ptr<Reader>& reader : readers)
            running.emplace_back([&reader = *reader] {
                for (int i = 0; i < kCyclesPerReader && reader.failure.empty(); ++i)
                    if (const int32_t r = reader.cycle(); r != 0)
                        reader.failure = "cycle " + std::to_string(i) + ": " + std::to_string(r);
            });
    }
    for (int i = 0; i < kReaders; ++i) {
        EXPECT_EQ("", readers[i]->failure) << "reader " << i;
        ASSERT_TRUE(readers[i]->sim.waitOpenConnections(0, 5000));
    }
    EXPECT_LE(entriesOf("/proc/self/fd"), fds + 2);
    EXPECT_LE(entriesOf("/proc/self/task"), threads + 2);
    for (const std::unique_ptr<Reader>& reader : readers) EXPECT_EQ(QUIRN_Delete(reader->handle), 0);
}

// ---------------------------------------------------------------- over the fake library

// What only the fake shows: a transmit result that is not the frame's length,
// a connection handle of 0 whose timeout the library refuses, and refusals.
TEST(FakeDeviceLibraries, BluetoothKeepsWhatTheLibraryAnswers) {
    REQUIRE_FAKE_LIBRARIES();
    Rig rig;
    QuirnPlugin* plugin = kBle(rig);
    Library lib;
    auto answer = lib.entry<int(const char*, int)>("ZKFAKE_BleAnswer");
    auto calls = lib.entry<int(const char*)>("ZKFAKE_BleCalls");
    auto reset = lib.entry<void()>("ZKFAKE_BleReset");
    ASSERT_TRUE(answer != nullptr && calls != nullptr && reset != nullptr);
    reset();

    EXPECT_EQ(plugin->pliConnect("bthspp"), QUIRN_ERR_CONNECTION_PARAMETER);
    EXPECT_EQ(calls("ConnectSpp"), 0) << "a refused connector reaches no library call";

    answer("Connect", 0);
    EXPECT_EQ(plugin->pliConnect("bthle:macaddress=\"AA:BB:CC:DD:EE:FF\""), 0) << "0 is a valid handle";
    EXPECT_EQ(plugin->pliLastError(0), 0);

    answer("Transmit", 10);
    const unsigned char frame[] = {0x05, 0xFF, 0x65, 0xE5, 0xCB};
    EXPECT_EQ(plugin->pliTransmit(0, frame, sizeof(frame)), 10);
    EXPECT_EQ(plugin->pliLastError(0), 10);

    answer("Receive", 0);
    unsigned char buffer[64];
    EXPECT_EQ(plugin->pliReceive(0, buffer, sizeof(buffer)), QUIRN_NO_DATA);
    EXPECT_EQ(plugin->pliLastError(0), 10);
    answer("Receive", -1290);
    EXPECT_EQ(plugin->pliReceive(0, buffer, sizeof(buffer)), -1290);
    EXPECT_EQ(plugin->pliLastError(0), -1290);

    answer("Disconnect", -1291);
    EXPECT_EQ(plugin->pliDisconnect(0), -1291);
    EXPECT_EQ(plugin->pliLastError(0), -1291);
    EXPECT_EQ(rig.stack.errorText(-1291), "fake ZKBLE: error");
    EXPECT_FALSE(rig.logger.has("BLE disconnected"));
    reset();
}

// ---------------------------------------------------------------- library without an entry point

TEST(BluetoothMissingEntryPoint, PluginNamesTheEntryAndRefusesWork) {
    if (scenario() != "ble-missing-entry") GTEST_SKIP() << "runs as the ctest entry devices.ble_missing_entry_point";
    Rig rig;
    QuirnPlugin* plugin = kBle(rig);
    EXPECT_TRUE(rig.logger.has("Load ZKBLE failed: ZKBLE_GetParameter"));
    EXPECT_EQ(plugin->pliConnect("bthle:macaddress=\"AA:BB:CC:DD:EE:FF\""), QUIRN_ERR_CANNOT_LOAD_PLUGIN);
    EXPECT_EQ(plugin->pliLastError(-1), QUIRN_ERR_CANNOT_LOAD_PLUGIN);
    EXPECT_STREQ(plugin->pliLibraryVersion(), "");
    EXPECT_STREQ(plugin->pliErrorText(ZKBLE_ERR_NO_DEVICE), "");
    EXPECT_EQ(rig.stack.errorText(QUIRN_ERR_CANNOT_LOAD_PLUGIN), "QUIRN error -5021: Cannot load plugin");
}
