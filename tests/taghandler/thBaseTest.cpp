// The plain handler base against the simulated reader: the generic block
// read and write requests in every addressing mode, the answers read back
// (block bytes reversed, error block address and ISO error), the split of a
// write by the reader's receive buffer, the bounded continuation of a read,
// short answers, the refusals that send nothing, the two send operations,
// the display names and the handler's log lines.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "IntRdrBase.h"
#include "KelmCardInfo14443.h"
#include "KelmTagItem.h"
#include "ThBase.h"
#include "connectedBase.h"
#include "kelmLogFile.h"
#include "simReader.h"

namespace {

using Bytes = std::vector<uint8_t>;
using KELM::TagHandler::ThBase;

constexpr int kLengthError = -102;
constexpr int kBuildError = -103;
constexpr int kParserError = -104;
constexpr int kParameterError = -120;
constexpr int kMoreData = 0x94;
constexpr int kIsoError = 0x95;

// Left in the reader and the outputs before an operation, which must
// overwrite or keep them as the case says.
constexpr int kStaleResult = 77;
constexpr uint32_t kStaleIsoError = 0x55;
constexpr size_t kStaleBlockSize = 99;
const Bytes kStaleData = {0xEE, 0xEE};

const Bytes kUid8 = {0xE0, 0x04, 0x01, 0x00, 0x12, 0x34, 0x56, 0x78};
const Bytes kIdd12 = {0x30, 0x00, 0xE2, 0x00, 0x34, 0x12, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB};

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Bytes 1, 2, 3 ... of the given count.
Bytes counting(size_t count) {
    Bytes out(count);
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(i + 1);
    return out;
}

// Each block of size bytes with its bytes in the opposite order.
Bytes reversedBlocks(const Bytes& blocks, size_t size) {
    Bytes out;
    for (size_t at = 0; at + size <= blocks.size(); at += size)
        out.insert(out.end(), std::make_reverse_iterator(blocks.begin() + static_cast<std::ptrdiff_t>(at + size)),
                   std::make_reverse_iterator(blocks.begin() + static_cast<std::ptrdiff_t>(at)));
    return out;
}

// A read answer: [0xB0][status][n][size] and one record per block of
// size bytes (status byte 0x00, then the block as on the wire).
Bytes readAnswer(uint8_t status, size_t size, const Bytes& wireBlocks) {
    const size_t n = size == 0 ? 0 : wireBlocks.size() / size;
    Bytes out = {0xB0, status, static_cast<uint8_t>(n), static_cast<uint8_t>(size)};
    for (size_t i = 0; i < n; ++i) {
        out.push_back(0x00);
        out.insert(out.end(), wireBlocks.begin() + static_cast<std::ptrdiff_t>(i * size),
                   wireBlocks.begin() + static_cast<std::ptrdiff_t>((i + 1) * size));
    }
    return out;
}

enum class Mode { NonAddressed, Addressed, Idd12, Selected, NoIdd };

const char* modeName(Mode m) {
    switch (m) {
    case Mode::NonAddressed: return "non-addressed";
    case Mode::Addressed: return "8-byte UID";
    case Mode::Idd12: return "12-byte IDD";
    case Mode::Selected: return "selected";
    case Mode::NoIdd: return "item without IDD";
    }
    return "?";
}

// The address-mode part of a request in mode m with address-mode base.
Bytes addressPart(Mode m, uint8_t base) {
    switch (m) {
    case Mode::NonAddressed: return {base};
    case Mode::Addressed: return cat({{static_cast<uint8_t>(base | 0x01)}, kUid8});
    case Mode::Idd12: return cat({{static_cast<uint8_t>(base | 0x11), 12}, kIdd12});
    case Mode::Selected: return {static_cast<uint8_t>(base | 0x02)};
    case Mode::NoIdd: return {};
    }
    return {};
}

class ThBaseTest : public ConnectedBase<2000> {
protected:
    // A plain base handler from the reader's factory.
    std::unique_ptr<ThBase> handler(Mode mode) {
        KELM::TagItem item;  // transponder type -1: non-addressed
        if (mode != Mode::NonAddressed) item.trType = 4;
        if (mode == Mode::Addressed || mode == Mode::Selected) item.idd = kUid8;
        if (mode == Mode::Idd12) item.idd = kIdd12;
        std::unique_ptr<ThBase> th(base_->createTagHandler(1, item, KELM::CardInfo14443()));
        EXPECT_EQ(1u, th->tagHandlerType());
        if (mode == Mode::Selected) {
            EXPECT_TRUE(th->setTagSelected());
        }
        return th;
    }

