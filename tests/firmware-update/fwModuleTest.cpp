// The update module and its worker against the simulated reader: the
// connect and the serial detection with their messages and results, the
// refused starts, the joins, and the messages as the application's listener
// receives them from the worker, the detection and the application's own
// threads.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FwUpdateModule.h"
#include "FwUpdateThread.h"
#include "ReaderModule.h"
#include "heldGate.h"
#include "joiningThread.h"
#include "simReader.h"
#include "tempFolder.h"

namespace {

using KELM::FwUpdateMessage;
using KELM::FwUpdateModule;
using KELM::Internal::FwUpdateThread;
using Lines = std::vector<std::string>;

// A message as one comparable line: "type:id:text" for events, "type:text"
// for texts, "type:code:text" for errors.
std::string line(const FwUpdateMessage& m) {
    if (m.type == 1) return "1:" + std::to_string(m.id) + ":" + m.text;
    if (m.type == 5) return "5:" + std::to_string(m.errorCode) + ":" + m.text;
    return std::to_string(m.type) + ":" + m.text;
}

template <class Source>
Lines drain(Source& source) {
    Lines out;
    for (FwUpdateMessage m = source.popMessage(); m.type != 0; m = source.popMessage()) out.push_back(line(m));
    return out;
}

const std::string kConnectStarted = "1:7:Connect started";
const std::string kConnected = "4:Connected";
const std::string kConnectFinished = "1:8:Connect finished";
const std::string kRunning = "5:-401:An operation thread is already running";

// Keeps what the delivery thread hands over; waits for it.
class Recorder : public KELM::IFwUpdateListener {
public:
    void onNewFwUpdMessage(const FwUpdateMessage& m) override { add(line(m)); }
    void add(const std::string& text) {
        std::lock_guard<std::mutex> guard(mutex_);
        lines_.push_back(text);
        changed_.notify_all();
    }
    bool waitFor(const std::string& text, int timeoutMs = 10000) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return std::find(lines_.begin(), lines_.end(), text) != lines_.end(); });
    }
    bool waitCount(size_t n, int timeoutMs = 10000) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return lines_.size() >= n; });
    }
    Lines lines() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Lines lines_;
};

// Holds the reader's answers to reader-information requests (0x66) until
// opened, so that an operation that reads them stays running meanwhile.
class InfoGate {
public:
    void install(sim::SimReader& sim) {
        sim.onCommand(0x66, [this, &sim](const sim::Request& r) -> std::optional<sim::Bytes> {
            gate_.pass();
            return infoAnswer(sim, r);
        });
    }
    bool waitEntered(int timeoutMs = 10000) { return gate_.waitEntered(timeoutMs); }
    void open() { gate_.open(); }
    void close() { gate_.close(); }

private:
    static sim::Bytes infoAnswer(sim::SimReader& sim, const sim::Request& r) {
        if (r.payload.size() < 2) return {0x66, 0x81};
        const auto modes = sim.state().infoModes;
        const auto it = modes.find(r.payload[1]);
        if (it == modes.end()) return {0x66, 0x82};
        sim::Bytes out{0x66, 0x00};
        out.insert(out.end(), it->second.begin(), it->second.end());
        return out;
    }

    testsupport::HeldGate gate_{false};
};

