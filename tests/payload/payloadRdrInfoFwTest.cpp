// Parsers of the reader information modes 0x00 to 0x0B, 0x15 and 0x16:
// blocks of an all-modes answer and single-mode answers fetched from the
// simulated reader, each mode's length limits, and every report of the
// records filled from byte lists of 0 to 30 bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "../records/rdrInfoFwSamples.h"
#include "payloadCommandFixture.h"
#include "records/KelmRdrInfo.h"

namespace {

using KELM::Payload::PlBase;
using payloadtest::Bytes;
using payloadtest::cursorIndex;
using RI = KELM::ReaderInfo;

// One mode's parser, called on the matching member of a ReaderInfo, with
// the bytes it needs at least and a dump of every field it may change.
struct ModeParser {
    // Sent as the second request byte to ask for this mode; in an all-modes answer the same value
    // leads the mode's block, which is how a block finds its parser.
    unsigned char mode;
    // Bytes that must lie between the cursor and the end of the payload. One fewer gives -102.
    // Mode 0x00 takes up to 20 bytes but needs only 11, and the byte-string modes are content with
    // one.
    uint32_t required;
    // Picks the sub-record inside the lambda, so that the tests can loop over parsers whose second
    // parameters have different types.
    std::function<int(PlBase&, ZkPayl&, RI&)> parse;
    // Equal texts stand for an unchanged sub-record, so a field missing from this dump could
    // change without a test noticing.
    std::function<std::string(const RI&)> fields;
};

// Puts a space before each byte, so the text can be appended directly to a dump() and an empty
// list adds nothing: {3, 4} gives " 3 4". The cast makes the stream print numbers instead of
// characters.
std::string bytesText(const std::vector<uint8_t>& bytes) {
    std::ostringstream out;
    for (uint8_t b : bytes) out << ' ' << static_cast<unsigned>(b);
    return out.str();
}

// Casts each value to unsigned long, so that byte, word and 32-bit fields print as plain decimals
// and compare equal to dumps made from literals: dump(true, 1, 2, 0) gives "read 1 2 0". The order
// of the arguments is part of the expected text.
template <typename... T>
std::string dump(bool isRead, T... values) {
    std::ostringstream out;
    out << (isRead ? "read" : "unread");
    ((out << ' ' << static_cast<unsigned long>(values)), ...);
    return out.str();
}

// Built once on the first call and kept until the program ends, so the references handed out by
// parserOf() stay valid. The rows have to agree with sampleModes() and expectedFields(): a new
// mode needs an entry in all three.
const std::vector<ModeParser>& modeParsers() {
    static const std::vector<ModeParser> parsers = {
        {0x00, 11, [](PlBase& pl, ZkPayl& p, RI& i) { return pl.parseReaderInfoMode00(p, i.rfcFw); },
         [](const RI& i) {
             const RI::RfcFw& r = i.rfcFw;
             // This order is repeated in expectedFields() and in the optional-parts test; moving a
             // field here means moving it there too. The four bytes of configId are compared as
             // one number.
             return dump(r.isRead, r.swMajor, r.swMinor, r.swDev, r.hwRevision, r.readerTypeLow, r.trTypes,
                         r.rxBufferSize, r.txBufferSize, r.uhfTrTypes, r.readerRevision, r.readerAssembly, r.extension,
                         r.configId.word);
         }},
        {0x01, 7, [](PlBase& pl, ZkPayl& p, RI& i) { return pl.parseReaderInfoMode01(p, i.accFw); },
         [](const RI& i) {
             const RI::AccFw& r = i.accFw;
             return dump(r.isRead, r.swMajor, r.swMinor, r.swDev, r.hwRevision, r.sw2Major, r.sw2Minor, r.sw2Dev);
         }},
        {0x02, 4, [](PlBase& pl, ZkPayl& p, RI& i) { return pl.parseReaderInfoMode02(p, i.usbFw); },
         [](const RI& i) {
             const RI::UsbFw& r = i.usbFw;
             return dump(r.isRead, r.swMajor, r.swMinor, r.swDev, r.hwRevision);
         }},
        {0x03, 1, [](PlBase& pl, ZkPayl& p, RI& i) { return pl.parseReaderInfoMode03(p, i.rfDecoder); },
         [](const RI& i) { return dump(i.rfDecoder.isRead) + bytesText(i.rfDecoder.data); }},
        {0x04, 1, [](PlBase& pl, ZkPayl& p, RI& i) { return pl.parseReaderInfoMode04(p, i.fwFunction); },
         [](const RI& i) { return dump(i.fwFunction.isRead) + bytesText(i.fwFunction.data); }},
        {0x05, 2, [](PlBase& pl, ZkPayl& p, RI& i) { return pl.parseReaderInfoMode05(p, i.bootFw); },
         [](const RI& i) { return dump(i.bootFw.isRead, i.bootFw.swMajor, i.bootFw.swMinor, i.bootFw.swDev); }},
        {0x06, 8, [](PlBase& pl, ZkPayl& p, RI& i) { return pl.parseReaderInfoMode06(p, i.keyboardFw); },
         [](const RI& i) {
             const RI::KeyboardFw& r = i.keyboardFw;
             // The status word comes first and hwRevision is a 32-bit number, which makes 2 + 1 +
             // 1 + 4 = 8 required bytes for these four fields.
             return dump(r.isRead, r.status, r.swMajor, r.swMinor, r.hwRevision);
         }},
        {0x07, 7, [](PlBase& pl, ZkPayl& p, RI& i) { return pl.parseReaderInfoMode07(p, i.tavoioFw); },
         [](const RI& i) {
             const RI::TavoioFw& r = i.tavoioFw;
             return dump(r.isRead, r.swMajor, r.swMinor, r.hwRevision, r.noOfInputs, r.noOfOutputs, r.noOfRelays,
                         r.noOfSignalers);
         }},
        {0x08, 1, [](PlBase& pl, ZkPayl& p, RI& i) { return pl.parseReaderInfoMode08(p, i.tavoTrDriver); },
         [](const RI& i) { return dump(i.tavoTrDriver.isRead) + bytesText(i.tavoTrDriver.drivers); }},
        {0x09, 1, [](PlBase& pl, ZkPayl& p, RI& i) { return pl.parseReaderInfoMode09(p, i.wifiFw); },
         [](const RI& i) { return dump(i.wifiFw.isRead) + bytesText(i.wifiFw.data); }},
        {0x0A, 1, [](PlBase& pl, ZkPayl& p, RI& i) { return pl.parseReaderInfoMode0A(p, i.bluetooth); },
         [](const RI& i) { return dump(i.bluetooth.isRead) + bytesText(i.bluetooth.data); }},
        {0x0B, 1, [](PlBase& pl, ZkPayl& p, RI& i) { return pl.parseReaderInfoMode0B(p, i.barcodeFw); },
         [](const RI& i) { return dump(i.barcodeFw.isRead) + bytesText(i.barcodeFw.data); }},
        {0x15, 4, [](PlBase& pl, ZkPayl& p, RI& i) { return pl.parseReaderInfoMode15(p, i.rfStackFw); },
         [](const RI& i) {
             const RI::RfStackFw& r = i.rfStackFw;
             return dump(r.isRead, r.swMajor, r.swMinor, r.iso7816SwMajor, r.iso7816SwMinor);
         }},
        {0x16, 2, [](PlBase& pl, ZkPayl& p, RI& i) { return pl.parseReaderInfoMode16(p, i.uvqFw); },
         [](const RI& i) { return dump(i.uvqFw.isRead, i.uvqFw.swMajor, i.uvqFw.swMinor); }},
    };
    return parsers;
}

// Finds the row by a linear search, so it does not depend on the modes being sorted or without
// gaps.
const ModeParser& parserOf(unsigned char mode) {
    for (const ModeParser& p : modeParsers())
        if (p.mode == mode) return p;
    // A mode without a row ends the running test with an exception instead of being parsed as some
    // other mode.
    throw std::out_of_range("no parser");
}

// Puts the cursor start bytes behind the beginning while the whole list remains in the buffer. A
// start equal to the list's size is allowed and leaves nothing to read. cursorIndex() still counts
// from the beginning of the data, so expected positions include start.
std::unique_ptr<ZkPayl> payloadOf(const Bytes& bytes, long start = 0) {
    auto p = std::make_unique<ZkPayl>();
    payloadtest::fill(*p, bytes);
    p->m_cursor = p->m_data + start;
    return p;
}

// 1, 2, 3, ... count.
Bytes counting(size_t count, uint8_t first = 1) {
    Bytes out;
    // The cast lets the values wrap after 0xFF: counting(30, 0xF0) runs from 0xF0 to 0xFF and goes
    // on with 0x00 to 0x0D.
    for (size_t i = 0; i < count; ++i) out.push_back(static_cast<uint8_t>(first + i));
    return out;
}

// A record whose every sub-record of these modes is read and filled.
RI filledRecord() {
    RI info;
    // Starting from a record that already holds data makes two mistakes visible: a failing parser
    // that clears fields, and a successful one that leaves old values behind.
    recordtest::fillFwSample(info, 62);
    info.keyboardFw.hwRevision = 0x77777777;  // a value no test block parses to
    return info;
}

// ---------------------------------------------------------------- exchanges

using ReaderInfoFwModes = payloadtest::PayloadCommand;

// The data of each mode as the simulated reader holds it.
std::map<uint8_t, Bytes> sampleModes() {
    // Multi-byte numbers stand with the high byte first. In mode 0x00 the bytes 0x10, 0x00 are the
    // receive size 4096 and 0x04, 0x00 the transmit size 1024. That block has all 20 bytes, so its
    // optional parts are parsed as well.
    return {
        {0x00, {0x03, 0x0A, 0x07, 0x42, 0x3E, 0x00, 0xA3, 0x10, 0x00, 0x04, 0x00, 0x00, 0x10, 0x02, 0x00, 0x11, 0x01,
                0x02, 0x03, 0x04}},
        {0x01, {2, 1, 0, 0x1A, 1, 0, 3}},
        {0x02, {1, 5, 2, 3}},
        {0x03, counting(30, 0x40)},
        {0x04, counting(12, 0x60)},
        {0x05, {1, 2}},
        {0x06, {0x01, 0x03, 0x02, 0x05, 0x00, 0x00, 0x12, 0x34}},
        {0x07, {1, 2, 3, 2, 3, 1, 2}},
        {0x08, {0x03, 0x04, 0xFF, 0x05}},
        {0x09, {0x01, 0x02, 0x0A}},
        {0x0A, {3, 5, 12}},
        {0x0B, {0x02, 0x01, 0x00, 0x04, 'V', '1', '.', '2'}},
        {0x15, {2, 3, 1, 4}},
        {0x16, {1, 0}},
    };
}

// What the parsers make of sampleModes(); the byte-string modes of an
// all-modes answer hold their whole 30-byte block.
std::string expectedFields(unsigned char mode, bool wholeBlocks) {
    // In an all-modes answer a shorter entry is filled up with zeros to 30 bytes, and the
    // byte-string parsers cannot tell them from data. The 12 bytes of mode 0x04 therefore become
    // 12 bytes and 18 zeros; in a single-mode answer they stay 12.
    auto padded = [wholeBlocks](Bytes b) {
        if (wholeBlocks) b.resize(30, 0);
        return bytesText(b);
    };
    switch (mode) {
    case 0x00: return dump(true, 3, 10, 7, 0x42, 62, 0xA3, 4096, 1024, 0x10, 2, 0, 0x11, 0x01020304);
    case 0x01: return dump(true, 2, 1, 0, 0x1A, 1, 0, 3);
    case 0x02: return dump(true, 1, 5, 2, 3);
    // Needs no padding, because the sample already fills the 30 bytes of a block.
    case 0x03: return dump(true) + bytesText(counting(30, 0x40));
    case 0x04: return dump(true) + padded(counting(12, 0x60));
    // The block has only two bytes; the third number is the 0 that the parser sets itself.
    case 0x05: return dump(true, 1, 2, 0);
    case 0x06: return dump(true, 0x0103, 2, 5, 0x1234);
    case 0x07: return dump(true, 1, 2, 3, 2, 3, 1, 2);
    // The same in both kinds of answer: the end mark 0xFF stops the list before the byte 0x05 and
    // before any padding.
    case 0x08: return dump(true) + bytesText({0x03, 0x04});
    case 0x09: return dump(true) + padded({0x01, 0x02, 0x0A});
    case 0x0A: return dump(true) + padded({3, 5, 12});
    case 0x0B: return dump(true) + padded({0x02, 0x01, 0x00, 0x04, 'V', '1', '.', '2'});
    case 0x15: return dump(true, 2, 3, 1, 4);
    case 0x16: return dump(true, 1, 0);
    // Matches no dump, since those begin with "read" or "unread", so a mode without an expectation
    // fails its comparison.
    default: return "?";
    }
}

// Only fills the request; the caller still has to run transceive(). Length and cursor both stand
// behind the two bytes written. Mode 0xFF asks for all modes at once.
void sendRequest(KELM::Payload::PlBuf& buf, unsigned char mode) {
    buf.request.m_data[0] = 0x66;
    buf.request.m_data[1] = mode;
    buf.request.m_length = 2;
    buf.request.m_cursor = buf.request.m_data + 2;
}

TEST_F(ReaderInfoFwModes, BlocksOfAnAllModesAnswer) {
    // Replaces the whole map, so the answer has exactly the 14 modes that the count below expects.
    reader_.updateState([](sim::ReaderState& s) { s.infoModes = sampleModes(); });
    sendRequest(*buf_, 0xFF);
    ASSERT_EQ(0, pl_.transceive(*buf_));
    ASSERT_EQ(0, buf_->responseState());
    // After the check of the response state the cursor stands on the block count at index 2; the
    // increment moves it to the first block at index 3.
    const unsigned char count = *buf_->response.m_cursor++;
    ASSERT_EQ(14, count);
    // Three bytes in front, then 31 per block, one for the mode and 30 for its data: 3 + 31 * 14 =
    // 437.
    ASSERT_EQ(3u + 31u * count, buf_->response.m_length);
    RI info;
    for (unsigned i = 0; i < count; ++i) {
        // Computed from the index and not from the cursor, because the parsers stop at different
        // places: mode 0x02 takes 4 of its 30 bytes, mode 0x03 all of them.
        unsigned char* const block = buf_->response.m_data + 3 + 31 * i;
        const unsigned char mode = block[0];
        SCOPED_TRACE(static_cast<int>(mode));
        // Steps over the mode byte, which the parsers do not expect. The payload's length still
        // reaches to the end of the whole answer, so it is the parser's own limit that keeps it
        // out of the next block.
        buf_->response.m_cursor = block + 1;
        const ModeParser& parser = parserOf(mode);
        ASSERT_EQ(0, parser.parse(pl_, buf_->response, info));
        EXPECT_EQ(expectedFields(mode, true), parser.fields(info));
        // The parser stays inside its block.
        EXPECT_LE(buf_->response.m_cursor, block + 31);
    }
}

TEST_F(ReaderInfoFwModes, SingleModeAnswers) {
    reader_.updateState([](sim::ReaderState& s) { s.infoModes = sampleModes(); });
    RI info;
    for (const ModeParser& parser : modeParsers()) {
        SCOPED_TRACE(static_cast<int>(parser.mode));
        sendRequest(*buf_, parser.mode);
        ASSERT_EQ(0, pl_.transceive(*buf_));
        ASSERT_EQ(0, buf_->responseState());
        // Two bytes stand before the data. There is no block count and no mode byte here, so the
        // parser can start at once.
        ASSERT_EQ(2, cursorIndex(buf_->response));
        EXPECT_EQ(0, parser.parse(pl_, buf_->response, info));
        EXPECT_EQ(expectedFields(parser.mode, false), parser.fields(info));
        // Everything read but the bytes behind a driver list's end mark.
        const long consumed = parser.mode == 0x08 ? 3 : static_cast<long>(sampleModes()[parser.mode].size());
        // The driver list 0x03, 0x04, 0xFF, 0x05 ends with its mark, so 3 of its 4 bytes are
        // taken; the other samples are taken to their last byte.
        EXPECT_EQ(2 + consumed, cursorIndex(buf_->response));
    }
}

// ---------------------------------------------------------------- length limits

TEST(ReaderInfoFwParsers, OneByteShortLeavesTheSubRecordUntouched) {
    for (const ModeParser& parser : modeParsers()) {
        SCOPED_TRACE(static_cast<int>(parser.mode));
        PlBase pl;
        // Too short, at every start in front of the end and with the cursor
        // at the end of the answer.
        for (long start : {0L, 5L}) {
            // With start 5 the list as a whole can be long enough although too little is left: for
            // mode 0x00 it has 15 bytes, of which 10 follow the cursor. A parser that compared the
            // total length with 11 would accept it.
            const Bytes bytes(start + parser.required - 1, 0xEE);
            RI info = filledRecord();
            const std::string before = parser.fields(info);
            auto p = payloadOf(bytes, start);
            EXPECT_EQ(-102, parser.parse(pl, *p, info));
            EXPECT_EQ(before, parser.fields(info));
            // The cursor must not move on failure either, so the caller finds it where it stood
            // before the call.
            EXPECT_EQ(start, cursorIndex(*p));
        }
        {
            RI info = filledRecord();
            const std::string before = parser.fields(info);
            // 40 bytes are more than any of these modes needs, but all of them lie before the
            // cursor.
            auto p = payloadOf(Bytes(40, 0x01), 40);
            EXPECT_EQ(-102, parser.parse(pl, *p, info));
            EXPECT_EQ(before, parser.fields(info));
        }
        // Exactly enough: read, and every byte of the fixed layouts taken.
        RI info;
        // A zero is not the end mark of a driver list, so mode 0x08 also consumes its single byte
        // here.
        auto p = payloadOf(Bytes(parser.required, 0x00));
        EXPECT_EQ(0, parser.parse(pl, *p, info));
        // Position 0 is what tells the two states apart: in "unread" the same word is found at
        // position 2.
        EXPECT_EQ(0u, parser.fields(info).find("read"));
        EXPECT_EQ(static_cast<long>(parser.required), cursorIndex(*p));
    }
}

TEST(ReaderInfoFwParsers, FailureWritesOneResultLine) {
    payloadtest::RecordingLogger logger(7);
    logger.setLogConditions(payloadtest::kLogErrorOnly, '\n');
    // Declared after the logger and therefore destroyed before it, so the parser object does not
    // outlive the logger it points to.
    PlBase pl;
    pl.setLogger(&logger);
    for (const ModeParser& parser : modeParsers()) {
        SCOPED_TRACE(static_cast<int>(parser.mode));
        // Emptied for each parser, so that the exact comparisons below see the lines of one call.
        logger.clearLines();
        RI info;
        auto p = payloadOf(Bytes(parser.required - 1, 0x01));
        EXPECT_EQ(-102, parser.parse(pl, *p, info));
        EXPECT_EQ(std::vector<std::string>({"LibError=-102"}), logger.messages());
        char name[64];
        // Two upper-case digits, as in the method names: mode 0x0A gives "parseReaderInfoMode0A:".
        // The leading space and the colon make sure that the complete name is matched.
        std::snprintf(name, sizeof name, " KELM::Payload::PlBase::parseReaderInfoMode%02X:", parser.mode);
        // Has to stop the test on a mismatch, because the next statement reads the first line.
        ASSERT_EQ(1u, logger.lines().size());
        EXPECT_NE(std::string::npos, logger.lines()[0].find(name)) << logger.lines()[0];
        // A successful parse logs nothing.
        logger.clearLines();
        auto good = payloadOf(Bytes(parser.required, 0x01));
        EXPECT_EQ(0, parser.parse(pl, *good, info));
        EXPECT_TRUE(logger.lines().empty());
    }
}

TEST(ReaderInfoFwParsers, ControllerOptionalPartsFollowTheBytesLeft) {
    // The optional bytes come in groups of 2, 2 and 5, and a group is taken whole or not at all.
    // With 12 bytes one is left after the 11 required ones, so the cursor stays at 11. With 19
    // bytes four are left after index 15, too few for extension and configId together, so neither
    // is set.
    struct Case {
        size_t count;
        uint16_t uhf;
        uint8_t revision, assembly, extension;
        uint32_t configId;
        long cursor;
    };
    // Bytes 1, 2, 3, ...: uhfTrTypes 0x0C0D, revision 14, assembly 15,
    // extension 16, configId 0x11121314.
    const Case cases[] = {
        {11, 0, 0, 0, 0, 0, 11},
        {12, 0, 0, 0, 0, 0, 11},
        {13, 0x0C0D, 0, 0, 0, 0, 13},
        {14, 0x0C0D, 0, 0, 0, 0, 13},
        {15, 0x0C0D, 14, 15, 0, 0, 15},
        {19, 0x0C0D, 14, 15, 0, 0, 15},
        {20, 0x0C0D, 14, 15, 16, 0x11121314, 20},
        {30, 0x0C0D, 14, 15, 16, 0x11121314, 20},
    };
    PlBase pl;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        // Every optional field held a value before: the parser starts afresh.
        RI info = filledRecord();
        auto p = payloadOf(counting(c.count));
        ASSERT_EQ(0, pl.parseReaderInfoMode00(*p, info.rfcFw));
        // The seven leading fields are the same in all cases: five single bytes, then the words
        // 0x0607, 0x0809 and 0x0A0B, which use up the 11 required bytes.
        EXPECT_EQ(dump(true, 1, 2, 3, 4, 5, 0x0607, 0x0809, 0x0A0B, c.uhf, c.revision, c.assembly, c.extension,
                       c.configId),
                  parserOf(0x00).fields(info));
        EXPECT_EQ(c.cursor, cursorIndex(*p));
    }
    // The receive and transmit sizes are 16-bit fields, zero-extended.
    RI info;
    auto p = payloadOf({0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFE, 0xFF, 0xFF});
    ASSERT_EQ(0, pl.parseReaderInfoMode00(*p, info.rfcFw));
    EXPECT_EQ(0xFFFEu, info.rfcFw.rxBufferSize);
    EXPECT_EQ(0xFFFFu, info.rfcFw.txBufferSize);
}

