#include "KELM_XmlParser_TinyReader.h"

#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <string>

#include <sys/stat.h>

#include <tinyxml.h>

namespace {

// TinyXML parses nested elements by recursion. Documents nested deeper than
// this are refused before they reach it, so that no input can exhaust the
// stack; update files nest a few levels only.
constexpr std::size_t kMaxNesting = 1000;

// Whether the start tags of the text nest no deeper than kMaxNesting.
// Comments, CDATA, declarations and processing instructions are skipped;
// the count needs no exactness beyond never being lower than the real one.
bool nestingWithinLimit(const std::string& t) {
    std::size_t depth = 0;
    std::size_t i = 0;
    const std::size_t n = t.size();
    auto skipPast = [&](const char* end) {
        const std::size_t at = t.find(end, i);
        i = at == std::string::npos ? n : at + std::strlen(end);
    };
    while ((i = t.find('<', i)) != std::string::npos) {
        if (t.compare(i, 4, "<!--") == 0) {
            skipPast("-->");
        } else if (t.compare(i, 9, "<![CDATA[") == 0) {
            skipPast("]]>");
        } else if (i + 1 < n && (t[i + 1] == '!' || t[i + 1] == '?')) {
            skipPast(">");
        } else if (i + 1 < n && t[i + 1] == '/') {
            if (depth > 0) --depth;
            skipPast(">");
        } else {
            // A start tag ends at the first ">" outside quotes.
            char quote = 0;
            std::size_t k = i + 1;
            for (; k < n; ++k) {
                if (quote != 0) {
                    if (t[k] == quote) quote = 0;
                } else if (t[k] == '"' || t[k] == '\'') {
                    quote = t[k];
                } else if (t[k] == '>') {
                    break;
                }
            }
            if (k >= n || t[k - 1] != '/') {
                if (++depth > kMaxNesting) return false;
            }
            i = k;
        }
    }
    return true;
}

// Element texts are handed out as the file has them: TinyXML's default
// folds runs of white space and trims both ends, which would change a
// vendor text or a comment. Set once, before the first parse.
void keepWhiteSpace() {
    static const bool once = (TiXmlBase::SetCondenseWhiteSpace(false), true);
    (void)once;
}

bool readWholeFile(const char* path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

int toWide(const char* text, std::wstring& out) {
    return ZkWStringConvert::stringToWstring(text != nullptr ? text : "", out);
}

// A new tree item for the element: the name asked for, its text (empty when
// it has none or it is "(null)"), its attributes in document order.
int buildItem(const std::wstring& name, const TiXmlElement* element, _KELM_XML_TREEITEM*& out) {
    auto item = std::make_unique<_KELM_XML_TREEITEM>();
    item->sTagName = name;
    const char* text = element->GetText();
    if (text != nullptr && std::strcmp(text, "(null)") != 0 &&
        toWide(text, item->sTagValue) != KELM_XML_OK)
        return KELM_XML_ERR_CHARACTER;
    for (const TiXmlAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next()) {
        auto attrib = std::make_unique<_KELM_XML_ATTRIBUTE>();
        if (toWide(a->Name(), attrib->sAttribName) != KELM_XML_OK ||
            toWide(a->Value(), attrib->sAttribValue) != KELM_XML_OK)
            return KELM_XML_ERR_CHARACTER;
        item->aTagAttribs.push_back(attrib.get());
        attrib.release();
    }
    out = item.release();
    return KELM_XML_OK;
}

}  // namespace

KELM_XmlParser_TinyReader::~KELM_XmlParser_TinyReader() { release(); }

void KELM_XmlParser_TinyReader::release() {
    delete m_doc;
    m_doc = nullptr;
    // The cursor points into the document: it goes with it.
    m_context = nullptr;
    m_level = 0;
    for (TiXmlNode*& entry : m_path) entry = nullptr;
}

int KELM_XmlParser_TinyReader::OpenDoc(const char* fileName) {
    CloseDoc();
    if (fileName == nullptr) return report(KELM_XML_ERR_NULL);
    m_doc = new (std::nothrow) TiXmlDocument(fileName);
    return m_doc != nullptr ? KELM_XML_OK : report(KELM_XML_ERR_NULL);
}

int KELM_XmlParser_TinyReader::CloseDoc() {
    report(KELM_XML_OK);
    release();
    return KELM_XML_OK;
}

int KELM_XmlParser_TinyReader::loadFile(const char* rootName) {
    report(KELM_XML_OK);
    if (m_doc == nullptr) return report(KELM_XML_ERR_NULL);
    const std::string path = m_doc->ValueStr();
    auto closeWith = [this](int code) {
        release();
        return report(code);
    };
    // Only a regular file: a FIFO or a device would block or never end.
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<unsigned long long>(st.st_size) > KELM_XML_MAX_DOCUMENT_BYTES)
        return closeWith(KELM_XML_ERR_READ);
    std::string bytes;
    if (!readWholeFile(path.c_str(), bytes)) return closeWith(KELM_XML_ERR_READ);
    if (!nestingWithinLimit(bytes)) return closeWith(KELM_XML_ERR_LEVEL);
    // The cursor of an earlier load points into nodes LoadFile replaces.
    m_context = nullptr;
    m_level = 0;
    for (TiXmlNode*& entry : m_path) entry = nullptr;
    keepWhiteSpace();
    if (!m_doc->LoadFile() || m_doc->RootElement() == nullptr) return closeWith(KELM_XML_ERR_READ);
    const char* expected = (rootName == nullptr || *rootName == '\0') ? "ARVO" : rootName;
    if (m_doc->RootElement()->ValueStr() != expected) return closeWith(KELM_XML_ERR_NO_ARVO);
    return KELM_XML_OK;
}

