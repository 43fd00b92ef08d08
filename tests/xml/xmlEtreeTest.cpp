// Round trips against Python's xml.etree, in both directions, on what the
// layer supports: elements, attributes, text of leaf elements.
#include <sstream>
#include <vector>

#include "xmlTestUtil.h"

using namespace xmltest;

namespace {

// Writes one sample tree with Doc for Python's etree to read, then goes the other way round, and
// compares both sides as text. The tree is a flat list in document order: depth 0 is the root, and
// a deeper node belongs to the nearest shallower one before it. writeOurs turns the list into a
// file, readOurs gets it back through level searches, and lines renders either list in the
// script's format.
struct Node {
    unsigned depth;
    std::wstring name;
    std::wstring text;  // leaves only
    std::vector<std::pair<std::wstring, std::wstring>> attrs;
};

std::string hex(const std::wstring& text) {
    static const char* d = "0123456789abcdef";
    std::string out;
    // Unsigned, so that bytes from 0x80 up do not give a negative index into d. Hex keeps tabs,
    // line breaks and '=' in the data apart from the separators of the line format: CFG1 becomes
    // 43464731.
    for (unsigned char c : N(text)) {
        out.push_back(d[c >> 4]);
        out.push_back(d[c & 15]);
    }
    return out;
}

// The line format of etree_ref.py.
std::string line(const Node& n) {
    std::string out = std::to_string(n.depth) + "\t" + hex(n.name) + "\t" + hex(n.text);
    for (const auto& a : n.attrs) out += "\t" + hex(a.first) + "=" + hex(a.second);
    return out + "\n";
}

std::string lines(const std::vector<Node>& nodes) {
    std::string out;
    for (const Node& n : nodes) out += line(n);
    return out;
}

// Parents carry no text, because writeOurs sets values on leaves only. Depth may grow by just one
// from node to node, and EtreeFilesReadByUs takes the comment node by its index 3.
const std::vector<Node> kTree = {
    {0, L"root", L"", {{L"version", L"1.0"}}},
    {1, L"file-header", L"", {}},
    {2, L"document-type", L"Reader Configuration File", {}},
    {2, L"comment", L"a < b & c > d \"quoted\" 'single'", {}},
    {2, L"entities", L"&amp; stays &lt; literal", {{L"a", L"&lt;&amp;\"'<>"}}},
    {2, L"gr\u00f6\u00dfe", L"\u00e9t\u00e9 \u20ac \u6570\u636e \U0001F600", {{L"\u00e9", L"\U0001F600 \u00fc"}}},
    {2, L"lines", L"first line\nsecond line", {}},
    {2, L"leading", L"\nstarts with a line break", {}},
    {2, L"blanks", L"  padded  ", {{L"b", L"  padded  "}}},
    {2, L"percent", L"100% %s %n", {}},
    {1, L"data-array", L"", {{L"name", L"Reader RAM-Parameter"}, {L"blocks", L"2"}, {L"size", L"16"}}},
    {2, L"CFG0", L"", {{L"b0", L"0A"}, {L"b1", L"FF"}}},
    {2, L"CFG1", L"", {}},
    {2, L"CFG10", L"", {{L"b0", L"00"}}},
    {1, L"nest", L"", {}},
    {2, L"nest", L"", {}},
    {3, L"nest", L"innermost", {}},
    {1, L"empty-attr", L"", {{L"e", L""}}},
};

// A first child directly follows its parent, so one look ahead is enough: data-array at depth 1
// comes before CFG0 at depth 2 and has children, CFG10 comes before nest at depth 1 and has none.
bool hasChildren(const std::vector<Node>& nodes, std::size_t i) {
    return i + 1 < nodes.size() && nodes[i + 1].depth > nodes[i].depth;
}

// Builds the nodes as a tree with this layer and writes it.
void writeOurs(const std::vector<Node>& nodes, const std::string& path) {
    Doc doc;
    ASSERT_EQ(0, doc.OpenDoc(path.c_str(), "w", false));
    std::vector<_KELM_XML_TREEITEM*> stack;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Node& n = nodes[i];
        const bool parent = hasChildren(nodes, i);
        _KELM_XML_TREEITEM* e = doc.BuildTag(n.name, parent, false);
        ASSERT_NE(nullptr, e);
        for (const auto& a : n.attrs) ASSERT_EQ(0, doc.AddTagAttrib(e, a.first, a.second));
        if (!parent) {
            ASSERT_EQ(0, doc.AddTagValue(e, n.text));
        }
        // Keeps just the ancestors, so that back() is the parent. After the nest at depth 3 the
        // stack holds four elements, and empty-attr at depth 1 cuts it to the root.
        stack.resize(n.depth);
        ASSERT_EQ(0, doc.AddTagItem(n.depth == 0 ? nullptr : stack.back(), e));
        stack.push_back(e);
    }
    ASSERT_EQ(0, doc.WriteDoc());
    doc.CloseDoc();
}