    // The reader's receive buffer, made known the way the handler learns
    // it: by reading the reader's identification.
    void knowRxBuffer(uint16_t size) {
        sim_.updateState([size](sim::ReaderState& s) { s.rxBufferSize = size; });
        ASSERT_EQ(0, base_->readReaderId());
        ASSERT_EQ(size > 8 ? size - 8u : 0u, base_->maxRxPayloadSizeOfReader());
    }

    // The reader answers the 0xB0 commands with these payloads in turn,
    // repeating the last one.
    void script(std::vector<Bytes> answers) {
        auto next = std::make_shared<std::atomic<size_t>>(0);
        sim_.onCommand(0xB0, [answers, next](const sim::Request&) {
            const size_t i = next->fetch_add(1);
            return std::optional<sim::Bytes>(answers[i < answers.size() ? i : answers.size() - 1]);
        });
    }

    // The 0xB0 requests the reader received.
    std::vector<Bytes> blockRequests() const {
        std::vector<Bytes> out;
        for (const Bytes& r : sent())
            if (!r.empty() && r[0] == 0xB0) out.push_back(r);
        return out;
    }

    // Runs op after leaving stale values in the reader, and checks that the
    // result became the reader's last result.
    int run(const std::function<int()>& op) {
        base_->setLastResult(kStaleResult);
        base_->setLastIsoError(kStaleIsoError);
        const int r = op();
        EXPECT_EQ(r, base_->getLastResult());
        return r;
    }
};

// ---------------------------------------------------------------- requests

// The requests of a read (first and continuation) and of a write in each
// addressing mode, and what the caller gets from the answers.
TEST_F(ThBaseTest, RequestLayoutsPerAddressingMode) {
    knowRxBuffer(1024);
    const Mode modes[] = {Mode::NonAddressed, Mode::Addressed, Mode::Idd12, Mode::Selected};
    for (Mode mode : modes) {
        SCOPED_TRACE(modeName(mode));
        const size_t before = blockRequests().size();
        auto th = handler(mode);

        script({readAnswer(kMoreData, 4, {0x01, 0x02, 0x03, 0x04}), readAnswer(0x00, 4, {0x05, 0x06, 0x07, 0x08})});
        size_t blockSize = kStaleBlockSize;
        Bytes data = kStaleData;
        EXPECT_EQ(0, run([&] { return th->readMultipleBlocks(5, 2, blockSize, data); }));
        EXPECT_EQ(4u, blockSize);
        EXPECT_EQ(Bytes({0x04, 0x03, 0x02, 0x01, 0x08, 0x07, 0x06, 0x05}), data);

        script({{0xB0, 0x00}});
        EXPECT_EQ(0, run([&] { return th->writeMultipleBlocks(7, 2, 4, counting(8)); }));

        const std::vector<Bytes> expected = {
            cat({{0xB0, 0x23}, addressPart(mode, 0x00), {0x05, 0x02}}),
            cat({{0xB0, 0x23}, addressPart(mode, 0x80), {0x05, 0x02}}),
            cat({{0xB0, 0x24}, addressPart(mode, 0x00), {0x07, 0x02, 0x04, 0x04, 0x03, 0x02, 0x01, 0x08, 0x07, 0x06, 0x05}}),
        };
        const std::vector<Bytes> all = blockRequests();
        EXPECT_EQ(expected, std::vector<Bytes>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()));
    }
}

// ---------------------------------------------------------------- reads

struct ReadCase {
    const char* name;
    size_t count;
    std::vector<Bytes> answers;
    int result;
    size_t requests;
    size_t blockSize;
    Bytes data;
    uint32_t isoError;
};

