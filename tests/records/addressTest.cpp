// Network and MAC addresses, configuration id, reader identification and
// reader-type names.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>

#include "KelmCfgId.h"
#include "KelmNetAddr.h"
#include "KelmRdrId.h"

using namespace KELM;

// Each row goes through fromString and through the text constructor, and both must end with the
// same address. One or two hex digits of either case are accepted for a group, while toString
// writes two upper-case digits, so "0:1c:9:a:b0:ff" comes back as "00:1C:09:0A:B0:FF".
TEST(MacAddress, TextForms) {
    struct Case {
        const char* text;
        bool ok;
        // The empty braces of the refused rows fill this with six zero bytes, so those rows expect
        // a cleared address.
        uint8_t bytes[6];
        const char* back;
    } cases[] = {
        {"0:1c:9:a:b0:ff", true, {0x00, 0x1C, 0x09, 0x0A, 0xB0, 0xFF}, "00:1C:09:0A:B0:FF"},
        {"AA:bb:Cc:dD:01:23", true, {0xAA, 0xBB, 0xCC, 0xDD, 0x01, 0x23}, "AA:BB:CC:DD:01:23"},
        // Only the whole text: a third digit, a seventh group, text or a
        // zero byte behind the sixth number make no address.
        {"AA:bb:Cc:dD:01:23 and more", false, {}, "00:00:00:00:00:00"},
        {"00:11:22:33:44:556", false, {}, "00:00:00:00:00:00"},
        {"00:11:22:33:44:55:66", false, {}, "00:00:00:00:00:00"},
        {"00:11:22:33:44:55:", false, {}, "00:00:00:00:00:00"},
        {"00-11-22-33-44-55", false, {}, "00:00:00:00:00:00"},
        {"001122334455", false, {}, "00:00:00:00:00:00"},
        {"00:11:22:33:44", false, {}, "00:00:00:00:00:00"},
        {"00:11:22:33:44:", false, {}, "00:00:00:00:00:00"},
        {"00:11:2g:33:44:55", false, {}, "00:00:00:00:00:00"},
        {"000:11:22:33:44:55", false, {}, "00:00:00:00:00:00"},
        {"-1:11:22:33:44:55", false, {}, "00:00:00:00:00:00"},
        {" 0:11:22:33:44:55", false, {}, "00:00:00:00:00:00"},
        {"", false, {}, "00:00:00:00:00:00"},
    };
    MacAddress zero;
    zero[0] = 0x77;
    // The literal is in two pieces because "\066" would be read as a single octal escape. The
    // length 20 is 17 characters of address, the zero byte and "66"; without it the string would
    // end at the zero byte and hold a valid address.
    EXPECT_FALSE(zero.fromString(std::string("00:11:22:33:44:55\0" "66", 20)));
    EXPECT_FALSE(zero.isValid());
    for (const Case& c : cases) {
        MacAddress mac;
        mac[0] = 0x77;  // a failed parse must not leave old bytes behind
        EXPECT_EQ(mac.fromString(c.text), c.ok) << c.text;
        EXPECT_EQ(std::memcmp(mac.data(), c.bytes, 6), 0) << c.text;
        EXPECT_EQ(mac.toString(), c.back) << c.text;
        // The constructor has no result to report a refusal with; a refused text shows there as
        // the all-zero address.
        EXPECT_EQ(MacAddress(c.text), mac) << c.text;
    }
}

TEST(MacAddress, ValueOperations) {
    MacAddress a, b;
    EXPECT_EQ(a.size(), 6u);
    EXPECT_FALSE(a.isValid());
    // Only the last byte is set, so isValid has to look at the whole address: one non-zero byte
    // anywhere is enough.
    a[5] = 1;
    EXPECT_TRUE(a.isValid());
    EXPECT_NE(a, b);
    b = a;
    EXPECT_EQ(a, b);
    // Reading through a const reference needs the const form of the index operator.
    const MacAddress& constant = a;
    EXPECT_EQ(constant[5], 1);
    a.clear();
    EXPECT_FALSE(a.isValid());
}

