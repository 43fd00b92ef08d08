// Building the element tree and writing it.
#include <clocale>

#include "xmlTestUtil.h"

using namespace xmltest;

namespace {

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n";

// Writes the tree rooted at root (handed to the document) to path.
int writeTree(Doc& doc, const std::string& path, _KELM_XML_TREEITEM* root, bool withComment = false) {
    // The caller gives up root in every case. It is deleted here if the file cannot be opened or
    // the document refuses it; otherwise the document owns it, so callers must not touch it
    // afterwards.
    int rc = doc.OpenDoc(path.c_str(), "w", withComment);
    if (rc != 0) {
        delete root;
        return rc;
    }
    rc = doc.AddTagItem(nullptr, root);
    if (rc != 0) delete root;
    rc = doc.WriteDoc();
    doc.CloseDoc();
    return rc;
}

// The caller owns the result until it is added to a tree. A bad name gives null, since BuildTag
// returns null and AddTagValue turns a null item down with -512. An empty value gives a
// self-closing element.
_KELM_XML_TREEITEM* leaf(Doc& doc, const std::wstring& name, const std::wstring& value) {
    _KELM_XML_TREEITEM* item = doc.BuildTag(name, false, false);
    doc.AddTagValue(item, value);
    return item;
}

}  // namespace

TEST(XmlWriter, LeafValueIsEscapedOnOneLine) {
    TempDir dir;
    Doc doc;
    const std::string path = dir.file("leaf.xml");
    ASSERT_EQ(0, writeTree(doc, path, leaf(doc, L"x", L"&<>\"'")));
    EXPECT_EQ(kDecl + "<x>&amp;&lt;&gt;&quot;&apos;</x>\n", readFile(path));
    EXPECT_EQ(0, xmllint(path));
}

// Values and attribute values are escaped so that they read back unchanged,
// here and in an outside parser (the Python round trips cover the latter).
TEST(XmlWriter, TextsAreEscapedAndReadBack) {
    // Texts are UTF-8 and widened by W. The cases cover text that already looks escaped, whose &
    // must be escaped again, percent signs that a format call would eat, and an apostrophe, which
    // is escaped in a value but not in an attribute, where double quotes delimit. The literals are
    // split after \x9f because the following e would otherwise count as a hex digit.
    struct Case {
        std::string value;
        std::string attr;
        std::string line;  // expected serialised element
    } cases[] = {
        {"&lt;", "&lt;", "<e a=\"&amp;lt;\">&amp;lt;</e>"},
        {"100% %s %d %n", "%x", "<e a=\"%x\">100% %s %d %n</e>"},
        {"a\"b'c", "a&b<c>d\"e'f", "<e a=\"a&amp;b&lt;c&gt;d&quot;e'f\">a&quot;b&apos;c</e>"},
        {"Gr\xc3\xb6\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x98\x80", "\xc3\xa9t\xc3\xa9",
         "<e a=\"\xc3\xa9t\xc3\xa9\">Gr\xc3\xb6\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x98\x80</e>"},
        {"]]> & <!-- -->", "]]>", "<e a=\"]]&gt;\">]]&gt; &amp; &lt;!-- --&gt;</e>"},
    };
    std::setlocale(LC_ALL, "C");  // the bytes must not depend on the locale
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Doc doc;
        _KELM_XML_TREEITEM* e = leaf(doc, L"e", W(c.value));
        ASSERT_EQ(0, doc.AddTagAttrib(e, L"a", W(c.attr)));
        const std::string path = dir.file("t.xml");
        ASSERT_EQ(0, writeTree(doc, path, e));
        EXPECT_EQ(kDecl + c.line + "\n", readFile(path));
        EXPECT_EQ(0, xmllint(path));

        // A second document reads the file, so nothing can be carried over from the one that wrote
        // it.
        Doc in;
        ASSERT_EQ(0, in.OpenDoc(path.c_str(), "r", false));
        ASSERT_EQ(0, in.ReadDoc());
        Item back(in.FindTag(L"e", false, false, false));
        ASSERT_TRUE(back);
        EXPECT_EQ(W(c.value), back->sTagValue);
        ASSERT_EQ(1u, back->aTagAttribs.size());
        EXPECT_EQ(W(c.attr), back->aTagAttribs[0]->sAttribValue);
    }
}