TEST(ReaderInfoFwParsers, FixedLayouts) {
    PlBase pl;
    RI info = filledRecord();
    // The top bit of the last number is set to show that it arrives as 0x80001234. The ninth byte
    // lies behind the layout and must not have any effect.
    auto keyboard = payloadOf({0x01, 0x03, 0x02, 0x05, 0x80, 0x00, 0x12, 0x34, 0x99});
    ASSERT_EQ(0, pl.parseReaderInfoMode06(*keyboard, info.keyboardFw));
    EXPECT_EQ(dump(true, 0x0103, 2, 5, 0x80001234u), parserOf(0x06).fields(info));
    // The fields hold 2 and 5, yet the version text shows dashes for this block; the text and the
    // fields are separate matters.
    EXPECT_EQ("-.-.-", info.keyboardFw.versionToString());
    // The bootloader's third number is always 0.
    info.bootFw.swDev = 9;
    // One byte more than the layout has: the 6 must not end up in the third number, and the cursor
    // stops at 2.
    auto boot = payloadOf({4, 5, 6});
    ASSERT_EQ(0, pl.parseReaderInfoMode05(*boot, info.bootFw));
    EXPECT_EQ(dump(true, 4, 5, 0), parserOf(0x05).fields(info));
    EXPECT_EQ(2, cursorIndex(*boot));
    // Each field at its offset.
    for (unsigned char mode : {0x01, 0x02, 0x07, 0x15, 0x16}) {
        SCOPED_TRACE(static_cast<int>(mode));
        const ModeParser& parser = parserOf(mode);
        // Ascending values differ from each other, so two swapped fields show up; the three extra
        // bytes must be ignored.
        auto p = payloadOf(counting(parser.required + 3, 0x21), 0);
        ASSERT_EQ(0, parser.parse(pl, *p, info));
        const Bytes b = counting(parser.required, 0x21);
        std::string expected = "read";
        // Works because these five modes consist of single-byte fields dumped in the order of
        // their bytes. Mode 0x16 is expected as "read 33 34".
        for (uint8_t v : b) expected += " " + std::to_string(v);
        EXPECT_EQ(expected, parser.fields(info));
    }
}

