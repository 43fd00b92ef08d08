// The simulated reader's firmware update family on its own: how packet
// writes build an image, and how 0x9F reaches a peripheral.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "simCommands.h"
#include "testFrames.h"

namespace {

using sim::Bytes;

class SimFirmware : public ::testing::Test {
protected:
    SimFirmware() { sim::addFirmwareCommands(table); }

    // Hands the payload straight to the family's handler, with no framing or connection involved.
    // A command without a handler gives nullopt, and an empty payload throws from at().
    std::optional<Bytes> send(const Bytes& payload) {
        const sim::FamilyHandler* h = table.find(payload.at(0));
        if (h == nullptr) return std::nullopt;
        return (*h)(state, sim::Request{3, 1, 0xFF, payload});
    }
    // A packet write to destination 3: number, last flag, data.
    std::optional<Bytes> packet(uint16_t number, bool last, const Bytes& data) {
        // The number goes high byte first, and a clear 0x80 marks the last packet: packet(3, true,
        // {3}) sends 0F 03 03 00 00 03 03.
        Bytes p{0x0F, 0x03, 0x03, static_cast<uint8_t>(last ? 0x00 : 0x80), static_cast<uint8_t>(number >> 8),
                static_cast<uint8_t>(number)};
        p.insert(p.end(), data.begin(), data.end());
        return send(p);
    }
    // The map's operator[] creates destination 3 with default values if no command has touched it
    // yet.
    const sim::FirmwareDestination& dest() { return state.firmware.reader.destinations[3]; }

