// Parameters by name while the reader announces itself as another type: the
// identifications arrive on libquirn's thread and resize the images and
// reload the map under the configuration lock, while an application thread
// gets and sets. Every result must be one the operation can give, and the
// last identification's type wins.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "GroupConfig.h"
#include "IntRdrBase.h"
#include "joiningThread.h"
#include "KelmConnector.h"
#include "ReaderModule.h"
#include "simReader.h"
#include "simRequests.h"
#include "tempFolder.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The request bytes of an identification in which only the reader type is set; everything else
// keeps the default of the simulator's request.
Bytes identificationOf(uint16_t type) {
    sim::requests::Identification id;
    id.setReaderType(type);
    return sim::requests::identification(id);
}

TEST(ConfigThreads, IdentificationsOfAnotherTypeWhileGettingAndSetting) {
    sim::SimReader sim(sim::Mode::OnePort);
    sim.updateState([](sim::ReaderState& s) {
        s.useReaderType(130);
    });
    auto module = std::make_unique<KELM::ReaderModule>(KELM::BiDirectional);
    KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", sim.listenTcp());
    c.readerInfoMode = 1;
    c.postConnectDelay = 0;
    c.receiveTimeout = 2000;
    ASSERT_EQ(0, module->connect(c));
    auto& base = *static_cast<KELM::Internal::ReaderBase*>(module->privateInterface());
    // Notification runs before the first identification is sent, and the application thread starts
    // only after the page read below, so neither setup call competes with it.
    ASSERT_EQ(0, base.startNotification(nullptr));
    ASSERT_EQ(0, base.readConfigurationPage(41, false));

    std::atomic<bool> stop{false};
    std::atomic<int> unexpected{0};
    // The release sets stop, so that a failed ASSERT further down, which leaves the test early,
    // still ends the loop; otherwise joining the thread would wait forever. The flags are declared
    // before the thread and so outlive it.
    testsupport::JoiningThread app(testsupport::Release{[&] { stop = true; }}, [&] {
        const char* names[] = {"HostInterface.LAN.Keepalive.IdleTime", "AccessProtection.Lock_CFG1",
                               "AirInterface.TimeLimit", "HostInterface.LAN.Hostname.Name"};
        uint32_t i = 0;
        while (!stop.load()) {
            // The counter picks the name and is also the value to set, so successive sets of one
            // name carry different values.
            const std::string name = names[i % 4];
            uint32_t v = 0;
            const int g = module->config.getConfigPara(name, v, false);
            const int s = module->config.setConfigPara(name, i, false);
            std::string t;
            // Even counters read the EEPROM image and odd ones the RAM image, so both are in use
            // while identifications resize them.
            const int tg = module->config.getConfigPara(name, t, i % 2 == 0);
            KELM::ConfigParamInfo info;
            module->config.hasConfigPara(name, info);
            // Which type's map a call meets depends on timing: the host name has an entry for type
            // 130 but none for 86. So -113 is accepted beside 0, and for a set also beside 1,
            // which means changed.
            if ((g != 0 && g != -113) || (s != 0 && s != 1 && s != -113) || (tg != 0 && tg != -113)) ++unexpected;
            ++i;
        }
    });

    const int kRounds = 40;
    std::vector<Bytes> ids;
    // The types alternate and the last round decides the final one: round 39 is odd, hence type
    // 86. An odd kRounds would end on 130 and break the checks below.
    for (int r = 0; r < kRounds; ++r) ids.push_back(identificationOf(r % 2 == 0 ? 130 : 86));
    for (const Bytes& id : ids) ASSERT_TRUE(sim.sendRequest(id));
    // An EXPECT, so that the thread is stopped and joined even when answers are lacking. The
    // checks of the final state need all answers first, as a late identification could still
    // change the type.
    EXPECT_TRUE(sim.waitAnswers(ids.size(), 10000)) << "every identification is answered";
    stop = true;
    app.join();

    EXPECT_EQ(0, unexpected.load());
    EXPECT_EQ(86u, module->readerType());
    {
        // Images and map are read under the same lock that the identifications take to change
        // them. The block ends before module.reset(), which destroys the reader that owns the
        // mutex.
        std::lock_guard<std::mutex> lock(base.configLock());
        EXPECT_EQ(64u, base.getConfigMemory(false).pageCount);
        // 64 pages of 14 bytes make 896 bytes, the size for type 86.
        EXPECT_EQ(64u * 14u, base.getConfigMemory(false).bytes.size());
        const auto& map = base.getConfigPosition().accessIdMap;
        EXPECT_EQ(1u, map.count("AirInterface.TimeLimit"));
        EXPECT_EQ(0u, map.count("HostInterface.LAN.Hostname.Name")) << "no row of the former type stays";
    }
    module.reset();
    sim.stop();
}

