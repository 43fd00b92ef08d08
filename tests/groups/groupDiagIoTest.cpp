// The command operations of the diagnostic and digital I/O groups, end to end
// through a reader module against the simulated reader over TCP: the
// diagnostic status with its mode-by-mode fallback, the diagnostic-event
// buffer, the inputs and both forms of setting outputs, and the lines the
// groups write into the reader's log.
//
// The logger reads its configuration once per process, before the first
// reader is created; ctest runs each test in a process of its own, and a
// log test that finds the configuration read before it skips.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "IntRdrBase.h"
#include "KelmConnector.h"
#include "KelmLogger.h"
#include "ReaderModule.h"
#include "kelmLogFile.h"
#include "simReader.h"

namespace {

using Bytes = std::vector<unsigned char>;
using KELM::OutputSetting;
using KELM::OutputSetting_04;
using KELM::ReaderModule;
using KELM::Internal::ReaderBase;
using KELM::Logger::KelmLogger;
using StateChange = std::function<void(sim::ReaderState&)>;

constexpr int kCommandParameter = -120;
constexpr int kPayloadBuild = -103;
constexpr int kPayloadLength = -102;
constexpr uint8_t kDataTableOverflow = 0x93;
constexpr uint8_t kNoValidData = 0x92;

// Diagnostic-event record: layout word 0x04, then an error sector (version 0,
// two flag bytes, two supported bytes) whose first flag byte is id.
Bytes diagEvent(uint8_t id) { return {0x00, 0x00, 0x00, 0x04, 0x00, 0x02, id, 0x00, 0x03, 0x00}; }

// The reader module is created on first use, so that a log test can write
// the logger configuration before it.
class DiagIo : public ::testing::Test {
public:
    void connect(const StateChange& change = nullptr, int receiveTimeout = 1000) {
        if (change) sim_.updateState(change);
        KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", sim_.listenTcp());
        c.readerInfoMode = 1;
        c.postConnectDelay = 0;
        c.receiveTimeout = receiveTimeout;
        ASSERT_EQ(0, module().connect(c));
    }
    ReaderModule& module() {
        if (!module_) module_ = std::make_unique<ReaderModule>(KELM::BiDirectional);
        return *module_;
    }
    void TearDown() override {
        module_.reset();
        sim_.stop();
    }

    ReaderBase& base() { return *static_cast<ReaderBase*>(module().privateInterface()); }
    KELM::Diagnostic& diagnostic() { return module().diagnostic; }
    KELM::IO& io() { return module().io; }
    size_t mark() const { return sim_.applicationCommands().size(); }
    std::vector<Bytes> commandsSince(size_t first) const {
        std::vector<Bytes> out;
        const std::vector<sim::Request> all = sim_.applicationCommands();
        for (size_t i = first; i < all.size(); ++i) out.emplace_back(all[i].payload.begin(), all[i].payload.end());
        return out;
    }
    // Answers every 0x74 with the given bytes.
    void answerInput(const Bytes& answer) {
        sim_.onCommand(0x74, [answer](const sim::Request&) -> std::optional<Bytes> { return answer; });
    }

