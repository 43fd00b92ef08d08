/*
 * Splits a colon-separated text into a key-to-value map by way of ZkParameter.
 */
#include "KelmParamText.h"

namespace KELM {
namespace Internal {

ZkParameter::Map paramMap(const std::string& text) {
    ZkParameter::Map map;
    ZkParameter::sectionToMap(text, map, ':', true);
    return map;
}

}  // namespace Internal
}  // namespace KELM
