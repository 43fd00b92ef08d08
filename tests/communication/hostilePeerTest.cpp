// A reader that misbehaves on the wire, in both channel models over the TCP
// plug-in: each way of spoiling one answer is followed by ten ordinary
// commands, which must all get their own answers. The spoiled command itself
// may fail, but if it succeeds it too has its own answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "noiseBytes.h"
#include "quirnReader.h"
#include "quirnStack.h"
#include "simReader.h"

using sim::Bytes;
using testsupport::noise;

namespace {

constexpr int kTimeoutMs = 400;
constexpr uint8_t kSpoiled = 0xEE;  // the data byte of the spoiled command

// The simulated reader answers commands 0x53 and 0x54 with [command][0][n],
// n being the request's data byte, so every answer says whose it is. (Not
// 0x52: that is the probe the host sends after a spoiled answer.)
struct HostRig {
    sim::SimReader reader;
    QuirnReader host;
    std::string connector;

    explicit HostRig(bool onePort)
        : reader(onePort ? sim::Mode::OnePort : sim::Mode::TwoPort),
          host(onePort ? QuirnReader::kOnePortMode : 1) {
        for (uint8_t command : {0x53, 0x54})
            reader.onCommand(command, [command](const sim::Request& r) {
                return sim::SimReader::ok(command, {r.payload.size() > 1 ? r.payload[1] : uint8_t(0)});
            });
        connector = "TCP:IpAddress=127.0.0.1:Port=" + std::to_string(reader.listenTcp());
    }
    ~HostRig() {
        host.disconnectByHost();
        reader.stop();
    }
    int32_t connect() {
        const int32_t r = host.connectByHost(connector.c_str());
        host.setReceiveTimeout(kTimeoutMs);
        return r;
    }
    // Waits until the host has ended a connection that the reader closed.
    bool waitEnded() {
        QuirnStack* stack = host.hostStack();
        if (!stack->m_connectionLock.takeFor(5000)) return false;
        stack->m_connectionLock.release();
        return true;
    }
    int32_t transceive(uint8_t command, uint8_t n, Bytes& answer) {
        const unsigned char request[] = {command, n};
        answer.assign(64, 0);
        uint32_t length = 64;
        const int32_t r = host.transceive(request, 2, answer.data(), &length);
        answer.resize(r == 0 ? length : 0);
        return r;
    }
};

struct Spoiling {
    const char* name;
    sim::Faults faults;
    bool closes = false;  // the reader closes the connection: the host connects again
    // The answer may come after the probe behind it has been awaited: the
    // first command after the spoiled one may fail with the receive timeout,
    // unsent.
    bool outlastsTheProbe = false;
};

std::vector<Spoiling> spoilings() {
    std::vector<Spoiling> rows;
    const auto add = [&rows](const char* name, auto set, bool closes = false, bool outlasts = false) {
        sim::Faults f;
        set(f);
        f.once = true;
        rows.push_back({name, f, closes, outlasts});
    };
    add("garbage instead of the answer", [](sim::Faults& f) {
        f.before = noise(40, 7);
        f.cutAfterBytes = 0;
    });
    add("a lone 0xFF before the answer", [](sim::Faults& f) { f.before = {0xFF}; });
    add("a header 02 7F FF before the answer", [](sim::Faults& f) { f.before = {0x02, 0x7F, 0xFF}; });
    add("a stray 0x40 before the answer", [](sim::Faults& f) { f.before = {0x40}; });
    add("02 00 before the answer", [](sim::Faults& f) { f.before = {0x02, 0x00}; });
    add("300 random bytes before the answer", [](sim::Faults& f) { f.before = noise(300, 99); });
    add("a truncated answer", [](sim::Faults& f) { f.cutAfterBytes = 5; });
    add("a wrong CRC", [](sim::Faults& f) { f.badCrc = true; });
    add("a wrong echo", [](sim::Faults& f) { f.wrongEcho = true; });
    add("an answer 100 ms late", [](sim::Faults& f) { f.delayMs = kTimeoutMs + 100; });
    add("an answer 500 ms late", [](sim::Faults& f) { f.delayMs = kTimeoutMs + 500; }, false, true);
    add("silence", [](sim::Faults& f) { f.noAnswer = true; });
    add("a close in the middle of the answer", [](sim::Faults& f) { f.closeAfterBytes = 5; }, true);
    return rows;
}

// One spoiled answer, then the ten commands; a failed check ends this row only.
void spoilOneAnswer(bool onePort, const Spoiling& row) {
    HostRig rig(onePort);
    ASSERT_EQ(0, rig.connect());
    Bytes answer;
    ASSERT_EQ(0, rig.transceive(0x53, 0x01, answer));
    rig.reader.setFaults(row.faults);
    if (rig.transceive(0x53, kSpoiled, answer) == 0) {
        EXPECT_EQ(Bytes({0x53, 0x00, kSpoiled}), answer);
    }
    if (row.closes) {
        ASSERT_TRUE(rig.waitEnded());
        ASSERT_EQ(0, rig.connect());
    }
    // The same command and another one, by turns.
    for (uint8_t i = 0; i < 10; ++i) {
        const uint8_t command = (i % 2) == 0 ? 0x53 : 0x54;
        const uint8_t n = static_cast<uint8_t>(0x10 + i);
        SCOPED_TRACE("command " + std::to_string(i + 1) + " after the spoiled one");
        if (i == 0 && row.outlastsTheProbe) {
            const int32_t r = rig.transceive(command, n, answer);
            if (r == 0) {
                EXPECT_EQ(Bytes({command, 0x00, n}), answer);
            } else {
                EXPECT_EQ(QUIRN_ERR_RECEIVE_TIMEOUT, r);
            }
            continue;
        }
        ASSERT_EQ(0, rig.transceive(command, n, answer));
        EXPECT_EQ(Bytes({command, 0x00, n}), answer);
    }
}

class HostilePeer : public ::testing::TestWithParam<bool> {};

}  // namespace

TEST_P(HostilePeer, ASpoiledAnswerCostsAtMostItsCommand) {
    for (const Spoiling& row : spoilings()) {
        SCOPED_TRACE(row.name);
        spoilOneAnswer(GetParam(), row);
    }
}

INSTANTIATE_TEST_SUITE_P(BothChannelModels, HostilePeer, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "OnePort" : "TwoPort"; });
