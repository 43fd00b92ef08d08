#include "KelmParamText.h"

#include <cctype>
#include <climits>

namespace KELM {
namespace Internal {

std::string paramValue(const std::string& value) {
    for (char c : value)
        if (c == ':' || std::isspace(static_cast<unsigned char>(c))) return '"' + value + '"';
    return value;
}

int decimalAtStart(const std::string& text) {
    const char* p = text.c_str();
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    return static_cast<int>(value);
}

ZkParameter::Map paramMap(const std::string& text) {
    ZkParameter::Map map;
    ZkParameter::sectionToMap(text, map, ':', true);
    return map;
}

}  // namespace Internal
}  // namespace KELM
