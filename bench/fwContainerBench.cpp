// Loading an 8 MiB update container (loadInfo + loadImages: the header and
// info read and hashed, every image read into its own array and hashed)
// against a plain read of the same file into one array plus one SHA-256 pass
// over it, in one run. Each case runs five times; the counter "ratio" of a
// container run is against the median of the plain runs, so the median row
// is the figure to read (target: at most 1.5).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "benchMedian.h"
#include "SHA256.h"
#include "ZkFwUpdateFileHandler.h"

namespace {

std::vector<double> g_plainNs;

// A container of two 4 MiB images of random bytes, written once and
// removed when the program ends.
struct Container {
    std::string path = "/tmp/bench_fwcontainer." + std::to_string(::getpid()) + ".upd";
    bool ok = false;
    Container() {
        std::mt19937 rng(1);
        ZkFwUpdateFileHandler writer;
        for (size_t i = 0; i < 2; ++i) {
            const std::string imagePath = path + ".img" + std::to_string(i);
            std::vector<unsigned char> bytes(4u << 20);
            for (auto& b : bytes) b = static_cast<unsigned char>(rng());
            FILE* f = std::fopen(imagePath.c_str(), "wb");
            if (f == nullptr) return;
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
            writer.m_info.m_images.emplace_back();
            writer.m_info.m_images.back().m_controllerType = static_cast<uint32_t>(i + 1);
            const bool loaded = writer.loadImageFile(i, imagePath);
            std::remove(imagePath.c_str());
            if (!loaded) return;
        }
        ok = writer.saveAll(path);
    }
    ~Container() { std::remove(path.c_str()); }
};

Container& container() {
    static Container c;
    return c;
}

void loads(benchmark::State& state, bool throughHandler) {
    Container& c = container();
    if (!c.ok) {
        state.SkipWithError("container not written");
        return;
    }
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (throughHandler) {
            ZkFwUpdateFileHandler h;
            if (!h.loadInfo(c.path) || !h.loadImages()) {
                state.SkipWithError("container did not load");
                break;
            }
            benchmark::DoNotOptimize(h.m_imageData.data());
        } else {
            FILE* f = std::fopen(c.path.c_str(), "rb");
            if (f == nullptr) {
                state.SkipWithError("container did not open");
                break;
            }
            const int64_t size = ZkFwUpdateFileHandler::getFileSize(f);
            std::fseek(f, 0, SEEK_SET);
            std::unique_ptr<unsigned char[]> bytes(new unsigned char[static_cast<size_t>(size)]);
            const size_t read = std::fread(bytes.get(), 1, static_cast<size_t>(size), f);
            std::fclose(f);
            SHA256 sha;
            sha.update(bytes.get(), read);
            std::unique_ptr<unsigned char[]> digest(sha.digest());
            benchmark::DoNotOptimize(digest.get());
        }
    }
    const double perIteration = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
                                static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    if (!throughHandler)
        g_plainNs.push_back(perIteration);
    else if (!g_plainNs.empty())
        state.counters["ratio"] = perIteration / median(g_plainNs);
}

void BM_PlainReadAndHash(benchmark::State& s) { loads(s, false); }
void BM_LoadContainer(benchmark::State& s) { loads(s, true); }

BENCHMARK(BM_PlainReadAndHash)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LoadContainer)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

