// The generic ISO 15693 handler against the simulated reader: the exact
// requests of every operation in each addressing mode, the parsing of the
// answers (block data reversed, truncations, error data, system
// information, security status, crypto-suite and transparent answers), the
// argument and addressing refusals that send nothing, and the last result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "IntRdrBase.h"
#include "KelmTagItem.h"
#include "Th15693.h"
#include "connectedBase.h"
#include "kelmLogFile.h"
#include "simReader.h"

namespace {

using Bytes = std::vector<uint8_t>;
using KELM::TagHandler::ThIso15693;
using Op = std::function<int(ThIso15693&)>;

// Negative results come from the library, positive ones are status bytes of the reader. This one
// means that the answer is shorter than the operation needs, for example a block read answered by
// [B0 00] alone.
constexpr int kLengthError = -102;
// The arguments are valid one by one, but the request they make does not fit into the payload
// buffer.
constexpr int kBuildError = -103;
// The answer has its status, but its content contradicts itself or the question: a wrong block
// count, a missing field or a missing ISO error byte.
constexpr int kParserError = -104;
// The UID is too long to be sent, or Stay Quiet is asked of a handler that is not addressed.
constexpr int kAddressModeError = -105;
// An argument is out of range, or an addressed handler has no UID at all.
constexpr int kParameterError = -120;
// Status byte that announces an ISO error; the error code follows as the first data byte and ends
// up in the last ISO error.
constexpr int kIsoError = 0x95;
// A success with a remainder: the outputs are filled as for status 0, while the result stays 0x94.
constexpr int kMoreData = 0x94;

// Values the handler must overwrite: every operation starts by clearing
// the last result and ISO error.
constexpr int kStaleResult = 77;
constexpr uint32_t kStaleIsoError = 0x55;

// An 8-byte UID goes into the request as it is. kUid7 has another length, so the request carries a
// length byte in front of it.
const Bytes kUid = {0xE0, 0x04, 0x01, 0x00, 0x12, 0x34, 0x56, 0x78};
const Bytes kUid7 = {0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
const Bytes kMessage = {0xA1, 0xA2, 0xA3};

// Joins parts in order, so that an expected request can be written as header, UID and parameters.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The first four values give a handler that can send. NoIdd and LongUid give one whose address
// cannot be put into a request.
enum class Mode { NonAddressed, Addressed, Addressed7, Selected, NoIdd, LongUid };

const char* modeName(Mode m) {
    switch (m) {
    case Mode::NonAddressed: return "non-addressed";
    case Mode::Addressed: return "addressed";
    case Mode::Addressed7: return "addressed 7-byte UID";
    case Mode::Selected: return "selected";
    case Mode::NoIdd: return "item without IDD";
    case Mode::LongUid: return "256-byte UID";
    }
    // Reached only for a value outside the enumeration; it keeps the function from ending without
    // a return value.
    return "?";
}

class Th15693 : public ConnectedBase<2000> {
protected:
    // Builds the tag item first and the handler from it. trType 3 without an idd is the NoIdd
    // case, so that mode needs no line of its own.
    std::unique_ptr<ThIso15693> handler(Mode mode) {
        KELM::TagItem item;  // trType -1: non-addressed
        if (mode != Mode::NonAddressed) item.trType = 3;
        if (mode == Mode::Addressed || mode == Mode::Selected) item.idd = kUid;
        if (mode == Mode::Addressed7) item.idd = kUid7;
        // 256 bytes is one more than a one-byte UID length can express.
        if (mode == Mode::LongUid) item.idd.assign(256, 0x5A);
        // The handler works on the fixture's reader through a plain pointer, so it must not be
        // used after base_ is gone.
        auto th = std::make_unique<ThIso15693>(base_.get(), item);
        // A selected handler starts as an addressed one with a UID and is then switched over; its
        // requests carry mode 0x02 and no UID.
        if (mode == Mode::Selected) {
            EXPECT_TRUE(th->setTagSelected());
        }
        return th;
    }

    // The reader answers every 0xB0 and 0xBF command with this payload
    // ([command][status][data]).
    void reply(uint8_t status, const Bytes& data = {}) {
        // Both command bytes are covered because the transparent command is sent as 0xBF and the
        // other operations as 0xB0. An answer has to start with the command byte of its request.
        replyRaw(cat({{0xB0, status}, data}), cat({{0xBF, status}, data}));
    }
    // Gives the two payloads whole, for answers that reply() cannot express, such as one without a
    // status byte. The lambdas hold copies, since they outlive the arguments.
    void replyRaw(const Bytes& b0, const Bytes& bf) {
        sim_.onCommand(0xB0, [b0](const sim::Request&) { return std::optional<sim::Bytes>(b0); });
        sim_.onCommand(0xBF, [bf](const sim::Request&) { return std::optional<sim::Bytes>(bf); });
    }

    // Runs op after leaving stale values in the reader, and checks that the
    // result became the reader's last result.
    int run(ThIso15693& th, const Op& op) {
        base_->setLastResult(kStaleResult);
        base_->setLastIsoError(kStaleIsoError);
        // The value returned by the operation and the value stored in the reader must agree, for
        // refusals as well as for answers; callers therefore check only the returned one.
        const int r = op(th);
        EXPECT_EQ(r, base_->getLastResult());
        return r;
    }
    // Makes a new handler for a single operation. Tests that look at the handler afterwards, or
    // carry its state over several calls, use the other overload.
    int run(Mode mode, const Op& op) {
        auto th = handler(mode);
        return run(*th, op);
    }
};

// ---------------------------------------------------------------- requests

struct RequestCase {
    const char* name;
    Mode mode;
    // The lambdas refer to output variables of the test by reference, so a case must not outlive
    // them.
    Op op;
    // The complete payload the reader must receive, from the command byte on.
    Bytes request;
};

// Checks payloads of the form [B0][command][mode][UID][parameters]. The mode byte is a sum: 0x01
// addressed, 0x02 selected, 0x08 with security status, 0x10 UID with length byte, 0x20 two-byte
// block address. A read with status from block 300 of an addressed tag thus has 0x29 = 0x20 + 0x08
// + 0x01.
TEST_F(Th15693, RequestLayouts) {
    size_t bs = 0;
    Bytes data, sec, resp;
    // Each block is reversed by itself: two blocks of 4 go out as 04 03 02 01 08 07 06 05. With
    // one block of 2 only 02 01 is sent and the other six bytes are ignored.
    const Bytes d8 = {1, 2, 3, 4, 5, 6, 7, 8};
    // A first block above 255 switches to the extended form, so 255 is still one byte FF and 300
    // becomes 01 2C. An extra byte precedes the extended address: 0x03 for reads and writes, 0x00
    // for lock and security status. In challenge and authenticate, bit 0x04 of the first argument
    // adds the time byte and bit 0x08 the two-byte response length; without its bit the value is
    // left out, although it was passed.
    const RequestCase cases[] = {
        {"read non-addressed", Mode::NonAddressed, [&](ThIso15693& t) { return t.readMultipleBlocks(0, 2, bs, data); },
         {0xB0, 0x23, 0x00, 0x00, 0x02}},
        {"read addressed", Mode::Addressed, [&](ThIso15693& t) { return t.readMultipleBlocks(5, 4, bs, data); },
         cat({{0xB0, 0x23, 0x01}, kUid, {0x05, 0x04}})},
        {"read block 255 stays short", Mode::NonAddressed,
         [&](ThIso15693& t) { return t.readMultipleBlocks(255, 1, bs, data); }, {0xB0, 0x23, 0x00, 0xFF, 0x01}},
        {"read extended", Mode::Addressed, [&](ThIso15693& t) { return t.readMultipleBlocks(300, 4, bs, data); },
         cat({{0xB0, 0x23, 0x21}, kUid, {0x03, 0x01, 0x2C, 0x04}})},
        {"read with status", Mode::Addressed,
         [&](ThIso15693& t) { return t.readMultipleBlocks(5, 4, bs, sec, data); },
         cat({{0xB0, 0x23, 0x09}, kUid, {0x05, 0x04}})},
        {"read with status extended", Mode::Addressed,
         [&](ThIso15693& t) { return t.readMultipleBlocks(300, 4, bs, sec, data); },
         cat({{0xB0, 0x23, 0x29}, kUid, {0x03, 0x01, 0x2C, 0x04}})},
        {"read 7-byte UID", Mode::Addressed7, [&](ThIso15693& t) { return t.readMultipleBlocks(1, 1, bs, data); },
         cat({{0xB0, 0x23, 0x11, 0x07}, kUid7, {0x01, 0x01}})},
        {"read selected", Mode::Selected, [&](ThIso15693& t) { return t.readMultipleBlocks(65535, 255, bs, data); },
         {0xB0, 0x23, 0x22, 0x03, 0xFF, 0xFF, 0xFF}},
        {"write blocks reversed", Mode::Addressed, [&](ThIso15693& t) { return t.writeMultipleBlocks(1, 2, 4, d8); },
         cat({{0xB0, 0x24, 0x01}, kUid, {0x01, 0x02, 0x04, 0x04, 0x03, 0x02, 0x01, 0x08, 0x07, 0x06, 0x05}})},
        {"write extended, longer data", Mode::NonAddressed,
         [&](ThIso15693& t) { return t.writeMultipleBlocks(256, 1, 2, d8); },
         {0xB0, 0x24, 0x20, 0x03, 0x01, 0x00, 0x01, 0x02, 0x02, 0x01}},
        {"lock extended", Mode::NonAddressed, [&](ThIso15693& t) { return t.lockMultipleBlocks(300, 2); },
         {0xB0, 0x22, 0x20, 0x00, 0x01, 0x2C, 0x02}},
        {"lock selected", Mode::Selected, [&](ThIso15693& t) { return t.lockMultipleBlocks(3, 2); },
         {0xB0, 0x22, 0x02, 0x03, 0x02}},
        {"security status extended", Mode::Addressed,
         [&](ThIso15693& t) { return t.getMultipleBlockSecurityStatus(300, 3, sec); },
         cat({{0xB0, 0x2C, 0x21}, kUid, {0x00, 0x01, 0x2C, 0x03}})},
        {"security status", Mode::NonAddressed,
         [&](ThIso15693& t) { return t.getMultipleBlockSecurityStatus(7, 3, sec); }, {0xB0, 0x2C, 0x00, 0x07, 0x03}},
        {"write AFI", Mode::Addressed, [](ThIso15693& t) { return t.writeAFI(0x07); },
         cat({{0xB0, 0x27, 0x01}, kUid, {0x07}})},
        {"lock AFI", Mode::NonAddressed, [](ThIso15693& t) { return t.lockAFI(); }, {0xB0, 0x28, 0x00}},
        {"write DSFID", Mode::Selected, [](ThIso15693& t) { return t.writeDsfId(0x42); }, {0xB0, 0x29, 0x02, 0x42}},
        {"lock DSFID", Mode::Selected, [](ThIso15693& t) { return t.lockDsfId(); }, {0xB0, 0x2A, 0x02}},
        {"reset to ready", Mode::NonAddressed, [](ThIso15693& t) { return t.resetToReady(); }, {0xB0, 0x26, 0x00}},
        {"stay quiet", Mode::Addressed, [](ThIso15693& t) { return t.stayQuiet(); }, cat({{0xB0, 0x02, 0x01}, kUid})},
        {"system info", Mode::Selected,
         [](ThIso15693& t) {
             // The record only satisfies the signature; the empty answer fills nothing in it.
             ThIso15693::SystemInfo info;
             return t.getSystemInformation(info, false);
         },
         {0xB0, 0x2B, 0x02}},
        {"system info extended", Mode::Addressed,
         [](ThIso15693& t) {
             ThIso15693::SystemInfo info;
             return t.getSystemInformation(info, true);
         },
         cat({{0xB0, 0x2B, 0x21}, kUid})},
        {"challenge", Mode::Addressed, [](ThIso15693& t) { return t.challenge(0x00, 0x01, 5, 0, kMessage); },
         cat({{0xB0, 0x39, 0x01}, kUid, {0x00, 0x01, 0x00, 0x03}, kMessage})},
        {"challenge with time and length", Mode::Addressed,
         [](ThIso15693& t) { return t.challenge(0x0C, 0x01, 5, 0x20, kMessage); },
         cat({{0xB0, 0x39, 0x01}, kUid, {0x0C, 0x01, 0x05, 0x00, 0x20, 0x00, 0x03}, kMessage})},
        {"authenticate with time only", Mode::NonAddressed,
         [&](ThIso15693& t) { return t.authenticate(0x04, 0x02, 9, 4, kMessage, resp); },
         cat({{0xB0, 0x35, 0x00, 0x04, 0x02, 0x09, 0x00, 0x03}, kMessage})},
        {"authenticate empty message", Mode::Selected,
         [&](ThIso15693& t) { return t.authenticate(0x08, 0x02, 9, 0x1234, {}, resp); },
         {0xB0, 0x35, 0x02, 0x08, 0x02, 0x12, 0x34, 0x00, 0x00}},
        {"read buffer", Mode::Selected, [&](ThIso15693& t) { return t.readBuffer(resp); }, {0xB0, 0x3A, 0x02}},
    };
    // Success without data. Many operations then fail to parse the answer, which is why the
    // results are not looked at here: only the requests count.
    reply(0x00);
    size_t n = 0;
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        run(c.mode, c.op);
        // Exactly one more command per row. It is fatal, since otherwise back() below could be the
        // request of an earlier row.
        ASSERT_EQ(++n, sim_.applicationCommands().size());
        EXPECT_EQ(c.request, sent().back());
    }
}

struct HeaderCase {
    uint8_t mode;
    // Sent behind the header for modes 0x03, 0x04 and 0x13 only.
    size_t eofPulseDelay;
    // Sent behind the header for mode 0x05 only.
    size_t multiGrids;
    // Header without the frame: [BF][mode], then response bit length and response delay with two
    // bytes each, then the optional field of the mode, if it has one.
    Bytes header;
};

// All numbers go high byte first: 32 gives 00 20, the delay 2 gives 00 02, eofPulseDelay 300 gives
// 01 2C and multiGrids 7 gives 00 07. Different values for the two optional arguments show which
// of them was taken; modes 0x01 and 0x06 take neither.
TEST_F(Th15693, TransparentHeaderCarriesTheModesOptionalField) {
    const Bytes frame = {0x22, 0x20, 0x01, 0x02};
    const HeaderCase cases[] = {
        {0x03, 300, 0, {0xBF, 0x03, 0x00, 0x20, 0x00, 0x02, 0x01, 0x2C}},
        {0x04, 300, 7, {0xBF, 0x04, 0x00, 0x20, 0x00, 0x02, 0x01, 0x2C}},
        {0x13, 300, 7, {0xBF, 0x13, 0x00, 0x20, 0x00, 0x02, 0x01, 0x2C}},
        {0x05, 300, 7, {0xBF, 0x05, 0x00, 0x20, 0x00, 0x02, 0x00, 0x07}},
        {0x01, 300, 7, {0xBF, 0x01, 0x00, 0x20, 0x00, 0x02}},
        {0x06, 300, 7, {0xBF, 0x06, 0x00, 0x20, 0x00, 0x02}},
    };
    reply(0x00);
    // An addressed handler is used on purpose: its UID must not appear anywhere in the transparent
    // request.
    auto th = handler(Mode::Addressed);
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        // The transparent command sends the header and the frame unchanged,
        // without an address mode.
        std::vector<uint8_t> rsp;
        run(*th, [&](ThIso15693& t) { return t.transparentCommand(c.mode, 32, 2, c.eofPulseDelay, c.multiGrids, frame, rsp); });
        EXPECT_EQ(cat({c.header, frame}), sent().back());
        // The builder alone leaves the header in the reader's request.
        EXPECT_EQ(0, th->initPaylRequestForTransparentCommand_BF(c.mode, 32, 2, c.eofPulseDelay, c.multiGrids));
        // A reference to the live buffer, not a copy; the checks below see what the builder has
        // just written.
        const ZkPayl& request = base_->getPlBuf().request;
        EXPECT_EQ(c.header, Bytes(request.m_data, request.m_data + request.m_length));
        // The write position must be directly behind the header, where further bytes of the
        // request belong.
        EXPECT_EQ(request.m_data + request.m_length, request.m_cursor);
    }
    EXPECT_EQ(std::size(cases), sim_.applicationCommands().size());  // the builder sends nothing
}