TEST(ReaderInfoFwParsers, ByteStringModesTakeAtMostThirtyBytes) {
    struct Case {
        const char* what;
        Bytes bytes;
        long start;
        size_t stored;
    };
    const Case cases[] = {
        {"one byte", {0xAB}, 0, 1},
        {"12 bytes", counting(12), 0, 12},
        {"30 bytes", counting(30), 0, 30},
        {"45 bytes", counting(45), 0, 30},
        {"40 bytes behind a cursor at 3", counting(43), 3, 30},
    };
    PlBase pl;
    for (unsigned char mode : {0x03, 0x04, 0x09, 0x0A, 0x0B}) {
        const ModeParser& parser = parserOf(mode);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(mode) + ": " + c.what);
            RI info = filledRecord();  // 30 old bytes: none of them may remain
            auto p = payloadOf(c.bytes, c.start);
            ASSERT_EQ(0, parser.parse(pl, *p, info));
            // The slice begins at the cursor's start, so bytes in front of it must not be stored.
            const Bytes stored(c.bytes.begin() + c.start, c.bytes.begin() + c.start + static_cast<long>(c.stored));
            EXPECT_EQ(dump(true) + bytesText(stored), parser.fields(info));
            // With 43 bytes and a start of 3 the parser stops at 33 and leaves ten bytes unread.
            EXPECT_EQ(c.start + static_cast<long>(c.stored), cursorIndex(*p));
        }
    }
}

