// Tests of the serial transport: the plug-in and the listener over the
// stand-in serial library, which runs termios on the slave side of a
// pseudo-terminal whose master side the simulated reader holds; and over the
// fake library (fakes/fakeZkcom.c) for what no real line shows on demand.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "deviceRig.h"
#include "joiningThread.h"
#include "quirn.h"
#include "simReader.h"
#include "zkParameter.h"
#include "testFrames.h"
#include "zkcomLoader.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* kAbsentDevice = "/dev/quirn-absent-tty7";

// The stand-in's own view of a port: the library loaded once more, which is
// the same library object the plug-ins use.
class StandIn {
public:
    StandIn() { m_lib.load(); }
    bool loaded() { return m_lib.isValid(); }
    // The value the port holds for name, or "(none)" when it has none.
    std::string para(int port, const char* name) {
        char value[256] = {0};
        if (m_lib.m_functions.ZKCOM_GetPortPara(port, name, value, sizeof(value)) != ZKCOM_OK) return "(none)";
        return value;
    }

private:
    ZkcomLib m_lib;
};

size_t entriesOf(const char* folder) {
    size_t n = 0;
    if (DIR* d = ::opendir(folder)) {
        while (::readdir(d) != nullptr) ++n;
        ::closedir(d);
    }
    return n;
}

// A request payload and the advanced frame that carries it to bus address bus.
sim::Bytes readerInfoFrame(uint8_t bus = 0xFF) { return testframes::advanced({0x52, 0x00}, bus); }

// Receives on the plug-in until one frame came or the deadline passed.
int32_t receiveFrame(QuirnPlugin* plugin, int port, std::vector<unsigned char>& frame, int timeoutMs = 3000) {
    frame.assign(ZkProt::kMaxFrameSize, 0);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int32_t r = plugin->pliReceive(port, frame.data(), static_cast<uint32_t>(frame.size()));
        if (r != QUIRN_NO_DATA || Clock::now() > deadline) {
            frame.resize(r > 0 ? static_cast<size_t>(r) : 0);
            return r;
        }
    }
}

// Every operation of a plug-in that cannot use its library answers code,
// which also becomes its last error.
void expectEveryOperationRefused(QuirnPlugin* plugin, const std::string& device, int32_t code) {
    unsigned char buffer[16] = {0};
    char text[16];
    const std::function<int32_t()> calls[] = {
        [&] { return plugin->pliConnect(("com:device=" + device).c_str()); },
        [&] { return plugin->pliTransmit(1, buffer, sizeof(buffer)); },
        [&] { return plugin->pliReceive(1, buffer, sizeof(buffer)); },
        [&] { return plugin->pliDisconnect(1); },
        [&] { return plugin->pliPutParam(1, "baud", "38400"); },
        [&] { return plugin->pliGetParam(1, "baud", text, sizeof(text)); },
    };
    for (const auto& call : calls) {
        plugin->m_lastError = 0;
        EXPECT_EQ(call(), code);
        EXPECT_EQ(plugin->pliLastError(-1), code);
    }
}

void expectCannotLoad(const char* loadLine) {
    Rig rig;
    QuirnPlugin* plugin = kCom(rig);
    EXPECT_TRUE(rig.logger.has(loadLine));
    expectEveryOperationRefused(plugin, "/dev/ttyS0", QUIRN_ERR_CANNOT_LOAD_PLUGIN);
    EXPECT_TRUE(rig.logger.has("QUIRN error -5021: Cannot load plugin"));
    EXPECT_STREQ(plugin->pliLibraryVersion(), "");
    EXPECT_STREQ(plugin->pliErrorText(ZKCOM_ERR_PARAMETER), "");
    EXPECT_STREQ(plugin->pliErrorText(QUIRN_ERR_PLUGIN_VERSION), "");
}

}  // namespace

// ---------------------------------------------------------------- the plug-in's connect

TEST(SerialPlugin, ConnectorSettingsReachTheLibraryAndTheLine) {
    REQUIRE_STAND_INS();
    StandIn standIn;
    ASSERT_TRUE(standIn.loaded());
    sim::SimReader reader(sim::Mode::TwoPort);
    const std::string pty = reader.openPty();
    struct Row {
        const char* keys;
        unsigned char busAddress;
        std::map<std::string, std::string> parameters;  // as the stand-in holds them
        sim::LineSettings line;                         // as the reader sees the line
    };
    const Row rows[] = {
        {"", 0xFF,
         {{"BUSADDRESS", "255"}, {"baud", "38400"}, {"frame", "8E1"}, {"TIMEOUT", "300"}, {"UseARVO", "1"},
          {"Opt4ZKSP", "1"}, {"TxTimeControl", "0"}, {"SETRTS", "ON"}, {"SETDTR", "ON"}, {"opmode", "(none)"}},
         {38400, 'E', 1}},
        // Keys in any case; the bus address text goes on unchanged.
        {":BusAddress=044:BAUD=57600:Frame=7O2", 44,
         {{"BUSADDRESS", "044"}, {"baud", "57600"}, {"frame", "7O2"}}, {57600, 'O', 2}},
        {":busaddress=0", 0x00, {{"BUSADDRESS", "0"}}, {38400, 'E', 1}},
        // Empty values, as a connector record writes the settings it was not given: the defaults.
        {":Frame=:Baud=:OpMode=", 0xFF, {{"baud", "38400"}, {"frame", "8E1"}, {"SETRTS", "ON"}}, {38400, 'E', 1}},
        // Only the exact "RS232" is RS232: any other text is an operating mode, without RTS and DTR.
        {":opmode=rs232", 0xFF, {{"opmode", "rs232"}, {"SETRTS", "(none)"}, {"SETDTR", "(none)"}}, {38400, 'E', 1}},
        {":opmode=RS485:baud=115200:frame=8N1", 0xFF, {{"opmode", "RS485"}, {"SETRTS", "(none)"}},
         {115200, 'N', 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.keys);
        Rig rig;
        rig.stack.m_busAddress = 0x11;
        QuirnPlugin* plugin = kCom(rig);
        const int32_t port = plugin->pliConnect(("com:Device=" + pty + row.keys).c_str());
        ASSERT_GE(port, 0);
        EXPECT_EQ(plugin->pliLastError(port), 0);
        EXPECT_EQ(rig.stack.m_busAddress, row.busAddress);
        for (const auto& p : row.parameters) EXPECT_EQ(standIn.para(port, p.first.c_str()), p.second) << p.first;
        // The prefix went to the library before the open: /dev/pts/ of /dev/pts/N.
        EXPECT_EQ(standIn.para(0, "PORTPREFIX"), pty.substr(0, pty.find_last_not_of("0123456789") + 1));
        const std::optional<sim::LineSettings> seen = reader.lineSeen();
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->baud, row.line.baud);
        EXPECT_EQ(seen->stopBits, row.line.stopBits);
        EXPECT_TRUE(seen->sameOnPty(row.line));
        std::ostringstream handle;
        handle << " PH=0x" << std::hex << port;
        EXPECT_TRUE(rig.logger.has(handle.str()));
        EXPECT_TRUE(rig.logger.has("COM connected to " + pty + " : baudrate="));
        EXPECT_EQ(plugin->pliDisconnect(port), 0);
        EXPECT_TRUE(rig.logger.has("COM disconnected"));
        EXPECT_EQ(standIn.para(port, "baud"), "(none)");  // closed
    }
}

