// Tag-tree reader of the firmware XML parsers: hands out the elements of a
// loaded document one at a time. Implemented over the XML document layer
// (KELM_XmlParser_KelmReader) and over TinyXML (KELM_XmlParser_TinyReader).
// The header readers of update files are written once here, on top of the
// virtual operations.
#ifndef KELM_XMLPARSER_READER_H
#define KELM_XMLPARSER_READER_H

#include <string>

#include "KELM_XmlBase.h"

class KELM_XmlParser_Base;

class KELM_XmlParser_Reader {
public:
    KELM_XmlParser_Reader() = default;
    virtual ~KELM_XmlParser_Reader() = default;
    KELM_XmlParser_Reader(const KELM_XmlParser_Reader&) = delete;
    KELM_XmlParser_Reader& operator=(const KELM_XmlParser_Reader&) = delete;

    // Reads the version 1 "file-header" below root into the parser's header
    // members. vendor (UTF-8) is the vendor the file must name; empty means
    // the built-in company name. 0 or a negative code, also in lastError.
    // After a failure the element tree, root included, has been discarded.
    virtual int SerializeHeaderIn(_KELM_XML_TREEITEM* root, const char* vendor);

    virtual int OpenDoc(const char* fileName) = 0;
    virtual int CloseDoc() = 0;
    virtual int LoadDoc() = 0;
    virtual int LoadDoc(const char* rootName) = 0;
    virtual int LoadStream(std::wstring text) = 0;
    // Discards every element handed over so far.
    virtual void DeleteXmlTree() = 0;
    // Takes over an element that FindTag returned, as a child of parent (as
    // the root when parent is null); the caller no longer uses it.
    virtual int AddTagItem(_KELM_XML_TREEITEM* parent, _KELM_XML_TREEITEM* item) = 0;
    // A new element (name, text, attributes) of that name at that nesting
    // level (0 the root), or null with the code in the parser's lastError.
    // With next set: the following element after the one found last there.
    virtual _KELM_XML_TREEITEM* FindTag(std::wstring name, unsigned int level, bool next) = 0;
    // As above, and the element carries an attribute of that name (-506).
    virtual _KELM_XML_TREEITEM* FindTag(std::wstring name, std::wstring attribute, unsigned int level,
                                        bool next) = 0;

    // The same as SerializeHeaderIn for a version 2 header.
    int SerializeHeaderInV2(_KELM_XML_TREEITEM* root, const char* vendor);
    // Name and value of the attribute at index, as UTF-8: 0, -512 null
    // element, -506 no such index, -513 a text over 256 characters, -516 a
    // text that cannot be written as UTF-8. Also in lastError.
    int GetTagAttrib(_KELM_XML_TREEITEM* item, int index, std::string& name, std::string& value);

    KELM_XmlParser_Base* parser = nullptr;  // owner, set by the parser

protected:
    // Stores code as the owner's last error and returns it.
    int report(int code);
    // The owner's last error (-512 without an owner).
    int reported() const;

private:
    int readHeader(_KELM_XML_TREEITEM* root, const char* vendor, bool version2);
};

#endif
