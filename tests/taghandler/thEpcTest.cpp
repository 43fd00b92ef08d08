// The EPC Class 1 Gen 2 and ISO 18000-3M3 handlers against the simulated
// reader: the exact requests of every operation in each addressing mode,
// known answers of the air-interface standard (lock payload, PC word), the
// views of the transponder record, the parsing of answers and the refusal
// of short ones, the bounds of read continuations and of write splitting,
// the unaddressable record, and passwords masked in the handler's lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "IntRdrBase.h"
#include "KelmCardInfo14443.h"
#include "KelmRdrId.h"
#include "KelmTagItem.h"
#include "Th18000_3M3.h"
#include "ThEpcC1G2.h"
#include "connectedBase.h"
#include "kelmLogFile.h"
#include "simReader.h"

namespace {

using Bytes = std::vector<uint8_t>;
using KELM::TagHandler::ThEpcClass1Gen2;
using Bank = ThEpcClass1Gen2::Bank;
using LockParam = ThEpcClass1Gen2::LockParam;
using Op = std::function<int(ThEpcClass1Gen2&)>;

// Negative results come from the library itself: -102 for an answer without its status byte or an
// unknown receive buffer, -103 for a request that cannot be built within the payload limit, -104
// for an answer that does not fit its layout, -120 for an argument refused before sending.
// Positive results are the reader's status byte passed through.
constexpr int kLengthError = -102;
constexpr int kBuildError = -103;
constexpr int kParserError = -104;
constexpr int kParameterError = -120;
constexpr int kIsoError = 0x95;

// run() plants these two values in the reader before an operation. No case expects 77 or 0x55, so
// a leftover from before the call cannot pass for a fresh result.
constexpr int kStaleResult = 77;
constexpr uint32_t kStaleIsoError = 0x55;

// LogLinesMaskSecrets searches the log for the first two bytes as text and spells all four out in
// a simulated answer, so a new value has to be changed there too.
const Bytes kPassword = {0x5E, 0xC7, 0x3E, 0x7A};
// Eight bytes long, so the request carries it without a length byte. Its hex text 300833B2DDD90140
// is written out in WriteEpcPcWord and in the expected log lines.
const Bytes kUid8 = {0x30, 0x08, 0x33, 0xB2, 0xDD, 0xD9, 0x01, 0x40};
// Twelve bytes are 6 words, and 6 << 11 gives the PC word 0x3000 that goes with this EPC in the
// records and in writeEPC.
const Bytes kEpc12 = {0x30, 0x14, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x00, 0x01};
// AnswersIntoData spells these bytes out again as six read blocks, so both places change together.
const Bytes kTid12 = {0xE2, 0x80, 0x11, 0x05, 0x20, 0x00, 0x71, 0x3A, 0x4B, 0x5C, 0x6D, 0x7E};

// Joins literals and constants into one expected byte string. Mind the two vector forms used with
// it: Bytes{1, 2} holds the values 1 and 2, while Bytes(19) is 19 zero bytes.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Addressing modes of the request table.
enum class Mode { NonAddressed, Uid8, Tid12, Selected };

const char* modeName(Mode m) {
    switch (m) {
    case Mode::NonAddressed: return "non-addressed";
    case Mode::Uid8: return "8-byte UID";
    case Mode::Tid12: return "12-byte TID";
    case Mode::Selected: return "selected";
    }
    return "?";
}

// The address-mode byte for base and the UID bytes that follow it.
Bytes addressing(Mode m, uint8_t base) {
    // The low bits of the mode byte tell how the transponder is addressed: 0x01 for a UID that
    // follows, 0x10 more when a length byte precedes it, 0x02 for a selected one without UID. With
    // base 0x20 the 12-byte TID gives 31 0C and the TID, 14 bytes in all.
    switch (m) {
    case Mode::NonAddressed: return {base};
    // The cast is required: base | 0x01 is an int, and a braced list rejects narrowing it back to
    // a byte.
    case Mode::Uid8: return cat({{static_cast<uint8_t>(base | 0x01)}, kUid8});
    case Mode::Tid12: return cat({{static_cast<uint8_t>(base | 0x11), 12}, kTid12});
    case Mode::Selected: return {static_cast<uint8_t>(base | 0x02)};
    }
    return {};
}

// iddType 1 means idd holds the EPC alone, 2 that a TID follows it. The boundary is not stored; it
// comes from the top five bits of pc, which count 16-bit words. A pc that does not match the EPC
// length would move the split and so change the address.
KELM::TagItem epcItem(const Bytes& idd, int32_t iddType, uint16_t pc, int32_t trType = 132) {
    KELM::TagItem item;
    item.trType = trType;
    item.idd = idd;
    item.iddType = iddType;
    item.epcC1G2_Pc = pc;
    return item;
}

KELM::TagItem itemFor(Mode m) {
    switch (m) {
    // A default record names no transponder, which is what makes the handler non-addressed.
    case Mode::NonAddressed: return KELM::TagItem();
    case Mode::Uid8:
    // Selected starts from the same record as Uid8, because selection is a state of the handler
    // and is set later by handler(). 0x2000 stands for 4 words, the 8 bytes of kUid8.
    case Mode::Selected: return epcItem(kUid8, 1, 0x2000);
    // 24 bytes of IDD, of which 0x3000 assigns the first 12 to the EPC; the remaining 12 are the
    // TID, and that is what addresses the transponder.
    case Mode::Tid12: return epcItem(cat({kEpc12, kTid12}), 2, 0x3000);
    }
    return KELM::TagItem();
}

sim::SimReader::Handler answer(const Bytes& payload) {
    // The payload is captured by value, so the handler stays valid after the argument is gone, and
    // it gives the same answer to each request.
    return [payload](const sim::Request&) { return std::optional<sim::Bytes>(payload); };
}

// Connects the handler under test to the simulated reader: make() and handler() create it, run()
// executes one operation and checks the stored result, reply() sets the answers, and forget() with
// requests() cuts out the requests of one step.
class ThEpc : public ConnectedBase<2000> {
protected:
    void SetUp() override {
        // Overriding SetUp replaces the parent's, so it has to be called here, and before base_ is
        // used below.
        ConnectedBase<2000>::SetUp();
        setReaderReceiveBuffer(1024);
    }

    // The reader's receive buffer; the largest request payload is 8 less.
    void setReaderReceiveBuffer(uint32_t size) {
        // Bank writes are split by this value, and 0 leaves the handler without a known limit. The
        // crypto-suite messages do not follow it: a challenge of 32760 bytes goes out although the
        // buffer is set to 1024.
        KELM::ReaderIdentification id;
        id.deviceId = 0x01020304;
        id.readerTypeLow = 100;
        id.rxBufferSize = size;
        base_->setReaderId(id);
    }

    // type 10 gives the EPC handler and 100 the ISO 18000-3M3 one, which also passes the cast
    // because it derives from it. The caller owns the result.
    std::unique_ptr<ThEpcClass1Gen2> make(const KELM::TagItem& item, uint32_t type = 10) {
        KELM::TagHandler::ThBase* th = base_->createTagHandler(type, item, KELM::CardInfo14443());
        auto* epc = dynamic_cast<ThEpcClass1Gen2*>(th);
        // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_NE(nullptr, epc);
        // When the cast fails, the returned pointer is null and would own nothing, so the object
        // behind th has to be deleted here.
        if (epc == nullptr) delete th;
        return std::unique_ptr<ThEpcClass1Gen2>(epc);
    }
    std::unique_ptr<ThEpcClass1Gen2> handler(Mode m) {
        auto th = make(itemFor(m));
        // Selection needs an existing handler with a transponder in its record; setTagSelected()
        // returns false on a non-addressed one, as NamesAndTypes checks.
        if (m == Mode::Selected) {
            EXPECT_TRUE(th->setTagSelected());
        }
        return th;
    }

    // Runs op over stale values in the reader and checks that the result
    // became the reader's last result.
    int run(ThEpcClass1Gen2& th, const Op& op) {
        // The ISO error is made stale as well but not compared here. Tests that care read
        // lastIsoError() afterwards and expect 0 or the answer's byte, so an operation that
        // forgets to reset it shows up as 0x55.
        base_->setLastResult(kStaleResult);
        base_->setLastIsoError(kStaleIsoError);
        const int r = op(th);
        EXPECT_EQ(r, base_->getLastResult());
        return r;
    }

    // The requests the reader received since the last forget().
    void forget() { mark_ = sim_.applicationCommands().size(); }
    std::vector<Bytes> requests() const {
        // mark_ was taken from the length of applicationCommands() and serves as an index into
        // sent(), so both must list the same requests in the same order. The min() keeps the start
        // iterator inside the vector.
        std::vector<Bytes> all = sent();
        return std::vector<Bytes>(all.begin() + static_cast<std::ptrdiff_t>(std::min(mark_, all.size())), all.end());
    }

    // 0xB3 answered with b3, 0xB0 with b0.
    void reply(const Bytes& b3, const Bytes& b0 = {0xB0, 0x00}) {
        // Tests call this again between steps and rely on the latest answers being the ones in
        // force. The default for 0xB0 is a bare success, enough for writes but not for reads,
        // which need their block counts.
        sim_.onCommand(0xB3, answer(b3));
        sim_.onCommand(0xB0, answer(b0));
    }

