// Numbers and versions in the texts of XML update files. A value is the
// whole text (blanks and line breaks around it aside) in decimal and within
// its field's range, or it makes the file damaged: read only as far as it
// goes, such a value would pass as another one (a reader type past 32 bits
// as a smaller type, "0x10" as 0, a version part 257 as 1).
#ifndef KELM_XMLPARSER_NUMBERS_H
#define KELM_XMLPARSER_NUMBERS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "KELM_XmlParser_Base.h"
#include "zkNumber.h"

// A number or version that does not read whole: the file is damaged. The
// same code as an update container with such a value.
constexpr int KELM_XML_ERR_DAMAGED_VALUE = -629;

namespace kelm_xmlnumbers {

inline std::string trimmed(const std::string& text) {
    const char* const blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The text as a number in 0..max: KELM_XML_OK with value, else
// KELM_XML_ERR_DAMAGED_VALUE and value unchanged.
inline int readNumber(const std::string& text, uint32_t& value, uint32_t max = UINT32_MAX) {
    return ZkNumber::read<uint32_t>(trimmed(text), value, 0, max) == ZkNumber::Status::Ok ? KELM_XML_OK
                                                                                         : KELM_XML_ERR_DAMAGED_VALUE;
}

// One to parts numbers of 0 to 255 joined by ".", packed 8 bits each with
// the first one highest; missing parts count 0 ("3.1" of three parts is
// 3 << 16 | 1 << 8).
inline int readVersion(const std::string& text, int parts, uint32_t& packed) {
    const std::string whole = trimmed(text);
    uint32_t value = 0;
    std::size_t from = 0;
    int read = 0;
    for (;;) {
        const std::size_t dot = whole.find('.', from);
        const std::string digits = whole.substr(from, dot == std::string::npos ? dot : dot - from);
        uint32_t part = 0;
        if (++read > parts || ZkNumber::read<uint32_t>(digits, part, 0, 0xFFu) != ZkNumber::Status::Ok)
            return KELM_XML_ERR_DAMAGED_VALUE;
        value = value << 8 | part;
        if (dot == std::string::npos) break;
        from = dot + 1;
    }
    packed = value << (8 * (parts - read));
    return KELM_XML_OK;
}

}  // namespace kelm_xmlnumbers

#endif
