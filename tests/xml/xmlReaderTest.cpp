// Reading documents and the window search.
#include <vector>

#include "xmlTestUtil.h"

using namespace xmltest;

namespace {

// Loads texts and files into a Doc and checks what its searches return: the element with its value
// and attributes, or null with a code in GetLastError. Text comes in through LoadStream, or
// through OpenDoc and ReadDoc. A search can save the element it finds as the document's window,
// and later searches, the walk over elements of one name and WalkWindow start from that saved
// state. The order of calls on one Doc therefore decides their results.
struct Attr {
    std::wstring name;
    std::wstring value;
};

// Copies the attributes in document order, so that a whole list can be compared with an expected
// one. The element must not be null; callers assert that first.
std::vector<Attr> attrs(const _KELM_XML_TREEITEM* e) {
    std::vector<Attr> out;
    for (const _KELM_XML_ATTRIBUTE* a : e->aTagAttribs) out.push_back({a->sAttribName, a->sAttribValue});
    return out;
}

// Comparing two vectors of Attr in EXPECT_EQ needs this operator, found because it stands in the
// same namespace as Attr.
bool operator==(const Attr& a, const Attr& b) { return a.name == b.name && a.value == b.value; }

void PrintTo(const Attr& a, std::ostream* os) { *os << N(a.name) << "=" << N(a.value); }

// The first value of attribute name of an element, or "-".
std::wstring attr(const _KELM_XML_TREEITEM* e, const std::wstring& name) {
    for (const _KELM_XML_ATTRIBUTE* a : e->aTagAttribs) {
        if (a->sAttribName == name) return a->sAttribValue;
    }
    // An attribute with an empty value returns an empty string, so the dash keeps "absent" apart
    // from "empty".
    return L"-";
}

// The fatal assertions need a void function, and they leave this helper only, not the calling
// test. Closing the file here is fine for the searches that follow, as they work on the text
// ReadDoc has loaded.
void loadFile(Doc& doc, const std::string& path) {
    ASSERT_EQ(0, doc.OpenDoc(path.c_str(), "r", false));
    ASSERT_EQ(0, doc.ReadDoc());
    doc.CloseDoc();
}

}  // namespace

TEST(XmlReader, EmptyTextFailsEverySearch) {
    Doc doc;
    doc.LoadStream(L"");
    EXPECT_EQ(nullptr, doc.FindTag(L"a", false, false, false));
    EXPECT_EQ(-520, doc.GetLastError());
    EXPECT_EQ(nullptr, doc.FindTag(L"a", L"x", false, false));
    EXPECT_EQ(-520, doc.GetLastError());
    EXPECT_EQ(nullptr, doc.FindTag(L"a", L"x", L"1", true, true));
    EXPECT_EQ(-520, doc.GetLastError());
    // An unsigned second argument selects the search by level. It reports an empty text with the
    // same -520 as the other forms, not with the -503 or -506 of a search that finds nothing.
    EXPECT_EQ(nullptr, doc.FindTag(L"a", 0u, false));
    EXPECT_EQ(-520, doc.GetLastError());
    EXPECT_EQ(nullptr, doc.FindTag(L"a", L"x", 1u, true));
    EXPECT_EQ(-520, doc.GetLastError());
}

TEST(XmlReader, DeclarationIsRead) {
    Doc doc;
    EXPECT_EQ(0, doc.ReadXmlHeader("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<r/>"));
    EXPECT_EQ(L"1.0", doc.xmlVersion());
    EXPECT_EQ(L"utf-8", doc.encoding());
    EXPECT_EQ(L"yes", doc.standalone());
    // A later declaration without standalone does not inherit the old value.
    EXPECT_EQ(-500, doc.ReadXmlHeader("<?xml version='1.1' encoding='utf-8'?><r standalone=\"yes\"/>"));
    // The version is stored although the call returned -500, so a caller cannot take a filled
    // field as a sign of success. The standalone in the start tag of r is not picked up either.
    EXPECT_EQ(L"1.1", doc.xmlVersion());
    EXPECT_EQ(L"", doc.standalone());
    // The right attribute names in an ordinary start tag do not make a declaration.
    EXPECT_EQ(-500, doc.ReadXmlHeader("<r version=\"1\" encoding=\"x\" standalone=\"y\"/>"));
    EXPECT_EQ(-500, doc.ReadXmlHeader(nullptr));
}

