// The ISO 15693 chip handlers from several threads at once: operations of
// handlers of different makers on one reader, of one handler from two
// threads, and a disconnect in the middle never take each other's answers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "Th15693_EM_EM4034.h"
#include "Th15693_Infineon.h"
#include "Th15693_STM_ST25DVxxK.h"
#include "Th15693_TI_TagItHfiPlus.h"
#include "requestRig.h"
#include "th15693ChipRig.h"

namespace {

using requesttest::together;

using namespace chiptest;
using KELM::TagHandler::ThIso15693_EM_EM4034;
using KELM::TagHandler::ThIso15693_Infineon;
using KELM::TagHandler::ThIso15693_STM_ST25DVxxK;
using KELM::TagHandler::ThIso15693_TI_TagItHfiPlus;
using Kind = sim::MakerChip::Kind;

// Rounds per thread. The register check writes the round number as one byte and compares it with
// the int, so a count above 256 would break it: round 256 would be written as 0.
constexpr int kRounds = 40;

// The second UID byte is the manufacturer code (0x16, 0x05, 0x07, 0x02), different in each of the
// four UIDs, so every tag in the field belongs to another maker.
const Bytes kEmUid{0xE0, 0x16, 0x04, 0x00, 0x00, 0x00, 0x00, 0x01};
const Bytes kMydUid{0xE0, 0x05, 0x02, 0x00, 0x00, 0x00, 0x00, 0x05};
const Bytes kPlusUid{0xE0, 0x07, 0x80, 0x00, 0x00, 0x00, 0x00, 0x07};
const Bytes kDvUid{0xE0, 0x02, 0x24, 0x11, 0x22, 0x33, 0x44, 0x55};
const Bytes kEmPassword{0xEA, 0x4C, 0xBD, 0x5F};
// A reader that sends ST25DV commands as custom commands.
constexpr uint16_t kCustomRouteReader = 45;

class ChipThreads : public ChipRig {
protected:
    // Puts four tags into one field, so a handler must address its tag by UID to reach the right
    // one.
    void SetUp() override {
        startWith([](sim::ReaderState& s) {
            for (const auto& [uid, kind] : {std::pair<Bytes, Kind>{kEmUid, Kind::Em4034}, {kMydUid, Kind::Myd},
                                            {kPlusUid, Kind::TagItPlus}}) {
                s.field.iso15693.push_back(sim::Iso15693Tag::make(uid, 16, 4));
                sim::MakerChip chip;
                chip.kind = kind;
                // Only the EM4034 gets a password; login() in the tests has to send the same bytes
                // to get 0.
                if (kind == Kind::Em4034) chip.password = kEmPassword;
                s.field.iso15693.back().makerChip = chip;
            }
            s.field.iso15693.push_back(sim::Iso15693Tag::make(kDvUid));
            // stm must be filled by emplace() before st25dv can be set through it.
            s.field.iso15693.back().stm.emplace();
            s.field.iso15693.back().stm->st25dv = true;
            s.useReaderType(kCustomRouteReader);
            s.syncInfoModes();
        });
        // A failure here is fatal, so gtest does not run the test body against a reader whose
        // information could not be read.
        ASSERT_EQ(0, base_->readReaderInfo(true));
    }
};

// Pairs of operations run together on one reader connection. Each loop checks the result and,
// where data comes back, its size or content, so an answer delivered to the wrong thread shows up
// as a mismatch.
TEST_F(ChipThreads, OperationsNeverTakeEachOthersAnswers) {
    auto* em = handler<ThIso15693_EM_EM4034>(Mode::Addressed, kEmUid);
    auto* myd = handler<ThIso15693_Infineon>(Mode::Addressed, kMydUid);
    auto* plus = handler<ThIso15693_TI_TagItHfiPlus>(Mode::Addressed, kPlusUid);
    auto* dv = handler<ThIso15693_STM_ST25DVxxK>(Mode::Addressed, kDvUid);
    ASSERT_NE(nullptr, dv);
    ASSERT_NE(nullptr, em);
    ASSERT_NE(nullptr, myd);
    ASSERT_NE(nullptr, plus);
    const auto logins = [&] {
        for (int i = 0; i < kRounds; ++i) EXPECT_EQ(0, em->login(kEmPassword));
    };
    // The outputs are locals of each round, so the row that runs this lambda in both threads
    // shares only the handler, not the vectors.
    const auto reads = [&] {
        for (int i = 0; i < kRounds; ++i) {
            size_t blockSize = 0;
            std::vector<unsigned char> status, data;
            EXPECT_EQ(0, myd->read(2, 3, blockSize, status, data));
            EXPECT_EQ(3u, status.size());
            // Three blocks of 4 bytes give 12.
            EXPECT_EQ(12u, data.size());
        }
    };
    // The standard Read Multiple Blocks of the ISO 15693 handler, against
    // what one thread alone reads.
    size_t soloBlockSize = 0;
    std::vector<unsigned char> solo;
    // Read before any row runs. The write row works on the same tag but starts at block 4, so
    // blocks 1 to 3 keep this content for the later block read rows.
    ASSERT_EQ(0, plus->readMultipleBlocks(1, 3, soloBlockSize, solo));
    ASSERT_EQ(4u, soloBlockSize);
    ASSERT_FALSE(solo.empty());
    const auto blockReads = [&] {
        for (int i = 0; i < kRounds; ++i) {
            size_t blockSize = 0;
            std::vector<unsigned char> data;
            EXPECT_EQ(0, plus->readMultipleBlocks(1, 3, blockSize, data));
            EXPECT_EQ(4u, blockSize);
            EXPECT_EQ(solo, data) << "the answer of another command";
        }
    };
    const auto writes = [&] {
        const std::vector<unsigned char> block{0x11, 0x22, 0x33, 0x44};
        for (int i = 0; i < kRounds; ++i) EXPECT_EQ(0, plus->write2Blocks(4, 4, block, block));
    };
    // Write and read back are two separate exchanges. Pairing this lambda with itself would let
    // one thread overwrite the register between the other's two steps, so it may stand on one side
    // of a row only.
    const auto registers = [&] {
        for (int i = 0; i < kRounds; ++i) {
            // 0xEE lies outside the written values 0 to 39, so an output left untouched cannot
            // pass the comparison.
            uint8_t value = 0xEE;
            EXPECT_EQ(0, dv->writeCfg(ThIso15693_STM_ST25DVxxK::PointerGpo, static_cast<uint8_t>(i)));
            EXPECT_EQ(0, dv->readCfg(ThIso15693_STM_ST25DVxxK::PointerGpo, value));
            EXPECT_EQ(i, value) << "the answer of another command";
        }
    };
    struct Row {
        const char* what;
        std::function<void()> a, b;
    };
    const Row rows[] = {
        {"ST25DV registers against my-d reads", registers, reads},
        {"two makers' handlers", logins, reads},
        {"one handler from two threads", reads, reads},
        {"a write against a login", writes, logins},
        {"block reads against my-d reads", blockReads, reads},
        {"block reads from two threads", blockReads, blockReads},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        together(row.a, row.b);
    }
}

TEST_F(ChipThreads, DisconnectDuringOperationsEndsThemWithAResult) {
    auto* myd = handler<ThIso15693_Infineon>(Mode::Addressed, kMydUid);
    ASSERT_NE(nullptr, myd);
    std::atomic<bool> stop{false};
    together(
        [&] {
            while (!stop.load()) {
                size_t blockSize = 0;
                std::vector<unsigned char> status, data;
                const int r = myd->read(0, 2, blockSize, status, data);
                // Either a full success or a negative library error is accepted; a positive reader
                // status would mean that the disconnect was reported as an answer of the tag.
                EXPECT_TRUE(r == 0 || r < 0) << r;
                if (r < 0) break;
            }
        },
        [&] {
            // Gives the other thread time to get into its reads before the connection goes away.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            module_->disconnect();
            // Set after the disconnect, so the loop also ends if no read returns an error.
            stop.store(true);
        });
    size_t blockSize = 0;
    std::vector<unsigned char> status, data;
    // With both operations over, a further read on the disconnected module must fail with a
    // negative result as well.
    EXPECT_GT(0, myd->read(0, 2, blockSize, status, data));
}

}  // namespace
