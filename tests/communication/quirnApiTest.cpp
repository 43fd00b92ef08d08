// The exported function interface, end to end against the simulated reader
// over loopback TCP.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "joiningThread.h"
#include "quirn.h"
#include "simReader.h"
#include "quirnAppEvents.h"
#include "tempFolder.h"

using apptest::AppEvents;
using apptest::transceive;
using sim::Bytes;

namespace {

// Returns the number of names readdir yields, "." and ".." among them, and 0 if the folder cannot
// be opened. For /proc/self/fd the descriptor that opendir itself holds is counted too, so the
// figures mean something only when compared with each other.
int countEntries(const char* dir) {
    int n = 0;
    DIR* d = opendir(dir);
    while (d && readdir(d)) ++n;
    if (d) closedir(d);
    return n;
}

std::string tcpConnector(int port) { return "TCP:IpAddress=127.0.0.1:Port=" + std::to_string(port); }

// Lets a simulated reader listen, notes the port it got and stops it again. Nothing holds the port
// afterwards, so callers use it at once: as a listener port, or as one where a connect finds
// nobody.
int freePort() {
    sim::SimReader probe(sim::Mode::TwoPort);
    const int port = probe.listenTcp();
    probe.stop();
    return port;
}

}  // namespace

TEST(QuirnApi, UnknownHandles) {
    EXPECT_STREQ("01.00.02", QUIRN_GetVersion());
    // 0 and 0x0FFFFFFF are no handles of a created reader, and -5 lies just past the
    // pseudo-handles -1 to -4 used below.
    for (int32_t h : {0, -5, 0x0FFFFFFF}) {
        EXPECT_EQ(-5002, QUIRN_GetLastError(h));
        EXPECT_STREQ("", QUIRN_GetLastErrorText(h));
        EXPECT_EQ(-5002, QUIRN_ConnectByHost(h, "tcp"));
        EXPECT_EQ(-5002, QUIRN_DisconnectByHost(h));
        EXPECT_EQ(-5002, QUIRN_Delete(h));
        EXPECT_EQ(-5002, QUIRN_Terminate(h));
        EXPECT_EQ(-5002, QUIRN_StartListener(h, "tcp:port=1"));
        EXPECT_EQ(-5002, QUIRN_GetLowLevelPortHandle(h));
        EXPECT_EQ(-5002, QUIRN_SetReceiveTimeout(h, 1));
        EXPECT_EQ(-5002, QUIRN_AppendLogMessage(h, "x"));
        EXPECT_STREQ("", QUIRN_GetConnector(h));
        EXPECT_STREQ("", QUIRN_GetConnectionState(h));
        // Filled with 9 so that a write by the refused call would show; both the length and the
        // first byte must come back as they were.
        unsigned char answer[4] = {9, 9, 9, 9};
        uint32_t length = 4;
        const unsigned char req[] = {0x52, 0x00};
        EXPECT_EQ(-5002, QUIRN_Transceive(h, req, 2, answer, &length));
        EXPECT_EQ(4u, length);
        EXPECT_EQ(9, answer[0]);
    }
    // The discovery managers answer through the pseudo-handles.
    for (int32_t h : {-1, -2, -3, -4}) {
        EXPECT_EQ(0, QUIRN_GetLastError(h)) << h;
        EXPECT_STREQ("Ok, no error", QUIRN_GetLastErrorText(h)) << h;
    }
}

