// Reading and writing the "file-header" of update files, through both
// readers; written files are checked with xmllint and read back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "xmlFilesTestUtil.h"

using namespace fwxmltest;

namespace {

using Elements = std::vector<std::pair<std::string, std::string>>;

// A complete header that the cases below change one element at a time. The order counts: a
// checksum placed before the comment fails with -503.
Elements v1Elements() {
    return {{"document-type", "Reader Firmware Update File"},
            {"document-version", "1.3"},
            {"vendor", "VARQ SYSTEMS AG"},
            {"kelm-version", "04.06.10"},
            {"date", "2026-12-16"},
            {"time", "06:10:00"},
            {"comment", "built for the test"},
            {"checksum", "65535"}};
}

// Unlike version 1 it has "min-tool-version" after the document version, and separate core and
// service versions in place of "kelm-version".
Elements v2Elements() {
    return {{"document-type", "Reader Firmware Update File"},
            {"document-version", "2.0"},
            {"min-tool-version", "10.1"},
            {"vendor", "VARQ SYSTEMS AG"},
            {"kelm-core-version", "04.06.10"},
            {"kelm-service-version", "01.02.03"},
            {"date", "2026-12-16"},
            {"time", "06:10:00"},
            {"comment", "built for the test"},
            {"checksum", "17"}};
}

// Works on its own copy of the list. A name that is not in it changes nothing and raises no error,
// so a misspelt name would leave the header whole.
Elements with(Elements e, const std::string& name, const std::string& text) {
    for (auto& element : e) {
        if (element.first == name) element.second = text;
    }
    return e;
}

// Keeps the order of the remaining elements, which the readers depend on.
Elements without(Elements e, const std::string& name) {
    Elements out;
    for (auto& element : e) {
        if (element.first != name) out.push_back(element);
    }
    return out;
}

// The texts go in without escaping, so a case can place raw bytes such as a lone 0xE4. The
// "reader" element after the header gives the header a following sibling, as a file with a body
// has.
std::string document(const std::string& root, const Elements& elements) {
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<" + root + ">\n<file-header>\n";
    for (const auto& e : elements) text += "<" + e.first + ">" + e.second + "</" + e.first + ">\n";
    return text + "</file-header>\n<reader>\n<reader-type>1</reader-type>\n</reader>\n</" + root + ">\n";
}

// Reads a header as the file classes do: load, find the root, hand it
// over, read the header.
int readHeader(Parser& p, const std::string& path, const std::string& root, const char* vendor,
               _KELM_XML_TREEITEM** rootOut = nullptr) {
    int rc = p.OpenDoc(path.c_str(), "r");
    // LoadDoc runs only on an opened document, and the first code that is not 0 is the result.
    if (rc == 0) rc = p.LoadDoc(root.c_str());
    if (rc != 0) return rc;
    _KELM_XML_TREEITEM* item = p.FindTag(W(root), 0, false);
    if (item == nullptr) return p.lastError;
    // With no parent the item becomes the top of the parser's tree. The header read then hangs
    // "file-header" below it.
    p.AddTagItem(nullptr, item);
    // Set before the header is read. A failing read drops the tree, so the caller may use this
    // pointer only after a result of 0.
    if (rootOut != nullptr) *rootOut = item;
    return p.SerializeHeaderIn(item, vendor);
}

// Both readers have to give the same codes and the same fields for the same file.
const int kReaders[] = {KELM_XML_READER_KELM, KELM_XML_READER_TINY};

}  // namespace

