#include "ConfigParam.h"

#include <cctype>
#include <cstddef>
#include <cstdio>

namespace KELM {
namespace ConfigHandler {

namespace {

struct Word {
    unsigned int code;
    const char* read;
    const char* written;
};

const Word typeWords[] = {
    {ConfigParam::TypeBool, "BOOL", "Bool"},
    {ConfigParam::TypeUInt, "UINT", "UInt"},
    {ConfigParam::TypeSelector, "SELECTOR", "Selector"},
    {ConfigParam::TypeFlags, "FLAGS", "Flags"},
    {ConfigParam::TypeByteArray, "BYTEARRAY", "ByteArray"},
    {ConfigParam::TypeAsciiString, "ASCIISTRING", "AsciiString"},
    {ConfigParam::TypeIpV4, "IPV4", "IPv4"},
    {ConfigParam::TypeIpV6, "IPV6", "IPv6"},
};

const Word resetWords[] = {
    {ConfigParam::ResetSoft, "SOFT", "Soft"},
    {ConfigParam::ResetHard, "HARD", "Hard"},
};

// The code 0 stands for every text that is no word of the table.
template <size_t N>
unsigned int wordToCode(const Word (&words)[N], const std::string& text) {
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const Word& w : words)
        if (upper == w.read) return w.code;
    return 0;
}

template <size_t N>
std::string codeToWord(const Word (&words)[N], unsigned int code) {
    for (const Word& w : words)
        if (code == w.code) return w.written;
    return "None";
}

// Returns value and stores result in *ok when ok is not null.
template <typename T>
T report(T value, bool* ok, bool result) {
    if (ok != nullptr) *ok = result;
    return value;
}

int digitValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A number the way sscanf reads "%u" (base 10) or "%x" (base 16): leading
// white space, an optional sign, for base 16 an optional "0x" or "0X", then
// digits up to the first character that is none. A negative number wraps
// modulo 2^32 as sscanf gives it; a magnitude beyond 32 bits is refused
// rather than wrapped. False when no number was read.
bool scanUnsigned(const char* p, int base, unsigned int& value) {
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
        std::isxdigit(static_cast<unsigned char>(p[2])))
        p += 2;
    unsigned long long magnitude = 0;
    bool any = false;
    for (int d; (d = digitValue(static_cast<unsigned char>(*p))) >= 0 && d < base; ++p) {
        magnitude = magnitude * static_cast<unsigned int>(base) + static_cast<unsigned int>(d);
        if (magnitude > 0xFFFFFFFFull) return false;
        any = true;
    }
    if (!any) return false;
    const unsigned int bits = static_cast<unsigned int>(magnitude);
    value = negative ? 0u - bits : bits;
    return true;
}

// Binary digits after the 'b', most significant first. A character that is
// no binary digit ends the reading with the value so far, doubled for that
// character. A value that would need more than 32 bits is refused.
unsigned int binaryToUInt(const std::string& digits, bool* ok) {
    unsigned int value = 0;
    for (const char c : digits) {
        if ((value & 0x80000000u) != 0) return report(0u, ok, false);
        value <<= 1;
        if (c == '1')
            value |= 1;
        else if (c != '0')
            return report(value, ok, false);
    }
    return report(value, ok, true);
}

}  // namespace

ConfigParam::ConfigParam(unsigned long long id_)
    : type(TypeNone),
      id(id_),
      paramFlags(FlagStandard),
      resetOnChange(ResetNone),
      defined(false) {}

ConfigParam::ConfigParam(const std::string& name_)
    : type(TypeNone),
      id(0),
      name(name_),
      paramFlags(FlagStandard),
      resetOnChange(ResetNone),
      defined(false) {}

ConfigParam::~ConfigParam() = default;

void ConfigParam::resetChangeMarker() { setParamFlag(false, FlagChanged); }

void ConfigParam::reset() {}

void ConfigParam::fromMeta(const std::string& sectionText) {
    ConfigMetaSection section(sectionText);
    fromMeta(section);
}

std::string ConfigParam::toMeta() const {
    ConfigMetaSection section;
    toMeta(section);
    return section.toString();
}

void ConfigParam::fromMeta(ConfigMetaSection& section) {
    metaError.clear();
    const std::string typeText = section.findItem("type");
    if (!typeText.empty() && stringToType(typeText) != type) addToMetaError("type");

    const auto flag = [&section](const char* key) { return stringToBool(section.findItem(key), nullptr); };
    const bool expert = flag("expert");
    const bool developer = flag("developer");
    const bool hidden = flag("hidden");
    const bool fixed = flag("fixed");
    // The whole word is replaced, which also clears FlagChanged.
    if (developer || hidden)
        paramFlags = (developer ? FlagDeveloper : 0) | (hidden ? FlagHidden : 0);
    else
        paramFlags = FlagStandard | (expert ? FlagExpert : 0);
    if (fixed) paramFlags |= FlagFixed;

    description = section.findItem("description");
    memLocation = ConfigMemLocation(section.findItem("memloc"));
    resetOnChange = stringToResetOnChange(section.findItem("reset"));
    defined = true;
}