    sim::SimReader sim_{sim::Mode::OnePort};
    std::unique_ptr<ReaderModule> module_;
};

// ---------------------------------------------------------------- diagnostic status

// A reader that answers the all-modes request with a status is asked for
// every single mode 0x00 to 0x21 in order, whatever each answer is; one mode
// read makes the result 0 and the record holds only what was read.
TEST_F(DiagIo, StatusAnswerToAllModesFallsBackToSingleModes) {
    struct Case {
        const char* what;
        std::map<uint8_t, Bytes> modes;
        int result;
    };
    const Case cases[] = {
        // Mode 0x02 has no sub-record: its answer is a parse error, ignored.
        {"mode 0x01 answers", {{0x01, {0x12, 0x34}}, {0x02, {0x55, 0x66}}}, 0},
        {"no mode answers", {}, 0x84},
    };
    connect([](sim::ReaderState& s) { s.diagAllModesStatus = 0x84; });
    std::vector<Bytes> expected{{0x6E, 0xFF}};
    for (unsigned mode = 0x00; mode <= 0x21; ++mode) expected.push_back({0x6E, static_cast<uint8_t>(mode)});
    ASSERT_EQ(35u, expected.size());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim_.updateState([&](sim::ReaderState& s) { s.diagModes = c.modes; });
        const size_t at = mark();
        EXPECT_EQ(c.result, diagnostic().readReaderDiagnostic());
        EXPECT_EQ(c.result, base().getLastResult());
        EXPECT_EQ(expected, commandsSince(at));
        // The second case finds the record of the first.
        const KELM::ReaderDiag d = diagnostic().data();
        EXPECT_TRUE(d.diagStatus.isRead);
        EXPECT_EQ(0x12, d.diagStatus.statusA);
        EXPECT_EQ(0x34, d.diagStatus.statusB);
        EXPECT_FALSE(d.extMuxStatus.isRead);
        EXPECT_FALSE(d.errorAndDecoderStatus.isRead);
        EXPECT_FALSE(d.cfgChange.isRead);
        EXPECT_EQ(module().readerType(), d.readerType);
        EXPECT_NE(0u, d.readerType);
    }
}

// A reader that stops answering: the all-modes request is the only one, its
// error the result, and data() keeps the record of the last successful read.
TEST_F(DiagIo, StatusReadTimeoutSendsNothingMoreAndKeepsTheRecord) {
    connect([](sim::ReaderState& s) { s.diagModes = {{0x01, {0xA1, 0xB2}}}; }, 300);
    EXPECT_FALSE(diagnostic().data().diagStatus.isRead);  // nothing read yet
    ASSERT_EQ(0, diagnostic().readReaderDiagnostic());
    sim::Faults f;
    f.noAnswer = true;
    sim_.setFaults(f);

    const size_t at = mark();
    const int r = diagnostic().readReaderDiagnostic();
    EXPECT_LT(r, 0);
    EXPECT_EQ(r, module().lastError());
    EXPECT_EQ((std::vector<Bytes>{{0x6E, 0xFF}}), commandsSince(at));
    const KELM::ReaderDiag d = diagnostic().data();
    EXPECT_TRUE(d.diagStatus.isRead);
    EXPECT_EQ(0xA1, d.diagStatus.statusA);
    EXPECT_EQ(0xB2, d.diagStatus.statusB);
    EXPECT_EQ(module().readerType(), d.readerType);
}

// Each row: how the exchange of mode 0x03 fails in the mode-by-mode read.
// The read ends there with that error (below -299), instead of asking the
// 30 modes left one receive timeout each, and stores nothing of what the
// modes before it gave.
TEST_F(DiagIo, StatusFallbackEndsAtTheFirstFailedExchange) {
    struct Case {
        const char* what;
        sim::Faults fault;
    };
    sim::Faults silent;
    silent.noAnswer = true;
    sim::Faults cut;
    cut.cutAfterBytes = 4;
    cut.once = true;
    sim::Faults closed;
    closed.closeAfterBytes = 3;
    const Case cases[] = {{"silent", silent}, {"answer cut short", cut}, {"connection closed", closed}};
    constexpr uint8_t kFailingMode = 0x03;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim_.setFaults(sim::Faults());
        sim_.onCommand(0x6E, nullptr);
        module_.reset();
        connect([](sim::ReaderState& s) { s.diagModes = {{0x01, {0xA1, 0xB2}}}; }, 300);
        ASSERT_EQ(0, diagnostic().readReaderDiagnostic());

        // Mode 0x01 would now give other bytes; the cache must keep the old.
        const sim::Faults fault = c.fault;
        sim_.onCommand(0x6E, [this, fault](const sim::Request& r) -> std::optional<Bytes> {
            const uint8_t mode = r.payload.size() >= 2 ? r.payload[1] : 0;
            if (mode == 0xFF) return Bytes{0x6E, 0x84};
            if (mode == 0x01) return Bytes{0x6E, 0x00, 0xC3, 0xD4};
            if (mode == kFailingMode) sim_.setFaults(fault);
            return Bytes{0x6E, 0x82};
        });
        const size_t at = mark();
        const int r = diagnostic().readReaderDiagnostic();
        EXPECT_LT(r, -299);
        EXPECT_EQ(r, module().lastError());
        std::vector<Bytes> expected{{0x6E, 0xFF}};
        for (unsigned mode = 0x00; mode <= kFailingMode; ++mode) expected.push_back({0x6E, static_cast<uint8_t>(mode)});
        EXPECT_EQ(expected, commandsSince(at));
        const KELM::ReaderDiag d = diagnostic().data();
        EXPECT_EQ(0xA1, d.diagStatus.statusA);
        EXPECT_EQ(0xB2, d.diagStatus.statusB);
    }
}

