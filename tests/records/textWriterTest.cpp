// Every text field of the records whose texts cross to the communication
// library, with the characters that a tag=value text treats specially: a
// colon or white space reads back whole (the writer quotes it), a double
// quote or a zero byte, which no such text can carry, gives the empty text.
// Read back, a text never holds an item that its record did not write.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "KelmConnector.h"
#include "KelmPeerInfo.h"
#include "zkParameter.h"

using namespace KELM;

namespace {

ZkParameter::Map textWriterSplit(const std::string& text) {
    ZkParameter::Map map;
    ZkParameter::sectionToMap(text, map, ':', true);
    return map;
}

struct TextWriterField {
    const char* name;
    const char* key;  // the field's key in the text, lower case
    // The text of a record whose field holds value; the other items the
    // record writes are those of fixed numbers (bus address 44, port 4001).
    std::function<std::string(const std::string& value)> text;
};

const std::vector<TextWriterField>& textWriterFields() {
    static const std::vector<TextWriterField> fields = {
        {"serial device", "device",
         [](const std::string& v) { return Connector::createComConnector(v, "8E1", 38400, 44).connectorToString(); }},
        {"serial frame", "frame",
         [](const std::string& v) {
             return Connector::createComConnector("/dev/ttyS0", v, 38400, 44).connectorToString();
         }},
        {"TCP address", "ipaddress",
         [](const std::string& v) { return Connector::createTcpConnector(v, 4001).connectorToString(); }},
        {"Bluetooth LE address", "macaddress",
         [](const std::string& v) { return Connector::createBluetoothLeConnector(v).connectorToString(); }},
        {"Bluetooth SPP address", "macaddress",
         [](const std::string& v) { return Connector::createBluetoothSppConnector(v, false).connectorToString(); }},
        {"detector device", "device",
         [](const std::string& v) {
             DetectorSerial d = DetectorSerial::createDetector(v, 1);
             d.busAddress = 44;
             return d.toString();
         }},
        {"listener address", "ipaddress",
         [](const std::string& v) { return ListenerParam::createTcpListenerParam(4001, v, true).toString(); }},
    };
    return fields;
}

}  // namespace

TEST(TextWriter, EveryTextFieldReadsBackWholeOrGivesNoText) {
    struct Row {
        const char* what;
        std::string value;
        bool refused;
    };
    const Row rows[] = {
        {"quote closing the quoting", "8E1\":BusAddress=\"1", true},
        {"quote around a separator", "/dev/x\":Baud=300:Port=1:\"", true},
        {"quotes inside a name", "usb-Maker_\"R1\"-if00", true},
        {"a lone quote", "\"", true},
        {"zero byte inside", std::string("line\0" "3", 6), true},
        {"zero byte at the end", std::string("pty\0", 4), true},
        {"colon", "pci-0000:00:14.0", false},
        {"colon and items behind it", "a:BusAddress=1:Port=1", false},
        {"blank", "My Reader", false},
        {"tab and line feed", "a\tb\nc", false},
        {"equals sign", "a=b", false},
        {"plain", "/dev/ttyUSB0", false},
    };
    for (const TextWriterField& field : textWriterFields()) {
        SCOPED_TRACE(field.name);
        // The record's text with a plain value gives the items every row must keep.
        ZkParameter::Map expected = textWriterSplit(field.text("plain"));
        ASSERT_EQ(expected.at(field.key), "plain");
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            const std::string text = field.text(row.value);
            if (row.refused) {
                EXPECT_EQ(text, "");
                continue;
            }
            expected[field.key] = row.value;
            EXPECT_EQ(textWriterSplit(text), expected) << text;
        }
    }
}

// The serial and TCP/IP forms also read back into the connector they were
// written from, whatever their text fields hold.
TEST(TextWriter, ConnectorTextsReadBackIntoTheirConnector) {
    for (const std::string value : {"pci-0000:00:14.0", "My Reader", "a:BusAddress=1", " lead"}) {
        SCOPED_TRACE(value);
        const Connector com = Connector::createComConnector(value, value, 57600, 44);
        Connector back;
        back.connectorFromString(com.connectorToString());
        EXPECT_EQ(back.type, 1);
        EXPECT_EQ(back.comDevice, value);
        EXPECT_EQ(back.comFrame, value);
        EXPECT_EQ(back.comBaud, 57600);
        EXPECT_EQ(back.busAddress, 44);

        const Connector tcp = Connector::createTcpConnector(value, 4001);
        back.connectorFromString(tcp.connectorToString());
        EXPECT_EQ(back.type, 3);
        EXPECT_EQ(back.tcpIpAddress, value);
        EXPECT_EQ(back.tcpPort, 4001);
    }
}

// The writer itself, as the communication library uses it for the texts it
// writes (the detection's connector, the peer and discovery texts).
TEST(TextWriter, WriterQuotesWhatNeedsItAndRefusesWhatNoTextCarries) {
    EXPECT_EQ(ZkParameter::Writer().keyword("COM").value("Device", "/dev/a b").number("BusAddress", -3).text(),
              "COM:Device=\"/dev/a b\":BusAddress=-3");
    EXPECT_EQ(ZkParameter::Writer().quoted("Mac", "").value("Empty", "").text(), "Mac=\"\":Empty=");
    ZkParameter::Writer refused;
    refused.keyword("TCP").value("PeerAddress", "a\"b").number("PeerPort", 1);
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.text(), "");
    EXPECT_FALSE(ZkParameter::Writer::carries(std::string(1, '\0')));
    EXPECT_TRUE(ZkParameter::Writer::carries("a:b c"));
    // Another separator quotes its own character.
    EXPECT_EQ(ZkParameter::Writer('\n').value("Vendor", "a\nb").value("List", "1:2").text(),
              "Vendor=\"a\nb\"\nList=1:2");
}
