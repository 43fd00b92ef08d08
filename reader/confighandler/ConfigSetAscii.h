// A configuration in text form: the header of the configuration and one text
// value per parameter name, as held in a set file; and the set of category
// names with which the parameters of some categories are reset.
#ifndef KELM_CONFIG_SET_ASCII_H
#define KELM_CONFIG_SET_ASCII_H

#include <map>
#include <set>
#include <string>

#include "ConfigMeta.h"
#include "kelmExport.h"

namespace KELM {
namespace ConfigHandler {

// The set file is a section "HEADER" with the header body, an empty line, and
// a section "PARAMETER" with one line per parameter: a tab, the name, '=',
// the value. Names are compared byte by byte and kept in ascending order.
class KELM_API ConfigSetAscii {
public:
    static const char* const HeaderName;
    static const char* const ParameterName;

    ConfigSetAscii();
    ~ConfigSetAscii();
    ConfigSetAscii(const ConfigSetAscii&) = delete;
    ConfigSetAscii& operator=(const ConfigSetAscii&) = delete;

    // Header back to its defaults, no parameters, cursor at the end.
    void clear();
    // Copies the fields of *header (not null) into the set's own header.
    void setHeader(const ConfigMetaHeader* header);
    const ConfigMetaHeader* header() const;

    // The value of that exact name; empty when absent.
    std::string findParam(const std::string& name) const;
    // True and the value when the set holds that exact name, also with an
    // empty value; false, value untouched, when it does not.
    bool findParam(const std::string& name, std::string& value) const;
    // Walk over the parameters in name order. An entry inserted during a
    // walk is met when its name sorts after the cursor.
    bool firstParam(std::string& name, std::string& value);
    bool nextParam(std::string& name, std::string& value);
    // A name that is there already keeps its old value.
    void insertParam(const std::string& name, const std::string& value);

    // Whether a set file gives this name and value back unchanged. It
    // cannot carry a name that is empty or holds white space, '=', '[', '"'
    // or a zero byte, nor a value that holds '[', '"' or a zero byte: the
    // file has no escape for them (white space in a value is quoted).
    static bool canCarry(const std::string& name, const std::string& value);

    // The set file's text. A value that holds white space is written in
    // double quotes so that it reads back unchanged.
    std::string toString() const;
    // Replaces header and parameters by those of text: the last "HEADER"
    // section and the last "PARAMETER" section decide, sections of other
    // names are ignored. An entry that holds no value is not taken, and
    // damagedParam() names it: a line without '=' (a file cut off right
    // after a name), and an entry whose value the text ends inside double
    // quotes (cut off inside the value).
    void fromString(const std::string& text);
    // The names of the entries that the last fromString did not take since
    // they hold no value, in the order of the text, separated by line
    // feeds; empty when there was none.
    const std::string& damagedParam() const;

    // Writes toString() to the file. A new file gets mode 0600 (it may hold
    // passwords and keys); an existing file keeps its mode, owner and group.
    // False, and nothing written, when an entry cannot be carried
    // (canCarry); false when the file cannot be written; the old file then
    // stays as it was.
    bool saveParameter(const std::string& fileName) const;
    // Reads the file into the set; false, with the set unchanged, when the
    // file cannot be read.
    bool loadParameter(const std::string& fileName);

private:
    ConfigMetaHeader m_header;
    std::map<std::string, std::string> m_params;
    std::string m_damaged;
    // The cursor is the name of the next entry to give. Entries are only
    // removed all at once, which also puts the cursor at the end, so the name
    // always finds its entry.
    bool m_cursorAtEnd;
    std::string m_cursorName;
};

// Category names (a parameter's name up to its first '.'), each once.
class KELM_API ConfigCategorySet {
public:
    ConfigCategorySet();

    void addCategory(const std::string& category);
    // True when the set holds exactly that name.
    bool containsCategory(const std::string& category) const;

private:
    std::set<std::string> m_categories;
};

}  // namespace ConfigHandler
}  // namespace KELM

#endif
