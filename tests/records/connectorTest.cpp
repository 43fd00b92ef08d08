// Connector, detector, listener, peer and application-logging texts. The
// texts go to the communication library, which splits them with ZkParameter,
// so the round trips below parse them with that same parser.
#include <gtest/gtest.h>

#include <string>

#include "KelmAppLogParam.h"
#include "KelmConnector.h"
#include "KelmPeerInfo.h"
#include "zkParameter.h"

using namespace KELM;

namespace {

// Splits a text at its colons into key and value. As the expected maps in this file show, keys
// arrive in lower case, quotes around a value are gone, and the transport keyword is a key with an
// empty value.
ZkParameter::Map parse(const std::string& text) {
    ZkParameter::Map map;
    ZkParameter::sectionToMap(text, map, ':', true);
    return map;
}

}  // namespace

// Values of several transports and of the reader core are changed first, so that clear has to
// restore every group and not just the one in use.
TEST(Connector, Defaults) {
    Connector c;
    c.setTcp("10.0.0.1", 1);
    c.tcpConnectTimeout = 100;
    c.postConnectDelay = 10;
    c.receiveTimeout = 1;
    c.readerInfoMode = 0;
    c.setBluetoothSpp("00:11:22:33:44:55", false);
    c.clear();
    EXPECT_EQ(c.type, 0);
    EXPECT_EQ(c.comBaud, 38400);
    EXPECT_EQ(c.busAddress, 255);
    EXPECT_EQ(c.usbDeviceId, 0u);
    EXPECT_EQ(c.tcpIpAddress, "");
    EXPECT_EQ(c.tcpPort, 10001);
    // -1 is written into the connector text as it stands, as the TCP rows of the next test show.
    EXPECT_EQ(c.tcpConnectTimeout, -1);
    EXPECT_EQ(c.sppMacAddress, "");
    EXPECT_TRUE(c.sppSecure);
    EXPECT_EQ(c.postConnectDelay, 0);
    EXPECT_EQ(c.receiveTimeout, 5000);
    EXPECT_EQ(c.readerInfoMode, 2);
    // Type 0 names no transport, so there is no text, whatever the other fields hold.
    EXPECT_EQ(c.connectorToString(), "");
}