TEST(SerialPlugin, RefusedConnectsOpenNothingOrCloseWhatTheyOpened) {
    REQUIRE_STAND_INS();
    StandIn standIn;
    sim::SimReader reader(sim::Mode::TwoPort);
    const std::string pty = reader.openPty();
    struct Row {
        std::string connector;
        int32_t result;
        bool busReset;  // the stack's bus address was set back to 255
    };
    const Row rows[] = {
        {"com:busaddress=3", QUIRN_ERR_CONNECTION_PARAMETER, false},
        {"com:device=", QUIRN_ERR_CONNECTION_PARAMETER, false},
        {"com:device=/dev/ttyS", QUIRN_ERR_CONNECTION_PARAMETER, false},
        {"com:device=/dev/tty1S0", QUIRN_ERR_CONNECTION_PARAMETER, false},
        {std::string("com:DEVICE=") + kAbsentDevice, ZKCOM_ERR_OPEN, true},
        {"com:device=" + pty + ":baud=fast", ZKCOM_ERR_PARAMETER, true},
        {"com:device=" + pty + ":frame=9X3", ZKCOM_ERR_PARAMETER, true},
        {"com:device=" + pty + ":opmode=RS999", ZKCOM_ERR_PARAMETER, true},
        // A bus address that is no whole byte opens nothing.
        {"com:device=" + pty + ":busaddress=256", QUIRN_ERR_CONNECTION_PARAMETER, true},
        {"com:device=" + pty + ":busaddress=x", QUIRN_ERR_CONNECTION_PARAMETER, true},
        {"com:device=" + pty + ":busaddress=", QUIRN_ERR_CONNECTION_PARAMETER, true},
    };
    const size_t descriptors = entriesOf("/proc/self/fd");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.connector);
        Rig rig;
        rig.stack.m_busAddress = 0x11;
        QuirnPlugin* plugin = kCom(rig);
        EXPECT_EQ(plugin->pliConnect(row.connector.c_str()), row.result);
        EXPECT_EQ(plugin->pliLastError(-1), row.result);
        EXPECT_EQ(rig.stack.m_busAddress, row.busReset ? 0xFF : 0x11);
        EXPECT_TRUE(rig.logger.has(" ERROR"));
    }
    // Nothing stayed open (the loaders of the plug-ins are gone as well).
    EXPECT_EQ(entriesOf("/proc/self/fd"), descriptors);
}

TEST(SerialPlugin, DeviceNameIsSplitIntoPrefixAndNumber) {
    REQUIRE_STAND_INS();
    StandIn standIn;
    Rig rig;
    auto* plugin = rig.plug<QuirnPluginCom>();
    EXPECT_TRUE(plugin->setDevice("COM12"));
    EXPECT_EQ(standIn.para(0, "PORTPREFIX"), "COM");
    EXPECT_TRUE(rig.logger.has("Splitted to: portPrefix='COM' portNo=12"));
    EXPECT_TRUE(plugin->setDevice("3"));
    EXPECT_EQ(standIn.para(0, "PORTPREFIX"), "");
    EXPECT_EQ(plugin->deviceName(), "3");
    EXPECT_TRUE(plugin->setDevice("/dev/ttyUSB0"));
    EXPECT_EQ(plugin->deviceName(), "/dev/ttyUSB0");
    EXPECT_TRUE(rig.logger.has("Device: /dev/ttyUSB0"));
    for (const char* refused : {"/dev/ttyS", "/dev/tty1S0", ""}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(plugin->setDevice(refused));
        EXPECT_EQ(standIn.para(0, "PORTPREFIX"), "/dev/ttyUSB");  // not sent again
    }
}

// ---------------------------------------------------------------- transmit, receive and the rest

