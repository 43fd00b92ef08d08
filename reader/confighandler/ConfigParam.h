// The base of every typed configuration parameter: identity, description,
// flags, reset class and memory location, read from and written to one
// section of the meta description text, plus the text conversions that all
// parameter types share.
#ifndef KELM_CONFIG_PARAM_H
#define KELM_CONFIG_PARAM_H

#include <map>
#include <string>
#include <vector>

#include "ConfigMeta.h"
#include "ConfigSetBinary.h"
#include "KelmNetAddr.h"
#include "kelmExport.h"

namespace KELM {
namespace ConfigHandler {

class KELM_API ConfigParam {
public:
    // Type codes.
    static constexpr unsigned int TypeNone = 0;
    static constexpr unsigned int TypeBool = 1;
    static constexpr unsigned int TypeUInt = 2;
    static constexpr unsigned int TypeSelector = 10;
    static constexpr unsigned int TypeFlags = 11;
    static constexpr unsigned int TypeByteArray = 15;
    static constexpr unsigned int TypeAsciiString = 16;
    static constexpr unsigned int TypeIpV4 = 20;
    static constexpr unsigned int TypeIpV6 = 21;

    // Bits of paramFlags.
    static constexpr unsigned int FlagChanged = 0x0001;
    static constexpr unsigned int FlagStandard = 0x0002;
    static constexpr unsigned int FlagExpert = 0x0004;
    static constexpr unsigned int FlagDeveloper = 0x0008;
    static constexpr unsigned int FlagHidden = 0x0010;
    static constexpr unsigned int FlagFixed = 0x1000;

    // Reset classes, in ascending weight.
    static constexpr unsigned int ResetNone = 0;
    static constexpr unsigned int ResetSoft = 1;
    static constexpr unsigned int ResetHard = 2;

    explicit ConfigParam(unsigned long long id);
    explicit ConfigParam(const std::string& name);

    virtual ~ConfigParam();
    // Clears FlagChanged.
    virtual void resetChangeMarker();
    // Sets the value back to its default; the base has no value.
    virtual void reset();
    // Reads the description from a section text (keys lower-cased on reading).
    virtual void fromMeta(const std::string& sectionText);
    // The description as a section text.
    virtual std::string toMeta() const;
    // Reads the description; the parameter is defined afterwards, and
    // metaError names the keys that were rejected.
    virtual void fromMeta(ConfigMetaSection& section);
    // Inserts the items Type, Hidden, Description, MemLoc and Reset.
    virtual void toMeta(ConfigMetaSection& section) const;
    // The value operations; the base has no value and returns false.
    virtual bool valueFromString(const std::string& text, bool checkOnly);
    virtual bool valueToString(std::string& text) const;
    virtual bool valueFromMem(const ConfigSetBinary& set, bool checkOnly);
    virtual bool valueToMem(ConfigSetBinary& set, bool& changed);

    // The name up to the first '.'; the whole name when it has none.
    std::string paramCategory() const;
    bool isParamOfCategory(const std::string& category) const;
    void setParamFlag(bool on, unsigned int mask);
    // Whether any bit of mask is set.
    bool paramFlag(unsigned int mask) const;
    bool isValueChanged() const;
    // Appends key to metaError, after a ':' when it is not empty.
    void addToMetaError(const std::string& key);

    // Text conversions. Every ok may be null; when it is not, it receives
    // true or false on every return.
    static unsigned int stringToType(const std::string& text);
    static std::string typeToString(unsigned int type);
    static unsigned int stringToResetOnChange(const std::string& text);
    static std::string resetOnChangeToString(unsigned int resetOnChange);
    // "true", "1", "b1" and "false", "0", "b0", case-sensitive.
    static bool stringToBool(const std::string& text, bool* ok);
    static std::string boolToString(bool value);
    // The whole text as decimal digits, "0x" or "0X" and hexadecimal
    // digits, or "b" and binary digits. Anything else (a sign, blanks, text
    // behind the digits) and a number beyond 32 bits are refused (ok false).
    static unsigned int stringToUInt(const std::string& text, bool* ok);
    // Format 'b' binary, 'd' or the character 0 decimal, 'x' hexadecimal;
    // any other format gives the empty text.
    static std::string uintToString(unsigned int value, char format);
    // An enumeration key "Value_" and a number (prefix in any case).
    static unsigned int stringToMapValue(const std::string& text, bool* ok);
    static std::string mapValueToString(unsigned int value, char format);
    // The text between two double quotes; quotes inside are not escaped.
    static std::string quoteString(const std::string& text);
    static char stringToExportFormat(const std::string& text, bool* ok);
    static std::string exportFormatToString(char format);

