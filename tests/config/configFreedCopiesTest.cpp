// The copies of a configuration page that hold the reader's password are
// wiped before they are freed: no heap block that the application's thread
// frees during a page read, a page write, a change of the password or a
// complete read holds two neighbouring bytes of it, and once the operation
// is over neither the request nor the response buffer does. The program
// counts the blocks freed with a secret in them (freedSecrets.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "IntRdrBase.h"
#include "ReaderModule.h"
#include "freedSecrets.h"
#include "simReader.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr uint16_t kType = 130;
const char* const kPassword = "AccessProtection.Password";  // page 0, bytes 0 to 3
const Bytes kStored{0xA5, 0xDA, 0xC3, 0xBC};
const Bytes kNew{0xCA, 0xFE, 0xFA, 0xCE};

bool inRoom(const ZkPayl& payload, const Bytes& secret) {
    const unsigned char* end = payload.m_data + ZkPayl::kMaxPayload;
    for (size_t i = 0; i + 1 < secret.size(); ++i) {
        const unsigned char pair[2] = {secret[i], secret[i + 1]};
        if (std::search(payload.m_data, end, pair, pair + 2) != end) return true;
    }
    return false;
}

TEST(ConfigFreedCopies, NoPageCopyIsFreedOrLeftWithThePassword) {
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

}  // namespace