// A refusal by the builder must leave the request that was built before it unchanged, in length
// and content.
TEST_F(Th15693, TransparentBuilderRefusesAnyValueAboveSixteenBits) {
    auto th = handler(Mode::Addressed);
    ASSERT_EQ(0, th->initPaylRequestForTransparentCommand_BF(0x01, 1, 2, 3, 4));
    const ZkPayl& request = base_->getPlBuf().request;
    // A copy is needed, because request refers to the buffer that a refused call might alter.
    const Bytes before(request.m_data, request.m_data + request.m_length);
    // eofPulseDelay and multiGrids count even where the mode leaves them out.
    const size_t args[][4] = {{0x10000, 0, 0, 0}, {0, 0x10000, 0, 0}, {0, 0, 0x10000, 0}, {0, 0, 0, 0x10000}};
    // In each row a single argument is 0x10000, the first value that no longer fits into two
    // bytes, so every one of the four range checks is exercised by itself.
    for (const auto& a : args) {
        base_->setLastResult(kStaleResult);
        EXPECT_EQ(kParameterError, th->initPaylRequestForTransparentCommand_BF(0x01, a[0], a[1], a[2], a[3]));
        // The builder stores its refusal too, in place of the stale 77 set before the call.
        EXPECT_EQ(kParameterError, base_->getLastResult());
        EXPECT_EQ(before, Bytes(request.m_data, request.m_data + request.m_length));
    }
    EXPECT_TRUE(sim_.applicationCommands().empty());
}

