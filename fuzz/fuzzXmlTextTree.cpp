// A tree of arbitrary texts written by the XML document layer and read back:
// every leaf value and every attribute value that the writer takes comes
// back unchanged, through the window search and through the level search,
// from the text and from a file; a text the writer refuses leaves its
// element as it was.
//
// Input: a series of records, each a shape byte, a length byte and that many
// characters. The shape byte places the element (child of the last one,
// sibling, or one level up), tells whether it carries an attribute, and
// whether it is a leaf. A character byte below 0xF0 is that code point; the
// bytes from 0xF0 on pick characters that matter to XML and UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "KELM_XmlBase.h"

namespace {

using Item = std::unique_ptr<_KELM_XML_TREEITEM>;

void check(bool condition) {
    if (!condition) std::abort();
}

const wchar_t kSpecial[16] = {0x0,    0x85,    0xA0,    0x2028,  0xFEFF,   0xD800,   0xDFFF,  0xFFFE,
                              0xFFFD, 0x10000, 0x1F600, 0x10FFFF, 0x110000, L'&',     L'<',    L'\n'};

struct Element {
    std::wstring name;
    std::wstring value;      // what a leaf holds
    std::wstring attribute;  // the value of its attribute "x"
    bool hasAttribute = false;
    bool leaf = false;
    bool valueTaken = false;
    bool attributeTaken = false;
    unsigned level = 0;
    _KELM_XML_TREEITEM* item = nullptr;
};

std::wstring textOf(const uint8_t*& p, const uint8_t* end) {
    std::wstring text;
    if (p == end) return text;
    size_t length = *p++ % 24;
    while (length-- > 0 && p != end) {
        const uint8_t b = *p++;
        text.push_back(b < 0xF0 ? static_cast<wchar_t>(b) : kSpecial[b - 0xF0]);
    }
    return text;
}

// Reads the elements back from a document that holds the written text.
void readBack(KELM_XMLBase& doc, const std::vector<Element>& elements) {
    for (const Element& e : elements) {
        Item found(doc.FindTag(e.name, false, false, false));
        check(found != nullptr);
        if (e.leaf) check(found->sTagValue == (e.valueTaken ? e.value : std::wstring()));
        if (e.attributeTaken) {
            check(found->aTagAttribs.size() == 1);
            check(found->aTagAttribs[0]->sAttribName == L"x");
            check(found->aTagAttribs[0]->sAttribValue == e.attribute);
        } else {
            check(found->aTagAttribs.empty());
        }
    }
    // The level search walks the same tree: each element is found under its
    // parent, the parent's level window set by finding the parent first.
    for (size_t i = 0; i < elements.size(); ++i) {
        const Element& e = elements[i];
        if (e.level > 14) continue;
        // Set the windows of the element's ancestors, outermost first.
        std::vector<size_t> chain{i};
        for (size_t k = i; k > 0 && elements[chain.back()].level > 0;) {
            --k;
            if (elements[k].level + 1 == elements[chain.back()].level) chain.push_back(k);
        }
        bool ok = true;
        for (auto it = chain.rbegin(); it != chain.rend() && ok; ++it) {
            const Element& step = elements[*it];
            // Earlier siblings of the same name do not exist: names are unique.
            Item found(doc.FindTag(step.name, step.level, false));
            ok = found != nullptr;
            if (ok && *it == i && e.leaf) check(found->sTagValue == (e.valueTaken ? e.value : std::wstring()));
        }
        check(ok);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    std::vector<Element> elements;
    KELM_XMLBase doc;
    Element root;
    root.name = L"r";
    root.item = doc.BuildTag(root.name, true, false);
    check(root.item != nullptr && doc.AddTagItem(nullptr, root.item) == 0);
    elements.push_back(root);
    // Indexes of the open containers, innermost last.
    std::vector<size_t> open{0};
    while (p != end && elements.size() < 64) {
        const uint8_t shape = *p++;
        Element e;
        e.name = L"e" + std::to_wstring(elements.size());
        e.leaf = (shape & 0x08) != 0;
        e.hasAttribute = (shape & 0x04) != 0;
        const unsigned move = shape & 0x03;  // 0 child of the last container, 1 sibling, 2 one up
        if (move == 2 && open.size() > 1) open.pop_back();
        const Element& parent = elements[open.back()];
        e.level = parent.level + 1;
        e.item = doc.BuildTag(e.name, !e.leaf, false);
        check(e.item != nullptr && doc.AddTagItem(parent.item, e.item) == 0);
        if (e.leaf) {
            e.value = textOf(p, end);
            e.valueTaken = doc.AddTagValue(e.item, e.value) == 0;
            if (!e.valueTaken) check(e.item->sTagValue.empty());
        }
        if (e.hasAttribute) {
            e.attribute = textOf(p, end);
            e.attributeTaken = doc.AddTagAttrib(e.item, L"x", e.attribute) == 0;
            if (!e.attributeTaken) check(e.item->aTagAttribs.empty());
        }
        elements.push_back(e);
        if (!e.leaf && move == 0) open.push_back(elements.size() - 1);
    }

    const std::wstring text = doc.WriteStream();
    check(doc.GetLastError() == 0);
    KELM_XMLBase in;
    check(in.LoadStream(text) == 0);
    readBack(in, elements);

    // The same tree through a file: the UTF-8 bytes, read in chunks.
    std::string bytes;
    check(ZkWStringConvert::wstringToString(text, bytes) == 0);
    static const std::string path = "/tmp/fuzz_xml_text_tree_" + std::to_string(::getpid()) + ".xml";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        KELM_XMLBase file;
        if (file.OpenDoc(path.c_str(), "r", false) == 0) {
            check(file.ReadDoc() == 0);
            file.CloseDoc();
            readBack(file, elements);
        }
        ::unlink(path.c_str());
    }
    return 0;
}
