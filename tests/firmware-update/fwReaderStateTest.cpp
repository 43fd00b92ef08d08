// The update worker's handling of the reader, against the simulated reader
// over TCP in both request modes: reading and logging the reader's state,
// the receive timeout, the packet size, configuration pages and the EEPROM
// error, resets, inputs and the wait for a restarted people counter.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "FwUpdateClock.h"
#include "FwUpdateResult.h"
#include "fwClockScale.h"
#include "fwEngineRig.h"

namespace {

using fwtest::Bytes;
using fwtest::endsWith;
using fwtest::FwEngineRig;
namespace FwErr = KELM::Internal::FwErr;
using KELM::Internal::FwUpdateClock;
using KELM::Internal::FwUpdateMessenger;
using KELM::Internal::FwUpdateThread;
namespace FwMsgId = KELM::Internal::FwMsgId;
namespace FwMsgType = KELM::Internal::FwMsgType;

// Status bytes of the reader. The tests expect the worker to return them unchanged as positive
// results, while a failure without a reader status comes back negative.
constexpr uint8_t kEepromError = 0x10;
constexpr uint8_t kParameterRange = 0x11;
constexpr uint8_t kNotAvailable = 0x82;

// Each test runs once per request mode. The rig is a member built from the mode, so every test
// gets its own simulated reader, connection and worker, and nothing carries over between tests.
class ReaderHandling : public ::testing::TestWithParam<KELM::RequestMode> {
protected:
    void SetUp() override {
        // A failed assertion here makes GoogleTest skip the test body, so no test goes on with an
        // unconnected module or a null worker.
        ASSERT_TRUE(rig.connectTcp(kReceiveTimeoutMs));
        rig.catchLog();
        worker = rig.worker.get();
    }

    // The lines logged since the last call; each ends with its text.
    std::vector<std::string> lines() { return rig.logLines(); }
    // The lines since the last call are exactly these texts, in order.
    void expectLines(const std::vector<std::string>& texts) {
        // Taking the lines empties the log even when the check fails, so a call covers just what
        // was logged since the last one.
        const std::vector<std::string> got = lines();
        // The sizes must agree before the loop indexes got. The assertion leaves only this helper,
        // not the calling test, which runs on.
        ASSERT_EQ(texts.size(), got.size()) << joined(got);
        for (size_t i = 0; i < texts.size(); ++i) EXPECT_TRUE(endsWith(got[i], texts[i])) << got[i];
    }
    // The brackets show where an entry starts and ends, as a single log entry can itself hold line
    // breaks, like the reader information summary.
    static std::string joined(const std::vector<std::string>& v) {
        std::string out;
        for (const std::string& s : v) out += "[" + s + "]\n";
        return out;
    }
    // The requests of command the reader received.
    std::vector<Bytes> sentOf(uint8_t command) const {
        // The list is built from everything sent since the rig started, so counts grow over a
        // test. A test with several steps has to compare with an earlier count or include the
        // earlier requests.
        std::vector<Bytes> out;
        for (const Bytes& p : rig.sent())
            if (!p.empty() && p[0] == command) out.push_back(p);
        return out;
    }
    // The reader answers command from a counter of its requests (1 first).
    void answerByCount(uint8_t command, std::function<std::optional<Bytes>(unsigned)> answer) {
        // std::function needs a copyable callable and an atomic cannot be copied, so the counter
        // sits behind a shared_ptr. Copies of the handler then share one count, and a new call of
        // answerByCount starts again at 1.
        sim().onCommand(command, [count = std::make_shared<std::atomic<unsigned>>(0),
                                  answer](const sim::Request&) -> std::optional<sim::Bytes> {
            return answer(++*count);
        });
    }
    void setState(const std::function<void(sim::ReaderState&)>& change) { sim().updateState(change); }
    sim::SimReader& sim() { return rig.sim; }