// ---------------------------------------------------------------- refusals

TEST_F(Th15693, ArgumentsOutOfRangeSendNothing) {
    size_t bs = 0;
    Bytes data, sec, resp;
    // Eight bytes are right for two blocks of 4. In the row that starts at 0xFFFF, only the second
    // block is out of range, since it would be block 0x10000.
    const Bytes d8(8, 0x11);
    // Long enough for 256 blocks of 1 byte and for one block of 256 bytes, so those rows fail
    // because of the count or the block size and not because data is missing.
    const Bytes big(65025, 0x11);
    const std::pair<const char*, Op> cases[] = {
        {"read first block", [&](ThIso15693& t) { return t.readMultipleBlocks(65536, 1, bs, data); }},
        {"read count", [&](ThIso15693& t) { return t.readMultipleBlocks(0, 256, bs, data); }},
        {"read5 first block", [&](ThIso15693& t) { return t.readMultipleBlocks(65536, 1, bs, sec, data); }},
        {"read5 count", [&](ThIso15693& t) { return t.readMultipleBlocks(0, 256, bs, sec, data); }},
        {"write count", [&](ThIso15693& t) { return t.writeMultipleBlocks(0, 256, 1, big); }},
        {"write block size", [&](ThIso15693& t) { return t.writeMultipleBlocks(0, 1, 256, big); }},
        {"write first block", [&](ThIso15693& t) { return t.writeMultipleBlocks(65536, 1, 4, d8); }},
        {"write blocks past 0xFFFF", [&](ThIso15693& t) { return t.writeMultipleBlocks(0xFFFF, 2, 4, d8); }},
        {"write data short", [&](ThIso15693& t) { return t.writeMultipleBlocks(1, 2, 4, Bytes(7, 1)); }},
        {"lock first block", [](ThIso15693& t) { return t.lockMultipleBlocks(65536, 1); }},
        {"lock count", [](ThIso15693& t) { return t.lockMultipleBlocks(0, 256); }},
        {"security first block", [&](ThIso15693& t) { return t.getMultipleBlockSecurityStatus(65536, 1, sec); }},
        {"security count", [&](ThIso15693& t) { return t.getMultipleBlockSecurityStatus(0, 256, sec); }},
        {"challenge rspLen", [](ThIso15693& t) { return t.challenge(0, 1, 0, 0x10000, kMessage); }},
        {"authenticate rspLen", [&](ThIso15693& t) { return t.authenticate(0, 1, 0, 0x10000, kMessage, resp); }},
        {"transparent rspBitLen", [&](ThIso15693& t) { return t.transparentCommand(1, 0x10000, 0, 0, 0, d8, resp); }},
        {"transparent cmdRspDelay", [&](ThIso15693& t) { return t.transparentCommand(1, 0, 0x10000, 0, 0, d8, resp); }},
        {"transparent unsent eofPulseDelay",
         [&](ThIso15693& t) { return t.transparentCommand(1, 0, 0, 0x10000, 0, d8, resp); }},
        {"transparent unsent multiGrids",
         [&](ThIso15693& t) { return t.transparentCommand(3, 0, 0, 0, 0x10000, d8, resp); }},
    };
    // A request sent by mistake would get a success answer, so it could not end in the expected
    // parameter error by chance.
    reply(0x00);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(kParameterError, run(Mode::Addressed, c.second));
        // run() stored 0x55 before the operation; a refusal must clear it as a sent command does.
        EXPECT_EQ(0u, base_->getLastIsoError());
    }
    EXPECT_TRUE(sim_.applicationCommands().empty());
    // The operations share these outputs, and no refused one may write to them.
    EXPECT_TRUE(data.empty() && sec.empty() && resp.empty());
}

// Here each argument passes its own range check, and only the sum of header and data is too large.
// The result is therefore the build error and not the parameter error.
TEST_F(Th15693, DataTooLongForTheRequestSendsNothing) {
    Bytes resp;
    const Bytes blocks(255 * 255, 0x33);  // 65025 bytes: more than a request holds
    // As long as the whole payload, so any header in front of it makes it too long.
    const Bytes full(ZkPayl::kMaxPayload, 0x44);
    const std::pair<const char*, Op> cases[] = {
        {"write", [&](ThIso15693& t) { return t.writeMultipleBlocks(0, 255, 255, blocks); }},
        {"challenge", [&](ThIso15693& t) { return t.challenge(0x0C, 1, 2, 3, full); }},
        {"authenticate", [&](ThIso15693& t) { return t.authenticate(0, 1, 2, 3, full, resp); }},
        {"transparent", [&](ThIso15693& t) { return t.transparentCommand(0x03, 1, 2, 3, 4, full, resp); }},
    };
    reply(0x00);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(kBuildError, run(Mode::Addressed, c.second));
    }
    EXPECT_TRUE(sim_.applicationCommands().empty());
    // The largest message that fits behind the non-addressed header
    // [B0 39 00 authMode csi length(2)] is still sent.
    const Bytes fits(ZkPayl::kMaxPayload - 7, 0x44);
    // With 0 as first argument the time 2 and the length 3 are not sent. The header is then 1 + 1
    // + 1 + 1 + 1 + 2 = 7 bytes, and 7 plus the message gives exactly kMaxPayload.
    EXPECT_EQ(0, run(Mode::NonAddressed, [&](ThIso15693& t) { return t.challenge(0, 1, 2, 3, fits); }));
    ASSERT_EQ(1u, sim_.applicationCommands().size());
    EXPECT_EQ(ZkPayl::kMaxPayload, sent().back().size());
}

