// Three bursts of 10,000 requests that the simulated reader sends on its own
// over loopback TCP, each request with several numbered records:
//  - input events (0x2C), 8 data sets each, answered [2C 00];
//  - tag events (0x2B), 10 records of an EPC transponder (type 0x84) each,
//    answered [2B 00];
//  - buffered data (0x22), 10 data sets of an EPC transponder each, with the
//    acknowledgement on, answered [32].
// Each burst is received
//  - by a reader module with notification started, whose listener pops the
//    notices and the items of the burst's queue (the case counts as done when
//    every record was popped),
//  - by a bare libquirn reader whose request callback only counts and
//    answers as the module does (done when 10,000 callbacks ran), and
//  - by the floor: a bare libquirn reader whose request callback also copies
//    each request into a payload buffer, as the module does, parses every
//    record with the library's own parsers into a new record of the type the
//    module hands out, keeps them in a std::vector and frees them before the
//    next request, all on the library's thread and inside the timed part,
// in both request modes (one channel and two channels), all in one run. The
// frames of a burst are built before the clock starts and go out in one
// write, so the figures are those of the receiving side.
//
// Each case runs five times, one burst per run, and only the aggregates are
// printed. "items_per_s" is the records of the burst (80,000 or 100,000)
// over the time from the start of the burst until the case counts as done. A
// module run also gets two ratios against the median of the runs of the same
// burst and mode (which run right before it):
//  - "floor_ratio", its items/s divided by the floor's: what queuing,
//    signalling and popping across threads leave of the least any receiver
//    of these records does. Target: at least 0.8 for every burst in two-port
//    mode, at least 0.6 in one-port mode;
//  - "ratio", its items/s divided by the bare callback's: the share of the
//    bare throughput left after parsing, queuing and signalling. Target: at
//    least 0.7.
// The median rows are the figures to read; the benchmark does not fail on
// them.
//
// The benchmark is a correctness check too: the queue maxima are raised
// above the burst, every record carries its number (in the input words of a
// data set, in the EPC of a tag event or a buffered data set), and a module
// run reports an error unless every record is popped exactly once and in
// order, there is one notice of the burst's type and of state 0 per request,
// and every request got the burst's answer; a bare or floor run reports an
// error unless it saw exactly 10,000 callbacks and every request was
// answered, and a floor run also unless every record parsed.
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
#include <type_traits>
#include <vector>

#include "benchMedian.h"
#include "KelmBrmItem.h"
#include "KelmInputEventItem.h"
#include "KelmListeners.h"
#include "KelmTagEventItem.h"
#include "Payload.h"
#include "quirn.h"
#include "ReaderModule.h"
#include "simReader.h"
#include "simRequests.h"
#include "testFrames.h"