void ConfigParam::toMeta(ConfigMetaSection& section) const {
    section.insertItem("Type", typeToString(type));
    section.insertItem("Hidden", boolToString(paramFlag(FlagHidden)));
    section.insertItem("Description", quoteString(description));
    section.insertItem("MemLoc", memLocation.toString());
    section.insertItem("Reset", resetOnChangeToString(resetOnChange));
}

bool ConfigParam::valueFromString(const std::string&, bool) { return false; }

bool ConfigParam::valueToString(std::string&) const { return false; }

bool ConfigParam::valueFromMem(const ConfigSetBinary&, bool) { return false; }

bool ConfigParam::valueToMem(ConfigSetBinary&, bool&) { return false; }

std::string ConfigParam::paramCategory() const { return name.substr(0, name.find('.')); }

bool ConfigParam::isParamOfCategory(const std::string& category) const { return paramCategory() == category; }

void ConfigParam::setParamFlag(bool on, unsigned int mask) {
    if (on)
        paramFlags |= mask;
    else
        paramFlags &= ~mask;
}

bool ConfigParam::paramFlag(unsigned int mask) const { return (paramFlags & mask) != 0; }

bool ConfigParam::isValueChanged() const { return paramFlag(FlagChanged); }

void ConfigParam::addToMetaError(const std::string& key) {
    if (!metaError.empty()) metaError += ':';
    metaError += key;
}

unsigned int ConfigParam::stringToType(const std::string& text) { return wordToCode(typeWords, text); }

std::string ConfigParam::typeToString(unsigned int type_) { return codeToWord(typeWords, type_); }

unsigned int ConfigParam::stringToResetOnChange(const std::string& text) { return wordToCode(resetWords, text); }

std::string ConfigParam::resetOnChangeToString(unsigned int resetOnChange_) {
    return codeToWord(resetWords, resetOnChange_);
}

bool ConfigParam::stringToBool(const std::string& text, bool* ok) {
    if (text == "true" || text == "1" || text == "b1") return report(true, ok, true);
    if (text == "false" || text == "0" || text == "b0") return report(false, ok, true);
    return report(false, ok, false);
}

std::string ConfigParam::boolToString(bool value) { return value ? "true" : "false"; }

unsigned int ConfigParam::stringToUInt(const std::string& text, bool* ok) {
    if (text.empty()) return report(0u, ok, false);
    unsigned int value = 0;
    if (text.size() >= 2 && text[0] == '0' && text[1] == 'x') {
        const bool read = scanUnsigned(text.c_str() + 2, 16, value);
        return report(read ? value : 0u, ok, read);
    }
    if (text[0] == 'b') {
        if (text.size() == 1) return report(0u, ok, false);
        return binaryToUInt(text.substr(1), ok);
    }
    const bool read = scanUnsigned(text.c_str(), 10, value);
    return report(read ? value : 0u, ok, read);
}

std::string ConfigParam::uintToString(unsigned int value, char format) {
    char buffer[16];
    switch (format) {
        case 'b': {
            std::string digits;
            do {
                digits.insert(digits.begin(), (value & 1) != 0 ? '1' : '0');
                value >>= 1;
            } while (value != 0);
            return "b" + digits;
        }
        case 'd':
        case '\0':
            return std::to_string(value);
        case 'x':
            std::snprintf(buffer, sizeof(buffer), "0x%X", value);
            return buffer;
        default:
            return std::string();
    }
}

unsigned int ConfigParam::stringToMapValue(const std::string& text, bool* ok) {
    const size_t underscore = text.find('_');
    if (underscore == std::string::npos || underscore + 1 >= text.size()) return report(0u, ok, false);
    std::string prefix = text.substr(0, underscore + 1);
    for (char& c : prefix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (prefix != "value_") return report(0u, ok, false);
    return stringToUInt(text.substr(underscore + 1), ok);
}

std::string ConfigParam::mapValueToString(unsigned int value, char format) {
    return "Value_" + uintToString(value, format);
}

std::string ConfigParam::quoteString(const std::string& text) { return "\"" + text + "\""; }

char ConfigParam::stringToExportFormat(const std::string& text, bool* ok) {
    if (text.size() == 1 && (text[0] == 'b' || text[0] == 'd' || text[0] == 'x')) return report(text[0], ok, true);
    return report('\0', ok, false);
}

std::string ConfigParam::exportFormatToString(char format) {
    return std::string(1, format == '\0' ? 'd' : format);
}

}  // namespace ConfigHandler
}  // namespace KELM