TEST_F(ThBaseTest, ReadAnswers) {
    const Bytes wire32 = counting(32);
    const Bytes more1 = readAnswer(kMoreData, 1, {0x11});
    const ReadCase cases[] = {
        {"8 blocks at once", 8, {readAnswer(0x00, 4, wire32)}, 0, 1, 4, reversedBlocks(wire32, 4), 0},
        {"5 then 3 blocks, in order", 8,
         {readAnswer(kMoreData, 4, Bytes(wire32.begin(), wire32.begin() + 20)),
          readAnswer(0x00, 4, Bytes(wire32.begin() + 20, wire32.end()))},
         0, 2, 4, reversedBlocks(wire32, 4), 0},
        {"no block asked, none answered", 0, {readAnswer(0x00, 4, {})}, 0, 1, 4, {}, 0},
        {"no transponder", 2, {{0xB0, 0x01}}, 0x01, 1, kStaleBlockSize, {}, 0},
        {"ISO error", 2, {{0xB0, 0x95, 0x0F}}, kIsoError, 1, kStaleBlockSize, {}, 0x0F},
        {"failing continuation keeps the first blocks", 4,
         {readAnswer(kMoreData, 2, {0x01, 0x02, 0x03, 0x04}), {0xB0, 0x01}},
         0x01, 2, 2, {0x02, 0x01, 0x04, 0x03}, 0},
        // Every continuation must add a block, and no answer may bring more
        // blocks than asked: a reader repeating 0x94 cannot keep the read
        // going. The final 0x01 answers stand for "never reached".
        {"continuation without a block", 4,
         {readAnswer(kMoreData, 2, {0x01, 0x02}), readAnswer(kMoreData, 2, {}), {0xB0, 0x01}}, kParserError, 2, 2,
         {0x02, 0x01}, 0},
        {"endless 0x94 ends past the count", 3,
         {more1, more1, more1, more1, more1, {0xB0, 0x01}}, kParserError, 4, 1, {0x11, 0x11, 0x11}, 0},
        // Another amount than asked: the answer that shows it adds no block,
        // and blockSize stays that of the answers taken before.
        {"more blocks than asked at once", 1, {readAnswer(0x00, 1, {0x11, 0x22})}, kParserError, 1, kStaleBlockSize,
         {}, 0},
        {"fewer blocks than asked at once", 2, {readAnswer(0x00, 1, {0x11})}, kParserError, 1, kStaleBlockSize, {},
         0},
        {"none of the blocks asked", 2, {readAnswer(0x00, 4, {})}, kParserError, 1, kStaleBlockSize, {}, 0},
        {"continuation of another block size", 4,
         {readAnswer(kMoreData, 4, counting(8)), readAnswer(0x00, 8, counting(16))}, kParserError, 2, 4,
         reversedBlocks(counting(8), 4), 0},
        {"last answer short of the count", 4,
         {readAnswer(kMoreData, 2, {0x01, 0x02, 0x03, 0x04}), readAnswer(0x00, 2, {0x05, 0x06})}, kParserError, 2, 2,
         {0x02, 0x01, 0x04, 0x03}, 0},
        {"last answer past the count", 4,
         {readAnswer(kMoreData, 2, {0x01, 0x02, 0x03, 0x04}), readAnswer(0x00, 2, counting(6))}, kParserError, 2, 2,
         {0x02, 0x01, 0x04, 0x03}, 0},
    };
    knowRxBuffer(1024);
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto th = handler(Mode::Addressed);
        script(c.answers);
        const size_t before = blockRequests().size();
        size_t blockSize = kStaleBlockSize;
        Bytes data = kStaleData;
        EXPECT_EQ(c.result, run([&] { return th->readMultipleBlocks(3, c.count, blockSize, data); }));
        EXPECT_EQ(c.blockSize, blockSize);
        EXPECT_EQ(c.data, data);
        EXPECT_EQ(static_cast<int>(c.isoError), th->lastIsoError());
        const std::vector<Bytes> all = blockRequests();
        ASSERT_EQ(before + c.requests, all.size());
        // Continuations repeat the first request with 0x80 in the address mode.
        for (size_t i = before + 1; i < all.size(); ++i) {
            Bytes first = all[before];
            first[2] |= 0x80;
            EXPECT_EQ(first, all[i]);
        }
    }
}

