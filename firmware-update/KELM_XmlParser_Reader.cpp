/*
 * Reads the file header from the tag tree into the members of the parser, and fetches single
 * attributes as narrow text. Both header versions share readHeader, which walks a table of
 * expected elements, finds each with FindTag, converts its text in store and hangs it under the
 * header item. Codes go through report into the parser's lastError, which is also how a failed
 * FindTag tells its reason. A header read that fails drops the tree.
 */
#include "KELM_XmlParser_Reader.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

#include "KELM_XmlParser_Base.h"
#include "KELM_XmlParser_Numbers.h"

int KELM_XmlParser_Reader::report(int code) {
    if (parser != nullptr) parser->lastError = code;
    return code;
}

// Gives the code left by the last report, so it must be read before another call reports.
int KELM_XmlParser_Reader::reported() const { return parser != nullptr ? parser->lastError : KELM_XML_ERR_NULL; }

int KELM_XmlParser_Reader::SerializeHeaderIn(_KELM_XML_TREEITEM* root, const char* vendor) {
    return readHeader(root, vendor, false);
}

int KELM_XmlParser_Reader::SerializeHeaderInV2(_KELM_XML_TREEITEM* root, const char* vendor) {
    return readHeader(root, vendor, true);
}

namespace {

// How the text of a header element is stored.
enum class Kind { DocType, Comment, DocVersion, MinToolVersion, LibVersion, ServiceVersion, Vendor, Checksum };

struct HeaderElement {
    const wchar_t* name;
    Kind kind;
};

// The elements the readers expect, in the order of the file.
const HeaderElement kHeaderV1[] = {
    {L"document-type", Kind::DocType}, {L"document-version", Kind::DocVersion}, {L"vendor", Kind::Vendor},
    {L"kelm-version", Kind::LibVersion}, {L"comment", Kind::Comment},          {L"checksum", Kind::Checksum},
};
// Against version 1 this adds min-tool-version and kelm-service-version, and the library version
// is named kelm-core-version. Each entry is required: one that is not found ends the read.
const HeaderElement kHeaderV2[] = {
    {L"document-type", Kind::DocType},          {L"document-version", Kind::DocVersion},
    {L"min-tool-version", Kind::MinToolVersion},  {L"vendor", Kind::Vendor},
    {L"kelm-core-version", Kind::LibVersion},   {L"kelm-service-version", Kind::ServiceVersion},
    {L"comment", Kind::Comment},                {L"checksum", Kind::Checksum},
};

// Texts of 1 to 511 characters are stored one byte per character (the low
// 8 bits), cut to what the field holds; others leave the field as it is.
void storeBytes(const std::wstring& text, char* field, std::size_t size) {
    // The 512 limit refuses a long text whole, while a shorter one is cut to the field: with 8
    // bytes, 10 characters keep the first 7 and the zero goes to index 7.
    if (text.empty() || text.size() >= 512) return;
    const std::size_t n = text.size() < size ? text.size() : size - 1;
    for (std::size_t i = 0; i < n; ++i) field[i] = static_cast<char>(static_cast<unsigned int>(text[i]) & 0xFFu);
    field[n] = '\0';
}

int toUtf8(const std::wstring& text, std::string& out) { return ZkWStringConvert::wstringToString(text, out); }

int store(KELM_XmlParser_Base& p, Kind kind, const std::wstring& text, const char* vendor) {
    std::string utf8;
    switch (kind) {
        case Kind::DocType: storeBytes(text, p.docType, sizeof p.docType); return KELM_XML_OK;
        case Kind::Comment: storeBytes(text, p.commentText, sizeof p.commentText); return KELM_XML_OK;
        case Kind::DocVersion:
        case Kind::MinToolVersion: {
            if (toUtf8(text, utf8) != KELM_XML_OK) return KELM_XML_ERR_CHARACTER;
            // Read whole: "266.1" must not pass as the tool version 10.1.
            uint32_t packed = 0;
            // Two parts of 8 bits: "10.1" gives 0x0A01, the form of toolVersion, and "3" gives
            // 0x0300.
            if (kelm_xmlnumbers::readVersion(utf8, 2, packed) != KELM_XML_OK) return KELM_XML_ERR_DAMAGED_VALUE;
            (kind == Kind::DocVersion ? p.docVersion : p.minToolVersion) = packed;
            return KELM_XML_OK;
        }
        case Kind::LibVersion:
        case Kind::ServiceVersion: {
            if (toUtf8(text, utf8) != KELM_XML_OK) return KELM_XML_ERR_CHARACTER;
            unsigned int a = 0;
            unsigned int b = 0;
            unsigned int c = 0;
            // Parts the text does not supply keep the 0 set above: "3.12" packs to 0x030C00.
            std::sscanf(utf8.c_str(), "%02u.%02u.%02u", &a, &b, &c);
            const uint32_t packed = ((a & 0xFFu) << 16) | ((b & 0xFFu) << 8) | (c & 0xFFu);
            (kind == Kind::LibVersion ? p.libVersion : p.serviceLibVersion) = packed;
            return KELM_XML_OK;
        }
        case Kind::Checksum: {
            if (toUtf8(text, utf8) != KELM_XML_OK) return KELM_XML_ERR_CHARACTER;
            uint32_t value = 0;
            // The whole text must be a decimal number within 32 bits, so "4294967296" is refused
            // and does not wrap to 0.
            if (kelm_xmlnumbers::readNumber(utf8, value) != KELM_XML_OK) return KELM_XML_ERR_DAMAGED_VALUE;
            p.fileChecksum = value;
            return KELM_XML_OK;
        }
        case Kind::Vendor: {
            const bool byDefault = vendor == nullptr || *vendor == '\0';
            const char* expected = byDefault ? KELM_XML_DEFAULT_VENDOR : vendor;
            const std::size_t length = std::strlen(expected);
            // A length equal to the field size is refused too, because the copy below also takes
            // the closing zero.
            if (length >= sizeof p.vendorName) return KELM_XML_ERR_LENGTH;
            std::wstring wide;
            if (ZkWStringConvert::stringToWstring(expected, wide) != KELM_XML_OK) return KELM_XML_ERR_CHARACTER;
            // The comparison is exact, so a difference in case or a blank around the name ends the
            // read.
            if (text != wide) return KELM_XML_ERR_DOC_TYPE;
            std::memcpy(p.vendorName, expected, length + 1);
            return KELM_XML_OK;
        }
    }
    return KELM_XML_OK;
}

}  // namespace

