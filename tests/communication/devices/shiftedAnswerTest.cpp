// Answers that come late or twice cost only the command they belong to, on
// every transport and in both channel models. The simulated reader numbers
// its answers: every request carries its own number and the answer echoes
// it, so that an answer taken for the wrong command shows at once.
//
// Transports: the serial stand-in on a pseudo-terminal, the USB and the
// Bluetooth LE stand-ins on their device sockets, and TCP on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "deviceLineRig.h"
#include "deviceRig.h"
#include "oneWayEvent.h"
#include "quirn.h"
#include "simReader.h"
#include "tempFolder.h"
#include "testFrames.h"

namespace {

using Bytes = sim::Bytes;
using Clock = std::chrono::steady_clock;

using deviceline::Case;
using deviceline::kCommand;
using deviceline::Transport;

constexpr int32_t kReceiveTimeoutMs = 300;

using Event = testsupport::OneWayEvent;

// The simulated reader on the case's transport and a connected reader handle.
class ShiftedAnswer : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        if (GetParam().transport != Transport::Tcp) REQUIRE_STAND_INS();
        const bool onePort = GetParam().onePort;
        m_sim.reset(new sim::SimReader(onePort ? sim::Mode::OnePort : sim::Mode::TwoPort));
        const std::string connector = deviceline::readerOn(GetParam().transport, *m_sim, m_folder, m_env);
        m_sim->onCommand(kCommand, [this](const sim::Request& r) { return answer(r); });
        m_handle = QUIRN_Create(onePort ? 2 : 1, nullptr);
        ASSERT_GT(m_handle, 0);
        ASSERT_EQ(QUIRN_ConnectByHost(m_handle, connector.c_str()), 0);
        ASSERT_EQ(QUIRN_SetReceiveTimeout(m_handle, kReceiveTimeoutMs), 0);
    }

    void TearDown() override {
        // A handler that still waits lets go, so that the reader can stop.
        m_released.set();
        if (m_handle > 0) {
            QUIRN_DisconnectByHost(m_handle);
            QUIRN_Delete(m_handle);
        }
        if (m_sim) m_sim->stop();
    }

    // Sends command number n; the number its answer carries, or the error.
    // Every answer here is three bytes: one longer is not its own.
    int32_t command(uint8_t n, int& answered) {
        return deviceline::numberedCommand(m_handle, n, answered, 64, deviceline::AnswerLength::Exactly3);
    }

    // Commands first .. first + deviceline::kFollowing - 1 each get their own answer.
    void expectOwnAnswersFrom(uint8_t first) {
        deviceline::expectOwnAnswersFrom(first, [this](uint8_t n, int& answered) { return command(n, answered); });
    }

    // The answer frame for number n, as the reader writes it.
    Bytes frameFor(const sim::Request& r, uint8_t n) const {
        return testframes::frame(r.generation, 0x02, sim::SimReader::ok(kCommand, {n}), 0xFF);
    }

    enum class Fault { None, LateAfterRelease, Doubled };
    std::atomic<Fault> m_fault{Fault::None};
    std::atomic<uint8_t> m_spoiled{0};  // the number of the command the fault hits
    Event m_released;       // the test lets the late answer go
    Event m_lateWritten;    // the late answer is on the line

    std::unique_ptr<sim::SimReader> m_sim;
    int32_t m_handle = 0;

private:
    std::optional<Bytes> answer(const sim::Request& r) {
        const uint8_t n = r.payload.size() >= 2 ? r.payload[1] : 0;
        if (n == m_spoiled && m_fault == Fault::LateAfterRelease) {
            // A reader that answers every command in order: nothing else is
            // answered before this one.
            m_released.wait();
            m_sim->sendRaw(frameFor(r, n));
            m_lateWritten.set();
            return std::nullopt;
        }
        if (n == m_spoiled && m_fault == Fault::Doubled) {
            const Bytes once = frameFor(r, n);
            Bytes twice = once;
            twice.insert(twice.end(), once.begin(), once.end());
            m_sim->sendRaw(twice);  // both in one write: on the line together
            return std::nullopt;
        }
        return sim::SimReader::ok(kCommand, {n});
    }

    testsupport::TempFolder m_folder{"kelm-wire"};
    std::unique_ptr<ScopedEnv> m_env;
};

const Case kCases[] = {
    {"SerialOnePort", Transport::Serial, true}, {"SerialTwoPort", Transport::Serial, false},
    {"UsbOnePort", Transport::Usb, true},       {"UsbTwoPort", Transport::Usb, false},
    {"BleOnePort", Transport::Ble, true},       {"BleTwoPort", Transport::Ble, false},
    {"TcpOnePort", Transport::Tcp, true},       {"TcpTwoPort", Transport::Tcp, false},
};

}  // namespace

// The answer comes after the time-out and the next command goes out only
// once it is on the line, a second after the time-out: an application that
// waits before it tries again. The line is out of step, and the barrier
// before the next command drops the late answer.
TEST_P(ShiftedAnswer, LateAnswerOnTheLineBeforeTheNextCommand) {
    m_fault = Fault::LateAfterRelease;
    m_spoiled = 1;
    expectOwnAnswersFrom(0x40);  // the line works before
    int answered = -1;
    EXPECT_EQ(command(1, answered), QUIRN_ERR_RECEIVE_TIMEOUT);
    const Clock::time_point timedOut = Clock::now();
    m_released.set();
    ASSERT_TRUE(m_lateWritten.wait());
    // Nothing to wait for but the time itself: the case is a pause.
    std::this_thread::sleep_until(timedOut + std::chrono::milliseconds(1000));
    expectOwnAnswersFrom(2);
}

// The answer comes just after the time-out, while the next command already
// waits to go out: it reaches the line before the answer to the barrier's
// probe, which the reader gives in order.
TEST_P(ShiftedAnswer, LateAnswerWhileTheNextCommandWaits) {
    m_fault = Fault::LateAfterRelease;
    m_spoiled = 1;
    int answered = -1;
    EXPECT_EQ(command(1, answered), QUIRN_ERR_RECEIVE_TIMEOUT);
    m_released.set();
    expectOwnAnswersFrom(2);
}

// The reader repeats its answer: the command gets the first, the next
// commands their own.
TEST_P(ShiftedAnswer, DoubledAnswer) {
    m_fault = Fault::Doubled;
    m_spoiled = 1;
    int answered = -1;
    EXPECT_EQ(command(1, answered), 0);
    EXPECT_EQ(answered, 1);
    expectOwnAnswersFrom(2);
}

INSTANTIATE_TEST_SUITE_P(EveryTransportAndModel, ShiftedAnswer, ::testing::ValuesIn(kCases), deviceline::caseName);