TEST(QuirnApi, CreateStatesTimeoutsAndDelete) {
    const int32_t one = QUIRN_Create(2, nullptr);
    const int32_t two = QUIRN_Create(1, "TCP:IpAddress=127.0.0.1");
    ASSERT_GT(one, 0);
    // Handles count upwards by one, which HandleWalk relies on as well when it skips older handles
    // with h < a.
    EXPECT_EQ(one + 1, two);
    EXPECT_STREQ("SingleCh=Discon", QUIRN_GetConnectionState(one));
    EXPECT_STREQ("AppCh=Discon:RdrCh=Discon", QUIRN_GetConnectionState(two));
    // The default timeout depends on the mode: 5000 for the one-port reader (mode 2), -1 for the
    // two-port reader (mode 1).
    EXPECT_EQ(5000, QUIRN_GetReceiveTimeout(one));
    EXPECT_EQ(-1, QUIRN_GetReceiveTimeout(two));
    EXPECT_STREQ("TCP:IpAddress=127.0.0.1", QUIRN_GetConnector(two));
    EXPECT_EQ(-1, QUIRN_GetLowLevelPortHandle(one));
    EXPECT_EQ(0, QUIRN_GetLastError(one));
    EXPECT_STREQ("Ok, no error", QUIRN_GetLastErrorText(one));
    // Not connected.
    Bytes answer;
    EXPECT_EQ(-5018, transceive(one, {0x52, 0x00}, answer));
    EXPECT_EQ(-5018, QUIRN_GetLastError(one));
    EXPECT_STREQ("QUIRN error -5018: Not connected", QUIRN_GetLastErrorText(one));
    // Disconnecting a reader that has no connection is a success, unlike a transceive, which gives
    // -5018.
    EXPECT_EQ(0, QUIRN_DisconnectByHost(one));
    // No connector at all, and a keyword without plug-in.
    EXPECT_EQ(-5020, QUIRN_ConnectByHost(one, nullptr));
    // An unknown keyword gives the same code as no connector at all, while "gadget" below is told
    // apart with -5024.
    EXPECT_EQ(-5020, QUIRN_ConnectByHost(one, "udp:x=1"));
    EXPECT_EQ(-5024, QUIRN_ConnectByHost(one, "gadget"));
    EXPECT_STREQ("SingleCh=Discon", QUIRN_GetConnectionState(one));
    EXPECT_EQ(0, QUIRN_AppendLogMessage(one, nullptr));
    EXPECT_EQ(0, QUIRN_Delete(one));
    // The first delete removed the handle, so from here on it is answered like one that never
    // existed.
    EXPECT_EQ(-5002, QUIRN_Delete(one));
    EXPECT_EQ(-5002, QUIRN_Terminate(one));
    EXPECT_EQ(0, QUIRN_Delete(two));
}

TEST(QuirnApi, HandleWalk) {
    const int32_t a = QUIRN_Create(1, nullptr), b = QUIRN_Create(1, nullptr), c = QUIRN_Create(1, nullptr);
    std::vector<int32_t> seen;
    // Argument 0 starts the walk at the beginning and 1 goes on from the last handle returned; a
    // result of 0 marks the end. Handles below a may be left from elsewhere in the process and are
    // not collected.
    for (int32_t h = QUIRN_NextReaderHandle(0); h != 0; h = QUIRN_NextReaderHandle(1))
        if (h >= a) seen.push_back(h);
    EXPECT_EQ((std::vector<int32_t>{a, b, c}), seen);
    EXPECT_EQ(0, QUIRN_NextReaderHandle(1));
    // A handle deleted during the walk is skipped.
    int32_t h = QUIRN_NextReaderHandle(0);
    while (h != 0 && h < a) h = QUIRN_NextReaderHandle(1);
    EXPECT_EQ(a, h);
    // The walk stands at a when b, the next in line, is deleted. The following step must therefore
    // give c, neither b nor the end of the walk.
    QUIRN_Delete(b);
    EXPECT_EQ(c, QUIRN_NextReaderHandle(1));
    QUIRN_Delete(a);
    QUIRN_Delete(c);
}

// The transports the sessions below run over: where the simulated reader
// listens, the connector that reaches it, and where the host's listener
// waits for the reader's own connection. Socket files go into the session's
// own folder.
struct Transport {
    const char* name;
    // When false, the OnePort session skips the check of the handle bits and the timed disconnect
    // with its reconnect.
    bool tcpPortHandle;  // port handles from the TCP plug-in's counter
    std::string (*serve)(sim::SimReader& reader, const testsupport::TempFolder& dir);  // listens; returns the connector
    // Besides the parameter for QUIRN_StartListener it fills in address and port, which the test
    // then passes to readerConnects so that both sides meet at the same place.
    std::string (*listen)(const testsupport::TempFolder& dir, std::string& address, int& port);  // host listener parameter
    bool (*readerConnects)(sim::SimReader& reader, const std::string& address, int port);
};

