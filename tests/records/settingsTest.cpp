// Keys, output settings, inventory options, card information and parameter positions.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "KelmBufferInfo.h"
#include "KelmCardInfo14443.h"
#include "KelmCfgParInfo.h"
#include "KelmInvParam.h"
#include "KelmKeys.h"
#include "KelmNoiseLevel.h"
#include "KelmOutSett.h"
#include "KelmOutSett04.h"

using namespace KELM;

namespace {

// The values run upwards from 0xA0, so counting(32) gives 0xA0 to 0xBF. None of them is zero,
// which lets the tests tell a copied key byte from a cleared one. The cast would wrap to zero at
// index 96, so keep count at 96 or below.
std::vector<uint8_t> counting(unsigned int count) {
    std::vector<uint8_t> bytes(count);
    for (unsigned int i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(0xA0 + i);
    return bytes;
}

// An empty range counts as all zero, so a caller that passes a wrong size of 0 would pass
// unnoticed.
bool allZero(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// Builds a key record in storage full of 0xAA, lets fill put a key in, then
// destroys it and looks at the storage: the key bytes must read zero after
// construction and again after destruction.
template <typename Key, typename Fill>
void expectWipedByConstructionAndDestruction(Fill fill) {
    // The object is built inside this buffer because the buffer outlives it: the bytes can still
    // be read once the destructor has run. alignas is needed for the placement new to be valid.
    alignas(Key) unsigned char storage[sizeof(Key)];
    std::memset(storage, 0xAA, sizeof(storage));
    Key* key = new (storage) Key();
    // The position of the key array is taken while the object is alive. After the destructor the
    // member may no longer be used, so the later checks go through storage and this offset.
    const size_t offset = static_cast<size_t>(reinterpret_cast<unsigned char*>(key->key) - storage);
    const size_t size = sizeof(key->key);
    EXPECT_TRUE(allZero(storage + offset, size)) << "after construction";
    fill(*key);
    // Without this check a fill that stored nothing would let the last expectation pass for no
    // reason.
    EXPECT_FALSE(allZero(storage + offset, size));
    // Placement new has no matching delete here; the destructor is called by hand and the buffer
    // goes away with the function. Optimizers may drop writes to an object that is about to die,
    // and the check below fails if the wipe is lost that way.
    key->~Key();
    EXPECT_TRUE(allZero(storage + offset, size)) << "after destruction";
}

}  // namespace

TEST(KeyRecords, KeyBytesAreZeroAfterConstructionAndDestruction) {
    const std::vector<uint8_t> bytes = counting(32);
    // Key is named explicitly and Fill is deduced from the lambda. The lambdas hide the two forms
    // of setKey: a bare array for the fixed-size keys, a pointer and a length for the others.
    expectWipedByConstructionAndDestruction<KeyMifareClassic>([](KeyMifareClassic& k) {
        const uint8_t key[6] = {1, 2, 3, 4, 5, 6};
        k.setKey(key);
    });
    expectWipedByConstructionAndDestruction<KeyMifareDesfire>(
        [&](KeyMifareDesfire& k) { k.setKey(bytes.data(), 24); });
    expectWipedByConstructionAndDestruction<KeyAes>([&](KeyAes& k) { k.setKey(bytes.data(), 32); });
    expectWipedByConstructionAndDestruction<KeyEpc>([](KeyEpc& k) {
        const uint8_t key[4] = {9, 8, 7, 6};
        k.setKey(key);
    });
}

TEST(KeyRecords, ClearZeroesKeyAndKind) {
    const std::vector<uint8_t> bytes = counting(32);
    KeyMifareClassic classic;
    const uint8_t six[6] = {1, 2, 3, 4, 5, 6};
    classic.keyType = 0x61;
    classic.setKey(six);
    EXPECT_EQ(classic.keyType, 0x61);  // setKey leaves the type alone
    classic.clear();
    EXPECT_EQ(classic.keyType, 0);
    EXPECT_TRUE(allZero(classic.key, sizeof(classic.key)));

    KeyMifareDesfire desfire;
    desfire.authMode = KeyMifareDesfire::AuthenticationMode(4);
    desfire.setKey(bytes.data(), 24);
    EXPECT_EQ(desfire.authMode, 4);
    desfire.clear();
    EXPECT_EQ(desfire.authMode, 0);
    // The length has to go with the bytes; otherwise the record would still announce a 24-byte key
    // made of zeros.
    EXPECT_EQ(desfire.keyLength, 0u);
    EXPECT_TRUE(allZero(desfire.key, sizeof(desfire.key)));

    KeyAes aes;
    aes.aesType = 2;
    aes.setKey(bytes.data(), 32);
    aes.clear();
    EXPECT_EQ(aes.aesType, 0);
    EXPECT_EQ(aes.keyLength, 0u);
    EXPECT_TRUE(allZero(aes.key, sizeof(aes.key)));

    SetPasswordParam password;
    password.operation = 1;
    password.privLevel = 7;
    password.clear();
    EXPECT_EQ(password.operation, 0);
    EXPECT_EQ(password.privLevel, 0u);
}

TEST(KeyRecords, SetKeyKeepsTheGivenLengthAndZeroesTheRest) {
    const std::vector<uint8_t> bytes = counting(32);

    // An over-long key: the room is filled, the length tells the builder to refuse it.
    KeyMifareDesfire desfire;
    // The source holds 32 bytes, so a length of 30 stays inside it. Only the first 24 are
    // compared, since that is where the key array ends.
    desfire.setKey(bytes.data(), 30);
    EXPECT_EQ(desfire.keyLength, 30u);
    EXPECT_EQ(std::memcmp(desfire.key, bytes.data(), 24), 0);

    // A shorter key after a long one leaves no stale bytes behind.
    KeyAes aes;
    aes.setKey(bytes.data(), 32);
    // The first call left 0xB0 to 0xBF in bytes 16 to 31; the second must zero them, not just
    // shorten keyLength.
    aes.setKey(bytes.data(), 16);
    EXPECT_EQ(aes.keyLength, 16u);
    EXPECT_EQ(std::memcmp(aes.key, bytes.data(), 16), 0);
    EXPECT_TRUE(allZero(aes.key + 16, 16));

    desfire.setKey(bytes.data(), 0);
    EXPECT_EQ(desfire.keyLength, 0u);
    EXPECT_TRUE(allZero(desfire.key, sizeof(desfire.key)));
    // A null pointer is accepted together with length 0. The record held a 16-byte key before, so
    // the zeros show that the call cleared it.
    aes.setKey(nullptr, 0);
    EXPECT_TRUE(allZero(aes.key, sizeof(aes.key)));
}

TEST(OutputSettings, DefaultsAndCreators) {
    // All three start values differ from the cleared ones. The time goes back to 0xFFFF, not to 0.
    OutputSetting plain(3, 1, 100);
    plain.clear();
    EXPECT_EQ(plain.number, 0);
    EXPECT_EQ(plain.mode, 0);
    EXPECT_EQ(plain.time, 0xFFFF);

    const OutputSetting_04 none;
    EXPECT_EQ(none.type, 0);
    EXPECT_EQ(none.number, -1);
    EXPECT_EQ(none.param1, -1);
    EXPECT_EQ(none.param2, -1);

    // Each row lists the creator's result in field order, with unused parameters staying at -1.
    // The time is the last argument: settingBuzzer(1, 3, 2000, 50, 1500) gives time 1500, param1
    // 2000 and param2 50. The differing numbers make a swapped argument show up.
    struct Case {
        OutputSetting_04 s;
        int32_t type, number, mode;
        uint32_t time;
        int32_t param1, param2;
    } cases[] = {
        {OutputSetting_04::settingDigital(1, 2, 300), 1, 1, 2, 300, -1, -1},
        {OutputSetting_04::settingLed(4, 5, 600), 2, 4, 5, 600, -1, -1},
        {OutputSetting_04::settingRelais(7, 8, 900), 3, 7, 8, 900, -1, -1},
        {OutputSetting_04::settingBuzzer(1, 3, 2000, 50, 1500), 4, 1, 3, 1500, 2000, 50},
        {OutputSetting_04::settingVibrator(2, 1, 500, 3000), 5, 2, 1, 3000, 500, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(c.s.type, c.type);
        EXPECT_EQ(c.s.number, c.number);
        EXPECT_EQ(c.s.mode, c.mode);
        EXPECT_EQ(c.s.time, c.time);
        EXPECT_EQ(c.s.param1, c.param1);
        EXPECT_EQ(c.s.param2, c.param2);
    }
}

TEST(SmallRecords, ClearReturnsToZero) {
    NoiseLevel noise;
    noise.minimum = 1;
    noise.average = 2;
    noise.maximum = 0xFFFF;
    noise.clear();
    EXPECT_EQ(noise.minimum + noise.average + noise.maximum, 0u);

    BufferInfo buffer;
    buffer.counter1 = buffer.counter2 = buffer.counter3 = 9;
    buffer.clear();
    EXPECT_EQ(buffer.counter1 + buffer.counter2 + buffer.counter3, 0u);

    // The third argument changes its meaning with the argument count. In (2, 5, 1) it is a byte
    // length of 1; in (2, 5, 3, 2) it is start bit 3, followed by a bit length of 2, and the byte
    // length stays 0.
    const ConfigParamInfo bytes(2, 5, 1), bits(2, 5, 3, 2), none;
    EXPECT_EQ(std::vector<uint32_t>({bytes.pageAddr, bytes.startByte, bytes.byteLength, bytes.startBit, bytes.bitLength}),
              std::vector<uint32_t>({2, 5, 1, 0, 0}));
    EXPECT_EQ(std::vector<uint32_t>({bits.pageAddr, bits.startByte, bits.byteLength, bits.startBit, bits.bitLength}),
              std::vector<uint32_t>({2, 5, 0, 3, 2}));
    EXPECT_EQ(none.pageAddr + none.startByte + none.byteLength + none.startBit + none.bitLength, 0u);
}

TEST(InventoryParam, ConstructionAndClear) {
    const InventoryParam plain;
    EXPECT_EQ(plain.autoMore, 1);
    EXPECT_EQ(plain.mode, 0);
    EXPECT_EQ(plain.antennaMask, 0);
    EXPECT_EQ(plain.responseTime, -1);
    EXPECT_TRUE(plain.transponderTypes.empty());

    // Giving a mode turns autoMore off, while the default constructor turns it on. clear() returns
    // to the default state, so autoMore becomes 1 again.
    InventoryParam withMode(0x81);
    EXPECT_EQ(withMode.autoMore, 0);
    EXPECT_EQ(withMode.mode, 0x81);
    EXPECT_TRUE(withMode.addTransponderType(0x84));
    withMode.clear();
    EXPECT_EQ(withMode.autoMore, 1);
    EXPECT_EQ(withMode.mode, 0);
    EXPECT_TRUE(withMode.transponderTypes.empty());
}

TEST(InventoryParam, AntennasAndResponseTimeExcludeEachOther) {
    InventoryParam p;
    // The later call wins. The response time sets mode bit 0x40; setAntennas then removes that
    // bit, puts the time back to -1 and sets 0x10. The second half runs the same pair in reverse,
    // which leaves 0x40 and an antenna mask of 0.
    p.setResponseTime(500);
    p.setAntennas(0x03);
    EXPECT_EQ(p.mode, 0x10);
    EXPECT_EQ(p.antennaMask, 3);
    EXPECT_EQ(p.responseTime, -1);

    InventoryParam q;
    q.setAntennas(0x03);
    q.setResponseTime(500);
    EXPECT_EQ(q.mode, 0x40);
    EXPECT_EQ(q.antennaMask, 0);
    EXPECT_EQ(q.responseTime, 500);

    // Switching one off touches only its own bit.
    q.setResponseTime(0);
    EXPECT_EQ(q.responseTime, 0);
    EXPECT_EQ(q.mode, 0x00);
    // setMode works on the flag alone: responseTime is still -1 afterwards. setAntennas(0) then
    // takes away 0x10 but, unlike a call with a real mask, leaves 0x40 standing.
    p.setMode(0x40, true);
    p.setAntennas(0);
    EXPECT_EQ(p.mode, 0x40);
    EXPECT_EQ(p.responseTime, -1);
    // The mask may name several bits at once, and clearing 0x01, which was not set, does no harm.
    p.setMode(0x01 | 0x40, false);
    EXPECT_EQ(p.mode, 0x00);
}

TEST(InventoryParam, AtMostTwoTransponderTypes) {
    InventoryParam p;
    EXPECT_TRUE(p.addTransponderType(0x03));
    EXPECT_EQ(p.mode, 0x08);
    EXPECT_TRUE(p.addTransponderType(0x84));
    // The refused third type must leave the list as it was, in the order of adding.
    EXPECT_FALSE(p.addTransponderType(0x04));
    EXPECT_EQ(p.transponderTypes, std::vector<int32_t>({0x03, 0x84}));
}

namespace {

CardInfo14443 card(uint8_t format, std::vector<uint8_t> data) {
    CardInfo14443 c;
    c.format = format;
    c.data = std::move(data);
    return c;
}

// Answer to select of an ISO 14443-4 card whose T0 (0x75) announces TA, TB
// and TC, so the historical bytes begin at index 8.
const std::vector<uint8_t> kPlusSl3 = {0x00, 0x44, 0x20, 0x0C, 0x75, 0x77, 0x81, 0x02,
                                       0xC1, 0x05, 0x2F, 0x2F, 0x01, 0xBC, 0xD6, 0x00};

}  // namespace

// Two-byte fields are read high byte first, so 0x00 0x44 gives 0x0044. The ATS index 4 is that of
// T0, the byte right after TL.
TEST(CardInfo14443, Format1Fields) {
    const CardInfo14443 c = card(1, kPlusSl3);
    EXPECT_EQ(c.f01_Atqa(), 0x0044);
    EXPECT_EQ(c.f01_Sak(), 0x20);
    EXPECT_EQ(c.f01_Tl(), 12);
    EXPECT_EQ(c.f01_AtsIndex(), 4u);
    EXPECT_EQ(c.f03_Atqa(), 0x0044);
    EXPECT_EQ(c.f03_Sak(), 0x20);
}

TEST(CardInfo14443, MifarePlusSl3Signature) {
    std::vector<uint8_t> other = kPlusSl3;
    // The signature is seven bytes long, and the second accepted form differs from the first in
    // its last three.
    other[12] = 0x00, other[13] = 0x35, other[14] = 0xC7;
    std::vector<uint8_t> shortTl = kPlusSl3;
    shortTl[3] = 8;
    std::vector<uint8_t> wrong = kPlusSl3;
    // Only the last signature byte is changed, so a comparison that stops early would be caught.
    wrong[14] = 0xD7;
    // No interface bytes: the historical bytes begin at index 5.
    const std::vector<uint8_t> plainT0 = {0x00, 0x44, 0x20, 0x09, 0x05, 0xC1, 0x05, 0x2F, 0x2F, 0x01, 0xBC, 0xD6};
    // TL 9 is above 8 but ends the ATS at index 11, before the signature at 8..14.
    std::vector<uint8_t> signatureBeyondAts = kPlusSl3;
    signatureBeyondAts[3] = 9;

    // TL counts itself, so the ATS starting at index 3 ends at 3 + TL - 1. TL 12 ends it at 14,
    // exactly where the signature ends; in plainT0, TL 9 ends it at 11, again the last signature
    // byte. In the cut-off rows TL still says 12, so the real data size has to be checked as well.
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        bool sl3;
    } cases[] = {
        {"first signature", kPlusSl3, true},
        {"second signature", other, true},
        {"no interface bytes", plainT0, true},
        {"TL 8", shortTl, false},
        {"wrong byte", wrong, false},
        {"signature beyond the ATS", signatureBeyondAts, false},
        {"data ends inside the signature", std::vector<uint8_t>(kPlusSl3.begin(), kPlusSl3.begin() + 14), false},
        {"data ends after TL", std::vector<uint8_t>(kPlusSl3.begin(), kPlusSl3.begin() + 4), false},
        {"no data", {}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(card(1, c.data).f01_IsMifarePlusSL3(), c.sl3) << c.name;
}

TEST(CardInfo14443, Formats2And4) {
    // The three bytes join high byte first, and the protocol type 2 is the low half of the second
    // byte, 0x12.
    const CardInfo14443 b = card(2, {0x50, 0x12, 0x34});
    EXPECT_EQ(b.f02_Atqb(), 0x501234u);
    EXPECT_EQ(b.f02_ProtocolType(), 2);
    // One byte carries both addresses: 0x5A splits into 5 from the high half and 10 from the low
    // half.
    const CardInfo14443 addr = card(4, {0x5A});
    EXPECT_EQ(addr.f04_TagAddr(), 5);
    EXPECT_EQ(addr.f04_ValAddr(), 10);
}

TEST(CardInfo14443, AccessorsAnswerZeroForMissingBytes) {
    const CardInfo14443 empty;
    EXPECT_EQ(empty.format, 0);
    EXPECT_TRUE(empty.data.empty());
    EXPECT_EQ(empty.f01_Atqa(), 0);
    EXPECT_EQ(empty.f01_Sak(), 0);
    EXPECT_EQ(empty.f01_Tl(), 0);
    EXPECT_EQ(empty.f02_Atqb(), 0u);
    EXPECT_EQ(empty.f02_ProtocolType(), 0);
    EXPECT_EQ(empty.f04_TagAddr(), 0);
    EXPECT_EQ(empty.f04_ValAddr(), 0);

    // One byte short of each field.
    EXPECT_EQ(card(1, {0x03}).f01_Atqa(), 0);
    EXPECT_EQ(card(1, {0x00, 0x44}).f01_Sak(), 0);
    EXPECT_EQ(card(1, {0x00, 0x44, 0x20}).f01_Tl(), 0);
    // Too few bytes give 0 for the whole field, not a partial value such as 0x5012.
    EXPECT_EQ(card(2, {0x50, 0x12}).f02_Atqb(), 0u);
    EXPECT_EQ(card(2, {0x50}).f02_ProtocolType(), 0);

    CardInfo14443 filled = card(1, kPlusSl3);
    filled.clear();
    EXPECT_EQ(filled.format, 0);
    EXPECT_TRUE(filled.data.empty());
}
