// Reader diagnostics (command 0x6E): the block parser of each mode, the walk
// over the all-modes answer, and the reads end to end against the simulated
// reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "records/KelmRdrDiag.h"
#include "payloadCommandFixture.h"

namespace {

using KELM::ReaderDiag;
using KELM::Payload::PlBase;
using KELM::Payload::PlBuf;
using payloadtest::Bytes;
using payloadtest::cat;
using payloadtest::cursorIndex;

// A payload holding bytes, its cursor on the first one.
std::unique_ptr<ZkPayl> payloadOf(const Bytes& bytes) {
    auto p = std::make_unique<ZkPayl>();
    payloadtest::fill(*p, bytes);
    // The parsers read on from m_cursor, so with it at m_data cursorIndex starts at 0 and
    // afterwards tells how many bytes a parser has taken.
    p->m_cursor = p->m_data;
    return p;
}

// One block of the all-modes answer: the mode byte and data padded to 30 bytes.
Bytes block(uint8_t mode, Bytes data) {
    // The resize also cuts longer data, so a block has 31 bytes whatever comes in. The mode byte
    // goes in afterwards, as it does not count towards the 30. For example, {0x21, 0x30} becomes
    // the mode, 0x21, 0x30 and 28 zeros.
    data.resize(30, 0x00);
    data.insert(data.begin(), mode);
    return data;
}

// A record with something in every sub-record, to see what a call leaves alone.
ReaderDiag filledRecord() {
    // The read flags are all true and the values are recognisable, so a parser that clears or
    // overwrites something it should not touch shows up in sameRecord or readFlags.
    ReaderDiag d;
    d.readerType = 607;
    d.diagStatus = {true, 0x11, 0x22};
    d.extMuxStatus.isRead = true;
    // Thirty entries are the most the byte-list parsers take, so a shorter list read later must
    // shrink the vector and not just overwrite its start.
    d.extMuxStatus.channelStates.assign(30, 0x33);
    d.errorAndDecoderStatus = {true, 0x44, 0x55};
    d.extMuxOutStatus.isRead = true;
    d.extMuxOutStatus.statusBytes.assign(30, 0x66);
    d.zulaStatus = {true, 0x7777, 0x88, 0x99};
    d.snk880Status = {true, 1, 2, 3, 4, 5};
    d.antTuningStatus = {true, 6, 7, 8, 9};
    d.hardwareSwitches = {true, 0x0A, 0x0B};
    d.batteryStatus = {true, 3850};
    d.fwStatus.isRead = true;
    d.fwStatus.updateResult = "old text";
    d.cfgChange = {true, 1};
    return d;
}

// Equality over every field, for the records a failed call must leave alone.
bool sameRecord(const ReaderDiag& a, const ReaderDiag& b) {
    // The comparison is written out by hand: a field added to ReaderDiag has to be added here and
    // in filledRecord too, or the tests for an untouched record will not notice a change to it.
    return a.readerType == b.readerType && a.diagStatus.isRead == b.diagStatus.isRead &&
           a.diagStatus.statusA == b.diagStatus.statusA && a.diagStatus.statusB == b.diagStatus.statusB &&
           a.extMuxStatus.isRead == b.extMuxStatus.isRead &&
           a.extMuxStatus.channelStates == b.extMuxStatus.channelStates &&
           a.errorAndDecoderStatus.isRead == b.errorAndDecoderStatus.isRead &&
           a.errorAndDecoderStatus.statusHigh == b.errorAndDecoderStatus.statusHigh &&
           a.errorAndDecoderStatus.statusLow == b.errorAndDecoderStatus.statusLow &&
           a.extMuxOutStatus.isRead == b.extMuxOutStatus.isRead &&
           a.extMuxOutStatus.statusBytes == b.extMuxOutStatus.statusBytes &&
           a.zulaStatus.isRead == b.zulaStatus.isRead && a.zulaStatus.errorFlags == b.zulaStatus.errorFlags &&
           a.zulaStatus.eventTableSize == b.zulaStatus.eventTableSize &&
           a.zulaStatus.eventTableLength == b.zulaStatus.eventTableLength &&
           a.snk880Status.isRead == b.snk880Status.isRead &&
           a.snk880Status.rfAndTagLeds == b.snk880Status.rfAndTagLeds &&
           a.snk880Status.sfLeds == b.snk880Status.sfLeds && a.snk880Status.wifiLed == b.snk880Status.wifiLed &&
           a.snk880Status.batteryLed == b.snk880Status.batteryLed &&
           a.snk880Status.modeLed == b.snk880Status.modeLed &&
           a.antTuningStatus.isRead == b.antTuningStatus.isRead &&
           a.antTuningStatus.tuningValue1 == b.antTuningStatus.tuningValue1 &&
           a.antTuningStatus.tuningValue2 == b.antTuningStatus.tuningValue2 &&
           a.antTuningStatus.tuningValue3 == b.antTuningStatus.tuningValue3 &&
           a.antTuningStatus.tuningValue4 == b.antTuningStatus.tuningValue4 &&
           a.hardwareSwitches.isRead == b.hardwareSwitches.isRead &&
           a.hardwareSwitches.dipSwitches == b.hardwareSwitches.dipSwitches &&
           a.hardwareSwitches.detections == b.hardwareSwitches.detections &&
           a.batteryStatus.isRead == b.batteryStatus.isRead && a.batteryStatus.voltage == b.batteryStatus.voltage &&
           a.fwStatus.isRead == b.fwStatus.isRead && a.fwStatus.updateResult == b.fwStatus.updateResult &&
           a.cfgChange.isRead == b.cfgChange.isRead && a.cfgChange.changeState == b.cfgChange.changeState;
}

// The read flags of the eleven sub-records, in mode order.
std::vector<bool> readFlags(const ReaderDiag& d) {
    // The order must stay that of kModes, because the tests pair index i of this list with
    // kModes[i]. Index 7, for instance, is the hardware switches and mode 0x09.
    return {d.diagStatus.isRead,      d.extMuxStatus.isRead,    d.errorAndDecoderStatus.isRead,
            d.extMuxOutStatus.isRead, d.zulaStatus.isRead,      d.snk880Status.isRead,
            d.antTuningStatus.isRead, d.hardwareSwitches.isRead, d.batteryStatus.isRead,
            d.fwStatus.isRead,        d.cfgChange.isRead};
}
// These are the modes with a block parser, and the tests expect -104 for the other values. That
// includes 0xFF, which readReaderDiag_6E takes as the all-modes read but parseReaderDiagModeXX
// does not know.
const uint8_t kModes[] = {0x01, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x10, 0x20, 0x21};

// ---------------------------------------------------------------------------
// Block parsers

TEST(ReaderDiagBlocks, EachModeNeedsItsBytesAndLeavesTheRecordAloneWhenShort) {
    // Bytes each mode needs and how far a successful parse moves the cursor.
    const struct {
        uint8_t mode;
        size_t needs;
        // This can be less than needs: mode 0x09 insists on 16 bytes but takes only the first two,
        // so the cursor alone does not tell where a block ends.
        long advance;
    } cases[] = {
        {0x01, 2, 2},  {0x03, 1, 1},   {0x04, 2, 2},  {0x05, 1, 1},  {0x06, 6, 6},  {0x07, 6, 6},
        {0x08, 12, 12}, {0x09, 16, 2}, {0x10, 2, 2},  {0x20, 1, 1},  {0x21, 1, 1},
    };
    for (const auto& c : cases) {
        // The cast makes the trace print a number; a uint8_t would be printed as a character.
        SCOPED_TRACE(static_cast<int>(c.mode));
        PlBase pl;
        Bytes data(c.needs, 0xA5);
        // The parser of mode 0x07 refuses a length byte other than 5 with -104, so 0xA5 in this
        // place would hide both results checked below.
        if (c.mode == 0x07) data[0] = 0x05;  // the length byte
        // One byte short: -102, record and cursor unchanged.
        const ReaderDiag before = filledRecord();
        ReaderDiag d = before;
        // For the modes that need one byte this block is empty, so the loop covers empty input as
        // well.
        auto shortBlock = payloadOf(Bytes(data.begin(), data.end() - 1));
        EXPECT_EQ(-102, pl.parseReaderDiagModeXX(*shortBlock, c.mode, d));
        EXPECT_EQ(0, cursorIndex(*shortBlock));
        EXPECT_TRUE(sameRecord(d, before));
        // Exactly enough, in a cleared record: only this sub-record is read.
        ReaderDiag fresh;
        auto exact = payloadOf(data);
        EXPECT_EQ(0, pl.parseReaderDiagModeXX(*exact, c.mode, fresh));
        EXPECT_EQ(c.advance, cursorIndex(*exact));
        std::vector<bool> expected(11, false);
        // Only the flag at the position of this mode may be set; a dispatcher that fills the wrong
        // sub-record fails here even if its result is 0.
        for (size_t i = 0; i < 11; ++i) expected[i] = kModes[i] == c.mode;
        EXPECT_EQ(readFlags(fresh), expected);
    }
}

TEST(ReaderDiagBlocks, FieldsOfEachMode) {
    ReaderDiag d;
    PlBase pl;
    // The third byte is surplus: the cursor must stop at 2, which shows that the parser takes its
    // own two bytes and not whatever is left.
    auto p = payloadOf({0x21, 0x30, 0x99});
    ASSERT_EQ(0, pl.parseReaderDiagMode01(*p, d.diagStatus));
    EXPECT_EQ(0x21, d.diagStatus.statusA);
    EXPECT_EQ(0x30, d.diagStatus.statusB);
    EXPECT_EQ(2, cursorIndex(*p));

    p = payloadOf({0x81, 0x7E, 0x55});
    ASSERT_EQ(0, pl.parseReaderDiagMode04(*p, d.errorAndDecoderStatus));
    EXPECT_EQ(0x81, d.errorAndDecoderStatus.statusHigh);
    EXPECT_EQ(0x7E, d.errorAndDecoderStatus.statusLow);
    EXPECT_EQ(2, cursorIndex(*p));  // the third byte stays unread

    // Values are sent high byte first, so 0x12, 0x34 gives 0x1234. The first and last pairs have
    // their top bit set, which would expose a sign extension while the bytes are combined.
    p = payloadOf({0x80, 0x01, 0x12, 0x34, 0xFF, 0xFE});
    ASSERT_EQ(0, pl.parseReaderDiagMode06(*p, d.zulaStatus));
    EXPECT_EQ(0x8001, d.zulaStatus.errorFlags);
    EXPECT_EQ(0x1234u, d.zulaStatus.eventTableSize);
    EXPECT_EQ(0xFFFEu, d.zulaStatus.eventTableLength);

    // The leading 0x05 is the length byte. It is checked but not stored, so the first LED field
    // gets the byte after it.
    p = payloadOf({0x05, 0x01, 0x02, 0x03, 0x04, 0x05});
    ASSERT_EQ(0, pl.parseReaderDiagMode07(*p, d.snk880Status));
    EXPECT_EQ(1, d.snk880Status.rfAndTagLeds);
    EXPECT_EQ(2, d.snk880Status.sfLeds);
    EXPECT_EQ(3, d.snk880Status.wifiLed);
    EXPECT_EQ(4, d.snk880Status.batteryLed);
    EXPECT_EQ(5, d.snk880Status.modeLed);

    // The twelve bytes form six 16-bit values, the first five numbered 1 to 5, so that each result
    // tells which one it came from. The first and third are skipped: the fields receive 2, 4, 5
    // and 0xAB06.
    p = payloadOf({0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x05, 0xAB, 0x06});
    ASSERT_EQ(0, pl.parseReaderDiagMode08(*p, d.antTuningStatus));
    EXPECT_EQ(2, d.antTuningStatus.tuningValue1);
    EXPECT_EQ(4, d.antTuningStatus.tuningValue2);
    EXPECT_EQ(5, d.antTuningStatus.tuningValue3);
    EXPECT_EQ(0xAB06, d.antTuningStatus.tuningValue4);

    // The parser demands all sixteen bytes although it stores two; the 0xEE filler would show up
    // in a field if it read from the wrong place.
    Bytes sixteen(16, 0xEE);
    sixteen[0] = 0x05;
    sixteen[1] = 0x02;
    p = payloadOf(sixteen);
    ASSERT_EQ(0, pl.parseReaderDiagMode09(*p, d.hardwareSwitches));
    EXPECT_EQ(0x05, d.hardwareSwitches.dipSwitches);
    EXPECT_EQ(0x02, d.hardwareSwitches.detections);

    // High byte first: 0x0F * 256 + 0x0A = 3840 + 10 = 3850.
    p = payloadOf({0x0F, 0x0A});
    ASSERT_EQ(0, pl.parseReaderDiagMode10(*p, d.batteryStatus));
    EXPECT_EQ(3850, d.batteryStatus.voltage);

    p = payloadOf({0x02});
    ASSERT_EQ(0, pl.parseReaderDiagMode21(*p, d.cfgChange));
    EXPECT_EQ(2, d.cfgChange.changeState);
}

TEST(ReaderDiagBlocks, ByteListModesTakeUpToThirtyBytesAndReplaceTheOldOnes) {
    PlBase pl;
    Bytes forty;
    // Each byte equals its index, so a list cut at the wrong length or begun at the wrong offset
    // differs from the expected range.
    for (int i = 0; i < 40; ++i) forty.push_back(static_cast<uint8_t>(i));
    const struct {
        const char* what;
        std::function<int(ZkPayl&, ReaderDiag&)> parse;
        // The lambdas below spell out their reference return type. Without it they would return a
        // copy, and this function object would hand out a reference to a temporary that is already
        // gone.
        std::function<const std::vector<uint8_t>&(const ReaderDiag&)> bytes;
    } kinds[] = {
        {"channels", [&pl](ZkPayl& p, ReaderDiag& d) { return pl.parseReaderDiagMode03(p, d.extMuxStatus); },
         [](const ReaderDiag& d) -> const std::vector<uint8_t>& { return d.extMuxStatus.channelStates; }},
        {"outputs", [&pl](ZkPayl& p, ReaderDiag& d) { return pl.parseReaderDiagMode05(p, d.extMuxOutStatus); },
         [](const ReaderDiag& d) -> const std::vector<uint8_t>& { return d.extMuxOutStatus.statusBytes; }},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.what);
        // One record serves all four steps, because each step checks what happens to the list left
        // by the step before it.
        ReaderDiag d;
        auto p = payloadOf({0x0A, 0x0B, 0x0C, 0x0D});
        ASSERT_EQ(0, k.parse(*p, d));
        EXPECT_EQ(k.bytes(d), (std::vector<uint8_t>{0x0A, 0x0B, 0x0C, 0x0D}));
        // Forty bytes are not an error: the parser takes the first thirty, and the cursor stays in
        // front of the other ten.
        p = payloadOf(forty);
        ASSERT_EQ(0, k.parse(*p, d));
        EXPECT_EQ(k.bytes(d), std::vector<uint8_t>(forty.begin(), forty.begin() + 30));
        EXPECT_EQ(30, cursorIndex(*p));
        // Two bytes after thirty: the list must end up with two entries, not with two new ones in
        // front of 28 old ones.
        p = payloadOf({0x77, 0x78});
        ASSERT_EQ(0, k.parse(*p, d));
        EXPECT_EQ(k.bytes(d), (std::vector<uint8_t>{0x77, 0x78}));
        // An empty block fails before the list is touched, so the two bytes of the previous step
        // survive.
        p = payloadOf({});
        EXPECT_EQ(-102, k.parse(*p, d));
        EXPECT_EQ(k.bytes(d), (std::vector<uint8_t>{0x77, 0x78}));
    }
}

