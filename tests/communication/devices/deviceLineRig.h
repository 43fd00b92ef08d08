// What the answer-numbering wire tests share: the transports they connect the
// simulated reader over, and the numbered command whose answer echoes its
// number, so that an answer taken for the wrong command shows at once.
#ifndef DEVICE_LINE_RIG_H
#define DEVICE_LINE_RIG_H

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "deviceRig.h"
#include "quirn.h"
#include "simReader.h"
#include "tempFolder.h"

namespace deviceline {

// The command the simulated reader answers with [command][0][n], n being the
// request's data byte.
constexpr uint8_t kCommand = 0x6C;
// Commands that must all get their own answers after a spoiled one.
constexpr int kFollowing = 12;

enum class Transport { Serial, Usb, Ble, Tcp, Gadget };

struct Case {
    const char* name;
    Transport transport;
    bool onePort;
};

inline void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

inline std::string caseName(const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); }

// Puts the simulated reader on the transport and returns the text a host
// connects with: the serial line on a pseudo-terminal, the USB and Bluetooth
// LE device sockets in folder (env points the stand-in there), TCP on
// loopback. The gadget has no host text: env points its stand-in at folder
// and the reader connects once the listener runs.
inline std::string readerOn(Transport transport, sim::SimReader& sim, const testsupport::TempFolder& folder,
                            std::unique_ptr<ScopedEnv>& env) {
    switch (transport) {
    case Transport::Serial:
        return "COM:Device=" + sim.openPty({115200, 'O', 1}) + ":Baud=115200:Frame=8O1";
    case Transport::Usb:
        env.reset(new ScopedEnv("ZKUSB_BUS_DIR", folder.path().c_str()));
        sim.listenUnix(folder.file("0000002A"));
        return "USB:DeviceId=0000002A";
    case Transport::Ble:
        env.reset(new ScopedEnv("ZKBLE_DIR", folder.path().c_str()));
        sim.listenUnix(folder.file("AA:BB:CC:DD:EE:FF"));
        return "bthle:macaddress=\"AA:BB:CC:DD:EE:FF\"";
    case Transport::Tcp:
        return "TCP:IpAddress=127.0.0.1:Port=" + std::to_string(sim.listenTcp());
    case Transport::Gadget:
        env.reset(new ScopedEnv("ZKGADGET_DIR", folder.path().c_str()));
        return "";
    }
    return "";
}

// How long an answer to a numbered command may be to count as one.
enum class AnswerLength { Exactly3, AtLeast3 };

// Sends command number n over handle into a reply of replyCapacity bytes;
// answered is the number its answer carries, or -1. Returns the call's result.
inline int32_t numberedCommand(int32_t handle, uint8_t n, int& answered, uint32_t replyCapacity,
                               AnswerLength answerLength) {
    const unsigned char request[] = {kCommand, n};
    std::vector<unsigned char> reply(replyCapacity);
    uint32_t length = replyCapacity;
    answered = -1;
    const int32_t r = QUIRN_Transceive(handle, request, sizeof(request), reply.data(), &length);
    const bool lengthFits = answerLength == AnswerLength::Exactly3 ? length == 3 : length >= 3;
    if (r == 0 && lengthFits && reply[0] == kCommand) answered = reply[2];
    return r;
}

// Commands first .. first + kFollowing - 1 each get their own answer.
template <typename Command>
void expectOwnAnswersFrom(uint8_t first, Command command) {
    for (int i = 0; i < kFollowing; ++i) {
        const uint8_t n = static_cast<uint8_t>(first + i);
        int answered = -1;
        EXPECT_EQ(command(n, answered), 0) << "command " << int(n);
        EXPECT_EQ(answered, n) << "command " << int(n);
    }
}

}  // namespace deviceline

#endif
