// The line check over every shape an operation takes, in both channel
// models: a single call, a run of inventory continuations the application
// drives, a public call inside another (a complete bank read), an operation
// of several answers followed by one of one answer, a T=CL response in many
// parts and T=CL exchanges given up part-way. The simulated reader spoils
// one answer (repeated, repeated after the check's answer, cut, a wrong
// CRC, late past the timeout); no call may end with 0 and another call's
// answer, and once the fault has had its effect every sound operation is
// whole again.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "IntRdrBase.h"
#include "KelmInvParam.h"
#include "ReaderModule.h"
#include "Th14443_4.h"
#include "ThEpcC1G2.h"
#include "modeCase.h"
#include "requestRig.h"
#include "simCard14443_4.h"
#include "simReader.h"

namespace thlineshapes {

using Bytes = std::vector<uint8_t>;
using KELM::TagHandler::ThEpcClass1Gen2;
using KELM::TagHandler::ThIso14443_4;
using readertest::ModeCase;
using sim::TclFrame;
using Bank = ThEpcClass1Gen2::Bank;
namespace tcl = sim::tcl;

const Bytes kEpc{0x30, 0x08, 0x33, 0xB2, 0xDD, 0xD9, 0x01, 0x40, 0x00, 0x00, 0x00, 0x2A};
const Bytes kTid{0xE2, 0x80, 0x11, 0x05, 0x20, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
constexpr size_t kUserWords = 128;  // read in answers of 30 words: 5 answers
constexpr int kBankAnswers = 5;

Bytes slix(uint8_t n) { return {0xE0, 0x04, 0x01, 0x10, 0x00, 0x00, 0x00, n}; }
Bytes counting(size_t n, uint8_t start) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(start + i);
    return out;
}
Bytes cat(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

class LineShapes : public ::testing::TestWithParam<ModeCase> {
protected:
    LineShapes() : sim_(GetParam().simMode), module_(GetParam().mode) {}

    void SetUp() override {
        sim_.updateState([](sim::ReaderState& s) {
            s.field.epc = sim::EpcTag::make(kEpc, kTid, kUserWords);
            for (uint8_t i = 1; i <= 40; ++i) s.field.iso15693.push_back(sim::Iso15693Tag::make(slix(i)));
            s.field.pageSize = 10;
            s.field.blocksPerAnswer = 30;
            s.field.iso14443_4 = sim::Iso14443_4Card{};
            s.rxBufferSize = 136;
        });
        sim::attachIso14443_4Card(sim_);
        KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", sim_.listenTcp());
        c.receiveTimeout = 300;
        ASSERT_EQ(0, module_.connect(c));
        ASSERT_EQ(0, module_.readReaderIdentification());
        ASSERT_EQ(0, module_.hm.inventory(true, KELM::InventoryParam()));
        fieldItems_ = module_.hm.itemCount();
        ASSERT_GE(fieldItems_, 41u);
        pages_ = static_cast<int>((fieldItems_ + 9) / 10);
        for (unsigned i = 0; i < fieldItems_ && epc_ == nullptr; ++i) {
            epcHandler_ = module_.hm.createTagHandler(module_.hm.tagItem(i));
            epc_ = dynamic_cast<ThEpcClass1Gen2*>(epcHandler_.get());
        }
        ASSERT_NE(nullptr, epc_);
        userBank_ = bankBytes();
        KELM::TagItem card;
        card.trType = 0x04;
        card.idd = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x04};
        tcl_.reset(dynamic_cast<ThIso14443_4*>(
            base().createTagHandler(ThIso14443_4::kTypeId, card, KELM::CardInfo14443())));
        ASSERT_NE(nullptr, tcl_);
    }
    void TearDown() override {
        epcHandler_.reset();
        tcl_.reset();
        module_.disconnect();
        sim_.stop();
    }

    KELM::Internal::ReaderBase& base() { return *static_cast<KELM::Internal::ReaderBase*>(module_.privateInterface()); }
    // count bytes of a bank of the transponder from word from on.
    Bytes bankWordsOf(sim::EpcBank bank, size_t from, size_t count) const {
        const sim::ReaderState state = sim_.state();
        Bytes out;
        for (uint16_t w : state.field.epc->bank(bank)) {
            out.push_back(static_cast<uint8_t>(w >> 8));
            out.push_back(static_cast<uint8_t>(w));
        }
        from *= 2;
        return from + count <= out.size() ? Bytes(out.begin() + static_cast<long>(from),
                                                  out.begin() + static_cast<long>(from + count))
                                          : Bytes();
    }
    Bytes bankBytes() const {
        const sim::ReaderState state = sim_.state();
        Bytes out;
        for (uint16_t w : state.field.epc->bank(sim::EpcBank::User)) {
            out.push_back(static_cast<uint8_t>(w >> 8));
            out.push_back(static_cast<uint8_t>(w));
        }
        return out;
    }
    // The inventory list holds the whole field, each transponder once.
    bool wholeField() const {
        std::set<Bytes> idds;
        for (unsigned i = 0; i < module_.hm.itemCount(); ++i) idds.insert(module_.hm.tagItem(i).idd);
        return module_.hm.itemCount() == fieldItems_ && idds.size() == fieldItems_;
    }
    void repeatIn(int answer, bool afterProbe) {
        sim_.updateState([&](sim::ReaderState& s) {
            s.repeatAnswerIn = answer;
            s.repeatPassesProbe = afterProbe;
        });
    }
    void sound() {
        repeatIn(-1, false);
        sim_.setFaults(sim::Faults());
    }
    void script(std::vector<TclFrame> frames) {
        sim_.updateState([&](sim::ReaderState& s) { s.field.iso14443_4->scripts.push_back(std::move(frames)); });
    }
    void chainedScript(std::vector<TclFrame> frames) {
        sim_.updateState([&](sim::ReaderState& s) { s.field.iso14443_4->chainedScripts.push_back(std::move(frames)); });
    }

    sim::SimReader sim_;
    KELM::ReaderModule module_;
    unsigned fieldItems_ = 0;
    int pages_ = 0;  // of the field's inventory, 10 transponders a page
    Bytes userBank_;
    std::unique_ptr<KELM::TagHandler::ThBase> epcHandler_;
    ThEpcClass1Gen2* epc_ = nullptr;
    std::unique_ptr<ThIso14443_4> tcl_;
};

// An operation of a shape: its call, and whether what a result of 0 handed
// over is its own answer.
struct Call {
    std::function<int()> run;
    std::function<bool()> whole;
};

struct Shape {
    const char* name;
    int answers;  // the answers of the first call
    Call first;
    Call next;  // the operation after it
};

struct Fault {
    const char* name;
    std::function<void(int answer)> set;  // spoils the first call's answer of that index
    bool repeatAfterCheck;                // the next operation may take the repeat: it fails, or is whole
};

TEST_P(LineShapes, NoCallEndsWith0AndAnotherCallsAnswerAndNoSoundOneFailsForAFault) {
    Bytes data;
    auto bankWhole = [&] { return data == userBank_; };
    auto firstWords = [&] { return data == Bytes(userBank_.begin(), userBank_.begin() + 8); };
    const Call singleRead{[&] { return epc_->readMultipleBlocks(Bank::User, 0, 4, data); }, firstWords};
    const Call bankRead{[&] { return epc_->readMultipleBlocks(Bank::User, 0, kUserWords, data); }, bankWhole};
    const Call completeBank{[&] { return epc_->readCompleteBank(Bank::User, data); }, bankWhole};
    const Call inventory{[&] { return module_.hm.inventory(true, KELM::InventoryParam()); }, [&] { return wholeField(); }};
    // A run of continuations the application asks for itself.
    const Call inventoryRun{[&] {
                                int r = module_.hm.inventory(false, KELM::InventoryParam(0x00));
                                for (int calls = 1; r == 0x94 && calls < 2 * pages_; ++calls)
                                    r = module_.hm.inventory(false, KELM::InventoryParam(KELM::InventoryParam::kModeMore));
                                return r;
                            },
                            [&] { return wholeField(); }};
    const Shape shapes[] = {
        {"single call", 1, singleRead, singleRead},
        {"run of explicit continuations", pages_, inventoryRun, inventoryRun},
        {"nested public call", kBankAnswers, completeBank, completeBank},
        {"several answers, then one of one answer", kBankAnswers, bankRead, singleRead},
        {"inventory of several pages, then another", pages_, inventory, inventory},
    };
    // Knobs that spoil the answer of the given index once.
    auto spoiling = [&](void (*knob)(sim::Faults&)) {
        return [this, knob](int answer) {
            sim::Faults f;
            knob(f);
            f.once = true;
            f.soundBefore = answer;
            sim_.setFaults(f);
        };
    };
    const Fault faults[] = {
        {"repeated", [&](int a) { repeatIn(a, false); }, false},
        {"repeated after the check", [&](int a) { repeatIn(a, true); }, true},
        {"cut", spoiling([](sim::Faults& f) { f.cutAfterBytes = 6; }), false},
        {"wrong CRC", spoiling([](sim::Faults& f) { f.badCrc = true; }), false},
        {"late past the timeout", spoiling([](sim::Faults& f) { f.delayMs = 450; }), false},
    };
    for (const Shape& shape : shapes) {
        for (const Fault& fault : faults) {
            const std::set<int> spoiled{0, shape.answers - 1};
            for (int answer : spoiled) {
                SCOPED_TRACE(std::string(shape.name) + ", answer " + std::to_string(answer) + " " + fault.name);
                fault.set(answer);
                const int r = shape.first.run();
                EXPECT_TRUE(r != 0 || shape.first.whole()) << "the faulted call ended with 0 and a wrong answer";
                const int n = shape.next.run();
                EXPECT_TRUE(n != 0 || shape.next.whole()) << "the call after it ended with 0 and a wrong answer";
                // A single answer's repeat in front of the next answer of
                // the same command is taken for it: order cannot tell.
                const bool shiftStays = shape.answers == 1 && std::string(fault.name).rfind("repeated", 0) == 0;
                if (!fault.repeatAfterCheck && !shiftStays) {
                    EXPECT_EQ(0, n) << "a sound call failed for the fault";
                }
                sound();
                if (shiftStays) {
                    base().checkLine();
                    continue;
                }
                EXPECT_EQ(0, shape.next.run()) << "a sound call failed for the fault";
                EXPECT_TRUE(shape.next.whole());
                EXPECT_EQ(0, base().checkLine()) << "the fault left a shift behind";
            }
        }
    }
}

// An operation inside another that ends with a reader status after a
// repeated answer: the outer operation checks the line, so the shift fails
// it (never the next one), and the next operation is whole.
TEST_P(LineShapes, ANestedOperationEndingWithAReaderStatusIsChecked) {
    Bytes data;
    struct Row {
        const char* name;
        uint16_t rxBufferSize;  // at 34 the write of the new EPC goes in several requests
        int status;
        std::function<int()> run;
        std::function<bool()> whole;
    };
    const Row rows[] = {
        {"complete bank read ending with 0x86", 136, 0x86,
         [&] { return epc_->readCompleteBank(Bank::User, data); }, [&] { return data == userBank_; }},
        {"new EPC ending with 0x84", 34, 0x84, [&] { return epc_->writeEPC(kEpc, {}); },
         [&] { return bankWordsOf(sim::EpcBank::Epc, 2, kEpc.size()) == kEpc; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim_.updateState([&](sim::ReaderState& s) { s.rxBufferSize = row.rxBufferSize; });
        ASSERT_EQ(0, module_.readReaderIdentification());
        // The first answer comes twice; the reader's second answer comes
        // with the status, late enough for the third request to take it.
        repeatIn(0, false);
        sim::Faults f;
        f.status = row.status;
        f.delayMs = 30;
        f.once = true;
        f.soundBefore = 2;
        sim_.setFaults(f);
        const int r = row.run();
        EXPECT_NE(0, r);
        EXPECT_NE(row.status, r) << "the status of a shifted answer, unchecked";
        sound();
        EXPECT_EQ(0, row.run()) << "a sound operation failed for the fault";
        EXPECT_TRUE(row.whole());
        EXPECT_EQ(0, base().checkLine()) << "the fault left a shift behind";
    }
}

// A T=CL response in several parts, and T=CL exchanges that give up while
// the reader still answers: the APDU fails (never 0 with a part missing or
// another's part), and the next APDU gets its own response with 0.
TEST_P(LineShapes, AT_CLExchangeNeverEndsWith0WithoutItsWholeResponse) {
    const Bytes apdu{0x00, 0xCA, 0x00, 0x00, 0x00};
    const Bytes own = cat(apdu, {0x90, 0x00});  // the card echoes the APDU with 90 00
    const Bytes p1 = counting(40, 0x10), p2 = counting(40, 0x40), p3 = counting(40, 0x70), tail{0xA3, 0x90, 0x00};
    const Bytes whole = cat(cat(cat(p1, p2), p3), tail);
    auto parts = [&] {
        return std::vector<TclFrame>{tcl::part(p1), tcl::part(p2), tcl::part(p3), tcl::last(tail)};
    };
    struct Row {
        const char* name;
        std::function<void()> arm;
        bool chained;  // an APDU of two blocks
    };
    const Row rows[] = {
        {"the last answer repeated", [&] { auto f = parts(); f.push_back(tcl::last(tail)); script(f); }, false},
        {"part 2 with a wrong CRC", [&] { auto f = parts(); f[1].badCrc = true; script(f); }, false},
        {"the first answer with a wrong CRC", [&] { auto f = parts(); f[0].badCrc = true; script(f); }, false},
        {"part 3 cut short", [&] { auto f = parts(); f[2].cutTo = 12; script(f); }, false},
        {"part 2 late past the timeout", [&] { auto f = parts(); f[0].delayAfterMs = 450; script(f); }, false},
        {"given up: a cut answer, more parts behind it",
         [&] { auto f = parts(); f[1] = tcl::raw({0xB2, 0x94, 0x02}); script(f); }, false},
        {"given up: 100 busy answers, more behind them",
         [&] {
             std::vector<TclFrame> f(100, tcl::busy());
             f.push_back(tcl::part(p1));
             f.push_back(tcl::last(tail));
             script(f);
         },
         false},
        {"given up: past the longest response, more parts behind it",
         [&] {
             std::vector<TclFrame> f(700, tcl::part(counting(100, 0)));
             f.push_back(tcl::part(p1));
             f.push_back(tcl::last(tail));
             script(f);
         },
         false},
        {"given up: the first block of a chained APDU, more behind it",
         [&] { chainedScript({tcl::part(p1), tcl::part(p2), tcl::last(tail)}); }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.arm();
        std::vector<uint8_t> response;
        // An APDU past the reader's limit of 128 bytes goes in two blocks.
        const Bytes request = row.chained ? cat(apdu, counting(200, 0)) : apdu;
        const int r = tcl_->apdu(request, response);
        if (r == 0) {
            EXPECT_EQ(whole, response) << "0 with a response that is not the card's";
        }
        std::vector<uint8_t> next;
        EXPECT_EQ(0, tcl_->apdu(apdu, next)) << "a sound APDU failed for the fault";
        EXPECT_EQ(own, next);
        EXPECT_EQ(0, base().checkLine()) << "the fault left a shift behind";
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, LineShapes, ::testing::ValuesIn(requesttest::kModes),
                         [](const ::testing::TestParamInfo<readertest::ModeCase>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace thlineshapes