TEST(Connector, Strings) {
    Connector timeout = Connector::createTcpConnector("reader.local", 10001);
    timeout.tcpConnectTimeout = 3000;
    // A type number without a transport gives an empty text, the same as a cleared connector.
    Connector unknownType;
    unknownType.type = 9;
    struct Case {
        Connector c;
        const char* text;
    } cases[] = {
        {Connector::createTcpConnector("10.0.0.7", 4001), "TCP:IpAddress=10.0.0.7:Port=4001:ConnectTimeout=-1"},
        {timeout, "TCP:IpAddress=reader.local:Port=10001:ConnectTimeout=3000"},
        {Connector::createUsbConnector(0x1234), "USB:DeviceId=00001234"},
        {Connector::createUsbConnector(0xDEADBEEF), "USB:DeviceId=DEADBEEF"},
        {Connector::createComConnector("/dev/ttyS0", "8E1", 38400, 255),
         "COM:Device=/dev/ttyS0:Frame=8E1:Baud=38400:BusAddress=255"},
        {Connector::createComConnector("/dev/ttyUSB1", "8N1", -1, 0), "COM:Device=/dev/ttyUSB1:Frame=8N1:Baud=-1:BusAddress=0"},
        {Connector::createBluetoothLeConnector("00:11:22:AA:BB:CC"), "BTHLE:MacAddress=\"00:11:22:AA:BB:CC\""},
        {Connector::createBluetoothSppConnector("00:11:22:AA:BB:CC", false),
         "BTHSPP:MacAddress=\"00:11:22:AA:BB:CC\":Secure=false"},
        {Connector::createBluetoothSppConnector("00:11:22:AA:BB:CC", true),
         "BTHSPP:MacAddress=\"00:11:22:AA:BB:CC\":Secure=true"},
        {unknownType, ""},
        // Values that would not survive the parser unquoted.
        {Connector::createTcpConnector("fe80::1", 10001), "TCP:IpAddress=\"fe80::1\":Port=10001:ConnectTimeout=-1"},
        {Connector::createComConnector("/dev/serial/by-id/usb-Reader Port", "8E1", 115200, 1),
         "COM:Device=\"/dev/serial/by-id/usb-Reader Port\":Frame=8E1:Baud=115200:BusAddress=1"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.c.connectorToString(), c.text);
}

// What the communication library reads out of each transport's string.
TEST(Connector, EveryTransportParsesBackWithTheParameterParser) {
    struct Case {
        Connector c;
        const char* keyword;
        // Values are expected exactly as they were given to the connector, without quotes and with
        // their case kept; only the keys are in lower case.
        ZkParameter::Map items;
    } cases[] = {
        {Connector::createComConnector("/dev/ttyS0", "8E1", 38400, 255), "com",
         {{"device", "/dev/ttyS0"}, {"frame", "8E1"}, {"baud", "38400"}, {"busaddress", "255"}}},
        {Connector::createComConnector("/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0", "7O2", 9600, 3), "com",
         {{"device", "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0"}, {"frame", "7O2"}, {"baud", "9600"},
          {"busaddress", "3"}}},
        {Connector::createComConnector("/dev/my reader", "8E1", 38400, 255), "com",
         {{"device", "/dev/my reader"}, {"frame", "8E1"}, {"baud", "38400"}, {"busaddress", "255"}}},
        {Connector::createUsbConnector(0x00ABCDEF), "usb", {{"deviceid", "00ABCDEF"}}},
        {Connector::createTcpConnector("192.168.10.10", 10001), "tcp",
         {{"ipaddress", "192.168.10.10"}, {"port", "10001"}, {"connecttimeout", "-1"}}},
        {Connector::createTcpConnector("2001:db8::10", 4001), "tcp",
         {{"ipaddress", "2001:db8::10"}, {"port", "4001"}, {"connecttimeout", "-1"}}},
        {Connector::createTcpConnector("::ffff:10.0.0.1", 4001), "tcp",
         {{"ipaddress", "::ffff:10.0.0.1"}, {"port", "4001"}, {"connecttimeout", "-1"}}},
        {Connector::createBluetoothLeConnector("00:11:22:AA:BB:CC"), "bthle", {{"macaddress", "00:11:22:AA:BB:CC"}}},
        {Connector::createBluetoothSppConnector("0A:0B:0C:0D:0E:0F", false), "bthspp",
         {{"macaddress", "0A:0B:0C:0D:0E:0F"}, {"secure", "false"}}},
    };
    // The rows are not const here because the loop body completes their maps.
    for (Case& c : cases) {
        const std::string text = c.c.connectorToString();
        // The transport keyword has no value of its own, so it is added here for all rows. The
        // comparison below covers the whole map: an address split at its colons would leave a
        // wrong value and stray keys, and fail.
        c.items[c.keyword] = "";
        EXPECT_EQ(parse(text), c.items) << text;
    }
}

TEST(Connector, FromStringRestoresSerialUsbAndTcpConnectors) {
    // The scope name behind the percent sign is part of the address text and has to come back
    // unchanged, as does a timeout other than the default.
    Connector timeout = Connector::createTcpConnector("fe80::1%eth0", 4001);
    timeout.tcpConnectTimeout = 250;
    const Connector originals[] = {
        Connector::createComConnector("/dev/ttyS0", "8E1", 38400, 255),
        Connector::createComConnector("/dev/serial/by-path/pci-0000:00:14.0-usb-0:1", "8N1", 115200, 7),
        Connector::createComConnector("/dev/with blank", "", 0, 0),
        Connector::createUsbConnector(0xFFFFFFFF),
        Connector::createUsbConnector(0),
        Connector::createTcpConnector("10.0.0.7", 4001),
        timeout,
    };
    for (const Connector& original : originals) {
        Connector copy = original;
        // These three settings get values other than their defaults, so that the checks below can
        // tell a reset from fields left alone.
        copy.postConnectDelay = 100;
        copy.receiveTimeout = 1;
        copy.readerInfoMode = 0;
        const std::string text = original.connectorToString();
        copy.connectorFromString(text);
        SCOPED_TRACE(text);
        EXPECT_EQ(copy.type, original.type);
        EXPECT_EQ(copy.comDevice, original.comDevice);
        EXPECT_EQ(copy.comFrame, original.comFrame);
        EXPECT_EQ(copy.comBaud, original.comBaud);
        EXPECT_EQ(copy.busAddress, original.busAddress);
        EXPECT_EQ(copy.usbDeviceId, original.usbDeviceId);
        EXPECT_EQ(copy.tcpIpAddress, original.tcpIpAddress);
        EXPECT_EQ(copy.tcpPort, original.tcpPort);
        EXPECT_EQ(copy.tcpConnectTimeout, original.tcpConnectTimeout);
        // Settings of the reader core are not part of the string.
        EXPECT_EQ(copy.postConnectDelay, 0);
        EXPECT_EQ(copy.receiveTimeout, 5000);
        EXPECT_EQ(copy.readerInfoMode, 2);
        // Writing the restored connector again must give the very same text, which covers the
        // quoting of colons and blanks. The row with an empty frame, baud 0 and bus address 0
        // shows that such values are taken as given and not replaced by defaults.
        EXPECT_EQ(copy.connectorToString(), text);
    }
}

TEST(Connector, FromStringReadsLooseTexts) {
    // The same object is reused for the texts below. Each call has to start from a cleared
    // connector, or values of the one before would show through.
    Connector c = Connector::createTcpConnector("1.2.3.4", 5);

    c.connectorFromString("TCP:IpAddress=10.0.0.9:COM:Device=/dev/ttyS3");  // serial wins wherever it stands
    EXPECT_EQ(c.type, 1);
    EXPECT_EQ(c.comDevice, "/dev/ttyS3");
    EXPECT_EQ(c.tcpIpAddress, "");

    c.connectorFromString("COM:Device=/dev/ttyS1");
    EXPECT_EQ(c.type, 1);
    // Keys missing from the text leave the values of a cleared connector: no frame, 38400 baud,
    // bus address 255.
    EXPECT_EQ(c.comFrame, "");
    EXPECT_EQ(c.comBaud, 38400);
    EXPECT_EQ(c.busAddress, 255);

    // A plus sign is accepted in front of the timeout, which may be signed.
    c.connectorFromString("TCP:IpAddress=10.0.0.7:Port=4001:ConnectTimeout=+20:Port=1");
    EXPECT_EQ(c.type, 3);
    EXPECT_EQ(c.tcpIpAddress, "10.0.0.7");
    EXPECT_EQ(c.tcpPort, 4001);  // the first of a repeated key
    EXPECT_EQ(c.tcpConnectTimeout, 20);

    // Blanks around the keyword, the keys, the equals signs and the colons are not part of the
    // values.
    c.connectorFromString("COM : Device = /dev/ttyS2 : Baud = 115200");
    EXPECT_EQ(c.comDevice, "/dev/ttyS2");
    EXPECT_EQ(c.comBaud, 115200);

    // The id is read as hex, with or without the 0x prefix and in either case of the digits.
    c.connectorFromString("USB:DeviceId=0x00c0FFee");
    EXPECT_EQ(c.usbDeviceId, 0xC0FFEEu);

    // The Bluetooth text is one that connectorToString writes, but it is not read back: only
    // serial, USB and TCP texts are. Like the unknown keyword and the empty texts, it gives a
    // cleared connector.
    for (const char* text : {"", "UDP:IpAddress=1.2.3.4", "BTHLE:MacAddress=\"00:11:22:33:44:55\"", ":::"}) {
        // Each round begins with a USB connector, so that its type and id 5 would be seen if the
        // call left them in place.
        c = Connector::createUsbConnector(5);
        c.connectorFromString(text);
        EXPECT_EQ(c.type, 0) << text;
        EXPECT_EQ(c.usbDeviceId, 0u) << text;
    }
}

// A number that is not its field's whole value (past its range, with a sign
// where none belongs, with text behind it) leaves the cleared connector:
// read in part, it would name another reader.
TEST(Connector, FromStringRefusesNumbersThatAreNotTheirFieldsWholeValue) {
    struct Case {
        const char* text;
        int type;   // 0: refused, the cleared connector
        // Wide enough for both ends of the table, the unsigned 0xFFFFFFFF of a device id and the
        // -2147483648 of a timeout.
        long long value;  // of the field the text's last key names
    } const cases[] = {
        {"COM:Device=/dev/ttyS0:BusAddress=255", 1, 255},
        {"COM:Device=/dev/ttyS0:BusAddress=256", 0, 0},
        {"COM:Device=/dev/ttyS0:BusAddress=-1", 0, 0},
        {"COM:Device=/dev/ttyS0:BusAddress=44x", 0, 0},
        {"COM:Device=/dev/ttyS0:BusAddress=", 0, 0},
        {"COM:Device=/dev/ttyS0:Baud=2147483647", 1, 2147483647},
        {"COM:Device=/dev/ttyS0:Baud=2147483648", 0, 0},
        {"COM:Device=/dev/ttyS0:Baud=-9600", 0, 0},
        {"USB:DeviceId=FFFFFFFF", 2, 0xFFFFFFFF},
        {"USB:DeviceId=100000000", 0, 0},
        {"USB:DeviceId=-FFFFFFD6", 0, 0},
        {"USB:DeviceId=2Az", 0, 0},
        {"TCP:IpAddress=10.0.0.7:Port=65535", 3, 65535},
        {"TCP:IpAddress=10.0.0.7:Port=65536", 0, 0},
        {"TCP:IpAddress=10.0.0.7:Port=-1", 0, 0},
        {"TCP:IpAddress=10.0.0.7:Port=4001ms", 0, 0},
        {"TCP:IpAddress=10.0.0.7:ConnectTimeout=-2147483648", 3, -2147483648LL},
        {"TCP:IpAddress=10.0.0.7:ConnectTimeout=-2147483649", 0, 0},
        {"TCP:IpAddress=10.0.0.7:ConnectTimeout=5s", 0, 0},
    };
    // Most limits are tested from both sides. Bus address 255, baud 2147483647, device id
    // FFFFFFFF, port 65535 and timeout -2147483648 are the last values taken; the next one beyond
    // each is refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The starting address and port differ from the defaults, so a refusal that kept the old
        // connector would be noticed below.
        Connector connector = Connector::createTcpConnector("1.2.3.4", 5);
        connector.connectorFromString(c.text);
        EXPECT_EQ(connector.type, c.type);
        const std::string text = c.text;
        const auto has = [&text](const char* key) { return text.find(key) != std::string::npos; };
        // Picks the field by the key found in the row's text. Each text holds just one of these
        // keys, so the order of the tests does not matter; a row with both Port and ConnectTimeout
        // would be checked by its port only. "Device=" does not match "DeviceId".
        const long long value = has("BusAddress") ? static_cast<long long>(connector.busAddress)
                                : has("Baud")     ? static_cast<long long>(connector.comBaud)
                                : has("DeviceId") ? static_cast<long long>(connector.usbDeviceId)
                                : has("Port")     ? static_cast<long long>(connector.tcpPort)
                                                  : static_cast<long long>(connector.tcpConnectTimeout);
        if (c.type != 0) {
            EXPECT_EQ(value, c.value);
            continue;
        }
        // One bad number refuses the whole text: even the valid device or address in front of it
        // is dropped.
        const Connector cleared;
        EXPECT_EQ(connector.connectorToString(), cleared.connectorToString());
        EXPECT_EQ(connector.busAddress, 255);
        EXPECT_EQ(connector.usbDeviceId, 0u);
        // 10001 is the default port; the 5 set before the call must not survive.
        EXPECT_EQ(connector.tcpPort, 10001);
        EXPECT_EQ(connector.tcpIpAddress, "");
    }
}

