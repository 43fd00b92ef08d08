// A burst of 10,000 input-event requests (0x2C), each with 8 data sets, that
// the simulated reader sends on its own over loopback TCP, received
//  - by a reader module with notification started, whose listener pops the
//    notices and the input items (the case counts as done when all 80,000
//    items were popped), and
//  - by a bare libquirn reader whose request callback only counts and
//    answers [2C 00] (done when 10,000 callbacks ran),
// in both request modes (one channel and two channels), in one run. The
// frames of the burst are built before the clock starts and go out in one
// write, so the figures are those of the receiving side.
//
// Each case runs five times, one burst per run, and only the aggregates are
// printed. "items_per_s" is 80,000 data sets over the time from the start of
// the burst until the case counts as done. A module run also gets "ratio",
// its items/s divided by the median of the bare runs of its mode (the bare
// case of a mode runs right before its module case): the share of the bare
// throughput left after parsing, queuing and signalling. The median row is
// the figure to read (target: at least 0.7; the benchmark does not fail on
// it).
//
// The benchmark is a correctness check too: the queue maxima are raised
// above the burst, every data set carries its number in its input words, and
// a module run reports an error unless every item is popped exactly once and
// in order, there is one input notice of state 0 per request, and every
// request is answered [2C 00]; a bare run reports an error unless it saw
// exactly 10,000 callbacks and every request was answered.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KelmListeners.h"
#include "ReaderModule.h"
#include "quirn.h"
#include "simReader.h"
#include "simRequests.h"
#include "testFrames.h"

namespace {

namespace req = sim::requests;

constexpr uint32_t kRequests = 10000;
constexpr uint32_t kSetsPerRequest = 8;
constexpr uint32_t kItems = kRequests * kSetsPerRequest;
constexpr int kTimeoutMs = 60000;

// The request mode of a module and the simulated reader that plays the
// matching channel model.
struct ModeCase {
    KELM::RequestMode mode;
    sim::Mode simMode;
    const char* name;
};
const ModeCase kOnePort{KELM::BiDirectional, sim::Mode::OnePort, "OnePort"};
const ModeCase kTwoPort{KELM::UniDirectional, sim::Mode::TwoPort, "TwoPort"};

std::map<std::string, std::vector<double>> g_bareItemsPerSecond;  // runs per mode, measured first

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Data set n carries n in its first input word and its complement in the
// second, so that a mixed-up word shows as well as a lost or doubled set.
uint32_t stateWordOf(uint32_t n) { return ~n; }

// The whole burst as the simulated reader frames its own requests (enhanced
// frames with the request direction on one channel, advanced frames on the
// reader channel of two), built before the clock starts so that only the
// receiving side is measured; it goes out in one write.
sim::Bytes numberedBurst(sim::Mode mode) {
    sim::Bytes burst;
    for (uint32_t r = 0; r < kRequests; ++r) {
        std::vector<req::InputEventRecord> sets(kSetsPerRequest);
        for (uint32_t s = 0; s < kSetsPerRequest; ++s) {
            const uint32_t n = r * kSetsPerRequest + s;
            sets[s].layout = 0x1000;  // the two input words only
            sets[s].word1 = n;
            sets[s].word2 = stateWordOf(n);
        }
        const sim::Bytes frame = testframes::frame(mode == sim::Mode::OnePort ? 3 : 2, 0x01, req::inputEvents(sets));
        burst.insert(burst.end(), frame.begin(), frame.end());
    }
    return burst;
}

bool sendBurst(sim::SimReader& sim, sim::Mode mode, const sim::Bytes& burst) {
    return sim.sendRaw(burst, mode == sim::Mode::OnePort ? sim::Side::Latest : sim::Side::Outgoing);
}

int freePort() {
    sim::SimReader probe(sim::Mode::TwoPort);
    const int port = probe.listenTcp();
    probe.stop();
    return port;
}

std::string tcp(int port) { return "TCP:IpAddress=127.0.0.1:Port=" + std::to_string(port); }

double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// One round trip of an unknown command before the burst: both channels are
// then up and their threads running. Both receivers answer it [99 0E].
bool warmUp(sim::SimReader& sim) {
    if (!sim.sendRequest({0x99, 0x00}) || !sim.waitAnswers(1, 5000)) return false;
    return sim.answers().front().payload == sim::Bytes({0x99, 0x0E});
}

// After the burst: every request answered [2C 00], and nothing else.
std::string checkAnswers(const sim::SimReader& sim) {
    if (!sim.waitAnswers(1 + kRequests, kTimeoutMs)) return "not every request was answered";
    const std::vector<sim::Request> answers = sim.answers();
    if (answers.size() != 1 + kRequests) return "more answers than requests";
    for (size_t i = 1; i < answers.size(); ++i)
        if (answers[i].payload != sim::Bytes({0x2C, 0x00})) return "a request was not answered [2C 00]";
    return {};
}

// ------------------------------------------------------------ bare libquirn

// The request callback's context: counts the input-event requests.
struct BareCounter {
    std::atomic<uint32_t> callbacks{0};
    std::mutex mutex;
    std::condition_variable done;
    const unsigned char ok[2] = {req::kInputEvents, 0x00};
    unsigned char other[2] = {0x00, 0x0E};  // written only on the library's thread