// Answers shorter than their layout, as the first answer (data emptied,
// block size untouched) and as a continuation (the first answer's blocks
// and block size kept).
TEST_F(ThBaseTest, ShortReadAnswers) {
    const struct {
        const char* name;
        Bytes answer;
        int result;
    } cases[] = {
        {"command byte only", {0xB0}, kLengthError},
        // Dropped by the communication library: the command times out.
        {"answer to another command", {0xB1, 0x00, 0x01, 0x04, 0x00, 0x01, 0x02, 0x03, 0x04}, -5015},
        {"status only", {0xB0, 0x00}, kParserError},
        {"more-data status only", {0xB0, 0x94}, kParserError},
        {"count without block size", {0xB0, 0x00, 0x01}, kParserError},
        {"4 blocks of 4 in 12 record bytes",
         {0xB0, 0x00, 0x04, 0x04, 0, 1, 2, 3, 4, 0, 5, 6, 7, 8, 0, 9, 10, 11}, kParserError},
        {"last block one byte short", {0xB0, 0x00, 0x01, 0x08, 0x00, 1, 2, 3, 4, 5, 6, 7}, kParserError},
        {"ISO error without its byte", {0xB0, 0x95}, kParserError},
    };
    knowRxBuffer(1024);
    for (const auto& c : cases) {
        for (bool continuation : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (continuation ? " (continuation)" : " (first answer)"));
            auto th = handler(Mode::NonAddressed);
            if (continuation) {
                script({readAnswer(kMoreData, 4, {0x01, 0x02, 0x03, 0x04}), c.answer});
            } else {
                script({c.answer});
            }
            size_t blockSize = kStaleBlockSize;
            Bytes data = kStaleData;
            EXPECT_EQ(c.result, run([&] { return th->readMultipleBlocks(0, 8, blockSize, data); }));
            EXPECT_EQ(continuation ? 4u : kStaleBlockSize, blockSize);
            EXPECT_EQ(continuation ? Bytes({0x04, 0x03, 0x02, 0x01}) : Bytes(), data);
            EXPECT_EQ(0, th->lastIsoError());
        }
    }
}

// ---------------------------------------------------------------- writes

struct SplitCase {
    const char* name;
    Mode mode;
    uint16_t rxBuffer;
    size_t first;
    size_t count;
    size_t blockSize;
    std::vector<size_t> perRequest;
};