TEST(SerialPlugin, FramesBothWaysAndTheLibrarysCodes) {
    REQUIRE_STAND_INS();
    sim::SimReader reader(sim::Mode::TwoPort, 7);
    const std::string pty = reader.openPty();
    Rig rig;
    QuirnPlugin* plugin = kCom(rig);
    const int32_t port = plugin->pliConnect(("com:device=" + pty + ":busaddress=7").c_str());
    ASSERT_GE(port, 0);
    std::vector<unsigned char> frame;
    // Nothing there: "no data" after the port's wait, the last error untouched.
    const Clock::time_point before = Clock::now();
    EXPECT_EQ(plugin->pliReceive(port, frame.data(), 0), ZKCOM_ERR_PARAMETER);
    rig.stack.m_plugin->m_lastError = 0;
    frame.resize(64);
    EXPECT_EQ(plugin->pliReceive(port, frame.data(), 64), QUIRN_NO_DATA);
    EXPECT_GE(Clock::now() - before, std::chrono::milliseconds(280));
    EXPECT_EQ(plugin->pliLastError(port), 0);
    EXPECT_TRUE(rig.logger.has("Start receive protMax=64"));

    const sim::Bytes request = readerInfoFrame(7);
    EXPECT_EQ(plugin->pliTransmit(port, request.data(), static_cast<uint32_t>(request.size())),
              static_cast<int32_t>(request.size()));
    // The count sent stands as the last error.
    EXPECT_EQ(plugin->pliLastError(port), static_cast<int32_t>(request.size()));
    ASSERT_GT(receiveFrame(plugin, port, frame), 0);
    const std::optional<testframes::Parsed> answer = testframes::parse(sim::Bytes(frame.begin(), frame.end()));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->payload.at(0), 0x52);
    EXPECT_EQ(answer->bus, 7);

    // Reading port parameters is not offered, and changes no last error.
    char value[16] = "untouched";
    EXPECT_EQ(plugin->pliGetParam(port, "baud", value, sizeof(value)), QUIRN_ERR_NOT_IMPLEMENTED);
    EXPECT_STREQ(value, "untouched");
    EXPECT_EQ(plugin->pliLastError(port), static_cast<int32_t>(request.size()));
    // A refused parameter: its error line, then the parameter line.
    EXPECT_EQ(plugin->pliPutParam(port, "baud", "12"), ZKCOM_ERR_PARAMETER);
    EXPECT_EQ(plugin->pliLastError(port), ZKCOM_ERR_PARAMETER);
    EXPECT_TRUE(rig.logger.has("ZKCOM: invalid parameter"));
    EXPECT_TRUE(rig.logger.has("Set parameter baud=12"));
    EXPECT_EQ(plugin->pliPutParam(port, "frame", "8N1"), 0);
    EXPECT_STREQ(plugin->pliLibraryVersion(), "4.1.3");

    EXPECT_EQ(plugin->pliDisconnect(port), 0);
    // A port that is gone: the library's code and text, passed through.
    EXPECT_EQ(plugin->pliTransmit(port, request.data(), static_cast<uint32_t>(request.size())), ZKCOM_ERR_NO_PORT);
    EXPECT_EQ(plugin->pliDisconnect(port), ZKCOM_ERR_NO_PORT);
    EXPECT_EQ(rig.stack.errorText(ZKCOM_ERR_NO_PORT), "ZKCOM: no such port");
    EXPECT_EQ(plugin->pliReceive(port, frame.data(), 64), ZKCOM_ERR_NO_PORT);
    EXPECT_TRUE(rig.logger.has("ZKCOM: no such port Code: -1003"));
}

