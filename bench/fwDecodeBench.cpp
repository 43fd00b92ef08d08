// Decoding a controller image against a plain fread of the same file, in one
// run: a 4 MiB random binary as objcopy S3 text (mhexFileDecodeS37) and as
// srec_cat Intel HEX text (intelHexFileDecode), made into a temporary folder
// at start. A decode run reads the file as the fread run does and then
// decodes it; its counter "ratio" is against the median of the fread runs of
// the same file, so the median row is the figure to read (target: at most
// 20).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "benchMedian.h"
#include "FwUpdateDecode.h"
#include "tempFolder.h"

using KELM::Internal::FwUpdateControllerImage;
using KELM::Internal::FwUpdateDecode;

namespace {

using Decoder = bool (*)(FwUpdateControllerImage*);

std::map<std::string, std::vector<double>> g_freadNs;

// The whole file in an array of its size, as an update file hands an image
// over; null when it cannot be read.
FwUpdateControllerImage readImage(const std::string& path) {
    FwUpdateControllerImage image;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return image;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    unsigned char* data = new unsigned char[static_cast<size_t>(size)];
    if (std::fread(data, 1, static_cast<size_t>(size), f) == static_cast<size_t>(size))
        image.setData(data, static_cast<unsigned long>(size), 0);
    else
        delete[] data;
    std::fclose(f);
    return image;
}

void readAndDecode(benchmark::State& state, const std::string& path, Decoder decode) {
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        FwUpdateControllerImage image = readImage(path);
        if (!image.data || (decode && !decode(&image))) {
            state.SkipWithError("read or decode failed");
            break;
        }
        benchmark::DoNotOptimize(image.data);
    }
    const double perIteration = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
                                static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    if (!decode)
        g_freadNs[path].push_back(perIteration);
    else if (g_freadNs.count(path))
        state.counters["ratio"] = perIteration / median(g_freadNs[path]);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    testsupport::TempFolder dir("kelm-fwdec-bench");
    const std::string bin = dir.file("image.bin"), s3 = dir.file("image.s37"), hex = dir.file("image.hex");
    {
        std::mt19937 gen(4);
        std::string bytes(4u << 20, '\0');
        for (char& c : bytes) c = static_cast<char>(gen() & 0xFF);
        std::ofstream(bin, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    if (std::system(("objcopy -I binary -O srec --srec-forceS3 " + bin + " " + s3).c_str()) != 0 ||
        std::system(("srec_cat " + bin + " -binary -o " + hex + " -intel").c_str()) != 0) {
        std::fprintf(stderr, "objcopy or srec_cat failed\n");
        return 1;
    }
    const struct {
        const char* name;
        std::string path;
        Decoder decode;
    } files[] = {{"S3", s3, FwUpdateDecode::mhexFileDecodeS37}, {"IntelHex", hex, FwUpdateDecode::intelHexFileDecode}};
    for (const auto& f : files) {
        const std::string path = f.path;
        benchmark::RegisterBenchmark((std::string("BM_Fread/") + f.name).c_str(),
                                     [path](benchmark::State& s) { readAndDecode(s, path, nullptr); })
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
        const Decoder decode = f.decode;
        benchmark::RegisterBenchmark((std::string("BM_Decode/") + f.name).c_str(),
                                     [path, decode](benchmark::State& s) { readAndDecode(s, path, decode); })
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
