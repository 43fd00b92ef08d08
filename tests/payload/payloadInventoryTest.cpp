// Inventory (0xB0 0x01): the data set of every transponder type with and
// without antenna mode, the antenna block, truncated data sets, and the
// exchange end to end against the simulated reader (request bytes, reader
// states, the list and the queue form).
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/EventQueue.h"
#include "records/KelmInvParam.h"
#include "records/KelmRssiItem.h"
#include "records/KelmTagItem.h"
#include "payloadCommandFixture.h"

namespace {

using KELM::InventoryParam;
using KELM::RssiItem;
using KELM::TagItem;
using KELM::Payload::PlBase;
using KELM::Payload::PlBuf;
using payloadtest::Bytes;
using payloadtest::cat;
using payloadtest::cursorIndex;

// The cursor is put on the first byte, so a parser starts there and cursorIndex afterwards tells
// how many bytes it has consumed. The tests use that count to see where a data set ended.
std::unique_ptr<ZkPayl> payloadOf(const Bytes& bytes) {
    auto p = std::make_unique<ZkPayl>();
    payloadtest::fill(*p, bytes);
    p->m_cursor = p->m_data;
    return p;
}

// Two digits for each byte: values below 16 get a leading zero, so 0x0A prints as 0A. Without the
// cast, a uint8_t would be written as a character.
std::string hex(const std::vector<uint8_t>& bytes) {
    std::ostringstream s;
    s << std::hex << std::uppercase;
    for (uint8_t b : bytes) s << (b < 16 ? "0" : "") << static_cast<int>(b);
    return s.str();
}

// Every field the inventory may write, so a case also shows that the
// fields its type does not carry keep their defaults.
std::string fieldsOf(const TagItem& t) {
    // The text is space-separated key=value pairs with idd= in front and ant= at the end. The
    // helper with() depends on this form, so a value must not contain a space and a new field
    // needs one before its key.
    std::ostringstream s;
    s << "idd=" << hex(t.idd) << " tr=" << t.trType << " dsfid=" << t.iso15693_Dsfid << " b0=" << t.iso15693_Byte0
      << " aFlags=" << t.iso14443A_Flags << " aUid=" << t.iso14443A_UidInfo << " bInfo=" << t.iso14443B_ProtocolInfo
      << " sr=" << t.stmSr_Info << " verlog=" << t.innovatron_Verlog << " config=" << t.innovatron_Config
      << " atr=" << hex(t.innovatron_Atr) << " ctx=" << t.askCtx_ProductCode << "," << t.askCtx_FabCode << ","
      << t.askCtx_AppCode << "," << t.askCtx_EmbedderCode << " iddType=" << t.iddType << " pc=" << t.epcC1G2_Pc
      << " xpc=" << t.epcC1G2_XpcW1 << " ant=";
    // Records are written in list order, so a change in their order fails the comparison too.
    for (const RssiItem& r : t.rssiItems)
        s << "[" << r.antennaNo << "," << r.auxByte << "," << r.rssi << "," << r.phaseRaw << "," << r.auxWord << "]";
    return s.str();
}

// The fields of a default item, for the expectations below.
const std::string kDefaults = fieldsOf(TagItem());

// fieldsOf of a default item with some fields replaced: "key=value ...".
std::string with(const std::string& changes) {
    // Works on a copy of the default text, one change after the other. The change tr=3, for
    // example, finds the default tr=-1 and replaces just that pair.
    std::string out = kDefaults;
    std::istringstream in(changes);
    std::string change;
    while (in >> change) {
        // The equals sign belongs to the key, so idd= does not match iddType=.
        const std::string key = change.substr(0, change.find('=') + 1);
        // The space before the key keeps tr= from matching inside atr=, and pc= inside xpc=. Only
        // idd= has no space before it and is therefore not found, which leads to position 0; a
        // misspelt key would end up there as well and overwrite idd=.
        size_t at = out.find(" " + key);
        at = (at == std::string::npos) ? 0 : at + 1;  // idd= starts the text
        // The value ends at the next space, or at the end of the text for ant=, the last key.
        const size_t end = out.find(' ', at);
        out.replace(at, (end == std::string::npos ? out.size() : end) - at, change);
    }
    return out;
}

Bytes seq(uint8_t first, size_t count) {
    Bytes b;
    for (size_t i = 0; i < count; ++i) b.push_back(static_cast<uint8_t>(first + i));
    return b;
}

// One antenna record: antenna, extra info, RSSI, phase (16), extra value (16).
const Bytes kAntenna1 = {0x01, 0x02, 0x03, 0x01, 0x23, 0xFF, 0xFE};
// A complete antenna block: the number of records, here 1, then seven bytes for each record.
const Bytes kBlock1 = cat({{0x01}, kAntenna1});
// The two 16-bit values are read high byte first: 0x0123 is 291 and 0xFFFE is 65534.
const std::string kBlock1Fields = "ant=[1,2,3,291,65534]";
// Eight different bytes, E0 to E7, so reversed or shifted copies are noticed.
const Bytes kUid8 = seq(0xE0, 8);
const std::string kUid8Hex = "E0E1E2E3E4E5E6E7";

// ------------------------------------------------------------ data sets

struct DataSetCase {
    const char* name;
    // Antenna mode puts one byte before the TR type; 0x55 and 0x00 are both accepted there. Most
    // types then end with an antenna block, whose count may be 0. ISO 15693 also gains a length
    // byte for the IDD, which it lacks otherwise. Jewel, SR176, SRIxx and FeliCa are refused in
    // antenna mode right after the type byte, so two bytes are consumed.
    bool antennaMode;
    // How many IDD bytes follow depends on the type. For 14443-A a UID info of 2 means ten bytes;
    // 0, 1 and 0xFF mean seven, stored with a zero in front to make eight. Jewel's six bytes get
    // two zeros in front. An EPC length counts the PC and XPC words too: 0x0E = 14 leaves 12 bytes
    // after the PC, or 10 when bit 0x02 in the first PC byte, as in 0x32, announces an XPC word.
    Bytes set;  // from the leading or TR-type byte on
    // -104 stands for a type or length that is not accepted, -102 for a data set that ends too
    // early.
    int result;
    // Also filled for failing cases: what was read before the failure stays in the item, so an
    // unknown type still shows tr=7.
    std::string fields;  // "key=value" changes against a default item
    // Given where parsing stops before the end of the bytes, because of a failure or because the
    // rest does not belong to the set. Plain Innovatron stops after 10 of 11 bytes: verlog 0x7F
    // has no bit 0x80, so no config byte follows. With 0x80 one does, and bit 0x40 in it announces
    // a length and the ATR.
    long consumed;       // -1: the whole set
};

// Built at the first call and shared by the two tests that walk through it.
const std::vector<DataSetCase>& dataSetCases() {
    static const std::vector<DataSetCase> cases = {
        {"I-Code1", false, cat({{0x00, 0x07}, kUid8}), 0, "idd=" + kUid8Hex + " tr=0 dsfid=7", -1},
        {"ISO 15693", false, cat({{0x03, 0x07}, kUid8}), 0, "idd=" + kUid8Hex + " tr=3 dsfid=7", -1},
        {"ISO 15693 antenna", true, cat({{0x55, 0x03, 0x07, 0x08}, kUid8, kBlock1}), 0,
         "idd=" + kUid8Hex + " tr=3 dsfid=7 " + kBlock1Fields, -1},
        {"ISO 15693 antenna, short IDD", true, {0x55, 0x03, 0x07, 0x02, 0xAA, 0xBB, 0x00}, 0,
         "idd=AABB tr=3 dsfid=7", -1},
        {"14443-A 10-byte UID", false, cat({{0x04, 0x04, 0x02}, seq(1, 10)}), 0,
         "idd=0102030405060708090A tr=4 aFlags=4 aUid=2", -1},
        {"14443-A 7-byte UID", false, cat({{0x04, 0x00, 0x01}, seq(1, 7)}), 0,
         "idd=0001020304050607 tr=4 aFlags=0 aUid=1", -1},
        {"14443-A antenna", true, cat({{0x00, 0x04, 0x80, 0xFF}, seq(1, 7), {0x00}}), 0,
         "idd=0001020304050607 tr=4 aFlags=128 aUid=255", -1},
        {"14443-B", false, cat({{0x05, 0x9A}, seq(1, 8)}), 0, "idd=0102030405060708 tr=5 bInfo=154", -1},
        {"14443-B antenna", true, cat({{0x00, 0x05, 0x9A}, seq(1, 8), kBlock1}), 0,
         "idd=0102030405060708 tr=5 bInfo=154 " + kBlock1Fields, -1},
        {"Jewel", false, cat({{0x08, 0xAA, 0xBB}, seq(1, 6)}), 0, "idd=0000010203040506 tr=8", -1},
        {"Jewel antenna", true, cat({{0x00, 0x08, 0xAA, 0xBB}, seq(1, 6)}), -104, "tr=8", 2},
        {"EPC", false, cat({{0x84, 0x01, 0x0E, 0x30, 0x00}, seq(1, 12)}), 0,
         "idd=0102030405060708090A0B0C tr=132 iddType=1 pc=12288", -1},
        {"EPC with XPC", false, cat({{0x84, 0x02, 0x0E, 0x32, 0x00, 0x12, 0x34}, seq(1, 10)}), 0,
         "idd=0102030405060708090A tr=132 iddType=2 pc=12800 xpc=4660", -1},
        {"EPC length 2", false, {0x84, 0x01, 0x02, 0x00, 0x00}, 0, "tr=132 iddType=1", -1},
        {"EPC length 2 with XPC", false, {0x84, 0x01, 0x02, 0x02, 0x00}, -104, "tr=132 iddType=1 pc=512", 5},
        {"EPC length 1", false, {0x84, 0x01, 0x01, 0x00}, -104, "tr=132 iddType=1", 3},
        {"3M3 antenna", true, cat({{0x00, 0x09, 0x01, 0x04, 0x30, 0x00, 0xAB, 0xCD}, kBlock1}), 0,
         "idd=ABCD tr=9 iddType=1 pc=12288 " + kBlock1Fields, -1},
        {"SR176", false, cat({{0x0A, 0x33}, seq(1, 8)}), 0, "idd=0102030405060708 tr=10 sr=51", -1},
        {"SRIxx", false, cat({{0x0B, 0x33}, seq(1, 8)}), 0, "idd=0102030405060708 tr=11 sr=51", -1},
        {"SR176 antenna", true, cat({{0x00, 0x0A, 0x33}, seq(1, 8)}), -104, "tr=10", 2},
        {"SRIxx antenna", true, cat({{0x00, 0x0B, 0x33}, seq(1, 8)}), -104, "tr=11", 2},
        {"FeliCa", false, cat({{0x0D, 0x10}, seq(1, 16)}), 0, "idd=0102030405060708090A0B0C0D0E0F10 tr=13", -1},
        {"FeliCa length 8", false, cat({{0x0D, 0x08}, seq(1, 16)}), -104, "tr=13", 2},
        {"FeliCa antenna", true, cat({{0x00, 0x0D, 0x10}, seq(1, 16)}), -104, "tr=13", 2},
        {"Innovatron plain", false, cat({{0x10}, seq(1, 8), {0x7F, 0xEE}}), 0,
         "idd=0102030405060708 tr=16 verlog=127", 10},
        {"Innovatron config", false, cat({{0x10}, seq(1, 8), {0x80, 0xBF, 0xEE}}), 0,
         "idd=0102030405060708 tr=16 verlog=128 config=191", 11},
        {"Innovatron ATR", false, cat({{0x10}, seq(1, 8), {0x80, 0x40, 0x02, 0xA1, 0xA2}}), 0,
         "idd=0102030405060708 tr=16 verlog=128 config=64 atr=A1A2", -1},
        {"Innovatron antenna", true, cat({{0x00, 0x10}, seq(1, 8), {0x01}, kBlock1}), 0,
         "idd=0102030405060708 tr=16 verlog=1 " + kBlock1Fields, -1},
        {"ASK CTx", false, cat({{0x11, 0x01, 0x02, 0x03, 0xF4}, seq(1, 8)}), 0,
         "idd=0102030405060708 tr=17 ctx=1,2,3,244", -1},
        {"ASK CTx antenna", true, cat({{0x00, 0x11, 0x01, 0x02, 0x03, 0xF4}, seq(1, 8), kBlock1}), 0,
         "idd=0102030405060708 tr=17 ctx=1,2,3,244 " + kBlock1Fields, -1},
        {"EM4222", false, {0x83, 0x05, 0x03, 0xA1, 0xA2, 0xA3}, 0, "idd=A1A2A3 tr=131 iddType=5", -1},
        {"EM4222 antenna", true, cat({{0x00, 0x83, 0x05, 0x01, 0xA1}, kBlock1}), 0,
         "idd=A1 tr=131 iddType=5 " + kBlock1Fields, -1},
        {"barcode", false, {0xC2, 0x00, 0x03, 0x41, 0x42, 0x43}, 0, "idd=414243 tr=194", -1},
        {"barcode antenna reads no block", true, {0x00, 0xC2, 0x00, 0x02, 0x41, 0x42, 0x01, 0x09}, 0,
         "idd=4142 tr=194", 6},
        {"unknown type", false, {0x07, 0x01, 0x02}, -104, "tr=7", 1},
        {"unknown type antenna", true, {0x00, 0x07, 0x01}, -104, "tr=7", 2},
    };
    return cases;
}

TEST(InventoryDataSets, EveryTypeWithAndWithoutAntennaMode) {
    PlBase pl;
    for (const DataSetCase& c : dataSetCases()) {
        SCOPED_TRACE(c.name);
        auto p = payloadOf(c.set);
        TagItem item;
        EXPECT_EQ(c.result, pl.parseInventoryTrTypeXX(*p, item, c.antennaMode));
        // The whole item is compared as text, so a value that lands in the wrong field fails the
        // case as well.
        EXPECT_EQ(with(c.fields), fieldsOf(item));
        // The end position matters because an answer holds its data sets back to back; one byte
        // too many or too few would shift each set behind it.
        EXPECT_EQ(c.consumed < 0 ? static_cast<long>(c.set.size()) : c.consumed, cursorIndex(*p));
    }
}

// Every set that parses, cut anywhere before its end, gives -102 with no
// IDD, ATR or antenna block half copied: each is either untouched or the
// complete one.
TEST(InventoryDataSets, EveryTruncationIsALengthError) {
    PlBase pl;
    for (const DataSetCase& c : dataSetCases()) {
        // Sets that fail anyway are left out, as their shortened forms can give -104 too.
        if (c.result != 0) continue;
        auto full = payloadOf(c.set);
        TagItem complete;
        ASSERT_EQ(0, pl.parseInventoryTrTypeXX(*full, complete, c.antennaMode)) << c.name;
        // The part the parser really consumed, not the size of the set. Plain Innovatron carries a
        // byte that is not its own, and cutting only that one off would not be an error.
        const size_t end = static_cast<size_t>(cursorIndex(*full));
        // Starts with an empty payload and ends one byte short of the complete set.
        for (size_t n = 0; n < end; ++n) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(n) + " bytes");
            auto p = payloadOf(Bytes(c.set.begin(), c.set.begin() + n));
            TagItem item;
            EXPECT_EQ(-102, pl.parseInventoryTrTypeXX(*p, item, c.antennaMode));
            // The cursor must not run past the bytes that are there.
            EXPECT_LE(cursorIndex(*p), static_cast<long>(n));
            EXPECT_TRUE(item.idd.empty() || item.idd == complete.idd) << hex(item.idd);
            EXPECT_TRUE(item.innovatron_Atr.empty() || item.innovatron_Atr == complete.innovatron_Atr);
            // The antenna block is the last part of a set, so it is incomplete in each of these
            // cuts and nothing of it may appear.
            EXPECT_TRUE(item.rssiItems.empty());
        }
    }
}