// The line hung up (the master side closed): the stand-in's own code, and
// only after its wait, so that the receive loop above it does not spin; the
// connection is not ended for it.
// A pending read and a receive bounded to less than the port's wait cut that
// wait for their one call and put back the wait in force: the plug-in's own,
// or the one the application set.
TEST(SerialPlugin, PendingAndBoundedReadsKeepTheReceiveWaitInForce) {
    REQUIRE_STAND_INS();
    using Read = int32_t (*)(QuirnPlugin* plugin, int32_t port, unsigned char* buffer, uint32_t size);
    struct Row {
        const char* name;
        Read read;
    };
    const Row rows[] = {
        {"pending", [](QuirnPlugin* p, int32_t port, unsigned char* b, uint32_t n) {
             return p->pliReceivePending(port, b, n);
         }},
        {"bounded to 50 ms", [](QuirnPlugin* p, int32_t port, unsigned char* b, uint32_t n) {
             return p->pliReceiveBounded(port, b, n, 50);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim::SimReader reader(sim::Mode::TwoPort, 7);
        const std::string pty = reader.openPty();
        Rig rig;
        StandIn standIn;
        QuirnPlugin* plugin = kCom(rig);
        const int32_t port = plugin->pliConnect(("com:device=" + pty + ":busaddress=7").c_str());
        ASSERT_GE(port, 0);
        unsigned char buffer[64];
        EXPECT_EQ(row.read(plugin, port, buffer, sizeof(buffer)), QUIRN_NO_DATA);
        EXPECT_EQ(standIn.para(port, "TIMEOUT"), "300");
        ASSERT_EQ(plugin->pliPutParam(port, "TIMEOUT", "1200"), 0);
        EXPECT_EQ(row.read(plugin, port, buffer, sizeof(buffer)), QUIRN_NO_DATA);
        EXPECT_EQ(standIn.para(port, "TIMEOUT"), "1200");
        // A refused value leaves the wait in force as it was.
        EXPECT_LT(plugin->pliPutParam(port, "TIMEOUT", "soon"), 0);
        EXPECT_EQ(row.read(plugin, port, buffer, sizeof(buffer)), QUIRN_NO_DATA);
        EXPECT_EQ(standIn.para(port, "TIMEOUT"), "1200");
        EXPECT_EQ(plugin->pliDisconnect(port), 0);
    }
}

TEST(SerialPlugin, HungUpLineAnswersItsCodeAfterTheWait) {
    REQUIRE_STAND_INS();
    sim::SimReader reader(sim::Mode::TwoPort);
    const std::string pty = reader.openPty();
    Rig rig;
    QuirnPlugin* plugin = kCom(rig);
    const int32_t port = plugin->pliConnect(("com:device=" + pty).c_str());
    ASSERT_GE(port, 0);
    reader.closeConnections();
    unsigned char buffer[64];
    for (int i = 0; i < 2; ++i) {
        const Clock::time_point before = Clock::now();
        EXPECT_EQ(plugin->pliReceive(port, buffer, sizeof(buffer)), ZKCOM_ERR_PEER_GONE);
        EXPECT_GE(Clock::now() - before, std::chrono::milliseconds(280));
    }
    EXPECT_TRUE(rig.logger.has("ZKCOM: line hung up Code: -1040"));
    const sim::Bytes request = readerInfoFrame();
    EXPECT_EQ(plugin->pliTransmit(port, request.data(), static_cast<uint32_t>(request.size())), ZKCOM_ERR_PEER_GONE);
    EXPECT_EQ(plugin->pliDisconnect(port), 0);
}

// One transmit and one receive at once on one port, as the channel threads
// run them (ThreadSanitizer runs this too).
TEST(SerialPlugin, TransmitAndReceiveAtOnce) {
    REQUIRE_STAND_INS();
    sim::SimReader reader(sim::Mode::TwoPort);
    const std::string pty = reader.openPty();
    Rig rig;
    QuirnPlugin* plugin = kCom(rig);
    const int32_t port = plugin->pliConnect(("com:device=" + pty).c_str());
    ASSERT_GE(port, 0);
    constexpr int kFrames = 40;
    std::atomic<int> received{0};
    std::atomic<bool> stop{false};
    {
        testsupport::JoiningThread receiver(testsupport::Release{[&] { stop = true; }}, [&] {
            std::vector<unsigned char> buffer(ZkProt::kMaxFrameSize);
            while (!stop && received < kFrames) {
                const int32_t r = plugin->pliReceive(port, buffer.data(), static_cast<uint32_t>(buffer.size()));
                if (r > 0) ++received;
            }
        });
        const sim::Bytes request = readerInfoFrame();
        for (int i = 0; i < kFrames; ++i)
            ASSERT_EQ(plugin->pliTransmit(port, request.data(), static_cast<uint32_t>(request.size())),
                      static_cast<int32_t>(request.size()));
        ASSERT_TRUE(reader.waitCommands(kFrames, 5000));
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
        while (received < kFrames && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(received.load(), kFrames);
    EXPECT_EQ(plugin->pliDisconnect(port), 0);
}

// 200 connects and disconnects, 20 on each of ten lines at once: each
// connect lets its line settle for 100 ms, so one line alone would sleep for
// 20 s; side by side the lines also open and close ports of the library
// concurrently.
TEST(SerialPlugin, ConnectCyclesLeaveNoDescriptorsOrThreads) {
    REQUIRE_STAND_INS();
    constexpr int kLines = 10;
    constexpr int kCyclesPerLine = 20;
    struct Line {
        sim::SimReader reader{sim::Mode::TwoPort};
        std::string connector = "com:device=" + reader.openPty();
        Rig rig;
        QuirnPlugin* plugin = kCom(rig);
        std::string failure;
    };
    std::vector<std::unique_ptr<Line>> lines;
    for (int i = 0; i < kLines; ++i) lines.push_back(std::make_unique<Line>());
    const size_t descriptors = entriesOf("/proc/self/fd");
    const size_t threads = entriesOf("/proc/self/task");
    {
        std::vector<testsupport::JoiningThread> running;
        for (const std::unique_ptr<Line>& line : lines)
            running.emplace_back([&line = *line] {
                for (int i = 0; i < kCyclesPerLine && line.failure.empty(); ++i) {
                    const int32_t port = line.plugin->pliConnect(line.connector.c_str());
                    if (port < 0) {
                        line.failure = "cycle " + std::to_string(i) + ": connect " + std::to_string(port);
                    } else if (const int32_t r = line.plugin->pliDisconnect(port); r != 0) {
                        line.failure = "cycle " + std::to_string(i) + ": disconnect " + std::to_string(r);
                    }
                }
            });
    }
    for (int i = 0; i < kLines; ++i) EXPECT_EQ("", lines[i]->failure) << "line " << i;
    EXPECT_EQ(entriesOf("/proc/self/fd"), descriptors);
    EXPECT_EQ(entriesOf("/proc/self/task"), threads);
}

// ---------------------------------------------------------------- library checks

TEST(SerialPlugin, VersionAtAndJustBelowTheMinimum) {
    REQUIRE_STAND_INS();
    sim::SimReader reader(sim::Mode::TwoPort);
    const std::string pty = reader.openPty();
    {
        ScopedEnv version("ZKCOM_VERSION", "4.0.0");
        Rig rig;
        QuirnPlugin* plugin = kCom(rig);
        EXPECT_TRUE(rig.logger.has("ZKCOM version: 04.00.00"));
        const int32_t port = plugin->pliConnect(("com:device=" + pty).c_str());
        EXPECT_GE(port, 0);
        EXPECT_EQ(plugin->pliDisconnect(port), 0);
    }
    ScopedEnv version("ZKCOM_VERSION", "4.0.0-rc1");
    const char* mismatch = "ZKCOM version mismatch: required 04.00.00 - available 04.00.00-rc1";
    Rig rig;
    QuirnPlugin* plugin = kCom(rig);
    EXPECT_TRUE(rig.logger.has(mismatch));
    expectEveryOperationRefused(plugin, pty, QUIRN_ERR_PLUGIN_VERSION);
    EXPECT_STREQ(plugin->pliErrorText(QUIRN_ERR_PLUGIN_VERSION), mismatch);
    EXPECT_EQ(rig.stack.errorText(QUIRN_ERR_PLUGIN_VERSION), mismatch);
    EXPECT_STREQ(plugin->pliLibraryVersion(), "4.0.0-rc1");
    EXPECT_FALSE(reader.waitCommands(1, 0));
}

// A library without one of its entry points is not loaded: every operation
// answers -5021, and the construction line names the missing entry point.
// Runs as the ctest entry devices.serial_missing_entry, whose search path
// holds the test-only build without ZKCOM_DetectPort.
TEST(SerialMissingEntry, EveryOperationAnswersCannotLoad) {
    if (scenario() != "serial-missing-entry") GTEST_SKIP() << "runs as the ctest entry devices.serial_missing_entry";
    expectCannotLoad("Load ZKCOM failed: ZKCOM_DetectPort");
}

TEST(NoDeviceLibraries, SerialOperationsAnswerCannotLoad) {
    REQUIRE_NO_LIBRARIES();
    expectCannotLoad("Load ZKCOM failed: libzkcom.so: cannot open shared object file");
}

// ---------------------------------------------------------------- through the function interface

namespace {

struct Connected {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> peers;
    int disconnects = 0;

    static void onConnected(int32_t, void* context, const char* peer) {
        auto* self = static_cast<Connected*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->peers.push_back(peer != nullptr ? peer : "");
        self->changed.notify_all();
    }
    static void onDisconnected(int32_t, void* context) {
        auto* self = static_cast<Connected*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        ++self->disconnects;
        self->changed.notify_all();
    }
    bool waitFor(const std::function<bool()>& condition, int ms = 5000) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(ms), condition);
    }
};

// A reader object that goes on every way out of a test.
struct Handle {
    int32_t value;
    explicit Handle(QUIRN_RequestMode mode, const char* connector = nullptr) : value(QUIRN_Create(mode, connector)) {}
    ~Handle() {
        if (value > 0) QUIRN_Delete(value);
    }
};

int32_t readerInfo(int32_t handle, std::vector<unsigned char>& answer) {
    const unsigned char request[] = {0x52, 0x00};
    answer.assign(64, 0);
    uint32_t length = static_cast<uint32_t>(answer.size());
    const int32_t r = QUIRN_Transceive(handle, request, sizeof(request), answer.data(), &length);
    answer.resize(r == 0 ? length : 0);
    return r;
}

// The candidate connectors that a serial detection reports, in order.
struct DetectCandidates {
    std::vector<std::string> candidates;
    static void collect(int32_t, void* context, const char* connector) {
        static_cast<DetectCandidates*>(context)->candidates.push_back(connector);
    }
};

}  // namespace

TEST(SerialQuirn, TransceiveInBothChannelModels) {
    REQUIRE_STAND_INS();
    struct Row {
        const char* name;
        QUIRN_RequestMode requestMode;
        sim::Mode mode;
    };
    const Row rows[] = {{"one-port", 2, sim::Mode::OnePort}, {"two-port", 1, sim::Mode::TwoPort}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim::SimReader reader(row.mode, 3);
        const std::string pty = reader.openPty({115200, 'O', 1});
        Handle h(row.requestMode);
        ASSERT_GT(h.value, 0);
        ASSERT_EQ(QUIRN_ConnectByHost(h.value, ("COM:Device=" + pty + ":BusAddress=3:Baud=115200:Frame=8O1").c_str()),
                  0);
        std::vector<unsigned char> answer;
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(readerInfo(h.value, answer), 0);
            ASSERT_GE(answer.size(), 2u);
            EXPECT_EQ(answer[0], 0x52);
        }
        EXPECT_EQ(reader.commands().size(), 3u);
        EXPECT_EQ(reader.ignoredFrames(), 0u);
        EXPECT_EQ(QUIRN_DisconnectByHost(h.value), 0);
    }
}

TEST(SerialQuirn, DetectionFindsTheReaderAfterThreeUnansweredCandidates) {
    REQUIRE_STAND_INS();
    sim::SimReader reader(sim::Mode::OnePort);
    const std::string pty = reader.openPty({57600, 'E', 1});
    Handle h(2);
    ASSERT_GT(h.value, 0);
    DetectCandidates seen;
    ASSERT_EQ(QUIRN_SetDetectSerialCallback(h.value, &seen, &DetectCandidates::collect), 0);
    const std::string base = "COM:Device=" + pty + ":BusAddress=255";
    ASSERT_EQ(QUIRN_DetectSerial(h.value, ("COM:Device=" + pty + ":DetectMode=1:DetectDelay=0").c_str()), 0);
    const std::vector<std::string> expected = {
        base + ":Baud=38400:Frame=8E1", base + ":Baud=38400:Frame=8N1", base + ":Baud=38400:Frame=8O1",
        base + ":Baud=57600:Frame=8E1"};
    EXPECT_EQ(seen.candidates, expected);
    EXPECT_EQ(reader.ignoredFrames(), 3u);
    EXPECT_EQ(std::string(QUIRN_GetConnector(h.value)), expected.back());
    const std::optional<sim::LineSettings> line = reader.lineSeen();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->baud, 57600);
    // The reader object stays connected at the settings found.
    std::vector<unsigned char> answer;
    EXPECT_EQ(readerInfo(h.value, answer), 0);
}

