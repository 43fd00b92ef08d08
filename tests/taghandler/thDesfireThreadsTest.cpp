// The DESFire handler from several threads at once: first uses of the fronts
// racing each other make one implementation, and operations of one handler
// (a multi-frame answer against reader-crypto commands), of two handlers of
// one reader, or against a disconnect never take each other's frames.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "thDesfireRig.h"

namespace {

using requesttest::together;

using namespace desfiretest;

// Slot that SetUp fills through storeKey and that authenticate later names, so the two must agree.
constexpr uint8_t kKeyIndex = 1;
constexpr int kRounds = 40;

class DesfireThreads : public Rig {
protected:
    DesfireThreads() : Rig(requesttest::kModes[0], "", "", 3000) {}
    void SetUp() override {
        Rig::SetUp();
        storeKey(kKeyIndex, Bytes(16, 0x00));
    }
};

TEST_F(DesfireThreads, RacingFirstUsesMakeOneImplementation) {
    for (int round = 0; round < kRounds; ++round) {
        // A first use happens once per handler, so every round needs a new one to race again.
        const std::unique_ptr<Desfire> th = make();
        ASSERT_NE(nullptr, th);
        void* fronts[2] = {nullptr, nullptr};
        // Each thread writes its own array element, and the two are compared only after together
        // returns.
        together([&] { fronts[0] = &th->softCrypto(); }, [&] { fronts[1] = &th->softCrypto(); });
        EXPECT_EQ(fronts[0], fronts[1]);
        together([&] { th->flexSoftCrypto(); }, [&] { th->samCrypto(); });
        // Whichever came first, the implementation works for both callers.
        Bytes answer;
        EXPECT_EQ(0, th->softCrypto().getKeySettings(answer));
        const int timeout = th->samCrypto().timeout();
        // Either value passes, because the race above leaves open which front was asked for first.
        EXPECT_TRUE(timeout == 4000 || timeout == 2700) << timeout;
    }
}

TEST_F(DesfireThreads, OperationsNeverTakeEachOthersFrames) {
    const std::unique_ptr<Desfire> one = make();
    const std::unique_ptr<Desfire> two = make();
    const auto version = [&](Desfire& th) {
        for (int i = 0; i < kRounds; ++i) {
            Bytes answer;
            EXPECT_EQ(0, th.softCrypto().getVersion(answer));
            EXPECT_EQ(29u, answer.size());
            // An empty answer yields 0xFF here, so the check fails instead of indexing past the
            // end.
            EXPECT_EQ(0x00, answer.empty() ? 0xFF : answer[0]);
        }
    };
    const auto authenticate = [&](Desfire& th) {
        for (int i = 0; i < kRounds; ++i) EXPECT_EQ(0, th.softCrypto().authenticate(0, kKeyIndex, 0));
    };
    struct Row {
        const char* what;
        std::function<void()> a, b;
    };
    // The entries capture the handlers and both lambdas by reference, so they may run only within
    // this test body.
    const Row rows[] = {
        {"frames of one handler against reader crypto", [&] { version(*one); }, [&] { authenticate(*one); }},
        {"two handlers' frames", [&] { version(*one); }, [&] { version(*two); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        together(row.a, row.b);
    }
}

TEST_F(DesfireThreads, DisconnectDuringFramesEndsThemWithAResult) {
    const std::unique_ptr<Desfire> th = make();
    std::atomic<bool> stop{false};
    together(
        [&] {
            while (!stop.load()) {
                Bytes answer;
                const int r = th->softCrypto().getVersion(answer);
                // A call overlapping the disconnect may still succeed or may fail with a negative
                // value; a positive result fails the test.
                EXPECT_TRUE(r == 0 || r < 0) << r;
                if (r < 0) break;
            }
        },
        [&] {
            // The pause gives the other thread time to be in the middle of its reads.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            module_.disconnect();
            // Set only after the disconnect, so the reader keeps calling until then unless a
            // negative result ends its loop first.
            stop.store(true);
        });
    Bytes answer;
    // The expected value comes first, so this demands a negative result once the connection is
    // gone.
    EXPECT_GT(0, th->softCrypto().getVersion(answer));
}

}  // namespace
