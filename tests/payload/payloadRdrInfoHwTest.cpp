// Parsers of the reader-information blocks of the hardware, SAM, CPU,
// configuration-page, network, Bluetooth-connection, I/O and device modes:
// single-mode and all-modes answers from the simulated reader, length
// limits, what a failing parser leaves, the handler of unknown modes, and
// every short byte list through every parser and report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "records/KelmRdrInfo.h"
#include "../records/rdrInfoHwSamples.h"
#include "../records/reportColumns.h"
#include "payloadCommandFixture.h"

namespace {

using KELM::ReaderInfo;
using KELM::Payload::kErrPayloadLength;
using KELM::Payload::PlBase;
using KELM::Payload::PlBuf;
using payloadtest::Bytes;
using payloadtest::cat;
using payloadtest::cursorIndex;

using ReaderInfoHwParsers = payloadtest::PayloadCommand;

// ---------------------------------------------------------------- helpers

std::string hex(const uint8_t* bytes, size_t count) {
    // Writes two digits per byte without separators, so a MAC address gives 12 characters. The
    // zero is added by hand for values below 16, and the cast keeps the stream from printing
    // characters: 0x0A becomes "0A".
    std::ostringstream s;
    s << std::hex << std::uppercase;
    for (size_t i = 0; i < count; ++i) s << (bytes[i] < 16 ? "0" : "") << static_cast<int>(bytes[i]);
    return s.str();
}
// An empty vector gives an empty text, because the loop above then does not touch the pointer.
std::string hex(const std::vector<uint8_t>& bytes) { return hex(bytes.data(), bytes.size()); }

// Every member of each sub-record, so that a comparison also shows that no
// other member changed.
std::string fieldsOf(const ReaderInfo::HwInfo& h) {
    // Byte fields are cast to int to print as numbers. Labels keep neighbouring values apart, so a
    // value that moved to another field changes the text.
    std::ostringstream s;
    s << "hw read=" << h.isRead << " w=" << h.hwWord1 << "," << h.hwWord2 << "," << h.hwWord3
      << " f=" << int(h.frequency) << " p=" << int(h.portTypes) << " r1=" << int(h.reserved1)
      << " fm=" << int(h.functionMode) << " r2=" << int(h.reserved2) << " r3=" << int(h.reserved3)
      << " r4=" << int(h.reserved4);
    return s.str();
}
std::string fieldsOf(const ReaderInfo::SamInfo& x) {
    return "sam read=" + std::to_string(x.isRead) + " slots=" + hex(x.slots);
}
std::string fieldsOf(const ReaderInfo::CpuInfo& x) {
    std::ostringstream s;
    s << "cpu read=" << x.isRead << " m=" << int(x.manufacturerId) << " t=" << x.chipTypeId
      << " r=" << int(x.revisionCode) << " f=" << x.flashSize;
    return s.str();
}
std::string fieldsOf(const ReaderInfo::CfgInfo& x) {
    return "cfg read=" + std::to_string(x.isRead) + " pages=" + std::to_string(x.noOfCfgPages) +
           " mask=" + hex(x.permissionMask);
}
std::string fieldsOf(const ReaderInfo::LanParam& x) {
    // LAN and WLAN share this type and differ in isWifi. The read flags for MAC, address, netmask
    // and gateway are printed beside their data, because four separate modes set them.
    std::ostringstream s;
    s << "lan flags=" << int(x.ipFlags) << " wifi=" << x.isWifi << " mac=" << x.isMacRead << ":"
      << hex(x.macAddress.bytes, 6) << " opt=" << int(x.lanOptions) << " addr=" << x.isAddressRead << ":"
      << hex(x.ipv4Address.bytes, 4) << "/" << hex(x.ipv6Address.bytes, 16) << " mask=" << x.isNetmaskRead << ":"
      << hex(x.ipv4Netmask.bytes, 4) << "/" << hex(x.ipv6Netmask.bytes, 16) << " gw=" << x.isGatewayRead << ":"
      << hex(x.ipv4Gateway.bytes, 4) << "/" << hex(x.ipv6Gateway.bytes, 16);
    return s.str();
}
std::string fieldsOf(const ReaderInfo::BluetoothConnection& x) {
    return "bt read=" + std::to_string(x.isRead) + " flags=" + std::to_string(x.connectionFlags) +
           " mac=" + hex(x.macAddress, 6);
}
std::string fieldsOf(const ReaderInfo::IOCap& x) {
    std::ostringstream s;
    s << "io read=" << x.isRead << " " << int(x.noOfInputs) << "," << int(x.noOfOutputs) << ","
      << int(x.noOfRelays);
    return s.str();
}
std::string fieldsOf(const ReaderInfo::DeviceInfo& x) {
    // The scanner id has its own flag, as mode 0x81 delivers it apart from the rest. The quotes
    // make an empty text visible.
    std::ostringstream s;
    s << "dev read=" << x.isRead << " id=" << x.deviceId << " cust=" << x.customerId << " fw=" << x.firmwareVersion
      << " td=" << x.transponderDriver << " ff=" << x.firmwareFunctions << " utd=" << x.uhfTransponderDriver
      << " uff=" << x.uhfFirmwareFunctions << " sid=" << x.isScannerIdRead << ":'" << x.scannerId << "'";
    return s.str();
}
// The sub-records these parsers fill (the peripheral list has its own parser).
std::string fieldsOf(const ReaderInfo& i) {
    // One line per sub-record. Comparing this text covers a parser's own target and also shows
    // whether it wrote into another one.
    return fieldsOf(i.hwInfo) + "\n" + fieldsOf(i.samInfo) + "\n" + fieldsOf(i.cpuInfo) + "\n" +
           fieldsOf(i.rdCfgInfo) + "\n" + fieldsOf(i.wrCfgInfo) + "\n" + fieldsOf(i.lanParam) + "\n" +
           fieldsOf(i.wifiParam) + "\n" + fieldsOf(i.bluetoothConnection) + "\n" + fieldsOf(i.ioCap) + "\n" +
           fieldsOf(i.deviceInfo);
}

// The type-62 sample without its peripheral list, which no parser here fills.
ReaderInfo sample62() {
    ReaderInfo info;
    recordtest::fillHwSample(info, 62);
    info.periphDev = ReaderInfo::PeriphDev();
    return info;
}

// The mode blocks that carry the type-62 sample, each at its full length,
// so that single-mode and all-modes answers fill the same values.
const std::map<uint8_t, Bytes>& sample62Blocks() {
    // The map keeps the modes in ascending order, which is the order the tests walk them in. The
    // first byte is the same in 0x50 to 0x53, and again in 0x54 to 0x57, because each of these
    // parsers overwrites the flags; with different bytes the last one would win.
    static const std::map<uint8_t, Bytes> blocks = {
        {0x10, {0x00, 0x13, 0x0A, 0x0B, 0x00, 0xC4, 0x06, 0x2D, 0x11, 0x05, 0x22, 0x33, 0x44}},
        {0x11, {0x02, 0x01, 0x00}},
        {0x12, {0x03, 0x0A, 0x2F, 0x01, 0x00, 0x00, 0x08, 0x00}},
        {0x40, {0x00, 0x09, 0xA0, 0x80}},
        {0x41, {0x00, 0x09, 0x20, 0x00}},
        {0x50, {0x23, 0x00, 0x1C, 0x09, 0x0A, 0xB0, 0xFF, 0x07}},
        {0x51, {0x23, 192, 168, 10, 10, 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0x02, 0x1C, 0x09, 0xFF, 0xFE, 0x0A, 0xB0, 0xFF}},
        {0x52, {0x23, 255, 255, 255, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
        {0x53, {0x23, 192, 168, 10, 1, 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}},
        {0x54, {0x1B, 0x00, 0x1C, 0x09, 0x0A, 0xB1, 0x00}},
        {0x55, {0x1B, 10, 1, 1, 9, 0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x05}},
        {0x56, {0x1B, 255, 255, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
        {0x57, {0x1B, 10, 1, 1, 1, 0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}},
        {0x58, {0x1F, 0x00, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {0x60, {0x04, 0x02, 0x01}},
        {0x80, {0x00, 0x01, 0x23, 0x45, 0x00, 0x00, 0x00, 0x01, 0x03, 0x01, 0x00, 0x03, 0x01, 0x10, 0x00, 0x12, 0x00,
                0x07}},
        {0x81, {'G', 'A', 'T', 'E', '-', '7', 0x00}},
    };
    return blocks;
}

// Calls the parser of mode, as the reader-information walk does; every
// other mode goes to the handler of unknown modes.
int parseMode(PlBase& pl, ZkPayl& p, uint8_t mode, ReaderInfo& info, uint32_t readerType) {
    switch (mode) {
        case 0x10: return pl.parseReaderInfoMode10(p, info.hwInfo);
        case 0x11: return pl.parseReaderInfoMode11(p, info.samInfo);
        case 0x12: return pl.parseReaderInfoMode12(p, info.cpuInfo);
        case 0x40: return pl.parseReaderInfoMode40(p, info.rdCfgInfo);
        // Read and write permissions have the same layout, so one parser serves both modes and
        // only the target differs.
        case 0x41: return pl.parseReaderInfoMode40(p, info.wrCfgInfo);
        case 0x50: return pl.parseReaderInfoMode50(p, info.lanParam);
        case 0x51: return pl.parseReaderInfoMode51(p, info.lanParam);
        case 0x52: return pl.parseReaderInfoMode52(p, info.lanParam);
        case 0x53: return pl.parseReaderInfoMode53(p, info.lanParam);
        // Modes 0x50 to 0x53 fill the LAN record and 0x54 to 0x57 the WLAN record, one part of it
        // per mode.
        case 0x54: return pl.parseReaderInfoMode54(p, info.wifiParam);
        case 0x55: return pl.parseReaderInfoMode55(p, info.wifiParam);
        case 0x56: return pl.parseReaderInfoMode56(p, info.wifiParam);
        case 0x57: return pl.parseReaderInfoMode57(p, info.wifiParam);
        case 0x58: return pl.parseReaderInfoMode58(p, info.bluetoothConnection);
        case 0x60: return pl.parseReaderInfoMode60(p, info.ioCap);
        // The only parser that needs the reader type: it decides whether the block must also hold
        // the two UHF words.
        case 0x80: return pl.parseReaderInfoMode80(p, info.deviceInfo, readerType);
        case 0x81: return pl.parseReaderInfoMode81(p, info.deviceInfo);
        // Does not get the payload, so the cursor stays where it is; the caller has to move on to
        // the next block itself.
        default: return pl.skipUnknownReaderInfoMode(mode);
    }
}

std::unique_ptr<ZkPayl> payloadOf(const Bytes& bytes) {
    auto p = std::make_unique<ZkPayl>();
    payloadtest::fill(*p, bytes);
    p->m_cursor = p->m_data;
    return p;
}

}  // namespace

// ---------------------------------------------------------------- answers of the simulated reader

TEST_F(ReaderInfoHwParsers, SingleModeAnswersAccumulateIntoTheSample) {
    // Adds to the modes the simulated reader already has. That is enough here, since each mode is
    // requested by itself and others do not appear in the answer.
    reader_.updateState([](sim::ReaderState& s) {
        for (const auto& [mode, data] : sample62Blocks()) s.infoModes[mode] = data;
    });
    // One record for all answers: the parsers must leave alone what earlier ones have filled, or
    // the comparison at the end fails.
    ReaderInfo info;
    for (const auto& entry : sample62Blocks()) {
        const uint8_t mode = entry.first;
        SCOPED_TRACE(static_cast<int>(mode));
        buf_->request.m_data[0] = 0x66;
        buf_->request.m_data[1] = mode;
        buf_->request.m_length = 2;
        buf_->request.m_cursor = buf_->request.m_data + 2;
        ASSERT_EQ(0, pl_.transceive(*buf_));
        ASSERT_EQ(0, buf_->responseState());
        // Type 62 makes mode 0x80 take all 18 bytes of its block, including the UHF words that the
        // sample holds.
        EXPECT_EQ(0, parseMode(pl_, buf_->response, mode, info, 62));
        // Each block is taken whole, except the five unread bytes of 0x58.
        EXPECT_EQ(static_cast<long>(buf_->response.m_length) - (mode == 0x58 ? 5 : 0),
                  cursorIndex(buf_->response));
    }
    // The parsers have filled this record from empty, while the expected one comes from the sample
    // function, so the two must agree in all listed fields.
    EXPECT_EQ(fieldsOf(sample62()), fieldsOf(info));
}

TEST_F(ReaderInfoHwParsers, BlocksOfAnAllModesAnswerFillTheSampleAndUnknownModesAreSkipped) {
    reader_.updateState([](sim::ReaderState& s) {
        s.infoModes.clear();  // only the sample's modes and two unknown ones
        for (const auto& [mode, data] : sample62Blocks()) s.infoModes[mode] = data;
        s.infoModes[0x0C] = Bytes(30, 0xAA);  // between the known blocks in mode order
        s.infoModes[0x13] = Bytes(30, 0x55);
    });
    auto logger = logWith(payloadtest::kLogErrorOnly);
    buf_->request.m_data[0] = 0x66;
    buf_->request.m_data[1] = 0xFF;
    buf_->request.m_length = 2;
    buf_->request.m_cursor = buf_->request.m_data + 2;
    ASSERT_EQ(0, pl_.transceive(*buf_));
    ASSERT_EQ(0, buf_->responseState());
    ZkPayl& r = buf_->response;
    // Reads the count without moving the cursor; the first block begins one byte behind it.
    const unsigned count = *r.m_cursor;
    ASSERT_EQ(sample62Blocks().size() + 2, count);
    // 17 sample modes and two unknown ones make 19 blocks, so the answer has 3 + 31 * 19 = 592
    // bytes.
    ASSERT_EQ(3 + 31 * count, r.m_length);
    unsigned char* const first = r.m_cursor + 1;
    ReaderInfo info;
    for (unsigned i = 0; i < count; ++i) {
        unsigned char* const block = first + 31 * i;
        // Set anew for each block, because a parser takes only what it needs and the handler of
        // unknown modes takes nothing.
        r.m_cursor = block + 1;
        EXPECT_EQ(0, parseMode(pl_, r, block[0], info, 62)) << int(block[0]);
    }
    // Gives the same record as the single-mode answers although the blocks are now padded to 30
    // bytes, so padding must not count as data.
    EXPECT_EQ(fieldsOf(sample62()), fieldsOf(info));
    const std::string tail = "' (the mode is unknown to this version of the KELM library). Data will be skipped...";
    // The lines come in the order of the blocks. The mode is printed in lower-case hex without a
    // leading zero, hence 0xc and not 0x0c.
    EXPECT_EQ(std::vector<std::string>({"Cannot parse reader info mode '0xc" + tail,
                                        "Cannot parse reader info mode '0x13" + tail}),
              logger->messages());
}

// ---------------------------------------------------------------- length limits

TEST(ReaderInfoHwParse, OneByteShortFailsAndLeavesSubRecordAndCursorAlone) {
    // The test cuts off the last byte of each block, so a row must not hold more than the minimum:
    // with a spare byte the cut block would still be accepted. The reader type matters for mode
    // 0x80 alone, where 94 needs 14 bytes and 62 needs 18.
    struct Case {
        const char* what;
        uint8_t mode;
        uint32_t readerType;
        Bytes block;  // the shortest block the parser takes
    };
    // Some minimum lengths follow from a count in the block. Mode 0x11 needs one byte and one more
    // per slot. Mode 0x40 needs two bytes and one mask byte per eight pages begun: 9 pages need 2
    // + 2 bytes, 8 pages need 2 + 1.
    const Case cases[] = {
        {"0x10", 0x10, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"0x11 without slots", 0x11, 0, {0x00}},
        {"0x11 with three slots", 0x11, 0, {0x03, 0x11, 0x21, 0x31}},
        {"0x12", 0x12, 0, {9, 8, 7, 6, 5, 4, 3, 2}},
        {"0x40 without pages", 0x40, 0, {0x00, 0x00}},
        {"0x40 with 9 pages", 0x40, 0, {0x00, 0x09, 0xFF, 0xFF}},
        {"0x41 with 8 pages", 0x41, 0, {0x00, 0x08, 0x0F}},
        {"0x50", 0x50, 0, {0x01, 1, 2, 3, 4, 5, 6}},
        {"0x51", 0x51, 0, {0x01, 1, 2, 3, 4}},
        {"0x52", 0x52, 0, {0x01, 1, 2, 3, 4}},
        {"0x53", 0x53, 0, {0x01, 1, 2, 3, 4}},
        {"0x54", 0x54, 0, {0x01, 1, 2, 3, 4, 5, 6}},
        {"0x55", 0x55, 0, {0x01, 1, 2, 3, 4}},
        {"0x56", 0x56, 0, {0x01, 1, 2, 3, 4}},
        {"0x57", 0x57, 0, {0x01, 1, 2, 3, 4}},
        {"0x58", 0x58, 0, {0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"0x60", 0x60, 0, {7, 8, 9}},
        {"0x80 for type 94", 0x80, 94, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
        {"0x80 for type 62", 0x80, 62, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
        {"0x81", 0x81, 0, {'Z'}},
    };
    PlBase pl;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Begins with the filled sample, so a parser that clears its target before it checks the
        // length is noticed.
        ReaderInfo info = sample62();
        const std::string before = fieldsOf(info);
        // For the one-byte blocks of modes 0x11 and 0x81 nothing at all is left.
        auto shortBlock = payloadOf(Bytes(c.block.begin(), c.block.end() - 1));
        EXPECT_EQ(kErrPayloadLength, parseMode(pl, *shortBlock, c.mode, info, c.readerType));
        // Holds for modes 0x11 and 0x40 too, where the count has to be looked at before the needed
        // length is known.
        EXPECT_EQ(0, cursorIndex(*shortBlock));
        EXPECT_EQ(before, fieldsOf(info));

        auto block = payloadOf(c.block);
        EXPECT_EQ(0, parseMode(pl, *block, c.mode, info, c.readerType));
        // The block's values differ from the sample, which proves that the complete block was
        // really stored and not merely accepted.
        EXPECT_NE(before, fieldsOf(info));
        // An upper limit and not an equality, because mode 0x58 requires 12 bytes but takes only 7
        // of them.
        EXPECT_LE(cursorIndex(*block), static_cast<long>(c.block.size()));
    }
}

TEST(ReaderInfoHwParse, AShortBlockChangesNothingOfItsSubRecord) {
    PlBase pl;
    ReaderInfo info = sample62();

    // A page count without the mask of its size keeps the old count and mask.
    auto cfg = payloadOf({0x00, 0x11, 0xFF, 0xFF});  // 17 pages need 3 mask bytes
    EXPECT_EQ(kErrPayloadLength, pl.parseReaderInfoMode40(*cfg, info.rdCfgInfo));
    EXPECT_EQ(9u, info.rdCfgInfo.noOfCfgPages);
    EXPECT_EQ((std::vector<uint8_t>{0xA0, 0x80}), info.rdCfgInfo.permissionMask);
    // The rule that must survive a failure: one mask bit per page, rounded up to whole bytes. For
    // 9 pages that is (9 + 7) / 8 = 2. Storing the new count 17 before checking the mask would
    // leave a count that needs 3 bytes beside a mask of 2.
    EXPECT_EQ((info.rdCfgInfo.noOfCfgPages + 7) / 8, info.rdCfgInfo.permissionMask.size());

    // A type-62 device block without the UHF words keeps every old value.
    const std::string deviceBefore = fieldsOf(info.deviceInfo);
    // One byte short of the 18 that type 62 needs, yet more than the 14 that other types get by
    // with. The parser must reject it as a whole and not keep the first part.
    auto device = payloadOf(Bytes(17, 0x77));
    EXPECT_EQ(kErrPayloadLength, pl.parseReaderInfoMode80(*device, info.deviceInfo, 62));
    EXPECT_EQ(deviceBefore, fieldsOf(info.deviceInfo));

    // An empty scanner-id block keeps the text that is flagged read.
    auto scanner = payloadOf({});
    EXPECT_EQ(kErrPayloadLength, pl.parseReaderInfoMode81(*scanner, info.deviceInfo));
    // The flag and the text belong together: both stay as the last successful block left them.
    EXPECT_TRUE(info.deviceInfo.isScannerIdRead);
    EXPECT_EQ("GATE-7", info.deviceInfo.scannerId);
}

TEST(ReaderInfoHwParse, OptionalPartsAreTakenOnlyWhenTheirBytesRemain) {
    PlBase pl;
    ReaderInfo::HwInfo hw;
    // Recognisable old values, since a block that ends before these bytes must leave them as they
    // are and not set them to 0.
    hw.reserved3 = 0xA3;
    hw.reserved4 = 0xA4;
    auto hw11 = payloadOf({0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(0, pl.parseReaderInfoMode10(*hw11, hw));
    EXPECT_TRUE(hw.isRead);
    EXPECT_EQ(0x1234, hw.hwWord1);
    EXPECT_EQ(0xA3, hw.reserved3);
    EXPECT_EQ(0xA4, hw.reserved4);
    // The twelfth byte is the first optional one. It goes to reserved3, while reserved4 would need
    // a thirteenth.
    auto hw12 = payloadOf({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x03});
    EXPECT_EQ(0, pl.parseReaderInfoMode10(*hw12, hw));
    EXPECT_EQ(0x03, hw.reserved3);
    EXPECT_EQ(0xA4, hw.reserved4);
    EXPECT_EQ(12, cursorIndex(*hw12));

    ReaderInfo::LanParam lan;
    lan.lanOptions = 0x05;
    lan.ipv6Address[0] = 0xAB;
    auto mac7 = payloadOf({0x22, 1, 2, 3, 4, 5, 6});
    EXPECT_EQ(0, pl.parseReaderInfoMode50(*mac7, lan));
    // Seven bytes are the flags and the MAC address. The link options would be the eighth, so the
    // old 0x05 stays.
    EXPECT_EQ(0x05, lan.lanOptions);
    auto mac8 = payloadOf({0x22, 1, 2, 3, 4, 5, 6, 0x02});
    EXPECT_EQ(0, pl.parseReaderInfoMode50(*mac8, lan));
    EXPECT_EQ(0x02, lan.lanOptions);
    EXPECT_EQ("010203040506", hex(lan.macAddress.bytes, 6));

    // 1 + 4 + 15 = 20 bytes, one less than flags, IPv4 and IPv6 address need together. The IPv4
    // address is taken and the cursor stops at 5.
    auto addr20 = payloadOf(cat({{0x22, 10, 0, 0, 1}, Bytes(15, 0x11)}));
    EXPECT_EQ(0, pl.parseReaderInfoMode51(*addr20, lan));
    EXPECT_EQ("0A000001", hex(lan.ipv4Address.bytes, 4));
    EXPECT_EQ(0xAB, lan.ipv6Address[0]);  // 15 bytes are no IPv6 address
    EXPECT_EQ(5, cursorIndex(*addr20));
    auto addr21 = payloadOf(cat({{0x21, 10, 0, 0, 2}, Bytes(16, 0x11)}));
    EXPECT_EQ(0, pl.parseReaderInfoMode51(*addr21, lan));
    EXPECT_EQ("0A000002", hex(lan.ipv4Address.bytes, 4));
    // Sixteen bytes of 0x11 print as 32 times the digit 1.
    EXPECT_EQ(std::string(32, '1'), hex(lan.ipv6Address.bytes, 16));
    EXPECT_EQ(21, cursorIndex(*addr21));

    // The WLAN MAC mode never takes link options.
    ReaderInfo::LanParam wifi;
    // An eighth byte is there, as in the LAN block above, but it has to stay unread: the cursor
    // stops at 7.
    auto wifi8 = payloadOf({0x02, 1, 2, 3, 4, 5, 6, 0x07});
    EXPECT_EQ(0, pl.parseReaderInfoMode54(*wifi8, wifi));
    EXPECT_EQ(0, wifi.lanOptions);
    EXPECT_EQ(7, cursorIndex(*wifi8));

    // Reader types other than 62 leave the UHF words alone.
    ReaderInfo::DeviceInfo dev;
    dev.uhfTransponderDriver = 0x1111;
    dev.uhfFirmwareFunctions = 0x2222;
    // Long enough for the UHF words, so what decides below is the reader type and not the length.
    auto dev18 = payloadOf({0, 0, 0, 1, 0, 0, 0, 2, 0, 3, 0, 4, 1, 0, 0xAA, 0xAA, 0xBB, 0xBB});
    EXPECT_EQ(0, pl.parseReaderInfoMode80(*dev18, dev, 94));
    // The planted words show up unchanged in decimal: 0x1111 is 4369 and 0x2222 is 8738. The
    // function word 0x01, 0x00 is 256.
    EXPECT_EQ("dev read=1 id=1 cust=2 fw=3 td=4 ff=256 utd=4369 uff=8738 sid=0:''", fieldsOf(dev));
    EXPECT_EQ(14, cursorIndex(*dev18));
    // Rewinds to parse the same bytes again for type 62. Now 0xAAAA and 0xBBBB are taken, which
    // print as 43690 and 48059.
    dev18->m_cursor = dev18->m_data;
    EXPECT_EQ(0, pl.parseReaderInfoMode80(*dev18, dev, 62));
    EXPECT_EQ("dev read=1 id=1 cust=2 fw=3 td=4 ff=256 utd=43690 uff=48059 sid=0:''", fieldsOf(dev));
    EXPECT_EQ(18, cursorIndex(*dev18));
}

TEST(ReaderInfoHwParse, EachNetworkModeSetsItsFlagAndOverwritesIpFlagsAndInterface) {
    PlBase pl;
    ReaderInfo::LanParam lan;
    auto mac = payloadOf({0x03, 1, 2, 3, 4, 5, 6, 0x01});
    ASSERT_EQ(0, pl.parseReaderInfoMode50(*mac, lan));
    auto gateway = payloadOf({0x22, 10, 0, 0, 254});
    ASSERT_EQ(0, pl.parseReaderInfoMode53(*gateway, lan));
    // The flags are those of the gateway block, 0x22 or 34, no longer the 0x03 of the MAC block.
    // MAC address and options remain, and address and netmask stay unread.
    EXPECT_EQ("lan flags=34 wifi=0 mac=1:010203040506 opt=1 addr=0:00000000/" + std::string(32, '0') +
                  " mask=0:00000000/" + std::string(32, '0') + " gw=1:0A0000FE/" + std::string(32, '0'),
              fieldsOf(lan));
    auto netmask = payloadOf({0x01, 255, 0, 0, 0});
    ASSERT_EQ(0, pl.parseReaderInfoMode56(*netmask, lan));  // a WLAN mode marks the record as WLAN
    EXPECT_EQ("lan flags=1 wifi=1 mac=1:010203040506 opt=1 addr=0:00000000/" + std::string(32, '0') +
                  " mask=1:FF000000/" + std::string(32, '0') + " gw=1:0A0000FE/" + std::string(32, '0'),
              fieldsOf(lan));
    auto address = payloadOf({0x02, 1, 1, 1, 1});
    ASSERT_EQ(0, pl.parseReaderInfoMode55(*address, lan));
    // A LAN mode after a WLAN mode turns the interface mark back, so isWifi tells only which kind
    // was parsed last. Address and netmask keep their data and read flags.
    auto lanAddress = payloadOf({0x02, 2, 2, 2, 2});
    ASSERT_EQ(0, pl.parseReaderInfoMode52(*lanAddress, lan));
    EXPECT_FALSE(lan.isWifi);
    EXPECT_TRUE(lan.isAddressRead && lan.isNetmaskRead);
    EXPECT_EQ("01010101", hex(lan.ipv4Address.bytes, 4));
    EXPECT_EQ("02020202", hex(lan.ipv4Netmask.bytes, 4));
}

TEST(ReaderInfoHwParse, SlotsConfigurationAndScannerIdContents) {
    PlBase pl;
    ReaderInfo::SamInfo sam;
    // Five old slots, more than either block below delivers, so a list that is not emptied first
    // would be too long.
    sam.slots = {9, 9, 9, 9, 9};
    // The count 0 makes this a complete block. The 0x55 behind it is no slot and stays unread.
    auto noSlots = payloadOf({0x00, 0x55});
    EXPECT_EQ(0, pl.parseReaderInfoMode11(*noSlots, sam));
    EXPECT_TRUE(sam.isRead);
    EXPECT_TRUE(sam.slots.empty());
    EXPECT_EQ(1, cursorIndex(*noSlots));
    auto twoSlots = payloadOf({0x02, 0x11, 0x21, 0x55});
    EXPECT_EQ(0, pl.parseReaderInfoMode11(*twoSlots, sam));
    EXPECT_EQ("1121", hex(sam.slots));
    EXPECT_EQ(3, cursorIndex(*twoSlots));

    ReaderInfo::CfgInfo cfg;
    // Nine pages need two mask bytes, so the fifth byte is left over and the cursor stops at 4.
    auto pages = payloadOf({0x00, 0x09, 0xA0, 0x80, 0xFF});
    EXPECT_EQ(0, pl.parseReaderInfoMode40(*pages, cfg));
    EXPECT_EQ(4, cursorIndex(*pages));
    EXPECT_TRUE(cfg.isRead);
    // Page 0 is the highest bit of the first mask byte. 0xA0 is 1010 0000 in binary, which permits
    // pages 0 and 2; 0x80 in the second byte permits page 8.
    EXPECT_TRUE(cfg.isPagePermitted(0) && cfg.isPagePermitted(2) && cfg.isPagePermitted(8));
    // Pages 1 and 9 have clear bits. Page 16 would lie in a third mask byte that does not exist,
    // and must be answered with false.
    EXPECT_FALSE(cfg.isPagePermitted(1) || cfg.isPagePermitted(9) || cfg.isPagePermitted(16));
    // The largest possible count: (65535 + 7) / 8 gives 8192 mask bytes. The sum 65542 does not
    // fit in 16 bits; cut to that width it would be 6, and the mask would come out empty.
    auto most = payloadOf(cat({{0xFF, 0xFF}, Bytes(8192, 0x5A)}));
    EXPECT_EQ(0, pl.parseReaderInfoMode40(*most, cfg));
    EXPECT_EQ(65535u, cfg.noOfCfgPages);
    EXPECT_EQ(8192u, cfg.permissionMask.size());

    // The end byte 0 is taken but not stored, so "AB" moves the cursor to 3. Without it the text
    // ends with the block or after 30 characters. In the last case the 0 stands at index 30,
    // behind that limit, and stays unread.
    struct Case {
        Bytes block;
        const char* text;
        long taken;
    };
    const Case cases[] = {
        {{0x41, 0x42, 0x00, 0x43}, "AB", 3},
        {{0x00, 0x41}, "", 1},
        {Bytes(40, 'x'), "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 30},
        {Bytes(5, 'y'), "yyyyy", 5},
        {cat({Bytes(30, 'z'), {0x00}}), "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzz", 30},
    };
    for (const Case& c : cases) {
        ReaderInfo::DeviceInfo dev;
        dev.scannerId = "old";
        auto p = payloadOf(c.block);
        EXPECT_EQ(0, pl.parseReaderInfoMode81(*p, dev));
        EXPECT_TRUE(dev.isScannerIdRead);
        // This flag belongs to the data of mode 0x80; a scanner id alone must not make the device
        // data count as read.
        EXPECT_FALSE(dev.isRead);
        EXPECT_EQ(c.text, dev.scannerId);
        EXPECT_EQ(c.taken, cursorIndex(*p));
    }
}

// ---------------------------------------------------------------- logging

TEST_F(ReaderInfoHwParsers, FailuresWriteOneResultLineAndSuccessesNone) {
    auto logger = logWith(payloadtest::kLogErrorOnly);
    ReaderInfo info;
    for (const auto& [mode, data] : sample62Blocks()) {
        SCOPED_TRACE(static_cast<int>(mode));
        logger->clearLines();
        auto whole = payloadOf(data);
        EXPECT_EQ(0, parseMode(pl_, *whole, mode, info, 62));
        EXPECT_TRUE(logger->messages().empty());
        // Too short for all of these modes, as even the smallest block has one byte.
        auto empty = payloadOf({});
        EXPECT_EQ(kErrPayloadLength, parseMode(pl_, *empty, mode, info, 62));
        // The parse before has logged nothing, so this single line comes from the failing call.
        EXPECT_EQ(std::vector<std::string>({"LibError=-102"}), logger->messages());
    }
}

TEST_F(ReaderInfoHwParsers, UnknownModesAreLoggedUnderPayloadOrErrorAndChangeNothing) {
    const std::string tail = "' (the mode is unknown to this version of the KELM library). Data will be skipped...";
    // One of the two conditions at a time, which shows that either is enough for the message.
    for (const char* conditions : {payloadtest::kLogErrorOnly, payloadtest::kLogPayloadOnly}) {
        auto logger = logWith(conditions);
        EXPECT_EQ(0, pl_.skipUnknownReaderInfoMode(0x0C));
        EXPECT_EQ(0, pl_.skipUnknownReaderInfoMode(0xAB));
        EXPECT_EQ(0, pl_.skipUnknownReaderInfoMode(0x00));
        // The hex number has no fixed width, so mode 0x00 appears as 0x0. The text is the same
        // under both conditions.
        EXPECT_EQ(std::vector<std::string>({"Cannot parse reader info mode '0xc" + tail,
                                            "Cannot parse reader info mode '0xab" + tail,
                                            "Cannot parse reader info mode '0x0" + tail}),
                  logger->messages());
    }
    // With both conditions off the handler stays silent, but it still reports success.
    auto silent = logWith("logpayload=off\nlogerror=off");
    EXPECT_EQ(0, pl_.skipUnknownReaderInfoMode(0x42));
    EXPECT_TRUE(silent->messages().empty());
    // Works without a logger too: an unknown mode is skipped with the same result 0.
    pl_.setLogger(nullptr);
    EXPECT_EQ(0, pl_.skipUnknownReaderInfoMode(0x42));
}

// ---------------------------------------------------------------- every short byte list

TEST(ReaderInfoHwParse, EveryByteListUpTo30BytesThroughEveryParserAndReport) {
    // The last two modes have no parser and go to the handler of unknown modes, which must leave
    // the record as it is at each length.
    const uint8_t modes[] = {0x10, 0x11, 0x12, 0x40, 0x41, 0x50, 0x51, 0x52, 0x53, 0x54,
                             0x55, 0x56, 0x57, 0x58, 0x60, 0x80, 0x81, 0x0C, 0xFF};
    const uint32_t readerTypes[] = {0, 43, 62, 83, 94, 140, 0x013E, 0xFFFFFFFFu};
    std::vector<Bytes> patterns = {Bytes(30, 0x00), Bytes(30, 0xFF), {}};
    // Fills the third pattern, empty until now, with 1 to 30. Small first bytes let modes 0x11 and
    // 0x40 find complete slot lists and masks.
    for (int i = 0; i < 30; ++i) patterns[2].push_back(static_cast<uint8_t>(i + 1));
    for (unsigned seed : {1u, 2u}) {
        std::mt19937 random(seed);
        Bytes b;
        for (int i = 0; i < 30; ++i) b.push_back(static_cast<uint8_t>(random()));
        patterns.push_back(b);
    }
    PlBase pl;
    auto p = std::make_unique<ZkPayl>();
    // Copied for each call, so that a failing parser can be compared with one fixed text.
    const ReaderInfo base = sample62();
    const std::string before = fieldsOf(base);
    for (const Bytes& pattern : patterns) {
        for (size_t n = 0; n <= 30; ++n) {
            for (uint8_t mode : modes) {
                for (uint32_t parseType : {0u, 62u, 94u}) {
                    // The reader type changes nothing for the other modes, so they run once and
                    // not three times.
                    if (mode != 0x80 && parseType != 0) continue;
                    // The same list before two different tails: a parser that
                    // read past the list would see the tail.
                    std::string fields[2];
                    int results[2];
                    ReaderInfo info;
                    for (int tail = 0; tail < 2; ++tail) {
                        ReaderInfo filled = base;
                        // Has to come before the list is copied over it. With at most 30 bytes of
                        // list, at least 34 bytes of the tail remain behind it.
                        std::fill(p->m_data, p->m_data + 64, static_cast<unsigned char>(tail ? 0xFF : 0x00));
                        std::copy(pattern.begin(), pattern.begin() + static_cast<long>(n), p->m_data);
                        // The only thing that tells a parser where the list ends; the bytes behind
                        // it are in the buffer and could be read by mistake.
                        p->m_length = static_cast<uint32_t>(n);
                        p->m_cursor = p->m_data;
                        results[tail] = parseMode(pl, *p, mode, filled, parseType);
                        fields[tail] = fieldsOf(filled);
                        ASSERT_TRUE(results[tail] == 0 || results[tail] == kErrPayloadLength);
                        ASSERT_LE(cursorIndex(*p), static_cast<long>(n));
                        if (results[tail] != 0) {
                            // A failing parser has to leave the whole record alone, not just its
                            // own part.
                            ASSERT_EQ(before, fields[tail]);
                        }
                        // Either pass would do for the reports, as the checks below require both
                        // to give the same fields.
                        if (tail == 1) info = filled;
                    }
                    ASSERT_EQ(results[0], results[1]) << "mode " << int(mode) << " n " << n;
                    // A difference here means that a byte from behind the list has reached the
                    // record.
                    ASSERT_EQ(fields[0], fields[1]) << "mode " << int(mode) << " n " << n;
                    // Only the hardware and device reports depend on the reader type.
                    std::string all = info.samInfo.toReport() + info.cpuInfo.toReport() +
                                      info.rdCfgInfo.toReport(false) + info.wrCfgInfo.toReport(true) +
                                      info.lanParam.toReport() + info.wifiParam.toReport() +
                                      info.bluetoothConnection.toReport() + info.ioCap.toReport() +
                                      info.periphDev.toReport();
                    for (uint32_t rt : readerTypes)
                        all += info.hwInfo.toReport(rt, true) + info.hwInfo.toReport(rt, false) +
                               info.deviceInfo.toReport(rt);
                    ASSERT_FALSE(all.empty());
                    // Compared with an empty list and not just counted, so that a failure prints
                    // the lines that were found.
                    ASSERT_EQ(std::vector<std::string>(), recordtest::misalignedLines(all, {17, 24, 25}));
                }
            }
        }
    }
}

// Parsing into a fresh record from the start of each list, so that an
// unread sub-record is empty again and reports of half-filled records run.
TEST(ReaderInfoHwParse, ShortListsIntoFreshRecords) {
    PlBase pl;
    const uint8_t modes[] = {0x10, 0x11, 0x12, 0x40, 0x50, 0x51, 0x54, 0x57, 0x58, 0x60, 0x80, 0x81};
    for (size_t n = 0; n <= 30; ++n) {
        Bytes list;
        // The values wrap after sixteen bytes, from 0xFF to 0x00. The high first bytes make modes
        // 0x11 and 0x40 fail at all lengths: 0xF0 asks for 240 slots, and 0xF0F1 for 61681 pages
        // with a mask of 7711 bytes.
        for (size_t i = 0; i < n; ++i) list.push_back(static_cast<uint8_t>(0xF0 + i));
        for (uint8_t mode : modes) {
            for (uint32_t rt : {0u, 43u, 62u, 94u, 140u}) {
                ReaderInfo info;
                auto p = payloadOf(list);
                // The same type is used to parse and to report, so the UHF words are parsed for
                // type 62 only.
                const int r = parseMode(pl, *p, mode, info, rt);
                const std::string reports = info.hwInfo.toReport(rt, rt == 62 || rt == 94 || rt == 140) +
                                            info.samInfo.toReport() + info.cpuInfo.toReport() +
                                            info.rdCfgInfo.toReport(false) + info.lanParam.toReport() +
                                            info.wifiParam.toReport() + info.bluetoothConnection.toReport() +
                                            info.ioCap.toReport() + info.deviceInfo.toReport(rt);
                // A fresh record has nothing to report, and a failing parser leaves it fresh. So
                // the joined text is empty exactly when the parser returned an error, and a
                // success must produce some text.
                EXPECT_EQ(r != 0, reports.empty()) << "mode " << int(mode) << " n " << n;
            }
        }
    }
}
