/*
 * Keeps a reader's configuration pages in one contiguous buffer, where a page and a start byte
 * become a single offset, with two sets recording which pages hold data and which were changed. A
 * page is filled with putPage and then marked by setPageValid; until then parameter access to it
 * fails. The parameter getters and putters first pass a canAccess check, then reach the bytes,
 * numbers and bit fields through getValue and setValue, which check nothing themselves. The
 * putters compare with the stored bytes first, so writing an equal value does not mark a page as
 * modified.
 */
#include "IntCfgMem.h"

#include <algorithm>

#include "zkProtocol.h"

namespace KELM {
namespace Internal {

namespace {

// Bytes of the big-endian group that holds a bit field.
uint32_t bitGroupBytes(uint32_t startBit, uint32_t bitLength) {
    // Rounds up to whole bytes: start bit 6 with length 4 gives 17 / 8 = 2 bytes. The 64-bit sum
    // keeps large arguments from wrapping to a small count.
    return static_cast<uint32_t>((static_cast<uint64_t>(startBit) + bitLength + 7) / 8);
}

// The n low bits set; all 32 for n = 32.
uint32_t lowBits(uint32_t n) { return n >= 32 ? 0xFFFFFFFFu : ((1u << n) - 1u); }

}  // namespace

// With no pages, each page access fails until setSizes has given the image a geometry.
ConfigMemory::ConfigMemory() : pageCount(0), pageSize(0) {}

ConfigMemory::~ConfigMemory() = default;

ConfigMemory::ConfigMemory(const ConfigMemory&) = default;

ConfigMemory& ConfigMemory::operator=(const ConfigMemory&) = default;

// ---------------------------------------------------------------- sizing

void ConfigMemory::setSizes(uint32_t pages, uint32_t size) {
    pageCount = pages;
    pageSize = size;
    bytes.assign(static_cast<size_t>(pages) * size, 0);
    // The bytes are zero already; the call is needed for the two sets, whose page numbers belong
    // to the old geometry and could lie beyond the new pageCount.
    clear();
}

void ConfigMemory::clear() {
    // Filling instead of emptying keeps the buffer at pageCount * pageSize, which the offset
    // arithmetic relies on.
    std::fill(bytes.begin(), bytes.end(), 0);
    validPages.clear();
    modifiedPages.clear();
}

bool ConfigMemory::putAllConfig(const std::vector<unsigned char>& all) {
    // Another length would break the fixed relation between buffer size and geometry, so nothing
    // is cut or padded.
    if (all.size() != bytes.size()) return false;
    bytes.assign(all.begin(), all.end());
    return true;
}

bool ConfigMemory::getAllConfig(std::vector<unsigned char>& out) const {
    out.assign(bytes.begin(), bytes.end());
    // One valid page is enough for true, so the caller cannot take all of out as reader data.
    return !validPages.empty();
}

// ---------------------------------------------------------------- pages

bool ConfigMemory::putPage(uint32_t page, const unsigned char* data, size_t size) {
    // The size limit keeps the copy from running into the next page or past the end of the buffer.
    if (page >= pageCount || size > pageSize) return false;
    std::copy(data, data + size, bytes.begin() + static_cast<std::ptrdiff_t>(offsetOf(page, 0)));
    return true;
}

const unsigned char* ConfigMemory::pageBytes(uint32_t page) const {
    // The pointer goes into the image itself, so it shows later changes and must not be kept
    // across setSizes, which may reallocate the buffer.
    if (!isPageValid(page)) return nullptr;
    return bytes.data() + offsetOf(page, 0);
}

void ConfigMemory::setPageValid(uint32_t page) {
    if (page < pageCount) validPages.insert(page);
}

void ConfigMemory::dropPage(uint32_t page) {
    validPages.erase(page);
    modifiedPages.erase(page);
    // Erasing an absent number does nothing, so just the zeroing needs the range test.
    if (page < pageCount) {
        const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(offsetOf(page, 0));
        std::fill(first, first + pageSize, 0);
    }
}

bool ConfigMemory::isPageValid(uint32_t page) const { return page < pageCount && validPages.count(page) != 0; }

bool ConfigMemory::isValidByteRange(uint32_t startByte, uint32_t length) const {
    // With 16-byte pages, start 14 and length 2 passes (16), length 3 fails (17). The sum is
    // 64-bit so that a huge length cannot wrap and pass.
    return startByte < pageSize && length != 0 && static_cast<uint64_t>(startByte) + length <= pageSize;
}

// ---------------------------------------------------------------- parameters

uint64_t ConfigMemory::offsetOf(uint32_t page, uint32_t startByte) const {
    // Page 3, start byte 5 with 16-byte pages gives 3 * 16 + 5 = 53.
    return static_cast<uint64_t>(page) * pageSize + startByte;
}

bool ConfigMemory::fitsImage(uint64_t offset, uint64_t length) const { return offset + length <= bytes.size(); }

bool ConfigMemory::canAccessNumber(uint32_t page, uint32_t startByte, uint32_t byteLength) const {
    return isPageValid(page) && isValidByteRange(startByte, byteLength) && byteLength >= 1 && byteLength <= 4 &&
           fitsImage(offsetOf(page, startByte), byteLength);
}

bool ConfigMemory::canAccessBits(uint32_t page, uint32_t startByte, uint32_t startBit, uint32_t bitLength) const {
    if (!isPageValid(page) || bitLength == 0 || static_cast<uint64_t>(startBit) + bitLength > 32) return false;
    // The test above limits startBit to 31, which keeps the callers' shifts defined, and k to 1 to
    // 4 bytes, the lengths getValue and setValue handle.
    const uint32_t k = bitGroupBytes(startBit, bitLength);
    return isValidByteRange(startByte, k) && fitsImage(offsetOf(page, startByte), k);
}

bool ConfigMemory::canAccessRange(uint32_t page, uint32_t startByte, uint32_t byteLength) const {
    // The range may end in a later page but has to start in the named one. This line also rejects
    // a page size of 0, before the division below.
    if (byteLength == 0 || startByte >= pageSize) return false;
    const uint64_t offset = offsetOf(page, startByte);
    if (!fitsImage(offset, byteLength)) return false;
    // A range that runs on into following pages needs data in every page it
    // touches: a page without data would give zeros, or be written to the
    // reader with them.
    const uint64_t lastPage = (offset + byteLength - 1) / pageSize;
    // With 16-byte pages, page 2, start byte 12 and length 8 cover offsets 44 to 51, so lastPage
    // is 3 and pages 2 and 3 must both be valid.
    for (uint64_t p = page; p <= lastPage; ++p)
        if (!isPageValid(static_cast<uint32_t>(p))) return false;
    return true;
}

bool ConfigMemory::getParam(uint32_t page, uint32_t startByte, uint32_t byteLength, uint32_t& value) const {
    if (!canAccessNumber(page, startByte, byteLength)) return false;
    value = getValue(static_cast<uint32_t>(offsetOf(page, startByte)), byteLength);
    return true;
}

bool ConfigMemory::getParam(uint32_t page, uint32_t startByte, uint32_t startBit, uint32_t bitLength,
                            uint32_t& value) const {
    if (!canAccessBits(page, startByte, startBit, bitLength)) return false;
    const uint32_t group =
        getValue(static_cast<uint32_t>(offsetOf(page, startByte)), bitGroupBytes(startBit, bitLength));
    // Bytes 0x12 0x34 with start bit 6 and length 4: 0x1234 >> 6 is 0x48, masked with 0xF gives 8.
    value = (group >> startBit) & lowBits(bitLength);
    return true;
}

bool ConfigMemory::getParam(uint32_t page, uint32_t startByte, uint32_t byteLength,
                            std::vector<unsigned char>& out) const {
    if (!canAccessRange(page, startByte, byteLength)) return false;
    const uint64_t offset = offsetOf(page, startByte);
    const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(offset);
    out.assign(first, first + byteLength);
    return true;
}

bool ConfigMemory::putParam(uint32_t page, uint32_t startByte, uint32_t byteLength, uint32_t value,
                            bool& modified) {
    if (!canAccessNumber(page, startByte, byteLength)) return false;
    // Cut before comparing: 0x1FF for one byte becomes 0xFF. Uncut, it would never equal the
    // stored value and would count as a change each time.
    const uint32_t cut = value & lowBits(8 * byteLength);
    const uint32_t offset = static_cast<uint32_t>(offsetOf(page, startByte));
    modified = getValue(offset, byteLength) != cut;
    if (modified) {
        setValue(offset, byteLength, cut);
        modifiedPages.insert(page);
    }
    return true;
}

bool ConfigMemory::putParam(uint32_t page, uint32_t startByte, uint32_t startBit, uint32_t bitLength,
                            uint32_t value, bool& modified) {
    if (!canAccessBits(page, startByte, startBit, bitLength)) return false;
    const uint32_t k = bitGroupBytes(startBit, bitLength);
    const uint32_t offset = static_cast<uint32_t>(offsetOf(page, startByte));
    // Start bit 2, length 3, value 5: mask is 0x1C and newBits 0x14, so a group of 0xFF becomes
    // 0xE3 | 0x14 = 0xF7. The bits outside the mask belong to neighbouring parameters and must
    // survive.
    const uint32_t mask = lowBits(bitLength) << startBit;
    const uint32_t newBits = (value << startBit) & mask;
    const uint32_t group = getValue(offset, k);
    modified = (group & mask) != newBits;
    if (modified) {
        setValue(offset, k, (group & ~mask) | newBits);
        modifiedPages.insert(page);
    }
    return true;
}

bool ConfigMemory::putParam(uint32_t page, uint32_t startByte, uint32_t byteLength,
                            const std::vector<unsigned char>& data, bool& modified) {
    // Both refusals come before the first store, so a failed call never leaves a range half
    // written.
    if (byteLength < data.size() || !canAccessRange(page, startByte, byteLength)) return false;
    const uint64_t offset = offsetOf(page, startByte);
    bool changed = false;
    for (uint32_t i = 0; i < byteLength; ++i) {
        unsigned char& stored = bytes[static_cast<size_t>(offset + i)];
        const unsigned char wanted = i < data.size() ? data[i] : 0;
        if (stored != wanted) {
            stored = wanted;
            changed = true;
        }
    }
    modified = changed;
    if (changed) {
        const uint32_t lastPage = static_cast<uint32_t>((offset + byteLength - 1) / pageSize);
        for (uint32_t p = page; p <= lastPage; ++p) modifiedPages.insert(p);
    }
    return true;
}

// ---------------------------------------------------------------- numbers and texts

uint32_t ConfigMemory::getValue(uint32_t offset, uint32_t length) const {
    const unsigned char* c = bytes.data() + offset;
    switch (length) {
        // The helpers get the address of a local pointer, so moving it would not affect the image.
        case 2: return ZkProt::value16(&c);
        case 3: return ZkProt::value24(&c);
        case 4: return ZkProt::value32(&c);
        default: return *c;
    }
}

void ConfigMemory::setValue(uint32_t offset, uint32_t length, uint32_t value) {
    unsigned char* c = bytes.data() + offset;
    switch (length) {
        case 2: ZkProt::setValue16(value, &c); break;
        case 3: ZkProt::setValue24(value, &c); break;
        case 4: ZkProt::setValue32(value, &c); break;
        default: *c = static_cast<unsigned char>(value); break;
    }
}

std::string ConfigMemory::byteVectorToString(const std::vector<unsigned char>& data) {
    const auto end = std::find(data.begin(), data.end(), 0);
    return std::string(data.begin(), end);
}

std::vector<unsigned char> ConfigMemory::stringToByteVector(const std::string& text) {
    std::vector<unsigned char> out(text.begin(), text.end());
    // The 0 byte counts towards the range: a text of 5 characters needs a byteLength of at least 6
    // in putParam. A 0 byte inside the text would end it early when read back.
    out.push_back(0);
    return out;
}

}  // namespace Internal
}  // namespace KELM
