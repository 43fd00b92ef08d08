// Host-side image of one configuration memory of a reader (its RAM or its
// EEPROM configuration): pageCount pages of pageSize bytes, the pages that
// hold real data (read from the reader or loaded from a file) and the pages
// changed by a parameter write since they were last written to the reader.
// It never talks to the reader; the reader core moves pages in and out.
//
// Numbers of 2 to 4 bytes are big-endian. A bit field with start byte b,
// start bit s and bit length n is taken from the big-endian number formed by
// the (s + n + 7) / 8 bytes from b on: that number shifted right by s and
// masked to n bits. Number and bit-field accessors stay inside one page;
// byte-range accessors may run on into the following pages.
//
// No operation throws on bad input or logs: a false result reports the
// failure, with the image, the sets and the outputs unchanged.
//
// Not locked: an image belongs to one reader core, whose configuration
// lock guards every use.
#ifndef KELM_INT_CFG_MEM_H
#define KELM_INT_CFG_MEM_H

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "kelmExport.h"
#include "zkWipedBytes.h"

namespace KELM {
namespace Internal {

class KELM_API ConfigMemory {
public:
    ConfigMemory();
    ~ConfigMemory();
    ConfigMemory(const ConfigMemory&);
    ConfigMemory& operator=(const ConfigMemory&);

    // --- sizing and the whole image ---
    // New geometry; the bytes are resized to pages * pageSize and cleared.
    void setSizes(uint32_t pages, uint32_t pageSize);
    // Every byte 0, no valid and no modified page; the sizes stay.
    void clear();
    // False when bytes does not have the image's size; the sets stay.
    bool putAllConfig(const std::vector<unsigned char>& bytes);
    // out always receives every image byte; true when a page is valid.
    bool getAllConfig(std::vector<unsigned char>& out) const;

    // --- pages ---
    // Copies bytes to the start of the page (a shorter list leaves the rest
    // as it was); false for a page not below pageCount or a list longer
    // than a page. The sets stay: the caller marks the page valid.
    bool putPage(uint32_t page, const std::vector<unsigned char>& bytes) {
        return putPage(page, bytes.data(), bytes.size());
    }
    // The same into a copy that may hold a password, which the reader
    // core keeps in storage that is wiped when freed.
    template <typename Allocator>
    bool putPage(uint32_t page, const std::vector<unsigned char, Allocator>& bytes) {
        return putPage(page, bytes.data(), bytes.size());
    }
    bool putPage(uint32_t page, const unsigned char* data, size_t size);
    // The page's pageSize bytes; false (out unchanged) for a page not valid.
    template <typename Allocator>
    bool getPage(uint32_t page, std::vector<unsigned char, Allocator>& out) const {
        const unsigned char* first = pageBytes(page);
        if (first == nullptr) return false;
        out.assign(first, first + pageSize);
        return true;
    }
    // The first byte of a valid page in the image, else null.
    const unsigned char* pageBytes(uint32_t page) const;
    void setPageValid(uint32_t page);  // ignored for a page not below pageCount
    // Takes the page out of the valid and modified sets and zeroes its
    // bytes: no later read of the image sees what it held before.
    void dropPage(uint32_t page);
    bool isPageValid(uint32_t page) const;
    // startByte below pageSize, length at least 1, and the range inside the page.
    bool isValidByteRange(uint32_t startByte, uint32_t length) const;

    // --- parameters (positions as the access-ID map gives them) ---
    // A number of 1 to 4 bytes.
    bool getParam(uint32_t page, uint32_t startByte, uint32_t byteLength, uint32_t& value) const;
    // A bit field of 1 to 32 bits, startBit + bitLength at most 32.
    bool getParam(uint32_t page, uint32_t startByte, uint32_t startBit, uint32_t bitLength, uint32_t& value) const;
    // byteLength bytes from startByte on, across page ends when the range
    // runs on; every page the range touches has to be valid.
    bool getParam(uint32_t page, uint32_t startByte, uint32_t byteLength, std::vector<unsigned char>& out) const;
    // The writers set modified to whether a stored byte changed, and mark
    // every page they changed as modified. A number is cut to byteLength
    // bytes, a bit field to bitLength bits.
    bool putParam(uint32_t page, uint32_t startByte, uint32_t byteLength, uint32_t value, bool& modified);
    bool putParam(uint32_t page, uint32_t startByte, uint32_t startBit, uint32_t bitLength, uint32_t value,
                  bool& modified);
    // bytes fill the start of the range, the rest of it becomes 0; bytes
    // longer than the range fail. Every page the range touches has to be
    // valid; all of those that changed become modified.
    bool putParam(uint32_t page, uint32_t startByte, uint32_t byteLength, const std::vector<unsigned char>& bytes,
                  bool& modified);

    // --- numbers and texts ---
    // Big-endian number of 2, 3 or 4 bytes at offset; any other length
    // reads or writes one byte. No bounds check: the callers have made it.
    uint32_t getValue(uint32_t offset, uint32_t length) const;
    void setValue(uint32_t offset, uint32_t length, uint32_t value);
    // The bytes up to the first 0 byte (all of them when there is none).
    static std::string byteVectorToString(const std::vector<unsigned char>& bytes);
    // The text's bytes and one 0 byte behind them.
    static std::vector<unsigned char> stringToByteVector(const std::string& text);

    // Kept consistent by the operations above: bytes.size() is always
    // pageCount * pageSize, and both sets hold only pages below pageCount.
    // The pages hold the reader's password and keys: the image and every
    // copy of it are wiped when freed.
    uint32_t pageCount;
    uint32_t pageSize;
    ZkWipedBytes bytes;
    std::set<uint32_t> validPages;
    std::set<uint32_t> modifiedPages;

private:
    // Offset of startByte of page in the image, without any check.
    uint64_t offsetOf(uint32_t page, uint32_t startByte) const;
    bool fitsImage(uint64_t offset, uint64_t length) const;
    bool canAccessNumber(uint32_t page, uint32_t startByte, uint32_t byteLength) const;
    bool canAccessBits(uint32_t page, uint32_t startByte, uint32_t startBit, uint32_t bitLength) const;
    bool canAccessRange(uint32_t page, uint32_t startByte, uint32_t byteLength) const;
};

}  // namespace Internal
}  // namespace KELM

#endif