    // The timeout set at connect. It differs from the values the tests set later, so a restored
    // timeout cannot be mistaken for a changed one.
    static constexpr int kReceiveTimeoutMs = 3000;
    FwEngineRig rig{GetParam()};
    // Owned by rig and null until SetUp has connected; it must not be deleted here.
    FwUpdateThread* worker = nullptr;
};

// The generator turns the mode into a readable test name suffix. GoogleTest requires these
// suffixes to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(RequestModes, ReaderHandling, ::testing::Values(KELM::BiDirectional, KELM::UniDirectional),
                         [](const ::testing::TestParamInfo<KELM::RequestMode>& info) {
                             return std::string(info.param == KELM::UniDirectional ? "TwoPort" : "OnePort");
                         });

// ---------------------------------------------------------------- reader information and diagnostics

TEST_P(ReaderHandling, ReaderInfoIsCopiedOnSuccessAndClearedOnFailure) {
    setState([](sim::ReaderState& s) { s.useReaderType(303); });
    EXPECT_EQ(0, worker->readReaderInfo());
    EXPECT_TRUE(worker->readerInfo.rfcFw.isRead);
    EXPECT_EQ(303u, worker->readerType());

    worker->logReaderInfo();
    // The expected text is made from the module's own record, so the check also shows that the
    // worker's copy holds the same data as the module's.
    const KELM::ReaderInfo info = rig.module.info();
    expectLines({"Read reader info",
                 "Reader information summary:\n" + info.getPartialReport(0x00) + info.getPartialReport(0x80)});

    // The first read left valid records behind. The refusal must clear them, or readerType would
    // go on reporting 303 for a reader that no longer says so.
    setState([](sim::ReaderState& s) { s.commandStatus[0x66] = kNotAvailable; });
    EXPECT_EQ(kNotAvailable, worker->readReaderInfo());
    EXPECT_FALSE(worker->readerInfo.rfcFw.isRead);
    EXPECT_FALSE(worker->readerInfo.deviceInfo.isRead);
    EXPECT_EQ(0u, worker->readerType());
    expectLines({"Read reader info"});
}

TEST_P(ReaderHandling, DiagnosticLinesShowBytesOfReadRecordsAndNameTheOthers) {
    // Mode 0x04 carries flags 8 to 15 first; byte A is flags 0 to 7.
    setState([](sim::ReaderState& s) { s.diagModes = {{0x01, {0xA5, 0x0C}}}; });
    // The simulated reader has only mode 0x01 here, yet the read as a whole succeeds. The missing
    // mode shows up just in its own record, which the log then calls invalid.
    EXPECT_EQ(0, worker->readReaderDiag());
    EXPECT_TRUE(worker->readerDiag.diagStatus.isRead);
    worker->logDiagStatus_01();
    worker->logDiagIntError_04();
    expectLines({"Read reader diag", "Reader diagnostic status: A=0xA5 B=0x0C",
                 "Invalid reader diagnostic internal error (mode 0x04)"});

    // The two modes differ in byte order: the answer 0C 01 of mode 0x04 is logged as A=0x01
    // B=0x0C, whereas A5 0C of mode 0x01 above kept its order.
    setState([](sim::ReaderState& s) { s.diagModes = {{0x01, {0x00, 0x00}}, {0x04, {0x0C, 0x01}}}; });
    EXPECT_EQ(0, worker->readReaderDiag());
    worker->logDiagIntError_04();
    expectLines({"Read reader diag", "Reader diagnostic internal error: A=0x01 B=0x0C"});

    // When the command itself is refused, the records of the successful read before it must not
    // survive, so both log lines turn to their invalid form.
    setState([](sim::ReaderState& s) { s.commandStatus[0x6E] = kNotAvailable; });
    EXPECT_EQ(kNotAvailable, worker->readReaderDiag());
    EXPECT_FALSE(worker->readerDiag.diagStatus.isRead);
    EXPECT_FALSE(worker->readerDiag.errorAndDecoderStatus.isRead);
    worker->logDiagStatus_01();
    worker->logDiagIntError_04();
    expectLines({"Read reader diag", "Invalid reader diagnostic status (mode 0x01)",
                 "Invalid reader diagnostic internal error (mode 0x04)"});
}

