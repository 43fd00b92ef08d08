// Transponder records by transponder type.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "records/KelmTagItem.h"
#include "payloadCommandFixture.h"

namespace {

using KELM::TagItem;
using KELM::Payload::PlBase;
using payloadtest::Bytes;
using payloadtest::cursorIndex;

using Parser = int (PlBase::*)(ZkPayl&, TagItem&);

// Feeds raw record bytes to the parseTagItem methods and checks the return code, the cursor and
// the item they leave. payloadOf puts the cursor on the first byte, because the parsers read from
// the cursor and advance it. runCases calls a parser through a member pointer and compares the
// item, rendered as text by fieldsOf, with one that the case builds from a cleared item.
// Throughout, -102 means that bytes ran out and -104 that the length or the type is not
// acceptable. A failure leaves the parts already accepted in the item and the cursor behind what
// was consumed.
std::unique_ptr<ZkPayl> payloadOf(const Bytes& bytes) {
    auto p = std::make_unique<ZkPayl>();
    payloadtest::fill(*p, bytes);
    p->m_cursor = p->m_data;
    return p;
}

// Each byte takes two digits, so 01 23 and 12 03 stay distinct. The cast to int is needed because
// a uint8_t would be streamed as a character.
std::string hex(const std::vector<uint8_t>& bytes) {
    std::ostringstream s;
    s << std::hex << std::uppercase;
    for (uint8_t b : bytes) s << (b < 16 ? "0" : "") << static_cast<int>(b);
    return s.str();
}

// Every field of the item that a record parser may set, so that a case
// also shows that no other field changed.
std::string fieldsOf(const TagItem& t) {
    std::ostringstream s;
    // A field missing from this text would escape the comparison, so a new record field has to be
    // added here. trType is included although no case sets it: the parsers leave it alone. RSSI
    // items are compared by their number, not their content.
    s << "idd=" << hex(t.idd) << " trType=" << t.trType << " b0=" << t.iso15693_Byte0
      << " dsfid=" << t.iso15693_Dsfid << " b2=" << t.iso15693_Byte2 << " b3=" << t.iso15693_Byte3
      << " aFlags=" << t.iso14443A_Flags << " aUid=" << t.iso14443A_UidInfo << " bProt=" << t.iso14443B_ProtocolInfo
      << " sr=" << t.stmSr_Info << " verlog=" << t.innovatron_Verlog << " config=" << t.innovatron_Config
      << " atr=" << hex(t.innovatron_Atr) << " ctx=" << t.askCtx_ProductCode << "," << t.askCtx_FabCode << ","
      << t.askCtx_AppCode << "," << t.askCtx_EmbedderCode << " iddType=" << t.iddType << " pc=" << t.epcC1G2_Pc
      << " xpc=" << t.epcC1G2_XpcW1 << " rssi=" << t.rssiItems.size();
    return s.str();
}

// Gives rising values, such as 30 31 32 for a count of 3 from 0x30, so a shifted or swapped byte
// is visible where a constant fill would hide it.
Bytes repeat(uint8_t first, size_t count) {
    Bytes b;
    for (size_t i = 0; i < count; ++i) b.push_back(static_cast<uint8_t>(first + i));
    return b;
}

Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One parser call and its outcome. The cursor is an index from the start of the record and is
// checked after failures as well. A null expect means that the item must stay as cleared.
struct Case {
    const char* what;
    Parser parser;
    Bytes bytes;
    int result;
    long cursor;
    // The fields the record sets, applied to a cleared item.
    void (*expect)(TagItem&);
};

// Payload and item are fresh for each case, so results do not depend on the order of the table.
// The wanted item also starts cleared, which makes a field the parser should not have set show up
// as a difference.
void runCases(const std::vector<Case>& cases) {
    PlBase pl;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = payloadOf(c.bytes);
        TagItem item;
        EXPECT_EQ(c.result, (pl.*c.parser)(*p, item));
        EXPECT_EQ(c.cursor, cursorIndex(*p));
        TagItem want;
        if (c.expect != nullptr) c.expect(want);
        EXPECT_EQ(fieldsOf(want), fieldsOf(item));
    }
}