    static int32_t onRequest(int32_t, void* context, const unsigned char* request, uint32_t length,
                             const unsigned char** answer, uint32_t* answerLength) {
        auto* self = static_cast<BareCounter*>(context);
        if (length == 0) return -1;
        if (request[0] != req::kInputEvents) {
            self->other[0] = request[0];
            *answer = self->other;
            *answerLength = 2;
            return 0;
        }
        *answer = self->ok;
        *answerLength = 2;
        if (self->callbacks.fetch_add(1) + 1 == kRequests) {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->done.notify_all();
        }
        return 0;
    }
    bool waitAll() {
        std::unique_lock<std::mutex> lock(mutex);
        return done.wait_for(lock, std::chrono::milliseconds(kTimeoutMs),
                             [this] { return callbacks.load() >= kRequests; });
    }
};

// Every run of a case carries the same counters, a failed one too: the
// aggregates of the repetitions are computed from the counters of the first
// run, and a counter missing there would break them.
void bare(benchmark::State& state, const ModeCase& mode) {
    state.counters["items_per_s"] = 0;
    const sim::Bytes burst = numberedBurst(mode.simMode);
    sim::SimReader sim(mode.simMode);
    BareCounter counter;
    const int32_t handle = QUIRN_Create(static_cast<QUIRN_RequestMode>(mode.mode), nullptr);
    bool ready = handle > 0 && QUIRN_SetReaderRequestCallback(handle, &counter, &BareCounter::onRequest) == 0 &&
                 QUIRN_ConnectByHost(handle, tcp(sim.listenTcp()).c_str()) == 0 && sim.waitOpenConnections(1, 5000);
    if (ready && mode.simMode == sim::Mode::TwoPort) {
        const int listenPort = freePort();
        ready = QUIRN_StartListener(handle, tcp(listenPort).c_str()) == 0 && sim.connectTcp("127.0.0.1", listenPort) &&
                sim.waitOpenConnections(2, 5000);
    }
    if (!ready || !warmUp(sim)) {
        state.SkipWithError("bare reader not connected");
        QUIRN_Delete(handle);
        return;
    }

    double seconds = 0;
    bool finished = false;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        finished = sendBurst(sim, mode.simMode, burst) && counter.waitAll();
        seconds = secondsSince(t0);
    }
    std::string error = finished ? checkAnswers(sim) : "the burst was not received in time";
    if (error.empty() && counter.callbacks.load() != kRequests) error = "more callbacks than requests";
    QUIRN_Delete(handle);
    sim.stop();
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    const double rate = kItems / seconds;
    g_bareItemsPerSecond[mode.name].push_back(rate);
    state.counters["items_per_s"] = rate;
}

// ------------------------------------------------------------ reader module

// Pops every notice and every item it can inside each call and checks that
// the items come exactly once and in order.
class PoppingListener : public KELM::IReaderListener {
public:
    explicit PoppingListener(KELM::ReaderModule& m) : module(m) {}

    void onNewRequest() override {
        int noticeState = 0;
        uint8_t command = 0;
        for (KELM::EventType t; (t = module.async.popEvent(&noticeState, &command)) != KELM::EventNone;) {
            if (t != KELM::EventInput || noticeState != 0 || command != req::kInputEvents) fail("an unexpected notice");
            notices.fetch_add(1);
        }
        uint32_t next = popped.load();
        for (std::unique_ptr<const KELM::InputEventItem> item; (item = module.io.popInItem());) {
            if (item->inputChange != next || item->inputState != stateWordOf(next)) {
                fail("item " + std::to_string(next) + " missing or out of order (got " +
                     std::to_string(item->inputChange) + ")");
                return;
            }
            ++next;
        }
        popped.store(next);
        if (next >= kItems) {
            std::lock_guard<std::mutex> lock(mutex);
            changed.notify_all();
        }
    }