    // Zero lets a test that skips forget() see each request sent so far, which the checks for
    // "nothing was sent" build on.
    size_t mark_ = 0;
};

// ---------------------------------------------------------------- requests

struct RequestCase {
    // One operation and the request it must produce, in three pieces. Only the middle piece
    // depends on the addressing mode, so a single row serves for all four modes.
    const char* name;
    Op op;
    Bytes command;  // command and sub-command
    // Address-mode base; no value: the fixed non-addressed byte 0x00 of
    // select, whatever the handler's address.
    std::optional<uint8_t> base;
    // Multi-byte numbers stand high byte first: word address 0x0102 appears as 01 02.
    Bytes fields;  // everything behind the addressing part
};

// Runs each row in each addressing mode and compares the whole request byte by byte. The results
// only have to be 0 here; what ends up in the output vectors is checked by AnswersIntoData.
TEST_F(ThEpc, RequestLayouts) {
    // The lambdas in the table hold references to these, so they must be declared before it and
    // outlive it.
    Bytes data, mask, resp;
    // With these messages the table also pins when cryptoTime is sent: authMode 0x04 puts the 0x09
    // into the request, while 0x00 and 0x03 leave out the 0x77 or 0x09 given in the call.
    const Bytes msg2 = {0xA1, 0xA2};
    const Bytes msg3 = {0xA1, 0xA2, 0xA3};
    // Builds settings from raw bytes, so that combinations without an enumerator of their own can
    // be used as well.
    const auto L = [](uint8_t v) { return static_cast<LockParam>(v); };
    // A password sets bit 0x80 in the byte in front of it and is preceded by its length: the user
    // bank 3 becomes 83 04 and four password bytes. Lock and kill always need one; their rows
    // carry the password behind the fixed fields or in front of the recommissioning bits, which
    // add up to 0x07 when all three are set.
    const RequestCase cases[] = {
        {"read TID words", [&](ThEpcClass1Gen2& t) { return t.readMultipleBlocks(Bank::Tid, 0, 6, data); },
         {0xB0, 0x23}, 0x20, {0x02, 0x00, 0x00, 0x06}},
        {"read with password",
         [&](ThEpcClass1Gen2& t) { return t.readMultipleBlocks(Bank::User, 0x0102, 3, data, kPassword); },
         {0xB0, 0x23}, 0x20, cat({{0x83, 0x04}, kPassword, {0x01, 0x02, 0x03}})},
        {"read complete bank", [&](ThEpcClass1Gen2& t) { return t.readCompleteBank(Bank::User, data); },
         {0xB0, 0x23}, 0x60, {0x03, 0x00, 0x00, 0x00}},
        {"write words",
         [&](ThEpcClass1Gen2& t) { return t.writeMultipleBlocks(Bank::Epc, 2, 2, Bytes{1, 2, 3, 4}); },
         {0xB0, 0x24}, 0x20, {0x01, 0x00, 0x02, 0x02, 0x02, 1, 2, 3, 4}},
        {"write reserved with password",
         [&](ThEpcClass1Gen2& t) { return t.writeMultipleBlocks(Bank::Reserved, 2, 1, Bytes{9, 8}, kPassword); },
         {0xB0, 0x24}, 0x20, cat({{0x80, 0x04}, kPassword, {0x00, 0x02, 0x01, 0x02, 9, 8}})},
        {"write EPC", [&](ThEpcClass1Gen2& t) { return t.writeEPC(kEpc12); },
         {0xB0, 0x24}, 0x20, cat({{0x01, 0x00, 0x01, 0x07, 0x02, 0x30, 0x00}, kEpc12})},
        {"lock", [&](ThEpcClass1Gen2& t) { return t.lock(L(0), L(0), L(0x32), L(0), L(0), kPassword); },
         {0xB3, 0x22}, 0x00, cat({{0x84, 0x03, 0x0C, 0x02, 0x00, 0x04}, kPassword})},
        {"kill", [&](ThEpcClass1Gen2& t) { return t.kill(true, false, false, kPassword); },
         {0xB3, 0x18}, 0x08, cat({{0x04}, kPassword, {0x01}})},
        {"recommission all", [&](ThEpcClass1Gen2& t) { return t.kill(true, true, true, {0x11}); },
         {0xB3, 0x18}, 0x08, {0x01, 0x11, 0x07}},
        {"select",
         [&](ThEpcClass1Gen2& t) { return t.select(4, 1, Bank::Epc, 32, 9, Bytes{0x30, 0x80}); },
         {0xB3, 0x0A}, std::nullopt, {0x04, 0x01, 0x01, 0x00, 0x00, 0x00, 0x20, 0x09, 0x30, 0x80, 0x00}},
        {"select without mask",
         [&](ThEpcClass1Gen2& t) { return t.select(0, 0, Bank::Tid, 65535, 0, Bytes{}); },
         {0xB3, 0x0A}, std::nullopt, {0x00, 0x00, 0x02, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00}},
        {"block permalock",
         [&](ThEpcClass1Gen2& t) { return t.blockPermalock(Bank::User, 0, 1, Bytes{0xFF, 0x00}); },
         {0xB3, 0x25}, 0x20, {0x03, 0x00, 0x00, 0x01, 0xFF, 0x00}},
        {"block permalock, range 0",
         [&](ThEpcClass1Gen2& t) { return t.blockPermalock(Bank::User, 0xFFFF, 0, Bytes{}, kPassword); },
         {0xB3, 0x25}, 0x20, cat({{0x83, 0x04}, kPassword, {0xFF, 0xFF, 0x00}})},
        {"read permalock status",
         [&](ThEpcClass1Gen2& t) { return t.readPermalockStatus(Bank::User, 16, 2, mask, kPassword); },
         {0xB3, 0x26}, 0x20, cat({{0x83, 0x04}, kPassword, {0x00, 0x10, 0x02}})},
        {"untraceable", [&](ThEpcClass1Gen2& t) { return t.untraceable(1, 0x0003, 2); },
         {0xB3, 0x30}, 0x20, {0x00, 0x01, 0x00, 0x03, 0x02}},
        {"untraceable with password", [&](ThEpcClass1Gen2& t) { return t.untraceable(0, 0x1234, 0xFF, kPassword); },
         {0xB3, 0x30}, 0x20, cat({{0x80, 0x04}, kPassword, {0x00, 0x12, 0x34, 0xFF}})},
        {"challenge", [&](ThEpcClass1Gen2& t) { return t.challenge(0x00, 0x00, 0x77, msg2); },
         {0xB3, 0x32}, 0x00, {0x00, 0x00, 0x00, 0x02, 0xA1, 0xA2}},
        {"challenge with crypto time", [&](ThEpcClass1Gen2& t) { return t.challenge(0x04, 0x01, 0x09, Bytes{}); },
         {0xB3, 0x32}, 0x00, {0x04, 0x01, 0x09, 0x00, 0x00}},
        {"authenticate", [&](ThEpcClass1Gen2& t) { return t.authenticate(0x03, 0x01, 0x09, msg3, resp); },
         {0xB3, 0x31}, 0x00, {0x03, 0x01, 0x00, 0x03, 0xA1, 0xA2, 0xA3}},
        {"authenticate, one vector for message and response",
         [&](ThEpcClass1Gen2& t) {
             // The same vector is message and response, so the handler must have copied the
             // message into the request before it touches the response. Clearing the output first
             // would lose A1 A2 A3. The local copy gives each mode a fresh message.
             Bytes both = msg3;
             return t.authenticate(0x03, 0x01, 0x09, both, both);
         },
         {0xB3, 0x31}, 0x00, {0x03, 0x01, 0x00, 0x03, 0xA1, 0xA2, 0xA3}},
        {"authenticate with password",
         [&](ThEpcClass1Gen2& t) { return t.authenticate(0x04, 0x01, 0x09, msg3, resp, kPassword); },
         {0xB3, 0x31}, 0x20, cat({{0x80, 0x04}, kPassword, {0x04, 0x01, 0x09, 0x00, 0x03, 0xA1, 0xA2, 0xA3}})},
        {"read buffer", [&](ThEpcClass1Gen2& t) { return t.readBuffer(0, 128, data); },
         {0xB3, 0x33}, 0x20, {0x00, 0x00, 0x00, 0x00, 0x80}},
        {"read buffer with password", [&](ThEpcClass1Gen2& t) { return t.readBuffer(65535, 7, data, kPassword); },
         {0xB3, 0x33}, 0x20, cat({{0x80, 0x04}, kPassword, {0xFF, 0xFF, 0x00, 0x07}})},
    };
    // Every answer is a success with whatever data the command expects: the
    // words asked (one for a whole bank), a mask of two words.
    sim_.onCommand(0xB0, [](const sim::Request& r) {
        // Sub-command 0x23 is the bank read. Its answer has to match the count asked, because
        // another amount is a parser error.
        if (r.payload.size() > 1 && r.payload[1] == 0x23) {
            // The word count is the last byte of each read request. A whole-bank read sends 0
            // there, for which one word is answered. The template argument is needed because the
            // two operands have different types.
            const uint8_t words = std::max<uint8_t>(r.payload.back(), 1);
            sim::Bytes out = {0xB0, 0x00, words, 0x02};
            // Each word is a block of three bytes, an unused one and then the two data bytes. Six
            // words thus make an answer of 4 + 18 = 22 bytes, although the block size byte says 2.
            for (uint8_t i = 0; i < words; ++i) out.insert(out.end(), {0x00, 0x11, i});
            return std::optional<sim::Bytes>(out);
        }
        // What remains under 0xB0 are the writes, for which a status of 0 is a complete answer.
        return std::optional<sim::Bytes>({0xB0, 0x00});
    });
    sim_.onCommand(0xB3, [](const sim::Request& r) {
        // The table asks for a range of 2, and the mask has two bytes for each, so exactly four
        // bytes must follow the status.
        if (r.payload.size() > 1 && r.payload[1] == 0x26)
            return std::optional<sim::Bytes>({0xB3, 0x00, 0xAA, 0xBB, 0xCC, 0xDD});
        // The size check comes first because the lines below index from the end of the request.
        if (r.payload.size() > 3 && r.payload[1] == 0x33) {
            // Read buffer: the bytes of the bits asked, the last 16 bits of the request.
            const size_t bits = static_cast<size_t>(r.payload[r.payload.size() - 2] << 8 | r.payload.back());
            // Bits are rounded up to bytes: 128 bits give the length 00 10, and 7 bits give 00 01.
            // The division binds tighter than the shift, so the first length byte is the high half
            // of the byte count.
            sim::Bytes out{0xB3, 0x00, static_cast<uint8_t>((bits + 7) / 8 >> 8), static_cast<uint8_t>((bits + 7) / 8)};
            out.resize(out.size() + (bits + 7) / 8, 0xAA);
            return std::optional<sim::Bytes>(out);
        }
        // Shaped for authenticate: a length of 4 and four bytes. Lock, kill, select and the other
        // commands without output get the same answer and must still return 0, so they ignore
        // bytes behind the status.
        return std::optional<sim::Bytes>({0xB3, 0x00, 0x00, 0x04, 0xAA, 0xBB, 0xCC, 0xDD});
    });

    for (Mode m : {Mode::NonAddressed, Mode::Uid8, Mode::Tid12, Mode::Selected}) {
        for (const RequestCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + modeName(m));
            // A new handler for each row, so no state from the previous operation can influence
            // the next request.
            auto th = handler(m);
            forget();
            EXPECT_EQ(0, run(*th, c.op));
            // A row without a base gets the single byte 0x00 in place of the addressing part, so
            // select looks the same in all four modes.
            const Bytes expected =
                cat({c.command, c.base ? addressing(m, *c.base) : Bytes{0x00}, c.fields});
            // ASSERT, because the next line reads element 0 and must not run on an empty list. It
            // also catches an operation that sends more than one request.
            ASSERT_EQ(1u, requests().size());
            EXPECT_EQ(expected, requests()[0]);
        }
    }
}

