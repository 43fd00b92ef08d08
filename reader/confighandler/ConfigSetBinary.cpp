/*
 * Turns the text that names a parameter's place into numbers and back, reads and writes numbers,
 * bit fields and byte arrays in one flat vector of pages, and keeps ordered page sets that can be
 * walked. A number or bit field access goes from a range test to an offset in the image and then
 * to a shared big-endian reader or writer; arrays are copied byte by byte from the offset. Puts
 * compare before they store, so the caller learns whether the image really changed. A new image
 * has no pages, so gets and puts are refused until setSizes has given it a size. The page walk
 * starts with firstPage, which sets the cursor that nextPage then moves on.
 */
#include "ConfigSetBinary.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "zkProtocol.h"

namespace KELM {
namespace ConfigHandler {

namespace {

// Reads a decimal number as sscanf's %u does (white space before it skipped,
// an optional '+', at least one digit), but refuses a '-' and any number that
// does not fit in 32 bits instead of letting it wrap.
bool scanNumber(const char*& position, unsigned int& number)
{
    // Works on a copy: position and number are set only on success, so a refused number leaves
    // both as they were.
    const char* p = position;
    while (std::isspace(static_cast<unsigned char>(*p))) {
        ++p;
    }
    if (*p == '+') {
        ++p;
    }
    if (!std::isdigit(static_cast<unsigned char>(*p))) {
        return false;
    }
    // The limit is tested after each digit, so value is at most 2^32 - 1 before the next step and
    // ten times that fits easily in 64 bits, however many digits follow.
    std::uint64_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        value = value * 10 + static_cast<unsigned int>(*p - '0');
        if (value > std::numeric_limits<unsigned int>::max()) {
            return false;
        }
    }
    number = static_cast<unsigned int>(value);
    position = p;
    return true;
}

// Matches the whole text against letters, each letter followed by a number:
// "PBS" stands for "P%uB%uS%u". Text after the last number makes it no
// location (read in part, it would place the value elsewhere).
bool scanForm(const char* text, const char* letters, unsigned int* numbers)
{
    const char* p = text;
    // Letters are matched exactly, with case, and white space is accepted only before a number: "P
    // 1B2S3" matches, " P1B2S3" does not. On failure numbers may already be partly filled.
    for (unsigned int i = 0; letters[i] != '\0'; ++i) {
        if (*p != letters[i]) {
            return false;
        }
        ++p;
        if (!scanNumber(p, numbers[i])) {
            return false;
        }
    }
    return *p == '\0';
}

unsigned int lowOnes(unsigned int bits)
{
    // Shifting a 32-bit number by 32 is undefined in C++, so the full width is answered apart.
    // lowOnes(3) is 7.
    return bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1u);
}

}  // namespace

// ---------------------------------------------------------------------------
// ConfigMemLocation

ConfigMemLocation::ConfigMemLocation() : page(0), byte(0), bit(0), size(0), bits(0) {}

ConfigMemLocation::ConfigMemLocation(unsigned int page_, unsigned int byte_, unsigned int size_)
    : page(page_), byte(byte_), bit(0), size(size_), bits(0)
{
}

ConfigMemLocation::ConfigMemLocation(unsigned int page_, unsigned int byte_, unsigned int bit_,
                                     unsigned int bits_)
    : page(page_), byte(byte_), bit(bit_), size(0), bits(bits_)
{
}

ConfigMemLocation::ConfigMemLocation(const std::string& text) : ConfigMemLocation()
{
    unsigned int numbers[4] = {0, 0, 0, 0};
    // The case of the third letter separates the two forms. "P1B2b3s4" fails here at 'b' after
    // filling two numbers; the second scan starts again at the beginning and overwrites them.
    if (scanForm(text.c_str(), "PBS", numbers)) {
        *this = ConfigMemLocation(numbers[0], numbers[1], numbers[2]);
    } else if (scanForm(text.c_str(), "PBbs", numbers)) {
        *this = ConfigMemLocation(numbers[0], numbers[1], numbers[2], numbers[3]);
    }
}

void ConfigMemLocation::clear()
{
    *this = ConfigMemLocation();
}

