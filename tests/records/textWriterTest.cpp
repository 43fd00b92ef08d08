// Every text field of the records whose texts cross to the communication
// library, with the characters that a tag=value text treats specially: a
// colon or white space reads back whole (the writer quotes it), a double
// quote or a zero byte, which no such text can carry, gives the empty text.
// Read back, a text never holds an item that its record did not write. The
// same for the texts of sections and lines (trace-log presets, the update
// container's info text), which cannot carry a '[' or a line break either.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "KelmConnector.h"
#include "KelmPeerInfo.h"
#include "TraceLogManager.h"
#include "ZkFwUpdateInfo.h"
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

struct TextWriterRow {
    const char* what;
    std::string value;
    bool refused;
};

// Each row's value in the field: the text is empty when the row is refused,
// else it reads back as the text of a plain value with the field's key
// holding the row's value, nothing else changed.
void expectWholeOrNoText(const char* key, const std::function<std::string(const std::string&)>& text,
                         const std::function<ZkParameter::Map(const std::string&)>& read,
                         const std::vector<TextWriterRow>& rows) {
    ZkParameter::Map expected = read(text("plain"));
    ASSERT_EQ(expected.at(key), "plain");
    for (const TextWriterRow& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string written = text(row.value);
        if (row.refused) {
            EXPECT_EQ(written, "");
            continue;
        }
        expected[key] = row.value;
        EXPECT_EQ(read(written), expected) << written;
    }
}

}  // namespace

TEST(TextWriter, EveryTextFieldReadsBackWholeOrGivesNoText) {
    const std::vector<TextWriterRow> rows = {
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
        expectWholeOrNoText(field.key, field.text, textWriterSplit, rows);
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

namespace {

// The sections of a text of lines as their readers split them: the logger
// presets (section found by name, lines split at the line feed, keys without
// regard to case) and the update container's info text (its own reader).
ZkParameter::Map linesSplit(const std::string& text, std::initializer_list<const char*> sections) {
    ZkParameter::Map all;
    for (const char* name : sections) {
        ZkParameter::Map one;
        ZkParameter::sectionToMap(ZkParameter::getSection(text, name), one, '\n', true);
        for (const auto& entry : one) all[std::string(name) + "/" + entry.first] = entry.second;
    }
    return all;
}

ZkParameter::Map infoRead(const std::string& text) {
    ZkFwUpdateInfo info;
    info.fromString(text);
    ZkParameter::Map read{{"images", std::to_string(info.m_images.size())}, {"damaged", info.damagedKey()},
                          {"vendor", info.m_header.m_vendor}, {"porttypes", info.m_header.m_portTypes},
                          {"readertype", std::to_string(info.m_header.m_readerType)}};
    for (size_t n = 0; n < info.m_images.size(); ++n) {
        const ZkFwUpdateImage& image = info.m_images[n];
        const std::string at = "image" + std::to_string(n) + "/";
        read[at + "imagefilename"] = image.m_imageFilename;
        read[at + "controllertype"] = std::to_string(image.m_controllerType);
        read[at + "bankno"] = std::to_string(image.m_bankNo);
    }
    return read;
}

ZkFwUpdateInfo twoImages() {
    ZkFwUpdateInfo info;
    info.m_header.m_readerType = 91;
    info.m_images.resize(2);
    info.m_images[0].m_controllerType = 2;
    info.m_images[0].m_imageFilename = "rfc.bin";
    info.m_images[1].m_controllerType = 7;
    info.m_images[1].m_bankNo = 1;
    return info;
}

TraceLogParameter everySection() {
    TraceLogParameter p;
    p.logFileShared = p.logUdp = true;
    p.logPath = "/var/log/kelm";
    p.logUdpAddr = "10.0.0.7";
    p.logUdpPort = 5140;
    p.quirnEnable = p.quirnError = p.kelmEnable = p.kelmError = true;
    return p;
}

struct LinesField {
    const char* name;
    const char* key;  // the field's key in what read gives
    std::function<std::string(const std::string& value)> text;
    std::function<ZkParameter::Map(const std::string& text)> read;
};

const std::vector<LinesField>& linesFields() {
    const auto preset = [](const std::string& text) { return linesSplit(text, {"OUTPUTTER", "QUIRN", "KELM"}); };
    static const std::vector<LinesField> fields = {
        {"trace-log path", "OUTPUTTER/logpath",
         [](const std::string& v) {
             TraceLogParameter p = everySection();
             p.logPath = v;
             return p.toString();
         },
         preset},
        {"trace-log UDP address", "OUTPUTTER/logudpaddr",
         [](const std::string& v) {
             TraceLogParameter p = everySection();
             p.logUdpAddr = v;
             return p.toString();
         },
         preset},
        {"container vendor", "vendor",
         [](const std::string& v) {
             ZkFwUpdateInfo info = twoImages();
             info.m_header.m_vendor = v;
             return info.toString();
         },
         infoRead},
        {"container port types", "porttypes",
         [](const std::string& v) {
             ZkFwUpdateInfo info = twoImages();
             info.m_header.m_portTypes = v;
             return info.toString();
         },
         infoRead},
        {"container image file name", "image0/imagefilename",
         [](const std::string& v) {
             ZkFwUpdateInfo info = twoImages();
             info.m_images[0].m_imageFilename = v;
             return info.toString();
         },
         infoRead},
    };
    return fields;
}

}  // namespace

// The texts of lines: a value reads back whole, or the whole text is
// refused; no value ends its section early or adds a line of its own.
TEST(TextWriter, SectionTextsReadBackWholeOrGiveNoText) {
    const std::vector<TextWriterRow> rows = {
        {"quote with a line behind it", "a\"\nControllerType=200\nX=\"", true},
        {"a lone quote", "a\"b", true},
        {"bracket that opens a section", "logs[1]", true},
        {"section header", "x\n[QUIRN]\nlogError=off", true},
        {"line feed", "a\nb", true},
        {"carriage return", "a\rb", true},
        {"zero byte", std::string("a\0b", 3), true},
        {"colon", "a:b:c", false},
        {"blank", "My Reader 2", false},
        {"tab", "a\tb", false},
        {"equals sign", "a=b", false},
        {"closing bracket", "a]", false},
        {"empty", "", false},
    };
    for (const LinesField& field : linesFields()) {
        SCOPED_TRACE(field.name);
        expectWholeOrNoText(field.key, field.text, field.read, rows);
    }
}

// A refused record presets nothing: the call says so, where it used to cut
// the preset at the value and leave the rest unread.
TEST(TextWriter, TraceLogRecordThatCannotBeWrittenIsNotPreset) {
    TraceLogParameter p;
    p.logFileShared = true;
    p.logPath = "logs[1]";
    EXPECT_FALSE(TraceLogManager::setParameter(p));
    EXPECT_FALSE(TraceLogManager::setParameter(std::string("[OUTPUTTER]\nlogConsole=on\0x", 27)));
}
