// Which handler class the reader picks for a transponder, and the factory
// that creates it: the id of every class, the rules from the inventory
// record, a tag driver and the card information of an ISO 14443 select, and
// the addressing state a created handler starts in.
//
// The ISO 14443-A values (SAK, ATQA, UID size) are those NXP publishes for
// its cards in its MIFARE type identification note; the ISO 15693 IC
// manufacturer codes are those of ISO/IEC 7816-6.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <sstream>
#include <typeinfo>
#include <vector>

#include "IntRdrBase.h"
#include "KelmCardInfo14443.h"
#include "KelmTagDriverForSelect.h"
#include "KelmTagItem.h"
#include "Th14443.h"
#include "Th14443_2.h"
#include "Th14443_2_Innovision_Jewel.h"
#include "Th14443_2_STM_SR176.h"
#include "Th14443_2_STM_SRIxx.h"
#include "Th14443_3.h"
#include "Th14443_3_ASK_CTx.h"
#include "Th14443_3_Infineon_Myd.h"
#include "Th14443_3_Infineon_MydMove.h"
#include "Th14443_3_NXP_MifareClassic.h"
#include "Th14443_3_NXP_MifarePlusSL1.h"
#include "Th14443_3_NXP_MifarePlusSL2.h"
#include "Th14443_3_NXP_MifareUltralight.h"
#include "Th14443_4.h"
#include "Th14443_4_NXP_MifareDesfire.h"
#include "Th14443_4_NXP_MifarePlusSL1.h"
#include "Th14443_4_NXP_MifarePlusSL2.h"
#include "Th14443_4_NXP_MifarePlusSL3.h"
#include "Th14443_Innovatron.h"
#include "Th15693.h"
#include "Th15693_EM.h"
#include "Th15693_EM_EM4034.h"
#include "Th15693_Fujitsu.h"
#include "Th15693_Fujitsu_MB89R1xx.h"
#include "Th15693_Infineon.h"
#include "Th15693_Infineon_Myd.h"
#include "Th15693_NXP.h"
#include "Th15693_NXP_IcodeDNA.h"
#include "Th15693_NXP_IcodeSLI.h"
#include "Th15693_NXP_IcodeSLIX.h"
#include "Th15693_NXP_IcodeSLIX2.h"
#include "Th15693_NXP_IcodeSLIX_L.h"
#include "Th15693_NXP_IcodeSLIX_S.h"
#include "Th15693_NXP_IcodeSLI_L.h"
#include "Th15693_NXP_IcodeSLI_S.h"
#include "Th15693_STM.h"
#include "Th15693_STM_LRI2K.h"
#include "Th15693_STM_LRIS2K.h"
#include "Th15693_STM_LRIS64K.h"
#include "Th15693_STM_M24LR64R.h"
#include "Th15693_STM_M24LRxxER.h"
#include "Th15693_STM_ST25DVxxK.h"
#include "Th15693_TI.h"
#include "Th15693_TI_TagItHfiPlus.h"
#include "Th15693_TI_TagItHfiPro.h"
#include "Th18000_3M3.h"
#include "ThBase.h"
#include "ThEpcC1G2.h"

