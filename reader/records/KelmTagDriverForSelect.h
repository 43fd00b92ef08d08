// The transponder driver an application imposes on a select. The value is
// passed and stored as a 32-bit number; any value other than None is sent to
// the reader in the select command as the tag-driver byte.
#ifndef KELM_TAG_DRIVER_FOR_SELECT_H
#define KELM_TAG_DRIVER_FOR_SELECT_H

#include <cstdint>

namespace KELM {

enum TagDriverForSelect : uint32_t {
    // The selection goes by the transponder record.
    TagDriverForSelect_None = 0,
    // ISO 14443 drivers.
    TagDriverForSelect_Iso14443_4 = 1,
    TagDriverForSelect_Iso14443_3_MifareClassic = 2,
    TagDriverForSelect_Iso14443_3_MifareUltralight = 3,
    TagDriverForSelect_Iso14443_3_MifarePlusSL1 = 4,
    TagDriverForSelect_Iso14443_4_MifarePlusSL1 = 5,
    TagDriverForSelect_Iso14443_3_MifarePlusSL2 = 6,
    TagDriverForSelect_Iso14443_4_MifarePlusSL2 = 7,
    TagDriverForSelect_Iso14443_4_MifarePlusSL3 = 8,
    TagDriverForSelect_Iso14443_4_MifareDesfire = 9,
    TagDriverForSelect_Iso14443_3_Myd = 10,
    TagDriverForSelect_Iso14443_3_MydMove = 11,
};

static_assert(sizeof(TagDriverForSelect) == 4, "TagDriverForSelect is passed as a 32-bit number");

}  // namespace KELM

#endif
