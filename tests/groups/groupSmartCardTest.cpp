// The smart-card group, its handlers and the ISO 7816 slot through the
// reader module against the simulated reader's slots: the slot list and its
// items, activation and the evaluation of the answer to reset, the APDU
// cases in T=1 blocks and T=0 commands as the card receives them, the
// reader's answer sequences (more data, waiting time extension, abort, IFS),
// the bounds against a reader that never completes, the receive timeouts
// around every exchange, and PINs and keys kept out of every log.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "IntRdrBase.h"
#include "ReaderModule.h"
#include "SmartCardSlot.h"
#include "kelmLogFile.h"
#include "quirn.h"
#include "simReader.h"
#include "smartCardScript.h"

namespace {

using smartcardtest::Bytes;
using smartcardtest::cat;
using smartcardtest::part;
using smartcardtest::range;
using KELM::ReaderModule;
using KELM::SmartCardHandler;
using KELM::SmartCardItem;
using KELM::SmartCardIso7816::SmartCardSlot;
using sim::SmartCardPart;

// Runs a reader module over a local TCP connection against a simulated reader and checks both
// ends: what the handler returns, and what the reader and its card received. A typical test
// changes the simulator's state, marks the recorded commands, makes a call and compares the
// requests, card commands and timeouts recorded since. Activation comes before an APDU because it
// sets the protocol and block size the APDU uses. The library's receive timeout is shared by all
// exchanges, so its 3000 ms here differ from the 5000 ms of an activation, and a value not put
// back shows up. The log check runs in a process of its own.
constexpr int kAppTimeout = 3000;

// Two upper-case digits per byte with single blanks between: 3B 00 for the bytes 0x3B, 0x00, and
// an empty string for no bytes. The ATR tool receives its arguments in this form too, so it is
// more than a display format.
std::string hex(const Bytes& b) {
    std::string out;
    char buf[4];
    for (unsigned char c : b) {
        std::snprintf(buf, sizeof buf, "%02X", c);
        if (!out.empty()) out += ' ';
        out += buf;
    }
    return out;
}
// A data part, type 2, that the simulated card fills with its own answer instead of scripted
// bytes. In the waiting time test it supplies 07 90 00 for a read of one byte.
SmartCardPart cardPart(uint8_t status, uint16_t sequence) {
    SmartCardPart p = part(status, 2, sequence);
    p.card = true;
    return p;
}

// ATRs: T=1 with IFSC 32 and BWI 4 (no TA3, TB3), with IFSC 4, and T=0.
const Bytes kAtrT1{0x3B, 0x80, 0x81, 0x01, 0x00};  // TD1 T=1, TD2 T=1 without TA or TB, TCK
// The byte 0x11 announces one further interface byte for T=1, the IFSC of 4. The last byte is the
// check byte, the XOR of all bytes after 3B: 80 ^ 81 ^ 11 ^ 04 = 14.
const Bytes kAtrT1Ifsc4{0x3B, 0x80, 0x81, 0x11, 0x04, 0x14};
// The second byte announces nothing, which means T=0 with default values and no check byte.
const Bytes kAtrT0{0x3B, 0x00};

// Owns the simulator and the module under test. The helpers fall into three kinds: building a
// connection or an activated handler, scripting the reader's answers, and cutting the recorded
// requests into the parts a test compares.
class SmartCardFixture : public ::testing::Test {
protected:
    // A one-port reader with two slots, a card in slot 1 and none in slot 2.
    void SetUp() override { connect(); }
    void connect(const std::function<void(sim::ReaderState&)>& change = nullptr) {
        // The module goes first, so that its connection is closed before the simulator behind it
        // stops. The same order holds in TearDown.
        module.reset();
        if (sim) sim->stop();
        sim = std::make_unique<sim::SimReader>(sim::Mode::OnePort);
        sim->updateState([&](sim::ReaderState& s) {
            s.smartCard.slots.resize(2);
            s.smartCard.slots[0].file = range(70000, 7);
            s.smartCard.slots[1].slotByte = 0x00;
            if (change) change(s);
            // Derived after change has run, so the slot list the reader announces agrees with the
            // slots a test has altered.
            s.infoModes[0x11] = s.smartCard.slotBytes();
        });
        module = std::make_unique<ReaderModule>(KELM::BiDirectional);
        KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", sim->listenTcp());
        c.readerInfoMode = 0;
        c.postConnectDelay = 0;
        c.receiveTimeout = kAppTimeout;
        // On failure this leaves only connect. Called from SetUp, the fatal failure makes gtest
        // skip the test body, so the tests need no check of their own.
        ASSERT_EQ(0, module->connect(c));
        const int handle = base().readerHandle();
        sim->updateState([handle](sim::ReaderState& s) {
            // Lets the simulator read the library's timeout while a request is being served; the
            // values end up in hostTimeouts. This is how a test sees the timeout in force during
            // an exchange, not just the one restored afterwards.
            s.smartCard.hostTimeout = [handle] { return QUIRN_GetReceiveTimeout(handle); };
        });
    }
    void TearDown() override {
        module.reset();
        if (sim) sim->stop();
    }
    KELM::Internal::ReaderBase& base() {
        return *static_cast<KELM::Internal::ReaderBase*>(module->privateInterface());
    }
    // Asks the communication library itself, so the value is the one in force there and not a copy
    // kept by the module.
    int hostTimeout() { return QUIRN_GetReceiveTimeout(base().readerHandle()); }

    std::unique_ptr<SmartCardHandler> handler(int slot = 1, int nad = -1) {
        uint32_t count = 0;
        // The slot list has to be read first: getSmartCardItem answers from the last read and
        // gives an invalid item before it, for which no handler would be created.
        EXPECT_EQ(0, module->smartCard.getSlots(count));
        SmartCardItem item = module->smartCard.getSmartCardItem(static_cast<uint32_t>(slot));
        item.nad = nad;
        return module->smartCard.createSmartCardHandler(item);
    }
    // A handler whose card answered atr to an activation with the parameter.
    std::unique_ptr<SmartCardHandler> active(const Bytes& atr, unsigned char parameter, int nad = -1) {
        // Slot number 1 is entry 0 of the simulator's vector. The ATR must be in place before the
        // activation that reads it.
        sim->updateState([&](sim::ReaderState& s) { s.smartCard.slots[0].atr = atr; });
        auto h = handler(1, nad);
        if (!h) return h;
        Bytes got;
        // These checks are not fatal, so a handler whose activation failed is still returned. The
        // callers' null check covers a refused creation only.
        EXPECT_EQ(0, h->activate({parameter}, got));
        EXPECT_EQ(atr, got);
        return h;
    }

    // A position in the recorded commands. Taken before a call and passed on as from, it limits
    // the helpers below to what that call sent.
    size_t mark() const { return sim->commands().size(); }
    // The 0xC0 requests since from.
    std::vector<Bytes> slotRequests(size_t from) const {
        // Requests shorter than four bytes are left out, which is what allows the callers to read
        // the sub-command at index 3 without a check.
        std::vector<Bytes> out;
        const std::vector<sim::Request> all = sim->commands();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].payload.size() >= 4 && all[i].payload[0] == 0xC0)
                out.emplace_back(all[i].payload.begin(), all[i].payload.end());
        return out;
    }
    // The APDU blocks since from, as the reader takes them behind
    // [C0][slot][timeout]: 0xBF, mode, data.
    std::vector<Bytes> blocks(size_t from) const {
        // The copy starts at the sub-command, so in a result index 0 is 0xBF, index 1 the mode
        // byte, and the data start at index 2. Hence the size() - 2 wherever a test counts data
        // bytes.
        std::vector<Bytes> out;
        for (const Bytes& r : slotRequests(from))
            if (r[3] == 0xBF) out.emplace_back(r.begin() + 3, r.end());
        return out;
    }
    // Used with 0x22 for fetches of more data, 0x23 for acknowledged aborts and 0xBF for APDU
    // blocks.
    size_t countSub(size_t from, unsigned char sub) const {
        size_t n = 0;
        for (const Bytes& r : slotRequests(from))
            if (r[3] == sub) ++n;
        return n;
    }
    // Returned by value, so a result is a snapshot. Take it again after an exchange to see what
    // the exchange added.
    sim::SmartCardSlots slots() const { return sim->state().smartCard; }
    // Answers are appended to those still waiting. A test that may leave some unused has to clear
    // them before its next case, or that case would be answered with them.
    void script(std::vector<std::vector<SmartCardPart>> answers) {
        sim->updateState([&](sim::ReaderState& s) {
            for (auto& a : answers) s.smartCard.scripts.push_back(a);
        });
    }
    // Errors are negative and reader statuses positive, and each has its own query. For -102
    // lastError gives -102 and lastStatus 0; for 0x84 it is 0 and 0x84; after success both are 0.
    void expectLast(int result) const {
        EXPECT_EQ(result < 0 ? result : 0, module->lastError());
        EXPECT_EQ(result > 0 ? result : 0, module->lastStatus());
    }

    std::unique_ptr<sim::SimReader> sim;
    std::unique_ptr<ReaderModule> module;
};

