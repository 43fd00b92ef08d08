// A set file of the configuration parameter model: any text read into an
// ASCII configuration set, written, and read again. The second reading gives
// the same header and the same entries (values with white space are written
// quoted), and writing it once more gives the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "ConfigMeta.h"
#include "ConfigSetAscii.h"

using KELM::ConfigHandler::ConfigSetAscii;

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

void check(bool condition) {
    if (!condition) std::abort();
}

Entries walk(ConfigSetAscii& set) {
    Entries out;
    std::string name, value;
    for (bool more = set.firstParam(name, value); more; more = set.nextParam(name, value)) {
        check(!name.empty());
        check(set.findParam(name) == value);
        out.emplace_back(name, value);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ConfigSetAscii set;
    set.fromString(text);
    const std::string written = set.toString();
    // Each entry line adds at most a tab, two quotes and a line feed to the
    // characters it was read from; the header is a few short lines.
    check(written.size() <= 200 + 4 * text.size());

    ConfigSetAscii back;
    back.fromString(written);
    check(*back.header() == *set.header());
    check(walk(back) == walk(set));
    check(back.toString() == written);
    return 0;
}
