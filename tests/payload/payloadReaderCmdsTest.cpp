// Reset, RF and I/O commands end to end against the simulated reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/KelmOutSett.h"
#include "records/KelmOutSett04.h"
#include "payloadCommandFixture.h"

namespace {

using KELM::OutputSetting;
using KELM::OutputSetting_04;
using KELM::Payload::PlBase;
using KELM::Payload::PlBuf;
using payloadtest::Bytes;
using payloadtest::cat;
using payloadtest::cursorIndex;
using payloadtest::Operation;

using ReaderCommands = payloadtest::PayloadCommand;

// Command bytes that the tests below hand to answerStatus, so that each of these requests gets a
// plain status answer. Commands that return data need a fuller answer on top of that.
const std::vector<unsigned char> kAllCommands = {0x63, 0x64, 0x69, 0x6A, 0x6D, 0x72, 0x74};

// Captures the list by value, because the operation is stored in a case table and runs long after
// the temporary vector passed in is gone.
Operation outputs04(std::vector<OutputSetting_04> settings) {
    return [settings](PlBase& pl, PlBuf& buf) { return pl.setOutput_72_04(buf, settings); };
}

TEST_F(ReaderCommands, RequestsCarryTheArgumentsInTheirLayout) {
    // Noise level and inputs are given longer answers after this, since a bare status would make
    // them fail with -102: one needs six data bytes for three 16-bit values, the other a single
    // byte.
    answerStatus(kAllCommands, 0x00);
    answer(0x6D, {0x6D, 0x00, 0, 0, 0, 0, 0, 0});
    answer(0x74, {0x74, 0x00, 0x00});
    // Fills a buzzer entry, whose used part is 11 bytes, up to the 16 bytes that each extended
    // entry takes.
    const Bytes zeros5(5, 0x00);
    struct Case {
        const char* what;
        Operation op;
        Bytes request;
    };
    // Multi-byte values go high byte first, and a count byte precedes the entries. An extended
    // entry starts with number, type and a four-byte time. For settingBuzzer(3, 1, 0x0102, 0x0304,
    // 100) that gives 03 04 00 00 00 64, then param2 as 03 04, param1 as 01 02 and the mode 01
    // last. LED, relay and vibrator have the mode right behind the time instead.
    const Case cases[] = {
        {"RF controller reset", [](PlBase& pl, PlBuf& b) { return pl.rfControllerReset_63(b); }, {0x63}},
        {"system reset mode 0", [](PlBase& pl, PlBuf& b) { return pl.systemReset_64(b, 0x00); }, {0x64, 0x00}},
        {"system reset mode 0x81", [](PlBase& pl, PlBuf& b) { return pl.systemReset_64(b, 0x81); }, {0x64, 0x81}},
        {"RF reset", [](PlBase& pl, PlBuf& b) { return pl.rfReset_69(b); }, {0x69}},
        {"RF off", [](PlBase& pl, PlBuf& b) { return pl.rfOutput_6A(b, 0x00); }, {0x6A, 0x00}},
        {"RF on", [](PlBase& pl, PlBuf& b) { return pl.rfOutput_6A(b, 0x83); }, {0x6A, 0x83}},
        {"noise level",
         [](PlBase& pl, PlBuf& b) {
             // The values read are of no interest here; only the request bytes are compared.
             uint16_t a = 0, m = 0, x = 0;
             return pl.getNoiseLevel_6D(b, a, m, x);
         },
         {0x6D}},
        {"inputs",
         [](PlBase& pl, PlBuf& b) {
             unsigned char in = 0;
             return pl.getInput_74(b, in);
         },
         {0x74}},
        {"outputs, one entry",
         [](PlBase& pl, PlBuf& b) { return pl.setOutput_72(b, 0x05, {OutputSetting(1, 2, 0x1234)}); },
         {0x72, 0x05, 0x01, 0x01, 0x02, 0x12, 0x34}},
        {"outputs, two entries in list order",
         [](PlBase& pl, PlBuf& b) {
             // Output 3 stands before output 1 on purpose, so a sorted request would fail the
             // comparison.
             return pl.setOutput_72(b, 0x00, {OutputSetting(3, 0x10, 0xFFFF), OutputSetting(1, 0x01, 0x0001)});
         },
         {0x72, 0x00, 0x02, 0x03, 0x10, 0xFF, 0xFF, 0x01, 0x01, 0x00, 0x01}},
        {"extended outputs, empty list", outputs04({}), {0x72, 0x04, 0x00}},
        {"buzzer", outputs04({OutputSetting_04::settingBuzzer(3, 1, 0x0102, 0x0304, 100)}),
         cat({{0x72, 0x04, 0x01, 0x03, 0x04, 0x00, 0x00, 0x00, 0x64, 0x03, 0x04, 0x01, 0x02, 0x01}, zeros5})},
        {"LED: mode in byte 6, parameters not sent",
         outputs04({OutputSetting_04::settingLed(7, 0x12, 0x01020304)}),
         cat({{0x72, 0x04, 0x01, 0x07, 0x02, 0x01, 0x02, 0x03, 0x04, 0x12}, Bytes(9, 0x00)})},
        {"vibrator: largest param1 and mode",
         outputs04({OutputSetting_04::settingVibrator(1, 255, 65535, 5)}),
         cat({{0x72, 0x04, 0x01, 0x01, 0x05, 0x00, 0x00, 0x00, 0x05, 0xFF, 0xFF, 0xFF}, Bytes(7, 0x00)})},
        {"digital output and relay; default number -1 gives 0xFF",
         outputs04({OutputSetting_04::settingDigital(-1, 0, 0), OutputSetting_04::settingRelais(2, 3, 0xFFFFFFFF)}),
         cat({{0x72, 0x04, 0x02},
              {0xFF, 0x01}, Bytes(14, 0x00),
              {0x02, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0x03}, Bytes(9, 0x00)})},
        {"buzzer with param2 0xFFFE",
         outputs04({OutputSetting_04::settingBuzzer(0x04, 0, 0, 0xFFFE, 0)}),
         cat({{0x72, 0x04, 0x01, 0x04, 0x04, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFE, 0x00, 0x00, 0x00}, zeros5})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectSent(c.op, c.request);
    }
}

// The reader would answer 0x72 with status 0, so a request that slipped past the checks would show
// up both as a wrong result and as an extra sent entry.
TEST_F(ReaderCommands, FailedArgumentChecksSendNothingAndLogTheResult) {
    answerStatus(kAllCommands, 0x00);
    // One entry more than the single count byte can express; 256 would go out as 0.
    const std::vector<OutputSetting> many(256, OutputSetting(1, 1, 1));
    // Used as the second entry of a list, to show that one bad entry stops the whole request,
    // including the good entry before it.
    OutputSetting_04 badMode = OutputSetting_04::settingLed(1, 256, 0);
    struct Case {
        const char* what;
        Operation op;
        int result;
    };
    // -120 stands for a list of unusable length, -103 for an entry with a field out of range.
    // Types 1 to 5 are accepted, and a number may be -1 but not -2. Without the checks, values
    // would be cut to their field width: number 0x104 would go as 4, param1 70000 as 4464.
    const Case cases[] = {
        {"outputs, empty list", [](PlBase& pl, PlBuf& b) { return pl.setOutput_72(b, 0, {}); }, -120},
        {"outputs, 256 entries", [&](PlBase& pl, PlBuf& b) { return pl.setOutput_72(b, 0, many); }, -120},
        {"extended, 256 entries",
         outputs04(std::vector<OutputSetting_04>(256, OutputSetting_04::settingLed(1, 1, 1))), -120},
        {"type 0 (default record)", outputs04({OutputSetting_04()}), -103},
        {"type 6", outputs04({[] {
             OutputSetting_04 s = OutputSetting_04::settingLed(1, 1, 1);
             // Set by hand, because the setting functions used here produce only types 1 to 5.
             s.type = 6;
             return s;
         }()}),
         -103},
        {"vibrator param1 70000", outputs04({OutputSetting_04::settingVibrator(1, 1, 70000, 0)}), -103},
        {"buzzer param1 65536", outputs04({OutputSetting_04::settingBuzzer(1, 1, 65536, 0, 0)}), -103},
        {"buzzer param2 65536", outputs04({OutputSetting_04::settingBuzzer(1, 1, 0, 65536, 0)}), -103},
        {"mode 256 behind a good entry", outputs04({OutputSetting_04::settingDigital(1, 1, 1), badMode}), -103},
        // Negative fields and numbers past a byte would go as other values.
        {"vibrator param1 -1", outputs04({OutputSetting_04::settingVibrator(1, 1, -1, 0)}), -103},
        {"buzzer param2 -2", outputs04({OutputSetting_04::settingBuzzer(1, 1, 0, -2, 0)}), -103},
        {"mode -1", outputs04({OutputSetting_04::settingLed(1, -1, 1)}), -103},
        {"number 0x104", outputs04({OutputSetting_04::settingBuzzer(0x104, 0, 0, 0, 0)}), -103},
        {"number -2", outputs04({OutputSetting_04::settingDigital(-2, 0, 0)}), -103},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto logger = logWith(payloadtest::kLogErrorOnly);
        // The list of sent requests may already hold entries, so the size is compared before and
        // after the call.
        const size_t before = sent().size();
        EXPECT_EQ(c.result, run(c.op));
        EXPECT_EQ(before, sent().size());
        // Comparing the whole list also proves that the error is logged exactly once.
        EXPECT_EQ(std::vector<std::string>({"LibError=" + std::to_string(c.result)}), logger->messages());
        const std::vector<std::string> lines = logger->lines();
        ASSERT_EQ(1u, lines.size());
        // Matches the beginning of the name only, so the line fits both setOutput_72 and
        // setOutput_72_04.
        EXPECT_NE(std::string::npos, lines[0].find(" KELM::Payload::PlBase::setOutput_72"));
        pl_.setLogger(nullptr);
    }
    // Parameters a digital output, LED or relay does not carry are not checked.
    OutputSetting_04 led = OutputSetting_04::settingLed(1, 1, 1);
    led.param1 = 70000;
    led.param2 = 70000;
    // Gets 0 from the status answer set at the top of the test, so this request does reach the
    // reader.
    EXPECT_EQ(0, pl_.setOutput_72_04(*buf_, {led}));
}

TEST_F(ReaderCommands, AnswerDataIsReadOnlyFromACompleteStatusZeroAnswer) {
    struct Case {
        const char* what;
        Bytes noiseAnswer;
        Bytes inputAnswer;
        int result;
        // Tells whether the output arguments are expected to be written.
        bool read;
    };
    // The short noise answer holds four of its six data bytes, the short input answer none. The
    // status 0x84 answers carry full data, which must still be ignored.
    const Case cases[] = {
        {"status 0", {0x6D, 0x00, 0x00, 0x01, 0x02, 0x03, 0xFF, 0xFE}, {0x74, 0x00, 0x5A}, 0, true},
        {"further bytes ignored", {0x6D, 0x00, 0x00, 0x01, 0x02, 0x03, 0xFF, 0xFE, 0x77}, {0x74, 0x00, 0x5A, 0x99},
         0, true},
        {"data too short", {0x6D, 0x00, 0x00, 0x01, 0x02, 0x03}, {0x74, 0x00}, -102, false},
        {"reader status", {0x6D, 0x84, 0x00, 0x01, 0x02, 0x03, 0xFF, 0xFE}, {0x74, 0x84, 0x5A}, 0x84, false},
        {"answer without status", {0x6D}, {0x74}, -102, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answer(0x6D, c.noiseAnswer);
        answer(0x74, c.inputAnswer);
        auto logger = logWith(payloadtest::kLogErrorOnly);
        // Start values that differ from the answer data, so an argument written in spite of a
        // failure is noticed.
        uint16_t minimum = 7, average = 8, maximum = 9;
        unsigned char input = 0x11;
        EXPECT_EQ(c.result, pl_.getNoiseLevel_6D(*buf_, minimum, average, maximum));
        EXPECT_EQ(c.result, pl_.getInput_74(*buf_, input));
        if (c.read) {
            // Each value is read high byte first: 02 03 becomes 0x0203.
            EXPECT_EQ(0x0001, minimum);
            EXPECT_EQ(0x0203, average);
            EXPECT_EQ(0xFFFE, maximum);
            EXPECT_EQ(0x5A, input);
            EXPECT_TRUE(logger->messages().empty());
        } else {
            EXPECT_EQ(7, minimum);
            EXPECT_EQ(8, average);
            EXPECT_EQ(9, maximum);
            EXPECT_EQ(0x11, input);
            const std::string line = KELM::Payload::PlBuf::stateToLogString(c.result);
            // The same line twice, once for each of the two commands.
            EXPECT_EQ(std::vector<std::string>({line, line}), logger->messages());
        }
        pl_.setLogger(nullptr);
    }
}

TEST_F(ReaderCommands, StatusEchoAndExchangeFailuresAreReturned) {
    // A command without output arguments, so only the result and the log matter.
    const Operation rfReset = [](PlBase& pl, PlBuf& b) { return pl.rfReset_69(b); };
    {
        SCOPED_TRACE("reader status");
        answer(0x69, {0x69, 0x01});
        auto logger = logWith(payloadtest::kLogErrorOnly);
        EXPECT_EQ(0x01, run(rfReset));
        EXPECT_EQ(std::vector<std::string>({KELM::Payload::PlBuf::stateToLogString(1)}), logger->messages());
        ASSERT_EQ(1u, logger->lines().size());
        EXPECT_NE(std::string::npos, logger->lines()[0].find(" KELM::Payload::PlBase::rfReset_69:"));
    }
    {
        SCOPED_TRACE("wrong echo");
        // The answer itself is good, so the failure below can come only from the echo fault.
        answer(0x69, {0x69, 0x00});
        sim::Faults faults;
        faults.wrongEcho = true;
        reader_.setFaults(faults);
        auto logger = logWith(payloadtest::kLogErrorOnly);
        EXPECT_EQ(payloadtest::kAnswerOfAnotherCommand, run(rfReset));
        EXPECT_EQ(std::vector<std::string>({payloadtest::kAnswerOfAnotherCommandLine}), logger->messages());
    }
    {
        SCOPED_TRACE("no answer: only the exchange line");
        sim::Faults faults;
        faults.noAnswer = true;
        reader_.setFaults(faults);
        auto logger = logWith(payloadtest::kLogErrorOnly);
        uint16_t a = 1, m = 2, x = 3;
        // The exchange error comes back unchanged.
        EXPECT_EQ(-5015, pl_.getNoiseLevel_6D(*buf_, a, m, x));
        EXPECT_EQ(1, a);
        // A second line from the payload command would break this comparison; the failure is
        // reported once, by the exchange.
        EXPECT_EQ(std::vector<std::string>({"QUIRN_Transceive returned -5015"}), logger->messages());
    }
}

}  // namespace