constexpr Parser kIdd = &PlBase::parseTagItemIdd;

// ---------------------------------------------------------------- IDD block

TEST(TagItemRecords, IddBlockAndTheTypesThatAreIt) {
    // The three parsers run through the same table, since a record of type 00 or 08 is nothing but
    // an IDD block.
    for (Parser parser : {kIdd, Parser(&PlBase::parseTagItemTrType00), Parser(&PlBase::parseTagItemTrType08)}) {
        // A block is a length byte and that many bytes: 04 01 02 03 04 gives four IDD bytes and
        // cursor 5. The length byte is consumed before the rest is checked, so a short block fails
        // with the cursor at 1, while an empty record leaves it at 0.
        runCases({
            {"four bytes", parser, {0x04, 0x01, 0x02, 0x03, 0x04}, 0, 5,
             [](TagItem& t) { t.idd = {0x01, 0x02, 0x03, 0x04}; }},
            {"bytes behind are left", parser, {0x02, 0xAA, 0xBB, 0xCC}, 0, 3,
             [](TagItem& t) { t.idd = {0xAA, 0xBB}; }},
            {"length 0", parser, {0x00}, 0, 1, nullptr},
            {"one byte short", parser, {0x05, 0x01, 0x02, 0x03, 0x04}, -102, 1, nullptr},
            {"length 255, none follow", parser, {0xFF}, -102, 1, nullptr},
            {"empty", parser, {}, -102, 0, nullptr},
        });
    }
}

TEST(TagItemRecords, IddIsReplacedOnSuccessAndKeptOnFailure) {
    PlBase pl;
    TagItem item;
    // Starts with an older IDD that is longer than the new one, so appending or overwriting in
    // place would leave a trace.
    item.idd = {0x11, 0x22, 0x33};
    auto shortBlock = payloadOf({0x04, 0x01});
    EXPECT_EQ(-102, pl.parseTagItemIdd(*shortBlock, item));
    // A short block must not leave a partial IDD: the four announced bytes are not there, so the
    // old value stays whole.
    EXPECT_EQ(Bytes({0x11, 0x22, 0x33}), item.idd);
    auto block = payloadOf({0x01, 0x99});
    EXPECT_EQ(0, pl.parseTagItemIdd(*block, item));
    EXPECT_EQ(Bytes({0x99}), item.idd);
    // Length 0 is a valid block and empties the IDD, in contrast to the failure above, which keeps
    // it.
    auto empty = payloadOf({0x00});
    EXPECT_EQ(0, pl.parseTagItemIdd(*empty, item));
    EXPECT_TRUE(item.idd.empty());
}

// ---------------------------------------------------------------- leading bytes

