// A command through the payload layer (PlBase::transceive, logging off)
// against QUIRN_Transceive of the same bytes, small and 32 KB payloads, in
// one run. Both sides are timed alike: each connects to its own peer that
// answers every frame with one built before the run (so that the peer's work
// is not in the figure), makes one warm-up call, and only the loop after it
// is timed. Each case runs five times; the counter "ratio" of a payload-layer
// run is against the median of the direct runs of its size, so the median
// row is the figure to read (target: at most 1.1).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "benchMedian.h"
#include "Payload.h"
#include "prebuiltPeer.h"
#include "quirn.h"

namespace {

std::map<size_t, std::vector<double>> g_directNs;

// A peer whose answer has the request's size, and one two-port connection to it.
struct Link {
    bench::PrebuiltPeer peer;
    int32_t handle = 0;
    bool connected = false;
    explicit Link(size_t size) : peer(bench::buildFrame(bench::answerPayload(size), false, 0)) {
        handle = QUIRN_Create(1, nullptr);
        connected = QUIRN_ConnectByHost(handle, peer.connector().c_str()) == 0;
    }
    ~Link() { QUIRN_Delete(handle); }
};

void roundTrips(benchmark::State& state, bool throughPayload) {
    const size_t size = static_cast<size_t>(state.range(0));
    Link link(size);
    const bench::Frame request = bench::requestPayload(size);
    std::vector<unsigned char> answer(32760);
    KELM::Payload::PlBase pl;
    auto buf = std::make_unique<KELM::Payload::PlBuf>();
    buf->readerHandle = link.handle;
    auto call = [&] {
        if (throughPayload) {
            buf->request.setPayload(request.data(), static_cast<unsigned int>(size));
            return pl.transceive(*buf);
        }
        uint32_t length = 32760;
        return QUIRN_Transceive(link.handle, request.data(), static_cast<uint32_t>(size), answer.data(), &length);
    };
    if (!link.connected || call() != 0) {
        state.SkipWithError("connect or first transceive failed");
        return;
    }
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (call() != 0) {
            state.SkipWithError("transceive failed");
            break;
        }
    }
    const double perIteration = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
                                static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    if (!throughPayload)
        g_directNs[size].push_back(perIteration);
    else if (g_directNs.count(size))
        state.counters["ratio"] = perIteration / median(g_directNs[size]);
}

void BM_Direct(benchmark::State& s) { roundTrips(s, false); }
void BM_Payload(benchmark::State& s) { roundTrips(s, true); }

// The direct runs of each size come right before the payload-layer runs.
#define ROUND_TRIP(name, size, iterations) \
    BENCHMARK(name)->Arg(size)->Iterations(iterations)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true)
ROUND_TRIP(BM_Direct, 2, 20000);
ROUND_TRIP(BM_Payload, 2, 20000);
ROUND_TRIP(BM_Direct, 32760, 2000);
ROUND_TRIP(BM_Payload, 32760, 2000);

}  // namespace

BENCHMARK_MAIN();
