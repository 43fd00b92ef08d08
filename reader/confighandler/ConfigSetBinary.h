// The binary image of a paged configuration memory, the place of one
// parameter in it, and sets of page numbers.
#ifndef KELM_CONFIG_SET_BINARY_H
#define KELM_CONFIG_SET_BINARY_H

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "kelmExport.h"

namespace KELM {
namespace ConfigHandler {

// Where one parameter lies in a binary configuration set: either a byte field
// or array (size bytes from byte) or a bit field (bits bits from bit upwards,
// bit 0 being the least significant bit of the big-endian number formed by the
// bytes the field covers). All five numbers 0 is the empty location.
class KELM_API ConfigMemLocation {
public:
    ConfigMemLocation();
    ConfigMemLocation(unsigned int page, unsigned int byte, unsigned int size);
    ConfigMemLocation(unsigned int page, unsigned int byte, unsigned int bit, unsigned int bits);
    // Reads "P<page>B<byte>S<size>" or "P<page>B<byte>b<bit>s<bits>" (decimal
    // numbers); any other text, or a number that does not fit in 32 bits,
    // gives the empty location.
    explicit ConfigMemLocation(const std::string& text);

    void clear();
    // The byte form when size is not 0, else the bit form when bits is not 0,
    // else the empty text.
    std::string toString() const;

    bool isValid() const;
    bool isTypeBool() const;
    bool isTypeInt() const;
    bool isTypeArray() const;

    unsigned int page;
    unsigned int byte;
    unsigned int bit;
    unsigned int size;
    unsigned int bits;
};

// The byte image of a configuration: pageCount pages of pageSize bytes each,
// page after page. Every get and put tests its range first and returns false,
// touching neither the image nor its outputs, when the field does not fit.
// Numbers of 2 to 4 bytes are big-endian.
class KELM_API ConfigSetBinary {
public:
    ConfigSetBinary();
    ~ConfigSetBinary();

    // Makes the image exactly pageCount x pageSize bytes, all 0.
    void setSizes(unsigned int pageCount, unsigned int pageSize);
    // Sets every byte to 0; the sizes stay.
    void clear();

    // Byte field of 1 to 4 bytes inside one page.
    bool getParam(unsigned int page, unsigned int byte, unsigned int size, unsigned int& value) const;
    // Bit field of 1 to 32 bits; bit + bits at most 32, inside one page.
    bool getParam(unsigned int page, unsigned int byte, unsigned int bit, unsigned int bits,
                  unsigned int& value) const;
    // Byte array starting inside a page; it may run on into the following pages.
    bool getParam(unsigned int page, unsigned int byte, unsigned int size,
                  std::vector<unsigned char>& bytes) const;

    // The value is cut to the field; changed tells whether the image changed.
    bool putParam(unsigned int page, unsigned int byte, unsigned int size, unsigned int value,
                  bool& changed);
    bool putParam(unsigned int page, unsigned int byte, unsigned int bit, unsigned int bits,
                  unsigned int value, bool& changed);
    // bytes may be shorter than size: the rest of the field becomes 0.
    bool putParam(unsigned int page, unsigned int byte, unsigned int size,
                  const std::vector<unsigned char>& bytes, bool& changed);

    // True when byte..byte+size-1 (size at least 1) lies inside one page.
    bool isValidByteRange(unsigned int byte, unsigned int size) const;

    // The big-endian number of size bytes (2, 3 or 4; else 1) at offset of the
    // image. No range test: the caller keeps the bytes inside the image.
    unsigned int getValue(unsigned int offset, unsigned int size) const;
    // Writes value big-endian into size bytes (2, 3 or 4; else 1) at offset.
    // No range test: the caller keeps the bytes inside the image.
    void setValue(unsigned int offset, unsigned int size, unsigned int value);

    // "P007: 01 AB" for page 7 with the bytes 0x01 and 0xAB.
    static std::string pageToString(unsigned int page, const unsigned char* data, unsigned int size);

    unsigned int pageCount;
    unsigned int pageSize;
    std::vector<unsigned char> image;

private:
    // Offset of a field of count bytes at (page, byte), or false when it
    // does not lie inside the image.
    bool fieldOffset(unsigned int page, unsigned int byte, std::size_t count, std::size_t& offset) const;
    // Offset of a bit field and the number of bytes it covers, or false.
    bool bitFieldOffset(unsigned int page, unsigned int byte, unsigned int bit, unsigned int bits,
                        std::size_t& offset, unsigned int& count) const;
    unsigned int readNumber(std::size_t offset, unsigned int size) const;
    void writeNumber(std::size_t offset, unsigned int size, unsigned int value);
};

// An ordered set of page numbers with its own iteration.
class KELM_API ConfigPageSet {
public:
    ConfigPageSet();
    explicit ConfigPageSet(unsigned int page);

    void operator+=(const ConfigPageSet& other);
    void operator-=(const ConfigPageSet& other);

    bool containsPage(unsigned int page) const;
    // True when at least one page of other is in this set.
    bool containsPagesOf(const ConfigPageSet& other) const;

    // The lowest page, or -1 for an empty set; starts the iteration.
    int firstPage();
    // The next page in ascending order, or -1 at the end. When the page
    // under the cursor has been removed, goes on with the next higher page.
    int nextPage();

    // (pageCount + 7) / 8 bytes, the first page in the most significant bit
    // of the first byte; pages at or above pageCount have no bit.
    std::vector<unsigned char> toPermissionFlags(unsigned int pageCount) const;

    std::set<unsigned int> pages;

private:
    // The cursor is kept as the page it stands on rather than as a position
    // in pages, so that removing that page leaves it usable.
    bool m_cursorAtEnd;
    unsigned int m_cursorPage;
};

}  // namespace ConfigHandler
}  // namespace KELM

#endif
