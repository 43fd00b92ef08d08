// Tag-tree writer of the firmware XML parsers: builds an element tree and
// writes it as a document. Implemented over the XML document layer
// (KELM_XmlParser_KelmWriter). The header writers of update files are
// written once here, on top of the virtual operations.
#ifndef KELM_XMLPARSER_WRITER_H
#define KELM_XMLPARSER_WRITER_H

#include <cstdint>
#include <string>

#include "KELM_XmlBase.h"

class KELM_XmlParser_Base;

// What the application gives a header writer besides the parser's header
// members.
struct _KELM_XML_UPD_INFO {
    std::string vendorName;  // UTF-8; empty: the built-in company name
    int32_t libVersionMajor = 0;
    int32_t libVersionMinor = 0;
    int32_t libVersionPatch = 0;
    int32_t serviceVersionMajor = 0;
    int32_t serviceVersionMinor = 0;
    int32_t serviceVersionPatch = 0;
};

class KELM_XmlParser_Writer {
public:
    KELM_XmlParser_Writer() = default;
    virtual ~KELM_XmlParser_Writer() = default;
    KELM_XmlParser_Writer(const KELM_XmlParser_Writer&) = delete;
    KELM_XmlParser_Writer& operator=(const KELM_XmlParser_Writer&) = delete;

    // Comment written right after the XML declaration; takes effect when set
    // before OpenDoc.
    virtual void SetComment(std::wstring text) = 0;
    // Builds the version 1 "file-header" below root from the parser's header
    // members and info. 0 or a negative code, also in lastError. After a
    // failure the element tree, root included, has been discarded.
    virtual int SerializeHeaderOut(_KELM_XML_TREEITEM* root, _KELM_XML_UPD_INFO* info);
    virtual int OpenDoc(const char* fileName) = 0;
    virtual int CloseDoc() = 0;
    virtual int WriteDoc() = 0;
    virtual std::wstring WriteStream() = 0;
    virtual void DeleteXmlTree() = 0;
    virtual _KELM_XML_TREEITEM* BuildTag(std::wstring name, bool container, bool empty) = 0;
    virtual int AddTagValue(_KELM_XML_TREEITEM* item, std::wstring value) = 0;
    virtual int AddTagAttrib(_KELM_XML_TREEITEM* item, std::wstring name, std::wstring value) = 0;
    virtual int AddTagItem(_KELM_XML_TREEITEM* parent, _KELM_XML_TREEITEM* item) = 0;

    // The same as SerializeHeaderOut for a version 2 header.
    int SerializeHeaderOutV2(_KELM_XML_TREEITEM* root, _KELM_XML_UPD_INFO* info);

    KELM_XmlParser_Base* parser = nullptr;  // owner, set by the parser

protected:
    int report(int code);
    int reported() const;

private:
    int writeHeader(_KELM_XML_TREEITEM* root, _KELM_XML_UPD_INFO* info, bool version2);
};

#endif