// The lambdas capture nothing, so they convert to the plain function pointers of Transport. What a
// case needs to remember travels through the folder, the address and the port.
const Transport kTransports[] = {
    {"IPv4", true, [](sim::SimReader& r, const testsupport::TempFolder&) { return tcpConnector(r.listenTcp("127.0.0.1")); },
     [](const testsupport::TempFolder&, std::string& a, int& p) {
         a = "127.0.0.1";
         p = freePort();
         return "TCP:IpAddress=127.0.0.1:Port=" + std::to_string(p);
     },
     [](sim::SimReader& r, const std::string& a, int p) { return r.connectTcp(a, p); }},
    {"IPv6", true,
     [](sim::SimReader& r, const testsupport::TempFolder&) {
         // The quotes keep the colons of the IPv6 address apart from those that separate the
         // connector's fields.
         return "TCP:IpAddress=\"::1\":Port=" + std::to_string(r.listenTcp("::1"));
     },
     [](const testsupport::TempFolder&, std::string& a, int& p) {
         a = "::1";
         p = freePort();
         return "TCP:IpAddress=\"::1\":Port=" + std::to_string(p);
     },
     [](sim::SimReader& r, const std::string& a, int p) { return r.connectTcp(a, p); }},
    {"UnixPath", true,
     [](sim::SimReader& r, const testsupport::TempFolder& dir) {
         r.listenUnix(dir.file("reader.sock"));
         return "TCP:IpAddress=" + dir.file("reader.sock");
     },
     [](const testsupport::TempFolder& dir, std::string& a, int& p) {
         a = dir.file("host.sock");
         // A socket path has no port; readerConnects of this entry ignores the value.
         p = 0;
         return "TCP:IpAddress=" + a;
     },
     [](sim::SimReader& r, const std::string& a, int) { return r.connectUnix(a); }},
    {"CustomerLibrary", false,
     [](sim::SimReader& r, const testsupport::TempFolder& dir) {
         r.listenUnix(dir.file("cust.sock"));
         return std::string("cust:libname=") + TESTCUST_LIB + ":path=" + dir.file("cust.sock");
     },
     [](const testsupport::TempFolder&, std::string& a, int& p) {
         // Only the host's own connection goes through the customer library. The listener of this
         // entry is a TCP one, which is why the peer text checked in TwoPortWithListener starts
         // with "TCP:" here too.
         a = "127.0.0.1";
         p = freePort();
         return "TCP:IpAddress=127.0.0.1:Port=" + std::to_string(p);
     },
     [](sim::SimReader& r, const std::string& a, int p) { return r.connectTcp(a, p); }},
};

class QuirnApiSession : public ::testing::TestWithParam<Transport> {};

TEST_P(QuirnApiSession, OnePort) {
    const Transport& t = GetParam();
    const testsupport::TempFolder dir("kelm-api");
    sim::SimReader reader(sim::Mode::OnePort);
    const std::string connector = t.serve(reader, dir);
    reader.onCommand(0x52, [](const sim::Request&) { return sim::SimReader::ok(0x52, {0x01, 0x02}); });
    AppEvents events;
    const int32_t h = QUIRN_Create(2, nullptr);
    events.install(h);
    QUIRN_SetReceiveTimeout(h, 100);
    ASSERT_EQ(0, QUIRN_ConnectByHost(h, connector.c_str()));
    // The 100 set before the connect is gone: connecting puts the timeout back to 5000. A test
    // that needs another value has to set it after the connect.
    EXPECT_EQ(5000, QUIRN_GetReceiveTimeout(h));
    EXPECT_STREQ("SingleCh=Con", QUIRN_GetConnectionState(h));
    if (t.tcpPortHandle) {
        // The mask keeps bits 28 to 30, so the counter in the lower bits does not matter:
        // 0x20000005 & 0x70000000 is 0x20000000.
        EXPECT_EQ(0x20000000, QUIRN_GetLowLevelPortHandle(h) & 0x70000000);
    }
    EXPECT_GE(QUIRN_GetLowLevelPortHandle(h), 0);
    // The refused second connect must leave the existing connection alone; the transceive that
    // follows runs over it.
    EXPECT_EQ(-5004, QUIRN_ConnectByHost(h, connector.c_str()));
    Bytes answer;
    ASSERT_EQ(0, transceive(h, {0x52, 0x00}, answer));
    EXPECT_EQ(Bytes({0x52, 0x00, 0x01, 0x02}), answer);
    // A reader-initiated request arrives through the callback and is answered.
    ASSERT_TRUE(reader.sendRequest({0x22, 0x00, 0x07}));
    ASSERT_TRUE(events.waitFor([&] { return events.requests.size() == 1; }));
    EXPECT_EQ(Bytes({0x22, 0x00, 0x07}), events.requests[0]);
    ASSERT_TRUE(reader.waitAnswers(1, 5000));
    EXPECT_EQ(Bytes({0x22, 0x00, 0x01}), reader.answers()[0].payload);
    // A disconnect right after a transceive does not wait out the plug-in's
    // receive window (300 ms for TCP).
    ASSERT_EQ(0, transceive(h, {0x52, 0x00}, answer));
    if (t.tcpPortHandle) {
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(0, QUIRN_DisconnectByHost(h));
        // Half of the 300 ms window, so a disconnect that waited for the receive to run out would
        // fail here.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(150));
        ASSERT_TRUE(reader.waitOpenConnections(0, 3000));  // the simulated reader serves one at a time
        ASSERT_EQ(0, QUIRN_ConnectByHost(h, connector.c_str()));
    }
    // The reader goes away: the disconnected callback, and the state follows.
    ASSERT_TRUE(reader.waitOpenConnections(1, 3000));
    reader.closeConnections();
    // Over the TCP plug-in the host has already disconnected once above. The count is still 1
    // because only the close by the reader is reported.
    ASSERT_TRUE(events.waitFor([&] { return events.disconnected == 1; }));
    EXPECT_EQ(0, QUIRN_Delete(h));
}