TEST_P(ReaderHandling, AdditionalInfoReadsDestinationVersionsOfType303Only) {
    setState([](sim::ReaderState& s) {
        s.useReaderType(303);
        s.firmware.reader.versions = {{{0x03, 1, 2, 3}}, {{0x04, 2, 0, 5}}};
    });
    ASSERT_EQ(0, worker->readReaderInfo());
    // Drops the line of the reader info read, so that the check below sees only what
    // readAdditionalInfo logs.
    lines();
    // A planted stale entry. The size of 2 further down holds only if the read empties the map
    // before it fills it.
    worker->destinationVersions[99] = ZkLibVersion(9, 9, 9, "");
    EXPECT_EQ(0, worker->readAdditionalInfo());
    // The first byte of a version record is the map key and the other three are the version: 03 01
    // 02 03 becomes entry 3 with 01.02.03.
    ASSERT_EQ(2u, worker->destinationVersions.size());
    EXPECT_EQ("01.02.03", worker->destinationVersions[3].toString(2));
    EXPECT_EQ("02.00.05", worker->destinationVersions[4].toString(2));
    EXPECT_EQ((std::vector<Bytes>{{0x0F, 0x00, 0x0A, 0x00, 0x00, 0x00}}), sentOf(0x0F));
    expectLines({"Read destination versions"});

    // A refused read leaves no versions behind.
    setState([](sim::ReaderState& s) { s.commandStatus[0x0F] = kNotAvailable; });
    EXPECT_EQ(kNotAvailable, worker->readAdditionalInfo());
    EXPECT_TRUE(worker->destinationVersions.empty());
    lines();

    // Another reader type has none: nothing is sent, the old ones are gone.
    setState([](sim::ReaderState& s) {
        s.commandStatus.clear();
        s.useReaderType(100);
    });
    // The worker goes by the type in its own readerInfo copy, so changing the simulated reader has
    // no effect on it until the information is read again.
    ASSERT_EQ(0, worker->readReaderInfo());
    lines();
    worker->destinationVersions[3] = ZkLibVersion(1, 2, 3, "");
    EXPECT_EQ(0, worker->readAdditionalInfo());
    EXPECT_TRUE(worker->destinationVersions.empty());
    // The two requests are the successful and the refused read made as type 303; type 100 added
    // none.
    EXPECT_EQ(2u, sentOf(0x0F).size());
    expectLines({});
}

// ---------------------------------------------------------------- receive timeout

TEST_P(ReaderHandling, RestoreGivesBackTheTimeoutBeforeTheFirstChangeOnce) {
    ASSERT_EQ(kReceiveTimeoutMs, rig.module.receiveTimeout());
    // The first change saves 3000. The second finds a saved value and leaves it alone; otherwise
    // the restore would give back 5000.
    worker->changeReceiveTimeout(5000);
    worker->changeReceiveTimeout(7000);
    EXPECT_EQ(7000, rig.module.receiveTimeout());
    worker->restoreReceiveTimeout();
    EXPECT_EQ(kReceiveTimeoutMs, rig.module.receiveTimeout());
    // A value of -1 means nothing is saved, so the next change saves afresh.
    EXPECT_EQ(-1, worker->savedReceiveTimeout);
    expectLines({"Receive timeout changed: 5000 msec", "Receive timeout changed: 7000 msec",
                 "Receive timeout restored: 3000 msec"});

    // With nothing saved, a restore must neither set nor log anything, so a timeout set directly
    // on the module stays.
    rig.module.setReceiveTimeout(4000);
    worker->restoreReceiveTimeout();
    EXPECT_EQ(4000, rig.module.receiveTimeout());
    expectLines({});
}

TEST_P(ReaderHandling, ATimeoutOfZeroOrLessIsNotSet) {
    for (int ms : {0, -1}) {
        worker->changeReceiveTimeout(ms);
        EXPECT_EQ(kReceiveTimeoutMs, rig.module.receiveTimeout()) << ms;
        EXPECT_EQ(-1, worker->savedReceiveTimeout) << ms;
    }
    expectLines({});
}