std::string ConfigMemLocation::toString() const
{
    const std::string head = "P" + std::to_string(page) + "B" + std::to_string(byte);
    // A size wins over bits, so a location with both set loses its bit part in the text.
    if (size != 0) {
        return head + "S" + std::to_string(size);
    }
    if (bits != 0) {
        return head + "b" + std::to_string(bit) + "s" + std::to_string(bits);
    }
    return std::string();
}

bool ConfigMemLocation::isValid() const
{
    return size != 0 || bits != 0;
}

bool ConfigMemLocation::isTypeBool() const
{
    return size == 0 && bits == 1;
}

bool ConfigMemLocation::isTypeInt() const
{
    // A location with both size and bits set is no integer. A one-bit field counts as bool and as
    // integer, and a field of 1 to 4 bytes as integer and as array, so the order in which a caller
    // asks these questions matters.
    return (size == 0 && bits >= 1 && bits <= 32) || (bits == 0 && size >= 1 && size <= 4);
}

bool ConfigMemLocation::isTypeArray() const
{
    return bits == 0 && size != 0;
}

// ---------------------------------------------------------------------------
// ConfigSetBinary

ConfigSetBinary::ConfigSetBinary() : pageCount(0), pageSize(0) {}

ConfigSetBinary::~ConfigSetBinary() = default;

void ConfigSetBinary::setSizes(unsigned int pageCount_, unsigned int pageSize_)
{
    pageCount = pageCount_;
    pageSize = pageSize_;
    // The product is formed in 64 bits because two 32-bit counts can exceed 32 bits. assign also
    // discards the old contents, even when the sizes stay the same.
    image.assign(static_cast<std::size_t>(std::uint64_t(pageCount) * pageSize), 0);
}

void ConfigSetBinary::clear()
{
    image.assign(image.size(), 0);
}

bool ConfigSetBinary::isValidByteRange(unsigned int byte, unsigned int size) const
{
    // Testing byte first keeps pageSize - byte from wrapping, and subtracting avoids a byte + size
    // that could wrap. With pages of 16 bytes, byte 14 takes size 2 but not 3.
    return byte < pageSize && size >= 1 && size <= pageSize - byte;
}

bool ConfigSetBinary::fieldOffset(unsigned int page, unsigned int byte, std::size_t count,
                                  std::size_t& offset) const
{
    // (2^32 - 1)^2 + 2 x (2^32 - 1) is 2^64 - 1: the sum cannot wrap in 64 bits.
    const std::uint64_t start = std::uint64_t(page) * pageSize + byte;
    // A page number that is too high is caught here, as its start lies past the image. Whether
    // byte lies inside its page is not tested; the callers do that.
    if (start + count > image.size()) {
        return false;
    }
    offset = static_cast<std::size_t>(start);
    return true;
}

bool ConfigSetBinary::bitFieldOffset(unsigned int page, unsigned int byte, unsigned int bit,
                                     unsigned int bits, std::size_t& offset, unsigned int& count) const
{
    // The order matters: 32 - bits would wrap for bits above 32. Passing this test also keeps
    // later shifts by bit below 32.
    if (bits == 0 || bits > 32 || bit > 32 - bits) {
        return false;
    }
    // Rounds up to whole bytes, counted from bit 0 of the covered number: bit 6 with 4 bits gives
    // 17 / 8 = 2 bytes. The largest result is 39 / 8 = 4, which readNumber can handle.
    const unsigned int n = (bit + bits + 7) / 8;
    if (!isValidByteRange(byte, n) || !fieldOffset(page, byte, n, offset)) {
        return false;
    }
    count = n;
    return true;
}

unsigned int ConfigSetBinary::readNumber(std::size_t offset, unsigned int size) const
{
    const unsigned char* cursor = image.data() + offset;
    switch (size) {
    case 2:
        return ZkProt::value16(&cursor);
    case 3:
        return ZkProt::value24(&cursor);
    case 4:
        return ZkProt::value32(&cursor);
    default:
        return *cursor;
    }
}

