#include "zkParameter.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
}  // namespace

std::string ZkParameter::getSection(const std::string& text, const std::string& name) {
    const std::string header = "[" + name + "]";
    const size_t at = text.find(header);
    if (at == std::string::npos) return std::string();
    const size_t start = at + header.size();
    if (start >= text.size() || text[start] == '[') return std::string();
    const size_t end = text.find('[', start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

const char* ZkParameter::getSection(const char* position, std::string& name, std::string& body) {
    name.clear();
    body.clear();
    if (position == nullptr || *position == '\0') return nullptr;
    const char* open = std::strchr(position, '[');
    if (open == nullptr) return nullptr;
    const char* close = std::strchr(open + 1, ']');
    if (close == nullptr) {
        // An unterminated header ends the walk; the characters read after
        // the '[' are left in name so that a caller can keep them.
        name.assign(open + 1);
        return nullptr;
    }
    name.assign(open + 1, close);
    const char* start = close + 1;
    const char* end = std::strchr(start, '[');
    if (end == nullptr) end = start + std::strlen(start);
    body.assign(start, end);
    return end;
}

std::string ZkParameter::buildSectionBody(const std::string& name, const std::string& body) {
    return "[" + name + "]\n" + body + "\n";
}

const char* ZkParameter::parseSection(const char* p, std::string& tag, std::string& value, char sep,
                                      bool lowerCase) {
    tag.clear();
    value.clear();
    if (p == nullptr || *p == '\0') return nullptr;
    if (*p == sep) return p + 1;
    // Tag: white space vanishes, '=' ends it.
    while (true) {
        const char c = *p;
        if (c == '=') {
            ++p;
            break;
        }
        if (!isSpace(c))
            tag.push_back(lowerCase ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : c);
        ++p;
        if (*p == '\0') return nullptr;
        if (*p == sep) return p + 1;
    }
    // Value: white space vanishes outside double quotes; quoted parts are kept whole.
    bool quoted = false;
    while (*p != '\0') {
        const char c = *p++;
        if (quoted) {
            if (c == '"')
                quoted = false;
            else
                value.push_back(c);
        } else if (c == sep) {
            return p;
        } else if (c == '"') {
            quoted = true;
        } else if (!isSpace(c)) {
            value.push_back(c);
        }
    }
    return nullptr;
}

void ZkParameter::sectionToMap(const std::string& text, Map& map, char sep, bool lowerCase) {
    map.clear();
    const char* p = text.c_str();
    std::string tag, value;
    while (true) {
        const char* next = parseSection(p, tag, value, sep, lowerCase);
        if (!tag.empty()) map.emplace(tag, value);
        if (next == nullptr) break;
        p = next;
    }
}

std::string ZkParameter::mapToSection(const Map& map, char sep, const char* prefix) {
    std::string out;
    for (const auto& entry : map) {
        if (prefix != nullptr) out += prefix;
        out += entry.first;
        out += '=';
        out += entry.second;
        out += sep;
    }
    return out;
}

bool ZkParameter::valueOfTag(const Map& map, const std::string& tag, std::string& value) {
    const auto it = map.find(tag);
    if (it == map.end()) return false;
    value = it->second;
    return true;
}

bool ZkParameter::readFromFile(const std::string& path, std::string& text) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    std::string content;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) content.append(buffer, n);
    std::fclose(f);
    text.swap(content);
    return true;
}

// The text goes to a temporary file beside the target, which is then renamed
// into place, so a failed write never leaves a truncated file behind.
bool ZkParameter::writeToFile(const std::string& path, const std::string& text, int mode) {
    std::string temp = path + ".tmp-XXXXXX";
    const int fd = ::mkstemp(&temp[0]);  // created with mode 0600
    if (fd < 0) return false;
    if (mode < 0) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = static_cast<int>(0666 & ~mask);
    }
    ::fchmod(fd, static_cast<mode_t>(mode) & 07777);
    size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}
