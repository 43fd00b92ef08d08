// Parsers of the reader-information blocks (command 0x66) for the hardware,
// SAM, CPU, configuration-page, network, Bluetooth-connection, I/O and
// device modes, and the handler of mode numbers without a parser.
//
// Every parser checks the whole length its block needs before it writes
// anything, so that a short block leaves the sub-record (values and read
// flags) and the cursor as they were: a half-written sub-record would mix
// values of two answers under one read flag.
#include <cstdint>
#include <ios>
#include <string>

#include "KelmLogger.h"
#include "Payload.h"

namespace KELM {
namespace Payload {

namespace {

using LanParam = ReaderInfo::LanParam;

// Moves the payload's cursor to c, the end of the bytes a parser took.
void commit(ZkPayl& payload, const unsigned char* c) { payload.m_cursor += c - payload.m_cursor; }

void copyBytes(const unsigned char*& c, uint8_t* to, size_t count) {
    for (size_t i = 0; i < count; ++i) to[i] = *c++;
}

// Modes 0x50 and 0x54: ipFlags and the MAC address; the LAN mode also takes
// the link options from an optional eighth byte.
int parseLanMac(ZkPayl& payload, LanParam& lan, bool wifi) {
    constexpr uint32_t kRequired = 7;
    const uint32_t left = bytesLeft(payload);
    if (left < kRequired) return kErrPayloadLength;
    const unsigned char* c = payload.m_cursor;
    lan.ipFlags = *c++;
    lan.isWifi = wifi;
    copyBytes(c, lan.macAddress.data(), lan.macAddress.size());
    if (!wifi && left > kRequired) lan.lanOptions = *c++;
    lan.isMacRead = true;
    commit(payload, c);
    return 0;
}

// Modes 0x51 to 0x53 and 0x55 to 0x57: ipFlags, the IPv4 value and, when
// 16 more bytes remain, the IPv6 value.
int parseLanAddress(ZkPayl& payload, LanParam& lan, bool wifi, bool LanParam::*readFlag,
                    IpV4Address LanParam::*ipv4, IpV6Address LanParam::*ipv6) {
    constexpr uint32_t kRequired = 5;
    const uint32_t left = bytesLeft(payload);
    if (left < kRequired) return kErrPayloadLength;
    const unsigned char* c = payload.m_cursor;
    lan.ipFlags = *c++;
    lan.isWifi = wifi;
    copyBytes(c, (lan.*ipv4).data(), (lan.*ipv4).size());
    if (left >= kRequired + (lan.*ipv6).size()) copyBytes(c, (lan.*ipv6).data(), (lan.*ipv6).size());
    lan.*readFlag = true;
    commit(payload, c);
    return 0;
}

}  // namespace

int PlBase::parseReaderInfoMode10(ZkPayl& payload, ReaderInfo::HwInfo& hwInfo) {
    constexpr uint32_t kRequired = 11;
    const uint32_t left = bytesLeft(payload);
    if (left < kRequired) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    const unsigned char* c = payload.m_cursor;
    hwInfo.hwWord1 = static_cast<uint16_t>(ZkProt::value16(&c));
    hwInfo.hwWord2 = static_cast<uint16_t>(ZkProt::value16(&c));
    hwInfo.hwWord3 = static_cast<uint16_t>(ZkProt::value16(&c));
    hwInfo.frequency = *c++;
    hwInfo.portTypes = *c++;
    hwInfo.reserved1 = *c++;
    hwInfo.functionMode = *c++;
    hwInfo.reserved2 = *c++;
    hwInfo.isRead = true;
    if (left > kRequired) hwInfo.reserved3 = *c++;
    if (left > kRequired + 1) hwInfo.reserved4 = *c++;
    commit(payload, c);
    return 0;
}

int PlBase::parseReaderInfoMode11(ZkPayl& payload, ReaderInfo::SamInfo& samInfo) {
    const uint32_t left = bytesLeft(payload);
    if (left < 1 || left - 1 < *payload.m_cursor) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    const unsigned char* c = payload.m_cursor;
    const unsigned int count = *c++;
    samInfo.slots.assign(c, c + count);
    c += count;
    samInfo.isRead = true;
    commit(payload, c);
    return 0;
}

int PlBase::parseReaderInfoMode12(ZkPayl& payload, ReaderInfo::CpuInfo& cpuInfo) {
    if (bytesLeft(payload) < 8) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    const unsigned char* c = payload.m_cursor;
    cpuInfo.manufacturerId = *c++;
    cpuInfo.chipTypeId = static_cast<uint16_t>(ZkProt::value16(&c));
    cpuInfo.revisionCode = *c++;
    cpuInfo.flashSize = ZkProt::value32(&c);
    cpuInfo.isRead = true;
    commit(payload, c);
    return 0;
}

int PlBase::parseReaderInfoMode40(ZkPayl& payload, ReaderInfo::CfgInfo& cfgInfo) {
    const uint32_t left = bytesLeft(payload);
    const unsigned char* c = payload.m_cursor;
    // The page count is stored only together with a mask of its size, so a
    // short block cannot leave a count beside a mask of another size.
    const uint32_t pages = left >= 2 ? ZkProt::value16(&c) : 0;
    const uint32_t maskBytes = (pages + 7) / 8;
    if (left < 2 || left - 2 < maskBytes) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    cfgInfo.noOfCfgPages = pages;
    cfgInfo.permissionMask.assign(c, c + maskBytes);
    c += maskBytes;
    cfgInfo.isRead = true;
    commit(payload, c);
    return 0;
}

int PlBase::parseReaderInfoMode50(ZkPayl& payload, ReaderInfo::LanParam& lanParam) {
    const int r = parseLanMac(payload, lanParam, false);
    if (r != 0) KELM_PL_LOG_RESULT(*this, r);
    return r;
}

int PlBase::parseReaderInfoMode51(ZkPayl& payload, ReaderInfo::LanParam& lanParam) {
    const int r = parseLanAddress(payload, lanParam, false, &LanParam::isAddressRead, &LanParam::ipv4Address,
                                  &LanParam::ipv6Address);
    if (r != 0) KELM_PL_LOG_RESULT(*this, r);
    return r;
}

int PlBase::parseReaderInfoMode52(ZkPayl& payload, ReaderInfo::LanParam& lanParam) {
    const int r = parseLanAddress(payload, lanParam, false, &LanParam::isNetmaskRead, &LanParam::ipv4Netmask,
                                  &LanParam::ipv6Netmask);
    if (r != 0) KELM_PL_LOG_RESULT(*this, r);
    return r;
}

int PlBase::parseReaderInfoMode53(ZkPayl& payload, ReaderInfo::LanParam& lanParam) {
    const int r = parseLanAddress(payload, lanParam, false, &LanParam::isGatewayRead, &LanParam::ipv4Gateway,
                                  &LanParam::ipv6Gateway);
    if (r != 0) KELM_PL_LOG_RESULT(*this, r);
    return r;
}

int PlBase::parseReaderInfoMode54(ZkPayl& payload, ReaderInfo::LanParam& lanParam) {
    const int r = parseLanMac(payload, lanParam, true);
    if (r != 0) KELM_PL_LOG_RESULT(*this, r);
    return r;
}

int PlBase::parseReaderInfoMode55(ZkPayl& payload, ReaderInfo::LanParam& lanParam) {
    const int r = parseLanAddress(payload, lanParam, true, &LanParam::isAddressRead, &LanParam::ipv4Address,
                                  &LanParam::ipv6Address);
    if (r != 0) KELM_PL_LOG_RESULT(*this, r);
    return r;
}

int PlBase::parseReaderInfoMode56(ZkPayl& payload, ReaderInfo::LanParam& lanParam) {
    const int r = parseLanAddress(payload, lanParam, true, &LanParam::isNetmaskRead, &LanParam::ipv4Netmask,
                                  &LanParam::ipv6Netmask);
    if (r != 0) KELM_PL_LOG_RESULT(*this, r);
    return r;
}

int PlBase::parseReaderInfoMode57(ZkPayl& payload, ReaderInfo::LanParam& lanParam) {
    const int r = parseLanAddress(payload, lanParam, true, &LanParam::isGatewayRead, &LanParam::ipv4Gateway,
                                  &LanParam::ipv6Gateway);
    if (r != 0) KELM_PL_LOG_RESULT(*this, r);
    return r;
}

int PlBase::parseReaderInfoMode58(ZkPayl& payload, ReaderInfo::BluetoothConnection& bluetoothConnection) {
    if (bytesLeft(payload) < 12) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    const unsigned char* c = payload.m_cursor;
    bluetoothConnection.connectionFlags = *c++;
    copyBytes(c, bluetoothConnection.macAddress, sizeof(bluetoothConnection.macAddress));
    bluetoothConnection.isRead = true;
    commit(payload, c);
    return 0;
}

int PlBase::parseReaderInfoMode60(ZkPayl& payload, ReaderInfo::IOCap& ioCap) {
    if (bytesLeft(payload) < 3) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    const unsigned char* c = payload.m_cursor;
    ioCap.noOfInputs = *c++;
    ioCap.noOfOutputs = *c++;
    ioCap.noOfRelays = *c++;
    ioCap.isRead = true;
    commit(payload, c);
    return 0;
}

int PlBase::parseReaderInfoMode80(ZkPayl& payload, ReaderInfo::DeviceInfo& deviceInfo, uint32_t readerType) {
    // Reader type 62 carries the UHF driver and functions behind the HF pair;
    // the whole block is checked first, so that a short one changes nothing.
    const bool withUhf = readerType == 62;
    if (bytesLeft(payload) < (withUhf ? 18u : 14u)) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    const unsigned char* c = payload.m_cursor;
    deviceInfo.deviceId = ZkProt::value32(&c);
    deviceInfo.customerId = ZkProt::value32(&c);
    deviceInfo.firmwareVersion = static_cast<uint16_t>(ZkProt::value16(&c));
    deviceInfo.transponderDriver = static_cast<uint16_t>(ZkProt::value16(&c));
    deviceInfo.firmwareFunctions = static_cast<uint16_t>(ZkProt::value16(&c));
    if (withUhf) {
        deviceInfo.uhfTransponderDriver = static_cast<uint16_t>(ZkProt::value16(&c));
        deviceInfo.uhfFirmwareFunctions = static_cast<uint16_t>(ZkProt::value16(&c));
    }
    deviceInfo.isRead = true;
    commit(payload, c);
    return 0;
}

int PlBase::parseReaderInfoMode81(ZkPayl& payload, ReaderInfo::DeviceInfo& deviceInfo) {
    constexpr uint32_t kMaxScannerId = 30;
    const uint32_t left = bytesLeft(payload);
    if (left < 1) {
        // The old text stays with its read flag.
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    const uint32_t limit = left < kMaxScannerId ? left : kMaxScannerId;
    const unsigned char* c = payload.m_cursor;
    std::string text;
    for (uint32_t i = 0; i < limit; ++i) {
        const unsigned char byte = *c++;
        if (byte == 0) break;
        text += static_cast<char>(byte);
    }
    deviceInfo.scannerId = text;
    deviceInfo.isScannerIdRead = true;
    commit(payload, c);
    return 0;
}

int PlBase::skipUnknownReaderInfoMode(unsigned char mode) {
    if (logger != nullptr) {
        ZK_LOG(logger, kLogPayloadOrError, "",
               "Cannot parse reader info mode '0x"
                   << std::hex << static_cast<unsigned int>(mode)
                   << "' (the mode is unknown to this version of the KELM library). Data will be skipped...");
    }
    return 0;
}

}  // namespace Payload
}  // namespace KELM
