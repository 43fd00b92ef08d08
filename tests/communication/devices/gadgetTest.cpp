// Tests of the USB-gadget transport: the listener and plug-in on the classes
// over the gadget stand-in, a reader object behind QUIRN_StartListener with
// the simulated reader playing the USB host on the stand-in's socket, and,
// over the fake library, what no host shows on demand (a failing receive, a
// transmit's own result, the handles the listener stops).
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iterator>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "deviceRig.h"
#include "joiningThread.h"
#include "quirn.h"
#include "simReader.h"
#include "quirnAppEvents.h"
#include "tempFolder.h"
#include "testFrames.h"

namespace {

using Clock = std::chrono::steady_clock;
using apptest::AppEvents;
using apptest::transceive;
using sim::Bytes;

constexpr const char* kRequired = "usbcontroller=udc0:readertype=RT:deviceid=00AB12:family=FAM:interface=IF";

std::string gadgetText(const std::string& extra = "") { return std::string("gadget:") + kRequired + extra; }

long elapsedMs(Clock::time_point since) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

int countEntries(const char* dir) {
    int n = 0;
    DIR* d = ::opendir(dir);
    while (d != nullptr && ::readdir(d) != nullptr) ++n;
    if (d != nullptr) ::closedir(d);
    return n;
}

// A folder of USB device controllers for the stand-in (ZKGADGET_DIR).
struct Controllers {
    testsupport::TempFolder dir{"kelm-gadget"};
    ScopedEnv env{"ZKGADGET_DIR", dir.path().c_str()};

    std::string socket(const std::string& controller = "udc0") const { return dir.file(controller); }
    std::string texts(const std::string& controller = "udc0") const { return dir.file(controller + ".texts"); }
    // The lines the stand-in wrote for a started gadget, in record order.
    std::vector<std::string> lines(const std::string& controller = "udc0") const {
        std::vector<std::string> result;
        std::ifstream in(texts(controller));
        for (std::string line; std::getline(in, line);) result.push_back(line);
        return result;
    }
    bool empty() const { return countEntries(dir.path().c_str()) == 2; }
};

const unsigned char kFrame[] = {0x02, 0x00, 0x07, 0xFF, 0x65, 0x00, 0x00};

}  // namespace

// ---------------------------------------------------------------- listener on the classes

// Every refusal answers its code and leaves nothing started: no gadget (the
// controllers' folder stays empty), no hand-over, the lock as it was.
TEST(GadgetListener, StartRefusals) {
    REQUIRE_STAND_INS();
    struct Row {
        std::string name;
        std::string text;
        bool nullText = false;
        bool events = true;
        bool lockHeld = false;
        const char* version = nullptr;  // ZKGADGET_VERSION while the listener is built
        int32_t result;
        const char* logLine = nullptr;
    };
    std::vector<Row> rows = {
        {"null text", "", true, true, false, nullptr, QUIRN_ERR_LISTENER_PARAMETER},
        {"nobody to hand over to", gadgetText(), false, false, false, nullptr, QUIRN_ERR_LISTENER_RUNNING},
        {"library too old", gadgetText(), false, true, false, "0.0.9", QUIRN_ERR_PLUGIN_VERSION,
         "ZKGADGET version mismatch: required 00.01.00 - available 00.00.09"},
        {"release candidate of the least version", gadgetText(), false, true, false, "0.1.0-rc1",
         QUIRN_ERR_PLUGIN_VERSION, "ZKGADGET version mismatch: required 00.01.00 - available 00.01.00-rc1"},
        {"lock held", gadgetText(), false, true, true, nullptr, QUIRN_ERR_LISTENER_RUNNING, "Already started"},
        {"controller outside the folder", "gadget:usbcontroller=../udc0:readertype=:deviceid=:family=:interface=",
         false, true, false, nullptr, ZKGADGET_ERR_PARAMETER, "Start Gadget failed: rc=-1402"},
    };
    // Each required key missing in turn; the others present.
    for (const char* key : {"usbcontroller", "readertype", "deviceid", "family", "interface"}) {
        std::string text = "gadget";
        for (const char* other : {"usbcontroller", "readertype", "deviceid", "family", "interface"})
            if (std::string(other) != key) text += std::string(":") + other + "=x";
        rows.push_back({std::string("without ") + key, text + ":manufacturer=m", false, true, false, nullptr,
                        QUIRN_ERR_LISTENER_PARAMETER});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Controllers controllers;
        ScopedEnv version("ZKGADGET_VERSION", row.version);
        Rig rig;
        if (!row.events) rig.stack.m_events = nullptr;
        if (row.lockHeld) {
            ASSERT_TRUE(rig.stack.m_connectionLock.tryTake());
        }
        QuirnListenerGadget* listener = rig.listen<QuirnListenerGadget>();
        const Clock::time_point t0 = Clock::now();
        EXPECT_EQ(listener->start(row.nullText ? nullptr : row.text.c_str()), row.result);
        if (row.lockHeld) {
            EXPECT_GE(elapsedMs(t0), 95);
            EXPECT_TRUE(rig.logger.has(" TID="));
        }
        EXPECT_EQ(rig.events.calls, 0);
        EXPECT_EQ(listener->m_portHandle.load(), -1);
        EXPECT_EQ(rig.stack.m_acceptedPluginType.load(), 0);
        EXPECT_EQ(lockIsFree(rig.stack), !row.lockHeld);
        EXPECT_TRUE(controllers.empty());
        EXPECT_FALSE(rig.logger.has("Start Gadget: ") && row.result == QUIRN_ERR_LISTENER_PARAMETER);
        if (row.logLine != nullptr) {
            EXPECT_TRUE(rig.logger.has(row.logLine));
        }
        if (row.lockHeld) rig.stack.m_connectionLock.release();
    }
}

