/*
 * Builds the "file-header" block of an update file as a small element tree below a root the caller
 * supplies. Both public entry points run the same writeHeader, which differs only in the elements
 * it lists for version 2. The values come from the owning parser's header members, the caller's
 * info and the clock. They are turned into text first and then placed in the tree through the
 * virtual tag operations. Results travel through the owner's lastError, and a failure while
 * building drops the whole tree.
 */
#include "KELM_XmlParser_Writer.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "KELM_XmlParser_Base.h"

// Without an owner the code is still returned, it is just not stored anywhere.
int KELM_XmlParser_Writer::report(int code) {
    if (parser != nullptr) parser->lastError = code;
    return code;
}

// Fetches the cause after a virtual operation has returned null or failed.
int KELM_XmlParser_Writer::reported() const { return parser != nullptr ? parser->lastError : KELM_XML_ERR_NULL; }

int KELM_XmlParser_Writer::SerializeHeaderOut(_KELM_XML_TREEITEM* root, _KELM_XML_UPD_INFO* info) {
    return writeHeader(root, info, false);
}

int KELM_XmlParser_Writer::SerializeHeaderOutV2(_KELM_XML_TREEITEM* root, _KELM_XML_UPD_INFO* info) {
    return writeHeader(root, info, true);
}

namespace {

// A byte field up to its terminator (or its end), decoded from UTF-8.
int fieldText(const char* field, std::size_t size, std::wstring& out) {
    return ZkWStringConvert::stringToWstring(std::string(field, strnlen(field, size)), out);
}

// "1.3" from 0x0103: high and low byte in decimal.
std::wstring shortVersion(uint32_t packed) {
    // The bytes are numbers, not digits: 0x0112 gives "1.18". Bits above the low 16 are ignored.
    return std::to_wstring((packed >> 8) & 0xFFu) + L"." + std::to_wstring(packed & 0xFFu);
}

// "04.06.10": each number at least two digits wide.
std::wstring longVersion(int32_t a, int32_t b, int32_t c) {
    // Three 32-bit numbers of at most 11 characters, two dots and the terminator need 36, so 48
    // holds any input.
    wchar_t text[48];
    std::swprintf(text, sizeof text / sizeof text[0], L"%02d.%02d.%02d", a, b, c);
    return text;
}

std::wstring clockText(const std::tm& now, const char* format) {
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, format, &now);
    std::wstring out;
    // Going through unsigned char keeps a byte above 127 from being sign-extended into a wrong
    // wide character.
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(text[i])));
    return out;
}

}  // namespace

int KELM_XmlParser_Writer::writeHeader(_KELM_XML_TREEITEM* root, _KELM_XML_UPD_INFO* info, bool version2) {
    if (parser == nullptr) return KELM_XML_ERR_NULL;
    if (root == nullptr || info == nullptr) return report(KELM_XML_ERR_NULL);
    // A failure must not come back as 0, so a missing code is replaced. The report follows
    // DeleteXmlTree so that the cause is what remains in lastError. After this call root and
    // header must not be used.
    auto fail = [this](int code) {
        if (code == KELM_XML_OK) code = KELM_XML_ERR_NAME;
        DeleteXmlTree();
        return report(code);
    };
    try {
        const KELM_XmlParser_Base& p = *parser;
        // Every text first, so that one that cannot be written ends the
        // write before anything is built.
        std::wstring docType;
        std::wstring comment;
        // Stays in force only while info names no vendor; a vendor name that cannot be converted
        // fails the write instead of falling back to this.
        std::wstring vendor = L"VARQ SYSTEMS AG";
        if (fieldText(p.docType, sizeof p.docType, docType) != KELM_XML_OK ||
            fieldText(p.commentText, sizeof p.commentText, comment) != KELM_XML_OK ||
            (!info->vendorName.empty() &&
             ZkWStringConvert::stringToWstring(info->vendorName, vendor) != KELM_XML_OK))
            return fail(KELM_XML_ERR_CHARACTER);
        const std::time_t seconds = std::time(nullptr);
        std::tm now{};
        localtime_r(&seconds, &now);  // one clock reading for date and time

        // The order here is the order in the document. Version 1 lists eight elements, version 2
        // ten: it adds the minimum tool version and splits the one version element into core and
        // service.
        std::vector<std::pair<const wchar_t*, std::wstring>> elements;
        elements.emplace_back(L"document-type", docType);
        elements.emplace_back(L"document-version", shortVersion(p.docVersion));
        if (version2) elements.emplace_back(L"min-tool-version", shortVersion(p.minToolVersion));
        elements.emplace_back(L"vendor", vendor);
        const std::wstring lib = longVersion(info->libVersionMajor, info->libVersionMinor, info->libVersionPatch);
        if (version2) {
            elements.emplace_back(L"kelm-core-version", lib);
            elements.emplace_back(L"kelm-service-version", longVersion(info->serviceVersionMajor,
                                                                       info->serviceVersionMinor,
                                                                       info->serviceVersionPatch));
        } else {
            elements.emplace_back(L"kelm-version", lib);
        }
        elements.emplace_back(L"date", clockText(now, "%Y-%m-%d"));
        elements.emplace_back(L"time", clockText(now, "%X"));
        elements.emplace_back(L"comment", comment);
        elements.emplace_back(L"checksum", std::to_wstring(p.fileChecksum));

        _KELM_XML_TREEITEM* header = BuildTag(L"file-header", true, false);
        if (header == nullptr) return fail(reported());
        if (AddTagItem(root, header) != KELM_XML_OK) {
            // The header has not joined the tree, so DeleteXmlTree would not reach it.
            delete header;
            return fail(reported());
        }
        for (const auto& element : elements) {
            _KELM_XML_TREEITEM* item = BuildTag(element.first, false, false);
            if (item == nullptr) return fail(reported());
            // A text the document cannot carry would be written empty: the
            // write fails instead of losing it.
            const int rc = AddTagValue(item, element.second);
            if (rc != KELM_XML_OK) {
                delete item;
                return fail(rc);
            }
            if (AddTagItem(header, item) != KELM_XML_OK) delete item;
        }
        return report(KELM_XML_OK);
    } catch (...) {
        // An exception, such as a failed allocation, becomes a code too, and the half-built header
        // goes with the tree.
        return fail(KELM_XML_ERR_WRITE);
    }
}
