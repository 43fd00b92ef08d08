// Tests of the simulated reader's EPC Class 1 Gen 2 transponder and generic
// block memory: raw 0xB0 and 0xB3 requests over a plain loopback socket,
// answers read with the independent framing of testFrames.h.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "simRawHost.h"
#include "simReader.h"

namespace {

using sim::Bytes;
using sim::EpcBank;
using sim::EpcLock;
using sim::EpcTag;
using sim::Mode;
using sim::ReaderState;
using sim::SimReader;
using sim::TransponderField;


Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The raw host, with the EPC transponder's state at hand.
class Host : public simtest::RawHost {
public:
    // Returns a copy taken at the time of the call, so a check has to fetch the tag after the
    // request it looks at. The field must hold an EPC transponder.
    EpcTag tag() const { return *field().epc; }
};

// Six words, the first of them 0x3008. In the EPC bank they start at word 2.
const Bytes kEpc{0x30, 0x08, 0x33, 0xB2, 0xDD, 0xD9, 0x01, 0x40, 0x00, 0x00, 0x00, 0x01};
const Bytes kTid{0xE2, 0x80, 0x11, 0x05, 0x20, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
// The first 8 bytes of kTid. A transponder with the 12-byte TID does not answer to them, which the
// case with another UID relies on.
const Bytes kTid8{0xE2, 0x80, 0x11, 0x05, 0x20, 0x00, 0x12, 0x34};
// The byte form of the two passwords gen2Field() sets, high byte first. Each also serves as the
// wrong password where the other is required.
const Bytes kPw{0x11, 0x22, 0x33, 0x44};
const Bytes kKillPw{0xA1, 0xA2, 0xA3, 0xA4};

// Address parts: by the 12-byte TID (length byte form) and by an 8-byte TID.
Bytes byTid(uint8_t modeBits) { return cat({static_cast<uint8_t>(modeBits | 0x11), 0x0C}, kTid); }
// No length byte here: byTid8(0x20) gives 0x21 and 8 bytes, while byTid(0x20) gives 0x31, 0x0C and
// 12 bytes.
Bytes byTid8(uint8_t modeBits) { return cat({static_cast<uint8_t>(modeBits | 0x01)}, kTid8); }

// The EPC transponder alone: EPC and 12-byte TID, 10 User words
// (0x1000 + i), access password 11223344 unless told otherwise.
void gen2Field(ReaderState& s, uint32_t access = 0x11223344) {
    // The TID bank takes its six words from kTid, and User word i reads 0x1000 + i, so an answer
    // shows which addresses it came from.
    EpcTag t = EpcTag::make(kEpc, kTid, 10);
    t.setAccessPassword(access);
    t.setKillPassword(0xA1A2A3A4);
    s.field.epc = t;
}

// Encodes words as the block records of a bank read: a zero byte, then the word high byte first.
// words({0x1009}) gives 00 10 09.
Bytes words(std::initializer_list<uint16_t> ws) {
    Bytes out;
    for (uint16_t w : ws) out.insert(out.end(), {0x00, static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)});
    return out;
}

}  // namespace