// The stand-in writes the record's texts as the listener passed them: tags in
// any case, the first of a doubled tag, a quoted value whole with its colon,
// empty required and absent optional keys as empty texts. At exactly the
// least version.
TEST(GadgetListener, StartsTheGadgetWithTheTextsAndHandsItOver) {
    REQUIRE_STAND_INS();
    Controllers controllers;
    ScopedEnv version("ZKGADGET_VERSION", "0.1.0");
    Rig rig;
    QuirnListenerGadget* listener = rig.listen<QuirnListenerGadget>();
    const std::string text =
        "GADGET:UsbController=udc0:READERTYPE=RT-1:deviceid=00AB12:DeviceId=second:family=\"A:B c\":"
        "interface=:Manufacturer=Maker:pcsc=yes";
    ASSERT_EQ(listener->start(text.c_str()), 0);
    const std::vector<std::string> expected = {
        "usbcontroller=udc0", "deviceid=00AB12", "identification=", "family=A:B c", "manufacturer=Maker",
        "readertype=RT-1",    "interface=",      "productid=",      "pcsc=yes",     "readertypeid=",
    };
    EXPECT_EQ(controllers.lines(), expected);
    EXPECT_TRUE(rig.logger.has("Start Gadget: " + text));
    EXPECT_TRUE(rig.logger.has("ZKGADGET version: 00.01.00"));
    // Handed over: the gadget's handle as port, the peer text, type 20, lock held.
    const int32_t handle = listener->m_portHandle.load();
    EXPECT_GE(handle, 0);
    EXPECT_EQ(rig.events.calls, 1);
    EXPECT_EQ(rig.events.portHandle, handle);
    EXPECT_EQ(rig.events.peer, "USB from host connection");
    EXPECT_EQ(rig.events.pluginType, QUIRN_PLUGIN_GADGET);
    EXPECT_TRUE(rig.events.lockHeld);
    EXPECT_EQ(rig.stack.m_acceptedPluginType.load(), QUIRN_PLUGIN_GADGET);
    std::ostringstream port;
    port << " PH=0x" << std::hex << handle;
    EXPECT_TRUE(rig.logger.has(port.str()));
    EXPECT_TRUE(rig.logger.has("GADGET port accepted"));

    // A second start finds the connection standing and leaves it alone.
    const Clock::time_point t0 = Clock::now();
    EXPECT_EQ(listener->start(text.c_str()), QUIRN_ERR_LISTENER_RUNNING);
    EXPECT_GE(elapsedMs(t0), 95);
    EXPECT_TRUE(rig.logger.has("Already started"));
    EXPECT_EQ(listener->m_portHandle.load(), handle);
    EXPECT_TRUE(exists(controllers.socket()));

    // Stopped: the gadget is gone, and the adopted plug-in answers -5012 at
    // once without calling the library. The lock is the core's to release.
    QuirnPlugin* plugin = rig.stack.m_plugin.get();
    ASSERT_NE(plugin, nullptr);
    listener->stop();
    EXPECT_TRUE(controllers.empty());
    EXPECT_EQ(rig.stack.m_acceptedPluginType.load(), 0);
    EXPECT_EQ(listener->m_portHandle.load(), -1);
    unsigned char buffer[64];
    const Clock::time_point t1 = Clock::now();
    EXPECT_EQ(plugin->pliTransmit(handle, kFrame, sizeof kFrame), QUIRN_ERR_DISCONNECTED_BY_PEER);
    EXPECT_EQ(plugin->pliReceive(handle, buffer, sizeof buffer), QUIRN_ERR_DISCONNECTED_BY_PEER);
    EXPECT_LT(elapsedMs(t1), 250);
    EXPECT_EQ(plugin->pliLastError(handle), QUIRN_ERR_DISCONNECTED_BY_PEER);
    EXPECT_EQ(rig.logger.count("QuirnPluginGadget::pliReceive:"), 1);
    EXPECT_EQ(rig.logger.count(port.str() + " QuirnPluginGadget::pliTransmit:"), 1);
    EXPECT_FALSE(lockIsFree(rig.stack));
    rig.stack.m_connectionLock.release();
}