TEST(ReaderInfoFwParsers, DriverListEndsAtTheEndMark) {
    struct Case {
        const char* what;
        Bytes bytes;
        Bytes drivers;
        long cursor;
    };
    // Holds 1 to 40 and so no 0xFF; only the limit of 30 codes can end this list.
    Bytes fortyCodes = counting(40);
    Bytes markAt30 = counting(30);
    // The mark at index 30 is out of reach: the limit ends the list first, and the cursor stays at
    // 30 in front of the mark.
    markAt30.push_back(0xFF);
    const Case cases[] = {
        {"mark inside", {0x03, 0x04, 0xFF, 0x05}, {0x03, 0x04}, 3},
        {"mark first", {0xFF, 0x03}, {}, 1},
        {"no mark, short answer", {0x84, 0xC2}, {0x84, 0xC2}, 2},
        {"no mark, 40 codes", fortyCodes, counting(30), 30},
        {"mark behind 30 codes", markAt30, counting(30), 30},
    };
    PlBase pl;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RI info = filledRecord();
        auto p = payloadOf(c.bytes);
        ASSERT_EQ(0, pl.parseReaderInfoMode08(*p, info.tavoTrDriver));
        EXPECT_TRUE(info.tavoTrDriver.isRead);
        // The mark itself is not stored, although it is counted in the cursor: 0x03, 0x04, 0xFF
        // gives two drivers and position 3.
        EXPECT_EQ(c.drivers, info.tavoTrDriver.drivers);
        EXPECT_EQ(c.cursor, cursorIndex(*p));
    }
}