TEST_P(ReaderHandling, AfterATimeoutOfZeroASilentReaderStillTimesOut) {
    rig.module.setReceiveTimeout(300);
    worker->changeReceiveTimeout(0);
    // An empty optional makes the simulated reader stay silent, so only the receive timeout can
    // end the command.
    sim().onCommand(0x77, [](const sim::Request&) -> std::optional<sim::Bytes> { return std::nullopt; });

    // The old limit of 300 ms ends the command. Were the limit gone, it
    // would wait for ever: the disconnect after 10 s ends it then, so that
    // the test fails instead of hanging.
    const auto t0 = std::chrono::steady_clock::now();
    // The query runs on its own thread so that this one can watch the time and step in.
    std::future<int> query = std::async(std::launch::async, [this] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        return worker->payload->getPeopleCounterValue(a, b, c, d);
    });
    const bool answered = query.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // This must come before get(), which would otherwise block for as long as the command does.
    if (!answered) rig.module.disconnect();
    const int r = query.get();
    EXPECT_TRUE(answered) << "the command waited without a time limit";
    // The bound lies 50 ms below the limit of 300 ms to leave room for timer tolerance, yet is
    // high enough to catch a command that fails at once.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(250)) << "not the old limit";
    EXPECT_LT(r, 0);
}

// ---------------------------------------------------------------- configuration pages and EEPROM errors

// The configuration of a reader of type 100: 64 EEPROM pages, read with 0x80.
class ConfigPages : public ReaderHandling {
protected:
    void SetUp() override {
        // The base fixture has to connect first, since the next line needs the rig's connected
        // module.
        ReaderHandling::SetUp();
        ASSERT_EQ(0, rig.module.setReaderType(100));
    }
    void pageStatus(uint16_t page, uint8_t status) {
        setState([=](sim::ReaderState& s) { s.eeprom.readStatus[page] = status; });
    }
    // The EEPROM pages read, in order.
    std::vector<unsigned> pagesRead() const {
        std::vector<unsigned> out;
        // The page is in the low seven bits of the second byte. A request of any other length is
        // listed as 0xFFFF, which matches no page and so makes the comparison fail visibly.
        for (const Bytes& p : sentOf(0x80)) out.push_back(p.size() == 2 ? p[1] & 0x7Fu : 0xFFFFu);
        return out;
    }
};

// A derived fixture does not inherit the instantiation of its base, so without this one its tests
// would not run in either mode.
INSTANTIATE_TEST_SUITE_P(RequestModes, ConfigPages, ::testing::Values(KELM::BiDirectional, KELM::UniDirectional),
                         [](const ::testing::TestParamInfo<KELM::RequestMode>& info) {
                             return std::string(info.param == KELM::UniDirectional ? "TwoPort" : "OnePort");
                         });

TEST_P(ConfigPages, TheFirstReadablePageIsFoundOnceAndReadDirectlyAfterwards) {
    pageStatus(1, kParameterRange);
    pageStatus(2, kParameterRange);
    EXPECT_EQ(0, worker->readAValidConfigPage());
    // The search goes 1, 2, 3 and remembers 3, the first page not refused. The second call
    // therefore adds a single read of page 3 instead of searching again.
    EXPECT_EQ(3, worker->validConfigPage);
    EXPECT_EQ((std::vector<unsigned>{1, 2, 3}), pagesRead());
    EXPECT_EQ(0, worker->readAValidConfigPage());
    EXPECT_EQ((std::vector<unsigned>{1, 2, 3, 3}), pagesRead());
    expectLines({"Read a valid config page", "Read a valid config page"});
}

