/*
 * Keeps the settings for one reader connection and converts them to and from the connector string.
 * The setters choose the transport through type, and connectorToString writes just the fields of
 * that transport. connectorFromString starts from the cleared defaults, overwrites what the text
 * names and falls back to the cleared state on a bad number. The post-connect delay, receive
 * timeout and reader info mode are not part of the string, so a round trip resets them.
 */
#include "KelmConnector.h"

#include <climits>

#include "KelmParamText.h"
#include "zkHelper.h"
#include "zkNumber.h"
#include "zkParameter.h"

namespace KELM {

namespace {
constexpr int TypeNone = 0;
constexpr int TypeCom = 1;
constexpr int TypeUsb = 2;
constexpr int TypeTcp = 3;
constexpr int TypeBluetoothLe = 4;
constexpr int TypeBluetoothSpp = 5;
}  // namespace

Connector::Connector() { clear(); }

// Also the source of defaults for the factories and for keys absent from a connector string, so a
// changed value here reaches both.
void Connector::clear() {
    type = TypeNone;
    comDevice.clear();
    comFrame.clear();
    comBaud = 38400;
    busAddress = 255;
    usbDeviceId = 0;
    tcpIpAddress.clear();
    tcpPort = 10001;
    tcpConnectTimeout = -1;
    bleMacAddress.clear();
    sppMacAddress.clear();
    sppSecure = true;
    postConnectDelay = 0;
    receiveTimeout = 5000;
    readerInfoMode = 2;
}

void Connector::setCom(const std::string& device, const std::string& frame, int baud, int busAddress_) {
    type = TypeCom;
    comDevice = device;
    comFrame = frame;
    comBaud = baud;
    busAddress = busAddress_;
}

void Connector::setUsb(unsigned int deviceId) {
    type = TypeUsb;
    usbDeviceId = deviceId;
}

void Connector::setUsb(const std::string& deviceId) {
    // Parsed into a local, so usbDeviceId takes a new id only after the whole text was accepted.
    uint32_t id = 0;
    if (ZkNumber::readHex32(deviceId, id) == ZkNumber::Status::Ok) {
        setUsb(id);
        return;
    }
    // Read up to its first other character, the text would name another reader.
    type = TypeNone;
    // Zeroed so that no earlier device id survives beside type none; the fields of the other
    // transports stay.
    usbDeviceId = 0;
}

void Connector::setTcp(const std::string& ipAddress, int port) {
    type = TypeTcp;
    tcpIpAddress = ipAddress;
    tcpPort = port;
}

void Connector::setBluetoothLe(const std::string& macAddress) {
    type = TypeBluetoothLe;
    bleMacAddress = macAddress;
}

void Connector::setBluetoothSpp(const std::string& macAddress, bool secure) {
    type = TypeBluetoothSpp;
    sppMacAddress = macAddress;
    sppSecure = secure;
}

// The factories set up a fresh object, so what they take no argument for has its clear() value. A
// TCP connector made this way has connect timeout -1, whereas setTcp on a used object keeps the
// earlier one.
Connector Connector::createComConnector(const std::string& device, const std::string& frame, int baud,
                                        int busAddress) {
    Connector c;
    c.setCom(device, frame, baud, busAddress);
    return c;
}

Connector Connector::createUsbConnector(unsigned int deviceId) {
    Connector c;
    c.setUsb(deviceId);
    return c;
}

Connector Connector::createTcpConnector(const std::string& ipAddress, int port) {
    Connector c;
    c.setTcp(ipAddress, port);
    return c;
}

Connector Connector::createBluetoothLeConnector(const std::string& macAddress) {
    Connector c;
    c.setBluetoothLe(macAddress);
    return c;
}

Connector Connector::createBluetoothSppConnector(const std::string& macAddress, bool secure) {
    Connector c;
    c.setBluetoothSpp(macAddress, secure);
    return c;
}

std::string Connector::usbDeviceIdToHexString() const { return ZkHelper::deviceIdToHexString(usbDeviceId); }

// A field that the text cannot carry (a double quote or a zero byte in a
// text field) gives the empty text: written, it would read back as other
// items, another bus address or port among them.
std::string Connector::connectorToString() const {
    ZkParameter::Writer text;
    switch (type) {
    case TypeCom:
        text.keyword("COM")
            .value("Device", comDevice)
            .value("Frame", comFrame)
            .number("Baud", comBaud)
            .number("BusAddress", busAddress);
        break;
    case TypeUsb: text.keyword("USB").value("DeviceId", usbDeviceIdToHexString()); break;
    case TypeTcp:
        text.keyword("TCP")
            .value("IpAddress", tcpIpAddress)
            .number("Port", tcpPort)
            .number("ConnectTimeout", tcpConnectTimeout);
        break;
    case TypeBluetoothLe: text.keyword("BTHLE").quoted("MacAddress", bleMacAddress); break;
    case TypeBluetoothSpp:
        text.keyword("BTHSPP").quoted("MacAddress", sppMacAddress).value("Secure", sppSecure ? "true" : "false");
        break;
    default: break;
    }
    // Type none, or a number outside the five transports, has added nothing to the writer by now.
    return text.text();
}

void Connector::connectorFromString(const std::string& text) {
    clear();
    const ZkParameter::Map map = Internal::paramMap(text);
    // Shared by all reads below: each one overwrites it, so a field must take its value before the
    // next read.
    std::string value;
    const auto has = [&map](const char* key) { return map.find(key) != map.end(); };
    const auto read = [&map, &value](const char* key) { return ZkParameter::valueOfTag(map, key, value); };
    // A number that is not its field's whole value leaves the cleared
    // connector: read in part, it would name another reader.
    bool numbers = true;
    const auto number = [&](const char* key, auto& field, auto min, auto max) {
        // An absent key keeps the default and is no error. Once one number has failed, the &&
        // skips the parsing of later ones, which does no harm because clear() follows.
        if (read(key)) numbers = numbers && ZkNumber::read(value, field, min, max) == ZkNumber::Status::Ok;
    };
    // The first transport keyword found in this order decides, and keys of other transports are
    // ignored. The Bluetooth keywords are not looked for, so such a text leaves type none.
    if (has("com")) {
        type = TypeCom;
        if (read("device")) comDevice = value;
        if (read("frame")) comFrame = value;
        number("baud", comBaud, 0, INT_MAX);
        number("busaddress", busAddress, 0, 255);
    } else if (has("usb")) {
        type = TypeUsb;
        // Plain assignment is enough, as the device id is the only number of this form. It is read
        // as hex to match what connectorToString writes.
        if (read("deviceid")) numbers = ZkNumber::readHex32(value, usbDeviceId) == ZkNumber::Status::Ok;
    } else if (has("tcp")) {
        type = TypeTcp;
        if (read("ipaddress")) tcpIpAddress = value;
        number("port", tcpPort, 0, 65535);
        number("connecttimeout", tcpConnectTimeout, INT_MIN, INT_MAX);
    }
    // Must come last: by now type and some fields are already set from the text, and this takes
    // them all back.
    if (!numbers) clear();
}

}  // namespace KELM