// Every operation that writes the address mode, with what it needs.
std::vector<std::pair<const char*, Op>> addressedOperations(size_t& bs, Bytes& data, Bytes& sec, Bytes& resp,
                                                            ThIso15693::SystemInfo& info) {
    // The lambdas keep references to the caller's variables, which must live as long as the list.
    // Stay Quiet and the transparent command are missing because their address rules differ. The
    // names are also keys: the ISO error test compares them with "write", "lock" and "challenge".
    return {
        {"read", [&](ThIso15693& t) { return t.readMultipleBlocks(0, 1, bs, data); }},
        {"read5", [&](ThIso15693& t) { return t.readMultipleBlocks(0, 1, bs, sec, data); }},
        {"write", [](ThIso15693& t) { return t.writeMultipleBlocks(0, 1, 4, Bytes(4, 1)); }},
        {"lock", [](ThIso15693& t) { return t.lockMultipleBlocks(0, 1); }},
        {"write AFI", [](ThIso15693& t) { return t.writeAFI(1); }},
        {"lock AFI", [](ThIso15693& t) { return t.lockAFI(); }},
        {"write DSFID", [](ThIso15693& t) { return t.writeDsfId(1); }},
        {"lock DSFID", [](ThIso15693& t) { return t.lockDsfId(); }},
        {"reset to ready", [](ThIso15693& t) { return t.resetToReady(); }},
        {"system info", [&](ThIso15693& t) { return t.getSystemInformation(info, true); }},
        {"security", [&](ThIso15693& t) { return t.getMultipleBlockSecurityStatus(0, 1, sec); }},
        {"challenge", [](ThIso15693& t) { return t.challenge(0, 1, 0, 0, kMessage); }},
        {"authenticate", [&](ThIso15693& t) { return t.authenticate(0, 1, 0, 0, kMessage, resp); }},
        {"read buffer", [&](ThIso15693& t) { return t.readBuffer(resp); }},
    };
}

// Two unusable addresses give different errors: no UID is a parameter error, a UID of 256 bytes an
// address mode error. In both cases the operation ends before anything is sent.
TEST_F(Th15693, UnusableAddressSendsNothing) {
    size_t bs = 0;
    Bytes data, sec, resp;
    ThIso15693::SystemInfo info;
    // Lets a request that is sent by mistake be answered, so it is noticed by its result and by
    // the command list.
    reply(0x00);
    for (const auto& m : {std::make_pair(Mode::NoIdd, kParameterError), std::make_pair(Mode::LongUid, kAddressModeError)}) {
        for (const auto& c : addressedOperations(bs, data, sec, resp, info)) {
            SCOPED_TRACE(std::string(modeName(m.first)) + ": " + c.first);
            EXPECT_EQ(m.second, run(m.first, c.second));
        }
        // An argument error is found first.
        EXPECT_EQ(kParameterError, run(m.first, [](ThIso15693& t) { return t.lockMultipleBlocks(0, 256); }));
    }
    // Stay Quiet: only an addressed handler may send it; one without a
    // usable address gets the addressing error of every command.
    EXPECT_EQ(kParameterError, run(Mode::NoIdd, [](ThIso15693& t) { return t.stayQuiet(); }));
    EXPECT_EQ(kAddressModeError, run(Mode::LongUid, [](ThIso15693& t) { return t.stayQuiet(); }));
    // Stay Quiet exists only with a UID in the request, so the two modes without one are refused
    // although their other commands work.
    EXPECT_EQ(kAddressModeError, run(Mode::NonAddressed, [](ThIso15693& t) { return t.stayQuiet(); }));
    EXPECT_EQ(kAddressModeError, run(Mode::Selected, [](ThIso15693& t) { return t.stayQuiet(); }));
    EXPECT_TRUE(sim_.applicationCommands().empty());
    EXPECT_TRUE(data.empty() && sec.empty() && resp.empty() && info.uid.empty());

    // The raw frame carries its own address: the transparent command is sent.
    EXPECT_EQ(0, run(Mode::NoIdd, [&](ThIso15693& t) { return t.transparentCommand(1, 0, 0, 0, 0, {0x26}, resp); }));
    // No command was sent up to here, so the one in the list is the transparent command.
    EXPECT_EQ(1u, sim_.applicationCommands().size());
    // Stay Quiet changes nothing in the handler: it stays addressed.
    auto th = handler(Mode::Addressed);
    EXPECT_EQ(0, run(*th, [](ThIso15693& t) { return t.stayQuiet(); }));
    EXPECT_TRUE(th->isAddressed());
}

// ---------------------------------------------------------------- block reads

struct BlockReadCase {
    const char* name;
    Bytes answer;  // whole response payload
    int result;
    // 99 is the value preset by the test and means that the output was not written.
    size_t blockSize;
    Bytes data;
    // Checked only for the overload that returns the security status.
    Bytes security;
};

// The answer is [B0][status][count][block size], then for each block one security byte and the
// data. Both overloads must read it alike: reverse the data of each block, split off the security
// bytes, and leave data and security untouched on an error.
TEST_F(Th15693, BlockReadAnswers) {
    const Bytes kSentinel = {0xEE};
    // Count 2 and block size 4, then security 00 with 11 22 33 44, and security 01 with 55 66 77
    // 88.
    const Bytes twoBlocks = {0x02, 0x04, 0x00, 0x11, 0x22, 0x33, 0x44, 0x01, 0x55, 0x66, 0x77, 0x88};
    const Bytes reversed = {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55};
    // 14 bytes: two for command and status, two for count and size, and twice 1 + 4 for the
    // blocks. The truncated row keeps 9 of those last 10 bytes.
    const Bytes whole = cat({{0xB0, 0x00}, twoBlocks});
    // With status 0 the count must be the two blocks asked for. With 0x94 fewer are accepted, as
    // one of two, but three are not. In the truncated row the block size is already set to 4 when
    // the missing byte is found, while data and security keep their old content.
    const BlockReadCase cases[] = {
        {"two blocks", cat({{0xB0, 0x00}, twoBlocks}), 0, 4, reversed, {0x00, 0x01}},
        {"more data", cat({{0xB0, 0x94}, twoBlocks}), kMoreData, 4, reversed, {0x00, 0x01}},
        {"longer answer", cat({{0xB0, 0x00}, twoBlocks, {0x99}}), 0, 4, reversed, {0x00, 0x01}},
        {"odd block size", {0xB0, 0x00, 0x02, 0x03, 0x07, 0x01, 0x02, 0x03, 0x08, 0x04, 0x05, 0x06}, 0, 3,
         {0x03, 0x02, 0x01, 0x06, 0x05, 0x04}, {0x07, 0x08}},
        {"more data: one of the two blocks", {0xB0, 0x94, 0x01, 0x02, 0x00, 0x01, 0x02}, kMoreData, 2, {0x02, 0x01},
         {0x00}},
        // Another amount than asked: no output changes.
        {"none of the two blocks", {0xB0, 0x00, 0x00, 0x08}, kParserError, 99, kSentinel, kSentinel},
        {"one of the two blocks", {0xB0, 0x00, 0x01, 0x02, 0x00, 0x01, 0x02}, kParserError, 99, kSentinel,
         kSentinel},
        {"three blocks for two", cat({{0xB0, 0x00, 0x03}, Bytes(twoBlocks.begin() + 1, twoBlocks.end()),
                                      {0x00, 0x99, 0x99, 0x99, 0x99}}),
         kParserError, 99, kSentinel, kSentinel},
        {"more data: three blocks for two", cat({{0xB0, 0x94, 0x03}, Bytes(twoBlocks.begin() + 1, twoBlocks.end()),
                                                 {0x00, 0x99, 0x99, 0x99, 0x99}}),
         kParserError, 99, kSentinel, kSentinel},
        {"truncated after 9 data bytes", Bytes(whole.begin(), whole.begin() + 2 + 2 + 9), kLengthError, 4, kSentinel,
         kSentinel},
        {"one answer byte", {0xB0, 0x00, 0x02}, kLengthError, 99, kSentinel, kSentinel},
        {"status only", {0xB0, 0x00}, kLengthError, 99, kSentinel, kSentinel},
        {"response of one byte", {0xB0}, kLengthError, 99, kSentinel, kSentinel},
        {"no transponder", {0xB0, 0x01}, 0x01, 99, kSentinel, kSentinel},
        {"ISO error", {0xB0, 0x95, 0x0F}, kIsoError, 99, kSentinel, kSentinel},
        {"ISO error byte missing", {0xB0, 0x95}, kParserError, 99, kSentinel, kSentinel},
    };
    auto th = handler(Mode::NonAddressed);
    for (const BlockReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The same payload is set for both commands; only the 0xB0 one is used, since both
        // overloads send a block read.
        replyRaw(c.answer, c.answer);
        size_t bs = 99;
        Bytes data = kSentinel;
        // This overload has no security output, yet it must step over the security byte in front
        // of each block.
        EXPECT_EQ(c.result, run(*th, [&](ThIso15693& t) { return t.readMultipleBlocks(0, 2, bs, data); }));
        EXPECT_EQ(c.blockSize, bs);
        EXPECT_EQ(c.data, data);

        // Fresh outputs, so that values left by the first overload cannot satisfy the checks of
        // the second.
        size_t bs5 = 99;
        Bytes data5 = kSentinel, sec5 = kSentinel;
        EXPECT_EQ(c.result, run(*th, [&](ThIso15693& t) { return t.readMultipleBlocks(0, 2, bs5, sec5, data5); }));
        EXPECT_EQ(c.blockSize, bs5);
        EXPECT_EQ(c.data, data5);
        EXPECT_EQ(c.security, sec5);
        // The ISO error is set only where its byte is present. In the row with 0x95 alone the
        // result is the parser error and the value stays 0, not the stale 0x55.
        EXPECT_EQ(c.result == kIsoError ? 0x0Fu : 0u, base_->getLastIsoError());
    }
}