// BuildTag's second argument decides whether a line break follows the start tag, as for ARVO and
// file-header here; the third marks the element as empty, which gives CFG0 its self-closing form.
TEST(XmlWriter, TreeLayoutHasOneElementPerLine) {
    Doc doc;
    _KELM_XML_TREEITEM* root = doc.BuildTag(L"ARVO", true, false);
    _KELM_XML_TREEITEM* header = doc.BuildTag(L"file-header", true, false);
    _KELM_XML_TREEITEM* page = doc.BuildTag(L"CFG0", false, true);
    doc.AddTagAttrib(page, L"b0", L"0A");
    doc.AddTagAttrib(page, L"b1", L"FF");
    // Parents are attached before they are filled, which works because the tree holds pointers:
    // what is added to header later still shows up under root.
    ASSERT_EQ(0, doc.AddTagItem(nullptr, root));
    ASSERT_EQ(0, doc.AddTagItem(root, header));
    ASSERT_EQ(0, doc.AddTagItem(header, leaf(doc, L"document-version", L"1.0")));
    ASSERT_EQ(0, doc.AddTagItem(header, leaf(doc, L"reader-name", L"")));
    // AddTagItem refuses null, so the entry is pushed into the list directly. The expected text
    // has no trace of it.
    header->aTagItems.push_back(nullptr);  // skipped by every walk
    ASSERT_EQ(0, doc.AddTagItem(root, page));
    EXPECT_EQ(L"<ARVO>\n<file-header>\n<document-version>1.0</document-version>\n<reader-name/>\n"
              L"</file-header>\n<CFG0 b0=\"0A\" b1=\"FF\"/>\n</ARVO>\n",
              doc.WriteStream());
    EXPECT_EQ(0, doc.GetLastError());
}

// An element marked empty that has children keeps them inside it.
TEST(XmlWriter, EmptyElementWithChildrenEnclosesThem) {
    TempDir dir;
    Doc doc;
    // The third argument marks the element as empty, but the child added next takes precedence, so
    // the result is not <r/>.
    _KELM_XML_TREEITEM* root = doc.BuildTag(L"r", true, true);
    doc.AddTagItem(root, leaf(doc, L"c", L"1"));
    const std::string path = dir.file("e.xml");
    ASSERT_EQ(0, writeTree(doc, path, root));
    EXPECT_EQ(kDecl + "<r>\n<c>1</c>\n</r>\n", readFile(path));
    EXPECT_EQ(0, xmllint(path));
}

TEST(XmlWriter, EmptyValueSwitchesToSelfClosingAndBack) {
    Doc doc;
    Item e(doc.BuildTag(L"v", false, false));
    ASSERT_EQ(0, doc.AddTagValue(e.get(), L"x"));
    // An empty value only sets bEmpty and leaves the old "x" stored. The writer must therefore go
    // by the flag, not by whether sTagValue is empty; the next non-empty value clears the flag
    // again.
    ASSERT_EQ(0, doc.AddTagValue(e.get(), L""));
    EXPECT_TRUE(e->bEmpty);
    EXPECT_EQ(L"x", e->sTagValue);
    // The text is cleared before each WriteTagStream call so that the comparison sees the output
    // of that call alone.
    doc.text().clear();
    ASSERT_EQ(0, doc.WriteTagStream(e.get()));
    EXPECT_EQ(L"<v/>\n", doc.text());
    ASSERT_EQ(0, doc.AddTagValue(e.get(), L"y"));
    doc.text().clear();
    ASSERT_EQ(0, doc.WriteTagStream(e.get()));
    EXPECT_EQ(L"<v>y</v>\n", doc.text());
}

