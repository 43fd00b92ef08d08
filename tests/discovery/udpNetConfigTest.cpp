// The network discovery record: its text form, which the communication
// library reads back when new settings are sent, and its connectors.
#include <gtest/gtest.h>

#include <string>

#include "UdpManager.h"

using KELM::UdpNetConfig;

namespace {

// Gives each field the text form carries a value other than its default, so an entry that is
// dropped or misread shows up in a comparison. The colons in the MAC and IPv6 addresses and the
// blanks and apostrophes in the host name test the quoting, since a colon also separates entries.
// The state stays 0.
UdpNetConfig full() {
    UdpNetConfig r;
    r.readerType = 91;
    r.deviceId = 0x00ABCDEF;
    r.netType = 2;
    r.macAddress = "00:0E:3A:11:22:33";
    r.ipAddress = "fe80::1:2";
    r.port = 10001;
    r.netMask = "255.255.255.0";
    r.gateway = "192.168.1.1";
    r.hostname = "reader 'hall' 1";
    r.domain = "plant.local";
    r.enableDhcp = true;
    r.enableHostname = true;
    return r;
}

// Leaves the state out, because toString does not write it; tests that care about the state check
// it themselves.
void expectSame(const UdpNetConfig& a, const UdpNetConfig& b) {
    EXPECT_EQ(a.readerType, b.readerType);
    EXPECT_EQ(a.deviceId, b.deviceId);
    EXPECT_EQ(a.netType, b.netType);
    EXPECT_EQ(a.macAddress, b.macAddress);
    EXPECT_EQ(a.ipAddress, b.ipAddress);
    EXPECT_EQ(a.port, b.port);
    EXPECT_EQ(a.netMask, b.netMask);
    EXPECT_EQ(a.gateway, b.gateway);
    EXPECT_EQ(a.hostname, b.hostname);
    EXPECT_EQ(a.domain, b.domain);
    EXPECT_EQ(a.enableDhcp, b.enableDhcp);
    EXPECT_EQ(a.enableHostname, b.enableHostname);
}

// Cleared means equal to a freshly constructed record, with the state checked on its own because
// expectSame skips it.
void expectCleared(const UdpNetConfig& r) {
    expectSame(UdpNetConfig(), r);
    EXPECT_EQ(0, r.state);
}

}  // namespace

TEST(UdpNetConfigText, WritesTheEntriesInOrderAndOnlyTheSetOptionalOnes) {
    UdpNetConfig r;
    r.readerType = 91;
    r.deviceId = 0x1A2B;
    r.netType = 1;
    r.ipAddress = "192.168.10.10";
    r.port = 10001;
    // The device id is padded to eight hex digits while the reader type is decimal. The empty MAC,
    // mask, gateway, host and domain leave no entry, but both flags are written even when they are
    // 0.
    EXPECT_EQ("ReaderType=91:DeviceId=00001A2B:NetType=ethernet:IpAddr=\"192.168.10.10\":Port=10001:"
              "EnableDhcp=0:EnableHostname=0",
              r.toString());

    EXPECT_EQ("ReaderType=91:DeviceId=00ABCDEF:NetType=wifi:MacAddr=\"00:0E:3A:11:22:33\":IpAddr=\"fe80::1:2\":"
              "Port=10001:NetMask=\"255.255.255.0\":Gateway=\"192.168.1.1\":Hostname=\"reader 'hall' 1\":"
              "Domain=\"plant.local\":EnableDhcp=1:EnableHostname=1",
              full().toString());

    // A port of 0 or below drops just its own entry and the rest of the text remains, whereas a
    // port above 65535 empties the whole text.
    for (const int port : {0, -1}) {
        r.port = port;
        EXPECT_EQ(std::string::npos, r.toString().find("Port")) << port;
    }
}

TEST(UdpNetConfigText, InvalidRecordOrUnknownNetTypeWritesNothing) {
    // Each row spoils one value of an otherwise full record: reader type 0, device id 0, then net
    // type 0 and 3, which lie on either side of the known 1 (ethernet) and 2 (wifi).
    struct Case {
        uint32_t readerType, deviceId, netType;
    } const cases[] = {{0, 1, 1}, {91, 0, 1}, {91, 1, 0}, {91, 1, 3}};
    for (const Case& c : cases) {
        UdpNetConfig r = full();
        r.readerType = c.readerType;
        r.deviceId = c.deviceId;
        r.netType = c.netType;
        EXPECT_EQ("", r.toString()) << c.readerType << "/" << c.deviceId << "/" << c.netType;
    }
    // A port past the last TCP port would not read back as this record.
    UdpNetConfig r = full();
    r.port = 65535;
    EXPECT_NE("", r.toString());
    r.port = 65536;
    EXPECT_EQ("", r.toString());
}