// The text forms follow the system's conversions; the first rows also check
// them against inet_pton and inet_ntop directly.
TEST(IpV4Address, TextFormsAgreeWithTheSystemConversions) {
    // These texts are already in the form inet_ntop writes, so each one serves both as input and
    // as the expected output.
    for (const char* text : {"0.0.0.0", "10.0.0.2", "192.168.1.5", "255.255.255.255", "1.2.3.4"}) {
        unsigned char expected[4];
        ASSERT_EQ(inet_pton(AF_INET, text, expected), 1);
        IpV4Address a;
        EXPECT_TRUE(a.fromString(text)) << text;
        // inet_pton stores the bytes in network order, so this also fixes the order inside the
        // class: the leftmost number comes first.
        EXPECT_EQ(std::memcmp(a.data(), expected, 4), 0) << text;
        char back[INET_ADDRSTRLEN];
        ASSERT_NE(inet_ntop(AF_INET, expected, back, sizeof(back)), nullptr);
        EXPECT_EQ(a.toString(), back);
        EXPECT_EQ(a.toString(), text);
    }
    for (const char* text : {"256.1.1.1", "1.2.3", "1.2.3.4.5", "01.2.3.4x", "", "::1", "a.b.c.d"}) {
        // A valid address stands here first, so that a refused text has to clear it and not merely
        // leave it alone. The rows cover a number above 255, too few and too many groups, text
        // behind the address, and an IPv6 address.
        IpV4Address a("9.9.9.9");
        EXPECT_FALSE(a.fromString(text)) << text;
        EXPECT_FALSE(a.isValid()) << text;
        EXPECT_EQ(a.toString(), "0.0.0.0");
        EXPECT_EQ(IpV4Address(text), IpV4Address());
    }
    // A zero byte ends the text for the system's conversion: the address in
    // front of it is not taken for the whole.
    for (const std::string& text : {std::string("10.0.0.1\0", 9), std::string("10.0.0.1\0" "7", 10)}) {
        // The lengths 9 and 10 in the loop count the zero byte: 8 characters and the zero, then
        // one more character. The first text fails although nothing follows its zero byte.
        IpV4Address a("9.9.9.9");
        EXPECT_FALSE(a.fromString(text));
        EXPECT_FALSE(a.isValid());
    }
    const IpV4Address first("192.168.1.5");
    EXPECT_EQ(first[0], 192);
    EXPECT_EQ(first[3], 5);
}

TEST(IpV6Address, CanonicalTextInUpperCase) {
    // The first rows are the recommended text forms of RFC 5952 (longest run
    // of zero groups shortened, a single zero group kept, leading zeros dropped).
    struct Case {
        const char* text;
        // Where two runs of zero groups are equally long, the first one is shortened:
        // 2001:db8:0:0:1:0:0:1 becomes 2001:DB8::1:0:0:1. An IPv4-mapped address keeps its last
        // four bytes in dotted decimal.
        const char* canonical;
    } cases[] = {
        {"2001:0db8:0000:0000:0000:0000:0000:0001", "2001:DB8::1"},
        {"2001:db8:0:0:1:0:0:1", "2001:DB8::1:0:0:1"},
        {"2001:db8:0:1:1:1:1:1", "2001:DB8:0:1:1:1:1:1"},
        {"2001:DB8:0:0:0::1", "2001:DB8::1"},
        {"fe80::1", "FE80::1"},
        {"::ffff:10.0.0.1", "::FFFF:10.0.0.1"},
        {"::", "::"},
        {"::1", "::1"},
    };
    // Each row is checked against the fixed text and against the system's own output, so a wrong
    // entry in the table shows up as well as a wrong conversion.
    for (const Case& c : cases) {
        unsigned char expected[16];
        ASSERT_EQ(inet_pton(AF_INET6, c.text, expected), 1) << c.text;
        IpV6Address a;
        EXPECT_TRUE(a.fromString(c.text)) << c.text;
        EXPECT_EQ(std::memcmp(a.data(), expected, 16), 0) << c.text;
        EXPECT_EQ(a.toString(), c.canonical);
        char system[INET6_ADDRSTRLEN];
        ASSERT_NE(inet_ntop(AF_INET6, expected, system, sizeof(system)), nullptr);
        std::string upper(system);
        // inet_ntop writes lower-case hex digits. The cast to unsigned char is needed because
        // toupper is undefined for negative values other than EOF.
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(a.toString(), upper);
        // The upper-case form reads back to the same bytes.
        EXPECT_EQ(IpV6Address(a.toString()), a);
    }
    // The last two texts need their explicit lengths to carry a zero byte: "fe80::1" has 7
    // characters, so 8 takes in the zero byte and 10 also the ":2" behind it. The others have nine
    // groups, a five-digit group, two "::", an IPv4 form, nothing at all, and a letter that is no
    // hex digit.
    for (const std::string& text : {std::string("1:2:3:4:5:6:7:8:9"), std::string("12345::"), std::string("fe80::1::2"),
                                    std::string("10.0.0.1"), std::string(""), std::string("g::1"),
                                    std::string("fe80::1\0", 8), std::string("fe80::1\0" ":2", 10)}) {
        IpV6Address a("::1");
        EXPECT_FALSE(a.fromString(text)) << text;
        EXPECT_FALSE(a.isValid()) << text;
    }
}