// ---------------------------------------------------------------- every byte list

const std::vector<uint32_t> kReaderTypes = {0,   43,  44,  50,  61,  62,  63,  64,  77,  82,  83,  84,  85,
                                            86,  89,  91,  94,  100, 101, 111, 113, 114, 115, 130, 131, 140,
                                            141, 351, 396, 398, 607, 652, 654, 863, 0x1234, 0xFFFFFFFFu};

// Every report and text of the sub-records of these modes; their total size,
// so that nothing is optimised away.
size_t allReports(const RI& i) {
    size_t total = 0;
    auto add = [&total](const std::string& s) { total += s.size(); };
    add(i.rfcFw.versionToString());
    add(i.accFw.versionToString(false) + i.accFw.versionToString(true) + i.accFw.toReport());
    add(i.usbFw.versionToString() + i.usbFw.toReport());
    add(i.bootFw.versionToString() + i.bootFw.toReport());
    add(i.keyboardFw.versionToString() + i.keyboardFw.toReport());
    add(i.tavoioFw.versionToString() + i.tavoioFw.toReport());
    add(i.rfStackFw.toReport() + i.uvqFw.toReport() + i.tavoTrDriver.toReport());
    add(i.rfDecoder.impinj_decoder() + i.rfDecoder.nxp_asic_decoder() + i.rfDecoder.nxp_old_decoder());
    add(i.fwFunction.tavoFwFunctions() + i.fwFunction.templateFwFunctions() + i.fwFunction.je71FwFunctions() +
        i.fwFunction.bvt990FwFunctions() + i.fwFunction.defFwFunctions());
    add(i.barcodeFw.bc2dNewland() + i.wifiFw.wifiRs9116() + i.wifiFw.wifiBluegiga() + i.bluetooth.btBluegiga());
    // These reports choose their texts by reader type, so each type in the list is run over the
    // same parsed bytes.
    for (uint32_t rt : kReaderTypes) {
        add(i.rfcFw.toReport(rt) + i.rfDecoder.toReport(rt) + i.rfDecoder.fpga_decoder(rt) + i.fwFunction.toReport(rt));
        add(i.wifiFw.toReport(rt) + i.bluetooth.toReport(rt));
        // Besides the parsed firmware version, the fixed versions 1.1 and 9.0 are passed, so both
        // run for each byte list whatever its first two bytes are.
        add(i.barcodeFw.toReport(rt, i.rfcFw.swMajor, i.rfcFw.swMinor) + i.barcodeFw.toReport(rt, 1, 1) +
            i.barcodeFw.toReport(rt, 9, 0));
    }
    return total;
}

