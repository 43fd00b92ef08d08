// Loading a reader configuration file of about 30 MiB of junk elements
// through the reader core, against a plain read of the same file, in one
// run. "inBlock": the junk stands inside the EEPROM page block (the load
// fails with -524 at the first junk element, after the block was found);
// "beforeBlock": the junk stands between the file header and the blocks,
// which hold four pages (the load succeeds). Each case runs five times; the
// counter "ms" is the time per load and "ratio" is against the median of the
// plain reads (into a buffer reused between reads). Most of a load is the
// reading of the file into its wide text (four bytes a character, all
// fresh memory); the searches take one pass over the text each.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "IntRdrBase.h"
#include "KelmCustomXmlData.h"
#include "benchMedian.h"

namespace {

constexpr std::size_t kJunkBytes = 30u * 1024u * 1024u;

std::string page(int p) {
    std::string s = "<CFG" + std::to_string(p);
    for (int i = 0; i < 16; ++i) s += " b" + std::to_string(i) + "=\"" + (i < 14 ? "5A" : "00") + "\"";
    return s + "/>\n";
}

std::string junk() {
    const std::string one = "<junk a=\"1\" b=\"two\"><inner>text</inner></junk>\n";
    std::string s;
    s.reserve(kJunkBytes + one.size());
    while (s.size() < kJunkBytes) s += one;
    return s;
}

// A file of type 86 with the junk inside or before the EEPROM block.
std::string makeFile(bool inBlock) {
    std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<ARVO>\n<file-header>\n"
                    "<document-type>Reader Configuration File</document-type>\n"
                    "<document-version>1.0</document-version>\n<reader-family>PEXO</reader-family>\n"
                    "<reader-type>86</reader-type>\n</file-header>\n";
    if (!inBlock) s += junk();
    s += "<data-array name=\"Reader EEPROM-Parameter\" blocks=\"64\" size=\"16\">\n";
    if (inBlock) s += junk();
    for (int p : {0, 1, 2, 63}) s += page(p);
    s += "</data-array>\n<data-array name=\"Reader RAM-Parameter\" blocks=\"64\" size=\"16\">\n</data-array>\n"
         "</ARVO>\n";
    return s;
}

struct Files {
    std::string dir, inBlock, beforeBlock;
    Files() {
        char tmpl[] = "/tmp/kelm-cfgbench-XXXXXX";
        dir = ::mkdtemp(tmpl);
        inBlock = dir + "/inblock.xml";
        beforeBlock = dir + "/beforeblock.xml";
        for (const auto& [path, in] : {std::pair<std::string, bool>{inBlock, true}, {beforeBlock, false}}) {
            const std::string text = makeFile(in);
            std::FILE* f = std::fopen(path.c_str(), "wb");
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
    }
    ~Files() {
        ::unlink(inBlock.c_str());
        ::unlink(beforeBlock.c_str());
        ::rmdir(dir.c_str());
    }
};

Files& files() {
    static Files f;
    return f;
}

std::vector<double> g_readMs;

void BM_PlainRead(benchmark::State& state) {
    std::vector<char> buffer(1 << 16);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::FILE* f = std::fopen(files().inBlock.c_str(), "rb");
        std::size_t total = 0, n;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) total += n;
        std::fclose(f);
        benchmark::DoNotOptimize(total);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        g_readMs.push_back(ms);
        state.counters["ms"] = ms;
    }
}

void BM_Load(benchmark::State& state) {
    const bool inBlock = state.range(0) != 0;
    const std::string& path = inBlock ? files().inBlock : files().beforeBlock;
    const int expected = inBlock ? -524 : 0;
    for (auto _ : state) {
        KELM::Internal::ReaderBase reader(KELM::BiDirectional);
        KELM::CustomXmlData items;
        const auto start = std::chrono::steady_clock::now();
        const int r = reader.deserializeFromFile(path, items);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (r != expected) state.SkipWithError("unexpected load result");
        state.counters["ms"] = ms;
        const double base = median(g_readMs);
        if (base > 0) state.counters["ratio"] = ms / base;
    }
}

}  // namespace

BENCHMARK(BM_PlainRead)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->ArgName("inBlock")->Arg(1)->Arg(0)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
