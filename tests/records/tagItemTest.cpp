// Transponder items, their IDD views and name look-ups, and the buffered-read
// and tag-event items built on them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "KelmBrmItem.h"
#include "KelmRssiItem.h"
#include "KelmTagEventItem.h"
#include "KelmTagItem.h"

using namespace KELM;
using Bytes = std::vector<uint8_t>;

namespace {

// Sets only the type and the identifier bytes. Every other field, iddType included, keeps its
// cleared value, so a test that depends on one must set it itself.
TagItem item(int32_t trType, Bytes idd) {
    TagItem t;
    t.trType = trType;
    t.idd = std::move(idd);
    return t;
}

// An EPC Class 1 Gen 2 item whose idd holds a 12-byte EPC (PC 0x3000) and then tid.
TagItem epcItem(const Bytes& tid, int32_t trType = 0x84) {
    TagItem t;
    t.trType = trType;
    // With iddType 2 the idd is split into EPC and TID; with 0 the whole idd counts as one
    // identifier.
    t.iddType = 2;
    t.epcC1G2_Pc = 0x3000;
    // The length must match the PC word set above: its top five bits count 16-bit words, 0x3000 >>
    // 11 = 6, so 12 bytes. Change one without the other and the TID is cut at the wrong place.
    t.idd = Bytes(12, 0x30);
    t.idd.insert(t.idd.end(), tid.begin(), tid.end());
    return t;
}

// The numeric fields clear to -1 because 0 can be a real value, while the two EPC control words
// clear to 0. The RSSI list is left to the callers.
void expectCleared(const TagItem& t) {
    EXPECT_TRUE(t.idd.empty());
    for (int32_t v : {t.trType, t.iso15693_Byte0, t.iso15693_Dsfid, t.iso15693_Byte2, t.iso15693_Byte3,
                      t.iso14443A_Flags, t.iso14443A_UidInfo, t.iso14443B_ProtocolInfo, t.stmSr_Info,
                      t.innovatron_Verlog, t.innovatron_Config, t.askCtx_ProductCode, t.askCtx_FabCode,
                      t.askCtx_AppCode, t.askCtx_EmbedderCode, t.iddType})
        EXPECT_EQ(v, -1);
    EXPECT_TRUE(t.innovatron_Atr.empty());
    EXPECT_EQ(t.epcC1G2_Pc, 0);
    EXPECT_EQ(t.epcC1G2_XpcW1, 0);
}

}  // namespace

TEST(TagItem, NewAndClearedItemsAreEmpty) {
    TagItem t;
    expectCleared(t);
    EXPECT_TRUE(t.rssiItems.empty());
    EXPECT_EQ(t.iddToHexString(), "");
    EXPECT_EQ(t.iec7816_MfrCode(), -1);
    // A cleared PC of 0 means zero EPC words and no extension bit, so the index is 0 and nothing
    // wraps.
    EXPECT_EQ(t.tidIndex(), 0u);
    EXPECT_TRUE(t.epcC1G2_EpcFromIdd().empty());
    EXPECT_TRUE(t.epcC1G2_TidFromIdd().empty());

    t = epcItem({0xE2, 0x80, 0x11, 0x05});
    t.innovatron_Atr = {1, 2};
    t.rssiItems.resize(2);
    // 0 differs from the cleared value -1, so this shows that clear() restores -1 rather than
    // zeroing the field.
    t.iso15693_Dsfid = 0;
    t.clear();
    expectCleared(t);
    EXPECT_TRUE(t.rssiItems.empty());
}

TEST(TagItem, IddHexText) {
    // Each byte gives two upper-case digits without a separator, and a leading zero stays: 0x0A
    // becomes "0A".
    EXPECT_EQ(item(0x03, {0x0A, 0xFF}).iddToHexString(), "0AFF");
    EXPECT_EQ(item(0x03, {0xE0, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01}).iddToHexString(), "E004010000000001");
}