    unsigned int type;
    unsigned long long id;
    std::string name;
    std::string description;
    unsigned int paramFlags;
    unsigned int resetOnChange;
    ConfigMemLocation memLocation;
    bool defined;
    std::string metaError;
};

// ---------------------------------------------------------------------------
// Typed parameters: ConfigParamBool, ConfigParamUInt, ConfigParamAsciiString,
// ConfigParamIpV4 and ConfigParamIpV6. Each refuses every value, and gives no
// value text, until its meta section has been read; a stored value that
// differs from the old one sets FlagChanged, while reset() and meta reading
// store the default without marking a change.

// An on/off setting in a bit field of exactly one bit.
class KELM_API ConfigParamBool : public ConfigParam {
public:
    explicit ConfigParamBool(unsigned long long id);
    explicit ConfigParamBool(const std::string& name);

    ~ConfigParamBool() override;
    void reset() override;
    void fromMeta(const std::string& sectionText) override;
    std::string toMeta() const override;
    // Keys "memloc" (one bit) and "default".
    void fromMeta(ConfigMetaSection& section) override;
    // Adds "Default".
    void toMeta(ConfigMetaSection& section) const override;
    bool valueFromString(const std::string& text, bool checkOnly) override;
    bool valueToString(std::string& text) const override;
    bool valueFromMem(const ConfigSetBinary& set, bool checkOnly) override;
    bool valueToMem(ConfigSetBinary& set, bool& changed) override;

    void init();
    // Both values are valid once the parameter is defined.
    bool isValidValue(bool v) const;
    bool setValue(bool v);

    bool value;
    bool defaultValue;
};

// An unsigned number in a bit field of 1 to 32 bits or a byte field of 1 to 4
// bytes, limited to minValue..maxValue. mpy and unit only describe the number
// for the application; nothing here computes with them.
class KELM_API ConfigParamUInt : public ConfigParam {
public:
    explicit ConfigParamUInt(unsigned long long id);
    explicit ConfigParamUInt(const std::string& name);

    ~ConfigParamUInt() override;
    void reset() override;
    void fromMeta(const std::string& sectionText) override;
    std::string toMeta() const override;
    // Keys "memloc", "min", "max", "mpy", "exportformat", "unit", "default".
    void fromMeta(ConfigMetaSection& section) override;
    // Adds "Default", "Min", "Max", "Mpy", "ExportFormat" and "Unit".
    void toMeta(ConfigMetaSection& section) const override;
    // Every notation is read, whatever exportFormat is.
    bool valueFromString(const std::string& text, bool checkOnly) override;
    // The value in exportFormat.
    bool valueToString(std::string& text) const override;
    bool valueFromMem(const ConfigSetBinary& set, bool checkOnly) override;
    // Refuses a value with bits beyond its field, leaving the set untouched.
    bool valueToMem(ConfigSetBinary& set, bool& changed) override;

    void init();
    bool isValidValue(unsigned int v) const;
    bool setValue(unsigned int v);

    unsigned int value;
    unsigned int defaultValue;
    unsigned int minValue;
    unsigned int maxValue;
    unsigned int mpy;
    char exportFormat;
    std::string unit;
};

// A text of printable ASCII characters (0x20 to 0x7E) of at most maxSize - 1
// characters, held in a byte array that is filled with zero bytes after it.
class KELM_API ConfigParamAsciiString : public ConfigParam {
public:
    explicit ConfigParamAsciiString(unsigned long long id);
    explicit ConfigParamAsciiString(const std::string& name);