// ---------------------------------------------------------------- write and lock

struct WriteErrorCase {
    const char* name;
    // Chooses between lockMultipleBlocks and writeMultipleBlocks.
    bool lock;
    uint8_t status;
    // The bytes behind the status: for 0x03 the address of the failed block, for 0x95 the ISO
    // error and then the address.
    Bytes data;
    int result;
    // 0 where no block was reported, including answers whose block address is missing.
    uint32_t errorBlock;
    uint32_t isoError;
};

// The address may have one or two bytes. Two are read high byte first, so 01 2C gives 300, and 01
// 02 03 gives 0x0102 with the third byte ignored. A single byte is the address itself. Status 0x01
// carries no address, so its data is not interpreted.
TEST_F(Th15693, FailedWriteOrLockReportsErrorData) {
    const WriteErrorCase cases[] = {
        {"write ok", false, 0x00, {}, 0, 0, 0},
        {"write failed, two-byte block", false, 0x03, {0x00, 0x12}, 0x03, 0x0012, 0},
        {"write failed, longer data", false, 0x03, {0x01, 0x02, 0x03}, 0x03, 0x0102, 0},
        {"write failed, one-byte block", false, 0x03, {0x07}, 0x03, 7, 0},
        {"write failed without data", false, 0x03, {}, kParserError, 0, 0},
        {"lock ISO error, one-byte block", true, 0x95, {0x0F, 0x03}, kIsoError, 3, 0x0F},
        {"lock ISO error, two-byte block", true, 0x95, {0x0F, 0x01, 0x2C}, kIsoError, 0x012C, 0x0F},
        {"write ISO error, block missing", false, 0x95, {0x0F}, kParserError, 0, 0},
        {"lock ISO error without data", true, 0x95, {}, kParserError, 0, 0},
        {"lock failed, one-byte block", true, 0x03, {0x09}, 0x03, 9, 0},
        {"other status", true, 0x01, {0x05, 0x06}, 0x01, 0, 0},
    };
    // All rows use one handler, because the error block is kept in the handler between calls.
    auto th = handler(Mode::Addressed);
    for (const WriteErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A failure of the previous row must not leak into this one.
        reply(0x03, {0xAB, 0xCD});
        run(*th, [](ThIso15693& t) { return t.lockMultipleBlocks(0, 1); });
        // Fatal, since the row would prove nothing about clearing if the old address AB CD had not
        // been stored.
        ASSERT_EQ(0xABCDu, th->errorBlockAddress());

        reply(c.status, c.data);
        // Both operations are given block 3, but the expected address comes from the answer and
        // not from the argument.
        EXPECT_EQ(c.result, run(*th, [&](ThIso15693& t) {
                      return c.lock ? t.lockMultipleBlocks(3, 1) : t.writeMultipleBlocks(3, 1, 2, {0x01, 0x02});
                  }));
        EXPECT_EQ(c.errorBlock, th->errorBlockAddress());
        EXPECT_EQ(c.isoError, base_->getLastIsoError());
        // The handler's own accessor must report the same value as the reader.
        EXPECT_EQ(c.isoError, static_cast<uint32_t>(th->lastIsoError()));
    }
}

// ---------------------------------------------------------------- ISO error

TEST_F(Th15693, IsoErrorStatusWithAndWithoutItsByte) {
    // Every operation gets status 0x95 twice, first with its ISO error byte and then without.
    // Operations that read answer data need the byte; without it they return the parser error.
    size_t bs = 0;
    Bytes data, sec, resp;
    ThIso15693::SystemInfo info;
    auto ops = addressedOperations(bs, data, sec, resp, info);
    // These two are missing from the shared list and are added here. Stay Quiet works because the
    // handler is addressed.
    ops.push_back({"stay quiet", [](ThIso15693& t) { return t.stayQuiet(); }});
    ops.push_back({"transparent", [&](ThIso15693& t) { return t.transparentCommand(1, 0, 0, 0, 0, {0x26}, resp); }});
    auto th = handler(Mode::Addressed);
    for (const auto& c : ops) {
        SCOPED_TRACE(c.first);
        const std::string name = c.first;
        const bool plainSend = name == "challenge";
        const bool errorData = name == "write" || name == "lock";  // [ISO error][block]
        // Write and lock also expect a block address behind the ISO error; with 0F alone they
        // would return the parser error instead of 0x95.
        reply(0x95, errorData ? Bytes{0x0F, 0x01} : Bytes{0x0F});
        EXPECT_EQ(kIsoError, run(*th, c.second));
        // Challenge reads no answer data: the ISO error stays 0.
        EXPECT_EQ(plainSend ? 0u : 0x0Fu, base_->getLastIsoError());

        reply(0x95);
        // Challenge passes the status on without looking for the byte, so a missing one makes no
        // difference to it.
        EXPECT_EQ(plainSend ? kIsoError : kParserError, run(*th, c.second));
        EXPECT_EQ(0u, base_->getLastIsoError());
    }
    // Authenticate, read buffer and transparent all had this vector as output and must not write
    // to it on an ISO error.
    EXPECT_TRUE(resp.empty());
}

// ---------------------------------------------------------------- system information

