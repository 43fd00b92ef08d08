// Tests of the simulated reader's transponder field: raw host-mode requests
// over a plain loopback socket, answers read with the independent framing of
// testFrames.h.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "simRawHost.h"
#include "simReader.h"

namespace {

using sim::Bytes;
using sim::Iso15693Tag;
using sim::Mode;
using sim::ReaderState;
using sim::SimReader;


// Takes the left operand by value, so calls can be nested and the shared constants stay unchanged.
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Bytes kUidA{0xE0, 0x04, 0x01, 0x00, 0x12, 0x34, 0x56, 0x78};
const Bytes kUidB{0xE0, 0x04, 0x01, 0x00, 0x9A, 0xBC, 0xDE, 0xF0};
const Bytes kUidC{0xE0, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};

using Host = simtest::RawHost;

// Three ISO 15693 transponders, the card and the EPC transponder.
void fullField(ReaderState& s) {
    // The DSFIDs differ so that a data set can be told apart by more than its UID. The third
    // transponder has 400 blocks of 8 bytes; the card and the EPC transponder keep their defaults,
    // which kSetCard and kSetEpc must match.
    auto a = Iso15693Tag::make(kUidA);
    a.dsfid = 0x11;
    auto b = Iso15693Tag::make(kUidB);
    b.dsfid = 0x22;
    auto c = Iso15693Tag::make(kUidC, 400, 8);
    c.dsfid = 0x33;
    s.field.iso15693 = {a, b, c};
    s.field.iso14443a = sim::Iso14443ACard{};
    s.field.epc = sim::EpcTag{};
}

// An ISO 15693 set is the type 0x03, the DSFID given in fullField and the eight UID bytes.
const Bytes kSetA = cat({0x03, 0x11}, kUidA);
const Bytes kSetB = cat({0x03, 0x22}, kUidB);
const Bytes kSetC = cat({0x03, 0x33}, kUidC);
// The last seven bytes are the UID. The select tests send the same seven with a 0x00 in front.
const Bytes kSetCard{0x04, 0x00, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x04};
// The length 0x000E is 14: two PC bytes (30 00) and twelve EPC bytes.
const Bytes kSetEpc{0x84, 0x00, 0x0E, 0x30, 0x00, 0x30, 0x08, 0x33, 0xB2, 0xDD, 0xD9, 0x01, 0x40, 0x00, 0x00, 0x00, 0x01};

// Addressed ISO 15693 request: B0, the code, mode 0x01 | options, the UID, the parameters.
Bytes addressed(uint8_t code, const Bytes& uid, const Bytes& params = {}, uint8_t options = 0x00) {
    // The options are further bits of the mode byte, so option 0x20 gives mode 0x21. For example,
    // addressed(0x23, kUidA, {0x01, 0x02}, 0x08) sends B0 23 09, the UID, then 01 02.
    return cat(cat({0xB0, code, static_cast<uint8_t>(0x01 | options)}, uid), params);
}

}  // namespace