    ~ConfigParamAsciiString() override;
    void reset() override;
    void fromMeta(const std::string& sectionText) override;
    std::string toMeta() const override;
    // Keys "memloc" (byte form), "maxsize" (the location's size when
    // missing) and "default".
    void fromMeta(ConfigMetaSection& section) override;
    // Adds "Default" (quoted, so that blanks read back) and "MaxSize".
    void toMeta(ConfigMetaSection& section) const override;
    // The text is taken as it is: no quotes removed, no blanks trimmed.
    bool valueFromString(const std::string& text, bool checkOnly) override;
    bool valueToString(std::string& text) const override;
    // The bytes up to the first zero byte.
    bool valueFromMem(const ConfigSetBinary& set, bool checkOnly) override;
    bool valueToMem(ConfigSetBinary& set, bool& changed) override;

    void init();
    bool isValidValue(const std::string& text) const;
    bool setValue(const std::string& text);

    std::string value;
    std::string defaultValue;
    // Never below 1.
    unsigned int maxSize;
};

// An IPv4 address in a byte field of exactly 4 bytes, first octet first.
class KELM_API ConfigParamIpV4 : public ConfigParam {
public:
    explicit ConfigParamIpV4(unsigned long long id);
    explicit ConfigParamIpV4(const std::string& name);

    ~ConfigParamIpV4() override;
    void reset() override;
    void fromMeta(const std::string& sectionText) override;
    std::string toMeta() const override;
    // Keys "memloc" (4 bytes) and "default" (dotted decimal).
    void fromMeta(ConfigMetaSection& section) override;
    // Adds "Default".
    void toMeta(ConfigMetaSection& section) const override;
    bool valueFromString(const std::string& text, bool checkOnly) override;
    bool valueToString(std::string& text) const override;
    bool valueFromMem(const ConfigSetBinary& set, bool checkOnly) override;
    bool valueToMem(ConfigSetBinary& set, bool& changed) override;

    void init();
    // Every address is valid once the parameter is defined.
    bool isValidValue(const KELM::IpV4Address& address);
    bool setValue(const KELM::IpV4Address& address);

    KELM::IpV4Address value;
    KELM::IpV4Address defaultValue;
};

// An IPv6 address in a byte field of exactly 16 bytes, first byte first; its
// text has upper-case hexadecimal digits.
class KELM_API ConfigParamIpV6 : public ConfigParam {
public:
    explicit ConfigParamIpV6(unsigned long long id);
    explicit ConfigParamIpV6(const std::string& name);

    ~ConfigParamIpV6() override;
    void reset() override;
    void fromMeta(const std::string& sectionText) override;
    std::string toMeta() const override;
    // Keys "memloc" (16 bytes) and "default".
    void fromMeta(ConfigMetaSection& section) override;
    // Adds "Default".
    void toMeta(ConfigMetaSection& section) const override;
    bool valueFromString(const std::string& text, bool checkOnly) override;
    bool valueToString(std::string& text) const override;
    bool valueFromMem(const ConfigSetBinary& set, bool checkOnly) override;
    bool valueToMem(ConfigSetBinary& set, bool& changed) override;

    void init();
    // Every address is valid once the parameter is defined.
    bool isValidValue(const KELM::IpV6Address& address);
    bool setValue(const KELM::IpV6Address& address);

    KELM::IpV6Address value;
    KELM::IpV6Address defaultValue;
};

// ---------------------------------------------------------------------------
// Selector, flags and byte-array parameters: ConfigParamSelector,
// ConfigParamFlags and ConfigParamByteArray.

// A number that must be one of the entries of a value table; each entry
// carries a name. The text form is the number in the export format.
class KELM_API ConfigParamSelector : public ConfigParam {
public:
    explicit ConfigParamSelector(unsigned long long id);
    explicit ConfigParamSelector(const std::string& name);
    ~ConfigParamSelector() override;

    // Type, value, default and export format back to their first state; the
    // table stays.
    void init();
    // A number already in the table keeps its first name.
    void addValue(unsigned int number, const std::string& valueName);
    // True once the meta has been read and the table holds the number.
    bool isValidValue(unsigned int number) const;
    bool setValue(unsigned int number);

    void reset() override;
    void fromMeta(const std::string& sectionText) override;
    std::string toMeta() const override;
    // The common keys, the "value_<n>" entries, "exportformat" and
    // "default"; metaError collects "memloc" and "default".
    void fromMeta(ConfigMetaSection& section) override;
    void toMeta(ConfigMetaSection& section) const override;
    bool valueFromString(const std::string& text, bool checkOnly) override;
    bool valueToString(std::string& text) const override;
    bool valueFromMem(const ConfigSetBinary& set, bool checkOnly) override;
    // Refuses, leaving the set untouched, a value wider than the field.
    bool valueToMem(ConfigSetBinary& set, bool& changed) override;

