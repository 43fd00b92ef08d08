// Reader information reads (0x66): single modes add up in one record, the
// all-modes answer is walked block by block at fixed offsets, unknown modes
// are skipped with a log line, and the peripheral-device mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "payloadCommandFixture.h"
#include "records/KelmRdrInfo.h"

namespace {

using KELM::ReaderInfo;
using payloadtest::Bytes;
using payloadtest::cat;

using ReaderInfoRead = payloadtest::PayloadCommand;

// Mode 0x00 data of a reader of type 62: version 3.10.7, hardware revision
// 0x13, type byte 62, transponder types, buffer sizes, UHF types, reader
// revision, assembly 0, extension, configuration id.
const Bytes kMode00 = {0x03, 0x0A, 0x07, 0x13, 0x3E, 0x00, 0x08, 0x01, 0x00, 0x01, 0x00,
                       0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04};

// Mode 0x80 data: device id, customer id, firmware version, HF driver and
// functions, then (read for type 62 only) the UHF driver and functions.
const Bytes kMode80 = {0x00, 0xA1, 0xB2, 0xC3, 0x00, 0x00, 0x00, 0x07, 0x01, 0x02,
                       0x00, 0x11, 0x00, 0x22, 0x12, 0x34, 0x56, 0x78};

// One block of an all-modes answer: the mode byte and 30 data bytes.
Bytes block(unsigned char mode, Bytes data) {
    data.resize(30, 0x00);
    return cat({{mode}, data});
}

TEST_F(ReaderInfoRead, SingleModesAddUpAndTheAllModesReadClearsFirst) {
    answer(0x66, cat({{0x66, 0x00}, kMode00}));
    ReaderInfo info;
    info.samInfo.isRead = true;  // stands for an earlier single-mode read
    expectSent([&](auto& pl, auto& buf) { return pl.readReaderInfo_66(buf, 0x00, info); }, {0x66, 0x00});
    EXPECT_TRUE(info.rfcFw.isRead);
    EXPECT_EQ(62, info.rfcFw.readerTypeLow);
    EXPECT_TRUE(info.samInfo.isRead);

    answer(0x66, cat({{0x66, 0x00, 0x01}, block(0x00, kMode00)}));
    info.samInfo.isRead = true;
    expectSent([&](auto& pl, auto& buf) { return pl.readReaderInfo_66(buf, 0xFF, info); }, {0x66, 0xFF});
    EXPECT_TRUE(info.rfcFw.isRead);
    EXPECT_FALSE(info.samInfo.isRead);
}

// The firmware block names the reader type: an all-modes answer without it
// (no block at all, or others only) describes no reader.
TEST_F(ReaderInfoRead, AllModesWithoutTheFirmwareBlockFail) {
    const Bytes answers[] = {{0x66, 0x00, 0x00}, cat({{0x66, 0x00, 0x01}, block(0x80, kMode80)})};
    for (const Bytes& a : answers) {
        answer(0x66, a);
        ReaderInfo info;
        EXPECT_EQ(KELM::Payload::kErrPayloadParser, pl_.readReaderInfo_66(*buf_, 0xFF, info));
        EXPECT_FALSE(info.rfcFw.isRead);
    }
}

TEST_F(ReaderInfoRead, StatusAndShortAnswersLeaveTheRecordAlone) {
    ReaderInfo info;
    info.samInfo.isRead = true;
    answer(0x66, {0x66, 0x82});
    EXPECT_EQ(0x82, pl_.readReaderInfo_66(*buf_, 0xFF, info));
    EXPECT_EQ(0x82, pl_.readReaderInfo_66(*buf_, 0x00, info));
    EXPECT_TRUE(info.samInfo.isRead);
    answer(0x66, {0x66});
    EXPECT_EQ(KELM::Payload::kErrPayloadLength, pl_.readReaderInfo_66(*buf_, 0x00, info));
    EXPECT_TRUE(info.samInfo.isRead);
    answer(0x65, {0x65, 0x00});
    answer(0x66, {0x65, 0x00});
    EXPECT_EQ(payloadtest::kAnswerOfAnotherCommand, pl_.readReaderInfo_66(*buf_, 0x00, info));
}

// The third block is taken from offset 63 of the data (mode byte) and 64
// (its data), whatever the second block's parser did with its 30 bytes.
TEST_F(ReaderInfoRead, UnknownModeIsSkippedWithItsLineAndBlocksSitAtFixedOffsets) {
    answer(0x66, cat({{0x66, 0x00, 0x03}, block(0x00, kMode00), block(0x13, Bytes(30, 0xEE)), block(0x80, kMode80)}));
    auto logger = logWith(payloadtest::kLogErrorOnly);
    ReaderInfo info;
    ASSERT_EQ(0, pl_.readReaderInfo_66(*buf_, 0xFF, info));
    EXPECT_TRUE(info.rfcFw.isRead);
    EXPECT_TRUE(info.deviceInfo.isRead);
    EXPECT_EQ(0x00A1B2C3u, info.deviceId());
    bool skipped = false;
    for (const std::string& m : logger->messages())
        skipped |= m == "Cannot parse reader info mode '0x13' (the mode is unknown to this version of the KELM "
                        "library). Data will be skipped...";
    EXPECT_TRUE(skipped);
}

// Mode 0x80 sees the reader type of the same answer's mode 0x00 once that
// was parsed, and type 0 before it.
TEST_F(ReaderInfoRead, DeviceModeSeesTheTypeOfThisAnswer) {
    ReaderInfo info;
    answer(0x66, cat({{0x66, 0x00, 0x02}, block(0x00, kMode00), block(0x80, kMode80)}));
    ASSERT_EQ(0, pl_.readReaderInfo_66(*buf_, 0xFF, info));
    EXPECT_EQ(0x1234, info.deviceInfo.uhfTransponderDriver);
    EXPECT_EQ(0x5678, info.deviceInfo.uhfFirmwareFunctions);

    answer(0x66, cat({{0x66, 0x00, 0x02}, block(0x80, kMode80), block(0x00, kMode00)}));
    ASSERT_EQ(0, pl_.readReaderInfo_66(*buf_, 0xFF, info));
    EXPECT_TRUE(info.deviceInfo.isRead);
    EXPECT_EQ(0, info.deviceInfo.uhfTransponderDriver);
}

// A count announcing more blocks than the answer holds: the blocks that are
// there stay parsed, nothing past the answer is read.
TEST_F(ReaderInfoRead, BlocksPastTheAnswerGiveLengthError) {
    ReaderInfo info;
    Bytes cut = cat({{0x66, 0x00, 0x03}, block(0x00, kMode00), block(0x80, kMode80)});
    answer(0x66, cut);
    EXPECT_EQ(KELM::Payload::kErrPayloadLength, pl_.readReaderInfo_66(*buf_, 0xFF, info));
    EXPECT_TRUE(info.rfcFw.isRead);
    EXPECT_TRUE(info.deviceInfo.isRead);
    cut.resize(cut.size() - 1);  // the second block one byte short
    answer(0x66, Bytes(cut.begin(), cut.begin() + 3 + 31 + 30));
    EXPECT_EQ(KELM::Payload::kErrPayloadLength, pl_.readReaderInfo_66(*buf_, 0xFF, info));
    EXPECT_FALSE(info.deviceInfo.isRead);
    answer(0x66, {0x66, 0x00});  // no count byte
    EXPECT_EQ(KELM::Payload::kErrPayloadLength, pl_.readReaderInfo_66(*buf_, 0xFF, info));
}

TEST_F(ReaderInfoRead, PeripheralDevices) {
    struct Case {
        Bytes data;
        int result;
        std::vector<std::pair<int, int>> devices;  // type, bus address
    };
    const Case cases[] = {
        {{0x02, 0x01, 0x05, 0x03, 0x07}, 0, {{1, 5}, {3, 7}}},
        {{0x00}, 0, {}},
        {{0x03, 0x01, 0x05}, KELM::Payload::kErrPayloadLength, {{9, 9}}},
        {{}, KELM::Payload::kErrPayloadLength, {{9, 9}}},
    };
    for (const Case& c : cases) {
        ReaderInfo::PeriphDev dev;
        dev.devices.push_back({9, 9});
        payloadtest::fill(buf_->response, c.data);
        buf_->response.m_cursor = buf_->response.m_data;
        EXPECT_EQ(c.result, pl_.parseReaderInfoMode61(buf_->response, dev));
        EXPECT_EQ(c.result == 0, dev.isRead);
        std::vector<std::pair<int, int>> got;
        for (const auto& d : dev.devices) got.emplace_back(d.deviceType, d.busAddress);
        EXPECT_EQ(c.devices, got);
    }
    // Through the dispatch, as a single-mode read.
    answer(0x66, {0x66, 0x00, 0x01, 0x02, 0x0A});
    ReaderInfo info;
    ASSERT_EQ(0, pl_.readReaderInfo_66(*buf_, 0x61, info));
    ASSERT_EQ(1u, info.periphDev.devices.size());
    EXPECT_EQ(2, info.periphDev.devices[0].deviceType);
    EXPECT_NE("", info.getPartialReport(0x61));
}

}  // namespace