TEST_P(ConfigPages, NoPageOfNinetyNineGivesParameterRangeAndKeepsNone) {
    // A reader of type 303 addresses pages with 16 bits (0x8A), so all 99 go out.
    ASSERT_EQ(0, rig.module.setReaderType(303));
    // The module and the simulated reader hold the type separately, and both must agree for the
    // 16-bit page requests to go out and be understood.
    setState([](sim::ReaderState& s) { s.useReaderType(303); });
    sim().onCommand(0x8A, [](const sim::Request&) -> std::optional<sim::Bytes> {
        return sim::Bytes{0x8A, kParameterRange};
    });
    EXPECT_EQ(kParameterRange, worker->readAValidConfigPage());
    EXPECT_EQ(-1, worker->validConfigPage);
    const std::vector<Bytes> reads = sentOf(0x8A);
    // Page numbers run from 1 to 99, so the byte before the page number stays 0x00 in every
    // request.
    ASSERT_EQ(99u, reads.size());
    for (size_t i = 0; i < reads.size(); ++i)
        EXPECT_EQ((Bytes{0x8A, 0x02, 0x01, 0x01, 0x00, static_cast<uint8_t>(i + 1), 0x01}), reads[i]);
}

// One row of the table: setUp prepares the reader, result is the expected return value, softResets
// the resets the reader carried out, and an empty message means that nothing may be posted.
struct EepromCase {
    const char* name;
    std::function<void()> setUp;
    int result;
    unsigned softResets;
    std::optional<KELM::FwUpdateMessage> message;
};

TEST_P(ConfigPages, EepromErrorHandling) {
    // At this scale the 2000 ms wait after a reset takes 2 ms.
    fwtest::ClockScale fast(0.001);
    KELM::FwUpdateMessage note = FwUpdateMessenger::event(FwMsgId::ConfigurationReset);
    KELM::FwUpdateMessage unexpected = FwUpdateMessenger::info(FwUpdateMessenger::kUnexpectedStatusText);
    // A soft reset that makes the EEPROM readable again.
    auto resetClears = [this] {
        // This handler takes the place of the simulated reader's own answer, so it has to count
        // the reset itself for the check of softResets to hold.
        sim().onCommand(0x63, [this](const sim::Request&) -> std::optional<sim::Bytes> {
            sim().updateState([](sim::ReaderState& s) {
                ++s.rfControllerResets;
                s.eeprom.readStatus.clear();
            });
            return sim::SimReader::ok(0x63);
        });
    };
    // Only the EEPROM error leads to a reset. If the page still fails after it, the result is
    // EepromError; a refused reset returns its own status; another status such as 0x15 only posts
    // a text and counts as success.
    const EepromCase cases[] = {
        {"readable", [] {}, 0, 0, std::nullopt},
        {"cleared by the reset",
         [&] {
             pageStatus(1, kEepromError);
             resetClears();
         },
         0, 1, note},
        {"not cleared by the reset", [this] { pageStatus(1, kEepromError); }, FwErr::EepromError, 1, std::nullopt},
        {"reset refused",
         [this] {
             pageStatus(1, kEepromError);
             setState([](sim::ReaderState& s) { s.commandStatus[0x63] = kNotAvailable; });
         },
         kNotAvailable, 0, std::nullopt},
        {"another status", [this] { pageStatus(1, 0x15); }, 0, 0, unexpected},
    };
    for (const EepromCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the page found by an earlier row, so that the search starts at page 1 again,
        // where the rows place their error.
        worker->validConfigPage = -1;
        setState([](sim::ReaderState& s) {
            s.eeprom.readStatus.clear();
            s.commandStatus.clear();
            s.rfControllerResets = 0;
        });
        // Removes the handler of the second row. Left in place, it would clear the error in the
        // third row too, which must stay uncleared.
        sim().onCommand(0x63, nullptr);
        c.setUp();

        EXPECT_EQ(c.result, worker->checkAndHandle_EepromError(2000));
        EXPECT_EQ(c.softResets, sim().state().rfControllerResets);
        // Taking the messages in every row keeps those of one row out of the count of the next.
        const std::vector<KELM::FwUpdateMessage> posted = rig.messages();
        if (c.message) {
            ASSERT_EQ(1u, posted.size());
            EXPECT_EQ(c.message->type, posted[0].type);
            EXPECT_EQ(c.message->id, posted[0].id);
            EXPECT_EQ(c.message->text, posted[0].text);
        } else {
            // The text after the check is evaluated only if it fails, that is, when there is a
            // first message, so the index is valid.
            EXPECT_TRUE(posted.empty()) << posted[0].text;
        }
    }
    // The two expected messages must differ in type, or the table could not tell a reset event
    // from a plain text.
    EXPECT_EQ(FwMsgType::Event, note.type);
    EXPECT_EQ(FwMsgType::Text, unexpected.type);
}