TEST(TagItem, ManufacturerCodeByTransponderType) {
    struct Case {
        const char* name;
        TagItem t;
        // Used by the 14443-A rows. Flag 0x04 announces a 10-byte UID, whose code is read from
        // idd[9]; an 8-byte idd then gives -1 even if uidInfo is 1. Without the flag, uidInfo 1 or
        // 2 takes the code from idd[7], and 0 gives -1.
        int32_t flags, uidInfo;
        // For ISO 15693 this is the second idd byte, so E0 04 gives 4. The 14443-B row holds the
        // same two bytes and still expects -1: the transponder type decides whether a code is
        // looked for at all.
        int32_t code;
    } cases[] = {
        {"ISO 15693", item(0x03, {0xE0, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01}), -1, -1, 4},
        {"ISO 15693, one byte", item(0x03, {0xE0}), -1, -1, -1},
        {"14443-A 10-byte UID", item(0x04, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x05}), 0x04, -1, 5},
        {"14443-A 10-byte flag, 8-byte idd", item(0x04, {0, 0, 0, 0, 0, 0, 0, 0x04}), 0x04, 1, -1},
        {"14443-A double UID", item(0x04, {0, 0, 0, 0, 0, 0, 0, 0x04}), 0x00, 1, 4},
        {"14443-A triple code, 8-byte idd", item(0x04, {0, 0, 0, 0, 0, 0, 0, 0x07}), 0x00, 2, 7},
        {"14443-A double UID, short idd", item(0x04, {0, 0, 0, 0, 0, 0, 0x04}), 0x00, 1, -1},
        {"14443-A single UID", item(0x04, {0x01, 0x02, 0x03, 0x04}), 0x00, 0, -1},
        {"14443-A nothing reported", item(0x04, {0, 0, 0, 0, 0, 0, 0, 0x04}), -1, -1, -1},
        {"14443-B", item(0x05, {0xE0, 0x04}), -1, -1, -1},
        {"barcode", item(0xC2, {'1', '2'}), -1, -1, -1},
    };
    // Taken by non-const reference because the two 14443-A fields, which item() leaves at -1, are
    // filled in here.
    for (Case& c : cases) {
        c.t.iso14443A_Flags = c.flags;
        c.t.iso14443A_UidInfo = c.uidInfo;
        EXPECT_EQ(c.t.iec7816_MfrCode(), c.code) << c.name;
    }
}

TEST(TagItem, ManufacturerNames) {
    EXPECT_EQ(item(0x03, {0xE0, 0x07, 1, 2, 3, 4, 5, 6}).manufacturerName(), "Texas Instruments");
    EXPECT_EQ(item(0x03, {0xE0, 0x2B, 1, 2, 3, 4, 5, 6}).manufacturerName(), "Unknown Manufacturer Code (43)");
    // A type without a manufacturer code gives an empty name, not the "Unknown" text that
    // toString(-1) returns.
    EXPECT_EQ(item(0xC2, {0xE0, 0x07}).manufacturerName(), "");

    struct Case {
        int code;
        const char* name;
    } cases[] = {
        {0x01, "Motorola"},
        {0x04, "NXP Semiconductors"},
        {0x16, "EM Microelectronic-Marin SA"},
        {0x2C, "Impinj, Inc."},
        {0x50, "DELTA Danish Electronics, Light & Acoustics"},
        {0x64, "Associacao do Laboratorio de Sistemas Integraveis Tecnologico - LSI-TEC"},
        {0x6C, "Wisesec Ltd."},
        {0x7E, "Holtek"},
        {0x17, "Unknown Manufacturer Code (23)"},
        {0x00, "Unknown Manufacturer Code (0)"},
        {0x6D, "Unknown Manufacturer Code (109)"},
        {-1, "Unknown Manufacturer Code (-1)"},
        {300, "Unknown Manufacturer Code (300)"},
    };
    for (const Case& c : cases) EXPECT_EQ(Iec7816_MfrCode::toString(c.code), c.name) << c.code;

    // The registered codes are 0x01 to 0x6C less three gaps, and 0x7E.
    int registered = 0;
    // The range runs below zero and past one byte, so a look-up that cut the code to 8 bits would
    // fail: 0x101 would turn into the registered 0x01.
    for (int code = -5; code < 0x200; ++code) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        const bool known = Iec7816_MfrCode::toString(code).rfind("Unknown", 0) != 0;
        const bool expected = (code >= 0x01 && code <= 0x6C && code != 0x17 && code != 0x2B && code != 0x36) ||
                              code == 0x7E;
        EXPECT_EQ(known, expected) << code;
        registered += known;
    }
    // 0x01 to 0x6C are 108 codes; less the three gaps that is 105, and 0x7E makes 106.
    EXPECT_EQ(registered, 106);
}