    unsigned int value;
    unsigned int defaultValue;
    std::map<unsigned int, std::string> valueMap;
    char exportFormat;
};

// A word of 32 flag bits, each declared bit carrying a name. Every bit
// remembers whether it changed since the last resetChangeMarker(). Bit
// numbers from 32 on are no flags: they are never declared, valid, set or
// changed.
class KELM_API ConfigParamFlags : public ConfigParam {
public:
    explicit ConfigParamFlags(unsigned long long id);
    explicit ConfigParamFlags(const std::string& name);
    ~ConfigParamFlags() override;

    // Type, words and export format back to their first state; the table
    // stays.
    void init();
    // Declares the bit; a bit already in the table keeps its first name.
    void addFlag(unsigned int bit, const std::string& flagName);
    // True once the meta has been read and every set bit is declared.
    bool isValidValue(unsigned int word) const;
    bool isValidFlag(unsigned int bit) const;
    bool flag(unsigned int bit) const;
    bool isFlagChanged(unsigned int bit) const;
    bool setValue(unsigned int word);
    bool setFlag(unsigned int bit, bool on);

    // Clears the per-bit marks as well as FlagChanged.
    void resetChangeMarker() override;
    void reset() override;
    void fromMeta(const std::string& sectionText) override;
    std::string toMeta() const override;
    // As for the selector; an entry numbered 32 or more is refused with its
    // key in metaError.
    void fromMeta(ConfigMetaSection& section) override;
    void toMeta(ConfigMetaSection& section) const override;
    bool valueFromString(const std::string& text, bool checkOnly) override;
    bool valueToString(std::string& text) const override;
    bool valueFromMem(const ConfigSetBinary& set, bool checkOnly) override;
    // Refuses, leaving the set untouched, a value wider than the field.
    bool valueToMem(ConfigSetBinary& set, bool& changed) override;

    unsigned int value;
    unsigned int defaultValue;
    unsigned int flagMask;
    unsigned int changedFlags;
    std::map<unsigned int, std::string> flagMap;
    char exportFormat;
};

// A fixed-length run of bytes, written as two upper-case hexadecimal digits
// per byte. The array size is the length of value; only setSize changes it.
class KELM_API ConfigParamByteArray : public ConfigParam {
public:
    // The largest array size; a larger one is not read from the meta and
    // setSize ignores it.
    static constexpr unsigned int MaxSize = 65536;

    explicit ConfigParamByteArray(unsigned long long id);
    explicit ConfigParamByteArray(const std::string& name);
    ~ConfigParamByteArray() override;

    // Type and a size of one zero byte.
    void init();
    // Value and default become size zero bytes; no change marker.
    void setSize(unsigned int size);
    // True once the meta has been read and bytes is not longer than the array.
    bool isValidValue(const std::vector<unsigned char>& bytes) const;
    // The bytes replace the start of value, the rest of value becomes 0.
    bool setValue(const std::vector<unsigned char>& bytes);

    // Pairs of hexadecimal digits into the start of bytes, the rest becoming
    // 0; the length of bytes stays. False for an odd or too long text (bytes
    // untouched) and at the first pair that is no hexadecimal byte (the
    // pairs before it stay written).
    static bool stringToByteArray(const std::string& text, std::vector<unsigned char>& bytes);
    static std::string byteArrayToString(const std::vector<unsigned char>& bytes);

    void reset() override;
    void fromMeta(const std::string& sectionText) override;
    std::string toMeta() const override;
    // The common keys, "size" (else the size of the location) and
    // "default"; metaError collects "memloc", "size" and "default".
    void fromMeta(ConfigMetaSection& section) override;
    void toMeta(ConfigMetaSection& section) const override;
    bool valueFromString(const std::string& text, bool checkOnly) override;
    bool valueToString(std::string& text) const override;
    bool valueFromMem(const ConfigSetBinary& set, bool checkOnly) override;
    bool valueToMem(ConfigSetBinary& set, bool& changed) override;

    std::vector<unsigned char> value;
    std::vector<unsigned char> defaultValue;
};

}  // namespace ConfigHandler
}  // namespace KELM

#endif
