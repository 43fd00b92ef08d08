// The search by nesting level.
#include <vector>

#include "xmlTestUtil.h"

using namespace xmltest;

namespace {

// Checks the FindTag overloads that take a nesting level. A search at level n looks among the
// children of the element found at level n-1, so the tests find the ancestors first and then go
// down. With next set it goes on from the place reached at that level, otherwise it starts at the
// parent's beginning. A miss gives null and leaves its code in GetLastError; value and attr turn
// hits and misses into strings that can be compared.
std::wstring attr(const _KELM_XML_TREEITEM* e, const std::wstring& name) {
    for (const _KELM_XML_ATTRIBUTE* a : e->aTagAttribs) {
        if (a->sAttribName == name) return a->sAttribValue;
    }
    return L"-";
}

// The value of an element found by the level search, or "" with its code.
std::wstring value(Doc& doc, const std::wstring& name, unsigned level, bool next) {
    Item e(doc.FindTag(name, level, next));
    // The code must be read before another search replaces it. The brackets tell a miss from
    // element text: "<-503>" against "1".
    if (!e) return L"<" + std::to_wstring(doc.GetLastError()) + L">";
    return e->sTagValue;
}

}  // namespace

TEST(XmlLevel, Limits) {
    Doc doc;
    doc.LoadStream(L"<r><a>1</a></r>");
    EXPECT_EQ(nullptr, doc.FindTag(L"a", 1u, false));  // no level 0 yet
    EXPECT_EQ(-503, doc.GetLastError());
    EXPECT_EQ(nullptr, doc.FindTag(L"r", 15u, false));
    EXPECT_EQ(-521, doc.GetLastError());
    EXPECT_EQ(nullptr, doc.FindTag(L"", 0u, false));
    EXPECT_EQ(-519, doc.GetLastError());
    Item r1(doc.FindTag(L"r", 0u, false));
    // The only r is found again although next is set: the search before it, without next, has not
    // used it up.
    Item r2(doc.FindTag(L"r", 0u, true));
    ASSERT_TRUE(r1 && r2);
    EXPECT_EQ(L"1", value(doc, L"a", 1, true));
    EXPECT_EQ(L"<-503>", value(doc, L"a", 0, false));  // not a top-level element

    doc.LoadStream(L"<r><a$/></r>");
    Item r(doc.FindTag(L"r", 0u, false));
    // The malformed name a$ is reported as -504, not as the -503 of an element that is merely
    // absent.
    EXPECT_EQ(L"<-504>", value(doc, L"a", 1, false));
}

TEST(XmlLevel, WalksChildrenInOrder) {
    Doc doc;
    doc.LoadStream(L"<r>\n<a>1</a>\n<b>2</b>\n<c>3</c>\n</r>\n");
    Item r(doc.FindTag(L"r", 0u, false));
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->bContainer);
    EXPECT_EQ(L"1", value(doc, L"a", 1, true));
    // The miss leaves the place after a, so b is still found next.
    EXPECT_EQ(L"<-503>", value(doc, L"zz", 1, true));  // an absent optional element
    EXPECT_EQ(L"2", value(doc, L"b", 1, true));
    EXPECT_EQ(L"<-503>", value(doc, L"a", 1, true));   // never goes back
    EXPECT_EQ(L"3", value(doc, L"c", 1, true));
    EXPECT_EQ(L"<-503>", value(doc, L"c", 1, true));
    EXPECT_EQ(L"1", value(doc, L"a", 1, false));       // from the parent's start again
}

TEST(XmlLevel, EmptyElementsAreWalkedOnce) {
    Doc doc;
    doc.LoadStream(L"<r><i n=\"1\"/><i/><i n=\"3\"/></r>");
    Item r(doc.FindTag(L"r", 0u, false));
    int found = 0;
    while (Item i{doc.FindTag(L"i", 1u, true)}) {
        EXPECT_TRUE(i->bEmpty);
        // Ends the test if the search stops advancing, which would otherwise loop forever.
        ASSERT_LT(++found, 4);
    }
    EXPECT_EQ(3, found);
    EXPECT_EQ(-503, doc.GetLastError());
}