namespace {

using namespace KELM::TagHandler;
using Bytes = std::vector<uint8_t>;
using KELM::CardInfo14443;
using KELM::TagDriverForSelect;
using KELM::TagItem;
using KELM::Internal::ReaderBase;

// Ids show up in failure messages in this form, without zero padding, while the tables below write
// the small ones in decimal. A trace of 0x14 is therefore handler 20, and 0x36 is handler 54.
std::string hex(uint32_t value) {
    std::ostringstream out;
    out << "0x" << std::hex << std::uppercase << value;
    return out.str();
}

// Sets just the three fields the cases vary; the others keep what TagItem's default construction
// gives them. The default uidInfo of -1 stands for a record without a UID size, which the card
// information rules treat differently from size code 0.
TagItem item(int32_t trType, const Bytes& idd, int32_t uidInfo = -1) {
    TagItem t;
    t.trType = trType;
    t.idd = idd;
    t.iso14443A_UidInfo = uidInfo;
    return t;
}

// ---------------------------------------------------------------------------
// The class of every handler type id.

struct ClassRow {
    // Serves both as the id handed to the factory and as the id the created handler must report.
    uint32_t id;
    // Points at a type_info object, which lives until the program ends, so the pointer cannot
    // dangle. Compare through the pointer, as the test does, because C++ does not promise one
    // address per type.
    const std::type_info* cls;
    bool cardInfo;  // an ISO 14443 handler, which keeps the card information
};

// The row order does not matter, but the ids must match exactly. The ISO 15693 ids carry 0xE0 in
// the top byte and the manufacturer code in the next one, so 0xE0040110 belongs to manufacturer
// 0x04. The small ids form groups of ten instead, with 20 to 54 used for ISO 14443. A new handler
// class needs a row here, since the test below checks the exact class only for ids listed in this
// table.
const ClassRow kClasses[] = {
    {1, &typeid(ThBase), false},
    {10, &typeid(ThEpcClass1Gen2), false},
    {100, &typeid(ThIso18000_3M3), false},
    {20, &typeid(ThIso14443), true},
    {21, &typeid(ThIso14443_Innovatron), true},
    {30, &typeid(ThIso14443_2), true},
    {31, &typeid(ThIso14443_2_Innovision_Jewel), true},
    {32, &typeid(ThIso14443_2_STM_SR176), true},
    {33, &typeid(ThIso14443_2_STM_SRIxx), true},
    {40, &typeid(ThIso14443_3), true},
    {41, &typeid(ThIso14443_3_Infineon_Myd), true},
    {42, &typeid(ThIso14443_3_Infineon_MydMove), true},
    {43, &typeid(ThIso14443_3_NXP_MifareClassic), true},
    {44, &typeid(ThIso14443_3_NXP_MifareUltralight), true},
    {45, &typeid(ThIso14443_3_NXP_MifarePlusSL1), true},
    {46, &typeid(ThIso14443_3_NXP_MifarePlusSL2), true},
    {47, &typeid(ThIso14443_3_ASK_CTx), true},
    {50, &typeid(ThIso14443_4), true},
    {51, &typeid(ThIso14443_4_NXP_MifareDesfire), true},
    {52, &typeid(ThIso14443_4_NXP_MifarePlusSL1), true},
    {53, &typeid(ThIso14443_4_NXP_MifarePlusSL2), true},
    {54, &typeid(ThIso14443_4_NXP_MifarePlusSL3), true},
    {0xE0000000, &typeid(ThIso15693), false},
    {0xE0020000, &typeid(ThIso15693_STM), false},
    {0xE0020280, &typeid(ThIso15693_STM_LRIS2K), false},
    {0xE00202C0, &typeid(ThIso15693_STM_M24LR64R), false},
    {0xE0020440, &typeid(ThIso15693_STM_LRIS64K), false},
    {0xE00205C0, &typeid(ThIso15693_STM_M24LRxxER), false},
    {0xE0022000, &typeid(ThIso15693_STM_LRI2K), false},
    {0xE0022400, &typeid(ThIso15693_STM_ST25DVxxK), false},
    {0xE0040000, &typeid(ThIso15693_NXP), false},
    {0xE0040100, &typeid(ThIso15693_NXP_IcodeSLI), false},
    {0xE0040108, &typeid(ThIso15693_NXP_IcodeSLIX2), false},
    {0xE0040110, &typeid(ThIso15693_NXP_IcodeSLIX), false},
    {0xE0040118, &typeid(ThIso15693_NXP_IcodeDNA), false},
    {0xE0040200, &typeid(ThIso15693_NXP_IcodeSLI_S), false},
    {0xE0040210, &typeid(ThIso15693_NXP_IcodeSLIX_S), false},
    {0xE0040300, &typeid(ThIso15693_NXP_IcodeSLI_L), false},
    {0xE0040310, &typeid(ThIso15693_NXP_IcodeSLIX_L), false},
    {0xE0050000, &typeid(ThIso15693_Infineon), false},
    {0xE005FFFF, &typeid(ThIso15693_Infineon_Myd), false},
    {0xE0070000, &typeid(ThIso15693_TI), false},
    {0xE0078000, &typeid(ThIso15693_TI_TagItHfiPlus), false},
    {0xE007E000, &typeid(ThIso15693_TI_TagItHfiPro), false},
    {0xE0080000, &typeid(ThIso15693_Fujitsu), false},
    {0xE0080001, &typeid(ThIso15693_Fujitsu_MB89R1xx), false},
    {0xE0160000, &typeid(ThIso15693_EM), false},
    {0xE0160004, &typeid(ThIso15693_EM_EM4034), false},
};

// GoogleTest builds a new fixture for each test, so the reader object and card information are
// never shared between tests. The handlers are locals of the tests and are destroyed before the
// reader that created them.
class TagHandlerFactory : public ::testing::Test {
protected:
    // Holds the created handler in a unique_ptr, so it is deleted at the end of each loop pass.
    // The default item is a temporary that dies with the calling expression while the handler
    // lives on, so a handler must not keep a reference to it. validItem is static because a
    // default argument cannot call a non-static member.
    std::unique_ptr<ThBase> create(uint32_t id, const TagItem& t = validItem()) {
        return std::unique_ptr<ThBase>(base.createTagHandler(id, t, cardInfo));
    }
    // Eight bytes starting E0 04 01 00, which the UID rules would map to 0xE0040100. The tests
    // pass this same item with ISO 14443 and other ids too, so they also show that the class
    // follows the requested id and not the item.
    static TagItem validItem() { return item(0x03, {0xE0, 0x04, 0x01, 0x00, 0x12, 0x34, 0x56, 0x78}); }