// A terminate or a disconnect from another thread ends a detection at once,
// in its delay before the next probe: no further candidate is tried, the
// result names what ended it, and the reader object is back where it was.
// The reader sits at a line no candidate has, so that without the end the
// detection would try all twenty-one, each with its delay of 400 ms.
TEST(SerialQuirn, DetectionEndsAtOnceOnTerminateOrDisconnect) {
    REQUIRE_STAND_INS();
    struct Row {
        const char* name;
        QUIRN_RequestMode requestMode;
        sim::Mode mode;
        int32_t (*end)(int32_t handle);
        int32_t result;
    };
    const Row rows[] = {
        {"one-port, terminate", 2, sim::Mode::OnePort, &QUIRN_Terminate, QUIRN_ERR_TERMINATED},
        {"two-port, terminate", 1, sim::Mode::TwoPort, &QUIRN_Terminate, QUIRN_ERR_TERMINATED},
        {"one-port, disconnect", 2, sim::Mode::OnePort, &QUIRN_DisconnectByHost, QUIRN_ERR_DETECTION_FAILED},
        {"two-port, disconnect", 1, sim::Mode::TwoPort, &QUIRN_DisconnectByHost, QUIRN_ERR_DETECTION_FAILED},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim::SimReader reader(row.mode);
        const std::string pty = reader.openPty({1200, 'N', 2});
        Handle h(row.requestMode, "TCP:IpAddress=127.0.0.1:Port=1");
        ASSERT_GT(h.value, 0);
        // The second candidate's callback lets the other thread end the
        // detection, and returns once it has.
        struct Ending {
            std::mutex mutex;
            std::condition_variable changed;
            int candidates = 0;
            bool ended = false;
        } ending;
        ASSERT_EQ(QUIRN_SetDetectSerialCallback(h.value, &ending,
                                                [](int32_t, void* context, const char*) {
                                                    Ending& e = *static_cast<Ending*>(context);
                                                    std::unique_lock<std::mutex> lock(e.mutex);
                                                    if (++e.candidates != 2) return;
                                                    e.changed.notify_all();
                                                    e.changed.wait_for(lock, std::chrono::seconds(10),
                                                                       [&] { return e.ended; });
                                                }),
                  0);
        std::chrono::steady_clock::time_point endedAt;
        testsupport::JoiningThread ender(
            testsupport::Release{[&] {
                std::lock_guard<std::mutex> lock(ending.mutex);
                ending.candidates = 2;
                ending.changed.notify_all();
            }},
            [&] {
                std::unique_lock<std::mutex> lock(ending.mutex);
                ending.changed.wait(lock, [&] { return ending.candidates >= 2; });
                lock.unlock();
                endedAt = std::chrono::steady_clock::now();
                row.end(h.value);
                lock.lock();
                ending.ended = true;
                ending.changed.notify_all();
            });
        const std::string text = "COM:Device=" + pty + ":DetectDelay=400";
        EXPECT_EQ(QUIRN_DetectSerial(h.value, text.c_str()), row.result);
        const auto returnedAt = std::chrono::steady_clock::now();
        ender.join();
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(returnedAt - endedAt).count(), 3000);
        EXPECT_EQ(ending.candidates, 2);
        EXPECT_EQ(QUIRN_GetLastError(h.value), row.result);
        EXPECT_STREQ(QUIRN_GetConnector(h.value), "TCP:IpAddress=127.0.0.1:Port=1");
        EXPECT_LT(QUIRN_GetLowLevelPortHandle(h.value), 0);  // disconnected
    }
}

