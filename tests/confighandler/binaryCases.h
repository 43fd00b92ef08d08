// Cases for the binary configuration set, generated at build time by
// genBinaryCases.py: each holds an image (hex), a field, whether it fits, the
// value read, a value written and the image expected after the write.
#ifndef KELM_TEST_BINARY_CASES_H
#define KELM_TEST_BINARY_CASES_H

#include <cstddef>

struct ByteFieldCase {
    unsigned int pageCount, pageSize;
    const char* image;
    unsigned int page, byte, size;
    bool fits;
    unsigned int value;  // read, when it fits
    unsigned int put;
    const char* after;   // image after writing put
    bool changed;
};

struct BitFieldCase {
    unsigned int pageCount, pageSize;
    const char* image;
    unsigned int page, byte, bit, bits;
    bool fits;
    unsigned int value;
    unsigned int put;
    const char* after;
    bool changed;
};

struct ArrayCase {
    unsigned int pageCount, pageSize;
    const char* image;
    unsigned int page, byte, size;
    bool fits;           // the field lies in the image: the read succeeds
    const char* got;     // the bytes read
    const char* data;    // the bytes written
    bool putOk;          // fits and data is no longer than the field
    const char* after;
    bool changed;
};

extern const ByteFieldCase kByteFieldCases[];
extern const std::size_t kByteFieldCaseCount;
extern const BitFieldCase kBitFieldCases[];
extern const std::size_t kBitFieldCaseCount;
extern const ArrayCase kArrayCases[];
extern const std::size_t kArrayCaseCount;

#endif
