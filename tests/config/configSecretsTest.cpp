// Configuration pages hold passwords: a distinctive reader password
// written and read by page and by name, and both login forms, appear in no
// log output with libquirn's frames (or payloads) and libkelm's payloads
// logged. The logger reads its configuration once per process; ctest runs
// every test in a process of its own.
//
// The copies of a page that hold the password are wiped before they are
// freed: no heap block that the application's thread frees during a page
// read, a page write, a change of the password or a complete read holds two
// neighbouring bytes of it, and once the operation is over neither the
// request nor the response buffer does. The program counts the blocks freed
// with a secret in them (freedSecrets.cpp). The same holds for a save of the
// image to a configuration file and its load, which reads the file into a
// copy of the image first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "IntRdrBase.h"
#include "KelmCustomXmlData.h"
#include "ReaderModule.h"
#include "freedSecrets.h"
#include "kelmLogFile.h"
#include "secretParts.h"
#include "simReader.h"
#include "tempFolder.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr uint16_t kType = 130;
const char* const kPassword = "AccessProtection.Password";  // page 0, bytes 0 to 3
const Bytes kStored{0xA5, 0x5A, 0xC3, 0x3C};
const Bytes kNew{0xCA, 0xFE, 0xFA, 0xCE};

// Page 0 of the reader's RAM and EEPROM starts with the stored password;
// the connector reads the minimum reader information.
KELM::Connector passwordReader(sim::SimReader& sim) {
    sim.updateState([](sim::ReaderState& s) {
        s.useReaderType(kType);
        Bytes page(14, 0x00);
        std::copy(kStored.begin(), kStored.end(), page.begin());
        s.ram.pages[0] = page;
        s.eeprom.pages[0] = page;
    });
    KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", sim.listenTcp());
    c.readerInfoMode = 1;
    return c;
}

// Anywhere in the payload's room, past its length too.
bool inRoom(const ZkPayl& payload, const Bytes& secret) {
    return testsupport::holdsPart(payload.m_data, ZkPayl::kMaxPayload, secret);
}

class ConfigSecrets : public ::testing::TestWithParam<const char*> {};

TEST_P(ConfigSecrets, PagePasswordsAndLoginsReachNoLog) {
    const logtest::LogFile log("logapi=on\nlogpayload=on\nlogreaderbase=on\nlogerror=on",
                               std::string("[QUIRN]\n") + GetParam() + "=on\nlogerror=on");
    sim::SimReader sim(sim::Mode::OnePort);
    KELM::ReaderModule module(KELM::BiDirectional);
    ASSERT_EQ(0, module.connect(passwordReader(sim)));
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

TEST(ConfigFreedCopies, NoPageCopyIsFreedOrLeftWithThePassword) {
    sim::SimReader sim(sim::Mode::OnePort);
    KELM::ReaderModule module(KELM::BiDirectional);
    ASSERT_EQ(0, module.connect(passwordReader(sim)));
    auto& base = *static_cast<KELM::Internal::ReaderBase*>(module.privateInterface());
    const testsupport::TempFolder folder;
    const std::string file = folder.path() + "/reader.xml";
    KELM::CustomXmlData custom;

    struct Row {
        const char* what;
        std::function<int()> call;
        int result;
    };
    const Row rows[] = {
        {"a page read", [&] { return module.config.readConfigurationPage(0, false); }, 0},
        {"a page write", [&] { return module.config.writeConfigurationPage(0, false); }, 0},
        {"a change of the password", [&] { return module.config.changeConfigPara(kPassword, kNew, false); }, 1},
        {"a complete read", [&] { return module.config.readCompleteConfiguration(true); }, 0},
        {"a save to a configuration file", [&] { return module.config.serializeToFile(file, custom); }, 0},
        {"a load of that file", [&] { return module.config.deserializeFromFile(file, custom); }, 0},
    };
    testsupport::FreedSecrets freed({kStored, kNew});
    for (const Row& row : rows) {
        freed.start(true);
        const int r = row.call();
        const size_t left = freed.take();
        EXPECT_EQ(row.result, r) << row.what;
        EXPECT_EQ(0u, left) << row.what;
        for (const Bytes& secret : {kStored, kNew}) {
            EXPECT_FALSE(inRoom(base.getPlBuf().request, secret)) << row.what << ": the request buffer";
            EXPECT_FALSE(inRoom(base.getPlBuf().response, secret)) << row.what << ": the response buffer";
        }
    }
    module.disconnect();
    sim.stop();
}

// libquirn writes either whole frames or payloads.
INSTANTIATE_TEST_SUITE_P(FramesOrPayloads, ConfigSecrets, ::testing::Values("logprotocol", "logpayload"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
