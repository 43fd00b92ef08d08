// getConfigPara by name, logging off, for an 8-bit, a 32-bit and a byte-array
// parameter of a reader module whose RAM image is filled without a reader,
// against a std::unordered_map lookup of the same name, in one run. Each case
// runs five times; the counter "ns" is the time per call, and "ratio" of a
// getConfigPara run is against the median of the lookup runs of its kind
// (target: at most 150 ns per call; the ratio is the steadier figure on a
// loaded machine).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "IntRdrBase.h"
#include "ReaderModule.h"
#include "benchMedian.h"
#include "zkLoggerBase.h"

namespace {

constexpr uint32_t kType = 130;

enum Kind { kByte, kUint32, kByteArray };

const char* nameOf(Kind kind) {
    switch (kind) {
        case kByte: return "AirInterface.Region.UHF.Regulation";  // 1 byte
        case kUint32: return "HostInterface.LAN.IPv4.IPAddress";  // 4 bytes
        default: return "HostInterface.LAN.Hostname.Name";        // 27 bytes
    }
}

std::map<int, std::vector<double>> g_lookupNs;

// Every log output off and the machine's configuration file not read, so
// that no log condition is on.
void presetNoLog() {
    static const bool done = [] {
        ZkLoggerGlobal::presetConfig("[OUTPUTTER]\nlogconsole=off\n");
        return true;
    }();
    (void)done;
}

// A reader module of type 130 whose RAM image holds every page as read.
struct Module {
    KELM::ReaderModule module{KELM::BiDirectional};
    bool ready = false;
    Module() {
        presetNoLog();
        if (module.setReaderType(kType) != 0) return;
        auto& base = *static_cast<KELM::Internal::ReaderBase*>(module.privateInterface());
        std::lock_guard<std::mutex> lock(base.configLock());
        KELM::Internal::ConfigMemory& image = base.getConfigMemory(false);
        for (uint32_t p = 0; p < image.pageCount; ++p) image.validPages.insert(p);
        std::fill(image.bytes.begin(), image.bytes.end(), static_cast<unsigned char>(0x41));
        ready = !image.validPages.empty();
    }
};

// The same names as keys of an unordered_map, among as many others as the
// reader type's map has rows.
std::unordered_map<std::string, uint32_t> lookupTable(Module& m) {
    std::unordered_map<std::string, uint32_t> table;
    auto& base = *static_cast<KELM::Internal::ReaderBase*>(m.module.privateInterface());
    std::lock_guard<std::mutex> lock(base.configLock());
    uint32_t i = 0;
    for (const auto& row : base.getConfigPosition().accessIdMap) table.emplace(row.first, i++);
    return table;
}

bool getOnce(const KELM::Config& config, Kind kind, const std::string& name) {
    switch (kind) {
        case kByte: {
            uint8_t v = 0;
            const int r = config.getConfigPara(name, v, false);
            benchmark::DoNotOptimize(v);
            return r == 0;
        }
        case kUint32: {
            uint32_t v = 0;
            const int r = config.getConfigPara(name, v, false);
            benchmark::DoNotOptimize(v);
            return r == 0;
        }
        default: {
            std::vector<unsigned char> v;
            const int r = config.getConfigPara(name, v, false);
            benchmark::DoNotOptimize(v.data());
            return r == 0 && v.size() == 27;
        }
    }
}

void calls(benchmark::State& state, bool throughConfig) {
    const Kind kind = static_cast<Kind>(state.range(0));
    Module m;
    if (!m.ready) {
        state.SkipWithError("reader type has no configuration image");
        return;
    }
    const std::unordered_map<std::string, uint32_t> table = lookupTable(m);
    const std::string name = nameOf(kind);
    if (table.count(name) == 0 || !getOnce(m.module.config, kind, name)) {
        state.SkipWithError("parameter not readable");
        return;
    }
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (throughConfig) {
            if (!getOnce(m.module.config, kind, name)) {
                state.SkipWithError("getConfigPara failed");
                break;
            }
        } else {
            const auto it = table.find(name);
            benchmark::DoNotOptimize(it->second);
        }
    }
    const double perCall = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
                           static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["ns"] = perCall;
    if (!throughConfig)
        g_lookupNs[kind].push_back(perCall);
    else if (g_lookupNs.count(kind))
        state.counters["ratio"] = perCall / median(g_lookupNs[kind]);
}

void BM_MapLookup(benchmark::State& s) { calls(s, false); }
void BM_GetConfigPara(benchmark::State& s) { calls(s, true); }

// Arguments: 0 an 8-bit, 1 a 32-bit, 2 a byte-array parameter.
#define BY_NAME(name) \
    BENCHMARK(name)->Arg(kByte)->Arg(kUint32)->Arg(kByteArray)->Repetitions(5)->ReportAggregatesOnly(true)
BY_NAME(BM_MapLookup);
BY_NAME(BM_GetConfigPara);

}  // namespace

BENCHMARK_MAIN();