// The 20-bit lock payload: ten mask bits then ten action bits, areas in the
// order kill, access, EPC, TID, user; bits 2, 3, 6 and 7 of a setting play
// no part.
TEST_F(ThEpc, LockPayloadFromMaskAndActionBits) {
    // One byte per area: bits 5 and 4 are its mask bits, bits 1 and 0 its action bits. The 20 bits
    // are left-aligned in three bytes, so the low four bits of lockData stay zero.
    struct Case {
        uint8_t kill, access, epc, tid, user;
        Bytes lockData;
    };
    // Row one, EPC 0x32: mask 3 lands in bits 15 and 14 of the 20, action 2 in bits 5 and 4,
    // giving 0x0C020; shifted left by four that is 0C 02 00. TID 0x21 sets one bit of each pair,
    // which would expose swapped bits. 0xCC has only ignored bits and yields zeros, and 0xFF
    // equals 0x33.
    const Case cases[] = {
        {0x00, 0x00, 0x32, 0x00, 0x00, {0x0C, 0x02, 0x00}},
        {0x33, 0x33, 0x33, 0x33, 0x33, {0xFF, 0xFF, 0xF0}},
        {0x00, 0x00, 0x00, 0x00, 0x31, {0x00, 0xC0, 0x10}},
        {0x30, 0x00, 0x00, 0x00, 0x00, {0xC0, 0x00, 0x00}},
        {0x00, 0x32, 0x00, 0x00, 0x00, {0x30, 0x08, 0x00}},
        {0x00, 0x00, 0x00, 0x21, 0x00, {0x02, 0x00, 0x40}},
        {0xCC, 0xCC, 0xCC, 0xCC, 0xCC, {0x00, 0x00, 0x00}},
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, {0xFF, 0xFF, 0xF0}},
    };
    reply({0xB3, 0x00});
    auto th = handler(Mode::NonAddressed);
    for (const Case& c : cases) {
        forget();
        EXPECT_EQ(0, th->lock(static_cast<LockParam>(c.kill), static_cast<LockParam>(c.access),
                              static_cast<LockParam>(c.epc), static_cast<LockParam>(c.tid),
                              static_cast<LockParam>(c.user), {0x01, 0x02, 0x03, 0x04}));
        ASSERT_EQ(1u, requests().size());
        // The three payload bytes are preceded by 84 03 and followed by the password with its
        // length.
        EXPECT_EQ(cat({{0xB3, 0x22, 0x00, 0x84, 0x03}, c.lockData, {0x04, 0x01, 0x02, 0x03, 0x04}}), requests()[0]);
    }
    // Ties the enumerators to the bit layout tested above: both have mask 3, with action 2 and 3.
    EXPECT_EQ(0x32, ThEpcClass1Gen2::LockSecuredWritable);
    EXPECT_EQ(0x33, ThEpcClass1Gen2::LockNeverWritable);
}

// ---------------------------------------------------------------- refusals

TEST_F(ThEpc, BadArgumentsSendNothing) {
    // Each output starts with a marker byte that must still be there at the end, since a refused
    // call may not clear or fill its output.
    Bytes data = {0xEE}, mask = {0xEE}, resp = {0xEE};
    // One more than the single length byte of a password can express.
    const Bytes pw256(256, 0x11);
    // One more than the 16-bit message length can express.
    const Bytes msg65536(65536, 0x22);
    const auto L0 = static_cast<LockParam>(0);
    // Most rows sit just past a limit: addresses and pointers end at 0xFFFF, counts at 255. A
    // range must also end inside the address space, which 0xFFF0 + 32 does not. Write data may be
    // longer than needed but not shorter, so 19 bytes fail for 10 words. Masks must fit exactly: 9
    // bits take 2 bytes, not 1 or 3, and a permalock range of 2 takes 4 bytes.
    const struct {
        const char* name;
        Op op;
    } cases[] = {
        {"read word address", [&](ThEpcClass1Gen2& t) { return t.readMultipleBlocks(Bank::User, 0x10000, 1, data); }},
        {"read count", [&](ThEpcClass1Gen2& t) { return t.readMultipleBlocks(Bank::User, 0, 256, data); }},
        {"read password", [&](ThEpcClass1Gen2& t) { return t.readMultipleBlocks(Bank::User, 0, 1, data, pw256); }},
        {"write word address",
         [&](ThEpcClass1Gen2& t) { return t.writeMultipleBlocks(Bank::User, 0x10000, 1, Bytes{1, 2}); }},
        {"write count", [&](ThEpcClass1Gen2& t) { return t.writeMultipleBlocks(Bank::User, 0, 256, Bytes(512)); }},
        {"write words past 0xFFFF",
         [&](ThEpcClass1Gen2& t) { return t.writeMultipleBlocks(Bank::User, 0xFFF0, 32, Bytes(64)); }},
        {"write short data", [&](ThEpcClass1Gen2& t) { return t.writeMultipleBlocks(Bank::User, 0, 10, Bytes(19)); }},
        {"write password",
         [&](ThEpcClass1Gen2& t) { return t.writeMultipleBlocks(Bank::User, 0, 1, Bytes{1, 2}, pw256); }},
        {"EPC odd", [&](ThEpcClass1Gen2& t) { return t.writeEPC(Bytes(13)); }},
        {"EPC empty", [&](ThEpcClass1Gen2& t) { return t.writeEPC(Bytes{}); }},
        {"EPC 64 bytes", [&](ThEpcClass1Gen2& t) { return t.writeEPC(Bytes(64)); }},
        {"lock no password", [&](ThEpcClass1Gen2& t) { return t.lock(L0, L0, L0, L0, L0, Bytes{}); }},
        {"lock password", [&](ThEpcClass1Gen2& t) { return t.lock(L0, L0, L0, L0, L0, pw256); }},
        {"kill no password", [&](ThEpcClass1Gen2& t) { return t.kill(false, false, false, Bytes{}); }},
        {"kill password", [&](ThEpcClass1Gen2& t) { return t.kill(false, false, false, pw256); }},
        {"select pointer", [&](ThEpcClass1Gen2& t) { return t.select(0, 0, Bank::Epc, 65536, 0, Bytes{}); }},
        {"select length", [&](ThEpcClass1Gen2& t) { return t.select(0, 0, Bank::Epc, 0, 256, Bytes(32)); }},
        {"select 9 bits, 1 byte", [&](ThEpcClass1Gen2& t) { return t.select(0, 0, Bank::Epc, 0, 9, Bytes(1)); }},
        {"select 9 bits, 3 bytes", [&](ThEpcClass1Gen2& t) { return t.select(0, 0, Bank::Epc, 0, 9, Bytes(3)); }},
        {"permalock pointer",
         [&](ThEpcClass1Gen2& t) { return t.blockPermalock(Bank::User, 65536, 1, Bytes(2)); }},
        {"permalock range", [&](ThEpcClass1Gen2& t) { return t.blockPermalock(Bank::User, 0, 256, Bytes(512)); }},
        {"permalock mask 3 for 2", [&](ThEpcClass1Gen2& t) { return t.blockPermalock(Bank::User, 0, 2, Bytes(3)); }},
        {"permalock password",
         [&](ThEpcClass1Gen2& t) { return t.blockPermalock(Bank::User, 0, 1, Bytes(2), pw256); }},
        {"status pointer", [&](ThEpcClass1Gen2& t) { return t.readPermalockStatus(Bank::User, 65536, 1, mask); }},
        {"status range", [&](ThEpcClass1Gen2& t) { return t.readPermalockStatus(Bank::User, 0, 256, mask); }},
        {"status password",
         [&](ThEpcClass1Gen2& t) { return t.readPermalockStatus(Bank::User, 0, 1, mask, pw256); }},
        {"untraceable password", [&](ThEpcClass1Gen2& t) { return t.untraceable(0, 0, 0, pw256); }},
        {"challenge message", [&](ThEpcClass1Gen2& t) { return t.challenge(0, 0, 0, msg65536); }},
        {"authenticate message", [&](ThEpcClass1Gen2& t) { return t.authenticate(0, 0, 0, msg65536, resp); }},
        {"authenticate password",
         [&](ThEpcClass1Gen2& t) { return t.authenticate(0, 0, 0, Bytes{1}, resp, pw256); }},
        {"buffer address", [&](ThEpcClass1Gen2& t) { return t.readBuffer(65536, 1, data); }},
        {"buffer bits", [&](ThEpcClass1Gen2& t) { return t.readBuffer(0, 65536, data); }},
        {"buffer password", [&](ThEpcClass1Gen2& t) { return t.readBuffer(0, 1, data, pw256); }},
    };
    // An answer is prepared, so a call that wrongly went out would come back with another result
    // than the parameter error.
    reply({0xB3, 0x00});
    // The handler has a proper address. A record without one is refused with the same code, which
    // would hide whether the argument check works.
    auto th = handler(Mode::Tid12);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kParameterError, run(*th, c.op));
        // Even a call refused before sending has to reset the ISO error that run() made stale.
        EXPECT_EQ(0, th->lastIsoError());
    }
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(Bytes{0xEE}, data);
    EXPECT_EQ(Bytes{0xEE}, mask);
    EXPECT_EQ(Bytes{0xEE}, resp);
}

