// One tag event: the transponder plus the event's optional fields. The RSSI
// list of the base always holds exactly one entry, which the event parser
// fills instead of appending.
#ifndef KELM_TAG_EVENT_ITEM_H
#define KELM_TAG_EVENT_ITEM_H

#include <cstdint>
#include <vector>

#include "KelmDateTime.h"
#include "KelmTagItem.h"
#include "kelmExport.h"

namespace KELM {

class KELM_API TagEventItem : public TagItem {
public:
    struct KELM_API SectorDataBlocks {
        SectorDataBlocks();
        // Empties data but keeps its capacity.
        void clear();
        std::vector<uint8_t> data;  // blockCount * blockSize bytes
        uint32_t blockAddress;
        uint32_t blockSize;
        uint32_t blockCount;
    };

    struct KELM_API SectorInput {
        SectorInput();
        void clear();
        int32_t input;     // 0
        int32_t inputExt;  // -1
    };

    struct KELM_API SectorDirection {
        SectorDirection();
        void clear();
        int32_t value;  // -1
    };

    TagEventItem();
    // Also restores exactly one default RSSI entry and sets eventWord to 0.
    void clear();

    DateTime dateTime;
    // The reader sends the three data-block fields in the order 2, 1, 0.
    SectorDataBlocks dataBlocks[3];
    SectorInput input;
    SectorDirection direction;
    int32_t eventWord;
};

}  // namespace KELM

#endif
