// Inventories of 10, 255 and 65,000 ISO 15693 transponders through
// Hm::inventory against the payload parser alone on the same answer bytes, in
// one run. The simulated reader's transponder field answers each inventory
// once, page by page (up to 255 data sets per answer, 0x94 while more remain),
// and those answers are then replayed to the reader module, so that the time
// measured is the module's: the exchange and the parsing into its list. The
// parser-alone case parses the same pages from memory into a list of its own.
// Each case runs five times; the counter items_per_second shows that the cost
// per item stays flat as the inventory grows, and "ratio" is a module run's
// items per second against the median of the parser-alone runs of its size,
// so its median row is the figure to read (target: at least 0.5 at 65,000).
// "cpu_ratio" is the same against the CPU time of the calling thread only,
// which leaves out the wait for each answer on the loopback connection.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "benchMedian.h"
#include "Payload.h"
#include "ReaderModule.h"
#include "records/KelmInvParam.h"
#include "records/KelmTagItem.h"
#include "simReader.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kStatusMoreData = 0x94;

std::map<int64_t, std::vector<double>> g_parserNs;     // parser-alone runs per item count
std::map<int64_t, std::vector<double>> g_parserCpuNs;  // their CPU time of the calling thread

double threadCpuNs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

Bytes uidOf(uint32_t n) { return {0xE0, 0x04, 0x01, 0x10, 0x00, uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)}; }

// A reader module connected to a simulated reader whose field holds count
// ISO 15693 transponders.
struct Link {
    sim::SimReader reader{sim::Mode::OnePort};
    KELM::ReaderModule module{KELM::BiDirectional};
    explicit Link(uint32_t count) {
        reader.updateState([&](sim::ReaderState& s) {
            s.field.iso15693.reserve(count);
            for (uint32_t i = 0; i < count; ++i) s.field.iso15693.push_back(sim::Iso15693Tag::make(uidOf(i), 0));
            s.field.pageSize = 255;
        });
        module.connect(KELM::Connector::createTcpConnector("127.0.0.1", reader.listenTcp()));
    }
    ~Link() {
        module.disconnect();
        reader.stop();
    }
};

// The field's answers to one inventory with all its continuations.
std::vector<Bytes> fieldPages(Link& link) {
    std::vector<Bytes> pages;
    uint8_t mode = 0x00;
    for (;;) {
        Bytes answer;
        const int r = link.module.transceive({0xB0, 0x01, mode}, answer);
        if (r != 0 && r != kStatusMoreData) return {};
        pages.push_back(answer);
        if (r == 0) return pages;
        mode = 0x80;
    }
}

// From now on the reader answers inventories with pages: the first for a new
// inventory, the next one for each continuation.
void replay(Link& link, const std::vector<Bytes>& pages) {
    // Shared, so that a copy of the handler does not copy the pages.
    auto shared = std::make_shared<const std::vector<Bytes>>(pages);
    auto next = std::make_shared<std::atomic<size_t>>(0);
    link.reader.onCommand(0xB0, [shared, next](const sim::Request& r) -> std::optional<Bytes> {
        if (r.payload.size() < 3 || r.payload[1] != 0x01) return Bytes{0xB0, 0x81};
        const size_t at = (r.payload[2] & 0x80) ? next->fetch_add(1) : (next->store(1), 0);
        return at < shared->size() ? (*shared)[at] : Bytes{0xB0, 0x00, 0x00};
    });
}

// The pages parsed from memory the way the module does: answer check, count,
// then each data set appended to the list.
bool parsePages(KELM::Payload::PlBase& pl, KELM::Payload::PlBuf& buf, const std::vector<Bytes>& pages,
                std::vector<KELM::TagItem>& items) {
    for (const Bytes& page : pages) {
        buf.response.setPayload(page.data(), static_cast<unsigned int>(page.size()));
        const int status = buf.responseState(nullptr);
        if ((status != 0 && status != kStatusMoreData) || KELM::Payload::bytesLeft(buf.response) < 1) return false;
        const uint32_t count = *buf.response.m_cursor++;
        for (uint32_t i = 0; i < count; ++i) {
            KELM::TagItem item;
            if (pl.parseInventoryTrTypeXX(buf.response, item, false) != 0) return false;
            items.push_back(std::move(item));
        }
    }
    return true;
}

bool sameItems(const std::vector<KELM::TagItem>& items, uint32_t count) {
    if (items.size() != count) return false;
    for (uint32_t i = 0; i < count; ++i)
        if (items[i].idd != uidOf(i)) return false;
    return true;
}

bool moduleListComplete(KELM::ReaderModule& module, uint32_t count) {
    if (module.hm.itemCount() != count) return false;
    for (uint32_t i = 0; i < count; i += std::max<uint32_t>(1, count / 16))
        if (module.hm.tagItem(i).idd != uidOf(i)) return false;
    return module.hm.tagItem(count - 1).idd == uidOf(count - 1);
}

void inventories(benchmark::State& state, bool parserAlone) {
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    Link link(count);
    const std::vector<Bytes> pages = fieldPages(link);
    if (pages.empty()) {
        state.SkipWithError("the simulated reader's inventory failed");
        return;
    }
    replay(link, pages);
    KELM::Payload::PlBase pl;
    auto buf = std::make_unique<KELM::Payload::PlBuf>();
    const Bytes request{0xB0, 0x01, 0x00};
    buf->request.setPayload(request.data(), static_cast<unsigned int>(request.size()));
    bool complete = true;
    const auto t0 = std::chrono::steady_clock::now();
    const double cpu0 = threadCpuNs();
    for (auto _ : state) {
        if (parserAlone) {
            std::vector<KELM::TagItem> items;
            complete = parsePages(pl, *buf, pages, items) && sameItems(items, count);
        } else {
            complete = link.module.hm.inventory(true, KELM::InventoryParam()) == 0 &&
                       link.module.hm.itemCount() == count;
        }
        if (!complete) break;
    }
    const double iterations = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    const double perIteration =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / iterations;
    const double cpuPerIteration = (threadCpuNs() - cpu0) / iterations;
    if (!complete || (!parserAlone && !moduleListComplete(link.module, count))) {
        state.SkipWithError("an inventory lost or reordered items");
        return;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
    state.counters["answers"] = static_cast<double>(pages.size());
    if (parserAlone) {
        g_parserNs[count].push_back(perIteration);
        g_parserCpuNs[count].push_back(cpuPerIteration);
    } else if (g_parserNs.count(count)) {
        state.counters["ratio"] = median(g_parserNs[count]) / perIteration;
        state.counters["cpu_ratio"] = median(g_parserCpuNs[count]) / cpuPerIteration;
    }
}

void BM_ParserAlone(benchmark::State& s) { inventories(s, true); }
void BM_HmInventory(benchmark::State& s) { inventories(s, false); }

#define INVENTORY(name) \
    BENCHMARK(name)->Arg(10)->Arg(255)->Arg(65000)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true)
INVENTORY(BM_ParserAlone);
INVENTORY(BM_HmInventory);

}  // namespace

BENCHMARK_MAIN();