namespace {

namespace req = sim::requests;

constexpr uint32_t kRequests = 10000;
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

// ------------------------------------------------------------ the bursts

// Data set n of an input event carries n in its first input word and its
// complement in the second, so that a mixed-up word shows as well as a lost
// or doubled set.
uint32_t stateWordOf(uint32_t n) { return ~n; }

// The EPC of record n of a tag event or a buffered data set: a fixed head,
// then n and its complement, big-endian. The PC word announces its 6 words.
constexpr uint16_t kPc = 0x3000;
constexpr uint8_t kEpcType = 0x84;
sim::Bytes epcOf(uint32_t n) {
    const uint32_t c = ~n;
    return {0x30, 0x00, 0x00, 0x01,
            static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
            static_cast<uint8_t>(n),
            static_cast<uint8_t>(c >> 24), static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
            static_cast<uint8_t>(c)};
}
bool isEpcOf(const KELM::TagItem& item, uint32_t n) {
    const sim::Bytes epc = epcOf(n);
    return item.trType == kEpcType && item.epcC1G2_Pc == kPc && item.idd.size() == epc.size() &&
           std::equal(epc.begin(), epc.end(), item.idd.begin());
}

// One request whose records are numbered first, first + 1, ...
sim::Bytes inputRequest(uint32_t first, uint32_t count) {
    std::vector<req::InputEventRecord> sets(count);
    for (uint32_t s = 0; s < count; ++s) {
        sets[s].layout = 0x1000;  // the two input words only
        sets[s].word1 = first + s;
        sets[s].word2 = stateWordOf(first + s);
    }
    return req::inputEvents(sets);
}
sim::Bytes tagRequest(uint32_t first, uint32_t count) {
    std::vector<req::TagEventRecord> records(count);
    for (uint32_t s = 0; s < count; ++s) {
        records[s].layout = 0x0004;  // the transponder only
        records[s].trType = kEpcType;
        records[s].trPart = req::trPartEpc(0x00, kPc, std::nullopt, epcOf(first + s));
    }
    return req::tagEvents(records);
}
sim::Bytes brmRequest(uint32_t first, uint32_t count) {
    std::vector<req::BrmDataSet> sets(count);
    for (uint32_t s = 0; s < count; ++s) {
        sets[s].trType = kEpcType;
        sets[s].iddPart = req::epcIddPart(kPc, std::nullopt, epcOf(first + s));
    }
    return req::bufferedData(req::BrmLayout{0x01, 0x00}, sets);  // the transponder only
}

// Pops every item the module's queue of a burst holds, checking each against
// the number it should carry; next is the number of the first one and ends
// as the number after the last. The result is empty, or what was wrong.
std::string mismatch(uint32_t next, const std::string& got) {
    return "item " + std::to_string(next) + " missing or out of order (got " + got + ")";
}
std::string popInput(KELM::ReaderModule& m, uint32_t& next) {
    for (std::unique_ptr<const KELM::InputEventItem> item; (item = m.io.popInItem()); ++next)
        if (item->inputChange != next || item->inputState != stateWordOf(next))
            return mismatch(next, std::to_string(item->inputChange));
    return {};
}
std::string popTag(KELM::ReaderModule& m, uint32_t& next) {
    for (std::unique_ptr<const KELM::TagEventItem> item; (item = m.tagEvent.popItem()); ++next)
        if (!isEpcOf(*item, next)) return mismatch(next, item->iddToHexString());
    return {};
}
std::string popBrm(KELM::ReaderModule& m, uint32_t& next) {
    for (std::unique_ptr<const KELM::BrmItem> item; (item = m.brm.popItem()); ++next)
        if (!isEpcOf(*item, next)) return mismatch(next, item->iddToHexString());
    return {};
}

// Raises the maxima of the burst's queue above the burst (and turns on the
// acknowledgement of buffered data); queued tells what the queue still holds.
void prepareInput(KELM::ReaderModule& m, uint32_t items) { m.io.setInQueueMaxItemCount(items + 1000); }
void prepareTag(KELM::ReaderModule& m, uint32_t items) { m.tagEvent.setQueueMaxItemCount(items + 1000); }
void prepareBrm(KELM::ReaderModule& m, uint32_t items) {
    m.brm.setQueueMaxItemCount(items + 1000);
    m.brm.setSendAcknowlegdeToBrmEvent_0x22(true);
}
size_t queuedInput(KELM::ReaderModule& m) { return m.io.inQueueItemCount(); }
size_t queuedTag(KELM::ReaderModule& m) { return m.tagEvent.queueItemCount(); }
size_t queuedBrm(KELM::ReaderModule& m) { return m.brm.queueItemCount(); }

// The floor's parsers: the library's own, one record at a time, each into a
// new record of the type the module hands out, kept in a std::vector.
struct FloorRecords {
    std::vector<std::unique_ptr<KELM::InputEventItem>> inputs;
    std::vector<std::unique_ptr<KELM::TagEventItem>> tags;
    std::vector<std::unique_ptr<KELM::BrmItem>> brm;

