// Smart-card slot with T=1, against the simulated reader's scripted card: a
// command cut into blocks of exactly IFSC bytes, and a response chain that
// the card aborts in the middle.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "IntRdrBase.h"
#include "ReaderModule.h"
#include "SmartCardSlot.h"
#include "quirn.h"
#include "simReader.h"
#include "smartCardScript.h"

namespace {

using smartcardtest::Bytes;
using smartcardtest::cat;
using smartcardtest::part;
using smartcardtest::range;
using sim::SmartCardPart;

constexpr int kAppTimeout = 3000;


// T=1 with IFSC 32 (the default of ISO/IEC 7816-3), and with IFSC 4.
const Bytes kAtrT1{0x3B, 0x80, 0x81, 0x01, 0x00};
const Bytes kAtrT1Ifsc4{0x3B, 0x80, 0x81, 0x11, 0x04, 0x14};

class SmartCardT1 : public ::testing::Test {
protected:
    void SetUp() override {
        sim.updateState([](sim::ReaderState& s) {
            s.smartCard.slots.resize(1);
            s.smartCard.slots[0].file = range(300, 7);
            s.infoModes[0x11] = s.smartCard.slotBytes();
        });
        module = std::make_unique<KELM::ReaderModule>(KELM::BiDirectional);
        KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", sim.listenTcp());
        c.readerInfoMode = 0;
        c.postConnectDelay = 0;
        c.receiveTimeout = kAppTimeout;
        ASSERT_EQ(0, module->connect(c));
    }
    void TearDown() override {
        module.reset();
        sim.stop();
    }
    // A handler of slot 1 whose card answered atr, activated for T=1, with
    // a node address when nad is not -1.
    std::unique_ptr<KELM::SmartCardHandler> active(const Bytes& atr, int nad = -1) {
        sim.updateState([&](sim::ReaderState& s) { s.smartCard.slots[0].atr = atr; });
        uint32_t count = 0;
        EXPECT_EQ(0, module->smartCard.getSlots(count));
        KELM::SmartCardItem item = module->smartCard.getSmartCardItem(1);
        item.nad = nad;
        auto h = module->smartCard.createSmartCardHandler(item);
        if (!h) return h;
        Bytes got;
        EXPECT_EQ(0, h->activate({0x03}, got));
        return h;
    }
    size_t mark() const { return sim.commands().size(); }
    // The APDU blocks since from as the reader takes them: 0xBF, mode, data.
    std::vector<Bytes> blocks(size_t from) const {
        std::vector<Bytes> out;
        const std::vector<sim::Request> all = sim.commands();
        for (size_t i = from; i < all.size(); ++i) {
            const Bytes& p = all[i].payload;
            if (p.size() >= 4 && p[0] == 0xC0 && p[3] == 0xBF) out.emplace_back(p.begin() + 3, p.end());
        }
        return out;
    }
    size_t countSub(size_t from, unsigned char sub) const {
        size_t n = 0;
        const std::vector<sim::Request> all = sim.commands();
        for (size_t i = from; i < all.size(); ++i) {
            const Bytes& p = all[i].payload;
            if (p.size() >= 4 && p[0] == 0xC0 && p[3] == sub) ++n;
        }
        return n;
    }