    // True when all items were popped; false on a fault or after the timeout.
    bool waitAll() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(kTimeoutMs),
                                [this] { return !error.empty() || popped.load() >= kItems; }) &&
               error.empty();
    }
    std::string firstError() {
        std::lock_guard<std::mutex> lock(mutex);
        return error;
    }

    std::atomic<uint32_t> popped{0};
    std::atomic<uint32_t> notices{0};

private:
    void fail(const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex);
        if (error.empty()) error = what;
        changed.notify_all();
    }

    KELM::ReaderModule& module;
    std::mutex mutex;
    std::condition_variable changed;
    std::string error;
};

void module(benchmark::State& state, const ModeCase& mode) {
    state.counters["items_per_s"] = 0;
    state.counters["ratio"] = 0;  // stays 0 without a bare run to compare with
    const sim::Bytes burst = numberedBurst(mode.simMode);
    sim::SimReader sim(mode.simMode);
    auto reader = std::make_unique<KELM::ReaderModule>(mode.mode);
    PoppingListener listener(*reader);
    KELM::Connector connector = KELM::Connector::createTcpConnector("127.0.0.1", sim.listenTcp());
    connector.readerInfoMode = 0;  // the burst is all that is measured
    connector.postConnectDelay = 0;
    bool ready = reader->connect(connector) == 0 && sim.waitOpenConnections(1, 5000);
    if (ready && mode.mode == KELM::UniDirectional) {
        const int listenPort = freePort();
        ready = reader->startListenerThread(KELM::ListenerParam::createTcpListenerParam(listenPort, "127.0.0.1", false),
                                            nullptr) == 0 &&
                sim.connectTcp("127.0.0.1", listenPort) && sim.waitOpenConnections(2, 5000);
    }
    reader->io.setInQueueMaxItemCount(kItems + 1000);
    reader->async.setMaxEventCount(kRequests + 1000);
    ready = ready && reader->async.startNotification(&listener) == 0;
    if (!ready || !warmUp(sim)) {
        reader.reset();  // before the listener goes
        state.SkipWithError("reader module not connected");
        return;
    }

    double seconds = 0;
    bool finished = false;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        finished = sendBurst(sim, mode.simMode, burst) && listener.waitAll();
        seconds = secondsSince(t0);
    }
    std::string error = listener.firstError();
    if (error.empty() && !finished) error = "not every item was popped in time";
    if (error.empty()) error = checkAnswers(sim);
    // Every request has been handled once answered; the notices the listener
    // has not taken yet are taken here, after its last call.
    reader->async.stopNotification();
    uint32_t notices = listener.notices.load();
    int noticeState = 0;
    for (KELM::EventType t; (t = reader->async.popEvent(&noticeState, nullptr)) != KELM::EventNone; ++notices)
        if (error.empty() && (t != KELM::EventInput || noticeState != 0)) error = "an unexpected notice";
    if (error.empty() && notices != kRequests) error = std::to_string(notices) + " notices for the requests";
    if (error.empty() && (reader->io.inQueueItemCount() != 0 || listener.popped.load() != kItems))
        error = "more items than data sets";
    reader.reset();
    sim.stop();
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    const double rate = kItems / seconds;
    state.counters["items_per_s"] = rate;
    const auto baseline = g_bareItemsPerSecond.find(mode.name);
    if (baseline != g_bareItemsPerSecond.end()) state.counters["ratio"] = rate / median(baseline->second);
}

void BM_Bare_OnePort(benchmark::State& s) { bare(s, kOnePort); }
void BM_Module_OnePort(benchmark::State& s) { module(s, kOnePort); }
void BM_Bare_TwoPort(benchmark::State& s) { bare(s, kTwoPort); }
void BM_Module_TwoPort(benchmark::State& s) { module(s, kTwoPort); }

// The bare case of each mode runs right before its module case; one burst
// per run, a fresh reader and connection for each.
#define BURST(name)                                                                   \
    BENCHMARK(name)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime() \
        ->Unit(benchmark::kMillisecond)
BURST(BM_Bare_OnePort);
BURST(BM_Module_OnePort);
BURST(BM_Bare_TwoPort);
BURST(BM_Module_TwoPort);

}  // namespace

BENCHMARK_MAIN();
