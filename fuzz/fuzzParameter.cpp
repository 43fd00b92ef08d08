// Parameter sections: section walk, lookup by name and entry maps.
#include <cstddef>
#include <cstdint>
#include <string>

#include "zkParameter.h"

// Walks the input's sections, converts each body to a map and back, and checks no result, so only
// crashes or sanitizer reports count.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Ends at the first zero byte: of the five bytes ab\0cd only ab remains here, while text keeps
    // all five.
    const std::string cText(text.c_str());
    std::string name, body;
    const char* p = cText.c_str();
    while ((p = ZkParameter::getSection(p, name, body)) != nullptr) {
        ZkParameter::Map map;
        ZkParameter::sectionToMap(body, map, '\n', true);
        ZkParameter::mapToSection(map, '\n', "\t");
        ZkParameter::getSection(cText, name);
    }
    ZkParameter::Map map;
    ZkParameter::sectionToMap(cText, map, ':', true);
    ZkParameter::getSection(text, "OUTPUTTER");
    return 0;
}