TEST(Connector, SettersChangeOnlyTheirTransport) {
    Connector c = Connector::createComConnector("/dev/ttyS0", "8E1", 19200, 4);
    c.tcpConnectTimeout = 700;
    // Changes the type, the address and the port. The serial values stay stored, but the text
    // shows only the transport that the type names.
    c.setTcp("10.0.0.7", 4001);
    EXPECT_EQ(c.comDevice, "/dev/ttyS0");
    EXPECT_EQ(c.comBaud, 19200);
    EXPECT_EQ(c.busAddress, 4);
    EXPECT_EQ(c.tcpConnectTimeout, 700);  // setTcp keeps the timeout
    EXPECT_EQ(c.connectorToString(), "TCP:IpAddress=10.0.0.7:Port=4001:ConnectTimeout=700");

    // A text that is no whole hex id names no reader at all.
    for (const char* text : {"not hex", "2Az", "100000000", "-1", ""}) {
        // A valid id comes first in each round, so the checks see that the refused text takes away
        // both the type and the id. "100000000" has nine digits and does not fit into 32 bits.
        c.setUsb(std::string("0000002A"));
        c.setUsb(std::string(text));
        EXPECT_EQ(c.type, 0) << text;
        EXPECT_EQ(c.usbDeviceId, 0u) << text;
        EXPECT_EQ(c.comDevice, "/dev/ttyS0") << text;
    }
    c.setUsb(std::string("00a1B2c3"));
    EXPECT_EQ(c.usbDeviceId, 0x00A1B2C3u);
    // The text form is normalised to eight upper-case digits, whatever case was read.
    EXPECT_EQ(c.usbDeviceIdToHexString(), "00A1B2C3");
    EXPECT_EQ(c.tcpIpAddress, "10.0.0.7");
}

