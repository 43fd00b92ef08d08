// The discovery record texts: the USB scan entry, the Bluetooth LE
// advertisement, the UDP reader text and the settings text parsed into the
// UDP library's reader record. Pure functions: no library needed.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "devices/quirnBleManager.h"
#include "devices/quirnUdpManager.h"
#include "devices/quirnUsbManager.h"
#include "zkParameter.h"

namespace {

using Item = ZKUDP_READER_ITEM;

// The parentheses value-initialise the record, so its numbers and text fields start as zero. Tests
// that set one block rely on the other block staying zero.
std::unique_ptr<Item> newItem() { return std::unique_ptr<Item>(new Item()); }

// Cuts a text at its colons and returns the entries by key. The leading word, such as USB or TCP,
// becomes a key as well, so it counts in the size checks below. Callers read with at(), which
// throws when an entry is missing and so fails the test.
ZkParameter::Map split(const std::string& text) {
    ZkParameter::Map map;
    ZkParameter::sectionToMap(text, map, ':', false);
    return map;
}

// The worked example record of an ethernet reader.
std::unique_ptr<Item> exampleItem() {
    auto item = newItem();
    item->ethernetPresent = 1;
    item->readerType = 91;
    item->deviceId = 0x00A1B2C3;
    ZKUDP_SETTINGS_BLOCK& b = item->ethernet;
    b.valid = 1;
    // The lowest bit, the one for the device id, stays clear here, yet the text carries DeviceId
    // all the same. Parsing that text therefore gives 0xFF, not 0xFE.
    b.presentFlags = 0xFE;
    b.options = ZKUDP_OPT_HOSTNAME;
    std::strcpy(b.macAddress, "00:11:22:33:44:55");
    std::strcpy(b.ipAddress, "192.168.1.20");
    item->ethernet.port = 10001;
    std::strcpy(b.netMask, "255.255.255.0");
    std::strcpy(b.gateway, "192.168.1.1");
    std::strcpy(b.hostname, "reader-7");
    std::strcpy(b.domain, "line2");
    return item;
}

// Serves both ways: the text expected from exampleItem() and the input of the parse test. A change
// to the record must be matched here. Text values stand in quotes, which keep the colons of the
// MAC address from ending the entry; numbers stand bare.
const char kExample[] =
    "TCP:ReaderType=91:DeviceId=00A1B2C3:NetType=ethernet:MacAddr=\"00:11:22:33:44:55\":IpAddr=\"192.168.1.20\":"
    "Port=10001:NetMask=\"255.255.255.0\":Gateway=\"192.168.1.1\":Hostname=\"reader-7\":Domain=\"line2\":"
    "EnableDhcp=0:EnableHostname=1";

}  // namespace

TEST(DiscoveryTexts, ExamplesByteForByte) {
    EXPECT_EQ(ZkusbManager::scanInfoToString("DESK-READER", "00A1B2C3"),
              "USB:ReaderType=\"DESK-READER\":DeviceId=00A1B2C3");
    EXPECT_EQ(ZkusbManager::scanInfoToString("", ""), "USB:ReaderType=\"\":DeviceId=");
    // Null pointers give the same text as empty strings.
    EXPECT_EQ(ZkusbManager::scanInfoToString(nullptr, nullptr), "USB:ReaderType=\"\":DeviceId=");

    ZKBLE_AdvertisementRecord ad{};
    std::strcpy(ad.macAddress, "00:11:22:33:44:55");
    ad.deviceId = 0x00A1B2C3;
    ad.readerType = 91;
    EXPECT_EQ(ZkbleManager::scanInfoToString(&ad), "BLE:ReaderType=91:DeviceId=00A1B2C3:MacAddress=\"00:11:22:33:44:55\"");
    ZKBLE_AdvertisementRecord bare{};
    // A short id is padded with zeros to eight hex digits: 0x1A2B is written as 00001A2B. The
    // untouched fields show as reader type 0 and an empty MAC address.
    bare.deviceId = 0x1A2B;
    EXPECT_EQ(ZkbleManager::scanInfoToString(&bare), "BLE:ReaderType=0:DeviceId=00001A2B:MacAddress=\"\"");
    // A MAC address without its terminating zero is read within its 36 bytes.
    std::memset(bare.macAddress, 'A', sizeof(bare.macAddress));
    EXPECT_EQ(ZkbleManager::scanInfoToString(&bare),
              "BLE:ReaderType=0:DeviceId=00001A2B:MacAddress=\"" + std::string(36, 'A') + "\"");

    EXPECT_EQ(ZkudpManager::readerItemToString(1, exampleItem().get()), kExample);
}

