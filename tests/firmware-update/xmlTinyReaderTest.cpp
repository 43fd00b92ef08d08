// The reader over TinyXML on its own, and both readers walking the same
// files with the same calls.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "KELM_XmlParser_TinyReader.h"
#include "xmlFilesTestUtil.h"

using namespace fwxmltest;

namespace {

// On its own this is a text without any element, which the "no element" case below relies on.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n";

// A TinyXML reader over a text, as a file.
void loadText(Parser& p, const testsupport::TempFolder& dir, const std::string& text, const char* root) {
    const std::string path = dir.file("doc.xml");
    writeFile(path, text);
    // A failed ASSERT in a helper ends only the helper: the calling test goes on and its later
    // checks fail as well.
    ASSERT_EQ(0, p.OpenDoc(path.c_str(), "r"));
    ASSERT_EQ(0, p.LoadDoc(root));
}

// Attributes are joined in list order, as in a=1;b=2; so a comparison of the text checks their
// order too.
std::string attributes(const _KELM_XML_TREEITEM& item) {
    std::string out;
    for (const _KELM_XML_ATTRIBUTE* a : item.aTagAttribs) out += N(a->sAttribName) + "=" + N(a->sAttribValue) + ";";
    return out;
}

}  // namespace

TEST(XmlTinyReader, LoadsFilesAndTexts) {
    testsupport::TempFolder dir("kelm-fwxml");
    const std::string path = dir.file("doc.xml");
    Parser p(KELM_XML_READER_TINY);
    EXPECT_EQ(-512, p.LoadDoc());
    EXPECT_EQ(-512, p.lastError);

    writeFile(path, kDecl + "<VARQ><a/></VARQ>");
    ASSERT_EQ(0, p.OpenDoc(path.c_str(), "r"));
    // The file is well-formed, but its root is not the one LoadDoc looks for by default, so the
    // code is -501 and not -515.
    EXPECT_EQ(-501, p.LoadDoc());
    EXPECT_EQ(-512, p.LoadDoc("VARQ"));  // closed after -501
    ASSERT_EQ(0, p.OpenDoc(path.c_str(), "r"));
    EXPECT_EQ(0, p.LoadDoc("VARQ"));
    // Loading again replaces the nodes the cursor pointed to.
    Item a(p.FindTag(L"a", 1, false));
    // This item stays alive across the second load, so its release at the end of the test comes
    // after the nodes it was found in are gone.
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(0, p.LoadDoc("VARQ"));
    Item again(p.FindTag(L"a", 1, false));
    EXPECT_NE(nullptr, again);

    // 100000 start tags without one end tag: the depth must be noticed before the missing end
    // tags, or the code would be -515 instead of -521.
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<ARVO>";
    const struct {
        const char* name;
        std::string text;
        int expected;
    } files[] = {
        {"not well-formed", kDecl + "<ARVO><a></ARVO>", -515},
        {"no element", kDecl, -515},
        {"nested deeper than the parser's stack allows", deep, -521},
    };
    // The file is written and opened anew for each case, so none depends on what the failed load
    // before it left open.
    for (const auto& f : files) {
        writeFile(path, f.text);
        ASSERT_EQ(0, p.OpenDoc(path.c_str(), "r"));
        EXPECT_EQ(f.expected, p.LoadDoc()) << f.name;
    }
    // With this reader OpenDoc succeeds on a missing file; the failure shows only in LoadDoc, with
    // the same code as a text that is not well-formed.
    ASSERT_EQ(0, p.OpenDoc(dir.file("missing.xml").c_str(), "r"));
    EXPECT_EQ(-515, p.LoadDoc());
    const std::string fifo = dir.file("fifo");
    // Opening a FIFO for reading normally blocks until a writer comes. There is none here, so a
    // reader that simply opened the path would hang the test.
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    ASSERT_EQ(0, p.OpenDoc(fifo.c_str(), "r"));
    EXPECT_EQ(-515, p.LoadDoc());  // refused, not waited on

    // A stream without an element gives -503, where a file without one gives -515. The next check
    // shows that a stream may have any root name.
    EXPECT_EQ(-503, p.LoadStream(L"no element here"));
    EXPECT_EQ(-503, p.lastError);
    EXPECT_EQ(0, p.LoadStream(L"<anything x=\"1\"><b/></anything>"));
    EXPECT_EQ(-504, p.LoadStream(L"<anything><b></anything>"));  // not a part of it
    EXPECT_EQ(-521, p.LoadStream(W(deep)));
    // 0xDC00 is half of a surrogate pair and no character by itself, so it has no UTF-8 form to
    // hand to the parser.
    EXPECT_EQ(-516, p.LoadStream(std::wstring(L"<a>") + static_cast<wchar_t>(0xDC00) + L"</a>"));
}