TEST_P(QuirnApiSession, TwoPortWithListener) {
    const Transport& t = GetParam();
    const testsupport::TempFolder dir("kelm-api");
    sim::SimReader reader(sim::Mode::TwoPort);
    const std::string connector = t.serve(reader, dir);
    reader.onCommand(0x52, [](const sim::Request&) { return sim::SimReader::ok(0x52, {0x0A}); });
    AppEvents events;
    const int32_t h = QUIRN_Create(1, nullptr);
    events.install(h);
    ASSERT_EQ(0, QUIRN_ConnectByHost(h, connector.c_str()));
    EXPECT_STREQ("AppCh=Con:RdrCh=Discon", QUIRN_GetConnectionState(h));
    // A missing parameter (-5009) and a keyword without a listener (-5030) are different errors,
    // and neither disturbs the application channel that is already up.
    EXPECT_EQ(-5009, QUIRN_StartListener(h, nullptr));
    EXPECT_EQ(-5030, QUIRN_StartListener(h, "udp:port=4000"));
    EXPECT_EQ(-5030, QUIRN_GetLastError(h));
    std::string address;
    int listenPort = 0;
    const std::string listen = t.listen(dir, address, listenPort);
    ASSERT_EQ(0, QUIRN_StartListener(h, listen.c_str()));
    EXPECT_EQ(-5008, QUIRN_StartListener(h, listen.c_str()));
    ASSERT_TRUE(t.readerConnects(reader, address, listenPort));
    ASSERT_TRUE(events.waitFor([&] { return events.peers.size() == 1; }));
    // Position 0 means the peer text begins with this prefix; what follows it differs between the
    // transports.
    EXPECT_EQ(0u, events.peers[0].find("TCP:PeerAddress="));
    EXPECT_EQ("AppCh=Con:RdrCh=Con", events.states[0]);
    // Both channels work at the same time.
    ASSERT_TRUE(reader.sendRequest({0x22, 0x00, 0x01}));
    Bytes answer;
    ASSERT_EQ(0, transceive(h, {0x52, 0x00}, answer));
    EXPECT_EQ(Bytes({0x52, 0x00, 0x0A}), answer);
    ASSERT_TRUE(reader.waitAnswers(1, 5000));
    // Stopping the listener ends the reader channel with one disconnected callback.
    EXPECT_EQ(0, QUIRN_StopListener(h));
    // Read without waiting, so the callback has to be finished by the time QUIRN_StopListener
    // returns. The application channel stays connected.
    EXPECT_EQ(1, events.disconnected);
    EXPECT_STREQ("AppCh=Con:RdrCh=Discon", QUIRN_GetConnectionState(h));
    // A new start works again.
    ASSERT_EQ(0, QUIRN_StartListener(h, listen.c_str()));
    EXPECT_EQ(0, QUIRN_Delete(h));
}

INSTANTIATE_TEST_SUITE_P(Transports, QuirnApiSession, ::testing::ValuesIn(kTransports),
                         [](const ::testing::TestParamInfo<Transport>& info) { return std::string(info.param.name); });