// The core refusing the connection, or the plug-in not finding the listener on
// the stack: the gadget is stopped again and the lock is free.
TEST(GadgetListener, RefusedHandOverStopsTheGadget) {
    REQUIRE_STAND_INS();
    struct Row {
        const char* name;
        bool onStack;
        int32_t answer;
        int32_t result;
    };
    const Row rows[] = {
        {"reader object terminating", true, QUIRN_ERR_TERMINATING, QUIRN_ERR_TERMINATING},
        {"listener not on the stack", false, 0, QUIRN_ERR_NULL_POINTER},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Controllers controllers;
        Rig rig;
        rig.events.answer = row.answer;
        QuirnListenerGadget* onStack = row.onStack ? rig.listen<QuirnListenerGadget>() : nullptr;
        std::unique_ptr<QuirnListenerGadget> aside(row.onStack ? nullptr : new QuirnListenerGadget(&rig.stack));
        QuirnListenerGadget* listener = row.onStack ? onStack : aside.get();
        EXPECT_EQ(listener->start(gadgetText().c_str()), row.result);
        EXPECT_EQ(rig.events.calls, row.onStack ? 1 : 0);
        EXPECT_TRUE(rig.logger.has("Start Gadget canceled"));
        EXPECT_EQ(rig.logger.has("Dynamic_cast error on accept"), !row.onStack);
        EXPECT_TRUE(controllers.empty());
        EXPECT_TRUE(lockIsFree(rig.stack));
        EXPECT_EQ(listener->m_portHandle.load(), -1);
        EXPECT_EQ(rig.stack.m_acceptedPluginType.load(), 0);
        EXPECT_FALSE(rig.stack.m_plugin);
        // A later start succeeds.
        if (row.onStack) {
            rig.events.answer = 0;
            EXPECT_EQ(listener->start(gadgetText().c_str()), 0);
            EXPECT_TRUE(exists(controllers.socket()));
        }
    }
}

// ---------------------------------------------------------------- plug-in on the classes

