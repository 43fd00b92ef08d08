// Fixture of the command operation tests: PlBase and a buffer pair connected
// through libquirn over TCP on loopback to the simulated reader, which
// records every request and answers what a test scripts.
#ifndef KELM_PAYLOAD_COMMAND_FIXTURE_H
#define KELM_PAYLOAD_COMMAND_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "payloadTestSupport.h"
#include "quirn.h"
#include "simReader.h"

namespace payloadtest {

// No logger configuration file: every condition starts off.
inline const bool kCommandNoLoggerConfig = [] {
    ::setenv("KELM_LOGGER_CONGIG_FILE", "/nonexistent/kelm-payload-test.conf", 1);
    return true;
}();

inline const char* const kLogPayloadOnly = "logpayload=on\nlogerror=off";
inline const char* const kLogErrorOnly = "logpayload=off\nlogerror=on";

// One operation under test, called with the fixture's PlBase and buffer pair.
using Operation = std::function<int(KELM::Payload::PlBase&, KELM::Payload::PlBuf&)>;

class PayloadCommand : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kCommandNoLoggerConfig);
        const int port = reader_.listenTcp();
        handle_ = QUIRN_Create(1, nullptr);
        ASSERT_GT(handle_, 0);
        const std::string connector = "TCP:IpAddress=127.0.0.1:Port=" + std::to_string(port);
        ASSERT_EQ(0, QUIRN_ConnectByHost(handle_, connector.c_str()));
        ASSERT_EQ(0, QUIRN_SetReceiveTimeout(handle_, 300));
        buf_ = std::make_unique<KELM::Payload::PlBuf>();
        buf_->readerHandle = handle_;
    }
    void TearDown() override {
        pl_.setLogger(nullptr);
        if (handle_ > 0) QUIRN_Delete(handle_);
        reader_.stop();
    }

    // The reader answers command with exactly these payload bytes.
    void answer(unsigned char command, const Bytes& payload) {
        reader_.onCommand(command, [payload](const sim::Request&) { return sim::Bytes(payload); });
    }
    // The reader answers each command with [command][status].
    void answerStatus(const std::vector<unsigned char>& commands, unsigned char status) {
        for (unsigned char command : commands) answer(command, {command, status});
    }
    std::unique_ptr<RecordingLogger> logWith(const char* conditions) {
        auto logger = std::make_unique<RecordingLogger>(handle_);
        logger->setLogConditions(conditions, '\n');
        pl_.setLogger(logger.get());
        return logger;
    }
    // Every request the reader received so far. An operation exchanges
    // synchronously, so its request is recorded once it returns.
    std::vector<Bytes> sent() const {
        std::vector<Bytes> out;
        for (const sim::Request& r : reader_.applicationCommands()) out.emplace_back(r.payload.begin(), r.payload.end());
        return out;
    }
    int run(const Operation& op) { return op(pl_, *buf_); }
    // Runs op, which must succeed and send exactly request, leaving the
    // request's cursor behind its end.
    void expectSent(const Operation& op, const Bytes& request) {
        const size_t before = sent().size();
        EXPECT_EQ(0, run(op));
        const std::vector<Bytes> got = sent();
        ASSERT_EQ(before + 1, got.size());
        EXPECT_EQ(request, got.back());
        EXPECT_EQ(static_cast<long>(request.size()), cursorIndex(buf_->request));
    }

    sim::SimReader reader_{sim::Mode::TwoPort};
    int32_t handle_ = -1;
    std::unique_ptr<KELM::Payload::PlBuf> buf_;
    KELM::Payload::PlBase pl_;
};

// Concatenation of byte strings, for long expected requests.
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace payloadtest

#endif
