// CPU time of 20 idle serial readers against 20 idle TCP readers, in one run.
// Each serial reader is connected through the serial plug-in and the stand-in
// serial library to its own pseudo-terminal, on whose master side the
// simulated reader stays silent; each TCP reader to a loopback peer that
// accepts and stays silent. Both kinds wait in their receive windows only, so
// the serial readers should cost about what the TCP readers cost:
// "serial_over_tcp" (CPU seconds of the serial case over those of the TCP
// case, measured first) should be at most 1.5. The period (seconds) is the
// benchmark's argument.
//
// The stand-in device libraries are loaded by bare file name: run with
// LD_LIBRARY_PATH pointing at the build's lib folder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "quirn.h"
#include "simReader.h"
#include "silentPeer.h"

namespace {

constexpr int kReaders = 20;
double g_tcpCpuSeconds = -1;  // the TCP case, measured first

struct Readers {
    std::vector<int32_t> handles;
    ~Readers() {
        for (int32_t h : handles) QUIRN_Delete(h);
    }
    bool add(const std::string& connector) {
        const int32_t h = QUIRN_Create(2, nullptr);
        if (h <= 0) return false;
        handles.push_back(h);
        return QUIRN_ConnectByHost(h, connector.c_str()) == 0;
    }
};

double idleCpu(const std::chrono::seconds period) {
    // Let the threads the connects started settle before measuring.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double before = processCpuSeconds();
    std::this_thread::sleep_for(period);
    return processCpuSeconds() - before;
}

void BM_IdleTcpReaders(benchmark::State& state) {
    SilentPeer peer;
    if (peer.port() == 0) {
        state.SkipWithError("no loopback listener");
        return;
    }
    for (auto _ : state) {
        Readers readers;
        for (int i = 0; i < kReaders; ++i) {
            if (!readers.add("TCP:IpAddress=127.0.0.1:Port=" + std::to_string(peer.port()) + ":ConnectTimeout=-1") ||
                !peer.acceptOne()) {
                state.SkipWithError("TCP connect failed");
                return;
            }
        }
        g_tcpCpuSeconds = idleCpu(std::chrono::seconds(state.range(0)));
        state.counters["cpu_seconds"] = g_tcpCpuSeconds;
    }
}

void BM_IdleSerialReaders(benchmark::State& state) {
    for (auto _ : state) {
        sim::SimReader line(sim::Mode::OnePort);  // silent: nothing is sent to it
        std::vector<std::string> ptys;
        for (int i = 0; i < kReaders; ++i) ptys.push_back(line.openPty());
        Readers readers;
        for (const std::string& pty : ptys) {
            if (!readers.add("COM:Device=" + pty)) {
                state.SkipWithError("serial connect failed (LD_LIBRARY_PATH must hold the stand-ins)");
                return;
            }
        }
        const double used = idleCpu(std::chrono::seconds(state.range(0)));
        state.counters["cpu_seconds"] = used;
        if (g_tcpCpuSeconds > 0) state.counters["serial_over_tcp"] = used / g_tcpCpuSeconds;
    }
}

// The baseline runs first. Argument: the measured period in seconds.
BENCHMARK(BM_IdleTcpReaders)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_IdleSerialReaders)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