// Each row alters a fresh example record and names the port type to write: 1 takes the ethernet
// block, 2 the wifi block. An empty expected text means the record is not reported; a null one
// means the result is split and checked by entry instead.
TEST(DiscoveryTexts, UdpReaderTextTable) {
    struct Row {
        const char* name;
        int portType;
        void (*change)(Item&);
        const char* text;
    };
    const Row rows[] = {
        {"port type 3", 3, [](Item&) {}, ""},
        {"port type 0", 0, [](Item&) {}, ""},
        {"ethernet not present", 1, [](Item& i) { i.ethernetPresent = 0; }, ""},
        {"ethernet block not valid", 1, [](Item& i) { i.ethernet.valid = 0; }, ""},
        {"wifi block not valid", 2, [](Item& i) { i.wifiPresent = 1; }, ""},
        {"no present flag: five entries", 1, [](Item& i) { i.ethernet.presentFlags = ZKUDP_HAS_DEVICE_ID; },
         "TCP:ReaderType=91:DeviceId=00A1B2C3:NetType=ethernet:EnableDhcp=0:EnableHostname=1"},
        {"top bits unsigned", 1,
         [](Item& i) {
             // Must be written as 4294967295; printed as a signed number it would read -1.
             i.readerType = 0xFFFFFFFFu;
             // The port flag is set, so the missing Port entry in the expected text comes from the
             // value alone: 0x80000000 is 2147483648, far above 65535.
             i.ethernet.presentFlags = ZKUDP_HAS_PORT;
             i.ethernet.port = 0x80000000u;
             i.ethernet.options = ZKUDP_OPT_DHCP | ZKUDP_OPT_SET | ZKUDP_OPT_FLAG;
         },
         // A port past 65535 is no TCP port: left out, so the text reads back.
         "TCP:ReaderType=4294967295:DeviceId=00A1B2C3:NetType=ethernet:EnableDhcp=1:EnableHostname=0"},
        {"empty text field with its flag", 1,
         [](Item& i) {
             // The flag, not the content, decides whether a text entry is written: the empty
             // gateway still appears as Gateway="", while the fields without a flag are left out
             // although they hold text.
             i.ethernet.presentFlags = ZKUDP_HAS_GATEWAY | ZKUDP_HAS_DOMAIN;
             // Only the first byte is cleared. The rest of the old address stays in the array
             // behind it and must not reach the text.
             i.ethernet.gateway[0] = '\0';
         },
         "TCP:ReaderType=91:DeviceId=00A1B2C3:NetType=ethernet:Gateway=\"\":Domain=\"line2\":EnableDhcp=0:"
         "EnableHostname=1"},
        {"wifi block", 2,
         [](Item& i) {
             // The ethernet block stays present and valid, so this row also shows that the port
             // type alone picks the block. The wifi options are zero, hence both Enable entries
             // are 0.
             i.wifiPresent = 1;
             i.wifi.valid = 1;
             i.wifi.presentFlags = ZKUDP_HAS_IP_ADDRESS;
             std::strcpy(i.wifi.ipAddress, "10.0.0.2");
         },
         "TCP:ReaderType=91:DeviceId=00A1B2C3:NetType=wifi:IpAddr=\"10.0.0.2\":EnableDhcp=0:EnableHostname=0"},
        {"fields without terminating zero", 1,
         [](Item& i) {
             i.ethernet.presentFlags = ZKUDP_HAS_MAC_ADDRESS | ZKUDP_HAS_HOSTNAME;
             // Fills the whole array and leaves no terminating zero, so the writer has to stop at
             // the field's size: 18 bytes here, 256 for the host name. Reading on would draw in
             // the neighbouring fields.
             std::memset(i.ethernet.macAddress, 'm', sizeof(i.ethernet.macAddress));
             std::memset(i.ethernet.hostname, 'h', sizeof(i.ethernet.hostname));
         },
         nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto item = exampleItem();
        row.change(*item);
        const std::string text = ZkudpManager::readerItemToString(row.portType, item.get());
        if (row.text != nullptr) {
            EXPECT_EQ(text, row.text);
        } else {
            const ZkParameter::Map map = split(text);
            EXPECT_EQ(map.at("MacAddr"), std::string(18, 'm'));
            EXPECT_EQ(map.at("Hostname"), std::string(256, 'h'));
        }
    }
    // A null record gives an empty text, as an absent block does.
    EXPECT_EQ(ZkudpManager::readerItemToString(1, nullptr), "");
}

TEST(DiscoveryTexts, SettingsTextFillsTheRecord) {
    auto item = newItem();
    ASSERT_TRUE(ZkudpManager::readerItemFromString(kExample, item.get(), true));
    EXPECT_EQ(item->ethernetPresent, 1);
    EXPECT_EQ(item->wifiPresent, 0);
    EXPECT_EQ(item->readerType, 91u);
    EXPECT_EQ(item->deviceId, 0x00A1B2C3u);
    const ZKUDP_SETTINGS_BLOCK& b = item->ethernet;
    EXPECT_EQ(b.valid, 1);
    EXPECT_EQ(b.presentFlags, 0xFFu);
    // The hostname bit comes from EnableHostname=1. ZKUDP_OPT_FLAG follows the last argument, true
    // in this call; the later call with false comes back without it.
    EXPECT_EQ(b.options, ZKUDP_OPT_HOSTNAME | ZKUDP_OPT_SET | ZKUDP_OPT_FLAG);
    EXPECT_STREQ(b.macAddress, "00:11:22:33:44:55");
    EXPECT_STREQ(b.ipAddress, "192.168.1.20");
    EXPECT_STREQ(b.netMask, "255.255.255.0");
    EXPECT_STREQ(b.gateway, "192.168.1.1");
    EXPECT_STREQ(b.hostname, "reader-7");
    EXPECT_STREQ(b.domain, "line2");
    EXPECT_EQ(b.port, 10001u);
    // Only the block named by NetType is filled.
    EXPECT_EQ(item->wifi.valid, 0);
    // Written back, the same text.
    EXPECT_EQ(ZkudpManager::readerItemToString(1, item.get()), kExample);
    // A port that is no TCP port is left out, so that the text reads back.
    for (const uint32_t port : {0u, 65536u}) {
        // The present flag of the port stays set from the parse, so the value alone removes the
        // entry. 0 and 65536 are the nearest values outside the range 1 to 65535.
        item->ethernet.port = port;
        const std::string text = ZkudpManager::readerItemToString(1, item.get());
        EXPECT_EQ(std::string::npos, text.find("Port=")) << port;
        std::unique_ptr<ZKUDP_READER_ITEM> back(new ZKUDP_READER_ITEM());
        // If the bad port were written, this parse would refuse the whole text.
        EXPECT_TRUE(ZkudpManager::readerItemFromString(text.c_str(), back.get(), true)) << text;
    }
    item->ethernet.port = 10001;

    // Keys in any case, blanks outside quotes dropped, first of two keys
    // kept, the largest reader type.
    ASSERT_TRUE(ZkudpManager::readerItemFromString(
        "NETTYPE=wifi:deviceid=0x1A2B:Port=4001:ReaderType= 4294967295:Hostname=my host:Domain=\"my domain\":"
        "MacAddr=00:11:22:33:44:55:IpAddr=\"123456789012345\":Hostname=second:EnableDhcp=yes",
        item.get(), false));
    EXPECT_EQ(item->wifiPresent, 1);
    // The same record held the ethernet settings until now, so the parse must clear it before
    // filling in the wifi block.
    EXPECT_EQ(item->ethernetPresent, 0);
    const ZKUDP_SETTINGS_BLOCK& w = item->wifi;
    EXPECT_EQ(item->deviceId, 0x1A2Bu);
    EXPECT_EQ(item->readerType, 0xFFFFFFFFu);
    EXPECT_EQ(w.port, 4001u);
    // Hostname=my host loses its blank because it is unquoted, and the later Hostname=second does
    // not replace it. The quoted domain below keeps its blank.
    EXPECT_STREQ(w.hostname, "myhost");
    EXPECT_STREQ(w.domain, "my domain");
    EXPECT_STREQ(w.macAddress, "00");  // unquoted, the colon ends it
    EXPECT_STREQ(w.ipAddress, "123456789012345");
    // The text names neither NetMask nor Gateway, so their two bits, 0x18, are missing: 0xFF
    // without 0x18 is 0xE7.
    EXPECT_EQ(w.presentFlags, 0xFFu & ~0x18u);
    // EnableDhcp=yes does not set the DHCP bit.
    EXPECT_EQ(w.options, ZKUDP_OPT_SET);

    // Each at the full width of its field is kept whole.
    const std::string full = "NetType=ethernet:MacAddr=\"" + std::string(17, 'm') + "\":Hostname=\"" +
                             std::string(255, 'h') + "\":Domain=\"" + std::string(255, 'd') + "\"";
    // 17 and 255 characters are one less than the arrays of 18 and 256 bytes, which leaves room
    // for the terminating zero.
    ASSERT_TRUE(ZkudpManager::readerItemFromString(full.c_str(), item.get(), false));
    EXPECT_EQ(std::string(item->ethernet.macAddress), std::string(17, 'm'));
    EXPECT_EQ(std::string(item->ethernet.hostname), std::string(255, 'h'));
    EXPECT_EQ(std::string(item->ethernet.domain), std::string(255, 'd'));
}

// A value that the record cannot hold as given is never cut or converted
// into another one that looks valid: the whole text is refused, the record
// left zero.
TEST(DiscoveryTexts, SettingsValueThatDoesNotFitRefusesTheText) {
    const std::string cases[] = {
        "DeviceId=1000000AB",
        "DeviceId=FFFFFFFF000000AB",
        "DeviceId=0x1000000AB",
        "DeviceId=1A2Bzz",
        "DeviceId=",
        "IpAddr=\"192.168.100.2001\"",
        "NetMask=\"255.255.255.2550\"",
        "Gateway=\"192.168.100.2541\"",
        "MacAddr=\"00:11:22:33:44:55:6\"",
        "Hostname=\"" + std::string(256, 'h') + "\"",
        "Domain=\"" + std::string(256, 'd') + "\"",
        "Port=4294967296",
        "Port=10001x",
        "Port=abc",
        "ReaderType=99999999999",
        "ReaderType=-2147483649",
        // No TCP port, a sign in an unsigned number, text behind a device id.
        "Port=65536",
        "Port=0",
        "Port=-1",
        "ReaderType=4294967296",
        "ReaderType=-1",
        "DeviceId=-FFFFFF55",
        "DeviceId=2Az",
        "DeviceId=0x2A.5",
    };
    static const Item zero{};
    auto item = newItem();
    for (const std::string& value : cases) {
        SCOPED_TRACE(value);
        // The valid NetType in front makes sure that the refusal is due to the value under test
        // and not to a missing network type.
        const std::string text = "NetType=ethernet:" + value;
        EXPECT_FALSE(ZkudpManager::readerItemFromString(text.c_str(), item.get(), true));
        // Compares the whole record, so a field stored before the bad value was found would show
        // up here.
        EXPECT_EQ(std::memcmp(item.get(), &zero, sizeof(Item)), 0);
    }
}

TEST(DiscoveryTexts, SettingsTextWithoutKnownNetTypeLeavesTheRecordZero) {
    // Keys match in any case, as NETTYPE does above, but the value does not: Ethernet with a
    // capital is unknown. The last text has the key without a value.
    const char* texts[] = {"", "ReaderType=1:DeviceId=1", "NetType=Ethernet:DeviceId=1", "NetType=wlan",
                           "NetType:DeviceId=1"};
    static const Item zero{};
    auto item = newItem();
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        // Filled with a non-zero pattern first, so that a zero record afterwards proves the parser
        // cleared it and did not merely leave it alone.
        std::memset(item.get(), 0x5A, sizeof(Item));
        EXPECT_FALSE(ZkudpManager::readerItemFromString(text, item.get(), true));
        EXPECT_EQ(std::memcmp(item.get(), &zero, sizeof(Item)), 0);
    }
    EXPECT_FALSE(ZkudpManager::readerItemFromString(nullptr, item.get(), true));
    EXPECT_EQ(std::memcmp(item.get(), &zero, sizeof(Item)), 0);
    // Without a record to fill, even a valid text returns false.
    EXPECT_FALSE(ZkudpManager::readerItemFromString("NetType=wifi", nullptr, true));
}

