// Sample hardware, network and device sub-records of three readers, set field
// by field: type 62 with every one of these modes read, the wearable of type
// 140 (WLAN and Bluetooth, no SAM, partial WLAN data) and the desktop reader
// of type 83 (USB and four SAM sockets). The expected reports of these
// samples are the files readerinfo-<type>-hw-a.txt and -hw-b.txt in the
// records test data. The reader type itself (rfcFw) is not touched.
#ifndef KELM_RDR_INFO_HW_SAMPLES_H
#define KELM_RDR_INFO_HW_SAMPLES_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "records/KelmRdrInfo.h"

namespace recordtest {

namespace hwsample {

// Bytes go in list order, first byte to index 0, with no length check here, so a list must hold at
// most six. A shorter list leaves the remaining bytes as the default constructor set them.
inline KELM::MacAddress mac(std::initializer_list<uint8_t> bytes) {
    KELM::MacAddress a;
    unsigned i = 0;
    for (uint8_t b : bytes) a[i++] = b;
    return a;
}
inline KELM::IpV4Address ipv4(std::initializer_list<uint8_t> bytes) {
    KELM::IpV4Address a;
    unsigned i = 0;
    for (uint8_t b : bytes) a[i++] = b;
    return a;
}
// At most 16 bytes. A shorter list is allowed and leaves the tail at its default, which the tests
// use to build a /64 netmask from eight 0xFF bytes.
inline KELM::IpV6Address ipv6(std::initializer_list<uint8_t> bytes) {
    KELM::IpV6Address a;
    unsigned i = 0;
    for (uint8_t b : bytes) a[i++] = b;
    return a;
}

}  // namespace hwsample

// Each sub-record named in a branch is first assigned a default-constructed value, so nothing from
// an earlier fill survives in it. Sub-records that a branch does not name keep what info held
// before, so pass a fresh ReaderInfo. A type other than 62, 140 and 83 leaves info unchanged. The
// caller has to set the reader type in info itself, as the reports depend on it.
inline void fillHwSample(KELM::ReaderInfo& info, unsigned readerType) {
    using namespace hwsample;
    using R = KELM::ReaderInfo;
    if (readerType == 62) {
        R::HwInfo& hw = info.hwInfo;
        hw = R::HwInfo();
        hw.isRead = true;
        hw.hwWord1 = 0x0013;
        hw.hwWord2 = 0x0A0B;
        hw.hwWord3 = 0x00C4;
        // The low two bits give the range and bit 2 the lock: 0x06 is binary 110, so range 2 (EU
        // and FCC) and locked.
        hw.frequency = 0x06;     // EU and FCC, locked
        // 0x2D is 0010 1101, so bits 0, 2, 3 and 5 are set. Bit 1 (RS4xx) and bit 4 (USB) stay out
        // of the list.
        hw.portTypes = 0x2D;     // serial, LAN, WLAN, Bluetooth
        hw.reserved1 = 0x11;
        hw.functionMode = 0x05;  // not reported for this type
        hw.reserved2 = 0x22;
        hw.reserved3 = 0x33;
        hw.reserved4 = 0x44;

        info.samInfo = R::SamInfo();
        info.samInfo.isRead = true;
        // A low nibble of 1 means a SAM is inserted and the high nibble is the slot type. Socket 1
        // therefore holds a SAM in a smartcard holder slot, and socket 2 is not used.
        info.samInfo.slots = {0x01, 0x00};

        info.cpuInfo = R::CpuInfo();
        info.cpuInfo.isRead = true;
        info.cpuInfo.manufacturerId = 3;
        info.cpuInfo.chipTypeId = 0x0A2F;
        info.cpuInfo.revisionCode = 1;
        info.cpuInfo.flashSize = 2048;

        info.rdCfgInfo = R::CfgInfo();
        info.rdCfgInfo.isRead = true;
        info.rdCfgInfo.noOfCfgPages = 9;
        // One bit per page, most significant first: 0xA0 permits pages 0 and 2, and 0x80 in the
        // second byte permits page 8. Nine pages need two bytes.
        info.rdCfgInfo.permissionMask = {0xA0, 0x80};
        info.wrCfgInfo = R::CfgInfo();
        info.wrCfgInfo.isRead = true;
        info.wrCfgInfo.noOfCfgPages = 9;
        // Differs from the read mask on purpose of telling both reports apart: here page 2 alone
        // is permitted.
        info.wrCfgInfo.permissionMask = {0x20, 0x00};

        R::LanParam& lan = info.lanParam;
        lan = R::LanParam();
        // Bit 1 selects the IPv4 part and bit 0 the IPv6 part; bits 3 and 2 disable them, bits 5
        // and 4 mark them as DHCP, in the same order. 0x23 sets bits 5, 1 and 0.
        lan.ipFlags = 0x23;  // both parts, IPv4 from DHCP, IPv6 static
        lan.isWifi = false;
        lan.isMacRead = lan.isAddressRead = lan.isNetmaskRead = lan.isGatewayRead = true;
        lan.macAddress = mac({0x00, 0x1C, 0x09, 0x0A, 0xB0, 0xFF});
        lan.lanOptions = 0x07;  // auto-negotiation off, full duplex, 100 Mbit
        lan.ipv4Address = ipv4({192, 168, 10, 10});
        lan.ipv4Netmask = ipv4({255, 255, 255, 0});
        lan.ipv4Gateway = ipv4({192, 168, 10, 1});
        // The link-local address belongs to the MAC above: FF FE goes into its middle and the 0x02
        // bit of its first byte is flipped, so 00:1C:09:0A:B0:FF ends up as 021C:09FF:FE0A:B0FF.
        lan.ipv6Address = ipv6({0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0x02, 0x1C, 0x09, 0xFF, 0xFE, 0x0A, 0xB0, 0xFF});
        lan.ipv6Netmask = ipv6({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0});
        lan.ipv6Gateway = ipv6({0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01});

        R::LanParam& wifi = info.wifiParam;
        wifi = R::LanParam();
        // 0x1B is 01 1011: bits 1 and 0 select both parts, bit 3 disables IPv4 and bit 4 marks
        // IPv6 as DHCP.
        wifi.ipFlags = 0x1B;  // both parts, IPv4 disabled, IPv6 from DHCP
        wifi.isWifi = true;
        wifi.isMacRead = wifi.isAddressRead = wifi.isNetmaskRead = wifi.isGatewayRead = true;
        wifi.macAddress = mac({0x00, 0x1C, 0x09, 0x0A, 0xB1, 0x00});
        wifi.ipv4Address = ipv4({10, 1, 1, 9});  // hidden: IPv4 disabled
        wifi.ipv4Netmask = ipv4({255, 255, 0, 0});
        wifi.ipv4Gateway = ipv4({10, 1, 1, 1});
        wifi.ipv6Address = ipv6({0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x05});
        wifi.ipv6Netmask = ipv6({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0});
        wifi.ipv6Gateway = ipv6({0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01});

        info.bluetoothConnection = R::BluetoothConnection();
        info.bluetoothConnection.isRead = true;
        info.bluetoothConnection.connectionFlags = 0x1F;
        const uint8_t btMac[6] = {0x00, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E};
        for (int i = 0; i < 6; ++i) info.bluetoothConnection.macAddress[i] = btMac[i];

        info.ioCap = R::IOCap();
        info.ioCap.isRead = true;
        info.ioCap.noOfInputs = 4;
        info.ioCap.noOfOutputs = 2;
        info.ioCap.noOfRelays = 1;

        info.periphDev = R::PeriphDev();
        info.periphDev.isRead = true;
        // Type 2 is reported as an external I/O board, type 4 as a people counter and type 9 as an
        // unknown device. The report numbers devices by their position in the vector, so the order
        // below matters.
        R::PeriphAddr board;
        board.deviceType = 2;
        board.busAddress = 5;
        R::PeriphAddr counter;
        counter.deviceType = 4;
        counter.busAddress = 12;
        R::PeriphAddr unknown;
        unknown.deviceType = 9;
        unknown.busAddress = 3;
        info.periphDev.devices = {board, counter, unknown};

        R::DeviceInfo& dev = info.deviceInfo;
        dev = R::DeviceInfo();
        dev.isRead = true;
        dev.deviceId = 0x12345;
        dev.customerId = 0x1;
        dev.firmwareVersion = 0x0301;
        dev.transponderDriver = 0x0003;
        // Bit 8 is set here too, but type 62 gets separate HF and UHF lines and no ISO 18000-6-C
        // remark, which belongs to type 94.
        dev.firmwareFunctions = 0x0110;
        dev.uhfTransponderDriver = 0x0012;
        dev.uhfFirmwareFunctions = 0x0007;
        // The scanner identifier has its own read flag, independent of isRead, because it comes
        // from a separate mode.
        dev.isScannerIdRead = true;
        dev.scannerId = "GATE-7";
    } else if (readerType == 140) {
        // samInfo, lanParam and periphDev are not assigned in this branch, so in a fresh record
        // they stay unread and their reports are empty.
        R::HwInfo& hw = info.hwInfo;
        hw = R::HwInfo();
        hw.isRead = true;
        hw.hwWord1 = 0x0001;
        hw.hwWord2 = 0x0000;
        hw.hwWord3 = 0x0000;
        hw.frequency = 0x01;  // EU, unlocked
        // 0x70 sets bits 4, 5 and 6. Bit 6 has no name but still causes a separator after
        // Bluetooth, so the reported list ends in a comma and a space.
        hw.portTypes = 0x70;  // USB, Bluetooth and the unnamed bit 6
        hw.functionMode = 0x02;

        info.cpuInfo = R::CpuInfo();
        info.cpuInfo.isRead = true;
        info.cpuInfo.manufacturerId = 17;
        info.cpuInfo.chipTypeId = 0x00F1;
        info.cpuInfo.revisionCode = 0;
        info.cpuInfo.flashSize = 512;

        info.rdCfgInfo = R::CfgInfo();
        info.rdCfgInfo.isRead = true;
        info.rdCfgInfo.noOfCfgPages = 16;
        info.rdCfgInfo.permissionMask = {0xFF, 0xFF};
        info.wrCfgInfo = R::CfgInfo();
        info.wrCfgInfo.isRead = true;
        info.wrCfgInfo.noOfCfgPages = 16;
        // 0x7F clears the bit of page 0 and sets pages 1 to 7; 0xF0 adds pages 8 to 11.
        info.wrCfgInfo.permissionMask = {0x7F, 0xF0};

        // Modes 0x54 to 0x56 only: no gateway.
        R::LanParam& wifi = info.wifiParam;
        wifi = R::LanParam();
        wifi.ipFlags = 0x02;  // IPv4 part only, static
        wifi.isWifi = true;
        // isGatewayRead keeps its default of false, which is what leaves the gateway line out of
        // the report.
        wifi.isMacRead = wifi.isAddressRead = wifi.isNetmaskRead = true;
        wifi.macAddress = mac({0xC8, 0x2E, 0x47, 0x00, 0x12, 0xAC});
        wifi.lanOptions = 0x05;  // never shown for a WLAN interface
        wifi.ipv4Address = ipv4({10, 0, 0, 7});
        wifi.ipv4Netmask = ipv4({255, 0, 0, 0});

        info.bluetoothConnection = R::BluetoothConnection();
        info.bluetoothConnection.isRead = true;
        info.bluetoothConnection.connectionFlags = 0x00;
        const uint8_t btMac[6] = {0xC8, 0x2E, 0x47, 0x00, 0x12, 0xAB};
        for (int i = 0; i < 6; ++i) info.bluetoothConnection.macAddress[i] = btMac[i];

        info.ioCap = R::IOCap();
        info.ioCap.isRead = true;
        info.ioCap.noOfInputs = 1;

        R::DeviceInfo& dev = info.deviceInfo;
        dev = R::DeviceInfo();
        dev.isRead = true;
        // Uses all 32 bits. The report also prints the ID in decimal, here 2695938256, which is
        // beyond the range of a signed 32-bit number.
        dev.deviceId = 0xA0B0C0D0;
        dev.customerId = 0;
        dev.firmwareVersion = 0x0010;
        dev.transponderDriver = 0x0001;
        dev.firmwareFunctions = 0x0100;  // bit 8 has a meaning for type 94 only
        dev.isScannerIdRead = true;
        dev.scannerId = "";
    } else if (readerType == 83) {
        R::HwInfo& hw = info.hwInfo;
        hw = R::HwInfo();
        hw.isRead = true;
        hw.hwWord1 = 0x0100;
        hw.hwWord2 = 0x0004;
        hw.hwWord3 = 0x001A;
        hw.frequency = 0x05;  // not reported for this type
        hw.portTypes = 0x10;  // USB

        info.samInfo = R::SamInfo();
        info.samInfo.isRead = true;
        // Sockets 1 and 2 hold an NXP and an Infineon SAM (high nibbles 1 and 2). Socket 3 counts
        // as not used, because its low nibble is 2 and not 1.
        info.samInfo.slots = {0x11, 0x21, 0x02, 0x31};

        info.cpuInfo = R::CpuInfo();
        info.cpuInfo.isRead = true;
        info.cpuInfo.manufacturerId = 2;
        info.cpuInfo.chipTypeId = 0x1234;
        info.cpuInfo.revisionCode = 3;
        info.cpuInfo.flashSize = 1024;

        info.rdCfgInfo = R::CfgInfo();
        // Read, but with zero pages and an empty mask: the report still appears, with a page count
        // of 0 and nothing behind the permission label.
        info.rdCfgInfo.isRead = true;
        info.wrCfgInfo = R::CfgInfo();
        info.wrCfgInfo.isRead = true;
        info.wrCfgInfo.noOfCfgPages = 3;
        info.wrCfgInfo.permissionMask = {0xE0};

        info.ioCap = R::IOCap();
        info.ioCap.isRead = true;
        info.ioCap.noOfInputs = 2;
        info.ioCap.noOfOutputs = 1;

        R::DeviceInfo& dev = info.deviceInfo;
        dev = R::DeviceInfo();
        // isScannerIdRead stays false, so the report of this reader has no identifier block.
        dev.isRead = true;
        dev.deviceId = 0x00000001;
        dev.customerId = 0x2A;
        dev.firmwareVersion = 0x0102;
        dev.transponderDriver = 0xFFFF;
        dev.firmwareFunctions = 0x0000;
    }
}

}  // namespace recordtest

#endif
