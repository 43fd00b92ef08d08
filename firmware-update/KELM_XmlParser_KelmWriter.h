// Tag-tree writer over the XML document layer: the tree is built in the
// layer and written as a UTF-8 file or handed out as text.
#ifndef KELM_XMLPARSER_KELMWRITER_H
#define KELM_XMLPARSER_KELMWRITER_H

#include "KELM_XmlBase.h"
#include "KELM_XmlParser_Writer.h"

class KELM_XmlParser_KelmWriter : public KELM_XmlParser_Writer, public KELM_XMLBase {
public:
    KELM_XmlParser_KelmWriter() = default;
    ~KELM_XmlParser_KelmWriter() override = default;

    void SetComment(std::wstring text) override;
    // Prepares the document (declaration and comment) for the file.
    int OpenDoc(const char* fileName) override;
    int CloseDoc() override;
    int WriteDoc() override;
    // The tree as text; lastError tells whether every name and text could
    // be written.
    std::wstring WriteStream() override;
    void DeleteXmlTree() override;
    _KELM_XML_TREEITEM* BuildTag(std::wstring name, bool container, bool empty) override;
    int AddTagValue(_KELM_XML_TREEITEM* item, std::wstring value) override;
    int AddTagAttrib(_KELM_XML_TREEITEM* item, std::wstring name, std::wstring value) override;
    int AddTagItem(_KELM_XML_TREEITEM* parent, _KELM_XML_TREEITEM* item) override;
};

#endif