    size_t size() const { return inputs.size() + tags.size() + brm.size(); }
    void clear() {
        inputs.clear();
        tags.clear();
        brm.clear();
    }
};
uint32_t take16(ZkPayl& p) {
    if (KELM::Payload::bytesLeft(p) < 2) return 0;
    const uint32_t v = (static_cast<uint32_t>(p.m_cursor[0]) << 8) | p.m_cursor[1];
    p.m_cursor += 2;
    return v;
}
bool parseInputs(KELM::Payload::PlBase& pl, ZkPayl& p, FloorRecords& records) {
    for (uint32_t n = take16(p); n != 0; --n) {
        records.inputs.push_back(std::make_unique<KELM::InputEventItem>());
        if (pl.parseInputEventItem(p, *records.inputs.back()) != 0) return false;
    }
    return true;
}
bool parseTags(KELM::Payload::PlBase& pl, ZkPayl& p, FloorRecords& records) {
    for (uint32_t n = take16(p); n != 0; --n) {
        records.tags.push_back(std::make_unique<KELM::TagEventItem>());
        if (pl.parseTagEventItem(p, *records.tags.back()) != 0) return false;
    }
    return true;
}
bool parseBrm(KELM::Payload::PlBase& pl, ZkPayl& p, FloorRecords& records) {
    if (KELM::Payload::bytesLeft(p) < 1) return false;
    KELM::BrmLayout layout;
    layout.byte1 = *p.m_cursor++;  // the burst's layout has no second byte
    for (uint32_t n = take16(p); n != 0; --n) {
        records.brm.push_back(std::make_unique<KELM::BrmItem>());
        if (pl.parseReadBufferItem(p, *records.brm.back(), layout) != 0) return false;
    }
    return true;
}

// What a burst carries, how both receivers answer each request, and where
// the module puts its records.
struct BurstCase {
    const char* name;
    uint8_t command;
    uint32_t recordsPerRequest;
    sim::Bytes answer;
    KELM::EventType notice;
    sim::Bytes (*request)(uint32_t first, uint32_t count);
    void (*prepare)(KELM::ReaderModule&, uint32_t items);
    std::string (*popAll)(KELM::ReaderModule&, uint32_t& next);
    size_t (*queued)(KELM::ReaderModule&);
    // The floor's parse of one request whose cursor stands behind its status
    // byte: every record onto the heap, into records; false when one fails.
    bool (*parseAll)(KELM::Payload::PlBase&, ZkPayl&, FloorRecords&);

