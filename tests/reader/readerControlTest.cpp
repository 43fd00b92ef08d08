// Reader control commands of the reader core end to end: ReaderBase over
// libquirn and TCP against the simulated reader, which records what it
// receives and answers what a test scripts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "IntRdrBase.h"
#include "KelmConnector.h"
#include "KelmDateTime.h"
#include "KelmKeys.h"
#include "KelmNoiseLevel.h"
#include "KelmRdrInfo.h"
#include "simReader.h"

namespace {

using KELM::Connector;
using KELM::Internal::ReaderBase;
using Bytes = std::vector<unsigned char>;

// Runs each control call of a reader object against a simulated reader over a local TCP connection
// and checks three things: the bytes sent, the returned result and the stored last result. The
// fixture connects afresh for each test; a test scripts answers per command code, makes calls and
// then reads the recorded requests back. That record grows for the length of a test, so checks
// compare its size before and after a call or look at its last entry. The last test builds its own
// simulator and reader instead, because the log configuration has to be in place before the reader
// exists.
class ReaderControl : public ::testing::Test {
protected:
    void SetUp() override { connectBase(); }
    // The reader goes first, so its connection is closed while the simulator is still running.
    void TearDown() override {
        base_.reset();
        sim_.stop();
    }

    // Listening comes first because it yields the port to connect to. The helper has to return
    // void: a failing ASSERT_EQ leaves the function with a plain return.
    void connectBase() {
        const int port = sim_.listenTcp();
        base_ = std::make_unique<ReaderBase>(KELM::BiDirectional);
        ASSERT_EQ(0, base_->connect(Connector::createTcpConnector("127.0.0.1", port)));
        // Bounds the wait of a call whose command has no scripted answer.
        ASSERT_EQ(0, base_->setReceiveTimeout(500));
    }
    // The reader answers command with exactly these payload bytes.
    void answer(unsigned char command, const Bytes& payload) {
        // The payload is captured by copy, since the handler runs after this function has
        // returned. Scripting the same command again replaces the earlier answer, which later
        // tests use to go from success to failure.
        sim_.onCommand(command, [payload](const sim::Request&) { return sim::Bytes(payload); });
    }
    // Scripts the shortest successful answer, the command code and a zero status: 0x63 is answered
    // with 63 00.
    void answerOk(std::initializer_list<unsigned char> commands) {
        for (unsigned char c : commands) answer(c, {c, 0x00});
    }
    // Returns copies in order of arrival, one entry per request, converted to the Bytes type the
    // expectations are written in.
    std::vector<Bytes> sent() const {
        std::vector<Bytes> out;
        for (const sim::Request& r : sim_.applicationCommands()) out.emplace_back(r.payload.begin(), r.payload.end());
        return out;
    }

