// CPU time of 100 idle reader modules (one channel, connected to a peer that
// accepts and stays silent) over a wall-clock period, first without and then
// with notification started, in one run. Idle readers must not burn CPU, and
// starting notification (its callback registration and listener thread)
// must not change that: the two "cpu_seconds" figures should be equal within
// noise, both close to 0. "cpu_seconds_over_baseline" of the second case is
// its difference to the first; a ratio of two figures this close to 0 would
// show only noise. The period (seconds) is the benchmark's argument.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "KelmConnector.h"
#include "KelmListeners.h"
#include "ReaderModule.h"
#include "silentPeer.h"

namespace {

constexpr int kReaders = 100;
double g_baselineCpuSeconds = -1;  // the case without notification, measured first

class QuietListener : public KELM::IReaderListener {
public:
    void onNewRequest() override {}
};

void idleReaders(benchmark::State& state, bool notification) {
    const auto period = std::chrono::seconds(state.range(0));
    SilentPeer peer;
    if (peer.port() == 0) {
        state.SkipWithError("no loopback listener");
        return;
    }
    KELM::Connector connector = KELM::Connector::createTcpConnector("127.0.0.1", peer.port());
    connector.readerInfoMode = 0;  // nothing is asked of the silent peer
    connector.postConnectDelay = 0;
    QuietListener listener;

    for (auto _ : state) {
        std::vector<std::unique_ptr<KELM::ReaderModule>> readers;
        for (int i = 0; i < kReaders; ++i) {
            auto module = std::make_unique<KELM::ReaderModule>(KELM::BiDirectional);
            if (module->connect(connector) != 0 || !peer.acceptOne()) {
                state.SkipWithError("connect failed");
                return;
            }
            if (notification && module->async.startNotification(&listener) != 0) {
                state.SkipWithError("startNotification failed");
                return;
            }
            readers.push_back(std::move(module));
        }
        // Let the threads the connects started settle before measuring.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double before = processCpuSeconds();
        std::this_thread::sleep_for(period);
        const double used = processCpuSeconds() - before;
        state.counters["cpu_seconds"] = used;
        if (!notification)
            g_baselineCpuSeconds = used;
        else if (g_baselineCpuSeconds >= 0)
            state.counters["cpu_seconds_over_baseline"] = used - g_baselineCpuSeconds;
        for (auto& module : readers) {
            if (notification) module->async.stopNotification();
            module->disconnect();
        }
    }
}

void BM_IdleReaders_NoNotification(benchmark::State& s) { idleReaders(s, false); }
void BM_IdleReaders_Notification(benchmark::State& s) { idleReaders(s, true); }

// The baseline runs first. Argument: the measured period in seconds.
BENCHMARK(BM_IdleReaders_NoNotification)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_IdleReaders_Notification)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