    uint32_t items() const { return kRequests * recordsPerRequest; }
};
const BurstCase kInput{"Input", req::kInputEvents, 8, {req::kInputEvents, 0x00}, KELM::EventInput,
                       inputRequest, prepareInput, popInput, queuedInput, parseInputs};
const BurstCase kTag{"Tag", req::kTagEvents, 10, {req::kTagEvents, 0x00}, KELM::EventTagEvent,
                     tagRequest, prepareTag, popTag, queuedTag, parseTags};
const BurstCase kBrm{"Brm", req::kBufferedData, 10, {0x32}, KELM::EventBrm,
                     brmRequest, prepareBrm, popBrm, queuedBrm, parseBrm};

// Runs per burst and mode, measured before the module's.
std::map<std::string, std::vector<double>> g_bareItemsPerSecond;
std::map<std::string, std::vector<double>> g_floorItemsPerSecond;

std::string baselineKey(const BurstCase& burst, const ModeCase& mode) {
    return std::string(burst.name) + "/" + mode.name;
}

// The whole burst as the simulated reader frames its own requests (enhanced
// frames with the request direction on one channel, advanced frames on the
// reader channel of two), built before the clock starts so that only the
// receiving side is measured; it goes out in one write. Each burst is built
// once, for the first run that sends it (the runs follow one another).
const sim::Bytes& numberedBurst(const BurstCase& kind, sim::Mode mode) {
    static std::map<std::string, sim::Bytes> built;
    sim::Bytes& burst = built[std::string(kind.name) + (mode == sim::Mode::OnePort ? "/1" : "/2")];
    if (!burst.empty()) return burst;
    for (uint32_t r = 0; r < kRequests; ++r) {
        const sim::Bytes payload = kind.request(r * kind.recordsPerRequest, kind.recordsPerRequest);
        const sim::Bytes frame = testframes::frame(mode == sim::Mode::OnePort ? 3 : 2, 0x01, payload);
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

// After the burst: every request got the burst's answer, and nothing else.
std::string checkAnswers(const sim::SimReader& sim, const BurstCase& kind) {
    if (!sim.waitAnswers(1 + kRequests, kTimeoutMs)) return "not every request was answered";
    const std::vector<sim::Request> answers = sim.answers();
    if (answers.size() != 1 + kRequests) return "more answers than requests";
    for (size_t i = 1; i < answers.size(); ++i)
        if (answers[i].payload != kind.answer) return "a request got another answer";
    return {};
}

// ------------------------------------------------------------ bare libquirn

// The request callback's context: counts the requests of the burst and
// answers them as the module does.
struct BareCounter {
    explicit BareCounter(const BurstCase& k) : kind(k) {}

    const BurstCase& kind;
    std::atomic<uint32_t> callbacks{0};
    std::mutex mutex;
    std::condition_variable done;
    unsigned char other[2] = {0x00, 0x0E};  // written only on the library's thread

    static int32_t onRequest(int32_t, void* context, const unsigned char* request, uint32_t length,
                             const unsigned char** answer, uint32_t* answerLength) {
        auto* self = static_cast<BareCounter*>(context);
        if (length == 0) return -1;
        if (request[0] != self->kind.command) {
            self->other[0] = request[0];
            *answer = self->other;
            *answerLength = 2;
            return 0;
        }
        *answer = self->kind.answer.data();
        *answerLength = static_cast<uint32_t>(self->kind.answer.size());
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

// The floor's request callback: besides answering as the bare one does, it
// copies each request of the burst into a payload buffer, as the module
// does, parses every record with the library's parsers into a new record on
// the heap, keeps them in a std::vector and frees them again before the
// next request, all on the library's thread.
struct FloorParser : BareCounter {
    explicit FloorParser(const BurstCase& k) : BareCounter(k) {}

    KELM::Payload::PlBase parser;
    std::unique_ptr<KELM::Payload::PlBuf> buf = std::make_unique<KELM::Payload::PlBuf>();
    FloorRecords records;
    std::atomic<uint64_t> parsed{0};
    std::atomic<bool> failed{false};

    static int32_t onRequest(int32_t handle, void* context, const unsigned char* request, uint32_t length,
                             const unsigned char** answer, uint32_t* answerLength) {
        auto* self = static_cast<FloorParser*>(static_cast<BareCounter*>(context));
        if (length != 0 && length <= ZkPayl::kMaxPayload && request[0] == self->kind.command) {
            ZkPayl& p = self->buf->request;
            p.setPayload(request, length);
            p.m_cursor = p.m_data;
            if (self->buf->requestState(nullptr) != 0 || !self->kind.parseAll(self->parser, p, self->records))
                self->failed.store(true);
            self->parsed.fetch_add(self->records.size(), std::memory_order_relaxed);
            self->records.clear();
        }
        return BareCounter::onRequest(handle, context, request, length, answer, answerLength);
    }
    std::string check() const {
        if (failed.load()) return "a record did not parse";
        if (parsed.load() != kind.items()) return std::to_string(parsed.load()) + " records parsed";
        return {};
    }
};

// Every run of a case carries the same counters, a failed one too: the
// aggregates of the repetitions are computed from the counters of the first
// run, and a counter missing there would break them. Receiver is BareCounter
// or FloorParser; the rate goes into rates.
template <typename Receiver>
void bareRun(benchmark::State& state, const BurstCase& kind, const ModeCase& mode,
             std::map<std::string, std::vector<double>>& rates) {
    state.counters["items_per_s"] = 0;
    const sim::Bytes& burst = numberedBurst(kind, mode.simMode);
    sim::SimReader sim(mode.simMode);
    Receiver counter(kind);
    const int32_t handle = QUIRN_Create(static_cast<QUIRN_RequestMode>(mode.mode), nullptr);
    BareCounter* const context = &counter;
    bool ready = handle > 0 && QUIRN_SetReaderRequestCallback(handle, context, &Receiver::onRequest) == 0 &&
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
    std::string error = finished ? checkAnswers(sim, kind) : "the burst was not received in time";
    if (error.empty() && counter.callbacks.load() != kRequests) error = "more callbacks than requests";
    QUIRN_Delete(handle);
    sim.stop();
    if constexpr (std::is_same<Receiver, FloorParser>::value) {
        if (error.empty()) error = counter.check();
    }
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    const double rate = kind.items() / seconds;
    rates[baselineKey(kind, mode)].push_back(rate);
    state.counters["items_per_s"] = rate;
}

void bare(benchmark::State& state, const BurstCase& kind, const ModeCase& mode) {
    bareRun<BareCounter>(state, kind, mode, g_bareItemsPerSecond);
}
void floor(benchmark::State& state, const BurstCase& kind, const ModeCase& mode) {
    bareRun<FloorParser>(state, kind, mode, g_floorItemsPerSecond);
}

// ------------------------------------------------------------ reader module

// Pops every notice and every item it can inside each call and checks that
// the items come exactly once and in order.
class PoppingListener : public KELM::IReaderListener {
public:
    PoppingListener(KELM::ReaderModule& m, const BurstCase& k) : module(m), kind(k) {}

    void onNewRequest() override {
        int noticeState = 0;
        uint8_t command = 0;
        for (KELM::EventType t; (t = module.async.popEvent(&noticeState, &command)) != KELM::EventNone;) {
            if (t != kind.notice || noticeState != 0 || command != kind.command) fail("an unexpected notice");
            notices.fetch_add(1);
        }
        uint32_t next = popped.load();
        const std::string wrong = kind.popAll(module, next);
        if (!wrong.empty()) {
            fail(wrong);
            return;
        }
        popped.store(next);
        if (next >= kind.items()) {
            std::lock_guard<std::mutex> lock(mutex);
            changed.notify_all();
        }
    }

    // True when all items were popped; false on a fault or after the timeout.
    bool waitAll() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(kTimeoutMs),
                                [this] { return !error.empty() || popped.load() >= kind.items(); }) &&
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
    const BurstCase& kind;
    std::mutex mutex;
    std::condition_variable changed;
    std::string error;
};

void module(benchmark::State& state, const BurstCase& kind, const ModeCase& mode) {
    state.counters["items_per_s"] = 0;
    // Both stay 0 without a run to compare with.
    state.counters["floor_ratio"] = 0;
    state.counters["ratio"] = 0;
    const sim::Bytes& burst = numberedBurst(kind, mode.simMode);
    sim::SimReader sim(mode.simMode);
    auto reader = std::make_unique<KELM::ReaderModule>(mode.mode);
    PoppingListener listener(*reader, kind);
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
    kind.prepare(*reader, kind.items());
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
    if (error.empty()) error = checkAnswers(sim, kind);
    // Every request has been handled once answered; the notices the listener
    // has not taken yet are taken here, after its last call.
    reader->async.stopNotification();
    uint32_t notices = listener.notices.load();
    int noticeState = 0;
    for (KELM::EventType t; (t = reader->async.popEvent(&noticeState, nullptr)) != KELM::EventNone; ++notices)
        if (error.empty() && (t != kind.notice || noticeState != 0)) error = "an unexpected notice";
    if (error.empty() && notices != kRequests) error = std::to_string(notices) + " notices for the requests";
    if (error.empty() && (kind.queued(*reader) != 0 || listener.popped.load() != kind.items()))
        error = "more items than records";
    reader.reset();
    sim.stop();
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    const double rate = kind.items() / seconds;
    state.counters["items_per_s"] = rate;
    const auto floorRuns = g_floorItemsPerSecond.find(baselineKey(kind, mode));
    if (floorRuns != g_floorItemsPerSecond.end()) state.counters["floor_ratio"] = rate / median(floorRuns->second);
    const auto bareRuns = g_bareItemsPerSecond.find(baselineKey(kind, mode));
    if (bareRuns != g_bareItemsPerSecond.end()) state.counters["ratio"] = rate / median(bareRuns->second);
}

// The bare and floor cases of each burst and mode run right before its
// module case; one burst per run, a fresh reader and connection for each.
#define RUNS ->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime()->Unit(benchmark::kMillisecond)
#define BURST(kind, mode)                                            \
    BENCHMARK_CAPTURE(bare, kind##_##mode, k##kind, k##mode) RUNS;   \
    BENCHMARK_CAPTURE(floor, kind##_##mode, k##kind, k##mode) RUNS;  \
    BENCHMARK_CAPTURE(module, kind##_##mode, k##kind, k##mode) RUNS
BURST(Input, OnePort);
BURST(Input, TwoPort);
BURST(Tag, OnePort);
BURST(Tag, TwoPort);
BURST(Brm, OnePort);
BURST(Brm, TwoPort);

}  // namespace

BENCHMARK_MAIN();