TEST(GadgetPlugin, RefusesUntilAdoptedAndOffersNoConnect) {
    REQUIRE_STAND_INS();
    unsigned char buffer[64];
    char value[8] = "x";
    {
        SCOPED_TRACE("never adopted");
        Rig rig;
        QuirnPlugin* plugin = kGadget(rig);
        EXPECT_EQ(plugin->pliConnect("gadget"), QUIRN_ERR_NOT_IMPLEMENTED);
        EXPECT_EQ(plugin->pliDisconnect(0), QUIRN_ERR_NOT_IMPLEMENTED);
        EXPECT_EQ(plugin->pliPutParam(0, "timeout", "1"), 0);
        EXPECT_EQ(plugin->pliGetParam(0, "timeout", value, sizeof value), 0);
        EXPECT_EQ(plugin->pliLastError(0), 0);
        // No gadget listener to take over from: the plug-in stays as it was.
        EXPECT_EQ(plugin->pliAccept(), QUIRN_ERR_NULL_POINTER);
        rig.listen<QuirnListenerCom>();
        EXPECT_EQ(plugin->pliAccept(), QUIRN_ERR_NULL_POINTER);
        EXPECT_EQ(rig.logger.count("Dynamic_cast error on accept"), 2);
        EXPECT_EQ(plugin->pliLastError(0), 0);
        EXPECT_EQ(plugin->pliTransmit(0, kFrame, sizeof kFrame), QUIRN_ERR_CANNOT_LOAD_PLUGIN);
        EXPECT_EQ(plugin->pliReceive(0, buffer, sizeof buffer), QUIRN_ERR_CANNOT_LOAD_PLUGIN);
        EXPECT_EQ(plugin->pliLastError(0), QUIRN_ERR_CANNOT_LOAD_PLUGIN);
        // Header form A: no port.
        EXPECT_EQ(rig.logger.count(" RH=1 QuirnPluginGadget::pliTransmit:"), 1);
        EXPECT_TRUE(rig.logger.has("QUIRN error -5021: Cannot load plugin"));
        EXPECT_STREQ(plugin->pliErrorText(ZKGADGET_ERR_PARAMETER), "");
        EXPECT_STREQ(plugin->pliLibraryVersion(), "");
        // With both conditions off nothing is written.
        rig.logger.setLogConditions("loggadget=off\nlogerror=off", '\n');
        const int before = rig.logger.count("QuirnPluginGadget");
        EXPECT_EQ(plugin->pliReceive(0, buffer, sizeof buffer), QUIRN_ERR_CANNOT_LOAD_PLUGIN);
        EXPECT_EQ(rig.logger.count("QuirnPluginGadget"), before);
    }
    {
        SCOPED_TRACE("library too old");
        ScopedEnv version("ZKGADGET_VERSION", "0.0.9");
        Rig rig;
        rig.listen<QuirnListenerGadget>();
        QuirnPlugin* plugin = kGadget(rig);
        EXPECT_EQ(plugin->pliAccept(), -1);  // nothing started: the handle is passed on as it is
        EXPECT_EQ(plugin->pliTransmit(-1, kFrame, sizeof kFrame), QUIRN_ERR_PLUGIN_VERSION);
        EXPECT_EQ(plugin->pliReceive(-1, buffer, sizeof buffer), QUIRN_ERR_PLUGIN_VERSION);
        EXPECT_STREQ(plugin->pliErrorText(QUIRN_ERR_PLUGIN_VERSION),
                     "ZKGADGET version mismatch: required 00.01.00 - available 00.00.09");
        EXPECT_EQ(rig.stack.errorText(ZKGADGET_ERR_HOST_GONE), "ZKGADGET: the host has gone");
        EXPECT_STREQ(plugin->pliLibraryVersion(), "0.0.9");
    }
}

namespace {

// The host's end of the gadget's socket, byte by byte.
class RawHost {
public:
    explicit RawHost(const std::string& path) : m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        m_connected = m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawHost() { close(); }
    RawHost(const RawHost&) = delete;
    RawHost& operator=(const RawHost&) = delete;

