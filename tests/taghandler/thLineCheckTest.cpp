// The line check at the end of every public operation of a handler, the
// reader module or a group that sends more than one request, in both
// channel models: the simulated
// reader repeats the answer to one of the requests late, in front of the
// next answer. Order cannot tell that repeat from the next answer, so the
// operation must end with a failure (the check's -5041 or what the shifted
// answers made of it), never with 0; the same operation after it is in step.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "IntRdrBase.h"
#include "ReaderModule.h"
#include "Th14443_3_Infineon_MydMove.h"
#include "ThBase.h"
#include "modeCase.h"
#include "requestRig.h"
#include "simReader.h"

namespace thlinecheck {

using Bytes = std::vector<uint8_t>;
using readertest::ModeCase;
using MydMove = KELM::TagHandler::ThIso14443_3_Infineon_MydMove;

constexpr int kOutOfStep = -5041;

Bytes counting(size_t n) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i + 1);
    return out;
}

Bytes slix(uint8_t n) { return {0xE0, 0x04, 0x01, 0x10, 0x00, 0x00, 0x00, n}; }

class LineCheckRig : public ::testing::TestWithParam<ModeCase> {
protected:
    LineCheckRig() : sim_(GetParam().simMode), module_(GetParam().mode) {}

    void SetUp() override {
        sim_.updateState([](sim::ReaderState& s) {
            // A reader whose configuration has the LAN host name.
            s.useReaderType(130);
            // An addressed write of the card's 16 blocks goes in two requests
            // of 8, a read of 8 blocks comes in two answers of 4.
            s.rxBufferSize = 56;
            s.field.blocksPerAnswer = 4;
            sim::Iso14443ACard a;
            a.mydMove = sim::MydMoveChip{};
            s.field.iso14443a = a;
            for (uint8_t i = 1; i <= 40; ++i) s.field.iso15693.push_back(sim::Iso15693Tag::make(slix(i)));
            s.field.pageSize = 10;
            // Asked mode by mode, as a reader without the all-modes read.
            s.diagAllModesStatus = 0x82;
            s.diagModes[0x01] = {0x80, 0x00};
        });
        KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", sim_.listenTcp());
        c.receiveTimeout = 300;
        ASSERT_EQ(0, module_.connect(c));
        ASSERT_EQ(0, base().readReaderId());
        ASSERT_EQ(0, module_.hm.inventory(true, KELM::InventoryParam()));
        for (unsigned i = 0; i < module_.hm.itemCount(); ++i)
            if (module_.hm.tagItem(i).trType == 0x04) card_ = module_.hm.tagItem(i);
        ASSERT_FALSE(card_.idd.empty());
    }
    void TearDown() override {
        module_.disconnect();
        sim_.stop();
    }

    KELM::Internal::ReaderBase& base() { return *static_cast<KELM::Internal::ReaderBase*>(module_.privateInterface()); }
    // A handler of the given type for the card.
    std::unique_ptr<KELM::TagHandler::ThBase> handler(uint32_t type) {
        return std::unique_ptr<KELM::TagHandler::ThBase>(base().createTagHandler(type, card_, KELM::CardInfo14443()));
    }
    void repeatIn(int request, bool afterProbe = false) {
        sim_.updateState([&](sim::ReaderState& s) {
            s.repeatAnswerIn = request;
            s.repeatPassesProbe = afterProbe;
        });
    }

    sim::SimReader sim_;
    KELM::ReaderModule module_;
    KELM::TagItem card_;  // the ISO 14443-A card of the field
};

// The field's inventory: 40 ISO 15693 transponders and the card, 10 a page.
constexpr unsigned kFieldItems = 41;
constexpr int kInventoryPages = 5;
// A diagnostic read of a reader without the all-modes read: the all-modes
// request, then modes 0x00 to 0x21 one by one; a reader-information read
// the same with modes 0x00 to 0x81.
constexpr int kDiagnosticRequests = 1 + 0x22;
constexpr int kInformationRequests = 1 + 0x82;

struct LineCheckRow {
    const char* name;
    int requests;  // the requests the operation sends
    std::function<int()> run;
    int every = 1;  // the answers repeated: the first, then every so many, the last among them
};


