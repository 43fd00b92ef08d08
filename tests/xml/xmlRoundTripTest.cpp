// Every text the writer takes as an element value or an attribute value is
// read back unchanged from the file, by the window search and by the level
// search, and the file is well-formed for xmllint; a text XML cannot carry
// is refused when it is set.
#include <gtest/gtest.h>

#include <string>

#include "xmlTestUtil.h"

using namespace xmltest;

namespace {

const struct TextCase {
    const char* label;
    std::wstring text;
} kTexts[] = {
    {"empty", L""},
    {"line feed", L"\n"},
    {"cr lf", L"\r\n"},
    {"carriage return", L"\r"},
    {"blanks around a line feed", L"  \n  "},
    {"tabs around a line feed", L"\t\n\t"},
    {"two line feeds", L"\n\n"},
    {"blank", L" "},
    {"tab", L"\t"},
    {"lines", L"line1\nline2\n"},
    {"leading line feed", L"\ntext"},
    {"references as text", L"&amp; &lt; &#65; &bogus;"},
    {"markup as text", L"<a>x</a> <!-- c --> <![CDATA[y]]>"},
    {"cdata end", L"]]>"},
    {"quotes", L"say \"hi\" 'there'"},
    {"byte order mark", L"\uFEFFx"},
    {"line separator", L"a\u2028b"},
    {"outside the basic plane", L"\U0001F600\U00010000"},
    {"format characters", L"%s %n %%"},
};

TEST(XmlRoundTrip, EveryValueAndAttributeReadsBackFromTheFile) {
    TempDir dir;
    const bool haveXmllint = run("command -v xmllint >/dev/null && echo y").out == "y\n";
    for (const TextCase& c : kTexts) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.file("doc.xml");
        {
            Doc doc;
            _KELM_XML_TREEITEM* root = doc.BuildTag(L"r", true, false);
            ASSERT_EQ(0, doc.AddTagItem(nullptr, root));
            _KELM_XML_TREEITEM* before = doc.BuildTag(L"before", false, false);
            ASSERT_EQ(0, doc.AddTagItem(root, before));
            ASSERT_EQ(0, doc.AddTagValue(before, L"1"));
            _KELM_XML_TREEITEM* value = doc.BuildTag(L"v", false, false);
            ASSERT_EQ(0, doc.AddTagItem(root, value));
            ASSERT_EQ(0, doc.AddTagValue(value, c.text));
            _KELM_XML_TREEITEM* attrib = doc.BuildTag(L"a", false, true);
            ASSERT_EQ(0, doc.AddTagItem(root, attrib));
            ASSERT_EQ(0, doc.AddTagAttrib(attrib, L"x", c.text));
            ASSERT_EQ(0, doc.OpenDoc(path.c_str(), "w", false));
            ASSERT_EQ(0, doc.WriteDoc());
            doc.CloseDoc();
        }
        if (haveXmllint) {
            EXPECT_EQ(0, xmllint(path)) << readFile(path);
        }

        Doc doc;
        ASSERT_EQ(0, doc.OpenDoc(path.c_str(), "r", false));
        ASSERT_EQ(0, doc.ReadDoc());
        doc.CloseDoc();
        Item value(doc.FindTag(L"v", false, false, false));
        ASSERT_TRUE(value);
        EXPECT_EQ(c.text, value->sTagValue);
        Item attrib(doc.FindTag(L"a", L"x", false, false));
        ASSERT_TRUE(attrib);
        ASSERT_EQ(1u, attrib->aTagAttribs.size());
        EXPECT_EQ(c.text, attrib->aTagAttribs[0]->sAttribValue);
        // The level search, which the update files are read with.
        Item root(doc.FindTag(L"r", 0u, false));
        ASSERT_TRUE(root);
        Item byLevel(doc.FindTag(L"v", 1u, false));
        ASSERT_TRUE(byLevel);
        EXPECT_EQ(c.text, byLevel->sTagValue);
        Item after(doc.FindTag(L"a", 1u, false));
        ASSERT_TRUE(after) << "the value does not swallow the next element";
    }
}

// A container keeps its children: white space beside them is layout, not
// the container's value.
TEST(XmlRoundTrip, ContainerOfLeavesHasNoValue) {
    Doc doc;
    doc.LoadStream(L"<r>\n<v>\n</v>\n<w> </w>\n</r>\n");
    Item root(doc.FindTag(L"r", false, false, false));
    ASSERT_TRUE(root);
    EXPECT_EQ(L"", root->sTagValue);
    EXPECT_TRUE(root->bContainer);
    Item v(doc.FindTag(L"v", false, false, false));
    ASSERT_TRUE(v);
    EXPECT_EQ(L"\n", v->sTagValue);
    EXPECT_FALSE(v->bContainer);
}

// Texts XML cannot carry are refused when set, and nothing of them is kept.
TEST(XmlRoundTrip, TextsXmlCannotCarryAreRefused) {
    const std::wstring refused[] = {std::wstring(1, L'\0'), L"a\x01" L"b", L"\x1B[0m", std::wstring(1, wchar_t(0xD800)),
                                    std::wstring(1, wchar_t(0xFFFE)), std::wstring(1, wchar_t(0x110000))};
    for (const std::wstring& text : refused) {
        SCOPED_TRACE(static_cast<unsigned>(text[text.size() > 1 ? 1 : 0]));
        Doc doc;
        Item item(doc.BuildTag(L"v", false, false));
        ASSERT_TRUE(item);
        ASSERT_EQ(0, doc.AddTagValue(item.get(), L"kept"));
        EXPECT_NE(0, doc.AddTagValue(item.get(), text));
        EXPECT_EQ(L"kept", item->sTagValue);
        EXPECT_NE(0, doc.AddTagAttrib(item.get(), L"x", text));
        EXPECT_TRUE(item->aTagAttribs.empty());
    }
}

}  // namespace
