// Calls on one reader handle from several threads at once, through the
// exported functions, against the simulated reader over loopback TCP: each
// case in one-port and in two-port mode.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "callStorm.h"
#include "joiningThread.h"
#include "loopbackPort.h"
#include "oneWayEvent.h"
#include "quirn.h"
#include "simReader.h"

using sim::Bytes;
using Clock = std::chrono::steady_clock;

namespace {

std::string tcpConnector(int port) { return "TCP:IpAddress=127.0.0.1:Port=" + std::to_string(port); }

int32_t transceive(int32_t h, const Bytes& request, Bytes& answer) {
    answer.assign(32760, 0);
    uint32_t length = 32760;
    const int32_t r = QUIRN_Transceive(h, request.empty() ? nullptr : request.data(),
                                       static_cast<uint32_t>(request.size()), answer.data(), &length);
    answer.resize(r == 0 ? length : 0);
    return r;
}

sim::Faults noAnswer() {
    sim::Faults f;
    f.noAnswer = true;
    return f;
}

// A reader handle of one mode, connected to a simulated reader; in two-port
// mode the simulated reader also connects to the handle's listener, so that
// its requests can arrive.
struct Session {
    const bool onePort;
    sim::SimReader reader;
    int port = 0;
    int32_t h = 0;
    size_t requestChannels = 0;  // the simulated reader's connections to the host's listener

