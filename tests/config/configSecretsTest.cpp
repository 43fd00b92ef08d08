// Configuration pages hold passwords: a distinctive reader password
// written and read by page and by name, and both login forms, appear in no
// log output with libquirn's frames (or payloads) and libkelm's payloads
// logged. The logger reads its configuration once per process; ctest runs
// every test in a process of its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "IntRdrBase.h"
#include "ReaderModule.h"
#include "kelmLogFile.h"
#include "simReader.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr uint16_t kType = 130;
const char* const kPassword = "AccessProtection.Password";  // page 0, bytes 0 to 3
const Bytes kStored{0xA5, 0x5A, 0xC3, 0x3C};
const Bytes kNew{0xCA, 0xFE, 0xFA, 0xCE};

class ConfigSecrets : public ::testing::TestWithParam<const char*> {};

TEST_P(ConfigSecrets, PagePasswordsAndLoginsReachNoLog) {
    const logtest::LogFile log("logapi=on\nlogpayload=on\nlogreaderbase=on\nlogerror=on",
                               std::string("[QUIRN]\n") + GetParam() + "=on\nlogerror=on");
    sim::SimReader sim(sim::Mode::OnePort);
    sim.updateState([](sim::ReaderState& s) {
        s.useReaderType(kType);
        Bytes page(14, 0x00);
        std::copy(kStored.begin(), kStored.end(), page.begin());
        s.ram.pages[0] = page;
        s.eeprom.pages[0] = page;
    });
    KELM::ReaderModule module(KELM::BiDirectional);
    KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", sim.listenTcp());
    c.readerInfoMode = 1;
    ASSERT_EQ(0, module.connect(c));
    auto& base = *static_cast<KELM::Internal::ReaderBase*>(module.privateInterface());
    ASSERT_FALSE(base.getConfigPosition().accessIdMap.empty()) << "the map of reader type " << kType << " is built";

    for (const bool eeprom : {false, true}) {
        SCOPED_TRACE(eeprom ? "EEPROM" : "RAM");
        ASSERT_EQ(0, module.config.readConfigurationPage(0, eeprom));
        Bytes value;
        ASSERT_EQ(0, module.config.getConfigPara(kPassword, value, eeprom));
        EXPECT_EQ(kStored, value);
        ASSERT_EQ(1, module.config.setConfigPara(kPassword, kNew, eeprom));  // changed
        ASSERT_EQ(0, module.config.writeConfigurationPage(0, eeprom));
    }
    const Bytes written = sim.state().eeprom.page(0);
    EXPECT_EQ(kNew, Bytes(written.begin(), written.begin() + 4));
    EXPECT_EQ(0, module.config.readerLogin("A55AC33C"));
    EXPECT_EQ(0, module.config.readerLogin("CAFEuser", "FACEsecret"));
    ASSERT_TRUE(sim.state().lastLogin.has_value());

    module.disconnect();
    sim.stop();
    const std::string text = log.allText();
    ASSERT_NE(std::string::npos, text.find("##")) << "the logs were written, secrets masked";
    for (const char* secret : {"A5 5A", "A55A", "C3 3C", "C33C", "CA FE", "CAFE", "FA CE", "FACE", "secret",
                               "73 65 63 72"})
        EXPECT_EQ(std::string::npos, text.find(secret)) << secret;
}

// libquirn writes either whole frames or payloads.
INSTANTIATE_TEST_SUITE_P(FramesOrPayloads, ConfigSecrets, ::testing::Values("logprotocol", "logpayload"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