// A crypto-suite message that does not fit behind the fixed fields of the
// reader's request payload fails before anything is sent.
TEST_F(ThEpc, MessageBeyondTheRequestPayloadIsABuildError) {
    reply({0xB3, 0x00, 0x00, 0x00});
    auto th = handler(Mode::Tid12);
    Bytes resp = {0xEE};
    // 65535 still fits the 16-bit length field and so passes the argument check; the request
    // payload is what it exceeds. That is why the result is the build error and not the parameter
    // error.
    const Bytes big(65535, 0x5A);
    EXPECT_EQ(kBuildError, run(*th, [&](ThEpcClass1Gen2& t) { return t.challenge(0x04, 0, 0, big); }));
    EXPECT_EQ(kBuildError,
              run(*th, [&](ThEpcClass1Gen2& t) { return t.authenticate(0x04, 0, 0, big, resp, kPassword); }));
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(Bytes{0xEE}, resp);
    // The largest message that fits: 32760 less B3 32, the mode byte, the
    // 14-byte TID addressing, authMode, csi, cryptoTime and the length.
    const Bytes fits(32760 - 2 - 14 - 3 - 2, 0x5A);
    // authMode 0x04 includes the cryptoTime byte, which is one of the three single-byte fields
    // subtracted above. The message is 32739 bytes long.
    EXPECT_EQ(0, run(*th, [&](ThEpcClass1Gen2& t) { return t.challenge(0x04, 0, 0, fits); }));
    ASSERT_EQ(1u, requests().size());
    EXPECT_EQ(32760u, requests()[0].size());
    // A single byte over the limit must fail, which pins the boundary from both sides together
    // with the call before.
    const Bytes tooBig(fits.size() + 1, 0x5A);
    EXPECT_EQ(kBuildError, run(*th, [&](ThEpcClass1Gen2& t) { return t.challenge(0x04, 0, 0, tooBig); }));
    // Still the one request of the message that fitted.
    EXPECT_EQ(1u, requests().size());
}

// ---------------------------------------------------------------- answers