TEST(XmlHeader, ReadsVersionOneHeaders) {
    // 511 characters is the longest comment that is kept. One more leaves commentText empty, but
    // the read still succeeds.
    const std::string longComment(511, 'c');
    // An empty vendor stands for the default "VARQ SYSTEMS AG"; another one has to match byte for
    // byte. The codes here are -629 for a damaged number, -509 for a wrong vendor, -503 for an
    // element missing or out of order, -513 for an expected vendor that is too long and -516 for
    // one that is not UTF-8. Library versions take one byte per number, so 04.06.10 is 0x04060A.
    // At most two digits are read per number: 123.4.5 gives 12, then finds "3" where a dot should
    // be, and the rest stays 0.
    const struct {
        const char* name;
        Elements elements;
        const char* vendor;
        int expected;
        // Null where the code alone matters. It is a std::function because one of the checks
        // captures longComment.
        std::function<void(const Parser&)> check;
    } cases[] = {
        {"whole header", v1Elements(), "", 0,
         [](const Parser& p) {
             EXPECT_EQ(0x0103u, p.docVersion);
             EXPECT_EQ(0x04060Au, p.libVersion);
             EXPECT_EQ(65535u, p.fileChecksum);
             EXPECT_STREQ("Reader Firmware Update File", p.docType);
             EXPECT_STREQ("VARQ SYSTEMS AG", p.vendorName);
             EXPECT_STREQ("built for the test", p.commentText);
             EXPECT_EQ(0u, p.minToolVersion);
         }},
        {"version 2.0", with(v1Elements(), "document-version", "2.0"), "", 0,
         [](const Parser& p) { EXPECT_EQ(0x0200u, p.docVersion); }},
        {"version 1", with(v1Elements(), "document-version", "1"), "", 0,
         [](const Parser& p) { EXPECT_EQ(0x0100u, p.docVersion); }},
        // Numbers that do not read whole make the file damaged.
        {"version 256.3", with(v1Elements(), "document-version", "256.3"), "", -629, nullptr},
        {"version 1.3 and text", with(v1Elements(), "document-version", "1.3a"), "", -629, nullptr},
        {"checksum past 32 bits", with(v1Elements(), "checksum", "4294967297"), "", -629, nullptr},
        {"library version without leading zeros", with(v1Elements(), "kelm-version", "4.6.10"), "", 0,
         [](const Parser& p) { EXPECT_EQ(0x04060Au, p.libVersion); }},
        {"library version 123.4.5", with(v1Elements(), "kelm-version", "123.4.5"), "", 0,
         [](const Parser& p) { EXPECT_EQ(0x0C0000u, p.libVersion); }},
        {"checksum without digits", with(v1Elements(), "checksum", "none"), "", -629, nullptr},
        {"vendor in lower case", with(v1Elements(), "vendor", "varq systems ag"), "", -509, nullptr},
        {"vendor with a trailing blank", with(v1Elements(), "vendor", "VARQ SYSTEMS AG "), "", -509, nullptr},
        {"own vendor", with(v1Elements(), "vendor", "Acme Readers"), "Acme Readers", 0,
         [](const Parser& p) { EXPECT_STREQ("Acme Readers", p.vendorName); }},
        {"own vendor expected, default found", v1Elements(), "Acme Readers", -509, nullptr},
        {"own vendor of 63 bytes", with(v1Elements(), "vendor", std::string(63, 'v')),
         "vvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvv", 0,
         [](const Parser& p) { EXPECT_EQ(63u, std::strlen(p.vendorName)); }},
        {"own vendor of 64 bytes", with(v1Elements(), "vendor", std::string(64, 'v')),
         "vvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvv", -513, nullptr},
        {"own vendor not UTF-8", v1Elements(), "Acme \xE4", -516, nullptr},
        {"no date and time", without(without(v1Elements(), "date"), "time"), "", 0, nullptr},
        {"no comment", without(v1Elements(), "comment"), "", -503, nullptr},
        {"checksum before comment",
         Elements{{"document-type", "Reader Firmware Update File"}, {"document-version", "1.3"},
                  {"vendor", "VARQ SYSTEMS AG"}, {"kelm-version", "04.06.10"}, {"checksum", "1"},
                  {"comment", "late"}},
         "", -503, nullptr},
        {"comment of 511 characters", with(v1Elements(), "comment", longComment), "", 0,
         [&](const Parser& p) { EXPECT_EQ(longComment, p.commentText); }},
        {"comment of 512 characters", with(v1Elements(), "comment", longComment + "c"), "", 0,
         [](const Parser& p) { EXPECT_STREQ("", p.commentText); }},
        {"comment with U+00E4", with(v1Elements(), "comment", "K\xC3\xA4se"), "", 0,
         [](const Parser& p) { EXPECT_STREQ("K\xE4se", p.commentText); }},
        {"document type of 70 characters is cut", with(v1Elements(), "document-type", std::string(70, 't')), "", 0,
         [](const Parser& p) { EXPECT_EQ(std::string(63, 't'), p.docType); }},
    };
    testsupport::TempFolder dir("kelm-fwxml");
    const std::string path = dir.file("update.xml");
    for (int kind : kReaders) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (kind == KELM_XML_READER_TINY ? " (TinyXML)" : ""));
            writeFile(path, document("ARVO", c.elements));
            // A new parser for each case, so no field left from the case before can satisfy a
            // check.
            Parser p(kind);
            EXPECT_EQ(c.expected, readHeader(p, path, "ARVO", c.vendor));
            // lastError has to follow the returned code on success too, where both are 0.
            EXPECT_EQ(c.expected, p.lastError);
            if (c.check) c.check(p);
        }
    }
}

