// Requests the reader sends on its own, end to end through libquirn, on a
// one-port connection and on a two-port reader channel: each reaches its
// queue, the reader receives exactly its answer, and the listener is told
// once per notice.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "IntRdrBase.h"
#include "requestRig.h"

namespace {

using KELM::Internal::EventInfo;
using KELM::Internal::ReaderBase;
using requesttest::Bytes;
using requesttest::cat;
using requesttest::CountingListener;
using requesttest::ModeCase;
using requesttest::RequestRig;

// A buffered-read data set of layout byte 0x00 (no fields): its length
// field only, counting itself.
const Bytes kEmptySet = {0x00, 0x02};
// A tag event with only the direction field; an error diagnostic event.
const Bytes kDirectionRecord = {0, 0, 0x20, 0x00, 0x01};
const Bytes kErrorRecord = {0, 0, 0, 0x04, 0x00, 0x01, 0x01, 0x01};

// Each test gets a rig, and so a reader and empty queues, of its own, and runs once for each entry
// of kModes. A failed assertion in SetUp skips the test body, so no test runs without a
// connection.
class ReaderRequests : public ::testing::TestWithParam<ModeCase> {
protected:
    void SetUp() override { ASSERT_TRUE(rig.connected); }
    // Declared before the rig, so that on every way out of a test the
    // reader, and with it every listener call, ends before the listener.
    CountingListener listener;
    RequestRig rig{GetParam()};
};

// All rows share one connection and one listener. What a row checks must therefore be cleared, or
// counted from a mark taken before its request.
TEST_P(ReaderRequests, EachRequestReachesItsQueueAndGetsExactlyItsAnswer) {
    struct Case {
        const char* name;
        bool ack;
        Bytes request;
        std::vector<Bytes> answers;  // what the reader receives
        int type;                    // of the notice; 0 none
        // Zero, a positive status taken from the request's second byte (0x93 in the overflow row),
        // or a negative library error such as -102.
        int state;
        std::function<size_t(ReaderBase&)> queued;  // items that reached their queue
        size_t items;
    };
    auto brm = [](ReaderBase& b) { return size_t{b.brmItemQueue.itemCount()}; };
    auto tags = [](ReaderBase& b) { return size_t{b.tagEventQueue.itemCount()}; };
    auto diags = [](ReaderBase& b) { return size_t{b.diagEventQueue.itemCount()}; };
    auto inputs = [](ReaderBase& b) { return size_t{b.inputEventQueue.itemCount()}; };
    // The fifth byte is the number of sets: 22 00 00 00 02, then 00 02 twice.
    const Bytes twoSets = cat({{0x22, 0x00, 0x00, 0x00, 0x02}, kEmptySet, kEmptySet});
    // The third set gives its length as 9 but ends after its own two length bytes, so parsing
    // fails once two good sets have been read.
    const Bytes badThird = cat({{0x22, 0x00, 0x00, 0x00, 0x03}, kEmptySet, kEmptySet, {0x00, 0x09}});
    // The two rows with badThird differ only in the acknowledgement. With it on, the request
    // counts as a whole: no 0x32 goes out and neither good set stays. With it off, the two sets
    // read before the failure stay queued. Both leave a notice with -102.
    const Case cases[] = {
        {"buffer, acknowledgement off", false, twoSets, {}, 4, 0, brm, 2},
        {"buffer, acknowledgement on", true, twoSets, {{0x32}}, 4, 0, brm, 2},
        {"buffer overflow status, acknowledged", true, cat({{0x22, 0x93, 0x00, 0x00, 0x01}, kEmptySet}), {{0x32}}, 4,
         0x93, brm, 1},
        {"buffer, a set fails: no clear command and nothing queued", true, badThird, {}, 4, -102, brm, 0},
        {"buffer, a set fails, acknowledgement off: the sets before it", false, badThird, {}, 4, -102, brm, 2},
        {"tag events", false, cat({{0x2B, 0x00, 0x00, 0x02}, kDirectionRecord, kDirectionRecord}), {{0x2B, 0x00}},
         3, 0, tags, 2},
        {"tag events, short", false, {0x2B, 0x00, 0x00}, {{0x2B, 0x0E}}, 3, -102, tags, 0},
        {"input events", false,
         {0x2C, 0x00, 0x00, 0x01, 0x00, 0x00, 0x10, 0x00, 0, 0, 0, 1, 0, 0, 0, 1}, {{0x2C, 0x00}}, 20, 0, inputs, 1},
        {"diagnostic events", false, cat({{0x2D, 0x00, 0x00, 0x01}, kErrorRecord}), {{0x2D, 0x00}}, 2, 0, diags, 1},
        {"diagnostic status: no answer", false, {0x6E, 0x00, 0x21, 0x01, 0x99}, {}, 2, 0, diags, 1},
        {"input state: no answer", false, {0x74, 0x00, 0x35}, {}, 20, 0, inputs, 1},
        {"unknown command", false, {0x98, 0x00}, {{0x98, 0x0E}}, 0, 0, brm, 0},
    };
    ASSERT_EQ(0, rig.base().startNotification(&listener));
    int calls = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderBase& b = rig.base();
        b.ackBrmEvent22 = c.ack;
        // Item counts below are absolute, so what the previous row left would be counted again:
        // its two tag events would still be there for the short tag request, which expects none.
        b.eventInfoQueue.clear();
        b.brmItemQueue.clear();
        b.tagEventQueue.clear();
        b.diagEventQueue.clear();
        b.inputEventQueue.clear();
        // The simulated reader keeps the answers of all rows, so only those from this index on
        // belong to the current request.
        const size_t before = rig.sim.answers().size();
        // The queues are read directly after this call, so the request must be fully handled by
        // the time it returns.
        ASSERT_TRUE(rig.sendAndSettle({c.request}));
        EXPECT_EQ(c.answers, rig.answersFrom(before));
        EXPECT_EQ(c.items, c.queued(b));
        EventInfo notice;
        if (c.type == 0) {
            EXPECT_FALSE(b.eventInfoQueue.pop(notice));
            // Skips the increment of calls as well. A listener call for this row would show in the
            // exact comparison after the loop.
            continue;
        }
        ASSERT_TRUE(b.eventInfoQueue.pop(notice));
        EXPECT_EQ(c.type, notice.type);
        EXPECT_EQ(c.state, notice.state);
        EXPECT_EQ(c.request[0], notice.command);
        EXPECT_FALSE(b.eventInfoQueue.pop(notice)) << "one notice per request";
        // Waits for the running total, since the listener's count goes on from row to row.
        ASSERT_TRUE(listener.waitCalls(++calls));
    }
    EXPECT_EQ(0, rig.base().stopNotification());
    // 11 calls for 12 rows, one for each row that leaves a notice.
    EXPECT_EQ(calls, listener.count()) << "no call for the unknown command";
    EXPECT_FALSE(listener.overlapped);
}