// ---- the group

TEST_F(SmartCardFixture, SlotsAndItemsFromTheSlotInformation) {
    KELM::SmartCard& group = module->smartCard;
    // Nothing read yet: every item is the invalid one.
    for (uint32_t n : {0u, 1u, 2u}) EXPECT_EQ(-1, group.getSmartCardItem(n).slot) << n;

    struct Case {
        Bytes slotBytes;
        int result;
        uint32_t count;  // 99: unchanged
    };
    // The first byte is the number of slots and one byte per slot follows. The two malformed rows
    // come after the one with three slots, so they also try to disturb what it left in the cache.
    const Case cases[] = {
        {{0}, 0, 0},
        {{3, 0x01, 0x00, 0x21}, 0, 3},
        {{3, 0x01}, -102, 99},  // fewer slot bytes than announced
        {{}, -102, 99},         // no count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.slotBytes));
        sim->updateState([&](sim::ReaderState& s) { s.infoModes[0x11] = c.slotBytes; });
        // 99 is a number no row announces, so a count that was written in spite of an error is
        // noticed.
        uint32_t count = 99;
        EXPECT_EQ(c.result, group.getSlots(count));
        EXPECT_EQ(c.count, count);
        expectLast(c.result);
    }
    // Without an entry for this mode the simulator answers with status 0x82, and getSlots returns
    // it as a positive result, again leaving the count alone.
    sim->updateState([&](sim::ReaderState& s) { s.infoModes.erase(0x11); });
    uint32_t count = 99;
    EXPECT_EQ(0x82, group.getSlots(count));
    EXPECT_EQ(99u, count);

    // The cache holds the last successful read (three slots).
    const std::pair<uint32_t, std::array<int, 3>> items[] = {
        {0, {-1, 0, -1}}, {1, {1, 1, -1}}, {2, {2, 0, -1}}, {3, {3, 1, -1}}, {4, {-1, 0, -1}}};
    // Slots are numbered from 1, so 0 and 4 lie just outside the list of three. The slot bytes
    // 0x01 and 0x21 read as a card present, 0x00 as none.
    for (const auto& [n, want] : items) {
        const SmartCardItem item = group.getSmartCardItem(n);
        EXPECT_EQ(want[0], item.slot) << n;
        EXPECT_EQ(want[1] != 0, item.present) << n;
        EXPECT_EQ(want[2], item.nad) << n;
    }
    // A successful read of no slots does replace the list, unlike the failed reads above, so slot
    // 1 becomes invalid.
    sim->updateState([&](sim::ReaderState& s) { s.infoModes[0x11] = {0}; });
    ASSERT_EQ(0, group.getSlots(count));
    EXPECT_EQ(-1, group.getSmartCardItem(1).slot);
}

TEST_F(SmartCardFixture, HandlerCreationRefusesItemsOfNoValidSlot) {
    const size_t before = mark();
    struct Case {
        SmartCardItem item;
        bool created;
    };
    // Slot and NAD each travel as one byte. That makes 255 the highest NAD accepted and 256 the
    // first refused, and slot 257 must be refused rather than cut to 1. The first row fails for
    // lack of a card, not for its number.
    const Case cases[] = {
        {{3, false, -1}, false}, {{-1, true, -1}, false}, {{0, true, -1}, false},
        {{257, true, -1}, false},  // one byte on the wire: would drive slot 1
        {{1, true, 256}, false},   {{1, true, -1}, true}, {{1, true, 255}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.item.slot) + "/" + std::to_string(c.item.nad));
        const auto h = module->smartCard.createSmartCardHandler(c.item);
        EXPECT_EQ(c.created, h != nullptr);
        expectLast(c.created ? 0 : -120);
    }
    EXPECT_EQ(before, mark()) << "creating a handler sends nothing";

    // A slot whose receive timeout cannot be read does not initialise.
    class NoTimeout : public KELM::Internal::ReaderBase {
    public:
        NoTimeout() : ReaderBase(KELM::BiDirectional) {}
        // Stands in for a library that does not know the reader. The error has to come back from
        // init unchanged, become the last result, and leave the slot without a request object.
        int receiveTimeout() override { return -5002; }
    } noTimeout;
    SmartCardSlot slot(&noTimeout, 1, -1);
    EXPECT_EQ(-5002, slot.init());
    EXPECT_EQ(-5002, noTimeout.getLastResult());
    EXPECT_EQ(nullptr, slot.getRequest());

    // A group that no reader module attached.
    KELM::SmartCard detached;
    // The value 7 must survive the failed call. All three operations have to cope with the absent
    // reader and give an error, an invalid item and a null handler.
    uint32_t count = 7;
    EXPECT_EQ(-114, detached.getSlots(count));
    EXPECT_EQ(7u, count);
    EXPECT_EQ(-1, detached.getSmartCardItem(1).slot);
    EXPECT_EQ(nullptr, detached.createSmartCardHandler({1, true, -1}));
}

// Answer blocks inserted by sequence, the first answer staying first.
TEST(SmartCardResponse, AssemblyOrder) {
    struct Case {
        std::vector<std::pair<int, int>> blocks;  // sequence, status
        std::vector<int> order;
        bool complete, duplicate;
    };
    // In the first row block 6 arrives last and is put before 7, and having status 0x00 it
    // completes the response. In the second the first block, 3, keeps its place while 1 is sorted
    // before 5, and without a status 0x00 the response stays incomplete. The rows with a repeated
    // sequence number stay incomplete even when a 0x00 has arrived.
    const Case cases[] = {
        {{{0, 0x94}, {5, 0x94}, {7, 0x94}, {6, 0x00}}, {0, 5, 6, 7}, true, false},
        {{{3, 0x94}, {5, 0x94}, {1, 0x94}}, {3, 1, 5}, false, false},
        {{{0, 0x94}, {5, 0x94}, {5, 0x94}, {6, 0x00}}, {0, 5, 5, 6}, false, true},
        {{{0, 0x94}, {0, 0x00}}, {0, 0}, false, true},  // the first part repeated as the second block
        {{{0, 0x94}, {0, 0x94}, {1, 0x00}}, {0, 0, 1}, false, true},
        {{{0, 0x94}, {1, 0x94}, {0, 0x00}}, {0, 0, 1}, false, true},  // the first part again, later
        {{{0, 0x94}, {2, 0x00}}, {0, 2}, true, false},  // the last before a missing middle one
    };
    // Built without a reader and not initialised: the slot is needed here just as an argument for
    // the blocks, so the assembly is tested without any exchange.
    SmartCardSlot slot(nullptr, 1, -1);
    for (const Case& c : cases) {
        KELM::SmartCardIso7816::SmartCardApduResponse response;
        Bytes expected;
        for (const auto& [sequence, status] : c.blocks) {
            // An answer is a type byte, a two-byte sequence number and the data. Sequence 5 gives
            // 02 00 05 35, and the data byte 35 later shows where the block was placed.
            const Bytes answer{0x02, 0x00, static_cast<unsigned char>(sequence), static_cast<unsigned char>(0x30 + sequence)};
            int offset = 0, remaining = 4;
            response.addProtocolBlock(new KELM::SmartCardIso7816::SmartCardApduPayloadBlock(
                slot, sequence, status, 2, 0, answer.data(), offset, remaining));
        }
        for (int s : c.order) expected.push_back(static_cast<unsigned char>(0x30 + s));
        EXPECT_EQ(c.order, response.sequences());
        EXPECT_EQ(c.complete, response.isComplete());
        EXPECT_EQ(c.duplicate, response.hasDuplicate());
        Bytes out;
        // An incomplete response is reported as -102, yet the bytes collected so far are still
        // handed out, in their sorted order.
        EXPECT_EQ(c.complete ? 0 : -102, response.getResponse(out));
        EXPECT_EQ(expected, out);
    }
    // A three-byte answer carries no data; only data blocks stay.
    KELM::SmartCardIso7816::SmartCardApduResponse response;
    // Both answers are just the three leading bytes. The first has type 1, a waiting time
    // extension, and is not kept; the second has type 2 and counts as a block although its data is
    // empty.
    const Bytes wtx{0x01, 0x00, 0x00}, data{0x02, 0x00, 0x01};
    int offset = 0, remaining = 3;
    response.addProtocolBlock(
        new KELM::SmartCardIso7816::SmartCardApduPayloadBlock(slot, 0, 0x94, 1, 0, wtx.data(), offset, remaining));
    // Kept in a variable so that its length can be checked before the block is handed to the
    // response.
    auto* last = new KELM::SmartCardIso7816::SmartCardApduPayloadBlock(slot, 1, 0x00, 2, 0, data.data(), offset, remaining);
    EXPECT_EQ(0, last->length);
    EXPECT_TRUE(response.addProtocolBlock(last));
    EXPECT_EQ(1, response.getBlockCount());
    Bytes out;
    EXPECT_EQ(0, response.getResponse(out));
    EXPECT_TRUE(out.empty());
}