// A value a device reports must not set another entry: each text splits
// back into its values, colons and blanks included. A double quote, which no
// such text can carry, is written as an apostrophe: the reader is still
// reported, with every other value as it came.
TEST(DiscoveryTexts, EveryTextSplitsBackIntoItsValuesWithQuotesAsApostrophes) {
    // Several values close the quotes themselves and go on with an entry of their own, such as
    // DeviceId=EVIL. Written unchanged, they would add or replace entries when the text is split.
    const std::vector<std::string> values = {"plain", "a:b:c", "with blank", "\"", "x\":DeviceId=EVIL:y=\"",
                                             "q\"uote\"d", "h\":IpAddr=\"6.6.6.6\":Port=\"1", ""};
    for (const std::string& v : values) {
        SCOPED_TRACE(v);
        std::string shown = v;
        // One character replaces one, so the length stays the same and the cut at 15 characters
        // below falls at the same place in both strings.
        for (char& c : shown)
            if (c == '"') c = '\'';
        const std::string usbText = ZkusbManager::scanInfoToString(v.c_str(), v.c_str());
        ZKBLE_AdvertisementRecord ad{};
        // The record starts as zero and the last byte is not written, so the text stays
        // terminated. The longest value has 27 characters and fits whole.
        std::strncpy(ad.macAddress, v.c_str(), sizeof(ad.macAddress) - 1);
        ad.deviceId = 0xBEEF;
        const std::string bleText = ZkbleManager::scanInfoToString(&ad);
        auto item = exampleItem();
        // The limits are one below the field sizes. strncpy fills the remainder up to the limit
        // with zeros, so nothing of the example's own text is left behind a shorter value.
        std::strncpy(item->ethernet.macAddress, v.c_str(), 17);
        std::strncpy(item->ethernet.hostname, v.c_str(), 255);
        std::strncpy(item->ethernet.ipAddress, v.c_str(), 15);
        const std::string text = ZkudpManager::readerItemToString(1, item.get());

        const ZkParameter::Map usb = split(usbText);
        EXPECT_EQ(usb.at("ReaderType"), shown);
        EXPECT_EQ(usb.at("DeviceId"), shown);
        // The count shows that no value slipped in an entry of its own, which the lookups by key
        // would not notice.
        EXPECT_EQ(usb.size(), 3u);  // USB, ReaderType, DeviceId

        const ZkParameter::Map ble = split(bleText);
        EXPECT_EQ(ble.at("MacAddress"), shown);
        EXPECT_EQ(ble.at("DeviceId"), "0000BEEF");
        EXPECT_EQ(ble.size(), 4u);  // BLE, ReaderType, DeviceId, MacAddress

        const ZkParameter::Map udp = split(text);
        EXPECT_EQ(udp.at("Hostname"), shown);
        // The address field holds only 15 characters, so the longest value arrives as
        // h':IpAddr='6.6. and is compared in that cut form.
        EXPECT_EQ(udp.at("IpAddr"), shown.substr(0, 15));
        EXPECT_EQ(udp.at("DeviceId"), "00A1B2C3");
        EXPECT_EQ(udp.at("Port"), "10001");
        // The word TCP and the twelve entries of the example text, from ReaderType to
        // EnableHostname.
        EXPECT_EQ(udp.size(), 13u);
        auto back = newItem();
        ASSERT_TRUE(ZkudpManager::readerItemFromString(text.c_str(), back.get(), false));
        EXPECT_EQ(back->deviceId, 0x00A1B2C3u);
        EXPECT_EQ(back->ethernet.hostname, shown);
        EXPECT_EQ(back->ethernet.port, 10001u);
    }
}