    explicit Session(bool one) : onePort(one), reader(one ? sim::Mode::OnePort : sim::Mode::TwoPort) {
        port = reader.listenTcp();
        h = QUIRN_Create(one ? 2 : 1, nullptr);
    }
    ~Session() {
        if (h != 0) QUIRN_Delete(h);
        reader.stop();
    }
    void connect() {
        // An earlier connection is closed first: the simulated reader serves one at a time.
        ASSERT_TRUE(reader.waitOpenConnections(requestChannels, 5000));
        // The channel thread of a connection the reader closed may still be
        // ending it (the state already says disconnected): -5004 meanwhile.
        int32_t r = QUIRN_ConnectByHost(h, tcpConnector(port).c_str());
        for (int i = 0; r == -5004 && i < 1000; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            r = QUIRN_ConnectByHost(h, tcpConnector(port).c_str());
        }
        ASSERT_EQ(0, r);
        ASSERT_TRUE(reader.waitOpenConnections(requestChannels + 1, 5000));
    }
    // Makes reader requests possible: nothing more in one-port mode; in
    // two-port mode the reader channel through the listener.
    void openRequestChannel() {
        if (onePort) return;
        sim::SimReader probe(sim::Mode::TwoPort);
        const int listenPort = probe.listenTcp();
        probe.stop();
        ASSERT_EQ(0, QUIRN_StartListener(h, tcpConnector(listenPort).c_str()));
        ASSERT_TRUE(reader.connectTcp("127.0.0.1", listenPort));
        requestChannels = 1;
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (std::string(QUIRN_GetConnectionState(h)).find("RdrCh=Con") == std::string::npos &&
               Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_NE(std::string::npos, std::string(QUIRN_GetConnectionState(h)).find("RdrCh=Con"));
    }
    bool hostConnected() {
        const std::string state = QUIRN_GetConnectionState(h);
        return state == "SingleCh=Con" || state.rfind("AppCh=Con", 0) == 0;
    }
    // A transceive (or, with checkLine, a line check) on another thread that
    // the simulated reader does not answer.
    testsupport::JoiningThread blockedCall(std::atomic<int32_t>& result, bool checkLine = false) {
        reader.setFaults(noAnswer());
        QUIRN_SetReceiveTimeout(h, 20000);
        testsupport::JoiningThread t([this, &result, checkLine] {
            Bytes answer;
            result = checkLine ? QUIRN_CheckLine(h) : transceive(h, {0x52, 0x00}, answer);
        });
        reader.waitCommands(reader.commands().size() + 1, 5000);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // well inside the wait now
        return t;
    }
};

using Case = void (*)(Session&);

// Commands 0x11 (answered after delayMs) and 0x22 answer with their own byte.
void echoTwoCommands(Session& s, int delayMs) {
    s.reader.onCommand(0x11, [delayMs](const sim::Request&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        return sim::SimReader::ok(0x11, {0x11});
    });
    s.reader.onCommand(0x22, [](const sim::Request&) { return sim::SimReader::ok(0x22, {0x22}); });
}

void secondTransceiveAtOnce(Session& s) {
    s.connect();
    echoTwoCommands(s, 30);
    for (int round = 0; round < 10; ++round) {
        std::atomic<int> wrong{0};
        std::vector<testsupport::JoiningThread> threads;
        for (uint8_t command : {0x11, 0x22, 0x11, 0x22})
            threads.emplace_back([&, command] {
                Bytes answer;
                if (transceive(s.h, {command}, answer) != 0 || answer != Bytes({command, 0x00, command})) ++wrong;
            });
        for (auto& t : threads) t.join();
        ASSERT_EQ(0, wrong.load()) << "round " << round;
    }
}

// Several threads command while another checks the line: every command gets
// its own answer, and every check finds the line in step.
void lineCheckBesideCommands(Session& s) {
    s.connect();
    echoTwoCommands(s, 2);
    QUIRN_SetReceiveTimeout(s.h, 2000);  // a lost answer fails a call rather than stopping it
    std::atomic<int> wrong{0};
    std::atomic<int> checks{0};
    std::atomic<int32_t> failedCheck{0};
    {
        std::vector<testsupport::JoiningThread> threads;
        for (uint8_t command : {0x11, 0x22, 0x11})
            threads.emplace_back([&, command] {
                for (int i = 0; i < 40; ++i) {
                    Bytes answer;
                    if (transceive(s.h, {command}, answer) != 0 || answer != Bytes({command, 0x00, command})) ++wrong;
                }
            });
        threads.emplace_back([&] {
            for (int i = 0; i < 40; ++i) {
                const int32_t r = QUIRN_CheckLine(s.h);
                if (r != 0) failedCheck = r;
                ++checks;
            }
        });
    }
    EXPECT_EQ(0, wrong.load());
    EXPECT_EQ(0, failedCheck.load());
    EXPECT_EQ(40, checks.load());
}

template <bool checkLine>
void disconnectDuringWait(Session& s) {
    s.connect();
    std::atomic<int32_t> result{1};
    testsupport::JoiningThread t = s.blockedCall(result, checkLine);
    const auto t0 = Clock::now();
    EXPECT_EQ(0, QUIRN_DisconnectByHost(s.h));
    t.join();
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(2));
    EXPECT_LT(result.load(), 0);
    EXPECT_FALSE(s.hostConnected());
    s.reader.setFaults(sim::Faults());
    s.connect();
    Bytes answer;
    EXPECT_EQ(0, transceive(s.h, {0x52}, answer));
}

void connectDuringTransceive(Session& s) {
    s.connect();
    sim::Faults slow;
    slow.delayMs = 200;
    s.reader.setFaults(slow);
    std::atomic<int32_t> result{1};
    testsupport::JoiningThread t([&] {
        Bytes answer;
        result = transceive(s.h, {0x52}, answer);
    });
    s.reader.waitCommands(1, 5000);
    EXPECT_EQ(-5004, QUIRN_ConnectByHost(s.h, tcpConnector(s.port).c_str()));
    t.join();
    EXPECT_EQ(0, result.load());
    EXPECT_TRUE(s.hostConnected());
}

void terminateDuringTransceive(Session& s) {
    s.connect();
    std::atomic<int32_t> result{1};
    testsupport::JoiningThread t = s.blockedCall(result);
    const auto t0 = Clock::now();
    EXPECT_EQ(0, QUIRN_Terminate(s.h));
    t.join();
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(2));
    EXPECT_EQ(-5011, result.load());
}