TEST(DetectorSerial, Text) {
    DetectorSerial d;
    d.device = "/dev/ttyUSB0";
    EXPECT_EQ(d.toString(), "COM:Device=/dev/ttyUSB0:BusAddress=255:DetectMode=0:DetectDelay=5");

    // The second argument becomes the detect mode; bus address and delay start with their
    // defaults, 255 and 5.
    DetectorSerial created = DetectorSerial::createDetector("/dev/ttyS1", 3);
    // Negative numbers and a delay of 0 are written as they are, not replaced by the defaults.
    created.busAddress = -2;
    created.detectDelay = 0;
    EXPECT_EQ(created.toString(), "COM:Device=/dev/ttyS1:BusAddress=-2:DetectMode=3:DetectDelay=0");
    created.clear();
    // The Device key stays in the text even when its value is empty.
    EXPECT_EQ(created.toString(), "COM:Device=:BusAddress=255:DetectMode=0:DetectDelay=5");

    // This device path holds both a blank and a colon. It has to be quoted in the text, or the
    // parser would end the value at the colon and find an extra key "if00".
    const DetectorSerial spaced = DetectorSerial::createDetector("/dev/serial/by-id/usb-My Reader:if00", 1);
    const ZkParameter::Map expected{{"com", ""},         {"device", "/dev/serial/by-id/usb-My Reader:if00"},
                                    {"busaddress", "255"}, {"detectmode", "1"}, {"detectdelay", "5"}};
    EXPECT_EQ(parse(spaced.toString()), expected);
}