// A level means direct children: an element of the name deeper down is not
// taken for a child.
TEST(XmlLevel, OnlyDirectChildren) {
    Doc doc;
    doc.LoadStream(L"<r><x><b>deep</b></x><b>child</b></r>");
    Item r(doc.FindTag(L"r", 0u, false));
    // The b inside x comes first in the text but lies at level 2, so it is passed over.
    EXPECT_EQ(L"child", value(doc, L"b", 1, false));
    Item x(doc.FindTag(L"x", 1u, false));
    ASSERT_TRUE(x);
    EXPECT_EQ(L"deep", value(doc, L"b", 2, false));
    EXPECT_EQ(L"<-503>", value(doc, L"b", 3, false));  // b is empty of children
}

TEST(XmlLevel, ReadsUpdateFileInOrder) {
    Doc doc;
    ASSERT_EQ(0, doc.OpenDoc(dataFile("update.xml").c_str(), "r", false));
    ASSERT_EQ(0, doc.ReadDoc());
    doc.CloseDoc();
    EXPECT_EQ(L"<-503>", value(doc, L"reader", 0, false));  // only inside a comment at the top
    Item root(doc.FindTag(L"firmware-update", 0u, false));
    ASSERT_TRUE(root);
    Item header(doc.FindTag(L"file-header", 1u, true));
    ASSERT_TRUE(header);
    EXPECT_EQ(L"Firmware Update File", value(doc, L"document-type", 2, true));
    EXPECT_EQ(L"2.0", value(doc, L"document-version", 2, true));
    Item reader(doc.FindTag(L"reader", 1u, true));
    ASSERT_TRUE(reader);
    EXPECT_EQ(L"91", value(doc, L"reader-type", 2, true));

    std::vector<std::wstring> names, data;
    while (Item c{doc.FindTag(L"controller", 2u, true)}) {
        // Without next, the name is looked for from the start of the controller just found.
        names.push_back(value(doc, L"name", 3, false));
        data.push_back(value(doc, L"data", 3, true));
        // Goes on at level 3 even when the data search before it missed, as it does for BOOT.
        while (Item p{doc.FindTag(L"partition", 3u, true)}) {
            data.push_back(attr(p.get(), L"no") + L":" + value(doc, L"data", 4, true));
        }
    }
    EXPECT_EQ((std::vector<std::wstring>{L"RF", L"ACC", L"BOOT"}), names);
    // BOOT has no data of its own and yields "<-503>", although its partition 1 holds AA== one
    // level deeper.
    EXPECT_EQ((std::vector<std::wstring>{L"QUJD", L"<-503>", L"<-503>", L"1:AA==", L"2:<-503>"}), data);
}

TEST(XmlLevel, ByAttributeName) {
    Doc doc;
    ASSERT_EQ(0, doc.OpenDoc(dataFile("update.xml").c_str(), "r", false));
    ASSERT_EQ(0, doc.ReadDoc());
    Item none(doc.FindTag(L"firmware-update", L"type", 0u, false));
    EXPECT_FALSE(none);
    EXPECT_EQ(-506, doc.GetLastError());
    Item root(doc.FindTag(L"firmware-update", 0u, false));
    Item reader(doc.FindTag(L"reader", 1u, false));
    Item first(doc.FindTag(L"controller", L"type", 2u, true));
    ASSERT_TRUE(first);
    EXPECT_EQ(L"1", attr(first.get(), L"type"));
    // A failed search keeps the place.
    EXPECT_EQ(nullptr, doc.FindTag(L"controller", L"nope", 2u, true));
    EXPECT_EQ(-506, doc.GetLastError());
    Item typed(doc.FindTag(L"controller", L"type", 2u, true));  // skips the one without
    ASSERT_TRUE(typed);
    EXPECT_EQ(L"3", attr(typed.get(), L"type"));
    // The attribute search also sets the parent for level 3: the name comes from the controller of
    // type 3.
    EXPECT_EQ(L"BOOT", value(doc, L"name", 3, false));
    EXPECT_EQ(nullptr, doc.FindTag(L"controller", L"type", 2u, true));
    EXPECT_EQ(-506, doc.GetLastError());
}
