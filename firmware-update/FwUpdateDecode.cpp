#include "FwUpdateDecode.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace KELM {
namespace Internal {

namespace {

// A line or record of the text: its bytes and their count. Positions past
// its end read as characters that are no hex digit.
struct Span {
    const unsigned char* p;
    size_t n;
    unsigned char at(size_t i) const { return i < n ? p[i] : 0; }
};

// Value of each character as a hex digit, -1 for every other character.
struct HexTable {
    signed char v[256];
    constexpr HexTable() : v() {
        for (int i = 0; i < 256; ++i) v[i] = -1;
        for (int i = 0; i < 10; ++i) v['0' + i] = static_cast<signed char>(i);
        for (int i = 0; i < 6; ++i) {
            v['A' + i] = static_cast<signed char>(10 + i);
            v['a' + i] = static_cast<signed char>(10 + i);
        }
    }
};
constexpr HexTable kHex;

// The byte of the two digits at pos; -1 when either is no hex digit.
int hexByte(const Span& s, size_t pos) {
    const int hi = kHex.v[s.at(pos)];
    const int lo = kHex.v[s.at(pos + 1)];
    return (hi < 0 || lo < 0) ? -1 : (hi << 4 | lo);
}

// A byte field: any character that is no hex digit makes it read as 0.
unsigned byteField(const Span& s, size_t pos) {
    const int b = hexByte(s, pos);
    return b < 0 ? 0u : static_cast<unsigned>(b);
}

// Decodes n byte fields from p, which holds 2 n characters, into out; each
// field reads as byteField does. Returns the sum of the bytes.
unsigned decodeBytes(const unsigned char* p, size_t n, unsigned char* out) {
    unsigned sum = 0;
    for (size_t i = 0; i < n; ++i, p += 2) {
        const int hi = kHex.v[p[0]];
        const int lo = kHex.v[p[1]];
        const unsigned b = (hi | lo) < 0 ? 0u : static_cast<unsigned>(hi << 4 | lo);
        out[i] = static_cast<unsigned char>(b);
        sum += b;
    }
    return sum;
}

// An address field of digits characters: 0 as a whole when any of them is no
// hex digit.
uint32_t addressField(const Span& s, size_t pos, unsigned digits) {
    uint32_t value = 0;
    for (unsigned i = 0; i < digits; ++i) {
        const int d = kHex.v[s.at(pos + i)];
        if (d < 0) return 0;
        value = value << 4 | static_cast<uint32_t>(d);
    }
    return value;
}

// Calls line(Span) for each line of the text, a line ending at LF (a CR
// before it stays part of the line). A line longer than maxLine, or a false
// from line, ends the walk with false.
template <class F>
bool forEachLine(const unsigned char* text, uint64_t size, size_t maxLine, F line) {
    const unsigned char* p = text;
    const unsigned char* const end = text + size;
    while (p < end) {
        const void* lf = std::memchr(p, '\n', static_cast<size_t>(end - p));
        const unsigned char* stop = lf ? static_cast<const unsigned char*>(lf) : end;
        const size_t n = static_cast<size_t>(stop - p);
        if (n > maxLine || !line(Span{p, n})) return false;
        p = lf ? stop + 1 : end;
    }
    return true;
}

enum class Step { Next, Stop, Fail };

// Calls record(Span) for each record of the text, records split at CR and
// LF, empty ones skipped. Stop ends the walk with true, Fail with false.
template <class F>
bool forEachRecord(const unsigned char* text, uint64_t size, F record) {
    const unsigned char* p = text;
    const unsigned char* const end = text + size;
    while (p < end) {
        // The line up to LF, then its pieces between CRs.
        const void* lf = std::memchr(p, '\n', static_cast<size_t>(end - p));
        const unsigned char* const lineEnd = lf ? static_cast<const unsigned char*>(lf) : end;
        while (p < lineEnd) {
            const void* cr = std::memchr(p, '\r', static_cast<size_t>(lineEnd - p));
            const unsigned char* const q = cr ? static_cast<const unsigned char*>(cr) : lineEnd;
            if (q > p) {
                const Step step = record(Span{p, static_cast<size_t>(q - p)});
                if (step == Step::Fail) return false;
                if (step == Step::Stop) return true;
            }
            p = q + (cr ? 1 : 0);
        }
        if (!lf) break;
        p = lineEnd + 1;
    }
    return true;
}

// The output array of a decode, all 0x00; null when it cannot be had. The
// size never exceeds that of the text, which is in memory already.
std::unique_ptr<unsigned char[]> zeroed(uint64_t size) {
    return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[static_cast<size_t>(size)]());
}

// True when length bytes at offset lie wholly inside an output of size bytes.
bool inside(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

struct SrecFormat {
    char dataType;      // '2' or '3'
    char terminator;    // '8' or '7'
    unsigned digits;    // address digits: 6 or 8
    unsigned overhead;  // address bytes + checksum byte: 4 or 5
    size_t maxLine;     // longest line the line buffer takes
};

constexpr SrecFormat kS2{'2', '8', 6, 4, 521};
constexpr SrecFormat kS3{'3', '7', 8, 5, 523};

bool srecDecode(FwUpdateControllerImage* image, const SrecFormat& f) {
    if (image == nullptr) return false;
    const unsigned char* const text = image->data;
    const uint64_t textSize = text ? image->size : 0;

    // Measure: the address range of all data records, and how far the
    // addresses advance per data byte, from the first two data records.
    uint64_t lowest = 0xFFFFFFFFu;
    uint64_t end = 0;
    uint64_t firstLength = 0;
    uint64_t firstAddress = 0;
    uint32_t step = 1;
    uint64_t records = 0;
    bool terminated = false;
    const bool measured = forEachLine(text, textSize, f.maxLine, [&](const Span& line) {
        if (line.at(0) != 'S') return false;
        const unsigned char type = line.at(1);
        if (type == f.terminator) terminated = true;
        if (type == '0' || type == '5' || type == f.terminator) return true;
        if (type != f.dataType) return false;
        // Data behind the terminator (two texts joined, say) would be
        // measured but never copied: the image would hold zeros in its place.
        if (terminated) return false;
        const uint32_t address = addressField(line, 4, f.digits);
        const unsigned count = byteField(line, 2);
        // A count too small for any data byte measures none; the second pass
        // refuses such a record.
        const uint64_t length = count > f.overhead ? count - f.overhead : 0;
        if (records == 0) {
            firstLength = length;
            firstAddress = address;
        } else if (records == 1) {
            step = address - static_cast<uint32_t>(firstAddress);
        }
        ++records;
        if (address < lowest) lowest = address;
        if (address + length > end) end = address + length;
        return true;
    });
    if (!measured || records == 0 || step == 0) return false;
    // The first record's byte count over the address step to the second: 1
    // when addresses count bytes, 2 when they count 16-bit words. A short
    // first record (data not starting on a record boundary) still gives 1;
    // a single record has no step and gives 1.
    const uint64_t factor = records == 1 ? 1 : firstLength / step;
    const uint64_t size = (end - lowest) * factor;
    if (size == 0 || size > textSize) return false;
    std::unique_ptr<unsigned char[]> out = zeroed(size);
    if (!out) return false;

    // Fill.
    unsigned char data[256];
    const bool filled = forEachRecord(text, textSize, [&](const Span& rec) {
        if (rec.at(0) != 'S') return Step::Fail;
        const unsigned char type = rec.at(1);
        if (type == '0' || type == '5') return Step::Next;
        if (type == f.terminator) return Step::Stop;
        if (type != f.dataType) return Step::Fail;
        const int count = hexByte(rec, 2);
        if (count < 0 || static_cast<unsigned>(count) < f.overhead + 1) return Step::Fail;
        if (rec.n < 4 + 2 * static_cast<size_t>(count)) return Step::Fail;
        const uint32_t address = addressField(rec, 4, f.digits);
        const size_t length = static_cast<size_t>(count) - f.overhead;
        const size_t dataAt = 4 + f.digits;
        unsigned sum = static_cast<unsigned>(count);
        for (unsigned i = 0; i < f.digits / 2; ++i) sum += (address >> (8 * i)) & 0xFF;
        sum += decodeBytes(rec.p + dataAt, length, data);
        sum += byteField(rec, dataAt + 2 * length);
        if ((sum & 0xFF) != 0xFF) return Step::Fail;
        // A record the first pass did not measure (one behind a CR inside a
        // line) can lie outside the output: refused, never written.
        if (address < lowest) return Step::Fail;
        const uint64_t offset = (address - lowest) * factor;
        if (!inside(offset, length, size)) return Step::Fail;
        std::memcpy(out.get() + offset, data, length);
        return Step::Next;
    });
    if (!filled) return false;
    image->setData(out.release(), size, -1);
    return true;
}

}  // namespace

bool FwUpdateDecode::mhexFileDecode(FwUpdateControllerImage* image) { return srecDecode(image, kS2); }

bool FwUpdateDecode::mhexFileDecodeS37(FwUpdateControllerImage* image) { return srecDecode(image, kS3); }

// Every data record lands at its 32-bit address: the upper 16 bits from the
// last extended linear address record before it (0 before the first), the
// lower 16 from the record. The image runs from the lowest address to the
// highest end; gaps between records keep the 0x00 fill, as with S-records.
bool FwUpdateDecode::intelHexFileDecode(FwUpdateControllerImage* image) {
    if (image == nullptr) return false;
    const unsigned char* const text = image->data;
    const uint64_t textSize = text ? image->size : 0;

    // Measure: the address range of all data records.
    uint64_t upper = 0;
    uint64_t lowest = UINT64_MAX;
    uint64_t end = 0;
    bool terminated = false;
    const bool measured = forEachLine(text, textSize, 520, [&](const Span& line) {
        if (line.at(0) != ':') return false;
        switch (line.at(8)) {
        case '0': {
            // Data behind the end-of-file record would never be copied.
            if (terminated) return false;
            const uint64_t address = upper << 16 | addressField(line, 3, 4);
            const uint64_t length = byteField(line, 1);
            if (address < lowest) lowest = address;
            if (address + length > end) end = address + length;
            return true;
        }
        case '1':
            terminated = true;
            return true;
        case '4':
            upper = addressField(line, 9, 4);
            return true;
        default:
            return false;
        }
    });
    if (!measured) return false;
    const uint64_t size = end > lowest ? end - lowest : 0;
    if (size == 0 || size > textSize) return false;
    std::unique_ptr<unsigned char[]> out = zeroed(size);
    if (!out) return false;

    // Fill. An extended linear address record is checked as a data record
    // is, since a wrong upper address would misplace every record after it.
    upper = 0;
    unsigned char data[256];
    const bool filled = forEachRecord(text, textSize, [&](const Span& rec) {
        if (rec.at(0) != ':') return Step::Fail;
        const char type = static_cast<char>(rec.at(8));
        if (type == '1') return Step::Stop;
        if (type != '0' && type != '4') return Step::Fail;
        const uint32_t address = addressField(rec, 3, 4);
        const int length = hexByte(rec, 1);
        if (length <= 0 || (type == '4' && length != 2)) return Step::Fail;
        const size_t n = static_cast<size_t>(length);
        if (rec.n < 9 + 2 * n + 2) return Step::Fail;
        unsigned sum = static_cast<unsigned>(length) + (address >> 8) + (address & 0xFF) + byteField(rec, 7);
        sum += decodeBytes(rec.p + 9, n, data);
        sum += byteField(rec, 9 + 2 * n);
        if ((sum & 0xFF) != 0) return Step::Fail;
        if (type == '4') {
            if (hexByte(rec, 9) < 0 || hexByte(rec, 11) < 0) return Step::Fail;
            upper = static_cast<uint64_t>(data[0]) << 8 | data[1];
            return Step::Next;
        }
        // A record the first pass did not measure (one behind a CR inside a
        // line) can lie outside the output: refused, never written.
        const uint64_t full = upper << 16 | address;
        if (full < lowest) return Step::Fail;
        const uint64_t offset = full - lowest;
        if (!inside(offset, n, size)) return Step::Fail;
        std::memcpy(out.get() + offset, data, n);
        return Step::Next;
    });
    if (!filled) return false;
    image->setData(out.release(), size, -1);
    return true;
}

}  // namespace Internal
}  // namespace KELM