TEST(ReaderDiagBlocks, LedBlockWithAnotherLengthIsRefused) {
    PlBase pl;
    // The values lie on both sides of 5, the only length accepted, with the two ends of the byte
    // range added.
    for (uint8_t length : {0x00, 0x04, 0x06, 0xFF}) {
        ReaderDiag d = filledRecord();
        const ReaderDiag before = d;
        // Six bytes follow the length byte, more than the five LED values need, so the refusal can
        // only come from the length itself. With length 6 the block even matches what it announces
        // and is still refused.
        auto p = payloadOf({length, 1, 2, 3, 4, 5, 6});
        EXPECT_EQ(-104, pl.parseReaderDiagMode07(*p, d.snk880Status)) << int(length);
        // A refused length differs here from a short block, which leaves the cursor at 0. Only the
        // record is unchanged in both cases.
        EXPECT_EQ(1, cursorIndex(*p));  // the length byte is taken
        EXPECT_TRUE(sameRecord(d, before));
    }
}

TEST(ReaderDiagBlocks, FirmwareTextEndsAtAZeroByteOrAfterThirtyBytes) {
    PlBase pl;
    // 26 letters and 4 digits make exactly 30 characters, the longest text the parser takes.
    const std::string thirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
    const struct {
        Bytes data;
        std::string text;
        // A terminating zero byte is consumed but is not part of the text: "V1.2" has four
        // characters and moves the cursor by five. Text that ends with the data or at the limit
        // has no such extra byte.
        long cursor;
    } cases[] = {
        {{'V', '1', '.', '2', 0x00, 'x', 'y'}, "V1.2", 5},
        {{0x00, 'x'}, "", 1},
        {{'o', 'k'}, "ok", 2},
        {Bytes(thirty.begin(), thirty.end()), thirty, 30},
        {cat({Bytes(thirty.begin(), thirty.end()), {'4', '5'}}), thirty, 30},
    };
    for (const auto& c : cases) {
        ReaderDiag::FwStatus fw;
        // The old text has to be replaced even when the new one is empty, as in the case that
        // starts with a zero byte.
        fw.updateResult = "previous";
        auto p = payloadOf(c.data);
        ASSERT_EQ(0, pl.parseReaderDiagMode20(*p, fw)) << c.text;
        EXPECT_TRUE(fw.isRead);
        EXPECT_EQ(fw.updateResult, c.text);
        EXPECT_EQ(c.cursor, cursorIndex(*p));
    }
}

