#include "zkParameter.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zkFileSave.h"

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

// Opened without waiting for a writer, so that a FIFO never blocks the call;
// only a regular file is read (a directory would read as an empty text, a
// device or pipe may never end). A read error fails the whole load, so that
// text is never a part of the file.
bool ZkParameter::readFromFile(const std::string& path, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    std::string content;
    char buffer[4096];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        content.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (ok) text.swap(content);
    return ok;
}

// The file that path leads to is the one written, links followed, and a
// failed write never leaves a part of the text behind (see ZkFileSave).
bool ZkParameter::writeToFile(const std::string& path, const std::string& text, int mode) {
    return ZkFileSave::write(path, text, mode < 0 ? 0666 : static_cast<mode_t>(mode) & 0777, mode);
}

ZkParameter::Writer ZkParameter::Writer::lines() { return Writer('\n', Form::Lines); }

ZkParameter::Writer ZkParameter::Writer::shown(char separator) { return Writer(separator, Form::Shown); }

bool ZkParameter::Writer::carries(const std::string& value) {
    return value.find_first_of(std::string("\"\0", 2)) == std::string::npos;
}

bool ZkParameter::Writer::takes(const std::string& value) const {
    if (m_form == Form::Shown) return true;
    if (!carries(value)) return false;
    return m_form != Form::Lines || value.find_first_of("[\r\n") == std::string::npos;
}

// Items are joined by the separator; lines each end in their line feed.
void ZkParameter::Writer::begin() {
    if (m_form != Form::Lines && !m_text.empty()) m_text += m_separator;
}

void ZkParameter::Writer::end() {
    if (m_form == Form::Lines) m_text += '\n';
}

void ZkParameter::Writer::item(const char* tag, const std::string& value, bool quote) {
    if (!takes(value)) m_ok = false;
    if (!m_ok) return;
    if (!quote)
        for (const char c : value)
            if (c == m_separator || isSpace(c)) {
                quote = true;
                break;
            }
    begin();
    m_text += tag;
    m_text += '=';
    if (quote) m_text += '"';
    if (m_form == Form::Shown) {
        for (const char c : value)
            if (c != '\0') m_text += c == '"' ? '\'' : c;
    } else {
        m_text += value;
    }
    if (quote) m_text += '"';
    end();
}

ZkParameter::Writer& ZkParameter::Writer::keyword(const char* word) {
    begin();
    m_text += word;
    end();
    return *this;
}

ZkParameter::Writer& ZkParameter::Writer::value(const char* tag, const std::string& value) {
    item(tag, value, false);
    return *this;
}

ZkParameter::Writer& ZkParameter::Writer::quoted(const char* tag, const std::string& value) {
    item(tag, value, true);
    return *this;
}

ZkParameter::Writer& ZkParameter::Writer::number(const char* tag, long long value) {
    item(tag, std::to_string(value), false);
    return *this;
}

ZkParameter::Writer& ZkParameter::Writer::section(const std::string& name) {
    if (m_form != Form::Lines || !takes(name) || name.find(']') != std::string::npos) m_ok = false;
    if (!m_ok) return *this;
    m_text += '[';
    m_text += name;
    m_text += "]\n";
    return *this;
}

ZkParameter::Writer& ZkParameter::Writer::emptyLine() {
    if (m_form != Form::Lines) m_ok = false;
    if (m_ok) m_text += '\n';
    return *this;
}
