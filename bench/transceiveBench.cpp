// Round trip of a small and a 32 KB command through QUIRN_Transceive, in
// one-port and two-port mode, against a raw-socket ping-pong of the same
// frames on loopback, all in one run. Each case runs five times and only the
// aggregates are printed; the counter "ratio" is an SDK run against the
// median of its raw baseline's runs, so its median row is the figure to read
// (target: at most 1.3 for both models and both sizes). A last case reports
// the CPU time that 100 connected, idle readers use in 10 seconds.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "quirn.h"
#include "simReader.h"
#include "testFrames.h"

namespace {

std::map<std::string, std::vector<double>> g_baselineNs;  // raw runs per payload size and mode

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string key(bool onePort, size_t size) { return (onePort ? "1p-" : "2p-") + std::to_string(size); }

sim::Bytes requestPayload(size_t size) {
    sim::Bytes p(size, 0x11);
    p[0] = 0x52;
    return p;
}

// The answer echoes the request's size, so both directions carry the same bytes.
void echoHandler(sim::SimReader& reader) {
    reader.onCommand(0x52, [](const sim::Request& r) {
        sim::Bytes answer = r.payload;
        answer.insert(answer.begin() + 1, 0x00);
        answer.pop_back();
        return answer;
    });
}

// Raw baseline: the same frames over a TCP socket to the same simulated reader.
void rawPingPong(benchmark::State& state, bool onePort) {
    const size_t size = static_cast<size_t>(state.range(0));
    sim::SimReader reader(onePort ? sim::Mode::OnePort : sim::Mode::TwoPort);
    echoHandler(reader);
    const int port = reader.listenTcp();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    const sim::Bytes frame = onePort ? testframes::enhanced(requestPayload(size), 1) : testframes::advanced(requestPayload(size));
    std::vector<uint8_t> in(40000);
    for (auto _ : state) {
        ::send(fd, frame.data(), frame.size(), 0);
        size_t got = 0, need = 3;
        while (got < need) {
            const ssize_t n = ::recv(fd, in.data() + got, need - got, 0);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
            if (got >= 3 && need == 3) need = (size_t(in[1]) << 8) | in[2];
        }
    }
    ::close(fd);
}

void sdkRoundTrip(benchmark::State& state, bool onePort) {
    const size_t size = static_cast<size_t>(state.range(0));
    sim::SimReader reader(onePort ? sim::Mode::OnePort : sim::Mode::TwoPort);
    echoHandler(reader);
    const int port = reader.listenTcp();
    const int32_t h = QUIRN_Create(onePort ? 2 : 1, nullptr);
    QUIRN_ConnectByHost(h, ("TCP:IpAddress=127.0.0.1:Port=" + std::to_string(port)).c_str());
    const sim::Bytes request = requestPayload(size);
    std::vector<unsigned char> answer(32760);
    for (auto _ : state) {
        uint32_t length = 32760;
        if (QUIRN_Transceive(h, request.data(), static_cast<uint32_t>(request.size()), answer.data(), &length) != 0) {
            state.SkipWithError("transceive failed");
            break;
        }
    }
    QUIRN_Delete(h);
}

void timed(benchmark::State& state, bool onePort, bool raw) {
    const auto t0 = std::chrono::steady_clock::now();
    if (raw)
        rawPingPong(state, onePort);
    else
        sdkRoundTrip(state, onePort);
    const double perIteration =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
        static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    const std::string k = key(onePort, static_cast<size_t>(state.range(0)));
    if (raw)
        g_baselineNs[k].push_back(perIteration);
    else if (g_baselineNs.count(k))
        state.counters["ratio"] = perIteration / median(g_baselineNs[k]);
}

void BM_Raw_OnePortFrames(benchmark::State& s) { timed(s, true, true); }
void BM_Sdk_OnePort(benchmark::State& s) { timed(s, true, false); }
void BM_Raw_TwoPortFrames(benchmark::State& s) { timed(s, false, true); }
void BM_Sdk_TwoPort(benchmark::State& s) { timed(s, false, false); }

// The raw baseline of each size runs right before its SDK case.
#define ROUND_TRIP(name) BENCHMARK(name)->Arg(2)->Arg(32760)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true)
ROUND_TRIP(BM_Raw_TwoPortFrames);
ROUND_TRIP(BM_Sdk_TwoPort);
ROUND_TRIP(BM_Raw_OnePortFrames);
ROUND_TRIP(BM_Sdk_OnePort);

double processCpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// 100 connected readers that nobody talks to: their threads must sleep. The
// peer is a plain listening socket that accepts and then stays silent.
void BM_IdleReaders(benchmark::State& state) {
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(server, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    ::getsockname(server, reinterpret_cast<sockaddr*>(&a), &len);
    ::listen(server, 256);
    const std::string connector = "TCP:IpAddress=127.0.0.1:Port=" + std::to_string(ntohs(a.sin_port));
    std::vector<int32_t> handles;
    std::vector<int> peers;
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            const int32_t h = QUIRN_Create(2, nullptr);
            QUIRN_ConnectByHost(h, connector.c_str());
            handles.push_back(h);
            peers.push_back(::accept(server, nullptr, nullptr));
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double before = processCpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        state.counters["cpu_seconds_in_10s"] = processCpuSeconds() - before;
        for (int32_t h : handles) QUIRN_Delete(h);
        for (int fd : peers) ::close(fd);
        handles.clear();
        peers.clear();
    }
    ::close(server);
}
BENCHMARK(BM_IdleReaders)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