TEST_P(ReaderRequests, IdentificationOfAnotherTypeReplacesTheStoredOneAndAFailedOneLeavesIt) {
    ASSERT_EQ(0, rig.base().startNotification(nullptr));
    ASSERT_TRUE(rig.sendAndSettle({requesttest::identificationOf(100, 0x1234)}));
    EXPECT_EQ(100u, rig.module->readerType());
    EXPECT_EQ(0x1234u, rig.module->identification().deviceId);
    // Type 100 has 64 EEPROM pages, so the identification has also sized the images, beyond
    // storing the type.
    EXPECT_EQ(64u, rig.base().getConfigMemory(true).pageCount);
    // Type and device differ from the stored ones, so values taken over from the cut
    // identification before its parsing fails would show below.
    Bytes cut = requesttest::identificationOf(140, 0x5678);
    cut.resize(20);
    ASSERT_TRUE(rig.sendAndSettle({cut}));
    EXPECT_EQ(100u, rig.module->readerType());
    EXPECT_EQ(0x1234u, rig.module->identification().deviceId);
    EventInfo notice;
    // Notices come out in the order of their requests: first the good identification, then the cut
    // one.
    ASSERT_TRUE(rig.base().eventInfoQueue.pop(notice));
    EXPECT_EQ(1, notice.type);
    EXPECT_EQ(0, notice.state);
    ASSERT_TRUE(rig.base().eventInfoQueue.pop(notice));
    EXPECT_EQ(-102, notice.state);
    const std::vector<Bytes> answers = rig.answersFrom(0);
    ASSERT_EQ(2u, answers.size());
    EXPECT_EQ((Bytes{0x2A, 0x00}), answers[0]);
    EXPECT_EQ((Bytes{0x2A, 0x0E}), answers[1]);
}

