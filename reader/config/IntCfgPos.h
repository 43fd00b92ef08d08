// The access-ID map of the connected reader's type (parameter name to access
// id: the page, start byte and length or bit field of the parameter) and the
// position of the parameter looked up last. The reader core owns one per
// reader and loads the map of each reader type it learns.
//
// The maps of the reader models are not part of this build yet: every
// reader type leaves the map empty, so that every name lookup fails.
//
// Not locked: used by one thread of its reader at a time.
#ifndef KELM_INT_CFG_POS_H
#define KELM_INT_CFG_POS_H

#include <cstdint>
#include <map>
#include <string>

#include "kelmExport.h"

namespace KELM {
namespace Internal {

class KELM_API ConfigPosition {
public:
    ConfigPosition();
    ~ConfigPosition();
    ConfigPosition(const ConfigPosition&) = delete;
    ConfigPosition& operator=(const ConfigPosition&) = delete;

    // The numbers back to 0; the map stays.
    void clearPos();
    // Clears the numbers and loads the map of the reader type; false, with
    // an empty map, for a type without a map.
    bool setReaderType(uint32_t type);

    // Position of the parameter looked up last.
    uint32_t page;
    uint32_t startByte;
    uint32_t byteLength;  // byte form; 0 for a bit field
    uint32_t startBit;    // bit field; 0 in the byte form
    uint32_t bitLength;   // 0 selects the byte form
    std::map<std::string, std::string> accessIdMap;
};

}  // namespace Internal
}  // namespace KELM

#endif