TEST_P(ConfigPages, AFailingPageReadPassesThroughWithoutReset) {
    // An answer without a status byte is no reader status but an error.
    sim().onCommand(0x80, [](const sim::Request&) -> std::optional<sim::Bytes> { return sim::Bytes{0x80}; });
    EXPECT_LT(worker->checkAndHandle_EepromError(2000), 0);
    EXPECT_EQ(0u, sim().state().rfControllerResets);
    EXPECT_TRUE(rig.messages().empty());
}

// ---------------------------------------------------------------- resets

TEST_P(ReaderHandling, HardResetSendsTheModeRaw) {
    for (uint8_t mode : {0x80, 0x00}) {
        EXPECT_EQ(0, worker->hardReset(mode));
        // The mode byte has to follow the command unchanged, 0x00 as well as 0x80.
        EXPECT_EQ((Bytes{0x64, mode}), sentOf(0x64).back());
        expectLines({"Hard reset"});
    }
    EXPECT_EQ(2u, sentOf(0x64).size());
}

TEST_P(ReaderHandling, SoftResetWaitsOnlyAfterSuccess) {
    fwtest::ClockScale scale(0.01);
    auto t0 = FwUpdateClock::Clock::now();
    EXPECT_EQ(0, worker->softReset(2000));
    // 2000 ms of engine time are 20 ms at scale 0.01. This is a lower bound only, as a loaded
    // machine may take longer.
    EXPECT_GE(FwUpdateClock::Clock::now() - t0, FwUpdateClock::scaled(2000));
    EXPECT_EQ(1u, sim().state().rfControllerResets);
    expectLines({"Soft reset"});

    // A refused reset returns its status without the wait (here 10 minutes
    // of engine time, 6 s of real time).
    setState([](sim::ReaderState& s) { s.commandStatus[0x63] = kNotAvailable; });
    t0 = FwUpdateClock::Clock::now();
    EXPECT_EQ(kNotAvailable, worker->softReset(600000));
    EXPECT_LT(FwUpdateClock::Clock::now() - t0, FwUpdateClock::scaled(600000));
    expectLines({"Soft reset"});
}

// ---------------------------------------------------------------- inputs

struct InputCase {
    const char* name;
    // Gets the number of the read, 1 first, and gives the whole answer: command, status, then the
    // input bits.
    std::function<std::optional<Bytes>(unsigned read)> answer;
    int result;
    size_t reads;
};

// The mask 0x01 asks for the first input. 0x02 never matches it, and the 20 reads in 10000 ms come
// to one per 500 ms. 0x03 matches although another input is set as well. A refused read ends the
// wait at once.
TEST_P(ReaderHandling, WaitForInput) {
    fwtest::ClockScale fast(0.001);
    const InputCase cases[] = {
        // Another input set does not count.
        {"never set", [](unsigned) { return Bytes{0x74, 0x00, 0x02}; }, FwErr::KeyPressTimeout, 20},
        {"set on the third read",
         [](unsigned n) { return Bytes{0x74, 0x00, static_cast<uint8_t>(n < 3 ? 0x00 : 0x03)}; }, 0, 3},
        {"read refused", [](unsigned) { return Bytes{0x74, kNotAvailable}; }, kNotAvailable, 1},
    };
    size_t before = 0;
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Installs a fresh counter, so the third read means the third of this row.
        answerByCount(0x74, c.answer);
        EXPECT_EQ(c.result, worker->waitForInput(10000, 0x01));
        const size_t reads = sentOf(0x74).size();
        // The reader's record keeps the requests of earlier rows, so only the difference belongs
        // to this one.
        EXPECT_EQ(c.reads, reads - before);
        before = reads;
    }
}

TEST_P(ReaderHandling, GetInputGivesTheReadersInputs) {
    setState([](sim::ReaderState& s) { s.inputs = 0x5A; });
    unsigned inputs = 0;
    EXPECT_EQ(0, worker->getInput(inputs));
    EXPECT_EQ(0x5Au, inputs);
}