TEST(TagItem, EpcAndTidSplit) {
    TagItem t;
    t.trType = 0x84;
    t.iddType = 2;
    t.idd = Bytes(16);
    // Each byte equals its own index, so the expected values below show directly where the idd was
    // cut.
    for (size_t i = 0; i < t.idd.size(); ++i) t.idd[i] = static_cast<uint8_t>(i);

    t.epcC1G2_Pc = 0x3000;  // six EPC words
    EXPECT_FALSE(t.epcC1G2_IsExtendedPC_W1());
    EXPECT_EQ(t.tidIndex(), 12u);
    EXPECT_EQ(t.epcC1G2_EpcFromIdd().size(), 12u);
    EXPECT_EQ(t.epcC1G2_TidFromIdd(), Bytes({12, 13, 14, 15}));
    EXPECT_EQ(t.epcC1G2_TidToHexString(), "0C0D0E0F");
    EXPECT_EQ(t.epcC1G2_EpcToHexString(), "000102030405060708090A0B");

    // The top five bits still say six words, but bit 0x0200 takes one off: five words are 10
    // bytes, which leaves 6 of the 16 for the TID.
    t.epcC1G2_Pc = 0x3200;  // XPC_W1 present: one word less
    EXPECT_TRUE(t.epcC1G2_IsExtendedPC_W1());
    EXPECT_EQ(t.tidIndex(), 10u);
    EXPECT_EQ(t.epcC1G2_TidFromIdd().size(), 6u);

    // The subtraction wraps in 16 bits to 0xFFFF words, an index of 131070. It lies far beyond the
    // 16 bytes, so the split must compare it with the idd size before cutting; the whole idd then
    // counts as EPC.
    t.epcC1G2_Pc = 0x0200;  // zero words less one wraps: no TID fits
    EXPECT_EQ(t.tidIndex(), 2u * 0xFFFFu);
    EXPECT_EQ(t.epcC1G2_EpcFromIdd(), t.idd);
    EXPECT_TRUE(t.epcC1G2_TidFromIdd().empty());

    t.epcC1G2_Pc = 0x3000;
    // The PC would still put the cut at byte 12, but it is not applied when iddType announces a
    // single identifier.
    t.iddType = 0;  // one identifier only
    EXPECT_EQ(t.epcC1G2_EpcFromIdd(), t.idd);
    EXPECT_TRUE(t.epcC1G2_TidFromIdd().empty());
}