// Every field comes back, the ':' of a MAC or IPv6 address included.
TEST(UdpNetConfigText, ParsesBackWhatItWrites) {
    UdpNetConfig r = full();
    // Set to a non-zero value so that the 0 expected after parsing proves the state does not
    // travel in the text.
    r.state = 1;
    UdpNetConfig back;
    back.fromString(r.toString());
    expectSame(full(), back);
    EXPECT_EQ(0, back.state);

    // Flags off, no optional texts, the other net type.
    UdpNetConfig bare;
    // The largest 32-bit values must survive both the decimal reader type and the hex device id.
    bare.readerType = 0xFFFFFFFF;
    bare.deviceId = 0xFFFFFFFF;
    bare.netType = 1;
    // back still holds the full record from the first parse, so this passes only if fromString
    // resets the fields whose entries are absent, such as the port and the optional texts.
    back.fromString(bare.toString());
    expectSame(bare, back);
}

// Each text field with a double quote or a zero byte (which would end the
// value early and spill entries of its own, or cut the entries behind it,
// DHCP among them) gives no text; with a colon or a blank it reads back.
TEST(UdpNetConfigText, TextFieldsReadBackWholeOrGiveNoText) {
    // Pointers to members let the same rows run against all six text fields.
    std::string UdpNetConfig::*const fields[] = {&UdpNetConfig::macAddress, &UdpNetConfig::ipAddress,
                                                &UdpNetConfig::netMask,    &UdpNetConfig::gateway,
                                                &UdpNetConfig::hostname,   &UdpNetConfig::domain};
    struct Row {
        std::string value;
        bool refused;
    };
    // The literal is split after \0 because "\03" would be read as a single octal escape. The
    // explicit length 6 counts l, i, n, e, the zero byte and 3; without it the string would end at
    // the zero byte.
    const Row rows[] = {
        {"a\":Domain=\"evil", true}, {"\"", true}, {std::string("line\0" "3", 6), true}, {std::string(1, '\0'), true},
        {"a:b", false},              {"a b", false}, {"a\tb", false},
    };
    for (std::string UdpNetConfig::*field : fields) {
        for (const Row& row : rows) {
            // Starts afresh for each row, so one field at a time carries the tested value and an
            // empty text can be blamed on it.
            UdpNetConfig r = full();
            r.*field = row.value;
            SCOPED_TRACE(r.*field);
            const std::string text = r.toString();
            if (row.refused) {
                EXPECT_EQ("", text);
                continue;
            }
            UdpNetConfig back;
            back.fromString(text);
            expectSame(r, back);
        }
    }
}

TEST(UdpNetConfigText, ReadsTheDiscoveryEventText) {
    UdpNetConfig r;
    // Keys match in any letter case, a blank before a number is accepted, and the bare word TCP,
    // which has no value, is passed over. The device id is read as hex, so abc gives 0xABC. A flag
    // is set by 1; the word true leaves it off.
    r.fromString("State=changed:TCP:readertype= 91:DEVICEID=abc:nettype=wifi:PORT=4001:hostname=\"r 1\":"
                 "EnableDhcp=1:EnableHostname=true");
    EXPECT_EQ(3, r.state);
    EXPECT_TRUE(r.isReaderChanged());
    EXPECT_EQ(91u, r.readerType);
    EXPECT_EQ(0xABCu, r.deviceId);
    EXPECT_EQ(2u, r.netType);
    EXPECT_EQ(4001, r.port);
    EXPECT_EQ("r 1", r.hostname);
    EXPECT_TRUE(r.enableDhcp);
    EXPECT_FALSE(r.enableHostname);
}