// ---------------------------------------------------------------- people counter

TEST_P(ReaderHandling, PeopleCounterAnsweringAtOnce) {
    // The second argument is a delay before the first query. With 0 and a reader that answers,
    // exactly one query goes out and no time is spent.
    EXPECT_EQ(0, worker->waitOnPeopleCounterReboot(5000, 0));
    EXPECT_EQ((std::vector<Bytes>{{0x77, 0x00}}), sentOf(0x77));
}

TEST_P(ReaderHandling, PeopleCounterQueriesArePacedUntilItAnswers) {
    fwtest::ClockScale scale(0.01);
    // Three answers without a status byte fail at once, the fourth is whole.
    answerByCount(0x77, [](unsigned n) -> std::optional<Bytes> {
        // The bare command byte fails without using up the receive timeout, so the time measured
        // below comes from the pauses between queries.
        if (n <= 3) return Bytes{0x77};
        return sim::SimReader::ok(0x77, Bytes(16, 0x00));
    });
    const auto t0 = FwUpdateClock::Clock::now();
    EXPECT_EQ(0, worker->waitOnPeopleCounterReboot(60000, 0));
    // Three failed queries with a pause of 1000 ms after each make 3000 ms, which is 30 ms at this
    // scale.
    EXPECT_GE(FwUpdateClock::Clock::now() - t0, FwUpdateClock::scaled(3000));
    EXPECT_EQ(4u, sentOf(0x77).size());
}

TEST_P(ReaderHandling, PeopleCounterGoneTimesOutWithoutSpinning) {
    fwtest::ClockScale scale(0.01);
    worker->payload->setLogging(true);  // each failed query logs its own line
    sim().stop();  // no connection, and no listener to connect to again
    const auto t0 = FwUpdateClock::Clock::now();
    EXPECT_EQ(FwErr::ReconnectTimeout, worker->waitOnPeopleCounterReboot(5000, 2000));
    // The delay of 2000 ms comes on top of the timeout of 5000 ms, so the wait lasts at least 7000
    // ms, or 70 ms at this scale.
    EXPECT_GE(FwUpdateClock::Clock::now() - t0, FwUpdateClock::scaled(7000));
    // The stopped reader can record no requests, so the queries are counted by the lines they log.
    size_t queries = 0;
    for (const std::string& line : lines())
        if (line.find("Transceive returned ") != std::string::npos) ++queries;
    EXPECT_GE(queries, 1u);
    // One query per second for 5 seconds gives at most six, counting both ends. A loop without
    // pauses would log far more, while a slow machine may manage fewer, hence the loose lower
    // bound.
    EXPECT_LE(queries, 6u);
}

// ---------------------------------------------------------------- packet size

TEST(PacketSize, CappedByConnectorType) {
    struct Case {
        int type;
        unsigned long size;
        unsigned long expected;
    };
    // Serial is capped at 1024 and USB at 4000, and a size at or below the cap stays as it is.
    // TCP, Bluetooth LE and an unknown type 0 pass 65536 through.
    const Case cases[] = {
        {FwUpdateThread::kSerial, 2048, 1024},   {FwUpdateThread::kSerial, 1000, 1000},
        {FwUpdateThread::kUsb, 4096, 4000},      {FwUpdateThread::kUsb, 4000, 4000},
        {FwUpdateThread::kTcp, 65536, 65536},    {FwUpdateThread::kBluetoothLe, 65536, 65536},
        {0, 65536, 65536},
    };
    // No reader module is needed, as the cap is chosen by connector.type, which the loop sets
    // directly.
    FwUpdateThread worker(nullptr);
    for (const Case& c : cases) {
        worker.connector.type = c.type;
        // checkMaxPacketSize changes its argument in place, so it gets a copy and the table row
        // stays intact for the failure text.
        unsigned long size = c.size;
        worker.checkMaxPacketSize(size);
        EXPECT_EQ(c.expected, size) << "type " << c.type << ", size " << c.size;
    }
}

}  // namespace
