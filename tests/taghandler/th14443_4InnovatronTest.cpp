// The Innovatron handler end to end, in both channel models: a reader
// module connected to the simulated reader's Innovatron card, the handler
// from the reader's factory for its inventory item or its select. Covered:
// the values of the inventory record and the select, the DISCARD and APDU
// requests addressed and selected, their answers and refusals.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "IntRdrBase.h"
#include "KelmCardInfo14443.h"
#include "ReaderModule.h"
#include "Th14443_Innovatron.h"
#include "modeCase.h"
#include "requestRig.h"
#include "simReader.h"

namespace {

using Bytes = std::vector<uint8_t>;
using KELM::TagHandler::ThBase;
using KELM::TagHandler::ThIso14443_Innovatron;
using readertest::ModeCase;

// Marker values that run() plants before a call. No expected result in these tests equals 77 or
// 0x6A, so a call that never stores its own result or ISO error shows up as the marker instead of
// passing on a leftover 0.
constexpr int kStaleResult = 77;
constexpr uint32_t kStaleIsoError = 0x6A;

// Joins the parts of an expected request in order: {B2 BB 01}, the card's idd and an APDU become
// one frame to compare with lastRequest().
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class Innovatron : public ::testing::TestWithParam<ModeCase> {
protected:
    void SetUp() override {
        // The card has to exist before anything else, since reply() and card() dereference this
        // optional without a check.
        sim_.updateState([](sim::ReaderState& s) { s.field.innovatron = sim::InnovatronCard{}; });
        KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", sim_.listenTcp());
        c.readerInfoMode = 0;
        c.receiveTimeout = 300;
        ASSERT_EQ(0, module_.connect(c));
    }
    // The client side closes first, while the simulator is still there to talk to.
    void TearDown() override {
        module_.disconnect();
        sim_.stop();
    }
    KELM::Internal::ReaderBase& base() { return *static_cast<KELM::Internal::ReaderBase*>(module_.privateInterface()); }

    // The inventory's item of the card.
    KELM::TagItem item() {
        // Every call runs a new inventory, so a record changed through updateState() reaches the
        // next handler. It also sends commands, which matters to a test that counts them with
        // sent().
        EXPECT_EQ(0, module_.hm.inventory(true, KELM::InventoryParam()));
        for (unsigned i = 0; i < module_.hm.itemCount(); ++i)
            if (module_.hm.tagItem(i).trType == 0x10) return module_.hm.tagItem(i);
        // A function that returns a value cannot use ASSERT macros, so the failure is recorded and
        // the caller goes on with an empty item.
        ADD_FAILURE() << "no Innovatron item";
        return KELM::TagItem();
    }
    // Hands ownership over only when the cast succeeds. On a wrong type th keeps the object and
    // deletes it; a null handler fails the expectation in the same way and comes back as null.
    static std::unique_ptr<ThIso14443_Innovatron> typed(std::unique_ptr<ThBase> th) {
        auto* t = dynamic_cast<ThIso14443_Innovatron*>(th.get());
        EXPECT_NE(nullptr, t);
        if (t != nullptr) th.release();
        return std::unique_ptr<ThIso14443_Innovatron>(t);
    }
    std::unique_ptr<ThIso14443_Innovatron> addressed() { return typed(module_.hm.createTagHandler(item())); }
    std::unique_ptr<ThIso14443_Innovatron> selected() {
        const KELM::TagItem i = item();
        return typed(module_.hm.select(i, KELM::TagDriverForSelect_None));
    }
    int run(const std::function<int()>& op) {
        base().setLastResult(kStaleResult);
        base().setLastIsoError(kStaleIsoError);
        return op();
    }
    // The answer stays set for all later requests until it is replaced.
    void reply(const std::optional<Bytes>& answer) {
        sim_.updateState([&](sim::ReaderState& s) { s.field.innovatron->reply = answer; });
    }
    sim::InnovatronCard card() const { return *sim_.state().field.innovatron; }
    size_t sent() const { return sim_.commands().size(); }
    // Needs at least one recorded command, as back() on an empty list is undefined.
    Bytes lastRequest() const { return sim_.commands().back().payload; }

    // Declared before module_, so it is destroyed after it. Both take their mode from the same
    // ModeCase, which keeps the two ends on one channel model.
    sim::SimReader sim_{GetParam().simMode};
    KELM::ReaderModule module_{GetParam().mode};
};

// The inventory record in its three lengths, and an empty item.
TEST_P(Innovatron, ValuesOfTheInventoryRecord) {
    struct Row {
        const char* name;
        uint8_t verlog, config;
        // An int rather than a byte, so that -1 can stand for a record without CONFIG.
        int wantConfig;
        Bytes wantAtr;
    };
    // Bit 0x80 of VERLOG announces CONFIG, and bit 0x40 of CONFIG announces the ATR. With 0x85 and
    // 0x01 the record ends after CONFIG; with 0x05 the 0x41 set on the card is never reported, so
    // getConfig() gives -1.
    const Row rows[] = {
        {"VERLOG, CONFIG and ATR", 0x85, 0x41, 0x41, {0x3B, 0x02, 0x14, 0x50}},
        {"VERLOG and CONFIG", 0x85, 0x01, 0x01, {}},
        {"VERLOG alone", 0x05, 0x41, -1, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim_.updateState([&](sim::ReaderState& s) {
            s.field.innovatron->verlog = row.verlog;
            s.field.innovatron->config = row.config;
        });
        const auto th = addressed();
        ASSERT_NE(nullptr, th);
        EXPECT_EQ(21u, th->tagHandlerType());
        EXPECT_EQ("Innovatron (ISO 14443B)", th->transponderName());
        EXPECT_EQ(row.verlog, th->getVerlog());
        EXPECT_EQ(row.wantConfig, th->getConfig());
        // The filler byte proves that getAtr() replaces the vector's content: without an ATR the
        // result is still 0 and the vector ends up empty.
        Bytes atr{0xEE};
        EXPECT_EQ(0, run([&] { return th->getAtr(atr); }));
        EXPECT_EQ(row.wantAtr, atr);
        EXPECT_EQ(0, base().getLastResult());
        // getAtr() sets the last result to 0 but leaves the ISO error alone, so the planted 0x6A
        // survives.
        EXPECT_EQ(kStaleIsoError, static_cast<uint32_t>(th->lastIsoError()));
    }
    const auto none =
        typed(std::unique_ptr<ThBase>(base().createTagHandler(21, KELM::TagItem(), KELM::CardInfo14443())));
    ASSERT_NE(nullptr, none);
    EXPECT_EQ(-1, none->getVerlog());
    EXPECT_EQ(-1, none->getConfig());
    Bytes atr{0xEE};
    EXPECT_EQ(0, none->getAtr(atr));
    EXPECT_TRUE(atr.empty());
}

TEST_P(Innovatron, CardInformation) {
    const auto fromInventory = addressed();
    // A handler made from an inventory item carries no card information from a select, which is
    // refused with -122.
    EXPECT_EQ(-122, run([&] { return fromInventory->getCardInfo(); }));
    EXPECT_EQ(-122, base().getLastResult());

    const auto th = selected();
    ASSERT_NE(nullptr, th);
    EXPECT_TRUE(th->isSelected());
    EXPECT_EQ(0x04, th->cardInfo().format);
    EXPECT_EQ(5, th->cardInfo().f04_TagAddr());
    EXPECT_EQ(10, th->cardInfo().f04_ValAddr());
    // Here the return value is the data itself, 0x5A, while the last result is 0. Only for the
    // refusals do the two agree.
    EXPECT_EQ(0x5A, run([&] { return th->getCardInfo(); }));
    EXPECT_EQ(0, base().getLastResult());

    // The right format with no data behind it gives -124, distinct from the -122 of a handler that
    // was never selected.
    KELM::CardInfo14443 noData;
    noData.format = 0x04;
    const auto empty = typed(std::unique_ptr<ThBase>(base().createTagHandler(21, item(), noData)));
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(-124, run([&] { return empty->getCardInfo(); }));
    EXPECT_EQ(-124, base().getLastResult());
}

TEST_P(Innovatron, RequestsAddressedAndSelected) {
    const Bytes select{0x00, 0xA4, 0x04, 0x00};
    const auto a = addressed();
    Bytes response;
    EXPECT_EQ(0, a->apdu(select, response));
    // Addressed requests carry 01 and the card's idd before the APDU; selected ones carry 02 and
    // no idd. The simulated card's default answer echoes the APDU and appends 90 00, and the
    // handler removes the bytes in front of it.
    EXPECT_EQ(cat({{0xB2, 0xBB, 0x01}, card().idd, select}), lastRequest());
    EXPECT_EQ((Bytes{0x00, 0xA4, 0x04, 0x00, 0x90, 0x00}), response);
    EXPECT_EQ(0, a->discard());
    EXPECT_EQ(cat({{0xB2, 0xBB, 0x01}, card().idd}), lastRequest());
    EXPECT_EQ(1u, card().discards);

    const auto s = selected();
    EXPECT_EQ(0, s->apdu(select, response));
    EXPECT_EQ(cat({{0xB2, 0xBB, 0x02}, select}), lastRequest());
    EXPECT_EQ(0, s->discard());
    EXPECT_EQ((Bytes{0xB2, 0xBB, 0x02}), lastRequest());

    // One vector for request and response: the request goes out whole, the
    // vector then holds the answer.
    Bytes both = select;
    EXPECT_EQ(0, run([&] { return a->apdu(both, both); }));
    EXPECT_EQ(cat({{0xB2, 0xBB, 0x01}, card().idd, select}), lastRequest());
    EXPECT_EQ((Bytes{0x00, 0xA4, 0x04, 0x00, 0x90, 0x00}), both);

    // The longest APDU goes; one more byte is refused unsent, and the
    // refusals are the reader's last result as every other result.
    const Bytes longest(2046, 0x33);
    EXPECT_EQ(0, a->apdu(longest, response));
    EXPECT_EQ(cat({{0xB2, 0xBB, 0x01}, card().idd, longest}), lastRequest());
    // Counted after the longest APDU has gone out, so an equal count below shows that neither
    // refusal sent anything. The 0xEE shows that a refusal also leaves the caller's response
    // untouched, unlike a failed exchange.
    const size_t before = sent();
    response = {0xEE};
    EXPECT_EQ(-102, run([&] { return a->apdu(Bytes(2047, 0x33), response); }));
    EXPECT_EQ(-120, run([&] { return a->apdu({}, response); }));
    EXPECT_EQ(before, sent());
    EXPECT_EQ(Bytes{0xEE}, response);
}

TEST_P(Innovatron, Answers) {
    const auto th = addressed();
    struct Row {
        const char* name;
        bool discard;
        Bytes answer;
        int result;
        Bytes response;
        uint32_t isoError;
    };
    // An answer is B2, a status byte, then data: B2 00 90 00 gives result 0 and response 90 00.
    // Status 0x95 is returned as the result and its next byte, 0x17, becomes the ISO error, not
    // response data. Wherever the ISO error is 0, the call has cleared the planted 0x6A.
    const Row rows[] = {
        {"card answer", false, {0xB2, 0x00, 0x90, 0x00}, 0, {0x90, 0x00}, 0},
        {"status alone", false, {0xB2, 0x00}, 0, {}, 0},
        {"0x95 with its byte", false, {0xB2, 0x95, 0x17}, 0x95, {}, 0x17},
        {"0x95 without it", false, {0xB2, 0x95}, -104, {}, 0},
        // Dropped by the communication library: the exchange times out.
        {"another command", false, {0xB3, 0x00, 0x90, 0x00}, -5015, {}, 0},
        {"one byte", false, {0xB2}, -102, {}, 0},
        {"DISCARD: 0x95 reads no ISO error", true, {0xB2, 0x95, 0x17}, 0x95, {}, 0},
        {"DISCARD: bytes behind the status ignored", true, {0xB2, 0x00, 0x12, 0x34}, 0, {}, 0},
        {"DISCARD: another status", true, {0xB2, 0x01}, 0x01, {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        reply(row.answer);
        // apdu() must clear this filler even when the exchange fails. discard() takes no response,
        // so the vector is checked for APDU rows only.
        Bytes response{0xEE};
        const int r = run([&] { return row.discard ? th->discard() : th->apdu({0x00, 0xB0, 0x00, 0x00}, response); });
        EXPECT_EQ(row.result, r);
        EXPECT_EQ(row.result, base().getLastResult());
        EXPECT_EQ(row.isoError, static_cast<uint32_t>(th->lastIsoError()));
        if (!row.discard) {
            EXPECT_EQ(row.response, response);
        }
    }
}

// Runs every test once per channel model. The mode's name becomes part of the test name, so it
// must be unique and limited to characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Modes, Innovatron, ::testing::ValuesIn(requesttest::kModes),
                         [](const ::testing::TestParamInfo<ModeCase>& i) { return std::string(i.param.name); });

}  // namespace