// ---------------------------------------------------------------- diagnostic-event buffer

// The count goes out as 16 bits; above 65535 nothing is sent, also for a
// count beyond 32 bits whose low bits would be a valid count.
TEST_F(DiagIo, BufferReadSendsTheCountOrRefusesIt) {
    struct Case {
        const char* what;
        size_t count;
        std::vector<Bytes> sent;
        int result;
        size_t queued;
    };
    std::vector<Case> cases = {
        {"0", 0, {{0x2D, 0x00, 0x00, 0x00}}, kNoValidData, 0},  // this reader sends no record for 0
        {"65535", 65535, {{0x2D, 0x00, 0xFF, 0xFF}}, 0, 1},
        {"65536", 65536, {}, kCommandParameter, 0},
    };
    if (sizeof(size_t) > 4) {
        cases.push_back({"2^32 + 5", (static_cast<size_t>(1) << 32) + 5, {}, kCommandParameter, 0});
        cases.push_back({"largest", std::numeric_limits<size_t>::max(), {}, kCommandParameter, 0});
    }
    connect([](sim::ReaderState& s) { s.diagEvents = {diagEvent(1)}; });
    // A read asks for no more records than the queue takes.
    diagnostic().setQueueMaxItemCount(65535);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        diagnostic().clearQueue();
        base().setLastResult(1);
        const size_t at = mark();
        EXPECT_EQ(c.result, diagnostic().readDiagnosticBuffer(c.count));
        EXPECT_EQ(c.result, base().getLastResult());
        EXPECT_EQ(c.sent, commandsSince(at));
        EXPECT_EQ(c.queued, diagnostic().queueItemCount());
    }
}

// Records of an answer with status 0 or 0x93 are queued one by one, through
// the queue's maximum; the answer's status is the result.
TEST_F(DiagIo, BufferReadQueuesTheRecordsOfTheAnswer) {
    struct Case {
        const char* what;
        uint8_t status;
        int records;
        size_t maximum;
        size_t asked;             // at most what the queue takes
        std::vector<int> popped;  // first flag byte of each queued item
    };
    const Case cases[] = {
        {"overflow status, three records", kDataTableOverflow, 3, 100, 10, {1, 2, 3}},
        {"maximum 2, two of five records", 0x00, 5, 2, 2, {1, 2}},
        {"maximum 0", 0x00, 3, 0, 10, {}},
    };
    connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim_.updateState([&](sim::ReaderState& s) {
            s.bufferReadStatus = c.status;
            s.diagEvents.clear();
            for (int i = 1; i <= c.records; ++i) s.diagEvents.push_back(diagEvent(static_cast<uint8_t>(i)));
        });
        diagnostic().setQueueMaxItemCount(c.maximum);
        EXPECT_EQ(c.status, diagnostic().readDiagnosticBuffer(c.asked));
        EXPECT_EQ(c.status, base().getLastResult());
        std::vector<int> popped;
        while (const auto item = diagnostic().popItem()) popped.push_back(item->error.flags.at(0));
        EXPECT_EQ(c.popped, popped);
    }
}

