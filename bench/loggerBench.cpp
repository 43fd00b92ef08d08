// Cost of a log statement: a disabled statement whose message would be costly
// against an empty loop (the two should be within a few loop steps of each
// other: one test of the condition word), and enabled statements that reach
// only the application callback. The ratios against the empty loop are printed
// after the run.
#include <benchmark/benchmark.h>

// The loop counters go through the const overload of DoNotOptimize: with GCC
// the "+m,r" constraint of the other overload can garble the value it guards.

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "zkLoggerBase.h"

namespace {

class BenchLogger : public ZkLoggerBase {
public:
    static constexpr uint32_t kInfo = 0x1;
    static constexpr uint32_t kError = 0x80000000u;

    BenchLogger(int32_t handle, uint32_t conditions) : ZkLoggerBase("bench", handle) {
        m_logErrorBit = kError;
        setLogConditions();
        m_logConditions = conditions;
    }
    using ZkLoggerBase::setLogConditions;
    void setLogConditions(const char*, char) override {}
};

unsigned long g_lines = 0;
void countLine(void*, const char*) { ++g_lines; }

// What a frame log would cost to build: 256 bytes as hex text.
std::string costlyMessage() {
    static const std::vector<unsigned char> bytes(256, 0xA5);
    return ZkLoggerBase::byteArrayLogString(bytes);
}

// The preset text replaces the configuration file, so the run does not
// depend on the machine's configuration, and switches every output off.
void presetCallbackOnly() {
    static const bool done = [] {
        ZkLoggerGlobal::presetConfig("[OUTPUTTER]\nlogconsole=off\n");
        ZkLoggerGlobal::presetCallback(nullptr, &countLine);
        return true;
    }();
    (void)done;
}

void BM_EmptyLoop(benchmark::State& state) {
    unsigned long n = 0;
    for (auto _ : state) {
        ++n;
        benchmark::DoNotOptimize(static_cast<const unsigned long&>(n));
    }
}
BENCHMARK(BM_EmptyLoop);

void BM_DisabledStatement(benchmark::State& state) {
    presetCallbackOnly();
    BenchLogger logger(1, 0);
    BenchLogger* log = &logger;
    unsigned long n = 0;
    for (auto _ : state) {
        ++n;
        benchmark::DoNotOptimize(static_cast<const unsigned long&>(n));
        ZK_LOG(log, BenchLogger::kInfo, " X=" << n, "frame " << costlyMessage());
    }
}
BENCHMARK(BM_DisabledStatement);

void BM_DisabledErrorStatement(benchmark::State& state) {
    presetCallbackOnly();
    BenchLogger logger(1, 0);
    BenchLogger* log = &logger;
    unsigned long n = 0;
    for (auto _ : state) {
        ++n;
        benchmark::DoNotOptimize(static_cast<const unsigned long&>(n));
        ZK_LOG_ERROR(log, BenchLogger::kInfo, " X=" << n, "frame " << costlyMessage());
    }
}
BENCHMARK(BM_DisabledErrorStatement);

void BM_EnabledStatementToCallback(benchmark::State& state) {
    presetCallbackOnly();
    BenchLogger logger(1, BenchLogger::kInfo);
    BenchLogger* log = &logger;
    unsigned long n = 0;
    for (auto _ : state) {
        ++n;
        benchmark::DoNotOptimize(static_cast<const unsigned long&>(n));
        ZK_LOG(log, BenchLogger::kInfo, "", "short message " << n);
    }
}
BENCHMARK(BM_EnabledStatementToCallback);

void BM_EnabledCostlyStatementToCallback(benchmark::State& state) {
    presetCallbackOnly();
    BenchLogger logger(1, BenchLogger::kInfo);
    BenchLogger* log = &logger;
    unsigned long n = 0;
    for (auto _ : state) {
        ++n;
        benchmark::DoNotOptimize(static_cast<const unsigned long&>(n));
        ZK_LOG(log, BenchLogger::kInfo, " X=" << n, "frame " << costlyMessage());
    }
}
BENCHMARK(BM_EnabledCostlyStatementToCallback);

// Console output as usual, plus each benchmark's time per iteration as a
// multiple of the empty loop's.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.iterations > 0 && run.run_type == Run::RT_Iteration)
                m_perIteration[run.benchmark_name()] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto base = m_perIteration.find("BM_EmptyLoop");
        if (base == m_perIteration.end() || base->second <= 0) return;
        std::printf("\nCost per iteration as a multiple of BM_EmptyLoop:\n");
        for (const auto& entry : m_perIteration)
            std::printf("  %-40s %10.2f\n", entry.first.c_str(), entry.second / base->second);
    }

private:
    std::map<std::string, double> m_perIteration;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("  (callback lines: %lu)\n", g_lines);
    return 0;
}