TEST(ReaderDiagBlocks, FailedFirmwareBlockKeepsTheTextItsFlagStandsFor) {
    PlBase pl;
    ReaderDiag d = filledRecord();
    auto p = payloadOf({});
    EXPECT_EQ(-102, pl.parseReaderDiagMode20(*p, d.fwStatus));
    // Flag and text belong together: a failed parse must neither drop the flag nor empty the text
    // while the flag still says it was read.
    EXPECT_TRUE(d.fwStatus.isRead);
    EXPECT_EQ(d.fwStatus.updateResult, "old text");
    // Also at the end of an answer, with the cursor behind its last byte.
    auto end = payloadOf({0x20, 'x'});
    // This is one past the last byte, so nothing is left to read. The parser has to measure from
    // the cursor to the end of the data, not from the start of the buffer.
    end->m_cursor = end->m_data + 2;
    EXPECT_EQ(-102, pl.parseReaderDiagModeXX(*end, 0x20, d));
    EXPECT_EQ(d.fwStatus.updateResult, "old text");
}

TEST(ReaderDiagBlocks, ModesWithoutParserGiveParserErrorUnlogged) {
    payloadtest::RecordingLogger logger(7);
    logger.setLogConditions(payloadtest::kLogPayloadOnly, '\n');
    PlBase pl;
    pl.setLogger(&logger);
    // Thirty bytes are enough for any known mode, so the -104 expected below cannot be a size
    // error in disguise.
    const Bytes data(30, 0x01);
    // The counter is an int because a uint8_t would wrap from 0xFF to 0 and the loop would never
    // end.
    for (int mode = 0; mode <= 0xFF; ++mode) {
        bool known = false;
        for (uint8_t m : kModes) known = known || m == mode;
        if (known) continue;
        ReaderDiag d = filledRecord();
        const ReaderDiag before = d;
        auto p = payloadOf(data);
        EXPECT_EQ(-104, pl.parseReaderDiagModeXX(*p, static_cast<uint8_t>(mode), d)) << mode;
        EXPECT_EQ(0, cursorIndex(*p));
        EXPECT_TRUE(sameRecord(d, before));
    }
    // The logger has been attached during all the refused calls, so an empty list shows that not
    // one of them logged. The short block below proves that the same logger does record.
    EXPECT_TRUE(logger.messages().empty());
    // A short block is logged.
    ReaderDiag d;
    auto p = payloadOf({0x01});
    EXPECT_EQ(-102, pl.parseReaderDiagModeXX(*p, 0x10, d));
    EXPECT_EQ(std::vector<std::string>({"LibError=-102"}), logger.messages());
    ASSERT_EQ(1u, logger.lines().size());
    // The logged name is that of the parser for mode 0x10, although the call went through
    // parseReaderDiagModeXX: the message is written where the shortage is found.
    EXPECT_NE(std::string::npos, logger.lines()[0].find(" KELM::Payload::PlBase::parseReaderDiagMode10:"));
}