TEST_F(Th15693, SystemInformationStandardAnswer) {
    auto th = handler(Mode::Addressed);
    // 13 bytes: one leading byte, eight of the UID, then AFI 07, block size 03, number of blocks
    // 1B and IC reference 01.
    const Bytes answer = cat({{0x00}, kUid, {0x07, 0x03, 0x1B, 0x01}});
    reply(0x00, answer);
    ThIso15693::SystemInfo info;
    // Preset values that this answer does not contain. They must be reset, so that a reused record
    // does not mix two tags.
    info.infoFlags = 0x99;
    info.commandList = {1, 2, 3, 4};
    EXPECT_EQ(0, run(*th, [&](ThIso15693& t) { return t.getSystemInformation(info, false); }));
    EXPECT_EQ(0u, info.infoFlags);
    EXPECT_EQ(0u, info.dsfId);
    EXPECT_EQ(kUid, info.uid);
    EXPECT_EQ("E004010012345678", info.iddToHexString());
    EXPECT_EQ(7u, info.afi);
    // The value is kept as it arrives and is one less than the bytes in a block: 3 stands for
    // blocks of 4 bytes.
    EXPECT_EQ(3u, info.blockSize);
    EXPECT_EQ(0x1Bu, info.noOfBlocks);
    EXPECT_EQ(1u, info.icRef);
    EXPECT_TRUE(info.commandList.empty());

    // The block size is the low 5 bits of its byte.
    reply(0x00, cat({{0x00}, kUid, {0x07, 0xFF, 0x1B, 0x01}}));
    EXPECT_EQ(0, run(*th, [&](ThIso15693& t) { return t.getSystemInformation(info, false); }));
    // 0xFF with its upper three bits removed is 0x1F.
    EXPECT_EQ(0x1Fu, info.blockSize);

    // A truncated answer: -104, with the fields before the gap kept.
    for (size_t keep : {size_t(0), size_t(5), size_t(10), size_t(11), size_t(12)}) {
        SCOPED_TRACE(keep);
        // The cut lengths fall on or between field ends: 9 bytes complete the UID, 10 the AFI, 11
        // the block size and 12 the number of blocks. With 5 bytes the UID is incomplete and stays
        // empty.
        reply(0x00, Bytes(answer.begin(), answer.begin() + static_cast<long>(keep)));
        EXPECT_EQ(kParserError, run(*th, [&](ThIso15693& t) { return t.getSystemInformation(info, false); }));
        EXPECT_EQ(keep >= 9 ? kUid : Bytes{}, info.uid);
        EXPECT_EQ(keep >= 10 ? 7u : 0u, info.afi);
        EXPECT_EQ(keep >= 12 ? 0x1Bu : 0u, info.noOfBlocks);
        // The IC reference is the last byte and is missing at every length. It was 1 after the
        // earlier success, so 0 shows that the record is cleared before parsing.
        EXPECT_EQ(0u, info.icRef);
    }

    // Any other status leaves the record as it was.
    reply(0x00, answer);
    // Fills the record again, since the truncated answers left it incomplete.
    ASSERT_EQ(0, run(*th, [&](ThIso15693& t) { return t.getSystemInformation(info, false); }));
    reply(0x01);
    EXPECT_EQ(0x01, run(*th, [&](ThIso15693& t) { return t.getSystemInformation(info, false); }));
    // The parser is not reached with status 0x01, so not even the clearing takes place.
    EXPECT_EQ(kUid, info.uid);
    EXPECT_EQ(1u, info.icRef);
}

// One answer with the state of every field after it, for successes and for answers that break off.
struct ExtendedInfoCase {
    const char* name;
    Bytes answer;
    int result;
    uint8_t flags;
    uint8_t dsfId;
    // Only the length is compared: 8 for a complete UID, 0 when it was cut.
    size_t uidSize;
    uint8_t afi;
    uint32_t blockSize;
    uint32_t noOfBlocks;
    uint8_t icRef;
    Bytes commandList;
    Bytes csiList;
};

// The first byte says which fields follow: 0x01 DSFID (in front of the UID), 0x02 AFI, 0x04 block
// size and a two-byte block count, 0x08 IC reference, 0x20 four command list bytes, 0x40 a count
// with that many CSI bytes. Bits 0x10 and 0x80 bring no field, as the row with 0x90 shows.
TEST_F(Th15693, SystemInformationExtendedAnswer) {
    // Read in order: flags 7F, DSFID 11, the UID, AFI 22, block size 23 reduced to 03, block count
    // 01 2C = 300, IC reference 44, command list C1 to C4, then CSI count 2 with 05 and 06.
    const Bytes all = cat({{0x7F, 0x11}, kUid, {0x22, 0x23, 0x01, 0x2C, 0x44, 0xC1, 0xC2, 0xC3, 0xC4, 0x02, 0x05, 0x06}});
    // A field is stored only when it is complete: the block size 03 is dropped when a byte of the
    // block count is missing, and a CSI count of 3 with two entries leaves the list empty. Fields
    // in front of the gap are kept. An absent DSFID flag moves the UID directly behind the flags.
    const ExtendedInfoCase cases[] = {
        {"every field", all, 0, 0x7F, 0x11, 8, 0x22, 0x03, 0x012C, 0x44, {0xC1, 0xC2, 0xC3, 0xC4}, {0x05, 0x06}},
        {"UID only, flags without fields", cat({{0x90}, kUid}), 0, 0x90, 0, 8, 0, 0, 0, 0, {}, {}},
        {"memory size and IC reference", cat({{0x0C}, kUid, {0xE4, 0x00, 0x20, 0x01}}), 0, 0x0C, 0, 8, 0, 0x04, 0x0020,
         0x01, {}, {}},
        // A chip of 32-byte blocks: all 5 bits of the block size count.
        {"blocks of 32 bytes", cat({{0x04}, kUid, {0x1F, 0x00, 0x3F}}), 0, 0x04, 0, 8, 0, 0x1F, 0x003F, 0, {}, {}},
        {"empty CSI list", cat({{0x40}, kUid, {0x00}}), 0, 0x40, 0, 8, 0, 0, 0, 0, {}, {}},
        {"flags 0x0F, ends after UID", cat({{0x0F, 0x11}, kUid}), kParserError, 0x0F, 0x11, 8, 0, 0, 0, 0, {}, {}},
        {"no flags byte", {}, kParserError, 0, 0, 0, 0, 0, 0, 0, {}, {}},
        {"UID short", {0x00, 1, 2, 3, 4, 5, 6, 7}, kParserError, 0, 0, 0, 0, 0, 0, 0, {}, {}},
        {"memory size short", cat({{0x04}, kUid, {0x03, 0x00}}), kParserError, 0x04, 0, 8, 0, 0, 0, 0, {}, {}},
        {"command list short", cat({{0x20}, kUid, {1, 2, 3}}), kParserError, 0x20, 0, 8, 0, 0, 0, 0, {}, {}},
        {"CSI count beyond the answer", cat({{0x40}, kUid, {0x03, 0x05, 0x06}}), kParserError, 0x40, 0, 8, 0, 0, 0, 0,
         {}, {}},
        {"CSI count missing", cat({{0x40}, kUid}), kParserError, 0x40, 0, 8, 0, 0, 0, 0, {}, {}},
    };
    auto th = handler(Mode::Selected);
    for (const ExtendedInfoCase& c : cases) {
        SCOPED_TRACE(c.name);
        reply(0x00, c.answer);
        ThIso15693::SystemInfo info;
        // Preset so that a list or reference missing from the answer must be cleared rather than
        // left alone.
        info.csiList = {0xEE};
        info.icRef = 0xEE;
        EXPECT_EQ(c.result, run(*th, [&](ThIso15693& t) { return t.getSystemInformation(info, true); }));
        // Checked for failed rows as well, because the flags are stored before the later fields
        // are parsed.
        EXPECT_EQ(c.flags, info.infoFlags);
        EXPECT_EQ(c.dsfId, info.dsfId);
        EXPECT_EQ(c.uidSize, info.uid.size());
        EXPECT_EQ(c.afi, info.afi);
        EXPECT_EQ(c.blockSize, info.blockSize);
        EXPECT_EQ(c.noOfBlocks, info.noOfBlocks);
        EXPECT_EQ(c.icRef, info.icRef);
        EXPECT_EQ(c.commandList, info.commandList);
        EXPECT_EQ(c.csiList, info.csiList);
    }
}