// One element text and what the search for name must give. With an rc other than 0 no element is
// expected, and the fields from value on are not looked at.
struct FormCase {
    const char* label;  // names the case in test listings
    const char* text;
    const wchar_t* name;
    int rc;
    std::wstring value;
    bool empty;
    bool container;
    std::vector<Attr> attrs;
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.label; }

class XmlElementForm : public ::testing::TestWithParam<FormCase> {};

// How one element is read from its text, with no flag set.
TEST_P(XmlElementForm, IsReadAsWritten) {
    const FormCase& c = GetParam();
    Doc doc;
    doc.LoadStream(W(c.text));
    Item e(doc.FindTag(c.name, false, false, false));
    // Read the code before any other call on doc, which could replace it.
    EXPECT_EQ(c.rc, doc.GetLastError());
    if (c.rc != 0) {
        EXPECT_FALSE(e);
        return;
    }
    ASSERT_TRUE(e);
    EXPECT_EQ(c.name, e->sTagName);
    EXPECT_EQ(c.value, e->sTagValue);
    EXPECT_EQ(c.empty, e->bEmpty);
    EXPECT_EQ(c.container, e->bContainer);
    EXPECT_EQ(c.attrs, attrs(e.get()));
}

// Labels become part of the test names, so they must be unique and made of letters, digits and
// underscores. A start tag that cannot be read gives -504, a missing end tag -503. bContainer
// needs both a line break right behind the start tag and a child: "container" has both,
// "blanks_beside_child" lacks the line break, "line_break_value" lacks the child. References are
// resolved in a single pass, so "&amp;lt;" yields "&lt;" and not "<".
INSTANTIATE_TEST_SUITE_P(
    Forms, XmlElementForm,
    ::testing::Values(
        // A longer name that starts with the one searched is another element.
        FormCase{"longer_name_first", "<r><CFG10 b=\"1\"/><CFG1 b=\"2\"/></r>", L"CFG1", 0, L"", true, false, {{L"b", L"2"}}},
        FormCase{"prefix_only", "<r><ab>1</ab></r>", L"a", -503, L"", false, false, {}},
        FormCase{"empty_at_start", "<a/><b/>", L"a", 0, L"", true, false, {}},
        // The first element in document order, whatever its form.
        FormCase{"document_order", "<r><a>1</a><a/></r>", L"a", 0, L"1", false, false, {}},
        FormCase{"self_closing_attrs", "<r><a x=\"1\" y=\"2\"/></r>", L"a", 0, L"", true, false, {{L"x", L"1"}, {L"y", L"2"}}},
        FormCase{"single_quotes", "<r><a x='1' y=\"it's\">v</a></r>", L"a", 0, L"v", false, false, {{L"x", L"1"}, {L"y", L"it's"}}},
        FormCase{"extra_blanks", "<r><a  x=\"1\" >v</a></r>", L"a", 0, L"v", false, false, {{L"x", L"1"}}},
        FormCase{"blank_before_equals", "<r><a x = \"1\">v</a></r>", L"a", 0, L"v", false, false, {{L"x", L"1"}}},
        FormCase{"line_breaks_in_tag", "<r><a\n\tx=\"1\"\r\n/></r>", L"a", 0, L"", true, false, {{L"x", L"1"}}},
        FormCase{"attr_entities", "<r><a x=\"&lt;&amp;&quot;\"/></r>", L"a", 0, L"", true, false, {{L"x", L"<&\""}}},
        // Start tags that cannot be read.
        FormCase{"unterminated_quote", "<r><a x=\"1>v</a></r>", L"a", -504, L"", false, false, {}},
        FormCase{"attr_without_value", "<r><a x>v</a></r>", L"a", -504, L"", false, false, {}},
        FormCase{"unquoted_value", "<r><a x=1>v</a></r>", L"a", -504, L"", false, false, {}},
        FormCase{"bad_char_after_name", "<r><a$>v</a></r>", L"a", -504, L"", false, false, {}},
        FormCase{"no_end_tag", "<r><a>no end</r>", L"a", -503, L"", false, false, {}},
        // Values.
        FormCase{"container", "<r><a>\n<b/>\n</a></r>", L"a", 0, L"", false, true, {}},
        FormCase{"container_crlf", "<r><a>\r\n<b>x</b>\r\n</a></r>", L"a", 0, L"", false, true, {}},
        // White space alone between a start tag and its own end tag is the value.
        FormCase{"line_break_value", "<r><a>\n</a></r>", L"a", 0, L"\n", false, false, {}},
        FormCase{"no_value", "<r><a></a></r>", L"a", 0, L"", false, false, {}},
        // Blanks alone are the value; blanks beside markup are layout.
        FormCase{"blanks_value", "<r><a>  \t </a></r>", L"a", 0, L"  \t ", false, false, {}},
        FormCase{"blanks_beside_child", "<r><a>  <b/>  </a></r>", L"a", 0, L"", false, false, {}},
        FormCase{"line_break_and_blanks_value", "<r><a>\n  </a></r>", L"a", 0, L"\n  ", false, false, {}},
        FormCase{"value_leading_line_break", "<r><a>\nline1\nline2</a></r>", L"a", 0, L"\nline1\nline2", false, false, {}},
        FormCase{"mixed_content", "<r><a>text<b/>tail</a></r>", L"a", 0, L"text", false, false, {}},
        FormCase{"entities_once", "<r><a>v &amp;lt; w</a></r>", L"a", 0, L"v &lt; w", false, false, {}},
        FormCase{"entities_all", "<r><a>&amp;&lt;&gt;&quot;&apos;&#65;&bogus; &</a></r>", L"a", 0, L"&<>\"'&#65;&bogus; &", false,
                 false, {}},
        // Markup that only looks like the element.
        FormCase{"inside_comment", "<r><!-- <a>no</a> --><a>yes</a></r>", L"a", 0, L"yes", false, false, {}},
        FormCase{"inside_cdata_and_pi", "<r><![CDATA[<a>no</a>]]><?a no?><a>yes</a></r>", L"a", 0, L"yes", false, false, {}}),
    [](const ::testing::TestParamInfo<FormCase>& info) { return std::string(info.param.label); });

