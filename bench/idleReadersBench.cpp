// CPU share of 100 idle reader modules over a wall-clock period, in both
// channel models, first without and then with notification started, in one
// run. One-port: each module connects to a peer that accepts and stays
// silent. Two-port: each module connects its application channel the same
// way, starts its listener, and a silent peer connects to it, so that every
// module also has a reader channel whose thread waits for requests.
//
// Counters: "cpu_share_percent" is the process's CPU time over the period as
// a percentage of one core (target: at most 0.1 in all four cases);
// "cpu_seconds" the same time in seconds; "cpu_seconds_over_baseline" of a
// notification case is its difference to the case without notification of
// the same model (starting notification must not make idle readers work).
// A ratio of two figures this close to 0 would show only noise, so none is
// given. The period (seconds) is the benchmark's argument.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "KelmConnector.h"
#include "KelmListeners.h"
#include "KelmPeerInfo.h"
#include "ReaderModule.h"
#include "silentPeer.h"
#include "loopbackPort.h"

namespace {

constexpr int kReaders = 100;
enum Model { kOnePort, kTwoPort };
double g_baselineCpuSeconds[2] = {-1, -1};  // per model, the case without notification, measured first

class QuietListener : public KELM::IReaderListener {
public:
    void onNewRequest() override {}
};

// Counts the reader channels the listeners have taken over.
class ConnectCounter : public KELM::IConnectListener {
public:
    void onConnect(KELM::PeerInfo) override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++connected_;
        changed_.notify_all();
    }
    bool waitFor(int n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return connected_ >= n; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int connected_ = 0;
};


// A silent reader that connects to the host's listener; -1 on failure.
int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

void idleReaders(benchmark::State& state, Model model, bool notification) {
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
    ConnectCounter channels;

    for (auto _ : state) {
        std::vector<std::unique_ptr<KELM::ReaderModule>> readers;
        std::vector<int> readerSockets;
        bool failed = false;
        for (int i = 0; i < kReaders && !failed; ++i) {
            auto module = std::make_unique<KELM::ReaderModule>(model == kOnePort ? KELM::BiDirectional
                                                                                 : KELM::UniDirectional);
            if (module->connect(connector) != 0 || !peer.acceptOne()) {
                state.SkipWithError("connect failed");
                failed = true;
            } else if (notification && module->async.startNotification(&listener) != 0) {
                state.SkipWithError("startNotification failed");
                failed = true;
            } else if (model == kTwoPort) {
                const int port = testnet::unusedLoopbackPort();
                const int fd =
                    port != 0 && module->startListenerThread(
                                     KELM::ListenerParam::createTcpListenerParam(port, "127.0.0.1", false), &channels) == 0
                        ? connectTo(port)
                        : -1;
                if (fd < 0) {
                    state.SkipWithError("reader channel failed");
                    failed = true;
                } else {
                    readerSockets.push_back(fd);
                }
            }
            readers.push_back(std::move(module));
        }
        if (!failed && model == kTwoPort && !channels.waitFor(kReaders)) {
            state.SkipWithError("reader channels not taken over");
            failed = true;
        }
        if (!failed) {
            // Let the threads the connects started settle before measuring.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const auto start = std::chrono::steady_clock::now();
            const double before = processCpuSeconds();
            std::this_thread::sleep_for(period);
            const double used = processCpuSeconds() - before;
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            state.counters["cpu_seconds"] = used;
            state.counters["cpu_share_percent"] = 100.0 * used / wall;
            if (!notification)
                g_baselineCpuSeconds[model] = used;
            else if (g_baselineCpuSeconds[model] >= 0)
                state.counters["cpu_seconds_over_baseline"] = used - g_baselineCpuSeconds[model];
        }
        for (auto& module : readers) {
            if (notification) module->async.stopNotification();
            if (model == kTwoPort) module->stopListenerThread();
            module->disconnect();
        }
        for (int fd : readerSockets) ::close(fd);
        if (failed) return;
    }
}

void BM_IdleReaders_OnePort_NoNotification(benchmark::State& s) { idleReaders(s, kOnePort, false); }
void BM_IdleReaders_OnePort_Notification(benchmark::State& s) { idleReaders(s, kOnePort, true); }
void BM_IdleReaders_TwoPort_NoNotification(benchmark::State& s) { idleReaders(s, kTwoPort, false); }
void BM_IdleReaders_TwoPort_Notification(benchmark::State& s) { idleReaders(s, kTwoPort, true); }

// Each model's baseline runs first. Argument: the measured period in seconds.
BENCHMARK(BM_IdleReaders_OnePort_NoNotification)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_IdleReaders_OnePort_Notification)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_IdleReaders_TwoPort_NoNotification)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_IdleReaders_TwoPort_Notification)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