TEST_F(ThEpc, AnswersIntoData) {
    auto th = handler(Mode::Tid12);
    // The marker must be gone after the read: data is replaced, not appended to.
    Bytes data = {0xEE};
    // Six blocks of [unused, high, low].
    reply({0xB3, 0x00}, {0xB0, 0x00, 0x06, 0x02, 0x00, 0xE2, 0x80, 0x01, 0x11, 0x05, 0x02, 0x20, 0x00, 0x03, 0x71,
                         0x3A, 0x04, 0x4B, 0x5C, 0x05, 0x6D, 0x7E});
    EXPECT_EQ(0, run(*th, [&](ThEpcClass1Gen2& t) { return t.readMultipleBlocks(Bank::Tid, 0, 6, data); }));
    // Of the 18 block bytes, the first of each three is dropped, which leaves 12. The dropped ones
    // are numbered 0 to 5 in the answer, so a wrong offset would show.
    EXPECT_EQ(kTid12, data);

    Bytes mask;
    reply({0xB3, 0x00, 1, 2, 3, 4, 5, 6});
    // The mask has no length field in the answer. Its size follows from the range asked: 3 means 6
    // bytes.
    EXPECT_EQ(0, run(*th, [&](ThEpcClass1Gen2& t) { return t.readPermalockStatus(Bank::User, 0, 3, mask); }));
    EXPECT_EQ((Bytes{1, 2, 3, 4, 5, 6}), mask);
    // Range 0: an empty mask.
    reply({0xB3, 0x00});
    EXPECT_EQ(0, run(*th, [&](ThEpcClass1Gen2& t) { return t.readPermalockStatus(Bank::User, 0, 0, mask); }));
    // mask still held six bytes from the call before, so this shows that a success with nothing to
    // deliver empties the output.
    EXPECT_TRUE(mask.empty());

    // The tag's reply takes every byte behind its length: bytes beyond the
    // length say that the length is not the reply's.
    Bytes resp{0xEE};
    reply({0xB3, 0x00, 0x00, 0x05, 1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(kParserError, run(*th, [&](ThEpcClass1Gen2& t) { return t.authenticate(0, 0, 0, Bytes{1}, resp); }));
    EXPECT_EQ(Bytes{0xEE}, resp);
    // The same answer passes here: readBuffer takes the announced five bytes and ignores the two
    // behind them, while authenticate insists that the length covers the rest of the answer.
    EXPECT_EQ(0, run(*th, [&](ThEpcClass1Gen2& t) { return t.readBuffer(0, 40, data); }));
    EXPECT_EQ((Bytes{1, 2, 3, 4, 5}), data);
    reply({0xB3, 0x00, 0x00, 0x05, 1, 2, 3, 4, 5});
    EXPECT_EQ(0, run(*th, [&](ThEpcClass1Gen2& t) { return t.authenticate(0, 0, 0, Bytes{1}, resp); }));
    EXPECT_EQ((Bytes{1, 2, 3, 4, 5}), resp);
    EXPECT_EQ(0, run(*th, [&](ThEpcClass1Gen2& t) { return t.readBuffer(0, 40, data); }));
    EXPECT_EQ((Bytes{1, 2, 3, 4, 5}), data);
    reply({0xB3, 0x00, 0x00, 0x00});
    // Zero bits with a length of 0 is a valid answer, and the five bytes from before are cleared.
    EXPECT_EQ(0, run(*th, [&](ThEpcClass1Gen2& t) { return t.readBuffer(0, 0, data); }));
    EXPECT_TRUE(data.empty());
}

TEST_F(ThEpc, ReaderStatusAndIsoError) {
    auto th = handler(Mode::Uid8);
    const auto L0 = static_cast<LockParam>(0);
    Bytes data = {0xEE};
    // Family commands take the ISO error byte behind status 0x95.
    reply({0xB3, 0x95, 0x0B});
    // 0x95 is returned as the result itself, and the byte behind it becomes lastIsoError().
    EXPECT_EQ(kIsoError, run(*th, [&](ThEpcClass1Gen2& t) { return t.lock(L0, L0, L0, L0, L0, kPassword); }));
    EXPECT_EQ(0x0B, th->lastIsoError());
    EXPECT_EQ(kIsoError, run(*th, [&](ThEpcClass1Gen2& t) { return t.readBuffer(0, 8, data); }));
    EXPECT_EQ(0x0B, th->lastIsoError());
    // A failing readBuffer leaves its output untouched, unlike a bank read, which has already
    // emptied it when the reader's status arrives.
    EXPECT_EQ(Bytes{0xEE}, data);
    // Other statuses come back unchanged, ISO error cleared.
    for (uint8_t status : {0x01, 0x96, 0x97}) {
        // The 0x0B is there on purpose in these answers too: it must not be taken for an ISO error
        // unless the status is 0x95.
        reply({0xB3, status, 0x0B}, {0xB0, status, 0x0B, 0x00, 0x01});
        EXPECT_EQ(status, run(*th, [&](ThEpcClass1Gen2& t) { return t.select(0, 0, Bank::Epc, 0, 0, Bytes{}); }));
        EXPECT_EQ(status, run(*th, [&](ThEpcClass1Gen2& t) { return t.readMultipleBlocks(Bank::Tid, 0, 1, data); }));
        EXPECT_EQ(0, th->lastIsoError());
    }
    // A status on the first read answer leaves no data.
    EXPECT_TRUE(data.empty());

    // Bank reads take the ISO error through the base.
    reply({0xB3, 0x00}, {0xB0, 0x95, 0x0C});
    // The same status as above but on the 0xB0 path, where the answer is parsed elsewhere and has
    // to deliver the same kind of result.
    EXPECT_EQ(kIsoError, run(*th, [&](ThEpcClass1Gen2& t) { return t.readMultipleBlocks(Bank::Tid, 0, 1, data); }));
    EXPECT_EQ(0x0C, th->lastIsoError());

    // Bank writes read the failing word address themselves.
    reply({0xB3, 0x00}, {0xB0, 0x03, 0x00, 0x05});
    // Status 0x03 is followed by a two-byte word address and no ISO error byte. The write covers
    // words 4 and 5, and 00 05 reports the second of them.
    EXPECT_EQ(3, run(*th, [&](ThEpcClass1Gen2& t) { return t.writeMultipleBlocks(Bank::User, 4, 2, Bytes(4)); }));
    EXPECT_EQ(5u, th->errorBlockAddress());
    reply({0xB3, 0x00}, {0xB0, 0x95, 0x0F, 0x01, 0x02});
    // With 0x95 the ISO error byte comes first and the address moves back by one: 0F is the error
    // and 01 02 the address.
    EXPECT_EQ(kIsoError, run(*th, [&](ThEpcClass1Gen2& t) { return t.writeEPC(kEpc12); }));
    EXPECT_EQ(0x0F, th->lastIsoError());
    EXPECT_EQ(0x0102u, th->errorBlockAddress());
    // The next operation starts with the error state cleared.
    reply({0xB3, 0x00}, {0xB0, 0x00});
    // A success has to wipe both values left by the failure before it, otherwise a caller would
    // read an old address.
    EXPECT_EQ(0, run(*th, [&](ThEpcClass1Gen2& t) { return t.writeEPC(kEpc12); }));
    EXPECT_EQ(0u, th->errorBlockAddress());
    EXPECT_EQ(0, th->lastIsoError());
}

// Every answer shorter than its layout: the error, and outputs as before.
TEST_F(ThEpc, ShortAnswers) {
    struct Case {
        const char* name;
        Bytes b3;  // answer to 0xB3
        Bytes b0;  // answer to 0xB0
        // The vector is the output under test; operations without one ignore it and must leave the
        // marker in place.
        std::function<int(ThEpcClass1Gen2&, Bytes&)> op;
        int result;
        Bytes output;  // the output afterwards; it starts as EE
    };
    const auto L0 = static_cast<LockParam>(0);
    // Fillers for the command a row does not use.
    const Bytes ok3 = {0xB3, 0x00};
    const Bytes ok0 = {0xB0, 0x00};
    // Each helper asks for a fixed amount that the rows are built against: 1 byte of buffer, 6
    // bytes of permalock mask, 2 words of bank data, 1 word to write.
    const auto readBuffer = [](ThEpcClass1Gen2& t, Bytes& out) { return t.readBuffer(0, 8, out); };
    const auto authenticate = [](ThEpcClass1Gen2& t, Bytes& out) { return t.authenticate(0, 0, 0, Bytes{1}, out); };
    const auto status3 = [](ThEpcClass1Gen2& t, Bytes& out) { return t.readPermalockStatus(Bank::User, 0, 3, out); };
    const auto read2 = [](ThEpcClass1Gen2& t, Bytes& out) { return t.readMultipleBlocks(Bank::User, 0, 2, out); };
    const auto write1 = [](ThEpcClass1Gen2& t, Bytes&) { return t.writeMultipleBlocks(Bank::User, 0, 1, Bytes{1, 2}); };
    const auto lock = [&](ThEpcClass1Gen2& t, Bytes&) { return t.lock(L0, L0, L0, L0, L0, kPassword); };
    const Bytes ee = {0xEE};
    // Only the bank reads expect an empty output, since they clear it before the first answer is
    // judged; the others keep EE. In "read blocks short", two blocks need 6 bytes behind the
    // counts and 5 are present. A write needs two bytes after 0x03 and three after 0x95, so each
    // write row lacks one.
    const Case cases[] = {
        {"status byte missing", {0xB3}, ok0, readBuffer, kLengthError, ee},
        // Dropped by the communication library: the command times out.
        {"other command echoed", {0xB0, 0x00, 0x00, 0x00}, ok0, readBuffer, -5015, ee},
        {"0x95 without ISO error", {0xB3, 0x95}, ok0, lock, kParserError, ee},
        {"buffer length missing", {0xB3, 0x00, 0x00}, ok0, readBuffer, kParserError, ee},
        {"buffer data short", {0xB3, 0x00, 0x00, 0x03, 1, 2}, ok0, readBuffer, kParserError, ee},
        {"reply short", {0xB3, 0x00, 0x00, 0x05, 1, 2, 3, 4}, ok0, authenticate, kParserError, ee},
        {"permalock mask short", {0xB3, 0x00, 1, 2, 3, 4, 5}, ok0, status3, kParserError, ee},
        {"permalock mask longer than asked", {0xB3, 0x00, 1, 2, 3, 4, 5, 6, 7}, ok0, status3, kParserError, ee},
        {"read without counts", ok3, {0xB0, 0x00, 0x01}, read2, kParserError, {}},
        {"read blocks short", ok3, {0xB0, 0x00, 0x02, 0x02, 0x00, 0x11, 0x22, 0x00, 0x33}, read2, kParserError, {}},
        {"read 0x95 without ISO error", ok3, {0xB0, 0x95}, read2, kParserError, {}},
        {"write 0x03 one address byte", ok3, {0xB0, 0x03, 0x00}, write1, kParserError, ee},
        {"write 0x95 two bytes", ok3, {0xB0, 0x95, 0x0F, 0x00}, write1, kParserError, ee},
    };
    // One handler serves all rows, so a value stored by one faulty answer would be visible in the
    // next.
    auto th = handler(Mode::Selected);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reply(c.b3, c.b0);
        Bytes out = ee;
        EXPECT_EQ(c.result, run(*th, [&](ThEpcClass1Gen2& t) { return c.op(t, out); }));
        EXPECT_EQ(c.output, out);
        // A truncated answer may not leave half-read details: the single address byte or the lone
        // 0x0F must not turn up in the error state.
        EXPECT_EQ(0u, th->errorBlockAddress());
        EXPECT_EQ(0, th->lastIsoError());
    }
}

// ---------------------------------------------------------------- continuation

// A handler for 0xB0 that gives the answers in turn, the last one again
// when they run out.
sim::SimReader::Handler answersInTurn(std::vector<Bytes> answers) {
    // Copies of a std::function copy the lambda too, so the counter is shared through a pointer
    // and all copies advance the same one. Being atomic, it stays correct if the simulator calls
    // from a thread of its own.
    auto next = std::make_shared<std::atomic<size_t>>(0);
    return [answers, next](const sim::Request&) {
        // fetch_add returns the value before the increment, so the first request gets answer 0.
        // The list must not be empty, or size() - 1 would wrap around.
        const size_t i = next->fetch_add(1);
        return std::optional<sim::Bytes>(answers[i < answers.size() ? i : answers.size() - 1]);
    };
}

TEST_F(ThEpc, CompleteBankInContinuations) {
    // Status 0x94 means that more data is waiting, so the handler asks again until a 0x00 arrives.
    // The three answers bring 1, 2 and 1 words.
    sim_.onCommand(0xB0, answersInTurn({{0xB0, 0x94, 0x01, 0x02, 0x00, 0x11, 0x22},
                                        {0xB0, 0x94, 0x02, 0x02, 0x00, 0x33, 0x44, 0x00, 0x55, 0x66},
                                        {0xB0, 0x00, 0x01, 0x02, 0x00, 0x77, 0x88}}));
    auto th = handler(Mode::NonAddressed);
    Bytes data = {0xEE};
    EXPECT_EQ(0, run(*th, [&](ThEpcClass1Gen2& t) { return t.readCompleteBank(Bank::User, data); }));
    EXPECT_EQ((Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}), data);
    const Bytes first = {0xB0, 0x23, 0x60, 0x03, 0x00, 0x00, 0x00};
    // The continuation sets bit 0x80 in the mode byte, 0x60 becoming 0xE0. Address and count stay
    // those of the first request; the reader keeps track of the position.
    const Bytes more = {0xB0, 0x23, 0xE0, 0x03, 0x00, 0x00, 0x00};
    EXPECT_EQ((std::vector<Bytes>{first, more, more}), requests());
}

