// Finds the entry of a section body that the text ended inside double
// quotes: a file cut off there would otherwise give the cut value as if it
// were whole. Internal to the configuration parameter model.
#ifndef KELM_CONFIG_QUOTE_CUT_H
#define KELM_CONFIG_QUOTE_CUT_H

#include <cctype>
#include <string>

namespace KELM {
namespace ConfigHandler {
namespace QuoteCut {

// Where the last entry of body begins when body ends inside a quoted part
// of that entry's value, and the entry's name (lower-cased when asked);
// npos when body ends anywhere else. Follows the entry reading of the
// section texts: an entry ends at a line feed outside quotes, its name runs
// to the first '=' (a double quote is an ordinary character there) and
// keeps no white space, and only a value has quoted parts.
inline std::size_t cutEntry(const std::string& body, std::string& name, bool lowerCase) {
    std::size_t start = 0;
    bool inValue = false, quoted = false;
    name.clear();
    for (std::size_t i = 0; i < body.size() && body[i] != '\0'; ++i) {
        const unsigned char c = static_cast<unsigned char>(body[i]);
        if (!inValue) {
            if (c == '\n') {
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
            inValue = false;
            start = i + 1;
            name.clear();
        } else if (c == '"') {
            quoted = true;
        }
    }
    return inValue && quoted ? start : std::string::npos;
}

}  // namespace QuoteCut
}  // namespace ConfigHandler
}  // namespace KELM

#endif
