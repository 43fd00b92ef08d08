// Buffer and event commands of the reader core end to end: ReaderBase over
// libquirn and TCP against the simulated reader, whose buffer family answers
// from records encoded here byte by byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "IntRdrBase.h"
#include "connectedBase.h"
#include "KelmBufferInfo.h"
#include "KelmConnector.h"
#include "KelmTagEventLayout.h"
#include "simReader.h"

namespace {

using KELM::Connector;
using KELM::Internal::ReaderBase;
using Bytes = std::vector<unsigned char>;
using Call = std::function<int(ReaderBase&)>;

constexpr int kParameterError = -120;
constexpr int kParserError = -104;
constexpr int kNoValidData = 0x92;
constexpr int kDataTableOverflow = 0x93;

using ReaderBufferCmd = ConnectedBase<1000>;

// Buffered-read data set of layout 0x01: length, transponder type 0x03, IDD
// type 0, eight IDD bytes ending in id.
sim::Bytes dataSet(uint8_t id) { return {0x00, 0x0D, 0x03, 0x00, 0x08, 1, 2, 3, 4, 5, 6, 7, id}; }
// An EPC data set whose IDD is shorter than its PC word.
const sim::Bytes kBadDataSet{0x00, 0x06, 0x84, 0x00, 0x01, 0xAA};

// Tag event of layout word 0x0004: transponder type 0x00, four IDD bytes.
sim::Bytes tagEvent(uint8_t id) { return {0x00, 0x00, 0x00, 0x04, 0x00, 0x04, 0x11, 0x22, 0x33, id}; }
// A tag event of transponder type 0x05, which has no parser.
const sim::Bytes kBadTagEvent{0x00, 0x00, 0x00, 0x04, 0x05};

// Diagnostic event of layout word 0x04: an error sector of two state and two
// mask bytes, the first state byte being id.
sim::Bytes diagEvent(uint8_t id) { return {0x00, 0x00, 0x00, 0x04, 0x00, 0x02, id, 0x00, 0x03, 0x00}; }
// An error sector whose leading byte is not 0x00.
const sim::Bytes kBadDiagEvent{0x00, 0x00, 0x00, 0x04, 0x01, 0x02, 0x01, 0x00, 0x03, 0x00};

// Each call sends exactly its request (nothing for an empty one) and returns
// result, which it has also stored as the last result. The reads find the
// reader's buffers empty.
TEST_F(ReaderBufferCmd, CallsSendTheirRequest) {
    struct Case {
        const char* what;
        Call call;
        Bytes request;
        int result;
    };
    const KELM::TagEventLayout layout(0x01020304);
    const Case cases[] = {
        {"read buffer 3", [](ReaderBase& b) { return b.readBuffer_22(3); }, {0x22, 0x00, 0x03}, kNoValidData},
        // A read asks for no more records than its queue takes.
        {"read buffer 0xFFFF",
         [](ReaderBase& b) {
             b.brmItemQueue.setMaxItemCount(0xFFFF);
             return b.readBuffer_22(0xFFFF);
         },
         {0x22, 0xFF, 0xFF}, kNoValidData},
        {"read tag events", [](ReaderBase& b) { return b.readBuffer_2B(0x1234); }, {0x2B, 0x00, 0x12, 0x34},
         kNoValidData},
        {"read diagnostic events",
         [](ReaderBase& b) {
             b.diagEventQueue.setMaxItemCount(0x0102);
             return b.readDiagEvents(0x0102);
         },
         {0x2D, 0x00, 0x01, 0x02}, kNoValidData},
        {"clear diagnostic events", [](ReaderBase& b) { return b.clearDiagEvents(); }, {0x2D, 0x01}, 0},
        {"trigger notification", [](ReaderBase& b) { return b.triggerNotification_34_00(); }, {0x34, 0x00}, 0},
        {"stop RFID event", [](ReaderBase& b) { return b.triggerStopRfidEvent_34_10(); }, {0x34, 0x10}, 0},
        {"start RFID event", [](ReaderBase& b) { return b.triggerStartRfidEvent_34_01_84(0x1234); },
         {0x34, 0x01, 0x84, 0x12, 0x34}, 0},
        {"start barcode event", [](ReaderBase& b) { return b.triggerStartBarcodeEvent_34_01_C2(0xFFFF); },
         {0x34, 0x01, 0xC2, 0xFF, 0xFF}, 0},
        {"clear buffer", [](ReaderBase& b) { return b.clearBuffer(); }, {0x32}, 0},
        {"initialise buffer", [](ReaderBase& b) { return b.initializeBuffer(); }, {0x33}, 0},
        {"buffer information",
         [](ReaderBase& b) {
             KELM::BufferInfo info;
             return b.readBufferInfo(info);
         },
         {0x31}, 0},
        {"tag-event layout", [&layout](ReaderBase& b) { return b.changeReaderTagEventLayout(layout, 0xFFFF); },
         {0x3A, 0x00, 0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF}, 0},
        // Beyond the 16-bit fields: refused before anything is sent.
        {"read buffer 0x10000", [](ReaderBase& b) { return b.readBuffer_22(0x10000); }, {}, kParameterError},
        {"read tag events 0x10000", [](ReaderBase& b) { return b.readBuffer_2B(0x10000); }, {}, kParameterError},
        {"read diagnostic events 0x10000", [](ReaderBase& b) { return b.readDiagEvents(0x10000); }, {},
         kParameterError},
        {"RFID scan time 0x10000", [](ReaderBase& b) { return b.triggerStartRfidEvent_34_01_84(0x10000); }, {},
         kParameterError},
        {"barcode scan time 0x10000", [](ReaderBase& b) { return b.triggerStartBarcodeEvent_34_01_C2(0x10000); },
         {}, kParameterError},
        {"layout value 0x10000", [&layout](ReaderBase& b) { return b.changeReaderTagEventLayout(layout, 0x10000); },
         {}, kParameterError},
        {"RFID scan time -5", [](ReaderBase& b) { return b.triggerStartRfidEvent_34_01_84(-5); }, {},
         kParameterError},
        {"barcode scan time -1", [](ReaderBase& b) { return b.triggerStartBarcodeEvent_34_01_C2(-1); }, {},
         kParameterError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = sim_.commands().size();
        base_->setLastResult(12345);
        EXPECT_EQ(c.result, c.call(*base_));
        EXPECT_EQ(c.result, base_->getLastResult());
        if (!c.request.empty()) {
            ASSERT_TRUE(sim_.waitCommands(before + 1, 1000));
        }
        const std::vector<Bytes> all = sent();
        const std::vector<Bytes> now(all.begin() + static_cast<long>(before), all.end());
        EXPECT_EQ(c.request.empty() ? std::vector<Bytes>{} : std::vector<Bytes>{c.request}, now);
    }
}

// The three reads, each with its queue and a check of what its items hold.
struct ReadKind {
    const char* what;
    std::function<void(sim::ReaderState&, std::vector<sim::Bytes>)> store;
    Call read;
    std::function<size_t(ReaderBase&)> queued;
    // The id byte of the oldest queued item, which is taken out.
    std::function<int(ReaderBase&)> popId;
    std::function<sim::Bytes(uint8_t)> good;
    sim::Bytes bad;
    int badResult;
    // The records before the failing one that stay queued: none, as the
    // reader keeps them and sends them again on the next read.
    size_t keptBeforeBad = 0;
};

std::vector<ReadKind> readKinds() {
    return {
        {"buffered read", [](sim::ReaderState& s, std::vector<sim::Bytes> r) { s.brmDataSets = std::move(r); },
         [](ReaderBase& b) { return b.readBuffer_22(10); },
         [](ReaderBase& b) { return static_cast<size_t>(b.brmItemQueue.itemCount()); },
         [](ReaderBase& b) {
             std::unique_ptr<const KELM::BrmItem> item;
             if (!b.brmItemQueue.pop(item) || item->idd.size() != 8 || item->trType != 0x03) return -1;
             return static_cast<int>(item->idd[7]);
         },
         dataSet, kBadDataSet, kParserError, 0},
        {"tag events", [](sim::ReaderState& s, std::vector<sim::Bytes> r) { s.tagEvents = std::move(r); },
         [](ReaderBase& b) { return b.readBuffer_2B(10); },
         [](ReaderBase& b) { return static_cast<size_t>(b.tagEventQueue.itemCount()); },
         [](ReaderBase& b) {
             std::unique_ptr<const KELM::TagEventItem> item;
             if (!b.tagEventQueue.pop(item) || item->idd.size() != 4 || item->trType != 0x00) return -1;
             return static_cast<int>(item->idd[3]);
         },
         tagEvent, kBadTagEvent, kParserError},
        {"diagnostic events", [](sim::ReaderState& s, std::vector<sim::Bytes> r) { s.diagEvents = std::move(r); },
         [](ReaderBase& b) { return b.readDiagEvents(10); },
         [](ReaderBase& b) { return static_cast<size_t>(b.diagEventQueue.itemCount()); },
         [](ReaderBase& b) {
             std::unique_ptr<const KELM::DiagEventItem> item;
             if (!b.diagEventQueue.pop(item) || item->error.flags.size() != 4 || item->error.supported[0] != 0x03)
                 return -1;
             return static_cast<int>(item->error.flags[0]);
         },
         diagEvent, kBadDiagEvent, kParserError},
    };
}

// Status 0x00 and 0x93 both carry records: each read parses them, queues
// them in order and returns the status.
TEST_F(ReaderBufferCmd, ReadsQueueRecordsAndReturnTheirStatus) {
    for (const uint8_t status : {uint8_t{0x00}, uint8_t{kDataTableOverflow}}) {
        for (const ReadKind& k : readKinds()) {
            SCOPED_TRACE(std::string(k.what) + (status == 0 ? ", status 0" : ", status 0x93"));
            sim_.updateState([&](sim::ReaderState& s) {
                s.bufferReadStatus = status;
                k.store(s, {k.good(7), k.good(8)});
            });
            EXPECT_EQ(status, k.read(*base_));
            EXPECT_EQ(status, base_->getLastResult());
            ASSERT_EQ(2u, k.queued(*base_));
            EXPECT_EQ(7, k.popId(*base_));
            EXPECT_EQ(8, k.popId(*base_));
        }
    }
}

// A record that fails to parse ends the read with its error; none of the
// answer's records is queued, and those after it are not read.
TEST_F(ReaderBufferCmd, AFailingRecordQueuesNoneOfTheRead) {
    for (const ReadKind& k : readKinds()) {
        SCOPED_TRACE(k.what);
        sim_.updateState([&](sim::ReaderState& s) { k.store(s, {k.good(1), k.good(2), k.bad, k.good(3)}); });
        EXPECT_EQ(k.badResult, k.read(*base_));
        EXPECT_EQ(k.badResult, base_->getLastResult());
        ASSERT_EQ(k.keptBeforeBad, k.queued(*base_));
        for (size_t i = 0; i < k.keptBeforeBad; ++i) EXPECT_EQ(static_cast<int>(i + 1), k.popId(*base_));
    }
}

// A read adds to what its queue holds and is bounded by the queue's
// maximum: the oldest records go.
TEST_F(ReaderBufferCmd, ReadsAppendToTheirQueueWithinItsMaximum) {
    base_->brmItemQueue.setMaxItemCount(3);
    sim_.updateState([](sim::ReaderState& s) { s.brmDataSets = {dataSet(1), dataSet(2)}; });
    EXPECT_EQ(0, base_->readBuffer_22(2));
    sim_.updateState([](sim::ReaderState& s) { s.brmDataSets = {dataSet(3), dataSet(4)}; });
    EXPECT_EQ(0, base_->readBuffer_22(2));
    ASSERT_EQ(3u, base_->brmItemQueue.itemCount());
    for (const uint8_t expected : {2, 3, 4}) {
        std::unique_ptr<const KELM::BrmItem> item;
        ASSERT_TRUE(base_->brmItemQueue.pop(item));
        EXPECT_EQ(expected, item->idd.back());
    }
}

TEST_F(ReaderBufferCmd, BufferInformationFillsTheCountersOnlyOnSuccess) {
    sim_.updateState([](sim::ReaderState& s) {
        s.bufferCounters[0] = 0x0001;
        s.bufferCounters[1] = 0x1234;
        s.bufferCounters[2] = 0xFFFF;
    });
    KELM::BufferInfo info;
    EXPECT_EQ(0, base_->readBufferInfo(info));
    EXPECT_EQ(0x0001u, info.counter1);
    EXPECT_EQ(0x1234u, info.counter2);
    EXPECT_EQ(0xFFFFu, info.counter3);

    sim_.updateState([](sim::ReaderState& s) { s.commandStatus[0x31] = 0x84; });
    KELM::BufferInfo untouched;
    untouched.counter1 = 9;
    EXPECT_EQ(0x84, base_->readBufferInfo(untouched));
    EXPECT_EQ(0x84, base_->getLastResult());
    EXPECT_EQ(9u, untouched.counter1);
    EXPECT_EQ(0u, untouched.counter2);
}

}  // namespace
