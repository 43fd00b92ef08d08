// The MIFARE Plus handler's error source and the handler base's error block
// address, read from one thread while operations on another write them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "IntRdrBase.h"
#include "KelmCardInfo14443.h"
#include "ReaderModule.h"
#include "Th14443_4_NXP_MifarePlusSL3.h"
#include "joiningThread.h"
#include "simReader.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Sl3 = KELM::TagHandler::ThIso14443_4_NXP_MifarePlusSL3;

constexpr int kCrypto = 0x97;
constexpr int kCardSource = 0x01;
constexpr uint16_t kSector1KeyA = 0x4002;
const Bytes kIddA{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x04};

TEST(MifarePlusThreads, ErrorSourceReadWhileOperationsWriteIt) {
    sim::SimReader sim(sim::Mode::OnePort);
    sim.updateState([](sim::ReaderState& s) {
        sim::Iso14443ACard a;
        s.field.iso14443a = a;
        sim::MifarePlusCard card;
        card.aesKeys[kSector1KeyA] = Bytes(16, 0x10);
        s.field.mifarePlus = card;
    });
    KELM::ReaderModule module(KELM::BiDirectional);
    KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", sim.listenTcp());
    c.receiveTimeout = 300;
    ASSERT_EQ(0, module.connect(c));
    auto& base = *static_cast<KELM::Internal::ReaderBase*>(module.privateInterface());
    KELM::TagItem item;
    item.trType = 0x04;
    item.idd = kIddA;
    std::unique_ptr<KELM::TagHandler::ThBase> th(base.createTagHandler(Sl3::kTypeId, item, KELM::CardInfo14443()));
    auto* const sl3 = dynamic_cast<Sl3*>(th.get());
    ASSERT_NE(nullptr, sl3);

    // No key at reader index 3: every authentication is refused with the
    // card's error source, which each operation first clears.
    std::atomic<bool> done{false};
    testsupport::JoiningThread reader(testsupport::Release{[&] { done = true; }}, [&] {
        while (!done) {
            const int source = sl3->lastErrorSource();
            EXPECT_TRUE(source == 0 || source == kCardSource) << source;
            EXPECT_EQ(0u, sl3->errorBlockAddress());
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 40; ++i) EXPECT_EQ(kCrypto, sl3->firstAuthent(kSector1KeyA, {0x00}, 3));
    reader.join();
    EXPECT_EQ(kCardSource, sl3->lastErrorSource());
    module.disconnect();
    sim.stop();
}

}  // namespace
