// Cases for the hexadecimal text of byte arrays, generated at build time by
// genHexTextCases.py: a text converted into an array holding the bytes
// before, whether that succeeds and the bytes after (hex, upper case).
#ifndef KELM_TEST_HEX_TEXT_CASES_H
#define KELM_TEST_HEX_TEXT_CASES_H

#include <cstddef>

struct HexTextCase {
    const char* text;
    const char* before;
    bool ok;
    const char* after;
};

extern const HexTextCase kHexTextCases[];
extern const std::size_t kHexTextCaseCount;

#endif
