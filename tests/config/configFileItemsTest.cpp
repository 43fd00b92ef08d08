// The application's items of the reader configuration file (program name,
// program version, comment) load back as they were saved, or the save fails
// and the file stays as it was; the file a name leads to is the one saved,
// and a save stopped by a full disk keeps the old file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "IntRdrBase.h"
#include "KelmCustomXmlData.h"
#include "fileSizeLimit.h"
#include "tempFolder.h"

using KELM::CustomXmlData;
using KELM::Internal::ReaderBase;

namespace {

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ConfigFileItems, EveryItemLoadsBackOrTheSaveFails) {
    const struct {
        const char* label;
        std::string text;
        bool saved;
    } cases[] = {
        {"line feed", "\n", true},
        {"cr lf", "\r\n", true},
        {"carriage return", "\r", true},
        {"blanks around a line feed", "  \n  ", true},
        {"tabs around a line feed", "\t\n\t", true},
        {"two line feeds", "\n\n", true},
        {"blank", " ", true},
        {"report of lines", "line1\nline2\n", true},
        {"markup and references", "<a> &amp; ]]> \"q\" 'a'", true},
        {"byte order mark", "\xEF\xBB\xBFx", true},
        {"line separator", "a\xE2\x80\xA8" "b", true},
        {"outside the basic plane", "\xF0\x9F\x98\x80", true},
        {"long", std::string(300, 'x'), true},
        {"no UTF-8", "a\xFF", false},
        {"control character", "a\x01", false},
        {"zero byte", std::string("a\0b", 3), false},
    };
    testsupport::TempFolder dir("kelm-cfgitems");
    const std::string path = dir.file("reader.xml");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ReaderBase writer(KELM::BiDirectional);
        ASSERT_EQ(0, writer.setReaderType(86));
        CustomXmlData saved;
        saved.appName = c.text;
        saved.appVersion = c.text + "v";
        saved.comment = "c" + c.text;
        std::ofstream(path, std::ios::binary) << "old";
        const int rc = writer.serializeToFile(path, saved);
        if (!c.saved) {
            EXPECT_NE(0, rc);
            EXPECT_EQ("old", fileText(path)) << "a refused save leaves the file";
            continue;
        }
        ASSERT_EQ(0, rc);
        ReaderBase reader(KELM::BiDirectional);
        CustomXmlData back;
        back.appName = back.appVersion = back.comment = "held";
        ASSERT_EQ(0, reader.deserializeFromFile(path, back));
        EXPECT_EQ(saved.appName, back.appName);
        EXPECT_EQ(saved.appVersion, back.appVersion);
        EXPECT_EQ(saved.comment, back.comment);
    }
}

bool isLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Saved through a symbolic link, the configuration goes to the file the
// link leads to, also when that file is still to be made; the link stays.
// A loop of links or a link to a folder fails and changes nothing.
TEST(ConfigFileSave, ThroughALinkTheLinkedFileIsWritten) {
    testsupport::TempFolder dir("kelm-cfgitems");
    ASSERT_EQ(0, ::mkdir(dir.file("configs").c_str(), 0700));
    const struct {
        const char* link;
        const char* leadsTo;  // made as the link's text
        bool saved;
    } cases[] = {
        {"new.xml", "configs/new.xml", true},
        {"old.xml", "configs/old.xml", true},
        {"loop.xml", "loop.xml", false},
        {"folder.xml", "configs", false},
    };
    std::ofstream(dir.file("configs/old.xml"), std::ios::binary) << "old";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        ASSERT_EQ(0, ::symlink(c.leadsTo, dir.file(c.link).c_str()));
        ReaderBase writer(KELM::BiDirectional);
        ASSERT_EQ(0, writer.setReaderType(86));
        CustomXmlData saved;
        saved.appName = "app";
        saved.comment = c.link;
        const int rc = writer.serializeToFile(dir.file(c.link), saved);
        EXPECT_TRUE(isLink(dir.file(c.link))) << "the link stays a link";
        if (!c.saved) {
            EXPECT_EQ(-514, rc);
            continue;
        }
        ASSERT_EQ(0, rc);
        ReaderBase reader(KELM::BiDirectional);
        CustomXmlData back;
        ASSERT_EQ(0, reader.deserializeFromFile(dir.file(c.leadsTo), back));
        EXPECT_EQ(c.link, back.comment);
        EXPECT_EQ(86u, reader.getReaderType());
    }
    EXPECT_EQ((std::set<std::string>{"new.xml", "old.xml"}), testsupport::folderEntries(dir.file("configs")));
}

// A save that the file size limit stops part way returns -518 and leaves
// the old file whole, replaced or written in place (a hard-linked file).
TEST(ConfigFileSave, AFailedWriteKeepsTheOldFile) {
    for (const bool hardLinked : {false, true}) {
        SCOPED_TRACE(hardLinked ? "hard-linked file" : "file");
        testsupport::TempFolder dir("kelm-cfgitems");
        const std::string path = dir.file("reader.xml");
        std::ofstream(path, std::ios::binary) << "old";
        if (hardLinked) {
            ASSERT_EQ(0, ::link(path.c_str(), dir.file("other.xml").c_str()));
        }
        const std::set<std::string> before = testsupport::folderEntries(dir.path());
        const std::string failed = testsupport::withFileSizeLimit(8192, [&]() -> std::string {
            ReaderBase writer(KELM::BiDirectional);
            if (writer.setReaderType(86) != 0) return "no reader type 86";
            CustomXmlData saved;
            saved.comment = std::string(20000, 'c');
            const int rc = writer.serializeToFile(path, saved);
            return rc == -518 ? "" : "serializeToFile gave " + std::to_string(rc);
        });
        EXPECT_EQ("", failed);
        EXPECT_EQ("old", fileText(path));
        EXPECT_EQ(before, testsupport::folderEntries(dir.path())) << "no temporary file is left behind";
    }
}

}  // namespace