TEST(XmlTinyReader, FindsElementsWithTheCursor) {
    testsupport::TempFolder dir("kelm-fwxml");
    Parser p(KELM_XML_READER_TINY);
    EXPECT_EQ(nullptr, p.FindTag(L"ARVO", 0, false));  // nothing loaded
    EXPECT_EQ(-503, p.lastError);

    loadText(p, dir,
             kDecl + "<ARVO>\n<e a=\"1\" b=\"&quot;2&quot;\" c=\"\xC3\xA4\">(null)</e>\n<e><k>x</k></e>\n"
                     "<e>last<k>y</k></e>\n</ARVO>\n",
             "");
    // A level 2 search runs below the current level 1 element. There is none yet, so it fails
    // although the document holds two k elements.
    EXPECT_EQ(nullptr, p.FindTag(L"k", 2, false));  // level 2 before anything
    EXPECT_EQ(-503, p.lastError);
    Item first(p.FindTag(L"e", 1, false));  // level 1 at once, below the root
    ASSERT_NE(nullptr, first);
    // The element's text in the file is the literal (null), which comes back as an empty value.
    EXPECT_EQ(L"", first->sTagValue);
    EXPECT_EQ("a=1;b=\"2\";c=\xC3\xA4;", attributes(*first));
    EXPECT_FALSE(first->bContainer || first->bEmpty);
    Item second(p.FindTag(L"e", 1, true));
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(L"", second->sTagValue);  // only a child element
    Item third(p.FindTag(L"e", 1, true));
    ASSERT_NE(nullptr, third);
    EXPECT_EQ(L"last", third->sTagValue);
    EXPECT_EQ(nullptr, p.FindTag(L"e", 1, true));  // past the last one
    EXPECT_EQ(-503, p.lastError);
    // The result y, not x, proves that the failed search for a fourth e left the cursor on the
    // third one.
    Item k(p.FindTag(L"k", 2, false));  // the cursor stayed on the last one
    ASSERT_NE(nullptr, k);
    EXPECT_EQ(L"y", k->sTagValue);

    // Elements named e exist but none has the attribute z: that gives -506, while a missing
    // element gives -503.
    EXPECT_EQ(nullptr, p.FindTag(L"e", L"z", 1, false));
    EXPECT_EQ(-506, p.lastError);
    // With next false the search starts again at the first e, although the cursor stood on the
    // third. Its success also sets the -506 back to 0.
    Item withB(p.FindTag(L"e", L"b", 1, false));
    ASSERT_NE(nullptr, withB);
    EXPECT_EQ(0, p.lastError);

    // Handing items back releases them; DeleteXmlTree touches none.
    p.DeleteXmlTree();
    EXPECT_EQ(L"last", third->sTagValue);
    // release() gives up the ownership here, because AddTagItem frees the item in read mode;
    // keeping it would free it twice.
    EXPECT_EQ(0, p.AddTagItem(nullptr, first.release()));
    EXPECT_EQ(0, p.AddTagItem(nullptr, nullptr));

    // A closed document leaves no cursor behind.
    p.reader->CloseDoc();
    EXPECT_EQ(nullptr, p.FindTag(L"k", 2, false));
    EXPECT_EQ(nullptr, p.FindTag(L"e", 1, true));
}

