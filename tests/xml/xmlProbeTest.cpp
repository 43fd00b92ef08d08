// Probes of the raw file and the document-type queries.
#include <cstring>

#include "xmlTestUtil.h"

using namespace xmltest;

namespace {

// Runs small generated files and one data file through the queries that tell whether a file is XML
// and which root tag it holds, then through QueryDocType, which copies a document's type and
// version into the caller's buffers. The probes need a Doc that was opened first. QueryDocType
// takes a path instead, and after a success the text stays loaded while the file is closed.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n";

// Table rows and probe() fill the fields by position, so a change of their order has to be made in
// both.
struct Probe {
    int isXml;
    int arvo;
    int root;  // HasRootTag("ARVO")
};

// Braces evaluate the three calls from left to right, so HasRootTag runs last and GetLastError
// must repeat its code. With root in another place the comparison would meet another query's code.
// A failed open is recorded but does not stop the probe, since gtest's fatal assertions cannot be
// used in a function that returns a value.
Probe probe(const std::string& path) {
    Doc doc;
    EXPECT_EQ(0, doc.OpenDoc(path.c_str(), "r", false));
    Probe p{doc.IsXmlDoc(), doc.HasARVOTag(), doc.HasRootTag("ARVO")};
    EXPECT_EQ(p.root, doc.GetLastError());
    return p;
}

}  // namespace

