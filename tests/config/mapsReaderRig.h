// A reader module connected over loopback TCP to a fresh simulated reader of
// one reader type, and the module's configuration as the map tests look at
// it: the access-ID map and the memory images, read under the configuration
// lock.
#ifndef KELM_TEST_MAPS_READER_RIG_H
#define KELM_TEST_MAPS_READER_RIG_H

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "GroupConfig.h"
#include "IntRdrBase.h"
#include "KelmConnector.h"
#include "ReaderModule.h"
#include "simReader.h"

namespace mapstest {

class MapsReaderRig : public ::testing::Test {
protected:
    // A new simulated reader of the type, adjusted by setup when given, and
    // a module connected to it that has learnt the type from it.
    void connectAs(uint16_t type, const std::function<void(sim::ReaderState&)>& setup = {})
    {
        module_.reset();
        if (sim_)
            sim_->stop();
        sim_ = std::make_unique<sim::SimReader>(sim::Mode::OnePort);
        sim_->updateState([&](sim::ReaderState& s) {
            s.useReaderType(type);
            if (setup)
                setup(s);
        });
        module_ = std::make_unique<KELM::ReaderModule>(KELM::BiDirectional);
        KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", sim_->listenTcp());
        c.readerInfoMode = 1;
        c.postConnectDelay = 0;
        c.receiveTimeout = 1000;
        ASSERT_EQ(0, module_->connect(c));
        ASSERT_EQ(type, module_->readerType());
    }
    void TearDown() override
    {
        module_.reset();
        if (sim_)
            sim_->stop();
    }

    KELM::Internal::ReaderBase& base()
    {
        return *static_cast<KELM::Internal::ReaderBase*>(module_->privateInterface());
    }
    KELM::Config& config() { return module_->config; }
    std::map<std::string, std::string> accessIdMap()
    {
        std::lock_guard<std::mutex> lock(base().configLock());
        return base().getConfigPosition().accessIdMap;
    }
    KELM::Internal::ConfigMemory image(bool eeprom)
    {
        std::lock_guard<std::mutex> lock(base().configLock());
        return base().getConfigMemory(eeprom);
    }

    std::unique_ptr<sim::SimReader> sim_;
    std::unique_ptr<KELM::ReaderModule> module_;
};

}  // namespace mapstest

#endif