template <bool checkLine>
void deleteDuringWait(Session& s) {
    s.connect();
    std::atomic<int32_t> result{1};
    testsupport::JoiningThread t = s.blockedCall(result, checkLine);
    const auto t0 = Clock::now();
    EXPECT_EQ(0, QUIRN_Delete(s.h));
    t.join();
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(2));
    EXPECT_LT(result.load(), 0);
    EXPECT_EQ(-5002, QUIRN_Terminate(s.h));
    EXPECT_TRUE(s.reader.waitOpenConnections(0, 5000));
    s.h = 0;
}

void textReadWhileAnotherThreadDeletes(Session& s) {
    QUIRN_Delete(s.h);
    s.h = 0;
    std::atomic<int32_t> current{0};
    std::atomic<bool> done{false};
    std::atomic<size_t> seen{0};
    testsupport::JoiningThread readerThread(testsupport::Release{[&] { done = true; }}, [&] {
        while (!done.load()) {
            const int32_t h = current.load();
            seen += std::strlen(QUIRN_GetConnector(h));
            seen += std::strlen(QUIRN_GetLastErrorText(h));
            seen += std::strlen(QUIRN_GetConnectionState(h));
        }
    });
    const std::string connector = tcpConnector(s.port) + ":Padding=" + std::string(200, 'x');
    // At least 300 rounds, and on a loaded machine more, until the reader
    // thread has met a live handle at least once.
    for (int i = 0; i < 300 || (seen.load() == 0 && i < 20000); ++i) {
        const int32_t h = QUIRN_Create(s.onePort ? 2 : 1, connector.c_str());
        current = h;
        std::this_thread::yield();
        QUIRN_Delete(h);
    }
    done = true;
    readerThread.join();
    EXPECT_GT(seen.load(), 0u);
}

// The last error's text read while connects on another thread put a new
// plug-in in place and take it away again (a failed connect to a closed
// port keeps its plug-in's code): every text is whole, and the sanitizer of
// the threads label finds no race between the text and the plug-in.
void errorTextReadWhileConnecting(Session& s) {
    const int closed = testnet::unusedLoopbackPort();
    std::atomic<bool> done{false};
    std::atomic<size_t> seen{0};
    testsupport::JoiningThread readerThread(testsupport::Release{[&] { done = true; }}, [&] {
        while (!done.load()) seen += std::strlen(QUIRN_GetLastErrorText(s.h)) > 0 ? 1 : 0;
    });
    for (int i = 0; i < 20; ++i) {
        s.connect();
        QUIRN_DisconnectByHost(s.h);
        EXPECT_NE(0, QUIRN_ConnectByHost(s.h, tcpConnector(closed).c_str()));
    }
    done = true;
    readerThread.join();
    EXPECT_GT(seen.load(), 0u);
}

