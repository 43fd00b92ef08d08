// The smart-card slot: the evaluation of answers to reset, the assembly of
// a response from any sequence of answer blocks, and whole APDU exchanges
// against reader answers cut from the input, served by a simulated reader in
// this process.
//
// Input: one selector byte, then
//   0: an ATR (the rest);
//   1: answer blocks, each [status bit 0x01, else 0x94][type][sequence 16][n][n bytes];
//   2: [activation parameter][n][ATR, n bytes][command length 16][command]
//      and then reader answers, each [n][n bytes] sent as [C0][the bytes];
//      once they run out every request is answered [C0][82].
// Every exchange must end within the slot's bounds, with success or one of
// the slot's own error codes (never a reader status), and with the
// application's receive timeout back in force.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "GroupSmartCard.h"
#include "IntRdrBase.h"
#include "ReaderModule.h"
#include "SmartCardSlot.h"
#include "quirn.h"
#include "simReader.h"

namespace {

using Bytes = std::vector<unsigned char>;
using KELM::SmartCardIso7816::SmartCardApduPayloadBlock;
using KELM::SmartCardIso7816::SmartCardApduResponse;
using KELM::SmartCardIso7816::SmartCardSlot;

constexpr int kAppTimeout = 3000;
constexpr size_t kMaxCommand = 700;
constexpr size_t kMaxBlocks = 256;

class Cursor {
public:
    Cursor(const uint8_t* d, size_t n) : data(d), size(n) {}
    bool has(size_t n) const { return size - at >= n; }
    uint8_t byte() { return has(1) ? data[at++] : 0; }
    Bytes take(size_t n) {
        n = std::min(n, size - at);
        Bytes out(data + at, data + at + n);
        at += n;
        return out;
    }
    bool done() const { return at >= size; }

private:
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

void atr(Cursor& in) {
    const Bytes bytes = in.take(SIZE_MAX);
    SmartCardSlot slot(nullptr, 1, -1);
    const int r = slot.setATR(bytes.data(), bytes.size());
    if (r != 0 && r != -104) std::abort();
    if (slot.getIfsc() < 1 || slot.getIfsc() > 254 || slot.getBwi() < 0 || slot.getBwi() > 9) std::abort();
    if (slot.getBwtTimeout() < 5000) std::abort();
}

void assembly(Cursor& in) {
    SmartCardSlot slot(nullptr, 1, -1);
    SmartCardApduResponse response;
    size_t blocks = 0;
    int data = 0;
    while (in.has(5) && blocks++ < kMaxBlocks) {
        const uint8_t status = (in.byte() & 1) ? 0x00 : 0x94;
        Bytes answer = in.take(3);
        const Bytes payload = in.take(in.byte());
        answer.insert(answer.end(), payload.begin(), payload.end());
        if (answer[0] == 0) answer[0] = 2;  // answer blocks have a type
        int offset = 0;
        int remaining = static_cast<int>(answer.size());
        const int sequence = answer[1] << 8 | answer[2];
        if (answer[0] == 2) data += static_cast<int>(payload.size());
        response.addProtocolBlock(
            new SmartCardApduPayloadBlock(slot, sequence, status, answer[0], 0, answer.data(), offset, remaining));
    }
    Bytes out;
    const int r = response.getResponse(out);
    if (r != 0 && r != -102) std::abort();
    if (response.getDataLength() != data) std::abort();
    if (r == 0 && (!response.isComplete() || static_cast<int>(out.size()) != data)) std::abort();
    if (response.isComplete() && response.hasDuplicate()) std::abort();
}

// One simulated reader with one slot and a module connected to it, for the
// whole run.
struct Rig {
    Rig() : sim(sim::Mode::OnePort) {
        sim.updateState([](sim::ReaderState& s) { s.infoModes[0x11] = {1, 0x01}; });
        sim.onCommand(0xC0, [this](const sim::Request&) {
            std::lock_guard<std::mutex> lock(mutex);
            if (answers.empty()) return std::optional<sim::Bytes>(sim::Bytes{0xC0, 0x82});
            sim::Bytes out = answers.front();
            answers.pop_front();
            return std::optional<sim::Bytes>(out);
        });
        KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", sim.listenTcp());
        c.readerInfoMode = 0;
        c.postConnectDelay = 0;
        c.receiveTimeout = kAppTimeout;
        if (module.connect(c) != 0) std::abort();
        uint32_t count = 0;
        if (module.smartCard.getSlots(count) != 0 || count != 1) std::abort();
    }
    ~Rig() {
        module.disconnect();
        sim.stop();
    }
    int handle() { return static_cast<KELM::Internal::ReaderBase*>(module.privateInterface())->readerHandle(); }
    void serve(std::deque<sim::Bytes> next) {
        std::lock_guard<std::mutex> lock(mutex);
        answers = std::move(next);
    }

    sim::SimReader sim;
    std::mutex mutex;
    std::deque<sim::Bytes> answers;
    KELM::ReaderModule module{KELM::BiDirectional};  // last: it goes before the reader it talks to
};

// The simulated reader keeps every command it received: a fresh one now
// and then keeps memory bounded.
constexpr int kRunsPerRig = 2000;

void exchange(Cursor& in) {
    static std::unique_ptr<Rig> current;
    static int runs = 0;
    if (!current || ++runs > kRunsPerRig) {
        current.reset();
        current = std::make_unique<Rig>();
        runs = 0;
    }
    Rig& rig = *current;
    const unsigned char parameter = in.byte();
    const Bytes atrBytes = in.take(in.byte());
    const size_t length = std::min<size_t>(static_cast<size_t>(in.byte()) << 8 | in.byte(), kMaxCommand);
    const Bytes command = in.take(length);
    std::deque<sim::Bytes> answers;
    Bytes first{0xC0, 0x00};
    first.insert(first.end(), atrBytes.begin(), atrBytes.end());
    answers.push_back(first);
    while (!in.done()) {
        Bytes a{0xC0};
        const Bytes rest = in.take(in.byte());
        a.insert(a.end(), rest.begin(), rest.end());
        answers.push_back(a);
    }
    rig.serve(std::move(answers));
    const std::unique_ptr<KELM::SmartCardHandler> h = rig.module.smartCard.createSmartCardHandler({1, true, -1});
    if (!h) std::abort();
    Bytes atr;
    h->activate({parameter}, atr);
    if (QUIRN_GetReceiveTimeout(rig.handle()) != kAppTimeout) std::abort();
    for (int i = 0; i < 2; ++i) {
        Bytes response;
        const int r = h->apdu(command, response);
        if (r > 0 || (r != 0 && r != -102 && r != -104 && r != -120 && r != -103)) std::abort();
        if (QUIRN_GetReceiveTimeout(rig.handle()) != kAppTimeout) std::abort();
        if (h->slot()->getRequest()->getBlockCount() != 0) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Cursor in(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0: atr(in); break;
    case 1: assembly(in); break;
    default: exchange(in); break;
    }
    return 0;
}
