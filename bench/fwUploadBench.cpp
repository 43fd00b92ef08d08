// Uploading a 4 MiB image through the update worker (uploadImage, no log,
// messages queued and cleared) against ReaderModule::transceive of the same
// packet write requests (0x0F 3 0x03 flag number data), built beforehand, on
// one TCP connection to the simulated reader, at packet sizes 1024, 4000 and
// 32754, in one run. Each case runs five times; the counter "ratio" of an
// upload run is its throughput against the median of the transceive runs of
// its packet size, so the median row is the figure to read (target: at
// least 0.9).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "FwUpdateControllerImage.h"
#include "FwUpdateThread.h"
#include "ReaderModule.h"
#include "benchMedian.h"
#include "simFirmware.h"
#include "simReader.h"

namespace {

using Bytes = std::vector<unsigned char>;
using KELM::Internal::FwUpdateControllerImage;

constexpr unsigned kDestination = 3;
constexpr size_t kImageSize = 4 * 1024 * 1024;

std::map<int64_t, std::vector<double>> g_transceiveNs;

Bytes randomImage() {
    std::mt19937 gen(11);
    Bytes out(kImageSize);
    for (unsigned char& b : out) b = static_cast<unsigned char>(gen());
    return out;
}

// The simulated reader with the firmware commands, its destination taking
// the largest packets, and a reader module connected to it.
struct Link {
    sim::SimReader reader{sim::Mode::OnePort};
    KELM::ReaderModule module{KELM::BiDirectional};
    bool connected = false;
    Link() {
        reader.addCommands(sim::addFirmwareCommands);
        reader.updateState(
            [](sim::ReaderState& s) { s.firmware.reader.destinations[kDestination].packetSize = 0xFFFF; });
        KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", reader.listenTcp());
        c.readerInfoMode = 0;
        c.postConnectDelay = 0;
        c.receiveTimeout = 3000;
        connected = module.connect(c) == 0;
    }
    ~Link() {
        module.disconnect();
        reader.stop();
    }
};

// The write requests of the whole image, numbered from 1, the last one marked.
std::vector<Bytes> writeRequests(const Bytes& image, size_t packetSize) {
    std::vector<Bytes> out;
    for (size_t offset = 0; offset < image.size(); offset += packetSize) {
        const size_t length = std::min(packetSize, image.size() - offset);
        const size_t number = out.size() + 1;
        const bool last = offset + length == image.size();
        Bytes r = {0x0F,
                   static_cast<unsigned char>(kDestination),
                   0x03,
                   static_cast<unsigned char>(last ? 0x00 : 0x80),
                   static_cast<unsigned char>(number >> 8),
                   static_cast<unsigned char>(number)};
        r.insert(r.end(), image.begin() + static_cast<long>(offset),
                 image.begin() + static_cast<long>(offset + length));
        out.push_back(std::move(r));
    }
    return out;
}

void uploads(benchmark::State& state, bool throughWorker) {
    const size_t packetSize = static_cast<size_t>(state.range(0));
    static const Bytes image = randomImage();
    Link link;
    if (!link.connected) {
        state.SkipWithError("connect failed");
        return;
    }
    KELM::Internal::FwUpdateThread worker(&link.module);
    unsigned char* data = new unsigned char[image.size()];
    std::copy(image.begin(), image.end(), data);
    FwUpdateControllerImage controllerImage(data, image.size(), -1);
    const std::vector<Bytes> requests = throughWorker ? std::vector<Bytes>() : writeRequests(image, packetSize);
    Bytes answer;

    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        bool ok = true;
        if (throughWorker) {
            ok = worker.uploadImage(kDestination, &controllerImage, packetSize, true, 0) == 0;
            worker.clearMessages();
        } else {
            for (const Bytes& request : requests) {
                if (link.module.transceive(request, answer) != 0 || answer.size() < 2 || answer[1] != 0x00) {
                    ok = false;
                    break;
                }
            }
        }
        if (!ok) {
            state.SkipWithError("upload failed");
            break;
        }
    }
    const double perIteration =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
        static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(image.size()));
    if (!throughWorker)
        g_transceiveNs[state.range(0)].push_back(perIteration);
    else if (g_transceiveNs.count(state.range(0)))
        state.counters["ratio"] = median(g_transceiveNs[state.range(0)]) / perIteration;
}

void BM_Transceive(benchmark::State& s) { uploads(s, false); }
void BM_UploadImage(benchmark::State& s) { uploads(s, true); }

#define UPLOAD(name) \
    BENCHMARK(name)->Arg(1024)->Arg(4000)->Arg(32754)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true)
UPLOAD(BM_Transceive);
UPLOAD(BM_UploadImage);

}  // namespace

BENCHMARK_MAIN();