// A write is cut into requests that each fit into the reader's receive
// limit (receive buffer - 8); every request carries its own first block,
// and the blocks follow one another through the requests.
TEST_F(ThBaseTest, WriteSplitByReceiveBuffer) {
    const SplitCase cases[] = {
        // 248 - 11 header bytes - 3 = 234 bytes: 58 blocks of 4.
        {"8-byte UID, 100 x 4", Mode::Addressed, 256, 10, 100, 4, {58, 42}},
        // 248 - 3 - 3 = 242: 60 blocks.
        {"non-addressed, 100 x 4", Mode::NonAddressed, 256, 0, 100, 4, {60, 40}},
        // 248 - 16 - 3 = 229: 57 blocks.
        {"12-byte IDD, 100 x 4", Mode::Idd12, 256, 0, 100, 4, {57, 43}},
        {"selected, 255 x 1", Mode::Selected, 256, 0, 255, 1, {242, 13}},
        {"one request exactly full", Mode::NonAddressed, 256, 0, 121, 2, {121}},
        {"one block a request", Mode::Addressed, 32, 0, 3, 10, {1, 1, 1}},
        {"count 0 sends one empty request", Mode::Addressed, 256, 4, 0, 4, {0}},
        {"last block 255", Mode::Addressed, 256, 156, 100, 4, {58, 42}},
        // The header alone exceeds the limit: a write of nothing still goes out.
        {"count 0 past the limit", Mode::Addressed, 16, 4, 0, 4, {0}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        knowRxBuffer(c.rxBuffer);
        auto th = handler(c.mode);
        script({{0xB0, 0x00}});
        const Bytes data = counting(c.count * c.blockSize + 5);  // longer than needed: the rest is not sent
        const size_t before = blockRequests().size();
        EXPECT_EQ(0, run([&] { return th->writeMultipleBlocks(c.first, c.count, c.blockSize, data); }));
        const std::vector<Bytes> all = blockRequests();
        ASSERT_EQ(before + c.perRequest.size(), all.size());
        size_t block = 0;
        for (size_t i = 0; i < c.perRequest.size(); ++i) {
            const size_t k = c.perRequest[i];
            const Bytes blocks(data.begin() + static_cast<std::ptrdiff_t>(block * c.blockSize),
                               data.begin() + static_cast<std::ptrdiff_t>((block + k) * c.blockSize));
            const Bytes expected = cat({{0xB0, 0x24},
                                        addressPart(c.mode, 0x00),
                                        {static_cast<uint8_t>(c.first + block), static_cast<uint8_t>(k),
                                         static_cast<uint8_t>(c.blockSize)},
                                        reversedBlocks(blocks, c.blockSize)});
            EXPECT_EQ(expected, all[before + i]) << "request " << i;
            if (k > 0) {
                EXPECT_LE(all[before + i].size(), c.rxBuffer - 8u) << "request " << i;
            }
            block += k;
        }
    }
}

struct WriteAnswerCase {
    const char* name;
    std::vector<Bytes> answers;
    int result;
    size_t requests;
    uint32_t errorBlock;
    uint32_t isoError;
};

// The answers of a 100-block write (two requests): a failure stops the
// write; 0x03 and 0x95 carry the error block address (and the ISO error).
TEST_F(ThBaseTest, WriteAnswers) {
    const WriteAnswerCase cases[] = {
        {"success", {{0xB0, 0x00}}, 0, 2, 0, 0},
        {"write error", {{0xB0, 0x03, 0x07}}, 0x03, 1, 7, 0},
        {"ISO error", {{0xB0, 0x95, 0x0F, 0x02}}, kIsoError, 1, 2, 0x0F},
        {"second request fails", {{0xB0, 0x00}, {0xB0, 0x03, 0x3C}}, 0x03, 2, 0x3C, 0},
        {"no transponder, trailing bytes not read", {{0xB0, 0x01, 0x09}}, 0x01, 1, 0, 0},
        {"ISO 0x96 not taken", {{0xB0, 0x96, 0x0F, 0x02}}, 0x96, 1, 0, 0},
        // Short answers leave the error data alone.
        {"command byte only", {{0xB0}}, kLengthError, 1, 0, 0},
        // Dropped by the communication library: the command times out.
        {"answer to another command", {{0xB2, 0x00}}, -5015, 1, 0, 0},
        {"write error without block", {{0xB0, 0x03}}, kParserError, 1, 0, 0},
        {"ISO error alone", {{0xB0, 0x95}}, kParserError, 1, 0, 0},
        {"ISO error without block", {{0xB0, 0x95, 0x0F}}, kParserError, 1, 0, 0},
    };
    knowRxBuffer(256);
    for (const WriteAnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto th = handler(Mode::Addressed);
        script(c.answers);
        const size_t before = blockRequests().size();
        EXPECT_EQ(c.result, run([&] { return th->writeMultipleBlocks(0, 100, 4, counting(400)); }));
        EXPECT_EQ(before + c.requests, blockRequests().size());
        EXPECT_EQ(c.errorBlock, th->errorBlockAddress());
        EXPECT_EQ(static_cast<int>(c.isoError), th->lastIsoError());
    }
}

// The error block address of one write is gone when the next operation
// starts.
TEST_F(ThBaseTest, NextOperationClearsErrorBlockAddress) {
    knowRxBuffer(256);
    auto th = handler(Mode::Addressed);
    script({{0xB0, 0x95, 0x0F, 0x02}, readAnswer(0x00, 1, {0x11})});
    EXPECT_EQ(kIsoError, th->writeMultipleBlocks(0, 1, 1, {0xAA}));
    EXPECT_EQ(2u, th->errorBlockAddress());
    size_t blockSize = 0;
    Bytes data;
    EXPECT_EQ(0, th->readMultipleBlocks(0, 1, blockSize, data));
    EXPECT_EQ(0u, th->errorBlockAddress());
    EXPECT_EQ(0, th->lastIsoError());
}

// ---------------------------------------------------------------- refusals

struct RefusalCase {
    const char* name;
    Mode mode;
    uint16_t rxBuffer;
    std::function<int(ThBase&, size_t&, Bytes&)> op;
    int result;
};

// Argument and addressing faults, a receive limit not known or too small
// for one block: the result is stored, nothing is sent and a read leaves
// its outputs alone.
TEST_F(ThBaseTest, RefusalsSendNothing) {
    const RefusalCase cases[] = {
        {"read first block 256", Mode::Addressed, 1024,
         [](ThBase& t, size_t& bs, Bytes& d) { return t.readMultipleBlocks(256, 1, bs, d); }, kParameterError},
        {"read count 256", Mode::Addressed, 1024,
         [](ThBase& t, size_t& bs, Bytes& d) { return t.readMultipleBlocks(0, 256, bs, d); }, kParameterError},
        {"read, item without IDD", Mode::NoIdd, 1024,
         [](ThBase& t, size_t& bs, Bytes& d) { return t.readMultipleBlocks(0, 1, bs, d); }, kParameterError},
        {"write first block 256", Mode::Addressed, 1024,
         [](ThBase& t, size_t&, Bytes&) { return t.writeMultipleBlocks(256, 1, 4, counting(4)); }, kParameterError},
        {"write count 256", Mode::Addressed, 1024,
         [](ThBase& t, size_t&, Bytes&) { return t.writeMultipleBlocks(0, 256, 1, counting(256)); }, kParameterError},
        {"write block size 256", Mode::Addressed, 1024,
         [](ThBase& t, size_t&, Bytes&) { return t.writeMultipleBlocks(0, 1, 256, counting(256)); }, kParameterError},
        {"write blocks 250 to 259", Mode::Addressed, 1024,
         [](ThBase& t, size_t&, Bytes&) { return t.writeMultipleBlocks(250, 10, 4, counting(40)); }, kParameterError},
        // The first of the two requests would fit below block 256.
        {"write past block 255 in its second request", Mode::Addressed, 256,
         [](ThBase& t, size_t&, Bytes&) { return t.writeMultipleBlocks(200, 100, 4, counting(400)); }, kParameterError},
        {"write block size 0", Mode::Addressed, 1024,
         [](ThBase& t, size_t&, Bytes&) { return t.writeMultipleBlocks(0, 4, 0, counting(4)); }, kParameterError},
        {"write data one byte short", Mode::Addressed, 1024,
         [](ThBase& t, size_t&, Bytes&) { return t.writeMultipleBlocks(0, 2, 4, counting(7)); }, kParameterError},
        {"write, item without IDD", Mode::NoIdd, 1024,
         [](ThBase& t, size_t&, Bytes&) { return t.writeMultipleBlocks(0, 1, 4, counting(4)); }, kParameterError},
        {"write, item without IDD, count 0", Mode::NoIdd, 1024,
         [](ThBase& t, size_t&, Bytes&) { return t.writeMultipleBlocks(0, 0, 4, {}); }, kParameterError},
        // 248 - 11 - 3 = 234 bytes of room: no block of 255 bytes fits.
        {"write block larger than the room", Mode::Addressed, 256,
         [](ThBase& t, size_t&, Bytes&) { return t.writeMultipleBlocks(0, 1, 255, counting(255)); }, kBuildError},
        // Limit 12, header 11 + 3: the header alone is past the limit.
        {"write header past the limit", Mode::Addressed, 20,
         [](ThBase& t, size_t&, Bytes&) { return t.writeMultipleBlocks(0, 1, 1, counting(1)); }, kBuildError},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        knowRxBuffer(c.rxBuffer);
        auto th = handler(c.mode);
        // Not sent in any case; a request that went out would end the
        // operation with this status rather than the expected result.
        script({{0xB0, 0x01}});
        const size_t before = blockRequests().size();
        size_t blockSize = kStaleBlockSize;
        Bytes data = kStaleData;
        EXPECT_EQ(c.result, run([&] { return c.op(*th, blockSize, data); }));
        EXPECT_EQ(before, blockRequests().size());
        EXPECT_EQ(kStaleBlockSize, blockSize);
        EXPECT_EQ(kStaleData, data);
        EXPECT_EQ(0, th->lastIsoError());
    }
}

// Without the reader's identification the receive limit is unknown: a write
// sends nothing, even one of no block.
TEST_F(ThBaseTest, WriteBeforeTheIdentification) {
    ASSERT_EQ(0u, base_->maxRxPayloadSizeOfReader());
    auto th = handler(Mode::Addressed);
    script({{0xB0, 0x00}});
    EXPECT_EQ(kLengthError, run([&] { return th->writeMultipleBlocks(0, 1, 4, counting(4)); }));
    EXPECT_EQ(kLengthError, run([&] { return th->writeMultipleBlocks(0, 0, 4, {}); }));
    EXPECT_TRUE(blockRequests().empty());
}

// ---------------------------------------------------------------- send operations

// Exposes the base's send operations with a request of its own.
class SendProbe : public ThBase {
public:
    using ThBase::ThBase;
    int send(bool checkIsoError) {
        const uint8_t request[] = {0xB0, 0x23, 0x00, 0x00, 0x01};
        plBuf->request.setPayload(request, sizeof(request));
        return checkIsoError ? transceiveAndCheckIsoError() : transceive();
    }
};

TEST_F(ThBaseTest, SendOperationsTakeOnlyTheIsoErrorOf0x95) {
    const struct {
        const char* name;
        Bytes answer;
        int plain;
        int checked;
        uint32_t isoError;  // after the checked send
    } cases[] = {
        {"ISO error", {0xB0, 0x95, 0x0F}, kIsoError, kIsoError, 0x0F},
        {"ISO error without its byte", {0xB0, 0x95}, kIsoError, kParserError, 0},
        {"0x96 is the caller's", {0xB0, 0x96, 0x0F}, 0x96, 0x96, 0},
        {"0x97 is the caller's", {0xB0, 0x97, 0x0F}, 0x97, 0x97, 0},
        {"command byte only", {0xB0}, kLengthError, kLengthError, 0},
        // Dropped by the communication library: the command times out.
        {"another command", {0xB1, 0x95, 0x0F}, -5015, -5015, 0},
    };
    KELM::TagItem item;
    SendProbe probe(base_.get(), item);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script({c.answer});
        base_->setLastIsoError(0);
        EXPECT_EQ(c.plain, probe.send(false));
        EXPECT_EQ(0, probe.lastIsoError());
        EXPECT_EQ(c.checked, probe.send(true));
        EXPECT_EQ(static_cast<int>(c.isoError), probe.lastIsoError());
    }
}