void ConfigSetBinary::writeNumber(std::size_t offset, unsigned int size, unsigned int value)
{
    unsigned char* cursor = image.data() + offset;
    switch (size) {
    case 2:
        ZkProt::setValue16(value & 0xFFFFu, &cursor);
        break;
    case 3:
        ZkProt::setValue24(value & 0xFFFFFFu, &cursor);
        break;
    case 4:
        ZkProt::setValue32(value, &cursor);
        break;
    default:
        *cursor = static_cast<unsigned char>(value);
        break;
    }
}

unsigned int ConfigSetBinary::getValue(unsigned int offset, unsigned int size) const
{
    return readNumber(offset, size);
}

void ConfigSetBinary::setValue(unsigned int offset, unsigned int size, unsigned int value)
{
    writeNumber(offset, size, value);
}

bool ConfigSetBinary::getParam(unsigned int page, unsigned int byte, unsigned int size,
                               unsigned int& value) const
{
    std::size_t offset = 0;
    // Sizes above 4 must be refused here, since readNumber would take them for a single byte. Size
    // 0 is refused by isValidByteRange.
    if (size > 4 || !isValidByteRange(byte, size) || !fieldOffset(page, byte, size, offset)) {
        return false;
    }
    value = readNumber(offset, size);
    return true;
}

bool ConfigSetBinary::putParam(unsigned int page, unsigned int byte, unsigned int size,
                               unsigned int value, bool& changed)
{
    std::size_t offset = 0;
    if (size > 4 || !isValidByteRange(byte, size) || !fieldOffset(page, byte, size, offset)) {
        return false;
    }
    // The comparison uses the cut value, as the image can hold no more: 0x1FF put into one byte
    // becomes 0xFF, and putting it again reports no change.
    const unsigned int cut = value & lowOnes(size * 8);
    changed = readNumber(offset, size) != cut;
    if (changed) {
        writeNumber(offset, size, cut);
    }
    return true;
}

bool ConfigSetBinary::getParam(unsigned int page, unsigned int byte, unsigned int bit,
                               unsigned int bits, unsigned int& value) const
{
    std::size_t offset = 0;
    unsigned int count = 0;
    if (!bitFieldOffset(page, byte, bit, bits, offset, count)) {
        return false;
    }
    // For bit 6 and 4 bits over the bytes 02 C0, the number 0x02C0 shifted right by 6 is 11, and
    // the mask 0xF keeps 11.
    value = (readNumber(offset, count) >> bit) & lowOnes(bits);
    return true;
}

bool ConfigSetBinary::putParam(unsigned int page, unsigned int byte, unsigned int bit,
                               unsigned int bits, unsigned int value, bool& changed)
{
    std::size_t offset = 0;
    unsigned int count = 0;
    if (!bitFieldOffset(page, byte, bit, bits, offset, count)) {
        return false;
    }
    // Only the bits under the mask are compared and replaced; neighbours in the same bytes
    // survive. Putting 5 at bit 6 with 4 bits gives mask 0x3C0 and fresh 0x140, so an old 0xFFFF
    // becomes 0xFD7F.
    const unsigned int mask = lowOnes(bits) << bit;
    const unsigned int fresh = (value << bit) & mask;
    const unsigned int old = readNumber(offset, count);
    changed = (old & mask) != fresh;
    if (changed) {
        writeNumber(offset, count, (old & ~mask) | fresh);
    }
    return true;
}

bool ConfigSetBinary::getParam(unsigned int page, unsigned int byte, unsigned int size,
                               std::vector<unsigned char>& bytes) const
{
    std::size_t offset = 0;
    // isValidByteRange would be too strict here, because an array may cross page ends; only its
    // start must lie in a page and its end in the image.
    if (byte >= pageSize || size == 0 || !fieldOffset(page, byte, size, offset)) {
        return false;
    }
    bytes.assign(image.begin() + static_cast<std::ptrdiff_t>(offset),
                 image.begin() + static_cast<std::ptrdiff_t>(offset + size));
    return true;
}