// ---- answer to reset

struct Known {
    // The numbers as the tool prints them. ta1 is -1 when the ATR has no such byte, and t0, t1 and
    // tck are 1 for yes.
    int ta1, t0, t1, ifsc, bwi, tck, bwt;
};

// The known answers of the ATR tool for each ATR, in order. Everything the
// tool printed (its error output too) and how it ended go to toolOutput, so
// that a tool that fails shows its own error.
std::vector<Known> knownAnswers(const std::vector<Bytes>& atrs, std::string& toolOutput) {
    const std::string tool = KELM_SMART_CARD_ATR_TOOL;
    // The fixed path is preferred so that the result does not depend on PATH; the bare name is the
    // fallback where that file is not executable.
    const std::string python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    std::string command = python + " '" + tool + "'";
    // The quotes keep the blanks of one ATR together, so each ATR reaches the tool as a single
    // argument and is answered by a line of its own.
    for (const Bytes& a : atrs) command += " '" + hex(a) + "'";
    command += " 2>&1";
    std::vector<Known> out;
    toolOutput = command + "\n";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        toolOutput += "cannot start: " + std::string(std::strerror(errno));
        return out;
    }
    std::string printed;
    char buffer[512];
    // Reads to the end of the output before closing the pipe, so the tool can finish writing and
    // its exit status is meaningful.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) printed.append(buffer, n);
    const int status = ::pclose(pipe);
    // A tool ended by a signal has no exit code and is reported as -1.
    toolOutput += printed + "exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    std::istringstream lines(printed);
    Known k{};
    for (std::string line; std::getline(lines, line);) {
        // Only a line with all seven values counts. Error messages of the tool are skipped here,
        // which makes the result shorter than the input; the caller detects a failure by that.
        if (std::sscanf(line.c_str(), "ta1=%d t0=%d t1=%d ifsc=%d bwi=%d tck=%d bwt=%d", &k.ta1, &k.t0, &k.t1, &k.ifsc,
                        &k.bwi, &k.tck, &k.bwt) == 7)
            out.push_back(k);
    }
    return out;
}

// Complete ATRs (historical bytes, TCK where T=1 is offered), evaluated by an
// activation with parameter 0x04 (the card's first protocol) on one handler
// in turn, then a 100-byte PUT DATA command: its blocks, timeout bytes and
// host timeouts follow from the evaluated values.
TEST_F(SmartCardFixture, AnswerToResetTable) {
    struct Case {
        const char* what;
        Bytes atr;
        // fiIndex is the high half of TA1 and the low half selects di: 0x95 gives index 9 with
        // 512, and 5 with 16. Without TA1 the values are those of 0x11: 372 and 1. bwt is in
        // milliseconds and has a lower limit of 5000, which is why the rows with a BWI of 1 or 4
        // show 5000, while 7 gives 18286 and 9 about four times that.
        int fi, di, fiIndex, first, ifsc, bwi, bwt;
        bool t0, t1;
    };
    const Case cases[] = {
        {"T=0 only", {0x3B, 0x00}, 372, 1, 1, 0, 32, 4, 5000, true, false},
        {"TA1 alone", {0x3B, 0x10, 0x96}, 512, 32, 9, 0, 32, 4, 5000, true, false},
        {"TA1 13, T=1 IFSC 200 BWI 1",
         {0x3B, 0xF8, 0x13, 0x00, 0x00, 0x81, 0x31, 0xC8, 0x15, 0x80, 0x31, 0x41, 0x52, 0x53, 0x4D, 0x43, 0x31, 0x48},
         372, 4, 1, 1, 200, 1, 5000, false, true},
        {"TA1 95, BWI 9: above the largest timeout",
         cat({{0x3B, 0x9F, 0x95, 0x81, 0x31, 0xC8, 0x9F}, range(15, 0x41), {0xAD}}), 512, 16, 9, 1, 200, 9, 73138,
         false, true},
        {"no TA1 after TA1 95, T=0 then T=1", {0x3B, 0x82, 0x80, 0x31, 0xFE, 0x75, 0x4B, 0x4C, 0xBF}, 372, 1, 1, 0, 254,
         7, 18286, true, true},
        {"T=15 last: its TA is no IFSC",
         {0x3B, 0xD5, 0x18, 0xFF, 0x81, 0x91, 0xC8, 0x1F, 0xC3, 0x80, 0x64, 0x41, 0x42, 0x43, 0x92}, 372, 12, 1, 1, 200,
         4, 5000, false, true},
        {"T=15 TA and TB are global bytes", {0x3B, 0x81, 0x81, 0x3F, 0xC7, 0x9F, 0x55, 0x32}, 372, 1, 1, 1, 32, 4, 5000,
         false, true},
        {"RFU FI and DI", {0x3B, 0x91, 0x7A, 0x00, 0x4B}, 65535, 65535, 7, 0, 32, 4, 5000, true, false},
        {"IFSC 0 and TB high nibble 10 keep the defaults", {0x3B, 0x80, 0x81, 0x31, 0x00, 0xA5, 0x95}, 372, 1, 1, 1, 32,
         4, 5000, false, true},
        {"IFSC 255 is ignored", {0x3B, 0x80, 0x81, 0x11, 0xFF, 0xEF}, 372, 1, 1, 1, 32, 4, 5000, false, true},
    };
    std::vector<Bytes> atrs;
    for (const Case& c : cases) atrs.push_back(c.atr);
    std::string toolOutput;
    const std::vector<Known> known = knownAnswers(atrs, toolOutput);
    // Must be fatal: the loop below pairs cases and answers by index, which is right only when no
    // line is missing.
    ASSERT_EQ(atrs.size(), known.size()) << "the ATR tool did not answer every ATR:\n" << toolOutput;

    // Reusing one handler means that values of the previous ATR have to be reset. The row without
    // TA1 would otherwise still show the 512 and 16 of the row before it.
    auto h = handler();
    ASSERT_NE(nullptr, h);
    const SmartCardSlot& slot = *h->slot();
    for (size_t i = 0; i < atrs.size(); ++i) {
        const Case& c = cases[i];
        const Known& k = known[i];
        SCOPED_TRACE(c.what);
        sim->updateState([&](sim::ReaderState& s) {
            s.smartCard.slots[0].atr = c.atr;
            // Parameter 0x04 leaves the choice of protocol to the card, so the simulated card must
            // be told which protocol comes first.
            s.smartCard.slots[0].firstProtocol = c.first;
        });
        size_t from = mark();
        Bytes atr;
        ASSERT_EQ(0, h->activate({0x04}, atr));
        EXPECT_EQ(c.atr, atr);
        EXPECT_EQ(kAppTimeout, hostTimeout());
        EXPECT_EQ(5000, slots().hostTimeouts.back()) << "activation runs at 5000 ms";
        // The timeout byte counts in steps of 100 ms: 0x32 is 50, the same 5000 ms as on the host
        // side.
        EXPECT_EQ(0x32, slots().timeoutBytes.back());
        EXPECT_EQ(c.fi, slot.getFi());
        EXPECT_EQ(c.di, slot.getDi());
        EXPECT_EQ(c.fiIndex, slot.getFiIndex());
        EXPECT_EQ(c.first, slot.getFirstProtocol());
        EXPECT_EQ(c.first, slot.getProtocol());
        EXPECT_EQ(c.t0, slot.isT0Supported());
        EXPECT_EQ(c.t1, slot.isT1Supported());
        EXPECT_EQ(c.ifsc, slot.getIfsc());
        EXPECT_EQ(c.bwi, slot.getBwi());
        EXPECT_EQ(c.bwt, slot.getBwtTimeout());
        EXPECT_EQ(c.atr, slot.getAtr());
        // The known answers agree.
        EXPECT_EQ(1, k.tck);
        // Bit 0x10 of the second byte announces TA1, which then is the third byte.
        EXPECT_EQ(c.atr[1] & 0x10 ? c.atr[2] : -1, k.ta1);
        EXPECT_EQ(c.t1, k.t1 == 1);
        EXPECT_EQ(c.t0, k.t0 == 1);
        // The tool reports the raw ATR value. Outside 1 to 254 the slot keeps its default instead,
        // so a comparison would fail for a correct slot.
        if (k.ifsc >= 1 && k.ifsc <= 254) {
            EXPECT_EQ(k.ifsc, slot.getIfsc());
        }
        if (k.bwi >= 0 && k.bwi <= 9) {
            EXPECT_EQ(k.bwi, slot.getBwi());
        }
        if (k.bwt >= 0) {
            EXPECT_EQ(k.bwt, slot.getBwtTimeout());
        }

        from = mark();
        const size_t hostsBefore = slots().hostTimeouts.size();
        Bytes response;
        // Five header bytes and 100 data bytes, 105 in all, the number the block arithmetic below
        // starts from.
        const Bytes command = cat({{0x00, 0xDA, 0x00, 0x01, 100}, range(100)});
        ASSERT_EQ(0, h->apdu(command, response));
        EXPECT_EQ((Bytes{0x90, 0x00}), response);
        const std::vector<Bytes> sent = blocks(from);
        // T=1 cuts at the IFSC and T=0 sends up to 261 bytes at once. With an IFSC of 32 the
        // rounded-up division (105 + 31) / 32 gives 4 blocks of 32, 32, 32 and 9 bytes; the 2
        // added to each size is for 0xBF and the mode byte.
        const int per = c.first == 1 ? c.ifsc : 261;
        ASSERT_EQ(static_cast<size_t>((105 + per - 1) / per), sent.size());
        for (size_t b = 0; b < sent.size(); ++b)
            EXPECT_EQ(static_cast<size_t>(std::min(per, 105 - static_cast<int>(b) * per)) + 2, sent[b].size());
        // One byte of 100 ms steps ends at 255, so both sides stop at 25500 ms. A waiting time of
        // 18286 gives host 18286 and byte 182; 73138 gives 25500 and 255. T=0 uses the upper limit
        // throughout.
        const int host = c.first == 1 ? std::min(c.bwt, 25500) : 25500;
        const uint8_t byte = c.first == 1 ? static_cast<uint8_t>(std::min(c.bwt / 100, 255)) : 255;
        const sim::SmartCardSlots seen = slots();
        for (size_t r = hostsBefore; r < seen.hostTimeouts.size(); ++r) {
            EXPECT_EQ(host, seen.hostTimeouts[r]);
            EXPECT_EQ(byte, seen.timeoutBytes[r]);
        }
        EXPECT_EQ(kAppTimeout, hostTimeout());
    }
}

