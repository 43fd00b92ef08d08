// The ISO 14443-4 (T=CL) handler end to end, in both channel models: a
// reader module connected to the simulated reader's ISO 14443-4 card, the
// handler from the reader's factory. Covered: the blocks an APDU, a
// DESELECT and a ping become, answers in parts, waiting-time extensions
// with their receive timeouts, the bounds of the answer loops, a lost
// connection, a multi-part answer written in one piece, and the
// transponder information. The threads are tested in th14443_4ThreadsTest.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "joiningThread.h"
#include "th14443_4Rig.h"

namespace {

using namespace tcltest;

// ---------------------------------------------------------------- the class

TEST_P(Tcl, FactoryClassNamesAndSettings) {
    const auto a = make(0x04);
    EXPECT_EQ(50u, a->tagHandlerType());
    EXPECT_EQ("ISO 14443-4 Type A", a->transponderName());
    EXPECT_EQ("ISO 14443-4 Type B", make(0x05)->transponderName());
    EXPECT_EQ("ISO 14443-3 Type A", make(0x04)->ThIso14443_3::transponderName());
    EXPECT_FALSE(a->isCidEnabled());
    EXPECT_FALSE(a->isNadEnabled());
    EXPECT_EQ(0, a->cid());
    EXPECT_EQ(0, a->nad());
    EXPECT_TRUE(a->enableNad(true));
    EXPECT_TRUE(a->isNadEnabled());
}

// ---------------------------------------------------------------- blocks

// What each request becomes on the wire: every 0xB2 0xBE request behind its
// command bytes, APDU bytes counting up from 0.
TEST_P(Tcl, BlockLayouts) {
    enum class Op { Apdu, Deselect, Ping };
    struct Row {
        const char* name;
        uint16_t rxBuffer;  // the limit is 8 less
        Op op;
        size_t apduSize;
        bool cid, nad;
        int result;
        std::vector<Bytes> blocks;  // flags, CID, NAD, data
    };
    const Bytes a97 = counting(97), a98 = counting(98), a200 = counting(200);
    const Row rows[] = {
        {"empty APDU", 108, Op::Apdu, 0, false, false, 0, {{0x81}}},
        {"empty APDU with CID", 108, Op::Apdu, 0, true, false, 0, {{0x83, 0x05}}},
        {"97 bytes in one block", 108, Op::Apdu, 97, false, false, 0, {cat({{0x81}, a97})}},
        {"98 bytes in two", 108, Op::Apdu, 98, false, false, 0,
         {cat({{0xC1}, slice(a98, 0, 97)}), cat({{0x01}, slice(a98, 97, 1)})}},
        {"200 bytes with CID", 108, Op::Apdu, 200, true, false, 0,
         {cat({{0xC3, 0x05}, slice(a200, 0, 96)}), cat({{0x41}, slice(a200, 96, 97)}),
          cat({{0x01}, slice(a200, 193, 7)})}},
        {"NAD on the first block only", 108, Op::Apdu, 98, true, true, 0,
         {cat({{0xC7, 0x05, 0x21}, slice(a98, 0, 95)}), cat({{0x01}, slice(a98, 95, 3)})}},
        {"DESELECT with CID", 108, Op::Deselect, 0, true, true, 0, {{0x82, 0x05}}},
        {"ping", 108, Op::Ping, 0, false, true, 0, {{0x88}}},
        {"limit at the header", 13, Op::Apdu, 1, true, true, kBuildError, {}},
        {"limit below the header", 10, Op::Apdu, 0, false, false, kBuildError, {}},
        {"limit one above the header", 12, Op::Apdu, 3, false, false, 0,
         {{0xC1, 0x00}, {0x41, 0x01}, {0x01, 0x02}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        limit(row.rxBuffer);
        const auto th = make();
        th->setCid(0x05);
        th->enableCid(row.cid);
        th->setNad(0x21);
        th->enableNad(row.nad);
        const size_t before = cardState().blocks.size();
        const size_t sentBefore = sent();
        const Bytes request = counting(row.apduSize);
        Bytes response{0xEE};
        const int r = run([&] {
            switch (row.op) {
            case Op::Deselect: return th->deselect();
            case Op::Ping: return th->ping();
            default: return th->apdu(request, response);
            }
        });
        EXPECT_EQ(row.result, r);
        const sim::Iso14443_4Card c = cardState();
        EXPECT_EQ(row.blocks, std::vector<Bytes>(c.blocks.begin() + static_cast<long>(before), c.blocks.end()));
        if (row.result != 0) {
            EXPECT_EQ(sentBefore, sent());
            EXPECT_EQ(Bytes{0xEE}, response);
        } else if (row.op == Op::Apdu) {
            EXPECT_EQ(request, c.apdus.back());
            EXPECT_EQ(withSw(request), response);
            EXPECT_EQ(0, th->lastIsoError());
        }
    }
}

// Without a cached identification the limit is 0: nothing is split, and an
// APDU that would overflow the request buffer is refused unsent.
TEST_P(Tcl, NoSplitWithoutIdentification) {
    ASSERT_EQ(0u, base().maxRxPayloadSizeOfReader());
    const auto th = make();
    const Bytes big = counting(2000);
    Bytes response;
    EXPECT_EQ(0, run([&] { return th->apdu(big, response); }));
    ASSERT_EQ(1u, cardState().blocks.size());
    EXPECT_EQ(cat({{0x81}, big}), cardState().blocks[0]);
    EXPECT_EQ(withSw(big), response);

    const size_t before = sent();
    th->enableCid(true);
    EXPECT_EQ(kBuildError, run([&] { return th->apdu(counting(32757), response); }));
    EXPECT_EQ(before, sent());
}

// One vector for request and response, in one block and chained: the
// card gets the whole APDU, the vector then holds the response.
TEST_P(Tcl, RequestAndResponseInOneVector) {
    for (const bool chained : {false, true}) {
        SCOPED_TRACE(chained ? "chained" : "one block");
        if (chained) limit(108);
        const auto th = make();
        const Bytes apdu = counting(chained ? 150 : 20, 0x40);
        Bytes both = apdu;
        EXPECT_EQ(0, run([&] { return th->apdu(both, both); }));
        EXPECT_EQ(apdu, cardState().apdus.back());
        EXPECT_EQ(withSw(apdu), both);
    }
}

// ---------------------------------------------------------------- answers

TEST_P(Tcl, AnswersInParts) {
    const auto th = make();
    const Bytes a = counting(40, 0x10), b = counting(30, 0x60), c = {0x90, 0x00};
    Bytes response{0xEE};

    script({tcl::part(a, 20), tcl::part(b, 20), tcl::last(c)});
    EXPECT_EQ(0, run([&] { return th->apdu({0x00, 0xB0}, response); }));
    EXPECT_EQ(cat({a, b, c}), response);
    EXPECT_EQ(0, th->lastIsoError());

    // An ISO error after two parts: their data stays, the error byte stored.
    script({tcl::part(a, 20), tcl::part(b, 20), tcl::isoError(0x3C)});
    EXPECT_EQ(0x96, run([&] { return th->apdu({0x00, 0xB0}, response); }));
    EXPECT_EQ(cat({a, b}), response);
    EXPECT_EQ(0x3C, th->lastIsoError());
    EXPECT_EQ(0x3C, module_.lastIsoError());

    // Another status ends the exchange with it.
    script({tcl::part(a, 20), tcl::raw(tcl::frame(0x03, 0x02))});
    EXPECT_EQ(0x03, run([&] { return th->apdu({0x00}, response); }));
    EXPECT_EQ(a, response);
}

// An answer of command byte and status alone: to the last block it is no
// T=CL answer whatever its status; to a chained block its status counts.
TEST_P(Tcl, TwoByteAnswers) {
    limit(108);
    const auto th = make();
    Bytes response{0xEE};
    script({tcl::raw({0xB2, 0x00})});
    EXPECT_EQ(kParserError, run([&] { return th->apdu({0x01}, response); }));
    script({tcl::raw({0xB2, 0x01})});
    EXPECT_EQ(kParserError, run([&] { return th->apdu({0x01}, response); }));
    EXPECT_TRUE(response.empty());

    response = {0xEE};
    card([](sim::Iso14443_4Card& c) { c.blocks.clear(); });
    chainedScript({tcl::raw({0xB2, 0x01})});
    EXPECT_EQ(0x01, run([&] { return th->apdu(counting(150), response); }));
    EXPECT_EQ(Bytes{0xEE}, response);
    EXPECT_EQ(1u, cardState().blocks.size());

    // 0x96 to a chained block: the ISO error byte stored, the rest unsent.
    chainedScript({tcl::isoError(0x21)});
    EXPECT_EQ(0x96, run([&] { return th->apdu(counting(150), response); }));
    EXPECT_EQ(0x21, th->lastIsoError());
    EXPECT_EQ(Bytes{0xEE}, response);
}

// The waiting time of an extension request is the receive timeout of the
// next answer, even below the saved one, which is in force again afterwards.
TEST_P(Tcl, WaitingTimeExtension) {
    const auto th = make();
    Bytes response;
    ASSERT_EQ(300, timeout());
    // WTXM 1, FWI 14: 5447 ms; the answer 1 s later is still taken.
    script({tcl::wtx(1, 14, 1000), tcl::last({0x90, 0x00})});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, run([&] { return th->apdu({0x00, 0x84}, response); }));
    EXPECT_GE(readertest::msSince(start), 900);
    EXPECT_EQ((Bytes{0x90, 0x00}), response);
    EXPECT_EQ(300, timeout());

    // WTXM 1, FWI 4: 504 ms, although 2000 were set; an answer 800 ms later
    // is too late.
    ASSERT_EQ(0, base().setReceiveTimeout(2000));
    script({tcl::wtx(1, 4, 800), tcl::last({0x90, 0x00})});
    const int late = run([&] { return th->apdu({0x00, 0x84}, response); });
    EXPECT_LT(late, 0);
    EXPECT_NE(kParserError, late);
    EXPECT_EQ(2000, timeout());
    // The late answer comes and goes before the next command.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // The same on a chained block.
    limit(108);
    ASSERT_EQ(0, base().setReceiveTimeout(300));
    chainedScript({tcl::wtx(1, 14, 1000), tcl::raw(tcl::frame(0x00, 0x02))});
    const Bytes apdu = counting(150);
    EXPECT_EQ(0, run([&] { return th->apdu(apdu, response); }));
    EXPECT_EQ(withSw(apdu), response);
    EXPECT_EQ(300, timeout());

    // A saved timeout of 0 or less, which the two-port model takes as no
    // limit (the one-port model as no wait at all), is in force again after
    // the extension's answer: the part 800 ms later is taken although the
    // extension allowed 504 ms.
    if (GetParam().simMode == sim::Mode::TwoPort) {
        ASSERT_EQ(0, base().setReceiveTimeout(-1));
        script({tcl::wtx(1, 4, 0), tcl::part({0x01}, 800), tcl::last({0x90, 0x00})});
        EXPECT_EQ(0, run([&] { return th->apdu({0x00, 0x84}, response); }));
        EXPECT_EQ((Bytes{0x01, 0x90, 0x00}), response);
        EXPECT_EQ(-1, timeout());
    }
}

// The bounds of the answer loops: 100 waiting answers to one chained block,
// 100 answers in a row without data to the last one, a response past 65538
// bytes; each keeps the saved timeout.
TEST_P(Tcl, AnswerLoopBounds) {
    limit(108);
    const auto th = make();
    const Bytes apdu = counting(150);
    Bytes response{0xEE};
    struct Row {
        const char* name;
        bool chained;
        std::vector<TclFrame> frames;
        int result;
        long withinMs = 0;  // the exchange's bound when the reader falls silent
    };
    // A pause of 1 ms behind each frame keeps the host's queue short.
    std::vector<TclFrame> busy99(99, tcl::busy(1)), busy100(100, tcl::busy(1));
    std::vector<TclFrame> empty99(99, tcl::part({}, 1)), empty100(100, tcl::part({}, 1));
    busy99.push_back(tcl::raw(tcl::frame(0x00, 0x02)));
    empty99.push_back(tcl::last({0x90, 0x00}));
    // 99 empty parts, one with data, 99 more: never 100 in a row.
    std::vector<TclFrame> emptyApart(99, tcl::part({}, 1));
    emptyApart.push_back(tcl::part({0x01}, 1));
    emptyApart.insert(emptyApart.end(), 99, tcl::part({}, 1));
    emptyApart.push_back(tcl::last({0x90, 0x00}));
    // Responses of the longest length and one byte more: 30000 + 30000 +
    // 5536 or 5537 data bytes and SW1 SW2.
    const auto ofLength = [](size_t n) {
        return std::vector<TclFrame>{tcl::part(counting(30000), 1), tcl::part(counting(30000), 1),
                                     tcl::part(counting(n - 60002), 1), tcl::last({0x90, 0x00})};
    };
    // The communication library's code of an answer that never came.
    constexpr int kNoAnswer = -5015;
    const Row rows[] = {
        {"99 busy answers, then taken", true, busy99, 0},
        {"100 busy answers", true, busy100, kParserError},
        {"kind 2 to a chained block", true, {tcl::part({0x01})}, kParserError},
        {"99 empty parts, then the last", false, empty99, 0},
        {"100 empty parts", false, empty100, kParserError},
        {"empty parts apart", false, emptyApart, 0},
        {"a response of 65538 bytes", false, ofLength(65538), 0},
        {"a response of 65539 bytes", false, ofLength(65539), kParserError},
        // An extension of 5.4 s, then an answer without one: the saved
        // 300 ms bound the wait for the next answer again.
        {"extension, busy, silence", true, {tcl::wtx(1, 14, 0), tcl::busy()}, kNoAnswer, 2500},
        {"extension, empty part, silence", false, {tcl::wtx(1, 14, 0), tcl::part({})}, kNoAnswer, 2500},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        card([](sim::Iso14443_4Card& c) { c.blocks.clear(); });
        if (row.chained)
            chainedScript(row.frames);
        else
            script(row.frames);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(row.result, run([&] { return th->apdu(row.chained ? apdu : Bytes{0x00}, response); }));
        if (row.withinMs > 0) {
            EXPECT_LT(readertest::msSince(start), row.withinMs);
        }
        EXPECT_EQ(300, timeout());
        // A refused chained block sends nothing more.
        if (row.chained && row.result != 0) {
            EXPECT_EQ(1u, cardState().blocks.size());
        }
        // Nothing of those answers is left for the next exchange.
        EXPECT_EQ(0, th->apdu({0x42}, response));
        EXPECT_EQ(withSw({0x42}), response);
    }

    // Three parts of 30000 bytes pass the longest response: what came stays.
    const Bytes big = counting(30000);
    script({tcl::part(big), tcl::part(big), tcl::part(big), tcl::last({0x90, 0x00})});
    EXPECT_EQ(kParserError, run([&] { return th->apdu({0x00}, response); }));
    EXPECT_EQ(90000u, response.size());
}

TEST_P(Tcl, ConnectionLostBetweenParts) {
    const auto th = make();
    const Bytes a = counting(20);
    script({tcl::part(a)});
    testsupport::JoiningThread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        sim_.closeConnections();
    });
    Bytes response;
    const int r = run([&] { return th->apdu({0x00}, response); });
    closer.join();
    EXPECT_LT(r, 0);
    EXPECT_NE(kParserError, r);
    EXPECT_EQ(a, response);
    EXPECT_EQ(300, timeout());
}

