// Tag-tree reader over the XML document layer: the document is read whole
// into the layer and elements are found by nesting level.
#ifndef KELM_XMLPARSER_KELMREADER_H
#define KELM_XMLPARSER_KELMREADER_H

#include "KELM_XmlBase.h"
#include "KELM_XmlParser_Reader.h"

class KELM_XmlParser_KelmReader : public KELM_XmlParser_Reader, public KELM_XMLBase {
public:
    KELM_XmlParser_KelmReader() = default;
    ~KELM_XmlParser_KelmReader() override = default;

    // Closes what is open, then opens the file for reading.
    int OpenDoc(const char* fileName) override;
    int CloseDoc() override;
    // Checks the XML declaration and the "ARVO" root tag, reads the whole
    // file and closes it. The first failing step's code, else 0.
    int LoadDoc() override;
    // As LoadDoc, with the root tag rootName (empty or null: "ARVO").
    int LoadDoc(const char* rootName) override;
    int LoadStream(std::wstring text) override;
    void DeleteXmlTree() override;
    int AddTagItem(_KELM_XML_TREEITEM* parent, _KELM_XML_TREEITEM* item) override;
    _KELM_XML_TREEITEM* FindTag(std::wstring name, unsigned int level, bool next) override;
    _KELM_XML_TREEITEM* FindTag(std::wstring name, std::wstring attribute, unsigned int level, bool next) override;

private:
    int load(const char* rootName);
    _KELM_XML_TREEITEM* found(_KELM_XML_TREEITEM* item);
};

#endif