TEST_F(SmartCardFixture, FaultyAnswersToResetFailTheActivation) {
    const Bytes faulty[] = {
        {0x3B},                          // no T0
        {0x3B, 0x10},                    // TA1 announced, missing
        {0x3B, 0x80},                    // TD1 missing
        {0x3B, 0x80, 0x0F},              // TD1 with T=15
        {0x3B, 0x80, 0x81, 0x00, 0x01},  // T=0 after T=1
        {0x3B, 0x80, 0x81},              // TD2 missing
        {0x3B, 0x80, 0x81, 0x31, 0x20},  // T=1 TB missing
    };
    // Starts from a working activation, so that each faulty ATR has a valid protocol to take away.
    auto h = active(kAtrT1, 0x03);
    ASSERT_NE(nullptr, h);
    for (const Bytes& atr : faulty) {
        SCOPED_TRACE(hex(atr));
        sim->updateState([&](sim::ReaderState& s) { s.smartCard.slots[0].atr = atr; });
        Bytes got;
        // The reader itself answers without error here; it is the evaluation that fails. The ATR
        // is therefore still returned to the caller, while the protocol is withdrawn.
        EXPECT_EQ(-104, h->activate({0x03}, got));
        EXPECT_EQ(atr, got);
        EXPECT_EQ(-1, h->slot()->getProtocol());
        expectLast(-104);
        EXPECT_EQ(kAppTimeout, hostTimeout());
        // With no protocol the APDU must be refused before anything is sent, which the empty list
        // of blocks shows.
        const size_t from = mark();
        Bytes response;
        EXPECT_EQ(-104, h->apdu({0x00, 0xA4, 0x04, 0x00}, response));
        EXPECT_TRUE(blocks(from).empty());
    }
}

// ---- activation and deactivation

TEST_F(SmartCardFixture, ActivationParametersAndProtocols) {
    auto h = handler();
    ASSERT_NE(nullptr, h);
    const size_t before = mark();
    // Filled beforehand so that the check after the oversized call proves the output was cleared
    // and not just left empty.
    Bytes atr{0xEE};
    // Refused are a missing parameter and a first byte whose low three bits are all clear, as in
    // 0x00 and 0xF8. The byte 0xFC in the table below has 0x04 set and is accepted.
    for (const Bytes& refused : {Bytes{}, Bytes{0x00}, Bytes{0xF8, 0x01}}) {
        EXPECT_EQ(-120, h->activate(refused, atr));
        expectLast(-120);
    }
    EXPECT_EQ(-103, h->activate(Bytes(32757, 0x03), atr)) << "beyond the request room";
    expectLast(-103);
    EXPECT_TRUE(atr.empty());
    EXPECT_EQ(before, mark()) << "nothing sent";
    EXPECT_EQ(kAppTimeout, hostTimeout());

    struct Case {
        unsigned char parameter;
        Bytes atr;
        int protocol;
    };
    // With bit 0x01 set the parameter itself decides: 0x01 and 0x05 give T=0, 0x03 and 0x07 give
    // T=1, even against the ATR. Without it, 0x04 takes the first protocol of the ATR, so 0x06
    // gives 0 for the T=0 card and 0xFC gives 1 for the T=1 card. 0x02 alone activates the card
    // but sets no protocol.
    const Case cases[] = {
        {0x01, kAtrT1, 0}, {0x05, kAtrT1, 0}, {0x02, kAtrT1, -1}, {0x03, kAtrT0, 1}, {0x07, kAtrT0, 1},
        {0x04, kAtrT1, 1}, {0x06, kAtrT0, 0}, {0xFC, kAtrT1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.parameter));
        sim->updateState([&](sim::ReaderState& s) { s.smartCard.slots[0].atr = c.atr; });
        const size_t from = mark();
        ASSERT_EQ(0, h->activate({c.parameter, 0x5A}, atr));
        EXPECT_EQ(c.protocol, h->slot()->getProtocol());
        const std::vector<Bytes> sent = slotRequests(from);
        ASSERT_EQ(1u, sent.size());
        // Command, slot 1, timeout byte for 5000 ms, sub-command 0x01, then all parameter bytes as
        // given. The 0x5A shows that bytes after the first are passed on.
        EXPECT_EQ((Bytes{0xC0, 0x01, 0x32, 0x01, c.parameter, 0x5A}), sent[0]);
    }
    const size_t from = mark();
    EXPECT_EQ(0, h->deactivate());
    EXPECT_EQ(-1, h->slot()->getProtocol());
    // Deactivation is the same sub-command with parameter 0x00, the value activate refuses from
    // its caller.
    EXPECT_EQ((std::vector<Bytes>{{0xC0, 0x01, 0x32, 0x01, 0x00}}), slotRequests(from));
    EXPECT_EQ(5000, slots().hostTimeouts.back());
    EXPECT_EQ(kAppTimeout, hostTimeout());
}

// A failed activation or deactivation reads as failed in the last-result
// queries, with the application's timeout back; with 5000 ms in force no
// timeout is set at all.
TEST_F(SmartCardFixture, FailuresStayTheLastResultAfterTheTimeoutIsBack) {
    auto h = active(kAtrT1, 0x03);
    ASSERT_NE(nullptr, h);
    // From now on this slot's exchanges are answered with status 0x84. The earlier success makes
    // sure there was a protocol for the failure to remove.
    sim->updateState([](sim::ReaderState& s) { s.smartCard.slots[0].status = 0x84; });
    Bytes atr;
    EXPECT_EQ(0x84, h->activate({0x03}, atr));
    expectLast(0x84);
    EXPECT_EQ(-1, h->slot()->getProtocol());
    EXPECT_TRUE(atr.empty());
    EXPECT_EQ(kAppTimeout, hostTimeout());
    // Here the timeout is put back after the failed exchange, so a successful restore must not
    // overwrite the 0x84 in the last-result queries.
    EXPECT_EQ(0x84, h->deactivate());
    expectLast(0x84);
    EXPECT_EQ(kAppTimeout, hostTimeout());

    sim->updateState([](sim::ReaderState& s) { s.smartCard.slots[0].status.reset(); });
    // Set directly in the library, so the application's timeout already equals the one an
    // activation needs.
    ASSERT_EQ(0, QUIRN_SetReceiveTimeout(base().readerHandle(), 5000));
    EXPECT_EQ(0, h->activate({0x03}, atr));
    EXPECT_EQ(5000, hostTimeout());
    EXPECT_EQ(5000, slots().hostTimeouts.back());
}