TEST(ListenerParam, Texts) {
    ListenerParam withAddress = ListenerParam::createTcpListenerParam(20002, "192.168.1.5", true);
    ListenerParam switchedOn = ListenerParam::createTcpListenerParam(20002, "", false);
    // Setting the times also switches keep-alive on, although the object was created without it.
    // The arguments are idle, count and interval, in the order in which the text lists them.
    switchedOn.setTcpKeepAlive(10, 3, 2);
    // The type stays 0, so the text is empty despite the address and port.
    ListenerParam none;
    none.ipAddress = "10.0.0.1";
    none.port = 1;
    struct Case {
        ListenerParam p;
        const char* text;
    } cases[] = {
        {ListenerParam::createTcpListenerParam(20002, "", true),
         "TCP:Port=20002:KeepAlive=1:KeepIdle=1:KeepCount=5:KeepInterval=1"},
        {ListenerParam::createTcpListenerParam(20002, "", false), "TCP:Port=20002:KeepAlive=0"},
        {withAddress, "TCP:Port=20002:IpAddress=192.168.1.5:KeepAlive=1:KeepIdle=1:KeepCount=5:KeepInterval=1"},
        {switchedOn, "TCP:Port=20002:KeepAlive=1:KeepIdle=10:KeepCount=3:KeepInterval=2"},
        {none, ""},
        {ListenerParam::createTcpListenerParam(4001, "::", false), "TCP:Port=4001:IpAddress=\"::\":KeepAlive=0"},
    };
    // Parts that do not apply are left out and not written empty: no IpAddress without a local
    // address, and no keep-alive times when KeepAlive is 0. The address "::" is quoted because of
    // its colons.
    for (const Case& c : cases) EXPECT_EQ(c.p.toString(), c.text);
}