// ---------------------------------------------------------------- security status

TEST_F(Th15693, SecurityStatusAnswers) {
    // The answer data is [count][one status byte per block]. The count must equal the three blocks
    // asked for, and the answer must hold that many bytes; bytes beyond them are ignored. Without
    // the count byte it is a length error, with a wrong count a parser error.
    const struct {
        const char* name;
        Bytes data;
        int result;
        Bytes status;
    } cases[] = {
        {"three blocks", {0x03, 0x00, 0x01, 0x00}, 0, {0x00, 0x01, 0x00}},
        {"extra byte ignored", {0x03, 0x01, 0x02, 0x03, 0x09}, 0, {0x01, 0x02, 0x03}},
        {"count beyond the answer", {0x05, 0x00}, kParserError, {0xEE}},
        // Another amount than the three asked.
        {"no blocks", {0x00}, kParserError, {0xEE}},
        {"two blocks", {0x02, 0x01, 0x02}, kParserError, {0xEE}},
        {"four blocks", {0x04, 0x01, 0x02, 0x03, 0x04}, kParserError, {0xEE}},
        {"no count byte", {}, kLengthError, {0xEE}},
    };
    auto th = handler(Mode::NonAddressed);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reply(0x00, c.data);
        // Success replaces this byte; every error must leave it in place.
        Bytes status = {0xEE};
        EXPECT_EQ(c.result, run(*th, [&](ThIso15693& t) { return t.getMultipleBlockSecurityStatus(0, 3, status); }));
        EXPECT_EQ(c.status, status);
    }
}

// ---------------------------------------------------------------- crypto suite

TEST_F(Th15693, AuthenticateAndReadBufferAppendTheirAnswer) {
    // One byte already in the output shows the difference between appending and replacing.
    const Bytes before = {0x01};
    const struct {
        const char* name;
        bool readBuffer;
        // Used by authenticate only; read buffer takes everything the answer holds.
        size_t rspLen;
        // The first two bytes do not belong to the response and are skipped. Authenticate needs 2
        // + rspLen bytes and takes exactly rspLen: with 4, the fifth byte 55 is left out. An
        // answer with fewer than two bytes is a length error in both operations.
        Bytes data;
        int result;
        Bytes response;
    } cases[] = {
        {"authenticate", false, 4, {0xAA, 0xBB, 0x11, 0x22, 0x33, 0x44, 0x55}, 0, {0x01, 0x11, 0x22, 0x33, 0x44}},
        {"authenticate exact", false, 2, {0xAA, 0xBB, 0x11, 0x22}, 0, {0x01, 0x11, 0x22}},
        {"authenticate no response bytes", false, 0, {0xAA, 0xBB}, 0, {0x01}},
        {"authenticate short", false, 4, {0xAA, 0xBB, 0x11, 0x22, 0x33}, kLengthError, {0x01}},
        {"authenticate no data", false, 0, {0xAA}, kLengthError, {0x01}},
        {"read buffer", true, 0, {0xAA, 0xBB, 0x01, 0x02, 0x03}, 0, {0x01, 0x01, 0x02, 0x03}},
        {"read buffer empty", true, 0, {0xAA, 0xBB}, 0, {0x01}},
        {"read buffer one byte", true, 0, {0xAA}, kLengthError, {0x01}},
    };
    auto th = handler(Mode::Addressed);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reply(0x00, c.data);
        // Starts every row from the same content, since a success would otherwise add to the
        // result of the row before.
        Bytes response = before;
        EXPECT_EQ(c.result, run(*th, [&](ThIso15693& t) {
                      return c.readBuffer ? t.readBuffer(response)
                                          : t.authenticate(0x08, 0x01, 0, c.rspLen, kMessage, response);
                  }));
        EXPECT_EQ(c.response, response);
    }
    // Other statuses leave the response alone.
    reply(0x01, {0xAA, 0xBB, 0x11});
    // The answer has one byte behind the two skipped ones, so reading it despite status 0x01 would
    // lengthen the vector.
    Bytes response = before;
    EXPECT_EQ(0x01, run(*th, [&](ThIso15693& t) { return t.readBuffer(response); }));
    EXPECT_EQ(before, response);
}

// The status alone is the result. The bytes 01 02 behind a success do no harm, and neither does an
// answer without any.
TEST_F(Th15693, ChallengeReadsNoAnswerData) {
    auto th = handler(Mode::Addressed);
    reply(0x00, {0x01, 0x02});
    EXPECT_EQ(0, run(*th, [](ThIso15693& t) { return t.challenge(0, 1, 0, 0, kMessage); }));
    reply(0x01);
    EXPECT_EQ(0x01, run(*th, [](ThIso15693& t) { return t.challenge(0, 1, 0, 0, kMessage); }));
}

// ---------------------------------------------------------------- transparent

TEST_F(Th15693, TransparentAnswerReplacesResponseOnSuccessOnly) {
    // Data is taken over as it comes, without reversing and without a count. Only 0 and 0x94 count
    // as success; an empty success empties the output, while other statuses leave it as it was.
    const struct {
        const char* name;
        uint8_t status;
        Bytes data;
        int result;
        Bytes rsp;
    } cases[] = {
        {"more data", 0x94, {0x01, 0x02, 0x03}, kMoreData, {0x01, 0x02, 0x03}},
        {"ok", 0x00, {0x00, 0x0A}, 0, {0x00, 0x0A}},
        {"ok without data", 0x00, {}, 0, {}},
        {"no transponder", 0x01, {0x05}, 0x01, {0xEE, 0xEE}},
        {"ISO error", 0x95, {0x0F, 0x07}, kIsoError, {0xEE, 0xEE}},
    };
    auto th = handler(Mode::Selected);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reply(c.status, c.data);
        // Two bytes that occur in no answer, so leftover content would be seen after a
        // replacement.
        Bytes rsp = {0xEE, 0xEE};
        EXPECT_EQ(c.result, run(*th, [&](ThIso15693& t) { return t.transparentCommand(0x01, 8, 1, 0, 0, {0x26}, rsp); }));
        EXPECT_EQ(c.rsp, rsp);
    }
}

// One vector for the frame or message and the answer: the request carries
// it whole; the vector then holds the answer as with two vectors.
TEST_F(Th15693, OneVectorForRequestAndAnswer) {
    // Input and output may be the same vector. That works only if the request is complete before
    // the output is changed; clearing the output first would send an empty frame.
    auto th = handler(Mode::Selected);
    const Bytes frame = {0x22, 0x20, 0x01, 0x02};
    reply(0x00, {0x00, 0x0A});
    Bytes both = frame;
    EXPECT_EQ(0, run(*th, [&](ThIso15693& t) { return t.transparentCommand(0x01, 8, 1, 0, 0, both, both); }));
    // Mode 0x01 has no optional field, so the frame follows right behind the length 8 and the
    // delay 1.
    EXPECT_EQ(cat({{0xBF, 0x01, 0x00, 0x08, 0x00, 0x01}, frame}), sent().back());
    EXPECT_EQ((Bytes{0x00, 0x0A}), both);

    reply(0x00, {0xAA, 0xBB, 0x11, 0x22});
    // Authenticate appends, so the message must remain in front of the response, whereas the
    // transparent command has replaced its frame.
    both = kMessage;
    EXPECT_EQ(0, run(*th, [&](ThIso15693& t) { return t.authenticate(0x08, 0x01, 0, 2, both, both); }));
    const Bytes request = sent().back();
    // Comparing from the back checks the last three bytes without counting the header in front of
    // them.
    EXPECT_TRUE(std::equal(kMessage.rbegin(), kMessage.rend(), request.rbegin())) << "the message ends the request";
    // AA BB is skipped and the two requested bytes 11 22 are added behind the message.
    EXPECT_EQ(cat({kMessage, {0x11, 0x22}}), both);
}