TEST(XmlHeader, ReadsVersionTwoHeaders) {
    testsupport::TempFolder dir("kelm-fwxml");
    const std::string path = dir.file("update.xml");
    for (int kind : kReaders) {
        SCOPED_TRACE(kind);
        writeFile(path, document("VARQ", v2Elements()));
        // The version given to the constructor selects the version 2 set of header elements; the
        // text of "document-version" does not.
        Parser p(kind, KELM_XML_DOC_VERSION_2);
        ASSERT_EQ(0, readHeader(p, path, "VARQ", ""));
        EXPECT_EQ(0x0200u, p.docVersion);
        // Major number in the high byte, minor in the low one: 10.1 is 0x0A01.
        EXPECT_EQ(0x0A01u, p.minToolVersion);
        EXPECT_EQ(0x04060Au, p.libVersion);
        EXPECT_EQ(0x010203u, p.serviceLibVersion);
        EXPECT_EQ(17u, p.fileChecksum);

        // "min-tool-version" is required in a version 2 header, so leaving it out gives the same
        // -503 as a missing comment in version 1.
        writeFile(path, document("VARQ", without(v2Elements(), "min-tool-version")));
        Parser missing(kind, KELM_XML_DOC_VERSION_2);
        EXPECT_EQ(-503, readHeader(missing, path, "VARQ", ""));
    }
}

// The element tree of a read: root, "file-header", its elements.
TEST(XmlHeader, KelmReaderKeepsTheTreeAndFailuresDropIt) {
    testsupport::TempFolder dir("kelm-fwxml");
    const std::string path = dir.file("update.xml");
    writeFile(path, document("ARVO", v1Elements()));
    Parser p(KELM_XML_READER_KELM);
    _KELM_XML_TREEITEM* root = nullptr;
    // Has to stop the test on failure, since root is used right below and would be null or already
    // released.
    ASSERT_EQ(0, readHeader(p, path, "ARVO", "", &root));
    ASSERT_EQ(1u, root->aTagItems.size());
    EXPECT_EQ(L"file-header", root->aTagItems[0]->sTagName);
    // Two fewer than the eight elements in the file. The cases above show that the date and the
    // time may be missing without an error.
    EXPECT_EQ(6u, root->aTagItems[0]->aTagItems.size());

    // The tree is released after a failure (a leak shows in this build).
    writeFile(path, document("ARVO", with(v1Elements(), "vendor", "other")));
    // The same parser reads again after a success, which replaces its tree: root must not be used
    // from here on.
    EXPECT_EQ(-509, readHeader(p, path, "ARVO", ""));
    // A root without "file-header" gives the code of a missing element.
    writeFile(path, "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<ARVO>\n<reader/>\n</ARVO>\n");
    EXPECT_EQ(-503, readHeader(p, path, "ARVO", ""));
    EXPECT_EQ(-512, p.SerializeHeaderIn(nullptr, ""));
    EXPECT_EQ(-512, p.lastError);
}