// A device name with a colon and a blank (quoted in the detection text) stays
// one value in every connector text the detection writes: the candidates
// and the connector text kept after success read back as the device and bus
// address probed, never as items of their own.
TEST(SerialQuirn, DetectionConnectorTextsCarryTheDeviceWhole) {
    REQUIRE_STAND_INS();
    sim::SimReader reader(sim::Mode::TwoPort, 44);
    const std::string pty = reader.openPty();
    // The serial plug-in takes a device name of a prefix without digits and
    // a port number: the folder is named by letters alone.
    std::string letters;
    for (const char c : std::to_string(::getpid())) letters += static_cast<char>('a' + (c - '0'));
    const std::string folder = "/tmp/kelm-detect-" + letters;
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    struct RemoveFolder {
        std::string path;
        ~RemoveFolder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } removeFolder{folder};
    const std::string device = folder + "/pci:usb port:BusAddress=7";
    ASSERT_EQ(::symlink(pty.c_str(), device.c_str()), 0);
    Handle h(1);
    ASSERT_GT(h.value, 0);
    DetectCandidates seen;
    ASSERT_EQ(QUIRN_SetDetectSerialCallback(h.value, &seen, &DetectCandidates::collect), 0);
    const std::string text = "COM:Device=\"" + device + "\":BusAddress=44:DetectMode=1:DetectDelay=0";
    ASSERT_EQ(QUIRN_DetectSerial(h.value, text.c_str()), 0);
    ASSERT_FALSE(seen.candidates.empty());
    seen.candidates.push_back(QUIRN_GetConnector(h.value));
    for (const std::string& connector : seen.candidates) {
        SCOPED_TRACE(connector);
        ZkParameter::Map items;
        ZkParameter::sectionToMap(connector, items, ':', true);
        EXPECT_EQ(items.at("device"), device);
        EXPECT_EQ(items.at("busaddress"), "44");
        EXPECT_EQ(items.size(), 5u);  // com, device, busaddress, baud, frame
    }
    std::vector<unsigned char> answer;
    EXPECT_EQ(readerInfo(h.value, answer), 0);
    EXPECT_EQ(reader.ignoredFrames(), 0u);
}

// A bus address is one byte: cut to its low byte, a number past it (or one
// with a sign or text behind it) would address another reader on the line.
// Each row's reader sits at the address the cut would give; it must receive
// nothing, neither through a connect nor through serial detection.
TEST(SerialQuirn, BusAddressPastItsByteReachesNoReader) {
    REQUIRE_STAND_INS();
    struct Row {
        const char* busAddress;
        uint8_t readerAt;
        bool fits;
    };
    const Row rows[] = {
        {"255", 255, true}, {"0", 0, true},       {"256", 0, false},  {"257", 1, false},   {"300", 44, false},
        {"-255", 1, false}, {"-212", 44, false},  {"44x", 44, false}, {"0x2C", 44, false}, {"", 255, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.busAddress);
        sim::SimReader reader(sim::Mode::TwoPort, row.readerAt);
        const std::string pty = reader.openPty();
        Handle h(1);
        ASSERT_GT(h.value, 0);
        const std::string connector = "COM:Device=" + pty + ":BusAddress=" + row.busAddress;
        std::vector<unsigned char> answer;
        if (row.fits) {
            ASSERT_EQ(QUIRN_ConnectByHost(h.value, connector.c_str()), 0);
            EXPECT_EQ(readerInfo(h.value, answer), 0);
            EXPECT_EQ(reader.commands().size(), 1u);
            EXPECT_EQ(QUIRN_DisconnectByHost(h.value), 0);
            continue;
        }
        EXPECT_EQ(QUIRN_ConnectByHost(h.value, connector.c_str()), QUIRN_ERR_CONNECTION_PARAMETER);
        EXPECT_STREQ(QUIRN_GetLastErrorText(h.value), "QUIRN error -5003: Connection parameter error");
        EXPECT_NE(readerInfo(h.value, answer), 0);
        EXPECT_EQ(QUIRN_DetectSerial(h.value, (connector + ":DetectMode=1:DetectDelay=0").c_str()),
                  QUIRN_ERR_DETECTION_PARAMETER);
        EXPECT_TRUE(reader.commands().empty());
        EXPECT_EQ(reader.ignoredFrames(), 0u);
    }
}

TEST(SerialQuirn, ListenerHandsTheLineOverAndStopEndsIt) {
    REQUIRE_STAND_INS();
    sim::SimReader host(sim::Mode::OnePort);
    const std::string pty = host.openPty();
    Connected connected;  // outlives the reader object, whose threads call it
    Handle h(2);
    ASSERT_GT(h.value, 0);
    ASSERT_EQ(QUIRN_SetReaderConnectedCallbacks(h.value, &connected, &Connected::onConnected,
                                                &Connected::onDisconnected),
              0);
    ASSERT_EQ(QUIRN_StartListener(h.value, ("com:device=" + pty).c_str()), 0);
    ASSERT_TRUE(connected.waitFor([&] { return !connected.peers.empty(); }));
    EXPECT_EQ(connected.peers.front(), "COM from host connection");
    // The taken-over line carries frames like a host connect.
    std::vector<unsigned char> answer;
    EXPECT_EQ(readerInfo(h.value, answer), 0);
    // A second start finds the stack taken.
    EXPECT_EQ(QUIRN_StartListener(h.value, ("com:device=" + pty).c_str()), QUIRN_ERR_LISTENER_RUNNING);
    // The stop ends the taken-over connection before it returns (the line
    // may have noticed the stop itself just before and reported it), and the
    // listener starts again at once.
    EXPECT_EQ(QUIRN_StopListener(h.value), 0);
    EXPECT_EQ(readerInfo(h.value, answer), QUIRN_ERR_NOT_CONNECTED);
    EXPECT_TRUE(connected.waitFor([&] { return connected.disconnects <= 1; }, 0));
    EXPECT_EQ(QUIRN_StartListener(h.value, ("com:device=" + pty).c_str()), 0);
    EXPECT_TRUE(connected.waitFor([&] { return connected.peers.size() == 2; }));
    EXPECT_EQ(readerInfo(h.value, answer), 0);
}

// ---------------------------------------------------------------- the listener on the classes

class ComListenerTest : public ::testing::Test {
protected:
    void SetUp() override { listener = rig.listen<QuirnListenerCom>(); }
    Rig rig;
    QuirnListenerCom* listener = nullptr;
};