// Inventory pages: pageSize sets per answer, 0x94 while more remain, the
// request's bit 0x80 fetching the next page; the data-set layouts of the
// three transponder types; quiet transponders and filtered types left out.
TEST(SimHostModeInventory, PagesLayoutsAndFilters) {
    struct Case {
        const char* name;
        uint8_t pageSize;
        std::vector<Bytes> requests;
        std::vector<Bytes> answers;
    };
    // The expected order is that of the field: ISO 15693 transponders first, then the card, then
    // the EPC transponder.
    const Bytes all = cat(cat(cat(cat(kSetA, kSetB), kSetC), kSetCard), kSetEpc);
    // Five sets in pages of two come as 2, 2 and 1, and the page after the last is an empty one
    // with status 0x00. In mode 0x48, bit 0x08 announces a counted type list (02, then 84 04) and
    // bit 0x40 the response time byte behind it. The sets still come in field order, card before
    // EPC, not in the order of the list.
    const std::vector<Case> cases = {
        {"one page", 255, {{0xB0, 0x01, 0x00}}, {cat({0xB0, 0x00, 0x05}, all)}},
        {"pages of two",
         2,
         {{0xB0, 0x01, 0x00}, {0xB0, 0x01, 0x80}, {0xB0, 0x01, 0x80}, {0xB0, 0x01, 0x80}},
         {cat({0xB0, 0x94, 0x02}, cat(kSetA, kSetB)), cat({0xB0, 0x94, 0x02}, cat(kSetC, kSetCard)),
          cat({0xB0, 0x00, 0x01}, kSetEpc), {0xB0, 0x00, 0x00}}},
        {"new inventory restarts", 4,
         {{0xB0, 0x01, 0x00}, {0xB0, 0x01, 0x00}},
         {cat({0xB0, 0x94, 0x04}, cat(cat(cat(kSetA, kSetB), kSetC), kSetCard)),
          cat({0xB0, 0x94, 0x04}, cat(cat(cat(kSetA, kSetB), kSetC), kSetCard))}},
        {"types 0x84 and 0x04, response time", 255,
         {{0xB0, 0x01, 0x48, 0x02, 0x84, 0x04, 0x0A}},
         {cat({0xB0, 0x00, 0x02}, cat(kSetCard, kSetEpc))}},
        {"no type present", 255, {{0xB0, 0x01, 0x08, 0x01, 0x05}}, {{0xB0, 0x01}}},
        {"type list longer than the request", 255, {{0xB0, 0x01, 0x08, 0x03, 0x03}}, {{0xB0, 0x81}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new host for each case keeps a half-read inventory from leaking into the next one.
        Host h;
        h.state([&](ReaderState& s) {
            fullField(s);
            s.field.pageSize = c.pageSize;
        });
        // The requests of a case go to the same host in order, since a next-page request depends
        // on the inventory before it.
        for (size_t i = 0; i < c.requests.size(); ++i) EXPECT_EQ(h.ask(c.requests[i]), c.answers[i]) << "request " << i;
    }
}

TEST(SimHostModeInventory, AntennaModeQuietEmptyAndEndlessMoreData) {
    Host h;
    h.state([](ReaderState& s) {
        auto a = Iso15693Tag::make(kUidA);
        // An antenna entry takes seven bytes on the wire, its two 16-bit values high byte first:
        // the first entry becomes 01 00 40 01 02 03 04.
        a.antennas = {{1, 0x00, 0x40, 0x0102, 0x0304}, {2, 0x01, 0x30, 0x0000, 0xFFFF}};
        auto b = Iso15693Tag::make(kUidB);
        // The quiet transponder must be missing from the answers below, which leaves two sets: A
        // and the EPC transponder.
        b.quiet = true;
        s.field.iso15693 = {a, b};
        sim::EpcTag e;
        e.pc = 0x3200;  // bit 9: the XPC word follows
        e.xpcW1 = 0xABCD;
        e.idd = {0x01, 0x02};
        s.field.epc = e;
    });
    // Lead byte (bytes after it), 03, DSFID, UID length, UID, antenna block.
    const Bytes setA = cat(cat({0x1A, 0x03, 0x00, 0x08}, kUidA),
                           {0x02, 0x01, 0x00, 0x40, 0x01, 0x02, 0x03, 0x04, 0x02, 0x01, 0x30, 0x00, 0x00, 0xFF, 0xFF});
    // The lead byte 0x11 counts the 17 bytes behind it. The inner length 0x0006 covers PC, XPC
    // word and the two identifier bytes. No antennas were set for this transponder, so it reports
    // a single entry for antenna 1 with zero values.
    const Bytes setEpc{0x11, 0x84, 0x00, 0x06, 0x32, 0x00, 0xAB, 0xCD, 0x01, 0x02, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    // Mode bit 0x10 brings in the antenna byte (0x0F) and switches the answer to sets with lead
    // byte and antenna block.
    EXPECT_EQ(h.ask({0xB0, 0x01, 0x10, 0x0F}), cat(cat({0xB0, 0x00, 0x02}, setA), setEpc));

    // Endless more data: every page 0x94, the field repeating.
    h.state([](ReaderState& s) {
        s.field.pageSize = 1;
        s.field.endlessMoreData = true;
    });
    // Without antenna mode the same transponder is reported without lead byte, UID length and
    // antenna block.
    const Bytes setPlainA = cat({0x03, 0x00}, kUidA);
    EXPECT_EQ(h.ask({0xB0, 0x01, 0x00}), cat({0xB0, 0x94, 0x01}, setPlainA));
    EXPECT_EQ(h.ask({0xB0, 0x01, 0x80}), (Bytes{0xB0, 0x94, 0x01, 0x84, 0x00, 0x06, 0x32, 0x00, 0xAB, 0xCD, 0x01, 0x02}));
    // The field holds two visible transponders, so the third page starts again with A.
    EXPECT_EQ(h.ask({0xB0, 0x01, 0x80}), cat({0xB0, 0x94, 0x01}, setPlainA));

    h.state([](ReaderState& s) { s.field.empty = true; });
    EXPECT_EQ(h.ask({0xB0, 0x01, 0x00}), (Bytes{0xB0, 0x01}));
    // Next-page requests and the inventory of the empty field count too: one with antennas, three
    // endless pages and the last one make five.
    EXPECT_EQ(h.field().inventories, 5u);
}

// Select: by the UID the inventory reported, card information on request,
// the tag driver recorded, one selected transponder at a time.
TEST(SimHostModeSelect, CardInformationDriverAndErrors) {
    struct Case {
        const char* name;
        Bytes request;
        Bytes answer;
    };
    // The card's seven UID bytes with a 0x00 in front, making eight.
    const Bytes cardIdd{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x04};
    const Bytes cardInfo{0x00, 0x44, 0x20, 0x05, 0x75, 0x77, 0x81, 0x02};
    // Mode bit 0x20 asks for card information, 0x40 puts a tag driver byte in front of the UID and
    // 0x10 a UID length byte. The answer then carries a format byte: 0x00 with nothing behind it
    // for ISO 15693, 0x01 and the information for the card. In the last case ten bytes are
    // announced and two follow, which gives 0x81.
    const std::vector<Case> cases = {
        {"ISO 15693", cat({0xB0, 0x25, 0x01}, kUidA), {0xB0, 0x00}},
        {"ISO 15693 with card information", cat({0xB0, 0x25, 0x21}, kUidA), {0xB0, 0x00, 0x00}},
        {"card", cat({0xB0, 0x25, 0x01}, cardIdd), {0xB0, 0x00}},
        {"card with card information", cat({0xB0, 0x25, 0x21}, cardIdd), cat({0xB0, 0x00, 0x01}, cardInfo)},
        {"card with driver and card information", cat({0xB0, 0x25, 0x61, 0x03}, cardIdd),
         cat({0xB0, 0x00, 0x01}, cardInfo)},
        {"length byte", cat({0xB0, 0x25, 0x11, 0x08}, kUidB), {0xB0, 0x00}},
        {"unknown UID", cat({0xB0, 0x25, 0x01}, kUidC), {0xB0, 0x01}},
        {"UID shorter than announced", {0xB0, 0x25, 0x11, 0x0A, 0x01, 0x02}, {0xB0, 0x81}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Host h;
        h.state([](ReaderState& s) {
            s.field.iso15693 = {Iso15693Tag::make(kUidA), Iso15693Tag::make(kUidB)};
            // B starts out selected, so the other selects have to succeed with a transponder
            // already selected, and the length byte case selects one that already is.
            s.field.iso15693[1].selected = true;
            s.field.iso14443a = sim::Iso14443ACard{};
        });
        EXPECT_EQ(h.ask(c.request), c.answer);
    }

    Host h;
    h.state([](ReaderState& s) {
        s.field.iso15693 = {Iso15693Tag::make(kUidA)};
        sim::Iso14443ACard card;
        card.flags = 0x04;  // 10-byte UID
        card.uid = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        card.cardInfoFormat = 0x03;
        card.cardInfo = {0x00, 0x04, 0x08};
        s.field.iso14443a = card;
    });
    // Mode 0x71 combines the three options. The driver byte 0x05 comes first, then the length
    // 0x0A, then the ten UID bytes; the answer has the format 0x03 and the information set above.
    EXPECT_EQ(h.ask({0xB0, 0x25, 0x71, 0x05, 0x0A, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
              (Bytes{0xB0, 0x00, 0x03, 0x00, 0x04, 0x08}));
    EXPECT_TRUE(h.field().iso14443a->selected);
    EXPECT_EQ(h.field().iso14443a->lastTagDriver, std::optional<uint8_t>(0x05));
    EXPECT_EQ(h.ask(cat({0xB0, 0x25, 0x01}, kUidA)), (Bytes{0xB0, 0x00}));
    EXPECT_TRUE(h.field().iso15693[0].selected);
    // Selecting A releases the card, so the single selection holds across transponder types.
    EXPECT_FALSE(h.field().iso14443a->selected);

    // The same select succeeded just before, so the 0x95 with error code 0x0F can come just from
    // the script.
    h.state([](ReaderState& s) { s.field.scriptIsoError(0x25, 0x0F); });
    EXPECT_EQ(h.ask(cat({0xB0, 0x25, 0x01}, kUidA)), (Bytes{0xB0, 0x95, 0x0F}));
}

// Blocks go out and come in last byte first; the model keeps the host's
// order. Extended block numbers reach blocks above 255.
TEST(SimHostModeIso15693, BlockRoundTripWithReversedBytesAndExtendedNumbers) {
    Host h;
    // A has the default 28 blocks of 4 bytes; C has 400, enough to need block numbers that do not
    // fit in one byte.
    h.state([](ReaderState& s) { s.field.iso15693 = {Iso15693Tag::make(kUidA), Iso15693Tag::make(kUidC, 400, 4)}; });

    // Write blocks 1 and 2 of A: 04 03 02 01 on the wire is 01 02 03 04 in the block.
    EXPECT_EQ(h.ask(addressed(0x24, kUidA, {0x01, 0x02, 0x04, 0x04, 0x03, 0x02, 0x01, 0x08, 0x07, 0x06, 0x05})),
              (Bytes{0xB0, 0x00}));
    EXPECT_EQ(h.field().iso15693[0].blocks[1].data, (Bytes{0x01, 0x02, 0x03, 0x04}));
    EXPECT_EQ(h.field().iso15693[0].blocks[2].data, (Bytes{0x05, 0x06, 0x07, 0x08}));
    // The answer gives count and block size, then for each block a security status byte followed
    // by its reversed data.
    EXPECT_EQ(h.ask(addressed(0x23, kUidA, {0x01, 0x02})),
              (Bytes{0xB0, 0x00, 0x02, 0x04, 0x00, 0x04, 0x03, 0x02, 0x01, 0x00, 0x08, 0x07, 0x06, 0x05}));

    // Lock block 2, then read with the security status option, then write it.
    EXPECT_EQ(h.ask(addressed(0x22, kUidA, {0x02, 0x01})), (Bytes{0xB0, 0x00}));
    // Option 0x08 makes the lock visible: the status byte in front of block 2 is now 0x01.
    EXPECT_EQ(h.ask(addressed(0x23, kUidA, {0x01, 0x02}, 0x08)),
              (Bytes{0xB0, 0x00, 0x02, 0x04, 0x00, 0x04, 0x03, 0x02, 0x01, 0x01, 0x08, 0x07, 0x06, 0x05}));
    // Reads the security status alone, for three blocks from block 1; the middle one is the locked
    // block 2.
    EXPECT_EQ(h.ask(addressed(0x2C, kUidA, {0x01, 0x03})), (Bytes{0xB0, 0x00, 0x03, 0x00, 0x01, 0x00}));
    // The write covers a free and a locked block. It stops at the locked one and names it behind
    // the error code: 0x12, block 0x02.
    EXPECT_EQ(h.ask(addressed(0x24, kUidA, {0x01, 0x02, 0x04, 0, 0, 0, 0, 0, 0, 0, 0})),
              (Bytes{0xB0, 0x95, 0x12, 0x02}));
    EXPECT_EQ(h.field().iso15693[0].blocks[1].data, (Bytes{0, 0, 0, 0}));  // written before the locked one
    // Locking a locked block has an error code of its own, 0x11, where writing it gives 0x12.
    EXPECT_EQ(h.ask(addressed(0x22, kUidA, {0x02, 0x01})), (Bytes{0xB0, 0x95, 0x11, 0x02}));

    // Block 300 of C: option 0x20, the extra byte, 16-bit block number.
    EXPECT_EQ(h.ask(addressed(0x24, kUidC, {0x03, 0x01, 0x2C, 0x01, 0x04, 0xDD, 0xCC, 0xBB, 0xAA}, 0x20)),
              (Bytes{0xB0, 0x00}));
    EXPECT_EQ(h.field().iso15693[1].blocks[300].data, (Bytes{0xAA, 0xBB, 0xCC, 0xDD}));
    // Option 0x28 joins extended numbers (0x20) with the security status (0x08).
    EXPECT_EQ(h.ask(addressed(0x23, kUidC, {0x03, 0x01, 0x2C, 0x01}, 0x28)),
              (Bytes{0xB0, 0x00, 0x01, 0x04, 0x00, 0xDD, 0xCC, 0xBB, 0xAA}));
    EXPECT_EQ(h.ask(addressed(0x22, kUidC, {0x00, 0x01, 0x2C, 0x01}, 0x20)), (Bytes{0xB0, 0x00}));
    // Starts at 0x012B, block 299, so that the answer shows a free block next to the locked block
    // 300.
    EXPECT_EQ(h.ask(addressed(0x2C, kUidC, {0x00, 0x01, 0x2B, 0x02}, 0x20)), (Bytes{0xB0, 0x00, 0x02, 0x00, 0x01}));
    // With extended numbers the failing block is reported in two bytes as well, 01 2C.
    EXPECT_EQ(h.ask(addressed(0x24, kUidC, {0x03, 0x01, 0x2C, 0x01, 0x04, 0, 0, 0, 0}, 0x20)),
              (Bytes{0xB0, 0x95, 0x12, 0x01, 0x2C}));
    // 0x018F is 399, the last block, so the second block of this write is the first one outside;
    // the error names it as 0x0190.
    EXPECT_EQ(h.ask(addressed(0x24, kUidC, {0x03, 0x01, 0x8F, 0x02, 0x04, 0, 0, 0, 0, 0, 0, 0, 0}, 0x20)),
              (Bytes{0xB0, 0x95, 0x10, 0x01, 0x90}));  // block 400 is past the end
}

// Requests that do not fit their layout, addresses without a transponder
// and scripted answers.
TEST(SimHostModeIso15693, ErrorStatuses) {
    struct Case {
        const char* name;
        Bytes request;
        Bytes answer;
        // Cases without a script leave this empty, and the loop tests for that before calling it.
        std::function<void(sim::TransponderField&)> script = nullptr;
    };
    // The default transponder has 28 blocks, so a read of two from 0x1B (27) runs past the end.
    // Data too short for the announced count gives 0x81, whereas complete data in a wrong block
    // size gives 0x11. The extra byte 0x00 is refused with 0x86 because a read needs 0x03. The
    // scripted cases send requests that are well formed, so their status comes from the script.
    const std::vector<Case> cases = {
        {"unknown UID", addressed(0x23, kUidC, {0x00, 0x01}), {0xB0, 0x01}},
        {"UID cut short", {0xB0, 0x23, 0x01, 0xE0, 0x04}, {0xB0, 0x81}},
        {"selected, none selected", {0xB0, 0x2B, 0x02}, {0xB0, 0x01}},
        {"count missing", addressed(0x23, kUidA, {0x00}), {0xB0, 0x81}},
        {"read past the end", addressed(0x23, kUidA, {0x1B, 0x02}), {0xB0, 0x95, 0x10}},
        {"write data short", addressed(0x24, kUidA, {0x00, 0x01, 0x04, 0x01}), {0xB0, 0x81}},
        {"write of another block size", addressed(0x24, kUidA, {0x00, 0x01, 0x02, 0x01, 0x02}), {0xB0, 0x11}},
        {"wrong extra byte", addressed(0x23, kUidA, {0x00, 0x00, 0x01, 0x01}, 0x20), {0xB0, 0x86}},
        {"unknown sub-command", addressed(0x2D, kUidA), {0xB0, 0x86}},
        {"no sub-command", {0xB0}, {0xB0, 0x81}},
        {"scripted write error with block address", addressed(0x24, kUidA, {0x00, 0x01, 0x04, 1, 2, 3, 4}),
         {0xB0, 0x03, 0x00, 0x12}, [](sim::TransponderField& f) { f.scriptStatus(0x24, 0x03, {0x00, 0x12}); }},
        {"scripted ISO error with error data", addressed(0x22, kUidA, {0x03, 0x01}), {0xB0, 0x95, 0x0F, 0x03},
         [](sim::TransponderField& f) { f.scriptIsoError(0x22, 0x0F, {0x03}); }},
        {"scripted ISO error", addressed(0x27, kUidA, {0x07}), {0xB0, 0x95, 0x01},
         [](sim::TransponderField& f) { f.scriptIsoError(0x27, 0x01); }},
        {"transparent without a scripted answer", {0xBF, 0x01, 0x00, 0x20, 0x00, 0x02, 0x26, 0x01, 0x00}, {0xBF, 0x01}},
        {"transparent header cut short", {0xBF, 0x03, 0x00, 0x20, 0x00, 0x02, 0x01}, {0xBF, 0x81}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Host h;
        h.state([&](ReaderState& s) {
            s.field.iso15693 = {Iso15693Tag::make(kUidA)};
            if (c.script) c.script(s.field);
        });
        EXPECT_EQ(h.ask(c.request), c.answer);
        // Kept in a local variable because t refers into it.
        const auto field = h.field();
        const auto& t = field.iso15693[0];
        // Block 0, the lock of block 3 and the AFI are what the scripted write, lock and AFI
        // requests would have changed. The default content of block 0 is 00 01 02 03, which
        // differs from the 01 02 03 04 sent.
        EXPECT_EQ(t.blocks[0].data, (Bytes{0, 1, 2, 3})) << "a scripted or refused request changes nothing";
        EXPECT_FALSE(t.blocks[3].locked);
        EXPECT_EQ(t.afi, 0x00);
    }
}

// Addressed, selected and non-addressed requests, stay quiet and reset to
// ready as ISO/IEC 15693-3 has them.
TEST(SimHostModeIso15693, AddressingQuietAndReady) {
    Host h;
    h.state([](ReaderState& s) { s.field.iso15693 = {Iso15693Tag::make(kUidA), Iso15693Tag::make(kUidB)}; });

    // Non-addressed goes to the first transponder; stay quiet needs an address.
    EXPECT_EQ(h.ask({0xB0, 0x29, 0x00, 0x55}), (Bytes{0xB0, 0x00}));
    EXPECT_EQ(h.field().iso15693[0].dsfid, 0x55);
    EXPECT_EQ(h.ask({0xB0, 0x02, 0x00}), (Bytes{0xB0, 0x01}));
    EXPECT_FALSE(h.field().iso15693[0].quiet);

    // A quiet: left out of inventories and non-addressed requests, answers addressed ones.
    EXPECT_EQ(h.ask(addressed(0x02, kUidA)), (Bytes{0xB0, 0x00}));
    // One set is left, that of B, whose DSFID is still 0x00 because the write above went to A.
    EXPECT_EQ(h.ask({0xB0, 0x01, 0x00}), cat({0xB0, 0x00, 0x01, 0x03, 0x00}, kUidB));
    // With A quiet, the first transponder to take a non-addressed request is B.
    EXPECT_EQ(h.ask({0xB0, 0x27, 0x00, 0x07}), (Bytes{0xB0, 0x00}));
    EXPECT_EQ(h.field().iso15693[1].afi, 0x07);
    // Mode 0x11 is an addressed request with a UID length byte; it reaches A although A is quiet.
    EXPECT_EQ(h.ask(cat({0xB0, 0x27, 0x11, 0x08}, cat(kUidA, {0x09}))), (Bytes{0xB0, 0x00}));
    EXPECT_EQ(h.field().iso15693[0].afi, 0x09);

    // Select wakes A; selected-mode requests reach it until B is selected.
    EXPECT_EQ(h.ask(cat({0xB0, 0x25, 0x01}, kUidA)), (Bytes{0xB0, 0x00}));
    EXPECT_FALSE(h.field().iso15693[0].quiet);
    // Mode 0x02 carries no UID and goes to the selected transponder. Once the AFI is locked,
    // writing it gives 0x12 and locking it again 0x11; the DSFID lock refuses writes in the same
    // way.
    EXPECT_EQ(h.ask({0xB0, 0x28, 0x02}), (Bytes{0xB0, 0x00}));
    EXPECT_TRUE(h.field().iso15693[0].afiLocked);
    EXPECT_EQ(h.ask({0xB0, 0x27, 0x02, 0x01}), (Bytes{0xB0, 0x95, 0x12}));
    EXPECT_EQ(h.ask({0xB0, 0x28, 0x02}), (Bytes{0xB0, 0x95, 0x11}));
    EXPECT_EQ(h.ask({0xB0, 0x2A, 0x02}), (Bytes{0xB0, 0x00}));
    EXPECT_EQ(h.ask({0xB0, 0x29, 0x02, 0x01}), (Bytes{0xB0, 0x95, 0x12}));

    // Stay quiet, then reset to ready by address brings A back.
    EXPECT_EQ(h.ask(addressed(0x02, kUidA)), (Bytes{0xB0, 0x00}));
    // Stay quiet also ends the selection, so the selected-mode request that follows finds nobody
    // and gets 0x01.
    EXPECT_FALSE(h.field().iso15693[0].selected);
    EXPECT_EQ(h.ask({0xB0, 0x2B, 0x02}), (Bytes{0xB0, 0x01}));
    EXPECT_EQ(h.ask(addressed(0x26, kUidA)), (Bytes{0xB0, 0x00}));
    EXPECT_FALSE(h.field().iso15693[0].quiet);
    // The third byte of the answer is the number of sets: A is back beside B.
    EXPECT_EQ(h.ask({0xB0, 0x01, 0x00}).at(2), 2);

    // An empty field hides its transponders from addressed requests too, though they stay in the
    // list.
    h.state([](ReaderState& s) { s.field.empty = true; });
    EXPECT_EQ(h.ask(addressed(0x26, kUidA)), (Bytes{0xB0, 0x01}));
}

TEST(SimHostModeIso15693, SystemInformationCryptoAndTransparent) {
    Host h;
    h.state([](ReaderState& s) {
        auto a = Iso15693Tag::make(kUidA);  // 28 blocks of 4 bytes
        a.dsfid = 0x01;
        a.afi = 0x07;
        a.icRef = 0x02;
        a.authResponse = {0x11, 0x22, 0x33};
        a.bufferResponse = {0x44};
        auto c = Iso15693Tag::make(kUidC, 400, 8);
        c.commandList = {0x01, 0x02, 0x03, 0x04};
        c.csiList = {0x00, 0x11};
        s.field.iso15693 = {a, c};
        s.field.transparentAnswer = Bytes{0x00, 0x00, 0x01, 0x02};
    });
    // Block size and count less one, as ISO/IEC 15693-3 codes them.
    EXPECT_EQ(h.ask(addressed(0x2B, kUidA)), cat(cat({0xB0, 0x00, 0x01}, kUidA), {0x07, 0x03, 0x1B, 0x02}));
    // Option 0x20 puts an information byte in front of the DSFID and widens the block count to two
    // bytes, 00 1B.
    EXPECT_EQ(h.ask(addressed(0x2B, kUidA, {}, 0x20)), cat(cat({0xB0, 0x00, 0x0F, 0x01}, kUidA), {0x07, 0x03, 0x00, 0x1B, 0x02}));
    // The command list and the CSI list set above add 0x60 to the information byte, giving 0x6F,
    // and follow the IC reference. The CSI list has its count in front (02); the count 0x018F
    // stands for 400 blocks.
    EXPECT_EQ(h.ask(addressed(0x2B, kUidC, {}, 0x20)),
              cat(cat({0xB0, 0x00, 0x6F, 0x00}, kUidC), {0x00, 0x07, 0x01, 0x8F, 0x01, 0x01, 0x02, 0x03, 0x04, 0x02, 0x00, 0x11}));

    // Challenge and authenticate: the parameters their mode byte announces.
    EXPECT_EQ(h.ask(addressed(0x39, kUidA, {0x00, 0x01, 0x00, 0x03, 0xA1, 0xA2, 0xA3})), (Bytes{0xB0, 0x00}));
    // Mode 0x0C has bit 0x04 for the crypto time (05) and bit 0x08 for the response length (00
    // 03); the message length 00 01 and the message B1 follow. The answer puts a 16-bit length in
    // front of the response.
    EXPECT_EQ(h.ask(addressed(0x35, kUidA, {0x0C, 0x01, 0x05, 0x00, 0x03, 0x00, 0x01, 0xB1})),
              (Bytes{0xB0, 0x00, 0x00, 0x03, 0x11, 0x22, 0x33}));
    // Announces two message bytes but brings one.
    EXPECT_EQ(h.ask(addressed(0x35, kUidA, {0x08, 0x01, 0x00, 0x03, 0x00, 0x02, 0xB1})), (Bytes{0xB0, 0x81}));
    // Fetches the stored buffer response, again with its 16-bit length in front.
    EXPECT_EQ(h.ask(addressed(0x3A, kUidA)), (Bytes{0xB0, 0x00, 0x00, 0x01, 0x44}));
    const auto requests = h.field().iso15693[0].cryptoRequests;
    // The refused authenticate and the buffer read leave no record, so the two entries are the
    // challenge and the first authenticate.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].command, 0x39);
    EXPECT_EQ(requests[0].message, (Bytes{0xA1, 0xA2, 0xA3}));
    EXPECT_FALSE(requests[0].cryptoTime.has_value());
    EXPECT_EQ(requests[1].cryptoTime, std::optional<uint8_t>(0x05));
    EXPECT_EQ(requests[1].rspLen, std::optional<uint16_t>(0x0003));
    EXPECT_EQ(requests[1].message, (Bytes{0xB1}));

    // Transparent frames: the scripted answer, whatever the frame.
    EXPECT_EQ(h.ask({0xBF, 0x03, 0x00, 0x20, 0x00, 0x02, 0x01, 0x2C, 0x26, 0x01, 0x00}), (Bytes{0xBF, 0x00, 0x00, 0x01, 0x02}));
    EXPECT_EQ(h.ask({0xBF, 0x05, 0x00, 0x20, 0x00, 0x02, 0x00, 0x07}), (Bytes{0xBF, 0x00, 0x00, 0x01, 0x02}));
    const auto cmds = h.sim().commands();
    // The frame itself has no effect on the answer, so the command log is where a test can check
    // what the host sent.
    EXPECT_EQ(cmds.back().payload, (Bytes{0xBF, 0x05, 0x00, 0x20, 0x00, 0x02, 0x00, 0x07}));
}