int KELM_XmlParser_TinyReader::LoadDoc() { return LoadDoc(nullptr); }

int KELM_XmlParser_TinyReader::LoadDoc(const char* rootName) {
    try {
        return loadFile(rootName);
    } catch (...) {
        release();
        return report(KELM_XML_ERR_READ);
    }
}

int KELM_XmlParser_TinyReader::LoadStream(std::wstring text) {
    try {
        release();
        m_doc = new TiXmlDocument();
        // As UTF-8, the form in which the element texts are read back.
        std::string bytes;
        if (ZkWStringConvert::wstringToString(text, bytes) != KELM_XML_OK) return report(KELM_XML_ERR_CHARACTER);
        if (!nestingWithinLimit(bytes)) return report(KELM_XML_ERR_LEVEL);
        keepWhiteSpace();
        m_doc->Parse(bytes.c_str());
        if (m_doc->RootElement() == nullptr) return report(KELM_XML_ERR_NOT_FOUND);
        // TinyXML keeps what it parsed before an error; a cut tree must not
        // pass for the document.
        return report(m_doc->Error() ? KELM_XML_ERR_MALFORMED : KELM_XML_OK);
    } catch (...) {
        release();
        return report(KELM_XML_ERR_NOT_FOUND);
    }
}

void KELM_XmlParser_TinyReader::DeleteXmlTree() {}

int KELM_XmlParser_TinyReader::AddTagItem(_KELM_XML_TREEITEM* /*parent*/, _KELM_XML_TREEITEM* item) {
    delete item;
    return report(KELM_XML_OK);
}

_KELM_XML_TREEITEM* KELM_XmlParser_TinyReader::find(const std::wstring& name, unsigned int level, bool next) {
    auto fail = [this](int code) -> _KELM_XML_TREEITEM* {
        report(code);
        return nullptr;
    };
    if (level > KELM_XML_TINY_MAX_LEVEL) return fail(KELM_XML_ERR_NOT_FOUND);
    std::string tag;
    if (ZkWStringConvert::wstringToString(name, tag) != KELM_XML_OK) return fail(KELM_XML_ERR_CHARACTER);

    TiXmlNode* search = nullptr;
    if (m_context == nullptr) {
        TiXmlElement* root = m_doc != nullptr ? m_doc->RootElement() : nullptr;
        if (root == nullptr || level > 1) return fail(KELM_XML_ERR_NOT_FOUND);
        if (level == 0) {
            m_level = 0;
            m_path[0] = root;
            if (root->ValueStr() != tag) return fail(KELM_XML_ERR_NOT_FOUND);
            _KELM_XML_TREEITEM* item = nullptr;
            const int rc = buildItem(name, root, item);
            if (rc != KELM_XML_OK) return fail(rc);
            report(KELM_XML_OK);
            return item;
        }
        search = root;
    } else if (level < m_level) {
        for (unsigned int d = level + 1; d <= m_level; ++d) m_path[d] = nullptr;
        search = m_context;
        for (unsigned int k = 0; k < m_level - level; ++k) {
            search = search->Parent();
            if (search == nullptr) return fail(KELM_XML_ERR_NOT_FOUND);
        }
    } else if (level == m_level) {
        search = m_context;
    } else {
        // Deeper than the element found last: its children, whatever level
        // was asked for.
        search = m_path[m_level];
        if (search == nullptr) return fail(KELM_XML_ERR_NOT_FOUND);
    }

    TiXmlNode* candidate =
        (next && m_path[level] != nullptr) ? m_path[level]->NextSibling(tag.c_str()) : search->FirstChild(tag.c_str());
    if (candidate == nullptr || candidate->ToElement() == nullptr) return fail(KELM_XML_ERR_NOT_FOUND);
    _KELM_XML_TREEITEM* item = nullptr;
    const int rc = buildItem(name, candidate->ToElement(), item);
    if (rc != KELM_XML_OK) return fail(rc);
    m_context = search;
    m_level = level;
    m_path[level] = candidate;
    report(KELM_XML_OK);
    return item;
}

_KELM_XML_TREEITEM* KELM_XmlParser_TinyReader::FindTag(std::wstring name, unsigned int level, bool next) {
    try {
        return find(name, level, next);
    } catch (...) {
        report(KELM_XML_ERR_NOT_FOUND);
        return nullptr;
    }
}

_KELM_XML_TREEITEM* KELM_XmlParser_TinyReader::FindTag(std::wstring name, std::wstring attribute, unsigned int level,
                                                       bool next) {
    _KELM_XML_TREEITEM* item = FindTag(name, level, next);
    if (item == nullptr) return nullptr;
    for (const _KELM_XML_ATTRIBUTE* a : item->aTagAttribs) {
        if (a != nullptr && a->sAttribName == attribute) return item;  // the find left 0
    }
    delete item;
    report(KELM_XML_ERR_ATTRIBUTE);
    return nullptr;
}
