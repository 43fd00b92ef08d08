// XML document layer shared by libkelm and libkelm-service.
//
// The tree side builds elements and serialises them; the reading side keeps
// the whole document as wide text and finds one element per call with a
// small markup scanner (start tags, end tags, and comments, processing
// instructions, CDATA and declarations, which are only skipped). All search
// positions live in the document object, so documents on different threads
// never see each other's state.
#include "KELM_XmlBase.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zkFileSave.h"

namespace {

constexpr std::size_t npos = std::wstring::npos;
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>";

// Runs f and turns any exception (in practice std::bad_alloc) into a code.
template <class F>
auto guarded(int failCode, int* lastError, F&& f) noexcept -> decltype(f()) {
    try {
        return f();
    } catch (...) {
        if (lastError != nullptr) *lastError = failCode;
        if constexpr (std::is_pointer_v<decltype(f())>) {
            return nullptr;
        } else {
            return failCode;
        }
    }
}

// ---- characters -----------------------------------------------------------

uint32_t cp(wchar_t c) { return static_cast<uint32_t>(c); }

bool isSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r'; }

// Characters XML 1.0 allows in a document.
bool isXmlChar(uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// XML 1.0 (fifth edition) name characters; the colon is left out so that no
// name needs a namespace declaration.
bool isNameStartChar(uint32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool isNameChar(uint32_t c) {
    return isNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

bool isValidName(const std::wstring& name) {
    if (name.empty() || !isNameStartChar(cp(name[0]))) return false;
    for (wchar_t c : name) {
        if (!isNameChar(cp(c))) return false;
    }
    return true;
}

bool isXmlText(const std::wstring& text) {
    for (wchar_t c : text) {
        if (!isXmlChar(cp(c))) return false;
    }
    return true;
}

bool allSpace(const std::wstring& t, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        if (!isSpace(t[i])) return false;
    }
    return true;
}

// ---- UTF-8 ----------------------------------------------------------------

// Strict decoding; with replace set, each byte that does not start a valid
// sequence becomes U+FFFD and decoding goes on behind it.
bool decodeUtf8(const char* data, std::size_t size, std::wstring& out, bool replace = false) {
    const auto* s = reinterpret_cast<const unsigned char*>(data);
    // At most one character per byte: the text is written in place and cut
    // to its length at the end.
    out.resize(size);
    std::size_t n = 0;
    std::size_t i = 0;
    auto put = [&](uint32_t c) { out[n++] = static_cast<wchar_t>(c); };
    while (i < size) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            put(b);
            ++i;
            continue;
        }
        std::size_t more;
        uint32_t value;
        unsigned char lo = 0x80, hi = 0xBF;  // range of the first continuation byte
        if (b >= 0xC2 && b <= 0xDF) {
            more = 1;
            value = b & 0x1Fu;
        } else if (b >= 0xE0 && b <= 0xEF) {
            more = 2;
            value = b & 0x0Fu;
            if (b == 0xE0) lo = 0xA0;  // overlong
            if (b == 0xED) hi = 0x9F;  // surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            more = 3;
            value = b & 0x07u;
            if (b == 0xF0) lo = 0x90;  // overlong
            if (b == 0xF4) hi = 0x8F;  // above U+10FFFF
        } else {
            more = 0;
            value = 0;
        }
        bool valid = more != 0 && size - i - 1 >= more;  // not truncated
        for (std::size_t k = 1; valid && k <= more; ++k) {
            const unsigned char c = s[i + k];
            const unsigned char min = (k == 1) ? lo : 0x80;
            const unsigned char max = (k == 1) ? hi : 0xBF;
            valid = c >= min && c <= max;
            value = (value << 6) | (c & 0x3Fu);
        }
        if (!valid) {
            if (!replace) {
                out.clear();
                return false;
            }
            put(0xFFFD);
            ++i;
            continue;
        }
        put(value);
        i += more + 1;
    }
    out.resize(n);
    return true;
}

bool encodeUtf8(const std::wstring& text, std::string& out) {
    out.clear();
    out.reserve(text.size());
    for (wchar_t wc : text) {
        const uint32_t c = cp(wc);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            if (c >= 0xD800 && c <= 0xDFFF) return false;
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c <= 0x10FFFF) {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            return false;
        }
    }
    return true;
}

// ---- escaping -------------------------------------------------------------

void appendEscaped(std::wstring& out, const std::wstring& text, bool apostrophe) {
    for (wchar_t c : text) {
        switch (c) {
            case L'&': out += L"&amp;"; break;
            case L'<': out += L"&lt;"; break;
            case L'>': out += L"&gt;"; break;
            case L'"': out += L"&quot;"; break;
            case L'\'':
                if (apostrophe) {
                    out += L"&apos;";
                } else {
                    out.push_back(c);
                }
                break;
            default: out.push_back(c);
        }
    }
}

// The five predefined references, each replaced once: the text produced by
// one replacement is never read as part of another reference. Anything else
// after "&" stays as it is.
std::wstring decodeEntities(const std::wstring& t, std::size_t from, std::size_t to) {
    static const struct {
        const wchar_t* ref;
        std::size_t len;
        wchar_t ch;
    } refs[] = {{L"&amp;", 5, L'&'}, {L"&lt;", 4, L'<'}, {L"&gt;", 4, L'>'}, {L"&quot;", 6, L'"'}, {L"&apos;", 6, L'\''}};
    std::wstring out;
    out.reserve(to - from);
    std::size_t i = from;
    while (i < to) {
        if (t[i] == L'&') {
            bool replaced = false;
            for (const auto& r : refs) {
                if (to - i >= r.len && t.compare(i, r.len, r.ref) == 0) {
                    out.push_back(r.ch);
                    i += r.len;
                    replaced = true;
                    break;
                }
            }
            if (replaced) continue;
        }
        out.push_back(t[i]);
        ++i;
    }
    return out;
}

// ---- markup scanner ---------------------------------------------------------

struct Markup {
    enum Kind { Start, End, Other, Bad } kind = Bad;
    std::size_t pos = 0;       // the "<"
    std::size_t nameEnd = 0;   // behind the name (pos + 1 when no name was read)
    std::size_t close = 0;     // the ">" ending the markup
    bool selfClosing = false;  // start tag ending in "/>"
};

std::size_t nameRun(const std::wstring& t, std::size_t i) {
    if (i >= t.size() || !isNameStartChar(cp(t[i]))) return i;
    while (i < t.size() && isNameChar(cp(t[i]))) ++i;
    return i;
}

// Reads markup from one document text. It remembers, for each terminator of
// comments, CDATA sections, processing instructions and declarations, the
// earliest position from which that terminator was not found: a search from
// there or later cannot find it either. Unterminated markup is retried one
// character further on, so without this every such opener would search to
// the end of the text again and a search would be quadratic in their number.
class Scanner {
public:
    explicit Scanner(const std::wstring& t) : t_(t) {}
    const std::wstring& text() const { return t_; }
    // Markup at t[i] == '<'.
    Markup at(std::size_t i);

private:
    enum Terminator { Comment, Cdata, Instruction, Declaration, TerminatorCount };
    std::size_t find(Terminator which, const wchar_t* end, std::size_t endLen, std::size_t from) {
        std::size_t& none = missingFrom_[which];
        if (none != npos && from >= none) return npos;
        const std::size_t e = t_.find(end, from, endLen);
        if (e == npos && (none == npos || from < none)) none = from;
        return e;
    }

