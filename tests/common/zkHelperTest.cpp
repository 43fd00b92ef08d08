/*
 * Checks ZkHelper's conversions against literal results: device ids to and from hex, MAC
 * addresses, path separators and the fields of a tag's TID. Each id text in the refusal table goes
 * through two readers, the lenient deviceIdFromHexString, which may stop at trailing text, and
 * ZkNumber::readHex32, which takes the whole text or nothing. The tests share no state and can run
 * in any order.
 */
#include <gtest/gtest.h>

#include "zkHelper.h"
#include "zkNumber.h"

TEST(Helper, DeviceIds) {
    EXPECT_EQ("00001A2B", ZkHelper::deviceIdToHexString(0x1A2B));
    EXPECT_EQ("FFFFFFFF", ZkHelper::deviceIdToHexString(0xFFFFFFFF));
    EXPECT_EQ(0x1A2Bu, ZkHelper::deviceIdFromHexString("00001a2b"));
    EXPECT_EQ(0x1A2Bu, ZkHelper::deviceIdFromHexString("0x1A2B"));
    EXPECT_EQ(0x1A2Bu, ZkHelper::deviceIdFromHexString("  1a2bzz"));
    EXPECT_EQ(0u, ZkHelper::deviceIdFromHexString("xyz"));
    EXPECT_EQ(0u, ZkHelper::deviceIdFromHexString(""));
    // The ids with the top bit set would come back wrong if either direction went through a signed
    // 32-bit value.
    for (uint32_t id : {0u, 1u, 0x80000000u, 0xDEADBEEFu, 0xFFFFFFFFu})
        EXPECT_EQ(id, ZkHelper::deviceIdFromHexString(ZkHelper::deviceIdToHexString(id)));
}

// An id past 32 bits is no id at all, never the low 32 bits of it (which
// would name another reader); the whole-text reader of the texts also
// refuses what follows and blanks around it.
TEST(Helper, DeviceIdsPast32BitsAndTrailingTextAreRefused) {
    struct Case {
        const char* text;
        uint32_t prefix;  // deviceIdFromHexString
        bool whole;       // ZkNumber::readHex32 accepts it
        uint32_t id;
    } const cases[] = {
        {"000000AB", 0xAB, true, 0xAB},
        {"0x000000000000AB", 0xAB, true, 0xAB},  // leading zeros are not significant
        {"FFFFFFFF", 0xFFFFFFFF, true, 0xFFFFFFFF},
        {" FFFFFFFF ", 0xFFFFFFFF, false, 0x5A5A5A5A},
        {"1000000AB", 0, false, 0},
        {"FFFFFFFF000000AB", 0, false, 0},
        {"0x1000000AB", 0, false, 0},
        {"1A2Bzz", 0x1A2B, false, 0},
        {"1A2B:", 0x1A2B, false, 0},
        {"-1", 0, false, 0},
        {"0x", 0, false, 0},
        {"", 0, false, 0},
        {"  ", 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.prefix, ZkHelper::deviceIdFromHexString(c.text));
        // The preset value shows that a refused text leaves the output untouched, so the table's
        // id column counts only where whole is true.
        uint32_t id = 0x5A5A5A5A;
        EXPECT_EQ(c.whole, ZkNumber::readHex32(c.text, id) == ZkNumber::Status::Ok);
        EXPECT_EQ(c.whole ? c.id : 0x5A5A5A5Au, id);
    }
}

TEST(Helper, MacAddressesAndPaths) {
    const unsigned char mac[6] = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
    EXPECT_EQ("0A:1B:2C:3D:4E:5F", ZkHelper::macAddressToString(mac));
    // The expected text has forward slashes, so this holds only where '/' is the native separator.
    EXPECT_EQ("a/b/c/d", ZkHelper::pathToNativeSeparators("a\\b/c\\d"));
    EXPECT_EQ("", ZkHelper::pathToNativeSeparators(""));
}

// For class byte E2 the designer is the next 12 bits plus a 0x10000 flag, and the model is the
// last 12 bits: E2 1F F1 23 gives 0x101FF and 0x123. For E0 and E3 the designer is the second byte
// alone and there is no model (-1). An unknown class gives -1, whose flag still reads 1, so the
// flag alone does not prove a designer was found.
TEST(Helper, EpcTidDecoding) {
    struct {
        unsigned char tid[4];
        int maskDesigner;
        int flag;
        int value;
        int model;
    } cases[] = {
        {{0xE2, 0x00, 0x61, 0x05}, 0x10006, 1, 6, 0x105},
        {{0xE2, 0x1F, 0xF1, 0x23}, 0x101FF, 1, 0x1FF, 0x123},
        {{0xE0, 0x04, 0x01, 0x00}, 4, 0, 4, -1},
        {{0xE3, 0x07, 0x00, 0x00}, 7, 0, 7, -1},
        {{0x00, 0x07, 0x00, 0x00}, -1, 1, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tid[0]);
        const int md = ZkHelper::epcC1G2_MaskDesignerIDFromTid(c.tid);
        EXPECT_EQ(c.maskDesigner, md);
        EXPECT_EQ(c.flag, ZkHelper::epcC1G2_MaskDesignerIDFlag(md));
        EXPECT_EQ(c.value, ZkHelper::epcC1G2_MaskDesignerIDValue(md));
        EXPECT_EQ(c.model, ZkHelper::epcC1G2_TagModelNumberFromTid(c.tid));
    }
}
