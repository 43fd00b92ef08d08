// How the library reaches one reader: the transport with its settings, and
// what the reader core does around a connection. connectorToString gives the
// connector string that the communication library parses when it connects.
#ifndef KELM_CONNECTOR_H
#define KELM_CONNECTOR_H

#include <cstdint>
#include <string>

#include "kelmExport.h"

namespace KELM {

class KELM_API Connector {
public:
    Connector();
    void clear();

    // Each setter sets type and its own fields and leaves all others as they are.
    void setCom(const std::string& device, const std::string& frame, int baud, int busAddress);
    void setUsb(unsigned int deviceId);
    // deviceId as hex text (eight digits, an optional 0x); a text that is
    // no 32-bit hex number as a whole leaves type none, so that no reader
    // is reached by a part of it.
    void setUsb(const std::string& deviceId);
    // The connect timeout stays as it is.
    void setTcp(const std::string& ipAddress, int port);
    void setBluetoothLe(const std::string& macAddress);
    void setBluetoothSpp(const std::string& macAddress, bool secure);

    static Connector createComConnector(const std::string& device, const std::string& frame, int baud, int busAddress);
    static Connector createUsbConnector(unsigned int deviceId);
    static Connector createTcpConnector(const std::string& ipAddress, int port);
    static Connector createBluetoothLeConnector(const std::string& macAddress);
    static Connector createBluetoothSppConnector(const std::string& macAddress, bool secure);

    std::string usbDeviceIdToHexString() const;

    // "COM:Device=..:Frame=..:Baud=..:BusAddress=..", "USB:DeviceId=XXXXXXXX",
    // "TCP:IpAddress=..:Port=..:ConnectTimeout=..", "BTHLE:MacAddress=".."",
    // "BTHSPP:MacAddress=".."":Secure=true|false", empty for type none.
    // MAC addresses always stand in double quotes; any other text value does
    // when it holds a colon or white space (an IPv6 literal, a device path
    // with blanks), so that the string parses back to the same values. A
    // text field with a double quote or a zero byte, which no such string
    // can carry, gives the empty text, and the reader core refuses the
    // connect with -5003.
    std::string connectorToString() const;
    // Reads the serial, USB and TCP/IP forms back (keys without regard to
    // case); anything else, and a number that is not its field's whole
    // value (a bus address past its byte, a port past 65535, text behind a
    // device id), leaves the cleared connector.
    void connectorFromString(const std::string& text);

    int type;  // 0 none, 1 serial, 2 USB, 3 TCP/IP, 4 Bluetooth LE, 5 Bluetooth SPP
    std::string comDevice;
    std::string comFrame;  // e.g. 8E1
    int comBaud;
    int busAddress;
    uint32_t usbDeviceId;
    std::string tcpIpAddress;  // address or host name
    int tcpPort;
    int tcpConnectTimeout;  // ms, -1 for none
    std::string bleMacAddress;
    std::string sppMacAddress;
    bool sppSecure;
    int postConnectDelay;  // ms waited after a successful connect
    int receiveTimeout;    // ms, set on the connection after the connect attempt
    int readerInfoMode;    // 0 none, 1 the minimum, any other value all
};

}  // namespace KELM

#endif
