// Log lines of the parameter operations: call lines with the thread id,
// result and error lines tagged with the value type, and values masked.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "GroupConfig.h"
#include "IntRdrBase.h"
#include "KelmConnector.h"
#include "ReaderModule.h"
#include "kelmLogFile.h"
#include "simReader.h"

namespace {

using logtest::hasLine;

TEST(ConfigLog, LinesCarryTheTypeTagAndNoValue) {
    // Opened before the module exists, so that its lines are caught from the start.
    logtest::LogFile log("logapi=on");
    sim::SimReader sim(sim::Mode::OnePort);
    sim.updateState([](sim::ReaderState& s) { s.useReaderType(130); });
    auto module = std::make_unique<KELM::ReaderModule>(KELM::BiDirectional);
    KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", sim.listenTcp());
    c.readerInfoMode = 1;
    c.postConnectDelay = 0;
    ASSERT_EQ(0, module->connect(c));
    auto& base = *static_cast<KELM::Internal::ReaderBase*>(module->privateInterface());
    ASSERT_FALSE(base.getConfigPosition().accessIdMap.empty()) << "the map of reader type 130 is built";
    // Page 41 in RAM is the one page read in this test. The set and get of the idle time need it,
    // and some refusals below depend on the other pages having no data.
    ASSERT_EQ(0, base.readConfigurationPage(41, false));

    const char* const name = "HostInterface.LAN.Keepalive.IdleTime";
    EXPECT_EQ(1, module->config.setConfigPara(name, uint32_t{0xBEEF}, false));
    uint32_t v = 0;
    EXPECT_EQ(0, module->config.getConfigPara(name, v, false));
    EXPECT_EQ(-113, module->config.getConfigPara("No.Such.Parameter", v, false));
    // The refusals of each kind, each with its own text.
    bool flag = false;
    std::vector<unsigned char> bytes;
    KELM::ConfigParamInfo info;
    // Each call meets a different check: a bool on two bytes, a byte array on a single bit, then a
    // number on page 0, which has not been read.
    EXPECT_EQ(-113, module->config.getConfigPara(name, flag, false));
    EXPECT_EQ(-113, module->config.getConfigPara("AccessProtection.Lock_CFG1", bytes, false));
    EXPECT_EQ(-113, module->config.getConfigPara("AccessProtection.Password", v, false));
    EXPECT_FALSE(module->config.hasConfigPara("No.Such.Parameter", info));
    // Asks for the EEPROM, where no page is valid. The RAM image has page 41, so the same call
    // there would succeed and log no error.
    EXPECT_EQ(-113, module->config.getConfigPara("All", bytes, true));
    // Three bytes differ from the size of the image, which the set compares before it copies.
    bytes.resize(3);
    EXPECT_EQ(-113, module->config.setConfigPara("All", bytes, false));
    // Module and simulator are gone before the log is read, so nothing they do can add lines while
    // the checks run.
    module.reset();
    sim.stop();

    const std::vector<std::string> lines = log.lines();
    const std::string all = logtest::joined(lines);
    EXPECT_TRUE(hasLine(lines, {" TID=", "UINT32: param=HostInterface.LAN.Keepalive.IdleTime persistent=0 data=##"}))
        << all;
    EXPECT_TRUE(hasLine(lines, {" UINT32", "Return 1"})) << all;
    EXPECT_TRUE(hasLine(lines, {" UINT32", "pageAddr=41 startByte=10 byteLength=2 -> data=##"})) << all;
    // Error lines: the value-type tag (none for the place of a name), the
    // mark, then the text.
    const char* const errors[] = {
        " UINT32 ERROR :: Invalid param No.Such.Parameter",
        " BOOL ERROR :: Invalid or no boolean param HostInterface.LAN.Keepalive.IdleTime",
        " BYTE-ARRAY ERROR :: Invalid or multi bit param AccessProtection.Lock_CFG1",
        " UINT32 ERROR :: Config memory error: pageAddr=0 startByte=0 byteLength=4",
        " BYTE-ARRAY ERROR :: Config memory error: no valid pages",
        " BYTE-ARRAY ERROR :: Config memory size mismatch",
    };
    for (const char* e : errors) EXPECT_TRUE(hasLine(lines, {e})) << e << "\n" << all;
    // No tag: the source line number comes right before the mark.
    bool untagged = false;
    for (const std::string& l : lines) {
        // The 16 is the length of "::hasConfigPara:". The first character after it that is no
        // digit must be the space that begins the mark. With a tag such as " UINT32" in between,
        // that space would come earlier and the positions would differ.
        const size_t name = l.find("::hasConfigPara:");
        const size_t mark = l.find(" ERROR :: Invalid config param No.Such.Parameter");
        untagged = untagged || (name != std::string::npos && mark != std::string::npos &&
                                l.find_first_not_of("0123456789", name + 16) == mark);
    }
    EXPECT_TRUE(untagged) << all;
    // The value set was 0xBEEF, which is 48879, so it is looked for in decimal and in both
    // spellings of hexadecimal, over the whole log and not just the lines checked above.
    EXPECT_EQ(std::string::npos, all.find("48879")) << "the value never shows";
    EXPECT_EQ(std::string::npos, all.find("BEEF"));
    EXPECT_EQ(std::string::npos, all.find("beef"));
}

}  // namespace