// Record to text, back to a record, and to text again. What the text does not carry comes back as
// zero, so the expected values are worked out from each row's flags.
TEST(DiscoveryTexts, ReaderTextsParseBackIntoTheirRecords) {
    struct Row {
        int portType;
        uint32_t readerType;
        uint32_t flags;
        uint8_t options;
        uint32_t port;
    };
    const Row rows[] = {
        {1, 91, 0xFE, ZKUDP_OPT_HOSTNAME, 10001},
        {2, 0xFFFFFFFFu, 0x20, ZKUDP_OPT_DHCP, 65535},  // the largest of each number
        {1, 0, 0x00, 0x00, 0},
        {2, 7, 0x46, ZKUDP_OPT_DHCP | ZKUDP_OPT_HOSTNAME | 0x04, 1},
    };
    for (const Row& row : rows) {
        // Gives each row its own number in a failure message: the rows show as 1254, 2032, 1000
        // and 2070.
        SCOPED_TRACE(row.portType * 1000 + row.flags);
        auto item = exampleItem();
        // The example fills only the ethernet block. For wifi it is copied across, with its valid
        // mark, and the source is cleared, so that the text can come only from the wifi block.
        if (row.portType == 2) {
            item->ethernetPresent = 0;
            item->wifiPresent = 1;
            item->wifi = item->ethernet;
            std::memset(&item->ethernet, 0, sizeof(item->ethernet));
        }
        ZKUDP_SETTINGS_BLOCK& b = row.portType == 1 ? item->ethernet : item->wifi;
        item->readerType = row.readerType;
        b.presentFlags = row.flags;
        b.options = row.options;
        b.port = row.port;
        const std::string text = ZkudpManager::readerItemToString(row.portType, item.get());
        auto back = newItem();
        // The last argument is true for just the row with flags 0x20, so both settings of
        // ZKUDP_OPT_FLAG are covered.
        ASSERT_TRUE(ZkudpManager::readerItemFromString(text.c_str(), back.get(), row.flags == 0x20));
        const ZKUDP_SETTINGS_BLOCK& c = row.portType == 1 ? back->ethernet : back->wifi;
        EXPECT_EQ(back->readerType, row.readerType);
        EXPECT_EQ(back->deviceId, item->deviceId);
        // DeviceId is in the text whatever the flags say, so its bit is set after the parse: 0x46
        // comes back as 0x47, and 0x00 as the device id bit alone.
        EXPECT_EQ(c.presentFlags, row.flags | ZKUDP_HAS_DEVICE_ID);
        // The text carries only EnableDhcp and EnableHostname. Other option bits of the row, such
        // as 0x04 in the last one, are not taken over; the parser adds its own.
        EXPECT_EQ(c.options, (row.options & 0xA0) | ZKUDP_OPT_SET | (row.flags == 0x20 ? ZKUDP_OPT_FLAG : 0));
        EXPECT_EQ(c.port, (row.flags & ZKUDP_HAS_PORT) ? row.port : 0u);
        EXPECT_STREQ(c.hostname, (row.flags & ZKUDP_HAS_HOSTNAME) ? b.hostname : "");
        EXPECT_STREQ(c.macAddress, (row.flags & ZKUDP_HAS_MAC_ADDRESS) ? b.macAddress : "");
        // The parsed record differs from the first in its flags and options, yet must give the
        // same text, since those added bits do not show in it.
        EXPECT_EQ(ZkudpManager::readerItemToString(row.portType, back.get()), text);
    }
}