// Reads the nodes back with the level search, in document order.
std::vector<Node> readOurs(const std::string& path, const std::vector<Node>& shape) {
    std::vector<Node> out;
    Doc doc;
    EXPECT_EQ(0, doc.OpenDoc(path.c_str(), "r", false));
    EXPECT_EQ(0, doc.IsXmlDoc());
    EXPECT_EQ(0, doc.HasRootTag(N(shape[0].name).c_str()));
    EXPECT_EQ(0, doc.ReadDoc());
    doc.CloseDoc();
    for (const Node& want : shape) {
        // The shape gives only name and depth; text and attributes come from the file. Searching
        // on with true keeps document order.
        Item e(doc.FindTag(want.name, want.depth, true));
        if (!e) {
            ADD_FAILURE() << "not found: " << N(want.name) << " code " << doc.GetLastError();
            // Later searches depend on this element's place. The short list also fails the
            // caller's comparison.
            break;
        }
        Node n{want.depth, e->sTagName, e->sTagValue, {}};
        for (const _KELM_XML_ATTRIBUTE* a : e->aTagAttribs) n.attrs.emplace_back(a->sAttribName, a->sAttribValue);
        out.push_back(n);
    }
    return out;
}

}  // namespace

TEST(XmlEtree, OurFilesReadByEtree) {
    TempDir dir;
    const std::string path = dir.file("ours.xml");
    writeOurs(kTree, path);
    EXPECT_EQ(0, xmllint(path));
    const RunResult r = run(python() + " " + etreeScript() + " dump '" + path + "'");
    ASSERT_EQ(0, r.status);
    EXPECT_EQ(lines(kTree), r.out);
    // And by this layer itself.
    EXPECT_EQ(lines(kTree), lines(readOurs(path, kTree)));
}

TEST(XmlEtree, EtreeFilesReadByUs) {
    TempDir dir;
    for (const char* mode : {"compact", "indent"}) {
        SCOPED_TRACE(mode);
        const std::string path = dir.file(std::string(mode) + ".xml");
        const RunResult r = run(python() + " " + etreeScript() + " write '" + path + "' " + mode, lines(kTree));
        ASSERT_EQ(0, r.status);
        EXPECT_EQ(lines(kTree), lines(readOurs(path, kTree)));

        // The window search sees the same elements.
        Doc doc;
        ASSERT_EQ(0, doc.OpenDoc(path.c_str(), "r", false));
        ASSERT_EQ(0, doc.ReadDoc());
        Item block(doc.FindTag(L"data-array", L"name", L"Reader RAM-Parameter", false, true));
        ASSERT_TRUE(block);
        Item cfg1(doc.FindTag(L"CFG1", true, false, false));
        ASSERT_TRUE(cfg1);
        EXPECT_TRUE(cfg1->bEmpty);
        // The comment element stands before data-array, so this search must not be held to the
        // block found above.
        Item comment(doc.FindTag(L"comment", false, false, false));
        ASSERT_TRUE(comment);
        EXPECT_EQ(kTree[3].text, comment->sTagValue);
    }
}