TEST(IpAddresses, MaskLengthAndNetMasks) {
    struct V4 {
        const char* text;
        unsigned int length;
    } v4[] = {{"255.255.255.0", 24}, {"255.0.255.0", 8}, {"0.0.0.0", 0}, {"255.255.255.255", 32},
              {"255.255.240.0", 20}, {"128.0.0.1", 1}};
    for (const V4& c : v4) EXPECT_EQ(IpV4Address(c.text).maskLength(), c.length) << c.text;

    struct Mask {
        unsigned int length;
        const char* text;
    } masks4[] = {{0, "0.0.0.0"},          {1, "128.0.0.0"},          {20, "255.255.240.0"},
                  {24, "255.255.255.0"},   {32, "255.255.255.255"},   {40, "255.255.255.255"}},
      masks6[] = {{64, "FFFF:FFFF:FFFF:FFFF::"}, {0, "::"}, {1, "8000::"}, {127, "FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFE"},
                  {128, "FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF"}, {500, "FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF"}};
    for (const Mask& m : masks4) {
        EXPECT_EQ(IpV4Address::createNetMask(m.length).toString(), m.text) << m.length;
        // A length beyond the address size is cut to it: 40 gives the full mask, whose length
        // reads back as 32. The IPv6 loop expects the same of 500 and 128.
        EXPECT_EQ(IpV4Address::createNetMask(m.length).maskLength(), m.length > 32 ? 32 : m.length);
    }
    for (const Mask& m : masks6) {
        EXPECT_EQ(IpV6Address::createNetMask(m.length).toString(), m.text) << m.length;
        EXPECT_EQ(IpV6Address::createNetMask(m.length).maskLength(), m.length > 128 ? 128 : m.length);
    }
    // Sixteen bits of the first group and eight of the second make 24; the ones in the last group
    // follow zeros and do not count.
    EXPECT_EQ(IpV6Address("ffff:ff00::ff").maskLength(), 24u);
}

TEST(IpAddresses, ValueOperations) {
    IpV6Address a, b;
    EXPECT_EQ(a.size(), 16u);
    EXPECT_EQ(IpV4Address().size(), 4u);
    // Index 15 is the last byte in network order, which is why the text further down is "::1".
    a[15] = 1;
    EXPECT_TRUE(a.isValid());
    EXPECT_NE(a, b);
    b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(b.toString(), "::1");
    b.clear();
    EXPECT_FALSE(b.isValid());
}

TEST(ConfigId, PartsOfTheWord) {
    struct Case {
        unsigned int word;
        // The parts are the four bytes of the word from the top down. A word of 0 stands for no id
        // and gives -1 for each part, whereas 256 is an id whose zero parts read as 0. In
        // 0xFF000000 the top byte must come out as 255, without a sign.
        int layout, custom, high, low;
    } cases[] = {{0x01020304, 1, 2, 3, 4}, {256, 0, 0, 1, 0}, {0, -1, -1, -1, -1}, {0xFF000000, 255, 0, 0, 0}};
    for (const Case& c : cases) {
        const ConfigId id(c.word);
        EXPECT_EQ(id.layoutId(), c.layout) << c.word;
        EXPECT_EQ(id.customId(), c.custom) << c.word;
        EXPECT_EQ(id.versionHigh(), c.high) << c.word;
        EXPECT_EQ(id.versionLow(), c.low) << c.word;
    }
}

