/*
 * Builds a tag tree in the XML layer and writes it to a file or to a string. The comment has to be
 * set before OpenDoc, which prepares the declaration and comment. Opening, closing, writing and
 * building a tag hand their outcome to report.
 */
#include "KELM_XmlParser_KelmWriter.h"

#include <utility>

void KELM_XmlParser_KelmWriter::SetComment(std::wstring text) { m_sHeaderComment = std::move(text); }

int KELM_XmlParser_KelmWriter::OpenDoc(const char* fileName) {
    return report(KELM_XMLBase::OpenDoc(fileName, "w", true));
}

int KELM_XmlParser_KelmWriter::CloseDoc() { return report(KELM_XMLBase::CloseDoc()); }

int KELM_XmlParser_KelmWriter::WriteDoc() { return report(KELM_XMLBase::WriteDoc()); }

std::wstring KELM_XmlParser_KelmWriter::WriteStream() {
    std::wstring text = KELM_XMLBase::WriteStream();
    // A tree that cannot be written gives no text; that must not look like
    // success.
    report(GetLastError());
    return text;
}

void KELM_XmlParser_KelmWriter::DeleteXmlTree() { KELM_XMLBase::DeleteXmlTree(); }

_KELM_XML_TREEITEM* KELM_XmlParser_KelmWriter::BuildTag(std::wstring name, bool container, bool empty) {
    _KELM_XML_TREEITEM* item = KELM_XMLBase::BuildTag(name, container, empty);
    // The caller gets only a pointer, so the reason for a null has to travel through report.
    report(item != nullptr ? KELM_XML_OK : GetLastError());
    return item;
}

int KELM_XmlParser_KelmWriter::AddTagValue(_KELM_XML_TREEITEM* item, std::wstring value) {
    // Unlike BuildTag, the adding methods do not report: a caller that ignores the returned code
    // loses the failure.
    return KELM_XMLBase::AddTagValue(item, value);
}

int KELM_XmlParser_KelmWriter::AddTagAttrib(_KELM_XML_TREEITEM* item, std::wstring name, std::wstring value) {
    return KELM_XMLBase::AddTagAttrib(item, name, value);
}

int KELM_XmlParser_KelmWriter::AddTagItem(_KELM_XML_TREEITEM* parent, _KELM_XML_TREEITEM* item) {
    return KELM_XMLBase::AddTagItem(parent, item);
}