    const std::wstring& t_;
    std::size_t missingFrom_[TerminatorCount] = {npos, npos, npos, npos};
};

Markup Scanner::at(std::size_t i) {
    const std::wstring& t = t_;
    Markup m;
    m.pos = i;
    m.nameEnd = i + 1;
    const std::size_t n = t.size();
    auto skipTo = [&](Terminator which, std::size_t from, const wchar_t* end, std::size_t endLen) {
        const std::size_t e = find(which, end, endLen, from);
        if (e == npos) return;
        m.kind = Markup::Other;
        m.close = e + endLen - 1;
    };
    if (i + 1 >= n) return m;
    const wchar_t c = t[i + 1];
    if (c == L'!') {
        if (t.compare(i, 4, L"<!--") == 0) {
            skipTo(Comment, i + 4, L"-->", 3);
        } else if (t.compare(i, 9, L"<![CDATA[") == 0) {
            skipTo(Cdata, i + 9, L"]]>", 3);
        } else {
            skipTo(Declaration, i + 2, L">", 1);
        }
        return m;
    }
    if (c == L'?') {
        skipTo(Instruction, i + 2, L"?>", 2);
        return m;
    }
    if (c == L'/') {
        const std::size_t e = nameRun(t, i + 2);
        if (e == i + 2) return m;
        m.nameEnd = e;
        std::size_t k = e;
        while (k < n && isSpace(t[k])) ++k;
        if (k < n && t[k] == L'>') {
            m.kind = Markup::End;
            m.close = k;
        }
        return m;
    }
    const std::size_t e = nameRun(t, i + 1);
    m.nameEnd = e;
    if (e == i + 1 || e >= n) return m;
    if (!isSpace(t[e]) && t[e] != L'>' && t[e] != L'/') return m;
    // End of the start tag: the first ">" outside a quoted value.
    wchar_t quote = 0;
    for (std::size_t k = e; k < n; ++k) {
        const wchar_t d = t[k];
        if (quote != 0) {
            if (d == quote) quote = 0;
        } else if (d == L'"' || d == L'\'') {
            quote = d;
        } else if (d == L'>') {
            m.kind = Markup::Start;
            m.close = k;
            m.selfClosing = (t[k - 1] == L'/');
            return m;
        } else if (d == L'<') {
            return m;  // a "<" outside quotes: the tag never ends
        }
    }
    return m;
}

bool nameIs(const std::wstring& t, const Markup& m, const std::wstring& name) {
    const std::size_t start = (m.kind == Markup::End) ? m.pos + 2 : m.pos + 1;
    return m.nameEnd - start == name.size() && t.compare(start, name.size(), name) == 0;
}

// The end tag that closes the element of that name whose content starts at
// from, counting nested elements of the same name.
bool findClose(Scanner& scan, const std::wstring& name, std::size_t from, Markup& end) {
    const std::wstring& t = scan.text();
    int depth = 1;
    std::size_t i = from;
    while ((i = t.find(L'<', i)) != npos) {
        const Markup m = scan.at(i);
        if (m.kind == Markup::Bad) {
            ++i;
            continue;
        }
        if (m.kind == Markup::Start && !m.selfClosing && nameIs(t, m, name)) {
            ++depth;
        } else if (m.kind == Markup::End && nameIs(t, m, name)) {
            if (--depth == 0) {
                end = m;
                return true;
            }
        }
        i = m.close + 1;
    }
    return false;
}

// Attributes between the name and the end of the start tag.
bool parseAttributes(const std::wstring& t, std::size_t from, std::size_t to, _KELM_XML_TREEITEM* item) {
    std::size_t i = from;
    while (true) {
        while (i < to && isSpace(t[i])) ++i;
        if (i >= to) return true;
        const std::size_t nameEnd = nameRun(t, i);
        if (nameEnd == i) return false;
        std::size_t k = nameEnd;
        while (k < to && isSpace(t[k])) ++k;
        if (k >= to || t[k] != L'=') return false;
        ++k;
        while (k < to && isSpace(t[k])) ++k;
        if (k >= to || (t[k] != L'"' && t[k] != L'\'')) return false;
        const std::size_t close = t.find(t[k], k + 1);
        if (close == npos || close >= to) return false;
        auto attrib = std::make_unique<_KELM_XML_ATTRIBUTE>();
        attrib->sAttribName.assign(t, i, nameEnd - i);
        attrib->sAttribValue = decodeEntities(t, k + 1, close);
        item->aTagAttribs.push_back(attrib.get());
        attrib.release();
        i = close + 1;
    }
}

}  // namespace

// One element found by a search, with where it lies in the document text.
struct KELM_XMLBase::Found {
    std::unique_ptr<_KELM_XML_TREEITEM> item;
    std::size_t contentStart = 0;
    std::size_t end = 0;    // "<" of the end tag, or "/" of "/>"
    std::size_t after = 0;  // behind the element
};

