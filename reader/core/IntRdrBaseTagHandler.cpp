// Which handler class fits a transponder, and the factory that creates it.
//
// The decision functions map what is known of a transponder (its inventory
// record, a driver the application imposes, or the card information of an
// ISO 14443 select) to a handler type id; createTagHandler turns an id into
// a handler object on this reader. None of them reports an error: a record
// too short for a rule falls back to the generic id of its family, an id
// without a class of its own gives the plain base handler.
#include <cstddef>
#include <cstdint>

#include "IntRdrBase.h"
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
#include "ThBase.h"
#include "ThEpcC1G2.h"
#include "Th18000_3M3.h"

namespace KELM {
namespace Internal {

using namespace TagHandler;

namespace {

// Transponder type codes of the reader protocol.
constexpr int32_t kTrIso15693 = 0x03;
// Types A and B stay apart here, although getTagHandlerType gives both the same generic id; the
// select's card information tells them apart later.
constexpr int32_t kTrIso14443A = 0x04;
constexpr int32_t kTrIso14443B = 0x05;
constexpr int32_t kTrJewel = 0x08;
constexpr int32_t kTrIso18000_3M3 = 0x09;
constexpr int32_t kTrStmSr176 = 0x0A;
constexpr int32_t kTrStmSrixx = 0x0B;
constexpr int32_t kTrInnovatron = 0x10;
constexpr int32_t kTrAskCtx = 0x11;
constexpr int32_t kTrEpcClass1Gen2 = 0x84;

// ISO/IEC 7816-6 IC manufacturer codes.
constexpr uint8_t kMfrStm = 0x02;
// Also compared with IDD byte 7 of a double-size ISO 14443-A UID, so a change here affects both
// families of rules.
constexpr uint8_t kMfrNxp = 0x04;
constexpr uint8_t kMfrInfineon = 0x05;
constexpr uint8_t kMfrTi = 0x07;
constexpr uint8_t kMfrFujitsu = 0x08;
constexpr uint8_t kMfrEm = 0x16;

// Card-information format codes of a select.
constexpr uint8_t kCardInfoIso14443A_Ats = 1;
// Formats 1, 2 and 3 lead to the rules F01, F02 and F03, and each rule reads only the
// card-information accessors of its own format.
constexpr uint8_t kCardInfoIso14443B = 2;
constexpr uint8_t kCardInfoIso14443A_SakOnly = 3;
// This format is decided by its code alone; no further card data is read.
constexpr uint8_t kCardInfoTagValueAddr = 4;

// Handler ids of TagDriverForSelect 1..11, indexed by the driver less 1.
constexpr uint32_t kDriverTypes[] = {
    ThIso14443_4::kTypeId,                    // 1
    ThIso14443_3_NXP_MifareClassic::kTypeId,  // 2
    ThIso14443_3_NXP_MifareUltralight::kTypeId,
    ThIso14443_3_NXP_MifarePlusSL1::kTypeId,
    ThIso14443_4_NXP_MifarePlusSL1::kTypeId,
    ThIso14443_3_NXP_MifarePlusSL2::kTypeId,
    ThIso14443_4_NXP_MifarePlusSL2::kTypeId,
    ThIso14443_4_NXP_MifarePlusSL3::kTypeId,
    ThIso14443_4_NXP_MifareDesfire::kTypeId,
    ThIso14443_3_Infineon_Myd::kTypeId,
    ThIso14443_3_Infineon_MydMove::kTypeId,  // 11
};
// The number 11 stands again in the range check of getTagHandlerTypeByTagDriver. A new driver
// needs its table row at the right place, and both numbers raised together.
static_assert(sizeof(kDriverTypes) / sizeof(kDriverTypes[0]) == 11, "one id per tag driver 1..11");

// The maker rules read IDD bytes 2 and 3 of an ISO 15693 UID (most
// significant byte first).
constexpr size_t kIso15693MinIdd = 4;
// The ISO 14443-A rules of a double-size UID read IDD bytes 6 and 7.
constexpr size_t kIso14443AMinIdd = 8;

// Reads without a length check, so a caller must first have seen at least kIso15693MinIdd bytes.
// Byte 1, just before it, holds the maker code.
inline uint8_t chipByte(const TagItem& item) { return item.idd[2]; }
// Has the same precondition as chipByte. Only the NXP rule needs this byte, and it is the reason
// why the minimum is four bytes and not three.
inline uint8_t chipByte2(const TagItem& item) { return item.idd[3]; }

// IC manufacturer code of a double-size ISO 14443-A UID (IDD byte 7), -1
// when the IDD is too short to hold it.
int doubleSizeMfr(const TagItem& item) { return item.idd.size() >= kIso14443AMinIdd ? item.idd[7] : -1; }

}  // namespace

// Tests the number only, both ends included: 20 and 99 pass, 19 and 100 do not. It does not tell
// whether createTagHandler has a class for the id, and an ISO 14443 handler with an id outside the
// range would not be recognised here.
bool ReaderBase::isIso14443TagHandlerType(uint32_t thType) { return thType >= 20 && thType <= 99; }

// First decision, made from the inventory record alone. Only ISO 15693 looks into the IDD; every
// other type is settled by its type code.
uint32_t ReaderBase::getTagHandlerType(const TagItem& item) {
    switch (item.trType) {
        case kTrIso15693:
            return getTagHandlerTypeIso15693(item);
        // The chip cannot be told from the type code, so both get the family's generic id. After a
        // select, getTagHandlerTypeByCardInfo can give a finer one.
        case kTrIso14443A:
        case kTrIso14443B:
            return ThIso14443::kTypeId;
        case kTrJewel:
            return ThIso14443_2_Innovision_Jewel::kTypeId;
        case kTrIso18000_3M3:
            return ThIso18000_3M3::kTypeId;
        case kTrStmSr176:
            return ThIso14443_2_STM_SR176::kTypeId;
        case kTrStmSrixx:
            return ThIso14443_2_STM_SRIxx::kTypeId;
        case kTrInnovatron:
            return ThIso14443_Innovatron::kTypeId;
        case kTrAskCtx:
            return ThIso14443_3_ASK_CTx::kTypeId;
        case kTrEpcClass1Gen2:
            return ThEpcClass1Gen2::kTypeId;
        default:
            return ThBase::kTypeId;
    }
}

// Dispatches on the maker code in IDD byte 1. An IDD that starts E0 04 01 10 goes to the NXP rule,
// where byte 2 is 1 and byte 3 has only bit 0x10 of the two tested, which gives
// ThIso15693_NXP_IcodeSLIX.
uint32_t ReaderBase::getTagHandlerTypeIso15693(const TagItem& item) {
    // This check also covers the read of byte 1 below. A three-byte IDD therefore gets the plain
    // ISO 15693 id even if its maker is known, while a direct call of the maker's rule would give
    // the maker's generic id.
    if (item.idd.size() < kIso15693MinIdd) return ThIso15693::kTypeId;
    switch (item.idd[1]) {
        case kMfrStm:
            return getTagHandlerTypeIso15693Stm(item);
        case kMfrNxp:
            return getTagHandlerTypeIso15693Nxp(item);
        case kMfrInfineon:
            return getTagHandlerTypeIso15693Inf(item);
        case kMfrTi:
            return getTagHandlerTypeIso15693Ti(item);
        case kMfrFujitsu:
            return getTagHandlerTypeIso15693Fuj(item);
        case kMfrEm:
            return getTagHandlerTypeIso15693Em(item);
        default:
            return ThIso15693::kTypeId;
    }
}

// Each maker rule gives the maker's generic id for an IDD too short to name
// a chip, so a direct call with a short record reads nothing past its end.

uint32_t ReaderBase::getTagHandlerTypeIso15693Stm(const TagItem& item) {
    if (item.idd.size() < kIso15693MinIdd) return ThIso15693_STM::kTypeId;
    const uint8_t c = chipByte(item);
    // Clearing the two low bits lets one comparison cover four chip codes: 0x20 stands for 0x20 to
    // 0x23, 0x28 for 0x28 to 0x2B.
    const uint8_t chip = c & 0xFC;
    if (chip == 0x20 || chip == 0x40) return ThIso15693_STM_LRI2K::kTypeId;
    if (chip == 0x28) return ThIso15693_STM_LRIS2K::kTypeId;
    if (chip == 0x2C) return ThIso15693_STM_M24LR64R::kTypeId;
    if (chip == 0x44) return ThIso15693_STM_LRIS64K::kTypeId;
    // Covers 0x4C to 0x4F and, as 0x58 and 0x5C are neighbours, the whole run 0x58 to 0x5F.
    if (chip == 0x4C || chip == 0x58 || chip == 0x5C) return ThIso15693_STM_M24LRxxER::kTypeId;
    // Tests the unmasked byte, but the two ranges are again full groups of four, equal to chip
    // being 0x24 or 0x50. No group appears in two rules, so the order of these tests does not
    // matter. Code 0x26 masks to 0x24, matches nothing above and is caught here.
    if ((c >= 0x24 && c <= 0x27) || (c >= 0x50 && c <= 0x53)) return ThIso15693_STM_ST25DVxxK::kTypeId;
    return ThIso15693_STM::kTypeId;
}

// Byte 2 picks the product group and bits of byte 3 the member within it. A group other than 1 to
// 3 gets the maker's generic id.
uint32_t ReaderBase::getTagHandlerTypeIso15693Nxp(const TagItem& item) {
    if (item.idd.size() < kIso15693MinIdd) return ThIso15693_NXP::kTypeId;
    const uint8_t c = chipByte(item);
    const uint8_t d = chipByte2(item);
    switch (c) {
        case 1:
            // Only bits 0x10 and 0x08 count, the others are ignored: 0x90 is treated like 0x10 and
            // gives ThIso15693_NXP_IcodeSLIX.
            switch (d & 0x18) {
                case 0x00:
                    return ThIso15693_NXP_IcodeSLI::kTypeId;
                case 0x10:
                    return ThIso15693_NXP_IcodeSLIX::kTypeId;
                case 0x08:
                    return ThIso15693_NXP_IcodeSLIX2::kTypeId;
                // The mask leaves four possible values and three have a case, so only both bits
                // set arrive here. Writing it as a default also gives every path of the inner
                // switch a return.
                default:  // 0x18
                    return ThIso15693_NXP_IcodeDNA::kTypeId;
            }
        case 2:
            // Unlike group 1, this group looks at bit 0x10 alone: 0x18 and 0x10 both give
            // ThIso15693_NXP_IcodeSLIX_S, 0x08 gives ThIso15693_NXP_IcodeSLI_S.
            return (d & 0x10) != 0 ? ThIso15693_NXP_IcodeSLIX_S::kTypeId : ThIso15693_NXP_IcodeSLI_S::kTypeId;
        case 3:
            // Same test as for group 2, with the ids of the L types.
            return (d & 0x10) != 0 ? ThIso15693_NXP_IcodeSLIX_L::kTypeId : ThIso15693_NXP_IcodeSLI_L::kTypeId;
        default:
            return ThIso15693_NXP::kTypeId;
    }
}

uint32_t ReaderBase::getTagHandlerTypeIso15693Inf(const TagItem& item) {
    if (item.idd.size() < kIso15693MinIdd) return ThIso15693_Infineon::kTypeId;
    // Bits 1 to 4 must be clear; bit 0 and the top three bits are ignored. So 0x01 and 0xE1 give
    // the my-d id, while 0x02 gives the generic one.
    return (chipByte(item) & 0x1E) == 0 ? ThIso15693_Infineon_Myd::kTypeId : ThIso15693_Infineon::kTypeId;
}

uint32_t ReaderBase::getTagHandlerTypeIso15693Ti(const TagItem& item) {
    if (item.idd.size() < kIso15693MinIdd) return ThIso15693_TI::kTypeId;
    const uint8_t c = chipByte(item);
    // Matches the whole high nibble, that is 0xC0 to 0xCF.
    if ((c & 0xF0) == 0xC0) return ThIso15693_TI_TagItHfiPro::kTypeId;
    // Bit 7 is left out of the mask, so both 0x00 to 0x0F and 0x80 to 0x8F match. A code 0xCx has
    // bit 0x40 set and could not match here, so the two tests do not depend on their order.
    if ((c & 0x70) == 0) return ThIso15693_TI_TagItHfiPlus::kTypeId;
    return ThIso15693_TI::kTypeId;
}

uint32_t ReaderBase::getTagHandlerTypeIso15693Fuj(const TagItem& item) {
    if (item.idd.size() < kIso15693MinIdd) return ThIso15693_Fujitsu::kTypeId;
    // Accepts the codes 0, 1 and 2; the byte is unsigned, so no lower bound is needed.
    return chipByte(item) <= 2 ? ThIso15693_Fujitsu_MB89R1xx::kTypeId : ThIso15693_Fujitsu::kTypeId;
}

uint32_t ReaderBase::getTagHandlerTypeIso15693Em(const TagItem& item) {
    if (item.idd.size() < kIso15693MinIdd) return ThIso15693_EM::kTypeId;
    // Bits 2 to 6 must read 0x04, while bits 0, 1 and 7 are ignored: 0x04 to 0x07 and 0x84 to 0x87
    // match, 0x08 does not.
    return (chipByte(item) & 0x7C) == 0x04 ? ThIso15693_EM_EM4034::kTypeId : ThIso15693_EM::kTypeId;
}

// The application's choice replaces all inspection: no transponder data is passed in, so nothing
// here checks that the driver suits the card.
uint32_t ReaderBase::getTagHandlerTypeByTagDriver(TagDriverForSelect driver) {
    // As an unsigned number a negative value becomes very large, so the upper limit below rejects
    // it too.
    const uint32_t value = static_cast<uint32_t>(driver);
    // Keeps the table index within 0 to 10. Value 0 would otherwise wrap around when 1 is
    // subtracted.
    if (value < 1 || value > 11) return ThBase::kTypeId;
    // Driver 1 reads entry 0 and driver 11 entry 10, so the order of the table rows is part of the
    // interface and must not be changed.
    return kDriverTypes[value - 1];
}

// Second decision, made after an ISO 14443 select. The format code tells which part of the card
// information is filled in, so it must be looked at before any f01, f02 or f03 accessor is used.
uint32_t ReaderBase::getTagHandlerTypeByCardInfo(const TagItem& item, const CardInfo14443& cardInfo) {
    switch (cardInfo.format) {
        case kCardInfoIso14443A_Ats:
            return getTagHandlerTypeByCardInfoF01(item, cardInfo);
        case kCardInfoIso14443B:
            return getTagHandlerTypeByCardInfoF02(item, cardInfo);
        case kCardInfoIso14443A_SakOnly:
            return getTagHandlerTypeByCardInfoF03(item, cardInfo);
        case kCardInfoTagValueAddr:
            return ThIso14443_Innovatron::kTypeId;
        // An unknown format adds no knowledge, so the result is the same generic id that the
        // inventory gives for types A and B.
        default:
            return ThIso14443::kTypeId;
    }
}

// ISO 14443-A with answer to select: a card that speaks ISO 14443-4 (SAK bit
// 0x20), told apart by its ATQA and, for MIFARE Plus in security level 3,
// by the historical bytes of its ATS.
uint32_t ReaderBase::getTagHandlerTypeByCardInfoF01(const TagItem& item, const CardInfo14443& cardInfo) {
    // A negative value means that no UID information is there. It must be caught before the mask
    // below, because -1 & 0x03 is 3 and would pass for a triple-size UID.
    if (item.iso14443A_UidInfo < 0) return ThBase::kTypeId;
    // The ISO 14443-4 handlers below need a card that announces that protocol. Without the bit the
    // data does not fit this format, and the base handler id is given instead of a guess.
    if ((cardInfo.f01_Sak() & 0x20) == 0) return ThBase::kTypeId;
    const uint16_t atqa = cardInfo.f01_Atqa();
    // The two low bits hold the UID size, and higher bits are ignored. Values 2 and 3 both take
    // the default branch.
    switch (item.iso14443A_UidInfo & 0x03) {
        case 0:  // single-size UID
            // These ATQA values are not enough to name the chip, so the check of the card
            // information for security level 3 decides between the special and the general
            // handler.
            if (atqa == 0x0002 || atqa == 0x0004)
                return cardInfo.f01_IsMifarePlusSL3() ? ThIso14443_4_NXP_MifarePlusSL3::kTypeId
                                                      : ThIso14443_4::kTypeId;
            // The helper serves here only to fetch IDD byte 7 with its length check; the value
            // compared is not one of the maker codes above. With fewer than eight bytes it returns
            // -1, which cannot equal 0x80, and the general ISO 14443-4 id results.
            if (atqa == 0x0304)
                return doubleSizeMfr(item) == 0x80 ? ThIso14443_4_NXP_MifareDesfire::kTypeId : ThIso14443_4::kTypeId;
            return ThIso14443_4::kTypeId;
        case 1:  // double-size UID
            // The ATQA values below are interpreted for this maker only. An IDD too short yields
            // -1 and leaves here as well, like a card of another maker.
            if (doubleSizeMfr(item) != kMfrNxp) return ThIso14443_4::kTypeId;
            if (atqa == 0x0042 || atqa == 0x0044)
                return cardInfo.f01_IsMifarePlusSL3() ? ThIso14443_4_NXP_MifarePlusSL3::kTypeId
                                                      : ThIso14443_4::kTypeId;
            // With the maker already confirmed, the ATQA alone settles it; no historical bytes are
            // consulted.
            if (atqa == 0x0344) return ThIso14443_4_NXP_MifareDesfire::kTypeId;
            return ThIso14443_4::kTypeId;
        default:  // triple size
            return ThIso14443_4::kTypeId;
    }
}

// ISO 14443-B: bit 0 of the protocol type tells that the card speaks
// ISO 14443-4.
uint32_t ReaderBase::getTagHandlerTypeByCardInfoF02(const TagItem&, const CardInfo14443& cardInfo) {
    // The other bits of the protocol type are ignored: 0x21 gives ThIso14443_4, 0x20 gives
    // ThIso14443_3. The inventory record plays no part, which is why its parameter has no name.
    return (cardInfo.f02_ProtocolType() & 0x01) != 0 ? ThIso14443_4::kTypeId : ThIso14443_3::kTypeId;
}

// ISO 14443-A without answer to select: a memory card, told apart by its SAK
// and, for a double-size UID, by its IC manufacturer.
uint32_t ReaderBase::getTagHandlerTypeByCardInfoF03(const TagItem& item, const CardInfo14443& cardInfo) {
    // Same guard as in the F01 rule: it has to come before the mask, which would turn -1 into a
    // triple-size UID.
    if (item.iso14443A_UidInfo < 0) return ThBase::kTypeId;
    const uint8_t sak = cardInfo.f03_Sak();
    switch (item.iso14443A_UidInfo & 0x03) {
        case 0:  // single-size UID
            // The maker is not looked up for a single-size UID, so the SAK decides alone.
            switch (sak) {
                case 0x00:
                    // The meaning of SAK 0x00 depends on the UID size: here it gives the my-d id,
                    // while a double-size UID of NXP with the same SAK gives MIFARE Ultralight.
                    return ThIso14443_3_Infineon_Myd::kTypeId;
                case 0x08:
                case 0x09:
                case 0x18:
                // Listed for single-size UIDs only; with a double-size UID, SAK 0x88 ends at the
                // general ISO 14443-3 id.
                case 0x88:
                    return ThIso14443_3_NXP_MifareClassic::kTypeId;
                case 0x10:
                case 0x11:
                    return ThIso14443_3_NXP_MifarePlusSL2::kTypeId;
                default:
                    return ThIso14443_3::kTypeId;
            }
        case 1: {  // double-size UID
            // Kept as an int so that -1, for an IDD too short, stays distinct from every byte
            // value and matches no maker.
            const int mfr = doubleSizeMfr(item);
            if (mfr == kMfrNxp) {
                switch (sak) {
                    case 0x08:
                    case 0x09:
                    case 0x18:
                        return ThIso14443_3_NXP_MifareClassic::kTypeId;
                    case 0x00:
                        return ThIso14443_3_NXP_MifareUltralight::kTypeId;
                    case 0x10:
                    case 0x11:
                        return ThIso14443_3_NXP_MifarePlusSL2::kTypeId;
                    default:
                        return ThIso14443_3::kTypeId;
                }
            }
            // Byte 6 can be read without another length check, because the helper returns this
            // maker code only when the IDD has at least eight bytes. Both bits of the mask must be
            // set: 0x3A gives ThIso14443_3_Infineon_MydMove, 0x1A the general id.
            if (mfr == kMfrInfineon)
                return (item.idd[6] & 0x30) == 0x30 ? ThIso14443_3_Infineon_MydMove::kTypeId : ThIso14443_3::kTypeId;
            return ThIso14443_3::kTypeId;  // another maker, or an IDD too short
        }
        default:  // triple size
            return ThIso14443_3::kTypeId;
    }
}

// Turns an id from the decision functions into a new object bound to this reader. The raw pointer
// goes to the caller, and this function keeps no record of it. An id that a decision function can
// return needs a case here, or its tag silently gets the base handler. Two classes with the same
// kTypeId would not compile, as case labels must differ.
ThBase* ReaderBase::createTagHandler(uint32_t thType, const TagItem& item, const CardInfo14443& cardInfo) {
    switch (thType) {
        case ThEpcClass1Gen2::kTypeId:
            return new ThEpcClass1Gen2(this, item);
        case ThIso18000_3M3::kTypeId:
            return new ThIso18000_3M3(this, item);

        // The ISO 14443 classes also receive the card information of the select, which the other
        // families do without.
        case ThIso14443::kTypeId:
            return new ThIso14443(this, item, cardInfo);
        case ThIso14443_Innovatron::kTypeId:
            return new ThIso14443_Innovatron(this, item, cardInfo);
        case ThIso14443_2::kTypeId:
            return new ThIso14443_2(this, item, cardInfo);
        case ThIso14443_2_Innovision_Jewel::kTypeId:
            return new ThIso14443_2_Innovision_Jewel(this, item, cardInfo);
        case ThIso14443_2_STM_SR176::kTypeId:
            return new ThIso14443_2_STM_SR176(this, item, cardInfo);
        case ThIso14443_2_STM_SRIxx::kTypeId:
            return new ThIso14443_2_STM_SRIxx(this, item, cardInfo);
        case ThIso14443_3::kTypeId:
            return new ThIso14443_3(this, item, cardInfo);
        case ThIso14443_3_Infineon_Myd::kTypeId:
            return new ThIso14443_3_Infineon_Myd(this, item, cardInfo);
        case ThIso14443_3_Infineon_MydMove::kTypeId:
            return new ThIso14443_3_Infineon_MydMove(this, item, cardInfo);
        case ThIso14443_3_NXP_MifareClassic::kTypeId:
            return new ThIso14443_3_NXP_MifareClassic(this, item, cardInfo);
        case ThIso14443_3_NXP_MifareUltralight::kTypeId:
            return new ThIso14443_3_NXP_MifareUltralight(this, item, cardInfo);
        case ThIso14443_3_NXP_MifarePlusSL1::kTypeId:
            return new ThIso14443_3_NXP_MifarePlusSL1(this, item, cardInfo);
        case ThIso14443_3_NXP_MifarePlusSL2::kTypeId:
            return new ThIso14443_3_NXP_MifarePlusSL2(this, item, cardInfo);
        case ThIso14443_3_ASK_CTx::kTypeId:
            return new ThIso14443_3_ASK_CTx(this, item, cardInfo);
        case ThIso14443_4::kTypeId:
            return new ThIso14443_4(this, item, cardInfo);
        case ThIso14443_4_NXP_MifareDesfire::kTypeId:
            return new ThIso14443_4_NXP_MifareDesfire(this, item, cardInfo);
        case ThIso14443_4_NXP_MifarePlusSL1::kTypeId:
            return new ThIso14443_4_NXP_MifarePlusSL1(this, item, cardInfo);
        case ThIso14443_4_NXP_MifarePlusSL2::kTypeId:
            return new ThIso14443_4_NXP_MifarePlusSL2(this, item, cardInfo);
        case ThIso14443_4_NXP_MifarePlusSL3::kTypeId:
            return new ThIso14443_4_NXP_MifarePlusSL3(this, item, cardInfo);

        // From here on the handlers are built from the inventory record alone; cardInfo is not
        // used.
        case ThIso15693::kTypeId:
            return new ThIso15693(this, item);
        case ThIso15693_STM::kTypeId:
            return new ThIso15693_STM(this, item);
        case ThIso15693_STM_LRIS2K::kTypeId:
            return new ThIso15693_STM_LRIS2K(this, item);
        case ThIso15693_STM_M24LR64R::kTypeId:
            return new ThIso15693_STM_M24LR64R(this, item);
        case ThIso15693_STM_LRIS64K::kTypeId:
            return new ThIso15693_STM_LRIS64K(this, item);
        case ThIso15693_STM_M24LRxxER::kTypeId:
            return new ThIso15693_STM_M24LRxxER(this, item);
        case ThIso15693_STM_LRI2K::kTypeId:
            return new ThIso15693_STM_LRI2K(this, item);
        case ThIso15693_STM_ST25DVxxK::kTypeId:
            return new ThIso15693_STM_ST25DVxxK(this, item);
        case ThIso15693_NXP::kTypeId:
            return new ThIso15693_NXP(this, item);
        case ThIso15693_NXP_IcodeSLI::kTypeId:
            return new ThIso15693_NXP_IcodeSLI(this, item);
        case ThIso15693_NXP_IcodeSLIX2::kTypeId:
            return new ThIso15693_NXP_IcodeSLIX2(this, item);
        case ThIso15693_NXP_IcodeSLIX::kTypeId:
            return new ThIso15693_NXP_IcodeSLIX(this, item);
        case ThIso15693_NXP_IcodeDNA::kTypeId:
            return new ThIso15693_NXP_IcodeDNA(this, item);
        case ThIso15693_NXP_IcodeSLI_S::kTypeId:
            return new ThIso15693_NXP_IcodeSLI_S(this, item);
        case ThIso15693_NXP_IcodeSLIX_S::kTypeId:
            return new ThIso15693_NXP_IcodeSLIX_S(this, item);
        case ThIso15693_NXP_IcodeSLI_L::kTypeId:
            return new ThIso15693_NXP_IcodeSLI_L(this, item);
        case ThIso15693_NXP_IcodeSLIX_L::kTypeId:
            return new ThIso15693_NXP_IcodeSLIX_L(this, item);
        case ThIso15693_Infineon::kTypeId:
            return new ThIso15693_Infineon(this, item);
        case ThIso15693_Infineon_Myd::kTypeId:
            return new ThIso15693_Infineon_Myd(this, item);
        case ThIso15693_TI::kTypeId:
            return new ThIso15693_TI(this, item);
        case ThIso15693_TI_TagItHfiPlus::kTypeId:
            return new ThIso15693_TI_TagItHfiPlus(this, item);
        case ThIso15693_TI_TagItHfiPro::kTypeId:
            return new ThIso15693_TI_TagItHfiPro(this, item);
        case ThIso15693_Fujitsu::kTypeId:
            return new ThIso15693_Fujitsu(this, item);
        case ThIso15693_Fujitsu_MB89R1xx::kTypeId:
            return new ThIso15693_Fujitsu_MB89R1xx(this, item);
        case ThIso15693_EM::kTypeId:
            return new ThIso15693_EM(this, item);
        case ThIso15693_EM_EM4034::kTypeId:
            return new ThIso15693_EM_EM4034(this, item);

        // A forgotten case is not reported at build time or at run time: it shows only as a tag
        // that gets a ThBase instead of its special handler.
        default:  // 1, and every id without a class of its own
            return new ThBase(this, item);
    }
}

// The null test comes first and stops the evaluation, so a missing handler counts as not selected.
// Otherwise the result is whatever the handler's setTagSelected reports.
bool ReaderBase::selectTagHandler(ThBase* handler) { return handler != nullptr && handler->setTagSelected(); }

}  // namespace Internal
}  // namespace KELM