TEST_F(ThEpc, ContinuationFaultsKeepWhatWasRead) {
    // One good word followed by "more data", the start of most rows. Its two bytes must survive
    // whatever goes wrong afterwards.
    const Bytes word1 = {0xB0, 0x94, 0x01, 0x02, 0x00, 0x11, 0x22};
    // Each answer is taken whole or not at all, so data holds the words of the good answers before
    // the fault. In "more data when all is there" the one word asked has arrived, but 0x94 makes
    // the handler ask again; the repeated answer would exceed the count and is dropped, hence two
    // requests.
    const struct {
        const char* name;
        std::vector<Bytes> answers;
        size_t words;  // asked for
        int result;
        Bytes data;
        size_t requests;
    } cases[] = {
        {"status on a continuation", {word1, {0xB0, 0x01}}, 4, 1, {0x11, 0x22}, 2},
        {"short continuation", {word1, {0xB0, 0x94, 0x01, 0x02, 0x00, 0x33}}, 4, kParserError, {0x11, 0x22}, 2},
        {"more data without data", {word1, {0xB0, 0x94, 0x00, 0x02}}, 4, kParserError, {0x11, 0x22}, 2},
        {"past the words asked",
         {word1, {0xB0, 0x00, 0x02, 0x02, 0x00, 0x33, 0x44, 0x00, 0x55, 0x66}}, 2, kParserError, {0x11, 0x22}, 2},
        {"first answer past the words asked", {{0xB0, 0x00, 0x02, 0x02, 0x00, 0x33, 0x44, 0x00, 0x55, 0x66}}, 1,
         kParserError, {}, 1},
        {"more data when all is there", {word1}, 1, kParserError, {0x11, 0x22}, 2},
        // Another amount than asked: the answer that shows it adds nothing.
        {"last answer short of the words asked", {word1, {0xB0, 0x00, 0x01, 0x02, 0x00, 0x33, 0x44}}, 4,
         kParserError, {0x11, 0x22}, 2},
        {"first answer short of the words asked", {{0xB0, 0x00, 0x01, 0x02, 0x00, 0x33, 0x44}}, 2, kParserError, {},
         1},
        {"blocks that are no words", {{0xB0, 0x00, 0x01, 0x04, 0x00, 0x11, 0x22, 0x33, 0x44}}, 2, kParserError, {},
         1},
    };
    // An addressed handler, so the continuation is also checked to carry the UID again.
    auto th = handler(Mode::Uid8);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forget();
        // Installed anew for each row, which also starts the counter of answersInTurn at zero.
        sim_.onCommand(0xB0, answersInTurn(c.answers));
        Bytes data = {0xEE};
        EXPECT_EQ(c.result,
                  run(*th, [&](ThEpcClass1Gen2& t) { return t.readMultipleBlocks(Bank::User, 8, c.words, data); }));
        EXPECT_EQ(c.data, data);
        // Ends the test before requests()[1] is read below if the number is wrong.
        ASSERT_EQ(c.requests, requests().size());
        // A continuation repeats the request with the continuation bit.
        if (c.requests > 1) {
            // 0x20 for the bank command, 0x01 for the 8-byte UID and 0x80 for the continuation.
            EXPECT_EQ(0xA1, requests()[1][2]);
            EXPECT_EQ(cat({{0xB0, 0x23, 0xA1}, kUid8, {0x03, 0x00, 0x08, static_cast<uint8_t>(c.words)}}),
                      requests()[1]);
        }
    }
}

// A reader that keeps answering "more data" ends a whole-bank read once
// 65536 words would be passed.
TEST_F(ThEpc, WholeBankReadIsBounded) {
    // 255 words an answer: 510 bytes, so the 258th would bring the total
    // past 131072 bytes.
    Bytes big = {0xB0, 0x94, 255, 2};
    // Three bytes a block, so 765 bytes follow the four header bytes; 510 of them are data.
    for (int i = 0; i < 255; ++i) big.insert(big.end(), {0x00, static_cast<uint8_t>(i), 0x5A});
    // Each answer has status 0x94, so only the handler's own bound can end the loop.
    sim_.onCommand(0xB0, answer(big));
    auto th = handler(Mode::NonAddressed);
    Bytes data;
    EXPECT_EQ(kParserError, run(*th, [&](ThEpcClass1Gen2& t) { return t.readCompleteBank(Bank::User, data); }));
    // 131072 / 510 is 257, and 257 * 510 = 131070 bytes are kept. Another 510 would pass the
    // bound, so answer 258 is requested but adds nothing.
    const size_t taken = 131072 / 510;
    EXPECT_EQ(taken + 1, requests().size());
    EXPECT_EQ(taken * 510, data.size());
}

// ---------------------------------------------------------------- write splitting

TEST_F(ThEpc, WritesSplitByTheReceiveBuffer) {
    reply({0xB3, 0x00});
    auto th = handler(Mode::NonAddressed);
    Bytes data(200);
    // Ascending values make a word that is lost, repeated or shifted at the split visible in the
    // comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    // 128 payload bytes: B0 24 mode bank and 4 more leave room for 60 words.
    setReaderReceiveBuffer(128 + 8);
    // 128 less 8 bytes of fields leaves 120, which is 60 words; the other 40 go into a second
    // request.
    EXPECT_EQ(0, run(*th, [&](ThEpcClass1Gen2& t) { return t.writeMultipleBlocks(Bank::User, 0x10, 100, data); }));
    ASSERT_EQ(2u, requests().size());
    EXPECT_EQ(cat({{0xB0, 0x24, 0x20, 0x03, 0x00, 0x10, 60, 0x02}, Bytes(data.begin(), data.begin() + 120)}),
              requests()[0]);
    // The second request goes on at word 0x10 + 60 = 0x4C and takes its data from byte 120.
    EXPECT_EQ(cat({{0xB0, 0x24, 0x20, 0x03, 0x00, 0x10 + 60, 40, 0x02}, Bytes(data.begin() + 120, data.end())}),
              requests()[1]);
    EXPECT_EQ(128u, requests()[0].size());

    // A failing request ends the write; the words before it stay sent.
    forget();
    // The first request succeeds and the second fails, so the two left of the four that 20 words
    // would need must not be sent.
    sim_.onCommand(0xB0, answersInTurn({{0xB0, 0x00}, {0xB0, 0x03, 0x00, 0x4C}}));
    setReaderReceiveBuffer(20 + 8);  // 6 words a request
    // data holds 200 bytes where 40 are needed; the surplus is accepted and not written.
    EXPECT_EQ(3, run(*th, [&](ThEpcClass1Gen2& t) { return t.writeMultipleBlocks(Bank::User, 0x40, 20, data); }));
    EXPECT_EQ(2u, requests().size());
    EXPECT_EQ(0x4Cu, th->errorBlockAddress());
}

TEST_F(ThEpc, WriteLimits) {
    reply({0xB3, 0x00});
    // The 12-byte TID makes the addressing part 14 bytes long, which leaves the least room for
    // words among the modes tested here.
    auto th = handler(Mode::Tid12);
    const Bytes data(20, 0x42);
    // No reader identification: no largest payload known.
    setReaderReceiveBuffer(0);
    EXPECT_EQ(kLengthError,
              run(*th, [&](ThEpcClass1Gen2& t) { return t.writeMultipleBlocks(Bank::User, 0, 1, data); }));
    EXPECT_TRUE(requests().empty());
    // B0 24, 14 bytes of mode and TID, bank byte, 4 fields: 21 bytes, and
    // no word fits into 22.
    setReaderReceiveBuffer(22 + 8);
    // 22 - 21 leaves one byte, half a word. Sending a request without words would not advance the
    // write, so this has to be an error.
    EXPECT_EQ(kBuildError,
              run(*th, [&](ThEpcClass1Gen2& t) { return t.writeMultipleBlocks(Bank::User, 0, 1, data); }));
    // A maximum below the fields themselves must not wrap around either.
    setReaderReceiveBuffer(9 + 8);
    // The password adds five bytes, so the fields need 26 against a maximum of 9. An unsigned
    // subtraction would give a huge remainder here instead of none.
    EXPECT_EQ(kBuildError,
              run(*th, [&](ThEpcClass1Gen2& t) { return t.writeMultipleBlocks(Bank::User, 0, 1, data, kPassword); }));
    EXPECT_TRUE(requests().empty());
    // A count of 0 still sends its one request, without words.
    EXPECT_EQ(0, run(*th, [&](ThEpcClass1Gen2& t) { return t.writeMultipleBlocks(Bank::User, 7, 0, Bytes{}); }));
    ASSERT_EQ(1u, requests().size());
    EXPECT_EQ(cat({{0xB0, 0x24}, addressing(Mode::Tid12, 0x20), {0x03, 0x00, 0x07, 0x00, 0x02}}), requests()[0]);
    // One word a request: 23 bytes.
    forget();
    setReaderReceiveBuffer(23 + 8);
    // 23 - 21 is exactly one word, so three words take three requests.
    EXPECT_EQ(0, run(*th, [&](ThEpcClass1Gen2& t) { return t.writeMultipleBlocks(Bank::User, 0, 3, data); }));
    EXPECT_EQ(3u, requests().size());
}

// The PC word that announces the EPC length (five length bits, 11 up).
TEST_F(ThEpc, WriteEpcPcWord) {
    reply({0xB3, 0x00});
    auto th = handler(Mode::Uid8);
    // The EPC length in words is shifted up by 11: 2 bytes are 1 word, 0x0800; 16 bytes are 8
    // words, 0x4000. 62 bytes are 31 words, the most five bits can hold, which is why 64 bytes are
    // refused.
    const struct {
        size_t bytes;
        Bytes pc;
    } cases[] = {{2, {0x08, 0x00}}, {12, {0x30, 0x00}}, {16, {0x40, 0x00}}, {62, {0xF8, 0x00}}};
    for (const auto& c : cases) {
        forget();
        const Bytes epc(c.bytes, 0xAB);
        EXPECT_EQ(0, run(*th, [&](ThEpcClass1Gen2& t) { return t.writeEPC(epc, kPassword); }));
        ASSERT_EQ(1u, requests().size());
        // The write starts at word 1 of the EPC bank, where the PC word lies, and counts it along
        // with the EPC: 12 bytes make 7 words. 0x81 is the EPC bank with the password bit.
        const Bytes head = cat({{0xB0, 0x24}, addressing(Mode::Uid8, 0x20), {0x81, 0x04}, kPassword,
                                {0x00, 0x01, static_cast<uint8_t>(c.bytes / 2 + 1), 0x02}});
        EXPECT_EQ(cat({head, c.pc, epc}), requests()[0]);
    }
    // The handler keeps addressing the transponder by its old EPC.
    EXPECT_EQ("300833B2DDD90140", th->epcToHexString());
    EXPECT_TRUE(th->isAddressed());
}

