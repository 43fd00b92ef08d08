// The window search by attribute on deep documents and on nested elements of
// the name searched. Expected results are read off the documents: the first
// element of the name in document order whose start tag carries the
// attribute and whose own end tag lies within the search range.
#include <vector>

#include "xmlTestUtil.h"

using namespace xmltest;

namespace {

// Deep enough that a search re-reading each nested element to its end would
// take minutes; a single pass takes milliseconds, also under AddressSanitizer.
constexpr int kDepth = 40000;

std::wstring attr(const _KELM_XML_TREEITEM* e, const std::wstring& name) {
    for (const _KELM_XML_ATTRIBUTE* a : e->aTagAttribs) {
        if (a->sAttribName == name) return a->sAttribValue;
    }
    return L"-";
}

// "<r>", depth times open, the bottom text, depth times close, then tail and "</r>".
std::wstring nested(const std::wstring& open, const std::wstring& bottom, const std::wstring& close,
                    const std::wstring& tail = L"") {
    std::wstring t = L"<r>";
    t.reserve((open.size() + close.size()) * kDepth + bottom.size() + tail.size() + 8);
    for (int i = 0; i < kDepth; ++i) t += open;
    t += bottom;
    for (int i = 0; i < kDepth; ++i) t += close;
    return t + tail + L"</r>";
}

// The id of the element an attribute search returns, or its code.
std::wstring found(Doc& doc, _KELM_XML_TREEITEM* e) {
    Item item(e);
    if (!item) return L"<" + std::to_wstring(doc.GetLastError()) + L">";
    EXPECT_EQ(0, doc.GetLastError());
    return attr(item.get(), L"id");
}

}  // namespace

TEST(XmlSearchDepth, DeepNestingCarrierAtTheBottom) {
    Doc doc;
    doc.LoadStream(nested(L"<a>", L"<a id=\"bottom\" x=\"1\">v</a>", L"</a>", L"<a id=\"after\" x=\"1\"/>"));
    Item e(doc.FindTag(L"a", L"x", false, false));
    ASSERT_TRUE(e);
    EXPECT_EQ(0, doc.GetLastError());
    EXPECT_EQ(L"a", e->sTagName);
    EXPECT_EQ(L"bottom", attr(e.get(), L"id"));
    EXPECT_EQ(L"v", e->sTagValue);
    EXPECT_EQ(2u, e->aTagAttribs.size());

    // By value, saved as the window: the window is the bottom element only.
    EXPECT_EQ(L"bottom", found(doc, doc.FindTag(L"a", L"x", L"1", false, true)));
    EXPECT_EQ(L"bottom", found(doc, doc.FindTag(L"a", L"id", true, false)));
    EXPECT_EQ(L"<-506>", found(doc, doc.FindTag(L"a", L"id", L"after", true, false)));
    EXPECT_EQ(L"after", found(doc, doc.FindTag(L"a", L"id", L"after", false, false)));
    EXPECT_EQ(L"<-506>", found(doc, doc.FindTag(L"a", L"x", L"2", false, false)));
}

TEST(XmlSearchDepth, DeepNestingWithoutCarrier) {
    Doc doc;
    doc.LoadStream(nested(L"<a>", L"<a id=\"bottom\"/>", L"</a>"));
    EXPECT_EQ(L"<-506>", found(doc, doc.FindTag(L"a", L"x", false, false)));
    EXPECT_EQ(L"<-506>", found(doc, doc.FindTag(L"a", L"x", L"1", false, true)));
    EXPECT_EQ(L"bottom", found(doc, doc.FindTag(L"a", L"id", false, false)));

    // Also when the nested elements never end.
    std::wstring open(L"<r>");
    for (int i = 0; i < kDepth; ++i) open += L"<a>";
    doc.LoadStream(open);
    EXPECT_EQ(L"<-506>", found(doc, doc.FindTag(L"a", L"x", false, false)));
    doc.LoadStream(open + L"<a id=\"bottom\" x=\"1\"/>");
    EXPECT_EQ(L"bottom", found(doc, doc.FindTag(L"a", L"x", false, false)));
}