namespace {

// Completes the element whose start tag is m and whose attributes are read:
// close is its end tag (not used for "<name/>").
void fillElement(const std::wstring& t, const Markup& m, const Markup& close, _KELM_XML_TREEITEM* item,
                 std::size_t& contentStart, std::size_t& end, std::size_t& after) {
    if (m.selfClosing) {
        item->bEmpty = true;
        contentStart = m.close - 1;
        end = m.close - 1;
        after = m.close + 1;
        return;
    }
    const std::size_t c0 = m.close + 1;
    const std::size_t e = close.pos;
    const std::size_t markup = t.find(L'<', c0);
    const bool lineStart = c0 < e && (t[c0] == L'\n' || t[c0] == L'\r');
    const std::size_t textEnd = (markup == npos || markup > e) ? e : markup;
    if (textEnd != e && allSpace(t, c0, textEnd)) {
        // Layout before the first child: the line break of a container.
        item->bContainer = lineStart;
    } else {
        // Text, also when it is white space alone: between a start tag and
        // its own end tag, with nothing else in between, white space (line
        // breaks included) is the element's value, as the writer wrote it.
        item->sTagValue = decodeEntities(t, c0, textEnd);
    }
    contentStart = c0;
    end = e;
    after = close.close + 1;
}

// The attributes of the start tag m, read into item.
bool readAttributes(const std::wstring& t, const Markup& m, _KELM_XML_TREEITEM* item) {
    const std::size_t attrEnd = m.selfClosing ? m.close - 1 : m.close;
    return parseAttributes(t, m.nameEnd, attrEnd, item);
}

// Builds the element whose start tag is m; its end must lie at or before limit.
int readElement(Scanner& scan, const Markup& m, const std::wstring& name, std::size_t limit,
                std::unique_ptr<_KELM_XML_TREEITEM>& item, std::size_t& contentStart, std::size_t& end,
                std::size_t& after) {
    const std::wstring& t = scan.text();
    item = std::make_unique<_KELM_XML_TREEITEM>();
    item->sTagName = name;
    if (!readAttributes(t, m, item.get())) return KELM_XML_ERR_MALFORMED;
    Markup close;
    if (!m.selfClosing && (!findClose(scan, name, m.close + 1, close) || close.pos > limit))
        return KELM_XML_ERR_NOT_FOUND;
    fillElement(t, m, close, item.get(), contentStart, end, after);
    return end <= limit ? KELM_XML_OK : KELM_XML_ERR_NOT_FOUND;
}

bool hasAttribute(const _KELM_XML_TREEITEM* item, const std::wstring& name, const std::wstring* value) {
    for (const _KELM_XML_ATTRIBUTE* a : item->aTagAttribs) {
        if (a != nullptr && a->sAttribName == name && (value == nullptr || a->sAttribValue == *value)) return true;
    }
    return false;
}

// The window search by attribute, in one pass over the text. The element
// wanted is the first of the name in document order that starts at or before
// limit, carries the attribute (and value, when given) in a readable start
// tag, and whose end tag, the one findClose gives, lies at or before limit.
// Start and end tags of the name pair like brackets, so the pass keeps the
// start tags of the name still open on a stack and each end tag of the name
// closes the top one. A closed carrier is taken once no carrier that starts
// before it is still open: such an element would come first if it closed in
// time. Without the stack, finding the end of each carrier anew made the
// search quadratic in the nesting depth of elements of the name.
bool firstCarrier(Scanner& scan, const std::wstring& name, const std::wstring& attribName,
                  const std::wstring* attribValue, std::size_t from, std::size_t limit, Markup& start,
                  Markup& close) {
    const std::wstring& t = scan.text();
    struct Open {
        Markup start;
        bool carrier;
    };
    std::vector<Open> open;
    std::size_t openCarriers = 0;
    bool found = false;
    _KELM_XML_TREEITEM scratch;  // the attributes of one start tag at a time
    auto carries = [&](const Markup& m) {
        for (_KELM_XML_ATTRIBUTE* a : scratch.aTagAttribs) delete a;
        scratch.aTagAttribs.clear();
        return readAttributes(t, m, &scratch) && hasAttribute(&scratch, attribName, attribValue);
    };
    // A carrier with its end; true when nothing found later can come first.
    auto take = [&](const Markup& s, const Markup& c) {
        if (!found || s.pos < start.pos) {
            start = s;
            close = c;
            found = true;
        }
        return openCarriers == 0;
    };
    std::size_t i = from;
    while (i < t.size() && (i = t.find(L'<', i)) != npos && i <= limit) {
        const Markup m = scan.at(i);
        if (m.kind == Markup::Bad) {
            ++i;
            continue;
        }
        i = m.close + 1;
        if (m.kind == Markup::Start && nameIs(t, m, name)) {
            const bool carrier = carries(m);
            if (m.selfClosing) {
                if (carrier && m.close - 1 <= limit && take(m, Markup())) return true;
            } else {
                open.push_back({m, carrier});
                if (carrier) ++openCarriers;
            }
        } else if (m.kind == Markup::End && nameIs(t, m, name) && !open.empty()) {
            const Open o = open.back();
            open.pop_back();
            if (o.carrier) {
                --openCarriers;
                if (take(o.start, m)) return true;
            }
        }
    }
    return found;  // a carrier still open cannot end within the limit any more
}

// Names and texts of one element: everything the writer needs to produce
// well-formed XML from it.
int validateOne(const _KELM_XML_TREEITEM* item) {
    if (!isValidName(item->sTagName)) return KELM_XML_ERR_NAME;
    if (!item->bEmpty && !isXmlText(item->sTagValue)) return KELM_XML_ERR_CHARACTER;
    for (std::size_t i = 0; i < item->aTagAttribs.size(); ++i) {
        const _KELM_XML_ATTRIBUTE* a = item->aTagAttribs[i];
        if (a == nullptr) return KELM_XML_ERR_NULL;
        if (!isValidName(a->sAttribName)) return KELM_XML_ERR_NAME;
        if (!isXmlText(a->sAttribValue)) return KELM_XML_ERR_CHARACTER;
        for (std::size_t k = 0; k < i; ++k) {
            if (item->aTagAttribs[k]->sAttribName == a->sAttribName) return KELM_XML_ERR_NAME;
        }
    }
    return KELM_XML_OK;
}

// Every element of a subtree, in document order. The walks over a tree keep
// their own stack, so a tree of any depth needs no deep call stack.
int validate(const _KELM_XML_TREEITEM* root) {
    std::vector<const _KELM_XML_TREEITEM*> pending{root};
    while (!pending.empty()) {
        const _KELM_XML_TREEITEM* item = pending.back();
        pending.pop_back();
        const int rc = validateOne(item);
        if (rc != KELM_XML_OK) return rc;
        for (auto child = item->aTagItems.rbegin(); child != item->aTagItems.rend(); ++child) {
            if (*child != nullptr) pending.push_back(*child);
        }
    }
    return KELM_XML_OK;
}

bool hasChildren(const _KELM_XML_TREEITEM* item) {
    for (const _KELM_XML_TREEITEM* child : item->aTagItems) {
        if (child != nullptr) return true;
    }
    return false;
}

// The start tag of item; true when an end tag must follow (after the
// children), false for a self-closing element, which is complete.
bool openElement(const _KELM_XML_TREEITEM* item, std::wstring& out) {
    out += L'<';
    out += item->sTagName;
    for (const _KELM_XML_ATTRIBUTE* a : item->aTagAttribs) {
        out += L' ';
        out += a->sAttribName;
        out += L"=\"";
        appendEscaped(out, a->sAttribValue, false);
        out += L'"';
    }
    // An element with children always gets an end tag, so the children stay
    // inside it.
    if (item->bEmpty && !hasChildren(item)) {
        out += L"/>\n";
        return false;
    }
    out += L'>';
    if (item->bContainer) out += L'\n';
    return true;
}

void closeElement(const _KELM_XML_TREEITEM* item, std::wstring& out) {
    if (!item->bEmpty) appendEscaped(out, item->sTagValue, true);
    out += L"</";
    out += item->sTagName;
    out += L">\n";
}

void serialiseItem(const _KELM_XML_TREEITEM* root, std::wstring& out) {
    struct Open {
        const _KELM_XML_TREEITEM* item;
        std::size_t next;  // index of the next child to write
    };
    std::vector<Open> open;
    if (openElement(root, out)) open.push_back({root, 0});
    while (!open.empty()) {
        Open& top = open.back();
        const std::vector<_KELM_XML_TREEITEM*>& children = top.item->aTagItems;
        while (top.next < children.size() && children[top.next] == nullptr) ++top.next;
        if (top.next == children.size()) {
            closeElement(top.item, out);
            open.pop_back();
            continue;
        }
        const _KELM_XML_TREEITEM* child = children[top.next++];
        if (openElement(child, out)) open.push_back({child, 0});  // top may move now
    }
}

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void copyOut(char* buffer, const std::string& text) {
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
}

}  // namespace

// ---- records and conversion ---------------------------------------------------

_KELM_XML_TREEITEM::~_KELM_XML_TREEITEM() {
    for (_KELM_XML_ATTRIBUTE* a : aTagAttribs) delete a;
    // The subtree is taken apart here, each element after its children have
    // been moved out of it, so no destructor descends and a deep tree needs
    // no deep call stack.
    std::vector<_KELM_XML_TREEITEM*> pending;
    pending.swap(aTagItems);
    while (!pending.empty()) {
        _KELM_XML_TREEITEM* item = pending.back();
        pending.pop_back();
        if (item == nullptr) continue;
        pending.insert(pending.end(), item->aTagItems.begin(), item->aTagItems.end());
        item->aTagItems.clear();
        delete item;
    }
}

int ZkWStringConvert::stringToWstring(const std::string& utf8, std::wstring& out) {
    return guarded(KELM_XML_ERR_CHARACTER, nullptr, [&]() -> int {
        if (decodeUtf8(utf8.data(), utf8.size(), out)) return KELM_XML_OK;
        out.clear();
        return KELM_XML_ERR_CHARACTER;
    });
}