TEST_F(ComListenerTest, HeldLockGivesListenerRunningAfterTheWait) {
    ASSERT_TRUE(rig.stack.m_connectionLock.tryTake());
    rig.stack.m_acceptedPluginType = 3;
    const Clock::time_point before = Clock::now();
    EXPECT_EQ(listener->start("com:device=/dev/ttyS0"), QUIRN_ERR_LISTENER_RUNNING);
    EXPECT_GE(Clock::now() - before, std::chrono::milliseconds(95));
    EXPECT_EQ(rig.events.calls, 0);
    EXPECT_FALSE(rig.stack.m_plugin);
    EXPECT_TRUE(rig.logger.has("Already started"));
    EXPECT_TRUE(rig.logger.has(" TID="));
    // The standing connection is left as it was, and the lock still belongs to it.
    EXPECT_EQ(rig.stack.m_acceptedPluginType.load(), 3);
    EXPECT_FALSE(lockIsFree(rig.stack));
    rig.stack.m_connectionLock.release();
}

TEST_F(ComListenerTest, NobodyToHandOverToOpensNothing) {
    rig.stack.m_events = nullptr;
    EXPECT_EQ(listener->start("com:device=/dev/ttyS0"), QUIRN_ERR_LISTENER_RUNNING);
    EXPECT_TRUE(lockIsFree(rig.stack));
    EXPECT_FALSE(rig.logger.has("Accept COM"));
}

// A start that fails answers why, releases the lock and so leaves the next
// start free to try again (and fail for its own reason, not -5008).
TEST_F(ComListenerTest, FailedStartAnswersTheRealCodeAndReleasesTheLock) {
    REQUIRE_STAND_INS();
    struct Row {
        std::string text;
        int32_t result;
        unsigned char busAddress;
    };
    const Row rows[] = {
        // The serial plug-in cannot use the text: a listener parameter error.
        {"com:busaddress=9", QUIRN_ERR_LISTENER_PARAMETER, 0xFF},
        // The port does not open: the plug-in's code.
        {std::string("com:device=") + kAbsentDevice + ":busaddress=9", ZKCOM_ERR_OPEN, 9},
    };
    EXPECT_EQ(listener->start(nullptr), QUIRN_ERR_LISTENER_PARAMETER);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_EQ(listener->start(row.text.c_str()), row.result);
            EXPECT_EQ(rig.stack.m_busAddress, row.busAddress);
            EXPECT_TRUE(lockIsFree(rig.stack));
            EXPECT_EQ(rig.stack.m_acceptedPluginType.load(), 0);
            EXPECT_EQ(rig.events.calls, 0);
            EXPECT_EQ(listener->parameter(), "");
            EXPECT_TRUE(rig.logger.has("Accept COM canceled"));
        }
    }
}

TEST_F(ComListenerTest, StopMakesTheTakenOverPluginAnswerDisconnected) {
    REQUIRE_STAND_INS();
    sim::SimReader host(sim::Mode::TwoPort);
    const std::string pty = host.openPty();
    const std::string text = "com:device=" + pty;
    ASSERT_EQ(listener->start(text.c_str()), 0);
    EXPECT_TRUE(rig.logger.has("Accept COM: " + text));
    EXPECT_EQ(rig.events.peer, "COM from host connection");
    EXPECT_EQ(rig.events.pluginType, QUIRN_PLUGIN_COM);
    EXPECT_TRUE(rig.events.lockHeld);
    EXPECT_EQ(listener->parameter(), text);
    auto* plugin = dynamic_cast<QuirnPluginCom*>(rig.stack.m_plugin.get());
    ASSERT_NE(plugin, nullptr);
    EXPECT_TRUE(plugin->listenerAccepted());
    const int32_t port = rig.events.portHandle;
    // The core sets the stack's accepted type from the plug-in it was handed.
    rig.stack.m_acceptedPluginType = QUIRN_PLUGIN_COM;
    const sim::Bytes request = readerInfoFrame();
    EXPECT_GT(plugin->pliTransmit(port, request.data(), static_cast<uint32_t>(request.size())), 0);
    ASSERT_TRUE(host.waitCommands(1, 3000));

    listener->stop();
    EXPECT_EQ(rig.stack.m_acceptedPluginType.load(), 0);
    EXPECT_EQ(listener->parameter(), "");
    unsigned char buffer[64];
    EXPECT_EQ(plugin->pliTransmit(port, request.data(), static_cast<uint32_t>(request.size())),
              QUIRN_ERR_DISCONNECTED_BY_PEER);
    EXPECT_EQ(plugin->pliReceive(port, buffer, sizeof(buffer)), QUIRN_ERR_DISCONNECTED_BY_PEER);
    EXPECT_EQ(plugin->pliLastError(port), QUIRN_ERR_DISCONNECTED_BY_PEER);
    EXPECT_FALSE(host.waitCommands(2, 100));  // nothing more reached the line
    // The port still closes.
    EXPECT_EQ(plugin->pliDisconnect(port), 0);
    rig.stack.m_connectionLock.release();

    // A host connect is not affected by a stack whose accepted type is 0.
    QuirnPlugin* own = kCom(rig);
    const int32_t ownPort = own->pliConnect(text.c_str());
    ASSERT_GE(ownPort, 0);
    EXPECT_GT(own->pliTransmit(ownPort, request.data(), static_cast<uint32_t>(request.size())), 0);
    EXPECT_EQ(own->pliDisconnect(ownPort), 0);
}

// A plug-in built for a host connect (as the transport table builds it) has
// no accepted connection to take over: -5010, nothing opened, no last error.
TEST(SerialPlugin, AcceptWithoutListenerOfferGivesNullPointerError) {
    for (const bool withListener : {false, true}) {
        SCOPED_TRACE(withListener);
        Rig rig;
        if (withListener) rig.listen<QuirnListenerCom>();
        auto* plugin = rig.plug<QuirnPluginCom>();
        EXPECT_EQ(plugin->pliAccept(), QUIRN_ERR_NULL_POINTER);
        EXPECT_EQ(plugin->pliLastError(-1), 0);
        EXPECT_FALSE(plugin->listenerAccepted());
        EXPECT_TRUE(rig.logger.has("Dynamic_cast error on accept"));
    }
}

// ---------------------------------------------------------------- over the fake library