bool ConfigSetBinary::putParam(unsigned int page, unsigned int byte, unsigned int size,
                               const std::vector<unsigned char>& bytes, bool& changed)
{
    std::size_t offset = 0;
    // Too many bytes are refused rather than cut, unlike a number that is too large.
    if (byte >= pageSize || size == 0 || bytes.size() > size || !fieldOffset(page, byte, size, offset)) {
        return false;
    }
    bool any = false;
    for (std::size_t i = 0; i < size; ++i) {
        // Bytes past the end of the input count as 0 and are compared too: {1, 2} put into size 4
        // stores 01 02 00 00, and clearing an old tail counts as a change.
        const unsigned char wanted = i < bytes.size() ? bytes[i] : 0;
        unsigned char& stored = image[offset + i];
        if (stored != wanted) {
            stored = wanted;
            any = true;
        }
    }
    changed = any;
    return true;
}

std::string ConfigSetBinary::pageToString(unsigned int page, const unsigned char* data, unsigned int size)
{
    // Three digits are the minimum width, not a limit; the ten digits of the largest 32-bit page
    // still fit in the buffer.
    char head[24];
    std::snprintf(head, sizeof(head), "P%03zu:", static_cast<std::size_t>(page));
    std::string text(head);
    for (unsigned int i = 0; i < size; ++i) {
        text += ' ';
        ZkProt::appendByteToHexString(data[i], text);
    }
    return text;
}

// ---------------------------------------------------------------------------
// ConfigPageSet

ConfigPageSet::ConfigPageSet() : m_cursorAtEnd(true), m_cursorPage(0) {}

ConfigPageSet::ConfigPageSet(unsigned int page) : pages{page}, m_cursorAtEnd(true), m_cursorPage(0) {}

void ConfigPageSet::operator+=(const ConfigPageSet& other)
{
    // std::set does not allow inserting a range of its own elements, and adding a set to itself
    // changes nothing anyway.
    if (&other != this) {
        pages.insert(other.pages.begin(), other.pages.end());
    }
}

void ConfigPageSet::operator-=(const ConfigPageSet& other)
{
    // Without this case the loop below would erase the elements it is iterating over.
    if (&other == this) {
        pages.clear();
        return;
    }
    for (unsigned int page : other.pages) {
        pages.erase(page);
    }
}

bool ConfigPageSet::containsPage(unsigned int page) const
{
    return pages.count(page) != 0;
}

bool ConfigPageSet::containsPagesOf(const ConfigPageSet& other) const
{
    // An empty other gives false, since no page is shared.
    for (unsigned int page : other.pages) {
        if (pages.count(page) != 0) {
            return true;
        }
    }
    return false;
}

int ConfigPageSet::firstPage()
{
    // Puts the cursor on the lowest page and lets nextPage return it, so a call in mid-walk starts
    // again from the beginning.
    m_cursorAtEnd = pages.empty();
    m_cursorPage = m_cursorAtEnd ? 0 : *pages.begin();
    return nextPage();
}

int ConfigPageSet::nextPage()
{
    if (m_cursorAtEnd) {
        return -1;
    }
    // The page under the cursor, or the next higher one when it was removed.
    auto it = pages.lower_bound(m_cursorPage);
    if (it == pages.end()) {
        m_cursorAtEnd = true;
        return -1;
    }
    // The cursor moves on before the page is returned, so the caller may remove that page. With
    // {2, 5, 9}, firstPage gives 2 and leaves the cursor on 5; a 3 added now is skipped, and if 5
    // is removed, 9 comes next. Once the last page has been given, pages added later are not met
    // until firstPage is called.
    const unsigned int page = *it;
    ++it;
    m_cursorAtEnd = it == pages.end();
    if (!m_cursorAtEnd) {
        m_cursorPage = *it;
    }
    return static_cast<int>(page);
}

std::vector<unsigned char> ConfigPageSet::toPermissionFlags(unsigned int pageCount) const
{
    // pageCount + 7 would wrap for the largest counts.
    std::vector<unsigned char> flags(pageCount / 8 + (pageCount % 8 != 0 ? 1 : 0), 0);
    for (unsigned int page : pages) {
        // The set is in ascending order, so all further pages are out of range too. This also
        // keeps the index below inside flags.
        if (page >= pageCount) {
            break;
        }
        // Page 10 sets 0x80 >> 2 = 0x20 in byte 1.
        flags[page / 8] |= static_cast<unsigned char>(0x80u >> (page % 8));
    }
    return flags;
}

}  // namespace ConfigHandler
}  // namespace KELM