// kDecl is 56 bytes long, which sets the padding of the straddling rows. 127 - 56 - 2 = 69 blanks
// put the tag at offset 125, so "<AR" ends the first 128-byte chunk and "VO>" begins the second.
// 128 - 56 - 5 = 67 blanks put it at 123, so just the ">" falls into the second chunk.
TEST(XmlProbe, FileKinds) {
    struct Case {
        std::string name;
        std::string bytes;
        Probe expect;
    } cases[] = {
        {"15 bytes", "<?xml version=1", {-500, -501, -503}},
        {"written file", kDecl + "<ARVO>\n</ARVO>\n", {0, 0, 0}},
        {"byte-order mark", "\xef\xbb\xbf" + kDecl + "<ARVO/>", {0, 0, 0}},
        {"blanks first", "   <?xml version=\"1.0\"?><ARVO x=\"1\"></ARVO>", {0, 0, 0}},
        {"no declaration", "<ARVO></ARVO>\n<!-- padding -->", {-500, 0, 0}},
        {"other root", kDecl + "<ARVOX></ARVOX>", {0, -501, -503}},
        {"empty", "", {-500, -501, -503}},
        // The tag falls across the first two 128-byte chunks.
        {"straddling", kDecl + std::string(127 - kDecl.size() - 2, ' ') + "<ARVO>\n</ARVO>", {0, 0, 0}},
        {"straddling name end", kDecl + std::string(128 - kDecl.size() - 5, ' ') + "<ARVO>", {0, 0, 0}},
        {"long prefix", kDecl + std::string(5000, ' ') + "<ARVO\n>", {0, 0, 0}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("p.xml");
        writeFile(path, c.bytes);
        const Probe p = probe(path);
        EXPECT_EQ(c.expect.isXml, p.isXml);
        EXPECT_EQ(c.expect.arvo, p.arvo);
        EXPECT_EQ(c.expect.root, p.root);
    }
}

TEST(XmlProbe, RootTagArguments) {
    Doc doc;
    // The name is acceptable here; -512 comes from asking before a file is open.
    EXPECT_EQ(-512, doc.HasRootTag("r"));
    ASSERT_EQ(0, doc.OpenDoc(dataFile("readerConfig.xml").c_str(), "r", false));
    EXPECT_EQ(-512, doc.HasRootTag(nullptr));
    EXPECT_EQ(-512, doc.HasRootTag(""));
    EXPECT_EQ(0, doc.HasRootTag("data-array"));  // anywhere in the file
    // The whole name has to match: "data" is only the beginning of the "data-array" found above.
    EXPECT_EQ(-503, doc.HasRootTag("data"));
    // The probes leave the file position anywhere; reading starts over.
    ASSERT_EQ(0, doc.ReadDoc());
    Item root(doc.FindTag(L"ARVO", false, false, false));
    EXPECT_TRUE(root);
}

TEST(XmlProbe, QueryDocTypeOfConfigurationFile) {
    Doc doc;
    char type[64], version[8];
    ASSERT_EQ(0, doc.QueryDocType(dataFile("readerConfig.xml").c_str(), type, sizeof type, version, sizeof version));
    EXPECT_STREQ("Reader Configuration File", type);
    EXPECT_STREQ("1.0", version);
    EXPECT_EQ(L"Reader Configuration File", doc.docType());
    EXPECT_EQ(L"1.0", doc.docVersion());
    // The query searches the loaded text and adds no element to the document's tree.
    EXPECT_EQ(0u, doc.rootCount());
    EXPECT_FALSE(doc.text().empty());  // the text stays loaded
    EXPECT_EQ(-512, doc.IsXmlDoc());   // and the file is closed
}

TEST(XmlProbe, QueryDocTypeFailures) {
    TempDir dir;
    const std::string noVersion = dir.file("nv.xml");
    writeFile(noVersion, kDecl + "<ARVO>\n<file-header>\n<document-type>T</document-type>\n</file-header>\n</ARVO>\n");
    const std::string other = dir.file("other.xml");
    // An empty second document-type follows the filled one. The text expected below shows that the
    // first is taken and that its two-byte UTF-8 character comes back as the same bytes.
    writeFile(other, kDecl + "<update x=\"1\">\n<file-header>\n<document-type>Upd \xc3\xa9</document-type>\n"
                             "<document-version>2.0</document-version>\n<document-type/>\n</file-header>\n</update>\n");
    Doc doc;
    char type[64], version[16];
    EXPECT_EQ(-503, doc.QueryDocType(noVersion.c_str(), type, sizeof type, version, sizeof version));
    EXPECT_STREQ("T", type);  // filled before the version is looked for
    EXPECT_STREQ("", version);
    EXPECT_EQ(0u, doc.rootCount());

    // Without a root name the call expects ARVO and gives -501 for this update file; a named root
    // that is absent gives -503 instead.
    EXPECT_EQ(-501, doc.QueryDocType(other.c_str(), type, sizeof type, version, sizeof version));
    EXPECT_EQ(0, doc.QueryDocType(other.c_str(), "", type, sizeof type, version, sizeof version));
    EXPECT_STREQ("Upd \xc3\xa9", type);
    EXPECT_STREQ("2.0", version);
    EXPECT_EQ(0, doc.QueryDocType(other.c_str(), "update", type, sizeof type, version, sizeof version));
    EXPECT_EQ(-503, doc.QueryDocType(other.c_str(), "ARVO", type, sizeof type, version, sizeof version));
    // 0xC3 opens a two-byte UTF-8 sequence, and "(" cannot continue it, so the name is refused as
    // undecodable.
    EXPECT_EQ(-516, doc.QueryDocType(other.c_str(), "\xc3(", type, sizeof type, version, sizeof version));
    EXPECT_EQ(-514, doc.QueryDocType(dir.file("missing").c_str(), type, sizeof type, version, sizeof version));
    EXPECT_EQ(-512, doc.QueryDocType(other.c_str(), nullptr, type, sizeof type, version, sizeof version));
    EXPECT_EQ(-512, doc.QueryDocType(other.c_str(), type, 0, version, sizeof version));
}

// A text that does not fit the caller's buffer is refused, and nothing is
// written beyond the buffer.
TEST(XmlProbe, QueryDocTypeStaysInsideBuffers) {
    Doc doc;
    const std::string file = dataFile("readerConfig.xml");
    // One array serves as both buffers, type at 0 and version at 20, so the '#' bytes between and
    // behind them reveal a stray write. After the refusal each part holds a zero and 19 untouched
    // '#'.
    char buf[40];
    std::memset(buf, '#', sizeof buf);
    // 10 bytes cannot hold "Reader Configuration File".
    EXPECT_EQ(-513, doc.QueryDocType(file.c_str(), buf, 10, buf + 20, 4));
    EXPECT_EQ('\0', buf[0]);
    EXPECT_EQ(std::string(19, '#'), std::string(buf + 1, 19));
    EXPECT_EQ('\0', buf[20]);
    EXPECT_EQ(std::string(19, '#'), std::string(buf + 21, 19));

    // Exactly the room for "1.0" and its zero.
    char type[26];
    std::memset(buf, '#', sizeof buf);
    ASSERT_EQ(0, doc.QueryDocType(file.c_str(), type, sizeof type, buf, 4));
    EXPECT_STREQ("Reader Configuration File", type);
    EXPECT_STREQ("1.0", buf);
    EXPECT_EQ(std::string(36, '#'), std::string(buf + 4, 36));
    // The type has 25 characters and needs 26 bytes with its zero; a size of 25 is one short.
    EXPECT_EQ(-513, doc.QueryDocType(file.c_str(), type, sizeof type - 1, buf, 4));
}