// Pages modified by the application survive an identification naming the
// reader type already set; another type resizes and clears the images.
TEST_P(ReaderRequests, IdentificationOfTheSameTypeLeavesModifiedPagesAlone) {
    ASSERT_EQ(0, rig.base().startNotification(nullptr));
    // Set first, so that the identification below names a type already in place and has no reason
    // to resize.
    ASSERT_EQ(0, rig.module->setReaderType(100));
    {
        // The block releases the lock before the identification is sent, so the test does not hold
        // it while that request is handled.
        std::lock_guard<std::mutex> lock(rig.base().configLock());
        KELM::Internal::ConfigMemory& image = rig.base().getConfigMemory(true);
        // 14 bytes is the page size of type 100.
        ASSERT_TRUE(image.putPage(3, Bytes(14, 0xAB)));
        // Validity and the modified mark are kept apart from the page's bytes, so the test sets
        // both by hand and checks both later.
        image.setPageValid(3);
        image.modifiedPages.insert(3);
    }
    ASSERT_TRUE(rig.sendAndSettle({requesttest::identificationOf(100, 1)}));
    {
        std::lock_guard<std::mutex> lock(rig.base().configLock());
        const KELM::Internal::ConfigMemory& image = rig.base().getConfigMemory(true);
        EXPECT_TRUE(image.isPageValid(3));
        EXPECT_EQ(1u, image.modifiedPages.count(3));
    }
    ASSERT_TRUE(rig.sendAndSettle({requesttest::identificationOf(140, 2)}));
    EXPECT_EQ(140u, rig.module->readerType());
    std::lock_guard<std::mutex> lock(rig.base().configLock());
    const KELM::Internal::ConfigMemory& image = rig.base().getConfigMemory(true);
    EXPECT_EQ(144u, image.pageCount);
    // Page 3 also lies within the 144 pages of type 140, so it is invalid because the image was
    // cleared and not because it is out of range.
    EXPECT_FALSE(image.isPageValid(3));
    EXPECT_TRUE(image.modifiedPages.empty());
}

TEST_P(ReaderRequests, NoticesWithoutAListenerAndWithAMaximumOfZero) {
    ASSERT_EQ(0, rig.base().startNotification(nullptr));
    ASSERT_TRUE(rig.sendAndSettle({{0x74, 0x00, 0x35}}));
    EXPECT_EQ(1u, rig.base().eventInfoQueue.itemCount());
    EXPECT_EQ(1u, rig.base().inputEventQueue.itemCount());

    ASSERT_EQ(0, rig.base().startNotification(&listener));
    // One notice from the first part is still queued here. The count of 0 at the end shows that it
    // goes too, besides the two new ones not being kept.
    rig.base().eventInfoQueue.setMaxItemCount(0);
    ASSERT_TRUE(rig.sendAndSettle({{0x74, 0x00, 0x35}, {0x74, 0x00, 0x36}}));
    // One item from the first part and two from this one.
    EXPECT_EQ(3u, rig.base().inputEventQueue.itemCount()) << "the items still arrive";
    EXPECT_TRUE(listener.waitCalls(2)) << "and the listener is still told";
    EXPECT_EQ(0u, rig.base().eventInfoQueue.itemCount());
}