TEST(XmlWriter, BuildingRefusesBadArguments) {
    Doc doc;
    // Covers an empty name, a space, a digit or hyphen in first place, a colon, and characters
    // that have a meaning in markup.
    for (const wchar_t* bad : {L"", L"a b", L"1a", L"a:b", L"a<", L"-x", L"a\""}) {
        SCOPED_TRACE(N(bad));
        EXPECT_EQ(nullptr, doc.BuildTag(bad, false, false));
        EXPECT_EQ(-519, doc.GetLastError());
    }
    // Digits, hyphens and dots are accepted after the first character, and letters need not be
    // ASCII. Success also resets the last error from -519 to 0.
    Item ok(doc.BuildTag(L"\u00e9l\u00e9ment-1.x_y", false, false));
    ASSERT_TRUE(ok);
    EXPECT_EQ(0, doc.GetLastError());

    EXPECT_EQ(-512, doc.AddTagItem(nullptr, nullptr));
    EXPECT_EQ(-512, doc.AddTagValue(nullptr, L"v"));
    EXPECT_EQ(-512, doc.AddTagAttrib(nullptr, L"a", L"v"));
    EXPECT_EQ(-512, doc.WriteTagStream(nullptr));
    EXPECT_EQ(-512, doc.DeleteTagItem(nullptr));

    _KELM_XML_TREEITEM* e = ok.get();
    EXPECT_EQ(-519, doc.AddTagAttrib(e, L"", L"v"));
    EXPECT_EQ(-519, doc.AddTagAttrib(e, L"x y", L"v"));
    EXPECT_EQ(0, doc.AddTagAttrib(e, L"x", L"1"));
    EXPECT_EQ(-519, doc.AddTagAttrib(e, L"x", L"2"));  // a repeated name is not well-formed
    EXPECT_EQ(1, doc.GetTagAttribCount(e));

    std::wstring name = L"keep", value = L"keep";
    // Only one attribute was stored, so index 0 is the sole valid one and both neighbours, -1 and
    // 1, are refused. The outputs keep their content on failure.
    EXPECT_EQ(-506, doc.GetTagAttrib(e, -1, name, value));
    EXPECT_EQ(-506, doc.GetTagAttrib(e, 1, name, value));
    EXPECT_EQ(L"keep", name);
    EXPECT_EQ(-512, doc.GetTagAttrib(nullptr, 0, name, value));
    EXPECT_EQ(0, doc.GetTagAttrib(e, 0, name, value));
    EXPECT_EQ(L"x", name);
    EXPECT_EQ(L"1", value);

    // The marker value shows that GetTagAttribCount reports a null element through its return
    // value only and leaves the last error as it was.
    doc.SetLastError(-777);
    EXPECT_EQ(-512, doc.GetTagAttribCount(nullptr));
    EXPECT_EQ(-777, doc.GetLastError());
}

TEST(XmlWriter, OnlyOneRoot) {
    Doc doc;
    _KELM_XML_TREEITEM* first = doc.BuildTag(L"a", false, true);
    Item second(doc.BuildTag(L"b", false, true));
    ASSERT_EQ(0, doc.AddTagItem(nullptr, first));
    // A refused item is not taken over by the document, so second keeps ownership and frees it.
    // Passing get() and not release() matters here.
    EXPECT_EQ(-519, doc.AddTagItem(nullptr, second.get()));
    EXPECT_EQ(1u, doc.rootCount());
    EXPECT_EQ(L"<a/>\n", doc.WriteStream());
}

// Characters that cannot appear in an XML document, or cannot be encoded,
// are refused when set and again when written.
TEST(XmlWriter, CharactersXmlCannotCarryAreRefused) {
    Doc doc;
    Item e(doc.BuildTag(L"e", false, false));
    // The values are two control characters, a noncharacter, a surrogate, one past 10FFFF and a
    // negative one. Each follows "ok", so a check of the first character alone would miss it.
    for (wchar_t c : {wchar_t(0x1), wchar_t(0x1F), wchar_t(0xFFFE), wchar_t(0xD800), wchar_t(0x110000),
                      wchar_t(-1)}) {
        SCOPED_TRACE(static_cast<long>(c));
        const std::wstring bad = std::wstring(L"ok") + c;
        EXPECT_EQ(-516, doc.AddTagValue(e.get(), bad));
        EXPECT_EQ(-516, doc.AddTagAttrib(e.get(), L"a", bad));
    }
    // Refusal is all or nothing: not even the valid "ok" in front is kept.
    EXPECT_EQ(L"", e->sTagValue);
    EXPECT_EQ(0, doc.GetTagAttribCount(e.get()));

    TempDir dir;
    const std::string path = dir.file("old.xml");
    // The file exists beforehand so that the test can tell when the tree is checked. Opening with
    // "w" must not truncate it, and WriteDoc must find the bad character before it touches the
    // file.
    writeFile(path, "old content");
    Doc w;
    _KELM_XML_TREEITEM* root = w.BuildTag(L"r", false, false);
    root->sTagValue = std::wstring(L"x") + wchar_t(0xDC00);  // set behind the layer's back
    EXPECT_EQ(-516, writeTree(w, path, root));
    EXPECT_EQ("old content", readFile(path));
    EXPECT_EQ(L"", w.text());
    EXPECT_EQ(0u, w.rootCount());
}