TEST(XmlTinyReader, LevelsUpToNineteen) {
    testsupport::TempFolder dir("kelm-fwxml");
    std::string text = kDecl;
    // Nests 22 elements, l0 to l21, so the levels refused below do exist in the document and only
    // the limit can stop the search.
    for (int d = 0; d <= 21; ++d) text += "<l" + std::to_string(d) + ">";
    for (int d = 21; d >= 0; --d) text += "</l" + std::to_string(d) + ">";
    Parser p(KELM_XML_READER_TINY);
    loadText(p, dir, text, "l0");
    // The levels must be walked in rising order, since each search runs below the element the one
    // before it found.
    for (unsigned d = 0; d <= KELM_XML_TINY_MAX_LEVEL; ++d) {
        Item item(p.FindTag(W("l" + std::to_string(d)), d, false));
        ASSERT_NE(nullptr, item) << d;
    }
    EXPECT_EQ(nullptr, p.FindTag(L"l20", 20, false));
    EXPECT_EQ(-503, p.lastError);
    // 4000000000 does not fit a signed 32-bit number, where it would turn into -294967296 and slip
    // under a check for the upper limit only.
    EXPECT_EQ(nullptr, p.FindTag(L"l21", 4000000000u, true));
    // The cursor is still usable: back up to level 1.
    Item one(p.FindTag(L"l1", 1, false));
    EXPECT_NE(nullptr, one);
}

// Texts come back as they went in: a stream is parsed as UTF-8, and an
// element whose text is not UTF-8 gives -516.
TEST(XmlTinyReader, Utf8Texts) {
    testsupport::TempFolder dir("kelm-fwxml");
    Parser p(KELM_XML_READER_TINY);
    const std::wstring text = W("K\xC3\xA4se \xE4\xB8\xAD");
    ASSERT_EQ(0, p.LoadStream(L"<r><t>" + text + L"</t></r>"));
    Item t(p.FindTag(L"t", 1, false));
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(text, t->sTagValue);

    // 0x80 is a continuation byte without a lead byte, and 0xFF never occurs in UTF-8. The file
    // still loads; the bytes are noticed only when an element is turned into an item.
    loadText(p, dir, kDecl + "<ARVO><t>bad \x80 byte</t><u a=\"\xFF\"/></ARVO>", "");
    EXPECT_EQ(nullptr, p.FindTag(L"t", 1, false));
    EXPECT_EQ(-516, p.lastError);
    // This element has no text, so the code comes from its attribute value alone.
    EXPECT_EQ(nullptr, p.FindTag(L"u", 1, false));
    EXPECT_EQ(-516, p.lastError);
}

namespace {

// One FindTag call. What it finds depends on the cursor left by the steps before it, so steps
// cannot be moved or dropped singly.
struct Step {
    const wchar_t* name;
    unsigned int level;
    bool next;
    const wchar_t* attribute;  // null: the search without attribute
};

// What one find gave: found or not, the item's name, text and attributes,
// and the code.
std::string outcome(Parser& p, const Step& s) {
    Item item(s.attribute != nullptr ? p.FindTag(s.name, s.attribute, s.level, s.next)
                                     : p.FindTag(s.name, s.level, s.next));
    if (!item) return "none " + std::to_string(p.lastError);
    // The code is part of a successful outcome too, so a reader that leaves an old error standing
    // after a find differs from the other.
    return N(item->sTagName) + " [" + N(item->sTagValue) + "] " + attributes(*item) + " " +
           std::to_string(p.lastError);
}

}  // namespace

