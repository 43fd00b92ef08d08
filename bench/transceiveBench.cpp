// Round trip of a small and a 32 KB command through QUIRN_Transceive, in
// one-port and two-port mode, against a raw-socket ping-pong of the same
// frames on loopback, all in one run. Both sides talk to the same kind of
// peer, which answers every frame with one built before the run (so that the
// peer's own work is not in the figure), and both are timed alike: the
// connection and one warm-up round trip come before the timed loop, and only
// the loop is timed. Each case runs five times, the raw baseline of a size
// and model right before its SDK case; only the aggregates are printed.
//
// Counters of an SDK case, each against the median of its baseline's runs,
// so the median row is the figure to read:
//  - "ratio": the SDK's round trip against the raw one (target: at most 1.3
//    for 2 bytes, at most 3 for 32 KB, both models);
//  - "crc_ns": the time that building the request frame and checking the
//    answer frame's CRC take on their own, work the raw side does not do;
//  - "ratio_after_crc": the ratio once crc_ns is taken off the SDK's time,
//    what is left of the SDK's cost.
// The CPU time of idle readers is bench_idle_readers' measure.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "benchMedian.h"
#include "prebuiltPeer.h"
#include "quirn.h"
#include "zkProtocol.h"

namespace {

using Clock = std::chrono::steady_clock;

std::map<std::string, std::vector<double>> g_baselineNs;  // raw runs per model and size

std::string key(bool onePort, size_t size) { return (onePort ? "1p-" : "2p-") + std::to_string(size); }

bench::Frame answerFrame(bool onePort, size_t size) {
    return bench::buildFrame(bench::answerPayload(size), onePort, 0x02);
}

double perIterationNs(Clock::time_point t0, const benchmark::State& state) {
    return std::chrono::duration<double, std::nano>(Clock::now() - t0).count() /
           static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}

void raw(benchmark::State& state, bool onePort) {
    const size_t size = static_cast<size_t>(state.range(0));
    bench::PrebuiltPeer peer(answerFrame(onePort, size));
    bench::RawClient client(peer.port());
    const bench::Frame request = bench::buildFrame(bench::requestPayload(size), onePort, 0x01);
    if (!client.roundTrip(request)) {
        state.SkipWithError("raw round trip failed");
        return;
    }
    const Clock::time_point t0 = Clock::now();
    for (auto _ : state) {
        if (!client.roundTrip(request)) {
            state.SkipWithError("raw round trip failed");
            return;
        }
    }
    g_baselineNs[key(onePort, size)].push_back(perIterationNs(t0, state));
}

// What the SDK computes beyond the raw side for one round trip: the request
// frame with its CRC, and the CRC check of the answer frame.
double crcNs(bool onePort, size_t size) {
    const bench::Frame request = bench::requestPayload(size);
    const bench::Frame answer = answerFrame(onePort, size);
    ZkProt out, in;
    constexpr int kRounds = 200;
    bool valid = true;
    const Clock::time_point t0 = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
        out.setPayload(request.data(), static_cast<unsigned int>(request.size()),
                       onePort ? ZkProt::kGenEnhanced : ZkProt::kGenAdvanced, ZkProt::kDirRequest, 0xFF);
        std::memcpy(in.m_protocol, answer.data(), answer.size());
        in.m_length = static_cast<uint32_t>(answer.size());
        valid = in.isValidProtocol() && valid;
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(in);
    }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / kRounds;
    return valid ? ns : -1;
}

void sdk(benchmark::State& state, bool onePort) {
    const size_t size = static_cast<size_t>(state.range(0));
    bench::PrebuiltPeer peer(answerFrame(onePort, size));
    const int32_t h = QUIRN_Create(onePort ? 2 : 1, nullptr);
    const bench::Frame request = bench::requestPayload(size);
    std::vector<unsigned char> answer(32760);
    auto roundTrip = [&] {
        uint32_t length = static_cast<uint32_t>(answer.size());
        return QUIRN_Transceive(h, request.data(), static_cast<uint32_t>(request.size()), answer.data(), &length) == 0 &&
               length == size;
    };
    if (QUIRN_ConnectByHost(h, peer.connector().c_str()) != 0 || !roundTrip()) {
        state.SkipWithError("connect or first transceive failed");
        QUIRN_Delete(h);
        return;
    }
    const Clock::time_point t0 = Clock::now();
    for (auto _ : state) {
        if (!roundTrip()) {
            state.SkipWithError("transceive failed");
            break;
        }
    }
    const double ns = perIterationNs(t0, state);
    QUIRN_Delete(h);
    const auto baseline = g_baselineNs.find(key(onePort, size));
    if (baseline == g_baselineNs.end()) return;
    const double rawNs = median(baseline->second);
    const double crc = crcNs(onePort, size);
    state.counters["ratio"] = ns / rawNs;
    state.counters["crc_ns"] = crc;
    state.counters["ratio_after_crc"] = (ns - crc) / rawNs;
}

void BM_Raw_TwoPortFrames(benchmark::State& s) { raw(s, false); }
void BM_Sdk_TwoPort(benchmark::State& s) { sdk(s, false); }
void BM_Raw_OnePortFrames(benchmark::State& s) { raw(s, true); }
void BM_Sdk_OnePort(benchmark::State& s) { sdk(s, true); }

// The raw baseline of each size and model runs right before its SDK case.
#define ROUND_TRIP(name, size, iterations) \
    BENCHMARK(name)->Arg(size)->Iterations(iterations)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true)
ROUND_TRIP(BM_Raw_TwoPortFrames, 2, 20000);
ROUND_TRIP(BM_Sdk_TwoPort, 2, 20000);
ROUND_TRIP(BM_Raw_TwoPortFrames, 32760, 2000);
ROUND_TRIP(BM_Sdk_TwoPort, 32760, 2000);
ROUND_TRIP(BM_Raw_OnePortFrames, 2, 20000);
ROUND_TRIP(BM_Sdk_OnePort, 2, 20000);
ROUND_TRIP(BM_Raw_OnePortFrames, 32760, 2000);
ROUND_TRIP(BM_Sdk_OnePort, 32760, 2000);

}  // namespace

BENCHMARK_MAIN();