TEST(XmlHeader, GetTagAttribChecksIndexAndLength) {
    Parser p(KELM_XML_READER_KELM);
    _KELM_XML_TREEITEM item;
    item.aTagAttribs.push_back(new _KELM_XML_ATTRIBUTE{L"verify", L"1"});
    // 256 characters is the longest value that is returned. The 257 of the next attribute give
    // -513.
    item.aTagAttribs.push_back(new _KELM_XML_ATTRIBUTE{L"long", std::wstring(256, L'v')});
    item.aTagAttribs.push_back(new _KELM_XML_ATTRIBUTE{L"longer", std::wstring(257, L'v')});
    // 0xD800 is a lone surrogate and has no UTF-8 form. The name by itself could be converted.
    item.aTagAttribs.push_back(new _KELM_XML_ATTRIBUTE{L"k\u00e4", std::wstring(1, static_cast<wchar_t>(0xD800))});
    // The item has four attributes, so 4 and -1 lie just outside on either side. After any failure
    // both texts are empty, even at index 3, where only the value is bad.
    const struct {
        _KELM_XML_TREEITEM* item;
        int index;
        int expected;
        const char* name;
        std::size_t valueSize;
    } cases[] = {
        {&item, 0, 0, "verify", 1},  {&item, 1, 0, "long", 256}, {&item, 2, -513, "", 0},
        {&item, 3, -516, "", 0},     {&item, 4, -506, "", 0},    {&item, -1, -506, "", 0},
        {nullptr, 0, -512, "", 0},
    };
    for (const auto& c : cases) {
        std::string name;
        std::string value;
        EXPECT_EQ(c.expected, p.GetTagAttrib(c.item, c.index, name, value)) << c.index;
        EXPECT_EQ(c.expected, p.lastError);
        EXPECT_EQ(c.name, name);
        EXPECT_EQ(c.valueSize, value.size());
    }
}

// Text that is not UTF-8 ends the read with -516: the document layer
// refuses the whole file, TinyXML's reader the element.
TEST(XmlHeader, TextThatIsNotUtf8) {
    testsupport::TempFolder dir("kelm-fwxml");
    const std::string path = dir.file("update.xml");
    // 0xE4 opens a three-byte sequence in UTF-8, but a blank follows it, so the text is not valid.
    writeFile(path, document("ARVO", with(v1Elements(), "comment", "bad \xE4 byte")));
    for (int kind : kReaders) {
        Parser p(kind);
        EXPECT_EQ(-516, readHeader(p, path, "ARVO", "")) << kind;
    }
    // Wide text that has no UTF-8 form, for a number element.
    Parser p(KELM_XML_READER_KELM);
    // LoadStream takes wide text directly, past the decoding of a file. That is how a lone
    // surrogate gets as far as the header read, which fails only when it turns the element into
    // bytes.
    std::wstring text = W(document("ARVO", v1Elements()));
    const std::size_t at = text.find(L"04.06.10");
    // Replaces the first character of the library version and leaves the markup around it whole,
    // so the load still succeeds.
    text[at] = static_cast<wchar_t>(0xD800);
    ASSERT_EQ(0, p.LoadStream(text));
    _KELM_XML_TREEITEM* root = p.FindTag(L"ARVO", 0, false);
    ASSERT_NE(nullptr, root);
    p.AddTagItem(nullptr, root);
    EXPECT_EQ(-516, p.SerializeHeaderIn(root, ""));
}