    // Creating a handler needs this instance, whereas the type rules and selectTagHandler are
    // called as static functions of ReaderBase.
    ReaderBase base{KELM::BiDirectional};
    // Holds format 3 with the bytes 00 44 00, that is ATQA 0x0044 and SAK 0x00, the same content
    // as withSak(3, 0x0044, 0x00) further down. Inside the fixture's tests this member hides the
    // free function cardInfo defined later, so the name means the member there.
    CardInfo14443 cardInfo = [] {
        CardInfo14443 c;
        c.format = 3;
        c.data = {0x00, 0x44, 0x00};
        return c;
    }();
};

TEST_F(TagHandlerFactory, CreatesTheClassOfEveryIdThatReportsThatId) {
    for (const ClassRow& row : kClasses) {
        // Adds the id to the message of each check that fails in this pass; without it a failure
        // would not say which row it came from.
        SCOPED_TRACE(hex(row.id));
        const std::unique_ptr<ThBase> h = create(row.id);
        // ASSERT ends the test here on a null pointer, because the following lines dereference the
        // handler. The later EXPECT checks only record a failure and let the remaining rows run.
        ASSERT_NE(h, nullptr);
        // Applied to a reference to a polymorphic class, typeid gives the class of the object
        // itself, not ThBase. The comparison is exact: a ThIso15693_NXP object would not pass for
        // the row of ThIso15693_NXP_IcodeSLI, although a dynamic_cast to a common base would
        // accept both.
        const ThBase& made = *h;
        EXPECT_EQ(typeid(made), *row.cls) << typeid(made).name();
        // Checked in addition to the class, since the id is stored or reported separately from the
        // C++ type and the two could drift apart.
        EXPECT_EQ(h->tagHandlerType(), row.id);
        // The item has an IDD, so a handler starts out addressed; the test with the empty item
        // shows the other starting state.
        EXPECT_TRUE(h->isAddressed());

        // Only the ISO 14443 handlers keep the card information, unchanged.
        const auto* iso14443 = dynamic_cast<const ThIso14443*>(h.get());
        // dynamic_cast also succeeds for derived classes, so id 54 counts as an ISO 14443 handler
        // just like id 20. The check works both ways: a handler outside the family must give null,
        // and that null also skips the reads of cardInfo below.
        EXPECT_EQ(iso14443 != nullptr, row.cardInfo);
        if (iso14443 != nullptr) {
            EXPECT_EQ(iso14443->cardInfo().format, cardInfo.format);
            EXPECT_EQ(iso14443->cardInfo().data, cardInfo.data);
        }
        // The ISO 15693 chip handlers all stand on the generic ISO 15693 one.
        EXPECT_EQ(dynamic_cast<const ThIso15693*>(h.get()) != nullptr, row.id >= 0xE0000000);
    }
}

// The factory matches whole ids and does not fall back to a related one: 0xE0040001 gives ThBase
// and not the generic handler of 0xE0040000.
TEST_F(TagHandlerFactory, IdWithoutAClassGivesThePlainBaseHandler) {
    // The values are gaps next to ids in use: 19 and 22 enclose 20 and 21, 48 follows 47, 55
    // follows 54, and 99 and 101 enclose 100. Giving one of these ids a class means removing it
    // here and adding it to kClasses.
    for (uint32_t id : {0u, 2u, 19u, 22u, 48u, 55u, 99u, 101u, 0xE0000001u, 0xE0040001u, 0xE0030000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(hex(id));
        const std::unique_ptr<ThBase> h = create(id);
        const ThBase& made = *h;
        EXPECT_EQ(typeid(made), typeid(ThBase));
        // The handler reports 1 and not the id that was asked for, so a caller can recognise the
        // fallback by comparing the two.
        EXPECT_EQ(h->tagHandlerType(), 1u);
    }
}

// An item without an IDD still yields a handler of the requested id; only the addressing state
// differs. This keeps the choice of class independent of whether a transponder can be addressed.
TEST_F(TagHandlerFactory, EmptyItemGivesNonAddressedHandlerThatCannotBeSelected) {
    const TagItem empty;
    // A sample from each family: the base class, EPC, ISO 14443 and ISO 15693, so the state rule
    // is checked on more than ThBase.
    for (uint32_t id : {1u, 10u, 20u, 54u, 0xE0000000u, 0xE0040110u}) {
        SCOPED_TRACE(hex(id));
        const std::unique_ptr<ThBase> h = create(id, empty);
        EXPECT_EQ(h->tagHandlerType(), id);
        EXPECT_TRUE(h->isNonAddressed());
        // A refused select must leave the handler as it was, which is why the state is checked
        // again after the call.
        EXPECT_FALSE(ReaderBase::selectTagHandler(h.get()));
        EXPECT_TRUE(h->isNonAddressed());
        EXPECT_FALSE(h->isSelected());
    }
}

TEST_F(TagHandlerFactory, SelectMarksAHandlerOfAValidItemAsSelected) {
    // A null pointer is refused with false instead of being dereferenced.
    EXPECT_FALSE(ReaderBase::selectTagHandler(nullptr));
    for (uint32_t id : {1u, 43u, 0xE0000000u}) {
        SCOPED_TRACE(hex(id));
        const std::unique_ptr<ThBase> h = create(id);
        // Takes the raw pointer and changes the state of the object behind it; ownership stays
        // with h, so the following checks see the new state.
        EXPECT_TRUE(ReaderBase::selectTagHandler(h.get()));
        EXPECT_TRUE(h->isSelected());
        // Selected replaces addressed: the handler was addressed after its creation and must not
        // report both states at once.
        EXPECT_FALSE(h->isAddressed());
    }
}

// ---------------------------------------------------------------------------
// By the transponder type of the inventory record.

TEST(TagHandlerTypeByRecord, FollowsTheTransponderType) {
    // The same IDD is used for each type, so differences in the result come from trType alone.
    // Type 0x03 is not among the cases because it leads on to the UID rules, which have their own
    // table.
    const Bytes idd = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x04};
    const struct {
        // Signed and wider than a byte, which the last cases rely on. 0x184 has the low byte 0x84,
        // and -124 is 0x84 read as a signed byte, yet both must give 1 and not the 10 that belongs
        // to 0x84.
        int32_t trType;
        uint32_t id;
    } cases[] = {
        {0x04, 20}, {0x05, 20}, {0x08, 31}, {0x09, 100}, {0x0A, 32}, {0x0B, 33},
        {0x10, 21}, {0x11, 47}, {0x84, 10}, {0x00, 1},   {0x01, 1},  {0x0D, 1},
        {0x83, 1},  {0xC2, 1},  {-1, 1},    {-124, 1},   {0x104, 1}, {0x184, 1},  // a type is not cut to its low byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trType);
        // Types 0x04 and 0x05 get no further than the generic 20 here; a finer choice needs the
        // card information passed to getTagHandlerTypeByCardInfo.
        EXPECT_EQ(ReaderBase::getTagHandlerType(item(c.trType, idd)), c.id);
    }
}

// The range is wider than the set of classes: 99 counts as ISO 14443 although the factory has no
// class for it. 0xE0000014 ends in 0x14, which is 20, and shows that the whole id is compared and
// not its low byte.
TEST(TagHandlerTypeByRecord, IsoIec14443RangeIs20To99) {
    EXPECT_FALSE(ReaderBase::isIso14443TagHandlerType(19));
    EXPECT_TRUE(ReaderBase::isIso14443TagHandlerType(20));
    EXPECT_TRUE(ReaderBase::isIso14443TagHandlerType(99));
    EXPECT_FALSE(ReaderBase::isIso14443TagHandlerType(100));
    EXPECT_FALSE(ReaderBase::isIso14443TagHandlerType(1));
    EXPECT_FALSE(ReaderBase::isIso14443TagHandlerType(0xE0000014));
}

// ---------------------------------------------------------------------------
// ISO 15693: by the IC manufacturer code (UID byte 1) and the maker's chip
// bytes (UID bytes 2 and 3).

struct UidCase {
    Bytes idd;
    uint32_t id;
};

// Builds an eight-byte UID in which only bytes 1 to 3 vary. For example uid(0x04, 0x01, 0x10)
// gives E0 04 01 10 12 34 56 78, which must lead to 0xE0040110.
Bytes uid(uint8_t mfr, uint8_t c, uint8_t d = 0x00) { return {0xE0, mfr, c, d, 0x12, 0x34, 0x56, 0x78}; }

// The choice has two stages, each with its own fallback. An unlisted manufacturer or an IDD under
// four bytes gives 0xE0000000; a known manufacturer with an unlisted chip gives that maker's
// generic id, such as 0xE0020000. Worked examples: STM byte 0x23 masked with 0xFC is 0x20, so it
// gives 0xE0022000, and 0x2F becomes 0x2C for 0xE00202C0. For NXP chip byte 1, 0xE7 has neither
// bit of 0x18 set and so counts like 0x00, giving 0xE0040100.
const UidCase kIso15693Cases[] = {
    // No manufacturer with a handler of its own, or too short an IDD.
    {uid(0x03, 0x01), 0xE0000000},
    {uid(0x00, 0x01), 0xE0000000},
    {uid(0x06, 0x01), 0xE0000000},
    {uid(0x82, 0x20), 0xE0000000},
    {{0xE0, 0x04, 0x01}, 0xE0000000},
    {{0xE0, 0x02, 0x20}, 0xE0000000},
    {{}, 0xE0000000},
    {{0xE0, 0x04, 0x01, 0x10}, 0xE0040110},  // four bytes are enough
    // STMicroelectronics, by chip byte (the two low bits masked off first).
    {uid(0x02, 0x20), 0xE0022000},
    {uid(0x02, 0x23), 0xE0022000},
    {uid(0x02, 0x40), 0xE0022000},
    {uid(0x02, 0x41), 0xE0022000},
    {uid(0x02, 0x28), 0xE0020280},
    {uid(0x02, 0x2B), 0xE0020280},
    {uid(0x02, 0x2C), 0xE00202C0},
    {uid(0x02, 0x2F), 0xE00202C0},
    {uid(0x02, 0x44), 0xE0020440},
    {uid(0x02, 0x4C), 0xE00205C0},
    {uid(0x02, 0x58), 0xE00205C0},
    {uid(0x02, 0x5D), 0xE00205C0},
    {uid(0x02, 0x24), 0xE0022400},
    {uid(0x02, 0x26), 0xE0022400},
    {uid(0x02, 0x27), 0xE0022400},
    {uid(0x02, 0x50), 0xE0022400},
    {uid(0x02, 0x53), 0xE0022400},
    {uid(0x02, 0x54), 0xE0020000},
    {uid(0x02, 0x30), 0xE0020000},
    {uid(0x02, 0x10), 0xE0020000},
    {uid(0x02, 0x48), 0xE0020000},
    // NXP: chip byte 1 by bits 0x18 of the next byte, 2 and 3 by bit 0x10.
    {uid(0x04, 0x01, 0x00), 0xE0040100},
    {uid(0x04, 0x01, 0xE7), 0xE0040100},
    {uid(0x04, 0x01, 0x10), 0xE0040110},
    {uid(0x04, 0x01, 0x08), 0xE0040108},
    {uid(0x04, 0x01, 0x18), 0xE0040118},
    {uid(0x04, 0x02, 0x00), 0xE0040200},
    {uid(0x04, 0x02, 0x10), 0xE0040210},
    {uid(0x04, 0x02, 0x08), 0xE0040200},
    {uid(0x04, 0x03, 0x00), 0xE0040300},
    {uid(0x04, 0x03, 0x10), 0xE0040310},
    {uid(0x04, 0x07, 0x00), 0xE0040000},
    {uid(0x04, 0x00, 0x10), 0xE0040000},
    {uid(0x04, 0x81, 0x10), 0xE0040000},
    // Infineon.
    {uid(0x05, 0x00), 0xE005FFFF},
    {uid(0x05, 0x01), 0xE005FFFF},
    {uid(0x05, 0xE1), 0xE005FFFF},
    {uid(0x05, 0x02), 0xE0050000},
    {uid(0x05, 0x10), 0xE0050000},
    // Texas Instruments.
    {uid(0x07, 0xC4), 0xE007E000},
    {uid(0x07, 0xC0), 0xE007E000},
    {uid(0x07, 0x80), 0xE0078000},
    {uid(0x07, 0x00), 0xE0078000},
    {uid(0x07, 0x10), 0xE0070000},
    {uid(0x07, 0xD0), 0xE0070000},
    // Fujitsu.
    {uid(0x08, 0x00), 0xE0080001},
    {uid(0x08, 0x02), 0xE0080001},
    {uid(0x08, 0x03), 0xE0080000},
    {uid(0x08, 0xFF), 0xE0080000},
    // EM Microelectronic.
    {uid(0x16, 0x04), 0xE0160004},
    {uid(0x16, 0x84), 0xE0160004},
    {uid(0x16, 0x07), 0xE0160004},
    {uid(0x16, 0x08), 0xE0160000},
    {uid(0x16, 0x00), 0xE0160000},
};

TEST(TagHandlerTypeIso15693, ByManufacturerAndChip) {
    for (const UidCase& c : kIso15693Cases) {
        // Transponder type 0x03 is what makes getTagHandlerType go on to the UID rules, so the
        // general and the ISO 15693 entry point must agree on each row.
        const TagItem t = item(0x03, c.idd);
        SCOPED_TRACE(t.iddToHexString());
        EXPECT_EQ(ReaderBase::getTagHandlerType(t), c.id) << hex(ReaderBase::getTagHandlerType(t));
        EXPECT_EQ(ReaderBase::getTagHandlerTypeIso15693(t), c.id);
    }
}

// The maker functions do not test the manufacturer of so short a record: the bytes name 0x02, yet
// each function answers with its own maker's id. Picking the maker is up to the caller, and
// getTagHandlerTypeIso15693 gives 0xE0000000 for these same three bytes.
TEST(TagHandlerTypeIso15693, MakerRuleOnATooShortRecordGivesTheMakersGenericId) {
    const TagItem shortItem = item(0x03, {0xE0, 0x02, 0x20});
    EXPECT_EQ(ReaderBase::getTagHandlerTypeIso15693Stm(shortItem), 0xE0020000u);
    EXPECT_EQ(ReaderBase::getTagHandlerTypeIso15693Nxp(shortItem), 0xE0040000u);
    EXPECT_EQ(ReaderBase::getTagHandlerTypeIso15693Inf(shortItem), 0xE0050000u);
    EXPECT_EQ(ReaderBase::getTagHandlerTypeIso15693Ti(shortItem), 0xE0070000u);
    EXPECT_EQ(ReaderBase::getTagHandlerTypeIso15693Fuj(shortItem), 0xE0080000u);
    // Even an item with no IDD bytes at all gets the generic id, so the length has to be tested
    // before a chip byte is read.
    EXPECT_EQ(ReaderBase::getTagHandlerTypeIso15693Em(TagItem()), 0xE0160000u);
}

// ---------------------------------------------------------------------------
// By the tag driver an application imposes on a select.

const uint32_t kDriverIds[] = {50, 43, 44, 45, 52, 46, 53, 54, 51, 41, 42};  // drivers 1..11

TEST(TagHandlerTypeByDriver, DriversOneToElevenNameTheirHandler) {
    // Drivers count from 1 and the array from 0, hence the index driver - 1. The ids do not rise
    // with the driver number: driver 5 gives 52 and driver 6 gives 46, so the array order has to
    // follow the drivers.
    for (uint32_t driver = 1; driver <= 11; ++driver) {
        SCOPED_TRACE(driver);
        EXPECT_EQ(ReaderBase::getTagHandlerTypeByTagDriver(static_cast<TagDriverForSelect>(driver)),
                  kDriverIds[driver - 1]);
    }
    // Ties the named enumerator to its handler as well, which the loop over plain numbers cannot
    // do.
    EXPECT_EQ(ReaderBase::getTagHandlerTypeByTagDriver(KELM::TagDriverForSelect_Iso14443_4_MifareDesfire), 51u);
    // Values just outside the range and far beyond it fall back to 1. 0x100 has a low byte of
    // zero, and the cast lets the test pass numbers that no driver uses.
    for (uint32_t driver : {0u, 12u, 0x100u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(driver);
        EXPECT_EQ(ReaderBase::getTagHandlerTypeByTagDriver(static_cast<TagDriverForSelect>(driver)), 1u);
    }
}

// ---------------------------------------------------------------------------
// By the card information of an ISO 14443 select.

// ISO 14443-A records: IDD byte 0 zero, then the UID bytes as received, so a
// double-size UID has its IC manufacturer code in byte 7.
const Bytes kIddDoubleNxp = {0x00, 0x80, 0x6A, 0x3B, 0x52, 0x9C, 0x21, 0x04};
// Byte 7 holds 0x05 and byte 6 has both bits of 0x30 set. The rule for handler 42 needs both: 0x3F
// in byte 6 still passes, while 0x20 has only one of them and falls back to 40.
const Bytes kIddDoubleInfineon = {0x00, 0x80, 0x6A, 0x3B, 0x52, 0x9C, 0x30, 0x05};
// Neither the NXP nor the Infineon code in byte 7, so a double-size UID ends at the generic 50
// with an ATS and 40 without one.
const Bytes kIddDoubleOther = {0x00, 0x80, 0x6A, 0x3B, 0x52, 0x9C, 0x30, 0x07};
// A single-size UID whose byte 7 happens to hold the NXP code: the maker
// rules of double-size UIDs must not apply to it.
const Bytes kIddSingle = {0x00, 0x00, 0x00, 0x00, 0x3B, 0x52, 0x9C, 0x04};
// Differs from kIddSingle in byte 7 only. With ATQA 0x0304 that byte decides between 51 for 0x80
// and 50 for 0x04.
const Bytes kIddSingle80 = {0x00, 0x00, 0x00, 0x00, 0x3B, 0x52, 0x9C, 0x80};
// One byte short: 0x04 is the last byte but sits at index 6, so there is no byte 7 to read a maker
// from and the generic id must result.
const Bytes kIdd7 = {0x00, 0x6A, 0x3B, 0x52, 0x9C, 0x21, 0x04};

// Answers to select: a plain T=CL card's, and one whose historical bytes
// mark a MIFARE Plus in security level 3.
const Bytes kAtsPlain = {0x06, 0x75, 0x77, 0x81, 0x02, 0x80};
// The first byte is the length and counts itself: 0x0C for these twelve bytes, as 0x06 for the six
// of kAtsPlain.
const Bytes kAtsPlusSL3 = {0x0C, 0x75, 0x77, 0x80, 0x02, 0xC1, 0x05, 0x2F, 0x2F, 0x01, 0xBC, 0xD6};

// Takes the data as it is, for formats whose bytes are not ATQA and SAK and for formats without a
// rule.
CardInfo14443 cardInfo(uint8_t format, const Bytes& data) {
    CardInfo14443 c;
    c.format = format;
    c.data = data;
    return c;
}

// Format 1 (and format 3 without the ATS): ATQA most significant byte first,
// then SAK.
CardInfo14443 withSak(uint8_t format, uint16_t atqa, uint8_t sak, const Bytes& ats = {}) {
    // ATQA 0x0344 with SAK 0x20 becomes 03 44 20. Swapping the two ATQA bytes would make the cases
    // test other values than their names say.
    Bytes data = {static_cast<uint8_t>(atqa >> 8), static_cast<uint8_t>(atqa), sak};
    // With the default empty ats nothing is added and the data stays three bytes long. Format 1
    // without an ATS is a valid case too and gives 50.
    data.insert(data.end(), ats.begin(), ats.end());
    return cardInfo(format, data);
}

struct CardCase {
    // Printed by the trace when a check fails, so it should tell the row apart from its
    // neighbours.
    const char* what;
    Bytes idd;
    // The low bits hold the size code: 0 single, 1 double, 2 triple, so 0x41 and 0x81 both count
    // as double. -1 means no size and must be recognised before any masking, since its low two
    // bits would read as 3: with format 1, code 3 gives 50 but -1 gives 1.
    int32_t uidInfo;
    CardInfo14443 info;
    uint32_t id;
};

// Each format has its own fallback: 50 for format 1, 40 for format 3, and 20 for unknown formats
// or none. Format 1 also needs SAK bit 0x20, so 0x28 gives 50 but 0x08 gives 1. For ISO 14443-B,
// protocol type 0x0B has bit 0 set and gives 50, while 0xFA does not and gives 40. The rows copy
// the byte vectors above, which must stay defined earlier in this file, because such objects are
// initialised in order of definition.
const CardCase kCardCases[] = {
    // Formats without a rule of their own.
    {"no card information", kIddDoubleNxp, 1, cardInfo(0, {}), 20},
    {"tag and value addresses", kIddDoubleNxp, 1, cardInfo(4, {0x12}), 21},
    {"unknown format 5", kIddDoubleNxp, 1, cardInfo(5, {0x00, 0x44, 0x00}), 20},
    {"unknown format 0xFF", kIddDoubleNxp, 1, cardInfo(0xFF, {0x00, 0x44, 0x00}), 20},
    // ISO 14443-B: bit 0 of the protocol type.
    {"B, protocol type 1", {}, -1, cardInfo(2, {0x00, 0x01, 0x00}), 50},
    {"B, protocol type 0", {}, -1, cardInfo(2, {0x00, 0x00, 0x00}), 40},
    {"B, protocol type 0xB", {}, -1, cardInfo(2, {0x00, 0x0B, 0x00}), 50},
    {"B, protocol type 0xA", {}, -1, cardInfo(2, {0x00, 0xFA, 0x00}), 40},

    // ISO 14443-A with answer to select.
    {"DESFire, 7-byte UID", kIddDoubleNxp, 1, withSak(1, 0x0344, 0x20, kAtsPlain), 51},
    {"DESFire, UID size in the low bits", kIddDoubleNxp, 0x41, withSak(1, 0x0344, 0x20, kAtsPlain), 51},
    {"ATQA 0x0344, not NXP", kIddDoubleOther, 1, withSak(1, 0x0344, 0x20, kAtsPlain), 50},
    {"ATQA 0x0344, 7-byte IDD", kIdd7, 1, withSak(1, 0x0344, 0x20, kAtsPlain), 50},
    {"ATQA 0x0344, single size", kIddSingle, 0, withSak(1, 0x0344, 0x20, kAtsPlain), 50},
    {"Plus SL3, 7-byte UID, ATQA 0x0044", kIddDoubleNxp, 1, withSak(1, 0x0044, 0x20, kAtsPlusSL3), 54},
    {"Plus SL3, 7-byte UID, ATQA 0x0042", kIddDoubleNxp, 1, withSak(1, 0x0042, 0x20, kAtsPlusSL3), 54},
    {"ATQA 0x0044 without SL3 bytes", kIddDoubleNxp, 1, withSak(1, 0x0044, 0x20, kAtsPlain), 50},
    {"ATQA 0x0044, no ATS", kIddDoubleNxp, 1, withSak(1, 0x0044, 0x20), 50},
    {"Plus SL3 ATS, not NXP", kIddDoubleInfineon, 1, withSak(1, 0x0044, 0x20, kAtsPlusSL3), 50},
    {"Plus SL3, 4-byte UID, ATQA 0x0004", kIddSingle, 0, withSak(1, 0x0004, 0x20, kAtsPlusSL3), 54},
    {"Plus SL3, 4-byte UID, ATQA 0x0002", kIddSingle, 0, withSak(1, 0x0002, 0x20, kAtsPlusSL3), 54},
    {"Plus SL3 ATS, 4-byte UID, ATQA 0x0044", kIddSingle, 0, withSak(1, 0x0044, 0x20, kAtsPlusSL3), 50},
    {"ATQA 0x0004 without SL3 bytes", kIddSingle, 0, withSak(1, 0x0004, 0x20, kAtsPlain), 50},
    {"ATQA 0x0304, byte 7 0x80", kIddSingle80, 0, withSak(1, 0x0304, 0x20, kAtsPlain), 51},
    {"ATQA 0x0304, byte 7 0x04", kIddSingle, 0, withSak(1, 0x0304, 0x20, kAtsPlain), 50},
    {"SAK 0x28 speaks T=CL", kIddSingle, 0, withSak(1, 0x0004, 0x28, kAtsPlain), 50},
    {"SAK without bit 0x20", kIddDoubleNxp, 1, withSak(1, 0x0344, 0x08, kAtsPlain), 1},
    {"SAK 0x00", kIddSingle, 0, withSak(1, 0x0004, 0x00, kAtsPlain), 1},
    {"no UID size", kIddDoubleNxp, -1, withSak(1, 0x0344, 0x20, kAtsPlain), 1},
    {"triple size", kIddDoubleNxp, 2, withSak(1, 0x0344, 0x20, kAtsPlusSL3), 50},
    {"UID size code 3", kIddDoubleNxp, 3, withSak(1, 0x0044, 0x20, kAtsPlusSL3), 50},

    // ISO 14443-A without answer to select.
    {"Classic 1K", kIddSingle, 0, withSak(3, 0x0004, 0x08), 43},
    {"Classic 4K", kIddSingle, 0, withSak(3, 0x0002, 0x18), 43},
    {"Mini", kIddSingle, 0, withSak(3, 0x0004, 0x09), 43},
    {"SAK 0x88, single size", kIddSingle, 0, withSak(3, 0x0004, 0x88), 43},
    {"Plus 2K SL2, 4-byte UID", kIddSingle, 0, withSak(3, 0x0004, 0x10), 46},
    {"Plus 4K SL2, 4-byte UID", kIddSingle, 0, withSak(3, 0x0002, 0x11), 46},
    {"SAK 0x00, single size", kIddSingle, 0, withSak(3, 0x0004, 0x00), 41},
    {"SAK 0x20, single size", kIddSingle, 0, withSak(3, 0x0004, 0x20), 40},
    {"Ultralight", kIddDoubleNxp, 1, withSak(3, 0x0044, 0x00), 44},
    {"Classic 1K, 7-byte UID", kIddDoubleNxp, 1, withSak(3, 0x0044, 0x08), 43},
    {"Classic 4K, 7-byte UID", kIddDoubleNxp, 1, withSak(3, 0x0042, 0x18), 43},
    {"Plus 2K SL2, 7-byte UID", kIddDoubleNxp, 1, withSak(3, 0x0044, 0x10), 46},
    {"Plus 4K SL2, 7-byte UID", kIddDoubleNxp, 1, withSak(3, 0x0042, 0x11), 46},
    {"SAK 0x88, double size NXP", kIddDoubleNxp, 1, withSak(3, 0x0044, 0x88), 40},
    {"Ultralight, UID size in the low bits", kIddDoubleNxp, 0x81, withSak(3, 0x0044, 0x00), 44},
    {"Infineon, byte 6 bits 0x30", kIddDoubleInfineon, 1, withSak(3, 0x0044, 0x00), 42},
    {"Infineon, byte 6 0x3F", {0x00, 0x80, 0x6A, 0x3B, 0x52, 0x9C, 0x3F, 0x05}, 1, withSak(3, 0x0044, 0x00), 42},
    {"Infineon, byte 6 0x20", {0x00, 0x80, 0x6A, 0x3B, 0x52, 0x9C, 0x20, 0x05}, 1, withSak(3, 0x0044, 0x00), 40},
    {"other maker, double size", kIddDoubleOther, 1, withSak(3, 0x0044, 0x08), 40},
    {"double size, 7-byte IDD", kIdd7, 1, withSak(3, 0x0044, 0x00), 40},
    {"triple size", kIddDoubleNxp, 2, withSak(3, 0x0044, 0x08), 40},
    {"no UID size", kIddSingle, -1, withSak(3, 0x0004, 0x08), 1},
};

TEST(TagHandlerTypeByCardInfo, ByFormatAndCardAnswers) {
    for (const CardCase& c : kCardCases) {
        SCOPED_TRACE(c.what);
        // Format 2 is the ISO 14443-B one, so its record gets transponder type 0x05; the other
        // rows use 0x04, which keeps record and card information consistent.
        const TagItem t = item(c.info.format == 2 ? 0x05 : 0x04, c.idd, c.uidInfo);
        EXPECT_EQ(ReaderBase::getTagHandlerTypeByCardInfo(t, c.info), c.id);
    }
}

// ---------------------------------------------------------------------------
// Every id the rules can give has a class of its own in the factory.

TEST_F(TagHandlerFactory, EveryIdTheRulesGiveCreatesItsOwnClass) {
    // Collects the expected ids of the driver, UID and card tables; the set drops repeats, so each
    // id is created once. An id is covered here only if a table row or a type below yields it, so
    // a new rule needs a row of its own.
    std::set<uint32_t> ids(std::begin(kDriverIds), std::end(kDriverIds));
    for (const UidCase& c : kIso15693Cases) ids.insert(c.id);
    for (const CardCase& c : kCardCases) ids.insert(c.id);
    // Adds the ids that come from the transponder type alone. 0x05 is left out because it gives
    // the same 20 as 0x04.
    for (int32_t trType : {0x04, 0x08, 0x09, 0x0A, 0x0B, 0x10, 0x11, 0x84})
        ids.insert(ReaderBase::getTagHandlerType(item(trType, {})));
    for (uint32_t id : ids) {
        SCOPED_TRACE(hex(id));
        // An id the factory does not know would come back as a ThBase reporting 1, and the
        // comparison would fail. Id 1 is in the set as well and passes, because ThBase is its
        // proper class.
        EXPECT_EQ(create(id)->tagHandlerType(), id);
    }
}

}  // namespace