TEST_P(LineCheckRig, ARepeatOfAnyRequestsAnswerNeverEndsTheOperationWith0) {
    std::unique_ptr<KELM::TagHandler::ThBase> plain = handler(1);
    std::unique_ptr<KELM::TagHandler::ThBase> myd = handler(MydMove::kTypeId);
    auto* move = dynamic_cast<MydMove*>(myd.get());
    ASSERT_NE(nullptr, move);
    size_t blockSize = 0;
    Bytes data;
    // The host name runs from page 33 into page 34: a change writes both.
    ASSERT_EQ(0, module_.config.readConfigurationPage(33, false));
    ASSERT_EQ(0, module_.config.readConfigurationPage(34, false));
    int changes = 0;
    // From here on the reader information is read mode by mode too.
    sim_.updateState([](sim::ReaderState& s) { s.infoAllModesStatus = 0x82; });
    const LineCheckRow rows[] = {
        {"my-d move compatibility write", 2, [&] { return move->compatibilityWriteCmd(2, counting(16)); }},
        {"block write in two requests", 2, [&] { return plain->writeMultipleBlocks(0, 16, 4, counting(64)); }},
        {"block read in two answers", 2, [&] { return plain->readMultipleBlocks(0, 8, blockSize, data); }},
        {"inventory of 41 in pages of 10", kInventoryPages,
         [&] { return module_.hm.inventory(true, KELM::InventoryParam()); }},
        // No check of its own: only the one every group operation ends with.
        {"reader diagnostic mode by mode", kDiagnosticRequests,
         [&] { return module_.diagnostic.readReaderDiagnostic(); }},
        {"reader information mode by mode", kInformationRequests, [&] { return module_.readReaderInfo(); }, 13},
        // 1: the reader took the value.
        {"parameter change over two pages", 2,
         [&] {
             const std::string name = "reader-" + std::to_string(++changes) + "-abcdefghijklmnop";
             const int r = module_.config.changeConfigPara("HostInterface.LAN.Hostname.Name", name, false);
             return r == 1 ? 0 : r;
         }},
    };
    for (const LineCheckRow& row : rows) {
        for (int repeated = 0; repeated < row.requests; repeated += row.every) {
            SCOPED_TRACE(std::string(row.name) + ", answer " + std::to_string(repeated) + " repeated");
            repeatIn(repeated);
            EXPECT_NE(0, row.run());
            EXPECT_EQ(0, row.run()) << "the operation after it";
        }
    }
}

// The card refuses the data of a compatibility write, and the reader
// repeats its acknowledge of the first step late, in front of the refusal:
// the write ends with the refusal or -5041, never 0; the next write, with
// data the card takes, is in step.
TEST_P(LineCheckRig, ARefusedCompatibilityWriteIsNeverReportedDone) {
    std::unique_ptr<KELM::TagHandler::ThBase> myd = handler(MydMove::kTypeId);
    auto* move = dynamic_cast<MydMove*>(myd.get());
    ASSERT_NE(nullptr, move);
    // The transparent answers: [BD][status][respBits 16 bits][the 4-bit answer].
    const Bytes ack = {0xBD, 0x00, 0x00, 0x04, 0x0A}, refusal = {0xBD, 0x00, 0x00, 0x04, 0x05};
    auto answers = std::make_shared<std::vector<Bytes>>(std::vector<Bytes>{ack, refusal});
    sim_.onCommand(0xBD, [answers](const sim::Request&) {
        const Bytes a = answers->empty() ? Bytes{0xBD, 0x00, 0x00, 0x04, 0x0A} : answers->front();
        if (!answers->empty()) answers->erase(answers->begin());
        return std::optional<sim::Bytes>(a);
    });
    repeatIn(0);
    const int r = move->compatibilityWriteCmd(2, counting(16));
    EXPECT_TRUE(r == -126 || r == kOutOfStep) << r;
    EXPECT_EQ(0, move->compatibilityWriteCmd(2, counting(16)));
}

// The repeat of a continued inventory's last page comes after the check's
// answer: the next inventory's own answer is behind it. That inventory
// ends with the check too and fails, never handing over the page as its
// list; the one after it lists the whole field.
TEST_P(LineCheckRig, ALastPageRepeatedAfterTheCheckFailsTheNextInventory) {
    repeatIn(kInventoryPages - 1, true);
    ASSERT_EQ(0, module_.hm.inventory(true, KELM::InventoryParam()));
    ASSERT_EQ(kFieldItems, module_.hm.itemCount());
    EXPECT_EQ(kOutOfStep, module_.hm.inventory(true, KELM::InventoryParam()))
        << module_.hm.itemCount() << " items";
    EXPECT_EQ(0, module_.hm.inventory(true, KELM::InventoryParam()));
    EXPECT_EQ(kFieldItems, module_.hm.itemCount());
}

INSTANTIATE_TEST_SUITE_P(Modes, LineCheckRig, ::testing::ValuesIn(requesttest::kModes),
                             [](const ::testing::TestParamInfo<readertest::ModeCase>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace thlinecheck