namespace {

// The service version is fixed at 123.0.7, which has a number of three digits and others that need
// a leading zero. vendorName keeps its initial value, for which the version 1 test expects the
// default vendor in the file.
_KELM_XML_UPD_INFO info(int a, int b, int c) {
    _KELM_XML_UPD_INFO i;
    i.libVersionMajor = a;
    i.libVersionMinor = b;
    i.libVersionPatch = c;
    i.serviceVersionMajor = 123;
    i.serviceVersionMinor = 0;
    i.serviceVersionPatch = 7;
    return i;
}

// Writes a document of root with the header of p to path.
int writeHeader(Parser& p, const std::string& path, const std::wstring& root, _KELM_XML_UPD_INFO* i) {
    // Switches the parser to writing before the document is opened and back once it is closed.
    p.writeMode = true;
    int rc = p.OpenDoc(path.c_str(), "w");
    if (rc != 0) return rc;
    _KELM_XML_TREEITEM* item = p.BuildTag(root, true, false);
    p.AddTagItem(nullptr, item);
    rc = p.SerializeHeaderOut(item, i);
    // Compared here because WriteDoc below may set lastError anew.
    EXPECT_EQ(rc, p.lastError);
    // The text goes out only after the whole header was accepted. OpenDoc alone leaves no file
    // behind, which WriterRefusesTextsItCannotWrite checks.
    if (rc == 0) rc = p.WriteDoc();
    p.CloseDoc();
    p.writeMode = false;
    return rc;
}

// The text of one element of a written file.
std::string elementText(const std::string& file, const std::string& name) {
    // Finds the first tag of that name without attributes. "(missing)" keeps an absent element
    // apart from an empty one, which gives "".
    const std::string open = "<" + name + ">";
    const std::size_t at = file.find(open);
    if (at == std::string::npos) return "(missing)";
    const std::size_t end = file.find("</" + name + ">", at);
    return file.substr(at + open.size(), end - at - open.size());
}

// A '9' in the pattern stands for any digit and every other character for itself: "2026-12-16"
// fits "9999-99-99". It serves the date and the time, whose values the test does not know
// beforehand. The sizes are compared first, so the loop stays inside both texts.
bool looksLike(const std::string& text, const std::string& pattern) {
    if (text.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (pattern[i] == '9' ? (text[i] < '0' || text[i] > '9') : text[i] != pattern[i]) return false;
    }
    return true;
}

}  // namespace

TEST(XmlHeader, WritesVersionOneHeadersThatReadBack) {
    testsupport::TempFolder dir("kelm-fwxml");
    const std::string path = dir.file("out.xml");
    Parser w(KELM_XML_READER_KELM);
    std::strcpy(w.docType, "Reader Firmware Update File");
    w.docVersion = 0x0103;
    // Above 2147483647, the largest signed 32-bit number, so a signed conversion on the way out or
    // back would show.
    w.fileChecksum = 4000000000u;
    // These characters have to be escaped in the file. xmllint would reject them raw, and both
    // readers below must give back the plain text.
    std::strcpy(w.commentText, "a & b <c>");
    // Goes into the file as it stands, directly after the declaration, so the text brings its own
    // comment marks and line end.
    w.SetComment(L"<!-- written by the test -->\n");
    _KELM_XML_UPD_INFO i = info(4, 6, 10);
    ASSERT_EQ(0, writeHeader(w, path, L"ARVO", &i));
    std::string messages;
    EXPECT_EQ(0, xmllint(path, &messages)) << messages;

    const std::string file = readFile(path);
    EXPECT_EQ(0u, file.find("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<!-- written by the test"));
    EXPECT_EQ("1.3", elementText(file, "document-version"));
    EXPECT_EQ("VARQ SYSTEMS AG", elementText(file, "vendor"));
    // Each number is padded to two digits, so 4, 6, 10 becomes 04.06.10. The document version
    // above is not padded.
    EXPECT_EQ("04.06.10", elementText(file, "kelm-version"));
    EXPECT_EQ("4000000000", elementText(file, "checksum"));
    EXPECT_TRUE(looksLike(elementText(file, "date"), "9999-99-99")) << file;
    EXPECT_TRUE(looksLike(elementText(file, "time"), "99:99:99")) << file;
    EXPECT_EQ("(missing)", elementText(file, "min-tool-version"));
    // In the order the readers expect.
    const char* order[] = {"document-type", "document-version", "vendor", "kelm-version",
                           "date",          "time",             "comment", "checksum"};
    // Each tag has to lie beyond the one before it. A missing tag gives npos, the largest
    // position, so the name after it fails.
    std::size_t last = 0;
    for (const char* name : order) {
        const std::size_t at = file.find(std::string("<") + name + ">");
        EXPECT_LT(last, at) << name;
        last = at;
    }

    // The writer object still holds its fields, so what is read back is compared with them
    // directly.
    for (int kind : kReaders) {
        Parser r(kind);
        ASSERT_EQ(0, readHeader(r, path, "ARVO", "")) << kind;
        EXPECT_STREQ(w.docType, r.docType);
        EXPECT_STREQ(w.commentText, r.commentText);
        EXPECT_EQ(0x0103u, r.docVersion);
        EXPECT_EQ(0x04060Au, r.libVersion);
        EXPECT_EQ(4000000000u, r.fileChecksum);
    }
}

