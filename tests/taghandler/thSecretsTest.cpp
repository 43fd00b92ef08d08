// Passwords and the Reserved bank's data in the EPC handler's requests and
// answers: with every log condition on they reach no log output (libkelm's
// lines, libquirn's frames or payloads, the application-log queue), and the
// request no longer holds them once its call is over.
//
// The logger reads its configuration once per process; ctest runs every
// test in a process of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "IntRdrBase.h"
#include "KelmAppLogParam.h"
#include "ReaderModule.h"
#include "Th15693.h"
#include "ThEpcC1G2.h"
#include "kelmLogFile.h"
#include "secretText.h"
#include "simReader.h"

namespace {

using KELM::TagHandler::ThEpcClass1Gen2;
using Bank = ThEpcClass1Gen2::Bank;
using Bytes = std::vector<uint8_t>;

const Bytes kAccess{0xA5, 0x5A, 0xC3, 0x3C};
const Bytes kKill{0x5C, 0xC5, 0xB6, 0x6B};
// What the Reserved bank holds: kill and access password.
const Bytes kReserved{0xDE, 0xAD, 0xBE, 0xEF, 0xCA, 0xFE, 0xFA, 0xCE};

// The reader's answers: a Reserved-bank read gives its passwords, every
// other command OK.
std::optional<sim::Bytes> answer(const sim::Request& r) {
    const sim::Bytes& p = r.payload;
    if (p.size() > 1 && p[0] == 0xB0 && p[1] == 0x23) {
        // As many words as asked (the last request byte), the whole bank for 0.
        const size_t words = p.back() != 0 ? p.back() : kReserved.size() / 2;
        // The bank byte behind the address mode and the handler's 12-byte
        // UID with its length byte.
        const bool reserved = p.size() > 16 && (p[16] & 0x7F) == 0;
        sim::Bytes out{0xB0, 0x00, static_cast<uint8_t>(words), 0x02};
        for (size_t i = 0; i < 2 * words; i += 2) {
            out.push_back(0x00);
            out.push_back(reserved ? kReserved[i] : 0x10);
            out.push_back(reserved ? kReserved[i + 1] : 0x20);
        }
        return out;
    }
    if (p[0] == 0xB3 && p.size() > 1 && p[1] == 0x31) return sim::Bytes{0xB3, 0x00, 0x00, 0x01, 0x42};
    return sim::Bytes{p[0], 0x00};
}

class Secrets : public ::testing::TestWithParam<const char*> {};

TEST_P(Secrets, ReachNoLogAndLeaveNoRequest) {
    const logtest::LogFile log("logapi=on\nlogcallback=on\nlogtaghandler=on\nlogpayload=on\nlogreaderbase=on\nlogerror=on",
                               std::string("[QUIRN]\n") + GetParam() + "=on\nlogreader=on\nlogerror=on");
    sim::SimReader sim(sim::Mode::OnePort);
    sim.onCommand(0xB0, answer);
    sim.onCommand(0xB3, answer);
    KELM::ReaderModule module(KELM::BiDirectional);
    ASSERT_EQ(0, module.connect(KELM::Connector::createTcpConnector("127.0.0.1", sim.listenTcp())));
    ASSERT_EQ(0, module.readReaderIdentification());
    ASSERT_EQ(0, module.log.startLogging(KELM::AppLoggingParam::createQueueLogger()));
    auto& base = *static_cast<KELM::Internal::ReaderBase*>(module.privateInterface());
    const ZkPayl& request = base.getPlBuf().request;

    KELM::TagItem item;
    item.trType = 0x84;
    item.idd = {0x30, 0x08, 0x33, 0xB2, 0xDD, 0xD9, 0x01, 0x40, 0x00, 0x00, 0x00, 0x01};
    const std::unique_ptr<KELM::TagHandler::ThBase> th = module.hm.createTagHandler(item);
    auto* const epc = dynamic_cast<ThEpcClass1Gen2*>(th.get());
    ASSERT_NE(nullptr, epc);

    struct Step {
        const char* what;
        std::function<int()> run;
        Bytes secret;
    };
    Bytes data, response;
    const Step steps[] = {
        {"bank read with password", [&] { return epc->readMultipleBlocks(Bank::User, 0, 2, data, kAccess); }, kAccess},
        {"Reserved bank written", [&] { return epc->writeMultipleBlocks(Bank::Reserved, 0, 4, kReserved); }, kReserved},
        {"Reserved bank read", [&] { return epc->readCompleteBank(Bank::Reserved, data); }, kReserved},
        {"lock",
         [&] {
             return epc->lock(ThEpcClass1Gen2::LockSecuredWritable, ThEpcClass1Gen2::LockUnchanged,
                              ThEpcClass1Gen2::LockUnchanged, ThEpcClass1Gen2::LockUnchanged,
                              ThEpcClass1Gen2::LockUnchanged, kAccess);
         },
         kAccess},
        {"kill", [&] { return epc->kill(false, false, false, kKill); }, kKill},
        {"permalock", [&] { return epc->blockPermalock(Bank::User, 0, 1, {0xFF, 0x00}, kAccess); }, kAccess},
        {"authenticate", [&] { return epc->authenticate(0x00, 0x01, 0, {0x10}, response, kAccess); }, kAccess},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(0, s.run());
        EXPECT_FALSE(secrettest::holds(request, s.secret)) << "the request still holds the secret";
    }
    EXPECT_EQ(kReserved, data);  // the answer itself reaches the caller

    module.log.stopLogging();
    std::string text = log.allText();
    while (std::unique_ptr<const std::string> line = module.log.popItem()) text += *line + "\n";
    ASSERT_NE(std::string::npos, text.find("B3")) << "the frames were logged";
    for (const Bytes& secret : {kAccess, kKill, kReserved})
        for (const std::string& form : secrettest::hexForms(secret)) {
            const size_t at = text.find(form);
            EXPECT_EQ(std::string::npos, at) << form << " in: "
                                             << (at == std::string::npos ? "" : text.substr(text.rfind('\n', at) + 1, 300));
        }
    module.disconnect();
    sim.stop();
}

// A raw ISO 15693 frame that presents an STMicroelectronics password, sent
// through the transparent command: the handler's call line shows the frame
// with the password masked as the payload and frame lines do.
TEST_P(Secrets, TransparentFramePresentsNoPasswordToTheLog) {
    const logtest::LogFile log("logapi=on\nlogcallback=on\nlogtaghandler=on\nlogpayload=on\nlogreaderbase=on\nlogerror=on",
                               std::string("[QUIRN]\n") + GetParam() + "=on\nlogreader=on\nlogerror=on");
    sim::SimReader sim(sim::Mode::OnePort);
    sim.onCommand(0xBF, answer);
    KELM::ReaderModule module(KELM::BiDirectional);
    ASSERT_EQ(0, module.connect(KELM::Connector::createTcpConnector("127.0.0.1", sim.listenTcp())));
    KELM::TagItem item;
    item.trType = 0x03;
    item.idd = {0xE0, 0x02, 0x26, 0x00, 0x11, 0x22, 0x33, 0x44};
    const std::unique_ptr<KELM::TagHandler::ThBase> th = module.hm.createTagHandler(item);
    auto* const iso = dynamic_cast<KELM::TagHandler::ThIso15693*>(th.get());
    ASSERT_NE(nullptr, iso);

    const Bytes password{0xD1, 0xCE, 0xFA, 0xCE, 0xB0, 0xBA, 0xF0, 0x0D};
    // Flags, Present Password, maker code, password number, password.
    Bytes frame{0x02, 0xB3, 0x02, 0x01};
    frame.insert(frame.end(), password.begin(), password.end());
    Bytes response;
    for (uint8_t mode : {0x01, 0x03}) {
        SCOPED_TRACE(static_cast<int>(mode));
        EXPECT_EQ(0, iso->transparentCommand(mode, 0x20, 2, 300, 0, frame, response));
    }
    const auto commands = sim.commands();
    ASSERT_EQ(2, std::count_if(commands.begin(), commands.end(),
                               [](const sim::Request& r) { return !r.payload.empty() && r.payload[0] == 0xBF; }));

    const std::string text = log.allText();
    ASSERT_NE(std::string::npos, text.find("reqData=02B302")) << "the call line shows the frame";
    for (const std::string& form : secrettest::hexForms(password)) {
        const size_t at = text.find(form);
        EXPECT_EQ(std::string::npos, at) << form << " in: "
                                         << (at == std::string::npos ? "" : text.substr(text.rfind('\n', at) + 1, 300));
    }
    module.disconnect();
    sim.stop();
}

// libquirn writes either whole frames or payloads.
INSTANTIATE_TEST_SUITE_P(FramesOrPayloads, Secrets, ::testing::Values("logprotocol", "logpayload"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
