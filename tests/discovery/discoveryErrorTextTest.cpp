// The last error texts of the four discovery managers through the exported
// function: each pseudo-handle's text stays valid until that manager's next
// operation, whatever else its thread or other threads ask meanwhile.
#include <gtest/gtest.h>

#include <string>

#include "joiningThread.h"
#include "quirn.h"
#include "quirnError.h"

namespace {

// Operations that fail before any device library is loaded, each setting
// its manager's text: -5021 for the UDP stop, a longer text for the others.
void udpFails() { EXPECT_EQ(QUIRN_ERR_CANNOT_LOAD_PLUGIN, QUIRN_UdpManagerStopDiscover()); }
void bleFails() { EXPECT_EQ(QUIRN_ERR_NULL_POINTER, QUIRN_BleManagerStartDiscover(nullptr, nullptr)); }
void comFails() { EXPECT_EQ(QUIRN_ERR_DETECTION_PARAMETER, QUIRN_ComManagerDetect(nullptr, 1)); }

TEST(DiscoveryErrorText, EachManagersTextStaysValidUntilItsNextOperation) {
    udpFails();
    const char* udp = QUIRN_GetLastErrorText(-4);
    const std::string udpText = udp;
    ASSERT_NE(udpText.find("-5021"), std::string::npos) << udpText;

    // Another manager's longer text on the same thread leaves it in place.
    bleFails();
    const char* ble = QUIRN_GetLastErrorText(-2);
    EXPECT_GT(std::string(ble).size(), udpText.size());
    EXPECT_NE(std::string(ble).find("-5010"), std::string::npos) << ble;
    comFails();
    const char* com = QUIRN_GetLastErrorText(-3);
    EXPECT_EQ(udpText, udp);
    EXPECT_NE(std::string(com).find("-5005"), std::string::npos) << com;
    EXPECT_NE(std::string(ble).find("-5010"), std::string::npos) << ble;

    // Asking again without an operation between hands out the same text.
    EXPECT_EQ(udp, QUIRN_GetLastErrorText(-4));

    // Other threads asking about every manager, and operating the others,
    // while this thread holds its pointers.
    testsupport::JoiningThread other([&] {
        for (int round = 0; round < 200; ++round) {
            bleFails();
            comFails();
            for (int handle = -4; handle <= -1; ++handle) EXPECT_NE(nullptr, QUIRN_GetLastErrorText(handle));
            EXPECT_EQ(udpText, QUIRN_GetLastErrorText(-4));
        }
    });
    for (int round = 0; round < 200; ++round) {
        EXPECT_EQ(udpText, udp);
        EXPECT_EQ(udpText, QUIRN_GetLastErrorText(-4));
        EXPECT_NE(nullptr, QUIRN_GetLastErrorText(-2));
    }
    other.join();
    EXPECT_EQ(udpText, udp);

    // Setting the event callback is no operation on the last error.
    QUIRN_UdpManagerSetEventCallback(nullptr, nullptr);
    EXPECT_EQ(udp, QUIRN_GetLastErrorText(-4));
    EXPECT_EQ(udpText, udp);
}

// Each pseudo-handle has a text of its own: after one failing operation of
// each manager but the USB one, which reads "Ok, no error", each text held
// stays its manager's while every other pseudo-handle's text is asked for.
TEST(DiscoveryErrorText, EachPseudoHandleKeepsItsOwnText) {
    udpFails();
    bleFails();
    comFails();
    struct Row {
        int32_t handle;
        const char* holds;
    };
    const Row rows[] = {{-1, "Ok, no error"}, {-2, "-5010"}, {-3, "-5005"}, {-4, "-5021"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.handle);
        const char* text = QUIRN_GetLastErrorText(row.handle);
        const std::string held = text;
        EXPECT_NE(held.find(row.holds), std::string::npos) << held;
        for (int32_t other = -4; other <= -1; ++other) {
            QUIRN_GetLastErrorText(other);
            EXPECT_EQ(held, text) << "after asking for " << other;
        }
    }
}

}  // namespace