void peerClosing(Session& s) {
    s.connect();
    std::atomic<int32_t> result{1};
    testsupport::JoiningThread t = s.blockedCall(result);
    s.reader.closeConnections();
    t.join();
    EXPECT_EQ(-5012, result.load());
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (s.hostConnected() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(s.hostConnected());
    Bytes answer;
    EXPECT_EQ(-5018, transceive(s.h, {0x52}, answer));
    s.reader.setFaults(sim::Faults());
    s.connect();
    EXPECT_EQ(0, transceive(s.h, {0x52}, answer));
}

struct LogCalls {
    int32_t h = 0;
    std::atomic<int> first{0};
    std::atomic<int> second{0};
    bool replace = false;
};

void logCallbackThatClearsOrReplacesItself(Session& s) {
    s.connect();
    for (bool replace : {false, true}) {
        static LogCalls calls;
        calls.h = s.h;
        calls.first = 0;
        calls.second = 0;
        calls.replace = replace;
        auto first = [](int32_t h, void*, const char*) {
            ++calls.first;
            if (calls.replace)
                QUIRN_SetAppLoggingCallback(h, nullptr, [](int32_t, void*, const char*) { ++calls.second; });
            else
                QUIRN_SetAppLoggingCallback(h, nullptr, nullptr);
        };
        ASSERT_EQ(0, QUIRN_SetAppLoggingCallback(s.h, nullptr, first));
        Bytes answer;
        ASSERT_EQ(0, transceive(s.h, {0x52}, answer));  // two frame lines
        EXPECT_EQ(1, calls.first.load());
        EXPECT_EQ(replace ? 1 : 0, calls.second.load());
        ASSERT_EQ(0, QUIRN_SetAppLoggingCallback(s.h, nullptr, nullptr));
    }
    // Replaced from another thread while it runs: once the setter has
    // returned, the old callback is not running and is not called again.
    static std::atomic<bool> inside{false};
    static std::atomic<int> after{0};
    static std::atomic<bool> replaced{false};
    inside = false;
    after = 0;
    replaced = false;
    auto slow = [](int32_t, void*, const char*) {
        inside = true;
        if (replaced.load()) ++after;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        inside = false;
    };
    ASSERT_EQ(0, QUIRN_SetAppLoggingCallback(s.h, nullptr, slow));
    testsupport::JoiningThread traffic([&] {
        Bytes answer;
        for (int i = 0; i < 10; ++i) transceive(s.h, {0x52}, answer);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_EQ(0, QUIRN_SetAppLoggingCallback(s.h, nullptr, nullptr));
    replaced = true;
    EXPECT_FALSE(inside.load());
    traffic.join();
    EXPECT_EQ(0, after.load());
}

void requestCallbackThatDisconnects(Session& s) {
    s.connect();
    s.openRequestChannel();
    static std::atomic<int32_t> disconnectResult{1};
    static std::atomic<int> calls{0};
    disconnectResult = 1;
    calls = 0;
    auto cb = [](int32_t h, void*, const unsigned char*, uint32_t, const unsigned char**, uint32_t*) -> int32_t {
        ++calls;
        disconnectResult = QUIRN_DisconnectByHost(h);
        return 1;  // no answer
    };
    ASSERT_EQ(0, QUIRN_SetReaderRequestCallback(s.h, nullptr, cb));
    ASSERT_TRUE(s.reader.sendRequest({0x22, 0x00}));
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while ((disconnectResult.load() == 1 || s.hostConnected()) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(0, disconnectResult.load());
    EXPECT_FALSE(s.hostConnected());
    EXPECT_EQ(1, calls.load());
    // The reader object stays usable.
    ASSERT_EQ(0, QUIRN_SetReaderRequestCallback(s.h, nullptr, nullptr));
    s.connect();
    Bytes answer;
    EXPECT_EQ(0, transceive(s.h, {0x52}, answer));
}

// Connects and disconnects from two threads at once, with and without a
// third thread commanding in between: every call returns in time, nothing is
// used after it was freed, and the handle works as before afterwards.
void connectAndDisconnectStorm(Session& s) {
    const std::string connector = tcpConnector(s.port);
    for (const bool commanding : {false, true}) {
        SCOPED_TRACE(commanding ? "with commands" : "connect and disconnect only");
        std::atomic<long> connected{0};
        std::vector<storm::Loop> loops = {
            {"connect",
             [&] {
                 if (QUIRN_ConnectByHost(s.h, connector.c_str()) != 0) return;
                 ++connected;
                 QUIRN_SetReceiveTimeout(s.h, 300);
             }},
            {"disconnect", [&] { QUIRN_DisconnectByHost(s.h); }},
        };
        if (commanding)
            loops.push_back({"command", [&] {
                                 Bytes answer;
                                 transceive(s.h, {0x52}, answer);
                             }});
        storm::expectEveryCallWithin(storm::run(loops, std::chrono::milliseconds(1500), std::chrono::seconds(20),
                                                [&] { return connected.load() >= 300; }),
                                     6000);
        EXPECT_GT(connected.load(), 0);
        QUIRN_DisconnectByHost(s.h);
        EXPECT_FALSE(s.hostConnected());
        s.connect();
        Bytes answer;
        EXPECT_EQ(0, transceive(s.h, {0x52}, answer));
        QUIRN_DisconnectByHost(s.h);
    }
}

struct Row {
    const char* name;
    Case run;
};

const Row kCases[] = {
    {"SecondTransceiveAtOnce", &secondTransceiveAtOnce},
    {"LineCheckBesideCommands", &lineCheckBesideCommands},
    {"DisconnectDuringTransceive", &disconnectDuringWait<false>},
    {"DisconnectDuringLineCheck", &disconnectDuringWait<true>},
    {"ConnectDuringTransceive", &connectDuringTransceive},
    {"TerminateDuringTransceive", &terminateDuringTransceive},
    {"DeleteDuringTransceive", &deleteDuringWait<false>},
    {"DeleteDuringLineCheck", &deleteDuringWait<true>},
    {"TextReadWhileAnotherThreadDeletes", &textReadWhileAnotherThreadDeletes},
    {"ErrorTextReadWhileConnecting", &errorTextReadWhileConnecting},
    {"PeerClosing", &peerClosing},
    {"LogCallbackThatClearsOrReplacesItself", &logCallbackThatClearsOrReplacesItself},
    {"RequestCallbackThatDisconnects", &requestCallbackThatDisconnects},
    {"ConnectAndDisconnectStorm", &connectAndDisconnectStorm},
};

class ConcurrentCalls : public ::testing::TestWithParam<std::tuple<bool, Row>> {};

TEST_P(ConcurrentCalls, OnOneHandle) {
    Session s(std::get<0>(GetParam()));
    std::get<1>(GetParam()).run(s);
}

// A one-port reader's accepted callback runs in the accept, before the
// connection serves any command: a transceive made while it runs waits for
// it and is then served by the reader accepted. A two-port reader's
// listener accepts its reader channel, which serves no command, and makes
// no such call.
TEST(QuirnAcceptedCallback, RunsBeforeTheAcceptedConnectionServesACommand) {
    struct Hold {
        testsupport::OneWayEvent entered, release, connected;
        std::atomic<int> calls{0};
        static void accepted(int32_t, void* context) {
            Hold& self = *static_cast<Hold*>(context);
            ++self.calls;
            self.entered.set();
            self.release.wait();
        }
        static void connectedByReader(int32_t, void* context, const char*) {
            static_cast<Hold*>(context)->connected.set();
        }
    };
    for (const bool onePort : {true, false}) {
        SCOPED_TRACE(onePort ? "one port" : "two ports");
        sim::SimReader reader(onePort ? sim::Mode::OnePort : sim::Mode::TwoPort);
        Hold hold;
        const int32_t h = QUIRN_Create(onePort ? 2 : 1, nullptr);
        ASSERT_GT(h, 0);
        ASSERT_EQ(0, QUIRN_SetReaderAcceptedCallback(h, &hold, &Hold::accepted));
        ASSERT_EQ(0, QUIRN_SetReaderConnectedCallbacks(h, &hold, &Hold::connectedByReader, nullptr));
        const int port = testnet::unusedLoopbackPort();
        ASSERT_EQ(0, QUIRN_StartListener(h, tcpConnector(port).c_str()));
        ASSERT_TRUE(reader.connectTcp("127.0.0.1", port));
        if (onePort) {
            ASSERT_TRUE(hold.entered.wait());
            std::atomic<int32_t> result{1};
            testsupport::OneWayEvent answered;
            testsupport::JoiningThread command(testsupport::Release{[&] { hold.release.set(); }}, [&] {
                Bytes answer;
                result = transceive(h, {0x69}, answer);
                answered.set();
            });
            EXPECT_FALSE(answered.wait(100)) << "the command waits for the accept";
            hold.release.set();
            EXPECT_TRUE(answered.wait());
            command.join();
            EXPECT_EQ(0, result.load()) << "and goes to the reader accepted";
        }
        EXPECT_TRUE(hold.connected.wait());
        EXPECT_EQ(onePort ? 1 : 0, hold.calls.load());
        hold.release.set();
        QUIRN_Delete(h);
        reader.stop();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ConcurrentCalls, ::testing::Combine(::testing::Bool(), ::testing::ValuesIn(kCases)),
                         [](const ::testing::TestParamInfo<std::tuple<bool, Row>>& info) {
                             return std::string(std::get<0>(info.param) ? "OnePort_" : "TwoPort_") +
                                    std::get<1>(info.param).name;
                         });

}  // namespace
