// A reader base connected to a one-port simulated reader with the given
// receive timeout, and the requests the reader received.
#ifndef KELM_TEST_CONNECTED_BASE_H
#define KELM_TEST_CONNECTED_BASE_H

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "IntRdrBase.h"
#include "simReader.h"

// Gives each test a ReaderBase already connected over loopback TCP to its own simulated reader.
// The template argument fixes how long a lost answer may block a call. If connecting fails, the
// fatal assertion in SetUp skips the test body, while TearDown still runs.
template <int ReceiveTimeoutMs>
class ConnectedBase : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = std::make_unique<KELM::Internal::ReaderBase>(KELM::BiDirectional);
        KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", sim_.listenTcp());
        c.receiveTimeout = ReceiveTimeoutMs;
        ASSERT_EQ(0, base_->connect(c));
    }
    void TearDown() override {
        // The base goes first, so its connection ends while the simulated reader is still running.
        base_.reset();
        sim_.stop();
    }
    std::vector<std::vector<unsigned char>> sent() const {
        std::vector<std::vector<unsigned char>> out;
        for (const sim::Request& r : sim_.applicationCommands()) out.emplace_back(r.payload.begin(), r.payload.end());
        return out;
    }

    sim::SimReader sim_{sim::Mode::OnePort};
    std::unique_ptr<KELM::Internal::ReaderBase> base_;
};

#endif