TEST(XmlReader, NarrowGetters) {
    Doc doc;
    Item e(doc.BuildTag(L"e", false, false));
    std::string out = "keep";
    // An element without a value gives -505 and leaves the caller's string as it was.
    EXPECT_EQ(-505, doc.GetTagValue(e.get(), out));
    EXPECT_EQ("keep", out);
    EXPECT_EQ(-512, doc.GetTagValue(nullptr, out));
    // The limit counts UTF-8 bytes, not characters: 256 times U+00E9 at two bytes each makes 512,
    // which still passes, and the one-byte x added below makes 513, which is refused.
    e->sTagValue = std::wstring(256, L'\u00e9');
    EXPECT_EQ(0, doc.GetTagValue(e.get(), out));
    EXPECT_EQ(512u, out.size());
    e->sTagValue += L'x';
    EXPECT_EQ(-513, doc.GetTagValue(e.get(), out));

    std::string name, value;
    doc.AddTagAttrib(e.get(), L"n", L"\u20ac");
    // Adding the overlong name succeeds; the narrow getter is what refuses it. Index 1 therefore
    // exists and gives -513, while 2 and -1 lie outside the list and give -506.
    doc.AddTagAttrib(e.get(), std::wstring(257, L'n'), L"v");
    EXPECT_EQ(0, doc.GetTagAttrib(e.get(), 0, name, value));
    EXPECT_EQ("n", name);
    EXPECT_EQ("\xe2\x82\xac", value);
    EXPECT_EQ(-513, doc.GetTagAttrib(e.get(), 1, name, value));
    EXPECT_EQ(-506, doc.GetTagAttrib(e.get(), 2, name, value));
    EXPECT_EQ(-506, doc.GetTagAttrib(e.get(), -1, name, value));
    EXPECT_EQ(-512, doc.GetTagAttrib(nullptr, 0, name, value));
}

TEST(XmlReader, ReadDocLoadsWholeFileAndDropsTree) {
    TempDir dir;
    const std::string path = dir.file("r.xml");
    // U+00E9 takes bytes 99 and 100, across the first 100-byte boundary.
    std::string head = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<r>";
    // head is 59 bytes long, so 99 - 59 = 40 letters x bring the text to 99 bytes, and the two
    // bytes of U+00E9 land at offsets 99 and 100. Decoding each 100-byte piece by itself would
    // break the character, and the comparison at the end would show it.
    const std::string value = std::string(99 - head.size(), 'x') + "\xc3\xa9" + std::string(300, 'y');
    writeFile(path, head + value + "</r>\n");
    Doc doc;
    // Gives the tree a root, so that the count of 0 after the load proves the old tree was dropped
    // and none was built from the file.
    doc.AddTagItem(nullptr, doc.BuildTag(L"old", false, true));
    loadFile(doc, path);
    EXPECT_EQ(0u, doc.rootCount());
    EXPECT_EQ(L"yes", doc.standalone());
    Item r(doc.FindTag(L"r", false, false, false));
    ASSERT_TRUE(r);
    EXPECT_EQ(W(value), r->sTagValue);
}