TEST(QuirnApi, TerminateEndsABlockedTransceive) {
    // Mode 1 goes with a two-port simulated reader and mode 2 with a one-port one, as in the
    // sessions above.
    for (int32_t mode : {1, 2}) {
        sim::SimReader reader(mode == 2 ? sim::Mode::OnePort : sim::Mode::TwoPort);
        const int port = reader.listenTcp();
        sim::Faults quiet;
        quiet.noAnswer = true;
        reader.setFaults(quiet);
        const int32_t h = QUIRN_Create(mode, nullptr);
        ASSERT_EQ(0, QUIRN_ConnectByHost(h, tcpConnector(port).c_str()));
        // Far above the 5 s limit checked below, so a transceive that merely timed out could not
        // pass for one ended by QUIRN_Terminate.
        QUIRN_SetReceiveTimeout(h, 20000);
        testsupport::JoiningThread other([&] {
            reader.waitCommands(1, 5000);
            // The command has reached the reader by now; the pause gives the caller time to settle
            // into waiting for the answer.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            QUIRN_Terminate(h);
        });
        Bytes answer;
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(-5011, transceive(h, {0x52, 0x00}, answer)) << mode;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
        // The handle must not be deleted before the other thread is done with it.
        other.join();
        EXPECT_EQ(0, QUIRN_Delete(h));
    }
}

TEST(QuirnApi, DeleteWhileConnectedAndWhileAnotherCallRuns) {
    sim::SimReader reader(sim::Mode::OnePort);
    const int port = reader.listenTcp();
    sim::Faults slow;
    slow.delayMs = 300;
    reader.setFaults(slow);
    const int32_t h = QUIRN_Create(2, nullptr);
    ASSERT_EQ(0, QUIRN_ConnectByHost(h, tcpConnector(port).c_str()));
    ASSERT_TRUE(reader.waitOpenConnections(1, 3000));
    // 1 stands for "has not returned". Whether the call ends with its answer or with an error is
    // left open; the test asks only that it ends.
    std::atomic<int32_t> result{1};
    testsupport::JoiningThread inside([&] {
        Bytes answer;
        result = transceive(h, {0x52, 0x00}, answer);
    });
    // Makes sure the transceive is under way; the 300 ms delay of the answer then keeps it inside
    // while the delete starts.
    reader.waitCommands(1, 3000);
    EXPECT_EQ(0, QUIRN_Delete(h));  // waits for the call inside, which ends
    inside.join();
    EXPECT_NE(1, result.load());
    EXPECT_TRUE(reader.waitOpenConnections(0, 3000));  // the peer saw the close
    EXPECT_EQ(-5002, QUIRN_GetLowLevelPortHandle(h));
}

TEST(QuirnApi, ManyCyclesLeaveNothingBehind) {
    sim::SimReader one(sim::Mode::OnePort), two(sim::Mode::TwoPort);
    const int port1 = one.listenTcp(), port2 = two.listenTcp();
    // Odd numbers use mode 2 with the one-port reader, even ones mode 1 with the two-port reader:
    // cycle 3 connects to port1, cycle 4 to port2. An ASSERT in here leaves only the lambda, hence
    // the HasFatalFailure check in the long loop.
    auto cycle = [&](int i) {
        const int32_t mode = i % 2 ? 2 : 1;
        const int32_t h = QUIRN_Create(mode, nullptr);
        ASSERT_EQ(0, QUIRN_ConnectByHost(h, tcpConnector(mode == 2 ? port1 : port2).c_str()));
        Bytes answer;
        ASSERT_EQ(0, transceive(h, {0x52, 0x00}, answer));
        ASSERT_EQ(0, QUIRN_Delete(h));
    };
    for (int i = 0; i < 20; ++i) cycle(i);  // warm up lazily created state
    // The simulated readers live in this process, so their ends of the connections count as
    // descriptors too. Both must be closed before a count is taken, here and after the long loop.
    ASSERT_TRUE(one.waitOpenConnections(0, 3000));
    ASSERT_TRUE(two.waitOpenConnections(0, 3000));
    const int fds = countEntries("/proc/self/fd");
    const int threads = countEntries("/proc/self/task");
    for (int i = 0; i < 1000; ++i) {
        cycle(i);
        if (HasFatalFailure()) return;
    }
    ASSERT_TRUE(one.waitOpenConnections(0, 3000));
    ASSERT_TRUE(two.waitOpenConnections(0, 3000));
    // At most, not exactly: something from the warm-up may have gone away since. One descriptor
    // lost per cycle would show as about 1000 more.
    EXPECT_LE(countEntries("/proc/self/fd"), fds);
    EXPECT_LE(countEntries("/proc/self/task"), threads);
}