// Each number is its field's whole value; read in part, it would make
// another reader's record. Anything else leaves the cleared, invalid record.
TEST(UdpNetConfigText, NumbersThatAreNotTheirFieldsWholeValueClearTheRecord) {
    // Several refused numbers would look valid if cut to 32 bits: 4294977297 is 4294967296 +
    // 10001, and -4294967205 wraps to 91. The kept rows sit on the limits, or use a 0x prefix or
    // port 0.
    struct Case {
        std::string text;
        bool kept;
    } const cases[] = {
        {"State=new:NetType=ethernet:ReaderType=4294967295:DeviceId=FFFFFFFF:Port=65535", true},
        {"State=new:NetType=ethernet:ReaderType=91:DeviceId=0x000000ab:Port=0", true},
        {"State=new:NetType=ethernet:ReaderType=91:DeviceId=-FFFFFF55:Port=10001", false},  // 32 bits: 000000AB
        {"State=new:NetType=ethernet:ReaderType=91:DeviceId=1000000AB:Port=10001", false},
        {"State=new:NetType=ethernet:ReaderType=91:DeviceId=zz:Port=10001", false},
        {"State=new:NetType=ethernet:ReaderType=91:DeviceId=000000AB:Port=4294977297", false},  // 32 bits: 10001
        {"State=new:NetType=ethernet:ReaderType=91:DeviceId=000000AB:Port=65536", false},
        {"State=new:NetType=ethernet:ReaderType=91:DeviceId=000000AB:Port=-7", false},
        {"State=new:NetType=ethernet:ReaderType=91:DeviceId=000000AB:Port=12ab", false},
        {"State=new:NetType=ethernet:ReaderType=91:DeviceId=000000AB:Port=", false},
        {"State=new:NetType=ethernet:ReaderType=-4294967205:DeviceId=000000AB:Port=10001", false},  // 91
        {"State=new:NetType=ethernet:ReaderType=4294967296:DeviceId=000000AB:Port=10001", false},
        {"State=new:NetType=ethernet:ReaderType=-1:DeviceId=000000AB:Port=10001", false},
        {"State=new:NetType=ethernet:ReaderType=91x:DeviceId=000000AB:Port=10001", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Parsing into a filled record shows that a refused number also wipes what was there
        // before, not just the fields already read.
        UdpNetConfig r = full();
        r.fromString(c.text);
        if (!c.kept) {
            expectCleared(r);
            continue;
        }
        EXPECT_TRUE(r.isValid());
        EXPECT_EQ(1, r.state);
    }
    // The loop checks validity and state alone, so the first row is parsed again to see that its
    // largest values arrive unchanged.
    UdpNetConfig top;
    top.fromString(cases[0].text);
    EXPECT_EQ(0xFFFFFFFFu, top.readerType);
    EXPECT_EQ(0xFFFFFFFFu, top.deviceId);
    EXPECT_EQ(65535, top.port);
}

TEST(UdpNetConfigText, WithoutAKnownNetTypeTheRecordStaysCleared) {
    // Valid in every entry it has, but without a net type, so the net type alone decides the
    // outcome.
    const std::string rest = "State=new:ReaderType=91:DeviceId=1:IpAddr=\"1.2.3.4\":Port=1:EnableDhcp=1";
    // Covers a missing, an unknown and an empty net type, then an empty text and one with no
    // usable entry. Where NetType is appended it comes last, so the values read before it must not
    // remain in the record.
    for (const std::string& text : {rest, rest + ":NetType=lan", rest + ":NetType=\"\"", std::string(), std::string(":=\"")}) {
        UdpNetConfig r = full();
        r.fromString(text);
        expectCleared(r);
    }
}

TEST(UdpNetConfig, ClearSetupKeepsIdentityAndFlags) {
    UdpNetConfig r = full();
    r.state = 3;
    // Empties the address texts and the port but leaves the state, reader type and both flags;
    // clear, called further down, resets these as well.
    r.clearSetup();
    EXPECT_EQ(3, r.state);
    EXPECT_EQ(91u, r.readerType);
    EXPECT_TRUE(r.enableDhcp);
    EXPECT_TRUE(r.enableHostname);
    EXPECT_EQ("", r.ipAddress);
    EXPECT_EQ("", r.hostname);
    EXPECT_EQ("", r.macAddress);
    EXPECT_EQ(0, r.port);
    r.clear();
    expectCleared(r);
}

TEST(UdpNetConfig, ConnectorsUseAddressOrHostAndDomain) {
    UdpNetConfig r = full();
    // Both connectors have type 3 and take the record's port; they differ in what goes into
    // tcpIpAddress. The IPv6 address is passed on as it stands, without brackets.
    const KELM::Connector byIp = r.connectorViaIpAddress();
    EXPECT_EQ(3, byIp.type);
    EXPECT_EQ("fe80::1:2", byIp.tcpIpAddress);
    EXPECT_EQ(10001, byIp.tcpPort);

    r.hostname = "rdr7";
    EXPECT_EQ("rdr7.plant.local", r.connectorViaHostname().tcpIpAddress);
    // Host and domain are joined by a dot that stays even when the domain is empty, so "rdr7"
    // becomes "rdr7.".
    r.domain.clear();
    const KELM::Connector byHost = r.connectorViaHostname();
    EXPECT_EQ("rdr7.", byHost.tcpIpAddress);
    EXPECT_EQ(10001, byHost.tcpPort);
    EXPECT_EQ(3, byHost.type);
}

TEST(UdpNetConfig, IdentityTexts) {
    UdpNetConfig r;
    // Short ids are padded with zeros to eight digits, the same form toString uses.
    r.deviceId = 0xBEEF;
    EXPECT_EQ("0000BEEF", r.deviceIdToHexString());
    // A type number with no known model name gives an empty text, not the number itself.
    r.readerType = 0xFFFFFFF0;
    EXPECT_EQ("", r.readerTypeToString());
}