// ---------------------------------------------------------------------------
// The all-modes walk

TEST(ReaderDiagAllModes, BlocksAreTakenAtTheirOffsets) {
    PlBase pl;
    // Mode 0x03 first: its 30 bytes are its own; mode 0x01 follows in the next block.
    Bytes channels;
    // The values run from 0xC0 to 0xDD, outside the known modes, so a walk that took a channel
    // byte for a mode byte would fail with -104.
    for (int i = 0; i < 30; ++i) channels.push_back(static_cast<uint8_t>(0xC0 + i));
    auto p = payloadOf(cat({{0x02}, block(0x03, channels), block(0x01, {0x21, 0x30})}));
    ReaderDiag d = filledRecord();
    ASSERT_EQ(0, pl.parseReaderDiagModeAll(*p, d));
    EXPECT_EQ(d.extMuxStatus.channelStates, channels);
    EXPECT_EQ(0x21, d.diagStatus.statusA);
    EXPECT_EQ(0x30, d.diagStatus.statusB);
    // Cleared first: every other mode of the filled record is gone.
    std::vector<bool> expected(11, false);
    // Positions 0 and 1 stand for modes 0x01 and 0x03. The order of the blocks in the answer has
    // no influence on the order of the flags.
    expected[0] = expected[1] = true;
    EXPECT_EQ(readFlags(d), expected);
    // One count byte and two blocks of 31 bytes make 63. Mode 0x01 takes only two bytes of its
    // block, so the walk itself must step over the padding.
    EXPECT_EQ(1 + 2 * 31, cursorIndex(*p));

    // A short text first: the battery block is still read at offset 33 of
    // the data (count byte, mode byte, 30 bytes, mode byte).
    p = payloadOf(cat({{0x02}, block(0x20, {'o', 'k', 0x00, 0x0F, 0x0A}), block(0x10, {0x0E, 0x10})}));
    // The text parser stops behind its zero byte at offset 5, where 0x0F, 0x0A wait inside the
    // padding. A walk that went on from there would take 0x0F for a mode; the right one goes to
    // offset 32 and reads 0x0E10 = 3600.
    ASSERT_EQ(0, pl.parseReaderDiagModeAll(*p, d));
    EXPECT_EQ(d.fwStatus.updateResult, "ok");
    EXPECT_EQ(3600, d.batteryStatus.voltage);
    // The first walk had set this flag in the same record, so it must be gone: the results of two
    // all-modes reads do not add up.
    EXPECT_FALSE(d.extMuxStatus.isRead);
}