TEST(TagItem, TidDecoding) {
    // The first two rows are TIDs of class E2 as the public tag data standard
    // lays them out: 9-bit mask-designer id, then 12-bit tag model number.
    struct Case {
        Bytes tid;
        // For class E2, the low four bits of the third byte followed by the fourth byte: 68 10
        // gives 0x810. The other classes have no model number here and give -1.
        int32_t model;
        // For class E2, the low five bits of the second byte followed by the high four bits of the
        // third: 01 70 gives 1 * 16 + 7 = 23. The top bit of 0x80 is not part of it. For E0 and E3
        // it is the whole second byte, and E1 gives -1.
        int32_t designer;
        // E2 ids and the one-byte codes use different name tables: 1 is "Impinj" here, while code
        // 0x2C is "Impinj, Inc.". An E2 id without an entry gives an empty name, an E3 code
        // without one the "Unknown" text.
        const char* name;
    } cases[] = {
        {{0xE2, 0x80, 0x68, 0x10}, 0x810, 6, "NXP Semiconductors"},
        {{0xE2, 0x80, 0x11, 0x05}, 0x105, 1, "Impinj"},
        {{0xE2, 0x00, 0x34, 0x12}, 0x412, 3, "Alien Technology"},
        {{0xE2, 0x01, 0x70, 0x00}, 0x000, 23, "Tego"},
        {{0xE2, 0x00, 0xA4, 0x00}, 0x400, 10, ""},   // id without entry
        {{0xE2, 0x01, 0x10, 0x00}, 0x000, 17, ""},
        {{0xE0, 0x04, 0x01, 0x02}, -1, 4, "NXP Semiconductors"},
        {{0xE0, 0x16, 0x01, 0x02}, -1, 0x16, "EM Microelectronic-Marin SA"},
        {{0xE3, 0x2B, 0x00, 0x00}, -1, 0x2B, "Unknown Manufacturer Code (43)"},
        {{0xE1, 0x04, 0x00, 0x00}, -1, -1, ""},
    };
    for (const Case& c : cases) {
        // Both transponder types are accepted as EPC items and must decode alike.
        for (int32_t trType : {0x84, 0x09}) {
            const TagItem t = epcItem(c.tid, trType);
            SCOPED_TRACE(t.epcC1G2_TidToHexString());
            EXPECT_EQ(t.epcC1G2_TagModelNumber(), c.model);
            EXPECT_EQ(t.epcC1G2_MaskDesignerID(), c.designer);
            EXPECT_EQ(t.epcC1G2_MaskDesignerName(), c.name);
        }
    }
}

TEST(TagItem, TidDecodingNeedsAnEpcItemWithFourTidBytes) {
    // The designer id would fit in these three bytes, yet all three look-ups require four.
    TagItem threeBytes = epcItem({0xE2, 0x80, 0x11});
    TagItem wrongIddType = epcItem({0xE2, 0x80, 0x11, 0x05});
    wrongIddType.iddType = 0;
    // The iddType and the TID bytes are right here, so the transponder type alone stops the
    // decoding.
    const TagItem wrongType = epcItem({0xE2, 0x80, 0x11, 0x05}, 0x03);
    const TagItem* const items[] = {&threeBytes, &wrongIddType, &wrongType};
    for (const TagItem* t : items) {
        EXPECT_EQ(t->epcC1G2_TagModelNumber(), -1);
        EXPECT_EQ(t->epcC1G2_MaskDesignerID(), -1);
        EXPECT_EQ(t->epcC1G2_MaskDesignerName(), "");
    }
}

TEST(RssiItem, PhaseAngle) {
    RssiItem r;
    EXPECT_EQ(r.antennaNo, -1);
    EXPECT_EQ(r.rssi, -1);
    EXPECT_EQ(r.auxByte, -1);
    EXPECT_EQ(r.auxWord, -1);
    // An unset raw phase must give exactly -1, not the scaled value of about -0.09 degrees.
    EXPECT_DOUBLE_EQ(r.phaseAngle(), -1.0);
    struct Case {
        int32_t raw;
        // 4096 raw steps make a full turn, so 1024 * 360 / 4096 = 90 and the highest value, 4095,
        // stays just below 360.
        double degrees;
    } cases[] = {{0, 0.0}, {1024, 90.0}, {2048, 180.0}, {4095, 359.912109375}};
    for (const Case& c : cases) {
        r.phaseRaw = c.raw;
        EXPECT_DOUBLE_EQ(r.phaseAngle(), c.degrees) << c.raw;
    }
}

