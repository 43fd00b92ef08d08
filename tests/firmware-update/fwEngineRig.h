// The update worker over a reader module connected to the simulated reader
// over TCP, with the firmware commands taught to the simulated reader: what
// the worker's steps posted, what they logged and what reached the reader.
#ifndef KELM_TEST_FW_ENGINE_RIG_H
#define KELM_TEST_FW_ENGINE_RIG_H

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "FwUpdateControllerImage.h"
#include "FwUpdateFile.h"
#include "FwUpdateThread.h"
#include "KelmAppLogParam.h"
#include "ReaderModule.h"
#include "simFirmware.h"
#include "simReader.h"

namespace fwtest {

using Bytes = std::vector<unsigned char>;

class FwEngineRig {
public:
    explicit FwEngineRig(KELM::RequestMode mode = KELM::BiDirectional)
        : sim(mode == KELM::UniDirectional ? sim::Mode::TwoPort : sim::Mode::OnePort), module(mode) {
        sim.addCommands(sim::addFirmwareCommands);
    }
    ~FwEngineRig() {
        worker.reset();
        module.disconnect();
        sim.stop();
    }
    FwEngineRig(const FwEngineRig&) = delete;
    FwEngineRig& operator=(const FwEngineRig&) = delete;

    // A TCP connector to the simulated reader: no reader information read,
    // no delay after the connect.
    KELM::Connector tcpConnector(int receiveTimeoutMs = 3000) {
        if (port == 0) port = sim.listenTcp();
        KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", port);
        c.readerInfoMode = 0;
        c.postConnectDelay = 0;
        c.receiveTimeout = receiveTimeoutMs;
        return c;
    }
    // Connects the reader module and builds the worker over it, its
    // connector the one connected.
    ::testing::AssertionResult connect(const KELM::Connector& c) {
        const int r = module.connect(c);
        if (r != 0) return ::testing::AssertionFailure() << "connect gave " << r;
        worker = std::make_unique<KELM::Internal::FwUpdateThread>(&module);
        worker->connector = c;
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult connectTcp(int receiveTimeoutMs = 3000) { return connect(tcpConnector(receiveTimeoutMs)); }

    // Turns the worker's log option on and catches its lines in the log
    // group's queue.
    void catchLog() {
        worker->setLogOptions(true, "");
        ASSERT_EQ(0, module.log.startLogging(KELM::AppLoggingParam::createQueueLogger()));
    }
    // The lines logged since the last call, the reader module's frame lines
    // left out.
    std::vector<std::string> logLines() {
        std::vector<std::string> out;
        while (std::unique_ptr<const std::string> line = module.log.popItem())
            if (line->find("  >>  ") == std::string::npos && line->find("  <<  ") == std::string::npos)
                out.push_back(*line);
        return out;
    }
    // The messages posted since the last call, in order.
    std::vector<KELM::FwUpdateMessage> messages() {
        std::vector<KELM::FwUpdateMessage> out;
        for (KELM::FwUpdateMessage m = worker->popMessage(); m.type != 0; m = worker->popMessage()) out.push_back(m);
        return out;
    }
    // The payloads of the commands the reader received, in order.
    std::vector<Bytes> sent() const {
        std::vector<Bytes> out;
        for (const sim::Request& r : sim.commands()) out.push_back(r.payload);
        return out;
    }
    // Appends a controller entry with one image of these bytes (no image
    // when noImage) to the worker's update file and makes it the current
    // entry; returns its index.
    size_t addEntry(uint32_t controllerType, const std::string& version, const Bytes& image, bool noImage = false) {
        KELM::Internal::FwUpdateFile& file = worker->updateFile;
        KELM::Internal::FwUpdateControllerInfo entry;
        entry.valid = true;
        entry.controllerType = controllerType;
        entry.firmwareVersion = version;
        if (!noImage) {
            unsigned char* data = new unsigned char[image.size() + 1];
            std::copy(image.begin(), image.end(), data);
            file.controllerImages.emplace_back(data, image.size(), -1);
            entry.firstImageIndex = entry.lastImageIndex = file.controllerImages.size() - 1;
        }
        file.controllerInfos.push_back(entry);
        worker->controllerIndex = file.controllerInfos.size() - 1;
        worker->controllerCount = file.controllerInfos.size();
        return worker->controllerIndex;
    }
    sim::FirmwareDestination destination(uint8_t d) { return sim.state().firmware.reader.destinations[d]; }

    sim::SimReader sim;
    KELM::ReaderModule module;
    std::unique_ptr<KELM::Internal::FwUpdateThread> worker;
    int port = 0;
};

// A line ends with text (log lines begin with their time and source).
inline bool endsWith(const std::string& line, const std::string& text) {
    return line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0;
}

}  // namespace fwtest

#endif
