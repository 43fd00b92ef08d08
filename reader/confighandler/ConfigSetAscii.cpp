#include "ConfigSetAscii.h"

#include <cctype>

#include <sys/stat.h>

#include "ConfigParam.h"
#include "ConfigDamagedEntries.h"
#include "zkParameter.h"

namespace KELM {
namespace ConfigHandler {

namespace {

// Mode of a set file that did not exist before: it may hold passwords and
// keys, so only its owner reads it.
constexpr mode_t NewFileMode = 0600;

bool holdsWhiteSpace(const std::string& text) {
    for (const char c : text)
        if (std::isspace(static_cast<unsigned char>(c))) return true;
    return false;
}

// Reading drops white space outside double quotes; a quoted value keeps it.
std::string writtenValue(const std::string& value) {
    return holdsWhiteSpace(value) ? ConfigParam::quoteString(value) : value;
}

}  // namespace

// ---------------------------------------------------------------------------
// ConfigSetAscii

const char* const ConfigSetAscii::HeaderName = "HEADER";
const char* const ConfigSetAscii::ParameterName = "PARAMETER";

ConfigSetAscii::ConfigSetAscii() : m_cursorAtEnd(true) {}

ConfigSetAscii::~ConfigSetAscii() = default;

void ConfigSetAscii::clear() {
    m_header.clear();
    m_params.clear();
    m_damaged.clear();
    m_cursorAtEnd = true;
    m_cursorName.clear();
}

void ConfigSetAscii::setHeader(const ConfigMetaHeader* header) {
    if (header != nullptr) m_header = *header;
}

const ConfigMetaHeader* ConfigSetAscii::header() const { return &m_header; }

std::string ConfigSetAscii::findParam(const std::string& name) const {
    const auto it = m_params.find(name);
    return it == m_params.end() ? std::string() : it->second;
}

bool ConfigSetAscii::findParam(const std::string& name, std::string& value) const {
    const auto it = m_params.find(name);
    if (it == m_params.end()) return false;
    value = it->second;
    return true;
}

bool ConfigSetAscii::canCarry(const std::string& name, const std::string& value) {
    if (name.empty() || value.find_first_of(std::string("[\"\0", 3)) != std::string::npos) return false;
    for (const char c : name) {
        if (std::isspace(static_cast<unsigned char>(c)) || c == '=' || c == '[' || c == '"' || c == '\0')
            return false;
    }
    return true;
}

bool ConfigSetAscii::firstParam(std::string& name, std::string& value) {
    m_cursorAtEnd = false;
    m_cursorName.clear();
    return nextParam(name, value);
}

bool ConfigSetAscii::nextParam(std::string& name, std::string& value) {
    if (m_cursorAtEnd) return false;
    auto it = m_params.lower_bound(m_cursorName);
    if (it == m_params.end()) {
        m_cursorAtEnd = true;
        return false;
    }
    name = it->first;
    value = it->second;
    if (++it == m_params.end())
        m_cursorAtEnd = true;
    else
        m_cursorName = it->first;
    return true;
}

void ConfigSetAscii::insertParam(const std::string& name, const std::string& value) { m_params.emplace(name, value); }

std::string ConfigSetAscii::toString() const {
    std::string lines;
    for (const auto& entry : m_params) {
        lines += '\t';
        lines += entry.first;
        lines += '=';
        lines += writtenValue(entry.second);
        lines += '\n';
    }
    return ZkParameter::buildSectionBody(HeaderName, m_header.toString()) +
           ZkParameter::buildSectionBody(ParameterName, lines);
}

void ConfigSetAscii::fromString(const std::string& text) {
    clear();
    std::string name, body;
    const char* p = text.c_str();
    // A '[' without a ']' ends the walk and is no section.
    while ((p = ZkParameter::getSection(p, name, body)) != nullptr) {
        if (name == HeaderName)
            m_header.fromString(body);
        else if (name == ParameterName) {
            DamagedEntries::Found damaged;
            ZkParameter::sectionToMap(DamagedEntries::takeWhole(body, damaged, false), m_params, '\n', false);
            m_damaged.clear();
            for (const std::string& name : damaged.names) {
                if (!m_damaged.empty()) m_damaged += '\n';
                m_damaged += name;
            }
        }
    }
}

const std::string& ConfigSetAscii::damagedParam() const { return m_damaged; }

bool ConfigSetAscii::saveParameter(const std::string& fileName) const {
    if (fileName.empty()) return false;
    for (const auto& entry : m_params) {
        if (!canCarry(entry.first, entry.second)) return false;
    }
    struct stat st {};
    mode_t mode = NewFileMode;
    if (::stat(fileName.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return false;
        mode = st.st_mode & 07777;
    }
    // The file has its mode from its creation on: settings, passwords and
    // keys are never readable by others, not even while being written.
    return ZkParameter::writeToFile(fileName, toString(), static_cast<int>(mode));
}

bool ConfigSetAscii::loadParameter(const std::string& fileName) {
    // Only a regular file that reads to its end is a set file; the reader
    // checks the type of what it opened, so a swapped path cannot slip by.
    std::string text;
    if (!ZkParameter::readFromFile(fileName, text)) return false;
    fromString(text);
    return true;
}

// ---------------------------------------------------------------------------
// ConfigCategorySet

ConfigCategorySet::ConfigCategorySet() = default;

void ConfigCategorySet::addCategory(const std::string& category) { m_categories.insert(category); }

bool ConfigCategorySet::containsCategory(const std::string& category) const {
    return m_categories.count(category) != 0;
}

}  // namespace ConfigHandler
}  // namespace KELM