TEST(InventoryDataSets, AntennaBlock) {
    PlBase pl;
    // Limits of the 16-bit fields: 0x0FFF is 4095 and the last word is 0; the RSSI 0xC8 is 200 and
    // must not turn negative.
    const Bytes second = {0x04, 0x00, 0xC8, 0x0F, 0xFF, 0x00, 0x00};
    // A complete block takes 1 + 2 * 7 = 15 bytes for two records. With 13 bytes where 14 are
    // needed, only the count is consumed and no record is taken, not even the complete first one.
    // A count of 0 succeeds and clears the list, leaving the byte behind it unread.
    struct Case {
        const char* name;
        Bytes block;
        int result;
        std::string antennas;
        long consumed;
    } cases[] = {
        {"none", {0x00, 0x77}, 0, "", 1},
        {"two in order", cat({{0x02}, kAntenna1, second}), 0, "[1,2,3,291,65534][4,0,200,4095,0]", 15},
        {"two with 13 bytes", cat({{0x02}, kAntenna1, Bytes(second.begin(), second.end() - 1)}), -102, "old", 1},
        {"count missing", {}, -102, "old", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TagItem item;
        item.rssiItems.resize(1);  // an earlier record, replaced only by a complete block
        // Recorded before parsing, so the cases marked old can prove that the item did not change
        // at all.
        const std::string old = fieldsOf(item);
        auto p = payloadOf(c.block);
        EXPECT_EQ(c.result, pl.parseInventoryAntennas(*p, item));
        if (c.antennas == "old") {
            EXPECT_EQ(old, fieldsOf(item));
        } else {
            EXPECT_EQ(with("ant=" + c.antennas), fieldsOf(item));
        }
        EXPECT_EQ(c.consumed, cursorIndex(*p));
    }
}

TEST(InventoryDataSets, EachFailureWritesOneResultLine) {
    PlBase pl;
    payloadtest::RecordingLogger log(7);
    log.setLogConditions(payloadtest::kLogErrorOnly, '\n');
    pl.setLogger(&log);
    struct Case {
        Bytes set;
        bool antennaMode;
        const char* text;
    } cases[] = {
        {{0x03, 0x07, 0x01}, false, "LibError=-102"},
        {{0x00}, true, "LibError=-102"},
        {{0x07}, false, "LibError=-104"},
        {{0x00, 0x0D, 0x10}, true, "LibError=-104"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, because the check below counts the lines of a single call.
        log.clearLines();
        auto p = payloadOf(c.set);
        TagItem item;
        // Only the failure as such is checked here; which code it was follows from the log text.
        EXPECT_NE(0, pl.parseInventoryTrTypeXX(*p, item, c.antennaMode));
        const auto messages = log.messages();
        // Exactly one line, however deep in the parser the failure arose: at the type, in the
        // fixed fields or at a missing byte.
        ASSERT_EQ(1u, messages.size()) << c.text;
        EXPECT_NE(std::string::npos, messages[0].find(c.text)) << messages[0];
    }
    log.clearLines();
    auto p = payloadOf(cat({{0x03, 0x07}, kUid8}));
    TagItem item;
    EXPECT_EQ(0, pl.parseInventoryTrTypeXX(*p, item, false));
    EXPECT_TRUE(log.messages().empty());
    // The logger is declared after pl and so destroyed before it; detaching it leaves no dangling
    // pointer.
    pl.setLogger(nullptr);
}

// ------------------------------------------------------------ exchange

using Inventory = payloadtest::PayloadCommand;

// An ISO 15693 data set whose last UID byte is tag.
Bytes iso15693Set(uint8_t tag) { return {0x03, 0x00, 0xE0, 0x04, 0, 0, 0, 0, 0, tag}; }

// The count always matches the sets given, in a single byte. Cases with a wrong count therefore
// append bytes afterwards or write the header by hand.
Bytes answerWith(uint8_t status, const std::vector<Bytes>& sets) {
    Bytes out = {0xB0, status, static_cast<uint8_t>(sets.size())};
    for (const Bytes& s : sets) out.insert(out.end(), s.begin(), s.end());
    return out;
}

// The mode decides which of the other parameters go into the request; a test sets those it needs.
InventoryParam paramOf(uint8_t mode) {
    InventoryParam p;
    p.mode = mode;
    return p;
}

TEST_F(Inventory, RequestBytes) {
    // Status 0x01 without data: each call returns 1, no data set is parsed, and items stays empty
    // to the end.
    answer(0xB0, {0xB0, 0x01});
    struct Case {
        const char* name;
        bool newInventory;
        InventoryParam param;
        Bytes request;
    };
    // Mode bit 0x10 adds the antenna mask, 0x40 the response time and 0x08 a count with the
    // transponder types. Asking for more data sets 0x80 on top, so 0x10 becomes 0x90.
    InventoryParam antennas = paramOf(0x10);
    antennas.antennaMask = 0x0F;
    // Mode 0x50 asks for mask and time together, but only the mask 0x03 is sent; the 500 ms are
    // left out.
    InventoryParam both = paramOf(0x50);  // the antenna byte wins
    both.antennaMask = 0x03;
    both.responseTime = 500;
    InventoryParam types = paramOf(0x08);
    types.transponderTypes = {0x03, 0x84};
    std::vector<Case> cases = {
        {"plain", true, paramOf(0x00), {0xB0, 0x01, 0x00}},
        {"more data", false, paramOf(0x00), {0xB0, 0x01, 0x80}},
        {"antennas, new", true, antennas, {0xB0, 0x01, 0x10, 0x0F}},
        {"antennas, more", false, antennas, {0xB0, 0x01, 0x90, 0x0F}},
        {"antenna and time", true, both, {0xB0, 0x01, 0x50, 0x03}},
        {"types", true, types, {0xB0, 0x01, 0x08, 0x02, 0x03, 0x84}},
    };
    // The time is sent in steps of 100 ms, rounded up so that it is never shorter than asked for:
    // 1 and 100 ms give 1, 101 ms gives 2 and 1000 ms gives 10.
    for (int ms : {1, 100, 101, 1000}) {
        InventoryParam time = paramOf(0x40);
        time.responseTime = ms;
        cases.push_back({"response time", true, time,
                         {0xB0, 0x01, 0x40, static_cast<uint8_t>((ms + 99) / 100)}});
    }
    std::vector<TagItem> items;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(1, run([&](PlBase& pl, PlBuf& b) { return pl.inventory_B001(b, c.newInventory, c.param, items); }));
        // The last recorded request, as all cases share one reader.
        EXPECT_EQ(c.request, sent().back());
    }
    EXPECT_TRUE(items.empty());

    InventoryParam tooMany = paramOf(0x08);
    // The list is preceded by a one-byte count, which cannot express 256.
    tooMany.transponderTypes.assign(256, 0x03);
    const size_t before = sent().size();
    EXPECT_EQ(-103, run([&](PlBase& pl, PlBuf& b) { return pl.inventory_B001(b, true, tooMany, items); }));
    EXPECT_EQ(before, sent().size());
    // A code goes as one byte; one beyond it would name another type.
    for (const int32_t code : {0x103, -1}) {
        SCOPED_TRACE(code);
        InventoryParam wide = paramOf(0x08);
        // The valid code in front shows that later entries are checked too, and that nothing is
        // sent when one of them fails.
        wide.transponderTypes = {0x03, code};
        EXPECT_EQ(-103, run([&](PlBase& pl, PlBuf& b) { return pl.inventory_B001(b, true, wide, items); }));
        EXPECT_EQ(before, sent().size());
    }
}

TEST_F(Inventory, ListFormResults) {
    std::vector<TagItem> items(1);  // an entry from before, which stays
    const InventoryParam plain = paramOf(0x00);
    // Status 0x94 delivers items just like 0x00 but is returned as it is, so the caller knows to
    // ask for more. Other reader states give no items, even with data behind them. A count that is
    // too small gives -104 for the bytes left over, one that is too large gives -102.
    struct Case {
        const char* name;
        Bytes answer;
        int result;
        std::vector<int> added;  // last UID byte of each item appended
    } cases[] = {
        {"count 0", answerWith(0x00, {}), 0, {}},
        {"no transponder", {0xB0, 0x01}, 0x01, {}},
        {"reader status with data", {0xB0, 0x83, 0x01, 0x03, 0x00}, 0x83, {}},
        {"more data", answerWith(0x94, {iso15693Set(1), iso15693Set(2), iso15693Set(3)}), 0x94, {1, 2, 3}},
        // An answer hands over its items only when every data set read as
        // its count says.
        {"unknown second type", answerWith(0x00, {iso15693Set(4), {0x07}, iso15693Set(5)}), -104, {}},
        {"bytes behind the last set", cat({answerWith(0x00, {iso15693Set(6)}), {0x03, 0x00}}), -104, {}},
        {"count 1 with two sets", cat({answerWith(0x00, {iso15693Set(7)}), iso15693Set(8)}), -104, {}},
        {"count 2 with one set", cat({{0xB0, 0x00, 0x02}, iso15693Set(9)}), -102, {}},
        {"count missing", {0xB0, 0x00}, -102, {}},
        {"answer too short", {0xB0}, -102, {}},
        {"other command", {0xB1, 0x00, 0x00}, payloadtest::kAnswerOfAnotherCommand, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer(0xB0, c.answer);
        // The list grows from case to case, so each one is measured against its size just before
        // the call.
        const size_t before = items.size();
        EXPECT_EQ(c.result, run([&](PlBase& pl, PlBuf& b) { return pl.inventory_B001(b, true, plain, items); }));
        // Fatal on a mismatch, because the new entries are indexed next.
        ASSERT_EQ(before + c.added.size(), items.size());
        for (size_t i = 0; i < c.added.size(); ++i) {
            EXPECT_EQ(3, items[before + i].trType);
            EXPECT_EQ(c.added[i], items[before + i].idd.back());
        }
    }
    // The first entry still has the default type -1, so results were appended and the list was
    // never rebuilt.
    EXPECT_EQ(-1, items[0].trType);

    answer(0xB0, {0xB0, 0x00, 0x02, 0x03, 0x00});  // two announced, the first cut short
    EXPECT_EQ(-102, run([&](PlBase& pl, PlBuf& b) { return pl.inventory_B001(b, true, plain, items); }));
}

TEST_F(Inventory, AntennaModeDataSets) {
    InventoryParam param = paramOf(0x10);
    param.antennaMask = 0x03;
    // Three sets in one answer: one with an antenna block, a barcode without any, and one whose
    // block has the count 0. Each must be read to exactly its end, or the next would start at the
    // wrong byte.
    answer(0xB0, answerWith(0x00, {cat({{0x01, 0x03, 0x07, 0x08}, kUid8, kBlock1}),
                                   {0x02, 0xC2, 0x00, 0x01, 0x42},
                                   cat({{0x01, 0x04, 0x00, 0x00}, seq(1, 7), {0x00}})}));
    std::vector<TagItem> items;
    EXPECT_EQ(0, run([&](PlBase& pl, PlBuf& b) { return pl.inventory_B001(b, true, param, items); }));
    ASSERT_EQ(3u, items.size());
    EXPECT_EQ(with("idd=" + kUid8Hex + " tr=3 dsfid=7 " + kBlock1Fields), fieldsOf(items[0]));
    EXPECT_EQ(with("idd=42 tr=194"), fieldsOf(items[1]));
    EXPECT_EQ(with("idd=0001020304050607 tr=4 aFlags=0 aUid=0"), fieldsOf(items[2]));

    // The same sets read without antenna mode do not parse.
    items.clear();
    // Without antenna mode the leading 0x01 is taken for the TR type. The mode of the request thus
    // has to fit the answer, as nothing in the answer tells the two forms apart here.
    EXPECT_EQ(-104, run([&](PlBase& pl, PlBuf& b) { return pl.inventory_B001(b, true, paramOf(0x00), items); }));
    EXPECT_TRUE(items.empty());
}

TEST_F(Inventory, ReaderStatusIsLogged) {
    auto log = logWith(payloadtest::kLogErrorOnly);
    std::vector<TagItem> items;
    answer(0xB0, answerWith(0x00, {iso15693Set(1)}));
    EXPECT_EQ(0, run([&](PlBase& pl, PlBuf& b) { return pl.inventory_B001(b, true, paramOf(0), items); }));
    EXPECT_TRUE(log->messages().empty());
    answer(0xB0, {0xB0, 0x01});
    EXPECT_EQ(1, run([&](PlBase& pl, PlBuf& b) { return pl.inventory_B001(b, true, paramOf(0), items); }));
    const auto messages = log->messages();
    ASSERT_EQ(1u, messages.size());
    // The state is written without padding, as 0x1 and not 0x01.
    EXPECT_NE(std::string::npos, messages[0].find("RdrState=0x1:")) << messages[0];
    // The line names the command method, not a parser below it.
    EXPECT_NE(std::string::npos, log->lines()[0].find("inventory_B001")) << log->lines()[0];
}

TEST_F(Inventory, QueueFormKeepsTheNewestItems) {
    PlBase::TagItemQueue queue;
    const InventoryParam plain = paramOf(0x00);
    // Numbers the items through their last UID byte, so the order and any gaps can be read off the
    // queue. The numbers here stay below 256.
    auto setsFrom = [](int first, int count) {
        std::vector<Bytes> sets;
        for (int i = 0; i < count; ++i) sets.push_back(iso15693Set(static_cast<uint8_t>(first + i)));
        return sets;
    };

    // With room for no items the answer is still parsed and its status returned, but nothing is
    // kept.
    queue.setMaxItemCount(0);
    answer(0xB0, answerWith(0x94, setsFrom(0, 3)));
    EXPECT_EQ(0x94, run([&](PlBase& pl, PlBuf& b) { return pl.inventory_B001(b, true, plain, queue); }));
    EXPECT_EQ(0u, queue.itemCount());

    // Room for 100 items while two answers bring 80 + 70 = 150, numbered 0 to 149. The oldest 50
    // are dropped and 50 to 149 remain.
    queue.setMaxItemCount(100);
    answer(0xB0, answerWith(0x94, setsFrom(0, 80)));
    EXPECT_EQ(0x94, run([&](PlBase& pl, PlBuf& b) { return pl.inventory_B001(b, true, plain, queue); }));
    answer(0xB0, answerWith(0x00, setsFrom(80, 70)));
    // The second call asks for more data, which shows as 0x80 in the request checked below, and
    // adds to what the queue already holds.
    EXPECT_EQ(0, run([&](PlBase& pl, PlBuf& b) { return pl.inventory_B001(b, false, plain, queue); }));
    EXPECT_EQ((Bytes{0xB0, 0x01, 0x80}), sent().back());
    ASSERT_EQ(100u, queue.itemCount());
    std::unique_ptr<const TagItem> item;
    for (int expected = 50; expected < 150; ++expected) {
        // Items come out oldest first. The check is fatal because item is dereferenced right after
        // it.
        ASSERT_TRUE(queue.pop(item));
        EXPECT_EQ(expected, item->idd.back());
    }

    answer(0xB0, answerWith(0x00, {iso15693Set(1), {0x07}, iso15693Set(2)}));
    // The loop above has emptied the queue. The good first set must not reach it either, because
    // the second set makes the whole answer fail, just as in the list form.
    EXPECT_EQ(-104, run([&](PlBase& pl, PlBuf& b) { return pl.inventory_B001(b, true, plain, queue); }));
    EXPECT_EQ(0u, queue.itemCount());
}

}  // namespace