    bool connected() const { return m_connected; }
    bool send(const Bytes& bytes) {
        return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    void close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
    bool m_connected = false;
};

}  // namespace

// The stand-in hands the plug-in one whole frame per receive however the
// host's bytes arrive: a head no frame can have is skipped, a frame with a
// wrong CRC costs one byte, a frame in pieces comes whole, two in one write
// come one by one. A gone host is reported
// with the stand-in's code once its wait has passed, and the plug-in's pause
// after it; without a host a transmit fails after the wait.
TEST(GadgetPlugin, WholeFramesFromTheHostByteStream) {
    REQUIRE_STAND_INS();
    Controllers controllers;
    Rig rig;
    QuirnListenerGadget* listener = rig.listen<QuirnListenerGadget>();
    ASSERT_EQ(listener->start(gadgetText().c_str()), 0);
    QuirnPlugin* plugin = rig.stack.m_plugin.get();
    ASSERT_NE(plugin, nullptr);
    const int32_t port = listener->m_portHandle.load();
    unsigned char buffer[64];

    Clock::time_point t0 = Clock::now();
    EXPECT_EQ(plugin->pliTransmit(port, kFrame, sizeof kFrame), ZKGADGET_ERR_NO_HOST);
    EXPECT_GE(elapsedMs(t0), 295);
    EXPECT_EQ(plugin->pliReceive(port, buffer, sizeof buffer), QUIRN_NO_DATA);

    RawHost host(controllers.socket());
    ASSERT_TRUE(host.connected());
    const Bytes advanced = testframes::advanced({0x65});
    const Bytes enhanced = testframes::enhanced({0x22, 0x00}, 0x01);
    const Bytes standard = testframes::standard({0x52, 0x00});
    ASSERT_TRUE(host.send({0x00, 0x04, 0x01, 0x02, 0x00, 0x01}));  // no frame starts with these
    Bytes wrongCrc = standard;
    wrongCrc.back() ^= 0xFF;
    ASSERT_TRUE(host.send(wrongCrc));
    ASSERT_TRUE(host.send(Bytes(advanced.begin(), advanced.begin() + 4)));
    auto receive = [&]() {
        for (int i = 0; i < 20; ++i) {
            const int32_t r = plugin->pliReceive(port, buffer, sizeof buffer);
            if (r != QUIRN_NO_DATA) return r > 0 ? Bytes(buffer, buffer + r) : Bytes{};
        }
        return Bytes{};
    };
    ASSERT_TRUE(host.send(Bytes(advanced.begin() + 4, advanced.end())));
    EXPECT_EQ(receive(), advanced);
    Bytes both = enhanced;
    both.insert(both.end(), standard.begin(), standard.end());
    ASSERT_TRUE(host.send(both));
    EXPECT_EQ(receive(), enhanced);
    EXPECT_EQ(receive(), standard);
    EXPECT_EQ(plugin->pliTransmit(port, kFrame, sizeof kFrame), static_cast<int32_t>(sizeof kFrame));
    EXPECT_EQ(plugin->pliLastError(port), static_cast<int32_t>(sizeof kFrame));

    host.close();
    t0 = Clock::now();
    int32_t r = QUIRN_NO_DATA;
    for (int i = 0; i < 20 && r == QUIRN_NO_DATA; ++i) r = plugin->pliReceive(port, buffer, sizeof buffer);
    EXPECT_EQ(r, ZKGADGET_ERR_HOST_GONE);
    EXPECT_GE(elapsedMs(t0), 295 + 500);
    EXPECT_EQ(plugin->pliLastError(port), ZKGADGET_ERR_HOST_GONE);
    EXPECT_TRUE(rig.logger.has("ZKGADGET: the host has gone"));
    listener->stop();
    rig.stack.m_connectionLock.release();
}

// ---------------------------------------------------------------- reader object and simulated host

// The simulated reader plays the USB host on the gadget's socket: its own
// requests reach the application and are answered, the application's commands
// reach it (one-port). A host that goes does not end the connection; another
// host can come. QUIRN_StopListener ends the connection and the gadget.
TEST(GadgetSession, FramesBothWaysWithTheSimulatedHost) {
    REQUIRE_STAND_INS();
    struct Row {
        const char* name;
        QUIRN_RequestMode mode;
        sim::Mode simMode;
    };
    const Row rows[] = {{"one port", 2, sim::Mode::OnePort}, {"two ports", 1, sim::Mode::TwoPort}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const bool onePort = row.mode == 2;
        Controllers controllers;
        sim::SimReader host(row.simMode);
        host.onCommand(0x52, [](const sim::Request&) { return sim::SimReader::ok(0x52, {0x01, 0x02}); });
        AppEvents events;
        const int32_t h = QUIRN_Create(row.mode, nullptr);
        ASSERT_GT(h, 0);
        events.install(h);
        EXPECT_EQ(-5009, QUIRN_StartListener(h, "gadget:usbcontroller=udc0:deviceid=1"));
        EXPECT_EQ(-5009, QUIRN_GetLastError(h));
        EXPECT_TRUE(controllers.empty());
        ASSERT_EQ(0, QUIRN_StartListener(h, gadgetText().c_str()));
        ASSERT_TRUE(events.waitFor([&] { return events.peers.size() == 1; }));
        EXPECT_EQ(events.peers[0], "USB from host connection");
        EXPECT_EQ(-5008, QUIRN_StartListener(h, gadgetText().c_str()));

        ASSERT_TRUE(host.connectUnix(controllers.socket()));
        ASSERT_TRUE(host.sendRequest({0x22, 0x00, 0x07}));
        ASSERT_TRUE(events.waitFor([&] { return events.requests.size() == 1; }));
        EXPECT_EQ(Bytes({0x22, 0x00, 0x07}), events.requests[0]);
        ASSERT_TRUE(host.waitAnswers(1, 5000));
        EXPECT_EQ(Bytes({0x22, 0x00, 0x01}), host.answers()[0].payload);
        Bytes answer;
        if (onePort) {
            ASSERT_EQ(0, transceive(h, {0x52, 0x00}, answer));
            EXPECT_EQ(Bytes({0x52, 0x00, 0x01, 0x02}), answer);
        }

        // Bytes no frame starts with, then two requests in one write: each
        // arrives on its own.
        ASSERT_TRUE(host.sendRaw({0x00, 0x01}));
        ASSERT_TRUE(host.sendRequests({{0x22, 0x00, 0x0A}, {0x22, 0x00, 0x0B}}));
        ASSERT_TRUE(events.waitFor([&] { return events.requests.size() == 3; }));
        EXPECT_EQ(Bytes({0x22, 0x00, 0x0A}), events.requests[1]);
        EXPECT_EQ(Bytes({0x22, 0x00, 0x0B}), events.requests[2]);
        ASSERT_TRUE(host.waitAnswers(3, 5000));

        // The host goes and another comes: the connection carries on.
        host.closeConnections();
        ASSERT_TRUE(host.connectUnix(controllers.socket()));
        ASSERT_TRUE(host.sendRequest({0x22, 0x00, 0x08}));
        ASSERT_TRUE(events.waitFor([&] { return events.requests.size() == 4; }));
        EXPECT_EQ(Bytes({0x22, 0x00, 0x08}), events.requests[3]);
        ASSERT_TRUE(host.waitAnswers(4, 5000));
        EXPECT_EQ(0, events.disconnected);

        // The stop ends the connection before it returns. Two ports: with the
        // reader channel's disconnected callback; one port: the host channel
        // goes with it (the line may have reported the stop itself just before).
        EXPECT_EQ(0, QUIRN_StopListener(h));
        if (onePort) {
            EXPECT_EQ(QUIRN_ERR_NOT_CONNECTED, transceive(h, {0x52, 0x00}, answer));
            EXPECT_TRUE(events.waitFor([&] { return events.disconnected <= 1; }, 0));
        } else {
            EXPECT_TRUE(events.waitFor([&] { return events.disconnected == 1; }, 0));
        }
        EXPECT_TRUE(controllers.empty());
        // The next start finds the lock free again.
        ASSERT_EQ(0, QUIRN_StartListener(h, gadgetText().c_str()));
        ASSERT_TRUE(events.waitFor([&] { return events.peers.size() == 2; }));
        EXPECT_EQ(0, QUIRN_Delete(h));
        EXPECT_TRUE(controllers.empty());
        host.stop();
    }
}

// One transmit and one receive at once on the gadget: the application's
// commands and the host's requests cross on the one connection.
TEST(GadgetSession, TransmitAndReceiveAtOnce) {
    REQUIRE_STAND_INS();
    constexpr int kEach = 40;
    Controllers controllers;
    sim::SimReader host(sim::Mode::OnePort);
    host.onCommand(0x52, [](const sim::Request& r) { return sim::SimReader::ok(0x52, r.payload); });
    AppEvents events;
    const int32_t h = QUIRN_Create(2, nullptr);
    ASSERT_GT(h, 0);
    events.install(h);
    ASSERT_EQ(0, QUIRN_StartListener(h, gadgetText().c_str()));
    ASSERT_TRUE(host.connectUnix(controllers.socket()));
    // The gadget has taken the host once a first request is through.
    ASSERT_TRUE(host.sendRequest({0x22, 0x00}));
    ASSERT_TRUE(host.waitAnswers(1, 5000));
    std::atomic<int> failures{0};
    {
        testsupport::JoiningThread requests([&] {
            for (int i = 0; i < kEach; ++i)
                if (!host.sendRequest({0x22, 0x00, static_cast<unsigned char>(i)})) ++failures;
        });
        for (int i = 0; i < kEach; ++i) {
            Bytes answer;
            if (transceive(h, {0x52, 0x00, static_cast<unsigned char>(i)}, answer) != 0) ++failures;
        }
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(host.waitAnswers(kEach + 1, 10000));
    EXPECT_TRUE(events.waitFor([&] { return events.requests.size() == kEach + 1; }, 10000));
    EXPECT_EQ(0, QUIRN_Delete(h));
    host.stop();
}

namespace {

int openDescriptors() { return countEntries("/proc/self/fd"); }
int threads() { return countEntries("/proc/self/task"); }

// Counts that settle as threads of ended connections finish.
bool settlesAtMost(int (*count)(), int most) {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    while (count() > most) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace

TEST(GadgetSession, StartStopCyclesLeaveNothingBehind) {
    REQUIRE_STAND_INS();
    Controllers controllers;
    AppEvents events;
    const int32_t h = QUIRN_Create(2, nullptr);
    ASSERT_GT(h, 0);
    events.install(h);
    const std::string text = gadgetText();
    auto cycle = [&](int n) {
        ASSERT_EQ(0, QUIRN_StartListener(h, text.c_str())) << n;
        ASSERT_TRUE(events.waitFor([&] { return events.peers.size() == static_cast<size_t>(n); })) << n;
        // The connection has ended when the stop returns: the next start finds the lock free.
        ASSERT_EQ(0, QUIRN_StopListener(h)) << n;
    };
    for (int n = 1; n <= 3; ++n) cycle(n);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    ASSERT_TRUE(settlesAtMost(threads, threads()));
    const int descriptors = openDescriptors();
    const int threadCount = threads();
    for (int n = 4; n < 204 && !testing::Test::HasFatalFailure(); ++n) cycle(n);
    EXPECT_TRUE(settlesAtMost(openDescriptors, descriptors)) << openDescriptors() << " > " << descriptors;
    EXPECT_TRUE(settlesAtMost(threads, threadCount)) << threads() << " > " << threadCount;
    EXPECT_TRUE(controllers.empty());
    EXPECT_EQ(0, QUIRN_Delete(h));
}

// ---------------------------------------------------------------- over the fake library

namespace {

// The fake gadget library, kept open while the object lives, with its
// test-only entry points.
class FakeGadget {
public:
    FakeGadget() : m_handle(::dlopen("libzkgadget.so", RTLD_NOW)) {
        if (m_handle == nullptr) return;
        running = reinterpret_cast<int (*)()>(::dlsym(m_handle, "ZKFAKE_GadgetsRunning"));
        lastStopped = reinterpret_cast<int (*)()>(::dlsym(m_handle, "ZKFAKE_LastStopped"));
        setReceiveResult = reinterpret_cast<void (*)(int)>(::dlsym(m_handle, "ZKFAKE_SetReceiveResult"));
        setTransmitResult = reinterpret_cast<void (*)(int)>(::dlsym(m_handle, "ZKFAKE_SetTransmitResult"));
    }
    ~FakeGadget() {
        if (setReceiveResult != nullptr) setReceiveResult(0);
        if (setTransmitResult != nullptr) setTransmitResult(-1);
        if (m_handle != nullptr) ::dlclose(m_handle);
    }
    FakeGadget(const FakeGadget&) = delete;
    FakeGadget& operator=(const FakeGadget&) = delete;
    bool ok() const {
        return running != nullptr && lastStopped != nullptr && setReceiveResult != nullptr &&
               setTransmitResult != nullptr;
    }

    int (*running)() = nullptr;
    int (*lastStopped)() = nullptr;
    void (*setReceiveResult)(int) = nullptr;
    void (*setTransmitResult)(int) = nullptr;

private:
    void* m_handle;
};

constexpr int32_t kFakeHandle = 0x2A;

}  // namespace

TEST(FakeDeviceLibraries, GadgetListenerHandsOverOrStopsTheGadget) {
    REQUIRE_FAKE_LIBRARIES();
    const FakeGadget fake;
    ASSERT_TRUE(fake.ok());
    ASSERT_EQ(fake.running(), 0);
    for (const int32_t answer : {int32_t{0}, int32_t{QUIRN_ERR_TERMINATING}}) {
        SCOPED_TRACE(answer);
        Rig rig;
        rig.events.answer = answer;
        QuirnListenerGadget* listener = rig.listen<QuirnListenerGadget>();
        const bool taken = answer >= 0;
        EXPECT_EQ(listener->start(gadgetText().c_str()), answer);
        EXPECT_EQ(rig.events.calls, 1);
        EXPECT_EQ(rig.events.portHandle, kFakeHandle);
        EXPECT_EQ(lockIsFree(rig.stack), !taken);
        EXPECT_EQ(fake.running(), taken ? 1 : 0);
        if (!taken) {
            EXPECT_EQ(fake.lastStopped(), kFakeHandle);
        } else {
            listener->stop();
            EXPECT_EQ(fake.lastStopped(), kFakeHandle);
            EXPECT_EQ(fake.running(), 0);
            rig.stack.m_connectionLock.release();
        }
    }
    {
        // A listener that never started stops the handle -1 when it goes.
        Rig rig;
        rig.listen<QuirnListenerGadget>();
        rig.stack.m_listener.reset();
        EXPECT_EQ(fake.lastStopped(), -1);
    }
    Rig rig;
    EXPECT_EQ(rig.listen<QuirnListenerGadget>()->start(
                  "gadget:usbcontroller=absent:readertype=:deviceid=:family=:interface="),
              ZKGADGET_ERR_PARAMETER);
    EXPECT_TRUE(rig.logger.has("Start Gadget failed: rc=-1402"));
    EXPECT_TRUE(lockIsFree(rig.stack));
    EXPECT_EQ(fake.running(), 0);
}

namespace {
void ignoreSignal(int) {}
}  // namespace

// A failed receive returns its code no sooner than 500 ms after the library
// call, also while signals keep interrupting the wait; nothing received keeps
// the last error. A transmit's result, also 10, is the last error.
TEST(FakeDeviceLibraries, GadgetPluginPassesTheLibraryResults) {
    REQUIRE_FAKE_LIBRARIES();
    const FakeGadget fake;
    ASSERT_TRUE(fake.ok());
    Rig rig;
    QuirnListenerGadget* listener = rig.listen<QuirnListenerGadget>();
    ASSERT_EQ(listener->start(gadgetText().c_str()), 0);
    QuirnPlugin* plugin = rig.stack.m_plugin.get();
    ASSERT_NE(plugin, nullptr);
    unsigned char buffer[64];

    EXPECT_EQ(plugin->pliReceive(kFakeHandle, buffer, sizeof buffer), QUIRN_NO_DATA);
    fake.setTransmitResult(10);
    EXPECT_EQ(plugin->pliTransmit(kFakeHandle, kFrame, sizeof kFrame), 10);
    EXPECT_EQ(plugin->pliLastError(kFakeHandle), 10);
    fake.setTransmitResult(ZKGADGET_ERR_HOST_GONE);
    EXPECT_EQ(plugin->pliTransmit(kFakeHandle, kFrame, sizeof kFrame), ZKGADGET_ERR_HOST_GONE);
    EXPECT_EQ(rig.logger.count("PH=0x2a QuirnPluginGadget::pliTransmit:"), 1);
    EXPECT_TRUE(rig.logger.has("fake ZKGADGET: error"));

    struct sigaction action {};
    action.sa_handler = ignoreSignal;
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
    fake.setReceiveResult(ZKGADGET_ERR_HOST_GONE);
    std::atomic<bool> done{false};
    std::atomic<long> took{0};
    std::atomic<int32_t> result{0};
    {
        testsupport::JoiningThread receiver([&] {
            const Clock::time_point t0 = Clock::now();
            result = plugin->pliReceive(kFakeHandle, buffer, sizeof buffer);
            took = elapsedMs(t0);
            done = true;
        });
        const pthread_t target = receiver.native_handle();
        for (int i = 0; i < 20 && !done.load(); ++i) {
            ::pthread_kill(target, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(result.load(), ZKGADGET_ERR_HOST_GONE);
    EXPECT_GE(took.load(), 500);
    EXPECT_EQ(plugin->pliLastError(kFakeHandle), ZKGADGET_ERR_HOST_GONE);
    EXPECT_EQ(rig.logger.count("PH=0x2a QuirnPluginGadget::pliReceive:"), 1);
    fake.setReceiveResult(0);
    EXPECT_EQ(plugin->pliReceive(kFakeHandle, buffer, sizeof buffer), QUIRN_NO_DATA);
    EXPECT_EQ(plugin->pliLastError(kFakeHandle), ZKGADGET_ERR_HOST_GONE);
    listener->stop();
    rig.stack.m_connectionLock.release();
}

// ---------------------------------------------------------------- gadget library without an entry point

TEST(GadgetMissingReceive, ListenerReportsTheMissingEntryPoint) {
    if (scenario() != "gadget-missing-receive") GTEST_SKIP() << "runs as devices.gadget_missing_entry_point";
    Controllers controllers;
    Rig rig;
    QuirnListenerGadget* listener = rig.listen<QuirnListenerGadget>();
    EXPECT_TRUE(rig.logger.has("Load ZKGADGET failed: ZKGADGET_Receive"));
    EXPECT_EQ(listener->start(gadgetText().c_str()), QUIRN_ERR_CANNOT_LOAD_PLUGIN);
    EXPECT_EQ(rig.events.calls, 0);
    EXPECT_TRUE(lockIsFree(rig.stack));
    EXPECT_TRUE(controllers.empty());
}
