#include "ConfigMeta.h"

#include <cctype>

#include "ConfigParam.h"
#include "ConfigDamagedEntries.h"
#include "zkParameter.h"

namespace KELM {
namespace ConfigHandler {

namespace {

using TextMap = std::map<std::string, std::string>;

// Gives the entry at the cursor (the first entry not below cursorKey) and
// moves the cursor past it; false at the end.
bool stepCursor(const TextMap& map, bool& atEnd, std::string& cursorKey, std::string& key,
                std::string& value) {
    if (atEnd) return false;
    auto it = map.lower_bound(cursorKey);
    if (it == map.end()) {
        atEnd = true;
        return false;
    }
    key = it->first;
    value = it->second;
    ++it;
    if (it == map.end())
        atEnd = true;
    else
        cursorKey = it->first;
    return true;
}

// Moves the cursor past the entry named name when it stands on it.
void passOver(const TextMap& map, bool& atEnd, std::string& cursorKey, const std::string& name) {
    if (atEnd) return;
    auto it = map.lower_bound(cursorKey);
    if (it == map.end() || it->first != name) return;
    ++it;
    if (it == map.end())
        atEnd = true;
    else
        cursorKey = it->first;
}

// One signed integer of a version the way sscanf reads "%i": leading white
// space, an optional sign, then hexadecimal after "0x", octal after a leading
// 0, else decimal. A magnitude beyond 32 bits is unreadable; a value above
// the signed range wraps as the conversion to int does. Returns the position
// after the number, or null when none was read.
const char* readVersionNumber(const char* p, int32_t& result) {
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return nullptr;
    unsigned int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2]))) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    unsigned long long magnitude = 0;
    for (;; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        unsigned int digit;
        if (std::isdigit(c))
            digit = c - '0';
        else if (base == 16 && std::isxdigit(c))
            digit = static_cast<unsigned int>(std::tolower(c) - 'a' + 10);
        else
            break;
        if (digit >= base) break;
        magnitude = magnitude * base + digit;
        if (magnitude > 0xFFFFFFFFull) return nullptr;
    }
    const uint32_t bits = static_cast<uint32_t>(magnitude);
    result = static_cast<int32_t>(negative ? 0u - bits : bits);
    return p;
}

// "major.minor", or the major alone, as the whole text; any other text
// leaves both fields alone (a version read from the start of a longer text
// would be another one).
void readVersion(const std::string& text, int32_t& major, int32_t& minor) {
    int32_t first = -1, second = -1;
    const char* p = readVersionNumber(text.c_str(), first);
    if (p != nullptr && *p == '\0') major = first;
    if (p == nullptr || *p != '.') return;
    p = readVersionNumber(p + 1, second);
    if (p == nullptr || *p != '\0') return;
    major = first;
    minor = second;
}

}  // namespace

// ---------------------------------------------------------------------------
// ConfigMetaHeader

ConfigMetaHeader::ConfigMetaHeader() { clear(); }

ConfigMetaHeader::ConfigMetaHeader(const std::string& text) { fromString(text); }

void ConfigMetaHeader::clear() {
    readerType = 0;
    configLayoutId = 0;
    configCustomLayoutId = 0;
    configVersionMajor = -1;
    configVersionMinor = -1;
}

void ConfigMetaHeader::fromString(const std::string& text) {
    clear();
    const char* p = text.c_str();
    std::string key, value;
    while (p != nullptr) {
        p = ZkParameter::parseSection(p, key, value, '\n', true);
        // A number that does not read whole gives 0, a header that matches
        // no container's.
        if (key == "readertype")
            readerType = ConfigParam::stringToUInt(value, nullptr);
        else if (key == "configlayoutid")
            configLayoutId = ConfigParam::stringToUInt(value, nullptr);
        else if (key == "configcustomlayoutid")
            configCustomLayoutId = ConfigParam::stringToUInt(value, nullptr);
        else if (key == "configversion") {
            configVersionMajor = -1;
            configVersionMinor = -1;
            readVersion(value, configVersionMajor, configVersionMinor);
        }
    }
}