TEST(ReaderInfoFwParsers, EveryReportOverByteListsOfUpToThirtyBytes) {
    std::vector<Bytes> patterns = {Bytes(30, 0x00), Bytes(30, 0xFF), counting(30, 0), counting(30, 0xF0)};
    for (unsigned seed : {1u, 7u, 1234u}) {
        // The standard fixes the sequence of this generator for a given seed, so the same bytes
        // come back in each run and a failure can be repeated.
        std::mt19937 random(seed);
        Bytes b;
        for (int k = 0; k < 30; ++k) b.push_back(static_cast<uint8_t>(random()));
        patterns.push_back(b);
    }
    PlBase pl;
    for (size_t pattern = 0; pattern < patterns.size(); ++pattern) {
        for (size_t length = 0; length <= 30; ++length) {
            SCOPED_TRACE("pattern " + std::to_string(pattern) + ", " + std::to_string(length) + " bytes");
            const Bytes bytes(patterns[pattern].begin(), patterns[pattern].begin() + static_cast<long>(length));
            // One fresh record per length, shared by all parsers. Those that fail leave their part
            // in its initial state, so the reports below run over a mix of read and unread parts.
            RI info;
            for (const ModeParser& parser : modeParsers()) {
                auto p = payloadOf(bytes);
                const int r = parser.parse(pl, *p, info);
                // The required count alone decides the result; no byte value may turn a long
                // enough list into an error.
                EXPECT_EQ(length >= parser.required ? 0 : -102, r);
                EXPECT_LE(cursorIndex(*p), static_cast<long>(length));
            }
            EXPECT_GT(allReports(info), 0u);
        }
    }
}

}  // namespace