// ---- APDUs in T=1

TEST_F(SmartCardFixture, T1CommandsAreCutIntoBlocks) {
    struct Case {
        const char* what;
        Bytes command;
        int nad;
        // An empty list means that the exact split is not listed for this row; the general checks
        // on the mode bits, the size limit and the joined data still apply.
        std::vector<std::pair<unsigned char, size_t>> blocks;  // mode byte and data bytes
        Bytes response;
    };
    // The longest response possible with extended length: 65536 data bytes and two status bytes.
    const Bytes readAll = cat({range(65536, 7), {0x90, 0x00}});
    // In the mode byte 0x40 says that more blocks follow, 0x80 that the block is not the first,
    // and 0x04 that a NAD leads the data. A header of 5 and 65 data bytes make 70, cut into 32, 32
    // and 6. The NAD takes up room in the first block: 1 + 5 + 40 is 46, cut into 32 and 14.
    const Case cases[] = {
        {"70 bytes", cat({{0x00, 0xDA, 0x00, 0x01, 65}, range(65)}), -1, {{0x40, 32}, {0xC0, 32}, {0x80, 6}},
         {0x90, 0x00}},
        // A command of exactly IFSC bytes fits one block; of twice IFSC, two
        // blocks, only the first announcing more.
        {"exactly IFSC bytes", cat({{0x00, 0xDA, 0x00, 0x01, 27}, range(27)}), -1, {{0x00, 32}}, {0x90, 0x00}},
        {"exactly 2 x IFSC bytes", cat({{0x00, 0xDA, 0x00, 0x01, 59}, range(59)}), -1, {{0x40, 32}, {0x80, 32}},
         {0x90, 0x00}},
        {"NAD", {0x00, 0xB0, 0x00, 0x00, 0x02}, 0x12, {{0x04, 6}}, {0x07, 0x08, 0x90, 0x00}},
        {"NAD over blocks", cat({{0x00, 0xDA, 0x00, 0x01, 40}, range(40)}), 0x12, {{0x44, 32}, {0x84, 14}},
         {0x90, 0x00}},
        {"Lc 1", {0x00, 0x20, 0x00, 0x80, 0x01, 0x31}, -1, {{0x00, 6}}, {0x63, 0xC2}},
        {"Lc 255", cat({{0x00, 0xDA, 0x00, 0x01, 0xFF}, range(255)}), -1, {}, {0x90, 0x00}},
        {"Lc 256", cat({{0x00, 0xDA, 0x00, 0x01, 0x00, 0x01, 0x00}, range(256)}), -1, {}, {0x90, 0x00}},
        {"Lc 65535", cat({{0x00, 0xDA, 0x00, 0x01, 0x00, 0xFF, 0xFF}, range(65535)}), -1, {}, {0x90, 0x00}},
        {"Le 256 as 00", {0x00, 0xB0, 0x00, 0x00, 0x00}, -1, {{0x00, 5}},
         cat({range(256, 7), {0x90, 0x00}})},
        {"Le 65536 as 00 00", {0x00, 0xB0, 0x00, 0x00, 0x00, 0x00, 0x00}, -1, {{0x00, 7}}, readAll},
        {"invalid form goes out as it is", {0x00, 0xB0, 0x00, 0x00, 0x00, 0x00}, -1, {{0x00, 6}}, {0x67, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new handler and activation for each row, as the NAD is fixed when the handler is
        // created.
        auto h = active(kAtrT1, 0x03, c.nad);
        ASSERT_NE(nullptr, h);
        const size_t from = mark();
        const size_t apdus = slots().apdus.size();
        Bytes response;
        ASSERT_EQ(0, h->apdu(c.command, response));
        EXPECT_TRUE(c.response == response) << hex(Bytes(response.begin(), response.begin() + std::min<long>(8, long(response.size())))) << " ... " << response.size();
        const std::vector<Bytes> sent = blocks(from);
        // The NAD is sent once, ahead of the command, and so belongs to the joined block data. The
        // card must nevertheless receive the command without it, which is checked further down.
        const Bytes data = c.nad > 0 ? cat({{static_cast<unsigned char>(c.nad)}, c.command}) : c.command;
        if (!c.blocks.empty()) {
            ASSERT_EQ(c.blocks.size(), sent.size());
            for (size_t i = 0; i < sent.size(); ++i) {
                EXPECT_EQ(0xBF, sent[i][0]);
                EXPECT_EQ(c.blocks[i].first, sent[i][1]) << i;
                EXPECT_EQ(c.blocks[i].second, sent[i].size() - 2) << i;
            }
        }
        Bytes joined;
        for (size_t i = 0; i < sent.size(); ++i) {
            // The chain must be well formed: 0x80 on all blocks but the first and 0x40 on all but
            // the last. A single block has neither.
            EXPECT_EQ(i == 0 ? 0 : 0x80, sent[i][1] & 0x80);
            EXPECT_EQ(i + 1 < sent.size() ? 0x40 : 0, sent[i][1] & 0x40);
            EXPECT_LE(sent[i].size() - 2, 32u);
            joined.insert(joined.end(), sent[i].begin() + 2, sent[i].end());
        }
        EXPECT_TRUE(data == joined);
        const sim::SmartCardSlots seen = slots();
        // However many blocks were sent, the card must see exactly one command.
        ASSERT_EQ(apdus + 1, seen.apdus.size());
        EXPECT_TRUE(c.command == seen.apdus.back()) << "the card received the command";
        EXPECT_EQ(kAppTimeout, hostTimeout());
        expectLast(0);
    }
}

// ---- APDUs in T=0

TEST_F(SmartCardFixture, T0TransportAsTheCardReceivesIt) {
    const Bytes data300 = range(300, 0x10);
    Bytes echo300;
    // The simulated card answers this command with the data it received, each byte combined with
    // 0x5A, so the response proves that the data arrived complete and in order.
    for (unsigned char b : data300) echo300.push_back(b ^ 0x5A);
    struct Case {
        const char* what;
        Bytes command;
        bool envelopeAnswers9000;
        // The commands the card must see, in order. An empty entry counts as a command but its
        // bytes are not compared, which the rows with 300 bytes use for the pieces already spelled
        // out in the row before them.
        std::vector<Bytes> tpdus;
        Bytes response;
        std::vector<unsigned char> modes;  // of the blocks, when checked
    };
    // T=0 has one length byte, so lengths of 256 and more become P3 00 and bring 256 bytes. The
    // extended command with 300 data bytes has 307 bytes and goes out in ENVELOPE pieces of 255
    // and 52 (0x34), closed by an empty one. The card's answer of 300 bytes is fetched with GET
    // RESPONSE: 256 bytes arrive, and 61 2C tells of the 44 that remain.
    const Case cases[] = {
        {"case 1: P3 00", {0x00, 0xA4, 0x04, 0x00}, false, {{0x00, 0xA4, 0x04, 0x00, 0x00}}, {0x6A, 0x82}, {0x00}},
        {"2S", {0x00, 0xB0, 0x00, 0x00, 0x02}, false, {{0x00, 0xB0, 0x00, 0x00, 0x02}}, {0x07, 0x08, 0x90, 0x00}, {}},
        {"2E Le 16", {0x00, 0xB0, 0x00, 0x00, 0x00, 0x00, 0x10}, false, {{0x00, 0xB0, 0x00, 0x00, 0x10}},
         cat({range(16, 7), {0x90, 0x00}}), {}},
        {"2E Le 256: P3 00", {0x00, 0xB0, 0x00, 0x00, 0x00, 0x01, 0x00}, false, {{0x00, 0xB0, 0x00, 0x00, 0x00}},
         cat({range(256, 7), {0x90, 0x00}}), {}},
        {"2E Le 512: P3 00", {0x00, 0xB0, 0x00, 0x00, 0x00, 0x02, 0x00}, false, {{0x00, 0xB0, 0x00, 0x00, 0x00}},
         cat({range(256, 7), {0x90, 0x00}}), {}},
        {"2E Le 65536: P3 00", {0x00, 0xB0, 0x00, 0x00, 0x00, 0x00, 0x00}, false, {{0x00, 0xB0, 0x00, 0x00, 0x00}},
         cat({range(256, 7), {0x90, 0x00}}), {}},
        {"3S", {0x00, 0xDA, 0x00, 0x01, 0x02, 0xAA, 0xBB}, false, {{0x00, 0xDA, 0x00, 0x01, 0x02, 0xAA, 0xBB}},
         {0x90, 0x00}, {}},
        {"3E short", {0x00, 0xDA, 0x00, 0x01, 0x00, 0x00, 0x02, 0xAA, 0xBB}, false,
         {{0x00, 0xDA, 0x00, 0x01, 0x02, 0xAA, 0xBB}}, {0x90, 0x00}, {}},
        {"4E short: case 3, no GET RESPONSE",
         cat({{0x00, 0x88, 0x00, 0x00, 0x00, 0x00, 0x10}, range(16), {0x00, 0x10}}), false,
         {cat({{0x00, 0x88, 0x00, 0x00, 0x10}, range(16)})}, {0x61, 0x10}, {}},
        {"4S of 261 bytes in one block", cat({{0x00, 0x88, 0x00, 0x00, 0xFF}, range(255), {0x04}}), false,
         {cat({{0x00, 0x88, 0x00, 0x00, 0xFF}, range(255)})}, {0x5A, 0x5B, 0x58, 0x59, 0x90, 0x00}, {0x00}},
        {"3E 300: ENVELOPE pieces", cat({{0x80, 0xDA, 0x00, 0x01, 0x00, 0x01, 0x2C}, data300}), false,
         {cat({{0x80, 0xC2, 0x00, 0x00, 0xFF}, {0x80, 0xDA, 0x00, 0x01, 0x00, 0x01, 0x2C}, Bytes(data300.begin(), data300.begin() + 248)}),
          cat({{0x80, 0xC2, 0x00, 0x00, 0x34}, Bytes(data300.begin() + 248, data300.end())}),
          {0x80, 0xC2, 0x00, 0x00, 0x00}},
         {0x90, 0x00}, {0x00, 0x80, 0x80}},
        {"4E 300 after 61 xx: GET RESPONSE with Le SW2",
         cat({{0x80, 0x88, 0x00, 0x00, 0x00, 0x01, 0x2C}, data300, {0x00, 0x00}}), false,
         {{}, {}, {0x80, 0xC2, 0x00, 0x00, 0x00}, {0x80, 0xC0, 0x00, 0x00, 0x00}},
         cat({Bytes(echo300.begin(), echo300.begin() + 256), {0x61, 0x2C}}), {}},
        {"4E 300 after 90 00, Le 32", cat({{0x80, 0x88, 0x00, 0x00, 0x00, 0x01, 0x2C}, data300, {0x00, 0x20}}), true,
         {{}, {}, {0x80, 0xC2, 0x00, 0x00, 0x00}, {0x80, 0xC0, 0x00, 0x00, 0x20}},
         cat({Bytes(echo300.begin(), echo300.begin() + 32), {0x90, 0x00}}), {}},
        {"4E 300 after 90 00, Le 512: GET RESPONSE Le 00",
         cat({{0x80, 0x88, 0x00, 0x00, 0x00, 0x01, 0x2C}, data300, {0x02, 0x00}}), true,
         {{}, {}, {0x80, 0xC2, 0x00, 0x00, 0x00}, {0x80, 0xC0, 0x00, 0x00, 0x00}},
         cat({Bytes(echo300.begin(), echo300.begin() + 256), {0x61, 0x2C}}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim->updateState([&](sim::ReaderState& s) { s.smartCard.slots[0].envelopeAnswers9000 = c.envelopeAnswers9000; });
        // Activated anew for each row, after the flag that decides whether the card answers the
        // last ENVELOPE with 90 00 has been set.
        auto h = active(kAtrT0, 0x01);
        ASSERT_NE(nullptr, h);
        const Bytes kept = c.command;
        const size_t from = mark();
        const size_t tpdusBefore = slots().tpdus.size();
        const size_t hostsBefore = slots().hostTimeouts.size();
        Bytes response;
        ASSERT_EQ(0, h->apdu(c.command, response));
        EXPECT_EQ(kept, c.command);
        EXPECT_TRUE(c.response == response) << response.size();
        const sim::SmartCardSlots seen = slots();
        const std::vector<Bytes> tpdus(seen.tpdus.begin() + static_cast<long>(tpdusBefore), seen.tpdus.end());
        ASSERT_EQ(c.tpdus.size(), tpdus.size());
        for (size_t i = 0; i < tpdus.size(); ++i)
            if (!c.tpdus[i].empty()) {
                EXPECT_EQ(hex(c.tpdus[i]), hex(tpdus[i])) << i;
            }
        const std::vector<Bytes> sent = blocks(from);
        // Each command for the card travels in one block, the empty ENVELOPE and the GET RESPONSE
        // included.
        ASSERT_EQ(tpdus.size(), sent.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            // This row sends the whole command with its final length byte, 263 bytes with 0xBF and
            // the mode byte, while the card sees just the first 260. For the other rows the block
            // data and the card's command are identical.
            if (c.command.size() == 261) {
            EXPECT_EQ(263u, sent[0].size());
            EXPECT_EQ(c.command, Bytes(sent[0].begin() + 2, sent[0].end()));
            continue;
        }
        EXPECT_EQ(tpdus[i], Bytes(sent[i].begin() + 2, sent[i].end()));
            if (!c.modes.empty()) {
                EXPECT_EQ(c.modes[i], sent[i][1]) << i;
            }
        }
        for (size_t r = hostsBefore; r < seen.hostTimeouts.size(); ++r) {
            // T=0 has no block waiting time from the ATR, so all its exchanges run at the upper
            // limit on both sides.
            EXPECT_EQ(25500, seen.hostTimeouts[r]);
            EXPECT_EQ(0xFF, seen.timeoutBytes[r]);
        }
        EXPECT_EQ(kAppTimeout, hostTimeout());
    }
}

TEST_F(SmartCardFixture, InvalidCommandsSendNothing) {
    // T=0 is needed here, since the form of a command decides how it is sent. With T=1 a malformed
    // command goes to the card as it is, as the T=1 table shows.
    auto t0 = active(kAtrT0, 0x01);
    ASSERT_NE(nullptr, t0);
    const Bytes invalid[] = {
        {0x00, 0xA4, 0x04},                          // three bytes
        {0x00, 0xB0, 0x00, 0x00, 0x00, 0x00},        // B4 0 and six bytes
        {0x00, 0xDA, 0x00, 0x01, 0x02, 0xAA},        // Lc 2, one byte
        {0x00, 0xDA, 0x00, 0x01, 0x02, 0xAA, 0xBB, 0x00, 0x00},
        {0x00, 0xDA, 0x00, 0x01, 0x00, 0x00, 0x02, 0xAA},  // extended Lc 2, one byte
    };
    const size_t from = mark();
    for (const Bytes& c : invalid) {
        Bytes response{1, 2};
        EXPECT_EQ(-104, t0->apdu(c, response)) << hex(c);
        expectLast(-104);
    }
    Bytes response;
    // An empty command is a wrong argument, -120, and not a malformed APDU, -104.
    EXPECT_EQ(-120, t0->apdu({}, response));
    expectLast(-120);
    EXPECT_EQ(0, t0->deactivate());
    EXPECT_EQ(-104, t0->apdu({0x00, 0xA4, 0x04, 0x00}, response)) << "no card activated";
    // The mark was taken before all the refused calls, so a single request leaves room for the
    // deactivation and nothing else.
    EXPECT_EQ(1u, slotRequests(from).size()) << "only the deactivation went out";
}

// ---- answer sequences

TEST_F(SmartCardFixture, AnswerSequences) {
    const Bytes a{0xA1, 0xA2}, b{0xB1}, c{0xC1, 0xC2}, d{0x90, 0x00};
    struct Case {
        const char* what;
        std::vector<SmartCardPart> parts;
        int result;
        Bytes response;
        size_t fetches;  // get-more-data requests
    };
    // A response that completes needs one fetch for each part after the first, so three parts give
    // 2. With a duplicate the final 0x00 does not end it, and the handler asks once more: 4
    // fetches for four parts, 3 for three. A first answer of the wrong kind fails without any
    // fetch.
    const Case cases[] = {
        {"in order", {part(0x94, 2, 0, a), part(0x94, 2, 1, b), part(0x00, 2, 2, d)}, 0, cat({a, b, d}), 2},
        {"sequences 0, 5, 7, 6",
         {part(0x94, 2, 0, a), part(0x94, 2, 5, b), part(0x94, 2, 7, d), part(0x00, 2, 6, c)}, 0, cat({a, b, c, d}), 3},
        {"the last block before a missing middle one", {part(0x94, 2, 0, a), part(0x00, 2, 2, d)}, 0, cat({a, d}), 1},
        {"a duplicate never completes",
         {part(0x94, 2, 0, a), part(0x94, 2, 5, b), part(0x94, 2, 5, b), part(0x00, 2, 6, d)}, -102, {}, 4},
        {"the first part twice", {part(0x94, 2, 0, a), part(0x94, 2, 0, a), part(0x00, 2, 1, b)}, -102, {}, 3},
        {"type 255, WTX and IFS without their byte are collected and dropped",
         {part(0x94, 255, 0, {0x01}), part(0x94, 1, 1), part(0x94, 4, 2), part(0x94, 2, 3, a), part(0x00, 2, 4, d)},
         0, cat({a, d}), 4},
        {"first answer type 3 with status 00", {part(0x00, 3, 0)}, -102, {}, 0},
        {"first answer of data without status 94 or 00 type", {part(0x94, 7, 0, a)}, -102, {}, 0},
        {"first answer too short", {}, -102, {}, 0},
        {"a fetch answered with a reader status", {part(0x94, 2, 0, a), part(0x84, 2, 1, d)}, -102, {}, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto h = active(kAtrT1, 0x03);
        ASSERT_NE(nullptr, h);
        // No parts means a raw answer that a script cannot express: status 0x00, the type and a
        // single sequence byte, one short of the three leading bytes an answer needs.
        if (k.parts.empty()) {
            sim->onCommand(0xC0, [](const sim::Request&) { return std::optional<sim::Bytes>({0xC0, 0x00, 0x02, 0x00}); });
        } else {
            script({k.parts});
        }
        const size_t from = mark();
        Bytes response;
        EXPECT_EQ(k.result, h->apdu({0x00, 0xB0, 0x00, 0x00, 0x03}, response));
        expectLast(k.result);
        if (k.result == 0) {
            EXPECT_EQ(hex(k.response), hex(response));
        }
        EXPECT_EQ(k.fetches, countSub(from, 0x22));
        EXPECT_EQ(kAppTimeout, hostTimeout());
        // The override and any parts left unread must go, or they would answer the activation of
        // the next row.
        sim->onCommand(0xC0, nullptr);
        sim->updateState([](sim::ReaderState& s) {
            s.smartCard.scripts.clear();
            s.smartCard.slots[0].queue.clear();
        });
    }
}

TEST_F(SmartCardFixture, ErrorStatusStopsTheRemainingBlocks) {
    auto h = active(kAtrT1, 0x03);
    ASSERT_NE(nullptr, h);
    // The answer 6A 82 is given while two of the three blocks, 32, 32 and 6 bytes, are still to be
    // sent. It is the card's final word, so they are held back, and the call succeeds because the
    // exchange itself worked.
    script({{part(0x00, 2, 0, {0x6A, 0x82})}});
    const size_t from = mark();
    Bytes response;
    EXPECT_EQ(0, h->apdu(cat({{0x00, 0xDA, 0x00, 0x01, 65}, range(65)}), response));
    EXPECT_EQ((Bytes{0x6A, 0x82}), response);
    EXPECT_EQ(1u, blocks(from).size());
}

// Waiting time extensions raise the timeout of the fetches that follow,
// at most to 25500 ms; 0 returns to the APDU's default.
TEST_F(SmartCardFixture, WaitingTimeExtension) {
    struct Case {
        Bytes multiplier;
        int host;
        uint8_t byte;
    };
    // The multiplier applies to the 5000 ms of the APDU: 3 gives 15000 and byte 150, while 10
    // would give 50000 and is held at 25500 and 255. A request without its multiplier byte changes
    // nothing.
    const Case cases[] = {{{3}, 15000, 150}, {{10}, 25500, 255}, {{0}, kAppTimeout, 30}, {{}, 5000, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.multiplier.empty() ? -1 : c.multiplier[0]);
        auto h = active(kAtrT1, 0x03);
        ASSERT_NE(nullptr, h);
        script({{part(0x94, 1, 0, c.multiplier), part(0x94, 2, 1, {0x01}), cardPart(0x00, 2)}});
        const size_t hosts = slots().hostTimeouts.size();
        Bytes response;
        ASSERT_EQ(0, h->apdu({0x00, 0xB0, 0x00, 0x00, 0x01}, response));
        EXPECT_EQ((Bytes{0x01, 0x07, 0x90, 0x00}), response);
        const sim::SmartCardSlots seen = slots();
        // Three exchanges: the block and two fetches. The block was sent before the extension was
        // known, so it ran at 5000 ms and only the two after it show the new value.
        ASSERT_EQ(hosts + 3, seen.hostTimeouts.size());
        EXPECT_EQ(5000, seen.hostTimeouts[hosts]);
        EXPECT_EQ(50, seen.timeoutBytes[hosts]);
        for (size_t i = hosts + 1; i < seen.hostTimeouts.size(); ++i) {
            EXPECT_EQ(c.host, seen.hostTimeouts[i]);
            EXPECT_EQ(c.byte, seen.timeoutBytes[i]);
        }
        EXPECT_EQ(kAppTimeout, hostTimeout());
    }
}

// An IFS request sets the size of the next command's blocks; only 1 to 254
// are taken.
TEST_F(SmartCardFixture, IfsRequestCutsTheNextCommand) {
    struct Case {
        Bytes ifs;
        size_t per;
    };
    // 0x40 is 64. The values 0x00, 0xFF and a missing byte must leave the 32 from the ATR in
    // force.
    const Case cases[] = {{{0x40}, 64}, {{0x00}, 32}, {{0xFF}, 32}, {{}, 32}};
    const Bytes command = cat({{0x00, 0xDA, 0x00, 0x01, 95}, range(95)});  // 100 bytes
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ifs.empty() ? -1 : c.ifs[0]);
        // The new activation brings the block size back to the 32 of the ATR, so the 64 set by the
        // first row does not reach the following ones.
        auto h = active(kAtrT1, 0x03);
        ASSERT_NE(nullptr, h);
        script({{part(0x94, 4, 0, c.ifs), cardPart(0x00, 1)}});
        size_t from = mark();
        Bytes response;
        ASSERT_EQ(0, h->apdu(command, response));
        EXPECT_EQ((Bytes{0x90, 0x00}), response);
        const std::vector<Bytes> first = blocks(from);
        ASSERT_EQ(4u, first.size()) << "the current command keeps its blocks";
        EXPECT_EQ(c.per, static_cast<size_t>(h->slot()->getIfsc()));
        from = mark();
        ASSERT_EQ(0, h->apdu(command, response));
        const std::vector<Bytes> next = blocks(from);
        // Rounded up: 100 bytes need 2 blocks of up to 64, or 4 of up to 32. The 2 added to the
        // size below is for 0xBF and the mode byte.
        ASSERT_EQ((100 + c.per - 1) / c.per, next.size());
        EXPECT_EQ(c.per + 2, next[0].size());
    }
}

// An abort request answering a block restarts the command from its first
// block once acknowledged, at most three times per APDU.
TEST_F(SmartCardFixture, AbortRestartsTheCommand) {
    auto h = active(kAtrT1, 0x03);
    ASSERT_NE(nullptr, h);
    const Bytes command = cat({{0x00, 0xDA, 0x00, 0x01, 45}, range(45)});  // two blocks
    // The first part aborts the block that was sent, the second answers the acknowledgement. After
    // that the script is used up and the card answers normally.
    script({{part(0x94, 3, 0), part(0x00, 2, 1)}});
    size_t from = mark();
    Bytes response;
    ASSERT_EQ(0, h->apdu(command, response));
    EXPECT_EQ((Bytes{0x90, 0x00}), response);
    std::vector<Bytes> sent = slotRequests(from);
    // First block, acknowledgement, then both blocks again; the aborted attempt did not get to its
    // second block.
    ASSERT_EQ(4u, sent.size());
    EXPECT_EQ(0xBF, sent[0][3]);
    EXPECT_EQ((Bytes{0xC0, 0x01, 0x32, 0x23, 0x00}), sent[1]);
    EXPECT_EQ(0x40, sent[2][4]) << "from the first block again";
    EXPECT_EQ(0x80, sent[3][4]);

    // Aborts without end.
    sim->updateState([](sim::ReaderState& s) {
        // Unlike a script, which is used once, this answers each block, so the restarted command
        // is aborted again.
        s.smartCard.everyBlock = std::vector<SmartCardPart>{part(0x94, 3, 0), part(0x00, 2, 1)};
    });
    from = mark();
    EXPECT_EQ(-102, h->apdu(command, response));
    expectLast(-102);
    // The first attempt and three restarts make four blocks and three acknowledgements. The fourth
    // abort is not acknowledged any more and ends the call.
    EXPECT_EQ(3u, countSub(from, 0x23));
    EXPECT_EQ(4u, countSub(from, 0xBF));
    EXPECT_EQ(kAppTimeout, hostTimeout());

    // An abort answering the acknowledgement ends the block.
    sim->updateState([](sim::ReaderState& s) {
        s.smartCard.everyBlock = std::vector<SmartCardPart>{part(0x94, 3, 0), part(0x94, 3, 1)};
    });
    // The acknowledgement is itself answered with an abort, so there is no restart and the count
    // stays at one instead of running to three.
    from = mark();
    EXPECT_EQ(-102, h->apdu(command, response));
    EXPECT_EQ(1u, countSub(from, 0x23));
}

// A reader that keeps answering without completing the response stops at
// the bounds.
TEST_F(SmartCardFixture, EndlessAnswersEndAtTheBounds) {
    struct Case {
        const char* what;
        SmartCardPart endless;
        // Added to the sequence number from one endless answer to the next. With 0 the same number
        // comes back each time, which makes the duplicates of the second row.
        int step;
        size_t fetches;
        int result;  // -104: past the response's bound
    };
    // The first three rows run into the limit of 1024 fetches. The last hits the size limit
    // sooner: the first answer brings 1 byte and each fetch 1000, so 65 fetches give 65001 bytes,
    // still within 65538, and the 66th gives 66001.
    const Case cases[] = {
        {"more data", part(0x94, 2, 1, {0x01}), 1, 1024, -102},
        {"duplicates", part(0x94, 2, 1, {0x01}), 0, 1024, -102},
        {"waiting time extensions", part(0x94, 1, 1, {0x01}), 1, 1024, -102},
        {"data beyond 65538 bytes", part(0x94, 2, 1, Bytes(1000, 0x33)), 1, 66, -104},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto h = active(kAtrT1, 0x03);
        ASSERT_NE(nullptr, h);
        sim->updateState([&](sim::ReaderState& s) {
            s.smartCard.endless = c.endless;
            s.smartCard.endlessStep = c.step;
        });
        // The first answer carries data with status 0x94, which makes the handler start fetching;
        // the endless part then serves the fetches.
        script({{part(0x94, 2, 0, {0x01})}});
        const size_t from = mark();
        Bytes response;
        EXPECT_EQ(c.result, h->apdu({0x00, 0xB0, 0x00, 0x00, 0x01}, response));
        EXPECT_EQ(c.fetches, countSub(from, 0x22));
        EXPECT_EQ(kAppTimeout, hostTimeout());
    }
}

// ---- secrets

// With every log condition on, PINs and keys reach no line of either
// library, and no request buffer keeps them.
void checkPinsAndKeysReachNoLog() {
    // Must come before the module, whose creation makes the loggers read their configuration. One
    // text is for each library, as both see the secrets.
    const logtest::LogFile log("logapi=on\nlogpayload=on\nlogreaderbase=on\nlogerror=on",
                               "[QUIRN]\nlogprotocol=on\nlogpayload=on\nlogerror=on");
    // The search at the end looks for any two neighbouring bytes, so these values must not stand
    // side by side in ordinary log content, or the test would fail without a leak.
    const Bytes pin{0x4B, 0x93, 0x2E, 0xD7, 0x61, 0xA8};
    const Bytes key = range(24, 0xC3);
    std::vector<sim::Request> received;
    {
        sim::SimReader reader(sim::Mode::OnePort);
        reader.updateState([&](sim::ReaderState& s) {
            s.smartCard.slots.resize(1);
            s.smartCard.slots[0].pin = pin;
            s.infoModes[0x11] = s.smartCard.slotBytes();
        });
        ReaderModule module(KELM::BiDirectional);
        KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", reader.listenTcp());
        c.readerInfoMode = 0;
        c.postConnectDelay = 0;
        ASSERT_EQ(0, module.connect(c));
        KELM::Payload::PlBuf& buffer = static_cast<KELM::Internal::ReaderBase*>(module.privateInterface())->getPlBuf();
        // Looks for the first two bytes of the secret in the part of the request buffer that is in
        // use. The bound at + 2 keeps the comparison inside it, also for an empty request.
        auto inRequest = [&](const Bytes& secret) {
            const unsigned char* data = buffer.request.m_data;
            const size_t n = buffer.request.m_length;
            for (size_t at = 0; at + 2 <= n; ++at)
                if (std::equal(secret.begin(), secret.begin() + 2, data + at)) return true;
            return false;
        };
        uint32_t count = 0;
        ASSERT_EQ(0, module.smartCard.getSlots(count));
        // An IFSC of 4 spreads the secrets over blocks that carry no command header. The PIN
        // command of 11 bytes is cut into 4, 4 and 3, so its last block, D7 61 A8, is nothing but
        // PIN and must be masked all the same. The other rows choose the protocol through the card
        // and use T=0.
        for (const auto& row : {std::pair<Bytes, unsigned char>{kAtrT1Ifsc4, 0x03}, {kAtrT1Ifsc4, 0x04},
                                {kAtrT0, 0x01}}) {
            const Bytes& atr = row.first;
            const unsigned char parameter = row.second;
            reader.updateState([&](sim::ReaderState& s) {
                s.smartCard.slots[0].atr = atr;
                s.smartCard.slots[0].firstProtocol = 1;
            });
            // With a NAD in front all cuts move by one byte, so the secret falls differently into
            // the blocks.
            for (int nad : {-1, 0x21}) {
                SCOPED_TRACE(std::to_string(parameter) + "/" + std::to_string(nad));
                auto h = module.smartCard.createSmartCardHandler({1, true, nad});
                ASSERT_NE(nullptr, h);
                Bytes got;
                ASSERT_EQ(0, h->activate({parameter}, got));
                Bytes response;
                ASSERT_EQ(0, h->apdu(cat({{0x00, 0x20, 0x00, 0x81, static_cast<unsigned char>(pin.size())}, pin}), response));
                // The card compares the PIN with its own, so 90 00 proves that the real bytes were
                // sent and that masking touched the log alone.
                EXPECT_EQ((Bytes{0x90, 0x00}), response) << "the card checked the PIN";
                EXPECT_FALSE(inRequest(pin));
                // The blocks hold copies of the command, so they too have to be gone once the call
                // is over.
                EXPECT_EQ(0, h->slot()->getRequest()->getBlockCount());
                ASSERT_EQ(0, h->apdu(cat({{0x80, 0xDA, 0x01, 0x02, static_cast<unsigned char>(key.size())}, key}), response));
                EXPECT_FALSE(inRequest(key));
                // Extended, in ENVELOPE pieces with T=0; and failing.
                ASSERT_EQ(0, h->apdu(cat({{0x80, 0xDA, 0x01, 0x02, 0x00, 0x01, 0x04}, range(236, 0x11), key}), response));
                // The command has 267 bytes: 7 for the header, 236 of filling and the 24 of the
                // key. With T=0 it is cut at 255, so 12 key bytes end the first piece and 12 fill
                // the second, and both must be wiped.
                EXPECT_FALSE(inRequest(key));
                // Makes the next call fail in the exchange, to show that the request is wiped on
                // the error path as well.
                reader.updateState([](sim::ReaderState& s) { s.smartCard.slots[0].status = 0x84; });
                EXPECT_EQ(-102, h->apdu(cat({{0x00, 0x20, 0x00, 0x81, static_cast<unsigned char>(pin.size())}, pin}), response));
                EXPECT_FALSE(inRequest(pin));
                // Without this the activation in the next round would fail with the same status.
                reader.updateState([](sim::ReaderState& s) { s.smartCard.slots[0].status.reset(); });
            }
        }
        received = reader.commands();
        module.disconnect();
    }
    // Read after the module and the reader are gone. The check for the mask comes first because an
    // empty log would pass all the searches below.
    const std::string text = log.allText();
    ASSERT_NE(std::string::npos, text.find("##")) << "the logs were written, the secrets masked";
    // Any two neighbouring secret bytes in the hexadecimal forms of the logs.
    for (const Bytes* secret : {&pin, &key}) {
        for (size_t i = 0; i + 1 < secret->size(); ++i) {
            const Bytes two(secret->begin() + static_cast<long>(i), secret->begin() + static_cast<long>(i) + 2);
            char spaced[8], bare[8];
            // The pair 4B 93 is looked for both as 4B 93 and as 4B93. Two neighbouring bytes are
            // enough to find a secret that was split between blocks or masked in part.
            std::snprintf(spaced, sizeof spaced, "%02X %02X", two[0], two[1]);
            std::snprintf(bare, sizeof bare, "%02X%02X", two[0], two[1]);
            EXPECT_EQ(std::string::npos, text.find(spaced)) << spaced;
            EXPECT_EQ(std::string::npos, text.find(bare)) << bare;
        }
    }
}

// The logger configuration of the check must be the first of its process.
TEST(SmartCardSecrets, PinsAndKeysReachNoLog) { logtest::inFreshProcess(checkPinsAndKeysReachNoLog); }

}  // namespace