// Every element carries the attribute: the outermost comes first, and its
// window reaches its own end tag, not the first end tag of the name.
TEST(XmlSearchDepth, DeepNestingAllCarriers) {
    Doc doc;
    doc.LoadStream(nested(L"<a x=\"1\">", L"<a id=\"bottom\" x=\"1\"/>", L"</a>", L"<b/>"));
    Item outer(doc.FindTag(L"a", L"x", false, true));
    ASSERT_TRUE(outer);
    EXPECT_EQ(L"-", attr(outer.get(), L"id"));
    EXPECT_EQ(L"", outer->sTagValue);
    EXPECT_FALSE(outer->bEmpty);
    EXPECT_EQ(L"bottom", found(doc, doc.FindTag(L"a", L"id", true, false)));
    EXPECT_EQ(nullptr, Item(doc.FindTag(L"b", true, false, false)));  // behind the outer end tag
    EXPECT_EQ(-503, doc.GetLastError());
    EXPECT_NE(nullptr, Item(doc.FindTag(L"b", false, false, false)));
}

// Comments, processing instructions and CDATA sections that never end are
// skipped one character at a time; many of them are still read in one pass.
TEST(XmlSearchDepth, ManyUnterminatedMarkups) {
    for (const wchar_t* opener : {L"<!--", L"<?p ", L"<![CDATA["}) {
        SCOPED_TRACE(N(opener));
        std::wstring t = L"<r>";
        for (int i = 0; i < kDepth; ++i) t += opener;
        t += L"<a id=\"1\"/><a id=\"2\" x=\"1\"/></r>";
        Doc doc;
        doc.LoadStream(t);
        EXPECT_EQ(L"2", found(doc, doc.FindTag(L"a", L"x", false, false)));
        EXPECT_EQ(L"1", found(doc, doc.FindTag(L"a", false, false, false)));
        Item r(doc.FindTag(L"r", 0u, false));
        ASSERT_TRUE(r);
        EXPECT_EQ(L"2", found(doc, doc.FindTag(L"a", L"x", 1u, false)));
    }
}

struct AttribCase {
    const char* label;
    const wchar_t* text;
    const wchar_t* window;  // element first saved as the window (plain search), or none
    const wchar_t* attrib;
    const wchar_t* value;   // none: any value
    bool inWindow;
    const wchar_t* id;      // id of the element found; none: not found (-506)
};

void PrintTo(const AttribCase& c, std::ostream* os) { *os << c.label; }

class XmlAttribSearch : public ::testing::TestWithParam<AttribCase> {};