    sim::SimReader sim{sim::Mode::OnePort};
    std::unique_ptr<KELM::ReaderModule> module;
};

// Commands that leave exactly IFSC bytes in their last (or only) block: no
// block announces more behind it then, and every byte arrives once.
TEST_F(SmartCardT1, BlocksOfExactlyIfscBytes) {
    struct Case {
        const char* name;
        const Bytes& atr;
        int nad;
        Bytes command;
        std::vector<size_t> sizes;  // data bytes per block
        std::vector<unsigned char> modes;
    };
    // PUT DATA with n data bytes: n + 5 bytes in all.
    const auto putData = [](size_t n) { return cat({{0x00, 0xDA, 0x00, 0x01, static_cast<unsigned char>(n)}, range(n)}); };
    const Case cases[] = {
        {"one block of 32", kAtrT1, -1, putData(27), {32}, {0x00}},
        {"two blocks of 32", kAtrT1, -1, putData(59), {32, 32}, {0x40, 0x80}},
        {"one byte more", kAtrT1, -1, putData(28), {32, 1}, {0x40, 0x80}},
        {"the node address fills the block", kAtrT1, 0x12, putData(26), {32}, {0x04}},
        {"IFSC 4, two blocks", kAtrT1Ifsc4, -1, putData(3), {4, 4}, {0x40, 0x80}},
        {"IFSC 4, three blocks", kAtrT1Ifsc4, -1, putData(7), {4, 4, 4}, {0x40, 0xC0, 0x80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto h = active(c.atr, c.nad);
        ASSERT_NE(nullptr, h);
        const size_t from = mark();
        Bytes response;
        ASSERT_EQ(0, h->apdu(c.command, response));
        EXPECT_EQ((Bytes{0x90, 0x00}), response);
        const std::vector<Bytes> sent = blocks(from);
        ASSERT_EQ(c.sizes.size(), sent.size());
        Bytes joined;
        for (size_t i = 0; i < sent.size(); ++i) {
            ASSERT_LE(2u, sent[i].size());
            EXPECT_EQ(c.modes[i], sent[i][1]) << "block " << i;
            EXPECT_EQ(c.sizes[i], sent[i].size() - 2) << "block " << i;
            joined.insert(joined.end(), sent[i].begin() + 2, sent[i].end());
        }
        const Bytes expected = c.nad < 0 ? c.command : cat({{static_cast<unsigned char>(c.nad)}, c.command});
        EXPECT_EQ(expected, joined);
        EXPECT_EQ(c.command, sim.state().smartCard.apdus.back());
        EXPECT_EQ(0u, countSub(from, 0x22));
    }
}

// The card aborts its response chain after the first part: the abort is
// acknowledged, and the APDU fails instead of handing out the cut bytes.
TEST_F(SmartCardT1, AResponseChainAbortedInTheMiddleFails) {
    struct Case {
        const char* name;
        std::vector<SmartCardPart> parts;
        int result;
    };
    const Case cases[] = {
        {"acknowledged with data", {part(0x94, 2, 0, {0xA1, 0xA2}), part(0x94, 3, 1), part(0x00, 2, 2)}, -102},
        {"acknowledged with more data", {part(0x94, 2, 0, {0xA1}), part(0x94, 3, 1), part(0x94, 2, 2), part(0x00, 2, 3)},
         -102},
        {"the acknowledgement aborted too", {part(0x94, 2, 0, {0xA1}), part(0x94, 3, 1), part(0x94, 3, 2)}, -102},
        {"the chain completes", {part(0x94, 2, 0, {0xA1}), part(0x94, 2, 1, {0xA2}), part(0x00, 2, 2, {0x90, 0x00})}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto h = active(kAtrT1);
        ASSERT_NE(nullptr, h);
        sim.updateState([&](sim::ReaderState& s) { s.smartCard.scripts.push_back(c.parts); });
        const size_t from = mark();
        Bytes response;
        EXPECT_EQ(c.result, h->apdu({0x00, 0xB0, 0x00, 0x00, 0x03}, response));
        EXPECT_EQ(c.result, module->lastError());
        if (c.result == 0) {
            EXPECT_EQ((Bytes{0xA1, 0xA2, 0x90, 0x00}), response);
        } else {
            EXPECT_LE(1u, countSub(from, 0x23)) << "the abort is acknowledged";
        }
        EXPECT_EQ(kAppTimeout, QUIRN_GetReceiveTimeout(
                                   static_cast<KELM::Internal::ReaderBase*>(module->privateInterface())->readerHandle()));
        sim.updateState([](sim::ReaderState& s) {
            s.smartCard.scripts.clear();
            s.smartCard.slots[0].queue.clear();
        });
    }
}

}  // namespace