// A handler a wrapper registers for a command byte of its own fills the
// notice; type 0 drops it.
TEST_P(ReaderRequests, RegisteredHandlerFillsTheNoticeAndTheAnswer) {
    struct Case {
        // With -1 the handler leaves the type alone, and the notice is then expected to carry -1,
        // the value it had before the handler ran. Only 0 drops the notice.
        int type;
        bool queued;
    };
    for (const Case c : {Case{30, true}, Case{0, false}, Case{-1, true}}) {
        SCOPED_TRACE(c.type);
        ReaderBase& b = rig.base();
        // Static because the handler stays registered with a pointer to it after the loop pass
        // that set it. The lambda captures nothing and gets the value through user.
        static int typeToSet;
        typeToSet = c.type;
        KELM::Internal::IReaderPrivate::cbEvent_t handler;
        handler.user = &typeToSet;
        handler.handler = [](void* user, EventInfo& info, ZkPayl&, ZkPayl& response) {
            if (*static_cast<int*>(user) != -1) info.type = *static_cast<int*>(user);
            response.setStandardResponse(0x97, 0x00);
            return 0;
        };
        {
            // From the second pass on, notification is already running while the map changes,
            // hence the lock. It is released before the request is sent.
            std::lock_guard<std::mutex> lock(b.handlerMutex);
            b.requestHandlers[0x97] = handler;
        }
        ASSERT_EQ(0, b.startNotification(nullptr));
        b.eventInfoQueue.clear();
        const size_t before = rig.sim.answers().size();
        ASSERT_TRUE(rig.sendAndSettle({{0x97, 0x00, 0x01}}));
        // The answer goes out for type 0 too: dropping the notice does not drop the response.
        EXPECT_EQ(std::vector<Bytes>{Bytes({0x97, 0x00})}, rig.answersFrom(before));
        EventInfo notice;
        ASSERT_EQ(c.queued, b.eventInfoQueue.pop(notice));
        if (c.queued) {
            EXPECT_EQ(c.type, notice.type);
            EXPECT_EQ(0x97, notice.command);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothRequestModes, ReaderRequests, ::testing::ValuesIn(requesttest::kModes),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// The sign of the state picks the tail: above zero a reader status in hex, below zero a library
// error in decimal, and nothing for zero. The initialisers are in the order type, state, command.
TEST(EventInfoText, StateDecidesTheTail) {
    struct Case {
        EventInfo info;
        const char* text;
    };
    const Case cases[] = {
        {{4, 0x93, 0x22}, "Type=4 Command=0x22 RdrState=0x93: Data table overflow"},
        {{0, -104, 0x99}, "Type=0 Command=0x99 LibError=-104: Payload parser error"},
        {{20, 0, 0x74}, "Type=20 Command=0x74"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, c.info.toLogString());
}

// Without a connection: the callback copies, dispatches and answers.
TEST(ReaderRequestCallback, NullContextOversizedAndUnknownRequests) {
    ReaderBase base(KELM::BiDirectional);
    const unsigned char* answer = nullptr;
    uint32_t length = 0;
    const unsigned char unknown[] = {0x99, 0x00};
    EXPECT_EQ(-1, ReaderBase::cbReaderRequest(1, nullptr, unknown, 2, &answer, &length));
    // Notification was not started on this reader, yet the callback still dispatches and fills
    // answer and length.
    ASSERT_EQ(0, ReaderBase::cbReaderRequest(1, &base, unknown, 2, &answer, &length));
    ASSERT_EQ(2u, length);
    EXPECT_EQ(0x99, answer[0]);
    EXPECT_EQ(0x0E, answer[1]);
    // One byte more than the largest request taken, 32760.
    std::vector<unsigned char> huge(32761, 0x2B);
    EXPECT_EQ(-1, ReaderBase::cbReaderRequest(1, &base, huge.data(), static_cast<uint32_t>(huge.size()), &answer,
                                              &length));
    // Also shows that the unknown command before it left no notice.
    EXPECT_EQ(0u, base.eventInfoQueue.itemCount()) << "an oversized request is not taken";
    huge.resize(32760);
    // The second byte is the status, which the 0x2B filler would otherwise set.
    huge[1] = 0x00;
    ASSERT_EQ(0, ReaderBase::cbReaderRequest(1, &base, huge.data(), static_cast<uint32_t>(huge.size()), &answer,
                                             &length));
    // At exactly 32760 bytes the request is taken and leaves its notice. What its filler parses to
    // is not checked.
    EXPECT_EQ(1u, base.eventInfoQueue.itemCount());
}

}  // namespace