TEST_F(DiagIo, ClearingTheBufferLeavesTheQueue) {
    connect([](sim::ReaderState& s) { s.diagEvents = {diagEvent(7), diagEvent(8)}; });
    ASSERT_EQ(0, diagnostic().readDiagnosticBuffer(2));
    const size_t at = mark();
    EXPECT_EQ(0, diagnostic().clearDiagnosticBuffer());
    EXPECT_EQ((std::vector<Bytes>{{0x2D, 0x01}}), commandsSince(at));
    EXPECT_EQ(1u, sim_.state().diagEventClears);
    EXPECT_EQ(2u, diagnostic().queueItemCount());

    sim_.updateState([](sim::ReaderState& s) { s.commandStatus[0x2D] = 0x84; });
    EXPECT_EQ(0x84, diagnostic().clearDiagnosticBuffer());
    EXPECT_EQ(0x84, module().lastStatus());
}

// ---------------------------------------------------------------- inputs

// The variable holds the input byte on success and 0 after any failure,
// whatever it held before.
TEST_F(DiagIo, InputAnswersGiveResultAndValue) {
    struct Case {
        Bytes answer;
        int result;
        uint32_t value;
    };
    const Case cases[] = {
        {{0x74, 0x00, 0x05}, 0, 5},
        {{0x74, 0x00, 0xA3, 0x00}, 0, 0xA3},  // only the first data byte
        {{0x74, 0x00}, kPayloadLength, 0},
        {{0x74}, kPayloadLength, 0},
        {{0x74, 0x84}, 0x84, 0},
        {{0x72, 0x00, 0x05}, -5015, 0},  // another command's answer: dropped, the command times out
    };
    connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.answer));
        answerInput(c.answer);
        uint32_t value = 0xFFFFFFFF;
        const size_t at = mark();
        EXPECT_EQ(c.result, io().getInput(value));
        EXPECT_EQ(c.value, value);
        EXPECT_EQ(c.result, base().getLastResult());
        EXPECT_EQ((std::vector<Bytes>{{0x74}}), commandsSince(at));
    }
}

TEST_F(DiagIo, InputOfAReaderNotConnectedIsZero) {
    uint32_t value = 0xFFFFFFFF;
    const int r = io().getInput(value);
    EXPECT_LT(r, 0);
    EXPECT_EQ(0u, value);
    EXPECT_EQ(r, module().lastError());
}

// ---------------------------------------------------------------- outputs