TEST(BrmItem, NewAndClearedItemHoldsTheClearedValues) {
    BrmItem b;
    // Run on both the new and the cleared item, so that construction and clear() cannot drift
    // apart. A new sector field needs a line here and a non-default value below.
    const auto expectClearedBrm = [](const BrmItem& i) {
        expectCleared(i);
        EXPECT_TRUE(i.rssiItems.empty());
        EXPECT_TRUE(i.dataBlocks.data.empty());
        EXPECT_EQ(i.dataBlocks.blockSize, 0u);
        EXPECT_EQ(i.dataBlocks.blockCount, 0u);
        EXPECT_EQ(i.antennas.antenna, 0);
        EXPECT_EQ(i.antennas.extWord, 0);
        EXPECT_EQ(i.antennas.extByte1, -1);
        EXPECT_EQ(i.antennas.extByte2, -1);
        EXPECT_EQ(i.input.input, 0);
        EXPECT_EQ(i.input.inputExt, -1);
        EXPECT_FALSE(i.mac.isValid());
        EXPECT_EQ(i.scannerId.idType, -1);
        EXPECT_EQ(i.scannerId.id, "");
        EXPECT_EQ(i.direction.value, -1);
        EXPECT_FALSE(i.dateTime.isValid());
    };
    expectClearedBrm(b);

    b.trType = 0x03;
    b.idd = {1, 2, 3};
    b.rssiItems.resize(2);
    b.dateTime = DateTime(2024, 1, 2, 3, 4, 5, 6);
    // 64 bytes match the 16 blocks of 4 set next; the capacity check at the end relies on this
    // size.
    b.dataBlocks.data.assign(64, 0x11);
    b.dataBlocks.blockSize = 4;
    b.dataBlocks.blockCount = 16;
    b.antennas = BrmItem::SectorAntennas();
    b.antennas.antenna = 1;
    b.antennas.extByte2 = 7;
    b.input.inputExt = 2;
    b.mac.address[5] = 1;
    b.scannerId.idType = 1;
    b.scannerId.id = "ID";
    b.direction.value = 1;
    b.clear();
    expectClearedBrm(b);
    EXPECT_GE(b.dataBlocks.data.capacity(), 64u);  // clear keeps the room
}

TEST(BrmItem, MacSector) {
    BrmItem::SectorMac mac;
    EXPECT_FALSE(mac.isValid());
    EXPECT_EQ(mac.toString(), "00:00:00:00:00:00");
    // One non-zero byte, here the last, is enough to make the address valid, so the check has to
    // look at all six.
    mac.address[5] = 0x01;
    EXPECT_TRUE(mac.isValid());
    const uint8_t bytes[6] = {0x01, 0x02, 0x0A, 0x0B, 0xC0, 0xFF};
    for (int i = 0; i < 6; ++i) mac.address[i] = bytes[i];
    EXPECT_EQ(mac.toString(), "01:02:0A:0B:C0:FF");
}

TEST(TagEventItem, AlwaysHoldsOneDefaultRssiEntry) {
    TagEventItem e;
    ASSERT_EQ(e.rssiItems.size(), 1u);
    EXPECT_EQ(e.rssiItems[0].antennaNo, -1);
    EXPECT_EQ(e.rssiItems[0].phaseRaw, -1);
    EXPECT_EQ(e.eventWord, 0);
    EXPECT_EQ(e.input.input, 0);
    EXPECT_EQ(e.input.inputExt, -1);
    EXPECT_EQ(e.direction.value, -1);

    // Even a list emptied by hand has to come back from clear() with its one entry.
    e.rssiItems.clear();
    e.clear();
    ASSERT_EQ(e.rssiItems.size(), 1u);

    // Shrinking the list to one entry would keep this 40, so clear() must also reset the entry
    // that remains.
    e.rssiItems[0].rssi = 40;
    e.rssiItems.resize(3);
    e.direction.value = 1;
    e.eventWord = 0x1234;
    for (int i = 0; i < 3; ++i) {
        e.dataBlocks[i].data.assign(8, 0x22);
        e.dataBlocks[i].blockAddress = 9;
        e.dataBlocks[i].blockSize = 4;
        e.dataBlocks[i].blockCount = 2;
    }
    e.dateTime = DateTime(1, 2, 3, 4);
    e.trType = 0x84;
    e.clear();
    ASSERT_EQ(e.rssiItems.size(), 1u);
    EXPECT_EQ(e.rssiItems[0].rssi, -1);
    EXPECT_EQ(e.direction.value, -1);
    EXPECT_EQ(e.trType, -1);
    EXPECT_FALSE(e.dateTime.isValid());
    for (const TagEventItem::SectorDataBlocks& blocks : e.dataBlocks) {
        EXPECT_TRUE(blocks.data.empty());
        // The values set above are 9, 4 and 2, so if clear() missed any of them the sum would not
        // be 0.
        EXPECT_EQ(blocks.blockAddress + blocks.blockSize + blocks.blockCount, 0u);
    }
}
