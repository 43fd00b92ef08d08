// Loading a version 2 XML update file that holds one 8 MiB image through the
// update-file model, in one run against baselines of the same file:
// - with data, against a plain read of the file plus the library's Base64
//   decode of its data text (target: ratio at most 6);
// - without data, against the plain read alone (target: at most 5).
// Each case runs five times; the counter "ratio" of a model run is against
// the median of its baseline's runs, so the median row is the figure to read.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FwUpdateFile.h"
#include "KELM_XmlParser_FwUpdateFileV2.h"
#include "benchMedian.h"

namespace {

constexpr uint32_t kImageSize = 8u << 20;

std::vector<double> g_readDecodeNs;
std::vector<double> g_readNs;

// The file, written once by the version 2 writer and removed when the
// program ends.
struct UpdateFile {
    std::string path = "/tmp/bench_fwfiles." + std::to_string(::getpid()) + ".xml";
    bool ok = false;
    UpdateFile() {
        KELM_XmlParser_FwUpdateFileV2 writer;
        writer.toolVersion = 0x0A01;
        writer.readerType = 1234;
        writer.readerRevisions = {1};
        writer.hasReaderRevisions = true;
        writer.readerAssemblies = {1};
        writer.hasReaderAssemblies = true;
        auto* record = new KELM_FW_UPD_DATA;
        record->controllerType = 2;
        record->firmwareVersion = "1.2.3";
        record->dataLength = kImageSize;
        record->imageDataSize = kImageSize;
        record->imageData = new unsigned char[kImageSize];
        std::mt19937 rng(1);
        for (uint32_t i = 0; i < kImageSize; ++i) record->imageData[i] = static_cast<unsigned char>(rng());
        writer.updateDataByType.emplace(record->controllerType, record);
        writer.updateDataList.push_back(record);
        if (writer.SerializeOut(path, "", "", KELM_XML_CHECKSUM_KEY) != 0) return;
        KELM::Internal::FwUpdateFile model;
        ok = model.loadDoc(path, true) == 0 && model.imageCount() == 1 && model.controllerImages[0].size == kImageSize;
    }
    ~UpdateFile() { std::remove(path.c_str()); }
};

UpdateFile& updateFile() {
    static UpdateFile f;
    return f;
}

std::unique_ptr<char[]> readAll(const std::string& path, size_t& size) {
    size = 0;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return nullptr;
    std::fseek(f, 0, SEEK_END);
    const long length = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    std::unique_ptr<char[]> bytes(new char[static_cast<size_t>(length) + 1]);
    size = std::fread(bytes.get(), 1, static_cast<size_t>(length), f);
    bytes[size] = 0;
    std::fclose(f);
    return bytes;
}

// kind 0: plain read and decode, 1: plain read, 2: model with data,
// 3: model without data.
void loads(benchmark::State& state, int kind) {
    UpdateFile& file = updateFile();
    if (!file.ok) {
        state.SkipWithError("update file not written or not loaded");
        return;
    }
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (kind >= 2) {
            KELM::Internal::FwUpdateFile model;
            if (model.loadDoc(file.path, kind == 2) != 0) {
                state.SkipWithError("update file did not load");
                break;
            }
            benchmark::DoNotOptimize(model.controllerImages.data());
            continue;
        }
        size_t size = 0;
        std::unique_ptr<char[]> bytes = readAll(file.path, size);
        if (!bytes) {
            state.SkipWithError("update file did not open");
            break;
        }
        if (kind == 0) {
            const char* begin = std::strstr(bytes.get(), "<data>");
            const char* end = begin == nullptr ? nullptr : std::strstr(begin, "</data>");
            if (end == nullptr) {
                state.SkipWithError("no data text");
                break;
            }
            begin += 6;
            while (end > begin && end[-1] == '=') --end;
            const uint32_t length = static_cast<uint32_t>(end - begin);
            std::unique_ptr<unsigned char[]> image(new unsigned char[length + 1]);
            benchmark::DoNotOptimize(KELM_XmlParser_Base::Base64Decode(begin, image.get(), length, length + 1));
        }
        benchmark::DoNotOptimize(bytes.get());
    }
    const double perIteration = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
                                static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    std::vector<double>& baseline = kind == 2 || kind == 0 ? g_readDecodeNs : g_readNs;
    if (kind < 2)
        baseline.push_back(perIteration);
    else if (!baseline.empty())
        state.counters["ratio"] = perIteration / median(baseline);
}

void BM_PlainReadAndDecode(benchmark::State& s) { loads(s, 0); }
void BM_PlainRead(benchmark::State& s) { loads(s, 1); }
void BM_LoadWithData(benchmark::State& s) { loads(s, 2); }
void BM_LoadWithoutData(benchmark::State& s) { loads(s, 3); }

BENCHMARK(BM_PlainReadAndDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LoadWithData)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LoadWithoutData)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
