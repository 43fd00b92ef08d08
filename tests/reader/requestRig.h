// A reader module whose simulated reader sends requests of its own: on the
// one connection of a one-port reader, or on the reader channel that a
// two-port reader opens to the host's listener. With a listener that counts
// its calls, notices each call overlapping another, and can run an action
// inside a call.
#ifndef KELM_TEST_REQUEST_RIG_H
#define KELM_TEST_REQUEST_RIG_H

#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "IntRdrBase.h"
#include "ReaderModule.h"
#include "joiningThread.h"
#include "modeCase.h"
#include "simReader.h"
#include "simRequests.h"

namespace requesttest {

using Bytes = std::vector<unsigned char>;

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

using readertest::ModeCase;

// Runs a and b in two threads that start at the same moment; returns when
// both have ended.
inline void together(const std::function<void()>& a, const std::function<void()>& b) {
    testsupport::StartGate gate(2);
    const auto start = [&gate](const std::function<void()>& f) {
        return testsupport::JoiningThread([&gate, f] {
            gate.arriveAndWait();
            f();
        });
    };
    testsupport::JoiningThread first = start(a);
    testsupport::JoiningThread second = start(b);
}

inline const ModeCase kModes[] = {
    {KELM::BiDirectional, sim::Mode::OnePort, "OnePort"},
    {KELM::UniDirectional, sim::Mode::TwoPort, "TwoPort"},
};

// Threads of this process now.
inline size_t threadCount() {
    size_t n = 0;
    DIR* d = opendir("/proc/self/task");
    while (d != nullptr && readdir(d) != nullptr) ++n;
    if (d != nullptr) closedir(d);
    return n;
}

// The identification a reader of this type and device id sends.
inline Bytes identificationOf(uint16_t type, uint32_t deviceId) {
    sim::requests::Identification id;
    id.setReaderType(type);
    id.deviceId = deviceId;
    return sim::requests::identification(id);
}

// A reader answering at an application's pace: 1 ms late, in three parts.
inline sim::Faults applicationPace() {
    sim::Faults pace;
    pace.delayMs = 1;
    pace.splitAt = {2, 5};
    return pace;
}

inline int freePort() {
    sim::SimReader probe(sim::Mode::TwoPort);
    const int port = probe.listenTcp();
    probe.stop();
    return port;
}

class CountingListener : public KELM::IReaderListener {
public:
    void onNewRequest() override {
        if (inside.exchange(true)) overlapped = true;
        if (action) action();
        inside = false;
        std::lock_guard<std::mutex> lock(mutex);
        ++calls;
        changed.notify_all();
    }
    bool waitCalls(int n, int timeoutMs = 5000) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return calls >= n; });
    }
    int count() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }

    std::function<void()> action;  // runs inside each call
    std::atomic<bool> inside{false};
    std::atomic<bool> overlapped{false};

private:
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
};

// A module connected to the simulated reader, with its request path open.
class RequestRig {
public:
    explicit RequestRig(const ModeCase& mode) : sim(mode.simMode), module(std::make_unique<KELM::ReaderModule>(mode.mode)) {
        const int port = sim.listenTcp();
        KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", port);
        c.readerInfoMode = 0;
        c.receiveTimeout = 2000;
        connected = module->connect(c) == 0 && sim.waitOpenConnections(1, 5000);
        if (connected && mode.mode == KELM::UniDirectional) {
            const int listenPort = freePort();
            connected = module->startListenerThread(
                            KELM::ListenerParam::createTcpListenerParam(listenPort, "127.0.0.1", false), nullptr) == 0 &&
                        sim.connectTcp("127.0.0.1", listenPort) && sim.waitOpenConnections(2, 5000);
        }
    }
    ~RequestRig() {
        module.reset();
        sim.stop();
    }

    KELM::Internal::ReaderBase& base() { return *static_cast<KELM::Internal::ReaderBase*>(module->privateInterface()); }

    // Sends each request and waits until the reader answered the last one
    // with [99 0E] (an unknown command, answered at once and never queued).
    // The reader answers its requests one at a time in the order they came,
    // so every request before it has been handled by then. The wait is bound
    // by time, not by the number of answers: answers to earlier requests may
    // still be arriving in any number when this starts.
    bool sendAndSettle(const std::vector<Bytes>& requests, int timeoutMs = 10000) {
        const size_t before = sim.answers().size();
        std::vector<Bytes> all = requests;
        all.push_back({0x99, 0x00});
        if (!sim.sendRequests(all)) return false;
        // Requests of the test may carry the command byte 0x99 too; the last
        // of all those answers is the settling one.
        size_t pending = 0;
        for (const Bytes& r : all) pending += !r.empty() && r[0] == 0x99 ? 1 : 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (size_t seen = before;;) {
            const std::vector<sim::Request> answers = sim.answers();
            for (; seen < answers.size(); ++seen)
                if (answers[seen].payload == Bytes({0x99, 0x0E}) && --pending == 0) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !sim.waitAnswers(seen + 1, static_cast<int>(left.count()))) return false;
        }
    }
    // The reader's answers since index from, the settling answer left out.
    std::vector<Bytes> answersFrom(size_t from) const {
        std::vector<Bytes> out;
        const std::vector<sim::Request> answers = sim.answers();
        for (size_t i = from; i < answers.size(); ++i)
            if (answers[i].payload != Bytes({0x99, 0x0E})) out.push_back(answers[i].payload);
        return out;
    }

    sim::SimReader sim;
    std::unique_ptr<KELM::ReaderModule> module;
    bool connected = false;
};

}  // namespace requesttest

#endif