// ---------------------------------------------------------------- names and modes

TEST(ThBaseNames, TransponderNames) {
    const struct {
        int32_t trType;
        const char* name;
    } cases[] = {
        {0, "NXP I-Code1"},
        {3, "ISO 15693"},
        {4, "ISO 14443-A"},
        {5, "ISO 14443-B"},
        {8, "Jewel"},
        {9, "ISO 18000-3M3"},
        {10, "STMicroelectronics SR176"},
        {11, "STMicroelectronics SRIxx"},
        {13, "Sony FeliCa"},
        {16, "Innovatron (ISO 14443B')"},
        {17, "ASK CTx"},
        {131, "EM4222"},
        {132, "EPC Class 1 Gen 2"},
        {194, "Barcode"},
        {7, "Unknown transponder type (7)"},
        {1, "Unknown transponder type (1)"},
        {255, "Unknown transponder type (255)"},
        {-1, "Unknown transponder type (-1)"},
    };
    KELM::Internal::ReaderBase base(KELM::BiDirectional);
    for (const auto& c : cases) {
        KELM::TagItem item;
        item.trType = c.trType;
        item.idd = {0x0A, 0xFF};
        ThBase th(&base, item);
        EXPECT_EQ(c.name, th.transponderName()) << c.trType;
    }
}