// ---------------------------------------------------------------- views and addressing

TEST_F(ThEpc, ViewsOfTheRecord) {
    // Class 0xE2 TIDs carry three flag bits, the 9-bit mask designer and the
    // 12-bit model number in their first four bytes; class 0xE0 has the
    // 8-bit manufacturer code in byte 1 and no model number.
    const Bytes epc8(kEpc12.begin(), kEpc12.begin() + 8);
    // Worked through for E2 80 11 05: the 24 bits 801105 split into flags 100, designer 000000001
    // and model 105. In the second row 0x2A00 counts 5 words, one of them the XPC word, so the EPC
    // in the record is 8 bytes and the TID starts there. The three-byte TID is too short for
    // either number, and both come back as -1.
    const struct {
        const char* name;
        uint16_t pc;
        int32_t iddType;
        Bytes epc, tid;
        int32_t model, designer;
    } cases[] = {
        {"E2, designer 1", 0x3000, 2, kEpc12, {0xE2, 0x80, 0x11, 0x05, 1, 2, 3, 4}, 0x105, 0x001},
        {"E2 behind an XPC word", 0x2A00, 2, epc8, {0xE2, 0x00, 0x34, 0x12}, 0x412, 0x003},
        {"E2, designer 6", 0x3000, 2, kEpc12, {0xE2, 0x80, 0x68, 0x90}, 0x890, 0x006},
        {"E2, all designer bits", 0x3000, 2, kEpc12, {0xE2, 0x9F, 0xF0, 0x01}, 0x001, 0x1FF},
        {"E0", 0x3000, 2, kEpc12, {0xE0, 0x04, 0x01, 0x00, 1, 2, 3, 4}, -1, 0x04},
        {"TID of 3 bytes", 0x3000, 2, kEpc12, {0xE2, 0x80, 0x11}, -1, -1},
        {"EPC only", 0x3000, 1, kEpc12, {}, -1, -1},
    };
    // Uses the record's own formatting, so the comparison tests where the handler splits the bytes
    // and not how it prints them.
    auto hex = [](const Bytes& b) {
        KELM::TagItem i;
        i.idd = b;
        return i.iddToHexString();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto th = make(epcItem(cat({c.epc, c.tid}), c.iddType, c.pc));
        EXPECT_EQ(hex(cat({c.epc, c.tid})), th->iddToHexString());
        EXPECT_EQ(hex(c.epc), th->epcToHexString());
        EXPECT_EQ(hex(c.tid), th->tidToHexString());
        EXPECT_EQ(c.pc, th->protocolControl());
        // Bit 0x0200 of the PC word announces the XPC word; only 0x2A00 in the table has it set.
        EXPECT_EQ((c.pc & 0x0200) != 0, th->isExtendedProtocolControlW1());
        EXPECT_EQ(c.iddType == 2, th->isEpcAndTid());
        EXPECT_EQ(c.model, th->tagModelNumber());
        EXPECT_EQ(c.designer, th->maskDesignerID());
        // An unknown designer must give an empty name. Names of known designers are not compared
        // here.
        if (c.designer < 0) {
            EXPECT_EQ("", th->maskDesignerName());
        }
    }
    // The record is a copy: views do not follow later changes of it.
    KELM::TagItem item = epcItem(cat({kEpc12, kTid12}), 2, 0x3000);
    item.epcC1G2_XpcW1 = 0x1234;
    auto th = make(item);
    // Cleared after the handler was made; a handler that kept a reference would now report an
    // empty TID.
    item.idd.clear();
    EXPECT_EQ(0x1234u, th->extendedProtocolControlW1());
    EXPECT_EQ(hex(kTid12), th->tidToHexString());
}

TEST_F(ThEpc, NamesAndTypes) {
    // Bit 0x0100 of the PC word decides between the two names. 0x30FF and 0x3101 show that the low
    // byte has no influence.
    const struct {
        uint16_t pc;
        const char* name;
    } names[] = {{0x3000, "UHF / RAIN RFID GS1-coded"},
                 {0x30FF, "UHF / RAIN RFID GS1-coded"},
                 {0x3100, "UHF / RAIN RFID ISO-coded"},
                 {0x3101, "UHF / RAIN RFID ISO-coded"}};
    for (const auto& n : names) {
        auto epc = make(epcItem(kEpc12, 1, n.pc));
        // Record type 9 goes with handler type 100, as 132 does with 10.
        auto m3 = make(epcItem(kEpc12, 1, n.pc, 9), 100);
        EXPECT_EQ(n.name, epc->transponderName());
        EXPECT_EQ(n.name, m3->transponderName());
        EXPECT_EQ(10u, epc->tagHandlerType());
        EXPECT_EQ(100u, m3->tagHandlerType());
        EXPECT_NE(nullptr, dynamic_cast<KELM::TagHandler::ThIso18000_3M3*>(m3.get()));
    }
    // The empty record of a non-addressed handler.
    auto none = make(KELM::TagItem());
    EXPECT_TRUE(none->isNonAddressed());
    // Without a transponder in the record there is nothing to select, so the call is refused.
    EXPECT_FALSE(none->setTagSelected());
    EXPECT_EQ("UHF / RAIN RFID GS1-coded", none->transponderName());
    EXPECT_FALSE(none->isEpcAndTid());
    EXPECT_EQ("", none->tidToHexString());
    EXPECT_EQ(-1, none->tagModelNumber());
    EXPECT_EQ(-1, none->maskDesignerID());
    EXPECT_EQ(0u, none->protocolControl());
    EXPECT_EQ(0u, none->extendedProtocolControlW1());
}

// Which bytes address the transponder, by record.
TEST_F(ThEpc, AddressFromTheRecord) {
    const Bytes tid8 = {0xE2, 0x80, 0x11, 0x05, 1, 2, 3, 4};
    // Pins three rules: a TID is preferred to the EPC, an ID of 8 bytes goes without a length byte
    // under 0x21, and one of another length sets 0x10 and is preceded by its length, giving 31 0C
    // for 12 bytes.
    const struct {
        const char* name;
        KELM::TagItem item;
        Bytes addressing;  // for base 0x20
    } cases[] = {
        {"EPC and TID: the TID", epcItem(cat({kEpc12, tid8}), 2, 0x3000), cat({{0x21}, tid8})},
        {"EPC only: the whole IDD", epcItem(kEpc12, 1, 0x3000), cat({{0x31, 12}, kEpc12})},
        {"EPC and TID without TID bytes: the whole IDD", epcItem(kEpc12, 2, 0x3000), cat({{0x31, 12}, kEpc12})},
        {"type 9 record", epcItem(cat({kEpc12, tid8}), 2, 0x3000, 9), cat({{0x21}, tid8})},
    };
    reply({0xB3, 0x00, 0x00, 0x00});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forget();
        auto th = make(c.item, c.item.trType == 9 ? 100 : 10);
        EXPECT_TRUE(th->isAddressed());
        Bytes data;
        // Reading zero bits serves as a probe: its fields are five zero bytes, so what differs
        // between the requests is the addressing alone.
        EXPECT_EQ(0, run(*th, [&](ThEpcClass1Gen2& t) { return t.readBuffer(0, 0, data); }));
        ASSERT_EQ(1u, requests().size());
        EXPECT_EQ(cat({{0xB3, 0x33}, c.addressing, {0x00, 0x00, 0x00, 0x00, 0x00}}), requests()[0]);
    }
}

// A record that names a transponder but has no IDD: no command that uses
// the address reaches the field; select, which never does, still goes.
TEST_F(ThEpc, RecordWithoutIddSendsNothingAddressed) {
    reply({0xB3, 0x00, 0x00, 0x00}, {0xB0, 0x00, 0x00, 0x02});
    auto th = make(epcItem({}, 2, 0x3000));
    // The handler must not fall back to non-addressed mode here, because the command would then go
    // to whatever transponder is in the field.
    EXPECT_FALSE(th->isNonAddressed());
    Bytes data = {0xEE};
    const auto L0 = static_cast<LockParam>(0);
    // The arguments stay within the limits tested in BadArgumentsSendNothing, so the missing
    // address is what the refusals come from.
    const Op ops[] = {
        [&](ThEpcClass1Gen2& t) { return t.readMultipleBlocks(Bank::Tid, 0, 1, data); },
        [&](ThEpcClass1Gen2& t) { return t.readCompleteBank(Bank::Tid, data); },
        [&](ThEpcClass1Gen2& t) { return t.writeMultipleBlocks(Bank::User, 0, 1, Bytes{1, 2}); },
        [&](ThEpcClass1Gen2& t) { return t.writeEPC(kEpc12); },
        [&](ThEpcClass1Gen2& t) { return t.lock(L0, L0, L0, L0, L0, kPassword); },
        [&](ThEpcClass1Gen2& t) { return t.kill(false, false, false, kPassword); },
        [&](ThEpcClass1Gen2& t) { return t.blockPermalock(Bank::User, 0, 0, Bytes{}); },
        [&](ThEpcClass1Gen2& t) { return t.readPermalockStatus(Bank::User, 0, 0, data); },
        [&](ThEpcClass1Gen2& t) { return t.untraceable(0, 0, 0); },
        [&](ThEpcClass1Gen2& t) { return t.challenge(0, 0, 0, Bytes{}); },
        [&](ThEpcClass1Gen2& t) { return t.authenticate(0, 0, 0, Bytes{}, data); },
        [&](ThEpcClass1Gen2& t) { return t.readBuffer(0, 0, data); },
    };
    for (size_t i = 0; i < std::size(ops); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kParameterError, run(*th, ops[i]));
    }
    EXPECT_TRUE(requests().empty());
    // The bank reads leave the marker as well: the refusal comes before they clear their output.
    EXPECT_EQ(Bytes{0xEE}, data);
    // Select sends a fixed 0x00 in place of an address, so the empty IDD does not concern it.
    EXPECT_EQ(0, run(*th, [](ThEpcClass1Gen2& t) { return t.select(1, 2, Bank::Epc, 0, 0, Bytes{}); }));
    EXPECT_EQ(1u, requests().size());
}