    sim::CommandTable table;
    sim::ReaderState state;
};

TEST_F(SimFirmware, PacketsBuildTheImage) {
    struct Packet {
        uint16_t number;
        bool last;
        uint8_t byte;
    };
    struct Case {
        const char* what;
        std::vector<Packet> packets;
        bool complete;
        bool broken;
        Bytes flashed;
    };
    // Columns are name, packets, complete, broken and flashed bytes. In "gap", packet 3 arrives
    // while 2 is missing, so it is not stored and its last flag does not complete the image.
    const Case cases[] = {
        {"in order", {{1, false, 1}, {2, false, 2}, {3, true, 3}}, true, false, {1, 2, 3}},
        {"repeat replaces", {{1, false, 1}, {2, false, 9}, {2, false, 2}, {3, true, 3}}, true, false, {1, 2, 3}},
        {"last repeated", {{1, false, 1}, {2, true, 2}, {2, true, 2}}, true, false, {1, 2}},
        {"not finished", {{1, false, 1}, {2, false, 2}}, false, false, {1, 2}},
        {"gap", {{1, false, 1}, {3, true, 3}}, false, true, {1}},
        {"after the last", {{1, true, 1}, {2, true, 2}}, true, true, {1}},
        {"last flag not on the highest", {{1, false, 1}, {2, true, 2}, {1, true, 1}}, true, true, {1, 2}},
        {"unnumbered", {{0, false, 1}, {0, false, 2}, {0, true, 3}}, true, false, {1, 2, 3}},
        {"unnumbered after the last", {{0, true, 1}, {0, true, 2}}, true, true, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The answer carries the defaults high byte first: 0x0400 is 1024 bytes, 0x0BB8 is 3000
        // ms. The cases share one state, so this activation is also what clears the previous
        // case's image.
        ASSERT_EQ(Bytes({0x0F, 0x00, 0x04, 0x00, 0x0B, 0xB8}), send({0x0F, 0x03, 0x01, 0x00, 0x00, 0x00}));
        // Even a packet that breaks the image is answered with status 0x00; the damage shows just
        // in the recorded state.
        for (const Packet& p : c.packets) EXPECT_EQ(Bytes({0x0F, 0x00}), packet(p.number, p.last, {p.byte}));
        EXPECT_EQ(c.complete, dest().complete);
        EXPECT_EQ(c.broken, dest().broken);
        EXPECT_EQ(c.flashed, dest().flashed());
    }
    // A delete starts a new image too.
    EXPECT_EQ(Bytes({0x0F, 0x00}), send({0x0F, 0x03, 0x02, 0x00, 0x00, 0x00}));
    // The last case left the image broken, so this shows that the delete cleared the flag.
    EXPECT_FALSE(dest().broken);
    EXPECT_TRUE(dest().packets.empty());
    // The activations in the loop cleared images too, yet they do not count as deletes.
    EXPECT_EQ(1u, dest().deletes);
}

TEST_F(SimFirmware, PacketLargerThanTheActivationSizeIsRefused) {
    // The limit is inclusive: three bytes are refused with 0x81 and not stored, two bytes are
    // accepted.
    state.firmware.reader.destinations[3].packetSize = 2;
    EXPECT_EQ(Bytes({0x0F, 0x81}), packet(1, true, {1, 2, 3}));
    EXPECT_TRUE(dest().packets.empty());
    EXPECT_EQ(Bytes({0x0F, 0x00}), packet(1, true, {1, 2}));
}

TEST_F(SimFirmware, PeripheralBehindTheReader) {
    // Naming the address is enough to create the peripheral, because operator[] inserts a default
    // one.
    state.firmware.peripherals[0x05];
    // Puts 0x9F and its three head bytes in front of a complete inner frame.
    const auto wrap = [](const Bytes& frame) {
        Bytes p{0x9F, 0x00, 0x0E, 0x02};
        p.insert(p.end(), frame.begin(), frame.end());
        return p;
    };
    Bytes expected{0x9F, 0x00};
    // The peripheral's answer comes back as a whole frame of its own, with bus address 0x05,
    // behind the outer status.
    const Bytes inner = testframes::advanced({0x55, 0x00}, 0x05);
    expected.insert(expected.end(), inner.begin(), inner.end());
    EXPECT_EQ(expected, send(wrap(testframes::advanced({0x55}, 0x05))));
    EXPECT_EQ(1u, state.firmware.peripherals[0x05].flashLoaderStarts);

    Bytes badCrc = testframes::advanced({0x55}, 0x05);
    // Changing one bit of the trailing CRC leaves the rest of the inner frame intact, so the
    // refusal can come from the CRC check alone.
    badCrc.back() ^= 0x01;
    EXPECT_EQ(Bytes({0x9F, 0x20}), send(wrap(badCrc)));
    EXPECT_EQ(Bytes({0x9F, 0x20}), send(wrap(testframes::advanced({0x55}, 0x06)))) << "no peripheral there";
    EXPECT_EQ(Bytes({0x9F, 0x20}), send(wrap(testframes::standard({0x55}, 0x05)))) << "not an advanced frame";
    // The count is still 1 from the good request, so none of the refused frames was carried out,
    // and the reader did not take them as its own.
    EXPECT_EQ(1u, state.firmware.peripherals[0x05].flashLoaderStarts);
    EXPECT_EQ(0u, state.firmware.reader.flashLoaderStarts);
}

// 0x8C with first byte 0x02 stays the configuration pages' reset.
TEST_F(SimFirmware, PageResetKeepsItsForm) {
    // A stored page makes the effect of the reset visible, since the map must be empty afterwards.
    state.eeprom.pages[1] = Bytes(state.eeprom.pageSize, 0xEE);
    EXPECT_EQ(Bytes({0x8C, 0x00}), send({0x8C, 0x02, 0x01, 0x41, 0x00, 0x00, 0x00}));
    EXPECT_TRUE(state.eeprom.pages.empty());
    EXPECT_TRUE(state.firmware.reader.configResets.empty());
    // Any first byte other than 0x02, here 0x0B, is recorded as a device configuration reset
    // instead.
    EXPECT_EQ(Bytes({0x8C, 0x00}), send({0x8C, 0x0B, 0x01, 0x41, 0x00, 0x00, 0x00}));
    EXPECT_EQ(1u, state.firmware.reader.configResets.size());
}

}  // namespace