// Each kind's 16-byte entry, in list order after [72 04 n]. Entry byte 0 is
// the low byte of the setting's number.
TEST_F(DiagIo, ExtendedOutputEntriesOfEachKind) {
    struct Case {
        const char* what;
        OutputSetting_04 setting;
        Bytes entry;
    };
    OutputSetting_04 digitalWithValues = OutputSetting_04::settingDigital(9, 7, 1);
    digitalWithValues.param1 = 0x1111;  // not part of a digital entry
    digitalWithValues.param2 = 0x2222;
    OutputSetting_04 vibratorWithValue2 = OutputSetting_04::settingVibrator(4, 3, 0xABCD, 0xFFFFFFFF);
    vibratorWithValue2.param2 = 0x7777;  // not part of a vibrator entry
    const Case cases[] = {
        {"digital", OutputSetting_04::settingDigital(3, 2, 5),
         {0x03, 0x01, 0x00, 0x00, 0x00, 0x05, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"digital ignores values", digitalWithValues,
         {0x09, 0x01, 0x00, 0x00, 0x00, 0x01, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"LED, mode 255", OutputSetting_04::settingLed(1, 255, 0x01020304),
         {0x01, 0x02, 0x01, 0x02, 0x03, 0x04, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"relay, mode 255", OutputSetting_04::settingRelais(2, 255, 0),
         {0x02, 0x03, 0x00, 0x00, 0x00, 0x00, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"buzzer", OutputSetting_04::settingBuzzer(5, 1, 0x0102, 0x0304, 100),
         {0x05, 0x04, 0x00, 0x00, 0x00, 0x64, 0x03, 0x04, 0x01, 0x02, 0x01, 0, 0, 0, 0, 0}},
        {"buzzer, both values 65535", OutputSetting_04::settingBuzzer(6, 0, 65535, 65535, 2),
         {0x06, 0x04, 0x00, 0x00, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0, 0, 0, 0, 0}},
        {"vibrator ignores value2", vibratorWithValue2,
         {0x04, 0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0xAB, 0xCD, 0x03, 0, 0, 0, 0, 0, 0, 0}},
    };
    connect();
    std::vector<OutputSetting_04> settings;
    Bytes expected{0x72, 0x04, static_cast<uint8_t>(std::size(cases))};
    for (const Case& c : cases) {
        ASSERT_EQ(16u, c.entry.size()) << c.what;
        settings.push_back(c.setting);
        expected.insert(expected.end(), c.entry.begin(), c.entry.end());
    }
    size_t at = mark();
    EXPECT_EQ(0, io().setOutput(settings));
    EXPECT_EQ((std::vector<Bytes>{expected}), commandsSince(at));

    // An empty list is sent as such.
    at = mark();
    EXPECT_EQ(0, io().setOutput(std::vector<OutputSetting_04>{}));
    EXPECT_EQ((std::vector<Bytes>{{0x72, 0x04, 0x00}}), commandsSince(at));
}

// A setting the entry cannot carry refuses the whole list, wherever it
// stands; nothing is sent and the refusal is the last result.
TEST_F(DiagIo, ExtendedOutputRefusals) {
    const OutputSetting_04 valid = OutputSetting_04::settingLed(1, 1, 1);
    OutputSetting_04 kind6 = valid;
    kind6.type = 6;
    struct Case {
        const char* what;
        OutputSetting_04 bad;
        int result;
    };
    const Case cases[] = {
        {"default setting (kind 0)", OutputSetting_04(), kPayloadBuild},
        {"kind 6", kind6, kPayloadBuild},
        {"buzzer value2 65536", OutputSetting_04::settingBuzzer(1, 1, 0, 65536, 1), kPayloadBuild},
        {"buzzer value1 65536", OutputSetting_04::settingBuzzer(1, 1, 65536, 0, 1), kPayloadBuild},
        {"vibrator value1 65536", OutputSetting_04::settingVibrator(1, 1, 65536, 1), kPayloadBuild},
        {"mode 256", OutputSetting_04::settingDigital(1, 256, 1), kPayloadBuild},
    };
    connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        base().setLastResult(0);
        const size_t at = mark();
        EXPECT_EQ(c.result, io().setOutput(std::vector<OutputSetting_04>{valid, valid, c.bad}));
        EXPECT_EQ(c.result, base().getLastResult());
        EXPECT_TRUE(commandsSince(at).empty());
    }
}

TEST_F(DiagIo, OutputEntriesWithAModeByte) {
    connect();
    size_t at = mark();
    EXPECT_EQ(0, io().setOutput(0x01, {OutputSetting(1, 2, 0x0304), OutputSetting(0xAA, 0xBB, 0xFFFF)}));
    EXPECT_EQ((std::vector<Bytes>{{0x72, 0x01, 0x02, 0x01, 0x02, 0x03, 0x04, 0xAA, 0xBB, 0xFF, 0xFF}}),
              commandsSince(at));

    // Mode 0x04 is not special in this form: 4-byte entries all the same (the
    // reader answers what it makes of them).
    at = mark();
    io().setOutput(0x04, {OutputSetting(3, 4, 0x0506)});
    EXPECT_EQ((std::vector<Bytes>{{0x72, 0x04, 0x01, 0x03, 0x04, 0x05, 0x06}}), commandsSince(at));

    at = mark();
    base().setLastResult(0);
    EXPECT_EQ(kCommandParameter, io().setOutput(0x01, std::vector<OutputSetting>{}));
    EXPECT_EQ(kCommandParameter, base().getLastResult());
    EXPECT_TRUE(commandsSince(at).empty());
}

// 255 settings go out whole in either form; 256 are refused with nothing
// sent.
TEST_F(DiagIo, OutputListsUpTo255Settings) {
    struct Form {
        const char* what;
        std::function<int(KELM::IO&, size_t n)> setOutput;
        size_t entrySize;
    };
    const Form forms[] = {
        {"mode 0x04",
         [](KELM::IO& io, size_t n) {
             return io.setOutput(std::vector<OutputSetting_04>(n, OutputSetting_04::settingRelais(1, 1, 1)));
         },
         16},
        {"mode byte", [](KELM::IO& io, size_t n) { return io.setOutput(0x02, std::vector<OutputSetting>(n)); }, 4},
    };
    connect();
    for (const Form& f : forms) {
        SCOPED_TRACE(f.what);
        size_t at = mark();
        EXPECT_EQ(0, f.setOutput(io(), 255));
        const std::vector<Bytes> sent = commandsSince(at);
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ(3 + f.entrySize * 255, sent[0].size());
        EXPECT_EQ(0xFF, sent[0][2]);
        EXPECT_EQ(255u, sim_.state().outputs.size());

        at = mark();
        EXPECT_EQ(kCommandParameter, f.setOutput(io(), 256));
        EXPECT_EQ(kCommandParameter, base().getLastResult());
        EXPECT_TRUE(commandsSince(at).empty());
    }
}

// ---------------------------------------------------------------- lines in the reader's log

using logtest::joined;
using logtest::LogFile;

std::string escaped(const std::string& text) {
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// The lines of one group operation, e.g. "IO::getInput".
std::vector<std::string> linesOf(const LogFile& log, const std::string& operation) {
    std::vector<std::string> out;
    for (const std::string& line : log.lines())
        if (line.find(" KELM::" + operation + ":") != std::string::npos) out.push_back(line);
    return out;
}

// With logapi: entry lines with the thread id and the operation's text, OK
// lines and error lines without it; readReaderDiagnostic writes its entry
// line only, whatever its result; getInput shows the value read, never the
// caller's.
TEST_F(DiagIo, LinesWithLogApi) {
    const LogFile log("logapi=on");
    std::ostringstream tid;
    tid << std::this_thread::get_id();
    if (base().getLogger()->logFlags() != KelmLogger::kLogApi)
        GTEST_SKIP() << "the logger configuration was read before";
    const int handle = base().readerHandle();
    connect([](sim::ReaderState& s) {
        s.inputs = 0x05;
        s.diagAllModesStatus = 0x84;
        s.diagModes.clear();
        s.diagEvents = {diagEvent(1)};
        s.bufferReadStatus = kDataTableOverflow;
    });

    uint32_t value = 0xDEADBEEF;
    EXPECT_EQ(0, io().getInput(value));
    answerInput({0x74, 0x84});
    value = 0xCAFEF00D;
    EXPECT_EQ(0x84, io().getInput(value));
    EXPECT_EQ(0x84, diagnostic().readReaderDiagnostic());
    EXPECT_EQ(kCommandParameter, diagnostic().readDiagnosticBuffer(65536));
    EXPECT_EQ(kDataTableOverflow, diagnostic().readDiagnosticBuffer(10));
    EXPECT_EQ(1u, diagnostic().queueItemCount());
    EXPECT_EQ(0, diagnostic().clearDiagnosticBuffer());
    diagnostic().data();
    const OutputSetting_04 led = OutputSetting_04::settingLed(1, 1, 1);
    EXPECT_EQ(0, io().setOutput(std::vector<OutputSetting_04>{led, led, led}));
    EXPECT_EQ(kCommandParameter, io().setOutput(std::vector<OutputSetting_04>(256, led)));
    EXPECT_EQ(0, io().setOutput(16, {OutputSetting(1, 1, 1), OutputSetting(2, 1, 1)}));
    module_.reset();

    const std::string rh = "^.* :: KELM RH=" + std::to_string(handle);
    const auto entry = [&](const std::string& op, const std::string& message) {
        return std::regex(rh + " TID=" + tid.str() + " KELM::" + op + ":[0-9]+ :: " + escaped(message) + "$");
    };
    const auto ok = [&](const std::string& op) { return std::regex(rh + " KELM::" + op + ":[0-9]+  :: OK$"); };
    const auto error = [&](const std::string& op, const std::string& text) {
        return std::regex(rh + " KELM::" + op + ":[0-9]+  ERROR :: " + escaped(text) + ".*$");
    };
    const auto expectLines = [&](const std::string& op, const std::vector<std::regex>& expected) {
        const std::vector<std::string> got = linesOf(log, op);
        ASSERT_EQ(expected.size(), got.size()) << op << "\n" << joined(got);
        for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(std::regex_match(got[i], expected[i])) << got[i];
    };

    expectLines("IO::getInput", {entry("IO::getInput", "Input=0x5"), ok("IO::getInput"),
                                 entry("IO::getInput", "Input=0x0"), error("IO::getInput", "RdrState=0x84: ")});
    const std::string all = log.allText();
    EXPECT_EQ(std::string::npos, all.find("deadbeef")) << all;
    EXPECT_EQ(std::string::npos, all.find("cafef00d")) << all;
    expectLines("Diagnostic::readReaderDiagnostic", {entry("Diagnostic::readReaderDiagnostic", "")});
    expectLines("Diagnostic::readDiagnosticBuffer",
                {entry("Diagnostic::readDiagnosticBuffer", "dataSets=65536"),
                 error("Diagnostic::readDiagnosticBuffer", "LibError=-120: Command parameter error"),
                 entry("Diagnostic::readDiagnosticBuffer", "dataSets=10"),
                 error("Diagnostic::readDiagnosticBuffer", "RdrState=0x93: Data table overflow")});
    expectLines("Diagnostic::clearDiagnosticBuffer",
                {entry("Diagnostic::clearDiagnosticBuffer", ""), ok("Diagnostic::clearDiagnosticBuffer")});
    expectLines("Diagnostic::data", {});
    expectLines("IO::setOutput", {entry("IO::setOutput", "mode=0x04 OutCount= 3"), ok("IO::setOutput"),
                                  entry("IO::setOutput", "mode=0x04 OutCount= 256"),
                                  error("IO::setOutput", "LibError=-120: Command parameter error"),
                                  entry("IO::setOutput", "mode=16 OutCount= 2"), ok("IO::setOutput")});
}

// With logerror alone only the error lines of failing calls are written.
TEST_F(DiagIo, OnlyErrorLinesWithLogErrorAlone) {
    const LogFile log("logerror=on");
    if (base().getLogger()->logFlags() != KelmLogger::kLogError)
        GTEST_SKIP() << "the logger configuration was read before";
    connect([](sim::ReaderState& s) { s.diagAllModesStatus = 0x84; });

    uint32_t value = 0;
    EXPECT_EQ(0, io().getInput(value));
    EXPECT_EQ(0x84, diagnostic().readReaderDiagnostic());
    EXPECT_EQ(0, io().setOutput(0x01, {OutputSetting(1, 1, 1)}));
    EXPECT_EQ(kPayloadBuild, io().setOutput(std::vector<OutputSetting_04>{OutputSetting_04()}));
    EXPECT_EQ(kCommandParameter, diagnostic().readDiagnosticBuffer(70000));
    module_.reset();

    std::vector<std::string> lines;
    for (const std::string& line : log.lines())
        if (std::regex_search(line, std::regex(" KELM::(Diagnostic|IO)::"))) lines.push_back(line);
    ASSERT_EQ(2u, lines.size()) << joined(lines);
    EXPECT_TRUE(std::regex_search(lines[0], std::regex(" KELM::IO::setOutput:[0-9]+  ERROR :: LibError=-103: ")))
        << lines[0];
    EXPECT_TRUE(std::regex_search(lines[1], std::regex(" KELM::Diagnostic::readDiagnosticBuffer:[0-9]+  ERROR :: "
                                                       "LibError=-120: ")))
        << lines[1];
}

}  // namespace
