/*
 * Reads a document in a fixed order of calls: OpenDoc, then a LoadDoc that checks, reads and
 * closes, then FindTag on the tree now held by the XML layer. Only the searches pass their outcome
 * to report; the other methods just return the layer's code.
 */
#include "KELM_XmlParser_KelmReader.h"

#include <utility>

int KELM_XmlParser_KelmReader::OpenDoc(const char* fileName) {
    CloseDoc();
    return KELM_XMLBase::OpenDoc(fileName, "r", false);
}

int KELM_XmlParser_KelmReader::CloseDoc() { return KELM_XMLBase::CloseDoc(); }

int KELM_XmlParser_KelmReader::load(const char* rootName) {
    int rc = IsXmlDoc();
    if (rc == KELM_XML_OK) rc = (rootName == nullptr || *rootName == '\0') ? HasARVOTag() : HasRootTag(rootName);
    if (rc == KELM_XML_OK) rc = ReadDoc();
    // The file is closed on either path. After a failed step the result of closing is dropped,
    // after a full read it is the result of the load.
    if (rc != KELM_XML_OK) {
        KELM_XMLBase::CloseDoc();
        return GetLastError();
    }
    return KELM_XMLBase::CloseDoc();
}

int KELM_XmlParser_KelmReader::LoadDoc() { return load(nullptr); }

int KELM_XmlParser_KelmReader::LoadDoc(const char* rootName) { return load(rootName); }

int KELM_XmlParser_KelmReader::LoadStream(std::wstring text) { return KELM_XMLBase::LoadStream(text); }

void KELM_XmlParser_KelmReader::DeleteXmlTree() { KELM_XMLBase::DeleteXmlTree(); }

int KELM_XmlParser_KelmReader::AddTagItem(_KELM_XML_TREEITEM* parent, _KELM_XML_TREEITEM* item) {
    return KELM_XMLBase::AddTagItem(parent, item);
}

// A hit resets the parser's lastError to KELM_XML_OK, a null leaves the layer's code there, which
// readHeader fetches through reported().
_KELM_XML_TREEITEM* KELM_XmlParser_KelmReader::found(_KELM_XML_TREEITEM* item) {
    report(item != nullptr ? KELM_XML_OK : GetLastError());
    return item;
}

_KELM_XML_TREEITEM* KELM_XmlParser_KelmReader::FindTag(std::wstring name, unsigned int level, bool next) {
    return found(KELM_XMLBase::FindTag(name, level, next));
}

_KELM_XML_TREEITEM* KELM_XmlParser_KelmReader::FindTag(std::wstring name, std::wstring attribute,
                                                       unsigned int level, bool next) {
    return found(KELM_XMLBase::FindTag(name, attribute, level, next));
}
