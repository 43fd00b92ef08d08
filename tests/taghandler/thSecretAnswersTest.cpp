// Answers that carry secrets (an EPC Reserved-bank read's kill and access
// passwords, asked for with and without an access password by the handler
// and as a raw request of the communication library, and a configuration
// page, which the byte table marks) are masked however they arrive: in
// step, late past the receive timeout, repeated in front of the next
// command's answer, repeated before the next request, which drops it, or
// repeated in front of the answer to a later request of the same command
// byte (a TID read by the handler, the text and the byte transceive), which
// takes it for its own.
// Every output of both libraries is read (the shared log file, the console,
// datagrams, libkelm's callback queue, and libquirn's application log file,
// callback and datagrams) for every two neighbouring bytes of each secret;
// and once the exchange is over no part of them is left in libkelm's
// request or response buffer.
//
// The logger reads its configuration once per process; ctest runs every
// test in a process of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "IntRdrBase.h"
#include "KelmAppLogParam.h"
#include "KelmCardInfo14443.h"
#include "ReaderModule.h"
#include "ThEpcC1G2.h"
#include "joiningThread.h"
#include "kelmLogFile.h"
#include "quirn.h"
#include "secretParts.h"
#include "simAnswerForms.h"
#include "simFaults.h"
#include "simReader.h"
#include "testFrames.h"
#include "udpSink.h"

namespace secretanswers {

using Bytes = std::vector<uint8_t>;
using simforms::Form;
using Bank = KELM::TagHandler::ThEpcClass1Gen2::Bank;

// The hex forms of every two neighbouring bytes of a secret, joined and
// blank-separated (the secrets hold letters in every byte, so no time stamp
// or count matches them).
std::vector<std::string> pairForms(const Bytes& secret) {
    static const char digits[] = "0123456789ABCDEF";
    std::vector<std::string> forms;
    for (size_t i = 0; i + 1 < secret.size(); ++i) {
        const std::string a{digits[secret[i] >> 4], digits[secret[i] & 0x0F]};
        const std::string b{digits[secret[i + 1] >> 4], digits[secret[i + 1] & 0x0F]};
        forms.push_back(a + b);
        forms.push_back(a + " " + b);
    }
    return forms;
}

// Anywhere in the payload's room, past its length too.
bool holdsPart(const ZkPayl& payload, const Bytes& secret) {
    return testsupport::holdsPart(payload.m_data, ZkPayl::kMaxPayload, secret);
}

// libquirn's lines of received frames that hold part.
size_t receivedLines(const std::string& text, const std::string& part) {
    size_t n = 0;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(begin, end - begin);
        if (line.find(" :: QUIRN") != std::string::npos && line.find(" :: KELM") == std::string::npos &&
            line.find("  <<  ") != std::string::npos &&
            line.find(part) != std::string::npos)
            ++n;
        begin = end + 1;
    }
    return n;
}

// A channel model and libquirn's frame log: whole frames or payloads.
struct Setting {
    KELM::RequestMode mode;
    sim::Mode simMode;
    bool frames;
    const char* name;
};

class SecretAnswers : public ::testing::TestWithParam<Setting> {};

// libquirn's application log callback.
struct AppLines {
    std::mutex mutex;
    std::string text;
    static void add(int32_t, void* context, const char* line) {
        auto* self = static_cast<AppLines*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->text += std::string(line) + "\n";
    }
    std::string take() {
        std::lock_guard<std::mutex> lock(mutex);
        std::string out;
        out.swap(text);
        return out;
    }
};

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::string out, line;
    while (std::getline(in, line)) out += line + "\n";
    return out;
}

// The kill and access passwords of the transponder, as the answer to a read
// of words 0 to 3 of its Reserved bank carries them.
const Bytes kPasswords{0xBC, 0xFA, 0xCE, 0xDB, 0xDA, 0xCB, 0xEF, 0xAD};
const Bytes kReservedAnswer{0xB0, 0x00, 0x04, 0x02, 0x00, 0xBC, 0xFA, 0x00, 0xCE,
                            0xDB, 0x00, 0xDA, 0xCB, 0x00, 0xEF, 0xAD};