int ZkWStringConvert::wstringToString(const std::wstring& text, std::string& out) {
    return guarded(KELM_XML_ERR_CHARACTER, nullptr, [&]() -> int {
        if (encodeUtf8(text, out)) return KELM_XML_OK;
        out.clear();
        return KELM_XML_ERR_CHARACTER;
    });
}

std::wstring ZkWStringConvert::toXmlTextReplacing(const std::string& bytes) {
    std::wstring out;
    decodeUtf8(bytes.data(), bytes.size(), out, true);
    for (wchar_t& c : out) {
        if (!isXmlChar(cp(c))) c = static_cast<wchar_t>(0xFFFD);
    }
    return out;
}

// ---- document object ----------------------------------------------------------

KELM_XMLBase::KELM_XMLBase() = default;

KELM_XMLBase::~KELM_XMLBase() {
    DeleteXmlTree();
    closeFile();
}

const char* KELM_XMLBase::FindErrorText(int code) {
    switch (code) {
        case KELM_XML_OK: return "No error";
        case KELM_XML_ERR_NOT_XML: return "Not an XML document";
        case KELM_XML_ERR_NO_ARVO: return "No ARVO root element";
        case KELM_XML_ERR_NOT_FOUND: return "Element not found";
        case KELM_XML_ERR_MALFORMED: return "Element malformed";
        case KELM_XML_ERR_EMPTY_VALUE: return "Element has no value";
        case KELM_XML_ERR_ATTRIBUTE: return "Attribute not found";
        case KELM_XML_ERR_DOC_VERSION: return "Configuration file: document version is not 1.0";
        case KELM_XML_ERR_DOC_TYPE: return "Configuration file: not a reader configuration file";
        case KELM_XML_ERR_NULL: return "Missing element, argument or open file";
        case KELM_XML_ERR_LENGTH: return "Text too long";
        case KELM_XML_ERR_OPEN: return "File cannot be opened";
        case KELM_XML_ERR_READ: return "File positioning or read error";
        case KELM_XML_ERR_CHARACTER: return "Invalid UTF-8 or character not allowed in XML";
        case KELM_XML_ERR_WRITE: return "File write error";
        case KELM_XML_ERR_NAME: return "Invalid element or attribute name, or second root element";
        case KELM_XML_ERR_NO_TEXT: return "Document text is empty";
        case KELM_XML_ERR_LEVEL: return "Nesting level too deep";
        case KELM_XML_ERR_NO_READER_TYPE: return "Configuration file: no reader type";
        case KELM_XML_ERR_READER_TYPE: return "Configuration file: reader type differs from the connected reader";
        case KELM_XML_ERR_CONFIG_DATA: return "Configuration file: configuration data unusable";
        default: return nullptr;
    }
}

const char* KELM_XMLBase::GetErrorText(int code) {
    const char* text = FindErrorText(code);
    return text != nullptr ? text : "Unknown XML error";
}

int KELM_XMLBase::SetLastError(int code) {
    m_iLastError = code;
    return code;
}

int KELM_XMLBase::GetLastError() const { return m_iLastError; }

void KELM_XMLBase::resetSearch() {
    m_uWinStart = m_uWinEnd = m_uWinTagLen = 0;
    for (Level& l : m_aLevels) l = Level();
}

void KELM_XMLBase::closeFile() {
    if (m_pReadFile != nullptr) {
        std::fclose(m_pReadFile);
        m_pReadFile = nullptr;
    }
    if (m_iWriteFd >= 0) {
        ::close(m_iWriteFd);
        m_iWriteFd = -1;
    }
    // An unwritten save goes with its temporary file.
    m_pSave.reset();
    m_bWriteOpen = false;
}

// ---- files and text -----------------------------------------------------------

