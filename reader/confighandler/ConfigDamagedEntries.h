// Finds the entries of a section body that hold no value: an entry without
// '=' (a file cut off right after a name, or a line that is no entry), and
// an entry whose value the text ends inside double quotes (a file cut off
// inside a quoted value). The entry reading would give either as if it were
// a value. Internal to the configuration parameter model.
#ifndef KELM_CONFIG_DAMAGED_ENTRIES_H
#define KELM_CONFIG_DAMAGED_ENTRIES_H

#include <cctype>
#include <string>
#include <vector>

namespace KELM {
namespace ConfigHandler {
namespace DamagedEntries {

struct Found {
    std::vector<std::string> names;  // in text order, lower-cased when asked
    bool cut = false;                // the last of them was cut inside quotes
};

// body without its entries that hold no value, so that the entry reading
// takes only entries with one; their names go to found. Follows the entry
// reading of the section texts: an entry ends at a line feed outside
// quotes, its name runs to the first '=' (a double quote is an ordinary
// character there) and keeps no white space, only a value has quoted parts,
// and the text ends at a zero byte. A line of white space only is no entry.
inline std::string takeWhole(const std::string& body, Found& found, bool lowerCase) {
    found = Found();
    std::string kept;
    std::string name;
    std::size_t start = 0;
    bool inValue = false, quoted = false;
    std::size_t i = 0;
    for (; i < body.size() && body[i] != '\0'; ++i) {
        const unsigned char c = static_cast<unsigned char>(body[i]);
        if (!inValue) {
            if (c == '\n') {
                if (name.empty()) {
                    kept.append(body, start, i + 1 - start);
                } else {
                    found.names.push_back(name);
                    kept.push_back('\n');
                }
                start = i + 1;
                name.clear();
            } else if (c == '=') {
                inValue = true;
            } else if (!std::isspace(c)) {
                name.push_back(lowerCase ? static_cast<char>(std::tolower(c)) : static_cast<char>(c));
            }
        } else if (quoted) {
            if (c == '"') quoted = false;
        } else if (c == '\n') {
            kept.append(body, start, i + 1 - start);
            inValue = false;
            start = i + 1;
            name.clear();
        } else if (c == '"') {
            quoted = true;
        }
    }
    // The last entry, which the end of the text ends.
    if (inValue && quoted) {
        // An entry without a name has nothing to name; it is dropped all
        // the same.
        if (!name.empty()) {
            found.names.push_back(name);
            found.cut = true;
        }
    } else if (!inValue && !name.empty()) {
        found.names.push_back(name);
    } else {
        kept.append(body, start, i - start);
    }
    return kept;
}

}  // namespace DamagedEntries
}  // namespace ConfigHandler
}  // namespace KELM

#endif
