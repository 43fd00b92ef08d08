// Opening, writing and replacing files, on real files, devices and FIFOs.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "xmlTestUtil.h"

using namespace xmltest;

namespace {

std::set<std::string> entries(const std::string& dir) {
    std::set<std::string> out;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") out.insert(n);
        }
        ::closedir(d);
    }
    return out;
}

const std::string kDoc = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<r>new</r>\n";

}  // namespace

// The old file stays until the new one is complete; no temporary file is
// left behind either way.
TEST(XmlFile, OldFileReplacedOnlyByCompleteWrite) {
    TempDir dir;
    const std::string path = dir.file("cfg.xml");
    writeFile(path, "old");
    Doc doc;
    ASSERT_EQ(0, doc.OpenDoc(path.c_str(), "w", false));
    EXPECT_EQ("old", readFile(path));  // opening does not empty it
    doc.CloseDoc();
    EXPECT_EQ("old", readFile(path));
    EXPECT_EQ(std::set<std::string>{"cfg.xml"}, entries(dir.path()));

    // A second open drops the first one's pending file.
    ASSERT_EQ(0, doc.OpenDoc(path.c_str(), "w", false));
    ASSERT_EQ(0, doc.OpenDoc(path.c_str(), "w", false));
    doc.CloseDoc();
    EXPECT_EQ(std::set<std::string>{"cfg.xml"}, entries(dir.path()));

    ASSERT_EQ(0, writeValue(doc, path, L"new"));
    EXPECT_EQ(kDoc, readFile(path));
    EXPECT_EQ(std::set<std::string>{"cfg.xml"}, entries(dir.path()));
}

TEST(XmlFile, FailedRenameReportsWriteError) {
    TempDir dir;
    const std::string path = dir.file("cfg.xml");
    Doc doc;
    ASSERT_EQ(0, doc.OpenDoc(path.c_str(), "w", false));
    // The target turns into a directory that cannot be replaced.
    ASSERT_EQ(0, ::mkdir(path.c_str(), 0755));
    writeFile(path + "/keep", "x");
    doc.AddTagItem(nullptr, doc.BuildTag(L"r", false, true));
    EXPECT_EQ(-518, doc.WriteDoc());
    doc.CloseDoc();
    EXPECT_EQ(std::set<std::string>{"cfg.xml"}, entries(dir.path()));
    EXPECT_EQ("x", readFile(path + "/keep"));
}

TEST(XmlFile, PermissionsAndLinksSurviveReplacement) {
    TempDir dir;
    const mode_t old = ::umask(022);
    Doc doc;
    const std::string fresh = dir.file("fresh.xml");
    ASSERT_EQ(0, writeValue(doc, fresh, L"new"));
    struct stat st{};
    ASSERT_EQ(0, ::stat(fresh.c_str(), &st));
    EXPECT_EQ(0644u, st.st_mode & 07777);

    const std::string kept = dir.file("kept.xml");
    writeFile(kept, "old");
    ASSERT_EQ(0, ::chmod(kept.c_str(), 0600));
    ASSERT_EQ(0, writeValue(doc, kept, L"new"));
    ASSERT_EQ(0, ::stat(kept.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777);
    ::umask(old);

    const std::string link = dir.file("link.xml");
    ASSERT_EQ(0, ::symlink("kept.xml", link.c_str()));
    writeFile(kept, "old");
    ASSERT_EQ(0, writeValue(doc, link, L"new"));
    ASSERT_EQ(0, ::lstat(link.c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(kDoc, readFile(kept));
}

TEST(XmlFile, OpenFailuresGiveTheirCodes) {
    TempDir dir;
    Doc doc;
    const std::string missingDir = dir.file("no/such/dir/x.xml");
    EXPECT_EQ(-514, doc.OpenDoc(missingDir.c_str(), "w", false));
    EXPECT_EQ(-514, doc.OpenDoc(dir.file("missing.xml").c_str(), "r", false));
    EXPECT_EQ(-514, doc.OpenDoc(dir.path().c_str(), "r", false));
    EXPECT_EQ(-514, doc.OpenDoc(dir.path().c_str(), "w", false));
    EXPECT_EQ(-512, doc.OpenDoc(nullptr, "r", false));
    EXPECT_EQ(-512, doc.OpenDoc(dir.file("x").c_str(), nullptr, false));
    EXPECT_EQ(-512, doc.OpenDoc(dir.file("x").c_str(), "a", false));
    EXPECT_EQ(-512, doc.WriteDoc());  // no file after failed opens
    EXPECT_EQ(-512, doc.ReadDoc());
    EXPECT_EQ(-512, doc.IsXmlDoc());
    EXPECT_EQ(-512, doc.HasARVOTag());
    EXPECT_TRUE(entries(dir.path()).empty());
}

TEST(XmlFile, FullDeviceGivesWriteError) {
    Doc doc;
    ASSERT_EQ(0, doc.OpenDoc("/dev/full", "w", false));
    doc.AddTagItem(nullptr, doc.BuildTag(L"r", false, true));
    EXPECT_EQ(-518, doc.WriteDoc());
    EXPECT_EQ(0u, doc.rootCount());
    doc.CloseDoc();
    struct stat st{};
    ASSERT_EQ(0, ::stat("/dev/full", &st));
    EXPECT_TRUE(S_ISCHR(st.st_mode));  // written in place, never replaced
}

// A FIFO never blocks the layer: without a peer it fails at once.
TEST(XmlFile, FifoFailsWithoutBlocking) {
    TempDir dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    Doc doc;
    EXPECT_EQ(-514, doc.OpenDoc(fifo.c_str(), "w", false));  // no reader

    ASSERT_EQ(0, doc.OpenDoc(fifo.c_str(), "r", false));
    EXPECT_EQ(-515, doc.IsXmlDoc());
    EXPECT_EQ(-515, doc.HasARVOTag());
    EXPECT_EQ(-515, doc.HasRootTag("r"));
    EXPECT_EQ(-515, doc.ReadDoc());
    doc.CloseDoc();

    // With a reader the document goes through the FIFO unchanged.
    const int rd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(rd, 0);
    EXPECT_EQ(0, writeValue(doc, fifo, L"new"));
    char buf[256];
    const ssize_t n = ::read(rd, buf, sizeof buf);
    ::close(rd);
    ASSERT_GT(n, 0);
    EXPECT_EQ(kDoc, std::string(buf, static_cast<std::size_t>(n)));
    struct stat st{};
    ASSERT_EQ(0, ::stat(fifo.c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A file beyond the size the layer loads is refused before it fills memory.
TEST(XmlFile, OversizedFileIsRefused) {
    TempDir dir;
    const std::string path = dir.file("big.xml");
    writeFile(path, "<r>" + std::string(KELM_XML_MAX_DOCUMENT_BYTES, ' ') + "</r>");
    Doc doc;
    ASSERT_EQ(0, doc.OpenDoc(path.c_str(), "r", false));
    EXPECT_EQ(-515, doc.ReadDoc());
    EXPECT_EQ(L"", doc.text());
}
