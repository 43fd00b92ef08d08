// Reports of the network (0x50 to 0x57), Bluetooth-connection (0x58), I/O
// (0x60), peripheral (0x61) and device (0x80, 0x81) sub-records of ReaderInfo.
#include "KelmRdrInfo.h"

#include <cctype>

#include "KelmReportText.h"

namespace KELM {

using Internal::decText;
using Internal::dotted;
using Internal::hexText;

namespace {

// The label of an address line, padded to the interface report's column.
std::string addressLabel(const char* what, bool dhcp) {
    // The closing bracket text is part of the padded label, so values line up in both modes:
    // "IPv4-Address" with its tab and "[Static]:" has 22 characters and gets 2 dots, with
    // "[DHCP]:" 20 and 4 dots.
    return dotted(std::string("\t") + what + (dhcp ? "[DHCP]:" : "[Static]:"), 24);
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values other
// than EOF, and plain char may be signed.
std::string lowerHex(uint64_t value) {
    std::string text = hexText(value, 0);
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Codes 1 and 4 share one name, so the report does not tell them apart.
const char* peripheralName(uint8_t deviceType) {
    switch (deviceType) {
        case 1:
        case 4: return "People Counter";
        case 2: return "External I/O-Board";
        case 3: return "LED controller";
        default: return "Unknown peripheral device";
    }
}

}  // namespace

// ---------------------------------------------------------------- LanParam

std::string ReaderInfo::LanParam::toReport() const {
    // One flag out of the four is enough for a report. Each flag then guards its own line below,
    // so a partly read record shows just the values that arrived.
    if (!isMacRead && !isAddressRead && !isNetmaskRead && !isGatewayRead) return std::string();
    const std::string interfaceName = isWifi ? "WIFI" : "LAN";
    const std::string macLine = dotted("\tMAC-Address:", 24) + macAddress.toString() + "\n";
    std::string r = isWifi ? "WIFI-Information\n" : "LAN-Information\n";
    // Bit 0x01 means that auto-negotiation is off, and only then are the duplex and speed bits
    // printed. For example, 0x05 gives "Off", "Half Duplex" and "100 Mbit"; with 0x04 alone all
    // three lines are left out.
    if (!isWifi && (lanOptions & 0x01) != 0) {
        r += dotted("\tAuto-Negotiation:", 24) + "Off\n";
        r += dotted("\tDuplexmode:", 24) + ((lanOptions & 0x02) != 0 ? "Full Duplex\n" : "Half Duplex\n");
        r += dotted("\tSpeed:", 24) + ((lanOptions & 0x04) != 0 ? "100 Mbit\n" : "10 Mbit\n");
    }
    // Each IP version has three bits in ipFlags: 0x02 shows the IPv4 part, 0x08 marks it disabled
    // and 0x20 selects DHCP. With 0x22 the IPv4 lines are labelled "[DHCP]" and no IPv6 part
    // follows, since bit 0x01 is clear.
    if ((ipFlags & 0x02) != 0) {
        if ((ipFlags & 0x08) != 0) {
            r += "\t" + interfaceName + " IPv4 disabled\n";
        } else {
            const bool dhcp = (ipFlags & 0x20) != 0;
            if (isMacRead) r += macLine;
            if (isAddressRead) r += addressLabel("IPv4-Address", dhcp) + ipv4Address.toString() + "\n";
            if (isNetmaskRead) r += addressLabel("IPv4-Netmask", dhcp) + ipv4Netmask.toString() + "\n";
            if (isGatewayRead) r += addressLabel("IPv4-Gateway", dhcp) + ipv4Gateway.toString() + "\n";
        }
    }
    // The IPv6 counterparts are 0x01, 0x04 and 0x10, evaluated independently of the IPv4 bits.
    // With 0x07 the static IPv4 lines are followed by "IPv6 disabled".
    if ((ipFlags & 0x01) != 0) {
        if ((ipFlags & 0x04) != 0) {
            r += "\t" + interfaceName + " IPv6 disabled\n";
        } else {
            const bool dhcp = (ipFlags & 0x10) != 0;
            // The MAC address is shown in both parts when both are reported.
            if (isMacRead) r += macLine;
            if (isAddressRead) r += addressLabel("IPv6-Address", dhcp) + ipv6Address.toString() + "\n";
            if (isNetmaskRead) r += addressLabel("IPv6-Netmask", dhcp) + ipv6Netmask.toString() + "\n";
            if (isGatewayRead) r += addressLabel("IPv6-Gateway", dhcp) + ipv6Gateway.toString() + "\n";
        }
    }
    r += "\n";
    return r;
}

// ---------------------------------------------------------------- BluetoothConnection

std::string ReaderInfo::BluetoothConnection::toReport() const {
    if (!isRead) return std::string();
    std::string mac;
    // The bound equals the element count only while macAddress is an in-place array of single
    // bytes. As a pointer or a vector it would make sizeof give an unrelated number.
    for (size_t i = 0; i < sizeof(macAddress); ++i) {
        if (i != 0) mac += ":";
        mac += hexText(macAddress[i], 2);
    }
    std::string r = "Bluetooth connection\n";
    // The flags are printed in lower case, unlike the MAC address: a value of 0x1A appears as
    // "0x1a".
    r += dotted("\tFlags:", 17) + "0x" + lowerHex(connectionFlags) + "\n";
    r += dotted("\tMAC-Address:", 17) + mac + "\n";
    r += "\n";
    return r;
}

// ---------------------------------------------------------------- IOCap

std::string ReaderInfo::IOCap::toReport() const {
    if (!isRead) return std::string();
    std::string r = "Input/Output capabilities\n";
    r += dotted("\tNumber of Inputs:", 25) + decText(noOfInputs) + "\n";
    r += dotted("\tNumber of Outputs:", 25) + decText(noOfOutputs) + "\n";
    r += dotted("\tNumber of Relays:", 25) + decText(noOfRelays) + "\n";
    r += "\n";
    return r;
}

// ---------------------------------------------------------------- PeriphDev

std::string ReaderInfo::PeriphDev::toReport() const {
    if (!isRead) return std::string();
    std::string r = "Peripheral Devices\n";
    // An empty device list still prints the heading and a count of 0.
    r += dotted("\tNumber of Devices:", 24) + decText(devices.size()) + "\n";
    for (size_t i = 0; i < devices.size(); ++i) {
        // The fixed dot run follows the number, so from device 10 on the
        // name stands one column further right.
        r += "\t" + decText(i + 1) + ". Device:............." + peripheralName(devices[i].deviceType) + "\n";
        // Width 24 puts the address under the device name for one-digit device numbers; the
        // leading spaces stand in for the number and its dot.
        r += dotted("\t   Bus-Address:", 24) + decText(devices[i].busAddress) + "\n";
    }
    r += "\n";
    return r;
}

// ---------------------------------------------------------------- DeviceInfo

std::string ReaderInfo::DeviceInfo::toReport(uint32_t readerType) const {
    // The two parts are independent of each other. With only the scanner identifier read, the
    // report starts with the empty line that otherwise separates it from the device part.
    if (!isRead && !isScannerIdRead) return std::string();
    std::string r;
    if (isRead) {
        r += "Device Information\n";
        r += dotted("\tDevice-ID", 25) + "0x" + hexText(deviceId, 0) + " (" + decText(deviceId) + ")\n";
        r += dotted("\tCustomer ID", 25) + "0x" + hexText(customerId, 0) + "\n";
        r += dotted("\tFirmware Version", 25) + "0x" + hexText(firmwareVersion, 0) + "\n";
        // Type 62 reports two driver and function pairs. Its HF lines come from the same two
        // fields that other types print without a prefix, so those fields must stay filled for
        // every type.
        if (readerType == 62) {
            r += dotted("\tHF-Transponder-Driver", 25) + "0x" + hexText(transponderDriver, 0) + "\n";
            r += dotted("\tHF Firmware Functions", 25) + "0x" + hexText(firmwareFunctions, 0) + "\n";
            r += dotted("\tUHF-Transponder-Driver", 25) + "0x" + hexText(uhfTransponderDriver, 0) + "\n";
            r += dotted("\tUHF Firmware Functions", 25) + "0x" + hexText(uhfFirmwareFunctions, 0) + "\n";
        } else {
            r += dotted("\tTransponder-Driver", 25) + "0x" + hexText(transponderDriver, 0) + "\n";
            r += dotted("\tFirmware Functions", 25) + "0x" + hexText(firmwareFunctions, 0) + "\n";
        }
        // The note stands on a line of its own, because the firmware functions line has already
        // been ended. Bit 0x0100 is tested, so a value of 0x0130 prints it and 0x0030 does not.
        if (readerType == 94 && (firmwareFunctions & 0x0100) != 0) r += " (with ISO 18000-6-C support)\n";
    }
    if (isScannerIdRead) {
        r += "\n";
        r += "User configurable Identifier\n";
        r += dotted("\tScanner-ID", 25) + scannerId + "\n";
    }
    r += "\n";
    return r;
}

}  // namespace KELM