TEST(ListenerParam, TypeKeepsAcrossKeepAliveAndClearResetsAllButTheAddress) {
    ListenerParam p;
    // Keep-alive settings alone choose no transport; the type changes only with setTcp.
    p.setTcpKeepAlive(4, 4, 4);
    EXPECT_EQ(p.type, 0);
    p.setTcp(30000, "10.1.1.1", true);
    EXPECT_EQ(p.keepIdle, 4);  // setTcp keeps the keep-alive times
    p.clear();
    EXPECT_EQ(p.type, 0);
    EXPECT_EQ(p.ipAddress, "10.1.1.1");  // the local address stays
    EXPECT_EQ(p.port, 20002);
    EXPECT_TRUE(p.keepAlive);
    EXPECT_EQ(p.keepIdle, 1);
    EXPECT_EQ(p.keepCount, 5);
    EXPECT_EQ(p.keepInterval, 1);
    // With the type set by hand the text shows what clear left behind: the old local address next
    // to default port and times.
    p.type = 1;
    EXPECT_EQ(p.toString(), "TCP:Port=20002:IpAddress=10.1.1.1:KeepAlive=1:KeepIdle=1:KeepCount=5:KeepInterval=1");
}

TEST(ListenerParam, Ipv6AddressParsesBack) {
    const ListenerParam p = ListenerParam::createTcpListenerParam(20002, "fd00::17", true);
    // Each colon of the address would end the value if it were not quoted, so the parsed map must
    // hold the address in one piece.
    const ZkParameter::Map expected{{"tcp", ""},         {"port", "20002"},       {"ipaddress", "fd00::17"},
                                    {"keepalive", "1"}, {"keepidle", "1"},       {"keepcount", "5"},
                                    {"keepinterval", "1"}};
    EXPECT_EQ(parse(p.toString()), expected);
}

TEST(PeerInfo, FromString) {
    struct Case {
        const char* text;
        const char* address;
        int port;
    } cases[] = {
        {"TCP:PeerAddress=10.0.0.9:PeerPort=51234", "10.0.0.9", 51234},
        {"tcp:peeraddress=10.0.0.9:peerport=51234", "10.0.0.9", 51234},
        {"TCP:PeerAddress=\"fe80::20c:29ff:fe9a:1\":PeerPort=40000", "fe80::20c:29ff:fe9a:1", 40000},
        {"TCP:PeerAddress=10.0.0.9", "10.0.0.9", 0},
        {"TCP:PeerPort=abc", "", 0},
        // A TCP port, or -1 for a peer without one (an unnamed unix-domain socket).
        {"TCP:PeerAddress=:PeerPort=-1", "", -1},
        {"TCP:PeerAddress=10.0.0.9:PeerPort=65535", "10.0.0.9", 65535},
        {"TCP:PeerAddress=10.0.0.9:PeerPort=65536", "", 0},
        {"TCP:PeerAddress=10.0.0.9:PeerPort=-2", "", 0},
        {"TCP:PeerAddress=10.0.0.9:PeerPort=51234x", "", 0},
        {"PeerAddress=10.0.0.9:PeerPort=51234", "", 0},
        {"", "", 0},
    };
    // A missing port and a bad one differ. Without a PeerPort key the address is kept and the port
    // is 0, but a port of 65536, -2 or "51234x" drops the address too. The TCP keyword is
    // required, in either case, and the quotes around an IPv6 address are removed.
    for (const Case& c : cases) {
        // Starts with other values, so that a refused text has to reset both fields.
        PeerInfo p("old", 1);
        p.fromString(c.text);
        EXPECT_EQ(p.address, c.address) << c.text;
        EXPECT_EQ(p.port, c.port) << c.text;
    }
    EXPECT_EQ(PeerInfo("10.0.0.9", 51234).toString(), "10.0.0.9:51234");
    PeerInfo p("10.0.0.9", 51234);
    p.clear();
    EXPECT_EQ(p.address, "");
    EXPECT_EQ(p.port, 0);
}

