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

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "quirn.h"
#include "simReader.h"

namespace {

constexpr int kReaders = 20;
double g_tcpCpuSeconds = -1;  // the TCP case, measured first

double processCpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A loopback listener whose accepted connections never send anything.
class SilentPeer {
public:
    SilentPeer() {
        server_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        if (server_ < 0 || ::bind(server_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
            ::getsockname(server_, reinterpret_cast<sockaddr*>(&a), &len) != 0 || ::listen(server_, 64) != 0)
            return;
        port_ = ntohs(a.sin_port);
    }
    ~SilentPeer() {
        for (int fd : accepted_) ::close(fd);
        if (server_ >= 0) ::close(server_);
    }
    int port() const { return port_; }  // 0 when the listener could not be set up
    bool acceptOne() {
        const int fd = ::accept(server_, nullptr, nullptr);
        if (fd < 0) return false;
        accepted_.push_back(fd);
        return true;
    }

private:
    int server_ = -1;
    int port_ = 0;
    std::vector<int> accepted_;
};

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