TEST(XmlWriter, WriteStreamHasNoDeclarationAndConsumesTree) {
    Doc doc;
    ASSERT_EQ(0, doc.AddTagItem(nullptr, leaf(doc, L"a", L"1")));
    EXPECT_EQ(L"<a>1</a>\n", doc.WriteStream());
    EXPECT_EQ(L"<a>1</a>\n", doc.text());
    // The first call used up the tree, so the second has nothing to write and gives an empty
    // string.
    EXPECT_EQ(L"", doc.WriteStream());
}

TEST(XmlWriter, HeaderCommentFollowsDeclaration) {
    TempDir dir;
    const std::string path = dir.file("c.xml");
    for (bool withComment : {true, false}) {
        Doc doc;
        // The comment is written as it stands, so it has to bring its own delimiters and line
        // break. It is set in both rounds, which shows that the flag given to OpenDoc decides
        // whether it appears.
        doc.comment() = L"<!-- made here -->\n";
        ASSERT_EQ(0, writeTree(doc, path, doc.BuildTag(L"r", false, true), withComment));
        EXPECT_EQ(kDecl + (withComment ? "<!-- made here -->\n" : "") + "<r/>\n", readFile(path));
        EXPECT_EQ(0, xmllint(path));
    }
}

TEST(XmlWriter, WriteDocNeedsFileAndRoot) {
    Doc doc;
    ASSERT_EQ(0, doc.AddTagItem(nullptr, leaf(doc, L"a", L"1")));
    // The two failures have separate codes: -512 when no file is open, -518 when there is no root.
    // The WriteStream call below both proves that the first failure kept the tree and removes it
    // for the second part.
    EXPECT_EQ(-512, doc.WriteDoc());
    EXPECT_EQ(L"<a>1</a>\n", doc.WriteStream());  // the tree was kept

    // A declaration alone is no document: nothing is written.
    TempDir dir;
    const std::string path = dir.file("none.xml");
    ASSERT_EQ(0, doc.OpenDoc(path.c_str(), "w", false));
    EXPECT_EQ(-518, doc.WriteDoc());
    EXPECT_EQ(L"", doc.text());
    EXPECT_EQ(-518, doc.WriteDoc());
    doc.CloseDoc();
    // Not even an empty file may be left behind, so opening for writing must not create one by
    // itself.
    EXPECT_NE(0, ::access(path.c_str(), F_OK));
}

// A range of trees, each written to a file that xmllint must accept.
TEST(XmlWriter, EveryWrittenFileIsWellFormed) {
    TempDir dir;
    using Build = _KELM_XML_TREEITEM* (*)(Doc&);
    // Each entry is called twice, with a fresh document each time, so it must build a new tree on
    // every call and hand over its root. The lambdas capture nothing, which lets them convert to
    // the function pointer type.
    const Build builds[] = {
        [](Doc& d) { return d.BuildTag(L"only", false, false); },
        [](Doc& d) { return d.BuildTag(L"only", true, true); },
        [](Doc& d) { return leaf(d, L"t", L"line1\nline2\r\n\ttab"); },
        [](Doc& d) { return leaf(d, L"t", L"\n"); },
        [](Doc& d) {
            // Names outside ASCII, a character beyond U+FFFF, and attribute text with quotes, a
            // line break and a tab.
            _KELM_XML_TREEITEM* r = d.BuildTag(L"\u6570\u636e", true, false);
            _KELM_XML_TREEITEM* c = d.BuildTag(L"gr\u00f6\u00dfe", false, true);
            d.AddTagAttrib(c, L"v", L"<&>\"'\n\t");
            d.AddTagAttrib(c, L"w", L"\U0001F600");
            d.AddTagItem(r, c);
            d.AddTagItem(r, leaf(d, L"x", L"\u20ac & \u00e9"));
            return r;
        },
        [](Doc& d) {
            _KELM_XML_TREEITEM* top = d.BuildTag(L"d0", true, false);
            _KELM_XML_TREEITEM* p = top;
            // A chain from d0 to d39 that mixes the flags and values. For i = 3 the element is
            // built as empty and then gets "v&3", which clears the mark; for i = 5 the empty value
            // sets the mark although d6 is added below it.
            for (int i = 1; i < 40; ++i) {
                _KELM_XML_TREEITEM* c = d.BuildTag(L"d" + std::to_wstring(i), i % 2 == 0, i % 3 == 0);
                d.AddTagAttrib(c, L"n", std::to_wstring(i));
                d.AddTagValue(c, i % 5 == 0 ? L"" : L"v&" + std::to_wstring(i));
                d.AddTagItem(p, c);
                p = c;
            }
            return top;
        },
        [](Doc& d) {
            // Here one element carries both text and a child.
            _KELM_XML_TREEITEM* r = d.BuildTag(L"r", false, false);
            d.AddTagValue(r, L"text before");
            d.AddTagItem(r, d.BuildTag(L"c", false, true));
            return r;
        },
    };
    int n = 0;
    for (Build b : builds) {
        for (bool comment : {false, true}) {
            SCOPED_TRACE(n);
            Doc doc;
            doc.comment() = L"<!-- header -->\n";
            // The counter goes up only after the trace took its value, so the number in a failure
            // message is that of the file: f0.xml to f13.xml for seven trees written twice.
            const std::string path = dir.file("f" + std::to_string(n++) + ".xml");
            ASSERT_EQ(0, writeTree(doc, path, b(doc), comment));
            EXPECT_EQ(0, xmllint(path)) << readFile(path);
        }
    }
}