std::string ConfigMetaHeader::toString() const {
    return "ReaderType=" + std::to_string(readerType) + "\nConfigLayoutId=" + std::to_string(configLayoutId) +
           "\nConfigCustomLayoutId=" + std::to_string(configCustomLayoutId) +
           "\nConfigVersion=" + std::to_string(configVersionMajor) + "." + std::to_string(configVersionMinor) +
           "\n";
}

bool ConfigMetaHeader::operator==(const ConfigMetaHeader& other) const {
    return readerType == other.readerType && configLayoutId == other.configLayoutId &&
           configCustomLayoutId == other.configCustomLayoutId &&
           configVersionMajor == other.configVersionMajor && configVersionMinor == other.configVersionMinor;
}

// ---------------------------------------------------------------------------
// ConfigMetaSection

ConfigMetaSection::ConfigMetaSection() : m_cursorAtEnd(true) {}

ConfigMetaSection::ConfigMetaSection(const std::string& text) : m_cursorAtEnd(true) { fromString(text); }

void ConfigMetaSection::fromString(const std::string& text) {
    DamagedEntries::Found damaged;
    ZkParameter::sectionToMap(DamagedEntries::takeWhole(text, damaged, true), m_items, '\n', true);
    m_cutItem = damaged.cut ? damaged.names.back() : std::string();
    m_cursorAtEnd = true;
}

const std::string& ConfigMetaSection::cutItem() const { return m_cutItem; }

std::string ConfigMetaSection::toString() const { return ZkParameter::mapToSection(m_items, '\n', "\t"); }

std::string ConfigMetaSection::findItem(const std::string& key) const {
    const auto it = m_items.find(key);
    return it == m_items.end() ? std::string() : it->second;
}

bool ConfigMetaSection::firstItem(std::string& key, std::string& value) {
    m_cursorAtEnd = false;
    m_cursorKey.clear();
    return nextItem(key, value);
}

bool ConfigMetaSection::nextItem(std::string& key, std::string& value) {
    return stepCursor(m_items, m_cursorAtEnd, m_cursorKey, key, value);
}

void ConfigMetaSection::insertItem(const std::string& key, const std::string& value) { m_items.emplace(key, value); }

unsigned int ConfigMetaSection::paramType() const { return ConfigParam::stringToType(findItem("type")); }

// ---------------------------------------------------------------------------
// ConfigMeta

const char* const ConfigMeta::HeaderName = "HEADER";

ConfigMeta::ConfigMeta() : m_cursorAtEnd(true) {}

ConfigMeta::ConfigMeta(const std::string& text) : m_cursorAtEnd(true) { fromString(text); }

void ConfigMeta::fromString(const std::string& text) {
    m_sections.clear();
    m_cursorAtEnd = true;
    std::string name, body;
    const char* p = text.c_str();
    while ((p = ZkParameter::getSection(p, name, body)) != nullptr) {
        if (!name.empty()) m_sections.emplace(name, body);
    }
    // A '[' without a ']' ended the reading: what followed it is the name of
    // a last section without a body.
    if (!name.empty()) m_sections.emplace(name, std::string());
}

std::string ConfigMeta::toString() {
    std::string out = ZkParameter::buildSectionBody(HeaderName, findHeader());
    std::string name, body;
    for (bool more = firstSection(name, body); more; more = nextSection(name, body))
        out += ZkParameter::buildSectionBody(name, body);
    return out;
}

std::string ConfigMeta::findSection(const std::string& name) const {
    const auto it = m_sections.find(name);
    return it == m_sections.end() ? std::string() : it->second;
}

std::string ConfigMeta::findHeader() const { return findSection(HeaderName); }

bool ConfigMeta::firstSection(std::string& name, std::string& body) {
    m_cursorAtEnd = false;
    m_cursorName.clear();
    return nextSection(name, body);
}

bool ConfigMeta::nextSection(std::string& name, std::string& body) {
    passOver(m_sections, m_cursorAtEnd, m_cursorName, HeaderName);
    return stepCursor(m_sections, m_cursorAtEnd, m_cursorName, name, body);
}

void ConfigMeta::insertSection(const std::string& name, const std::string& body) { m_sections.emplace(name, body); }

void ConfigMeta::insertHeader(const std::string& body) { insertSection(HeaderName, body); }

}  // namespace ConfigHandler
}  // namespace KELM