// ---------------------------------------------------------------- other statuses and results

TEST_F(Th15693, SimpleCommandsReturnTheReadersStatus) {
    // These operations return the status unchanged and ignore the data byte 0x77. That includes
    // status 0x03, for which write and lock would read a block address.
    const std::pair<const char*, Op> ops[] = {
        {"write AFI", [](ThIso15693& t) { return t.writeAFI(1); }},
        {"lock AFI", [](ThIso15693& t) { return t.lockAFI(); }},
        {"write DSFID", [](ThIso15693& t) { return t.writeDsfId(1); }},
        {"lock DSFID", [](ThIso15693& t) { return t.lockDsfId(); }},
        {"reset to ready", [](ThIso15693& t) { return t.resetToReady(); }},
        {"stay quiet", [](ThIso15693& t) { return t.stayQuiet(); }},
    };
    // Addressed, because Stay Quiet is refused in the other modes.
    auto th = handler(Mode::Addressed);
    for (const auto& c : ops) {
        SCOPED_TRACE(c.first);
        for (uint8_t status : {0x00, 0x01, 0x03, 0x84}) {
            reply(status, {0x77});
            EXPECT_EQ(status, run(*th, c.second));
            EXPECT_EQ(0u, base_->getLastIsoError());
        }
    }
}

TEST_F(Th15693, NoAnswerGivesTheExchangeError) {
    // The reader stays silent: the exchange's time-out is the result.
    sim_.onCommand(0xB0, [](const sim::Request&) { return std::optional<sim::Bytes>(); });
    // Shortens the wait for an answer that does not come.
    base_->setReceiveTimeout(100);
    auto th = handler(Mode::Addressed);
    const int r = run(*th, [](ThIso15693& t) { return t.lockAFI(); });
    EXPECT_LT(r, 0);
    // Silence must be told apart from an answer that is too short, which is also a negative
    // result.
    EXPECT_NE(kLengthError, r);
}

// The lines of one handler under logtaghandler: call lines with the
// address-mode text behind the header, OK lines with the data read, error
// lines with the text of the stored result, none for a refused Stay Quiet.
// An answer under 2 bytes is a -102 of sending and gets its error line; an
// answer too short for its own counts is written only under logpayload or
// logerror.
TEST(Th15693Handler, LogLines) {
    // Has to come before the first ReaderBase, since the logger reads its configuration once; if
    // that has already happened, the flags differ and the test is skipped.
    logtest::LogFile log("logtaghandler=on");
    sim::SimReader sim(sim::Mode::OnePort);
    std::string all;
    std::vector<std::string> lines;
    {
        KELM::Internal::ReaderBase base(KELM::BiDirectional);
        if (base.getLogger()->logFlags() != KELM::Logger::KelmLogger::kLogTagHandler)
            GTEST_SKIP() << "the logger configuration was read before";
        KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", sim.listenTcp());
        ASSERT_EQ(0, base.connect(c));
        KELM::TagItem item;
        item.trType = 3;
        // This UID is the ThAddr text of the call lines until the handler becomes selected.
        item.idd = kUid;
        ThIso15693 th(&base, item);
        sim.onCommand(0xB0, [](const sim::Request& r) {
            // Block reads succeed, a security status comes without its
            // count, a DSFID write gets the command byte alone, everything
            // else finds no transponder.
            const uint8_t code = r.payload.size() > 1 ? r.payload[1] : 0;
            // One block of 2 bytes with security 00. The data 11 22 is logged as returned to the
            // caller, reversed: 2211.
            if (code == 0x23) return std::optional<sim::Bytes>({0xB0, 0x00, 0x01, 0x02, 0x00, 0x11, 0x22});
            // Two bytes are a valid exchange, so the missing count is found only while parsing and
            // writes no error line under this configuration.
            if (code == 0x2C) return std::optional<sim::Bytes>({0xB0, 0x00});
            // One byte is too short for the exchange itself, which gives the same -102 but with an
            // error line.
            if (code == 0x29) return std::optional<sim::Bytes>(sim::Bytes{0xB0});
            return std::optional<sim::Bytes>({0xB0, 0x01});
        });
        size_t bs = 0;
        Bytes data;
        EXPECT_EQ(0, th.readMultipleBlocks(5, 1, bs, data));
        EXPECT_EQ(0x01, th.writeAFI(0x07));
        Bytes security;
        EXPECT_EQ(kLengthError, th.getMultipleBlockSecurityStatus(1, 1, security));
        EXPECT_EQ(kLengthError, th.writeDsfId(0x3C));
        // From here on the call lines show "sel" instead of the UID.
        th.setTagSelected();
        EXPECT_EQ(kAddressModeError, th.stayQuiet());
        // A refusal for its arguments still writes a call line and an error line, unlike the
        // refused Stay Quiet with its call line only.
        EXPECT_EQ(kParameterError, th.readMultipleBlocks(0, 256, bs, data));
        // The reader object is closed and destroyed with this block before the log is read.
        base.disconnect();
    }
    sim.stop();
    lines = log.lines();
    all = logtest::joined(lines);
    // The thread id is formatted the way a stream prints it, to be put into the patterns below.
    std::ostringstream tid;
    tid << std::this_thread::get_id();
    // Call lines carry the thread; result and error lines need not.
    const std::string call = " TID=" + tid.str() + " KELM::TagHandler::ThIso15693::";
    const std::string result = "( TID=" + tid.str() + ")? KELM::TagHandler::ThIso15693::";
    // Regular expressions in the order of the calls. The six operations give ten lines: two each,
    // except one for the security status and one for Stay Quiet. The number behind the method name
    // is left open.
    const std::string expected[] = {
        call + "readMultipleBlocks:[0-9]+ ThAddr=E004010012345678 :: firstDataBlock=5 noOfDataBlocks=1",
        result + "readMultipleBlocks:[0-9]+ :: OK: Data=2211",
        call + "writeAFI:[0-9]+ ThAddr=E004010012345678 :: afi=0x07",
        result + "writeAFI:[0-9]+ ERROR :: RdrState=0x01: .+",
        call + "getMultipleBlockSecurityStatus:[0-9]+ ThAddr=E004010012345678 :: firstDataBlock=1 noOfDataBlocks=1",
        call + "writeDsfId:[0-9]+ ThAddr=E004010012345678 :: dsfId=0x3C",
        result + "writeDsfId:[0-9]+ ERROR :: LibError=-102: Payload length error",
        call + "stayQuiet:[0-9]+ ThAddr=sel :: ",
        call + "readMultipleBlocks:[0-9]+ ThAddr=sel :: firstDataBlock=0 noOfDataBlocks=256",
        result + "readMultipleBlocks:[0-9]+ ERROR :: LibError=-120: .+",
    };
    // Fatal, because the loop uses the line index for both arrays; all lines are printed to show
    // which one is missing or extra.
    ASSERT_EQ(std::size(expected), lines.size()) << all;
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], std::regex("^.* :: KELM RH=[0-9]+" + expected[i] + "$")))
            << expected[i] << "\n" << all;
}

TEST(Th15693Handler, TypeIdAndNames) {
    // No connection is made: type, names and UID text come from the handler and the item alone.
    KELM::Internal::ReaderBase base(KELM::BiDirectional);
    KELM::TagItem item;
    item.trType = 3;
    item.idd = kUid;
    ThIso15693 th(&base, item);
    EXPECT_EQ(0xE0000000u, th.tagHandlerType());
    // Handler and item are built from the same UID and must name the same manufacturer.
    EXPECT_EQ(item.manufacturerName(), th.manufacturerName());
    EXPECT_EQ("E004010012345678", th.iddToHexString());
    ThIso15693::SystemInfo info;
    // A record that was not filled has an empty UID, which gives an empty text.
    EXPECT_EQ("", info.iddToHexString());
}

}  // namespace
