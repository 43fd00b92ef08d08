// The ISO 14443-4 handler from two threads on one reader, in both channel
// models: each operation holds the reader's command lock from its first
// block to its last answer, so every caller gets its own answers.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "joiningThread.h"
#include "th14443_4Rig.h"

namespace {

using namespace tcltest;

// ---------------------------------------------------------------- threads

// A chained APDU with waiting-time extensions on one thread; reader
// commands and another handler's APDUs on the same reader from a second.
// Each gets its own answers.
TEST_P(Tcl, ThreadsGetTheirOwnAnswers) {
    limit(108);
    const auto first = make();
    const auto second = make();
    const Bytes longApdu = counting(150, 0x30);
    const Bytes a = counting(25, 0x80), b = counting(25, 0xA0);
    card([&](sim::Iso14443_4Card& c) { c.scriptsFor[longApdu] = {tcl::part(a, 30), tcl::wtx(1, 0, 100), tcl::part(b, 30), tcl::last({0x90, 0x00})}; });
    constexpr int kRounds = 3;
    for (int i = 0; i < kRounds; ++i) chainedScript({tcl::wtx(1, 0, 100), tcl::raw(tcl::frame(0x00, 0x02))});

    testsupport::JoiningThread other([&] {
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(0, module_.readReaderIdentification());
            const Bytes apdu{0x00, 0xCA, static_cast<uint8_t>(i)};
            Bytes response;
            EXPECT_EQ(0, second->apdu(apdu, response));
            EXPECT_EQ(withSw(apdu), response);
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        Bytes response;
        EXPECT_EQ(0, first->apdu(longApdu, response));
        EXPECT_EQ(cat({a, b, {0x90, 0x00}}), response);
    }
    other.join();
}

// CID and NAD switched and set from a second thread while APDUs run, one
// block and chained: each exchange takes one consistent set for its first
// block, so the card always gets the whole APDU.
TEST_P(Tcl, CidAndNadSetWhileApdusRun) {
    limit(108);
    const auto th = make();
    std::atomic<bool> done{false};
    testsupport::JoiningThread setter(testsupport::Release{[&] { done = true; }}, [&] {
        for (uint8_t i = 0; !done; ++i) {
            th->setCid(static_cast<uint8_t>(i & 0x0F));
            th->enableCid((i & 1) != 0);
            th->setNad(static_cast<uint8_t>(0x20 + (i & 0x0F)));
            th->enableNad((i & 2) != 0);
            EXPECT_LE(th->cid(), 0x0F);
            (void)th->isCidEnabled();
            (void)th->isNadEnabled();
            (void)th->nad();
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 20; ++i) {
        const Bytes apdu = counting(i % 2 == 0 ? 20 : 150, static_cast<uint8_t>(i));
        Bytes response;
        EXPECT_EQ(0, th->apdu(apdu, response)) << i;
        EXPECT_EQ(withSw(apdu), response) << i;
        EXPECT_EQ(0, th->ping()) << i;
    }
    setter.join();
}

INSTANTIATE_TEST_SUITE_P(Modes, Tcl, ::testing::ValuesIn(requesttest::kModes),
                         [](const ::testing::TestParamInfo<ModeCase>& i) { return std::string(i.param.name); });

}  // namespace
