#include "KelmParamText.h"

#include <cctype>

namespace KELM {
namespace Internal {

std::string paramValue(const std::string& value) {
    for (char c : value)
        if (c == ':' || std::isspace(static_cast<unsigned char>(c))) return '"' + value + '"';
    return value;
}

ZkParameter::Map paramMap(const std::string& text) {
    ZkParameter::Map map;
    ZkParameter::sectionToMap(text, map, ':', true);
    return map;
}

}  // namespace Internal
}  // namespace KELM