const Bytes kAccessPassword{0xE7, 0xD8, 0xC9, 0xBA};
// A configuration page holding a reader password.
const Bytes kPagePassword{0xCA, 0xFE, 0xFA, 0xCE, 0xDE, 0xAF};
const Bytes kPageAnswer{0x80, 0x00, 0x11, 0xCA, 0xFE, 0xFA, 0xCE, 0xDE, 0xAF, 0x22, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kFollowUp = 0x6E;
// A read of words 0 to 3 of the TID bank, and its own answer.
const Bytes kTidRead{0xB0, 0x23, 0x20, 0x02, 0x00, 0x00, 0x04};
const Bytes kTidAnswer{0xB0, 0x00, 0x04, 0x02, 0x00, 0xE2, 0x80, 0x00, 0x11,
                       0x05, 0x00, 0x20, 0x01, 0x00, 0x30, 0x02};

TEST_P(SecretAnswers, MaskedHoweverTheyArriveAndLeftNowhere) {
    const Setting setting = GetParam();
    testsupport::UdpSink udp;
    ASSERT_GT(udp.port, 0);
    // libkelm's callback condition sets libquirn's application log callback,
    // which switches libquirn's frame log to whole frames.
    const logtest::LogFile log(
        std::string("logapi=on\nlogcallback=") + (setting.frames ? "on" : "off") +
            "\nlogtaghandler=on\nlogpayload=on\nlogreaderbase=on\nlogerror=on",
        std::string("[QUIRN]\n") + (setting.frames ? "logprotocol" : "logpayload") +
            "=on\nlogreader=on\nlogtcp=on\nlogerror=on",
        "logconsole=on\nlogudpaddr=127.0.0.1\nlogudpport=" + std::to_string(udp.port));
    sim::SimReader sim(setting.simMode);
    KELM::ReaderModule module(setting.mode);
    KELM::Connector connector = KELM::Connector::createTcpConnector("127.0.0.1", sim.listenTcp());
    connector.readerInfoMode = 0;
    connector.receiveTimeout = 3000;
    ASSERT_EQ(0, module.connect(connector));
    ASSERT_EQ(0, module.log.startLogging(KELM::AppLoggingParam::createQueueLogger()));
    auto& base = *static_cast<KELM::Internal::ReaderBase*>(module.privateInterface());
    const int32_t handle = base.getPlBuf().readerHandle;
    // libquirn's application log: a file or a callback switches its frame
    // log to whole frames, a datagram destination leaves it as it is.
    AppLines appLines;
    const std::string appFile = log.folder() + "/application.log";
    if (setting.frames) {
        ASSERT_EQ(0, QUIRN_SetAppLoggingFilename(handle, appFile.c_str()));
        ASSERT_EQ(0, QUIRN_SetAppLoggingCallback(handle, &appLines, &AppLines::add));
    }
    ASSERT_EQ(0, QUIRN_SetAppLoggingUdpDestination(handle, "127.0.0.1", udp.port));

    std::unique_ptr<KELM::TagHandler::ThBase> handler(
        base.createTagHandler(KELM::TagHandler::ThEpcClass1Gen2::kTypeId, KELM::TagItem(), KELM::CardInfo14443()));
    auto* const epc = dynamic_cast<KELM::TagHandler::ThEpcClass1Gen2*>(handler.get());
    ASSERT_NE(nullptr, epc);

    const auto raw = [handle](Bytes request) {
        return [handle, request] {
            unsigned char reply[64];
            uint32_t length = sizeof(reply);
            return QUIRN_Transceive(handle, request.data(), static_cast<uint32_t>(request.size()), reply, &length);
        };
    };
    Bytes data;
    struct Carrier {
        const char* what;
        uint8_t command;
        Bytes answer;
        std::vector<Bytes> secrets;
        std::function<int()> call;
        const char* masked;  // how libquirn logs the answer's start, masked
    };
    const Carrier carriers[] = {
        {"Reserved bank read", 0xB0, kReservedAnswer, {kPasswords},
         [&] { return epc->readMultipleBlocks(Bank::Reserved, 0, 4, data, {}); }, "B0 00 ## ##"},
        {"Reserved bank read with an access password", 0xB0, kReservedAnswer, {kPasswords, kAccessPassword},
         [&] { return epc->readMultipleBlocks(Bank::Reserved, 0, 4, data, kAccessPassword); }, "B0 00 ## ##"},
        {"Reserved bank read as a raw request", 0xB0, kReservedAnswer, {kPasswords},
         raw({0xB0, 0x23, 0x20, 0x00, 0x00, 0x00, 0x04}), "B0 00 ## ##"},
        {"configuration page read as a raw request", 0x80, kPageAnswer, {kPagePassword}, raw({0x80, 0x01}),
         "80 00 ## ##"},
    };

    // The later request of the same command byte that takes the repeat.
    struct Later {
        const char* what;
        std::function<int()> call;
    };
    std::string text;
    Bytes bytes;
    const Later laters[] = {
        {"a TID read by the handler", [&] { return epc->readMultipleBlocks(Bank::Tid, 0, 4, data, {}); }},
        {"a TID read as a text transceive", [&] { return module.transceive(std::string("B0232002000004"), text); }},
        {"a TID read as a byte transceive", [&] { return module.transceive(kTidRead, bytes); }},
    };

    size_t written[2] = {0, 0};  // the length of libkelm's and libquirn's file before the row
    std::vector<std::pair<Form, const Later*>> forms;
    for (const Form form : simforms::kForms) forms.push_back({form, nullptr});
    for (const Later& later : laters) forms.push_back({Form::kTakenByLater, &later});
    for (const Carrier& carrier : carriers) {
        for (const auto& [form, later] : forms) {
            if (later != nullptr && carrier.command != 0xB0) continue;
            SCOPED_TRACE(std::string(carrier.what) + ", " + simforms::formName(form) +
                         (later != nullptr ? std::string(", ") + later->what : std::string()));
            module.setReceiveTimeout(form == Form::kLate ? 150 : 3000);
            simforms::AnswerScript script(sim, carrier.command, carrier.answer, form, kFollowUp, kTidAnswer);
            // The console is read for the row's calls alone: the test's own
            // reports go there too.
            ::testing::internal::CaptureStdout();
            const int r = carrier.call();
            if (form == Form::kLate) script.gaveUp();
            // The repeat is taken for the later request's own answer (the
            // limit the README states); the logs and buffers are what count.
            const int taken = later != nullptr ? later->call() : 0;
            const bool repeatWritten = form != Form::kDrained || script.waitWritten();
            module.setReceiveTimeout(3000);
            const int32_t next = raw({kFollowUp})();
            const std::string console = ::testing::internal::GetCapturedStdout();
            if (form == Form::kLate) {
                EXPECT_LT(r, 0);
            } else {
                EXPECT_EQ(0, r);
            }
            EXPECT_TRUE(repeatWritten);
            EXPECT_EQ(0, taken);
            EXPECT_EQ(0, next);

            const ZkPayl& request = base.getPlBuf().request;
            const ZkPayl& response = base.getPlBuf().response;
            for (const Bytes& secret : carrier.secrets) {
                EXPECT_FALSE(holdsPart(request, secret)) << "the request buffer";
                EXPECT_FALSE(holdsPart(response, secret)) << "the response buffer";
            }

            // What each library's file gained in the row.
            std::string file;
            for (size_t i = 0; i < 2; ++i) {
                const std::string all = fileText(log.folder() + (i == 0 ? "/run-KELM.log" : "/run-QUIRN.log"));
                file += all.substr(std::min(written[i], all.size()));
                written[i] = all.size();
            }
            std::string outputs = "shared file:\n" + file + "console:\n" + console + "callback queue:\n";
            while (std::unique_ptr<const std::string> line = module.log.popItem()) outputs += *line + "\n";
            outputs += "datagrams:\n";
            for (const std::string& datagram : udp.receive(50)) outputs += datagram;
            if (setting.frames) {
                outputs += "application file:\n" + fileText(appFile);
                std::remove(appFile.c_str());
                outputs += "application callback:\n" + appLines.take();
            }
            // The answer reached the log, masked: once when it came late, twice
            // when it was repeated.
            const size_t expected =
                form == Form::kRepeated || form == Form::kDrained || form == Form::kTakenByLater ? 2 : 1;
            EXPECT_EQ(expected, receivedLines(file, carrier.masked)) << file;
            EXPECT_EQ(expected, receivedLines(console, carrier.masked)) << "on the console";
            for (const Bytes& secret : carrier.secrets)
                for (const std::string& form : pairForms(secret)) {
                    const size_t at = outputs.find(form);
                    EXPECT_EQ(std::string::npos, at)
                        << form << " in: "
                        << (at == std::string::npos ? "" : outputs.substr(outputs.rfind('\n', at) + 1, 300));
                }
        }
    }
    module.log.stopLogging();
    module.disconnect();
    sim.stop();
}

// At an application's pace (a reader of about a millisecond per command),
// one thread reads the Reserved bank and another the TID bank of the same
// transponder, back to back. The reader repeats one Reserved answer in front
// of the answer to the next TID read, which takes it: libkelm's file shows
// no byte of the passwords, whichever thread's request the repeat reached,
// and no buffer keeps them once both threads are done.
class SecretAnswersAtPace : public ::testing::TestWithParam<Setting> {};

TEST_P(SecretAnswersAtPace, RepeatTakenByAReadOfAnotherThread) {
    const Setting setting = GetParam();
    const logtest::LogFile log("logapi=on\nlogtaghandler=on\nlogpayload=on\nlogerror=on",
                               "[QUIRN]\nlogprotocol=on\nlogerror=on");
    sim::SimReader sim(setting.simMode);
    sim::Faults pace;
    pace.delayMs = 1;
    sim.setFaults(pace);
    constexpr int kReadsPerThread = 120;
    std::mutex mutex;
    bool armed = false;
    std::atomic<bool> sent{false};
    // Armed by the first Reserved read, sent in front of the next TID
    // answer: the TID reads go on until it was.
    std::optional<Bytes> repeat;
    sim.onCommand(0xB0, [&](const sim::Request& r) -> std::optional<Bytes> {
        const bool reserved = r.payload.size() > 3 && (r.payload[3] & 0x7F) == 0;
        std::optional<Bytes> before;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (reserved && !armed) {
                armed = true;
                repeat = testframes::frame(r.generation, 0x02, kReservedAnswer, 0xFF);
            } else if (!reserved) {
                before.swap(repeat);
            }
        }
        if (before) {
            sim.sendRaw(*before);
            sent = true;
        }
        return reserved ? kReservedAnswer : kTidAnswer;
    });
    KELM::ReaderModule module(setting.mode);
    KELM::Connector connector = KELM::Connector::createTcpConnector("127.0.0.1", sim.listenTcp());
    connector.readerInfoMode = 0;
    connector.receiveTimeout = 3000;
    ASSERT_EQ(0, module.connect(connector));
    auto& base = *static_cast<KELM::Internal::ReaderBase*>(module.privateInterface());
    const auto reads = [&](Bank bank, std::vector<int>& results) {
        std::unique_ptr<KELM::TagHandler::ThBase> handler(base.createTagHandler(
            KELM::TagHandler::ThEpcClass1Gen2::kTypeId, KELM::TagItem(), KELM::CardInfo14443()));
        auto* const epc = dynamic_cast<KELM::TagHandler::ThEpcClass1Gen2*>(handler.get());
        Bytes data;
        // Bounded: a reader that never sends the repeat ends the reads too.
        const auto more = [&](int i) {
            return i < kReadsPerThread || (bank == Bank::Tid && !sent && i < 20 * kReadsPerThread);
        };
        for (int i = 0; epc != nullptr && more(i); ++i)
            results.push_back(epc->readMultipleBlocks(bank, 0, 4, data, {}));
    };
    std::vector<int> reserved, tid;
    {
        testsupport::JoiningThread a(reads, Bank::Reserved, std::ref(reserved));
        testsupport::JoiningThread b(reads, Bank::Tid, std::ref(tid));
    }
    module.disconnect();
    sim.stop();
    EXPECT_EQ(size_t{kReadsPerThread}, reserved.size());
    EXPECT_LE(size_t{kReadsPerThread}, tid.size());
    EXPECT_TRUE(sent) << "the repeat was sent";
    for (const Bytes& secret : {kPasswords}) {
        EXPECT_FALSE(holdsPart(base.getPlBuf().request, secret)) << "the request buffer";
        EXPECT_FALSE(holdsPart(base.getPlBuf().response, secret)) << "the response buffer";
    }
    const std::string file = fileText(log.folder() + "/run-KELM.log");
    size_t clearLines = 0;
    std::string first;
    for (const std::string& form : pairForms(kPasswords))
        for (size_t at = file.find(form); at != std::string::npos; at = file.find(form, at + 1)) {
            ++clearLines;
            if (first.empty()) first = file.substr(file.rfind('\n', at) + 1, 300);
        }
    EXPECT_EQ(0u, clearLines) << first;
}

INSTANTIATE_TEST_SUITE_P(
    BothModels, SecretAnswersAtPace,
    ::testing::Values(Setting{KELM::BiDirectional, sim::Mode::OnePort, true, "OnePort"},
                      Setting{KELM::UniDirectional, sim::Mode::TwoPort, true, "TwoPort"}),
    [](const ::testing::TestParamInfo<Setting>& info) { return std::string(info.param.name); });

// Both channel models; libquirn writes either whole frames or payloads.
INSTANTIATE_TEST_SUITE_P(
    FramesOrPayloads, SecretAnswers,
    ::testing::Values(Setting{KELM::BiDirectional, sim::Mode::OnePort, true, "OnePort_frames"},
                      Setting{KELM::BiDirectional, sim::Mode::OnePort, false, "OnePort_payloads"},
                      Setting{KELM::UniDirectional, sim::Mode::TwoPort, true, "TwoPort_frames"},
                      Setting{KELM::UniDirectional, sim::Mode::TwoPort, false, "TwoPort_payloads"}),
    [](const ::testing::TestParamInfo<Setting>& info) { return std::string(info.param.name); });

}  // namespace secretanswers