// A loopback port that refuses connections: bound, never listening.
class RefusingPort {
public:
    RefusingPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(a);
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~RefusingPort() {
        if (fd_ >= 0) ::close(fd_);
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A reader module and the simulated reader it is to reach.
class OverSim : public ::testing::Test {
protected:
    ~OverSim() override {
        gate.open();
        sim.stop();
    }
    // readerInfoMode 1: the connect reads the minimum reader information.
    KELM::Connector tcp(int readerInfoMode = 1) {
        if (port == 0) port = sim.listenTcp();
        return connectorTo(port, readerInfoMode);
    }
    static KELM::Connector connectorTo(int tcpPort, int readerInfoMode = 1) {
        KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", tcpPort);
        c.readerInfoMode = readerInfoMode;
        c.postConnectDelay = 0;
        c.receiveTimeout = 3000;
        return c;
    }

    sim::SimReader sim{sim::Mode::OnePort};
    KELM::ReaderModule reader{KELM::BiDirectional};
    InfoGate gate;
    int port = 0;
};

// The module, built over the reader module; destroyed before it.
class FwModule : public OverSim {
protected:
    ~FwModule() override {
        gate.open();
        fw.reset();
        reader.disconnect();
    }
    std::unique_ptr<FwUpdateModule> fw = std::make_unique<FwUpdateModule>(&reader);
};

// The worker itself, for what the operations keep of the reader.
class FwWorker : public OverSim {
protected:
    ~FwWorker() override {
        gate.open();
        worker.reset();
        reader.disconnect();
    }
    std::unique_ptr<FwUpdateThread> worker = std::make_unique<FwUpdateThread>(&reader);
};

// ---------------------------------------------------------------- connect

TEST_F(FwWorker, ConnectPostsItsStepsAndKeepsTheReaderInformation) {
    EXPECT_EQ(0, worker->wait());  // nothing started yet
    ASSERT_EQ(0, worker->startConnect(tcp()));
    EXPECT_EQ(0, worker->wait());
    EXPECT_FALSE(worker->isRunning());
    EXPECT_EQ((Lines{kConnectStarted, kConnected, kConnectFinished}), drain(*worker));
    EXPECT_TRUE(reader.isConnected());
    EXPECT_EQ(sim.state().readerType(), worker->readerType());
    EXPECT_EQ(worker->connector.connectorToString(), tcp().connectorToString());
    EXPECT_EQ(0, worker->lastErrorCode());
    EXPECT_EQ(0, worker->wait());  // joined already
}

TEST_F(FwWorker, FailedConnectRecordsTheReaderModulesResultBeforeTheEnd) {
    ASSERT_EQ(0, worker->startConnect(tcp()));
    ASSERT_EQ(0, worker->wait());
    ASSERT_NE(0u, worker->readerType());
    drain(*worker);
    ASSERT_EQ(0, reader.disconnect());

    RefusingPort refusing;
    ASSERT_NE(0, refusing.port());
    ASSERT_EQ(0, worker->startConnect(connectorTo(refusing.port())));
    const int r = worker->wait();
    EXPECT_LT(r, 0);
    EXPECT_EQ(reader.lastError(), r);
    EXPECT_EQ(r, worker->lastErrorCode());
    EXPECT_EQ(reader.lastErrorText(), worker->lastErrorMessage());
    EXPECT_EQ((Lines{kConnectStarted, "5:" + std::to_string(r) + ":" + reader.lastErrorText(), kConnectFinished}),
              drain(*worker));
    EXPECT_EQ(0u, worker->readerType());  // cleared by the start, not read again
    EXPECT_EQ(0, worker->wait());
}

// ---------------------------------------------------------------- serial detection

// Candidates of detection mode 1, in the order they are tried; the
// pseudo-terminal tells 8E1 from 8N1 by nothing, so at 57600 8N1 the fourth
// one answers.
std::string tried(const std::string& device, int baud, const char* frame) {
    return "4:" + KELM::Connector::createComConnector(device, frame, baud, 255).connectorToString();
}

TEST_F(FwWorker, SerialDetectionPostsEveryTryThenConnected) {
    const std::string pty = sim.openPty(sim::LineSettings{57600, 'N', 1});
    ASSERT_EQ(0, worker->startDetectSerial(KELM::DetectorSerial::createDetector(pty, 1)));
    ASSERT_EQ(0, worker->wait());
    EXPECT_EQ((Lines{"1:9:Detect serial started", tried(pty, 38400, "8E1"), tried(pty, 38400, "8N1"),
                     tried(pty, 38400, "8O1"), tried(pty, 57600, "8E1"), kConnected,
                     "1:10:Detect serial finished"}),
              drain(*worker));
    EXPECT_EQ(1, worker->connector.type);
    EXPECT_EQ(pty, worker->connector.comDevice);
    EXPECT_EQ(57600, worker->connector.comBaud);
    EXPECT_EQ(sim.state().readerType(), worker->readerType());
}

TEST_F(FwWorker, FailedSerialDetectionClearsTheConnectorAndTheReaderInformation) {
    worker->connector = tcp();
    worker->readerInfo.rfcFw.readerTypeLow = 7;
    ASSERT_EQ(0, worker->startDetectSerial(KELM::DetectorSerial::createDetector("/dev/kelm-no-such-port", 1)));
    const int r = worker->wait();
    EXPECT_LT(r, 0);
    EXPECT_EQ(reader.lastError(), r);
    EXPECT_EQ((Lines{"1:9:Detect serial started", "5:" + std::to_string(r) + ":" + worker->lastErrorMessage(),
                     "1:10:Detect serial finished"}),
              drain(*worker));
    EXPECT_EQ(0, worker->connector.type);
    EXPECT_EQ(0u, worker->readerType());
}

// ---------------------------------------------------------------- refusals

TEST(FwModuleRefusals, EachIsRecordedAndPosted) {
    FwUpdateModule none(nullptr);
    struct Case {
        const char* call;
        std::function<int()> run;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {"startConnect", [&] { return none.startConnect(KELM::Connector()); }, -400, "No reader module given"},
        {"startDetectSerial", [&] { return none.startDetectSerial(KELM::DetectorSerial()); }, -400,
         "No reader module given"},
        {"startVerify", [&] { return none.startVerify("a.xml"); }, -400, "No reader module given"},
        {"startUpdate", [&] { return none.startUpdate("a.xml"); }, -400, "No reader module given"},
        {"startMessenger", [&] { return none.startMessenger(nullptr); }, -404, "Invalid null pointer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(c.code, c.run());
        EXPECT_FALSE(none.isRunning());
        EXPECT_EQ(c.code, none.lastError());
        EXPECT_EQ(c.text, none.lastErrorText());
        EXPECT_EQ((Lines{"5:" + std::to_string(c.code) + ":" + c.text}), drain(none));
        EXPECT_EQ(0, none.waitOnThread());  // no thread was made
    }
}

TEST(FwModuleVersion, TwoDigitFields) { EXPECT_EQ("10.01.00", FwUpdateModule::libVersion()); }

// Two threads start at once, again and again: exactly one start is taken
// each time, and the other's -401 outlives the run, which ends without error.
TEST_F(FwModule, ConcurrentStartsAcceptExactlyOne) {
    gate.install(sim);
    const KELM::Connector c = tcp();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        gate.close();
        int results[2] = {1, 1};
        {
            testsupport::StartGate together(2);
            testsupport::JoiningThread a([&] {
                together.arriveAndWait();
                results[0] = fw->startConnect(c);
            });
            testsupport::JoiningThread b([&] {
                together.arriveAndWait();
                results[1] = fw->startConnect(c);
            });
        }
        std::sort(std::begin(results), std::end(results));
        EXPECT_EQ(-401, results[0]);
        EXPECT_EQ(0, results[1]);
        gate.open();
        EXPECT_EQ(-401, fw->waitOnThread());
        EXPECT_EQ(-401, fw->lastError());
        const Lines got = drain(*fw);
        EXPECT_EQ(1, std::count(got.begin(), got.end(), kRunning));
        EXPECT_EQ(1, std::count(got.begin(), got.end(), kConnected));
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(kConnectFinished, got.back());
        ASSERT_EQ(0, reader.disconnect());
    }
}

// ---------------------------------------------------------------- messages at the listener

// A start refused on the application's thread while the worker waits for
// the reader: its error comes between the worker's messages, where it was
// posted.
TEST_F(FwModule, ListenerGetsWorkerAndApplicationMessagesInPostingOrder) {
    Recorder listener;
    ASSERT_EQ(0, fw->startMessenger(&listener));
    gate.install(sim);
    ASSERT_EQ(0, fw->startConnect(tcp()));
    ASSERT_TRUE(gate.waitEntered());
    EXPECT_EQ(-401, fw->startUpdate("fw.upd"));
    gate.open();
    EXPECT_EQ(-401, fw->waitOnThread());
    ASSERT_TRUE(listener.waitCount(4));
    EXPECT_EQ((Lines{kConnectStarted, kRunning, kConnected, kConnectFinished}), listener.lines());
    EXPECT_EQ("An operation thread is already running", fw->lastErrorText());
}

// A listener that pops the next message itself: each message reaches one
// of the two, all in order.
TEST_F(FwModule, ListenerThatPopsSharesTheMessagesInOrder) {
    ASSERT_EQ(0, fw->startConnect(tcp()));
    ASSERT_EQ(0, fw->waitOnThread());
    class Popping : public Recorder {
    public:
        explicit Popping(FwUpdateModule& m) : module(m) {}
        void onNewFwUpdMessage(const FwUpdateMessage& m) override {
            add("heard " + line(m));
            const FwUpdateMessage next = module.popMessage();
            if (next.type != 0) add("popped " + line(next));
        }
        FwUpdateModule& module;
    } listener(*fw);
    ASSERT_EQ(0, fw->startMessenger(&listener));
    ASSERT_TRUE(listener.waitCount(3));
    fw->stopMessenger();
    EXPECT_EQ((Lines{"heard " + kConnectStarted, "popped " + kConnected, "heard " + kConnectFinished}),
              listener.lines());
}

// Deleting the module during a serial detection over several settings
// waits for the detection; every message of it, the tries posted from the
// detection among them, has reached the listener by then.
TEST_F(FwModule, DeletingTheModuleMidRunDeliversTheWholeRun) {
    const std::string pty = sim.openPty(sim::LineSettings{57600, 'N', 1});
    Recorder listener;
    ASSERT_EQ(0, fw->startMessenger(&listener));
    ASSERT_EQ(0, fw->startDetectSerial(KELM::DetectorSerial::createDetector(pty, 1)));
    ASSERT_TRUE(listener.waitFor("1:9:Detect serial started"));
    fw.reset();
    const Lines got = listener.lines();
    ASSERT_EQ(7u, got.size());
    EXPECT_EQ(tried(pty, 38400, "8E1"), got[1]);
    EXPECT_EQ(tried(pty, 57600, "8E1"), got[4]);
    EXPECT_EQ(kConnected, got[5]);
    EXPECT_EQ("1:10:Detect serial finished", got[6]);
}

// Whether a thread of this process sleeps in the kernel (state S): a thread
// blocked on a condition variable or a lock.
bool sleeping(long tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t end = text.rfind(')');
    return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'S';
}

// Two threads wait for one failed run: each gets the run's result, not only
// the one that joins its thread.
TEST_F(FwModule, EveryWaiterOfARunGetsItsResult) {
    ASSERT_EQ(0, reader.connect(tcp()));
    gate.install(sim);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        gate.close();
        ASSERT_EQ(0, fw->startUpdate("missing.upd"));
        ASSERT_TRUE(gate.waitEntered());  // the run reads the reader information
        std::mutex m;
        std::condition_variable arrived;
        std::vector<long> tids;
        int results[2] = {1, 1};
        {
            auto waiter = [&](int i) {
                {
                    std::lock_guard<std::mutex> guard(m);
                    tids.push_back(static_cast<long>(::syscall(SYS_gettid)));
                    arrived.notify_all();
                }
                results[i] = fw->waitOnThread();
            };
            testsupport::JoiningThread a(testsupport::Release{[&] { gate.open(); }}, [&] { waiter(0); });
            testsupport::JoiningThread b(testsupport::Release{[&] { gate.open(); }}, [&] { waiter(1); });
            {
                std::unique_lock<std::mutex> lock(m);
                ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(10), [&] { return tids.size() == 2; }));
            }
            // Both inside waitOnThread, blocked, before the run may end.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!(sleeping(tids[0]) && sleeping(tids[1])) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            gate.open();
        }
        EXPECT_EQ(-601, results[0]);
        EXPECT_EQ(-601, results[1]);
        EXPECT_EQ(0, fw->waitOnThread());  // joined: nothing left to wait for
        drain(*fw);
    }
}

// The log options stay as they were while an operation runs, also for the
// runs after it.
TEST_F(FwModule, LogOptionsSetDuringARunChangeNothing) {
    testsupport::TempFolder dir("fw-log");
    gate.install(sim);
    ASSERT_EQ(0, fw->startConnect(tcp()));
    ASSERT_TRUE(gate.waitEntered());
    fw->setLogOptions(true, dir.path());
    gate.open();
    ASSERT_EQ(0, fw->waitOnThread());
    fw->startUpdate("fw.upd");
    fw->waitOnThread();
    EXPECT_EQ("", fw->lastLogFile());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