// All frames of a multi-part answer in one write to the socket: every part
// waits for the receive-only exchange that takes it.
TEST_P(Tcl, MultiPartAnswerInOneWrite) {
    const auto th = make();
    card([](sim::Iso14443_4Card& c) { c.writeTogether = true; });
    std::vector<TclFrame> frames;
    Bytes expected;
    for (uint8_t i = 0; i < 15; ++i) {
        frames.push_back(tcl::part(counting(10, static_cast<uint8_t>(10 * i))));
        const Bytes d = counting(10, static_cast<uint8_t>(10 * i));
        expected.insert(expected.end(), d.begin(), d.end());
    }
    frames.push_back(tcl::last({0x90, 0x00}));
    expected.push_back(0x90);
    expected.push_back(0x00);
    script(frames);
    Bytes response;
    EXPECT_EQ(0, run([&] { return th->apdu({0x00, 0xB0}, response); }));
    EXPECT_EQ(expected, response);
}

// ---------------------------------------------------------------- info

TEST_P(Tcl, TransponderInfo) {
    const auto addressed = make();
    Info info;
    EXPECT_EQ(0, run([&] { return addressed->getTransponderInfo(info); }));
    EXPECT_EQ(cat({{0xB2, 0x2B, 0x11, 0x07}, kUid7}), sim_.commands().back().payload);
    EXPECT_EQ((Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}),
              (Bytes{info.info0, info.info1, info.info2, info.info3, info.info4, info.info5}));
    EXPECT_EQ(0, base().getLastResult());

    const auto selected = make();
    ASSERT_TRUE(selected->setTagSelected());
    EXPECT_EQ(0, selected->getTransponderInfo(info));
    EXPECT_EQ((Bytes{0xB2, 0x2B, 0x02}), sim_.commands().back().payload);

    struct Row {
        const char* name;
        Bytes answer;
        int result;
        uint32_t isoError;
    };
    const Row rows[] = {
        {"0x95 with its byte", {0xB2, 0x95, 0x6A}, 0x95, 0x6A},
        {"0x95 without it", {0xB2, 0x95}, kParserError, 0},
        {"five bytes", {0xB2, 0x00, 1, 2, 3, 4, 5}, kParserError, 0},
        {"another status", {0xB2, 0x01}, 0x01, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        script({tcl::raw(row.answer)});
        Info untouched;
        untouched.info0 = 0xAA;
        untouched.info5 = 0xBB;
        EXPECT_EQ(row.result, run([&] { return addressed->getTransponderInfo(untouched); }));
        EXPECT_EQ(row.isoError, static_cast<uint32_t>(addressed->lastIsoError()));
        EXPECT_EQ(0xAA, untouched.info0);
        EXPECT_EQ(0xBB, untouched.info5);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, Tcl, ::testing::ValuesIn(requesttest::kModes),
                         [](const ::testing::TestParamInfo<ModeCase>& i) { return std::string(i.param.name); });

}  // namespace