TEST(ReaderDiagAllModes, FailuresEndTheWalkAndKeepTheBlocksBefore) {
    const Bytes good01 = block(0x01, {0x21, 0x30});
    const Bytes good10 = block(0x10, {0x0F, 0x0A});
    const struct {
        const char* what;
        Bytes answer;
        // Data left behind the counted blocks gives -104, as does a mode without a parser. Data
        // that runs out before the count is reached gives -102. A block has to be complete with
        // its padding: mode 0x10 needs only two bytes, yet a block cut right after them is still
        // too short.
        int result;
        // These tell which blocks were stored before the walk ended. The walk does not undo
        // earlier blocks, so a failed call can leave a partly filled record, and callers must look
        // at the result and the flags.
        bool diagRead, batteryRead;
    } cases[] = {
        {"count 0", {0x00}, 0, false, false},
        {"count 0 with a block behind", cat({{0x00}, good01}), -104, false, false},
        {"count 1 with two blocks", cat({{0x01}, good01, good10}), -104, true, false},
        {"no count byte", {}, -102, false, false},
        {"mode 0x02 block", cat({{0x03}, good01, block(0x02, {}), good10}), -104, true, false},
        {"mode 0x0A block", cat({{0x02}, block(0x0A, {}), good10}), -104, false, false},
        {"count beyond the blocks", cat({{0x03}, good01, good10}), -102, true, true},
        {"count 255 and one block", cat({{0xFF}, good01}), -102, true, false},
        {"count 1 and no block", {0x01}, -102, false, false},
        {"last block cut inside its data", cat({{0x02}, good01, {0x10, 0x0F}}), -102, true, false},
        {"last block cut after its mode's bytes", cat({{0x02}, good01, {0x10, 0x0F, 0x0A}}), -102, true, false},
        {"only the mode byte of the last block", cat({{0x02}, good01, {0x10}}), -102, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlBase pl;
        ReaderDiag d = filledRecord();
        auto p = payloadOf(c.answer);
        EXPECT_EQ(c.result, pl.parseReaderDiagModeAll(*p, d));
        // Even with a count of 255 the cursor must stay within the answer.
        EXPECT_LE(cursorIndex(*p), static_cast<long>(c.answer.size()));
        EXPECT_EQ(d.diagStatus.isRead, c.diagRead);
        EXPECT_EQ(d.batteryStatus.isRead, c.batteryRead);
        EXPECT_FALSE(d.cfgChange.isRead);  // cleared in every case
        // Clearing drops the sub-records but keeps the reader type, which comes from the caller
        // and not from the answer.
        EXPECT_EQ(d.readerType, 607u);
    }
}

TEST(ReaderDiagAllModes, BlocksBehindTheReceivedDataAreNotRead) {
    // The buffer holds good blocks behind the end of the answer, as a longer
    // earlier answer would leave them: the walk must not take them.
    const Bytes bytes = cat({{0x03}, block(0x01, {0x21, 0x30}), block(0x21, {0x01}), block(0x10, {0x0F, 0x0A})});
    // Mode bytes at 1, 32 and 63; the battery block needs 66 bytes.
    for (uint32_t length : {1u, 2u, 3u, 4u, 32u, 33u, 34u, 63u, 64u, 65u}) {
        SCOPED_TRACE(length);
        PlBase pl;
        auto p = payloadOf(bytes);
        // Only the length is reduced; the bytes behind it stay in the buffer. This separates a
        // check against m_length from one that merely finds plausible data.
        p->m_length = length;
        ReaderDiag d;
        // The count byte always promises three blocks and no length here covers them, so each case
        // ends as too short, however many blocks were read.
        EXPECT_EQ(-102, pl.parseReaderDiagModeAll(*p, d));
        // Only whole blocks are read.
        EXPECT_EQ(d.diagStatus.isRead, length >= 32);
        // The second block ends at 1 + 2 * 31 = 63. Lengths 33 and 34 already contain its mode
        // byte, and 34 its one data byte as well, but that is not enough.
        EXPECT_EQ(d.cfgChange.isRead, length >= 63);
        EXPECT_FALSE(d.batteryStatus.isRead);
        EXPECT_LE(cursorIndex(*p), static_cast<long>(length));
    }
}

// ---------------------------------------------------------------------------
// Every block parser over short byte lists, then every report

TEST(ReaderDiagSweep, ParsersAndReportsOverByteListsUpToThirtyBytes) {
    const uint32_t types[] = {0,   43,  44,  45,  50,  54,  62,  63,  64,  77,  91,  94,  95,  101, 130, 131,
                              140, 141, 142, 351, 396, 398, 607, 652, 654, 863, 908, 999, 0x1238C, 0xFFFFFFFF};
    std::vector<Bytes> patterns;
    // The seed is fixed and the output of mt19937 is laid down by the standard, so each run tests
    // the same bytes and a failure can be repeated.
    std::mt19937 random(12);
    for (int kind = 0; kind < 6; ++kind) {
        Bytes b(30);
        for (size_t i = 0; i < b.size(); ++i) {
            switch (kind) {
            case 0:
                b[i] = 0x00;
                break;
            case 1:
                b[i] = 0xFF;
                break;
            case 2:
                b[i] = static_cast<uint8_t>(i);
                break;
            default:
                b[i] = static_cast<uint8_t>(random());
                break;
            }
        }
        // A random first byte would nearly always be refused as a LED length, so this pattern
        // makes sure that LED values other than counted or constant ones reach the reports.
        if (kind == 5) b[0] = 0x05;  // the LED block's length byte
        patterns.push_back(b);
    }
    PlBase pl;
    // Adding up the sizes puts the report results to use. The sweep checks that parsers and
    // reports get through all inputs, not what the texts say.
    size_t reportBytes = 0;
    auto reportAll = [&](const ReaderDiag& d) {
        for (uint32_t type : types) {
            // The record is copied because the reader type is replaced for each report, which
            // combines every parsed record with every listed type.
            ReaderDiag r = d;
            r.readerType = type;
            reportBytes += r.getReport().size();
            // The range starts below the lowest mode and ends one above 0x21, so it also asks for
            // partial reports of modes that do not exist.
            for (int mode = -1; mode <= 0x22; ++mode) reportBytes += r.getPartialReport(mode).size();
            reportBytes += r.diagStatus.toHfReport(type).size() + r.diagStatus.toBvUHFReport(type).size() +
                           r.diagStatus.toSnkReport().size() + r.errorAndDecoderStatus.toWendraReport().size() +
                           r.errorAndDecoderStatus.toMorvaReport(type).size();
        }
    };
    for (const Bytes& pattern : patterns) {
        // Each pattern is cut to every length from 0 to 30, so each parser meets its exact limit
        // as well as the lengths just below and above it.
        for (size_t n = 0; n <= 30; ++n) {
            const Bytes data(pattern.begin(), pattern.begin() + static_cast<long>(n));
            // This record collects the results of all modes over the same bytes, so the reports
            // below see many sub-records filled at once; the record named one starts empty for
            // each mode.
            ReaderDiag all;
            for (int mode = 0; mode <= 0xFF; ++mode) {
                auto p = payloadOf(data);
                ReaderDiag one;
                const int r = pl.parseReaderDiagModeXX(*p, static_cast<uint8_t>(mode), one);
                EXPECT_TRUE(r == 0 || r == -102 || r == -104);
                EXPECT_LE(cursorIndex(*p), static_cast<long>(n));
                // The first parse may have moved the cursor. Without this step the second one
                // would start behind the bytes already taken and often find too few.
                p->m_cursor = p->m_data;
                pl.parseReaderDiagModeXX(*p, static_cast<uint8_t>(mode), all);
            }
            reportAll(all);
            auto p = payloadOf(data);
            ReaderDiag walked;
            // The result is ignored, since the first byte is an arbitrary count. A count byte and
            // one whole block need 32 bytes, so no block fits here and only the handling of short
            // answers is exercised.
            pl.parseReaderDiagModeAll(*p, walked);
            EXPECT_LE(cursorIndex(*p), static_cast<long>(n));
            reportAll(walked);
        }
    }
    EXPECT_GT(reportBytes, 0u);
}

// ---------------------------------------------------------------------------
// The reads against the simulated reader

using ReaderDiagCommands = payloadtest::PayloadCommand;

TEST_F(ReaderDiagCommands, SingleModeReadsSendTheModeAndAddUp) {
    reader_.updateState([](sim::ReaderState& s) {
        s.diagModes[0x01] = {0x21, 0x30};
        s.diagModes[0x03] = {0x00, 0x1F, 0x02, 0x03};
        s.diagModes[0x10] = {0x0F, 0x0A};
        s.diagModes[0x20] = {'V', '1', '.', '2', 0x00, 'z'};
        // A single-mode answer is not padded to a block, so all sixteen bytes that mode 0x09
        // demands have to be supplied.
        s.diagModes[0x09] = Bytes(16, 0x03);
    });
    ReaderDiag d;
    d.readerType = 140;
    // The five reads share one record. Unlike the all-modes read, a single-mode read does not
    // clear it, so each adds its own sub-record and the earlier ones stay.
    for (uint8_t mode : {0x01, 0x03, 0x10, 0x20, 0x09}) {
        expectSent([&d, mode](PlBase& pl, PlBuf& b) { return pl.readReaderDiag_6E(b, mode, d); }, {0x6E, mode});
    }
    EXPECT_EQ(d.readerType, 140u);
    EXPECT_EQ(0x21, d.diagStatus.statusA);
    EXPECT_EQ(d.extMuxStatus.channelStates, (std::vector<uint8_t>{0x00, 0x1F, 0x02, 0x03}));
    EXPECT_EQ(3850, d.batteryStatus.voltage);
    EXPECT_EQ(d.fwStatus.updateResult, "V1.2");
    EXPECT_EQ(0x03, d.hardwareSwitches.dipSwitches);
    // The flags set are those at positions 0, 1, 7, 8 and 9, for modes 0x01, 0x03, 0x09, 0x10 and
    // 0x20.
    EXPECT_EQ(readFlags(d), (std::vector<bool>{true, true, false, false, false, false, false, true, true, true, false}));
}

TEST_F(ReaderDiagCommands, SingleModeAnswersOfTheWrongSizeOrMode) {
    const struct {
        const char* what;
        uint8_t mode;
        // An answer starts with the command byte and a status byte, and the data of the mode
        // follows. LED length 4 comes with five data bytes, one fewer than the mode needs, but is
        // expected to give -104: the wrong length counts before the shortage.
        Bytes answer;
        int result;
    } cases[] = {
        {"switches, 15 bytes", 0x09, cat({{0x6E, 0x00}, Bytes(15, 0x01)}), -102},
        {"status bytes, one byte", 0x04, {0x6E, 0x00, 0x01}, -102},
        {"channels, no byte", 0x03, {0x6E, 0x00}, -102},
        {"LED length 4", 0x07, {0x6E, 0x00, 0x04, 1, 2, 3, 4}, -104},
        {"mode without parser", 0x02, {0x6E, 0x00, 0x01, 0x02}, -104},
        {"mode 0x0A", 0x0A, cat({{0x6E, 0x00}, Bytes(30, 0x01)}), -104},
        {"answer of one byte", 0x01, {0x6E}, -102},
        {"answer of another command", 0x01, {0x66, 0x00, 0x01, 0x02}, payloadtest::kAnswerOfAnotherCommand},
        {"reader status", 0x01, {0x6E, 0x82}, 0x82},
        {"reader status with data", 0x10, {0x6E, 0x01, 0x0F, 0x0A}, 0x01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        answer(0x6E, c.answer);
        ReaderDiag d = filledRecord();
        const ReaderDiag before = d;
        // A status other than 0 is handed back as the result and ends the read, even when usable
        // data follows: status 0x01 with 0x0F, 0x0A must not set the battery voltage.
        EXPECT_EQ(c.result, run([&](PlBase& pl, PlBuf& b) { return pl.readReaderDiag_6E(b, c.mode, d); }));
        EXPECT_TRUE(sameRecord(d, before));
        // The request goes out for modes 0x02 and 0x0A too; that they have no parser is noticed
        // only when the answer is evaluated.
        EXPECT_EQ(sent().back(), (Bytes{0x6E, c.mode}));
    }
}

TEST_F(ReaderDiagCommands, AllModesReadClearsAndFillsTheRecord) {
    reader_.updateState([](sim::ReaderState& s) {
        s.diagModes[0x01] = {0x25, 0x05};
        s.diagModes[0x03] = {0x00, 0x1F};
        s.diagModes[0x04] = {0x12, 0x09};
        s.diagModes[0x05] = {0x05};
        s.diagModes[0x06] = {0x00, 0x41, 0x00, 0x07, 0x00, 0x7B};
        s.diagModes[0x07] = {0x05, 0x21, 0x30, 0x01, 0x10, 0x01};
        s.diagModes[0x08] = {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6};
        // Two bytes are enough here, unlike in a single-mode answer, because the padding of the
        // block supplies the rest of the sixteen.
        s.diagModes[0x09] = {0x05, 0x02};
        s.diagModes[0x10] = {0x0F, 0x0A};
        s.diagModes[0x20] = {'U', 'p'};
        s.diagModes[0x21] = {0x01};
    });
    ReaderDiag viaAll = filledRecord();
    viaAll.readerType = 45;
    expectSent([&viaAll](PlBase& pl, PlBuf& b) { return pl.readReaderDiagAll_6E(b, viaAll); }, {0x6E, 0xFF});
    // The flags were true before the call as well, so the values checked below are what shows that
    // they come from this answer.
    EXPECT_EQ(readFlags(viaAll), std::vector<bool>(11, true));
    EXPECT_EQ(viaAll.readerType, 45u);
    // Each block carries 30 data bytes, so the byte lists are padded with zeros.
    EXPECT_EQ(viaAll.extMuxStatus.channelStates.size(), 30u);
    EXPECT_EQ(viaAll.extMuxOutStatus.statusBytes[0], 0x05);
    EXPECT_EQ(viaAll.zulaStatus.errorFlags, 0x0041);
    // The last pair of the block, 0x00, 0x7B, gives 7 * 16 + 11 = 123.
    EXPECT_EQ(viaAll.zulaStatus.eventTableLength, 123u);
    EXPECT_EQ(viaAll.snk880Status.modeLed, 0x01);
    EXPECT_EQ(viaAll.antTuningStatus.tuningValue4, 6);
    EXPECT_EQ(viaAll.hardwareSwitches.detections, 0x02);
    EXPECT_EQ(viaAll.fwStatus.updateResult, "Up");
    EXPECT_EQ(viaAll.cfgChange.changeState, 1);

    // Mode 0xFF of the single-mode read is the all-modes read.
    ReaderDiag viaMode = filledRecord();
    // The reader type has to match that of the first record, since sameRecord compares it along
    // with the sub-records.
    viaMode.readerType = 45;
    expectSent([&viaMode](PlBase& pl, PlBuf& b) { return pl.readReaderDiag_6E(b, 0xFF, viaMode); }, {0x6E, 0xFF});
    EXPECT_TRUE(sameRecord(viaAll, viaMode));
    EXPECT_EQ(viaAll.getReport(), viaMode.getReport());
}

TEST_F(ReaderDiagCommands, AllModesFailuresAndStatusAnswers) {
    const Bytes good01 = block(0x01, {0x21, 0x30});
    const struct {
        const char* what;
        Bytes answer;
        int result;
        // The dividing line is the start of the walk. An answer that fails on its length, command
        // or status never gets there and changes nothing; once the status is 0 the record is
        // cleared first, so even a missing count byte costs the old contents.
        bool cleared;  // false: the record is untouched
    } cases[] = {
        {"reader status", {0x6E, 0x82}, 0x82, false},
        {"answer of one byte", {0x6E}, -102, false},
        {"answer of another command", {0x66, 0x00, 0x00}, payloadtest::kAnswerOfAnotherCommand, false},
        {"no count byte", {0x6E, 0x00}, -102, true},
        {"over-counted", cat({{0x6E, 0x00, 0x02}, good01}), -102, true},
        {"unknown mode", cat({{0x6E, 0x00, 0x02}, good01, block(0x0B, {})}), -104, true},
        {"count 0", {0x6E, 0x00, 0x00}, 0, true},
    };
    // Both ways into the all-modes read have to agree in result, request and effect on the record,
    // so each answer is run through both.
    for (const auto& op : {0, 1}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (op == 0 ? " (all)" : " (mode 0xFF)"));
            answer(0x6E, c.answer);
            ReaderDiag d = filledRecord();
            const ReaderDiag before = d;
            const int r = run([&](PlBase& pl, PlBuf& b) {
                return op == 0 ? pl.readReaderDiagAll_6E(b, d) : pl.readReaderDiag_6E(b, 0xFF, d);
            });
            EXPECT_EQ(c.result, r);
            EXPECT_EQ(sent().back(), (Bytes{0x6E, 0xFF}));
            if (c.cleared) {
                // The filled record had this flag set and no answer here contains a block of mode
                // 0x21, so a false flag can only come from the clearing.
                EXPECT_FALSE(d.cfgChange.isRead);
                EXPECT_EQ(d.readerType, 607u);
            } else {
                EXPECT_TRUE(sameRecord(d, before));
            }
        }
    }
}

TEST_F(ReaderDiagCommands, StatusAnswersAndShortBlocksAreLogged) {
    auto logger = logWith(payloadtest::kLogErrorOnly);
    answer(0x6E, {0x6E, 0x82});
    ReaderDiag d;
    EXPECT_EQ(0x82, run([&d](PlBase& pl, PlBuf& b) { return pl.readReaderDiag_6E(b, 0x01, d); }));
    // A status from the reader is logged as its text, unlike the library's own errors, which
    // appear as "LibError=" and the number.
    EXPECT_EQ(std::vector<std::string>({PlBuf::stateToLogString(0x82)}), logger->messages());
    // Without this the message of the first read would still be in the list compared at the end.
    logger->clearLines();
    // The answer announces two blocks and stops after the first mode byte. The shortage must be
    // logged exactly once, although the error is passed up from the walk to the read.
    answer(0x6E, {0x6E, 0x00, 0x02, 0x01});
    EXPECT_EQ(-102, run([&d](PlBase& pl, PlBuf& b) { return pl.readReaderDiagAll_6E(b, d); }));
    EXPECT_EQ(std::vector<std::string>({"LibError=-102"}), logger->messages());
}

}  // namespace
