// The meta description text of the configuration parameter model: any text
// read into sections, written, and read again. The second reading finds the
// same sections, each body framed by the line feeds that the writer adds.
// Rebuilt through the header fields and the items of every section (values
// quoted), the text is fixed: rebuilt once more it stays the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ConfigMeta.h"
#include "ConfigParam.h"

using KELM::ConfigHandler::ConfigMeta;
using KELM::ConfigHandler::ConfigMetaHeader;
using KELM::ConfigHandler::ConfigMetaSection;
using KELM::ConfigHandler::ConfigParam;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

// The writer puts a line feed after each ']' and after each body, and adds
// the header section when the text has none; nothing else grows.
void checkWrittenReadsBack(const std::string& text) {
    ConfigMeta meta(text);
    const std::string written = meta.toString();
    check(written.size() <= 10 + 3 * text.size());
    ConfigMeta back(written);
    check(back.findHeader() == "\n" + meta.findHeader() + "\n");
    std::string name, body;
    size_t count = 0;
    for (bool more = meta.firstSection(name, body); more; more = meta.nextSection(name, body)) {
        check(back.findSection(name) == "\n" + body + "\n");
        ++count;
    }
    for (bool more = back.firstSection(name, body); more; more = back.nextSection(name, body)) --count;
    check(count == 0);
}

// The text as the model writes it: header fields and quoted item values.
std::string rebuild(const std::string& text) {
    ConfigMeta in(text);
    ConfigMeta out;
    const ConfigMetaHeader header(in.findHeader());
    check(ConfigMetaHeader(header.toString()) == header);
    out.insertHeader(header.toString());
    std::string name, body;
    for (bool more = in.firstSection(name, body); more; more = in.nextSection(name, body)) {
        ConfigMetaSection items(body);
        ConfigMetaSection quoted;
        std::string key, value;
        for (bool m = items.firstItem(key, value); m; m = items.nextItem(key, value)) {
            check(!key.empty());
            quoted.insertItem(key, ConfigParam::quoteString(value));
        }
        out.insertSection(name, quoted.toString());
    }
    return out.toString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    checkWrittenReadsBack(text);
    const std::string once = rebuild(text);
    check(rebuild(once) == once);
    return 0;
}