TEST(XmlReaders, BothWalkUpdateFilesAlike) {
    // The comments between elements, the entity, the data over several lines and the empty element
    // are places where two parsers could easily differ.
    const std::string v2 = kDecl +
        "<!-- written by hand -->\n<VARQ>\n<file-header>\n"
        "<document-type>Reader Firmware Update File</document-type>\n"
        "<document-version>2.0</document-version>\n</file-header>\n"
        "<reader>\n<reader-type>1234</reader-type>\n"
        "<min-firmware-version controller-type=\"RFC\">1.2.3</min-firmware-version>\n"
        "<!-- the ACC one -->\n"
        "<min-firmware-version controller-type=\"ACC\">2.0.1</min-firmware-version>\n"
        "<optional>first &amp; only</optional>\n</reader>\n"
        "<controller type=\"2\" sub-type=\"0\">\n<firmware-version>01.02.03</firmware-version>\n"
        "<data-length>0</data-length>\n"
        "<partition no=\"0\">\n<checksum>11</checksum>\n<data>QUJD</data>\n</partition>\n"
        "<partition no=\"1\">\n<checksum>22</checksum>\n<data>\nREVG\nR0g=\n</data>\n</partition>\n"
        "</controller>\n"
        "<controller type=\"3\">\n<firmware-version>2.0.0</firmware-version>\n<data-length>4</data-length>\n"
        "<data>AAECAw==</data>\n<flags/>\n</controller>\n</VARQ>\n";
    // Some steps miss on purpose, such as the third min-firmware-version. The search for optional
    // right after it still succeeds, because a miss keeps the cursor in place.
    const std::vector<Step> walk = {
        {L"VARQ", 0, false, nullptr},
        {L"file-header", 1, false, nullptr},
        {L"document-type", 2, false, nullptr},
        {L"document-version", 2, true, nullptr},
        {L"reader", 1, true, nullptr},
        {L"reader-type", 2, false, nullptr},
        {L"min-firmware-version", 2, true, nullptr},
        {L"min-firmware-version", 2, true, nullptr},
        {L"min-firmware-version", 2, true, nullptr},
        {L"optional", 2, true, nullptr},
        {L"controller", 1, true, nullptr},
        {L"firmware-version", 2, false, nullptr},
        {L"data-length", 2, true, nullptr},
        {L"partition", 2, true, nullptr},
        {L"checksum", 3, false, nullptr},
        {L"data", 3, true, nullptr},
        {L"partition", 2, true, nullptr},
        {L"checksum", 3, false, nullptr},
        {L"data", 3, true, nullptr},
        {L"partition", 2, true, nullptr},
        {L"controller", 1, true, nullptr},
        {L"firmware-version", 2, false, nullptr},
        {L"data", 2, true, nullptr},
        {L"flags", 2, true, nullptr},
        {L"controller", 1, true, nullptr},
        {L"controller", 1, false, L"sub-type"},
        {L"controller", 1, false, L"verify"},
        {L"reader", 1, false, nullptr},
        {L"min-firmware-version", 2, false, L"controller-type"},
        {L"reader-name", 2, false, nullptr},
        {L"VARQ", 0, false, nullptr},
        {L"ARVO", 0, false, nullptr},
    };
    testsupport::TempFolder dir("kelm-fwxml");
    const std::string path = dir.file("update.xml");
    writeFile(path, v2);
    Parser kelm(KELM_XML_READER_KELM);
    Parser tiny(KELM_XML_READER_TINY);
    for (Parser* p : {&kelm, &tiny}) {
        ASSERT_EQ(0, p->OpenDoc(path.c_str(), "r"));
        ASSERT_EQ(0, p->LoadDoc("VARQ"));
    }
    int found = 0;
    for (const Step& s : walk) {
        const std::string k = outcome(kelm, s);
        // Failures are compared with their codes as well, so both readers must miss in the same
        // way.
        EXPECT_EQ(k, outcome(tiny, s)) << N(s.name) << " level " << s.level << (s.next ? " next" : "");
        found += k.compare(0, 5, "none ") != 0;
    }
    // Two readers that found nothing would also agree, so the hits are counted: 32 steps less 6
    // misses, which are the third min-firmware-version, partition and controller, the attribute
    // verify, reader-name and ARVO.
    EXPECT_EQ(26, found);  // the walk reaches what it was written for
}