// The configuration file's way of reading: a data block found by attribute
// value becomes the window, and its pages are searched inside it.
TEST(XmlReader, WindowConfinesSearch) {
    Doc doc;
    loadFile(doc, dataFile("readerConfig.xml"));
    // The last two arguments are "search inside the window" and "save the result as the window".
    // This call looks through the whole text and saves the RAM block.
    Item ram(doc.FindTag(L"data-array", L"name", L"Reader RAM-Parameter", false, true));
    ASSERT_TRUE(ram);
    EXPECT_EQ(0, doc.GetLastError());
    EXPECT_EQ(L"6", attr(ram.get(), L"blocks"));

    Item cfg0(doc.FindTag(L"CFG0", true, false, false));
    ASSERT_TRUE(cfg0);
    EXPECT_EQ(L"80", attr(cfg0.get(), L"b0"));  // the RAM page, not the EEPROM one
    EXPECT_EQ(16u, cfg0->aTagAttribs.size());
    // The same name is found two lines on without the window flag. That call saves nothing, so the
    // RAM block is still the window afterwards.
    EXPECT_EQ(nullptr, doc.FindTag(L"CFG1", true, false, false));  // only in the EEPROM block
    EXPECT_EQ(-503, doc.GetLastError());
    Item cfg1(doc.FindTag(L"CFG1", false, false, false));
    ASSERT_TRUE(cfg1);

    // A failed search leaves the window where it was.
    EXPECT_EQ(nullptr, doc.FindTag(L"data-array", L"name", L"nothing", false, true));
    // A search by attribute reports a miss as -506, a search by name alone as -503.
    EXPECT_EQ(-506, doc.GetLastError());
    Item cfg2(doc.FindTag(L"CFG2", true, false, false));
    ASSERT_TRUE(cfg2);
    EXPECT_EQ(L"A0", attr(cfg2.get(), L"b0"));

    // Finds the first data-array with a blocks attribute, whatever its value. That is the EEPROM
    // block, although the RAM block is the window, because the window flag is off. Saving it
    // replaces the window, which the search for CFG5 then depends on.
    Item eeprom(doc.FindTag(L"data-array", L"blocks", false, true));
    ASSERT_TRUE(eeprom);
    EXPECT_EQ(L"Reader EEPROM-Parameter", attr(eeprom.get(), L"name"));
    Item cfg5(doc.FindTag(L"CFG5", true, false, false));
    EXPECT_TRUE(cfg5);
    Item program(doc.FindTag(L"program-name", false, false, false));
    ASSERT_TRUE(program);
    EXPECT_EQ(L"test & check", program->sTagValue);
}

TEST(XmlReader, WindowEndsAtMatchingEndTag) {
    Doc doc;
    // The outer element holds another of its own name. A window cut at the first "</a>" would end
    // before the b with "x", and the search below would find nothing.
    doc.LoadStream(L"<r><a><a>in</a><b>x</b></a><b>out</b></r>");
    Item outer(doc.FindTag(L"a", false, true, false));
    ASSERT_TRUE(outer);
    Item b(doc.FindTag(L"b", true, false, false));
    ASSERT_TRUE(b);
    EXPECT_EQ(L"x", b->sTagValue);
}

TEST(XmlReader, NextWalksElementsOfOneName) {
    Doc doc;
    doc.LoadStream(L"<r><i n=\"1\"/><x/><i n=\"2\">t</i><i n=\"3\"/></r>");
    std::vector<std::wstring> seen;
    // The last argument continues from the saved element, so each step must also save its result;
    // otherwise the next step would have no new place to go on from.
    for (Item i(doc.FindTag(L"i", false, true, false)); i; i.reset(doc.FindTag(L"i", false, true, true))) {
        seen.push_back(attr(i.get(), L"n"));
        // Ends the test if the search stops advancing, which would otherwise loop forever.
        ASSERT_LT(seen.size(), 5u);
    }
    EXPECT_EQ(-503, doc.GetLastError());
    EXPECT_EQ((std::vector<std::wstring>{L"1", L"2", L"3"}), seen);
}

