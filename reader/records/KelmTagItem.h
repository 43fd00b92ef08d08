// One transponder as an inventory, tag-event or buffered-read record reports
// it, with the views an application derives from its identifier data.
#ifndef KELM_TAG_ITEM_H
#define KELM_TAG_ITEM_H

#include <cstdint>
#include <string>
#include <vector>

#include "KelmRssiItem.h"
#include "kelmExport.h"

namespace KELM {

// Company names of the ISO/IEC 7816-6 IC manufacturer codes.
class KELM_API Iec7816_MfrCode {
public:
    // The registered name, or "Unknown Manufacturer Code (<code>)".
    static std::string toString(int code);
};

class KELM_API TagItem {
public:
    TagItem();
    // Every int field -1, PC and XPC words 0, all vectors emptied.
    void clear();

    // idd as upper-case hex without separator.
    std::string iddToHexString() const;
    // IC manufacturer code carried by the UID of ISO 15693 and ISO 14443-A
    // transponders, -1 when the item has none.
    int32_t iec7816_MfrCode() const;
    // Empty when there is no manufacturer code.
    std::string manufacturerName() const;

    bool epcC1G2_IsExtendedPC_W1() const;
    // Where the TID begins in an EPC-then-TID idd: the EPC length the PC word
    // announces, less the XPC_W1 word when there is one, in bytes.
    uint32_t tidIndex() const;
    // From a TID of at least four bytes of an EPC item (iddType 2), else -1.
    int32_t epcC1G2_TagModelNumber() const;
    int32_t epcC1G2_MaskDesignerID() const;
    // Mask-designer name (class E2 TIDs) or IC manufacturer name (E0, E3);
    // empty when the item carries no usable TID.
    std::string epcC1G2_MaskDesignerName() const;
    std::vector<uint8_t> epcC1G2_TidFromIdd() const;
    std::string epcC1G2_TidToHexString() const;
    std::vector<uint8_t> epcC1G2_EpcFromIdd() const;
    std::string epcC1G2_EpcToHexString() const;

    std::vector<uint8_t> idd;
    // Transponder type code as the reader reports it; negative for an empty
    // item:
    //   0x00 NXP I-Code1            0x0A STMicroelectronics SR176
    //   0x03 ISO 15693              0x0B STMicroelectronics SRIxx
    //   0x04 ISO 14443-A            0x0D Sony FeliCa
    //   0x05 ISO 14443-B            0x10 Innovatron (ISO 14443B')
    //   0x08 Innovision Jewel       0x11 ASK CTx
    //   0x09 ISO 18000-3M3          0x83 EM4222
    //   0x84 EPC Class 1 Gen 2      0xC2 barcode (idd holds the barcode bytes)
    int32_t trType;
    int32_t iso15693_Byte0;
    int32_t iso15693_Dsfid;
    int32_t iso15693_Byte2;
    int32_t iso15693_Byte3;
    int32_t iso14443A_Flags;    // bit 0x04: 10-byte UID
    int32_t iso14443A_UidInfo;  // low two bits: UID size code
    int32_t iso14443B_ProtocolInfo;
    int32_t stmSr_Info;
    int32_t innovatron_Verlog;
    int32_t innovatron_Config;
    std::vector<uint8_t> innovatron_Atr;
    int32_t askCtx_ProductCode;
    int32_t askCtx_FabCode;
    int32_t askCtx_AppCode;
    int32_t askCtx_EmbedderCode;
    int32_t iddType;  // 2: idd holds the EPC followed by the TID
    uint16_t epcC1G2_Pc;
    uint16_t epcC1G2_XpcW1;
    std::vector<RssiItem> rssiItems;

private:
    // True when idd holds an EPC item's TID of at least four bytes.
    bool hasTid4() const;
};

}  // namespace KELM

#endif
