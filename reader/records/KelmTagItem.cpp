/*
 * Derives manufacturer, EPC and TID views from the raw identifier bytes and the codes reported
 * with them. The manufacturer methods pick one byte of idd by transponder type; the EPC and TID
 * methods split idd at tidIndex, which comes from the PC word. No result is stored, so each call
 * reflects the fields as they are at that moment.
 */
#include "KelmTagItem.h"

#include "discovery/HexConvert.h"
#include "zkHelper.h"

namespace KELM {

namespace {

constexpr int32_t kTrIso15693 = 0x03;
constexpr int32_t kTrIso14443A = 0x04;
constexpr int32_t kTrIso18000_3M3 = 0x09;
constexpr int32_t kTrEpcC1G2 = 0x84;

std::string toHex(const std::vector<uint8_t>& bytes) {
    std::string text;
    Utility::HexConvert::vectorToString(bytes, text, 0);
    return text;
}

}  // namespace

TagItem::TagItem() { clear(); }

void TagItem::clear() {
    idd.clear();
    trType = -1;
    iso15693_Byte0 = iso15693_Dsfid = iso15693_Byte2 = iso15693_Byte3 = -1;
    iso14443A_Flags = iso14443A_UidInfo = -1;
    iso14443B_ProtocolInfo = -1;
    stmSr_Info = -1;
    innovatron_Verlog = innovatron_Config = -1;
    innovatron_Atr.clear();
    askCtx_ProductCode = askCtx_FabCode = askCtx_AppCode = askCtx_EmbedderCode = -1;
    iddType = -1;
    epcC1G2_Pc = 0;
    epcC1G2_XpcW1 = 0;
    rssiItems.clear();
}

std::string TagItem::iddToHexString() const { return toHex(idd); }

// Each branch checks the length of idd before indexing, so a truncated identifier gives -1 and
// manufacturerName then returns an empty string.
int32_t TagItem::iec7816_MfrCode() const {
    switch (trType) {
    case kTrIso15693: return idd.size() >= 2 ? idd[1] : -1;
    case kTrIso14443A:
        // Inventory records put a 10-byte UID in bytes 0..9 and a 7-byte UID
        // in bytes 1..7 of an 8-byte idd; a single-size UID has no code.
        if (iso14443A_Flags >= 0 && (iso14443A_Flags & 0x04) != 0) return idd.size() >= 10 ? idd[9] : -1;
        if (iso14443A_UidInfo >= 0 && (iso14443A_UidInfo & 0x03) != 0) return idd.size() >= 8 ? idd[7] : -1;
        return -1;
    default: return -1;
    }
}

std::string TagItem::manufacturerName() const {
    const int32_t code = iec7816_MfrCode();
    if (code < 0) return std::string();
    return Iec7816_MfrCode::toString(code);
}

bool TagItem::epcC1G2_IsExtendedPC_W1() const { return (epcC1G2_Pc & 0x0200) != 0; }

// The top five bits of the PC word count 16-bit words. PC 0x3000 gives 6 words, so the TID starts
// at byte 12; PC 0x3600 also has bit 0x0200 set, which leaves 5 words and byte 10. With no words
// but that bit set, the 16-bit result wraps to 65535 and the index becomes 131070.
uint32_t TagItem::tidIndex() const {
    const unsigned int words = epcC1G2_Pc >> 11;
    const uint16_t epcWords = static_cast<uint16_t>(words - (epcC1G2_IsExtendedPC_W1() ? 1u : 0u));
    return static_cast<uint32_t>(epcWords) * 2u;
}

bool TagItem::hasTid4() const {
    if (trType != kTrIso18000_3M3 && trType != kTrEpcC1G2) return false;
    if (iddType != 2) return false;
    // The last of the four TID bytes must exist: with the TID at byte 12, idd needs at least 16
    // bytes. The helpers called after this check receive a bare pointer and no length.
    return static_cast<size_t>(tidIndex()) + 3 < idd.size();
}

int32_t TagItem::epcC1G2_TagModelNumber() const {
    if (!hasTid4()) return -1;
    return ZkHelper::epcC1G2_TagModelNumberFromTid(idd.data() + tidIndex());
}

int32_t TagItem::epcC1G2_MaskDesignerID() const {
    if (!hasTid4()) return -1;
    return ZkHelper::epcC1G2_MaskDesignerIDValue(ZkHelper::epcC1G2_MaskDesignerIDFromTid(idd.data() + tidIndex()));
}

// Unlike hasTid4 this neither looks at trType nor demands four bytes, so it can return a TID of
// one to three bytes.
std::vector<uint8_t> TagItem::epcC1G2_TidFromIdd() const {
    if (iddType != 2) return {};
    const size_t at = tidIndex();
    if (at >= idd.size()) return {};
    return std::vector<uint8_t>(idd.begin() + static_cast<std::ptrdiff_t>(at), idd.end());
}

std::string TagItem::epcC1G2_TidToHexString() const { return toHex(epcC1G2_TidFromIdd()); }

std::vector<uint8_t> TagItem::epcC1G2_EpcFromIdd() const {
    if (iddType != 2) return idd;
    const size_t at = tidIndex();
    // An announced EPC length beyond the data is cut to what idd holds; the whole idd is then the
    // EPC and the TID view is empty.
    const size_t count = at < idd.size() ? at : idd.size();
    return std::vector<uint8_t>(idd.begin(), idd.begin() + static_cast<std::ptrdiff_t>(count));
}

std::string TagItem::epcC1G2_EpcToHexString() const { return toHex(epcC1G2_EpcFromIdd()); }

}  // namespace KELM