// A tree far deeper than any call stack could walk element by element is
// checked, written, read back in part and deleted: the walks keep their own
// stack.
TEST(XmlWriter, DeepTreeIsWrittenAndDeleted) {
    constexpr int kDepth = 100000;
    TempDir dir;
    const std::string path = dir.file("deep.xml");
    Doc doc;
    ASSERT_EQ(0, doc.OpenDoc(path.c_str(), "w", false));
    _KELM_XML_TREEITEM* root = doc.BuildTag(L"d", false, false);
    // With the root attached first and each child right after it is built, the document holds the
    // whole chain at every step, even if an assertion ends the test early.
    ASSERT_EQ(0, doc.AddTagItem(nullptr, root));
    _KELM_XML_TREEITEM* parent = root;
    for (int i = 1; i < kDepth; ++i) {
        _KELM_XML_TREEITEM* child = doc.BuildTag(L"d", false, false);
        ASSERT_EQ(0, doc.AddTagItem(parent, child));
        parent = child;
    }
    ASSERT_EQ(0, doc.AddTagValue(parent, L"v"));
    ASSERT_EQ(0, doc.WriteDoc());
    doc.CloseDoc();
    // BuildTag's second argument was false, so all 100000 start tags share one line with the
    // value. Only the innermost end tag follows on that line; the other 99999 each get their own.
    std::string expected = kDecl;
    for (int i = 0; i < kDepth; ++i) expected += "<d>";
    expected += "v</d>\n";
    for (int i = 1; i < kDepth; ++i) expected += "</d>\n";
    EXPECT_EQ(expected, readFile(path));

    // The same through WriteStream, and a tree that is only deleted.
    for (const bool write : {true, false}) {
        SCOPED_TRACE(write);
        Doc other;
        _KELM_XML_TREEITEM* top = other.BuildTag(L"d", false, false);
        ASSERT_EQ(0, other.AddTagItem(nullptr, top));
        for (int i = 1; i < kDepth; ++i) {
            // All the descendants are marked empty, but only the innermost has no child, so the
            // text is 99999 start tags, one <d/> and 99999 end tags.
            _KELM_XML_TREEITEM* child = other.BuildTag(L"d", false, true);
            ASSERT_EQ(0, other.AddTagItem(top, child));
            top = child;
        }
        if (write) {
            const std::wstring text = other.WriteStream();
            EXPECT_EQ(0, other.GetLastError());
            std::wstring want;
            for (int i = 1; i < kDepth; ++i) want += L"<d>";
            want += L"<d/>\n";
            for (int i = 1; i < kDepth; ++i) want += L"</d>\n";
            // Compared as a bool because EXPECT_EQ would print both texts, some 800000 characters
            // each, on a mismatch.
            EXPECT_TRUE(want == text);
        } else {
            other.DeleteXmlTree();
        }
        // Writing and plain deletion must both leave the document without a root.
        EXPECT_EQ(0u, other.rootCount());
    }
}