TEST(AppLoggingParam, Texts) {
    AppLoggingParam both = AppLoggingParam::createQueueLogger();
    // The targets add up: choosing a file does not switch the queue off.
    both.useFileLogging("/tmp/reader.log");
    AppLoggingParam udp = AppLoggingParam::createUdpLogger("10.0.0.2", 65535);
    // Switching the queue on and off again must leave the UDP target untouched.
    udp.useQueueLogging(true);
    udp.useQueueLogging(false);
    struct Case {
        AppLoggingParam p;
        const char* text;
    } cases[] = {
        {AppLoggingParam(), "LogToQueue=off:LogToFile=:LogToUdp="},
        {AppLoggingParam::createQueueLogger(), "LogToQueue=on:LogToFile=:LogToUdp="},
        {AppLoggingParam::createFileLogger("/tmp/reader.log"), "LogToQueue=off:LogToFile=\"/tmp/reader.log\":LogToUdp="},
        {both, "LogToQueue=on:LogToFile=\"/tmp/reader.log\":LogToUdp="},
        {udp, "LogToQueue=off:LogToFile=:LogToUdp=10.0.0.2:65535"},
        {AppLoggingParam::createUdpLogger("10.0.0.2", 1), "LogToQueue=off:LogToFile=:LogToUdp=10.0.0.2:1"},
    };
    // All three keys are written even for targets not in use, with "off" or an empty value. The
    // file name is quoted, while the UDP target is written bare as address, colon and port.
    for (const Case& c : cases) EXPECT_EQ(c.p.toString(), c.text);
}

TEST(AppLoggingParam, UdpNeedsAddressAndPortInRange) {
    struct Case {
        const char* address;
        int port;
        bool udp;
    } cases[] = {{"10.0.0.2", 0, false},     {"10.0.0.2", 70000, false}, {"10.0.0.2", -1, false},
                 {"10.0.0.2", 65536, false}, {"", 514, false},           {"10.0.0.2", 65535, true},
                 {"10.0.0.2", 1, true}};
    for (const Case& c : cases) {
        const AppLoggingParam p = AppLoggingParam::createUdpLogger(c.address, c.port);
        // UDP logging counts as chosen only with a non-empty address and a port from 1 to 65535.
        EXPECT_EQ(p.isUdpLogging(), c.udp) << c.address << " " << c.port;
        // The address and port read back as given even when they are not usable; only isUdpLogging
        // and the text show that they do not count.
        EXPECT_EQ(p.logUdpIpAddress(), c.address);
        EXPECT_EQ(p.logUdpPort(), c.port);
        if (!c.udp) {
            EXPECT_EQ(p.toString(), "LogToQueue=off:LogToFile=:LogToUdp=");
        }
        EXPECT_FALSE(p.isQueueLogging());
        EXPECT_FALSE(p.isFileLogging());
    }
    const AppLoggingParam none;
    // Without a target the port is -1, which lies outside the usable range, unlike a default that
    // could pass for a real port.
    EXPECT_EQ(none.logUdpPort(), -1);
    EXPECT_EQ(none.logFile(), "");
    EXPECT_EQ(AppLoggingParam::createFileLogger("a.log").logFile(), "a.log");
}
