// The update engine's command layer: each command against an arbitrary
// answer, direct or wrapped into 0x9F, served by a simulated reader in this
// process over TCP.
//
// Input: [command selector][mode] and then the answer bytes A.
//   mode bit 0 clear: the reader answers [command][A];
//   mode bit 0 set, bit 1 clear: the reader answers [9F][A];
//   mode bits 0 and 1 set: the reader answers [9F][00] and an advanced frame
//     with a good CRC around the peripheral's answer, which is [command][A]
//     with bit 2 clear and A alone with bit 2 set.
// Every result must be 0, a status byte or one of the layer's own errors;
// what a command parsed must be what the answer said.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "PaylFwUpdate.h"
#include "ReaderModule.h"
#include "simReader.h"
#include "testFrames.h"

namespace {

using Bytes = std::vector<unsigned char>;
using KELM::Payload::PlActivateParam;
using KELM::Payload::PlFwUpd;

// Room for the wrapping bytes and the inner frame within one answer.
constexpr size_t kMaxAnswer = 32000;

struct Rig {
    Rig() : sim(sim::Mode::OnePort) {
        for (uint8_t command : {0x55, 0x0F, 0x8C, 0x77, 0x9F})
            sim.onCommand(command, [this](const sim::Request&) {
                std::lock_guard<std::mutex> lock(mutex);
                return std::optional<sim::Bytes>(answer);
            });
        KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", sim.listenTcp());
        c.readerInfoMode = 0;
        c.postConnectDelay = 0;
        c.receiveTimeout = 5000;
        if (module.connect(c) != 0) std::abort();
        pl = std::make_unique<PlFwUpd>(&module);
        pl->setLogging(true);
    }
    ~Rig() {
        pl.reset();
        module.disconnect();
        sim.stop();
    }
    void serve(Bytes next) {
        std::lock_guard<std::mutex> lock(mutex);
        answer = std::move(next);
    }

    sim::SimReader sim;
    std::mutex mutex;
    Bytes answer;
    KELM::ReaderModule module{KELM::BiDirectional};
    std::unique_ptr<PlFwUpd> pl;
};

// The simulated reader keeps every command it received: a fresh one now
// and then keeps memory bounded.
constexpr int kRunsPerRig = 2000;

Rig& rig() {
    static std::unique_ptr<Rig> current;
    static int runs = 0;
    if (!current || ++runs > kRunsPerRig) {
        current.reset();
        current = std::make_unique<Rig>();
        runs = 0;
    }
    return *current;
}

uint32_t be(const Bytes& b, size_t at, size_t n) {
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) v = v << 8 | b[at + i];
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const unsigned selector = data[0] % 12;
    const uint8_t mode = data[1];
    const Bytes rest(data + 2, data + std::min(size, kMaxAnswer + 2));
    static const uint8_t kCommands[] = {0x55, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x8C, 0x77};
    const uint8_t command = kCommands[selector];

    // The peripheral's or the reader's own answer: command, status, data.
    Bytes inner = rest;
    if (!(mode & 0x04) || !(mode & 0x01)) inner.insert(inner.begin(), command);
    Bytes answer;
    if (!(mode & 0x01)) {
        answer = inner;
    } else if (!(mode & 0x02)) {
        answer = {0x9F};
        answer.insert(answer.end(), rest.begin(), rest.end());
    } else {
        answer = {0x9F, 0x00};
        const Bytes frame = testframes::advanced(inner, 0x05);
        answer.insert(answer.end(), frame.begin(), frame.end());
    }
    // What the command parses when it succeeds: the inner answer's data.
    const bool parsedInner = !(mode & 0x01) || (mode & 0x02);
    const Bytes answerData = parsedInner && inner.size() > 2 ? Bytes(inner.begin() + 2, inner.end()) : Bytes();

    Rig& r = rig();
    r.serve(answer);
    PlFwUpd& pl = *r.pl;
    if (mode & 0x01)
        pl.setPiggypackOn(0x00, 0x0E, 0x02, 0x05);
    else
        pl.setPiggypackOff();

    int result = 0;
    PlActivateParam param;
    param.readerRevision = 1;
    std::vector<uint8_t> read{0xEE};
    std::map<unsigned, ZkLibVersion> versions;
    unsigned counters[4] = {0, 0, 0, 0};
    const Bytes packet(rest.begin(), rest.begin() + static_cast<long>(std::min<size_t>(rest.size(), 64)));
    switch (selector) {
    case 0: result = pl.startFlashLoader_55(); break;
    case 1: result = pl.activate_0F(3, param); break;
    case 2: result = pl.activate_0F_ndc(3, param); break;
    case 3: result = pl.activate_0F_short(3, param); break;
    case 4: result = pl.deleteFlash_0F(3); break;
    case 5: result = pl.writePacket_0F(3, 1, packet.data(), packet.size(), true, 0); break;
    case 6: result = pl.resetDestination_0F(3); break;
    case 7: result = pl.readData_0F(3, read, 0); break;
    case 8: result = pl.startInternalUpdate_0F(3); break;
    case 9: result = pl.readDestinationVersions(versions); break;
    case 10: result = pl.resetCompleteConfig_8C(0x0B, 0x01, true); break;
    default: result = pl.getPeopleCounterValue(counters[0], counters[1], counters[2], counters[3]); break;
    }
    // Only the layer's own errors: every answer arrived.
    if (result > 255 || (result < 0 && result != PlFwUpd::kErrPayloadLength && result != PlFwUpd::kErrPayloadParser))
        std::abort();
    if (result != 0) {
        if (param.maxPacketSize != 0 || param.receiveTimeout != 0 || !versions.empty()) std::abort();
        if (counters[0] != 0 || counters[3] != 0) std::abort();
        return 0;
    }
    // A frame the input wrote itself is parsed by the layer alone.
    if (!parsedInner) return 0;
    switch (selector) {
    case 1:
    case 2:
    case 3:
        if (answerData.size() < 4 || param.maxPacketSize != be(answerData, 0, 2) ||
            param.receiveTimeout != static_cast<int>(be(answerData, 2, 2)))
            std::abort();
        break;
    case 7:
        if (read != answerData) std::abort();
        break;
    case 9:
        if (answerData.empty() || answerData.size() < 1 + 4u * answerData[0] || versions.size() > answerData[0])
            std::abort();
        break;
    case 11:
        if (answerData.size() < 16 || counters[0] != be(answerData, 0, 4) || counters[3] != be(answerData, 12, 4))
            std::abort();
        break;
    default: break;
    }
    return 0;
}
