// Name tables of IC manufacturers (ISO/IEC 7816-6 codes, carried by ISO 15693
// and ISO 14443 UIDs and by TIDs of class E0 and E3) and of EPC mask designers
// (9-bit ids of class E2 TIDs).
#include <algorithm>

#include "KelmTagItem.h"
#include "zkHelper.h"

namespace KELM {

namespace {

// One table row. text points to a string literal, so a pointer handed out by lookUp stays valid
// for the whole run.
struct Name {
    int code;
    const char* text;
};

// Both tables are sorted by code.
const Name kManufacturers[] = {
    {0x01, "Motorola"},
    {0x02, "STMicroelectronics SA"},
    {0x03, "Hitachi, Ltd."},
    {0x04, "NXP Semiconductors"},
    {0x05, "Infineon Technologies AG"},
    {0x06, "Cylink"},
    {0x07, "Texas Instruments"},
    {0x08, "Fujitsu Limited"},
    {0x09, "Matsushita Electronics Corporation"},
    {0x0A, "NEC"},
    {0x0B, "OKI Electric Industry Co. Ltd."},
    {0x0C, "Toshiba Corporation"},
    {0x0D, "Mitsubishi Electric Corporation"},
    {0x0E, "Samsung Electronics Co. Ltd"},
    {0x0F, "Hyundai Electronics Industries Co. Ltd."},
    {0x10, "LG-Semiconductors Co. Ltd"},
    {0x11, "Emosyn-EM Microelectronics"},
    {0x12, "INSIDE Technology"},
    {0x13, "ORGA Kartensysteme GmbH"},
    {0x14, "SHARP Corporation"},
    {0x15, "Microchip Technology Inc"},
    {0x16, "EM Microelectronic-Marin SA"},
    {0x18, "ZMD AG"},
    {0x19, "XICOR, Inc."},
    {0x1A, "Sony Corporation"},
    {0x1B, "Malaysia Microelectronic Solutions Sdn. Bhd"},
    {0x1C, "Emosyn"},
    {0x1D, "Shanghai Fudan Microelectronics Co. Ltd."},
    {0x1E, "Magellan Technology Pty Limited"},
    {0x1F, "Melexis NV BO"},
    {0x20, "Renesas Technology Corp."},
    {0x21, "TAGSYS"},
    {0x22, "Transcore"},
    {0x23, "Shanghai belling corp., ltd."},
    {0x24, "Masktech Germany GmbH"},
    {0x25, "Innovision Research and Technology Plc"},
    {0x26, "Hitachi ULSI Systems Co. Ltd."},
    {0x27, "Cypak AB"},
    {0x28, "Ricoh"},
    {0x29, "ASK"},
    {0x2A, "Unicore Microsystems, LLC"},
    {0x2C, "Impinj, Inc."},
    {0x2D, "RightPlug Alliance"},
    {0x2E, "Broadcom Corporation"},
    {0x2F, "MStar Semiconductor, Inc"},
    {0x30, "eeDar Technology Inc."},
    {0x31, "RFIDsec"},
    {0x32, "Schweizer Electronic AG"},
    {0x33, "AMIC Technology Corp"},
    {0x34, "Mikron JSC"},
    {0x35, "Fraunhofer Institute of Photonic Microsystems"},
    {0x37, "Kovio"},
    {0x38, "HMT Microelectronic"},
    {0x39, "Silicon Craft Technology"},
    {0x3A, "Advanced Film Device Inc."},
    {0x3B, "Nitecrest Ltd"},
    {0x3C, "Verayo Inc."},
    {0x3D, "HID Global"},
    {0x3E, "Productivity Engineering Gmbh"},
    {0x3F, "Austriamicrosystems AG"},
    {0x40, "Gemalto SA"},
    {0x41, "Renesas Electronics Corporation"},
    {0x42, "3Alogics Inc"},
    {0x43, "Top TroniQ Asia Limited"},
    {0x44, "Gentag Inc"},
    {0x45, "Invengo Information Technology Co. Ltd."},
    {0x46, "Guangzhou Sysur Microelectronics Inc"},
    {0x47, "CEITEC S.A."},
    {0x48, "Shanghai Quanray Electronics Co. Ltd."},
    {0x49, "MediaTek Inc"},
    {0x4A, "Angstrem PJSC"},
    {0x4B, "Celisic Semiconductor Limited"},
    {0x4C, "LEGIC Identsystems AG"},
    {0x4D, "Balluff GmbH"},
    {0x4E, "Oberthur Technologies"},
    {0x4F, "Silterra Malaysia Sdn. Bhd."},
    {0x50, "DELTA Danish Electronics, Light & Acoustics"},
    {0x51, "Giesecke & Devrient GmbH"},
    {0x52, "Shenzhen China Vision Microelectronics Co. Ltd."},
    {0x53, "Shanghai Feiju Microelectronics Co. Ltd."},
    {0x54, "Intel Corporation"},
    {0x55, "Microsensys GmbH"},
    {0x56, "Sonix Technology Co. Ltd."},
    {0x57, "Qualcomm Technologies Inc"},
    {0x58, "Realtek Semiconductor Corp"},
    {0x59, "Freevision Technologies Co. Ltd."},
    {0x5A, "Giantec Semiconductor Inc"},
    {0x5B, "JSC Angstrem-T"},
    {0x5C, "STARCHIP"},
    {0x5D, "SPIRTECH"},
    {0x5E, "GANTNER Electronic GmbH"},
    {0x5F, "Nordic Semiconductor"},
    {0x60, "Verisiti Inc"},
    {0x61, "Wearlinks Technology Inc"},
    {0x62, "Userstar Information Systems Co. Ltd."},
    {0x63, "Pragmatic Printing Ltd."},
    {0x64, "Associacao do Laboratorio de Sistemas Integraveis Tecnologico - LSI-TEC"},
    {0x65, "Tendyron Corporation"},
    {0x66, "MUTO Smart Co. Ltd."},
    {0x67, "ON Semiconductor"},
    {0x68, "TUEBITAK BILGE"},
    {0x69, "Huada Semiconductor Co. Ltd."},
    {0x6A, "SEVENEY"},
    {0x6B, "ISSM"},
    {0x6C, "Wisesec Ltd."},
    {0x7E, "Holtek"},
};

// Ids 10 and 17 to 22 have no row, so lookUp gives null for them. A new row must go in at its
// place in code order, or the binary search may miss it and its neighbours.
const Name kMaskDesigners[] = {
    {1, "Impinj"},
    {2, "Texas Instruments"},
    {3, "Alien Technology"},
    {4, "Intelleflex"},
    {5, "Microchip Technology Inc"},
    {6, "NXP Semiconductors"},
    {7, "STMicroelectronics SA"},
    {8, "EP Microelectronics"},
    {9, "Motorola"},
    {11, "EM Microelectronic-Marin SA"},
    {12, "Renesas Technology"},
    {13, "MStar"},
    {14, "Tyco International"},
    {15, "Quanray Electronics"},
    {16, "Fujitsu Limited"},
    {23, "Tego"},
};

// Binary search over either table, with N deduced from the array, so adding a row needs no count
// to be changed. Returns the text of the row, or null when no row has exactly this code.
template <size_t N>
const char* lookUp(const Name (&table)[N], int code) {
    const Name* end = table + N;
    // lower_bound hands the comparison a row and the searched value, in that order, so a bare int
    // can be looked up without building a Name.
    const Name* it = std::lower_bound(table, end, code, [](const Name& n, int c) { return n.code < c; });
    // The search stops at the first row whose code is not below the one asked for, which need not
    // be a match. Code 0x17 stops at the row of 0x18 and gives null; 0x7F lies behind the last row
    // and gives end, which must be ruled out before the row is read.
    return (it != end && it->code == code) ? it->text : nullptr;
}

}  // namespace

// A code without a row still gives a text, with the number in decimal: 0x17 becomes "Unknown
// Manufacturer Code (23)".
std::string Iec7816_MfrCode::toString(int code) {
    if (const char* name = lookUp(kManufacturers, code)) return name;
    return "Unknown Manufacturer Code (" + std::to_string(code) + ")";
}

// Reads an id from the TID inside idd, then lets the flag of that id choose the table: mask
// designers when it is set, ISO/IEC 7816-6 manufacturers otherwise. The result is empty without a
// TID, for a negative id and for a mask designer without a row.
std::string TagItem::epcC1G2_MaskDesignerName() const {
    // Has to come before tidIndex() is used as an offset into idd.
    if (!hasTid4()) return std::string();
    const int id = ZkHelper::epcC1G2_MaskDesignerIDFromTid(idd.data() + tidIndex());
    // A negative id stands for no result and must not reach the flag test or the manufacturer
    // lookup, which would turn it into an "Unknown Manufacturer Code" text.
    if (id < 0) return std::string();
    if (ZkHelper::epcC1G2_MaskDesignerIDFlag(id) != 0) {
        // The search takes the value extracted from id, not id itself, because the rows hold the
        // bare designer numbers 1 to 23.
        const char* name = lookUp(kMaskDesigners, ZkHelper::epcC1G2_MaskDesignerIDValue(id));
        // An unlisted designer gives an empty text, unlike an unlisted manufacturer code below, so
        // a caller cannot expect the number in the result here. The null test is needed because a
        // std::string must not be built from a null pointer.
        return name != nullptr ? name : std::string();
    }
    // Classes E0 and E3 carry an ISO/IEC 7816-6 manufacturer code in TID byte 1.
    return Iec7816_MfrCode::toString(id);
}

}  // namespace KELM
