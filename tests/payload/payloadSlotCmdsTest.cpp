// Smart-card slot commands and the inventory request.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "records/KelmInvParam.h"
#include "payloadCommandFixture.h"

namespace {

using KELM::InventoryParam;
using KELM::Payload::PlBase;
using KELM::Payload::PlBuf;
using payloadtest::Bytes;
using payloadtest::bytesOf;
using payloadtest::cat;
using payloadtest::cursorIndex;
using payloadtest::fill;
using payloadtest::Operation;

using SlotCommands = payloadtest::PayloadCommand;

// Compares the requests written by the slot and inventory builders byte for byte, at the limits of
// what fits as well, and then sends two of them through the simulated reader. Most builder tests
// start from usedBuffers, whose stale bytes reveal a request that was not fully replaced or a
// response that was touched. The two groups refuse differently: a slot builder leaves an empty
// request, while the inventory builder may leave its first three bytes. For an exchange the order
// is build, transceive, then responseState, all on the same buffer.
constexpr size_t kRoom = ZkPayl::kMaxPayload;

// A buffer pair whose halves hold something a builder must overwrite
// (request) or leave alone (response).
std::unique_ptr<PlBuf> usedBuffers() {
    auto buf = std::make_unique<PlBuf>();
    // The 40 stale bytes are longer than the requests in the layout tables, so a length that was
    // not reset shows up.
    fill(buf->request, Bytes(40, 0xEE));
    fill(buf->response, {0xC0, 0x00, 0x3B, 0x8F});
    // The cursor stands at index 2 instead of the start, so a builder that rewound the response
    // would be noticed too.
    buf->response.m_cursor = buf->response.m_data + 2;
    return buf;
}

// The values here mirror what usedBuffers puts into the response; the two must be changed
// together.
void expectResponseUntouched(const PlBuf& buf) {
    EXPECT_EQ(Bytes({0xC0, 0x00, 0x3B, 0x8F}), bytesOf(buf.response));
    EXPECT_EQ(2, cursorIndex(buf.response));
}

TEST(SlotBuilders, RequestsHaveTheHeaderAndTheirLayout) {
    const Bytes params = {0x07, 0x11, 0x96};
    const Bytes block = {0xBF, 0x00, 0x00, 0x02, 0x00, 0xA4};
    struct Case {
        const char* what;
        Operation op;
        Bytes request;
    };
    // The first builder argument becomes the second byte and the next one the third: 50 goes out
    // as 0x32, 200 as 0xC8. Activation and deactivation share 0x01 as the fourth byte, so what
    // follows it tells them apart. The block exchange adds no fourth byte of its own: the 0xBF is
    // the first byte of the caller's block. An empty block therefore leaves three bytes, and a
    // null pointer is accepted when the count is 0.
    const Case cases[] = {
        {"deactivate", [](PlBase& pl, PlBuf& b) { return pl.buildSamDeactivate_C001(b, 1, 50); },
         {0xC0, 0x01, 0x32, 0x01, 0x00}},
        {"activate without parameters", [](PlBase& pl, PlBuf& b) { return pl.buildSamActivate_C001(b, 2, 50, {}); },
         {0xC0, 0x02, 0x32, 0x01}},
        {"activate with parameters in order",
         [&](PlBase& pl, PlBuf& b) { return pl.buildSamActivate_C001(b, 4, 50, params); },
         {0xC0, 0x04, 0x32, 0x01, 0x07, 0x11, 0x96}},
        {"get more data", [](PlBase& pl, PlBuf& b) { return pl.buildSamGetMoreData_C022(b, 3, 255); },
         {0xC0, 0x03, 0xFF, 0x22, 0x00}},
        {"acknowledge abort", [](PlBase& pl, PlBuf& b) { return pl.buildSamAckAbortRequestC023(b, 0, 1); },
         {0xC0, 0x00, 0x01, 0x23, 0x00}},
        {"protocol block",
         [&](PlBase& pl, PlBuf& b) { return pl.buildSamApduExchange_C0BF(b, 1, 200, block.data(), block.size()); },
         {0xC0, 0x01, 0xC8, 0xBF, 0x00, 0x00, 0x02, 0x00, 0xA4}},
        {"empty protocol block",
         [&](PlBase& pl, PlBuf& b) { return pl.buildSamApduExchange_C0BF(b, 1, 200, block.data(), 0); },
         {0xC0, 0x01, 0xC8}},
        {"no block, no bytes",
         [](PlBase& pl, PlBuf& b) { return pl.buildSamApduExchange_C0BF(b, 5, 6, nullptr, 0); },
         {0xC0, 0x05, 0x06}},
    };
    PlBase pl;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto buf = usedBuffers();
        EXPECT_EQ(0, c.op(pl, *buf));
        EXPECT_EQ(c.request, bytesOf(buf->request));
        // A builder leaves the cursor just behind the last byte it wrote.
        EXPECT_EQ(static_cast<long>(c.request.size()), cursorIndex(buf->request));
        expectResponseUntouched(*buf);
    }
}

