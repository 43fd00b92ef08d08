// One data set of buffered read mode: the transponder plus the optional
// fields a reader can be configured to append. A field the data set does not
// carry keeps its cleared value.
#ifndef KELM_BRM_ITEM_H
#define KELM_BRM_ITEM_H

#include <cstdint>
#include <string>
#include <vector>

#include "KelmDateTime.h"
#include "KelmTagItem.h"
#include "kelmExport.h"

namespace KELM {

class KELM_API BrmItem : public TagItem {
public:
    struct KELM_API SectorDataBlocks {
        SectorDataBlocks();
        // Empties data but keeps its capacity.
        void clear();
        std::vector<uint8_t> data;  // blockCount * blockSize bytes
        uint32_t blockSize;
        uint32_t blockCount;
    };

    struct KELM_API SectorAntennas {
        SectorAntennas();
        void clear();
        int32_t antenna;   // 0
        int32_t extWord;   // 0
        int32_t extByte1;  // -1
        int32_t extByte2;  // -1
    };

    struct KELM_API SectorInput {
        SectorInput();
        void clear();
        int32_t input;     // 0
        int32_t inputExt;  // -1
    };

    struct KELM_API SectorMac {
        SectorMac();
        void clear();
        // Any byte not 0.
        bool isValid() const;
        // The address begins with the maker's organisationally unique identifier.
        bool isVarqMacAddress() const;
        // "01:02:0A:0B:C0:FF".
        std::string toString() const;
        uint8_t address[6];
    };

    struct KELM_API SectorScannerId {
        SectorScannerId();
        void clear();
        int32_t idType;  // -1
        std::string id;  // one character per byte as sent
    };

    struct KELM_API SectorDirection {
        SectorDirection();
        void clear();
        int32_t value;  // -1
    };

    BrmItem();
    void clear();

    DateTime dateTime;
    SectorDataBlocks dataBlocks;
    SectorAntennas antennas;
    SectorInput input;
    SectorMac mac;
    SectorScannerId scannerId;
    SectorDirection direction;
};

}  // namespace KELM

#endif