TEST(QuirnApi, FailedConnectKeepsThePluginText) {
    const int32_t h = QUIRN_Create(1, nullptr);
    // The port was just given up by freePort, so nobody listens there. Code and text come from the
    // plug-in, as the "QUIRN.TCP" in the text shows.
    EXPECT_EQ(-1510, QUIRN_ConnectByHost(h, tcpConnector(freePort()).c_str()));
    EXPECT_EQ(-1510, QUIRN_GetLastError(h));
    EXPECT_STREQ("QUIRN.TCP error -1510: Connect failed", QUIRN_GetLastErrorText(h));
    // The connector lacks the libname field that names the library. The new error replaces the
    // plug-in's text with one of the interface itself.
    EXPECT_EQ(-5003, QUIRN_ConnectByHost(h, "cust:device=1"));
    EXPECT_STREQ("QUIRN error -5003: Connection parameter error", QUIRN_GetLastErrorText(h));
    EXPECT_EQ(0, QUIRN_Delete(h));
}

TEST(QuirnApi, SerialDetectionParametersAndConnectorRestore) {
    const int32_t h = QUIRN_Create(2, "TCP:IpAddress=127.0.0.1:Port=1");
    int calls = 0;
    QUIRN_SetDetectSerialCallback(h, &calls, [](int32_t, void* ctx, const char*) { ++*static_cast<int*>(ctx); });
    // No parameter, another transport and a COM parameter without a device are all turned down
    // with the same code.
    EXPECT_EQ(-5005, QUIRN_DetectSerial(h, nullptr));
    EXPECT_EQ(-5005, QUIRN_DetectSerial(h, "USB:Device=x"));
    EXPECT_EQ(-5005, QUIRN_DetectSerial(h, "COM:BusAddress=1"));
    EXPECT_EQ(-5005, QUIRN_GetLastError(h));
    EXPECT_STREQ("QUIRN error -5005: Detection parameter error", QUIRN_GetLastErrorText(h));
    // The serial transport cannot open the port: the connect's error, and the
    // connector text is the one from before.
    const int32_t r = QUIRN_DetectSerial(h, "com:device=/dev/null:busaddress=1");
    EXPECT_LT(r, 0);
    // Any other error shows that the lower-case parameter passed the check and the attempt got as
    // far as the connect.
    EXPECT_NE(-5005, r);
    EXPECT_STREQ("TCP:IpAddress=127.0.0.1:Port=1", QUIRN_GetConnector(h));
    // The callback counts through the context pointer; a detection that fails must not call it.
    EXPECT_EQ(0, calls);
    EXPECT_EQ(0, QUIRN_Delete(h));
}

// Run with LD_LIBRARY_PATH naming a folder without the device libraries.
TEST(QuirnApiNoDeviceLibraries, TransportsAnswerCannotLoad) {
    // Where the device libraries can be found the expected codes would not hold, so an ordinary
    // run skips this test.
    if (std::getenv("KELM_NO_DEVICE_LIBRARIES") == nullptr) GTEST_SKIP() << "runs as its own ctest entry";
    const int32_t h = QUIRN_Create(2, nullptr);
    for (const char* c : {"COM:Device=/dev/ttyS0", "USB:Device-ID=1", "BTHLE:MacAddress=00:00:00:00:00:01"}) {
        EXPECT_EQ(-5021, QUIRN_ConnectByHost(h, c)) << c;
        EXPECT_STREQ("QUIRN error -5021: Cannot load plugin", QUIRN_GetLastErrorText(h)) << c;
    }
    EXPECT_EQ(-5021, QUIRN_StartListener(h, "gadget:x=1"));
    EXPECT_LT(QUIRN_UsbManagerStartDiscover(nullptr, nullptr), 0);
    // The USB discovery has no reader handle; its error is read through the pseudo-handle -1.
    EXPECT_EQ(-5021, QUIRN_GetLastError(-1));
    EXPECT_EQ(0, QUIRN_Delete(h));
}