int KELM_XMLBase::OpenDoc(const char* fileName, const char* mode, bool withComment) {
    return guarded(KELM_XML_ERR_OPEN, &m_iLastError, [&]() -> int {
        if (fileName == nullptr || mode == nullptr) return SetLastError(KELM_XML_ERR_NULL);
        const bool forRead = std::strcmp(mode, "r") == 0 || std::strcmp(mode, "rb") == 0;
        const bool forWrite = std::strcmp(mode, "w") == 0 || std::strcmp(mode, "wb") == 0;
        if (!forRead && !forWrite) return SetLastError(KELM_XML_ERR_NULL);
        closeFile();

        if (forRead) {
            // Non-blocking open, so that a FIFO without writer does not hang.
            const int fd = ::open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
            if (fd < 0) return SetLastError(KELM_XML_ERR_OPEN);
            struct stat st{};
            if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
                ::close(fd);
                return SetLastError(KELM_XML_ERR_OPEN);
            }
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            m_pReadFile = ::fdopen(fd, "r");
            if (m_pReadFile == nullptr) {
                ::close(fd);
                return SetLastError(KELM_XML_ERR_OPEN);
            }
            if (S_ISREG(st.st_mode) && st.st_size > 0) {
                const auto size = static_cast<std::size_t>(st.st_size);
                if (size <= KELM_XML_MAX_DOCUMENT_BYTES) m_sDocText.reserve(m_sDocText.size() + size + 1);
            }
            return SetLastError(KELM_XML_OK);
        }

        struct stat st{};
        if (::stat(fileName, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
            // A device or FIFO: written in place; a FIFO without reader
            // fails here instead of blocking.
            const int fd = ::open(fileName, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
            if (fd < 0) return SetLastError(KELM_XML_ERR_OPEN);
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            m_iWriteFd = fd;
        } else {
            // A file: the one the links lead to is saved, made new where a
            // link leads to a file not made yet; a file this process may not
            // write is refused as an open for writing would refuse it.
            auto save = std::make_unique<ZkFileSave>(static_cast<mode_t>(m_uCreateMode));
            if (!save->open(fileName) ||
                (save->replacesFile() && ::access(save->target().c_str(), W_OK) != 0))
                return SetLastError(KELM_XML_ERR_OPEN);
            m_pSave = std::move(save);
        }
        m_bWriteOpen = true;
        std::wstring text;
        for (const char* p = kDeclaration; *p != '\0'; ++p) text.push_back(static_cast<wchar_t>(*p));
        text.push_back(L'\n');
        if (withComment) text += m_sHeaderComment;
        m_sDocText.swap(text);
        return SetLastError(KELM_XML_OK);
    });
}

int KELM_XMLBase::CloseDoc() {
    closeFile();
    return KELM_XML_OK;
}

int KELM_XMLBase::LoadStream(const std::wstring& text) {
    return guarded(KELM_XML_ERR_NO_TEXT, &m_iLastError, [&]() -> int {
        m_sDocText = text;
        resetSearch();
        return SetLastError(KELM_XML_OK);
    });
}

int KELM_XMLBase::serialise(const std::vector<_KELM_XML_TREEITEM*>& items, std::wstring& out) const {
    for (const _KELM_XML_TREEITEM* item : items) {
        if (item == nullptr) continue;
        const int rc = validate(item);
        if (rc != KELM_XML_OK) return rc;
    }
    for (const _KELM_XML_TREEITEM* item : items) {
        if (item != nullptr) serialiseItem(item, out);
    }
    return KELM_XML_OK;
}

int KELM_XMLBase::WriteDoc() {
    bool consume = false;
    const int rc = guarded(KELM_XML_ERR_WRITE, &m_iLastError, [&]() -> int {
        if (!m_bWriteOpen && m_pReadFile == nullptr) return SetLastError(KELM_XML_ERR_NULL);
        consume = true;
        int result = KELM_XML_OK;
        std::string bytes;
        bool anyRoot = false;
        for (const _KELM_XML_TREEITEM* item : m_aRootItems) anyRoot = anyRoot || item != nullptr;
        if (!m_bWriteOpen || (m_iWriteFd < 0 && !m_pSave) || !anyRoot) {
            // Opened for reading, already written, or nothing that would
            // make a document.
            result = KELM_XML_ERR_WRITE;
        } else {
            std::wstring text = m_sDocText;
            result = serialise(m_aRootItems, text);
            if (result == KELM_XML_OK && !encodeUtf8(text, bytes)) result = KELM_XML_ERR_CHARACTER;
        }
        if (result == KELM_XML_OK) {
            if (m_pSave) {
                if (!m_pSave->commit(bytes)) result = KELM_XML_ERR_WRITE;
                m_pSave.reset();
            } else if (!writeAll(m_iWriteFd, bytes)) {
                result = KELM_XML_ERR_WRITE;
            }
        }
        return SetLastError(result);
    });
    if (consume) {
        // Written or not, the text and the tree are used up.
        m_sDocText.clear();
        DeleteXmlTree();
    }
    return rc;
}

std::wstring KELM_XMLBase::WriteStream() {
    std::wstring result;
    const int rc = guarded(KELM_XML_ERR_WRITE, &m_iLastError, [&]() -> int {
        m_sDocText.clear();
        const int r = serialise(m_aRootItems, m_sDocText);
        result = m_sDocText;
        return r;
    });
    DeleteXmlTree();
    SetLastError(rc);
    return result;
}

int KELM_XMLBase::WriteTagStream(_KELM_XML_TREEITEM* item) {
    return guarded(KELM_XML_ERR_WRITE, &m_iLastError, [&]() -> int {
        if (item == nullptr) return SetLastError(KELM_XML_ERR_NULL);
        return SetLastError(serialise({item}, m_sDocText));
    });
}

// ---- tree building --------------------------------------------------------------

_KELM_XML_TREEITEM* KELM_XMLBase::BuildTag(const std::wstring& name, bool container, bool empty) {
    return guarded(KELM_XML_ERR_NAME, &m_iLastError, [&]() -> _KELM_XML_TREEITEM* {
        if (!isValidName(name)) {
            SetLastError(KELM_XML_ERR_NAME);
            return nullptr;
        }
        auto item = std::make_unique<_KELM_XML_TREEITEM>();
        item->sTagName = name;
        item->bContainer = container;
        item->bEmpty = empty;
        SetLastError(KELM_XML_OK);
        return item.release();
    });
}

int KELM_XMLBase::AddTagItem(_KELM_XML_TREEITEM* parent, _KELM_XML_TREEITEM* item) {
    return guarded(KELM_XML_ERR_NULL, &m_iLastError, [&]() -> int {
        if (item == nullptr || item == parent) return SetLastError(KELM_XML_ERR_NULL);
        if (parent == nullptr) {
            if (!m_aRootItems.empty()) return SetLastError(KELM_XML_ERR_NAME);
            m_aRootItems.push_back(item);
        } else {
            parent->aTagItems.push_back(item);
        }
        return SetLastError(KELM_XML_OK);
    });
}

int KELM_XMLBase::AddTagValue(_KELM_XML_TREEITEM* item, const std::wstring& value) {
    return guarded(KELM_XML_ERR_NULL, &m_iLastError, [&]() -> int {
        if (item == nullptr) return SetLastError(KELM_XML_ERR_NULL);
        if (value.empty()) {
            item->bEmpty = true;
            return SetLastError(KELM_XML_OK);
        }
        if (!isXmlText(value)) return SetLastError(KELM_XML_ERR_CHARACTER);
        item->sTagValue = value;
        item->bEmpty = false;
        return SetLastError(KELM_XML_OK);
    });
}

int KELM_XMLBase::AddTagAttrib(_KELM_XML_TREEITEM* item, const std::wstring& name, const std::wstring& value) {
    return guarded(KELM_XML_ERR_NULL, &m_iLastError, [&]() -> int {
        if (item == nullptr) return SetLastError(KELM_XML_ERR_NULL);
        if (!isValidName(name) || hasAttribute(item, name, nullptr)) return SetLastError(KELM_XML_ERR_NAME);
        if (!isXmlText(value)) return SetLastError(KELM_XML_ERR_CHARACTER);
        auto attrib = std::make_unique<_KELM_XML_ATTRIBUTE>();
        attrib->sAttribName = name;
        attrib->sAttribValue = value;
        item->aTagAttribs.push_back(attrib.get());
        attrib.release();
        return SetLastError(KELM_XML_OK);
    });
}

int KELM_XMLBase::GetTagAttribCount(_KELM_XML_TREEITEM* item) {
    if (item == nullptr) return KELM_XML_ERR_NULL;
    return static_cast<int>(item->aTagAttribs.size());
}

int KELM_XMLBase::GetTagAttrib(_KELM_XML_TREEITEM* item, int index, std::wstring& name, std::wstring& value) {
    return guarded(KELM_XML_ERR_NULL, &m_iLastError, [&]() -> int {
        if (item == nullptr) return SetLastError(KELM_XML_ERR_NULL);
        if (index < 0 || static_cast<std::size_t>(index) >= item->aTagAttribs.size() ||
            item->aTagAttribs[static_cast<std::size_t>(index)] == nullptr)
            return SetLastError(KELM_XML_ERR_ATTRIBUTE);
        const _KELM_XML_ATTRIBUTE* a = item->aTagAttribs[static_cast<std::size_t>(index)];
        name = a->sAttribName;
        value = a->sAttribValue;
        return SetLastError(KELM_XML_OK);
    });
}

int KELM_XMLBase::DeleteTagItem(_KELM_XML_TREEITEM* item) {
    if (item == nullptr) return KELM_XML_ERR_NULL;
    delete item;
    return KELM_XML_OK;
}

void KELM_XMLBase::DeleteXmlTree() {
    for (_KELM_XML_TREEITEM* item : m_aRootItems) delete item;
    m_aRootItems.clear();
}

// ---- reading ----------------------------------------------------------------------

int KELM_XMLBase::ReadDoc() {
    return guarded(KELM_XML_ERR_READ, &m_iLastError, [&]() -> int {
        if (m_pReadFile == nullptr) return SetLastError(KELM_XML_ERR_NULL);
        if (std::fseek(m_pReadFile, 0, SEEK_SET) != 0) return SetLastError(KELM_XML_ERR_READ);
        std::clearerr(m_pReadFile);
        m_sDocText.clear();
        resetSearch();
        // The bytes are read straight into one buffer, sized by the file
        // where its size is known, so a large file is not copied as it grows.
        std::string bytes;
        struct stat st{};
        if (::fstat(::fileno(m_pReadFile), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
            static_cast<std::size_t>(st.st_size) <= KELM_XML_MAX_DOCUMENT_BYTES)
            bytes.reserve(static_cast<std::size_t>(st.st_size) + 1);
        constexpr std::size_t kChunk = 64 * 1024;
        while (true) {
            const std::size_t have = bytes.size();
            bytes.resize(have + kChunk);
            const std::size_t n = std::fread(&bytes[have], 1, kChunk, m_pReadFile);
            bytes.resize(have + n);
            if (n > 0) {
                // A zero byte cannot be part of an XML document.
                if (std::memchr(bytes.data() + have, 0, n) != nullptr) return SetLastError(KELM_XML_ERR_CHARACTER);
                if (bytes.size() > KELM_XML_MAX_DOCUMENT_BYTES) return SetLastError(KELM_XML_ERR_READ);
            }
            if (n < kChunk) {
                if (std::ferror(m_pReadFile)) return SetLastError(KELM_XML_ERR_READ);
                if (std::feof(m_pReadFile)) break;
            }
        }
        // Decoded into the room OpenDoc reserved for it.
        if (!decodeUtf8(bytes.data(), bytes.size(), m_sDocText)) {
            m_sDocText.clear();
            return SetLastError(KELM_XML_ERR_CHARACTER);
        }
        ReadXmlHeader(bytes.c_str());
        DeleteXmlTree();
        return SetLastError(KELM_XML_OK);
    });
}

int KELM_XMLBase::ReadXmlHeader(const char* header) {
    return guarded(KELM_XML_ERR_NOT_XML, &m_iLastError, [&]() -> int {
        m_sXmlVersion.clear();
        m_sEncoding.clear();
        m_sStandalone.clear();
        if (header == nullptr) return SetLastError(KELM_XML_ERR_NOT_XML);
        const char* begin = std::strstr(header, "<?xml");
        if (begin == nullptr) return SetLastError(KELM_XML_ERR_NOT_XML);
        const char* end = std::strstr(begin, "?>");
        if (end == nullptr) return SetLastError(KELM_XML_ERR_NOT_XML);
        const std::string decl(begin + 5, end);
        static const char* cuts = "<?= \t\r\n\"'>";
        std::wstring* pending = nullptr;
        std::size_t i = 0;
        while (i < decl.size()) {
            i = decl.find_first_not_of(cuts, i);
            if (i == std::string::npos) break;
            std::size_t e = decl.find_first_of(cuts, i);
            if (e == std::string::npos) e = decl.size();
            const std::string token = decl.substr(i, e - i);
            i = e;
            if (token == "version") {
                pending = &m_sXmlVersion;
            } else if (token == "encoding") {
                pending = &m_sEncoding;
            } else if (token == "standalone") {
                pending = &m_sStandalone;
            } else if (pending != nullptr) {
                std::wstring value;
                if (decodeUtf8(token.data(), token.size(), value)) *pending = value;
                pending = nullptr;
            }
        }
        const bool complete = !m_sXmlVersion.empty() && !m_sEncoding.empty() && !m_sStandalone.empty();
        return SetLastError(complete ? KELM_XML_OK : KELM_XML_ERR_NOT_XML);
    });
}

_KELM_XML_TREEITEM* KELM_XMLBase::windowSearch(const std::wstring& name, const std::wstring* attribName,
                                               const std::wstring* attribValue, bool bInWindow, bool bSaveWindow,
                                               bool bNext) {
    const bool byAttrib = attribName != nullptr;
    const int notFound = byAttrib ? KELM_XML_ERR_ATTRIBUTE : KELM_XML_ERR_NOT_FOUND;
    const std::wstring& t = m_sDocText;
    if (t.empty()) {
        SetLastError(KELM_XML_ERR_NO_TEXT);
        return nullptr;
    }
    if (name.empty()) {
        SetLastError(KELM_XML_ERR_NAME);
        return nullptr;
    }
    if (bNext) m_uWinStart += m_uWinTagLen;
    const std::size_t from = (bInWindow || bNext) ? m_uWinStart : 0;
    const std::size_t limit = bInWindow ? m_uWinEnd : t.size();
    Scanner scan(t);
    auto deliver = [&](const Markup& m, Found& f) {
        if (bSaveWindow) {
            m_uWinStart = m.pos;
            m_uWinEnd = f.end;
            m_uWinTagLen = name.size() + 1;
        }
        SetLastError(KELM_XML_OK);
        return f.item.release();
    };
    if (byAttrib) {
        Markup start, close;
        if (!firstCarrier(scan, name, *attribName, attribValue, from, limit, start, close)) {
            SetLastError(notFound);
            return nullptr;
        }
        Found f;
        f.item = std::make_unique<_KELM_XML_TREEITEM>();
        f.item->sTagName = name;
        readAttributes(t, start, f.item.get());  // read without fault by the pass already
        fillElement(t, start, close, f.item.get(), f.contentStart, f.end, f.after);
        return deliver(start, f);
    }
    std::size_t i = from;
    while (i < t.size() && (i = t.find(L'<', i)) != npos && i <= limit) {
        const Markup m = scan.at(i);
        if (m.kind == Markup::Bad) {
            if (nameIs(t, m, name) && m.nameEnd > m.pos + 1) {
                SetLastError(KELM_XML_ERR_MALFORMED);
                return nullptr;
            }
            ++i;
            continue;
        }
        i = m.close + 1;
        if (m.kind != Markup::Start || !nameIs(t, m, name)) continue;
        Found f;
        const int rc = readElement(scan, m, name, limit, f.item, f.contentStart, f.end, f.after);
        if (rc != KELM_XML_OK) {
            SetLastError(rc);
            return nullptr;
        }
        return deliver(m, f);
    }
    SetLastError(notFound);
    return nullptr;
}

_KELM_XML_TREEITEM* KELM_XMLBase::FindTag(const std::wstring& sTagName, bool bInWindow, bool bSaveWindow,
                                          bool bNext) {
    return guarded(KELM_XML_ERR_NOT_FOUND, &m_iLastError,
                   [&] { return windowSearch(sTagName, nullptr, nullptr, bInWindow, bSaveWindow, bNext); });
}

_KELM_XML_TREEITEM* KELM_XMLBase::FindTag(const std::wstring& sTagName, const std::wstring& sAttribName,
                                          bool bInWindow, bool bSaveWindow) {
    return guarded(KELM_XML_ERR_ATTRIBUTE, &m_iLastError,
                   [&] { return windowSearch(sTagName, &sAttribName, nullptr, bInWindow, bSaveWindow, false); });
}

_KELM_XML_TREEITEM* KELM_XMLBase::FindTag(const std::wstring& sTagName, const std::wstring& sAttribName,
                                          const std::wstring& sAttribValue, bool bInWindow, bool bSaveWindow) {
    return guarded(KELM_XML_ERR_ATTRIBUTE, &m_iLastError, [&] {
        return windowSearch(sTagName, &sAttribName, &sAttribValue, bInWindow, bSaveWindow, false);
    });
}

_KELM_XML_TREEITEM* KELM_XMLBase::FindTag(const std::wstring& sTagName, const wchar_t* sAttribName, bool bInWindow,
                                          bool bSaveWindow) {
    if (sAttribName == nullptr) {
        SetLastError(KELM_XML_ERR_NULL);
        return nullptr;
    }
    return guarded(KELM_XML_ERR_ATTRIBUTE, &m_iLastError,
                   [&] { return FindTag(sTagName, std::wstring(sAttribName), bInWindow, bSaveWindow); });
}

_KELM_XML_TREEITEM* KELM_XMLBase::levelSearch(const std::wstring& name, const std::wstring* attribName,
                                              unsigned int level, bool bNext) {
    const bool byAttrib = attribName != nullptr;
    const int notFound = byAttrib ? KELM_XML_ERR_ATTRIBUTE : KELM_XML_ERR_NOT_FOUND;
    const std::wstring& t = m_sDocText;
    if (t.empty()) {
        SetLastError(KELM_XML_ERR_NO_TEXT);
        return nullptr;
    }
    if (level > KELM_XML_MAX_LEVEL) {
        SetLastError(KELM_XML_ERR_LEVEL);
        return nullptr;
    }
    if (name.empty()) {
        SetLastError(KELM_XML_ERR_NAME);
        return nullptr;
    }
    std::size_t from = 0;
    std::size_t limit = t.size();
    if (level == 0) {
        for (Level& l : m_aLevels) l = Level();
    } else {
        const Level& parent = m_aLevels[level - 1];
        if (!parent.valid) {
            SetLastError(notFound);
            return nullptr;
        }
        const Level& same = m_aLevels[level];
        from = (bNext && same.valid) ? same.after : parent.contentStart;
        limit = parent.end;
    }
    // Walk the direct children of the parent, skipping every subtree.
    Scanner scan(t);
    std::size_t i = from;
    while (i < limit && (i = t.find(L'<', i)) != npos && i < limit) {
        const Markup m = scan.at(i);
        if (m.kind == Markup::Bad) {
            if (!byAttrib && nameIs(t, m, name) && m.nameEnd > m.pos + 1) {
                SetLastError(KELM_XML_ERR_MALFORMED);
                return nullptr;
            }
            ++i;
            continue;
        }
        if (m.kind == Markup::Other) {
            i = m.close + 1;
            continue;
        }
        if (m.kind == Markup::End) break;  // the parent's end, or a stray end tag
        if (nameIs(t, m, name)) {
            Found f;
            const int rc = readElement(scan, m, name, limit, f.item, f.contentStart, f.end, f.after);
            if (rc == KELM_XML_OK && (!byAttrib || hasAttribute(f.item.get(), *attribName, nullptr))) {
                Level& l = m_aLevels[level];
                l.valid = true;
                l.contentStart = f.contentStart;
                l.end = f.end;
                l.after = f.after;
                for (unsigned int k = level + 1; k <= KELM_XML_MAX_LEVEL; ++k) m_aLevels[k] = Level();
                SetLastError(KELM_XML_OK);
                return f.item.release();
            }
            if (!byAttrib) {
                SetLastError(rc);
                return nullptr;
            }
            if (level == 0 || rc != KELM_XML_OK) break;  // one root only; an unreadable child cannot be skipped
            i = f.after;
            continue;
        }
        if (m.selfClosing) {
            i = m.close + 1;
            continue;
        }
        Markup close;
        const std::size_t nameStart = m.pos + 1;
        if (!findClose(scan, t.substr(nameStart, m.nameEnd - nameStart), m.close + 1, close)) break;
        i = close.close + 1;
    }
    SetLastError(notFound);
    return nullptr;
}

_KELM_XML_TREEITEM* KELM_XMLBase::FindTag(const std::wstring& sTagName, unsigned int uiLevel, bool bNext) {
    return guarded(KELM_XML_ERR_NOT_FOUND, &m_iLastError,
                   [&] { return levelSearch(sTagName, nullptr, uiLevel, bNext); });
}

_KELM_XML_TREEITEM* KELM_XMLBase::FindTag(const std::wstring& sTagName, const std::wstring& sAttribName,
                                          unsigned int uiLevel, bool bNext) {
    return guarded(KELM_XML_ERR_ATTRIBUTE, &m_iLastError,
                   [&] { return levelSearch(sTagName, &sAttribName, uiLevel, bNext); });
}

_KELM_XML_TREEITEM* KELM_XMLBase::FindTag(const std::wstring& sTagName, const wchar_t* sAttribName,
                                          unsigned int uiLevel, bool bNext) {
    if (sAttribName == nullptr) {
        SetLastError(KELM_XML_ERR_NULL);
        return nullptr;
    }
    return guarded(KELM_XML_ERR_ATTRIBUTE, &m_iLastError,
                   [&] { return FindTag(sTagName, std::wstring(sAttribName), uiLevel, bNext); });
}

int KELM_XMLBase::WalkWindow(const std::function<int(std::unique_ptr<_KELM_XML_TREEITEM>)>& visit) {
    return guarded(KELM_XML_ERR_NOT_FOUND, &m_iLastError, [&]() -> int {
        const std::wstring& t = m_sDocText;
        if (t.empty()) return SetLastError(KELM_XML_ERR_NO_TEXT);
        if (m_uWinTagLen == 0 || m_uWinStart >= t.size() || m_uWinEnd > t.size())
            return SetLastError(KELM_XML_ERR_NOT_FOUND);
        Scanner scan(t);
        const Markup parent = scan.at(m_uWinStart);
        if (parent.kind != Markup::Start) return SetLastError(KELM_XML_ERR_NOT_FOUND);
        if (parent.selfClosing) return SetLastError(KELM_XML_OK);
        if (parent.close > m_uWinEnd) return SetLastError(KELM_XML_ERR_NOT_FOUND);
        const std::size_t limit = m_uWinEnd;  // the "<" of the window's end tag
        std::size_t i = parent.close + 1;
        while (i < limit) {
            std::size_t lt = t.find(L'<', i);
            if (lt == npos || lt > limit) lt = limit;
            if (!allSpace(t, i, lt)) {
                if (const int rc = visit(nullptr)) return SetLastError(rc);
            }
            if (lt >= limit) break;
            const Markup m = scan.at(lt);
            if (m.kind == Markup::Other && m.close < limit) {
                i = m.close + 1;
                continue;
            }
            if (m.kind == Markup::Start) {
                const std::wstring name(t, m.pos + 1, m.nameEnd - m.pos - 1);
                std::unique_ptr<_KELM_XML_TREEITEM> item;
                std::size_t contentStart = 0, end = 0, after = 0;
                if (readElement(scan, m, name, limit, item, contentStart, end, after) == KELM_XML_OK) {
                    i = after;
                    if (const int rc = visit(std::move(item))) return SetLastError(rc);
                    continue;
                }
            }
            // Markup that cannot be read, a stray end tag or an element
            // whose end lies outside the window; the walk goes on at the
            // next markup.
            if (const int rc = visit(nullptr)) return SetLastError(rc);
            const std::size_t next = t.find(L'<', lt + 1);
            i = (next == npos || next > limit) ? limit : next;
        }
        return SetLastError(KELM_XML_OK);
    });
}

int KELM_XMLBase::GetTagValue(_KELM_XML_TREEITEM* item, std::string& value) {
    return guarded(KELM_XML_ERR_LENGTH, &m_iLastError, [&]() -> int {
        if (item == nullptr) return SetLastError(KELM_XML_ERR_NULL);
        if (item->sTagValue.empty()) return SetLastError(KELM_XML_ERR_EMPTY_VALUE);
        if (item->sTagValue.size() > KELM_XML_MAX_NARROW_TEXT) return SetLastError(KELM_XML_ERR_LENGTH);
        std::string out;
        if (!encodeUtf8(item->sTagValue, out)) return SetLastError(KELM_XML_ERR_CHARACTER);
        value.swap(out);
        return SetLastError(KELM_XML_OK);
    });
}

int KELM_XMLBase::GetTagAttrib(_KELM_XML_TREEITEM* item, int index, std::string& name, std::string& value) {
    return guarded(KELM_XML_ERR_LENGTH, &m_iLastError, [&]() -> int {
        if (item == nullptr) return SetLastError(KELM_XML_ERR_NULL);
        if (index < 0 || static_cast<std::size_t>(index) >= item->aTagAttribs.size() ||
            item->aTagAttribs[static_cast<std::size_t>(index)] == nullptr)
            return SetLastError(KELM_XML_ERR_ATTRIBUTE);
        const _KELM_XML_ATTRIBUTE* a = item->aTagAttribs[static_cast<std::size_t>(index)];
        if (a->sAttribName.size() > KELM_XML_MAX_NARROW_TEXT || a->sAttribValue.size() > KELM_XML_MAX_NARROW_TEXT)
            return SetLastError(KELM_XML_ERR_LENGTH);
        std::string n, v;
        if (!encodeUtf8(a->sAttribName, n) || !encodeUtf8(a->sAttribValue, v))
            return SetLastError(KELM_XML_ERR_CHARACTER);
        name.swap(n);
        value.swap(v);
        return SetLastError(KELM_XML_OK);
    });
}

// ---- probes -----------------------------------------------------------------------

int KELM_XMLBase::IsXmlDoc() {
    return guarded(KELM_XML_ERR_READ, &m_iLastError, [&]() -> int {
        if (m_pReadFile == nullptr) return SetLastError(KELM_XML_ERR_NULL);
        if (std::fseek(m_pReadFile, 0, SEEK_SET) != 0) return SetLastError(KELM_XML_ERR_READ);
        std::clearerr(m_pReadFile);
        char head[16];
        const std::size_t n = std::fread(head, 1, sizeof head, m_pReadFile);
        if (n < sizeof head) {
            return SetLastError(std::ferror(m_pReadFile) ? KELM_XML_ERR_READ : KELM_XML_ERR_NOT_XML);
        }
        const void* zero = std::memchr(head, 0, sizeof head);
        const std::string text(head, zero != nullptr ? static_cast<const char*>(zero) - head : sizeof head);
        return SetLastError(text.find("<?xml") != std::string::npos ? KELM_XML_OK : KELM_XML_ERR_NOT_XML);
    });
}

// Searches the open file for "<" name followed by ">", "/" or a blank. The
// file is read in chunks; the tail of each chunk is kept so that a tag
// falling across two chunks is found.
int KELM_XMLBase::hasStartTag(const std::string& name, int notFound) {
    if (m_pReadFile == nullptr) return SetLastError(KELM_XML_ERR_NULL);
    if (std::fseek(m_pReadFile, 0, SEEK_SET) != 0) return SetLastError(KELM_XML_ERR_READ);
    std::clearerr(m_pReadFile);
    const std::string pattern = "<" + name;
    std::string window;
    char chunk[128];
    while (true) {
        const std::size_t n = std::fread(chunk, 1, sizeof chunk, m_pReadFile);
        if (n == 0) {
            return SetLastError(std::ferror(m_pReadFile) ? KELM_XML_ERR_READ : notFound);
        }
        window.append(chunk, n);
        std::size_t at = 0;
        while ((at = window.find(pattern, at)) != std::string::npos) {
            const std::size_t next = at + pattern.size();
            if (next >= window.size()) break;  // decided by the next chunk
            const char c = window[next];
            if (c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\r' || c == '\n')
                return SetLastError(KELM_XML_OK);
            ++at;
        }
        if (window.size() > pattern.size()) window.erase(0, window.size() - pattern.size());
    }
}

int KELM_XMLBase::HasARVOTag() {
    return guarded(KELM_XML_ERR_READ, &m_iLastError, [&] { return hasStartTag("ARVO", KELM_XML_ERR_NO_ARVO); });
}

int KELM_XMLBase::HasRootTag(const char* name) {
    return guarded(KELM_XML_ERR_READ, &m_iLastError, [&]() -> int {
        if (name == nullptr || *name == '\0') return SetLastError(KELM_XML_ERR_NULL);
        return hasStartTag(name, KELM_XML_ERR_NOT_FOUND);
    });
}

// ---- document-type queries ----------------------------------------------------------

int KELM_XMLBase::QueryDocType(const char* fileName, char* docType, std::size_t docTypeSize, char* docVersion,
                               std::size_t docVersionSize) {
    return guarded(KELM_XML_ERR_READ, &m_iLastError, [&] {
        return queryDocType(fileName, nullptr, true, docType, docTypeSize, docVersion, docVersionSize);
    });
}

int KELM_XMLBase::QueryDocType(const char* fileName, const char* rootName, char* docType, std::size_t docTypeSize,
                               char* docVersion, std::size_t docVersionSize) {
    return guarded(KELM_XML_ERR_READ, &m_iLastError, [&]() -> int {
        if (rootName == nullptr) return SetLastError(KELM_XML_ERR_NULL);
        return queryDocType(fileName, rootName, false, docType, docTypeSize, docVersion, docVersionSize);
    });
}

int KELM_XMLBase::queryDocType(const char* fileName, const char* rootName, bool checkArvo, char* docType,
                               std::size_t docTypeSize, char* docVersion, std::size_t docVersionSize) {
    if (fileName == nullptr || docType == nullptr || docVersion == nullptr || docTypeSize == 0 ||
        docVersionSize == 0)
        return SetLastError(KELM_XML_ERR_NULL);
    docType[0] = '\0';
    docVersion[0] = '\0';
    std::wstring root = L"ARVO";
    if (rootName != nullptr && !decodeUtf8(rootName, std::strlen(rootName), root))
        return SetLastError(KELM_XML_ERR_CHARACTER);

    int rc = OpenDoc(fileName, "r", false);
    if (rc != KELM_XML_OK) return rc;
    rc = IsXmlDoc();
    if (rc == KELM_XML_OK && checkArvo) rc = HasARVOTag();
    if (rc == KELM_XML_OK) rc = ReadDoc();
    CloseDoc();
    if (rc != KELM_XML_OK) {
        DeleteXmlTree();
        return SetLastError(rc);
    }
    DeleteXmlTree();

    // Each element is searched over the whole document; what is found is
    // released when the query ends.
    auto find = [&](const std::wstring& name, std::unique_ptr<_KELM_XML_TREEITEM>& out) {
        out.reset(FindTag(name, false, false, false));
        return out != nullptr;
    };
    // Copies a found text; it must fit the caller's buffer whole.
    auto give = [&](const std::wstring& text, char* buffer, std::size_t size) -> int {
        std::string utf8;
        if (!encodeUtf8(text, utf8)) return KELM_XML_ERR_CHARACTER;
        if (text.size() > KELM_XML_MAX_NARROW_TEXT || utf8.size() + 1 > size) return KELM_XML_ERR_LENGTH;
        copyOut(buffer, utf8);
        return KELM_XML_OK;
    };
    std::unique_ptr<_KELM_XML_TREEITEM> rootItem, header, type, version;
    if (!root.empty() && !find(root, rootItem)) return m_iLastError;
    if (!find(L"file-header", header) || !find(L"document-type", type)) return m_iLastError;
    m_sDocType = type->sTagValue;
    rc = give(m_sDocType, docType, docTypeSize);
    if (rc != KELM_XML_OK) return SetLastError(rc);
    if (!find(L"document-version", version)) return m_iLastError;
    m_sDocVersion = version->sTagValue;
    rc = give(m_sDocVersion, docVersion, docVersionSize);
    return SetLastError(rc);
}