    // Declared before base_ and therefore destroyed after it, the same order TearDown follows.
    sim::SimReader sim_{sim::Mode::OnePort};
    std::unique_ptr<ReaderBase> base_;
};

using Call = std::function<int(ReaderBase&)>;

// Six different bytes, so that a swapped or dropped one shows in the request, and so that the log
// test can search for them.
KELM::KeyMifareClassic mifareKey() {
    KELM::KeyMifareClassic key;
    key.keyType = 0x00;
    key.setKey({0x11, 0x12, 0x13, 0x14, 0x15, 0x16});
    return key;
}

// Each call, on a reader of the given type, sends exactly the request (or
// nothing when it is empty) and returns result, which is also the last
// result afterwards.
TEST_F(ReaderControl, CallsSendTheirCommandByReaderType) {
    answerOk({0x63, 0x64, 0x69, 0x6A, 0x85, 0x87, 0x89, 0xA0, 0xA2, 0xA3});
    // The two clock reads need data after the status to succeed. The bytes match noon below: 0x0C
    // 0x22 is 12:34, and in the 0x88 answer 0x14 0x18 is 20 and 24 for 2024, followed by month 5
    // and day 0x1F, 31.
    answer(0x86, {0x86, 0x00, 0x0C, 0x22, 0x00, 0x00});
    answer(0x88, {0x88, 0x00, 0x14, 0x18, 0x05, 0x1F, 0x00, 0x0C, 0x22, 0x00, 0x00});
    const KELM::DateTime noon(2024, 5, 31, 12, 34, 0, 0);
    struct Case {
        const char* what;
        uint32_t type;
        // Takes the reader as an argument, so a row holds no reference to the fixture.
        Call call;
        Bytes request;  // empty: nothing sent
        int result;
    };
    // The type decides which command a row expects, or whether one is sent. For RF on, the antenna
    // number is combined with 0x80 for the second argument and 0x10 for the third: antenna 3 with
    // both gives 0x93. Refused calls differ by code: -120 for a bad argument, -121 for DC on type
    // 84, -122 for a type with no clock and -101 for a hard reset on type 0. Antenna 5 with DC on
    // type 43 isolates the antenna check, as that type accepts DC.
    const Case cases[] = {
        {"RF controller reset", 84, [](ReaderBase& b) { return b.rfControllerReset(); }, {0x63}, 0},
        {"system reset mode 5", 84, [](ReaderBase& b) { return b.systemReset(0x05); }, {0x64, 0x05}, 0},
        {"hard reset, type 94: system reset 1", 94, [](ReaderBase& b) { return b.hardReset(); }, {0x64, 0x01}, 0},
        {"hard reset, type 44: system reset 1", 44, [](ReaderBase& b) { return b.hardReset(); }, {0x64, 0x01}, 0},
        {"hard reset, type 84: system reset 0", 84, [](ReaderBase& b) { return b.hardReset(); }, {0x64, 0x00}, 0},
        {"hard reset, type 303: system reset 0", 303, [](ReaderBase& b) { return b.hardReset(); }, {0x64, 0x00}, 0},
        {"hard reset, type 50: RF controller reset", 50, [](ReaderBase& b) { return b.hardReset(); }, {0x63}, 0},
        {"hard reset, type 85: RF controller reset", 85, [](ReaderBase& b) { return b.hardReset(); }, {0x63}, 0},
        {"hard reset, type 0: none", 0, [](ReaderBase& b) { return b.hardReset(); }, {}, -101},
        {"hard reset, type 140 is a system reset", 140, [](ReaderBase& b) { return b.hardReset(); }, {0x64, 0x00}, 0},
        {"RF reset", 84, [](ReaderBase& b) { return b.rfReset(); }, {0x69}, 0},
        {"RF off", 84, [](ReaderBase& b) { return b.rfOff(); }, {0x6A, 0x00}, 0},
        {"RF on, antenna 2, host mode kept", 84, [](ReaderBase& b) { return b.rfOn(2, true, false); }, {0x6A, 0x82}, 0},
        {"RF on, antenna 4", 84, [](ReaderBase& b) { return b.rfOn(4, false, false); }, {0x6A, 0x04}, 0},
        {"RF on with DC, type 43", 43, [](ReaderBase& b) { return b.rfOn(1, false, true); }, {0x6A, 0x11}, 0},
        {"RF on with DC, type 44", 44, [](ReaderBase& b) { return b.rfOn(3, true, true); }, {0x6A, 0x93}, 0},
        {"RF on with DC, type 84", 84, [](ReaderBase& b) { return b.rfOn(1, false, true); }, {}, -121},
        {"RF on, antenna 0", 43, [](ReaderBase& b) { return b.rfOn(0, false, false); }, {}, -120},
        {"RF on, antenna 5", 43, [](ReaderBase& b) { return b.rfOn(5, false, true); }, {}, -120},
        {"RF on, antenna -1", 43, [](ReaderBase& b) { return b.rfOn(-1, false, false); }, {}, -120},
        {"set clock, type 45: time only", 45, [noon](ReaderBase& b) { return b.setSystemClock(noon); },
         {0x85, 0x0C, 0x22, 0x00, 0x00}, 0},
        {"set clock, type 94: date and time", 94, [noon](ReaderBase& b) { return b.setSystemClock(noon); },
         {0x87, 0x14, 0x18, 0x05, 0x1F, 0x00, 0x0C, 0x22, 0x00, 0x00}, 0},
        {"set clock, type 84: no clock", 84, [noon](ReaderBase& b) { return b.setSystemClock(noon); }, {}, -122},
        {"get clock, type 77: time only", 77,
         [](ReaderBase& b) {
             KELM::DateTime t;
             return b.getSystemClock(t);
         },
         {0x86}, 0},
        {"get clock, type 863: date and time", 863,
         [](ReaderBase& b) {
             KELM::DateTime t;
             return b.getSystemClock(t);
         },
         {0x88}, 0},
        {"get clock, type 0: no clock", 0,
         [](ReaderBase& b) {
             KELM::DateTime t;
             return b.getSystemClock(t);
         },
         {}, -122},
        {"time zone", 84, [](ReaderBase& b) { return b.setSystemTimezone("CET"); },
         {0x89, 0x01, 0x03, 'C', 'E', 'T'}, 0},
        {"login with a reader id, most significant byte first", 84,
         [](ReaderBase& b) { return b.readerLogin("0a0B0C0D"); }, {0xA0, 0x0A, 0x0B, 0x0C, 0x0D}, 0},
        {"login with an id that is not hex", 84, [](ReaderBase& b) { return b.readerLogin("XYZ12345"); }, {}, -120},
        {"login with 7 characters", 84, [](ReaderBase& b) { return b.readerLogin("0A0B0C0"); }, {}, -120},
        {"login with 9 characters", 84, [](ReaderBase& b) { return b.readerLogin("0A0B0C0D0"); }, {}, -120},
        {"MIFARE key at address 7", 84, [](ReaderBase& b) { return b.writeTagAuthentKeyMifare(mifareKey(), 7); },
         {0xA2, 0x00, 0x07, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16}, 0},
        {"MIFARE key at address 8", 84, [](ReaderBase& b) { return b.writeTagAuthentKeyMifare(mifareKey(), 8); }, {},
         -120},
        {"ISO 14443 key at index 4", 84,
         [](ReaderBase& b) { return b.writeTagAuthentKeyIso14443(KELM::KeyMifareDesfire(), 4, true); }, {}, -120},
        {"UCODE DNA key at index 2", 84,
         [](ReaderBase& b) { return b.writeTagAuthentKeyUcodeDna(KELM::KeyAes(), 2, false); }, {}, -120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set for every row, because the rows share one reader and the type of the previous row
        // would otherwise stay.
        base_->setReaderType(c.type);
        // 77 is no row's result, so a call that forgets to store its own result is noticed, even
        // when that result is 0.
        base_->setLastResult(77);
        const size_t before = sent().size();
        EXPECT_EQ(c.result, c.call(*base_));
        EXPECT_EQ(c.result, base_->getLastResult());
        const std::vector<Bytes> got = sent();
        if (c.request.empty()) {
            // An unchanged count shows that the call was refused before anything went out.
            EXPECT_EQ(before, got.size());
        } else {
            // Exactly one new request; the assertion also guards back() against an empty list.
            ASSERT_EQ(before + 1, got.size());
            EXPECT_EQ(c.request, got.back());
        }
    }
}

// 2 means date and time, 1 time only and 0 no clock. The set clock rows above show the effect:
// type 94 sends 0x87, type 45 sends 0x85 and type 84 sends nothing.
TEST_F(ReaderControl, ClockSupportFollowsTheReaderType) {
    const std::pair<uint32_t, int> cases[] = {{43, 2},  {44, 2}, {94, 2}, {100, 2}, {101, 2}, {111, 2}, {303, 2},
                                              {351, 2}, {607, 2}, {863, 2}, {45, 1}, {54, 1},  {64, 1},  {77, 1},
                                              {84, 0},  {140, 0}, {0, 0}};
    for (const auto& [type, support] : cases) {
        base_->setReaderType(type);
        EXPECT_EQ(support, base_->getClockSupport()) << "type " << type;
    }
}

// Type 91 keeps the date from the hardware revision with bit 7 on, as the
// reader information stored last reports it.
TEST_F(ReaderControl, Type91ClockFollowsTheHardwareRevision) {
    answerOk({0x85, 0x87});
    const KELM::DateTime noon(2024, 5, 31, 12, 34, 0, 0);
    // 0x80 and 0xFF are the lowest and highest revisions with bit 7 on, 0x7F the highest with it
    // off. Only the first pair spells out its type; the braced ones after it take the same.
    for (const auto& [revision, command] : {std::pair<uint8_t, unsigned char>{0x80, 0x87}, {0xFF, 0x87}, {0x7F, 0x85}}) {
        KELM::ReaderInfo info;
        info.rfcFw.isRead = true;
        info.rfcFw.readerTypeLow = 91;
        info.rfcFw.hwRevision = revision;
        base_->setReaderInfo(info);
        // The type is never set directly here, so this confirms that it came from the stored
        // information.
        ASSERT_EQ(91u, base_->getReaderType());
        EXPECT_EQ(command == 0x87 ? 2 : 1, base_->getClockSupport());
        EXPECT_EQ(0, base_->setSystemClock(noon));
        // The first byte of a request is its command code, which tells the date form from the time
        // form.
        EXPECT_EQ(command, sent().back()[0]) << "revision " << static_cast<int>(revision);
    }
}

TEST_F(ReaderControl, StatusesAndRecordsComeBackFromTheReader) {
    // A nonzero status is handed back unchanged as a positive result, unlike the negative codes
    // for errors found on this side.
    answer(0x69, {0x69, 0x84});
    EXPECT_EQ(0x84, base_->rfReset());
    EXPECT_EQ(0x84, base_->getLastResult());

    KELM::NoiseLevel level;
    // Three 16-bit values follow the status, high byte first: 00 01 is 1, 02 00 is 0x200 and FF FF
    // is 0xFFFF.
    answer(0x6D, {0x6D, 0x00, 0x00, 0x01, 0x02, 0x00, 0xFF, 0xFF});
    EXPECT_EQ(0, base_->getNoiseLevel(level));
    EXPECT_EQ(1u, level.minimum);
    EXPECT_EQ(0x200u, level.average);
    EXPECT_EQ(0xFFFFu, level.maximum);
    // A failure still writes the record, with zeros.
    answer(0x6D, {0x6D, 0x01});
    EXPECT_EQ(0x01, base_->getNoiseLevel(level));
    EXPECT_EQ(0u, level.minimum);
    EXPECT_EQ(0u, level.average);
    EXPECT_EQ(0u, level.maximum);

    // Starts at a value that no answer here produces, so each outcome has to overwrite it.
    uint32_t input = 99;
    answer(0x74, {0x74, 0x00, 0x35});
    EXPECT_EQ(0, base_->getInput(input));
    EXPECT_EQ(0x35u, input);
    // The status is good but the data byte is absent: the result is -102 and the output becomes 0
    // instead of keeping 0x35.
    answer(0x74, {0x74, 0x00});
    EXPECT_EQ(-102, base_->getInput(input));
    EXPECT_EQ(0u, input);
    EXPECT_EQ(-102, base_->getLastResult());
}

TEST_F(ReaderControl, RawExchangeHandsOutTheWholeAnswer) {
    answer(0x52, {0x52, 0x00, 0xAA, 0xBB});
    std::vector<unsigned char> response;
    EXPECT_EQ(0, base_->transceive(Bytes{0x52, 0x01}, response));
    EXPECT_EQ(Bytes({0x52, 0x00, 0xAA, 0xBB}), response);

    // The status is the result.
    answer(0x52, {0x52, 0x84});
    EXPECT_EQ(0x84, base_->transceive(Bytes{0x52}, response));
    EXPECT_EQ(Bytes({0x52, 0x84}), response);
    EXPECT_EQ(0x84, base_->getLastResult());

    // An answer without a status byte: -102, its byte still handed out.
    answer(0x52, {0x52});
    EXPECT_EQ(-102, base_->transceive(Bytes{0x52}, response));
    EXPECT_EQ(Bytes({0x52}), response);
    std::string text;
    // The text form gives the same result and hands out the lone byte as two hex digits.
    EXPECT_EQ(-102, base_->transceive(std::string("52"), text));
    EXPECT_EQ("52", text);

    const size_t before = sent().size();
    // A marker value: a request refused for its length must leave the caller's buffer alone,
    // whereas a short answer, with the same -102, replaces it.
    response = {0xEE};
    EXPECT_EQ(-102, base_->transceive(Bytes(32761, 0x52), response));
    EXPECT_EQ(Bytes({0xEE}), response);
    EXPECT_EQ(before, sent().size());
    // The first exchange of the test went out byte for byte as given.
    EXPECT_EQ(Bytes({0x52, 0x01}), sent()[0]);
}

TEST_F(ReaderControl, RawExchangeAsTextIsPlainHex) {
    answer(0x52, {0x52, 0x00, 0x0A, 0xBC});
    std::string response;
    // Spaces and tabs between bytes are skipped and lower-case digits accepted, so this sends 52
    // 01 0F. The answer comes back in upper case without separators.
    EXPECT_EQ(0, base_->transceive(std::string("52 01\t0f"), response));
    EXPECT_EQ("52000ABC", response);
    // Secret commands are masked only in log lines: the login's status comes
    // back as it is.
    answer(0xA0, {0xA0, 0x13});
    EXPECT_EQ(0x13, base_->transceive(std::string("A001020304"), response));
    EXPECT_EQ("A013", response);
    const std::vector<Bytes> got = sent();
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(Bytes({0x52, 0x01, 0x0F}), got[0]);
    EXPECT_EQ(Bytes({0xA0, 0x01, 0x02, 0x03, 0x04}), got[1]);

    // In order: a character that is not hex, an odd number of digits, an odd number once the space
    // is skipped, and text for 32761 bytes, the length the binary form refuses too.
    const std::string refused[] = {"5G", "520", "52 0", std::string(2 * 32761, '5')};
    for (const std::string& request : refused) {
        response = "kept";
        // Only the first eight characters are printed, as the last request is 65522 characters
        // long.
        EXPECT_EQ(-102, base_->transceive(request, response)) << request.substr(0, 8);
        EXPECT_EQ(-102, base_->getLastResult());
        EXPECT_EQ("kept", response);
    }
    // Still the two requests from above, so none of the refused texts was sent.
    EXPECT_EQ(2u, sent().size());
}

// The logger reads its configuration once per process, before the first
// reader is created; ctest runs each test in a process of its own.
TEST(ReaderControlLog, KeysReachTheReaderInClearAndTheLogMasked) {
    // A writable array, because mkdtemp replaces the six X characters in place.
    char dir[] = "/tmp/kelm-control-log-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(dir));
    const std::string config = std::string(dir) + "/kelm.conf";
    {
        // The inner block closes the stream, so the configuration is completely on disk before the
        // reader below is created.
        std::ofstream out(config);
        out << "[OUTPUTTER]\nlogpath=" << dir << "\nlogfile=run\nlogfileshared=on\n"
            << "[KELM]\nlogpayload=on\nlogreaderbase=on\nlogerror=on\n";
    }
    ::setenv("KELM_LOGGER_CONGIG_FILE", config.c_str(), 1);
    sim::SimReader sim(sim::Mode::OnePort);
    const int port = sim.listenTcp();
    {
        // The reader lives in its own block and is gone before the simulator stops and the log is
        // read.
        ReaderBase base(KELM::BiDirectional);
        if ((base.getLogger()->logFlags() & 0x100u) == 0)
            GTEST_SKIP() << "the logger configuration was read before this test; run it on its own";
        ASSERT_EQ(0, base.connect(Connector::createTcpConnector("127.0.0.1", port)));
        sim.onCommand(0xA2, [](const sim::Request&) { return sim::Bytes{0xA2, 0x00}; });
        // One accepted key and two refused ones: the first must appear masked in the log, the
        // others must leave error lines and send nothing.
        EXPECT_EQ(0, base.writeTagAuthentKeyMifare(mifareKey(), 3));
        EXPECT_EQ(-120, base.writeTagAuthentKeyMifare(mifareKey(), 8));
        EXPECT_EQ(-120, base.writeTagAuthentKeyIso14443(KELM::KeyMifareDesfire(), 9, false));
    }
    sim.stop();
    // Asserted before element 0 is used; a count of 1 also shows that the refused keys never left.
    ASSERT_EQ(1u, sim.applicationCommands().size());
    EXPECT_EQ(sim::Bytes({0xA2, 0x00, 0x03, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16}), sim.applicationCommands()[0].payload);

    // The file name is the configured logfile value, run, followed by -KELM.log.
    std::ifstream in(std::string(dir) + "/run-KELM.log");
    std::stringstream text;
    text << in.rdbuf();
    const std::string log = text.str();
    // Command, second byte and address stay readable while each of the six key bytes becomes ##.
    // The next check makes sure the clear bytes appear nowhere else in the log.
    EXPECT_NE(std::string::npos, log.find("  >>   A2 00 03 ## ## ## ## ## ##")) << log;
    EXPECT_EQ(std::string::npos, log.find("11 12 13")) << log;
    for (const char* message : {"Invalid address=8", "Invalid index=9"}) {
        const size_t at = log.find(message);
        ASSERT_NE(std::string::npos, at) << message << "\n" << log;
        // Cuts out the part of the line in front of the message, where the level stands. With the
        // newline at 99 and the message at 150 it takes 50 characters from 100. On the first line
        // rfind returns npos, and the unsigned arithmetic wraps to start 0 and length at.
        const std::string line = log.substr(log.rfind('\n', at) + 1, at - log.rfind('\n', at) - 1);
        EXPECT_NE(std::string::npos, line.find(" ERROR :: ")) << line;
    }
    // Both files have to go first, since rmdir removes only an empty directory.
    std::remove((std::string(dir) + "/run-KELM.log").c_str());
    std::remove(config.c_str());
    ::rmdir(dir);
}

}  // namespace
