// Tag-tree reader over TinyXML: the document is parsed by TinyXML and
// walked with a cursor, the path of elements from the root down to the one
// found last; each find hands out a new tree item for one element. It holds
// no tree of its own. The only user of TinyXML in the library.
#ifndef KELM_XMLPARSER_TINYREADER_H
#define KELM_XMLPARSER_TINYREADER_H

#include <cstdint>

#include "KELM_XmlBase.h"
#include "KELM_XmlParser_Reader.h"

class TiXmlDocument;
class TiXmlNode;

// Deepest level the cursor holds (0 is the root).
constexpr unsigned int KELM_XML_TINY_MAX_LEVEL = 19;

class KELM_XmlParser_TinyReader : public KELM_XmlParser_Reader {
public:
    KELM_XmlParser_TinyReader() = default;
    ~KELM_XmlParser_TinyReader() override;

    // Binds a new document to the file; nothing is read yet. 0; -512 for a
    // null name.
    int OpenDoc(const char* fileName) override;
    // Releases the document and the cursor. 0.
    int CloseDoc() override;
    // Loads the bound file; its root must be "ARVO". 0, -512 nothing
    // opened, -515 the file does not load or holds no element, -501 another
    // root, -521 nested too deep.
    int LoadDoc() override;
    // As LoadDoc with the root rootName ("ARVO" when empty or null).
    int LoadDoc(const char* rootName) override;
    // Parses a document held in memory, any root. 0, -503 no element, -504
    // not well-formed, -516 a character that cannot be written as UTF-8,
    // -521 nested too deep.
    int LoadStream(std::wstring text) override;
    // Nothing to do: no tree is held.
    void DeleteXmlTree() override;
    // Releases item at once; parent is not used. 0.
    int AddTagItem(_KELM_XML_TREEITEM* parent, _KELM_XML_TREEITEM* item) override;
    // The cursor search; null with -503 when nothing matches (or the level
    // is above 19), -516 when the element's texts are not valid UTF-8.
    _KELM_XML_TREEITEM* FindTag(std::wstring name, unsigned int level, bool next) override;
    // As above; the element must carry the attribute, else null and -506.
    _KELM_XML_TREEITEM* FindTag(std::wstring name, std::wstring attribute, unsigned int level, bool next) override;

private:
    void release();
    int loadFile(const char* rootName);
    _KELM_XML_TREEITEM* find(const std::wstring& name, unsigned int level, bool next);

    uint32_t m_level = 0;                 // depth of the element found last
    TiXmlDocument* m_doc = nullptr;       // owned; null while none is open
    TiXmlNode* m_context = nullptr;       // parent of the element found last
    TiXmlNode* m_path[KELM_XML_TINY_MAX_LEVEL + 1] = {};  // element found last at each depth
};

#endif