// FindTag(L"a", attrib[, value], inWindow, false).
TEST_P(XmlAttribSearch, FindsFirstCarrierInRange) {
    const AttribCase& c = GetParam();
    Doc doc;
    doc.LoadStream(c.text);
    if (c.window != nullptr) {
        ASSERT_TRUE(Item(doc.FindTag(c.window, false, true, false)));
    }
    Item e(c.value != nullptr ? doc.FindTag(L"a", c.attrib, c.value, c.inWindow, false)
                              : doc.FindTag(L"a", c.attrib, c.inWindow, false));
    if (c.id == nullptr) {
        EXPECT_FALSE(e);
        EXPECT_EQ(-506, doc.GetLastError());
        return;
    }
    ASSERT_TRUE(e) << doc.GetLastError();
    EXPECT_EQ(0, doc.GetLastError());
    EXPECT_EQ(L"a", e->sTagName);
    EXPECT_EQ(c.id, attr(e.get(), L"id"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XmlAttribSearch,
    ::testing::Values(
        AttribCase{"inner_carrier_in_plain_outer", L"<r><a id=\"1\"><a id=\"2\" x=\"1\">v</a></a></r>", nullptr, L"x",
                   nullptr, false, L"2"},
        AttribCase{"outer_carrier_first", L"<r><a id=\"1\" x=\"1\"><a id=\"2\" x=\"1\"/></a></r>", nullptr, L"x",
                   nullptr, false, L"1"},
        AttribCase{"value_picks_inner", L"<r><a id=\"1\" x=\"1\"><a id=\"2\" x=\"2\"/></a></r>", nullptr, L"x", L"2",
                   false, L"2"},
        AttribCase{"nested_before_later_sibling", L"<r><a id=\"1\"><a id=\"2\" x=\"1\"/></a><a id=\"3\" x=\"1\"/></r>",
                   nullptr, L"x", nullptr, false, L"2"},
        AttribCase{"after_nested_plain_elements", L"<r><a><a><a/></a></a><a id=\"4\" x=\"1\"/></r>", nullptr, L"x",
                   nullptr, false, L"4"},
        AttribCase{"unended_outer_carrier", L"<r><a id=\"1\" x=\"1\"><a id=\"2\" x=\"1\"/></r>", nullptr, L"x", nullptr,
                   false, L"2"},
        AttribCase{"unreadable_start_tag", L"<r><a id=\"1\" x=\"1\" y>t</a><a id=\"2\" x=\"1\"/></r>", nullptr, L"x",
                   nullptr, false, L"2"},
        AttribCase{"other_name_carries", L"<r><b x=\"1\"><a id=\"1\"/></b><a id=\"2\" x=\"1\"/></r>", nullptr, L"x",
                   nullptr, false, L"2"},
        AttribCase{"no_carrier", L"<r><a id=\"1\"><a id=\"2\" y=\"1\"/></a></r>", nullptr, L"x", nullptr, false,
                   nullptr},
        // Inside a saved window, which starts with the saved element's own start tag.
        AttribCase{"window_confines", L"<r><w><a id=\"1\"/></w><a id=\"2\" x=\"1\"/></r>", L"w", L"x", nullptr, true,
                   nullptr},
        AttribCase{"window_ignored_without_flag", L"<r><w><a id=\"1\"/></w><a id=\"2\" x=\"1\"/></r>", L"w", L"x",
                   nullptr, false, L"2"},
        AttribCase{"window_finds_inside",
                   L"<r><a id=\"0\" x=\"1\"/><w><a id=\"1\"/><a id=\"2\" x=\"1\"/></w><a id=\"3\" x=\"1\"/></r>", L"w",
                   L"x", nullptr, true, L"2"},
        AttribCase{"window_is_own_carrier", L"<r><a id=\"1\" x=\"1\"><a id=\"2\" x=\"1\"/></a></r>", L"a", L"x",
                   nullptr, true, L"1"},
        AttribCase{"carrier_ending_behind_window",
                   L"<r><w><a id=\"1\" x=\"1\"><a id=\"2\" x=\"1\"/></w></a></r>", L"w", L"x", nullptr, true, L"2"},
        AttribCase{"only_carrier_ends_behind_window", L"<r><w><a id=\"1\" x=\"1\"></w></a></r>", L"w", L"x", nullptr,
                   true, nullptr}),
    [](const ::testing::TestParamInfo<AttribCase>& info) { return std::string(info.param.label); });

// The window saved by an attribute search is the element found, up to its
// own end tag.
TEST(XmlSearchDepth, WindowOfNestedCarrier) {
    Doc doc;
    doc.LoadStream(L"<r><a id=\"1\" x=\"1\"><a id=\"2\" x=\"1\">v</a>\n</a><a id=\"3\"/></r>");
    Item outer(doc.FindTag(L"a", L"x", false, true));
    ASSERT_TRUE(outer);
    EXPECT_EQ(L"1", attr(outer.get(), L"id"));
    EXPECT_EQ(L"", outer->sTagValue);
    EXPECT_FALSE(outer->bContainer);  // no line feed right behind the start tag
    EXPECT_EQ(L"2", found(doc, doc.FindTag(L"a", L"id", L"2", true, false)));
    EXPECT_EQ(L"<-506>", found(doc, doc.FindTag(L"a", L"id", L"3", true, false)));
    EXPECT_EQ(L"3", found(doc, doc.FindTag(L"a", L"id", L"3", false, false)));
}

// Walking the elements of a name with bNext, each saved as the window, and
// asking each for the first carrier it holds; and the level search walking
// carriers among children that hold nested elements of the name.
TEST(XmlSearchDepth, NextMatchIteration) {
    Doc doc;
    doc.LoadStream(L"<r><a id=\"1\" x=\"1\"><a id=\"2\"/><a id=\"3\" x=\"1\"/></a><a id=\"4\"><a id=\"5\" x=\"1\"/></a></r>");
    std::vector<std::wstring> seen;
    for (Item a(doc.FindTag(L"a", false, true, false)); a; a.reset(doc.FindTag(L"a", false, true, true))) {
        seen.push_back(attr(a.get(), L"id") + L":" + found(doc, doc.FindTag(L"a", L"x", true, false)));
        ASSERT_LT(seen.size(), 6u);
    }
    EXPECT_EQ((std::vector<std::wstring>{L"1:1", L"2:<-506>", L"3:3", L"4:5", L"5:5"}), seen);

    Item r(doc.FindTag(L"r", 0u, false));
    ASSERT_TRUE(r);
    EXPECT_EQ(L"1", found(doc, doc.FindTag(L"a", L"x", 1u, true)));
    EXPECT_EQ(L"<-506>", found(doc, doc.FindTag(L"a", L"x", 1u, true)));  // 4 has none, 5 is a grandchild
}
