// The quick check of a file's kind, root and version over its first lines.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "xmlFilesTestUtil.h"

using namespace fwxmltest;

namespace {

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n";
const std::string kType = "<document-type>Reader Firmware Update File</document-type>\n";

std::string v1File(const std::string& version = "1.3") {
    return kDecl + "<ARVO>\n<file-header>\n" + kType + "<document-version>" + version +
           "</document-version>\n</file-header>\n</ARVO>\n";
}

// Declaration, root and type, fillers up to line last - 1, the version at
// line last.
std::string versionAtLine(int last) {
    std::string text = kDecl + "<ARVO>\n" + kType;
    for (int line = 4; line < last; ++line) text += "<x/>\n";
    return text + "<document-version>2.0</document-version>\n";
}

}  // namespace

TEST(XmlDocType, DecidesOverTheFirstLines) {
    // In these cases -500 means that the declaration is not the first text or that no version came
    // within 150 lines, -501 a wrong root line, -509 a wrong type and -507 a wrong version. A file
    // that ends before a version is found still counts as a match, the empty one included. A
    // version on the same line as the type is not looked at: "2.0" there passes, and only a
    // version on a later line decides.
    const struct {
        const char* name;
        std::string text;
        int expected;
    } cases[] = {
        {"version 1 file", v1File(), 0},
        {"empty lines before the declaration", "\n\n" + v1File(), 0},
        {"comment line before the root", kDecl + "<!-- made by hand -->\n" + v1File().substr(kDecl.size()), 0},
        {"comment naming the root does not count", kDecl + "<!-- ARVO -->\n<other>\n", -501},
        {"other line before the root", kDecl + "<other/>\n" + v1File().substr(kDecl.size()), -501},
        {"declaration only on the second line", "<ARVO>\n" + v1File(), -500},
        {"minor number 259 counts as 3", v1File("1.259"), 0},
        {"version 2.0", v1File("2.0"), -507},
        {"another document type", kDecl + "<ARVO>\n<document-type>Reader Configuration File</document-type>\n",
         -509},
        {"type text before its tag", kDecl + "<ARVO>\nReader Firmware Update File <document-type>x\n", -509},
        {"type and version on one line, then the end",
         kDecl + "<ARVO>\n<document-type>Reader Firmware Update File</document-type><document-version>2.0<\n", 0},
        {"type and version on one line, the version later",
         kDecl + "<ARVO>\n<document-type>Reader Firmware Update File</document-type><document-version>1.3<\n"
                 "<document-version>2.0</document-version>\n",
         -507},
        {"empty file", "", 0},
        {"version on line 150", versionAtLine(150), -507},
        {"version on line 151", versionAtLine(151), -500},
        {"a version 2 file", kDecl + "<VARQ>\n" + kType + "<document-version>2.0</document-version>\n", -501},
    };
    testsupport::TempFolder dir("kelm-fwxml");
    const std::string path = dir.file("update.xml");
    for (const auto& c : cases) {
        // Every case reuses the path. writeFile truncates, so nothing of a longer text before it
        // remains.
        writeFile(path, c.text);
        EXPECT_EQ(c.expected, KELM_XmlParser_Base::IsXmlDocType(path.c_str(), "ARVO", "Reader Firmware Update File",
                                                                 0x0103))
            << c.name;
    }
    // The text of the last case, refused there with -501, matches once its own root and version
    // are asked for. The version has the major number in the high byte: 2.0 is 0x0200.
    writeFile(path, kDecl + "<VARQ>\n" + kType + "<document-version>2.0</document-version>\n");
    EXPECT_EQ(0, KELM_XmlParser_Base::IsXmlDocType(path.c_str(), "VARQ", "Reader Firmware Update File", 0x0200));
}

TEST(XmlDocType, FilesThatCannotBeRead) {
    testsupport::TempFolder dir("kelm-fwxml");
    const char* type = "Reader Firmware Update File";
    EXPECT_EQ(-512, KELM_XmlParser_Base::IsXmlDocType(nullptr, "ARVO", type, 0x0103));
    // A missing file and, below, a directory share the code -514, while a null path has its own.
    EXPECT_EQ(-514, KELM_XmlParser_Base::IsXmlDocType(dir.file("missing.xml").c_str(), "ARVO", type, 0x0103));
    EXPECT_EQ(-514, KELM_XmlParser_Base::IsXmlDocType(dir.path().c_str(), "ARVO", type, 0x0103));
    // A FIFO is no update file: refused at once instead of blocking.
    const std::string fifo = dir.file("fifo");
    // Mode 0600 lets the owner read it, so the refusal comes from the kind of file and not from
    // its permissions. Nobody writes to this FIFO, so a plain blocking open for reading would hang
    // the test here.
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    EXPECT_EQ(-514, KELM_XmlParser_Base::IsXmlDocType(fifo.c_str(), "ARVO", type, 0x0103));
}