TEST(TagItemRecords, TypesWithLeadingBytes) {
    const Parser t03 = &PlBase::parseTagItemTrType03;
    const Parser t04 = &PlBase::parseTagItemTrType04;
    const Parser t05 = &PlBase::parseTagItemTrType05;
    const Parser t11 = &PlBase::parseTagItemTrType11;
    // The leading bytes are taken as a group. CTx needs four, so with three nothing is stored and
    // the cursor stays at 0. Once the group is complete its fields stay set even if the IDD block
    // behind it fails. For 01 07 03 AA the two 15693 bytes are stored, the length 3 is consumed
    // and one byte is left, which gives -102 with the cursor at 3.
    runCases({
        {"15693", t03, {0x00, 0x07, 0x08, 0xE0, 0x04, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, 0, 11,
         [](TagItem& t) {
             t.iso15693_Byte0 = 0;
             t.iso15693_Dsfid = 7;
             t.idd = {0xE0, 0x04, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
         }},
        {"15693, bytes stored zero-extended", t03, {0xFF, 0x80, 0x00}, 0, 3,
         [](TagItem& t) {
             // Read as signed bytes, these would come out as -1 and -128.
             t.iso15693_Byte0 = 0xFF;
             t.iso15693_Dsfid = 0x80;
         }},
        {"15693, one byte", t03, {0x00}, -102, 0, nullptr},
        {"15693, no IDD block", t03, {0x01, 0x07}, -102, 2,
         [](TagItem& t) {
             t.iso15693_Byte0 = 1;
             t.iso15693_Dsfid = 7;
         }},
        {"15693, IDD short", t03, {0x01, 0x07, 0x03, 0xAA}, -102, 3,
         [](TagItem& t) {
             t.iso15693_Byte0 = 1;
             t.iso15693_Dsfid = 7;
         }},
        {"14443-A", t04, cat({0x04, 0x01, 0x07}, repeat(0x30, 7)), 0, 10,
         [](TagItem& t) {
             t.iso14443A_Flags = 4;
             t.iso14443A_UidInfo = 1;
             t.idd = repeat(0x30, 7);
         }},
        {"14443-A, one byte", t04, {0x04}, -102, 0, nullptr},
        {"14443-A, no IDD block", t04, {0x04, 0x02}, -102, 2,
         [](TagItem& t) {
             t.iso14443A_Flags = 4;
             t.iso14443A_UidInfo = 2;
         }},
        {"14443-B", t05, {0x81, 0x02, 0xAB, 0xCD}, 0, 4,
         [](TagItem& t) {
             t.iso14443B_ProtocolInfo = 0x81;
             t.idd = {0xAB, 0xCD};
         }},
        {"14443-B, empty", t05, {}, -102, 0, nullptr},
        {"14443-B, IDD short", t05, {0x81, 0x02, 0xAB}, -102, 2,
         [](TagItem& t) { t.iso14443B_ProtocolInfo = 0x81; }},
        {"CTx, codes in order", t11, {0x01, 0x02, 0x03, 0x04, 0x01, 0xEE}, 0, 6,
         [](TagItem& t) {
             t.askCtx_ProductCode = 1;
             t.askCtx_FabCode = 2;
             t.askCtx_AppCode = 3;
             t.askCtx_EmbedderCode = 4;
             t.idd = {0xEE};
         }},
        {"CTx, three bytes", t11, {0x01, 0x02, 0x03}, -102, 0, nullptr},
        {"CTx, no IDD block", t11, {0x01, 0x02, 0x03, 0x04}, -102, 4,
         [](TagItem& t) {
             t.askCtx_ProductCode = 1;
             t.askCtx_FabCode = 2;
             t.askCtx_AppCode = 3;
             t.askCtx_EmbedderCode = 4;
         }},
    });
    // Both SR types have the same layout, one information byte and then the IDD block.
    for (Parser sr : {Parser(&PlBase::parseTagItemTrType0A), Parser(&PlBase::parseTagItemTrType0B)}) {
        runCases({
            {"SR", sr, {0x05, 0x02, 0xAA, 0xBB}, 0, 4,
             [](TagItem& t) {
                 t.stmSr_Info = 5;
                 t.idd = {0xAA, 0xBB};
             }},
            {"SR, empty", sr, {}, -102, 0, nullptr},
            {"SR, no IDD block", sr, {0x05}, -102, 1, [](TagItem& t) { t.stmSr_Info = 5; }},
        });
    }
}

// ---------------------------------------------------------------- EPC records

TEST(TagItemRecords, EpcRecords) {
    for (Parser epc : {Parser(&PlBase::parseTagItemTrType09), Parser(&PlBase::parseTagItemTrType84)}) {
        // The record is an IDD type byte, a length L, the PC word and what follows it, with words
        // in big-endian order. L counts the PC and a possible XPC word, so L 0x0E leaves 14 - 2 =
        // 12 bytes of IDD. With bit 0x0200 set in the PC, L 6 leaves 6 - 2 - 2 = 2 bytes: AA BB
        // are taken, and CC stays unread with the cursor at 8.
        runCases({
            {"EPC and TID, no XPC", epc, cat({0x02, 0x0E, 0x30, 0x00}, repeat(0x10, 12)), 0, 16,
             [](TagItem& t) {
                 t.iddType = 2;
                 t.epcC1G2_Pc = 0x3000;
                 t.idd = repeat(0x10, 12);
             }},
            {"XPC_W1 announced by PC bit 9", epc, {0x01, 0x06, 0x32, 0x00, 0x80, 0x01, 0xAA, 0xBB, 0xCC}, 0, 8,
             [](TagItem& t) {
                 t.iddType = 1;
                 t.epcC1G2_Pc = 0x3200;
                 t.epcC1G2_XpcW1 = 0x8001;
                 t.idd = {0xAA, 0xBB};
             }},
            {"PC only", epc, {0x00, 0x02, 0x08, 0x00}, 0, 4,
             [](TagItem& t) {
                 // This PC word announces one EPC word (0x0800 >> 11 = 1), yet L 2 leaves no IDD
                 // and the record is accepted: the parser takes the IDD length from L, not from
                 // the PC.
                 t.iddType = 0;
                 t.epcC1G2_Pc = 0x0800;
             }},
            {"PC and XPC only", epc, {0x00, 0x04, 0x02, 0x00, 0x12, 0x34}, 0, 6,
             [](TagItem& t) {
                 t.iddType = 0;
                 t.epcC1G2_Pc = 0x0200;
                 t.epcC1G2_XpcW1 = 0x1234;
             }},
            {"XPC announced, L 3", epc, {0x02, 0x03, 0x32, 0x00, 0x80}, -104, 4,
             [](TagItem& t) {
                 // PC and XPC together need L 4. The shortage is noticed after the PC has been
                 // read, so the PC is stored and the cursor stands at 4, whereas L 0 and L 1 fail
                 // before the PC with the cursor at 2.
                 t.iddType = 2;
                 t.epcC1G2_Pc = 0x3200;
             }},
            {"L 1", epc, {0x02, 0x01, 0x30}, -104, 2, [](TagItem& t) { t.iddType = 2; }},
            {"L 0", epc, {0x02, 0x00}, -104, 2, [](TagItem& t) { t.iddType = 2; }},
            {"L larger than the bytes left", epc, {0x02, 0x05, 0x30, 0x00, 0x01, 0x02}, -102, 2,
             [](TagItem& t) { t.iddType = 2; }},
            {"one byte", epc, {0x02}, -102, 0, nullptr},
            {"empty", epc, {}, -102, 0, nullptr},
        });
    }
}

// EPC Gen 2: the top five bits of the PC word give the EPC length in 16-bit
// words, and bit 0x0200 says an XPC_W1 word is sent besides it. An EPC-only
// record built that way yields an IDD of exactly that EPC length.
TEST(TagItemRecords, EpcOnlyRecordFollowsThePcWord) {
    PlBase pl;
    for (uint16_t pc : {0x0000, 0x0800, 0x3000, 0x3200, 0x4200, 0xF800, 0xFA00}) {
        SCOPED_TRACE(pc);
        // For 0x3000 this is 6 words, or 12 bytes. The largest, 0xF800 and 0xFA00, give 31 words,
        // or 62 bytes, so L reaches at most 66 and fits its byte.
        const size_t epcBytes = (pc >> 11) * 2u;
        const bool xpc = (pc & 0x0200) != 0;
        Bytes record = {0x01, static_cast<uint8_t>(2 + (xpc ? 2 : 0) + epcBytes), static_cast<uint8_t>(pc >> 8),
                        static_cast<uint8_t>(pc & 0xFF)};
        // The XPC word is zero on purpose of the check below: its presence has to follow from the
        // PC bit, not from its value.
        if (xpc) record = cat(record, {0x00, 0x00});
        record = cat(record, repeat(0x40, epcBytes));
        auto p = payloadOf(record);
        TagItem item;
        // The parser does not set the type, so the test does before it uses the item's EPC
        // methods.
        item.trType = 0x84;
        ASSERT_EQ(0, pl.parseTagItemTrType84(*p, item));
        EXPECT_EQ(epcBytes, item.idd.size());
        EXPECT_EQ(xpc, item.epcC1G2_IsExtendedPC_W1());
        // With IDD type 1 the whole IDD is the EPC, and the TID checked next has to be empty.
        EXPECT_EQ(item.idd, item.epcC1G2_EpcFromIdd());
        EXPECT_TRUE(item.epcC1G2_TidFromIdd().empty());
        EXPECT_EQ(static_cast<long>(record.size()), cursorIndex(*p));
    }
}

// ---------------------------------------------------------------- Innovatron

TEST(TagItemRecords, InnovatronRecord) {
    const Parser t10 = &PlBase::parseTagItemTrType10;
    // Here the IDD block comes first. VERLOG follows; its bit 7 says that CONFIG follows, and bit
    // 6 of CONFIG that a length and the ATR follow. A clear bit ends the record successfully and
    // leaves later bytes unread: with VERLOG 0x7F the cursor stops at 4, before C0. A set bit
    // makes the next part mandatory, so its absence is -102, with the earlier fields kept.
    runCases({
        {"VERLOG bit 7 clear ends the record", t10, {0x02, 0x11, 0x22, 0x7F, 0xC0}, 0, 4,
         [](TagItem& t) {
             t.idd = {0x11, 0x22};
             t.innovatron_Verlog = 0x7F;
         }},
        {"CONFIG bit 6 clear ends the record", t10, {0x01, 0x11, 0x80, 0xBF, 0x03}, 0, 4,
         [](TagItem& t) {
             // 0xBF has all bits set but bit 6, so the other bits of CONFIG are shown not to bring
             // in an ATR.
             t.idd = {0x11};
             t.innovatron_Verlog = 0x80;
             t.innovatron_Config = 0xBF;
         }},
        {"with ATR", t10, {0x01, 0x11, 0x80, 0x40, 0x03, 0x3B, 0x02, 0x14, 0x99}, 0, 8,
         [](TagItem& t) {
             t.idd = {0x11};
             t.innovatron_Verlog = 0x80;
             t.innovatron_Config = 0x40;
             t.innovatron_Atr = {0x3B, 0x02, 0x14};
         }},
        {"ATR length 0", t10, {0x00, 0x80, 0x40, 0x00}, 0, 4,
         [](TagItem& t) {
             t.innovatron_Verlog = 0x80;
             t.innovatron_Config = 0x40;
         }},
        {"IDD short", t10, {0x03, 0x11}, -102, 1, nullptr},
        {"no VERLOG", t10, {0x01, 0x11}, -102, 2, [](TagItem& t) { t.idd = {0x11}; }},
        {"no CONFIG", t10, {0x01, 0x11, 0x80}, -102, 3,
         [](TagItem& t) {
             t.idd = {0x11};
             t.innovatron_Verlog = 0x80;
         }},
        {"no ATR length", t10, {0x01, 0x11, 0x80, 0x40}, -102, 4,
         [](TagItem& t) {
             t.idd = {0x11};
             t.innovatron_Verlog = 0x80;
             t.innovatron_Config = 0x40;
         }},
        {"ATR short", t10, {0x01, 0x11, 0x80, 0x40, 0x03, 0x3B, 0x02}, -102, 5,
         [](TagItem& t) {
             // The ATR length 3 has been consumed, hence cursor 5, but two bytes remain. The ATR
             // stays empty instead of taking those two.
             t.idd = {0x11};
             t.innovatron_Verlog = 0x80;
             t.innovatron_Config = 0x40;
         }},
    });
}

// ---------------------------------------------------------------- barcode, unsupported

TEST(TagItemRecords, BarcodeAndUnsupportedTypes) {
    const Parser c2 = &PlBase::parseTagItemTrTypeC2;
    // The barcode length is two bytes, high byte first: 01 00 means 256, and the cursor ends at 2
    // + 256 = 258. Read the other way round it would be 1.
    std::vector<Case> cases = {
        {"barcode", c2, {0x00, 0x03, 0x41, 0x42, 0x43}, 0, 5, [](TagItem& t) { t.idd = {0x41, 0x42, 0x43}; }},
        {"length is big-endian", c2, cat({0x01, 0x00}, Bytes(256, 0x30)), 0, 258,
         [](TagItem& t) { t.idd = Bytes(256, 0x30); }},
        {"length 0", c2, {0x00, 0x00, 0x41}, 0, 2, nullptr},
        {"barcode short", c2, {0x00, 0x05, 0x41, 0x42}, -102, 2, nullptr},
        {"one byte", c2, {0x00}, -102, 0, nullptr},
    };
    // These types return -104 without reading, so even an empty record gives -104 and not -102,
    // and the cursor stays at 0.
    for (Parser unsupported : {Parser(&PlBase::parseTagItemTrType0D), Parser(&PlBase::parseTagItemTrType83)}) {
        cases.push_back({"unsupported, with a record", unsupported, {0x04, 0x01, 0x02, 0x03, 0x04}, -104, 0, nullptr});
        cases.push_back({"unsupported, empty", unsupported, {}, -104, 0, nullptr});
    }
    runCases(cases);
}

// ---------------------------------------------------------------- logging

TEST(TagItemRecords, EachFailureWritesOneResultLine) {
    struct LogCase {
        const char* what;
        Parser parser;
        Bytes bytes;
        const char* message;
        // The function that writes the line, which need not be the one called: type 84 failures
        // appear under parseTagItemTrType09, and a failed IDD block inside an Innovatron record
        // under parseTagItemIdd. The outer parser passes such a result on without a second line.
        const char* function;
    };
    const LogCase cases[] = {
        {"short IDD", kIdd, {0x02, 0x01}, "LibError=-102", "parseTagItemIdd"},
        {"short leading bytes", &PlBase::parseTagItemTrType03, {0x01}, "LibError=-102", "parseTagItemTrType03"},
        {"EPC length", &PlBase::parseTagItemTrType84, {0x02, 0x01, 0x00}, "LibError=-104", "parseTagItemTrType09"},
        {"Innovatron IDD failure not logged twice", &PlBase::parseTagItemTrType10, {0x02}, "LibError=-102",
         "parseTagItemIdd"},
        {"unsupported", &PlBase::parseTagItemTrType83, {}, "LibError=-104", "parseTagItemTrType83"},
    };
    for (const LogCase& c : cases) {
        SCOPED_TRACE(c.what);
        payloadtest::RecordingLogger logger(7);
        logger.setLogConditions(payloadtest::kLogErrorOnly, '\n');
        // Declared after the logger and therefore destroyed before it, so the logger need not be
        // detached at the end of the pass.
        PlBase pl;
        pl.setLogger(&logger);
        auto p = payloadOf(c.bytes);
        TagItem item;
        EXPECT_NE(0, (pl.*c.parser)(*p, item));
        EXPECT_EQ(std::vector<std::string>({c.message}), logger.messages());
        ASSERT_EQ(1u, logger.lines().size());
        // The scope in front and the colon behind pin the whole name, so a longer function name
        // with the same beginning does not match.
        EXPECT_NE(std::string::npos, logger.lines()[0].find(std::string("::PlBase::") + c.function + ":"));
    }
}

TEST(TagItemRecords, SuccessWritesNothing) {
    payloadtest::RecordingLogger logger(7);
    logger.setLogConditions(payloadtest::kLogErrorOnly, '\n');
    PlBase pl;
    pl.setLogger(&logger);
    // This record passes through all the parts, IDD, VERLOG, CONFIG and a one-byte ATR, so none of
    // the steps, nor the IDD parser that logs its own failures, may write a line on the way.
    auto p = payloadOf({0x01, 0x11, 0x80, 0x40, 0x01, 0x3B});
    TagItem item;
    EXPECT_EQ(0, pl.parseTagItemTrType10(*p, item));
    EXPECT_TRUE(logger.lines().empty());
}

}  // namespace