// The bank form of 0xB0 0x23 and 0x24: the three address forms, passwords,
// lock states and the Gen2 error codes with the failing word address.
TEST(SimEpcBankForm, ReadWriteAddressingAndAccess) {
    struct Case {
        const char* name;
        std::function<void(ReaderState&)> setup;
        Bytes request;
        Bytes answer;
        // Left empty where the answer tells enough; the loop then skips the state check.
        std::function<void(const EpcTag&)> check = nullptr;
    };
    auto plain = [](ReaderState& s) { gen2Field(s); };
    const Bytes tidWords = words({0xE280, 0x1105, 0x2000, 0x1234, 0x5678, 0x9ABC});
    // Behind the address come the bank, a two-byte word address and the word count; a write adds
    // the word size and data. Bit 0x80 of the bank byte announces a password block of length and
    // password. A Gen2 error is 0x95 and its code, and a write also names the failing word. Writes
    // proceed word by word: two words at address 9 store word 9 and fail at word 10, giving 95 03
    // 00 0A.
    const std::vector<Case> cases = {
        {"TID by the 12-byte TID", plain, cat(cat({0xB0, 0x23}, byTid(0x20)), {0x02, 0x00, 0x00, 0x06}),
         cat({0xB0, 0x00, 0x06, 0x02}, tidWords)},
        {"8-byte UID form",
         [](ReaderState& s) {
             // An 8-byte TID makes the bare 8-byte address match. The four User words are 0x1000
             // to 0x1003, of which the request reads words 1 and 2.
             s.field.epc = EpcTag::make(kEpc, kTid8, 4);
         },
         cat(cat({0xB0, 0x23}, byTid8(0x20)), {0x03, 0x00, 0x01, 0x02}), cat({0xB0, 0x00, 0x02, 0x02}, words({0x1001, 0x1002}))},
        {"selected", [](ReaderState& s) { gen2Field(s); s.field.epc->selected = true; },
         {0xB0, 0x23, 0x22, 0x03, 0x00, 0x09, 0x01}, cat({0xB0, 0x00, 0x01, 0x02}, words({0x1009}))},
        {"selected, not selected", plain, {0xB0, 0x23, 0x22, 0x03, 0x00, 0x09, 0x01}, {0xB0, 0x01}},
        {"another UID", plain, cat(cat({0xB0, 0x23, 0x21}, kTid8), {0x03, 0x00, 0x00, 0x01}), {0xB0, 0x01}},
        {"count 0 reads to the end", plain, {0xB0, 0x23, 0x20, 0x03, 0x00, 0x08, 0x00},
         cat({0xB0, 0x00, 0x02, 0x02}, words({0x1008, 0x1009}))},
        {"past the bank", plain, {0xB0, 0x23, 0x20, 0x03, 0x00, 0x08, 0x03}, {0xB0, 0x95, 0x03}},
        {"password-locked access password, open", [](ReaderState& s) {
             gen2Field(s);
             // The first flag locks the area behind the access password, the second makes the
             // state permanent. Without a password this read ends in code 0x04.
             s.field.epc->locks[sim::kAccessPasswordArea] = EpcLock{true, false};
         }, {0xB0, 0x23, 0x20, 0x00, 0x00, 0x02, 0x02}, {0xB0, 0x95, 0x04}},
        {"password-locked access password, secured", [](ReaderState& s) {
             gen2Field(s);
             // Same lock as in the case before, but bank byte 0x80 brings the access password
             // along, and words 2 and 3 of bank 0 return that very password.
             s.field.epc->locks[sim::kAccessPasswordArea] = EpcLock{true, false};
         }, cat(cat({0xB0, 0x23, 0x20, 0x80, 0x04}, kPw), {0x00, 0x02, 0x02}),
         cat({0xB0, 0x00, 0x02, 0x02}, words({0x1122, 0x3344}))},
        {"wrong password", plain, cat(cat({0xB0, 0x23, 0x20, 0x83, 0x04}, kKillPw), {0x00, 0x00, 0x01}), {0xB0, 0x08}},
        {"bank number 4", plain, {0xB0, 0x23, 0x20, 0x04, 0x00, 0x00, 0x01}, {0xB0, 0x11}},
        {"write with password", plain,
         cat(cat(cat({0xB0, 0x24}, byTid(0x20)), cat({0x83, 0x04}, kPw)), {0x00, 0x02, 0x02, 0x02, 0xAA, 0xBB, 0xCC, 0xDD}),
         {0xB0, 0x00},
         [](const EpcTag& t) {
             // The whole bank is compared to show that the neighbours of words 2 and 3 kept their
             // values.
             EXPECT_EQ(t.bank(EpcBank::User), (std::vector<uint16_t>{0x1000, 0x1001, 0xAABB, 0xCCDD, 0x1004, 0x1005,
                                                                      0x1006, 0x1007, 0x1008, 0x1009}));
         }},
        {"write past the bank: the words before stay", plain,
         {0xB0, 0x24, 0x20, 0x03, 0x00, 0x09, 0x02, 0x02, 0x01, 0x02, 0x03, 0x04}, {0xB0, 0x95, 0x03, 0x00, 0x0A},
         [](const EpcTag& t) { EXPECT_EQ(t.bank(EpcBank::User)[9], 0x0102); }},
        {"write the factory-locked TID, secured", plain,
         cat(cat({0xB0, 0x24, 0x20, 0x82, 0x04}, kPw), {0x00, 0x01, 0x01, 0x02, 0x00, 0x00}), {0xB0, 0x95, 0x04, 0x00, 0x01}},
        {"write a password-locked EPC bank, open",
         [](ReaderState& s) {
             gen2Field(s);
             // The write aims at word 2, the first EPC word, so 0x3008 must still be there
             // afterwards.
             s.field.epc->locks[sim::kEpcArea] = EpcLock{true, false};
         },
         {0xB0, 0x24, 0x20, 0x01, 0x00, 0x02, 0x01, 0x02, 0x00, 0x00}, {0xB0, 0x95, 0x04, 0x00, 0x02},
         [](const EpcTag& t) { EXPECT_EQ(t.bank(EpcBank::Epc)[2], 0x3008); }},
        {"write a permalocked User block",
         [](ReaderState& s) {
             gen2Field(s, 0);
             // With two words per block and block 1 permalocked, words 2 and 3 cannot be written.
             // The request covers words 1 and 2: word 1 becomes 0, word 2 fails and is named in
             // the answer.
             s.field.epc->permalockBlockWords = 2;
             s.field.epc->permalocked = {false, true};
         },
         {0xB0, 0x24, 0x20, 0x03, 0x00, 0x01, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00}, {0xB0, 0x95, 0x04, 0x00, 0x02},
         [](const EpcTag& t) { EXPECT_EQ(t.bank(EpcBank::User)[1], 0x0000); }},
        {"write of another word size", plain, {0xB0, 0x24, 0x20, 0x03, 0x00, 0x00, 0x01, 0x04, 0x00, 0x00}, {0xB0, 0x11}},
        {"write data short", plain, {0xB0, 0x24, 0x20, 0x03, 0x00, 0x00, 0x02, 0x02, 0x00, 0x00}, {0xB0, 0x81}},
        {"password block cut short", plain, {0xB0, 0x23, 0x20, 0x83, 0x04, 0x11}, {0xB0, 0x81}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new host per case, so neither locks nor written words carry over to the next one.
        Host h;
        h.state(c.setup);
        EXPECT_EQ(h.ask(c.request), c.answer);
        if (c.check) c.check(h.tag());
    }
}

// Reads in parts: 0x94 while block records remain, continuations with
// address-mode bit 0x80 repeating the request; a whole-bank read (0x40);
// the same paging for the generic blocks and ISO 15693 transponders.
TEST(SimEpcBankForm, ReadsInPartsWithContinuations) {
    Host h;
    h.state([](ReaderState& s) {
        gen2Field(s);
        // Ten User words at four per answer come in parts of 4, 4 and 2. Status 0x94 stands on the
        // first two parts and 0x00 on the last.
        s.field.blocksPerAnswer = 4;
    });
    EXPECT_EQ(h.ask({0xB0, 0x23, 0x60, 0x03, 0x00, 0x00, 0x00}),
              cat({0xB0, 0x94, 0x04, 0x02}, words({0x1000, 0x1001, 0x1002, 0x1003})));
    // 0xE0 is the 0x60 of the first request with bit 0x80 added; everything else repeats.
    EXPECT_EQ(h.ask({0xB0, 0x23, 0xE0, 0x03, 0x00, 0x00, 0x00}),
              cat({0xB0, 0x94, 0x04, 0x02}, words({0x1004, 0x1005, 0x1006, 0x1007})));
    EXPECT_EQ(h.ask({0xB0, 0x23, 0xE0, 0x03, 0x00, 0x00, 0x00}), cat({0xB0, 0x00, 0x02, 0x02}, words({0x1008, 0x1009})));
    EXPECT_EQ(h.ask({0xB0, 0x23, 0xE0, 0x03, 0x00, 0x00, 0x00}), (Bytes{0xB0, 0x86})) << "nothing left to continue";

    // A continuation must repeat its read; a new read restarts.
    EXPECT_EQ(h.ask({0xB0, 0x23, 0x20, 0x03, 0x00, 0x01, 0x05}).at(1), 0x94);
    // Word address 2 instead of 1 makes this a different read, so it is refused although words are
    // still outstanding.
    EXPECT_EQ(h.ask({0xB0, 0x23, 0xA0, 0x03, 0x00, 0x02, 0x05}), (Bytes{0xB0, 0x86}));
    EXPECT_EQ(h.ask({0xB0, 0x23, 0x20, 0x03, 0x00, 0x01, 0x05}).at(1), 0x94);
    // The read covers words 1 to 5. Its first part brought four of them, so word 5 alone remains.
    EXPECT_EQ(h.ask({0xB0, 0x23, 0xA0, 0x03, 0x00, 0x01, 0x05}), cat({0xB0, 0x00, 0x01, 0x02}, words({0x1005})));

    // Generic blocks of the EPC transponder, then of an ISO 15693 transponder.
    h.state([](ReaderState& s) { s.field.blocksPerAnswer = 2; });
    // Block n of the generic memory starts as 0x80 + 4n and counts upwards. Block 1 is 84 85 86 87
    // and appears reversed on the wire; blocks 1 and 2 fill this part and block 3 is left for the
    // continuation.
    EXPECT_EQ(h.ask({0xB0, 0x23, 0x00, 0x01, 0x03}),
              (Bytes{0xB0, 0x94, 0x02, 0x04, 0x00, 0x87, 0x86, 0x85, 0x84, 0x00, 0x8B, 0x8A, 0x89, 0x88}));
    EXPECT_EQ(h.ask({0xB0, 0x23, 0x80, 0x01, 0x03}), (Bytes{0xB0, 0x00, 0x01, 0x04, 0x00, 0x8F, 0x8E, 0x8D, 0x8C}));
    const Bytes uid{0xE0, 0x04, 0x01, 0x00, 0x12, 0x34, 0x56, 0x78};
    // The EPC transponder stays in the field; the UID in the next requests directs them to the new
    // one.
    h.state([&](ReaderState& s) { s.field.iso15693 = {sim::Iso15693Tag::make(uid)}; });
    // at() throws on an answer that is too short, which fails the test instead of reading past the
    // end.
    EXPECT_EQ(h.ask(cat(cat({0xB0, 0x23, 0x01}, uid), {0x00, 0x03})).at(1), 0x94);
    EXPECT_EQ(h.ask(cat(cat({0xB0, 0x23, 0x81}, uid), {0x00, 0x03})), (Bytes{0xB0, 0x00, 0x01, 0x04, 0x00, 0x0B, 0x0A, 0x09, 0x08}));
}

// Generic blocks of the card and of the EPC transponder: last byte first on
// the wire, the error data naming the block.
TEST(SimEpcGenericBlocks, CardAndEpcTransponder) {
    struct Case {
        const char* name;
        // Chooses which transponder the loop puts into the field: the card if true, the EPC
        // transponder if false.
        bool card;
        Bytes request;
        Bytes answer;
    };
    // Block addresses take one byte here, followed by the count. Both memories end after block
    // 0x0F, so two blocks from 0x0F fail at 0x10. A failed read carries the error code alone,
    // while a failed write adds the block: 0x12 and 0x02 for the locked block 2. Block 15 begins
    // with 0x80 + 4 * 15 = 0xBC, which the read by IDD returns last.
    const std::vector<Case> cases = {
        {"card read", true, {0xB0, 0x23, 0x00, 0x00, 0x01}, {0xB0, 0x00, 0x01, 0x04, 0x00, 0x83, 0x82, 0x81, 0x80}},
        {"card by its IDD", true, {0xB0, 0x23, 0x11, 0x08, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x04, 0x0F, 0x01},
         {0xB0, 0x00, 0x01, 0x04, 0x00, 0xBF, 0xBE, 0xBD, 0xBC}},
        {"card has no bank form", true, {0xB0, 0x23, 0x20, 0x03, 0x00, 0x00, 0x01}, {0xB0, 0x86}},
        {"read past the end", true, {0xB0, 0x23, 0x00, 0x0F, 0x02}, {0xB0, 0x95, 0x10}},
        {"EPC write by TID", false, cat(cat({0xB0, 0x24}, byTid(0x00)), {0x03, 0x01, 0x04, 0x04, 0x03, 0x02, 0x01}),
         {0xB0, 0x00}},
        {"write past the end", false, {0xB0, 0x24, 0x00, 0x0F, 0x02, 0x04, 1, 2, 3, 4, 5, 6, 7, 8}, {0xB0, 0x95, 0x10, 0x10}},
        {"write a locked block", false, {0xB0, 0x24, 0x00, 0x01, 0x02, 0x04, 1, 2, 3, 4, 5, 6, 7, 8}, {0xB0, 0x95, 0x12, 0x02}},
        {"write of another block size", false, {0xB0, 0x24, 0x00, 0x01, 0x01, 0x02, 1, 2}, {0xB0, 0x11}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Host h;
        h.state([&](ReaderState& s) {
            if (c.card) {
                s.field.iso14443a = sim::Iso14443ACard{};
            } else {
                gen2Field(s);
                // Block 2 alone is locked. The write to blocks 1 and 2 runs into it, while the one
                // to block 3 is unaffected.
                s.field.epc->generic.locked = {false, false, true};
            }
        });
        EXPECT_EQ(h.ask(c.request), c.answer);
    }
    Host h;
    h.state([](ReaderState& s) { gen2Field(s); });
    // The table's write by TID once more, now followed by a look at the memory: the wire carries
    // 04 03 02 01 and the block holds 01 02 03 04.
    EXPECT_EQ(h.ask(cat(cat({0xB0, 0x24}, byTid(0x00)), {0x03, 0x01, 0x04, 0x04, 0x03, 0x02, 0x01})), (Bytes{0xB0, 0x00}));
    EXPECT_EQ(h.tag().generic.blocks[3], (Bytes{0x01, 0x02, 0x03, 0x04}));
}

// A write to the EPC bank changes what the inventory reports; a transponder
// addressed by its EPC then answers only to the new one.
TEST(SimEpcBankForm, EpcWriteReachesTheInventory) {
    Host h;
    // Without a TID the transponder is addressed by its EPC, so this one write also changes the
    // address it answers to.
    h.state([](ReaderState& s) { s.field.epc = EpcTag::make(kEpc, {}, 4); });
    const Bytes newEpc{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    // Five words from word 1 on: the PC word and four words of EPC. The top five bits of the PC
    // word give the EPC length in words, and 0x2000 >> 11 is 4, so the EPC shrinks from 12 to 8
    // bytes.
    EXPECT_EQ(h.ask(cat(cat(cat({0xB0, 0x24, 0x31, 0x0C}, kEpc), {0x01, 0x00, 0x01, 0x05, 0x02, 0x20, 0x00}), newEpc)),
              (Bytes{0xB0, 0x00}));
    // The length 0x0A counts the two PC bytes and the 8 bytes of the new EPC.
    EXPECT_EQ(h.ask({0xB0, 0x01, 0x00}), cat({0xB0, 0x00, 0x01, 0x84, 0x00, 0x0A, 0x20, 0x00}, newEpc));
    EXPECT_EQ(h.ask(cat(cat({0xB0, 0x23, 0x31, 0x0C}, kEpc), {0x03, 0x00, 0x00, 0x01})), (Bytes{0xB0, 0x01}));
    // An address of 8 bytes goes without a length byte, hence mode 0x21 in place of 0x31.
    EXPECT_EQ(h.ask(cat(cat({0xB0, 0x23, 0x21}, newEpc), {0x03, 0x00, 0x00, 0x01})),
              cat({0xB0, 0x00, 0x01, 0x02}, words({0x1000})));
}

// Requests longer than the receive buffer (its size less 8) are refused
// with 0x81 and counted; the scripted statuses, their delay, and short answers.
TEST(SimEpcKnobs, ReceiveBufferScriptsAndShortAnswers) {
    Host h;
    h.state([](ReaderState& s) {
        // With 100 User words even the longer write would fit the bank, so only the receive buffer
        // can refuse it.
        s.field.epc = EpcTag::make(kEpc, kTid, 100);
        // 136 less 8 leaves 128 bytes for a request.
        s.rxBufferSize = 136;
    });
    // Builds a write of k User words from address 0, filled with 0xEE. It is 8 + 2k bytes long:
    // 128 for k = 60 and 130 for k = 61.
    auto write = [](size_t k) {
        Bytes r{0xB0, 0x24, 0x20, 0x03, 0x00, 0x00, static_cast<uint8_t>(k), 0x02};
        r.resize(8 + 2 * k, 0xEE);
        return r;
    };
    EXPECT_EQ(h.ask(write(60)), (Bytes{0xB0, 0x00})) << "128 bytes fit";
    EXPECT_EQ(h.ask(write(61)), (Bytes{0xB0, 0x81}));
    Bytes challenge{0xB3, 0x32, 0x00, 0x00, 0x00, 0x00, 0x7B};
    // Seven bytes of header and 123 of message make 130, so the limit is tested on 0xB3 as well,
    // with a request that is consistent in itself.
    challenge.resize(challenge.size() + 0x7B, 0x01);
    EXPECT_EQ(h.ask(challenge), (Bytes{0xB3, 0x81}));
    EXPECT_EQ(h.field().oversizeRequests, 2u);
    EXPECT_EQ(h.tag().bank(EpcBank::User)[60], 0x103C) << "the refused write changed nothing";

    // The second write fails with a write error and its word address.
    h.state([](ReaderState& s) {
        // Raised again so that buffer size plays no part in what follows.
        s.rxBufferSize = 1024;
        // Scripts the status 0x03 with its own error data. The answer later carries these bytes,
        // 00 05, although the refused write goes to word 1.
        s.field.scriptStatus(0x24, 0x03, {0x00, 0x05});
        // Lets one 0x24 request through before the script takes hold, so the first write below is
        // really carried out.
        s.field.scriptAfter[TransponderField::answerKey(0xB0, 0x24)] = 1;
        s.field.scriptEpcIsoError(0x22, 0x04);
        // The third argument is the number of bytes kept, command byte included. The one-word read
        // would answer B0 00 01 02 00 12 34 and ends after the count.
        s.field.cutAnswer(0xB0, 0x23, 3);
        // Four bytes keep the response length, 00 03, but none of the three response bytes it
        // promises.
        s.field.cutAnswer(0xB3, 0x31, 4);
        s.field.epc->authResponse = {0xC1, 0xC2, 0xC3};
    });
    EXPECT_EQ(h.ask({0xB0, 0x24, 0x20, 0x03, 0x00, 0x00, 0x01, 0x02, 0x12, 0x34}), (Bytes{0xB0, 0x00}));
    EXPECT_EQ(h.ask({0xB0, 0x24, 0x20, 0x03, 0x00, 0x01, 0x01, 0x02, 0x56, 0x78}), (Bytes{0xB0, 0x03, 0x00, 0x05}));
    EXPECT_EQ(h.tag().bank(EpcBank::User)[0], 0x1234);
    // 0xEEEE is left over from the accepted write of 60 words above.
    EXPECT_EQ(h.tag().bank(EpcBank::User)[1], 0xEEEE) << "a scripted answer changes nothing";
    EXPECT_EQ(h.ask({0xB0, 0x23, 0x20, 0x03, 0x00, 0x00, 0x01}), (Bytes{0xB0, 0x00, 0x01}));
    EXPECT_EQ(h.ask(cat({0xB3, 0x22, 0x00, 0x84, 0x03, 0x0C, 0x02, 0x00, 0x04}, kPw)), (Bytes{0xB3, 0x95, 0x04}));
    EXPECT_EQ(h.ask({0xB3, 0x31, 0x00, 0x00, 0x01, 0x00, 0x00}), (Bytes{0xB3, 0x00, 0x00, 0x03}));
    EXPECT_EQ(h.tag().cryptoRequests.size(), 1u) << "a cut answer still does the command";
}

// Lock: the 20-bit payload applied to the five areas; permalocked areas
// keep their state; the access password is required.
TEST(SimEpcFamily, LockAndKill) {
    struct Case {
        const char* name;
        Bytes request;
        Bytes answer;
        std::function<void(const EpcTag&)> check;
    };
    // Puts together address, type code 0x84, data length 3, the lock payload and the password with
    // its length. An empty password is sent as length 0, which is the case answered with 0x81.
    auto lockReq = [](const Bytes& data, const Bytes& pw, const Bytes& address = {0x00}) {
        return cat(cat(cat(cat({0xB3, 0x22}, address), {0x84, 0x03}), data), cat({static_cast<uint8_t>(pw.size())}, pw));
    };
    // The last byte selects the effect: 0 kills the transponder, while 0x02 and 0x04 keep it alive
    // and change it, removing the User bank or unlocking the areas. The default address is mode
    // 0x08, the bit a kill requires.
    auto killReq = [](const Bytes& pw, uint8_t recom, const Bytes& address = {0x08}) {
        return cat(cat(cat({0xB3, 0x18}, address), cat({static_cast<uint8_t>(pw.size())}, pw)), {recom});
    };
    // The four lock states as pairs of password-locked and permanent. The TID area begins in the
    // last one.
    const EpcLock open{}, secured{true, false}, perma{false, true}, never{true, true};
    // The payload is left-aligned in three bytes: ten mask bits, then ten action bits, two per
    // area in the order kill password, access password, EPC, TID, User. In 0C 02 00 the mask
    // selects both EPC bits and the action sets the first, giving a password lock that is not
    // permanent. 00 C0 10 selects User and sets only the second bit, so it stays writable for
    // good.
    const std::vector<Case> cases = {
        {"EPC writable when secured", lockReq({0x0C, 0x02, 0x00}, kPw), {0xB3, 0x00},
         [&](const EpcTag& t) {
             EXPECT_EQ(t.locks[sim::kEpcArea], secured);
             // Its mask bits were 0, so the User area must not have moved.
             EXPECT_EQ(t.locks[sim::kUserArea], open);
         }},
        {"everything never writable", lockReq({0xFF, 0xFF, 0xF0}, kPw, byTid(0x00)), {0xB3, 0x00},
         [&](const EpcTag& t) {
             // This includes the TID area: asking for the state it already has is no refusal,
             // unlike the attempt to unlock it further down.
             for (const auto& l : t.locks) EXPECT_EQ(l, never);
         }},
        {"User permanently writable", lockReq({0x00, 0xC0, 0x10}, kPw), {0xB3, 0x00},
         [&](const EpcTag& t) { EXPECT_EQ(t.locks[sim::kUserArea], perma); }},
        {"the permalocked TID stays", lockReq({0x03, 0x00, 0x00}, kPw), {0xB3, 0x95, 0x04},
         [&](const EpcTag& t) { EXPECT_EQ(t.locks[sim::kTidArea], never); }},
        {"wrong access password", lockReq({0x0C, 0x02, 0x00}, kKillPw), {0xB3, 0x08},
         [&](const EpcTag& t) { EXPECT_EQ(t.locks[sim::kEpcArea], open); }},
        {"not the Gen2 type code", {0xB3, 0x22, 0x00, 0x83, 0x03, 0x0C, 0x02, 0x00, 0x04, 1, 2, 3, 4}, {0xB3, 0x86}, nullptr},
        {"no password", lockReq({0x0C, 0x02, 0x00}, {}), {0xB3, 0x81}, nullptr},
        {"lock has no option byte", lockReq({0x0C, 0x02, 0x00}, kPw, {0x20}), {0xB3, 0x86}, nullptr},
        {"kill by the 12-byte TID", killReq(kKillPw, 0x00, byTid(0x08)), {0xB3, 0x00},
         [](const EpcTag& t) { EXPECT_TRUE(t.killed); }},
        {"kill needs mode bit 0x08", killReq(kKillPw, 0x00, {0x00}), {0xB3, 0x86},
         [](const EpcTag& t) { EXPECT_FALSE(t.killed); }},
        {"wrong kill password", killReq(kPw, 0x00), {0xB3, 0x08}, [](const EpcTag& t) { EXPECT_FALSE(t.killed); }},
        {"recommission: User bank removed", killReq(kKillPw, 0x02), {0xB3, 0x00},
         [](const EpcTag& t) {
             // Recommissioning uses the kill command and password, yet the transponder must
             // survive it.
             EXPECT_FALSE(t.killed);
             EXPECT_EQ(t.recommissioned, 0x02);
             EXPECT_TRUE(t.bank(EpcBank::User).empty());
         }},
        {"recommission: areas unlocked", killReq(kKillPw, 0x04), {0xB3, 0x00},
         [&](const EpcTag& t) { EXPECT_EQ(t.locks[sim::kTidArea], open); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Host h;
        h.state([](ReaderState& s) { gen2Field(s); });
        EXPECT_EQ(h.ask(c.request), c.answer);
        if (c.check) c.check(h.tag());
    }

    // A killed transponder leaves the inventory and answers nothing; a kill
    // password of 0 refuses the kill.
    Host h;
    h.state([](ReaderState& s) { gen2Field(s); });
    EXPECT_EQ(h.ask(killReq(kKillPw, 0x00)), (Bytes{0xB3, 0x00}));
    EXPECT_EQ(h.ask({0xB0, 0x01, 0x00}), (Bytes{0xB0, 0x01}));
    EXPECT_EQ(h.ask({0xB0, 0x23, 0x20, 0x03, 0x00, 0x00, 0x01}), (Bytes{0xB0, 0x01}));
    EXPECT_EQ(h.ask(lockReq({0x0C, 0x02, 0x00}, kPw)), (Bytes{0xB3, 0x01}));
    // gen2Field() puts a new transponder in place of the killed one before the kill password is
    // cleared.
    h.state([](ReaderState& s) { gen2Field(s); s.field.epc->setKillPassword(0); });
    // The password sent equals the stored one, so the refusal, 0x95 with code 0x00, comes from the
    // value 0 itself and not from a mismatch.
    EXPECT_EQ(h.ask(killReq({0, 0, 0, 0}, 0x00)), (Bytes{0xB3, 0x95, 0x00}));
}

// Block permalock and its read-back, untraceable, challenge, authenticate,
// read buffer and select.
TEST(SimEpcFamily, PermalockCryptoAndSelect) {
    struct Case {
        const char* name;
        Bytes request;
        Bytes answer;
        std::function<void(const EpcTag&)> check = nullptr;
    };
    // Length and access password, as they follow a byte whose bit 0x80 is set.
    const Bytes pwBlock = cat({0x04}, kPw);
    // A permalock names the bank, a first block, a range and a mask with two bytes per range unit.
    // Range 2 therefore needs four mask bytes, and two are answered with 0x81. The highest mask
    // bit stands for the first block. Mask 00 20 names block 10, which lies beyond the ten User
    // words. A select gives target, action, bank, a four-byte bit pointer, the mask length in
    // bits, the mask and one closing byte.
    const std::vector<Case> cases = {
        {"permalock blocks 0 and 1", cat(cat({0xB3, 0x25, 0x20, 0x83}, pwBlock), {0x00, 0x00, 0x01, 0xC0, 0x00}), {0xB3, 0x00},
         [](const EpcTag& t) {
             // Mask 0xC0 has its two highest bits set, so blocks 0 and 1 are locked and block 2 is
             // not.
             EXPECT_TRUE(t.isPermalocked(0));
             EXPECT_TRUE(t.isPermalocked(1));
             EXPECT_FALSE(t.isPermalocked(2));
         }},
        {"permalock, open", {0xB3, 0x25, 0x20, 0x03, 0x00, 0x00, 0x01, 0xC0, 0x00}, {0xB3, 0x95, 0x02},
         [](const EpcTag& t) { EXPECT_FALSE(t.isPermalocked(0)); }},
        {"permalock of the EPC bank", cat(cat({0xB3, 0x25, 0x20, 0x81}, pwBlock), {0x00, 0x00, 0x01, 0x80, 0x00}),
         {0xB3, 0x95, 0x00}},
        {"permalock past the User bank", cat(cat({0xB3, 0x25, 0x20, 0x83}, pwBlock), {0x00, 0x00, 0x01, 0x00, 0x20}),
         {0xB3, 0x95, 0x03}, [](const EpcTag& t) { EXPECT_TRUE(t.permalocked.empty()); }},
        {"permalock mask short", cat(cat({0xB3, 0x25, 0x20, 0x83}, pwBlock), {0x00, 0x00, 0x02, 0xC0, 0x00}), {0xB3, 0x81}},
        {"permalock status", {0xB3, 0x26, 0x20, 0x03, 0x00, 0x00, 0x02}, {0xB3, 0x00, 0x50, 0x00, 0x00, 0x00}},
        {"permalock status needs the option byte", {0xB3, 0x26, 0x00, 0x03, 0x00, 0x00, 0x01}, {0xB3, 0x86}},
        {"untraceable", cat(cat({0xB3, 0x30}, byTid(0x20)), cat(cat({0x80}, pwBlock), {0x01, 0x00, 0x03, 0x02})), {0xB3, 0x00},
         [](const EpcTag& t) {
             // Leaves the lambda before the empty optional could be dereferenced. The values
             // checked next are the last four request bytes, 01 00 03 02, with the middle two read
             // as one number.
             ASSERT_TRUE(t.untraceable);
             EXPECT_EQ(t.untraceable->uFlag, 1);
             EXPECT_EQ(t.untraceable->hide, 0x0003);
             EXPECT_EQ(t.untraceable->range, 2);
         }},
        {"untraceable, open", {0xB3, 0x30, 0x20, 0x00, 0x01, 0x00, 0x03, 0x02}, {0xB3, 0x95, 0x02}},
        {"challenge with crypto time", {0xB3, 0x32, 0x00, 0x04, 0x01, 0x07, 0x00, 0x02, 0xA1, 0xA2}, {0xB3, 0x00},
         [](const EpcTag& t) {
             ASSERT_EQ(t.cryptoRequests.size(), 1u);
             EXPECT_EQ(t.cryptoRequests[0].command, 0x32);
             // Bit 0x04 in the byte after the mode announces the time byte 0x07. With 0x03
             // instead, the message length follows directly, and the authenticate case without a
             // password records no time.
             EXPECT_EQ(t.cryptoRequests[0].cryptoTime, std::optional<uint8_t>(0x07));
             EXPECT_EQ(t.cryptoRequests[0].message, (Bytes{0xA1, 0xA2}));
         }},
        {"challenge message short", {0xB3, 0x32, 0x00, 0x03, 0x01, 0x00, 0x02, 0xA1}, {0xB3, 0x81}},
        {"authenticate with password", cat(cat({0xB3, 0x31, 0x20, 0x80}, pwBlock), {0x00, 0x01, 0x00, 0x01, 0xB1}),
         {0xB3, 0x00, 0x00, 0x03, 0xC1, 0xC2, 0xC3}},
        {"authenticate without password", {0xB3, 0x31, 0x00, 0x03, 0x01, 0x00, 0x00}, {0xB3, 0x00, 0x00, 0x03, 0xC1, 0xC2, 0xC3},
         [](const EpcTag& t) { EXPECT_FALSE(t.cryptoRequests.at(0).cryptoTime); }},
        {"read buffer, selected", {0xB3, 0x33, 0x22, 0x00, 0x00, 0x04, 0x00, 0x0C}, {0xB3, 0x00, 0x00, 0x02, 0xBC, 0xD0}},
        {"read buffer past its end", {0xB3, 0x33, 0x20, 0x00, 0x00, 0x10, 0x00, 0x09}, {0xB3, 0x95, 0x03}},
        {"read buffer, wrong password", cat(cat({0xB3, 0x33, 0x20, 0x80, 0x04}, kKillPw), {0x00, 0x00, 0x00, 0x08}),
         {0xB3, 0x08}},
        {"select SL by the EPC", {0xB3, 0x0A, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x20, 0x10, 0x30, 0x08, 0x00},
         {0xB3, 0x00},
         [](const EpcTag& t) {
             // The pointer 0x20 skips 32 bits, the two words in front of the EPC, so the 16 mask
             // bits 30 08 are compared with its first word and match.
             EXPECT_TRUE(t.sl);
             ASSERT_EQ(t.selects.size(), 1u);
             EXPECT_TRUE(t.selects[0].matched);
         }},
        {"select, no match asserts with action 4",
         {0xB3, 0x0A, 0x00, 0x04, 0x04, 0x01, 0x00, 0x00, 0x00, 0x20, 0x09, 0x30, 0x80, 0x00}, {0xB3, 0x00},
         [](const EpcTag& t) {
             // Nine mask bits of 30 80 are compared with 30 08. The first eight agree and the
             // ninth differs, so nothing matches; action 4 then sets SL for that very reason.
             EXPECT_TRUE(t.sl);
             EXPECT_FALSE(t.selects.at(0).matched);
         }},
        {"select session 1 to B on a match", {0xB3, 0x0A, 0x00, 0x01, 0x04, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
         {0xB3, 0x00}, [](const EpcTag& t) { EXPECT_TRUE(t.inventoriedB[1]); }},
        {"select with a mode byte", {0xB3, 0x0A, 0x01, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0xB3, 0x86}},
        {"select mask short", {0xB3, 0x0A, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x09, 0x01, 0x00}, {0xB3, 0x81}},
        {"unknown sub-command", {0xB3, 0x40, 0x00}, {0xB3, 0x86}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Host h;
        h.state([](ReaderState& s) {
            gen2Field(s);
            EpcTag& t = *s.field.epc;
            // Needed by the cases that address the selected transponder with mode 0x22.
            t.selected = true;
            // Blocks 1 and 3 give the bits 0101, which the status read returns as 0x50. Its range
            // of 2 makes the answer four bytes long, the rest zero.
            t.permalocked = {false, true, false, true};
            t.authResponse = {0xC1, 0xC2, 0xC3};
            // Sixteen bits. Twelve bits from bit 4 on are B, C and D, returned left-aligned as BC
            // D0; nine bits from bit 16 on lie past the end.
            t.responseBuffer = {0xAB, 0xCD};
        });
        // The permalock cases start from nothing permalocked but the status read.
        if (c.request[1] == 0x25) h.state([](ReaderState& s) { s.field.epc->permalocked.clear(); });
        EXPECT_EQ(h.ask(c.request), c.answer);
        if (c.check) c.check(h.tag());
    }
}
