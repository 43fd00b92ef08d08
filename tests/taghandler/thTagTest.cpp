// Addressing state of the transponder handlers and data blocks: the bytes
// written into a request for each mode, the room checks, and the block moves
// between a block and a block array.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "IntDataBlock.h"
#include "IntThTag.h"
#include "KelmTagItem.h"
#include "zkProtocol.h"

namespace {

using Bytes = std::vector<uint8_t>;
using KELM::Internal::DataBlock;
using KELM::Internal::ThTag;

Bytes bytesOf(const DataBlock& block) { return Bytes(block.data.begin(), block.data.end()); }

// Both UIDs are needed because length decides the layout: eight bytes follow mode byte 0x01
// directly, while seven go out as 0x11, the length 0x07 and then the UID.
const Bytes kUid8 = {0xE0, 0x04, 0x01, 0x00, 0x12, 0x34, 0x56, 0x78};
const Bytes kUid7 = {0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::string repeat(const std::string& text, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += text;
    return out;
}

// A request as the handlers start it: two command bytes already written.
struct Request {
    // Length and cursor describe the same position and must be moved together; the tests check
    // both after a write, so a writer that advances just one of them fails.
    Request() {
        payload.m_data[0] = 0xB0;
        payload.m_data[1] = 0x23;
        payload.m_length = 2;
        payload.m_cursor = payload.m_data + 2;
    }
    // Everything behind the command bytes.
    Bytes written() const { return Bytes(payload.m_data + 2, payload.m_data + payload.m_length); }
    long cursor() const { return static_cast<long>(payload.m_cursor - payload.m_data); }
    // Leaves exactly free bytes of room behind the write position.
    void leaveFree(uint32_t free) {
        // The bytes up to the new length keep whatever the buffer held, since the room checks
        // depend on the count alone. The argument must not exceed kMaxPayload, or the unsigned
        // subtraction wraps.
        payload.m_length = ZkPayl::kMaxPayload - free;
        payload.m_cursor = payload.m_data + payload.m_length;
    }
    ZkPayl payload;
};

enum class Mode { NonAddressed, Addressed, Selected };

// Brings a fresh handler into the wanted state through its public transitions. The UID matters in
// Addressed mode alone, and an empty one there leaves the handler non-addressed.
ThTag tagIn(Mode mode, const Bytes& uid = {}) {
    ThTag tag;
    switch (mode) {
    case Mode::NonAddressed:
        break;
    case Mode::Addressed:
        tag.setAddressed(uid);
        break;
    case Mode::Selected:
        tag.setAddressed(kUid8);  // an earlier address is dropped
        tag.setSelected();
        break;
    }
    return tag;
}

// Sets just the type and the IDD; the other members keep what the TagItem constructor gave them.
KELM::TagItem item(int32_t trType, const Bytes& idd) {
    KELM::TagItem it;
    it.trType = trType;
    it.idd = idd;
    return it;
}

TEST(ThTag, AddressModeBytesForEachStateAndOptions) {
    struct Case {
        const char* what;
        Mode mode;
        Bytes uid;
        // Not every option bit reaches the mode byte. 0xFF comes out as 0xE8 plus the mode: 0xE8
        // non-addressed, 0xE9 addressed, 0xEA selected. The bits in 0x17 are therefore masked off,
        // which keeps a caller from altering the mode bits 0x01 and 0x02 or the length flag 0x10.
        uint8_t options;
        Bytes bytes;
        // True means that a UID was written, not that the call worked: non-addressed and selected
        // handlers write their mode byte and still return false.
        bool result;
        std::string log;
    };
    // The longest UID whose length fits the single length byte, 0xFF. The parentheses matter,
    // because braces would make a vector of the two elements 255 and 0xA5.
    const Bytes uid255(255, 0xA5);
    const Case cases[] = {
        {"8-byte UID", Mode::Addressed, kUid8, 0x00, cat({{0x01}, kUid8}), true, "ThAddr=E004010012345678"},
        {"option 0x20 passes", Mode::Addressed, kUid8, 0x20, cat({{0x21}, kUid8}), true, "ThAddr=E004010012345678"},
        {"options 0x28 pass", Mode::Addressed, kUid8, 0x28, cat({{0x29}, kUid8}), true, "ThAddr=E004010012345678"},
        {"7-byte UID with length", Mode::Addressed, kUid7, 0x00, cat({{0x11, 0x07}, kUid7}), true,
         "ThAddr=04112233445566"},
        {"1-byte UID", Mode::Addressed, {0xAB}, 0x00, {0x11, 0x01, 0xAB}, true, "ThAddr=AB"},
        {"255-byte UID", Mode::Addressed, uid255, 0x00, cat({{0x11, 0xFF}, uid255}), true,
         "ThAddr=" + repeat("A5", 255)},
        {"options 0xFF, addressed", Mode::Addressed, kUid8, 0xFF, cat({{0xE9}, kUid8}), true,
         "ThAddr=E004010012345678"},
        {"options 0xFF, non-addressed", Mode::NonAddressed, {}, 0xFF, {0xE8}, false, "ThAddr=non"},
        {"options 0xFF, selected", Mode::Selected, {}, 0xFF, {0xEA}, false, "ThAddr=sel"},
        {"selected after an address", Mode::Selected, {}, 0x00, {0x02}, false, "ThAddr=sel"},
        {"empty UID stays non-addressed", Mode::Addressed, {}, 0x00, {0x00}, false, "ThAddr=non"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ThTag tag = tagIn(c.mode, c.uid);
        // The expected state is derived from mode and UID together, because asking for an address
        // with an empty UID has to end up non-addressed.
        EXPECT_EQ(c.mode == Mode::Addressed && !c.uid.empty(), tag.isAddressed());
        EXPECT_EQ(c.mode != Mode::Selected && c.uid.empty(), tag.isNonAddressed());
        EXPECT_EQ(c.mode == Mode::Selected, tag.isSelected());
        // Reads as "selected implies no UID". tagIn sets kUid8 before selecting, so this fails if
        // the old address survives the change of state.
        EXPECT_TRUE(c.mode != Mode::Selected || tag.uid.empty());
        EXPECT_EQ(0, tag.addressingError());
        Request req;
        EXPECT_EQ(c.result, tag.addrModeToPayload(req.payload, c.options));
        EXPECT_EQ(c.bytes, req.written());
        EXPECT_EQ(static_cast<long>(2 + c.bytes.size()), req.cursor());
        // The fragment size is what the writer wrote: 9 for 8 and 7 bytes alike.
        EXPECT_EQ(c.bytes.size(), tag.addrModeFragmentSize());
        EXPECT_EQ(c.log, tag.addrModeToLogString());
    }
}

// The flag affects the order in the payload alone; the handler is const and serves both calls.
TEST(ThTag, UidInStoredOrReversedOrder) {
    const ThTag tag = tagIn(Mode::Addressed, kUid8);
    Request stored;
    EXPECT_TRUE(tag.uidToPayload(stored.payload, false));
    EXPECT_EQ(kUid8, stored.written());
    Request reversed;
    EXPECT_TRUE(tag.uidToPayload(reversed.payload, true));
    EXPECT_EQ((Bytes{0x78, 0x56, 0x34, 0x12, 0x00, 0x01, 0x04, 0xE0}), reversed.written());
    EXPECT_EQ(10, reversed.cursor());

    // With no UID to write, the call returns false and must leave length and cursor behind the two
    // command bytes.
    for (Mode mode : {Mode::NonAddressed, Mode::Selected}) {
        Request none;
        EXPECT_FALSE(tagIn(mode).uidToPayload(none.payload, false));
        EXPECT_EQ(2u, none.payload.m_length);
        EXPECT_EQ(2, none.cursor());
    }
}

TEST(ThTag, TooLittleRoomWritesNothing) {
    struct Case {
        const char* what;
        Mode mode;
        Bytes uid;
        uint32_t free;
        // Kept apart from the return value, which is false for a non-addressed handler even when
        // its mode byte was written. One free byte is refused although that fragment is one byte
        // long, so the writer asks for at least two.
        bool writes;
    };
    const Case cases[] = {
        {"non-addressed, 1 byte free", Mode::NonAddressed, {}, 1, false},
        {"selected, 1 byte free", Mode::Selected, {}, 1, false},
        {"non-addressed, 2 bytes free", Mode::NonAddressed, {}, 2, true},
        {"addressed, 1 byte free", Mode::Addressed, kUid8, 1, false},
        // No mode byte without its UID: the fragment is written whole or not at all.
        {"addressed, 8 bytes free", Mode::Addressed, kUid8, 8, false},
        {"addressed, 9 bytes free", Mode::Addressed, kUid8, 9, true},
        {"7-byte UID, 8 bytes free", Mode::Addressed, kUid7, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Request req;
        req.leaveFree(c.free);
        // Taken after leaveFree, which has moved the length close to the end of the buffer.
        const uint32_t length = req.payload.m_length;
        const ThTag tag = tagIn(c.mode, c.uid);
        const bool result = tag.addrModeToPayload(req.payload, 0x00);
        EXPECT_EQ(c.writes && c.mode == Mode::Addressed, result);
        // Growth is all or nothing: 1 byte for the non-addressed case with two bytes free, 9 for
        // the addressed case with nine, and 0 for the rest.
        const uint32_t grown = c.writes ? tag.addrModeFragmentSize() : 0;
        EXPECT_EQ(length + grown, req.payload.m_length);
        EXPECT_EQ(static_cast<long>(length + grown), req.cursor());
    }

    Request full;
    // Seven free bytes are one short of the bare eight-byte UID, so uidToPayload has to refuse as
    // a whole instead of writing the part that fits.
    full.leaveFree(7);
    EXPECT_FALSE(tagIn(Mode::Addressed, kUid8).uidToPayload(full.payload, true));
    EXPECT_EQ(ZkPayl::kMaxPayload - 7, full.payload.m_length);
}

TEST(ThTag, UidOver255BytesIsNeverWritten) {
    // One byte more than the length field can express; 256 cut to a byte would announce a UID of
    // length 0. The handler still counts as addressed, so callers have to look at addressingError
    // to learn that it cannot be used.
    const ThTag tag = tagIn(Mode::Addressed, Bytes(256, 0x11));
    EXPECT_TRUE(tag.isAddressed());
    EXPECT_EQ(-120, tag.addressingError());
    EXPECT_EQ(0u, tag.addrModeFragmentSize());
    Request req;
    EXPECT_FALSE(tag.addrModeToPayload(req.payload, 0x20));
    EXPECT_EQ(2u, req.payload.m_length);
    EXPECT_EQ(2, req.cursor());
}

TEST(ThTag, StateForATransponderItem) {
    struct Case {
        const char* what;
        KELM::TagItem item;
        // Both flags are listed because they are not opposites: a valid item without IDD is
        // neither addressed nor non-addressed, but unaddressable with error -120.
        bool addressed;
        bool nonAddressed;
        int error;
        Bytes bytes;
        std::string log;
    };
    const Case cases[] = {
        {"valid item addresses by its IDD", item(0x03, kUid8), true, false, 0, cat({{0x01}, kUid8}),
         "ThAddr=E004010012345678"},
        {"type 0 counts as valid", item(0x00, kUid7), true, false, 0, cat({{0x11, 0x07}, kUid7}),
         "ThAddr=04112233445566"},
        {"empty item gives a non-addressed handler", KELM::TagItem(), false, true, 0, {0x00}, "ThAddr=non"},
        // A valid item without IDD must not reach any transponder in the field.
        {"valid item without IDD", item(0x04, {}), false, false, -120, {}, "ThAddr=none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ThTag tag;
        tag.setForItem(c.item);
        EXPECT_EQ(c.addressed, tag.isAddressed());
        EXPECT_EQ(c.nonAddressed, tag.isNonAddressed());
        EXPECT_EQ(c.error != 0, tag.isUnaddressable());
        EXPECT_EQ(c.error, tag.addressingError());
        Request req;
        // The result is ignored on purpose, as it is false both for a written non-addressed mode
        // byte and for the unaddressable state that writes nothing; the bytes tell the two apart.
        tag.addrModeToPayload(req.payload, 0x00);
        EXPECT_EQ(c.bytes, req.written());
        EXPECT_EQ(c.bytes.size(), tag.addrModeFragmentSize());
        EXPECT_EQ(c.log, tag.addrModeToLogString());
    }

    // Any later transition gives the state a usable address again.
    ThTag tag;
    // The unaddressable state is set up again before each transition, so setSelected, setAddressed
    // and clear each have to remove the error without help from the one before.
    tag.setForItem(item(0x04, {}));
    tag.setSelected();
    EXPECT_EQ(0, tag.addressingError());
    EXPECT_EQ(1u, tag.addrModeFragmentSize());
    tag.setForItem(item(0x04, {}));
    tag.setAddressed(kUid8);
    EXPECT_EQ(0, tag.addressingError());
    tag.setForItem(item(0x04, {}));
    tag.clear();
    EXPECT_TRUE(tag.isNonAddressed());
    EXPECT_EQ(0, tag.addressingError());
}

TEST(DataBlock, CutFromABlockArray) {
    // Each value equals its index, so an expected block shows its offset directly: index 2 with
    // size 4 starts at 8, takes 8 and 9, and is filled up with two zeros.
    const Bytes array10 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    struct Case {
        const char* what;
        unsigned int blockSize;
        unsigned int index;
        Bytes block;
    };
    const Case cases[] = {
        {"block inside", 4, 1, {4, 5, 6, 7}},
        {"block partly beyond the end", 4, 2, {8, 9, 0, 0}},
        {"block wholly beyond the end", 4, 3, {0, 0, 0, 0}},
        // 2^31 * 4 wraps to 0 in 32 bits; the block lies far beyond the array.
        {"offset beyond 32 bits", 4, 0x80000000u, {0, 0, 0, 0}},
        {"block size 0", 0, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.block, bytesOf(DataBlock(array10, c.blockSize, c.index)));
        // Starts with seven bytes, a size no case uses, so the result also shows that the old
        // length and content are replaced, down to an empty block for size 0.
        DataBlock reused(7);
        reused.fromBlockArray(array10, c.blockSize, c.index);
        EXPECT_EQ(c.block, bytesOf(reused));
    }
    EXPECT_EQ(Bytes(3, 0), bytesOf(DataBlock(3)));
    EXPECT_TRUE(DataBlock().data.empty());
}

TEST(DataBlock, WrittenIntoAndAppendedToABlockArray) {
    DataBlock block;
    block.data = {0xA1, 0xA2, 0xA3, 0xA4};

    Bytes grown;
    // Index 2 with a four-byte block means offset 8, so the empty array grows to 12 bytes and the
    // gap before the block is filled with zeros.
    block.toBlockArray(grown, 2);
    EXPECT_EQ(cat({Bytes(8, 0), bytesOf(block)}), grown);

    Bytes longer = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    // Overwrites offsets 4 to 7 in place. The array keeps its 13 bytes, although that is no
    // multiple of the block size.
    block.toBlockArray(longer, 1);
    EXPECT_EQ((Bytes{1, 2, 3, 4, 0xA1, 0xA2, 0xA3, 0xA4, 9, 10, 11, 12, 13}), longer);

    Bytes untouched = {1, 2};
    // An empty block has no bytes to place, so even a high index must not make the array grow.
    DataBlock().toBlockArray(untouched, 5);
    EXPECT_EQ((Bytes{1, 2}), untouched);

    // Appending starts at the current end, here offset 2, without aligning to the block size.
    block.appendToBlockArray(untouched);
    EXPECT_EQ((Bytes{1, 2, 0xA1, 0xA2, 0xA3, 0xA4}), untouched);
}

TEST(DataBlock, SwapReversesTheBytes) {
    // Odd lengths keep their middle byte in place, and blocks of one byte or none come back
    // unchanged.
    const std::pair<Bytes, Bytes> cases[] = {
        {{1, 2, 3, 4}, {4, 3, 2, 1}},
        {{1, 2, 3}, {3, 2, 1}},
        {{7}, {7}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        DataBlock block;
        block.data.assign(c.first.begin(), c.first.end());
        block.swap();
        EXPECT_EQ(c.second, bytesOf(block));
    }
}

}  // namespace