TEST(SlotBuilders, BytesBeyondTheRoomAreRefusedWithAnEmptyRequest) {
    // Each block is followed by a guard byte with a value the builder must
    // never copy: a builder reading or writing one byte too far shows here
    // or under the address sanitizer.
    const Bytes fullParams(kRoom - 4, 0x5A);
    // The block is one byte longer than fits behind the three header bytes. Passing size() - 1
    // fills the room exactly and stops before the guard 0x77; passing size() is one byte too many.
    const Bytes fullBlock = [] {
        Bytes b(kRoom - 3 + 1, 0xA5);
        b[0] = 0xBF;
        b.back() = 0x77;
        return b;
    }();
    PlBase pl;
    {
        SCOPED_TRACE("activation parameters filling the room");
        auto buf = usedBuffers();
        EXPECT_EQ(0, pl.buildSamActivate_C001(*buf, 1, 50, fullParams));
        EXPECT_EQ(kRoom, buf->request.m_length);
        EXPECT_EQ(static_cast<long>(kRoom), cursorIndex(buf->request));
        EXPECT_EQ(0x01, buf->request.m_data[3]);
        // The last usable index is kRoom - 1: four header bytes and kRoom - 4 parameters fill the
        // room without a gap.
        EXPECT_EQ(0x5A, buf->request.m_data[kRoom - 1]);
    }
    {
        SCOPED_TRACE("protocol block filling the room");
        auto buf = usedBuffers();
        EXPECT_EQ(0, pl.buildSamApduExchange_C0BF(*buf, 1, 255, fullBlock.data(), fullBlock.size() - 1));
        EXPECT_EQ(kRoom, buf->request.m_length);
        EXPECT_EQ(0xBF, buf->request.m_data[3]);
        EXPECT_EQ(0xA5, buf->request.m_data[kRoom - 1]);
    }
    // With the four header bytes this makes kRoom + 1, the smallest excess.
    const Bytes tooManyParams(kRoom - 3, 0x5A);
    struct Case {
        const char* what;
        Operation op;
    };
    const Case cases[] = {
        {"one activation byte too many",
         [&](PlBase& p, PlBuf& b) { return p.buildSamActivate_C001(b, 1, 50, tooManyParams); }},
        {"one block byte too many",
         [&](PlBase& p, PlBuf& b) {
             return p.buildSamApduExchange_C0BF(b, 1, 50, fullBlock.data(), fullBlock.size());
         }},
        {"a count no buffer can hold",
         [&](PlBase& p, PlBuf& b) {
             // Adding the three header bytes to this count wraps round to 2, which would pass a
             // check on the sum. The builder has to refuse it without relying on that addition.
             return p.buildSamApduExchange_C0BF(b, 1, 50, fullBlock.data(), std::numeric_limits<size_t>::max());
         }},
        {"no block behind a count",
         [](PlBase& p, PlBuf& b) { return p.buildSamApduExchange_C0BF(b, 1, 50, nullptr, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto buf = usedBuffers();
        EXPECT_EQ(-103, c.op(pl, *buf));
        // The length and the cursor are reset on refusal although the stale bytes stay, so the
        // buffer does not pass for a finished request.
        EXPECT_EQ(0u, buf->request.m_length);
        EXPECT_EQ(0, cursorIndex(buf->request));
        EXPECT_EQ(0xEE, buf->request.m_data[0]);  // refused before writing anything
        expectResponseUntouched(*buf);
    }
}

// Source and destination overlap: the block at indexes 0 to 5 has to move to 3 to 8. Writing the
// header first would destroy BF 01 02, and a plain forward copy would overwrite 03 before reading
// it. The bytes must be moved with overlap in mind, and before the header is written.
TEST(SlotBuilders, ABlockInsideTheRequestIsResentIntact) {
    PlBase pl;
    auto buf = usedBuffers();
    const Bytes block = {0xBF, 0x01, 0x02, 0x03, 0x04, 0x05};
    fill(buf->request, block);
    EXPECT_EQ(0, pl.buildSamApduExchange_C0BF(*buf, 2, 100, buf->request.m_data, block.size()));
    EXPECT_EQ(cat({{0xC0, 0x02, 0x64}, block}), bytesOf(buf->request));
}

// Parameters made by a sequence of setters.
InventoryParam params(const std::function<void(InventoryParam&)>& set) {
    InventoryParam p;
    set(p);
    return p;
}

TEST(InventoryRequest, OptionsFollowTheModeBits) {
    const auto none = [](InventoryParam&) {};
    // Returns a setter for params. The inner lambda captures ms by value because it is called
    // after the outer one has returned.
    const auto time = [](int ms) { return [ms](InventoryParam& p) { p.setResponseTime(ms); }; };
    struct Case {
        const char* what;
        InventoryParam param;
        bool newInventory;
        Bytes request;
    };
    // Bit 7 of the mode byte comes from newInventory alone: clear for a new inventory, set for
    // more data, so 0x27 becomes 0xA7 and 0x81 becomes 0x01. Bit 0x08 adds a count and the types,
    // bit 0x10 the antenna byte, and bit 0x40 a time byte if bit 0x10 is clear. The setters turn
    // on the bit for their own part. Times are sent in steps of 100 ms, rounded up: 501 gives 6
    // and 1099 gives 11, or 0x0B.
    const Case cases[] = {
        {"defaults, new inventory", params(none), true, {0xB0, 0x01, 0x00}},
        {"defaults, more data", params(none), false, {0xB0, 0x01, 0x80}},
        {"bit 7 of the mode replaced", InventoryParam(0x81), true, {0xB0, 0x01, 0x01}},
        {"other mode bits pass through", InventoryParam(0x27), false, {0xB0, 0x01, 0xA7}},
        {"one type", params([](InventoryParam& p) { p.addTransponderType(0x84); }), true,
         {0xB0, 0x01, 0x08, 0x01, 0x84}},
        {"two types and antennas", params([](InventoryParam& p) {
             p.addTransponderType(0x03);
             p.addTransponderType(0x84);
             p.setAntennas(0x05);
         }),
         true, {0xB0, 0x01, 0x18, 0x02, 0x03, 0x84, 0x05}},
        {"types 255 and 0", params([](InventoryParam& p) {
             p.addTransponderType(0xFF);
             p.addTransponderType(0x00);
         }),
         true, {0xB0, 0x01, 0x08, 0x02, 0xFF, 0x00}},
        {"type list bit with an empty list", InventoryParam(0x08), true, {0xB0, 0x01, 0x08, 0x00}},
        {"500 ms", params(time(500)), true, {0xB0, 0x01, 0x40, 0x05}},
        {"501 ms rounds up", params(time(501)), true, {0xB0, 0x01, 0x40, 0x06}},
        {"1 ms", params(time(1)), true, {0xB0, 0x01, 0x40, 0x01}},
        {"1099 ms", params(time(1099)), true, {0xB0, 0x01, 0x40, 0x0B}},
        {"25500 ms, the largest time", params(time(25500)), true, {0xB0, 0x01, 0x40, 0xFF}},
        {"time bit without a time", params([](InventoryParam& p) { p.setMode(0x40, true); }), true,
         {0xB0, 0x01, 0x40, 0x00}},
        {"antenna and time bits: only the antenna byte", params([](InventoryParam& p) {
             p.setAntennas(0x01);
             p.setMode(0x40, true);
         }),
         true, {0xB0, 0x01, 0x50, 0x01}},
        {"an unsent time is not checked", params([](InventoryParam& p) {
             // 30000 ms would be refused if it were sent. The antenna bit suppresses the time
             // byte, so the request succeeds, but the time bit set by setResponseTime remains and
             // the mode is 0x50.
             p.setResponseTime(30000);
             p.setMode(0x10, true);
             p.antennaMask = 0x02;
         }),
         true, {0xB0, 0x01, 0x50, 0x02}},
    };
    PlBase pl;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto buf = usedBuffers();
        EXPECT_EQ(0, pl.buildInventoryRequest(buf->request, c.newInventory, c.param));
        EXPECT_EQ(c.request, bytesOf(buf->request));
        EXPECT_EQ(static_cast<long>(c.request.size()), cursorIndex(buf->request));
        expectResponseUntouched(*buf);
    }
}

TEST_F(SlotCommands, InventoryRequestsThatCannotBeBuiltAreRefusedAndLogged) {
    // The types are assigned to the vector directly, past addTransponderType, so the type list bit
    // has to be given here.
    InventoryParam manyTypes(0x08);
    manyTypes.transponderTypes.assign(256, 0x03);
    InventoryParam exactTypes = manyTypes;
    // 255 is the largest count that fits the count byte; 256 would be sent as 0.
    exactTypes.transponderTypes.pop_back();
    struct Case {
        const char* what;
        InventoryParam param;
        Bytes request;
    };
    // A time that is too long is refused before a byte is written, a bad type list after the mode
    // byte, hence the empty and the three-byte requests. 25501 ms is the first value refused, as
    // it rounds up to 256 steps. The largest int32_t would overflow if 99 were added to round it
    // up.
    const Case cases[] = {
        {"256 types keep the first three bytes", manyTypes, {0xB0, 0x01, 0x08}},
        // Sent as its low 8 bits, a type past a byte would ask for another.
        {"type 0x1C1", params([](InventoryParam& p) { p.addTransponderType(0x1C1); }), {0xB0, 0x01, 0x08}},
        {"type -1", params([](InventoryParam& p) { p.addTransponderType(-1); }), {0xB0, 0x01, 0x08}},
        // Sent as its low 8 bits, 30000 ms would ask the reader for 4.4 s.
        {"30000 ms", params([](InventoryParam& p) { p.setResponseTime(30000); }), {}},
        {"25501 ms", params([](InventoryParam& p) { p.setResponseTime(25501); }), {}},
        {"a time the rounding would overflow",
         params([](InventoryParam& p) { p.setResponseTime(std::numeric_limits<int32_t>::max()); }), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto logger = logWith(payloadtest::kLogErrorOnly);
        fill(buf_->request, Bytes(8, 0xEE));
        EXPECT_EQ(-103, pl_.buildInventoryRequest(buf_->request, true, c.param));
        EXPECT_EQ(c.request, bytesOf(buf_->request));
        EXPECT_EQ(static_cast<long>(c.request.size()), cursorIndex(buf_->request));
        EXPECT_EQ(std::vector<std::string>({"LibError=-103"}), logger->messages());
        // Stops here if the line is absent, since the next check indexes it.
        ASSERT_EQ(1u, logger->lines().size());
        EXPECT_NE(std::string::npos, logger->lines()[0].find(" KELM::Payload::PlBase::buildInventoryRequest:"));
        pl_.setLogger(nullptr);
    }
    {
        SCOPED_TRACE("255 types fit");
        auto logger = logWith(payloadtest::kLogErrorOnly);
        EXPECT_EQ(0, pl_.buildInventoryRequest(buf_->request, true, exactTypes));
        EXPECT_EQ(cat({{0xB0, 0x01, 0x08, 0xFF}, Bytes(255, 0x03)}), bytesOf(buf_->request));
        EXPECT_TRUE(logger->lines().empty());
    }
    // Without a logger the refusal is the same, with nothing logged.
    pl_.setLogger(nullptr);
    EXPECT_EQ(-103, pl_.buildInventoryRequest(buf_->request, true, manyTypes));
}

// The slot code and the inventory operations exchange what the builders
// wrote with transceive and check it with responseState.
TEST_F(SlotCommands, BuiltRequestsGoOutUnchanged) {
    // Answers are chosen by the first byte of the request, so both can be set up before the loop.
    answer(0xC0, {0xC0, 0x00, 0x3B, 0x8F, 0x80});
    answer(0xB0, {0xB0, 0x94});
    InventoryParam types;
    types.addTransponderType(0x03);
    struct Case {
        const char* what;
        Operation build;
        Bytes request;
        int state;
        long dataIndex;
    };
    const Case cases[] = {
        {"slot activation",
         [](PlBase& pl, PlBuf& b) { return pl.buildSamActivate_C001(b, 1, 50, {0x01}); },
         {0xC0, 0x01, 0x32, 0x01, 0x01}, 0x00, 2},
        {"inventory, more data",
         [&](PlBase& pl, PlBuf& b) { return pl.buildInventoryRequest(b.request, false, types); },
         {0xB0, 0x01, 0x88, 0x01, 0x03}, 0x94, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // run builds into buf_, the same buffer transceive then sends. A failed build ends the
        // test, as there would be nothing meaningful to send.
        ASSERT_EQ(0, run(c.build));
        const size_t before = sent().size();
        ASSERT_EQ(0, pl_.transceive(*buf_));
        ASSERT_EQ(before + 1, sent().size());
        EXPECT_EQ(c.request, sent().back());
        EXPECT_EQ(c.state, buf_->responseState());
        // Index 2 is the first byte after the echo and the state. For the two-byte inventory
        // answer that is already the end of the data.
        EXPECT_EQ(c.dataIndex, cursorIndex(buf_->response));
    }
    // The buffer holds the answer of the last case. Its two bytes show that nothing of the longer
    // slot answer before it was left behind.
    EXPECT_EQ(Bytes({0xB0, 0x94}), bytesOf(buf_->response));
}

}  // namespace