TEST(ThBaseNames, AddressingFromTheItem) {
    KELM::Internal::ReaderBase base(KELM::BiDirectional);
    // A cleared item: non-addressed, and no selected mode for it.
    KELM::TagItem cleared;
    ThBase none(&base, cleared);
    EXPECT_TRUE(none.isNonAddressed());
    EXPECT_FALSE(none.setTagSelected());
    EXPECT_TRUE(none.isNonAddressed());
    EXPECT_EQ("", none.iddToHexString());

    KELM::TagItem item;
    item.trType = 3;
    item.idd = {0xE0, 0x04, 0x0a, 0xBC};
    ThBase th(&base, item);
    EXPECT_TRUE(th.isAddressed());
    EXPECT_EQ("E0040ABC", th.iddToHexString());
    EXPECT_TRUE(th.setTagSelected());
    EXPECT_TRUE(th.isSelected());
    EXPECT_FALSE(th.isAddressed());
    EXPECT_EQ(0u, th.errorBlockAddress());
}

// ---------------------------------------------------------------- log lines

// Under logtaghandler every line of an operation carries the thread id:
// call lines with the address mode, OK lines with the results, error lines
// with the text of the stored result; the data-length check of a write
// writes no error line.
TEST(ThBaseLog, LinesCarryTheThread) {
    logtest::LogFile log("logtaghandler=on");
    sim::SimReader sim(sim::Mode::OnePort);
    std::vector<std::string> lines;
    {
        KELM::Internal::ReaderBase base(KELM::BiDirectional);
        if (base.getLogger()->logFlags() != KELM::Logger::KelmLogger::kLogTagHandler)
            GTEST_SKIP() << "the logger configuration was read before";
        KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", sim.listenTcp());
        ASSERT_EQ(0, base.connect(c));
        ASSERT_EQ(0, base.readReaderId());
        KELM::TagItem item;
        item.trType = 4;
        item.idd = kUid8;
        ThBase th(&base, item);
        sim.onCommand(0xB0, [](const sim::Request& r) {
            if (r.payload.size() > 1 && r.payload[1] == 0x23)
                return std::optional<sim::Bytes>(readAnswer(0x00, 2, {0x11, 0x22, 0x33, 0x44}));
            return std::optional<sim::Bytes>({0xB0, 0x00});
        });
        size_t bs = 0;
        Bytes data;
        EXPECT_EQ(0, th.readMultipleBlocks(5, 2, bs, data));
        EXPECT_EQ(0, th.writeMultipleBlocks(1, 1, 2, {0xAB, 0xCD}));
        EXPECT_EQ(kParameterError, th.writeMultipleBlocks(1, 2, 2, {0xAB, 0xCD}));
        EXPECT_EQ(kParameterError, th.readMultipleBlocks(256, 1, bs, data));
        base.disconnect();
    }
    sim.stop();
    lines = log.lines();
    const std::string all = logtest::joined(lines);
    std::ostringstream tid;
    tid << std::this_thread::get_id();
    const std::string head = " TID=" + tid.str() + " KELM::TagHandler::ThBase::";
    const std::string expected[] = {
        head + "readMultipleBlocks:[0-9]+ ThAddr=E004010012345678 :: FirstDB=5 NumDB=2",
        head + "readMultipleBlocks:[0-9]+ :: OK: BlockSize=2 Data=22 11 44 33",
        head + "writeMultipleBlocks:[0-9]+ ThAddr=E004010012345678 :: FirstDB=1 NumDB=1 BlockSize=2 Data=AB CD",
        head + "writeMultipleBlocks:[0-9]+ :: OK",
        head + "writeMultipleBlocks:[0-9]+ ThAddr=E004010012345678 :: FirstDB=1 NumDB=2 BlockSize=2 Data=AB CD",
        head + "readMultipleBlocks:[0-9]+ ThAddr=E004010012345678 :: FirstDB=256 NumDB=1",
        head + "readMultipleBlocks:[0-9]+ ERROR :: LibError=-120: Command parameter error",
    };
    ASSERT_EQ(std::size(expected), lines.size()) << all;
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], std::regex("^.* :: KELM RH=[0-9]+" + expected[i] + "$")))
            << expected[i] << "\n"
            << all;
}

}  // namespace