// Members are stored element by element and are not put back on failure, so the header values
// count only after KELM_XML_OK.
int KELM_XmlParser_Reader::readHeader(_KELM_XML_TREEITEM* root, const char* vendor, bool version2) {
    if (parser == nullptr) return KELM_XML_ERR_NULL;
    if (root == nullptr) return report(KELM_XML_ERR_NULL);
    // Ends a failed read: the tree goes, the code stays.
    auto fail = [this](int code) {
        // A search can return null while the stored code is still KELM_XML_OK; passed on, that
        // would make a missing element look like a successful read.
        if (code == KELM_XML_OK) code = KELM_XML_ERR_NOT_FOUND;
        DeleteXmlTree();
        return report(code);
    };
    auto handOver = [this](_KELM_XML_TREEITEM* parent, _KELM_XML_TREEITEM* item) {
        if (AddTagItem(parent, item) != KELM_XML_OK) delete item;  // not taken over
    };
    try {
        _KELM_XML_TREEITEM* header = FindTag(L"file-header", 1, false);
        if (header == nullptr) return fail(reported());
        handOver(root, header);

        const HeaderElement* table = version2 ? kHeaderV2 : kHeaderV1;
        const std::size_t count = version2 ? std::size(kHeaderV2) : std::size(kHeaderV1);
        for (std::size_t i = 0; i < count; ++i) {
            // The first lookup passes next as false and the later ones true, so the table has to
            // keep the order of the file. The unique_ptr frees the item if store fails or throws.
            std::unique_ptr<_KELM_XML_TREEITEM> item(FindTag(table[i].name, 2, i != 0));
            if (!item) return fail(reported());
            const int rc = store(*parser, table[i].kind, item->sTagValue, vendor);
            if (rc != KELM_XML_OK) return fail(rc);
            handOver(header, item.release());
        }
        return report(KELM_XML_OK);
    } catch (...) {
        return fail(KELM_XML_ERR_READ);
    }
}

// Both outputs change only on success. An index out of range and an empty slot in the list give
// the same attribute code.
int KELM_XmlParser_Reader::GetTagAttrib(_KELM_XML_TREEITEM* item, int index, std::string& name, std::string& value) {
    if (item == nullptr) return report(KELM_XML_ERR_NULL);
    if (index < 0 || static_cast<std::size_t>(index) >= item->aTagAttribs.size() ||
        item->aTagAttribs[static_cast<std::size_t>(index)] == nullptr)
        return report(KELM_XML_ERR_ATTRIBUTE);
    const _KELM_XML_ATTRIBUTE* a = item->aTagAttribs[static_cast<std::size_t>(index)];
    // Checked on the wide text, before any memory is spent on the conversion.
    if (a->sAttribName.size() > KELM_XML_MAX_NARROW_TEXT || a->sAttribValue.size() > KELM_XML_MAX_NARROW_TEXT)
        return report(KELM_XML_ERR_LENGTH);
    try {
        std::string n;
        std::string v;
        if (toUtf8(a->sAttribName, n) != KELM_XML_OK || toUtf8(a->sAttribValue, v) != KELM_XML_OK)
            return report(KELM_XML_ERR_CHARACTER);
        // Swapped in only after both conversions have passed, so a bad value cannot leave a new
        // name beside an old value.
        name.swap(n);
        value.swap(v);
        return report(KELM_XML_OK);
    } catch (...) {
        return report(KELM_XML_ERR_LENGTH);
    }
}