// Attribute searches move past elements without the attribute, also when
// no window is saved.
TEST(XmlReader, AttributeSearchSkipsOtherElements) {
    Doc doc;
    doc.LoadStream(L"<r><i/><i k=\"a\"/><i k=\"b\">v</i><i k=\"c\"/></r>");
    // The first i has no k, so the search has to go on to the second instead of failing at the
    // first element of that name.
    Item k(doc.FindTag(L"i", L"k", false, false));
    ASSERT_TRUE(k);
    EXPECT_EQ(L"a", attr(k.get(), L"k"));
    Item b(doc.FindTag(L"i", L"k", L"b", false, false));
    ASSERT_TRUE(b);
    EXPECT_EQ(L"v", b->sTagValue);
    // Elements named i exist, but none carries z, and the code is -506 as for a value that does
    // not occur.
    EXPECT_EQ(nullptr, doc.FindTag(L"i", L"z", false, true));
    EXPECT_EQ(-506, doc.GetLastError());
    EXPECT_EQ(nullptr, doc.FindTag(L"i", L"k", L"d", false, true));
    EXPECT_EQ(-506, doc.GetLastError());
}

// Each document keeps its own window; a new text starts without one.
TEST(XmlReader, WindowsBelongToTheirDocument) {
    Doc a, b;
    a.LoadStream(L"<r><w><c>a-inner</c></w><c>a-outer</c></r>");
    b.LoadStream(L"<r><c>b-first</c><w><c>b-inner</c></w></r>");
    // Both windows are saved before either is used. The w element starts at index 3 in one text
    // and at 17 in the other, so a window shared between documents would send the search in a to
    // the wrong place.
    Item wa(a.FindTag(L"w", false, true, false));
    Item wb(b.FindTag(L"w", false, true, false));
    ASSERT_TRUE(wa && wb);
    Item ca(a.FindTag(L"c", true, false, false));
    Item cb(b.FindTag(L"c", true, false, false));
    ASSERT_TRUE(ca && cb);
    EXPECT_EQ(L"a-inner", ca->sTagValue);
    EXPECT_EQ(L"b-inner", cb->sTagValue);

    // The new text contains a c, so -503 can only come from the missing window: loading has
    // dropped the old one, and a search inside the window does not fall back to the whole text.
    a.LoadStream(L"<r><c>x</c></r>");
    EXPECT_EQ(nullptr, a.FindTag(L"c", true, false, false));
    EXPECT_EQ(-503, a.GetLastError());
}

// The content of the saved window in one pass: each child element in
// order, null for what is no readable element; comments are passed over
// and a visit result ends the walk.
TEST(XmlReader, WalkWindowVisitsEachChildOnce) {
    Doc doc;
    doc.LoadStream(L"<r><w>\n<a x=\"1\"/>\n<!-- c -->\n<b><a/></b>text<c y=\"2>\n</w><a/></r>");
    EXPECT_EQ(-503, doc.WalkWindow([](std::unique_ptr<_KELM_XML_TREEITEM>) { return 0; }));  // no window yet
    Item w(doc.FindTag(L"w", false, true, false));
    ASSERT_TRUE(w);
    std::vector<std::wstring> seen;
    // The callback receives ownership, and the element is freed when the call returns. For this
    // reason the name and the attribute count are copied into a string such as "a:1".
    auto record = [&](std::unique_ptr<_KELM_XML_TREEITEM> item) {
        seen.push_back(item ? item->sTagName + L":" + std::to_wstring(item->aTagAttribs.size()) : L"-");
        return 0;
    };
    EXPECT_EQ(0, doc.WalkWindow(record));
    // The a inside b is not visited, as the walk stays at the level of direct children. The two
    // dashes stand for the loose "text" and for the start tag of c, whose quote is never closed.
    EXPECT_EQ((std::vector<std::wstring>{L"a:1", L"b:0", L"-", L"-"}), seen);
    seen.clear();
    // The callback stops at its second visit, so two entries are seen instead of four. The code it
    // returns becomes the result of WalkWindow and the last error. Starting again at a:1 shows
    // that the first walk left the window in place.
    EXPECT_EQ(-524, doc.WalkWindow([&](std::unique_ptr<_KELM_XML_TREEITEM> item) {
        record(std::move(item));
        return seen.size() == 2 ? -524 : 0;
    }));
    EXPECT_EQ(2u, seen.size());
    EXPECT_EQ(-524, doc.GetLastError());

    Doc empty;
    empty.LoadStream(L"<r><w/><v>\n</v></r>");
    for (const wchar_t* name : {L"w", L"v"}) {
        Item found(empty.FindTag(name, false, true, false));
        ASSERT_TRUE(found);
        // A single visit would end the walk with -1, so the result 0 proves that neither the
        // self-closing element nor one holding just a line break leads to a call.
        EXPECT_EQ(0, empty.WalkWindow([](std::unique_ptr<_KELM_XML_TREEITEM>) { return -1; }));
    }
}
