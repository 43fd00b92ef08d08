// The meta description text of a configuration: a header section naming the
// reader type, the configuration layout and its version, and one section per
// parameter whose items describe that parameter.
#ifndef KELM_CONFIG_META_H
#define KELM_CONFIG_META_H

#include <cstdint>
#include <map>
#include <string>

#include "kelmExport.h"

namespace KELM {
namespace ConfigHandler {

// The five fields of the header section.
class KELM_API ConfigMetaHeader {
public:
    ConfigMetaHeader();
    explicit ConfigMetaHeader(const std::string& text);

    // Back to the defaults: 0, 0, 0, -1, -1.
    void clear();
    // Takes the defaults, then reads the items of text in their order; for a
    // key given more than once the last item wins. Unknown keys are ignored.
    void fromString(const std::string& text);
    // The four lines of the header body, each ended by a line feed.
    std::string toString() const;

    bool operator==(const ConfigMetaHeader& other) const;

    uint32_t readerType;
    uint32_t configLayoutId;
    uint32_t configCustomLayoutId;
    int32_t configVersionMajor;
    int32_t configVersionMinor;
};

// The items of one section, ordered by key. Keys read from a text are
// lower-cased; keys inserted are kept as given.
class KELM_API ConfigMetaSection {
public:
    ConfigMetaSection();
    explicit ConfigMetaSection(const std::string& text);

    // Replaces all items by those of text; the first item of a key wins.
    // An item that holds no value is not taken: a line without '=', and
    // an item whose value the text ends inside double quotes (cut off;
    // cutItem() gives its key).
    void fromString(const std::string& text);
    // The key of the item that the last fromString found cut off inside
    // double quotes; empty when there was none.
    const std::string& cutItem() const;
    // One line per item: a tab, the key, '=', the value, a line feed.
    std::string toString() const;

    // The value of that exact key; empty when absent.
    std::string findItem(const std::string& key) const;
    bool firstItem(std::string& key, std::string& value);
    bool nextItem(std::string& key, std::string& value);
    // A key that is there already keeps its old value.
    void insertItem(const std::string& key, const std::string& value);

    // Type code of the item "type"; 0 when missing or no type word.
    unsigned int paramType() const;

private:
    std::map<std::string, std::string> m_items;
    std::string m_cutItem;
    // The walk's cursor is the key of the next item to give. Items are never
    // removed during a walk, so the key always finds its item, and copies of
    // an object carry no position into another object's map.
    bool m_cursorAtEnd;
    std::string m_cursorKey;
};

// The whole meta text as sections, ordered by name; the header section
// "HEADER" is one of them.
class KELM_API ConfigMeta {
public:
    static const char* const HeaderName;

    ConfigMeta();
    explicit ConfigMeta(const std::string& text);

    // Replaces all sections by those of text; the first section of a name wins.
    void fromString(const std::string& text);
    // The header section first, then every other section in name order.
    // Walks with the cursor and leaves it at the end.
    std::string toString();

    // The body of that exact name; empty when absent.
    std::string findSection(const std::string& name) const;
    std::string findHeader() const;
    // Walk over the sections, passing over the header section.
    bool firstSection(std::string& name, std::string& body);
    bool nextSection(std::string& name, std::string& body);
    // A name that is there already keeps its old body.
    void insertSection(const std::string& name, const std::string& body);
    void insertHeader(const std::string& body);

private:
    std::map<std::string, std::string> m_sections;
    // As in ConfigMetaSection: the name of the next section to give.
    bool m_cursorAtEnd;
    std::string m_cursorName;
};

}  // namespace ConfigHandler
}  // namespace KELM

#endif