// Validity needs both a device id and a reader type other than 0, so the steps below switch one of
// them at a time.
TEST(ReaderIdentification, ClearedValidityAndTexts) {
    ReaderIdentification id;
    EXPECT_FALSE(id.isValid());
    EXPECT_EQ(id.deviceIdToHexString(), "00000000");
    EXPECT_EQ(id.versionToString(), "00.00.00");
    EXPECT_EQ(id.configId.word, 0u);
    EXPECT_FALSE(id.dateTime.isValid());

    id.deviceId = 0x00C0FFEE;
    EXPECT_FALSE(id.isValid());  // reader type 0
    id.readerAssembly = 1;
    EXPECT_TRUE(id.isValid());  // reader type 256
    id.readerAssembly = 0;
    // With the assembly back at 0, the type byte alone gives reader type 95.
    id.readerTypeLow = 0x5F;
    EXPECT_TRUE(id.isValid());
    id.deviceId = 0;
    EXPECT_FALSE(id.isValid());
    id.deviceId = 0xA1B2C3D4;
    EXPECT_EQ(id.deviceIdToHexString(), "A1B2C3D4");

    struct Version {
        uint8_t major, minor, dev;
        const char* text;
    } versions[] = {{2, 10, 0, "02.10.00"}, {1, 100, 5, "01.100.05"}, {255, 255, 255, "255.255.255"}};
    for (const Version& v : versions) {
        id.swMajor = v.major;
        id.swMinor = v.minor;
        id.swDev = v.dev;
        // Two digits are a minimum for each part, not a fixed width: 5 is written "05", but 100
        // keeps its three digits.
        EXPECT_EQ(id.versionToString(), v.text);
    }
}

TEST(ReaderIdentification, CopiesAreIndependent) {
    ReaderIdentification id;
    id.scannerId = "scanner";
    id.text2 = "two";
    id.text3 = "three";
    id.text4 = "four";
    id.configId = ConfigId(0x01020304);
    id.dateTime = DateTime(2024, 1, 1, 0, 0, 0, 0);
    id.extension = 9;
    // The copy is made before id is cleared, so text or id parts shared between the two objects
    // would show up as lost values in the copy.
    const ReaderIdentification copy = id;
    id.clear();
    EXPECT_EQ(copy.scannerId, "scanner");
    EXPECT_EQ(copy.text2, "two");
    EXPECT_EQ(copy.text3, "three");
    EXPECT_EQ(copy.text4, "four");
    EXPECT_EQ(copy.configId.layoutId(), 1);
    EXPECT_TRUE(copy.dateTime.isValid());
    EXPECT_EQ(id.scannerId, "");
    EXPECT_EQ(id.text4, "");
    EXPECT_EQ(id.extension, 0);
    // The cleared word is 0, which the parts report as -1 and not as 0.
    EXPECT_EQ(id.configId.layoutId(), -1);
    EXPECT_FALSE(id.dateTime.isValid());
}

TEST(ReaderType, Names) {
    struct Case {
        unsigned int type;
        const char* name;
    } cases[] = {
        {16, "QX PEXO.ANT.HFMUX-K9"}, {84, "QX TAVO27.xx"},        {91, "QX PEXO.BVT4400"},
        {94, "QX PEXO.BVT9900"},      {130, "QX PEXO.ANT.T780/350-GA"}, {140, "QX Wendra compact"},
        {141, "QX Nila+"},            {396, "QX Wendra compact xT"}, {652, "QX Wendra compact sR"},
        {654, "QX Nila Smart 2D-HF-BLE"}, {0x35F, "QX ZULA.T770i"},
        {0, ""}, {17, ""}, {255, ""}, {864, ""}, {0xFFFFFFFF, ""}, {0x10000 + 863, ""},
    };
    // Numbers without a name give an empty text. 864 lies just above the known 863 (0x35F), and
    // 0x10000 + 863 has the same low 16 bits, so a lookup that cut the number to 16 bits would
    // wrongly find a name.
    for (const Case& c : cases) EXPECT_EQ(ReaderType::toString(c.type), c.name) << c.type;

    // An identification's reader type is assembly * 256 + type byte.
    ReaderIdentification id;
    id.readerAssembly = 3;
    id.readerTypeLow = 0x5F;
    // 3 * 256 + 95 = 863, which is the 0x35F of the table.
    EXPECT_EQ(ReaderType::toString(id.readerAssembly * 256u + id.readerTypeLow), "QX ZULA.T770i");
}