namespace {

// The fake's call list with every port handle written as P.
std::string portsAsP(const std::string& calls) {
    std::istringstream lines(calls);
    std::string out;
    for (std::string line; std::getline(lines, line);) {
        const size_t blank = line.find(' ');
        const bool withPort = line.compare(0, 4, "Set ") == 0 || line.compare(0, 4, "Cmd ") == 0 ||
                              line.compare(0, 6, "Close ") == 0;
        if (withPort && blank + 1 < line.size() && line[blank + 1] != '0') {
            const size_t end = line.find_first_not_of("0123456789", blank + 1);
            line.replace(blank + 1, (end == std::string::npos ? line.size() : end) - blank - 1, "P");
        }
        out += line + "\n";
    }
    return out;
}

}  // namespace

TEST(FakeDeviceLibraries, SerialConnectOrderAndRefusedSteps) {
    REQUIRE_FAKE_LIBRARIES();
    FakeCom fake;
    ASSERT_TRUE(fake.ok());
    struct Row {
        const char* refused;  // null: none
        int32_t result;
        std::string calls;  // after the open; port 3 and up
    };
    const std::string fixed = "Set P UseARVO=1\nSet P Opt4ZKSP=1\nSet P TIMEOUT=300\nSet P TxTimeControl=0\n"
                              "Set P BUSADDRESS=5\n";
    const Row rows[] = {
        {nullptr, 0, fixed + "Set P baud=38400\nSet P frame=8E1\nCmd P SETRTS=ON\nCmd P SETDTR=ON\n"},
        // A refused fixed setting does not stop the connect.
        {"TIMEOUT", 0, fixed + "Set P baud=38400\nSet P frame=8E1\nCmd P SETRTS=ON\nCmd P SETDTR=ON\n"},
        // A refused baud rate skips the rest (and the settling wait); the port is closed again.
        {"baud", -77, fixed + "Set P baud=38400\nClose P\n"},
        {"SETRTS", -78, fixed + "Set P baud=38400\nSet P frame=8E1\nCmd P SETRTS=ON\nClose P\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.refused != nullptr ? row.refused : "none");
        fake.reset();
        if (row.refused != nullptr) fake.refuse(row.refused, row.result != 0 ? row.result : -79);
        Rig rig;
        QuirnPlugin* plugin = kCom(rig);
        const Clock::time_point before = Clock::now();
        const int32_t port = plugin->pliConnect("com:device=/dev/ttyFAKE0:busaddress=5");
        const auto took = Clock::now() - before;
        EXPECT_EQ(portsAsP(fake.calls()), "Set 0 PORTPREFIX=/dev/ttyFAKE\nOpen /dev/ttyFAKE0\n" + row.calls);
        if (row.result == 0) {
            EXPECT_GE(port, 0);
            EXPECT_GE(took, std::chrono::milliseconds(95));
            EXPECT_EQ(fake.openPorts(), 1);
            EXPECT_EQ(plugin->pliDisconnect(port), 0);
        } else {
            EXPECT_EQ(port, row.result);
            EXPECT_LT(took, std::chrono::milliseconds(95));
            EXPECT_EQ(fake.openPorts(), 0);
        }
    }
}

TEST(FakeDeviceLibraries, SerialTransmitCountStandsAsLastError) {
    REQUIRE_FAKE_LIBRARIES();
    FakeCom fake;
    ASSERT_TRUE(fake.ok());
    fake.transmitResult(10);
    Rig rig;
    QuirnPlugin* plugin = kCom(rig);
    const int32_t port = plugin->pliConnect("com:device=/dev/ttyFAKE0");
    ASSERT_GE(port, 0);
    const sim::Bytes request = readerInfoFrame();
    EXPECT_EQ(plugin->pliTransmit(port, request.data(), static_cast<uint32_t>(request.size())), 10);
    EXPECT_EQ(plugin->pliLastError(port), 10);
    // -1030 from the library is "no data yet" and leaves the last error alone.
    unsigned char buffer[32];
    EXPECT_EQ(plugin->pliReceive(port, buffer, sizeof(buffer)), QUIRN_NO_DATA);
    EXPECT_EQ(plugin->pliLastError(port), 10);
    EXPECT_EQ(plugin->pliDisconnect(port), 0);
}

TEST(FakeDeviceLibraries, SerialListenerHandsOverOrClosesThePort) {
    REQUIRE_FAKE_LIBRARIES();
    struct Row {
        int32_t answer;
        int32_t result;
    };
    const char* text = "com:device=/dev/ttyFAKE0:busaddress=3";
    const Row rows[] = {{0, 0}, {5, 0}, {QUIRN_ERR_TERMINATING, QUIRN_ERR_TERMINATING}};
    FakeCom serial;
    ASSERT_TRUE(serial.ok());
    ASSERT_EQ(serial.openPorts(), 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.answer);
        Rig rig;
        rig.events.answer = row.answer;
        QuirnListenerCom* listener = rig.listen<QuirnListenerCom>();
        EXPECT_EQ(listener->start(text), row.result);
        // What the listener handed over.
        EXPECT_EQ(rig.events.calls, 1);
        EXPECT_EQ(rig.events.pluginType, QUIRN_PLUGIN_COM);
        EXPECT_GE(rig.events.portHandle, 0);
        EXPECT_EQ(rig.events.peer, "COM from host connection");
        EXPECT_TRUE(rig.events.lockHeld);
        EXPECT_EQ(rig.stack.m_busAddress, 3);
        // And what it left: a taken connection keeps lock and port, a refused one neither.
        const bool taken = row.result >= 0;
        EXPECT_EQ(lockIsFree(rig.stack), !taken);
        EXPECT_EQ(serial.openPorts(), taken ? 1 : 0);
        EXPECT_EQ(listener->parameter(), taken ? text : "");
        EXPECT_EQ(rig.stack.m_acceptedPluginType.load(), taken ? QUIRN_PLUGIN_COM : 0);
        EXPECT_EQ(rig.logger.has("Accept COM canceled"), !taken);
        if (taken) {
            // A second start finds the lock held.
            EXPECT_EQ(listener->start(text), QUIRN_ERR_LISTENER_RUNNING);
            listener->stop();
            EXPECT_EQ(listener->parameter(), "");
            // The plug-in owns the port: it goes with the plug-in.
            rig.stack.m_plugin.reset();
            EXPECT_EQ(serial.openPorts(), 0);
            rig.stack.m_connectionLock.release();
        }
    }
    Rig rig;
    EXPECT_EQ(rig.listen<QuirnListenerCom>()->start("com:device=/dev/absent0"), ZKCOM_ERR_PARAMETER);
    EXPECT_TRUE(lockIsFree(rig.stack));
    EXPECT_EQ(rig.events.calls, 0);
}
