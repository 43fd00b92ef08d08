/*
 * Turns configuration parameters into meta sections and back, and moves their values between text,
 * the object and a binary configuration set. The base class handles the keys common to all
 * parameters and the number, boolean and word conversions; each derived type adds its own keys,
 * its limits and its value. Reading a section comes first: it sets the memory location, the limits
 * and the defined mark, and setters refuse every value until that mark is set. Problems in a
 * section do not stop the reading but are collected by key in metaError. Values from text or from
 * a set pass through the same isValidValue and setValue, and setValue raises FlagChanged only on a
 * real difference.
 */
#include "ConfigParam.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <vector>

#include "zkNumber.h"
#include "zkProtocol.h"

namespace KELM {
namespace ConfigHandler {

namespace {

// One row of a word table: the code, the spelling compared when reading and the spelling used when
// writing.
struct Word {
    unsigned int code;
    const char* read;
    const char* written;
};

// The middle column has to be upper case, because wordToCode raises the text to upper case before
// it compares. A lower-case letter there would make the row unreachable.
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

// Same layout and same upper-case rule as typeWords.
const Word resetWords[] = {
    {ConfigParam::ResetSoft, "SOFT", "Soft"},
    {ConfigParam::ResetHard, "HARD", "Hard"},
};

// The code 0 stands for every text that is no word of the table.
template <size_t N>
unsigned int wordToCode(const Word (&words)[N], const std::string& text) {
    // Works on a copy in upper case, so "Bool", "bool" and "BOOL" give the same code. The cast to
    // unsigned char is needed because toupper is undefined for negative char values.
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const Word& w : words)
        if (upper == w.read) return w.code;
    return 0;
}

// A code without a row is written as "None". That word is in neither table, so reading it back
// gives 0.
template <size_t N>
std::string codeToWord(const Word (&words)[N], unsigned int code) {
    for (const Word& w : words)
        if (code == w.code) return w.written;
    return "None";
}

// Returns value and stores result in *ok when ok is not null.
template <typename T>
T report(T value, bool* ok, bool result) {
    // Lets a converter set its flag and return in one statement, and lets callers that do not care
    // pass a null ok.
    if (ok != nullptr) *ok = result;
    return value;
}

// Binary digits after the 'b', most significant first. A character that is
// no binary digit ends the reading with the value so far, doubled for that
// character. A value that would need more than 32 bits is refused.
unsigned int binaryToUInt(const std::string& digits, bool* ok) {
    // Reads "101" as 0, 1, 2, 5: each step doubles the value and adds the new digit.
    unsigned int value = 0;
    for (const char c : digits) {
        // Tested before the shift, while the top bit can still be seen. Leading zeros do not count
        // towards the limit: 32 digits after any number of zeros are fine, but a further digit
        // behind a set top bit is refused with 0.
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

// A parameter made by id has an empty name, one made by name has the id 0. Both start with defined
// false, so setters of the derived types refuse values until fromMeta has run.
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

// Clears FlagChanged alone; the access flags in the same word stay as they are.
void ConfigParam::resetChangeMarker() { setParamFlag(false, FlagChanged); }

// The base has no value to restore. Derived types copy their default over the value and leave the
// change marker alone.
void ConfigParam::reset() {}

// The text form only parses. All keys are read by the section form, which has to be virtual for a
// derived type's own keys to be read through a call from here.
void ConfigParam::fromMeta(const std::string& sectionText) {
    ConfigMetaSection section(sectionText);
    fromMeta(section);
}

// Collects the items in a fresh section, so no earlier item can win over one written here, and
// returns them as text.
std::string ConfigParam::toMeta() const {
    ConfigMetaSection section;
    toMeta(section);
    return section.toString();
}

// Reads the keys common to all parameter types. Derived types call this first, because it empties
// metaError, sets memLocation and sets defined, and their own checks build on all three. It looks
// for lower-case keys, which a section has after being read from text; a section filled by toMeta
// holds mixed-case keys and must go through its text first.
void ConfigParam::fromMeta(ConfigMetaSection& section) {
    metaError.clear();
    const std::string typeText = section.findItem("type");
    // The type is compared and never taken over: it belongs to the class and is set by init. A
    // section without a type passes, one naming another type is reported.
    if (!typeText.empty() && stringToType(typeText) != type) addToMetaError("type");

    // With a null ok, a missing or unreadable flag simply counts as false and is not reported.
    const auto flag = [&section](const char* key) { return stringToBool(section.findItem(key), nullptr); };
    // Expert counts only when neither developer nor hidden is set. Expert with hidden gives
    // FlagHidden alone, expert by itself gives FlagStandard with FlagExpert, and none of the three
    // gives FlagStandard.
    const bool expert = flag("expert");
    const bool developer = flag("developer");
    const bool hidden = flag("hidden");
    const bool fixed = flag("fixed");
    // The whole word is replaced, which also clears FlagChanged.
    if (developer || hidden)
        paramFlags = (developer ? FlagDeveloper : 0) | (hidden ? FlagHidden : 0);
    else
        paramFlags = FlagStandard | (expert ? FlagExpert : 0);
    // Fixed is independent of the access level, so it is added to whichever word was built above.
    if (fixed) paramFlags |= FlagFixed;

    description = section.findItem("description");
    // Only parsed here. Whether the location suits the parameter is checked by each derived type,
    // which knows the kind of field it needs.
    memLocation = ConfigMemLocation(section.findItem("memloc"));
    // A missing or unknown word gives the code 0 and is not reported.
    resetOnChange = stringToResetOnChange(section.findItem("reset"));
    // Set even when keys were reported, so defined means that a section was read and metaError
    // tells how well. It must be set before a derived type checks its default, since isValidValue
    // fails on an undefined parameter.
    defined = true;
}

// Writes the common items; derived types call this first and then add their own. insertItem keeps
// the old value of a key that is there already, so a derived type cannot replace an item written
// here by inserting it again.
void ConfigParam::toMeta(ConfigMetaSection& section) const {
    section.insertItem("Type", typeToString(type));
    section.insertItem("Hidden", boolToString(paramFlag(FlagHidden)));
    section.insertItem("Description", quoteString(description));
    section.insertItem("MemLoc", memLocation.toString());
    section.insertItem("Reset", resetOnChangeToString(resetOnChange));
}

// The base has no value, so all four transfers fail. In the derived types false means that the
// text, the location or the value was refused, and checkOnly runs the same checks without storing
// anything.
bool ConfigParam::valueFromString(const std::string&, bool) { return false; }

bool ConfigParam::valueToString(std::string&) const { return false; }

bool ConfigParam::valueFromMem(const ConfigSetBinary&, bool) { return false; }

bool ConfigParam::valueToMem(ConfigSetBinary&, bool&) { return false; }

// The part of the name before the first dot: "Net.Port" gives "Net". Without a dot find returns
// npos, and substr then yields the whole name.
std::string ConfigParam::paramCategory() const { return name.substr(0, name.find('.')); }

bool ConfigParam::isParamOfCategory(const std::string& category) const { return paramCategory() == category; }

void ConfigParam::setParamFlag(bool on, unsigned int mask) {
    if (on)
        paramFlags |= mask;
    else
        paramFlags &= ~mask;
}

// True as soon as one bit of the mask is set; a mask of several bits does not ask for all of them.
bool ConfigParam::paramFlag(unsigned int mask) const { return (paramFlags & mask) != 0; }

bool ConfigParam::isValueChanged() const { return paramFlag(FlagChanged); }

// Builds a list in the order of the checks, with a colon between keys: a bad location followed by
// a bad default gives "memloc:default".
void ConfigParam::addToMetaError(const std::string& key) {
    if (!metaError.empty()) metaError += ':';
    metaError += key;
}

// Upper and lower case do not matter; a text that is no type word gives 0.
unsigned int ConfigParam::stringToType(const std::string& text) { return wordToCode(typeWords, text); }

std::string ConfigParam::typeToString(unsigned int type_) { return codeToWord(typeWords, type_); }

unsigned int ConfigParam::stringToResetOnChange(const std::string& text) { return wordToCode(resetWords, text); }

std::string ConfigParam::resetOnChangeToString(unsigned int resetOnChange_) {
    return codeToWord(resetWords, resetOnChange_);
}

// Unlike the type and reset words, these are compared exactly, so "True" is refused. A refused
// text also returns false, and only ok tells it from a real false.
bool ConfigParam::stringToBool(const std::string& text, bool* ok) {
    if (text == "true" || text == "1" || text == "b1") return report(true, ok, true);
    if (text == "false" || text == "0" || text == "b0") return report(false, ok, true);
    return report(false, ok, false);
}

std::string ConfigParam::boolToString(bool value) { return value ? "true" : "false"; }

// The whole text is one number in one of the three notations: a number read
// from the start of a longer text ("12abc", "1e3", "0x1G", "9;1") would be
// another value than the one written, and is refused.
unsigned int ConfigParam::stringToUInt(const std::string& text, bool* ok) {
    // An empty text is an error, not a zero. This is how a missing item is noticed, since findItem
    // returns an empty string for it. "255", "0xFF" and "b11111111" all give 255.
    if (text.empty()) return report(0u, ok, false);
    uint32_t value = 0;
    // The length test lets a plain "0" fall through to the decimal reader.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        // Hexadecimal digits alone after the one prefix.
        const bool read = ZkNumber::readHex32(text, value) == ZkNumber::Status::Ok;
        // A failed read gives 0, whatever the reader left in value.
        return report(read ? value : 0u, ok, read);
    }
    // Only the lower-case b marks binary, and it needs at least one digit behind it; binaryToUInt
    // alone would take an empty digit string as 0.
    if (text[0] == 'b') {
        if (text.size() == 1) return report(0u, ok, false);
        // Here a refused text may return something other than 0: "b102" runs through 1 and 2,
        // doubles once more for the bad character and returns 4 with ok false. Callers must go by
        // ok, not by the number.
        return binaryToUInt(text.substr(1), ok);
    }
    const bool read = ZkNumber::read<uint32_t>(text, value) == ZkNumber::Status::Ok;
    return report(read ? value : 0u, ok, read);
}

// Writes the notations that stringToUInt reads, so a number survives the round trip: 10 becomes
// "b1010", "10" or "0xA".
std::string ConfigParam::uintToString(unsigned int value, char format) {
    // The longest text is "0x", eight digits and the terminating zero, 11 characters in all.
    char buffer[16];
    switch (format) {
        case 'b': {
            std::string digits;
            // The loop body runs once even for 0, which gives "b0" instead of a bare "b" that
            // could not be read back. The lowest bit comes out first, so each digit goes in at the
            // front.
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
            // An unknown format gives an empty text, not a decimal number.
            return std::string();
    }
}

// Reads the key of a table item: "value_12" gives 12 and "value_b101" gives 5. Keys without an
// underscore or with nothing behind it are refused, which is how readValueItems tells table items
// from others.
unsigned int ConfigParam::stringToMapValue(const std::string& text, bool* ok) {
    const size_t underscore = text.find('_');
    if (underscore == std::string::npos || underscore + 1 >= text.size()) return report(0u, ok, false);
    std::string prefix = text.substr(0, underscore + 1);
    // Section keys read from text are lower-case already; this also accepts the "Value_" spelling
    // that mapValueToString writes.
    for (char& c : prefix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (prefix != "value_") return report(0u, ok, false);
    return stringToUInt(text.substr(underscore + 1), ok);
}

// The counterpart of stringToMapValue: 5 in format 'b' gives "Value_b101", which reads back as 5.
std::string ConfigParam::mapValueToString(unsigned int value, char format) {
    return "Value_" + uintToString(value, format);
}

std::string ConfigParam::quoteString(const std::string& text) { return "\"" + text + "\""; }

// Takes exactly one of the letters b, d and x. The '\0' returned for anything else is replaced by
// 'd' in the types that keep a format.
char ConfigParam::stringToExportFormat(const std::string& text, bool* ok) {
    if (text.size() == 1 && (text[0] == 'b' || text[0] == 'd' || text[0] == 'x')) return report(text[0], ok, true);
    return report('\0', ok, false);
}

// '\0' is written as 'd', in line with uintToString, which treats both as decimal.
std::string ConfigParam::exportFormatToString(char format) {
    return std::string(1, format == '\0' ? 'd' : format);
}

// ---------------------------------------------------------------------------
// Typed parameters: ConfigParamBool, ConfigParamUInt, ConfigParamAsciiString,
// ConfigParamIpV4 and ConfigParamIpV6.

// The helpers of these types have a namespace of their own inside the file's
// unnamed one, apart from those of the other parameter types.
namespace {
namespace basicTypes {

// Whether value fits into a field of width bits (1 to 32).
bool fitsBits(unsigned int value, unsigned int width) { return width >= 32 || (value >> width) == 0; }

// A number location: the bit field when it has bits, else the byte field.
bool readNumber(const ConfigMemLocation& loc, const ConfigSetBinary& set, unsigned int& value) {
    // A bit count of 0 marks a byte field. Callers have tested isTypeInt before.
    if (loc.bits != 0) return set.getParam(loc.page, loc.byte, loc.bit, loc.bits, value);
    return set.getParam(loc.page, loc.byte, loc.size, value);
}

// Refuses a value with bits beyond the field: the set would cut it, and the
// image would then hold another number than the parameter.
bool writeNumber(const ConfigMemLocation& loc, unsigned int value, ConfigSetBinary& set, bool& changed) {
    if (loc.bits != 0) {
        // With 3 bits, 7 passes because 7 >> 3 is 0, and 9 is refused because 9 >> 3 is 1.
        if (!fitsBits(value, loc.bits)) return false;
        return set.putParam(loc.page, loc.byte, loc.bit, loc.bits, value, changed);
    }
    // A field of 2 bytes has 16 bits, so 65535 passes and 65536 is refused. At 4 bytes or more
    // fitsBits skips the shift, because shifting a 32-bit value by 32 is undefined.
    if (!fitsBits(value, loc.size * 8)) return false;
    return set.putParam(loc.page, loc.byte, loc.size, value, changed);
}

// Accepts space to tilde; an empty text passes. Where char is signed, bytes from 0x80 up are
// negative and fail the lower bound; where it is unsigned, they fail the upper one.
bool isPrintableAscii(const std::string& text) {
    for (const char c : text)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

// The address parsers read up to a terminating zero; a text holding one is
// refused rather than read in part.
template <typename Address>
bool parseAddress(const std::string& text, Address& address) {
    // The address is cleared on this path, so the caller does not keep an older one beside the
    // failure.
    if (text.find('\0') != std::string::npos) {
        address.clear();
        return false;
    }
    return address.fromString(text);
}

// The required size comes from a default-built address, so the one template serves both address
// types.
template <typename Address>
bool isAddressLocation(const ConfigMemLocation& loc) {
    return loc.isTypeArray() && loc.size == Address().size();
}

// A field of any other size is refused before it is read.
template <typename Address>
bool readAddress(const ConfigMemLocation& loc, const ConfigSetBinary& set, Address& address) {
    if (!isAddressLocation<Address>(loc)) return false;
    std::vector<unsigned char> bytes;
    // The count is checked again after the read, because the loop below indexes bytes up to the
    // size of the address.
    if (!set.getParam(loc.page, loc.byte, loc.size, bytes) || bytes.size() != address.size()) return false;
    for (unsigned int i = 0; i < address.size(); ++i) address[i] = bytes[i];
    return true;
}

template <typename Address>
bool writeAddress(const ConfigMemLocation& loc, const Address& address, ConfigSetBinary& set, bool& changed) {
    if (!isAddressLocation<Address>(loc)) return false;
    // The set takes a byte vector, so the address is copied into one of exactly its own size.
    const std::vector<unsigned char> bytes(address.data(), address.data() + address.size());
    return set.putParam(loc.page, loc.byte, loc.size, bytes, changed);
}

// Steps 2 to 5 of reading an address section, after the common keys.
template <typename Address>
void addressFromMeta(ConfigParam& param, const ConfigMetaSection& section, Address& value,
                     Address& defaultValue) {
    // A wrong location is reported but does not end the reading, so an unreadable default shows up
    // in the same pass.
    if (!isAddressLocation<Address>(param.memLocation)) param.addToMetaError("memloc");
    const bool ok = parseAddress(section.findItem("default"), defaultValue);
    // The value follows the default even when parsing failed, which keeps the two equal after
    // every reading.
    value = defaultValue;
    if (!ok) param.addToMetaError("default");
}

}  // namespace basicTypes
}  // namespace

// --- ConfigParamBool --------------------------------------------------------

ConfigParamBool::ConfigParamBool(unsigned long long id_) : ConfigParam(id_) { init(); }

ConfigParamBool::ConfigParamBool(const std::string& name_) : ConfigParam(name_) { init(); }

ConfigParamBool::~ConfigParamBool() = default;

// Called by both constructors after the base has been built, and replaces the base's TypeNone with
// the type that fromMeta compares with the section.
void ConfigParamBool::init() {
    type = TypeBool;
    value = false;
    defaultValue = false;
}

// Assigns directly, past setValue, so going back to the default does not raise FlagChanged.
void ConfigParamBool::reset() { value = defaultValue; }

// Declaring the section form in this class hides the base's text form under the same name; this
// forwarder makes it callable again. The other types do the same for both text forms.
void ConfigParamBool::fromMeta(const std::string& sectionText) { ConfigParam::fromMeta(sectionText); }

std::string ConfigParamBool::toMeta() const { return ConfigParam::toMeta(); }

// The base part runs first, since it sets the memLocation tested next and empties metaError before
// keys are added.
void ConfigParamBool::fromMeta(ConfigMetaSection& section) {
    ConfigParam::fromMeta(section);
    if (!memLocation.isTypeBool()) addToMetaError("memloc");
    bool ok = false;
    // A missing default is an empty text and therefore reported too; the default is then false.
    defaultValue = stringToBool(section.findItem("default"), &ok);
    if (!ok) addToMetaError("default");
    // Stored without setValue, so a freshly read parameter does not count as changed.
    value = defaultValue;
}

void ConfigParamBool::toMeta(ConfigMetaSection& section) const {
    ConfigParam::toMeta(section);
    section.insertItem("Default", boolToString(defaultValue));
}

// A refused text leaves the value as it was. With checkOnly the return value tells whether
// setValue would accept it.
bool ConfigParamBool::valueFromString(const std::string& text, bool checkOnly) {
    bool ok = false;
    const bool v = stringToBool(text, &ok);
    if (!ok) return false;
    return checkOnly ? isValidValue(v) : setValue(v);
}

// For an undefined parameter the caller's text is left untouched.
bool ConfigParamBool::valueToString(std::string& text) const {
    if (!defined) return false;
    text = boolToString(value);
    return true;
}

bool ConfigParamBool::valueFromMem(const ConfigSetBinary& set, bool checkOnly) {
    if (!memLocation.isTypeBool()) return false;
    unsigned int bit = 0;
    if (!set.getParam(memLocation.page, memLocation.byte, memLocation.bit, memLocation.bits, bit)) return false;
    // Goes through setValue, so loading a bit that differs from the present value raises
    // FlagChanged.
    const bool v = bit == 1;
    return checkOnly ? isValidValue(v) : setValue(v);
}

bool ConfigParamBool::valueToMem(ConfigSetBinary& set, bool& changed) {
    if (!memLocation.isTypeBool()) return false;
    return set.putParam(memLocation.page, memLocation.byte, memLocation.bit, memLocation.bits, value ? 1u : 0u,
                        changed);
}

// Both values are allowed; what is checked is that a section has been read.
bool ConfigParamBool::isValidValue(bool) const { return defined; }

// Setting the present value again succeeds without marking a change.
bool ConfigParamBool::setValue(bool v) {
    if (!isValidValue(v)) return false;
    if (v != value) {
        value = v;
        setParamFlag(true, FlagChanged);
    }
    return true;
}

// --- ConfigParamUInt --------------------------------------------------------

ConfigParamUInt::ConfigParamUInt(unsigned long long id_) : ConfigParam(id_) { init(); }

ConfigParamUInt::ConfigParamUInt(const std::string& name_) : ConfigParam(name_) { init(); }

ConfigParamUInt::~ConfigParamUInt() = default;

// With both limits at 0, nothing but 0 would be in range before a section sets them.
void ConfigParamUInt::init() {
    type = TypeUInt;
    value = 0;
    defaultValue = 0;
    minValue = 0;
    maxValue = 0;
    mpy = 1;
    exportFormat = 'd';
    unit.clear();
}

void ConfigParamUInt::reset() { value = defaultValue; }

void ConfigParamUInt::fromMeta(const std::string& sectionText) { ConfigParam::fromMeta(sectionText); }

std::string ConfigParamUInt::toMeta() const { return ConfigParam::toMeta(); }

// The limits have to be read before the default, because isValidValue compares the default with
// them.
void ConfigParamUInt::fromMeta(ConfigMetaSection& section) {
    ConfigParam::fromMeta(section);
    if (!memLocation.isTypeInt()) addToMetaError("memloc");

    bool ok = false;
    // Both limits are required: a missing one is an empty text and is reported. If the minimum
    // ends up above the maximum, no number is in range and the default is reported as well.
    minValue = stringToUInt(section.findItem("min"), &ok);
    if (!ok) addToMetaError("min");
    maxValue = stringToUInt(section.findItem("max"), &ok);
    if (!ok) addToMetaError("max");

    // The multiplier is optional and then 1. The conversions of this class do not apply it: text
    // and set both carry the stored number as it is.
    const std::string mpyText = section.findItem("mpy");
    if (mpyText.empty()) {
        mpy = 1;
    } else {
        mpy = stringToUInt(mpyText, &ok);
        if (!ok) addToMetaError("mpy");
    }

    // The format is optional too; a missing or unreadable one becomes decimal without a report.
    exportFormat = stringToExportFormat(section.findItem("exportformat"), nullptr);
    if (exportFormat == '\0') exportFormat = 'd';
    unit = section.findItem("unit");

    defaultValue = stringToUInt(section.findItem("default"), &ok);
    // The value takes the default even when it is out of range. With min 1, max 10 and default 20
    // the value is 20 and metaError names "default".
    value = defaultValue;
    if (!ok || !isValidValue(defaultValue)) addToMetaError("default");
}

void ConfigParamUInt::toMeta(ConfigMetaSection& section) const {
    ConfigParam::toMeta(section);
    // All numbers of the section use the parameter's own format, so a maximum of 255 in format 'x'
    // is written as "0xFF".
    section.insertItem("Default", uintToString(defaultValue, exportFormat));
    section.insertItem("Min", uintToString(minValue, exportFormat));
    section.insertItem("Max", uintToString(maxValue, exportFormat));
    section.insertItem("Mpy", uintToString(mpy, exportFormat));
    section.insertItem("ExportFormat", exportFormatToString(exportFormat));
    section.insertItem("Unit", quoteString(unit));
}

bool ConfigParamUInt::valueFromString(const std::string& text, bool checkOnly) {
    bool ok = false;
    const unsigned int v = stringToUInt(text, &ok);
    if (!ok) return false;
    return checkOnly ? isValidValue(v) : setValue(v);
}

bool ConfigParamUInt::valueToString(std::string& text) const {
    if (!defined) return false;
    text = uintToString(value, exportFormat);
    return true;
}

// A number outside the limits is refused and the old value stays, even though the field itself
// could be read.
bool ConfigParamUInt::valueFromMem(const ConfigSetBinary& set, bool checkOnly) {
    if (!memLocation.isTypeInt()) return false;
    unsigned int v = 0;
    if (!basicTypes::readNumber(memLocation, set, v)) return false;
    return checkOnly ? isValidValue(v) : setValue(v);
}

bool ConfigParamUInt::valueToMem(ConfigSetBinary& set, bool& changed) {
    if (!memLocation.isTypeInt()) return false;
    // writeNumber refuses a value too large for the field: 300 does not fit into one byte, as 300
    // >> 8 is 1.
    return basicTypes::writeNumber(memLocation, value, set, changed);
}

// Both limits belong to the range.
bool ConfigParamUInt::isValidValue(unsigned int v) const { return defined && v >= minValue && v <= maxValue; }

bool ConfigParamUInt::setValue(unsigned int v) {
    if (!isValidValue(v)) return false;
    if (v != value) {
        value = v;
        setParamFlag(true, FlagChanged);
    }
    return true;
}

// --- ConfigParamAsciiString -------------------------------------------------

ConfigParamAsciiString::ConfigParamAsciiString(unsigned long long id_) : ConfigParam(id_) { init(); }

ConfigParamAsciiString::ConfigParamAsciiString(const std::string& name_) : ConfigParam(name_) { init(); }

ConfigParamAsciiString::~ConfigParamAsciiString() = default;

void ConfigParamAsciiString::init() {
    type = TypeAsciiString;
    value.clear();
    defaultValue.clear();
    // A size of 1 leaves room for the terminating zero alone, so only the empty text would fit.
    maxSize = 1;
}

void ConfigParamAsciiString::reset() { value = defaultValue; }

void ConfigParamAsciiString::fromMeta(const std::string& sectionText) { ConfigParam::fromMeta(sectionText); }

std::string ConfigParamAsciiString::toMeta() const { return ConfigParam::toMeta(); }

void ConfigParamAsciiString::fromMeta(ConfigMetaSection& section) {
    ConfigParam::fromMeta(section);
    if (!memLocation.isTypeArray()) addToMetaError("memloc");

    const std::string sizeText = section.findItem("maxsize");
    if (sizeText.empty()) {
        // Without an item of its own the limit is the size of the memory field.
        maxSize = memLocation.size;
    } else {
        bool ok = false;
        maxSize = stringToUInt(sizeText, &ok);
        // Brings an unreadable size to 0, so that the test below handles it together with a
        // written 0 and an empty field.
        if (!ok) maxSize = 0;
    }
    if (maxSize == 0) {
        addToMetaError("maxsize");
        // Falls back to the smallest size at which the empty text is still valid. A default that
        // is not empty then fails too, giving "maxsize:default".
        maxSize = 1;
    }

    // A missing default is the empty text, which is valid here and so not reported, unlike for
    // numbers and booleans.
    defaultValue = section.findItem("default");
    value = defaultValue;
    if (!isValidValue(defaultValue)) addToMetaError("default");
}

void ConfigParamAsciiString::toMeta(ConfigMetaSection& section) const {
    ConfigParam::toMeta(section);
    section.insertItem("Default", quoteString(defaultValue));
    // The 0 is the format character '\0', which means decimal.
    section.insertItem("MaxSize", uintToString(maxSize, 0));
}

bool ConfigParamAsciiString::valueFromString(const std::string& text, bool checkOnly) {
    return checkOnly ? isValidValue(text) : setValue(text);
}

bool ConfigParamAsciiString::valueToString(std::string& text) const {
    if (!defined) return false;
    text = value;
    return true;
}

bool ConfigParamAsciiString::valueFromMem(const ConfigSetBinary& set, bool checkOnly) {
    if (!memLocation.isTypeArray()) return false;
    std::vector<unsigned char> bytes;
    if (!set.getParam(memLocation.page, memLocation.byte, memLocation.size, bytes)) return false;
    std::string text;
    // The text ends at the first zero byte and whatever follows is ignored: 'A', 'B', 0, 'C' gives
    // "AB". A field without a zero is taken whole and then has to pass the length check.
    for (const unsigned char b : bytes) {
        if (b == 0) break;
        text += static_cast<char>(b);
    }
    return checkOnly ? isValidValue(text) : setValue(text);
}

bool ConfigParamAsciiString::valueToMem(ConfigSetBinary& set, bool& changed) {
    if (!memLocation.isTypeArray()) return false;
    // Holds the characters alone, without a terminating zero; the size of the field is passed to
    // the set separately.
    const std::vector<unsigned char> bytes(value.begin(), value.end());
    return set.putParam(memLocation.page, memLocation.byte, memLocation.size, bytes, changed);
}

bool ConfigParamAsciiString::isValidValue(const std::string& text) const {
    // The comparison is strict because maxSize counts the terminating zero: a size of 8 allows at
    // most 7 characters.
    return defined && text.size() < maxSize && basicTypes::isPrintableAscii(text);
}

bool ConfigParamAsciiString::setValue(const std::string& text) {
    if (!isValidValue(text)) return false;
    if (text != value) {
        value = text;
        setParamFlag(true, FlagChanged);
    }
    return true;
}

// --- ConfigParamIpV4 --------------------------------------------------------

ConfigParamIpV4::ConfigParamIpV4(unsigned long long id_) : ConfigParam(id_) { init(); }

ConfigParamIpV4::ConfigParamIpV4(const std::string& name_) : ConfigParam(name_) { init(); }

ConfigParamIpV4::~ConfigParamIpV4() = default;

// Both addresses start out cleared; fromMeta replaces them with the default of the section.
void ConfigParamIpV4::init() {
    type = TypeIpV4;
    value.clear();
    defaultValue.clear();
}

void ConfigParamIpV4::reset() { value = defaultValue; }

void ConfigParamIpV4::fromMeta(const std::string& sectionText) { ConfigParam::fromMeta(sectionText); }

std::string ConfigParamIpV4::toMeta() const { return ConfigParam::toMeta(); }

void ConfigParamIpV4::fromMeta(ConfigMetaSection& section) {
    ConfigParam::fromMeta(section);
    // Checks the location and reads the default by way of the helper shared with the IPv6 type. It
    // relies on the memLocation that the base call has just set.
    basicTypes::addressFromMeta(*this, section, value, defaultValue);
}

void ConfigParamIpV4::toMeta(ConfigMetaSection& section) const {
    ConfigParam::toMeta(section);
    section.insertItem("Default", defaultValue.toString());
}

bool ConfigParamIpV4::valueFromString(const std::string& text, bool checkOnly) {
    // Parsed into a local address, so a refused text cannot disturb the stored one.
    KELM::IpV4Address address;
    if (!basicTypes::parseAddress(text, address)) return false;
    return checkOnly ? isValidValue(address) : setValue(address);
}

bool ConfigParamIpV4::valueToString(std::string& text) const {
    if (!defined) return false;
    text = value.toString();
    return true;
}

bool ConfigParamIpV4::valueFromMem(const ConfigSetBinary& set, bool checkOnly) {
    KELM::IpV4Address address;
    // readAddress tests the location itself, so there is no separate test here as in the number
    // and string types.
    if (!basicTypes::readAddress(memLocation, set, address)) return false;
    return checkOnly ? isValidValue(address) : setValue(address);
}

bool ConfigParamIpV4::valueToMem(ConfigSetBinary& set, bool& changed) {
    return basicTypes::writeAddress(memLocation, value, set, changed);
}

// Every address is acceptable once a section has been read; there is no range to compare with.
bool ConfigParamIpV4::isValidValue(const KELM::IpV4Address&) { return defined; }

bool ConfigParamIpV4::setValue(const KELM::IpV4Address& address) {
    if (!isValidValue(address)) return false;
    // Storing an equal address succeeds without raising FlagChanged.
    if (address != value) {
        value = address;
        setParamFlag(true, FlagChanged);
    }
    return true;
}

// --- ConfigParamIpV6 --------------------------------------------------------

ConfigParamIpV6::ConfigParamIpV6(unsigned long long id_) : ConfigParam(id_) { init(); }

ConfigParamIpV6::ConfigParamIpV6(const std::string& name_) : ConfigParam(name_) { init(); }

ConfigParamIpV6::~ConfigParamIpV6() = default;

void ConfigParamIpV6::init() {
    type = TypeIpV6;
    value.clear();
    defaultValue.clear();
}

void ConfigParamIpV6::reset() { value = defaultValue; }

void ConfigParamIpV6::fromMeta(const std::string& sectionText) { ConfigParam::fromMeta(sectionText); }

std::string ConfigParamIpV6::toMeta() const { return ConfigParam::toMeta(); }

// Same steps as for IPv4; the size demanded of the field follows from the address type of value
// and defaultValue.
void ConfigParamIpV6::fromMeta(ConfigMetaSection& section) {
    ConfigParam::fromMeta(section);
    basicTypes::addressFromMeta(*this, section, value, defaultValue);
}

void ConfigParamIpV6::toMeta(ConfigMetaSection& section) const {
    ConfigParam::toMeta(section);
    section.insertItem("Default", defaultValue.toString());
}

bool ConfigParamIpV6::valueFromString(const std::string& text, bool checkOnly) {
    KELM::IpV6Address address;
    if (!basicTypes::parseAddress(text, address)) return false;
    return checkOnly ? isValidValue(address) : setValue(address);
}

bool ConfigParamIpV6::valueToString(std::string& text) const {
    if (!defined) return false;
    text = value.toString();
    return true;
}

bool ConfigParamIpV6::valueFromMem(const ConfigSetBinary& set, bool checkOnly) {
    KELM::IpV6Address address;
    // A field of the IPv4 size is refused here, as it must match the size of an IPv6 address
    // exactly.
    if (!basicTypes::readAddress(memLocation, set, address)) return false;
    return checkOnly ? isValidValue(address) : setValue(address);
}

bool ConfigParamIpV6::valueToMem(ConfigSetBinary& set, bool& changed) {
    return basicTypes::writeAddress(memLocation, value, set, changed);
}

bool ConfigParamIpV6::isValidValue(const KELM::IpV6Address&) { return defined; }

// False means that no section has been read yet; the stored address then stays.
bool ConfigParamIpV6::setValue(const KELM::IpV6Address& address) {
    if (!isValidValue(address)) return false;
    if (address != value) {
        value = address;
        setParamFlag(true, FlagChanged);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Selector, flags and byte-array parameters: ConfigParamSelector,
// ConfigParamFlags and ConfigParamByteArray.

// The helpers live in a namespace of their own: other parameter types share
// this file and its unnamed namespace.
namespace {
namespace tableParams {

// Number of value bits of an integer location: the bit count of a bit field,
// eight per byte of a byte field.
unsigned int fieldWidth(const ConfigMemLocation& loc) { return loc.bits != 0 ? loc.bits : loc.size * 8; }

bool readIntField(const ConfigMemLocation& loc, const ConfigSetBinary& set, unsigned int& number) {
    // The location is tested here, so selector and flags parameters need no test of their own
    // before reading or writing.
    if (!loc.isTypeInt()) return false;
    if (loc.bits != 0) return set.getParam(loc.page, loc.byte, loc.bit, loc.bits, number);
    return set.getParam(loc.page, loc.byte, loc.size, number);
}

// A value with bits beyond the field is refused rather than cut: the image
// would otherwise hold another number than the parameter.
bool writeIntField(const ConfigMemLocation& loc, ConfigSetBinary& set, unsigned int number, bool& changed) {
    if (!loc.isTypeInt()) return false;
    const unsigned int width = fieldWidth(loc);
    // The width test comes first because shifting a 32-bit number by 32 or more is undefined. With
    // 4 bits, 15 passes and 16 is refused, since 16 >> 4 is 1.
    if (width < 32 && (number >> width) != 0) return false;
    if (loc.bits != 0) return set.putParam(loc.page, loc.byte, loc.bit, loc.bits, number, changed);
    return set.putParam(loc.page, loc.byte, loc.size, number, changed);
}

// Calls entry(number, key, name) for every "value_<number>" item, in key order.
template <typename Entry>
void readValueItems(ConfigMetaSection& section, Entry entry) {
    std::string key;
    std::string text;
    // The walk moves the section's cursor, which is why the section is not const. Items such as
    // "type" or "default" are passed over because stringToMapValue refuses their keys, and so is a
    // "value_" key with an unreadable number, without a report.
    for (bool more = section.firstItem(key, text); more; more = section.nextItem(key, text)) {
        bool ok = false;
        const unsigned int number = ConfigParam::stringToMapValue(key, &ok);
        if (ok) entry(number, key, text);
    }
}

char readExportFormat(const ConfigMetaSection& section) {
    bool ok = false;
    const char format = ConfigParam::stringToExportFormat(section.findItem("exportformat"), &ok);
    // A missing or unreadable format means decimal.
    return ok ? format : 'd';
}

// The number of "default" (whatever stringToUInt made of it), and whether the
// text was readable.
unsigned int readDefaultNumber(const ConfigMetaSection& section, bool& ok) {
    return ConfigParam::stringToUInt(section.findItem("default"), &ok);
}

void writeTable(ConfigMetaSection& section, const std::map<unsigned int, std::string>& table, char format) {
    // The entry 2 named Slow becomes Value_2 in decimal and Value_0x2 in format 'x'; both read
    // back as 2. The names are put in double quotes.
    for (const auto& entry : table)
        section.insertItem(ConfigParam::mapValueToString(entry.first, format), ConfigParam::quoteString(entry.second));
}

}  // namespace tableParams
}  // namespace

// --- ConfigParamSelector ---------------------------------------------------

ConfigParamSelector::ConfigParamSelector(unsigned long long id_) : ConfigParam(id_) { init(); }

ConfigParamSelector::ConfigParamSelector(const std::string& name_) : ConfigParam(name_) { init(); }

ConfigParamSelector::~ConfigParamSelector() = default;

void ConfigParamSelector::init() {
    type = TypeSelector;
    value = 0;
    defaultValue = 0;
    exportFormat = 'd';
}

// emplace keeps the first name of a number. "value_0x1" and "value_1" both mean 1, and the former
// wins because it sorts first in the section.
void ConfigParamSelector::addValue(unsigned int number, const std::string& valueName) {
    valueMap.emplace(number, valueName);
}

// Only numbers listed in the table are valid, so a selector with an empty table accepts nothing.
bool ConfigParamSelector::isValidValue(unsigned int number) const {
    return defined && valueMap.count(number) != 0;
}

bool ConfigParamSelector::setValue(unsigned int number) {
    if (!isValidValue(number)) return false;
    if (number != value) {
        value = number;
        setParamFlag(true, FlagChanged);
    }
    return true;
}

void ConfigParamSelector::reset() { value = defaultValue; }

void ConfigParamSelector::fromMeta(const std::string& sectionText) { ConfigParam::fromMeta(sectionText); }

std::string ConfigParamSelector::toMeta() const { return ConfigParam::toMeta(); }

void ConfigParamSelector::fromMeta(ConfigMetaSection& section) {
    ConfigParam::fromMeta(section);
    if (!memLocation.isTypeInt()) addToMetaError("memloc");
    // Emptied first, because addValue would otherwise keep the names of an earlier section. The
    // table must be complete before the default is checked against it.
    valueMap.clear();
    tableParams::readValueItems(section, [this](unsigned int number, const std::string&,
                                                const std::string& valueName) { addValue(number, valueName); });
    exportFormat = tableParams::readExportFormat(section);
    bool ok = false;
    defaultValue = tableParams::readDefaultNumber(section, ok);
    // A default missing from the table is reported but still becomes the value.
    value = defaultValue;
    if (!ok || !isValidValue(defaultValue)) addToMetaError("default");
}

void ConfigParamSelector::toMeta(ConfigMetaSection& section) const {
    ConfigParam::toMeta(section);
    section.insertItem("Default", uintToString(defaultValue, exportFormat));
    tableParams::writeTable(section, valueMap, exportFormat);
    section.insertItem("ExportFormat", exportFormatToString(exportFormat));
}

bool ConfigParamSelector::valueFromString(const std::string& text, bool checkOnly) {
    bool ok = false;
    const unsigned int number = stringToUInt(text, &ok);
    if (!ok) return false;
    return checkOnly ? isValidValue(number) : setValue(number);
}

bool ConfigParamSelector::valueToString(std::string& text) const {
    if (!defined) return false;
    text = uintToString(value, exportFormat);
    return true;
}

// A number in the field that the table does not list is refused, and the present value stays.
bool ConfigParamSelector::valueFromMem(const ConfigSetBinary& set, bool checkOnly) {
    unsigned int number = 0;
    if (!tableParams::readIntField(memLocation, set, number)) return false;
    return checkOnly ? isValidValue(number) : setValue(number);
}

bool ConfigParamSelector::valueToMem(ConfigSetBinary& set, bool& changed) {
    return tableParams::writeIntField(memLocation, set, value, changed);
}

// --- ConfigParamFlags ------------------------------------------------------

namespace {
namespace tableParams {

// Flags are numbered 0 to 31, one for each bit of the 32-bit word.
constexpr unsigned int flagBits = 32;

// The mask of a flag bit; none for a bit number beyond the word.
unsigned int bitMask(unsigned int bit) { return bit < flagBits ? 1u << bit : 0u; }

}  // namespace tableParams
}  // namespace

ConfigParamFlags::ConfigParamFlags(unsigned long long id_) : ConfigParam(id_) { init(); }

ConfigParamFlags::ConfigParamFlags(const std::string& name_) : ConfigParam(name_) { init(); }

ConfigParamFlags::~ConfigParamFlags() = default;

void ConfigParamFlags::init() {
    type = TypeFlags;
    value = 0;
    defaultValue = 0;
    flagMask = 0;
    changedFlags = 0;
    exportFormat = 'd';
}

// Keeps flagMap and flagMask in step: the map holds the names, the mask serves the checks. Flags 0
// and 3 give the mask 9. A bit number beyond the word is dropped, as it has no mask.
void ConfigParamFlags::addFlag(unsigned int bit, const std::string& flagName) {
    if (bit >= tableParams::flagBits) return;
    flagMap.emplace(bit, flagName);
    flagMask |= tableParams::bitMask(bit);
}

// The word may hold declared bits only: with the mask 9 the words 0, 1, 8 and 9 pass, and 2 is
// refused.
bool ConfigParamFlags::isValidValue(unsigned int word) const { return defined && (word & ~flagMask) == 0; }

// A bit number of 32 or more has the mask 0 and so is never valid.
bool ConfigParamFlags::isValidFlag(unsigned int bit) const {
    return defined && (flagMask & tableParams::bitMask(bit)) != 0;
}

bool ConfigParamFlags::flag(unsigned int bit) const { return (value & tableParams::bitMask(bit)) != 0; }

bool ConfigParamFlags::isFlagChanged(unsigned int bit) const { return (changedFlags & tableParams::bitMask(bit)) != 0; }

bool ConfigParamFlags::setValue(unsigned int word) {
    if (!isValidValue(word)) return false;
    if (word != value) {
        // The exclusive or yields the bits that differ: going from 5 to 6 marks bits 0 and 1,
        // since 5 ^ 6 is 3. Marks add up over several calls, so a flag switched on and off again
        // stays marked until resetChangeMarker.
        changedFlags |= word ^ value;
        value = word;
        setParamFlag(true, FlagChanged);
    }
    return true;
}

bool ConfigParamFlags::setFlag(unsigned int bit, bool on) {
    if (!isValidFlag(bit)) return false;
    if (flag(bit) != on) {
        // Flipping is enough here, because the bit is known to differ from the wanted state.
        value ^= tableParams::bitMask(bit);
        changedFlags |= tableParams::bitMask(bit);
        setParamFlag(true, FlagChanged);
    }
    return true;
}

// Clears the marks of the single flags together with the marker of the whole parameter, so the two
// cannot disagree.
void ConfigParamFlags::resetChangeMarker() {
    changedFlags = 0;
    ConfigParam::resetChangeMarker();
}

void ConfigParamFlags::reset() { value = defaultValue; }

void ConfigParamFlags::fromMeta(const std::string& sectionText) { ConfigParam::fromMeta(sectionText); }

std::string ConfigParamFlags::toMeta() const { return ConfigParam::toMeta(); }

void ConfigParamFlags::fromMeta(ConfigMetaSection& section) {
    ConfigParam::fromMeta(section);
    if (!memLocation.isTypeInt()) addToMetaError("memloc");
    // Map and mask are emptied together; a leftover mask bit would let a flag pass that the new
    // section does not declare.
    flagMap.clear();
    flagMask = 0;
    tableParams::readValueItems(
        section, [this](unsigned int bit, const std::string& key, const std::string& flagName) {
            // addFlag would drop such a bit silently, so the range is tested here and the full
            // key, such as "value_40", goes into metaError.
            if (bit < tableParams::flagBits)
                addFlag(bit, flagName);
            else
                addToMetaError(key);
        });
    exportFormat = tableParams::readExportFormat(section);
    bool ok = false;
    defaultValue = tableParams::readDefaultNumber(section, ok);
    value = defaultValue;
    // Needs the finished mask: a default that sets an undeclared bit is reported, though it stays
    // in place.
    if (!ok || !isValidValue(defaultValue)) addToMetaError("default");
}

void ConfigParamFlags::toMeta(ConfigMetaSection& section) const {
    ConfigParam::toMeta(section);
    section.insertItem("Default", uintToString(defaultValue, exportFormat));
    tableParams::writeTable(section, flagMap, exportFormat);
    section.insertItem("ExportFormat", exportFormatToString(exportFormat));
}

bool ConfigParamFlags::valueFromString(const std::string& text, bool checkOnly) {
    bool ok = false;
    const unsigned int word = stringToUInt(text, &ok);
    if (!ok) return false;
    return checkOnly ? isValidValue(word) : setValue(word);
}

bool ConfigParamFlags::valueToString(std::string& text) const {
    if (!defined) return false;
    text = uintToString(value, exportFormat);
    return true;
}

bool ConfigParamFlags::valueFromMem(const ConfigSetBinary& set, bool checkOnly) {
    unsigned int word = 0;
    if (!tableParams::readIntField(memLocation, set, word)) return false;
    // One undeclared bit in the field refuses the whole word; the declared bits are not taken over
    // on their own.
    return checkOnly ? isValidValue(word) : setValue(word);
}

bool ConfigParamFlags::valueToMem(ConfigSetBinary& set, bool& changed) {
    return tableParams::writeIntField(memLocation, set, value, changed);
}

// --- ConfigParamByteArray --------------------------------------------------

ConfigParamByteArray::ConfigParamByteArray(unsigned long long id_) : ConfigParam(id_) { init(); }

ConfigParamByteArray::ConfigParamByteArray(const std::string& name_) : ConfigParam(name_) { init(); }

ConfigParamByteArray::~ConfigParamByteArray() = default;

void ConfigParamByteArray::init() {
    type = TypeByteArray;
    // One zero byte until a section gives the real size.
    setSize(1);
}

// The size is kept only as the length of value, and defaultValue gets the same length. A size
// above MaxSize changes nothing; any other wipes both contents.
void ConfigParamByteArray::setSize(unsigned int size) {
    if (size > MaxSize) return;
    value.assign(size, 0);
    defaultValue.assign(size, 0);
}

// Shorter arrays are valid because setValue fills them up; longer ones are refused.
bool ConfigParamByteArray::isValidValue(const std::vector<unsigned char>& bytes) const {
    return defined && bytes.size() <= value.size();
}

bool ConfigParamByteArray::setValue(const std::vector<unsigned char>& bytes) {
    if (!isValidValue(bytes)) return false;
    bool any = false;
    for (size_t i = 0; i < value.size(); ++i) {
        // Bytes missing at the end count as zero: storing 1, 2 into four bytes gives 1, 2, 0, 0.
        // The array is written in place and never resized, since its length is the parameter's
        // size.
        const unsigned char wanted = i < bytes.size() ? bytes[i] : 0;
        if (value[i] != wanted) {
            value[i] = wanted;
            any = true;
        }
    }
    if (any) setParamFlag(true, FlagChanged);
    return true;
}

// The length of bytes on entry is the capacity, so the caller has to size it first. Two characters
// make one byte: four characters into four bytes fill two and leave two zeros. An odd or too long
// text is refused before anything is written, but a bad digit later on leaves the bytes before it
// changed.
bool ConfigParamByteArray::stringToByteArray(const std::string& text, std::vector<unsigned char>& bytes) {
    if (text.size() % 2 != 0 || text.size() / 2 > bytes.size()) return false;
    size_t i = 0;
    for (; i < text.size() / 2; ++i) {
        // Set anew for each byte, so the place written depends on i alone and not on what the
        // helper does to the pointer.
        unsigned char* cursor = &bytes[i];
        if (!ZkProt::appendHexByteToBuffer(text[2 * i], text[2 * i + 1], &cursor)) return false;
    }
    // i is now the first byte the text did not reach. For an empty text that is the first of all,
    // so it succeeds and gives zeros only.
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.end(), 0);
    return true;
}

std::string ConfigParamByteArray::byteArrayToString(const std::vector<unsigned char>& bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const unsigned char b : bytes) ZkProt::appendByteToHexString(b, text);
    return text;
}

void ConfigParamByteArray::reset() { value = defaultValue; }

void ConfigParamByteArray::fromMeta(const std::string& sectionText) { ConfigParam::fromMeta(sectionText); }

std::string ConfigParamByteArray::toMeta() const { return ConfigParam::toMeta(); }

void ConfigParamByteArray::fromMeta(ConfigMetaSection& section) {
    ConfigParam::fromMeta(section);
    if (!memLocation.isTypeArray()) addToMetaError("memloc");

    const std::string sizeText = section.findItem("size");
    bool ok = true;
    // Without a size item the size of the memory field is used, and ok keeps its initial true.
    const unsigned int size = sizeText.empty() ? memLocation.size : stringToUInt(sizeText, &ok);
    // One test covers an unreadable size, a written 0, an empty field and a size above the limit;
    // each falls back to one byte.
    if (!ok || size == 0 || size > MaxSize) {
        addToMetaError("size");
        setSize(1);
    } else {
        setSize(size);
    }

    // Must follow setSize, because the length of defaultValue bounds the text. A missing default
    // is an empty text and gives zeros without a report.
    const bool defaultRead = stringToByteArray(section.findItem("default"), defaultValue);
    value = defaultValue;
    if (!defaultRead) addToMetaError("default");
}

void ConfigParamByteArray::toMeta(ConfigMetaSection& section) const {
    ConfigParam::toMeta(section);
    section.insertItem("Default", byteArrayToString(defaultValue));
    // The format '\0' writes the size in decimal.
    section.insertItem("Size", uintToString(static_cast<unsigned int>(value.size()), '\0'));
}

bool ConfigParamByteArray::valueFromString(const std::string& text, bool checkOnly) {
    // A scratch array of the parameter's size: it refuses a text that is too long and keeps a
    // half-converted one away from the stored value.
    std::vector<unsigned char> bytes(value.size(), 0);
    if (!stringToByteArray(text, bytes)) return false;
    return checkOnly ? isValidValue(bytes) : setValue(bytes);
}

bool ConfigParamByteArray::valueToString(std::string& text) const {
    if (!defined) return false;
    text = byteArrayToString(value);
    return true;
}

bool ConfigParamByteArray::valueFromMem(const ConfigSetBinary& set, bool checkOnly) {
    if (!memLocation.isTypeArray()) return false;
    std::vector<unsigned char> bytes;
    if (!set.getParam(memLocation.page, memLocation.byte, memLocation.size, bytes)) return false;
    // More bytes than the parameter holds are refused; fewer are filled up with zeros by setValue.
    return checkOnly ? isValidValue(bytes) : setValue(bytes);
}

bool ConfigParamByteArray::valueToMem(ConfigSetBinary& set, bool& changed) {
    if (!memLocation.isTypeArray()) return false;
    return set.putParam(memLocation.page, memLocation.byte, memLocation.size, value, changed);
}

}  // namespace ConfigHandler
}  // namespace KELM
