// A document is saved into the file its name leads to: through symbolic
// links, also to a file still to be made, and in place into a file with
// further hard links; what is no file fails at the open; a write that fails
// part way (a full disk) keeps the old file whole.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "fileSizeLimit.h"
#include "xmlTestUtil.h"

using namespace xmltest;

namespace {

const std::string kDoc = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<r>new</r>\n";

bool isLink(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

ino_t inodeOf(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Every case saves "save"; "file" is the file that must hold the document.
TEST(XmlSave, WritesTheFileThePathLeadsTo) {
    const struct Case {
        const char* label;
        std::function<void(const TempDir&)> prepare;
        const char* otherName;  // a further name of "file" that must read the document, or null
    } cases[] = {
        {"link to a file still to be made", [](const TempDir& d) { ::symlink("file", d.file("save").c_str()); },
         nullptr},
        {"chain of links to a file still to be made",
         [](const TempDir& d) {
             ::mkdir(d.file("sub").c_str(), 0700);
             ::symlink("../file", d.file("sub/inner").c_str());
             ::symlink("sub/inner", d.file("save").c_str());
         },
         nullptr},
        {"hard-linked file",
         [](const TempDir& d) {
             writeFile(d.file("file"), "old");
             ::link(d.file("file").c_str(), d.file("save").c_str());
         },
         "save"},
        {"link to a hard-linked file",
         [](const TempDir& d) {
             writeFile(d.file("file"), "old");
             ::link(d.file("file").c_str(), d.file("other").c_str());
             ::symlink("other", d.file("save").c_str());
         },
         "other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        c.prepare(dir);
        const bool saveWasLink = isLink(dir.file("save"));
        const ino_t inode = inodeOf(dir.file("file"));
        const std::set<std::string> before = testsupport::folderEntries(dir.path());

        Doc doc;
        ASSERT_EQ(0, writeValue(doc, dir.file("save"), L"new"));
        EXPECT_EQ(kDoc, readFile(dir.file("file")));
        EXPECT_EQ(saveWasLink, isLink(dir.file("save"))) << "a link stays a link";
        if (c.otherName != nullptr) {
            EXPECT_EQ(kDoc, readFile(dir.file(c.otherName)));
            EXPECT_EQ(inode, inodeOf(dir.file("file"))) << "the file itself was written";
        }
        std::set<std::string> expected = before;
        expected.insert("file");
        EXPECT_EQ(expected, testsupport::folderEntries(dir.path())) << "no temporary file is left behind";
    }
}

TEST(XmlSave, WhatIsNoFileFailsAtTheOpen) {
    TempDir dir;
    ::mkdir(dir.file("folder").c_str(), 0700);
    ::symlink("folder", dir.file("to-folder").c_str());
    ::symlink("loop-b", dir.file("loop-a").c_str());
    ::symlink("loop-a", dir.file("loop-b").c_str());
    ::symlink("no-such-folder/file", dir.file("to-nowhere").c_str());
    const std::set<std::string> before = testsupport::folderEntries(dir.path());
    for (const char* name : {"to-folder", "loop-a", "to-nowhere"}) {
        SCOPED_TRACE(name);
        Doc doc;
        EXPECT_EQ(-514, doc.OpenDoc(dir.file(name).c_str(), "w", false));
        EXPECT_EQ(-512, doc.WriteDoc());
        EXPECT_TRUE(isLink(dir.file(name)));
    }
    EXPECT_EQ(before, testsupport::folderEntries(dir.path()));
    EXPECT_TRUE(testsupport::folderEntries(dir.file("folder")).empty());
}

// A document that the file size limit stops part way: -518 after a good
// open, the old file whole and nothing left behind, whether the file is
// replaced, written in place or still to be made.
TEST(XmlSave, AFailedWriteKeepsTheOldFile) {
    const struct Case {
        const char* label;
        std::function<void(const TempDir&)> prepare;  // "file" holds the old text, or is removed
        bool existed;
    } cases[] = {
        {"file through a link", [](const TempDir& d) { ::symlink("file", d.file("save").c_str()); }, true},
        {"hard-linked file, written in place",
         [](const TempDir& d) { ::link(d.file("file").c_str(), d.file("save").c_str()); }, true},
        {"link to a file still to be made",
         [](const TempDir& d) {
             ::unlink(d.file("file").c_str());
             ::symlink("file", d.file("save").c_str());
         },
         false},
    };
    const std::string old(1000, 'o');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        writeFile(dir.file("file"), old);
        c.prepare(dir);
        const std::set<std::string> before = testsupport::folderEntries(dir.path());
        const std::string failed = testsupport::withFileSizeLimit(8192, [&]() -> std::string {
            Doc doc;
            if (doc.OpenDoc(dir.file("save").c_str(), "w", false) != 0) return "the open failed";
            _KELM_XML_TREEITEM* r = doc.BuildTag(L"r", false, false);
            doc.AddTagValue(r, std::wstring(20000, L'n'));
            doc.AddTagItem(nullptr, r);
            const int rc = doc.WriteDoc();
            doc.CloseDoc();
            if (rc != -518) return "WriteDoc gave " + std::to_string(rc);
            return writeValue(doc, dir.file("small.xml"), L"new") == 0 ? "" : "a small document failed";
        });
        EXPECT_EQ("", failed);
        ::unlink(dir.file("small.xml").c_str());
        EXPECT_EQ(before, testsupport::folderEntries(dir.path())) << "no temporary file is left behind";
        if (c.existed) {
            EXPECT_EQ(old, readFile(dir.file("file")));
        }
    }
}

}  // namespace
