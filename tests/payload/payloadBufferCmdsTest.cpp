// Buffer and notification commands end to end against the simulated reader,
// and the flags of a diagnostic event the reader sends as a 0x6E request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/KelmBufferInfo.h"
#include "records/KelmDiagEventItem.h"
#include "records/KelmTagEventLayout.h"
#include "payloadCommandFixture.h"

namespace {

using KELM::BufferInfo;
using KELM::DiagEventItem;
using KELM::TagEventLayout;
using KELM::Payload::PlBase;
using KELM::Payload::PlBuf;
using payloadtest::Bytes;
using payloadtest::cursorIndex;
using payloadtest::Operation;

using BufferCommands = payloadtest::PayloadCommand;

// These are the first bytes of the requests these tests send. Preparing an answer for each of them
// keeps a missing answer from deciding a result.
const std::vector<unsigned char> kAllCommands = {0x2D, 0x31, 0x32, 0x33, 0x34, 0x3A};

// The scan time is captured by value, so the returned operation can sit in a table and run long
// after this call has ended.
Operation startRfid(int scanTime) {
    return [scanTime](PlBase& pl, PlBuf& b) { return pl.triggerStartRfidEvent_34_01_84(b, scanTime); };
}
Operation startBarcode(int scanTime) {
    return [scanTime](PlBase& pl, PlBuf& b) { return pl.triggerStartBarcodeEvent_34_01_C2(b, scanTime); };
}
// The layout is kept as a plain word and turned into a TagEventLayout only when the operation
// runs.
Operation autoRead(uint32_t flags, int scanEngine) {
    return [flags, scanEngine](PlBase& pl, PlBuf& b) {
        return pl.adjustAutoReadMode_3A(b, TagEventLayout(flags), scanEngine);
    };
}

TEST_F(BufferCommands, RequestsCarryTheArgumentsInTheirLayout) {
    answerStatus(kAllCommands, 0x00);
    // readBufferInfo_31 needs six data bytes behind the status and would return -102 on a bare
    // status answer, so 0x31 gets an answer of its own, after the general ones are set.
    answer(0x31, {0x31, 0x00, 0, 0, 0, 0, 0, 0});
    struct Case {
        const char* what;
        Operation op;
        Bytes request;
    };
    // Numbers go high byte first: scan time 1000 is 0x03E8 and is sent as 03 E8. The request of
    // 0x3A is the command, a zero byte, four layout bytes and two scan engine bytes, so layout
    // 0x1234 goes as 00 00 12 34. The values 0 and 65535 are the ends of the 16-bit range, and
    // 0xFEDCBA98 shows that no layout bit is dropped or moved.
    const Case cases[] = {
        {"clear diagnostic events", [](PlBase& pl, PlBuf& b) { return pl.clearDiagEvent_2D(b); }, {0x2D, 0x01}},
        {"buffer information",
         [](PlBase& pl, PlBuf& b) {
             // Only the request bytes matter in this table, so the counters read into this local
             // are dropped.
             BufferInfo info;
             return pl.readBufferInfo_31(b, info);
         },
         {0x31}},
        {"clear buffer", [](PlBase& pl, PlBuf& b) { return pl.clearBuffer_32(b); }, {0x32}},
        {"initialise buffer", [](PlBase& pl, PlBuf& b) { return pl.initializeBuffer_33(b); }, {0x33}},
        {"notification", [](PlBase& pl, PlBuf& b) { return pl.triggerNotification_34_00(b); }, {0x34, 0x00}},
        {"stop RFID event", [](PlBase& pl, PlBuf& b) { return pl.triggerStopRfidEvent_34_10(b); }, {0x34, 0x10}},
        {"start RFID 1000", startRfid(1000), {0x34, 0x01, 0x84, 0x03, 0xE8}},
        {"start RFID 0", startRfid(0), {0x34, 0x01, 0x84, 0x00, 0x00}},
        {"start RFID 65535", startRfid(65535), {0x34, 0x01, 0x84, 0xFF, 0xFF}},
        {"start barcode 1000", startBarcode(1000), {0x34, 0x01, 0xC2, 0x03, 0xE8}},
        {"layout 0x1234, engine 2", autoRead(0x1234, 2), {0x3A, 0x00, 0x00, 0x00, 0x12, 0x34, 0x00, 0x02}},
        {"engine 0", autoRead(0x1234, 0), {0x3A, 0x00, 0x00, 0x00, 0x12, 0x34, 0x00, 0x00}},
        {"whole layout word, engine 65535", autoRead(0xFEDCBA98, 65535),
         {0x3A, 0x00, 0xFE, 0xDC, 0xBA, 0x98, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectSent(c.op, c.request);
    }
}

TEST_F(BufferCommands, FailedArgumentChecksSendNothingAndLogTheResult) {
    // The answers are prepared although nothing may be sent: a request that slipped through would
    // get status 0, so -120 can only come from the argument check.
    answerStatus(kAllCommands, 0x00);
    struct Case {
        const char* what;
        Operation op;
        const char* function;
    };
    // Each number here lies outside 0 to 65535 and would turn into a valid one if cut to 16 bits:
    // 65536 and -65536 would go as 0, INT_MAX and -1 as 65535, and -5 as 65531. The function name
    // starts with a blank, so it must stand as a separate word in the log line.
    const Case cases[] = {
        {"start RFID 65536", startRfid(65536), " KELM::Payload::PlBase::triggerStartRfidEvent_34_01_84"},
        {"start barcode 65536", startBarcode(65536), " KELM::Payload::PlBase::triggerStartBarcodeEvent_34_01_C2"},
        {"scan engine 65536", autoRead(0x1234, 65536), " KELM::Payload::PlBase::adjustAutoReadMode_3A"},
        {"scan engine INT_MAX", autoRead(0, 0x7FFFFFFF), " KELM::Payload::PlBase::adjustAutoReadMode_3A"},
        // A negative number would go as another one.
        {"start RFID -5", startRfid(-5), " KELM::Payload::PlBase::triggerStartRfidEvent_34_01_84"},
        {"start barcode -1", startBarcode(-1), " KELM::Payload::PlBase::triggerStartBarcodeEvent_34_01_C2"},
        {"scan engine -1", autoRead(0x1234, -1), " KELM::Payload::PlBase::adjustAutoReadMode_3A"},
        {"scan engine -65536", autoRead(0x1234, -65536), " KELM::Payload::PlBase::adjustAutoReadMode_3A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto logger = logWith(payloadtest::kLogErrorOnly);
        // The requests sent so far are counted first, so the check below sees a request added by
        // this case alone.
        const size_t before = sent().size();
        EXPECT_EQ(-120, run(c.op));
        EXPECT_EQ(before, sent().size());
        EXPECT_EQ(std::vector<std::string>({"LibError=-120"}), logger->messages());
        // The message is compared in full, but the whole line is only searched for the function
        // name, so whatever else the line holds may change freely.
        const std::vector<std::string> lines = logger->lines();
        ASSERT_EQ(1u, lines.size());
        EXPECT_NE(std::string::npos, lines[0].find(c.function));
        // The logger is taken off before the local pointer to it ends with this pass of the loop.
        pl_.setLogger(nullptr);
    }
}

TEST_F(BufferCommands, BufferInformationIsReadOnlyFromACompleteStatusZeroAnswer) {
    struct Case {
        const char* what;
        Bytes answer;
        int result;
        bool read;
    };
    // A complete answer has eight bytes: command, status and three 16-bit counters, high byte
    // first. So 00 0A is 10, 01 00 is 256 and FF FF is 65535. Longer answers are accepted, shorter
    // ones give -102, and a reader status other than 0 is returned even when all the counters are
    // there.
    const Case cases[] = {
        {"status 0", {0x31, 0x00, 0x00, 0x0A, 0x01, 0x00, 0xFF, 0xFF}, 0, true},
        {"further bytes ignored", {0x31, 0x00, 0x00, 0x0A, 0x01, 0x00, 0xFF, 0xFF, 0x12, 0x34}, 0, true},
        {"one data byte short", {0x31, 0x00, 0x00, 0x0A, 0x01, 0x00, 0xFF}, -102, false},
        {"no data", {0x31, 0x00}, -102, false},
        {"reader status", {0x31, 0x84, 0x00, 0x0A, 0x01, 0x00, 0xFF, 0xFF}, 0x84, false},
        {"answer without status", {0x31}, -102, false},
        {"answer of another command", {0x32, 0x00, 0x00, 0x0A, 0x01, 0x00, 0xFF, 0xFF}, payloadtest::kAnswerOfAnotherCommand, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answer(0x31, c.answer);
        auto logger = logWith(payloadtest::kLogErrorOnly);
        BufferInfo info;
        // The start values differ from each other and from the expected 10, 256 and 65535, so a
        // failed read that wrote even one counter would show.
        info.counter1 = 7;
        info.counter2 = 8;
        info.counter3 = 9;
        EXPECT_EQ(c.result, pl_.readBufferInfo_31(*buf_, info));
        if (c.read) {
            EXPECT_EQ(10u, info.counter1);
            EXPECT_EQ(256u, info.counter2);
            EXPECT_EQ(65535u, info.counter3);
            EXPECT_TRUE(logger->messages().empty());
        } else {
            EXPECT_EQ(7u, info.counter1);
            EXPECT_EQ(8u, info.counter2);
            EXPECT_EQ(9u, info.counter3);
            // A failure logs one message, the text of its result code. An answer of another
            // command is the exception and has a line of its own in the fixture.
            EXPECT_EQ(std::vector<std::string>({c.result == payloadtest::kAnswerOfAnotherCommand
                                                       ? std::string(payloadtest::kAnswerOfAnotherCommandLine)
                                                       : PlBuf::stateToLogString(c.result)}), logger->messages());
        }
        pl_.setLogger(nullptr);
    }
}

TEST_F(BufferCommands, StatusOnlyCommandsReturnTheReaderStatusAndExchangeFailures) {
    // 0x81 is above 0x7F, so the check below also shows that the status comes back as the positive
    // number 0x81 and not as a negative one from a signed byte.
    answerStatus(kAllCommands, 0x81);
    const Operation ops[] = {
        [](PlBase& pl, PlBuf& b) { return pl.clearDiagEvent_2D(b); },
        [](PlBase& pl, PlBuf& b) { return pl.clearBuffer_32(b); },
        [](PlBase& pl, PlBuf& b) { return pl.initializeBuffer_33(b); },
        [](PlBase& pl, PlBuf& b) { return pl.triggerNotification_34_00(b); },
        [](PlBase& pl, PlBuf& b) { return pl.triggerStopRfidEvent_34_10(b); },
        startRfid(1),
        startBarcode(1),
        autoRead(1, 1),
    };
    for (const Operation& op : ops) EXPECT_EQ(0x81, run(op));

    // The fault is set only after the loop, since the commands above need their answers. The
    // logger is attached just as late, so that the statuses of 0x81 leave no messages in it.
    sim::Faults faults;
    faults.noAnswer = true;
    reader_.setFaults(faults);
    auto logger = logWith(payloadtest::kLogErrorOnly);
    EXPECT_EQ(-5015, run(autoRead(1, 1)));
    // A failed exchange is logged with the name of the transport call, not with the "LibError="
    // text that a failed argument check gives.
    EXPECT_EQ(std::vector<std::string>({"QUIRN_Transceive returned -5015"}), logger->messages());
}

// The three sectors of an item as the 0x6E request handler hands it in.
DiagEventItem freshItem() {
    DiagEventItem item;
    // The reset gives the two byte vectors of a sector four zero bytes each. Without it they stay
    // empty and the parser has no place to set a bit, as the last block of this file shows.
    item.error.reset(0);
    item.alert.reset(0);
    item.warning.reset(0);
    return item;
}

// Expected bytes of one sector: the flags this reader type can report at all, and those among them
// that are on.
struct Sector {
    Bytes supported;
    Bytes flags;
};

TEST(ReaderDiagEvent, StatusBytesBecomeFlagsByReaderType) {
    const Bytes none = {0, 0, 0, 0};
    struct Case {
        const char* what;
        uint32_t readerType;
        unsigned char b0, b1;
        Sector error, alert, warning;
    };
    // The same flag comes from different status bits by reader type: impedance, 0x08 in the first
    // warning byte, is bit 2 of b0 for type 44, but bit 1 of b1 for 94, bit 3 for 101 and bit 0
    // for 607. The supported bytes depend on the type alone and are set even when both status
    // bytes are 0. The last two rows show that the type is compared as a whole: 351 is 0x15F with
    // low byte 95, and 0x12B has the low byte of 43.
    const Case cases[] = {
        {"43 all bits", 43, 0xFF, 0xFF, {none, none}, {{1, 0, 0, 0}, {1, 0, 0, 0}},
         {{0xD9, 0x03, 0, 0}, {0xD9, 0x03, 0, 0}}},
        {"44 nothing on", 44, 0x00, 0x00, {none, none}, {{1, 0, 0, 0}, none}, {{0xD9, 0x03, 0, 0}, none}},
        {"44 bit 2 alone gives impedance, bit 1 unused", 44, 0x06, 0x00, {none, none}, {{1, 0, 0, 0}, none},
         {{0xD9, 0x03, 0, 0}, {0x08, 0, 0, 0}}},
        {"43 b1 bits 0 and 1", 43, 0x00, 0x03, {none, none}, {{1, 0, 0, 0}, none},
         {{0xD9, 0x03, 0, 0}, {0, 0x03, 0, 0}}},
        {"45 temperature, impedance, dcOut", 45, 0x84, 0x04, {{0, 0x40, 0, 0}, {0, 0x40, 0, 0}},
         {{1, 0, 0, 0}, {1, 0, 0, 0}}, {{0x5A, 0x03, 0, 0}, {0x08, 0, 0, 0}}},
        {"45 all bits: bits 6, 3 and 0 of b0 unused", 45, 0xFF, 0xFF, {{0, 0x40, 0, 0}, {0, 0x40, 0, 0}},
         {{1, 0, 0, 0}, {1, 0, 0, 0}}, {{0x5A, 0x03, 0, 0}, {0x5A, 0x03, 0, 0}}},
        {"91 all bits", 91, 0xFF, 0xFF, {none, none}, {{1, 0, 0, 0}, {1, 0, 0, 0}},
         {{0x5A, 0, 0, 0}, {0x5A, 0, 0, 0}}},
        {"101 impedance from b1 bit 3", 101, 0x00, 0x08, {none, none}, {{1, 0, 0, 0}, none},
         {{0x5A, 0, 0, 0}, {0x08, 0, 0, 0}}},
        {"101 b1 upper bits unused", 101, 0x00, 0xF0, {none, none}, {{1, 0, 0, 0}, none}, {{0x5A, 0, 0, 0}, none}},
        {"94 impedance, no alert", 94, 0x00, 0x02, {none, none}, {none, none}, {{0x3B, 0, 0, 0}, {0x08, 0, 0, 0}}},
        {"94 all bits: channel bit, no temperature", 94, 0xFF, 0xFF, {none, none}, {none, none},
         {{0x3B, 0, 0, 0}, {0x3B, 0, 0, 0}}},
        {"351 all bits", 351, 0xFF, 0xFF, {none, none}, {{1, 0, 0, 0}, {1, 0, 0, 0}},
         {{0x58, 0, 0, 0}, {0x58, 0, 0, 0}}},
        {"607 impedance from b1 bit 0", 607, 0x00, 0x01, {none, none}, {{1, 0, 0, 0}, none},
         {{0x58, 0, 0, 0}, {0x08, 0, 0, 0}}},
        {"863 b1 bit 2 unused", 863, 0x10, 0x04, {none, none}, {{1, 0, 0, 0}, none},
         {{0x58, 0, 0, 0}, {0x10, 0, 0, 0}}},
        {"50 unknown", 50, 0xFF, 0xFF, {none, none}, {none, none}, {none, none}},
        {"low byte of 351 is not 351", 95, 0xFF, 0xFF, {none, none}, {none, none}, {none, none}},
        {"0x2B | 0x100 is not 43", 0x12B, 0xFF, 0xFF, {none, none}, {none, none}, {none, none}},
    };
    PlBase pl;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZkPayl payload;
        payloadtest::fill(payload, {0x6E, 0x00, c.b0, c.b1, 0x55});
        // The cursor starts behind command and status, where requestState leaves it.
        payload.m_cursor = payload.m_data + 2;
        DiagEventItem item = freshItem();
        EXPECT_EQ(0, pl.parseReaderDiagMode01(payload, item, c.readerType));
        // Both status bytes are consumed, for an unknown reader type too, and the trailing 0x55 is
        // left for whoever reads on.
        EXPECT_EQ(4, cursorIndex(payload));
        EXPECT_EQ(c.error.supported, item.error.supported);
        EXPECT_EQ(c.error.flags, item.error.flags);
        EXPECT_EQ(c.alert.supported, item.alert.supported);
        EXPECT_EQ(c.alert.flags, item.alert.flags);
        EXPECT_EQ(c.warning.supported, item.warning.supported);
        EXPECT_EQ(c.warning.flags, item.warning.flags);
        // The status bytes carry no time, so the parser must leave the item's date unset.
        EXPECT_FALSE(item.dateTime.isValid());
    }
}

TEST(ReaderDiagEvent, FlagsReadThroughTheItemAccessorsAndAddToWhatIsSet) {
    PlBase pl;
    ZkPayl payload;
    {
        SCOPED_TRACE("type 45, 0x84 0x04");
        payloadtest::fill(payload, {0x84, 0x04});
        payload.m_cursor = payload.m_data;
        DiagEventItem item = freshItem();
        ASSERT_EQ(0, pl.parseReaderDiagMode01(payload, item, 45));
        EXPECT_TRUE(item.alert.temperature().isOn());
        EXPECT_TRUE(item.warning.hfImpedance().isOn());
        EXPECT_TRUE(item.error.dcOut().isOn());
        // Supported but off and not supported are different answers: the first has its supported
        // bit set and its flag clear, the second lacks the supported bit.
        EXPECT_TRUE(item.warning.hfNoise().isSupportedByReader());
        EXPECT_TRUE(item.warning.hfNoise().isOff());
        EXPECT_TRUE(item.error.eeprom1().isNotSupportedByReader());
    }
    {
        SCOPED_TRACE("type 94: the channel bit shows only as some warning");
        payloadtest::fill(payload, {0x20, 0x00});
        payload.m_cursor = payload.m_data;
        DiagEventItem item = freshItem();
        ASSERT_EQ(0, pl.parseReaderDiagMode01(payload, item, 94));
        EXPECT_TRUE(item.warning.isAnyWarning());
        EXPECT_TRUE(item.warning.hfPower().isOff());
        // Type 94 has no alert bits, so even the temperature alert that the other known types
        // support reads as not supported.
        EXPECT_TRUE(item.alert.temperature().isNotSupportedByReader());
    }
    {
        SCOPED_TRACE("bits already set stay set");
        payloadtest::fill(payload, {0x00, 0x00});
        payload.m_cursor = payload.m_data;
        DiagEventItem item = freshItem();
        // The preset 0x01 is not among the 0x58 that type 351 supports, so its survival shows that
        // the parser neither clears the flags first nor masks them. The supported bytes are
        // combined in the same way.
        item.warning.flags[0] = 0x01;
        item.warning.supported[2] = 0x80;
        ASSERT_EQ(0, pl.parseReaderDiagMode01(payload, item, 351));
        EXPECT_EQ(Bytes({0x01, 0, 0, 0}), item.warning.flags);
        EXPECT_EQ(Bytes({0x58, 0, 0x80, 0}), item.warning.supported);
    }
    {
        SCOPED_TRACE("one byte and unsized sectors: nothing read, nothing set");
        payloadtest::fill(payload, {0xFF});
        payload.m_cursor = payload.m_data;
        DiagEventItem item = freshItem();
        // The parser needs two bytes. With one it still returns 0, but the cursor stays where it
        // was, which is how a caller can tell.
        EXPECT_EQ(0, pl.parseReaderDiagMode01(payload, item, 43));
        EXPECT_EQ(0, cursorIndex(payload));
        EXPECT_EQ(Bytes(4, 0), item.warning.supported);
        payloadtest::fill(payload, {0xFF, 0xFF});
        payload.m_cursor = payload.m_data;
        // This item was never reset, so its vectors are empty. The parser must check their size
        // before it sets a bit, yet it still moves past both status bytes.
        DiagEventItem bare;
        EXPECT_EQ(0, pl.parseReaderDiagMode01(payload, bare, 45));
        EXPECT_EQ(2, cursorIndex(payload));
        EXPECT_TRUE(bare.warning.supported.empty());
    }
}

}  // namespace
