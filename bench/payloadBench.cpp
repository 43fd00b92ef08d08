// A command through the payload layer (PlBase::transceive, logging off)
// against QUIRN_Transceive of the same bytes, on one connection to the
// simulated reader, small and 32 KB payloads, in one run. Each case runs five
// times; the counter "ratio" of a payload-layer run is against the median of
// the direct runs of its size, so the median row is the figure to read
// (target: at most 1.1).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "benchMedian.h"
#include "Payload.h"
#include "quirn.h"
#include "simReader.h"

namespace {

std::map<size_t, std::vector<double>> g_directNs;

// A reader that echoes the request's size, and one connection to it.
struct Link {
    sim::SimReader reader{sim::Mode::TwoPort};
    int32_t handle = 0;
    Link() {
        reader.onCommand(0x52, [](const sim::Request& r) {
            sim::Bytes answer = r.payload;
            answer.insert(answer.begin() + 1, 0x00);
            answer.pop_back();
            return answer;
        });
        const int port = reader.listenTcp();
        handle = QUIRN_Create(1, nullptr);
        QUIRN_ConnectByHost(handle, ("TCP:IpAddress=127.0.0.1:Port=" + std::to_string(port)).c_str());
    }
    ~Link() { QUIRN_Delete(handle); }
};

void roundTrips(benchmark::State& state, bool throughPayload) {
    const size_t size = static_cast<size_t>(state.range(0));
    Link link;
    std::vector<unsigned char> request(size, 0x11);
    request[0] = 0x52;
    std::vector<unsigned char> answer(32760);
    KELM::Payload::PlBase pl;
    auto buf = std::make_unique<KELM::Payload::PlBuf>();
    buf->readerHandle = link.handle;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        int32_t r;
        if (throughPayload) {
            buf->request.setPayload(request.data(), static_cast<unsigned int>(size));
            r = pl.transceive(*buf);
        } else {
            uint32_t length = 32760;
            r = QUIRN_Transceive(link.handle, request.data(), static_cast<uint32_t>(size), answer.data(), &length);
        }
        if (r != 0) {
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

#define ROUND_TRIP(name) BENCHMARK(name)->Arg(2)->Arg(32760)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true)
ROUND_TRIP(BM_Direct);
ROUND_TRIP(BM_Payload);

}  // namespace

BENCHMARK_MAIN();