// The generic 8-bit block commands stay the base's: same result, same
// requests as a plain base handler for the same record.
TEST_F(ThEpc, GenericBlockCommandsAreTheBases) {
    sim_.onCommand(0xB0, answer({0xB0, 0x00, 0x01, 0x04, 0x00, 1, 2, 3, 4}));
    const KELM::TagItem item = epcItem(kUid8, 1, 0x3000);
    auto epc = make(item);
    // Built directly, without createTagHandler(), to have the base's behaviour for the same record
    // and the same reader to compare with.
    std::unique_ptr<KELM::TagHandler::ThBase> plain(new KELM::TagHandler::ThBase(base_.get(), item));
    size_t sizeEpc = 0, sizePlain = 0;
    Bytes dataEpc, dataPlain;
    // The size_t values match the generic overload exactly, beside the bank overloads of the same
    // name.
    const int readEpc = epc->readMultipleBlocks(size_t{3}, size_t{1}, sizeEpc, dataEpc);
    const int readPlain = plain->readMultipleBlocks(3, 1, sizePlain, dataPlain);
    // The test asks for equal behaviour and not for success, so it holds whether or not the base
    // supports these commands for the record.
    EXPECT_EQ(readPlain, readEpc);
    EXPECT_EQ(dataPlain, dataEpc);
    EXPECT_EQ(sizePlain, sizeEpc);
    const int writeEpc = epc->writeMultipleBlocks(size_t{3}, size_t{1}, size_t{4}, Bytes{1, 2, 3, 4});
    const int writePlain = plain->writeMultipleBlocks(3, 1, 4, Bytes{1, 2, 3, 4});
    EXPECT_EQ(writePlain, writeEpc);
    const auto sentBoth = requests();
    // Both handlers must have sent equally many requests, so the total is even. An odd one would
    // make the pairing below meaningless.
    ASSERT_EQ(0u, sentBoth.size() % 2);
    const size_t half = sentBoth.size() / 2;
    // Order: EPC read, plain read, EPC write, plain write (each possibly none).
    if (half == 2) {
        // The calls alternate between the two handlers, so equal requests are neighbours and not
        // half a list apart.
        EXPECT_EQ(sentBoth[0], sentBoth[1]);
        EXPECT_EQ(sentBoth[2], sentBoth[3]);
    }
}

// ---------------------------------------------------------------- log lines

// The handler's own lines under logtaghandler: passwords, and the data of
// the reserved bank, as "##" per byte; a rejected call logs its call line
// first.
TEST(ThEpcHandler, LogLinesMaskSecrets) {
    // Has to exist before the ReaderBase below, whose logger reads the configuration. This is a
    // plain TEST for the same reason: the fixture would bring its own reader object first.
    logtest::LogFile log("logtaghandler=on");
    sim::SimReader sim(sim::Mode::OnePort);
    std::vector<std::string> lines;
    {
        KELM::Internal::ReaderBase base(KELM::BiDirectional);
        // If another test in the same process has created a logger already, the setting above has
        // no effect and there is nothing to check.
        if (base.getLogger()->logFlags() != KELM::Logger::KelmLogger::kLogTagHandler)
            GTEST_SKIP() << "the logger configuration was read before";
        KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", sim.listenTcp());
        ASSERT_EQ(0, base.connect(c));
        KELM::ReaderIdentification id;
        id.deviceId = 1;
        id.readerTypeLow = 100;
        id.rxBufferSize = 1024;
        base.setReaderId(id);
        // The data words of the reserved bank are the bytes of kPassword, so a read that logs its
        // data unmasked is caught by the searches at the end.
        sim.onCommand(0xB0, [](const sim::Request& r) {
            if (r.payload.size() > 1 && r.payload[1] == 0x23)
                return std::optional<sim::Bytes>({0xB0, 0x00, 0x02, 0x02, 0x00, 0x5E, 0xC7, 0x00, 0x3E, 0x7A});
            return std::optional<sim::Bytes>({0xB0, 0x00});
        });
        // Status 1 makes each 0xB3 command fail, which produces the error form of the result line.
        sim.onCommand(0xB3, answer({0xB3, 0x01}));
        std::unique_ptr<KELM::TagHandler::ThBase> th(
            base.createTagHandler(10, epcItem(kUid8, 1, 0x3000), KELM::CardInfo14443()));
        auto* epc = dynamic_cast<ThEpcClass1Gen2*>(th.get());
        ASSERT_NE(nullptr, epc);
        Bytes data, resp;
        const auto L = [](uint8_t v) { return static_cast<LockParam>(v); };
        EXPECT_EQ(0, epc->readMultipleBlocks(Bank::Reserved, 2, 2, data, kPassword));
        EXPECT_EQ(0, epc->writeMultipleBlocks(Bank::Reserved, 0, 2, kPassword, kPassword));
        EXPECT_EQ(1, epc->lock(L(0x32), L(0), L(0x3), L(0), L(0x30), kPassword));
        // An empty password is refused before sending, yet the call line must still be written,
        // ending in "password=" with nothing behind it.
        EXPECT_EQ(kParameterError, epc->kill(true, false, true, Bytes{}));
        EXPECT_EQ(1, epc->authenticate(0x04, 0x1F, 0x0A, Bytes{0xA1}, resp, kPassword));
        // A one-byte password shows that the mask follows the length: one "##", not four.
        EXPECT_EQ(1, epc->untraceable(1, 0x1234, 2, {0x99}));
        base.disconnect();
    }
    sim.stop();
    // Read after the reader object is gone and the simulator has stopped, so no further line can
    // be added.
    lines = log.lines();
    const std::string all = logtest::joined(lines);
    const std::string pw = "## ## ## ##";
    // The digits of the status in "RdrState=0x" are the reader core's text.
    const std::string call = " TID=[^ ]+ KELM::TagHandler::ThEpcClass1Gen2::";
    const std::string result = "( TID=[^ ]+)? KELM::TagHandler::ThEpcClass1Gen2::";
    // Two lines for each of the six operations, in call order: the arguments, then the result. The
    // UID and the authenticate message A1 stay readable; passwords and reserved-bank data do not.
    const std::string expected[] = {
        call + "readMultipleBlocks:[0-9]+ ThAddr=300833B2DDD90140 :: bank=0 firstDataBlock=2 noOfDataBlocks=2 "
               "password=" + pw,
        result + "readMultipleBlocks:[0-9]+ :: OK: data=" + pw,
        call + "writeMultipleBlocks:[0-9]+ ThAddr=300833B2DDD90140 :: bank=0 firstDataBlock=0 noOfDataBlocks=2 "
               "data=" + pw + " password=" + pw,
        result + "writeMultipleBlocks:[0-9]+ :: OK",
        call + "lock:[0-9]+ ThAddr=300833B2DDD90140 :: lockKill=0x32 lockAccess=0x0 lockEpc=0x3 lockTid=0x0 "
               "lockUser=0x30 password=" + pw,
        result + "lock:[0-9]+ ERROR :: RdrState=0x0?1: .+",
        call + "kill:[0-9]+ ThAddr=300833B2DDD90140 :: recomAssertedLsb=1 recomAsserted2sb=0 recomAsserted3sb=1 "
               "password=",
        result + "kill:[0-9]+ ERROR :: LibError=-120: Command parameter error",
        call + "authenticate:[0-9]+ ThAddr=300833B2DDD90140 :: authMode=0x4 csi=0x1f cryptoTime=0xa message=A1 "
               "password=" + pw,
        result + "authenticate:[0-9]+ ERROR :: RdrState=0x0?1: .+",
        call + "untraceable:[0-9]+ ThAddr=300833B2DDD90140 :: uFlag=1 hide=0x1234 range=0x2 password=##",
        result + "untraceable:[0-9]+ ERROR :: RdrState=0x0?1: .+",
    };
    // Stops before the loop if a line is missing or extra, since expected[i] and lines[i] are
    // paired by position.
    ASSERT_EQ(std::size(expected), lines.size()) << all;
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], std::regex("^.* :: KELM RH=[0-9]+" + expected[i] + "$")))
            << expected[i] << "\n" << all;
    // Searches the whole log for the start of the password, with and without the space, as a check
    // that does not depend on the patterns above.
    EXPECT_EQ(std::string::npos, all.find("5E C7")) << all;
    EXPECT_EQ(std::string::npos, all.find("5EC7")) << all;
}

}  // namespace