// Page, complete, apply and file operations of several threads on one
// reader: each holds the command lock for its whole run, so every result is
// one the operation gives alone, every file written loads, and the reader
// ends holding the configuration it was given.
TEST(ConfigThreads, PagesCompleteRunsAndFilesOfSeveralThreads) {
    sim::SimReader sim(sim::Mode::OnePort);
    sim.updateState([](sim::ReaderState& s) {
        s.useReaderType(86);
        s.syncInfoModes();
    });
    KELM::ReaderModule module(KELM::BiDirectional);
    KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", sim.listenTcp());
    c.readerInfoMode = 1;
    c.postConnectDelay = 0;
    ASSERT_EQ(0, module.connect(c));
    // Fills the EEPROM image before any thread writes from it, so the writes return the pages just
    // read. The comparison at the end relies on this.
    ASSERT_EQ(0, module.config.readCompleteConfiguration(true));
    const sim::ReaderState before = sim.state();

    const testsupport::TempFolder folder("kelm-config-threads");
    const std::string dir = folder.path() + "/";
    using Op = std::function<int(KELM::Config&, int)>;
    // Each operation comes with the results it may give; any other counts as unexpected. A thread
    // adds its own index to the run number: the page read, index 4, covers pages 4 to 9 and the
    // page write, index 5, pages 5 to 10, so they meet on 5 to 9.
    const std::vector<std::pair<Op, std::vector<int>>> ops = {
        {[](KELM::Config& g, int) { return g.readCompleteConfiguration(true); }, {0}},
        {[](KELM::Config& g, int) { return g.readCompleteConfiguration(false); }, {0}},
        {[](KELM::Config& g, int) { return g.writeCompleteConfiguration(true); }, {0, -112}},
        {[](KELM::Config& g, int) { return g.applyConfiguration(true); }, {0, 1, -112}},
        {[](KELM::Config& g, int i) { return g.readConfigurationPage(static_cast<size_t>(i % 64), true); }, {0}},
        {[](KELM::Config& g, int i) { return g.writeConfigurationPage(static_cast<size_t>(i % 64), true); }, {0, -120}},
        {[dir](KELM::Config& g, int i) {
             // Save and load share three file names. The save, index 6, passes 6 to 11 and so
             // writes each file twice.
             return g.serializeToFile(dir + "configThreads" + std::to_string(i % 3) + ".xml", KELM::CustomXmlData());
         },
         {0}},
        {[dir](KELM::Config& g, int i) {
             // A load can come before the first save of its file; -514 is accepted from this
             // operation only.
             KELM::CustomXmlData d;
             return g.deserializeFromFile(dir + "configThreads" + std::to_string(i % 3) + ".xml", d);
         },
         {0, -514}},
    };
    std::atomic<int> unexpected{0};
    std::vector<testsupport::JoiningThread> threads;
    for (size_t t = 0; t < ops.size(); ++t) {
        // The index is captured by value, because the loop goes on changing t while the thread
        // runs. What is captured by reference is declared before the vector of threads and
        // outlives them.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 6; ++i) {
                const int r = ops[t].first(module.config, i + static_cast<int>(t));
                const auto& allowed = ops[t].second;
                if (std::find(allowed.begin(), allowed.end(), r) == allowed.end()) {
                    ADD_FAILURE() << "operation " << t << " gave " << r;
                    ++unexpected;
                }
            }
        });
    }
    // All threads must be done before the count and the reader's pages are compared.
    for (testsupport::JoiningThread& t : threads) t.join();
    EXPECT_EQ(0, unexpected.load());
    // Only the reader's own pages went back to it.
    const sim::ReaderState after = sim.state();
    // Whatever order the writes, applies and loads ran in, each of the 64 EEPROM pages must equal
    // the state taken before the threads began.
    for (uint16_t p = 0; p < 64; ++p) EXPECT_EQ(before.eeprom.page(p), after.eeprom.page(p)) << p;
    module.disconnect();
    sim.stop();
}

}  // namespace
