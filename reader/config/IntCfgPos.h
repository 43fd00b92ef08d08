// The access-ID map of the connected reader's type (parameter name to access
// id: the page, start byte and length or bit field of the parameter) and the
// position of the parameter looked up last. The reader core owns one per
// reader and loads the map of each reader type it learns.
//
// Access id: seven unsigned decimal numbers separated by blanks: two leading
// numbers without further use, then page, start byte, byte length, start bit
// and bit length. Bit length 0 selects the byte form (byteLength bytes from
// startByte on); 1 to 32 a bit field whose lowest bit is bit startBit of the
// big-endian group of (startBit + bitLength + 7) / 8 bytes from startByte on.
//
// Each access id is parsed once: the result is kept beside the map entry it
// came from and used again for as long as the entry holds the same text.
//
// Not locked: the reader core's configuration lock guards every use.
#ifndef KELM_INT_CFG_POS_H
#define KELM_INT_CFG_POS_H

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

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
    // Parses an access id into the numbers; false (numbers as they were
    // when fewer than seven numbers convert) for an id that is no valid
    // byte form or bit field.
    bool fromPhysicalString(const std::string& accessId);
    // Looks the name up in the map (exact, byte by byte) and parses its id.
    bool fromLogicalString(const std::string& name);

    bool isBoolValue() const { return bitLength == 1; }
    bool isMultiBitValue() const { return bitLength > 1; }
    bool isByteFractValue() const { return bitLength != 0; }
    bool isByteValue() const { return bitLength == 0 && byteLength == 1; }
    bool isMultiByteValue() const { return bitLength == 0 && byteLength > 1; }

    // "pageAddr=1 startByte=6 byteLength=2" or, for a bit field,
    // "pageAddr=2 startByte=8 startBit=4 bitLength=2".
    std::string toLogString() const;
    // The same text for numbers held elsewhere.
    static std::string toLogString(uint32_t page, uint32_t startByte, uint32_t byteLength, uint32_t startBit,
                                   uint32_t bitLength);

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

private:
    // ---- parsed access ids, kept beside the map entries
    // What the parse of one access id came to: whether seven numbers
    // converted, whether they form a valid position, and the numbers as
    // fromPhysicalString leaves them.
    struct ParsedId {
        std::string accessId;  // the text parsed, to tell a changed entry
        bool converted = false;
        bool valid = false;
        uint32_t page = 0, startByte = 0, byteLength = 0, startBit = 0, bitLength = 0;
    };
    static void parse(const std::string& accessId, ParsedId& out);
    bool apply(const ParsedId& parsed);
    // Keyed by the address of the map entry's id text, which stays put while
    // the entry exists; a new entry at a reused address differs in its text
    // or parses alike.
    std::unordered_map<const std::string*, ParsedId> parsedIds;
};

}  // namespace Internal
}  // namespace KELM

#endif