TEST(XmlHeader, WritesVersionTwoHeadersThatReadBack) {
    testsupport::TempFolder dir("kelm-fwxml");
    const std::string path = dir.file("out.xml");
    Parser w(KELM_XML_READER_KELM, KELM_XML_DOC_VERSION_2);
    std::strcpy(w.docType, "Reader Firmware Update File");
    w.docVersion = 0x0200;
    w.minToolVersion = 0x0A01;
    _KELM_XML_UPD_INFO i = info(4, 6, 10);
    // The vendor is UTF-8, here with U+00DC as two bytes, and reaches the file unchanged.
    // commentText differs: the reader stores U+00E4 there as the single byte 0xE4.
    i.vendorName = "Acme \xC3\x9C Readers";
    ASSERT_EQ(0, writeHeader(w, path, L"VARQ", &i));
    std::string messages;
    EXPECT_EQ(0, xmllint(path, &messages)) << messages;
    const std::string file = readFile(path);
    EXPECT_EQ("10.1", elementText(file, "min-tool-version"));
    EXPECT_EQ("04.06.10", elementText(file, "kelm-core-version"));
    // Two digits is the least width, not a limit: 123 is written whole, while 0 and 7 get a
    // leading zero.
    EXPECT_EQ("123.00.07", elementText(file, "kelm-service-version"));
    EXPECT_EQ("Acme \xC3\x9C Readers", elementText(file, "vendor"));
    EXPECT_EQ("(missing)", elementText(file, "kelm-version"));

    Parser r(KELM_XML_READER_KELM, KELM_XML_DOC_VERSION_2);
    // The vendor has to be named here, since an empty one would expect the default and end with
    // -509.
    ASSERT_EQ(0, readHeader(r, path, "VARQ", "Acme \xC3\x9C Readers"));
    EXPECT_EQ(0x0A01u, r.minToolVersion);
    // Two digits at most per number: 123.00.07 reads as 12.0.0.
    EXPECT_EQ(0x0C0000u, r.serviceLibVersion);
}

// A header text the document cannot carry ends the write with its code and
// drops the tree; nothing reaches the file.
TEST(XmlHeader, WriterRefusesTextsItCannotWrite) {
    testsupport::TempFolder dir("kelm-fwxml");
    // 0xE4 before an "s" is not valid UTF-8, so a comment read from a file with U+00E4 cannot be
    // written again as it was stored. The bell character is valid UTF-8, but XML 1.0 does not
    // allow it.
    const struct {
        const char* name;
        const char* comment;
        int expected;
    } cases[] = {
        {"a byte stored from U+00E4", "K\xE4se", -516},
        {"a control character", "bell \x07", -516},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file("out.xml");
        Parser w(KELM_XML_READER_KELM);
        std::strcpy(w.commentText, c.comment);
        _KELM_XML_UPD_INFO i = info(1, 2, 3);
        EXPECT_EQ(c.expected, writeHeader(w, path, L"ARVO", &i)) << c.name;
        // A result other than 0 means that the path does not exist. The cases share the path, so a
        // file left by the first would fail the second as well.
        EXPECT_NE(0, ::access(path.c_str(), F_OK)) << c.name;
    }
    Parser w(KELM_XML_READER_KELM);
    _KELM_XML_UPD_INFO i;
    _KELM_XML_TREEITEM root;
    // A null item and a null info are each refused, though no document was opened before.
    EXPECT_EQ(-512, w.SerializeHeaderOut(nullptr, &i));
    EXPECT_EQ(-512, w.SerializeHeaderOut(&root, nullptr));
}
