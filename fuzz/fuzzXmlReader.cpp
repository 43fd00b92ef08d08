// XML document reader: declaration, probes, window, attribute and level
// searches, narrow getters and the document-type queries over arbitrary
// bytes. Every element found must also survive being written and read again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "KELM_XmlBase.h"

namespace {

using Item = std::unique_ptr<_KELM_XML_TREEITEM>;

// A colon is no name character here, so a prefixed tag such as a:b yields just a; anything above
// 0x7F is accepted unchecked.
bool nameChar(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-' ||
           c == L'_' || c == L'.' || c > 0x7F;
}

// Names that follow a "<" in the text, a few of them.
std::vector<std::wstring> namesIn(const std::wstring& text) {
    std::set<std::wstring> names;
    for (std::size_t i = text.find(L'<'); i != std::wstring::npos && names.size() < 6; i = text.find(L'<', i + 1)) {
        // For "<ab c>" i is 0 and e stops at 3, giving "ab". The limit of 40 includes the "<", so
        // a name is cut at 39 characters. A closing tag gives nothing, because "/" ends the run at
        // once.
        std::size_t e = i + 1;
        while (e < text.size() && e - i < 40 && nameChar(text[e])) ++e;
        if (e > i + 1) names.insert(text.substr(i + 1, e - i - 1));
    }
    // Added after the limit of six, so the list is never empty and holds up to seven names, in
    // sorted order rather than text order.
    names.insert(L"ARVO");
    return {names.begin(), names.end()};
}

// Writes a copy of the element and reads it back; both must agree.
void roundTrip(const _KELM_XML_TREEITEM* found) {
    KELM_XMLBase out;
    _KELM_XML_TREEITEM* copy = out.BuildTag(found->sTagName, false, false);
    if (copy == nullptr) __builtin_trap();  // every name the reader gives is a valid name
    out.AddTagItem(nullptr, copy);
    for (const _KELM_XML_ATTRIBUTE* a : found->aTagAttribs) {
        // An element the writer refuses ends the check without a failure; only fully copied
        // elements are compared.
        if (out.AddTagAttrib(copy, a->sAttribName, a->sAttribValue) != 0) return;  // repeated name, odd character
    }
    if (out.AddTagValue(copy, found->sTagValue) != 0) return;
    const std::wstring text = out.WriteStream();
    if (out.GetLastError() != 0) __builtin_trap();

    KELM_XMLBase in;
    in.LoadStream(text);
    Item back(in.FindTag(found->sTagName, false, false, false));
    if (!back || back->sTagValue != found->sTagValue || back->aTagAttribs.size() != found->aTagAttribs.size())
        __builtin_trap();
    // The counts were found equal above, so one index fits both lists; attributes must also come
    // back in their original order.
    for (std::size_t i = 0; i < found->aTagAttribs.size(); ++i) {
        if (back->aTagAttribs[i]->sAttribName != found->aTagAttribs[i]->sAttribName ||
            back->aTagAttribs[i]->sAttribValue != found->aTagAttribs[i]->sAttribValue)
            __builtin_trap();
    }
}

void examine(KELM_XMLBase& doc, _KELM_XML_TREEITEM* item) {
    if (item == nullptr) return;
    std::string value, name;
    doc.GetTagValue(item, value);
    // The last pass uses the count itself as index, one past the last attribute: with two
    // attributes it asks for 0, 1 and 2.
    for (int i = 0; i <= doc.GetTagAttribCount(item); ++i) doc.GetTagAttrib(item, i, name, value);
    roundTrip(item);
}

void searches(KELM_XMLBase& doc, const std::vector<std::wstring>& names) {
    for (const std::wstring& n : names) {
        // The three low bits run through all eight flag combinations; 5, for example, passes true,
        // false, true.
        for (int flags = 0; flags < 8; ++flags) {
            Item e(doc.FindTag(n, (flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0));
            examine(doc, e.get());
            if (e && !e->aTagAttribs.empty()) {
                // This points into the element owned by e, so e has to outlive both attribute
                // searches.
                const _KELM_XML_ATTRIBUTE* a = e->aTagAttribs.back();
                Item byName(doc.FindTag(n, a->sAttribName, false, true));
                examine(doc, byName.get());
                Item byValue(doc.FindTag(n, a->sAttribName, a->sAttribValue, true, false));
                examine(doc, byValue.get());
            }
        }
    }
    // Level walk: the first name at level 0, then every name on each level.
    for (const std::wstring& root : names) {
        // Finding the element at level 0 comes first because the level searches below it depend on
        // the position this leaves in doc.
        Item r(doc.FindTag(root, 0u, false));
        if (!r) continue;
        examine(doc, r.get());
        for (unsigned level = 1; level <= 4; ++level) {
            for (const std::wstring& n : names) {
                // The first pass sends false and the next three true, so the same name is asked
                // for repeatedly on one level.
                for (int k = 0; k < 4; ++k) {
                    Item e(doc.FindTag(n, level, k != 0));
                    examine(doc, e.get());
                    Item a(doc.FindTag(n, L"name", level, true));
                    examine(doc, a.get());
                }
            }
        }
        // One root is enough: names after the first one found at level 0 are not tried.
        break;
    }
}

void fileSide(const uint8_t* data, size_t size, const std::vector<std::wstring>& names) {
    // Built once per process; the process id keeps fuzzers running in parallel from overwriting
    // each other's file.
    static const std::string path = "/tmp/fuzz_xml_reader_" + std::to_string(::getpid()) + ".xml";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    KELM_XMLBase doc;
    if (doc.OpenDoc(path.c_str(), "r", false) == 0) {
        doc.IsXmlDoc();
        doc.HasARVOTag();
        std::string first;
        // names is empty when the bytes could not be converted; the root probe is then skipped and
        // searches has nothing to loop over.
        if (!names.empty() && ZkWStringConvert::wstringToString(names.front(), first) == 0)
            doc.HasRootTag(first.c_str());
        if (doc.ReadDoc() == 0) searches(doc, names);
        doc.CloseDoc();
    }
    char type[8], version[300];
    doc.QueryDocType(path.c_str(), type, sizeof type, version, sizeof version);
    // The buffers trade places, so this time the 8 byte one receives the last output.
    doc.QueryDocType(path.c_str(), "", version, sizeof version, type, sizeof type);
    ::unlink(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    KELM_XMLBase doc;
    doc.ReadXmlHeader(bytes.c_str());

    std::wstring text;
    // A failed conversion must leave text empty. Such bytes can still be read from a file, so that
    // path runs before returning.
    if (ZkWStringConvert::stringToWstring(bytes, text) != 0) {
        if (!text.empty()) __builtin_trap();
        if (size < 4096) fileSide(data, size, {});
        return 0;
    }
    std::string again;
    // A conversion that succeeds must be lossless, giving back the same bytes, zero bytes
    // included.
    if (ZkWStringConvert::wstringToString(text, again) != 0 || again != bytes) __builtin_trap();

    doc.LoadStream(text);
    const std::vector<std::wstring> names = namesIn(text);
    searches(doc, names);
    // Larger inputs skip the file, which is written and removed again on each call.
    if (size < 4096) fileSide(data, size, names);
    return 0;
}
