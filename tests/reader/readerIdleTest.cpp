// Connected readers that nobody talks to: their receiving threads sleep
// until data, a command or a stop comes, and what comes after a long silence
// is handled at once. A one-port and a two-port reader side by side, so that
// the one silence serves both channel models.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kelmLogFile.h"
#include "requestRig.h"

namespace {

using requesttest::Bytes;
using requesttest::CountingListener;
using requesttest::RequestRig;
using readertest::msSince;

// Each call of the TCP plug-in's receive writes this trace line once.
size_t receiveCalls(const logtest::LogFile& log) {
    const std::string text = log.allText();
    size_t n = 0;
    for (size_t at = text.find(":: Start receive"); at != std::string::npos; at = text.find(":: Start receive", at + 1))
        ++n;
    return n;
}

// An input event of one data set: the reader module answers it and tells
// the listener once.
const Bytes kInputEvent = {0x2C, 0x00, 0x00, 0x01, 0x00, 0x00, 0x10, 0x00, 0, 0, 0, 1, 0, 0, 0, 1};

// Bounds "at once" on a loaded machine under a sanitizer: far below the
// silence, and no periodic wake-up is needed to reach it.
constexpr long kAtOnceMs = 2000;

TEST(IdleReaders, RequestAndCommandAfterTenSecondsOfSilenceAreHandledAtOnce) {
    logtest::inFreshProcess([] {
        logtest::LogFile log("", "[QUIRN]\nlogtcp=on\n");
        RequestRig onePort(requesttest::kModes[0]);
        RequestRig twoPort(requesttest::kModes[1]);
        ASSERT_TRUE(onePort.connected);
        ASSERT_TRUE(twoPort.connected);
        CountingListener oneListener, twoListener;
        ASSERT_EQ(0, onePort.base().startNotification(&oneListener));
        ASSERT_EQ(0, twoPort.base().startNotification(&twoListener));

        // Three connections, two of them with a receiving thread (the
        // one-port channel, the two-port reader channel); each may be inside
        // one window when the silence starts. Asking again at the end of
        // every window would add more than 30 calls per thread.
        const size_t before = receiveCalls(log);
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const size_t during = receiveCalls(log) - before;
        EXPECT_LE(during, 4u) << "receive calls of idle readers in 10 s";

        // A command first: on the one-port connection its answer comes
        // through the sleeping receiver thread.
        for (RequestRig* rig : {&onePort, &twoPort}) {
            SCOPED_TRACE(rig == &onePort ? "one-port command" : "two-port command");
            const auto asked = std::chrono::steady_clock::now();
            std::vector<unsigned char> response;
            // The reader's status byte, or a negative code when no answer came.
            EXPECT_GE(rig->module->transceive({0x52, 0x00}, response), 0);
            EXPECT_LT(msSince(asked), kAtOnceMs);
        }
        // Then a request of the reader: on the two-port reader channel its
        // thread has seen nothing for 10 s.
        for (RequestRig* rig : {&onePort, &twoPort}) {
            CountingListener& listener = rig == &onePort ? oneListener : twoListener;
            SCOPED_TRACE(rig == &onePort ? "one-port request" : "two-port request");
            const auto sent = std::chrono::steady_clock::now();
            ASSERT_TRUE(rig->sim.sendRequest(kInputEvent));
            ASSERT_TRUE(listener.waitCalls(1, 10000));
            EXPECT_LT(msSince(sent), kAtOnceMs);
            ASSERT_TRUE(rig->sim.waitAnswers(1, 10000));
            EXPECT_EQ(Bytes({0x2C, 0x00}), rig->sim.answers().at(0).payload);
        }
        EXPECT_EQ(0, onePort.base().stopNotification());
        EXPECT_EQ(0, twoPort.base().stopNotification());
    });
}

}  // namespace
